// Entry handles of the DWARF writer library: references to entries not yet
// written are patched when the entry is defined, in .debug_info and
// .debug_pubnames alike; sibling links lead to the next entry of a level
// and, from the last one with children, to the level's null entry.
#include <gtest/gtest.h>

#include "dwarf/dwl_fixture.h"

namespace {

TEST(DwlHandles, ForwardReferencesArePatched) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitFixture f;
    f.Begin();
    DwlEntry later = DwlNewHandle(f.dw);
    DwlEntry s = DwlNewStructHandle(f.dw, DWL_STRUCT_STRUCTURE);
    DwlAddVariable(f.dw, later, nullptr, 0, nullptr, "V1", 0);
    DwlAddPubName(f.dw, later, "T");
    DwlAddPointerType(f.dw, s, 0);
    DwlAddVariable(f.dw, later, nullptr, 0, nullptr, "V2", 0);
    DwlSetNextHandle(f.dw, later);
    EXPECT_EQ(DwlAddBaseType(f.dw, "T", 4, 8), later);
    DwlAddVariable(f.dw, later, nullptr, 0, nullptr, "V3", 0);
    EXPECT_EQ(DwlBeginStruct(f.dw, s, 4, "S", 0), s);
    DwlAddMember(f.dw, later, nullptr, "M", 0);
    DwlEndStruct(f.dw);
    // A "new" entry does not take the pending handle; the next "pending" one
    // does.
    DwlEntry pending = DwlNewHandle(f.dw);
    DwlSetNextHandle(f.dw, pending);
    EXPECT_NE(DwlAddVariable(f.dw, f.i4, nullptr, 0, nullptr, "V4", 0), pending);
    EXPECT_EQ(DwlAddPointerType(f.dw, f.i4, 0), pending);
    std::string object = f.End();

    const std::vector<std::string> expected = {
        "variable 209: accessibility=1; external=0; artificial=0; name=V1; location=[]; "
        "type=@T",
        "pointer_type 14: type=@S",
        "variable 209: accessibility=1; external=0; artificial=0; name=V2; location=[]; "
        "type=@T",
        "base_type 8: name=T; encoding=4; byte_size=8",
        "variable 209: accessibility=1; external=0; artificial=0; name=V3; location=[]; "
        "type=@T",
        "structure_type 42: sibling=@V4; accessibility=1; name=S; byte_size=4",
        "member 53: accessibility=1; name=M; data_member_location=[]; type=@T",
        "variable 209: accessibility=1; external=0; artificial=0; name=V4; location=[]; "
        "type=@INTEGER",
        "pointer_type 14: type=@INTEGER",
    };
    DecodedInfo readelf = ReadInfoWithReadelf(object);
    EXPECT_EQ(CompareDies(DiesAfter(readelf, "MARK"), expected), "");
    DecodedInfo llvm = ReadInfoWithLlvm(object);
    EXPECT_EQ(CompareDies(DiesAfter(llvm, "MARK"), expected), "");

    // The name table's offset was patched too: it names T's entry.
    uint64_t t_offset = 0;
    for (const DecodedDie& die : llvm.dies) {
        for (const DecodedAttr& attr : die.attrs) {
            if (attr.attribute == AT_name && attr.value == "T") t_offset = die.offset;
        }
    }
    RunResult run = RunTool({"llvm-dwarfdump", "--debug-pubnames", object});
    char line[64];
    snprintf(line, sizeof line, "0x%08llx \"T\"", static_cast<unsigned long long>(t_offset));
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST(DwlHandles, SiblingLinksAndNullEntries) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitFixture f;
    f.Begin();
    DwlBeginSubroutine(f.dw, 0, nullptr, nullptr, 0, nullptr, "A", 0, 0);
    DwlBeginLexicalBlock(f.dw, nullptr, "B");
    DwlAddVariable(f.dw, f.i4, nullptr, 0, nullptr, "X", 0);
    DwlEndLexicalBlock(f.dw);
    DwlAddVariable(f.dw, f.i4, nullptr, 0, nullptr, "C", 0);
    DwlBeginLexicalBlock(f.dw, nullptr, "E");
    DwlAddVariable(f.dw, f.i4, nullptr, 0, nullptr, "Y", 0);
    DwlEndLexicalBlock(f.dw);
    DwlEndSubroutine(f.dw);
    DwlBeginSubroutine(f.dw, 0, nullptr, nullptr, 0, nullptr, "D", 0, 0);
    DwlAddVariable(f.dw, f.i4, nullptr, 0, nullptr, "Z", 0);
    DwlEndSubroutine(f.dw);
    std::string object = f.End();

    for (DecodedInfo info : {ReadInfoWithReadelf(object), ReadInfoWithLlvm(object)}) {
        ASSERT_TRUE(info.ok) << info.output;
        std::map<std::string, std::string> sibling;
        for (const DecodedDie& die : info.dies) {
            std::string name, link;
            for (const DecodedAttr& attr : die.attrs) {
                if (attr.attribute == AT_name) name = attr.value;
                if (attr.attribute == AT_sibling) link = attr.value;
            }
            if (!link.empty()) sibling[name] = link;
        }
        // The unit's own link leads past its children's null entry to the
        // top level's, its last byte, which the readers do not list.
        const std::vector<uint8_t>& bytes = f.client.Section(DWL_SECT_INFO);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes[bytes.size() - 2], 0);
        EXPECT_EQ(bytes[bytes.size() - 1], 0);
        std::string unit_link = sibling["main.for"];
        ASSERT_EQ(unit_link.rfind("@?0x", 0), 0u) << unit_link;
        EXPECT_EQ(std::stoull(unit_link.substr(2), nullptr, 16), bytes.size() - 1);
        sibling.erase("main.for");
        EXPECT_EQ(sibling, (std::map<std::string, std::string>{
                               {"A", "@D"}, {"B", "@C"}, {"E", "@null"}, {"D", "@null"}}));
        const DecodedDie& last = info.dies.back();
        EXPECT_EQ(last.code, 0u);
        EXPECT_EQ(last.depth, 1);
        EXPECT_EQ(last.offset, bytes.size() - 2);
    }
}

}  // namespace
