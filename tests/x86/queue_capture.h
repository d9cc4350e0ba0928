// A test-only stand-in for the object-code queue and the emission driver:
// appended records are kept in order, the driver's emitters and the label
// calls the record writer makes are noted, and padding is written as NOPs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cg/cg_records.h"

namespace queue_capture {
struct Record {
    std::vector<uint8_t> bytes;  // header and payload as appended
    uint8_t size() const { return bytes[0]; }
    uint8_t cls() const { return bytes[1]; }
};
void Reset();
const std::vector<Record>& Records();
// The calls of the driver's emitters, the jump writer and the label calls,
// by name.  (QueueLabelDone is the writer's fake Host's.)
const std::vector<std::string>& Calls();
void NoteCall(std::string call);
}  // namespace queue_capture
