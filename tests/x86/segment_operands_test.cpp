// The trailing segment operand follows the operand it belongs to.
#include "cg/x86/segment_operands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cg/blocks.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/decimal.h"
#include "cg/x86/reductions.h"
#include "cg/x86/selection.h"
#include "cg/x86/two_operand_form.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection_codes.h"
#include "cg/x86/selection_tables.h"
#include "tests/x86/x86_fixture.h"

namespace {

// Builds instructions by hand with ES as the segment operand. The tests recognise it by comparing
// pointers with es, so they must use this one operand name throughout.
class SegmentOperands : public X86Fixture {
  protected:
    OperandName* es = nullptr;
    void SetUp() override {
        X86Fixture::SetUp();
        es = MakeRegName(reg::ES);
    }
    // Puts es directly after the instruction's own operands, so a unary instruction has it at
    // index 1 and a binary one at index 2. The value 0x21 in index_needs is a marker: the tests
    // look for it afterwards to see that this field travels with the operand. Call it once per
    // instruction, since a second call would append es again.
    Instruction* WithSegment(Instruction* ins) {
        ins->operands[ins->num_operands++] = es;
        ins->t.index_needs = 0x21;
        return ins;
    }
};

// Memory class alone does not decide the answer: two labels of class 1 differ, the run-time label
// using a segment and the ordinary code label not. An indexed operand counts even with no index
// and a zero offset.
TEST_F(SegmentOperands, WhichOperandsUseASegment) {
    OperandName* base = MakeRegName(reg::EBX);
    struct Case {
        OperandName* op;
        bool uses;
    } cases[] = {
        {MakeIndexName(base, nullptr, 0, TypeClass::U4), true},
        {MakeMemName(1, 0, 0, TypeClass::U4), true},
        {MakeMemName(1, 0, 5, TypeClass::U4), false},
        {MakeMemName(reinterpret_cast<uintptr_t>(MakeCodeLabel()), 0, 1, TypeClass::U4), false},
        {MakeMemName(reinterpret_cast<uintptr_t>(MakeRuntimeLabel(3)), 0, 1, TypeClass::U4), true},
        {MakeIntConstName(4), false},
        {base, false},
        {AllocTemp(TypeClass::U4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(OperandUsesSegment(c.op), c.uses);
}

// Moved along with a memory operand; kept by the first instruction while
// it still uses that operand, or when only copied.
TEST_F(SegmentOperands, MoveAndCopy) {
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::U4);
    OperandName* r = MakeRegName(reg::EAX);
    struct Case {
        bool keep, a_still_uses;
        bool a_keeps;
    } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}};
    for (const Case& c : cases) {
        // When a_still_uses is false, a is a plain register move that still carries the segment
        // operand, as an instruction does just after its memory operand has been taken away.
        Instruction* a = WithSegment(MakeUnary(O_GETS, c.a_still_uses ? m : r, r, TypeClass::U4));
        Instruction* b = MakeUnary(O_GETS, m, r, TypeClass::U4);
        if (c.keep)
            CopySegmentForOperand(a, b, 0);
        else
            MoveSegmentForOperand(a, b, 0);
        EXPECT_TRUE(CarriesSegmentOperand(b));
        // b is unary, so its trailing slot is index 1.
        EXPECT_EQ(b->operands[1], es);
        EXPECT_EQ(b->t.index_needs, 0x21);
        EXPECT_EQ(CarriesSegmentOperand(a), c.a_keeps);
    }
    // A register operand needs none: nothing moves.
    Instruction* a = WithSegment(MakeUnary(O_GETS, m, r, TypeClass::U4));
    // Here b stores: its operand 0 is a register and its result is the memory. Asking about the
    // operand therefore moves nothing, while asking about the result does. In both calls a still
    // loads m, so it keeps its own segment operand.
    Instruction* b = MakeUnary(O_GETS, r, m, TypeClass::U4);
    MoveSegmentForOperand(a, b, 0);
    EXPECT_FALSE(CarriesSegmentOperand(b));
    MoveSegmentForResult(a, b);
    EXPECT_TRUE(CarriesSegmentOperand(b));
    EXPECT_TRUE(CarriesSegmentOperand(a));
}

// A segment operand may go when the named result or operand is the instruction's sole use of
// memory. The update reads and writes m, so neither call may drop it: the other side still needs
// the segment. The store and the load each touch memory on one side and lose it.
TEST_F(SegmentOperands, DroppedWhenCovered) {
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::U4);
    OperandName* r = MakeRegName(reg::EAX);
    Instruction* store = WithSegment(MakeUnary(O_GETS, r, m, TypeClass::U4));
    DropSegmentIfResultCovers(store);
    EXPECT_FALSE(CarriesSegmentOperand(store));
    Instruction* update = WithSegment(MakeBinary(O_PLUS, m, r, m, TypeClass::U4));
    DropSegmentIfResultCovers(update);
    EXPECT_TRUE(CarriesSegmentOperand(update));
    DropSegmentIfOperandCovers(update, 0);
    EXPECT_TRUE(CarriesSegmentOperand(update));
    Instruction* load = WithSegment(MakeBinary(O_PLUS, m, r, r, TypeClass::U4));
    DropSegmentIfOperandCovers(load, 0);
    EXPECT_FALSE(CarriesSegmentOperand(load));
    // The count falls from 3 to 2: the segment operand goes and the two operands of the addition
    // stay.
    EXPECT_EQ(load->num_operands, 2);
}

