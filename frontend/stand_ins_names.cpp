// Stand-ins for the Parts that names and expressions call; see
// stand_ins_names.h.
#include "frontend/stand_ins_names.h"

#include "frontend/browse.h"
#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"

void AllocStaticStorage(SymbolEntry*, uint64_t, bool) {}

// The analyser holds its symbols const; the browse slot is ours to set.
void BrowseReference(const SymbolHead* symbol) {
    BrowseReference(const_cast<SymbolHead*>(symbol));
}
