// FORMAT against gfortran: each case's format is encoded by the front
// end's FORMAT compiler and interpreted by the run-time library, and the
// same FORMAT statement is compiled by gfortran; the texts written, and the
// values read from the same input, must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frontend/format_compiler.h"
#include "support/front_end_fixture.h"
#include "support/run_program.h"
#include "tests/runtime/runtime_test_support.h"

namespace {

// The front end's encoding of a FORMAT statement's text.
std::vector<uint8_t> EncodeText(const char* text) {
    // SetFmt is handed the bare data() pointer of this vector, so callers keep the result in a
    // named local or a bound parameter until EndIO has ended the statement.
    std::vector<uint8_t> codes;
    EncodeFormat({text, std::strlen(text), 0, true}, &codes);
    return codes;
}

// A value of a case: 'I' INTEGER, 'R' REAL, 'D' DOUBLE PRECISION, 'L'
// LOGICAL, 'C' CHARACTER, 'X' COMPLEX.
struct Value {
    char kind;
    // One double carries the numeric kinds: int32_t and float both widen to it exactly, so the
    // cast back before the library call restores the same value. im is read for 'X' alone.
    double num = 0, im = 0;
    std::string text;
};
Value I(int32_t v) {
    return {'I', double(v), 0, ""};
}
Value R(float v) {
    // The float's own rounded value is kept, not the decimal in the source: R(0.35f) holds the
    // float nearest 0.35, and both sides must format that one.
    return {'R', v, 0, ""};
}
Value Dp(double v) {
    return {'D', v, 0, ""};
}
// Stored as 1.0 or 0.0 and tested with != 0 on both sides.
Value L(bool v) {
    return {'L', v ? 1.0 : 0.0, 0, ""};
}
Value C(const char* s) {
    return {'C', 0, 0, s};
}
Value X(float re, float im) {
    return {'X', re, im, ""};
}

// One WRITE statement. The number of values need not match the descriptors: with more, the format
// is used again on a new record, so (I5) with three values writes three lines; with fewer, output
// stops at the first descriptor left without a value, or at a colon.
struct OutputCase {
    const char* format;
    std::vector<Value> values;
};

// The place in this table is the case's identity: GfortranProgram derives the statement label from
// it and the test finds the format of a differing case by it. Value kinds have to suit their
// descriptors. Overflow is tested on purpose, as with 123 under I2, which must give two asterisks.
const OutputCase kOutput[] = {
    {"(I5, I5.3, I2, SP, I4, SS, I4, I3.0, I6)",
     {I(42), I(7), I(123), I(5), I(-5), I(0), I(-2147483647)}},
    {"(F8.3, F6.0, F4.2, F10.4, F5.1, F3.1)",
     {R(3.14159f), R(12.5f), R(0.5f), R(-0.0001f), R(99.96f), R(0.04f)}},
    {"(E12.4, E12.4E3, D12.4, E10.3, 1PE12.4, -1PE12.4)",
     {R(12.5f), R(1e-5f), Dp(3.0), R(-0.0009876f), R(12345.6f), R(0.0015f)}},
    {"(G12.4, G12.4, G12.4, G12.4, G10.3E2, G12.4)",
     {R(0.05f), R(123.456f), R(12345.0f), R(0.0f), R(1.0e10f), R(99999.0f)}},
    {"(L3, L1, A, A3, A8)", {L(true), L(false), C("HELLO"), C("HELLO"), C("HI")}},
    {"(Z8, Z4, 1X, Z2, Z9)", {I(255), I(4660), I(70000), I(-1)}},
    {"('X=', I3, 5X, 'Y=', I3, T2, 'Z', TR2, I1, TL3, 'W')", {I(1), I(2), I(3)}},
    {"(3I4 / 2(F5.1, 1X))", {I(1), I(2), I(3), R(1.5f), R(2.5f), R(3.5f), R(4.5f), R(5.5f)}},
    {"(I3, :, ' NOT SHOWN')", {I(7)}},
    {"(I3, ' SHOWN')", {I(7)}},
    {"(2(I2, 2(1X, I1)))", {I(1), I(2), I(3), I(4), I(5), I(6)}},
    {"(1P, 3E11.3, 0P, F8.2, 2PF8.2, -1PF8.3)",
     {R(1.5f), R(-0.00123f), R(1e20f), R(2.5f), R(1.25f), R(12.5f)}},
    {"(D25.17, E25.16E3, F20.15, G25.17)", {Dp(1.0 / 3), Dp(-2.0 / 3), Dp(0.1), Dp(123.456)}},
    {"(E12.4, D12.4, E12.4)", {Dp(1e100), Dp(1e-200), Dp(-0.0)}},
    {"(2F6.2, F6.2)", {X(1.5f, -2.25f), R(-0.0f)}},
    {"(I5)", {I(1), I(2), I(3)}},
    {"(SP, F6.2, E11.3, SS, F6.2)", {R(1.5f), R(2.5f), R(1.5f)}},
    {"(F4.1, F4.1, F5.2, F4.0)", {R(0.25f), R(0.35f), R(2.675f), R(0.5f)}},
    {"(G15.7, G15.7, G15.7, G12.4)", {R(1e6f), R(1e7f), R(0.1f), R(0.09999f)}},
    {"(A, 3X)", {C("AB")}},
    {"(I2, F4.1, E9.2)", {I(123), R(123.45f), R(1.0f)}},
    {"(BN, I4, BZ, I4, S, 'end', 1X, 4HHOLL)", {I(1), I(2)}},
    {"(F5.2, F3.0, F10.3, F12.2, F10.3)",
     {R(123.456f), R(5.0f), R(-1.5e-8f), R(1e10f), R(-999.9996f)}},
    {"(E15.8E1, E9.2, E7.1, E10.3E4, E9.2)", {R(1.5f), R(12345.0f), R(-1.0f), R(1e5f), R(-1e-10f)}},
    {"(G11.4, G11.4, G11.4, G11.4, G11.4)",
     {R(9999.5f), R(0.099995f), R(1.0f), R(1234.0f), R(12345.0f)}},
    {"(2PG12.4, 2PG12.4, -1PG12.4)", {R(1.5f), R(1e6f), R(1e-3f)}},
    {"(I3, I2, I1, I12.10)", {I(999), I(-9), I(10), I(-12345)}},
    {"(3(I1, :, ','))", {I(1), I(2), I(3)}},
    {"(3(I1, :, ','))", {I(1), I(2)}},
    {"(A5, A1, A)", {C("ABCDEFG"), C("XYZ"), C("")}},
    {"(T10, 'X', T1, 'AB', TR3, 'C')", {}},
    {"('A', //, 'B', ///)", {}},
    {"(2(/, I2))", {I(1), I(2)}},
    {"(1PD12.3, -2PE12.3, 3PE12.3, 0PE12.3)", {Dp(1234.5), R(1234.5f), R(1234.5f), R(1234.5f)}},
    {"(SP, G10.3, I4, SS, G10.3)", {R(2.5f), I(3), R(-2.5f)}},
    {"(L1, 2X, L5)", {L(false), L(true)}},
    {"(F8.3, E12.4, G12.4)", {Dp(1e300), Dp(-1e-300), Dp(1e-300)}},
};

// One READ statement, with at most eight items, since both sides provide eight variables of a
// kind.
struct InputCase {
    const char* format;
    // Becomes one record, or several when it holds a newline: the format (Z8, I4, /, I4) reads two
    // records, so its text has two lines.
    const char* input;
    const char* kinds;  // one letter per item, as Value
};

// All the texts go into one file that both sides read from top to bottom. A case must therefore
// supply as many lines as its format consumes; one line too many or too few would shift the input
// of the cases after it.
const InputCase kInput[] = {
    {"(F11.0, F12.0)", "+0.339567+2 -1.5E 3", "RR"},
    {"(BN, I5, BZ, I5)", "1 2  1 2  ", "II"},
    {"(F6.2, F8.3, E10.2, F6.1)", "123456   1.5    -2.5E-3  1.5E2", "RRRR"},
    {"(L4, L4, L7)", " T  .F.  .TRUE.", "LLL"},
    {"(A3, A5, A2)", "ABCDEFGHIJ", "CCC"},
    {"(I3, 2X, I3)", "  5xx -7", "II"},
    {"(3PF8.0, -2PF8.0, 2PE10.0)", "     123     456     1.5E1", "RRR"},
    {"(F5.0, I5)", "", "RI"},
    {"(D20.8, F20.3)", "  1.23456789012D0   -0.1234567890123", "DD"},
    {"(Z8, I4, /, I4)", "3F800000  12\n  34", "III"},
    {"(T5, I2, TL4, I2)", "ab3412ef", "II"},
    {"(F8.3, F8.3, F8.3)", " 1.5e+1  -1.5d-1 2.5+1", "RRR"},
    {"(I4, F7.2)", "  -0 1234567", "IR"},
    {"(I2, I3, I3)", "-1+23 +0", "III"},
    {"(E10.0, E10.0, G10.3)", "    1.5D+2       1.5    -2.5E1", "RRR"},
    {"(F10.3, BZ, F6.2)", " 1 2 3 4 5 1 2  ", "RR"},
    {"(L2, L2, L3)", "FT.T .f", "LLL"},
    {"(D10.2, E8.3)", "     12345  -12345", "DR"},
    {"(2I3)", "  5", "II"},
    // BZ turns no padding of a short record into zeros.
    {"(BZ, I4, F6.2)", "   5  12", "IR"},
    {"(BZ, I4, I2)", " 5 ", "II"},
    {"(2(1X, A2), A4)", "xABxCDEFGH", "CCC"},
};

// A constant that reads back as the same binary value.
std::string Exponent(double v, int digits, char letter) {
    char buf[64];
    // The letter is swapped afterwards because printf writes a lower-case e. The value must be
    // finite, since the text of an infinity has no e to replace. For example 0.5 with 8 digits and
    // 'E' gives 5.00000000E-01.
    std::snprintf(buf, sizeof buf, "%.*e", digits, v);
    std::string text = buf;
    text[text.find('e')] = letter;
    return text;
}

std::string FortranConstant(const Value& v) {
    char buf[128];
    switch (v.kind) {
        case 'I':
            std::snprintf(buf, sizeof buf, "%d", int32_t(v.num));
            return buf;
        case 'R':
            // Eight digits after the point make nine significant ones, which is enough to identify
            // a float; the 16 used for a double make 17.
            return Exponent(v.num, 8, 'E');
        case 'D':
            return Exponent(v.num, 16, 'D');
        case 'L':
            return v.num != 0 ? ".TRUE." : ".FALSE.";
        case 'C':
            // The text goes between apostrophes as it stands, so a case's text must not contain
            // one.
            return "'" + v.text + "'";
        default:
            return "(" + Exponent(v.num, 8, 'E') + "," + Exponent(v.im, 8, 'E') + ")";
    }
}

// Fixed-form statements, cut into continuation lines.
void Statement(std::string* src, const std::string& text, const std::string& label = "") {
    // Columns 1 to 5 hold the label and column 6 the continuation mark, so label 100 is padded to
    // six characters and the statement starts in column 7.
    std::string line = label;
    line.resize(6, ' ');
    std::string rest = text;
    bool first = true;
    // The test on first lets an empty text still produce one line.
    while (!rest.empty() || first) {
        // Five blanks and a mark in column 6 continue the statement above.
        if (!first) line = "     +";
        // 66 characters fill columns 7 to 72, the last that fixed form reads. Every line but the
        // last is full, so a cut inside a character constant adds no blanks to it: a text of 140
        // characters becomes lines of 66, 66 and 8.
        size_t take = std::min<size_t>(rest.size(), 66);
        *src += line + rest.substr(0, take) + "\n";
        rest.erase(0, take);
        first = false;
    }
}

// The negative zero constant would be folded to +0 by gfortran, so those
// values come from a variable.
std::string ItemList(const std::vector<Value>& values, std::string* setup) {
    // The list is returned, while statements that have to run before the WRITE are appended to
    // setup; the caller places them first.
    std::string list;
    for (const Value& v : values) {
        if (!list.empty()) list += ", ";
        // -0.0 compares equal to 0, so the sign bit has to be asked as well; an ordinary zero
        // stays a constant.
        if ((v.kind == 'R' || v.kind == 'D') && v.num == 0 && std::signbit(v.num)) {
            *setup += "      Z" + std::string(1, v.kind) + " = 0\n      Z" +
                      std::string(1, v.kind) + " = -Z" + std::string(1, v.kind) + "\n";
            // ZR or ZD, which GfortranProgram declares with the matching type.
            list += "Z" + std::string(1, v.kind);
        } else {
            list += FortranConstant(v);
        }
    }
    return list;
}

// What each input item is printed with on both sides.
const char* ShowFormat(char kind) {
    // Reals are shown as the hexadecimal digits of their bits, so that a difference in the last
    // bit is seen and no output rounding can hide it.
    switch (kind) {
        case 'I':
            return "(I12)";
        case 'R':
            return "(Z8)";
        case 'D':
            return "(Z16)";
        case 'L':
            return "(L2)";
        default:
            // Hollerith constants are used because the format is itself placed between apostrophes
            // in the WRITE statement. The brackets make trailing blanks visible.
            return "(1H[, A, 1H])";
    }
}

// Kind 'R' and item 1 give RV1. The names have to agree with the declarations in GfortranProgram.
std::string VarName(char kind, size_t k) {
    return std::string(1, kind) + "V" + std::to_string(k);
}

// Builds the whole comparison program: the output cases first, then the input cases, with a line
// of ==== after each so that Cases can cut the printed text apart. Declarations are collected in
// src and statements in body, because Fortran wants the declarations first.
std::string GfortranProgram() {
    std::string src, body;
    src += "      PROGRAM FMTCMP\n      REAL ZR\n      DOUBLE PRECISION ZD\n";
    // Eight variables of each kind cover the longest item list allowed. A CHARACTER variable has
    // length 4, which OurOutput imitates with a string of four blanks.
    for (size_t k = 0; k < 8; ++k) {
        src += "      INTEGER IV" + std::to_string(k) + "\n      REAL RV" + std::to_string(k) +
               "\n      DOUBLE PRECISION DV" + std::to_string(k) + "\n      LOGICAL LV" +
               std::to_string(k) + "\n      CHARACTER*4 CV" + std::to_string(k) + "\n";
    }
    // The count runs on through both loops, so that no two FORMAT statements share a label.
    int label = 100;
    for (const OutputCase& c : kOutput) {
        std::string setup;
        std::string list = ItemList(c.values, &setup);
        // The assignments to ZR or ZD must stand before the WRITE that uses them.
        body += setup;
        Statement(&body, "WRITE (6, " + std::to_string(label) + ") " + list);
        Statement(&body, std::string("FORMAT ") + c.format, std::to_string(label));
        Statement(&body, "WRITE (6, '(A)') '===='");
        ++label;
    }
    Statement(&body, "OPEN (10, FILE='in.dat', STATUS='OLD')");
    for (const InputCase& c : kInput) {
        std::string list;
        std::string kinds = c.kinds;
        for (size_t k = 0; k < kinds.size(); ++k) list += (k ? ", " : "") + VarName(kinds[k], k);
        Statement(&body, "READ (10, " + std::to_string(label) + ") " + list);
        Statement(&body, std::string("FORMAT ") + c.format, std::to_string(label));
        // Each item is printed by a WRITE of its own and so gets its own line, as in OurOutput.
        for (size_t k = 0; k < kinds.size(); ++k)
            Statement(&body, std::string("WRITE (6, '") + ShowFormat(kinds[k]) + "') " +
                                 VarName(kinds[k], k));
        Statement(&body, "WRITE (6, '(A)') '===='");
        ++label;
    }
    return src + body + "      END\n";
}

std::string InputFile() {
    std::string text;
    // Records follow the order of kInput, the order in which both sides run their READ statements.
    for (const InputCase& c : kInput) text += std::string(c.input) + "\n";
    return text;
}

// Plays the I/O statements by hand. Each one is SetUnit, SetFmt unless it is list-directed,
// IOWrite or IORead, one call for each item, then EndIO; one statement is ended before the next
// begins.
class FormatGfortran : public FrontEndTest {
  protected:
    std::vector<uint8_t> Encode(const char* text) { return EncodeText(text); }

