// Operand descriptors: the pool and live list, leaf constructors, the
// conversions into operand names and temporaries, and the spill at block
// ends that keeps no block-local form alive across blocks.
#include "cg/x86/operand_desc.h"

#include <cstdio>
#include <cstring>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/dumps.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/name_tables.h"
#include "cg/names.h"
#include "cg/routine_phases.h"
#include "cg/types.h"
#include "cg/x86/fpu_predicates.h"
#include "cg/x86/register_model.h"
#include "cg/x86/segment_registers.h"

namespace {

FreeList desc_pool;
// Descriptors in use, newest first. Flow records come from the same pool but are not linked here,
// so the spill and the count do not see them.
OperandDesc* live = nullptr;

TypeClass ClassOf(const TypeRecord* type) {
    return GetTypeClass(type);
}

// A descriptor that is not on the list is passed over silently. The search is linear from the
// newest, which is quick for short-lived scratch descriptors.
void Unlink(OperandDesc* desc) {
    for (OperandDesc** p = &live; *p != nullptr; p = &(*p)->next) {
        if (*p == desc) {
            *p = desc->next;
            return;
        }
    }
}

bool IsIntegerConstant(const OperandName* name, const TypeRecord* type) {
    return name->cls == N_CONSTANT && name->c.const_kind == 0 && name->c.value != nullptr &&
           !IsFloatType(type);
}

}  // namespace

// ---- Pool and live list

void InitOperandDescs() {
    InitFreeList(&desc_pool);
    live = nullptr;
}

bool ReleaseOperandDescPool() {
    return ReleaseFreeList(&desc_pool, sizeof(OperandDesc));
}

bool ReleaseOperandDescFreeList() {
    return ReleaseOperandDescPool();
}

// All fields start as zero, and the kind is NF_ADDR until a constructor changes it. Linking at the
// head matters to SpillLiveDescs: descriptors created during its walk fall behind the cursor and
// are not visited.
OperandDesc* NewOperandDesc() {
    auto* desc = static_cast<OperandDesc*>(AllocFromFreeList(&desc_pool, sizeof(OperandDesc)));
    memset(static_cast<void*>(desc), 0, sizeof(OperandDesc));
    desc->kind = NF_ADDR;
    desc->next = live;
    live = desc;
    return desc;
}

void FreeOperandDesc(OperandDesc* desc) {
    if (desc == nullptr) return;
    Unlink(desc);
    // A descriptor that is still pending owns its instruction and takes it along. To keep the
    // instruction, resolve the descriptor first, which changes its kind.
    if (desc->kind == NF_INS && desc->pending != nullptr) FreeInstruction(desc->pending);
    ReturnToFreeList(&desc_pool, desc, sizeof(OperandDesc));
}

// The fields the tree translator fills in a result descriptor: the storage
// an address refers to, the tree's storage link as the alignment, the
// value-wanted and volatile bits.
void SetDescAddressBase(OperandDesc* desc, OperandName* base) {
    desc->refers_to = base;
}
OperandName* GetDescAddressBase(const OperandDesc* desc) {
    return desc->refers_to;
}
void SetDescStorage(OperandDesc* desc, uint32_t storage) {
    desc->alignment = storage;
}
void SetDescFlags(OperandDesc* desc, uint8_t flags, bool on) {
    desc->flags = static_cast<uint8_t>(on ? desc->flags | flags : desc->flags & ~flags);
}

OperandDesc* LiveOperandDescs() {
    return live;
}

int CountLiveOperandDescs() {
    int n = 0;
    for (OperandDesc* d = live; d != nullptr; d = d->next) ++n;
    return n;
}

// A flow record has the layout of a descriptor but stays off the live list, so it is given back
// through FreeFlowRecord, which does no unlinking.
OperandDesc* NewFlowRecord() {
    auto* flow = static_cast<OperandDesc*>(AllocFromFreeList(&desc_pool, sizeof(OperandDesc)));
    memset(static_cast<void*>(flow), 0, sizeof(OperandDesc));
    flow->kind = NF_BOOL;
    return flow;
}

