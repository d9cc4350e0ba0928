// Object Module Format reader: record framing, then one decoder per record
// type, each adding to the module and describing the record in its dump
// lines.  FIXUPP threads live for the whole module, as the format says.
#include "omf/omf_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace omf {

namespace {

// Sixteen digits, the "0x" and the terminator need 19 bytes, so every 64-bit value fits the
// buffer.
std::string Hex(uint64_t v) {
    char b[24];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// Quotes and backslashes are escaped in hex along with unprintable bytes, so a newline shows as
// \x0a and each string stays on one dump line with unambiguous ends.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
    }
    return out + "\"";
}

void HexLines(const std::vector<uint8_t>& v, std::vector<std::string>& out);

// Reads the fields of one record's data.
class Fields {
  public:
    // Keeps a reference to the record, not a copy, so the record list must not grow while a Fields
    // is in use; ReadModule appends only between calls of Decode.
    Fields(const Record& r, bool wide) : r_(r), wide_(wide) {}
    // Throws with the record's name, type and file position in front. As it never returns, callers
    // need no path after it.
    [[noreturn]] void Fail(const std::string& what) const {
        char b[64];
        snprintf(b, sizeof b, "%s (0x%02X) at 0x%x: ", RecordName(r_.type), r_.type, r_.position);
        throw OmfError(b + what);
    }
    bool AtEnd() const { return pos_ >= r_.data.size(); }
    size_t Left() const { return r_.data.size() - pos_; }
    size_t Pos() const { return pos_; }
    // The one bounds check for all fixed-size fields, since the wider readers are built from this
    // one.
    uint8_t U8() {
        if (AtEnd()) Fail("record ends inside a field");
        return r_.data[pos_++];
    }
    // Low byte first. It is read in a statement of its own because C++ does not fix the order in
    // which the operands of | are evaluated.
    uint16_t U16() {
        uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    uint32_t U24() {
        uint32_t lo = U16();
        return lo | (uint32_t(U8()) << 16);
    }
    uint32_t U32() {
        uint32_t lo = U16();
        return lo | (uint32_t(U16()) << 16);
    }
    // Offsets, lengths and displacements take four bytes in a wide record and two otherwise.
    uint32_t Wide() { return wide_ ? U32() : U16(); }
    bool wide() const { return wide_; }
    // The index encoding: one byte below 0x80, else two, high byte first.
    uint16_t Index() {
        // For example 81 2C gives (0x01 << 8) | 0x2C = 300, while 05 is simply 5. The largest
        // index is 0x7FFF.
        uint8_t b = U8();
        if (!(b & 0x80)) return b;
        return static_cast<uint16_t>(((b & 0x7F) << 8) | U8());
    }
    std::string Name() {
        uint8_t n = U8();
        // The count is checked before the iterators are formed, as a range past the end of the
        // data would be undefined behaviour.
        if (n > Left()) Fail("name runs past the record");
        std::string s(r_.data.begin() + pos_, r_.data.begin() + pos_ + n);
        pos_ += n;
        return s;
    }
    // Consumes everything left, so AtEnd holds afterwards; with nothing left the result is empty.
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> v(r_.data.begin() + pos_, r_.data.end());
        pos_ = r_.data.size();
        return v;
    }

  private:
    const Record& r_;
    bool wide_;
    size_t pos_ = 0;
};

// A frame or target remembered by number, which later fix-ups name instead of spelling it out.
struct Thread {
    bool defined = false;
    uint8_t method = 0;
    uint16_t datum = 0;
};

class Decoder {
  public:
    explicit Decoder(Module& m) : m_(m) {}
    void Decode(size_t index);
    bool Ended() const { return ended_; }

  private:
    // Looked up by index each time, because the vector may move its records when ReadModule
    // appends the next one.
    Record& Rec() { return m_.records[current_]; }
    void Say(const std::string& s) { Rec().dump.push_back(s); }
    // An odd record type means 32-bit fields. Once the Easy OMF-386 comment has been seen, even
    // types have them too, but only in the records after that comment.
    bool Wide() const { return (m_.records[current_].type & 1) || m_.easy386; }

