// The 386 register model by its properties: the group matrices against the
// lists they intersect, every list entry against the class it stands for,
// the part functions against each other, and the option bits.
#include "cg/x86/register_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "cg/memory.h"
#include "cg/options.h"
#include "cg/types.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/internal_errors.h"

using namespace reg;

namespace {

// Collects a list by number, stopping at the zero that ends it. A list number without a table
// (null pointer) and an empty list both come back as an empty set. Order and duplicates are lost,
// so a test that cares about either goes through Ordered instead.
std::set<RegisterSet> Entries(uint8_t n) {
    std::set<RegisterSet> out;
    for (const RegisterSet* p = GetRegisterList(n); p != nullptr && *p != 0; ++p) out.insert(*p);
    return out;
}

// Keeps order and duplicates, and takes the pointer itself so that it also serves
// GetClassRegisterList. Unlike Entries it has no null check: the caller must pass a real list,
// though that list may be empty.
std::vector<RegisterSet> Ordered(const RegisterSet* p) {
    std::vector<RegisterSet> out;
    for (; *p != 0; ++p) out.push_back(*p);
    return out;
}

// The options, the stack register count and the register tables are globals, so every test starts
// by setting them to the same values and rebuilding the tables. A test that changes the processor
// word or the count must call InitRegisterTables again before it looks at a list.
class RegisterModel : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_host::Reset();
        cg_options = {};
        StackRegisterCount = 8;
        FrameOnStackPointer = false;
        InitRegisterTables();
    }
    void TearDown() override {
        cg_options = {};
        // The tables outlive the fixture, so they are rebuilt from cleared options; otherwise the
        // lists of the last option set would still stand when the next suite runs.
        InitRegisterTables();
    }
};

TEST_F(RegisterModel, ListSizesAndOrder) {
    EXPECT_EQ(Entries(19).size(), 42u);
    // The ordered size and the set size are both 50, which together prove that list 20 has no
    // duplicates. Either check alone would let a repeated entry through or hide it.
    EXPECT_EQ(Ordered(GetRegisterList(20)).size(), 50u);
    EXPECT_EQ(Entries(20).size(), 50u);
    EXPECT_EQ(Entries(23).size(), 21u);
    EXPECT_TRUE(Entries(0).empty());
    // Null here differs from list 0, which exists and is empty. Entries would show both as empty,
    // hence the direct look at the pointer.
    EXPECT_EQ(GetRegisterList(kAnyRegisterList), nullptr);
    // Segment-major: DS with every offset register before ES.
    EXPECT_EQ(GetRegisterList(19)[0], DS | EAX);
    // Seven offset registers per segment: indexes 0 to 6 are the DS pairs, ES starts at 7, and six
    // segments give 6 * 7 = 42 entries, the last at index 41.
    EXPECT_EQ(GetRegisterList(19)[6], DS | EBP);
    EXPECT_EQ(GetRegisterList(19)[7], ES | EAX);
    EXPECT_EQ(GetRegisterList(19)[41], CS | EBP);
    // List 20: the 32:16 pairs, then list 19 up to its CS pairs.
    EXPECT_EQ(GetRegisterList(20)[14], EAX | BX);
    // Fifteen 32:16 pairs fill indexes 0 to 14. The 35 pairs of list 19 without CS follow at 15 to
    // 49, which makes the 50 entries counted above.
    EXPECT_EQ(GetRegisterList(20)[15], DS | EAX);
    EXPECT_EQ(GetRegisterList(20)[49], SS | EBP);
    for (RegisterSet e : Entries(20)) EXPECT_EQ(e & CS, 0u);
}

// Where a cell is not the plain intersection of its two lists.
struct CellException {
    // List numbers in matrix order, row then column. The loop visits both (a, b) and (b, a), so
    // each exception has to be entered in both orders.
    uint8_t a, b;
};
// These lists share ECX, yet their cell is 0: the intersection gives up the one common register.
constexpr CellException kNarrowerCells[] = {{15, 17}, {17, 15}, {16, 17}, {17, 16}};
// The cell may hold more than the two lists share. Lists 19 and 20 have 35 pairs in common, 42
// less the seven with CS.
constexpr CellException kWiderCells[] = {{19, 20}, {20, 19}};

