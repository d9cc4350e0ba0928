// The static-data cursor: DATA writes its bytes at positions of the static
// segments.  A run of one byte becomes one repeated fill, merged with the
// pending fill it continues, so 100 zero bytes cost one record.
#pragma once

#include <cstdint>

// At the start of a DATA statement: no pending fill.
void ClearPendingRepeat();
// At its end (and before any other write): the pending fill is emitted.
void FlushPendingRepeat();
// Makes (segment, offset) the cursor, moving to the next segment for every
// whole segment limit the offset crosses.
void NormalizeStaticPosition(uint32_t segment, uint64_t offset);
// Equal bytes as a repeated fill, others as they are.
void EmitRepeatedBytes(const uint8_t* bytes, uint32_t count);
void EmitBytesAtCursor(const uint8_t* bytes, uint32_t count);
// count copies of byte at the cursor.
void MoveDataCursor(uint8_t byte, uint64_t count);
