// The pragma scanner and grammar; see pragmas.h.
#include "codegenif/pragmas.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "codegenif/aux_records.h"
#include "codegenif/inline_assembler.h"
#include "codegenif/pragma_code_bytes.h"
#include "codegenif/unit_codegen.h"
#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/options.h"
#include "frontend/source_input.h"

namespace {

struct RegisterName {
    const char* name;
    // Overlapping registers share bits: AX is AH and AL together (0x1 | 0x2 = 0x3), and EAX adds
    // 0x01000000 to that. BP and EBP have equal bits, as do SP and ESP, so a set cannot tell them
    // apart.
    RegisterSet bits;
};
// Sorted by name for the binary search.
constexpr std::array<RegisterName, 30> kRegisters{{
    {"8087", 0x00FF0000}, {"AH", 0x00000001},  {"AL", 0x00000002},  {"AX", 0x00000003},
    {"BH", 0x00000004},   {"BL", 0x00000008},  {"BP", 0x00000400},  {"BX", 0x0000000C},
    {"CH", 0x00000010},   {"CL", 0x00000020},  {"CS", 0x00004000},  {"CX", 0x00000030},
    {"DH", 0x00000040},   {"DI", 0x00000200},  {"DL", 0x00000080},  {"DS", 0x00001000},
    {"DX", 0x000000C0},   {"EAX", 0x01000003}, {"EBP", 0x00000400}, {"EBX", 0x0200000C},
    {"ECX", 0x04000030},  {"EDI", 0x20000200}, {"EDX", 0x080000C0}, {"ES", 0x00002000},
    {"ESI", 0x10000100},  {"ESP", 0x00000800}, {"FS", 0x40000000},  {"GS", 0x80000000},
    {"SI", 0x00000100},   {"SP", 0x00000800},
}};

// Names are cut to this length both when a record is made and when it is looked up as a base, so
// two names that agree in their first 32 characters share one record.
constexpr size_t kMaxRecordName = 32;
constexpr size_t kMaxParmSets = 16;
// The union of the byte, word and doubleword general registers in kRegisters, including BP and SP.
constexpr RegisterSet kGeneralRegisters = 0x3F000FFF;
// The exact complement of kGeneralRegisters; it covers the segment registers and the 8087.
constexpr RegisterSet kKeptBuiltinBits = 0xC0FFF000;

// The scanner's state: the text being read (a private copy, since a
// continuation line replaces the source line it came from) and the token.
struct PragmaScanner {
    std::string text;
    size_t start = 0, end = 0;
    AuxRecord* record = nullptr;
};
PragmaScanner S;

bool IsDelimiter(char c) {
    // strchr also finds the terminating zero, so '\0' has to be ruled out separately.
    return std::strchr("()*,=[]", c) != nullptr && c != '\0';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}

std::string TokenText() {
    return S.text.substr(S.start, S.end - S.start);
}
bool TokenEmpty() {
    return S.start == S.end;
}
char TokenFirst() {
    return TokenEmpty() ? '\0' : S.text[S.start];
}

// A backslash continues the pragma on the next line, which must be a
// comment line; any other line stays to be read as source.  A directive
// line stays too: the checking pass, which skips pragmas, reads it as a
// directive, and both passes must see the same directives.
void ContinueOnNextLine() {
    if (!ReadSourceLine()) {
        S.text.clear();
        S.start = S.end = 0;
        return;
    }
    char c = SourceLine[0];
    if ((c != '*' && c != 'C' && c != 'c') || SourceLine[1] == '$') {
        HoldSourceLine();
        ReportFileError(msg::PR_04);
        AbortProtected();
    }
    ListSourceLine();
    // The comment letter in column one is dropped. The old offsets belong to the replaced text, so
    // they must be reset along with it.
    S.text.assign(SourceLine + 1);
    S.start = S.end = 0;
}

void ScanPragmaToken() {
    size_t p = S.end;
    for (;;) {
        while (p < S.text.size() && IsBlank(S.text[p])) ++p;
        // Whatever follows the backslash on its line is discarded. The loop then starts again on
        // the new line, so a line holding only a backslash after its comment letter continues once
        // more.
        if (p < S.text.size() && S.text[p] == '\\') {
            ContinueOnNextLine();
            p = 0;
            continue;
        }
        break;
    }
    S.start = p;
    if (p >= S.text.size() || S.text[p] == '\0') {
        S.start = S.end = std::min(p, S.text.size());
        return;
    }
    char c = S.text[p];
    if (IsDelimiter(c)) {
        // A delimiter is a token by itself and needs no blanks around it: "VALUE*4" scans as
        // VALUE, * and 4.
        S.end = p + 1;
    } else if (c == '"') {
        size_t close = S.text.find('"', p + 1);
        // An unclosed quote takes the rest of the text, which QuotedInside then rejects. A
        // backslash inside quotes is ordinary text and does not continue the line.
        S.end = close == std::string::npos ? S.text.size() : close + 1;
    } else {
        while (p < S.text.size()) {
            char d = S.text[p];
            // A word also stops at a backslash, so the next scan takes the continuation and a word
            // cannot run over two lines.
            if (d == '\0' || IsBlank(d) || IsDelimiter(d) || d == '"' || d == '\\') break;
            ++p;
        }
        S.end = p;
    }
}

// The keyword must be passed in upper case, as only the source text is folded. The lengths must
// agree, so FAR does not match "FAR16".
bool PragmaTokenIs(const char* keyword) {
    size_t n = std::strlen(keyword);
    if (S.end - S.start != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(S.text[S.start + i])) != keyword[i])
            return false;
    return true;
}

