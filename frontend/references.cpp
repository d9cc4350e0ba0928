// Statement functions and the CALL statement; see references.h.
#include "frontend/references.h"

#include <unordered_map>
#include <vector>

#include "frontend/assignment.h"
#include "frontend/browse.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_writer.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/statement_labels.h"
#include "frontend/symbol_table.h"

namespace {

// Class descriptions of the messages.
constexpr int kClassSubroutine = 2;
constexpr int kClassStatementFunctionArgument = 9;
constexpr int kClassArray = 10;

// Pairs a dummy with the temporary that replaces it in the body. References read the type from the
// shadow, while the dummy is what gets released and listed.
struct StatementFunctionArg {
    TempEntry* shadow;
    SymbolEntry* dummy;
};

// The dummies of each statement function, in order; a definition replaces
// what an earlier unit left under the same record.
std::unordered_map<const SymbolEntry*, std::vector<StatementFunctionArg>> function_args;
// Set only from the start of a definition until EndStatementFunction; null at other times.
SymbolEntry* being_defined = nullptr;

void ReportSymbolUse(const SymbolEntry* s) {
    ReportError(msg::VA_01, ClassDescription(ClassIndexOf(s)), SymbolName(s),
                StatementName(CurrentStatement));
}

// TY-06 when IMPLICIT NONE or the EXPlicit option wants declared types.
void CheckExplicitType(const SymbolEntry* s) {
    // A declared type or an intrinsic name satisfies the check; otherwise either IMPLICIT NONE or
    // the option is enough to report.
    if ((s->flags & (SY_TYPED | SP_INTRINSIC)) ||
        !(UnitImplicitNone || (Options.general & GEN_EXPLICIT)))
        return;
    ReportError(msg::TY_06, SymbolName(s));
}

// The scan ends at the first ")", so in C(I) = D(1:2) the colon on the right-hand side is not
// reached and does not count.
bool ListHasColon(const StatementItem* name) {
    for (const StatementItem* i = name->next; i && i->operatorCode != OPR_TRM; i = i->next) {
        if (i->operatorCode == OPR_COL) return true;
        if (i->operatorCode == OPR_RBR) return false;
    }
    return false;
}

// The dummies between "(" and ")": each gets a shadow temporary that stands
// for it in the body.  Returns the ")" item, or null after an error.
StatementItem* DefineDummies(StatementItem* open, std::vector<StatementFunctionArg>* args) {
    StatementItem* item = open;
    // An item holds an operator and the operand behind it, so F() is a "(" without operand
    // followed by ")". That form skips the loop; F(A,B) runs it over "(" A and "," B.
    bool empty = item->operandKind == KD_NONE && item->next && item->next->operatorCode == OPR_RBR;
    while (!empty) {
        CurrentItem = item;
        if (!RequireName(msg::SX_11, kClassStatementFunctionArgument)) return nullptr;
        SymbolHead* h = DeclareCurrentName();
        if (!h) return nullptr;
        if (IsTemp(h)) {
            // A name that already stands for a temporary is refused, as the second X of F(X,X) is
            // once the first has its shadow. The loop goes on, so later dummies are still checked.
            ReportError(msg::SF_01);
        } else {
            auto* d = static_cast<SymbolEntry*>(h);
            d->typeBits |= TB_ASSIGNED;
            CheckExplicitType(d);
            // A dummy must be a scalar variable, neither a structure nor a CHARACTER of size 0.
            bool plain = ClassOf(d) == SY_VARIABLE && !(d->flags & VR_ARRAY) &&
                         !(TypeOf(d) == TY_CHARACTER && d->size == 0) && TypeOf(d) != TY_STRUCTURE;
            if (!plain) {
                ReportError(msg::SF_03);
            } else if (TempEntry* t = MakeShadowTemp(d)) {
                args->push_back({t, d});
            }
        }
        item = item->next;
        if (!item || item->operatorCode != OPR_COM) break;
    }
    // With no dummies the item is still the "(", so step to the ")" that the next test expects.
    if (empty) item = item->next;
    if (!item || item->operatorCode != OPR_RBR || item->operandKind != KD_NONE) {
        CurrentItem = item ? item : open;
        ReportError(msg::PC_01);
        return nullptr;
    }
    return item;
}

// The end of a definition: the body's tail, the dummies back to
// themselves, and those used in the body marked referenced.
void EndStatementFunction(SymbolEntry* function) {
    // Runs after failed definitions too, so the shadows made before an error are also released.
    // The list keeps both pointers afterwards, because later references still read each shadow's
    // type and pass it to the call.
    IcEmitStatementFunctionEnd(function);
    for (const StatementFunctionArg& a : function_args[function]) {
        // The body marks the shadow, not the dummy, so the mark is carried over before the name is
        // given back.
        if (a.shadow->flags & SY_REFERENCED) a.dummy->flags |= SY_REFERENCED;
        ReleaseShadowTemp(a.dummy);
    }
    BrowseStatementFunctionEnd(function);
    being_defined = nullptr;
}

}  // namespace