    // The same cases through our library, writing unit 20 to a file.
    std::string OurOutput(const std::string& dir) {
        // The directory must already hold in.dat. Errors here are EXPECT failures, because a
        // function that returns a value cannot use ASSERT.
        EXPECT_EQ(OpenUnit(20, dir + "/ours.txt", {"STATUS", "REPLACE"}), 0);
        EXPECT_EQ(OpenUnit(10, dir + "/in.dat", {"STATUS", "OLD"}), 0);
        std::string bar = "====", a = "(A)";
        // Counterpart of the program's WRITE of '===='. It is a complete statement, so it may be
        // called only after the EndIO of the case.
        auto separator = [&] {
            std::vector<uint8_t> f = Encode("(A)");
            CharDescriptor d = Desc(bar);
            SetUnit(20);
            SetFmt(f.data());
            IOWrite();
            OutCHAR(&d);
            EndIO();
        };
        for (const OutputCase& c : kOutput) {
            std::vector<uint8_t> f = Encode(c.format);
            std::vector<std::string> texts;
            // With the space reserved, push_back does not move the strings whose descriptors were
            // already given to OutCHAR in this statement.
            texts.reserve(c.values.size());
            SetUnit(20);
            SetFmt(f.data());
            EXPECT_EQ(IOWrite(), 0);
            for (const Value& v : c.values) {
                switch (v.kind) {
                    case 'I':
                        OutINT4(int32_t(v.num));
                        break;
                    case 'R':
                        OutREAL(float(v.num));
                        break;
                    case 'D':
                        OutDBLE(v.num);
                        break;
                    case 'L':
                        OutLOG4(v.num != 0);
                        break;
                    case 'X':
                        // A complex value is one item of the list but uses two descriptors:
                        // X(1.5f, -2.25f) takes both parts of 2F6.2, and the next F6.2 is left for
                        // the value after it.
                        OutCPLX(float(v.num), float(v.im));
                        break;
                    default: {
                        texts.push_back(v.text);
                        CharDescriptor d = Desc(texts.back());
                        OutCHAR(&d);
                    }
                }
            }
            EndIO();
            separator();
        }
        for (const InputCase& c : kInput) {
            std::vector<uint8_t> f = Encode(c.format);
            std::string kinds = c.kinds;
            // Eight slots match the eight variables of the Fortran program. Starting from zero
            // means that an item left unset prints a definite value.
            int32_t ints[8] = {};
            float reals[8] = {};
            double doubles[8] = {};
            int32_t logicals[8] = {};
            std::string chars[8];
            CharDescriptor cd[8];
            SetUnit(10);
            SetFmt(f.data());
            EXPECT_EQ(IORead(), 0) << c.format;
            for (size_t k = 0; k < kinds.size(); ++k) {
                switch (kinds[k]) {
                    case 'I':
                        InpINT4(&ints[k]);
                        break;
                    case 'R':
                        InpREAL(&reals[k]);
                        break;
                    case 'D':
                        InpDBLE(&doubles[k]);
                        break;
                    case 'L':
                        InpLOG4(&logicals[k]);
                        break;
                    default:
                        // Four blanks stand for CHARACTER*4. The length matters for the result: A5
                        // reading DEFGH into four characters keeps the rightmost four, EFGH, while
                        // A2 reading IJ leaves IJ and two blanks.
                        chars[k] = "    ";
                        cd[k] = Desc(chars[k]);
                        InpCHAR(&cd[k]);
                }
            }
            EndIO();
            // The values are shown after the READ has ended, so that the two statements do not
            // overlap.
            for (size_t k = 0; k < kinds.size(); ++k) {
                std::vector<uint8_t> show = Encode(ShowFormat(kinds[k]));
                SetUnit(20);
                SetFmt(show.data());
                IOWrite();
                switch (kinds[k]) {
                    case 'I':
                        OutINT4(ints[k]);
                        break;
                    case 'R':
                        OutREAL(reals[k]);
                        break;
                    case 'D':
                        OutDBLE(doubles[k]);
                        break;
                    case 'L':
                        OutLOG4(logicals[k]);
                        break;
                    default:
                        OutCHAR(&cd[k]);
                }
                EndIO();
            }
            separator();
        }
        // Both units are closed before ours.txt is read back, so that the last records are in the
        // file.
        CloseUnit(10);
        CloseUnit(20);
        return ReadTextFile(dir + "/ours.txt");
    }
};

// Cuts the text at the separator lines. A separator opens a new entry, so a text that ends with
// one yields an empty last entry: two cases give three entries. A case's own output must not
// contain a line that is exactly ====.
std::vector<std::string> Cases(const std::string& text) {
    std::vector<std::string> cases(1);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line == "====")
            cases.emplace_back();
        else
            cases.back() += line + "\n";
    }
    return cases;
}

