// Test-only stand-ins for the frame parts the emission driver calls (the
// operands-and-frames issue builds them): the epilogue is a plain RET, the
// push depth is not tracked, every local sits at frame offset 8.
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"

void EmitEpilogue() {
    QueueReturn(0, false, false);
}
void SetBlockPushDepth(const BasicBlock*) {}
int32_t GetFrameOffsetOfName(const OperandName*) {
    return 8;
}

// What the core's blocks and the selection's run-time rows call of parts
// not built yet.
#include "cg/x86/core_services.h"
#include "output/omf_services.h"
void SpillLiveDescs(void*, void*) {}
void SaveStackDepth() {}
void RestoreStackDepth() {}
void ResetStackAdjustState() {}
uint32_t WordsToBytes(uint32_t words) {
    return words * 4;
}
