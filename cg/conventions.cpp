// Calling-convention registers: what a routine or call may change, where
// parameters and the result travel, and what the prologue must save; and
// the chains of argument and parameter moves that tail-recursion
// elimination reads.
#include <cstring>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"

// GetRegistersToSave cuts the preserved set down to these, so a register the routine changes must
// be entered here before the save set is asked for.
RegisterSet routine_used_registers = 0;

namespace {

constexpr RegisterSet kBP = 0x400;
constexpr RegisterSet kFpuBits = 0x00ff0000;
constexpr RegisterSet kST0 = 0x00010000;

HostValue AuxOf(SymbolRef symbol) {
    return HostAuxInfo(symbol, HostAuxRequest::SymbolAux);
}

RegisterSet SetOf(HostValue aux, HostAuxRequest request) {
    const RegisterSet* p = aux != 0 ? HostAuxRegisterSet(aux, request) : nullptr;
    return p != nullptr ? *p : 0;
}

void TellHost(HostMessageKind kind, SymbolRef symbol) {
    HostMessage(kind, symbol);
}

bool IsNoValue(const TypeRecord* type) {
    return type == nullptr || type->refno == TY_DEFAULT;
}

// One attribute bit and the convention flags it adds. Bytes count from the low end: {2, 0x40,
// 0x0040} turns attribute 0x00400000 into flag 0x0040.
struct FlagRule {
    int byte;
    uint8_t bit;
    uint32_t flag;
};
constexpr FlagRule kFlagRules[] = {
    {0, 0x02, 0x0010}, {2, 0x40, 0x0040}, {2, 0x20, 0x0100}, {2, 0x04, 0x4200},
    {2, 0x02, 0x4000}, {2, 0x01, 0x0400}, {2, 0x08, 0x0800}, {2, 0x10, 0x1000},
    {1, 0x80, 0x8000}, {1, 0x40, 0x0004}, {0, 0x20, 0x10000},
};

// Flag 0x0001 is on unless the attributes clear it, so attributes of 0 give 0x0001. Only the first
// match of the if chain applies: 0x2100 clears 0x0001 and sets 0x2000, giving 0x2000.
uint32_t FlagsOf(uint32_t attr) {
    auto byte = [attr](int n) { return static_cast<uint8_t>(attr >> (8 * n)); };
    uint32_t flags = 0x0001;
    if ((byte(1) & 0x01) != 0) flags &= ~0x0001u;
    if ((byte(1) & 0x20) != 0)
        flags |= 0x2000;
    else if ((byte(1) & 0x10) != 0)
        flags |= 0x0002;
    else if ((byte(3) & 0x40) != 0)
        flags |= 0x2002;
    for (const FlagRule& r : kFlagRules)
        if ((byte(r.byte) & r.bit) != 0) flags |= r.flag;
    return flags;
}

// The routine's own convention sets bits of the routine's two state bytes.
void RoutineFlagsOf(uint32_t attr, uint32_t* flags) {
    uint8_t b2 = static_cast<uint8_t>(attr >> 16), b3 = static_cast<uint8_t>(attr >> 24);
    uint8_t& r0 = routine.state[0];
    uint8_t& r1 = routine.state[1];
    // Any of the bits 0x20, 0x08 and 0x01 is enough here; the first two also set their own bits in
    // the second state byte below. State bits are only added, never cleared.
    if ((b3 & 0x29) != 0) {
        r0 |= 0x08;
        *flags |= 0x0020;
    }
    if ((b3 & 0x08) != 0) r1 |= 0x01;
    if ((b3 & 0x20) != 0) r1 |= 0x02;
    if ((b2 & 0x80) != 0) r0 |= 0x08;
    if ((b3 & 0x02) != 0) r0 |= 0x10;
    if ((b3 & 0x10) != 0) r0 |= 0x20;
    if ((b3 & 0x04) != 0) r0 |= 0x40;
    if ((b3 & 0x80) != 0) r1 |= 0x04;
}

}  // namespace

