// The 386 register model: lists, groups, classes and the part functions.
#include "cg/x86/register_model.h"

#include <array>
#include <iterator>

#include "cg/internal_errors.h"
#include "cg/options.h"
#include "cg/types.h"

using namespace reg;

// InitRegisterTables clamps this to 4 through 8 and leaves out ST(0), so 8 makes ST(1) to ST(7)
// allocatable. A change has no effect on the list until that function runs again.
uint8_t StackRegisterCount = 8;
bool FrameOnStackPointer = false;

namespace {

constexpr uint32_t TSW_FS_USABLE = 0x0040;
constexpr uint32_t TSW_GS_USABLE = 0x0080;
constexpr uint32_t TSW_ES_USABLE = 0x0100;
constexpr uint32_t TSW_DS_USABLE = 0x0400;
constexpr uint32_t TSW_EBX_RESERVED = 0x1000;

// Reads the processor option on each call, so answers follow it at once; the contents of
// fpu_allocation_list change only in InitRegisterTables.
bool FpuTargeted() {
    return (cg_options.processor & 0x70) != 0;
}

// Lists hold single registers or pairs; a pair is the union of its halves.
constexpr RegisterSet kList1[] = {AL, 0};
constexpr RegisterSet kList2[] = {AH, 0};
constexpr RegisterSet kList3[] = {CL, 0};
// The order within a list matters: GetFirstRegisterOfList answers entry 0. The zero at the end
// stops ListHolds, so a list without it would be read past its end.
constexpr RegisterSet kList4[] = {AL, AH, DL, DH, BL, BH, CL, CH, 0};
constexpr RegisterSet kList5[] = {AX, 0};
constexpr RegisterSet kList6[] = {CX, 0};
constexpr RegisterSet kList7[] = {DX, 0};
constexpr RegisterSet kList8[] = {AX, DX, BX, CX, SI, DI, 0};
constexpr RegisterSet kList9[] = {AX, DX, BX, CX, 0};
constexpr RegisterSet kList10[] = {DS, ES, FS, GS, CS, SS, 0};
constexpr RegisterSet kList11[] = {AX, DX, BX, CX, SI, DI, DS, ES, FS, GS, CS, SS, 0};
constexpr RegisterSet kList12[] = {EAX, 0};
constexpr RegisterSet kList13[] = {EDX, 0};
// One 32-bit value held in two word registers. It stands in no other list, and kClassifyList ties
// it to I4, which keeps it apart from a single 32-bit register (U4).
constexpr RegisterSet kList14[] = {DX | AX, 0};
constexpr RegisterSet kList15[] = {EAX, EDX, ECX, EBX, ESI, EDI, EBP, ESP, 0};
constexpr RegisterSet kList16[] = {EAX, EDX, EBX, ECX, 0};
constexpr RegisterSet kList17[] = {ECX, 0};
constexpr RegisterSet kList18[] = {DX | EAX, 0};

// CS stands last so that MakeList20 can drop its pairs by copying a prefix of list 19. Neither
// this array nor the next needs a closing zero, as both are only walked by range.
constexpr RegisterSet kPointerSegments[] = {DS, ES, FS, GS, SS, CS};
constexpr RegisterSet kPointerOffsets[] = {EAX, EDX, EBX, ECX, ESI, EDI, EBP};

// Segment-major: each segment register with each offset register.
constexpr std::array<RegisterSet, 43> MakeList19() {
    // 6 segments times 7 offsets fill 42 entries; the 43rd keeps its initial zero and ends the
    // list. Entry 0 is DS | EAX and entry 7 is ES | EAX.
    std::array<RegisterSet, 43> list{};
    int n = 0;
    for (RegisterSet segment : kPointerSegments)
        for (RegisterSet offset : kPointerOffsets) list[n++] = segment | offset;
    return list;
}
constexpr auto kList19 = MakeList19();

// A 32-bit register with a 16-bit one, then list 19 without its CS pairs.
constexpr std::array<RegisterSet, 51> MakeList20() {
    constexpr RegisterSet wide[] = {EAX | DX, EBX | CX, EAX | CX, ESI | CX, EBX | DX,
                                    EAX | DI, EDI | CX, ESI | DX, EBX | DI, EAX | SI,
                                    EDX | CX, EDI | DX, ESI | DI, EBX | SI, EAX | BX};
    // 15 pairs, 35 far pointers and the closing zero make 51.
    std::array<RegisterSet, 51> list{};
    int n = 0;
    for (RegisterSet pair : wide) list[n++] = pair;
    // 35 is the first five segments times seven offsets, which stops just before the CS pairs.
    // Reordering kPointerSegments would drop the pairs of another segment.
    for (int i = 0; i < 35; ++i) list[n++] = kList19[i];
    return list;
}
constexpr auto kList20 = MakeList20();

constexpr RegisterSet kList21[] = {EDX | EAX, 0};
// Not constant, since InitRegisterTables replaces the pair when EBX is reserved. Both possible
// pairs are also in list 23, so the intersection cell of lists 22 and 23 holds either way.
RegisterSet list22[] = {ECX | EBX, 0};
constexpr RegisterSet kList23[] = {EDX | EAX, ECX | EBX, ECX | EAX, ECX | ESI, EDX | EBX, EDI | EAX,
                                   EDI | ECX, EDX | ESI, EDI | EBX, ESI | EAX, EDX | ECX, EDI | EDX,
                                   EDI | ESI, ESI | EBX, EBX | EAX, EBP | EAX, EBP | EDX, EBP | EBX,
                                   EBP | ECX, EBP | ESI, EBP | EDI, 0};
constexpr RegisterSet kList24[] = {ST(0), 0};
// ST(0) is missing here and has list 24 to itself, so the two lists have nothing in common and
// their intersection cells are 0.
constexpr RegisterSet kList25[] = {ST(1), ST(2), ST(3), ST(4), ST(5), ST(6), ST(7), 0};
constexpr RegisterSet kEmptyList[] = {0};

// The index is the list number used throughout the tables below, so an entry may not move without
// changing them. Pointers to list22 are stored here, so its rewriting is seen by every lookup.
const RegisterSet* const kLists[kRegisterListCount] = {
    kEmptyList, kList1,  kList2,  kList3,  kList4,  kList5,         kList6,
    kList7,     kList8,  kList9,  kList10, kList11, kList12,        kList13,
    kList14,    kList15, kList16, kList17, kList18, kList19.data(), kList20.data(),
    kList21,    list22,  kList23, kList24, kList25};

// Unnumbered lists.
constexpr RegisterSet kPairSplitOrder[] = {EAX, EBX, ESI, EDI, EDX, ECX, EBP, ESP};
// The same registers as list 15, but with EBX ahead of ECX. Code that walks the class list
// therefore meets them in another order than code that walks list 15 by number.
constexpr RegisterSet kDwordClassList[] = {EAX, EDX, EBX, ECX, ESI, EDI, EBP, ESP, 0};
RegisterSet fpu_allocation_list[] = {ST(1), ST(2), ST(3), ST(4), ST(5), ST(6), ST(7), 0};

// List groups and their intersection matrices (cell = the list of the
// registers common to both, 0 none).
struct ListGroup {
    uint8_t count;
    uint8_t lists[7];
    // cells[p][q] is the list number for lists[p] met with lists[q]. The matrices are symmetric,
    // so the argument order of IntersectRegisterLists does not matter; a new list needs both its
    // row and its column.
    uint8_t cells[7][7];
};
constexpr ListGroup kGroups[kListGroupCount] = {
    {4, {1, 2, 3, 4}, {{1, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 3, 3}, {1, 2, 3, 4}}},
    {7,
     {5, 6, 7, 8, 9, 10, 11},
     {{5, 0, 0, 5, 5, 0, 5},
      {0, 6, 0, 6, 6, 0, 6},
      {0, 0, 7, 7, 7, 0, 7},
      {5, 6, 7, 8, 9, 0, 8},
      {5, 6, 7, 9, 9, 0, 9},
      {0, 0, 0, 0, 0, 10, 10},
      {5, 6, 7, 8, 9, 10, 11}}},
    // The cells of list 17 with lists 15 and 16 are 0 although ECX is in
    // both: a 32-bit class never narrows to ECX alone.
    {6,
     {12, 13, 14, 15, 16, 17},
     {{12, 0, 0, 12, 12, 0},
      {0, 13, 0, 13, 13, 0},
      {0, 0, 14, 0, 0, 0},
      {12, 13, 0, 15, 16, 0},
      {12, 13, 0, 16, 16, 0},
      {0, 0, 0, 0, 0, 17}}},
    {3, {18, 19, 20}, {{18, 0, 18}, {0, 19, 19}, {18, 19, 20}}},
    {3, {21, 22, 23}, {{21, 0, 21}, {0, 22, 22}, {21, 22, 23}}},
    {2, {24, 25}, {{24, 0}, {0, 25}}},
    {1, {0}, {{0}}},
};

struct ListPlace {
    uint8_t group;
    uint8_t position;
};
constexpr std::array<ListPlace, kAnyRegisterList + 1> MakeListPlaces() {
    // Inverts kGroups: list 9 is fifth in the second group, so its place is {1, 4}. A list may
    // stand in one group only, or the later place would overwrite the earlier.
    std::array<ListPlace, kAnyRegisterList + 1> places{};
    for (uint8_t g = 0; g < kListGroupCount; ++g)
        for (uint8_t p = 0; p < kGroups[g].count; ++p) places[kGroups[g].lists[p]] = {g, p};
    // Shares the place of list 0, whose cell is 0. IntersectRegisterLists must therefore deal with
    // kAnyRegisterList before it looks at places.
    places[kAnyRegisterList] = {6, 0};
    return places;
}
constexpr auto kListPlaces = MakeListPlaces();

constexpr uint8_t kRegClassRows[RG_CLASS_COUNT][5] = {
    {0, 0, 0, 0, 0},
#define REG_CLASS(name, op1, op2, result, clobbered, needed) {op1, op2, result, clobbered, needed},
#include "cg/x86/register_classes.def"
#undef REG_CLASS
};

// The rows stand in the order of the core's names.
constexpr RegisterList kRegClassOrder[] = {
    RG_NONE,
#define REG_CLASS(name, op1, op2, result, clobbered, needed) name,
#include "cg/x86/register_classes.def"
#undef REG_CLASS
};
static_assert(std::size(kRegClassOrder) == RG_CLASS_COUNT);
// The rows are indexed by the enumerator's value, so a definition moved out of order would
// silently give a class another's row. This check turns that into a failed build.
constexpr bool RowsInNameOrder() {
    for (int i = 0; i < RG_CLASS_COUNT; ++i)
        if (kRegClassOrder[i] != i) return false;
    return true;
}
static_assert(RowsInNameOrder());

// By type class, in TypeClass order U1 I1 U2 I2 U4 I4 U8 I8 CP PT FS FD FL XX.
constexpr uint8_t kAllocationList[kTypeClassCount] = {4,  4,  8,  8,  15, 15, 23,
                                                      23, 20, 20, 15, 23, 0,  0};
// Only 32-bit integers (list 15) and the classes CP and PT (list 19) have index registers; 0 means
// the class has none.
constexpr uint8_t kIndexList[kTypeClassCount] = {0, 0, 0, 0, 15, 15, 0, 0, 19, 19, 0, 0, 0, 0};
constexpr uint8_t kReturnList[kTypeClassCount] = {1, 1, 5, 5, 12, 12, 21, 21, 18, 0, 12, 21, 0, 0};
// Differs from the list above only for FS, FD and FL, which come back in ST(0) through list 24.
constexpr uint8_t kReturnListFpu[kTypeClassCount] = {1,  1,  5, 5,  12, 12, 21,
                                                     21, 18, 0, 24, 24, 24, 0};

// The list a set is looked for in, per class, when classifying a set
// (0: the class is never the answer).
constexpr uint8_t kClassifyList[kTypeClassCount - 1] = {4,  0,  8, 10, 15, 14, 23,
                                                        23, 20, 0, 0,  23, 23};

// Compares whole sets, not overlaps: EDX | EAX is found in list 23, while EAX alone is not. An
// empty set is never found, because zero ends the walk.
bool ListHolds(const RegisterSet* list, RegisterSet s) {
    if (list == nullptr) return false;
    for (; *list != 0; ++list)
        if (*list == s) return true;
    return false;
}

// The first class whose list holds the set wins, so class order decides ties: EDX | EAX is in the
// list of U8, I8, FD and FL and answers U8. Segment registers answer I2.
TypeClass ClassifyInLists(RegisterSet s) {
    for (int c = 0; c < kTypeClassCount - 1; ++c) {
        if (kClassifyList[c] != 0 && ListHolds(kLists[kClassifyList[c]], s))
            return static_cast<TypeClass>(c);
    }
    return TypeClass::XX;
}

int Index(TypeClass c) {
    return static_cast<int>(c);
}

}  // namespace

