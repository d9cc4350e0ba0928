// Test-only stand-ins for what the encoder asks of frame layout and stack
// adjustment: temporaries carry their frame offsets in their location, and
// the push depth is counted per instruction.
#include "cg/names.h"
#include "cg/x86/encoder.h"
#include "cg/x86/proc_frame.h"

ProcFrame proc_frame;
int32_t GetSlotFrameOffset(const OperandName* temp) {
    return temp->t.location;
}
// No realigned frame here: every slot follows the frame register.
bool IsEspFrameName(const OperandName*) {
    return true;
}
bool IsFrameMarkerOperand(const OperandName*) {
    return false;
}
int push_depth_tracked = 0;
void TrackPushDepth(const Instruction*) {
    ++push_depth_tracked;
}
