// Statement labels (statement numbers 1 to 99999) of the program unit: a
// record per label made on its first use, whether definition or reference,
// and the checks of each use against the others.
#pragma once

#include <cstdint>

#include "frontend/label_records.h"

uint32_t LabelNumberOf(const LabelEntry* label);

// The current operand as a label: ST-09, ST-13, ST-14; 0 on a fault.
uint32_t ParseLabelOperand();
LabelEntry* FindOrAddLabel(uint32_t number);
LabelEntry* LookupLabel(uint32_t number);
// References; each returns the label's record.
LabelEntry* BranchToLabel(uint32_t number);
LabelEntry* FormatLabelReference(uint32_t number);
LabelEntry* AssignLabelReference(uint32_t number);
LabelEntry* DoTerminalLabel(uint32_t number);
// The FORMAT statement's own label; FM-12 without one.
LabelEntry* FormatStatementLabel();

// The label of the statement being processed (0: none).  DefineLabel runs
// before the statement's processor and may run again after the unit was
// restarted by the statement; FinishLabelDefinition runs after it.
void BeginStatementLabel(uint32_t number);
void DefineLabel();
void FinishLabelDefinition();
LabelEntry* StatementLabelEntry();

void ReportLabelMessage(uint16_t n, const LabelEntry* label);
// At the end of the unit: ST-16 for every label used but never defined,
// ST-18 for every label that no branch reaches behind a branch.
void CheckUnitLabels();
// An assigned GO TO without a list may reach every label of the unit.
void NoteEveryLabelReachable();
// The unit's labels, newest first (for the replay's assigned-GO TO dispatch).
const LabelEntry* UnitLabels();
// At the start of the unit, and when its tables are released.
void ResetLabels();
void FreeLabels();
