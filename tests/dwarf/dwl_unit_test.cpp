// The compile unit of the DWARF writer library and the sections written
// around it: the unit's attributes, macro information, the whole or shared
// abbreviation table, .debug_aranges with its header padding, and
// .debug_pubnames; two handles writing one unit each into the same sections.

// g++ 12 warns falsely inside <regex> when the sanitizers are on.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "dwarf/dwl_fixture.h"

namespace {

// The unit entry's attributes by number.
std::map<int64_t, std::string> UnitAttributes(const DecodedInfo& info, const std::string& name) {
    // Unit entries are those at depth 0. Null entries have code 0 and are passed over, and the
    // name picks the unit when the object holds more than one.
    for (const DecodedDie& die : info.dies) {
        if (die.depth != 0 || die.code == 0) continue;
        std::map<int64_t, std::string> attrs;
        for (const DecodedAttr& attr : die.attrs) attrs[attr.attribute] = attr.value;
        // Indexing the map adds an empty name if the unit has none, which cannot match the names
        // searched for.
        if (attrs[AT_name] == name) return attrs;
    }
    // With no such unit the caller gets an empty map, whose lookups give empty strings, so the
    // comparisons with expected values fail without a crash.
    return {};
}

// Reads four bytes, low byte first: 78 56 34 12 gives 0x12345678. The top byte is widened to
// unsigned before the shift, as a promoted int would overflow from 0x80 up. Reading past the end
// throws through at().
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
           uint32_t{bytes.at(at + 3)} << 24;
}

// Client settings on one side and the values expected in the unit entry on the other. Language
// numbers 2, 0 and 1 come out as 7, 1 and 4. The identifier case is 0 with no flag, 1 for upper
// and 2 for lower case. The abbreviation code is 4 with a code range and 3 without, since the
// range adds two attributes.
struct UnitCase {
    uint8_t language, flags;
    bool code_range;
    uint32_t code;  // of the unit entry
    const char* language_code;
    const char* identifier_case;
};

TEST(DwlUnit, CompileUnitAttributes) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    for (const UnitCase& c :
         {UnitCase{2, 0, true, 4, "7", "0"}, UnitCase{0, DWL_CLIENT_UPPER_CASE, false, 3, "1", "1"},
          UnitCase{1, DWL_CLIENT_LOWER_CASE, true, 4, "4", "2"}}) {
        SCOPED_TRACE(c.code_range ? "with code range" : "without code range");
        TestClient client;
        DwlClientInfo info = client.Info(c.flags, c.language, "TOLVAN");
        DwlHandle* dw = DwlInit(&info);
        DwlUnitInfo unit = client.Unit("prog.for", c.code_range);
        // Read back below as the vendor attribute 0x2082.
        unit.memory_model = 5;
        EXPECT_EQ(DwlBeginCompileUnit(dw, &unit), 10u);  // the first handle of a unit
        DwlAddBaseType(dw, "INTEGER", 5, 4);
        DwlEndCompileUnit(dw);
        DwlFini(dw);
        std::string object = client.WriteObject();
        // Both readers are held to the same strings, so a value that one of them misreads shows up
        // as a failure in that pass.
        for (DecodedInfo decoded : {ReadInfoWithReadelf(object), ReadInfoWithLlvm(object)}) {
            ASSERT_TRUE(decoded.ok) << decoded.output;
            ASSERT_FALSE(decoded.dies.empty());
            EXPECT_EQ(decoded.dies[0].code, c.code);
            std::map<int64_t, std::string> attrs = UnitAttributes(decoded, "prog.for");
            EXPECT_EQ(attrs[AT_language], c.language_code);
            EXPECT_EQ(attrs[AT_identifier_case], c.identifier_case);
            EXPECT_EQ(attrs[AT_producer], "V1.0 TOLVAN");
            EXPECT_EQ(attrs[AT_comp_dir], "/src");
            EXPECT_EQ(attrs[AT_stmt_list], "0");
            // Presence is tested with count, because indexing the map would insert the attribute
            // and hide that it is missing.
            EXPECT_EQ(attrs.count(AT_low_pc), c.code_range ? 1u : 0u);
            EXPECT_EQ(attrs.count(AT_high_pc), c.code_range ? 1u : 0u);
            // A unit that writes no macro entry carries no DW_AT_macro_info.
            EXPECT_EQ(attrs.count(AT_macro_info), 0u);
            // No user symbol: the base-types reference is 0.
            ASSERT_EQ(attrs[AT_base_types].rfind("@?0x", 0), 0u) << attrs[AT_base_types];
            // The prefix "@?" stands before an offset that matches no entry. Cutting two
            // characters leaves the 0x form, which stoull accepts in base 16.
            EXPECT_EQ(std::stoull(attrs[AT_base_types].substr(2), nullptr, 16), 0u);
            EXPECT_EQ(attrs[0x2082], "5");                       // the memory model
            // Taken by position, so this also checks that the attribute comes last in the entry.
            EXPECT_EQ(decoded.dies[0].attrs.back().value, "4");  // 0x2083, behind the length
        }
    }
}