const RegisterSet* GetRegisterList(uint8_t n) {
    return n < kRegisterListCount ? kLists[n] : nullptr;
}
// An unknown number falls into group 6, which holds only list 0, so it acts as an empty list.
uint8_t ListGroupOf(uint8_t n) {
    return n <= kAnyRegisterList ? kListPlaces[n].group : 6;
}
uint8_t ListPositionOf(uint8_t n) {
    return n <= kAnyRegisterList ? kListPlaces[n].position : 0;
}
// The group number is not checked and must be below kListGroupCount. Only the first count entries
// are list numbers; the rest of the array is zero filling.
const uint8_t* ListsOfGroup(uint8_t g, int* count) {
    *count = kGroups[g].count;
    return kGroups[g].lists;
}

RegisterSet LowBytesOf(RegisterSet s) {
    return s & kLowBytes;
}
RegisterSet HighBytesOf(RegisterSet s) {
    return s & kHighBytes;
}
RegisterSet LowWordOfPair(RegisterSet s) {
    return s == (DX | AX) ? AX : s & 0x3ff;
}
RegisterSet HighWordOfPair(RegisterSet s) {
    return s == (DX | AX) ? DX : 0;
}

// Widens a set that touches any part of one of these six registers to the whole register, so that
// overlapping uses are seen as one. EBP and ESP are left as they are.
RegisterSet AddRegisterAliases(RegisterSet s) {
    for (RegisterSet family : {EAX, EBX, ECX, EDX, EDI, ESI})
        if ((s & family) != 0) s |= family;
    return s;
}

