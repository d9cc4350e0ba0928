// The object-code record that the encoder builds and the queue keeps: a
// three-byte header (size, class, length) and its payload, with the class
// byte's modifier bits and the kinds of OC_INFO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Modifier bits of the class byte.
inline constexpr uint8_t OC_CLASS_MASK = 0x0F;
inline constexpr uint8_t OC_FAR = 0x10;
inline constexpr uint8_t OC_SHORT = 0x20;  // jcc with no near form; a label a short jump targets
inline constexpr uint8_t OC_POPPING = 0x40;
inline constexpr uint8_t OC_FLOATING = 0x80;

// Kinds of OC_INFO (class byte OC_INFO + kind).
inline constexpr uint8_t INFO_LINE = 0x00;
inline constexpr uint8_t INFO_LDONE = 0x10;
inline constexpr uint8_t INFO_DEAD = 0x20;
inline constexpr uint8_t INFO_RTN_BEGIN = 0x30;
inline constexpr uint8_t INFO_BLOCK_BEGIN = 0x40;
inline constexpr uint8_t INFO_PROLOG_END = 0x50;
inline constexpr uint8_t INFO_EPILOG_BEGIN = 0x60;
inline constexpr uint8_t INFO_BLOCK_END = 0x70;
inline constexpr uint8_t INFO_RTN_END = 0x80;
inline constexpr uint8_t INFO_SELECT_TABLE = 0x90;

inline constexpr size_t kMaxCodeRecord = 131;  // header included

struct CodeRecord {
    uint8_t size;    // machine-code bytes; alignment mask of OC_LABEL; count of OC_BDATA/IDATA
    uint8_t cls;     // class in bits 0-3 and modifier bits (the kind for OC_INFO)
    uint8_t length;  // bytes, header included
    uint8_t payload[kMaxCodeRecord - 3];
};

inline uint8_t RecordClass(const CodeRecord* rec) {
    return rec->cls & OC_CLASS_MASK;
}
// 32-bit words of fixed-size records at byte offsets 4, 8 and 12.
inline uint32_t GetRecordWord(const CodeRecord* rec, int offset) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(rec) + offset, 4);
    return value;
}
inline void SetRecordWord(CodeRecord* rec, int offset, uint32_t value) {
    std::memcpy(reinterpret_cast<uint8_t*>(rec) + offset, &value, 4);
}
