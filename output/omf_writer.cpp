// The OMF record writer: the module's header and end, the LNAMES pool,
// SEGDEF and GRPDEF, and LEDATA/LIDATA with their FIXUPP subrecords.
#include "output/omf_writer.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/options.h"
#include "output/omf_object.h"

// A field to patch: its offset in the record data, the record's file
// position (0 while the record is unwritten) and the patch kind.
struct OmfPatchPlace {
    uint32_t offset;
    uint32_t record_position;
    uint8_t kind;
};

namespace {
struct OmfSegmentOutput;
void OmfApplyPatch(const OmfPatchPlace& place, uint32_t value);
void OmfApplyPendingBackpatches();
}  // namespace

// A field whose value comes later, at a place known once its record is
// written.
struct OmfBackpatch {
    OmfPatchPlace place;
    OmfSegmentOutput* output;  // where it was emitted, until its record is written
    uint32_t value;
    uint8_t state;  // 0x01 value known, 0x02 record position known
};

// A label's patches in records already written.
struct LabelRefList {
    std::vector<OmfPatchPlace> places;
};

namespace {
constexpr uint32_t TSW_EASY_OMF = 0x0002, TSW_BIG_DATA_MODEL = 0x0004, TSW_FAR_DATA = 0x0010,
                   TSW_FLAT = 0x0020, TSW_USE32 = 0x0800;
constexpr uint32_t SW_TYPES = 0x01000000, SW_LOCALS = 0x02000000, SW_CODEVIEW = 0x08000000,
                   SW_DWARF = 0x10000000, SW_I_LETTER = 0x0200;
constexpr SegmentId kNoSegment = 0x7FFF;
constexpr uint8_t OMF_COMDEF = 0xB0, OMF_LCOMDEF = 0xB8, OMF_COMDAT = 0xC2, OMF_LINSYM = 0xC4;
// The data record, header included, never holds more than this.
constexpr uint32_t kDataRecordMax = 192;
constexpr uint32_t kLnamesMax = 511;

constexpr uint16_t SF_FULL = 0x01, SF_RESTART = 0x02, SF_READ_ONLY = 0x04, SF_DATA_MODE = 0x08,
                   SF_FAR_IN_CODE_DATA = 0x10, SF_FAR = 0x20, SF_CODE = 0x40,
                   SF_REGION_PENDING = 0x80;

struct OmfLabelRef {
    OmfPatchPlace place;
    LabelHandle* label;
};

struct OmfSegmentOutput {
    OmfBuffer data;
    OmfBuffer fixups;
    std::vector<OmfLabelRef> label_refs;  // fields in `data` awaiting a label
    bool in_ref_segments = false;         // listed in the writer's ref_segments
    OmfBuffer pubdefs;
    bool local_pubdefs = false;
    OmfBuffer lines;
    bool lines_pending = false;
    uint32_t pending_line = 0;  // 0: none
    bool pending_line_flag = false;
    uint32_t start = 0;  // location of the record's first content byte
    uint32_t segdef_position = 0;
    // The end of the last emulator fix-up's field: no record is cut before it.
    uint32_t hold_until = 0;
    // Front-end symbols whose linker references the next label writes.
    std::vector<uintptr_t> linker_refs;
};

struct OmfSegmentDef {
    SegmentId id;
    uint32_t flags;
    std::string name;
    uint32_t alignment;
    bool use16;
};

struct OmfSegment {
    OmfSegmentOutput* output = nullptr;
    uint32_t location = 0, emitted = 0, size = 0;
    uint16_t group_index = 0, segdef_index = 0, name_index = 0, class_index = 0;
    uint16_t flags = 0;
    SegmentId id = 0;
    bool grouped = false;
    bool bss = false;
    bool data_class = false;
    uint8_t acbp = 0;
    uint8_t header_length = 0;
    // The COMDAT: while one is open, location, size and emitted count are
    // the COMDAT's and the segment's own size waits in own_size.
    LabelHandle* comdat_label = nullptr;  // none while no COMDAT is open
    SymbolRef comdat_symbol = 0;
    int comdat_variant = 0;
    uint16_t comdat_name = 0;
    uint8_t comdat_state = 0;  // 0 none, 1 the next label opens it, 2 opened
    uint32_t comdat_total = 0;
    uint32_t own_size = 0;
    bool comdat_lines_written = false;
};

struct OmfGroup {
    uint16_t index = 0;
    uint16_t name_index = 0;
    OmfBuffer members;
};

struct OmfNameEntry {
    uint16_t index;
    std::string text;
};

struct Writer {
    std::vector<OmfNameEntry> names;
    size_t names_written = 0;
    uint16_t next_lname = 1;
    uint16_t group_count = 0;
    uint16_t segdef_count = 0;
    bool header_written = false;
    std::vector<OmfSegmentDef> pending;
    std::vector<OmfSegment> segments;
    // Where each id sits in `segments`: a file makes segments per unit, so
    // a walk would grow with the file.
    std::unordered_map<SegmentId, size_t> segment_at;
    // The segments (by position) that may hold label references: a label's
    // definition looks at these only, not at every segment of the file.
    std::vector<size_t> ref_segments;
    SegmentId current = -1;
    SegmentId code_segment = kNoSegment, const_segment = kNoSegment;
    SegmentId next_debug_id = kNoSegment;  // counts down
    SegmentId text16 = kNoSegment;         // "_TEXT16", once asked for
    uint32_t code_total = 0, data_total = 0;
    uint16_t flat_group = 0;
    OmfGroup dgroup, tls;
    bool has_data_group = true;
    uint32_t next_external = 1;
    // The open data-in-code region.
    bool region_open = false;
    uint16_t region_segment = 0;
    uint32_t region_start = 0;
    std::vector<OmfBackpatch*> backpatches;
    uint32_t emulator_index[9] = {};
    OmfBuffer extdefs;
    bool local_extdefs = false;
};
Writer w;

uint32_t Target() {
    return cg_options.target_switches;
}
bool Flat() {
    return (Target() & TSW_FLAT) != 0 && !OmfEasy386();
}

OmfSegment* OmfFindSegment(SegmentId id) {
    auto at = w.segment_at.find(id);
    return at != w.segment_at.end() ? &w.segments[at->second] : nullptr;
}

OmfSegment& AddSegment(SegmentId id) {
    w.segment_at[id] = w.segments.size();
    return w.segments.emplace_back();
}
void OmfPutDataRecordHeader(OmfSegment& seg, OmfBuffer& b, bool iterated);

OmfSegment* Current() {
    return OmfFindSegment(w.current);
}

void WriteComent(const OmfBuffer& body) {
    OmfWriteBuffer(OMF_COMENT, body);
}
void WriteComent(uint8_t comment_class, const char* text) {
    OmfBuffer b;
    OmfPutByte(b, 0x80);
    OmfPutByte(b, comment_class);
    OmfPutString(b, text);
    WriteComent(b);
}

uint8_t OmfComputeAcbp(const OmfSegmentDef& def) {
    uint8_t acbp;
    if (def.alignment <= 1)
        acbp = 0x20;
    else if (def.alignment == 2)
        acbp = 0x40;
    else if (def.alignment <= 4)
        acbp = 0xA0;
    else if (def.alignment <= 16)
        acbp = 0x60;
    else
        acbp = 0x80;
    if (def.flags & SEG_COMMON)
        acbp |= 0x18;
    else if (!((def.flags & SEG_FAR) && !(def.flags & SEG_GLOBAL)))
        acbp |= 0x08;
    if (!OmfEasy386() && (Target() & TSW_USE32) && !def.use16) acbp |= 0x01;
    return acbp;
}

void JoinGroup(OmfGroup& group, OmfSegment& seg) {
    if (group.index == 0) group.index = ++w.group_count;
    OmfPutByte(group.members, 0xFF);
    OmfPutIndex(group.members, seg.segdef_index);
    seg.grouped = true;
    seg.group_index = group.index;
}

void OmfWriteSegdef(OmfSegment& seg, const OmfSegmentDef& def) {
    seg.output = new OmfSegmentOutput;
    OmfBuffer b;
    OmfPutByte(b, seg.acbp);
    OmfPutDword(b, 0);
    OmfPutIndex(b, seg.name_index);
    OmfPutIndex(b, seg.class_index);
    OmfPutIndex(b, 1);
    if (OmfEasy386() && (!(Target() & TSW_USE32) || def.use16)) OmfPutByte(b, 0x02);
    OmfWriteNames();
    seg.output->segdef_position = OmfTellObjectFile();
    if (w.segdef_count > 32000) HostFatalError("too many segments");
    OmfWriteBuffer(OmfRecordType(OMF_SEGDEF), b);
    if (seg.flags & SF_CODE) {
        OmfBuffer c;
        OmfPutByte(c, 0x80);
        OmfPutByte(c, 0xFE);
        OmfPutByte(c, 'O');
        OmfPutIndex(c, seg.segdef_index);
        WriteComent(c);
    }
    seg.location = 0;
}

void OmfCreateSegment(const OmfSegmentDef& def) {
    OmfSegment* found = OmfFindSegment(def.id);
    if (found == nullptr) {
        found = &AddSegment(def.id);
    }
    OmfSegment& seg = *found;
    seg = OmfSegment{};
    seg.id = def.id;
    seg.flags = SF_RESTART | ((def.flags & SEG_FAR) ? SF_FAR : 0);
    seg.segdef_index = ++w.segdef_count;
    seg.group_index = seg.segdef_index;
    seg.acbp = OmfComputeAcbp(def);
    const char* class_name;
    std::string name = def.name;
    OmfGroup* group = nullptr;
    if (def.flags & SEG_CODE) {
        class_name = "CODE";
        seg.flags |= SF_CODE | SF_READ_ONLY;
        if (!(def.flags & SEG_OWN_NAME) && (Target() & TSW_BIG_CODE))
            name = std::string(HostModuleName()) + def.name;
    } else if (def.flags & SEG_FAR) {
        class_name = (def.flags & SEG_READ_ONLY) ? "FAR_CONST" : "FAR_DATA";
    } else if (def.flags & SEG_THREAD) {
        class_name = "TLS";
        group = &w.tls;
    } else {
        class_name = (def.flags & (SEG_COMMON | SEG_CONSTANTS | SEG_INIT)) ? "DATA" : "BSS";
        if (w.has_data_group) group = &w.dgroup;
        const char* prefix = HostAuxText(0, HostAuxRequest::DataGroupName);
        if (prefix != nullptr) name = std::string(prefix) + def.name;
    }
    if (def.flags & SEG_READ_ONLY) seg.flags |= SF_READ_ONLY;
    const char* override_name = HostAuxText(static_cast<HostValue>(static_cast<uint16_t>(def.id)),
                                            HostAuxRequest::CommonClassName);
    if (override_name != nullptr) class_name = override_name;
    seg.bss = std::strcmp(class_name, "BSS") == 0;
    seg.data_class = std::strcmp(class_name, "DATA") == 0;
    seg.name_index = OmfAddName(name.c_str(), "", true);
    seg.class_index = OmfAddName(class_name, "", true);
    if (group != nullptr) JoinGroup(*group, seg);
    OmfWriteSegdef(seg, def);
}

void WriteGroup(const OmfGroup& group) {
    OmfBuffer b;
    OmfPutIndex(b, group.name_index);
    b.bytes.insert(b.bytes.end(), group.members.bytes.begin(), group.members.bytes.end());
    OmfWriteBuffer(OMF_GRPDEF, b);
}

char OmfGetMemoryModelLetter() {
    uint32_t t = Target();
    if (t & TSW_BIG_CODE) {
        if (!(t & TSW_BIG_DATA_MODEL)) return 'm';
        return (t & TSW_FAR_DATA) ? 'l' : 'h';
    }
    if (t & TSW_BIG_DATA_MODEL) return 'c';
    return (t & TSW_FLAT) ? 'f' : 's';
}

void OmfPutTargetString() {
    uint16_t processor = cg_options.processor;
    char text[6];
    int level = processor & 0x0F;
    text[0] = level >= 3 ? '3' : level == 2 ? '2' : '0';
    text[1] = OmfGetMemoryModelLetter();
    text[2] = 'O';
    text[3] = ((processor >> 4) & 7) == 0 ? 'c' : (processor & 0x80) ? 'e' : 'p';
    text[4] = (cg_options.switches & SW_I_LETTER) ? 'i' : 'd';
    text[5] = 0;
    WriteComent(0x9B, text);
}

void OmfFinishCurrentSegment(OmfSegment& seg) {
    SegmentId saved = w.current;
    w.current = seg.id;
    OmfFlushSegmentRecords();
    if (seg.comdat_label != nullptr) OmfEndComdat();
    w.current = saved;
    if (seg.flags & SF_CODE) w.code_total += seg.size + seg.comdat_total;
    // Only class DATA counts as data; BSS and the rest do not.
    else if (seg.data_class)
        w.data_total += seg.size + seg.comdat_total;
    // The SEGDEF's length field has 32 bits in both modes, where the big bit
    // means 4 GB: a full 16-bit segment's 64 KB is written as it is, and only
    // a full 32-bit segment takes the big bit.
    bool full = (seg.flags & SF_FULL) != 0;
    if (full && (seg.acbp & 0x01)) {
        uint8_t acbp = static_cast<uint8_t>(seg.acbp | 0x02);
        OmfPatchRecord(seg.output->segdef_position, 0, &acbp, 1);
    } else {
        uint32_t length = full ? 0x10000 : seg.size;
        uint8_t size[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                           uint8_t(length >> 24)};
        OmfPatchRecord(seg.output->segdef_position, 1, size, 4);
    }
    delete seg.output;
    seg.output = nullptr;
}

void WriteStartupNames() {
    OmfFlushExtdefs();
    OmfBuffer b;
    for (HostValue code = HostAuxInfo(0, HostAuxRequest::NextStartupCode); code != 0;
         code = HostAuxInfo(code, HostAuxRequest::NextStartupCode)) {
        const char* name = HostAuxText(code, HostAuxRequest::StartupName);
        if (name == nullptr) continue;
        OmfPutName(b, name);
        OmfPutByte(b, 0);
        if (b.bytes.size() >= kDataRecordMax) {
            OmfWriteBuffer(OMF_EXTDEF, b);
            b.bytes.clear();
        }
    }
    if (!b.bytes.empty()) OmfWriteBuffer(OMF_EXTDEF, b);
}

void WriteLibraries() {
    for (HostValue lib = HostAuxInfo(0, HostAuxRequest::NextLibrary); lib != 0;
         lib = HostAuxInfo(lib, HostAuxRequest::NextLibrary)) {
        const char* text = HostAuxText(lib, HostAuxRequest::LibraryText);
        if (text != nullptr && text[0] != 0) WriteComent(0x9F, text + 1);
    }
}
}  // namespace

