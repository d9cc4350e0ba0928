// Compiler directive lines ("C$", "c$" or "*$" in columns 1 and 2) and the
// compile-time macros they test.  A directive either names one of the
// keywords below or carries options.  Macros are bare names, defined or not;
// conditional directives nest 16 deep and drive the skipping flag that makes
// the source reader drop lines unread.
#include "frontend/directives.h"

#include <cstdint>
#include <cstring>

#include "codegenif/pragmas.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/listing.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/source_input.h"
#include "platform/target.h"

namespace {

// ---- macros ------------------------------------------------------------------

// Newest first.  The name's bytes follow the record, without terminator.
struct MacroName {
    MacroName* next;
    int length;
    bool predefined;  // defined before the source was read
    bool hidden;      // a predefined macro the source undefined, for this pass
};

MacroName* Macros = nullptr;
// Set from the start of the run until the predefined macros are in; the
// command line's DEFINE options land in this phase too.
bool PredefinedPhase = false;

char* NameOf(MacroName* macro) {
    return reinterpret_cast<char*>(macro + 1);
}

char FoldCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

MacroName** FindMacro(const char* name, int length) {
    for (MacroName** link = &Macros; *link != nullptr; link = &(*link)->next)
        if (!(*link)->hidden && (*link)->length == length &&
            SameName(NameOf(*link), name, length))
            return link;
    return nullptr;
}

// ---- conditional state ---------------------------------------------------------

constexpr int kMaxNesting = 16;

// Bit n stands for level n.  A level is open from its IFDEF or IFNDEF to its
// ELSE; it is skipped while its current branch is dropped; it is taken once
// one of its branches was compiled, so that every later branch stays
// skipped, nested conditionals included.
int NestingLevel = 0;
uint16_t OpenLevels = 0;
uint16_t SkippedLevels = 0;
uint16_t TakenLevels = 0;

uint16_t LevelBit(int level) {
    return static_cast<uint16_t>(1u << level);
}

void UpdateSkipping() {
    uint32_t below = (1u << NestingLevel) - 1;
    if (SkippedLevels & below) {
        CompileState |= CS_SKIPPING;
    } else {
        CompileState &= ~CS_SKIPPING;
    }
}

void SetBranch(uint16_t bit, bool compiled) {
    if (compiled) {
        SkippedLevels &= ~bit;
        TakenLevels |= bit;
    } else {
        SkippedLevels |= bit;
    }
}

void OpenConditional(bool compiled) {
    if (NestingLevel == kMaxNesting) {
        ReportFileError(msg::CO_07);
        return;
    }
    uint16_t bit = LevelBit(NestingLevel);
    OpenLevels |= bit;
    TakenLevels &= ~bit;
    SetBranch(bit, compiled);
    ++NestingLevel;
    UpdateSkipping();
}

// The innermost level's bit when it still accepts ELSE or ELSEIF; 0 after
// CO-08.
uint16_t OpenInnermost() {
    if (NestingLevel == 0 || (OpenLevels & LevelBit(NestingLevel - 1)) == 0) {
        ReportFileError(msg::CO_08);
        return 0;
    }
    return LevelBit(NestingLevel - 1);
}

void ElseIfConditional(bool test) {
    uint16_t bit = OpenInnermost();
    if (bit == 0) return;
    SetBranch(bit, (TakenLevels & bit) == 0 && test);
    UpdateSkipping();
}

// ---- the directives ---------------------------------------------------------------

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}
bool EndsWord(char c) {
    return c == '\0' || IsBlankOrTab(c);
}

// The word behind a keyword: leading blanks skipped, up to a blank or tab.
struct Word {
    const char* text;
    int length;
};
Word NameBehind(const char* rest) {
    while (IsBlankOrTab(*rest)) ++rest;
    const char* end = rest;
    while (!EndsWord(*end)) ++end;
    return {rest, static_cast<int>(end - rest)};
}

// The INCLUDE name is what stands from column 11 on, the line cut at the
// line length; the statement loop opens the file before the next statement.
void DoInclude(const char* /*rest*/) {
    if (CurrentSource == nullptr) return;
    int length = static_cast<int>(std::strlen(SourceLine));
    if (length > LineLength) length = LineLength;
    int start = 10;
    if (start > length) start = length;
    while (start < length && IsBlankOrTab(SourceLine[start])) ++start;
    while (length > start && IsBlankOrTab(SourceLine[length - 1])) --length;
    CurrentSource->include_requested = true;
    CurrentSource->include_name.assign(SourceLine + start, static_cast<size_t>(length - start));
}

void DoEject(const char*) {
    NewListingPage();
}

void DoPragma(const char* rest) {
    ListSourceLine();
    HandlePragmaDirective(rest);
}

void DoIfdef(const char* rest) {
    Word name = NameBehind(rest);
    OpenConditional(IsMacroDefined(name.text, name.length));
}

void DoIfndef(const char* rest) {
    Word name = NameBehind(rest);
    OpenConditional(!IsMacroDefined(name.text, name.length));
}

void DoEndif(const char*) {
    if (NestingLevel == 0) {
        ReportFileError(msg::CO_08);
        return;
    }
    --NestingLevel;
    uint16_t bit = LevelBit(NestingLevel);
    OpenLevels &= ~bit;
    SkippedLevels &= ~bit;
    TakenLevels &= ~bit;
    UpdateSkipping();
}

