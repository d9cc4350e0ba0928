// The front end's file layer in the same process: the four record formats
// read from prepared bytes, the exact bytes of carriage-control output,
// buffered positioning checked against a model, errors and the file-name
// helpers.  The compiler's listing and error files go through this layer.
#include "frontend/file_layer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/run_program.h"

namespace {

using Records = std::vector<std::pair<std::string, int32_t>>;  // text, code

// Each test runs with a newly initialised layer and its own temporary directory, so tests can
// reuse short names such as "in" without meeting each other's files. The layer holds state outside
// any FileRecord, such as the pending mode bits and the last error, which is why SetUp initialises
// it before anything is opened.
class FileLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitFileLayer();
        dir_ = MakeTempDir();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// Reads records until the end or a failure; a failure is the last entry.
Records ReadAll(const std::string& path, uint32_t bits, size_t length) {
    // The open call takes no record format, so the bits have to be set first. They apply to the
    // next open and must be set again before each further one.
    SetOpenModeBits(bits);
    FileRecord* f = OpenFileByMode(path.c_str(), 0);
    EXPECT_NE(f, nullptr);
    Records got;
    if (!f) return got;
    std::vector<char> buffer(length + 1);
    // The bound turns a reader that does not report the end into a wrong record list instead of a
    // hang. A case must therefore have fewer than 100 records.
    for (int guard = 0; guard < 100; ++guard) {
        long n = ReadRecord(f, buffer.data(), length);
        // The end has to be tested before the failure, because FileFailed is also true at the end.
        // With the two tests swapped, each complete file would gain a false last entry.
        if (FileAtEnd(f)) break;
        // The code is stored for good records too: a truncated record carries 6 but does not count
        // as failed, so the loop goes on to the record after it.
        got.emplace_back(std::string(buffer.data(), static_cast<size_t>(n)), f->error);
        if (FileFailed(f)) break;
    }
    CloseFile(f);
    return got;
}

// Builds the expected bytes of one variable-length record: a 32-bit little-endian length, the
// data, then the same length word again. "abc" becomes 3 0 0 0, the three characters and 3 0 0 0,
// 11 bytes in all. The flag is ORed into both words, so it must use bits that the length does not
// need.
std::string Variable(const std::string& data, uint32_t flag = 0) {
    uint32_t word = static_cast<uint32_t>(data.size()) | flag;
    std::string head;
    for (int i = 0; i < 4; ++i) head += static_cast<char>(word >> (8 * i));
    return head + data + head;
}

// Writes the records to a new file and returns its bytes.
std::string WriteAll(const std::string& path, uint32_t bits,
                     const std::vector<std::string>& records) {
    SetOpenModeBits(bits);
    FileRecord* f = OpenFileByMode(path.c_str(), 1);
    EXPECT_NE(f, nullptr);
    if (!f) return "";
    for (const std::string& r : records) {
        WriteFileBytes(f, r.data(), r.size());
        EXPECT_FALSE(FileFailed(f)) << FileErrorText(f);
    }
    // The close comes before the file is read back, because buffered output may not have reached
    // the disk until then. Its result is checked since a late write error would show up here.
    EXPECT_EQ(CloseFile(f), 0);
    return ReadTextFile(path);
}

// ---- reading -------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string bytes;
    uint32_t bits;
    // The length passed to each ReadRecord call: the most a text or variable record may deliver,
    // the exact size of a fixed record, or the size of one piece of a stream.
    size_t length;
    Records records;  // then the end of the file, unless the last one failed
};

// Names only: the test list (and so the test names) must not show bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The table below copies these strings while it is initialised, so they must stay defined above
// it. 200 characters overflow a 132-byte record and 132 just fit. After 127 characters the CR is
// byte 128 and the LF byte 129, so the pair straddles a 128-byte boundary.
const std::string k200(200, 'x'), k132(132, 'x'), k127(127, 'y');
constexpr uint32_t kText = FA_TEXT, kCarriage = FA_TEXT | FA_CARRIAGE;
constexpr uint32_t kFixed = FA_TEXT | FA_FIXED, kVariable = FA_VARIABLE;

