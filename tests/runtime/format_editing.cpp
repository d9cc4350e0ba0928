// The format interpreter: walks the front end's encoding of a format
// (groups, repeat counts, reversion) and edits each item by its data edit
// descriptor, for input and output (ANSI X3.9-1978 13.3 to 13.5).  Where
// the standard leaves a choice (the optional zero before the point, the
// exponent of a three-digit exponent, Z) it does what gfortran does.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/format_compiler.h"
#include "tests/runtime/format_numbers.h"
#include "tests/runtime/runtime_internal.h"

namespace rt {
namespace {

// One decoded code.
struct Edit {
    int code = 0;
    // Set when the code carries the flag that lets CheckKind accept an item of another type.
    bool relaxed = false;
    // Operands the code does not have stay zero; for A, a w of zero means that no width was given.
    int w = 0, d = 0, e = 0;
    int32_t n = 0;                  // the long operand
    const uint8_t* text = nullptr;  // a literal's characters
    size_t next = 0;                // the code after this one
};

// Joins the bytes lowest first, so neither alignment nor the machine's byte order matters.
// Negative operands survive: FE FF FF FF gives -2.
int32_t Long(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

// Changes no state, so the same position can be decoded again for a repeated descriptor. The
// operand sizes must match the encoder's, because next is found by stepping over them.
Edit Decode(const uint8_t* f, size_t pc) {
    Edit x;
    uint8_t raw = f[pc];
    // The end code is compared as a whole byte, before the flag is masked off, so it is never
    // taken for a relaxed code.
    x.code = raw == FC_END ? FC_END : raw & ~kFormatRelaxed;
    x.relaxed = raw != FC_END && (raw & kFormatRelaxed) != 0;
    const uint8_t* p = f + pc + 1;
    switch (x.code) {
        case FC_A:
        case FC_P:
        case FC_T:
        case FC_TL:
        case FC_TR:
        case FC_X:
        case FC_END:
        case FC_REPEAT:
            x.n = Long(p);
            x.w = x.n;
            p += 4;
            break;
        case FC_LITERAL:
            x.n = Long(p);
            // Points into the encoded format without copying, so the format must outlive the
            // result.
            x.text = p + 4;
            p += 4 + x.n;
            break;
        case FC_D:
        case FC_F:
        case FC_I:
        case FC_Q:
            x.w = p[0];
            x.d = p[1];
            p += 2;
            break;
        case FC_E:
        case FC_E_D:
        case FC_G:
        case FC_E_Q:
            x.w = p[0];
            x.d = p[1];
            x.e = p[2];
            p += 3;
            break;
        case FC_L:
        case FC_Z:
            x.w = p[0];
            p += 1;
            break;
        default:
            // Codes up to FC_Q that are not listed above have no operands, and next is simply the
            // following byte.
            if (x.code > FC_Q) Throw(IOS_BAD_FORMAT);
    }
    x.next = size_t(p - f);
    return x;
}

bool IsDataEdit(int code) {
    switch (code) {
        case FC_A:
        case FC_D:
        case FC_E:
        case FC_E_D:
        case FC_F:
        case FC_G:
        case FC_I:
        case FC_L:
        case FC_Z:
        case FC_E_Q:
        case FC_Q:
            return true;
    }
    return false;
}

// Ends the current record and starts the next (13.5.4).
void NextRecord(Statement& s) {
    if (s.reading) {
        if (!ReadRecord(s)) Throw(IOS_END);
    } else {
        // Only the text up to end, the furthest position written, goes out, so a trailing X or T
        // adds no blanks to the record.
        WriteRecord(s, s.record.text.substr(0, s.record.end));
        s.record = Record();
    }
}

void Position(Statement& s, long column) {
    // Columns count from zero here. Moving left past the start stops at the start: TL5 at position
    // 2 gives 0, not -3.
    s.record.pos = size_t(std::max(0L, column));
}

// Runs the codes up to the next data edit descriptor and returns it.  With
// no item left (`item` false) it stops at a data descriptor, a colon or
// the end of the format (13.3) and returns nothing.
bool NextData(Statement& s, bool item, Edit* out) {
    FormatState& fs = s.fmt;
    const uint8_t* f = s.format;
    for (;;) {
        // For 3I4 the first call returns the descriptor and leaves repeat_left at 2; the next two
        // calls come through here and decode it again, while pc already stands behind it.
        if (fs.repeat_left > 0 && item) {
            --fs.repeat_left;
            *out = Decode(f, fs.repeat_pc);
            return true;
        }
        // What comes next is a data descriptor, which is where a statement without items stops.
        if (fs.repeat_left > 0) return false;
        Edit x = Decode(f, fs.pc);
        int32_t count = fs.pending_count > 0 ? fs.pending_count : 1;
        if (IsDataEdit(x.code)) {
            if (!item) return false;
            fs.data_seen = true;
            fs.repeat_left = count - 1;
            fs.repeat_pc = fs.pc;
            fs.pending_count = 0;
            fs.pc = x.next;
            *out = x;
            return true;
        }
        if (x.code == FC_REPEAT) {
            // The count waits for the code that follows, which may be a data descriptor, a group
            // or a slash.
            fs.pending_count = x.n;
            fs.pc = x.next;
            continue;
        }
        fs.pending_count = 0;
        switch (x.code) {
            case FC_GROUP:
                // The count includes the pass about to begin, so 2(...) jumps back once and is
                // popped at its second end.
                fs.groups.push_back({x.next, count});
                break;
            case FC_GROUP_END:
                // The outer group of a reversion to an inner group is not
                // on the stack: its end just falls through to the end code.
                if (!fs.groups.empty()) {
                    if (--fs.groups.back().left > 0) {
                        fs.pc = fs.groups.back().start;
                        continue;
                    }
                    fs.groups.pop_back();
                }
                break;
            case FC_END: {
                if (!item) return false;
                // An item is waiting, but this pass had no data descriptor to edit it. Reverting
                // would repeat the same codes without end.
                if (!fs.data_seen) Throw(IOS_NO_DATA_DESCRIPTOR);
                fs.data_seen = false;
                fs.groups.clear();
                NextRecord(s);
                // The operand counts back from the byte after the end code: with the code at 20
                // and an operand of 15, the format resumes at 6. The scale, sign and blank
                // settings stay as they are.
                fs.pc = fs.pc + 1 - size_t(x.n);
                continue;
            }
            case FC_COLON:
                if (!item) return false;
                break;
            case FC_SLASH:
                for (int32_t i = 0; i < count; ++i) NextRecord(s);
                break;
            case FC_LITERAL:
                if (s.reading) {
                    // On input a literal only skips as many characters as it has; they are not
                    // compared with it.
                    s.record.pos += size_t(x.n);
                } else {
                    PutText(s.record,
                            std::string(reinterpret_cast<const char*>(x.text), size_t(x.n)));
                }
                break;
            case FC_X:
            case FC_TR:
                // Only the position moves. On output the gap is filled with blanks when PutText
                // next writes beyond it.
                s.record.pos += size_t(x.n);
                break;
            case FC_TL:
                Position(s, long(s.record.pos) - x.n);
                break;
            case FC_T:
                Position(s, long(x.n) - 1);
                break;
            case FC_P:
                fs.scale = x.n;
                break;
            case FC_S:
            case FC_SS:
                fs.plus = false;
                break;
            case FC_SP:
                fs.plus = true;
                break;
            case FC_BN:
                fs.blank_zero = false;
                break;
            case FC_BZ:
                fs.blank_zero = true;
                break;
            case FC_DOLLAR:
                // Only noted here; FormattedEnd decides whether the line end is held back.
                fs.no_advance = true;
                break;
            default:
                Throw(IOS_BAD_FORMAT);
        }
        // Reached by the codes that simply go on to the next one; those that set pc themselves use
        // continue instead.
        fs.pc = x.next;
    }
}

// The item's value as the descriptor's kind needs it, converting only
// under the relaxed-format option.
void CheckKind(const Edit& x, bool ok) {
    if (!ok && !x.relaxed) Throw(IOS_FORMAT_TYPE);
}

std::string OutputField(Statement& s, const Edit& x, const Item& item) {
    const FormatState& fs = s.fmt;
    switch (x.code) {
        case FC_A: {
            std::string v(static_cast<const char*>(item.address), item.length);
            CheckKind(x, item.type == IT_CHAR);
            if (x.w == 0) return v;
            size_t w = size_t(x.w);
            // A field wider than the value puts it at the right, a narrower one keeps the leftmost
            // characters: ABC under A5 is two blanks and ABC, under A2 it is AB.
            return w > v.size() ? std::string(w - v.size(), ' ') + v : v.substr(0, w);
        }
        case FC_I:
            CheckKind(x, IsInteger(item.type));
            // A real item gets here only with a relaxed code and loses its fraction, so 2.9 is
            // edited as 2.
            return IntegerField(IsReal(item.type) ? int64_t(ReadReal(item)) : ReadInteger(item),
                                x.w, x.d, fs.plus);
        case FC_L:
            CheckKind(x, IsLogical(item.type));
            return Fit(ReadInteger(item) ? "T" : "F", x.w);
        case FC_Z:
            return HexField(item.address, item.length, x.w);
        case FC_G:
            if (item.type == IT_CHAR) return OutputField(s, {FC_A, true, x.w}, item);
            if (IsLogical(item.type)) return Fit(ReadInteger(item) ? "T" : "F", x.w);
            if (IsInteger(item.type)) return IntegerField(ReadInteger(item), x.w, 1, fs.plus);
            return GField(ReadReal(item), x.w, x.d, x.e, fs.scale, fs.plus);
    }
    // The real descriptors are left. An integer or logical item passes only with a relaxed code
    // and is converted to double.
    CheckKind(x, IsReal(item.type));
    double v = IsReal(item.type) ? ReadReal(item) : double(ReadInteger(item));
    switch (x.code) {
        case FC_F:
            return FField(v, x.w, x.d, fs.scale, fs.plus);
        case FC_D:
            return EField(v, x.w, x.d, 0, fs.scale, fs.plus, 'D');
        case FC_Q:
            return EField(v, x.w, x.d, 0, fs.scale, fs.plus, 'Q');
        case FC_E_D:
            return EField(v, x.w, x.d, x.e, fs.scale, fs.plus, 'D');
        case FC_E_Q:
            return EField(v, x.w, x.d, x.e, fs.scale, fs.plus, 'Q');
        default:
            return EField(v, x.w, x.d, x.e, fs.scale, fs.plus, 'E');
    }
}

void InputField(Statement& s, const Edit& x, const Item& item) {
    Record& r = s.record;
    size_t w = size_t(x.w);
    if (x.code == FC_A && w == 0) w = item.length;
    // A short record reads as if padded with blanks; a numeric field ends
    // with the record, so BZ turns no padding into zeros (as gfortran).
    std::string present = r.pos < r.text.size() ? r.text.substr(r.pos, w) : "";
    std::string field = present;
    field.resize(w, ' ');
    // Moves by the full width even beyond the record's end. With 2I3 and the record 12, the first
    // field is 12 and the second finds no characters present.
    r.pos += w;
    bool blank_zero = s.fmt.blank_zero;
    int code = x.code;
    // G takes on the descriptor that suits the item. For a real item it stays G and falls through
    // to the real editing at the end.
    if (code == FC_G) {
        if (item.type == IT_CHAR)
            code = FC_A;
        else if (IsLogical(item.type))
            code = FC_L;
        else if (IsInteger(item.type))
            code = FC_I;
    }
    switch (code) {
        case FC_A: {
            // Aw with w above the length keeps the rightmost characters.
            char* to = static_cast<char*>(item.address);
            // ABCDE read by A5 into three characters stores CDE; AB read by A2 into four stores AB
            // and two blanks.
            if (w >= item.length) {
                std::memcpy(to, field.data() + (w - item.length), item.length);
            } else {
                std::memcpy(to, field.data(), w);
                std::memset(to + w, ' ', item.length - w);
            }
            return;
        }
        case FC_I:
            CheckKind(x, IsInteger(item.type));
            if (IsReal(item.type)) {
                // The field is parsed as an eight-byte integer, because the item's length is that
                // of a real, and is converted afterwards.
                StoreReal(item, double(ParseIntegerField(present, blank_zero, 8)));
                return;
            }
            StoreInteger(item, ParseIntegerField(present, blank_zero, item.length));
            return;
        case FC_L:
            CheckKind(x, IsLogical(item.type));
            StoreInteger(item, ParseLogicalField(field));
            return;
        case FC_Z:
            ParseHexField(field, item.address, item.length);
            return;
    }
    // An integer item passes only with a relaxed code, and the cast below drops the fraction, so
    // 2.7 is stored as 2.
    CheckKind(x, IsReal(item.type));
    std::string text = RealFieldText(present, blank_zero, x.d, s.fmt.scale);
    if (IsReal(item.type))
        StoreRealText(item, text);
    else
        StoreInteger(item, int64_t(std::strtod(text.c_str(), nullptr)));
}

void EditOne(Statement& s, const Item& item) {
    Edit x;
    // The result needs no test: with an item waiting, NextData either fills x or throws.
    NextData(s, true, &x);
    if (s.reading)
        InputField(s, x, item);
    else
        PutText(s.record, OutputField(s, x, item));
}

}  // namespace

// Writes over what is already there and moves end only forward. After ABCDE, T2 and the text X
// give AXCDE, with pos at 2 and end still 5.
void PutText(Record& r, const std::string& text) {
    if (r.text.size() < r.pos + text.size()) r.text.resize(r.pos + text.size(), ' ');
    r.text.replace(r.pos, text.size(), text);
    r.pos += text.size();
    r.end = std::max(r.end, r.pos);
}

void FormattedBegin(Statement& s) {
    s.fmt = FormatState();
    // An internal file takes no BLANK= setting from a unit, so it begins with blanks not counted
    // as zeros.
    s.fmt.blank_zero = !s.internal && s.unit->blank_zero;
}

void FormattedItem(Statement& s, const Item& item) {
    // The range test relies on the complex types being adjacent in ItemType. The item's length is
    // that of one part, and each part uses up a data descriptor of its own.
    if (item.type >= IT_CPLX && item.type <= IT_XTCX) {
        ItemType part = item.type == IT_CPLX ? IT_REAL : IT_DBLE;
        char* at = static_cast<char*>(item.address);
        EditOne(s, {part, at, item.length});
        EditOne(s, {part, at + item.length, item.length});
        return;
    }
    EditOne(s, item);
}

void FormattedEnd(Statement& s) {
    Edit x;
    // Runs the codes behind the last item, so that closing literals and slashes still take effect:
    // (I3,' KM',I3) with one item writes the KM too.
    NextData(s, false, &x);
    if (s.reading) return;
    // The held-back line end applies only to external sequential units; internal and direct
    // records are written as usual.
    if (s.fmt.no_advance && !s.internal && !s.unit->direct) {
        // Written at once without its line end, as gfortran does, so a
        // prompt shows before the program reads.
        std::string text = s.record.text.substr(0, s.record.end);
        WriteRecord(s, text, false);
        std::fflush(s.unit->file);
        s.unit->open_record = true;
        s.unit->pending = text;
        return;
    }
    WriteRecord(s, s.record.text.substr(0, s.record.end));
}

}  // namespace rt
