// Which segment register holds a symbol's segment, the segment operands
// of instructions whose memory operands need an override, and the
// conflict marks the allocator reads for them.
//
// Requires: selected instructions.  Invalidates: live sets (segment loads
// are inserted).  Before: t1 = X (X in a far segment).  After:
// t2 = SEG(X); t1 = X, t2.
#include "cg/x86/segment_registers.h"

#include <initializer_list>

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/core_services.h"
#include "cg/x86/operand_parts.h"
#include "cg/x86/register_model.h"
#include "cg/x86/segment_operands.h"
#include "cg/x86/selection.h"
#include "cg/x86/selection_tables.h"

namespace {

constexpr uint8_t kAddressLoad = 38, kFarAddressLoad = 39, kIndirectCall = 42, kPush = 43;
constexpr int32_t kLongPushBound = 16;
constexpr uint8_t kWholeAddress = 1, kOffsetAddress = 2, kSegmentAddress = 3;
// A routine whose frame may sit outside the data segment.
constexpr uint32_t kRoutineOwnStack = 0x2000, kRoutineStackIsData = 0x0002;
constexpr uint32_t kSegmentAttribute = 0x200, kDefaultDataAttribute = 0x2000;

uint32_t Switches() {
    return cg_options.target_switches;
}
bool Has(uint32_t bits) {
    return (Switches() & bits) != 0;
}

bool IsFarClass(TypeClass c) {
    return c == TypeClass::CP || c == TypeClass::PT;
}

// Only memory class 0 holds a host symbol; for other classes 0 makes each attribute test fail.
uint32_t AttributesOf(uintptr_t symbol, uint8_t mem_class) {
    return mem_class == 0 ? HostSymbolAttributes(static_cast<HostSym>(symbol)) : 0;
}

// The segment register a segment asks for (request 50), or none.
RegisterSet RequestedSegmentRegister(SegmentId segment) {
    const auto r = static_cast<RegisterSet>(HostAuxInfo(
        static_cast<HostValue>(static_cast<uint16_t>(segment)), HostAuxRequest::SegmentRegister));
    // An answer with any bit outside kSegments is refused: SS, 0x8000, passes, while EAX,
    // 0x01000003, counts as no request.
    return r != 0 && (r & ~reg::kSegments) == 0 ? r : 0;
}

RegisterSet SegmentOfName(const OperandName* name) {
    return FindSegmentRegisterOfSymbol(name->v.symbol, name->v.mem_class);
}

OperandName* SegmentRegisterName(RegisterSet r) {
    return MakeRegName(r);
}

// The successor is read before f runs, so f may free the instruction it is given or insert others
// beside it; inserted ones are not visited in this walk. f must not free the successor.
template <typename F>
void ForEachInstruction(F f) {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (Instruction* ins = b->head.next; !IsBlockHeader(ins);) {
            Instruction* next = ins->head.next;
            f(ins);
            ins = next;
        }
    }
}

template <typename F>
void ForEachConflict(F f) {
    for (NameClass cls : {N_MEMORY, N_TEMP}) {
        for (OperandName* n = OperandNameList(cls); n != nullptr; n = n->next) {
            Conflict* c = cls == N_MEMORY ? n->v.conflicts : n->t.conflicts;
            for (; c != nullptr; c = c->next_of_name) f(c);
        }
    }
}

// Only temporaries and memory names have conflicts; for null, registers, constants and indexed
// names the answer is null.
Conflict* ConflictOf(Instruction* ins, OperandName* name) {
    if (name == nullptr || (name->cls != N_TEMP && name->cls != N_MEMORY)) return nullptr;
    return FindConflictAt(ins, name);
}

// A segment value that is no register goes through a new U2 temporary.
OperandName* SegmentIntoTemp(Instruction* ins, OperandName* segment) {
    OperandName* t = AllocTemp(TypeClass::U2);
    Instruction* move = MakeMove(segment, t, TypeClass::U2);
    InsertInstructionBefore(ins, move);
    // The mark tells ForceSegmentOperandToRegister that this temporary is already loaded, so it
    // makes no second load.
    if (Conflict* c = ConflictOf(move, t)) c->flags |= CONFLICT_HOLDS_SEGMENT;
    return t;
}

