// The symbol table of a program unit: every name the unit declares or uses,
// its constants (numeric and text pools), the implicit-typing rules and
// the temporaries that shadow symbols; plus the global table that keeps
// subprogram and COMMON-block names across the units of one source file so
// that conflicts between units can be reported.  At the end of a unit the
// table is walked once for unused, undefined and misplaced names.
//
// Records keep their 32-bit fields on a 64-bit host: a field that holds a
// record (a dimension, storage or definition record, a constant) holds a
// 32-bit handle from the record-handle table below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- record handles -----------------------------------------------------------
// Handles of the unit's records; 0 is none.  Handles with the top bit set
// belong to the file (global entries) and survive the unit.
uint32_t HandleOfRecord(void* record);
uint32_t HandleOfFileRecord(void* record);
void* RecordOfHandle(uint32_t handle);
template <class T>
T* RecordAs(uint32_t handle) {
    return static_cast<T*>(RecordOfHandle(handle));
}

// ---- symbols --------------------------------------------------------------------

// Class, bits 12-13 of the flags word, and the bits every class shares.
constexpr uint16_t SY_CLASS_MASK = 0x3000;
constexpr uint16_t SY_VARIABLE = 0x0000;
constexpr uint16_t SY_SUBPROGRAM = 0x1000;
constexpr uint16_t SY_CONSTANT = 0x2000;
constexpr uint16_t SY_COMMON = 0x3000;
constexpr uint16_t SY_CLASS_FIXED = 0x4000;
constexpr uint16_t SY_TYPED = 0x8000;
constexpr uint16_t SY_REFERENCED = 0x0002;

// Subprograms.
constexpr uint16_t SP_KIND_MASK = 0x0038;
constexpr uint16_t SP_EXTERNAL_NAME = 0x00;  // known only to be external or called
constexpr uint16_t SP_STATEMENT_FUNCTION = 0x08;
constexpr uint16_t SP_SUBROUTINE = 0x10;
constexpr uint16_t SP_REMOTE_BLOCK = 0x18;
constexpr uint16_t SP_FUNCTION = 0x20;
constexpr uint16_t SP_BLOCK_DATA = 0x28;
constexpr uint16_t SP_PROGRAM = 0x30;
constexpr uint16_t SP_UNNAMED = 0x01;
constexpr uint16_t SP_DEFINED = 0x04;  // REMOTE BLOCK defined
constexpr uint16_t SP_PASSED = 0x04;   // an intrinsic's name passed as an argument
constexpr uint16_t SP_EXTERNAL = 0x40;
constexpr uint16_t SP_INTRINSIC = 0x80;
constexpr uint16_t SP_INTRINSIC_USED = 0x200;
constexpr uint16_t SP_ENTRY_POINT = 0x400;
constexpr uint16_t SP_THIS_UNIT = 0x800;

// Variables.
constexpr uint16_t VR_SAVE = 0x01;
constexpr uint16_t VR_INITIALISED = 0x04;
constexpr uint16_t VR_BOUND = 0x08;  // used as a bound in an array declarator
constexpr uint16_t VR_SHADOWED = 0x10;
constexpr uint16_t VR_ARRAY = 0x20;
constexpr uint16_t VR_EQUIVALENCED = 0x40;
constexpr uint16_t VR_IN_COMMON = 0x80;
constexpr uint16_t VR_BY_VALUE = 0x100;
constexpr uint16_t VR_DUMMY = 0x200;
constexpr uint16_t VR_ENTRY_RESULT = 0x400;
constexpr uint16_t VR_UNIT_RESULT = 0x800;

// COMMON blocks.
constexpr uint16_t CB_SAVED = 0x01;
constexpr uint16_t CB_IN_BLOCK_DATA = 0x04;
constexpr uint16_t CB_HOLDS_EQUIVALENCE = 0x10;
constexpr uint16_t CB_SIZE_REPORTED = 0x80;
constexpr uint16_t CB_BLANK = 0x200;
constexpr uint16_t CB_INITIALISED = 0x400;

// typeBits: the type code in bits 0-3.
constexpr uint8_t TB_TYPE_MASK = 0x0f;
constexpr uint8_t TB_ASSIGNED = 0x10;
constexpr uint8_t TB_REFERENCED = 0x20;
constexpr uint8_t TB_VOLATILE = 0x40;
constexpr uint8_t TB_ALLOCATABLE = 0x80;

constexpr int kMaxNameLength = 32;
constexpr int kHashBuckets = 211;
constexpr uint8_t kTempNameLength = 0x81;  // nameLength of a temporary

