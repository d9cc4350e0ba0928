// Def/use sets and usage flags, dead code, and the live-register
// information over hand-built routines.
#include "tests/cg/alloc_fixture.h"

namespace {

// The tests here build small routines with Open, Add and Close, run the passes they need, and read
// back the flags, bit sets or instruction ring those passes left; a few call a helper directly on
// data set up by hand. The passes share the global routine and one conflict list, so their order
// matters: edges are resolved before def/use, and def/use runs before unneeded code is marked.
// Analyse runs the whole chain up to live sets, which the liveness tests and RemoveDeadCode start
// from.
class DefUse : public AllocFixture {};

// Masks the usage word down to four flags so that a test can compare it exactly, whatever other
// bits, such as VAR_VOLATILE or NEEDS_MEMORY, share the word.
uint16_t Usage(const OperandName* n) {
    return n->t.usage & (USE_IN_BLOCK | USE_IN_OTHER | DEF_IN_BLOCK | USE_ADDRESS);
}

TEST_F(DefUse, LocalAndCrossBlockTemporaries) {
    OperandName* local = Temp();
    OperandName* cross = Temp();
    LabelHandle* next = MakeCodeLabel();
    Open();
    Add(MakeMove(Int(1), local, TypeClass::U4));
    Add(MakeBinary(1, local, Int(2), cross, TypeClass::U4));
    Close(JUMP, {next});
    Open(next);
    Add(MakeMove(cross, Var("x"), TypeClass::U4));
    Close(RETURN);
    // The jump was closed before the block for its label was opened, so the edge gets its target
    // block only now.
    ResolveEdgeTargets();
    ComputeBlockDefUse();
    EXPECT_EQ(Usage(local), USE_IN_BLOCK | DEF_IN_BLOCK);
    // The read of cross is in the second block only, so USE_IN_BLOCK must stay clear although the
    // definition is in the first.
    EXPECT_EQ(Usage(cross), USE_IN_OTHER | DEF_IN_BLOCK);
}

TEST_F(DefUse, PartialStoresDefineOnlyWhenTheyCoverTheTemporary) {
    // Storing 2 bytes at offset 0 of a 4-byte temporary leaves bytes 2 and 3 unwritten; offsets 0
    // and 2 fill it. The 12-byte row stores all six halves and still expects false, so complete
    // storage by parts is not enough at that size.
    struct Case {
        int32_t size;
        std::vector<int32_t> halves;  // offsets of 2-byte parts stored
        bool covered;
    } cases[] = {{4, {0}, false}, {4, {0, 2}, true}, {12, {0, 2, 4, 6, 8, 10}, false}};
    for (const Case& c : cases) {
        OperandName* t = AllocTempName(TypeClass::XX, c.size);
        Open();
        for (int32_t off : c.halves)
            Add(MakeMove(Int(7), MakeTempPartSized(t, off, TypeClass::U2, 2), TypeClass::U2));
        // Scan the block without merging: the scratch bits are the answer.
        for (Instruction* i = routine.current->head.next; !IsBlockHeader(i); i = i->head.next)
            i->result->t.scratch |= SCRATCH_DEFINED;
        EXPECT_EQ(IsTempCoveredByParts(t), c.covered) << c.size;
        // The ring is circular and the walk starts after t, so t comes last and ends it; a
        // temporary without parts is visited once. Clearing each member leaves no mark for a later
        // pass.
        for (OperandName* p = t->t.alias_ring;; p = p->t.alias_ring) {
            p->t.scratch = 0;
            if (p == t) break;
        }
        Close(RETURN);
    }
}

TEST_F(DefUse, AMemoryCallUsesAndDefinesEveryMemoryNameWithAConflict) {
    OperandName* x = Var("x");
    OperandName* y = Var("y");
    // The bits are set by hand, one per name, so 0x3 in a set proves that both x and y are in it.
    NewConflict(x)->cross_bits[0] = 0x1;
    NewConflict(y)->cross_bits[0] = 0x2;
    Open();
    Instruction* call = Add(MakeInstruction(55, nullptr, nullptr, nullptr, TypeClass::XX,
                                            TypeClass::XX, 0));
    Close(RETURN);
    ComputeBlockDefUse();
    EXPECT_EQ(routine.blocks->def_use->defined.w[0], 0x3u);
    EXPECT_EQ(routine.blocks->def_use->used.w[0], 0x3u);
    // With both call flags the call touches no memory.
    call->flags.call_flag = 0x03;
    // The second run on the same block must rebuild its sets: bits kept from the first run would
    // leave 0x3 here.
    ComputeBlockDefUse();
    EXPECT_EQ(routine.blocks->def_use->defined.w[0], 0u);
}

// Conflicts freed out of order, and after the list was reordered, leave
// the others listed in their order.
TEST_F(DefUse, FreeingConflictsInAnyOrderKeepsTheRestListed) {
    OperandName* names[4] = {Var("a"), Var("b"), Var("c"), Var("d")};
    Conflict* c[4];
    for (int k = 0; k < 4; ++k) c[k] = NewConflict(names[k]);
    auto listed = [] {
        std::vector<Conflict*> l;
        for (Conflict* x = ConflictList(); x != nullptr; x = x->next) l.push_back(x);
        return l;
    };
    // NewConflict puts each conflict at the front, so the list before this is c[3], c[2], c[1],
    // c[0].
    FreeConflict(c[2]);
    EXPECT_EQ(listed(), (std::vector<Conflict*>{c[3], c[1], c[0]}));
    c[1]->next = nullptr;  // reorder: c[0], c[3], c[1]
    c[0]->next = c[3];
    c[3]->next = c[1];
    SetConflictList(c[0]);
    // c[3] now sits between c[0] and c[1] instead of at the head, so unlinking must follow the
    // current order and not the order of creation.
    FreeConflict(c[3]);
    Conflict* e = NewConflict(names[2]);
    FreeConflict(c[1]);
    EXPECT_EQ(listed(), (std::vector<Conflict*>{e, c[0]}));
    // Freeing a conflict must also clear the name's own pointer to it, or the name would lead to
    // freed storage.
    EXPECT_EQ(names[1]->v.conflicts, nullptr);
    FreeAllConflicts();
    EXPECT_EQ(ConflictList(), nullptr);
}

TEST_F(DefUse, ATemporarysAddressGivesItUseAddress) {
    OperandName* t = Temp();
    Open();
    // The constant carries the address of t itself. The move neither reads nor writes t, so the
    // flag can come only from looking inside the address operand.
    Add(MakeMove(MakeAddrConstName(reinterpret_cast<uintptr_t>(t), 0, 4, TypeClass::PT), Temp(),
                 TypeClass::PT));
    Close(RETURN);
    ComputeBlockDefUse();
    EXPECT_NE(t->t.usage & USE_ADDRESS, 0);
}

class DeadCode : public AllocFixture {};

TEST_F(DeadCode, AnUnreadTemporaryAndItsStoreDisappear) {
    OperandName* unread = Temp();
    OperandName* x = Var("x");
    Open();
    Add(MakeMove(Int(1), unread, TypeClass::U4));
    Add(MakeMove(Int(2), x, TypeClass::U4));
    Close(RETURN);
    ComputeBlockDefUse();
    MarkNeededInstructions();
    ASSERT_EQ(CountBlockInstructions(routine.blocks), 1u);
    EXPECT_EQ(routine.blocks->head.next->result, x);
    // The removed temporary must be off the name list too. It is compared as a pointer only and
    // not read, since it may already be freed.
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next)
        EXPECT_NE(t, unread);
}

