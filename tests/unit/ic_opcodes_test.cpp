// The opcode table of the intermediate code, checked by its properties: one
// row per opcode, unique names, the replay tables' empty slots, the
// families whose opcodes the writer computes by adding an index, and the
// shapes of the opcodes with patched or counted operands.  A short stream
// written through the buffer is walked with nothing but the table.
#include "frontend/ic_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frontend/compile_state.h"
#include "frontend/ic_buffer.h"
#include "support/run_program.h"

namespace {

using K = IcOperandKind;

std::vector<K> Operands(unsigned op) {
    const IcOpcodeLayout& row = IcOpcodeTable[op];
    return {row.operands.begin(), row.operands.begin() + row.operand_count};
}

TEST(IcOpcodes, OneRowPerOpcodeWithAUniqueName) {
    std::set<std::string> names;
    for (unsigned op = 0; op < kIcOpcodeCount; ++op) {
        const IcOpcodeLayout& row = IcOpcodeTable[op];
        EXPECT_EQ(row.opcode, op);
        ASSERT_NE(row.name, nullptr) << op;
        EXPECT_EQ(std::string(row.name).rfind("IC_", 0), 0u) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
    }
    EXPECT_EQ(names.size(), 247u);
    EXPECT_STREQ(IcOpcodeName(IC_CHAR_MOVE_LEN), "IC_CHAR_MOVE_LEN");
    EXPECT_STREQ(IcOpcodeName(247), "?");
}

TEST(IcOpcodes, EmptySlotsOfTheReplayTables) {
    std::set<unsigned> code_empty, data_filled;
    for (unsigned op = 0; op < kIcOpcodeCount; ++op) {
        unsigned tables = static_cast<unsigned>(IcOpcodeTable[op].tables);
        if (!(tables & static_cast<unsigned>(IcReplayTables::CODE))) code_empty.insert(op);
        if (tables & static_cast<unsigned>(IcReplayTables::DATA)) data_filled.insert(op);
    }
    EXPECT_EQ(code_empty, (std::set<unsigned>{55, 68, 81, 82, 156, 163}));
    // The DATA table holds the list items, the integer expressions and the
    // record and array forms of DATA targets.
    EXPECT_EQ(data_filled.size(), 34u);
    for (unsigned op : {56u, 67u, 69u, 83u, 87u, 90u, 100u, 156u, 163u, 186u, 218u})
        EXPECT_TRUE(data_filled.count(op)) << op;
    EXPECT_FALSE(data_filled.count(IC_DATA_BEGIN));
    EXPECT_EQ(IcOpcodeTable[IC_TERMINATOR].shape, IcShape::TERMINATOR);
    for (unsigned op : {55u, 68u, 81u}) EXPECT_EQ(IcOpcodeTable[op].shape, IcShape::UNUSED);
}

// The writer forms these opcodes as a base plus an operator index or a
// type number; each family must stand in that order.
TEST(IcOpcodes, FamiliesTheWriterComputes) {
    const char* types[] = {"LOG1", "LOG4", "INT1", "INT2", "INT4", "REAL",
                           "DBLE", "XTND", "CPLX", "DBCX", "XTCX", "CHAR"};
    for (int t = 1; t <= 12; ++t) {
        EXPECT_EQ(std::string(IcOpcodeName(42 + t)), std::string("IC_OUT_") + types[t - 1]);
        EXPECT_EQ(std::string(IcOpcodeName(55 + t)), std::string("IC_INP_") + types[t - 1]);
    }
    const char* arith[] = {"ADD", "SUB", "MUL", "DIV", "POW"};  // index 10-14
    for (int i = 10; i <= 14; ++i) {
        std::string op = arith[i - 10];
        EXPECT_EQ(IcOpcodeName(73 + i), "IC_" + op);
        EXPECT_EQ(IcOpcodeName(123 + i), "IC_C" + op);
        EXPECT_EQ(IcOpcodeName(129 + i), "IC_C" + op + "_L");
        EXPECT_EQ(IcOpcodeName(135 + i), "IC_C" + op + "_R");
        for (unsigned base : {73u, 123u, 129u, 135u})
            EXPECT_EQ(Operands(base + i), (std::vector{K::TP}));
    }
    const char* rel[] = {"EQ", "NE", "LT", "GE", "LE", "GT"};  // code 10-15
    for (int c = 10; c <= 15; ++c) {
        std::string r = rel[c - 10];
        EXPECT_EQ(IcOpcodeName(91 + c), "IC_" + r);
        EXPECT_EQ(IcOpcodeName(161 + c), "IC_CH" + r);
        EXPECT_EQ(IcOpcodeName(195 + c), "IC_CH" + r + "_FIXED");
        EXPECT_EQ(Operands(195 + c), (std::vector{K::T, K::P, K::P}));
    }
    for (int c = 10; c <= 11; ++c) {  // COMPLEX .EQ. and .NE.
        std::string r = rel[c - 10];
        EXPECT_EQ(IcOpcodeName(155 + c), "IC_C" + r);
        EXPECT_EQ(IcOpcodeName(157 + c), "IC_C" + r + "_X");
        EXPECT_EQ(IcOpcodeName(159 + c), "IC_C" + r + "_Y");
    }
    const char* logical[] = {"EQV", "NEQV", "OR", "AND"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(IcOpcodeName(95 + i), std::string("IC_") + logical[i]);
        EXPECT_EQ(IcOpcodeName(200 + i), std::string("IC_I") + logical[i]);
    }
    // The exchanges that precede a non-commutative operator carry nothing.
    for (unsigned op : {88u, 138u, 144u, 150u}) EXPECT_TRUE(Operands(op).empty()) << op;
}

TEST(IcOpcodes, PatchedAndCountedShapes) {
    struct Case {
        unsigned op;
        IcShape shape;
        std::vector<K> head;
    };
    const Case cases[] = {
        {IC_SELECT, IcShape::CASE_LIST, {K::COUNT, K::N}},
        {IC_COMPUTED_GOTO, IcShape::LABEL_CASE_LIST, {K::COUNT, K::N}},
        {IC_CALL, IcShape::CALL, {K::P, K::COUNT}},
        {IC_SKIP, IcShape::SKIPPED_BLOCK, {K::DIST}},
        {IC_DATA_BEGIN, IcShape::DATA_BLOCK, {K::DIST}},
        {IC_ENTRY_ARGS, IcShape::POINTER_LIST, {K::P}},
        {IC_ASSIGNED_GOTO, IcShape::POINTER_LIST, {K::P}},
        {IC_SF_CALL, IcShape::SF_CALL, {K::P}},
        {IC_ALT_RETURN, IcShape::COUNTED_POINTERS, {K::W}},
        {IC_DATA_IMPLIED_DO, IcShape::NESTED_BODY, {K::P}},
        {IC_ALLOCATE, IcShape::ALLOCATE, {}},
        {IC_SF_BEGIN, IcShape::SF_BEGIN, {}},
        {IC_SUBSTRING, IcShape::SUBSTRING, {K::P, K::TP}},
        {IC_DESC_SUBSTRING, IcShape::FIXED, {K::P, K::L, K::TP}},
        {IC_ARITH_IF, IcShape::FIXED, {K::T, K::P, K::P, K::P}},
        {IC_CHAR_MOVE_LEN, IcShape::FIXED, {K::L, K::L}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(IcOpcodeName(c.op));
        EXPECT_EQ(IcOpcodeTable[c.op].shape, c.shape);
        EXPECT_EQ(Operands(c.op), c.head);
    }
    // Placeholders to patch exist only where a shape says what they cover.
    for (const IcOpcodeLayout& row : IcOpcodeTable) {
        for (K k : Operands(row.opcode)) {
            if (k == K::COUNT || k == K::DIST || k == K::FLAGS || k == K::POS) {
                EXPECT_NE(row.shape, IcShape::FIXED) << row.name;
            }
        }
    }
    EXPECT_EQ(IcOperandWidth(K::P), 4);
    EXPECT_EQ(IcOperandWidth(K::TP), 2);
    EXPECT_EQ(IcOperandWidth(K::B), 1);
}

// Only the table's widths are needed to walk a stream of FIXED opcodes to
// its terminator.
TEST(IcOpcodes, AStreamWalksByTheTable) {
    uint16_t saved_state = CompileState;
    const char* tmp = getenv("TMP");
    std::string saved_tmp = tmp ? tmp : "";
    std::string dir = MakeTempDir();
    setenv("TMP", dir.c_str(), 1);
    CompileState = 0;
    IcOpenStream();
    const std::vector<unsigned> ops = {IC_UNIT_BEGIN, IC_STMT_LINE, IC_PUSH_CONST, IC_PUSH_SYMBOL,
                                       IC_ADD,        IC_ARITH_IF,  IC_CHEQ_FIXED, IC_CHAR_MOVE_LEN,
                                       IC_STMT_END,   IC_UNIT_END};
    for (unsigned op : ops) {
        IcWriteOpcode(static_cast<IcOpcode>(op));
        for (K k : Operands(op)) {
            if (IcOperandWidth(k) == 4)
                IcWriteLong(0x01020304u);
            else
                IcWriteWord(0x0506);
        }
    }
    IcWriteOpcode(IC_TERMINATOR);
    IcRewind();
    std::vector<unsigned> seen;
    for (int guard = 0; guard < 100; ++guard) {
        unsigned op = IcReadOpcode();
        if (op == IC_TERMINATOR) break;
        ASSERT_LT(op, 247u);
        ASSERT_EQ(IcOpcodeTable[op].shape, IcShape::FIXED) << IcOpcodeName(op);
        seen.push_back(op);
        for (K k : Operands(op)) {
            if (IcOperandWidth(k) == 4)
                EXPECT_EQ(IcReadLong(), 0x01020304u);
            else
                EXPECT_EQ(IcReadWord(), 0x0506);
        }
    }
    EXPECT_EQ(seen, ops);
    IcCloseStream();
    CompileState = saved_state;
    if (tmp)
        setenv("TMP", saved_tmp.c_str(), 1);
    else
        unsetenv("TMP");
    std::filesystem::remove_all(dir);
}

}  // namespace
