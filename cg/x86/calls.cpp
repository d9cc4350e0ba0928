// Calls and parameter passing: a call record collects the evaluated
// arguments, assigns each to a register of the convention's parameter
// sets or to a stack slot, and emits the pushes, moves, the call, the
// structure-return protocol and the clean-up.  The routine side binds
// incoming parameters and places the return value.
#include <cstring>

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/list_edit.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/conversions.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "output/omf_services.h"
#include "platform/target.h"

namespace {

// Builds a call from a call record: NewCallRecord fixes the target and the convention and makes a
// detached call instruction, AddCallParameter queues the arguments in pending form, and
// BuildCallSequence assigns them to registers or stack, appends the call, fetches the result,
// cleans up the stack and frees the record. The convention held in the record is the working
// state: its parameter cursor, used registers and stack byte count change as arguments are placed,
// so the arguments must be added before BuildCallSequence runs. A 16:16 call takes a separate path
// through a run-time helper.
constexpr uint8_t kLea = 38;
constexpr uint8_t kCallIndirect = 42;
constexpr uint8_t kPush = 43;
constexpr uint8_t kParm = 45;
constexpr uint8_t kCall = 55;
constexpr uint32_t kFar16Func = 68;  // run-time rows of the 16:16 thunks
constexpr uint32_t kFar16Cdecl = 69;
constexpr uint32_t kFar16Pascal = 70;

TypeClass ClassOf(const TypeRecord* type) {
    return GetTypeClass(type);
}

bool IsFar16(const CallConvention& conv) {
    return (conv.flags & CONV_FAR16) == CONV_FAR16;
}

uint32_t StackUnit(const CallConvention& conv) {
    return IsFar16(conv) ? 2 : kStackWordBytes;
}

// Relinks the nodes in place; the old head becomes the tail, so a caller has to store the returned
// pointer.
ParmNode* Reverse(ParmNode* list) {
    ParmNode* reversed = nullptr;
    while (list != nullptr) {
        ParmNode* next = list->next;
        list->next = reversed;
        reversed = list;
        list = next;
    }
    return reversed;
}

void ReportIncompatible(uint32_t position) {
    HostMessage(HostMessageKind::ParmIncompatible, position);
}

BasicBlock* BlockOf(Instruction* ins) {
    while (!IsBlockHeader(ins)) ins = ins->head.next;
    return reinterpret_cast<BasicBlock*>(ins);
}

}  // namespace

// ---- Arguments, shared with the x87 planning

bool IsInCurrentBlock(Instruction* ins) {
    return routine.block_open && BlockOf(ins) == routine.current;
}

// The argument's pending instruction, or none (internal error 43).
Instruction* PendingArgument(ParmNode* node) {
    if (node->desc == nullptr || node->desc->kind != NF_INS) {
        ReportInternalError(IE_ARG_NOT_PENDING);
        return nullptr;
    }
    return node->desc->pending;
}

// The argument's descriptor goes; its instruction stays in the block.
void ReleaseArgument(ParmNode* node) {
    node->desc->pending = nullptr;
    FreeOperandDesc(node->desc);
    node->desc = nullptr;
}

OperandName* GiveArgumentTemp(ParmNode* node, Instruction* ins) {
    OperandName* temp = AllocTempForTypeSized(node->desc->type);
    if (node->desc->flags & DESC_ARG_CROSSED) temp->t.usage |= USE_IN_OTHER;
    ins->result = temp;
    return temp;
}

// ---- Registers and stack slots

RegisterSet TakeNextParmRegisterSet(CallConvention* conv) {
    // One call consumes one whole entry of the list, whatever the argument's class, and 0 comes
    // back when the list is missing or at its end. An FPU entry is exchanged for the register that
    // NextFpuRegister picks in view of those already used.
    if (conv->param_cursor == nullptr || *conv->param_cursor == 0) return 0;
    RegisterSet set = *conv->param_cursor++;
    if (set & reg::kFpu) set = NextFpuRegister(set, conv->used_params);
    conv->used_params |= set;
    return set;
}

