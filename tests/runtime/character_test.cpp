// The CHARACTER routines called as generated code calls them: descriptors
// of the operands, the right operand first for LexCmp.
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/runtime_io.h"

namespace {

// Each test wraps std::string objects in descriptors that point straight at the strings' own
// bytes, calls the runtime routines, and checks the result strings or the returned number. A
// descriptor holds the address and length from the moment it was made, so its string must outlive
// it and must not be resized in between. Substring differs from the copying routines: it fills in
// a descriptor that points into the base. Bounds out of range end the run, so those calls are made
// in death tests.
CharDescriptor D(std::string& s) {
    return {s.data(), static_cast<uint32_t>(s.size())};
}

TEST(CharacterRoutines, MovePadsAndTruncates) {
    std::string src = "ABC", dst = "xxxxxx", small = "xx";
    CharDescriptor s = D(src), d = D(dst), t = D(small);
    Move(&s, &d);
    EXPECT_EQ(dst, "ABC   ");
    Move(&s, &t);
    EXPECT_EQ(small, "AB");
}

TEST(CharacterRoutines, CatAndTCatJoinInOrderThenPad) {
    std::string a = "AB", b = "C", c = "\xE9Z", out = "--------", cut = "----";
    CharDescriptor da = D(a), db = D(b), dc = D(c), dout = D(out), dcut = D(cut);
    const CharDescriptor* sources[] = {&da, &db, &dc};
    // The joined value has five characters: the eight-character target gets three blanks after
    // them, the four-character one loses the Z.
    Cat(sources, 3, &dout);
    EXPECT_EQ(out, "ABC\xE9Z   ");
    TCat(sources, 3, &dcut);
    EXPECT_EQ(cut, "ABC\xE9");
    // A = B // A reads A's old value.
    std::string self = "XY  ";
    CharDescriptor ds = D(self);
    const CharDescriptor* again[] = {&db, &ds};
    // C and the old XY with its two blanks make five characters, cut to four.
    Cat(again, 2, &ds);
    EXPECT_EQ(self, "CXY ");
}

TEST(CharacterRoutines, SubstringFillsTheResult) {
    std::string base = "HELLO";
    CharDescriptor b = D(base), r{};
    // The high bound comes before the low one, so 4, 2 asks for (2:4).
    Substring(&r, 4, 2, &b);
    EXPECT_EQ(std::string(r.data, r.length), "ELL");
    Substring(&r, 5, 5, &b);
    EXPECT_EQ(std::string(r.data, r.length), "O");
}

TEST(CharacterRoutinesDeathTest, SubstringOutOfRangeEndsTheRun) {
    std::string base = "HELLO";
    CharDescriptor b = D(base), r{};
    EXPECT_EXIT(Substring(&r, 6, 2, &b), testing::ExitedWithCode(rt::kRunErrorExit),
                "substring \\(2:6\\) out of range 1 to 5");
    EXPECT_EXIT(Substring(&r, 3, 0, &b), testing::ExitedWithCode(rt::kRunErrorExit),
                "out of range");
}

// left .op. right holds exactly when LexCmp(right, left) .op. 0 does.
TEST(CharacterRoutines, LexCmpOrdersLeftAgainstRight) {
    // AB is above AB\x01 because the shorter side is extended by a blank, 0x20, which is greater
    // than 0x01.
    struct Case {
        std::string left, right;
        int sign;
    } cases[] = {
        {"ABC", "ABD", -1}, {"ABD", "ABC", 1}, {"AB", "AB  ", 0}, {"AB", "AB\x01", 1},
        {"\xE9", "z", 1},   {"", "   ", 0},    {"A", "", 1},      {"a\x80", "a\x7f", 1},
    };
    for (Case& c : cases) {
        CharDescriptor l = D(c.left), r = D(c.right);
        int32_t v = LexCmp(&r, &l);
        EXPECT_EQ((v > 0) - (v < 0), c.sign) << c.left << " vs " << c.right;
        EXPECT_EQ(LGE(&l, &r), c.sign >= 0);
        EXPECT_EQ(LGT(&l, &r), c.sign > 0);
        EXPECT_EQ(LLE(&l, &r), c.sign <= 0);
        EXPECT_EQ(LLT(&l, &r), c.sign < 0);
    }
}

TEST(CharacterRoutines, IndexAndLentrim) {
    struct Case {
        std::string string, sub;
        int32_t at;
    } cases[] = {
        {"ABCABC", "AB", 1}, {"ABCABC", "BC", 2},      {"ABCABC", "C", 3},
        {"ABCABD", "BD", 5}, {"ABC", "ABCD", 0},       {"ABC", "", 1},
        {"ABC", "ABC", 1},   {"A\xE9\xE9", "\xE9", 2}, {"ABC", "X", 0},
    };
    for (Case& c : cases) {
        CharDescriptor s = D(c.string), t = D(c.sub);
        EXPECT_EQ(INDEX(&s, &t), c.at) << c.string << " / " << c.sub;
    }
    // Only trailing blanks are dropped, so the blank inside f still counts and its length is 3.
    std::string a = "AB  ", b = "    ", e = "", f = "\xE9 x";
    CharDescriptor da = D(a), db = D(b), de = D(e), df = D(f);
    EXPECT_EQ(LENTRIM(&da), 2);
    EXPECT_EQ(LENTRIM(&db), 0);
    EXPECT_EQ(LENTRIM(&de), 0);
    EXPECT_EQ(LENTRIM(&df), 3);
}

}  // namespace
