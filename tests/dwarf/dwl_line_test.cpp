// The line program of the DWARF writer library: the shortest encoding of
// each line and address advance, checked opcode by opcode against readelf's
// raw dump and row by row against llvm-dwarfdump's decoded table; files,
// columns, flags, the header and the lines-only unit.

// g++ 12 warns falsely inside <regex> when the sanitizers are on.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "dwarf/dwl_fixture.h"

namespace {

// readelf's raw line dump as opcodes: "special 24", "advance_pc 180",
// "advance_line -3", "copy", "const_add_pc", "set_column 64", "negate_stmt",
// "basic_block", "set_file 2", "define_file x.for", "set_address 0x1000",
// "end_sequence" (special opcodes by their number, not less the base).
std::vector<std::string> RawLineOps(const std::string& object) {
    // Turns readelf's text into one string for each opcode recognised. Lines that match no branch,
    // such as the header fields, are dropped, so callers compare the opcode sequence alone.
    RunResult run = RunTool({"readelf", "--debug-dump=rawline", object});
    std::vector<std::string> ops;
    std::istringstream lines(run.out);
    std::string line;
    std::smatch m;
    // A define_file operation spans several output lines: a heading, a title row, then the entry
    // itself. This flag carries the state across them, and it also keeps a row of the same shape
    // elsewhere in the dump from being taken as an opcode.
    bool in_define = false;
    while (std::getline(lines, line)) {
        static const std::regex special("Special opcode (\\d+): advance Address by");
        static const std::regex advance_pc("Advance PC by (\\d+) to");
        static const std::regex advance_line("Advance Line by (-?\\d+) to");
        static const std::regex column("Set column to (\\d+)");
        static const std::regex set_file("Set File Name to entry (\\d+)");
        static const std::regex set_address("set Address to (0x[0-9a-f]+)");
        static const std::regex define_entry("^   \\d+\\t\\d+\\t\\d+\\t\\d+\\t(.*)$");
        if (in_define && std::regex_search(line, m, define_entry)) {
            ops.push_back("define_file " + m[1].str());
            in_define = false;
        } else if (std::regex_search(line, m, special)) {
            // readelf prints a special opcode less the opcode base, which is 10 here. Adding it
            // back gives the byte in the section: a printed 14 becomes "special 24".
            ops.push_back("special " + std::to_string(std::stoi(m[1].str()) + 10));
        } else if (line.find("Advance PC by constant") != std::string::npos) {
            // This line carries a number too, but behind the word "constant", so the advance_pc
            // pattern, which wants digits straight after "by", cannot match it. The fixed step is
            // (255 - 10) / 4 = 61 bytes.
            ops.push_back("const_add_pc");
        } else if (std::regex_search(line, m, advance_pc)) {
            ops.push_back("advance_pc " + m[1].str());
        } else if (std::regex_search(line, m, advance_line)) {
            ops.push_back("advance_line " + m[1].str());
        } else if (line.find("] Copy") != std::string::npos ||
                   line.find("]  Copy") != std::string::npos) {
            ops.push_back("copy");
        } else if (std::regex_search(line, m, column)) {
            ops.push_back("set_column " + m[1].str());
        } else if (line.find("Set is_stmt to") != std::string::npos) {
            // The new value that readelf prints is dropped, because the opcode has no operand and
            // just toggles the flag. The decoded rows show which way it went.
            ops.push_back("negate_stmt");
        } else if (line.find("Set basic block") != std::string::npos) {
            ops.push_back("basic_block");
        } else if (std::regex_search(line, m, set_file)) {
            ops.push_back("set_file " + m[1].str());
        } else if (std::regex_search(line, m, set_address)) {
            ops.push_back("set_address " + m[1].str());
        } else if (line.find("define new File Table entry") != std::string::npos) {
            in_define = true;
        } else if (line.find("End of Sequence") != std::string::npos) {
            ops.push_back("end_sequence");
        }
    }
    return ops;
}

// One row of the line table, comparable as a whole. The stream operator below lets a failed vector
// comparison print readable rows.
struct Row {
    uint64_t address;
    uint32_t line, column, file;
    std::string flags;  // llvm-dwarfdump's: "is_stmt", "is_stmt basic_block", ...
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    // The switch back to std::dec matters, since std::hex sticks to the stream and would turn the
    // line and column numbers hexadecimal.
    return out << "{0x" << std::hex << row.address << std::dec << ", " << row.line << ", "
               << row.column << ", " << row.file << ", " << row.flags << "}";
}

// llvm-dwarfdump's row table of every sequence.
std::vector<Row> DecodedRows(const std::string& object) {
    RunResult run = RunTool({"llvm-dwarfdump", "--debug-line", object});
    std::vector<Row> rows;
    // Captures address, line, column, file and flags, and skips the two numbers between file and
    // flags (ISA and discriminator). The address group leaves out the 0x prefix, and headings fail
    // the full match.
    static const std::regex row_line(
        "^0x([0-9a-f]{16}) +(\\d+) +(\\d+) +(\\d+) +\\d+ +\\d+ +(.*)$");
    std::istringstream lines(run.out);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, m, row_line)) continue;
        // Trailing blanks are cut, so a row without flags yields an empty string that compares
        // equal to the expected one.
        std::string flags = m[5].str();
        while (!flags.empty() && flags.back() == ' ') flags.pop_back();
        rows.push_back({std::stoull(m[1].str(), nullptr, 16),
                        static_cast<uint32_t>(std::stoul(m[2].str())),
                        static_cast<uint32_t>(std::stoul(m[3].str())),
                        static_cast<uint32_t>(std::stoul(m[4].str())), flags});
    }
    return rows;
}