// Finds a register that suits the class, lies wholly inside the cursor's set and overlaps nothing
// taken. A hit leaves the cursor where it is: with a set of EAX and EDX, a first 4-byte argument
// could take EAX and a second EDX, while a third moves on to the next set. Sets passed over are
// not tried again, so after the final 0 the remaining arguments go to the stack.
RegisterSet NextParmRegister(CallConvention* conv, TypeClass type_class) {
    if (conv->param_cursor == nullptr) return 0;
    const RegisterSet* list = GetClassRegisterList(type_class);
    if (list == nullptr || *list == 0) {
        // A class with no registers of its own still uses up one set.
        if (*conv->param_cursor != 0) ++conv->param_cursor;
        return 0;
    }
    for (; *conv->param_cursor != 0; ++conv->param_cursor) {
        RegisterSet set = *conv->param_cursor;
        for (const RegisterSet* r = list; *r != 0; ++r) {
            if ((*r & ~set) == 0 && (*r & conv->used_params) == 0) {
                conv->used_params |= *r;
                return *r;
            }
        }
    }
    return 0;
}

// The offset is aligned first and the size rounded up to the stack unit. With 4 bytes used, a
// 4-byte unit and alignment 1, a 6-byte argument gets offset 4 and the count becomes 12; with
// alignment 8 the offset would be 8 and the count 16.
int32_t AllocParmStackSlot(CallConvention* conv, uint32_t size, uint32_t alignment) {
    uint32_t offset = conv->stack_bytes;
    if (alignment > 1) offset = (offset + alignment - 1) / alignment * alignment;
    uint32_t unit = StackUnit(*conv);
    conv->stack_bytes = offset + (size + unit - 1) / unit * unit;
    if (conv->stack_bytes > outgoing_high_water) outgoing_high_water = conv->stack_bytes;
    return static_cast<int32_t>(offset);
}

void LinkPairedInstructions(Instruction* a, Instruction* b) {
    // The pair names each other in the third operand slot.
    a->operands[2] = reinterpret_cast<OperandName*>(b);
    b->operands[2] = reinterpret_cast<OperandName*>(a);
    a->ins_flags |= 0x08;
    b->ins_flags |= 0x08;
}

Instruction* NewParmInstruction(OperandName* location, TypeClass type_class) {
    Instruction* parm =
        MakeInstruction(kParm, nullptr, nullptr, location, type_class, TypeClass::XX, 0);
    AppendInstruction(parm);
    return parm;
}

// The push goes directly behind the instruction that computes the argument, not at the end of the
// open block, so pushes follow the order in which the arguments were evaluated, even when that
// instruction is in an earlier block.
Instruction* InsertPushAfter(Instruction* ins, OperandName* name, TypeClass type_class) {
    Instruction* push =
        MakeInstruction(kPush, name, nullptr, nullptr, type_class, TypeClass::XX, 1);
    InsertInstructionAfter(ins, push);
    return push;
}

// A register argument may also own stack space: 8 bytes take two pushes of EAX. The bytes are
// added to the convention's count, so the call's stack operand, made later, includes them.
void ReserveRegisterArgumentSlot(CallRecord* call, uint32_t size) {
    if (size != 4 && size != 8) {
        ReportInternalError(IE_RESERVED_SLOT_SIZE);
        return;
    }
    for (uint32_t pushed = 0; pushed < size; pushed += 4)
        AppendInstruction(MakeInstruction(kPush, MakeRegName(reg::EAX), nullptr, nullptr,
                                          TypeClass::U4, TypeClass::XX, 1));
    call->convention.stack_bytes += size;
    proc_frame.frame_flags |= FRAME_BODY_PUSHES;
}

// ---- The call record

