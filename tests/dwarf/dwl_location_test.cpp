// Location expressions of the DWARF writer library: the shortest encodings
// of constants and registers, operands, relocations and branches, read back
// as bytes by readelf and as operations by llvm-dwarfdump; segment operands
// by segment size; location lists in .debug_loc.
#include <gtest/gtest.h>

#include <functional>

#include "dwarf/dwl_fixture.h"

namespace {

using Build = std::function<void(DwlHandle*, DwlLocationBuilder*)>;

// One expression and its two expected readings. The bytes pin down the encoding chosen, while the
// decoded text shows that the operands still mean what was asked for.
struct LocCase {
    Build build;
    const char* bytes;  // as readelf shows them
    const char* ops;    // as llvm-dwarfdump decodes them
};

// The value is captured by copy because the returned function is stored in kCases and runs long
// after this call has returned. The helpers below do the same.
Build ConstU(uint32_t v) {
    return [v](DwlHandle* dw, DwlLocationBuilder* b) { DwlLocConstU(dw, b, v); };
}
Build ConstS(int32_t v) {
    return [v](DwlHandle* dw, DwlLocationBuilder* b) { DwlLocConstS(dw, b, v); };
}
Build Reg(uint32_t n) {
    return [n](DwlHandle* dw, DwlLocationBuilder* b) { DwlLocReg(dw, b, n); };
}
// The meaning of the operands depends on the operation. For DWL_LOC_BREG, a is the register and c
// the offset, so (5, -8) gives 75 78: 0x70 + 5, then -8 as SLEB128. Operations with one operand
// leave c at 0, and one with none ignores both, as the DWL_LOC_DUP case with 99 shows.
Build With(uint8_t index, int32_t a, int32_t c = 0) {
    return [=](DwlHandle* dw, DwlLocationBuilder* b) { DwlLocOpWithOperand(dw, b, index, a, c); };
}

// The position in this table names the variable that carries the expression, L0, L1 and so on, so
// a failure trace leads back to its row. Most number cases sit on either side of a limit. For
// example, 0x1fffff fills three 7-bit groups and is written as 10 ff ff 7f, while 0x200000 would
// need a fourth and goes to const4u.
const LocCase kCases[] = {
    // Unsigned constants: lit, const1u, const2u below 0x4000, constu up to
    // 0x1FFFFF, const4u.
    {ConstU(31), "[4f]", "DW_OP_lit31"},
    {ConstU(32), "[08 20]", "DW_OP_const1u 0x20"},
    {ConstU(255), "[08 ff]", "DW_OP_const1u 0xff"},
    {ConstU(256), "[0a 00 01]", "DW_OP_const2u 0x100"},
    {ConstU(0x3fff), "[0a ff 3f]", "DW_OP_const2u 0x3fff"},
    {ConstU(0x4000), "[10 80 80 01]", "DW_OP_constu 0x4000"},
    {ConstU(0x1fffff), "[10 ff ff 7f]", "DW_OP_constu 0x1fffff"},
    {ConstU(0x200000), "[0c 00 00 20 00]", "DW_OP_const4u 0x200000"},
    // Signed constants: lit for 0 to 31, const1s, const2s for -0x4000 to
    // 0x3FFF, consts while it takes at most 4 bytes, const4s.
    {ConstS(0), "[30]", "DW_OP_lit0"},
    {ConstS(-1), "[09 ff]", "DW_OP_const1s -1"},
    {ConstS(127), "[09 7f]", "DW_OP_const1s +127"},
    {ConstS(-128), "[09 80]", "DW_OP_const1s -128"},
    {ConstS(-129), "[0b 7f ff]", "DW_OP_const2s -129"},
    {ConstS(0x3fff), "[0b ff 3f]", "DW_OP_const2s +16383"},
    {ConstS(-0x4000), "[0b 00 c0]", "DW_OP_const2s -16384"},
    {ConstS(-0x4001), "[11 ff ff 7e]", "DW_OP_consts -16385"},
    {ConstS(0x4000), "[11 80 80 01]", "DW_OP_consts +16384"},
    {ConstS(0x7ffffff), "[11 ff ff ff 3f]", "DW_OP_consts +134217727"},
    {ConstS(-0x8000000), "[11 80 80 80 40]", "DW_OP_consts -134217728"},
    {ConstS(0x8000000), "[0d 00 00 00 08]", "DW_OP_const4s +134217728"},
    // Registers, pieces and base registers (llvm-dwarfdump names the
    // registers of the i386).
    {Reg(0), "[50]", "DW_OP_reg0 EAX"},
    {Reg(31), "[6f]", "DW_OP_reg31 MM2"},
    {Reg(32), "[90 20]", "DW_OP_regx MM3"},
    {[](DwlHandle* dw, DwlLocationBuilder* b) { DwlLocPiece(dw, b, 4); }, "[93 04]",
     "DW_OP_piece 0x4"},
    {With(DWL_LOC_BREG, 5, -8), "[75 78]", "DW_OP_breg5 EBP-8"},
    {With(DWL_LOC_BREG, 40, 16), "[92 28 10]", "DW_OP_bregx 0x28 +16"},
    {With(DWL_LOC_BREGX, 3, 2), "[92 03 02]", "DW_OP_bregx EBX+2"},
    {With(DWL_LOC_FBREG, -20), "[91 6c]", "DW_OP_fbreg -20"},
    // Operations with operands.
    {With(DWL_LOC_PLUS_UCONST, 300), "[23 ac 02]", "DW_OP_plus_uconst 0x12c"},
    {With(DWL_LOC_DEREF_SIZE, 2), "[94 02]", "DW_OP_deref_size 0x2"},
    {With(DWL_LOC_XDEREF_SIZE, 4), "[95 04]", "DW_OP_xderef_size 0x4"},
    {With(DWL_LOC_PICK, 1), "[15 01]", "DW_OP_pick 0x1"},
    {With(DWL_LOC_PIECE, 8), "[93 08]", "DW_OP_piece 0x8"},
    {With(DWL_LOC_DUP, 99), "[12]", "DW_OP_dup"},
    // Every operation without operand, in table order.
    {[](DwlHandle* dw, DwlLocationBuilder* b) {
         // The order of this list fixes the order of the expected bytes. The opcodes missing from
         // the run, 15, 23 and 28, are pick, plus_uconst and bra, which take operands and have
         // cases of their own.
         for (uint8_t index :
              {DWL_LOC_DUP,   DWL_LOC_DROP,   DWL_LOC_OVER, DWL_LOC_SWAP, DWL_LOC_ROT,
               DWL_LOC_DEREF, DWL_LOC_XDEREF, DWL_LOC_ABS,  DWL_LOC_AND,  DWL_LOC_DIV,
               DWL_LOC_MINUS, DWL_LOC_MOD,    DWL_LOC_MUL,  DWL_LOC_NEG,  DWL_LOC_NOT,
               DWL_LOC_OR,    DWL_LOC_PLUS,   DWL_LOC_SHL,  DWL_LOC_SHR,  DWL_LOC_SHRA,
               DWL_LOC_XOR,   DWL_LOC_EQ,     DWL_LOC_GE,   DWL_LOC_GT,   DWL_LOC_LE,
               DWL_LOC_LT,    DWL_LOC_NE,     DWL_LOC_NOP}) {
             DwlLocOp(dw, b, index);
         }
     },
     "[12 13 14 16 17 06 18 19 1a 1b 1c 1d 1e 1f 20 21 22 24 25 26 27 29 2a 2b 2c 2d 2e 96]",
     "DW_OP_dup, DW_OP_drop, DW_OP_over, DW_OP_swap, DW_OP_rot, DW_OP_deref, DW_OP_xderef, "
     "DW_OP_abs, DW_OP_and, DW_OP_div, DW_OP_minus, DW_OP_mod, DW_OP_mul, DW_OP_neg, "
     "DW_OP_not, DW_OP_or, DW_OP_plus, DW_OP_shl, DW_OP_shr, DW_OP_shra, DW_OP_xor, DW_OP_eq, "
     "DW_OP_ge, DW_OP_gt, DW_OP_le, DW_OP_lt, DW_OP_ne, DW_OP_nop"},
    // Relocations: addresses written by the client, segments as constants.
    {[](DwlHandle* dw, DwlLocationBuilder* b) { DwlLocStaticAddr(dw, b, kStaticX); },
     "[03 00 20 00 00]", "DW_OP_addr 0x2000"},
    {[](DwlHandle* dw, DwlLocationBuilder* b) {
         // The client resolves the label to 0x1010, which lands in the four bytes after the
         // opcode, low byte first.
         DwlLocSymbolAddr(dw, b, kLabel10, DWL_RELOC_LABEL_ADDR);
     },
     "[03 10 10 00 00]", "DW_OP_addr 0x1010"},
    {[](DwlHandle* dw, DwlLocationBuilder* b) {
         // The segment has to be pushed before the address, because DW_OP_xderef takes the address
         // from the top of the stack and the address space from below it.
         DwlLocSegment(dw, b, kStaticX);
         DwlLocStaticAddr(dw, b, kStaticX);
         DwlLocOp(dw, b, DWL_LOC_XDEREF);
     },
     "[0a 10 00 03 00 20 00 00 18]", "DW_OP_const2u 0x10, DW_OP_addr 0x2000, DW_OP_xderef"},
    // Branches: the displacement counts from the end of the operand to the
    // target operation; the operation count names the end.
    {[](DwlHandle* dw, DwlLocationBuilder* b) {
         DwlLocConstU(dw, b, 1);
         // Operand 3 is the index of an operation, not a byte offset: lit1 is 0, the skip itself
         // 1, lit2 is 2 and lit3 is 3. The target does not exist yet when the branch is added, so
         // its distance can be settled only later. It comes to 1, the single byte of lit2.
         DwlLocOpWithOperand(dw, b, DWL_LOC_SKIP, 3, 0);
         DwlLocConstU(dw, b, 2);
         DwlLocConstU(dw, b, 3);
     },
     "[31 2f 01 00 32 33]", "DW_OP_lit1, DW_OP_skip +1, DW_OP_lit2, DW_OP_lit3"},
    {[](DwlHandle* dw, DwlLocationBuilder* b) {
         DwlLocConstU(dw, b, 0);
         DwlLocConstU(dw, b, 1);
         // A backward branch. The operand ends at byte 5 and operation 1 starts at byte 1, which
         // gives -4, stored as fc ff.
         DwlLocOpWithOperand(dw, b, DWL_LOC_BRA, 1, 0);
     },
     "[30 31 28 fc ff]", "DW_OP_lit0, DW_OP_lit1, DW_OP_bra -4"},
    {[](DwlHandle* dw, DwlLocationBuilder* b) {
         DwlLocConstU(dw, b, 1);
         // The expression has two operations, so index 2 names its end. That is a valid target,
         // with displacement 0.
         DwlLocOpWithOperand(dw, b, DWL_LOC_SKIP, 2, 0);
     },
     "[31 2f 00 00]", "DW_OP_lit1, DW_OP_skip +0"},
};

TEST(DwlLocations, EncodingsReadBackAsBuilt) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitFixture f;
    f.Begin();
    for (size_t k = 0; k < std::size(kCases); k++) {
        // Each case gets a builder and a variable of its own, so the k-th entry behind the marker
        // holds the k-th expression.
        DwlLocationBuilder* b = DwlNewLocation(f.dw);
        kCases[k].build(f.dw, b);
        // From here on the finished block stands for the expression, and the builder is not used
        // again.
        DwlLocationBlock* block = DwlFinishLocation(f.dw, b);
        DwlAddVariable(f.dw, f.i4, block, 0, nullptr, ("L" + std::to_string(k)).c_str(), 0);
        // Freeing follows the call that writes the variable, so the entry must not depend on the
        // block afterwards. Both ways of releasing a block have to end with no live blocks below.
        if (k % 2 == 0) DwlFreeLocation(f.dw, block);  // the rest go at DwlFini
    }
    std::string object = f.End();
    EXPECT_EQ(f.client.live_blocks, 0);
    DecodedInfo readelf = ReadInfoWithReadelf(object);
    DecodedInfo llvm = ReadInfoWithLlvm(object);
    ASSERT_TRUE(readelf.ok) << readelf.output;
    ASSERT_TRUE(llvm.ok) << llvm.output;
    std::vector<DecodedDie> by_readelf = DiesAfter(readelf, "MARK");
    std::vector<DecodedDie> by_llvm = DiesAfter(llvm, "MARK");
    // Both sizes are asserted, not just expected, because the loop below indexes the two vectors
    // by case number.
    ASSERT_EQ(by_readelf.size(), std::size(kCases));
    ASSERT_EQ(by_llvm.size(), std::size(kCases));
    for (size_t k = 0; k < std::size(kCases); k++) {
        SCOPED_TRACE("case L" + std::to_string(k));
        // Looks the attribute up by number instead of position. An entry without a location yields
        // an empty attribute, which fails the comparisons instead of reading out of bounds.
        auto location = [](const DecodedDie& die) {
            for (const DecodedAttr& attr : die.attrs) {
                if (attr.attribute == AT_location) return attr;
            }
            return DecodedAttr{};
        };
        EXPECT_EQ(location(by_readelf[k]).value, kCases[k].bytes);
        // The operations are taken from llvm-dwarfdump's raw text, which keeps the parentheses
        // added to the expected string below.
        std::string ops = location(by_llvm[k]).raw;
        EXPECT_EQ(ops, std::string("(") + kCases[k].ops + ")");
    }
}