// A step relative to the previous row and the opcodes it must produce. For {0, 62} the special
// opcode would be 1 + 248 + 10 = 259, past 255, so const_add_pc takes 61 bytes and the remaining 1
// gives 1 + 4 + 10 = 15. For {1, 200}, advance_pc 180 leaves 20 bytes, and 2 + 80 + 10 = 92. A
// line step outside -1 to 2 does not fit a special opcode and needs advance_line first.
struct AdvanceCase {
    int line_delta;
    uint32_t address_delta;
    std::vector<std::string> ops;
};

// Each row advances from the one before (the program starts at line 1,
// address 0).  Special opcode = (line + 1) + 4 * address + 10.
const AdvanceCase kAdvances[] = {
    {1, 0, {"special 12"}},
    {1, 3, {"special 24"}},
    {0, 61, {"special 255"}},
    {0, 62, {"const_add_pc", "special 15"}},
    {5, 0, {"advance_line 5", "copy"}},
    {1, 200, {"advance_pc 180", "special 92"}},
    {-1, 0, {"special 10"}},
    {0, 0, {"copy"}},
    {-3, 1, {"advance_line -3", "special 15"}},
    {2, 121, {"const_add_pc", "special 253"}},
    {0, 122, {"advance_pc 122", "copy"}},
    {2, 1000, {"advance_pc 960", "special 173"}},
    // 4 x the advance passes 32 bits.
    {1, 0x40000000, {"advance_pc 1073741820", "special 28"}},
};

TEST(DwlLineProgram, AdvancesTakeTheShortestEncoding) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitFixture f;
    f.Begin();
    // These must equal the initial registers of a line program, because the first step is measured
    // from them. No address is set in this test, so the rows count from 0.
    uint32_t line = 1, address = 0;
    // Both opcodes come before the first row: the unit's source name becomes file 1, and is_stmt,
    // whose default in the header is 0, is toggled on.
    std::vector<std::string> expected_ops = {"define_file main.for", "negate_stmt"};
    std::vector<Row> expected_rows;
    for (const AdvanceCase& step : kAdvances) {
        // Adding a negative delta to the unsigned line wraps around to the right result. The order
        // of the table matters here: the running line never falls below 1.
        line += step.line_delta;
        address += step.address_delta;
        DwlLineAddRow(f.dw, DWL_LINE_IS_STMT, line, 0, address);
        expected_ops.insert(expected_ops.end(), step.ops.begin(), step.ops.end());
        expected_rows.push_back({address, line, 0, 1, "is_stmt"});
    }
    expected_ops.push_back("end_sequence");
    // The end of the sequence adds no advance, so its row repeats the last address and line.
    expected_rows.push_back({address, line, 0, 1, "is_stmt end_sequence"});
    std::string object = f.End();
    // The opcodes prove the chosen encoding, and the rows prove that it still decodes to the
    // requested positions. An encoding that is valid but longer would pass the second check and
    // fail the first.
    EXPECT_EQ(RawLineOps(object), expected_ops);
    EXPECT_EQ(DecodedRows(object), expected_rows);
}

