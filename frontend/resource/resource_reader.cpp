// Reader of the resource block appended to a program file.  The block is
// found from the trailer at the end of the file, its directory is read into
// a tree of types, resources and language variants, and string tables
// (type 6, sixteen length-prefixed strings per resource) are read from it.
// A block in the layout of a resource-compiler output file (.RES, 16-bit or
// 32-bit) is read into the same tree.  Nothing here reports an error: a
// missing or damaged block only leaves the texts empty.
#include "frontend/resource/message_resource.h"
#include "frontend/resource/resource_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/platform.h"

namespace {

constexpr uint16_t kKindResourceBlock = 0x8302;
constexpr uint16_t kKindsSkipped[] = {0x8300, 0x8301, 0x8386};
constexpr size_t kTrailerSize = 14;
constexpr char kPatchLevelText[] = "Open Tolvan patch level ";
constexpr size_t kPatchLevelTail = 29;  // the text and what follows it
constexpr size_t kPatchLevelRecord = kTrailerSize + kPatchLevelTail;
constexpr unsigned kStringTableType = 6;
constexpr unsigned kNameTableType = 15;
constexpr unsigned kStringsPerTable = 16;
constexpr unsigned kLanguageStride = 16000;
constexpr size_t kChunk = 128;

// A type or resource is named by a number (kind 0) or by a name.
struct ResId {
    uint8_t kind;
    uint16_t number;
    char* name;  // kind != 0: `number` bytes, owned
};

struct ResLanguage {
    ResLanguage* next;
    uint16_t major;
    uint8_t minor;
    uint16_t flags;
    uint32_t offset;
    uint32_t length;
};

struct ResResource {
    ResResource* next;
    ResId id;
    ResLanguage* languages;
};

struct ResType {
    ResType* next;
    ResId id;
    ResResource* resources;
};

enum : uint8_t { kFileOpen = 1, kDirectoryReady = 2 };

struct ResState {
    int handle = -1;
    std::string path;
    uint8_t flags = 0;
    ResType* types = nullptr;
    long long block_start = 0;
    long long block_size = 0;  // trailer included
    unsigned language_offset = 0;
    unsigned duplicates = 0;
};

ResState state;

// ---- the compiler's I/O table ------------------------------------------------
int IoOpen(const char* path) {
    return plat::OpenFile(path, plat::kRead);
}
int IoClose(int handle) {
    return plat::CloseFile(handle);
}
long IoWrite(int handle, const void* buffer, size_t count) {
    return plat::WriteFile(handle, buffer, count);
}
long IoRead(int handle, void* buffer, size_t count) {
    return plat::ReadFile(handle, buffer, count);
}
// Keeps the directory's offsets block-relative.
long long IoSeek(int handle, long long offset, int whence) {
    long long position =
        plat::SeekFile(handle, whence == 0 ? offset + state.block_start : offset, whence);
    return position < 0 ? -1 : position - state.block_start;
}
long long IoTell(int handle) {
    return IoSeek(handle, 0, 1);
}
void* IoAllocate(size_t size) {
    return std::malloc(size);
}
void IoFree(void* block) {
    std::free(block);
}

const ResIoTable kIo = {IoOpen, IoClose, IoWrite, IoRead, IoSeek, IoTell, IoAllocate, IoFree};

// ---- reading -------------------------------------------------------------------
bool ReadExact(void* buffer, size_t count) {
    return kIo.read(state.handle, buffer, count) == static_cast<long>(count);
}

bool SeekTo(long long position) {
    return position >= 0 && kIo.seek(state.handle, position, 0) == position;
}

bool ReadAt(long long position, void* buffer, size_t count) {
    return SeekTo(position) && ReadExact(buffer, count);
}

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16;
}

bool Read8(uint8_t* value) {
    return ReadExact(value, 1);
}
bool Read16(uint16_t* value) {
    uint8_t b[2];
    if (!ReadExact(b, 2)) return false;
    *value = Get16(b);
    return true;
}
bool Read32(uint32_t* value) {
    uint8_t b[4];
    if (!ReadExact(b, 4)) return false;
    *value = Get32(b);
    return true;
}