void FreeFlowRecord(OperandDesc* flow) {
    ReturnToFreeList(&desc_pool, flow, sizeof(OperandDesc));
}

DescKind GetDescKind(const OperandDesc* desc) {
    return static_cast<DescKind>(desc->kind);
}
const TypeRecord* GetDescType(const OperandDesc* desc) {
    return desc->type;
}
OperandName* GetDescConstName(const OperandDesc* desc) {
    return desc->kind == NF_CONS ? desc->name : nullptr;
}
// Pending and boolean descriptors have no name to give. Resolve a pending one first if a name is
// needed.
OperandName* GetDescName(const OperandDesc* desc) {
    return desc->kind == NF_INS || desc->kind == NF_BOOL ? nullptr : desc->name;
}
AddressClass GetDescAddressClass(const OperandDesc* desc) {
    return static_cast<AddressClass>(desc->cls);
}

// ---- Constructors

OperandDesc* MakeOperandDescFromName(OperandName* name, const TypeRecord* type) {
    OperandDesc* desc = NewOperandDesc();
    desc->type = type;
    desc->name = name;
    if (IsIntegerConstant(name, type)) {
        desc->kind = NF_CONS;
        const DecimalValue* value = name->c.value;
        if (type->length <= 4 && CheckDecimalFitsInt16(value)) {
            desc->cls = CL_CONS2;
            desc->offset = ConvertDecimalToInt32(value);
        } else if (CheckDecimalFitsInt32(value)) {
            desc->cls = CL_CONS4;
            desc->offset = ConvertDecimalToInt32(value);
        } else {
            desc->cls = CL_VALUE4;
        }
        return desc;
    }
    if (name->cls == N_CONSTANT && name->c.const_kind == 0) {
        desc->kind = NF_CONS;  // a floating or 64-bit constant
        desc->cls = CL_VALUE4;
        return desc;
    }
    // Pointers and values of other lengths stay plain names; MaterialiseDescAddress can later turn
    // a pointer into a base. A 4-byte value becomes an address form at once, so a temporary can
    // take up a constant offset, which starts at zero.
    if (IsPointerType(type) || type->length != 4) {
        desc->kind = NF_NAME;
    } else {
        desc->kind = NF_ADDR;
        desc->cls = name->cls == N_TEMP ? CL_TEMP_OFFSET : CL_VALUE4;
    }
    return desc;
}

// The kind stays NF_ADDR from NewOperandDesc, so with CL_ADDR_TEMP this stands for the address of
// the temporary, not for its value.
OperandDesc* MakeTempDesc(OperandName* temp, const TypeRecord* type) {
    OperandDesc* desc = NewOperandDesc();
    desc->cls = CL_ADDR_TEMP;
    desc->name = temp;
    desc->type = type;
    return desc;
}

OperandDesc* MakeTempPointerDesc(OperandName* temp) {
    return MakeTempDesc(temp, LookupType(TY_NEAR_POINTER));
}

OperandDesc* MakeConstDesc(DecimalValue* value, const TypeRecord* type) {
    return MakeOperandDescFromName(MakeConstName(value), type);
}

OperandDesc* MakeRegDesc(RegisterSet set, const TypeRecord* type) {
    OperandDesc* desc = NewOperandDesc();
    desc->kind = NF_NAME;
    desc->name = MakeRegName(set);
    desc->type = type;
    return desc;
}

OperandDesc* MakeStackPointerDesc(const TypeRecord* type) {
    return MakeRegDesc(GetStackPointerRegister(), type);
}

// The instruction's result is left open until ResolvePendingDesc supplies a temporary. From here
// on the descriptor owns the instruction, so no second descriptor may be given the same one.
OperandDesc* MakePendingDesc(Instruction* ins, const TypeRecord* type) {
    OperandDesc* desc = NewOperandDesc();
    desc->kind = NF_INS;
    desc->pending = ins;
    desc->type = type;
    return desc;
}