TEST(DwlUnit, MacroInformation) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    TestClient client;
    DwlClientInfo info = client.Info();
    DwlHandle* dw = DwlInit(&info);
    DwlUnitInfo unit = client.Unit();
    // Requests the macro attribute. The unit then uses abbreviation 6, and its entry points at
    // offset 0 of .debug_macinfo, where this first contribution starts.
    unit.has_macro_info = 1;
    DwlBeginCompileUnit(dw, &unit);
    DwlAddMacroVendorEntry(dw, 5, "HELLO");
    DwlAddMacroVendorEntry(dw, 200, "X");
    DwlEndCompileUnit(dw);
    DwlFini(dw);
    // An entry is the type byte ff, the constant as ULEB128, then a string that opens with a byte
    // 1 and ends with a zero. The constant 200 needs two bytes: its low seven bits, 0x48, with the
    // continuation bit give c8, and 01 follows for the remaining 128. The last zero closes the
    // unit's macro information.
    EXPECT_EQ(client.Section(DWL_SECT_MACINFO),
              (std::vector<uint8_t>{0xff, 5, 1, 'H', 'E', 'L', 'L', 'O', 0,  //
                                    0xff, 0xc8, 0x01, 1, 'X', 0, 0}));
    std::string object = client.WriteObject();
    DecodedInfo decoded = ReadInfoWithLlvm(object);
    ASSERT_TRUE(decoded.ok) << decoded.output;
    EXPECT_EQ(decoded.dies[0].code, 6u);
    EXPECT_EQ(UnitAttributes(decoded, "main.for")[AT_macro_info], "0");

    // llvm-dwarfdump 14 reads the type code of .debug_macinfo as LEB128
    // where DWARF 2 has one byte, so it cannot read vendor entries.
    RunResult readelf = RunTool({"readelf", "--debug-dump=macro", object});
    EXPECT_EQ(readelf.err, "");
    // The escape \x01 ends before the H because H is no hexadecimal digit. A name starting with A
    // to F would have to be split into a separate literal.
    EXPECT_NE(readelf.out.find("DW_MACINFO_vendor_ext - constant : 5 string : \x01HELLO"),
              std::string::npos)
        << readelf.out;
    EXPECT_NE(readelf.out.find("DW_MACINFO_vendor_ext - constant : 200 string : \x01X"),
              std::string::npos)
        << readelf.out;
    // This reader is optional: without it the check is left out and the test still runs. It prints
    // the leading byte 1 as %01.
    if (HaveTool("dwarfdump")) {
        RunResult dwarfdump = RunTool({"dwarfdump", "-m", object});
        EXPECT_NE(dwarfdump.out.find("DW_MACINFO_vendor_ext:      0   -1 [   5] \"%01HELLO\""),
                  std::string::npos)
            << dwarfdump.out;
    }
}

