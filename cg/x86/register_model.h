// The 386 register model: register sets and their parts, the numbered
// register lists with their intersection groups, the register classes of
// selection entries, the registers the options peg, and where values come
// back.  Constant data and pure functions; only InitRegisterTables and
// DefineTargetTypeAliases change state, once per code-generator start.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"
#include "cg/name_tables.h"
#include "cg/x86/back_end.h"

// One bit per register or register part.  A 32-bit register is its 16-bit
// bits plus an upper-half bit; EBP and ESP have none.
namespace reg {
inline constexpr RegisterSet AH = 0x00000001, AL = 0x00000002, BH = 0x00000004, BL = 0x00000008;
inline constexpr RegisterSet CH = 0x00000010, CL = 0x00000020, DH = 0x00000040, DL = 0x00000080;
inline constexpr RegisterSet SI = 0x00000100, DI = 0x00000200, BP = 0x00000400, SP = 0x00000800;
inline constexpr RegisterSet DS = 0x00001000, ES = 0x00002000, CS = 0x00004000, SS = 0x00008000;
inline constexpr RegisterSet FS = 0x40000000, GS = 0x80000000;
inline constexpr RegisterSet ST0 = 0x00010000;
inline constexpr RegisterSet ST(int i) {
    return ST0 << i;
}
inline constexpr RegisterSet AX = AH | AL, BX = BH | BL, CX = CH | CL, DX = DH | DL;
inline constexpr RegisterSet EAX = 0x01000000 | AX, EBX = 0x02000000 | BX;
inline constexpr RegisterSet ECX = 0x04000000 | CX, EDX = 0x08000000 | DX;
inline constexpr RegisterSet ESI = 0x10000000 | SI, EDI = 0x20000000 | DI;
inline constexpr RegisterSet EBP = BP, ESP = SP;
inline constexpr RegisterSet kSegments = 0xc000f000;
inline constexpr RegisterSet kFpu = 0x00ff0000;
inline constexpr RegisterSet kUpperHalves = 0x3f000000;
inline constexpr RegisterSet kLowBytes = 0xaa, kHighBytes = 0x55;
}  // namespace reg

// Register classes of selection entries are the core's RG_ names; 0 is
// no constraint.
inline constexpr RegisterList RG_NONE = RG_;
inline constexpr int RG_CLASS_COUNT = RG_COUNT;

// The five list numbers of a register class row.
enum RegClassColumn { RC_OP1, RC_OP2, RC_RESULT, RC_CLOBBERED, RC_NEEDED };

// Numbered register lists: 0 is empty, 1 to 25 stored, 26 (kAnyRegisterList)
// means no restriction and is not stored.
inline constexpr uint8_t kRegisterListCount = 26;
inline constexpr uint8_t kListGroupCount = 7;

// Internal error for an alignment with no index flag.
inline constexpr uint32_t IE_BAD_ALIGNMENT = 98;

// The usable x87 stack registers (4 to 8); the x87 stack pass sets it, the
// register tables cut the x87 allocation list to it.
extern uint8_t StackRegisterCount;
// Whether the current routine addresses its frame through ESP; frame layout
// sets it.
extern bool FrameOnStackPointer;

// Zero-ended entries of list n (0 to 25); null for 26 and above.
const RegisterSet* GetRegisterList(uint8_t n);
// The group of list n and its position in the group (26 is in group 6).
uint8_t ListGroupOf(uint8_t n);
uint8_t ListPositionOf(uint8_t n);
// The lists of group g, in position order; its length in *count.
const uint8_t* ListsOfGroup(uint8_t g, int* count);

RegisterSet LowBytesOf(RegisterSet s);
RegisterSet HighBytesOf(RegisterSet s);
RegisterSet LowWordOfPair(RegisterSet s);
RegisterSet HighWordOfPair(RegisterSet s);
RegisterSet DwordPartOfRegister(RegisterSet s);
RegisterSet StripWideRegisterBits(RegisterSet s);
RegisterSet NormalizeFpuRegister(RegisterSet s);
RegisterSet NextFpuRegister(RegisterSet s, RegisterSet used);

TypeClass FindRegisterClassOfList(RegisterSet s);
TypeClass FoldPairClass(TypeClass type_class);
RegisterSet GetFirstRegisterOfList(uint8_t n);
const RegisterSet* GetClassRegisterList(TypeClass type_class);
uint8_t GetDwordRegisterList();
uint32_t GetStackWordSize();
// The allocation, index and return list numbers of a type class.
uint8_t AllocationListOf(TypeClass type_class);
// The class a live range starts from: its type's allocation list, a pair
// class folded.
uint8_t ConflictListOf(TypeClass type_class);
uint8_t IndexListOf(TypeClass type_class);

uint16_t AlignmentToIndexFlags(uint32_t alignment);
uint32_t GetIndexAlignment(uint16_t x_flags);
