// The four source character sets: English (single byte) and the Chinese,
// Japanese and Korean double-byte sets.  Every reader of source text goes
// through ActiveCharacterSet, so nothing else ever tests the set by name;
// selecting a set replaces the whole record.
#include "frontend/character_sets.h"

#include <array>
#include <cstddef>

namespace {

using ClassTable = std::array<uint8_t, 256>;

// Short names for the class bytes of the table below.
constexpr uint8_t LT = CC_LETTER, EX = CC_EXPONENT, SG = CC_SIGN, PT = CC_POINT, DG = CC_DIGIT,
                  HH = CC_H, AP = CC_APOSTROPHE, OP = CC_OPERATOR, BL = CC_BLANK, TB = CC_TAB,
                  OT = CC_OTHER, EN = CC_END, BG = CC_BANG, OO = CC_O, XX = CC_X, CC = CC_C;
// "_": a letter, but not standard.
constexpr uint8_t US = CC_LETTER | CC_NONSTANDARD;
// Lower-case letters: the upper-case class, marked lower and not standard.
constexpr uint8_t LOWER = CC_LOWER | CC_NONSTANDARD;
constexpr uint8_t lt = LT | LOWER, ex = EX | LOWER, hh = HH | LOWER, oo = OO | LOWER,
                  xx = XX | LOWER, cc = CC | LOWER;

// The English set, one row per 16 bytes; 0x80 to 0xFF are all "other".
// clang-format off
constexpr uint8_t kEnglishLow[128] = {
//  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    EN, OT, OT, OT, OT, OT, OT, OT, OT, TB, OT, OT, BL, OT, OT, OT,  // 0x00
    OT, OT, OT, OT, OT, OT, OT, OT, OT, OT, OT, OT, OT, OT, OT, OT,  // 0x10
    BL, BG, OT, OT, LT, OP, OT, AP, OP, OP, OP, SG, OP, SG, PT, OP,  // 0x20  !"#$%&'()*+,-./
    DG, DG, DG, DG, DG, DG, DG, DG, DG, DG, OP, OT, OT, OP, OT, OT,  // 0x30 0-9 :;<=>?
    OT, LT, LT, CC, EX, EX, LT, LT, HH, LT, LT, LT, LT, LT, LT, OO,  // 0x40 @A-O
    LT, EX, LT, LT, LT, LT, LT, LT, XX, LT, LT, OT, OT, OT, OT, US,  // 0x50 P-Z [\]^_
    OT, lt, lt, cc, ex, ex, lt, lt, hh, lt, lt, lt, lt, lt, lt, oo,  // 0x60 `a-o
    lt, ex, lt, lt, lt, lt, lt, lt, xx, lt, lt, OT, OT, OT, OT, OT,  // 0x70 p-z {|}~ DEL
};
// clang-format on

constexpr ClassTable MakeEnglish() {
    ClassTable t{};
    for (int i = 0; i < 256; ++i) t[i] = i < 128 ? kEnglishLow[i] : OT;
    return t;
}

// A change to the English table: bytes first..last get the class byte.
struct ClassChange {
    uint8_t first, last, class_byte;
};

// First byte of a double-byte character; not standard.
constexpr uint8_t DB = CC_DOUBLE_FIRST | CC_NONSTANDARD;

// The double-byte sets have no form feed blank and no "%" operator.
constexpr ClassChange kDoubleByteCommon[] = {
    {0x0C, 0x0C, OT},
    {'%', '%', OT},
};
constexpr ClassChange kChineseChanges[] = {
    {0x81, 0xFC, DB},
};
constexpr ClassChange kJapaneseChanges[] = {
    {0x81, 0x9F, DB},
    {0xE0, 0xFC, DB},
    {0xA0, 0xA5, OT | CC_NONSTANDARD},
    {0xA6, 0xDF, LT | CC_NONSTANDARD},  // one-byte letters
};
constexpr ClassChange kKoreanChanges[] = {
    {0x81, 0xBF, DB},
};

template <std::size_t N>
constexpr ClassTable MakeDoubleByte(const ClassChange (&changes)[N]) {
    ClassTable t = MakeEnglish();
    for (const ClassChange& c : kDoubleByteCommon)
        for (int b = c.first; b <= c.last; ++b) t[b] = c.class_byte;
    for (const ClassChange& c : changes)
        for (int b = c.first; b <= c.last; ++b) t[b] = c.class_byte;
    return t;
}

constexpr ClassTable kEnglishClasses = MakeEnglish();
constexpr ClassTable kChineseClasses = MakeDoubleByte(kChineseChanges);
constexpr ClassTable kJapaneseClasses = MakeDoubleByte(kJapaneseChanges);
constexpr ClassTable kKoreanClasses = MakeDoubleByte(kKoreanChanges);

// Bytes that may begin a name and are letters outside A to Z (implicitly
// REAL whatever IMPLICIT says).
struct ByteRange {
    uint8_t first, last;
};
constexpr ByteRange kChineseExtended[] = {{0x81, 0xFC}};
constexpr ByteRange kJapaneseExtended[] = {{0x81, 0x9F}, {0xA0, 0xDF}, {0xE0, 0xFC}};
constexpr ByteRange kKoreanExtended[] = {{0x81, 0xBF}};

int EnglishFitLength(const char*, int room) {
    return room;
}
bool EnglishIsDoubleByteBlank(const char*) {
    return false;
}
int EnglishCharLength(const char*) {
    return 1;
}
bool EnglishIsExtendedLetter(uint8_t) {
    return false;
}

// A first byte stands alone when it is followed by 0x7F or by the end of
// the text, so nothing ever reads past the terminating NUL.
template <const ClassTable& kClasses>
int DoubleByteCharLength(const char* text) {
    uint8_t first = static_cast<uint8_t>(text[0]);
    if ((kClasses[first] & CC_CLASS_MASK) != CC_DOUBLE_FIRST) return 1;
    uint8_t second = static_cast<uint8_t>(text[1]);
    if (second == 0 || second == 0x7F) return 1;
    return 2;
}

// The largest prefix of at most room bytes that ends on a character
// boundary; the end of the text is a boundary.
template <const ClassTable& kClasses>
int DoubleByteFitLength(const char* text, int room) {
    int count = 0;
    while (text[count] != '\0') {
        int next = count + DoubleByteCharLength<kClasses>(text + count);
        if (next > room) break;
        count = next;
    }
    return count;
}

// The ideographic blank, the same two bytes in all three sets.
bool DoubleByteIsDoubleByteBlank(const char* text) {
    return static_cast<uint8_t>(text[0]) == 0x81 && static_cast<uint8_t>(text[1]) == 0x40;
}

template <const auto& kRanges>
bool IsInRanges(uint8_t byte) {
    for (const ByteRange& r : kRanges)
        if (byte >= r.first && byte <= r.last) return true;
    return false;
}

// One record per set; fields in the order of CharacterSet.
// clang-format off
constexpr CharacterSet kEnglish = {
    kEnglishClasses.data(),
    EnglishFitLength,
    EnglishIsDoubleByteBlank,
    EnglishCharLength,
    EnglishIsExtendedLetter,
    "__init_english",
};
constexpr CharacterSet kChinese = {
    kChineseClasses.data(),
    DoubleByteFitLength<kChineseClasses>,
    DoubleByteIsDoubleByteBlank,
    DoubleByteCharLength<kChineseClasses>,
    IsInRanges<kChineseExtended>,
    "__init_chinese",
};
constexpr CharacterSet kJapanese = {
    kJapaneseClasses.data(),
    DoubleByteFitLength<kJapaneseClasses>,
    DoubleByteIsDoubleByteBlank,
    DoubleByteCharLength<kJapaneseClasses>,
    IsInRanges<kJapaneseExtended>,
    "__init_japanese",
};
constexpr CharacterSet kKorean = {
    kKoreanClasses.data(),
    DoubleByteFitLength<kKoreanClasses>,
    DoubleByteIsDoubleByteBlank,
    DoubleByteCharLength<kKoreanClasses>,
    IsInRanges<kKoreanExtended>,
    "__init_korean",
};
// clang-format on

}  // namespace

// English until an option selects another set; valid even before the
// option words get their defaults.
CharacterSet ActiveCharacterSet = kEnglish;

void SelectEnglishCharacters() {
    ActiveCharacterSet = kEnglish;
}
void SelectChineseCharacters() {
    ActiveCharacterSet = kChinese;
}
void SelectJapaneseCharacters() {
    ActiveCharacterSet = kJapanese;
}
void SelectKoreanCharacters() {
    ActiveCharacterSet = kKorean;
}
