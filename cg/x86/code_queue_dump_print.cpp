// The queue's dump to the dump file (or standard output).
#include "cg/dumps.h"
#include "cg/x86/code_queue.h"

void DumpCodeQueue() {
    DumpText(DumpCodeQueueText());
}
