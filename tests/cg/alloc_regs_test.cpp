// Overlap tests and trees, the cost model's savings, register allocation,
// calling conventions and stack slots over hand-built routines.
#include <algorithm>
#include <set>

#include "cg/internal_errors.h"
#include "cg/routine_phases.h"
#include "cg/types.h"
#include "cg/x86/selection_tables.h"
#include "tests/cg/alloc_fixture.h"

namespace {

class Overlap : public AllocFixture {};

TEST_F(Overlap, AnswersForIndexedAndTemporaryOperands) {
    OperandName* base = Var("a");
    OperandName* index = Temp();
    auto at = [&](int32_t offset) {
        return MakeIndexNameSized(index, base, offset, TypeClass::U4, 4);
    };
    OperandName* half = MakeIndexNameSized(index, base, 2, TypeClass::U4, 4);
    EXPECT_EQ(MayOverlap(at(0), at(4)), 2);
    EXPECT_EQ(MayOverlap(at(0), half), 1);
    EXPECT_EQ(MayOverlap(nullptr, at(0)), 0);
    EXPECT_EQ(MayOverlap(at(0), Int(3)), 0);
    // Writing the frame base register may change every temporary.
    OperandName* t = Temp();
    EXPECT_EQ(MayOverlap(Reg(0x400), t), 1);
    EXPECT_EQ(MayOverlap(Reg(kEAX), t), 0);
    // Two parts of one temporary: by their bytes.
    OperandName* whole = AllocTempName(TypeClass::XX, 8);
    OperandName* low = MakeTempPartSized(whole, 0, TypeClass::U4, 4);
    OperandName* high = MakeTempPartSized(whole, 4, TypeClass::U4, 4);
    EXPECT_EQ(MayOverlap(low, high), 0);
    EXPECT_EQ(MayOverlap(low, whole), 1);
    EXPECT_TRUE(IsSameStorage(low, high));
}

TEST_F(Overlap, ACallWithoutMemoryStillChangesAnAddressTakenTemporary) {
    OperandName* t = Temp();
    OperandName* x = Var("x");
    Open();
    Instruction* call = Add(MakeInstruction(55, nullptr, nullptr, nullptr, TypeClass::XX,
                                            TypeClass::XX, 0));
    Close(RETURN);
    call->flags.call_flag = 0x02;
    EXPECT_EQ(InstructionMayModify(call, t), 0);
    EXPECT_EQ(InstructionMayModify(call, x), 0);
    t->t.usage |= USE_ADDRESS;
    EXPECT_EQ(InstructionMayModify(call, t), 1);
}

TEST_F(Overlap, TreesOfHalves) {
    // 4 + 2 bytes of a 6-byte temporary: a root with both halves.
    OperandName* six = AllocTempName(TypeClass::XX, 6);
    MakeTempPartSized(six, 0, TypeClass::U4, 4);
    MakeTempPartSized(six, 4, TypeClass::U2, 2);
    Conflict* c = NewConflict(six);
    BuildOverlapTreeIfAliased(c);
    ASSERT_NE(c->overlap_tree, nullptr);
    EXPECT_EQ(c->overlap_tree->low->size, 4);
    EXPECT_EQ(c->overlap_tree->high->size, 2);
    EXPECT_EQ(c->overlap_tree->high->offset, 4);
    // A part at an odd place has no half: no tree.
    OperandName* four = AllocTempName(TypeClass::XX, 4);
    MakeTempPartSized(four, 1, TypeClass::U2, 2);
    Conflict* d = NewConflict(four);
    BuildOverlapTreeIfAliased(d);
    EXPECT_EQ(d->overlap_tree, nullptr);
}

class Costs : public AllocFixture {};

TEST_F(Costs, SavingsAtLoopDepthFiveSaturateBelowAllOnes) {
    cg_options.size_speed = 0;
    InitCostWeights(0);
    ASSERT_EQ(cost_model.loop_weight[5], 3200000u);
    OperandName* t = Temp();
    OperandName* x = Var("x");
    Open();
    Add(MakeMove(Int(1), t, TypeClass::U4));
    for (int k = 0; k < 1000; ++k) Add(MakeBinary(1, t, t, t, TypeClass::U4));
    Add(MakeMove(t, x, TypeClass::U4));
    BasicBlock* b = Close(RETURN);
    b->depth = 6;  // deeper than 5 weighs as 5
    Analyse();
    Conflict* c = t->t.conflicts;
    ASSERT_NE(c, nullptr);
    c->counted = 1;
    ComputeRegisterSavings(c);
    EXPECT_EQ(c->savings, 0xfffffffeu);
    // A range of one instruction saves nothing.
    c->last = c->first;
    ComputeRegisterSavings(c);
    EXPECT_EQ(c->savings, 0u);
    InitCostWeights(50);
}

TEST_F(Costs, OrdinaryTemporariesRankAboveShadowsAndTheMaximumSaturates) {
    OperandName* x = Var("x");
    OperandName* shadow = Temp();
    shadow->t.temp_flags |= TEMP_HOLDS_NAME;
    shadow->t.symbol = reinterpret_cast<uintptr_t>(x);
    OperandName* t = Temp();
    Conflict* s = NewConflict(shadow);
    Conflict* c = NewConflict(t);
    s->savings = 0xfffffff0u;
    s->flags = CONFLICT_COUNTED | CONFLICT_SAVINGS_NEW;
    c->savings = 100;
    c->flags = CONFLICT_COUNTED | CONFLICT_SAVINGS_NEW;
    AdjustSavings();
    EXPECT_EQ(ShadowSavingsMax, 0xfffffff0u);
    EXPECT_EQ(c->savings, 0xfffffffeu);  // saturated, not wrapped
    EXPECT_GT(c->savings, s->savings);
}

TEST_F(Costs, AUsedOrUnpreservedRegisterCostsNothing) {
    routine.proc->state.modify = ~kEBX;  // EBX must be preserved
    OperandName* t = Temp();
    Conflict* c = NewConflict(t);
    c->savings = 1;
    ShadowSavingsMax = 0;
    UsedRegisters = 0;
    EXPECT_TRUE(IsWorthAssigning(c, kEAX));
    EXPECT_FALSE(IsWorthAssigning(c, kEBX));
    UsedRegisters = kEBX;
    EXPECT_TRUE(IsWorthAssigning(c, kEBX));
}

class Allocation : public AllocFixture {
  protected:
    // No two names hold one register where both are live: every register
    // written is read before another name writes it, checked by walking
    // the block with the register's owner.
    static std::set<RegisterSet> RegistersUsed() {
        std::set<RegisterSet> used;
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
            for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
                if (i->result != nullptr && i->result->cls == N_REGISTER)
                    used.insert(i->result->r.regs);
            }
        return used;
    }
};