CallRecord* NewCallRecord(OperandDesc* target, const TypeRecord* result_type, AuxRecord* aux) {
    auto* call = static_cast<CallRecord*>(AllocCgMemory(sizeof(CallRecord)));
    memset(static_cast<void*>(call), 0, sizeof(CallRecord));
    call->target = target;
    call->aux = aux;
    call->result_type =
        result_type->refno == TY_DEFAULT ? LookupType(TY_NATIVE_INTEGER) : result_type;
    // A target that is the address of a global symbol is called by name. Otherwise callee stays 0
    // from the memset and the convention is loaded without a symbol.
    bool direct = target->kind == NF_ADDR && target->cls == CL_ADDR_GLOBAL;
    if (direct) {
        const OperandName* name = target->name;
        call->callee = static_cast<SymbolRef>(name->v.symbol);
        target->name = MakeMemNameSized(name->v.symbol, name->v.offset, name->v.mem_class,
                                        name->type_class, name->size);
        // The routine's name is its code, never a value to hold in a
        // register: the allocator would load its bytes and call nothing.
        target->name->v.usage |= USE_MEMORY;
    } else {
        OmfNoteLinkerReference(
            HostAuxInfo(reinterpret_cast<HostValue>(aux), HostAuxRequest::LinkerReference));
    }
    TypeClass result_class = LoadCallConvention(call->callee, call->result_type, &call->convention);
    call->convention.param_cursor = call->convention.params;
    // The instruction is made now but appended by FinishCallResult, after the argument code; it
    // has room for the used registers, the stack bytes and the target.
    Instruction* ins = NewInstruction(3);
    ins->head.opcode = direct ? kCall : kCallIndirect;
    ins->type_class = result_class;
    call->instruction = ins;
    return call;
}

// Nodes are put at the front, so the list runs from the argument added last to the one added
// first. LoadDescPending gives the argument a pending instruction, the form PendingArgument later
// insists on.
void AddCallParameter(CallRecord* call, OperandDesc* argument) {
    OperandDesc* pending = LoadDescPending(argument);
    pending->flags |= DESC_CALL_ARG;
    auto* node = static_cast<ParmNode*>(AllocCgMemory(sizeof(ParmNode)));
    memset(static_cast<void*>(node), 0, sizeof(ParmNode));
    node->desc = pending;
    node->next = call->parameters;
    call->parameters = node;
}

const TypeRecord* GetParmType(SymbolRef routine_symbol, SymbolRef, const TypeRecord* type) {
    HostValue aux = HostAuxInfo(routine_symbol, HostAuxRequest::SymbolAux);
    return LookupType(HostParmType(routine_symbol, aux, static_cast<uint16_t>(type->refno)));
}

const TypeRecord* SelectParmType(CallRecord* call, const TypeRecord* type,
                                 uint32_t convention_flags) {
    if (convention_flags & 0x40000000) return type;
    return GetParmType(call->callee, 0, type);
}

// Ties the emitted push or move to the call before the node goes; a node without one passes null.
// BuildCallSequence empties the list this way before the call is appended, so the second run in
// FreeCallRecord finds nothing.
void FreeParmList(CallRecord* call) {
    while (ParmNode* node = call->parameters) {
        call->parameters = node->next;
        LinkArgumentToCall(call->instruction, node->instruction);
        if (node->desc != nullptr) DiscardOperandDesc(node->desc);
        FreeCgMemory(node, sizeof(ParmNode));
    }
}

void FreeCallRecord(CallRecord* call) {
    DiscardOperandDesc(call->target);
    FreeParmList(call);
    FreeCallConvention(&call->convention);
    FreeCgMemory(call, sizeof(CallRecord));
}

uint8_t GetCallTargetRegList(const Instruction* call) {
    const OperandName* target = call->operands[2];
    if (target != nullptr &&
        (target->type_class == TypeClass::CP || target->type_class == TypeClass::PT))
        return 0;
    return 15;
}

// ---- Argument assignment and emission

