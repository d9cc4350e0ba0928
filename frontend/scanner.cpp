// The statement scanner.  The characters of a statement's lines are read
// into a stream (each with its line and column), then cut into tokens by a
// state machine driven by the character classes of the active character
// set.  Token texts go into the statement buffer: names in upper case,
// blanks outside constants dropped.  Each item pairs an operator token with
// the operand token after it.
//
// Lines are read lazily, so the line after a statement is read only when the
// statement's last token needs to know that no continuation line follows;
// an INCLUDE with a quoted name never reads it (the included file comes
// first).
#include "frontend/scanner.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/character_sets.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/source_input.h"

StatementItem* FirstItem = nullptr;
StatementItem* CurrentItem = nullptr;
uint32_t StatementLabel = 0;
bool StatementHasLabel = false;
uint32_t StatementFirstLine = 0;
bool StatementHasHollerith = false;
bool StatementWasCut = false;

namespace {

// The text of one statement: 4032 characters, plus one line, plus room for
// the terminators behind the texts.  Every store is bounded.
constexpr int kBufferText = 4032;
constexpr int kBufferSize = kBufferText + 2 * 133;
constexpr int kContinuationLimit = 19;  // ANSI X3.9-1978 3.2.3

char buffer[kBufferSize];
int fill = 0;

// The statement's characters.  A line ends in an SC_LINE_END entry that is
// resolved when a token reaches it: it stays SC_LINE_END when a
// continuation line follows, else it becomes SC_STATEMENT_END.
enum : uint8_t { SC_CHAR, SC_LINE_END, SC_STATEMENT_END };
struct SourceChar {
    uint8_t byte;
    uint8_t kind;
    uint16_t column;  // 0-based
    uint32_t line;    // lines after the statement's first line
};
std::vector<SourceChar> stream;
size_t dropped = 0;  // entries dropped from the front of the stream
size_t cursor = 0;   // absolute index of the next character

SourceChar& At(size_t absolute) {
    return stream[absolute - dropped];
}

// Statement state.
bool scanning = false;          // ScanStatement is running
bool statement_active = false;  // items exist for message positions
bool reading_lines = false;     // a line is being read: no statement position
const SourceFile* statement_source = nullptr;
uint32_t report_position = 0;  // where the scanner's own messages point
uint32_t last_line = 0;        // line offset of the statement's last line
// The line offset of each line of the statement in order: comment, blank
// and directive lines may stand between continuation lines.
std::vector<uint32_t> statement_lines;
int continuation_count = 0;
bool too_long_reported = false;
bool include_quoted = false;
bool next_line_pending = false;
bool format_next = false;  // the next token is FORMAT text
bool no_exponent = false;  // no exponent or Hollerith count in the next token
bool dropping = false;     // MO-03: the rest of the statement is read and dropped
bool buffer_restarted = false;
int keep_fill = 0;                   // buffer text that survives a restart
size_t reported_upto = 0;            // CC-01 given for stream entries below this
StatementItem* last_item = nullptr;  // tail of the list

// Once per pass.
bool nonstandard_reported = false;
bool many_lines_reported = false;
bool bang_reported = false;

uint32_t Position(uint32_t line, int column0) {
    return line * 256 + static_cast<uint32_t>(column0) + 1;
}

uint32_t PositionOf(const SourceChar& c) {
    return Position(c.line, c.column);
}

// ---- messages at the scanner's own position --------------------------------

template <class... A>
void ScanError(uint32_t position, MessageNumber n, const A&... a) {
    report_position = position;
    ReportError(n, a...);
}
template <class... A>
void ScanWarning(uint32_t position, MessageNumber n, const A&... a) {
    report_position = position;
    ReportWarning(n, a...);
}
template <class... A>
void ScanExtension(uint32_t position, MessageNumber n, const A&... a) {
    report_position = position;
    ReportExtension(n, a...);
}

void NoteNonstandard(uint32_t position) {
    if (nonstandard_reported) return;
    nonstandard_reported = true;
    ScanExtension(position, msg::CC_04);
}

// ---- lines ---------------------------------------------------------------------

uint32_t LineOffsetNow() {
    return CurrentLineNumber >= StatementFirstLine ? CurrentLineNumber - StatementFirstLine : 0;
}

// Only the characters around a possible rescan need to stay; a statement of
// many lines must not keep all of them.
void CompactStream(size_t keep_from) {
    size_t drop = keep_from - dropped;
    if (drop < 8192) return;
    stream.erase(stream.begin(), stream.begin() + static_cast<long>(drop));
    dropped += drop;
}

size_t rescan_anchor = 0;  // absolute index a rescan may go back to

void AppendLine() {
    uint32_t line = LineOffsetNow();
    last_line = line;
    statement_lines.push_back(line);
    const char* text = SourceLine + LineInfo.text_pos;
    int column = LineInfo.column;
    for (int i = 0; text[i] != '\0'; ++i) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        stream.push_back({byte, SC_CHAR, static_cast<uint16_t>(column), line});
        column = byte == '\t' ? (column / 8 + 1) * 8 : column + 1;
    }
    stream.push_back({0, SC_LINE_END, static_cast<uint16_t>(column), line});
}