TypeClass LoadCallConvention(SymbolRef symbol, const TypeRecord* return_type,
                             CallConvention* conv) {
    HostValue aux = AuxOf(symbol);
    conv->reserved = GetFixedRegisters();
    const RegisterSet* kept = aux != 0 ? HostAuxRegisterSet(aux, HostAuxRequest::ModifiedRegisters)
                                       : nullptr;
    // The host lists the registers that are kept, and the complement may change: a kept set of 0x3
    // gives 0xFFFFFFFC. Without a list every register may change.
    conv->not_saved = conv->modify = kept != nullptr ? ~*kept : ~RegisterSet{0};
    // Complains if a fixed register other than the stack pointer or kBP may change. The default
    // set has all bits on and would trip this test, so it applies only to a list from the host.
    if ((conv->modify & ~(GetStackPointerRegister() | kBP) & conv->reserved) != 0 && kept != nullptr)
        TellHost(HostMessageKind::IllegalModify, symbol);
    const uint32_t* word = aux != 0 ? HostAuxCallClass(aux) : nullptr;
    uint32_t attr = word != nullptr ? *word : 0;
    conv->flags = FlagsOf(attr);
    // The routine's state bytes are touched only when its own convention is loaded, not that of a
    // call it makes.
    if (routine.proc != nullptr && conv == &routine.proc->state) RoutineFlagsOf(attr, &conv->flags);
    TypeClass cls = return_type != nullptr ? ComputeTypeClass(return_type, conv->flags)
                                           : TypeClass::XX;
    const RegisterSet* list = aux != 0 ? HostAuxRegisterSet(aux, HostAuxRequest::ParmRegisters)
                                       : nullptr;
    size_t n = 0;
    while (list != nullptr && list[n] != 0) ++n;
    // The host's list is copied with its closing zero, so an empty list still takes one entry.
    // FreeCallConvention counts up to that zero to find the size.
    conv->params = static_cast<RegisterSet*>(AllocCgMemory((n + 1) * sizeof(RegisterSet)));
    for (size_t k = 0; k < n; ++k) {
        conv->params[k] = list[k];
        if ((list[k] & conv->reserved) != 0) TellHost(HostMessageKind::IllegalModify, symbol);
    }
    conv->params[n] = 0;
    conv->param_cursor = conv->params;
    conv->used_params = 0;
    conv->stack_bytes = 0;
    uint8_t b1 = static_cast<uint8_t>(attr >> 8);
    bool no_fpu = (conv->flags & 0x4000) == 0;
    // No value means no register. Class XX takes the struct return register and any other class
    // its usual one, unless the attributes ask for the host's set, which flag 0x0008 records.
    // CheckReturnRegister may still overrule the choice.
    if (IsNoValue(return_type)) {
        conv->return_reg = 0;
    } else if (cls == TypeClass::XX) {
        if ((b1 & 0x08) != 0) {
            conv->return_reg = SetOf(aux, HostAuxRequest::StructReturnRegisters);
            conv->flags |= 0x0008;
        } else {
            conv->return_reg = GetStructReturnRegister();
        }
        if ((conv->flags & 0x0040) == 0) conv->modify |= GetReturnRegister(TypeClass::U4, no_fpu);
    } else if ((b1 & 0x04) != 0) {
        conv->return_reg = SetOf(aux, HostAuxRequest::ReturnRegisters);
        conv->flags |= 0x0008;
    } else {
        conv->return_reg = GetReturnRegister(cls, no_fpu);
    }
    CheckReturnRegister(conv, return_type, cls, symbol);
    return cls;
}