SymbolEntry* StatementFunctionBeingDefined() {
    return being_defined;
}

// The result is a copy in definition order. It is empty both for a function without dummies and
// for one that has no list.
std::vector<SymbolEntry*> StatementFunctionDummies(const SymbolEntry* function) {
    std::vector<SymbolEntry*> dummies;
    auto found = function_args.find(function);
    if (found != function_args.end())
        for (const StatementFunctionArg& a : found->second) dummies.push_back(a.dummy);
    return dummies;
}

// On success the item becomes the function's value and true is returned; on failure the item keeps
// its contents. CurrentItem moves to the argument being checked, so that messages refer to it, and
// is not restored.
bool EmitStatementFunctionReference(StatementItem* item, std::span<StatementItem* const> args) {
    auto* f = static_cast<SymbolEntry*>(item->record);
    auto found = function_args.find(f);
    if (found == function_args.end()) return false;  // its definition failed
    const std::vector<StatementFunctionArg>& dummies = found->second;
    CurrentItem = item;
    if (args.size() != dummies.size()) {
        ReportError(msg::SF_06, SymbolName(f));
        return false;
    }
    std::vector<TempEntry*> shadows;
    // Arguments are all checked before the call is emitted, so an error in the last one leaves no
    // partial call behind.
    for (size_t i = 0; i < args.size(); ++i) {
        StatementItem* a = args[i];
        CurrentItem = a;
        int kind = ClassifyArgument(a);
        auto* named = static_cast<const SymbolHead*>(a->record);
        bool name_only = (a->operandKind & OK_KIND_MASK) == OK_VARIABLE && named && !IsTemp(named);
        // Whole arrays, and names that are not values, such as a COMMON block, cannot be passed to
        // a scalar dummy. Kind 4 is described as an array, the others by their symbol class.
        if (kind == 4 || kind == 5 || kind == 6 || (name_only && ClassOf(named) == SY_COMMON)) {
            auto* s = static_cast<const SymbolEntry*>(named);
            int class_index = kind == 4 ? kClassArray : ClassIndexOf(s);
            ReportError(msg::SF_04, ClassDescription(class_index), SymbolName(s));
            return false;
        }
        // Type codes must be equal, as no conversion is done here; sizes are not compared. An
        // argument of type TY_ERROR gets no message about a mismatch.
        int wanted = TypeOf(dummies[i].shadow);
        if (a->typeCode != wanted && a->typeCode != TY_ERROR) {
            ReportError(msg::SF_05, TypeCodeName(a->typeCode), TypeCodeName(wanted));
            return false;
        }
        shadows.push_back(dummies[i].shadow);
    }
    TempEntry* result = IcEmitStatementFunctionCall(f, shadows);
    // The reference is rewritten in place as a stack operand holding the result, so the enclosing
    // expression continues with a value of the function's type and size.
    item->operandKind = OK_NONE | OK_ON_STACK;
    item->record = result;
    item->value[0] = item->value[1] = 0;
    item->typeCode = static_cast<uint8_t>(TypeOf(f));
    item->size = f->size;
    return true;
}

