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
#include "cg/options.h"
#include "cg/x86/conversions.h"
#include "cg/x86/rt_routines.h"

namespace {

// The integer classes of 1, 2 and 4 bytes, unsigned before signed. The 8-byte classes are left
// out, so RegisterListsHoldTheirClass says nothing about them.
constexpr TypeClass kIntegerClasses[] = {TypeClass::U1, TypeClass::I1, TypeClass::U2,
                                         TypeClass::I2, TypeClass::U4, TypeClass::I4};

// The table numbers for which the two sets may hold different entries, listed by hand: 43 and 60
// count, 44, 82 and 83 do not. A table given separate entries for the x87 set must be added here,
// or SetsDifferOnlyInFloatingTables fails on it.
bool IsFloatingTable(int n) {
    return (n >= 41 && n <= 43) || n == 60 || (n >= 75 && n <= 81) || (n >= 84 && n <= 95);
}

// Walks every opcode and type class of the grid and gathers the table numbers found. Many cells
// may name one table; the set keeps each number once, so the tests that loop over it visit a table
// a single time.
std::set<int> GridTables() {
    std::set<int> tables;
    for (int op = 0; op < kGridOpcodeCount; ++op)
        for (int c = 0; c < kTypeClassCount; ++c) {
            const uint8_t n = SelectionGridCell(op, static_cast<TypeClass>(c));
            // The two marker values stand in a cell in place of a table number. Left in the set,
            // they would be looked up as tables and would break the range check in GridCells.
            if (n != kNoTable && n != kIllegalTable) tables.insert(n);
        }
    return tables;
}

// Pins single numbers spread over the code lists, and the names found by number, so that a shift
// in a list or in its name table shows up here rather than as a wrong choice during selection.
TEST(SelectionTables, CodeAnchors) {
    EXPECT_EQ(G_NO, 0);
    EXPECT_EQ(G_RC, 1);
    EXPECT_EQ(G_C1, 35);
    EXPECT_EQ(G_UNKNOWN, 103);
    // Generate codes and reductions share one field of an entry, the reductions starting at
    // kFirstReduction. Neighbours stay neighbours in that numbering, here 150 and 151, and
    // ExpectTargetCodes subtracts kFirstReduction to get the R_ number back.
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
    // Table 74 is reached from opcode 14 for the signed class and from opcode 34 for the unsigned
    // one. The opposite cells hold different markers: illegal for 14 with U4, no table for 34 with
    // I4.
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

// The grid has no x87 flag of its own: the same number is looked up in either set. A number
// present in one set only would therefore leave an instruction without a table on the other kind
// of processor.
TEST(SelectionTables, EveryGridCellNamesATableInBothSets) {
    for (int n : GridTables()) {
        EXPECT_NE(GetTableSpan(n, false).first, nullptr) << "table " << n;
        EXPECT_NE(GetTableSpan(n, true).first, nullptr) << "table " << n;
    }
    // The no-code table is reached by number, not from the grid.
    const TableSpan none = GetTableSpan(kNoCodeTable, false);
    // This has to stop the test on failure, since the next lines read through the span's first
    // entry.
    ASSERT_EQ(none.count, 1);
    EXPECT_EQ(none.first->generate, G_NO);
    EXPECT_TRUE(IsCatchAllEntry(*none.first));
}

TEST(SelectionTables, SetsDifferOnlyInFloatingTables) {
    for (int n = 1; n < kTableNumberCount; ++n) {
        if (IsFloatingTable(n)) continue;
        // Compares addresses, not contents: both sets must point at the very same entries, and an
        // equal copy would fail. A number that has no table in either set passes, as both pointers
        // are null.
        EXPECT_EQ(GetTableSpan(n, false).first, GetTableSpan(n, true).first) << "table " << n;
    }
}

// The last entry must accept whatever the others refuse, so that a search always ends inside the
// table. For a search that takes the first fit, a catch-all any earlier would hide the entries
// behind it.
TEST(SelectionTables, EachTableEndsInItsOnlyCatchAll) {
    for (bool x87 : {false, true}) {
        for (int n = 1; n < kTableNumberCount; ++n) {
            const TableSpan t = GetTableSpan(n, x87);
            if (t.first == nullptr) continue;
            // An empty table must end the test here, because the next line would otherwise read
            // entry -1.
            ASSERT_GT(t.count, 0) << "table " << n;
            EXPECT_TRUE(IsCatchAllEntry(t.first[t.count - 1])) << "table " << n;
            // Stops one short of the end, so the closing catch-all is not tested; a table of one
            // entry has nothing to check here.
            for (int i = 0; i + 1 < t.count; ++i)
                EXPECT_FALSE(IsCatchAllEntry(t.first[i])) << "table " << n << " entry " << i;
        }
    }
}

// The verify codes this target's tables may use, and the reductions that
// are empty or do nothing here.
const std::set<int> kTargetVerifyCodes = {V_NO,
                                          V_OP1ONE,
                                          V_OP1ZERO,
                                          V_OP2HIGH_B_ZERO,
                                          V_OP2LOW_B_FF,
                                          V_OP2LOW_B_ZERO,
                                          V_OP2LOW_W_FFFF,
                                          V_OP2NEG,
                                          V_OP2ONE,
                                          V_OP2TWO,
                                          V_OP2ZERO,
                                          V_OP2HIGH_B_FF,
                                          V_OP2HIGH_W_FFFF,
                                          V_OP2HIGH_W_ZERO,
                                          V_OP2LOW_W_ZERO,
                                          V_SAME_LOCN,
                                          V_CMPTRUE,
                                          V_CMPFALSE,
                                          V_CMPEQ,
                                          V_OP2PTR,
                                          V_SIZE,
                                          V_DIV_BUG,
                                          V_OP1SP,
                                          V_WORDREG_AVAIL,
                                          V_LEA,
                                          V_SWAP_GOOD,
                                          V_AC_BETTER,
                                          V_OP2_FFFFFFFF,
                                          V_LSHONE,
                                          V_SAME_TYPE,
                                          V_OP2POW2,
                                          V_OP2TWO_SIZE,
                                          V_LEA_GOOD,
                                          V_OP1ADDR,
                                          V_OP1LOC,
                                          V_RESLOC,
                                          V_OFFSETZERO,
                                          V_OP2HIGH_W_FFFF_REG,
                                          V_OP2HIGH_W_ZERO_REG,
                                          V_NEGATE,
                                          V_CONSTTEMP,
                                          V_INTCOMP};
// Accepted in the conversion kinds' tables only. They are kept out of the main set so that a grid
// table using one of them is reported.
const std::set<int> kConversionVerifyCodes = {V_GOOD_CLR, V_CYP_SEX};
const std::set<int> kUnusedReductions = {
    R_PTCADD,    R_PTVADD,    R_PTCSUB,   R_PTVSUB,    R_SPLIT8,   R_SPLIT8BIN,  R_SPLIT8NEG,
    R_SPLIT8TST, R_SPLIT8CMP, R_MOVE8LOW, R_BYTESHIFT, R_CYPSHIFT, R_MAKECYPMUL, R_MAKEFNEG};

// Checks each entry's verify code and, for a reduction, its number. It does not test the span for
// null, so it relies on an absent table having a count of 0. The checks do not stop the test, so
// one run reports all the wrong entries.
void ExpectTargetCodes(const TableSpan& t, bool conversion, int n) {
    for (int i = 0; i < t.count; ++i) {
        const SelectionEntry& e = t.first[i];
        // The field can carry flags beside the code, as in the dump text NVI+V_OP2ZERO. Unmasked,
        // such an entry would not be found in the set.
        const int v = e.verify & kVerifyMask;
        EXPECT_TRUE(kTargetVerifyCodes.count(v) != 0 ||
                    (conversion && kConversionVerifyCodes.count(v) != 0))
            << "table " << n << " entry " << i << " verify " << v;
        if (IsReductionCode(e.generate)) {
            // The set holds R_ numbers, not generate codes, hence the subtraction. It makes sense
            // for reductions alone; a plain generate code would come out negative.
            EXPECT_EQ(kUnusedReductions.count(e.generate - kFirstReduction), 0u)
                << "table " << n << " entry " << i;
        }
    }
}

TEST(SelectionTables, OnlyThisTargetsCodes) {
    for (bool x87 : {false, true})
        for (int n = 1; n < kTableNumberCount; ++n)
            ExpectTargetCodes(GetTableSpan(n, x87), false, n);
    // Conversion kinds are numbered apart from the grid's tables. A failure from this loop still
    // prints "table 14", but means kind 14, not table 14.
    for (int kind = 14; kind <= 32; ++kind)
        ExpectTargetCodes(GetConversionKindTable(kind), true, kind);
}

TEST(SelectionTables, EntryFields) {
    for (bool x87 : {false, true}) {
        for (int n = 1; n < kTableNumberCount; ++n) {
            const TableSpan t = GetTableSpan(n, x87);
            for (int i = 0; i < t.count; ++i) {
                const SelectionEntry& e = t.first[i];
                // The operand, result and flag fields of the mask must all fit in its low 16 bits.
                EXPECT_EQ(e.class_mask >> 16, 0u) << "table " << n << " entry " << i;
                EXPECT_LT(e.verify & kVerifyMask, V_COUNT);
                // Reductions are the top of the generate numbering, so their count added to
                // kFirstReduction bounds both sorts of code.
                EXPECT_LT(e.generate, kFirstReduction + R_CODE_COUNT);
                EXPECT_LT(e.reg_class, RG_CLASS_COUNT);
                if (IsReductionCode(e.generate)) {
                    // A reduction rewrites the instruction, which is then selected again. The
                    // effect on the flags and the timing belong to the entry that finally
                    // generates code, so a reduction must claim neither.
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

// Follows each real form from its register class to the row of lists and on to the registers, and
// compares their widths with the instruction's class. A 4-byte register in a list used for I2
// would fail as 4 against 2. Only the set without x87 is read, as the other shares all but the
// floating tables.
TEST(SelectionTables, RegisterListsHoldTheirClass) {
    for (uint8_t op : kSameClassOpcodes) {
        for (TypeClass c : kIntegerClasses) {
            const TableSpan t = GetTableSpan(SelectionGridCell(op, c), false);
            for (int i = 0; i < t.count; ++i) {
                const SelectionEntry& e = t.first[i];
                if (IsReductionCode(e.generate) || e.reg_class == RG_NONE) continue;
                const uint8_t* row = RegClassRow(e.reg_class);
                // Operand 2 is left out, because the opcodes above promise the instruction's class
                // for operand 1 and the result only.
                for (int slot : {RC_OP1, RC_RESULT}) {
                    const int shift = slot == RC_OP1 ? kOp1Shift : kResultShift;
                    // A list counts only where the entry lets that operand be a register; a 0 in
                    // the row means there is no list for the slot.
                    if ((ClassNibble(e.class_mask, shift) & CLS_R) == 0 || row[slot] == 0) continue;
                    // The list ends at an empty register set. Lengths are compared rather than
                    // classes, since one list serves both the signed and the unsigned class of a
                    // width.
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

// The expected text includes the padding of each column. Entries are picked by position, so one
// inserted near the start of table 3 moves entry 12 and needs this test changed.
TEST(SelectionTables, EntryDump) {
    const TableSpan add = GetTableSpan(3, false);
    // An add whose second operand is zero is reduced to a move.
    EXPECT_EQ(DumpSelectionEntry(&add.first[0]),
              ",RMUC,RMUC,C,NONE),NVI+V_OP2ZERO,R_MAKEMOVE     ,RG_DBL    ");
    EXPECT_EQ(DumpSelectionEntry(&add.first[12]),
              ",R,R,R,EQ_R1),V_NO      ,G_RR2          ,RG_DBL    ");
    const TableSpan cp = GetTableSpan(40, false);
    EXPECT_EQ(DumpSelectionEntry(&cp.first[0]),
              ",RMUC,RMUC,RMUC,NONE),V_CMPEQ   ,R_MAKEU4       ,RG_       ");
    // Table 75 is one of the floating tables, so the flag matters: the call to a run-time routine
    // is expected of the set without x87.
    const TableSpan both = GetTableSpan(75, false);
    EXPECT_EQ(DumpSelectionEntry(&both.first[0]),
              ",R,R,R,BOTH_EQ),V_NO      ,R_MAKECALL     ,RG_4CRTN  ");
}

}  // namespace

namespace {

// The conversion kinds' tables follow the rules of the grid's tables.
TEST(SelectionTables, ConversionKindTables) {
    for (int kind = CVT_FIRST_KIND; kind <= CVT_LAST_KIND; ++kind) {
        const TableSpan t = GetConversionKindTable(kind);
        ASSERT_GT(t.count, 0) << "kind " << kind;
        EXPECT_TRUE(IsCatchAllEntry(t.first[t.count - 1])) << "kind " << kind;
        for (int i = 0; i < t.count; ++i) {
            if (i + 1 < t.count) {
                EXPECT_FALSE(IsCatchAllEntry(t.first[i])) << "kind " << kind;
            }
            if (IsReductionCode(t.first[i].generate)) {
                EXPECT_EQ(t.first[i].class_mask & CC_MASK, CC_UNDEFINED) << "kind " << kind;
                EXPECT_EQ(t.first[i].timing, 0) << "kind " << kind;
            }
        }
    }
    // The kinds just outside the range, 13 and 33, must give no table, which fixes both ends of
    // the range.
    EXPECT_EQ(GetConversionKindTable(13).first, nullptr);
    EXPECT_EQ(GetConversionKindTable(33).first, nullptr);
}

// Every value of both conversion tables names a way: a class to go
// through, a move, a kind with a table, a run-time row that converts
// between the pair's classes, an x87 move (with an x87 only) or none.
TEST(SelectionTables, ConversionTableValues) {
    for (uint16_t processor : {3, 0x33}) {
        // The lookup takes the processor from the global options, so it must be set before the
        // pairs are tried: 3 reads the table without x87, 0x33 the one with it.
        cg_options.processor = processor;
        for (int t = 0; t < 13; ++t) {
            for (int s = 0; s < 13; ++s) {
                const TypeClass target = static_cast<TypeClass>(t),
                                source = static_cast<TypeClass>(s);
                // The source comes first in the call, although the outer loop runs over targets.
                // Each processor gets 13 × 13 = 169 pairs.
                const uint8_t v = LookupConversionTable(source, target);
                if (v == CVT_VIA_U4 || v == CVT_VIA_I4 || v == CVT_MOVE || v == CVT_NONE) continue;
                if (v >= CVT_FIRST_KIND && v <= CVT_LAST_KIND) continue;
                if (v == CVT_X87_MOVE) {
                    EXPECT_NE(processor, 3) << s << " to " << t;
                    continue;
                }
                // Whatever is left must be a run-time call. The test stops on a smaller value,
                // which would give a negative row number on the next line.
                ASSERT_GE(v, CVT_FIRST_CALL) << s << " to " << t;
                const RtRoutineRow& row = GetRtRoutineRow(v - CVT_FIRST_CALL);
                EXPECT_TRUE(row.opcode == O_CONVERT) << row.name;
            }
        }
    }
    // The loop ends with 0x33 set, so the processor goes back to 3 before the expectations for the
    // table without x87.
    cg_options.processor = 3;
    EXPECT_EQ(LookupConversionTable(TypeClass::XX, TypeClass::U4), CVT_NONE);
    EXPECT_FALSE(HasConversionBetween(TypeClass::PT, TypeClass::U4));
    EXPECT_TRUE(HasConversionBetween(TypeClass::U1, TypeClass::FD));
    // U1 to FD goes through U4 and then calls "__U4FD".
    EXPECT_EQ(LookupConversionTable(TypeClass::U1, TypeClass::FD), CVT_VIA_U4);
    // Run-time calls are numbered from 33, just past the last conversion kind, so a table value of
    // 33 is row 0.
    EXPECT_STREQ(GetRtRoutineName(LookupConversionTable(TypeClass::U4, TypeClass::FD) - 33),
                 "__U4FD");
    // EXTENDED from INTEGER*8 is signed, as DOUBLE PRECISION is.
    EXPECT_STREQ(GetRtRoutineName(LookupConversionTable(TypeClass::I8, TypeClass::FL) - 33),
                 "__I8FD");
    EXPECT_STREQ(GetRtRoutineName(LookupConversionTable(TypeClass::I8, TypeClass::FD) - 33),
                 "__I8FD");
    // The unsigned 8-byte source has its own routine, apart from the signed one, and the FL target
    // again uses the routine named for FD.
    EXPECT_STREQ(GetRtRoutineName(LookupConversionTable(TypeClass::U8, TypeClass::FL) - 33),
                 "__U8FD");
    cg_options.processor = 0x33;
    EXPECT_EQ(LookupConversionTable(TypeClass::FS, TypeClass::I4), CVT_X87_MOVE);
    EXPECT_STREQ(GetRtRoutineName(LookupConversionTable(TypeClass::FD, TypeClass::U8) - 33),
                 "__FDU87");
    EXPECT_STREQ(GetRtRoutineName(LookupConversionTable(TypeClass::U8, TypeClass::FS) - 33),
                 "__U8FS7");
    // A signed byte is widened through the signed class, so that -1 stays -1; U1 above goes
    // through U4.
    EXPECT_EQ(LookupConversionTable(TypeClass::I1, TypeClass::FS), CVT_VIA_I4);
    // The options are global; clearing them keeps the x87 processor from reaching tests that run
    // later.
    cg_options = {};
}

}  // namespace
