// Fix-ups to the run-time support routines: each routine is a named
// external, declared in the object file on its first use.  Alone in its
// file so that only programs that write objects pull in the writer.
#include "cg/x86/back_end.h"
#include "cg/x86/rt_routines.h"
#include "output/omf_writer.h"

void OmfFixupToRuntimeRoutineRel(uint32_t routine, int kind, bool self_relative) {
    uint32_t row = routine >= kRtRoutineBase ? routine - kRtRoutineBase : routine;
    uint32_t index = GetRtRoutineObjIndex(row);
    OmfFixupToNamedExternal(GetRtRoutineName(row), &index, kind, self_relative);
    SetRtRoutineObjIndex(row, index);
}

void OmfFixupToRuntimeRoutine(uint32_t routine, int kind) {
    OmfFixupToRuntimeRoutineRel(routine, kind, kind == 1 || kind == 5);
}
