// Fakes of the object writer's segments of handles and of the routine
// path's predicates, for the back end's tests.  They go when the
// code-to-object and routine-path issues land.
#include "tests/x86/segment_fakes.h"

#include <set>

#include "cg/host.h"
#include "cg/x86/core_services.h"

namespace {
std::set<SegmentId> far_segments, ungrouped_segments;
int clean_ups = 0;
}  // namespace

namespace segment_fakes {
void Reset() {
    far_segments.clear();
    ungrouped_segments.clear();
    clean_ups = 0;
}
void SetFarSegment(SegmentId id) {
    far_segments.insert(id);
}
void SetUngroupedSegment(SegmentId id) {
    ungrouped_segments.insert(id);
}
int CleanUpCount() {
    return clean_ups;
}
}  // namespace segment_fakes

SegmentId OmfGetHandleSegment(uintptr_t handle, uint8_t mem_class) {
    if (mem_class == 0)
        return static_cast<SegmentId>(HostSymbolSegment(static_cast<HostSym>(handle)));
    if (mem_class >= 3) return segment_fakes::kCodeSegment;
    return segment_fakes::kConstSegment;
}
SegmentId OmfGetCodeSegment() {
    return segment_fakes::kCodeSegment;
}
bool OmfIsFarSegment(SegmentId id) {
    return id < 0 || id == segment_fakes::kCodeSegment || far_segments.count(id) != 0;
}
bool OmfIsSegmentInDataGroup(SegmentId id) {
    return id >= 0 && id != segment_fakes::kCodeSegment && far_segments.count(id) == 0 &&
           ungrouped_segments.count(id) == 0;
}

// Writes its result, or anything when it calls.
uint8_t InstructionMayModify(const Instruction* ins, const OperandName* op) {
    if (ins->head.opcode == 42 || ins->head.opcode == 55) return true;
    return ins->result == op;
}
bool HasSideEffects(const Instruction* ins) {
    return TouchesVolatileOperand(ins);
}
void CleanUpFlowGraph() {
    ++clean_ups;
}
