// Thread-local variables become explicit address arithmetic: through the
// thread array and index words when the target has them, else through
// the thread-data pointer that "__tls_region" answers, fetched once per
// routine.
//
// Requires: instructions in their blocks, before selection.
// Invalidates: live sets.  Before: t1 = T (T thread-local).  After (region
// form): t2 = t0; t1 = T[t2*1], with t0 = EAX after the call in the first
// block.
#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "cg/x86/segment_registers.h"

namespace {

constexpr uint8_t kAddressLoad = 38, kCall = 55;
constexpr uint8_t kMaxScaleCode = 4;

// The routine's thread-data temporary; the routine record has no field
// for it, so it is kept per routine here.
struct ThreadData {
    const ProcRecord* proc = nullptr;
    const BasicBlock* blocks = nullptr;
    OperandName* temp = nullptr;
} thread_data;

bool IsThreadLocalName(const OperandName* n) {
    return n != nullptr && n->cls == N_MEMORY && n->v.mem_class == 0 &&
           (HostSymbolAttributes(static_cast<HostSym>(n->v.symbol)) & HOST_ATTR_THREAD_LOCAL) != 0;
}

// Still a name of the current routine (a routine that ended freed its
// names, and a new one may sit at the same address).
bool IsCurrentTemp(const OperandName* temp) {
    for (const OperandName* n = OperandNameList(N_TEMP); n != nullptr; n = n->next)
        if (n == temp) return true;
    return false;
}

OperandName* NewU4() {
    return AllocTemp(TypeClass::U4);
}

OperandName* AccessAt(OperandName* pointer, OperandName* name, TypeClass type_class) {
    return MakeIndexNameSized(pointer, name, 0, type_class, name->size);
}

}  // namespace

OperandName* MakeRuntimeSymbolOperand(uint32_t routine_number) {
    LabelHandle* label = GetRtRoutineLabel(routine_number - kRtRoutineBase);
    return MakeMemName(reinterpret_cast<uintptr_t>(label), 0, 1, TypeClass::U4);
}

OperandName* LowerThreadLocalAccess(Instruction* ins, OperandName* name, TypeClass type_class) {
    return (cg_options.target_switches & TSW_TLS_ARRAY) != 0
               ? BuildTlsAccessSequence(ins, name, type_class)
               : BuildTlsRegionAccess(ins, name, type_class);
}

OperandName* BuildTlsAccessSequence(Instruction* ins, OperandName* name, TypeClass type_class) {
    OperandName* q = NewU4();
    OperandName* r = NewU4();
    OperandName* s = NewU4();
    InsertInstructionBefore(ins, MakeMove(MakeRuntimeSymbolOperand(kRtTlsArray), q, TypeClass::U4));
    InsertInstructionBefore(ins, MakeMove(MakeRuntimeSymbolOperand(kRtTlsIndex), r, TypeClass::U4));
    InsertInstructionBefore(ins, MakeBinary(O_TIMES, r, MakeIntConstName(4), r, TypeClass::U4));
    InsertInstructionBefore(ins, MakeBinary(O_PLUS, q, r, q, TypeClass::U4));
    InsertInstructionBefore(
        ins, MakeMove(MakeIndexName(q, nullptr, 0, TypeClass::U4), s, TypeClass::U4));
    return AccessAt(s, name, type_class);
}

OperandName* BuildTlsRegionAccess(Instruction* ins, OperandName* name, TypeClass type_class) {
    if (thread_data.temp == nullptr || thread_data.proc != routine.proc ||
        thread_data.blocks != routine.blocks || !IsCurrentTemp(thread_data.temp)) {
        thread_data = {routine.proc, routine.blocks, NewU4()};
        EmitTlsRegionCall(thread_data.temp);
    }
    OperandName* copy = NewU4();
    InsertInstructionBefore(ins, MakeMove(thread_data.temp, copy, TypeClass::U4));
    return AccessAt(copy, name, type_class);
}

// Once, at the start of the first block (after the no-code instruction
// that opens it), so that the pointer is set on every path to every
// access.
void EmitTlsRegionCall(OperandName* temp) {
    BasicBlock* first = routine.blocks;
    if (first == nullptr) return;
    OperandName* eax = MakeRegName(reg::EAX);
    Instruction* call = MakeInstruction(kCall, eax, eax, eax, TypeClass::U4, TypeClass::XX, 3);
    call->operands[2] = MakeRuntimeSymbolOperand(kRtTlsRegion);
    call->zap = eax;
    Instruction* after = BlockRing(first);
    Instruction* opening = first->head.next;
    if (!IsBlockHeader(opening) && !DoesInsGenerateCode(opening)) after = opening;
    InsertInstructionAfter(after, call);
    InsertInstructionAfter(call, MakeMove(eax, temp, TypeClass::U4));
}

void ResetThreadDataTemp() {
    thread_data = {};
}

OperandName* LowerThreadLocalOperand(Instruction* ins, OperandName* op) {
    if (IsThreadLocalName(op)) return LowerThreadLocalAccess(ins, op, ins->type_class);
    if (op == nullptr || op->cls != N_INDEXED || (op->i.x_flags & X_BASE_IS_REGISTER) != 0 ||
        !IsThreadLocalName(op->i.base))
        return op;
    OperandName* access = LowerThreadLocalAccess(ins, op->i.base, TypeClass::U4);
    OperandName* t = NewU4();
    InsertInstructionBefore(ins, MakeUnary(kAddressLoad, access, t, TypeClass::U4));
    OperandName* index = op->i.index;
    if (index != nullptr) {
        if (op->i.scale > kMaxScaleCode) {
            ReportInternalError(IE_TLS_SCALE);
        } else if (op->i.scale != 0) {
            OperandName* scaled = NewU4();
            InsertInstructionBefore(
                ins, MakeBinary(O_TIMES, index, MakeIntConstName(1 << op->i.scale), scaled,
                                TypeClass::U4));
            index = scaled;
        }
        InsertInstructionBefore(ins, MakeBinary(O_PLUS, t, index, t, TypeClass::U4));
    }
    return MakeIndexNameSized(t, nullptr, op->i.offset,
                              ins->type_class == TypeClass::XX ? op->type_class : ins->type_class,
                              op->size);
}

// Each distinct thread-local operand is lowered once per instruction,
// wherever it appears in it.
void LowerThreadLocalOperands(Instruction* ins) {
    OperandName* done[kMaxOperands + 1] = {};
    int count = 0;
    auto lower = [&](OperandName* op) {
        for (int i = 0; i < count; ++i)
            if (done[i] == op) return;
        OperandName* lowered = LowerThreadLocalOperand(ins, op);
        if (lowered == op) return;
        ReplaceInstructionOperand(ins, op, lowered);
        done[count++] = lowered;
    };
    for (int i = 0; i < ins->num_operands; ++i) lower(ins->operands[i]);
    lower(ins->result);
}
