// The I/O statements; see io_statements.h.  The control list is read
// element by element: a positional unit, a positional format after it,
// then keyword = value elements (ANSI X3.9-1978 12.8).  Each specifier is
// first noted against the table of the statements that take it, then its
// value is parsed by its kind and followed by its opcode.  The list items
// come after the statement's own call; an implied DO writes its loop
// before the items it repeats, although its control follows them.
#include "frontend/io_statements.h"

#include <string>
#include <string_view>

#include "frontend/browse.h"
#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/control_blocks.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/format_compiler.h"
#include "frontend/format_statement.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_emit_io.h"
#include "frontend/ic_writer.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/statement_labels.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

namespace {

// ---- the specifier table ------------------------------------------------------------

// Statement columns; the statement's call is 35 plus the column.
enum : uint8_t {
    COL_READ = 0,
    COL_WRITE = 1,  // also PRINT
    COL_OPEN = 2,
    COL_CLOSE = 3,
    COL_BACKSPACE = 4,
    COL_ENDFILE = 5,
    COL_REWIND = 6,
    COL_INQUIRE = 7,  // and any other statement
};

constexpr uint8_t C(int column) {
    return static_cast<uint8_t>(1u << column);
}
constexpr uint8_t kAll = 0xff;
constexpr uint8_t kOpenInquire = C(COL_OPEN) | C(COL_INQUIRE);
constexpr uint8_t kInquire = C(COL_INQUIRE);
constexpr uint8_t kTransfer = C(COL_READ) | C(COL_WRITE);
constexpr uint8_t kOpenClose = C(COL_OPEN) | C(COL_CLOSE);

// What a specifier's value is.
enum class Value : uint8_t {
    CHARACTER,  // a CHARACTER expression; in INQUIRE a variable that receives
    LABEL,      // a statement label
    VARIABLE4,  // a variable of size 4 that the run time sets
    INTEGER,    // an integer expression, written with its type
    FORMAT,
    UNIT,
};

struct SpecifierRow {
    const char* name;
    uint8_t columns;  // bit c: the statement of column c takes it
    bool extension;
    Value value;
    IcOpcode op;
    // INQUIRE returns a value through it: the kind and opcode there.
    Value inquire_value;
    IcOpcode inquire_op;
};

constexpr SpecifierRow Row(const char* name, uint8_t columns, bool extension, Value value,
                           IcOpcode op) {
    Value v = value == Value::CHARACTER ? Value::VARIABLE4 : value;
    return SpecifierRow{name, columns, extension, value, op, v, op};
}
constexpr SpecifierRow Row(const char* name, uint8_t columns, bool extension, Value value,
                           IcOpcode op, Value inquire_value, IcOpcode inquire_op) {
    return SpecifierRow{name, columns, extension, value, op, inquire_value, inquire_op};
}

// In INQUIRE the run time returns values through the specifiers: the
// short Row() makes a CHARACTER one an assignable variable there (of any
// length; the numeric and LOGICAL ones must have size 4).  FILE stays an
// expression, and RECL and BLOCKSIZE change their opcode.
// clang-format off
//      name               statements    ext    value             opcode
constexpr SpecifierRow kSpecifiers[] = {
    Row("ACCESS",          kOpenInquire, false, Value::CHARACTER, IC_SET_ACC),
    Row("ACTION",          kOpenInquire, true,  Value::CHARACTER, IC_SET_ACTION),
    Row("BLANK",           kOpenInquire, false, Value::CHARACTER, IC_SET_BLNK),
    Row("BLOCKSIZE",       kOpenInquire, true,  Value::INTEGER,   IC_SET_BLKSIZE,
        Value::VARIABLE4, IC_INQ_BLKSIZE),
    Row("CARRIAGECONTROL", kOpenInquire, true,  Value::CHARACTER, IC_SET_CCTRL),
    Row("DIRECT",          kInquire,     false, Value::CHARACTER, IC_SET_DIR),
    Row("END",             C(COL_READ),  false, Value::LABEL,     IC_SET_END),
    Row("ERR",             kAll,         false, Value::LABEL,     IC_SET_ERR),
    Row("EXIST",           kInquire,     false, Value::VARIABLE4, IC_SET_EXST),
    Row("FILE",            kOpenInquire, false, Value::CHARACTER, IC_SET_FILE,
        Value::CHARACTER, IC_SET_FILE),
    Row("FMT",             kTransfer,    false, Value::FORMAT,    IC_SET_FMT),
    Row("FORM",            kOpenInquire, false, Value::CHARACTER, IC_SET_FORM),
    Row("FORMATTED",       kInquire,     false, Value::CHARACTER, IC_SET_FMTD),
    Row("IOSTAT",          kAll,         false, Value::VARIABLE4, IC_SET_IOS),
    Row("NAME",            kInquire,     false, Value::CHARACTER, IC_SET_NAME),
    Row("NAMED",           kInquire,     false, Value::VARIABLE4, IC_SET_NMD),
    Row("NEXTREC",         kInquire,     false, Value::VARIABLE4, IC_SET_NREC),
    Row("NUMBER",          kInquire,     false, Value::VARIABLE4, IC_SET_NUMB),
    Row("OPENED",          kInquire,     false, Value::VARIABLE4, IC_SET_OPEN),
    Row("REC",             kTransfer,    false, Value::INTEGER,   IC_SET_REC),
    Row("RECL",            kOpenInquire, false, Value::INTEGER,   IC_SET_RECL,
        Value::VARIABLE4, IC_SET_LEN),
    Row("RECORDTYPE",      kOpenInquire, true,  Value::CHARACTER, IC_SET_RECTYPE),
    Row("SEQUENTIAL",      kInquire,     false, Value::CHARACTER, IC_SET_SEQ),
    Row("SHARE",           kOpenInquire, true,  Value::CHARACTER, IC_SET_SHARE),
    Row("STATUS",          kOpenClose,   false, Value::CHARACTER, IC_SET_STAT),
    Row("UNFORMATTED",     kInquire,     false, Value::CHARACTER, IC_SET_UNFMTD),
    Row("UNIT",            kAll,         false, Value::UNIT,      IC_SET_UNIT),
};
// clang-format on

// The rows stand in the order of the keyword table, so that a keyword's
// number is its row plus one.
constexpr const char* kKeywordOrder[] = {
#define IO_KEYWORD(word) #word,
#include "frontend/io_keywords.def"
#undef IO_KEYWORD
};
constexpr bool RowsFollowKeywords() {
    if (std::size(kSpecifiers) != std::size(kKeywordOrder)) return false;
    for (size_t i = 0; i < std::size(kSpecifiers); ++i)
        if (std::string_view(kSpecifiers[i].name) != kKeywordOrder[i]) return false;
    return true;
}
static_assert(RowsFollowKeywords(), "one row per I/O keyword, in the keyword order");

// ---- statement state --------------------------------------------------------------

// SpecifiersSeen: bit k-1 for specifier k, and three properties.
constexpr uint32_t kListDirected = 1u << 27;
constexpr uint32_t kInternalFile = 1u << 28;
constexpr uint32_t kNamelistDirected = 1u << 29;
uint32_t SpecifiersSeen = 0;

constexpr uint32_t Seen(int keyword) {
    return 1u << (keyword - 1);
}
bool Given(int keyword) {
    return (SpecifiersSeen & Seen(keyword)) != 0;
}

int column = COL_INQUIRE;
bool data_mode = false;

// The AT END slot of the last READ without END=.
IcPosition at_end_slot = 0;
bool at_end_reserved = false;

int IoStatementColumn() {
    switch (CurrentStatement) {
        case SN_READ:
        case SN_DATA:
            return COL_READ;
        case SN_WRITE:
        case SN_PRINT:
            return COL_WRITE;
        case SN_OPEN:
            return COL_OPEN;
        case SN_CLOSE:
            return COL_CLOSE;
        case SN_BACKSPACE:
            return COL_BACKSPACE;
        case SN_ENDFILE:
            return COL_ENDFILE;
        case SN_REWIND:
            return COL_REWIND;
        default:
            return COL_INQUIRE;
    }
}

bool IsTransfer() {
    return column == COL_READ || column == COL_WRITE;
}

bool Relaxed() {
    return (Options.general & GEN_FORMAT) != 0;
}

// ---- items ------------------------------------------------------------------------

int Kind(const StatementItem* item) {
    return item->operandKind & OK_KIND_MASK;
}

bool HasOperand(const StatementItem* item) {
    return item->operandKind != KD_NONE;
}

bool EndsElement(const StatementItem* item) {
    return !item || item->operatorCode == OPR_COM || item->operatorCode == OPR_RBR ||
           item->operatorCode == OPR_TRM;
}

// The element begun at separator is a lone "*" (a default unit or a
// list-directed format); CurrentItem then stands on the "*".
bool TakeAsterisk(StatementItem* separator) {
    StatementItem* star = separator->next;
    if (HasOperand(separator) || !star || star->operatorCode != OPR_MUL || HasOperand(star) ||
        !EndsElement(star->next))
        return false;
    CurrentItem = star;
    return true;
}

// The element begun at separator is its operand alone.
bool IsLoneOperand(const StatementItem* separator) {
    return HasOperand(separator) && EndsElement(separator->next);
}

SymbolHead* ItemSymbol(const StatementItem* item) {
    int kind = Kind(item);
    if (kind == OK_CONSTANT || (item->operandKind & OK_ON_STACK)) return nullptr;
    return static_cast<SymbolHead*>(item->record);
}

bool IsVariableSymbol(const SymbolHead* s) {
    return s && (IsTemp(s) || ClassOf(s) == SY_VARIABLE);
}

// Moves CurrentItem to the last item of the element it stands in: the
// item before the next "," at depth 0, the closing ")" or the end.
void SkipSpecifier() {
    int depth = 0;
    while (StatementItem* next = CurrentItem->next) {
        uint8_t op = next->operatorCode;
        if (op == OPR_TRM || (depth == 0 && (op == OPR_COM || op == OPR_RBR))) break;
        if (op == OPR_LBR || op == OPR_FBR) ++depth;
        if (op == OPR_RBR) --depth;
        CurrentItem = next;
    }
}

// An item that receives a value: a variable, array element or substring,
// not the variable of an active DO loop (EQ-01, EQ-02, DO-07 otherwise).
// Marks it assigned.
SymbolHead* AssignableTarget(StatementItem* item) {
    CurrentItem = item;
    int kind = Kind(item);
    SymbolHead* s = ItemSymbol(item);
    if (kind == OK_CONSTANT && (item->classWord & SY_CLASS_MASK) == SY_CONSTANT && item->text) {
        ReportError(msg::EQ_02, ItemText(item));  // a named constant
        return nullptr;
    }
    if (!s || (kind != OK_VARIABLE && kind != OK_LIST && kind != OK_SUBSTRING)) {
        ReportError(msg::EQ_01);
        return nullptr;
    }
    bool own_result = !IsTemp(s) && ClassOf(s) == SY_SUBPROGRAM &&
                      (s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) &&
                      (s->flags & SP_KIND_MASK) == SP_FUNCTION && kind == OK_VARIABLE;
    if (!IsVariableSymbol(s) && !own_result) {
        ReportError(msg::EQ_02, SymbolName(s));
        return nullptr;
    }
    if (IsDoVariableActive(s)) {
        ReportError(msg::DO_07);
        return nullptr;
    }
    s->typeBits |= TB_ASSIGNED;
    return s;
}

// An array already known to be of assumed size cannot be an I/O item, a
// format or a unit; the mark lets a later declaration report it too.
void CheckArrayItem(SymbolHead* array) {
    if (IsTemp(array)) return;
    auto* s = static_cast<SymbolEntry*>(array);
    DimensionRecord* d = DimensionOf(s);
    if (!d) return;
    if (d->flags & DR_ASSUMED_SIZE) ReportError(msg::SV_08, SymbolName(s));
    d->flags |= DR_IO_USED;
}

// A structure holding a UNION has no field-by-field formatted layout: it
// may be transferred only without FMT, and never in DATA.
void CheckUnionIo(const StructureDef* structure, const std::string& name) {
    if (!structure || !ContainsUnion(structure->fields)) return;
    if (data_mode || Given(IOK_FMT)) ReportError(msg::SP_28, name);
}

// ---- specifiers ---------------------------------------------------------------------

// False when the specifier is unknown (0), given twice or not taken by
// the statement; an extension specifier is reported as such.
bool NoteSpecifier(int keyword, const std::string& text) {
    if (keyword == IOK_NONE) {
        ReportError(msg::IL_05, text);
        return false;
    }
    const SpecifierRow& row = kSpecifiers[keyword - 1];
    if (Given(keyword)) {
        ReportError(msg::IL_06, row.name);
        return false;
    }
    if (!(row.columns & C(column))) {
        ReportError(msg::IL_03, StatementName(CurrentStatement), row.name);
        return false;
    }
    SpecifiersSeen |= Seen(keyword);
    if (row.extension) ReportExtension(msg::IL_16, row.name);
    return true;
}

// UNIT: "*" (READ and WRITE only), an integer expression, or a CHARACTER
// variable, array element, substring or array: an internal file.
void ParseUnitSpecifier(StatementItem* separator) {
    if (TakeAsterisk(separator)) {
        if (!IsTransfer()) ReportError(msg::IL_12, StatementName(CurrentStatement));
        return;  // the default unit: nothing is written
    }
    CurrentItem = separator;
    AnalyzeIoItem();
    StatementItem* unit = CurrentItem;
    if (ExpressionFailed()) return;
    SymbolHead* s = ItemSymbol(unit);
    int kind = Kind(unit);
    bool designator =
        kind == OK_VARIABLE || kind == OK_LIST || kind == OK_SUBSTRING || kind == OK_ARRAY;
    if (unit->typeCode == TY_CHARACTER && designator && IsVariableSymbol(s)) {
        SpecifiersSeen |= kInternalFile;
        if (!IsTransfer()) {
            ReportError(msg::IL_02);
            return;
        }
        s->typeBits |= TB_ASSIGNED;
        if (kind == OK_ARRAY) {
            CheckArrayItem(s);
            IcEmitInternalArray(s, MakeCharTemp(s->size));
        } else {
            IcEmitIoValue(unit, IC_SET_INTL, false);
        }
        return;
    }
    if (IsIntegerType(unit->typeCode)) {
        IcEmitIoValue(unit, IC_SET_UNIT, true);
        return;
    }
    ReportError(msg::IL_10);
}

// FMT: a NAMELIST group, a FORMAT label, "*", an ASSIGNed label in an
// integer variable, an array, a CHARACTER constant (compiled now) or
// another CHARACTER expression (scanned at run time).
void ParseFormatSpecifier(StatementItem* separator) {
    CurrentItem = separator;
    if (IsLoneOperand(separator) && IsName()) {
        if (NamelistGroup* group = FindNamelistGroup()) {
            SpecifiersSeen |= kNamelistDirected;
            for (NamelistMember* m = group->members; m; m = m->next) {
                m->symbol->flags |= SY_REFERENCED;
                m->symbol->typeBits |= TB_REFERENCED;
            }
            BrowseNamelist(group);
            IcEmitNamelist(group);
            return;
        }
    }
    if (IsLoneOperand(separator) && IsIntegerConstant()) {
        if (uint32_t number = ParseLabelOperand())
            IcEmitIoLabel(IC_SET_FMT, FormatLabelReference(number));
        return;
    }
    if (TakeAsterisk(separator)) {
        SpecifiersSeen |= kListDirected;
        return;
    }
    if (!HasOperand(separator) && separator->next && separator->next->operatorCode == OPR_COM) {
        ReportExtension(msg::IL_09);
        SpecifiersSeen |= kListDirected;
        return;
    }
    // A literal keeps its columns for the FORMAT compiler's markers.
    bool literal = IsLoneOperand(separator) && separator->operandKind == KD_CHARACTER;
    uint32_t position = literal ? separator->operand_position : 0;
    AnalyzeIoItem();
    StatementItem* format = CurrentItem;
    if (ExpressionFailed()) return;
    SymbolHead* s = ItemSymbol(format);
    int kind = Kind(format);
    if (kind == OK_VARIABLE && IsVariableSymbol(s) && IsIntegerType(format->typeCode)) {
        s->typeBits |= TB_REFERENCED;
        IcEmitIoSymbol(IC_SET_FMT_VAR, s);
        return;
    }
    if (kind == OK_ARRAY && s) {
        if (format->typeCode != TY_CHARACTER) ReportExtension(msg::IL_18);
        CheckArrayItem(s);
        IcEmitArrayFormat(s, Relaxed());
        return;
    }
    if (format->typeCode == TY_CHARACTER) {
        if (const ConstantValue* c = ItemConstant(format)) {
            uint32_t label = NewLabelNumber();
            CompileFormat(FormatSource{c->text, c->length, position, false}, label);
            IcEmitCompiledFormatCall(label);
        } else {
            IcEmitRunTimeFormat(format, Relaxed());
        }
        return;
    }
    ReportError(msg::IL_01);
}

void ParseLabelValue(const SpecifierRow& row) {
    if (uint32_t number = ParseLabelOperand()) IcEmitIoLabel(row.op, BranchToLabel(number));
}

// A value the run time returns: a variable of size 4 for the numeric and
// LOGICAL ones, which the call changes behind the code's back (VOLATILE),
// and of any CHARACTER length for the others.
void ParseReturnedValue(IcOpcode op, bool character) {
    AnalyzeIoItem();
    StatementItem* v = CurrentItem;
    if (ExpressionFailed()) return;
    if (character && v->typeCode != TY_CHARACTER) {
        ReportError(msg::SX_16, TypeCodeName(TY_CHARACTER));
        return;
    }
    SymbolHead* s = AssignableTarget(v);
    if (!s) return;
    if (!character) {
        if (v->size != 4) {
            ReportError(msg::IL_04);
            return;
        }
        s->typeBits |= TB_VOLATILE;
    }
    IcEmitIoValue(v, op, false);
}

// keyword = value
void ParseSpecifier(StatementItem* separator) {
    CurrentItem = separator;
    int keyword = FindIoKeyword();
    if (!NoteSpecifier(keyword, ItemText(separator))) {
        SkipSpecifier();
        return;
    }
    if (!IsNextOperator(OPR_EQU)) {
        ReportError(msg::EQ_05);
        SkipSpecifier();
        return;
    }
    AdvanceItem();
    StatementItem* value = CurrentItem;
    const SpecifierRow& row = kSpecifiers[keyword - 1];
    bool inquire = column == COL_INQUIRE;
    switch (inquire ? row.inquire_value : row.value) {
        case Value::UNIT:
            ParseUnitSpecifier(value);
            break;
        case Value::FORMAT:
            ParseFormatSpecifier(value);
            break;
        case Value::LABEL:
            ParseLabelValue(row);
            break;
        case Value::INTEGER:
            AnalyzeIntegerExpression();
            if (!ExpressionFailed()) IcEmitIoValue(CurrentItem, row.op, true);
            break;
        case Value::VARIABLE4:
            ParseReturnedValue(inquire ? row.inquire_op : row.op, row.value == Value::CHARACTER);
            break;
        case Value::CHARACTER:
            AnalyzeIoItem();
            if (ExpressionFailed()) break;
            if (CurrentItem->typeCode != TY_CHARACTER)
                ReportError(msg::SX_16, TypeCodeName(TY_CHARACTER));
            else
                IcEmitIoValue(CurrentItem, row.op, false);
            break;
    }
}

// The unit, the format and the specifiers of the control list begun at
// the "(" item; CurrentItem ends on the item after the list.
void ParseControlList(StatementItem* open) {
    StatementItem* separator = open;
    bool positional_unit = false;
    for (int index = 0;; ++index) {
        CurrentItem = separator;
        bool keyword_form = IsName() && IsNextOperator(OPR_EQU);
        if (!keyword_form && index == 0) {
            positional_unit = true;
            if (NoteSpecifier(IOK_UNIT, ItemText(separator)))
                ParseUnitSpecifier(separator);
            else
                SkipSpecifier();
        } else if (!keyword_form && index == 1 && positional_unit) {
            if (NoteSpecifier(IOK_FMT, ItemText(separator)))
                ParseFormatSpecifier(separator);
            else
                SkipSpecifier();
        } else {
            ParseSpecifier(separator);
        }
        // On to the "," or ")" that ends the element.
        SkipSpecifier();
        AdvanceItem();
        if (!IsItemComma()) return;
        separator = CurrentItem;
    }
}

// Which specifiers a statement needs, and the combinations that are
// faults or extensions.
void CheckControlList() {
    if (column == COL_INQUIRE) {
        if (Given(IOK_UNIT) && Given(IOK_FILE))
            ReportError(msg::IL_13);
        else if (!Given(IOK_UNIT) && !Given(IOK_FILE))
            ReportError(msg::IL_11);
    } else if (!Given(IOK_UNIT)) {
        ReportError(msg::IL_10);
    }
    bool internal = (SpecifiersSeen & kInternalFile) != 0;
    if (internal && Given(IOK_REC)) ReportError(msg::IL_14);
    if (Given(IOK_END) && Given(IOK_REC)) ReportExtension(msg::IL_15);
    if (internal && (SpecifiersSeen & kListDirected)) ReportExtension(msg::IL_08);
}

// "(" control list ")"; false when the list is not closed.
bool ParseParenthesisedList(StatementItem* open) {
    ParseControlList(open);
    if (!RequireRightParen()) return false;
    CheckControlList();
    return true;
}

// The "(" right after the keyword (PC-02 otherwise).
StatementItem* OpeningParenthesis() {
    StatementItem* first = CurrentItem;
    if (!HasOperand(first) && first->next && first->next->operatorCode == OPR_LBR)
        return first->next;
    CurrentItem = first->next && !HasOperand(first) ? first->next : first;
    ReportError(msg::PC_02);
    return nullptr;
}

void BeginIo() {
    SpecifiersSeen = 0;
    column = IoStatementColumn();
    data_mode = false;
    IcWriteOpcode(IC_IO_BEGIN);
}

// SetNoFmt for a transfer without FMT (unformatted), the statement's
// call, and the release of its labels where no list end follows.
void WriteIoCall() {
    bool transfer = IsTransfer();
    if (transfer && !Given(IOK_FMT)) IcWriteOpcode(IC_SET_NOFMT);
    IcWriteOpcode(static_cast<IcOpcode>(IC_IO_READ + column));
    if (!transfer || (SpecifiersSeen & kNamelistDirected)) IcWriteOpcode(IC_IO_RELEASE);
}

// ---- the input/output list ----------------------------------------------------------

bool CompileElements(StatementItem* separator, const StatementItem* stop);

// At the "(" of an implied DO: the "," before "variable =" at depth 0, or
// the "(" itself when the variable stands right after it; close is the
// matching ")".  Null when the parenthesis holds no DO control.
StatementItem* FindImpliedDoControl(StatementItem* open, StatementItem** close) {
    auto starts_control = [](const StatementItem* i) {
        return i->operandKind == KD_NAME && i->next && i->next->operatorCode == OPR_EQU;
    };
    StatementItem* control = starts_control(open) ? open : nullptr;
    int depth = 0;
    for (StatementItem* i = open->next; i && i->operatorCode != OPR_TRM; i = i->next) {
        uint8_t op = i->operatorCode;
        if (op == OPR_LBR || op == OPR_FBR) ++depth;
        if (op == OPR_RBR && depth-- == 0) {
            *close = i;
            return control;
        }
        if (depth == 0 && op == OPR_COM && starts_control(i)) control = i;
    }
    return nullptr;
}

// ( list , variable = e1, e2 [, e3] ): the loop's control is compiled
// first, then the list inside it, then the loop's end.  CurrentItem ends
// on the ")".
bool CompileImpliedDo(StatementItem* open, StatementItem* control, StatementItem* close) {
    if (control == open || (!HasOperand(open) && open->next == control)) {
        CurrentItem = open;
        ReportError(msg::IL_07);
        CurrentItem = close;
        return false;
    }
    ControlBlock* before = InnermostControlBlock();
    int32_t errors = ErrorCount;
    CurrentItem = control;
    ParseDoControl(data_mode);
    bool opened = InnermostControlBlock() != before;
    bool ok = ErrorCount == errors;
    if (ok && CurrentItem->next != close) {
        AdvanceItem();
        ok = RequireRightParen();
    }
    if (ok) ok = CompileElements(open, control);
    if (opened) CloseDo();
    CurrentItem = close;
    return ok;
}

// One list item, analysed.
void CompileIoItem(StatementItem* item, SymbolEntry* record = nullptr,
                   const FieldRecord* array_field = nullptr) {
    bool input = column == COL_READ;
    SymbolHead* s = ItemSymbol(item);
    int kind = Kind(item);
    // A whole array field (R.V): its address is on the stack.
    if (array_field) {
        record->typeBits |= TB_ASSIGNED;
        IcEmitIoArrayField(record, array_field, input);
        return;
    }
    if (kind == OK_ARRAY && s) {
        s->typeBits |= TB_ASSIGNED;
        CheckArrayItem(s);
        if (TypeOf(s) == TY_STRUCTURE) {
            CheckUnionIo(StructureOfHandle(s->size), SymbolName(s));
            IcEmitIoSymbol(input ? IC_INP_STRUCT : IC_OUT_STRUCT, s);
        } else {
            IcEmitIoArray(s, input);
        }
        return;
    }
    if (item->typeCode == TY_STRUCTURE && s) {
        s->typeBits |= TB_ASSIGNED;
        const StructureDef* structure = StructureOfHandle(item->size);
        CheckUnionIo(structure, SymbolName(s));
        IcEmitIoRecord(item, structure, input);
        return;
    }
    if (input && !AssignableTarget(item)) return;
    IcEmitIoItem(item, input);
}

// One element at its separator: an implied DO or an item.  False when the
// list cannot go on.
bool CompileElement(StatementItem* separator) {
    StatementItem* next = separator->next;
    if (!HasOperand(separator) && next && next->operatorCode == OPR_LBR) {
        StatementItem* close = nullptr;
        if (StatementItem* control = FindImpliedDoControl(next, &close)) {
            if (!CompileImpliedDo(next, control, close)) return false;
            if (HasOperand(close)) {
                ReportError(msg::SX_08);
                return false;
            }
            return true;
        }
    }
    CurrentItem = separator;
    if (!HasOperand(separator) && EndsElement(next)) {
        ReportError(msg::SX_20);
        return false;
    }
    SymbolEntry* record = nullptr;
    const FieldRecord* array_field = nullptr;
    if (!data_mode && HasOperand(separator)) {
        record = FindSymbolEntry(separator->text, static_cast<int>(separator->length));
        if (record && ClassOf(record) == SY_VARIABLE) array_field = WholeArrayField(separator, record);
    }
    if (data_mode)
        AnalyzeDataTarget();
    else
        AnalyzeIoItem();
    if (!ExpressionFailed()) CompileIoItem(CurrentItem, record, array_field);
    CurrentItem = separator;
    SkipSpecifier();
    return true;
}

// The elements from separator on, up to stop (the control of an enclosing
// implied DO) or the end of the statement.
bool CompileElements(StatementItem* separator, const StatementItem* stop) {
    for (;;) {
        if (!CompileElement(separator)) return false;
        AdvanceItem();
        if (CurrentItem == stop || IsEndOfStatement()) return true;
        // A DATA variable list ends at the "/" of its constants.
        if (data_mode && !stop && !IsItemComma()) return true;
        if (!RequireComma()) return false;
        separator = CurrentItem;
    }
}

bool ListIsEmpty(const StatementItem* separator) {
    return !HasOperand(separator) && separator->next && separator->next->operatorCode == OPR_TRM &&
           separator->next->next == nullptr;
}

// The statement's call, its list, and the end of the list.
void CompileIoList(StatementItem* separator) {
    WriteIoCall();
    bool namelist = (SpecifiersSeen & kNamelistDirected) != 0;
    if (separator && !ListIsEmpty(separator)) {
        if (namelist) {
            CurrentItem = separator->next;
            ReportError(msg::IL_17);
            return;
        }
        if (!CompileElements(separator, nullptr)) return;
    }
    if (!namelist) IcWriteOpcode(IC_END_IO);
}

// After a format that stands first (READ f and PRINT f): the end, or a
// comma and the list.
void CompileListAfterFormat() {
    AdvanceItem();
    if (IsEndOfStatement()) {
        CompileIoList(nullptr);
        return;
    }
    if (!RequireComma()) return;
    StatementItem* comma = CurrentItem;
    if (ListIsEmpty(comma)) {
        ReportError(msg::SX_20);
        return;
    }
    CompileIoList(comma);
}

// The form READ f [, list] and PRINT f [, list]: the format, the unit
// being the default.
void ParseLeadingFormat() {
    StatementItem* first = CurrentItem;
    SpecifiersSeen |= Seen(IOK_FMT) | Seen(IOK_UNIT);
    ParseFormatSpecifier(first);
    SkipSpecifier();
}

// Whether READ ( ... ) holds a control list rather than a format in
// brackets: a ",", "=" or "*" at its own level, an operand or a "(" right
// after its ")", or a lone number or name that is not CHARACTER.
bool IsControlList(const StatementItem* open) {
    int depth = 0;
    const StatementItem* close = nullptr;
    for (const StatementItem* i = open->next; i && i->operatorCode != OPR_TRM; i = i->next) {
        uint8_t op = i->operatorCode;
        if (depth == 0 && (op == OPR_COM || op == OPR_EQU || op == OPR_MUL)) return true;
        if (op == OPR_LBR || op == OPR_FBR) ++depth;
        if (op == OPR_RBR && depth-- == 0) {
            close = i;
            break;
        }
    }
    if (!close) return true;  // unbalanced: the control list reports it
    if (HasOperand(close) || (close->next && close->next->operatorCode == OPR_LBR)) return true;
    if (open->next != close) return false;
    if (open->operandKind == KD_INTEGER) return true;
    if (open->operandKind != KD_NAME) return false;
    const SymbolEntry* s = LookupGlobalSymbol(open->text, static_cast<int>(open->length));
    int type = s ? TypeOf(s) : ImplicitType(static_cast<uint8_t>(open->text[0]));
    return type != TY_CHARACTER;
}

void ReserveAtEndSlot() {
    at_end_slot = IcReserveAtEndSlot();
    at_end_reserved = true;
}

// OPEN, CLOSE, INQUIRE: "(" control list ")".
void ProcFileStatement() {
    BeginIo();
    StatementItem* open = OpeningParenthesis();
    if (!open || !ParseParenthesisedList(open)) return;
    if (HasOperand(CurrentItem)) {
        ReportError(msg::SX_09);
        return;
    }
    AdvanceItem();
    if (!RequireEndOfStatement()) return;
    WriteIoCall();
}

// BACKSPACE, ENDFILE, REWIND: "(" control list ")" or the unit alone.
void ProcPositionStatement() {
    BeginIo();
    StatementItem* first = CurrentItem;
    if (!HasOperand(first) && first->next && first->next->operatorCode == OPR_LBR) {
        if (!ParseParenthesisedList(first->next)) return;
        if (HasOperand(CurrentItem)) {
            ReportError(msg::SX_09);
            return;
        }
    } else {
        SpecifiersSeen |= Seen(IOK_UNIT);
        ParseUnitSpecifier(first);
        SkipSpecifier();
    }
    AdvanceItem();
    if (!RequireEndOfStatement()) return;
    WriteIoCall();
}

}  // namespace

