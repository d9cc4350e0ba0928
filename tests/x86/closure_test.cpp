// Closure of the integer tables: every instruction of every operand form
// ends on a generate code, or on an undecided form while new temporaries
// wait for registers, never on a reduction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/list_edit.h"
#include "cg/x86/reductions.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"
#include "tests/x86/closure_registers.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/x86_fixture.h"

using namespace reg;

namespace {

// Fills one block ring with instructions in many operand forms, runs selection over it and reports
// the instructions that end without a table entry or still on a reduction code. Each test appends
// by inserting before the ring's header, then calls Settle once per filled ring and expects an
// empty list. The block and the global options are shared state, so a test that loops over option
// values sets them and resets the block before it builds again. On failure at most 20 of the
// left-over instructions are printed.
class Closure : public X86Fixture {
  protected:
    void SetUp() override {
        X86Fixture::SetUp();
        selection_fakes::SetTemporariesUndecided(true);
    }
    // Selects the ring until nothing changes; the instructions left on a
    // reduction or an undecided form, by dump.
    std::vector<std::string> Settle() {
        // The round count is fixed, not tied to a change flag. A rewrite can leave new
        // instructions that need selecting themselves, which the next round does; two forms that
        // keep turning into each other between rounds end the loop anyway and can then be seen by
        // the check below.
        for (int round = 0; round < 16; ++round) ReselectBlocks(&block_, 1);
        std::vector<std::string> open;
        // The ring is circular, so the walk must stop at the block header; an empty ring yields an
        // empty list.
        for (Instruction* i = block_.head.next; !IsBlockHeader(i); i = i->head.next) {
            const SelectionEntry* e = i->u.gen_table;
            // A missing entry counts as open and is printed as code -1. The null test has to come
            // first because the second test reads through the pointer.
            if (e == nullptr || IsReductionCode(e->generate))
                open.push_back("opcode " + std::to_string(i->head.opcode) + " class " +
                               std::to_string(static_cast<int>(i->type_class)) + " code " +
                               std::to_string(e == nullptr ? -1 : e->generate));
        }
        return open;
    }
};

TEST_F(Closure, IntegerOperationsReachGenerateCodes) {
    const uint8_t binary[] = {O_PLUS,   O_MINUS,  O_AND,   O_OR,  O_XOR,
                              O_LSHIFT, O_RSHIFT, O_TIMES, O_DIV, O_MOD};
    const TypeClass classes[] = {TypeClass::U1, TypeClass::I1, TypeClass::U2,
                                 TypeClass::I2, TypeClass::U4, TypeClass::I4};
    std::vector<std::string> open;
    for (TypeClass c : classes) {
        for (uint8_t op : binary) {
            // Forms: register, memory and constant sources; results in a
            // register, in memory, or operand 1 itself.
            OperandName* m1 = MakeMemName(1, 0, 0, c);
            OperandName* m2 = MakeMemName(1, 8, 0, c);
            OperandName* r1 = ClosureRegister(c, 0);
            OperandName* r2 = ClosureRegister(c, 1);
            // A shift count of 3 stays below the width of even the 1-byte classes, while 1000 does
            // not fit in one byte and so also tries an oversized constant there.
            OperandName* k = MakeIntConstName(op == O_LSHIFT || op == O_RSHIFT ? 3 : 1000);
            struct Form {
                // The result coincides with operand 1 in forms such as {r1, r2, r1} and with
                // operand 2 in {r1, r2, r2}, where copying operand 1 into the result first would
                // destroy the other source. {k, m2, r1} puts the constant on the left, which
                // matters for operations that do not commute.
                OperandName *a, *b, *r;
            } forms[] = {{r1, r2, r1}, {r1, m2, r1}, {m1, r2, m1}, {r1, k, r1},  {m1, k, m1},
                         {m1, m2, m1}, {m1, m2, r2}, {k, m2, r1},  {r1, r2, r2}, {m1, k, r2}};
            for (const Form& f : forms) {
                InsertInstructionBefore(BlockRing(&block_), MakeBinary(op, f.a, f.b, f.r, c));
            }
        }
    }
    // All 6 classes x 10 operations x 10 forms, 600 instructions, sit in one ring and are settled
    // together.
    for (const std::string& s : Settle()) open.push_back(s);
    EXPECT_TRUE(open.empty()) << open.size() << " open, first: " << (open.empty() ? "" : open[0]);
    for (size_t i = 0; i < open.size() && i < 20; ++i) ADD_FAILURE() << open[i];
}

// The two 8-byte register pairs share no register, so both can be operands of one instruction.
OperandName* Pair(int which) {
    return MakeRegName(which == 0 ? EDX | EAX : ECX | EBX);
}

TEST_F(Closure, OtherOperationsAndClassesReachGenerateCodes) {
    const TypeClass classes[] = {TypeClass::U1, TypeClass::I2, TypeClass::U4, TypeClass::I4};
    for (TypeClass c : classes) {
        OperandName* m1 = MakeMemName(2, 0, 0, c);
        OperandName* m2 = MakeMemName(2, 8, 0, c);
        OperandName* r1 = ClosureRegister(c, 0);
        OperandName* k = MakeIntConstName(7);
        for (uint8_t op : {O_UMINUS, O_COMPLEMENT, O_GETS}) {
            // Sources and results overlap on purpose: the nine combinations include m1 to m1 and
            // r1 to r1, moves onto themselves.
            for (OperandName* a : {m1, r1, k})
                for (OperandName* r : {m1, r1, m2})
                    InsertInstructionBefore(BlockRing(&block_), MakeUnary(op, a, r, c));
        }
        // With m2 as divisor the result also overwrites the divisor, so the quotient or remainder
        // cannot be stored before the divisor has been used.
        for (uint8_t op : {O_DIV, O_MOD})
            for (OperandName* b : {m2, k, ClosureRegister(c, 1)})
                InsertInstructionBefore(BlockRing(&block_), MakeBinary(op, m1, b, m2, c));
        for (uint8_t op : {O_EQ, O_NE, O_GT, O_LE, O_LT, O_GE})
            for (OperandName* a : {m1, r1, k})
                for (OperandName* b : {m2, k, ClosureRegister(c, 1)})
                    InsertInstructionBefore(BlockRing(&block_),
                                            MakeCompareBranch(op, a, b, c, 1, 2));
    }
    for (TypeClass c : {TypeClass::U8, TypeClass::I8}) {
        OperandName* m1 = MakeMemName(3, 0, 0, c);
        OperandName* m2 = MakeMemName(3, 8, 0, c);
        OperandName* k = MakeInt64ConstName(5, 1);
        // Results go to EDX:EAX and the register source is ECX:EBX, so no half of the result
        // overwrites a half of the source that is still to be read.
        for (uint8_t op : {O_PLUS, O_MINUS, O_AND, O_OR, O_XOR})
            for (OperandName* b : {m2, k, Pair(1)})
                InsertInstructionBefore(BlockRing(&block_), MakeBinary(op, m1, b, Pair(0), c));
        for (OperandName* a : {m1, k, Pair(1)}) {
            InsertInstructionBefore(BlockRing(&block_), MakeUnary(O_GETS, a, m2, c));
            InsertInstructionBefore(BlockRing(&block_), MakeUnary(O_UMINUS, a, Pair(0), c));
            InsertInstructionBefore(BlockRing(&block_), MakeCompareBranch(O_GT, m1, a, c, 1, 2));
        }
    }
    std::vector<std::string> open = Settle();
    EXPECT_TRUE(open.empty()) << open.size() << " open";
    for (size_t i = 0; i < open.size() && i < 20; ++i) ADD_FAILURE() << open[i];
}

// Blocks: moves and pushes of structures short and long, with the string
// registers free or busy, near and far; far address loads.
TEST_F(Closure, BlockOperationsReachGenerateCodes) {
    // The far address load asks the front end for symbol 6's segment.
    for (int i = 1; i <= 7; ++i) fake_host::AddSymbol("S" + std::to_string(i));
    for (uint16_t switches : {0x0000, 0x0200}) {
        cg_options.target_switches = switches;
        // Without the reset, instructions selected under the previous switches would still be in
        // the ring and be judged again.
        ResetBlock();
        // 6 and 18 are not multiples of 4: after one or four dwords, 2 bytes remain to be moved.
        for (int32_t size : {4, 6, 16, 18, 64}) {
            OperandName* a = MakeMemNameSized(6, 0, 0, TypeClass::XX, size);
            // Offset 128 lies beyond the largest size, 64, so the two structures of the same
            // symbol never overlap.
            OperandName* b = MakeMemNameSized(6, 128, 0, TypeClass::XX, size);
            for (RegisterSet live : {RegisterSet{0}, ESI}) {
                Instruction* move = MakeUnary(O_GETS, a, b, TypeClass::XX);
                // The live set hangs on the instruction itself; with ESI in it, the source
                // register of the x86 string moves is taken.
                move->head.live.regs = live;
                InsertInstructionBefore(BlockRing(&block_), move);
            }
            InsertInstructionBefore(BlockRing(&block_), MakeUnary(43, a, nullptr, TypeClass::XX));
        }
        InsertInstructionBefore(BlockRing(&block_),
                                MakeUnary(38, MakeMemName(6, 8, 0, TypeClass::U4),
                                          MakeMemName(7, 0, 0, TypeClass::CP), TypeClass::CP));
        std::vector<std::string> open = Settle();
        EXPECT_TRUE(open.empty()) << open.size() << " open with switches " << switches;
        for (size_t i = 0; i < open.size() && i < 20; ++i) ADD_FAILURE() << open[i];
        // Settle sees just the final codes, so an internal error reported on the way to a valid
        // code has to be checked for separately.
        EXPECT_TRUE(RecordedInternalErrors().empty());
    }
}

// Floating operations: run-time calls without an x87, x87 forms with one.
TEST_F(Closure, FloatingOperationsInBothSets) {
    for (uint16_t processor : {3, 0x33}) {
        cg_options.processor = processor;
        // The register tables are set up again after the processor changes and before any operand
        // is selected.
        InitRegisterTables();
        ResetBlock();
        for (TypeClass c : {TypeClass::FS, TypeClass::FD}) {
            OperandName* m1 = MakeMemName(4, 0, 0, c);
            OperandName* m2 = MakeMemName(4, 8, 0, c);
            const char text[] = "2.5";
            // The text is passed as a begin and end pointer; + 3 takes the characters of "2.5" and
            // leaves out the terminator. 2.5 is exact in both floating classes.
            OperandName* k = MakeConstName(ParseDecimalText(text, text + 3));
            for (uint8_t op : {O_PLUS, O_MINUS, O_TIMES, O_DIV})
                for (OperandName* b : {m2, k})
                    InsertInstructionBefore(BlockRing(&block_), MakeBinary(op, m1, b, m2, c));
            for (OperandName* a : {m1, k}) {
                InsertInstructionBefore(BlockRing(&block_), MakeUnary(O_UMINUS, a, m2, c));
                InsertInstructionBefore(BlockRing(&block_), MakeUnary(O_GETS, a, m2, c));
                InsertInstructionBefore(BlockRing(&block_),
                                        MakeCompareBranch(O_LT, m1, a, c, 1, 2));
                InsertInstructionBefore(
                    BlockRing(&block_),
                    MakeConvert(a, MakeMemName(5, 0, 0, TypeClass::I4), TypeClass::I4, c));
            }
        }
        std::vector<std::string> open = Settle();
        EXPECT_TRUE(open.empty()) << open.size() << " open with processor " << processor;
        for (size_t i = 0; i < open.size() && i < 20; ++i) ADD_FAILURE() << open[i];
    }
}

// Integer conversions between every two classes, from a constant, memory,
// a register or a new temporary into memory, a register or a new
// temporary, and widenings into a division's dividend registers: a
// constant widened into DX:AX once reselected itself for ever.
TEST_F(Closure, IntegerConversionsReachGenerateCodes) {
    const TypeClass classes[] = {TypeClass::U1, TypeClass::I1, TypeClass::U2, TypeClass::I2,
                                 TypeClass::U4, TypeClass::I4, TypeClass::U8, TypeClass::I8};
    // The source is made with which = 1 and the result with 0, so they stay apart: I1 to I4
    // between registers goes from BL to EAX, and in memory from offset 8 to offset 0, slots wide
    // enough for the 8-byte classes.
    auto operand = [](TypeClass c, int kind, int which) -> OperandName* {
        // ClosureRegister answers any length other than 1 or 2 with a 4-byte register, so the
        // 8-byte classes must take a pair instead.
        const bool wide = TypeClassLength(c) == 8;
        switch (kind) {
            case 0:
                return wide ? MakeInt64ConstName(5, 1) : MakeIntConstName(7);
            case 1:
                return MakeMemName(1, which * 8, 0, c);
            case 2:
                return wide ? Pair(which) : ClosureRegister(c, which);
            case 3:
                return AllocTemp(c);
            default:  // where a division widens its dividend
                // x86 division takes its dividend in AX, DX:AX or EDX:EAX by size, so a 4-byte
                // result goes to DX:AX here and not to EAX.
                return MakeRegName(TypeClassLength(c) == 2   ? AX
                                   : TypeClassLength(c) == 4 ? DX | AX
                                                             : EDX | EAX);
        }
    };
    for (TypeClass from : classes)
        for (TypeClass to : classes) {
            if (from == to) continue;
            for (int source = 0; source < 4; ++source)
                for (int result = 1; result < 5; ++result) {
                    // A dividend is twice as wide as its divisor, so the fourth result kind
                    // applies to doublings alone: U1 to I2 is kept (2 = 2 * 1), U1 to I4 is
                    // skipped (4 is not 2).
                    if (result == 4 && TypeClassLength(to) != 2 * TypeClassLength(from)) continue;
                    InsertInstructionBefore(
                        BlockRing(&block_),
                        MakeConvert(operand(from, source, 1), operand(to, result, 0), to, from));
                }
        }
    std::vector<std::string> open = Settle();
    EXPECT_TRUE(open.empty()) << open.size() << " open";
    for (size_t i = 0; i < open.size() && i < 20; ++i) ADD_FAILURE() << open[i];
}

}  // namespace
