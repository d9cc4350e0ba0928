// The references section (.TOLVAN_references) of the DWARF writer library,
// read by a small dumper of the tests' own written from the record format:
// scopes written only around references, line and column deltas, the file
// announcement, forward references and the references recorded for type
// attributes under the client flag.
#include <gtest/gtest.h>

#include <map>

#include "dwarf/dwl_fixture.h"

namespace {

// Records of the section: a 4-byte length, then 1 + offset (begin scope),
// 2 (end scope), 3 + ULEB128 (file), 6 + SLEB128 (line delta), 7 + SLEB128
// (column delta), 16 + column delta + 80 x line delta + offset (a use).
std::vector<std::string> DumpReferences(const std::vector<uint8_t>& bytes,
                                        const std::map<uint32_t, std::string>& names) {
    std::vector<std::string> records;
    size_t at = 0;
    auto u32 = [&] {
        uint32_t value = bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
                         uint32_t{bytes.at(at + 3)} << 24;
        at += 4;
        return value;
    };
    auto leb = [&](bool is_signed) {
        int64_t value = 0;
        int shift = 0;
        uint8_t byte;
        do {
            byte = bytes.at(at++);
            value |= int64_t{byte & 0x7f} << shift;
            shift += 7;
        } while (byte & 0x80);
        if (is_signed && (byte & 0x40) && shift < 64) value -= int64_t{1} << shift;
        return value;
    };
    auto entry = [&] {
        uint32_t offset = u32();
        auto it = names.find(offset);
        return it != names.end() ? "@" + it->second : "@?" + std::to_string(offset);
    };
    uint32_t length = u32();
    if (length != bytes.size() - 4) records.push_back("bad length " + std::to_string(length));
    while (at < bytes.size()) {
        uint8_t code = bytes[at++];
        if (code == 1) {
            records.push_back("begin " + entry());
        } else if (code == 2) {
            records.push_back("end");
        } else if (code == 3) {
            records.push_back("file " + std::to_string(leb(false)));
        } else if (code == 6) {
            records.push_back("line " + std::to_string(leb(true)));
        } else if (code == 7) {
            records.push_back("column " + std::to_string(leb(true)));
        } else if (code >= 16 && code <= 175) {
            int line = (code - 16) / 80, column = (code - 16) % 80;
            records.push_back("use +" + std::to_string(line) + " +" + std::to_string(column) + " " +
                              entry());
        } else {
            records.push_back("bad code " + std::to_string(code));
        }
    }
    return records;
}

// Entry offsets from the unit's start by name, or "#k" for unnamed entries.
std::map<uint32_t, std::string> EntryNames(const std::string& object) {
    DecodedInfo info = ReadInfoWithReadelf(object);
    std::map<uint32_t, std::string> names;
    int k = 0;
    for (const DecodedDie& die : info.dies) {
        if (die.code == 0) continue;
        std::string name = "#" + std::to_string(k++);
        for (const DecodedAttr& attr : die.attrs) {
            if (attr.attribute == AT_name) name = attr.value;
        }
        names[static_cast<uint32_t>(die.offset)] = name;
    }
    return names;
}

TEST(DwlReferences, ScopesDeltasFilesAndForwardReferences) {
    REQUIRE_TOOL("readelf");
    UnitFixture f;
    f.Begin();
    DwlEntry x = DwlAddVariable(f.dw, f.i4, nullptr, 0, nullptr, "X", 0);
    // A scope that holds no reference leaves no trace.
    DwlBeginSubroutine(f.dw, 0, nullptr, nullptr, 0, nullptr, "F", 0, 0);
    DwlBeginLexicalBlock(f.dw, nullptr, "FB");
    DwlEndLexicalBlock(f.dw);
    DwlEndSubroutine(f.dw);
    DwlBeginSubroutine(f.dw, 0, nullptr, nullptr, 0, nullptr, "G", 0, 0);
    DwlBeginLexicalBlock(f.dw, nullptr, "B");
    DwlAddReference(f.dw, 1, 4, x);  // same line, three columns on
    DwlAddReference(f.dw, 1, 7, x);
    DwlAddReference(f.dw, 2, 2, x);    // the next line
    DwlAddReference(f.dw, 7, 100, x);  // five lines on, a column past 79
    DwlAddReference(f.dw, 7, 90, x);   // back ten columns
    DwlAddReference(f.dw, 3, 1, x);    // back four lines
    DwlEndLexicalBlock(f.dw);
    DwlEndSubroutine(f.dw);
    DwlSetDeclFile(f.dw, "inc.h");
    DwlAddReference(f.dw, 3, 1, x);
    DwlSetDeclFile(f.dw, "inc.h");  // known: the same index again
    DwlEntry later = DwlNewHandle(f.dw);
    DwlAddReference(f.dw, 3, 2, later);
    DwlSetNextHandle(f.dw, later);
    DwlAddBaseType(f.dw, "LATE", 5, 2);
    std::string object = f.End();

    EXPECT_EQ(
        DumpReferences(f.client.Section(DWL_SECT_REFERENCES), EntryNames(object)),
        (std::vector<std::string>{"begin @G", "begin @B", "use +0 +3 @X", "use +0 +3 @X",
                                  "use +1 +2 @X", "line 5", "column 100", "use +0 +0 @X",
                                  "column -10", "use +0 +0 @X", "line -4", "use +0 +1 @X", "end",
                                  "end", "file 2", "use +0 +0 @X", "file 2", "use +0 +1 @LATE"}));
}

// Under the client flag every type attribute records a reference at the
// declaration coordinates; pointer types record none.
TEST(DwlReferences, TypeAttributesRecordedOnRequest) {
    REQUIRE_TOOL("readelf");
    UnitFixture f;
    f.Begin(DWL_CLIENT_REFERENCES);
    DwlSetDeclLine(f.dw, 5, 3);
    DwlAddVariable(f.dw, f.i4, nullptr, 0, nullptr, "V", 0);
    DwlSetDeclLine(f.dw, 5, 10);
    DwlAddTypedef(f.dw, f.r4, "T", 0);
    DwlAddPointerType(f.dw, f.i4, 0);
    DwlSetDeclLine(f.dw, 6, 1);
    DwlBeginSubroutine(f.dw, f.i4, nullptr, nullptr, 0, nullptr, "F", 0, 0);
    DwlEndSubroutine(f.dw);
    std::string object = f.End();
    EXPECT_EQ(
        DumpReferences(f.client.Section(DWL_SECT_REFERENCES), EntryNames(object)),
        (std::vector<std::string>{"line 4", "use +0 +3 @INTEGER", "begin @T", "use +0 +7 @REAL",
                                  "end", "begin @F", "use +1 +1 @INTEGER", "end"}));
}

TEST(DwlReferences, NothingButTheLengthWithoutReferences) {
    UnitFixture f;
    f.Begin();
    DwlBeginSubroutine(f.dw, f.i4, nullptr, nullptr, 0, nullptr, "F", 0, 0);
    DwlEndSubroutine(f.dw);
    f.End();
    EXPECT_EQ(f.client.Section(DWL_SECT_REFERENCES), (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace
