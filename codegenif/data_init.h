// DATA statements and initial values: the replay walks the variable list,
// takes the constants one by one from the statement's constant lists and
// writes their bytes into the items' static data.
#pragma once

#include "codegenif/replay.h"

// 155 of the ordinary table: the DATA table becomes active.
void DataBegin();
// The DATA table's rows (the opcode table's DATA and BOTH rows).
extern const HandlerRow kDataHandlerRows[];
extern const size_t kDataHandlerRowCount;