// name ( [dummy [, dummy]...] ) = expression          (ANSI X3.9-1978 8.12)
void ProcStatementFunction() {
    StatementItem* name = CurrentItem;
    // This test must precede the change of the name's flags below: ProcAssignment needs the name
    // still to be a variable.
    SymbolEntry* known = LookupGlobalSymbol(name->text, static_cast<int>(name->length));
    if (known && ClassOf(known) == SY_VARIABLE && TypeOf(known) == TY_CHARACTER &&
        ListHasColon(name)) {
        // C(i:j) = e assigns to a substring.
        ProcAssignment();
        return;
    }
    SymbolHead* h = DeclareCurrentName();
    if (!h) return;
    if (IsTemp(h)) {
        ReportError(msg::SF_03);
        return;
    }
    auto* f = static_cast<SymbolEntry*>(h);
    // With one of these bits the name already has a role as a variable, which a function name
    // cannot have.
    constexpr uint16_t kNotAFunction =
        VR_DUMMY | VR_IN_COMMON | VR_EQUIVALENCED | VR_INITIALISED | VR_SAVE;
    if (ClassOf(f) != SY_VARIABLE || (f->flags & kNotAFunction)) {
        ReportSymbolUse(f);
        return;
    }
    CheckExplicitType(f);
    // These two errors do not end the definition, so the dummies and the body are checked as well.
    if (TypeOf(f) == TY_CHARACTER && f->size == 0) ReportError(msg::SF_02);
    if (TypeOf(f) == TY_STRUCTURE) ReportError(msg::SF_07);
    IcEmitStatementFunctionBegin(f);
    // Assigned, not or-ed: the old variable flags go. SY_TYPED keeps the implicit type from being
    // applied again later.
    f->flags = SY_TYPED | SY_CLASS_FIXED | SY_SUBPROGRAM | SP_STATEMENT_FUNCTION;
    // The reference stays valid if other functions are added, because unordered_map does not move
    // its elements. Clearing drops shadows of an earlier definition under the same record.
    std::vector<StatementFunctionArg>& args = function_args[f];
    args.clear();
    being_defined = f;

    StatementItem* open = name->next;
    StatementItem* close =
        open && open->operatorCode == OPR_LBR ? DefineDummies(open, &args) : nullptr;
    if (!open || open->operatorCode != OPR_LBR) {
        CurrentItem = open ? open : name;
        ReportError(msg::PC_02);
    }
    // F(X,Y) = X+Y is held as F, "(" X, "," Y, ")", "=" X, "+" Y. Unlinking everything through the
    // ")" leaves F, "=" X, "+" Y. Each successor is read before its item goes back to the pool.
    if (close) {
        // The analyser sees "name = expression": an assignment to the name.
        while (name->next != close) {
            StatementItem* n = name->next;
            name->next = n->next;
            ReturnPooledItem(&ItemPool, n);
        }
        name->next = close->next;
        ReturnPooledItem(&ItemPool, close);
        AnalyzeStatement(EC_ASSIGNMENT);
    }
    // Reached with or without a body, since the begin record is already written and being_defined
    // is set; both need their counterpart.
    EndStatementFunction(f);
}

