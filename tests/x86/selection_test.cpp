// Selection of single instructions and of a block list: the entries the
// tables give for the cases that matter, the verify conditions, register
// classes, the x87 and run-time sets, and the internal errors.
#include "cg/x86/selection.h"

#include <gtest/gtest.h>

#include <deque>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection_tables.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/selection_fakes.h"
#include "tests/x86/x86_fixture.h"

using namespace reg;

namespace {

class Selection : public X86Fixture {
  protected:
    static OperandName* Reg(RegisterSet r, TypeClass c = TypeClass::U4) {
        OperandName* n = MakeRegName(r);
        n->type_class = c;
        return n;
    }
    static OperandName* Int(int32_t v) { return MakeIntConstName(v); }
    static OperandName* Mem(int32_t offset, TypeClass c = TypeClass::I4) {
        return MakeMemName(1, offset, 0, c);
    }
    static uint8_t Code(const SelectionEntry* e) { return e == nullptr ? 0xff : e->generate; }
};

constexpr uint8_t kAdd = O_PLUS, kMov = O_GETS, kEq = O_EQ;

TEST_F(Selection, AddWithResultInOperandTwoSwapsThenTakesTheRegisterForm) {
    OperandName* eax = Reg(EAX);
    OperandName* ebx = Reg(EBX);
    Instruction* ins = Make(kAdd, TypeClass::I4, ebx, eax, ebx);
    EXPECT_EQ(Code(SelectTableEntry(ins, nullptr, 0)), GenerateCodeOf(R_SWAPOPS));
    SwapOperands(ins);
    EXPECT_EQ(Code(SelectTableEntry(ins, nullptr, 0)), G_RR2);
}

TEST_F(Selection, AddOfZeroIsAMoveUnlessVolatile) {
    OperandName* x = Mem(0);
    Instruction* ins = Make(kAdd, TypeClass::I4, x, x, Int(0));
    EXPECT_EQ(Code(SelectTableEntry(ins, nullptr, 0)), GenerateCodeOf(R_MAKEMOVE));
    x->v.usage |= VAR_VOLATILE;
    EXPECT_EQ(Code(SelectTableEntry(ins, nullptr, 0)), G_MC);
}

TEST_F(Selection, CompareForms) {
    struct Case {
        RegisterSet reg;
        int32_t value;
        uint8_t want;
    } cases[] = {{EBX, 0, G_TEST},
                 {EAX, 1000, G_AC},
                 {EBX, 1000, G_RC},
                 {EAX, 100, G_RC},
                 {EAX, -129, G_AC}};
    for (const Case& c : cases) {
        Instruction* ins = Make(kEq, TypeClass::I4, nullptr, Reg(c.reg), Int(c.value));
        EXPECT_EQ(Code(SelectTableEntry(ins, nullptr, 0)), c.want)
            << std::hex << c.reg << " " << c.value;
    }
}

TEST_F(Selection, MoveOntoItselfGeneratesNothing) {
    OperandName* x = Mem(8);
    Instruction* ins = Make(kMov, TypeClass::I4, x, x);
    EXPECT_EQ(Code(SelectTableEntry(ins, nullptr, 0)), G_NO);
    EXPECT_FALSE(DoesInsGenerateCode(ins));
    Instruction* other = Make(kMov, TypeClass::I4, Mem(12), Reg(EBX));
    EXPECT_EQ(Code(SelectTableEntry(other, nullptr, 0)), G_MR1);
    EXPECT_TRUE(DoesInsGenerateCode(other));
    MarkInsNoCode(other);
    EXPECT_FALSE(DoesInsGenerateCode(other));
}

TEST_F(Selection, UndecidedOperandsEndOnUnknownAndCount) {
    OperandName* a = AllocTemp(TypeClass::I4);
    OperandName* b = AllocTemp(TypeClass::I4);
    OperandName* r = AllocTemp(TypeClass::I4);
    for (OperandName* t : {a, b, r}) selection_fakes::MarkUndecided(t);
    BasicBlock block{};
    block.head.opcode = OP_BLOCK;
    Instruction* add = Make(kAdd, TypeClass::I4, r, a, b);
    Instruction* mov = Make(kMov, TypeClass::I4, Mem(0), Reg(EAX));
    add->head.next = mov;
    mov->head.next = reinterpret_cast<Instruction*>(&block);
    block.head.next = add;
    routine.blocks = &block;
    EXPECT_EQ(ReselectAllEntries(0), 1);
    routine.blocks = nullptr;
    EXPECT_EQ(add->u.gen_table->generate, G_UNKNOWN);
    EXPECT_EQ(add->u.gen_table->reg_class, RG_DBL_NEED);
    EXPECT_EQ(add->head.state, SEL_UNDECIDED);
    EXPECT_EQ(mov->u.gen_table->generate, G_MOVMA);
    // The catch-all's register class restricts all three temporaries.
    EXPECT_EQ(selection_fakes::Restrictions().size(), 3u);
}

TEST_F(Selection, FloatingAddWithAndWithoutAnX87) {
    OperandName* x = Mem(0, TypeClass::FD);
    OperandName* y = Mem(8, TypeClass::FD);
    Instruction* ins = Make(kAdd, TypeClass::FD, Mem(16, TypeClass::FD), x, y);
    EXPECT_EQ(Code(SelectTableEntry(ins, nullptr, 0)), GenerateCodeOf(R_MAKECALL));
    cg_options.processor = 0x33;
    ins->table = nullptr;
    const SelectionEntry* e = SelectTableEntry(ins, nullptr, 0);
    EXPECT_EQ(Code(e), G_UNKNOWN);
    EXPECT_EQ(e->reg_class, RG_8087);
}

TEST_F(Selection, IllegalPairReportsAndSelectsNothing) {
    Instruction* ins = Make(O_POW, TypeClass::U4, Reg(EAX), Reg(EAX), Reg(EBX));
    EXPECT_EQ(SelectTableEntry(ins, nullptr, 0), nullptr);
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{52});
    Instruction* none = Make(36, TypeClass::U4, nullptr, nullptr);
    EXPECT_EQ(SelectTableEntry(none, nullptr, 0), nullptr);
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{52});
}