// Writes just after the opcode's own operands, so a segment operand already there is replaced, not
// joined by another. An instruction with no free slot is left as it was.
void AppendSegmentOperand(Instruction* ins, OperandName* segment) {
    const int at = LookupOpcodeOperandCount(ins);
    if (at >= kMaxOperands) return;
    ins->operands[at] = segment;
    ins->num_operands = static_cast<uint8_t>(at + 1);
}

}  // namespace

// ---- Segment of a symbol

bool IsFar16Symbol(SymbolRef symbol) {
    const HostValue aux = HostAuxInfo(symbol, HostAuxRequest::SymbolAux);
    if (aux == 0) return false;
    const uint32_t* call_class = HostAuxCallClass(aux);
    return call_class != nullptr && (*call_class & HOST_CALL_FAR) != 0;
}

// Answers the register that can be taken to hold the symbol's segment, or 0 when there is none and
// the segment has to be loaded. The tests go by rank: memory classes 3 to 5 are settled without
// asking for a segment, then a register requested for the segment wins over the memory model, and
// only then do flat, code, near and far decide.
RegisterSet FindSegmentRegisterOfSymbol(uintptr_t symbol, uint8_t mem_class) {
    const bool flat = Has(TSW_FLAT);
    const bool ds_pegged = !Has(TSW_DS_FLOATS);
    if (mem_class >= 3 && mem_class <= 5) return flat ? reg::DS : reg::CS;
    const uint32_t a = AttributesOf(symbol, mem_class);
    const SegmentId s = OmfGetHandleSegment(symbol, mem_class);
    if (const RegisterSet requested = RequestedSegmentRegister(s)) return requested;
    const bool in_code = s == OmfGetCodeSegment();
    if (mem_class != 0 || (a & HOST_ATTR_CODE) == 0) {
        if (flat && ds_pegged) return reg::DS;
        if (in_code && (a & kSegmentAttribute) == 0) return reg::CS;
        if (!OmfIsFarSegment(s)) {
            if (ds_pegged) return reg::DS;
            const uint32_t f = routine.proc != nullptr ? routine.proc->state.flags : 0;
            // Bit 0x2000 counts only while 0x0002 is clear, so flags of 0x2002 are no own stack.
            // Outside a routine the flags are 0, which gives the same answer.
            const bool own_stack = (f & kRoutineOwnStack) != 0 && (f & kRoutineStackIsData) == 0;
            // DS floats here, but near data is still reached through SS as long as the stack is in
            // the data segment.
            if (!own_stack && !Has(TSW_FAR_STACK)) return reg::SS;
        }
        return 0;
    }
    // A code symbol outside the current code segment has no known register unless the model is
    // flat.
    return flat || in_code ? reg::CS : 0;
}

bool IsSymbolInCodeSegment(const OperandName* name) {
    return SegmentOfName(name) == reg::CS;
}

// SS counts whatever the switches say, DS only while it is pegged and the stack is not far.
bool IsSymbolInDefaultSegment(const OperandName* name) {
    const RegisterSet r = SegmentOfName(name);
    return r == reg::SS || (r == reg::DS && !Has(TSW_FAR_STACK | TSW_DS_FLOATS));
}

// 0 gives false as well: it means that no register is known, not that the symbol is within reach.
// A register such as ES, which only a request can give, always answers true.
bool NeedsSegmentRegister(const OperandName* name) {
    const RegisterSet r = SegmentOfName(name);
    if (r == 0 || r == reg::CS) return false;
    if (r == reg::SS && !Has(TSW_FAR_STACK)) return false;
    if (r == reg::DS && !Has(TSW_DS_FLOATS)) return false;
    return true;
}

