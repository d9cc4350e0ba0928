// The object writer's fake Host serves the queue's tests too; its stand-ins
// for the queue are renamed away, since the real queue is linked here.
#define QueueLabelDone WriterHostQueueLabelDone
#define DrainCodeQueue WriterHostDrainCodeQueue
#define QueueSelectTableMark WriterHostQueueSelectTableMark
#define QueueLabel WriterHostQueueLabel
#define QueueByteData WriterHostQueueByteData
#define SetLabelSymbol WriterHostSetLabelSymbol
#define ResetLabelsForObject WriterHostResetLabelsForObject
#include "tests/output/writer_host.cpp"  // NOLINT(bugprone-suspicious-include)

// The queue's dump names a label's symbol.
const char* HostSymbolName(HostSym symbol) {
    auto found = writer_host::State().symbols.find(symbol);
    return found != writer_host::State().symbols.end() ? found->second.name.c_str() : "";
}