// Label field and continuation column of a continuation line.
void CheckContinuationLine() {
    uint32_t position = Position(LineOffsetNow(), 5);
    if (LineInfo.has_label) ScanError(Position(LineOffsetNow(), 0), msg::CC_05);
    uint8_t cls = LineInfo.continuation_class;
    if ((cls & CC_CLASS_MASK) == CC_OTHER || (cls & CC_NONSTANDARD)) NoteNonstandard(position);
}

enum TokenKind { TK_END, TK_OPERATOR, TK_OPERAND };
struct Token {
    TokenKind kind = TK_END;
    uint32_t position = 0;
    uint8_t op = 0;   // operator character; 0 for a dotted word
    int dotted = -1;  // index in kDottedWords
    uint8_t operand_kind = KD_NONE;
    int start = 0, length = 0;  // text in the buffer
};

// The token being scanned.
int state = 0;
int token_start = 0;
Token token;
int prev_state = 0;     // the state before the "." of a possible dotted word
size_t dot_cursor = 0;  // where that "." stands
int dot_fill = 0;
uint8_t exponent_letter = 0;
int32_t hollerith_left = 0;
bool hollerith_invalid = false;  // SX-22 given: no padding

// The statement outgrew the buffer (CC-09): only its last part is kept, so
// the text starts again behind the first operand.
void RestartBuffer() {
    fill = token_start = keep_fill;
    if (dot_fill > fill) dot_fill = fill;
    buffer_restarted = true;
}

// The end of the last line read: does a continuation line follow?  An
// entry that is not the last of the stream was resolved before.
void ResolveLineEnd(size_t at) {
    if (at - dropped != stream.size() - 1 || At(at).kind != SC_LINE_END) return;
    if (include_quoted) {
        At(at).kind = SC_STATEMENT_END;
        next_line_pending = true;
        return;
    }
    ReadFollowingLine();
    if (LineInfo.kind != LINE_CONTINUATION) {
        At(at).kind = SC_STATEMENT_END;
        return;
    }
    ListSourceLine();
    ++continuation_count;
    CheckContinuationLine();
    uint32_t here = Position(LineOffsetNow(), 5);
    if (continuation_count > kContinuationLimit && !many_lines_reported) {
        many_lines_reported = true;
        ScanExtension(here, msg::CC_06);
    }
    if (fill + (LineLength - 6) > kBufferText) {
        if (!too_long_reported) {
            too_long_reported = true;
            ScanError(here, msg::CC_09);
        }
        RestartBuffer();
    }
    CompactStream(rescan_anchor < cursor ? rescan_anchor : cursor);
    AppendLine();
}

// ---- the state machine ---------------------------------------------------------

// Transitions by state (rows) and character class (columns); a value is the
// action, and actions 1 to 17 also become the new state.
// clang-format off
constexpr uint8_t kTransitions[18][17] = {
//   let DEQ  +-   .  dig   H    '   op  blk  tab  oth  end    !    O    X    C  lead
    { 2,  2,  3,  17,  1,  2,  21,  19,  23,  24,  25,  26,  27,  2,   2,   2,  28},  // 0 start
    {22,  6, 22,   9,  1, 20,  22,  22,  23,  24,  25,  26,  27, 22,  22,  22,  22},  // 1 integer
    { 2,  2, 22,  22,  2,  2,  22,  22,  23,  24,  25,  26,  27,  2,   2,   2,  28},  // 2 name
    {22, 22, 22,   9,  1, 22,  22,  22,  23,  24,  25,  26,  27, 22,  22,  22,  22},  // 3 sign
    {22,  6, 22,  22,  4, 22,  22,  22,  23,  24,  25,  26,  27, 22,  22,  22,  22},  // 4 fraction
    { 8,  8,  7,  22,  7,  8,  22,  22,  23,  24,  25,  26,  27,  8,   8,   8,  28},  // 5 "1.E"
    {22, 22,  7,  22,  7, 22,  22,  22,  23,  24,  25,  26,  27, 22,  22,  22,  22},  // 6 exponent letter
    {22, 22, 22,  22,  7, 22,  22,  22,  23,  24,  25,  26,  27, 22,  22,  22,  22},  // 7 exponent
    { 8,  8, 22,  18, 22,  8,  22,  22,  23,  24,  25,  26,  27,  8,   8,   8,  28},  // 8 dotted word
    { 8,  5, 22,  22,  4,  8,  22,  22,  23,  24,  25,  26,  27,  8,   8,   8,  28},  // 9 digits "."
    {10, 10, 10,  10, 10, 10,  11,  10,  10,  10,  10,  26,  10, 10,  10,  10,  10},  // 10 in quotes
    {22, 22, 22,  22, 22, 22,  10,  22,  22,  24,  25,  26,  27, 14,  15,  16,  22},  // 11 quote seen
    {12, 12, 12,  12, 12, 12,  12,  12,  12,  12,  12,  26,  12, 12,  12,  12,  12},  // 12 Hollerith
    {13, 13, 13,  13, 13, 13,  13,  13,  13,  13,  13,  26,  13, 13,  13,  13,  13},  // 13 FORMAT text
    {22, 22, 22,  22, 22, 22,  22,  22,  22,  22,  25,  26,  27, 22,  22,  22,  22},  // 14 'text'O
    {22, 22, 22,  22, 22, 22,  22,  22,  22,  22,  25,  26,  27, 22,  22,  22,  22},  // 15 'text'X
    {22, 22, 22,  22, 22, 22,  22,  22,  22,  22,  25,  26,  27, 22,  22,  22,  22},  // 16 'text'C
    { 8,  8, 22,  22,  4,  8,  22,  22,  23,  24,  25,  26,  27,  8,   8,   8,  28},  // 17 "."
};
// clang-format on

