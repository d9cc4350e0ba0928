// Numbered diagnostics.  Every message goes through PutMessage, which
// writes the position, the tag and code and the text to the terminal, the
// error file and the listing, and puts a "$" under the offending column.
#include "frontend/diagnostics.h"

#include <cstdio>
#include <cstring>

#include "frontend/compile_state.h"
#include "frontend/listing.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"
#include "frontend/source_input.h"

bool StatementHasError = false;
bool StatementPartHasError = false;
PositionProvider MessagePositionProvider = nullptr;
const char* (*CurrentSymbolNameProvider)() = nullptr;

namespace {

struct Group {
    const char* letters;
    int count;
};
constexpr Group kGroups[] = {
#define MESSAGE_GROUP(letters, count) {letters, count},
#include "messages/message_groups.def"
#undef MESSAGE_GROUP
};
constexpr int kGroupCount = sizeof kGroups / sizeof kGroups[0];

// Messages whose "$" goes under the current item's operator (1) or operand
// (2); all others have no marker.
struct MarkerRange {
    const char* group;
    int first, last;  // message indexes counted from 1, as printed
    int kind;
};
constexpr MarkerRange kMarkers[] = {
    // under the operator
    {"CC", 1, 1, 1},
    {"CC", 3, 3, 1},
    {"CN", 1, 1, 1},
    {"DO", 6, 6, 1},
    {"EQ", 1, 1, 1},
    {"EQ", 3, 3, 1},
    {"EQ", 5, 5, 1},
    {"IF", 2, 2, 1},
    {"IL", 7, 7, 1},
    {"IL", 12, 12, 1},
    {"IM", 4, 4, 1},
    {"KO", 6, 6, 1},
    {"MD", 1, 5, 1},
    {"MD", 7, 7, 1},
    {"PC", 1, 4, 1},
    {"ST", 14, 14, 1},
    {"ST", 19, 20, 1},
    {"SV", 6, 6, 1},
    {"SX", 3, 3, 1},
    {"SX", 5, 6, 1},
    {"SX", 8, 9, 1},
    {"SX", 14, 15, 1},
    {"SX", 20, 20, 1},
    {"TY", 1, 1, 1},
    {"TY", 3, 3, 1},
    // under the operand
    {"AR", 1, 1, 2},
    {"AR", 11, 11, 2},
    {"AR", 13, 13, 2},
    {"CM", 1, 1, 2},
    {"CN", 2, 2, 2},
    {"CN", 4, 5, 2},
    {"DA", 1, 3, 2},
    {"DA", 5, 5, 2},
    {"DA", 7, 7, 2},
    {"DM", 1, 1, 2},
    {"DO", 1, 1, 2},
    {"DO", 7, 7, 2},
    {"EQ", 2, 2, 2},
    {"EX", 1, 1, 2},
    {"FM", 1, 2, 2},
    {"FM", 4, 7, 2},
    {"FM", 9, 11, 2},
    {"FM", 13, 15, 2},
    {"FM", 20, 20, 2},
    {"GO", 2, 3, 2},
    {"IL", 1, 6, 2},
    {"IL", 9, 9, 2},
    {"IL", 18, 18, 2},
    {"IM", 1, 3, 2},
    {"LI", 6, 8, 2},
    {"LI", 10, 18, 2},
    {"MD", 6, 6, 2},
    {"RE", 1, 1, 2},
    {"SA", 3, 3, 2},
    {"SF", 1, 7, 2},
    {"SP", 3, 3, 2},
    {"SP", 22, 23, 2},
    {"SP", 25, 25, 2},
    {"SP", 28, 28, 2},
    {"SP", 30, 31, 2},
    {"SR", 1, 5, 2},
    {"SR", 7, 9, 2},
    {"SR", 12, 12, 2},
    {"SS", 1, 2, 2},
    {"ST", 4, 5, 2},
    {"ST", 9, 10, 2},
    {"ST", 12, 13, 2},
    {"ST", 15, 15, 2},
    {"ST", 17, 17, 2},
    {"SV", 3, 5, 2},
    {"SV", 8, 9, 2},
    {"SX", 1, 2, 2},
    {"SX", 7, 7, 2},
    {"SX", 10, 13, 2},
    {"SX", 16, 19, 2},
    {"SX", 21, 23, 2},
    {"TY", 2, 2, 2},
    {"TY", 4, 7, 2},
    {"VA", 1, 1, 2},
    {"VA", 6, 6, 2},
    {"VA", 8, 8, 2},
};

std::string Pad(const std::string& s, int width, char fill) {
    if (static_cast<int>(s.size()) >= width) return s;
    return std::string(static_cast<size_t>(width) - s.size(), fill) + s;
}

enum Tag { TAG_EXT, TAG_WRN, TAG_ERR };
constexpr const char* kTagText[] = {"*EXT*", "*WRN*", "*ERR*"};

// Where a message's text goes: terminal, error file, listing.
struct Sinks {
    bool terminal, error_file, listing;
};

void SinkText(const Sinks& s, const std::string& text) {
    if (s.terminal) TerminalText(text);
    if (s.error_file) ErrorFileText(text);
    if (s.listing) ListText(text);
}

void PutMessage(Tag tag, MessageNumber number, Inserts inserts) {
    if (!ErrorFileTried() && (Options.general & GEN_ERRORFILE)) OpenErrorFile();
    bool was_suppressed = ListingSuppressed();
    SuppressListing(false);

    int marker = MessageMarkerKind(number);
    bool line_current = CurrentLineNumber != 0;
    bool marks_off = (CompileState & CS_SUPPRESS_MARKS) || (CompileState & CS_UNIT_ENDED);
    MessagePosition pos{0, 0};
    bool have_pos = false;
    if (line_current && !marks_off && MessagePositionProvider)
        have_pos = MessagePositionProvider(marker, &pos);

    bool marker_line = false;
    if (have_pos && marker != 0 && pos.column != 0 && ListingOpen() && InPass1() &&
        !was_suppressed) {
        ListLine(std::string(static_cast<size_t>(pos.column) + 7, ' ') + "$");
        marker_line = true;
    }

    Sinks all{TerminalShowsMessages(), ErrorFileOpen(), ListingOpen()};
    Sinks no_listing{all.terminal, all.error_file, false};
    if (CurrentSource) {
        std::string prefix;
        if (!line_current || marks_off)
            prefix = FormatText("%s1: ", {CurrentSource->name});
        else
            prefix = FormatText(
                "%s1(%d2): ",
                {CurrentSource->name, static_cast<int>(CurrentLineNumber) + pos.line_offset});
        SinkText(no_listing, prefix);
    }
    SinkText(all, std::string(kTagText[tag]) + MessageCodeText(number));

    if (line_current) {
        std::string where;
        if (marks_off) {
            const char* symbol = CurrentSymbolNameProvider ? CurrentSymbolNameProvider() : nullptr;
            if (symbol) where = FetchMessageText(msg::MS_IN_SYMBOL, {symbol});
        } else if (marker != 0) {
            where = pos.column == 0 ? FetchMessageText(msg::MS_AT_END_OF_STATEMENT)
                                    : FetchMessageText(msg::MS_COLUMN, {pos.column});
        }
        if (!where.empty()) SinkText(marker_line ? no_listing : all, where);
    }

    SinkText(all, FetchMessageText(number, inserts));
    if (all.terminal) TerminalEndLine();
    if (all.error_file) ErrorFileEndLine();
    if (all.listing) ListEndLine();
    SuppressListing(was_suppressed);
}

}  // namespace

