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
#include "cg/x86/segment_operands.h"
#include "cg/x86/segment_registers.h"
#include "cg/x86/selection.h"
#include "cg/x86/selection_tables.h"

namespace {

constexpr uint8_t kAddressLoad = 38;
constexpr uint8_t kPush = 43;
constexpr int32_t kLongPushBound = 16;

constexpr uint8_t kFarAddressLoad = 39, kPop = 44;
// A segment register is pushed and popped in its own class (the push still
// takes a stack dword).
constexpr TypeClass kSegmentSaveClass = TypeClass::U2;

// Memory names and temporaries are addressed relative to the segment the
// string register pair names.
OperandName* MakeStringOperand(const OperandName* op, RegisterSet regs) {
    const uint16_t flags = op->cls == N_MEMORY || op->cls == N_TEMP ? X_SEGMENTED : 0;
    return MakeIndexNameFull(MakeRegName(regs), nullptr, 0, op->type_class, op->size, 0, flags);
}

Instruction* PopOf(RegisterSet r) {
    return MakeInstruction(kPop, nullptr, nullptr, MakeRegName(r), kSegmentSaveClass, TypeClass::XX,
                           0);
}

bool Floats(uint32_t bit) {
    return (cg_options.target_switches & bit) != 0;
}

}  // namespace

bool NeedsSegmentSaveForString(OperandName* op) {
    const OperandName* segment = MakeSegmentOfOperand(op);
    if (segment->cls != N_REGISTER) return true;
    if (segment->r.regs == reg::DS) return Floats(TSW_DS_FLOATS);
    if (segment->r.regs == reg::ES) return Floats(TSW_FAR_STACK);
    return true;
}

// ECX takes the count when the repeated form pays; ESI and EDI the
// addresses, with DS and ES loaded for far operands (saved around the
// instruction when they may not float).  The flat form loads no segment.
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
    OperandName* segment =
        CarriesSegmentOperand(ins) ? ins->operands[ins->num_operands - 1] : nullptr;
    DropSegmentOperand(ins);
    RegisterSet saved = 0;
    auto load_segment = [&](RegisterSet r, uint32_t floats) {
        if (!Floats(floats)) {
            before(MakeUnary(kPush, MakeRegName(r), nullptr, kSegmentSaveClass));
            saved |= r;
        }
        zap |= r;
    };
    auto address = [&](OperandName* op, RegisterSet regs) {
        const bool far = (regs & reg::kSegments) != 0;
        before(MakeUnary(far ? kFarAddressLoad : kAddressLoad, op, MakeRegName(regs),
                         far ? TypeClass::CP : TypeClass::U4));
    };
    RegisterSet source_regs = reg::ESI, destination_regs = reg::EDI;
    if (segment != nullptr && (source->cls == N_MEMORY || source->cls == N_INDEXED)) {
        // The source's segment goes to DS; the destination is far.
        destination_regs = reg::ES | reg::EDI;
        load_segment(reg::ES, TSW_ES_FLOATS);
        address(destination, destination_regs);
        load_segment(reg::DS, TSW_DS_FLOATS);
        before(MakeMove(segment, MakeRegName(reg::DS), TypeClass::U2));
        address(source, reg::ESI);
        source_regs = reg::DS | reg::ESI;
    } else if (segment != nullptr) {
        load_segment(reg::ES, TSW_ES_FLOATS);
        before(MakeMove(segment, MakeRegName(reg::ES), TypeClass::U2));
        address(destination, reg::EDI);
        destination_regs = reg::ES | reg::EDI;
        source_regs = reg::DS | reg::ESI;
        load_segment(reg::DS, TSW_DS_FLOATS);
        address(source, source_regs);
    } else if (!Floats(TSW_FLAT) || NeedsSegmentSaveForString(source) ||
               NeedsSegmentSaveForString(destination)) {
        destination_regs = reg::ES | reg::EDI;
        source_regs = reg::DS | reg::ESI;
        load_segment(reg::ES, TSW_ES_FLOATS);
        address(destination, destination_regs);
        load_segment(reg::DS, TSW_DS_FLOATS);
        address(source, source_regs);
    } else {
        address(destination, reg::EDI);
        address(source, reg::ESI);
    }
    if (saved & reg::ES) InsertInstructionAfter(ins, PopOf(reg::ES));
    if (saved & reg::DS) InsertInstructionAfter(ins, PopOf(reg::DS));
    ins->operands[0] = MakeStringOperand(source, source_regs);
    ins->operands[1] = MakeStringOperand(destination, destination_regs);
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
    OperandName* segment = MakeSegmentOfOperand(ins->operands[0]);
    OperandName* part = MakeSegmentPartOperand(result);
    // No instruction moves one segment register into another.
    const auto is_segment_register = [](const OperandName* n) {
        return n->cls == N_REGISTER && (n->r.regs & ~reg::kSegments) == 0;
    };
    Instruction* first = nullptr;
    if (is_segment_register(segment) && is_segment_register(part)) {
        OperandName* t = AllocTemp(TypeClass::U2);
        first = MakeMove(segment, t, TypeClass::U2);
        InsertInstructionBefore(ins, first);
        segment = t;
    }
    Instruction* move = MakeMove(segment, part, TypeClass::U2);
    InsertInstructionBefore(ins, move);
    if (first == nullptr) first = move;
    ins->result = MakeOffsetPartOperand(result);
    SetInsClassAndReselect(ins, TypeClass::U4);
    return first;
}
