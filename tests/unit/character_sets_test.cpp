// The four source character sets: properties of their class tables and the
// operations on double-byte text that the line reader, the scanner and the
// output writers rely on.
#include "frontend/character_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct SetCase {
    const char* name;
    void (*select)();
    const char* startup;
};
const SetCase kSets[] = {
    {"English", SelectEnglishCharacters, "__init_english"},
    {"Chinese", SelectChineseCharacters, "__init_chinese"},
    {"Japanese", SelectJapaneseCharacters, "__init_japanese"},
    {"Korean", SelectKoreanCharacters, "__init_korean"},
};
const SetCase& kEnglish = kSets[0];

uint8_t ClassOf(int byte) {
    return ActiveCharacterSet.classes[byte];
}
uint8_t NumberOf(int byte) {
    return ClassOf(byte) & CC_CLASS_MASK;
}

class CharacterSetTest : public ::testing::Test {
  protected:
    void TearDown() override { SelectEnglishCharacters(); }
};

// The English set is active before any option is applied.
TEST(CharacterSetDefault, EnglishIsActiveAtStart) {
    EXPECT_STREQ(ActiveCharacterSet.startupName, "__init_english");
}

TEST_F(CharacterSetTest, SelectingReplacesEveryField) {
    for (const SetCase& s : kSets) {
        SCOPED_TRACE(s.name);
        s.select();
        EXPECT_STREQ(ActiveCharacterSet.startupName, s.startup);
        // The double-byte blank is known to exactly the double-byte sets.
        EXPECT_EQ(ActiveCharacterSet.IsDoubleByteBlank("\x81\x40"), &s != &kEnglish);
    }
    SelectJapaneseCharacters();
    SelectKoreanCharacters();
    EXPECT_STREQ(ActiveCharacterSet.startupName, "__init_korean");
    EXPECT_EQ(ActiveCharacterSet.CharLength("\xE0\x41"), 1);  // a Japanese first byte only
}

TEST_F(CharacterSetTest, CommonClassesOfEverySet) {
    for (const SetCase& s : kSets) {
        SCOPED_TRACE(s.name);
        s.select();
        EXPECT_EQ(ClassOf(0), CC_END);
        EXPECT_EQ(ClassOf(' '), CC_BLANK);
        EXPECT_EQ(ClassOf('\t'), CC_TAB);
        EXPECT_EQ(ClassOf('!'), CC_BANG);
        EXPECT_EQ(ClassOf('$'), CC_LETTER);  // a standard letter
        EXPECT_EQ(ClassOf('_'), CC_LETTER | CC_NONSTANDARD);
        for (int d = '0'; d <= '9'; ++d) EXPECT_EQ(ClassOf(d), CC_DIGIT);
        // Upper-case letters are standard and fall in the letter classes;
        // each lower-case letter is its upper-case class, marked.
        for (int u = 'A'; u <= 'Z'; ++u) {
            SCOPED_TRACE(static_cast<char>(u));
            uint8_t c = NumberOf(u);
            EXPECT_TRUE(c == CC_LETTER || c == CC_EXPONENT || c == CC_H || c == CC_O || c == CC_X ||
                        c == CC_C);
            EXPECT_EQ(ClassOf(u) & ~CC_CLASS_MASK, 0);
            EXPECT_EQ(ClassOf(u - 'A' + 'a'), ClassOf(u) | CC_LOWER | CC_NONSTANDARD);
        }
        // The scanner's special letters.
        EXPECT_EQ(NumberOf('D'), CC_EXPONENT);
        EXPECT_EQ(NumberOf('E'), CC_EXPONENT);
        EXPECT_EQ(NumberOf('Q'), CC_EXPONENT);
        EXPECT_EQ(NumberOf('C'), CC_C);
        // Only letters carry the lower-case mark.
        for (int b = 0; b < 256; ++b) {
            if (ClassOf(b) & CC_LOWER) {
                EXPECT_TRUE(b >= 'a' && b <= 'z') << b;
            }
        }
        // The double quote, brackets and braces are never valid outside
        // constants and comments.
        for (char c : std::string("\"#&;<>?@[\\]^`{|}~\x7f"))
            EXPECT_EQ(ClassOf(static_cast<uint8_t>(c)), CC_OTHER) << c;
    }
}

TEST_F(CharacterSetTest, EnglishHasNoDoubleByteCharacters) {
    for (int b = 0x80; b < 256; ++b) EXPECT_EQ(ClassOf(b), CC_OTHER) << b;
    EXPECT_EQ(ClassOf(0x0C), CC_BLANK);  // form feed
    EXPECT_EQ(ClassOf('%'), CC_OPERATOR);
    for (int b = 1; b < 256; ++b) {
        char text[] = {static_cast<char>(b), 'A', 0};
        EXPECT_EQ(ActiveCharacterSet.CharLength(text), 1);
        EXPECT_FALSE(ActiveCharacterSet.IsExtendedLetter(static_cast<uint8_t>(b)));
    }
}

// The double-byte tables differ from the English one only in form feed, "%"
// and the bytes from 0x80 on; form feed and "%" are invalid there.
TEST_F(CharacterSetTest, DoubleByteTablesDifferOnlyInTheHighHalf) {
    SelectEnglishCharacters();
    const uint8_t* english = ActiveCharacterSet.classes;
    for (const SetCase& s : kSets) {
        if (&s == &kEnglish) continue;
        SCOPED_TRACE(s.name);
        s.select();
        EXPECT_EQ(ClassOf(0x0C), CC_OTHER);
        EXPECT_EQ(ClassOf('%'), CC_OTHER);
        for (int b = 0; b < 0x80; ++b) {
            if (b != 0x0C && b != '%') {
                EXPECT_EQ(ClassOf(b), english[b]) << b;
            }
        }
        EXPECT_EQ(ClassOf(0x80), CC_OTHER);
        EXPECT_EQ(ClassOf(0xFD), CC_OTHER);
        EXPECT_EQ(ClassOf(0xFF), CC_OTHER);
    }
}

