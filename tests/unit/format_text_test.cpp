// Insert formatting of message texts and the printed message codes.
#include <gtest/gtest.h>

#include "frontend/diagnostics.h"
#include "frontend/message_hooks.h"

TEST(FormatText, InsertsByArgumentNumber) {
    EXPECT_EQ(FormatText("%s1 and %s2", {"a", "b"}), "a and b");
    // The first value goes to the first placeholder, whatever its digit.
    EXPECT_EQ(FormatText("%s2 then %s1", {"a", "b"}), "a then b");
    EXPECT_EQ(FormatText("%4d1/%2d2", {7, 3}), "0007/03");
    EXPECT_EQ(FormatText("%3s1|", {"a"}), "  a|");
    EXPECT_EQ(FormatText("%u1", {-1}), "4294967295");
    EXPECT_EQ(FormatText("%i1 bytes", {123456}), "123456 bytes");
    EXPECT_EQ(FormatText("100%", {}), "100%");  // no escape: a lone "%" is text
    // From the ninth placeholder on, "?" and no value.
    EXPECT_EQ(FormatText("%s1%s2%s3%s4%s5%s6%s7%s8%s1", {"1", "2", "3", "4", "5", "6", "7", "8"}),
              "12345678?");
}

TEST(MessageCode, GroupLettersAndIndex) {
    EXPECT_EQ(MessageCodeText(39 * 256 + 2), " SX-03");
    EXPECT_EQ(MessageCodeText(msg::SM_02), " SM-02");
    EXPECT_EQ(MessageMarkerKind(39 * 256 + 2), 1);  // SX-03: under the operator
    EXPECT_EQ(MessageMarkerKind(39 * 256 + 0), 2);  // SX-01: under the operand
    EXPECT_EQ(MessageMarkerKind(msg::SM_02), 0);
}

TEST(InsertTexts, TypesKindsAndClasses) {
    InstallMessageHooks();
    MessageOpenHook(MESSAGE_BLOCK_PATH);  // the block alone is a file the reader finds
    EXPECT_STREQ(TypeCodeName(6), "DOUBLEPRECISION");
    EXPECT_STREQ(TypeCodeName(13), "generic");
    EXPECT_STREQ(OperandKindText(3), "substrung array element");
    EXPECT_EQ(ClassDescription(0), "PARAMETER");
    EXPECT_EQ(ClassDescription(7), "simple variable");  // fetched, without its blank
    EXPECT_EQ(ClassDescription(19), "allocated array");
    EXPECT_EQ(FetchMessageText(msg::MS_COLUMN, {10}), " column 10,");
    MessageCloseHook();
}