// READ ( control list ) [list]
// READ f [, list]
void ProcRead() {
    PreviousStatement |= PS_READ;
    at_end_reserved = false;
    BeginIo();
    StatementItem* first = CurrentItem;
    bool control_list = !HasOperand(first) && first->next && first->next->operatorCode == OPR_LBR &&
                        IsControlList(first->next);
    if (control_list) {
        if (!ParseParenthesisedList(first->next)) return;
    } else {
        ParseLeadingFormat();
    }
    // A following AT END overwrites the slot with its END= branch.
    if (Given(IOK_END))
        PreviousStatement |= PS_READ_WITH_END;
    else
        ReserveAtEndSlot();
    if (control_list)
        CompileIoList(CurrentItem);
    else
        CompileListAfterFormat();
}

// WRITE ( control list ) [list]
void ProcWrite() {
    BeginIo();
    StatementItem* open = OpeningParenthesis();
    if (!open || !ParseParenthesisedList(open)) return;
    CompileIoList(CurrentItem);
}

// PRINT f [, list]
void ProcPrint() {
    BeginIo();
    ParseLeadingFormat();
    CompileListAfterFormat();
}

// OPEN ( control list )
void ProcOpen() {
    ProcFileStatement();
}

// CLOSE ( control list )
void ProcClose() {
    ProcFileStatement();
}

// INQUIRE ( control list )
void ProcInquire() {
    ProcFileStatement();
}

// BACKSPACE u   BACKSPACE ( control list )
void ProcBackspace() {
    ProcPositionStatement();
}

// ENDFILE u   ENDFILE ( control list )
void ProcEndfile() {
    ProcPositionStatement();
}

// REWIND u   REWIND ( control list )
void ProcRewind() {
    ProcPositionStatement();
}

void CompileIoListElements(StatementItem* separator, bool data) {
    SpecifiersSeen = 0;
    column = COL_READ;
    data_mode = data;
    if (separator && !ListIsEmpty(separator)) CompileElements(separator, nullptr);
    data_mode = false;
}

void FillAtEndSlot(uint32_t label) {
    if (!at_end_reserved) return;
    at_end_reserved = false;
    IcFillAtEndSlot(at_end_slot, label);
}
