// The call protocol as generated code drives it: statuses of the statement
// calls, IOSTAT=, END= and ERR=, a failure that nothing catches ending the
// run with the unit and the error named, items of a failed statement
// skipped, units connected on first use, "$", internal files and structure
// fields.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "frontend/format_compiler.h"
#include "support/front_end_fixture.h"
#include "support/run_program.h"
#include "tests/runtime/runtime_internal.h"
#include "tests/runtime/runtime_test_support.h"

namespace {

class Protocol : public FrontEndTest {
  protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        dir_ = MakeTempDir();
    }
    void TearDown() override {
        rt::CloseAllUnits();
        rt::SetResumeHook(nullptr);
        FrontEndTest::TearDown();
    }
    const uint8_t* Fmt(const char* text) {
        formats_.emplace_back();
        EncodeFormat({text, std::strlen(text), 0, true}, &formats_.back());
        return formats_.back().data();
    }
    std::string Path(const char* name) { return dir_ + "/" + name; }
    void WriteLine(int32_t unit, const char* fmt, const char* text) {
        std::string t = text;
        CharDescriptor d = Desc(t);
        SetUnit(unit);
        SetFmt(Fmt(fmt));
        ASSERT_EQ(IOWrite(), 0);
        OutCHAR(&d);
        EndIO();
    }
    std::string dir_;
    std::vector<std::vector<uint8_t>> formats_;
};

TEST_F(Protocol, StatusesOfTheStatementCalls) {
    int32_t ios = 99;
    std::string missing = Path("missing.txt"), old = "OLD", neu = "NEW";
    CharDescriptor dm = Desc(missing), dold = Desc(old), dnew = Desc(neu);
    SetUnit(31);
    SetFile(&dm);
    SetStat(&dold);
    SetErr();
    EXPECT_EQ(IOOpen(), rt::IOS_NO_FILE);
    ASSERT_EQ(OpenUnit(31, Path("a.txt"), {"STATUS", "REPLACE"}), 0);
    WriteLine(31, "(A)", "12");
    // NEW on a file that exists, through IOSTAT=; the skipped EndIO leaves
    // nothing behind for the next statement.  A file connected to another
    // unit is refused.
    std::string a = Path("other.txt");
    WriteTextFile(a, "");
    CharDescriptor da = Desc(a);
    SetUnit(32);
    SetFile(&da);
    SetStat(&dnew);
    SetIOS(&ios);
    EXPECT_EQ(IOOpen(), rt::IOS_FILE_EXISTS);
    EXPECT_EQ(ios, rt::IOS_FILE_EXISTS);
    std::string connected = Path("a.txt");
    CharDescriptor dc = Desc(connected);
    SetUnit(32);
    SetFile(&dc);
    SetIOS(&ios);
    EXPECT_EQ(IOOpen(), rt::IOS_CONFLICT);
    SetUnit(31);
    ASSERT_EQ(IORew(), 0);
    EndIO();
    int32_t v = 0;
    SetUnit(31);
    SetFmt(Fmt("(I2)"));
    SetEnd();
    ASSERT_EQ(IORead(), 0);
    InpINT4(&v);
    EndIO();
    EXPECT_EQ(v, 12);
    SetUnit(31);
    SetFmt(Fmt("(I2)"));
    SetEnd();
    EXPECT_EQ(IORead(), rt::IOS_END);
    // Direct access on a sequential unit, and a record number of 0.
    SetUnit(31);
    SetRec(1);
    SetIOS(&ios);
    EXPECT_EQ(IOWrite(), rt::IOS_CONFLICT);
    ASSERT_EQ(OpenUnit(33, Path("d.bin"), {"ACCESS", "DIRECT"}, 4), 0);
    SetUnit(33);
    SetRec(0);
    SetNoFmt();
    SetIOS(&ios);
    EXPECT_EQ(IOWrite(), rt::IOS_BAD_RECORD);
    std::string direct = "DIRECT";
    CharDescriptor dd = Desc(direct);
    SetUnit(34);
    SetAcc(&dd);
    SetIOS(&ios);
    EXPECT_EQ(IOOpen(), rt::IOS_BAD_SPECIFIER);  // no RECL=
}

TEST_F(Protocol, AFailedItemSetsIostatAndSkipsTheRest) {
    ASSERT_EQ(OpenUnit(31, Path("b.txt"), {"STATUS", "REPLACE"}), 0);
    WriteLine(31, "(A)", " 1 X 3");
    WriteLine(31, "(A)", " 7");
    SetUnit(31);
    IORew();
    EndIO();
    int32_t a = 0, b = 0, c = 0, ios = 0;
    SetUnit(31);
    SetFmt(Fmt("(3I2)"));
    SetIOS(&ios);
    ASSERT_EQ(IORead(), 0);
    InpINT4(&a);
    InpINT4(&b);
    InpINT4(&c);
    EndIO();
    EXPECT_EQ(ios, rt::IOS_BAD_INTEGER);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 0);
    // The next statement starts afresh at the next record.
    SetUnit(31);
    SetFmt(Fmt("(I2)"));
    SetIOS(&ios);
    ASSERT_EQ(IORead(), 0);
    InpINT4(&a);
    EndIO();
    EXPECT_EQ(ios, 0);
    EXPECT_EQ(a, 7);
}

