// Operand names: one record per distinct thing, the type-class rule, temp
// parts relative to the master, 64-bit constants.
#include "tests/cg/gen_fixture.h"

#include "cg/decimal.h"
#include "cg/names.h"

namespace {

using Names = GenFixture;

// Names are compared by address throughout: an equal value must give the very same record,
// whichever maker was called.
TEST_F(Names, ConstantsAreSharedWhateverTheirSource) {
    OperandName* one = MakeIntConstName(1);
    EXPECT_EQ(MakeUint32ConstName(1), one);
    EXPECT_EQ(MakeConstName(MakeDecimalFromInt32(1)), one);
    EXPECT_EQ(MakeInt32ConstName(-5), MakeConstName(MakeDecimalFromInt32(-5)));
    // Both have the same 32 bits, but one is -5 and the other 4294967291, so sharing goes by value
    // and not by bit pattern.
    EXPECT_NE(MakeIntConstName(-5), MakeUint32ConstName(0xFFFFFFFBu));
    OperandName* big = MakeConstName(MakeDecimalFromUint64(0, 1));  // 2^32: 64-bit value kept
    EXPECT_EQ(big->c.int_low, 0u);
    EXPECT_EQ(big->c.int_high, 1u);
    EXPECT_EQ(MakeConstName(MakeDecimalFromUint64(0, 1)), big);
    const char text[] = "1E30";
    // The end pointer excludes the closing NUL. 10^30 does not fit in 64 bits, so both halves stay
    // 0; zero halves alone therefore do not prove that a constant is zero.
    OperandName* huge = MakeConstName(ParseDecimalText(text, text + 4));  // beyond 64 bits
    EXPECT_EQ(huge->c.int_low, 0u);
    EXPECT_EQ(huge->c.int_high, 0u);
    EXPECT_EQ(MakeInt64ConstName(5, 0), MakeInt64ConstName(5, 0));
}

TEST_F(Names, MemoryNamesFollowTheTypeClassRule) {
    SymbolRef x = Var("X");
    OperandName* a = MakeMemName(x, 0, 0, TypeClass::U4);
    EXPECT_EQ(MakeMemName(x, 0, 0, TypeClass::U4), a);
    // A lone name for the storage is not marked. Making the U2 name for the same place below also
    // changes `a`, which already exists, so usage bits read earlier can go stale.
    EXPECT_EQ(a->v.usage & USE_MEMORY, 0);
    OperandName* b = MakeMemName(x, 0, 0, TypeClass::U2);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->v.usage & (NEEDS_MEMORY | USE_MEMORY), NEEDS_MEMORY | USE_MEMORY);
    EXPECT_EQ(b->v.usage & (NEEDS_MEMORY | USE_MEMORY), NEEDS_MEMORY | USE_MEMORY);
    // XX accepts a name of whatever class already exists at that place and makes no third one.
    OperandName* any = MakeMemNameSized(x, 0, 0, TypeClass::XX, 0);
    EXPECT_TRUE(any == a || any == b);
    // Nothing exists at offset 8 yet, so this makes a new XX name. The U4 request of the same size
    // then takes over that record and changes its class in place, visible through `blob`.
    OperandName* blob = MakeMemNameSized(x, 8, 0, TypeClass::XX, 6);
    EXPECT_EQ(MakeMemNameSized(x, 8, 0, TypeClass::U4, 6), blob);  // the XX fallback is re-typed
    EXPECT_EQ(blob->type_class, TypeClass::U4);
    EXPECT_EQ(MakeMemName(x, 0, 1, TypeClass::U4)->v.usage & USE_MEMORY, USE_MEMORY);  // (LBL)
}

