// The test stand-in of the encoder's fixed sequences and the object-code
// queue's producers: each call becomes one assembler line.
#pragma once

#include <string>
#include <vector>

namespace emitter_trace {
void Reset();
const std::vector<std::string>& Lines();
// The lines joined by newlines (each ends in one).
std::string Text();
// A line of a stand-in outside this file.
void Add(const std::string& line);
}  // namespace emitter_trace
