// Reductions on instructions in a block ring: what each rewrite leaves.
#include "cg/x86/reductions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cg/blocks.h"
#include "cg/list_edit.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "cg/x86/selection.h"
#include "tests/x86/x86_fixture.h"

using namespace reg;

namespace {

// Tests put instructions into a ring with Add, rewrite them and read the ring back. Reduce also
// checks that the selection would choose the reduction; a test that calls ReductionSlot itself
// checks the rewrite alone.
class Reductions : public X86Fixture {
  protected:
    // Selects, checks the reduction chosen and runs it.
    Instruction* Reduce(Instruction* ins, ReductionCode want) {
        const SelectionEntry* e = SelectTableEntry(ins, nullptr, 0);
        // This check does not stop the test: if the selection picks another entry, the wanted
        // routine still runs, so later failures may only follow from this one.
        EXPECT_EQ(e->generate, GenerateCodeOf(want));
        ReductionRoutine routine = ReductionSlot(want);
        EXPECT_NE(routine, nullptr);
        ins->head.state = SEL_NOT_SELECTED;
        // Where a test looks at the returned instruction, it is the first of the new sequence.
        // That may be an inserted one or the instruction passed in, changed in place.
        return routine(ins);
    }
    static int32_t Value(const OperandName* c) { return static_cast<int32_t>(c->c.int_low); }
};

TEST_F(Reductions, IdentitiesBecomeMovesAndNegations) {
    OperandName* x = MakeMemName(1, 0, 0, TypeClass::I4);
    OperandName* r = MakeMemName(1, 4, 0, TypeClass::I4);
    Instruction* move =
        Reduce(Add(MakeBinary(O_PLUS, x, MakeIntConstName(0), r, TypeClass::I4)), R_MAKEMOVE);
    ASSERT_EQ(Ring(), std::vector<Instruction*>{move});
    EXPECT_EQ(move->head.opcode, O_GETS);
    EXPECT_EQ(move->operands[0], x);
    EXPECT_EQ(move->result, r);
    // x and r are different places in memory and x86 has no such move, so the new move needs a
    // further reduction that loads x into a register. Reductions are numbered from kFirstReduction
    // among the generate codes.
    EXPECT_EQ(SelectTableEntry(move, nullptr, 0)->generate, R_MOVOP1REG + kFirstReduction);

    Instruction* neg =
        Reduce(Add(MakeBinary(O_MINUS, MakeIntConstName(0), x, x, TypeClass::I4)), R_MAKENEG);
    EXPECT_EQ(neg->head.opcode, O_UMINUS);
    EXPECT_EQ(neg->operands[0], x);
    // Operand and result are the same memory here, so the negation can be encoded at once, unlike
    // the move above.
    EXPECT_EQ(SelectTableEntry(neg, nullptr, 0)->generate, G_M1);
}

TEST_F(Reductions, NegativeConstantsAndShiftCounts) {
    OperandName* eax = MakeRegName(EAX);
    Instruction* add = Add(MakeBinary(O_PLUS, eax, MakeIntConstName(-5), eax, TypeClass::I4));
    // x + (-5) is x - 5. The instruction is changed in place, so the pointer returned is the one
    // passed in.
    EXPECT_EQ(Reduce(add, R_MAKESUB), add);
    EXPECT_EQ(add->head.opcode, O_MINUS);
    EXPECT_EQ(Value(add->operands[1]), 5);
    EXPECT_EQ(SelectTableEntry(add, nullptr, 0)->generate, G_RC);

    Instruction* shl = Add(MakeBinary(O_LSHIFT, eax, MakeIntConstName(-3), eax, TypeClass::I4));
    Reduce(shl, R_CHANGESHIFT);
    // A 32-bit shift uses the count modulo 32, so -3 becomes 32 - 3 = 29.
    EXPECT_EQ(Value(shl->operands[1]), 29);
    EXPECT_EQ(SelectTableEntry(shl, nullptr, 0)->generate, G_RNSHIFT);
}

TEST_F(Reductions, LeftShiftByOneIsAnAdd) {
    OperandName* ebx = MakeRegName(EBX);
    Instruction* shl = Add(MakeBinary(O_LSHIFT, ebx, MakeIntConstName(1), ebx, TypeClass::U4));
    Reduce(shl, R_ADDRR);
    EXPECT_EQ(shl->head.opcode, O_PLUS);
    // x << 1 equals x + x, so the count gives way to the register itself and both operands are now
    // ebx.
    EXPECT_EQ(shl->operands[1], ebx);
    EXPECT_EQ(SelectTableEntry(shl, nullptr, 0)->generate, G_RR2);
}

TEST_F(Reductions, KnownComparesBranchOneWay) {
    OperandName* eax = MakeRegName(EAX);
    Instruction* ge = Add(MakeCompareBranch(O_GE, eax, MakeIntConstName(0), TypeClass::U4, 1, 2));
    Reduce(ge, R_CMPTRUE);
    // The low digit of this byte is the edge taken when the compare holds, the high digit the edge
    // when it does not. Edges 1 and 2 start as 0x21; an unsigned value is always >= 0, so both
    // digits become 1. The reverse case below, x < 0, gets 0x22.
    EXPECT_EQ(ge->flags.byte, 0x11);
    // With both outcomes on one edge there is nothing left to test, so no compare is emitted.
    EXPECT_FALSE(DoesInsGenerateCode(ge));
    Instruction* lt = Add(MakeCompareBranch(O_LT, eax, MakeIntConstName(0), TypeClass::U4, 1, 2));
    Reduce(lt, R_CMPFALSE);
    EXPECT_EQ(lt->flags.byte, 0x22);
}

TEST_F(Reductions, WorkOnHalves) {
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::U4);
    Instruction* add = Add(MakeBinary(O_PLUS, m, MakeIntConstName(0x50000), m, TypeClass::U4));
    // The low 16 bits of 0x50000 are zero, so the low word stays as it is and can send no carry
    // upward. Adding 5 to the word at offset 2 is the whole operation.
    Reduce(add, R_CYPHIGH);
    EXPECT_EQ(add->type_class, TypeClass::U2);
    EXPECT_EQ(add->operands[0]->v.offset, 2);
    EXPECT_EQ(Value(add->operands[1]), 5);
    EXPECT_EQ(add->result, add->operands[0]);
    EXPECT_EQ(SelectTableEntry(add, nullptr, 0)->generate, G_MC);
}

