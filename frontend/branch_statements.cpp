// GO TO, ASSIGN, the arithmetic IF, STOP, PAUSE and CONTINUE; see
// branch_statements.h.  A statement after which control cannot reach the
// next one (unconditional and assigned GO TO, arithmetic IF, STOP) says
// so, and the statement loop warns about an unlabelled statement after it.
#include "frontend/branch_statements.h"

#include <vector>

#include "frontend/browse.h"
#include "frontend/constant_folding.h"
#include "frontend/control_blocks.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_writer.h"
#include "frontend/memory.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/statement_labels.h"
#include "frontend/symbol_table.h"

namespace {

// The unit's assigned GO TO without a list: the variable's value goes to
// one INTEGER temporary and the code jumps to one dispatch label.
bool assigned_goto_without_list = false;
TempEntry* assigned_goto_temp = nullptr;
uint32_t assigned_goto_label = 0;

void NoFallThrough() {
    PreviousStatement |= PS_BRANCH;
}

// A scalar variable of type INTEGER*1, INTEGER*2 or INTEGER, marked
// referenced; the result variable of the unit's own FUNCTION counts as one.
// SX-10 otherwise.
SymbolHead* IntegerScalarVariable() {
    SymbolHead* s = IsName() ? DeclareCurrentName() : nullptr;
    bool variable = false;
    if (s) {
        bool own_result = !IsTemp(s) && ClassOf(s) == SY_SUBPROGRAM &&
                          (s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) &&
                          (s->flags & SP_KIND_MASK) == SP_FUNCTION;
        bool scalar = IsTemp(s) || (ClassOf(s) == SY_VARIABLE && !(s->flags & VR_ARRAY));
        variable = (scalar || own_result) && IsIntegerType(TypeOf(s));
    }
    if (!variable) {
        ReportError(msg::SX_10);
        return nullptr;
    }
    if (!IsTemp(s)) s->flags |= SY_REFERENCED | SY_CLASS_FIXED;
    s->typeBits |= TB_REFERENCED;
    BrowseReference(s);
    return s;
}

// label {"," label} ")" after the "(" item: each a branch target.
bool ParseBranchLabels(std::vector<const LabelEntry*>* labels) {
    for (;;) {
        uint32_t number = ParseLabelOperand();
        labels->push_back(number ? BranchToLabel(number) : nullptr);
        AdvanceItem();
        if (!IsItemComma()) break;
    }
    return RequireRightParen();
}

void RequireEndAfter() {
    AdvanceItem();
    RequireEndOfStatement();
}

// GO TO ( labels ) [,] index: the labels are cases 1, 2, 3 ... of a
// short-lived block; an index that takes none falls through.
bool ParseComputedGoto(ControlBlock* b) {
    auto* head = static_cast<CaseNode*>(AllocMemory(sizeof(CaseNode)));
    if (!head) return false;
    *head = CaseNode{};
    head->label = NewLabelNumber();
    b->data = head;
    b->label1 = NewLabelNumber();
    AdvanceItem();
    if (!RequireLeftParen()) return false;
    std::vector<const LabelEntry*> labels;
    bool closed = ParseBranchLabels(&labels);
    CaseNode* tail = head;
    int32_t index = 0;
    for (const LabelEntry* label : labels) {
        ++index;
        if (!label) continue;
        auto* n = static_cast<CaseNode*>(AllocMemory(sizeof(CaseNode)));
        if (!n) return false;
        *n = CaseNode{};
        n->statement_label = const_cast<LabelEntry*>(label);
        n->label = IcHandleOf(IcRecordKind::LABEL, label);
        n->low = n->high = index;
        tail->next = n;
        tail = n;
    }
    if (!closed) return false;
    // The index follows the ")" or a "," after it.
    if (HasNoOperand() && IsNextOperator(OPR_COM)) AdvanceItem();
    if (HasNoOperand() && CurrentItem->next && CurrentItem->next->next == nullptr) {
        ReportError(msg::SX_16, TypeCodeName(TY_INTEGER));
        return false;
    }
    AnalyzeIntegerExpression();
    StatementItem* index_value = CurrentItem;
    WriteSelector(b, index_value);
    WriteCaseTable(b, true);
    IcEmitDefineLabel(head->label);
    IcEmitFreeLabel(b->label1);
    IcEmitFreeLabel(head->label);
    RequireEndAfter();
    return true;
}

void ComputedGoto() {
    // A computed GO TO may end a DO range (ANSI X3.9-1978 11.10).
    StatementAttributes &= static_cast<uint16_t>(~SA_NOT_DO_END);
    ControlBlock* b = PushBlock(CB_GOTO);
    if (!b) return;
    ParseComputedGoto(b);
    if (InnermostControlBlock() == b) PopBlock();
}

// GO TO variable [[,] ( labels )]
void AssignedGoto() {
    NoFallThrough();
    StatementItem* item = CurrentItem;
    SymbolHead* variable = IntegerScalarVariable();
    if (!variable) return;
    if (IsNextOperator(OPR_TRM) && CurrentItem->next->next == nullptr) {
        assigned_goto_without_list = true;
        NoteEveryLabelReachable();
        if (!assigned_goto_temp) assigned_goto_temp = MakeTemp(4, TY_INTEGER);
        if (assigned_goto_label == 0) assigned_goto_label = NewLabelNumber();
        IcEmitAssignedGotoDispatch(item, assigned_goto_temp, assigned_goto_label);
        return;
    }
    AdvanceItem();
    if (IsItemComma() && HasNoOperand()) AdvanceItem();
    if (!RequireLeftParen()) return;
    std::vector<const LabelEntry*> labels;
    if (!ParseBranchLabels(&labels)) return;
    if (!RequireNoOperand()) return;
    RequireEndAfter();
    IcEmitAssignedGoto(variable, labels);
}

// A branch target of the arithmetic IF.
const LabelEntry* BranchTarget() {
    uint32_t number = ParseLabelOperand();
    return number ? BranchToLabel(number) : nullptr;
}

// STOP [code], PAUSE [code]: the code is a CHARACTER constant or up to
// five digits (ANSI X3.9-1978 11.12), kept as text.
void StopOrPause(bool stop) {
    const TextConstant* text = nullptr;
    if (!HasNoOperand()) {
        if (IsIntegerConstant()) {
            if (CurrentItem->length > 5) ReportStatementExtension(msg::ST_20);
        } else if (!IsCharacterConstant()) {
            ReportError(msg::SX_19);
            return;
        }
        // Marked pushed: the call passes the text's descriptor.
        text = FindOrAddTextConstant(CurrentItem->text, CurrentItem->length, TU_OTHER | TU_PUSHED);
    }
    AdvanceItem();
    if (!IsEndOfStatement()) {
        ReportError(msg::SX_19);
        return;
    }
    if (stop)
        IcEmitStop(text);
    else
        IcEmitPause(text);
}

}  // namespace

