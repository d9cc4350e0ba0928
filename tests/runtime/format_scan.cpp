// "FmtScan": a format known only at run time, scanned into the encoding
// the compiler writes for FORMAT statements (the interpreter reads only
// that).  The rules are the compiler's: blanks are ignored outside
// literals, letters may be of either case, a descriptor without a
// delimiter before it and X without a count are accepted; anything the
// compiler reports as an error is IOS_BAD_FORMAT here.  Text after the
// closing parenthesis is ignored (ANSI X3.9-1978 13.1.2).
#include <cctype>
#include <climits>

#include "frontend/format_compiler.h"
#include "tests/runtime/runtime_internal.h"

namespace rt {
namespace {

// Turns the text of a format into the interpreter's byte code in one pass. A single loop takes
// closing parentheses itself and hands everything else to a routine that reads one element and
// appends its code and operands. Nested groups need no recursion, since a depth count passed by
// reference tracks them. The read position only moves forward, and a fault leaves by an exception,
// so half-written output is never returned and one object scans one text once.
class Scanner {
  public:
    Scanner(const std::string& text, bool relaxed) : t_(text), relaxed_(relaxed) {}

    std::vector<uint8_t> Scan() {
        if (Peek() != '(') Bad();
        int depth = 0;
        OpenGroup(depth, -1);
        ++depth;
        while (depth > 0) {
            char c = Peek();
            if (c == 0) Bad();
            if (c == ')') {
                ++i_;
                --depth;
                Code(FC_GROUP_END);
                continue;
            }
            Element(depth);
        }
        // The end code carries no relaxed flag. The number after it is the distance from its own
        // first byte back to the reversion point: in (I2,3(I3)) the inner repeat code is at offset
        // 4 and the number at offset 16, so 12 is written.
        out_.push_back(FC_END);
        Long(int64_t(out_.size()) - int64_t(reversion_));
        return out_;
    }

  private:
    [[noreturn]] void Bad() { Throw(IOS_BAD_FORMAT); }

    // Moves past blanks, so that afterwards t_[i_] is the character returned, though in lower case
    // here, and ++i_ takes it. At the end of the text it gives 0.
    char Peek() {
        while (i_ < t_.size() && t_[i_] == ' ') ++i_;
        return i_ < t_.size() ? char(std::tolower(static_cast<unsigned char>(t_[i_]))) : 0;
    }
    void Code(uint8_t c) { out_.push_back(relaxed_ ? uint8_t(c | kFormatRelaxed) : c); }
    // Four bytes, low byte first whatever the host's order; a negative scale factor goes out in
    // two's complement.
    void Long(int64_t v) {
        uint32_t u = uint32_t(v);
        for (int k = 0; k < 4; ++k) out_.push_back(uint8_t(u >> (8 * k)));
    }
    // A value above 255 does not fit the byte: I300 is refused, not cut to 44.
    void Byte(int64_t v) {
        if (v < 0 || v > 255) Bad();
        out_.push_back(uint8_t(v));
    }
    // Digits, blanks among them allowed; -1 when there are none.
    int64_t Number() {
        if (!std::isdigit(static_cast<unsigned char>(Peek()))) return -1;
        int64_t v = 0;
        while (i_ < t_.size() &&
               (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == ' ')) {
            if (t_[i_] != ' ') {
                v = v * 10 + (t_[i_] - '0');
                // Checked after each digit, so the next multiplication by 10 cannot overflow 64
                // bits.
                if (v > INT32_MAX) Bad();
            }
            ++i_;
        }
        return v;
    }
    int64_t Required() {
        int64_t v = Number();
        if (v < 0) Bad();
        return v;
    }
    // Writes nothing for a count of 1 or a missing one (-1), so 1I5 and I5 give the same bytes.
    // Element refuses 0 earlier.
    void Repeat(int64_t count) {
        if (count > 1) {
            Code(FC_REPEAT);
            Long(count);
        }
    }

    // A group: the outer group and those directly inside it may be the
    // reversion point.
    void OpenGroup(int depth, int64_t count) {
        ++i_;
        // depth is that of the enclosing group, so 2 or more means a group within an inner group,
        // which is no reversion point.
        if (depth >= 2) {
            Repeat(count);
            Code(FC_GROUP);
        } else {
            // Taken before the repeat code, so that reversion runs the group with its count again.
            // The last such group in the text wins.
            reversion_ = out_.size();
            if (count > 1) {
                Code(FC_REPEAT);
                Long(count);
            }
            Code(FC_GROUP);
        }
        if (Peek() == ',') Bad();
    }