TEST_F(Reductions, TemporariesHoldingConstantsGiveWay) {
    OperandName* t = AllocTemp(TypeClass::I4);
    OperandName* seven = MakeIntConstName(7);
    // The flag and the symbol field go together: with TEMP_HOLDS_NAME set, symbol holds a pointer
    // to the operand name whose value the temporary carries.
    t->t.temp_flags |= TEMP_HOLDS_NAME;
    t->t.symbol = reinterpret_cast<uintptr_t>(seven);
    selection_fakes::MarkUndecided(t);
    OperandName* ecx = MakeRegName(ECX);
    Instruction* add = Add(MakeBinary(O_PLUS, ecx, t, ecx, TypeClass::I4));
    Reduce(add, R_TEMP2CONST);
    EXPECT_EQ(add->operands[1], seven);
}

}  // namespace

namespace {

// A divide puts the dividend in the double-width pair, takes the quotient
// from its low half and clobbers the high one; a remainder the reverse.  At
// every width: a byte or word quotient must not come from AH or DX.
TEST_F(Reductions, DivideAndRemainderInFixedRegisters) {
    struct Case {
        uint8_t opcode;
        TypeClass cls, wide;
        RegisterSet a, b, r, pair, result, clobbered;
    } cases[] = {
        {O_DIV, TypeClass::I4, TypeClass::I8, EBX, ECX, ESI, EDX | EAX, EAX, EDX},
        {O_MOD, TypeClass::I4, TypeClass::I8, EBX, ECX, ESI, EDX | EAX, EDX, EAX},
        {O_DIV, TypeClass::I2, TypeClass::I4, BX, CX, SI, DX | AX, AX, DX},
        {O_MOD, TypeClass::I2, TypeClass::I4, BX, CX, SI, DX | AX, DX, AX},
        {O_DIV, TypeClass::U2, TypeClass::U4, BX, CX, SI, DX | AX, AX, DX},
        {O_DIV, TypeClass::I1, TypeClass::I2, BL, CL, DL, AX, AL, AH},
        {O_MOD, TypeClass::I1, TypeClass::I2, BL, CL, DL, AX, AH, AL},
    };
    // For the byte quotient BL / CL into DL, BL is widened into AX, the divide leaves the quotient
    // in AL and the remainder in AH, and a move copies AL to DL. AH is then listed as clobbered.
    for (const Case& c : cases) {
        OperandName* r = MakeRegName(c.r);
        Instruction* div = Add(MakeBinary(c.opcode, MakeRegName(c.a), MakeRegName(c.b), r, c.cls));
        Instruction* widen = Reduce(div, R_DIVREGISTER);
        EXPECT_EQ(widen->head.opcode, O_CONVERT);
        EXPECT_EQ(widen->type_class, c.wide);
        EXPECT_EQ(widen->result->r.regs, c.pair);
        EXPECT_EQ(div->operands[0]->r.regs, c.pair);
        EXPECT_EQ(div->result->r.regs, c.result) << int(c.opcode) << " " << int(c.cls);
        // The half of the pair that does not hold the wanted result is overwritten too. Unless zap
        // names it, a value could be kept there across the divide and lost.
        EXPECT_EQ(div->zap->r.regs, c.clobbered);
        // The caller's result register is filled by a separate move after the divide, because the
        // hardware fixes where the quotient and remainder appear.
        Instruction* move = div->head.next;
        EXPECT_EQ(move->head.opcode, O_GETS);
        EXPECT_EQ(move->result, r);
        EXPECT_EQ(SelectTableEntry(div, nullptr, 0)->generate, G_R2);
    }
}

// A word dividend widened into DX:AX: only CWD (or clearing DX) fits that
// pair, so a source outside AX is moved into AX first, at the source's own
// class, and the widening then encodes.
TEST_F(Reductions, WordWidenedIntoDxAxGoesThroughAx) {
    struct Case {
        TypeClass wide, from;
        OperandName* source;
        uint8_t from_ax;  // the widening's generate code once in AX
    } cases[] = {
        {TypeClass::I4, TypeClass::I2, MakeRegName(BX), G_SIGNEX},
        {TypeClass::I4, TypeClass::I2, MakeMemName(1, 0, 0, TypeClass::I2), G_SIGNEX},
        {TypeClass::U4, TypeClass::U2, MakeRegName(SI), GenerateCodeOf(R_CLRHIGH_R)},
    };
    for (const Case& c : cases) {
        Instruction* widen = Add(MakeConvert(c.source, MakeRegName(DX | AX), c.wide, c.from));
        // The two reductions run in this order on the same instruction: R_DOCVT accepts the
        // conversion, and the next selection finds that its source is outside AX and asks for the
        // load.
        Reduce(widen, R_DOCVT);
        Instruction* load = Reduce(widen, R_MOVOP1REG);
        EXPECT_EQ(load->operands[0], c.source);
        EXPECT_EQ(load->type_class, c.from);
        EXPECT_EQ(widen->operands[0], load->result);
        // The register choice gives the temporary AX.
        widen->operands[0] = MakeRegName(AX);
        EXPECT_EQ(SelectTableEntry(widen, nullptr, 0)->generate, c.from_ax);
    }
}

TEST_F(Reductions, ShiftCountIntoCl) {
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::I4);
    OperandName* n = MakeMemName(1, 4, 0, TypeClass::I4);
    Instruction* shl = Add(MakeBinary(O_LSHIFT, m, n, m, TypeClass::I4));
    // A variable shift on x86 takes its count from CL only. One byte of the I4 count is enough,
    // since the hardware ignores all but the low five bits for a 32-bit value, so the load is a
    // conversion to U1.
    Instruction* cnv = Reduce(shl, R_OP2CL);
    EXPECT_EQ(cnv->result->r.regs, CL);
    EXPECT_EQ(cnv->type_class, TypeClass::U1);
    EXPECT_EQ(shl->operands[1]->r.regs, CL);
    EXPECT_EQ(SelectTableEntry(shl, nullptr, 0)->generate, G_CLSHIFT);
}