void EmitStackParameters(CallRecord* call) {
    for (ParmNode* node = call->parameters; node != nullptr; node = node->next) {
        if (node->reg != 0 || node->instruction != nullptr) continue;
        Instruction* ins = PendingArgument(node);
        if (ins == nullptr) continue;
        if (!IsInCurrentBlock(ins)) NoteParmOutsideBlock();
        TypeClass cls = ClassOf(node->desc->type);
        OperandName* operand = ins->operands[0];
        // A plain move of one non-volatile operand needs no temporary: its source is pushed
        // directly and the move deleted. The push is inserted first because the move marks its
        // position. Volatile operands keep their own read into a temporary.
        if (ins->head.opcode == O_GETS && ins->num_operands == 1 && !IsOperandVolatile(operand) &&
            (node->desc->flags & DESC_VOLATILE) == 0) {
            node->instruction = InsertPushAfter(ins, operand, cls);
            node->desc->pending = nullptr;
            FreeInstruction(ins);
        } else {
            OperandName* temp = GiveArgumentTemp(node, ins);
            ClearFpuStackCandidate(temp);
            node->instruction = InsertPushAfter(ins, temp, cls);
        }
        ReleaseArgument(node);
    }
}

// Moves into parameter registers are appended at the end of the open block, after the argument
// instructions, so evaluating one argument cannot overwrite a register already loaded for another.
void EmitRegisterParameters(CallRecord* call) {
    for (ParmNode* node = call->parameters; node != nullptr; node = node->next) {
        if (node->reg == 0 || node->instruction != nullptr) continue;
        Instruction* ins = PendingArgument(node);
        if (ins == nullptr) continue;
        RegisterSet set = NormalizeFpuRegister(node->reg);
        const TypeRecord* type = node->desc->type;
        TypeClass cls = ClassOf(type);
        OperandName* temp = GiveArgumentTemp(node, ins);
        TypeClass reg_class = ClassifyRegisterSet(set);
        Instruction* move = nullptr;
        if (node->incompatible) {
            // reported at assignment: no move
        } else if (TypeClassLength(reg_class) == type->length) {
            move = MakeMove(temp, MakeRegName(set), cls);
        } else if (HasConversionBetween(cls, reg_class)) {
            move = MakeConvert(temp, MakeRegName(set), reg_class, cls);
        } else {
            ReportIncompatible(node->position);
        }
        if (move != nullptr) AppendInstruction(move);
        node->instruction = move;
        ReleaseArgument(node);
        if (call->convention.flags & CONV_RESERVE_SLOTS)
            ReserveRegisterArgumentSlot(call, type->length);
    }
}

// Places arguments from the list head, that is from the one added last, then emits code with the
// list reversed into the order of adding. If c, b and a were added in turn as 4-byte stack
// arguments, a gets offset 0, b 4 and c 8, and the pushes run c, b, a, which puts a at the lowest
// address.
bool AssignCallParameters(CallRecord* call, bool inline_code) {
    CallConvention& conv = call->convention;
    bool any_stack = false;
    uint32_t position = 0;
    for (ParmNode* node = call->parameters; node != nullptr; node = node->next) {
        node->position = ++position;
        TypeClass cls = ClassOf(node->desc->type);
        RegisterSet set = 0;
        if (inline_code) {
            bool more = conv.param_cursor != nullptr && *conv.param_cursor != 0;
            set = TakeNextParmRegisterSet(&conv);
            if (set != 0) {
                TypeClass reg_class = ClassifyRegisterSet(set);
                bool pair_ok = cls == TypeClass::FD && reg_class == TypeClass::U8;
                if (!pair_ok && !HasConversionBetween(cls, reg_class)) {
                    ReportIncompatible(node->position);
                    node->incompatible = true;
                }
            } else if (more && conv.param_cursor != nullptr && *conv.param_cursor != 0) {
                HostMessageText(HostMessageKind::Error, "More parameters than registers in pragma");
            }
        } else {
            set = NextParmRegister(&conv, cls);
        }
        node->reg = set;
        if (set == 0) {
            node->stack_offset = AllocParmStackSlot(&conv, node->desc->type->length, 1);
            any_stack = true;
        }
    }
    call->parameters = Reverse(call->parameters);
    EmitStackParameters(call);
    PlanFloatParametersOfCall(call);
    EmitRegisterParameters(call);
    call->parameters = Reverse(call->parameters);
    FreeParmList(call);
    Instruction* ins = call->instruction;
    // Operand 0 holds the registers the call reads, operand 1 its stack bytes, and zap what it
    // modifies. This comes after the emit steps because reserved slots raise stack_bytes. An
    // indirect call gets its operand count later, together with its target.
    if (ins->head.opcode == kCall) ins->num_operands = 2;
    ins->operands[0] = MakeRegName(conv.used_params);
    ins->operands[1] = MakeInt32ConstName(static_cast<int32_t>(conv.stack_bytes));
    ins->zap = MakeRegName(GetCallModifiedRegisters(&conv));
    return any_stack;
}

