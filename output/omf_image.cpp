// The object file's image: a chain of 8 KB nodes from the code generator's
// allocator, OMF record framing (type, 16-bit length, data, checksum),
// patches and the single write at the end.
#include "output/omf_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/memory.h"
#include "output/omf_object_state.h"

namespace {
constexpr uint32_t kNodeSize = 8192;
ObjectFileState& file = object_file;

ObjectBuffer* NewObjectBuffer() {
    auto* node = static_cast<ObjectBuffer*>(AllocCgMemory(sizeof(ObjectBuffer)));
    node->data = static_cast<uint8_t*>(AllocCgMemory(kNodeSize));
    // Bytes of a node that a seek passes over before they are written are
    // part of the file: keep them zero.
    std::memset(node->data, 0, kNodeSize);
    node->next = nullptr;
    node->cursor = node->data;
    node->room = kNodeSize;
    node->used = 0;
    return node;
}

void FreeObjectBuffers() {
    for (ObjectBuffer* node = file.head; node != nullptr;) {
        ObjectBuffer* next = node->next;
        FreeCgMemory(node->data, kNodeSize);
        FreeCgMemory(node, sizeof(ObjectBuffer));
        node = next;
    }
    file.head = file.tail = nullptr;
}

void ObjectBufferNoteHighWater(ObjectBuffer* node) {
    uint32_t reached = kNodeSize - node->room;
    if (reached > node->used) node->used = reached;
}

// Makes the successor of `tail` current, appending one when asked.
bool ObjectBufferStep(bool append) {
    if (file.tail->next == nullptr) {
        if (!append) return false;
        file.tail->next = NewObjectBuffer();
    }
    file.tail = file.tail->next;
    file.tail->cursor = file.tail->data;
    file.tail->room = kNodeSize;
    return true;
}

void ObjectBufferWrite(const void* src, uint32_t n) {
    auto* from = static_cast<const uint8_t*>(src);
    for (;;) {
        uint32_t b = n < file.tail->room ? n : file.tail->room;
        std::memcpy(file.tail->cursor, from, b);
        file.tail->cursor += b;
        file.tail->room -= b;
        if (file.tail->next == nullptr) ObjectBufferNoteHighWater(file.tail);
        from += b;
        n -= b;
        if (n == 0) return;
        ObjectBufferStep(true);
    }
}

void ObjectBufferRead(void* dst, uint32_t n) {
    auto* to = static_cast<uint8_t*>(dst);
    for (;;) {
        uint32_t b = n < file.tail->room ? n : file.tail->room;
        std::memcpy(to, file.tail->cursor, b);
        file.tail->cursor += b;
        file.tail->room -= b;
        to += b;
        n -= b;
        if (n == 0) return;
        if (!ObjectBufferStep(false)) {
            ReportInternalError(6);
            return;
        }
    }
}

void ObjectBufferSeek(uint32_t position) {
    ObjectBuffer* node = file.head;
    uint32_t span = 0;
    while (position >= span + kNodeSize) {
        if (node->next == nullptr) {
            node->used = kNodeSize;
            node->next = NewObjectBuffer();
        }
        node = node->next;
        span += kNodeSize;
    }
    node->cursor = node->data + (position - span);
    node->room = kNodeSize - (position - span);
    if (node->next == nullptr) ObjectBufferNoteHighWater(node);
    file.tail = node;
}

uint8_t OmfByteSum(const void* p, uint32_t n) {
    auto* bytes = static_cast<const uint8_t*>(p);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

void SeekIfPending() {
    if (file.seek_pending) {
        ObjectBufferSeek(file.end);
        file.seek_pending = false;
    }
}

// Writes every node's bytes in chain order, freeing the chain as it goes;
// false when the disk took fewer bytes than the image holds.
bool OmfWriteOutBuffers() {
    bool ok = true;
    while (file.head != nullptr) {
        ObjectBuffer* node = file.head;
        if (ok) {
            uint32_t done = 0;
            while (done < node->used) {
                ssize_t wrote = write(file.handle, node->data + done, node->used - done);
                if (wrote <= 0) {
                    ok = false;
                    break;
                }
                done += static_cast<uint32_t>(wrote);
            }
        }
        file.head = node->next;
        FreeCgMemory(node->data, kNodeSize);
        FreeCgMemory(node, sizeof(ObjectBuffer));
    }
    file.tail = nullptr;
    return ok;
}
}  // namespace

bool OmfOpenObjectFile() {
    const char* name = HostAuxText(0, HostAuxRequest::ObjectFileName);
    if (name == nullptr || std::strlen(name) > kObjectNameRoom) return false;
    std::strcpy(file.name, name);
    file.handle = open(file.name, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (file.handle < 0) return false;
    FreeObjectBuffers();
    file.head = file.tail = NewObjectBuffer();
    file.end = 0;
    file.seek_pending = false;
    return true;
}

uint32_t OmfWriteRecord(uint8_t type, const void* data, uint32_t n) {
    // The length field counts the checksum and holds 16 bits.
    if (n > 0xFFFE) HostFatalError("Object file too large");
    SeekIfPending();
    uint8_t* header = file.staging;
    header[0] = type;
    header[1] = static_cast<uint8_t>((n + 1) & 0xFF);
    header[2] = static_cast<uint8_t>((n + 1) >> 8);
    uint8_t checksum = static_cast<uint8_t>(-(OmfByteSum(header, 3) + OmfByteSum(data, n)));
    if (n <= kStagedData) {
        if (n != 0) std::memcpy(header + 3, data, n);
        header[3 + n] = checksum;
        ObjectBufferWrite(header, n + 4);
    } else {
        ObjectBufferWrite(header, 3);
        ObjectBufferWrite(data, n);
        ObjectBufferWrite(&checksum, 1);
    }
    file.end += n + 4;
    return n + 4;
}

uint32_t OmfTellObjectFile() {
    if (file.end > 0x7FFFFFFF) HostFatalError("Object file too large");
    return file.end;
}

void OmfPatchRecord(uint32_t record_position, uint32_t offset, const void* bytes, uint32_t n) {
    uint8_t length_bytes[2];
    ObjectBufferSeek(record_position + 1);
    ObjectBufferRead(length_bytes, 2);
    uint32_t length = length_bytes[0] | (length_bytes[1] << 8);
    uint8_t old_bytes[80];
    ObjectBufferSeek(record_position + 3 + offset);
    ObjectBufferRead(old_bytes, n);
    ObjectBufferSeek(record_position + 3 + offset);
    ObjectBufferWrite(bytes, n);
    uint8_t checksum;
    ObjectBufferSeek(record_position + 2 + length);
    ObjectBufferRead(&checksum, 1);
    checksum = static_cast<uint8_t>(checksum + OmfByteSum(old_bytes, n) - OmfByteSum(bytes, n));
    ObjectBufferSeek(record_position + 2 + length);
    ObjectBufferWrite(&checksum, 1);
    file.seek_pending = true;
}

void OmfReadRecordBytes(uint32_t record_position, uint32_t offset, void* out, uint32_t n) {
    ObjectBufferSeek(record_position + 3 + offset);
    ObjectBufferRead(out, n);
    file.seek_pending = true;
}

void OmfCloseObjectFile() {
    if (file.handle < 0) return;
    bool written = OmfWriteOutBuffers();
    close(file.handle);
    file.handle = -1;
    if (!written || file.delete_on_close) unlink(file.name);
    if (!written) HostFatalError("Error writing object file");
}
