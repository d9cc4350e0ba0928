// The FORMAT compiler in the same process: format texts with the exact
// bytes of their encoding, faulty formats with the message each gives and
// the column its marker points at (scanned from a real FORMAT statement, so
// the columns follow the scanner's layout of continuation lines), the
// FORMAT block around the encoding, the FORmat option's mark, and texts that
// must neither crash nor hang.  No statement processor calls the compiler
// yet, so the tests call it themselves.
#include "frontend/format_compiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/compile_state.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/source_input.h"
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
    size_t p = 0;
    while ((p = messages.find('*', p)) != std::string::npos) {
        if (!out.empty()) out += " ";
        out += messages.substr(p + 6, 5);
        p = messages.find('\n', p);
        if (p == std::string::npos) break;
    }
    return out;
}

// An independent walk of an encoding: the operand bytes of each code, the
// groups balanced, the end code last, and its distance landing on the
// start of a group or of its repeat count.  Returns "" when it holds.
std::string CheckEncoding(const std::vector<uint8_t>& codes) {
    // Operand bytes per code 0 to 28 ('L' a long, 'c' a byte).
    static const char* const kOperands[] = {
        "L", "",  "",  "cc", "ccc", "ccc", "cc", "ccc", "L", "cc", "c", "L", "",    "",   "",
        "L", "L", "L", "L",  "",    "",    "",   "",    "",  "c",  "L", "L", "ccc", "cc",
    };
    std::vector<size_t> starts;
    int depth = 0;
    size_t i = 0;
    while (i < codes.size()) {
        uint8_t code = codes[i] == 25 ? 25 : codes[i] & 0x3f;
        if (code > 28) return "bad code at " + std::to_string(i);
        starts.push_back(i);
        size_t at = i++;
        uint32_t last = 0;
        for (const char* o = kOperands[code]; *o; ++o) {
            if (*o == 'c') {
                ++i;
                continue;
            }
            if (i + 4 > codes.size()) return "cut long at " + std::to_string(i);
            last = codes[i] | codes[i + 1] << 8 | codes[i + 2] << 16 | uint32_t(codes[i + 3]) << 24;
            i += 4;
        }
        if (code == 8) i += last;
        if (code == 20) ++depth;
        if (code == 21 && --depth < 0) return "unbalanced at " + std::to_string(at);
        if (code == 25) {
            if (i != codes.size()) return "end code not last";
            if (depth != 0) return "groups left open";
            size_t target = at + 1 - last;
            for (size_t s : starts)
                if (s == target && ((codes[s] & 0x3f) == 20 || (codes[s] & 0x3f) == 26)) return "";
            return "reversion point not a group start";
        }
    }
    return "no end code";
}

class FormatCompiler : public FrontEndMessages {
  protected:
    void SetUp() override {
        FrontEndMessages::SetUp();
        saved_provider_ = MessagePositionProvider;
        CurrentItem = nullptr;
    }
    void TearDown() override {
        MessagePositionProvider = saved_provider_;
        FrontEndMessages::TearDown();
    }
    std::vector<uint8_t> Encode(const std::string& text, bool statement = true) {
        std::vector<uint8_t> codes;
        EncodeFormat({text.data(), text.size(), 0, statement}, &codes);
        return codes;
    }

  private:
    PositionProvider saved_provider_ = nullptr;
};

