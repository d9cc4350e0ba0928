// ALLOCATE and DEALLOCATE; see allocate_statements.h.  The objects are
// written as they are parsed.  The clauses may come in either order, but
// the replay reads the flags word before their values and LOCATION before
// STAT, so they are located first and analysed in that order afterwards.
#include "frontend/allocate_statements.h"

#include <string>

#include "frontend/browse.h"
#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_emit_allocate.h"
#include "frontend/ic_format.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

namespace {

constexpr int kClassSimpleVariable = 7;
constexpr int kClassArray = 10;

// The "=" items of the clauses, null when absent.
struct Clauses {
    StatementItem* location = nullptr;
    StatementItem* stat = nullptr;
};

// Whether the last analysis left a value to write.
bool Analysed() {
    return !StatementHasError && !ExpressionFailed();
}

// VA-01 at the object's name.
void ReportSymbolUse(const SymbolEntry* s) {
    ReportError(msg::VA_01, ClassDescription(ClassIndexOf(s)), SymbolName(s),
                StatementName(CurrentStatement));
}

bool IsAllocatableArray(const SymbolEntry* s) {
    return ClassOf(s) == SY_VARIABLE && (s->flags & VR_ARRAY) && (s->typeBits & TB_ALLOCATABLE);
}

// A CHARACTER*(*) scalar whose storage is the unit's own to give.
bool IsAssumedLengthScalar(const SymbolEntry* s) {
    return ClassOf(s) == SY_VARIABLE && TypeOf(s) == TY_CHARACTER && s->size == 0 &&
           !(s->flags & (VR_ARRAY | VR_DUMMY | VR_IN_COMMON | VR_EQUIVALENCED));
}

// "LOCATION =" or "STAT =" at CurrentItem.
bool AtClauseName() {
    return IsNextOperator(OPR_EQU) && (IsNamed("LOCATION") || IsNamed("STAT"));
}

bool AtClause() {
    return IsItemComma() && AtClauseName();
}

// The object's name at CurrentItem: its symbol, or null after SX-11.
// (Shadow temporaries live only within DATA and statement-function
// statements, so none stands for an object here.)
SymbolEntry* ObjectName() {
    SymbolHead* s = IsName() ? DeclareCurrentName() : nullptr;
    if (!s || IsTemp(s)) {
        ReportClassError(msg::SX_11, kClassArray);
        return nullptr;
    }
    BrowseReference(s);
    return static_cast<SymbolEntry*>(s);
}

// One bound of dimension n at CurrentItem, its delimiter: "upper" fills
// 129, "lower:upper" 127 and 128.  CurrentItem ends on the item after it.
bool ParseBound(SymbolEntry* array, int n) {
    AnalyzeIntegerExpression();
    if (!Analysed()) return false;
    StatementItem* first = CurrentItem;
    AdvanceItem();
    if (!IsItemColon()) {
        IcEmitAllocateBound(IC_ADV_SET_HIGH_LOW1, array, n, first);
        return true;
    }
    IcEmitAllocateBound(IC_ADV_SET_LOW, array, n, first);
    AnalyzeIntegerExpression();
    if (!Analysed()) return false;
    IcEmitAllocateBound(IC_ADV_SET_HIGH, array, n, CurrentItem);
    AdvanceItem();
    return true;
}

// ( bound {, bound} ): one bound for each dimension of the declarator
// (SV-04 otherwise).  CurrentItem stands on the "(" and ends after ")".
bool ParseBounds(SymbolEntry* array) {
    const DimensionRecord* d = DimensionOf(array);
    int rank = d ? DimensionCount(d) : 0;
    int n = 0;
    do {
        if (++n > rank) {
            ReportError(msg::SV_04);
            return false;
        }
        if (!ParseBound(array, n)) return false;
    } while (IsItemComma());
    if (!RequireRightParen()) return false;
    if (n < rank) {
        ReportError(msg::SV_04);
        return false;
    }
    if (!RequireNoOperand()) return false;
    AdvanceItem();
    return true;
}

// array ( bounds ) | name * length, with its nested sequence.
bool ParseAllocateObject() {
    SymbolEntry* s = ObjectName();
    if (!s) return false;
    StatementItem* name = CurrentItem;
    AdvanceItem();
    if (IsAllocatableArray(s)) {
        if (!RequireLeftParen()) return false;
        s->typeBits |= TB_ASSIGNED;
        IcEmitAllocateObject(s);
        if (!ParseBounds(s)) return false;
    } else if (IsAssumedLengthScalar(s)) {
        if (!RequireAsterisk()) return false;
        s->typeBits |= TB_ALLOCATABLE | TB_ASSIGNED;
        IcEmitAllocateObject(s);
        AnalyzeIntegerExpression();
        if (!Analysed()) return false;
        IcEmitAllocateLength(s, CurrentItem);
        AdvanceItem();
    } else {
        CurrentItem = name;
        ReportSymbolUse(s);
        return false;
    }
    IcEmitNestedEnd();
    return true;
}

// name: the symbol alone.
bool ParseDeallocateObject() {
    SymbolEntry* s = ObjectName();
    if (!s) return false;
    if (IsAssumedLengthScalar(s)) {
        s->typeBits |= TB_ALLOCATABLE;
    } else if (!IsAllocatableArray(s)) {
        ReportSymbolUse(s);
        return false;
    }
    IcEmitAllocateObject(s);
    AdvanceItem();
    return true;
}

// From a clause's "=" item to the item that ends its value.
void SkipClauseValue() {
    int depth = 0;
    for (AdvanceItem(); !IsEndOfStatement(); AdvanceItem()) {
        uint8_t op = CurrentItem->operatorCode;
        if (depth == 0 && op == OPR_COM) return;
        if (op == OPR_LBR || op == OPR_FBR) ++depth;
        if (op == OPR_RBR && --depth < 0) return;
    }
}

// The clauses after the objects, up to the ")" and the end of the
// statement; each at most once, LOCATION only in ALLOCATE.
bool LocateClauses(bool allocate, Clauses* c) {
    while (AtClause()) {
        bool location = IsNamed("LOCATION");
        std::string word = ItemText(CurrentItem);
        if (location && !allocate) {
            ReportError(msg::IL_03, StatementName(CurrentStatement), word);
            return false;
        }
        StatementItem** slot = location ? &c->location : &c->stat;
        if (*slot) {
            ReportError(msg::IL_06, word);
            return false;
        }
        AdvanceItem();
        *slot = CurrentItem;
        SkipClauseValue();
    }
    if (!RequireRightParen() || !RequireNoOperand()) return false;
    AdvanceItem();
    return RequireEndOfStatement();
}

// STAT = variable: a scalar variable of size 4, which the run time sets.
bool WriteStat(StatementItem* equals) {
    CurrentItem = equals;
    const StatementItem* next = CurrentItem->next;
    bool alone = IsName() && (next->operatorCode == OPR_COM || next->operatorCode == OPR_RBR);
    SymbolHead* s = alone ? DeclareCurrentName() : nullptr;
    if (!s || IsTemp(s) || ClassOf(s) != SY_VARIABLE || (s->flags & VR_ARRAY)) {
        ReportClassError(msg::SX_11, kClassSimpleVariable);
        return false;
    }
    if (s->size != 4) {
        ReportError(msg::IL_04);
        return false;
    }
    s->flags |= SY_REFERENCED | SY_CLASS_FIXED;
    s->typeBits |= TB_REFERENCED | TB_ASSIGNED;
    BrowseReference(s);
    IcEmitAllocateStat(s);
    IcEmitNestedEnd();
    return true;
}

bool WriteLocation(StatementItem* equals) {
    CurrentItem = equals;
    AnalyzeIntegerExpression();
    if (!Analysed()) return false;
    IcEmitAllocateLocation(CurrentItem);
    IcEmitNestedEnd();
    return true;
}

// The shared body: ( object {, object} [, clause] [, clause] ).
void ProcAllocation(bool allocate) {
    ReportStatementExtension(msg::SP_17);
    if (!HasNoOperand()) {
        ReportError(msg::PC_02);
        return;
    }
    AdvanceItem();
    if (!RequireLeftParen()) return;
    if (AtClauseName()) {
        ReportClassError(msg::SX_11, kClassArray);
        return;
    }
    IcEmitAllocateBegin(allocate);
    do {
        if (!(allocate ? ParseAllocateObject() : ParseDeallocateObject())) return;
    } while (IsItemComma() && !AtClause());
    Clauses c;
    if (!LocateClauses(allocate, &c)) return;
    uint16_t flags = 0;
    if (c.location) flags |= IC_ALLOC_LOCATION;
    if (c.stat) flags |= IC_ALLOC_STAT;
    IcEmitAllocateFlags(flags ? flags : static_cast<uint16_t>(IC_ALLOC_LAST));
    if (c.location && !WriteLocation(c.location)) return;
    if (c.stat) WriteStat(c.stat);
}

}  // namespace

// ALLOCATE ( object {, object} [, LOCATION = expression] [, STAT = variable] )
//   object: array ( [lower :] upper {, [lower :] upper} ) | name * length
void ProcAllocate() {
    ProcAllocation(true);
}

// DEALLOCATE ( name {, name} [, STAT = variable] )
void ProcDeallocate() {
    ProcAllocation(false);
}
