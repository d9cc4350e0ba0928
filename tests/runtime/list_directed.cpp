// List-directed transfer (ANSI X3.9-1978 13.6) in gfortran's layout: each
// output record starts with a blank; values are separated by a blank except
// between two CHARACTER values; INTEGER fields are 4, 6 and 11 wide, REAL
// and DOUBLE PRECISION values have 9 and 17 significant digits.  Input
// takes values separated by blanks, commas or record ends, r*c and r*
// repeats, null values and "/".
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tests/runtime/format_numbers.h"
#include "tests/runtime/runtime_internal.h"

namespace rt {
namespace {

// A value of list-directed input.
struct Value {
    bool null = false;
    bool quoted = false;
    std::string text;
};

bool IsSeparator(char c) {
    return c == ' ' || c == ',' || c == '/' || c == '\t';
}

// The next character of the input, reading records as needed; at a record
// end it gives a blank once (a record end separates values).
struct Reader {
    Statement& s;
    bool AtRecordEnd() const { return s.record.pos >= s.record.text.size(); }
    char Peek() const { return AtRecordEnd() ? ' ' : s.record.text[s.record.pos]; }
    void Next() {
        if (AtRecordEnd()) {
            if (!ReadRecord(s)) Throw(IOS_END);
            return;
        }
        ++s.record.pos;
    }
    // Skips blanks and record ends.
    void SkipBlanks() {
        for (;;) {
            while (!AtRecordEnd() && (Peek() == ' ' || Peek() == '\t')) ++s.record.pos;
            if (!AtRecordEnd()) return;
            if (!ReadRecord(s)) Throw(IOS_END);
        }
    }
};

std::string QuotedText(Reader& in) {
    char quote = in.Peek();
    ++in.s.record.pos;
    std::string text;
    for (;;) {
        if (in.AtRecordEnd()) {
            // A constant continues on the next record (13.6.1.4).
            if (!ReadRecord(in.s)) Throw(IOS_END);
            continue;
        }
        char c = in.Peek();
        ++in.s.record.pos;
        if (c == quote) {
            if (!in.AtRecordEnd() && in.Peek() == quote) {
                ++in.s.record.pos;
                text.push_back(quote);
                continue;
            }
            return text;
        }
        text.push_back(c);
    }
}

// A value's text up to the next separator; a parenthesised (complex) value
// may hold blanks, commas and record ends.
std::string PlainText(Reader& in) {
    std::string text;
    if (in.Peek() == '(') {
        while (true) {
            if (in.AtRecordEnd()) {
                if (!ReadRecord(in.s)) Throw(IOS_END);
                continue;
            }
            char c = in.Peek();
            ++in.s.record.pos;
            if (c != ' ') text.push_back(c);
            if (c == ')') return text;
        }
    }
    while (!in.AtRecordEnd() && !IsSeparator(in.Peek())) {
        char c = in.Peek();
        text.push_back(c);
        ++in.s.record.pos;
        // r*'...': the repeat count ends before the quoted constant.
        if (c == '*' && text.find_first_not_of("0123456789") == text.size() - 1 &&
            !in.AtRecordEnd() && (in.Peek() == '\'' || in.Peek() == '"'))
            break;
    }
    return text;
}

// The next value, or false when "/" ended the input.
bool NextValue(Statement& s, Value* out) {
    ListState& ls = s.list;
    if (ls.repeat_left > 0) {
        --ls.repeat_left;
        *out = {ls.repeat_null, ls.repeat_quoted, ls.repeat_text};
        return true;
    }
    if (ls.slash) return false;
    Reader in{s};
    for (;;) {
        in.SkipBlanks();
        char c = in.Peek();
        if (c == '/') {
            ls.slash = true;
            return false;
        }
        if (c == ',') {
            ++s.record.pos;
            // A comma right after a value only separates; otherwise a null
            // value stands before it.
            if (ls.after_value) {
                ls.after_value = false;
                continue;
            }
            *out = Value{true, false, ""};
            return true;
        }
        break;
    }
    Value v;
    if (in.Peek() == '\'' || in.Peek() == '"') {
        v.quoted = true;
        v.text = QuotedText(in);
    } else {
        v.text = PlainText(in);
        // r*c and r*: a repeat count of digits before an asterisk.
        size_t star = v.text.find('*');
        if (star != std::string::npos && star > 0 &&
            v.text.find_first_not_of("0123456789") == star) {
            long long r = std::strtoll(v.text.substr(0, star).c_str(), nullptr, 10);
            if (r <= 0 || r > INT32_MAX) Throw(IOS_BAD_REPEAT);
            std::string rest = v.text.substr(star + 1);
            if (rest.empty() && !in.AtRecordEnd() && (in.Peek() == '\'' || in.Peek() == '"')) {
                v.quoted = true;
                rest = QuotedText(in);
            } else if (rest.empty()) {
                v.null = true;
            }
            v.text = rest;
            ls.repeat_left = int32_t(r - 1);
            ls.repeat_null = v.null;
            ls.repeat_quoted = v.quoted;
            ls.repeat_text = v.text;
        }
    }
    ls.after_value = true;
    *out = v;
    return true;
}

void StoreValue(const Item& item, const Value& v) {
    if (v.null) return;
    if (item.type == IT_CHAR) {
        char* to = static_cast<char*>(item.address);
        size_t n = std::min<size_t>(v.text.size(), item.length);
        std::memcpy(to, v.text.data(), n);
        std::memset(to + n, ' ', item.length - n);
        return;
    }
    if (v.quoted) Throw(IOS_BAD_CHARACTER);
    if (IsLogical(item.type)) {
        StoreInteger(item, ParseLogicalField(v.text));
        return;
    }
    if (IsInteger(item.type)) {
        StoreInteger(item, ParseIntegerField(v.text, false, item.length));
        return;
    }
    if (item.type >= IT_CPLX) {
        // (re,im)
        if (v.text.size() < 5 || v.text.front() != '(' || v.text.back() != ')') Throw(IOS_BAD_REAL);
        std::string inner = v.text.substr(1, v.text.size() - 2);
        size_t comma = inner.find(',');
        if (comma == std::string::npos) Throw(IOS_BAD_REAL);
        char* at = static_cast<char*>(item.address);
        ItemType part = item.type == IT_CPLX ? IT_REAL : IT_DBLE;
        StoreRealText({part, at, item.length}, RealValueText(inner.substr(0, comma)));
        StoreRealText({part, at + item.length, item.length},
                      RealValueText(inner.substr(comma + 1)));
        return;
    }
    StoreRealText(item, RealValueText(v.text));
}

}  // namespace

std::string ListValueText(const Item& item) {
    switch (item.type) {
        case IT_LOG1:
        case IT_LOG4:
            return ReadInteger(item) ? "T" : "F";
        case IT_INT1:
            return Fit(std::to_string(ReadInteger(item)), 4);
        case IT_INT2:
            return Fit(std::to_string(ReadInteger(item)), 6);
        case IT_INT4:
            return Fit(std::to_string(ReadInteger(item)), 11);
        case IT_REAL:
        case IT_DBLE:
        case IT_XTND:
            return ListReal(ReadReal(item), item.type != IT_REAL, false);
        case IT_CPLX:
        case IT_DBCX:
        case IT_XTCX: {
            bool dbl = item.type != IT_CPLX;
            char* at = static_cast<char*>(item.address);
            ItemType part = dbl ? IT_DBLE : IT_REAL;
            std::string text =
                "(" + ListReal(ReadReal({part, at, item.length}), dbl, true) + "," +
                ListReal(ReadReal({part, at + item.length, item.length}), dbl, true) + ")";
            return Fit(text, dbl ? 53 : 35);
        }
        case IT_CHAR:
            return std::string(static_cast<const char*>(item.address), item.length);
    }
    return "";
}

void ListItem(Statement& s, const Item& item) {
    if (s.reading) {
        // The statement call has read the first record.
        Value v;
        if (!NextValue(s, &v)) return;
        StoreValue(item, v);
        return;
    }
    Record& r = s.record;
    bool is_char = item.type == IT_CHAR;
    if (!s.list_started) {
        s.list_started = true;
        PutText(r, " ");
    } else if (!(is_char && s.list.last_char)) {
        PutText(r, " ");
    }
    PutText(r, ListValueText(item));
    s.list.last_char = is_char;
}

void ListEnd(Statement& s) {
    if (s.reading) return;
    WriteRecord(s, s.record.text.substr(0, s.record.end));
}

}  // namespace rt