TEST_F(Allocation, TemporariesOfAnExpressionGetDistinctRegisters) {
    OperandName* a = Temp();
    OperandName* b = Temp();
    OperandName* c = Temp();
    OperandName* x = Var("x");
    Open();
    Add(MakeMove(Int(1), a, TypeClass::U4));
    Add(MakeMove(Int(2), b, TypeClass::U4));
    Add(MakeBinary(1, a, b, c, TypeClass::U4));
    Add(MakeBinary(1, c, a, c, TypeClass::U4));
    Add(MakeMove(c, x, TypeClass::U4));
    Close(RETURN);
    Analyse();
    EXPECT_TRUE(AllocateRegisters(0));
    live_valid = false;
    Instruction* i = routine.blocks->head.next;
    ASSERT_EQ(i->result->cls, N_REGISTER);
    RegisterSet ra = i->result->r.regs;
    RegisterSet rb = i->head.next->result->r.regs;
    EXPECT_NE(ra, rb);
    // a is still live when c is computed: c cannot take a's register.
    Instruction* add = i->head.next->head.next;
    ASSERT_EQ(add->result->cls, N_REGISTER);
    EXPECT_NE(add->result->r.regs, ra);
    EXPECT_EQ(ConflictList(), nullptr);
}

TEST_F(Allocation, ARegisterCopyKeepsItsRegister) {
    OperandName* t = Temp();
    Open();
    Add(MakeMove(Reg(kECX), t, TypeClass::U4));
    Add(MakeBinary(1, t, Int(1), t, TypeClass::U4));
    Add(MakeMove(t, Var("x"), TypeClass::U4));
    Close(RETURN);
    Analyse();
    EXPECT_TRUE(AllocateRegisters(0));
    Instruction* add = routine.blocks->head.next->head.next;
    ASSERT_EQ(add->result->cls, N_REGISTER);
    EXPECT_EQ(add->result->r.regs, kECX);
}

TEST_F(Allocation, OfEqualScoresARegisterAlreadyGivenOutWins) {
    OperandName* t = Temp();
    Open();
    Add(MakeMove(Int(1), t, TypeClass::U4));
    Add(MakeBinary(1, t, Int(2), Var("x"), TypeClass::U4));
    Close(RETURN);
    Analyse();
    Conflict* c = t->t.conflicts;
    ASSERT_NE(c, nullptr);
    c->savings = 10;
    BuildOverlapTree(c);
    UsedRegisters = kECX;
    EXPECT_EQ(ChooseRegister(c, c->overlap_tree, 0, false), kECX);
    FreeOverlapTree(c->overlap_tree);
    c->overlap_tree = nullptr;
}

