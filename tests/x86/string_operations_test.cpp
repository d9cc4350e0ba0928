// Block moves, compares and pushes through the string instructions, far
// address loads, and the slots no table may name.
#include "cg/x86/string_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cg/blocks.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/reductions.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"
#include "cg/x86/selection_tables.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/x86_fixture.h"

using namespace reg;

namespace {

constexpr uint8_t kAddressLoad = 38, kPush = 43;

// The flat model unless a test says otherwise; symbol 1 is a static in
// the default data segment.
class StringOperations : public X86Fixture {
  protected:
    void SetUp() override {
        X86Fixture::SetUp();
        cg_options.target_switches = 0x0020;
        fake_host::AddSymbol("B");
    }
    OperandName* Block(int32_t offset, int32_t size) {
        return MakeMemNameSized(1, offset, 0, TypeClass::XX, size);
    }
    static bool IsStringForm(const Instruction* ins) {
        return ins->table == reinterpret_cast<SelectionTable*>(
                                 const_cast<SelectionEntry*>(GetStringOperationTable().first));
    }
    static bool IsRegister(const OperandName* n, RegisterSet regs) {
        return n != nullptr && n->cls == N_REGISTER && n->r.regs == regs;
    }
    // Checks the address loads and the string form that end the ring from
    // `at`, and answers the count loaded before them (-1 for none).
    int32_t ExpectStringForm(const std::vector<Instruction*>& ring, size_t at,
                             const OperandName* source, const OperandName* destination) {
        int32_t count = -1;
        if (ring.size() == at + 4) {
            EXPECT_TRUE(IsRegister(ring[at]->result, ECX));
            count = static_cast<int32_t>(ring[at]->operands[0]->c.int_low);
            ++at;
        }
        EXPECT_EQ(ring.size(), at + 3);
        if (ring.size() != at + 3) return count;
        EXPECT_EQ(ring[at]->head.opcode, kAddressLoad);
        EXPECT_EQ(ring[at]->operands[0], destination);
        EXPECT_TRUE(IsRegister(ring[at]->result, EDI));
        EXPECT_EQ(ring[at + 1]->operands[0], source);
        EXPECT_TRUE(IsRegister(ring[at + 1]->result, ESI));
        const Instruction* s = ring[at + 2];
        EXPECT_TRUE(IsStringForm(s));
        EXPECT_TRUE(IsRegister(s->operands[0]->i.index, ESI));
        EXPECT_TRUE(IsRegister(s->operands[1]->i.index, EDI));
        EXPECT_EQ(s->operands[1]->size, destination->size);
        EXPECT_EQ(s->zap->r.regs, ESI | EDI | (count >= 0 ? ECX : 0));
        return count;
    }
};

// The count register only when the repeated form pays (processor level
// 3 here); in bytes when the
// size is not whole dwords and size is preferred, else in dwords.
TEST_F(StringOperations, BlockMovesLoadTheCountWhenItPays) {
    struct Case {
        int32_t size;
        uint16_t size_speed;
        int32_t count;
    } cases[] = {{64, 0, 16},   {18, 0, 4},   {8, 0, -1},   {46, 0, 11},
                 {46, 100, 46}, {32, 100, 8}, {28, 100, -1}};
    for (const Case& c : cases) {
        ResetBlock();
        cg_options.size_speed = c.size_speed;
        OperandName* a = Block(0, c.size);
        OperandName* b = Block(128, c.size);
        Instruction* move = Add(MakeUnary(O_GETS, a, b, TypeClass::XX));
        SelectInstruction(move);
        EXPECT_EQ(ExpectStringForm(Ring(), 0, a, b), c.count) << "size " << c.size;
        EXPECT_EQ(move->result, move->operands[1]);
    }
}

// A compare always counts, in bytes unless whole dwords; it has no result.
TEST_F(StringOperations, BlockComparesCountInBytes) {
    for (int32_t size : {6, 8}) {
        ResetBlock();
        OperandName* a = Block(0, size);
        OperandName* b = Block(64, size);
        Instruction* cmp = Add(MakeCompareBranch(O_EQ, a, b, TypeClass::XX, 1, 2));
        ReduceStringCompare(cmp);
        EXPECT_EQ(ExpectStringForm(Ring(), 0, a, b), size == 6 ? 6 : 2);
        EXPECT_EQ(cmp->result, nullptr);
    }
}

// With a string register live the maybe-form leaves the move as selected,
// so that selection takes the next entry.
TEST_F(StringOperations, MaybeStringMoveStepsAsideForLiveRegisters) {
    Instruction* move = Add(MakeUnary(O_GETS, Block(0, 64), Block(64, 64), TypeClass::XX));
    move->head.live.regs = EDI;
    EXPECT_EQ(ReduceMaybeStringMove(move), move);
    EXPECT_EQ(move->head.state, SEL_SELECTED);
    EXPECT_EQ(Ring().size(), 1u);
    move->head.live.regs = EAX;
    ReduceMaybeStringMove(move);
    EXPECT_TRUE(IsStringForm(move));
}

// Up to 16 bytes by dword pushes from the highest offset down.
TEST_F(StringOperations, ShortBlocksArePushedByDwords) {
    Add(MakeUnary(kPush, Block(8, 10), nullptr, TypeClass::XX));
    for (int round = 0; round < 4; ++round) ReselectBlocks(&block_, 1);
    const std::vector<Instruction*> ring = Ring();
    ASSERT_EQ(ring.size(), 3u);
    const int32_t offsets[] = {16, 12, 8};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ring[i]->head.opcode, kPush);
        EXPECT_EQ(ring[i]->type_class, TypeClass::U4);
        EXPECT_EQ(ring[i]->operands[0]->v.offset, offsets[i]);
        EXPECT_FALSE(IsReductionCode(ring[i]->u.gen_table->generate));
    }
}