    // Indexes count from 1 in order of definition, so entry i sits at i - 1 and 0 is refused. Only
    // segments defined by earlier records count, which makes this a validity check as well as a
    // dump text.
    std::string SegmentRef(Fields& f, uint16_t i) {
        if (i == 0 || i > m_.segments.size())
            f.Fail("segment index " + std::to_string(i) + " is not defined");
        return std::to_string(i) + " (" + m_.segments[i - 1].name + ")";
    }
    std::string GroupRef(Fields& f, uint16_t i) {
        if (i == 0 || i > m_.groups.size())
            f.Fail("group index " + std::to_string(i) + " is not defined");
        return std::to_string(i) + " (" + m_.groups[i - 1].name + ")";
    }
    std::string ExternalRef(Fields& f, uint16_t i) {
        if (i == 0 || i > m_.externals.size())
            f.Fail("external index " + std::to_string(i) + " is not defined");
        return std::to_string(i) + " (" + m_.externals[i - 1].name + ")";
    }
    // The reference points into the name list and holds only until another name is added, so
    // callers copy or print it at once.
    const std::string& NameRef(Fields& f, uint16_t i) {
        if (i == 0 || i > m_.lnames.size())
            f.Fail("name index " + std::to_string(i) + " is not defined");
        return m_.lnames[i - 1];
    }
    // Base group and segment of PUBDEF, LINNUM and COMDAT; a frame number
    // follows when both are 0.
    std::string Base(Fields& f, uint16_t& group, uint16_t& segment) {
        group = f.Index();
        segment = f.Index();
        // Index 0 stands for no group or no segment here and must not reach the checked look-ups,
        // which refuse it.
        std::string s = "group " + (group ? GroupRef(f, group) : std::string("0"));
        s += " segment " + (segment ? SegmentRef(f, segment) : std::string("0"));
        // The frame number goes only into the dump, but must be read so that the cursor reaches
        // the fields after it.
        if (group == 0 && segment == 0) s += " frame " + Hex(f.U16());
        return s;
    }

    void Header(Fields& f);
    void Comment(Fields& f);
    void ModuleEnd(Fields& f);
    void Externals(Fields& f, bool local);
    void Publics(Fields& f, bool local);
    void LineNumbers(Fields& f);
    void Names(Fields& f);
    void SegmentDef(Fields& f);
    void GroupDef(Fields& f);
    void Fixups(Fields& f);
    void EnumeratedData(Fields& f);
    void IteratedData(Fields& f);
    void Communals(Fields& f, bool local);
    void ComdatRecord(Fields& f);
    void LineSymbols(Fields& f);

    void IteratedBlocks(Fields& f, size_t end, std::vector<uint8_t>& out, int depth);
    uint32_t ComdefLength(Fields& f);
    void Datum(Fields& f, bool frame, uint8_t method, uint16_t& datum, std::string& text);
    std::string FixupText(const Fixup& x);
    void CheckFixup(Fields& f, const Fixup& x, size_t content_size);

    Module& m_;
    size_t current_ = 0;
    bool ended_ = false;
    Thread threads_[2][4];  // [frame][number]
    // The data record the next FIXUPP belongs to: -1 none, else its index
    // in m_.data (or m_.comdats when last_is_comdat_).
    long last_data_ = -1;
    bool last_is_comdat_ = false;
};

void Decoder::Header(Fields& f) {
    std::string name = f.Name();
    // Type 0x82 is decoded the same way but leaves the module's name alone.
    if (Rec().type == 0x80) m_.name = name;
    Say(Quote(name));
}

void Decoder::Comment(Fields& f) {
    // Qualified because inside Decoder the plain name means the member function.
    omf::Comment c;
    c.attributes = f.U8();
    c.comment_class = f.U8();
    c.text = f.Rest();
    std::string text(c.text.begin(), c.text.end());
    // This switches the module to Easy OMF-386: from the next record on, field widths, segment
    // defaults and fix-up location numbers are read differently.
    if (c.comment_class == 0xAA && text == "80386") m_.easy386 = true;
    Say("attributes " + Hex(c.attributes) + " class " + Hex(c.comment_class) + " " + Quote(text));
    m_.comments.push_back(std::move(c));
}

void Decoder::ModuleEnd(Fields& f) {
    uint8_t type = f.U8();
    m_.main_module = type & 0x80;
    m_.has_start = type & 0x40;
    std::string s = "type " + Hex(type);
    if (m_.has_start) {
        uint8_t fixdat = f.U8();
        Fixup& x = m_.start;
        // 0x88 joins the two thread bits, 0x80 for the frame and 0x08 for the target, so either
        // one is refused.
        if (fixdat & 0x88) f.Fail("a start address cannot use threads");
        x.frame_method = (fixdat >> 4) & 7;
        x.target_method = fixdat & 3;
        std::string text;
        // The frame's datum comes before the target's in the record, and each call moves the
        // shared cursor, so the order of the two calls matters.
        Datum(f, true, x.frame_method, x.frame_datum, text);
        Datum(f, false, x.target_method, x.target_datum, text);
        // A set 0x04 bit means the record carries no displacement, and the field keeps its initial
        // value.
        if (!(fixdat & 0x04)) x.displacement = f.Wide();
        s += " start" + text + " disp " + Hex(x.displacement);
    }
    if (!f.AtEnd()) f.Fail("bytes after the module type");
    Say(s);
    // Ends the loop in ReadModule; nothing else does except an exception.
    ended_ = true;
}