TEST_F(Reductions, EightBytesFromFourBytes) {
    OperandName* q = MakeMemName(1, 0, 0, TypeClass::I8);
    OperandName* d = MakeMemName(1, 8, 0, TypeClass::I4);
    Instruction* cdq = Add(MakeConvert(d, q, TypeClass::I8, TypeClass::I4));
    ReductionSlot(R_CDQ)(cdq);
    std::vector<Instruction*> ring = Ring();
    // The low half is stored at 0, the high half at 4, and the high half is then shifted right by
    // 31 to leave only copies of the sign: -2 gives -1, and 5 gives 0.
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring[0]->result->v.offset, 0);
    EXPECT_EQ(ring[1]->result->v.offset, 4);
    EXPECT_EQ(ring[2]->head.opcode, O_RSHIFT);
    EXPECT_EQ(Value(ring[2]->operands[1]), 31);

    OperandName* u = MakeMemName(2, 0, 0, TypeClass::U8);
    Instruction* zext = Add(MakeConvert(MakeRegName(EAX), u, TypeClass::U8, TypeClass::U4));
    ReductionSlot(R_CLRHIGH_D)(zext);
    // The conversion itself turns into the move of the low half, and a new move behind it clears
    // the high half. The ring still holds the three instructions from above, so the second is
    // reached through next.
    EXPECT_EQ(zext->head.opcode, O_GETS);
    EXPECT_EQ(zext->result->v.offset, 0);
    Instruction* high = zext->head.next;
    EXPECT_EQ(high->result->v.offset, 4);
    EXPECT_EQ(Value(high->operands[0]), 0);
}

}  // namespace

