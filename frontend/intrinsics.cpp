// The intrinsic functions: the table built from intrinsic_table.def, the
// search of its names, generic resolution along the specific chains, and
// the argument checks with their messages.  Nothing here reads the
// analyser's records; the references arrive as type codes and kinds.
#include "frontend/intrinsics.h"

#include <array>
#include <bitset>
#include <initializer_list>
#include <string_view>

#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/ic_format.h"
#include "frontend/options.h"

namespace {

// The words of the table's columns.
namespace columns {
constexpr uint8_t L = TY_LOGICAL, I1 = TY_INTEGER1, I2 = TY_INTEGER2, I = TY_INTEGER;
constexpr uint8_t R = TY_REAL, D = TY_DOUBLE, C = TY_COMPLEX, DC = TY_DCOMPLEX;
constexpr uint8_t CH = TY_CHARACTER, ANY = IT_ANY, VOL = IT_VOLATILE_ANY;
constexpr uint8_t G = 1, P = 2, X = 4;
constexpr uint8_t INTR_END = kChainEnd, INTR_NONE = kNoChain;
constexpr uint16_t NO_OPCODE = kNoOpcode;
using enum IntrinsicExpansion;
}  // namespace columns

constexpr IntrinsicEntry MakeEntry(const char* name, uint8_t argument, uint8_t result,
                                   uint8_t marks, uint8_t count, uint8_t next,
                                   IntrinsicExpansion expansion, uint16_t opcode) {
    uint16_t attributes = static_cast<uint16_t>(argument | result << IA_RESULT_SHIFT);
    if (marks & columns::P) attributes |= IA_PASSABLE;
    if (marks & columns::G) attributes |= IA_GENERIC;
    uint8_t flags = count;
    if (marks & columns::X) flags |= IF_EXTENSION;
    if (expansion != IntrinsicExpansion::CALL) flags |= IF_IN_LINE;
    return {name, attributes, flags, next, expansion, opcode};
}

constexpr std::array<IntrinsicEntry, kIntrinsicCount> BuildTable() {
    using namespace columns;
    return {{
#define INTRINSIC(name, argument, result, marks, count, next, expansion, opcode) \
    MakeEntry(#name, argument, result, marks, count, INTR_##next, expansion, opcode),
#include "frontend/intrinsic_table.def"
#undef INTRINSIC
    }};
}

// The search depends on the order; VOLATILE, outside the search, sorts
// last as well.
constexpr bool NamesSorted(const std::array<IntrinsicEntry, kIntrinsicCount>& table) {
    for (int n = 1; n < kIntrinsicCount; ++n)
        if (!(std::string_view(table[n - 1].name) < std::string_view(table[n].name))) return false;
    return true;
}

static_assert(INTR_VOLATILE + 1 == kIntrinsicCount);
static_assert(NamesSorted(BuildTable()));

}  // namespace

const std::array<IntrinsicEntry, kIntrinsicCount> IntrinsicTable = BuildTable();

namespace {

// Entries 0 to 206 are searched; VOLATILE stays out of the search.
constexpr int kSearched = INTR_VOLATILE;

std::bitset<kIntrinsicCount> used_intrinsics;

bool Valid(int number) {
    return number >= 0 && number < kIntrinsicCount;
}

bool Promote() {
    return (Options.general & GEN_IPROMOTE) != 0;
}

bool IsOneOf(int number, std::initializer_list<int> set) {
    for (int n : set)
        if (n == number) return true;
    return false;
}

bool TypeAccepted(int specific, const IntrinsicArgument& arg) {
    int wanted = IntrinsicArgumentType(specific);
    int found = arg.type;
    if (found == wanted || wanted == IT_ANY || wanted == IT_VOLATILE_ANY) return true;
    if (arg.constant && IsNumericType(found) && IsNumericType(wanted)) return true;
    // The conversions take their argument of any type.
    if (IsOneOf(specific,
                {INTR_CMPLX, INTR_DBLE, INTR_DCMPLX, INTR_INT, INTR_QCMPLX, INTR_QEXT, INTR_REAL}))
        return true;
    if (wanted == TY_INTEGER && IsIntegerType(found))
        return Promote() || IsOneOf(specific, {INTR_CHAR, INTR_DFLOAT, INTR_FLOAT});
    return false;
}

// Argument kinds of ClassifyArgument that checks tell apart.
constexpr uint8_t kKindVariable = 1;
constexpr uint8_t kKindWholeArray = 4;

int CheckOneArgument(int specific, const IntrinsicArgument& arg) {
    if (arg.type == TY_ERROR) return kNoMessage;  // reported where it failed
    switch (specific) {
        case INTR_ALLOCATED:
            if (arg.allocatable) return kNoMessage;
            ReportError(msg::LI_17);
            return msg::LI_17;
        case INTR_ISIZEOF:
            if (arg.constant || arg.kind == kKindVariable || arg.kind == kKindWholeArray)
                return kNoMessage;
            ReportError(msg::LI_18);
            return msg::LI_18;
        case INTR_LOC:
        case INTR_VOLATILE:
            return kNoMessage;
        default:
            break;
    }
    if (!TypeAccepted(specific, arg)) {
        ReportTwoTypesError(msg::LI_14, IntrinsicArgumentType(specific), arg.type);
        return msg::LI_14;
    }
    // A whole array, a subprogram name or an alternate-return label.
    if (arg.kind >= kKindWholeArray && arg.kind <= 7) {
        ReportOperandKindError(msg::LI_10, arg.kind);
        return msg::LI_10;
    }
    return kNoMessage;
}

bool CountFits(int count_class, size_t count) {
    switch (count_class) {
        case ARGS_ONE:
            return count == 1;
        case ARGS_TWO:
            return count == 2;
        case ARGS_TWO_OR_MORE:
            return count >= 2;
        default:
            return count == 1 || count == 2;
    }
}

// named: the function the reference names, for AR-01.
int CheckArguments(int named, int specific, std::span<const IntrinsicArgument> args) {
    if (args.empty()) {
        ReportError(msg::LI_11);
        return msg::LI_11;
    }
    for (const IntrinsicArgument& arg : args) {
        int message = CheckOneArgument(specific, arg);
        if (message != kNoMessage) return message;
    }
    if (!CountFits(IntrinsicCountClass(specific), args.size())) {
        ReportError(msg::AR_01, IntrinsicName(named));
        return msg::AR_01;
    }
    return kNoMessage;
}

// The conversions (generic names without a chain) need numeric arguments,
// and the COMPLEX constructors two parts of one type that is not COMPLEX.
int CheckConversions(int named, int specific, std::span<const IntrinsicArgument> args) {
    if (!IsGeneric(specific) || !HasNoChain(specific) ||
        IsOneOf(specific, {INTR_LOC, INTR_VOLATILE}))
        return kNoMessage;
    for (const IntrinsicArgument& arg : args) {
        if (arg.type != TY_ERROR && !IsNumericType(arg.type)) {
            ReportTypeError(msg::LI_08, arg.type);
            return msg::LI_08;
        }
    }
    if (!IsOneOf(specific, {INTR_CMPLX, INTR_DCMPLX, INTR_QCMPLX}) || args.size() != 2)
        return kNoMessage;
    int first = args[0].type, second = args[1].type;
    if (first == TY_ERROR || second == TY_ERROR) return kNoMessage;
    if (IsComplexType(first) && IsComplexType(second)) {
        ReportError(msg::LI_06, IntrinsicName(named));
        return msg::LI_06;
    }
    if (first != second) {
        ReportError(msg::LI_07, IntrinsicName(named));
        return msg::LI_07;
    }
    return kNoMessage;
}

bool ExpandsInLine(int specific, std::span<const IntrinsicArgument> args) {
    switch (IntrinsicTable[specific].expansion) {
        case IntrinsicExpansion::CALL:
            return false;
        case IntrinsicExpansion::FEW:
            return args.size() < 3;
        case IntrinsicExpansion::FOLD_OR_CALL:
            return args[0].constant;
        default:
            return true;
    }
}

constexpr IntrinsicChoice kFailed{-1, false, kNoMessage};

}  // namespace

int LookupIntrinsic(const char* text, int length) {
    std::string_view name(text, length > 0 ? static_cast<size_t>(length) : 0);
    int low = 0, high = kSearched - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int order = name.compare(IntrinsicTable[middle].name);
        if (order == 0) return middle;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

const char* IntrinsicName(int number) {
    return Valid(number) ? IntrinsicTable[number].name : "";
}

int IntrinsicArgumentType(int number) {
    return IntrinsicTable[number].attributes & IA_ARGUMENT_MASK;
}

int IntrinsicResultType(int number) {
    return (IntrinsicTable[number].attributes & IA_RESULT_MASK) >> IA_RESULT_SHIFT;
}

bool IsGeneric(int number) {
    return (IntrinsicTable[number].attributes & IA_GENERIC) != 0;
}

bool HasNoChain(int number) {
    return IntrinsicTable[number].next == kNoChain;
}

bool IsInLine(int number) {
    return HasNoChain(number) || (IntrinsicTable[number].flags & IF_IN_LINE);
}

bool IsPassableIntrinsic(int number) {
    return (IntrinsicTable[number].attributes & IA_PASSABLE) != 0;
}

bool IsExtensionIntrinsic(int number) {
    return (IntrinsicTable[number].flags & IF_EXTENSION) != 0;
}

int IntrinsicCountClass(int number) {
    return IntrinsicTable[number].flags & IF_COUNT_MASK;
}

int NextSpecific(int number) {
    return IntrinsicTable[number].next;
}

int RecognizeIntrinsic(int number, bool explicitly_typed, int declared_type) {
    if (!Valid(number)) return -1;
    if (IsExtensionIntrinsic(number)) ReportExtension(msg::LI_16, IntrinsicName(number));
    if (IsGeneric(number)) return -1;
    int result = IntrinsicResultType(number);
    if (explicitly_typed && declared_type != result) ReportError(msg::LI_15);
    return result;
}

IntrinsicChoice ResolveGeneric(int number, int argument_type) {
    if (!Valid(number)) return kFailed;
    if (!IsGeneric(number) || HasNoChain(number)) return {number, IsInLine(number), kNoMessage};
    if (argument_type == TY_ERROR) return kFailed;
    int wanted = Promote() && IsIntegerType(argument_type) ? TY_INTEGER : argument_type;
    // The chains are disjoint and end, so the walk needs no guard beyond
    // the table's bounds.
    for (int n = number; Valid(n); n = IntrinsicTable[n].next)
        if (IntrinsicArgumentType(n) == wanted) return {n, IsInLine(n), kNoMessage};
    ReportTypeError(msg::LI_12, argument_type);
    return {-1, false, msg::LI_12};
}

int CheckIntrinsicArguments(int specific, std::span<const IntrinsicArgument> args) {
    if (!Valid(specific)) return kNoMessage;
    return CheckArguments(specific, specific, args);
}

IntrinsicChoice CheckIntrinsicCall(int number, std::span<const IntrinsicArgument> args) {
    if (!Valid(number)) return kFailed;
    if (args.empty()) {
        ReportError(msg::LI_11);
        return {-1, false, msg::LI_11};
    }
    IntrinsicChoice choice = ResolveGeneric(number, args[0].type);
    if (!choice.ok()) return choice;
    int specific = choice.specific;
    int message = CheckArguments(number, specific, args);
    if (message == kNoMessage) message = CheckConversions(number, specific, args);
    if (message != kNoMessage) return {-1, false, message};
    if (specific == INTR_CMPLX && args.size() == 2 && args[0].type == TY_DOUBLE &&
        args[1].type == TY_DOUBLE)
        specific = INTR_DCMPLX;
    bool in_line = ExpandsInLine(specific, args);
    if (!in_line) MarkIntrinsicUsed(specific);
    return {specific, in_line, kNoMessage};
}

int CheckIntrinsicPassedAsArgument(int number) {
    if (!Valid(number)) return kNoMessage;
    if (!IsPassableIntrinsic(number)) {
        ReportError(msg::LI_13);
        return msg::LI_13;
    }
    MarkIntrinsicUsed(number);
    return kNoMessage;
}

uint8_t FoldCharConstant(int32_t value) {
    // The message names the range, so negative values are refused too.
    if (value >= 0 && value <= 255) return static_cast<uint8_t>(value);
    ReportError(msg::LI_05);
    return '?';
}

void ClearUsedIntrinsics() {
    used_intrinsics.reset();
}

void MarkIntrinsicUsed(int number) {
    if (Valid(number)) used_intrinsics.set(number);
}

bool IsIntrinsicUsed(int number) {
    return Valid(number) && used_intrinsics.test(number);
}
