// The FORMAT compiler: reads a format text character by character (blanks
// are insignificant outside literals, letters may be of either case),
// reports each fault with its marker under the offending column, and
// appends the encoding that the run-time format interpreter reads.
//
// Groups are tracked by a depth counter rather than by recursion, so a
// deeply nested text cannot exhaust the stack.
#include "frontend/format_compiler.h"

#include <cstdint>

#include "frontend/diagnostics.h"
#include "frontend/options.h"
#include "frontend/scanner.h"

namespace {

// What a number before the descriptor means.
enum class CountUse : uint8_t {
    REPEAT,   // a repeat count
    NONE,     // none may stand there
    OPERAND,  // the descriptor's own operand
};

// What the descriptor must follow.
enum class Follows : uint8_t {
    ANY,   // a delimiter
    OR_P,  // a delimiter or a P scale factor
    SELF,  // nothing: it is a delimiter
};

// States of DelimiterSeen.
enum : uint8_t {
    DS_NONE = 0,
    DS_DELIMITER = 1,
    DS_SCALE = 2,
};

// A code given to PutFormatCode with this bit starts the reversion point.
constexpr uint8_t kRemember = 0x80;

enum class Number : uint8_t { NONE, VALUE, OVERFLOW };

using Reporter = void (*)(MessageNumber, Inserts);

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsLetter(char c) {
    c = Lower(c);
    return c >= 'a' && c <= 'z';
}

bool IsRecoveryPoint(char c) {
    return c == '(' || c == ')' || c == ',' || c == '/' || c == ':';
}

struct FormatCompiler;

struct Descriptor {
    char key;
    void (FormatCompiler::*compile)();
    CountUse count;
    Follows follows;
};

struct FormatCompiler {
    FormatCompiler(const FormatSource& source, std::vector<uint8_t>* out)
        : source(source),
          start(source.text),
          end(source.text + source.length),
          cursor(source.text),
          out(out),
          reversion(out->size()),
          relaxed((Options.general & GEN_FORMAT) != 0) {}

    const FormatSource& source;
    const char* start;
    const char* end;
    const char* cursor;
    uint8_t DelimiterSeen = DS_NONE;
    int64_t GroupDepth = 0;
    // The number before the current descriptor: -1 when none; a signed
    // number is kept with its sign apart.
    int64_t pending_count = -1;
    bool count_signed = false;
    bool count_negative = false;
    std::vector<uint8_t>* out;
    size_t reversion;  // offset in *out of the reversion point
    bool relaxed;

    static const Descriptor kDescriptors[];

    bool AtEnd() const { return cursor >= end; }
    size_t Offset() const { return static_cast<size_t>(cursor - start); }
    void SkipBlanks() {
        while (cursor < end && *cursor == ' ') ++cursor;
    }
    char Peek() {
        SkipBlanks();
        return AtEnd() ? '\0' : *cursor;
    }

    // ---- output operations ----------------------------------------------------

