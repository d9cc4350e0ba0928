// A minimal relocatable ELF32 object: the ELF header, the sections' bytes,
// a .shstrtab and the section header table (System V ABI, chapter 4).
#include "dwarf/elf32_writer.h"

#include <fstream>

namespace {

// Appends the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// Both sizes must equal the bytes written out below: 16 + 2*2 + 5*4 + 6*2 = 52, and ten words of 4
// for a section header.
constexpr uint32_t kElfHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_STRTAB = 3;

// Holds just the fields that differ between sections; the other six are written as constants.
struct Header {
    uint32_t name;
    uint32_t type;
    uint32_t offset;
    uint32_t size;
};

}  // namespace

bool WriteElf32Object(const std::string& path, const std::vector<ElfSection>& sections) {
    // The leading NUL makes offset 0 the empty name, which the null section uses.
    std::vector<uint8_t> names(1, 0);
    // Returns where the name starts in the table: a first name ".debug_info" is at 1, the next at
    // 13.
    auto add_name = [&](const std::string& name) {
        uint32_t at = static_cast<uint32_t>(names.size());
        names.insert(names.end(), name.begin(), name.end());
        names.push_back(0);
        return at;
    };

    std::vector<uint8_t> body;
    std::vector<Header> headers;
    headers.push_back({0, 0, 0, 0});  // the null section
    for (const ElfSection& section : sections) {
        // File offset, not body offset; taken before the bytes are appended.
        uint32_t offset = kElfHeaderSize + static_cast<uint32_t>(body.size());
        body.insert(body.end(), section.bytes.begin(), section.bytes.end());
        headers.push_back({add_name(section.name), SHT_PROGBITS, offset,
                           static_cast<uint32_t>(section.bytes.size())});
    }
    // Must precede the copy of names into body, or the table would lack its own name.
    uint32_t shstrtab_name = add_name(".shstrtab");
    uint32_t shstrtab_offset = kElfHeaderSize + static_cast<uint32_t>(body.size());
    body.insert(body.end(), names.begin(), names.end());
    headers.push_back(
        {shstrtab_name, SHT_STRTAB, shstrtab_offset, static_cast<uint32_t>(names.size())});
    while (body.size() % 4 != 0) body.push_back(0);
    // Taken after the padding, so the headers start on a multiple of 4: 5 body bytes are padded to
    // 8, giving 60.
    uint32_t shoff = kElfHeaderSize + static_cast<uint32_t>(body.size());

    std::vector<uint8_t> out = {0x7f, 'E', 'L', 'F', 1 /* 32-bit */, 1 /* LSB */, 1, 0};
    out.resize(16, 0);
    Put16(out, 1);  // ET_REL
    Put16(out, 3);  // EM_386
    Put32(out, 1);  // EV_CURRENT
    Put32(out, 0);  // e_entry
    Put32(out, 0);  // e_phoff
    Put32(out, shoff);
    Put32(out, 0);  // e_flags
    Put16(out, kElfHeaderSize);
    Put16(out, 0);  // e_phentsize
    Put16(out, 0);  // e_phnum
    Put16(out, kSectionHeaderSize);
    Put16(out, static_cast<uint32_t>(headers.size()));
    // The name table's header was pushed last; with two sections it is index 3 of 4.
    Put16(out, static_cast<uint32_t>(headers.size() - 1));  // e_shstrndx
    out.insert(out.end(), body.begin(), body.end());
    for (const Header& header : headers) {
        Put32(out, header.name);
        Put32(out, header.type);
        Put32(out, 0);  // sh_flags
        Put32(out, 0);  // sh_addr
        Put32(out, header.offset);
        Put32(out, header.size);
        Put32(out, 0);  // sh_link
        Put32(out, 0);  // sh_info
        // Sections are laid back to back without padding, so no greater alignment can be claimed.
        Put32(out, 1);  // sh_addralign
        Put32(out, 0);  // sh_entsize
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // A failed open also ends here as false, since the write leaves the failed state set.
    return static_cast<bool>(file);
}