int32_t resumed = 0;
TEST_F(Protocol, TheResumeHookGetsTheStatusOfAFailedItem) {
    rt::SetResumeHook([](int32_t status) {
        resumed = status;
        throw status;  // stands for the loader's return to the statement call
    });
    std::string text = "AB";
    CharDescriptor d = Desc(text);
    int32_t v = 0;
    SetIntl(1, &d);
    SetFmt(Fmt("(I2)"));
    SetErr();
    ASSERT_EQ(IORead(), 0);
    EXPECT_THROW(InpINT4(&v), int32_t);
    EXPECT_EQ(resumed, rt::IOS_BAD_INTEGER);
    // The statement is over: a new one runs.
    text = "42";
    SetIntl(1, &d);
    SetFmt(Fmt("(I2)"));
    ASSERT_EQ(IORead(), 0);
    InpINT4(&v);
    EndIO();
    EXPECT_EQ(v, 42);
}

TEST_F(Protocol, UncaughtFailuresEndTheRunNamingUnitAndError) {
    ASSERT_EQ(OpenUnit(35, Path("c.txt"), {"STATUS", "REPLACE"}), 0);
    auto read = [&] {
        int32_t v;
        SetUnit(35);
        SetFmt(Fmt("(I2)"));
        IORead();
        InpINT4(&v);
    };
    EXPECT_EXIT(read(), testing::ExitedWithCode(rt::kRunErrorExit),
                "Run-time error: unit 35: end of file");
    WriteLine(35, "(A)", "XY");
    SetUnit(35);
    IORew();
    EndIO();
    EXPECT_EXIT(read(), testing::ExitedWithCode(rt::kRunErrorExit),
                "unit 35: invalid integer in input");
    std::string buf = "ABCD";
    CharDescriptor d = Desc(buf);
    EXPECT_EXIT(
        {
            SetIntl(1, &d);
            SetFmt(Fmt("(A)"));
            IOWrite();
            std::string longer = "TOO LONG";
            CharDescriptor l = Desc(longer);
            OutCHAR(&l);
            EndIO();
        },
        testing::ExitedWithCode(rt::kRunErrorExit), "internal file: record too long");
    for (int32_t unit : {-7, -1})
        EXPECT_EXIT(
            {
                SetUnit(unit);
                IOWrite();
            },
            testing::ExitedWithCode(rt::kRunErrorExit),
            "unit " + std::to_string(unit) + ": unit number out of range");
}

TEST_F(Protocol, UnitsConnectToFortNOnFirstUse) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    WriteLine(36, "(A)", "HELLO");
    rt::CloseAllUnits();
    EXPECT_EQ(ReadTextFile(dir_ + "/fort.36"), "HELLO\n");
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(Protocol, DollarKeepsTheRecordOpen) {
    ASSERT_EQ(OpenUnit(37, Path("e.txt"), {"STATUS", "REPLACE"}), 0);
    WriteLine(37, "(A, $)", "PROMPT: ");
    WriteLine(37, "(A)", "ANSWER");
    WriteLine(37, "(A, $)", "LAST");
    EXPECT_EQ(ReadTextFile(Path("e.txt")).substr(0, 15), "PROMPT: ANSWER\n");
    CloseUnit(37);
    // The open record is in the file at once, and ends without LF.
    EXPECT_EQ(ReadTextFile(Path("e.txt")), "PROMPT: ANSWER\nLAST");
}

TEST_F(Protocol, StandardOutputIsUnitSixAndStar) {
    std::string shown = Shown([&] {
        WriteLine(6, "(A)", "SIX");
        // WRITE (*, ...) names no unit.
        std::string star = "STAR";
        CharDescriptor d = Desc(star);
        SetFmt(Fmt("(A)"));
        IOWrite();
        OutCHAR(&d);
        EndIO();
        SetUnit(6);
        IOWrite();
        OutINT4(5);
        EndIO();
        WriteLine(6, "(A, $)", "PROMPT");
        WriteLine(6, "(A)", "NEXT");
        std::fflush(stdout);
    });
    EXPECT_EQ(shown, "SIX\nSTAR\n           5\nPROMPTNEXT\n");
}