// Dotted words in lookup order, with their operator codes; TRUE and FALSE
// are operands.
struct DottedWord {
    const char* word;
    uint8_t code;
};
constexpr DottedWord kDottedWords[] = {
    {"EQ", OPR_EQ},     {"NE", OPR_NE},    {"LT", OPR_LT},    {"GT", OPR_GT},     {"LE", OPR_LE},
    {"GE", OPR_GE},     {"OR", OPR_OR},    {"AND", OPR_AND},  {"NOT", OPR_NOT},   {"EQV", OPR_EQV},
    {"NEQV", OPR_NEQV}, {"XOR", OPR_NEQV}, {"TRUE", OPR_PHI}, {"FALSE", OPR_PHI},
};
constexpr int kDottedXor = 11;
constexpr int kDottedTrue = 12;

int FindDottedWord(const char* text, int length) {
    for (int i = 0; i < static_cast<int>(sizeof kDottedWords / sizeof kDottedWords[0]); ++i)
        if (static_cast<int>(strlen(kDottedWords[i].word)) == length &&
            memcmp(kDottedWords[i].word, text, static_cast<size_t>(length)) == 0)
            return i;
    return -1;
}

void Store(char c) {
    if (fill < kBufferSize) buffer[fill++] = c;
}

uint8_t Upper(const SourceChar& c) {
    uint8_t cls = CharClass(static_cast<char>(c.byte));
    return (cls & CC_LOWER) ? static_cast<uint8_t>(c.byte - 0x20) : c.byte;
}

// Stores a character of a name or number, noting a non-standard one.
void StoreSignificant(const SourceChar& c, bool upper) {
    uint8_t cls = CharClass(static_cast<char>(c.byte));
    if (cls & CC_NONSTANDARD) NoteNonstandard(PositionOf(c));
    Store(static_cast<char>(upper ? Upper(c) : c.byte));
}

int ClassOf(const SourceChar& c) {
    if (c.kind != SC_CHAR) return CC_END;
    return CharClass(static_cast<char>(c.byte)) & CC_CLASS_MASK;
}

uint8_t RealKindFor(uint8_t letter) {
    bool extend = (Options.general & GEN_XFLOAT) != 0;
    switch (letter) {
        case 'D':
            return extend ? KD_EXTENDED : KD_DOUBLE;
        case 'Q':
            return KD_EXTENDED;
        default:
            return extend ? KD_DOUBLE : KD_REAL;
    }
}

enum Step { STEP_ON, STEP_END_BEFORE, STEP_END_AFTER };
using Action = Step (*)(SourceChar& c, int action);

Step Stores(SourceChar& c, int action) {
    StoreSignificant(c, false);
    state = action;
    ++cursor;
    return STEP_ON;
}

Step StoresUpper(SourceChar& c, int action) {
    StoreSignificant(c, true);
    state = action;
    ++cursor;
    return STEP_ON;
}

// A sign at the start of a token is an operator by itself.
Step Sign(SourceChar& c, int) {
    token.kind = TK_OPERATOR;
    token.op = c.byte;
    ++cursor;
    return STEP_END_AFTER;
}

// E, D or Q after digits: an exponent, unless the statement's "*" forbids
// one (REAL*8 D).
Step ExponentLetter(SourceChar& c, int action) {
    if (no_exponent) {
        no_exponent = false;
        return STEP_END_BEFORE;
    }
    exponent_letter = Upper(c);
    return StoresUpper(c, action);
}

Step Point(SourceChar&, int action) {
    prev_state = state;
    dot_cursor = rescan_anchor = cursor;
    dot_fill = fill;
    Store('.');
    state = action;
    ++cursor;
    return STEP_ON;
}

