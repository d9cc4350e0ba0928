// Fakes of the core's routine path and neighbours the builder calls.
#include "tests/x86/builder_core_fakes.h"

#include <map>

#include "cg/host.h"
#include "cg/names.h"
#include "cg/types.h"
#include "cg/x86/operand_desc.h"

namespace {
std::vector<std::string> calls;
std::map<SymbolRef, int> levels;
}  // namespace

namespace builder_fakes {
void Reset() {
    calls.clear();
    levels.clear();
}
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

void OmfSetBackpatchValue(uint32_t patch, uint32_t value) {
    calls.push_back("backpatch " + std::to_string(patch) + " = " + std::to_string(value));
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