// ---- Buffers

void OmfPutByte(OmfBuffer& b, uint8_t v) {
    b.bytes.push_back(v);
}
void OmfPutWord(OmfBuffer& b, uint16_t v) {
    b.bytes.push_back(uint8_t(v));
    b.bytes.push_back(uint8_t(v >> 8));
}
void OmfPutDword(OmfBuffer& b, uint32_t v) {
    OmfPutWord(b, uint16_t(v));
    OmfPutWord(b, uint16_t(v >> 16));
}
void OmfPutIndex(OmfBuffer& b, uint32_t index) {
    if (index > 0x7FFF) HostFatalError("Object file too large");
    if (index < 0x80) {
        OmfPutByte(b, uint8_t(index));
    } else {
        OmfPutByte(b, uint8_t(0x80 | (index >> 8)));
        OmfPutByte(b, uint8_t(index));
    }
}
void OmfPutName(OmfBuffer& b, const char* name) {
    size_t length = std::strlen(name);
    if (length > 255) {
        std::string text = std::string("Name too long for the object file: ") + name;
        HostMessageText(HostMessageKind::Error, text.c_str());
        OmfMarkObjectForDeletion();
        length = 255;
    }
    OmfPutByte(b, uint8_t(length));
    b.bytes.insert(b.bytes.end(), name, name + length);
}
void OmfPutString(OmfBuffer& b, const char* text) {
    b.bytes.insert(b.bytes.end(), text, text + std::strlen(text));
}
void OmfWriteBuffer(uint8_t type, const OmfBuffer& b) {
    OmfWriteRecord(type, b.bytes.data(), static_cast<uint32_t>(b.bytes.size()));
}