// Inside quotes and FORMAT text every character is kept; a tab becomes the
// blanks up to its column.
Step Literal(SourceChar& c, int action) {
    if (c.byte == '\t') {
        int blanks = (c.column / 8 + 1) * 8 - c.column;
        for (int i = 0; i < blanks; ++i) Store(' ');
    } else {
        Store(static_cast<char>(c.byte));
    }
    state = action;
    ++cursor;
    return STEP_ON;
}

// A quote inside quotes: the closing one, or the first of a doubled pair.
Step QuoteInside(SourceChar&, int action) {
    state = action;
    ++cursor;
    return STEP_ON;
}

Step HollerithChar(SourceChar& c, int) {
    Store(static_cast<char>(c.byte));
    ++cursor;
    return --hollerith_left <= 0 ? STEP_END_AFTER : STEP_ON;
}

Step Suffix(SourceChar&, int action) {
    state = action;
    ++cursor;
    return STEP_ON;
}

// The "." that closes a word begun by ".": .EQ., .TRUE. and the others.
Step DottedEnd(SourceChar&, int) {
    int found = FindDottedWord(buffer + dot_fill + 1, fill - dot_fill - 1);
    if (found >= 0 && prev_state == 0) {
        ++cursor;
        token.dotted = found;
        state = 18;
        return STEP_END_AFTER;
    }
    if (found >= 0) {
        // 1.EQ.2: the number ends before the dotted word.
        cursor = dot_cursor;
        fill = dot_fill;
        state = prev_state;
    } else {
        // 1.AB is the real 1. and the name AB; .AB the operator "." and AB.
        cursor = dot_cursor + 1;
        fill = dot_fill + 1;
        state = prev_state == 0 ? 17 : 9;
        if (state == 17) fill = dot_fill;
    }
    return STEP_END_BEFORE;
}

Step OperatorChar(SourceChar& c, int) {
    token.kind = TK_OPERATOR;
    token.op = c.byte;
    ++cursor;
    return STEP_END_AFTER;
}

// nH after an integer: a Hollerith constant of n characters.
Step HollerithCount(SourceChar&, int) {
    if (no_exponent) {
        no_exponent = false;
        return STEP_END_BEFORE;
    }
    int32_t count = 0;
    int room = kBufferSize - 1 - token_start;
    int result = TextToInteger(buffer + token_start, fill - token_start, false, &count);
    fill = token_start;
    ++cursor;
    state = 12;
    hollerith_invalid = false;
    if (result != 0 || count > room) {
        // The count cannot fit in the statement buffer at all.
        ScanError(token.position, msg::SX_22);
        hollerith_invalid = true;
        count = room;
    }
    hollerith_left = count;
    return count <= 0 ? STEP_END_AFTER : STEP_ON;
}

Step OpenQuote(SourceChar&, int) {
    state = 10;
    ++cursor;
    return STEP_ON;
}

Step EndBefore(SourceChar&, int) {
    return STEP_END_BEFORE;
}

Step Blank(SourceChar&, int) {
    ++cursor;
    return STEP_ON;
}

Step Invalid(SourceChar& c, int) {
    if (cursor >= reported_upto) {
        reported_upto = cursor + 1;
        ScanError(PositionOf(c), msg::CC_01);
    }
    ++cursor;
    return STEP_ON;
}

// The end of a line.  Inside quotes, a Hollerith constant or FORMAT text the
// line counts as filled with blanks up to the line length.
Step LineEnd(SourceChar&, int) {
    ResolveLineEnd(cursor);
    const SourceChar& end = At(cursor);  // the stream may have grown
    if (end.kind == SC_STATEMENT_END) return STEP_END_BEFORE;
    int blanks = LineLength - end.column;
    if (blanks < 0) blanks = 0;
    switch (state) {
        case 10:
        case 13:
            for (int i = 0; i < blanks; ++i) Store(' ');
            break;
        case 12:
            while (blanks-- > 0 && hollerith_left > 0) {
                Store(' ');
                --hollerith_left;
            }
            if (hollerith_left <= 0) {
                ++cursor;
                return STEP_END_AFTER;
            }
            break;
        case 11:
            // A blank follows the closing quote unless it stood in the last column.
            if (blanks > 0) return STEP_END_BEFORE;
            break;
        default:
            break;
    }
    ++cursor;
    return STEP_ON;
}

// "!" starts an end-of-line comment: the rest of the line is skipped.
Step Bang(SourceChar& c, int action) {
    if (!bang_reported) {
        bang_reported = true;
        ScanExtension(PositionOf(c), msg::CC_07);
    }
    while (At(cursor).kind == SC_CHAR) ++cursor;
    return LineEnd(At(cursor), action);
}

