// The browse file: the ELF32 container read by a small reader of our own
// written from the ELF format and cross-checked with readelf, its DWARF
// sections read by readelf, dwarfdump and llvm-dwarfdump, and its
// references section read by a small decoder written from the record
// format.  Through nux386 with the browse bit set, and through the
// generator's events in this process where a case is easier to set up by
// hand (units, parameters, COMMON, constants, arrays, structures,
// namelists, the growth of a section, the generator's own failures).

// g++ 12 warns falsely inside <regex> when the sanitizers are on.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "dwarf/dwl_fixture.h"
#include "frontend/browse.h"
#include "frontend/command_line.h"
#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/source_input.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

namespace {

// ---- the container, read from the ELF format ------------------------------------------

struct ElfSectionRead {
    std::string name;
    uint32_t type = 0, flags = 0, offset = 0, size = 0, link = 0, info = 0, align = 0, entsize = 0,
             address = 0;
    std::vector<uint8_t> bytes;
};

struct BrowseFile {
    std::vector<uint8_t> bytes;
    std::vector<ElfSectionRead> sections;  // [0] included
    std::vector<uint8_t> Section(const std::string& name) const {
        for (const ElfSectionRead& s : sections)
            if (s.name == name) return s.bytes;
        return {};
    }
};

uint32_t Get(const std::vector<uint8_t>& b, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
    return v;
}

BrowseFile ReadBrowseFile(const std::string& path) {
    BrowseFile f;
    std::ifstream in(path, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (f.bytes.size() < 52) return f;
    uint32_t shoff = Get(f.bytes, 32, 4), shnum = Get(f.bytes, 48, 2),
             shstrndx = Get(f.bytes, 50, 2);
    for (uint32_t i = 0; i < shnum; ++i) {
        size_t h = shoff + i * 40;
        ElfSectionRead s;
        uint32_t name = Get(f.bytes, h, 4);
        s.type = Get(f.bytes, h + 4, 4);
        s.flags = Get(f.bytes, h + 8, 4);
        s.address = Get(f.bytes, h + 12, 4);
        s.offset = Get(f.bytes, h + 16, 4);
        s.size = Get(f.bytes, h + 20, 4);
        s.link = Get(f.bytes, h + 24, 4);
        s.info = Get(f.bytes, h + 28, 4);
        s.align = Get(f.bytes, h + 32, 4);
        s.entsize = Get(f.bytes, h + 36, 4);
        if (s.offset + uint64_t{s.size} <= f.bytes.size())
            s.bytes.assign(f.bytes.begin() + s.offset, f.bytes.begin() + s.offset + s.size);
        s.name = std::to_string(name);  // resolved below
        f.sections.push_back(s);
    }
    if (shstrndx < f.sections.size()) {
        const std::vector<uint8_t>& names = f.sections[shstrndx].bytes;
        for (ElfSectionRead& s : f.sections) {
            size_t at = std::stoul(s.name);
            s.name.clear();
            while (at < names.size() && names[at]) s.name += static_cast<char>(names[at++]);
        }
    }
    return f;
}

// ---- the references section, read from its record format -------------------------------

struct Reference {
    uint32_t line;
    uint32_t column;
    uint32_t entry;  // offset from the unit's .debug_info start
};

struct ReferencesRead {
    std::vector<std::string> records;  // "begin 0x48", "end", "file 2", "ref 4:7 0x61"
    std::vector<Reference> references;
    bool ok = false;
};

uint64_t ReadULeb(const std::vector<uint8_t>& b, size_t* at) {
    uint64_t v = 0;
    for (int shift = 0; *at < b.size(); shift += 7) {
        uint8_t byte = b[(*at)++];
        v |= uint64_t{byte & 0x7fu} << shift;
        if (!(byte & 0x80)) break;
    }
    return v;
}

int64_t ReadSLeb(const std::vector<uint8_t>& b, size_t* at) {
    int64_t v = 0;
    int shift = 0;
    uint8_t byte = 0x80;
    while (*at < b.size() && (byte & 0x80)) {
        byte = b[(*at)++];
        v |= int64_t{byte & 0x7f} << shift;
        shift += 7;
    }
    if (shift < 64 && (byte & 0x40)) v |= -(int64_t{1} << shift);
    return v;
}

ReferencesRead DecodeReferences(const std::vector<uint8_t>& b) {
    ReferencesRead r;
    if (b.size() < 4 || Get(b, 0, 4) != b.size() - 4) return r;
    uint32_t line = 1, column = 1;
    char text[64];
    for (size_t at = 4; at < b.size();) {
        uint8_t code = b[at++];
        if (code == 1) {
            snprintf(text, sizeof text, "begin 0x%x", Get(b, at, 4));
            at += 4;
        } else if (code == 2) {
            snprintf(text, sizeof text, "end");
        } else if (code == 3) {
            snprintf(text, sizeof text, "file %u", static_cast<unsigned>(ReadULeb(b, &at)));
        } else if (code == 6) {
            line += static_cast<uint32_t>(ReadSLeb(b, &at));
            column = 0;
            continue;
        } else if (code == 7) {
            column = (column + static_cast<uint32_t>(ReadSLeb(b, &at))) & 0xffff;
            continue;
        } else if (code >= 16 && code <= 175) {
            int delta = code - 16;
            if (delta / 80) {
                ++line;
                column = 0;
            }
            column += delta % 80;
            Reference ref{line, column, Get(b, at, 4)};
            at += 4;
            r.references.push_back(ref);
            snprintf(text, sizeof text, "ref %u:%u 0x%x", line, column, ref.entry);
        } else {
            return r;
        }
        r.records.push_back(text);
    }
    r.ok = true;
    return r;
}

// ---- readers' verdicts ----------------------------------------------------------------------

// llvm-dwarfdump --verify's complaints, each cut to its first sentence.
std::vector<std::string> LlvmFaults(const std::string& path) {
    RunResult run = RunTool({"llvm-dwarfdump", "--verify", path});
    std::vector<std::string> faults;
    std::istringstream lines(run.out + run.err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("error:", 0) == 0 || line.rfind("warning:", 0) == 0)
            faults.push_back(line.substr(0, line.find(". ") == std::string::npos
                                                ? line.find_last_not_of(": ") + 1
                                                : line.find(". ") + 1));
    return faults;
}

// What the library's design leaves (the trailing null entry that the
// unit's sibling names, the base-types reference 0 without a user symbol,
// abbreviations of subprograms, entry points and blocks that always have
// children, also for an entry without any) and the browse file's own code
// ranges, 0 to 1 for every subprogram and block.
bool IsExpectedFault(const std::string& fault, size_t info_size) {
    char trailing_null[64];
    snprintf(trailing_null, sizeof trailing_null, "error: invalid DIE reference 0x%08zx.",
             info_size - 1);
    static const std::regex childless(
        "warning: DW_TAG_(subprogram|entry_point|lexical_block) has DW_CHILDREN_yes but DIE "
        "has no children");
    return fault == trailing_null || fault == "error: invalid DIE reference 0x00000000." ||
           std::regex_match(fault, childless) ||
           fault == "error: DIEs have overlapping address ranges";
}

void ExpectReadersAccept(const std::string& path) {
    BrowseFile file = ReadBrowseFile(path);
    if (HaveTool("readelf")) {
        RunResult run = RunTool({"readelf", "--debug-dump", path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ReadelfWarnings(run), std::vector<std::string>{});
    }
    if (HaveTool("dwarfdump")) {
        RunResult run = RunTool({"dwarfdump", "-a", path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
    }
    if (HaveTool("llvm-dwarfdump")) {
        for (const std::string& fault : LlvmFaults(path)) {
            EXPECT_TRUE(IsExpectedFault(fault, file.Section(".debug_info").size())) << fault;
        }
        RunResult lines = RunTool({"llvm-dwarfdump", "--verify", "--debug-line", path});
        EXPECT_EQ(lines.status, 0) << lines.out;
    }
}

// "TAG CODE: ATTR=VALUE; ..."
std::string Describe(const DecodedDie& die) {
    std::string text = DescribeDie(die);
    size_t begin = text.find_first_not_of(' ');
    return text.substr(begin, text.find_last_not_of('\n') + 1 - begin);
}

// Each die of the unit below the compile unit, indented by its depth below 1.
std::vector<std::string> DescribeUnit(const DecodedInfo& info) {
    std::vector<std::string> out;
    for (const DecodedDie& die : info.dies)
        if (die.code != 0 && die.depth > 0)
            out.push_back(std::string(die.depth - 1, ' ') + Describe(die));
    return out;
}

std::string NameAt(const DecodedInfo& info, uint32_t offset) {
    for (const DecodedDie& die : info.dies) {
        if (die.offset != offset) continue;
        for (const DecodedAttr& a : die.attrs)
            if (a.attribute == AT_name) return a.value;
        return "#" + std::to_string(die.tag);
    }
    return "?";
}

const char* const kBaseTypes[] = {
    "base_type 8: name=LOGICAL*1; encoding=2; byte_size=1",
    "base_type 8: name=LOGICAL; encoding=2; byte_size=4",
    "base_type 8: name=INTEGER*1; encoding=5; byte_size=1",
    "base_type 8: name=INTEGER*2; encoding=5; byte_size=2",
    "base_type 8: name=INTEGER; encoding=5; byte_size=4",
    "base_type 8: name=REAL; encoding=4; byte_size=4",
    "base_type 8: name=DOUBLEPRECISION; encoding=4; byte_size=8",
    "base_type 8: name=EXTENDEDPRECISION; encoding=4; byte_size=16",
    "base_type 8: name=COMPLEX; encoding=3; byte_size=8",
    "base_type 8: name=DOUBLECOMPLEX; encoding=3; byte_size=16",
    "base_type 8: name=EXTENDEDCOMPLEX; encoding=3; byte_size=32",
};

// ---- through the compiler -----------------------------------------------------------------

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/browse/";

// Compiles the fixture in a scratch directory; the browse file's path.
std::string CompileFixture(const std::string& name, const std::vector<std::string>& includes) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/" + name, ReadTextFile(kFixtures + name));
    for (const std::string& include : includes)
        WriteTextFile(dir + "/" + include, ReadTextFile(kFixtures + include));
    RunResult run = RunProgram({BROWSE_COMPILER_PATH, name}, {}, dir);
    EXPECT_GE(run.status, 0) << run.out << run.err;
    return dir + "/" + name.substr(0, name.find('.')) + ".mbr";
}

TEST(BrowseFile, ContainerLaidOutAsGiven) {
    std::string path = CompileFixture("units.for", {"units.fi"});
    BrowseFile f = ReadBrowseFile(path);
    ASSERT_GE(f.bytes.size(), 136u + 280u);
    const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(f.bytes.data(), ident, 16), 0);
    // type, machine, version, entry, phoff; flags, sizes and counts.
    EXPECT_EQ(Get(f.bytes, 16, 2), 3u);
    EXPECT_EQ(Get(f.bytes, 18, 2), 3u);
    EXPECT_EQ(Get(f.bytes, 20, 4), 1u);
    EXPECT_EQ(Get(f.bytes, 24, 4) | Get(f.bytes, 28, 4) | Get(f.bytes, 36, 4), 0u);
    EXPECT_EQ(Get(f.bytes, 40, 2), 52u);
    EXPECT_EQ(Get(f.bytes, 42, 2), 32u);
    EXPECT_EQ(Get(f.bytes, 44, 2), 0u);
    EXPECT_EQ(Get(f.bytes, 46, 2), 40u);
    EXPECT_EQ(Get(f.bytes, 48, 2), 7u);
    EXPECT_EQ(Get(f.bytes, 50, 2), 1u);
    const char names[] =
        "\0.shstrtab\0.debug_abbrev\0.debug_info\0.TOLVAN_references\0.debug_line\0"
        ".debug_macinfo\0";
    EXPECT_EQ(std::memcmp(f.bytes.data() + 52, names, 84), 0);

    ASSERT_EQ(f.sections.size(), 7u);
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.end() - 280, f.bytes.end() - 240),
              std::vector<uint8_t>(40, 0));
    const ElfSectionRead& shstrtab = f.sections[1];
    EXPECT_EQ(shstrtab.name, ".shstrtab");
    EXPECT_EQ(shstrtab.type, 3u);
    EXPECT_EQ(shstrtab.offset, 52u);
    EXPECT_EQ(shstrtab.size, 84u);
    const char* const order[] = {".debug_abbrev", ".debug_info", ".TOLVAN_references",
                                 ".debug_line", ".debug_macinfo"};
    uint32_t offset = 136;
    for (int i = 0; i < 5; ++i) {
        const ElfSectionRead& s = f.sections[i + 2];
        EXPECT_EQ(s.name, order[i]);
        EXPECT_EQ(s.type, 1u);
        EXPECT_EQ(s.offset, offset) << s.name;
        EXPECT_GT(s.size, 0u) << s.name;
        EXPECT_EQ(s.flags | s.address | s.link | s.info | s.align | s.entsize, 0u);
        offset += s.size;
    }
    EXPECT_EQ(Get(f.bytes, 32, 4), offset);  // the section headers follow the contents
    EXPECT_EQ(f.bytes.size(), offset + 280u);

    // readelf sees the same table.
    REQUIRE_TOOL("readelf");
    RunResult run = RunTool({"readelf", "-S", "-W", path});
    std::regex row(R"(\[ *(\d+)\] (\S+) +(\w+) +[0-9a-f]+ ([0-9a-f]+) ([0-9a-f]+))");
    std::vector<std::string> seen;
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), row), end; it != end; ++it) {
        size_t n = std::stoul((*it)[1]);
        ASSERT_LT(n, f.sections.size());
        EXPECT_EQ(std::stoul((*it)[4], nullptr, 16), f.sections[n].offset);
        EXPECT_EQ(std::stoul((*it)[5], nullptr, 16), f.sections[n].size);
        seen.push_back((*it)[2]);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{".shstrtab", ".debug_abbrev", ".debug_info",
                                        ".TOLVAN_references", ".debug_line", ".debug_macinfo"}))
        << run.out;
}