bool OmfEasy386() {
    return (Target() & TSW_EASY_OMF) != 0;
}
uint8_t OmfRecordType(uint8_t type) {
    return OmfEasy386() ? type : uint8_t(type + 1);
}

// ---- Names

uint16_t OmfAddName(const char* part1, const char* part2, bool add) {
    std::string text = std::string(part1) + part2;
    for (const OmfNameEntry& e : w.names)
        if (e.text == text) return e.index;
    if (!add) return 0;
    w.names.push_back({w.next_lname++, text});
    return w.names.back().index;
}

void OmfWriteNames() {
    OmfBuffer b;
    for (; w.names_written < w.names.size(); ++w.names_written) {
        const std::string& text = w.names[w.names_written].text;
        size_t length = text.size() > 255 ? 255 : text.size();
        if (!b.bytes.empty() && b.bytes.size() + 1 + length > kLnamesMax) {
            OmfWriteBuffer(OMF_LNAMES, b);
            b.bytes.clear();
        }
        OmfPutName(b, text.c_str());
    }
    if (!b.bytes.empty()) OmfWriteBuffer(OMF_LNAMES, b);
}

bool OmfFlushNames() {
    // Also a step of the allocator's recovery: only while a module is open.
    if (!w.header_written) return false;
    OmfWriteNames();
    bool freed = !w.names.empty();
    w.names.clear();
    w.names_written = 0;
    return freed;
}

// ---- The module

void OmfInit() {
    for (OmfSegment& s : w.segments) delete s.output;
    w = Writer{};
    SetRecoveryHook(RECOVER_OMF_NAMES, OmfFlushNames);
}

void OmfDefineSegment(SegmentId id, uint32_t attributes, const char* name, uint32_t alignment,
                      const char* class_override) {
    (void)class_override;
    OmfSegmentDef def{id, attributes, name, alignment, false};
    if (attributes & SEG_CODE) {
        if (w.code_segment == kNoSegment) w.code_segment = id;
        if (cg_options.size_speed == 0 && def.alignment < 16) def.alignment = 16;
    }
    if (attributes & SEG_CONSTANTS) w.const_segment = id;
    if (w.header_written)
        OmfCreateSegment(def);
    else
        w.pending.push_back(def);
}

void OmfWriteHeader() {
    std::vector<OmfSegmentDef> pending = std::move(w.pending);
    SegmentId code = w.code_segment, constants = w.const_segment, text16 = w.text16;
    SegmentId next_debug_id = w.next_debug_id;
    OmfInit();
    w.code_segment = code;
    w.const_segment = constants;
    w.text16 = text16;
    w.next_debug_id = next_debug_id;
    OmfResetObjectFile();
    w.header_written = true;
    OmfBuffer theadr;
    const char* source = HostAuxText(0, HostAuxRequest::SourceFilePath);
    OmfPutName(theadr, source != nullptr ? source : "");
    OmfWriteBuffer(OMF_THEADR, theadr);
    if (OmfEasy386())
        WriteComent(0xAA, "80386");
    else if (Target() & TSW_FLAT)
        WriteComent(0xAA, "OS220");
    OmfPutTargetString();
    uint32_t debug = cg_options.switches;
    if ((Target() & TSW_FLAT) && (debug & SW_DWARF)) WriteComent(0xFE, "F");
    if (!(debug & (SW_DWARF | SW_CODEVIEW))) {
        OmfBuffer b;
        OmfPutByte(b, 0x80);
        OmfPutByte(b, 0xFE);
        OmfPutByte(b, 'D');
        OmfPutByte(b, 1);
        OmfPutByte(b, (debug & (SW_TYPES | SW_LOCALS)) ? 3 : 0);
        const char* language = HostAuxText(0, HostAuxRequest::LanguageName);
        OmfPutString(b, language != nullptr ? language : "");
        WriteComent(b);
    }
    for (HostValue dep = HostAuxInfo(0, HostAuxRequest::NextDependency); dep != 0;
         dep = HostAuxInfo(dep, HostAuxRequest::NextDependency)) {
        OmfBuffer b;
        OmfPutByte(b, 0x80);
        OmfPutByte(b, 0xE9);
        const uint32_t* stamp =
            HostValuePointer<const uint32_t>(HostAuxInfo(dep, HostAuxRequest::DependencyTime));
        OmfPutDword(b, stamp != nullptr ? *stamp : 0);
        const char* name = HostAuxText(dep, HostAuxRequest::DependencyName);
        OmfPutName(b, name != nullptr ? name : "");
        WriteComent(b);
    }
    WriteComent(0xE9, "");
    for (const char* standard : {"", "CODE", "DATA", "BSS", "TLS"}) OmfAddName(standard, "", true);
    uint16_t flat_name = Flat() ? OmfAddName("FLAT", "", true) : 0;
    const char* data_group = HostAuxText(0, HostAuxRequest::DataGroupName);
    w.has_data_group = data_group != nullptr;
    if (data_group != nullptr && data_group[0] != 0)
        w.dgroup.name_index = OmfAddName(data_group, "_GROUP", true);
    else
        w.dgroup.name_index = OmfAddName("DGROUP", "", true);
    for (const OmfSegmentDef& def : pending) OmfCreateSegment(def);
    OmfWriteNames();
    WriteGroup(w.dgroup);
    if (w.tls.index != 0) {
        w.tls.name_index = OmfAddName("TLS", "", true);
        WriteGroup(w.tls);
    }
    if (flat_name != 0) {
        w.flat_group = ++w.group_count;
        OmfBuffer b;
        OmfPutIndex(b, flat_name);
        OmfWriteBuffer(OMF_GRPDEF, b);
    }
    w.current = w.code_segment;
}

SegmentId OmfDefineDebugSegment(const char* name, const char* class_name, uint8_t acbp_bits) {
    SegmentId id = --w.next_debug_id;
    OmfSegment& seg = AddSegment(id);
    seg.id = id;
    seg.flags = SF_FAR | SF_RESTART;
    seg.acbp = uint8_t(0x20 | acbp_bits);
    seg.segdef_index = ++w.segdef_count;
    seg.group_index = seg.segdef_index;
    seg.name_index = OmfAddName(name, "", true);
    seg.class_index = OmfAddName(class_name, "", true);
    OmfSegmentDef def{id, SEG_FAR, name, 1, (acbp_bits & 0x01) == 0};
    OmfWriteSegdef(seg, def);
    return id;
}