// Describes the address of a symbol. An explicit memory class wins; otherwise a static symbol gets
// a memory name, one of the current lexical level a temporary, and one of an enclosing routine a
// name reached through that routine's frame. The type argument gives the size of the storage,
// while the descriptor's own type is that of the address.
OperandDesc* MakeSymbolDesc(uint8_t mem_class, SymbolRef symbol, const TypeRecord* type) {
    OperandDesc* desc = NewOperandDesc();
    TypeClass cls = ClassOf(type);
    auto length = static_cast<int32_t>(type->length);
    if (mem_class != 0) {
        desc->cls = CL_ADDR_GLOBAL;
        desc->name = MakeMemNameSized(symbol, 0, mem_class, cls, length);
    } else {
        uint32_t attributes = HostSymbolAttributes(symbol);
        OperandName* name;
        if (attributes & HOST_ATTR_STATIC) {
            desc->cls = CL_ADDR_GLOBAL;
            name = MakeMemNameSized(symbol, 0, 0, cls, length);
            uint16_t& usage = name->v.usage;
            if (attributes & HOST_ATTR_MEMORY) usage |= NEEDS_MEMORY | USE_MEMORY;
            if (attributes & HOST_ATTR_VOLATILE) usage |= NEEDS_MEMORY | VAR_VOLATILE | USE_MEMORY;
            if (attributes & HOST_ATTR_20000) usage |= 0x200;
            if (attributes & HOST_ATTR_READ_ONLY) usage |= 0x100;
        } else if (static_cast<uint32_t>(HostSymbolLevel(symbol)) == proc_frame.lexical_level) {
            desc->cls = CL_ADDR_TEMP;
            name = MakeSymbolTempSized(symbol, cls, length);
            uint16_t& usage = name->t.usage;
            // A variable can be read in blocks other than the one being built, so its temporary is
            // marked at the first mention, whatever the attributes say.
            usage |= USE_IN_OTHER;
            if (attributes & HOST_ATTR_MEMORY) usage |= NEEDS_MEMORY | USE_MEMORY;
            if (attributes & HOST_ATTR_ADDRESS_TAKEN) usage |= USE_ADDRESS;
            if (attributes & HOST_ATTR_VOLATILE) usage |= NEEDS_MEMORY | VAR_VOLATILE | USE_MEMORY;
        } else {
            // The frame lookup yields a name rather than a temporary whose address could be taken,
            // so this case leaves the address form.
            desc->kind = NF_NAME;
            name = MakeOuterSymbolName(symbol, HostSymbolLevel(symbol));
        }
        desc->name = name;
    }
    // Taken from the finished name, so it has to come after all branches have chosen one.
    desc->type = LookupType(GetSymbolAddressType(desc->name));
    return desc;
}

OperandName* MakeOuterSymbolName(SymbolRef symbol, int level) {
    // The enclosing routine's own temporary for the symbol, kept in its
    // frame and reached through the display.
    OperandName* temp = MakeSymbolTemp(symbol, TypeClass::U4);
    // An inner routine reaches the variable through the frame, so it must live in memory. The
    // marks and the stack slot come before the address is formed, which depends on that slot.
    temp->t.usage |= NEEDS_MEMORY | USE_MEMORY | USE_IN_OTHER;
    EnsureTempStackSlot(temp);
    return LoadOuterFrameBase(temp, static_cast<uint32_t>(level));
}

// ---- Conversions

OperandName* MakeDescName(OperandDesc* desc) {
    return MakeDescNameAt(desc, ClassOf(desc->type));
}

// The type class is not passed on, so asking for another class changes nothing; a caller that
// needs one has to convert the name.
OperandName* MakeDescNameAt(OperandDesc* desc, TypeClass) {
    return MoveDescToName(desc, nullptr);
}

