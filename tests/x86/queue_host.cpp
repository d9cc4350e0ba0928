// The object writer's fake Host serves the queue's tests too; its stand-in
// for the queue's LDONE is renamed away, since the real queue is linked here.
#define QueueLabelDone WriterHostQueueLabelDone
#include "tests/output/writer_host.cpp"  // NOLINT(bugprone-suspicious-include)
