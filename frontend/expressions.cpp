// The expression analyser; see expressions.h.  The walk keeps the items to
// the left of the current one on a stack and looks up, for the operator
// classes of the current and the next item, the action to take.  With the
// matrix below it gives the precedence of ANSI X3.9-1978 6: ** binds
// tightest and groups from the right, then * and /, + and -, //, the
// relational operators, .NOT., .AND., .OR., and .EQV./.NEQV. last.
#include "frontend/expressions.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "frontend/browse.h"
#include "frontend/compile_state.h"
#include "frontend/control_blocks.h"
#include "frontend/diagnostics.h"
#include "frontend/ic_writer.h"
#include "frontend/intrinsics.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/references.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

uint16_t ExpressionContext = 0;
const SymbolHead* DeclaredArray = nullptr;

namespace {

// ---- tables ---------------------------------------------------------------------

// Class of each operator code 0 to 31.
constexpr uint8_t kOperatorClass[32] = {
    0,  1,  2,  3,  4,  5,  6, 16, 17, 0,  // PHI TRM FBR LBR COM COL EQU RBR DPT AST
    11, 11, 11, 11, 11, 11,                // EQ NE LT GE LE GT
    7,  7,  8,  9,  10, 17,                // EQV NEQV OR AND NOT FLD
    0,  0,  0,  0,                         // unused
    12, 12, 13, 13, 14, 15,                // PLS MIN MUL DIV EXP CAT
};

// Actions of the walk.
enum Action : uint8_t {
    A_PAREN_ERROR = 0,     // PC-03
    A_SEQUENCE_ERROR = 1,  // SX-02
    A_TARGET_ERROR = 2,    // EQ-01
    A_TWO_RELATIONS = 3,   // MD-01
    A_SEQUENCE_LEFT = 4,   // SX-02 at the previous item
    A_REFERENCE = 5,
    A_FINISH = 6,
    A_EMPTY_LOW = 7,
    A_OPERATION = 8,
    A_ARGUMENT = 9,
    A_PARENTHESES = 10,
    A_CAT_11 = 11,
    A_MISSING_OPERATOR = 12,  // SX-14 at the previous item
    A_MOVE_LEFT = 13,
    A_CAT_14 = 14,
    A_CAT_15 = 15,
    A_CAT_16 = 16,
    A_CAT_17 = 17,
    A_OPERAND_LEFT = 18,
    A_EMPTY_HIGH = 19,
    A_COLON_ARGUMENT = 20,
    A_CAT_21 = 21,
    A_PAREN_VALUE = 22,
    A_CAT_23 = 23,
};

// Row: class of the current item's operator; column: class of the next's.
constexpr uint8_t kActions[18][18] = {
    // 0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17
    {12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 8},  // 0 none
    {12, 6, 5, 10, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 11, 0, 8},                // 1 terminator
    {12, 0, 5, 10, 9, 20, 2, 8, 8, 8, 8, 8, 8, 8, 8, 11, 9, 8},               // 2 "(" of a list
    {12, 0, 5, 10, 13, 7, 2, 8, 8, 8, 8, 8, 8, 8, 8, 15, 22, 8},              // 3 "("
    {12, 4, 5, 10, 9, 4, 2, 8, 8, 8, 8, 8, 8, 8, 8, 11, 9, 8},                // 4 ","
    {12, 4, 5, 10, 4, 4, 2, 1, 1, 1, 1, 1, 8, 8, 8, 1, 19, 8},                // 5 ":"
    {12, 18, 5, 10, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 14, 0, 8},               // 6 "="
    {12, 13, 5, 10, 13, 1, 2, 13, 8, 8, 8, 8, 8, 8, 8, 11, 13, 8},            // 7 .EQV.
    {12, 13, 5, 10, 13, 1, 2, 13, 8, 8, 8, 8, 8, 8, 8, 11, 13, 8},            // 8 .OR.
    {12, 13, 5, 10, 13, 1, 2, 13, 13, 8, 8, 8, 8, 8, 8, 11, 13, 8},           // 9 .AND.
    {12, 13, 5, 10, 13, 1, 2, 13, 13, 13, 4, 8, 8, 8, 8, 11, 13, 8},          // 10 .NOT.
    {12, 13, 5, 10, 13, 1, 2, 13, 13, 13, 4, 3, 8, 8, 8, 11, 13, 8},          // 11 relational
    {12, 13, 5, 10, 13, 13, 2, 13, 13, 13, 4, 13, 13, 8, 8, 16, 13, 8},       // 12 + -
    {12, 13, 5, 10, 13, 13, 2, 13, 13, 13, 4, 13, 13, 13, 8, 16, 13, 8},      // 13 * /
    {12, 13, 5, 10, 13, 13, 2, 13, 13, 13, 4, 13, 13, 13, 8, 16, 13, 8},      // 14 **
    {12, 16, 5, 10, 16, 1, 2, 16, 16, 16, 16, 16, 8, 8, 8, 16, 17, 8},        // 15 //
    {12, 13, 4, 4, 13, 13, 13, 13, 13, 13, 4, 23, 13, 13, 13, 21, 13, 13},    // 16 ")"
    {12, 18, 5, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 16, 18, 8},   // 17 field
};

// Operator index of ReduceOperation: relational operators are 9, the others
// the low four bits of their code.
constexpr int kRelationalIndex = 9;
int OperatorIndex(int op) {
    return op >= OPR_EQ && op <= OPR_GT ? kRelationalIndex : op & 0x0f;
}

// Operand type classes of the validity table.
enum TypeClass : uint8_t {
    TC_UNARY,
    TC_LOG,
    TC_INT,
    TC_FLOAT,
    TC_CPLX,
    TC_CHAR,
    TC_STRUCT,
    TC_OTHER
};

TypeClass ClassOfType(int type) {
    if (type < 0) return TC_UNARY;
    if (IsLogicalType(type)) return TC_LOG;
    if (IsIntegerType(type)) return TC_INT;
    if (type >= TY_REAL && type <= TY_EXTENDED) return TC_FLOAT;
    if (IsComplexType(type)) return TC_CPLX;
    if (type == TY_CHARACTER) return TC_CHAR;
    if (type == TY_STRUCTURE) return TC_STRUCT;
    return TC_OTHER;
}

// Operator indexes allowed per (left class, right class), one bit each:
// .EQV. 0, .NEQV. 1, .OR. 2, .AND. 3, .NOT. 4, % 5, = 6, . 8,
// relational 9, + 10, - 11, * 12, / 13, ** 14, // 15.
constexpr uint16_t B(int i) {
    return static_cast<uint16_t>(1u << i);
}
constexpr uint16_t kLogicalOps = B(0) | B(1) | B(2) | B(3);
constexpr uint16_t kArithmeticOps = B(10) | B(11) | B(12) | B(13) | B(14);
constexpr uint16_t kMixed = B(6) | B(9) | kArithmeticOps;
constexpr uint16_t kField = B(5) | B(8);

constexpr uint16_t kAllowed[8][8] = {
    //           UNARY LOG             INT                    FLOAT   CPLX    CHAR STRUCT OTHER
    /* UNARY  */ {0, B(4), B(4) | B(10) | B(11), B(10) | B(11), B(10) | B(11), 0, 0, 0},
    /* LOG    */ {0, kLogicalOps | B(6), 0, 0, 0, 0, 0, 0},
    /* INT    */ {0, 0, kLogicalOps | kMixed, kMixed, kMixed, 0, 0, 0},
    /* FLOAT  */ {0, 0, kMixed, kMixed, kMixed, 0, 0, 0},
    /* CPLX   */ {0, 0, kMixed, kMixed, kMixed, 0, 0, 0},
    /* CHAR   */ {0, 0, 0, 0, 0, B(6) | B(9) | B(15), 0, 0},
    /* STRUCT */ {0, kField, kField, kField, kField, kField, kField | B(6), kField},
    /* OTHER  */ {0, 0, 0, 0, 0, 0, 0, 0},
};

// ---- analyser state -------------------------------------------------------------

std::vector<StatementItem*> stack;
bool aborted = false;
bool last_failed = false;

// Constants of the items; they live as long as the statement's items.
std::deque<ConstantValue> constants;
std::deque<std::string> joined_texts;  // folded concatenations
const StatementItem* constants_owner = nullptr;
uint32_t constants_statement = 0;

ConstantValue* NewConstant(StatementItem* item) {
    if (FirstItem != constants_owner || StatementCount != constants_statement) {
        constants.clear();
        joined_texts.clear();
        constants_owner = FirstItem;
        constants_statement = StatementCount;
    }
    constants.emplace_back();
    ConstantValue* c = &constants.back();
    *c = ConstantValue{};
    item->record = c;
    item->operandKind = OK_CONSTANT;
    return c;
}

void SetItemType(StatementItem* item, int type, uint32_t size) {
    item->typeCode = static_cast<uint8_t>(type);
    item->size = size;
}

int Kind(const StatementItem* item) {
    return item->operandKind & OK_KIND_MASK;
}

void Fail(MessageNumber n, StatementItem* at) {
    if (at) CurrentItem = at;
    ReportError(n);
    aborted = true;
}

template <class... A>
void FailWith(MessageNumber n, StatementItem* at, const A&... a) {
    if (at) CurrentItem = at;
    ReportError(n, a...);
    aborted = true;
}

void ReleaseNext(StatementItem* item) {
    StatementItem* next = item->next;
    if (!next) return;
    item->next = next->next;
    ReturnPooledItem(&ItemPool, next);
}

int ChainSourceCount(const StatementItem* value);

// ---- operand classification ----------------------------------------------------

bool IsUnaryPosition(const StatementItem* prev) {
    return prev == nullptr || !ItemHasOperand(prev);
}

void ClassifyInteger(StatementItem* item, const StatementItem* prev) {
    int32_t v = 0;
    int r = TextToInteger(item->text, static_cast<int>(item->length), false, &v);
    if (r == 1) {
        // 2147483648 is -2147483648 once the unary minus before it is applied.
        bool minimum = item->length == 10 && std::memcmp(item->text, "2147483648", 10) == 0 &&
                       item->operatorCode == OPR_MIN && IsUnaryPosition(prev);
        uint32_t wrapped = 0;
        for (uint32_t i = 0; i < item->length; ++i)
            wrapped = wrapped * 10 + static_cast<uint32_t>(item->text[i] - '0');
        v = static_cast<int32_t>(wrapped);
        if (!minimum) {
            CurrentItem = item;
            ReportWarning(msg::KO_06);
        }
    }
    ConstantValue* c = NewConstant(item);
    int size = DefaultSizeOfTypeCode(TY_INTEGER);
    int type = NormalizeTypeSize(TY_INTEGER, static_cast<uint32_t>(size));
    SetIntegerConstant(c, v, type, static_cast<uint32_t>(size));
    SetItemType(item, type, static_cast<uint32_t>(size));
}

void ClassifyReal(StatementItem* item, int kind) {
    double d = 0;
    int r = TextToReal(item->text, static_cast<int>(item->length), kind, &d);
    if (r != 0) {
        CurrentItem = item;
        ReportError(msg::CN_02, std::string(item->text, item->length));
        d = 0;
    }
    ConstantValue* c = NewConstant(item);
    if (kind == KD_REAL) {
        SetRealConstant(c, static_cast<float>(d));
        SetItemType(item, TY_REAL, 4);
    } else {
        SetDoubleConstant(c, d);
        SetItemType(item, TY_DOUBLE, 8);
    }
}

void ClassifyOctalHex(StatementItem* item, int kind) {
    CurrentItem = item;
    ReportExtension(msg::CN_05);
    uint64_t v = 0;
    bool bad = item->length == 0;
    for (uint32_t i = 0; i < item->length && !bad; ++i) {
        char ch = item->text[i];
        int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                             : 99;
        int base = kind == KD_OCTAL ? 8 : 16;
        if (digit >= base) bad = true;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (v > 0xFFFFFFFFu) bad = true;
    }
    if (bad) {
        ReportError(msg::CN_04);
        v = 0;
    }
    int type = item->length < 4 ? TY_INTEGER1 : item->length > 5 ? TY_INTEGER : TY_INTEGER2;
    uint32_t size = static_cast<uint32_t>(SizeOfTypeCode(type));
    ConstantValue* c = NewConstant(item);
    SetIntegerConstant(c, static_cast<int32_t>(static_cast<uint32_t>(v)), type, size);
    c->isUnsigned = true;
    SetItemType(item, type, size);
}

// (real part, imaginary part): a pair of numeric literals, each with an
// optional sign, in brackets after an item without an operand.  Returns the
// item after the ")" or null when the items are no such pair.
StatementItem* TryComplexConstant(StatementItem* prev, StatementItem* lbr) {
    auto numeric = [](const StatementItem* i) {
        return i && i->operandKind >= KD_INTEGER && i->operandKind <= KD_EXTENDED;
    };
    auto sign_of = [](StatementItem* opener, StatementItem** part) -> int {
        // "(" or "," directly before the number, or "(" / "," without operand
        // and then "+" or "-".
        if (opener->operandKind != KD_NONE) {
            *part = opener;
            return 1;
        }
        StatementItem* s = opener->next;
        if (!s || (s->operatorCode != OPR_PLS && s->operatorCode != OPR_MIN)) return 0;
        *part = s;
        return s->operatorCode == OPR_MIN ? -1 : 1;
    };
    StatementItem* re = nullptr;
    int re_sign = sign_of(lbr, &re);
    if (!re_sign || !numeric(re)) return nullptr;
    StatementItem* com = re->next;
    if (!com || com->operatorCode != OPR_COM) return nullptr;
    StatementItem* im = nullptr;
    int im_sign = sign_of(com, &im);
    if (!im_sign || !numeric(im)) return nullptr;
    StatementItem* rbr = im->next;
    if (!rbr || rbr->operatorCode != OPR_RBR || rbr->operandKind != KD_NONE) return nullptr;

    // Convert both parts on scratch items, then fold them into prev.
    ConstantValue parts[2];
    int types[2];
    StatementItem* nums[2] = {re, im};
    int signs[2] = {re_sign, im_sign};
    for (int i = 0; i < 2; ++i) {
        StatementItem* n = nums[i];
        uint8_t op = n->operatorCode;
        n->operatorCode = OPR_PHI;  // a signed part is no 2147483648 case
        if (n->operandKind == KD_INTEGER)
            ClassifyInteger(n, n);
        else
            ClassifyReal(n, n->operandKind);
        n->operatorCode = op;
        parts[i] = *ItemConstant(n);
        if (signs[i] < 0) FoldUnary(&parts[i], OPR_MIN);
        types[i] = parts[i].typeCode;
    }
    bool wide = types[0] == TY_DOUBLE || types[1] == TY_DOUBLE;
    if (wide) {
        CurrentItem = lbr;
        ReportExtension(msg::CN_01);
    }
    int part_type = wide ? TY_DOUBLE : TY_REAL;
    for (ConstantValue& p : parts) ConvertConstant(&p, part_type, wide ? 8 : 4);
    ConstantValue* c = NewConstant(prev);
    if (wide)
        SetDoubleConstant(c, ConstantDouble(parts[0]), ConstantDouble(parts[1]), TY_DCOMPLEX);
    else
        SetRealConstant(c, ConstantReal(parts[0]), ConstantReal(parts[1]), TY_COMPLEX);
    SetItemType(prev, wide ? TY_DCOMPLEX : TY_COMPLEX, wide ? 16 : 8);
    prev->operand_position = lbr->operator_position;  // the constant begins at its "("
    StatementItem* after = rbr->next;
    while (prev->next != after) ReleaseNext(prev);
    return after;
}

bool IsFollowedByList(const StatementItem* item) {
    return item->next &&
           (item->next->operatorCode == OPR_LBR || item->next->operatorCode == OPR_FBR);
}

// Whether the bracketed list after the item holds a ":" at its own depth.
bool ListHasColon(const StatementItem* item) {
    int depth = 0;
    for (const StatementItem* i = item->next; i && i->operatorCode != OPR_TRM; i = i->next) {
        if (i->operatorCode == OPR_LBR || i->operatorCode == OPR_FBR) ++depth;
        if (i->operatorCode == OPR_COL && depth == 1) return true;
        if (i->operatorCode == OPR_RBR && --depth == 0) return false;
    }
    return false;
}

// The operand a field name selects from: the item on its left, or for an
// element R(I) the name before the bracket that the ")" closes.  The
// pre-pass has pushed every item to the left.
const StatementItem* OperandEndingAt(size_t i) {
    if (stack[i]->operatorCode != OPR_RBR) return stack[i];
    int depth = 0;
    for (;; --i) {
        uint8_t op = stack[i]->operatorCode;
        if (op == OPR_RBR) ++depth;
        if ((op == OPR_LBR || op == OPR_FBR) && --depth == 0) return i > 0 ? stack[i - 1] : nullptr;
        if (i == 0) return nullptr;
    }
}

const StatementItem* FieldBase() {
    return stack.empty() ? nullptr : OperandEndingAt(stack.size() - 1);
}

// A field name: its item carries the field's offset inline.
bool IsFieldItem(const StatementItem* item) {
    return (item->flags & IF_INLINE_INT) &&
           (item->operatorCode == OPR_DPT || item->operatorCode == OPR_FLD);
}

// Names: declared, then classified by their class (ANSI X3.9-1978 18).
void ClassifyName(StatementItem* item) {
    if (item->operatorCode == OPR_DPT || item->operatorCode == OPR_FLD) {
        // A field name, resolved in the structure of the operand on its left;
        // the field's offset travels as an inline INTEGER.
        const StatementItem* base = FieldBase();
        StructureDef* d =
            base && base->typeCode == TY_STRUCTURE ? StructureOfHandle(base->size) : nullptr;
        CurrentItem = item;
        uint64_t offset = 0;
        if (!ResolveFieldReference(d, &offset)) {
            aborted = true;
            return;
        }
        // An array field followed by "(" is an element of it.
        bool element = (item->classWord & VR_ARRAY) && IsFollowedByList(item);
        item->operandKind = element ? OK_LIST : OK_VARIABLE;
        item->flags |= IF_INLINE_INT;
        return;
    }
    CurrentItem = item;
    SymbolHead* h = DeclareCurrentName();
    if (!h) {
        aborted = true;
        return;
    }
    std::string name = SymbolName(h);
    bool list = IsFollowedByList(item);
    item->operandKind = list ? OK_LIST : OK_VARIABLE;
    if (IsTemp(h)) {
        // A statement function's dummy: its definition marks the dummy
        // referenced at the end.
        h->flags |= SY_REFERENCED;
        BrowseReference(h);
        return;
    }
    auto* s = static_cast<SymbolEntry*>(h);
    bool first_reference = !(s->flags & SY_REFERENCED);

    // In a DATA variable list only implied-DO variables may appear in the
    // expressions (subscripts), ANSI X3.9-1978 9.3.
    bool in_expression = item->operatorCode != OPR_TRM && item->operatorCode != OPR_COM;
    if ((ExpressionContext & EC_DATA_TARGET) && in_expression && ClassOf(s) == SY_VARIABLE &&
        !(s->flags & VR_SHADOWED)) {
        ReportError(msg::DA_03, name);
        aborted = true;
        return;
    }
    bool dimension = (ExpressionContext & EC_DIMENSION) != 0;
    if (dimension && (((s->flags & VR_ARRAY) && ClassOf(s) == SY_VARIABLE) || s == DeclaredArray)) {
        ReportError(msg::DM_01, name);
        aborted = true;
        return;
    }
    // An intrinsic name has its type from the table, so no TY-06.
    bool substring = list && TypeOf(s) == TY_CHARACTER && ListHasColon(item);
    bool intrinsic = list && !substring && !(s->flags & VR_ARRAY) && RecognizeIntrinsic(item);
    // Nor a function reference (ANSI X3.9-1978 5.1.1.1): the name would
    // become a FUNCTION while it stands in COMMON or is being declared.
    if (dimension && list && !substring && !intrinsic && !(s->flags & VR_ARRAY)) {
        ReportError(msg::DM_01, name);
        aborted = true;
        return;
    }
    if (!(s->flags & SY_TYPED) && first_reference && !intrinsic &&
        (UnitImplicitNone || (Options.general & GEN_EXPLICIT)) && ClassOf(s) != SY_COMMON)
        ReportError(msg::TY_06, name);

    switch (ClassOf(s)) {
        case SY_CONSTANT: {
            ConstantValue* c = NewConstant(item);
            if (TypeOf(s) == TY_CHARACTER) {
                auto* t = RecordAs<TextConstant>(s->detail);
                c->typeCode = TY_CHARACTER;
                c->text = t ? t->text : "";
                c->length = t ? t->length : 0;
                c->size = c->length;
            } else if (auto* p = RecordAs<ConstantEntry>(s->detail)) {
                std::memcpy(c->bytes, p->value, sizeof c->bytes);
                c->typeCode = p->typeCode;
                c->size = s->size;
            }
            c->typeCode = static_cast<uint8_t>(TypeOf(s));
            SetItemType(item, TypeOf(s), s->size);
            break;
        }
        case SY_SUBPROGRAM: {
            uint16_t kind = s->flags & SP_KIND_MASK;
            if (list && kind == SP_STATEMENT_FUNCTION && s == StatementFunctionBeingDefined()) {
                ReportError(msg::SR_09);
                aborted = true;
                return;
            }
            if (s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) {
                if (kind == SP_FUNCTION && !list) {
                    item->operandKind = OK_VARIABLE;  // the function's result variable
                } else if (list && !(kind == SP_FUNCTION && substring)) {
                    ReportExtension(msg::SR_09);
                }
            }
            break;
        }
        case SY_COMMON:
            break;
        default:
            if (s->flags & VR_ARRAY) {
                item->operandKind = list ? OK_LIST : OK_ARRAY;
            } else if (substring) {
                // A substring of a CHARACTER variable (ANSI X3.9-1978 5.7).
            } else if (list) {
                if (s->flags & VR_SAVE) {
                    ReportError(msg::SA_03);
                    aborted = true;
                } else if (s->flags & VR_IN_COMMON) {
                    // Its storage is in the block, which a function has not.
                    ReportError(msg::VA_01, ClassDescription(ClassIndexOf(s)), name,
                                StatementName(CurrentStatement));
                    aborted = true;
                } else {
                    // ANSI X3.9-1978 15.5.2: a name followed by a list that is
                    // no array is an external function.
                    s->flags |= SY_SUBPROGRAM | SP_FUNCTION | SY_CLASS_FIXED | SY_TYPED;
                }
            }
            break;
    }
    if (first_reference) {
        s->flags |= SY_REFERENCED | SY_CLASS_FIXED;
        s->typeBits |= TB_REFERENCED;
    }
    item->classWord = s->flags;
    BrowseReference(s);
}

// Returns the next item to classify.
StatementItem* ClassifyOperand(StatementItem* prev, StatementItem* item) {
    switch (item->operandKind) {
        case KD_NONE:
            item->operandKind = OK_NONE;
            break;
        case KD_NAME:
            ClassifyName(item);
            break;
        case KD_CHARACTER: {
            ConstantValue* c = NewConstant(item);
            c->typeCode = TY_CHARACTER;
            c->text = item->text;
            c->length = item->length;
            c->size = item->length;
            SetItemType(item, TY_CHARACTER, item->length);
            break;
        }
        case KD_DOTTED: {
            ConstantValue* c = NewConstant(item);
            int size = DefaultSizeOfTypeCode(TY_LOGICAL);
            SetLogicalConstant(c, item->length > 0 && item->text[0] == 'T', TY_LOGICAL,
                               static_cast<uint32_t>(size));
            SetItemType(item, TY_LOGICAL, static_cast<uint32_t>(size));
            break;
        }
        case KD_INTEGER:
            ClassifyInteger(item, prev);
            break;
        case KD_REAL:
        case KD_DOUBLE:
        case KD_EXTENDED:
            ClassifyReal(item, item->operandKind);
            break;
        case KD_OCTAL:
        case KD_HEX:
            ClassifyOctalHex(item, item->operandKind);
            break;
        case KD_RETURN_LABEL:
            item->operandKind = OK_LABEL;
            SetItemType(item, TY_ERROR, 0);
            break;
        default:
            Fail(msg::SX_02, item);
            break;
    }
    return item->next;
}

// ---- reductions -------------------------------------------------------------------

void MakePoolEntry(StatementItem* item) {
    ConstantValue* c = ItemConstant(item);
    if (!c || item->value[0]) return;
    if (c->typeCode == TY_CHARACTER) {
        TextConstant* t = FindOrAddTextConstant(c->text, c->length, TU_OTHER);
        item->value[0] = HandleOfRecord(t);
    } else {
        ConstantEntry* e = FindOrAddConstant(c->bytes, c->typeCode, static_cast<int>(c->size));
        item->value[0] = HandleOfRecord(e);
    }
}

void MakeEvaluated(StatementItem* item, int type, uint32_t size) {
    item->operandKind = OK_NONE | OK_ON_STACK;
    item->flags &= static_cast<uint8_t>(~IF_INLINE_INT);
    item->record = nullptr;
    item->value[0] = item->value[1] = 0;
    SetItemType(item, type, size);
}

// Whether the target of "=" can take a value; reports EQ-01, EQ-02, DO-07.
bool CheckTarget(StatementItem* target) {
    int kind = Kind(target);
    auto* s = static_cast<SymbolHead*>(target->record);
    if (kind == OK_CONSTANT && target->operandKind == OK_CONSTANT &&
        (target->classWord & SY_CLASS_MASK) == SY_CONSTANT && target->text) {
        // A named constant (ANSI X3.9-1978 8.6).
        FailWith(msg::EQ_02, target, std::string(target->text, target->length));
        return false;
    }
    if (kind == OK_CONSTANT ||
        ((kind == OK_VARIABLE || kind == OK_LIST || kind == OK_ARRAY) && !s)) {
        Fail(msg::EQ_01, target);
        return false;
    }
    if (kind == OK_NONE) {
        Fail(msg::EQ_01, target);
        return false;
    }
    if (!IsTemp(s)) {
        auto* e = static_cast<SymbolEntry*>(s);
        bool own_result = ClassOf(e) == SY_SUBPROGRAM &&
                          (e->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) &&
                          (e->flags & SP_KIND_MASK) == SP_FUNCTION && kind == OK_VARIABLE;
        bool variable = ClassOf(e) == SY_VARIABLE && kind != OK_ARRAY;
        bool statement_function = e == StatementFunctionBeingDefined() && kind == OK_VARIABLE;
        if (!variable && !own_result && !statement_function) {
            FailWith(msg::EQ_02, target, SymbolName(e));
            return false;
        }
    }
    if (IsDoVariableActive(s)) {
        Fail(msg::DO_07, target);
        return false;
    }
    s->typeBits |= TB_ASSIGNED;
    return true;
}

void ReportOperandTypes(StatementItem* at, int lt, int rt) {
    CurrentItem = at;
    if (lt < 0)
        ReportError(msg::MD_06, TypeCodeName(rt));
    else if (lt == rt)
        ReportError(msg::MD_03, TypeCodeName(lt));
    else
        ReportError(msg::MD_04, TypeCodeName(lt), TypeCodeName(rt));
    aborted = true;
}

// The result type of a binary operation other than "=".
void ResultType(int lt, uint32_t ls, int rt, uint32_t rs, int* type, uint32_t* size,
                StatementItem* at) {
    auto pair = [&](int a, int b) { return (lt == a && rt == b) || (lt == b && rt == a); };
    if (pair(TY_DOUBLE, TY_COMPLEX) || pair(TY_EXTENDED, TY_COMPLEX) ||
        pair(TY_EXTENDED, TY_DCOMPLEX)) {
        CurrentItem = at;
        ReportExtension(msg::MD_02);
        *type = TY_DCOMPLEX;
        *size = static_cast<uint32_t>(SizeOfTypeCode(TY_DCOMPLEX));
        return;
    }
    if (rt > lt || lt == TY_STRUCTURE) {
        *type = rt;
        *size = static_cast<uint32_t>(SizeOfTypeCode(rt));
        return;
    }
    *type = lt;
    *size = IsIntegerType(lt) ? (ls > rs ? ls : rs) : static_cast<uint32_t>(SizeOfTypeCode(lt));
}

// L op R, or op R with no L: the current item and the next one.
void ReduceOperation(StatementItem* left) {
    StatementItem* right = left->next;
    int op = right->operatorCode;
    bool unary = !ItemHasOperand(left);
    if (unary && op != OPR_NOT && op != OPR_PLS && op != OPR_MIN) return Fail(msg::SX_02, right);
    if (!ItemHasOperand(right)) return Fail(msg::SX_02, right);
    int lt = unary ? -1 : left->typeCode, rt = right->typeCode;
    if (lt == TY_ERROR || rt == TY_ERROR) {
        aborted = true;
        return;
    }
    if (Kind(right) == OK_ARRAY || (!unary && Kind(left) == OK_ARRAY && op != OPR_EQU)) {
        StatementItem* array = Kind(right) == OK_ARRAY ? right : left;
        return FailWith(msg::SV_05, array, ClassDescription(10));
    }
    int index = OperatorIndex(op);
    if (!(kAllowed[ClassOfType(lt)][ClassOfType(rt)] & B(index)))
        return ReportOperandTypes(right, lt, rt);

    if (op == OPR_DPT || op == OPR_FLD) {
        // The field's address: assignable like an element, its record the
        // base variable (a CHARACTER field's descriptor temporary).
        bool nested = (left->flags & IF_INLINE_INT) != 0;
        TempEntry* descriptor =
            IcEmitFieldSelection(left, right, (ExpressionContext & EC_DATA_TARGET) != 0);
        int field_type = right->typeCode;
        uint32_t field_size = right->size;
        if (nested) {
            // The summed offset, for the record's 212 to its left; DATA
            // names the last field there.
            left->operandKind = OK_VARIABLE;
            left->record = right->record;
            SetItemType(left, field_type, field_size);
        } else {
            left->operandKind = OK_VARIABLE;
            if (descriptor) {
                left->record = descriptor;
                left->flags |= IF_DESCRIPTOR;
            }
            SetItemType(left, field_type, field_size);
        }
        ReleaseNext(left);
        return;
    }
    if (op == OPR_EQU) {
        if (!CheckTarget(left)) return;
        MakePoolEntry(right);
        int sources = ChainSourceCount(right);
        if (lt == TY_CHARACTER && sources > 1)
            IcEmitCharAssignment(left, right, sources);
        else
            IcEmitAssignment(left, right);
        // The statement's value is the target's.
        ReleaseNext(left);
        return;
    }

    int type = rt;
    uint32_t size = right->size;
    // Unary plus widens the short integers, as its code does.
    if (unary && op == OPR_PLS && (rt == TY_INTEGER1 || rt == TY_INTEGER2)) {
        type = TY_INTEGER;
        size = 4;
    }
    if (!unary) ResultType(lt, left->size, rt, right->size, &type, &size, right);
    bool relational = index == kRelationalIndex;
    // Complex values have no order (ANSI X3.9-1978 6.3.3); EXTENDED COMPLEX
    // no more than the others.
    if (relational && IsComplexType(type) && op != OPR_EQ && op != OPR_NE) {
        CurrentItem = right;
        ReportError(msg::MD_05);
        aborted = true;
        return;
    }

    ConstantValue* lc = unary ? nullptr : ItemConstant(left);
    ConstantValue* rc = ItemConstant(right);
    bool folded = false;
    if (rc && (unary || lc)) {
        CurrentItem = right;
        if (unary) {
            ConstantValue v = *rc;
            FoldUnary(&v, op);
            ConstantValue* c = NewConstant(left);
            *c = v;
            folded = true;
        } else if (op == OPR_CAT) {
            // Concatenation of two constants: the joined text lives with the
            // statement's constants.
            joined_texts.emplace_back(std::string(lc->text, lc->length) +
                                      std::string(rc->text, rc->length));
            lc->text = joined_texts.back().c_str();
            lc->length = static_cast<uint32_t>(joined_texts.back().size());
            lc->size = lc->length;
            folded = true;
        } else {
            ConstantValue l = *lc, r = *rc;
            // A relation compares in the common type of its operands.
            if (FoldOperation(&l, &r, op, type, size)) {
                *lc = l;
                folded = true;
            }
        }
    }
    if (!folded) {
        if (!unary) MakePoolEntry(left);
        MakePoolEntry(right);
        if (unary)
            IcEmitUnary(right, op);
        else if (relational)
            IcEmitRelation(left, right, op);
        else if (index <= 4)
            IcEmitLogical(left, right, index);
        else if (op == OPR_EXP)
            IcEmitPower(left, right);
        else
            IcEmitArithmetic(left, right, index);
    }

    int result_type = type;
    uint32_t result_size = size;
    if (relational) {
        result_type = TY_LOGICAL;
        result_size = static_cast<uint32_t>(DefaultSizeOfTypeCode(TY_LOGICAL));
    } else if (op == OPR_CAT) {
        result_size = left->size + right->size;
    }
    if (index <= 4 && IsIntegerType(rt)) {
        CurrentItem = right;
        ReportExtension(msg::MD_07);
    }
    if (folded) {
        ConstantValue* c = ItemConstant(left);
        if (!relational && op != OPR_CAT && c->typeCode != result_type &&
            IsNumericType(result_type))
            ConvertConstant(c, result_type, result_size);
        if (!relational && IsIntegerType(result_type)) c->size = result_size;
        left->operandKind = OK_CONSTANT;
        left->value[0] = 0;
        SetItemType(left, result_type, result_size);
    } else {
        MakeEvaluated(left, result_type, result_size);
    }
    ReleaseNext(left);
}

// ---- concatenation ----------------------------------------------------------------
// A chain of "//" operands (ANSI X3.9-1978 6.2.2) is collected at its first
// operand, once the walk has reduced everything to its right.  Walking
// left through the chain writes each operand, so the last ends lowest on
// the stack and the first on top; a run of constants is held back until
// its first member is reached and written as one joined text.

bool MoveLeft(StatementItem** current);

// Chains collected as the source of an assignment, with their operand
// counts: the target takes them straight (74 without a temporary).
std::vector<std::pair<const StatementItem*, int>> chain_sources;

int ChainSourceCount(const StatementItem* value) {
    for (const auto& [item, count] : chain_sources)
        if (item == value) return count;
    return 1;
}

bool IsChainConstant(const StatementItem* item) {
    return Kind(item) == OK_CONSTANT && !IcItemComputed(item);
}

bool FollowsInChain(const StatementItem* item) {
    return item && item->operatorCode == OPR_CAT;
}

// Joins the run of constant operands that starts at item into it; MD-03
// for a constant that is not CHARACTER.
bool FoldConstantRun(StatementItem* item) {
    if (!IsChainConstant(item)) return true;
    while (FollowsInChain(item->next) && IsChainConstant(item->next)) {
        ConstantValue* lc = ItemConstant(item);
        ConstantValue* rc = ItemConstant(item->next);
        for (const ConstantValue* c : {lc, rc}) {
            if (c->typeCode != TY_CHARACTER) {
                FailWith(msg::MD_03, item->next, TypeCodeName(c->typeCode));
                return false;
            }
        }
        joined_texts.emplace_back(std::string(lc->text, lc->length) +
                                  std::string(rc->text, rc->length));
        lc->text = joined_texts.back().c_str();
        lc->length = lc->size = static_cast<uint32_t>(joined_texts.back().size());
        item->size = lc->length;
        item->value[0] = 0;  // a new text: its pool entry is made when written
        ReleaseNext(item);
    }
    return true;
}

void WriteChainOperand(StatementItem* item) {
    MakePoolEntry(item);
    IcEmitOperand(item);
}

// Actions 16 and 17: step left; an operand of the chain is written now,
// unless it is a constant with a constant on its left (they join).
void StepLeftInChain(StatementItem** current) {
    StatementItem* c = *current;
    if (c->operatorCode == OPR_CAT && ItemHasOperand(c)) {
        bool joins_left = IsChainConstant(c) && !stack.empty() && IsChainConstant(stack.back());
        if (!joins_left) {
            if (!FoldConstantRun(c)) return;
            WriteChainOperand(c);
        }
    }
    MoveLeft(current);
}

// Actions 11, 14 and 15: the chain that starts at the current item is
// complete.  As an operand its value goes into a new temporary of the
// summed length; as the source of an assignment the target takes it.
void ReduceChain(StatementItem* start, bool assignment_source) {
    if (!FoldConstantRun(start)) return;
    int count = 0;
    uint64_t sum = 0;
    const StatementItem* unknown = nullptr;
    bool length_known = true;
    for (StatementItem* i = start; i == start || FollowsInChain(i); i = i->next) {
        if (!ItemHasOperand(i))
            return FailWith(msg::SX_16, i == start ? i->next : i, TypeCodeName(TY_CHARACTER));
        if (i->typeCode == TY_ERROR) {
            aborted = true;
            return;
        }
        if (i->typeCode != TY_CHARACTER)
            return FailWith(msg::MD_04, i, TypeCodeName(TY_CHARACTER), TypeCodeName(i->typeCode));
        if (Kind(i) == OK_ARRAY) return FailWith(msg::SV_05, i, ClassDescription(10));
        // Only a CHARACTER*(*) name lacks a length here; a computed
        // substring has one at run time.
        auto* named = static_cast<const SymbolHead*>(i->record);
        bool star_name = (Kind(i) == OK_VARIABLE || Kind(i) == OK_LIST) && !IcItemComputed(i) &&
                         named && !IsTemp(named) && named->size == 0;
        if (star_name && !unknown) unknown = i;
        if (i->size == 0) length_known = false;
        sum += i->size;
        ++count;
    }
    if (count == 1) return;
    WriteChainOperand(start);
    while (FollowsInChain(start->next)) ReleaseNext(start);
    // Only a chain that is the whole value of "=" goes into the target.
    if (start->next && start->next->operatorCode != OPR_TRM) assignment_source = false;
    if (unknown && !assignment_source)
        return FailWith(msg::CV_01, start,
                        SymbolName(static_cast<const SymbolHead*>(unknown->record)));
    constexpr uint64_t kLongest = 0xFFFFFFFFu;
    auto length = static_cast<uint32_t>(!length_known ? 0 : sum > kLongest ? kLongest : sum);
    if (assignment_source) {
        chain_sources.emplace_back(start, count);
    } else {
        IcEmitConcatenation(length, count);
    }
    MakeEvaluated(start, TY_CHARACTER, length);
}

// The current item is "(" holding one reduced operand, the next ")": the
// value keeps its brackets (no reassociation across them); then step left,
// where ReduceParentheses takes the operand.
bool MoveLeft(StatementItem** current) {
    if (stack.empty()) {
        Fail(msg::SX_02, *current);
        return false;
    }
    *current = stack.back();
    stack.pop_back();
    return true;
}

// "(" items whose ")" has been reduced: a "," after them is the next
// argument's, not a second operand inside the brackets.
std::vector<const StatementItem*> closed_brackets;

void ReduceParenValue(StatementItem** current) {
    closed_brackets.push_back(*current);
    ReleaseNext(*current);
    if (Kind(*current) != OK_CONSTANT) IcEmitParenValue(*current);
    MoveLeft(current);
}

// Releases the items after current up to and including the ")" that closes
// the list the next item opens (everything inside is reduced by now).
void ReleaseList(StatementItem* current) {
    int depth = 0;
    while (StatementItem* n = current->next) {
        if (n->operatorCode == OPR_TRM) break;
        bool close = n->operatorCode == OPR_RBR;
        if (n->operatorCode == OPR_LBR || n->operatorCode == OPR_FBR) ++depth;
        ReleaseNext(current);
        if (close && --depth <= 0) break;
    }
}

// The length of a substring whose bounds are constants, else 0 (known at
// run time).  last is null for an omitted second bound.
uint32_t SubstringLength(const StatementItem* first, const StatementItem* last, uint32_t length) {
    const ConstantValue* f = ItemConstant(first);
    const ConstantValue* l = last ? ItemConstant(last) : nullptr;
    if (!f || !IsIntegerType(f->typeCode) || (last && (!l || !IsIntegerType(l->typeCode))))
        return 0;
    int64_t high = l ? ConstantInteger(*l) : static_cast<int64_t>(length);
    int64_t low = ConstantInteger(*f);
    return high >= low && low >= 1 && (length == 0 || high <= static_cast<int64_t>(length))
               ? static_cast<uint32_t>(high - low + 1)
               : 0;
}

// The next item opens a bracketed operand: without an operand on the left it
// is a value in brackets; after a CHARACTER operand it is a substring.
void ReduceParentheses(StatementItem* current) {
    StatementItem* next = current->next;
    bool closed =
        std::find(closed_brackets.begin(), closed_brackets.end(), next) != closed_brackets.end();
    if (!closed && next->next && next->next->operatorCode == OPR_COM)
        return Fail(msg::SX_02, next->next);
    if (!ItemHasOperand(current)) {
        current->operandKind = next->operandKind;
        current->typeCode = next->typeCode;
        current->size = next->size;
        current->record = next->record;
        current->value[0] = next->value[0];
        current->value[1] = next->value[1];
        current->classWord = next->classWord;
        current->operand_position = next->operand_position;
        ReleaseNext(current);
        return;
    }
    // A substring (ANSI X3.9-1978 5.7): its bounds are on the stack, the
    // first on top.
    if (current->typeCode != TY_CHARACTER) return Fail(msg::SS_02, next);
    StatementItem* last = next->next && next->next->operatorCode == OPR_COL ? next->next : nullptr;
    if (last && Kind(last) == OK_OMITTED) last = nullptr;
    // An element or a function value is on the stack above the bounds,
    // its descriptor in a temporary.
    uint32_t descriptor = 0;
    bool value = Kind(current) == OK_NONE;
    // A bracketed expression or a substring is no CHARACTER variable.
    if ((value && !current->record) || Kind(current) == OK_SUBSTRING) return Fail(msg::SS_02, next);
    if (IcItemComputed(current) && current->record && (value || (current->flags & IF_DESCRIPTOR))) {
        if (value) {
            CurrentItem = next;
            ReportExtension(msg::SS_01);
        }
        descriptor = IcHandleOfSymbol(static_cast<SymbolHead*>(current->record));
        current->knownLength = current->size;
    } else if (Kind(current) == OK_CONSTANT) {
        // A constant has no variable to name: it is pushed above the bounds
        // and its substring built in a temporary, as an element's is.
        descriptor = IcHandleOfSymbol(MakeCharTemp(current->size));
        current->knownLength = current->size;
    }
    current->size = SubstringLength(next, last, current->size);
    IcEmitSubstring(current, next, last, (ExpressionContext & EC_DATA_TARGET) != 0, descriptor);
    ReleaseList(current);
    current->operandKind =
        static_cast<uint8_t>(OK_SUBSTRING | (current->operandKind & OK_ON_STACK));
}

// The argument or subscript items of a reference: "(" and each "," carry
// one; ")" ends the list.
std::vector<StatementItem*> ListItems(StatementItem* reference) {
    std::vector<StatementItem*> items;
    for (StatementItem* a = reference->next; a; a = a->next) {
        if (a->operatorCode == OPR_RBR || a->operatorCode == OPR_TRM) break;
        items.push_back(a);
    }
    return items;
}

// An element's subscripts (ANSI X3.9-1978 5.4), on the stack by now: one
// per dimension, no bounds.  False after SV-06 or SV-04.
bool CheckSubscripts(StatementItem* current, const std::vector<StatementItem*>& subscripts,
                     const DimensionRecord* d, const std::string& name) {
    for (StatementItem* i : subscripts) {
        if (i->operatorCode == OPR_COL) {
            FailWith(msg::SV_06, current, name);
            return false;
        }
    }
    if (d && DimensionCount(d) != static_cast<int>(subscripts.size())) {
        Fail(msg::SV_04, current);
        return false;
    }
    for (StatementItem* i : subscripts) {
        if (!ItemHasOperand(i)) {
            Fail(msg::SV_04, i);
            return false;
        }
    }
    return true;
}

void ReduceArrayElement(StatementItem* current, SymbolEntry* array) {
    std::vector<StatementItem*> subscripts = ListItems(current);
    if (!CheckSubscripts(current, subscripts, DimensionOf(array), SymbolName(array))) return;
    IcEmitArrayElement(current, subscripts, (ExpressionContext & EC_DATA_TARGET) != 0);
    ReleaseList(current);
}

// An element of an array field, R.F(I): 215 takes the subscripts with the
// field's offset, before the record's 212 adds the record's address (or,
// in DATA, its place).
void ReduceFieldElement(StatementItem* current) {
    auto* field = static_cast<FieldRecord*>(current->record);
    std::vector<StatementItem*> subscripts = ListItems(current);
    if (!CheckSubscripts(current, subscripts, RecordAs<DimensionRecord>(field->dimension),
                         std::string(current->text, current->length)))
        return;
    IcEmitArrayElement(current, subscripts, (ExpressionContext & EC_DATA_TARGET) != 0,
                       IcHandleOf(IcRecordKind::FIELD, field));
    ReleaseList(current);
    current->operandKind = OK_VARIABLE;
}

// A call of a FUNCTION or of an external name (ANSI X3.9-1978 15.5.2): the
// arguments are on the stack, the first on top.
void ReduceCall(StatementItem* current, SymbolEntry* s) {
    if (TypeOf(s) == TY_CHARACTER && s->size == 0 && !(s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)))
        return FailWith(msg::SR_02, current, SymbolName(s));
    for (StatementItem* a : ListItems(current)) {
        if (CheckPassedIntrinsic(a) != kNoMessage) {
            aborted = true;
            return;
        }
    }
    TempEntry* result = IcEmitCall(current, current->next);
    ReleaseList(current);
    MakeEvaluated(current, TypeOf(s), s->size);
    current->record = result;
}