// Line for line, the first ten differences reported with the input line
// each comes from, when there are inputs.
void ExpectSameLines(const std::string& ours, const std::string& theirs,
                     const std::vector<std::string>& inputs) {
    std::vector<std::string> a = SplitLines(ours), b = SplitLines(theirs);
    // When the counts differ, lines cannot be paired, so nothing more is compared. ASSERT leaves
    // this function alone, not the test that called it.
    ASSERT_EQ(a.size(), b.size());
    int shown = 0;
    for (size_t k = 0; k < a.size() && shown < 10; ++k) {
        if (a[k] == b[k]) continue;
        ++shown;
        // Line k is matched with input k, which holds only if every input prints one line. An
        // empty inputs vector leaves the text out.
        ADD_FAILURE() << "line " << k + 1 << (k < inputs.size() ? " of [" + inputs[k] + "]" : "")
                      << "\n ours: [" << a[k] << "]\n gfortran: [" << b[k] << "]";
    }
}

TEST_F(FormatGfortran, OutputAndInputAgree) {
#ifndef GFORTRAN_PATH
    GTEST_SKIP() << "gfortran not found";
#else
    std::string dir = MakeTempDir();
    // The file has to exist before either side runs, since both open it with STATUS='OLD'. Each
    // side reads it from the start.
    WriteTextFile(dir + "/in.dat", InputFile());
    std::string theirs;
    ASSERT_TRUE(RunGfortran(dir, "fmtcmp", GfortranProgram(), &theirs)) << theirs;
    std::vector<std::string> expected = Cases(theirs), got = Cases(OurOutput(dir));
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        // An index below the size of kOutput is an output case, the following ones are input
        // cases, and the index after both tables belongs to the empty entry behind the last
        // separator.
        const char* format = k < std::size(kOutput) ? kOutput[k].format
                             : k - std::size(kOutput) < std::size(kInput)
                                 ? kInput[k - std::size(kOutput)].format
                                 : "";
        EXPECT_EQ(got[k], expected[k]) << "case " << k << ": " << format;
    }
