// The object file's state, shared by the deletion mark (which programs link
// on their own) and the image writer.
#pragma once

#include <cstddef>
#include <cstdint>

struct ObjectBuffer {
    ObjectBuffer* next;
    uint8_t* cursor;
    uint8_t* data;
    uint32_t room;
    uint32_t used;  // the bytes written to disk; only grows
};

inline constexpr size_t kObjectNameRoom = 143;
inline constexpr uint32_t kStagedData = 1024;

struct ObjectFileState {
    int handle = -1;
    char name[kObjectNameRoom + 1] = {};
    ObjectBuffer* head = nullptr;
    ObjectBuffer* tail = nullptr;
    uint32_t end = 0;  // where the next record starts
    bool delete_on_close = false;
    bool seek_pending = false;  // a patch or read moved the position
    uint8_t staging[kStagedData + 4];
};
extern ObjectFileState object_file;
