// Static data through the Gen entries reaches the writer with the type's
// length; the option words are stored as the interface adjusts them.
#include "tests/cg/gen_fixture.h"

#include <algorithm>

namespace {

using GenData = GenFixture;

std::vector<std::string> SegmentRows() {
    std::vector<std::string> rows;
    for (const std::string& line : standin::Trace()) {
        if (line.rfind("  ", 0) == 0) rows.push_back(line);
    }
    return rows;
}

TEST_F(GenData, IntegersFloatsAndRepeatsHaveTheirTypesLengths) {
    GenDefineSegment(2, 0, "_DATA", 4);
    GenSetSegment(2);
    GenDataInteger(0x11223344, TY_INT2);
    GenDataInteger(0x11223344, TY_UINT8);        // 4 value bytes, 4 zero bytes
    GenDataInteger(0x11223344, TY_LONG_DOUBLE);  // never more bytes than the value holds
    GenDataFloatText("0.1", TY_SINGLE);
    GenDataInt64(1, 2, TY_INT8);
    GenDataAlign(8);
    // The lengths add up to 2 + 8 + 10 + 4 + 8 = 32, already a multiple of 8, so the alignment
    // adds nothing.
    EXPECT_EQ(GenDataTell(), 32u);
    // Seek answers the position it leaves, 32. The repeat then overwrites bytes 2 and 3, the 44 33
    // of the second integer, with ab ab.
    EXPECT_EQ(GenDataSeek(2), 32u);
    GenDataRepeat(2, 0xAB);
    GenStop();
    EXPECT_EQ(SegmentRows(), (std::vector<std::string>{
                                 "  0000: 44 33 ab ab 22 11 00 00 00 00 44 33 22 11 00 00",
                                 "  0010: 00 00 00 00 cd cc cc 3d 01 00 00 00 02 00 00 00"}));
    GenStart();  // the fixture stops again
}

TEST_F(GenData, ProcessorLevelIsRaisedToThreeWithoutBitSeven) {
    // 0x00A5 loses 0x80 and keeps its low digit 5, giving 0x0025; in 0x0021 the low digit 1 rises
    // to 3 and 0x20 stays.
    for (auto [given, stored] : {std::pair<uint16_t, uint16_t>{0x0000, 0x0003},
                                 {0x0082, 0x0003},
                                 {0x0021, 0x0023},
                                 {0x0014, 0x0014},
                                 {0x00A5, 0x0025}}) {
        // The level is an argument of GenInit, so the running compilation ends before each case;
        // the last one started is left for TearDown.
        GenStop();
        GenFini();
        ASSERT_EQ(GenInit(0, 0, 50, given), kGenInitOk);
        GenStart();
        EXPECT_EQ(cg_options.processor, stored) << given;
    }
}

TEST_F(GenData, LastParmPlacesTheBodyLabelUnlessOptimisationIsOff) {
    GenBeginProc(Var("F"), TY_DEFAULT);
    LabelHandle* label = GenLastParm();
    ASSERT_NE(label, nullptr);
    GenReturnValue(nullptr, TY_DEFAULT);
    const std::vector<std::string>& listing = standin::Listing();
    EXPECT_NE(std::find(listing.begin(), listing.end(), "L" + std::to_string(label->id) + ":"),
              listing.end());
    // With the top switch bit set, the same call gives no label.
    cg_options.switches |= 0x80000000;
    EXPECT_EQ(GenLastParm(), nullptr);
}

TEST_F(GenData, TypesDefinedByTheFrontEnd) {
    GenDefineType(47, 4, 80);
    GenDefineTypeAlias(48, TY_INT2);
    EXPECT_EQ(GenTypeLength(47), 80u);
    EXPECT_EQ(GenTypeLength(48), 2u);
    GenDefineTypeAlias(49, TY_DEFAULT);
    TreeNode* t = GenIntegerConst(3, 48);
    // The tree carries the type behind the alias, not code 48.
    EXPECT_EQ(GenTreeType(t), TY_INT2);
    GenDiscard(t);
}

}  // namespace
