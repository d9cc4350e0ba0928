// The dump text of a selection entry.
#pragma once

#include <string>

#include "cg/x86/selection_tables.h"

std::string DumpSelectionEntry(const SelectionEntry* entry);
