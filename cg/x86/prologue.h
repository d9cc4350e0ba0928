// The routine's prologue and epilogue: which frame it gets, the order of
// saves, the frame allocation, stack checks and hooks, and the return.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

// Run-time routine codes (row + 33) the prologue calls.
inline constexpr uint32_t RT_CHK = 53 + 33;
inline constexpr uint32_t RT_GRO = 54 + 33;
inline constexpr uint32_t RT_TNK = 55 + 33;
inline constexpr uint32_t RT_TNC = 56 + 33;
inline constexpr uint32_t RT_GETDS = 61 + 33;
inline constexpr uint32_t RT_EPI = 62 + 33;
inline constexpr uint32_t RT_PRO = 63 + 33;

// Call flag of a run-time call that removes its pushed argument.
inline constexpr uint8_t kPoppingCall = 0x40;

void DecideFrameOmission();
void EmitPrologue();
void EmitEpilogue();
uint32_t GetReturnAddressSize();
void EmitRuntimeCall(uint32_t routine_code, uint8_t flags);
bool NeedsStackCheck();
void EmitRoutineNameData();
bool NeedsFramePointer();
bool IsStandardFrame();
bool RoutineHasRealCalls();
void CollectModifiedRegisters();

// Marks of the debug-information front.
void EmitDebugProcStartMark();
void EmitDebugPrologueEndMark();
void EmitDebugEpilogueMark();
void EmitDebugProcEndMark();
void SetDebugProcFrameOffset(int32_t offset);
