// The inline assembler's tokenizer, statement parser, labels, pending
// fix-ups, data definitions and processor directives.  The instruction
// table and the encoder are in asm_encoder.cpp.
#include "codegenif/inline_assembler.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "codegenif/asm_encoder.h"

using namespace asm_class;

// Null until installed, and tested at each call. It receives either the table error found by
// AsmInit or, for a bad line, 15000 plus the number given to Fail.
void (*AsmReportHook)(unsigned message) = nullptr;

namespace {

// Punctuation tokens use their own character code as their kind, such as 44 for "," and 58 for
// ":". A new named kind must therefore stay clear of the characters that Tokenizer::Next accepts
// as punctuation.
enum TokenKind : uint8_t {
    kEnd = 0,
    kMnemonic = 1,
    kKeyword = 2,
    kName = 3,
    kRegister = 4,
    kString = 5,
    kDirective = 6,
    kInteger = 12,
    kFloat = 13,
    kBackslashName = 19,
    kOffsetSeg = 20,
    kBadNumber = 21,
    kQuestion = 63,
};

// Counts real tokens only. The end token may come on top, so a line's vector holds at most 101.
constexpr int kMaxTokens = 100;
// Longer strings are not an error: String keeps the first 256 characters and reads on to the
// closing mark.
constexpr size_t kMaxString = 256;
constexpr size_t kMaxLabel = 247;

// value depends on kind: the index in the word table for a known word, the number for an integer,
// the bit pattern for a float, the length for a string, and 0 for names and punctuation.
struct AsmToken {
    uint32_t value = 0;
    uint8_t kind = kEnd;
    std::string text;
};

// A reported error: the line stops where it is.
struct LineError {
    // Added to 15000 for the report. The value 0 stops the line silently and is used when the
    // output buffer is full.
    int n;
};

// Unwinds to AsmAssembleLine. Nothing is rolled back on the way: a label defined or data bytes
// written earlier in the line remain.
[[noreturn]] void Fail(int n) {
    throw LineError{n};
}

// What lives from line to line: the processor, the mode, the labels, the unresolved fix-ups and an
// unfinished data list. The last two members describe one line only and are reset at the start of
// each.
struct State {
    AsmProcessor cpu;
    bool use32 = true;
    std::vector<AsmSymbol> symbols;
    std::vector<AsmFixup> fixups;
    int continued_size = 0;  // item size of a data definition ending in ","
    unsigned last_error = 0;
    int last_row = -1;
};
State state;

// Looked up once at program start, so the parser can compare word indexes instead of strings.
const int kPtr = AsmWordToken("ptr"), kShort = AsmWordToken("short"), kNear = AsmWordToken("near"),
          kFar = AsmWordToken("far"), kDup = AsmWordToken("dup"), kOffset = AsmWordToken("offset"),
          kSegWord = AsmWordToken("seg"), kByte = AsmWordToken("byte"),
          kWord = AsmWordToken("word"), kDword = AsmWordToken("dword"),
          kPush = AsmWordToken("push"), kPop = AsmWordToken("pop"), kMov = AsmWordToken("mov"),
          kImul = AsmWordToken("imul"), kShld = AsmWordToken("shld"), kShrd = AsmWordToken("shrd"),
          kCall = AsmWordToken("call"), kCallf = AsmWordToken("callf"),
          kJmpf = AsmWordToken("jmpf"), kJmp = AsmWordToken("jmp"), kEnter = AsmWordToken("enter"),
          kLea = AsmWordToken("lea"), kLsl = AsmWordToken("lsl"), kMovd = AsmWordToken("movd"),
          kMovsx = AsmWordToken("movsx"), kMovzx = AsmWordToken("movzx"),
          kStToken = AsmWordToken("st"), kCs = AsmWordToken("cs"), kEsp = AsmWordToken("esp");

// For keywords and registers this row is a set of attributes, not an encoding: byte13 gives the
// sort of word, mask2 the operand class, and opcode a register number, segment prefix or item
// size.
const AsmRow& RowOf(int token) {
    return kAsmRows[AsmFirstRow(token)];
}
const char* WordOf(int token) {
    return kAsmWords[token];
}

bool WordIs(int token, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(WordOf(token), n) == 0) return true;
    return false;
}

bool IsPrefix(int t) {
    return WordIs(t, {"lock", "rep", "repe", "repne", "repnz", "repz"});
}
bool IsSizeKeyword(int t) {
    return RowOf(t).byte13 & asm_keyword::kSize;
}
bool IsDataKeyword(int t) {
    return WordIs(t, {"db", "dw", "dd", "df", "dp", "byte", "word", "dword", "fword", "pword"});
}
int KeywordBytes(int t) {
    return RowOf(t).opcode;
}

// Takes any word beginning with "j" except those listed, so a new mnemonic with that letter in the
// table counts as a conditional jump unless it is excluded here.
bool IsConditionalJump(int t) {
    const char* w = WordOf(t);
    return w[0] == 'j' && !WordIs(t, {"jmp", "jmpf", "jcxz", "jecxz"});
}
bool IsLoopFamily(int t) {
    return std::strncmp(WordOf(t), "loop", 4) == 0 || WordIs(t, {"jcxz", "jecxz"});
}
// For these mnemonics a bare name operand is a place to jump to; for all others it is a memory
// operand.
bool IsCodeTransfer(int t) {
    return t == kCall || t == kCallf || t == kJmp || t == kJmpf || IsConditionalJump(t) ||
           IsLoopFamily(t);
}
bool IsShiftOrRotate(int t) {
    return WordIs(t, {"rcl", "rcr", "rol", "ror", "sal", "sar", "shl", "shr"});
}
bool IsStringInstruction(int t) {
    return WordIs(t, {"cmps", "ins", "lods", "movs", "outs", "scas", "stos", "xlat", "xlatb"});
}

// --- Tokenizer ---------------------------------------------------------

bool WordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '$' || c == '?' || c == '@' ||
           c == '_' || c == '\\';
}
bool WordChar(char c) {
    return WordStart(c) || std::isdigit(static_cast<unsigned char>(c));
}
bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// 99 lies above each radix in use, so the callers' test against the radix rejects characters that
// are no digits without a separate check.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

