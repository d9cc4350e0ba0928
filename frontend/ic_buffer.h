// The paged buffer that holds one program unit's intermediate code while the
// front end writes it and the code-generation layer replays it.  One 16 KB
// page is in memory; the others go to a swap file in the TMP directory, so
// the front end's memory does not grow with the size of a unit.
//
// Writing and reading share one cursor.  The writer seeks back only to patch
// placeholders; the reader rewinds once and seeks to replay stored blocks.
// Every write is dropped in the checking pass and once an error has been
// reported: the unit will not be replayed then, and the writers need no
// test of their own.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/ic_format.h"

struct IcStream {
    uint8_t* start = nullptr;  // the page; null while no unit is open
    uint8_t* end = nullptr;    // start + kIcPageSize
    uint8_t* cursor = nullptr;
    uint32_t currentPage = 0;
    uint32_t highestPage = 0;  // highest page written to the swap file
    bool dirty = false;
    int handle = -1;      // the swap file, -1 for none
    std::string name;     // its full name, kept for the deletion
    bool failed = false;  // the swap file could not be made or used: left alone
    // The swap file also goes when the process ends by returning or exit().
    ~IcStream();
};

// One per process, reused for every unit.
extern IcStream UnitIcStream;

// Unit start: a fresh page holding the terminator at position 0 and, in the
// generating pass, a new swap file.  A stream still open is closed first.
void IcOpenStream();
// Unit end, and every way out of a compilation: frees the page, closes and
// deletes the swap file.  Does nothing when no stream is open.
void IcCloseStream();

// Closes the stream when the frame that holds it is left, however it is
// left: the statement loop holds one, so neither a fatal error
// (AbortProtected) nor a break leaves a swap file behind.
struct IcStreamScope {
    IcStreamScope() = default;
    IcStreamScope(const IcStreamScope&) = delete;
    IcStreamScope& operator=(const IcStreamScope&) = delete;
    ~IcStreamScope() { IcCloseStream(); }
};

// True while writes are dropped (checking pass, error reported, no stream).
bool IcWritesDropped();

// Writing.  A value that does not fit in the rest of the page is split
// across two pages.  A 16-bit field is given as a wide value and checked:
// one outside 0 to 0xFFFF is not written but reported (SM-04), so an
// overflowing count, distance or label number never corrupts the stream.
void IcWriteByte(uint8_t b);
void IcWriteWord(int64_t w);
void IcWriteLong(uint32_t v);
void IcWritePointer(uint32_t handle);
void IcWriteOpcode(IcOpcode op);
// Appends a 0 byte when the cursor is at an odd position.
void IcAlignWord();
// For fields narrower than 16 bits (the count of IC_CHAR_MOVE): false, with
// SM-04 reported, when value lies outside 0 to limit.  Nothing is reported
// while writes are dropped.
bool IcFieldFits(int64_t value, int64_t limit);

// Positions and patches.
IcPosition IcTell();
// Moves the cursor to pos (loading its page) and returns where it was.
// Does nothing while writes are dropped.
IcPosition IcSeekForPatch(IcPosition pos);
// Bytes from pos to the cursor (the caller checks the range by writing it).
int64_t IcDistanceTo(IcPosition pos);
// Seek to pos, write, seek back; the word is checked as IcWriteWord's.
void IcPatchWord(IcPosition pos, int64_t w);
void IcPatchLong(IcPosition pos, uint32_t v);

// Reading (the replay).  A swap file that cannot be read back is reported
// (SM-01) and ends the compilation through AbortProtected.  Without an open
// stream the reads see an empty unit.
uint16_t IcReadOpcode();
uint16_t IcReadWord();
uint32_t IcReadLong();
int32_t IcReadValue();
IcPosition IcReadPosition();
uint32_t IcReadPointer();
uint8_t IcReadByte();
// Page 0, cursor at its start.
void IcRewind();
void IcSeek(IcPosition pos);
IcPosition IcPositionAhead(uint32_t n);
// Reads a 16-bit distance d and moves to d bytes after it (opcode 111).
void IcSkipForward();