// The first byte of a double-byte character.  The second byte is looked at
// only when it stands on the same line, so a lone first byte at the end of
// a line is never taken with whatever follows it.
Step LeadByte(SourceChar& c, int) {
    char pair[3] = {static_cast<char>(c.byte), 0, 0};
    SourceChar& next = At(cursor + 1);
    if (next.kind == SC_CHAR && next.line == c.line) pair[1] = static_cast<char>(next.byte);
    if (ActiveCharacterSet.IsDoubleByteBlank(pair)) {
        c.byte = next.byte = ' ';
        return STEP_ON;  // scanned again as two blanks
    }
    if (ActiveCharacterSet.CharLength(pair) != 2) return Invalid(c, 25);
    if (state == 0) {
        token.position = PositionOf(c);
        token_start = fill;
    }
    NoteNonstandard(PositionOf(c));
    Store(pair[0]);
    Store(pair[1]);
    state = kTransitions[state][CC_LETTER];
    cursor += 2;
    return STEP_ON;
}

// Actions by number.
constexpr Action kActions[29] = {
    nullptr,        Stores,         StoresUpper,   Sign,        Stores,        // 0-4
    ExponentLetter, ExponentLetter, Stores,        StoresUpper, Point,         // 5-9
    Literal,        QuoteInside,    HollerithChar, Literal,     Suffix,        // 10-14
    Suffix,         Suffix,         Point,         DottedEnd,   OperatorChar,  // 15-19
    HollerithCount, OpenQuote,      EndBefore,     Blank,       Blank,         // 20-24
    Invalid,        LineEnd,        Bang,          LeadByte,                   // 25-28
};

// Actions that begin a token in state 0.
bool BeginsToken(int action) {
    return action <= 22 && action != 0;
}

// The kind of the finished token from the state it ended in.
void FinishToken() {
    switch (state) {
        case 0:
            token.kind = TK_END;
            return;
        case 1:
            token.operand_kind = KD_INTEGER;
            break;
        case 2:
            token.operand_kind = KD_NAME;
            break;
        case 4:
        case 9:
            token.operand_kind = RealKindFor(0);
            break;
        case 6:
        case 7:
            token.operand_kind = RealKindFor(exponent_letter);
            break;
        case 5:
        case 8:
            // A word after "." that is no dotted word: rescan behind the ".".
            cursor = dot_cursor + 1;
            if (prev_state == 0) {
                fill = dot_fill;
                token.kind = TK_OPERATOR;
                token.op = '.';
                return;
            }
            fill = dot_fill + 1;
            token.operand_kind = RealKindFor(0);
            break;
        case 10:
            ScanError(token.position, msg::SX_21);
            token.operand_kind = KD_CHARACTER;
            break;
        case 11:
            token.operand_kind = KD_CHARACTER;
            break;
        case 12:
            if (hollerith_left > 0 && !hollerith_invalid) {
                ScanWarning(token.position, msg::HO_02);
                while (hollerith_left-- > 0) Store(' ');
            }
            StatementHasHollerith = true;
            token.operand_kind = KD_CHARACTER;
            break;
        case 13:
            token.operand_kind = KD_FORMAT;
            break;
        case 14:
            token.operand_kind = KD_OCTAL;
            break;
        case 15:
            token.operand_kind = KD_HEX;
            break;
        case 16:
            // A C string carries its terminating NUL.
            Store('\0');
            token.operand_kind = KD_CHARACTER;
            break;
        case 17:
            fill = dot_fill;
            token.kind = TK_OPERATOR;
            token.op = '.';
            return;
        case 18:
            fill = dot_fill;
            if (token.dotted >= kDottedTrue) {
                token.kind = TK_OPERAND;
                token.operand_kind = KD_DOTTED;
                token.start = dot_fill;
                token.length = 0;
                for (const char* w = kDottedWords[token.dotted].word; *w; ++w) Store(*w);
                token.length = fill - token.start;
                Store('\0');
            } else {
                token.kind = TK_OPERATOR;
                token.op = 0;
            }
            return;
        default:
            break;
    }
    token.kind = TK_OPERAND;
    token.start = token_start;
    token.length = fill > token_start ? fill - token_start : 0;
    Store('\0');
}

Token ScanToken() {
    token = Token{};
    token_start = fill;
    exponent_letter = 0;
    hollerith_left = 0;
    state = 0;
    if (format_next) {
        format_next = false;
        state = 13;
        token.position = PositionOf(At(cursor));
    }
    for (;;) {
        SourceChar& c = At(cursor);
        int action = kTransitions[state][ClassOf(c)];
        if (state == 0 && BeginsToken(action)) {
            token.position = PositionOf(c);
            token_start = fill;
        }
        Step step = kActions[action](c, action);
        if (step == STEP_ON) continue;
        if (token.kind == TK_OPERATOR) return token;
        FinishToken();
        rescan_anchor = cursor;
        return token;
    }
}

// ---- items -----------------------------------------------------------------------

Token pending;

void Advance() {
    pending = ScanToken();
}

