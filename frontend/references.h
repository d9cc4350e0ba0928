// Statement functions and the CALL statement.  A statement function's
// definition compiles its body once, in line (the replay seeks to it at
// each reference) or as a separate body behind a label; a reference binds
// the actual arguments to the shadow temporaries that stand for the
// dummies in the body.  CALL declares its name a subroutine and hands the
// reference to the expression analyser, then writes what follows a call
// statement (the alternate-return dispatch, or the call's evaluation).
#pragma once

#include <span>
#include <vector>

struct StatementItem;
struct SymbolEntry;

// The statement function whose body is being analysed, or null.
SymbolEntry* StatementFunctionBeingDefined();

// The dummies of a statement function's definition, in order.
std::vector<SymbolEntry*> StatementFunctionDummies(const SymbolEntry* function);

// A reference F(arguments) to a statement function, its arguments on the
// stack: checks them against the dummies (SF-04, SF-05, SF-06), writes the
// reference, and makes the item its value.  False after an error.
bool EmitStatementFunctionReference(StatementItem* item, std::span<StatementItem* const> args);

// Processors.
void ProcStatementFunction();
void ProcCall();