SegmentId OmfGetText16Segment() {
    if (w.text16 == kNoSegment) {
        w.text16 = --w.next_debug_id;
        OmfSegmentDef def{w.text16, SEG_CODE | SEG_OWN_NAME, "_TEXT16", 16, true};
        if (w.header_written)
            OmfCreateSegment(def);
        else
            w.pending.push_back(def);
    }
    return w.text16;
}

void OmfCloseSegment(SegmentId id) {
    OmfSegment* seg = OmfFindSegment(id);
    if (seg != nullptr && id == w.code_segment) {
        // The queued code belongs to the segment that closes.
        SegmentId previous = w.current;
        w.current = id;
        DrainCodeQueue();
        w.current = previous;
    }
    // The layer flushes its data segment at every unit's end and the next
    // unit writes on into it: the pending records are written, the segment
    // itself is finished with the module.
    if (seg != nullptr && seg->output != nullptr) {
        SegmentId previous = w.current;
        w.current = id;
        OmfFlushSegmentRecords();
        w.current = previous;
    }
}

void OmfFinishModule() {
    for (OmfSegment& seg : w.segments)
        if (seg.output != nullptr) OmfFinishCurrentSegment(seg);
    WriteStartupNames();
    WriteLibraries();
    OmfApplyPendingBackpatches();
    uint8_t modend = 0;
    OmfWriteRecord(OMF_MODEND, &modend, 1);
    w.header_written = false;
    OmfCloseObjectFile();
    HostMessage(HostMessageKind::CodeSize, w.code_total);
    HostMessage(HostMessageKind::DataSize, w.data_total);
}

// ---- Segment queries

SegmentId OmfSetCurrentSegment(SegmentId id) {
    SegmentId previous = w.current;
    w.current = id;
    return previous;
}
SegmentId OmfGetCurrentSegment() {
    return w.current;
}
SegmentId OmfGetCodeSegment() {
    return w.code_segment;
}
SegmentId OmfGetConstSegment() {
    return w.const_segment;
}
bool OmfHasCodeSegment() {
    return w.code_segment != kNoSegment;
}

bool OmfIsSegmentInDataGroup(SegmentId id) {
    OmfSegment* seg = id < 0 ? nullptr : OmfFindSegment(id);
    // No code group is made, so every group counts as data.
    return seg != nullptr && seg->grouped;
}
bool OmfIsBssSegment(SegmentId id) {
    OmfSegment* seg = id < 0 ? nullptr : OmfFindSegment(id);
    return id < 0 || (seg != nullptr && seg->bss);
}
bool OmfIsFarSegment(SegmentId id) {
    OmfSegment* seg = id < 0 ? nullptr : OmfFindSegment(id);
    return id < 0 || (seg != nullptr && (seg->flags & (SF_CODE | SF_FAR)) != 0);
}
bool OmfIsReadOnlySegment(SegmentId id) {
    OmfSegment* seg = id < 0 ? nullptr : OmfFindSegment(id);
    return seg != nullptr && (seg->flags & SF_READ_ONLY) != 0;
}

// ---- Locations

uint32_t OmfGetLocation() {
    OmfSegment* seg = Current();
    return seg != nullptr ? seg->location : 0;
}
uint32_t OmfGetSegmentSize() {
    OmfSegment* seg = Current();
    return seg != nullptr ? seg->size : 0;
}

void OmfSetLocation(uint32_t x) {
    OmfSegment* seg = Current();
    if (seg == nullptr) return;
    seg->location = x;
    if (x > seg->size) seg->size = x;
}
void OmfMoveLocation(uint32_t offset) {
    OmfSetLocation(offset);
}

void OmfAdvanceLocation(uint32_t n) {
    OmfSegment* seg = Current();
    if (seg == nullptr) return;
    if (seg->output != nullptr) seg->output->pending_line = 0;
    uint64_t wide = uint64_t(seg->location) + n;
    bool use16 = !OmfEasy386() && !(seg->acbp & 0x01);
    uint64_t limit = use16 ? 0x10000 : 0x100000000ull;
    if (wide < limit && !(seg->flags & SF_FULL)) {
        seg->location = uint32_t(wide);
        if (seg->location > seg->size) seg->size = seg->location;
        return;
    }
    if (wide == limit && !(seg->flags & SF_FULL)) {
        if (seg->comdat_label != nullptr) return;
        seg->flags |= SF_FULL;
        seg->size = use16 ? 0xFFFF : 0xFFFFFFFF;
        seg->location = use16 ? 0x10000 : 0xFFFFFFFF;
        return;
    }
    HostFatalError("segment too large");
}

// ---- Data records

void OmfEnsureDataRoom(uint32_t n, bool start) {
    OmfSegment* seg = Current();
    OmfSegmentOutput* out = seg->output;
    uint32_t header = seg->header_length;
    if (!out->data.bytes.empty()) {
        uint32_t content_end = out->start + uint32_t(out->data.bytes.size()) - header;
        bool outside = seg->location < out->start ||
                       uint64_t(seg->location) - out->start + n > kDataRecordMax - header;
        bool gap = content_end < seg->emitted && content_end < seg->location;
        if (outside || gap) OmfFlushDataRecord();
    }
    if (start && out->data.bytes.empty()) {
        OmfPutDataRecordHeader(*seg, out->data, false);
        out->start = seg->location;
        seg->header_length = uint8_t(out->data.bytes.size());
        if (seg->flags & SF_REGION_PENDING) OmfMarkDataInCode(true);
    }
}

namespace {
// LEDATA/LIDATA: segment and offset; COMDAT: flags, attributes, alignment,
// offset, type, public base and the COMDAT's name.
void OmfPutDataRecordHeader(OmfSegment& seg, OmfBuffer& b, bool iterated) {
    if (seg.comdat_label == nullptr) {
        OmfPutIndex(b, seg.segdef_index);
        OmfPutDword(b, seg.location);
        return;
    }
    bool local = !(HostSymbolAttributes(seg.comdat_symbol) & HOST_ATTR_GLOBAL);
    uint16_t name = OmfGetComdatNameIndex(seg.comdat_variant);
    OmfPutByte(
        b, uint8_t((seg.location != 0 ? 0x01 : 0) | (iterated ? 0x02 : 0) | (local ? 0x04 : 0)));
    OmfPutByte(b, 0x10);
    OmfPutByte(b, 0);
    OmfPutDword(b, seg.location);
    OmfPutIndex(b, 0);
    OmfPutIndex(b, seg.grouped ? seg.group_index : 0);
    OmfPutIndex(b, seg.segdef_index);
    OmfPutIndex(b, name);
}
}  // namespace

// The regions of data inside a code segment, for disassemblers and
// debuggers: COMENT class 0xFD 'S' {segment, start, end}.
void OmfMarkDataInCode(bool start) {
    OmfSegment* seg = Current();
    if (start) {
        w.region_open = true;
        w.region_segment = seg->segdef_index;
        w.region_start = seg->location;
        seg->flags &= ~SF_REGION_PENDING;
        return;
    }
    if (w.region_open && !(seg->flags & SF_REGION_PENDING)) {
        OmfFlushDataRecord();
        OmfBuffer b;
        OmfPutByte(b, 0x80);
        OmfPutByte(b, 0xFD);
        OmfPutByte(b, 'S');
        OmfPutIndex(b, w.region_segment);
        OmfPutDword(b, w.region_start);
        OmfPutDword(b, seg->location);
        WriteComent(b);
    }
    w.region_open = false;
    seg->flags &= ~SF_REGION_PENDING;
}

namespace {
void CheckDataRoom(OmfSegment* seg) {
    bool held = seg->location < seg->output->hold_until;
    if (!held && (seg->output->fixups.bytes.size() >= kDataRecordMax ||
                  w.extdefs.bytes.size() >= kDataRecordMax)) {
        OmfFlushDataRecord();
    } else {
        OmfEnsureDataRoom(16, false);
    }
}
}  // namespace