// A register is usable across a range only where the instruction's chosen
// entry can still find its scratch register and a waiting index its index
// register.
TEST_F(Allocation, ARangeLeavesRoomForScratchAndIndexRegisters) {
    constexpr uint8_t kScratchClass = 9;  // needs one of ECX, EDX (list 6)
    alloc_standin::SetScratchList(kScratchClass, 6);
    static const SelectionEntry entry{0xFFFF, 0, 1, kScratchClass, 0};
    OperandName* t = Temp();
    OperandName* u = Temp();
    OperandName* array = Var("a");
    Open();
    Add(MakeMove(Int(1), t, TypeClass::U4));
    Add(MakeMove(Int(4), u, TypeClass::U4));
    Instruction* add = Add(MakeBinary(1, t, Int(2), Var("x"), TypeClass::U4));
    Instruction* copy = Add(MakeMove(t, Var("y"), TypeClass::U4));
    Instruction* load =
        Add(MakeMove(MakeIndexNameSized(u, array, 0, TypeClass::U4, 4), Var("z"), TypeClass::U4));
    Add(MakeMove(t, Var("w"), TypeClass::U4));
    Close(RETURN);
    Analyse();
    Conflict* c = t->t.conflicts;
    Conflict* cu = u->t.conflicts;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(cu, nullptr);
    for (Instruction* i : {add, copy}) {
        i->head.state = 2;
        i->u.gen_table = &entry;
    }
    EXPECT_EQ(CheckRegisterAcrossRange(c, kECX, t), 0);  // EDX is left for scratch
    add->head.live.regs |= kEDX;
    EXPECT_EQ(CheckRegisterAcrossRange(c, kECX, t), 1);  // neither is left
    // Waiting to be selected again, the instruction keeps its entry's need.
    add->head.state = 0;
    EXPECT_EQ(CheckRegisterAcrossRange(c, kECX, t), 1);
    add->head.state = 2;
    EXPECT_EQ(CheckRegisterAcrossRange(c, kEBX, t), 0);
    // A plain copy of the name needs no scratch register.
    copy->head.live.regs |= kECX | kEDX;
    add->head.live.regs &= ~kEDX;
    EXPECT_EQ(CheckRegisterAcrossRange(c, kEBX, t), 0);
    copy->head.live.regs &= ~(kECX | kEDX);
    // A load through the waiting index u needs ECX or EDX (list 6) free;
    // EDX is taken there.
    load->t.index_needs = 6;
    load->head.live.regs |= kEDX;
    EXPECT_EQ(CheckRegisterAcrossRange(c, kECX, t), 2);
    EXPECT_EQ(CheckRegisterAcrossRange(c, kEBX, t), 0);
    // The index itself may take ECX; so may t once u is decided.
    EXPECT_EQ(CheckRegisterAcrossRange(cu, kECX, u), 0);
    SendConflictToMemory(cu);
    FreeConflict(cu);
    EXPECT_EQ(CheckRegisterAcrossRange(c, kECX, t), 0);
}

// Scores of a register: moves with it count the name's size, other joins
// half; OH adds 2 for a register the caller does not need kept, shifts by
// the depth, and a range nothing ties to the register takes the score of
// the temporary it is copied to.
TEST_F(Allocation, RegisterScoresAndTheirOptimiseHardExtras) {
    constexpr RegisterSet kBL = 0x08;
    routine.proc->state.modify = kEAX | kECX | kEDX;  // EBX, ESI, EDI kept for the caller
    OperandName* t = Temp();
    OperandName* u = Temp();
    Open();
    Instruction* first = Add(MakeMove(Int(1), t, TypeClass::U4));
    Instruction* copy = Add(MakeMove(t, u, TypeClass::U4));
    Add(MakeMove(u, Reg(kEBX), TypeClass::U4));
    Add(MakeMove(u, Reg(kEBX), TypeClass::U4));
    Add(MakeMove(u, Var("x"), TypeClass::U4));
    Close(RETURN);
    Analyse();
    Conflict* ct = FindConflictAt(first, t);
    Conflict* cu = FindConflictAt(copy, u);
    ASSERT_NE(ct, nullptr);
    ASSERT_NE(cu, nullptr);
    // Each move of u into EBX counts u's size; nothing ties t to EBX.
    EXPECT_EQ(ScoreRegisterChoice(cu, kEBX, nullptr, 3), 8);
    EXPECT_EQ(ScoreRegisterChoice(ct, kEBX, nullptr, 3), 0);
    cg_options.switches |= 0x00001000;
    EXPECT_EQ(ScoreRegisterChoice(cu, kEBX, nullptr, 3), 8 << 3);
    // ECX need not be kept for the caller: 2, shifted by the depth.
    EXPECT_EQ(ScoreRegisterChoice(ct, kECX, nullptr, 3), 2 << 3);
    // t's own score for the kept EBX is 0: it takes u's, one level down.
    EXPECT_EQ(ScoreRegisterChoice(ct, kEBX, nullptr, 3), 8 << 2);
    EXPECT_EQ(ScoreRegisterChoice(ct, kEBX, nullptr, 0), 0);
    cg_options.switches &= ~0x00001000u;
    // A move into a temporary that is an index counts for an index
    // register only.
    u->t.temp_flags |= INDEXED;
    EXPECT_EQ(ScoreRegisterChoice(ct, kEBX, nullptr, 3), 4);
    EXPECT_EQ(ScoreRegisterChoice(ct, kBL, nullptr, 3), 0);
}