TEST_F(DeadCode, KeepingCodeLeavesTheRingAndTheTemporaries) {
    OperandName* unread = Temp();
    Open();
    Add(MakeMove(Int(1), unread, TypeClass::U4));
    Close(RETURN);
    ComputeBlockDefUse();
    // The same routine as in the test before: this variant must leave both the dead move and its
    // temporary in place.
    MarkNeededKeepingCode();
    EXPECT_EQ(CountBlockInstructions(routine.blocks), 1u);
    EXPECT_EQ(OperandNameList(N_TEMP), unread);
}

TEST_F(DeadCode, VolatileResultsStayAndDeadResultsGo) {
    OperandName* vol = Temp();
    vol->t.usage |= VAR_VOLATILE;
    OperandName* dead = Temp();
    OperandName* cond = Temp();
    OperandName* x = Var("x");
    Open();
    Instruction* volatile_store = Add(MakeMove(Int(1), vol, TypeClass::U4));
    Add(MakeMove(Int(2), dead, TypeClass::U4));
    // Nothing reads cond. Unlike the dead move above, which goes as a whole, this instruction
    // loses only its result.
    Instruction* set = Add(MakeBinary(56, x, Int(3), cond, TypeClass::U4));
    Add(MakeMove(Int(4), x, TypeClass::U4));
    Close(RETURN);
    Analyse();
    RemoveDeadCode();
    std::vector<OperandName*> results;
    // Opcode 0 is skipped because the analysis leaves a no-op at the end of the block.
    for (Instruction* i = routine.blocks->head.next; !IsBlockHeader(i); i = i->head.next)
        if (i->head.opcode != 0) results.push_back(i->result);
    // The set-on-condition stays without its result.
    EXPECT_EQ(results, (std::vector<OperandName*>{vol, nullptr, x}));
    EXPECT_EQ(set->result, nullptr);
    EXPECT_TRUE(HasSideEffects(volatile_store));
}

