// The intrinsic functions: the table built from intrinsic_table.def, the
// search of its names, generic resolution along the specific chains, the
// argument checks with their messages, and the references' code.  The
// checks see the arguments as type codes and kinds; only the item-level
// entries at the end read the analyser's records.
#include "frontend/intrinsics.h"

#include <array>
#include <bitset>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_format.h"
#include "frontend/ic_writer.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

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
// The unit's symbols of specific names (on its intrinsic list), and the
// constants that folded references became; both go with the unit.
std::array<SymbolEntry*, kIntrinsicCount> specific_symbols{};
std::deque<ConstantValue> folded_constants;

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
    if (arg.item) CurrentItem = arg.item;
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
    StatementItem* reference = CurrentItem;
    for (const IntrinsicArgument& arg : args) {
        int message = CheckOneArgument(specific, arg);
        if (message != kNoMessage) return message;
    }
    CurrentItem = reference;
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
            if (arg.item) CurrentItem = arg.item;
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

// CMPLX of two DOUBLE PRECISION parts builds a DOUBLE COMPLEX.
int ActsAs(int specific, std::span<const IntrinsicArgument> args) {
    if (specific == INTR_CMPLX && args.size() == 2 && args[0].type == TY_DOUBLE &&
        args[1].type == TY_DOUBLE)
        return INTR_DCMPLX;
    return specific;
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
    specific = ActsAs(specific, args);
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
    specific_symbols.fill(nullptr);
    folded_constants.clear();
}

void MarkIntrinsicUsed(int number) {
    if (Valid(number)) used_intrinsics.set(number);
}

bool IsIntrinsicUsed(int number) {
    return Valid(number) && used_intrinsics.test(number);
}

// ---- references in expressions ---------------------------------------------------