void OmfPrepareEmission(int mode) {
    OmfSegment* seg = Current();
    if (seg == nullptr || seg->output == nullptr) return;
    CheckDataRoom(seg);
    if (!(seg->flags & SF_CODE)) return;
    bool was_data = (seg->flags & SF_DATA_MODE) != 0;
    if (mode == 1 && !was_data) {
        seg->flags |= SF_DATA_MODE | SF_REGION_PENDING;
        // The region starts with the next record's header: the data's first
        // byte must begin one.
        OmfFlushDataRecord();
    } else if (mode == 0 && was_data) {
        seg->flags &= ~SF_DATA_MODE;
        OmfMarkDataInCode(false);
        CheckDataRoom(seg);
    }
}

namespace {
// Stores bytes at the location in the current record; bytes of the record
// never emitted stay zero.
void StoreAtLocation(const uint8_t* bytes, uint32_t n) {
    OmfSegment* seg = Current();
    OmfSegmentOutput* out = seg->output;
    size_t at = seg->location - out->start + seg->header_length;
    if (out->data.bytes.size() < at + n) out->data.bytes.resize(at + n, 0);
    std::memcpy(out->data.bytes.data() + at, bytes, n);
    OmfAdvanceLocation(n);
    if (seg->location > seg->emitted) seg->emitted = seg->location;
}
}  // namespace

void OmfEmitByte(uint8_t b) {
    OmfFlushLineNumber();
    OmfEnsureDataRoom(1, true);
    StoreAtLocation(&b, 1);
}
void OmfEmitWord(uint16_t v) {
    OmfFlushLineNumber();
    OmfEnsureDataRoom(2, true);
    uint8_t bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
    StoreAtLocation(bytes, 2);
}
void OmfEmitDword(uint32_t d) {
    OmfEmitWord(uint16_t(d));
    OmfEmitWord(uint16_t(d >> 16));
}

void OmfEmitBytes(uint32_t n, const void* bytes) {
    auto* from = static_cast<const uint8_t*>(bytes);
    OmfFlushLineNumber();
    while (n != 0) {
        OmfEnsureDataRoom(1, true);
        OmfSegment* seg = Current();
        uint32_t room = kDataRecordMax - seg->header_length - (seg->location - seg->output->start);
        uint32_t b = n < room ? n : room;
        StoreAtLocation(from, b);
        from += b;
        n -= b;
    }
}

void OmfEmitRepeatedByte(uint8_t b, uint32_t n) {
    OmfFlushLineNumber();
    if (n <= 14) {
        for (uint32_t i = 0; i < n; ++i) OmfEmitByte(b);
        return;
    }
    OmfFlushDataRecord();
    OmfSegment* seg = Current();
    // Easy OMF-386 counts repeats in 16 bits: longer runs take several records.
    uint32_t most = OmfEasy386() ? 0xFFFF : 0xFFFFFFFF;
    while (n != 0) {
        uint32_t run = n < most ? n : most;
        OmfBuffer r;
        OmfPutDataRecordHeader(*seg, r, true);
        if (OmfEasy386())
            OmfPutWord(r, uint16_t(run));
        else
            OmfPutDword(r, run);
        OmfPutWord(r, 0);
        OmfPutByte(r, 1);
        OmfPutByte(r, b);
        OmfWriteBuffer(OmfRecordType(seg->comdat_label != nullptr ? OMF_COMDAT : OMF_LIDATA), r);
        OmfAdvanceLocation(run);
        if (seg->location > seg->emitted) seg->emitted = seg->location;
        n -= run;
    }
}

namespace {
void AddFixupAt(uint32_t at, uint32_t target_datum, bool self_relative, int method, int kind,
                uint32_t segment_index);
}

void OmfAddFixup(uint32_t target_datum, bool self_relative, int method, int kind,
                 uint32_t segment_index) {
    AddFixupAt(Current()->location, target_datum, self_relative, method, kind, segment_index);
}

namespace {
void AddFixupAt(uint32_t at, uint32_t target_datum, bool self_relative, int method, int kind,
                uint32_t segment_index) {
    OmfSegment* seg = Current();
    OmfSegmentOutput* out = seg->output;
    int location;
    bool easy = OmfEasy386();
    if (kind & 0x80)
        location = 3;
    else if (kind == 1)
        location = easy ? 5 : 9;
    else if (kind == 3)
        location = easy ? 6 : 11;
    else if (kind == 5)
        location = easy ? 5 : 13;
    else
        location = kind;
    if (kind == 3 && (seg->flags & (SF_CODE | SF_DATA_MODE)) == (SF_CODE | SF_DATA_MODE))
        seg->flags |= SF_FAR_IN_CODE_DATA;
    uint32_t offset = at - out->start;
    uint8_t m = self_relative ? 0 : 0x40;
    OmfPutByte(out->fixups, uint8_t(0x80 | m | (location << 2) | (offset >> 8)));
    OmfPutByte(out->fixups, uint8_t(offset));
    if (Flat() && location != 3) {
        if (method == 1) {
            OmfPutByte(out->fixups, 0x14);
            OmfPutIndex(out->fixups, w.flat_group);
            OmfPutIndex(out->fixups, segment_index);
        } else {
            OmfPutByte(out->fixups, uint8_t(0x14 + method));
            OmfPutIndex(out->fixups, w.flat_group);
            OmfPutIndex(out->fixups, target_datum);
        }
    } else if (method == 1) {
        OmfPutByte(out->fixups, 0x14);
        OmfPutIndex(out->fixups, target_datum);
        OmfPutIndex(out->fixups, segment_index);
    } else {
        OmfPutByte(out->fixups, uint8_t(0x54 + method));
        OmfPutIndex(out->fixups, target_datum);
    }
}

}  // namespace

void OmfFixupToSegment(SegmentId id, int kind, bool self_relative) {
    OmfSegment* target = OmfFindSegment(id);
    if (target == nullptr) return;
    if ((target->flags & SF_CODE) && target->comdat_label != nullptr) {
        // Code in a COMDAT is reached through the COMDAT's symbol.
        OmfFixupToExternal(OmfGetExternalIndex(target->comdat_symbol, 0), kind, self_relative);
        return;
    }
    OmfEnsureDataRoom(12, true);
    OmfAddFixup(target->group_index, self_relative, target->grouped ? 1 : 0, kind,
                target->segdef_index);
}

void OmfFlushDataRecord() {
    // An external is always defined before the first FIXUPP that uses it.
    OmfFlushExtdefs();
    OmfSegment* seg = Current();
    if (seg == nullptr || seg->output == nullptr) return;
    OmfSegmentOutput* out = seg->output;
    if (out->data.bytes.size() > seg->header_length) {
        uint32_t position = OmfTellObjectFile();
        for (OmfLabelRef& ref : out->label_refs) {
            ref.place.record_position = position;
            GetLabelPatch(ref.label)->places.push_back(ref.place);
        }
        for (OmfBackpatch* bp : w.backpatches) {
            if (bp->output != out) continue;
            bp->place.record_position = position;
            bp->state |= 0x02;
            bp->output = nullptr;
        }
        OmfWriteBuffer(OmfRecordType(seg->comdat_label != nullptr ? OMF_COMDAT : OMF_LEDATA),
                       out->data);
        if (!out->fixups.bytes.empty()) {
            if (seg->flags & SF_FAR_IN_CODE_DATA) WriteComent(0xFE, "U");
            OmfWriteBuffer(OmfRecordType(OMF_FIXUPP), out->fixups);
        }
    }
    seg->flags &= ~SF_FAR_IN_CODE_DATA;
    out->data.bytes.clear();
    out->fixups.bytes.clear();
    out->label_refs.clear();
}

