// The assignment statement: the whole statement goes to the expression
// analyser, which checks the target and the "=" (EQ-01 to EQ-04) and writes
// the store; the statement's end evaluates it as a statement.
#include "frontend/assignment.h"

#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_writer.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"

namespace {
bool IsStatementBoundaryAfter(const StatementItem* item) {
    return item->next->operatorCode == OPR_TRM;
}
}  // namespace

// v = e   (also v = w = e, an extension)
void ProcAssignment() {
    AnalyzeStatement(EC_ASSIGNMENT);
    if (!CurrentItem) return;
    StatementItem* result = CurrentItem;
    // The analysis stops at a "," or ":" at depth 0, or at a ")" too many.
    if (!ExpressionFailed() && result->next && !IsStatementBoundaryAfter(result)) {
        CurrentItem = result->next;
        if (CurrentItem->operatorCode == OPR_RBR)
            ReportError(msg::PC_03);
        else
            RequireEndOfStatement();
        return;
    }
    if (StatementHasError || ExpressionFailed()) return;
    IcEmitStatementValue(result->typeCode);
}