// A segment operand is a constant of the segment size, 2 when it is 0.
TEST(DwlLocations, SegmentOperandsBySegmentSize) {
    REQUIRE_TOOL("readelf");
    // The segment value is 0x10 in every row and just its width changes: const1u for size 1,
    // const2u for 2 and const4u for 4. Small as the value is, it does not shrink to lit16, as
    // ConstU(16) would.
    for (auto [segment_size, bytes] : {std::pair<uint32_t, const char*>{0, "[0a 10 00]"},
                                       {1, "[08 10]"},
                                       {2, "[0a 10 00]"},
                                       {4, "[0c 10 00 00 00]"}}) {
        SCOPED_TRACE(segment_size);
        UnitFixture f;
        // The size is set before the unit begins, so that everything written for it uses the same
        // one.
        f.client.segment_size = segment_size;
        f.Begin();
        DwlLocationBuilder* b = DwlNewLocation(f.dw);
        DwlLocSegment(f.dw, b, kStaticX);
        DwlAddVariable(f.dw, f.i4, DwlFinishLocation(f.dw, b), 0, nullptr, "S", 0);
        DecodedInfo readelf = ReadInfoWithReadelf(f.End());
        std::vector<DecodedDie> dies = DiesAfter(readelf, "MARK");
        ASSERT_EQ(dies.size(), 1u) << readelf.output;
        // The location is the fifth attribute of the variable entry, behind accessibility,
        // external, artificial and name. A change to that order needs a new index here.
        EXPECT_EQ(dies[0].attrs[4].value, bytes);
    }
}

