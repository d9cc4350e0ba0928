// The selection tables by their properties: every table ends in its one
// catch-all, every grid cell names a table in both sets, the sets differ
// only in floating tables, reductions leave the flags undefined and have
// no timing, and the register lists of real forms hold the class's width.
#include "cg/x86/selection_tables.h"

#include <gtest/gtest.h>

#include <set>

#include "cg/types.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection_dump.h"

namespace {

constexpr TypeClass kIntegerClasses[] = {TypeClass::U1, TypeClass::I1, TypeClass::U2,
                                         TypeClass::I2, TypeClass::U4, TypeClass::I4};

bool IsFloatingTable(int n) {
    return (n >= 41 && n <= 43) || n == 60 || (n >= 75 && n <= 81) || (n >= 84 && n <= 95);
}

std::set<int> GridTables() {
    std::set<int> tables;
    for (int op = 0; op < kGridOpcodeCount; ++op)
        for (int c = 0; c < kTypeClassCount; ++c) {
            const uint8_t n = SelectionGridCell(op, static_cast<TypeClass>(c));
            if (n != kNoTable && n != kIllegalTable) tables.insert(n);
        }
    return tables;
}

TEST(SelectionTables, CodeAnchors) {
    EXPECT_EQ(G_NO, 0);
    EXPECT_EQ(G_RC, 1);
    EXPECT_EQ(G_C1, 35);
    EXPECT_EQ(G_UNKNOWN, 103);
    EXPECT_EQ(GenerateCodeOf(R_SWAPCMP), 150);
    EXPECT_EQ(GenerateCodeOf(R_SWAPOPS), 151);
    EXPECT_EQ(R_CMPCP, 96);
    EXPECT_EQ(R_MOVE8LOW, 97);
    EXPECT_STREQ(X86ReductionName(R_CMPCP), "R_CMPCP");
    EXPECT_STREQ(X86ReductionName(R_MOVE8LOW), "R_MOVE8LOW");
    EXPECT_STREQ(X86ReductionName(R_SWAPOPS), "R_SWAPOPS");
    EXPECT_EQ(V_SWAP_GOOD_386, 56);
    EXPECT_TRUE(IsReductionCode(GenerateCodeOf(R_CHANGESHIFT)));
    EXPECT_FALSE(IsReductionCode(G_UNKNOWN));
}

TEST(SelectionTables, GridCells) {
    EXPECT_EQ(SelectionGridCell(1, TypeClass::I4), 3);
    EXPECT_EQ(SelectionGridCell(14, TypeClass::U4), kIllegalTable);
    EXPECT_EQ(SelectionGridCell(14, TypeClass::I4), 74);
    EXPECT_EQ(SelectionGridCell(34, TypeClass::U4), 74);
    EXPECT_EQ(SelectionGridCell(34, TypeClass::I4), kNoTable);
    EXPECT_EQ(SelectionGridCell(36, TypeClass::U4), kNoTable);
    EXPECT_EQ(SelectionGridCell(62, TypeClass::U4), kNoTable);
    EXPECT_EQ(SelectionGridCell(84, TypeClass::U4), kNoTable);
    EXPECT_EQ(SelectionGridCell(0, TypeClass::PT), kIllegalTable);
    for (int n : GridTables()) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 95);
    }
}

TEST(SelectionTables, EveryGridCellNamesATableInBothSets) {
    for (int n : GridTables()) {
        EXPECT_NE(GetTableSpan(n, false).first, nullptr) << "table " << n;
        EXPECT_NE(GetTableSpan(n, true).first, nullptr) << "table " << n;
    }
    // The no-code table is reached by number, not from the grid.
    const TableSpan none = GetTableSpan(kNoCodeTable, false);
    ASSERT_EQ(none.count, 1);
    EXPECT_EQ(none.first->generate, G_NO);
    EXPECT_TRUE(IsCatchAllEntry(*none.first));
}

TEST(SelectionTables, SetsDifferOnlyInFloatingTables) {
    for (int n = 1; n < kTableNumberCount; ++n) {
        if (IsFloatingTable(n)) continue;
        EXPECT_EQ(GetTableSpan(n, false).first, GetTableSpan(n, true).first) << "table " << n;
    }
}