std::string FormatText(const char* format, Inserts inserts) {
    // First pass: the n-th placeholder takes the n-th value and stores it
    // under its argument digit; the second prints by digit.
    const Insert* values[9] = {};
    auto next = inserts.begin();
    int seen = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        const char* q = p + 1;
        if (*q >= '0' && *q <= '9') ++q;
        if (!((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) continue;
        char digit = q[1];
        if (digit < '1' || digit > '8') continue;
        if (++seen <= 8 && next != inserts.end()) values[digit - '0'] = &*next++;
        p = q + 1;
    }
    std::string out;
    seen = 0;
    for (const char* p = format; *p; ++p) {
        const char* q = p + 1;
        int width = 0;
        if (*p == '%' && *q >= '0' && *q <= '9') width = *q++ - '0';
        bool placeholder = *p == '%' && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')) &&
                           q[1] >= '1' && q[1] <= '8';
        if (!placeholder) {
            out += *p;
            continue;
        }
        char kind = *q;
        const Insert* v = values[q[1] - '0'];
        p = q + 1;
        if (++seen > 8) {
            out += '?';
            continue;
        }
        std::string text;
        if (kind == 's') {
            text = v ? (v->is_text ? v->text : std::to_string(v->value)) : "";
            out += Pad(text, width, ' ');
            continue;
        }
        if (v && v->is_text) {
            text = v->text;
        } else {
            int32_t value = v ? v->value : 0;
            text =
                kind == 'u' ? std::to_string(static_cast<uint32_t>(value)) : std::to_string(value);
        }
        out += Pad(text, width, '0');
    }
    return out;
}

std::string FetchMessageText(MessageNumber number, Inserts inserts) {
    std::string raw;
    if (!MessageFetchHook || !MessageFetchHook(number, &raw)) return "";
    return FormatText(raw.c_str(), inserts);
}

std::string MessageCodeText(MessageNumber number) {
    int group = number >> 8, index = number & 0xff;
    const char* letters = group < kGroupCount ? kGroups[group].letters : "??";
    char buf[16];
    snprintf(buf, sizeof buf, " %s-%02d", letters, index + 1);
    return buf;
}

int MessageMarkerKind(MessageNumber number) {
    int group = number >> 8, index = (number & 0xff) + 1;
    if (group >= kGroupCount) return 0;
    for (const MarkerRange& m : kMarkers)
        if (strcmp(m.group, kGroups[group].letters) == 0 && index >= m.first && index <= m.last)
            return m.kind;
    return 0;
}

void ReportExtensionV(MessageNumber number, Inserts inserts) {
    if (!InPass1()) return;
    ++ExtensionCount;
    if (Options.general & GEN_EXTENSIONS) PutMessage(TAG_EXT, number, inserts);
}

void ReportWarningV(MessageNumber number, Inserts inserts) {
    if (!InPass1()) return;
    ++WarningCount;
    if (Options.general & GEN_WARNINGS) PutMessage(TAG_WRN, number, inserts);
}

void ReportErrorV(MessageNumber number, Inserts inserts) {
    CompileState |= CS_ERROR_SEEN;
    if (!(CompileState & CS_SUPPRESS_MARKS)) {
        StatementHasError = true;
        StatementPartHasError = true;
    }
    ++ErrorCount;
    PutMessage(TAG_ERR, number, inserts);
}

void ReportFileErrorV(MessageNumber number, Inserts inserts) {
    CompileState |= CS_ERROR_SEEN;
    ++ErrorCount;
    PutMessage(TAG_ERR, number, inserts);
}

void ListMessageLine(MessageNumber number, Inserts inserts) {
    ListLine(FetchMessageText(number, inserts));
}

void MessageTextAll(MessageNumber number, Inserts inserts) {
    std::string text = FetchMessageText(number, inserts);
    if (TerminalShowsMessages()) TerminalText(text);
    if (ErrorFileOpen()) ErrorFileText(text);
    ListText(text);
}

void MessageTextNoListing(MessageNumber number, Inserts inserts) {
    std::string text = FetchMessageText(number, inserts);
    if (TerminalShowsMessages()) TerminalText(text);
    if (ErrorFileOpen()) ErrorFileText(text);
}

// ---- insert texts ------------------------------------------------------------

const char* TypeCodeName(int type_code) {
    static const char* const kNames[] = {
        "LOGICAL*1", "LOGICAL",       "INTEGER*1",       "INTEGER*2",
        "INTEGER",   "REAL",          "DOUBLEPRECISION", "EXTENDEDPRECISION",
        "COMPLEX",   "DOUBLECOMPLEX", "EXTENDEDCOMPLEX", "CHARACTER",
        "STRUCTURE", "generic"};
    return type_code >= 0 && type_code < 14 ? kNames[type_code] : "";
}

const char* OperandKindText(int kind) {
    // "substrung" is the text as the compiler has always printed it.
    static const char* const kTexts[] = {
        "expression", "simple variable", "array element",   "substrung array element",
        "array name", "subprogram name", "subprogram name", "alternate return specifier"};
    return kind >= 0 && kind < 8 ? kTexts[kind] : "";
}

std::string ClassDescription(int index) {
    // Keywords stand as they are; the others are fetched texts.
    struct Entry {
        const char* keyword;
        MessageNumber text;
    };
    static const Entry kClasses[] = {
        {"PARAMETER", 0},         {nullptr, msg::MS_11106},  // statement function
        {"SUBROUTINE", 0},        {"REMOTE BLOCK", 0},      {"FUNCTION", 0}, {"BLOCK DATA", 0},
        {"PROGRAM", 0},           {nullptr, msg::MS_11108},  // simple variable
        {nullptr, msg::MS_11111},                            // subprogram argument
        {nullptr, msg::MS_11112},                            // statement function argument
        {nullptr, msg::MS_11113},                            // array
        {nullptr, msg::MS_11109},                            // variable in COMMON
        {nullptr, msg::MS_11115},                            // variable or array
        {nullptr, msg::MS_11117},                            // external subprogram
        {nullptr, msg::MS_11116},                            // intrinsic function
        {"COMMON BLOCK", 0},      {nullptr, msg::MS_11110},  // equivalenced variable
        {nullptr, msg::MS_11104},                            // structure definition
        {nullptr, msg::MS_11105},                            // group name
        {nullptr, msg::MS_11114},                            // allocated array
    };
    if (index < 0 || index >= static_cast<int>(sizeof kClasses / sizeof kClasses[0])) return "";
    const Entry& e = kClasses[index];
    if (e.keyword) return e.keyword;
    std::string text = FetchMessageText(e.text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    return text;
}

void ReportTypeError(MessageNumber n, int type_code) {
    ReportError(n, TypeCodeName(type_code));
}

void ReportTwoTypesError(MessageNumber n, int type1, int type2) {
    ReportError(n, TypeCodeName(type1), TypeCodeName(type2));
}

void ReportOperandKindError(MessageNumber n, int kind) {
    ReportError(n, OperandKindText(kind));
}

void ReportClassError(MessageNumber n, int class_index) {
    ReportError(n, ClassDescription(class_index));
}