// Gives a pending instruction its result and rewrites the descriptor in place, so pointers to it
// and its position in the live list stay valid. A pending 4-byte integer, for example, ends as
// CL_TEMP_OFFSET on the new temporary with offset 0. Other kinds come back untouched.
OperandDesc* ResolvePendingDesc(OperandDesc* desc) {
    if (desc->kind != NF_INS) return desc;
    OperandName* temp = AllocTempForTypeSized(desc->type);
    desc->pending->result = temp;
    OperandDesc* scratch = MakeOperandDescFromName(temp, desc->type);
    OperandDesc saved = *desc;
    RestoreDescFields(scratch, desc);
    // The kind has already changed, so freeing this descriptor no longer frees the instruction,
    // which now belongs to the code alone.
    desc->pending = nullptr;
    desc->flags = saved.flags;
    desc->flags2 = saved.flags2;
    desc->refers_to = saved.refers_to;
    desc->alignment = saved.alignment;
    FreeOperandDesc(scratch);
    return desc;
}

// Turns a pointer held as a plain name into a base with offset 0, so that later offsets can be
// folded into it. The pointer is first moved to a temporary unless it is one already. Descriptors
// of other kinds are at most resolved.
OperandDesc* MaterialiseDescAddress(OperandDesc* desc) {
    ResolvePendingDesc(desc);
    if (desc->kind == NF_NAME && IsPointerType(desc->type)) {
        desc->base = EnsureTempValue(desc->name, ClassOf(desc->type));
        desc->kind = NF_ADDR;
        desc->cls = CL_POINTER;
        desc->name = nullptr;
        desc->offset = 0;
    }
    return desc;
}

// A temporary is handed back as it is, not copied: a caller that writes to the result also changes
// the original.
OperandName* EnsureTempValue(OperandName* name, TypeClass type_class) {
    return name->cls == N_TEMP ? name : MoveToNewTemp(name, type_class);
}

OperandName* MoveToNewTemp(OperandName* name, TypeClass type_class) {
    OperandName* temp = AllocTemp(type_class);
    AppendInstruction(MakeMove(name, temp, type_class));
    return temp;
}

// Uses up its argument. The name and type are read before the descriptor is freed, and the caller
// continues with the returned one.
OperandDesc* ConvertDescToTempValue(OperandDesc* desc) {
    TypeClass cls = ClassOf(desc->type);
    OperandName* name = MakeDescName(desc);
    OperandDesc* result = MakeOperandDescFromName(EnsureTempValue(name, cls), desc->type);
    FreeOperandDesc(desc);
    return result;
}

OperandDesc* LoadDescPending(OperandDesc* desc) {
    if (desc->kind == NF_INS) return desc;
    TypeClass cls = ClassOf(desc->type);
    OperandName* name = MakeDescName(desc);
    // The move is appended now, which fixes the point where the value is read; only its
    // destination stays open until the descriptor is resolved.
    Instruction* move = MakeMove(name, nullptr, cls);
    AppendInstruction(move);
    OperandDesc* result = MakePendingDesc(move, desc->type);
    result->flags = desc->flags;
    result->flags2 = desc->flags2;
    result->alignment = desc->alignment;
    DiscardOperandDesc(desc);
    return result;
}

// The address is settled under the old type first, because MaterialiseDescAddress looks at whether
// that type is a pointer. The new type is then lent to the descriptor just for the fetch and taken
// back before it is discarded.
OperandDesc* ReloadDescAsType(OperandDesc* desc, const TypeRecord* type) {
    MaterialiseDescAddress(desc);
    const TypeRecord* saved = desc->type;
    desc->type = type;
    OperandName* name = GetOperandOfDesc(desc);
    desc->type = saved;
    OperandDesc* result = MakeOperandDescFromName(name, type);
    DiscardOperandDesc(desc);
    return result;
}

OperandDesc* CopyOperandDesc(OperandDesc* desc) {
    // Without this, both copies would own the same instruction, and each would free it.
    ResolvePendingDesc(desc);
    OperandDesc* copy = NewOperandDesc();
    CopyDescContents(desc, copy);
    return copy;
}