// Both plain and local externals go into one list, which communals join too. The list position
// plus one is the index that fix-ups use, so the order of records must be kept.
void Decoder::Externals(Fields& f, bool local) {
    while (!f.AtEnd()) {
        External e;
        e.name = f.Name();
        e.type = f.Index();
        e.local = local;
        m_.externals.push_back(e);
        Say(std::to_string(m_.externals.size()) + " " + Quote(e.name) + " type " +
            std::to_string(e.type));
    }
}

void Decoder::Publics(Fields& f, bool local) {
    uint16_t group, segment;
    // The base is read once and applies to every name in the record.
    Say(Base(f, group, segment));
    while (!f.AtEnd()) {
        Public p;
        p.name = f.Name();
        p.offset = f.Wide();
        p.type = f.Index();
        p.group = group;
        p.segment = segment;
        p.local = local;
        m_.publics.push_back(p);
        Say(Quote(p.name) + " offset " + Hex(p.offset) + " type " + std::to_string(p.type));
    }
}

void Decoder::LineNumbers(Fields& f) {
    uint16_t group, segment;
    Say(Base(f, group, segment));
    while (!f.AtEnd()) {
        Line l;
        l.segment = segment;
        l.number = f.U16();
        l.offset = f.Wide();
        m_.lines.push_back(l);
        Say("line " + std::to_string(l.number) + " offset " + Hex(l.offset));
    }
}

void Decoder::Names(Fields& f) {
    std::string s;
    while (!f.AtEnd()) {
        // Numbering runs on across records, and types 0x96 and 0xCA fill the same list: three
        // names in one record make the next record's first name number 4.
        m_.lnames.push_back(f.Name());
        s += (s.empty() ? "" : " ") + std::to_string(m_.lnames.size()) + " " +
             Quote(m_.lnames.back());
    }
    Say(s);
}

void Decoder::SegmentDef(Fields& f) {
    Segment s;
    s.acbp = f.U8();
    // The top three bits hold the alignment: 0xA9 >> 5 is 5, which AlignmentBytes turns into 4
    // bytes.
    int align = s.acbp >> 5;
    // Only an absolute segment has these two fields. They stand before the length, so skipping
    // them would misread everything after.
    if (align == 0) {
        s.frame = f.U16();
        s.frame_offset = f.U8();
    }
    if (align == 6 || align == 7)
        f.Fail("alignment field " + std::to_string(align) + " is not defined");
    s.length = f.Wide();
    bool big = s.acbp & 0x02;
    // A full segment is one byte more than the length field can express: 16 bits end at 0xFFFF, so
    // 0x10000 is written as length 0 with this bit set. Any other length contradicts the bit.
    if (big) {
        if (s.length != 0) f.Fail("big segment with a non-zero length");
        s.length = f.wide() ? 0x100000000ull : 0x10000;
    }
    // Name, class and overlay follow in this order; one statement each keeps the reads in
    // sequence.
    s.name = NameRef(f, f.Index());
    s.class_name = NameRef(f, f.Index());
    s.overlay = NameRef(f, f.Index());
    s.use32 = s.acbp & 0x01;
    std::string access;
    if (m_.easy386) {
        // The access byte of Easy OMF-386: bit 0x04 marks a 32-bit segment,
        // and a segment without the byte is 32-bit.
        s.use32 = true;
        if (!f.AtEnd()) {
            uint8_t a = f.U8();
            s.use32 = a & 0x04;
            access = " access " + Hex(a);
        }
    }
    if (!f.AtEnd()) f.Fail("bytes after the overlay name");
    // Added only after every check has passed; the new size of the list is the segment's index.
    m_.segments.push_back(s);
    Say(std::to_string(m_.segments.size()) + " " + Quote(s.name) + " class " + Quote(s.class_name) +
        " overlay " + Quote(s.overlay) + " acbp " + Hex(s.acbp) + " align " +
        std::to_string(s.AlignmentBytes()) + " combine " + std::to_string(s.Combine()) +
        (s.use32 ? " use32" : " use16") + " length " + Hex(s.length) + access);
}

void Decoder::GroupDef(Fields& f) {
    Group g;
    g.name = NameRef(f, f.Index());
    // The group is not in the list yet, so its number is the size plus one.
    std::string s = std::to_string(m_.groups.size() + 1) + " " + Quote(g.name);
    while (!f.AtEnd()) {
        // Each component is an 0xFF byte and then a segment index, which SegmentRef checks before
        // it is stored.
        if (f.U8() != 0xFF) f.Fail("group component other than a segment index");
        uint16_t i = f.Index();
        s += " " + SegmentRef(f, i);
        g.segments.push_back(i);
    }
    m_.groups.push_back(g);
    Say(s);
}

