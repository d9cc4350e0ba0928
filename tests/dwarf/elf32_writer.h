// A minimal writer of relocatable ELF32 objects (little-endian, i386) for
// the DWARF writer library's tests: it puts finished section contents into
// a file that the standard DWARF readers open.  Written from the published
// ELF layout; it shares nothing with the library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ElfSection {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Writes the sections, a section-name table and the headers; false when the
// file cannot be written.
bool WriteElf32Object(const std::string& path, const std::vector<ElfSection>& sections);
