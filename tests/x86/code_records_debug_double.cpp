// A recording double of the debug writers' marks the record writer calls:
// each call as "name location" (tests read them through queue_capture's
// call list).
#include "cg/labels.h"
#include "cg/x86/code_records.h"
#include "tests/x86/queue_capture.h"

namespace {
void Note(const char* name, uint32_t location) {
    queue_capture::NoteCall(std::string(name) + " " + std::to_string(location));
}
}  // namespace

void NoteDebugProcStart(uint32_t, uint32_t location) {
    Note("ProcStart", location);
}
void NoteDebugBlockStart(uint32_t, uint32_t location) {
    Note("BlockStart", location);
}
void NoteDebugEpilogueStart(uint32_t, uint32_t location) {
    Note("EpilogueStart", location);
}
void NoteDebugPrologueEnd(uint32_t, uint32_t location) {
    Note("PrologueEnd", location);
}
void NoteDebugBlockEnd(uint32_t, uint32_t location) {
    Note("BlockEnd", location);
}
void NoteDebugProcEnd(uint32_t, uint32_t location) {
    Note("ProcEnd", location);
}
void NoteDebugCodeLabel(LabelHandle* label) {
    Note("CodeLabel", uint32_t(GetLabelAddress(label)));
}
