// Emitters of the program units that the writer's own set lacks: the
// replay of an adjustable array's bound computations at an entry.
#pragma once

struct SymbolEntry;

// 182: the bound computations of the dummy array, replayed from the
// skipped block its dimension record keeps.
void IcEmitReplayBounds(const SymbolEntry* array);
