// Program units: the unit-start step of the unit statements, the default
// main program of a unit without a PROGRAM statement, and END, which ends
// the unit (the driver then finishes it).  The unit statements report that
// they are not handled yet once their unit is started, so that a unit
// without END before them still ends there.
#include "frontend/program_units.h"

#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/statement_classification.h"
#include "frontend/statement_labels.h"
#include "frontend/symbol_table.h"

namespace {
bool unit_open = false;
bool declarations_closed = false;
}  // namespace

bool CurrentUnitOpen() {
    return unit_open;
}

void DeclareDefaultMain() {
    MakeMainProgramSymbol();
    unit_open = true;
}

void StartUnitIfNeeded() {
    if ((UnitOrder & UO_STATEMENT_SEEN) && !UnitEndSeen) {
        // The old unit's EN-01 is no fault of this statement.
        bool statement_error = StatementHasError, part_error = StatementPartHasError;
        RestartUnit();
        StatementHasError = statement_error;
        StatementPartHasError = part_error;
    }
    // The unit begins with this statement: nothing before it counts for the
    // order of its statements.
    ResetUnitOrder();
    unit_open = true;
    DefineLabel();
}

bool DeclarationsClosed() {
    return declarations_closed;
}

void CloseDeclarations() {
    declarations_closed = true;
}

void StartSubprogramBody() {}

void ResetProgramUnitState() {
    unit_open = false;
    declarations_closed = false;
}

// PROGRAM name
void ProcProgram() {
    StartUnitIfNeeded();
    ProcNotYetHandled();
}

// SUBROUTINE name [( dummies )]
void ProcSubroutine() {
    StartUnitIfNeeded();
    ProcNotYetHandled();
}

// FUNCTION name[*len] ( dummies )
void ProcFunction() {
    StartUnitIfNeeded();
    ProcNotYetHandled();
}

// BLOCK DATA [name]
void ProcBlockData() {
    StartUnitIfNeeded();
    ProcNotYetHandled();
}

// END
// With an operand behind it the statement is no END (ENDX is a name).
void ProcEnd() {
    if (!HasNoOperand()) {
        ProcUnknownStatement();
        return;
    }
    AdvanceItem();
    RequireEndOfStatement();
    UnitEndSeen = true;
    CompileState |= CS_UNIT_ENDED;
    PreviousStatement |= PS_END;
}
