// Stack bookkeeping: the push depth the encoder reads, the frame marker and
// patch cells, procedure-parameter values and the display of enclosing
// frames (reached only with a Host that answers levels above 0).
#include "cg/dumps.h"
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/trees.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"
#include "output/omf_writer.h"
#include "tests/x86/builder_fixture.h"
#include "tests/x86/emitter_trace.h"

// cg/allocation.h declares it beside descriptors that clash with the builder's.
extern RegisterSet routine_used_registers;

namespace {

// Calls the stack helpers directly and checks the running push depth, the routine's frame record
// and the printed instructions of the open block. The fixture opens a routine before each test,
// and the tests then set the levels, flags or depths they need in the shared routine state. The
// order of calls matters throughout, because depths, emitted instructions and patch cells build up
// from one call to the next.
class StackTest : public BuilderFixture {
  protected:
    std::vector<std::string> Current() {
        std::vector<std::string> out;
        // The instruction list is a ring through the block's header, so the walk ends on coming
        // back to it. An empty block gives an empty list.
        for (Instruction* i = routine.current->head.next; !IsBlockHeader(i); i = i->head.next)
            out.push_back(DumpInstruction(i));
        return out;
    }
};

TEST_F(StackTest, ThePushDepthFollowsPushesAdjustmentsAndCalleePops) {
    OperandName* esp = MakeRegName(reg::ESP);
    BasicBlock block{};
    block.stack_depth = 8;
    SetBlockPushDepth(&block);
    EXPECT_EQ(CurrentPushDepth(), 8);
    // Each depth builds on the one before: 8 + 4 for the push is 12, + 16 is 28, - 20 is 8, and -
    // 4 for the pop is 4.
    struct Step {
        Instruction* ins;
        int32_t depth;
    } steps[] = {
        {MakeInstruction(43, MakeRegName(reg::EAX), nullptr, nullptr, TypeClass::U4, TypeClass::XX,
                         1),
         12},
        {MakeBinary(O_MINUS, esp, MakeInt32ConstName(16), esp, TypeClass::U4), 28},
        {MakeBinary(O_PLUS, esp, MakeInt32ConstName(20), esp, TypeClass::U4), 8},
        {MakeInstruction(44, nullptr, nullptr, MakeRegName(reg::EAX), TypeClass::U4, TypeClass::XX,
                         0),
         4},
    };
    for (const Step& s : steps) {
        TrackPushDepth(s.ins);
        EXPECT_EQ(CurrentPushDepth(), s.depth) << DumpInstruction(s.ins);
    }
    // A callee that pops its 8 argument bytes.
    Instruction* call = MakeInstruction(55, MakeRegName(0), MakeInt32ConstName(8), nullptr,
                                        TypeClass::U4, TypeClass::XX, 2);
    TrackPushDepth(call);
    EXPECT_EQ(CurrentPushDepth(), 4);
    // Without this flag the call left the depth at 4. With it the operand of 8 is taken off, 4 - 8
    // = -4, and the result is not held at zero.
    call->flags.byte |= 0x08;
    TrackPushDepth(call);
    EXPECT_EQ(CurrentPushDepth(), -4);
    // ESP by a non-constant amount: internal error 77, depth kept.
    TrackPushDepth(MakeBinary(O_PLUS, esp, AllocTemp(TypeClass::U4), esp, TypeClass::U4));
    EXPECT_EQ(CurrentPushDepth(), -4);
    EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{77});
    // A block entered by a local-label call starts 4 deeper.
    block.flags3 = 0x01;
    // Setting the depth from a block replaces the running value, so the -4 is forgotten: 8 + 4 =
    // 12.
    SetBlockPushDepth(&block);
    EXPECT_EQ(CurrentPushDepth(), 12);
}

TEST_F(StackTest, ResetKeepsTheHighFrameFlagsAndDepthsNestWithRoutines) {
    ProcFrame* frame = &proc_frame;
    // Of 0x3b the reset clears 0x0b and keeps 0x30.
    frame->frame_flags = 0x3b;
    frame->push_adjust = 12;
    ResetStackAdjustState();
    EXPECT_EQ(frame->frame_flags, 0x30);
    EXPECT_EQ(frame->push_adjust, 0u);
    // An inner routine keeps the outer mark and used-register word aside.
    outgoing_high_water = 24;
    routine_used_registers = reg::EBX | reg::ESI;
    // SetUp has already opened one routine, so this one nests inside it. Its own mark and register
    // word, set below, must vanish when it ends.
    BeginRoutineState(0);
    EXPECT_EQ(routine_used_registers, 0u);
    outgoing_high_water = 8;
    routine_used_registers = reg::EDI;
    EndRoutineState();
    EXPECT_EQ(outgoing_high_water, 24u);
    EXPECT_EQ(routine_used_registers, reg::EBX | reg::ESI);
}