const SourceChar& PeekSignificant() {
    size_t i = cursor;
    while (At(i).kind == SC_CHAR) {
        int cls = ClassOf(At(i));
        if (cls != CC_BLANK && cls != CC_TAB) break;
        ++i;
    }
    return At(i);
}

// An operand that decides how the rest of the statement is scanned.
void CheckFirstName(const Token& t) {
    if (t.kind != TK_OPERAND || t.operand_kind != KD_NAME) return;
    const char* text = buffer + t.start;
    const SourceChar& next = PeekSignificant();
    if (t.length == 6 && memcmp(text, "FORMAT", 6) == 0 &&
        (next.kind != SC_CHAR || next.byte == '('))
        format_next = true;
    if (t.length == 7 && memcmp(text, "INCLUDE", 7) == 0 && next.kind == SC_CHAR &&
        next.byte == '\'')
        include_quoted = true;
}

uint8_t OperatorCodeOf(uint8_t c) {
    switch (c) {
        case '%':
            return OPR_FLD;
        case '(':
            return OPR_LBR;
        case ')':
            return OPR_RBR;
        case '*':
            return OPR_MUL;
        case '+':
            return OPR_PLS;
        case ',':
            return OPR_COM;
        case '-':
            return OPR_MIN;
        case '.':
            return OPR_DPT;
        case '/':
            return OPR_DIV;
        case ':':
            return OPR_COL;
        case '=':
            return OPR_EQU;
        default:
            return OPR_PHI;
    }
}

bool PendingIs(uint8_t op) {
    return pending.kind == TK_OPERATOR && pending.dotted < 0 && pending.op == op;
}

void NextOperator(StatementItem* item, bool after_first_operand) {
    item->operator_position = pending.position;
    if (pending.kind != TK_OPERATOR) {
        // An operand straight after an operand.
        item->operatorCode = OPR_PHI;
        if (pending.kind == TK_OPERAND && pending.operand_kind == KD_DOTTED) {
            report_position = pending.position;
            ReportExtension(
                msg::MD_08,
                "." + std::string(buffer + pending.start, static_cast<size_t>(pending.length)) +
                    ".");
        }
        return;
    }
    if (pending.dotted >= 0) {
        item->operatorCode = kDottedWords[pending.dotted].code;
        if (pending.dotted == kDottedXor) {
            report_position = pending.position;
            ReportExtension(msg::MD_08, ".XOR.");
        }
        Advance();
        return;
    }
    uint8_t c = pending.op;
    uint8_t code = OperatorCodeOf(c);
    if (code == OPR_PHI) {
        report_position = pending.position;
        ReportError(msg::SX_03);
    }
    item->operatorCode = code;
    if (c == '*' && after_first_operand) no_exponent = true;
    Advance();
    no_exponent = false;
    if (c == '*' && PendingIs('*')) {
        item->operatorCode = OPR_EXP;
        Advance();
    } else if (c == '/' && PendingIs('/')) {
        item->operatorCode = OPR_CAT;
        Advance();
    }
}

void NextOperand(StatementItem* item) {
    if (pending.kind != TK_OPERAND) {
        item->operand_position = item->operator_position + 1;
        return;
    }
    item->operand_position = pending.position;
    item->operandKind = pending.operand_kind;
    item->text = buffer + pending.start;
    item->length = static_cast<uint32_t>(pending.length);
    Advance();
}

// A scratch item while memory is short: the statement is still read.
StatementItem scratch_item;

StatementItem* NewItem() {
    if (!dropping) {
        StatementItem* item = MakeStatementItem();
        if (item) return item;
        dropping = true;
    }
    scratch_item = StatementItem{};
    return &scratch_item;
}

void Append(StatementItem* item) {
    if (item == &scratch_item || dropping) return;
    if (last_item)
        last_item->next = item;
    else
        FirstItem = item;
    last_item = item;
}

// Items after the first point into text that a restart overwrote.
void DropItemsAfterFirst() {
    if (!FirstItem) return;
    StatementItem* item = FirstItem->next;
    FirstItem->next = nullptr;
    last_item = FirstItem;
    while (item) {
        StatementItem* next = item->next;
        ReturnPooledItem(&ItemPool, item);
        item = next;
    }
}

bool ScanningWithItems() {
    return scanning && FirstItem != nullptr;
}

void DropForMemory() {
    StatementItem* item = FirstItem;
    FirstItem = last_item = nullptr;
    while (item) {
        StatementItem* next = item->next;
        ReturnPooledItem(&ItemPool, item);
        item = next;
    }
    dropping = true;
}

