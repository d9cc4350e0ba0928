// A recording object writer: segments hold their bytes and location; the
// trace gets one line per definition and, when the module is finished, each
// segment's bytes in hex.  Stands in for the OMF writer until it lands.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cg/labels.h"
#include "output/omf_services.h"
#include "tests/cg/back_end_standin.h"

namespace {

// Keeps the module being written in memory, so that a test can compare lines of text instead of an
// object file. A segment has to be defined and made current before data can go into it; the data
// calls then pass through Put, which writes at that segment's location and moves it on. Labels and
// addresses also leave a line in the trace at once, while the bytes appear only when
// OmfFinishModule prints them. The state is shared by the whole file, and OmfInit empties the
// segments for the next module.
struct Segment {
    std::string name;
    uint32_t attributes = 0;
    // Offsets that were skipped have no entry, so a gap can be told from zeros that were written;
    // a second write to an offset replaces the first.
    std::map<uint32_t, uint8_t> bytes;  // the bytes written, by offset
    uint32_t location = 0;
};
std::map<SegmentId, Segment> segments;
// -1 stands for no segment selected.
SegmentId current = -1;
bool object_open = false;
bool discard = false;

// Looks the segment up on each call and keeps no pointer, so replacing or clearing segments leaves
// nothing stale. It uses find because indexing the map would create a segment for an unknown id.
Segment* Current() {
    auto it = segments.find(current);
    return it != segments.end() ? &it->second : nullptr;
}

void Put(const uint8_t* bytes, uint32_t count) {
    Segment* s = Current();
    if (s == nullptr) {
        standin::Record("data without a segment");
        return;
    }
    // Three bytes written at location 4 land at 4, 5 and 6 and leave the location at 7.
    for (uint32_t i = 0; i < count; ++i) s->bytes[s->location + i] = bytes[i];
    s->location += count;
}

}  // namespace

void OmfInit() {
    segments.clear();
    current = -1;
    discard = false;
}
bool OmfOpenObjectFile() {
    return object_open = true;
}
void OmfWriteHeader() {
    standin::Record("header");
}
void OmfDiscardObjectFile() {
    // Nothing is removed here; the flag only changes the last line that OmfFinishModule records.
    discard = true;
}
void OmfMarkObjectForDeletion() {
    discard = true;
}
// Each segment's bytes as the layer's stand-in code generator prints them:
// rows of at most 16 consecutive bytes, each row at its offset.
void OmfFinishModule() {
    char text[32];
    // The map is ordered by id, so the output does not depend on the order of definition.
    for (const auto& [id, s] : segments) {
        // Skipping empty segments also ensures that the row recorded after the inner loop holds at
        // least one byte.
        if (s.bytes.empty()) continue;
        standin::Record("segment " + std::to_string(id) + " \"" + s.name + "\" bytes");
        std::string row;
        uint32_t row_start = 0, row_count = 0;
        for (const auto& [offset, byte] : s.bytes) {
            // A row ends at a gap or when it is full. Bytes at 0, 1 and 8 give rows at 0000 and
            // 0008; 18 bytes from 0 give rows at 0000 and 0010.
            if (row_count != 0 && (offset != row_start + row_count || row_count >= 16)) {
                snprintf(text, sizeof text, "  %04x:", row_start);
                standin::Record(text + row);
                row_count = 0;
                row.clear();
            }
            if (row_count == 0) row_start = offset;
            snprintf(text, sizeof text, " %02x", byte);
            row += text;
            ++row_count;
        }
        // The loop records a row only when a later byte starts a new one, so the last row is still
        // pending here.
        snprintf(text, sizeof text, "  %04x:", row_start);
        standin::Record(text + row);
    }
    standin::Record(discard ? "object deleted" : "object written");
}
bool OmfFlushNames() {
    return false;
}
void OmfDefineSegment(SegmentId id, uint32_t attributes, const char* name, uint32_t, const char*) {
    // Defining an id again replaces the whole segment: its bytes are gone and its location is back
    // at 0.
    segments[id] = Segment{name != nullptr ? name : "", attributes, {}, 0};
}
void OmfCloseSegment(SegmentId) {}
// Returns the previous id so that a caller can switch back; the new id is not checked until
// something uses it.
SegmentId OmfSetCurrentSegment(SegmentId id) {
    SegmentId old = current;
    current = id;
    return old;
}
SegmentId OmfGetCurrentSegment() {
    return current;
}
uint32_t OmfGetLocation() {
    return Current() != nullptr ? Current()->location : 0;
}
void OmfMoveLocation(uint32_t offset) {
    if (Segment* s = Current()) s->location = offset;
}
void OmfAdvanceLocation(uint32_t count) {
    if (Segment* s = Current()) {
        // Stores no bytes, so the skipped range is a gap in the printed rows, unlike the zeros
        // that AlignData writes.
        s->location += count;
    }
}
void AlignData(uint32_t alignment) {
    Segment* s = Current();
    // An alignment of 0 has to leave here, because the remainder below would divide by zero.
    if (s == nullptr || alignment == 0) return;
    // From location 5 with alignment 4, three zeros are written and the location ends at 8.
    while (s->location % alignment != 0) {
        uint8_t zero = 0;
        Put(&zero, 1);
    }
}
void EmitDataBytes(uint32_t count, const void* bytes) {
    Put(static_cast<const uint8_t*>(bytes), count);
}
void EmitDataRepeatedByte(uint32_t count, uint8_t byte) {
    for (uint32_t i = 0; i < count; ++i) Put(&byte, 1);
}
void EmitDataLabel(LabelHandle* label, SegmentId segment) {
    // The offset comes from the current segment but the trace prints the segment argument, so the
    // two agree only if the caller has made that segment current.
    StoreLabelAddress(label, static_cast<int32_t>(OmfGetLocation()));
    standin::Record("label L" + std::to_string(label->id) + " at " + std::to_string(segment) + ":" +
                    std::to_string(label->addr));
}
void EmitDataHandleAddress(BackHandle* handle, uint32_t offset, const TypeRecord* type) {
    standin::Record("address of L" + std::to_string(handle->label->id) + "+" +
                    std::to_string(offset));
    // The target is named only in the trace; zeros of the type's length hold its place so that the
    // data after it gets the right offset.
    std::vector<uint8_t> zeros(type->length, 0);
    Put(zeros.data(), type->length);
}
void EmitDataSymbolAddress(SymbolRef symbol, const TypeRecord* type, uint32_t offset) {
    standin::Record("address of symbol " + std::to_string(symbol) + "+" + std::to_string(offset));
    std::vector<uint8_t> zeros(type->length, 0);
    Put(zeros.data(), type->length);
}
void InitDebugInfo() {}
void FiniDebugInfo() {}
