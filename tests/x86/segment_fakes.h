// Fakes of the object writer's segment services and of the routine
// path's instruction predicates and flow clean-up, for the segment and
// null-test tests.  They go when those issues land.
#pragma once

#include "cg/cg_types.h"

namespace segment_fakes {
void Reset();
// Symbols of segment 1 are in the default data group; constants live in
// segment 2 (also grouped); the code segment is 3.
inline constexpr SegmentId kDataSegment = 1, kConstSegment = 2, kCodeSegment = 3;
void SetFarSegment(SegmentId id);
void SetUngroupedSegment(SegmentId id);
int CleanUpCount();
}  // namespace segment_fakes
