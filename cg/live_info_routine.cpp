// The live sets of every instruction of the routine.  Apart from the
// liveness solver: the list editing pulls that in for its upkeep, and a
// program may bring its own whole-routine recomputation.
#include "cg/allocation.h"
#include "cg/blocks.h"

void ComputeLiveInfo() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        if (!IsBlockHeader(b->head.next)) ComputeBlockLiveSets(BlockRing(b), BlockRing(b), b);
}