void OmfFlushSegmentRecords() {
    OmfPrepareEmission(0);
    OmfFlushDataRecord();
    OmfFlushPubdefs();
    OmfWriteLineRecord();
    OmfFlushNames();
}

// ---- Back-patches

OmfBackpatch* OmfNewBackpatch() {
    auto* bp = new OmfBackpatch{{0, 0, 0}, nullptr, 0, 0};
    w.backpatches.push_back(bp);
    return bp;
}

namespace {
void FreeBackpatch(OmfBackpatch* bp) {
    std::erase(w.backpatches, bp);
    delete bp;
}
}  // namespace

void OmfEmitBackpatchField(OmfBackpatch* bp, uint8_t width) {
    OmfEnsureDataRoom(8, true);
    uint32_t value = 0;
    if (bp->state & 0x01) {
        value = bp->value;
        FreeBackpatch(bp);
    } else {
        OmfSegment* seg = Current();
        bp->place = {seg->location - seg->output->start + seg->header_length, 0, width};
        bp->output = seg->output;
    }
    if (width == 0x04)
        OmfEmitDword(value);
    else if (width == 0x02)
        OmfEmitWord(uint16_t(value));
    else
        OmfEmitByte(uint8_t(value));
}

void OmfSetBackpatchValue(OmfBackpatch* bp, uint32_t value) {
    if (bp->state & 0x02) {
        OmfApplyPatch(bp->place, value);
        FreeBackpatch(bp);
        return;
    }
    bp->value = value;
    bp->state |= 0x01;
}

namespace {
void OmfApplyPendingBackpatches() {
    for (OmfBackpatch* bp : w.backpatches) {
        if ((bp->state & 0x03) == 0x03) OmfApplyPatch(bp->place, bp->value);
        delete bp;
    }
    w.backpatches.clear();
}
}  // namespace

// ---- Line numbers

void OmfNoteLineNumber(uint32_t line, bool flag) {
    OmfSegment* seg = Current();
    if (seg == nullptr || seg->output == nullptr) return;
    OmfSegmentOutput* out = seg->output;
    if (out->pending_line == 0 || out->pending_line_flag || line < out->pending_line) {
        out->pending_line = line;
        out->pending_line_flag = flag;
    }
}

uint32_t OmfExchangePendingLine(uint32_t line) {
    OmfSegment* seg = Current();
    if (seg == nullptr || seg->output == nullptr) return 0;
    uint32_t previous = seg->output->pending_line;
    seg->output->pending_line = line;
    return previous;
}

void OmfWriteLineRecord() {
    OmfSegment* seg = Current();
    if (seg == nullptr || seg->output == nullptr) return;
    OmfSegmentOutput* out = seg->output;
    if (out->lines_pending) {
        OmfWriteBuffer(OmfRecordType(seg->comdat_label != nullptr ? OMF_LINSYM : OMF_LINNUM),
                       out->lines);
        seg->comdat_lines_written = true;
    }
    out->lines.bytes.clear();
    out->lines_pending = false;
}

namespace {
void OmfStartLineRecord(OmfSegment& seg) {
    if (seg.comdat_label != nullptr) {
        OmfPutByte(seg.output->lines, seg.comdat_lines_written ? 0x01 : 0);
        OmfPutIndex(seg.output->lines, OmfGetComdatNameIndex(seg.comdat_variant));
        return;
    }
    OmfPutIndex(seg.output->lines, seg.grouped ? seg.group_index : 0);
    OmfPutIndex(seg.output->lines, seg.segdef_index);
}

void OmfAddLineEntry(OmfSegment& seg, uint32_t line, uint32_t offset) {
    OmfSegmentOutput* out = seg.output;
    if (out->lines.bytes.size() >= kDataRecordMax) {
        OmfWriteLineRecord();
        OmfStartLineRecord(seg);
    }
    OmfPutWord(out->lines, uint16_t(line));
    OmfPutDword(out->lines, offset);
    out->lines_pending = true;
}
}  // namespace

void OmfFlushLineNumber() {
    OmfSegment* seg = Current();
    if (seg == nullptr || seg->output == nullptr || seg->output->pending_line == 0) return;
    OmfSegmentOutput* out = seg->output;
    uint32_t line = out->pending_line;
    out->pending_line = 0;
    out->pending_line_flag = false;
    if (out->lines.bytes.empty()) OmfStartLineRecord(*seg);
    if (out->lines_pending) {
        uint8_t* last = out->lines.bytes.data() + out->lines.bytes.size() - 6;
        uint32_t last_line = last[0] | (last[1] << 8);
        uint32_t last_offset =
            last[2] | (last[3] << 8) | (last[4] << 16) | (uint32_t(last[5]) << 24);
        if (last_line == (line & 0xFFFF)) return;
        if (seg->location <= last_offset) {
            last[0] = uint8_t(line);
            last[1] = uint8_t(line >> 8);
            return;
        }
    }
    OmfAddLineEntry(*seg, line, seg->location);
}

// ---- The 8087 emulator's fix-ups

namespace {
struct EmulatorNames {
    const char* first;
    const char* partner;
};
constexpr EmulatorNames kEmulatorNames[] = {
    {nullptr, nullptr},   {"FIWRQQ", nullptr},  {"FIDRQQ", nullptr},
    {"FIERQQ", nullptr},  {"FICRQQ", "FJCRQQ"}, {"FISRQQ", "FJSRQQ"},
    {"FIARQQ", "FJARQQ"}, {"FIFRQQ", "FJFRQQ"}, {"FIGRQQ", "FJGRQQ"},
};

uint32_t DeclareEmulatorName(const char* name) {
    OmfSelectExtdefKind(false);
    OmfPutName(w.extdefs, name);
    OmfPutByte(w.extdefs, 0);
    return w.next_external++;
}
}  // namespace

void OmfEmitEmulatorFixup(int kind) {
    const EmulatorNames& names = kEmulatorNames[kind];
    if (w.emulator_index[kind] == 0) {
        w.emulator_index[kind] = DeclareEmulatorName(names.first);
        if (names.partner != nullptr) DeclareEmulatorName(names.partner);
    }
    OmfEnsureDataRoom(12, true);
    OmfSegment* seg = Current();
    uint32_t at = seg->location;
    AddFixupAt(at, w.emulator_index[kind], false, 2, 1, 0);
    if (names.partner != nullptr) AddFixupAt(at + 1, w.emulator_index[kind] + 1, false, 2, 1, 0);
    // The fixed-up field is 4 bytes, 5 with a partner: its record is not
    // written before the instruction's bytes reach past it.
    seg->output->hold_until = at + (names.partner != nullptr ? 5 : 4);
}

// ---- External names

void OmfFlushExtdefs() {
    if (w.extdefs.bytes.empty()) return;
    OmfWriteBuffer(w.local_extdefs ? OMF_LEXTDEF : OMF_EXTDEF, w.extdefs);
    w.extdefs.bytes.clear();
}

void OmfSelectExtdefKind(bool local) {
    if (local != w.local_extdefs) OmfFlushExtdefs();
    w.local_extdefs = local;
}

namespace {
void PutNameInBuffer(const char* name, void* buffer) {
    OmfPutName(*static_cast<OmfBuffer*>(buffer), name);
}

BackHandle* SymbolBackHandle(SymbolRef symbol) {
    return BackHandleRecord(HostBackHandle(symbol));
}
}  // namespace

void OmfPutSymbolName(SymbolRef symbol, OmfBuffer& buffer) {
    BuildObjectSymbolName(symbol, PutNameInBuffer, &buffer, 0);
}