// Moves on only when the word matches, which lets callers try one alternative after another on the
// same token.
bool MatchPragmaWord(const char* keyword) {
    if (!PragmaTokenIs(keyword)) return false;
    ScanPragmaToken();
    return true;
}

// On return the word has been consumed; a mismatch does not come back to the caller.
void ExpectPragmaWord(const char* keyword) {
    if (MatchPragmaWord(keyword)) return;
    ReportFileError(msg::PR_05, keyword, TokenText());
    AbortProtected();
}

bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '$' || c == '_';
}

// The current token as a symbolic name (PR-01 otherwise); moves on.
std::string ParsePragmaIdentifier() {
    bool ok = !TokenEmpty() && IsNameStart(TokenFirst());
    for (size_t i = S.start; ok && i < S.end; ++i)
        ok = IsNameStart(S.text[i]) || std::isdigit(static_cast<unsigned char>(S.text[i]));
    if (!ok) {
        ReportFileError(msg::PR_01);
        AbortProtected();
    }
    // The text is copied before moving on, because the scan may replace S.text with a continuation
    // line.
    std::string name = TokenText();
    ScanPragmaToken();
    return name;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A quoted token's inside; an unclosed one abandons the pragma silently.
std::string QuotedInside() {
    size_t n = S.end - S.start;
    // The length test catches a lone quote, which would otherwise pass as its own closing quote.
    if (n < 2 || S.text[S.end - 1] != '"') AbortProtected();
    return S.text.substr(S.start + 1, n - 2);
}

// Copies the base into the record, keeping its name.
void CopyBase(AuxRecord* record, const AuxRecord* base) {
    if (record == base) return;
    std::string name = std::move(record->name);
    *record = *base;
    record->name = std::move(name);
}

// A named record for a pragma's target: made from the base when new, else
// started again from it.
AuxRecord* TargetRecord(const std::string& name, const AuxRecord* base) {
    std::string cut = name.substr(0, kMaxRecordName);
    AuxRecord* r = FindOrAddPragmaAux(cut.data(), cut.size());
    CopyBase(r, base);
    return r;
}

// An unknown name is no error: "AUX (F) G" without a record for F starts G from DefaultAux.
AuxRecord* BaseRecord(const std::string& name) {
    AuxRecord* r = FindPragmaAux(name.data(), std::min(name.size(), kMaxRecordName));
    return r ? r : &DefaultAux;
}

// "[" names "]" with the token on "["; answers the set.
RegisterSet ParseRegisterSet() {
    ExpectPragmaWord("[");
    RegisterSet set = 0;
    for (;;) {
        RegisterSet bits = 0;
        // The first word that is no register ends the loop, and the missing "]" is then reported
        // as PR-05. "[AX DX]" gives 0x3 | 0xC0 = 0xC3, and "[]" gives 0.
        if (TokenEmpty() || !LookupPragmaRegister(&S.text[S.start], S.end - S.start, &bits)) break;
        set |= bits;
        ScanPragmaToken();
    }
    ExpectPragmaWord("]");
    return set;
}

std::vector<RegisterSet> ParseRegisterSetList() {
    std::vector<RegisterSet> sets;
    while (PragmaTokenIs("[")) {
        RegisterSet set = ParseRegisterSet();
        // Sets that are empty or come after the sixteenth are still parsed, so the scanner stays
        // in step, but they are not stored.
        if (set != 0 && sets.size() < kMaxParmSets) sets.push_back(set);
    }
    // A zero ends the list, which is why an empty set must not be stored before it. "[EAX] []"
    // becomes 0x01000003, 0.
    sets.push_back(0);
    return sets;
}

uint16_t NearFar() {
    if (MatchPragmaWord("FAR")) return ARG_SIZE_8;
    if (MatchPragmaWord("NEAR")) return ARG_SIZE_4;
    return 0;
}

uint16_t ParseArgumentAttribute() {
    if (MatchPragmaWord("VALUE")) {
        if (MatchPragmaWord("*")) {
            static constexpr std::pair<const char*, uint16_t> kSizes[] = {
                {"1", ARG_SIZE_1}, {"2", ARG_SIZE_2}, {"4", ARG_SIZE_4}, {"8", ARG_SIZE_8}};
            // Sizes are compared as words, not as numbers, so "VALUE*3" and "VALUE*04" both end in
            // PR-02.
            for (auto [word, bits] : kSizes)
                if (MatchPragmaWord(word)) return static_cast<uint16_t>(ARG_VALUE | bits);
            ReportFileError(msg::PR_02);
            AbortProtected();
        }
        return static_cast<uint16_t>(ARG_VALUE | NearFar());
    }
    if (MatchPragmaWord("REFERENCE")) {
        uint16_t w = static_cast<uint16_t>(ARG_REFERENCE | NearFar());
        if (MatchPragmaWord("DESCRIPTOR")) w |= ARG_DESCRIPTOR;
        else if (MatchPragmaWord("NODESCRIPTOR")) w |= ARG_NODESCRIPTOR;
        return w;
    }
    if (MatchPragmaWord("DATA_REFERENCE"))
        return static_cast<uint16_t>(ARG_REFERENCE | ARG_DATA | NearFar());
    ReportFileError(msg::PR_03);
    AbortProtected();
}

void ParseArgumentAttributes(AuxRecord* r) {
    std::vector<uint16_t> list;
    // "()" is accepted and gives an empty list, whereas "(VALUE,)" fails, since an attribute must
    // follow each comma.
    if (!MatchPragmaWord(")")) {
        for (;;) {
            list.push_back(ParseArgumentAttribute());
            if (!MatchPragmaWord(",")) break;
        }
        ExpectPragmaWord(")");
    }
    // Stored only after the closing parenthesis, so a faulty list leaves the record's attributes
    // as they were.
    r->arg_attributes = std::move(list);
}

// Options come in any order, but each flag lets its option match once; CALLER and ROUTINE share
// one. A word not taken here is left for the caller: in "PARM LOADDS LOADDS" the first sets
// 0x4000, and the second reaches ParseAuxOptions and sets 0x8000.
void ParseParmOptions(AuxRecord* r) {
    bool args = false, who = false, reverse = false, nomemory = false, loadds = false,
         sets = false;
    for (;;) {
        if (!args && MatchPragmaWord("(")) {
            args = true;
            ParseArgumentAttributes(r);
        } else if (!who && MatchPragmaWord("CALLER")) {
            who = true;
            r->call_class |= 0x00000100;
        } else if (!who && MatchPragmaWord("ROUTINE")) {
            who = true;
            // Cleared explicitly, because the record began as a copy of its base, where the bit
            // may be set.
            r->call_class &= ~0x00000100u;
        } else if (!reverse && MatchPragmaWord("REVERSE")) {
            reverse = true;
            r->call_class &= ~0x00000001u;
        } else if (!nomemory && MatchPragmaWord("NOMEMORY")) {
            nomemory = true;
            r->call_class |= 0x00100000;
        } else if (!loadds && MatchPragmaWord("LOADDS")) {
            loadds = true;
            r->call_class |= 0x00004000;
        } else if (!sets && PragmaTokenIs("[")) {
            sets = true;
            r->parms = ParseRegisterSetList();
        } else {
            return;
        }
    }
}

void ParseStructOptions(AuxRecord* r) {
    bool fl = false, st = false, who = false, set = false;
    for (;;) {
        if (!fl && MatchPragmaWord("FLOAT")) {
            fl = true;
            r->call_class |= 0x00040000;
        } else if (!st && MatchPragmaWord("STRUCT")) {
            st = true;
            r->call_class |= 0x00200000;
        } else if (!who && MatchPragmaWord("ROUTINE")) {
            who = true;
            // ROUTINE sets this bit and CALLER clears it, the opposite of how ParseParmOptions
            // treats its own CALLER bit.
            r->call_class |= 0x00400000;
        } else if (!who && MatchPragmaWord("CALLER")) {
            who = true;
            r->call_class &= ~0x00400000u;
        } else if (!set && PragmaTokenIs("[")) {
            set = true;
            // A set right after STRUCT belongs to struct_return. A second one falls back to
            // ParseValueOptions, which takes it as returns if it has had none: "VALUE STRUCT [ESI]
            // [EAX]" fills both.
            r->struct_return = ParseRegisterSet();
            r->call_class |= 0x00000800;
        } else {
            return;
        }
    }
}

void ParseValueOptions(AuxRecord* r) {
    // VALUE drops a setting inherited from the base; only NO8087 in this same clause turns it on
    // again.
    r->call_class &= ~0x00020000u;
    bool no8087 = false, set = false, st = false;
    for (;;) {
        if (!no8087 && MatchPragmaWord("NO8087")) {
            no8087 = true;
            r->call_class |= 0x00020000;
            r->returns &= ~REG_8087;
        } else if (!set && PragmaTokenIs("[")) {
            set = true;
            r->returns = ParseRegisterSet();
            r->call_class |= 0x00000400;
        } else if (!st && MatchPragmaWord("STRUCT")) {
            st = true;
            ParseStructOptions(r);
        } else {
            return;
        }
    }
}

void ParseModifyOptions(AuxRecord* r) {
    bool exact = false, nomemory = false, given = false;
    RegisterSet set = 0;
    for (;;) {
        if (!exact && MatchPragmaWord("EXACT")) {
            exact = true;
            r->call_class |= 0x00010000;
        } else if (!nomemory && MatchPragmaWord("NOMEMORY")) {
            nomemory = true;
            r->call_class |= 0x00080000;
        } else if (!given && PragmaTokenIs("[")) {
            given = true;
            set = ParseRegisterSet();
        } else {
            break;
        }
    }
    // Without brackets the inherited preserved set stays, so EXACT or NOMEMORY alone changes only
    // call_class.
    if (!given) return;
    // The brackets list what the routine changes, while the record keeps what it preserves, hence
    // the complement. "MODIFY EXACT [EAX EDX]" has the set 0x090000C3 and stores 0xF6FFFF3C.
    RegisterSet preserved = 0xFFFFFFFF;
    // Without EXACT or CG_SR, only the general registers start as preserved, and the segment and
    // 8087 bits come from the built-in default record. The listed set is removed afterwards, so it
    // can clear those bits too.
    if (!exact && !(Options.codegen & CG_SR))
        preserved = kGeneralRegisters |
                    (BuiltinAuxRecord(BuiltinAux::Default)->preserved & kKeptBuiltinBits);
    r->preserved = preserved & ~set;
}

// Returns only for kOk, so the items after a failing one are not read.
void ReportCodeResult(PragmaCodeBytes::Result result) {
    if (result == PragmaCodeBytes::kOk) return;
    ReportFileError(result == PragmaCodeBytes::kBadHex ? msg::PR_07 : msg::PR_06);
    AbortProtected();
}

void ParseAuxCode(AuxRecord* r) {
    PragmaCodeBytes bytes;  // releases the assembler's state however we leave
    for (;;) {
        if (TokenFirst() == '"') {
            std::string line = QuotedInside();
            ReportCodeResult(bytes.AddAssemblerLine(line.c_str()));
        } else if (PragmaTokenIs("FLOAT")) {
        } else if (TokenFirst() == 'Z' || TokenFirst() == 'z') {
            // Any word starting with Z is taken as hexadecimal here, so "ZERO" ends in PR-07
            // rather than ending the code.
            ReportCodeResult(bytes.AddHexItem(TokenText().c_str()));
        } else {
            break;
        }
        // Moves past the item just handled, FLOAT included, which adds no bytes. The scan comes
        // last because the branches read the token in place.
        ScanPragmaToken();
    }
    std::string unresolved;
    if (!bytes.Finish(r->code, unresolved)) ReportFileError(msg::PR_08, unresolved);
}

void ParseAuxOptions(AuxRecord* r) {
    bool parm = false, code = false, far16 = false, loadds = false, exp = false, value = false,
         modify = false;
    for (;;) {
        if (!parm && MatchPragmaWord("PARM")) {
            parm = true;
            ParseParmOptions(r);
        } else if (!code && MatchPragmaWord("=")) {
            code = true;
            ParseAuxCode(r);
        } else if (!code && MatchPragmaWord("FAR")) {
            code = true;
            r->call_class |= 0x00001000;
        } else if (!code && MatchPragmaWord("NEAR")) {
            code = true;
            r->call_class &= ~0x00001000u;
        } else if (!far16 && MatchPragmaWord("FAR16")) {
            far16 = true;
            r->call_class |= 0x40000000;
        } else if (!loadds && MatchPragmaWord("LOADDS")) {
            loadds = true;
            r->call_class |= 0x00008000;
        } else if (!exp && MatchPragmaWord("EXPORT")) {
            exp = true;
            r->call_class |= 0x00000200;
        } else if (!value && MatchPragmaWord("VALUE")) {
            value = true;
            ParseValueOptions(r);
        } else if (!value && MatchPragmaWord("ABORTS")) {
            value = true;
            r->call_class |= 0x00000002;
        } else if (!modify && MatchPragmaWord("MODIFY")) {
            modify = true;
            ParseModifyOptions(r);
        } else {
            return;
        }
    }
}

void ParseAux() {
    ExpectPragmaWord("AUX");
    AuxRecord* base = &DefaultAux;
    if (MatchPragmaWord("(")) {
        base = BaseRecord(ParsePragmaIdentifier());
        ExpectPragmaWord(")");
    }
    AuxRecord* r = MatchPragmaWord("DEFAULT") ? base : TargetRecord(ParsePragmaIdentifier(), base);
    S.record = r;
    // The quoted template is optional; without it the record keeps the one copied from its base.
    if (TokenFirst() == '"') {
        r->name_template = QuotedInside();
        ScanPragmaToken();
    }
    ParseAuxOptions(r);
}

void ParsePragmaBody() {
    if (MatchPragmaWord("LIBRARY")) {
        if (TokenEmpty()) {
            AddDefaultLibraries();
            return;
        }
        while (!TokenEmpty()) {
            AddLibraryName(&S.text[S.start], S.end - S.start, '9');
            ScanPragmaToken();
        }
    } else if (MatchPragmaWord("ARRAY")) {
        std::string name = Upper(ParsePragmaIdentifier());
        if (MatchPragmaWord("FAR") && (Options.codegen & (CG_MF | CG_MS | CG_MM)))
            AddPragmaName(name.data(), name.size());
    } else if (MatchPragmaWord("LINKAGE")) {
        ExpectPragmaWord("(");
        bool to_default = MatchPragmaWord("DEFAULT");
        std::string target = to_default ? std::string() : ParsePragmaIdentifier();
        ExpectPragmaWord(",");
        AuxRecord* base = BaseRecord(ParsePragmaIdentifier());
        ExpectPragmaWord(")");
        // Records are changed only after the closing parenthesis, so a malformed LINKAGE has no
        // effect.
        if (to_default) CopyBase(&DefaultAux, base);
        else TargetRecord(target, base);
    } else {
        // Any other first word lands here as well and is reported as PR-05 with AUX as the
        // expected word.
        ParseAux();
    }
}

void ReportAsmError(unsigned message) {
    std::string text = FetchMessageText(static_cast<MessageNumber>(message));
    // Drops one leading blank from the fetched text before it is placed inside CP-07.
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    ReportFileError(msg::CP_07, text);
}

}  // namespace

