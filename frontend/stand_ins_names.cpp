// Stand-ins for the Parts that names and expressions call; see
// stand_ins_names.h.
#include "frontend/stand_ins_names.h"

#include "frontend/browse.h"
#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"

// /values/ or //: skipped up to the closing "/".
void CompileInitialValue(SymbolEntry*) {
    ReportFileError(msg::CP_01, "DATA");
    if (IsConcatenation()) {
        AdvanceItem();
        return;
    }
    AdvanceItem();
    int depth = 0;
    while (!IsEndOfStatement()) {
        uint8_t op = CurrentItem->operatorCode;
        if (op == OPR_LBR || op == OPR_FBR) ++depth;
        if (op == OPR_RBR) --depth;
        if (depth == 0 && op == OPR_DIV) break;
        AdvanceItem();
    }
    if (IsSlash()) AdvanceItem();
}

void AllocStaticStorage(SymbolEntry*, uint64_t, bool) {}

// The analyser holds its symbols const; the browse slot is ours to set.
void BrowseReference(const SymbolHead* symbol) {
    BrowseReference(const_cast<SymbolHead*>(symbol));
}

int FindIntrinsic(const char*, int) {
    return -1;
}

int ConcatenationStep(int action) {
    constexpr int kOperation = 8, kMoveLeft = 13;
    return action == 11 || action == 14 || action == 15 ? kOperation : kMoveLeft;
}
