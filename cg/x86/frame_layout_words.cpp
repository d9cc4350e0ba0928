// The stack word of the 386 target.  Alone in its file: the core calls it,
// so the member must depend on nothing that the core's archive holds.
#include "cg/x86/back_end.h"

uint32_t WordsToBytes(uint32_t words) {
    return words * 4;
}