// A reference NAME(list) whose list is reduced: an intrinsic function, a
// statement function, another subprogram or an array element.
void ReduceReference(StatementItem* current) {
    if (IsFieldItem(current)) return ReduceFieldElement(current);
    auto* named = static_cast<SymbolHead*>(current->record);
    if (Kind(current) == OK_LIST && named && !IsTemp(named) && ClassOf(named) == SY_SUBPROGRAM) {
        // Bounds where arguments belong: a substring of no CHARACTER variable.
        for (StatementItem* i : ListItems(current))
            if (i->operatorCode == OPR_COL) return Fail(msg::SS_02, i);
    }
    if (IsIntrinsicReference(current)) {
        if (!FinishIntrinsicReference(current))
            aborted = true;
        else
            ReleaseList(current);
        return;
    }
    auto* h = static_cast<SymbolHead*>(current->record);
    if (!h || IsTemp(h) || Kind(current) != OK_LIST) return Fail(msg::SX_02, current->next);
    auto* s = static_cast<SymbolEntry*>(h);
    if (ClassOf(s) == SY_SUBPROGRAM) {
        if ((s->flags & SP_KIND_MASK) == SP_STATEMENT_FUNCTION) {
            std::vector<StatementItem*> args = ListItems(current);
            if (args.size() == 1 && !ItemHasOperand(args[0])) args.clear();
            if (!EmitStatementFunctionReference(current, args)) {
                aborted = true;
                return;
            }
            ReleaseList(current);
            return;
        }
        return ReduceCall(current, s);
    }
    if (ClassOf(s) == SY_VARIABLE && (s->flags & VR_ARRAY)) return ReduceArrayElement(current, s);
    Fail(msg::SX_02, current->next);
}

