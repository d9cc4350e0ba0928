// The DATA statement (ANSI X3.9-1978 9) and initial values; see
// data_statement.h.  A pair is read in two walks: the variable list,
// written at once as DATA targets (implied DOs as nested bodies), and the
// constant list, only checked and entered in the pools.  The constants of
// every pair are written together after the last variable list, behind
// the 69 that the block's distance points at:
//
//   DATA X, Y /2*3.0/  (REAL X, Y)   155 +d  90 X  61  90 Y  61  156  69
//                                    {2 REAL 3.0} 0
//
// The pair runs under the DATA statement's number, so that its messages
// name DATA also inside a type statement.
#include "frontend/data_statement.h"

#include <string>
#include <vector>

#include "frontend/constant_folding.h"
#include "frontend/control_blocks.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/memory.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"

namespace {

constexpr int kClassVariableOrArray = 12;  // "variable or array" of SX-11
constexpr uint16_t kTypelessType = 0;      // the type number of a hexadecimal constant

// One entry of a constant list: its repeat count (null: 1), its type number
// and its pool entry.
struct DataConstant {
    const ConstantEntry* repeat = nullptr;
    uint16_t type = 0;
    IcRecordKind kind = IcRecordKind::CONSTANT;
    const void* constant = nullptr;
};
using ConstantList = std::vector<DataConstant>;

// The constant lists of the statement's pairs, written after the last pair.
std::vector<ConstantList> pairs;

bool IsEnd(const StatementItem* item) {
    return item->operatorCode == OPR_TRM && item->next == nullptr;
}

bool HasOperand(const StatementItem* item) {
    return item->operandKind != KD_NONE;
}

void ReleaseAfter(StatementItem* item) {
    StatementItem* next = item->next;
    item->next = next->next;
    ReturnPooledItem(&ItemPool, next);
}

// The first "/" or "//" at parenthesis depth 0 after the current item, or
// the end of the statement.  The item is marked as the end of the
// statement for the analyser; the caller restores the returned operator.
uint8_t ScanToSlash(StatementItem** end) {
    int depth = 0;
    StatementItem* i = IsEnd(CurrentItem) ? CurrentItem : CurrentItem->next;
    for (; !IsEnd(i); i = i->next) {
        uint8_t op = i->operatorCode;
        if (op == OPR_LBR || op == OPR_FBR)
            ++depth;
        else if (op == OPR_RBR)
            --depth;
        else if (depth == 0 && (op == OPR_DIV || op == OPR_CAT))
            break;
    }
    *end = i;
    uint8_t op = i->operatorCode;
    i->operatorCode = OPR_TRM;
    return op;
}

// The item after the closing slash of values that begin at open, for
// leaving them after an error.
StatementItem* AfterValues(StatementItem* open) {
    StatementItem* close = open;
    if (open->operatorCode != OPR_CAT) {
        StatementItem* saved = CurrentItem;
        CurrentItem = open;
        uint8_t op = ScanToSlash(&close);
        close->operatorCode = op;
        CurrentItem = saved;
    }
    return IsEnd(close) ? close : close->next;
}

// ---- the variable list ----------------------------------------------------------

SymbolEntry* EntryOf(SymbolHead* h) {
    if (!IsTemp(h)) return static_cast<SymbolEntry*>(h);
    return RecordAs<SymbolEntry>(static_cast<TempEntry*>(h)->link);
}

// Only local variables can be initialised (ANSI X3.9-1978 9.1): no dummy
// argument, constant or subprogram, nor an implied-DO variable inside its
// own list, nor storage that ALLOCATE gives.
bool CheckDataVariable(SymbolHead* h) {
    SymbolEntry* s = EntryOf(h);
    if (!s) return false;
    if (IsTemp(h) || ClassOf(s) != SY_VARIABLE || (s->flags & VR_DUMMY)) {
        ReportError(msg::DA_06, ClassDescription(ClassIndexOf(s)), SymbolName(s));
        return false;
    }
    if ((s->typeBits & TB_ALLOCATABLE) && (s->flags & VR_ARRAY)) {
        ReportError(msg::VA_01, ClassDescription(ClassIndexOf(s)), SymbolName(s),
                    StatementName(SN_DATA));
        return false;
    }
    s->flags |= SY_CLASS_FIXED | VR_INITIALISED;
    return true;
}

std::string StructureName(const StructureDef* d) {
    return std::string(d->name, d->nameLength);
}

// SP-24 for the structure or a structure nested in it that has no
// definition.
bool CheckStructureDefined(StructureDef* d);

bool CheckFieldsDefined(const FieldRecord* fields) {
    for (const FieldRecord* f = fields; f; f = f->next) {
        if (f->kind == FK_UNION) {
            for (const MapRecord* m = RecordAs<MapRecord>(f->size); m; m = m->next)
                if (!CheckFieldsDefined(m->fields)) return false;
        } else if (f->kind == FK_STRUCTURE) {
            if (!CheckStructureDefined(StructureOfHandle(f->size))) return false;
        }
    }
    return true;
}

bool CheckStructureDefined(StructureDef* d) {
    if (!d || d->being_computed) return true;
    if (!d->fields) {
        ReportError(msg::SP_24, StructureName(d));
        return false;
    }
    d->being_computed = true;  // a structure that holds itself is reported by the layout
    bool defined = CheckFieldsDefined(d->fields);
    d->being_computed = false;
    return defined;
}

// A record that holds a UNION cannot be initialised as a whole.
bool CheckUnionTarget(uint32_t structure) {
    StructureDef* d = StructureOfHandle(structure);
    if (!d || !ContainsUnion(d->fields)) return true;
    ReportError(msg::SP_28, StructureName(d));
    return false;
}

// The analysed target as a DATA target of its type: a whole array (also a
// field, whose address the analysis pushed), a whole record, or one datum
// whose address is pushed.
void WriteDataTarget(StatementItem* item, SymbolEntry* s, const FieldRecord* array_field) {
    int kind = item->operandKind & OK_KIND_MASK;
    s->typeBits |= TB_ASSIGNED;
    if (array_field) {
        IcWriteOpcode(IC_INP_ARRAY);
        IcWritePointer(IcHandleOfSymbol(s));
        IcWritePointer(IcHandleOf(IcRecordKind::FIELD, array_field));
        return;
    }
    if (kind == OK_ARRAY && (item->operandKind & OK_ON_STACK) == 0) {
        if (TypeOf(s) == TY_STRUCTURE) {
            if (!CheckUnionTarget(s->size)) return;
            IcWriteOpcode(IC_INP_STRUCT);
            IcWritePointer(IcHandleOfSymbol(s));
            return;
        }
        IcWriteOpcode(IC_INP_ARRAY);
        IcWritePointer(IcHandleOfSymbol(s));
        IcWritePointer(0);
        return;
    }
    if (item->typeCode == TY_STRUCTURE) {
        if (!CheckUnionTarget(item->size)) return;
        IcEmitOperand(item);
        IcWriteOpcode(IC_INP_STRUCT_EXPR);
        IcWritePointer(IcHandleOf(IcRecordKind::STRUCTURE, StructureOfHandle(item->size)));
        return;
    }
    // A type the analyser could not settle has had its message.
    if (item->typeCode > TY_CHARACTER) return;
    IcEmitOperand(item);
    IcWriteOpcode(static_cast<IcOpcode>(IC_INP_LOG1 - 1 + IcTypeOfTypeCode(item->typeCode)));
}

// One variable, array, array element, substring or field.
void CompileDataTarget() {
    SymbolHead* h = DeclareCurrentName();
    if (!h || !CheckDataVariable(h)) return;
    SymbolEntry* s = EntryOf(h);
    if (TypeOf(s) == TY_STRUCTURE) {
        if (!CheckStructureDefined(StructureOfHandle(s->size))) return;
        StructureSize(s->size);
    }
    const FieldRecord* array_field = WholeArrayField(CurrentItem, s);
    AnalyzeDataTarget();
    if (StatementHasError) return;
    // A name followed by a list that is no array became a function.
    if (ClassOf(s) != SY_VARIABLE) {
        s->flags &= static_cast<uint16_t>(~VR_INITIALISED);
        ReportError(msg::DA_06, ClassDescription(ClassIndexOf(s)), SymbolName(s));
        return;
    }
    WriteDataTarget(CurrentItem, s, array_field);
}

// At an item without operand before a "(": an implied-DO list
// (dlist, i = e1, e2 [, e3]).  Its control part is compiled first (the
// bounds, 163 and the shadow that stands for i), then its items are left
// linked as list elements that end at the ")", which is pushed as the
// list's end marker.  False when it is no implied DO or has an error.
bool BeginImpliedDo(std::vector<StatementItem*>* markers) {
    StatementItem* open = CurrentItem->next;
    StatementItem* close = nullptr;
    StatementItem* control = nullptr;
    StatementItem* before_control = nullptr;
    int depth = 0;
    for (StatementItem *i = open, *prev = CurrentItem; i->operatorCode != OPR_TRM;
         prev = i, i = i->next) {
        uint8_t op = i->operatorCode;
        if (op == OPR_LBR || op == OPR_FBR) {
            ++depth;
        } else if (op == OPR_RBR) {
            if (--depth == 0) {
                close = i;
                break;
            }
        }
        // "i =" after a comma, or directly after the "(" when the list is empty.
        bool starts_control = (op == OPR_COM && depth == 1) || i == open;
        if (starts_control && i->operandKind == KD_NAME && i->next->operatorCode == OPR_EQU) {
            control = i;
            before_control = prev;
        }
    }
    if (!close || !control) {
        ReportClassError(msg::SX_11, kClassVariableOrArray);
        return false;
    }
    if (control == open || (before_control == open && !HasOperand(open))) {
        CurrentItem = open;
        ReportError(msg::IL_07);
        return false;
    }
    ControlBlock* enclosing = InnermostControlBlock();
    CurrentItem = control;
    ParseDoControl(true);
    if (InnermostControlBlock() != enclosing) markers->push_back(close);
    if (StatementHasError) return false;
    AdvanceItem();
    if (CurrentItem != close) {
        ReportError(msg::PC_01);
        return false;
    }
    if (!RequireNoOperand()) return false;
    while (before_control->next != close) ReleaseAfter(before_control);
    open->operatorCode = OPR_COM;
    CurrentItem = open;
    return true;
}

// The variable list up to its slash; true without error, CurrentItem then
// on the slash.
bool ParseDataVariables() {
    StatementItem* end = nullptr;
    uint8_t end_op = ScanToSlash(&end);
    std::vector<StatementItem*> markers;  // the ends of the open implied-DO lists
    while (!StatementHasError) {
        if (!HasOperand(CurrentItem) && IsNextOperator(OPR_LBR)) {
            BeginImpliedDo(&markers);
            continue;
        }
        if (!RequireName(msg::SX_11, kClassVariableOrArray)) {
            AdvanceItem();
            break;
        }
        CompileDataTarget();
        if (StatementHasError) break;
        AdvanceItem();
        for (; !markers.empty() && CurrentItem == markers.back(); AdvanceItem()) {
            CloseDo();
            markers.pop_back();
        }
        if (CurrentItem == end) break;
        RequireComma();
    }
    end->operatorCode = end_op;
    if (StatementHasError) {
        for (; !markers.empty(); markers.pop_back()) CloseDo();
        return false;
    }
    return RequireSlash();
}

// ---- the constant list ----------------------------------------------------------

// Two hexadecimal digits to a byte, in the order written; an odd count
// gives the first byte one digit.
bool HexTextToBytes(const char* digits, uint32_t count, std::string* bytes) {
    auto value = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    bytes->assign((count + 1) / 2, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        int v = value(digits[i]);
        if (v < 0) return false;
        uint32_t nibble = (count - 1 - i);  // from the right end
        size_t at = bytes->size() - 1 - nibble / 2;
        (*bytes)[at] = static_cast<char>((*bytes)[at] | (nibble % 2 ? v << 4 : v));
    }
    return true;
}

// 'digits'X, or a name Zdigits that is no named constant: a typeless
// constant of its bytes.
bool ParseHexConstant(DataConstant* entry) {
    const StatementItem* item = CurrentItem;
    const char* digits = item->text;
    uint32_t count = item->length;
    if (item->operandKind == KD_NAME && count > 1 && digits[0] == 'Z') {
        const SymbolEntry* s = LookupGlobalSymbol(digits, static_cast<int>(count));
        if (s && ClassOf(s) == SY_CONSTANT) return false;
        ++digits;
        --count;
    } else if (item->operandKind != KD_HEX || count == 0) {
        return false;
    }
    std::string bytes;
    if (!HexTextToBytes(digits, count, &bytes)) return false;
    ReportExtension(msg::DA_05);
    entry->type = kTypelessType;
    entry->kind = IcRecordKind::TEXT;
    entry->constant =
        FindOrAddTextConstant(bytes.data(), static_cast<uint32_t>(bytes.size()), TU_DATA);
    return true;
}

// The constant at the current item; a COMPLEX constant is a bracketed pair
// after an item without operand.
StatementItem* AnalyzeOneConstant() {
    StatementItem* item = CurrentItem;
    if (HasOperand(item) || !IsNextOperator(OPR_LBR)) {
        AnalyzeDataConstant();
        return StatementHasError ? nullptr : item;
    }
    AnalyzeConstantExpression(TY_ERROR);
    if (StatementHasError) return nullptr;
    if (!IsComplexType(item->typeCode)) {
        ReportError(msg::SX_22);
        return nullptr;
    }
    return item;
}

// [+|-] constant.  A minus negates a numeric constant in its own type
// (both parts of a COMPLEX one); a LOGICAL or CHARACTER constant stays as
// it is.  A plus is taken only before a number.
StatementItem* NegateSignedConstant() {
    bool negate = false;
    if (!HasOperand(CurrentItem) && !IsEnd(CurrentItem)) {
        const StatementItem* sign = CurrentItem->next;
        if (sign->operatorCode == OPR_MIN) {
            AdvanceItem();
            negate = true;
        } else if (sign->operatorCode == OPR_PLS && sign->operandKind >= KD_INTEGER &&
                   sign->operandKind <= KD_HEX) {
            AdvanceItem();
        }
    }
    StatementItem* item = AnalyzeOneConstant();
    if (item && negate) FoldUnary(ItemConstant(item), OPR_MIN);
    return item;
}

// [r*] constant: the repeat count, a positive integer constant.
bool ParseRepeatCount(DataConstant* entry) {
    AnalyzeDataRepeat();
    if (StatementHasError) return false;
    const ConstantValue* c = ItemConstant(CurrentItem);
    if (!c || ConstantInteger(*c) <= 0) {
        ReportError(msg::DA_02);
        return false;
    }
    entry->repeat = FindOrAddConstant(c->bytes, c->typeCode, static_cast<int>(c->size));
    AdvanceItem();
    return true;
}

bool ParseDataConstant(DataConstant* entry) {
    if (IsNextOperator(OPR_MUL) && !ParseRepeatCount(entry)) return false;
    if (ParseHexConstant(entry)) return true;
    StatementItem* item = NegateSignedConstant();
    if (!item) return false;
    const ConstantValue* c = ItemConstant(item);
    entry->type = static_cast<uint16_t>(IcTypeOfTypeCode(c->typeCode));
    if (c->typeCode == TY_CHARACTER) {
        entry->kind = IcRecordKind::TEXT;
        entry->constant = FindOrAddTextConstant(c->text, c->length, TU_DATA);
    } else {
        entry->constant = FindOrAddConstant(c->bytes, c->typeCode, static_cast<int>(c->size));
    }
    return !StatementHasError;
}

// The constant list from the slash after the variables to the closing one;
// CurrentItem is left on the closing slash.
bool CheckDataConstants(ConstantList* list) {
    StatementItem* close = nullptr;
    uint8_t close_op = ScanToSlash(&close);
    for (;;) {
        DataConstant entry;
        if (!ParseDataConstant(&entry)) break;
        list->push_back(entry);
        AdvanceItem();
        if (CurrentItem == close || !RequireComma()) break;
    }
    close->operatorCode = close_op;
    return !StatementHasError && RequireSlash();
}

// ---- pairs and the block ----------------------------------------------------------

// nlist /clist/ from the current item.  Errors before the pair stay the
// statement's, but do not stop it.
bool CompileDataPair() {
    int statement = CurrentStatement;
    bool earlier_error = StatementHasError;
    CurrentStatement = SN_DATA;
    StatementHasError = false;
    ConstantList list;
    if (ParseDataVariables()) {
        IcWriteOpcode(IC_DATA_LIST_END);
        CheckDataConstants(&list);
    }
    bool sound = !StatementHasError;
    if (sound) pairs.push_back(std::move(list));
    StatementHasError = StatementHasError || earlier_error;
    CurrentStatement = statement;
    return sound;
}

void BeginDataBlock(StatementItem* first) {
    pairs.clear();
    first->operatorCode = OPR_COM;  // each list element follows a comma
    IcEmitDataBegin();
}

// The end of the variable lists, then every pair's constant entries
// {repeat, type, constant} ended by a null pointer.
void WriteDataConstants() {
    ConstantValue one{};
    SetIntegerConstant(&one, 1);
    const ConstantEntry* once = FindOrAddConstant(one.bytes, TY_INTEGER, 4);
    IcWriteOpcode(IC_END_IO);
    IcPatchDataLength();
    for (const ConstantList& list : pairs) {
        for (const DataConstant& c : list) {
            IcWritePointer(IcHandleOf(IcRecordKind::CONSTANT, c.repeat ? c.repeat : once));
            IcWriteWord(c.type);
            IcWritePointer(IcHandleOf(c.kind, c.constant));
        }
        IcWritePointer(0);
    }
    pairs.clear();
}

// The last item before the slash that holds the name being initialised.
StatementItem* NameItemBefore(StatementItem* slash, const SymbolEntry* symbol) {
    StatementItem* found = nullptr;
    for (StatementItem* i = FirstItem; i && i != slash; i = i->next)
        if (i->operandKind == KD_NAME && i->record &&
            EntryOf(static_cast<SymbolHead*>(i->record)) == symbol)
            found = i;
    return found;
}

}  // namespace

