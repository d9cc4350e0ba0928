// The execution suite's bookkeeping and the /RESULT/ comparer over a table
// of layouts and values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "exec/exec_support.h"
#include "loader/harness/result_compare.h"

namespace {

namespace rc = result_compare;

// A block as nuxrun and the gfortran side print it.
std::string Printed(const std::vector<uint8_t>& bytes) {
    // The STOP line puts other text ahead of the block, as in a real run's standard error, so the
    // parser has to find the header. The length is decimal, while offsets and bytes are
    // hexadecimal.
    std::string s = "STOP 3\nsegment RESULT class RESULT length " + std::to_string(bytes.size()) + "\n";
    char b[24];
    // Sixteen bytes go on a row: 20 bytes print as row 000000 with 16 and row 000010 with 4. An
    // empty vector prints the header alone.
    for (size_t i = 0; i < bytes.size(); i += 16) {
        snprintf(b, sizeof b, "%06zx:", i);
        s += b;
        for (size_t j = i; j < bytes.size() && j < i + 16; ++j) {
            snprintf(b, sizeof b, " %02x", bytes[j]);
            s += b;
        }
        s += "\n";
    }
    return s;
}

// Lays the values end to end in the host's byte order, with no padding. The caller names T because
// its size sets the width of each field: Bytes<int16_t>({-32768}) gives two bytes, where a deduced
// int would give four.
template <typename T>
std::vector<uint8_t> Bytes(std::initializer_list<T> values) {
    std::vector<uint8_t> v;
    for (T x : values) {
        // The old size is taken before the resize, as it is the offset where the new value goes.
        size_t at = v.size();
        v.resize(at + sizeof(T));
        memcpy(v.data() + at, &x, sizeof(T));
    }
    return v;
}

// One comparison: a layout comment, the raw bytes of each side, the tolerance, and the complete
// messages expected, in order. No messages means that the two blocks must agree.
struct Row {
    const char* layout;
    std::vector<uint8_t> ours, theirs;
    uint32_t ulps;
    std::vector<std::string> messages;
};

TEST(ResultCompare, TableOfLayoutsAndValues) {
    // The neighbour of 1.0f is exactly one unit in the last place away, so the same pair of values
    // must be reported at tolerance 0 and accepted at tolerance 1.
    const float f1 = 1.0f, f1up = std::nextafter(1.0f, 2.0f);
    const double d3 = 0.1, d3up = std::nextafter(0.1, 1.0);
    // Fields are packed: S:C3 Z:X8 takes 3 + 8 = 11 bytes, with Z starting at offset 3. In the
    // last row our block has 4 bytes where N(2):I4 needs 8, and the size message must come alone,
    // with no element compared.
    std::vector<Row> rows = {
        {"C RESULT B(3):I1", {0xff, 0x80, 0x7f}, {0xff, 0x80, 0x7e}, 0, {"B(3): ours 127, gfortran 126"}},
        {"C RESULT H:I2", Bytes<int16_t>({-32768}), Bytes<int16_t>({32767}), 0,
         {"H: ours -32768, gfortran 32767"}},
        {"C RESULT Q:I8", Bytes<int64_t>({INT64_MIN}), Bytes<int64_t>({-1}), 0,
         {"Q: ours -9223372036854775808, gfortran -1"}},
        // LOGICAL compares bit for bit: a true of 0xff is not gfortran's 1.
        {"C RESULT L1:L1 L2:L2", {0xff, 1, 0}, {1, 1, 0}, 0, {"L1: ours ff, gfortran 01"}},
        {"C RESULT T:L4", Bytes<int32_t>({1}), Bytes<int32_t>({1}), 0, {}},
        {"C RESULT X:R4", Bytes<float>({f1up}), Bytes<float>({f1}), 0,
         {"X: ours 1.0000001192092896, gfortran 1"}},
        {"C RESULT X:R4", Bytes<float>({f1up}), Bytes<float>({f1}), 1, {}},
        {"C RESULT D:R8", Bytes<double>({d3up}), Bytes<double>({d3}), 4, {}},
        // Signed zeros are one unit apart: FPC must get the sign right.
        {"C RESULT D:R8", Bytes<double>({-0.0}), Bytes<double>({0.0}), 0,
         {"D: ours -0, gfortran 0"}},
        {"C RESULT W:X16", Bytes<double>({1.0, -0.5}), Bytes<double>({1.0, 0.5}), 4,
         {"W: ours (1, -0.5), gfortran (1, 0.5)"}},
        {"C RESULT S:C3 Z:X8", {'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0},
         {'A', 'B', ' ', 0, 0, 0, 0, 0, 0, 0, 0}, 0, {"S: ours 'ABC', gfortran 'AB '"}},
        {"C RESULT N(2):I4", Bytes<int32_t>({1}), Bytes<int32_t>({1, 2}), 0,
         {"/RESULT/ holds 4 bytes here and 8 in gfortran's build; the layout needs 8"}},
    };
    for (const Row& r : rows) {
        std::vector<rc::Field> layout = rc::ParseLayout(r.layout);
        // Whole vectors are compared, so a surplus message or a changed order fails the row too.
        // Both sides go through Printed and ParseBlock, which brings the dump format under test as
        // well.
        EXPECT_EQ(rc::CompareBlocks(layout, rc::ParseBlock(Printed(r.ours), "RESULT"),
                                    rc::ParseBlock(Printed(r.theirs), "RESULT"), r.ulps),
                  r.messages)
            << r.layout;
    }
}

TEST(ExecSupport, CompareRunsNamesTheStopCodeAndQuotesLoaderFailures) {
    const std::string source = "C RESULT N:I4\n      END\n";
    // The reference run stops with code 3 and leaves N = 5 in its block.
    exec::Run theirs{3, Printed(Bytes<int32_t>({5}))};
    // A run compared with itself must give no message, even though its exit status is not zero.
    EXPECT_TRUE(exec::CompareRuns(source, theirs, theirs, 0).empty());
    exec::Run ours{0, Printed(Bytes<int32_t>({6}))};
    // Both differences must appear, the STOP code first: a wrong status must not hide a wrong
    // value.
    EXPECT_EQ(exec::CompareRuns(source, ours, theirs, 0),
              (std::vector<std::string>{"STOP code: ours 0, gfortran 3", "N: ours 6, gfortran 5"}));
    // Status 253 lies in the loader's range and this text holds no block, so the report has to be
    // quoted instead of parsed.
    exec::Run crash{253, "nuxrun: SIGSEGV at EIP 0x20000010 = SUB+0x10, p.for line 7\n"};
    std::vector<std::string> m = exec::CompareRuns(source, crash, theirs, 0);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "nuxrun failed with status 253:\n" + crash.err);
}

// Printed output and files: text by lines (list-directed values within
// the tolerance), unformatted files by bytes, files on one side only,
// scratch files left, the exit status; a loader's failure alone.
TEST(ExecSupport, CompareIoRunsJudgesOutputFilesAndStatus) {
    // Nine significant digits tell neighbouring floats apart. The reference prints as 0.333333343,
    // near, one unit up, as 0.333333373, and far, two units up, as 0.333333403; at tolerance 1
    // near passes and far does not.
    const float third = 1.0f / 3.0f;
    char near[64], far[64];
    snprintf(near, sizeof near, "   %.9g\n", std::nextafter(third, 1.0f));
    snprintf(far, sizeof far, "   %.9g\n", std::nextafter(std::nextafter(third, 1.0f), 1.0f));
    // The zero bytes in u.dat make it binary, so it is compared byte for byte, while a.txt is
    // compared as text.
    const exec::IoRun theirs{0, "   0.333333343\n", "", {{"a.txt", "  1  2\n"}, {"u.dat", {4, 0, 0, 0}}}, {}};
    struct Row {
        exec::IoRun ours;
        uint32_t ulps;
        std::vector<std::string> messages;
    };
    // The fourth row goes wrong in every way at once and so fixes the order of messages: status,
    // gfortran's files by name, files of ours only, scratch files. In the last row both files are
    // missing too, but the loader's failure must be the only message. The strlen(far) - 1 cuts the
    // newline, which the quoted line does not have.
    const std::vector<Row> rows = {
        {theirs, 0, {}},
        {{0, near, "", theirs.files, {}}, 1, {}},
        {{0, far, "", theirs.files, {}},
         1,
         {"standard output: line 1: ours [" + std::string(far, strlen(far) - 1) +
          "], gfortran's [   0.333333343]"}},
        {{2, theirs.out, "", {{"a.txt", "  1  3\n"}, {"u.dat", {5, 0, 0, 0}}, {"b", ""}}, {"tmp1"}},
         0,
         {"exit status: ours 2, gfortran 0", "file a.txt: line 1: ours [  1  3], gfortran's [  1  2]",
          "file u.dat: bytes differ from offset 0 (ours 4 bytes, gfortran 4)",
          "file b: written by ours only", "scratch file left behind: tmp1"}},
        {{0, theirs.out, "", {}, {}},
         0,
         {"file a.txt: written by gfortran's build only",
          "file u.dat: written by gfortran's build only"}},
        {{253, "", "nuxrun: SIGSEGV at 0x20000010 (FMAIN+0x10)\n", {}, {}},
         0,
         {"nuxrun failed with status 253:\nnuxrun: SIGSEGV at 0x20000010 (FMAIN+0x10)\n"}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(exec::CompareIoRuns(r.ours, theirs, r.ulps), r.messages) << r.ours.out;
}

TEST(ExecSupport, GfortranSourceTakesTheCgfLines) {
    // The "C RESULT" line stays, since only the full prefix CGF is special. The declaration after
    // the CGF line goes, and END shows that the replacement stops after one line.
    EXPECT_EQ(exec::GfortranSource("C RESULT A:R4\n"
                                   "CGF   REAL, ALLOCATABLE :: A(:)\n"
                                   "      REAL A(:)\n"
                                   "      END\n"),
              "C RESULT A:R4\n"
              "      REAL, ALLOCATABLE :: A(:)\n"
              "      END\n");
}

TEST(ExecSupport, ExpectedFailuresByProgramAndOptionSet) {
    // The second entry has extra blanks in its key, none after the colon, and a trailing comment.
    // The comment line, the empty line and the line without a colon must leave no entry.
    std::map<std::string, std::string> list = exec::ParseExpectedFailures(
        "# comment\n"
        "calls od_fpc: N: ours 1, gfortran 2\n"
        "\n"
        "calls   default_fpi87:nuxrun failed   # why\n"
        "broken line without a colon\n");
    // The three blanks before "# why" remain in the symptom, because only the comment itself is
    // cut off.
    EXPECT_EQ(list, (std::map<std::string, std::string>{
                        {"calls od_fpc", "N: ours 1, gfortran 2"},
                        {"calls default_fpi87", "nuxrun failed   "}}));
}

}  // namespace