bool LookupPragmaRegister(const char* name, size_t length, RegisterSet* bits) {
    // The name comes with a length and need not be zero-terminated; the copy is folded to match
    // the upper-case table.
    std::string key = Upper(std::string(name, length));
    // Comparing with a std::string compares the characters, not the pointers. The table order must
    // follow it, with digits before letters, or the search misses entries.
    auto it = std::lower_bound(kRegisters.begin(), kRegisters.end(), key,
                               [](const RegisterName& r, const std::string& k) { return r.name < k; });
    // The search answers the first name not below the key, which may be a different one: "AB"
    // lands on "AH". On false, bits is left untouched.
    if (it == kRegisters.end() || key != it->name) return false;
    *bits = it->bits;
    return true;
}

void InstallPragmaAsmReporter() {
    AsmReportHook = ReportAsmError;
}

void ParsePragma(const char* text) {
    InstallPragmaAsmReporter();
    S = PragmaScanner{};
    // Null text counts as empty, so the loop does not run.
    S.text = text ? text : "";
    ScanPragmaToken();
    while (!TokenEmpty()) {
        if (RunProtected(ParsePragmaBody) == 0) continue;
        // Running out of memory is passed on to the enclosing protected call; any other abort only
        // gives up the rest of this text.
        if (CompileState & CS_OUT_OF_MEMORY) AbortProtected();
        AsmReleaseState();
        break;
    }
    S = PragmaScanner{};
}

void HandlePragmaDirective(const char* text) {
    // Only this entry point checks the pass; a direct call of ParsePragma takes effect in either.
    if (InPass1()) return;
    ParsePragma(text);
}