// Flag 0x10 writes every abbreviation at DwlInit: codes 3 to 238 once each,
// in increasing order; every unit of the handle points at that table.
TEST(DwlUnit, WholeAbbreviationTable) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    TestClient client;
    DwlClientInfo info = client.Info(DWL_CLIENT_ALL_ABBREVS);
    DwlHandle* dw = DwlInit(&info);
    // Measured before any unit begins, so it covers just the table written by DwlInit. The check
    // after DwlFini then shows what the two units added.
    size_t table_size = client.Section(DWL_SECT_ABBREV).size();
    // Both units go through one handle and hold the same three entries, a base type, a subroutine
    // and its variable, so they use the same abbreviations.
    for (const char* name : {"one.for", "two.for"}) {
        DwlUnitInfo unit = client.Unit(name);
        DwlBeginCompileUnit(dw, &unit);
        DwlEntry i4 = DwlAddBaseType(dw, "INTEGER", 5, 4);
        DwlBeginSubroutine(dw, i4, nullptr, nullptr, 0, nullptr, "F", 0, 0);
        DwlAddVariable(dw, i4, nullptr, 0, nullptr, "V", 0);
        DwlEndSubroutine(dw);
        DwlEndCompileUnit(dw);
    }
    DwlFini(dw);
    // Each unit adds only its terminating 0.
    EXPECT_EQ(client.Section(DWL_SECT_ABBREV).size(), table_size + 2);
    std::string object = client.WriteObject();

    RunResult abbrev = RunTool({"llvm-dwarfdump", "--debug-abbrev", object});
    EXPECT_EQ(abbrev.err, "");
    std::vector<int> codes;
    std::map<int, std::string> tables;
    static const std::regex code_line("^\\[(\\d+)\\] (DW_TAG_\\w+)");
    std::istringstream lines(abbrev.out);
    std::string line;
    // Zero means that no abbreviation has been seen yet, so attribute text before the first code
    // line is ignored.
    int current = 0;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, code_line)) {
            current = std::stoi(m[1].str());
            // The codes go into a vector in printed order with duplicates kept. A second copy of
            // the table or a swapped pair would therefore break the comparison below, which the
            // map alone could not show.
            codes.push_back(current);
            tables[current] = m[2].str();
        } else if (current != 0 && line.find("DW_AT_") != std::string::npos) {
            // Cuts the bare attribute name out of a line that starts with one tab. In a line with
            // DW_AT_type the name starts at 7 and the next tab is at 11, so the length is 11 - 7 =
            // 4. The 7 holds only for that single leading tab.
            tables[current] += " " + line.substr(line.find("DW_AT_") + 6, line.find('\t', 1) - 7);
        }
    }
    std::vector<int> all;
    // The expected run has 236 codes, without gaps.
    for (int code = 3; code <= 238; code++) all.push_back(code);
    EXPECT_EQ(codes, all);
    // Row 31 with type and segment: index 0b01010 gives code 135.
    EXPECT_EQ(tables[135],
              "DW_TAG_subprogram sibling accessibility type start_scope segment name external "
              "inline calling_convention prototyped virtuality artificial return_addr low_pc "
              "high_pc address_class");

    for (DecodedInfo decoded : {ReadInfoWithReadelf(object), ReadInfoWithLlvm(object)}) {
        ASSERT_TRUE(decoded.ok) << decoded.output;
        // Looks trivial but is not: a missing unit gives an empty map and so an empty name.
        EXPECT_EQ(UnitAttributes(decoded, "one.for")[AT_name], "one.for");
        EXPECT_EQ(UnitAttributes(decoded, "two.for")[AT_name], "two.for");
        EXPECT_EQ(DiesAfter(decoded, "two.for").size(), 3u);
    }
    // Both headers name the table's start.
    const std::vector<uint8_t>& info_bytes = client.Section(DWL_SECT_INFO);
    // In a unit header the abbreviation offset follows the 4-byte length and the 2-byte version,
    // hence index 6.
    EXPECT_EQ(Get32(info_bytes, 6), 0u);
    // The length field does not count its own four bytes, so the second unit starts at the first
    // length plus 4.
    EXPECT_EQ(Get32(info_bytes, Get32(info_bytes, 0) + 4 + 6), 0u);
}

