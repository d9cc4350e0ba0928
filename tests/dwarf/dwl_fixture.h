// A compile unit the DWARF writer library's tests write their entries into:
// two base types, a few location blocks and a marker entry after which the
// test's own entries follow; and the expectations of decoded entries in a
// short text form, "base_type 8: name=INTEGER; encoding=5; byte_size=4".
#pragma once

#include <string>
#include <vector>

#include "dwarf/dwarf_readers.h"
#include "dwarf/dwarf_test_client.h"

// Symbols of the fixture.
constexpr DwlSymbol kStaticX = 1;     // address 0x2000, segment 0x10
constexpr DwlSymbol kLabel10 = 2;     // address 0x1010
constexpr DwlSymbol kUnitSymbol = 7;  // section offset 0

struct UnitFixture {
    TestClient client;
    DwlHandle* dw = nullptr;
    DwlEntry cu = 0, i4 = 0, r4 = 0;
    DwlLocationBlock* addr = nullptr;  // DW_OP_addr of kStaticX
    DwlLocationBlock* fb4 = nullptr;   // DW_OP_fbreg 4
    DwlLocationBlock* fb8 = nullptr;   // DW_OP_fbreg 8
    DwlLocationBlock* seg = nullptr;   // the segment of kStaticX
    DwlLocationBlock* mem4 = nullptr;  // DW_OP_lit4 DW_OP_plus

    // Starts the handle and the unit, writes the base types INTEGER and
    // REAL and the marker base type MARK.
    void Begin(uint8_t flags = 0);
    // Ends the unit, frees the handle and writes the object; its path.
    std::string End();
};

// Expected entries, one line each: "TAG CODE: ATTR=VALUE; ATTR=VALUE" with
// the DWARF names without their prefix or numbers in hex (0x2084).
struct ExpectedDie {
    int64_t tag;
    uint32_t code;
    std::vector<std::pair<int64_t, std::string>> attrs;
};
ExpectedDie ParseExpectedDie(const std::string& text);

// Empty when the decoded entries match; else a description of both.
std::string CompareDies(const std::vector<DecodedDie>& decoded,
                        const std::vector<std::string>& expected);

// The tests need the readers; without one the test is skipped.
#define REQUIRE_TOOL(name)                                           \
    do {                                                             \
        if (!HaveTool(name)) GTEST_SKIP() << name " is not on PATH"; \
    } while (0)
