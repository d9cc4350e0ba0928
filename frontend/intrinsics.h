// The intrinsic functions: the table of the 208 functions, the look-up of a
// name, the resolution of a generic name to the specific function that its
// argument type selects, and the checks of a reference's arguments.  The
// expression analyser calls these with the arguments reduced to their type
// codes and kinds, so the checks need none of its records; the in-line
// expansion reads the table through the same accessors.
#pragma once

#include <array>
#include <cstdint>
#include <span>

enum IntrinsicNumber : uint8_t {
#define INTRINSIC(name, ...) INTR_##name,
#include "frontend/intrinsic_table.def"
#undef INTRINSIC
};

constexpr int kIntrinsicCount = 208;
// Next-specific values that name no function.
constexpr uint8_t kChainEnd = 254;
constexpr uint8_t kNoChain = 255;

// The attribute word: argument type in bits 0-4, result type in bits 5-9.
constexpr uint16_t IA_ARGUMENT_MASK = 0x001F;
constexpr int IA_RESULT_SHIFT = 5;
constexpr uint16_t IA_RESULT_MASK = 0x03E0;
constexpr uint16_t IA_PASSABLE = 0x4000;  // the specific name may be an actual argument
constexpr uint16_t IA_GENERIC = 0x8000;
// Type codes of the attribute word that stand for any type.
constexpr uint8_t IT_ANY = 31;
constexpr uint8_t IT_VOLATILE_ANY = 15;

// The flags byte.
constexpr uint8_t IF_COUNT_MASK = 0x03;
constexpr uint8_t IF_EXTENSION = 0x04;  // not FORTRAN 77 standard
constexpr uint8_t IF_IN_LINE = 0x10;
// Argument-count classes (bits 0-1 of the flags byte).
constexpr uint8_t ARGS_ONE_OR_TWO = 0;
constexpr uint8_t ARGS_ONE = 1;
constexpr uint8_t ARGS_TWO = 2;
constexpr uint8_t ARGS_TWO_OR_MORE = 3;

// How a reference that is not a run-time call is expanded.
enum class IntrinsicExpansion : uint8_t {
    CALL,          // a call of the run-time routine named after the function
    OPCODE,        // in line through the row's opcode
    FEW,           // in line with fewer than three arguments, else a call (MAX, MIN)
    FOLD,          // folded to a constant (ISIZEOF)
    FOLD_OR_CALL,  // folded for a constant argument, else converted and called (CHAR)
};

constexpr uint16_t kNoOpcode = 0xFFFF;

struct IntrinsicEntry {
    const char* name;
    uint16_t attributes;
    uint8_t flags;
    uint8_t next;  // next specific of the chain, kChainEnd or kNoChain
    IntrinsicExpansion expansion;
    uint16_t opcode;  // IcOpcode of the in-line expansion, or kNoOpcode
};

// Indexed by intrinsic number; sorted by name.
extern const std::array<IntrinsicEntry, kIntrinsicCount> IntrinsicTable;

// The intrinsic number of the name (upper case, not terminated), or -1.
// VOLATILE is not found: only its own statement reaches it.
int LookupIntrinsic(const char* text, int length);

const char* IntrinsicName(int number);
int IntrinsicArgumentType(int number);  // bits 0-4 of the attribute word
int IntrinsicResultType(int number);    // bits 5-9 of the attribute word
bool IsGeneric(int number);
bool HasNoChain(int number);
bool IsInLine(int number);  // without a chain, or its in-line flag set
bool IsPassableIntrinsic(int number);
bool IsExtensionIntrinsic(int number);
int IntrinsicCountClass(int number);
int NextSpecific(int number);  // an intrinsic number, kChainEnd or kNoChain

// One argument of a reference, as the analyser classified it.
struct IntrinsicArgument {
    uint8_t type;      // type code; the error type 15 is accepted silently
    uint8_t kind;      // argument kind of ClassifyArgument: 0 expression ... 7 label
    bool constant;     // a constant, which is converted to the wanted type
    bool allocatable;  // ALLOCATED's argument: an allocatable array, or a
                       // CHARACTER*(*) variable neither dummy nor in COMMON
};

// No message was reported.
constexpr int kNoMessage = -1;

// What a reference stands for once its arguments are known.
struct IntrinsicChoice {
    int specific;  // the function the reference is compiled as; -1 after an error
    bool in_line;  // else a call of the run-time routine named IntrinsicName(specific)
    int message;   // the error reported, or kNoMessage
    bool ok() const { return specific >= 0; }
};

// On the first reference of a name found by LookupIntrinsic: reports LI-16
// for an extension and, for a non-generic function whose name was typed
// explicitly with another type, LI-15.  Returns the type the symbol takes
// (the result type), or -1 for a generic name, which keeps its own.
int RecognizeIntrinsic(int number, bool explicitly_typed, int declared_type);

// Walks a generic name's chain to the first function that takes the
// argument type (with the IPromote option INTEGER*1 and INTEGER*2 count as
// INTEGER); the end of the chain reports LI-12.  Any other function stands
// for itself.  in_line is the table's; CheckIntrinsicCall refines it by the
// arguments.
IntrinsicChoice ResolveGeneric(int number, int argument_type);

// The checks of the arguments against a specific function: their types
// (LI-14), their kinds (LI-10, LI-17, LI-18) and their count (AR-01).
// Returns the error reported, or kNoMessage.
int CheckIntrinsicArguments(int specific, std::span<const IntrinsicArgument> args);

// The whole reference: LI-11 without arguments, the resolution by the first
// argument's type, the argument checks, and the checks of the type
// conversions that the expansion makes (LI-08, LI-06, LI-07; CMPLX with two
// DOUBLE PRECISION arguments is DCMPLX).  Stops at the first error.  A
// reference compiled as a call is marked used.
IntrinsicChoice CheckIntrinsicCall(int number, std::span<const IntrinsicArgument> args);

// A name passed as an actual argument: LI-13 unless passable, else it is
// marked used.  Returns the error reported, or kNoMessage.
int CheckIntrinsicPassedAsArgument(int number);

// CHAR of a constant: the character of code 0 to 255; any other value
// reports LI-05 and gives "?".
uint8_t FoldCharConstant(int32_t value);

// The used-intrinsic set: the functions of the unit compiled as calls or
// passed as arguments; cleared at unit start, read at unit end.
void ClearUsedIntrinsics();
void MarkIntrinsicUsed(int number);
bool IsIntrinsicUsed(int number);
