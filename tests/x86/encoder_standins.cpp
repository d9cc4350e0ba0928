// Test-only stand-ins of what the core's block and run-time routine code
// pulled into the encoder's tests asks of parts not linked there.
#include "cg/names.h"
#include "cg/x86/encoder.h"

void QueueAllLabelsDone() {}
void ResetStackAdjustState() {}
void SaveStackDepth() {}
void RestoreStackDepth() {}
void SpillLiveDescs(void*, void*) {}
uint32_t WordsToBytes(uint32_t words) {
    return words * 4;
}