TEST(DwlLineProgram, FilesColumnsAndFlags) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitFixture f;
    // The address of symbol 40 reappears as the operand of set_address, and the row offsets 0, 4,
    // 6 and 8 below are added to it.
    f.client.DefineSymbol(40, 0x1000);
    f.Begin();
    DwlLineSetAddress(f.dw, 40, 0);
    DwlLineSetSegment(f.dw, 40);  // nothing without segments
    DwlLineAddRow(f.dw, DWL_LINE_IS_STMT, 2, 5, 0);
    DwlLineSetFile(f.dw, "inc.h");
    // One line and 4 bytes on from the previous row: 2 + 16 + 10 = 28. The file, flag and column
    // changes are written before that opcode, because it is the special opcode that appends the
    // row.
    DwlLineAddRow(f.dw, DWL_LINE_IS_STMT | DWL_LINE_BASIC_BLOCK, 3, 64, 4);
    DwlLineSetFile(f.dw, "main.for");
    DwlLineAddRow(f.dw, 0, 3, 64, 6);
    DwlLineSetFile(f.dw, "inc.h");  // known: defines nothing new
    // Column 0 is a change from 64 and so is written out, while is_stmt is toggled back on. The
    // opcode is 2 + 8 + 10 = 20.
    DwlLineAddRow(f.dw, DWL_LINE_IS_STMT, 4, 0, 8);
    std::string object = f.End();

    EXPECT_EQ(RawLineOps(object),
              (std::vector<std::string>{
                  "define_file main.for", "set_address 0x1000", "negate_stmt", "set_column 5",
                  "special 12", "define_file inc.h", "set_file 2", "basic_block", "set_column 64",
                  "special 28", "set_file 1", "negate_stmt", "special 19", "set_file 2",
                  "negate_stmt", "set_column 0", "special 20", "end_sequence"}));
    EXPECT_EQ(DecodedRows(object), (std::vector<Row>{
                                       {0x1000, 2, 5, 1, "is_stmt"},
                                       {0x1004, 3, 64, 2, "is_stmt basic_block"},
                                       {0x1006, 3, 64, 1, ""},
                                       {0x1008, 4, 0, 2, "is_stmt"},
                                       {0x1008, 4, 0, 2, "is_stmt end_sequence"},
                                   }));
}

// The header: version 2, header_length 14 + the include bytes + 2,
// minimum_instruction_length 1, default_is_stmt 0, line_base -1,
// line_range 4, opcode_base 10; the include directories as given.
TEST(DwlLineProgram, HeaderAndLinesOnlyUnit) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    // The handle is driven directly instead of through UnitFixture, since a lines-only unit has
    // its own begin and end calls.
    TestClient client;
    DwlClientInfo info = client.Info();
    DwlHandle* dw = DwlInit(&info);
    DwlUnitInfo unit = client.Unit("lines.for");
    static const char kDirs[] = "inc\0lib";  // two names and their zeros
    unit.include_dirs = kDirs;
    // sizeof counts both zeros, 3 + 1 + 3 + 1 = 8, where a string length would stop after the
    // first name. The header length then comes to 14 + 8 + 2 = 24, the value expected from readelf
    // below.
    unit.include_dirs_length = sizeof kDirs;
    DwlBeginLinesOnly(dw, &unit);
    DwlLineAddRow(dw, DWL_LINE_IS_STMT, 7, 0, 0x10);
    DwlEndLinesOnly(dw);
    DwlFini(dw);
    EXPECT_EQ(client.live_blocks, 0);
    // A lines-only unit must leave every section but .debug_line untouched.
    for (int section = 0; section < DWL_SECTION_COUNT; section++) {
        if (section != DWL_SECT_LINE) {
            EXPECT_TRUE(client.Section(DwlSection(section)).empty());
        }
    }
    const std::vector<uint8_t>& line = client.Section(DWL_SECT_LINE);
    // Stops the test before the fixed index below could run past a short section. Index 6 follows
    // the 4-byte unit length and the 2-byte version.
    ASSERT_GE(line.size(), 24u);
    EXPECT_EQ(line[6], 14 + sizeof kDirs + 2);  // header_length, low byte
    std::string object = client.WriteObject();

    RunResult raw = RunTool({"readelf", "--debug-dump=rawline", object});
    EXPECT_EQ(raw.err, "");
    // The strings hold readelf's exact spacing, so a changed column layout in its output fails
    // here as well. The last two show that the include directories are numbered from 1.
    for (const char* field : {"DWARF Version:               2", "Prologue Length:             24",
                              "Minimum Instruction Length:  1", "Initial value of 'is_stmt':  0",
                              "Line Base:                   -1", "Line Range:                  4",
                              "Opcode Base:                 10", "  1\tinc", "  2\tlib"}) {
        EXPECT_NE(raw.out.find(field), std::string::npos) << field << "\n" << raw.out;
    }
    EXPECT_EQ(RawLineOps(object),
              (std::vector<std::string>{"define_file lines.for", "negate_stmt", "advance_line 6",
                                        "special 75", "end_sequence"}));
    EXPECT_EQ(DecodedRows(object), (std::vector<Row>{{0x10, 7, 0, 1, "is_stmt"},
                                                     {0x10, 7, 0, 1, "is_stmt end_sequence"}}));
}

}  // namespace
