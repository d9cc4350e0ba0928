// The writer library's handle: creation and destruction, the error exit into
// the client, memory taken from the client's allocator (every block is kept
// on the handle's list, so that DwlFini gives back all of it even after an
// error), and section output through the client's callbacks with the LEB128
// encoders of DWARF 2 (section 7.6).
#include <cstring>
#include <new>

#include "output/dwarf/dwl_handle.h"

namespace {

// Client callbacks do the real work here, and the handle carries the state between calls. DwlInit
// links the handle's block list to itself before the first allocation, and from then on
// AllocTracked threads each block onto it. Small records go through size-class free lists but stay
// on that same list, so DwlFini needs a single walk to return them. Output funnels through
// DwlWrite, while lengths known only later are reserved, then patched by seeking back and
// returning to the section's end.
constexpr uint32_t kNoSizeClass = 0xffffffff;
constexpr uint32_t kPoolGrain = 16;
constexpr uint32_t kPoolClasses = 8;  // records up to 128 bytes are pooled

DwlMemoryHeader* HeaderOf(void* block) {
    return static_cast<DwlMemoryHeader*>(block) - 1;
}

void* AllocTracked(DwlHandle* dw, uint32_t size, uint32_t size_class) {
    uint64_t total = uint64_t{size} + sizeof(DwlMemoryHeader);
    // The sum is formed in 64 bits, so a size near 4 GiB raises an error instead of wrapping to a
    // small request.
    if (total > 0xffffffffu) DwlRaise(dw, DWL_ERR_NO_MEMORY);
    auto* header = static_cast<DwlMemoryHeader*>(dw->client.alloc(static_cast<uint32_t>(total)));
    if (header == nullptr) DwlRaise(dw, DWL_ERR_NO_MEMORY);
    header->size = size;
    header->size_class = size_class;
    header->prev = &dw->memory;
    header->next = dw->memory.next;
    dw->memory.next->prev = header;
    dw->memory.next = header;
    void* block = header + 1;
    std::memset(block, 0, size);
    return block;
}

}  // namespace

// The client's exit runs first and may leave by its own means; if it returns, the throw still
// keeps control from reaching the caller's next line.
[[noreturn]] void DwlRaise(DwlHandle* dw, int number) {
    if (dw->client.error_exit != nullptr) dw->client.error_exit(number);
    throw DwlError(number);
}

void* DwlAlloc(DwlHandle* dw, uint32_t size) {
    return AllocTracked(dw, size, kNoSizeClass);
}

// Accepts pooled blocks too: the header's size class decides, and DwlPoolFree hands unpooled ones
// back here, so either call suits either kind.
void DwlRelease(DwlHandle* dw, void* block) {
    if (block == nullptr) return;
    DwlMemoryHeader* header = HeaderOf(block);
    if (header->size_class != kNoSizeClass) {
        DwlPoolFree(dw, block);
        return;
    }
    header->prev->next = header->next;
    header->next->prev = header->prev;
    dw->client.free(header);
}

void* DwlPoolAlloc(DwlHandle* dw, uint32_t size) {
    // Rounds up to 16-byte classes: 40 bytes gives 55 / 16 = 3, so index 2 and a 48-byte record.
    // Size 0, or a size so large that the addition wraps, gives 0 and goes to DwlAlloc.
    uint32_t size_class = (size + kPoolGrain - 1) / kPoolGrain;
    if (size_class == 0 || size_class > kPoolClasses) return DwlAlloc(dw, size);
    size_class -= 1;
    DwlMemoryHeader*& free_list = dw->free_lists[size_class];
    if (free_list != nullptr) {
        DwlMemoryHeader* header = free_list;
        void* block = header + 1;
        // A free record holds the link to the next one in its own first bytes, so the link must be
        // read before the memset clears it.
        std::memcpy(&free_list, block, sizeof free_list);
        std::memset(block, 0, header->size);
        return block;
    }
    return AllocTracked(dw, (size_class + 1) * kPoolGrain, size_class);
}

void DwlPoolFree(DwlHandle* dw, void* record) {
    if (record == nullptr) return;
    DwlMemoryHeader* header = HeaderOf(record);
    if (header->size_class == kNoSizeClass) {
        DwlRelease(dw, record);
        return;
    }
    DwlMemoryHeader*& free_list = dw->free_lists[header->size_class];
    // The record stays on the handle's block list while it waits for reuse; only its first bytes
    // are overwritten by the link.
    std::memcpy(record, &free_list, sizeof free_list);
    free_list = header;
}

// Returns null when a required callback is missing or the handle itself can't be allocated; later
// failures release everything and rethrow. The error exit is optional.
DwlHandle* DwlInit(const DwlClientInfo* info) {
    if (info == nullptr || info->alloc == nullptr || info->free == nullptr ||
        info->write == nullptr || info->seek == nullptr || info->tell == nullptr ||
        info->relocate == nullptr) {
        return nullptr;
    }
    void* raw = info->alloc(sizeof(DwlHandle));
    if (raw == nullptr) return nullptr;
    std::memset(raw, 0, sizeof(DwlHandle));
    auto* dw = new (raw) DwlHandle();
    dw->client = *info;
    dw->flags = info->flags;
    dw->language = info->language;
    dw->user_symbol = info->user_symbol;
    dw->memory.prev = dw->memory.next = &dw->memory;
    const char* producer = info->producer != nullptr ? info->producer : "";
    try {
        uint32_t length = static_cast<uint32_t>(std::strlen(producer));
        auto* copy = static_cast<char*>(DwlAlloc(dw, length + 1));
        std::memcpy(copy, producer, length + 1);
        dw->client.producer = copy;
        if (dw->flags & DWL_CLIENT_ALL_ABBREVS) {
            dw->abbrev_table_start = DwlTell(dw, DWL_SECT_ABBREV);
            DwlWriteAllAbbrevs(dw);
        }
    } catch (...) {
        DwlFini(dw);
        throw;
    }
    return dw;
}

