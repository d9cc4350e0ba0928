// Compares what a program printed under our compiler with what the same
// source printed under gfortran, for the execution harness: lines must
// agree exactly, except that a line of values (list-directed output) may
// differ in the last digits of its REAL and DOUBLE PRECISION values by a few
// units of their precision, as x87 code may round differently from SSE2.
#pragma once

#include <string>

namespace rt {

// "" when the texts agree, else the first line that differs with both
// versions.  `ulps` is the tolerance in units in the last place of each
// value's precision (single for up to 10 significant digits, else double).
std::string CompareOutput(const std::string& ours, const std::string& theirs, int ulps = 4);

}  // namespace rt
