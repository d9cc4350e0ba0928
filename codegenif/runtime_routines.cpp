// The run-time routine table; see runtime_routines.h.
#include "codegenif/runtime_routines.h"

#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "cg/gen.h"
#include "codegenif/aux_records.h"
#include "codegenif/codegen_state.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/unit_storage.h"
#include "frontend/memory.h"
#include "frontend/symbol_table.h"

namespace {

struct RuntimeRoutineEntry {
    const char* name;  // null for a number without a routine
    // A type code as SizeOfTypeCode takes it, except 15, which MakeRoutineSymbol turns into 4
    // before use.
    uint8_t type;
    BuiltinAux aux;
};

constexpr int kRuntimeRoutineCount = 103;

// Numbers that the .def file does not list keep a null name from the value-initialised array. The
// table is built at compile time, so a number outside 0 to 102 does not compile.
constexpr std::array<RuntimeRoutineEntry, kRuntimeRoutineCount> BuildTable() {
    std::array<RuntimeRoutineEntry, kRuntimeRoutineCount> table{};
    using enum BuiltinAux;
#define RUNTIME_ROUTINE(n, name, type, aux) table[n] = {name, type, aux};
#include "codegenif/runtime_routines.def"
#undef RUNTIME_ROUTINE
    return table;
}

constexpr auto kTable = BuildTable();

// The symbols of the unit, by routine number; their records live for the
// file (a handle given to the code generator never names freed memory).
std::array<SymbolEntry*, kRuntimeRoutineCount> symbols{};
std::deque<std::unique_ptr<uint8_t[]>> records;
// Counts down as symbols are made: a unit's first routine gets -1, its second -2.
int32_t next_number = -1;

constexpr uint16_t kRuntimeSymbolFlags = 0xD120;  // an external FUNCTION, run-time

SymbolEntry* MakeRoutineSymbol(const RuntimeRoutineEntry& e) {
    size_t length = std::strlen(e.name);
    // The name continues past the record's name field.
    size_t bytes = sizeof(SymbolEntry) + length;
    // make_unique zeroes the buffer, so fields not assigned below start at zero.
    records.push_back(std::make_unique<uint8_t[]>(bytes));
    auto* s = reinterpret_cast<SymbolEntry*>(records.back().get());
    s->flags = kRuntimeSymbolFlags;
    int type = e.type == 15 ? 4 : e.type;
    s->typeBits = static_cast<uint8_t>(type);
    s->size = static_cast<uint32_t>(SizeOfTypeCode(type));
    s->nameLength = static_cast<uint8_t>(length);
    std::memcpy(s->name, e.name, length);
    SetCodeLabelNumber(s, next_number--);
    return s;
}

}  // namespace

// n must be a number with a named routine: it indexes the table unchecked, and the name goes to
// strlen.
TreeNode* LookupRuntimeRoutine(uint16_t n) {
    const RuntimeRoutineEntry& e = kTable[n];
    if (!symbols[n]) symbols[n] = MakeRoutineSymbol(e);
    TypeCode type = MapSymbolToCgType(symbols[n]);
    return GenInitCall(GenSymbolName(FileSymbolRef(symbols[n]), type), type,
                       BuiltinAuxRecord(e.aux));
}

void ClearRuntimeRoutineSymbols() {
    symbols.fill(nullptr);
    next_number = -1;
}

void ReleaseRuntimeRoutineSymbols() {
    for (SymbolEntry*& s : symbols) {
        // After a fatal error the back handles are not given back, but the slots are still
        // emptied.
        if (s && s->handle && !(CodegenState & CGS_FATAL)) SaveBackHandle(s->handle);
        s = nullptr;
    }
}

AuxRecord* FindRuntimeRoutineAux(const SymbolHead* symbol) {
    // Finds only routines used in the current unit, since releasing empties the slots. The null
    // test keeps a null symbol from matching an unused slot.
    for (int n = 0; n < kRuntimeRoutineCount; ++n)
        if (symbols[n] && symbols[n] == symbol) return BuiltinAuxRecord(kTable[n].aux);
    return nullptr;
}

void FreeRuntimeRoutineRecords() {
    // The slots point into the records, so they are emptied before the memory goes.
    symbols.fill(nullptr);
    records.clear();
}