// A unit under flag 0x20 writes no abbreviation: its header names the
// shared table through the user symbol, and its base types are the first
// entry of the unit that the symbol marks.
TEST(DwlUnit, SharedAbbreviationTable) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    TestClient client;
    constexpr DwlSymbol kShared = 9;
    // The symbol stands at offset 0, where the provider's contributions begin. That makes it mark
    // both the abbreviation table and the provider's unit.
    client.DefineSymbol(kShared, 0, 0, 0);
    DwlClientInfo provider_info = client.Info(DWL_CLIENT_ALL_ABBREVS);
    // The provider has to run to its end first. It writes the table that the second handle refers
    // to, and the sizes taken below are meaningful only once it has finished.
    DwlHandle* provider = DwlInit(&provider_info);
    DwlUnitInfo types = client.Unit("types.for");
    DwlBeginCompileUnit(provider, &types);
    DwlAddBaseType(provider, "INTEGER", 5, 4);
    DwlLineAddRow(provider, DWL_LINE_IS_STMT, 3, 0, 0);
    DwlEndCompileUnit(provider);
    DwlFini(provider);
    size_t abbrev_size = client.Section(DWL_SECT_ABBREV).size();
    // The second unit starts where .debug_info ends now. The offset is looked for later in the
    // headers of the name table and the address ranges.
    uint32_t second_info = static_cast<uint32_t>(client.Section(DWL_SECT_INFO).size());

    DwlClientInfo info = client.Info(DWL_CLIENT_SHARED_ABBREV);
    // The symbol is given both to the handle here and to the unit below.
    info.user_symbol = kShared;
    DwlHandle* dw = DwlInit(&info);
    DwlUnitInfo unit = client.Unit("main.for");
    unit.user_symbol = kShared;
    DwlBeginCompileUnit(dw, &unit);
    DwlEntry r8 = DwlAddBaseType(dw, "DOUBLE", 4, 8);
    DwlEntry v = DwlAddVariable(dw, r8, nullptr, 0, nullptr, "D", DWL_ENTRY_EXTERNAL);
    DwlAddPubName(dw, v, "D");
    DwlLineAddRow(dw, DWL_LINE_IS_STMT, 9, 0, 0);
    DwlAddAddressRange(dw, 0x20);
    DwlEndCompileUnit(dw);
    DwlFini(dw);
    EXPECT_EQ(client.live_blocks, 0);
    // The size must not have moved at all: under the shared flag not even a terminating zero is
    // added.
    EXPECT_EQ(client.Section(DWL_SECT_ABBREV).size(), abbrev_size);
    std::string object = client.WriteObject();

    for (DecodedInfo decoded : {ReadInfoWithReadelf(object), ReadInfoWithLlvm(object)}) {
        ASSERT_TRUE(decoded.ok) << decoded.output;
        std::map<int64_t, std::string> attrs = UnitAttributes(decoded, "main.for");
        // The reference crosses into the other unit and resolves to its first entry, the compile
        // unit named types.for.
        EXPECT_EQ(attrs[AT_base_types], "@types.for");
        // The comparison yields an empty string on a match. The abbreviation codes 8 and 209 are
        // decoded through the provider's table, so a wrong table offset would garble these
        // entries.
        EXPECT_EQ(CompareDies(DiesAfter(decoded, "main.for"),
                              {"base_type 8: name=DOUBLE; encoding=4; byte_size=8",
                               "variable 209: accessibility=1; external=1; artificial=0; name=D; "
                               "location=[]; type=@DOUBLE"}),
                  "");
    }
    // Each unit's offsets count from where its own contributions start.
    RunResult lines =
        RunTool({"llvm-dwarfdump", "--debug-line", "--debug-pubnames", "--debug-aranges", object});
    EXPECT_EQ(lines.err, "");
    EXPECT_NE(lines.out.find("0x0000000000000000      3      0      1"), std::string::npos);
    EXPECT_NE(lines.out.find("0x0000000000000000      9      0      1"), std::string::npos);
    char unit_offset[64];
    // The same buffer serves two searches, since the two tables label the offset differently:
    // unit_offset for the names and cu_offset for the ranges.
    snprintf(unit_offset, sizeof unit_offset, "unit_offset = 0x%08x", second_info);
    EXPECT_NE(lines.out.find(unit_offset), std::string::npos) << lines.out;
    snprintf(unit_offset, sizeof unit_offset, "cu_offset = 0x%08x", second_info);
    EXPECT_NE(lines.out.find(unit_offset), std::string::npos) << lines.out;
}

