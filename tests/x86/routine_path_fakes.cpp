// Fakes of the core's routine path (the per-routine driver, conventions,
// stack slots, register saves, dominators, conflicts and live information),
// of the segment Part's address types, of object-writer and debug-front
// services the frame and the calls reach, and of the Host entries the fake
// Host lacks, with what the back end's tests set and read.  Each goes when
// its issue lands.
#include "tests/x86/routine_path_fakes.h"

#include <cstring>
#include <map>
#include <string>

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/routine_phases.h"
#include "cg/types.h"
#include "cg/x86/fpu_stack.h"
#include "cg/x86/frame_layout.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/prologue.h"
#include "cg/x86/register_model.h"
#include "output/omf_services.h"
#include "tests/x86/emitter_trace.h"

// The used-register word is the core's (cg/allocation.h, whose descriptor
// declarations differ from the builder's); defined here so that the core's
// conventions file, which the fakes below replace, stays out of the link.
extern RegisterSet routine_used_registers;
RegisterSet routine_used_registers = 0;

namespace {
std::vector<std::string> calls;
std::map<SymbolRef, int> levels;
routine_fakes::Convention convention;
uint16_t parm_type = 0;
const OperandName* volatile_name = nullptr;
}  // namespace

namespace routine_fakes {
RegisterSet scratch = 0;
bool stack_check = false;
bool dominators = true;
void Reset() {
    using namespace reg;
    scratch = EAX | ECX | EDX | kFpu;
    routine_used_registers = 0;
    stack_check = false;
    dominators = true;
    calls.clear();
    levels.clear();
    convention = Convention{};
    parm_type = 0;
    volatile_name = nullptr;
}
void SetConvention(const Convention& c) {
    convention = c;
}
void SetParmType(uint16_t type_code) {
    parm_type = type_code;
}
void SetVolatile(const OperandName* name) {
    volatile_name = name;
}
const std::vector<std::string>& Calls() {
    return calls;
}
void SetSymbolLevel(SymbolRef symbol, int level) {
    levels[symbol] = level;
}
}  // namespace routine_fakes

void GenerateRoutineCode(bool at_end) {
    calls.push_back(at_end ? "generate at end" : "generate early");
}
void BeginRoutineDriver() {}

void EnsureTempStackSlot(OperandName* temp) {
    calls.push_back("slot t" + std::to_string(temp->t.temp_id));
}

int HostSymbolLevel(HostSym symbol) {
    auto found = levels.find(symbol);
    return found != levels.end() ? found->second : 0;
}

// The dumps' memory-class text, as the interface's entry gives it (that
// entry's file would bring the whole interface into the back end's tests).
const char* GetMemClassName(uintptr_t symbol, int32_t memory_class) {
    static const char* const kClasses[] = {"", "(LBL)", "(BCK)", "(TBL)", "(VTB)", "(CLB)"};
    if (memory_class == 0)
        return symbol != 0 ? HostSymbolName(static_cast<SymbolRef>(symbol)) : "*NULL*";
    return memory_class >= 1 && memory_class <= 5 ? kClasses[memory_class] : "";
}

// ---- The routine path's conventions, as the test sets them

namespace {
void FillConvention(CallConvention* conv) {
    memset(static_cast<void*>(conv), 0, sizeof(CallConvention));
    size_t n = convention.params.size() + 1;
    conv->params = static_cast<RegisterSet*>(AllocCgMemory(n * sizeof(RegisterSet)));
    for (size_t i = 0; i < n; ++i) conv->params[i] = i + 1 < n ? convention.params[i] : 0;
    conv->param_cursor = conv->params;
    conv->flags = convention.flags;
    conv->return_reg = convention.return_reg;
    conv->modify = convention.modify;
}
}  // namespace

TypeClass LoadCallConvention(SymbolRef, const TypeRecord* return_type, CallConvention* conv) {
    FillConvention(conv);
    return return_type->length > 8 ? TypeClass::XX : convention.result_class;
}