bool ProvidePosition(int marker, MessagePosition* out) {
    if (!statement_active || reading_lines || CurrentSource != statement_source) return false;
    uint32_t position = Position(0, -1);
    if (scanning)
        position = report_position;
    else if (marker != 0 && CurrentItem)
        position = marker == 1 ? CurrentItem->operator_position : CurrentItem->operand_position;
    int line = PositionLine(position);
    int column = PositionColumn(position);
    if (position == kEndOfStatementPosition) {
        line = static_cast<int>(last_line);
        column = 0;
    }
    out->line_offset =
        static_cast<int>(StatementFirstLine) + line - static_cast<int>(CurrentLineNumber);
    out->column = column;
    return true;
}

void InstallHooks() {
    MessagePositionProvider = ProvidePosition;
    StatementBeingScanned = ScanningWithItems;
    DropStatementItems = DropForMemory;
}

void StartStatement() {
    InstallHooks();
    ReleaseStatementList();
    stream.clear();
    dropped = cursor = reported_upto = rescan_anchor = 0;
    fill = keep_fill = 0;
    continuation_count = 0;
    too_long_reported = include_quoted = next_line_pending = false;
    format_next = no_exponent = dropping = buffer_restarted = false;
    StatementHasHollerith = StatementWasCut = false;
    statement_source = CurrentSource;
    StatementFirstLine = CurrentLineNumber;
    statement_active = scanning = true;
    last_line = 0;
    statement_lines.clear();

    ListStatementLine();
    StatementHasLabel = false;
    StatementLabel = 0;
    if (LineInfo.kind == LINE_CONTINUATION) {
        ScanError(Position(0, 5), msg::CC_03);
        CheckContinuationLine();
    } else if (LineInfo.has_label) {
        StatementHasLabel = true;
        StatementLabel = LineInfo.label;
        if (StatementLabel == 0) {
            int first_digit = 0;
            while (first_digit < 5 &&
                   !(SourceLine[first_digit] >= '0' && SourceLine[first_digit] <= '9'))
                ++first_digit;
            ScanError(Position(0, first_digit), msg::ST_14);
        }
    }
    AppendLine();
}

}  // namespace

// ---- the statement -------------------------------------------------------------

void ScanStatement() {
    StartStatement();
    Advance();
    keep_fill = fill;
    // The text began in the label field.
    if (pending.kind != TK_END && PositionLine(pending.position) == 0 &&
        PositionColumn(pending.position) < 6) {
        report_position = pending.position;
        ReportError(msg::CC_02);
    }
    CheckFirstName(pending);

    StatementItem* first = NewItem();
    first->operatorCode = OPR_TRM;
    first->operator_position = pending.kind == TK_END ? Position(0, 6) : pending.position;
    bool had_first_operand = pending.kind == TK_OPERAND;
    NextOperand(first);
    Append(first);

    int depth = 0;
    bool after_first = had_first_operand;
    while (pending.kind != TK_END) {
        StatementItem* item = NewItem();
        NextOperator(item, after_first);
        after_first = false;
        NextOperand(item);
        Append(item);
        if (item->operatorCode == OPR_LBR) {
            ++depth;
        } else if (item->operatorCode == OPR_RBR && --depth < 0) {
            report_position = item->operator_position;
            ReportError(msg::PC_04);
            depth = 0;
        }
        if (buffer_restarted) {
            buffer_restarted = false;
            StatementWasCut = true;
            DropItemsAfterFirst();
        }
    }
    if (depth != 0) {
        report_position = kEndOfStatementPosition;
        ReportError(msg::PC_01);
    }
    StatementItem* end = NewItem();
    end->operatorCode = OPR_TRM;
    end->operator_position = end->operand_position = kEndOfStatementPosition;
    Append(end);
    scanning = false;
    CurrentItem = FirstItem;
}

uint32_t StatementLineAfter(uint32_t lineOffset, uint32_t count) {
    auto at = std::lower_bound(statement_lines.begin(), statement_lines.end(), lineOffset);
    auto index = static_cast<size_t>(at - statement_lines.begin());
    if (at == statement_lines.end() || *at != lineOffset) return lineOffset + count;
    if (index + count < statement_lines.size()) return statement_lines[index + count];
    // Past the lines read: as if they followed one another.
    return statement_lines.back() +
           static_cast<uint32_t>(index + count - statement_lines.size() + 1);
}

bool NextLinePending() {
    return next_line_pending;
}

void ReadFollowingLine() {
    next_line_pending = false;
    reading_lines = true;
    ReadStatementLine();
    reading_lines = false;
}

void ReleaseStatementList() {
    StatementItem* item = FirstItem;
    FirstItem = last_item = CurrentItem = nullptr;
    while (item) {
        StatementItem* next = item->next;
        ReturnPooledItem(&ItemPool, item);
        item = next;
    }
    statement_active = scanning = false;
}

StatementItem* MakeStatementItem() {
    bool reused = ItemPool.head != nullptr;
    auto* item = static_cast<StatementItem*>(GetPooledItem(&ItemPool, sizeof(StatementItem)));
    if (!item) return nullptr;
    uint8_t kept = reused ? static_cast<uint8_t>(item->flags & 0xC0) : 0;
    *item = StatementItem{};
    item->flags = kept;
    return item;
}