// ---- 16:16 calls

void BuildFar16Call(CallRecord* call) {
    // The helper finds the arguments in one memory block: ECX carries its size, ESI its address
    // and EAX the real target. Argument lengths are rounded up to 2 bytes, so lengths 1, 4 and 2
    // get offsets 0, 2 and 6 in a block of 8.
    CallConvention& conv = call->convention;
    call->parameters = Reverse(call->parameters);  // list order
    uint32_t total = 0;
    for (ParmNode* node = call->parameters; node != nullptr; node = node->next)
        total += (node->desc->type->length + 1) & ~1u;
    OperandName* block = AllocTempName(TypeClass::XX, static_cast<int32_t>(total));
    // The block's address is loaded into ESI, so it must live in memory and not in a register.
    block->t.usage |= USE_IN_OTHER | USE_ADDRESS | NEEDS_MEMORY;
    uint32_t offset = 0;
    for (ParmNode* node = call->parameters; node != nullptr; node = node->next) {
        const TypeRecord* type = node->desc->type;
        if (Instruction* ins = PendingArgument(node)) {
            ins->result = MakeTempPartSized(block, static_cast<int32_t>(offset), ClassOf(type),
                                            static_cast<int32_t>(type->length));
            ReleaseArgument(node);
        }
        offset += (type->length + 1) & ~1u;
    }
    FreeParmList(call);
    conv.used_params |= reg::EAX | reg::ECX | reg::ESI;
    AppendInstruction(MakeMove(MakeInt32ConstName(static_cast<int32_t>(total)),
                               MakeRegName(reg::ECX), TypeClass::U4));
    AppendInstruction(MakeInstruction(kLea, block, nullptr, MakeRegName(reg::ESI), TypeClass::U4,
                                      TypeClass::XX, 1));
    Instruction* ins = call->instruction;
    if (ins->head.opcode == kCall) {
        AppendInstruction(MakeInstruction(kLea, call->target->name, nullptr, MakeRegName(reg::EAX),
                                          TypeClass::U4, TypeClass::XX, 1));
    } else {
        AppendInstruction(
            MakeMove(MakeDescName(call->target), MakeRegName(reg::EAX), TypeClass::U4));
        ins->head.opcode = kCall;
    }
    uint32_t row = kFar16Func;
    if (ins->type_class == TypeClass::XX)
        row = (conv.flags & CONV_CALLEE_AREA) ? kFar16Cdecl : kFar16Pascal;
    LabelHandle* helper = GetRtRoutineLabel(row);
    // The target descriptor is reused for the helper, which is possible because the real target
    // has been loaded into EAX above.
    OperandDesc* target = call->target;
    target->name = MakeMemName(reinterpret_cast<uintptr_t>(helper), 0, 1, TypeClass::U4);
    target->kind = NF_ADDR;
    target->cls = CL_ADDR_GLOBAL;
    call->far16_helper = true;
    ins->flags.byte |= 0x48;
    ins->num_operands = 2;
    ins->operands[0] = MakeRegName(conv.used_params);
    ins->operands[1] = MakeInt32ConstName(0);
    ins->zap = MakeRegName(conv.used_params);
}

// ---- The call

