// The per-routine phases that later issues build answer the core's driver
// here as doing nothing, so that the pipeline runs end to end meanwhile.
// Each goes when its issue lands.
#include "cg/x86/back_end.h"

// Processor rewrites and multiplication by constants, scheduling, loop
// shadow temporaries (the later peephole-and-scheduling issue).
uint32_t TuneForProcessor() {
    return 0;
}
bool RewriteForPentium() {
    return false;
}
void FinishPentiumTuning() {}
bool UseSetConditionCode() {
    return false;
}
void SplitConstantMultiplies() {}
void ScheduleRoutine() {}
void SplitTempsForLoop(BasicBlock*, BasicBlock*, void (*)(void)) {}
void RemoveShadowTemp(OperandName*) {}
void RepeatUntilStable(void*) {}