    void PutFormatCode(uint8_t code) {
        if (code & kRemember) {
            reversion = out->size();
            code = static_cast<uint8_t>(code & ~kRemember);
        }
        if (relaxed) code |= kFormatRelaxed;
        out->push_back(code);
    }
    void PutFormatByte(uint8_t b) { out->push_back(b); }
    void PutFormatLong(int64_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    // A "char" operand; false after FM-14 when it does not fit a byte.
    bool PutFormatChar(int64_t n) {
        if (n < 0 || n > 255) {
            ReportFormatError(msg::FM_14);
            return false;
        }
        out->push_back(static_cast<uint8_t>(n));
        return true;
    }
    // The end code is never marked relaxed: the run time finds the end by it.
    void EndFormatCode() {
        out->push_back(FC_END);
        PutFormatLong(static_cast<int64_t>(out->size() - reversion));
    }

    // ---- messages ---------------------------------------------------------------

    // The item position of the character at offset: the text's first line
    // runs from its first column to the line length, each continuation line
    // holds the line length less 6 columns from column 7 (as the scanner
    // fills them), and the scanner knows where each of them stands.
    uint32_t MarkerPosition(size_t offset) const {
        int64_t line = PositionLine(source.position);
        int64_t column0 = PositionColumn(source.position) + (source.statement ? 0 : 1);
        int64_t first = LineLength - column0 + 1;
        if (first < 0) first = 0;
        int64_t width = LineLength - 6;
        if (width < 1) width = 1;
        int64_t at = static_cast<int64_t>(offset);
        int64_t column = column0 + at;
        if (at >= first) {
            line = StatementLineAfter(static_cast<uint32_t>(line),
                                      static_cast<uint32_t>(1 + (at - first) / width));
            column = 7 + (at - first) % width;
        }
        if (line > 0xFFFFFF) line = 0xFFFFFF;
        if (column > 255) column = 255;
        return static_cast<uint32_t>(line * 256 + column);
    }

    // Reports with the current item's marker under the character at offset;
    // the item keeps its own positions afterwards.
    void ReportAt(Reporter report, MessageNumber n, size_t offset) {
        StatementItem* item = CurrentItem;
        if (!item || source.position == 0) {
            report(n, {});
            return;
        }
        uint32_t saved_operator = item->operator_position;
        uint32_t saved_operand = item->operand_position;
        item->operator_position = item->operand_position = MarkerPosition(offset);
        report(n, {});
        item->operator_position = saved_operator;
        item->operand_position = saved_operand;
    }
    // The error operation: the message, then on to the next element.
    void ReportFormatError(MessageNumber n) {
        ReportAt(ReportErrorV, n, Offset());
        while (cursor < end && !IsRecoveryPoint(*cursor)) ++cursor;
    }
    // An empty element (FM-05): nothing to skip.
    void ReportFormatErrorInPlace(MessageNumber n) { ReportAt(ReportErrorV, n, Offset()); }
    void ReportFormatExtension(MessageNumber n) { ReportAt(ReportExtensionV, n, Offset()); }

    // ---- numbers ----------------------------------------------------------------

    // Digits, blanks among them ignored, accumulated in 32 bits.
    Number ReadNumber(int32_t* value) {
        SkipBlanks();
        if (AtEnd() || *cursor < '0' || *cursor > '9') return Number::NONE;
        int64_t v = 0;
        bool overflow = false;
        while (cursor < end && ((*cursor >= '0' && *cursor <= '9') || *cursor == ' ')) {
            if (*cursor != ' ') {
                v = v * 10 + (*cursor - '0');
                if (v > INT32_MAX) {
                    overflow = true;
                    v = INT32_MAX;
                }
            }
            ++cursor;
        }
        *value = static_cast<int32_t>(v);
        return overflow ? Number::OVERFLOW : Number::VALUE;
    }
    // A number that must be there; false after FM-02.
    bool ReadRequired(int32_t* value) {
        if (ReadNumber(value) == Number::VALUE) return true;
        ReportFormatError(msg::FM_02);
        return false;
    }

    // The optional sign and digits before a descriptor; false after FM-02.
    bool ReadCount() {
        pending_count = -1;
        count_signed = count_negative = false;
        SkipBlanks();
        if (!AtEnd() && (*cursor == '+' || *cursor == '-')) {
            count_signed = true;
            count_negative = *cursor == '-';
            ++cursor;
        }
        int32_t v = 0;
        switch (ReadNumber(&v)) {
            case Number::OVERFLOW:
                ReportFormatError(msg::FM_02);
                return false;
            case Number::VALUE:
                pending_count = v;
                break;
            case Number::NONE:
                break;
        }
        SkipBlanks();
        return true;
    }

    void WriteRepeat() {
        if (pending_count > 1) {
            PutFormatCode(FC_REPEAT);
            PutFormatLong(pending_count);
        }
    }

    // ---- the format -------------------------------------------------------------

    void Compile() {
        SkipBlanks();
        if (AtEnd() || *cursor != '(') {
            ReportAt(ReportErrorV, msg::PC_02, Offset());
            EndFormatCode();
            return;
        }
        pending_count = -1;
        CompileGroup();
        while (GroupDepth > 0) {
            SkipBlanks();
            if (AtEnd()) break;
            const char* before = cursor;
            int64_t depth = GroupDepth;
            CompileElement();
            if (cursor == before && GroupDepth == depth) ++cursor;  // always move on
        }
        if (GroupDepth != 0) {
            ReportAt(ReportErrorV, msg::PC_04, Offset());
        } else if (source.statement) {
            // ANSI X3.9-1978 13.1.1: the statement ends with the format's ")".
            char c = Peek();
            if (!AtEnd() && c != '!') ReportFormatError(msg::FM_10);
        }
        EndFormatCode();
    }

    const Descriptor* FindDescriptor(char key) const;

    void CompileElement() {
        if (*cursor == ')') {
            CloseGroup();
            return;
        }
        if (!ReadCount() || AtEnd()) return;
        char key = Lower(*cursor);
        const Descriptor* d = FindDescriptor(key);
        if (!d) {
            ReportFormatError(msg::FM_06);
            return;
        }
        if (count_signed && key != 'p') pending_count = 0;  // a sign belongs to P alone
        if (d->follows != Follows::SELF) {
            bool after_delimiter = DelimiterSeen == DS_DELIMITER ||
                                   (DelimiterSeen == DS_SCALE && d->follows == Follows::OR_P);
            if (!after_delimiter) ReportFormatExtension(msg::FM_01);
            DelimiterSeen = DS_NONE;
        }
        if (d->count == CountUse::NONE && pending_count >= 0) {
            ReportFormatError(msg::FM_11);
            return;
        }
        if (d->count == CountUse::REPEAT && pending_count == 0) {
            ReportFormatError(msg::FM_07);
            return;
        }
        (this->*d->compile)();
    }

    // "(": the outer group and the groups directly inside it start the
    // reversion point (ANSI X3.9-1978 13.3), with their repeat count.
    void CompileGroup() {
        int64_t level = GroupDepth;
        ++cursor;
        if (level >= 2) {
            WriteRepeat();
            PutFormatCode(FC_GROUP);
        } else if (pending_count <= 1) {
            PutFormatCode(FC_GROUP | kRemember);
        } else {
            PutFormatCode(FC_REPEAT | kRemember);
            PutFormatLong(pending_count);
            PutFormatCode(FC_GROUP);
        }
        ++GroupDepth;
        if (Peek() == ',') ReportFormatErrorInPlace(msg::FM_05);
        DelimiterSeen = DS_DELIMITER;
    }

    void CloseGroup() {
        ++cursor;
        --GroupDepth;
        DelimiterSeen = DS_NONE;
        PutFormatCode(FC_GROUP_END);
    }

    // 'text', a doubled apostrophe standing for one.
    void CompileApostrophe() {
        size_t quote = Offset();
        const char* p = cursor + 1;
        int64_t n = 0;
        bool closed = false;
        while (p < end) {
            if (*p == '\'') {
                if (p + 1 < end && p[1] == '\'') {
                    ++n;
                    p += 2;
                    continue;
                }
                closed = true;
                break;
            }
            ++n;
            ++p;
        }
        if (!closed) {
            cursor = end;
            ReportAt(ReportErrorV, msg::FM_13, quote);
            return;
        }
        PutFormatCode(FC_LITERAL);
        PutFormatLong(n);
        for (const char* c = cursor + 1; c < p; ++c) {
            PutFormatByte(static_cast<uint8_t>(*c));
            if (*c == '\'') ++c;
        }
        cursor = p + 1;
    }

    // nH: the n characters after the H, blanks included.
    void CompileHollerith() {
        int64_t n = pending_count;
        if (n <= 0 || end - (cursor + 1) < n) {
            ReportFormatError(msg::FM_15);
            return;
        }
        ++cursor;
        PutFormatCode(FC_LITERAL);
        PutFormatLong(n);
        for (int64_t i = 0; i < n; ++i) PutFormatByte(static_cast<uint8_t>(*cursor++));
    }

    void CompileComma() {
        ++cursor;
        DelimiterSeen = DS_DELIMITER;
        char c = Peek();
        if (c == ',' || c == ')') ReportFormatErrorInPlace(msg::FM_05);
    }

    // Consecutive slashes are one code with a repeat count.
    void CompileSlash() {
        int64_t n = 0;
        while (Peek() == '/') {
            ++n;
            ++cursor;
        }
        if (n > 1) {
            PutFormatCode(FC_REPEAT);
            PutFormatLong(n);
        }
        PutFormatCode(FC_SLASH);
        DelimiterSeen = DS_DELIMITER;
    }

    void CompileColon() {
        ++cursor;
        PutFormatCode(FC_COLON);
        DelimiterSeen = DS_DELIMITER;
    }

    void CompileSkip() {
        int64_t n = pending_count;
        if (n < 0) {
            ReportFormatExtension(msg::FM_20);
            n = 1;
        } else if (n == 0) {
            ReportFormatError(msg::FM_02);
            return;
        }
        ++cursor;
        PutFormatCode(FC_X);
        PutFormatLong(n);
    }

    void CompileTab() {
        ++cursor;
        uint8_t code = FC_T;
        char c = Lower(Peek());
        if (c == 'l' || c == 'r') {
            code = c == 'l' ? FC_TL : FC_TR;
            ++cursor;
        }
        PutFormatCode(code);
        int32_t n = 0;
        if (ReadNumber(&n) != Number::VALUE || n < 1) {
            ReportFormatError(msg::FM_02);
            return;
        }
        PutFormatLong(n);
    }

    void CompileSign() {
        ++cursor;
        uint8_t code = FC_S;
        char c = Lower(Peek());
        if (c == 'p' || c == 's') {
            code = c == 'p' ? FC_SP : FC_SS;
            ++cursor;
        }
        PutFormatCode(code);
    }

    void CompileBlanks() {
        ++cursor;
        char c = Lower(Peek());
        if (c != 'n' && c != 'z') {
            ReportFormatError(msg::FM_06);
            return;
        }
        ++cursor;
        PutFormatCode(c == 'n' ? FC_BN : FC_BZ);
    }

    // kP: the number before it, with its sign, is the scale factor.
    void CompileScale() {
        if (pending_count < 0 || (count_signed && pending_count == 0)) {
            ReportFormatError(msg::FM_02);
            return;
        }
        ++cursor;
        PutFormatCode(FC_P);
        PutFormatLong(count_negative ? -pending_count : pending_count);
        DelimiterSeen = DS_SCALE;
    }

    void CompileNoAdvance() {
        ReportFormatExtension(msg::FM_08);
        ++cursor;
        PutFormatCode(FC_DOLLAR);
    }

    void CompileInteger() {
        ++cursor;
        WriteRepeat();
        int32_t w = 0, m = 1;
        if (!ReadRequired(&w)) return;
        if (Peek() == '.') {
            ++cursor;
            if (!ReadRequired(&m)) return;
            if (m > w) {
                ReportFormatError(msg::FM_09);
                return;
            }
        }
        PutFormatCode(FC_I);
        if (PutFormatChar(w)) PutFormatChar(m);
    }

    // The optional width of A and Z; false after FM-02 or FM-15 (a width
    // of 0).  *w stays 0 without a width.
    bool ReadOptionalWidth(int32_t* w) {
        switch (ReadNumber(w)) {
            case Number::OVERFLOW:
                ReportFormatError(msg::FM_02);
                return false;
            case Number::VALUE:
                if (*w != 0) return true;
                ReportFormatError(msg::FM_15);
                return false;
            case Number::NONE:
                return true;
        }
        return true;
    }

    void CompileCharacter() {
        ++cursor;
        WriteRepeat();
        int32_t w = 0;
        if (!ReadOptionalWidth(&w)) return;
        PutFormatCode(FC_A);
        PutFormatLong(w);
    }

    void CompileLogical() {
        ++cursor;
        WriteRepeat();
        int32_t w = 0;
        if (!ReadRequired(&w)) return;
        PutFormatCode(FC_L);
        PutFormatChar(w);
    }

    void CompileHexadecimal() {
        ReportFormatExtension(msg::FM_16);
        ++cursor;
        WriteRepeat();
        int32_t w = 0;
        if (!ReadOptionalWidth(&w)) return;
        PutFormatCode(FC_Z);
        PutFormatChar(w);
    }

    void CompileReal() {
        char key = Lower(*cursor);
        uint8_t code = key == 'f'   ? FC_F
                       : key == 'd' ? FC_D
                       : key == 'e' ? FC_E
                       : key == 'g' ? FC_G
                                    : FC_Q;
        if (code == FC_Q) ReportFormatExtension(msg::FM_22);
        ++cursor;
        ParseRealDescriptor(code);
    }

    // Fw.d, Dw.d, Ew.d[Ee|De|Qe], Gw.d[Ee], Qw.d.
    void ParseRealDescriptor(uint8_t code) {
        WriteRepeat();
        int32_t w = 0, d = 0, e = 0;
        if (!ReadRequired(&w)) return;
        if (Peek() != '.') {
            ReportFormatError(msg::FM_04);
            return;
        }
        ++cursor;
        if (!ReadRequired(&d)) return;
        if (d > w) {
            ReportFormatError(msg::FM_09);
            return;
        }
        char c = Lower(Peek());
        bool exponent = false;
        if (code == FC_E && IsLetter(c)) {
            if (c == 'd') {
                ReportFormatExtension(msg::FM_03);
                code = FC_E_D;
            } else if (c == 'q') {
                ReportFormatExtension(msg::FM_21);
                code = FC_E_Q;
            } else if (c != 'e') {
                ReportFormatError(msg::FM_06);
                return;
            }
            exponent = true;
        } else if (code == FC_G && c == 'e') {
            exponent = true;  // any other letter begins the next descriptor
        }
        if (exponent) {
            ++cursor;
            if (ReadNumber(&e) != Number::VALUE || e < 1) {
                ReportFormatError(msg::FM_02);
                return;
            }
        }
        PutFormatCode(code);
        if (!PutFormatChar(w) || !PutFormatChar(d)) return;
        if (code == FC_E || code == FC_E_D || code == FC_G || code == FC_E_Q) PutFormatChar(e);
    }
};

const Descriptor FormatCompiler::kDescriptors[] = {
#define FORMAT_DESCRIPTOR(key, routine, count, follows) \
    {key, &FormatCompiler::Compile##routine, CountUse::count, Follows::follows},
#include "frontend/format_descriptors.def"
#undef FORMAT_DESCRIPTOR
};

const Descriptor* FormatCompiler::FindDescriptor(char key) const {
    for (const Descriptor& d : kDescriptors)
        if (d.key == key) return &d;
    return nullptr;
}

}  // namespace

void EncodeFormat(const FormatSource& source, std::vector<uint8_t>* codes) {
    FormatCompiler(source, codes).Compile();
}
