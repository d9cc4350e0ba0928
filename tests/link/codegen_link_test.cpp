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

// A run-time routine called again and again in one block stays a call of
// its name, and the status of READ is tested by its value: IOSTAT= lets
// the item through, END= is taken at the end of the file.  The comparison
// of a FUNCTION's value reads the value too (at the default level only:
// at -od the main program does not yet keep EDX for its caller).
TEST(CodegenProgram, CallValuesAreTestedAsValues) {
    struct Case {
        const char* source;
        std::vector<std::string> options;
        const char* output;
    };
    const char* io = " IOSTAT           0           5\n END\n";
    const Case cases[] = {
        {"tests/link/call_values.for", {}, io},
        {"tests/link/call_values.for", {"-od"}, io},
        {"tests/link/function_compare.for", {}, " NEGATIVE\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.source) + (k.options.empty() ? "" : " " + k.options[0]));
        Compiled c = Compile(k.source, k.options);
        ASSERT_FALSE(c.object.empty()) << c.run.out;
        RunResult r = RunProgram({NUXRUN_PATH, "-t", "10", c.object}, {},
                                 fs::path(c.object).parent_path().string());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, k.output) << r.err;
    }
}
#endif

}  // namespace