namespace {

// The texts of CHAR's folds: one character each, alive for the whole run.
constexpr std::array<char, 256> kCharacterCodes = [] {
    std::array<char, 256> codes{};
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<char>(i);
    return codes;
}();

constexpr uint32_t kDetailNumberMask = 0xFF;
constexpr int kDetailCountShift = 8;

int Kind(const StatementItem* item) {
    return item->operandKind & OK_KIND_MASK;
}

// The symbol of a name item; null for constants, values and temporaries.
SymbolEntry* NamedSymbol(const StatementItem* item) {
    int kind = Kind(item);
    if (kind != OK_VARIABLE && kind != OK_LIST && kind != OK_ARRAY) return nullptr;
    auto* h = static_cast<SymbolHead*>(item->record);
    if (!h || IsTemp(h)) return nullptr;
    return static_cast<SymbolEntry*>(h);
}

SymbolEntry* IntrinsicSymbol(const StatementItem* item) {
    SymbolEntry* s = NamedSymbol(item);
    if (!s || ClassOf(s) != SY_SUBPROGRAM || !(s->flags & SP_INTRINSIC)) return nullptr;
    return s;
}

uint32_t SizeOf(int type) {
    return type == TY_CHARACTER ? 1 : static_cast<uint32_t>(SizeOfTypeCode(type));
}

void SetType(StatementItem* item, int type, uint32_t size) {
    item->typeCode = static_cast<uint8_t>(type);
    item->size = size;
}

// The item now holds a value on the operand stack.
void MakeValue(StatementItem* item, int type, uint32_t size) {
    item->operandKind = OK_NONE | OK_ON_STACK;
    item->record = nullptr;
    item->value[0] = item->value[1] = 0;
    SetType(item, type, size);
}

ConstantValue* MakeConstant(StatementItem* item) {
    folded_constants.emplace_back();
    ConstantValue* c = &folded_constants.back();
    *c = ConstantValue{};
    item->operandKind = OK_CONSTANT;
    item->record = c;
    item->value[0] = item->value[1] = 0;
    return c;
}

// The argument items of a reference: "(" and each "," carry one; ")"
// ends the list.
std::vector<StatementItem*> ArgumentItems(StatementItem* reference) {
    std::vector<StatementItem*> items;
    for (StatementItem* a = reference->next; a && ItemHasOperand(a); a = a->next) {
        if (a->operatorCode == OPR_RBR || a->operatorCode == OPR_COL) break;
        items.push_back(a);
        if (!a->next || a->next->operatorCode == OPR_RBR) break;
    }
    return items;
}

bool Allocatable(const StatementItem* item) {
    SymbolEntry* s = NamedSymbol(item);
    if (!s || ClassOf(s) != SY_VARIABLE) return false;
    if (s->flags & VR_ARRAY) return (s->typeBits & TB_ALLOCATABLE) != 0;
    return TypeOf(s) == TY_CHARACTER && s->size == 0 && !(s->flags & (VR_DUMMY | VR_IN_COMMON));
}

std::vector<IntrinsicArgument> DescribeArguments(const std::vector<StatementItem*>& items) {
    std::vector<IntrinsicArgument> args;
    args.reserve(items.size());
    for (StatementItem* a : items)
        args.push_back({a->typeCode, static_cast<uint8_t>(ClassifyArgument(a)),
                        ItemConstant(a) != nullptr, Allocatable(a), a});
    return args;
}

// The symbol a reference to the specific name stands on: one declared
// INTRINSIC under that name, else the unit's own of the intrinsic list.
SymbolEntry* SpecificSymbol(const SymbolEntry* generic, int specific) {
    const char* name = IntrinsicName(specific);
    int length = static_cast<int>(std::strlen(name));
    SymbolEntry* declared = LookupGlobalSymbol(name, length);
    if (declared && ClassOf(declared) == SY_SUBPROGRAM && (declared->flags & SP_INTRINSIC))
        return declared;
    if (SymbolEntry* made = specific_symbols[static_cast<size_t>(specific)]) return made;
    size_t bytes = sizeof(SymbolEntry) + (length > 6 ? static_cast<size_t>(length - 6) : 0);
    auto* s = static_cast<SymbolEntry*>(AllocMemory(bytes));
    if (!s) return nullptr;
    std::memset(s, 0, bytes);
    s->nameLength = static_cast<uint8_t>(length);
    std::memcpy(s->name, name, static_cast<size_t>(length));
    s->flags = generic->flags | SY_REFERENCED;
    int result = IntrinsicResultType(specific);
    s->typeBits = static_cast<uint8_t>((generic->typeBits & ~TB_TYPE_MASK) | result);
    s->size = SizeOf(result);
    s->detail = static_cast<uint32_t>(specific);
    AddIntrinsicName(s);
    specific_symbols[static_cast<size_t>(specific)] = s;
    return s;
}

// The exchange of the two top operands; a COMPLEX operand fills two slots.
void WriteExchange(const StatementItem* top, const StatementItem* below) {
    bool tc = IsComplexType(top->typeCode) && top->typeCode != TY_XCOMPLEX;
    bool bc = IsComplexType(below->typeCode) && below->typeCode != TY_XCOMPLEX;
    IcWriteOpcode(tc && bc ? IC_CEXCHANGE
                  : bc     ? IC_CEXCHANGE_L
                  : tc     ? IC_CEXCHANGE_R
                           : IC_EXCHANGE);
}

void ConvertTop(StatementItem* item, int type) {
    IcEmitConvert(item->typeCode, item->size, type, SizeOf(type));
    MakeValue(item, type, SizeOf(type));
}

// The arguments the specific takes in another type (constants, and the
// integer kinds under IPromote) are converted to it: the first on top of
// the stack, the second from under it.  Deeper ones cannot be reached.
void ConvertArguments(int specific, std::span<StatementItem* const> args) {
    int wanted = IntrinsicArgumentType(specific);
    if (wanted > TY_STRUCTURE) return;
    if (!args.empty() && args[0]->typeCode != wanted) ConvertTop(args[0], wanted);
    if (args.size() >= 2 && args[1]->typeCode != wanted) {
        WriteExchange(args[0], args[1]);
        ConvertTop(args[1], wanted);
        WriteExchange(args[1], args[0]);
    }
}

// ISIZEOF: a variable's size (a STRUCTURE's structure size), a whole
// array's element size times its element count, a constant's length or
// size.  Computed in 64 bits; a size past INTEGER is held at its largest.
int32_t SizeOfOperand(const StatementItem* item) {
    uint64_t bytes = item->size;
    if (ConstantValue* c = ItemConstant(item)) {
        bytes = c->typeCode == TY_CHARACTER ? c->length : item->size;
    } else if (SymbolEntry* s = NamedSymbol(item)) {
        bytes = TypeOf(s) == TY_STRUCTURE ? StructureSize(s->size) : s->size;
        if (Kind(item) == OK_ARRAY) bytes *= ArrayElementCount(s);
    }
    constexpr uint64_t kLargest = 0x7FFFFFFF;
    return static_cast<int32_t>(bytes > kLargest ? kLargest : bytes);
}

void FoldSize(StatementItem* item, const StatementItem* argument) {
    int32_t bytes = SizeOfOperand(argument);
    SetIntegerConstant(MakeConstant(item), bytes);
    SetType(item, TY_INTEGER, 4);
}

// A constant of another numeric type is taken as the INTEGER it converts to.
void FoldChar(StatementItem* item, const StatementItem* argument) {
    ConstantValue value = *ItemConstant(argument);
    if (!IsIntegerType(value.typeCode)) ConvertConstant(&value, TY_INTEGER, 4);
    uint8_t code = FoldCharConstant(ConstantInteger(value));
    ConstantValue* c = MakeConstant(item);
    c->typeCode = TY_CHARACTER;
    c->text = &kCharacterCodes[code];
    c->length = c->size = 1;
    SetType(item, TY_CHARACTER, 1);
}

// The type and size of the result: the row's, but "any" is the argument's;
// HFIX gives INTEGER*2, REAL of a DOUBLE or EXTENDED COMPLEX DOUBLE
// PRECISION.
void ResultOf(int specific, const StatementItem* first, int* type, uint32_t* size) {
    int t = IntrinsicResultType(specific);
    if (t == IT_ANY || t == IT_VOLATILE_ANY) {
        *type = first->typeCode;
        *size = first->size;
        return;
    }
    if (specific == INTR_HFIX) t = TY_INTEGER2;
    if (specific == INTR_REAL && (first->typeCode == TY_DCOMPLEX || first->typeCode == TY_XCOMPLEX))
        t = TY_DOUBLE;
    *type = t;
    *size = SizeOf(t);
}

// The in-line forms, the arguments on the stack.
void EmitInLine(StatementItem* item, int specific, std::span<StatementItem* const> args) {
    const IntrinsicEntry& row = IntrinsicTable[static_cast<size_t>(specific)];
    StatementItem* first = args[0];
    int result = 0;
    uint32_t size = 0;
    ResultOf(specific, first, &result, &size);
    switch (row.opcode) {
        case IC_CONVERT:
            ConvertTop(first, result);
            break;
        case IC_CMPLX:
        case IC_DCMPLX:
        case IC_QCMPLX:
            if (args.size() == 1) {
                ConvertTop(first, result);
            } else {
                IcWriteOpcode(static_cast<IcOpcode>(row.opcode));
                IcWriteTypeOfItem(first);
            }
            break;
        case IC_ALLOCATED: {
            // A CHARACTER*(*) variable's pointer is fetched first.
            constexpr int kFetchPointer = 32;
            IcWriteOpcode(IC_ALLOCATED);
            IcWriteWord(Kind(first) == OK_ARRAY ? 0 : kFetchPointer);
            break;
        }
        default: {
            ConvertArguments(specific, args);
            const IcOpcodeLayout& layout = IcOpcodeTable[row.opcode];
            IcWriteOpcode(static_cast<IcOpcode>(row.opcode));
            bool pair_written = false;
            for (int i = 0; i < layout.operand_count; ++i) {
                if (layout.operands[static_cast<size_t>(i)] == IcOperandKind::TP) {
                    IcWriteItemTypes(first, args[1]);
                    pair_written = true;
                } else if (pair_written) {
                    IcWriteTypeCode(result, size);  // MAX and MIN: the result's type
                } else {
                    IcWriteTypeOfItem(first);
                }
            }
            break;
        }
    }
    MakeValue(item, result, size);
}

// Whether an argument past the second wants a conversion, which a call
// could not get: the stream reaches only the two top operands.
bool DeepArgumentConverts(int specific, std::span<StatementItem* const> args) {
    int wanted = IntrinsicArgumentType(specific);
    for (size_t i = 2; i < args.size(); ++i)
        if (wanted <= TY_STRUCTURE && args[i]->typeCode != wanted) return true;
    return false;
}

// MAX and MIN in pairs: each step leaves its result on top, the next
// argument under it.
void EmitPairwise(StatementItem* item, int specific, std::span<StatementItem* const> args) {
    auto opcode = static_cast<IcOpcode>(IntrinsicTable[static_cast<size_t>(specific)].opcode);
    int wanted = IntrinsicArgumentType(specific);
    int result = 0;
    uint32_t size = 0;
    ResultOf(specific, args[0], &result, &size);
    StatementItem* top = args[0];
    if (top->typeCode != wanted) ConvertTop(top, wanted);
    for (StatementItem* next : args.subspan(1)) {
        if (next->typeCode != wanted) {
            WriteExchange(top, next);
            ConvertTop(next, wanted);
            WriteExchange(next, top);
        }
        IcWriteOpcode(opcode);
        IcWriteItemTypes(top, next);
        IcWriteTypeCode(result, size);
        MakeValue(top, result, size);
    }
    MakeValue(item, result, size);
}

void EmitCall(StatementItem* item, int specific, std::span<StatementItem* const> args) {
    ConvertArguments(specific, args);
    if (SymbolEntry* s = NamedSymbol(item)) s->flags |= SP_INTRINSIC_USED;
    IcEmitCall(item, args[0]);
    int result = 0;
    uint32_t size = 0;
    ResultOf(specific, args[0], &result, &size);
    MakeValue(item, result, size);
}

}  // namespace