// Units that declare nothing: the compile unit, the base types, the
// implicitly typed variables that their statements use (recorded once the
// declarations end, at their first use), the subroutine with its dummy as
// a formal parameter, and the line program with both files.
TEST(BrowseFile, UnitsWithoutDeclarations) {
    std::string path = CompileFixture("units.for", {"units.fi"});
    ExpectReadersAccept(path);
    REQUIRE_TOOL("llvm-dwarfdump");
    DecodedInfo info = ReadInfoWithLlvm(path);
    ASSERT_TRUE(info.ok) << info.output;
    ASSERT_FALSE(info.dies.empty());
    std::string unit = Describe(info.dies[0]);
    EXPECT_EQ(unit.rfind("compile_unit ", 0), 0u) << unit;
    EXPECT_NE(unit.find("low_pc=0; high_pc=1; name=units.for; stmt_list=0; language=7"),
              std::string::npos)
        << unit;
    std::vector<std::string> expected(std::begin(kBaseTypes), std::end(kBaseTypes));
    for (const char* v : {"decl_line=2; decl_column=7; accessibility=1; external=0; "
                          "artificial=0; name=X; location=[]; type=@REAL",
                          "decl_line=3; decl_column=7; accessibility=1; external=0; "
                          "artificial=0; name=Y; location=[]; type=@REAL",
                          "decl_line=2; decl_column=7; accessibility=1; external=0; "
                          "artificial=0; name=Z; location=[]; type=@REAL"})
        expected.push_back(std::string("variable 217: decl_file=*; ") + v);
    // The subroutine, its dummy as a formal parameter, its own variable.
    expected.push_back(
        "subprogram 141: sibling=@null; decl_file=*; decl_line=6; decl_column=7; "
        "accessibility=1; start_scope=0; name=S; external=1; inline=0; calling_convention=1; "
        "prototyped=0; virtuality=0; artificial=0; return_addr=[]; low_pc=0; high_pc=1; "
        "address_class=0");
    expected.push_back(
        " formal_parameter 200: decl_file=*; decl_line=6; decl_column=1; name=A; location=[]; "
        "0x2084=[]; type=@REAL");
    expected.push_back(
        " variable 217: decl_file=*; decl_line=7; decl_column=11; accessibility=1; external=0; "
        "artificial=0; name=B; location=[]; type=@REAL");
    EXPECT_EQ(DescribeUnit(info), expected);
    RunResult lines = RunTool({"llvm-dwarfdump", "--debug-line", path});
    std::regex row(R"(0x0+ +(\d+) +\d+ +(\d+) )");
    std::vector<std::string> rows;
    for (std::sregex_iterator it(lines.out.begin(), lines.out.end(), row), end; it != end; ++it)
        rows.push_back((*it)[2].str() + ":" + (*it)[1].str());
    // file:line at the start, in the INCLUDE file, back at the INCLUDE line.
    EXPECT_EQ(rows, (std::vector<std::string>{"1:2", "2:1", "1:4", "1:4"})) << lines.out;
    if (HaveTool("readelf")) {
        RunResult decoded = RunTool({"readelf", "--debug-dump=decodedline", path});
        EXPECT_NE(decoded.out.find("units.fi"), std::string::npos) << decoded.out;
    }
}

