// I/O statements: calls of the run-time library per specifier, the
// statement call with its status dispatch, one call per item.
#include <span>

#include "codegenif/handlers.h"

std::span<const HandlerRow> IoHandlers() {
    return {};
}
