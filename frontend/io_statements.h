// The nine I/O statements READ, WRITE, PRINT, OPEN, CLOSE, INQUIRE,
// BACKSPACE, ENDFILE and REWIND: the control list checked against the
// table of which statement takes which specifier, the unit and format
// specifiers, and the input/output list with its implied DO lists.  Each
// statement becomes run-time calls in the intermediate code.
#pragma once

#include <cstdint>

struct StatementItem;

// Processors.  OPEN, CLOSE and INQUIRE share one body, BACKSPACE, ENDFILE
// and REWIND another.
void ProcRead();
void ProcWrite();
void ProcPrint();
void ProcOpen();
void ProcClose();
void ProcInquire();
void ProcBackspace();
void ProcEndfile();
void ProcRewind();

// The elements of a list after the item separator (a "," or the ")" of a
// control list, whose operand begins the first element), up to the end of
// the statement.  In DATA mode the items are DATA targets (an implied DO
// takes the DATA form), the list also ends at an item that is no ",",
// where CurrentItem is left, and nothing but the items is written: no I/O
// call and no end of list.
void CompileIoListElements(StatementItem* separator, bool data_mode);

// AT END after a READ without END=: the READ's reserved END= slot becomes
// the branch to compiler label n.  Nothing when no slot is reserved.
void FillAtEndSlot(uint32_t label);