// Chooses the pointer type that can hold the name's address: a far one wherever the segment cannot
// be left implied. Only memory classes 0 and 2 are looked up by segment; the others are decided by
// the class and the DS switch.
uint16_t GetSymbolAddressType(const OperandName* name) {
    if (name->cls == N_TEMP)
        return Has(TSW_FAR_STACK | TSW_DS_FLOATS) ? kFarDataPointer : kDefaultDataPointer;
    if (name->cls != N_MEMORY) return Has(TSW_DS_FLOATS) ? kFarPointer : kDefaultDataPointer;
    const uint8_t mc = name->v.mem_class;
    if (mc != 0 && mc != 2)
        return Has(TSW_DS_FLOATS) || mc == 5 ? kFarPointer : kDefaultDataPointer;
    const uint32_t a = AttributesOf(name->v.symbol, mc);
    const SegmentId s = OmfGetHandleSegment(name->v.symbol, mc);
    const bool routine_symbol = (a & HOST_ATTR_CODE) != 0;
    if (routine_symbol || s == OmfGetCodeSegment()) {
        // Data placed in the code segment needs a far pointer, since a near data pointer would
        // imply the data segment. Routines get a code pointer instead, near or far by their call
        // class.
        if (mc == 2 || !routine_symbol) return kFarPointer;
        return IsFar16Symbol(static_cast<SymbolRef>(name->v.symbol)) ? kFarCodePointer
                                                                     : kNearCodePointer;
    }
    const bool far = OmfIsFarSegment(s) || Has(TSW_DS_FLOATS);
    // The default-data attribute of a host symbol wins over a far segment and over a floating DS,
    // and keeps the pointer near.
    if (far && !(mc == 0 && (a & kDefaultDataAttribute) != 0)) return kFarPointer;
    return kDefaultDataPointer;
}

// ---- Segment operands

// Constants of a symbol's address keep the memory name as their base; the
// writer's fix-up takes the group of a grouped segment as the frame.
OperandName* MakeSegmentConstant(const OperandName* name, const OperandName* base, uint8_t kind) {
    const auto b = reinterpret_cast<uintptr_t>(base);
    switch (kind) {
        case kWholeAddress:
            return MakeAddrConstName(b, name->v.symbol, kind, TypeClass::CP);
        case kOffsetAddress:
            return MakeAddrConstName(b, name->v.symbol, kind, TypeClass::U4);
        default:
            // A register known to hold the segment is preferred; the U2 constant, which has to be
            // loaded, is made only when there is none.
            if (const RegisterSet r = SegmentOfName(name)) return SegmentRegisterName(r);
            return MakeAddrConstName(b, name->v.symbol, kSegmentAddress, TypeClass::U2);
    }
}

OperandName* MakeSegmentOfMemName(const OperandName* name) {
    return MakeSegmentConstant(name, name, kSegmentAddress);
}

// With DS floating and far data the default data segment is named by a
// segment constant without a symbol.
OperandName* MakeDefaultDataSegment() {
    if (!Has(TSW_DS_FLOATS)) return SegmentRegisterName(reg::DS);
    if (Has(TSW_FAR_STACK)) return MakeAddrConstName(0, 0, kSegmentAddress, TypeClass::U2);
    // DS floats but the stack is not far, so SS reaches the default data.
    return SegmentRegisterName(reg::SS);
}

// Finds the segment an operand is addressed through, as a register name where one is known and
// otherwise as a U2 value the caller has to load. An indexed operand is followed to its base,
// unless its index is a far pointer that brings its own segment.
OperandName* MakeSegmentOfOperand(OperandName* op) {
    switch (op->cls) {
        case N_REGISTER:
            // Keeps the segment bits only: ES:ESI, 0x10002100, gives ES, 0x2000.
            return SegmentRegisterName(op->r.regs & reg::kSegments);
        case N_TEMP:
            return SegmentRegisterName(reg::SS);
        case N_MEMORY:
            return MakeSegmentOfMemName(op);
        case N_INDEXED: {
            OperandName* index = op->i.index;
            const bool far_index = index != nullptr && index->type_class == TypeClass::PT;
            // A PT index already holds a segment, which wins over the one of the base.
            if (op->i.base != nullptr && !far_index) return MakeSegmentOfOperand(op->i.base);
            if (index == nullptr) return MakeDefaultDataSegment();
            if (index->cls == N_REGISTER) {
                if (const RegisterSet s = index->r.regs & reg::kSegments)
                    return SegmentRegisterName(s);
                // The processor addresses through SS when ESP or EBP is the base register.
                if (index->r.regs & (reg::ESP | reg::EBP)) return SegmentRegisterName(reg::SS);
                ReportInternalError(IE_SEGMENT_OF_INDEX);
                return MakeDefaultDataSegment();
            }
            if (IsFarClass(index->type_class)) return MakeSegmentPartOperand(index);
            return MakeDefaultDataSegment();
        }
        default:
            return MakeDefaultDataSegment();
    }
}