// The name whose bracket holds item, whose left items are all on the
// stack.
const StatementItem* ArgumentOwner(const StatementItem* item) {
    if (item->operatorCode != OPR_COM) return stack.empty() ? nullptr : stack.back();
    int depth = 0;
    for (size_t i = stack.size(); i-- > 0;) {
        uint8_t op = stack[i]->operatorCode;
        if (op == OPR_RBR) ++depth;
        if ((op == OPR_LBR || op == OPR_FBR) && depth-- == 0) return i > 0 ? stack[i - 1] : nullptr;
    }
    return nullptr;
}

// An empty argument of an external subprogram (F(K, , A)) is passed as an
// omitted operand; "()" holds no argument at all.
bool IsOmittedArgument(const StatementItem* current) {
    uint8_t op = current->operatorCode;
    if (ItemHasOperand(current) || (op != OPR_COM && op != OPR_FBR)) return false;
    // The argument ends at once: "," or ")" follows ("()" is no list).
    uint8_t next = current->next ? current->next->operatorCode : uint8_t{OPR_TRM};
    if (next != OPR_COM && (next != OPR_RBR || op == OPR_FBR)) return false;
    const StatementItem* owner = ArgumentOwner(current);
    auto* s = owner ? static_cast<const SymbolHead*>(owner->record) : nullptr;
    return s && !IsTemp(s) && Kind(owner) == OK_LIST && ClassOf(s) == SY_SUBPROGRAM &&
           !(s->flags & SP_INTRINSIC) &&
           (s->flags & SP_KIND_MASK) != SP_STATEMENT_FUNCTION;
}