// The declarations that the statements reach today: a COMMON block with
// its members and their types (array, CHARACTER, structure).
TEST(BrowseFile, CommonBlockAndStructure) {
    std::string path = CompileFixture("declarations.for", {});
    ExpectReadersAccept(path);
    REQUIRE_TOOL("llvm-dwarfdump");
    DecodedInfo info = ReadInfoWithLlvm(path);
    ASSERT_TRUE(info.ok) << info.output;
    std::vector<std::string> dies = DescribeUnit(info);
    ASSERT_GT(dies.size(), std::size(kBaseTypes));
    dies.erase(dies.begin(), dies.begin() + static_cast<long>(std::size(kBaseTypes)));
    EXPECT_EQ(dies,
              (std::vector<std::string>{
                  "common_block 115: sibling=@#23; decl_file=*; decl_line=11; decl_column=7; "
                  "name=BLK; location=[]",
                  " array_type 26: sibling=@A; decl_file=*; decl_line=11; decl_column=7; "
                  "accessibility=1; type=@REAL",
                  "  subrange_type 32: lower_bound=1; upper_bound=10",
                  " variable 217: decl_file=*; decl_line=11; decl_column=7; accessibility=1; "
                  "external=0; artificial=0; name=A; location=[]; type=@#13",
                  " variable 217: decl_file=*; decl_line=11; decl_column=7; accessibility=1; "
                  "external=0; artificial=0; name=N; location=[]; type=@INTEGER",
                  " string_type 82: decl_file=*; decl_line=11; decl_column=7; accessibility=1; "
                  "byte_size=8",
                  " variable 217: decl_file=*; decl_line=11; decl_column=7; accessibility=1; "
                  "external=0; artificial=0; name=NAME; location=[]; type=@#17",
                  " structure_type 44: sibling=@P; decl_file=*; decl_line=11; decl_column=7; "
                  "accessibility=1; name=PT; byte_size=8",
                  "  member 53: accessibility=1; name=X; data_member_location=[?]; type=@REAL",
                  "  member 53: accessibility=1; name=Y; data_member_location=[?]; type=@REAL",
                  " variable 217: decl_file=*; decl_line=11; decl_column=7; accessibility=1; "
                  "external=0; artificial=0; name=P; location=[]; type=@PT",
                  "common_inclusion 233: common_reference=@BLK",
              }));
}