#endif
}

}  // namespace

namespace {

// Values of every magnitude, read from their bit patterns with Z by both
// sides, through a few formats and list-directed output: rounding at each
// digit position is where a home-made conversion goes wrong.
const char kRandomProgram[] = R"(      PROGRAM RND
      REAL X
      DOUBLE PRECISION D
      INTEGER I
      OPEN (10, FILE='r.dat', STATUS='OLD')
      DO 10 I = 1, 300
         READ (10, '(Z8)') X
         WRITE (6, 100) X, X, X, X, X, X, X, X
         PRINT *, X
   10 CONTINUE
      DO 20 I = 1, 200
         READ (10, '(Z16)') D
         WRITE (6, 200) D, D, D, D, D
         PRINT *, D
   20 CONTINUE
  100 FORMAT (F12.4, E14.6, G14.6, 1PE13.5, F8.0, E10.3E3, -2PE12.4,
     +        G11.3)
  200 FORMAT (D24.16, G25.17, F30.10, E12.3, G12.5)
      END
)";

// These two must repeat FORMAT 100 and 200 of the program above. A scale factor stays in force
// until the next one, so 1P also applies to F8.0 and E10.3E3, and -2P also to G11.3. The eight and
// five descriptors match the number of items written, which keeps each value on one record.
const char kFloatFormat[] = "(F12.4, E14.6, G14.6, 1PE13.5, F8.0, E10.3E3, -2PE12.4, G11.3)";
const char kDoubleFormat[] = "(D24.16, G25.17, F30.10, E12.3, G12.5)";