namespace {

// An 8-byte add is an add of the low halves and an add with carry of the
// high halves; an index the result overwrites sends it through a
// temporary and two moves.
TEST_F(Reductions, EightByteAddOnHalves) {
    OperandName* a = MakeMemName(1, 0, 0, TypeClass::I8);
    OperandName* b = MakeMemName(1, 8, 0, TypeClass::I8);
    OperandName* pair = MakeRegName(EDX | EAX);
    Instruction* add = Add(MakeBinary(O_PLUS, a, b, pair, TypeClass::I8));
    // The returned instruction is the new low-half add; the original one becomes the add with
    // carry. The low half has to come first, with nothing between them that changes the carry.
    Instruction* low = Reduce(add, R_SPLITOP);
    EXPECT_EQ(low->head.opcode, O_PLUS);
    EXPECT_EQ(low->result->r.regs, EAX);
    EXPECT_EQ(low->operands[1]->v.offset, 8);
    EXPECT_EQ(add->head.opcode, 2);  // adc
    EXPECT_EQ(add->result->r.regs, EDX);
    EXPECT_EQ(add->operands[0]->v.offset, 4);
    EXPECT_EQ(add->type_class, TypeClass::I4);
    EXPECT_NE(low->ins_flags & 0x20, 0);
    EXPECT_NE(add->ins_flags & 0x20, 0);
    // The result is neither operand: computed in a register first.
    EXPECT_EQ(SelectTableEntry(add, nullptr, 0)->generate, GenerateCodeOf(R_USEREGISTER));

    OperandName* ebx = MakeRegName(EBX);
    OperandName* through = MakeIndexName(ebx, nullptr, 0, TypeClass::I8);
    OperandName* into = MakeRegName(ECX | EBX);
    // The result's low half is EBX, which is also the address of the first operand. Writing it
    // after the low subtraction would destroy the address before the high half at [EBX+4] is read.
    Instruction* sub = Add(MakeBinary(O_MINUS, through, b, into, TypeClass::I8));
    // The subtraction is already in the ring, so its own position is before - 1. The rewrite adds
    // three instructions: the sbb and the two moves into EBX and ECX.
    const size_t before = Ring().size();
    Reduce(sub, R_SPLITOP);
    std::vector<Instruction*> ring = Ring();
    ASSERT_EQ(ring.size(), before + 3);
    EXPECT_EQ(ring[before - 1]->head.opcode, O_MINUS);
    EXPECT_EQ(ring[before]->head.opcode, 4);  // sbb
    EXPECT_EQ(ring[before + 1]->head.opcode, O_GETS);
    EXPECT_EQ(ring[before + 1]->result->r.regs, EBX);
    EXPECT_EQ(ring[before + 2]->result->r.regs, ECX);
}

TEST_F(Reductions, PushesOfPairs) {
    OperandName* q = MakeMemName(1, 0, 0, TypeClass::U8);
    Instruction* push = Add(MakeUnary(43, q, nullptr, TypeClass::U8));
    Reduce(push, R_SPLITUNARY);
    std::vector<Instruction*> ring = Ring();
    ASSERT_EQ(ring.size(), 2u);
    // The stack grows downward, so the half pushed first lands at the higher address. Pushing
    // offset 4 before offset 0 leaves the value in memory order on the stack.
    EXPECT_EQ(ring[0]->operands[0]->v.offset, 4);  // the high half first
    EXPECT_EQ(ring[1]->operands[0]->v.offset, 0);

    OperandName* far = MakeMemName(2, 0, 0, TypeClass::CP);
    Instruction* fpush = Add(MakeUnary(43, far, nullptr, TypeClass::CP));
    // A CP operand keeps a four-byte offset at 0 and a two-byte segment at 4. The original push is
    // narrowed to the segment, and a new one for the offset follows it.
    Reduce(fpush, R_SPLITPUSH);
    EXPECT_EQ(fpush->type_class, TypeClass::U2);
    EXPECT_EQ(fpush->operands[0]->v.offset, 4);
    EXPECT_EQ(fpush->head.next->type_class, TypeClass::U4);
    EXPECT_EQ(fpush->head.next->operands[0]->v.offset, 0);
}

TEST_F(Reductions, MemoryValueRewrites) {
    cg_options.processor = 5;
    cg_options.size_speed = 0;
    OperandName* b = MakeMemName(1, 7, 0, TypeClass::I1);
    OperandName* eax = MakeRegName(EAX);
    Instruction* sex = Add(MakeConvert(b, eax, TypeClass::I4, TypeClass::I1));
    // The dword at 4 covers bytes 4 to 7, so in little-endian order the wanted byte is its top
    // byte. An arithmetic shift right by 24 brings it down and fills the rest with its sign.
    ReductionSlot(R_CYP_SEX)(sex);
    EXPECT_EQ(sex->head.opcode, O_GETS);
    EXPECT_EQ(sex->operands[0]->v.offset, 4);
    EXPECT_EQ(sex->operands[0]->type_class, TypeClass::I4);
    EXPECT_EQ(Value(sex->head.next->operands[1]), 24);

    // From a word temporary: the dword before its end lives only in its
    // frame slot, so the temporary is kept in memory.
    OperandName* h = AllocTemp(TypeClass::I2);
    Instruction* wide = Add(MakeConvert(h, eax, TypeClass::I4, TypeClass::I2));
    ReductionSlot(R_CYP_SEX)(wide);
    // Starting two bytes early makes the word the upper half of the dword, so here the shift is
    // 16.
    EXPECT_EQ(wide->operands[0]->t.offset, -2);
    EXPECT_EQ(Value(wide->head.next->operands[1]), 16);
    EXPECT_EQ(h->t.usage & (USE_MEMORY | NEEDS_MEMORY), USE_MEMORY | NEEDS_MEMORY);

    OperandName* d = MakeMemName(1, 16, 0, TypeClass::FD);
    Instruction* neg = Add(MakeUnary(O_UMINUS, d, d, TypeClass::FD));
    Instruction* flip = Reduce(neg, R_FLIPSIGN);
    EXPECT_EQ(flip->head.opcode, O_XOR);
    // The sign of an FD value is the top bit of its last byte. For the value at 16 that is byte 16
    // + 7 = 23, and XOR with 0x80 flips only that bit, with no floating-point load.
    EXPECT_EQ(flip->operands[0]->v.offset, 23);
    EXPECT_EQ(Value(flip->operands[1]), 0x80);
}

}  // namespace

namespace {

// The parser takes a start and an end pointer, so the terminating zero is not part of the number.
OperandName* FloatConst(const char* text) {
    return MakeConstName(ParseDecimalText(text, text + std::strlen(text)));
}

// Floating constants go to memory for the x87 forms, except exact 0 and 1
// (which FLDZ and FLD1 load); the selection then takes the x87 form.
TEST_F(Reductions, FloatingConstantsToMemoryButZeroAndOne) {
    cg_options.processor = 0x33;
    InitRegisterTables();
    OperandName* x = MakeMemName(1, 0, 0, TypeClass::FD);
    struct Case {
        const char* text;
        bool kept;
    } cases[] = {{"2.5", false}, {"1", true}, {"0", true}};
    for (const Case& c : cases) {
        OperandName* k = FloatConst(c.text);
        Instruction* add = Add(MakeBinary(O_PLUS, x, k, x, TypeClass::FD));
        // Unlike Reduce, this goes through selection as a whole, with the reductions it calls for,
        // so the checks below see the final operand.
        SelectInstruction(add);
        if (c.kept) {
            EXPECT_EQ(add->operands[1], k) << c.text;
            EXPECT_EQ(add->u.gen_table->generate, G_UNKNOWN) << c.text;
        } else {
            // The test must stop here if the operand is of another kind, since the next check
            // reads a field that belongs to memory names.
            ASSERT_EQ(add->operands[1]->cls, N_MEMORY) << c.text;
            EXPECT_EQ(add->operands[1]->v.mem_class, 1);
        }
    }
    // The same constant is placed once.
    OperandName* k = FloatConst("2.5");
    EXPECT_EQ(MakeMemoryConstant(k, TypeClass::FD), MakeMemoryConstant(k, TypeClass::FD));
}

}  // namespace

