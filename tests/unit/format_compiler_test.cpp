// The FORMAT compiler in the same process: format texts with the exact
// bytes of their encoding (with and without the FORmat option), faulty
// formats with the message each gives and the column its marker points at
// (scanned from real statements, so the columns follow the scanner's
// layout of continuation lines), and texts that must neither crash nor
// hang.  No statement processor calls the compiler yet, so the tests call
// it themselves.
#include "frontend/format_compiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/scanner.h"
#include "front_end_messages.h"
#include "support/run_program.h"

namespace {

// Expected bytes: decimal bytes, "Ln" a 32-bit little-endian long, and
// "text" its characters.
std::vector<uint8_t> Bytes(const std::string& spec) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < spec.size()) {
        if (spec[i] == ' ') {
            ++i;
        } else if (spec[i] == '"') {
            size_t close = spec.find('"', i + 1);
            for (size_t k = i + 1; k < close; ++k) out.push_back(static_cast<uint8_t>(spec[k]));
            i = close + 1;
        } else {
            size_t j = spec.find(' ', i);
            if (j == std::string::npos) j = spec.size();
            std::string token = spec.substr(i, j - i);
            i = j;
            if (token[0] == 'L') {
                uint32_t v = static_cast<uint32_t>(std::stoll(token.substr(1)));
                for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
            } else {
                out.push_back(static_cast<uint8_t>(std::stoi(token)));
            }
        }
    }
    return out;
}

std::string Show(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) s += (s.empty() ? "" : " ") + std::to_string(b);
    return s;
}

// The message codes of captured message lines: "FM-20 FM-16".
std::string CodesOf(const std::string& messages) {
    std::string out;
    for (const std::string& code : MessageCodes(messages)) out += (out.empty() ? "" : " ") + code;
    return out;
}

// An independent walk of an encoding, written from the table of codes: the
// operand bytes of each code, the groups balanced, the end code last, and
// its distance landing on a group start or on the repeat count ahead of
// one.  `fault` is "" when all holds; `codes` are the offsets of the code
// bytes walked.
struct Walk {
    std::string fault;
    std::vector<size_t> codes;
};

Walk WalkEncoding(const std::vector<uint8_t>& bytes) {
    // Operand bytes per code 0 to 28 ('L' a long, 'c' a byte).
    static const char* const kOperands[] = {
        "L", "",  "",  "cc", "ccc", "ccc", "cc", "ccc", "L", "cc", "c", "L", "",    "",   "",
        "L", "L", "L", "L",  "",    "",    "",   "",    "",  "c",  "L", "L", "ccc", "cc",
    };
    auto code_at = [&](size_t at) { return bytes[at] == 25 ? 25 : bytes[at] & 0x3f; };
    Walk walk;
    int depth = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        int code = code_at(i);
        if (code > 28) return {"bad code at " + std::to_string(i), walk.codes};
        walk.codes.push_back(i);
        size_t at = i++;
        uint32_t last = 0;
        for (const char* o = kOperands[code]; *o; ++o) {
            if (*o == 'c') {
                ++i;
                continue;
            }
            if (i + 4 > bytes.size()) return {"cut long at " + std::to_string(i), walk.codes};
            last = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | uint32_t(bytes[i + 3]) << 24;
            i += 4;
        }
        if (code == 8) i += last;
        if (code == 20) ++depth;
        if (code == 21 && --depth < 0) return {"unbalanced at " + std::to_string(at), walk.codes};
        if (code != 25) continue;
        size_t target = at + 1 - last;
        bool starts_group = false;
        for (size_t s : walk.codes)
            starts_group |= s == target && s != at && (code_at(s) == 20 || code_at(s) == 26);
        if (i != bytes.size())
            walk.fault = "end code not last";
        else if (depth != 0)
            walk.fault = "groups left open";
        else if (!starts_group)
            walk.fault = "reversion point not a group start";
        return walk;
    }
    return {"no end code", walk.codes};
}

std::string CheckEncoding(const std::vector<uint8_t>& bytes) {
    return WalkEncoding(bytes).fault;
}

// The bytes as the FORmat option should give them: 0x40 in every code byte
// but the end code's.
std::vector<uint8_t> Relaxed(std::vector<uint8_t> bytes) {
    for (size_t at : WalkEncoding(bytes).codes)
        if (bytes[at] != 25) bytes[at] |= 0x40;
    return bytes;
}