// Bit patterns: random signs and mantissas, decimal exponents from about
// -40 to 40, and some short decimals that sit on rounding boundaries.
std::string RandomInput(std::vector<float>* floats, std::vector<double>* doubles) {
    // A fixed seed gives the same values in every run, so a failure can be repeated.
    TestRandom random{0x2545F4914F6CDD1DULL};
    std::string text;
    char line[32];
    for (int i = 0; i < 300; ++i) {
        uint64_t r = random.Bits();
        float f;
        if (i % 5 == 4) {
            // Every fifth value is a multiple of 0.001 between -10 and 10: a remainder of 11235
            // gives 1.235.
            f = float(int64_t(r % 20001) - 10000) / 1000.0f;  // like 1.235
        } else {
            uint32_t bits = uint32_t(r >> 32 & 0x807FFFFF) | uint32_t(127 - 133 + r % 266) << 23;
            std::memcpy(&f, &bits, 4);
        }
        floats->push_back(f);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // Eight digits with leading zeros fill the Z8 field exactly. The bits are passed rather
        // than a decimal text, so that input conversion plays no part in this test.
        std::snprintf(line, sizeof line, "%08X\n", bits);
        text += line;
    }
    for (int i = 0; i < 200; ++i) {
        uint64_t r = random.Bits();
        double d;
        if (i % 5 == 4) {
            // Steps of 0.00001 between -10 and 10.
            d = double(int64_t(r % 2000001) - 1000000) / 100000.0;
        } else {
            // The sign and the 52 mantissa bits are kept and the exponent field is set to a value
            // from 890 to 1155, that is, powers of two from -133 to 132. All of these are normal,
            // finite numbers.
            uint64_t bits = (r & 0x800FFFFFFFFFFFFFULL) | uint64_t(1023 - 133 + (r >> 20) % 266)
                                                              << 52;
            std::memcpy(&d, &bits, 8);
        }
        doubles->push_back(d);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::snprintf(line, sizeof line, "%016llX\n", static_cast<unsigned long long>(bits));
        text += line;
    }
    return text;
}