TEST_F(StackTest, ABigLabelInAnOutermostRoutineOnlyKillsEveryRegister) {
    ReloadStackPointer();
    ASSERT_EQ(Current().size(), 1u);
    Instruction* ins = routine.current->head.next;
    EXPECT_FALSE(DoesInsGenerateCode(ins));
    EXPECT_EQ(ins->zap->r.regs, GetAllocatableRegisters());
    EXPECT_TRUE(ins->flags.byte & 0x08);
    // At a level above 0 the stack pointer must also be recomputed from the frame marker. The lea
    // comes last, so it is found through the header's prev link.
    proc_frame.lexical_level = 1;
    ReloadStackPointer();
    Instruction* lea = routine.current->head.prev;
    EXPECT_EQ(lea->head.opcode, 38);
    EXPECT_TRUE(IsFrameMarkerOperand(lea->operands[0]));
    EXPECT_EQ(lea->result->r.regs, reg::ESP);
}

TEST_F(StackTest, PatchCellsAreFilledOnceWithTheFrameExtent) {
    emitter_trace::Reset();
    *AddFramePatchCell() = OmfNewBackpatch();
    *AddFramePatchCell() = OmfNewBackpatch();
    // The cells are filled newest first, and the list is empty afterwards, so the second call with
    // -44 adds no line.
    PatchFrameCells(-40);
    EXPECT_EQ(emitter_trace::Lines(),
              (std::vector<std::string>{"; patch2 := -40", "; patch1 := -40"}));
    PatchFrameCells(-44);
    EXPECT_EQ(emitter_trace::Lines().size(), 2u);
}

TEST_F(StackTest, AnInternalRoutineAsArgumentCarriesItsFrame) {
    SymbolRef inner = fake_host::AddSymbol("INNER", HOST_ATTR_CODE | HOST_ATTR_STATIC);
    OperandDesc* routine_desc = MakeSymbolOperandDesc(0, inner, LookupType(TY_CODE_PTR));
    OperandDesc* value = MakeProcParmValue(routine_desc);
    ASSERT_NE(value->name, nullptr);
    EXPECT_EQ(value->name->cls, N_TEMP);
    // The 8 bytes are two words, the routine's address and, at offset 4, the frame base it needs.
    EXPECT_EQ(value->name->size, 8);
    EXPECT_EQ(value->type, LookupType(TY_PROC_PARM));
    // EBP is pushed before the load replaces it and popped afterwards, so the caller's own frame
    // base is restored.
    EmitFrameBasePushPop(43);
    LoadFrameBaseFromProcParm(value->name);
    EmitFrameBasePushPop(44);
    std::vector<std::string> got = Current();
    // Three instructions build the value, followed by one each for the push, the load and the pop.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_NE(got[0].find("lea"), std::string::npos) << got[0];
    EXPECT_NE(got[2].find("BP ==> t"), std::string::npos) << got[2];
    EXPECT_NE(got[3].find("push"), std::string::npos) << got[3];
    EXPECT_NE(got[4].find("t1+4 ==> EBP"), std::string::npos) << got[4];
    EXPECT_NE(got[5].find("pop"), std::string::npos) << got[5];
    DiscardOperandDesc(value);
}

// ENTER with a level leaves the frame pointer of level k in the 4-byte word
// k + 1 below the frame base.
TEST_F(StackTest, TheDisplayHoldsOneFramePointerPerLevel) {
    for (uint32_t level = 0; level < 4; ++level) {
        OperandName* slot = MakeDisplayEntryName(level);
        EXPECT_EQ(slot->i.offset, -4 * static_cast<int32_t>(level + 1));
        EXPECT_EQ(slot->i.index->r.regs, reg::EBP);
    }
    // Level 0 emits nothing. Level 2 loads EBP from its slot at -4 * (2 + 1) = -12.
    ReloadFrameBase(0);
    EXPECT_TRUE(Current().empty());
    ReloadFrameBase(2);
    ASSERT_EQ(Current().size(), 1u);
    EXPECT_NE(Current()[0].find("-12[EBP"), std::string::npos) << Current()[0];
}

TEST_F(StackTest, ASymbolOfAnEnclosingRoutineIsReachedThroughTheDisplay) {
    SymbolRef outer = fake_host::AddSymbol("OUTERV");
    // The symbol belongs to level 1 and is used from level 2, so its frame pointer is in the slot
    // at -4 * (1 + 1) = -8 from EBP.
    routine_fakes::SetSymbolLevel(outer, 1);
    proc_frame.lexical_level = 2;
    OperandDesc* desc = MakeSymbolOperandDesc(0, outer, LookupType(TY_INT4));
    ASSERT_EQ(desc->kind, NF_NAME);
    OperandName* name = desc->name;
    ASSERT_EQ(name->cls, N_INDEXED);
    EXPECT_TRUE(name->i.x_flags & X_BASE_IS_REGISTER);
    EXPECT_TRUE(name->i.base->t.usage & NEEDS_MEMORY);
    std::vector<std::string> got = Current();
    // Only the frame pointer has been loaded; the variable itself is not read until its name is
    // used.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("-8[EBP"), std::string::npos) << got[0];
    EXPECT_EQ(routine_fakes::Calls().size(), 1u);  // its frame slot
    DiscardOperandDesc(desc);
}

}  // namespace
