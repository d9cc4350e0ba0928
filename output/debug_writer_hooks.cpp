// The debug writer's entries the code generator calls.  No debug
// information is written yet: every entry does nothing.
#include "cg/x86/prologue.h"
#include "output/omf_services.h"

void InitDebugInfo() {}
void FiniDebugInfo() {}
OperandName* NoteDebugRegisterAssignment(OperandName* reg_name, OperandName*) {
    return reg_name;
}
void EmitDebugProcStartMark() {}
void EmitDebugPrologueEndMark() {}
void EmitDebugEpilogueMark() {}
void EmitDebugProcEndMark() {}
void SetDebugProcFrameOffset(int32_t) {}