TEST(SelectionTables, EachTableEndsInItsOnlyCatchAll) {
    for (bool x87 : {false, true}) {
        for (int n = 1; n < kTableNumberCount; ++n) {
            const TableSpan t = GetTableSpan(n, x87);
            if (t.first == nullptr) continue;
            ASSERT_GT(t.count, 0) << "table " << n;
            EXPECT_TRUE(IsCatchAllEntry(t.first[t.count - 1])) << "table " << n;
            for (int i = 0; i + 1 < t.count; ++i)
                EXPECT_FALSE(IsCatchAllEntry(t.first[i])) << "table " << n << " entry " << i;
        }
    }
}

TEST(SelectionTables, EntryFields) {
    for (bool x87 : {false, true}) {
        for (int n = 1; n < kTableNumberCount; ++n) {
            const TableSpan t = GetTableSpan(n, x87);
            for (int i = 0; i < t.count; ++i) {
                const SelectionEntry& e = t.first[i];
                EXPECT_EQ(e.class_mask >> 16, 0u) << "table " << n << " entry " << i;
                EXPECT_LT(e.verify & kVerifyMask, V_COUNT);
                EXPECT_LT(e.generate, kFirstReduction + R_CODE_COUNT);
                EXPECT_LT(e.reg_class, RG_CLASS_COUNT);
                if (IsReductionCode(e.generate)) {
                    EXPECT_EQ(e.class_mask & CC_MASK, CC_UNDEFINED)
                        << "table " << n << " entry " << i;
                    EXPECT_EQ(e.timing, 0) << "table " << n << " entry " << i;
                }
            }
        }
    }
}

// Opcodes whose operand 1 and result are of the instruction's class.
constexpr uint8_t kSameClassOpcodes[] = {1, 2, 3, 4, 9, 10, 11, 12, 13, 18, 19, 41, 43, 44};

TEST(SelectionTables, RegisterListsHoldTheirClass) {
    for (uint8_t op : kSameClassOpcodes) {
        for (TypeClass c : kIntegerClasses) {
            const TableSpan t = GetTableSpan(SelectionGridCell(op, c), false);
            for (int i = 0; i < t.count; ++i) {
                const SelectionEntry& e = t.first[i];
                if (IsReductionCode(e.generate) || e.reg_class == RG_NONE) continue;
                const uint8_t* row = RegClassRow(e.reg_class);
                for (int slot : {RC_OP1, RC_RESULT}) {
                    const int shift = slot == RC_OP1 ? kOp1Shift : kResultShift;
                    if ((ClassNibble(e.class_mask, shift) & CLS_R) == 0 || row[slot] == 0) continue;
                    for (const RegisterSet* r = GetRegisterList(row[slot]); *r != 0; ++r)
                        EXPECT_EQ(TypeClassLength(ClassifyRegisterSet(*r)), TypeClassLength(c))
                            << "opcode " << int(op) << " entry " << i;
                }
            }
        }
    }
}

}  // namespace

namespace {

TEST(SelectionTables, EntryDump) {
    const TableSpan add = GetTableSpan(3, false);
    EXPECT_EQ(DumpSelectionEntry(&add.first[0]),
              ",RMUC,RMUC,C,NONE),NVI+V_OP2ZERO,R_MAKEMOVE     ,RG_DBL    ");
    EXPECT_EQ(DumpSelectionEntry(&add.first[12]),
              ",R,R,R,EQ_R1),V_NO      ,G_RR2          ,RG_DBL    ");
    const TableSpan cp = GetTableSpan(40, false);
    EXPECT_EQ(DumpSelectionEntry(&cp.first[0]),
              ",RMUC,RMUC,RMUC,NONE),V_NO      ,R_CMPCP        ,RG_       ");
    const TableSpan both = GetTableSpan(75, false);
    EXPECT_EQ(DumpSelectionEntry(&both.first[0]),
              ",R,R,R,BOTH_EQ),V_NO      ,R_MAKECALL     ,RG_4CRTN  ");
}

}  // namespace
