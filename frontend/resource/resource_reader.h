// Inner parts of the message-resource reader that the programs do not need
// but that tests look at: the I/O table through which the reader does all
// its work, and a dump of the directory it has read.
#pragma once

#include <cstddef>
#include <string>

// Eight operations: the reader never calls the file system or the heap
// directly.  Positions given to seek (from the start) and returned by seek
// and tell are relative to the start of the resource block.
struct ResIoTable {
    int (*open)(const char* path);
    int (*close)(int handle);
    long (*write)(int handle, const void* buffer, size_t count);
    long (*read)(int handle, void* buffer, size_t count);
    long long (*seek)(int handle, long long offset, int whence);
    long long (*tell)(int handle);
    void* (*allocate)(size_t size);
    void (*free)(void* block);
};

// The directory read by OpenMessageResource, one line per language variant:
// "type T resource R language MAJOR.MINOR flags F offset O length L", where
// a named type or resource shows as its name in quotes.  Then a line
// "duplicates N" when entries of a resource stream were skipped.  Empty when
// the block is not ready.
std::string ResDescribeDirectory();
