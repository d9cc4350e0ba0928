// Type statements, DIMENSION and IMPLICIT; see type_statements.h.
//
// The scanner pairs each operator with the operand after it, so a
// declarator list reads as items like these:
//   CHARACTER*8 A, B(10)*4   ->  [TRM] [* 8] [PHI A] [, B] [( 10] [)] [* 4]
// and the length forms "*n", "*(expr)" and "*(*)" are told apart by the
// item after the "*".
#include "frontend/type_statements.h"

#include <cstring>
#include <string>
#include <vector>

#include "frontend/character_sets.h"
#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/data_statement.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/memory.h"
#include "frontend/program_units.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/statement_labels.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"

namespace {

bool type_statement_seen = false;
bool implicit_seen = false;

constexpr int kClassVariableOrArray = 12;
constexpr int kClassArray = 10;
constexpr int32_t kLargestCount = 0x7fffffff;  // what the target's signed 32-bit sizes hold

// VA-01: the symbol's class, its name and the statement.
void ReportSymbolUse(const SymbolEntry* s) {
    ReportError(msg::VA_01, ClassDescription(ClassIndexOf(s)), SymbolName(s),
                StatementName(CurrentStatement));
}

SymbolEntry* EntryOf(SymbolHead* h) {
    if (!h) return nullptr;
    if (IsTemp(h)) return RecordAs<SymbolEntry>(static_cast<TempEntry*>(h)->link);
    return static_cast<SymbolEntry*>(h);
}

bool InBlockDataUnit() {
    return (CompileState & CS_BLOCK_DATA) != 0;
}
bool InSubprogramUnit() {
    return (CompileState & CS_SUBPROGRAM) != 0 && !InBlockDataUnit();
}

// Moves past a bracketed group that begins at the "(" item; on return the
// current item is the one after its ")".
void SkipBracketedGroup() {
    int depth = 0;
    for (;;) {
        uint8_t op = CurrentItem->operatorCode;
        if (op == OPR_LBR || op == OPR_FBR) ++depth;
        if (op == OPR_RBR && --depth <= 0) break;
        if (IsEndOfStatement()) return;
        AdvanceItem();
    }
    AdvanceItem();
}

// ---- lengths ----------------------------------------------------------------------

// The accepted lengths of the type statements' types.
bool LengthAccepted(int t, int64_t n) {
    switch (t) {
        case TY_LOGICAL:
            return n == 1 || n == 4;
        case TY_INTEGER:
            return n == 1 || n == 2 || n == 4;
        case TY_REAL:
            return n == 4 || n == 8;
        case TY_COMPLEX:
            return n == 8 || n == 16;
        case TY_CHARACTER:
            return n > 0 && n <= kLargestCount;
        default:
            return false;
    }
}

// The length of a "*(*)" (assumed) or "*(expr)" form; CurrentItem is on
// the "(".
bool ParseBracketedLength(int t, StatementItem* star, int64_t* n, bool* assumed) {
    StatementItem* open = CurrentItem;
    StatementItem* next = open->next;
    if (t == TY_CHARACTER && open->operandKind == KD_NONE && next->operatorCode == OPR_MUL &&
        next->operandKind == KD_NONE && next->next->operatorCode == OPR_RBR) {
        if (CurrentStatement == SN_IMPLICIT) {
            CurrentItem = star;
            ReportExtension(msg::IM_04);
        }
        CurrentItem = next->next;
        *n = 0;
        *assumed = true;
        return true;
    }
    bool had_error = StatementHasError;
    AnalyzeIntegerConstant();
    StatementItem* result = CurrentItem;
    ConstantValue* c = ItemConstant(result);
    CurrentItem = result->next;  // the ")"
    if (!RequireRightParen()) return false;
    if (had_error || StatementHasError || !c) return false;
    *n = ConstantInteger(*c);
    return true;
}

}  // namespace

// ---- types and lengths ------------------------------------------------------------

