// The compiler over the real code generator, end to end: every clean corpus
// source gives an object at OD and at the default optimisation that the
// OMF reader takes, whose code segments objdump decodes into whole
// instructions, and whose summary counts the code segments' bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kSourceTop = std::string(TEST_SOURCE_DIR) + "/..";

struct Compiled {
    RunResult run;
    std::string object;  // path of the object, empty when none was written
};

// Compiles a copy of the source's directory, so that INCLUDE files resolve
// and nothing is written into the tree.
Compiled Compile(const std::string& source, const std::vector<std::string>& options) {
    fs::path path = fs::path(kSourceTop) / source;
    std::string dir = MakeTempDir();
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
    std::vector<std::string> argv{NUX386_REAL_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path.filename().string());
    Compiled c;
    c.run = RunProgram(argv, {}, dir);
    fs::path object = fs::path(dir) / path.filename().replace_extension(".obj");
    if (fs::exists(object)) c.object = object.string();
    return c;
}

std::vector<std::string> CodeSegments(const std::string& dump) {
    std::vector<std::string> found;
    std::regex segdef(R"(SEGDEF 0x9[89] (\d+) "[^"]*" class "CODE")");
    for (std::sregex_iterator i(dump.begin(), dump.end(), segdef), end; i != end; ++i)
        found.push_back((*i)[1]);
    return found;
}

// objdump's lines for the image: address, bytes, instruction.
std::string Disassemble(const std::string& image) {
    RunResult r = RunProgram({OBJDUMP_PATH, "-D", "-b", "binary", "-m", "i386", image});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line, text;
    std::regex instruction(R"(^ +[0-9a-f]+:\t)");
    while (std::getline(in, line))
        if (std::regex_search(line, instruction)) text += line + "\n";
    return text;
}

// Checks the object and answers the disassembly of its code segments.
std::string CheckObject(const Compiled& c, const std::string& what) {
    if (c.object.empty()) {
        ADD_FAILURE() << what << ": no object\n" << c.run.out << c.run.err;
        return "";
    }
    RunResult dump = RunProgram({OMFDUMP_PATH, c.object});
    EXPECT_EQ(dump.status, 0) << what << ": " << dump.err;
    uint64_t code_bytes = 0;
    std::string text;
    for (const std::string& segment : CodeSegments(dump.out)) {
        std::string image = c.object + "." + segment + ".bin";
        RunResult r = RunProgram({OMFDUMP_PATH, "--image=" + segment, image, c.object});
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        uint64_t size = fs::file_size(image);
        code_bytes += size;
        if (size == 0) continue;
        std::string lines = Disassemble(image);
        EXPECT_EQ(lines.find("(bad)"), std::string::npos) << what << "\n" << lines;
        // The last instruction ends where the segment does.
        std::smatch m;
        std::string last = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
        if (!std::regex_search(last, m, std::regex(R"(^ +([0-9a-f]+):\t((?:[0-9a-f]{2} )+))"))) {
            ADD_FAILURE() << what << ": " << last;
            continue;
        }
        uint64_t end = std::stoull(m[1], nullptr, 16) + m[2].length() / 3;
        EXPECT_EQ(end, size) << what << ": segment " << segment << "\n" << lines;
        text += "segment " + segment + "\n" + lines;
    }
    std::smatch m;
    if (std::regex_search(c.run.out, m, std::regex(R"(statements, (\d+) bytes)")))
        EXPECT_EQ(std::stoull(m[1]), code_bytes) << what;
    else
        ADD_FAILURE() << what << ": no summary\n" << c.run.out;
    return text;
}

std::vector<std::string> CleanCorpusSources() {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/link/clean_corpus.txt");
    std::vector<std::string> sources;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') sources.push_back(line);
    return sources;
}

class CleanCorpus : public testing::TestWithParam<std::string> {};

TEST_P(CleanCorpus, ObjectsReadAndDisassembleAtBothLevels) {
    for (const char* level : {"-od", ""}) {
        std::vector<std::string> options;
        if (*level != 0) options.push_back(level);
        Compiled c = Compile(GetParam(), options);
        EXPECT_EQ(c.run.status, 0) << c.run.out;
        EXPECT_EQ(c.run.out.find("*ERR*"), std::string::npos) << c.run.out;
        CheckObject(c, GetParam() + " " + level);
    }
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.size() - 4);
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CleanCorpus, testing::ValuesIn(CleanCorpusSources()), TestName);