TEST_F(FormatGfortran, RandomValuesAgree) {
#ifndef GFORTRAN_PATH
    GTEST_SKIP() << "gfortran not found";
#else
    std::string dir = MakeTempDir();
    std::vector<float> floats;
    std::vector<double> doubles;
    // The file holds 300 single values and then 200 double ones, the order of the two DO loops.
    WriteTextFile(dir + "/r.dat", RandomInput(&floats, &doubles));
    std::string theirs;
    ASSERT_TRUE(RunGfortran(dir, "rnd", kRandomProgram, &theirs)) << theirs;

    ASSERT_EQ(OpenUnit(20, dir + "/ours.txt", {"STATUS", "REPLACE"}), 0);
    ASSERT_EQ(OpenUnit(10, dir + "/r.dat", {"STATUS", "OLD"}), 0);
    std::vector<uint8_t> z8 = Encode("(Z8)"), z16 = Encode("(Z16)"), ff = Encode(kFloatFormat),
                         df = Encode(kDoubleFormat);
    for (size_t i = 0; i < floats.size(); ++i) {
        float x = 0;
        SetUnit(10);
        SetFmt(z8.data());
        ASSERT_EQ(IORead(), 0);
        InpREAL(&x);
        EndIO();
        // The bits are compared, because == would take -0.0 for 0.0 and would reject a NaN even if
        // it was read correctly.
        EXPECT_EQ(std::memcmp(&x, &floats[i], 4), 0) << i;
        SetUnit(20);
        SetFmt(ff.data());
        IOWrite();
        for (int k = 0; k < 8; ++k) OutREAL(x);
        EndIO();
        // No SetFmt before this write: it is the counterpart of PRINT *, and the format of the
        // previous statement must not carry over to it.
        SetUnit(20);
        IOWrite();
        OutREAL(x);
        EndIO();
    }
    for (size_t i = 0; i < doubles.size(); ++i) {
        double d = 0;
        SetUnit(10);
        SetFmt(z16.data());
        ASSERT_EQ(IORead(), 0);
        InpDBLE(&d);
        EndIO();
        EXPECT_EQ(std::memcmp(&d, &doubles[i], 8), 0) << i;
        SetUnit(20);
        SetFmt(df.data());
        IOWrite();
        for (int k = 0; k < 5; ++k) OutDBLE(d);
        EndIO();
        SetUnit(20);
        IOWrite();
        OutDBLE(d);
        EndIO();
    }
    CloseUnit(10);
    CloseUnit(20);
    // No inputs are passed, since a value prints more than one line here and line numbers do not
    // match input numbers.
    ExpectSameLines(ReadTextFile(dir + "/ours.txt"), theirs, {});
#endif
}

}  // namespace

