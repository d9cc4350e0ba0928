// Options: the option table, the matching of option texts against it, the
// handlers that set the four option words and the option values, the
// defaults of a run, the options of compiler directive lines, and the two
// places that show the table (the listing's "Options:" line and the usage
// list).
#include "frontend/options.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "frontend/character_sets.h"
#include "frontend/diagnostics.h"
#include "frontend/directives.h"
#include "frontend/listing.h"
#include "frontend/source_input.h"

OptionWords Options;
bool IncludePathSet = false;
std::string IncludePath;
bool ObjectFileNameSet = false;
std::string ObjectFileName;
uint32_t DataThreshold = 256;
int LineLength = 72;

namespace {

constexpr uint32_t kDefaultGeneral = 0x480202c8;
constexpr uint32_t kDefaultCodegen = 0xa01080;
constexpr uint32_t kDefaultFpu = 0x4048;
constexpr uint32_t kDefaultThreshold = 256;

constexpr uint32_t kListingBits = GEN_PRINT | GEN_TYPE | GEN_LIST;
constexpr uint32_t kCharacterSetBits = GEN_CHINESE | GEN_JAPANESE | GEN_KOREAN;

// Code-generation options that cannot be switched off, only replaced by
// another of their group.
constexpr uint32_t kCodegenNoRefused =
    CG_D1 | CG_D2 | CG_HC | CG_HD | CG_HW | CG_BM | CG_BD | CG_MF | CG_MS | CG_MC | CG_MM | CG_ML;
// Groups of the code-generation word: an option clears its group first.
constexpr uint32_t kCodegenGroups[] = {
    CG_MF | CG_MS | CG_MC | CG_MM | CG_ML,
    CG_BM | CG_BD,
    CG_SG | CG_STACK,
    CG_D1 | CG_D2,
    CG_HC | CG_HD | CG_HW,
};

// Groups of the floating-point and processor word.  FPC is in both
// floating-point groups; 6 and FP6 are in none.
constexpr uint32_t kCpuGroup = FP_CPU3 | FP_CPU4 | FP_CPU5;
constexpr uint32_t kFpuCodeGroup = FP_FPC | FP_FPI | FP_FPI87;
constexpr uint32_t kFpuLevelGroup = FP_FPC | FP_FP2 | FP_FP3 | FP_FP5;

void WarnNoPrefix(const OptionEntry& row) {
    ReportWarning(msg::CO_02, row.name);
}

// The general word: the listing bits, the listing suppression of NOLIST,
// and AUtomatic against SAve.
void SetGeneralOption(const OptionEntry& row, bool no, const char*) {
    uint32_t& word = Options.pending_general;
    uint32_t bits = row.value;
    if (no) {
        if (bits & (GEN_PRINT | GEN_TYPE)) {
            WarnNoPrefix(row);
            return;
        }
        word &= ~bits;
        if (bits & GEN_LIST) SuppressListing(true);
        return;
    }
    // PRint or TYpe alone asks for a listing on that device.
    if (bits & (GEN_PRINT | GEN_TYPE)) word = (word & ~kListingBits) | GEN_LIST;
    if (bits & GEN_LIST) SuppressListing(false);
    if (bits == GEN_AUTOMATIC) word &= ~GEN_SAVE;
    if (bits == GEN_SAVE) word &= ~GEN_AUTOMATIC;
    word |= bits;
}

// DIsk: a listing on disk again after PRint or TYpe; NO changes nothing.
void SetDiskListing(const OptionEntry&, bool, const char*) {
    Options.pending_general = (Options.pending_general & ~(GEN_PRINT | GEN_TYPE)) | GEN_LIST;
}

void SetCodegenOption(const OptionEntry& row, bool no, const char*) {
    uint32_t bits = row.value;
    if (no) {
        if (bits & kCodegenNoRefused)
            WarnNoPrefix(row);
        else
            Options.codegen &= ~bits;
        return;
    }
    for (uint32_t group : kCodegenGroups)
        if (bits & group) Options.codegen &= ~group;
    Options.codegen |= bits;
}

// Optimisations are only added; OS and OT replace each other.  OX adds its
// set without clearing OS.
void SetOptimisation(const OptionEntry& row, bool no, const char*) {
    if (no) {
        WarnNoPrefix(row);
        return;
    }
    if (row.value == OPT_OS) Options.optimise &= ~OPT_OT;
    if (row.value == OPT_OT) Options.optimise &= ~OPT_OS;
    Options.optimise |= row.value;
}

void SetFpuOption(const OptionEntry& row, bool no, const char*) {
    uint32_t bits = row.value;
    if (no) {
        if (bits == FP_FPR || bits == FP_FPD)
            Options.fpu &= ~bits;
        else
            WarnNoPrefix(row);
        return;
    }
    if (bits & kCpuGroup) Options.fpu &= ~kCpuGroup;
    if (bits & kFpuCodeGroup) Options.fpu &= ~kFpuCodeGroup;
    if (bits & kFpuLevelGroup) Options.fpu &= ~kFpuLevelGroup;
    Options.fpu |= bits;
}

void SetLineLength(const OptionEntry&, bool no, const char*) {
    LineLength = no ? 72 : 132;
}

// The macro's name runs to the next blank or tab.
void DefineMacroOption(const OptionEntry&, bool, const char* value) {
    DefineMacro(value, static_cast<int>(std::strcspn(value, " \t")));
}

// Joined to an existing path with exactly one ";" at the seam.
void AppendIncludePath(const OptionEntry&, bool, const char* value) {
    std::string text = value;
    if (IncludePathSet && !IncludePath.empty()) {
        bool left = IncludePath.back() == ';';
        bool right = !text.empty() && text.front() == ';';
        if (left && right)
            text.erase(0, 1);
        else if (!left && !right)
            IncludePath += ';';
    }
    IncludePath += text;
    IncludePathSet = true;
}

void SetObjectFileName(const OptionEntry&, bool, const char* value) {
    ObjectFileName = value;
    ObjectFileNameSet = true;
}

// A value that does not begin with a digit is warned and then converted as
// if its first character were one (its code minus 48).  The number stops
// growing at the largest threshold instead of wrapping around.
void SetDataThreshold(const OptionEntry& row, bool, const char* value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
    if (*p < '0' || *p > '9') ReportWarning(msg::CO_04, row.name);
    constexpr int64_t kMax = UINT32_MAX;
    int64_t number = static_cast<int64_t>(*p) - '0';
    if (*p) ++p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + (*p - '0');
        number = std::clamp(number, -kMax, kMax);
    }
    DataThreshold = static_cast<uint32_t>(number);  // a negative start wraps, as unsigned
}

