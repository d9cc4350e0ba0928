// The statements that only give names attributes: EXTERNAL, INTRINSIC,
// SAVE, VOLATILE, PARAMETER and NAMELIST.
#pragma once

// Per unit: the notes of the SAVE statements.
void ResetSaveNotes();

void ProcExternal();
void ProcIntrinsic();
void ProcSave();
void ProcVolatile();
void ProcParameter();
void ProcNamelist();