RegisterSet DwordPartOfRegister(RegisterSet s) {
    if (s == 0) return 0;
    // For a far pointer the offset is what remains without the segment: DS | EAX gives EAX. A lone
    // segment register gives 0.
    if ((s & kSegments) != 0) return s & ~kSegments;
    // Only a 32-bit register has an upper half, so for EAX | DX the DX bits drop out and EAX is
    // widened back to its full set.
    return AddRegisterAliases(s & kUpperHalves);
}

RegisterSet StripWideRegisterBits(RegisterSet s) {
    RegisterSet dword = DwordPartOfRegister(s);
    // Gives the partner of the 32-bit part: DX for EAX | DX, DS for DS | EAX. Without a 32-bit
    // part the answer is 0, not the set itself.
    return dword == 0 ? 0 : s & ~dword;
}

RegisterSet LowRegisterOfPair(RegisterSet s) {
    if (s == 0) return 0;
    // The split order alone decides which half is low: ECX | EBX gives EBX because EBX comes
    // before ECX, and EDX | ECX gives EDX.
    for (RegisterSet r : kPairSplitOrder) {
        if ((r & s) == 0) continue;
        RegisterSet low = r & s;
        // A register that covers the whole set means there was no pair, so there is no low half to
        // give.
        return low == s ? 0 : low;
    }
    // Reached by sets outside the general registers, such as an x87 register, which has class FD
    // but cannot be split.
    return 0;
}