namespace {

// Decimal input texts of every shape (point or none, exponent with E, D,
// a sign alone or none, blanks inside) read by both sides into REAL and
// DOUBLE PRECISION; the bits must agree.
// The gfortran side: reads the texts with the two formats ("*" for
// list-directed input) and prints their bits.
std::string ReadProgram(const std::string& real_format, const std::string& double_format) {
    // The formats are inserted as Fortran text, so a real format arrives with its apostrophes and
    // list-directed input as a bare asterisk. The two loops read 300 records each, the 600 that
    // RandomDecimals writes.
    return "      PROGRAM RDN\n"
           "      REAL X\n"
           "      DOUBLE PRECISION D\n"
           "      INTEGER I\n"
           "      OPEN (10, FILE='r.dat', STATUS='OLD')\n"
           "      DO 10 I = 1, 300\n"
           "         READ (10, " +
           real_format +
           ") X\n"
           "         WRITE (6, '(Z8)') X\n"
           "   10 CONTINUE\n"
           "      DO 20 I = 1, 300\n"
           "         READ (10, " +
           double_format +
           ") D\n"
           "         WRITE (6, '(Z16)') D\n"
           "   20 CONTINUE\n"
           "      END\n";
}

// `blanks`: a blank inside some texts (ignored under BN; list-directed
// input would take it for a separator).
std::string RandomDecimals(bool blanks) {
    TestRandom random{0x9E3779B97F4A7C15ULL};
    std::string text;
    for (int i = 0; i < 600; ++i) {
        std::string t;
        if (random.Below(3) == 0) t += random.Below(2) ? "-" : "+";
        // Up to 12 digits for the REAL half and up to 20 for the DOUBLE PRECISION half, more than
        // either type can hold, so that the reader has to round.
        int digits = 1 + int(random.Below(i < 300 ? 12 : 20));
        // The number of digits before the point, or -1 for no point. With three digits, 0 gives
        // .ddd and 3 gives ddd. with the point added after the loop.
        int point = random.Below(4) == 0 ? -1 : int(random.Below(uint64_t(digits) + 1));
        for (int k = 0; k < digits; ++k) {
            if (k == point) t += '.';
            t += char('0' + random.Below(10));
        }
        if (point == digits) t += '.';
        switch (random.Below(4)) {
            case 0:
                break;
            case 1:
                // From -30 to 30; a positive exponent is written without a sign.
                t += "E" + std::to_string(int(random.Below(61)) - 30);
                break;
            case 2:
                t += "D+" + std::to_string(random.Below(30));
                break;
            default:
                // An exponent given by its sign alone, such as 1.5+12.
                t += (random.Below(2) ? "+" : "-") + std::to_string(random.Below(30));
        }
        // A blank inside, ignored under BN.
        if (t.size() > 2 && random.Below(3) == 0 && blanks)
            t.insert(1 + random.Below(t.size() - 1), " ");
        // Right-justified in the 25 columns that F25.3 and D25.5 read. The minimum keeps the
        // subtraction from wrapping around for a longer text, which then gets no padding.
        t.insert(0, 25 - std::min<size_t>(t.size(), 25), ' ');
        text += t + "\n";
    }
    return text;
}

// Reads the 600 texts of r.dat with our library (list-directed without a
// format) and prints their bits as the gfortran program does.
void ReadRandomTexts(const std::string& dir, const std::vector<uint8_t>& real_format,
                     const std::vector<uint8_t>& double_format, const std::string& theirs) {
    ASSERT_EQ(OpenUnit(20, dir + "/ours.txt", {"STATUS", "REPLACE"}), 0);
    ASSERT_EQ(OpenUnit(10, dir + "/r.dat", {"STATUS", "OLD"}), 0);
    std::vector<uint8_t> z8 = EncodeText("(Z8)"), z16 = EncodeText("(Z16)");
    for (int i = 0; i < 600; ++i) {
        float x = 0;
        double d = 0;
        // The first 300 records are REAL and the rest DOUBLE PRECISION, as in the loops of
        // ReadProgram.
        const std::vector<uint8_t>& f = i < 300 ? real_format : double_format;
        SetUnit(10);
        // An empty vector means list-directed input, chosen by leaving SetFmt out.
        if (!f.empty()) SetFmt(f.data());
        ASSERT_EQ(IORead(), 0);
        if (i < 300)
            InpREAL(&x);
        else
            InpDBLE(&d);
        EndIO();
        SetUnit(20);
        SetFmt(i < 300 ? z8.data() : z16.data());
        IOWrite();
        if (i < 300)
            OutREAL(x);
        else
            OutDBLE(d);
        EndIO();
    }
    CloseUnit(10);
    CloseUnit(20);
    // One text prints one line, so the texts themselves can be passed to name the input of a
    // difference.
    ExpectSameLines(ReadTextFile(dir + "/ours.txt"), theirs,
                    SplitLines(ReadTextFile(dir + "/r.dat")));
}

TEST_F(FormatGfortran, RandomInputAgrees) {
#ifndef GFORTRAN_PATH
    GTEST_SKIP() << "gfortran not found";
#else
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/r.dat", RandomDecimals(true));
    std::string theirs;
    // gfortran gets the format in apostrophes, the front end's encoder the bare one. The digits
    // after the point matter for texts without one: 123 under F25.3 is read as 0.123.
    ASSERT_TRUE(RunGfortran(dir, "rdn", ReadProgram("'(F25.3)'", "'(D25.5)'"), &theirs)) << theirs;
    ReadRandomTexts(dir, EncodeText("(F25.3)"), EncodeText("(D25.5)"), theirs);
#endif
}

}  // namespace

namespace {

// The same texts, without blanks inside, read list-directed.

TEST_F(FormatGfortran, RandomListInputAgrees) {
#ifndef GFORTRAN_PATH
    GTEST_SKIP() << "gfortran not found";
#else
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/r.dat", RandomDecimals(false));
    std::string theirs;
    ASSERT_TRUE(RunGfortran(dir, "rdl", ReadProgram("*", "*"), &theirs)) << theirs;
    // The empty vectors select list-directed input, as the asterisks do in the Fortran program.
    ReadRandomTexts(dir, {}, {}, theirs);
#endif
}

}  // namespace