namespace {

void EmitCallInstruction(CallRecord* call) {
    Instruction* ins = call->instruction;
    OperandDesc* target = call->target;
    if (ins->head.opcode == kCall) {
        const OperandName* name = target->name;
        // The symbol is called directly if it is the 16:16 helper, is known to the host as code,
        // has a nonzero memory class or bit 0x40 is set. Otherwise its address is loaded into a
        // temporary and the call turned into an indirect one.
        bool keep = call->far16_helper || (HostSymbolAttributes(call->callee) & HOST_ATTR_CODE) ||
                    name->v.mem_class != 0 || (ins->flags.byte & 0x40);
        if (keep) {
            ins->operands[2] = target->name;
        } else {
            bool far = call->aux != nullptr &&
                       (HostAuxInfo(reinterpret_cast<HostValue>(call->aux),
                                    HostAuxRequest::CallClass) != 0) &&
                       (*HostAuxCallClass(reinterpret_cast<HostValue>(call->aux)) & HOST_CALL_FAR);
            TypeClass cls = far ? TypeClass::CP : TypeClass::U4;
            OperandName* address = AllocTemp(cls);
            AppendInstruction(
                MakeInstruction(kLea, target->name, nullptr, address, cls, TypeClass::XX, 1));
            ins->head.opcode = kCallIndirect;
            ins->num_operands = 3;
            ins->operands[2] = address;
        }
    } else {
        ins->num_operands = 3;
        ins->operands[2] = MakeDescName(target);
    }
    AppendInstruction(ins);
    FreeCallParms();
}

void FinishCallResult(CallRecord* call) {
    bool proc_parm = call->target->type->refno == TY_PROC_PARM;
    // The value of a procedure parameter supplies both a code address and a frame base. It is
    // copied to a temporary first, because it may itself be addressed through the frame base about
    // to change; the call then goes through the copy's first 4 bytes.
    if (proc_parm) {
        Instruction* ins = call->instruction;
        OperandName* value = MakeDescName(call->target);
        OperandName* held = AllocTemp(TypeClass::XX);
        held->size = value->size;
        AppendInstruction(MakeMove(value, held, TypeClass::XX));
        LoadFrameBaseFromProcParm(held);
        ins->num_operands = 3;
        ins->operands[2] = MakeTempPartSized(held, 0, TypeClass::U4, 4);
        AppendInstruction(ins);
        FreeCallParms();
        EmitFrameBasePushPop(44);
    } else {
        EmitCallInstruction(call);
    }
    if ((cg_options.target_switches & 0x0400) && (call->convention.flags & CONV_RELOAD_DS))
        AppendInstruction(MakeMove(MakeDefaultDataSegment(), MakeRegName(reg::DS), TypeClass::U2));
}

}  // namespace