void WriteSelector(ControlBlock* block, StatementItem* selector) {
    auto* head = static_cast<CaseNode*>(block->data);
    SymbolHead* record = IcEmitSelectorStore(selector);
    if (head) head->selector = record;
    IcEmitJump(block->label1);
}

bool UnitHasAssignedGotoWithoutList() {
    return assigned_goto_without_list;
}

const TempEntry* AssignedGotoTemp() {
    return assigned_goto_temp;
}

uint32_t AssignedGotoLabel() {
    return assigned_goto_label;
}

void ResetBranchStatements() {
    assigned_goto_without_list = false;
    assigned_goto_temp = nullptr;
    assigned_goto_label = 0;
}

// GO TO label
// GO TO ( label {, label} ) [,] index
// GO TO variable [[,] ( label {, label} )]
void ProcGoTo() {
    if (HasNoOperand() && IsNextOperator(OPR_LBR)) {
        ComputedGoto();
        return;
    }
    if (IsName()) {
        AssignedGoto();
        return;
    }
    NoFallThrough();
    uint32_t number = ParseLabelOperand();
    if (!number) return;
    const LabelEntry* label = BranchToLabel(number);
    RequireEndAfter();
    if (label) IcEmitGoto(label);
}

// ASSIGN label TO variable
void ProcAssign() {
    uint32_t number = ParseLabelOperand();
    const LabelEntry* label = number ? AssignLabelReference(number) : nullptr;
    AdvanceItem();
    // The scanner joins TO and the variable's name.
    if (!IsName() || CurrentItem->length <= 2 || CurrentItem->text[0] != 'T' ||
        CurrentItem->text[1] != 'O') {
        ReportError(msg::GO_03);
        return;
    }
    SplitFirstName(CurrentItem, 2);
    SymbolHead* variable = IntegerScalarVariable();
    if (!variable) return;
    if (variable->size != 4) {
        ReportError(msg::IL_04);
        return;
    }
    variable->typeBits |= TB_ASSIGNED;
    RequireEndAfter();
    if (label) IcEmitAssign(label, variable);
}

// IF ( expression ) negative, zero, positive
void ProcArithmeticIf() {
    NoFallThrough();
    AdvanceItem();
    if (!RequireLeftParen()) return;
    AnalyzeArithmeticValue();
    StatementItem* value = CurrentItem;
    AdvanceItem();
    if (!RequireRightParen()) return;
    const LabelEntry* targets[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            AdvanceItem();
            if (!RequireComma()) return;
        }
        targets[i] = BranchTarget();
    }
    RequireEndAfter();
    IcEmitOperand(value);
    IcEmitArithmeticIf(value, targets[0], targets[1], targets[2]);
}

void ProcStop() {
    PreviousStatement |= PS_BRANCH | PS_RETURN_OR_STOP;
    StopOrPause(true);
}

void ProcPause() {
    StopOrPause(false);
}

// CONTINUE
void ProcContinue() {
    if (HasNoOperand()) AdvanceItem();
    RequireEndOfStatement();
}