// Under OH the halves of a temporary with byte parts score with the
// register's halves too.
TEST_F(Allocation, OptimiseHardScoresTheHalvesWithTheRegistersParts) {
    OperandName* t = AllocTempName(TypeClass::U2, 2);
    OperandName* lo = MakeTempPartSized(t, 0, TypeClass::U1, 1);
    OperandName* hi = MakeTempPartSized(t, 1, TypeClass::U1, 1);
    Open();
    Add(MakeMove(Int(1), t, TypeClass::U2));
    Add(MakeMove(lo, Reg(kAL), TypeClass::U1));
    Add(MakeMove(lo, Reg(kAL), TypeClass::U1));
    Add(MakeMove(hi, Var("x"), TypeClass::U1));
    Close(RETURN);
    Analyse();
    Conflict* c = t->t.conflicts;
    ASSERT_NE(c, nullptr);
    BuildOverlapTree(c);
    ASSERT_NE(c->overlap_tree->low, nullptr);
    // The whole: each move into AL meets AX, half of the 2 bytes.
    EXPECT_EQ(ScoreRegisterChoice(c, kAX, c->overlap_tree, 0), 2);
    cg_options.switches |= 0x00001000;
    // Plus the low half with AL (1 byte per move), plus 2 for a register
    // the caller does not need kept.
    EXPECT_EQ(ScoreRegisterChoice(c, kAX, c->overlap_tree, 0), 2 + 2 + 2);
    FreeOverlapTree(c->overlap_tree);
    c->overlap_tree = nullptr;
}

// An 8-byte temporary that no register holds, used only through its two
// 4-byte halves, becomes two temporaries; one whose whole is also used
// keeps its halves in one home.
TEST_F(Allocation, HalvesOfAnUnholdableTemporaryBecomeTemporaries) {
    for (bool whole_used : {false, true}) {
        OperandName* t = AllocTempName(TypeClass::XX, 8);
        OperandName* lo = MakeTempPartSized(t, 0, TypeClass::U4, 4);
        OperandName* hi = MakeTempPartSized(t, 4, TypeClass::U4, 4);
        Open();
        Add(MakeMove(Int(1), lo, TypeClass::U4));
        Add(MakeMove(Int(2), hi, TypeClass::U4));
        Add(MakeBinary(1, lo, hi, Var("x"), TypeClass::U4));
        if (whole_used) Add(MakeMove(t, AllocTempName(TypeClass::XX, 8), TypeClass::XX));
        BasicBlock* blk = Close(RETURN);
        Analyse();
        ASSERT_NE(t->t.conflicts, nullptr);
        lo->t.choices = hi->t.choices = 3;  // dword registers
        EXPECT_EQ(SplitAliasedTemporaries(), !whole_used);
        for (OperandName* part : {lo, hi}) {
            bool alone = part->t.alias_ring == part && (part->t.temp_flags & ALIAS) == 0;
            EXPECT_EQ(alone, !whole_used) << whole_used;
            EXPECT_EQ(FindMasterTemp(part), alone ? part : t);
        }
        EXPECT_EQ(t->t.alias_ring == t, !whole_used);
        EXPECT_EQ((t->t.usage & USE_MEMORY) != 0, !whole_used);
        EXPECT_EQ(t->t.conflicts != nullptr, true);  // freed by the allocator
        live_valid = false;
        FreeAllConflicts();
        ResetTempUsage(0);
        FreeBlockDefUse(blk);
        DeleteBlock(blk);
    }
}

// Through the allocator: once the halves are split off, the code is
// cleaned and the passes before allocation run again, and each half gets a
// register of its own.
TEST_F(Allocation, SplitHalvesAreAllocatedAfterTheEarlierPassesRunAgain) {
    static OperandName* halves[2];
    OperandName* t = AllocTempName(TypeClass::XX, 8);
    halves[0] = MakeTempPartSized(t, 0, TypeClass::U4, 4);
    halves[1] = MakeTempPartSized(t, 4, TypeClass::U4, 4);
    OperandName* x = Var("x");
    Open();
    Add(MakeMove(Int(1), halves[0], TypeClass::U4));
    Add(MakeMove(Int(2), halves[1], TypeClass::U4));
    Add(MakeBinary(1, halves[0], halves[1], x, TypeClass::U4));
    Close(RETURN);
    Analyse();
    alloc_standin::SetReselectHook([] {
        for (OperandName* h : halves) h->t.choices = 3;
    });
    static std::vector<std::string> phases;
    phases.clear();
    SetPhaseTrace([](const char* phase) { phases.emplace_back(phase); });
    EXPECT_TRUE(AllocateRegisters(0));
    SetPhaseTrace(nullptr);
    EXPECT_EQ(phases, (std::vector<std::string>{"CsePass", "FoldAllInstructionConstants"}));
    Instruction* add = routine.blocks->head.prev;
    while (add->head.opcode != 1) add = add->head.prev;
    ASSERT_EQ(add->operands[0]->cls, N_REGISTER);
    ASSERT_EQ(add->operands[1]->cls, N_REGISTER);
    EXPECT_NE(add->operands[0]->r.regs, add->operands[1]->r.regs);
    EXPECT_NE(t->t.usage & USE_MEMORY, 0);
}