void CheckReturnRegister(CallConvention* conv, const TypeRecord* return_type,
                         TypeClass type_class, SymbolRef symbol) {
    bool fpu = ((cg_options.processor >> 4) & 0x7) != 0;
    bool floating = return_type != nullptr && (return_type->attributes & TYPE_FLOAT) != 0;
    // A floating result with an FPU and flag 0x4000 clear can only be in kST0; every other result
    // loses its FPU bits.
    if (fpu && floating && (conv->flags & 0x4000) == 0)
        conv->return_reg &= kST0;
    else
        conv->return_reg &= ~kFpuBits;
    if (IsNoValue(return_type)) {
        if (conv->return_reg != 0) {
            TellHost(HostMessageKind::BadReturnRegister, symbol);
            conv->return_reg = 0;
        }
        return;
    }
    // Class XX is checked like a 4-byte unsigned value, and may also have no register at all.
    TypeClass cls = type_class == TypeClass::XX ? TypeClass::U4 : type_class;
    bool no_fpu = (conv->flags & 0x4000) == 0;
    RegisterSet def = GetReturnRegister(cls, no_fpu);
    if (fpu && floating && no_fpu) def = kST0;
    RegisterSet r = conv->return_reg;
    if (r == def || (r == 0 && type_class == TypeClass::XX) || IsRegisterForClass(r, cls)) return;
    TellHost(HostMessageKind::BadReturnRegister, symbol);
    conv->return_reg = def;
    // The default has replaced the host's register, so the flag that marks a host choice must go.
    conv->flags &= ~0x0008u;
}

// With flag 0x0400 the modify set is taken as it stands. Otherwise the used parameter registers,
// the return register, their aliases and the U4 return register are added.
RegisterSet GetCallModifiedRegisters(const CallConvention* conv) {
    if ((conv->flags & 0x0400) != 0) return conv->modify;
    return AddRegisterAliases(conv->modify | conv->used_params | conv->return_reg) |
           GetReturnRegister(TypeClass::U4, (conv->flags & 0x4000) == 0);
}

RegisterSet GetPreservedRegisters() {
    if (routine.proc == nullptr) return 0;
    const CallConvention& c = routine.proc->state;
    RegisterSet keep = ~c.modify;
    // Under flag 0x0400 the parameter registers stay preserved and only the return register is
    // left out, which matches GetCallModifiedRegisters.
    if ((c.flags & 0x0400) != 0)
        keep &= ~c.return_reg;
    else
        keep &= ~AddRegisterAliases(c.used_params | c.return_reg);
    keep &= ~GetStackPointerRegister();
    if (c.return_reg == 0) keep &= ~GetReturnRegister(TypeClass::U4, (c.flags & 0x4000) == 0);
    // Fixed registers are not saved, except the frame base, which stays in the set if the
    // convention preserves it.
    keep &= ~(c.reserved & ~(GetFrameBaseRegister() | GetStackPointerRegister()));
    return keep;
}

RegisterSet GetRegistersToSave() {
    return GetPreservedRegisters() & routine_used_registers;
}

TypeClass SetupRoutineConvention(const TypeRecord* return_type) {
    ProcRecord* p = routine.proc;
    TypeClass cls = return_type != nullptr ? ComputeTypeClass(return_type, 0) : TypeClass::XX;
    OperandName* self = MakeMemName(p->symbol, 0, 0, cls);
    // USE_MEMORY keeps FindOrCreateConflict from making a live range for the routine's own name.
    self->v.usage |= USE_MEMORY;
    return LoadCallConvention(p->symbol, return_type, &p->state);
}

// The size is found by counting to the first zero, so entries must not be zeroed while the list is
// in use. Clearing the pointers makes a second call harmless.
void FreeCallConvention(CallConvention* conv) {
    if (conv->params == nullptr) return;
    size_t n = 0;
    while (conv->params[n] != 0) ++n;
    FreeCgMemory(conv->params, (n + 1) * sizeof(RegisterSet));
    conv->params = conv->param_cursor = nullptr;
}

// Pushes at the front: linking A, B, C leaves the call pointing at C, then B, then A. The same
// field is the head in the call and the link in each move.
void LinkArgumentToCall(Instruction* call, Instruction* move) {
    if (call == nullptr || move == nullptr) return;
    move->u.parm_list = call->u.parm_list;
    call->u.parm_list = move;
}

void LinkParameterMove(Instruction* move) {
    if (move == nullptr || routine.proc == nullptr) return;
    // The chain holds instructions although its head is typed ParmMove, so a reader must cast
    // back. It too runs from the last move linked to the first.
    move->u.parm_list = reinterpret_cast<Instruction*>(routine.proc->parm_moves);
    routine.proc->parm_moves = reinterpret_cast<ParmMove*>(move);
}