bool CheckTypeLength(int typeCode, int64_t length) {
    if (typeCode == TY_DOUBLE || typeCode == TY_DCOMPLEX) {
        ReportError(msg::TY_04, TypeCodeName(typeCode));
        return false;
    }
    if (LengthAccepted(typeCode, length)) return true;
    ReportError(msg::TY_02, static_cast<int>(length), TypeCodeName(typeCode));
    return false;
}

// *n, *(expr), CHARACTER *(*)
bool ParseTypeLength(int typeCode, uint32_t* length) {
    if (!IsAsterisk()) return false;
    StatementItem* star = CurrentItem;
    int64_t n = 0;
    bool parsed = false, assumed = false;
    if (star->operandKind == KD_INTEGER) {
        int32_t v = 0;
        if (TextToInteger(star->text, static_cast<int>(star->length), false, &v) == 0) {
            n = v;
            parsed = true;
        } else {
            ReportError(msg::SX_12);
        }
        AdvanceItem();
    } else if (star->operandKind == KD_NONE && star->next->operatorCode == OPR_LBR) {
        CurrentItem = star->next;
        parsed = ParseBracketedLength(typeCode, star, &n, &assumed);
        // The ")" may carry the name that follows the length.
        if (IsItemRightParen() && HasNoOperand()) AdvanceItem();
    } else {
        ReportError(msg::SX_12);
        AdvanceItem();
        return false;
    }
    if (!parsed) return false;
    StatementItem* after = CurrentItem;
    CurrentItem = star;
    bool accepted = assumed || CheckTypeLength(typeCode, n);
    if (accepted && typeCode != TY_CHARACTER) ReportStatementExtension(msg::TY_03);
    CurrentItem = after;
    if (!accepted) return false;
    *length = static_cast<uint32_t>(n);
    return true;
}

void TypeStatementStart() {
    type_statement_seen = true;
    DefineLabel();
    if (!CurrentUnitOpen()) DeclareDefaultMain();
}

bool TypeStatementSeen() {
    return type_statement_seen;
}

void ResetDeclarationNotes() {
    type_statement_seen = false;
    implicit_seen = false;
}

namespace {
// DeclareTypedName; the symbol when it took the type, else null.
SymbolEntry* DeclareTypedHere(int typeCode);

SymbolEntry* DeclareTyped(int typeCode) {
    SymbolEntry* s = DeclareTypedHere(typeCode);
    AdvanceItem();
    return s;
}

// The messages stand at the name.
SymbolEntry* DeclareTypedHere(int typeCode) {
    SymbolEntry* s = EntryOf(DeclareCurrentName());
    if (!s) return nullptr;
    std::string name = SymbolName(s);
    if (s->flags & SY_TYPED) {
        ReportError(msg::TY_05, name, TypeCodeName(TypeOf(s)));
        return nullptr;
    }
    switch (ClassOf(s)) {
        case SY_SUBPROGRAM: {
            uint16_t kind = s->flags & SP_KIND_MASK;
            if (kind == SP_EXTERNAL_NAME) {
                s->flags |= SP_FUNCTION;
            } else if (kind != SP_FUNCTION) {
                ReportSymbolUse(s);
                return nullptr;
            } else if (s->flags & SP_INTRINSIC) {
                if (TypeOf(s) != typeCode) ReportError(msg::TY_05, name, TypeCodeName(TypeOf(s)));
                return nullptr;
            }
            break;
        }
        case SY_CONSTANT:
        case SY_COMMON:
            ReportSymbolUse(s);
            return nullptr;
        default:
            // A bound of an array declarator stays an integer (ANSI X3.9-1978 5.1.1.1).
            if ((s->flags & VR_BOUND) && !IsIntegerType(typeCode)) {
                ReportError(msg::TY_05, name, TypeCodeName(TypeOf(s)));
                return nullptr;
            }
            break;
    }
    s->flags |= SY_TYPED;
    s->typeBits = static_cast<uint8_t>((s->typeBits & ~TB_TYPE_MASK) | typeCode);
    s->size = static_cast<uint32_t>(DefaultSizeOfTypeCode(typeCode));
    return s;
}
}  // namespace

void DeclareTypedName(int typeCode) {
    DeclareTyped(typeCode);
}