int IntrinsicNumberOf(const SymbolEntry* symbol) {
    return static_cast<int>(symbol->detail & kDetailNumberMask);
}

bool IsIntrinsicReference(const StatementItem* item) {
    return IntrinsicSymbol(item) != nullptr;
}

bool RecognizeIntrinsic(StatementItem* item) {
    if (IntrinsicSymbol(item)) return true;
    // A variable with nothing declared but perhaps its type.
    SymbolEntry* s = NamedSymbol(item);
    if (!s || (s->flags & ~SY_TYPED)) return false;
    int number = LookupIntrinsic(s->name, s->nameLength);
    if (number < 0) return false;
    CurrentItem = item;
    int type = RecognizeIntrinsic(number, (s->flags & SY_TYPED) != 0, TypeOf(s));
    s->flags |= SY_SUBPROGRAM | SP_FUNCTION | SP_INTRINSIC;
    s->detail = static_cast<uint32_t>(number);
    if (type >= 0) {
        s->typeBits = static_cast<uint8_t>((s->typeBits & ~TB_TYPE_MASK) | type);
        s->size = SizeOf(type);
    }
    item->classWord = s->flags;
    SetType(item, TypeOf(s), s->size);
    return true;
}

bool IntrinsicTakesArgumentUnwritten(const StatementItem* reference) {
    const SymbolEntry* s = IntrinsicSymbol(reference);
    if (!s) return false;
    int number = IntrinsicNumberOf(s);
    return number == INTR_ISIZEOF || number == INTR_CHAR;
}

