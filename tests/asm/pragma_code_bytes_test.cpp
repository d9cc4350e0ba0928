// The code bytes of an AUX pragma: assembler lines and Z items into the
// 127-byte buffer, the limit checked before anything is stored, and the code
// block or the first unresolved name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegenif/pragma_code_bytes.h"
#include "tests/asm/asm_support.h"

namespace {

class PragmaCode : public ::testing::Test {
  protected:
    void SetUp() override { AsmInit(6, true, 1); }
};

TEST_F(PragmaCode, LinesAndHexItemsMakeTheBlock) {
    PragmaCodeBytes bytes;
    EXPECT_EQ(bytes.AddHexItem("Z0102ff"), PragmaCodeBytes::kOk);
    EXPECT_EQ(bytes.AddAssemblerLine("mov eax, ebx"), PragmaCodeBytes::kOk);
    EXPECT_EQ(bytes.AddHexItem("z123"), PragmaCodeBytes::kOk);  // odd: the first digit alone
    std::vector<uint8_t> code;
    std::string name;
    ASSERT_TRUE(bytes.Finish(code, name));
    // the header's bit 31 clear, 0xFF stored once
    EXPECT_EQ(HexBytes(code), "07 00 00 00 01 02 FF 89 D8 01 23");
}

TEST_F(PragmaCode, BadHexadecimalData) {
    PragmaCodeBytes bytes;
    EXPECT_EQ(bytes.AddHexItem("Z"), PragmaCodeBytes::kBadHex);
    EXPECT_EQ(bytes.AddHexItem("Z12G4"), PragmaCodeBytes::kBadHex);
    EXPECT_EQ(bytes.size(), 0u);
}

TEST_F(PragmaCode, TheLimitIsCheckedBeforeBytesAreStored) {
    PragmaCodeBytes bytes;
    EXPECT_EQ(bytes.AddHexItem(("Z" + std::string(300, '7')).c_str()),
              PragmaCodeBytes::kLimitExceeded);
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_EQ(bytes.AddHexItem(("Z" + std::string(252, 'a')).c_str()), PragmaCodeBytes::kOk);
    EXPECT_EQ(bytes.AddAssemblerLine("nop"), PragmaCodeBytes::kOk);  // 127 in all
    EXPECT_EQ(bytes.size(), 127u);
    EXPECT_EQ(bytes.AddHexItem("Z00"), PragmaCodeBytes::kLimitExceeded);
    EXPECT_EQ(bytes.AddAssemblerLine("nop"), PragmaCodeBytes::kLimitExceeded);
    EXPECT_EQ(bytes.size(), 127u);
    PragmaCodeBytes dup;
    EXPECT_EQ(dup.AddAssemblerLine("db 1000000 dup (1, 2, 3)"), PragmaCodeBytes::kLimitExceeded);
    EXPECT_LE(dup.size(), 127u);
}

TEST_F(PragmaCode, TheFirstUnresolvedNameInOutputOrder) {
    std::vector<uint8_t> code = {9, 0, 0, 0};
    std::string name;
    {
        PragmaCodeBytes bytes;
        bytes.AddAssemblerLine("jmp x");
        bytes.AddAssemblerLine("call foo");
        bytes.AddAssemblerLine("mov eax, [bar]");
        bytes.AddAssemblerLine("x:");
        EXPECT_FALSE(bytes.Finish(code, name));
    }
    EXPECT_EQ(name, "foo");
    EXPECT_EQ(HexBytes(code), "09 00 00 00");  // the record keeps its earlier code
    // the next sequence starts without the old labels and fix-ups
    PragmaCodeBytes next;
    next.AddAssemblerLine("x: jmp x");
    EXPECT_EQ(AsmLineError(), 0u);
    ASSERT_TRUE(next.Finish(code, name));
    EXPECT_EQ(HexBytes(code), "02 00 00 00 EB FE");
}

TEST_F(PragmaCode, AnAbandonedSequenceReleasesTheAssembler) {
    {
        PragmaCodeBytes bytes;
        bytes.AddAssemblerLine("call foo");
        bytes.AddAssemblerLine("y:");
    }
    EXPECT_TRUE(AsmPendingFixups().empty());
    PragmaCodeBytes again;
    again.AddAssemblerLine("y:");
    EXPECT_EQ(AsmLineError(), 0u);
}

}  // namespace
