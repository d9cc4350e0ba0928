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
#include "codegenif/unit_storage.h"
#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "output/omf_object.h"
#include "frontend/symbol_table.h"

uint32_t UnitsLeftToGenerate = 0;
std::function<void()> UnitCodegenHook;

void RecordFileForCodegen() {
    RecordFileSymbols();
}

namespace {

void FinishAfterPasses() {
    FinishFileCodegen((CompileState & CS_ERROR_SEEN) != 0 || ErrorCount > 0);
}

}  // namespace

void FinishFileCodegenAndPragmas() {
    // Outside the statement loop's protected call: a fatal message of the
    // code generator's end leaves through one of its own.
    if (RunProtected(FinishAfterPasses)) OmfMarkObjectForDeletion();
    FreeFileSymbols();
    FreeRuntimeRoutineRecords();
    ReleaseFileSymbolRefs();
    FreePragmaRecords();
}

void ResetPragmaNames() {
    ClearPragmaNames();
}
// An ARRAY FAR name marks the dimension record of a non-CHARACTER dummy or
// allocatable array far.
void MarkPragmaSymbols() {
    constexpr int kCharacter = 11;
    constexpr uint16_t kFarArray = 0x1000;
    for (const std::string& name : PragmaNames()) {
        SymbolEntry* s = FindSymbolEntry(name.data(), static_cast<int>(name.size()));
        if (!s || ClassOf(s) != SY_VARIABLE || !(s->flags & VR_ARRAY)) continue;
        if ((s->typeBits & TB_TYPE_MASK) == kCharacter) continue;
        if (!(s->flags & VR_DUMMY) && !(s->typeBits & TB_ALLOCATABLE)) continue;
        if (DimensionRecord* d = DimensionOf(s)) d->flags |= kFarArray;
    }
    ClearPragmaNames();
}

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

void ReserveTemporaryStorage(TempEntry* t) {
    // The checking pass reserves; the generating pass frees the same
    // temporaries after their placement and must not count them again.
    if (!InPass1()) return;
    if (StaticCharacterTemporary(t)) ReserveStaticBytes(t->size, false);
}

void ReserveVariableStorage(SymbolEntry* v) {
    uint64_t bytes = 0;
    bool initialised = false;
    if (StaticChunkBytesOf(v, &bytes, &initialised)) ReserveStaticBytes(bytes, initialised);
}