void ReduceArgument(StatementItem* current) {
    if (Kind(current) == OK_LABEL) return;  // alternate returns go with the CALL
    // ISIZEOF and CHAR write their argument themselves, if at all.
    if (current->operatorCode == OPR_FBR && !stack.empty() &&
        IntrinsicTakesArgumentUnwritten(stack.back()))
        return;
    MakePoolEntry(current);
    IcEmitOperand(current);
}

// An empty bound or argument is the constant 1 (a missing first substring
// bound) or an omitted operand (a missing second bound).
void SetOne(StatementItem* item) {
    ConstantValue* c = NewConstant(item);
    SetIntegerConstant(c, 1);
    SetItemType(item, TY_INTEGER, 4);
}

// In DATA a substring of a CHARACTER field is taken of the field's offset
// (218 with the field record), before the record's 212 adds it: DATA
// places have no descriptors.
bool IsDataFieldSubstring(const StatementItem* current) {
    return (ExpressionContext & EC_DATA_TARGET) && IsFieldItem(current) &&
           current->typeCode == TY_CHARACTER && current->next &&
           current->next->operatorCode == OPR_LBR && ListHasColon(current);
}

void ReduceDataFieldSubstring(StatementItem** current) {
    StatementItem* field = *current;
    StatementItem* first = field->next;
    StatementItem* last =
        first->next && first->next->operatorCode == OPR_COL ? first->next : nullptr;
    field->knownLength = 0;  // the last position is on the stack
    IcEmitSubstring(field, first, last, true, IcHandleOf(IcRecordKind::FIELD, field->record));
    field->size = SubstringLength(first, last, field->size);
    ReleaseList(field);
    MoveLeft(current);
}