// ---- the directory tree -------------------------------------------------------
template <typename T>
T* AllocateNode() {
    void* p = kIo.allocate(sizeof(T));
    if (!p) return nullptr;
    std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

void FreeTree() {
    for (ResType* t = state.types; t;) {
        for (ResResource* r = t->resources; r;) {
            for (ResLanguage* l = r->languages; l;) {
                ResLanguage* next = l->next;
                kIo.free(l);
                l = next;
            }
            ResResource* next = r->next;
            kIo.free(r->id.name);
            kIo.free(r);
            r = next;
        }
        ResType* next = t->next;
        kIo.free(t->id.name);
        kIo.free(t);
        t = next;
    }
    state.types = nullptr;
}

bool SameId(const ResId& a, const ResId& b) {
    if ((a.kind == 0) != (b.kind == 0) || a.number != b.number) return false;
    return a.kind == 0 || std::memcmp(a.name, b.name, a.number) == 0;
}

// Finds or appends (in the order read) the type and resource of `type` and
// `name`; the caller owns neither id's name until it is taken into the tree.
ResResource* FindOrAddResource(ResId* type, ResId* name) {
    ResType** tp = &state.types;
    while (*tp && !SameId((*tp)->id, *type)) tp = &(*tp)->next;
    if (!*tp) {
        if (!(*tp = AllocateNode<ResType>())) return nullptr;
        (*tp)->id = *type;
        type->name = nullptr;
    }
    ResResource** rp = &(*tp)->resources;
    while (*rp && !SameId((*rp)->id, *name)) rp = &(*rp)->next;
    if (!*rp) {
        if (!(*rp = AllocateNode<ResResource>())) return nullptr;
        (*rp)->id = *name;
        name->name = nullptr;
    }
    return *rp;
}

ResLanguage* AddLanguage(ResResource* resource) {
    ResLanguage** lp = &resource->languages;
    while (*lp) lp = &(*lp)->next;
    return *lp = AllocateNode<ResLanguage>();
}

// A name of `length` characters of which `first` (when set) is already read.
bool ReadName(ResId* id, uint16_t length, const uint8_t* first) {
    id->number = length;
    id->name = static_cast<char*>(kIo.allocate(length ? length : 1));
    if (!id->name) return false;
    size_t have = 0;
    if (first && length) id->name[have++] = static_cast<char>(*first);
    return ReadExact(id->name + have, length - have);
}

// Reads a type or resource record (5 bytes, or 6 with the padding byte) and
// the name that may follow it.  `count` is the record's first field.
bool ReadRecord(bool padded, uint16_t* count, ResId* id) {
    uint8_t b[6];
    id->name = nullptr;
    if (!ReadExact(b, padded ? 6 : 5)) return false;
    *count = Get16(b);
    id->kind = b[2];
    id->number = Get16(b + 3);
    if (id->kind == 0) return true;
    return ReadName(id, id->number, padded ? &b[5] : nullptr);
}

// Versions 0 and 1 keep no language variants: each resource record is
// followed by its data's place, taken as one language-neutral variant.
bool ReadDirectory(uint32_t directory, uint16_t type_count, uint16_t version) {
    if (!SeekTo(directory)) return false;
    bool padded = version == 3;
    for (unsigned t = 0; t < type_count; ++t) {
        uint16_t resources;
        ResId type_id;
        if (!ReadRecord(padded, &resources, &type_id)) {
            kIo.free(type_id.name);
            return false;
        }
        ResType** tp = &state.types;
        while (*tp) tp = &(*tp)->next;
        if (!(*tp = AllocateNode<ResType>())) {
            kIo.free(type_id.name);
            return false;
        }
        ResType* type = *tp;
        type->id = type_id;
        ResResource** rp = &type->resources;
        for (unsigned r = 0; r < resources; ++r) {
            uint16_t variants;
            ResId resource_id;
            if (!ReadRecord(padded, &variants, &resource_id) ||
                !(*rp = AllocateNode<ResResource>())) {
                kIo.free(resource_id.name);
                return false;
            }
            ResResource* resource = *rp;
            resource->id = resource_id;
            rp = &resource->next;
            if (version < 2) variants = 1;
            for (unsigned v = 0; v < variants; ++v) {
                ResLanguage* language = AddLanguage(resource);
                if (!language) return false;
                if (version >= 2) {
                    uint8_t b[13];
                    if (!ReadExact(b, 13)) return false;
                    language->major = Get16(b);
                    language->minor = b[2];
                    language->flags = Get16(b + 3);
                    language->offset = Get32(b + 5);
                    language->length = Get32(b + 9);
                } else {
                    if (!Read16(&language->flags) || !Read32(&language->offset) ||
                        !Read32(&language->length))
                        return false;
                }
            }
        }
    }
    return true;
}

// ---- resource streams in the .RES layouts ----------------------------------------
// Adds one entry, or counts it as a duplicate when its type, name and
// language are present already.
bool AddStreamEntry(ResId* type, ResId* name, uint16_t major, uint8_t minor, uint16_t flags,
                    uint32_t offset, uint32_t length) {
    ResResource* resource = FindOrAddResource(type, name);
    if (!resource) return false;
    for (ResLanguage* l = resource->languages; l; l = l->next)
        if (l->major == major && l->minor == minor) {
            ++state.duplicates;
            return true;
        }
    ResLanguage* language = AddLanguage(resource);
    if (!language) return false;
    *language = ResLanguage{nullptr, major, minor, flags, offset, length};
    return true;
}

// 16-bit: 0xFF and a 16-bit number, else a NUL-terminated name.
bool ReadStreamId16(ResId* id) {
    uint8_t first;
    if (!Read8(&first)) return false;
    if (first == 0xFF) {
        id->kind = 0;
        return Read16(&id->number);
    }
    std::string name;
    for (uint8_t c = first; c != 0;) {
        if (name.size() == 65535) return false;
        name.push_back(static_cast<char>(c));
        if (!Read8(&c)) return false;
    }
    id->kind = 1;
    id->number = static_cast<uint16_t>(name.size());
    if (!(id->name = static_cast<char*>(kIo.allocate(name.size() + 1)))) return false;
    std::memcpy(id->name, name.data(), name.size());
    return true;
}

// 32-bit: 0xFFFF and a 16-bit number, else a NUL-terminated UTF-16 name,
// kept as its little-endian bytes.
bool ReadStreamId32(ResId* id) {
    uint16_t first;
    if (!Read16(&first)) return false;
    if (first == 0xFFFF) {
        id->kind = 0;
        return Read16(&id->number);
    }
    std::string name;
    for (uint16_t c = first; c != 0;) {
        if (name.size() >= 65534) return false;
        name.push_back(static_cast<char>(c & 0xff));
        name.push_back(static_cast<char>(c >> 8));
        if (!Read16(&c)) return false;
    }
    id->kind = 1;
    id->number = static_cast<uint16_t>(name.size());
    if (!(id->name = static_cast<char*>(kIo.allocate(name.size())))) return false;
    std::memcpy(id->name, name.data(), name.size());
    return true;
}

struct StreamIds {
    ResId type{};
    ResId name{};
    ~StreamIds() {
        kIo.free(type.name);
        kIo.free(name.name);
    }
};

// Entries: type, name, memory flags (16), data length (32), then the data.
bool ReadStream16(long long end) {
    long long position = 0;
    while (position < end) {
        StreamIds ids;
        uint16_t flags;
        uint32_t length;
        if (!SeekTo(position) || !ReadStreamId16(&ids.type) || !ReadStreamId16(&ids.name) ||
            !Read16(&flags) || !Read32(&length))
            return false;
        long long data = kIo.tell(state.handle);
        if (data < 0 || data + length > end) return false;
        bool name_table = ids.type.kind == 0 && ids.type.number == kNameTableType;
        if (!name_table &&
            !AddStreamEntry(&ids.type, &ids.name, 0, 0, flags, static_cast<uint32_t>(data), length))
            return false;
        position = data + length;
    }
    return true;
}

// Entries: data length (32), header length (32), type, name, padding to a
// 32-bit boundary, data version (32), memory flags (16), language (16),
// version (32), characteristics (32); the data follows the header and is
// padded to a 32-bit boundary.  The first entry is empty.
bool ReadStream32(long long end) {
    long long position = 0;
    bool first = true;
    while (position < end) {
        uint32_t length, header;
        if (!SeekTo(position) || !Read32(&length) || !Read32(&header)) return false;
        long long data = position + header;
        if (header < 8 || data + length > end) return false;
        if (!first) {
            StreamIds ids;
            uint32_t data_version;
            uint16_t flags, language;
            if (!ReadStreamId32(&ids.type) || !ReadStreamId32(&ids.name)) return false;
            long long here = kIo.tell(state.handle);
            if (here < 0 || !SeekTo((here + 3) & ~3LL) || !Read32(&data_version) ||
                !Read16(&flags) || !Read16(&language))
                return false;
            long long fixed_end = kIo.tell(state.handle);
            if (fixed_end < 0 || fixed_end + 8 > data) return false;
            if (!AddStreamEntry(&ids.type, &ids.name, language & 0x3ff,
                                static_cast<uint8_t>(language >> 10), flags,
                                static_cast<uint32_t>(data), length))
                return false;
        }
        first = false;
        position = (data + length + 3) & ~3LL;
    }
    return true;
}

// ---- finding the block ------------------------------------------------------------
bool IsSkippedKind(uint16_t kind) {
    for (uint16_t k : kKindsSkipped)
        if (k == kind) return true;
    return false;
}

// Walks the trailers back from the end of the file.  Every step must move
// back and stay inside the file, so a damaged trailer cannot loop or send
// the reader outside the file.
bool FindBlock() {
    state.block_start = 0;
    long long end = kIo.seek(state.handle, 0, 2);
    if (end < static_cast<long long>(kTrailerSize)) return false;
    long long position = end - static_cast<long long>(kTrailerSize);
    if (end >= static_cast<long long>(kPatchLevelRecord)) {
        char tail[kPatchLevelTail];
        if (!ReadAt(end - static_cast<long long>(kPatchLevelTail), tail, sizeof tail)) return false;
        if (std::memcmp(tail, kPatchLevelText, sizeof kPatchLevelText - 1) == 0)
            position = end - static_cast<long long>(kPatchLevelRecord);
    }
    for (;;) {
        uint8_t trailer[kTrailerSize];
        if (!ReadAt(position, trailer, sizeof trailer)) return false;
        uint16_t kind = Get16(trailer);
        long long size = Get32(trailer + 10);
        long long trailer_end = position + static_cast<long long>(kTrailerSize);
        if (size == 0 || size > trailer_end) return false;
        if (kind == kKindResourceBlock) {
            if (size < static_cast<long long>(kTrailerSize)) return false;
            state.block_start = trailer_end - size;
            state.block_size = size;
            return true;
        }
        if (!IsSkippedKind(kind) || size > position) return false;
        position -= size;
    }
}

bool ReadBlock() {
    uint8_t header[28];
    if (!ReadAt(0, header, 8) || !SeekTo(0)) return false;
    static const uint8_t kSignature[8] = {'T' | 0x80, 'O' | 0x80, 'L' | 0x80, 'V' | 0x80,
                                          'A' | 0x80, 'N' | 0x80, 'R' | 0x80, 'C' | 0x80};
    long long stream_end = state.block_size - static_cast<long long>(kTrailerSize);
    if (std::memcmp(header, kSignature, 8) != 0)
        return Get32(header) != 0 ? ReadStream16(stream_end) : ReadStream32(stream_end);
    if (!ReadExact(header, 18)) return false;
    uint32_t directory = Get32(header + 8);
    uint16_t type_count = Get16(header + 14);
    uint16_t version = Get16(header + 16);
    if (version > 3) return false;
    if (version >= 1 && !ReadExact(header + 18, 10)) return false;
    return ReadDirectory(directory, type_count, version);
}

const ResLanguage* FindStringTable(unsigned table) {
    for (const ResType* t = state.types; t; t = t->next) {
        if (t->id.kind != 0 || t->id.number != kStringTableType) continue;
        for (const ResResource* r = t->resources; r; r = r->next)
            if (r->id.kind == 0 && r->id.number == table) return r->languages;
        return nullptr;
    }
    return nullptr;
}

void AppendId(std::string* out, const ResId& id) {
    if (id.kind == 0)
        *out += std::to_string(id.number);
    else
        *out += "\"" + std::string(id.name, id.number) + "\"";
}

}  // namespace

