// A reader of Object Module Format files, written from the published OMF
// and 386 OMF record descriptions for the tests: the dumper prints what it
// reads and the loader runs it.  It shares nothing with the compiler's
// writer, so a fault in one is not mirrored by the other.
//
// Both record-type modes are read: the odd (386) record types with 32-bit
// fields, and the even types, whose fields are 16-bit unless the module
// carries the Easy OMF-386 comment (class 0xAA, "80386"), which makes them
// 32-bit too.  Every structural fault throws OmfError naming the record.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace omf {

struct OmfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fix-up location types (the LOCAT field), after the mode has been applied:
// the Easy OMF-386 numbers 5 and 6 are mapped to their 386 OMF equivalents.
enum Location : uint8_t {
    kLowByte = 0,
    kOffset16 = 1,
    kBase = 2,
    kPointer16 = 3,  // 16:16
    kHighByte = 4,
    kLoaderOffset16 = 5,
    kOffset32 = 9,
    kPointer32 = 11,  // 16:32
    kLoaderOffset32 = 13,
};

// Bytes a location type patches, 0 for an unknown type.
int LocationSize(uint8_t location);
const char* LocationName(uint8_t location);

struct Fixup {
    uint32_t data_offset = 0;      // offset in the data record's content
    bool segment_relative = true;  // the M bit; clear: self-relative
    uint8_t location = 0;
    uint8_t frame_method = 0;  // F0..F5
    uint16_t frame_datum = 0;
    uint8_t target_method = 0;  // T0..T3 (displacement folded in)
    uint16_t target_datum = 0;
    uint32_t displacement = 0;
    int frame_thread = -1, target_thread = -1;  // thread numbers used, or -1
};

struct DataRecord {
    size_t record = 0;     // index into Module::records
    uint16_t segment = 0;  // SEGDEF index
    uint32_t offset = 0;
    bool iterated = false;
    std::vector<uint8_t> content;  // expanded for LIDATA
    std::vector<Fixup> fixups;
};

struct Segment {
    std::string name, class_name, overlay;
    uint8_t acbp = 0;
    uint64_t length = 0;                   // 0x10000 / 0x100000000 with the big bit
    uint32_t frame = 0, frame_offset = 0;  // absolute segments only
    bool use32 = false;
    int AlignmentBytes() const;  // 0 for absolute
    int Combine() const { return (acbp >> 2) & 7; }
};

struct Group {
    std::string name;
    std::vector<uint16_t> segments;
};

struct Public {
    std::string name;
    uint16_t group = 0, segment = 0;
    uint32_t offset = 0;
    uint16_t type = 0;
    bool local = false;
};

// One entry of the shared external index space: EXTDEF, LEXTDEF, COMDEF
// and LCOMDEF names, numbered from 1 in record order.
struct External {
    std::string name;
    uint16_t type = 0;
    bool local = false;
    bool communal = false;
    uint8_t data_type = 0;                 // COMDEF: 0x61 far, 0x62 near
    uint32_t count = 0, element_size = 0;  // COMDEF far: count and size
    uint64_t Size() const { return data_type == 0x61 ? uint64_t(count) * element_size : count; }
};

struct Line {
    uint16_t segment = 0;      // SEGDEF index (0 for a COMDAT)
    uint16_t comdat_name = 0;  // LINSYM: the COMDAT's LNAMES index
    uint16_t number = 0;
    uint32_t offset = 0;
};

struct Comment {
    uint8_t attributes = 0, comment_class = 0;
    std::vector<uint8_t> text;
};

struct Comdat {
    size_t record = 0;
    uint8_t flags = 0, attributes = 0, align = 0;
    uint32_t offset = 0;
    uint16_t type = 0, group = 0, segment = 0, name = 0;
    std::vector<uint8_t> content;
    std::vector<Fixup> fixups;
};

struct Record {
    uint32_t position = 0;  // file offset of the type byte
    uint8_t type = 0;
    std::vector<uint8_t> data;      // without type, length and checksum
    std::vector<std::string> dump;  // what the record says, one line per item
};

struct Module {
    std::string name;  // THEADR
    bool easy386 = false;
    std::vector<Record> records;
    std::vector<std::string> lnames;  // index 1 is lnames[0]
    std::vector<Segment> segments;
    std::vector<Group> groups;
    std::vector<External> externals;
    std::vector<Public> publics;
    std::vector<DataRecord> data;
    std::vector<Comdat> comdats;
    std::vector<Line> lines;
    std::vector<Comment> comments;
    bool main_module = false, has_start = false;
    Fixup start;  // MODEND's start address when has_start

    const std::string& Lname(uint16_t index) const { return lnames.at(index - 1); }
};

// The name of a record type ("LEDATA"), or "" when the type is unknown.
const char* RecordName(uint8_t type);

// Reads one module (up to its MODEND).  Checks every record's length and
// checksum (a checksum byte of 0 is accepted, as the format allows), every
// index against the definitions before it, and that each fix-up lies inside
// its data record.
Module ReadModule(const std::vector<uint8_t>& bytes);
Module ReadModuleFile(const std::string& path);

// A segment's bytes as its data records lay them out (never-written bytes
// are 0), with every fix-up moved to its offset in the segment.
struct SegmentFixup {
    uint32_t offset = 0;
    Fixup fixup;
};
struct SegmentImage {
    std::vector<uint8_t> bytes;
    std::vector<SegmentFixup> fixups;
};
SegmentImage BuildSegmentImage(const Module& m, uint16_t segment);
// Describes a fix-up's frame and target by name ("target T2 external foo").
std::string DescribeFixup(const Module& m, const Fixup& x);

}  // namespace omf
