// The run-time format scanner against the front end's FORMAT compiler: the
// same text gives the same bytes, with and without the FORmat option, and
// a text the compiler refuses is a run-time error of the statement.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/format_compiler.h"
#include "frontend/options.h"
#include "support/front_end_fixture.h"
#include "tests/runtime/runtime_internal.h"
#include "tests/runtime/runtime_test_support.h"
#include "unit/front_end_messages.h"

namespace {

class FormatScan : public FrontEndTest {
  protected:
    std::vector<uint8_t> Encode(const std::string& text, bool relaxed) {
        std::vector<uint8_t> codes;
        Options.general = relaxed ? Options.general | GEN_FORMAT : Options.general & ~GEN_FORMAT;
        // As a CHARACTER constant's text, which may hold text after the
        // format, as a run-time format may.
        EncodeFormat({text.data(), text.size(), 0, false}, &codes);
        return codes;
    }
};

const char* const kTexts[] = {
    "(I5)",
    "(2(I3, F6.2), A)",
    "( 3X, X, 'IT''S', 4HAB C, T10, TL2, TR3 )",
    "(E12.4E3, E12.4D3, E12.4Q3, G10.3, G10.3E2, D15.8, F8.0, Q20.10)",
    "(1P, E12.4, 1PE12.4, -2PF8.3, +3P, G9.2)",
    "(SP, I4, SS, I4, S, BN, BZ, L3, A, A10, Z, Z8, I6.3)",
    "(I3 / 2X, I4 // I2 /// : I1 $)",
    "(I2, 3(I3, 2(F4.1, 1X), A), 2(L2))",
    "(((I2)))",
    "(2(3(4(I1))))",
    "(I2 \\)",
    "(i5,f6.2,e12.4)",
    "(1 0 I 5, 2 X)",
    "(I5) TRAILING TEXT",
    "(I5 1X)",
    "(A, 'a''b', :)",
};

TEST_F(FormatScan, SameBytesAsTheCompiler) {
    for (bool relaxed : {false, true}) {
        for (const char* text : kTexts) {
            std::vector<uint8_t> expected = Encode(text, relaxed);
            std::vector<uint8_t> got = rt::ScanFormat(text, relaxed);
            EXPECT_EQ(got, expected) << text << (relaxed ? " relaxed" : "");
        }
    }
}

TEST_F(FormatScan, FaultsAreErrors) {
    const char* const bad[] = {
        "I5",     "(I5",   "(I)",      "(F8)",   "(F8.9)", "(0I5)", "(2'AB')",
        "(I300)", "(A0)",  "(I5,,I3)", "(Q)",    "(BX)",   "(T)",   "(E12.4X)",
        "('OPEN", "(,I5)", "(P)",      "(I5.6)", "(0X)",   "(3/)",
    };
    for (const char* text : bad) {
        EXPECT_THROW(rt::ScanFormat(text, false), rt::IoError) << text;
    }
}

// The statement with the faulty format fails with IOSTAT= set; without a
// catch the run ends naming the error.
TEST_F(FormatScan, FaultyRunTimeFormatFailsTheStatement) {
    std::string text = "(I5,,I3)", file = "/dev/null";
    CharDescriptor d = Desc(text);
    int32_t ios = 0;
    ASSERT_EQ(OpenUnit(30, file), 0);
    SetUnit(30);
    FmtScan(0, &d);
    SetIOS(&ios);
    EXPECT_EQ(IOWrite(), rt::IOS_BAD_FORMAT);
    EXPECT_EQ(ios, rt::IOS_BAD_FORMAT);
    EXPECT_EXIT(
        {
            SetUnit(30);
            FmtScan(0, &d);
            IOWrite();
        },
        testing::ExitedWithCode(rt::kRunErrorExit), "unit 30: invalid format");
    CloseUnit(30);
}

}  // namespace

namespace {

// Random texts built from the pieces of formats, valid and faulty: where
// the compiler reports no error the scanner gives its bytes, and where it
// reports one the scanner refuses the text.
class FormatScanRandom : public FrontEndMessages {};

TEST_F(FormatScanRandom, AgreesWithTheCompiler) {
    const char* const pieces[] = {
        "I5",  "I3.2", "F8.3",   "E12.4",  "E9.2E3", "D10.3", "G10.3", "G8.2E2", "L2",   "A",
        "A4",  "Z",    "Z6",     "3X",     "X",      "T5",    "TL2",   "TR3",    "SP",   "SS",
        "S",   "BN",   "BZ",     "1P",     "-2P",    "'AB'",  "''''",  "2HXY",   "/",    "//",
        ":",   "$",    "(",      ")",      ",",      "2(",    "3I2",   "0I2",    "I",    "F8",
        "E9.", "Q8.2", "E9.2Q2", "E9.2D2", "  ",     "P",     "4A1",   "I300",   "2'X'", "B",
    };
    TestRandom random{0xD1B54A32D192ED03ULL};
    int agreed_valid = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = "(";
        int n = 1 + int(random.Below(8));
        for (int k = 0; k < n; ++k) {
            if (k && random.Below(4)) text += ",";
            text += pieces[random.Below(std::size(pieces))];
        }
        if (random.Below(8)) text += ")";
        std::vector<uint8_t> expected;
        EncodeFormat({text.data(), text.size(), 0, false}, &expected);
        bool error = Messages().find("*ERR*") != std::string::npos;
        if (error) {
            EXPECT_THROW(rt::ScanFormat(text, false), rt::IoError) << text;
            continue;
        }
        try {
            EXPECT_EQ(rt::ScanFormat(text, false), expected) << text;
            ++agreed_valid;
        } catch (const rt::IoError&) {
            ADD_FAILURE() << "refused: " << text;
        }
    }
    // The pieces make valid formats often enough to test something.
    EXPECT_GT(agreed_valid, 300);
}

}  // namespace