// A browse file that cannot be created or written is reported and the
// compilation abandoned; no part of it is left behind.
TEST(BrowseFile, FileErrorsLeaveNoFile) {
    struct Case {
        const char* message;
        bool full_device;  // else a directory stands in the file's way
    };
    for (const Case& c : {Case{"*ERR* SM-02 error opening file units.mbr - ", false},
                          Case{"*ERR* SM-03 system file error writing units.mbr - ", true}}) {
        if (c.full_device && !FileExists("/dev/full")) continue;
        std::string dir = MakeTempDir();
        WriteTextFile(dir + "/units.for", ReadTextFile(kFixtures + "units.for"));
        WriteTextFile(dir + "/units.fi", ReadTextFile(kFixtures + "units.fi"));
        std::string mbr = dir + "/units.mbr";
        if (c.full_device)
            ASSERT_EQ(symlink("/dev/full", mbr.c_str()), 0);
        else
            ASSERT_EQ(mkdir(mbr.c_str(), 0700), 0);
        RunResult run = RunProgram({BROWSE_COMPILER_PATH, "units.for"}, {}, dir);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_GT(run.status, 0);
        struct stat st;
        if (c.full_device)
            EXPECT_NE(lstat(mbr.c_str(), &st), 0);
        else
            EXPECT_TRUE(stat(mbr.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
}

// A compilation abandoned for want of memory (outside the generator's own
// calls) leaves neither a browse file nor a live block behind; one that
// merely has errors still writes its browse file.
TEST(BrowseFile, AbandonedCompilationLeavesNothing) {
    const std::string source =
        "      PROGRAM P\n"
        "      X = 1.0\n"
        "      Y = X + 2.0\n"
        "      END\n"
        "      SUBROUTINE S(A)\n"
        "      B = A\n"
        "      END\n";
    struct Case {
        const char* fail_line;  // null: memory never runs out
        std::string source;
        const char* message;
        bool browse_file;
    };
    const Case cases[] = {
        {"5", source, "*ERR* MO-02", false},
        {nullptr, "      PROGRAM P\n      X = 1.0 +\n      END\n", "*ERR* SX-", true},
    };
    for (const Case& c : cases) {
        std::string dir = MakeTempDir();
        WriteTextFile(dir + "/p.for", c.source);
        EnvList env;
        if (c.fail_line) env.push_back({"NUX_TEST_FAIL_LINE", c.fail_line});
        RunResult run = RunProgram({BROWSE_COMPILER_PATH, "p.for"}, env, dir);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("CP-09"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("CP-10"), std::string::npos) << run.out;
        EXPECT_GT(run.status, 0);
        EXPECT_EQ(FileExists(dir + "/p.mbr"), c.browse_file) << run.out;
    }
}

// ---- the generator's events in this process ----------------------------------------------

// The checking pass of a file "gen.for" in a scratch directory, with the
// browse bit set; symbols are made as the declaration statements will make
// them, and the statement position is set by hand.
class BrowseEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        char buffer[PATH_MAX];
        old_dir_ = getcwd(buffer, sizeof buffer) ? buffer : ".";
        dir_ = MakeTempDir();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        saved_general_ = Options.general;
        saved_state_ = CompileState;
        Options.general |= GEN_BROWSE;
        CompileState = CS_PASS1;
        SourceName = "gen";
        SourceExtension = "for";
        CurrentSource = nullptr;
        CurrentItem = nullptr;
        live_ = LiveAllocations;
        ClearGlobalTable();
        ResetUnitSymbols();
        BrowseBegin();
        BrowseClearUnit();
    }
    void TearDown() override {
        for (DimensionRecord* d : dims_) FreeMemory(d);
        for (SymbolHead* h = LocalSymbols(); h; h = h->next) h->flags &= ~VR_ARRAY;
        FreeAllSymbols();
        BrowseAbandon();
        EXPECT_EQ(LiveAllocations, live_);
        Options.general = saved_general_;
        CompileState = saved_state_;
        CurrentItem = nullptr;
        StatementFirstLine = 0;
        EXPECT_EQ(chdir(old_dir_.c_str()), 0);
    }
    // Ends the pass: the browse file's path.
    std::string Finish() {
        BrowseFinish();
        return dir_ + "/gen.mbr";
    }
    // Ends the pass, has the readers check the file and reads the unit:
    // its entries after the base types, and its references.
    struct UnitRead {
        std::vector<std::string> dies;
        std::vector<std::string> references;
    };
    UnitRead FinishAndRead();
    // The statement position of the next event: line, and the item's column.
    void At(uint32_t line, int column) {
        StatementFirstLine = line;
        item_ = StatementItem{};
        item_.operand_position = static_cast<uint32_t>(column);
        CurrentItem = &item_;
    }
    SymbolEntry* Symbol(const char* name, uint16_t flags, int type, uint32_t size) {
        SymbolEntry* s = LookupOrAddSymbolEntry(name, static_cast<int>(strlen(name)));
        s->flags = flags;
        s->typeBits = static_cast<uint8_t>(type);
        s->size = size;
        return s;
    }
    SymbolEntry* Array(const char* name, int type, int32_t lower, int32_t upper) {
        SymbolEntry* s = Symbol(name, VR_ARRAY, type, 4);
        auto* d = static_cast<DimensionRecord*>(AllocMemory(sizeof(DimensionRecord)));
        *d = DimensionRecord{};
        d->flags = static_cast<uint16_t>(1 << kDimensionCountShift);
        d->bounds[0] = {lower, upper};
        d->elementCount = static_cast<uint32_t>(upper - lower + 1);
        dims_.push_back(d);
        s->detail = HandleOfRecord(d);
        return s;
    }
    std::string dir_, old_dir_;
    uint32_t saved_general_ = 0;
    uint16_t saved_state_ = 0;
    int32_t live_ = 0;
    StatementItem item_{};
    std::vector<DimensionRecord*> dims_;
};

// The references as "line:column NAME", the scope records as "begin NAME"
// and "end"; references of the library's own to types are left out.
std::vector<std::string> ReadReferences(const BrowseFile& file, const DecodedInfo& info) {
    ReferencesRead refs = DecodeReferences(file.Section(".TOLVAN_references"));
    EXPECT_TRUE(refs.ok);
    std::vector<std::string> out;
    std::regex ref(R"(ref (\d+):(\d+) 0x([0-9a-f]+))"), begin(R"(begin 0x([0-9a-f]+))");
    std::smatch m;
    for (const std::string& r : refs.records) {
        if (std::regex_match(r, m, ref)) {
            uint32_t entry = static_cast<uint32_t>(std::stoul(m[3], nullptr, 16));
            std::string name = NameAt(info, entry);
            bool type = false;
            for (const DecodedDie& die : info.dies)
                if (die.offset == entry)
                    type = die.tag == TAG_base_type || die.tag == TAG_string_type ||
                           die.tag == TAG_array_type || die.tag == TAG_structure_type;
            if (!type) out.push_back(m[1].str() + ":" + m[2].str() + " " + name);
        } else if (std::regex_match(r, m, begin)) {
            out.push_back("begin " +
                          NameAt(info, static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))));
        } else {
            out.push_back(r);
        }
    }
    return out;
}