// Turns taking the address of a memory name into a plain move of an address constant. It answers
// false, with the instruction untouched, when that cannot be done.
bool FoldAddressOfToConstant(Instruction* ins) {
    // With data based on EBX an address is known only at run time, so it cannot become a constant.
    if (Has(TSW_EBX_DATA_BASE)) return false;
    const uint8_t op = ins->head.opcode;
    OperandName* name = ins->operands[0];
    if ((op != kAddressLoad && op != kFarAddressLoad) || name == nullptr || name->cls != N_MEMORY ||
        ins->result == nullptr)
        return false;
    // The width of the result picks the constant: 4 bytes take the offset alone, other widths the
    // whole address with its segment.
    const bool offset = TypeClassLength(ins->result->type_class) == 4;
    ins->operands[0] = MakeSegmentConstant(name, name, offset ? kOffsetAddress : kWholeAddress);
    ins->head.opcode = O_GETS;
    return true;
}

// ---- Memory-reference fix-ups

bool GetSegmentSymbol(OperandName** slot) {
    const OperandName* op = *slot;
    if (op == nullptr) return false;
    if (op->cls == N_MEMORY) return true;
    if (op->cls == N_INDEXED && op->i.index != nullptr && op->i.base != nullptr &&
        TypeClassLength(op->i.index->type_class) == 4) {
        *slot = op->i.base;
        return true;
    }
    return false;
}

bool OperandNeedsSegmentOverride(const OperandName* op) {
    if (op == nullptr) return false;
    if (op->cls == N_INDEXED) {
        const OperandName* index = op->i.index;
        // A constant, missing or 4-byte index brings no segment, so the base decides; without a
        // base the default data segment is meant, which needs an override only when DS floats.
        if (index == nullptr || index->cls == N_CONSTANT ||
            TypeClassLength(index->type_class) == 4) {
            if (op->i.base != nullptr) return OperandNeedsSegmentOverride(op->i.base);
            return Has(TSW_DS_FLOATS);
        }
        // An index of another length needs an override whatever the base is.
        return true;
    }
    if (op->cls != N_MEMORY || op->v.mem_class > 2) return false;
    const SegmentId s = OmfGetHandleSegment(op->v.symbol, op->v.mem_class);
    if (OmfIsFarSegment(s)) return true;
    const bool flat = Has(TSW_FLAT);
    const bool default_data = OmfIsSegmentInDataGroup(s);
    if ((!default_data || flat) &&
        (Switches() & (TSW_FAR_STACK | TSW_DS_FLOATS)) == (TSW_FAR_STACK | TSW_DS_FLOATS))
        return true;
    return default_data && !flat;
}

// Returns the slot, not the operand, so that the caller can work on it in place. Sources are
// searched from last to first and then the result; the first match wins, since an instruction has
// room for one segment operand only.
OperandName** FindOperandNeedingSegment(Instruction* ins) {
    if (CarriesSegmentOperand(ins)) return nullptr;
    const uint8_t op = ins->head.opcode;
    if (ins->type_class == TypeClass::XX) {
        // Among instructions of class XX only indirect calls and pushes of up to 16 bytes are
        // given an override here.
        const bool short_push =
            op == kPush && ins->operands[0] != nullptr && ins->operands[0]->size <= kLongPushBound;
        if (op != kIndirectCall && !short_push) return nullptr;
    }
    // Loading an address does not read the memory named, so only the result can need a segment.
    if (op == kAddressLoad || op == kFarAddressLoad)
        return OperandNeedsSegmentOverride(ins->result) ? &ins->result : nullptr;
    for (int i = LookupOpcodeOperandCount(ins) - 1; i >= 0; --i)
        if (OperandNeedsSegmentOverride(ins->operands[i])) return &ins->operands[i];
    return OperandNeedsSegmentOverride(ins->result) ? &ins->result : nullptr;
}