class FormatCompiler : public FrontEndMessages {
  protected:
    std::vector<uint8_t> Encode(const std::string& text, bool statement = true) {
        std::vector<uint8_t> codes;
        EncodeFormat({text.data(), text.size(), 0, statement}, &codes);
        return codes;
    }
};

// Format texts, as in a FORMAT statement, with their exact encoding and
// the messages they give.
struct GoldenCase {
    const char* text;
    const char* bytes;
    const char* messages;
};
const GoldenCase kGolden[] = {
    {"(I5)", "20 9 5 1 21 25 L6", ""},
    // The inner group is the reversion point, its count ahead of it.
    {"(2(I3, F6.2), A)", "20 26 L2 20 9 3 1 6 6 2 21 0 L0 21 25 L20", ""},
    {"(3X)", "20 18 L3 21 25 L8", ""},
    {"(X)", "20 18 L1 21 25 L8", "FM-20"},
    {"('IT''S')", "20 8 L4 \"IT'S\" 21 25 L12", ""},
    {"(E12.4E3)", "20 4 12 4 3 21 25 L7", ""},
    {"(E12.4D3)", "20 5 12 4 3 21 25 L7", "FM-03"},
    {"(G10.3)", "20 7 10 3 0 21 25 L7", ""},
    {"(G12.4E2, F8.0)", "20 7 12 4 2 6 8 0 21 25 L10", ""},
    // After Gw.d a letter other than E begins the next descriptor.
    {"(G12.4 I5)", "20 7 12 4 0 9 5 1 21 25 L10", "FM-01"},
    {"(1P, E12.4)", "20 11 L1 4 12 4 0 21 25 L12", ""},
    {"(1PE12.4)", "20 11 L1 4 12 4 0 21 25 L12", ""},
    {"(-2PF10.3)", "20 11 L-2 6 10 3 21 25 L11", ""},
    {"(+3PD9.2)", "20 11 L3 3 9 2 21 25 L11", ""},
    {"(0P2F5.1)", "20 11 L0 26 L2 6 5 1 21 25 L16", ""},
    {"(I5.3, L2, A, A10, Z, Z4)", "20 9 5 3 10 2 0 L0 0 L10 24 0 24 4 21 25 L22", "FM-16 FM-16"},
    {"(I5.0, I2.2, F5.0, F5.5)", "20 9 5 0 9 2 2 6 5 0 6 5 5 21 25 L15", ""},
    // A is the one width kept as a long: no limit of 255.
    {"(A300)", "20 0 L300 21 25 L8", ""},
    {"(T5, TL3, TR 2, 4X)", "20 15 L5 16 L3 17 L2 18 L4 21 25 L23", ""},
    {"(S, SP, SS, BN, BZ, :, $, \\)", "20 12 13 14 1 2 19 23 23 21 25 L11", "FM-08 FM-08"},
    {"(I5/A)", "20 9 5 1 22 0 L0 21 25 L12", ""},
    {"(I5//A)", "20 9 5 1 26 L2 22 0 L0 21 25 L17", ""},
    {"(/ /)", "20 26 L2 22 21 25 L9", ""},
    {"(I5:A)", "20 9 5 1 19 0 L0 21 25 L12", ""},
    // A Hollerith literal keeps blanks, case and delimiters.
    {"(3HA B, 2I4)", "20 8 L3 \"A B\" 26 L2 9 4 1 21 25 L19", ""},
    {"(4H(,)', 1Hx)", "20 8 L4 \"(,)'\" 8 L1 \"x\" 21 25 L18", ""},
    {"(' a,(b) ')", "20 8 L7 \" a,(b) \" 21 25 L15", ""},
    {"(D20.10, Q30.15, E20.10Q4)", "20 3 20 10 28 30 15 27 20 10 4 21 25 L13", "FM-22 FM-21"},
    // The last group directly inside the outer one; deeper groups do
    // not move the reversion point.
    {"(I1, (I2), 2(I3, (I4)))", "20 9 1 1 20 9 2 1 21 26 L2 20 9 3 1 20 9 4 1 21 21 21 25 L17", ""},
    {"(1(2(3(I1))))", "20 20 26 L2 20 26 L3 20 9 1 1 21 21 21 21 25 L21", ""},
    // A count of 1 is no repeat.
    {"(1(I1), 1I2, 3(1(I3)))", "20 20 9 1 1 21 9 2 1 26 L3 20 20 9 3 1 21 21 21 25 L14", ""},
    {"(99999I2, 65536(A))", "20 26 L99999 9 2 1 26 L65536 20 0 L0 21 21 25 L14", ""},
    {"()", "20 21 25 L3", ""},
    // Blanks count for nothing and letters may be lower case.
    {"( 2 i 5 , f 8 . 3 )", "20 26 L2 9 5 1 6 8 3 21 25 L14", ""},
    {"(e1 2.4e 2, tl3, sp, bz, 1 0x, l1)", "20 4 12 4 2 16 L3 13 2 18 L10 10 1 21 25 L21", ""},
    {"  (I5)  ! done", "20 9 5 1 21 25 L6", ""},
    {"(I5, 2(A), 3('X', 2X))", "20 9 5 1 26 L2 20 0 L0 21 26 L3 20 8 L1 \"X\" 18 L2 21 21 25 L20",
     ""},
};