// Reads the index that a frame or target method calls for, checks it against the lists defined so
// far and appends the description to text. When the method needs no index, datum is left as the
// caller set it.
void Decoder::Datum(Fields& f, bool frame, uint8_t method, uint16_t& datum, std::string& text) {
    text += frame ? " frame F" : " target T";
    text += std::to_string(method);
    // Frame methods 4 and 5 return here without consuming a byte, as they carry no index; 3, 6 and
    // 7 are refused. Target methods go on to the read below.
    if (frame ? method > 2 : false) {
        if (method == 3 || method > 5)
            f.Fail("frame method F" + std::to_string(method) + " is not defined");
        return;
    }
    datum = f.Index();
    switch (method) {
        case 0:
            text += " segment " + SegmentRef(f, datum);
            break;
        case 1:
            text += " group " + GroupRef(f, datum);
            break;
        case 2:
            text += " external " + ExternalRef(f, datum);
            break;
        default:
            f.Fail("target method T3 (frame number) is not supported");
    }
}

// Gives only the place and the kind. Fixups appends frame, target and displacement as it parses
// them, which keeps the use of threads visible in the dump.
std::string Decoder::FixupText(const Fixup& x) {
    std::string s = "fixup " + Hex(x.data_offset) + " " + LocationName(x.location) +
                    (x.segment_relative ? " segment-relative" : " self-relative");
    return s;
}

void Decoder::CheckFixup(Fields& f, const Fixup& x, size_t content_size) {
    int size = LocationSize(x.location);
    if (size == 0) f.Fail("location type " + std::to_string(x.location) + " is not defined");
    // The whole field must fit: a 4-byte location at offset 0 fits a 4-byte record exactly, at
    // offset 1 it does not.
    if (x.data_offset + size > content_size)
        f.Fail("fix-up at " + Hex(x.data_offset) + " (" + std::to_string(size) +
               " bytes) lies outside its data record of " + std::to_string(content_size) +
               " bytes");
}

// A record mixes two kinds of entry, told apart by the top bit of the first byte: clear defines a
// thread, set is a fix-up. Threads survive the record, so a later FIXUPP can use them.
void Decoder::Fixups(Fields& f) {
    while (!f.AtEnd()) {
        uint8_t b = f.U8();
        if (!(b & 0x80)) {
            // THREAD: 0 D 0 method(3) number(2).
            bool frame = b & 0x40;
            // For example 0x54 is frame thread 0 with method (0x54 >> 2) & 7 = 5, which has no
            // datum.
            uint8_t method = (b >> 2) & 7;
            int number = b & 3;
            if (b & 0x20) f.Fail("thread subrecord with bit 5 set");
            // A target method has only two bits; the third says whether a displacement is present,
            // which is stated per fix-up instead.
            if (!frame) method &= 3;
            Thread& t = threads_[frame][number];
            std::string text;
            // Datum writes nothing for frame methods 4 and 5, so without this a redefined thread
            // would keep its old index.
            t.datum = 0;
            Datum(f, frame, method, t.datum, text);
            t.method = method;
            t.defined = true;
            Say(std::string("thread ") + (frame ? "frame " : "target ") + std::to_string(number) +
                text);
            continue;
        }
        Fixup x;
        x.segment_relative = b & 0x40;
        uint8_t loc = (b >> 2) & 0x0F;
        // Only the even record type uses the other numbering. They are mapped to the standard
        // codes here, so LocationSize and LocationName need to know one set.
        if (m_.easy386 && !(Rec().type & 1)) {
            // Easy OMF-386 numbers its 32-bit forms 5 and 6.
            if (loc == 5)
                loc = kOffset32;
            else if (loc == 6)
                loc = kPointer32;
        }
        x.location = loc;
        // A 10-bit offset into the data record, with its top two bits in the first byte: E5 20
        // gives (1 << 8) | 0x20 = 0x120. It cannot exceed 0x3FF.
        x.data_offset = ((b & 3) << 8) | f.U8();
        uint8_t fixdat = f.U8();
        std::string text;
        // The frame is either a thread number in bits 4 and 5 or a method in bits 4 to 6 with its
        // datum following.
        if (fixdat & 0x80) {
            x.frame_thread = (fixdat >> 4) & 3;
            const Thread& t = threads_[1][x.frame_thread];
            if (!t.defined)
                f.Fail("frame thread " + std::to_string(x.frame_thread) + " is not defined");
            // Method and datum are copied into the fix-up, so redefining the thread later does not
            // change fix-ups already read.
            x.frame_method = t.method;
            x.frame_datum = t.datum;
            text +=
                " frame thread " + std::to_string(x.frame_thread) + " F" + std::to_string(t.method);
            if (t.method <= 2) text += " " + std::to_string(t.datum);
        } else {
            x.frame_method = (fixdat >> 4) & 7;
            Datum(f, true, x.frame_method, x.frame_datum, text);
        }
        // The same choice for the target, with the threads of the other row. A thread brings its
        // datum along, so no index is read from the record.
        if (fixdat & 0x08) {
            x.target_thread = fixdat & 3;
            const Thread& t = threads_[0][x.target_thread];
            if (!t.defined)
                f.Fail("target thread " + std::to_string(x.target_thread) + " is not defined");
            x.target_method = t.method;
            x.target_datum = t.datum;
            text += " target thread " + std::to_string(x.target_thread) + " T" +
                    std::to_string(t.method) + " " + std::to_string(t.datum);
        } else {
            x.target_method = fixdat & 3;
            Datum(f, false, x.target_method, x.target_datum, text);
        }
        // Comes last, after whatever datums were present; a set 0x04 bit means it is absent.
        if (!(fixdat & 0x04)) x.displacement = f.Wide();
        text += " disp " + Hex(x.displacement);
        if (last_data_ < 0) f.Fail("fix-up without a data record before it");
        if (last_is_comdat_) {
            // last_data_ indexes either m_.comdats or m_.data, and last_is_comdat_ says which, so
            // the two must be set together.
            Comdat& c = m_.comdats[last_data_];
            if (c.flags & 0x02) f.Fail("fix-up in iterated COMDAT data is not supported");
            CheckFixup(f, x, c.content.size());
            c.fixups.push_back(x);
        } else {
            DataRecord& d = m_.data[last_data_];
            // The stored content is already expanded, whereas an offset in the fix-up would count
            // bytes of the packed record.
            if (d.iterated) f.Fail("fix-up in a LIDATA record is not supported");
            CheckFixup(f, x, d.content.size());
            d.fixups.push_back(x);
        }
        Say(FixupText(x) + text);
    }
}