namespace {

TEST_F(Reductions, ConversionLowering) {
    OperandName* b = MakeMemName(1, 0, 0, TypeClass::U1);
    OperandName* d = MakeMemName(1, 8, 0, TypeClass::FD);
    // U1 to FD without an x87: through U4, then "__U4FD".
    Instruction* cnv = Add(MakeConvert(b, d, TypeClass::FD, TypeClass::U1));
    // A conversion's type_class is its target and base_type_class its source. The one U1 to FD
    // step becomes two: a new U1 to U4 conversion in front, and the original now going from U4 to
    // FD.
    Instruction* first = Reduce(cnv, R_DOCVT);
    EXPECT_EQ(first->type_class, TypeClass::U4);
    EXPECT_EQ(first->base_type_class, TypeClass::U1);
    EXPECT_EQ(cnv->base_type_class, TypeClass::U4);
    EXPECT_EQ(SelectTableEntry(first, nullptr, 0)->generate, GenerateCodeOf(R_DOCVT));
    ReductionSlot(R_DOCVT)(first);
    // Into a temporary kept in memory: computed in a register first.
    EXPECT_EQ(SelectTableEntry(first, nullptr, 0)->generate, GenerateCodeOf(R_MOVRESREG));
    EXPECT_EQ(SelectTableEntry(cnv, nullptr, 0)->generate, GenerateCodeOf(R_DOCVT));
    ReductionSlot(R_DOCVT)(cnv);
    EXPECT_EQ(SelectTableEntry(cnv, nullptr, 0)->generate, GenerateCodeOf(R_MAKECALL));
    // The routine row is shared state that later lookups overwrite, so it is read straight after
    // the step that set it.
    EXPECT_STREQ(GetRtRoutineName(CurrentRtRoutineRow()), "__U4FD");

    // FS to I4 calls "__FSI4".
    Instruction* fix = Add(MakeConvert(MakeMemName(2, 0, 0, TypeClass::FS), MakeRegName(EAX),
                                       TypeClass::I4, TypeClass::FS));
    Reduce(fix, R_DOCVT);
    EXPECT_STREQ(GetRtRoutineName(CurrentRtRoutineRow()), "__FSI4");

    // An integer constant converts by a move.
    Instruction* k =
        Add(MakeConvert(MakeIntConstName(7), MakeRegName(EAX), TypeClass::I4, TypeClass::I2));
    Instruction* move = Reduce(k, R_DOCVT);
    EXPECT_EQ(move->head.opcode, O_GETS);

    // Classes without a conversion keep their entry.
    Instruction* none = Add(MakeConvert(MakeMemName(3, 0, 0, TypeClass::PT), MakeRegName(EAX),
                                        TypeClass::I4, TypeClass::PT));
    ReductionSlot(R_DOCVT)(none);
    // Accepting the entry as selected is what ends the work on this instruction; no other
    // reduction is asked for.
    EXPECT_EQ(none->head.state, SEL_SELECTED);
}

// A conversion reads its operand in the source class: loading it into a
// temporary of the target class would ask a word register of a dword, which
// none is, and the load would be reduced again for ever.
TEST_F(Reductions, ConversionOperandLoadsInTheSourceClass) {
    OperandName* w = MakeMemName(1, 0, 0, TypeClass::I2);
    // The target is taken from the register tables, as the first entry of the RG_CWD result list,
    // and is not written out here.
    OperandName* pair = MakeRegName(GetRegisterList(RegClassRow(RG_CWD)[RC_RESULT])[0]);
    Instruction* cnv = Add(MakeConvert(w, pair, TypeClass::I4, TypeClass::I2));
    EXPECT_EQ(Reduce(cnv, R_DOCVT), cnv);
    Instruction* load = Reduce(cnv, R_MOVOP1REG);
    EXPECT_EQ(load->head.opcode, O_GETS);
    EXPECT_EQ(load->type_class, TypeClass::I2);
    EXPECT_EQ(cnv->operands[0], load->result);
    EXPECT_EQ(cnv->base_type_class, TypeClass::I2);
}

TEST_F(Reductions, UseRegisterWhenOperandOneDies) {
    OperandName* eax = MakeRegName(EAX);
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::I4);
    Instruction* add = Add(MakeBinary(O_PLUS, eax, MakeIntConstName(3), m, TypeClass::I4));
    Reduce(add, R_USEREGISTER);
    // Nothing after the add needs eax, so the sum may overwrite it: add eax, 3, then store eax in
    // m. No copy of the operand is made.
    EXPECT_EQ(add->result, eax);
    EXPECT_EQ(add->head.next->result, m);
    EXPECT_EQ(SelectTableEntry(add, nullptr, 0)->generate, G_RC);

    // Live after the add: computed in a new temporary.
    Instruction* again = Add(MakeBinary(O_PLUS, eax, MakeIntConstName(3), m, TypeClass::I4));
    Instruction* use = Add(MakeMove(eax, MakeMemName(1, 4, 0, TypeClass::I4), TypeClass::I4));
    // Liveness is read from the instruction that follows, so the test sets it by hand. With eax
    // still wanted, the order is to copy eax to a temporary, add 3 there, then store the
    // temporary.
    use->head.live.regs = EAX;
    Instruction* load = Reduce(again, R_USEREGISTER);
    EXPECT_EQ(load->operands[0], eax);
    EXPECT_EQ(again->result, load->result);
    EXPECT_EQ(again->operands[0], load->result);
}