void CopyDescContents(const OperandDesc* from, OperandDesc* to) {
    // The link belongs to the target's place in the live list. Copying the source's link over it
    // would drop every descriptor between the two from the list, or close it into a loop.
    OperandDesc* next = to->next;
    *to = *from;
    to->next = next;
}

// Carries over just what says where the value is. Type, flags, alignment, refers_to and the list
// link stay those of the target, which lets a scratch descriptor reclassify a live one.
void RestoreDescFields(const OperandDesc* saved, OperandDesc* desc) {
    desc->kind = saved->kind;
    desc->cls = saved->cls;
    desc->name = saved->name;
    desc->base = saved->base;
    desc->offset = saved->offset;
}

OperandName* EnsureName(OperandName* name, TypeClass type_class) {
    return name != nullptr ? name : AllocTemp(type_class);
}

// False only for the plain address of a global or a temporary going to a near, far or huge
// pointer; any other pairing asks for a conversion.
bool NeedsPointerConversion(const OperandDesc* desc, const TypeRecord* type) {
    TypeCode code = static_cast<TypeCode>(type->refno);
    bool plain =
        desc->kind == NF_ADDR && (desc->cls == CL_ADDR_GLOBAL || desc->cls == CL_ADDR_TEMP);
    return !(plain &&
             (code == TY_FAR_POINTER || code == TY_HUGE_POINTER || code == TY_NEAR_POINTER));
}

void FlagDescResult(OperandDesc* desc) {
    desc->flags |= DESC_RETYPED;
    if (desc->kind == NF_INS) desc->pending->ins_flags |= 0x04;
}

void FlagDescResultAlt(OperandDesc* desc) {
    if (desc->kind == NF_INS) desc->pending->ins_flags |= 0x80;
}

bool IsDescPairFoldable(const OperandDesc* a, const OperandDesc* b) {
    return (a->cls == CL_POINTER || b->cls == CL_POINTER) && a->offset == 0 && b->offset == 0;
}

// The offset is added in the name's own class before widening, so the sum wraps in that width.
// With a 2-byte class, 0xFFF0 + 0x20 gives 0x0010; widening first would give 0x10010. Name and
// offset are replaced, while kind, class and type are left to the caller.
void AddDescOffset(OperandDesc* desc, TypeClass type_class) {
    TypeClass own = desc->name->type_class;
    if (desc->offset != 0) {
        OperandName* sum = AllocTemp(own);
        AppendInstruction(
            MakeBinary(O_PLUS, desc->name, MakeInt32ConstName(desc->offset), sum, own));
        desc->name = sum;
    }
    OperandName* wide = AllocTemp(type_class);
    AppendInstruction(MakeConvert(desc->name, wide, type_class, own));
    desc->name = wide;
    desc->offset = 0;
}

OperandName* LoadDescBase(OperandName* indexed, OperandName* target, const TypeRecord* type) {
    const IndexedBody& x = indexed->i;
    bool plain = x.index == nullptr || (x.x_flags & X_BASE_IS_REGISTER) != 0;
    if (plain) {
        OperandName* base = x.index != nullptr ? x.index : x.base;
        // No instruction is appended here and target is not written, so the caller must go on with
        // the returned name rather than with target.
        if (x.offset == 0) return base;
        OperandName* sum = EnsureName(target, base->type_class);
        AppendInstruction(
            MakeBinary(O_PLUS, base, MakeInt32ConstName(x.offset), sum, base->type_class));
        return sum;
    }
    TypeClass cls = target != nullptr   ? target->type_class
                    : type->length == 4 ? TypeClass::U4
                                        : TypeClass::CP;
    OperandName* result = EnsureName(target, cls);
    // With a true index, adding base and offset alone would lose the scaled part, so the whole
    // indexed name goes into a single instruction.
    AppendInstruction(MakeInstruction(38, indexed, nullptr, result, cls, TypeClass::XX, 1));
    return result;
}

// ---- Spilling