// An omitted last substring position: an empty operand, or in DATA for a
// CHARACTER field, whose 218 pops a position, the field's length.
void OmitHighBound(StatementItem* bound) {
    const StatementItem* owner = stack.size() >= 2 ? OperandEndingAt(stack.size() - 2) : nullptr;
    if (!(ExpressionContext & EC_DATA_TARGET) || !owner || !IsFieldItem(owner) ||
        owner->typeCode != TY_CHARACTER) {
        bound->operandKind = OK_OMITTED;
        return;
    }
    ConstantValue* c = NewConstant(bound);
    SetIntegerConstant(c, static_cast<int32_t>(owner->size));
    SetItemType(bound, TY_INTEGER, 4);
}

// ---- the walk -------------------------------------------------------------------

void Walk() {
    StatementItem* current = stack.back();
    stack.pop_back();
    while (!aborted) {
        StatementItem* next = current->next;
        if (current->operatorCode == OPR_TRM && next->operatorCode == OPR_TRM) break;
        int action = kActions[kOperatorClass[current->operatorCode & 31]]
                             [kOperatorClass[next->operatorCode & 31]];
        switch (action) {
            case A_CAT_11:
            case A_CAT_15:
                ReduceChain(current, false);
                break;
            case A_CAT_14:
                ReduceChain(current, true);
                break;
            case A_CAT_16:
            case A_CAT_17:
                StepLeftInChain(&current);
                break;
            case A_CAT_21:
            case A_CAT_23:
                MoveLeft(&current);
                break;
            case A_PAREN_ERROR:
                Fail(msg::PC_03, next);
                break;
            case A_SEQUENCE_ERROR:
                Fail(msg::SX_02, next);
                break;
            case A_TARGET_ERROR:
                Fail(msg::EQ_01, next);
                break;
            case A_TWO_RELATIONS:
                Fail(msg::MD_01, next);
                break;
            case A_SEQUENCE_LEFT:
                // ")(" of an element or a function value and its substring:
                // the reference comes first.
                if (current->operatorCode == OPR_RBR && next->operatorCode == OPR_LBR &&
                    ListHasColon(current))
                    MoveLeft(&current);
                else
                    Fail(msg::SX_02, current);
                break;
            case A_REFERENCE:
                ReduceReference(current);
                break;
            case A_FINISH:
                return;
            case A_EMPTY_LOW:
                if (!ItemHasOperand(current)) SetOne(current);
                ReduceArgument(current);
                MoveLeft(&current);
                break;
            case A_OPERATION:
                ReduceOperation(current);
                break;
            case A_ARGUMENT:
                ReduceArgument(current);
                MoveLeft(&current);
                break;
            case A_PARENTHESES:
                ReduceParentheses(current);
                break;
            case A_MISSING_OPERATOR:
                Fail(msg::SX_14, next);
                break;
            case A_MOVE_LEFT:
                MoveLeft(&current);
                break;
            case A_OPERAND_LEFT:
                if (IsDataFieldSubstring(current)) {
                    ReduceDataFieldSubstring(&current);
                    break;
                }
                MakePoolEntry(current);
                IcEmitOperand(current);
                MoveLeft(&current);
                break;
            case A_EMPTY_HIGH:
                if (!ItemHasOperand(current)) OmitHighBound(current);
                ReduceArgument(current);
                MoveLeft(&current);
                break;
            case A_COLON_ARGUMENT:
                if (!ItemHasOperand(current)) SetOne(current);
                ReduceArgument(current);
                MoveLeft(&current);
                break;
            case A_PAREN_VALUE:
                ReduceParenValue(&current);
                break;
            default:
                MoveLeft(&current);
                break;
        }
    }
}