// Memory names may overlap, so the segment is saved first.
TEST_F(Reductions, FarPointerMoveOnOffsets) {
    OperandName* p = MakeMemName(1, 0, 0, TypeClass::CP);
    OperandName* q = MakeMemName(1, 8, 0, TypeClass::CP);
    Instruction* mov = Add(MakeMove(p, q, TypeClass::CP));
    Instruction* save = Reduce(mov, R_MAKEU2);
    std::vector<Instruction*> ring = Ring();
    // The segment at 4 is saved, the offset is copied from 0 to 8, and the saved segment is stored
    // at 8 + 4 = 12. If the target began at 2 instead, writing the four offset bytes first would
    // overwrite the segment before it was read.
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring[0], save);
    EXPECT_EQ(save->operands[0]->v.offset, 4);
    EXPECT_EQ(save->type_class, TypeClass::U2);
    EXPECT_EQ(mov->type_class, TypeClass::U4);
    EXPECT_EQ(mov->operands[0]->v.offset, 0);
    EXPECT_EQ(mov->result->v.offset, 8);
    EXPECT_EQ(ring[2]->operands[0], save->result);
    EXPECT_EQ(ring[2]->result->v.offset, 12);
}

}  // namespace

namespace {

TEST_F(Reductions, RuntimeCalls) {
    OperandName* x = MakeMemName(1, 0, 0, TypeClass::FD);
    OperandName* y = MakeMemName(1, 8, 0, TypeClass::FD);
    OperandName* z = MakeMemName(1, 16, 0, TypeClass::FD);
    Instruction* add = Add(MakeBinary(O_PLUS, x, y, z, TypeClass::FD));
    Instruction* first = Reduce(add, R_MAKECALL);
    std::vector<Instruction*> ring = Ring();
    // The sequence is x into EDX:EAX, y into ECX:EBX, the call, and a move of EDX:EAX to z.
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring[0], first);
    EXPECT_EQ(first->result->r.regs, EDX | EAX);
    EXPECT_EQ(ring[1]->result->r.regs, ECX | EBX);
    Instruction* call = ring[2];
    EXPECT_EQ(call->head.opcode, 55);
    // The call's first operand joins all the argument registers, so that both loads count as used
    // by it.
    EXPECT_EQ(call->operands[0]->r.regs, EDX | EAX | ECX | EBX);
    // The third operand's symbol is a label handle cast to an integer; routine numbers lie 33
    // above the table rows.
    EXPECT_EQ(GetRtRoutineNumber(reinterpret_cast<LabelHandle*>(call->operands[2]->v.symbol)),
              CurrentRtRoutineRow() + 33);
    EXPECT_STREQ(GetRtRoutineName(CurrentRtRoutineRow()), "__FDA");
    EXPECT_EQ(call->result->r.regs, EDX | EAX);
    EXPECT_EQ(ring[3]->result, z);
}

// A compare calls the routine before it and branches on the flags it
// returns; the compare itself generates nothing.
TEST_F(Reductions, RuntimeCompare) {
    OperandName* x = MakeMemName(1, 0, 0, TypeClass::FD);
    OperandName* y = MakeMemName(1, 8, 0, TypeClass::FD);
    Instruction* lt = Add(MakeCompareBranch(O_LT, x, y, TypeClass::FD, 1, 2));
    Reduce(lt, R_MAKECMPCALL);
    std::vector<Instruction*> ring = Ring();
    ASSERT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring[2]->head.opcode, 55);
    EXPECT_NE(ring[2]->ins_flags & 0x20, 0);
    // The routine answers in the processor flags, so there is no result register, and no
    // instruction that changes flags may come between the call and the branch.
    EXPECT_EQ(ring[2]->result, nullptr);
    EXPECT_EQ(ring[3], lt);
    // The edges still differ here, unlike in a compare whose outcome is known: the branch remains,
    // and only the compare in front of it is left out. Its operands become plain constants, so x
    // and y are no longer read at this point.
    EXPECT_FALSE(DoesInsGenerateCode(lt));
    EXPECT_EQ(lt->flags.byte, 0x21);
    EXPECT_EQ(Value(lt->operands[0]), 0);
    EXPECT_EQ(Value(lt->operands[1]), 1);
    EXPECT_STREQ(GetRtRoutineName(CurrentRtRoutineRow()), "__FDC");
}

// An I8 remainder calls "__I8D" and takes its result from the list 22
// pair, ECX:ESI when EBX is reserved.
TEST_F(Reductions, RemainderFromTheSecondPair) {
    cg_options.target_switches = 0x1000;
    // The register tables depend on the target switches, so they are set up again after the switch
    // changes and before any operand is reduced.
    InitRegisterTables();
    OperandName* a = MakeMemName(1, 0, 0, TypeClass::I8);
    OperandName* b = MakeMemName(1, 8, 0, TypeClass::I8);
    Instruction* mod = Add(MakeBinary(O_MOD, a, b, a, TypeClass::I8));
    Reduce(mod, R_MAKECALL);
    std::vector<Instruction*> ring = Ring();
    ASSERT_EQ(ring.size(), 4u);
    // The pair that carries the second argument in is also the one that carries the remainder out.
    EXPECT_EQ(ring[1]->result->r.regs, ECX | ESI);
    EXPECT_EQ(ring[2]->result->r.regs, ECX | ESI);
    EXPECT_STREQ(GetRtRoutineName(CurrentRtRoutineRow()), "__I8D");
}

}  // namespace