// Does nothing when no operand needs a segment or the instruction already carries one, so a second
// call is harmless.
void AddSegmentOperand(Instruction* ins) {
    OperandName** slot = FindOperandNeedingSegment(ins);
    if (slot == nullptr) return;
    OperandName* op = *slot;
    OperandName* segment = nullptr;
    OperandName* index = op->cls == N_INDEXED ? op->i.index : nullptr;
    if (index != nullptr && IsFarClass(index->type_class)) {
        // The far index's offset addresses; its segment is the override.
        segment = MakeSegmentPartOperand(index);
        OperandName* near =
            MakeIndexNameFull(MakeOffsetPartOperand(index), op->i.base, op->i.offset,
                              op->type_class, op->size, op->i.scale, op->i.x_flags);
        // From here on the operand has a near index; the segment part was taken from the far index
        // above, before it was replaced.
        ReplaceInstructionOperand(ins, op, near);
    } else {
        segment = MakeSegmentOfOperand(op);
    }
    // The operand has to be a register or something the allocator can put in one, so a constant or
    // a memory value is loaded just before ins.
    if (segment->cls != N_REGISTER) segment = SegmentIntoTemp(ins, segment);
    AppendSegmentOperand(ins, segment);
}

// Called as each instruction with a segment operand is selected; loads
// only once, so reselection adds nothing.
Instruction* ForceSegmentOperandToRegister(Instruction* ins) {
    // Becomes the earliest instruction inserted before ins, so that the caller can go on from
    // there; it stays ins when nothing was inserted.
    Instruction* first = ins;
    if (CarriesSegmentOperand(ins) && ins->operands[ins->num_operands - 1] != nullptr) {
        const int at = ins->num_operands - 1;
        OperandName* segment = ins->operands[at];
        Conflict* c = ConflictOf(ins, segment);
        // Once the conflict has been placed, its register is fixed and the wish would come too
        // late.
        if (c != nullptr && (c->flags & CONFLICT_PLACED) == 0) c->flags |= CONFLICT_WANTS_SEGMENT;
        // A temporary without a conflict is taken as loaded, like one marked as holding a segment.
        // Any other value that is no register is loaded below.
        const bool loaded =
            segment->cls == N_TEMP && (c == nullptr || (c->flags & CONFLICT_HOLDS_SEGMENT));
        if (segment->cls != N_REGISTER && !loaded) {
            if (c != nullptr) {
                // The wish is taken back: the segment register now goes to the new temporary, and
                // this name is only the source of the load.
                c->flags &=
                    static_cast<uint16_t>(~(CONFLICT_WANTS_SEGMENT | CONFLICT_LOADED_FOR_SEGMENT));
                c->flags |= CONFLICT_LOADED_FOR_SEGMENT;
            }
            ins->operands[at] = SegmentIntoTemp(ins, segment);
            first = ins->head.prev;
        }
        // Only a segment register overrides: the temporary gets no other,
        // and stays the one loaded for the segment when selected again.
        if (OperandName* t = ins->operands[at]; t->cls == N_TEMP) {
            RestrictConflictClass(ins, t, GetSegmentRegisterList());
            if (Conflict* tc = ConflictOf(ins, t)) tc->flags |= CONFLICT_HOLDS_SEGMENT;
        }
    }
    if (OperandName* bad = FindIllegalIndexedOperand(ins)) {
        OperandName* t = LoadIndexedOperand(ins, bad);
        // A segment load inserted above comes before the index load, so it stays the first.
        if (first == ins) first = ins->head.prev;
        if (Conflict* c = ConflictOf(ins, t)) c->flags |= CONFLICT_INDEX_TEMP;
    }
    return first;
}

// More than a test: for a temporary index it may narrow the conflict to index registers and mark
// the instruction undecided. A false answer means that the index has to be loaded into another
// temporary. A negative operand number stands for the result.
bool IsIndexFormLegal(Instruction* ins, int operand) {
    const OperandName* op = operand < 0 ? ins->result : ins->operands[operand];
    if (op == nullptr || op->cls != N_INDEXED) return true;
    if (reinterpret_cast<const SelectionEntry*>(ins->table) == GetStringOperationTable().first)
        return true;
    OperandName* index = op->i.index;
    if (index == nullptr || index->cls == N_CONSTANT) return true;
    if (index->cls == N_REGISTER)
        return IsIndexRegisterForClass(index->r.regs, index->type_class, false);
    if (IsFarClass(index->type_class)) return true;
    if (index->cls != N_TEMP) return false;
    // A part of a temporary is kept in memory when its whole is.
    if (((index->t.usage | FindMasterTemp(index)->t.usage) & USE_MEMORY) != 0) return false;
    Conflict* c = FindConflictAt(ins, index);
    if (c == nullptr) return true;  // new: the allocator gives it a register of its class
    // No register choice is left, so the index cannot be addressed through as it is.
    if (c->choices == 0) return false;
    // The narrowing is tried once per conflict. The first call sets the bit, restricts the choices
    // and answers true; if the same conflict comes back, that was not enough and the answer is
    // false, which keeps selection from repeating the step.
    if (c->spare & CONFLICT_SPARE_INDEX_ONLY) return false;
    c->spare |= CONFLICT_SPARE_INDEX_ONLY;
    RestrictConflictClass(ins, index, IndexListOf(index->type_class));
    ins->head.state = SEL_UNDECIDED;
    return true;
}

