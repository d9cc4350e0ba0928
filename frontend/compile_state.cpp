// Storage of the compile-state word and the file's counters.
#include "frontend/compile_state.h"

uint16_t CompileState = CS_PASS1;
std::string SourceName;
std::string SourceExtension;
uint32_t StatementCount = 0;
int32_t ExtensionCount = 0;
int32_t WarningCount = 0;
int32_t ErrorCount = 0;
uint32_t CodeSize = 0;
uint32_t CompileTime = 0;
bool UnitEndSeen = false;

void AbortProtected() {
    throw ProtectedAbort{};
}