// A byte has class 16 exactly when it begins a character of two bytes, and
// such a byte is always an extended letter.
TEST_F(CharacterSetTest, FirstBytesAgreeWithCharLength) {
    struct Expect {
        void (*select)();
        int ranges[4];  // up to two ranges of first bytes; 0 when unused
    };
    const Expect cases[] = {
        {SelectChineseCharacters, {0x81, 0xFC, 0, 0}},
        {SelectJapaneseCharacters, {0x81, 0x9F, 0xE0, 0xFC}},
        {SelectKoreanCharacters, {0x81, 0xBF, 0, 0}},
    };
    for (const Expect& e : cases) {
        e.select();
        SCOPED_TRACE(ActiveCharacterSet.startupName);
        for (int b = 1; b < 256; ++b) {
            bool first = (b >= e.ranges[0] && b <= e.ranges[1]) ||
                         (e.ranges[2] != 0 && b >= e.ranges[2] && b <= e.ranges[3]);
            char text[] = {static_cast<char>(b), 'A', 0};
            EXPECT_EQ(NumberOf(b) == CC_DOUBLE_FIRST, first) << b;
            EXPECT_EQ(ActiveCharacterSet.CharLength(text), first ? 2 : 1) << b;
            if (first) {
                EXPECT_EQ(ClassOf(b), CC_DOUBLE_FIRST | CC_NONSTANDARD) << b;
                EXPECT_TRUE(ActiveCharacterSet.IsExtendedLetter(static_cast<uint8_t>(b))) << b;
            }
        }
    }
}

TEST_F(CharacterSetTest, JapaneseOneByteCharacters) {
    SelectJapaneseCharacters();
    for (int b = 0xA0; b <= 0xA5; ++b) EXPECT_EQ(ClassOf(b), CC_OTHER | CC_NONSTANDARD) << b;
    for (int b = 0xA6; b <= 0xDF; ++b) {
        EXPECT_EQ(ClassOf(b), CC_LETTER | CC_NONSTANDARD) << b;
        EXPECT_TRUE(ActiveCharacterSet.IsExtendedLetter(static_cast<uint8_t>(b))) << b;
    }
    EXPECT_FALSE(ActiveCharacterSet.IsExtendedLetter('A'));
    EXPECT_FALSE(ActiveCharacterSet.IsExtendedLetter(0xFD));
    SelectKoreanCharacters();
    EXPECT_FALSE(ActiveCharacterSet.IsExtendedLetter(0xC0));
}

TEST_F(CharacterSetTest, CharLengthStaysInsideTheText) {
    for (const SetCase& s : kSets) {
        if (&s == &kEnglish) continue;
        s.select();
        SCOPED_TRACE(s.name);
        EXPECT_EQ(ActiveCharacterSet.CharLength("\x81\x7f"), 1);  // 0x7F never seconds
        EXPECT_EQ(ActiveCharacterSet.CharLength("\x81"), 1);      // lone byte before the NUL
        EXPECT_EQ(ActiveCharacterSet.CharLength("\x81\x40"), 2);
        EXPECT_TRUE(ActiveCharacterSet.IsDoubleByteBlank("\x81\x40X"));
        EXPECT_FALSE(ActiveCharacterSet.IsDoubleByteBlank("\x81\x41"));
        EXPECT_FALSE(ActiveCharacterSet.IsDoubleByteBlank("\x81"));
    }
}

TEST_F(CharacterSetTest, FitLengthNeverSplitsACharacter) {
    struct Case {
        void (*select)();
        const char* text;
        int room, fit;
    };
    const char* three = "\x88\x9f\x88\xa0\x88\xa1";  // three double-byte characters
    const Case cases[] = {
        {SelectJapaneseCharacters, three, 5, 4},
        {SelectJapaneseCharacters, three, 6, 6},
        {SelectJapaneseCharacters, three, 1, 0},
        {SelectJapaneseCharacters, three, 0, 0},
        {SelectJapaneseCharacters, three, 100, 6},  // the end is a boundary
        {SelectJapaneseCharacters,
         "A\x88\x9f"
         "B",
         2, 1},
        {SelectJapaneseCharacters,
         "A\x88\x9f"
         "B",
         3, 3},
        {SelectJapaneseCharacters, "\xb1\xb2\xb3", 2, 2},  // one-byte letters
        {SelectJapaneseCharacters, "AB\x88", 3, 3},        // a lone first byte at the end
        {SelectChineseCharacters, "\xb1\xb2\xb3", 2, 2},
        {SelectKoreanCharacters, "\xb1\xb2\xc3", 2, 2},
        {SelectKoreanCharacters, "\xc3\xb1\xb2", 2, 1},
        {SelectChineseCharacters,
         "\x81\x7f"
         "A",
         2, 2},
        {SelectEnglishCharacters, three, 5, 5},
        {SelectEnglishCharacters, "AB", 5, 5},  // the caller stops at the end
    };
    for (const Case& c : cases) {
        c.select();
        SCOPED_TRACE(std::string(ActiveCharacterSet.startupName) + " room " +
                     std::to_string(c.room) + " over " + std::to_string(std::strlen(c.text)));
        EXPECT_EQ(ActiveCharacterSet.FitLength(c.text, c.room), c.fit);
    }
}

}  // namespace