void DwlFini(DwlHandle* dw) {
    if (dw == nullptr) return;
    DwlMemoryHeader* header = dw->memory.next;
    while (header != &dw->memory) {
        DwlMemoryHeader* next = header->next;
        dw->client.free(header);
        header = next;
    }
    // The callback is copied out first, because the handle that holds it is destroyed before its
    // own memory is released.
    void (*release)(void*) = dw->client.free;
    dw->~DwlHandle();
    release(dw);
}

void DwlWrite(DwlHandle* dw, DwlSection section, const void* bytes, uint32_t length) {
    if (length != 0) dw->client.write(section, bytes, length);
}

void DwlWriteByte(DwlHandle* dw, DwlSection section, uint8_t value) {
    DwlWrite(dw, section, &value, 1);
}

void DwlWriteSized(DwlHandle* dw, DwlSection section, uint32_t value, uint32_t size) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    // Wider fields get the four value bytes and then zeros, so the value is zero-extended: 0x1234
    // in 8 bytes is 34 12 and six zeros.
    if (size > 4) {
        DwlWrite(dw, section, bytes, 4);
        DwlWriteZeros(dw, section, size - 4);
        return;
    }
    DwlWrite(dw, section, bytes, size);
}

void DwlWrite16(DwlHandle* dw, DwlSection section, uint16_t value) {
    DwlWriteSized(dw, section, value, 2);
}

void DwlWrite32(DwlHandle* dw, DwlSection section, uint32_t value) {
    DwlWriteSized(dw, section, value, 4);
}

void DwlWriteString(DwlHandle* dw, DwlSection section, const char* text) {
    if (text == nullptr) text = "";
    DwlWrite(dw, section, text, static_cast<uint32_t>(std::strlen(text)) + 1);
}

void DwlWriteZeros(DwlHandle* dw, DwlSection section, uint32_t count) {
    static const uint8_t zeros[16] = {};
    while (count > 0) {
        uint32_t part = count < sizeof zeros ? count : sizeof zeros;
        DwlWrite(dw, section, zeros, part);
        count -= part;
    }
}

// Emits seven bits at a time, lowest first, with the high bit set on all but the last byte: 300
// becomes AC 02. Zero still takes one byte, and 64 bits need at most ten.
uint32_t DwlEncodeULeb(uint8_t* out, uint64_t value) {
    uint32_t n = 0;
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out[n++] = byte;
    } while (value != 0);
    return n;
}

uint32_t DwlEncodeSLeb(uint8_t* out, int64_t value) {
    uint32_t n = 0;
    for (;;) {
        uint8_t byte = value & 0x7f;
        value >>= 7;  // arithmetic shift
        // Stops only when the rest is pure sign and bit 6 of this byte agrees with it. So 64 needs
        // two bytes, C0 00, since 40 alone would read back as -64; -1 is just 7F.
        bool done = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
        if (!done) byte |= 0x80;
        out[n++] = byte;
        if (done) return n;
    }
}

uint32_t DwlULebSize(uint64_t value) {
    uint8_t bytes[10];
    return DwlEncodeULeb(bytes, value);
}

uint32_t DwlSLebSize(int64_t value) {
    uint8_t bytes[10];
    return DwlEncodeSLeb(bytes, value);
}

void DwlWriteULeb(DwlHandle* dw, DwlSection section, uint64_t value) {
    uint8_t bytes[10];
    DwlWrite(dw, section, bytes, DwlEncodeULeb(bytes, value));
}

void DwlWriteSLeb(DwlHandle* dw, DwlSection section, int64_t value) {
    uint8_t bytes[10];
    DwlWrite(dw, section, bytes, DwlEncodeSLeb(bytes, value));
}

void DwlSeek(DwlHandle* dw, DwlSection section, int32_t offset, int whence) {
    dw->client.seek(section, offset, whence);
}

uint32_t DwlTell(DwlHandle* dw, DwlSection section) {
    return dw->client.tell(section);
}

void DwlRelocate(DwlHandle* dw, DwlSection section, DwlRelocKind kind, uint32_t arg1,
                 uint32_t arg2) {
    dw->client.relocate(section, kind, arg1, arg2);
}

uint32_t DwlReserve4(DwlHandle* dw, DwlSection section) {
    uint32_t position = DwlTell(dw, section);
    // Skips the four bytes without writing them; their contents come from the later DwlPatch4.
    DwlSeek(dw, section, 4, 1);
    return position;
}

void DwlPatch4(DwlHandle* dw, DwlSection section, uint32_t position, uint32_t value) {
    DwlSeek(dw, section, static_cast<int32_t>(position), 0);
    DwlWrite32(dw, section, value);
    DwlSeek(dw, section, 0, 2);
}

void DwlPatchUnitLength(DwlHandle* dw, DwlSection section) {
    uint32_t start = dw->unit_start[section];
    // The length excludes its own four bytes: a unit from 100 to 160 stores 56. The position must
    // be the section's end when this is called.
    DwlPatch4(dw, section, start, DwlTell(dw, section) - start - 4);
}