// The item that ends the expression begun at first: the terminator, or a
// "," or ":" at bracket depth 0, or a ")" that closes an outer bracket.
StatementItem* FindEnd(StatementItem* first) {
    int depth = 0;
    for (StatementItem* i = first->next; i; i = i->next) {
        uint8_t op = i->operatorCode;
        if (op == OPR_TRM) return i;
        if (depth == 0 && (op == OPR_COM || op == OPR_COL)) return i;
        if (op == OPR_LBR || op == OPR_FBR) ++depth;
        if (op == OPR_RBR && --depth < 0) return i;
    }
    return nullptr;
}

// Analyses the expression at CurrentItem; the result is in the first item.
StatementItem* Analyze(uint16_t context) {
    ExpressionContext =
        static_cast<uint16_t>(context | (ExpressionContext & (EC_CALL | EC_ASSIGNMENT)));
    aborted = false;
    stack.clear();
    chain_sources.clear();
    closed_brackets.clear();
    StatementItem* first = CurrentItem;
    StatementItem* end = first ? FindEnd(first) : nullptr;
    if (!first || !end) {
        last_failed = true;
        return first;
    }
    uint8_t first_op = first->operatorCode, end_op = end->operatorCode;
    first->operatorCode = end->operatorCode = OPR_TRM;

    StatementItem* prev = nullptr;
    for (StatementItem* item = first; item != end && !aborted;) {
        if (item != first && item->operatorCode == OPR_EQU) {
            if (!(ExpressionContext & EC_ASSIGNMENT)) {
                Fail(msg::EQ_03, item);
                break;
            }
            if (ExpressionContext & EC_EQUALS_SEEN) {
                CurrentItem = item;
                ReportExtension(msg::EQ_04);
                ExpressionContext |= EC_EQUALS_TWICE;
            }
            ExpressionContext |= EC_EQUALS_SEEN;
        }
        // "()" that follows no name holds no expression.
        if (item->operatorCode == OPR_LBR && (!prev || !ItemHasOperand(prev)) &&
            !ItemHasOperand(item) && item->next && item->next->operatorCode == OPR_RBR) {
            Fail(msg::SX_02, item);
            break;
        }
        if (item != first && item->operatorCode == OPR_LBR && prev && !ItemHasOperand(prev)) {
            if (StatementItem* after = TryComplexConstant(prev, item)) {
                item = after;
                continue;
            }
        }
        StatementItem* following = ClassifyOperand(prev, item);
        if (Kind(item) == OK_LIST && IsFieldItem(item)) {
            item->next->operatorCode = OPR_FBR;  // the subscripts of an array field
        } else if (Kind(item) == OK_LIST && item->next && item->next->operatorCode == OPR_LBR) {
            auto* named = static_cast<SymbolHead*>(item->record);
            // A CHARACTER function's own name with a colon in the list is
            // a substring of its result (ANSI X3.9-1978 15.5.1).
            bool own_result = named && ClassOf(named) == SY_SUBPROGRAM &&
                              (named->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) &&
                              (named->flags & SP_KIND_MASK) == SP_FUNCTION && ListHasColon(item);
            bool substring =
                item->typeCode == TY_CHARACTER && named &&
                ((ClassOf(named) == SY_VARIABLE && !(named->flags & VR_ARRAY)) || own_result);
            if (!substring) item->next->operatorCode = OPR_FBR;
        }
        if (IsOmittedArgument(item)) item->operandKind = OK_OMITTED;
        stack.push_back(item);
        prev = item;
        item = following;
    }
    if (!aborted) Walk();
    if (aborted) {
        stack.clear();
        while (first->next != end) ReleaseNext(first);
        first->operandKind = OK_NONE | OK_ON_STACK;
        first->record = nullptr;
        SetItemType(first, TY_ERROR, 0);
    }
    first->operatorCode = first_op;
    end->operatorCode = end_op;
    last_failed = first->typeCode == TY_ERROR;
    ExpressionContext = 0;
    CurrentItem = first;
    return first;
}