void HexLines(const std::vector<uint8_t>& v, std::vector<std::string>& out) {
    for (size_t i = 0; i < v.size(); i += 16) {
        char b[80];
        int n = snprintf(b, sizeof b, "  %04zx:", i);
        for (size_t j = i; j < v.size() && j < i + 16; ++j)
            n += snprintf(b + n, sizeof b - n, " %02x", v[j]);
        out.push_back(b);
    }
}

void Decoder::EnumeratedData(Fields& f) {
    DataRecord d;
    // Ties the data to its record by index, which stays valid when the record list grows.
    d.record = current_;
    d.segment = f.Index();
    std::string seg = SegmentRef(f, d.segment);
    d.offset = f.Wide();
    d.content = f.Rest();
    Say("segment " + seg + " offset " + Hex(d.offset) + " length " +
        std::to_string(d.content.size()));
    // Must come before the move below, which empties d.
    HexLines(d.content, Rec().dump);
    m_.data.push_back(std::move(d));
    // From now on FIXUPP entries apply to this record, until the next data or COMDAT record
    // replaces it.
    last_data_ = static_cast<long>(m_.data.size() - 1);
    last_is_comdat_ = false;
}

// Data blocks: repeat count, block count, then either nested blocks or a
// counted content string, repeated.
void Decoder::IteratedBlocks(Fields& f, size_t end, std::vector<uint8_t>& out, int depth) {
    // The nesting comes from the input, so the recursion needs a limit; the outermost block is
    // depth 0.
    if (depth > 16) f.Fail("LIDATA blocks nested too deeply");
    // The repeat count is 32-bit only in the 386 record; Easy OMF-386 keeps 16.
    uint32_t repeat = (Rec().type & 1) ? f.U32() : f.U16();
    uint16_t blocks = f.U16();
    // Collects one copy of this block's content; nested blocks append to it before it is repeated
    // as a whole. An inner block of 2 bytes repeated 3 times gives 6, and an outer repeat of 2
    // then adds 12 bytes to out.
    std::vector<uint8_t> one;
    if (blocks == 0) {
        uint8_t n = f.U8();
        if (n > f.Left()) f.Fail("LIDATA content runs past the record");
        for (int i = 0; i < n; ++i) one.push_back(f.U8());
    } else {
        for (uint16_t i = 0; i < blocks; ++i) {
            if (f.Pos() >= end) f.Fail("LIDATA block count runs past the record");
            IteratedBlocks(f, end, one, depth + 1);
        }
    }
    // Checked before any copying, and in 64 bits, since the largest repeat count times even a few
    // bytes overflows 32. Nested blocks are checked the same way against the content they build.
    if (uint64_t(repeat) * one.size() + out.size() > (64u << 20))
        f.Fail("LIDATA expands past 64 MB");
    // Written after the nested calls, so inner blocks appear above the block that holds them,
    // indented by depth.
    Say(std::string(2 * depth + 2, ' ') + "repeat " + std::to_string(repeat) + " blocks " +
        std::to_string(blocks) + " bytes " + std::to_string(one.size()));
    // With nothing to copy, the loop would still run up to 2**32-1 times.
    if (!one.empty())
        for (uint32_t i = 0; i < repeat; ++i) out.insert(out.end(), one.begin(), one.end());
}