// DATA nlist /clist/ [[,] nlist /clist/]...
//   nlist: name, array element, substring or field, or (nlist, i = e1, e2 [, e3])
//   clist: [r*] [+|-] constant, ...
void ProcData() {
    BeginDataBlock(CurrentItem);
    for (;;) {
        if (!CompileDataPair()) return;
        // The next pair may begin on the closing slash itself (A/1/B/2/);
        // otherwise a comma leads it.
        if (HasOperand(CurrentItem)) continue;
        AdvanceItem();
        if (IsEndOfStatement()) break;
        if (!RequireComma()) return;
    }
    WriteDataConstants();
}

// name [*len] [(bounds)] /clist/
void CompileInitialValue(SymbolEntry* symbol) {
    StatementItem* slash = CurrentItem;
    StatementItem* name = symbol ? NameItemBefore(slash, symbol) : nullptr;
    if (!name) {
        CurrentItem = AfterValues(slash);
        return;
    }
    // The declarator's length and bounds are done with: the name meets its
    // slash as the variable list of one pair.
    while (name->next != slash) ReleaseAfter(name);
    CurrentItem = name;
    BeginDataBlock(name);
    if (!CompileDataPair()) {
        CurrentItem = AfterValues(slash);
        return;
    }
    WriteDataConstants();
    RequireNoOperand();
    AdvanceItem();
}
