// The DWARF writer library's test client: it keeps the eight sections in
// memory, resolves every relocation request at once from a small table of
// symbols and code ranges, counts the memory it lends, and writes the result
// as a relocatable ELF32 object for the standard DWARF readers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "output/dwarf/dwl.h"

struct TestSymbol {
    uint32_t address = 0;
    uint16_t segment = 0;
    uint32_t section_offset = 0;  // for DWL_RELOC_USER_SYMBOL
};

struct RelocCall {
    DwlSection section;
    DwlRelocKind kind;
    uint32_t arg1, arg2;
    uint32_t position;  // where in the section
};

class TestClient {
  public:
    TestClient();  // becomes the current client of the callbacks
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    DwlClientInfo Info(uint8_t flags = 0, uint8_t language = 2, const char* producer = "TEST");
    // A unit record with the client's address and segment sizes.
    DwlUnitInfo Unit(const char* source_name = "main.for", bool code_range = true);

    void DefineSymbol(DwlSymbol symbol, uint32_t address, uint16_t segment = 0,
                      uint32_t section_offset = 0);

    // Resolves the fields the library leaves to the end of the module.
    void Finish();
    // Finish, then write the object; returns its path.
    std::string WriteObject(const std::string& name = "dwl.o");

    std::vector<uint8_t>& Section(DwlSection section) { return streams_[section].bytes; }

    // What relocations of kinds 0, 1, 7 and 8 resolve to.
    uint32_t low_pc = 0x1000;
    uint32_t high_pc = 0x1100;
    uint32_t arange_start = 0x1000;
    uint16_t arange_segment = 0;
    uint8_t default_parm = 0x2a;
    uint32_t address_size = 4;
    uint32_t segment_size = 0;

    std::vector<int> errors;  // numbers the error exit received
    std::vector<RelocCall> relocs;
    long live_blocks = 0;        // blocks lent and not given back
    long fail_alloc_after = -1;  // the alloc callback fails after this many

    std::string dir;  // scratch directory of the test's files

  private:
    struct Stream {
        std::vector<uint8_t> bytes;
        uint32_t pos = 0;
    };
    static TestClient* current_;
    static void Relocate(DwlSection section, DwlRelocKind kind, uint32_t arg1, uint32_t arg2);
    static void Write(DwlSection section, const void* bytes, uint32_t length);
    static void Seek(DwlSection section, int32_t offset, int whence);
    static uint32_t Tell(DwlSection section);
    static void* Alloc(uint32_t size);
    static void Free(void* block);
    static void ErrorExit(int number);

    void Put(DwlSection section, uint32_t value, uint32_t size);

    Stream streams_[DWL_SECTION_COUNT];
    std::map<DwlSymbol, TestSymbol> symbols_;
    // DWL_RELOC_INFO_LENGTH places, with the .debug_info start of their unit.
    std::vector<std::pair<uint32_t, uint32_t>> info_length_places_;
    uint32_t last_info_offset_ = 0;
    long allocations_ = 0;
};

// The sections' names in index order.
extern const char* const kDwarfSectionNames[DWL_SECTION_COUNT];