// Loads and stores through temporaries take the segment operand along.
TEST_F(SegmentOperands, TemporaryRewritesMoveIt) {
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::U4);
    OperandName* r = MakeRegName(reg::EAX);
    Instruction* add = WithSegment(Add(MakeBinary(O_PLUS, m, r, r, TypeClass::U4)));
    // The reduction returns the new load that now reads m. The addition is left with registers and
    // temporaries, so it has to give the segment operand up.
    Instruction* load = ReductionSlot(R_MOVOP1TEMP)(add);
    EXPECT_TRUE(CarriesSegmentOperand(load));
    EXPECT_FALSE(CarriesSegmentOperand(add));
    Instruction* store = WithSegment(Add(MakeBinary(O_PLUS, r, r, m, TypeClass::U4)));
    ReductionSlot(R_MOVRESMEM)(store);
    EXPECT_FALSE(CarriesSegmentOperand(store));
    // In this direction the new instruction comes after the old one: the addition writes a
    // temporary and the following move stores it into m.
    EXPECT_TRUE(CarriesSegmentOperand(store->head.next));
    EXPECT_EQ(store->head.next->result, m);
}

// Both halves of a split address the same storage: each carries it.
TEST_F(SegmentOperands, SplitHalvesEachCarryIt) {
    OperandName* m1 = MakeMemName(1, 0, 0, TypeClass::U8);
    OperandName* m2 = MakeMemName(1, 8, 0, TypeClass::U8);
    for (ReductionCode r : {R_SPLITMOVE, R_SPLITNEG}) {
        // Without a fresh block, Ring would also return the instructions left by the previous
        // split.
        ResetBlock();
        Instruction* ins = WithSegment(
            Add(MakeUnary(r == R_SPLITMOVE ? O_GETS : O_UMINUS, m1, m2, TypeClass::U8)));
        ReductionSlot(r)(ins);
        for (Instruction* i : Ring()) EXPECT_TRUE(CarriesSegmentOperand(i)) << X86ReductionName(r);
    }
}

// Every rewrite: each instruction left that touches memory carries the
// segment operand in its trailing slot, none that does not carries one,
// and no operand of the opcode's own is the segment register.
class SegmentThroughReductions : public SegmentOperands {
  protected:
    // Symbol 1 with class 0 is ordinary memory that uses a segment. The cases tell their operands
    // apart by offset, for example 0, 8 and 16 for three 8-byte values.
    OperandName* Mem(int32_t offset, TypeClass c) { return MakeMemName(1, offset, 0, c); }
    OperandName* Reg(RegisterSet r) { return MakeRegName(r); }
    // The parser takes the start and the end of the text, the end being one past the last
    // character.
    OperandName* Float(const char* text) {
        return MakeConstName(ParseDecimalText(text, text + std::strlen(text)));
    }
    // Looks at the whole block, so it does not matter how many instructions a rewrite produced or
    // where it put them. For a binary instruction that touches memory, count is 2, es must be at
    // index 2 and num_operands must be 3.
    void Check(const std::string& what) {
        // Counts the instructions that use a segment. Without the final check on it, a rewrite
        // that lost its memory operand altogether would pass.
        int memory = 0;
        for (Instruction* i : Ring()) {
            if (i->head.opcode == 55) continue;  // the call's label is its own
            // The count comes from the opcode because num_operands already includes the segment
            // operand and could not show that it sits in the right slot.
            const int count = LookupOpcodeOperandCount(i);
            for (int k = 0; k < count; ++k) EXPECT_NE(i->operands[k], es) << what;
            if (!InstructionUsesSegment(i)) {
                EXPECT_FALSE(CarriesSegmentOperand(i)) << what;
                continue;
            }
            ++memory;
            // This must end the check on failure, since the lines below read the trailing slot. It
            // leaves Check alone, and the calling test continues with its next case.
            ASSERT_TRUE(CarriesSegmentOperand(i)) << what;
            EXPECT_EQ(i->num_operands, count + 1) << what;
            EXPECT_EQ(i->operands[count], es) << what;
            EXPECT_EQ(i->t.index_needs, 0x21) << what;
        }
        EXPECT_GT(memory, 0) << what;
    }
};

