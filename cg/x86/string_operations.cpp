// Block moves, compares and pushes through the string instructions, and
// the far-address load.
#include "cg/x86/string_operations.h"

#include "cg/blocks.h"
#include "cg/internal_errors.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/core_services.h"
#include "cg/x86/operand_overlap.h"
#include "cg/x86/operand_parts.h"
#include "cg/x86/reductions.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"
#include "cg/x86/selection_tables.h"

namespace {

constexpr uint8_t kAddressLoad = 38;
constexpr uint8_t kPush = 43;
constexpr int32_t kLongPushBound = 16;

OperandName* MakeStringOperand(const OperandName* op, RegisterSet regs) {
    return MakeIndexNameSized(MakeRegName(regs), nullptr, 0, op->type_class, op->size);
}

}  // namespace

// The flat form: ESI and EDI take the addresses in the default data
// segment; ECX the count when the repeated form pays.
Instruction* BuildStringOperation(Instruction* ins, OperandName* source, OperandName* destination) {
    const bool move = ins->head.opcode == O_GETS;
    const uint32_t bytes = static_cast<uint32_t>(destination->size);
    RegisterSet zap = reg::ESI | reg::EDI;
    Instruction* first = nullptr;
    auto before = [&](Instruction* made) {
        InsertInstructionBefore(ins, made);
        if (first == nullptr) first = made;
    };
    if (!move || IsStringFormCheaper(bytes)) {
        const bool in_bytes = bytes % 4 != 0 && (cg_options.size_speed > 50 || !move);
        const uint32_t count = in_bytes ? bytes : bytes / 4;
        before(MakeMove(MakeUint32ConstName(count), MakeRegName(reg::ECX), TypeClass::U4));
        zap |= reg::ECX;
    }
    before(MakeUnary(kAddressLoad, destination, MakeRegName(reg::EDI), TypeClass::U4));
    before(MakeUnary(kAddressLoad, source, MakeRegName(reg::ESI), TypeClass::U4));
    ins->operands[0] = MakeStringOperand(source, reg::ESI);
    ins->operands[1] = MakeStringOperand(destination, reg::EDI);
    ins->result = move ? ins->operands[1] : nullptr;
    ins->zap = MakeRegName(zap);
    ins->table = reinterpret_cast<SelectionTable*>(
        const_cast<SelectionEntry*>(GetStringOperationTable().first));
    return first;
}

Instruction* ReduceStringMove(Instruction* ins) {
    return BuildStringOperation(ins, ins->operands[0], ins->result);
}

Instruction* ReduceStringCompare(Instruction* ins) {
    return BuildStringOperation(ins, ins->operands[0], ins->operands[1]);
}

// With ESI or EDI (or a segment register that may not float) live, the
// next entry of the table is taken.
Instruction* ReduceMaybeStringMove(Instruction* ins) {
    if (StringOpKeepsSegments(ins)) return ReduceStringMove(ins);
    ins->head.state = SEL_SELECTED;
    return ins;
}

// A block pushed by dwords from the highest down, so that offset 0 lands
// lowest; a longer one copied into room made below the stack pointer.
Instruction* ReduceLongPush(Instruction* ins) {
    OperandName* block = ins->operands[0];
    const int32_t n = block->size;
    const int32_t m = (n + 3) & ~3;
    if (n <= kLongPushBound) {
        if (block->cls != N_MEMORY && block->cls != N_TEMP && block->cls != N_INDEXED) {
            ReportInternalError(IE_LONG_PUSH_OPERAND);
            return ins;
        }
        Instruction* first = nullptr;
        for (int32_t offset = m - 4; offset > 0; offset -= 4) {
            Instruction* push = MakeUnary(kPush, MakePartAtOffset(block, offset, TypeClass::U4),
                                          nullptr, TypeClass::U4);
            InsertInstructionBefore(ins, push);
            if (first == nullptr) first = push;
        }
        ins->operands[0] = MakePartAtOffset(block, 0, TypeClass::U4);
        SetInsClassAndReselect(ins, TypeClass::U4);
        return first != nullptr ? first : ins;
    }
    OperandName* esp = MakeRegName(reg::ESP);
    Instruction* lower = MakeBinary(O_MINUS, esp, MakeIntConstName(m), esp, TypeClass::U4);
    InsertInstructionBefore(ins, lower);
    const bool far = (cg_options.target_switches & 0x0200) != 0;
    const TypeClass pointer_class = far ? TypeClass::CP : TypeClass::U4;
    OperandName* pointer = AllocTemp(pointer_class);
    InsertInstructionBefore(
        ins, MakeMove(MakeRegName(far ? reg::SS | reg::ESP : reg::ESP), pointer, pointer_class));
    OperandName* room = MakeIndexNameSized(pointer, nullptr, 0, TypeClass::XX, n);
    ins->head.opcode = O_GETS;
    ins->type_class = TypeClass::XX;
    ins->result = room;
    BuildStringOperation(ins, block, room);
    return lower;
}

// The segment part of a far address is the operand's segment; the
// address load itself works on the offset part.
Instruction* ReduceLoadFarAddress(Instruction* ins) {
    OperandName* result = ins->result;
    Instruction* first = MakeMove(MakeSegmentOfOperand(ins->operands[0]),
                                  MakeSegmentPartOperand(result), TypeClass::U2);
    InsertInstructionBefore(ins, first);
    ins->result = MakeOffsetPartOperand(result);
    SetInsClassAndReselect(ins, TypeClass::U4);
    return first;
}