BrowseEvents::UnitRead BrowseEvents::FinishAndRead() {
    std::string path = Finish();
    ExpectReadersAccept(path);
    DecodedInfo info = ReadInfoWithLlvm(path);
    EXPECT_TRUE(info.ok) << info.output;
    UnitRead unit;
    unit.dies = DescribeUnit(info);
    size_t base_types = std::size(kBaseTypes);
    EXPECT_GT(unit.dies.size(), base_types);
    if (unit.dies.size() > base_types)
        unit.dies.erase(unit.dies.begin(), unit.dies.begin() + static_cast<long>(base_types));
    unit.references = ReadReferences(ReadBrowseFile(path), info);
    return unit;
}

TEST_F(BrowseEvents, UnitParametersCommonAndReferences) {
    SymbolEntry* a = Symbol("A", VR_DUMMY, TY_REAL, 4);
    SymbolEntry* n = Symbol("N", VR_DUMMY, TY_INTEGER, 4);
    SymbolEntry* unit = Symbol("S", 0x5812, 0, 0);
    SymbolEntry* dummies[] = {a, nullptr, n};  // S(A, *, N)
    At(1, 7);
    BrowseUnitBegin(unit, dummies, 3);
    // DIMENSION V(N): a dummy used before the declarations end.
    At(2, 20);
    BrowseReference(n);
    SymbolEntry* blk = DeclareCommonBlock("BLK", 3);
    SymbolEntry* c = Symbol("C", VR_IN_COMMON, TY_CHARACTER, 8);
    SymbolEntry* x = Symbol("X", 0, TY_INTEGER, 4);
    SymbolEntry* v = Array("V", TY_REAL, 1, 10);
    At(3, 7);
    BrowseDeclarationsEnd();
    BrowseCommonBegin(blk);
    BrowseCommonMember(c);
    BrowseCommonEnd();
    // Two references on one line, then the other kinds of names.
    At(4, 7);
    BrowseReference(x);
    At(4, 11);
    BrowseReference(x);
    At(4, 15);
    BrowseReference(a);
    At(5, 7);
    BrowseReference(c);
    int32_t value = 42;
    SymbolEntry* k = Symbol("K", SY_CONSTANT | SY_CLASS_FIXED | SY_TYPED, TY_INTEGER, 4);
    k->detail = HandleOfRecord(FindOrAddConstant(&value, TY_INTEGER, 4));
    At(6, 9);
    BrowseReference(k);
    SymbolEntry* f = Symbol("F", SY_SUBPROGRAM | SP_FUNCTION | SY_CLASS_FIXED, TY_REAL, 4);
    At(7, 9);
    BrowseReference(f);
    At(8, 9);
    BrowseReference(v);
    BrowseUnitEnd();
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitRead read = FinishAndRead();
    EXPECT_EQ(
        read.dies,
        (std::vector<std::string>{
            "subprogram 141: sibling=@null; decl_file=*; decl_line=1; decl_column=7; "
            "accessibility=1; start_scope=0; name=S; external=1; inline=0; calling_convention=1; "
            "prototyped=0; virtuality=0; artificial=0; return_addr=[]; low_pc=0; high_pc=1; "
            "address_class=0",
            " formal_parameter 200: decl_file=*; decl_line=1; decl_column=1; name=A; location=[]; "
            "0x2084=[]; type=@REAL",
            " formal_parameter 200: decl_file=*; decl_line=1; decl_column=1; name=N; location=[]; "
            "0x2084=[]; type=@INTEGER",
            " common_block 115: sibling=@#18; decl_file=*; decl_line=3; decl_column=7; name=BLK; "
            "location=[]",
            "  string_type 82: decl_file=*; decl_line=3; decl_column=7; accessibility=1; "
            "byte_size=8",
            "  variable 217: decl_file=*; decl_line=3; decl_column=7; accessibility=1; external=0; "
            "artificial=0; name=C; location=[]; type=@#16",
            " common_inclusion 233: common_reference=@BLK",
            " variable 217: decl_file=*; decl_line=4; decl_column=7; accessibility=1; external=0; "
            "artificial=0; name=X; location=[]; type=@INTEGER",
            " variable 227: decl_file=*; decl_line=6; decl_column=9; accessibility=1; external=0; "
            "const_value=[2a 00 00 00]; name=K; type=@INTEGER",
            " subprogram 169: sibling=@#22; decl_file=*; decl_line=7; decl_column=9; "
            "accessibility=1; type=@REAL; name=F; external=1; inline=0; calling_convention=1; "
            "prototyped=0; virtuality=0; artificial=0; declaration=1; address_class=0",
            " array_type 26: sibling=@V; decl_file=*; decl_line=8; decl_column=9; accessibility=1; "
            "type=@REAL",
            "  subrange_type 32: lower_bound=1; upper_bound=10",
            " variable 217: decl_file=*; decl_line=8; decl_column=9; accessibility=1; external=0; "
            "artificial=0; name=V; location=[]; type=@#22",
        }));
    // N's use before the declarations end is recorded after the parameters;
    // two uses on one line are two records; a scope whose only references
    // are the library's own to types keeps its begin and end.
    EXPECT_EQ(read.references, (std::vector<std::string>{
                                   "begin S",
                                   "file 1",
                                   "2:20 N",
                                   "begin BLK",
                                   "end",
                                   "3:7 BLK",
                                   "4:7 X",
                                   "4:11 X",
                                   "4:15 A",
                                   "5:7 C",
                                   "6:9 K",
                                   "begin F",
                                   "end",
                                   "7:9 F",
                                   "8:9 V",
                                   "end",
                               }));
}

