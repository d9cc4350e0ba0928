// Stand-ins for the back-end and object-writer services that def/use, dead
// code, liveness, register allocation, conventions and stack slots call, in
// their simplest correct form: a register model of the eight general
// registers with the real bit layout, byte/word/dword lists, frame slots
// handed out downwards from -4.
#include "tests/cg/back_end_standin_alloc.h"

#include <cstring>
#include <string>
#include <vector>

#include "cg/allocation.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"

namespace {
// Each general register owns two adjacent bits, the high byte on the even one and the low byte on
// the odd one. The low bytes together make 0xaa and the high bytes 0x55, which the functions for
// register parts use as masks.
constexpr RegisterSet AL = 0x02, AH = 0x01, BL = 0x08, BH = 0x04, CL = 0x20, CH = 0x10, DL = 0x80,
                      DH = 0x40;
constexpr RegisterSet SI = 0x100, DI = 0x200, BP = 0x400, SP = 0x800, DS = 0x1000, ES = 0x2000;
constexpr RegisterSet AX = AH | AL, BX = BH | BL, CX = CH | CL, DX = DH | DL;
// One bit for each dword register's upper half, so EAX is 0x01000003 while AX is 0x03.
constexpr RegisterSet kUpper = 0x3f000000;

// The row number is the list number that AllocationListOf and IntersectRegisterLists return. Scans
// stop at the 0, so each row must end with one; row 0 is the empty list.
const RegisterSet kLists[][9] = {
    {0},
    {AL, BL, CL, DL, AH, BH, CH, DH, 0},
    {AX, BX, CX, DX, SI, DI, 0},
    {0x01000000 | AX, 0x02000000 | BX, 0x04000000 | CX, 0x08000000 | DX, 0x10000000 | SI,
     0x20000000 | DI, 0},
    {DS, ES, 0},
    {0x01000000 | AX, 0},  // EAX only
    {0x04000000 | CX, 0x08000000 | DX, 0},
};
constexpr uint8_t kListCount = sizeof kLists / sizeof kLists[0];

// The lowest offset handed out so far; it starts at 0 and goes down, so FrameBytes negates it.
int32_t next_slot = 0;
std::vector<std::string> events;
std::vector<int> segment_drops;
// RG_ rows a test gave a scratch-register list (the fifth list).
uint8_t reg_class_rows[256][5];
void (*reselect_hook)() = nullptr;
}  // namespace

namespace alloc_standin {
// BeginRoutine and ClearListing call this too, so a hook or scratch list set before either of them
// is lost.
void Reset() {
    next_slot = 0;
    events.clear();
    segment_drops.clear();
    std::memset(reg_class_rows, 0, sizeof reg_class_rows);
    reselect_hook = nullptr;
}
void SetReselectHook(void (*hook)()) {
    reselect_hook = hook;
}
void SetScratchList(uint8_t rg_class, uint8_t list) {
    reg_class_rows[rg_class][4] = list;
}
const std::vector<std::string>& Events() {
    return events;
}
const std::vector<int>& SegmentDrops() {
    return segment_drops;
}
int32_t FrameBytes() {
    return -next_slot;
}
}  // namespace alloc_standin

const RegisterSet* GetRegisterList(uint8_t n) {
    return n < kListCount ? kLists[n] : nullptr;
}

// Float and 8-byte classes fall to list 0 and so get no general register from the lists.
uint8_t AllocationListOf(TypeClass type_class) {
    switch (type_class) {
        case TypeClass::U1:
        case TypeClass::I1:
            return 1;
        case TypeClass::U2:
        case TypeClass::I2:
            return 2;
        case TypeClass::U4:
        case TypeClass::I4:
        case TypeClass::PT:
            return 3;
        default:
            return 0;
    }
}