TEST_F(FormatCompiler, EncodesEachDescriptorByteForByte) {
    struct Case {
        const char* text;
        const char* bytes;
        const char* messages;
    };
    const Case cases[] = {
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
        {"(0P2F5.1)", "20 11 L0 26 L2 6 5 1 21 25 L16", ""},
        {"(I5.3, L2, A, A10, Z, Z4)", "20 9 5 3 10 2 0 L0 0 L10 24 0 24 4 21 25 L22",
         "FM-16 FM-16"},
        {"(T5, TL3, TR 2, 4X)", "20 15 L5 16 L3 17 L2 18 L4 21 25 L23", ""},
        {"(S, SP, SS, BN, BZ, :, $, \\)", "20 12 13 14 1 2 19 23 23 21 25 L11", "FM-08 FM-08"},
        {"(I5/A)", "20 9 5 1 22 0 L0 21 25 L12", ""},
        {"(I5//A)", "20 9 5 1 26 L2 22 0 L0 21 25 L17", ""},
        {"(/ /)", "20 26 L2 22 21 25 L9", ""},
        {"(3HA B, 2I4)", "20 8 L3 \"A B\" 26 L2 9 4 1 21 25 L19", ""},
        {"(D20.10, Q30.15, E20.10Q4)", "20 3 20 10 28 30 15 27 20 10 4 21 25 L13", "FM-22 FM-21"},
        // The last group directly inside the outer one; deeper groups do
        // not move the reversion point.
        {"(I1, (I2), 2(I3, (I4)))", "20 9 1 1 20 9 2 1 21 26 L2 20 9 3 1 20 9 4 1 21 21 21 25 L17",
         ""},
        {"(1(2(3(I1))))", "20 20 26 L2 20 26 L3 20 9 1 1 21 21 21 21 25 L21", ""},
        {"()", "20 21 25 L3", ""},
        {"( 2 i 5 , f 8 . 3 )", "20 26 L2 9 5 1 6 8 3 21 25 L14", ""},
        {"  (I5)  ! done", "20 9 5 1 21 25 L6", ""},
        {"(I5, 2(A), 3('X', 2X))",
         "20 9 5 1 26 L2 20 0 L0 21 26 L3 20 8 L1 \"X\" 18 L2 21 21 25 L20", ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> codes = Encode(c.text);
        EXPECT_EQ(Show(codes), Show(Bytes(c.bytes))) << c.text;
        EXPECT_EQ(CodesOf(Messages()), c.messages) << c.text;
        EXPECT_EQ(CheckEncoding(codes), "") << c.text;
    }
}

TEST_F(FormatCompiler, FormatOptionMarksEveryCodeButTheEnd) {
    Options.general |= GEN_FORMAT;
    EXPECT_EQ(Show(Encode("(2(I3), 'A')")),
              Show(Bytes("84 90 L2 84 73 3 1 85 72 L1 \"A\" 85 25 L18")));
    EXPECT_EQ(CodesOf(Messages()), "");
}

// A CHARACTER constant may carry anything after its format.
TEST_F(FormatCompiler, ConstantFormatIgnoresTrailingText) {
    EXPECT_EQ(Show(Encode("(I5) and more", false)), Show(Bytes("20 9 5 1 21 25 L6")));
    EXPECT_EQ(CodesOf(Messages()), "");
    Encode("(I5) and more", true);
    EXPECT_EQ(CodesOf(Messages()), "FM-10");
}

TEST_F(FormatCompiler, BlockCarriesChainLabelAndAlignment) {
    struct Case {
        const char* text;
        FormatBlockPlace place;
        uint16_t label;
        const char* bytes;
    };
    const Case cases[] = {
        {"(I5)", {100, 0}, 7, "111 0 16 0 L0 7 0 20 9 5 1 21 25 L6"},
        // An odd stream position after the format gets a 0 byte.
        {"(I5,A)", {100, 16386}, 300, "111 0 22 0 L16386 44 1 20 9 5 1 0 L0 21 25 L11 0"},
        {"(I5)", {101, 16386}, 0, "111 0 17 0 L16386 0 0 20 9 5 1 21 25 L6 0"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block = {1, 2, 3};  // replaced, not appended to
        CompileFormat({c.text, strlen(c.text), 0, true}, c.label, c.place, &block);
        EXPECT_EQ(Show(block), Show(Bytes(c.bytes))) << c.text;
    }
    EXPECT_EQ(FormatChainLink(100), 102u);
    EXPECT_EQ(CodesOf(Messages()), "");
}

// The block's length is a 16-bit word: a longer format is reported rather
// than chained with a cut length.
TEST_F(FormatCompiler, BlockTooLongForItsLengthWord) {
    std::string text = "(";
    for (int i = 0; i < 13200; ++i) text += "1X,";
    text += "1X)";
    std::vector<uint8_t> block;
    CompileFormat({text.data(), text.size(), 0, false}, 1, {0, 0}, &block);
    EXPECT_EQ(CodesOf(Messages()), "SM-04");
}

TEST_F(FormatCompiler, NeitherCrashesNorHangs) {
    Options.general = 0;  // messages counted, not shown
    std::string deep(200000, '(');
    Encode(deep, false);
    const char kAlphabet[] = "()',/:xXiIaAlLzZtTsSbBpP$\\fFdDeEgGqQhH0123456789.+- !";
    uint32_t seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        std::string text = "(";
        seed = seed * 1103515245u + 12345u;
        int length = static_cast<int>((seed >> 16) % 14);
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            text += kAlphabet[(seed >> 16) % (sizeof kAlphabet - 1)];
        }
        int32_t errors = ErrorCount;
        std::vector<uint8_t> codes = Encode(text, n % 2 == 0);
        if (ErrorCount == errors) {
            EXPECT_EQ(CheckEncoding(codes), "") << text;
        }
    }
}