TEST_F(BrowseEvents, FunctionEntriesAndBlocks) {
    // FUNCTION G(P), typed DOUBLE PRECISION only by a later type statement.
    SymbolEntry* g = Symbol("G", 0x5820, TY_REAL, 4);
    SymbolEntry* p = Symbol("P", VR_DUMMY, TY_INTEGER, 4);
    SymbolEntry* dummies[] = {p};
    At(1, 7);
    BrowseUnitBegin(g, dummies, 1);
    g->typeBits = TY_DOUBLE;
    g->size = 8;
    // STRUCTURE /PT/ with REAL X, Y(2) and a UNION of two maps; RECORD /PT/ R.
    FieldRecord i{nullptr, TY_INTEGER, 4, 0, 1, "I"};
    FieldRecord c{nullptr, TY_CHARACTER, 4, 0, 1, "C"};
    MapRecord map2{nullptr, &c, 4};
    MapRecord map1{&map2, &i, 4};
    FieldRecord u{nullptr, FK_UNION, HandleOfRecord(&map1), 0, 0, ""};
    SymbolEntry* yshape = Array("YSHAPE", TY_REAL, 1, 2);
    FieldRecord y{&u, TY_REAL, 4, yshape->detail, 1, "Y"};
    FieldRecord x{&y, TY_REAL, 4, 0, 1, "X"};
    StructureDef pt{};
    pt.fields = &x;
    pt.size = 16;
    pt.nameLength = 2;
    std::memcpy(pt.name, "PT", 2);
    SymbolEntry* r = Symbol("R", 0, TY_STRUCTURE, HandleOfRecord(&pt));
    At(3, 7);
    BrowseDeclarationsEnd();
    At(4, 7);
    BrowseReference(r);
    // SF(Z) = P: the body's references lie in the statement function.
    SymbolEntry* sf = Symbol("SF", 0xD008, TY_REAL, 4);
    At(5, 7);
    BrowseReference(sf);
    At(5, 14);
    BrowseReference(p);
    BrowseStatementFunctionEnd(sf);
    // EXECUTE B before REMOTE BLOCK B.
    SymbolEntry* b = Symbol("B", SY_SUBPROGRAM | SP_REMOTE_BLOCK | SY_CLASS_FIXED, 0, 0);
    At(6, 15);
    BrowseReference(b);
    At(7, 7);
    BrowseEntry(b, nullptr, 0);
    At(8, 7);
    BrowseReference(p);
    BrowseBlockEnd();
    // ENTRY E(P), and a NAMELIST group used twice.
    SymbolEntry* e = Symbol("E", 0x5420, TY_REAL, 4);
    At(9, 7);
    BrowseEntry(e, dummies, 1);
    SymbolEntry* q = Symbol("Q", 0, TY_LOGICAL, 4);
    NamelistMember mq{nullptr, q}, mp{&mq, p};
    NamelistGroup nl{};
    nl.members = &mp;
    nl.nameLength = 2;
    std::memcpy(nl.name, "NL", 2);
    At(10, 12);
    BrowseNamelist(&nl);
    At(11, 12);
    BrowseNamelist(&nl);
    BrowseUnitEnd();
    // BLOCK DATA INIT.
    BrowseClearUnit();
    SymbolEntry* init = Symbol("INIT", 0x582A, 0, 0);
    At(13, 7);
    BrowseBlockDataBegin(init);
    BrowseDeclarationsEnd();
    BrowseUnitEnd();
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitRead read = FinishAndRead();
    EXPECT_EQ(
        read.dies,
        (std::vector<std::string>{
            "subprogram 149: sibling=@INIT; decl_file=*; decl_line=1; decl_column=7; "
            "accessibility=1; type=@DOUBLEPRECISION; start_scope=0; name=G; external=1; inline=0; "
            "calling_convention=1; prototyped=0; virtuality=0; artificial=0; return_addr=[]; "
            "low_pc=0; high_pc=1; address_class=0",
            " base_type 8: name=DOUBLEPRECISION; encoding=4; byte_size=8",
            " formal_parameter 200: decl_file=*; decl_line=1; decl_column=1; name=P; location=[]; "
            "0x2084=[]; type=@INTEGER",
            " array_type 26: sibling=@#17; decl_file=*; decl_line=4; decl_column=7; "
            "accessibility=1; type=@REAL",
            "  subrange_type 32: lower_bound=1; upper_bound=2",
            " structure_type 41: sibling=@#19; accessibility=1; byte_size=4",
            "  member 53: accessibility=1; name=I; data_member_location=[?]; type=@INTEGER",
            " string_type 78: accessibility=1; byte_size=4",
            " structure_type 41: sibling=@#22; accessibility=1; byte_size=4",
            "  member 53: accessibility=1; name=C; data_member_location=[?]; type=@#19",
            " union_type 45: sibling=@PT; accessibility=1; byte_size=4",
            "  member 53: accessibility=1; name=MAP0; data_member_location=[]; type=@#17",
            "  member 53: accessibility=1; name=MAP1; data_member_location=[]; type=@#20",
            " structure_type 42: sibling=@R; accessibility=1; name=PT; byte_size=16",
            "  member 53: accessibility=1; name=X; data_member_location=[?]; type=@REAL",
            "  member 53: accessibility=1; name=Y; data_member_location=[?]; type=@#15",
            "  member 53: accessibility=1; name=; data_member_location=[?]; type=@#22",
            " variable 217: decl_file=*; decl_line=4; decl_column=7; accessibility=1; external=0; "
            "artificial=0; name=R; location=[]; type=@PT",
            " subprogram 149: sibling=@B; decl_file=*; decl_line=5; decl_column=7; "
            "accessibility=1; type=@REAL; start_scope=0; name=SF; external=0; inline=0; "
            "calling_convention=1; prototyped=0; virtuality=0; artificial=0; return_addr=[]; "
            "low_pc=0; high_pc=1; address_class=0",
            " subprogram 141: sibling=@E; decl_file=*; decl_line=7; decl_column=7; "
            "accessibility=1; start_scope=0; name=B; external=0; inline=0; calling_convention=1; "
            "prototyped=0; virtuality=0; artificial=0; return_addr=[]; low_pc=0; high_pc=1; "
            "address_class=0",
            " entry_point 185: sibling=@Q; decl_file=*; decl_line=9; decl_column=7; "
            "accessibility=1; type=@REAL; start_scope=0; low_pc=0; address_class=0; name=E",
            "  formal_parameter 200: decl_file=*; decl_line=9; decl_column=1; name=P; location=[]; "
            "0x2084=[]; type=@INTEGER",
            " variable 217: decl_file=*; decl_line=10; decl_column=12; accessibility=1; "
            "external=0; artificial=0; name=Q; location=[]; type=@LOGICAL",
            " namelist 230: sibling=@null; decl_file=*; decl_line=10; decl_column=12; name=NL",
            "  namelist_item 231: namelist_item=@P",
            "  namelist_item 231: namelist_item=@Q",
            "lexical_block 103: sibling=@null; name=INIT; low_pc=0; high_pc=1",
        }));
    EXPECT_EQ(read.references,
              (std::vector<std::string>{
                  "begin G",   "file 1",  "begin #19", "end",      "begin #19", "end",
                  "begin #23", "end",     "begin PT",  "4:7 #23",  "end",       "4:7 R",
                  "begin SF",  "5:7 SF",  "5:14 P",    "end",      "5:14 SF",   "6:15 B",
                  "begin B",   "8:7 P",   "end",       "begin E",  "end",       "begin NL",
                  "10:12 P",   "10:12 Q", "end",       "10:12 NL", "11:12 NL",  "end",
              }));
}