// Whether a result of type got may stand where wanted is asked for.
bool TypeFits(int got, int wanted) {
    if (got == TY_ERROR || wanted == TY_ERROR) return true;
    if (IsIntegerType(wanted)) return IsIntegerType(got);
    if (IsLogicalType(wanted)) return IsLogicalType(got);
    return got == wanted;
}

void RequireType(StatementItem* result, int wanted) {
    if (!result || TypeFits(result->typeCode, wanted)) return;
    CurrentItem = result;
    ReportError(msg::SX_16, TypeCodeName(wanted));
}

void RequireConstant(StatementItem* result, int wanted) {
    if (!result || result->typeCode == TY_ERROR) return;
    if (Kind(result) != OK_CONSTANT) {
        CurrentItem = result;
        ReportError(msg::SX_17);
        return;
    }
    RequireType(result, wanted);
}

void RequireArithmetic(StatementItem* result, int last_type) {
    if (!result || result->typeCode == TY_ERROR) return;
    if (result->typeCode < TY_INTEGER1 || result->typeCode > last_type) {
        CurrentItem = result;
        ReportError(msg::SX_18);
    }
}

}  // namespace

// ---- entry points -----------------------------------------------------------------

void AnalyzeExpression() {
    Analyze(0);
}

void AnalyzeIntegerExpression() {
    RequireType(Analyze(0), TY_INTEGER);
}