// The head that symbols and temporaries share, so that the code-generation
// layer treats a temporary as a variable.
struct SymbolHead {
    SymbolHead* next;
    uint16_t flags;
    uint8_t typeBits;
    uint8_t nameLength;  // 1 to 32, or kTempNameLength
    uint32_t handle;     // the consumer's slot (back handle, browse record)
    uint32_t size;       // bytes; CHARACTER length; structure; COMMON block size
};

struct SymbolEntry : SymbolHead {
    uint32_t detail;   // dimension record, intrinsic, definition, label, constant, first member
    uint32_t storage;  // storage record; statement-function body
    char name[6];      // a longer name enlarges the record
};

// A temporary; link is the symbol it stands for (0 none).
struct TempEntry : SymbolHead {
    uint32_t link;
};

inline int TypeOf(const SymbolHead* s) {
    return s->typeBits & TB_TYPE_MASK;
}
inline bool IsTemp(const SymbolHead* s) {
    return s->nameLength == kTempNameLength;
}
inline uint16_t ClassOf(const SymbolHead* s) {
    return s->flags & SY_CLASS_MASK;
}

// Pool entry of a numeric constant; value holds length bytes.
struct ConstantEntry {
    ConstantEntry* next;
    uint32_t handle;
    uint8_t typeCode;
    uint8_t length;
    uint8_t value[16];
};

// Use marks of a text constant.
constexpr uint8_t TU_DATA = 1;
constexpr uint8_t TU_OTHER = 2;
constexpr uint8_t TU_PUSHED = 4;
constexpr uint8_t TU_PUSHED_AGAIN = 8;

struct TextConstant {
    TextConstant* next;
    uint32_t handle;
    uint32_t length;
    uint8_t useMark;
    char text[1];  // length characters
};

struct NamelistMember {
    NamelistMember* next;
    SymbolEntry* symbol;
};

struct NamelistGroup {
    NamelistGroup* next;
    NamelistMember* members;
    uint32_t words[2];
    uint8_t nameLength;
    char name[kMaxNameLength];
};

// One record per initial letter A to Z, then "$" and "_".
struct ImplicitRecord {
    uint8_t setInUnit;
    uint8_t typeCode;
    uint32_t size;
};

// ---- interfaces ------------------------------------------------------------------

int HashName(const char* text, int length);

// Finds or makes the local entry (the length cut to 32).  A shadowed
// variable yields the temporary that stands for it.
SymbolHead* LookupOrAddSymbol(const char* text, int length);
// Lookup and insertion without the shadow; null only when memory ran out.
SymbolEntry* LookupOrAddSymbolEntry(const char* text, int length);
// The local entry of the name, or null: nothing is inserted.
SymbolEntry* FindSymbolEntry(const char* text, int length);
// LookupOrAddSymbol, then the implicit type of the initial letter unless
// typed explicitly or INTRINSIC.
SymbolHead* DeclareName(const char* text, int length);
// DeclareName on the current item's name; fills the item's record, class
// word, size and type code.
SymbolHead* DeclareCurrentName();
SymbolEntry* MakeMainProgramSymbol();
SymbolEntry* MakeBlockDataSymbol();
// The symbol of the unit being compiled (null before its unit statement).
SymbolEntry* UnitSymbol();
void SetUnitSymbol(SymbolEntry* symbol);

SymbolEntry* DeclareCommonBlock(const char* text, int length);
SymbolEntry* DeclareBlankCommon();
SymbolEntry* DeclareCurrentCommonBlock();
NamelistGroup* FindNamelistGroup();
NamelistGroup* DeclareNamelistGroup();
// The local entry, or null; nothing is inserted.
SymbolEntry* LookupGlobalSymbol(const char* text, int length);
// The global entry of that name, or null.
SymbolEntry* FindGlobalEntry(const char* text, int length);

ConstantEntry* FindOrAddConstant(const void* value, int typeCode, int length);
// Reports CN-03 for a zero length; the use mark is ORed in.
TextConstant* FindOrAddTextConstant(const char* text, uint32_t length, uint8_t useMark);

int ImplicitType(uint8_t letter);
uint32_t ImplicitSize(uint8_t letter);
// False, changing nothing further, at the first letter already set in
// this unit.
bool SetImplicitRange(uint8_t first, uint8_t last, int typeCode, uint32_t size);
void ResetImplicitTable();