// Gives each instruction that needs one its segment operand. When none of DS, ES, FS and GS
// floats, no register is free to hold another segment, so the operand is taken off again and the
// host is told.
void AddSegmentOverrides() {
    const bool all_pegged = !Has(TSW_FS_FLOATS | TSW_GS_FLOATS | TSW_ES_FLOATS | TSW_DS_FLOATS);
    ForEachInstruction([&](Instruction* ins) {
        const bool had = CarriesSegmentOperand(ins);
        AddSegmentOperand(ins);
        if (!all_pegged || !CarriesSegmentOperand(ins)) return;
        // Read before the drop, which clears the slot.
        OperandName* segment = ins->operands[ins->num_operands - 1];
        DropSegmentOperand(ins);
        // The segment load made for it goes too.
        Instruction* prev = ins->head.prev;
        // The previous instruction is freed only if it is a move into this very temporary and the
        // operand was added just now; a segment carried from before may have been loaded elsewhere
        // or be used by others. The walk has already fetched its successor, so freeing here does
        // not disturb it.
        if (!had && segment->cls == N_TEMP && !IsBlockHeader(prev) && prev->head.opcode == O_GETS &&
            prev->result == segment)
            FreeInstruction(prev);
        HostMessage(HostMessageKind::SegmentOverrideDropped,
                    routine.proc != nullptr ? routine.proc->symbol : 0);
    });
}

// An index that is not yet a register gives back op itself, which is how the caller sees that
// nothing was folded. Otherwise the segment bits join the index: ESI, 0x10000100, with ES, 0x2000,
// gives 0x10002100. Without an index the segment stands alone in its place.
OperandName* FoldSegmentIntoIndex(OperandName* op, RegisterSet segment) {
    OperandName* index = op->i.index;
    if (index != nullptr && index->cls != N_REGISTER) return op;
    const RegisterSet regs = (index != nullptr ? index->r.regs : 0) | segment;
    return MakeIndexNameFull(MakeRegName(regs), op->i.base, op->i.offset, op->type_class, op->size,
                             op->i.scale, op->i.x_flags);
}

// Meant for the time when registers have been assigned: a segment still in a temporary is skipped.
// Each indexed operand and the result take the segment, and the trailing operand goes once at
// least one has.
void FoldSegmentsIntoIndexes() {
    ForEachInstruction([](Instruction* ins) {
        if (!CarriesSegmentOperand(ins)) return;
        const OperandName* segment = ins->operands[ins->num_operands - 1];
        if (segment->cls != N_REGISTER) return;
        bool folded = false;
        auto fold = [&](OperandName*& slot) {
            if (slot == nullptr || slot->cls != N_INDEXED) return;
            OperandName* with = FoldSegmentIntoIndex(slot, segment->r.regs);
            folded |= with != slot;
            slot = with;
        };
        for (int i = LookupOpcodeOperandCount(ins) - 1; i >= 0; --i) fold(ins->operands[i]);
        fold(ins->result);
        // With only direct memory operands there is no index to hold the segment, so the trailing
        // operand stays.
        if (folded) DropSegmentOperand(ins);
    });
}