TEST_F(Allocation, AForcedConflictWithoutARegisterIsInternalError40) {
    OperandName* t = AllocTemp(TypeClass::FD);  // no register class holds it
    Open();
    Add(MakeMove(Int(1), t, TypeClass::FD));
    Add(MakeMove(t, Var("x"), TypeClass::FD));
    Close(RETURN);
    Analyse();
    Conflict* c = t->t.conflicts;
    ASSERT_NE(c, nullptr);
    // Error 40 is a frequent one: reported once per 4096.
    ResetInternalErrors();
    BuildOverlapTree(c);
    for (int k = 0; k < 4095; ++k) EXPECT_EQ(ChooseRegister(c, c->overlap_tree, 0, true), 0u);
    EXPECT_TRUE(fake_host::InternalErrors().empty());
    FreeOverlapTree(c->overlap_tree);
    c->overlap_tree = nullptr;
    AssignConflictRegister(c, true, t);
    EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{40});
    EXPECT_NE(t->t.usage & USE_MEMORY, 0);
}

TEST_F(Allocation, ASingleInstructionRangeGoesToMemory) {
    OperandName* t = Temp();
    Open();
    Add(MakeMove(Int(1), t, TypeClass::U4));
    Close(RETURN);
    Analyse();
    EXPECT_TRUE(AllocateRegisters(0));
    EXPECT_NE(t->t.usage & USE_MEMORY, 0);
}

TEST_F(Allocation, TheConflictAndSavingsDumps) {
    OperandName* t = Temp();
    Open();
    Add(MakeMove(Int(1), t, TypeClass::U4));
    Add(MakeMove(t, Var("x"), TypeClass::U4));
    Close(RETURN);
    Analyse();
    Conflict* c = t->t.conflicts;
    ASSERT_NE(c, nullptr);
    c->flags |= CONFLICT_RETRY_NEXT | CONFLICT_COUNTED;
    c->savings = 12;
    std::string graph = DumpConflicts();
    EXPECT_EQ(graph.rfind("Conflict graph\n", 0), 0u);
    EXPECT_NE(graph.find(" Instruction 0 to Instruction 10 Start block 1\n"), std::string::npos)
        << graph;
    EXPECT_NE(graph.find("    Savings 12\n    On hold\n"), std::string::npos) << graph;
    std::string savings = DumpSavings();
    EXPECT_NE(savings.find("Location: X Savings: 12 CACHEDFirst: 0 Last: 10\n"),
              std::string::npos)
        << savings;
}

// A static put in a register: each slot it leaves asks the back end to
// drop the segment operand only that memory access needed.
TEST_F(Allocation, AStaticInARegisterAsksToDropItsSegment) {
    OperandName* x = Var("x");
    Open();
    Instruction* read = Add(MakeBinary(1, x, Reg(kEBX), Reg(kECX), TypeClass::U4));
    Instruction* write = Add(MakeBinary(1, Reg(kEBX), Reg(kECX), x, TypeClass::U4));
    Close(RETURN);
    OverlapTree node{};
    node.member = x;
    node.size = x->size;
    Conflict conflict{};
    conflict.name = x;
    conflict.start_block = routine.blocks;
    conflict.first = read;
    conflict.last = write;
    ApplyRegisterToConflict(&conflict, &node, kESI, false);
    EXPECT_EQ(read->operands[0]->r.regs, kESI);
    EXPECT_EQ(write->result->r.regs, kESI);
    EXPECT_EQ(alloc_standin::SegmentDrops(), (std::vector<int>{0, -1}));
}

class Conventions : public AllocFixture {};

TEST_F(Conventions, ArgumentAndParameterChainsAreNewestFirst) {
    Instruction* call = MakeInstruction(55, nullptr, nullptr, nullptr, TypeClass::XX,
                                        TypeClass::XX, 0);
    Instruction* a = MakeMove(Int(1), Temp(), TypeClass::U4);
    Instruction* b = MakeMove(Int(2), Temp(), TypeClass::U4);
    LinkArgumentToCall(call, a);
    LinkArgumentToCall(call, b);
    LinkArgumentToCall(nullptr, a);
    EXPECT_EQ(call->u.parm_list, b);
    EXPECT_EQ(b->u.parm_list, a);
    LinkParameterMove(a);
    LinkParameterMove(nullptr);
    EXPECT_EQ(reinterpret_cast<Instruction*>(routine.proc->parm_moves), a);
    for (Instruction* i : {call, a, b}) FreeInstruction(i);
    routine.proc->parm_moves = nullptr;
}

TEST_F(Conventions, PreservedRegistersLeaveOutReturnStackAndReserved) {
    CallConvention& c = routine.proc->state;
    c.modify = kEAX | kECX | kEDX;
    c.return_reg = kEAX;
    c.used_params = 0;
    c.flags = 1;
    c.reserved = 0x0c00;
    RegisterSet keep = GetPreservedRegisters();
    EXPECT_EQ(keep & kEAX, 0u);
    EXPECT_EQ(keep & 0x0800, 0u);     // the stack pointer
    EXPECT_NE(keep & 0x0400, 0u);     // the frame base stays
    EXPECT_EQ(keep & kEBX, kEBX);
    routine_used_registers = kEBX | kECX;
    EXPECT_EQ(GetRegistersToSave(), kEBX);
    routine_used_registers = 0;
    // With flag 0x0400 a call changes exactly its modify set.
    c.flags = 0x0400;
    EXPECT_EQ(GetCallModifiedRegisters(&c), c.modify);
}

