// The active character set: class table, operations on double-byte text and
// the name of the run-time start-up routine of the set.
#pragma once

#include <cstdint>

// Character classes (bits 0 to 5 of a class byte).
enum : uint8_t {
    CC_LETTER = 0,
    CC_EXPONENT = 1,  // D E Q
    CC_SIGN = 2,
    CC_POINT = 3,
    CC_DIGIT = 4,
    CC_H = 5,
    CC_APOSTROPHE = 6,
    CC_OPERATOR = 7,
    CC_BLANK = 8,
    CC_TAB = 9,
    CC_OTHER = 10,
    CC_END = 11,
    CC_BANG = 12,
    CC_O = 13,
    CC_X = 14,
    CC_C = 15,
    CC_DOUBLE_FIRST = 16,
};
constexpr uint8_t CC_CLASS_MASK = 0x3f;
constexpr uint8_t CC_LOWER = 0x40;        // lower-case letter
constexpr uint8_t CC_NONSTANDARD = 0x80;  // not FORTRAN 77 standard

struct CharacterSet {
    const uint8_t* classes;  // 256 class bytes
    int (*FitLength)(const char* text, int room);
    bool (*IsDoubleByteBlank)(const char* text);
    int (*CharLength)(const char* text);
    bool (*IsExtendedLetter)(uint8_t byte);
    const char* startupName;
};

extern CharacterSet ActiveCharacterSet;

void SelectEnglishCharacters();
void SelectChineseCharacters();
void SelectJapaneseCharacters();
void SelectKoreanCharacters();

inline uint8_t CharClass(char c) { return ActiveCharacterSet.classes[static_cast<uint8_t>(c)]; }
