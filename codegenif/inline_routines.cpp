// The in-line run-time routines; see inline_routines.h.
#include "codegenif/inline_routines.h"

#include <array>
#include <cstring>
#include <deque>
#include <memory>

#include "cg/gen.h"
#include "codegenif/aux_records.h"
#include "codegenif/codegen_state.h"
#include "codegenif/pragmas.h"
#include "codegenif/symbol_refs.h"
#include "frontend/options.h"
#include "frontend/symbol_table.h"
#include "frontend/type_codes.h"

namespace {

struct InlineRoutine {
    const char* name;
    const char* pragma;
};

// Parameters in the order the call passes them, reversed.  The default
// version moves doublewords; the OS one bytes only.
constexpr InlineRoutine kDefaultVersion[kInlineRoutineCount] = {
    {"__RTIStrBlastEq",
     "aux    __RTIStrBlastEq parm reverse [edi] [esi] [ecx] [eax]                "
     "= \"rep   movsd\" \"mov   ecx, eax\" \"rep   movsb\""},
    {"__RTIStrBlastNe",
     "aux    __RTIStrBlastNe parm reverse [edi] [edx] [esi] [eax] modify [ecx]   "
     "= \"mov   ecx, eax\" \"shr   ecx, 2\" \"rep   movsd\" \"mov   ecx, eax\" "
     "\"and   ecx, 3\" \"rep   movsb\" \"mov   ecx, edx\" \"shr   ecx, 2\" "
     "\"mov   eax, 0x20202020\" \"rep   stosd\" \"mov   ecx, edx\" \"and   ecx, 3\" "
     "\"rep   stosb\""},
};
// The first routine takes three arguments here, not four: ecx counts bytes, so there is no
// remainder. In the second, ecx is the copy count and eax the padding count, which must reach ecx
// before eax is loaded with spaces. Copying 3 bytes with 5 of padding runs movsb 3 times, then
// stosb 5 times.
constexpr InlineRoutine kSpaceVersion[kInlineRoutineCount] = {
    {"__RTIStrBlastEq",
     "aux    __RTIStrBlastEq parm reverse [edi] [esi] [ecx]                      "
     "= \"rep   movsb\""},
    {"__RTIStrBlastNe",
     "aux    __RTIStrBlastNe parm reverse [edi] [eax] [esi] [ecx]                "
     "= \"rep   movsb\" \"mov   ecx, eax\" \"mov   eax, 0x20202020\" \"rep   stosb\""},
};

bool parsed = false;
std::array<SymbolEntry*, kInlineRoutineCount> symbols{};
std::array<AuxRecord*, kInlineRoutineCount> records{};
// The symbols' storage lives for the file: a handle given to the code
// generator never names freed memory.
std::deque<std::unique_ptr<uint8_t[]>> storage;

constexpr uint16_t kInlineSymbolFlags = 0xD020;  // an external FUNCTION
constexpr TypeCode kInlineCallType = 18;

SymbolEntry* MakeInlineSymbol(const char* name) {
    size_t length = std::strlen(name);
    // make_unique zeroes the block, so fields not set below start at 0; the release code relies on
    // this when it tests `handle`.
    storage.push_back(std::make_unique<uint8_t[]>(sizeof(SymbolEntry) + length));
    auto* s = reinterpret_cast<SymbolEntry*>(storage.back().get());
    s->flags = kInlineSymbolFlags;
    s->typeBits = 4;  // INTEGER
    s->size = static_cast<uint32_t>(SizeOfTypeCode(4));
    s->nameLength = static_cast<uint8_t>(length);
    std::memcpy(s->name, name, length);
    return s;
}

}  // namespace

void SetupInlineRoutines() {
    if (!parsed) {
        // The option is read only while `parsed` is false, so a later change has no effect until
        // ForgetInlineRoutines.
        const InlineRoutine* version =
            (Options.optimise & OPT_OS) ? kSpaceVersion : kDefaultVersion;
        for (int i = 0; i < kInlineRoutineCount; ++i) ParsePragma(version[i].pragma);
        parsed = true;
    }
    symbols.fill(nullptr);
}

TreeNode* GetInlineRoutine(int routine) {
    if (!parsed) SetupInlineRoutines();
    const char* name = InlineRoutineName(routine);
    if (!symbols[routine]) {
        symbols[routine] = MakeInlineSymbol(name);
        // Looked up again with each new symbol, so the record is current for this unit.
        records[routine] = FindPragmaAux(name, std::strlen(name));
    }
    return GenInitCall(GenSymbolName(FileSymbolRef(symbols[routine]), kInlineCallType),
                       kInlineCallType, records[routine]);
}

void ReleaseInlineRoutineSymbols() {
    if (!parsed) return;
    for (SymbolEntry*& s : symbols) {
        // After a fatal state the handle is not saved back, but the slot is still cleared.
        if (s && s->handle && !(CodegenState & CGS_FATAL)) SaveBackHandle(s->handle);
        s = nullptr;
    }
}

const char* InlineRoutineName(int routine) {
    // Both tables list the same names in the same order, so this one serves either version.
    return kDefaultVersion[routine].name;
}

void ForgetInlineRoutines() {
    parsed = false;
    symbols.fill(nullptr);
    records.fill(nullptr);
    storage.clear();
}