// Faulty formats scanned from a FORMAT statement: the messages, each with
// the column of its marker ("@+1:12" on the first continuation line).
class FormatFaults : public FormatCompiler {
  protected:
    void SetUp() override {
        FormatCompiler::SetUp();
        live_ = LiveAllocations;
        dir_ = MakeTempDir();
    }
    void TearDown() override {
        ReleaseStatementList();
        CloseAllSourceFiles();
        FreePool(&ItemPool);
        ResetFileState();
        SetDefaultOptions();
        CompileState = CS_PASS1;
        EXPECT_EQ(LiveAllocations, live_);
        FormatCompiler::TearDown();
    }
    // Scans the statement and compiles the operand of the given kind; the
    // messages with their markers.
    std::string Compile(const std::string& lines, int kind = KD_FORMAT) {
        CloseAllSourceFiles();
        ResetFileState();
        Options.general = Options.pending_general =
            GEN_TERMINAL | GEN_WARNINGS | GEN_EXTENSIONS | GEN_REFERENCE;
        WriteTextFile(dir_ + "/src.for", lines + "\n      END\n");
        SourceName = dir_ + "/src";
        SourceExtension = "for";
        if (!OpenSourceFile()) return "no source";
        ReadStatementLine();
        ScanStatement();
        Messages();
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

  private:
    std::string dir_;
    int32_t live_ = 0;
};

std::vector<std::string> FormatFaults::markers;

TEST_F(FormatFaults, EachFaultGivesItsMessageAtItsColumn) {
    struct Case {
        const char* text;  // after "      FORMAT": its first character is in column 13
        const char* messages;
    };
    const Case cases[] = {
        {"(I300)", "FM-14@18"},               // a char operand above 255
        {"(0I5)", "FM-07@15"},                // a repeat count of 0
        {"(+5I3)", "FM-07@16"},               // a sign before anything but P counts as 0
        {"(2'AB')", "FM-11@15"},              // literals take no repeat count
        {"(2,I5)", "FM-11@15"},               // nor does a comma
        {"(3/)", "FM-11@15"},                 // nor a slash
        {"(2T5)", "FM-11@15"},                //
        {"(I5)X", "FM-10@17"},                // text after the format
        {"(1PI5)", "FM-01@16"},               // only F, E, D, G and Q may follow P directly
        {"(I5 I3)", "FM-01@17"},              // a missing comma is assumed
        {"(2(I3)I5)", "FM-01@19"},            // also after a group
        {"", "PC-02@13"},                     // no opening parenthesis                     //
        {"(I5", "PC-04@16"},                  // the text ends inside the group
        {"(I5))", "FM-10@17"},                // one ")" too many
        {"(I5,,I3)", "FM-05@17"},             // empty elements
        {"(I5,)", "FM-05@17"},                //
        {"(,I5)", "FM-05@14"},                //
        {"(Y5)", "FM-06@14"},                 // an unknown descriptor
        {"(2)", "FM-06@15"},                  // a count before nothing
        {"(BX)", "FM-06@15"},                 // B without N or Z
        {"(E12.4X)", "FM-06@19"},             // only E, D or Q after Ew.d
        {"(F10)", "FM-04@17"},                // no decimal point
        {"(G10)", "FM-04@17"},                //
        {"(F5.7)", "FM-09@18"},               // d above w
        {"(I5.6)", "FM-09@18"},               // m above w
        {"(I)", "FM-02@15"},                  // w required
        {"(L)", "FM-02@15"},                  //
        {"(F5.)", "FM-02@17"},                // d required
        {"(I5.)", "FM-02@17"},                // m required after "."
        {"(E12.4E0)", "FM-02@21"},            // an exponent width of 0
        {"(E12.4E)", "FM-02@20"},             //
        {"(T)", "FM-02@15"},                  // a position required
        {"(TL0)", "FM-02@17"},                //
        {"(P)", "FM-02@14"},                  // P without a number
        {"(-0PF5.2)", "FM-02@16"},            // a signed 0 as scale factor
        {"(0X)", "FM-02@15"},                 // nX with n below 1
        {"(-3X)", "FM-02@16"},                //
        {"(99999999999X)", "FM-02@25"},       // a count past 32 bits
        {"(A0)", "FM-15@16"},                 // an A width of 0
        {"(Z0)", "FM-16 FM-15@16"},           //
        {"(0H)", "FM-15@15"},                 // nH with n below 1
        {"(5HAB)", "FM-15@15"},               // fewer than n characters left
        {"('AB)", "FM-13@14 PC-04@18"},       // no closing quote: the ")" is in the literal
        {"(Z300)", "FM-16 FM-14@18"},         //
        {"(E300.4)", "FM-14@20"},             //
        {"(I5, X, Q9.2)", "FM-20@18 FM-22"},  // extensions are reported and the format compiled
        // Recovery: each error skips to the next delimiter, and compiling goes on.
        {"(I, Y, I300, F5)", "FM-02@15 FM-06@17 FM-14@24 FM-04@28"},
        {"(I5) ! comment", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compile(std::string("      FORMAT") + c.text), c.messages) << c.text;
}

TEST_F(FormatFaults, MarkerFollowsContinuationLines) {
    // The first line is filled with blanks up to column 72; the continuation
    // line's text starts in column 7.
    EXPECT_EQ(Compile("      FORMAT(I5,\n     1 I300)"), "FM-14@+1:12");
    EXPECT_EQ(Compile("      FORMAT(I5,\n     1 A,\n     2 Y)"), "FM-06@+2:8");
}

// A CHARACTER constant's text starts one column after its opening quote.
TEST_F(FormatFaults, ConstantMarkerIsOneColumnFurther) {
    EXPECT_EQ(Compile("      C = '(I300)'", KD_CHARACTER), "FM-14@17");
}

}  // namespace
