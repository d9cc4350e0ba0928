// Stand-ins of the code-generation layer's per-unit entries; see
// unit_codegen.h.
#include "codegenif/unit_codegen.h"

uint32_t UnitsLeftToGenerate = 0;
std::function<void()> UnitCodegenHook;

void BeginUnitCodegen() {
    if (UnitsLeftToGenerate > 0) --UnitsLeftToGenerate;
    if (UnitCodegenHook) UnitCodegenHook();
}

void EndUnitCodegen() {}

void ResetPragmaNames() {}
void MarkPragmaSymbols() {}
void AddDefaultLibraries() {}

// No pragma makes aux records yet: every callee has the default one.
uint32_t AuxCallClassOf(const SymbolEntry*) {
    return 0;
}
void MarkUnitCallsFar16(const SymbolEntry*) {}

void AllocStaticStorage(SymbolEntry*, uint64_t, bool) {}