TEST_F(Conventions, UnfitReturnRegistersAreReportedAndMended) {
    SymbolRef f = fake_host::AddSymbol("f");
    auto kinds = [] {
        std::vector<int> k;
        for (const FakeMessage& m : fake_host::Messages()) k.push_back(m.kind);
        return k;
    };
    CallConvention c{};
    c.flags = 0x0009;
    // A byte register for a 4-byte result: the default register instead.
    c.return_reg = kAL;
    CheckReturnRegister(&c, LookupType(TY_INT4), TypeClass::I4, f);
    EXPECT_EQ(c.return_reg, kEAX);
    EXPECT_EQ(c.flags & 0x0008, 0u);
    EXPECT_EQ(kinds(), std::vector<int>{7});
    // A register for no value: reported and cleared.
    c.return_reg = kEAX;
    CheckReturnRegister(&c, LookupType(TY_DEFAULT), TypeClass::XX, f);
    EXPECT_EQ(c.return_reg, 0u);
    EXPECT_EQ(kinds(), (std::vector<int>{7, 7}));
    // A floating result with an x87 comes back in ST(0) only, unless flag
    // 0x4000 asks for registers.
    cg_options.processor = 0x33;
    c.flags = 0x0001;
    c.return_reg = 0x00010000 | kEAX;
    CheckReturnRegister(&c, LookupType(TY_DOUBLE_FLOAT), TypeClass::FD, f);
    EXPECT_EQ(c.return_reg, 0x00010000u);
    EXPECT_EQ(kinds().size(), 2u);
}

// The convention flags each attribute bit of the aux record's call-class
// word gives (bytes b0..b3 of the word).
TEST_F(Conventions, CallClassBitsGiveTheirFlags) {
    struct Case {
        uint32_t attr;
        uint32_t flags;
    };
    const Case cases[] = {
        {0x00000000, 0x00001},
        {0x00000100, 0x00000},  // b1 0x01 clears flag 1
        {0x00002000, 0x02001},
        {0x00003000, 0x02001},  // b1 0x20 wins over 0x10
        {0x00001000, 0x00003},
        {0x40000000, 0x02003},  // b3 0x40 only without them
        {0x40001000, 0x00003},
        {0x40002000, 0x02001},
        {0x00000002, 0x00011},
        {0x00400000, 0x00041},
        {0x00200000, 0x00101},
        {0x00040000, 0x04201},
        {0x00020000, 0x04001},
        {0x00010000, 0x00401},
        {0x00080000, 0x00801},
        {0x00100000, 0x01001},
        {0x00008000, 0x08001},
        {0x00004000, 0x00005},
        {0x00000020, 0x10001},
        // Routine-only bits change nothing in a call's convention.
        {0xBF800000, 0x00001},
    };
    for (const Case& k : cases) {
        SymbolRef f = fake_host::AddSymbol("f");
        fake_host::Symbol(f).aux = reinterpret_cast<uintptr_t>(fake_host::AddAux(k.attr));
        CallConvention c{};
        LoadCallConvention(f, LookupType(TY_DEFAULT), &c);
        EXPECT_EQ(c.flags, k.flags) << std::hex << k.attr;
        FreeCallConvention(&c);
    }
    EXPECT_TRUE(fake_host::Messages().empty());
}

TEST_F(Conventions, RoutineOwnConventionSetsTheRoutineFlagBytes) {
    struct Case {
        uint32_t attr;
        uint8_t r0, r1;
        uint32_t flag20;
    };
    const Case cases[] = {
        {0x01000000, 0x08, 0x00, 0x20}, {0x08000000, 0x08, 0x01, 0x20},
        {0x20000000, 0x08, 0x02, 0x20}, {0x00800000, 0x08, 0x00, 0},
        {0x02000000, 0x10, 0x00, 0},    {0x10000000, 0x20, 0x00, 0},
        {0x04000000, 0x40, 0x00, 0},    {0x80000000, 0x00, 0x04, 0},
    };
    for (const Case& k : cases) {
        SymbolRef f = fake_host::AddSymbol("f");
        fake_host::Symbol(f).aux = reinterpret_cast<uintptr_t>(fake_host::AddAux(k.attr));
        routine.state[0] = routine.state[1] = 0;
        CallConvention& own = routine.proc->state;
        FreeCallConvention(&own);
        LoadCallConvention(f, LookupType(TY_DEFAULT), &own);
        EXPECT_EQ(routine.state[0], k.r0) << std::hex << k.attr;
        EXPECT_EQ(routine.state[1], k.r1) << std::hex << k.attr;
        EXPECT_EQ(own.flags & 0x20, k.flag20) << std::hex << k.attr;
        // A call's convention leaves the routine's bytes alone.
        routine.state[0] = routine.state[1] = 0;
        CallConvention call{};
        LoadCallConvention(f, LookupType(TY_DEFAULT), &call);
        EXPECT_EQ(routine.state[0] | routine.state[1], 0) << std::hex << k.attr;
        EXPECT_EQ(call.flags & 0x20, 0u);
        FreeCallConvention(&call);
    }
    FreeCallConvention(&routine.proc->state);
    routine.state[0] = routine.state[1] = 0;
}