// Only when the parentheses after the name hold names or nothing:
// INTEGER FUNCTIONA(10) declares an array.
bool IsTypedFunction() {
    StatementItem* item = CurrentItem;
    constexpr uint32_t kWord = 8;
    if (!IsName() || item->length <= kWord || std::memcmp(item->text, "FUNCTION", kWord) != 0)
        return false;
    StatementItem* p = item->next;
    if (p->operatorCode == OPR_MUL) {
        // FUNCTION F*8(X): the function's own length.
        if (p->operandKind == KD_INTEGER) {
            p = p->next;
        } else if (p->operandKind == KD_NONE && p->next->operatorCode == OPR_LBR) {
            int depth = 0;
            for (p = p->next; p->next; p = p->next) {
                if (p->operatorCode == OPR_LBR) ++depth;
                if (p->operatorCode == OPR_RBR && --depth == 0) break;
            }
            if (!p->next || p->operandKind != KD_NONE) return false;
            p = p->next;
        }
    }
    if (p->operatorCode != OPR_LBR) return false;
    if (p->operandKind != KD_NONE && p->operandKind != KD_NAME) return false;
    bool empty = p->operandKind == KD_NONE;
    for (p = p->next; p->operatorCode == OPR_COM; p = p->next)
        if (empty || p->operandKind != KD_NAME) return false;
    if (p->operatorCode != OPR_RBR || p->operandKind != KD_NONE) return false;
    if (!(p->next && p->next->operatorCode == OPR_TRM && !p->next->next)) return false;
    SplitFirstName(item, static_cast<int>(kWord));
    return true;
}

// ---- type statements ----------------------------------------------------------------

namespace {

// A per-name length on a field or variable; the statement length otherwise.
struct Declarator {
    uint32_t length;
    bool length_given;
};

void ParseNameLength(int t, Declarator* d) {
    uint32_t n = 0;
    if (ParseTypeLength(t, &n)) {
        d->length = n;
        d->length_given = true;
    }
}

// A per-name length, an array declarator, and a per-name length after it.
void ParseLengthAndShape(int t, Declarator* d, SymbolEntry* symbol, FieldRecord* field) {
    bool before = false;
    if (IsAsterisk()) {
        ParseNameLength(t, d);
        before = true;
    }
    if (IsLeftParen()) {
        if (before && t == TY_CHARACTER) ReportExtension(msg::TY_01);
        if (field)
            ParseArrayDeclarator(field);
        else if (symbol)
            ParseArrayDeclarator(symbol);
        else
            SkipBracketedGroup();
        if (!before && IsAsterisk()) ParseNameLength(t, d);
    }
}

void DeclareField(int t, Declarator d) {
    FieldRecord* f = AddField(CurrentItem->text, static_cast<int>(CurrentItem->length));
    AdvanceItem();
    ParseLengthAndShape(t, &d, nullptr, f);
    if (!f) return;
    f->kind = static_cast<uint8_t>(NormalizeTypeSize(t, d.length));
    f->size = d.length;
    if (t == TY_CHARACTER && d.length == 0)
        ReportError(msg::CV_02, std::string(f->name, f->nameLength));
}

void DeclareVariable(int t, uint32_t statement_length, Declarator d) {
    StatementItem* name_item = CurrentItem;
    SymbolEntry* typed = DeclareTyped(NormalizeTypeSize(t, statement_length));
    SymbolEntry* s = EntryOf(static_cast<SymbolHead*>(name_item->record));
    ParseLengthAndShape(t, &d, s, nullptr);
    if (typed) {
        s->typeBits =
            static_cast<uint8_t>((s->typeBits & ~TB_TYPE_MASK) | NormalizeTypeSize(t, d.length));
        s->size = d.length;
    }
    if (IsSlash() || IsConcatenation()) {
        ReportExtension(msg::DA_07, StatementName(CurrentStatement));
        CompileInitialValue(s);
    }
}

}  // namespace