// Walks every ordered pair of lists in every group and recomputes the intersection from the
// entries, so a changed list whose matrix cell was not updated shows up here. A deliberate
// difference must be added to one of the two exception tables.
TEST_F(RegisterModel, GroupCellsHoldTheCommonRegisters) {
    for (uint8_t g = 0; g < kListGroupCount; ++g) {
        int count = 0;
        const uint8_t* lists = ListsOfGroup(g, &count);
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < count; ++j) {
                const uint8_t a = lists[i], b = lists[j];
                // The group and position lookups must be the inverse of ListsOfGroup, since
                // together they pick the matrix cell for two list numbers.
                EXPECT_EQ(ListGroupOf(a), g);
                EXPECT_EQ(ListPositionOf(a), i);
                const uint8_t cell = IntersectRegisterLists(a, b);
                EXPECT_EQ(cell, IntersectRegisterLists(b, a)) << int(a) << "," << int(b);
                std::set<RegisterSet> common;
                // std::set keeps its elements sorted, which set_intersection here and includes
                // below both require of their input.
                std::set<RegisterSet> ea = Entries(a), eb = Entries(b);
                std::set_intersection(ea.begin(), ea.end(), eb.begin(), eb.end(),
                                      std::inserter(common, common.begin()));
                // Generic because the two exception tables are arrays of different lengths; taking
                // them by reference keeps the length for std::begin and std::end.
                auto is = [&](const auto& table) {
                    return std::any_of(std::begin(table), std::end(table),
                                       [&](CellException e) { return e.a == a && e.b == b; });
                };
                if (is(kNarrowerCells)) {
                    EXPECT_EQ(cell, 0) << int(a) << "," << int(b);
                    // Checks that ECX is still the whole loss. If one of these lists gained
                    // another shared register, the zero cell would drop that too, and this line
                    // would fail.
                    EXPECT_EQ(common, std::set<RegisterSet>{ECX});
                } else if (is(kWiderCells)) {
                    // Tested in one direction only: nothing common may be missing from the cell,
                    // but extra registers are accepted.
                    const std::set<RegisterSet> held = Entries(cell);
                    EXPECT_TRUE(
                        std::includes(held.begin(), held.end(), common.begin(), common.end()));
                } else {
                    EXPECT_EQ(Entries(cell), common) << "lists " << int(a) << "," << int(b);
                }
            }
        }
    }
}