void Decoder::IteratedData(Fields& f) {
    DataRecord d;
    d.record = current_;
    d.iterated = true;
    d.segment = f.Index();
    std::string seg = SegmentRef(f, d.segment);
    d.offset = f.Wide();
    Say("segment " + seg + " offset " + Hex(d.offset));
    // The limit is the end of the whole record, and blocks are read one after another until it is
    // reached.
    size_t end = Rec().data.size();
    while (!f.AtEnd()) IteratedBlocks(f, end, d.content, 0);
    Say("expanded length " + std::to_string(d.content.size()));
    HexLines(d.content, Rec().dump);
    m_.data.push_back(std::move(d));
    last_data_ = static_cast<long>(m_.data.size() - 1);
    last_is_comdat_ = false;
}

uint32_t Decoder::ComdefLength(Fields& f) {
    uint8_t b = f.U8();
    // Small values are the byte itself; a larger one has a prefix telling its width. For example
    // 84 00 00 01 is the 3-byte value 0x010000 = 65536.
    if (b < 0x80) return b;
    switch (b) {
        case 0x81:
            return f.U16();
        case 0x84:
            return f.U24();
        case 0x88:
            return f.U32();
        default:
            f.Fail("COMDEF length prefix " + Hex(b) + " is not defined");
    }
}

// Communals join the externals' list and numbering, so a fix-up refers to either kind by the same
// sort of index.
void Decoder::Communals(Fields& f, bool local) {
    while (!f.AtEnd()) {
        External e;
        e.name = f.Name();
        e.type = f.Index();
        e.local = local;
        e.communal = true;
        e.data_type = f.U8();
        std::string s = std::to_string(m_.externals.size() + 1) + " " + Quote(e.name) + " type " +
                        std::to_string(e.type);
        // A far item stores an element count and then an element size, while a near one has a
        // single size, kept in count. Reading the wrong number of lengths would misplace the next
        // name.
        if (e.data_type == 0x61) {
            e.count = ComdefLength(f);
            e.element_size = ComdefLength(f);
            s +=
                " far count " + std::to_string(e.count) + " size " + std::to_string(e.element_size);
        } else if (e.data_type == 0x62) {
            e.count = ComdefLength(f);
            s += " near size " + std::to_string(e.count);
        } else {
            f.Fail("COMDEF data type " + Hex(e.data_type) + " is not supported");
        }
        m_.externals.push_back(e);
        Say(s);
    }
}

void Decoder::ComdatRecord(Fields& f) {
    Comdat c;
    c.record = current_;
    c.flags = f.U8();
    c.attributes = f.U8();
    c.align = f.U8();
    c.offset = f.Wide();
    c.type = f.Index();
    std::string s = "flags " + Hex(c.flags) + " attributes " + Hex(c.attributes) + " align " +
                    std::to_string(c.align) + " offset " + Hex(c.offset) + " type " +
                    std::to_string(c.type);
    // The base is present only when the low four attribute bits are 0; otherwise the name index
    // comes next, and group and segment keep their initial values.
    if ((c.attributes & 0x0F) == 0) s += " " + Base(f, c.group, c.segment);
    c.name = f.Index();
    s += " name " + Quote(NameRef(f, c.name));
    Say(s);
    // Flag 0x02 means the data is packed in the same blocks as LIDATA. It is expanded here, and
    // Fixups later refuses entries for such a record.
    if (c.flags & 0x02) {
        size_t end = Rec().data.size();
        while (!f.AtEnd()) IteratedBlocks(f, end, c.content, 0);
    } else {
        c.content = f.Rest();
    }
    HexLines(c.content, Rec().dump);
    m_.comdats.push_back(std::move(c));
    // An index into m_.comdats this time, which the flag below records.
    last_data_ = static_cast<long>(m_.comdats.size() - 1);
    last_is_comdat_ = true;
}

// Adds to the same list as LineNumbers, but ties each line to a COMDAT by its name index instead
// of to a segment.
void Decoder::LineSymbols(Fields& f) {
    uint8_t flags = f.U8();
    uint16_t name = f.Index();
    Say("flags " + Hex(flags) + " name " + Quote(NameRef(f, name)));
    while (!f.AtEnd()) {
        Line l;
        l.comdat_name = name;
        l.number = f.U16();
        l.offset = f.Wide();
        m_.lines.push_back(l);
        Say("line " + std::to_string(l.number) + " offset " + Hex(l.offset));
    }
}