uint32_t OmfGetExternalIndex(SymbolRef symbol, int mode) {
    BackHandle* handle = SymbolBackHandle(symbol);
    if (mode == 0 && handle != nullptr && handle->external_index != 0)
        return handle->external_index;
    uint32_t attributes = HostSymbolAttributes(symbol);
    OmfSelectExtdefKind((attributes & HOST_ATTR_GLOBAL) == 0);
    uint32_t index = w.next_external++;
    if (mode == 0 && handle != nullptr) handle->external_index = index;
    int variant = mode;
    if (mode == 0) {
        if (attributes & HOST_ATTR_IMPORT_NAME)
            variant = 2;
        else if ((attributes & HOST_ATTR_THREAD_LOCAL) && (cg_options.switches & SW_I_LETTER))
            variant = 3;
    }
    BuildObjectSymbolName(symbol, PutNameInBuffer, &w.extdefs, variant);
    OmfPutByte(w.extdefs, 0);
    return index;
}

void OmfFixupToExternal(uint32_t index, int kind, bool self_relative) {
    OmfEnsureDataRoom(12, true);
    OmfAddFixup(index, self_relative, 2, kind, 0);
}

void OmfFixupToSymbol(SymbolRef symbol, int kind, bool self_relative) {
    uint32_t index = OmfGetExternalIndex(symbol, 0);
    if (kind == 1 && !self_relative && (HostSymbolAttributes(symbol) & HOST_ATTR_CODE)) {
        HostValue aux = HostAuxInfo(symbol, HostAuxRequest::SymbolAux);
        const uint32_t* call_class = aux != 0 ? HostAuxCallClass(aux) : nullptr;
        if (call_class != nullptr && (*call_class & HOST_CALL_FAR16)) kind |= 0x80;
    }
    OmfFixupToExternal(index, kind, self_relative);
}

void OmfFixupToNamedExternal(const char* name, uint32_t* index, int kind, bool self_relative) {
    if (*index == 0) {
        OmfSelectExtdefKind(false);
        OmfPutName(w.extdefs, name);
        OmfPutByte(w.extdefs, 0);
        *index = w.next_external++;
    }
    OmfFixupToExternal(*index, kind, self_relative);
}

// ---- Routines' segments

void OmfBeginRoutineSegment(SymbolRef routine) {
    SegmentId id = SegmentId(HostSymbolSegment(routine));
    OmfSegment* seg = OmfFindSegment(id);
    if (seg == nullptr || !(seg->flags & SF_CODE)) {
        ReportInternalError(88);
        return;
    }
    if (id != w.code_segment) {
        // The queued code of the old segment goes first, then its records.
        w.current = w.code_segment;
        if (OmfFindSegment(w.code_segment) != nullptr) DrainCodeQueue();
        OmfFlushSegmentRecords();
        w.code_segment = id;
        seg->flags |= SF_RESTART;
    }
    w.current = id;
    // A COMDAT left open ends here, also before another COMDAT routine: its
    // records and COMDEF are named by its own symbol.
    if (seg->comdat_label != nullptr) OmfEndComdat();
    if (HostSymbolAttributes(routine) & HOST_ATTR_COMDAT) {
        seg->comdat_symbol = routine;
        seg->comdat_state = 1;
    }
}

void OmfFlushBeforeRoutineLabel(SymbolRef routine) {
    OmfSegment* seg = Current();
    if (seg == nullptr) return;
    if ((HostSymbolAttributes(routine) & HOST_ATTR_COMDAT) || seg->comdat_label != nullptr)
        DrainCodeQueue();
}

// ---- COMDATs: a routine's code in a section of its own, kept once by the
// linker; one that received no initialised bytes becomes a COMDEF.

namespace {
void NameToLnames(const char* name, void* index) {
    *static_cast<uint16_t*>(index) = OmfAddName(name, "", true);
}

void PutComdefLength(OmfBuffer& b, uint32_t length) {
    if (length < 0x80) {
        OmfPutByte(b, uint8_t(length));
    } else if (length < 0x1000) {
        OmfPutByte(b, 0x81);
        OmfPutWord(b, uint16_t(length));
    } else if (length < 0x100000) {
        OmfPutByte(b, 0x84);
        OmfPutWord(b, uint16_t(length));
        OmfPutByte(b, uint8_t(length >> 16));
    } else {
        OmfPutByte(b, 0x88);
        OmfPutDword(b, length);
    }
}

void OmfWriteComdefForEmptyComdat(OmfSegment& seg) {
    if (seg.comdat_label == nullptr || seg.emitted >= seg.size) return;
    if (seg.emitted != 0) ReportInternalError(80);
    OmfFlushExtdefs();
    SymbolRef symbol = seg.comdat_symbol;
    bool global = (HostSymbolAttributes(symbol) & HOST_ATTR_GLOBAL) != 0;
    OmfBuffer b;
    BuildObjectSymbolName(symbol, PutNameInBuffer, &b, seg.comdat_variant);
    OmfPutByte(b, 0);
    uint32_t length = seg.size - seg.emitted;
    if (OmfIsSegmentInDataGroup(seg.id)) {
        OmfPutByte(b, 0x62);
        PutComdefLength(b, length);
    } else {
        OmfPutByte(b, 0x61);
        OmfPutByte(b, 0x01);
        PutComdefLength(b, length);
    }
    OmfWriteBuffer(global ? OMF_COMDEF : OMF_LCOMDEF, b);
    uint32_t index = w.next_external++;
    if (BackHandle* handle = SymbolBackHandle(symbol)) handle->external_index = index;
}

// Closes the open COMDAT's records; the segment then holds `location`.
void CloseComdatRecords(OmfSegment& seg) {
    OmfWriteComdefForEmptyComdat(seg);
    seg.comdat_total += seg.size;
    OmfFlushDataRecord();
    OmfWriteLineRecord();
    OmfMarkDataInCode(false);
}
}  // namespace

uint16_t OmfGetComdatNameIndex(int variant) {
    OmfSegment* seg = Current();
    if (seg->comdat_name == 0) {
        BuildObjectSymbolName(seg->comdat_symbol, NameToLnames, &seg->comdat_name, variant);
        OmfWriteNames();
    }
    return seg->comdat_name;
}

void OmfBeginComdat(LabelHandle* label, SymbolRef symbol) {
    OmfSegment* seg = Current();
    if (seg->comdat_label != nullptr) {
        CloseComdatRecords(*seg);
    } else {
        // The segment's own records end here too.
        OmfFlushDataRecord();
        OmfWriteLineRecord();
        OmfMarkDataInCode(false);
        seg->own_size = seg->size;
    }
    seg->location = seg->size = seg->emitted = 0;
    seg->comdat_name = 0;
    seg->comdat_label = label;
    seg->comdat_lines_written = false;
    if (symbol != 0) {
        seg->comdat_symbol = symbol;
        seg->comdat_variant = 0;
    } else {
        // A label ahead of the routine's own: its prefix data, a COMDAT named
        // after the routine with an external of its own.
        seg->comdat_variant = 1;
        SetLabelSymbol(label, OmfGetExternalIndex(seg->comdat_symbol, 1));
    }
    seg->comdat_state = 2;
    seg->flags |= SF_RESTART;
    // Locations start again at 0: no label placed before is in short reach.
    ResetLabelsForObject();
}

void OmfEndComdat() {
    OmfSegment* seg = Current();
    if (seg->comdat_label == nullptr) return;
    CloseComdatRecords(*seg);
    seg->location = seg->emitted = seg->size = seg->own_size;
    seg->comdat_label = nullptr;
    seg->comdat_symbol = 0;
    seg->comdat_state = 0;
    seg->comdat_name = 0;
    seg->flags |= SF_RESTART;
    ResetLabelsForObject();
}