// Memory that runs out inside the generator stops the compilation (MO-02):
// no browse file and no block are left behind.
TEST_F(BrowseEvents, MemoryExhaustedInsideTheGenerator) {
    AllocationFailureHook = [](size_t size) { return size == 2 * 10240; };
    int abandoned = RunProtected([] {
        SymbolEntry* unit = LookupOrAddSymbolEntry("P", 1);
        unit->flags = 0x5833;
        BrowseUnitBegin(unit, nullptr, 0);
        BrowseDeclarationsEnd();
        for (int i = 1; i <= 1500; ++i) {
            std::string name = "V" + std::to_string(i);
            SymbolEntry* s = LookupOrAddSymbolEntry(name.c_str(), static_cast<int>(name.size()));
            s->typeBits = TY_INTEGER;
            BrowseReference(s);
        }
        BrowseUnitEnd();
        BrowseFinish();
    });
    AllocationFailureHook = nullptr;
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(LiveAllocations, live_);  // the abandoned unit's symbols went too
    EXPECT_FALSE(FileExists(dir_ + "/gen.mbr"));
}

// A library error after start-up stops the generator for the rest of the
// file (SM-07, no browse file); the compilation goes on.
TEST_F(BrowseEvents, LibraryErrorStopsOnlyTheGenerator) {
    SymbolEntry* unit = Symbol("P", 0x5833, 0, 0);
    At(1, 7);
    BrowseUnitBegin(unit, nullptr, 0);
    BrowseDeclarationsEnd();
    SymbolEntry* x = Symbol("X", 0, TY_INTEGER, 4);
    x->handle = 0x7fffffff;  // an entry the library never made
    int32_t errors = ErrorCount;
    At(2, 7);
    BrowseReference(x);
    EXPECT_EQ(ErrorCount, errors + 1);
    BrowseReference(x);  // nothing more happens
    BrowseUnitEnd();
    EXPECT_EQ(ErrorCount, errors + 1);
    EXPECT_FALSE(FileExists(Finish()));
    ErrorCount = errors;
}