void Decoder::Decode(size_t index) {
    current_ = index;
    Record& r = Rec();
    // The width is settled before the record is decoded, so a comment that turns on Easy OMF-386
    // does not affect its own reading.
    Fields f(r, Wide());
    // Even and odd types share a handler, as only the field width differs and Fields already knows
    // it. A type listed without its odd twin is accepted in that form alone.
    switch (r.type) {
        case 0x80:
        case 0x82:
            Header(f);
            break;
        case 0x88:
            Comment(f);
            break;
        case 0x8A:
        case 0x8B:
            ModuleEnd(f);
            break;
        case 0x8C:
            Externals(f, false);
            break;
        case 0xB4:
            Externals(f, true);
            break;
        case 0x90:
        case 0x91:
            Publics(f, false);
            break;
        case 0xB6:
        case 0xB7:
            Publics(f, true);
            break;
        case 0x94:
        case 0x95:
            LineNumbers(f);
            break;
        case 0x96:
        case 0xCA:
            Names(f);
            break;
        case 0x98:
        case 0x99:
            SegmentDef(f);
            break;
        case 0x9A:
            GroupDef(f);
            break;
        case 0x9C:
        case 0x9D:
            Fixups(f);
            break;
        case 0xA0:
        case 0xA1:
            EnumeratedData(f);
            break;
        case 0xA2:
        case 0xA3:
            IteratedData(f);
            break;
        case 0xB0:
            Communals(f, false);
            break;
        case 0xB8:
            Communals(f, true);
            break;
        case 0xC2:
        case 0xC3:
            ComdatRecord(f);
            break;
        case 0xC4:
        case 0xC5:
            LineSymbols(f);
            break;
        default:
            // An unknown type stops the read instead of being skipped.
            f.Fail("record type is not supported");
    }
}

}  // namespace

int Segment::AlignmentBytes() const {
    // Indexed by the alignment bits. Entry 0 is the absolute segment, which has no alignment; the
    // last two are the values SegmentDef refuses.
    static const int bytes[] = {0, 1, 2, 16, 256, 4, 0, 0};
    return bytes[acbp >> 5];
}

// Bytes a fix-up changes at its place. The result 0 marks an undefined type, and CheckFixup relies
// on that to refuse it.
int LocationSize(uint8_t location) {
    switch (location) {
        case kLowByte:
        case kHighByte:
            return 1;
        case kOffset16:
        case kBase:
        case kLoaderOffset16:
            return 2;
        case kPointer16:
        case kOffset32:
        case kLoaderOffset32:
            return 4;
        case kPointer32:
            // A 4-byte offset and a 2-byte segment part.
            return 6;
        default:
            return 0;
    }
}

const char* LocationName(uint8_t location) {
    switch (location) {
        case kLowByte:
            return "low-byte";
        case kOffset16:
            return "offset16";
        case kBase:
            return "base";
        case kPointer16:
            return "pointer16:16";
        case kHighByte:
            return "high-byte";
        case kLoaderOffset16:
            return "loader-offset16";
        case kOffset32:
            return "offset32";
        case kPointer32:
            return "pointer16:32";
        case kLoaderOffset32:
            return "loader-offset32";
        default:
            return "?";
    }
}

const char* RecordName(uint8_t type) {
    switch (type) {
        case 0x80:
            return "THEADR";
        case 0x82:
            return "LHEADR";
        case 0x88:
            return "COMENT";
        case 0x8A:
        case 0x8B:
            return "MODEND";
        case 0x8C:
            return "EXTDEF";
        case 0x90:
        case 0x91:
            return "PUBDEF";
        case 0x94:
        case 0x95:
            return "LINNUM";
        case 0x96:
            return "LNAMES";
        case 0x98:
        case 0x99:
            return "SEGDEF";
        case 0x9A:
            return "GRPDEF";
        case 0x9C:
        case 0x9D:
            return "FIXUPP";
        case 0xA0:
        case 0xA1:
            return "LEDATA";
        case 0xA2:
        case 0xA3:
            return "LIDATA";
        case 0xB0:
            return "COMDEF";
        case 0xB4:
            return "LEXTDEF";
        case 0xB6:
        case 0xB7:
            return "LPUBDEF";
        case 0xB8:
            return "LCOMDEF";
        case 0xC2:
        case 0xC3:
            return "COMDAT";
        case 0xC4:
        case 0xC5:
            return "LINSYM";
        case 0xCA:
            return "LLNAMES";
        default:
            return "";
    }
}

