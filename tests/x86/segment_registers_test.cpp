// Segments of symbols, segment operands and the memory-reference
// fix-ups: the segment register a symbol's segment is in under each
// model, the operands that need an override, and the rewritten
// instruction lists in the core's dump format.
#include "cg/x86/segment_registers.h"

#include <gtest/gtest.h>

#include <string>

#include "cg/host.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/core_services.h"
#include "cg/x86/operand_parts.h"
#include "cg/x86/reductions.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection_codes.h"
#include "cg/x86/segment_operands.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/segment_fakes.h"
#include "tests/x86/segment_listing.h"
#include "tests/x86/x86_fixture.h"

using namespace reg;

namespace {

// Ties the block that Add fills to the routine, so passes that take no arguments, such as
// AddSegmentOverrides and FoldSegmentsIntoIndexes, work on the same instructions that Listing
// prints.
class Segments : public X86Fixture {
  protected:
    void SetUp() override {
        X86Fixture::SetUp();
        routine.blocks = &block_;
    }
    // The defaults describe an ordinary U4 variable in the data segment, so a test spells out only
    // the attribute, segment or class it is about.
    OperandName* Var(const char* name, uint32_t attributes = 0,
                     SegmentId segment = segment_fakes::kDataSegment, TypeClass c = TypeClass::U4) {
        return MakeMemName(fake_host::AddSymbol(name, attributes, segment), 0, 0, c);
    }
    // Temporaries are numbered in the order the listing meets them, not in the order they were
    // allocated. In the last listing of IndexFormsAndTheirLoads the descriptor is allocated first
    // but prints as t3, because the copy's source operand is loaded before it.
    std::string Listing() { return segment_listing::Lister().Block(&block_); }
    static std::string Name(const OperandName* n) { return segment_listing::Lister().Name(n); }
};

TEST_F(Segments, SegmentRegisterOfSymbol) {
    struct Case {
        uint32_t switches;
        uint8_t mem_class;
        uint32_t attributes;
        SegmentId segment;
        // 0 means that no segment register is known to hold the segment. Segment 1, for example,
        // gives DS with switches 0x0000 and SS with 0x0400, but 0 with 0x0600.
        RegisterSet expected;
    } cases[] = {
        // Code-segment labels.
        {0x0020, 3, 0, 0, DS},
        {0x0000, 5, 0, 0, CS},
        // Data: flat with DS pegged, code segment, near segments.
        {0x0020, 0, 0, 1, DS},
        {0x0000, 0, 0, segment_fakes::kCodeSegment, CS},
        {0x0000, 0, 0x200, segment_fakes::kCodeSegment, 0},
        {0x0000, 0, 0, 1, DS},
        {0x0400, 0, 0, 1, SS},
        {0x0600, 0, 0, 1, 0},
        {0x0420, 0, 0, 1, SS},
        {0x0000, 0, 0, 7, 0},  // far
        // Routines.
        {0x0020, 0, HOST_ATTR_CODE, 1, CS},
        {0x0000, 0, HOST_ATTR_CODE, segment_fakes::kCodeSegment, CS},
        {0x0000, 0, HOST_ATTR_CODE, 1, 0},
        // A constant label: no attributes, the constants' segment.
        {0x0000, 1, 0, 0, DS},
    };
    segment_fakes::SetFarSegment(7);
    for (const Case& c : cases) {
        cg_options.target_switches = c.switches;
        // Only class 0 rows have a symbol. The label and constant classes pass 0, so their answer
        // has to come from the class and the switches alone.
        uintptr_t symbol =
            c.mem_class == 0 ? fake_host::AddSymbol("S", c.attributes, c.segment) : 0;
        // The cast is needed because a uint8_t streams as a character; std::hex stays in force, so
        // the class and attributes print in hexadecimal too.
        EXPECT_EQ(FindSegmentRegisterOfSymbol(symbol, c.mem_class), c.expected)
            << std::hex << c.switches << " class " << int(c.mem_class) << " attr " << c.attributes;
    }
}

TEST_F(Segments, DefaultAndNeededSegments) {
    struct Case {
        uint32_t switches;
        // The two answers are independent: needs_register is false even in the rows where the
        // symbol is outside the default segment.
        bool in_default, needs_register;
    } cases[] = {
        {0x0000, true, false},   // DS pegged
        {0x0400, true, false},   // SS, same as data
        {0x0200, false, false},  // DS, but SS differs
        {0x0600, false, false},  // no register known
    };
    // Built once and asked again under each row's switches, so the answers must follow the current
    // cg_options and not the switches in force when the operand was made.
    OperandName* x = Var("X");
    for (const Case& c : cases) {
        cg_options.target_switches = c.switches;
        EXPECT_EQ(IsSymbolInDefaultSegment(x), c.in_default) << std::hex << c.switches;
        EXPECT_EQ(NeedsSegmentRegister(x), c.needs_register) << std::hex << c.switches;
    }
    // Set again here so that the far and code-segment checks do not depend on which row of the
    // table comes last.
    cg_options.target_switches = 0x0600;
    segment_fakes::SetFarSegment(7);
    OperandName* far = Var("F", 0, 7);
    EXPECT_FALSE(NeedsSegmentRegister(far));
    EXPECT_FALSE(IsSymbolInCodeSegment(far));
    EXPECT_TRUE(IsSymbolInCodeSegment(Var("C", 0, segment_fakes::kCodeSegment)));
}

TEST_F(Segments, AddressTypes) {
    // Has to come before the table, because the Var calls in its initialiser already create
    // symbols in segment 7.
    segment_fakes::SetFarSegment(7);
    struct Case {
        uint32_t switches;
        OperandName* name;
        // The attributes can outweigh the segment: D lies in far segment 7 yet gets the default
        // data pointer through HOST_ATTR_DEFAULT_DATA, while K lies in the code segment without
        // HOST_ATTR_CODE and is far, unlike the routine R.
        uint16_t expected;
    } cases[] = {
        {0x0000, Var("X"), kDefaultDataPointer},
        {0x0400, Var("X"), kFarPointer},
        {0x0000, Var("F", 0, 7), kFarPointer},
        {0x0000, Var("D", HOST_ATTR_DEFAULT_DATA, 7), kDefaultDataPointer},
        {0x0000, Var("R", HOST_ATTR_CODE, segment_fakes::kCodeSegment), kNearCodePointer},
        {0x0000, Var("K", 0, segment_fakes::kCodeSegment), kFarPointer},
        {0x0000, MakeMemName(0, 0, 5, TypeClass::U4), kFarPointer},
        {0x0000, MakeMemName(0, 0, 1, TypeClass::U4), kDefaultDataPointer},
        {0x0400, MakeMemName(0, 0, 1, TypeClass::U4), kFarPointer},
        {0x0000, AllocTemp(TypeClass::U4), kDefaultDataPointer},
        {0x0200, AllocTemp(TypeClass::U4), kFarDataPointer},
        {0x0400, MakeRegName(EAX), kFarPointer},
    };
    for (const Case& c : cases) {
        cg_options.target_switches = c.switches;
        EXPECT_EQ(GetSymbolAddressType(c.name), c.expected) << Name(c.name);
    }
}

TEST_F(Segments, SegmentOfOperand) {
    // Under these switches no register is known for segment 1, as SegmentRegisterOfSymbol shows,
    // so X's segment has to appear as the constant SEG(X) and not as a register.
    cg_options.target_switches = 0x0600;
    OperandName* x = Var("X");
    // A PT index carries a segment of its own, so the operand built on it must yield that part and
    // not a default register.
    OperandName* far_index = AllocTemp(TypeClass::PT);
    struct Case {
        OperandName* op;
        // For an index the segment comes from whichever part supplies one: EAX over X gives X's
        // segment, EBP without a base gives SS, and EAX over the pair DS:EBX gives DS.
        std::string expected;
    } cases[] = {
        {MakeRegName(ES | EDI), "ES"},
        {AllocTemp(TypeClass::U4), "SS"},
        {x, "SEG(X)"},
        {MakeIndexName(MakeRegName(EAX), x, 0, TypeClass::U4), "SEG(X)"},
        {MakeIndexName(MakeRegName(EBP), nullptr, 8, TypeClass::U4), "SS"},
        {MakeIndexName(far_index, nullptr, 0, TypeClass::U4),
         Name(MakeSegmentPartOperand(far_index))},
        {MakeIndexName(MakeRegName(EAX), MakeRegName(DS | EBX), 0, TypeClass::U4), "DS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Name(MakeSegmentOfOperand(c.op)), c.expected) << Name(c.op);
    // The default data segment by model.
    EXPECT_EQ(Name(MakeDefaultDataSegment()), "SEG(NULL)");
    // 0x0400 and 0 are the switches under which segment 1 was found in SS and DS. Under 0x0600,
    // where it has no register, the default is a segment constant without a symbol, listed as
    // SEG(NULL).
    cg_options.target_switches = 0x0400;
    EXPECT_EQ(Name(MakeDefaultDataSegment()), "SS");
    // The kind-3 check further down relies on this value as well: X's segment is then in DS, so
    // there is a register to return.
    cg_options.target_switches = 0;
    EXPECT_EQ(Name(MakeDefaultDataSegment()), "DS");
    // A kind-3 constant is the register already holding the segment.
    EXPECT_EQ(Name(MakeSegmentConstant(x, x, 3)), "DS");
    EXPECT_EQ(Name(MakeSegmentConstant(x, x, 2)), "OFFSET(X)");
    EXPECT_EQ(MakeSegmentConstant(x, x, 1)->type_class, TypeClass::CP);
}

TEST_F(Segments, IndexWithoutBaseInAPlainRegisterIsAnInternalError) {
    // EAX implies no segment, unlike EBP, and there is no base to take one from. The result is
    // ignored because only the recorded error matters.
    MakeSegmentOfOperand(MakeIndexName(MakeRegName(EAX), nullptr, 0, TypeClass::U4));
    // Comparing the whole vector also fails the test if the error is reported twice or another one
    // comes with it.
    EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{IE_SEGMENT_OF_INDEX});
}

TEST_F(Segments, OperandsNeedingAnOverride) {
    segment_fakes::SetFarSegment(7);
    segment_fakes::SetUngroupedSegment(4);
    OperandName* x = Var("X");
    OperandName* far = Var("F", 0, 7);
    // N and X part ways under switches 0x0000: X, as default data, needs an override there, while
    // N in the ungrouped segment 4 does not. Both need one under 0x0600.
    OperandName* near = Var("N", 0, 4);
    OperandName* eax = MakeRegName(EAX);
    struct Case {
        uint32_t switches;
        OperandName* op;
        // An index takes its need from its parts. EAX alone needs an override under 0x0420 but not
        // under 0x0020, a far base or a PT index needs one even under 0x0020, and a bare register
        // is no memory reference and needs none.
        bool needs;
    } cases[] = {
        {0x0020, x, false},  // flat, DS pegged
        {0x0020, far, true},
        {0x0620, x, true},  // flat, far data, DS floats
        {0x0600, near, true},
        {0x0600, x, true},
        {0x0400, near, false},
        {0x0000, x, true},  // segmented default data
        {0x0000, near, false},
        {0x0020, MakeIndexName(eax, nullptr, 0, TypeClass::U4), false},
        {0x0420, MakeIndexName(eax, nullptr, 0, TypeClass::U4), true},
        {0x0020, MakeIndexName(eax, far, 0, TypeClass::U4), true},
        {0x0020, MakeIndexName(MakeIntConstName(4), x, 0, TypeClass::U4), false},
        {0x0020, MakeIndexName(AllocTemp(TypeClass::PT), nullptr, 0, TypeClass::U4), true},
        {0x0020, MakeMemName(0, 0, 3, TypeClass::U4), false},
        {0x0020, eax, false},
    };
    for (const Case& c : cases) {
        cg_options.target_switches = c.switches;
        EXPECT_EQ(OperandNeedsSegmentOverride(c.op), c.needs)
            << std::hex << c.switches << " " << Name(c.op);
    }
}

TEST_F(Segments, GetSegmentSymbol) {
    OperandName* x = Var("X");
    OperandName* slot = MakeIndexName(AllocTemp(TypeClass::U4), x, 0, TypeClass::U4);
    // The argument is both input and output: on success the indexed operand in the slot is
    // replaced by its base symbol.
    EXPECT_TRUE(GetSegmentSymbol(&slot));
    EXPECT_EQ(slot, x);
    // The slot must be filled anew, since the successful call overwrote it. A U2 index is refused
    // where the U4 index was accepted.
    slot = MakeIndexName(AllocTemp(TypeClass::U2), x, 0, TypeClass::U4);
    EXPECT_FALSE(GetSegmentSymbol(&slot));
    slot = MakeRegName(EAX);
    EXPECT_FALSE(GetSegmentSymbol(&slot));
}

// The Part's models end to end through AddSegmentOverrides.
TEST_F(Segments, OverridesByModel) {
    segment_fakes::SetFarSegment(7);
    struct Case {
        uint32_t switches;
        SegmentId segment;
        // The override is an extra source operand placed last. With 0x0600 no register holds X's
        // segment, so SEG(X) is first moved to t1 and the list becomes X, t1; with 0x0400 SS
        // already holds it and is added without a load.
        std::string listing;
        size_t messages;
    } cases[] = {
        // Flat, DS pegged: nothing.
        {0x0020, 1, "mov   U4 X ==> EAX\n", 0},
        // DS floats, SS may differ: the segment goes through a U2 temporary.
        {0x0600, 1, "mov   U2 SEG(X) ==> t1\nmov   U4 X, t1 ==> EAX\n", 0},
        // DS floats: SS holds the data.
        {0x0400, 1, "mov   U4 X, SS ==> EAX\n", 0},
        // ES may float (segmented): a far segment's constant goes through a temporary.
        {0x0100, 7, "mov   U2 SEG(X) ==> t1\nmov   U4 X, t1 ==> EAX\n", 0},
        // Every segment register pegged: the override is dropped, and said.
        {0x0000, 1, "mov   U4 X ==> EAX\n", 1},
        {0x0020, 7, "mov   U4 X ==> EAX\n", 1},
    };
    for (const Case& c : cases) {
        // Both the block and the messages outlive a row, so without these resets one row's
        // instructions and dropped overrides would count in the next.
        ResetBlock();
        fake_host::ClearMessages();
        cg_options.target_switches = c.switches;
        OperandName* x = Var("X", 0, c.segment);
        Add(MakeMove(x, MakeRegName(EAX), TypeClass::U4));
        AddSegmentOverrides();
        EXPECT_EQ(Listing(), c.listing) << std::hex << c.switches;
        // Only dropped overrides are counted, so a message of another kind does not disturb the
        // row.
        size_t dropped = 0;
        for (const FakeMessage& m : fake_host::Messages())
            if (m.kind == int(HostMessageKind::SegmentOverrideDropped)) ++dropped;
        EXPECT_EQ(dropped, c.messages) << std::hex << c.switches;
    }
}

// A far index gives its offset to the address and its segment part to the
// override.
TEST_F(Segments, FarIndexSplitsIntoOffsetAndSegment) {
    cg_options.target_switches = 0x0100;
    OperandName* p = MakeRegName(ES | EDI);
    // The class is set by hand because MakeRegName receives only the registers; PT makes the pair
    // a far pointer, with its offset in EDI and its segment in ES.
    p->type_class = TypeClass::PT;
    // ES is already a segment register, so it becomes the second operand directly. No temporary or
    // extra move appears, unlike the far symbol under the same switches in OverridesByModel.
    Add(MakeMove(MakeIndexName(p, nullptr, 4, TypeClass::U4), MakeRegName(EAX), TypeClass::U4));
    AddSegmentOverrides();
    EXPECT_EQ(Listing(), "mov   U4 +4[EDI*1], ES ==> EAX\n");
}

TEST_F(Segments, ForcedSegmentOperandGoesThroughATemporaryOnce) {
    cg_options.target_switches = 0x0600;
    OperandName* x = Var("X");
    OperandName* v = Var("SEGVAR", 0, 1, TypeClass::U2);
    selection_fakes::MarkUndecided(v);
    Instruction* ins = Add(MakeMove(x, MakeRegName(EAX), TypeClass::U4));
    // The segment operand is appended by hand, in the last place, where AddSegmentOverrides would
    // have put it.
    ins->operands[ins->num_operands++] = v;
    Instruction* first = ForceSegmentOperandToRegister(ins);
    EXPECT_EQ(Listing(), "mov   U2 SEGVAR ==> t1\nmov   U4 X, t1 ==> EAX\n");
    // The call returns the first instruction of the rewritten sequence, which is now the inserted
    // load and not ins. When nothing is inserted, as in the second call, it returns ins itself.
    EXPECT_EQ(first, Ring()[0]);
    Conflict* c = FindConflictAt(ins, v);
    // Masking and then comparing for equality checks that the loaded mark is the only segment mark
    // set.
    EXPECT_EQ(c->flags & CONFLICT_SEGMENT_MARKS, CONFLICT_LOADED_FOR_SEGMENT);
    // Selected again: the temporary stays.
    EXPECT_EQ(ForceSegmentOperandToRegister(ins), ins);
    EXPECT_EQ(Ring().size(), 2u);
    // A conflict not yet placed is asked for a segment register.
    OperandName* t = ins->operands[1];
    selection_fakes::MarkUndecided(t);
    // Plain assignment also wipes any mark left by the first call, so the next call sees a
    // conflict that merely holds a segment. It must answer by adding CONFLICT_WANTS_SEGMENT, not
    // by inserting another load.
    FindConflictAt(ins, t)->flags = CONFLICT_HOLDS_SEGMENT;
    ForceSegmentOperandToRegister(ins);
    EXPECT_EQ(FindConflictAt(ins, t)->flags, CONFLICT_HOLDS_SEGMENT | CONFLICT_WANTS_SEGMENT);
    EXPECT_EQ(Ring().size(), 2u);
}

// An index temporary that may get a register is restricted to index
// registers once; in memory it is loaded.
TEST_F(Segments, IndexFormsAndTheirLoads) {
    OperandName* x = Var("X");
    OperandName* i = AllocTemp(TypeClass::U4);
    selection_fakes::MarkUndecided(i);
    Instruction* ins =
        Add(MakeMove(MakeIndexName(i, x, 0, TypeClass::U4), MakeRegName(EAX), TypeClass::U4));
    EXPECT_TRUE(IsIndexFormLegal(ins, 0));
    // An ASSERT, because the next line reads element 0 and would run past the end of an empty
    // list.
    ASSERT_EQ(selection_fakes::Restrictions().size(), 1u);
    EXPECT_EQ(selection_fakes::Restrictions()[0].second, IndexListOf(TypeClass::U4));
    // The restriction was already spent by the first call, so the same form is now refused instead
    // of being restricted a second time.
    EXPECT_FALSE(IsIndexFormLegal(ins, 0));
    EXPECT_TRUE(IsIndexFormLegal(ins, -1));
    // A register index: only an index register of its class.
    ins->operands[0] = MakeIndexName(MakeRegName(EAX), x, 0, TypeClass::U4);
    EXPECT_TRUE(IsIndexFormLegal(ins, 0));
    ins->operands[0] = MakeIndexName(MakeRegName(AL), x, 0, TypeClass::U4);
    EXPECT_FALSE(IsIndexFormLegal(ins, 0));
    // A part of a temporary kept in memory is no register, though the mark
    // is on its whole only.
    OperandName* whole = AllocTemp(TypeClass::U8);
    ins->operands[0] = MakeIndexName(MakeTempPart(whole, 4, TypeClass::U4), x, 0, TypeClass::U4);
    // Marked after the part was built and on the whole only, so the check has to go from the part
    // to its whole to find the mark.
    whole->t.usage |= USE_MEMORY;
    EXPECT_FALSE(IsIndexFormLegal(ins, 0));
    EXPECT_EQ(FindIllegalIndexedOperand(ins), ins->operands[0]);
    // Still the one entry from the first call: neither the register indexes nor the temporary in
    // memory added a restriction.
    EXPECT_EQ(selection_fakes::Restrictions().size(), 1u);
    // A memory index is loaded before the instruction.
    ResetBlock();
    OperandName* m = Var("M");
    // M indexes the source and the result through two separate operands, so it is loaded twice,
    // into t1 and t2.
    Instruction* load = Add(MakeMove(MakeIndexName(m, x, 8, TypeClass::U4),
                                     MakeIndexName(m, nullptr, 0, TypeClass::U4), TypeClass::U4));
    LoadMemoryBasedIndexes(load);
    EXPECT_EQ(Listing(),
              "mov   U4 M ==> t1\n"
              "mov   U4 M ==> t2\n"
              "mov   U4 X+8[t1*1] ==> [t2*1]\n");
    // Both indexes are temporaries now, so nothing illegal remains and the search returns null.
    EXPECT_EQ(FindIllegalIndexedOperand(load), nullptr);
    // So is a temporary kept in the frame (a dummy argument's address at
    // -od); one that may still get a register stays.
    ResetBlock();
    OperandName* kept = AllocTemp(TypeClass::U4);
    kept->t.usage |= USE_MEMORY;
    OperandName* k = MakeIndexName(kept, nullptr, 0, TypeClass::I4);
    // The same operand k is both source and result, so a single load must serve both places: t2
    // appears on each side of the add. Two loads would show that the sharing was lost.
    Instruction* bump = Add(Make(O_PLUS, TypeClass::I4, k, k, MakeIntConstName(1)));
    OperandName* free_temp = AllocTemp(TypeClass::U4);
    Instruction* read =
        Add(MakeMove(MakeIndexName(free_temp, nullptr, 0, TypeClass::U4), MakeRegName(EAX),
                     TypeClass::U4));
    LoadMemoryBasedIndexes(bump);
    LoadMemoryBasedIndexes(read);
    EXPECT_EQ(Listing(),
              "mov   U4 t1 ==> t2\n"
              "add   I4 [t2*1], 1 ==> [t2*1]\n"
              "mov   U4 [t3*1] ==> EAX\n");
    // The address word of a kept CHARACTER descriptor is kept with its whole,
    // and a temporary whose address is taken lives in the frame too, though
    // only the cross-block liveness makes it USE_MEMORY.
    ResetBlock();
    OperandName* descriptor = AllocTemp(TypeClass::U8);
    descriptor->t.usage |= USE_MEMORY;
    OperandName* address_word = MakeTempPartSized(descriptor, 0, TypeClass::U4, 4);
    OperandName* taken = AllocTemp(TypeClass::U4);
    // Only USE_ADDRESS is set, not USE_MEMORY, so this operand is loaded only if the address mark
    // alone counts as living in memory.
    taken->t.usage |= USE_ADDRESS;
    Instruction* copy = Add(MakeMove(MakeIndexName(taken, nullptr, 0, TypeClass::I2),
                                     MakeIndexName(address_word, nullptr, 0, TypeClass::I2),
                                     TypeClass::I2));
    LoadMemoryBasedIndexes(copy);
    EXPECT_EQ(Listing(),
              "mov   U4 t1 ==> t2\n"
              "mov   U4 t3 ==> t4\n"
              "mov   I2 [t2*1] ==> [t4*1]\n");
}

TEST_F(Segments, SegmentsFoldIntoRegisterIndexes) {
    OperandName* x = Var("X");
    Instruction* ins =
        Add(MakeMove(MakeIndexName(MakeRegName(EDI), x, 0, TypeClass::U4),
                     MakeIndexName(MakeRegName(ESI), nullptr, 0, TypeClass::U4), TypeClass::U4));
    ins->operands[ins->num_operands++] = MakeRegName(ES);
    // There is no index here to take the segment, so ES must stay in the operand list. In the
    // first instruction it leaves the list and joins both indexes, the one with a base and the one
    // without.
    Instruction* other = Add(MakeMove(MakeIntConstName(1), MakeRegName(EAX), TypeClass::U4));
    other->operands[other->num_operands++] = MakeRegName(ES);
    FoldSegmentsIntoIndexes();
    EXPECT_EQ(Listing(),
              "mov   U4 X[EDI:ES*1] ==> [ESI:ES*1]\n"
              "mov   U4 1, ES ==> EAX\n");
}

// Marks spread back along moves; unmarked conflicts take their name's
// allocation list.
TEST_F(Segments, ConflictRegisterSets) {
    OperandName* a = AllocTemp(TypeClass::U2);
    OperandName* b = AllocTemp(TypeClass::U2);
    OperandName* c = AllocTemp(TypeClass::U4);
    OperandName* d = AllocTemp(TypeClass::U1);
    for (OperandName* n : {a, b, c, d}) {
        selection_fakes::MarkUndecided(n, 0);
        // The conflict is hung on its name by hand, and the null link makes it the only one in
        // that name's chain.
        n->t.conflicts = FindConflictAt(nullptr, n);
        n->t.conflicts->next_of_name = nullptr;
    }
    // Only b, the result of the move from a, is marked. The pass has to carry the mark back to a,
    // and both ends then show CONFLICT_SEGMENT_MOVED.
    b->t.conflicts->flags = CONFLICT_HOLDS_SEGMENT;
    Add(MakeMove(a, b, TypeClass::U2));
    Add(MakeMove(c, d, TypeClass::U1));
    InitConflictRegisterSets();
    EXPECT_TRUE(a->t.conflicts->flags & CONFLICT_SEGMENT_MOVED);
    EXPECT_TRUE(b->t.conflicts->flags & CONFLICT_SEGMENT_MOVED);
    // A marked conflict does not take the U2 allocation list; its choices are 0. The unmarked c
    // and d each take the list of their own class, U4 and U1, although one move joins them.
    EXPECT_EQ(a->t.conflicts->choices, 0);
    EXPECT_EQ(c->t.conflicts->choices, AllocationListOf(TypeClass::U4));
    EXPECT_EQ(d->t.conflicts->choices, AllocationListOf(TypeClass::U1));
}

TEST_F(Segments, AddressOfAStaticBecomesAConstant) {
    OperandName* x = Var("X");
    // Opcode 38 with a U4 result folds to the offset alone, and 39 with a CP result to the full
    // address. Both become plain moves of a constant, so the opcode changes along with the
    // operand.
    Instruction* near = Add(MakeUnary(38, x, MakeRegName(EAX), TypeClass::U4));
    OperandName* p = AllocTemp(TypeClass::CP);
    Instruction* far = Add(MakeUnary(39, x, p, TypeClass::CP));
    EXPECT_TRUE(FoldAddressOfToConstant(near));
    EXPECT_TRUE(FoldAddressOfToConstant(far));
    EXPECT_EQ(Listing(), "mov   U4 OFFSET(X) ==> EAX\nmov   CP ADDRESS(X) ==> t1\n");
    // An operand indexed by EBX has an address known only at run time, so it cannot become a
    // constant and the fold is refused.
    EXPECT_FALSE(FoldAddressOfToConstant(
        Add(MakeUnary(38, MakeIndexName(MakeRegName(EBX), nullptr, 0, TypeClass::U4),
                      MakeRegName(EAX), TypeClass::U4))));
    // With this switch even the static X that folded above is refused.
    cg_options.target_switches = TSW_EBX_DATA_BASE;
    EXPECT_FALSE(FoldAddressOfToConstant(Add(MakeUnary(38, x, MakeRegName(EAX), TypeClass::U4))));
}

TEST_F(Segments, FloatClassOfInstruction) {
    EXPECT_EQ(FloatClassOfInstruction(Make(O_PLUS, TypeClass::FD)), TypeClass::FD);
    // The conversion yields an I4, but its source is FS, so the float class comes from the operand
    // side.
    EXPECT_EQ(
        FloatClassOfInstruction(MakeConvert(AllocTemp(TypeClass::FS), AllocTemp(TypeClass::I4),
                                            TypeClass::I4, TypeClass::FS)),
        TypeClass::FS);
    // XX is the answer when no floating-point class is involved.
    EXPECT_EQ(FloatClassOfInstruction(Make(O_PLUS, TypeClass::I4)), TypeClass::XX);
}

// A far address load takes the operand's own segment as its segment part.
TEST_F(Segments, FarAddressLoadTakesTheOperandsSegment) {
    segment_fakes::SetFarSegment(7);
    OperandName* far = Var("F", 0, 7);
    OperandName* p = AllocTemp(TypeClass::CP);
    Instruction* ins = Add(MakeUnary(38, far, p, TypeClass::CP));
    // The reduction is called straight from its slot. It splits the CP result in two: the U2
    // segment goes to offset 4 of the temporary, and a lea puts the U4 offset at its start.
    ReductionSlot(R_LOADLONGADDR)(ins);
    EXPECT_EQ(Listing(), "mov   U2 SEG(F) ==> t1+4\nlea   U4 F ==> t1\n");
}

}  // namespace