void SpillLiveDescs(void*, void*) {
    for (OperandDesc* d = live; d != nullptr; d = d->next) {
        if (d->flags & DESC_CALL_ARG) {
            d->flags |= DESC_ARG_CROSSED;
            continue;
        }
        if (d->kind == NF_CONS || d->kind == NF_BOOL) continue;
        if (d->kind == NF_ADDR && (d->cls == CL_ADDR_GLOBAL || d->cls == CL_ADDR_TEMP)) continue;
        if (d->kind == NF_INS) {
            ResolvePendingDesc(d);
            if (d->name != nullptr && d->name->cls == N_TEMP) d->name->t.usage |= USE_IN_OTHER;
            continue;
        }
        OperandName* name = MakeDescName(d);
        if (name->cls == N_TEMP) name->t.usage |= USE_IN_OTHER;
        // An indexed name is read later through its index, so the index temporary has to survive
        // the block as well.
        if (name->cls == N_INDEXED && name->i.index != nullptr && name->i.index->cls == N_TEMP)
            name->i.index->t.usage |= USE_IN_OTHER;
        // Reclassifies the name in place: d keeps its identity, type and flags. The scratch enters
        // the list ahead of d and is gone before the walk moves on, so d->next is still right.
        OperandDesc* scratch = MakeOperandDescFromName(name, d->type);
        RestoreDescFields(scratch, d);
        FreeOperandDesc(scratch);
    }
}

// ---- The dump

namespace {

std::string Signed(int32_t value) {
    return std::to_string(value);
}

std::string NameText(const OperandName* name) {
    return name != nullptr ? DumpNameCompact(name) : "?";
}

// The slot's address is compared and not followed, so one that belongs to no current edge can
// still be dumped; it prints as question marks and the low 32 bits of its address.
std::string SlotText(LabelHandle* const* slot) {
    // The slot is the first word of an edge of a finished block.
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (uint32_t i = 0; i < b->edge_count; ++i) {
            if (&b->edges[i].destination.label == slot) {
                char text[48];
                snprintf(text, sizeof text, "Target (%8u)(%u) ", b->number, i);
                return text;
            }
        }
    }
    char text[32];
    snprintf(text, sizeof text, "Target ????%08x",
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot)));
    return text;
}

}  // namespace

// Reads without resolving or changing anything, so it can be called in the middle of translation.
// Absent names and instructions print as a question mark, and a missing entry label as zero.
std::string DumpOperandDesc(const OperandDesc* d) {
    std::string s = std::string(DescKindName(static_cast<uint8_t>(d->kind))) + " ";
    switch (d->kind) {
        case NF_ADDR:
            s += std::string(AddressClassName(d->cls)) + " ";
            switch (d->cls) {
                case CL_ADDR_GLOBAL:
                case CL_ADDR_TEMP:
                    return s + "&" + NameText(d->name);
                case CL_POINTER:
                    return s + "&" + NameText(d->base) + "[" + NameText(d->refers_to) + "+" +
                           Signed(d->offset) + "]";
                case CL_VALUE2:
                case CL_VALUE4:
                    return s + NameText(d->name);
                case CL_GLOBAL_INDEX:
                case CL_TEMP_INDEX:
                    return s + NameText(d->base) + "[" + NameText(d->name) + "+" +
                           Signed(d->offset) + "]";
                default:
                    return s + NameText(d->name) + "+" + Signed(d->offset);
            }
        case NF_NAME:
        case NF_CONS:
            return s + NameText(d->name);
        case NF_BOOL: {
            char entry[16];
            snprintf(entry, sizeof entry, "%08x", d->entry != nullptr ? LabelId(d->entry) : 0);
            return s + "TRUE " + SlotText(d->true_slot) + " FALSE " + SlotText(d->false_slot) +
                   " ENTRY L" + entry;
        }
        case NF_INS:
            return s + (d->pending != nullptr ? DumpInstruction(d->pending) : "?");
        default:
            return s;
    }
}

// Null when no routine is being compiled, so callers have to allow for that.
LabelHandle* GetCurrentRoutineLabel() {
    return routine.proc != nullptr ? routine.proc->label : nullptr;
}