void AnalyzeSelector() {
    StatementItem* r = Analyze(0);
    // Case values are integers, characters or logical values.
    if (!r || r->typeCode == TY_ERROR || IsIntegerType(r->typeCode) || IsLogicalType(r->typeCode) ||
        r->typeCode == TY_CHARACTER)
        return;
    CurrentItem = r;
    ReportError(msg::SX_16, TypeCodeName(TY_INTEGER));
    SetItemType(r, TY_ERROR, 0);
    last_failed = true;
}

void AnalyzeConstantExpression(int typeCode) {
    RequireConstant(Analyze(EC_CONSTANT), typeCode);
}

void AnalyzeLogicalConstant() {
    AnalyzeConstantExpression(TY_LOGICAL);
}

void AnalyzeCharConstant() {
    AnalyzeConstantExpression(TY_CHARACTER);
}

void AnalyzeIntegerConstant() {
    AnalyzeConstantExpression(TY_INTEGER);
}

void AnalyzeArithmeticConstant() {
    StatementItem* r = Analyze(EC_CONSTANT);
    RequireConstant(r, TY_ERROR);
    RequireArithmetic(r, TY_DCOMPLEX);
}

void AnalyzeIntegerValue() {
    RequireType(Analyze(EC_DIMENSION), TY_INTEGER);
}

void AnalyzeSimpleExpression() {
    Analyze(EC_SIMPLE);
}

void AnalyzeSimpleInteger() {
    RequireType(Analyze(EC_SIMPLE), TY_INTEGER);
}

void AnalyzeSimpleCharacter() {
    RequireType(Analyze(EC_SIMPLE), TY_CHARACTER);
}

void AnalyzeDoExpression() {
    RequireArithmetic(Analyze(EC_SIMPLE), TY_DOUBLE);
}

void AnalyzeArithmeticValue() {
    RequireArithmetic(Analyze(EC_VALUE), TY_DOUBLE);
}

void AnalyzeCondition() {
    StatementItem* r = Analyze(EC_VALUE);
    if (!r || r->typeCode == TY_ERROR || IsLogicalType(r->typeCode)) return;
    CurrentItem = r;
    if (IsIntegerType(r->typeCode))
        ReportExtension(msg::SP_30);
    else
        ReportError(msg::SX_16, TypeCodeName(TY_LOGICAL));
}

void AnalyzeLogicalValue() {
    RequireType(Analyze(EC_VALUE | EC_SIMPLE), TY_LOGICAL);
}

void AnalyzeIoItem() {
    Analyze(EC_IO);
}

void AnalyzeDataTarget() {
    Analyze(EC_DATA_TARGET | EC_IO);
}

namespace {
StatementItem* AnalyzeDataOperand() {
    // The operand alone, without operators: classified in place.
    StatementItem* item = CurrentItem;
    ExpressionContext = EC_DATA_CONSTANT;
    aborted = false;
    if (item) ClassifyOperand(nullptr, item);
    ExpressionContext = 0;
    if (!item || Kind(item) != OK_CONSTANT) {
        if (item) CurrentItem = item;
        ReportError(msg::SX_22);
        return nullptr;
    }
    return item;
}
}  // namespace

void AnalyzeDataConstant() {
    AnalyzeDataOperand();
}

void AnalyzeDataRepeat() {
    StatementItem* item = AnalyzeDataOperand();
    if (item && !IsIntegerType(item->typeCode)) {
        CurrentItem = item;
        ReportError(msg::SX_12);
    }
}

void AnalyzeStatement(uint16_t context) {
    CurrentItem = FirstItem;
    ExpressionContext = context;
    Analyze(context);
}

bool ExpressionFailed() {
    return last_failed;
}

void ResetExpressionState() {
    constants.clear();
    joined_texts.clear();
    constants_owner = nullptr;
    stack.clear();
}