// CALL name [( [argument [, argument]...] )]          (ANSI X3.9-1978 15.8)
// An argument is an expression, an array or subprogram name, or *label.
void ProcCall() {
    StatementItem* name = CurrentItem;
    if (!RequireName(msg::SX_11, kClassSubroutine)) return;
    StatementItem* open = name->next;
    bool list = open && open->operatorCode != OPR_TRM;
    // Only "(" and ")" without operands, directly before the end item, match. CALL S()X goes on to
    // the scan, where the operand on the ")" gives SX_04.
    if (list && open->operatorCode == OPR_LBR && open->operandKind == KD_NONE && open->next &&
        open->next->operatorCode == OPR_RBR && open->next->operandKind == KD_NONE &&
        open->next->next && open->next->next->operatorCode == OPR_TRM) {
        // CALL S(): no arguments.
        name->next = open->next->next;
        ReturnPooledItem(&ItemPool, open->next);
        ReturnPooledItem(&ItemPool, open);
        list = false;
    }
    std::vector<const LabelEntry*> labels;
    if (list) {
        if (open->operatorCode != OPR_LBR) {
            CurrentItem = open;
            ReportError(msg::SX_20);
            return;
        }
        // Both opening operators raise the depth because both close with OPR_RBR. In CALL
        // S(A(1),*10) the depth goes 1, 2, 1, so the comma is at the list's own level and "*10" is
        // taken as a label.
        int depth = 0;
        StatementItem* close = nullptr;
        for (StatementItem* i = open; i && i->operatorCode != OPR_TRM; i = i->next) {
            if (i->operatorCode == OPR_LBR || i->operatorCode == OPR_FBR) ++depth;
            if (i->operatorCode == OPR_RBR && --depth == 0) {
                close = i;
                break;
            }
            // "*label" after "(" or "," at the list's own depth.
            StatementItem* star = i->next;
            bool opens_argument = i == open || (depth == 1 && i->operatorCode == OPR_COM);
            // The operand before the star must be absent and the label must fill the argument:
            // 2*10 and *10+1 are left to the expression analyser.
            if (opens_argument && i->operandKind == KD_NONE && star &&
                star->operatorCode == OPR_MUL && star->operandKind == KD_INTEGER && star->next &&
                (star->next->operatorCode == OPR_COM || star->next->operatorCode == OPR_RBR)) {
                CurrentItem = star;
                uint32_t number = ParseLabelOperand();
                if (!number) return;
                LabelEntry* label = BranchToLabel(number);
                labels.push_back(label);
                // The label moves into the "(" or "," item and the star item is removed, so the
                // analyser meets an ordinary operand in that place.
                i->operandKind = KD_RETURN_LABEL;
                i->record = label;
                i->operand_position = star->operand_position;
                i->next = star->next;
                ReturnPooledItem(&ItemPool, star);
            }
        }
        if (!close) {
            CurrentItem = open;
            ReportError(msg::PC_01);
            return;
        }
        if (close->operandKind != KD_NONE ||
            (close->next && close->next->operatorCode != OPR_TRM)) {
            CurrentItem = close->operandKind != KD_NONE ? close : close->next;
            ReportError(msg::SX_04);
            return;
        }
    }

    // The scan may have moved CurrentItem. The name is declared only now, so a malformed list does
    // not enter it or change its class.
    CurrentItem = name;
    SymbolHead* h = DeclareCurrentName();
    if (!h) return;
    if (IsTemp(h)) {
        ReportError(msg::SR_05);
        return;
    }
    auto* s = static_cast<SymbolEntry*>(h);
    uint16_t kind = s->flags & SP_KIND_MASK;
    bool make_subroutine = false;
    if (ClassOf(s) == SY_SUBPROGRAM) {
        // Calling a function is accepted as an extension and it stays a function. An external name
        // is settled by this CALL; other kinds of subprogram, such as a statement function, are
        // refused.
        if (kind == SP_FUNCTION) {
            ReportExtension(msg::SR_12);
        } else if (kind == SP_EXTERNAL_NAME) {
            make_subroutine = true;
        } else if (kind != SP_SUBROUTINE) {
            ReportError(msg::SR_05);
            return;
        }
    } else if (s->flags & SY_CLASS_FIXED) {
        ReportError(msg::SR_05);
        return;
    } else if (ClassOf(s) == SY_VARIABLE && (s->flags & VR_SAVE)) {
        ReportError(msg::SA_03);
        return;
    } else if (ClassOf(s) == SY_VARIABLE && (s->flags & VR_IN_COMMON)) {
        ReportSymbolUse(s);  // its storage is in the block, which a subroutine has not
        return;
    } else {
        make_subroutine = true;
    }
    if (make_subroutine) {
        // A typed name is a function called as a subroutine.
        if (s->flags & SY_TYPED) {
            ReportExtension(msg::SR_12);
            s->flags |= SY_SUBPROGRAM | SY_CLASS_FIXED | SP_FUNCTION;
        } else {
            s->flags |= SY_SUBPROGRAM | SY_CLASS_FIXED | SP_SUBROUTINE;
        }
    }

    // With a list the analyser reports the recursion.
    if (!list && (s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT))) ReportExtension(msg::SR_09);
    CurrentItem = name;
    // With a list the analyser handles the call as a reference with arguments; a bare name needs
    // EC_CALL, and its call is emitted below.
    ExpressionContext = list ? 0 : EC_CALL;
    AnalyzeExpression();
    // Stop here after an error, so that neither the call nor the handling of its result is
    // written.
    if (ExpressionFailed() || StatementHasError) return;
    if (!list) IcEmitCall(CurrentItem, nullptr);
    if (!labels.empty()) {
        // Labels are passed in argument order: for CALL S(*10,*20), RETURN 1 goes to 10 and RETURN
        // 2 to 20.
        IcEmitAltReturns(labels);
    } else {
        // The flags are read again because kind dates from before the name was made a subroutine
        // or function. A subroutine's value counts as INTEGER, a function's has its own type.
        bool subroutine = (s->flags & SP_KIND_MASK) == SP_SUBROUTINE;
        IcEmitStatementValue(subroutine ? TY_INTEGER : TypeOf(s));
    }
}