// type[*len] [,] name[*len][(bounds)][*len] [/values/], ...
void ProcTypeStatement(int t) {
    uint32_t length = static_cast<uint32_t>(DefaultSizeOfTypeCode(t));
    bool explicit_length = false;
    if (HasNoOperand()) {
        AdvanceItem();
        if (!RequireAsterisk()) return;
        ParseTypeLength(t, &length);
        explicit_length = true;
    }
    if (IsTypedFunction()) {
        DeclareFunction(t, explicit_length, length);
        return;
    }
    TypeStatementStart();
    if (explicit_length && !IsNoOperator() && !IsItemComma() && !IsItemRightParen() &&
        !IsEndOfStatement()) {
        RequireComma();
        return;
    }
    for (;;) {
        if (!RequireName(msg::SX_11, kClassVariableOrArray)) {
            AdvanceItem();
            return;
        }
        Declarator d{length, false};
        if (InStructureDefinition())
            DeclareField(t, d);
        else
            DeclareVariable(t, length, d);
        if (!IsItemComma()) break;
    }
    RequireEndOfStatement();
}

void ProcCharacter() {
    ProcTypeStatement(TY_CHARACTER);
}
void ProcInteger() {
    ProcTypeStatement(TY_INTEGER);
}
void ProcReal() {
    ProcTypeStatement(TY_REAL);
}
void ProcDoublePrecision() {
    ProcTypeStatement(TY_DOUBLE);
}
// EXTENDED PRECISION and EXTENDED COMPLEX declare the DOUBLE kinds; only
// IMPLICIT reaches the EXTENDED type codes.
void ProcExtendedPrecision() {
    ProcTypeStatement(TY_DOUBLE);
}
void ProcComplex() {
    ProcTypeStatement(TY_COMPLEX);
}
void ProcDoubleComplex() {
    ProcTypeStatement(TY_DCOMPLEX);
}
void ProcExtendedComplex() {
    ProcTypeStatement(TY_DCOMPLEX);
}
void ProcLogical() {
    ProcTypeStatement(TY_LOGICAL);
}

// ---- array declarators --------------------------------------------------------------

