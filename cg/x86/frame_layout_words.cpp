// The stack word of the target: 4 bytes on the 386, 2 in the 16-bit build.
// Alone in its file: the core calls it, so the member must depend on
// nothing that the core's archive holds.
#include "cg/x86/back_end.h"
#include "platform/target.h"

uint32_t WordsToBytes(uint32_t words) {
    return words * kStackWordBytes;
}