// value is written only on success. "1F" in radix 16 gives 1 * 16 + 15 = 31. The arithmetic is
// modulo 2^32, and an empty digit string fails.
bool Accumulate(std::string_view digits, int radix, uint32_t& value) {
    if (digits.empty()) return false;
    uint32_t v = 0;
    for (char c : digits) {
        const int d = DigitValue(c);
        if (d >= radix) return false;
        v = v * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

// Turns one line into tokens appended to the caller's vector. Next picks a scanner by the first
// character, and each scanner adds one token and returns the position behind it. Number also looks
// back at the last token to fold in a minus sign.
class Tokenizer {
  public:
    explicit Tokenizer(std::vector<AsmToken>& out) : out_(out) {}

    void Run(const char* text) {
        const char* p = text;
        for (;;) {
            while (Blank(*p)) ++p;
            // A semicolon between tokens starts a comment. One inside a string belongs to the
            // string, since String consumes it first.
            if (*p == 0 || *p == ';') break;
            if (out_.size() >= kMaxTokens) Fail(66);
            p = Next(p);
        }
        // The end token has kind kEnd and is there even for a blank line, so the parser always has
        // something to stop at.
        AsmToken end;
        out_.push_back(end);
    }

  private:
    void Add(uint8_t kind, uint32_t value, std::string text) {
        AsmToken t;
        t.kind = kind;
        t.value = value;
        t.text = std::move(text);
        out_.push_back(std::move(t));
    }

    const char* Next(const char* p) {
        const char c = *p;
        // A dot begins a word only as the first character of the line's first token, as in ".386".
        // Later it is punctuation, as in "[ebx].4".
        if (WordStart(c) || (c == '.' && out_.empty() && WordChar(p[1]))) return Word(p);
        if (std::isdigit(static_cast<unsigned char>(c))) return Number(p);
        // Backquotes allow a name with characters that words cannot hold. The result is a plain
        // name even if it spells a register or mnemonic, because the word table is not consulted.
        if (c == '`') {
            const char* q = p + 1;
            while (*q && *q != '`' && *q != ';') ++q;
            if (*q != '`') Fail(31);
            Add(kName, 0, std::string(p + 1, q));
            return q + 1;
        }
        // strchr would also match a terminating zero, but Run has already stopped there, so c is
        // never zero here.
        if (std::strchr("%()*+,-./:[]", c)) {
            Add(static_cast<uint8_t>(c), 0, std::string(1, c));
            return p + 1;
        }
        if (c == '"' || c == '\'' || c == '<' || c == '{') return String(p);
        // Whatever fits nothing else is taken up to the next blank or comma and passed on as a
        // string token.
        const char* q = p;
        while (*q && !Blank(*q) && *q != ',') ++q;
        std::string s(p, q);
        Add(kString, static_cast<uint32_t>(s.size()), s);
        return q;
    }

    const char* Word(const char* p) {
        const char* q = p + 1;
        while (WordChar(*q)) ++q;
        std::string s(p, q);
        if (s.find('\\') != std::string::npos) {
            Add(kBackslashName, 0, s);
            return q;
        }
        const int t = AsmLookupWord(s.data(), s.size());
        if (t < 0) {
            // Words missing from the table become names, which the parser may enter as labels; a
            // lone "?" is kept apart as the uninitialised data item.
            Add(s == "?" ? kQuestion : kName, 0, s);
            return q;
        }
        const AsmRow& row = RowOf(t);
        uint8_t kind = kMnemonic;
        if (AsmRowIsKeyword(row)) {
            if (row.byte13 & asm_keyword::kRegister)
                kind = kRegister;
            else if (row.byte13 & asm_keyword::kOffsetSeg)
                kind = kOffsetSeg;
            else if (row.byte13 & asm_keyword::kDirective)
                kind = kDirective;
            else
                kind = kKeyword;
        }
        Add(kind, static_cast<uint32_t>(t), s);
        return q;
    }

    const char* Number(const char* p) {
        const char* q = p;
        auto finish = [&](uint8_t kind, uint32_t value) {
            // a number right after "-" is negated and the "-" becomes "+"
            if ((kind == kInteger || kind == kFloat) && !out_.empty() && out_.back().kind == '-') {
                // "ebx-5" thus reaches the parser as ebx, "+", 0xFFFFFFFB, and operand code only
                // has to add. A "-" that is still a "-" in the parser stands before something
                // other than a number.
                out_.back().kind = '+';
                out_.back().text = std::string(1, '+');
                if (kind == kInteger)
                    value = 0u - value;
                else {
                    float f;
                    std::memcpy(&f, &value, 4);
                    f = -f;
                    std::memcpy(&value, &f, 4);
                }
            }
            Add(kind, value, std::string(p, q));
            return q;
        };
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            q = p + 2;
            while (WordChar(*q)) ++q;
            uint32_t v = 0;
            if (!Accumulate(std::string_view(p + 2, static_cast<size_t>(q - p - 2)), 16, v))
                return finish(kBadNumber, 0);
            return finish(kInteger, v);
        }
        while (std::isalnum(static_cast<unsigned char>(*q))) ++q;
        std::string_view s(p, static_cast<size_t>(q - p));
        // floating point: a ".", an "r", or digits with an exponent
        bool is_float = *q == '.';
        if (!is_float) {
            // i is the first place that is no digit. "1e5" is a float because only digits follow
            // the "e"; "1e+5" is caught by the sign behind the run; "1e5h" is not a float, and its
            // suffix makes it hexadecimal below.
            size_t i = 0;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            if (i < s.size() && (s[i] == 'r' || s[i] == 'R') && i + 1 == s.size()) is_float = true;
            if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
                size_t j = i + 1;
                if (j == s.size() && (*q == '+' || *q == '-'))
                    is_float = true;
                else {
                    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
                    if (j == s.size() && j > i + 1) is_float = true;
                }
            }
        }
        if (is_float) {
            // The text is read again from its start, since the first run stopped at a dot or sign
            // that belongs to the number.
            q = p;
            std::string digits;
            while (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.') digits += *q++;
            if (*q == 'e' || *q == 'E') {
                digits += *q++;
                if (*q == '+' || *q == '-') digits += *q++;
                while (std::isdigit(static_cast<unsigned char>(*q))) digits += *q++;
            }
            if (*q == 'r' || *q == 'R') ++q;
            if (WordChar(*q)) {
                while (WordChar(*q)) ++q;
                return finish(kBadNumber, 0);
            }
            // The token carries single precision only: the value is rounded to a float and its
            // four bytes are kept as they are.
            const float f = static_cast<float>(std::strtod(digits.c_str(), nullptr));
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            return finish(kFloat, bits);
        }
        // The last letter picks the radix: "1Ah" is 26, "17q" is 15, "101b" is 5. "b" and "d"
        // count as suffixes only if the rest are digits of their radix. Without a suffix a leading
        // zero means octal, so "017" is 15 and "08" is a bad number.
        const char last = static_cast<char>(std::tolower(static_cast<unsigned char>(s.back())));
        std::string_view body = s.substr(0, s.size() - 1);
        uint32_t v = 0;
        bool ok;
        auto all_digits = [](std::string_view d, int radix) {
            for (char c : d)
                if (DigitValue(c) >= radix) return false;
            return !d.empty();
        };
        if (last == 'h')
            ok = Accumulate(body, 16, v);
        else if (last == 'o' || last == 'q')
            ok = Accumulate(body, 8, v);
        else if (last == 'y')
            ok = Accumulate(body, 2, v);
        else if (last == 'b' && all_digits(body, 2))
            ok = Accumulate(body, 2, v);
        else if (last == 'd' && all_digits(body, 10))
            ok = Accumulate(body, 10, v);
        else
            ok = Accumulate(s, (s.size() > 1 && s[0] == '0') ? 8 : 10, v);
        if (!ok) {
            while (WordChar(*q)) ++q;
            return finish(kBadNumber, 0);
        }
        return finish(kInteger, v);
    }

    const char* String(const char* p) {
        const char open = *p;
        const char close = open == '<' ? '>' : (open == '{' ? '}' : open);
        // Angle brackets and braces nest, so "<a<b>c>" yields "a<b>c". Quotes cannot nest; a
        // doubled quote stands for one, so 'it''s' yields "it's".
        const bool nests = open == '<' || open == '{';
        std::string s;
        const char* q = p + 1;
        int depth = 1;
        for (;; ++q) {
            if (*q == 0) Fail(31);
            if (nests && *q == open)
                ++depth;
            else if (*q == close) {
                if (!nests && q[1] == close) {
                    ++q;
                } else if (--depth == 0) {
                    break;
                }
            }
            if (s.size() < kMaxString) s += *q;
        }
        Add(kString, static_cast<uint32_t>(s.size()), s);
        return q + 1;
    }

    std::vector<AsmToken>& out_;
};

// --- Output, labels and fix-ups ------------------------------------------

AsmOutput* output = nullptr;

// All-or-nothing: bytes that would pass the buffer's end are not written.
bool Emit(const uint8_t* bytes, size_t n) {
    // Compared by subtraction so that a large n cannot wrap the sum; this relies on length never
    // exceeding capacity. Once overflow is set, further writes to this output are refused even if
    // they would fit.
    if (output->overflow || n > output->capacity - output->length) {
        output->overflow = true;
        return false;
    }
    std::memcpy(output->bytes + output->length, bytes, n);
    output->length += n;
    return true;
}

void CheckName(const std::string& name) {
    if (name.size() > kMaxLabel) Fail(86);
}

// The pointer leads into a vector and is good only until the next EnterSymbol adds a name.
AsmSymbol* FindSymbol(const std::string& name) {
    for (AsmSymbol& s : state.symbols)
        if (s.name == name) return &s;
    return nullptr;
}

// Finds or creates, so merely jumping to a name enters it before it is defined. DefineLabel later
// fills in the same entry. The reference returned lasts until another name is added.
AsmSymbol& EnterSymbol(const std::string& name) {
    CheckName(name);
    if (AsmSymbol* s = FindSymbol(name)) return *s;
    state.symbols.push_back(AsmSymbol{name, 0, 0, -1});
    return state.symbols.back();
}

// Width of a fix-up's field by kind. Kinds 1, 2 and 3 are relative distances of 1, 2 and 4 bytes;
// 0 is a segment; 4 and 5 are offsets of 2 and 4 bytes; 6 and 7 are far addresses of 4 and 6
// bytes.
int FieldSize(int kind) {
    switch (kind) {
        case 1:
            return 1;
        case 2:
        case 4:
        case 0:
            return 2;
        case 3:
        case 5:
        case 6:
            return 4;
        default:
            return 6;
    }
}

// Places a name at the current output position and patches the relative references that were
// waiting for it. The name may already exist from a forward jump, but defining it twice fails.
void DefineLabel(const std::string& name, int size) {
    AsmSymbol& s = EnterSymbol(name);
    if (s.kind == 1) Fail(45);
    s.kind = 1;
    s.position = static_cast<uint32_t>(output->length);
    s.size = size;
    std::vector<AsmFixup> rest;
    for (const AsmFixup& f : state.fixups) {
        // Only relative distances can be worked out from positions in this buffer. Offsets,
        // segments and far addresses stay in the list for whoever reads AsmPendingFixups.
        if (f.name != name || f.kind < 1 || f.kind > 3) {
            rest.push_back(f);
            continue;
        }
        const int size_bytes = FieldSize(f.kind);
        // a field outside the bytes written so far is not ours to patch
        if (f.position + static_cast<uint32_t>(size_bytes) > output->length) {
            rest.push_back(f);
            continue;
        }
        // Distances count from the end of the field, which is where the next instruction begins. A
        // one-byte field at 1 aimed at a label at 10 gets 10 + 0 - (1 + 1) = 8.
        const int64_t d = static_cast<int64_t>(s.position) + f.addend -
                          (static_cast<int64_t>(f.position) + size_bytes);
        const bool fits = f.kind == 1   ? (d >= -128 && d <= 127)
                          : f.kind == 2 ? (d >= -32768 && d <= 32767)
                                        : true;
        if (!fits) {
            state.fixups.clear();
            Fail(42);
        }
        // Stored low byte first, with negative distances in two's complement, as the processor
        // reads them.
        for (int i = 0; i < size_bytes; ++i)
            output->bytes[f.position + static_cast<uint32_t>(i)] =
                static_cast<uint8_t>((d >> (8 * i)) & 0xFF);
    }
    state.fixups.swap(rest);
}

// --- Statement parser ----------------------------------------------------

struct PendingRef {
    std::string name;
    int kind = 0;
};

// Handles one statement and is then thrown away. Statement chooses the form from the leading
// tokens; for an instruction, Operands fills ins_, CheckOperandSizes settles sizes that depend on
// both operands, and Assemble encodes and writes. The order is fixed, since each step reads what
// the one before left in ins_. i_ is the shared cursor.
class Parser {
  public:
    explicit Parser(std::vector<AsmToken>& tokens) : tok_(tokens) {}

    void Statement() {
        ins_ = AsmInstruction{};
        ins_.use32 = state.use32;
        // The previous data line ended in a comma, so this whole line is more items of the same
        // size. The mark is cleared first because DataItems sets it again if this line ends in a
        // comma too.
        if (state.continued_size) {
            const int size = state.continued_size;
            state.continued_size = 0;
            DataItems(size);
            return;
        }
        bool label = false;
        if (Kind(0) == kName && Kind(1) == ':') {
            // Defined before the rest of the line is read, so the label has the position of the
            // instruction that follows it. The size -1 marks a code label; a data label carries
            // its keyword here.
            DefineLabel(tok_[0].text, -1);
            i_ = 2;
            label = true;
        }
        if (Kind(i_) == kEnd) return;
        // data definitions
        if (Kind(i_) == kName && Kind(i_ + 1) == kKeyword && IsDataKeyword(Tok(i_ + 1)) &&
            !IsPtr(i_ + 2)) {
            // A data label has no colon, as in "count dw 5". The check for "ptr" in the condition
            // keeps an operand such as "dword ptr" from being read as a definition.
            const int kw = Tok(i_ + 1);
            DefineLabel(tok_[i_].text, kw);
            i_ += 2;
            DataItems(KeywordBytes(kw));
            return;
        }
        if (Kind(i_) == kName && Kind(i_ + 1) == kKeyword) Fail(21);
        if (Kind(i_) == kKeyword && IsDataKeyword(Tok(i_)) && !IsPtr(i_ + 1)) {
            const int kw = Tok(i_);
            ++i_;
            DataItems(KeywordBytes(kw));
            return;
        }
        // processor directives
        if (i_ == 0 && (Kind(0) == kDirective || (Kind(0) == kName && tok_[0].text[0] == '.'))) {
            CpuDirective();
            return;
        }
        if (Kind(i_) == kMnemonic && IsPrefix(Tok(i_))) {
            // One prefix is allowed, and a real mnemonic must follow on the same line; a prefix
            // alone or a second one fails with 32.
            ins_.prefix = Tok(i_);
            ++i_;
            if (Kind(i_) != kMnemonic || IsPrefix(Tok(i_))) Fail(32);
        }
        if (Kind(i_) != kMnemonic) {
            if (label && Kind(i_) == kEnd) return;
            Fail(31);
        }
        ins_.opcode_word = static_cast<uint32_t>(Tok(i_));
        ++i_;
        Operands();
        CheckOperandSizes();
        Assemble();
    }

  private:
    // Past the last token the answer is kEnd, so looking ahead by one or two needs no bounds
    // check. Tok and Value do not check, and must be called only after Kind has shown that the
    // token exists.
    uint8_t Kind(int i) const {
        return i < static_cast<int>(tok_.size()) ? tok_[static_cast<size_t>(i)].kind
                                                 : uint8_t{kEnd};
    }
    int Tok(int i) const { return static_cast<int>(tok_[static_cast<size_t>(i)].value); }
    int32_t Value(int i) const { return static_cast<int32_t>(tok_[static_cast<size_t>(i)].value); }
    bool IsPtr(int i) const { return Kind(i) == kKeyword && Tok(i) == kPtr; }
    // The kind is tested as well because an integer token may happen to hold the same number as a
    // word's index.
    bool IsWord(int i, int token) const {
        return (Kind(i) == kKeyword || Kind(i) == kOffsetSeg || Kind(i) == kRegister ||
                Kind(i) == kMnemonic) &&
               Tok(i) == token;
    }

    // --- directives
    void CpuDirective() {
        static const struct {
            const char* word;
            int value;
        } kValues[] = {{".no87", 0},   {".8086", 0},    {".8087", 1},    {".186", 0x10},
                       {".286", 0x20}, {".287", 2},     {".286p", 0x28}, {".386", 0x30},
                       {".387", 4},    {".386p", 0x38}, {".486", 0x40},  {".486p", 0x48},
                       {".586", 0x50}, {".586p", 0x58}, {".686", 0x60},  {".686p", 0x68}};
        if (Kind(0) != kDirective || Kind(1) != kEnd) Fail(18);
        for (const auto& v : kValues) {
            if (std::strcmp(v.word, WordOf(Tok(0))) != 0) continue;
            // Non-zero values pack two settings: the low three bits choose a coprocessor and leave
            // the processor alone; otherwise the upper digit is the processor and bit 8 protected
            // mode. ".386p" is 0x38, giving processor 3 with protected mode, while ".287" changes
            // only fpu.
            if (v.value == 0)
                state.cpu.fpu = 0;
            else if (v.value & 7)
                state.cpu.fpu = v.value & 7;
            else {
                state.cpu.cpu = (v.value >> 4) & 7;
                state.cpu.protected_mode = v.value & 8;
            }
            return;
        }
        Fail(18);
    }

    // --- data definitions
    void Store(int64_t v, int size) {
        uint8_t b[8] = {};
        for (int i = 0; i < size && i < 8; ++i) b[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
        // Zero ends the line without a message, as Emit has already set the output's overflow flag
        // for the caller to see.
        if (!Emit(b, static_cast<size_t>(size))) throw LineError{0};
    }

    void StoreReference(const std::string& name, int kind, int32_t addend, int size) {
        CheckName(name);
        // The position is taken before Store moves the end of the output, and the fix-up is
        // recorded after it, so a full buffer leaves no fix-up for bytes that were not written.
        const uint32_t at = static_cast<uint32_t>(output->length);
        Store(0, size);
        state.fixups.push_back(AsmFixup{name, at, addend, kind});
    }

    // item {"," item}, up to the end of the line or a ")" of a dup group
    void DataItems(int size) {
        for (;;) {
            DataItem(size);
            if (Kind(i_) == ',') {
                ++i_;
                // A trailing comma is no error: the item size is kept in state, and the next line
                // that has tokens continues the list.
                if (Kind(i_) == kEnd) {
                    state.continued_size = size;
                    return;
                }
                continue;
            }
            // The ")" is left unread, for DataItem to check against the group it opened.
            if (Kind(i_) == kEnd || Kind(i_) == ')') return;
            Fail(19);
        }
    }

    void DataItem(int size) {
        const uint8_t k = Kind(i_);
        // "3 dup (1, 2)" with byte items writes 1 2 1 2 1 2. The group is parsed again from its
        // first token on each round, so nested groups and name references inside it are repeated
        // in full, fix-ups included.
        if (k == kInteger && IsWord(i_ + 1, kDup)) {
            const uint32_t n = tok_[static_cast<size_t>(i_)].value;
            i_ += 2;
            if (Kind(i_) != '(') Fail(31);
            const int start = i_ + 1;
            // With a count of zero the loop does not run, so the group must be stepped over here
            // for the check of ")" behind it to hold.
            if (n == 0) {
                i_ = start;
                SkipGroup();
            }
            for (uint32_t r = 0; r < n; ++r) {
                i_ = start;
                const size_t before = output->length;
                DataItems(size);
                if (Kind(i_) != ')') Fail(67);
                // a group that adds nothing adds nothing however often
                if (output->length == before) break;
            }
            if (Kind(i_) != ')') Fail(67);
            ++i_;
            return;
        }
        if (k == kBadNumber) Fail(31);
        if (k == kInteger) {
            const int32_t v = Value(i_++);
            // Signed and unsigned readings are both accepted, so a byte item may be anything from
            // -128 to 255, and 200 and -56 store the same byte.
            const bool fits = size == 1   ? (v >= -128 && v <= 255)
                              : size == 2 ? (v >= -32768 && v <= 65535)
                                          : true;
            if (!fits) Fail(44);
            Store(v, size);
            return;
        }
        if (k == kQuestion) {
            ++i_;
            Store(0, size);
            return;
        }
        if (k == kString) {
            // A string is written as its own bytes whatever the item size, without padding or byte
            // swapping.
            const std::string& s = tok_[static_cast<size_t>(i_++)].text;
            if (!Emit(reinterpret_cast<const uint8_t*>(s.data()), s.size())) throw LineError{0};
            return;
        }
        if (k == kFloat) {
            // single precision needs a 4-byte item; other sizes have no value for it
            if (size != 4) Fail(44);
            Store(tok_[static_cast<size_t>(i_++)].value, 4);
            return;
        }
        if (k == kOffsetSeg) {
            const bool is_offset = Tok(i_) == kOffset;
            ++i_;
            if (Kind(i_) != kName) Fail(31);
            const std::string name = tok_[static_cast<size_t>(i_++)].text;
            // No address part fits in one byte, so byte items refuse names in any form.
            if (size == 1) Fail(49);
            if (is_offset) {
                if (size == 6) Fail(87);
                StoreReference(name, size == 2 ? 4 : 5, 0, size);
            } else {
                StoreReference(name, 0, 0, size);
            }
            return;
        }
        if (k == kName) {
            const std::string name = tok_[static_cast<size_t>(i_++)].text;
            int32_t addend = 0;
            // The tokenizer has already turned "-3" into "+" and a negative number, so adding is
            // right in each case that passes. A "-" that is left has no number behind it and fails
            // with 20.
            while (Kind(i_) == '+' || Kind(i_) == '-') {
                if (Kind(i_ + 1) != kInteger) Fail(20);
                addend += Value(i_ + 1);
                i_ += 2;
            }
            if (size == 1) Fail(49);
            const int kind = size == 2 ? 4 : size == 4 ? (state.use32 ? 5 : 6) : 7;
            const uint32_t at = static_cast<uint32_t>(output->length);
            CheckName(name);
            // The addend goes into the bytes as well as into the fix-up, unlike instruction
            // fields, which Assemble leaves zero.
            Store(addend, size);
            state.fixups.push_back(AsmFixup{name, at, addend, kind});
            return;
        }
        Fail(31);
    }

    // Starts just behind the opening bracket and stops on the ")" that matches it. If there is
    // none it stops at the end of the line, and the caller's check reports 67.
    void SkipGroup() {
        int depth = 0;
        for (; Kind(i_) != kEnd; ++i_) {
            if (Kind(i_) == '(') ++depth;
            if (Kind(i_) == ')') {
                if (depth == 0) return;
                --depth;
            }
        }
    }

    // --- operands
    void Operands() {
        const int t = ins_.Mnemonic();
        int n = 0;
        while (Kind(i_) != kEnd) {
            if (n == 3) Fail(36);
            // Only three mnemonics take a third operand: imul a constant, and shld and shrd a
            // constant or a register.
            if (n == 2) {
                if (t == kImul) {
                    if (Kind(i_) != kInteger) Fail(34);
                } else if (t == kShld || t == kShrd) {
                    if (Kind(i_) != kInteger && Kind(i_) != kRegister) Fail(35);
                } else {
                    Fail(36);
                }
            }
            ins_.operand_count = n;
            Operand(ins_.operand[n]);
            ++n;
            if (Kind(i_) == ',') {
                ++i_;
                // Unlike a data list, an operand list cannot go on in the next line.
                if (Kind(i_) == kEnd) Fail(31);
                continue;
            }
            if (Kind(i_) == ':') Fail(37);
            if (Kind(i_) != kEnd) Fail(31);
        }
        ins_.operand_count = n;
    }

    void SetImmediate(AsmOperand& op, int32_t v) {
        op.kind = AsmOperand::kImmediate;
        op.value = v;
        // The class follows the first rule that applies: size keyword, then near or short, then
        // push, then the smallest class that holds the value. So 200 is kImm8 after "byte" but
        // kImm16 without a keyword, as the smallest-class rule counts signed ranges.
        const int size = ins_.size_keyword >= 0 ? KeywordBytes(ins_.size_keyword) : 0;
        const bool byte_range = v >= -128 && v <= 127;
        if (size == 1) {
            if (v < -128 || v > 255) Fail(47);
            op.cls = kImm8;
        } else if (size == 2) {
            if (v < -32768 || v > 65535) Fail(47);
            op.cls = byte_range ? kImm8 : kImm16;
        } else if (size == 4) {
            op.cls = byte_range ? kImm8 : kImm32;
        } else if (ins_.distance_keyword == kNear) {
            op.cls = state.use32 ? kImm32 : kImm16;
        } else if (ins_.distance_keyword == kShort) {
            if (!byte_range) Fail(42);
            op.cls = kImm8;
        } else if (ins_.Mnemonic() == kPush) {
            // Push has no 16-bit class in 32-bit code, so 300 becomes kImm32 there and kImm16 in
            // 16-bit code.
            op.cls = byte_range ? kImm8 : (state.use32 ? kImm32 : kImm16);
        } else {
            op.cls = byte_range ? kImm8 : (v >= -32768 && v <= 32767) ? kImm16 : kImm32;
        }
    }

    void RegisterOperand(AsmOperand& op) {
        const int t = Tok(i_);
        const AsmRow& row = RowOf(t);
        op.kind = AsmOperand::kRegister;
        op.cls = row.mask2;
        op.reg = row.opcode;
        const uint32_t c = op.cls;
        const int cpu = state.cpu.cpu;
        if (c == kMmx) {
            ++i_;
            return;
        }
        if (c & (kEax | kDwordReg)) {
            if (cpu < 3) Fail(26);
            // size_mark says that the operand's size is not the natural one for the current mode:
            // eax in 16-bit code, ax in 32-bit code. CheckOperandSizes takes it back for
            // instructions where it means nothing.
            op.size_mark = !state.use32;
        }
        if (c & (kAx | kDx | kWordReg)) op.size_mark = state.use32;
        if (c == kSeg386 && cpu < 3) Fail(24);
        if (t == kCs && ins_.Mnemonic() == kPop) Fail(25);
        if (c & (kControl | kDebug | kTest)) {
            if (ins_.Mnemonic() != kMov) Fail(27);
            if (c == kTest) {
                // Test registers 0 to 5 are accepted for processors 4 and 5, and 6 and 7 for
                // processors 3 to 5.
                const bool ok = op.reg <= 5 ? (cpu == 4 || cpu == 5) : (cpu >= 3 && cpu <= 5);
                if (!ok) Fail(28);
            }
        }
        ++i_;
        // "st" was read as a register already; a bracketed number from 0 to 7 behind it changes
        // the class to kStI. Plain "st" keeps the class from its row.
        if (t == kStToken && Kind(i_) == '(') {
            if (Kind(i_ + 1) != kInteger || Kind(i_ + 2) != ')' || Value(i_ + 1) < 0 ||
                Value(i_ + 1) > 7)
                Fail(31);
            op.cls = kStI;
            op.reg = Value(i_ + 1);
            i_ += 3;
        }
    }

    // Looks ahead to the next comma, because the bracket may come late, as in "table[ebx]" or
    // "4[ebx]", where the first token alone would suggest something else.
    bool OperandHasBracket() const {
        for (int j = i_; Kind(j) != kEnd && Kind(j) != ','; ++j)
            if (Kind(j) == '[') return true;
        return false;
    }

    void Operand(AsmOperand& op) {
        const int t = ins_.Mnemonic();
        bool override_given = false;
        // Strips what may stand before an operand, in any order and number. Size, distance and
        // segment are stored in ins_, not in op, so they apply to the whole instruction and a
        // later one replaces an earlier one.
        for (;;) {
            // the "+" a negated number leaves
            if (Kind(i_) == '+' && (Kind(i_ + 1) == kInteger || Kind(i_ + 1) == kFloat)) {
                ++i_;
                continue;
            }
            if (Kind(i_) == kKeyword && IsSizeKeyword(Tok(i_))) {
                ins_.size_keyword = Tok(i_);
                ++i_;
                if (IsPtr(i_)) {
                    ins_.ptr_fixed = true;
                    ++i_;
                }
                continue;
            }
            if (IsPtr(i_)) Fail(33);
            if (Kind(i_) == kKeyword &&
                (Tok(i_) == kShort || Tok(i_) == kNear || Tok(i_) == kFar)) {
                ins_.distance_keyword = Tok(i_);
                ++i_;
                continue;
            }
            if (Kind(i_) == kRegister && (RowOf(Tok(i_)).mask2 & kAnySeg) && Kind(i_ + 1) == ':') {
                if ((RowOf(Tok(i_)).mask2 & kSeg386) && state.cpu.cpu < 3) Fail(24);
                // The row of a segment register has its prefix byte in opcode; MemoryOperand later
                // compares it with the default segment's.
                ins_.segment_prefix = RowOf(Tok(i_)).opcode;
                override_given = true;
                i_ += 2;
                continue;
            }
            break;
        }
        const uint8_t k = Kind(i_);
        // Tested before the kind of the first token, since "4[ebx]" would otherwise be taken for a
        // constant.
        if (override_given || OperandHasBracket()) {
            MemoryOperand(op, override_given);
            return;
        }
        if (k == kRegister) {
            RegisterOperand(op);
            return;
        }
        if (k == kOffsetSeg) {
            const bool is_offset = Tok(i_) == kOffset;
            ++i_;
            if (Kind(i_) != kName) Fail(31);
            if (is_offset && ins_.size_keyword == kByte) Fail(49);
            const std::string name = tok_[static_cast<size_t>(i_++)].text;
            CheckName(name);
            op.kind = AsmOperand::kImmediate;
            op.value = 0;
            if (is_offset) {
                op.cls = state.use32 ? kImm32 : kImm16;
                // An offset is as wide as the mode's addresses, while a segment below is 16 bits
                // in either mode. The value stays 0, as the fix-up supplies it.
                AddRef(op, name, state.use32 ? 5 : 4);
            } else {
                op.cls = kImm16;
                AddRef(op, name, 0);
            }
            return;
        }
        if (k == kInteger) {
            SetImmediate(op, Value(i_++));
            return;
        }
        if (k == kString) {
            const std::string& s = tok_[static_cast<size_t>(i_)].text;
            // Characters are packed with the first one highest, so 'ab' becomes 0x6162. The limit
            // is what a register of the current mode can hold.
            if (s.size() > (state.use32 ? 4u : 2u)) Fail(46);
            uint32_t v = 0;
            for (char c : s) v = v << 8 | static_cast<uint8_t>(c);
            ++i_;
            SetImmediate(op, static_cast<int32_t>(v));
            return;
        }
        if (k == kName && IsCodeTransfer(t)) {
            CodeTarget(op);
            return;
        }
        if (k == kName) {
            MemoryOperand(op, false);
            return;
        }
        if (k == kBadNumber || k == kFloat || k == kQuestion || k == kBackslashName) Fail(31);
        if (k == ':') Fail(37);
        Fail(31);
    }

    // References wait here by index until Assemble knows where the encoder put the field; only
    // then do they become fix-ups with a position.
    void AddRef(AsmOperand& op, const std::string& name, int kind) {
        refs_.push_back(PendingRef{name, kind});
        op.fixup = static_cast<int>(refs_.size()) - 1;
    }

    // Three outcomes: a far target needs a fix-up even if the label is known; a label already
    // defined gets none, because Assemble computes the distance itself; an unknown label gets a
    // relative fix-up that DefineLabel resolves.
    void CodeTarget(AsmOperand& op) {
        const int t = ins_.Mnemonic();
        const std::string name = tok_[static_cast<size_t>(i_++)].text;
        AsmSymbol& sym = EnterSymbol(name);
        if (ins_.size_keyword >= 0 && ins_.size_keyword != kWord && ins_.size_keyword != kDword)
            Fail(92);
        const int dist = ins_.distance_keyword;
        if (dist == kShort && t == kCall) Fail(29);
        if ((t == kCallf || t == kJmpf) && (dist == kShort || dist == kNear)) Fail(41);
        if (sym.kind == 3) Fail(48);
        op.kind = AsmOperand::kTarget;
        op.value = 0;
        if (t == kCallf || t == kJmpf || dist == kFar) {
            op.cls = state.use32 ? kFar32 : kFar16;
            AddRef(op, name, state.use32 ? 7 : 6);
            return;
        }
        // Loops, jcxz and jecxz have only a one-byte distance, and so do conditional jumps before
        // processor 3.
        const bool short_only = IsLoopFamily(t) || (IsConditionalJump(t) && state.cpu.cpu < 3);
        target_position_ = sym.position;
        if (sym.kind == 1) {
            target_label_ = true;
            // The short form is a first try, and Assemble widens it if the label is too far back.
            // A call has no short form, and "near" forbids it.
            op.cls = kImm8;
            if (dist == kNear || t == kCall) op.cls = state.use32 ? kImm32 : kImm16;
            if (short_only && op.cls != kImm8) Fail(42);
            return;
        }
        target_label_ = false;
        if (dist == kShort || short_only) {
            op.cls = kImm8;
            AddRef(op, name, 1);
        } else {
            // The distance to a label not yet seen is unknown and the size cannot change later, so
            // the wide form is reserved at once.
            op.cls = state.use32 ? kImm32 : kImm16;
            AddRef(op, name, state.use32 ? 3 : 2);
        }
    }

    // [base + index*scale + disp], name[...], [name+n], es:[...]
    void MemoryOperand(AsmOperand& op, bool override_given) {
        op.kind = AsmOperand::kMemory;
        op.cls = kMemAny;
        // -1 means absent, because 0 is a real register number.
        int base = -1, index = -1, scale = 1;
        int regs = 0;
        int width = 0;  // 16 or 32 once a register is seen
        int64_t disp = 0;
        bool named = false;
        std::string name;
        const int cpu = state.cpu.cpu;
        int depth = 0;  // brackets must pair: "[" alone is no operand
        while (Kind(i_) != kEnd && Kind(i_) != ',') {
            const uint8_t k = Kind(i_);
            if (k == '[') ++depth;
            if (k == ']' && --depth < 0) Fail(67);
            // Brackets, "+" and "." merely separate terms, and the terms are summed. "[ebx+4]",
            // "4[ebx]" and "[ebx].4" therefore come out the same.
            if (k == '[' || k == ']' || k == '+' || k == '.') {
                ++i_;
                continue;
            }
            if (k == '-') {
                if (Kind(i_ + 1) == kRegister) Fail(68);
                if (Kind(i_ + 1) == kName) Fail(13);
                Fail(15);
            }
            if (k == kInteger) {
                disp += Value(i_++);
                continue;
            }
            if (k == kName) {
                if (named) Fail(12);
                named = true;
                name = tok_[static_cast<size_t>(i_++)].text;
                CheckName(name);
                // A name is assumed to lie in DS. The prefix is noted now and dropped at the end
                // if DS is the default anyway, so it is kept for a name with ebp, where the
                // default would be SS.
                if (!override_given && !ins_.segment_prefix) ins_.segment_prefix = 0x3E;
                continue;
            }
            if (k == kRegister) {
                const AsmRow& row = RowOf(Tok(i_));
                const uint32_t c = row.mask2;
                const int n = row.opcode;
                const bool r16 = (c & (kAx | kDx | kWordReg)) != 0;
                const bool r32 = (c & (kEax | kDwordReg)) != 0;
                if (!r16 && !r32) Fail(4);
                const bool scaled = Kind(i_ + 1) == '*';
                if (r32 && cpu < 3) Fail(5);
                // Base and index must have the same width, and that width also decides the address
                // size below.
                if (width && width != (r32 ? 32 : 16)) Fail(16);
                width = r32 ? 32 : 16;
                if (++regs > 2) Fail(11);
                if (scaled) {
                    if (cpu < 3) Fail(9);
                    if (r16) Fail(7);
                    if (Tok(i_) == kEsp) Fail(10);
                    if (Kind(i_ + 2) != kInteger) Fail(20);
                    scale = Value(i_ + 2);
                    if (scale != 1 && scale != 2 && scale != 4 && scale != 8) Fail(8);
                    if (index >= 0) {
                        if (base >= 0) Fail(11);
                        base = index;  // the unscaled register was a base after all
                    }
                    index = n;
                    i_ += 3;
                    continue;
                }
                if (r16) {
                    // 16-bit addresses know only bx, bp, si and di, with at most one of each pair.
                    const bool is_base = n == 3 || n == 5;   // bx, bp
                    const bool is_index = n == 6 || n == 7;  // si, di
                    if (!is_base && !is_index) Fail(4);
                    if (is_base) {
                        if (base >= 0) Fail(6);
                        base = n;
                    } else {
                        if (index >= 0) Fail(11);
                        index = n;
                    }
                } else if (base < 0) {
                    base = n;
                } else if (index < 0) {
                    // a second unscaled register indexes; ESP can only be the base
                    if (n == 4) {
                        if (base == 4) Fail(10);
                        // In "[eax+esp]" eax came first and was taken as base. The index code 4
                        // means "no index", so esp takes the base and eax moves to the index,
                        // which gives the same address.
                        index = base;
                        base = 4;
                    } else {
                        index = n;
                    }
                } else {
                    Fail(6);
                }
                ++i_;
                continue;
            }
            Fail(15);
        }
        if (depth != 0) Fail(67);
        if (ins_.size_keyword >= 0) op.size = KeywordBytes(ins_.size_keyword);
        // Without registers the address has the mode's width. If it differs from the mode, the
        // instruction needs an address-size prefix.
        const bool addr32 = width == 32 || (width == 0 && state.use32);
        op.addr32 = addr32;
        if (addr32 != state.use32) ins_.address_size_prefix = true;
        if (named) AddRef(op, name, addr32 ? 5 : 4);
        op.value = static_cast<int32_t>(disp);
        const bool byte_disp = disp >= -128 && disp <= 127;
        // 0x3E is the DS prefix, 0x36 SS and 0x26 ES. The variable tracks the segment the
        // processor would use unprompted, so that a needless prefix can be dropped.
        int default_seg = 0x3E;
        if (!addr32) {
            if (disp < -32768 || disp > 65535) Fail(43);
            if (base < 0 && index < 0) {
                op.mod = 0;
                op.rm = 6;
                op.disp_size = 2;
            } else {
                int rm;
                if (base == 3 && index == 6)
                    rm = 0;
                else if (base == 3 && index == 7)
                    rm = 1;
                else if (base == 5 && index == 6)
                    rm = 2;
                else if (base == 5 && index == 7)
                    rm = 3;
                else if (base < 0)
                    rm = index == 6 ? 4 : 5;
                else
                    rm = base == 5 ? 6 : 7;
                op.rm = rm;
                if (base == 5) default_seg = 0x36;
                // A name takes the full-width displacement whatever its number, because the fix-up
                // needs the room. "[bp]" alone cannot use mod 0, as rm 6 then means a bare
                // address, so it gets a one-byte displacement of 0. "[bp+si+4]" becomes rm 2, mod
                // 1 with one byte.
                if (named || !byte_disp)
                    op.mod = 2;
                else if (disp != 0 || rm == 6)
                    op.mod = 1;
                else
                    op.mod = 0;
                op.disp_size = op.mod == 1 ? 1 : op.mod == 2 ? 2 : 0;
            }
        } else {
            if (base < 0 && index < 0) {
                op.mod = 0;
                op.rm = 5;
                op.disp_size = 4;
            } else {
                if (base == 4 || base == 5) default_seg = 0x36;
                // The same holds with 32 bits for ebp: mod 0 with base 5 means "no base", so
                // "[ebp]" carries a zero byte.
                if (named || !byte_disp)
                    op.mod = 2;
                else if (disp != 0 || base == 5)
                    op.mod = 1;
                else
                    op.mod = 0;
                if (index >= 0) {
                    // Indexed by the scale itself: 1, 2, 4 and 8 give 0, 1, 2 and 3. Other scales
                    // were refused above, so the remaining entries are not used.
                    static const int kScaleBits[9] = {0, 0, 1, 0, 2, 0, 0, 0, 3};
                    op.rm = 4;
                    op.has_sib = true;
                    int b = base;
                    // An index without a base is written as base 5 with mod 0 and always has four
                    // displacement bytes. "[eax*4+16]" gives 2 << 6 | 0 << 3 | 5 = 0x85, followed
                    // by 16 in four bytes.
                    if (base < 0) {
                        b = 5;
                        op.mod = 0;
                    }
                    op.sib = static_cast<uint8_t>(kScaleBits[scale] << 6 | index << 3 | b);
                    op.disp_size = base < 0 ? 4 : op.mod == 1 ? 1 : op.mod == 2 ? 4 : 0;
                } else {
                    op.rm = base;
                    // rm 4 announces a SIB byte, so esp as a base needs one even without an index;
                    // 0x24 says "no index, base esp".
                    if (base == 4) {
                        op.has_sib = true;
                        op.sib = 0x24;
                    }
                    op.disp_size = op.mod == 1 ? 1 : op.mod == 2 ? 4 : 0;
                }
            }
        }
        // a string instruction's (E)DI operand is in ES
        const bool di_only = (addr32 ? base == 7 && index < 0 : index == 7 && base < 0);
        // With this default, an ES override on such an operand is found needless and removed.
        if (IsStringInstruction(ins_.Mnemonic()) && di_only) default_seg = 0x26;
        if (ins_.segment_prefix == default_seg) ins_.segment_prefix = 0;
    }

    // --- sizes
    static int OperandBytes(const AsmOperand& op) {
        // 0 means the size is not known, as for memory without a size keyword or a jump target;
        // the checks below skip such operands or fill them in.
        switch (op.kind) {
            case AsmOperand::kRegister: {
                const uint32_t c = op.cls;
                if (c == kMmx) return 8;
                if (c & (kSt | kStI)) return 10;
                if (c & kAnyByteReg) return 1;
                if (c & (kAnyWordReg | kAnySeg)) return 2;
                return 4;
            }
            case AsmOperand::kImmediate:
                return op.cls == kImm8 ? 1 : op.cls == kImm16 ? 2 : 4;
            case AsmOperand::kMemory:
                return op.size;
            default:
                return 0;
        }
    }

    static bool ImmediateFits(const AsmOperand& imm, int size) {
        const int32_t v = imm.value;
        if (size == 1) return v >= -128 && v <= 255;
        if (size == 2) return v >= -32768 && v <= 65535;
        return true;
    }

    void CheckOperandSizes() {
        const int t = ins_.Mnemonic();
        AsmOperand* op = ins_.operand;
        if (t == kCallf || t == kJmpf) {
            // A far target given as two numbers, segment first, is folded into one operand, the
            // form in which the encoder gets a far address.
            if (op[0].kind == AsmOperand::kImmediate && op[1].kind == AsmOperand::kImmediate) {
                if (op[0].cls == kImm32) Fail(52);
                if (!state.use32 && op[1].cls == kImm32) Fail(53);
                AsmOperand far = op[1];
                far.segment = op[0].value;
                far.cls = state.use32 ? kFar32 : kFar16;
                op[0] = far;
                op[1] = AsmOperand{};
            }
        }
        if (t == kEnter) {
            if (op[0].kind == AsmOperand::kImmediate && (op[0].value < 0 || op[0].value > 65535))
                Fail(46);
            if (op[1].kind == AsmOperand::kImmediate && (op[1].value < 0 || op[1].value > 255))
                Fail(46);
            return;
        }
        // the stack holds words and doublewords only
        if ((t == kPush || t == kPop) && op[0].kind == AsmOperand::kMemory &&
            (op[0].size == 1 || op[0].size > 4))
            Fail(92);
        if (ins_.operand_count < 2) {
            MarkMemory(op[0]);
            return;
        }
        // Sizes are compared by groups of mnemonics, with the special cases first. Only
        // instructions that match none of them fall through to the general rule that both sides
        // must agree.
        const int s0 = OperandBytes(op[0]), s1 = OperandBytes(op[1]);
        if (t == kLea) {
            if (s0 != 2 && s0 != 4) Fail(38);
        } else if (t == kLsl || WordIs(t, {"lar"})) {
            // the destination gives the operation's size
            op[1].size_mark = false;
            if (t == kLsl && ((s0 != 2 && s0 != 4) || (s1 && s1 != 2 && s1 != 4))) Fail(92);
        } else if (t == kMovd) {
            if ((op[0].cls != kMmx && s0 && s0 != 4) || (op[1].cls != kMmx && s1 && s1 != 4))
                Fail(38);
            for (AsmOperand& o : ins_.operand)
                if (o.kind == AsmOperand::kMemory && o.size == 0) o.size = 4;
        } else if (t == kMovsx || t == kMovzx) {
            // The source must be narrower than the destination: a byte into a word, a byte or a
            // word into a doubleword.
            if (s1 && s0 == 2 && s1 != 1) Fail(54);
            if (s1 && s0 == 4 && s1 > 2) Fail(54);
            if (s0 && s0 < 2) Fail(55);
        } else if (IsShiftOrRotate(t) || IsStringInstruction(t) ||
                   WordIs(t, {"lds", "les", "lfs", "lgs", "lss", "bswap", "in", "out"})) {
            // these keep their operands' sizes
        } else if (s0 && s1 && s0 != s1) {
            // A constant may differ in size if its value fits the other side: "mov eax, 5" passes,
            // while "mov al, 300" fails with 38. A second operand with a fix-up is excluded, since
            // its value is still unknown.
            const bool imm_ok = (op[1].kind == AsmOperand::kImmediate && op[1].fixup < 0 &&
                                 ImmediateFits(op[1], s0)) ||
                                (op[0].kind == AsmOperand::kImmediate && ImmediateFits(op[0], s1));
            if (!imm_ok) Fail(38);
        } else if (!s0 && s1 && op[0].kind == AsmOperand::kMemory) {
            // Memory without a keyword takes its size from its partner, so "mov [ebx], ax" is a
            // word store.
            op[0].size = s1;
        } else if (s0 && !s1 && op[1].kind == AsmOperand::kMemory) {
            op[1].size = s0;
        }
        // Comes last because size_mark is derived from the sizes just filled in.
        MarkMemory(op[0]);
        MarkMemory(op[1]);
    }

    void MarkMemory(AsmOperand& op) {
        if (op.kind == AsmOperand::kRegister &&
            WordIs(ins_.Mnemonic(), {"arpl", "lldt", "ltr", "verr", "verw", "lmsw"}))
            op.size_mark = false;
        if (op.kind != AsmOperand::kMemory) return;
        // A word in 32-bit code or a doubleword in 16-bit code needs the operand-size prefix; the
        // test below takes the mark back where something else determines the size.
        op.size_mark = (op.size == 2 && state.use32) || (op.size == 4 && !state.use32);
        // operands that are words by the instruction's nature
        const int t = ins_.Mnemonic();
        const AsmOperand& other = &op == &ins_.operand[0] ? ins_.operand[1] : ins_.operand[0];
        if (WordIs(t, {"arpl", "lldt",   "ltr",  "verr", "verw",      "lmsw", "sldt", "str",
                       "smsw", "invlpg", "lgdt", "lidt", "sgdt",      "sidt", "lea",  "lds",
                       "les",  "lfs",    "lgs",  "lss",  "cmpxchg8b", "bound"}) ||
            // beside a general register the register gives the size
            (other.kind == AsmOperand::kRegister && (other.cls & kAnyReg) && other.cls != kMmx &&
             !(other.cls == kCl && IsShiftOrRotate(t))) ||
            (ins_.operand[0].cls & kAnySeg) || (ins_.operand[1].cls & kAnySeg) ||
            (WordIs(t, {"movsx", "movzx"}) && &op == &ins_.operand[1]))
            op.size_mark = false;
    }

    // --- encode and emit
    void Assemble() {
        AsmEncoded enc;
        int n = AsmMatchInstruction(ins_, state.cpu, enc);
        if (n) Fail(n);
        int target = -1;
        // A target without a fix-up is a label that was already defined; at most one operand can
        // be such a target.
        for (int i = 0; i < 3; ++i)
            if (ins_.operand[i].kind == AsmOperand::kTarget && ins_.operand[i].fixup < 0)
                target = i;
        if (target >= 0 && target_label_) {
            // a label behind us: the short form when it reaches, else near
            AsmOperand& op = ins_.operand[target];
            const int64_t here = static_cast<int64_t>(output->length);
            // Counted from the end of the instruction, so a first encoding is needed to learn its
            // length. Target 0 from position 200 with a two-byte jump gives -202, which is out of
            // reach; the five-byte near form is then encoded and the distance becomes -205.
            int64_t d = static_cast<int64_t>(target_position_) - (here + enc.length);
            if (op.cls == kImm8 && (d < -128 || d > 127)) {
                const int t = ins_.Mnemonic();
                if (IsLoopFamily(t) || (IsConditionalJump(t) && state.cpu.cpu < 3) ||
                    ins_.distance_keyword == kShort)
                    Fail(42);
                op.cls = state.use32 ? kImm32 : kImm16;
                n = AsmMatchInstruction(ins_, state.cpu, enc);
                if (n) Fail(n);
                d = static_cast<int64_t>(target_position_) - (here + enc.length);
            }
            const int at = enc.field[target];
            for (int b = 0; b < enc.field_size[target]; ++b)
                enc.bytes[at + b] = static_cast<uint8_t>((d >> (8 * b)) & 0xFF);
        }
        const size_t start = output->length;
        std::vector<AsmFixup> added;
        for (int i = 0; i < 3; ++i) {
            const AsmOperand& op = ins_.operand[i];
            // Skips operands that refer to no name or for which the encoder made no field.
            if (op.fixup < 0 || enc.field[i] < 0) continue;
            const PendingRef& ref = refs_[static_cast<size_t>(op.fixup)];
            const int size = enc.field_size[i];
            // The encoder counts fields from the start of the instruction, so the output length
            // before writing is added. The displacement travels along as the addend, which is why
            // the field itself is zeroed below.
            added.push_back(AsmFixup{
                ref.name, static_cast<uint32_t>(start) + static_cast<uint32_t>(enc.field[i]),
                op.value, ref.kind});
            for (int b = 0; b < size; ++b) enc.bytes[enc.field[i] + b] = 0;
        }
        if (!Emit(enc.bytes, static_cast<size_t>(enc.length))) throw LineError{0};
        state.last_row = enc.row;
        // Added only after Emit has succeeded, so no fix-up points at bytes that are not there.
        for (AsmFixup& f : added) state.fixups.push_back(std::move(f));
    }

    std::vector<AsmToken>& tok_;
    int i_ = 0;
    AsmInstruction ins_;
    std::vector<PendingRef> refs_;
    uint32_t target_position_ = 0;
    bool target_label_ = false;
};

}  // namespace

// Sets processor and mode, then drops all labels and fix-ups. A cpu outside 1 to 6 leaves the
// processor as it was, and cpu 1 leaves protected_mode as it was.
void AsmInit(int cpu, bool fpu, int mode) {
    // a word without rows or twice in the table: "Internal Error #1", and
    // the program cannot go on
    if (const int n = AsmBuildTokenIndex()) {
        if (AsmReportHook) AsmReportHook(static_cast<unsigned>(n));
        std::exit(EXIT_FAILURE);
    }
    state.use32 = mode != 0;
    AsmProcessor& p = state.cpu;
    if (cpu == 1) {
        p.cpu = 1;
    } else if (cpu == 2) {
        p.cpu = 2;
        p.protected_mode = true;
    } else if (cpu >= 3 && cpu <= 6) {
        p.cpu = cpu;
        p.protected_mode = true;
    }
    // The same coprocessor numbers as the directives use: 1 for .8087, 2 for .287 and 4 for .387,
    // the last for processors 3 to 6.
    if (fpu && cpu <= 6) p.fpu = cpu <= 1 ? 1 : cpu == 2 ? 2 : 4;
    AsmReleaseState();
}

// Bytes are appended to out, and labels and fix-ups carry over to the next call, so the lines of
// one block must come in order and use the same output. Errors end here and do not reach the
// caller as exceptions; it has to ask AsmLineError.
void AsmAssembleLine(const char* text, AsmOutput& out) {
    output = &out;
    state.last_error = 0;
    state.last_row = -1;
    try {
        std::vector<AsmToken> tokens;
        tokens.reserve(kMaxTokens + 1);
        Tokenizer(tokens).Run(text);
        // Only the end token is there: the line is blank or a comment. An unfinished data list
        // stays open across it.
        if (tokens.size() <= 1) return;
        Parser(tokens).Statement();
    } catch (const LineError& e) {
        if (e.n) {
            // Error 31 is reported as 15031.
            state.last_error = 15000u + static_cast<unsigned>(e.n);
            if (AsmReportHook) AsmReportHook(state.last_error);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory ends only this line, under a fixed number.
        state.last_error = 15023;
        if (AsmReportHook) AsmReportHook(state.last_error);
    }
}

// Gives the memory back as well as the contents. Processor and mode are kept, so the next block
// can start without another AsmInit.
void AsmReleaseState() {
    state.symbols.clear();
    state.symbols.shrink_to_fit();
    state.fixups.clear();
    state.fixups.shrink_to_fit();
    state.continued_size = 0;
}

// What is left after the last line are references to names the block did not define, besides those
// that are not relative. The reference leads into live state and changes with the next line, so
// use or copy the list before AsmReleaseState.
const std::vector<AsmFixup>& AsmPendingFixups() {
    return state.fixups;
}
unsigned AsmLineError() {
    return state.last_error;
}
// -1 unless the last line wrote an instruction; data, labels, directives and failed lines leave it
// so.
int AsmLineRow() {
    return state.last_row;
}