namespace {

struct BoundsParse {
    DimensionRecord record{};
    bool adjustable = false;
    bool assumed = false;
    bool deferred = false;
    bool last_bound_one = false;  // the last upper bound was the constant 1
    bool count_valid = true;      // every extent so far was a constant
};

// The names inside the declarator that begins at CurrentItem, for the
// bound marks once the bounds are parsed.
struct BoundName {
    const char* text;
    uint32_t length;
    bool listed;  // followed by "(": an array element, call or substring
};

std::vector<BoundName> NamesInDeclarator() {
    std::vector<BoundName> names;
    int depth = 0;
    for (StatementItem* i = CurrentItem; i && i->operatorCode != OPR_TRM; i = i->next) {
        if (i->operatorCode == OPR_LBR || i->operatorCode == OPR_FBR) ++depth;
        if (i->operatorCode == OPR_RBR && --depth <= 0) break;
        if (i->operandKind == KD_NAME) {
            bool listed =
                i->next && (i->next->operatorCode == OPR_LBR || i->next->operatorCode == OPR_FBR);
            names.push_back({i->text, i->length, listed});
        }
    }
    return names;
}

// Variables named in bound expressions are bounds (0x08), which only an
// integer type may be given afterwards.  The array itself and a name with
// a list that is no substring were refused (DM-01): they are no bounds.
void MarkBoundVariables(const std::vector<BoundName>& names, const SymbolEntry* array) {
    for (const BoundName& n : names) {
        SymbolEntry* s = LookupGlobalSymbol(n.text, static_cast<int>(n.length));
        if (!s || s == array || ClassOf(s) != SY_VARIABLE || (s->flags & VR_ARRAY)) continue;
        if (n.listed && TypeOf(s) != TY_CHARACTER) continue;
        s->flags |= VR_BOUND;
    }
}

// One bound expression at CurrentItem (its delimiter item); the result
// item stays current.  Returns whether it was a constant, in *value; an
// expression bound is computed in the block (127 low, 128 high or single).
bool ParseBound(SymbolEntry* array, int dimension, int32_t* value, BoundsParse* p) {
    DeclaredArray = array;
    AnalyzeIntegerValue();
    DeclaredArray = nullptr;
    StatementItem* result = CurrentItem;
    if (ExpressionFailed()) return false;
    if (ConstantValue* c = ItemConstant(result)) {
        *value = ConstantInteger(*c);
        return true;
    }
    p->adjustable = true;
    if (array) {
        bool lower = result->next && result->next->operatorCode == OPR_COL;
        IcEmitOperand(result);
        IcWriteOpcode(lower ? IC_ADV_SET_LOW : IC_ADV_SET_HIGH);
        IcWritePointer(IcHandleOfSymbol(array));
        IcWriteWord(dimension + 1);  // the stream counts dimensions from 1
        IcWriteTypeOfItem(result);
    }
    return false;
}

// "*" as the last upper bound.
bool TakeAssumedSize(BoundsParse* p) {
    const StatementItem* next = CurrentItem->next;
    if (CurrentItem->operandKind != KD_NONE || next->operatorCode != OPR_MUL ||
        next->operandKind != KD_NONE)
        return false;
    p->assumed = true;
    AdvanceItem();
    AdvanceItem();
    return true;
}

// Multiplies the element count by a constant extent: SV-03 at the bound
// when the extent is empty or the count leaves what the target holds.
void CountExtent(BoundsParse* p, int64_t lower, int64_t upper, StatementItem* bound) {
    if (!p->count_valid) return;
    int64_t extent = upper - lower + 1;
    int64_t count = static_cast<int64_t>(p->record.elementCount) * extent;
    if (extent <= 0 || count > kLargestCount) {
        StatementItem* after = CurrentItem;
        CurrentItem = bound;
        ReportError(msg::SV_03);
        CurrentItem = after;
        p->count_valid = false;
        return;
    }
    p->record.elementCount = static_cast<uint32_t>(count);
}

// After a fault in the bounds (an eighth bound, a missing colon): on to
// the item after the declarator's ")".
void SkipToDeclaratorEnd() {
    while (!IsEndOfStatement() && !IsItemRightParen()) AdvanceItem();
    if (IsItemRightParen()) AdvanceItem();
}

// Dimension n at CurrentItem, its delimiter: ":" alone (deferred), "*",
// "upper", "lower:upper" or "lower:*".  False after a fault that ends the
// declarator.
bool ParseDimension(SymbolEntry* array, int n, BoundsParse* p) {
    DimensionBound& b = p->record.bounds[n];
    b = DimensionBound{1, 0};
    uint16_t constant_low = static_cast<uint16_t>(1u << n);
    if (p->deferred) {
        if (!HasNoOperand() || !IsNextOperator(OPR_COL)) {
            RequireColon();
            return false;
        }
        AdvanceItem();
        if (!RequireNoOperand()) return false;
        AdvanceItem();
        p->record.flags |= constant_low;
        return true;
    }
    if (TakeAssumedSize(p)) {
        p->record.flags |= constant_low;
        return true;
    }
    int32_t first = 0;
    bool first_constant = ParseBound(array, n, &first, p);
    StatementItem* bound = CurrentItem;
    CurrentItem = bound->next;
    bool low_constant = true, high_constant = first_constant;
    int32_t high = first;
    if (IsItemColon()) {
        low_constant = first_constant;
        b.lower = first;
        if (low_constant) p->record.flags |= constant_low;
        if (TakeAssumedSize(p)) return true;
        high_constant = ParseBound(array, n, &high, p);
        bound = CurrentItem;
        CurrentItem = bound->next;
    } else {
        p->record.flags |= constant_low;
    }
    b.upper = high;
    p->last_bound_one = high_constant && high == 1;
    if (low_constant && high_constant)
        CountExtent(p, b.lower, high, bound);
    else
        p->count_valid = false;
    return true;
}

// The bounds from the "(" item to its ")"; CurrentItem ends after the ")".
void ParseBounds(SymbolEntry* array, BoundsParse* p) {
    std::vector<BoundName> names = NamesInDeclarator();
    DimensionRecord& r = p->record;
    r.elementCount = 1;
    int n = 0;
    bool whole = true;
    for (;;) {
        whole = ParseDimension(array, n, p);
        ++n;
        if (!whole || p->assumed || n == kMaxDimensions || !IsItemComma()) break;
    }
    MarkBoundVariables(names, array);
    r.flags = static_cast<uint16_t>((r.flags & ~(7u << kDimensionCountShift)) |
                                    (static_cast<unsigned>(n) << kDimensionCountShift));
    if (!whole || !RequireRightParen()) {
        SkipToDeclaratorEnd();
        return;
    }
    RequireNoOperand();
    AdvanceItem();
}

// Whether the deferred form "(:, ...)" stands at CurrentItem.
bool AtDeferredShape() {
    return HasNoOperand() && IsNextOperator(OPR_COL) && CurrentItem->next->operandKind == KD_NONE;
}

DimensionRecord* CopyRecord(const DimensionRecord& r) {
    size_t bytes = DimensionRecordSize(DimensionCount(&r));
    auto* copy = static_cast<DimensionRecord*>(AllocMemory(bytes));
    if (copy) std::memcpy(copy, &r, bytes);
    return copy;
}

}  // namespace