void FreeCallConvention(CallConvention* conv) {
    size_t n = 1;
    while (conv->params != nullptr && conv->params[n - 1] != 0) ++n;
    if (conv->params != nullptr) FreeCgMemory(conv->params, n * sizeof(RegisterSet));
    conv->params = nullptr;
}

RegisterSet GetCallModifiedRegisters(const CallConvention* conv) {
    return conv->modify | conv->used_params | conv->return_reg;
}

void CheckReturnRegister(CallConvention*, const TypeRecord*, TypeClass, SymbolRef) {}

TypeClass SetupRoutineConvention(const TypeRecord* return_type) {
    FillConvention(&routine.proc->state);
    return return_type->length > 8 ? TypeClass::XX : convention.result_class;
}

void LinkArgumentToCall(Instruction*, Instruction* move) {
    if (move != nullptr) calls.push_back("argument linked");
}
void LinkParameterMove(Instruction* move) {
    if (move != nullptr) calls.push_back("parameter move linked");
}
void FreeCallParms() {
    calls.push_back("call parms freed");
}

uint8_t IsOperandVolatile(const OperandName* name) {
    return name != nullptr && name == volatile_name ? 1 : 0;
}

void OmfNoteLinkerReference(uintptr_t reference) {
    calls.push_back("linker reference " + std::to_string(reference));
}
uint16_t HostParmType(HostSym, HostValue, uint16_t cg_type) {
    return parm_type != 0 ? parm_type : cg_type;
}

// ---- The object writer's data placement

void EmitDataLabel(LabelHandle*, SegmentId segment) {
    calls.push_back("data label in segment " + std::to_string(segment));
}
void OmfAdvanceLocation(uint32_t count) {
    calls.push_back("data skip " + std::to_string(count));
}

// ---- Register saves, dominators, slots and the frame's writer services

RegisterSet GetRegistersToSave() {
    return routine_used_registers & ~routine_fakes::scratch;
}
bool ComputeDominators() {
    return routine_fakes::dominators;
}
void CountTempReferences() {}
void ShareSlotWithAliases(OperandName* temp) {
    for (OperandName* n = temp->t.alias_ring; n != nullptr && n != temp; n = n->t.alias_ring) {
        n->t.location = temp->t.location;
        n->t.usage |= HAS_MEMORY;
    }
}
const SelectionEntry* SelectEntryWithSwap(Instruction* ins, void*, int) {
    ins->head.state = 2;
    return nullptr;
}
bool HostStackCheck(HostSym) {
    return routine_fakes::stack_check;
}
void OmfWriteExpdef(SymbolRef, uint32_t words) {
    emitter_trace::Add("; EXPDEF " + std::to_string(words));
}
void EmitDebugProcStartMark() {}
void EmitDebugPrologueEndMark() {}
void EmitDebugEpilogueMark() {}
void EmitDebugProcEndMark() {}
void SetDebugProcFrameOffset(int32_t) {}

// The x87 pass's conflict and live-information services.
namespace routine_fakes {
bool accept_stack_register = true;
std::vector<std::pair<Conflict*, RegisterSet>> offers;
int live_recomputed = 0;
void ResetFpu() {
    accept_stack_register = true;
    offers.clear();
    live_recomputed = 0;
}
}  // namespace routine_fakes

// Renames the range as the allocator does when it takes the register.
uint8_t TryConflictRegister(Conflict* conflict, RegisterSet reg, OperandName* name) {
    routine_fakes::offers.emplace_back(conflict, reg);
    if (!routine_fakes::accept_stack_register) return 0;
    OperandName* reg_name = MakeRegName(reg);
    for (Instruction* i = conflict->first; i != nullptr && !IsBlockHeader(i); i = i->head.next) {
        for (int k = 0; k < i->num_operands && k < kMaxOperands; ++k)
            if (i->operands[k] == name) i->operands[k] = reg_name;
        if (i->result == name) i->result = reg_name;
        if (i == conflict->last) break;
    }
    return 1;
}
void ComputeLiveInfo() {
    ++routine_fakes::live_recomputed;
}