void SelectCharacterSet(const OptionEntry& row, bool, const char*) {
    if (row.value == GEN_CHINESE) SelectChineseCharacters();
    if (row.value == GEN_JAPANESE) SelectJapaneseCharacters();
    if (row.value == GEN_KOREAN) SelectKoreanCharacters();
    Options.pending_general = (Options.pending_general & ~kCharacterSetBits) | row.value;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
bool IsLowerAscii(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsLetterAscii(char c) {
    return UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z';
}

bool EndsOptionText(const OptionEntry& row, char c) {
    if (c == '\0' || c == ' ' || c == '\t') return true;
    return (row.flags & OF_VALUE) && (c == '=' || c == '#');
}

// Letters compare without regard to case; the text may stop where the name
// goes on in lower case.
bool MatchesRow(const OptionEntry& row, const char* text) {
    const char* name = row.name;
    for (;; ++text, ++name) {
        if (EndsOptionText(row, *text)) return *name == '\0' || IsLowerAscii(*name);
        if (*name == '\0') return false;  // the text is longer than the name
        bool same = IsLetterAscii(*text) ? UpperAscii(*text) == UpperAscii(*name) : *text == *name;
        if (!same) return false;
    }
}

// Applies a matched row; text is the option behind any NO.
void ApplyOption(const OptionEntry& row, const char* text, bool no) {
    if (!(row.flags & OF_VALUE)) {
        row.handler(row, no, nullptr);
        return;
    }
    if (no) WarnNoPrefix(row);
    const char* p = text;
    while (IsLetterAscii(*p) || (*p >= '0' && *p <= '9')) ++p;
    while (*p == ' ') ++p;
    if (*p != '=' && *p != '#') {
        ReportWarning(msg::CO_03, row.name);
        return;
    }
    ++p;
    while (*p == ' ') ++p;
    row.handler(row, false, p);
}

bool IsWordSpace(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

const OptionEntry OptionTable[] = {
#define OPTION_HEADING(help) {"", help, OF_HEADING, 0, nullptr},
#define OPTION(name, flags, value, handler, help) {name, help, flags, value, handler},
#include "frontend/option_table.def"
#undef OPTION
#undef OPTION_HEADING
};
const int OptionTableSize = static_cast<int>(sizeof OptionTable / sizeof OptionTable[0]);

const OptionEntry* FindOption(const char* text, bool* no) {
    *no = UpperAscii(text[0]) == 'N' && UpperAscii(text[1]) == 'O';
    if (*no) text += 2;
    for (const OptionEntry& row : OptionTable)
        if (!(row.flags & OF_HEADING) && MatchesRow(row, text)) return &row;
    return nullptr;
}

void SetDefaultOptions() {
    Options.general = Options.pending_general = kDefaultGeneral;
    Options.codegen = kDefaultCodegen;
    Options.fpu = kDefaultFpu;
    Options.optimise = 0;
    DataThreshold = kDefaultThreshold;
    FreeIncludePath();
    ObjectFileName.clear();
    ObjectFileNameSet = false;
    LineLength = 72;
    SelectEnglishCharacters();
}

void ApplyCommandOption(const char* text) {
    bool no = false;
    const OptionEntry* row = FindOption(text, &no);
    if (!row) {
        ReportWarning(msg::CO_05, text);
        return;
    }
    ApplyOption(*row, no ? text + 2 : text, no);
}

void ApplyDirectiveOptions(const char* text) {
    // The line is cut at the line length; the text may lie inside it.
    std::string line = text;
    std::less_equal<const char*> not_after;
    const char* line_end = SourceLine + SourceLineLength;
    if (not_after(SourceLine, text) && not_after(text, line_end)) {
        size_t offset = static_cast<size_t>(text - SourceLine);
        size_t length = static_cast<size_t>(LineLength);
        line.resize(offset >= length ? 0 : std::min(line.size(), length - offset));
    }
    // Tabs separate words as blanks do.
    const char* p = line.c_str();
    bool first = true;
    for (;;) {
        while (IsWordSpace(*p)) ++p;
        if (*p == '\0') break;
        bool no = false;
        const OptionEntry* row = FindOption(p, &no);
        if (!row) {
            // A first word that is no option makes the line a mere comment.
            if (!first) ReportWarning(msg::CO_05, std::string(p, std::strcspn(p, " \t")));
            break;
        }
        if (!(row->flags & OF_DIRECTIVE))
            ReportWarning(msg::CO_06, row->name);
        else
            ApplyOption(*row, no ? p + 2 : p, no);
        first = false;
        while (*p && !IsWordSpace(*p)) ++p;
    }
    Options.general = Options.pending_general;
}

void WriteOptionsLine() {
    ListText("Options:");
    const char* separator = " ";
    for (const OptionEntry& row : OptionTable) {
        if (row.flags & OF_HEADING) continue;
        std::string shown;
        for (const char* c = row.name; *c; ++c)
            shown += IsLetterAscii(*c) ? static_cast<char>(*c | 0x20) : *c;
        bool show;
        if (row.flags & OF_VALUE) {
            switch (row.value) {
                case VK_INCPATH:
                    show = IncludePathSet;
                    shown += "=" + IncludePath;
                    break;
                case VK_OBJECT:
                    show = ObjectFileNameSet;
                    shown += "=" + ObjectFileName;
                    break;
                case VK_THRESHOLD:
                    show = true;
                    shown += "=" + std::to_string(DataThreshold);
                    break;
                default:
                    show = false;
                    break;
            }
        } else if (row.handler == SetLineLength) {
            show = LineLength != 72;
        } else if (row.flags & OF_OPTIMISE) {
            show = (Options.optimise & row.value) == row.value;
        } else {
            uint32_t word = (row.flags & OF_CODEGEN) ? Options.codegen
                            : (row.flags & OF_FPU)   ? Options.fpu
                                                     : Options.general;
            bool any = (word & row.value) != 0;
            show = (row.flags & OF_SHOW_CLEAR) ? !any : any;
        }
        if (!show) continue;
        ListText(separator + shown);
        separator = ",";
    }
    ListLine("");
}

void PrintOptionList() {
    // Two columns of 40: a name in 10, then the help text (which begins
    // with its blank) in 30.  Only texts shorter than 30 share a line.
    constexpr size_t kNameWidth = 10, kTextWidth = 30;
    bool line_empty = true;
    for (const OptionEntry& row : OptionTable) {
        if (row.help == 0) continue;
        std::string text = FetchMessageText(row.help);
        if (row.flags & OF_HEADING) {
            if (!line_empty) TerminalEndLine();
            line_empty = true;
            int blanks = 31 - static_cast<int>(text.size()) / 2;
            TerminalLine(std::string(blanks > 0 ? static_cast<size_t>(blanks) : 0, ' ') + text);
            continue;
        }
        std::string entry = row.name;
        if (entry.size() < kNameWidth) entry.resize(kNameWidth, ' ');
        size_t column_end = entry.size() + kTextWidth;
        entry += text;
        bool short_text = text.size() < kTextWidth;
        if (line_empty && short_text) {
            entry.resize(column_end, ' ');
            TerminalText(entry);
            line_empty = false;
            continue;
        }
        if (!line_empty && !short_text) TerminalEndLine();
        TerminalLine(entry);
        line_empty = true;
    }
    if (!line_empty) TerminalEndLine();
}

void FreeIncludePath() {
    IncludePath.clear();
    IncludePath.shrink_to_fit();
    IncludePathSet = false;
}