TEST_F(SegmentThroughReductions, KeptWithTheMemoryItBelongsTo) {
    using namespace reg;
    const TypeClass U1 = TypeClass::U1, U2 = TypeClass::U2, U4 = TypeClass::U4, I1 = TypeClass::I1,
                    I4 = TypeClass::I4, U8 = TypeClass::U8, I8 = TypeClass::I8, CP = TypeClass::CP,
                    FD = TypeClass::FD;
    // A row names one rewrite and an instruction it applies to. In the labels m, n and k stand for
    // memory operands, and an 8 after the letter for a 64-bit one. To cover another reduction, add
    // a row whose instruction touches memory both before and after the rewrite, or Check will
    // fail.
    struct Case {
        const char* what;
        ReductionCode reduction;
        bool select;  // the reduction reads the chosen entry's registers
        // The instruction is built when the row runs, after the block has been reset, not when the
        // table is set up. The functions capture by reference, so they may be called only while
        // this test's locals exist.
        std::function<Instruction*()> make;
    } cases[] = {
        {"m+0", R_MAKEMOVE, false,
         [&] { return MakeBinary(O_PLUS, Mem(0, I4), MakeIntConstName(0), Reg(EAX), I4); }},
        {"eax&m", R_MOVOP2, false,
         [&] { return MakeBinary(O_AND, Reg(EAX), Mem(0, I4), Reg(EAX), I4); }},
        {"into m from eax", R_SAVEFACE, false,
         [&] { return MakeBinary(O_TIMES, Reg(EAX), Reg(EBX), Mem(0, I4), I4); }},
        {"m into eax", R_MULSAVEFACE, false,
         [&] { return MakeBinary(O_TIMES, Mem(0, I4), Reg(EBX), Reg(EBX), I4); }},
        {"eax=m+3", R_MOVOP1RES, false,
         [&] { return MakeBinary(O_PLUS, Mem(0, I4), MakeIntConstName(3), Reg(EAX), I4); }},
        {"m/ecx", R_DIVREGISTER, true,
         [&] { return MakeBinary(O_DIV, Reg(EBX), Reg(ECX), Mem(0, I4), I4); }},
        {"m<<n", R_OP2CL, false,
         [&] { return MakeBinary(O_LSHIFT, Mem(0, I4), Mem(4, I4), Mem(0, I4), I4); }},
        {"m2=m+3", R_OP1RESTEMP, false,
         [&] { return MakeBinary(O_PLUS, Mem(0, I4), MakeIntConstName(3), Mem(4, I4), I4); }},
        {"m2=m+3", R_USEREGISTER, false,
         [&] { return MakeBinary(O_PLUS, Mem(0, I4), MakeIntConstName(3), Mem(4, I4), I4); }},
        {"push byte", R_EXT_PUSH1, false, [&] { return MakeUnary(43, Mem(0, U1), nullptr, U1); }},
        {"zext into m", R_CLRHIGH_D, false,
         [&] { return MakeConvert(Reg(EAX), Mem(0, U8), U8, U4); }},
        {"sext into m", R_CDQ, false, [&] { return MakeConvert(Mem(8, I4), Mem(0, I8), I8, I4); }},
        {"byte to pair", R_CONVERT_UP, false,
         [&] { return MakeConvert(Mem(0, U1), Reg(EDX | EAX), U8, U1); }},
        {"word to eax", R_CLRHIGH_W, false,
         [&] { return MakeConvert(Mem(0, U2), Reg(EAX), U4, U2); }},
        {"byte to eax", R_CYP_SEX, false,
         [&] { return MakeConvert(Mem(0, I1), Reg(EAX), I4, I1); }},
        {"m+=2", R_DOUBLEHALF, false,
         [&] { return MakeBinary(O_PLUS, Mem(0, U4), MakeIntConstName(2), Mem(0, U4), U4); }},
        {"equal halves", R_HIGHLOWMOVE, false,
         [&] { return MakeMove(MakeUint32ConstName(0x00050005), Mem(0, U4), U4); }},
        {"test m", R_U_TEST, false,
         [&] { return MakeCompareBranch(47, Mem(0, U4), MakeIntConstName(0), U4, 1, 2); }},
        {"eax-m", R_NEGADD, false,
         [&] { return MakeBinary(O_MINUS, Reg(EAX), Mem(0, U4), Reg(EAX), U4); }},
        {"m8 > 5", R_SPLITCMP, false,
         [&] { return MakeCompareBranch(O_GT, Mem(0, U8), MakeIntConstName(5), U8, 1, 2); }},
        {"m8 < n8", R_SPLITCMP, false,
         [&] { return MakeCompareBranch(O_LT, Mem(0, I8), Mem(8, I8), I8, 1, 2); }},
        {"m8 = n8 + k8", R_SPLITOP, false,
         [&] { return MakeBinary(O_PLUS, Mem(0, I8), Mem(8, I8), Mem(16, I8), I8); }},
        {"push far", R_SPLITPUSH, false, [&] { return MakeUnary(43, Mem(0, CP), nullptr, CP); }},
        {"high move", R_CYPHIGH, false, [&] { return MakeMove(Mem(0, U8), Reg(EAX), U8); }},
        {"low move", R_CYPLOW, false, [&] { return MakeMove(Reg(EAX), Mem(0, U8), U8); }},
        {"far move", R_MAKEU2, false, [&] { return MakeMove(Mem(0, CP), Mem(8, CP), CP); }},
        {"far equal", R_MAKEU4, false,
         [&] { return MakeCompareBranch(O_EQ, Mem(0, CP), Mem(8, CP), CP, 1, 2); }},
        {"far from eax", R_EXTPT, false, [&] { return MakeConvert(Reg(EAX), Mem(0, CP), CP, U4); }},
        {"far difference", R_CPSUB, false,
         [&] { return MakeBinary(O_MINUS, Mem(0, CP), Reg(EDX | EAX), Reg(EAX), CP); }},
        {"byte to double", R_DOCVT, false,
         [&] { return MakeConvert(Mem(0, U1), Mem(8, FD), FD, U1); }},
        {"double negate", R_FLIPSIGN, false,
         [&] { return MakeUnary(O_UMINUS, Mem(0, FD), Mem(0, FD), FD); }},
        {"double add", R_MAKECALL, false,
         [&] { return MakeBinary(O_PLUS, Mem(0, FD), Mem(8, FD), Mem(16, FD), FD); }},
        {"double compare", R_MAKECMPCALL, false,
         [&] { return MakeCompareBranch(O_LT, Mem(0, FD), Mem(8, FD), FD, 1, 2); }},
        {"double == 2.5", R_INTCOMP, false,
         [&] { return MakeCompareBranch(O_EQ, Mem(0, FD), Float("2.5"), FD, 1, 2); }},
    };
    for (const Case& c : cases) {
        ResetBlock();
        Instruction* ins = WithSegment(Add(c.make()));
        if (c.select) {
            // For these rows the table has to choose the entry whose code matches the reduction
            // under test. Otherwise the reduction would work with registers meant for another one,
            // so a mismatch ends the test.
            const SelectionEntry* e = SelectTableEntry(ins, nullptr, 0);
            ASSERT_EQ(e->generate, GenerateCodeOf(c.reduction)) << c.what;
        }
        // Set for all rows, so that a reduction starts from the same state whether or not an entry
        // was selected first.
        ins->head.state = SEL_NOT_SELECTED;
        // The returned instruction is not needed, because Check walks the block itself.
        ReductionSlot(c.reduction)(ins);
        Check(std::string(c.what) + " " + X86ReductionName(c.reduction));
    }
}

