// The assignment statement (ANSI X3.9-1978 10): arithmetic, logical,
// CHARACTER and record assignments, all checked and written by the
// expression analyser.
#pragma once

// v = e
void ProcAssignment();