TEST_F(Selection, UnknownVerifyCodeIsAnInternalError) {
    Instruction* ins = Make(kAdd, TypeClass::I4, Reg(EAX), Reg(EAX), Reg(EBX));
    EXPECT_FALSE(VerifyTableEntry(57, ins));
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{53});
}

// A reduction that leaves its instruction alone lets the next fitting
// entry be taken, so reselection cannot loop on it.
TEST_F(Selection, UnappliedReductionFallsThroughToTheNextEntry) {
    OperandName* a = MakeMemNameSized(1, 0, 0, TypeClass::XX, 64);
    OperandName* b = MakeMemNameSized(1, 64, 0, TypeClass::XX, 64);
    Instruction* ins = Add(Make(kMov, TypeClass::XX, b, a));
    ins->head.live.regs = ESI;
    SelectInstruction(ins);
    // R_MAKESTRMOVE took it: the string form with its addresses loaded.
    EXPECT_EQ(ins->table, reinterpret_cast<SelectionTable*>(const_cast<SelectionEntry*>(
                              GetStringOperationTable().first)));
    ASSERT_EQ(ins->operands[0]->cls, N_INDEXED);
    EXPECT_EQ(ins->operands[0]->i.index->r.regs & ~kSegments, ESI);
}

TEST_F(Selection, ReselectionKeepsTheEntryWhenANewOneWouldReduce) {
    OperandName* x = Mem(0);
    Instruction* ins = Make(kAdd, TypeClass::I4, x, x, Int(5));
    EXPECT_EQ(Code(SelectTableEntry(ins, nullptr, 0)), G_MC);
    ins->operands[1] = Int(0);
    ReselectTableEntry(ins);
    EXPECT_EQ(ins->u.gen_table->generate, G_MC);
    EXPECT_EQ(ins->head.state, SEL_NOT_SELECTED);
}