// The names are indexed by object: the index must follow a list that is
// saved and restored around a nested routine and a name freed in its middle.
TEST_F(Names, MemoryNamesFollowTheListThroughNestingAndFrees) {
    SymbolRef x = Var("X");
    SymbolRef y = Var("Y");
    OperandName* a = MakeMemName(x, 0, 0, TypeClass::U4);
    OperandName* b = MakeMemName(y, 0, 0, TypeClass::U4);
    OperandName* saved = OperandNameList(N_MEMORY);
    // An empty list stands for the start of a nested routine. The name made for X inside it must
    // neither match `a` nor be marked as sharing memory with it.
    SetOperandNameList(N_MEMORY, nullptr);
    OperandName* inner = MakeMemName(x, 0, 0, TypeClass::U4);
    EXPECT_NE(inner, a);
    EXPECT_EQ(inner->v.usage & USE_MEMORY, 0);  // the enclosing name is not seen
    // The inner name leaves the list before it is freed, so the list never points at a freed
    // record.
    SetOperandNameList(N_MEMORY, inner->next);
    FreeOperandName(inner);
    SetOperandNameList(N_MEMORY, saved);
    EXPECT_EQ(MakeMemName(x, 0, 0, TypeClass::U4), a);
    // X and Y have one name each so far, and an object gets a ring only with its second name.
    EXPECT_TRUE(MemoryNameRings().empty());
    // The list now runs b2, b, a, newest first, which is why `b` is the name whose link is changed
    // below to drop `a`.
    OperandName* b2 = MakeMemName(y, 0, 0, TypeClass::U2);
    ASSERT_EQ(MemoryNameRings().size(), 1u);
    EXPECT_EQ(MemoryNameRings()[0], b);
    EXPECT_EQ(b->v.alias_ring, b2);
    // Unlink and free `a` from behind the newer names: a new name for X
    // stands alone again.
    b->next = a->next;
    FreeOperandName(a);
    OperandName* fresh = MakeMemName(x, 0, 0, TypeClass::U4);
    // Had the index still held the freed `a`, this name would have been marked and joined to a
    // ring. The one ring left is Y's.
    EXPECT_EQ(fresh->v.usage & USE_MEMORY, 0);
    EXPECT_EQ(fresh->v.alias_ring, nullptr);
    EXPECT_EQ(MemoryNameRings().size(), 1u);
}

TEST_F(Names, TemporariesAreUnsignedAndPartsAddTheirOffsets) {
    OperandName* t = AllocTemp(TypeClass::I4);
    EXPECT_EQ(t->type_class, TypeClass::U4);
    EXPECT_EQ(t->t.location, kNoStackLocation);
    EXPECT_EQ(t->t.choices, kAnyRegisterList);
    OperandName* part = MakeTempPart(t, 2, TypeClass::I2);
    // Offsets add up to one relative to the master: 2 from the first part plus 1 gives 3, and the
    // master is `t`, not `part`.
    OperandName* part_of_part = MakeTempPart(part, 1, TypeClass::U1);
    EXPECT_EQ(part_of_part->t.offset, 3);
    EXPECT_EQ(FindMasterTemp(part_of_part), t);
    // Signed classes are turned into unsigned ones before the search, so I2 and U2 find the same
    // part.
    EXPECT_EQ(MakeTempPart(t, 2, TypeClass::U2), part);
    EXPECT_EQ(part->t.temp_id, t->t.temp_id);
    // Parts share their master's id and use up none, so the next temporary is numbered just one
    // higher.
    EXPECT_EQ(AllocTemp(TypeClass::U1)->t.temp_id, t->t.temp_id + 1);
}

TEST_F(Names, SymbolTemporariesAreRecordedWithTheFrontEnd) {
    SymbolRef x = Var("X");
    OperandName* t = MakeSymbolTemp(x, TypeClass::I4);
    EXPECT_EQ(MakeSymbolTemp(x, TypeClass::U4), t);
    // A narrower request for the same symbol gives a part of the existing temporary, not a second
    // master.
    OperandName* low = MakeSymbolTemp(x, TypeClass::U2);
    EXPECT_EQ(FindMasterTemp(low), t);
}

TEST_F(Names, IndexedNamesMarkTheirIndex) {
    OperandName* i = AllocTemp(TypeClass::U4);
    // Making an indexed name has a side effect on its index: it sets INDEXED on the temporary
    // passed in.
    OperandName* n = MakeIndexNameFull(i, nullptr, 8, TypeClass::I4, 0, 2, 0);
    EXPECT_TRUE(i->t.temp_flags & INDEXED);
    EXPECT_EQ(n->type_class, TypeClass::U4);
    EXPECT_EQ(MakeIndexNameFull(i, nullptr, 8, TypeClass::U4, 0, 2, 0), n);
    // Only the sixth argument differs, 1 instead of 2, and that is enough for a separate record.
    EXPECT_NE(MakeIndexNameFull(i, nullptr, 8, TypeClass::U4, 0, 1, 0), n);
}

}  // namespace
