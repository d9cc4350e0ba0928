// The intrinsic functions: the table of the 208 functions, the look-up of a
// name, the resolution of a generic name to the specific function that its
// argument type selects, the checks of a reference's arguments, and what a
// reference becomes: an in-line expansion, a folded constant or a call of
// the run-time routine of the specific name.  The checks work on the
// arguments reduced to their type codes and kinds; the expression
// analyser reaches them through the item-level entries at the end.
#pragma once

#include <array>
#include <cstdint>
#include <span>

struct StatementItem;
struct SymbolEntry;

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
    uint8_t type;                   // type code; the error type 15 is accepted silently
    uint8_t kind;                   // argument kind of ClassifyArgument: 0 expression ... 7 label
    bool constant;                  // a constant, which is converted to the wanted type
    bool allocatable;               // ALLOCATED's argument: an allocatable array, or a
                                    // CHARACTER*(*) variable neither dummy nor in COMMON
    StatementItem* item = nullptr;  // where its messages point, when known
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
// passed as arguments; cleared at unit start, read at unit end.  The
// clearing also forgets the unit's specific-name symbols and folded
// constants (freed with the unit), so it must run at every unit start.
void ClearUsedIntrinsics();
void MarkIntrinsicUsed(int number);
bool IsIntrinsicUsed(int number);

// ---- references in expressions ---------------------------------------------------
// The analyser's side of a reference NAME(arguments), in order:
//  1. pre-pass, a name followed by "(" that is neither an array nor a
//     substring: RecognizeIntrinsic;
//  2. reducing the arguments: each is written as any argument is, except
//     the one of a reference for which IntrinsicTakesArgumentUnwritten
//     holds (ISIZEOF, CHAR: the expansion may fold it);
//  3. the reference itself (before its list is released): when
//     IsIntrinsicReference, FinishIntrinsicReference instead of a call.
// A whole array, a subprogram name or a label may stand as an argument:
// the checks report the functions that do not take them (LI-10).

// The number kept in an intrinsic symbol's detail word: the low byte; the
// argument count of its latest reference sits above it.
int IntrinsicNumberOf(const SymbolEntry* symbol);

// The item names a function declared or recognised INTRINSIC.
bool IsIntrinsicReference(const StatementItem* item);

// A name with nothing declared of it but perhaps its type, that the
// table holds, becomes an intrinsic function on its first reference:
// INTRINSIC flags, the number in detail, LI-16 for an extension, and a
// specific name takes its result type (LI-15 when typed otherwise).  A name declared INTRINSIC is
// one already.  Returns whether the item is an intrinsic reference; the
// item's type follows its symbol's.
bool RecognizeIntrinsic(StatementItem* item);

// ISIZEOF and CHAR: the argument is left for the expansion to write, since
// it may fold into a constant.  The analyser asks this with the reference
// item at the first argument of its list.
bool IntrinsicTakesArgumentUnwritten(const StatementItem* reference);

// The reference, its arguments reduced and (but the unwritten one) on the
// operand stack, first argument on top.  FinishIntrinsicReference is the
// two steps below; false after an error, and the analyser abandons the
// expression.
bool FinishIntrinsicReference(StatementItem* item);

// The checks with their messages (LI-11, LI-12 and the argument checks);
// a generic name resolved to another specific is redirected to a symbol
// of that name (one declared INTRINSIC, or the unit's own on its
// intrinsic list); the argument count goes into the symbol, and
// ALLOCATED's CHARACTER*(*) argument becomes allocatable.
bool CheckIntrinsicArguments(StatementItem* item);

// After the checks: ISIZEOF and CHAR of a constant make the item that
// constant; the others write the in-line opcode or conversion, or the
// call of the run-time routine of the specific name (the function is
// marked used).  The item then holds the result.  An argument of another
// type than the specific takes (a constant, a short integer under
// IPromote) is converted in the stream: the first on top, the second
// through an exchange; MAX and MIN whose later argument needs one are
// taken in pairs in line instead of called.
void EmitIntrinsic(StatementItem* item);

// An argument that names a function declared INTRINSIC: LI-13 unless the
// specific name may be passed, else it is marked used.  kNoMessage also
// for an argument that is no intrinsic name.
int CheckPassedIntrinsic(const StatementItem* argument);
