// Test-only stand-ins for what the encoder asks of frame layout and stack
// adjustment: temporaries carry their frame offsets in their location.
#include "cg/names.h"
#include "cg/x86/encoder.h"

int32_t GetSlotFrameOffset(const OperandName* temp) {
    return temp->t.location;
}
bool IsFrameMarkerOperand(const OperandName*) {
    return false;
}
int push_depth_tracked = 0;
void TrackPushDepth(const Instruction*) {
    ++push_depth_tracked;
}

// What the core's block and run-time routine code pulled in here asks of
// parts not built yet.
void QueueAllLabelsDone() {}
void ResetStackAdjustState() {}
void SaveStackDepth() {}
void RestoreStackDepth() {}
void SpillLiveDescs(void*, void*) {}
uint32_t WordsToBytes(uint32_t words) {
    return words * 4;
}
