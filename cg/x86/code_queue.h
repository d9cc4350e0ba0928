// The object-code queue's producers that the prologue and epilogue call,
// and the emission driver's services around them.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

void QueueLabel(LabelHandle* label, uint32_t alignment);
void QueueCallToLabel(LabelHandle* label, bool full_far_form, bool far, uint8_t extra_class_bits);
void QueueReturn(uint32_t pop_count, bool far, bool interrupt);
void QueueSourceLine(uint32_t line, bool at_label);
void QueueInlineData(const uint8_t* bytes, uint32_t n);
// Depth -1 is the routine entry, -2 a hot loop header.
uint32_t ChooseLabelAlignment(int32_t depth);
void EmitProfileEntryCode();
void EmitProfileExitCode(LabelHandle* routine_label);