void ParseArrayDeclarator(SymbolEntry* s) {
    BoundsParse p;
    p.deferred = AtDeferredShape();
    uint16_t forbidden = p.deferred ? 0x72C4 : 0x7004;
    if ((s->flags & forbidden) || ClassOf(s) != SY_VARIABLE) {
        StatementItem* at = CurrentItem;
        ReportSymbolUse(s);
        CurrentItem = at;
        SkipBracketedGroup();
        return;
    }
    StatementItem* start = CurrentItem;
    bool block = InSubprogramUnit() && !p.deferred;
    IcPosition distance = 0;
    if (block) distance = IcBeginSkippedBlock();
    ParseBounds(s, &p);
    DimensionRecord& r = p.record;
    std::string name = SymbolName(s);
    if (InSubprogramUnit() && p.last_bound_one && !p.assumed) {
        // A(1) in a subprogram may stand for an assumed-size dummy.
        r.flags |= DR_LAST_BOUND_ONE;
        if (s->flags & VR_DUMMY) {
            ReportExtension(msg::SV_07, name);
            r.flags |= DR_ASSUMED_SIZE;
        }
        if (p.adjustable) r.flags |= DR_ADJUSTABLE;
        IcEndSkippedBlock(distance);
        if (p.adjustable) r.blockPosition = distance + 2;
    } else if (p.deferred) {
        StatementItem* after = CurrentItem;
        CurrentItem = start;
        ReportExtension(msg::VA_08, name);
        CurrentItem = after;
        r.flags |= DR_DEFERRED;
        s->typeBits |= TB_ALLOCATABLE;
    } else if (p.assumed || p.adjustable) {
        if (p.assumed) r.flags |= DR_ASSUMED_SIZE;
        if (p.adjustable) r.flags |= DR_ADJUSTABLE;
        if (block) {
            IcEndSkippedBlock(distance);
            r.blockPosition = distance + 2;
        }
    } else if (block) {
        // A constant shape keeps its element count and no block position;
        // its empty block is closed like any other, so the stream holds
        // no skipped block without its 107.
        IcEndSkippedBlock(distance);
    }
    DimensionRecord* copy = CopyRecord(r);
    if (!copy) return;
    s->detail = HandleOfRecord(copy);
    s->flags |= SY_CLASS_FIXED | VR_ARRAY;
}

void ParseArrayDeclarator(FieldRecord* f) {
    BoundsParse p;
    p.deferred = AtDeferredShape();
    ParseBounds(nullptr, &p);
    std::string name = f ? std::string(f->name, f->nameLength) : "";
    if (p.adjustable || p.assumed) {
        ReportError(msg::SV_02, name);
    } else if (p.deferred) {
        ReportError(msg::SP_29);
    }
    if (!f) return;
    DimensionRecord* copy = CopyRecord(p.record);
    if (copy) f->dimension = HandleOfRecord(copy);
}