TEST_F(DeadCode, OperationPropertiesByOpcode) {
    struct {
        uint8_t opcode, properties;
    } rows[] = {{0, 0},  {1, 0x08}, {2, 0x01}, {3, 0x08},  {4, 0x01},  {5, 0x03},  {36, 0},
                {41, 3}, {42, 4},   {43, 2},   {44, 2},    {45, 0},    {46, 0},    {47, 4},
                {54, 4}, {55, 4},   {56, 4},   {61, 4},    {62, 0},    {63, 0},    {64, 0}};
    for (auto r : rows) EXPECT_EQ(OperationProperties(r.opcode), r.properties) << int(r.opcode);
}

class Liveness : public AllocFixture {};

// Sub and xor of a register with itself read nothing; div and mod read
// the register, so its value before stays live.
TEST_F(Liveness, OnlySubAndXorOfARegisterWithItselfReadNothing) {
    for (uint8_t opcode : {3, 11, 7, 8}) {
        OperandName* eax = Reg(kEAX);
        Open();
        Add(MakeMove(Int(5), eax, TypeClass::U4));
        Instruction* op = Add(MakeBinary(opcode, eax, eax, eax, TypeClass::U4));
        Add(MakeMove(eax, Var("x"), TypeClass::U4));
        Close(RETURN);
        Analyse();
        bool reads = opcode == 7 || opcode == 8;
        // The live set of an instruction holds what is live before it. For sub and xor the value 5
        // is not needed, so EAX must be absent there although the result is read afterwards.
        EXPECT_EQ((op->head.live.regs & kEAX) != 0, reads) << int(opcode);
        // Each opcode gets a fresh routine, so the state is torn down by hand: first the live
        // information is marked stale, then conflicts and sets are freed while the block still
        // exists.
        live_valid = false;
        FreeAllConflicts();
        FreeBlockDefUse(routine.blocks);
        DeleteBlock(routine.blocks);
    }
}

TEST_F(Liveness, MemoryVariablesAreLiveAtCallsAndExits) {
    OperandName* x = Var("x");
    OperandName* t = Temp();
    LabelHandle* next = MakeCodeLabel();
    Open();
    Add(MakeMove(Int(1), x, TypeClass::U4));
    Close(JUMP, {next});
    Open(next);
    Add(MakeMove(x, t, TypeClass::U4));
    Instruction* call = Add(MakeInstruction(55, nullptr, nullptr, nullptr, TypeClass::XX,
                                            TypeClass::XX, 0));
    Close(RETURN);
    Analyse();
    ASSERT_NE(x->v.conflicts, nullptr);
    const uint32_t* bit = x->v.conflicts->cross_bits;
    // No instruction after the call names x, so only the call's own access to memory and the
    // routine's exit can keep it live here.
    EXPECT_TRUE(CrossMeets(call->head.live.cross, bit));
    EXPECT_TRUE(CrossMeets(routine.last_block->def_use->live_out.w, bit));
    // Every block ends with a no-op, an empty one too.
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        EXPECT_EQ(b->head.prev->head.opcode, 0);
}