    void Element(int& depth) {
        bool sign = false, negative = false;
        char c = Peek();
        if (c == '+' || c == '-') {
            sign = true;
            negative = c == '-';
            ++i_;
        }
        int64_t count = Number();
        c = Peek();
        // Only a scale factor may have a sign. The count of 0 makes a later check refuse the
        // others: -2I5, +3X and -4HABCD all fail.
        if (sign && c != 'p') count = 0;
        bool repeatable = std::string("ialzfdegq(").find(c) != std::string::npos && c != 0;
        bool operand = c == 'x' || c == 'h' || c == 'p';
        // A number before anything else is a fault, as in 2'AB', 3/ or 2T5.
        if (!repeatable && !operand && count >= 0) Bad();
        if (repeatable && count == 0) Bad();
        switch (c) {
            case '(':
                OpenGroup(depth, count);
                ++depth;
                return;
            case ',':
                ++i_;
                if (Peek() == ',' || Peek() == ')') Bad();
                return;
            case '/': {
                int64_t n = 0;
                // Slashes with only blanks between them become one code with a count, so / //
                // gives a repeat of 3.
                while (Peek() == '/') {
                    ++n;
                    ++i_;
                }
                Repeat(n);
                Code(FC_SLASH);
                return;
            }
            case ':':
                ++i_;
                Code(FC_COLON);
                return;
            case '\'':
                Literal();
                return;
            case 'h': {
                ++i_;
                // Characters are counted raw, with blanks and case kept, so the text must still
                // hold that many: 4HAB C takes "AB C".
                if (count <= 0 || int64_t(t_.size() - i_) < count) Bad();
                Code(FC_LITERAL);
                Long(count);
                for (int64_t k = 0; k < count; ++k) out_.push_back(uint8_t(t_[i_++]));
                return;
            }
            case 'x':
                ++i_;
                if (count == 0) Bad();
                Code(FC_X);
                Long(count < 0 ? 1 : count);
                return;
            case 't': {
                ++i_;
                uint8_t code = FC_T;
                if (Peek() == 'l' || Peek() == 'r') {
                    code = Peek() == 'l' ? FC_TL : FC_TR;
                    ++i_;
                }
                Code(code);
                int64_t n = Number();
                if (n < 1) Bad();
                Long(n);
                return;
            }
            case 's': {
                ++i_;
                uint8_t code = FC_S;
                if (Peek() == 'p' || Peek() == 's') {
                    code = Peek() == 'p' ? FC_SP : FC_SS;
                    ++i_;
                }
                Code(code);
                return;
            }
            case 'b':
                ++i_;
                if (Peek() != 'n' && Peek() != 'z') Bad();
                Code(Peek() == 'n' ? FC_BN : FC_BZ);
                ++i_;
                return;
            case 'p':
                ++i_;
                // P needs a number, and a signed one must not be 0: 0P passes, while P, -P and +0P
                // are refused.
                if (count < 0 || (sign && count == 0)) Bad();
                Code(FC_P);
                Long(negative ? -count : count);
                return;
            case '$':
            case '\\':
                ++i_;
                Code(FC_DOLLAR);
                return;
            case 'i': {
                ++i_;
                Repeat(count);
                int64_t w = Required(), m = 1;
                if (Peek() == '.') {
                    ++i_;
                    m = Required();
                    if (m > w) Bad();
                }
                Code(FC_I);
                Byte(w);
                Byte(m);
                return;
            }
            case 'a':
            case 'z': {
                ++i_;
                Repeat(count);
                int64_t w = Number();
                // An explicit 0 is refused because 0 is what is written below for a missing width.
                if (w == 0) Bad();
                if (c == 'a') {
                    Code(FC_A);
                    Long(w < 0 ? 0 : w);
                } else {
                    Code(FC_Z);
                    Byte(w < 0 ? 0 : w);
                }
                return;
            }
            case 'l':
                ++i_;
                Repeat(count);
                Code(FC_L);
                Byte(Required());
                return;
            case 'f':
            case 'd':
            case 'e':
            case 'g':
            case 'q':
                ++i_;
                Real(c, count);
                return;
        }
        Bad();
    }

    // Reads t_ directly, not through Peek, to keep blanks and case. The text is gathered first
    // because its length is written before it; a doubled quote counts as one character.
    void Literal() {
        ++i_;
        std::string text;
        for (;;) {
            if (i_ >= t_.size()) Bad();
            if (t_[i_] == '\'') {
                if (i_ + 1 < t_.size() && t_[i_ + 1] == '\'') {
                    text.push_back('\'');
                    i_ += 2;
                    continue;
                }
                ++i_;
                break;
            }
            text.push_back(t_[i_++]);
        }
        Code(FC_LITERAL);
        Long(int64_t(text.size()));
        for (char ch : text) out_.push_back(uint8_t(ch));
    }

    void Real(char key, int64_t count) {
        uint8_t code = key == 'f'   ? FC_F
                       : key == 'd' ? FC_D
                       : key == 'e' ? FC_E
                       : key == 'g' ? FC_G
                                    : FC_Q;
        Repeat(count);
        int64_t w = Required();
        if (Peek() != '.') Bad();
        ++i_;
        int64_t d = Required();
        if (d > w) Bad();
        int64_t e = 0;
        char c = Peek();
        bool exponent = false;
        // Any letter after the digits of E is taken as the exponent's: E12.4D3 selects the D form
        // with e = 3, and E12.4X is refused although I5X is accepted.
        if (code == FC_E && std::isalpha(static_cast<unsigned char>(c))) {
            if (c == 'd')
                code = FC_E_D;
            else if (c == 'q')
                code = FC_E_Q;
            else if (c != 'e')
                Bad();
            exponent = true;
        } else if (code == FC_G && c == 'e') {
            // G takes only E here. G10.3D15.8 is two descriptors, but in G10.3E12.4 the E binds to
            // G and the leftover .4 is refused.
            exponent = true;
        }
        if (exponent) {
            ++i_;
            e = Number();
            if (e < 1) Bad();
        }
        Code(code);
        Byte(w);
        Byte(d);
        // e is 0 when no exponent width was given; F, D and Q have no such byte at all.
        if (code == FC_E || code == FC_E_D || code == FC_G || code == FC_E_Q) Byte(e);
    }

    // A reference, so the text has to outlive the scanner.
    const std::string& t_;
    bool relaxed_;
    size_t i_ = 0;
    size_t reversion_ = 0;
    std::vector<uint8_t> out_;
};

}  // namespace

std::vector<uint8_t> ScanFormat(const std::string& text, bool relaxed) {
    return Scanner(text, relaxed).Scan();
}

}  // namespace rt
