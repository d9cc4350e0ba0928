// The front end's entries into the code-generation layer that are not the
// replay itself; see unit_codegen.h.
#include "codegenif/unit_codegen.h"

#include "codegenif/aux_records.h"
#include "codegenif/file_symbols.h"
#include "codegenif/replay.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/segments.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/storage.h"
#include "frontend/compile_state.h"
#include "frontend/symbol_table.h"

uint32_t UnitsLeftToGenerate = 0;
std::function<void()> UnitCodegenHook;

void RecordFileForCodegen() {
    RecordFileSymbols();
}

void FinishFileCodegenAndPragmas() {
    FinishFileCodegen((CompileState & CS_ERROR_SEEN) != 0 || ErrorCount > 0);
    FreeFileSymbols();
    FreeRuntimeRoutineRecords();
    ReleaseFileSymbolRefs();
    FreePragmaRecords();
}

// The pragma issue's: ARRAY names and their symbols.
void ResetPragmaNames() {}
void MarkPragmaSymbols() {}

uint32_t AuxCallClassOf(const SymbolEntry* callee) {
    return LookupSymbolAux(callee)->call_class;
}

void MarkUnitCallsFar16(const SymbolEntry* unit) {
    if (!unit) return;
    if ((unit->flags & SP_KIND_MASK) == SP_PROGRAM) {
        MainProgramAux.call_class |= AUX_CALLS_FAR16;
        return;
    }
    std::string name = SymbolName(unit);
    FindOrAddPragmaAux(name.data(), name.size())->call_class |= AUX_CALLS_FAR16;
}

void ReserveVariableStorage(SymbolEntry* v) {
    uint64_t bytes = 0;
    bool initialised = false;
    if (StaticChunkBytesOf(v, &bytes, &initialised)) ReserveStaticBytes(bytes, initialised);
}