// Spreads the moved mark backwards through moves, from a result to its source, starting from the
// conflicts that carry a segment mark.
void MarkMoveChains() {
    ForEachConflict([](Conflict* c) {
        if (c->flags & CONFLICT_SEGMENT_MARKS) c->flags |= CONFLICT_SEGMENT_MOVED;
    });
    // One walk can miss links, as blocks and instructions are visited forwards. With t1 = t0, then
    // t2 = t1 and t2 marked, the first pass marks t1, the second t0, and the third changes
    // nothing. It ends because each repeated pass has marked at least one more conflict.
    for (bool changed = true; changed;) {
        changed = false;
        ForEachInstruction([&](Instruction* ins) {
            if (ins->head.opcode != O_GETS) return;
            Conflict* to = ConflictOf(ins, ins->result);
            if (to == nullptr || (to->flags & CONFLICT_SEGMENT_MOVED) == 0) return;
            Conflict* from = ConflictOf(ins, ins->operands[0]);
            if (from == nullptr || (from->flags & CONFLICT_SEGMENT_MOVED)) return;
            from->flags |= CONFLICT_SEGMENT_MOVED;
            changed = true;
        });
    }
}

// Each part of a split temporary is a name of its own with its own class,
// so every conflict takes the class of its name.
void InitConflictRegisterSets() {
    MarkMoveChains();
    ForEachConflict([](Conflict* c) {
        // Conflicts marked for a segment keep the choices they have; the class list of their type
        // would offer them general registers again.
        if ((c->flags & CONFLICT_SEGMENT_MARKS) != 0 || c->name == nullptr) return;
        c->choices = ConflictListOf(c->name->type_class);
    });
}

// A conversion or rounding counts as floating by its base class too: FD to I4 answers FD. XX means
// that the instruction is not floating.
TypeClass FloatClassOfInstruction(const Instruction* ins) {
    auto floating = [](TypeClass c) {
        return c == TypeClass::FS || c == TypeClass::FD || c == TypeClass::FL;
    };
    if (floating(ins->type_class)) return ins->type_class;
    if ((ins->head.opcode == O_CONVERT || ins->head.opcode == O_ROUND) &&
        floating(ins->base_type_class))
        return ins->base_type_class;
    return TypeClass::XX;
}

// ---- Data based on EBX

bool ebx_data_base_used = false;

void PrepareEbxDataBase() {
    // Cleared even when the switch is off, so that nothing is left from an earlier call.
    ebx_data_base_used = false;
    if (Has(TSW_EBX_DATA_BASE)) RebaseDataOnEbx();
}

// Makes data references relative to EBX: a plain memory name X becomes an indexed operand with EBX
// as index and X as base, and an indexed one gets EBX added to its index register.
void RebaseDataOnEbx() {
    // Which register of the new set is the base.
    constexpr uint16_t kEbxLow = 0x04, kEbxHigh = 0x08;
    // Names reached through CS are left alone, as EBX is the base of data only.
    auto data = [](const OperandName* n) {
        return n != nullptr && n->cls == N_MEMORY && !IsSymbolInCodeSegment(n);
    };
    auto rebase = [&](OperandName*& slot) {
        OperandName* op = slot;
        if (data(op)) {
            slot = MakeIndexNameFull(MakeRegName(reg::EBX), op, 0, op->type_class, op->size, 0, 0);
        } else if (op != nullptr && op->cls == N_INDEXED &&
                   (op->i.x_flags & X_BASE_IS_REGISTER) == 0 && data(op->i.base) &&
                   (op->i.index == nullptr || op->i.index->cls == N_REGISTER)) {
            const RegisterSet regs = (op->i.index != nullptr ? op->i.index->r.regs : 0) | reg::EBX;
            // The set has no order of its own, so the flag records whether EBX is the low or the
            // high register of the pair.
            const uint16_t which = LowRegisterOfPair(regs) == reg::EBX ? kEbxLow : kEbxHigh;
            slot = MakeIndexNameFull(MakeRegName(regs), op->i.base, op->i.offset, op->type_class,
                                     op->size, op->i.scale,
                                     static_cast<uint16_t>(op->i.x_flags | which));
        }
    };
    ForEachInstruction([&](Instruction* ins) {
        for (int i = LookupOpcodeOperandCount(ins) - 1; i >= 0; --i) rebase(ins->operands[i]);
        rebase(ins->result);
    });
}

// Thread-local operands are lowered first, so the loading of memory-based indexes works on the
// operands that step leaves.
void ApplySegmentOperands() {
    ForEachInstruction([](Instruction* ins) {
        LowerThreadLocalOperands(ins);
        LoadMemoryBasedIndexes(ins);
    });
}