TEST_F(RegisterModel, IntersectionAcrossGroupsAndUnrestricted) {
    struct Case {
        // List 26 leaves the other operand unchanged: with 12 it gives 12, with 0 it gives 0, and
        // with itself 26. A want of 0 means that no list serves both operands.
        uint8_t a, b, want;
    } cases[] = {{9, 7, 7},  {7, 9, 7},    {15, 17, 0}, {26, 12, 12}, {12, 26, 12},
                 {3, 12, 0}, {26, 26, 26}, {26, 0, 0},  {0, 26, 0},   {4, 15, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(IntersectRegisterLists(c.a, c.b), c.want) << int(c.a) << "," << int(c.b);
    // As 26 restricts nothing, the result is the index list of the class itself, 15 for U4. The
    // last check shows the empty case, where list 15 and class U1 give 0.
    EXPECT_EQ(IntersectWithIndexList(26, TypeClass::U4, false), 15);
    EXPECT_EQ(IntersectWithIndexList(16, TypeClass::I4, false), 16);
    EXPECT_EQ(IntersectWithIndexList(20, TypeClass::CP, false), 19);
    EXPECT_EQ(IntersectWithIndexList(15, TypeClass::U1, false), 0);
}

TEST_F(RegisterModel, RegisterClassRowsNameListsOfOneWidth) {
    EXPECT_EQ(RG_4CRTN, 1);
    EXPECT_EQ(RG_BYTE_2BYTE, 63);
    EXPECT_EQ(RG_CLASS_COUNT, 64);
    // A 0 in a row means that no list is named for that column, and the RG_NONE row consists of
    // zeros only.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(RegClassRow(RG_NONE)[c], 0);
    for (int rg = 1; rg < RG_CLASS_COUNT; ++rg) {
        const uint8_t* row = RegClassRow(rg);
        // Each real class must name a list for its first operand or its result; the other columns
        // may stay 0.
        EXPECT_TRUE(row[RC_OP1] != 0 || row[RC_RESULT] != 0) << rg;
        for (int c = 0; c < 5; ++c) {
            EXPECT_LT(row[c], kRegisterListCount) << rg;
            if (row[c] != 0) {
                EXPECT_FALSE(Entries(row[c]).empty()) << rg;
            }
        }
    }
    EXPECT_EQ(RegClassRow(RG_DBL_DIV)[RC_CLOBBERED], 13);
    EXPECT_EQ(RegClassRow(RG_BYTE_2BYTE)[RC_RESULT], 9);
}

// Every register of a class's allocation list holds a value of that width
// and belongs to the class.
TEST_F(RegisterModel, AllocationListsHoldTheirClass) {
    for (int c = 0; c < kTypeClassCount; ++c) {
        const TypeClass tc = static_cast<TypeClass>(c);
        for (RegisterSet e : Entries(AllocationListOf(tc))) {
            EXPECT_TRUE(IsRegisterForClass(e, tc));
            // Lengths are compared, not classes, because a register set classifies as one class
            // while several can use it: the 32-bit registers of the U4 list classify as U4, yet
            // EAX is also the return register for I4.
            EXPECT_EQ(TypeClassLength(ClassifyRegisterSet(e)), TypeClassLength(tc))
                << "class " << c << " register " << std::hex << e;
        }
        for (RegisterSet e : Entries(IndexListOf(tc)))
            EXPECT_TRUE(IsIndexRegisterForClass(e, tc, false));
    }
    for (RegisterSet e : Ordered(GetClassRegisterList(TypeClass::U4))) {
        EXPECT_EQ(ClassifyRegisterSet(e), TypeClass::U4);
        EXPECT_TRUE(IsIndexRegister(e, false));
    }
    // A CS pair is in no allocation list: it classifies by its offset
    // register, and an offset register alone is no segment:register index.
    for (RegisterSet e : Entries(19)) EXPECT_EQ(IsIndexRegister(e, false), (e & CS) == 0);
    EXPECT_FALSE(IsIndexRegister(AX, false));
    // With the default options FL has an empty register list, so no stack register belongs to it,
    // even though ST(1) by itself is a valid x87 register.
    EXPECT_FALSE(IsRegisterForClass(ST(1), TypeClass::FL));
}

TEST_F(RegisterModel, Classification) {
    // Shape decides the class: DX with AX is a 4-byte pair, DX with EAX a 32:16 pointer, while AX
    // with BX is no known pair and gives XX. CS is ignored beside an offset register, so CS with
    // EAX classifies like EAX alone. An empty set and a mix of x87 registers give XX.
    struct Case {
        RegisterSet s;
        TypeClass want;
    } cases[] = {{AH, TypeClass::U1},
                 {SI, TypeClass::U2},
                 {ES, TypeClass::I2},
                 {EBP, TypeClass::U4},
                 {DX | AX, TypeClass::I4},
                 {ECX | EBX, TypeClass::U8},
                 {FS | EDI, TypeClass::CP},
                 {ST(3), TypeClass::FD},
                 {AX | BX, TypeClass::XX},
                 {ST(0), TypeClass::FD},
                 {ST(1) | ST(2), TypeClass::XX},
                 {ST(1) | AX, TypeClass::XX},
                 {CS | EAX, TypeClass::U4},
                 {DX | EAX, TypeClass::CP},
                 {0, TypeClass::XX}};
    for (const Case& c : cases) EXPECT_EQ(ClassifyRegisterSet(c.s), c.want) << std::hex << c.s;
    EXPECT_EQ(FindRegisterClassOfList(ES), TypeClass::I2);
    EXPECT_EQ(FoldPairClass(TypeClass::FD), TypeClass::CP);
    EXPECT_EQ(FoldPairClass(TypeClass::U8), TypeClass::U8);
}

TEST_F(RegisterModel, PartsSplitEveryPairExactly) {
    // The allocatable pairs; DX:AX is a 4-byte value with no low word part.
    for (uint8_t n : {18, 20, 23}) {
        for (RegisterSet s : Entries(n)) {
            const RegisterSet low = LowPartOfRegister(s), high = HighPartOfRegister(s);
            EXPECT_NE(low, 0u) << std::hex << s;
            EXPECT_NE(high, 0u) << std::hex << s;
            // Disjoint parts whose union is the whole set mean that no register is lost or counted
            // twice when a pair is split and handled in halves.
            EXPECT_EQ(low & high, 0u) << std::hex << s;
            EXPECT_EQ(low | high, s) << std::hex << s;
            EXPECT_EQ(GetLowPartOfRegister(s), low);
            EXPECT_EQ(GetHighPartOfRegister(s), high);
        }
    }
    // A far pointer's parts: offset and segment, also for a 32:16 pair.
    EXPECT_EQ(LowPartOfRegister(FS | EDI), EDI);
    EXPECT_EQ(HighPartOfRegister(FS | EDI), FS);
    EXPECT_EQ(LowPartOfRegister(EBX | CX), EBX);
    EXPECT_EQ(HighPartOfRegister(EBX | CX), CX);
    EXPECT_EQ(LowPartOfRegister(DX | EAX), EAX);
    EXPECT_EQ(HighPartOfRegister(DX | EAX), DX);
}

TEST_F(RegisterModel, PartEdgeCases) {
    struct Case {
        const char* what;
        // The functions share one signature, so a single table can drive them all. Mind the near
        // twins: for DX with AX, LowPartOfRegister gives 0 but LowWordOfPair gives AX, and a
        // register that is no pair gives 0 from the pair functions.
        RegisterSet (*f)(RegisterSet);
        RegisterSet s, want;
    } cases[] = {
        {"LowRegisterOfPair", LowRegisterOfPair, EAX, 0},
        {"LowRegisterOfPair", LowRegisterOfPair, EDX | EAX, EAX},
        {"LowRegisterOfPair", LowRegisterOfPair, ECX | ESI, ESI},
        {"LowRegisterOfPair", LowRegisterOfPair, ECX | EBX, EBX},
        {"LowRegisterOfPair", LowRegisterOfPair, 0, 0},
        {"HighRegisterOfPair", HighRegisterOfPair, ECX | ESI, ECX},
        {"HighRegisterOfPair", HighRegisterOfPair, EAX, 0},
        {"HighPartOfRegister", HighPartOfRegister, DX | AX, DX},
        {"LowPartOfRegister", LowPartOfRegister, DX | AX, 0},
        {"LowPartOfRegister", LowPartOfRegister, EAX, AX},
        {"HighPartOfRegister", HighPartOfRegister, EAX, 0},
        {"LowPartOfRegister", LowPartOfRegister, BX, BL},
        {"HighPartOfRegister", HighPartOfRegister, BX, BH},
        {"LowPartOfRegister", LowPartOfRegister, AL, 0},
        {"LowWordOfPair", LowWordOfPair, DX | AX, AX},
        {"HighWordOfPair", HighWordOfPair, DX | AX, DX},
        {"DwordPartOfRegister", DwordPartOfRegister, DX | EAX, EAX},
        {"DwordPartOfRegister", DwordPartOfRegister, 0, 0},
        {"StripWideRegisterBits", StripWideRegisterBits, DX | EAX, DX},
        {"StripWideRegisterBits", StripWideRegisterBits, DX, 0},
        {"AddRegisterAliases", AddRegisterAliases, AL | SI, EAX | ESI},
        {"AddRegisterAliases", AddRegisterAliases, BP | DS, BP | DS},
        {"LowBytesOf", LowBytesOf, EAX | EBX, AL | BL},
        {"HighBytesOf", HighBytesOf, EAX | EBX, AH | BH},
    };
    for (const Case& c : cases) EXPECT_EQ(c.f(c.s), c.want) << c.what << " " << std::hex << c.s;
}

TEST_F(RegisterModel, FpuRegisters) {
    EXPECT_EQ(NormalizeFpuRegister(ST(5)), ST(0));
    EXPECT_EQ(NormalizeFpuRegister(EAX), EAX);
    EXPECT_EQ(NextFpuRegister(EAX, ST(1)), EAX);
    EXPECT_EQ(NextFpuRegister(ST(0), 0), ST(1));
    // The search continues after the highest register in use instead of filling gaps: with ST(1)
    // and ST(3) taken it gives ST(4), not ST(2). With ST(4) taken nothing is left and the result
    // is 0, while a taken ST(5) does not count.
    EXPECT_EQ(NextFpuRegister(ST(0), ST(1) | ST(3)), ST(4));
    EXPECT_EQ(NextFpuRegister(ST(0), ST(4)), 0u);
    EXPECT_EQ(NextFpuRegister(ST(0), ST(5)), ST(1));
    // The empty set passes, so a caller that needs an actual segment register must test for zero
    // as well.
    EXPECT_TRUE(IsSegmentRegisterSet(0));
    EXPECT_TRUE(IsSegmentRegisterSet(FS | GS | DS));
    EXPECT_FALSE(IsSegmentRegisterSet(DS | SI));
}

TEST_F(RegisterModel, FpuListsFollowTheProcessorWord) {
    EXPECT_EQ(Ordered(GetClassRegisterList(TypeClass::FS)),
              Ordered(GetClassRegisterList(TypeClass::U4)));
    EXPECT_TRUE(Ordered(GetClassRegisterList(TypeClass::FL)).empty());
    EXPECT_EQ(GetReturnRegister(TypeClass::FD, true), EDX | EAX);
    cg_options.processor = 0x33;
    StackRegisterCount = 4;
    InitRegisterTables();
    // ST(0) is never in the list, so a count of 4 leaves three registers and the count of 8 used
    // below leaves seven.
    const std::vector<RegisterSet> cut = {ST(1), ST(2), ST(3)};
    EXPECT_EQ(Ordered(GetClassRegisterList(TypeClass::FL)), cut);
    EXPECT_EQ(Ordered(GetClassRegisterList(TypeClass::FS)), cut);
    EXPECT_EQ(GetReturnRegister(TypeClass::FS, true), ST(0));
    EXPECT_EQ(GetReturnRegister(TypeClass::FL, true), ST(0));
    // With false as the second argument the x87 is left out of the choice: FS falls back to EAX,
    // and FL, which has no general register form, gets none.
    EXPECT_EQ(GetReturnRegister(TypeClass::FS, false), EAX);
    EXPECT_EQ(GetReturnRegister(TypeClass::FL, false), 0u);
    StackRegisterCount = 8;
    InitRegisterTables();
    EXPECT_EQ(Ordered(GetClassRegisterList(TypeClass::FD)).size(), 7u);
}

// With an x87 a floating live range gets no register from the allocator
// (the stack pass places the stacked ones), while a register the
// convention names for a float still belongs to its class.
TEST_F(RegisterModel, FloatingRangesStartWithoutRegistersOnTheX87) {
    struct Case {
        TypeClass c;
        uint8_t plain, x87;
    } cases[] = {{TypeClass::FS, 15, 0}, {TypeClass::FD, 20, 0}, {TypeClass::FL, 0, 0},
                 {TypeClass::U4, 15, 15}, {TypeClass::CP, 20, 20}};
    for (const Case& k : cases) EXPECT_EQ(ConflictListOf(k.c), k.plain) << int(k.c);
    // The allocation and conflict lists of a class can differ: FD has 23 here but 20 as its
    // conflict list.
    EXPECT_EQ(AllocationListOf(TypeClass::FD), 23);
    cg_options.processor = 0x33;
    InitRegisterTables();
    for (const Case& k : cases) EXPECT_EQ(ConflictListOf(k.c), k.x87) << int(k.c);
    EXPECT_EQ(AllocationListOf(TypeClass::FS), 0);
    // FS has lost its allocation list by now, so membership cannot be decided by looking a
    // register up in that list alone.
    EXPECT_TRUE(IsRegisterForClass(EAX, TypeClass::FS));
    EXPECT_TRUE(IsRegisterForClass(EDX | EAX, TypeClass::FD));
}

TEST_F(RegisterModel, ReturnAndFixedRoles) {
    struct Case {
        TypeClass c;
        RegisterSet want;
    } cases[] = {{TypeClass::U1, AL},        {TypeClass::I2, AX},       {TypeClass::I4, EAX},
                 {TypeClass::I8, EDX | EAX}, {TypeClass::CP, DX | EAX}, {TypeClass::PT, 0},
                 {TypeClass::FS, EAX},       {TypeClass::XX, 0}};
    for (const Case& c : cases) EXPECT_EQ(GetReturnRegister(c.c, true), c.want);
    EXPECT_EQ(GetStructReturnRegister(), ESI);
    EXPECT_EQ(GetStackPointerRegister(), ESP);
    EXPECT_EQ(GetFrameBaseRegister(), EBP);
    // Takes effect at the next call without rebuilding the tables, unlike the processor word and
    // the switches.
    FrameOnStackPointer = true;
    EXPECT_EQ(GetFrameBaseRegister(), ESP);
    EXPECT_EQ(GetStackWordSize(), 4u);
    EXPECT_EQ(GetDwordRegisterList(), 15);
    EXPECT_EQ(GetSegmentRegisterList(), 10);
    EXPECT_EQ(GetFirstRegisterOfList(8), AX);
    OperandName name{};
    name.cls = N_REGISTER;
    name.r.regs = ESP;
    EXPECT_TRUE(IsStackPointerName(&name));
    name.r.regs = EBP;
    EXPECT_FALSE(IsStackPointerName(&name));
    // The name class counts as much as the register bits: the same ESP value under N_TEMP is not
    // the stack pointer.
    name.cls = N_TEMP;
    name.r.regs = ESP;
    EXPECT_FALSE(IsStackPointerName(&name));
}

TEST_F(RegisterModel, OptionBits) {
    // Bit 0x0400 takes DS out of the fixed set and widens the allocatable mask. The bits of 0x01c0
    // free ES, FS and GS from the fixed set but leave the mask alone. Bit 0x1000 fixes EBX, so
    // list 22 swaps its pair to ECX with ESI; 0x1400 combines the first and last effects.
    struct Case {
        uint32_t switches;
        RegisterSet fixed, allocatable, list22;
    } cases[] = {
        {0, BP | SP | CS | SS | DS | ES | FS | GS, 0xffff23ff, ECX | EBX},
        {0x0400, BP | SP | CS | SS | ES | FS | GS, 0xffff33ff, ECX | EBX},
        {0x01c0, BP | SP | CS | SS | DS, 0xffff23ff, ECX | EBX},
        {0x1000, BP | SP | CS | SS | DS | ES | FS | GS | EBX, 0xffff23ff & 0xfdfffff3, ECX | ESI},
        {0x1400, BP | SP | CS | SS | ES | FS | GS | EBX, 0xffff33ff & 0xfdfffff3, ECX | ESI},
    };
    for (const Case& c : cases) {
        cg_options.target_switches = c.switches;
        InitRegisterTables();
        EXPECT_EQ(GetFixedRegisters(), c.fixed) << std::hex << c.switches;
        EXPECT_EQ(GetAllocatableRegisters(), c.allocatable) << std::hex << c.switches;
        EXPECT_EQ(Ordered(GetRegisterList(22)), std::vector<RegisterSet>{c.list22});
        // Checks EBX by name, independently of the literal masks in the table.
        EXPECT_EQ(GetAllocatableRegisters() & EBX, (c.switches & 0x1000) != 0 ? 0u : EBX);
    }
}

TEST_F(RegisterModel, AlignmentFlags) {
    for (uint32_t a : {0u, 1u, 2u, 4u, 8u})
        EXPECT_EQ(GetIndexAlignment(AlignmentToIndexFlags(a)), a);
    // When flags are combined, the larger alignment wins.
    EXPECT_EQ(GetIndexAlignment(X_ALIGNED_8 | X_UNALIGNED), 8u);
    EXPECT_EQ(GetIndexScale(X_ALIGNED_4), 4u);
    EXPECT_EQ(GetIndexScale(X_SEGMENTED), 0u);
    // Must come before the call with 3, so that the single error 98 recorded afterwards can only
    // stem from that call. The value 3 has no flag: the error is reported, and the function still
    // returns 0.
    EXPECT_TRUE(RecordedInternalErrors().empty());
    EXPECT_EQ(AlignmentToIndexFlags(3), 0);
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{98});
}

TEST_F(RegisterModel, TargetTypeAliases) {
    struct Case {
        uint32_t switches;
        uint32_t data_length, code_length;
    } cases[] = {{0, 4, 4}, {0x04, 6, 4}, {0x08, 4, 6}, {0x0c, 6, 6}};
    for (const Case& c : cases) {
        // Every case starts with fresh memory and a new type table, so aliases from the previous
        // case cannot satisfy the checks. The switches must be set before DefineTargetTypeAliases,
        // which picks the pointer sizes from them: 0x04 makes data pointers 6 bytes long, 0x08
        // code pointers.
        FiniCgMemory();
        InitCgMemory();
        InitTypeTable();
        cg_options.target_switches = c.switches;
        DefineTargetTypeAliases();
        EXPECT_EQ(GetTypeLength(TY_POINTER), c.data_length);
        EXPECT_EQ(GetTypeLength(TY_CODE_PTR), c.code_length);
        // Compares the looked-up records, not just their lengths: an alias has to lead to the very
        // same type.
        EXPECT_EQ(LookupType(TY_NATIVE_INTEGER), LookupType(TY_INT4));
        EXPECT_EQ(LookupType(TY_UNSIGNED), LookupType(TY_UINT4));
        for (TypeCode code : {TY_HUGE_INTEGER, TY_LONG_INTEGER, TY_NEAR_INTEGER})
            EXPECT_EQ(LookupType(code), LookupType(TY_INT4));
        FreeUserTypes();
        FiniCgMemory();
    }
}

}  // namespace