TEST(DwlLocations, LocationListInDebugLoc) {
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitFixture f;
    // Three symbols bound two adjacent ranges: 51 ends the first and begins the second.
    f.client.DefineSymbol(50, 0x1000);
    f.client.DefineSymbol(51, 0x1010);
    f.client.DefineSymbol(52, 0x1020);
    f.Begin();
    DwlLocationBlock* list = DwlNewLocList(f.dw);
    DwlLocationBuilder* b = DwlNewLocation(f.dw);
    DwlLocReg(f.dw, b, 0);
    // Written as the 4-byte begin 0x1000, the 4-byte end 0x1010, the length 1 and the single byte
    // 50 for register 0.
    DwlAddLocListEntry(f.dw, list, 50, 51, DwlFinishLocation(f.dw, b));
    b = DwlNewLocation(f.dw);
    DwlLocOpWithOperand(f.dw, b, DWL_LOC_FBREG, -4, 0);
    // The expression is two bytes here, 91 and 7c, the latter being -4 as SLEB128, so the length
    // field holds 2.
    DwlAddLocListEntry(f.dw, list, 51, 52, DwlFinishLocation(f.dw, b));
    // Ending the list adds the closing pair of zero addresses. The expected 0 goes with a list
    // that opens the section.
    EXPECT_EQ(DwlEndLocList(f.dw, list), 0u);
    // The list is released by the same call as an ordinary block, and only after it has been
    // ended. The two expressions handed to it are not freed here, yet no block may be left after
    // End.
    DwlFreeLocation(f.dw, list);
    std::string object = f.End();
    EXPECT_EQ(f.client.live_blocks, 0);
    // Two entries with 2-byte lengths, then the end-of-list entry.
    EXPECT_EQ(f.client.Section(DWL_SECT_LOC),
              (std::vector<uint8_t>{0x00, 0x10, 0, 0, 0x10, 0x10, 0, 0, 1, 0, 0x50,  //
                                    0x10, 0x10, 0, 0, 0x20, 0x10, 0, 0, 2, 0, 0x91,
                                    0x7c, 0,    0, 0, 0,    0,    0, 0, 0}));
    RunResult run = RunTool({"llvm-dwarfdump", "--debug-loc", object});
    EXPECT_EQ(run.err, "");
    // The text stops after reg0, so a register name printed behind it does not matter.
    EXPECT_NE(run.out.find("(0x00001000, 0x00001010): DW_OP_reg0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(0x00001010, 0x00001020): DW_OP_fbreg -4"), std::string::npos)
        << run.out;
}

}  // namespace