TEST_F(Protocol, InternalFilesAndStructureFields) {
    std::string records(12, '?');
    CharDescriptor whole{records.data(), 4};
    std::string field = "AB";
    int32_t n = 0;
    SetIntl(3, &whole);
    SetFmt(Fmt("(A3, I1 / I4)"));
    ASSERT_EQ(IOWrite(), 0);
    OutSTR(2, field.data());
    OutINT4(7);
    OutINT4(-12);
    EndIO();
    EXPECT_EQ(records, " AB7 -12????");
    // Reading past the last record is the end of the file.
    int32_t ios = 0;
    SetIntl(3, &whole);
    SetFmt(Fmt("(A4 / A4 / A4 / A4)"));
    SetIOS(&ios);
    ASSERT_EQ(IORead(), 0);
    char cells[16];
    PrtChArr(4, 4, cells);
    EndIO();
    EXPECT_EQ(ios, rt::IOS_END);
    SetIntl(3, &whole);
    SetFmt(Fmt("(1X, A2, I1)"));
    ASSERT_EQ(IORead(), 0);
    InpSTR(2, field.data());
    InpINT4(&n);
    EndIO();
    EXPECT_EQ(field, "AB");
    EXPECT_EQ(n, 7);
    // List-directed input from an internal file, the extension.
    std::string list = "3*2.5 /";
    CharDescriptor dl = Desc(list);
    float xs[4] = {0, 0, 0, 9};
    SetIntl(1, &dl);
    ASSERT_EQ(IORead(), 0);
    InpArr(6, 4, xs);
    EndIO();
    EXPECT_EQ(xs[0], 2.5f);
    EXPECT_EQ(xs[2], 2.5f);
    EXPECT_EQ(xs[3], 9.0f);
}

}  // namespace

namespace {

TEST_F(Protocol, ArrayFormatsAndReadOnlyUnits) {
    // A format held in a CHARACTER array runs on over its elements.
    char format[8];
    std::memcpy(format, "(I3,I2) ", 8);
    std::string out(5, '?');
    CharDescriptor d = Desc(out);
    SetIntl(1, &d);
    FmtAScan(0, 4, 2, format);
    ASSERT_EQ(IOWrite(), 0);
    OutINT4(12);
    OutINT4(3);
    EndIO();
    EXPECT_EQ(out, " 12 3");
    // ACTION='READ' refuses writes.
    WriteTextFile(Path("r.txt"), "1\n");
    ASSERT_EQ(OpenUnit(38, Path("r.txt"), {"ACTION", "READ"}), 0);
    int32_t ios = 0;
    SetUnit(38);
    SetFmt(Fmt("(I1)"));
    SetIOS(&ios);
    EXPECT_EQ(IOWrite(), rt::IOS_CONFLICT);
    int32_t v = 0;
    SetUnit(38);
    SetFmt(Fmt("(I1)"));
    ASSERT_EQ(IORead(), 0);
    InpINT4(&v);
    EndIO();
    EXPECT_EQ(v, 1);
}

}  // namespace

namespace {

// Under the FORmat option every code carries the relaxed bit: a REAL item
// under I is converted; without it the mismatch is an error.
TEST_F(Protocol, RelaxedFormatsConvertMismatchedItems) {
    std::string text = "(I4, F6.1)", out(10, '?');
    CharDescriptor t = Desc(text), d = Desc(out);
    SetIntl(1, &d);
    FmtScan(1, &t);
    ASSERT_EQ(IOWrite(), 0);
    OutREAL(12.75f);
    OutINT4(3);
    EndIO();
    EXPECT_EQ(out, "  12   3.0");
    int32_t ios = 0;
    SetIntl(1, &d);
    FmtScan(0, &t);
    SetIOS(&ios);
    ASSERT_EQ(IOWrite(), 0);
    OutREAL(12.75f);
    EndIO();
    EXPECT_EQ(ios, rt::IOS_FORMAT_TYPE);
}

}  // namespace

namespace {

// A run that an error ends still writes out its files and removes its
// scratch files.
TEST_F(Protocol, AFailedRunClosesItsFiles) {
    std::string tmp = dir_ + "/tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", tmp.c_str(), 1);
            std::string scratch = "SCRATCH";
            CharDescriptor s = Desc(scratch);
            SetUnit(39);
            SetStat(&s);
            IOOpen();
            EndIO();
            OpenUnit(40, Path("kept.txt"), {"STATUS", "REPLACE"});
            WriteLine(40, "(A)", "WRITTEN");
            SetUnit(-3);
            IOWrite();
        },
        testing::ExitedWithCode(rt::kRunErrorExit), "unit -3");
    EXPECT_EQ(ReadTextFile(Path("kept.txt")), "WRITTEN\n");
    EXPECT_EQ(::rmdir(tmp.c_str()), 0) << "scratch file left in " << tmp;
}

}  // namespace

namespace {

// BACKSPACE over a record longer than the block it reads back by.
TEST_F(Protocol, BackspaceOverALongRecord) {
    ASSERT_EQ(OpenUnit(41, Path("long.txt"), {"STATUS", "REPLACE"}), 0);
    std::string longer(10000, 'L');
    longer[0] = 'S';
    for (const std::string& text : {std::string("FIRST"), longer, std::string("LAST")})
        WriteLine(41, "(A)", text.c_str());
    SetUnit(41);
    IOBack();
    EndIO();
    SetUnit(41);
    IOBack();
    EndIO();
    std::string got(10000, ' ');
    CharDescriptor d = Desc(got);
    SetUnit(41);
    SetFmt(Fmt("(A)"));
    ASSERT_EQ(IORead(), 0);
    InpCHAR(&d);
    EndIO();
    EXPECT_EQ(got, longer);
}

}  // namespace