TEST_F(FormatCompiler, EncodesEachDescriptorByteForByte) {
    for (const GoldenCase& c : kGolden) {
        std::vector<uint8_t> codes = Encode(c.text);
        EXPECT_EQ(Show(codes), Show(Bytes(c.bytes))) << c.text;
        EXPECT_EQ(CodesOf(Messages()), c.messages) << c.text;
        EXPECT_EQ(CheckEncoding(codes), "") << c.text;
        // The FORmat option marks the codes and changes nothing else.
        Options.general |= GEN_FORMAT;
        EXPECT_EQ(Show(Encode(c.text)), Show(Relaxed(Bytes(c.bytes)))) << c.text << " relaxed";
        Options.general &= ~GEN_FORMAT;
        EXPECT_EQ(CodesOf(Messages()), c.messages) << c.text << " relaxed";
    }
}

// gfortran, an independent judge, finds valid every format of the table
// that compiles here without a message (a strict later standard, in which
// the formats of FORTRAN 77 still stand; it only warns of nH).
TEST_F(FormatCompiler, SilentFormatsAreValidFortran) {
    if (system("gfortran --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gfortran";
    std::string source = "      PROGRAM FORMATS\n";
    int label = 0;
    for (const GoldenCase& c : kGolden) {
        if (*c.messages != '\0') continue;
        std::string number = std::to_string(++label);
        source += std::string(5 - number.size(), ' ') + number + " FORMAT" + c.text + "\n";
    }
    source += "      END\n";
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/formats.f", source);
    std::string command = "cd '" + dir +
                          "' && gfortran -std=f2008 -ffixed-form -fsyntax-only formats.f "
                          ">judged.txt 2>&1";
    EXPECT_EQ(system(command.c_str()), 0) << ReadTextFile(dir + "/judged.txt");
}

// Written out once by hand, so the derived expectations above rest on
// something that does not share their walk.
TEST_F(FormatCompiler, FormatOptionMarksEveryCodeButTheEnd) {
    Options.general |= GEN_FORMAT;
    EXPECT_EQ(Show(Encode("(2(I3), 'A')")),
              Show(Bytes("84 90 L2 84 73 3 1 85 72 L1 \"A\" 85 25 L18")));
    EXPECT_EQ(CodesOf(Messages()), "");
}

TEST_F(FormatCompiler, NeitherCrashesNorHangs) {
    Options.general = 0;  // messages counted, not shown
    std::string deep(200000, '(');
    Encode(deep, false);
    // Odd rounds draw characters, even rounds whole pieces of formats, so
    // that many texts also compile without an error.
    const char kAlphabet[] = "()',/:xXiIaAlLzZtTsSbBpP$\\fFdDeEgGqQhH0123456789.+- !";
    const char* const kPieces[] = {"(",  ")",    ",",       "/",    ":",   "2",
                                   "I5", "F8.3", "E12.4E2", "G9.2", "A",   "L2",
                                   "1P", "3X",   "'A''B'",  "2HAB", "TL3", "SP"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int n = 0; n < 20000; ++n) {
        std::string text = "(";
        for (uint32_t k = 0, length = next(14); k < length; ++k)
            text += n % 2 ? std::string(1, kAlphabet[next(sizeof kAlphabet - 1)])
                          : std::string(kPieces[next(std::size(kPieces))]);
        int32_t errors = ErrorCount;
        bool statement = n % 4 < 2;
        std::vector<uint8_t> codes = Encode(text, statement);
        if (ErrorCount != errors) continue;
        EXPECT_EQ(CheckEncoding(codes), "") << text;
        Options.general = GEN_FORMAT;
        EXPECT_EQ(Show(Encode(text, statement)), Show(Relaxed(codes))) << text;
        Options.general = 0;
    }
}

// Faulty formats scanned from a real statement: the messages, each with the
// column of its marker ("@+1:12" on the first continuation line).
class FormatFaults : public FormatCompiler {
  protected:
    // Scans the statement and compiles its first operand of the given kind:
    // FORMAT text as a FORMAT statement, a CHARACTER constant as the format
    // of an I/O statement.  The messages with their markers.
    std::string Compile(const std::string& lines, int kind = KD_FORMAT, int line_length = 72) {
        LineLength = line_length;
        if (!ScanWithOptions(lines + "\n      END\n")) return "no source";
        StatementItem* item = FirstItem;
        while (item && item->operandKind != kind) item = item->next;
        if (!item) return "no operand";
        CurrentItem = item;
        markers.clear();
        MessagePositionProvider = Record;
        std::vector<uint8_t> codes;
        EncodeFormat({item->text, item->length, item->operand_position, kind == KD_FORMAT}, &codes);
        std::string codes_text = CodesOf(Messages());
        // Pair each message with the marker recorded for it.
        std::string out;
        size_t next = 0, p = 0;
        while (p < codes_text.size()) {
            std::string code = codes_text.substr(p, 5);
            p += 6;
            if (!out.empty()) out += " ";
            out += code + (next < markers.size() ? markers[next++] : "?");
        }
        return out;
    }
    static bool Record(int marker, MessagePosition* out) {
        out->line_offset = 0;
        out->column = 0;
        if (marker == 0 || !CurrentItem) {
            markers.push_back("");
            return true;
        }
        uint32_t position =
            marker == 1 ? CurrentItem->operator_position : CurrentItem->operand_position;
        int line = PositionLine(position), column = PositionColumn(position);
        markers.push_back(line == 0 ? "@" + std::to_string(column)
                                    : "@+" + std::to_string(line) + ":" + std::to_string(column));
        out->column = column;
        return true;
    }
    static std::vector<std::string> markers;
};

std::vector<std::string> FormatFaults::markers;

TEST_F(FormatFaults, EachFaultGivesItsMessageAtItsColumn) {
    struct Case {
        const char* text;  // after "      FORMAT": its first character is in column 13
        const char* messages;
    };
    const Case cases[] = {
        {"(I300)", "FM-14@18"},             // a char operand above 255
        {"(0I5)", "FM-07@15"},              // a repeat count of 0
        {"(0(I5))", "FM-07@15 FM-01@15"},   // also before a group, then compiled without it
        {"(+5I3)", "FM-07@16"},             // a sign before anything but P counts as 0
        {"(-2(I3))", "FM-07@16 FM-01@16"},  //
        {"(2'AB')", "FM-11@15"},            // literals take no repeat count
        {"(2,I5)", "FM-11@15"},             // nor does a comma
        {"(3/)", "FM-11@15"},               // nor a slash
        {"(I5,2:)", "FM-11@18"},            // nor a colon
        {"(2T5)", "FM-11@15"},              // nor T, S, B and $
        {"(2SP)", "FM-11@15"},              //
        {"(2BN)", "FM-11@15"},              //
        {"(2$)", "FM-11@15"},               //
        {"(I5)X", "FM-10@17"},              // text after the format
        {"(1PI5)", "FM-01@16"},             // only F, E, D, G and Q may follow P directly
        {"(1PQ9.2)", "FM-22"},              //
        {"(I5 I3)", "FM-01@17"},            // a missing comma is assumed
        {"(2(I3)I5)", "FM-01@19"},          // also after a group
        {"(I5'A')", "FM-01@16"},            //
        {"('A'I5)", "FM-01@17"},            //
        {"", "PC-02@13"},                   // no opening parenthesis
        {"(I5", "PC-04@16"},                // the text ends inside the group
        {"((I5)", "PC-04@18"},              //
        {"(I5))", "FM-10@17"},              // one ")" too many
        {"(I5,,I3)", "FM-05@17"},           // empty elements
        {"(I5,)", "FM-05@17"},              //
        {"(,I5)", "FM-05@14"},              //
        {"(I5,(,I3))", "FM-05@18"},         //
        {"(Y5)", "FM-06@14"},               // an unknown descriptor
        {"(2)", "FM-06@15"},                // a count before nothing
        {"(BX)", "FM-06@15"},               // B without N or Z
        {"(E12.4X)", "FM-06@19"},           // only E, D or Q after Ew.d
        {"(F10)", "FM-04@17"},              // no decimal point
        {"(G10)", "FM-04@17"},              //
        {"(E9, D9, Q9)", "FM-04@16 FM-04@20 FM-22 FM-04@24"},
        {"(F5.7)", "FM-09@18"},               // d above w
        {"(I5.6)", "FM-09@18"},               // m above w
        {"(I)", "FM-02@15"},                  // w required
        {"(L)", "FM-02@15"},                  //
        {"(2F.2)", "FM-02@16"},               //
        {"(F5.)", "FM-02@17"},                // d required
        {"(I5.)", "FM-02@17"},                // m required after "."
        {"(E12.4E0)", "FM-02@21"},            // an exponent width of 0
        {"(E12.4E)", "FM-02@20"},             //
        {"(G12.4E)", "FM-02@20"},             //
        {"(E12.4E300)", "FM-14@23"},          //
        {"(T)", "FM-02@15"},                  // a position required
        {"(TL0)", "FM-02@17"},                //
        {"(TR99999999999)", "FM-02@27"},      //
        {"(P)", "FM-02@14"},                  // P without a number
        {"(-0PF5.2)", "FM-02@16"},            // a signed 0 as scale factor
        {"(-PF5.2)", "FM-02@15"},             //
        {"(0X)", "FM-02@15"},                 // nX with n below 1
        {"(-3X)", "FM-02@16"},                //
        {"(99999999999X)", "FM-02@25"},       // a count past 32 bits
        {"(2147483648I2)", "FM-02@24"},       //
        {"(A0)", "FM-15@16"},                 // an A width of 0
        {"(A99999999999)", "FM-02@26"},       //
        {"(Z0)", "FM-16 FM-15@16"},           //
        {"(0H)", "FM-15@15"},                 // nH with n below 1
        {"(H)", "FM-15@14"},                  //
        {"(5HAB)", "FM-15@15"},               // fewer than n characters left
        {"('AB)", "FM-13@14 PC-04@18"},       // no closing quote: the ")" is in the literal
        {"(Z300)", "FM-16 FM-14@18"},         //
        {"(E300.4)", "FM-14@20"},             //
        {"(I5, X, Q9.2)", "FM-20@18 FM-22"},  // extensions are reported and the format compiled
        {"(E9.2D2, E9.2Q2, $)", "FM-03 FM-21 FM-08"},
        // Recovery: each error skips to the next delimiter, and compiling goes on.
        {"(I, Y, I300, F5)", "FM-02@15 FM-06@17 FM-14@24 FM-04@28"},
        {"(I5) ! comment", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compile(std::string("      FORMAT") + c.text), c.messages) << c.text;
}

// Whole statements: formats on continuation lines (each holds the line
// length less 6 columns from column 7), with 132-column lines, and
// CHARACTER constants, whose text starts one column after the quote.
TEST_F(FormatFaults, MarkersFollowTheSourceLayout) {
    struct Case {
        const char* lines;
        int kind;
        int line_length;
        const char* messages;
    };
    const std::string far(60, ' ');
    const std::string s1 = "      FORMAT(" + far + "I5, Y)";
    const std::string s2 = "      FORMAT(I5,\n     1" + far + "I300)";
    const Case cases[] = {
        {"      FORMAT(I5,\n     1 I300)", KD_FORMAT, 72, "FM-14@+1:12"},
        {"      FORMAT(I5,\n     1 A,\n     2 Y)", KD_FORMAT, 72, "FM-06@+2:8"},
        {"      FORMAT\n     1(I300)", KD_FORMAT, 72, "FM-14@+1:12"},
        {"      FORMAT('AB\n     1CD)", KD_FORMAT, 72, "FM-13@14 PC-04@+1:10"},
        {s1.c_str(), KD_FORMAT, 132, "FM-06@78"},
        {s2.c_str(), KD_FORMAT, 132, "FM-14@+1:71"},
        {"      C = '(I300)'", KD_CHARACTER, 72, "FM-14@17"},
        {"      C = '(I5,\n     1I300)'", KD_CHARACTER, 72, "FM-14@+1:11"},
        // A CHARACTER constant may carry anything after its format.
        {"      C = '(I5) and more'", KD_CHARACTER, 72, ""},
        {"      C = 'I5'", KD_CHARACTER, 72, "PC-02@12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compile(c.lines, c.kind, c.line_length), c.messages) << c.lines;
}

}  // namespace