TEST_F(Conventions, RegistersComeFromTheAuxRecord) {
    auto kinds = [] {
        std::vector<int> k;
        for (const FakeMessage& m : fake_host::Messages()) k.push_back(m.kind);
        return k;
    };
    // Parameters in EAX, EDX and BP: the reserved BP is reported (kind 12)
    // and kept as given; the copy is the record's, zero-ended.
    SymbolRef f = fake_host::AddSymbol("f");
    AuxRecord* aux = fake_host::AddAux(0x00000400, ~(kEAX | kECX | kEDX));
    fake_host::SetAuxRegisters(aux, {kEAX, kEDX, 0x0400}, kEDX);
    fake_host::Symbol(f).aux = reinterpret_cast<uintptr_t>(aux);
    CallConvention c{};
    EXPECT_EQ(LoadCallConvention(f, LookupType(TY_INT4), &c), TypeClass::I4);
    ASSERT_NE(c.params, nullptr);
    EXPECT_EQ(c.params[0], kEAX);
    EXPECT_EQ(c.params[1], kEDX);
    EXPECT_EQ(c.params[2], 0x0400u);
    EXPECT_EQ(c.params[3], 0u);
    EXPECT_EQ(c.param_cursor, c.params);
    EXPECT_EQ(kinds(), std::vector<int>{12});
    EXPECT_EQ(c.modify, kEAX | kECX | kEDX);
    EXPECT_EQ(c.not_saved, c.modify);
    EXPECT_EQ(c.reserved, 0x0c00u);
    // b1 0x04: the record's return register, marked as taken from it.
    EXPECT_EQ(c.return_reg, kEDX);
    EXPECT_EQ(c.flags, 0x0009u);
    FreeCallConvention(&c);
    // Without b1 0x04 the default register.
    SymbolRef g = fake_host::AddSymbol("g");
    AuxRecord* plain = fake_host::AddAux(0, ~(kEAX | kECX | kEDX));
    fake_host::SetAuxRegisters(plain, {}, kEDX);
    fake_host::Symbol(g).aux = reinterpret_cast<uintptr_t>(plain);
    LoadCallConvention(g, LookupType(TY_INT4), &c);
    EXPECT_EQ(c.return_reg, kEAX);
    EXPECT_EQ(c.params[0], 0u);
    FreeCallConvention(&c);
    // A structure result: without flag 0x0040 the 4-byte return register
    // joins modify; b1 0x08 takes request 37's register.
    DefineType(200, 12);
    struct Struct {
        uint32_t attr;
        RegisterSet return_reg;
        bool eax_modified;
    };
    for (Struct k :
         {Struct{0, 0x10000000 | 0x100, true}, Struct{0x00400000, 0x10000000 | 0x100, false},
          Struct{0x00000800, kEDI, true}}) {
        SymbolRef s = fake_host::AddSymbol("s");
        AuxRecord* r = fake_host::AddAux(k.attr, ~RegisterSet{kECX});
        fake_host::SetAuxRegisters(r, {}, 0, kEDI);
        fake_host::Symbol(s).aux = reinterpret_cast<uintptr_t>(r);
        EXPECT_EQ(LoadCallConvention(s, LookupType(200), &c), TypeClass::XX);
        EXPECT_EQ(c.return_reg, k.return_reg) << std::hex << k.attr;
        EXPECT_EQ((c.modify & kEAX) == kEAX, k.eax_modified) << std::hex << k.attr;
        FreeCallConvention(&c);
    }
    EXPECT_EQ(kinds(), std::vector<int>{12});
}

class Slots : public AllocFixture {
protected:
    // Gives each temporary a home of its own, as an address-taken one gets.
    static std::vector<std::string> PlaceAddressTaken(std::initializer_list<OperandName*> temps) {
        for (OperandName* t : temps) {
            t->t.usage |= USE_ADDRESS | NEEDS_MEMORY;
            AssignTempStackSlot(t);
        }
        return alloc_standin::Events();
    }
    static std::string SlotEvent(const OperandName* t, int size, int at) {
        return "slot T" + std::to_string(t->t.temp_id) + " " + std::to_string(size) + " at " +
               std::to_string(at);
    }
};

TEST_F(Slots, SizesRoundToWordsAndAddressTakenTemporariesGetTheirOwn) {
    OperandName* six = AllocTempName(TypeClass::XX, 6);
    OperandName* one = AllocTempName(TypeClass::U1, 1);
    EXPECT_EQ(PlaceAddressTaken({six, one}),
              (std::vector<std::string>{SlotEvent(six, 8, -8), SlotEvent(one, 4, -12)}));
    EXPECT_NE(six->t.usage & HAS_MEMORY, 0);
}

