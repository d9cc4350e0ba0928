// Storage of a program unit: the static chunks that the checking pass
// reserves for large variables, so that both passes agree on positions.
// Positions are byte counts over the chunk list, in 64 bits.
#pragma once

#include <cstdint>
#include <vector>

struct SymbolHead;
struct SymbolEntry;

struct StaticChunk {
    uint32_t segment = 0;  // filled in when the segments are defined
    uint32_t used = 0;
    bool initialized = false;
};

// The file's chunks in allocation order.
std::vector<StaticChunk>& StaticChunks();
// Start of the source file: no chunks, the limit all ones.
void ResetStaticChunkList();
void FreeStaticChunkList();
// Reserves bytes of one kind; answers the first chunk's segment id (0 while
// the segments are not defined; 4, reserving nothing, after an error).
uint32_t ReserveStaticBytes(uint64_t bytes, bool initialized);
// The chunk that holds a static position, and the offset inside it.
uint32_t ChunkSegmentOf(uint64_t position);
uint64_t ChunkOffsetOf(uint64_t position);

// The one rule for static storage of a local variable: SAVE, an initial
// value, a SAVE without a list or the SAve option; without the AUtomatic
// option also every array, CHARACTER, STRUCTURE and EQUIVALENCE member.
bool IsStaticVariable(const SymbolHead* symbol);

// Where the storage definition placed a unit's variables (segment ids).
void SetPlacedSegment(const SymbolHead* symbol, uint32_t segment);
void ClearPlacements();
// Where the storage definition put a variable's own data (DATA writes
// there); false for one it did not place.
void SetStaticLocation(const SymbolHead* symbol, uint32_t segment, uint64_t offset);
bool PlacedStaticLocation(const SymbolHead* symbol, uint32_t* segment, uint64_t* offset);
// The static segment of a variable: a numeric or LOGICAL scalar "_DATA"
// when initialised, else "_BSS"; others where they were placed.
uint32_t GetSymbolStaticSegment(const SymbolHead* symbol);

// Where an adjustable array's bound computations start in the stream (0
// for none).
uint32_t BoundsBlockPosition(const SymbolHead* array);

// EQUIVALENCE areas (by their root) are static when any member is SAVEd
// or initialised, with a SAVE without a list, the SAve option, or without
// the AUtomatic option.  An area in COMMON lies in its block.
bool IsStaticArea(const SymbolEntry* root);
bool AreaInitialised(const SymbolEntry* root);

// The chunk space that the storage definition gives a local variable:
// false when it takes none (scalars, objects within the data threshold,
// automatic ones, allocatable ones, an EQUIVALENCE area after its first
// member).  Marks the area as counted; a new unit starts afresh.
bool StaticChunkBytesOf(const SymbolEntry* variable, uint64_t* bytes, bool* initialised);

// A FUNCTION's or its ENTRY's result temporary.
bool IsEntryResult(const SymbolHead* symbol);

// A CHARACTER temporary of known length that is neither an area, a
// descriptor shadow nor a result, and so static data without the
// AUtomatic option: placed, reserved and answered to the code generator
// as static alike.
bool StaticCharacterTemporary(const SymbolHead* temporary);