// ---- Public names

void OmfFlushPubdefs() {
    OmfSegment* seg = Current();
    if (seg == nullptr || seg->output == nullptr || seg->output->pubdefs.bytes.empty()) return;
    OmfSegmentOutput* out = seg->output;
    OmfWriteBuffer(OmfRecordType(out->local_pubdefs ? OMF_LPUBDEF : OMF_PUBDEF), out->pubdefs);
    out->pubdefs.bytes.clear();
}

namespace {
OmfBuffer& PubdefBufferFor(bool global) {
    OmfSegment* seg = Current();
    OmfSegmentOutput* out = seg->output;
    if (out->pubdefs.bytes.size() >= kDataRecordMax || out->local_pubdefs == global) {
        OmfFlushPubdefs();
    }
    out->local_pubdefs = !global;
    if (out->pubdefs.bytes.empty()) {
        OmfPutIndex(out->pubdefs, seg->grouped ? seg->group_index : w.flat_group);
        OmfPutIndex(out->pubdefs, seg->segdef_index);
    }
    return out->pubdefs;
}

void FinishPublic(OmfBuffer& b) {
    OmfPutDword(b, Current()->location);
    OmfPutByte(b, 0);
}
}  // namespace

void OmfAddPublicName(const char* name, bool global) {
    OmfBuffer& b = PubdefBufferFor(global);
    OmfPutName(b, name);
    FinishPublic(b);
}

void OmfAddSymbolPublic(SymbolRef symbol) {
    OmfBuffer& b = PubdefBufferFor((HostSymbolAttributes(symbol) & HOST_ATTR_GLOBAL) != 0);
    OmfPutSymbolName(symbol, b);
    FinishPublic(b);
}

bool IsSymbolLinkVisible(uint32_t attributes) {
    return (attributes & (HOST_ATTR_GLOBAL | HOST_ATTR_IMPORTED)) != 0 ||
           (attributes & HOST_ATTR_LOCAL_STATIC) == 0;
}

// ---- Labels

LabelRefList* OmfNewLabelRefList() {
    return new LabelRefList;
}
void OmfFreeLabelRefList(LabelRefList* list) {
    delete list;
}

void OmfAddLabelRef(LabelHandle* label, uint8_t patch_kind) {
    OmfEnsureDataRoom(4, true);
    OmfSegment* seg = Current();
    OmfSegmentOutput* out = seg->output;
    uint32_t offset = seg->location - out->start + seg->header_length;
    out->label_refs.push_back({{offset, 0, patch_kind}, label});
    if (!out->in_ref_segments) {
        out->in_ref_segments = true;
        w.ref_segments.push_back(size_t(seg - w.segments.data()));
    }
}

namespace {
uint32_t PatchWidth(uint8_t kind) {
    return (kind & 0x04) ? 4 : (kind & 0x02) ? 2 : 1;
}

// Stores or adds `value` in the little-endian field at `field`.
void CombineField(uint8_t* field, uint8_t kind, uint32_t value) {
    uint32_t width = PatchWidth(kind);
    uint32_t old = 0;
    if (kind & 0x01)
        for (uint32_t i = 0; i < width; ++i) old |= uint32_t(field[i]) << (8 * i);
    uint32_t result = old + value;
    for (uint32_t i = 0; i < width; ++i) field[i] = uint8_t(result >> (8 * i));
}

void OmfApplyPatch(const OmfPatchPlace& place, uint32_t value) {
    uint8_t field[4] = {};
    uint32_t width = PatchWidth(place.kind);
    if (place.kind & 0x01) OmfReadRecordBytes(place.record_position, place.offset, field, width);
    CombineField(field, place.kind, value);
    OmfPatchRecord(place.record_position, place.offset, field, width);
}
}  // namespace

// The export comment; the parameter words have no field in the 386 form.
void OmfWriteExpdef(SymbolRef symbol, uint32_t) {
    OmfFlushDataRecord();
    OmfBuffer b;
    OmfPutByte(b, 0x80);
    OmfPutByte(b, 0xA0);
    OmfPutByte(b, 0x02);
    OmfPutByte(b, 0x00);
    OmfPutSymbolName(symbol, b);
    OmfPutByte(b, 0);
    WriteComent(b);
    OmfFlushDataRecord();
}

void OmfNoteLinkerReference(uintptr_t symbol) {
    if (symbol == 0) return;
    OmfSegment* code = OmfFindSegment(w.code_segment);
    if (code == nullptr || code->output == nullptr) return;
    code->output->linker_refs.push_back(symbol);
}

namespace {
// Directive 'R' for each entry of each queued symbol's chain.
void WriteLinkerReferences(OmfSegment& seg) {
    if (seg.output == nullptr || seg.output->linker_refs.empty()) return;
    std::vector<uintptr_t> queued;
    queued.swap(seg.output->linker_refs);
    for (uintptr_t symbol : queued) {
        for (HostValue entry = HostAuxInfo(symbol, HostAuxRequest::LinkerReferenceFirst);
             entry != 0; entry = HostAuxInfo(entry, HostAuxRequest::LinkerReferenceNext)) {
            OmfFlushDataRecord();
            OmfBuffer b;
            OmfPutByte(b, 0x80);
            OmfPutByte(b, 0xFE);
            OmfPutByte(b, 'R');
            OmfPutIndex(b, OmfGetExternalIndex(static_cast<SymbolRef>(entry), 0));
            if (seg.comdat_label != nullptr) {
                OmfPutIndex(b, 0);
                OmfPutIndex(b, seg.comdat_name);
            } else {
                OmfPutIndex(b, seg.segdef_index);
            }
            OmfFlushExtdefs();
            WriteComent(b);
        }
    }
}
}  // namespace

void OmfDefineLabel(LabelHandle* label) {
    uintptr_t symbol = GetLabelSymbol(label);
    OmfSegment* current = Current();
    if (symbol != 0 && !IsRuntimeLabel(label)) {
        uint32_t attributes = HostSymbolAttributes(static_cast<SymbolRef>(symbol));
        if ((attributes & (HOST_ATTR_EXPORTED | HOST_ATTR_CODE)) == HOST_ATTR_EXPORTED)
            OmfWriteExpdef(static_cast<SymbolRef>(symbol), 0);
        if (attributes & HOST_ATTR_COMDAT) {
            OmfBeginComdat(label, static_cast<SymbolRef>(symbol));
        } else {
            if (current->comdat_label != nullptr) OmfEndComdat();
            if (IsSymbolLinkVisible(attributes)) OmfAddSymbolPublic(static_cast<SymbolRef>(symbol));
        }
    } else if (symbol == 0 && current->comdat_state == 1) {
        OmfBeginComdat(label, 0);
    }
    WriteLinkerReferences(*current);
    uint32_t address = OmfGetLocation();
    StoreLabelAddress(label, static_cast<int32_t>(address));
    size_t kept = 0;
    for (size_t at : w.ref_segments) {
        OmfSegmentOutput* out = w.segments[at].output;
        if (out == nullptr) continue;
        auto& refs = out->label_refs;
        for (size_t i = 0; i < refs.size();) {
            if (refs[i].label != label) {
                ++i;
                continue;
            }
            uint8_t* field = out->data.bytes.data() + refs[i].place.offset;
            CombineField(field, refs[i].place.kind, address);
            refs.erase(refs.begin() + long(i));
        }
        out->in_ref_segments = !refs.empty();
        if (out->in_ref_segments) w.ref_segments[kept++] = at;
    }
    w.ref_segments.resize(kept);
    if (label->patch != nullptr) {
        for (const OmfPatchPlace& place : label->patch->places) OmfApplyPatch(place, address);
        delete label->patch;
        label->patch = nullptr;
    }
}