void ResetScannerPassFlags() {
    nonstandard_reported = many_lines_reported = bang_reported = false;
}

// ---- numeric texts --------------------------------------------------------------

int TextToInteger(const char* text, int length, bool blanks_as_zeros, int32_t* value) {
    int i = 0;
    while (i < length && text[i] == ' ') ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int32_t v = 0;
    bool digits = false;
    for (; i < length; ++i) {
        char c = text[i];
        if (c == ' ') {
            if (!blanks_as_zeros) continue;
            c = '0';
        }
        if (c < '0' || c > '9') return 2;
        digits = true;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return 1;
    }
    if (!digits) return 2;
    *value = negative ? -v : v;
    return 0;
}

int TextToReal(const char* text, int length, int kind, double* value) {
    // The value is rebuilt as a decimal text of at most 20 significant digits.
    constexpr int kMaxDigits = 20;
    int i = 0;
    std::string digits;
    bool negative = false, any_digit = false, seen_point = false;
    long scale = 0;  // decimal exponent correction from the digits kept
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < length; ++i) {
        char c = text[i];
        if (c == '.') {
            if (seen_point) return 2;
            seen_point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any_digit = true;
        if (digits.empty() && c == '0') {
            if (seen_point) --scale;
            continue;
        }
        if (static_cast<int>(digits.size()) < kMaxDigits) {
            digits += c;
            if (seen_point) --scale;
        } else if (!seen_point) {
            ++scale;
        }
    }
    if (!any_digit) return 2;
    long exponent = 0;
    if (i < length) {
        char c = text[i];
        if (c == 'E' || c == 'D' || c == 'Q')
            ++i;
        else if (c != '+' && c != '-')
            return 2;
        bool exp_negative = false;
        if (i < length && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
        if (i >= length) return 2;
        for (; i < length; ++i) {
            if (text[i] < '0' || text[i] > '9') return 2;
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (exp_negative) exponent = -exponent;
    }
    double v = 0;
    if (!digits.empty()) {
        std::string decimal = digits + "e" + std::to_string(exponent + scale);
        errno = 0;
        v = strtod(decimal.c_str(), nullptr);
        if (!std::isfinite(v) || (errno == ERANGE && std::fabs(v) > 1.0)) return 1;
    }
    if (negative) v = -v;
    if (kind == KD_REAL) {
        // Overflow only when rounding leaves the single range: the usual
        // spelling of the largest REAL, 3.4028235E38, lies just above it.
        v = static_cast<float>(v);
        if (!std::isfinite(v)) return 1;
    }
    *value = v;
    return 0;
}

bool HexDigitsToBytes(const char* text, int count, uint8_t* out) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int i = 0, o = 0;
    if (count % 2 == 1) {
        int d = digit(text[i++]);
        if (d < 0) return false;
        out[o++] = static_cast<uint8_t>(d);
    }
    for (; i < count; i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[o++] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

void BytesToHexText(const uint8_t* bytes, int count, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
}

// ---- the debugging dump ---------------------------------------------------------

std::string StatementItemsDump() {
    static const char* const kOperatorNames[32] = {
        "OPR_PHI", "OPR_TRM",  "OPR_FBR", "OPR_LBR", "OPR_COM", "OPR_COL", "OPR_EQU", "OPR_RBR",
        "OPR_DPT", "OPR_AST",  "OPR_EQ",  "OPR_NE",  "OPR_LT",  "OPR_GE",  "OPR_LE",  "OPR_GT",
        "OPR_EQV", "OPR_NEQV", "OPR_OR",  "OPR_AND", "OPR_NOT", "OPR_FLD", nullptr,   nullptr,
        nullptr,   nullptr,    "OPR_PLS", "OPR_MIN", "OPR_MUL", "OPR_DIV", "OPR_EXP", "OPR_CAT",
    };
    static const char* const kOperandNames[8] = {"OPN_PHI", "OPN_NAM", "OPN_LIT", "OPN_HOL",
                                                 "OPN_LGL", "OPN_INT", "OPN_REA", "OPN_DBL"};
    const char* rule = "+-----------+------------+\n";
    std::string out = rule;
    for (const StatementItem* item = FirstItem; item; item = item->next) {
        const char* op = item->operatorCode < 32 ? kOperatorNames[item->operatorCode] : nullptr;
        const char* kind = item->operandKind < 8 ? kOperandNames[item->operandKind] : nullptr;
        char line[64];
        snprintf(line, sizeof line, "|  %s  |  %s  |\n", op ? op : "UNKNOWN ",
                 kind ? kind : "UNKNOWN ");
        out += line;
    }
    out += rule;
    return out;
}

void DumpStatementItems() {
    fputs(StatementItemsDump().c_str(), stderr);
}
