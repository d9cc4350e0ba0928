// The unit's label list: code labels and back handles by the intermediate
// code's label numbers (compiler labels and statement labels share it),
// and the FORMAT data of the unit in the constants segment.
#pragma once

#include <cstdint>

#include "cg/gen.h"

struct LabelEntry;

// At unit start.
void ClearLabelList();
LabelHandle* CodeLabelOfNumber(uint32_t number);
LabelHandle* CodeLabelOfStatement(const LabelEntry* label);
BackRef BackHandleOfNumber(uint32_t number);
// The front end is done with the label: it goes back to the code generator.
void FreeLabelNumber(uint32_t number);
// A label the front end keeps no count for (a REMOTE BLOCK's, a statement
// function body's): freed when the unit's code labels are released.
void FreeLabelAtUnitEnd(uint32_t number);
// One reference of the statement label was generated; the last one frees it.
void CountLabelReference(LabelEntry* label);
// At unit end: every record of the kind goes (code labels, then back
// handles).  A code label still there is an internal fault, unless the
// replay was cut short (checked is false).
enum class LabelKind { CODE, BACK_HANDLE };
void ReleaseLabels(LabelKind kind, bool checked);

// The unit's compiled FORMATs, each labelled with its label's back handle.
void EmitFormatData();