// Works on list numbers, not on register bits: byte list 1 and word list 2 give 0 although AL is
// part of AX. The one-register and two-register lists 5 and 6 are subsets of 3 and win over it.
uint8_t IntersectRegisterLists(uint8_t a, uint8_t b) {
    if (a == kAnyRegisterList) return b;
    if (b == kAnyRegisterList || a == b) return a;
    if ((a == 3 && b == 5) || (a == 5 && b == 3)) return 5;
    if ((a == 3 && b == 6) || (a == 6 && b == 3)) return 6;
    return 0;
}
uint8_t IntersectWithIndexList(uint8_t list, TypeClass, bool) {
    return IntersectRegisterLists(list, 3);
}
uint8_t GetSegmentRegisterList() {
    return 4;
}
RegisterSet GetFrameBaseRegister() {
    return BP;
}
RegisterSet GetStackPointerRegister() {
    return SP;
}
RegisterSet GetFixedRegisters() {
    return SP | BP;
}
// A dword loses its upper bit and becomes the word, 0x01000003 to 0x03; a word becomes its low
// byte, 0x03 to 0x02. SI and DI as words have no byte parts and give 0.
RegisterSet GetLowPartOfRegister(RegisterSet set) {
    if ((set & kUpper) != 0) return set & ~kUpper;
    return set & 0xaa;
}
RegisterSet GetHighPartOfRegister(RegisterSet set) {
    if ((set & kUpper) != 0) return 0;
    return set & 0x55;
}
// Widens to every listed register that shares a bit: AL (0x02) brings in AX and EAX and gives
// 0x01000003. BP, SP and the segment registers are not in lists 1 to 3 and come back unchanged.
RegisterSet AddRegisterAliases(RegisterSet set) {
    RegisterSet all = set;
    for (uint8_t n = 1; n <= 3; ++n)
        for (const RegisterSet* r = kLists[n]; *r != 0; ++r)
            if ((*r & set) != 0) all |= *r;
    return all;
}
RegisterSet GetStructReturnRegister() {
    return 0x10000000 | SI;
}
bool IsRegisterForClass(RegisterSet set, TypeClass type_class) {
    RegisterSet def = GetReturnRegister(type_class, false);
    // Float classes return in 0x10000, which is in no list, so only an exact match counts.
    if (def == 0x10000) return set == def;
    uint8_t list = AllocationListOf(type_class);
    for (const RegisterSet* r = kLists[list]; *r != 0; ++r)
        if (*r == set) return true;
    // Lets in the EDX and EAX pair of the 8-byte classes, whose own list is empty.
    return set == def;
}
bool IsIndexRegisterForClass(RegisterSet set, TypeClass, bool) {
    return (set & kUpper) != 0;
}
bool NeedsSegmentRegister(const OperandName*) {
    return false;
}

int UsesFpuStack(const Instruction*) {
    return 0;
}
bool IsFpuStackCandidate(const OperandName* name) {
    return name != nullptr && name->cls == N_TEMP && (name->t.temp_flags & CAN_STACK) != 0;
}
// Every round finds work until the conflicts are gone (the allocator's
// stall guard ends it).
int ReselectAllEntries(int) {
    if (reselect_hook != nullptr) reselect_hook();
    return 1;
}
void InitConflictRegisterSets() {}
void AddSegmentOperand(Instruction*) {}
void DropSegmentIfResultCovers(Instruction*) {
    segment_drops.push_back(-1);
}
void DropSegmentIfOperandCovers(Instruction*, int index) {
    segment_drops.push_back(index);
}
void RemoveShadowTemp(OperandName*) {}
const uint8_t* RegClassRow(uint8_t rg_class) {
    return reg_class_rows[rg_class];
}

void PlaceTempInFrame(OperandName* temp, int32_t size) {
    // The offset moves before it is stored, so a slot's location is its lowest byte. Sizes are not
    // rounded: 4 bytes and then 2 give -4 and -6.
    next_slot -= size;
    temp->t.location = next_slot;
    events.push_back("slot T" + std::to_string(temp->t.temp_id) + " " + std::to_string(size) +
                     " at " + std::to_string(next_slot));
}

int32_t GetSlotFrameOffset(const OperandName* temp) {
    return temp->t.location;
}
void TurnEntryStoresIntoPushes() {}

bool OmfIsHandleInReadOnlySegment(uintptr_t, uint8_t mem_class) {
    return mem_class == 1;
}
OperandName* NoteDebugRegisterAssignment(OperandName* reg_name, OperandName*) {
    return reg_name;
}
