// Opening and closing program units: the unit-start step that the unit
// statements share, the main program made for a unit without a PROGRAM
// statement, and the END statement.  The unit statements themselves
// (PROGRAM, SUBROUTINE, FUNCTION, BLOCK DATA) only start their unit yet.
#pragma once

#include <cstdint>

// Whether a unit is open (a unit statement or the default main program).
bool CurrentUnitOpen();
void DeclareDefaultMain();
// Ends a unit that has statements but no END, starts the next one, and
// defines the statement's label in the new unit.
void StartUnitIfNeeded();
// COMMON and EQUIVALENCE storage is laid out once per unit.
bool DeclarationsClosed();
void CloseDeclarations();
// The entry prologues are written before the first executable statement.
void StartSubprogramBody();
// Per unit.
void ResetProgramUnitState();
// The label number of the unit's common return point, made on first use.
uint32_t ReturnLabel();
// The unit's closing code by its kind (the main program's only when no
// error was seen).
void WriteUnitTail();

void ProcProgram();
void ProcSubroutine();
void ProcFunction();
void ProcBlockData();
void ProcEnd();
