// The reductions that rewrite one instruction in place or replace it by
// another: constants folded into the operation, operands exchanged, moves
// for identities, and work on halves.
#include "cg/x86/reductions.h"

#include "cg/blocks.h"
#include "cg/flow_edit.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/x86/back_end.h"
#include "cg/x86/operand_parts.h"
#include "cg/x86/selection.h"
#include "cg/x86/selection_codes.h"

namespace {

int32_t ConstInt(const OperandName* c) {
    return static_cast<int32_t>(c->c.int_low);
}

Instruction* Replace(Instruction* ins, Instruction* with) {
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
    ins->operands[0] = part(ins->operands[0]);
    ins->operands[1] = part(ins->operands[1]);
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
    {R_CMPTRUE, [](Instruction* i) { return Decided(i, true); }},
    {R_CMPFALSE, [](Instruction* i) { return Decided(i, false); }},
};

}  // namespace

ReductionRoutine ReductionSlot(uint8_t reduction) {
    for (const Slot& s : kBuilt)
        if (s.reduction == reduction) return s.routine;
    return nullptr;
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