namespace {

TEST_F(Reductions, ZeroExtensionIntoARegister) {
    OperandName* eax = MakeRegName(EAX);
    Instruction* apart = Add(MakeConvert(MakeRegName(BL), eax, TypeClass::U4, TypeClass::U1));
    // BL lies outside EAX, so the whole register can be cleared first and the byte then moved into
    // AL.
    Instruction* zero = ReductionSlot(R_CLRHIGH_R)(apart);
    EXPECT_EQ(zero->result, eax);
    EXPECT_EQ(Value(zero->operands[0]), 0);
    EXPECT_EQ(apart->head.opcode, O_GETS);
    EXPECT_EQ(apart->result->r.regs, AL);
    EXPECT_EQ(apart->type_class, TypeClass::U1);

    // The source is part of the register: cleared after the move.
    Instruction* inside = Add(MakeConvert(MakeRegName(AL), eax, TypeClass::U4, TypeClass::U1));
    // Clearing EAX first would destroy the source in AL, so the byte move stays in front and the
    // upper bits are masked off afterwards with 0xff.
    EXPECT_EQ(ReductionSlot(R_CLRHIGH_R)(inside), inside);
    Instruction* mark = inside->head.next;
    // The instruction between them lists the rest of EAX as overwritten, so no older value is
    // taken to survive in those bits when the AND reads the full register.
    EXPECT_EQ(mark->zap->r.regs, EAX & ~AL);
    Instruction* mask = mark->head.next;
    EXPECT_EQ(mask->head.opcode, O_AND);
    EXPECT_EQ(Value(mask->operands[1]), 0xff);
}

TEST_F(Reductions, FarPointerFromAnOffset) {
    OperandName* p = MakeMemName(1, 0, 0, TypeClass::CP);
    Instruction* ext = Add(MakeConvert(MakeRegName(EBX), p, TypeClass::CP, TypeClass::U4));
    Instruction* first = ReductionSlot(R_EXTPT)(ext);
    // A plain offset refers to the data segment, so DS supplies the missing half and goes to
    // offset 4, while the offset itself is stored at 0.
    EXPECT_EQ(first->operands[0]->r.regs, DS);
    EXPECT_EQ(first->result->v.offset, 4);
    EXPECT_EQ(ext->head.opcode, O_GETS);
    EXPECT_EQ(ext->result->v.offset, 0);
    EXPECT_EQ(ext->type_class, TypeClass::U4);
}

TEST_F(Reductions, SingleImagesAndMemoryHomes) {
    const char text[] = "2.5";
    OperandName* k = MakeConstName(ParseDecimalText(text, text + 3));
    OperandName* x = MakeMemName(1, 0, 0, TypeClass::FS);
    Instruction* eq = Add(MakeCompareBranch(O_EQ, x, k, TypeClass::FS, 1, 2));
    ReductionSlot(R_FSCONSCMP)(eq);
    EXPECT_EQ(eq->type_class, TypeClass::I4);
    // 2.5 is 1.25 * 2^1: the exponent field is 127 + 1 = 128 and the fraction .25, which gives
    // 0x40200000. Equality with a nonzero constant can compare these bits as an integer.
    EXPECT_EQ(static_cast<uint32_t>(eq->operands[1]->c.int_low), 0x40200000u);

    OperandName* t = AllocTemp(TypeClass::I4);
    selection_fakes::MarkUndecided(t);
    Instruction* add = Add(MakeBinary(O_PLUS, t, MakeIntConstName(1), t, TypeClass::I4));
    ReductionSlot(R_FORCEOP1MEM)(add);
    EXPECT_NE(t->t.usage & USE_MEMORY, 0);
    bool indexed = false;
    // Once memory is forced, the operand's class bits must show memory alone; otherwise a register
    // form could still be chosen.
    EXPECT_EQ(ComputeOperandClassMask(add, &indexed) & 0xf0, CLS_M << kOp1Shift);
}

}  // namespace

namespace {

// An unsigned 8-byte x > 5: one high compare against 0 to the true edge
// when the high half differs, then an unsigned low compare.
TEST_F(Reductions, EightByteCompares) {
    OperandName* x = MakeMemName(1, 0, 0, TypeClass::U8);
    Instruction* gt =
        Add(MakeCompareBranch(O_GT, x, MakeInt64ConstName(5, 0), TypeClass::U8, 1, 3));
    // High halves above zero settle the answer, and unsigned ones cannot be below it, so one test
    // is enough. For x = 0x100000002 the high half is 1 and edge 1 is taken, although the low half
    // 2 is not above 5. Digit 2 in the byte leads on to the next compare.
    Instruction* first = Reduce(gt, R_SPLITCMP);
    std::vector<Instruction*> ring = Ring();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(first->head.opcode, O_NE);
    EXPECT_EQ(first->flags.byte, 0x21);
    EXPECT_EQ(first->operands[0]->v.offset, 4);
    EXPECT_EQ(Value(first->operands[1]), 0);
    EXPECT_EQ(gt->type_class, TypeClass::U4);
    EXPECT_EQ(gt->operands[0]->v.offset, 0);
    EXPECT_EQ(Value(gt->operands[1]), 5);
    EXPECT_EQ(gt->flags.byte, 0x31);

    // Signed: high greater to the true edge, high different to the false
    // edge, then the low halves unsigned.
    OperandName* y = MakeMemName(1, 8, 0, TypeClass::I8);
    Instruction* sgt = Add(MakeCompareBranch(O_GT, y, x, TypeClass::I8, 1, 3));
    // For y = -1 and x = 1, the high halves are -1 and 0: not greater, but different, so the
    // second compare takes edge 3. Only equal high halves reach the last compare, which is
    // unsigned because a low half has no sign bit.
    Instruction* s1 = Reduce(sgt, R_SPLITCMP);
    EXPECT_EQ(s1->head.opcode, O_GT);
    EXPECT_EQ(s1->type_class, TypeClass::I4);
    EXPECT_EQ(s1->flags.byte, 0x21);
    EXPECT_EQ(s1->head.next->head.opcode, O_NE);
    EXPECT_EQ(s1->head.next->flags.byte, 0x23);
    EXPECT_EQ(sgt->type_class, TypeClass::U4);

    Instruction* eq = Add(MakeCompareBranch(O_EQ, y, x, TypeClass::I8, 1, 3));
    // Different high halves already make the values unequal, so that test goes to the false edge
    // 3, and the original compare checks the low halves.
    Instruction* e1 = Reduce(eq, R_SPLITCMP);
    EXPECT_EQ(e1->head.opcode, O_NE);
    EXPECT_EQ(e1->flags.byte, 0x23);
    EXPECT_EQ(eq->head.opcode, O_EQ);
}

}  // namespace