// The dividend must be in EDX:EAX; elsewhere the divide is reduced.
TEST_F(Selection, DivideClobbersItsRemainderRegister) {
    Instruction* loose = Make(O_DIV, TypeClass::I4, Reg(EAX), Reg(EAX), Reg(EBX));
    EXPECT_EQ(Code(SelectTableEntry(loose, nullptr, 0)), GenerateCodeOf(R_DIVREGISTER));
    Instruction* ins =
        Make(O_DIV, TypeClass::I4, Reg(EAX), Reg(EDX | EAX, TypeClass::U8), Reg(EBX));
    SelectInstruction(ins);
    EXPECT_EQ(ins->u.gen_table->generate, G_R2);
    ASSERT_NE(ins->zap, nullptr);
    EXPECT_EQ(ins->zap->r.regs, EDX);
}

TEST_F(Selection, VerifyConditions) {
    struct Case {
        const char* what;
        uint8_t verify, opcode;
        TypeClass c;
        int32_t op2;
        bool want;
    } cases[] = {
        {"neg", V_OP2NEG, kAdd, TypeClass::I4, -5, true},
        {"neg 0x8000 low", V_OP2NEG, kAdd, TypeClass::I4, static_cast<int32_t>(0xffff8000), false},
        {"neg min", V_OP2NEG, kAdd, TypeClass::I4, INT32_MIN, false},
        {"ac 127", V_AC_BETTER, kAdd, TypeClass::I4, 127, false},
        {"ac 128", V_AC_BETTER, kAdd, TypeClass::I4, 128, true},
        {"pow2 I4 sign", V_OP2POW2, O_DIV, TypeClass::I4, INT32_MIN, false},
        {"pow2 U4 sign", V_OP2POW2, O_DIV, TypeClass::U4, INT32_MIN, true},
        {"pow2 8", V_OP2POW2, O_DIV, TypeClass::I4, 8, true},
        {"pow2 6", V_OP2POW2, O_DIV, TypeClass::I4, 6, false},
        {"lea add", V_LEA, kAdd, TypeClass::I4, 1000, true},
        {"lea mul 9", V_LEA, O_TIMES, TypeClass::I4, 9, true},
        {"lea mul 7", V_LEA, O_TIMES, TypeClass::I4, 7, false},
        {"high zero", V_OP2HIGH_W_ZERO, kAdd, TypeClass::I4, 0xffff, true},
        {"low zero", V_OP2LOW_W_ZERO, kAdd, TypeClass::I4, 0x10000, true},
        {"all ones", V_OP2_FFFFFFFF, O_AND, TypeClass::I4, -1, true},
        {"ge min true", V_CMPTRUE, O_GE, TypeClass::I4, INT32_MIN, true},
        {"ge min U4", V_CMPTRUE, O_GE, TypeClass::U4, 0, true},
        {"le max I1", V_CMPTRUE, O_LE, TypeClass::I1, 127, true},
        {"lt min false", V_CMPFALSE, O_LT, TypeClass::U2, 0, true},
        {"gt max false", V_CMPFALSE, O_GT, TypeClass::U1, 255, true},
        {"gt 254", V_CMPFALSE, O_GT, TypeClass::U1, 254, false},
        {"tst== 0", V_CMPTRUE, 48, TypeClass::U4, 0, true},
        {"tst<> 0", V_CMPFALSE, 47, TypeClass::U4, 0, true},
        {"cmpeq", V_CMPEQ, O_NE, TypeClass::U4, 0, true},
    };
    for (const Case& c : cases) {
        const bool compare = c.opcode >= 47 && c.opcode <= 54;
        Instruction* ins = Make(c.opcode, c.c, compare ? nullptr : Reg(EAX), Reg(EAX), Int(c.op2));
        EXPECT_EQ(VerifyTableEntry(c.verify, ins), c.want) << c.what;
    }
    EXPECT_TRUE(RecordedInternalErrors().empty());
}

TEST_F(Selection, SizeAndProcessorConditions) {
    Instruction* ins = Make(O_LSHIFT, TypeClass::I4, Reg(EAX), Reg(EAX), Int(1));
    EXPECT_TRUE(VerifyTableEntry(V_LSHONE, ins));
    EXPECT_FALSE(VerifyTableEntry(V_SIZE, ins));
    cg_options.size_speed = 100;
    EXPECT_TRUE(VerifyTableEntry(V_SIZE, ins));
    EXPECT_FALSE(VerifyTableEntry(V_LEA, ins));
    cg_options.size_speed = 0;
    EXPECT_TRUE(VerifyTableEntry(V_LEA, ins));
    cg_options.processor = 5;
    EXPECT_FALSE(VerifyTableEntry(V_LEA, ins));  // the result is op1 on a level-5 processor
    EXPECT_TRUE(VerifyTableEntry(V_P5_FXCH, ins));
}