TEST_F(Liveness, TheHundredTwentyNinthCrossBlockTemporaryIsExcluded) {
    std::vector<OperandName*> temps;
    LabelHandle* next = MakeCodeLabel();
    Open();
    // The four words of a cross set hold 4 * 32 = 128 bits, so one of these 129 temporaries, each
    // written here and read in the next block, must go without.
    for (int k = 0; k < 129; ++k) {
        temps.push_back(Temp());
        Add(MakeMove(Int(k), temps.back(), TypeClass::U4));
    }
    Close(JUMP, {next});
    Open(next);
    for (OperandName* t : temps) Add(MakeMove(t, Var("x"), TypeClass::U4));
    Close(RETURN);
    Analyse();
    int excluded = 0, with_bit = 0;
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        if (c->name->cls != N_TEMP) continue;
        if ((c->flags & CONFLICT_EXCLUDED) != 0) ++excluded;
        if (!CrossEmpty(c->cross_bits)) ++with_bit;
    }
    EXPECT_EQ(excluded, 1);
    EXPECT_EQ(with_bit, 128);
    // Sorted by temp_id, largest first, among equal savings: the first
    // temporary made comes last.
    EXPECT_NE(temps.front()->t.conflicts->flags & CONFLICT_EXCLUDED, 0);
    // The memory name met after the bits ran out goes to memory.
    OperandName* x = Var("x");
    // This relies on Var returning the operand that the second block stored to, not a new one for
    // the same symbol.
    EXPECT_NE(x->v.usage & NEEDS_MEMORY, 0);
}

TEST_F(Liveness, WritingOnePartOfATemporaryKeepsTheOthersLive) {
    OperandName* t = AllocTempName(TypeClass::XX, 4);
    OperandName* low = MakeTempPartSized(t, 0, TypeClass::U2, 2);
    OperandName* high = MakeTempPartSized(t, 2, TypeClass::U2, 2);
    Open();
    Add(MakeMove(Int(1), low, TypeClass::U2));
    // The low half is read after this write to the high half. If a partial store counted as
    // defining all of t, t would wrongly be dead before it.
    Instruction* second = Add(MakeMove(Int(2), high, TypeClass::U2));
    Add(MakeMove(low, Var("x"), TypeClass::U2));
    Close(RETURN);
    Analyse();
    Conflict* c = FindConflictAt(second, t);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(second->head.live.within & c->block_bit, 0u);
}

TEST_F(Liveness, ShiftCrossBitWalksTheFourWordsAndEnds) {
    uint32_t bit[4] = {0x80000000u, 0, 0, 0};
    ShiftCrossBit(bit);
    EXPECT_EQ(bit[1], 1u);
    EXPECT_EQ(bit[0], 0u);
    // Shifting the last bit out leaves an empty set, which is how a caller can tell that no bit is
    // left to give.
    uint32_t top[4] = {0, 0, 0, 0x80000000u};
    ShiftCrossBit(top);
    EXPECT_TRUE(CrossEmpty(top));
}

TEST_F(Liveness, InsertingAndReplacingKeepRangesAndLiveSets) {
    OperandName* t = Temp();
    OperandName* x = Var("x");
    Open();
    Instruction* def = Add(MakeMove(Int(1), t, TypeClass::U4));
    Instruction* use = Add(MakeMove(t, x, TypeClass::U4));
    Close(RETURN);
    Analyse();
    Conflict* c = FindConflictAt(def, t);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->last, use);
    // A use inserted after the last one widens nothing by itself, but the
    // live sets are recomputed: the temporary is live before the new use.
    Instruction* more = MakeMove(t, x, TypeClass::U4);
    // Analyse has left live_valid set, so the list edit itself has to bring the live sets up to
    // date; no pass is run again before the check.
    InsertInstructionBefore(use, more);
    EXPECT_NE(more->head.live.within & c->block_bit, 0u);
    // The last use replaced by one without the name: the range widens to
    // the whole block.
    Instruction* other = MakeMove(Int(3), x, TypeClass::U4);
    ReplaceInstruction(use, other);
    EXPECT_EQ(c->first, def);
    // The header's prev is the last instruction of the block, here the closing no-op. The start
    // stays at def because def already is the block's first instruction.
    EXPECT_EQ(c->last, routine.blocks->head.prev);
}

}  // namespace
