// The debug writers' marks as the record writer calls them: no-ops until
// the debug information is built.  Kept apart so a test can record them.
#include "cg/x86/code_records.h"

void NoteDebugProcStart(uint32_t, uint32_t) {}
void NoteDebugBlockStart(uint32_t, uint32_t) {}
void NoteDebugEpilogueStart(uint32_t, uint32_t) {}
void NoteDebugPrologueEnd(uint32_t, uint32_t) {}
void NoteDebugBlockEnd(uint32_t, uint32_t) {}
void NoteDebugProcEnd(uint32_t, uint32_t) {}
void NoteDebugCodeLabel(LabelHandle*) {}
