// The in-line run-time routines; see inline_routines.h.
#include "codegenif/inline_routines.h"

#include <array>

#include "codegenif/pragmas.h"
#include "frontend/options.h"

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

}  // namespace

void SetupInlineRoutines() {
    if (!parsed) {
        const InlineRoutine* version =
            (Options.optimise & OPT_OS) ? kSpaceVersion : kDefaultVersion;
        for (int i = 0; i < kInlineRoutineCount; ++i) ParsePragma(version[i].pragma);
        parsed = true;
    }
    symbols.fill(nullptr);
}

const char* InlineRoutineName(int routine) {
    return kDefaultVersion[routine].name;
}

void ForgetInlineRoutines() {
    parsed = false;
    symbols.fill(nullptr);
}