// Code 0 marks a whole record, 6 a truncated one after which reading goes on, and 2 a failure that
// ends the list. In LongLineTruncated the first read delivers 132 of 200 characters and drops the
// other 68 with their line end, so the second read gives "NEXT". VariableLengthsDiffer changes
// offset 7, the first byte of the trailing length word (4 bytes of header plus 3 of data).
// Literals are split after \x1a because a hex escape would swallow a following hex digit such as
// the C of "CD".
const ReadCase kReadCases[] = {
    // Text records.
    {"CrLfEndsRecord", "AB\r\n", kText, 132, {{"AB", 0}}},
    {"LoneCrIsData", "A\rB\n", kText, 132, {{"A\rB", 0}}},
    {"LineFeedAlone", "A\nB\n", kText, 132, {{"A", 0}, {"B", 0}}},
    {"EmptyLines", "\r\n\n", kText, 132, {{"", 0}, {"", 0}}},
    {"LastLineWithoutEnd", "L1\r\nL2", kText, 132, {{"L1", 0}, {"L2", 0}}},
    {"CrAtEndIsData", "A\r", kText, 132, {{"A\r", 0}}},
    {"CtrlZAtLineStart",
     "L1\r\n\x1a"
     "L2\r\n",
     kText,
     132,
     {{"L1", 0}}},
    {"CtrlZInLine",
     "AB\x1a"
     "CD\r\n",
     kText,
     132,
     {{"AB", 0}}},
    {"EmptyFile", "", kText, 132, {}},
    {"CrFfEndsCarriageRecord", "A\r\fB\r\n", kCarriage, 132, {{"A", 0}, {"B", 0}}},
    {"CrFfIsDataOtherwise", "A\r\fB\r\n", kText, 132, {{"A\r\fB", 0}}},
    {"LongLineTruncated", k200 + "\r\nNEXT\r\n", kText, 132, {{k132, 6}, {"NEXT", 0}}},
    {"TruncationStopsAtCtrlZ",
     "abcde\x1a"
     "fg\r\n",
     kText,
     3,
     {{"abc", 6}}},
    {"ExactFitIsWhole", k132 + "\r\n", kText, 132, {{k132, 0}}},
    {"CrLfAcrossRefill", k127 + "\r\nZ\r\n", kText, 132, {{k127, 0}, {"Z", 0}}},
    // Fixed-length text records.
    {"FixedRecords", "ABCD\r\nEFGH\nIJKL", kFixed, 4, {{"ABCD", 0}, {"EFGH", 0}, {"IJKL", 0}}},
    {"FixedCrFfInCarriage",
     "ABCD\r\fEFGH\r\n",
     kFixed | FA_CARRIAGE,
     4,
     {{"ABCD", 0}, {"EFGH", 0}}},
    {"FixedWrongEnd", "ABCDX\r\n", kFixed, 4, {{"", 2}}},
    {"FixedCrWithoutLf", "ABCD\rX", kFixed, 4, {{"", 2}}},
    {"FixedShort", "AB", kFixed, 4, {{"", 2}}},
    // Variable-length records.
    {"VariableRecords",
     Variable("abc") + Variable("") + Variable(k200),
     kVariable,
     300,
     {{"abc", 0}, {"", 0}, {k200, 0}}},
    {"VariableContinuedFlagCleared", Variable("abc", 0x80000000), kVariable, 300, {{"abc", 0}}},
    {"VariableTruncated", Variable("abcdef") + Variable("g"), kVariable, 2, {{"ab", 6}, {"g", 0}}},
    {"VariableLengthsDiffer", Variable("abc").replace(7, 1, "\x04"), kVariable, 300, {{"", 2}}},
    {"VariableCutData", Variable("abc").substr(0, 6), kVariable, 300, {{"", 2}}},
    {"VariableCutHeader", std::string("\x01\x00", 2), kVariable, 300, {{"", 2}}},
    // Streams: the bytes as they are (the swap file's 0x22 among them).
    {"Stream", "raw\r\nbytes", 0, 4, {{"raw\r", 0}, {"\nbyt", 0}, {"es", 0}}},
    {"SwapFileBits", "\x1a\r\n", 0x22, 16, {{"\x1a\r\n", 0}}},
};