RegisterSet HighRegisterOfPair(RegisterSet s) {
    RegisterSet low = LowRegisterOfPair(s);
    return low == 0 ? 0 : s & ~low;
}

// A far pointer's parts are its offset and segment as DwordPartOfRegister
// and StripWideRegisterBits give them: for the pairs of a 32-bit and a
// 16-bit register the segment-bit masks would give the whole and nothing.
RegisterSet LowPartOfRegister(RegisterSet s) {
    switch (ClassifyRegisterSet(s)) {
        case TypeClass::U2:
            return LowBytesOf(s);
        case TypeClass::U4:
            return LowWordOfPair(s);
        case TypeClass::U8:
        case TypeClass::I8:
        case TypeClass::FD:
            return LowRegisterOfPair(s);
        case TypeClass::CP:
            return DwordPartOfRegister(s);
        default:
            return 0;
    }
}

RegisterSet HighPartOfRegister(RegisterSet s) {
    switch (ClassifyRegisterSet(s)) {
        case TypeClass::U2:
            return HighBytesOf(s);
        case TypeClass::U4:
        // DX | AX is classed I4 through list 14, so this case yields DX; a single 32-bit register
        // is U4 and gets 0.
        case TypeClass::I4:
            return HighWordOfPair(s);
        case TypeClass::U8:
        case TypeClass::I8:
        case TypeClass::FD:
            return HighRegisterOfPair(s);
        case TypeClass::CP:
            return StripWideRegisterBits(s);
        default:
            return 0;
    }
}

RegisterSet GetLowPartOfRegister(RegisterSet s) {
    return LowPartOfRegister(s);
}
RegisterSet GetHighPartOfRegister(RegisterSet s) {
    return HighPartOfRegister(s);
}

RegisterSet NormalizeFpuRegister(RegisterSet s) {
    return (s & kFpu) != 0 ? ST(0) : s;
}

// Answers the register after the highest one in use among ST(1) to ST(3), without filling gaps:
// with only ST(3) used it is ST(4). Once ST(4) is used the answer is 0, and with none used it is
// ST(1). Sets without x87 registers pass through unchanged.
RegisterSet NextFpuRegister(RegisterSet s, RegisterSet used) {
    if ((s & kFpu) == 0) return s;
    if ((used & ST(4)) != 0) return 0;
    for (int i = 3; i >= 1; --i)
        if ((used & ST(i)) != 0) return ST(i + 1);
    return ST(1);
}

bool IsSegmentRegisterSet(RegisterSet s) {
    // An empty set also passes this test, so a caller that needs a real segment register must
    // check for zero itself.
    return (s & ~kSegments) == 0;
}

uint8_t IntersectRegisterLists(uint8_t a, uint8_t b) {
    // "No restriction" meets anything as that thing, itself included.
    if (a == kAnyRegisterList) return b;
    if (b == kAnyRegisterList) return a;
    if (a > kAnyRegisterList || b > kAnyRegisterList) return 0;
    const ListPlace pa = kListPlaces[a], pb = kListPlaces[b];
    // Lists of different groups share nothing by definition: list 8 (words) with list 15 (dwords)
    // is 0. Within a group the matrix answers, as list 8 with list 11 gives 8.
    if (pa.group != pb.group) return 0;
    return kGroups[pa.group].cells[pa.position][pb.position];
}

static bool IsFloatingClass(TypeClass c) {
    return c == TypeClass::FS || c == TypeClass::FD || c == TypeClass::FL;
}

// With an x87 the stack pass alone places floating values (in stack
// registers between one x87 instruction and the next); every other floating
// value lives in memory, since the x87 loads and stores only memory.
uint8_t AllocationListOf(TypeClass c) {
    if (FpuTargeted() && IsFloatingClass(c)) return 0;
    return kAllocationList[Index(c)];
}

uint8_t ConflictListOf(TypeClass c) {
    // Without an x87 an FD value is looked up as CP and gets list 20 instead of 23. With one, the
    // class is kept so that AllocationListOf can answer 0.
    return AllocationListOf(IsFloatingClass(c) && FpuTargeted() ? c : FoldPairClass(c));
}
uint8_t IndexListOf(TypeClass c) {
    return kIndexList[Index(c)];
}

uint8_t IntersectWithIndexList(uint8_t list, TypeClass type_class, bool) {
    // A class without index registers contributes list 0, so the result is 0 even when the other
    // list is unrestricted.
    return IntersectRegisterLists(list, IndexListOf(type_class));
}

bool IsRegisterForClass(RegisterSet s, TypeClass type_class) {
    // Reads the table directly rather than through AllocationListOf, so the answer for floating
    // classes does not depend on the processor.
    return ListHolds(kLists[kAllocationList[Index(type_class)]], s);
}

bool IsIndexRegisterForClass(RegisterSet s, TypeClass type_class, bool) {
    return ListHolds(kLists[IndexListOf(type_class)], s);
}

bool IsIndexRegister(RegisterSet s, bool) {
    return ListHolds(ClassifyRegisterSet(s) == TypeClass::U4 ? kList15 : kList19.data(), s);
}

TypeClass ClassifyRegisterSet(RegisterSet s) {
    if ((s & kFpu) != 0) {
        RegisterSet st = s & kFpu;
        // Clearing the lowest set bit leaves zero only when a single stack register is present.
        // Several of them, or one mixed with other registers, have no class.
        return s == st && (st & (st - 1)) == 0 ? TypeClass::FD : TypeClass::XX;
    }
    TypeClass c = ClassifyInLists(s);
    // The full set must be tried first, or DS | EAX would be classed U4 instead of CP. The retry
    // serves sets missing from the lists, such as CS | EAX, which then counts as U4.
    if (c == TypeClass::XX && (s & kSegments) != 0) c = ClassifyInLists(s & ~kSegments);
    return c;
}

TypeClass FindRegisterClassOfList(RegisterSet s) {
    return ClassifyRegisterSet(s);
}

TypeClass FoldPairClass(TypeClass type_class) {
    return type_class == TypeClass::FD ? TypeClass::CP : type_class;
}

RegisterSet GetFirstRegisterOfList(uint8_t n) {
    const RegisterSet* list = GetRegisterList(n);
    // A number without a list and an empty list both answer 0, so callers cannot tell them apart
    // here.
    return list == nullptr ? 0 : list[0];
}

const RegisterSet* GetClassRegisterList(TypeClass type_class) {
    // Classes without registers get the empty list rather than null, so the result can be walked
    // without a check. The x87 choice depends on the processor option at the time of the call.
    switch (type_class) {
        case TypeClass::U1:
        case TypeClass::I1:
            return kList4;
        case TypeClass::U2:
        case TypeClass::I2:
            return kList8;
        case TypeClass::U4:
        case TypeClass::I4:
            return kDwordClassList;
        case TypeClass::U8:
        case TypeClass::I8:
            return kList23;
        case TypeClass::CP:
        case TypeClass::PT:
            return kList20.data();
        case TypeClass::FS:
            return FpuTargeted() ? fpu_allocation_list : kDwordClassList;
        case TypeClass::FD:
            return FpuTargeted() ? fpu_allocation_list : kList23;
        case TypeClass::FL:
            return FpuTargeted() ? fpu_allocation_list : kEmptyList;
        default:
            return kEmptyList;
    }
}

uint8_t GetDwordRegisterList() {
    return 15;
}
uint8_t GetSegmentRegisterList() {
    return 10;
}

RegisterSet GetReturnRegister(TypeClass type_class, bool float_in_x87) {
    const uint8_t* lists = FpuTargeted() && float_in_x87 ? kReturnListFpu : kReturnList;
    // For example U8 uses list 21 and returns in EDX | EAX, and CP uses list 18 and returns in DX
    // | EAX. PT has list 0, so the answer is 0.
    return GetFirstRegisterOfList(lists[Index(type_class)]);
}

RegisterSet GetStructReturnRegister() {
    return ESI;
}
RegisterSet GetStackPointerRegister() {
    return ESP;
}
RegisterSet GetFrameBaseRegister() {
    return FrameOnStackPointer ? ESP : EBP;
}
uint32_t GetStackWordSize() {
    return 4;
}

bool IsStackPointerName(const OperandName* name) {
    // Needs exactly the full ESP set; a null name or a set with further registers answers false.
    return name != nullptr && name->cls == N_REGISTER && name->r.regs == ESP;
}

RegisterSet GetFixedRegisters() {
    const uint32_t sw = cg_options.target_switches;
    // These four are fixed whatever the switches say. The other segment registers are fixed unless
    // their switch frees them, while EBX is free unless its switch reserves it.
    RegisterSet fixed = BP | SP | CS | SS;
    if ((sw & TSW_DS_USABLE) == 0) fixed |= DS;
    if ((sw & TSW_ES_USABLE) == 0) fixed |= ES;
    if ((sw & TSW_FS_USABLE) == 0) fixed |= FS;
    if ((sw & TSW_GS_USABLE) == 0) fixed |= GS;
    if ((sw & TSW_EBX_RESERVED) != 0) fixed |= EBX;
    return fixed;
}

RegisterSet GetAllocatableRegisters() {
    const uint32_t sw = cg_options.target_switches;
    // The two masks differ in one bit, chosen by the DS switch. The ES, FS and GS switches play no
    // part here, unlike in GetFixedRegisters.
    RegisterSet regs = (sw & TSW_DS_USABLE) != 0 ? 0xffff33ff : 0xffff23ff;
    if ((sw & TSW_EBX_RESERVED) != 0) regs &= ~EBX;
    return regs;
}

const uint8_t* RegClassRow(uint8_t rg_class) {
    // A number out of range gets row 0, which is all zeros, so the result is never null.
    return kRegClassRows[rg_class < RG_CLASS_COUNT ? rg_class : 0];
}

uint16_t AlignmentToIndexFlags(uint32_t alignment) {
    switch (alignment) {
        case 0:
            return 0;
        case 1:
            return X_UNALIGNED;
        case 2:
            return X_ALIGNED_2;
        case 4:
            return X_ALIGNED_4;
        case 8:
            return X_ALIGNED_8;
        default:
            // Any other value, such as 3 or 16, has no flag and is an internal error; 0 above is
            // accepted and simply sets no flag.
            ReportInternalError(IE_BAD_ALIGNMENT);
            return 0;
    }
}

uint32_t GetIndexAlignment(uint16_t x_flags) {
    // Tested from the largest down, so the largest wins if several flags are set. No flag gives 0,
    // which mirrors AlignmentToIndexFlags.
    if ((x_flags & X_ALIGNED_8) != 0) return 8;
    if ((x_flags & X_ALIGNED_4) != 0) return 4;
    if ((x_flags & X_ALIGNED_2) != 0) return 2;
    if ((x_flags & X_UNALIGNED) != 0) return 1;
    return 0;
}

// The core reads the same four flag bits as a scale.
uint32_t GetIndexScale(uint16_t x_flags) {
    return GetIndexAlignment(x_flags);
}

void InitRegisterTables() {
    // Call this after the options and StackRegisterCount are set and before lists are used, and
    // again when they change. Without an x87 the list stays as it was, since GetClassRegisterList
    // does not hand it out then.
    if (FpuTargeted()) {
        uint8_t count = StackRegisterCount < 4   ? 4
                        : StackRegisterCount > 8 ? 8
                                                 : StackRegisterCount;
        // A count of 4 leaves ST(1) to ST(3) followed by zeros, and 8 fills all seven places. The
        // eighth entry is never written and stays the closing zero.
        for (int i = 0; i < 7; ++i) fpu_allocation_list[i] = i < count - 1 ? ST(i + 1) : 0;
    }
    list22[0] = (cg_options.target_switches & TSW_EBX_RESERVED) != 0 ? ECX | ESI : ECX | EBX;
}

// Codes 18 to 21 are the core's chosen records, not aliases in the list.
void DefineTargetTypeAliases() {
    const uint32_t sw = cg_options.target_switches;
    SetDefaultTypeRecord(TY_UNSIGNED, TY_UINT4);
    SetDefaultTypeRecord(TY_NATIVE_INTEGER, TY_INT4);
    // The code and data switches are independent, so far code pointers can go with near data
    // pointers and the reverse.
    SetDefaultTypeRecord(TY_CODE_PTR,
                         (sw & TSW_BIG_CODE) != 0 ? TY_FAR_CODE_POINTER : TY_NEAR_CODE_POINTER);
    SetDefaultTypeRecord(TY_POINTER, (sw & TSW_BIG_DATA) != 0 ? TY_FAR_POINTER : TY_NEAR_POINTER);
    for (TypeCode code : {TY_HUGE_INTEGER, TY_LONG_INTEGER, TY_NEAR_INTEGER})
        DefineTypeAlias(code, TY_INT4);
}