OperandDesc* BuildCallSequence(CallRecord* call, bool value_wanted, bool inline_code) {
    CallConvention& conv = call->convention;
    Instruction* ins = call->instruction;
    if (call->target->type->refno == TY_PROC_PARM) EmitFrameBasePushPop(kPush);
    OperandName* result = AllocTempForTypeSized(call->result_type);
    bool structure = ins->type_class == TypeClass::XX;
    Instruction* area_address = nullptr;
    OperandName* address_temp = nullptr;
    if (structure) {
        if (IsFar16(conv)) conv.return_reg = (conv.flags & CONV_CALLEE_AREA) ? reg::EAX : reg::EBX;
        // The caller supplies the area for a structure result. Its address goes into the return
        // register if there is one, else into a temporary that is pushed. The instruction is built
        // here but appended after the arguments, so their code cannot overwrite the register.
        if ((conv.flags & CONV_CALLEE_AREA) == 0) {
            address_temp =
                conv.return_reg != 0 ? MakeRegName(conv.return_reg) : AllocTemp(TypeClass::U4);
            area_address = MakeInstruction(kLea, result, nullptr, address_temp, TypeClass::U4,
                                           TypeClass::XX, 1);
            // Must precede parameter assignment, which could otherwise hand this register to an
            // argument.
            conv.used_params |= conv.return_reg;
            ins->flags.byte |= 0x20;
        }
    }
    // DS counts as a register the call reads, and FinishCallResult loads it again afterwards.
    if ((cg_options.target_switches & 0x0400) && (conv.flags & CONV_RELOAD_DS))
        conv.used_params |= reg::DS;
    if (IsFar16(conv)) {
        BuildFar16Call(call);
    } else if (AssignCallParameters(call, inline_code) && (conv.flags & CONV_CALLEE_POPS)) {
        ins->flags.byte |= 0x08;
    }
    if ((conv.flags & 0x2000) && !(conv.flags & 0x0002)) ins->flags.byte |= 0x18;
    if (conv.flags & 0x0010) ins->flags.byte |= 0x80;
    if (conv.flags & 0x0810) ins->flags.byte |= 0x02;
    if (conv.flags & 0x1000) ins->flags.byte |= 0x01;
    if (!value_wanted) ins->flags.byte |= 0x04;
    if (structure && (conv.flags & CONV_CALLEE_AREA)) {
        ins->result = MakeRegName(conv.return_reg);
        FinishCallResult(call);
        // The callee provides the structure and returns its address, so the contents are copied
        // out through that address right after the call.
        if (value_wanted) {
            OperandName* address = AllocTemp(TypeClass::U4);
            AppendInstruction(MakeMove(MakeRegName(conv.return_reg), address, TypeClass::U4));
            AppendInstruction(
                MakeMove(MakeIndexNameSized(address, nullptr, 0, TypeClass::XX,
                                            static_cast<int32_t>(call->result_type->length)),
                         result, TypeClass::XX));
        }
    } else if (structure) {
        ins->result = result;
        AppendInstruction(area_address);
        // The address is pushed last and so lies below the arguments. The count in operand 1 was
        // made before this push and is replaced: 8 argument bytes become 12 with a 4-byte pointer.
        if (conv.return_reg == 0) {
            AppendInstruction(MakeInstruction(kPush, address_temp, nullptr, nullptr, TypeClass::U4,
                                              TypeClass::XX, 1));
            uint32_t pointer = LookupType(TY_NEAR_POINTER)->length;
            conv.stack_bytes += pointer;
            ins->operands[1] = MakeInt32ConstName(static_cast<int32_t>(conv.stack_bytes));
            if (conv.flags & CONV_CALLEE_POPS) ins->flags.byte |= 0x08;
        }
        FinishCallResult(call);
    } else {
        RegisterSet zap = ins->zap != nullptr ? ins->zap->r.regs : 0;
        // A result register counts when the call modifies it or it is an FPU register; otherwise
        // no value is fetched.
        RegisterSet returned = conv.return_reg & (zap | reg::kFpu);
        if (returned != 0) ins->result = MakeRegName(returned);
        FinishCallResult(call);
        if (value_wanted && returned != 0) {
            Instruction* move = MakeMove(MakeRegName(returned), result, ClassOf(call->result_type));
            if (returned & reg::kFpu) {
                // One FPU stack entry is live before the move and none after, so the move pops it.
                move->stk_entry = 1;
                move->stk_exit = 0;
            }
            AppendInstruction(move);
        }
    }
    if (conv.stack_bytes != 0 && (conv.flags & CONV_CALLEE_POPS) == 0) {
        OperandName* esp = MakeRegName(reg::ESP);
        AppendInstruction(MakeBinary(O_PLUS, esp,
                                     MakeInt32ConstName(static_cast<int32_t>(conv.stack_bytes)),
                                     esp, TypeClass::U4));
    }
    // The record and its convention are gone after this, so call and conv must not be used; the
    // result temporary lives on in the returned descriptor.
    FreeCallRecord(call);
    return MakeTempPointerDesc(result);
}

// Appends a nop whose result names parm_type->length bytes of memory. Without a base, with the
// switch off or for a non-pointer type nothing is appended.
void MarkCallPreservedMemory(uintptr_t address_base, const TypeRecord* parm_type) {
    if (address_base == 0 || (cg_options.switches & 0x20000000) == 0 || !IsPointerType(parm_type))
        return;
    ProcFrame* frame = &proc_frame;
    // The frame's temporary is created on first use and shared by later markers.
    if (frame->preserved_temp == nullptr) frame->preserved_temp = AllocTemp(TypeClass::U4);
    auto* base = reinterpret_cast<OperandName*>(address_base);
    Instruction* marker = NewNopInstruction();
    marker->result =
        MakeIndexNameFull(frame->preserved_temp, base, 0, TypeClass::XX,
                          static_cast<int32_t>(parm_type->length), 0, X_BASE_IS_REGISTER);
    marker->flags.byte |= 0x08;
    AppendInstruction(marker);
}