bool CheckIntrinsicArguments(StatementItem* item) {
    SymbolEntry* s = IntrinsicSymbol(item);
    if (!s) return false;
    std::vector<StatementItem*> items = ArgumentItems(item);
    std::vector<IntrinsicArgument> args = DescribeArguments(items);
    int number = IntrinsicNumberOf(s);
    CurrentItem = item;
    IntrinsicChoice choice = CheckIntrinsicCall(number, args);
    if (!choice.ok()) return false;
    // The specific of a generic name has a symbol of its own.
    int specific = choice.specific;
    if (specific != number && NextSpecific(number) != kNoChain) {
        if (SymbolEntry* named = SpecificSymbol(s, specific)) {
            item->record = named;
            item->classWord = named->flags;
            s = named;
        }
    }
    constexpr uint32_t kMaxCount = 0xFF;
    uint32_t count = items.size() < kMaxCount ? static_cast<uint32_t>(items.size()) : kMaxCount;
    s->detail = (s->detail & kDetailNumberMask) | count << kDetailCountShift;
    if (specific == INTR_ALLOCATED) {
        SymbolEntry* variable = NamedSymbol(items[0]);
        if (variable) variable->typeBits |= TB_ALLOCATABLE;
    }
    return true;
}

void EmitIntrinsic(StatementItem* item) {
    SymbolEntry* s = IntrinsicSymbol(item);
    if (!s) return;
    std::vector<StatementItem*> items = ArgumentItems(item);
    if (items.empty()) return;
    std::vector<IntrinsicArgument> args = DescribeArguments(items);
    int specific = ActsAs(IntrinsicNumberOf(s), args);
    if (specific == INTR_ISIZEOF) {
        FoldSize(item, items[0]);
        return;
    }
    if (specific == INTR_CHAR && args[0].constant) {
        FoldChar(item, items[0]);
        return;
    }
    // The argument left unwritten, and any the analyser did not write.
    for (auto a = items.rbegin(); a != items.rend(); ++a) IcEmitOperand(*a);
    if (ExpandsInLine(specific, args))
        EmitInLine(item, specific, items);
    else if (IntrinsicTable[static_cast<size_t>(specific)].expansion == IntrinsicExpansion::FEW &&
             DeepArgumentConverts(specific, items))
        EmitPairwise(item, specific, items);
    else
        EmitCall(item, specific, items);
}

bool FinishIntrinsicReference(StatementItem* item) {
    if (!CheckIntrinsicArguments(item)) return false;
    EmitIntrinsic(item);
    return true;
}

int CheckPassedIntrinsic(const StatementItem* argument) {
    SymbolEntry* s = IntrinsicSymbol(argument);
    if (!s || Kind(argument) != OK_VARIABLE) return kNoMessage;
    int message = CheckIntrinsicPassedAsArgument(IntrinsicNumberOf(s));
    // The code generator names a passed intrinsic by its by-address form.
    if (message == kNoMessage) s->flags |= SP_INTRINSIC_USED | SP_PASSED;
    return message;
}