// The one-memory-operand form's loads and stores take it along too.
TEST_F(SegmentThroughReductions, OneMemoryOperandForm) {
    const TypeClass I4 = TypeClass::I4;
    struct Case {
        const char* what;
        // The common signature hides the helpers' different parameters. In "load second" the first
        // 1 is the operand's index, counted from 0.
        std::function<void(Instruction*)> rewrite;
    } cases[] = {
        {"load first, store", [](Instruction* i) { LoadFirstAndStoreThroughTemp(i); }},
        {"load second", [](Instruction* i) { LoadOperandIntoTemp(i, 1, 1); }},
        {"store", [](Instruction* i) { StoreResultThroughTemp(i); }},
    };
    for (const Case& c : cases) {
        ResetBlock();
        Instruction* ins =
            WithSegment(Add(MakeBinary(O_PLUS, Mem(0, I4), Mem(4, I4), Mem(8, I4), I4)));
        c.rewrite(ins);
        Check(c.what);
    }
    ResetBlock();
    // With EAX as the second operand, the same rewrite leaves no memory in the addition. The
    // segment operand must then be on the load and the store and gone from the addition between
    // them.
    Instruction* ins =
        WithSegment(Add(MakeBinary(O_PLUS, Mem(0, I4), MakeRegName(reg::EAX), Mem(8, I4), I4)));
    LoadFirstAndStoreThroughTemp(ins);
    EXPECT_FALSE(CarriesSegmentOperand(ins));
    // Check also confirms that the load and the store did receive it, which the line above does
    // not show.
    Check("load and store");
}

}  // namespace