// Sources whose selection or allocation rounds once never ended: an I2
// operand of a conversion was loaded into an I4 temporary restricted to a
// word register, which no register fits; and a temporary a reduction made
// during the rounds read as memory, so the same reduction made another one
// for ever.  Each compile now ends (the test's timeout catches a hang);
// where the rest of the code generator allows, with an object that reads
// back and disassembles.
struct RoundsCase {
    const char* source;
    const char* level;  // "" for the default optimisation
    bool object;        // false while an x87 register error stops the unit
};

void PrintTo(const RoundsCase& k, std::ostream* os) {
    *os << k.source << " " << k.level;
}

class AllocationRounds : public testing::TestWithParam<RoundsCase> {};

TEST_P(AllocationRounds, EndWithAnObject) {
    const RoundsCase& k = GetParam();
    std::vector<std::string> options;
    if (*k.level != 0) options.push_back(k.level);
    Compiled c = Compile(k.source, options);
    // The summary line is written once the unit is done.
    EXPECT_NE(c.run.out.find("statements,"), std::string::npos) << c.run.out;
    if (k.object) {
        EXPECT_EQ(c.run.status, 0) << c.run.out;
        EXPECT_EQ(c.run.out.find("*ERR*"), std::string::npos) << c.run.out;
        CheckObject(c, std::string(k.source) + " " + k.level);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AllocationRounds,
    testing::Values(RoundsCase{"tests/exec/programs/allocate.for", "-od", true},
                    RoundsCase{"tests/exec/programs/branches.for", "-od", true},
                    RoundsCase{"tests/exec/programs/int_arith.for", "-od", true},
                    RoundsCase{"tests/codegenif/fixtures/flow.for", "-od", false},
                    RoundsCase{"tests/codegenif/fixtures/flow.for", "", false},
                    RoundsCase{"tests/e2e/fixtures/references/statement_functions.for", "-od",
                               false}),
    [](const testing::TestParamInfo<RoundsCase>& info) {
        std::string name = std::filesystem::path(info.param.source).stem().string();
        return name + (*info.param.level != 0 ? "_od" : "_default");
    });

// A source with an error leaves no object behind.
TEST(CodegenObject, ErrorLeavesNoObject) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/bad.for", "      PROGRAM T\n      J = \n      END\n");
    RunResult r = RunProgram({NUX386_REAL_PATH, "bad.for"}, {}, dir);
    EXPECT_NE(r.out.find("*ERR*"), std::string::npos) << r.out;
    EXPECT_FALSE(FileExists(dir + "/bad.obj"));
}

#ifdef NUXRUN_PATH
// Assignments, a DO loop, an IF, a CALL and STOP 3, run by the loader; at
// -od the dummy argument's address stays in the frame and is loaded to
// reach K.
TEST(CodegenProgram, RunsAndStopsWithThree) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                   std::vector<std::string>{"-od"}}) {
        SCOPED_TRACE(options.empty() ? "default" : options[0]);
        Compiled c = Compile("tests/link/stop_three.for", options);
        ASSERT_FALSE(c.object.empty()) << c.run.out;
        CheckObject(c, "stop_three");
        RunResult r = RunProgram({NUXRUN_PATH, "-t", "10", c.object});
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("STOP 3"), std::string::npos) << r.out << r.err;
    }
}
#endif

}  // namespace
