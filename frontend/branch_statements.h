// The executable statements that open no block and transfer control or
// stop: the three GO TO forms, ASSIGN, the arithmetic IF, STOP, PAUSE and
// CONTINUE.  The label work is the label table's; the computed GO TO
// borrows a short-lived block of the control-block stack for its cases.
#pragma once

#include <cstdint>

struct ControlBlock;
struct StatementItem;
struct TempEntry;

// The selector of a SELECT CASE or computed GO TO goes where the dispatch
// can read it, then a jump to the block's dispatch label.
void WriteSelector(ControlBlock* block, StatementItem* selector);

// Whether the unit has an assigned GO TO without a list of labels (the
// dispatch over every ASSIGNed label is built when the unit is replayed).
// Kept until the unit's tables are released, after its replay: the
// temporary each such GO TO stores the variable into and the dispatch's
// label number (null and 0 without one).
bool UnitHasAssignedGotoWithoutList();
const TempEntry* AssignedGotoTemp();
uint32_t AssignedGotoLabel();
// Per unit: forgets the unit's assigned GO TO temporary and label.
void ResetBranchStatements();

void ProcGoTo();
void ProcAssign();
void ProcArithmeticIf();
void ProcStop();
void ProcPause();
void ProcContinue();
