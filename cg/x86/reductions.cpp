// The reductions that rewrite one instruction in place or replace it by
// another: constants folded into the operation, operands exchanged, moves
// for identities, and work on halves.
#include "cg/x86/reductions.h"

#include <cstring>
#include <initializer_list>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/types.h"
#include "cg/flow_edit.h"
#include "cg/internal_errors.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/x86/back_end.h"
#include "cg/x86/conversions.h"
#include "cg/x86/core_services.h"
#include "cg/x86/fpu_predicates.h"
#include "cg/x86/operand_overlap.h"
#include "cg/x86/rt_routines.h"
#include "cg/x86/operand_parts.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"
#include "cg/x86/selection_codes.h"
#include "cg/x86/segment_operands.h"
#include "cg/x86/selection_tables.h"
#include "cg/x86/string_operations.h"
#include "cg/x86/two_operand_form.h"

namespace {

int32_t ConstInt(const OperandName* c) {
    return static_cast<int32_t>(c->c.int_low);
}

// The replacement takes over the segment operand of the memory it touches.
Instruction* Replace(Instruction* ins, Instruction* with) {
    CopySegmentForAnyOperand(ins, with);
    ReplaceInstruction(ins, with);
    return with;
}

// The shift count c becomes c & 31, as the processor takes it.
Instruction* ChangeShift(Instruction* ins) {
    ins->operands[1] = MakeIntConstName(ConstInt(ins->operands[1]) & 31);
    return ins;
}

Instruction* MakeMoveOfOperand1(Instruction* ins) {
    return Replace(ins, MakeMove(ins->operands[0], ins->result, ins->type_class));
}

Instruction* MakeMoveOfOperand2(Instruction* ins) {
    return Replace(ins, MakeMove(ins->operands[1], ins->result, ins->type_class));
}

Instruction* MakeXorOfResult(Instruction* ins) {
    return Replace(ins, MakeBinary(O_XOR, ins->result, ins->result, ins->result, ins->type_class));
}

Instruction* SwapOps(Instruction* ins) {
    SwapOperands(ins);
    return ins;
}

Instruction* SwapCompare(Instruction* ins) {
    SwapCompareOperands(ins);
    return ins;
}

// An add of -c is a subtract of c, and a subtract of -c an add.
Instruction* Negated(Instruction* ins, uint8_t opcode) {
    ins->head.opcode = opcode;
    ins->operands[1] = MakeUint32ConstName(0u - static_cast<uint32_t>(ConstInt(ins->operands[1])));
    ins->table = nullptr;
    return ins;
}

// 0 - x is a negation of x.
Instruction* MakeNeg(Instruction* ins) {
    return Replace(ins, MakeUnary(O_UMINUS, ins->operands[1], ins->result, ins->type_class));
}

// x << 1 is x + x.
Instruction* AddToItself(Instruction* ins) {
    ins->head.opcode = O_PLUS;
    ins->operands[1] = ins->operands[0];
    ins->table = nullptr;
    return ins;
}

Instruction* PushConstantAsDword(Instruction* ins) {
    SetInsClassAndReselect(ins, TypeClass::U4);
    return ins;
}

Instruction* MoveFromEax(Instruction* ins) {
    return Replace(ins, MakeMove(MakeRegName(0x01000003), ins->result, ins->type_class));
}

Instruction* MoveIntoEax(Instruction* ins) {
    return Replace(ins, MakeMove(ins->operands[0], MakeRegName(0x01000003), ins->type_class));
}

// Temporaries known to hold a constant give way to the constant.
Instruction* TempToConst(Instruction* ins) {
    for (int i = LookupOpcodeOperandCount(ins) - 1; i >= 0; --i) {
        OperandName* op = ins->operands[i];
        if (op != nullptr && op->cls == N_TEMP && (op->t.temp_flags & TEMP_HOLDS_NAME) != 0) {
            auto* held = reinterpret_cast<OperandName*>(op->t.symbol);
            if (held != nullptr && held->cls == N_CONSTANT) ins->operands[i] = held;
        }
    }
    return ins;
}

// Operand 1 (or 2) goes into the result first; the result replaces it.
Instruction* MoveOperandToResult(Instruction* ins, int index) {
    Instruction* move = MakeMove(ins->operands[index], ins->result, ins->type_class);
    InsertInstructionBefore(ins, move);
    ins->operands[index] = ins->result;
    SpreadSegmentOperand(ins, {move});
    return move;
}

Instruction* ConvertLow(Instruction* ins) {
    const TypeClass half = HalfClassOf(ins->base_type_class);
    ins->operands[0] = MakeLowHalfOperand(ins->operands[0], ins->type_class);
    ins->base_type_class = half;
    ins->table = nullptr;
    return ins;
}

// The operation done in the half class on one half of each operand.
Instruction* OnHalves(Instruction* ins, bool high) {
    ResetInsSelection(ins);
    auto part = [&](OperandName* op) {
        return high ? MakeHighHalfOperand(op, ins->type_class)
                    : MakeLowHalfOperand(op, ins->type_class);
    };
    // Only the opcode's own operands: a trailing segment operand stays.
    const int count = LookupOpcodeOperandCount(ins);
    for (int i = 0; i < count && i < 2; ++i) ins->operands[i] = part(ins->operands[i]);
    if (ins->head.opcode < 47 && ins->result != nullptr) ins->result = part(ins->result);
    return ins;
}

// The move of a far pointer's offset part.
Instruction* ChopPointer(Instruction* ins) {
    ins->head.opcode = O_GETS;
    ins->operands[0] = MakeOffsetPartOperand(ins->operands[0]);
    SetInsClassAndReselect(ins, TypeClass::U4);
    ins->base_type_class = TypeClass::U4;
    return ins;
}

Instruction* HighCompare(Instruction* ins) {
    ins->operands[0] = MakeHighHalfOperand(ins->operands[0], TypeClass::I4);
    return ins;
}

// Code pointers compare equal by their segments here.
Instruction* CompareCodePointers(Instruction* ins) {
    ins->operands[0] = MakeHighHalfOperand(ins->operands[0], TypeClass::U2);
    SetInsClassAndReselect(ins, TypeClass::U2);
    return ins;
}

// The first registers of the chosen entry's lists.
const uint8_t* ChosenRow(const Instruction* ins) {
    return RegClassRow(ins->u.gen_table->reg_class);
}
OperandName* FirstRegisterOf(const Instruction* ins, int column) {
    const RegisterSet r = GetFirstRegisterOfList(ChosenRow(ins)[column]);
    return r == 0 ? nullptr : MakeRegName(r);
}

// The class of twice the width, keeping the sign.
TypeClass DoubleClassOf(TypeClass c) {
    switch (c) {
        case TypeClass::U1:
            return TypeClass::U2;
        case TypeClass::I1:
            return TypeClass::I2;
        case TypeClass::U2:
            return TypeClass::U4;
        case TypeClass::I2:
            return TypeClass::I4;
        case TypeClass::U4:
            return TypeClass::U8;
        default:
            return TypeClass::I8;
    }
}

// The result comes from the entry's result register and the clobbered
// register joins zap; the moves in and out take the segment operand.
void ResultFromFixedRegister(Instruction* ins, Instruction* load) {
    OperandName* from = FirstRegisterOf(ins, RC_RESULT);
    Instruction* store = nullptr;
    if (ins->result != nullptr && from != nullptr) {
        store = MakeMove(from, ins->result, ins->type_class);
        InsertInstructionAfter(ins, store);
        ins->result = from;
    }
    if (OperandName* clobbered = FirstRegisterOf(ins, RC_CLOBBERED)) ins->zap = clobbered;
    SpreadSegmentOperand(ins, {load, store});
}

// Multiply in fixed registers (and any operation whose operand 1 and
// result have fixed registers).
Instruction* MulRegister(Instruction* ins) {
    OperandName* into = FirstRegisterOf(ins, RC_OP1);
    Instruction* load = MakeMove(ins->operands[0], into, ins->type_class);
    InsertInstructionBefore(ins, load);
    ins->operands[0] = into;
    ResultFromFixedRegister(ins, load);
    return load;
}

// Divide or remainder in fixed registers: the dividend extended to twice
// the width into the entry's register pair.
Instruction* DivRegister(Instruction* ins) {
    OperandName* into = FirstRegisterOf(ins, RC_OP1);
    Instruction* widen =
        MakeConvert(ins->operands[0], into, DoubleClassOf(ins->type_class), ins->type_class);
    InsertInstructionBefore(ins, widen);
    ins->operands[0] = into;
    ResultFromFixedRegister(ins, widen);
    return widen;
}

// A shift count converted into CL (or CX), which replaces it.
Instruction* CountInto(Instruction* ins, RegisterSet reg, TypeClass cls) {
    OperandName* count = MakeRegName(reg);
    // The count is in place already: only an undecided operand keeps the
    // shift from its form, which the register choice settles.
    if (ins->operands[1] == count) {
        ins->head.state = SEL_UNDECIDED;
        return ins;
    }
    Instruction* cnv = MakeConvert(ins->operands[1], count, cls, ins->operands[1]->type_class);
    InsertInstructionBefore(ins, cnv);
    ins->operands[1] = count;
    SpreadSegmentOperand(ins, {cnv});
    return cnv;
}

// The class a conversion or round reads its operands in is the source
// class; other instructions read theirs in their own class.
TypeClass OperandClass(const Instruction* ins) {
    const bool conversion = ins->head.opcode == O_CONVERT || ins->head.opcode == O_ROUND;
    return conversion ? ins->base_type_class : ins->type_class;
}

// An operand moved into a new temporary, of the source class for
// conversions.
Instruction* OperandIntoTemp(Instruction* ins, int index) {
    const TypeClass cls = OperandClass(ins);
    OperandName* t = AllocTemp(cls);
    Instruction* move = MakeMove(ins->operands[index], t, cls);
    InsertInstructionBefore(ins, move);
    ins->operands[index] = t;
    MoveSegmentForOperand(ins, move, 0);
    return move;
}

// t = op1; t = t op op2; result = t.
Instruction* Op1ResultTemp(Instruction* ins) {
    OperandName* t = AllocTemp(ins->type_class);
    Instruction* load = MakeMove(ins->operands[0], t, ins->type_class);
    Instruction* store = MakeMove(t, ins->result, ins->type_class);
    InsertInstructionBefore(ins, load);
    InsertInstructionAfter(ins, store);
    ins->operands[0] = t;
    ins->result = t;
    SpreadSegmentOperand(ins, {load, store});
    return load;
}

// A byte or word pushed as a dword: widened into a U4 temporary first.
Instruction* PushWidened(Instruction* ins) {
    OperandName* t = AllocTemp(TypeClass::U4);
    Instruction* cnv = MakeConvert(ins->operands[0], t, TypeClass::U4, ins->type_class);
    InsertInstructionBefore(ins, cnv);
    ins->operands[0] = t;
    SetInsClassAndReselect(ins, TypeClass::U4);
    SpreadSegmentOperand(ins, {cnv});
    return cnv;
}

// Zero extension into 8 bytes: the low half moved, 0 into the high half.
Instruction* ClearHighDword(Instruction* ins) {
    OperandName* result = ins->result;
    ins->head.opcode = O_GETS;
    ins->result = MakeLowHalfOperand(result, TypeClass::U4);
    ins->base_type_class = TypeClass::XX;
    SetInsClassAndReselect(ins, TypeClass::U4);
    Instruction* high =
        MakeMove(MakeIntConstName(0), MakeHighHalfOperand(result, TypeClass::U4), TypeClass::U4);
    InsertInstructionAfter(ins, high);
    SpreadSegmentOperand(ins, {high});
    return ins;
}

// Sign extension into 8 bytes: both halves get the value, the high half
// is shifted right arithmetically by 31.
Instruction* SignExtendDword(Instruction* ins) {
    OperandName* value = ins->operands[0];
    OperandName* low = MakeLowHalfOperand(ins->result, TypeClass::I4);
    OperandName* high = MakeHighHalfOperand(ins->result, TypeClass::I4);
    Instruction* first = MakeMove(value, low, TypeClass::I4);
    Instruction* second = MakeMove(value, high, TypeClass::I4);
    InsertInstructionBefore(ins, first);
    InsertInstructionBefore(ins, second);
    Instruction* shift = MakeBinary(O_RSHIFT, high, MakeIntConstName(31), high, TypeClass::I4);
    for (Instruction* made : {first, second, shift}) CopySegmentForAnyOperand(ins, made);
    ReplaceInstruction(ins, shift);
    return first;
}

inline constexpr uint8_t kCarryPair = 0x20;  // ins_flags: keep the pair together

OperandName* Low(OperandName* op, TypeClass half) {
    return MakeLowHalfOperand(op, half);
}
OperandName* High(OperandName* op, TypeClass half) {
    return MakeHighHalfOperand(op, half);
}

// The high half's opcode: the carry or borrow goes on.
uint8_t HighOpcode(uint8_t opcode) {
    if (opcode == O_PLUS) return 2;   // adc
    if (opcode == O_MINUS) return 4;  // sbb
    return opcode;
}

// An 8-byte add, subtract, and, or, xor on its halves.
Instruction* SplitOp(Instruction* ins) {
    const TypeClass half = HalfClassOf(ins->type_class);
    OperandName* a = ins->operands[0];
    OperandName* b = ins->operands[1];
    const uint8_t op = ins->head.opcode;
    if (IndexUsesResult(ins, 0) || IndexUsesResult(ins, 1)) {
        // An index the result overwrites: through a temporary.
        OperandName* t = AllocTemp(TypeClass::U8);
        Instruction* low = MakeBinary(op, Low(a, TypeClass::U4), Low(b, TypeClass::U4),
                                      Low(t, TypeClass::U4), TypeClass::U4);
        Instruction* high =
            MakeBinary(HighOpcode(op), High(a, TypeClass::U4), High(b, TypeClass::U4),
                       High(t, TypeClass::U4), TypeClass::U4);
        low->ins_flags |= kCarryPair;
        high->ins_flags |= kCarryPair;
        InsertInstructionBefore(ins, low);
        InsertInstructionBefore(ins, high);
        OperandName* result = ins->result;
        Instruction* move_low =
            MakeMove(Low(t, TypeClass::U4), Low(result, TypeClass::U4), TypeClass::U4);
        Instruction* move_high =
            MakeMove(High(t, TypeClass::U4), High(result, TypeClass::U4), TypeClass::U4);
        for (Instruction* made : {low, high, move_low, move_high})
            CopySegmentForAnyOperand(ins, made);
        ReplaceInstruction(ins, move_low);
        InsertInstructionAfter(move_low, move_high);
        return low;
    }
    Instruction* low = MakeBinary(op, Low(a, half), Low(b, half), Low(ins->result, half), half);
    low->ins_flags |= kCarryPair;
    CopySegmentForAnyOperand(ins, low);
    InsertInstructionBefore(ins, low);
    ins->head.opcode = HighOpcode(op);
    ins->operands[0] = High(a, half);
    ins->operands[1] = High(b, half);
    ins->result = High(ins->result, half);
    ins->ins_flags |= kCarryPair;
    SetInsClassAndReselect(ins, half);
    return low;
}

// An 8-byte move on its halves.
Instruction* SplitMove(Instruction* ins) {
    const TypeClass half = HalfClassOf(ins->type_class);
    OperandName* source = ins->operands[0];
    OperandName* result = ins->result;
    if (IndexUsesResult(ins, 0)) {
        OperandName* t = AllocTemp(TypeClass::U8);
        Instruction* moves[] = {
            MakeMove(Low(source, TypeClass::U4), Low(t, TypeClass::U4), TypeClass::U4),
            MakeMove(High(source, TypeClass::U4), High(t, TypeClass::U4), TypeClass::U4),
            MakeMove(Low(t, TypeClass::U4), Low(result, TypeClass::U4), TypeClass::U4),
            MakeMove(High(t, TypeClass::U4), High(result, TypeClass::U4), TypeClass::U4)};
        for (Instruction* move : moves) CopySegmentForAnyOperand(ins, move);
        for (int i = 0; i < 3; ++i) InsertInstructionBefore(ins, moves[i]);
        ReplaceInstruction(ins, moves[3]);
        return moves[0];
    }
    Instruction* low = MakeMove(Low(source, half), Low(result, half), half);
    CopySegmentForAnyOperand(ins, low);
    InsertInstructionBefore(ins, low);
    ins->operands[0] = High(source, half);
    ins->result = High(result, half);
    SetInsClassAndReselect(ins, half);
    // A low destination that is part of the high source is looked at after it.
    const OperandName* to = low->result;
    const OperandName* high_source = ins->operands[0];
    if (to->cls == N_REGISTER && high_source->cls == N_REGISTER &&
        (to->r.regs & high_source->r.regs) != 0)
        return ins;
    return low;
}

// -x on halves: high = -high; low = -low; high = high - 0 - borrow.
Instruction* SplitNeg(Instruction* ins) {
    const TypeClass half = HalfClassOf(ins->type_class);
    OperandName* high = High(ins->result, half);
    Instruction* first = MakeUnary(O_UMINUS, High(ins->operands[0], half), high, half);
    Instruction* second =
        MakeUnary(O_UMINUS, Low(ins->operands[0], half), Low(ins->result, half), half);
    Instruction* borrow = MakeBinary(4, high, MakeIntConstName(0), high, half);
    for (Instruction* made : {first, second, borrow}) CopySegmentForAnyOperand(ins, made);
    InsertInstructionBefore(ins, first);
    InsertInstructionBefore(ins, second);
    ReplaceInstruction(ins, borrow);
    return first;
}

// A one-operand 8-byte operation on halves; a push pushes the high half
// first, so that the low half lands at the lower address.
Instruction* SplitUnary(Instruction* ins) {
    const TypeClass half = HalfClassOf(
        ins->type_class == TypeClass::FD || ins->type_class == TypeClass::FL ? TypeClass::U8
                                                                             : ins->type_class);
    const bool push = ins->head.opcode == 43;
    Instruction* low = MakeUnary(ins->head.opcode, Low(ins->operands[0], half),
                                 push ? nullptr : Low(ins->result, half), half);
    CopySegmentForAnyOperand(ins, low);
    ins->operands[0] = High(ins->operands[0], half);
    if (!push) ins->result = High(ins->result, half);
    SetInsClassAndReselect(ins, half);
    if (push) {
        InsertInstructionAfter(ins, low);
        return ins;
    }
    InsertInstructionBefore(ins, low);
    return low;
}

// A far pointer pushed as its segment, then its offset.
Instruction* SplitPush(Instruction* ins) {
    OperandName* pointer = ins->operands[0];
    ins->operands[0] = MakeSegmentPartOperand(pointer);
    SetInsClassAndReselect(ins, TypeClass::U2);
    Instruction* offset = MakeUnary(43, MakeOffsetPartOperand(pointer), nullptr, TypeClass::U4);
    InsertInstructionAfter(ins, offset);
    SpreadSegmentOperand(ins, {offset});
    return ins;
}

// A conversion in two steps through the half class of the target.
Instruction* ConvertUp(Instruction* ins) {
    const TypeClass half = HalfClassOf(ins->type_class);
    OperandName* t = AllocTemp(half);
    Instruction* first = MakeConvert(ins->operands[0], t, half, ins->base_type_class);
    InsertInstructionBefore(ins, first);
    ins->operands[0] = t;
    ins->base_type_class = half;
    ins->table = nullptr;
    SpreadSegmentOperand(ins, {first});
    return first;
}

// A move of operand 1's low part.
Instruction* MoveLow(Instruction* ins) {
    ins->head.opcode = O_GETS;
    ins->operands[0] = MakeLowHalfOperand(ins->operands[0], ins->type_class);
    ins->base_type_class = TypeClass::XX;
    ins->table = nullptr;
    return ins;
}

// Zero extension through a temporary: its low half gets the value, its
// high half 0, then the temporary is moved.
Instruction* ClearHigh(Instruction* ins) {
    const TypeClass half = HalfClassOf(ins->type_class);
    OperandName* t = AllocTemp(ins->type_class);
    Instruction* first = MakeMove(ins->operands[0], Low(t, half), half);
    InsertInstructionBefore(ins, first);
    InsertInstructionBefore(ins, MakeMove(MakeIntConstName(0), High(t, half), half));
    ins->head.opcode = O_GETS;
    ins->operands[0] = t;
    ins->base_type_class = TypeClass::XX;
    ins->table = nullptr;
    SpreadSegmentOperand(ins, {first});
    return first;
}

Instruction* MoveIndex(Instruction* ins) {
    return Replace(ins, MakeMove(ins->operands[0]->i.index, ins->result, ins->type_class));
}

// An add of 2 as two adds of 1.
Instruction* DoubleHalf(Instruction* ins) {
    OperandName* half = MakeIntConstName(ConstInt(ins->operands[1]) / 2);
    Instruction* first =
        MakeBinary(ins->head.opcode, ins->operands[0], half, ins->result, ins->type_class);
    InsertInstructionBefore(ins, first);
    ins->operands[0] = ins->result;
    ins->operands[1] = half;
    SpreadSegmentOperand(ins, {first});
    return first;
}

// A 4-byte constant with equal halves: the low word is stored and copied
// to the high word.
Instruction* HighLowMove(Instruction* ins) {
    OperandName* result = ins->result;
    ins->operands[0] = Low(ins->operands[0], TypeClass::U2);
    ins->result = Low(result, TypeClass::U2);
    SetInsClassAndReselect(ins, TypeClass::U2);
    Instruction* copy = MakeMove(ins->result, High(result, TypeClass::U2), TypeClass::U2);
    InsertInstructionAfter(ins, copy);
    SpreadSegmentOperand(ins, {copy});
    return ins;
}

// A 4-byte test on 16-bit halves: high | low tested as U2.
Instruction* WordTest(Instruction* ins) {
    OperandName* t = AllocTemp(TypeClass::U2);
    OperandName* value = ins->operands[0];
    Instruction* first = MakeMove(High(value, TypeClass::U2), t, TypeClass::U2);
    Instruction* merge = MakeBinary(O_OR, t, Low(value, TypeClass::U2), t, TypeClass::U2);
    InsertInstructionBefore(ins, first);
    InsertInstructionBefore(ins, merge);
    ins->operands[0] = t;
    ins->operands[1] = Low(ins->operands[1], TypeClass::U2);
    SetInsClassAndReselect(ins, TypeClass::U2);
    SpreadSegmentOperand(ins, {first, merge});
    return first;
}

// The difference of two far pointers: of their offsets, as I4.
Instruction* PointerDifference(Instruction* ins) {
    return Replace(ins,
                   MakeBinary(O_MINUS, MakeOffsetPartOperand(ins->operands[0]),
                              MakeOffsetPartOperand(ins->operands[1]), ins->result, TypeClass::I4));
}

// A float in memory negated by flipping the sign bit of its last byte.
Instruction* FlipSign(Instruction* ins) {
    OperandName* top =
        MakePartAtOffset(ins->operands[0], ins->operands[0]->size - 1, TypeClass::U1);
    return Replace(ins, MakeBinary(O_XOR, top, MakeIntConstName(0x80), top, TypeClass::U1));
}

// x - y as x + (-y).
Instruction* NegateAndAdd(Instruction* ins) {
    OperandName* t = AllocTemp(TypeClass::U4);
    Instruction* neg = MakeUnary(O_UMINUS, ins->operands[1], t, TypeClass::U4);
    InsertInstructionBefore(ins, neg);
    ins->head.opcode = O_PLUS;
    ins->operands[1] = t;
    ins->table = nullptr;
    SpreadSegmentOperand(ins, {neg});
    return neg;
}

// A 1- or 2-byte value sign-extended by loading the dword that ends at
// its last byte and shifting it right arithmetically.
Instruction* SendToMemory(Instruction* ins, OperandName* name);

Instruction* LoadAndShift(Instruction* ins) {
    OperandName* value = ins->operands[0];
    const int32_t size = value->size;
    // The dword that ends at a temporary's last byte exists only in its
    // frame slot: no register may hold the temporary.
    if (value->cls == N_TEMP) {
        OperandName* master = FindMasterTemp(value);
        SendToMemory(ins, master);
        master->t.usage |= USE_MEMORY | NEEDS_MEMORY;
        value->t.usage |= USE_MEMORY | NEEDS_MEMORY;
    }
    ins->head.opcode = O_GETS;
    ins->operands[0] = MakePartAtOffset(value, size - 4, TypeClass::I4);
    ins->base_type_class = TypeClass::XX;
    SetInsClassAndReselect(ins, TypeClass::I4);
    Instruction* shift = MakeBinary(O_RSHIFT, ins->result, MakeIntConstName((4 - size) * 8),
                                    ins->result, TypeClass::I4);
    InsertInstructionAfter(ins, shift);
    SpreadSegmentOperand(ins, {shift});
    return ins;
}

// A constant operand kept in memory.  On the x87 exact 0 and 1 (not -0)
// stay constants for FLDZ and FLD1: the reduction does not apply.
bool IsX87LoadableConstant(OperandName* c, TypeClass cls) {
    if (!IsFpuClassOnX87(cls)) return false;
    const BinaryForm* form = GetConstBinaryForm(c, TypeClass::FD);
    uint64_t bits = 0;
    std::memcpy(&bits, form->bytes, sizeof bits);
    return bits == 0 || bits == 0x3ff0000000000000;
}
Instruction* ForceConstantToMemory(Instruction* ins, int index) {
    OperandName* c = ins->operands[index];
    if (IsX87LoadableConstant(c, ins->type_class)) {
        ins->head.state = SEL_SELECTED;
        return ins;
    }
    const bool conversion = ins->head.opcode == O_CONVERT || ins->head.opcode == O_ROUND;
    ins->operands[index] =
        MakeMemoryConstant(c, conversion && index == 0 ? ins->base_type_class : ins->type_class);
    return ins;
}

// A new temporary restricted to one of the entry's lists.
OperandName* RestrictedTemp(Instruction* ins, TypeClass cls, int column) {
    OperandName* t = AllocTemp(cls);
    // A reduction run without a chosen entry restricts nothing.
    const uint8_t list = ins->u.gen_table != nullptr ? ChosenRow(ins)[column] : 0;
    if (list != 0) RestrictConflictClass(ins, t, list);
    return t;
}

// A move inserted before an add with carry or a subtract with borrow must
// keep the flags: the move table without its XOR form, and the pair flag.
void MarkCarryMove(const Instruction* ins, Instruction* move) {
    if (ins->head.opcode != 2 && ins->head.opcode != 4) return;
    move->table =
        reinterpret_cast<SelectionTable*>(const_cast<SelectionEntry*>(TableOfSet(46, false) + 1));
    move->ins_flags |= kCarryPair;
}

// The immediate try: the new temporary, once named where it lives, is
// given a register at once when the live information is current.
void TryRegisterAtOnce(Instruction* ins, OperandName* t, int column) {
    if (!live_valid) return;
    Conflict* c = FindConflictAt(ins, t);
    if (c == nullptr) return;
    const uint8_t list = ChosenRow(ins)[column];
    if (list != 0) RestrictConflictClass(ins, t, list);
    // A try that finds no register leaves the range to the next round.
    c->flags |= CONFLICT_RETRY;
    AssignConflictRegister(c, false, t);
}

// An operand loaded into a temporary of the entry's operand list.
Instruction* LoadIntoListTemp(Instruction* ins, int index) {
    const TypeClass cls = OperandClass(ins);
    const int column = index == 0 ? RC_OP1 : RC_OP2;
    OperandName* t = RestrictedTemp(ins, cls, column);
    Instruction* move = MakeMove(ins->operands[index], t, cls);
    MarkCarryMove(ins, move);
    // Named by the instruction before the move goes in, so that the live
    // upkeep of the insertion gives the temporary a range over both.
    ins->operands[index] = t;
    InsertInstructionBefore(ins, move);
    MoveSegmentForOperand(ins, move, 0);
    TryRegisterAtOnce(ins, t, column);
    return move;
}

// The instruction computes into a temporary, moved into the result after.
Instruction* ResultThroughTemp(Instruction* ins, OperandName* t) {
    const TypeClass cls =
        ins->result->type_class == TypeClass::XX ? ins->type_class : ins->result->type_class;
    Instruction* store = MakeMove(t, ins->result, cls);
    ins->result = t;
    InsertInstructionAfter(ins, store);
    SpreadSegmentOperand(ins, {store});
    return ins;
}
Instruction* ResultInListTemp(Instruction* ins) {
    OperandName* t = RestrictedTemp(ins, ins->type_class, RC_RESULT);
    ResultThroughTemp(ins, t);
    TryRegisterAtOnce(ins, t, RC_RESULT);
    return ins;
}

OperandName* MemoryTemp(TypeClass cls) {
    OperandName* t = AllocTemp(cls);
    t->t.usage |= USE_MEMORY | NEEDS_MEMORY;
    return t;
}
Instruction* ResultInMemoryTemp(Instruction* ins) {
    return ResultThroughTemp(ins, MemoryTemp(ins->type_class));
}
Instruction* Op1IntoMemoryTemp(Instruction* ins) {
    OperandName* t = MemoryTemp(ins->type_class);
    Instruction* move = MakeMove(ins->operands[0], t, ins->type_class);
    InsertInstructionBefore(ins, move);
    ins->operands[0] = t;
    MoveSegmentForOperand(ins, move, 0);
    return move;
}

// Computes in operand 1's register when it dies here, else in a new
// temporary loaded from operand 1; either way moved into the result.
Instruction* UseRegister(Instruction* ins) {
    OperandName* op1 = ins->operands[0];
    const Instruction* next = ins->head.next;
    const RegisterSet live_after = next != nullptr ? next->head.live.regs : 0;
    const bool indexes_result = ins->result != nullptr && ins->result->cls == N_INDEXED &&
                                TestOperandOverlap(op1, ins->result->i.index);
    if (op1->cls == N_REGISTER && (op1->r.regs & live_after) == 0 && !indexes_result) {
        ResultThroughTemp(ins, op1);
        return ins;
    }
    OperandName* t = RestrictedTemp(ins, ins->type_class, RC_RESULT);
    Instruction* load = MakeMove(op1, t, ins->type_class);
    MarkCarryMove(ins, load);
    // Named before the moves go in, so that the live upkeep gives the
    // temporary one range over all three instructions.
    ins->operands[0] = t;
    InsertInstructionBefore(ins, load);
    CopySegmentForAnyOperand(ins, load);
    ResultThroughTemp(ins, t);
    TryRegisterAtOnce(ins, t, RC_RESULT);
    return load;
}

// A segment register copied to another through a word temporary.
Instruction* SegmentToSegment(Instruction* ins) {
    OperandName* t = AllocTemp(TypeClass::U2);
    Instruction* move = MakeMove(ins->operands[0], t, TypeClass::U2);
    InsertInstructionBefore(ins, move);
    ins->operands[0] = t;
    return move;
}

// A far-pointer operation on the offsets in U4; the segment of operand 1
// goes into the result's segment, saved first when the result overlaps an
// operand.
Instruction* OnOffsets(Instruction* ins) {
    OperandName* result = ins->result;
    OperandName* op1 = ins->operands[0];
    Instruction* first = nullptr;
    Instruction* segment_move = nullptr;
    if (result != nullptr) {
        OperandName* segment = MakeSegmentPartOperand(op1);
        if (TestOperandOverlap(result, op1) || TestOperandOverlap(result, ins->operands[1])) {
            OperandName* saved = AllocTemp(TypeClass::U2);
            first = MakeMove(segment, saved, TypeClass::U2);
            InsertInstructionBefore(ins, first);
            segment = saved;
        }
        segment_move = MakeMove(segment, MakeSegmentPartOperand(result), TypeClass::U2);
        InsertInstructionAfter(ins, segment_move);
        ins->result = MakeOffsetPartOperand(result);
    }
    ins->operands[0] = MakeOffsetPartOperand(op1);
    if (LookupOpcodeOperandCount(ins) >= 2 && ins->operands[1]->type_class == TypeClass::CP)
        ins->operands[1] = MakeOffsetPartOperand(ins->operands[1]);
    SetInsClassAndReselect(ins, TypeClass::U4);
    SpreadSegmentOperand(ins, {first, segment_move});
    return first != nullptr ? first : ins;
}

// Conversion lowering by the conversion-class table of the source and
// target classes.
Instruction* LowerConversion(Instruction* ins) {
    const TypeClass target = ins->type_class;
    const TypeClass source = ins->base_type_class == TypeClass::XX ? target : ins->base_type_class;
    ins->head.state = SEL_NOT_SELECTED;
    OperandName* op1 = ins->operands[0];
    auto wide = [](TypeClass c) { return c == TypeClass::U8 || c == TypeClass::I8; };
    const bool into_dx_ax = ins->result != nullptr && ins->result->cls == N_REGISTER &&
                            ins->result->r.regs == (reg::DX | reg::AX);
    if (op1->cls == N_CONSTANT && op1->c.const_kind == 0 && !wide(source) && !wide(target) &&
        !into_dx_ax)
        return Replace(ins, MakeMove(op1, ins->result, target));
    const uint8_t v = LookupConversionTable(source, target);
    if (v < CVT_MOVE) {
        const TypeClass via = static_cast<TypeClass>(v);
        OperandName* t = AllocTemp(via);
        Instruction* first = MakeConvert(op1, t, via, source);
        InsertInstructionBefore(ins, first);
        ins->operands[0] = t;
        ins->base_type_class = via;
        ins->table = nullptr;
        SpreadSegmentOperand(ins, {first});
        return first;
    }
    if (v == CVT_MOVE) return Replace(ins, MakeMove(op1, ins->result, target));
    const SelectionEntry* table = nullptr;
    if (v == CVT_X87_MOVE) {
        ins->head.opcode = O_GETS;
        ins->type_class = IsFpuClassOnX87(target) ? target : source;
        ins->base_type_class = TypeClass::XX;
    } else if (v >= CVT_FIRST_CALL && v != CVT_NONE) {
        table = TableOfSet(74, false);
        SetCurrentRtRoutineRow(v - CVT_FIRST_CALL);
    } else if (v >= CVT_FIRST_KIND && v <= CVT_LAST_KIND) {
        table = GetConversionKindTable(v).first;
    } else {
        // No conversion between the classes: the entry stays.
        ins->head.state = SEL_SELECTED;
        return ins;
    }
    ins->table = reinterpret_cast<SelectionTable*>(const_cast<SelectionEntry*>(table));
    return ins;
}

// An operation done by a run-time routine: operands into the row's
// registers, a call of the routine, the result from its register; a
// compare generates nothing and branches on the flags the routine leaves.
Instruction* ReduceToRuntimeCall(Instruction* ins) {
    const bool conversion = ins->head.opcode == O_CONVERT || ins->head.opcode == O_ROUND;
    const uint32_t row_number = conversion ? CurrentRtRoutineRow() : FindRtRoutineForIns(ins);
    const RtRoutineRow& row = GetRtRoutineRow(row_number);
    const TypeClass cls = static_cast<TypeClass>(row.type_class);
    RegisterSet arguments = 0;
    Instruction* first = nullptr;
    const uint8_t lists[2] = {row.left, row.right};
    for (int i = 0; i < 2; ++i) {
        if (lists[i] == 0 || ins->operands[i] == nullptr) continue;
        const RegisterSet r = GetFirstRegisterOfList(lists[i]);
        OperandName* into = MakeRegName(r);
        Instruction* move = MakeMove(ins->operands[i], into, cls);
        CopySegmentForAnyOperand(ins, move);
        InsertInstructionBefore(ins, move);
        if (first == nullptr) first = move;
        ins->operands[i] = into;
        arguments |= r;
    }
    const RegisterSet uses = arguments | GetReturnRegister(TypeClass::U4, false);
    OperandName* regs = MakeRegName(uses);
    LabelHandle* label = GetRtRoutineLabel(row_number);
    Instruction* call = MakeInstruction(55, regs, regs, nullptr, ins->type_class, TypeClass::XX, 3);
    call->operands[2] = MakeMemName(reinterpret_cast<uintptr_t>(label), 0, 1, TypeClass::U4);
    RegisterSet zap = uses;
    const bool compare = ins->head.opcode >= 47 && ins->head.opcode <= 54;
    if (ins->result != nullptr && !compare) {
        const RegisterSet r = GetFirstRegisterOfList(row.result);
        zap |= r;
        call->result = MakeRegName(r);
        Instruction* store = MakeMove(call->result, ins->result, ins->type_class);
        CopySegmentForAnyOperand(ins, store);
        InsertInstructionAfter(ins, store);
        call->zap = MakeRegName(zap);
        ReplaceInstruction(ins, call);
    } else {
        ins->operands[0] = MakeIntConstName(0);
        ins->operands[1] = MakeIntConstName(1);
        ins->num_operands = static_cast<uint8_t>(LookupOpcodeOperandCount(ins));
        MarkInsNoCode(ins);
        call->ins_flags |= kCarryPair;
        call->zap = MakeRegName(zap);
        InsertInstructionBefore(ins, call);
    }
    HookOnRuntimeCall(call);
    return first != nullptr ? first : call;
}

// A temporary sent to memory: its conflicts dropped.
Instruction* SendToMemory(Instruction* ins, OperandName* name) {
    if (name == nullptr || (name->cls != N_TEMP && name->cls != N_MEMORY)) return ins;
    if (Conflict* conflict = FindConflictAt(ins, name)) {
        DropConflictsOfName(conflict);
    } else if (name->cls == N_TEMP) {
        name->t.usage |= USE_MEMORY | NEEDS_MEMORY;
    }
    return ins;
}

// A single-precision compare with a positive constant compares the bit
// images as integers; other constants are kept.
Instruction* CompareSingleImages(Instruction* ins) {
    OperandName* c = ins->operands[1];
    if (c->c.value == nullptr || GetDecimalSign(c->c.value) <= 0) {
        ins->head.state = SEL_SELECTED;
        return ins;
    }
    ins->operands[1] = MakeSingleImageConstant(c);
    SetInsClassAndReselect(ins, TypeClass::I4);
    return ins;
}

// Zero extension into a register from a smaller class.
Instruction* ClearHighRegister(Instruction* ins) {
    const TypeClass b = ins->base_type_class;
    const RegisterSet r = ins->result->r.regs;
    OperandName* op1 = ins->operands[0];
    OperandName* low = MakeLowHalfOperand(ins->result, b);
    const bool half = b == HalfClassOf(ins->type_class);
    const bool overlaps =
        (half && op1->cls == N_REGISTER && op1->r.regs == HighPartOfRegister(r)) ||
        (op1->cls == N_REGISTER && (op1->r.regs & r) != 0) ||
        (op1->cls == N_INDEXED && op1->i.index != nullptr && op1->i.index->cls == N_REGISTER &&
         (op1->i.index->r.regs & r) != 0);
    ins->head.opcode = O_GETS;
    ins->result = low;
    const TypeClass wide = ins->type_class;
    ins->base_type_class = TypeClass::XX;
    SetInsClassAndReselect(ins, b);
    if (overlaps) {
        // The high part is cleared after the move, which may read it.
        Instruction* mark = NewNopInstruction();
        mark->zap = MakeRegName(r & ~low->r.regs);
        InsertInstructionAfter(ins, mark);
        OperandName* whole = MakeRegName(r);
        const int32_t mask = TypeClassLength(b) == 1 ? 0xff : 0xffff;
        InsertInstructionAfter(mark, MakeBinary(O_AND, whole, MakeIntConstName(mask), whole, wide));
        return ins;
    }
    const RegisterSet high = HighPartOfRegister(r);
    Instruction* zero = high != 0 && half ? MakeMove(MakeIntConstName(0), MakeRegName(high), b)
                                          : MakeMove(MakeIntConstName(0), MakeRegName(r), wide);
    InsertInstructionBefore(ins, zero);
    return zero;
}

// A far pointer built from an offset: the segment register (CS for a code
// address, else DS, the default data segment) goes into its segment part.
Instruction* ExtendToFarPointer(Instruction* ins) {
    OperandName* result = ins->result;
    const RegisterSet segment = (ins->flags.byte & 0x80) != 0 ? reg::CS : reg::DS;
    Instruction* first =
        MakeMove(MakeRegName(segment), MakeSegmentPartOperand(result), TypeClass::U2);
    InsertInstructionBefore(ins, first);
    OperandName* op1 = ins->operands[0];
    if (op1->type_class == TypeClass::U8 || op1->type_class == TypeClass::I8 ||
        ins->base_type_class == TypeClass::U8 || ins->base_type_class == TypeClass::I8)
        op1 = MakeLowHalfOperand(op1, TypeClass::U4);
    ins->head.opcode = O_GETS;
    ins->operands[0] = op1;
    ins->result = MakeOffsetPartOperand(result);
    ins->base_type_class = TypeClass::XX;
    SetInsClassAndReselect(ins, TypeClass::U4);
    SpreadSegmentOperand(ins, {first});
    return first;
}

// An 8-byte compare-and-branch as compares of the high halves that decide
// when they differ, then the low halves' compare with the edges T and F.
// A high compare's other edge falls through to the next compare.
Instruction* SplitCompare(Instruction* ins) {
    constexpr int kFallThrough = 2;
    const TypeClass a = HalfClassOf(ins->type_class);
    const TypeClass u = UnsignedClassOf(a);
    const int t = ins->flags.byte & 0x0f, f = ins->flags.byte >> 4;
    OperandName* x = ins->operands[0];
    OperandName* y = ins->operands[1];
    OperandName* hx = High(x, a);
    OperandName* hy = High(y, a);
    const uint8_t op = ins->head.opcode;
    const bool high_zero = a == TypeClass::U4 && y->cls == N_CONSTANT && y->c.const_kind == 0 &&
                           static_cast<uint32_t>(y->c.int_high) == 0;
    Instruction* first = nullptr;
    auto high = [&](uint8_t opcode, int edge) {
        Instruction* c = MakeCompareBranch(opcode, hx, hy, a, edge, kFallThrough);
        CopySegmentForAnyOperand(ins, c);
        InsertInstructionBefore(ins, c);
        if (first == nullptr) first = c;
    };
    TypeClass low_class = TypeClass::U4;
    switch (op) {
        case 47:
            high(47, t);
            break;
        case 48:
            high(47, f);
            break;
        case O_EQ:
            high(O_NE, f);
            break;
        case O_NE:
            high(O_NE, t);
            break;
        case O_GT:
        case O_GE:
            if (high_zero) {
                high(O_NE, t);
            } else {
                high(O_GT, t);
                high(O_NE, f);
            }
            low_class = u;
            break;
        default:  // O_LE, O_LT
            if (!high_zero) high(O_LT, t);
            high(O_NE, f);
            low_class = u;
            break;
    }
    ins->operands[0] = Low(x, low_class);
    ins->operands[1] = Low(y, low_class);
    SetInsClassAndReselect(ins, low_class);
    return first != nullptr ? first : ins;
}

// Two far pointers compared equal or not: the segments as 16-bit values
// (a segment register first moved into a temporary), then the offsets.
Instruction* SplitFarPointerCompare(Instruction* ins) {
    constexpr int kFallThrough = 2;
    const int t = ins->flags.byte & 0x0f, f = ins->flags.byte >> 4;
    Instruction* first = nullptr;
    auto segment_of = [&](OperandName* op) {
        OperandName* segment = MakeSegmentPartOperand(op);
        if (segment->cls != N_REGISTER) return segment;
        OperandName* word = AllocTemp(TypeClass::U2);
        Instruction* move = MakeMove(segment, word, TypeClass::U2);
        InsertInstructionBefore(ins, move);
        if (first == nullptr) first = move;
        return word;
    };
    OperandName* sx = segment_of(ins->operands[0]);
    OperandName* sy = segment_of(ins->operands[1]);
    Instruction* segments = MakeCompareBranch(O_NE, sx, sy, TypeClass::U2,
                                              ins->head.opcode == O_EQ ? f : t, kFallThrough);
    CopySegmentForAnyOperand(ins, segments);
    InsertInstructionBefore(ins, segments);
    if (first == nullptr) first = segments;
    ins->operands[0] = MakeOffsetPartOperand(ins->operands[0]);
    ins->operands[1] = MakeOffsetPartOperand(ins->operands[1]);
    SetInsClassAndReselect(ins, TypeClass::U4);
    SpreadSegmentOperand(ins, {});
    return first;
}

// A floating compare with a constant done in integers.  FS: the class
// becomes I4 and the constant its single image; a zero constant compares
// every bit but the sign ("tst==" or "tst<>" with 0x7fffffff).  FD: the
// high halves decide first, then the low halves.
Instruction* IntegerCompare(Instruction* ins) {
    constexpr int kFallThrough = 2;
    constexpr uint32_t kAllButSign = 0x7fffffff;
    OperandName* x = ins->operands[0];
    OperandName* c = ins->operands[1];
    const bool zero = c->c.value == nullptr || GetDecimalSign(c->c.value) == 0;
    const uint8_t op = ins->head.opcode;
    if (ins->type_class == TypeClass::FS) {
        if (zero) {
            ins->operands[1] = MakeUint32ConstName(kAllButSign);
            if (op == O_EQ) ins->head.opcode = 48;
            if (op == O_NE) ins->head.opcode = 47;
        } else {
            ins->operands[1] = MakeSingleImageConstant(c);
        }
        SetInsClassAndReselect(ins, TypeClass::I4);
        return ins;
    }
    const int t = ins->flags.byte & 0x0f, f = ins->flags.byte >> 4;
    OperandName* hx = High(x, TypeClass::I4);
    Instruction* high = zero ? MakeCompareBranch(47, hx, MakeUint32ConstName(kAllButSign),
                                                 TypeClass::I4, op == O_EQ ? f : t, kFallThrough)
                             : MakeCompareBranch(O_NE, hx, High(c, TypeClass::FD), TypeClass::I4,
                                                 op == O_EQ ? f : t, kFallThrough);
    CopySegmentForAnyOperand(ins, high);
    InsertInstructionBefore(ins, high);
    ins->operands[0] = Low(x, TypeClass::U4);
    ins->operands[1] = zero ? MakeIntConstName(0) : Low(c, TypeClass::FD);
    SetInsClassAndReselect(ins, TypeClass::U4);
    return high;
}

// A compare whose outcome is known branches one way: both edges of its
// edge byte (true edge low nibble, false edge high nibble) become one.
Instruction* Decided(Instruction* ins, bool outcome) {
    const uint8_t edge = outcome ? ins->flags.byte & 0x0f : ins->flags.byte >> 4;
    ins->flags.byte = static_cast<uint8_t>(edge | edge << 4);
    MarkInsNoCode(ins);
    return ins;
}

struct Slot {
    ReductionCode reduction;
    ReductionRoutine routine;
};
constexpr Slot kBuilt[] = {
    {R_CHANGESHIFT, ChangeShift},
    {R_MAKEMOVE, MakeMoveOfOperand1},
    {R_MOVOP2, MakeMoveOfOperand2},
    {R_MAKEXORRR, MakeXorOfResult},
    {R_SWAPOPS, SwapOps},
    {R_SWAPCMP, SwapCompare},
    {R_MAKEADD, [](Instruction* i) { return Negated(i, O_PLUS); }},
    {R_MAKESUB, [](Instruction* i) { return Negated(i, O_MINUS); }},
    {R_MAKENEG, MakeNeg},
    {R_ADDRR, AddToItself},
    {R_EXT_PUSHC, PushConstantAsDword},
    {R_SAVEFACE, MoveFromEax},
    {R_MULSAVEFACE, MoveIntoEax},
    {R_TEMP2CONST, TempToConst},
    {R_MOVOP1RES, [](Instruction* i) { return MoveOperandToResult(i, 0); }},
    {R_MOVOP2RES, [](Instruction* i) { return MoveOperandToResult(i, 1); }},
    {R_CONVERT_LOW, ConvertLow},
    {R_CYPHIGH, [](Instruction* i) { return OnHalves(i, true); }},
    {R_CYPLOW, [](Instruction* i) { return OnHalves(i, false); }},
    {R_CHPPT, ChopPointer},
    {R_HIGHCMP, HighCompare},
    {R_CMPCP, CompareCodePointers},
    {R_MULREGISTER, MulRegister},
    {R_DIVREGISTER, DivRegister},
    {R_OP1RESREG, MulRegister},
    {R_OP2CL,
     [](Instruction* i) {
         // A count already in CL leaves the first operand as what does not
         // fit; loading CL again would reduce for ever.
         const OperandName* n = i->operands[1];
         if (n->cls == N_REGISTER && n->r.regs == 0x20) return Op1ResultTemp(i);
         return CountInto(i, 0x20, TypeClass::U1);
     }},
    {R_OP2CX, [](Instruction* i) { return CountInto(i, 0x30, TypeClass::U2); }},
    {R_MOVOP1TEMP, [](Instruction* i) { return OperandIntoTemp(i, 0); }},
    {R_MOVOP2TEMP, [](Instruction* i) { return OperandIntoTemp(i, 1); }},
    {R_OP1RESTEMP, Op1ResultTemp},
    {R_EXT_PUSH1, PushWidened},
    {R_EXT_PUSH2, PushWidened},
    {R_CLRHIGH_D, ClearHighDword},
    {R_CDQ, SignExtendDword},
    {R_SPLITOP, SplitOp},
    {R_SPLITCMP, SplitCompare},
    {R_MAKEU4, SplitFarPointerCompare},
    {R_SPLITMOVE, SplitMove},
    {R_SPLITNEG, SplitNeg},
    {R_SPLITUNARY, SplitUnary},
    {R_SPLITPUSH, SplitPush},
    {R_CONVERT_UP, ConvertUp},
    {R_MOVELOW, MoveLow},
    {R_CLRHIGH_B, ClearHigh},
    {R_CLRHIGH_W, ClearHigh},
    {R_MOVEINDEX, MoveIndex},
    {R_DOUBLEHALF, DoubleHalf},
    {R_HIGHLOWMOVE, HighLowMove},
    {R_U_TEST, WordTest},
    {R_CPSUB, PointerDifference},
    {R_FLIPSIGN, FlipSign},
    {R_NEGADD, NegateAndAdd},
    {R_CYP_SEX, LoadAndShift},
    {R_MOVOP1REG, [](Instruction* i) { return LoadIntoListTemp(i, 0); }},
    {R_LOADOP2, [](Instruction* i) { return LoadIntoListTemp(i, 1); }},
    {R_MOVRESREG, ResultInListTemp},
    {R_RESREG, ResultInListTemp},
    {R_MOVRESMEM, ResultInMemoryTemp},
    {R_MOVOP1MEM, Op1IntoMemoryTemp},
    {R_USEREGISTER, UseRegister},
    {R_SEG_SEG, SegmentToSegment},
    {R_MAKEU2, OnOffsets},
    {R_DOCVT, LowerConversion},
    {R_FORCEOP1MEM, [](Instruction* i) { return SendToMemory(i, i->operands[0]); }},
    {R_FORCEOP2MEM, [](Instruction* i) { return SendToMemory(i, i->operands[1]); }},
    {R_FORCERESMEM, [](Instruction* i) { return SendToMemory(i, i->result); }},
    {R_FSCONSCMP, CompareSingleImages},
    {R_INTCOMP, IntegerCompare},
    {R_CLRHIGH_R, ClearHighRegister},
    {R_EXTPT, ExtendToFarPointer},
    {R_MAKECALL, ReduceToRuntimeCall},
    {R_MAKECMPCALL, ReduceToRuntimeCall},
    {R_FDCONSCMP, ReduceToRuntimeCall},
    {R_PTSUB, ReduceToRuntimeCall},
    {R_FORCEOP1CMEM, [](Instruction* i) { return ForceConstantToMemory(i, 0); }},
    {R_FORCEOP2CMEM, [](Instruction* i) { return ForceConstantToMemory(i, 1); }},
    {R_CMPTRUE, [](Instruction* i) { return Decided(i, true); }},
    {R_CMPFALSE, [](Instruction* i) { return Decided(i, false); }},
    {R_MAKESTRMOVE, ReduceStringMove},
    {R_MAKESTRCMP, ReduceStringCompare},
    {R_MAYBSTRMOVE, ReduceMaybeStringMove},
    {R_DOLONGPUSH, ReduceLongPush},
    {R_LOADLONGADDR, ReduceLoadFarAddress},
};

}  // namespace

ReductionRoutine ReductionSlot(uint8_t reduction) {
    for (const Slot& s : kBuilt)
        if (s.reduction == reduction) return s.routine;
    return nullptr;
}

// No table names an empty slot; reaching one is a table fault.
Instruction* RunReduction(Instruction* ins) {
    ins->head.state = SEL_NOT_SELECTED;
    ReductionRoutine routine = ReductionSlot(ins->u.gen_table->generate - kFirstReduction);
    if (routine == nullptr) {
        ReportInternalError(IE_NO_SELECTION);
        MarkInsNoCode(ins);
        return ins;
    }
    return routine(ins);
}

// Instructions other than conversions carry XX as their base class.
void ResetInsSelection(Instruction* ins) {
    const TypeClass from =
        ins->base_type_class == TypeClass::XX ? ins->type_class : ins->base_type_class;
    ins->type_class = HalfClassOf(from);
    ins->table = nullptr;
    ins->head.state = SEL_NOT_SELECTED;
}

void SetInsClassAndReselect(Instruction* ins, TypeClass type_class) {
    ins->type_class = type_class;
    ins->table = nullptr;
    ins->head.state = SEL_NOT_SELECTED;
}