void DoElse(const char*) {
    uint16_t bit = OpenInnermost();
    if (bit == 0) return;
    OpenLevels &= ~bit;
    SetBranch(bit, (TakenLevels & bit) == 0);
    UpdateSkipping();
}

void DoElseifdef(const char* rest) {
    Word name = NameBehind(rest);
    ElseIfConditional(IsMacroDefined(name.text, name.length));
}

void DoElseifndef(const char* rest) {
    Word name = NameBehind(rest);
    ElseIfConditional(!IsMacroDefined(name.text, name.length));
}

void DoDefine(const char* rest) {
    ListSourceLine();
    Word name = NameBehind(rest);
    DefineMacro(name.text, name.length);
}

void DoUndefine(const char* rest) {
    ListSourceLine();
    Word name = NameBehind(rest);
    UndefineMacro(name.text, name.length);
}

// Matched in this order, in full and in any case, followed by a blank, a
// tab or the end of the line.  Columns: keyword, handler, whether it is
// processed while lines are skipped.
struct DirectiveEntry {
    const char* keyword;
    void (*handler)(const char* rest);
    bool conditional;
};
constexpr DirectiveEntry kDirectives[] = {
    {"INCLUDE", DoInclude, false},
    {"EJECT", DoEject, false},
    {"PRAGMA", DoPragma, false},
    {"IFDEF", DoIfdef, true},
    {"IFNDEF", DoIfndef, true},
    {"ENDIF", DoEndif, true},
    {"ELSE", DoElse, true},
    {"ELSEIFDEF", DoElseifdef, true},
    {"ELSEIFNDEF", DoElseifndef, true},
    {"DEFINE", DoDefine, false},
    {"UNDEFINE", DoUndefine, false},
};

const DirectiveEntry* FindDirective(const char* text) {
    int length = 0;
    while (!EndsWord(text[length])) ++length;
    for (const DirectiveEntry& entry : kDirectives) {
        if (static_cast<int>(std::strlen(entry.keyword)) == length &&
            SameName(entry.keyword, text, length))
            return &entry;
    }
    return nullptr;
}

}  // namespace

void ProcessDirectiveLine() {
    const char* text = SourceLine + 2;  // behind the "$"
    bool skipping = (CompileState & CS_SKIPPING) != 0;
    if (const DirectiveEntry* entry = FindDirective(text)) {
        if (entry->conditional || !skipping) entry->handler(text + std::strlen(entry->keyword));
        return;
    }
    if (skipping) return;
    ListSourceLine();
    // A blank behind the "$" makes the line a plain comment.
    if (*text != ' ') ApplyDirectiveOptions(text);
}

void DefineMacro(const char* name, int length) {
    if (length < 0 || FindMacro(name, length) != nullptr) return;
    auto* macro = static_cast<MacroName*>(AllocMemory(sizeof(MacroName) + length));
    if (macro == nullptr) return;
    macro->next = Macros;
    macro->length = length;
    macro->predefined = PredefinedPhase;
    macro->hidden = false;
    std::memcpy(NameOf(macro), name, static_cast<size_t>(length));
    Macros = macro;
}

void UndefineMacro(const char* name, int length) {
    MacroName** link = FindMacro(name, length);
    if (link == nullptr) return;
    MacroName* macro = *link;
    // A predefined or command-line macro is only hidden, so that the next
    // pass starts with the same definitions as this one did.
    if (macro->predefined && !PredefinedPhase) {
        macro->hidden = true;
        return;
    }
    *link = macro->next;
    FreeMemory(macro);
}

bool IsMacroDefined(const char* name, int length) {
    return FindMacro(name, length) != nullptr;
}

void BeginPredefinedPhase() {
    PredefinedPhase = true;
}

void DefinePredefinedMacros() {
    auto define = [](const char* name) { DefineMacro(name, static_cast<int>(std::strlen(name))); };
    define(kTargetI86 ? "__i86__" : "__386__");
    if (Options.codegen & CG_SC) define("__stack_conventions__");
    // Any 80x87 code: reverse compatibility, emulated or in-line
    // instructions, 80287, 80387, Pentium.
    if (Options.fpu & (FP_FPR | FP_FPI | FP_FPI87 | FP_FP2 | FP_FP3 | FP_FP5)) define("__FPI__");
    PredefinedPhase = false;
}

void ResetDirectiveNesting() {
    NestingLevel = 0;
    OpenLevels = SkippedLevels = TakenLevels = 0;
    CompileState &= ~CS_SKIPPING;
}

void CheckDirectiveNesting() {
    if (NestingLevel != 0) ReportFileError(msg::CO_08);
    FreeMacros(false);
}

// The source's macros are all newer than the predefined ones, so they are
// the nodes in front of the first predefined node.
void FreeMacros(bool all) {
    while (Macros != nullptr && (all || !Macros->predefined)) {
        MacroName* next = Macros->next;
        FreeMemory(Macros);
        Macros = next;
    }
    for (MacroName* m = Macros; m != nullptr; m = m->next) m->hidden = false;
}
