// Stand-ins for the x86 back end and the OMF writer, for the code
// generator's tests until those parts land: they record what the core asks
// of them (labels done, data bytes, segments) in one trace.
#pragma once

#include <string>
#include <vector>

namespace standin {
// The writer's and back end's trace, one line per event.
const std::vector<std::string>& Trace();
void ClearTrace();
void Record(const std::string& line);
// Runs in the target's hook before selection (tests: memory pressure
// arriving after the early passes).
void SetBeforeSelectHook(void (*hook)());
// Frees the descriptors a compilation abandoned by a fatal error left.
void DropLiveDescriptors();
// The listing that emission writes: labels and instructions with their
// registers and frame slots.
const std::vector<std::string>& Listing();
void ClearListing();
// Also passes each listing line to the phase trace as it is written.
void EchoListing(bool on);
}  // namespace standin
