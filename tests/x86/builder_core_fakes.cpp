// Fakes of the core's routine path and neighbours the builder calls.
#include "tests/x86/builder_core_fakes.h"

#include <cstring>
#include <map>

#include "cg/host.h"
#include "cg/blocks.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "output/omf_services.h"
#include "cg/types.h"
#include "cg/x86/operand_desc.h"

namespace {
// Shared log of the whole fake core: the fakes below append a fixed phrase in call order, so
// changing a phrase changes what a test reads through Calls().
std::vector<std::string> calls;
std::map<SymbolRef, int> levels;
builder_fakes::Convention convention;
uint16_t parm_type = 0;
// Borrowed pointer, compared by address and never dereferenced here.
const OperandName* volatile_name = nullptr;
}  // namespace

namespace builder_fakes {
// Puts log, levels, convention, parameter type and volatile operand back to their defaults; they
// are globals, so one test's settings last into the next until this runs.
void Reset() {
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
// Returns the live log, not a copy: later calls show up in it and Reset() empties it.
const std::vector<std::string>& Calls() {
    return calls;
}
void SetSymbolLevel(SymbolRef symbol, int level) {
    levels[symbol] = level;
}
}  // namespace builder_fakes

void GenerateRoutineCode(bool at_end) {
    calls.push_back(at_end ? "generate at end" : "generate early");
}

void EnsureTempStackSlot(OperandName* temp) {
    calls.push_back("slot t" + std::to_string(temp->t.temp_id));
}

// Near data pointers for data, near code pointers for routines.
const TypeRecord* GetSymbolAddressType(SymbolRef symbol) {
    return LookupType(HostSymbolAttributes(symbol) & 0x01 ? TY_NEAR_CODE_POINTER : TY_NEAR_POINTER);
}

int HostSymbolLevel(HostSym symbol) {
    // Looks up with find, since indexing the map would add an entry for each symbol asked about.
    auto found = levels.find(symbol);
    return found != levels.end() ? found->second : 0;
}

// The dumps' memory-class text, as the interface's entry gives it (that
// entry's file would bring the whole interface into the back end's tests).
const char* GetMemClassName(uintptr_t symbol, int32_t memory_class) {
    static const char* const kClasses[] = {"", "(LBL)", "(BCK)", "(TBL)", "(VTB)", "(CLB)"};
    // Class 0 is answered here, so the empty first entry of kClasses only keeps the indexes
    // aligned: class 3 gives "(TBL)", while 6 or a negative class gives "".
    if (memory_class == 0)
        return symbol != 0 ? HostSymbolName(static_cast<SymbolRef>(symbol)) : "*NULL*";
    return memory_class >= 1 && memory_class <= 5 ? kClasses[memory_class] : "";
}

// ---- The routine path's conventions, as the test sets them

namespace {
void FillConvention(CallConvention* conv) {
    // Zeroing also clears the fields not set below, so used_params starts empty for
    // GetCallModifiedRegisters.
    memset(static_cast<void*>(conv), 0, sizeof(CallConvention));
    // One extra slot holds the terminating zero: two sets give three slots, and no sets still give
    // one.
    size_t n = convention.params.size() + 1;
    conv->params = static_cast<RegisterSet*>(AllocCgMemory(n * sizeof(RegisterSet)));
    for (size_t i = 0; i < n; ++i) conv->params[i] = i + 1 < n ? convention.params[i] : 0;
    // The cursor starts at the first set, while params keeps the start of the array for freeing.
    conv->param_cursor = conv->params;
    conv->flags = convention.flags;
    conv->return_reg = convention.return_reg;
    conv->modify = convention.modify;
}
}  // namespace

TypeClass LoadCallConvention(SymbolRef, const TypeRecord* return_type, CallConvention* conv) {
    FillConvention(conv);
    // A result longer than 8 bytes is XX whatever class the test set; one of exactly 8 bytes still
    // gets result_class.
    return return_type->length > 8 ? TypeClass::XX : convention.result_class;
}

void FreeCallConvention(CallConvention* conv) {
    // The array's length is not stored, so it is recounted up to and including the zero: sets {a,
    // b, 0} give n = 3, the size FillConvention allocated. A zero set among the test's params
    // would end the count early.
    size_t n = 1;
    while (conv->params != nullptr && conv->params[n - 1] != 0) ++n;
    if (conv->params != nullptr) FreeCgMemory(conv->params, n * sizeof(RegisterSet));
    // Cleared so that a second call finds nothing to free.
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

int InstructionMayModify(const Instruction* ins, const OperandName* operand) {
    // Compares addresses only: a different operand that overlaps the result does not count as
    // modified.
    return ins->result == operand ? 1 : 0;
}
bool IsOperandVolatile(const OperandName* name) {
    // The null test matters because volatile_name is null by default, and a null operand would
    // otherwise match it.
    return name != nullptr && name == volatile_name;
}

void OmfNoteLinkerReference(uintptr_t reference) {
    calls.push_back("linker reference " + std::to_string(reference));
}
OperandName* MakeDefaultDataSegment() {
    return MakeAddrConstName(0, 0, 3, TypeClass::U2);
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