class FileLayerRead : public FileLayerTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(FileLayerRead, Records) {
    const ReadCase& c = GetParam();
    WriteTextFile(Path("in"), c.bytes);
    EXPECT_EQ(ReadAll(Path("in"), c.bits, c.length), c.records);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(FileLayer, FileLayerRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileLayerTest, TruncationIsNotAFailure) {
    WriteTextFile(Path("in"), k200 + "\r\n");
    SetOpenModeBits(FA_TEXT);
    FileRecord* f = OpenFileByMode(Path("in").c_str(), 0);
    ASSERT_NE(f, nullptr);
    char line[133];
    EXPECT_EQ(ReadRecord(f, line, 132), 132);
    // Truncation leaves an error text on the record without making it failed, so a caller that
    // stops on FileFailed keeps reading.
    EXPECT_FALSE(FileFailed(f));
    EXPECT_FALSE(FileAtEnd(f));
    EXPECT_EQ(FileErrorText(f), "record truncated");
    // The first read also consumed the 68 characters that did not fit, so this one meets the end
    // instead of returning the rest of the line.
    EXPECT_EQ(ReadRecord(f, line, 132), 0);
    EXPECT_TRUE(FileAtEnd(f));
    EXPECT_TRUE(FileFailed(f));  // the end is tested apart
    // Rewinding (the source's second pass) reads it again.
    RewindFile(f);
    // This succeeds only if the rewind clears the end condition as well as moving the position.
    EXPECT_EQ(ReadRecord(f, line, 132), 132);
    CloseFile(f);
}

// ---- writing -------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::vector<std::string> records;
    std::string bytes;
};

// Names only: the test list (and so the test names) must not show bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// The first character of each record is a control and is not written. How a line ends depends on
// the control of the next record: in "Listing", B is followed by CR FF because "1C" comes next,
// while A gets CR LF and then one more CR LF for the "0" of "0B". A "+" leaves a bare CR, so the
// next text overprints. The last line gets its CR LF although no record follows, and an unknown
// control such as X acts like a blank.
const WriteCase kCarriageCases[] = {
    // A listing's controls: blank, empty line, new page, blank.
    {"Listing", {" A", "0B", "1C", " D"}, "A\r\n\r\nB\r\fC\r\nD\r\n"},
    {"TwoEmptyLines", {"-A", "-B"}, "\r\n\r\nA\r\n\r\n\r\nB\r\n"},
    {"OverprintAndOther", {"0A", "+B", "XC"}, "\r\nA\rB\r\nC\r\n"},
    {"NewPageFirst", {"1A"}, "\fA\r\n"},
    {"EmptyRecordIsBlank", {""}, "\r\n"},
    {"NothingWritten", {}, ""},
};