int ChooseLanguage() {
    if (const char* zlang = plat::GetEnv("ZLANG")) {
        if (strcasecmp(zlang, "english") == 0) return 0;
        if (strcasecmp(zlang, "japanese") == 0) return 1;
        if (zlang[0] >= '0' && zlang[0] <= '9') return zlang[0] - '0';
        return 0;
    }
    return plat::CurrentCodePage() == 932 ? 1 : 0;
}

int OpenMessageResource(const char* path) {
    CloseMessageResource();
    state.path = path;
    state.handle = kIo.open(path);
    if (state.handle < 0) return -1;
    state.flags = kFileOpen;
    if (!FindBlock() || !ReadBlock()) {
        FreeTree();
        state.duplicates = 0;
        return -1;
    }
    int language = ChooseLanguage();
    state.language_offset = static_cast<unsigned>(language) * kLanguageStride;
    if (language == 1) plat::SetTerminalCodePage(932);
    state.flags |= kDirectoryReady;
    return static_cast<int>(state.language_offset);
}

bool LoadMessageString(unsigned number, char* buffer, size_t length) {
    if (length == 0) return false;
    buffer[0] = '\0';
    if (!(state.flags & kDirectoryReady)) return false;
    unsigned n = number + state.language_offset;
    const ResLanguage* variant = FindStringTable(n / kStringsPerTable + 1);
    if (!variant || !SeekTo(variant->offset)) return false;

    // Walk the length-prefixed strings across chunks: skip n mod 16 of
    // them, then copy the next.
    unsigned skip = n % kStringsPerTable;
    size_t remaining_in_string = 0;
    bool in_string = false;
    size_t copied = 0;
    uint8_t chunk[kChunk];
    for (uint32_t left = variant->length; left > 0;) {
        size_t count = left < kChunk ? left : kChunk;
        if (!ReadExact(chunk, count)) {
            buffer[0] = '\0';
            return false;
        }
        left -= static_cast<uint32_t>(count);
        for (size_t i = 0; i < count;) {
            if (!in_string) {
                remaining_in_string = chunk[i++];
                in_string = true;
            } else {
                size_t take = count - i < remaining_in_string ? count - i : remaining_in_string;
                if (skip == 0) {
                    for (size_t k = 0; k < take && copied + 1 < length; ++k)
                        buffer[copied++] = static_cast<char>(chunk[i + k]);
                }
                i += take;
                remaining_in_string -= take;
            }
            if (in_string && remaining_in_string == 0) {
                if (skip == 0) {
                    buffer[copied] = '\0';
                    return true;
                }
                --skip;
                in_string = false;
            }
        }
    }
    buffer[0] = '\0';
    return false;
}

void CloseMessageResource() {
    FreeTree();
    state.duplicates = 0;
    if (state.flags & kFileOpen) kIo.close(state.handle);
    state.handle = -1;
    state.flags = 0;
    state.block_start = 0;
    state.block_size = 0;
    state.language_offset = 0;
}

std::string ResDescribeDirectory() {
    std::string out;
    if (!(state.flags & kDirectoryReady)) return out;
    for (const ResType* t = state.types; t; t = t->next)
        for (const ResResource* r = t->resources; r; r = r->next)
            for (const ResLanguage* l = r->languages; l; l = l->next) {
                out += "type ";
                AppendId(&out, t->id);
                out += " resource ";
                AppendId(&out, r->id);
                out += " language " + std::to_string(l->major) + "." + std::to_string(l->minor) +
                       " flags " + std::to_string(l->flags) + " offset " +
                       std::to_string(l->offset) + " length " + std::to_string(l->length) + "\n";
            }
    if (state.duplicates) out += "duplicates " + std::to_string(state.duplicates) + "\n";
    return out;
}