TEST_F(Selection, TimingWordsByProcessorLevel) {
    Instruction* ins =
        Make(O_DIV, TypeClass::I4, Reg(EAX), Reg(EDX | EAX, TypeClass::U8), Reg(EBX));
    SelectTableEntry(ins, nullptr, 0);
    EXPECT_EQ(GetTimingWord(ins), 0x18180001u);
    cg_options.processor = 5;
    EXPECT_EQ(GetTimingWord(ins), 0x18180001u);
    Instruction* fadd = Make(kAdd, TypeClass::FD, Mem(0, TypeClass::FD), Mem(8, TypeClass::FD),
                             Mem(16, TypeClass::FD));
    SelectTableEntry(fadd, nullptr, 0);
    EXPECT_EQ(GetTimingWord(fadd), 0u);  // reductions have no timing
    cg_options.processor = 3;
    Instruction* cmp = Make(kEq, TypeClass::I4, nullptr, Reg(EAX), Reg(EBX));
    SelectTableEntry(cmp, nullptr, 0);
    EXPECT_EQ(GetTimingWord(cmp), 0x02010003u);
    EXPECT_FALSE(UsesCatchAllCompareEntry(cmp));
}

TEST_F(Selection, SwapsMirrorCompares) {
    OperandName* a = Reg(EAX);
    OperandName* b = Reg(EBX);
    Instruction* ins = Make(O_GT, TypeClass::I4, nullptr, a, b);
    SwapCompareOperands(ins);
    EXPECT_EQ(ins->head.opcode, O_LT);
    EXPECT_EQ(ins->operands[0], b);
    Instruction* eq = Make(O_EQ, TypeClass::I4, nullptr, a, b);
    SwapCompareOperands(eq);
    EXPECT_EQ(eq->head.opcode, O_EQ);
    EXPECT_FALSE(IsTunedLogicOpcode(10));
    cg_options.processor = 0x33;
    EXPECT_TRUE(IsTunedLogicOpcode(10));
    EXPECT_FALSE(IsTunedLogicOpcode(9));
}

}  // namespace

// A reduction that computes into a new temporary selects the instruction
// again; the temporary is then undecided, so the reduction is not taken a
// second time.  ESI as the base with no index (a lea of it at offset 0 is
// no plain index move) and as the index, with the result in memory.
TEST_F(Selection, ResultThroughATemporaryEndsOnAGenerateCode) {
    struct Case {
        const char* what;
        uint8_t opcode;
        bool base;
        int32_t offset;
    } cases[] = {{"lea of [esi] as base", 38, true, 0},
                 {"lea of [esi+4] as base", 38, true, 4},
                 {"lea of [esi+4] as index", 38, false, 4},
                 {"load of [esi] as base", kMov, true, 0},
                 {"multiply into [esi] as base", O_TIMES, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetBlock();
        OperandName* esi = Reg(ESI);
        OperandName* at = c.base ? MakeIndexName(nullptr, esi, c.offset, TypeClass::U4)
                                 : MakeIndexName(esi, nullptr, c.offset, TypeClass::U4);
        if (c.opcode == O_TIMES)
            Add(Make(O_TIMES, TypeClass::I4, at, Reg(EAX), Int(10)));
        else
            Add(Make(c.opcode, TypeClass::U4, Mem(0, TypeClass::U4), at));
        routine.blocks = &block_;
        ReselectAllEntries(1);
        const std::vector<Instruction*> ring = Ring();
        EXPECT_EQ(ring.size(), 2u);
        for (Instruction* ins : ring) {
            ASSERT_NE(ins->u.gen_table, nullptr);
            EXPECT_FALSE(IsReductionCode(ins->u.gen_table->generate));
        }
    }
}