// A section grown past its first buffer keeps what it held: every one of
// many references still names its own variable.
TEST_F(BrowseEvents, SectionsGrowPastTheirFirstBuffer) {
    constexpr int kCount = 1500;
    SymbolEntry* unit = Symbol("P", 0x5833, 0, 0);
    At(1, 7);
    BrowseUnitBegin(unit, nullptr, 0);
    BrowseDeclarationsEnd();
    for (int i = 1; i <= kCount; ++i) {
        std::string name = "V" + std::to_string(i);
        SymbolEntry* s = Symbol(name.c_str(), 0, TY_INTEGER, 4);
        At(static_cast<uint32_t>(i + 1), 7);
        BrowseReference(s);
    }
    BrowseUnitEnd();
    std::string path = Finish();
    BrowseFile file = ReadBrowseFile(path);
    EXPECT_GT(file.Section(".debug_info").size(), 10240u);
    EXPECT_GT(file.Section(".TOLVAN_references").size(), 10240u);
    REQUIRE_TOOL("llvm-dwarfdump");
    DecodedInfo info = ReadInfoWithLlvm(path);
    ASSERT_TRUE(info.ok) << info.output;
    std::vector<std::string> refs = ReadReferences(file, info);
    std::vector<std::string> expected = {"begin P", "file 1"};
    for (int i = 1; i <= kCount; ++i)
        expected.push_back(std::to_string(i + 1) + ":7 V" + std::to_string(i));
    expected.push_back("end");
    EXPECT_EQ(refs, expected);
    ExpectReadersAccept(path);
}

// ---- the references section of a compiled source ------------------------------------------

// The references that the statements record, read back by the decoder:
// each use at its line and column, a dummy's use in a declaration after
// the parameters, the bodies of statement functions and remote blocks in
// their own scopes.
TEST(BrowseFile, ReferencesOfACompiledSource) {
    std::string path = CompileFixture("references.for", {});
    ExpectReadersAccept(path);
    REQUIRE_TOOL("llvm-dwarfdump");
    DecodedInfo info = ReadInfoWithLlvm(path);
    ASSERT_TRUE(info.ok) << info.output;
    BrowseFile file = ReadBrowseFile(path);
    // The COMMON block is laid out, and its name recorded, where the
    // declarations end; a statement function's name is recorded in its
    // scope and again once the scope is closed.
    EXPECT_EQ(
        ReadReferences(file, info),
        (std::vector<std::string>{
            "begin S", "file 1",     "7:14 N",    "begin BLK", "end",      "10:7 BLK", "begin F",
            "10:7 F",  "10:14 X",    "10:18 T",   "end",       "10:7 F",   "11:7 T",   "11:11 F",
            "11:13 A", "11:21 X",    "12:14 I",   "12:21 N",   "begin G",  "14:17 K",  "14:17 T",
            "end",     "14:17 G",    "begin R",   "18:7 A",    "end",      "begin E",  "end",
            "end",     "begin INIT", "begin BLK", "end",       "25:7 BLK", "end",
        }));
    // X in the body is the statement function's parameter, after it the
    // unit's own variable.
    std::map<std::string, int64_t> tag_at;
    for (const Reference& r : DecodeReferences(file.Section(".TOLVAN_references")).references)
        for (const DecodedDie& die : info.dies)
            if (die.offset == r.entry)
                tag_at[std::to_string(r.line) + ":" + std::to_string(r.column)] = die.tag;
    EXPECT_EQ(tag_at["10:14"], TAG_formal_parameter);
    EXPECT_EQ(tag_at["11:21"], TAG_variable);
}

}  // namespace