// Longer blocks: room below ESP, then a string move to it through a
// pointer made from ESP (SS:ESP with switch 0x0200, whose segment the
// string form loads into ES).
TEST_F(StringOperations, LongBlocksAreCopiedBelowTheStackPointer) {
    for (uint16_t switches : {0x0020, 0x0220}) {
        ResetBlock();
        cg_options.target_switches = switches;
        OperandName* block = Block(0, 38);
        Instruction* push = Add(MakeUnary(kPush, block, nullptr, TypeClass::XX));
        ReduceLongPush(push);
        const std::vector<Instruction*> ring = Ring();
        ASSERT_GE(ring.size(), 3u);
        EXPECT_EQ(ring[0]->head.opcode, O_MINUS);
        EXPECT_TRUE(IsRegister(ring[0]->result, ESP));
        EXPECT_EQ(ring[0]->operands[1]->c.int_low, 40u);
        const bool far = (switches & 0x0200) != 0;
        EXPECT_TRUE(IsRegister(ring[1]->operands[0], far ? SS | ESP : ESP));
        EXPECT_EQ(ring[1]->type_class, far ? TypeClass::CP : TypeClass::U4);
        if (far) {
            EXPECT_TRUE(std::any_of(ring.begin(), ring.end(), [](const Instruction* i) {
                return IsStringForm(i) && IsRegister(i->operands[1]->i.index, ES | EDI);
            }));
            continue;
        }
        ASSERT_EQ(ring.size(), 6u);
        OperandName* room = ring[3]->operands[0];
        ASSERT_EQ(room->cls, N_INDEXED);
        EXPECT_EQ(room->i.index, ring[1]->result);
        EXPECT_EQ(room->size, 38);
        EXPECT_EQ(ExpectStringForm(ring, 2, block, room), 9);
    }
}

TEST_F(StringOperations, PushOfAnotherOperandKindIsAnInternalError) {
    OperandName* pair = MakeRegName(EDX | EAX);
    SetNameTypeClass(pair, TypeClass::XX, 8);
    ReduceLongPush(Add(MakeUnary(kPush, pair, nullptr, TypeClass::XX)));
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{51});
}

// The segment part of a far address is DS; the load works on the offset.
TEST_F(StringOperations, FarAddressLoadSetsTheSegmentPart) {
    // Symbol 1 is a static in the default data segment, which DS holds.
    fake_host::AddSymbol("X");
    fake_host::AddSymbol("P");
    OperandName* target = MakeMemName(2, 0, 0, TypeClass::CP);
    Instruction* load =
        Add(MakeUnary(kAddressLoad, MakeMemName(1, 8, 0, TypeClass::U4), target, TypeClass::CP));
    for (int round = 0; round < 4; ++round) ReselectBlocks(&block_, 1);
    const std::vector<Instruction*> ring = Ring();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_TRUE(IsRegister(ring[0]->operands[0], DS));
    EXPECT_EQ(ring[0]->result->v.offset, 4);
    EXPECT_EQ(load->type_class, TypeClass::U4);
    EXPECT_EQ(load->result->v.offset, 0);
    EXPECT_FALSE(IsReductionCode(load->u.gen_table->generate));
}

// No table names an empty slot; one reached anyway is reported.
TEST_F(StringOperations, EmptySlotIsATableFault) {
    static const SelectionEntry entry{0, 0, GenerateCodeOf(R_MAKEU4CONS), 0, 0};
    Instruction* ins = Add(MakeUnary(O_GETS, Block(0, 4), Block(4, 4), TypeClass::XX));
    ins->u.gen_table = &entry;
    EXPECT_EQ(RunReduction(ins), ins);
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{52});
    EXPECT_FALSE(DoesInsGenerateCode(ins));
}

}  // namespace
