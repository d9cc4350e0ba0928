// The progress display and the break check: a status line on standard
// error (when it is a terminal) while ZCGBLIPON is set, and a poll of the
// break flag every 18 timer ticks.
#pragma once

#include <cstdint>

// Reads ZCGBLIPON (and its ALLERRS form) at GenInit.
void InitProgress();
void FiniProgress();
bool ProgressDisplayOn();
// Phase hooks, one letter each; each also runs the break check.
void BlipPhaseTree();
void BlipPhaseUnroll();
void BlipPhaseLoop();
void BlipPhaseExpression();
void BlipPhaseGenerate();
void BlipPhaseRegister();
void BlipPhaseMemory();
void BlipPhaseScore();
void BlipPhaseQueue();
void BlipPhaseOutput();
void BlipPhaseData();
void BlipShowTitle(const char* routine_name);
void BlipShowLine(uint32_t line);
// The break and progress check: a progress tick to the front end every 72
// timer ticks, the break flag every 18; a break is fatal.
void BlipCheck();
// The status line as drawn (80 columns).
const char* BlipScreenLine();
// Tests: a clock and a terminal test in place of the platform's.
void SetProgressClock(uint32_t (*ticks)());
void SetProgressTerminal(bool (*is_terminal)());
