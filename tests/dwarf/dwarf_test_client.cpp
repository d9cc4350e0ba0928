// The test client's callbacks: in-memory sections with holes, relocations
// resolved from the client's table, memory counted block by block.
#include "dwarf/dwarf_test_client.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "dwarf/elf32_writer.h"
#include "support/run_program.h"

// Implements the callbacks the DWARF writer library works through and keeps each section in memory
// as bytes and a position. The callbacks are static and reach the client through one shared
// pointer, so the client constructed last receives the calls. A relocation request is answered at
// once by writing the resolved value at the current position, except for the unit size in
// .debug_pubnames, which gets zeros and a noted place. Finish fills these places once the info
// section is written, and WriteObject calls it before it creates the ELF file.
const char* const kDwarfSectionNames[DWL_SECTION_COUNT] = {
    ".debug_info", ".debug_pubnames", ".debug_aranges", ".debug_line",
    ".debug_loc",  ".debug_abbrev",   ".debug_macinfo", ".TOLVAN_references",
};

TestClient* TestClient::current_ = nullptr;

TestClient::TestClient() : dir(MakeTempDir()) {
    current_ = this;
}

TestClient::~TestClient() {
    // A client created later may have taken over, and it must stay current.
    if (current_ == this) current_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

DwlClientInfo TestClient::Info(uint8_t flags, uint8_t language, const char* producer) {
    DwlClientInfo info{};
    info.language = language;
    info.flags = flags;
    info.producer = producer;
    info.error_exit = ErrorExit;
    info.relocate = Relocate;
    info.write = Write;
    info.seek = Seek;
    info.tell = Tell;
    info.alloc = Alloc;
    info.free = Free;
    return info;
}

DwlUnitInfo TestClient::Unit(const char* source_name, bool code_range) {
    DwlUnitInfo unit{};
    unit.source_name = source_name;
    unit.comp_dir = "/src";
    unit.code_range = code_range;
    unit.address_size = address_size;
    unit.segment_size = segment_size;
    unit.memory_model = 1;
    return unit;
}

void TestClient::DefineSymbol(DwlSymbol symbol, uint32_t address, uint16_t segment,
                              uint32_t section_offset) {
    symbols_[symbol] = TestSymbol{address, segment, section_offset};
}

void TestClient::Put(DwlSection section, uint32_t value, uint32_t size) {
    uint8_t bytes[8] = {};
    // Little-endian: 0x1000 in 4 bytes is 00 10 00 00. Stopping at 4 avoids shifting a 32-bit
    // value by 32 or more; sizes up to 8 are filled with zeros.
    for (uint32_t k = 0; k < 4 && k < size; k++) bytes[k] = static_cast<uint8_t>(value >> (8 * k));
    Write(section, bytes, size);
}

void TestClient::Relocate(DwlSection section, DwlRelocKind kind, uint32_t arg1, uint32_t arg2) {
    TestClient& c = *current_;
    // Recorded before the value is written, so the position is where the field starts.
    c.relocs.push_back({section, kind, arg1, arg2, c.streams_[section].pos});
    uint32_t segment = c.segment_size != 0 ? c.segment_size : 2;
    switch (kind) {
        case DWL_RELOC_LOW_PC:
            c.Put(section, c.low_pc, c.address_size);
            break;
        case DWL_RELOC_HIGH_PC:
            c.Put(section, c.high_pc, c.address_size);
            break;
        case DWL_RELOC_SYMBOL_ADDR:
        case DWL_RELOC_LABEL_ADDR:
            // A symbol that was not defined is created here with address 0 instead of failing.
            c.Put(section, c.symbols_[arg1].address, c.address_size);
            break;
        case DWL_RELOC_SYMBOL_SEG:
        case DWL_RELOC_LABEL_SEG:
            c.Put(section, c.symbols_[arg1].segment, segment);
            break;
        case DWL_RELOC_SECTION_OFFSET:
            // Keeps the start of the unit for a later DWL_RELOC_INFO_LENGTH request, so the offset
            // must be requested before the size.
            if (section == DWL_SECT_PUBNAMES && arg1 == DWL_SECT_INFO) {
                c.last_info_offset_ = c.streams_[DWL_SECT_INFO].pos;
            }
            c.Put(section, c.streams_[arg1].pos, 4);
            break;
        case DWL_RELOC_DEFAULT_PARM:
            c.Put(section, c.default_parm, 1);
            break;
        case DWL_RELOC_ARANGE:
            c.Put(section, c.arange_start, c.address_size);
            if (c.segment_size != 0) c.Put(section, c.arange_segment, c.segment_size);
            break;
        case DWL_RELOC_INFO_LENGTH:
            c.info_length_places_.push_back({c.streams_[section].pos, c.last_info_offset_});
            c.Put(section, 0, 4);
            break;
        case DWL_RELOC_LOC_RANGE:
            c.Put(section, c.symbols_[arg1].address, c.address_size);
            c.Put(section, c.symbols_[arg2].address, c.address_size);
            break;
        case DWL_RELOC_USER_SYMBOL:
            c.Put(section, c.symbols_[arg1].section_offset + arg2, 4);
            break;
        default:
            std::abort();  // the library never asks for another kind
    }
}

void TestClient::Write(DwlSection section, const void* bytes, uint32_t length) {
    Stream& s = current_->streams_[section];
    // The section only grows: a write after seeking back patches in place, and one beyond the end
    // fills the gap with zeros. Widening to size_t keeps the sum from wrapping at 32 bits.
    if (s.bytes.size() < size_t{s.pos} + length) s.bytes.resize(size_t{s.pos} + length, 0);
    std::memcpy(s.bytes.data() + s.pos, bytes, length);
    s.pos += length;
}

void TestClient::Seek(DwlSection section, int32_t offset, int whence) {
    Stream& s = current_->streams_[section];
    int64_t base = whence == 0 ? 0 : whence == 1 ? s.pos : static_cast<int64_t>(s.bytes.size());
    s.pos = static_cast<uint32_t>(base + offset);
}

uint32_t TestClient::Tell(DwlSection section) {
    return current_->streams_[section].pos;
}

void* TestClient::Alloc(uint32_t size) {
    TestClient& c = *current_;
    // With 2 the third request fails, with 0 the first; a negative value turns this off.
    if (c.fail_alloc_after >= 0 && c.allocations_ >= c.fail_alloc_after) return nullptr;
    c.allocations_++;
    c.live_blocks++;
    return std::malloc(size);
}

void TestClient::Free(void* block) {
    current_->live_blocks--;
    std::free(block);
}

void TestClient::ErrorExit(int number) {
    current_->errors.push_back(number);
}

void TestClient::Finish() {
    // The unit-size field of .debug_pubnames: the size of the unit's
    // .debug_info contribution.
    const std::vector<uint8_t>& info = streams_[DWL_SECT_INFO].bytes;
    for (auto [place, info_start] : info_length_places_) {
        uint32_t length = 0;
        for (int k = 0; k < 4; k++) length |= uint32_t{info.at(info_start + k)} << (8 * k);
        // Adds the length field's own 4 bytes, so a stored length of 0x60 gives a size of 0x64.
        uint32_t size = length + 4;
        uint32_t saved = streams_[DWL_SECT_PUBNAMES].pos;
        // Put writes through the current client, so this object must still be that client when
        // Finish runs.
        streams_[DWL_SECT_PUBNAMES].pos = place;
        Put(DWL_SECT_PUBNAMES, size, 4);
        streams_[DWL_SECT_PUBNAMES].pos = saved;
    }
    // Emptied so that WriteObject after an explicit Finish has nothing left to patch.
    info_length_places_.clear();
}

std::string TestClient::WriteObject(const std::string& name) {
    Finish();
    std::vector<ElfSection> sections;
    for (int k = 0; k < DWL_SECTION_COUNT; k++) {
        sections.push_back({kDwarfSectionNames[k], streams_[k].bytes});
    }
    std::string path = dir + "/" + name;
    if (!WriteElf32Object(path, sections)) return "";
    return path;
}
