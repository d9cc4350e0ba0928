// Floating arguments and parameters on the x87 stack: how each call's
// floating arguments reach the stack just before it, and the table of
// homes of the floating parameters that arrive there, which the prologue
// stores with one FSTP each.
#include "cg/blocks.h"
#include "cg/internal_errors.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/core_services.h"
#include "cg/x86/fpu_stack.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"

namespace {

constexpr uint8_t kCallIndirect = 42;
constexpr uint8_t kCall = 55;

bool X87Targeted() {
    return (cg_options.processor & 0x70) != 0;
}

void MarkStackLoad(Instruction* ins) {
    ins->stk_entry = 0;
    ins->stk_exit = 1;
}

}  // namespace

void MarkOperandNames(OperandName* operand) {
    if (operand == nullptr) return;
    if (operand->cls == N_MEMORY) operand->v.usage |= USE_IN_OTHER;
    if (operand->cls == N_TEMP) operand->t.usage |= USE_IN_OTHER;
    if (operand->cls == N_INDEXED) {
        MarkOperandNames(operand->i.index);
        if ((operand->i.x_flags & X_BASE_IS_REGISTER) == 0) MarkOperandNames(operand->i.base);
    }
}

void MoveFloatParameterToStack(Instruction* ins, ParmNode* node, CallRecord* call) {
    TypeClass cls = GetTypeClass(node->desc->type);
    OperandName* temp = GiveArgumentTemp(node, ins);
    Instruction* load = MakeMove(temp, MakeRegName(reg::ST0), cls);
    MarkStackLoad(load);
    AppendInstruction(load);
    node->instruction = load;
    ReleaseArgument(node);
    if (call->convention.flags & CONV_RESERVE_SLOTS) ReserveRegisterArgumentSlot(call, 8);
}

bool SpillFloatParameterIfStacked(Instruction* ins, ParmNode* node, CallRecord* call) {
    for (int i = 0; i < ins->num_operands && i < kMaxOperands; ++i) {
        if (IsFpuStackCandidate(ins->operands[i])) {
            MoveFloatParameterToStack(ins, node, call);
            return true;
        }
    }
    return false;
}

bool SpillFloatParameterIfClobbered(Instruction* ins, ParmNode* node, CallRecord* call) {
    for (Instruction* later = ins->head.next; !IsBlockHeader(later); later = later->head.next) {
        for (int i = 0; i < ins->num_operands && i < kMaxOperands; ++i) {
            if (ins->operands[i] != nullptr && InstructionMayModify(later, ins->operands[i]) != 0) {
                MoveFloatParameterToStack(ins, node, call);
                return true;
            }
        }
    }
    return false;
}

namespace {

bool IsFloatArgument(const ParmNode* node) {
    return node->instruction == nullptr && node->desc != nullptr && (node->reg & reg::kFpu) != 0;
}

// Nothing between the computing instruction and the call may need the x87
// stack: no call, no x87 function that takes further stack registers.
bool CanKeepFloatArgsOnStack(CallRecord* call) {
    for (ParmNode* node = call->parameters; node != nullptr; node = node->next) {
        if (!IsFloatArgument(node)) continue;
        if (node->desc->kind != NF_INS || !IsInCurrentBlock(node->desc->pending)) return false;
        for (Instruction* i = node->desc->pending; !IsBlockHeader(i); i = i->head.next) {
            uint8_t op = i->head.opcode;
            if (op == kCall || op == kCallIndirect || FpuNeeds(op) != 0) return false;
        }
    }
    return true;
}

}  // namespace

void PlanFloatParametersOfCall(CallRecord* call) {
    if (!X87Targeted()) return;
    CallConvention& conv = call->convention;
    int count = 0;
    for (ParmNode* node = call->parameters; node != nullptr; node = node->next)
        count += IsFloatArgument(node) ? 1 : 0;
    if (count == 0) return;
    bool keep = CanKeepFloatArgsOnStack(call) && count < StackRegisterCount &&
                (conv.flags & CONV_RESERVE_SLOTS) == 0;
    for (ParmNode* node = call->parameters; node != nullptr; node = node->next) {
        if (!IsFloatArgument(node)) continue;
        Instruction* ins = PendingArgument(node);
        if (ins == nullptr) continue;
        if (keep) {
            ins->result = MakeRegName(reg::ST0);
            MarkStackLoad(ins);
            node->instruction = ins;
            ReleaseArgument(node);
            continue;
        }
        if (SpillFloatParameterIfStacked(ins, node, call) ||
            SpillFloatParameterIfClobbered(ins, node, call)) {
            continue;
        }
        // Computed again at the call point, straight onto the stack.
        if (node->desc->flags & DESC_ARG_CROSSED) {
            for (int i = 0; i < ins->num_operands && i < kMaxOperands; ++i)
                MarkOperandNames(ins->operands[i]);
        }
        Instruction* copy = MakeInstruction(ins->head.opcode, ins->operands[0], ins->operands[1],
                                            MakeRegName(reg::ST0), ins->type_class,
                                            ins->base_type_class, ins->num_operands);
        MarkStackLoad(copy);
        AppendInstruction(copy);
        node->instruction = copy;
        FreeOperandDesc(node->desc);  // the original computation goes
        node->desc = nullptr;
        if (conv.flags & CONV_RESERVE_SLOTS) ReserveRegisterArgumentSlot(call, 8);
    }
    RegisterSet stacked = 0;
    for (int i = 0; i < count && i < 8; ++i) stacked |= reg::ST(i);
    conv.used_params = (conv.used_params & ~reg::kFpu) | stacked;
}

// ---- Parameter homes

namespace {

constexpr uint8_t kParm = 45;

bool IsStackTop(const OperandName* name) {
    return name != nullptr && name->cls == N_REGISTER && name->r.regs == reg::ST0;
}

}  // namespace

// Fills the frame's list of x87 parameter homes, which the prologue stores.
// Requires: the first block is the routine's entry block.
void CollectEntryFloatParameters() {
    for (OperandName*& home : proc_frame.x87_homes) home = nullptr;
    proc_frame.x87_home_count = 0;
    BasicBlock* entry = routine.blocks;
    if (entry == nullptr || routine.proc == nullptr || entry->label != routine.proc->label) return;
    for (Instruction* ins = entry->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
        if (ins->head.opcode != kParm || !IsStackTop(ins->result)) continue;
        Instruction* next = ins->head.next;
        bool paired = !IsBlockHeader(next) &&
                      reinterpret_cast<Instruction*>(ins->operands[2]) == next &&
                      reinterpret_cast<Instruction*>(next->operands[2]) == ins;
        if (!paired) {
            // The declaration always pairs a stacked parameter with its
            // conversion into the home; without it there is nothing to store.
            ReportInternalError(IE_UNPAIRED_FLOAT_PARM);
            continue;
        }
        if (proc_frame.x87_home_count == kFloatParmSlots) break;
        proc_frame.x87_homes[proc_frame.x87_home_count++] = next->result;
        MarkInsNoCode(next);
    }
}