namespace {

TEST_F(Reductions, FarPointerEquality) {
    OperandName* p = MakeMemName(1, 0, 0, TypeClass::CP);
    OperandName* r = MakeRegName(ES | EDI);
    Instruction* eq = Add(MakeCompareBranch(O_EQ, p, r, TypeClass::CP, 1, 3));
    // CMP cannot take a segment register, so ES is first moved into a word temporary. Different
    // segments go to the false edge 3; equal ones go on to the compare of the offsets.
    Instruction* first = Reduce(eq, R_MAKEU4);
    std::vector<Instruction*> ring = Ring();
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(first->operands[0]->r.regs, ES);  // the segment register into a word
    Instruction* segments = ring[1];
    EXPECT_EQ(segments->head.opcode, O_NE);
    EXPECT_EQ(segments->type_class, TypeClass::U2);
    EXPECT_EQ(segments->operands[0]->v.offset, 4);
    EXPECT_EQ(segments->operands[1], first->result);
    EXPECT_EQ(segments->flags.byte, 0x23);
    EXPECT_EQ(eq->type_class, TypeClass::U4);
    EXPECT_EQ(eq->operands[1]->r.regs, EDI);
}

}  // namespace

namespace {

TEST_F(Reductions, FloatingComparesInIntegers) {
    // FS == 0.0 tests every bit but the sign.
    OperandName* s = MakeMemName(1, 0, 0, TypeClass::FS);
    Instruction* eq = Add(MakeCompareBranch(O_EQ, s, MakeIntConstName(0), TypeClass::FS, 1, 2));
    ReductionSlot(R_INTCOMP)(eq);
    EXPECT_EQ(eq->head.opcode, 48);
    EXPECT_EQ(eq->type_class, TypeClass::I4);
    // Zero has two images, 0 and 0x80000000 for -0.0. Masking with 0x7fffffff makes both give
    // zero, where a plain integer compare would miss the second.
    EXPECT_EQ(static_cast<uint32_t>(eq->operands[1]->c.int_low), 0x7fffffffu);

    // FD != 2.5: the high halves first to the true edge, then the low.
    const char text[] = "2.5";
    OperandName* k = MakeConstName(ParseDecimalText(text, text + 3));
    OperandName* d = MakeMemName(1, 8, 0, TypeClass::FD);
    Instruction* ne = Add(MakeCompareBranch(O_NE, d, k, TypeClass::FD, 1, 3));
    Instruction* high = ReductionSlot(R_INTCOMP)(ne);
    EXPECT_EQ(high->head.opcode, O_NE);
    EXPECT_EQ(high->flags.byte, 0x21);
    EXPECT_EQ(high->operands[0]->v.offset, 12);
    // As a double, 2.5 is 0x4004000000000000, so the high half compares with 0x40040000 at offset
    // 8 + 4 = 12. A difference there already proves the values unequal, hence edge 1.
    EXPECT_EQ(static_cast<uint32_t>(high->operands[1]->c.int_low), 0x40040000u);
    EXPECT_EQ(ne->operands[0]->v.offset, 8);
    EXPECT_EQ(ne->type_class, TypeClass::U4);
}

}  // namespace

namespace {

// A constant shifted by a count already in CL: loading CL again chose the
// same entry for ever, so the constant goes into a temporary instead.
TEST_F(Reductions, ConstantShiftedByClLoadsTheConstant) {
    OperandName* cl = MakeRegName(CL);
    OperandName* r = AllocTemp(TypeClass::I4);
    selection_fakes::MarkUndecided(r);
    Instruction* shl = Add(MakeBinary(O_LSHIFT, MakeIntConstName(5), cl, r, TypeClass::I4));
    // A shift cannot work on a constant in place, so 5 is loaded first, and the shift then reads
    // and writes that one register while the count stays in CL.
    Instruction* load = Reduce(shl, R_OP2CL);
    EXPECT_EQ(load->head.opcode, O_GETS);
    EXPECT_EQ(Value(load->operands[0]), 5);
    EXPECT_EQ(shl->operands[0], load->result);
    EXPECT_EQ(shl->result, load->result);
    EXPECT_EQ(shl->operands[1], cl);
    const SelectionEntry* e = SelectTableEntry(shl, nullptr, 0);
    // The next selection must choose something else; the same reduction again would mean no
    // progress.
    EXPECT_NE(e->generate, GenerateCodeOf(R_OP2CL));
}

}  // namespace