// Checks the framing of one record at a time and decodes it before looking at the next, so a fault
// in an early record is reported ahead of later ones. Any fault throws OmfError and no partial
// module is returned.
Module ReadModule(const std::vector<uint8_t>& bytes) {
    Module m;
    Decoder d(m);
    size_t pos = 0;
    while (!d.Ended()) {
        char where[48];
        snprintf(where, sizeof where, "record at 0x%zx: ", pos);
        if (pos == bytes.size()) throw OmfError(std::string(where) + "the file ends before MODEND");
        // The smallest record has a type byte, two length bytes and a checksum. The test also
        // makes the reads of the length below stay inside the file.
        if (bytes.size() - pos < 4) throw OmfError(std::string(where) + "truncated record header");
        Record r;
        r.position = static_cast<uint32_t>(pos);
        r.type = bytes[pos];
        // Low byte first; the length counts the data and the checksum, but not the three bytes
        // before them.
        size_t length = bytes[pos + 1] | (bytes[pos + 2] << 8);
        if (length == 0) throw OmfError(std::string(where) + "length 0 leaves no checksum");
        if (pos + 3 + length > bytes.size())
            throw OmfError(std::string(where) + "length " + std::to_string(length) +
                           " runs past the file");
        if (m.records.empty() && r.type != 0x80 && r.type != 0x82)
            throw OmfError(std::string(where) + "a module starts with THEADR");
        uint8_t sum = 0;
        // All bytes of a record, checksum included, must sum to 0 modulo 256: 8A 02 00 00 sums to
        // 0x8C, so its checksum is 0x74.
        for (size_t i = pos; i < pos + 3 + length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        if (sum != 0) {
            char b[96];
            snprintf(b, sizeof b, "%s checksum 0x%02x does not sum to 0 (off by 0x%02x)",
                     RecordName(r.type), bytes[pos + 2 + length], sum);
            throw OmfError(where + std::string(b));
        }
        // Leaves out the three header bytes and the final checksum, so the decoders see length - 1
        // bytes of data.
        r.data.assign(bytes.begin() + pos + 3, bytes.begin() + pos + 2 + length);
        // The record goes into the module before it is decoded, because the decoder finds it by
        // index and writes the dump lines into it.
        m.records.push_back(std::move(r));
        d.Decode(m.records.size() - 1);
        pos += 3 + length;
    }
    if (pos != bytes.size()) {
        char b[64];
        snprintf(b, sizeof b, "0x%zx bytes after MODEND", bytes.size() - pos);
        throw OmfError(b);
    }
    return m;
}

Module ReadModuleFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OmfError(path + ": cannot open");
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    try {
        return ReadModule(bytes);
    } catch (const OmfError& e) {
        // Puts the path in front of the message, which otherwise gives only the place within the
        // file.
        throw OmfError(path + ": " + e.what());
    }
}

}  // namespace omf

namespace omf {

SegmentImage BuildSegmentImage(const Module& m, uint16_t segment) {
    // Segments count from 1. With at(), an index of 0 or one past the list throws
    // std::out_of_range, not OmfError.
    const Segment& s = m.segments.at(segment - 1);
    SegmentImage image;
    // Tested before the allocation, since a big 32-bit segment has a length of 2**32.
    if (s.length > (64u << 20)) throw OmfError("segment " + s.name + " is too large for an image");
    // Bytes that no data record covers stay zero.
    image.bytes.assign(s.length, 0);
    for (const DataRecord& d : m.data) {
        if (d.segment != segment) continue;
        // Added in 64 bits, so an offset near 2**32 cannot wrap round and pass.
        if (uint64_t(d.offset) + d.content.size() > s.length)
            throw OmfError("data record at offset " + Hex(d.offset) +
                           " runs past the end of segment " + s.name);
        // Records are applied in file order, so where two overlap the later one wins.
        std::copy(d.content.begin(), d.content.end(), image.bytes.begin() + d.offset);
        // A fix-up's offset counts from its data record; adding the record's offset makes it count
        // from the segment. A record at 0x400 with a fix-up at 0x12 gives 0x412.
        for (const Fixup& x : d.fixups) image.fixups.push_back({d.offset + x.data_offset, x});
    }
    return image;
}

std::string DescribeFixup(const Module& m, const Fixup& x) {
    auto datum = [&](uint8_t method, uint16_t i, bool frame) -> std::string {
        // Frame methods 4 and 5 have no index, so they are answered before the look-ups, where i -
        // 1 would be out of range.
        if (frame && method == 4) return "(location)";
        if (frame && method == 5) return "(target)";
        switch (method) {
            case 0:
                return "segment " + m.segments.at(i - 1).name;
            case 1:
                return "group " + m.groups.at(i - 1).name;
            case 2:
                return "external " + m.externals.at(i - 1).name;
            default:
                return "?";
        }
    };
    // Unlike the dump lines, this names the final method and datum even when they came from a
    // thread.
    return std::string(LocationName(x.location)) +
           (x.segment_relative ? " segment-relative" : " self-relative") + " frame " +
           datum(x.frame_method, x.frame_datum, true) + " target " +
           datum(x.target_method, x.target_datum, false) + " disp " + Hex(x.displacement);
}

}  // namespace omf