// Shadow temporaries.
constexpr uint16_t SH_SHADOW = 0x10;
constexpr uint16_t SH_DESCRIPTOR = 0x30;
constexpr uint16_t SH_PARAMETER = 0x110;
constexpr uint16_t SH_AREA = 0x50;
constexpr uint16_t SH_SPECIAL = 0xC10;
TempEntry* MakeShadowTemp(SymbolEntry* symbol, bool data_context = false);
void ReleaseShadowTemp(SymbolEntry* symbol);
TempEntry* MakeDescriptorShadow(SymbolEntry* symbol);
TempEntry* MakeParameterShadow(SymbolEntry* symbol);
TempEntry* MakeAreaShadow(SymbolEntry* symbol);
TempEntry* MakeSpecialShadow(SymbolEntry* symbol);
TempEntry* FindShadow(const SymbolEntry* symbol);
TempEntry* FindDescriptorShadow(const SymbolEntry* symbol);
TempEntry* FindParameterShadow(const SymbolEntry* symbol);
TempEntry* FindAreaShadow(const SymbolEntry* symbol);
// The unit's temporary list (the writer makes them, the table frees them).
void AddTemp(TempEntry* temp);

void ClearSymbolTables();
void ClearGlobalTable();
void ResetUnitSymbols();
// End-of-unit checks in the checking pass; the labels are checked by their
// own table just before.  They read the declarations of the statement
// processors, so they live above them (unit_symbol_checks.cpp).
void CheckUnitSymbols();
void FreeUnitSymbols();
void FreeAllSymbols();

// For the end-of-unit checks: the intrinsic names join the unit's list;
// a subprogram or COMMON block of the unit is entered into the global table
// and checked against the other units of the file; the unit's COMMON list,
// constants and temporaries go once checked.
void MergeIntrinsicNames();
void EnterGlobal(SymbolEntry* local);
void ReleaseCheckedUnitTables();
NamelistGroup* NamelistGroups();

// The declaration records that the statement processors keep per unit are
// reset and freed with the tables (set by the processors' side).
extern void (*ResetUnitDeclarationsHook)();
extern void (*FreeUnitDeclarationsHook)();

// Unit state the checks read.
extern bool UnitSaveAll;       // a SAVE without a list
extern bool UnitImplicitNone;  // IMPLICIT NONE is in effect

// Heads of the unit's lists, for walks by the rest of the compiler and the tests.
SymbolHead* LocalSymbols();
SymbolEntry* CommonBlocks();
SymbolHead* GlobalSymbols();
TempEntry* Temporaries();
ConstantEntry* Constants();
TextConstant* TextConstants();
// Intrinsic names go on their own list and are spliced in at the unit's end.
void AddIntrinsicName(SymbolEntry* symbol);

// The description of the entry's class for messages (VA-03 and others).
int ClassIndexOf(const SymbolEntry* symbol);
// The name as a string (temporaries: "").
std::string SymbolName(const SymbolHead* symbol);

// ---- array shapes -----------------------------------------------------------------
// An array's declarator as its symbol keeps it (type_statements.cpp parses
// it).

constexpr int kMaxDimensions = 7;  // ANSI X3.9-1978 5.1.1

// Flags of a DimensionRecord.
constexpr uint16_t DR_CONSTANT_LOW_MASK = 0x007f;  // bit i: dimension i has a constant lower bound
constexpr uint16_t DR_LAST_BOUND_ONE = 0x0080;     // in a subprogram, last upper bound 1
constexpr uint16_t DR_ASSUMED_SIZE = 0x0100;       // last upper bound "*"
constexpr uint16_t DR_IO_USED = 0x0200;            // used as an I/O item, format or unit
constexpr uint16_t DR_ADJUSTABLE = 0x0400;         // a bound is an expression
constexpr uint16_t DR_DEFERRED = 0x0800;           // allocatable, colons only
constexpr int kDimensionCountShift = 13;           // bits 13-15: the number of dimensions

struct DimensionBound {
    int32_t lower;
    int32_t upper;  // meaningless for an expression bound: it lives in the block
};

// Hung on an array's `detail` (as a handle) or on a structure field; it is
// allocated with only the bounds it uses.
struct DimensionRecord {
    uint32_t blockPosition;  // stream position of the bound computations, else 0
    uint16_t flags;
    uint32_t elementCount;  // product of the extents of a constant shape
    DimensionBound bounds[kMaxDimensions];
};

inline int DimensionCount(const DimensionRecord* d) {
    return d->flags >> kDimensionCountShift;
}
// Bytes of a record with n dimensions.
inline size_t DimensionRecordSize(int n) {
    return offsetof(DimensionRecord, bounds) + sizeof(DimensionBound) * static_cast<size_t>(n);
}
// The dimension record of an array symbol, or null.
DimensionRecord* DimensionOf(const SymbolEntry* array);
// Elements of an array (1 for a scalar); 0 for adjustable, assumed size or
// deferred shape.
uint32_t ArrayElementCount(const SymbolEntry* array);
// Frees the dimension record of an array symbol, as the unit's entries go.
void FreeDimensionRecord(SymbolEntry* symbol);