// The first range of .debug_aranges begins at twice the address size from
// the set's start: 4 bytes of padding after the 12-byte header for 32-bit
// addresses, none for 16-bit ones (whose lengths are 16 bits).
TEST(DwlUnit, AddressRangesArePadded) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    {
        UnitFixture f;
        f.Begin();
        // The call below passes just a length; the start comes from the client. It therefore has
        // to be set before each call, and changing it between the calls gives two separate ranges.
        f.client.arange_start = 0x1000;
        DwlAddAddressRange(f.dw, 0x100);
        f.client.arange_start = 0x3000;
        DwlAddAddressRange(f.dw, 0x40);
        std::string object = f.End();
        // The first four bytes hold 36: the 12-byte header, 4 bytes of padding and three pairs of
        // 8 bytes, the last being the zero terminator, make 40, less the length field itself.
        EXPECT_EQ(f.client.Section(DWL_SECT_ARANGES),
                  (std::vector<uint8_t>{36,   0,    0, 0, 2,    0,    0, 0, 0, 0, 4, 0,  //
                                        0,    0,    0, 0,                                // padding
                                        0x00, 0x10, 0, 0, 0x00, 0x01, 0, 0,              //
                                        0x00, 0x30, 0, 0, 0x40, 0,    0, 0,              //
                                        0,    0,    0, 0, 0,    0,    0, 0}));
        RunResult llvm = RunTool({"llvm-dwarfdump", "--debug-aranges", object});
        EXPECT_EQ(llvm.err, "");
        // llvm-dwarfdump prints the end address instead of the length, so 0x1000 with length 0x100
        // ends at 0x1100, exclusive. The line break in the search text also checks that the ranges
        // follow one another in this order.
        EXPECT_NE(llvm.out.find("[0x00001000, 0x00001100)\n[0x00003000, 0x00003040)"),
                  std::string::npos)
            << llvm.out;
        RunResult readelf = RunTool({"readelf", "--debug-dump=aranges", object});
        EXPECT_EQ(readelf.err, "");
        EXPECT_NE(readelf.out.find("00003000 00000040"), std::string::npos) << readelf.out;
    }
    {
        UnitFixture f;
        // With 2-byte addresses a pair takes 4 bytes, and the 12-byte header is already a multiple
        // of that. The set is 12 + 4 + 4 = 20 bytes long, so its length field holds 16.
        f.client.address_size = 2;
        f.Begin();
        f.client.arange_start = 0x1234;
        DwlAddAddressRange(f.dw, 0x56);
        std::string object = f.End();
        EXPECT_EQ(f.client.Section(DWL_SECT_ARANGES),
                  (std::vector<uint8_t>{16,   0,    0,    0, 2, 0, 0, 0, 0, 0, 2, 0,  //
                                        0x34, 0x12, 0x56, 0, 0, 0, 0, 0}));
        // (readelf reads DW_FORM_ref_addr in address-size bytes in version 2
        // units, so it warns about the unit entry here; the ranges read well.)
        RunResult readelf = RunTool({"readelf", "--debug-dump=aranges", object});
        EXPECT_NE(readelf.out.find("Pointer Size:             2"), std::string::npos)
            << readelf.out;
        EXPECT_NE(readelf.out.find("1234 0056"), std::string::npos) << readelf.out;
    }
}

TEST(DwlUnit, NameTable) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitFixture f;
    f.Begin();
    DwlEntry x = DwlAddVariable(f.dw, f.i4, f.addr, 0, nullptr, "X", DWL_ENTRY_EXTERNAL);
    DwlAddPubName(f.dw, x, "X");
    DwlAddPubName(f.dw, f.r4, "REAL");
    std::string object = f.End();
    const std::vector<uint8_t>& pub = f.client.Section(DWL_SECT_PUBNAMES);
    // Covers the fixed header fields read below: length at 0, version at 4, unit offset at 6 and
    // unit size at 10.
    ASSERT_GE(pub.size(), 14u);
    EXPECT_EQ(Get32(pub, 0), pub.size() - 4);
    EXPECT_EQ(pub[4], 2);
    EXPECT_EQ(Get32(pub, 6), 0u);                                       // unit offset
    // The object holds a single unit, so its size including the length field is that of the whole
    // section.
    EXPECT_EQ(Get32(pub, 10), f.client.Section(DWL_SECT_INFO).size());  // unit size
    EXPECT_EQ(Get32(pub, pub.size() - 4), 0u);                          // terminator

    DecodedInfo decoded = ReadInfoWithLlvm(object);
    std::map<std::string, uint64_t> offsets;
    for (const DecodedDie& die : decoded.dies) {
        for (const DecodedAttr& attr : die.attrs) {
            // Offsets in the name table count from the start of the unit, while these count from
            // the start of the section. They can be compared because the one unit starts at 0.
            if (attr.attribute == AT_name) offsets[attr.value] = die.offset;
        }
    }
    RunResult llvm = RunTool({"llvm-dwarfdump", "--debug-pubnames", object});
    EXPECT_EQ(llvm.err, "");
    for (const char* name : {"X", "REAL"}) {
        char line[64];
        // The cast gives the argument the type that %llx requires, whatever uint64_t is on the
        // platform.
        snprintf(line, sizeof line, "0x%08llx \"%s\"",
                 static_cast<unsigned long long>(offsets[name]), name);
        EXPECT_NE(llvm.out.find(line), std::string::npos) << line << "\n" << llvm.out;
    }
    RunResult readelf = RunTool({"readelf", "--debug-dump=pubnames", object});
    EXPECT_EQ(readelf.err, "");
    EXPECT_NE(readelf.out.find("REAL"), std::string::npos) << readelf.out;
}

}  // namespace