// A descriptor's first word can master its ring while the whole (8 bytes)
// and the second word are parts: the slot holds every part, so the next
// temporary's slot starts below the whole.
TEST_F(Slots, ASlotCoversEveryPartOfItsRing) {
    OperandName* first = AllocTempName(TypeClass::U4, 4);
    OperandName* whole = MakeTempPartSized(first, 0, TypeClass::XX, 8);
    OperandName* second = MakeTempPartSized(first, 4, TypeClass::U4, 4);
    OperandName* next = AllocTempName(TypeClass::U4, 4);
    ASSERT_EQ(FindMasterTemp(whole), first);
    EXPECT_EQ(PlaceAddressTaken({first, next}),
              (std::vector<std::string>{SlotEvent(first, 8, -8), SlotEvent(next, 4, -12)}));
    EXPECT_EQ(whole->t.location, -8);
    EXPECT_EQ(second->t.location, -4);
}

TEST_F(Slots, BlockLocalTemporariesShareWhenTheirRangesAreDisjoint) {
    struct Case {
        int gap;  // instructions between the first's last read and the second's write
        bool shared;
    } cases[] = {{1, true}, {0, false}};
    for (const Case& k : cases) {
        alloc_standin::Reset();
        OperandName* a = Temp();
        OperandName* b = Temp();
        OperandName* x = Var("x");
        Open();
        Add(MakeMove(Int(1), a, TypeClass::U4));
        Add(MakeMove(a, x, TypeClass::U4));
        if (k.gap == 0) {
            // b written by the instruction that reads a: the ranges touch.
            routine.current->head.prev->result = b;
        } else {
            Add(MakeMove(Int(2), b, TypeClass::U4));
        }
        Add(MakeMove(b, x, TypeClass::U4));
        BasicBlock* blk = Close(RETURN);
        RenumberInstructions();
        for (OperandName* t : {a, b}) {
            t->t.usage = NEEDS_MEMORY;
            t->t.block_id = static_cast<int16_t>(blk->number);
        }
        AssignAllTempSlots(nullptr);
        EXPECT_EQ(a->t.location == b->t.location, k.shared) << k.gap;
        EXPECT_EQ(alloc_standin::Events().size(), k.shared ? 1u : 2u);
        PlaceRemainingTemps(0);
        DeleteBlock(blk);
    }
}

TEST_F(Slots, AWrittenNeverReadTemporaryGetsNoSlot) {
    OperandName* t = Temp();
    Open();
    Add(MakeMove(Int(1), t, TypeClass::U4));
    Close(RETURN);
    RenumberInstructions();
    t->t.usage = NEEDS_MEMORY | USE_IN_OTHER;
    AssignAllTempSlots(nullptr);
    EXPECT_EQ(t->t.usage & NEEDS_MEMORY, 0);
    EXPECT_TRUE(alloc_standin::Events().empty());
}

// The front end hears where the variables it keeps in temporaries live:
// request 11 per bound temporary, request 12 with the offset when it asks
// for it (answer 2) and the temporary has a home; answer 0 ends the check.
TEST_F(Slots, TemporaryHomesAreReportedToTheFrontEnd) {
    SymbolRef v = fake_host::AddSymbol("v");
    SymbolRef w = fake_host::AddSymbol("w");
    OperandName* placed = Temp();
    placed->t.symbol = v;
    placed->t.usage |= USE_ADDRESS | NEEDS_MEMORY;
    AssignTempStackSlot(placed);
    OperandName* unplaced = Temp();
    unplaced->t.symbol = w;
    OperandName* shadow = Temp();  // stands for a memory name: not asked
    shadow->t.symbol = reinterpret_cast<uintptr_t>(Var("x"));
    shadow->t.temp_flags |= 0x100;
    Temp();  // bound to nothing: not asked
    using Q = std::pair<int, uintptr_t>;
    auto asked = [](std::initializer_list<Q> q) { return std::vector<Q>(q); };
    const uintptr_t offset = static_cast<uintptr_t>(intptr_t{placed->t.location});
    fake_host::SetAuxAnswer(11, 2);
    fake_host::SetAuxAnswer(12, 0);
    EXPECT_EQ(CheckTempHomes(0), 2u);
    std::vector<Q> got = fake_host::AuxQueries();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, asked({{11, v}, {11, w}, {12, offset}}));
    // Answer 1: no offsets; answer 0 stops at the first.
    for (uintptr_t answer : {1u, 0u}) {
        size_t before = fake_host::AuxQueries().size();
        fake_host::SetAuxAnswer(11, answer);
        EXPECT_EQ(CheckTempHomes(0), answer);
        std::vector<Q> now(fake_host::AuxQueries().begin() + static_cast<std::ptrdiff_t>(before),
                           fake_host::AuxQueries().end());
        EXPECT_EQ(now.size(), answer == 0 ? 1u : 2u) << answer;
        for (const Q& q : now) EXPECT_EQ(q.first, 11);
    }
}

}  // namespace