// DIMENSION name(bounds), ...
void ProcDimension() {
    for (;;) {
        if (!RequireName(msg::SX_11, kClassArray)) return;
        SymbolEntry* s = EntryOf(DeclareCurrentName());
        AdvanceItem();
        if (!RequireLeftParen()) return;
        if (!s) return;
        ParseArrayDeclarator(s);
        if (!IsItemComma()) break;
    }
    RequireEndOfStatement();
}

// ---- IMPLICIT -----------------------------------------------------------------------------

namespace {

struct ImplicitName {
    const char* name;
    int type;
};
constexpr ImplicitName kImplicitTypes[] = {
    {"LOGICAL", TY_LOGICAL},
    {"INTEGER", TY_INTEGER},
    {"REAL", TY_REAL},
    {"DOUBLEPRECISION", TY_DOUBLE},
    {"EXTENDEDPRECISION", TY_EXTENDED},
    {"COMPLEX", TY_COMPLEX},
    {"DOUBLECOMPLEX", TY_DCOMPLEX},
    {"EXTENDEDCOMPLEX", TY_XCOMPLEX},
    {"CHARACTER", TY_CHARACTER},
};

// The letters of one group, from its "(" to its ")".
void ParseLetterList(int type, uint32_t size) {
    for (;;) {
        uint8_t first = 0, last = 0;
        StatementItem* at = CurrentItem;
        bool ok = ParseImplicitLetter(&first);
        AdvanceItem();
        last = first;
        if (IsMinus()) {
            StatementItem* second = CurrentItem;
            bool ok2 = ParseImplicitLetter(&last);
            AdvanceItem();
            if (ok && ok2 && first >= last) {
                StatementItem* after = CurrentItem;
                CurrentItem = second;
                ReportError(msg::IM_01);
                CurrentItem = after;
            }
            ok = ok && ok2;
        }
        if (ok && type >= 0) {
            uint8_t low = first < last ? first : last, high = first < last ? last : first;
            if (!SetImplicitRange(low, high, NormalizeTypeSize(type, size), size)) {
                StatementItem* after = CurrentItem;
                CurrentItem = at;
                ReportError(msg::IM_02);
                CurrentItem = after;
            }
        }
        if (!IsItemComma()) break;
    }
}

}  // namespace

int ParseImplicitType() {
    if (IsName())
        for (const ImplicitName& n : kImplicitTypes)
            if (IsNamed(n.name)) return n.type;
    ReportError(msg::IM_03);
    return -1;
}

bool ParseImplicitLetter(uint8_t* letter) {
    bool ok = IsName() && CurrentItem->length == 1 &&
              !ActiveCharacterSet.IsExtendedLetter(static_cast<uint8_t>(CurrentItem->text[0]));
    if (!ok) {
        ReportError(msg::IM_01);
        return false;
    }
    *letter = static_cast<uint8_t>(CurrentItem->text[0]);
    return true;
}

// IMPLICIT NONE
// IMPLICIT type[*len] (letter[-letter], ...), ...
void ProcImplicit() {
    if (IsNamed("NONE")) {
        ReportExtension(msg::SP_17, "IMPLICIT NONE");
        if (UnitImplicitNone || implicit_seen) ReportError(msg::IM_05);
        UnitImplicitNone = true;
        AdvanceItem();
        RequireEndOfStatement();
        return;
    }
    for (;;) {
        int type = ParseImplicitType();
        AdvanceItem();
        uint32_t size = type >= 0 ? static_cast<uint32_t>(DefaultSizeOfTypeCode(type)) : 0;
        if (IsAsterisk()) {
            if (type >= 0) {
                ParseTypeLength(type, &size);
            } else if (CurrentItem->operandKind == KD_NONE && IsNextOperator(OPR_LBR)) {
                AdvanceItem();
                SkipBracketedGroup();
            } else {
                AdvanceItem();
            }
        }
        if (!RequireLeftParen()) return;
        ParseLetterList(type, size);
        if (!RequireRightParen()) return;
        if (!RequireNoOperand()) return;
        AdvanceItem();
        if (!IsItemComma()) break;
        // The comma's operand is the next group's type.
    }
    if (UnitImplicitNone) ReportError(msg::IM_05);
    implicit_seen = true;
    RequireEndOfStatement();
}