class FileLayerCarriage : public FileLayerTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FileLayerCarriage, Bytes) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(WriteAll(Path("out.lst"), FA_TEXT | FA_CARRIAGE, c.records), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(FileLayer, FileLayerCarriage, ::testing::ValuesIn(kCarriageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileLayerTest, TextRecordsAndNoRecordEnd) {
    EXPECT_EQ(WriteAll(Path("a.err"), FA_TEXT, {"AB", "", "C"}), "AB\r\n\r\nC\r\n");

    SetOpenModeBits(FA_TEXT);
    FileRecord* f = OpenFileByMode(Path("b").c_str(), 1);
    ASSERT_NE(f, nullptr);
    // The flag suppresses the CR LF after "AB". It is cleared before the second write, so "CD"
    // continues the same line and ends it.
    f->state |= FS_NO_RECORD_END;
    WriteRecord(f, "AB", 2);
    f->state &= ~FS_NO_RECORD_END;
    WriteRecord(f, "CD", 2);
    CloseFile(f);
    EXPECT_EQ(ReadTextFile(Path("b")), "ABCD\r\n");
}

TEST_F(FileLayerTest, VariableRecordsRoundTrip) {
    SetOpenModeBits(FA_VARIABLE);
    FileRecord* f = OpenFileByMode(Path("v").c_str(), 1);
    ASSERT_NE(f, nullptr);
    WriteRecord(f, "abc", 3);
    WriteRecord(f, k200.data(), k200.size());
    // Set after two records are written, so only the third carries the top bit, in both of its
    // length words.
    f->state |= FS_CONTINUED;
    WriteRecord(f, "xyz", 3);
    ASSERT_EQ(CloseFile(f), 0);
    EXPECT_EQ(ReadTextFile(Path("v")),
              Variable("abc") + Variable(k200) + Variable("xyz", 0x80000000));

    SetOpenModeBits(FA_VARIABLE);
    f = OpenFileByMode(Path("v").c_str(), 0);
    ASSERT_NE(f, nullptr);
    char buffer[300];
    EXPECT_EQ(ReadRecord(f, buffer, sizeof buffer), 3);
    // On reading, the flag comes from the length word of the record just read: clear after "abc",
    // set after "xyz".
    EXPECT_FALSE(f->state & FS_CONTINUED);
    EXPECT_EQ(ReadRecord(f, buffer, sizeof buffer), 200);
    EXPECT_EQ(ReadRecord(f, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    EXPECT_TRUE(f->state & FS_CONTINUED);
    // Record 1 of 200-byte records sits behind 208 bytes.
    SeekRecord(f, 1, 200);
    // The offset is computed from the length given, 200 data bytes plus two 4-byte length words,
    // and not from the records present: the second record here really starts at byte 11.
    EXPECT_EQ(TellFile(f), 208);
    CloseFile(f);
}

// ---- buffering and positioning ----------------------------------------------

// Random writes, reads and seeks against a model of the file's bytes, for
// both writing modes and a buffer smaller and larger than most transfers.
TEST_F(FileLayerTest, BufferedSeekMatchesModel) {
    for (uint32_t size : {128u, 1000u}) {
        for (int access : {1, 2}) {
            SCOPED_TRACE("buffer " + std::to_string(size) + " access " + std::to_string(access));
            InitFileLayer();
            SetFileBufferSize(size);
            SetOpenModeBits(0);
            std::string path = Path("stream");
            DeleteFile(path.c_str());  // access 2 keeps what is there
            FileRecord* f = OpenFileByMode(path.c_str(), access);
            ASSERT_NE(f, nullptr);
            // The seed is fixed and the numbers are reduced with % instead of a library
            // distribution, so a failing step number can be reproduced.
            std::mt19937 random(1234);
            std::string model;
            size_t pos = 0;
            for (int step = 0; step < 3000; ++step) {
                // With access 1 there is nothing to read, so op 1 falls through to the last branch
                // and becomes another relative seek.
                int op = static_cast<int>(random() % 4);
                if (op == 0) {
                    size_t n = 1 + random() % 700;
                    std::string data(n, '\0');
                    for (char& c : data) c = static_cast<char>('a' + random() % 26);
                    WriteRecord(f, data.data(), n);
                    // An earlier seek may have left pos beyond the end. The gap must then read as
                    // zeros: with 100 bytes in the model and pos 250, writing 10 bytes makes it
                    // 260 long, 150 of them zeros. Without the resize, replace would throw for
                    // such a position.
                    if (model.size() < pos + n) model.resize(pos + n, '\0');
                    model.replace(pos, n, data);
                    pos += n;
                } else if (op == 1 && access == 2) {
                    size_t n = 1 + random() % 700;
                    std::vector<char> buffer(n);
                    long got = ReadRecord(f, buffer.data(), n);
                    // A read that starts inside the file may come up short; one that starts at or
                    // past the end gives nothing.
                    size_t want = pos < model.size() ? std::min(n, model.size() - pos) : 0;
                    ASSERT_EQ(static_cast<size_t>(got), want) << "step " << step;
                    ASSERT_EQ(std::string(buffer.data(), want),
                              want ? model.substr(pos, want) : "");
                    // The end is reported only by a read that got no bytes, not by a short one.
                    EXPECT_EQ(FileAtEnd(f), want == 0);
                    pos += want;
                } else if (op == 2) {
                    // Reaches up to 299 bytes past the end, so that later writes leave gaps and
                    // later reads start beyond the data.
                    pos = random() % (model.size() + 300);
                    SeekFile(f, static_cast<long>(pos), 0);
                } else {
                    long delta = static_cast<long>(random() % 400) - 200;
                    // The step is between -200 and 199 and is cut so that the target does not fall
                    // below 0.
                    if (static_cast<long>(pos) + delta < 0) delta = -static_cast<long>(pos);
                    SeekFile(f, delta, 1);
                    // A negative delta wraps in the unsigned addition and still gives the right
                    // sum, since the line above keeps the result at 0 or more.
                    pos += delta;
                }
                // The end counts as a failure too, so it is excluded here.
                ASSERT_FALSE(FileFailed(f) && !FileAtEnd(f)) << FileErrorText(f);
                // The position must be the logical one, counting bytes that are still in the
                // buffer.
                ASSERT_EQ(TellFile(f), static_cast<long>(pos)) << "step " << step;
            }
            ASSERT_EQ(CloseFile(f), 0);
            // A seek past the end that was never written to leaves no bytes.
            EXPECT_EQ(ReadTextFile(path), model);
        }
    }
}

TEST_F(FileLayerTest, SeekRecordCountsLineEnds) {
    WriteAll(Path("fixed"), FA_TEXT | FA_FIXED, {"AAAA", "BBBB", "CCCC"});
    SetOpenModeBits(FA_TEXT | FA_FIXED);
    FileRecord* f = OpenFileByMode(Path("fixed").c_str(), 0);
    ASSERT_NE(f, nullptr);
    char record[4];
    SeekRecord(f, 2, 4);
    // Each record takes 4 data bytes plus CR LF, so record 2, counted from 0, starts at 2 * 6 =
    // 12.
    EXPECT_EQ(TellFile(f), 12);
    EXPECT_EQ(ReadRecord(f, record, 4), 4);
    EXPECT_EQ(std::string(record, 4), "CCCC");
    SeekRecord(f, 1, 4);
    EXPECT_EQ(ReadRecord(f, record, 4), 4);
    EXPECT_EQ(std::string(record, 4), "BBBB");
    CloseFile(f);
}

// ---- opening and errors --------------------------------------------------------

TEST_F(FileLayerTest, FailedOpenKeepsSystemText) {
    SetOpenModeBits(FA_VARIABLE);
    EXPECT_EQ(OpenFileByMode(Path("missing/x.for").c_str(), 0), nullptr);
    EXPECT_EQ(FileLastError(), FE_SYSTEM);
    EXPECT_EQ(FileLastErrorText(), strerror(ENOENT));
    // A null record selects the layer's last error, since a failed open leaves no record to ask.
    EXPECT_EQ(FileErrorText(nullptr), strerror(ENOENT));
    // The pending bits were for that open only: the next file is text.
    EXPECT_EQ(WriteAll(Path("next"), FA_TEXT, {}), "");
    // No bits are set before this open, and the file is written as text, with CR LF after the
    // record.
    FileRecord* f = OpenFileByMode(Path("next").c_str(), 1);
    ASSERT_NE(f, nullptr);
    WriteRecord(f, "AB", 2);
    CloseFile(f);
    EXPECT_EQ(ReadTextFile(Path("next")), "AB\r\n");
}

TEST_F(FileLayerTest, SharingAndAppendModes) {
    WriteAll(Path("log"), FA_TEXT, {"one"});
    SetOpenModeBits(uint32_t{FA_TEXT} | OM_APPEND | OM_DENY_WRITE);
    FileRecord* f = OpenFileByMode(Path("log").c_str(), 1);
    ASSERT_NE(f, nullptr);
    // Appending puts the position at the end already on opening: "one" and its CR LF make 5 bytes.
    EXPECT_EQ(TellFile(f), 5);
    WriteRecord(f, "two", 3);
    CloseFile(f);
    EXPECT_EQ(ReadTextFile(Path("log")), "one\r\ntwo\r\n");
}

TEST_F(FileLayerTest, WrongDirectionIsBadOperation) {
    WriteTextFile(Path("r"), "x\r\n");
    FileRecord* r = OpenFileByMode(Path("r").c_str(), 0);
    FileRecord* w = OpenFileByMode(Path("w").c_str(), 1);
    ASSERT_TRUE(r && w);
    char buffer[8];
    // Both calls go the wrong way for their file. The error is kept on the record itself, so it
    // can still be asked for after the other file has failed.
    WriteRecord(r, "y", 1);
    ReadRecord(w, buffer, sizeof buffer);
    for (FileRecord* f : {r, w}) {
        EXPECT_TRUE(FileFailed(f));
        EXPECT_EQ(FileErrorText(f), "bad operation");
        CloseFile(f);
    }
}

TEST_F(FileLayerTest, FailedWriteGivesSystemText) {
    // On Linux this device accepts an open and fails each write with ENOSPC.
    FileRecord* f = OpenFileByMode("/dev/full", 1);
    if (!f) GTEST_SKIP() << "no /dev/full";
    EXPECT_TRUE(f->attributes & FA_DEVICE);
    // A device gets no buffer, so the error appears at the write itself and not later at the
    // close.
    EXPECT_EQ(f->buffer, nullptr);
    WriteRecord(f, "x", 1);
    EXPECT_TRUE(FileFailed(f));
    EXPECT_EQ(f->error, FE_SYSTEM);
    EXPECT_EQ(FileErrorText(f), strerror(ENOSPC));
    CloseFile(f);
}

TEST_F(FileLayerTest, DeleteFile) {
    WriteTextFile(Path("gone"), "x");
    EXPECT_EQ(DeleteFile(Path("gone").c_str()), 0);
    EXPECT_FALSE(FileExists(Path("gone")));
    EXPECT_EQ(DeleteFile(Path("gone").c_str()), -1);
    EXPECT_EQ(FileLastErrorText(), strerror(ENOENT));
}

// ---- the terminal ----------------------------------------------------------------

TEST_F(FileLayerTest, TerminalLinesAndProgressDots) {
    plat::SetTerminalCodePage(437);
    ::testing::internal::CaptureStdout();
    FileRecord* t = OpenHandleRecord(plat::kStdOut, FA_TEXT);
    ASSERT_NE(t, nullptr);
    // The dots leave the cursor in the middle of a line. The first record written afterwards must
    // end that line, which gives "..", a line end and then "hi".
    PrintProgressDot();
    PrintProgressDot();
    WriteFileBytes(t, "hi", 2);
    WriteFileBytes(t, "yo", 2);
    // Closing the record must leave the process's standard output usable, because the listing
    // below is written to it.
    CloseFile(t);
    // A listing on "con": carriage control with the host's line ends.
    SetOpenModeBits(FA_TEXT | FA_CARRIAGE);
    FileRecord* con = OpenFileByMode("CON", 1);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->buffer, nullptr);
    WriteFileBytes(con, " A", 2);
    WriteFileBytes(con, "0B", 2);
    CloseFile(con);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "..\nhi\nyo\nA\n\nB\n");
}

// ---- file names ------------------------------------------------------------------

struct NameCase {
    std::string name;
    const char* extension;
    // The length of the complete name, including the dot and the extension.
    int length;  // -1: refused
};

// The longest name accepted has 143 characters: 139 + 1 + 3 fits, while 140 + 1 + 3 = 144 is
// refused. An empty or null extension adds no dot, so 143 characters alone still fit.
TEST_F(FileLayerTest, MakeFileNameNeverCuts) {
    const NameCase cases[] = {
        {"abc", "for", 7},
        {"abc", "", 3},
        {"abc", nullptr, 3},
        {std::string(139, 'a'), "for", 143},
        {std::string(143, 'a'), nullptr, 143},
        {std::string(140, 'a'), "for", -1},
        {std::string(144, 'a'), "", -1},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name.size());
        // Cleared on each round, so that an error found below comes from this call and not from
        // the case before.
        SetFileLastError(FE_NONE, nullptr);
        std::string out = "untouched";
        int n = MakeFileName(c.name.c_str(), c.extension, &out);
        EXPECT_EQ(n, c.length);
        if (n < 0) {
            // A refused name must leave the caller's string as it was.
            EXPECT_EQ(out, "untouched");
            EXPECT_EQ(FileLastError(), FE_SYSTEM);
            EXPECT_EQ(FileLastErrorText(), strerror(ENAMETOOLONG));
        } else {
            EXPECT_EQ(out.size(), static_cast<size_t>(n));
            EXPECT_EQ(out.substr(0, c.name.size()), c.name);
        }
    }
}

TEST_F(FileLayerTest, PathHelpers) {
    const std::pair<const char*, const char*> prefixes[] = {
        {"c:\\dir\\file.for", "file.for"},
        {"a/b\\c.f", "c.f"},
        {"x:file", "file"},
        {"plain", "plain"},
        {"dir/", ""},
    };
    // The prefix ends after the last backslash, slash or colon, so a path ending in a slash gives
    // an empty name.
    for (const auto& [path, name] : prefixes) EXPECT_STREQ(SkipPathPrefix(path), name) << path;

    // The cut is what remains in the path, and the extension is what the call returns. The default
    // "lst" is returned only when the last component has no dot: "prog." gives an empty extension,
    // and the dot in "dir.d/prog" does not count.
    struct Split {
        const char* path;
        const char* cut;
        const char* extension;
    };
    const Split splits[] = {
        {"prog.for", "prog", "for"}, {"prog", "prog", "lst"}, {"dir.d/prog", "dir.d/prog", "lst"},
        {"a.b.c", "a.b", "c"},       {"prog.", "prog", ""},   {"c:\\x.y\\p.f", "c:\\x.y\\p", "f"},
    };
    for (const Split& s : splits) {
        std::string path = s.path;
        // The call shortens the string in place, which is why it works on a copy.
        EXPECT_EQ(SplitFileExtension(&path, "lst"), s.extension) << s.path;
        EXPECT_EQ(path, s.cut);
    }

    char out[8];
    // The bound counts characters without the terminating zero, so the destination needs one byte
    // more than the bound.
    CopyBounded("abcdef", out, 3);
    EXPECT_STREQ(out, "abc");
    CopyBounded("ab", out, 5);
    EXPECT_STREQ(out, "ab");
}

// Twenty digits are one before the point and nineteen after it. They go beyond what a double
// holds, so they show the exact binary value: 0.1 ends in ...0555 and not in zeros.
TEST_F(FileLayerTest, FloatingTextHasTwentyDigits) {
    EXPECT_EQ(FormatReal4Text(0.1f), "1.0000000149011611938e-01");  // widened first
    EXPECT_EQ(FormatReal8Text(0.1), "1.0000000000000000555e-01");
    EXPECT_EQ(FormatReal8Text(-2.5), "-2.5000000000000000000e+00");
    // The argument is a double constant, so the digits match those of the 8-byte case even if the
    // parameter is wider.
    EXPECT_EQ(FormatExtendedText(0.1), "1.0000000000000000555e-01");
    EXPECT_EQ(FormatReal8Text(0.0), "0.0000000000000000000e+00");
}

}  // namespace
