// ALLOCATE and DEALLOCATE (extensions): storage at run time for the
// allocatable arrays, those declared with colons only, and for CHARACTER*(*)
// scalars that are no subprogram arguments.  The run-time routines do the
// work; the statements hand them each object's bounds or length and the
// optional LOCATION and STAT= clauses.
#pragma once

void ProcAllocate();
void ProcDeallocate();
