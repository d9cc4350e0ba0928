// Program units: the unit-start step of the unit statements, the default
// main program of a unit without a PROGRAM statement, and END, which ends
// the unit (the driver then finishes it).  The unit statements report that
// they are not handled yet once their unit is started, so that a unit
// without END before them still ends there.
#include "frontend/program_units.h"

#include "frontend/common_equivalence.h"
#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/ic_writer.h"
#include "frontend/statement_classification.h"
#include "frontend/statement_labels.h"
#include "frontend/symbol_table.h"

namespace {
bool unit_open = false;
bool declarations_closed = false;
uint32_t return_label = 0;        // the unit's common return point, 0 until used
constexpr int kProgramClass = 6;  // "PROGRAM" in SX-11
}  // namespace

bool CurrentUnitOpen() {
    return unit_open;
}

void DeclareDefaultMain() {
    IcEmitUnitBegin(MakeMainProgramSymbol());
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

// Storage is laid out before the first statement that ends the
// declarations, so that executable statements see the final offsets.
void CloseDeclarations() {
    LayoutStorage();
    declarations_closed = true;
}

void StartSubprogramBody() {}

void ResetProgramUnitState() {
    unit_open = false;
    declarations_closed = false;
    return_label = 0;
}

uint32_t ReturnLabel() {
    if (!return_label) return_label = NewLabelNumber();
    return return_label;
}

void WriteUnitTail() {
    SymbolEntry* unit = UnitSymbol();
    if (!unit) return;
    if (CompileState & CS_BLOCK_DATA) {
        IcEmitUnitEnd(unit, false, 0);
        return;
    }
    // A main program that had an error is never generated.
    if (!(CompileState & CS_SUBPROGRAM) && (CompileState & CS_ERROR_SEEN)) return;
    IcEmitUnitEnd(unit, (unit->flags & SP_KIND_MASK) == SP_SUBROUTINE, return_label);
}

// PROGRAM name
// The name is not entered in the symbol table: the unit is always FMAIN.
void ProcProgram() {
    StartUnitIfNeeded();
    if (!RequireName(msg::SX_11, kProgramClass)) return;
    if (CompileState & CS_MAIN_SEEN) ReportError(msg::SR_10);
    CompileState |= CS_MAIN_SEEN;
    SymbolEntry* unit = MakeMainProgramSymbol();
    if (!StatementHasError && unit) IcEmitUnitBegin(unit);
    AdvanceItem();
    RequireEndOfStatement();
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
