// The static-data cursor; see static_cursor.h.
#include "codegenif/static_cursor.h"

#include <algorithm>

#include "cg/gen.h"

namespace {

// The most a static segment holds (the chunk limit of the storage).
constexpr uint64_t kSegmentLimit = 0xFFFFFFFFu;

struct Cursor {
    uint32_t segment = 0;
    uint64_t offset = 0;
};
// Between calls offset stays below kSegmentLimit: writes are clipped at the limit, and reaching it
// moves on to offset 0 of the next segment.
Cursor cursor;

struct PendingRun {
    bool active = false;
    uint32_t segment = 0;
    uint64_t start = 0;
    uint64_t count = 0;
    uint8_t byte = 0;
};
PendingRun pending;

// Writes at a segment's location and leaves the current segment and its
// location as they were: the unit's own data placement goes on after DATA.
template <typename Write>
void WriteAt(uint32_t segment, uint64_t offset, Write write) {
    // The location belongs to the segment being written, so it must be put back before the
    // previous segment is selected again.
    SegmentId previous = GenSetSegment(static_cast<SegmentId>(segment));
    uint32_t location = GenDataSeek(static_cast<uint32_t>(offset));
    write();
    GenDataSeek(location);
    GenSetSegment(previous);
}

void StepPastLimit() {
    if (cursor.offset < kSegmentLimit) return;
    cursor.offset = 0;
    ++cursor.segment;
}

}  // namespace

void ClearPendingRepeat() {
    pending = PendingRun{};
}

void FlushPendingRepeat() {
    if (!pending.active) return;
    PendingRun run = pending;
    pending = PendingRun{};
    WriteAt(run.segment, run.start,
            [&] { GenDataRepeat(static_cast<uint32_t>(run.count), run.byte); });
}

void NormalizeStaticPosition(uint32_t segment, uint64_t offset) {
    // With segment 4 and offset 0x100000004 the quotient is 1 and the remainder 5, giving segment
    // 5, offset 5. An offset equal to the limit becomes offset 0 of the next segment.
    cursor.segment = segment + static_cast<uint32_t>(offset / kSegmentLimit);
    cursor.offset = offset % kSegmentLimit;
}

void MoveDataCursor(uint8_t byte, uint64_t count) {
    while (count > 0) {
        uint64_t n = std::min(count, kSegmentLimit - cursor.offset);
        // A fill grows only if segment, end and byte all match. 60 zeros at offset 0 leave the
        // cursor at 60; 40 more zeros find 0 + 60 == 60 and make one run of 100.
        bool continues = pending.active && pending.segment == cursor.segment &&
                         pending.start + pending.count == cursor.offset && pending.byte == byte;
        if (continues) {
            pending.count += n;
        } else {
            FlushPendingRepeat();
            pending = PendingRun{true, cursor.segment, cursor.offset, n, byte};
        }
        cursor.offset += n;
        count -= n;
        if (cursor.offset >= kSegmentLimit) {
            FlushPendingRepeat();
            StepPastLimit();
        }
    }
}

void EmitBytesAtCursor(const uint8_t* bytes, uint32_t count) {
    // The pending fill came earlier in the statement, so it goes out first; later bytes at the
    // same place then win.
    FlushPendingRepeat();
    while (count > 0) {
        auto n = static_cast<uint32_t>(std::min<uint64_t>(count, kSegmentLimit - cursor.offset));
        WriteAt(cursor.segment, cursor.offset, [&] { GenDataBytes(n, bytes); });
        bytes += n;
        count -= n;
        cursor.offset += n;
        StepPastLimit();
    }
}

void EmitRepeatedBytes(const uint8_t* bytes, uint32_t count) {
    // all_of is true for an empty range, so without this test bytes[0] would be read from nothing.
    if (count == 0) return;
    if (std::all_of(bytes, bytes + count, [&](uint8_t b) { return b == bytes[0]; }))
        MoveDataCursor(bytes[0], count);
    else
        EmitBytesAtCursor(bytes, count);
}
