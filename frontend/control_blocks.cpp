// The control-block stack and the structured statements; see
// control_blocks.h.  Each open construct is a block on the stack holding up
// to three compiler labels; its statements jump to and define them, and the
// block releases them (177) when it closes.  A statement that does not
// match the open block is reported and, where its processor pops, still
// pops the block, so that one missing END does not cascade.
//
//   IF (C) THEN          109 L1 (C false)      label1 L1, label2 L2
//   ELSE                 108 L2, 110 L1
//   END IF               110 L2
#include "frontend/control_blocks.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/branch_statements.h"
#include "frontend/browse.h"
#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/io_statements.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/statement_labels.h"
#include "frontend/symbol_table.h"

namespace {

ControlBlock bottom{};
ControlBlock* top = &bottom;
uint16_t block_counter = 0;
uint32_t closed_blocks = 0;

// The statement that opened a block of each kind, for messages.
constexpr uint8_t kKindStatement[] = {
    SN_UNKNOWN,   SN_IF,    SN_ELSEIF,      SN_ELSE, SN_GUESS, SN_ADMIT,   SN_SELECT, SN_CASE,
    SN_OTHERWISE, SN_ATEND, SN_REMOTEBLOCK, SN_LOOP, SN_WHILE, SN_DO_LOOP, SN_GOTO,   SN_DO,
};
static_assert(sizeof kKindStatement == CB_DO_KEYWORD + 1, "a statement per block kind");

std::string KindName(uint8_t kind) {
    return StatementName(kKindStatement[kind]);
}

bool IsSelectKind(uint8_t kind) {
    return kind == CB_SELECT || kind == CB_CASE || kind == CB_OTHERWISE;
}

// The identifier after the statement's final ":" at bracket depth 0, or
// "" when the statement has none.
std::string StatementBlockLabel() {
    int depth = 0;
    const StatementItem* last = nullptr;
    for (const StatementItem* i = FirstItem; i && i->next; i = i->next) {
        // The first item's operator stands before the keyword: for the
        // statement of a logical IF it is the condition's ")".
        if (i == FirstItem) continue;
        if (i->operatorCode == OPR_COL && depth == 0 && i->operandKind == KD_NAME && i->next &&
            i->next->next == nullptr)
            last = i;
        if (i->operatorCode == OPR_LBR || i->operatorCode == OPR_FBR) ++depth;
        if (i->operatorCode == OPR_RBR) --depth;
    }
    return last ? ItemText(last) : "";
}

void FreeCaseList(ControlBlock* b, bool release_labels) {
    auto* node = static_cast<CaseNode*>(b->data);
    while (node) {
        CaseNode* next = node->next;
        if (release_labels && !node->further && node->label != 0) IcEmitFreeLabel(node->label);
        FreeMemory(node);
        node = next;
    }
    b->data = nullptr;
}

void FreeBlockData(ControlBlock* b) {
    if (IsSelectKind(b->kind) || b->kind == CB_GOTO) {
        FreeCaseList(b, IsSelectKind(b->kind));
    } else if (b->kind == CB_DO && b->data) {
        FreeMemory(b->data);
        b->data = nullptr;
    }
}

void NextSequence(ControlBlock* b) {
    b->sequence = ++block_counter;
}

void DefineAndFree(uint32_t label) {
    IcEmitDefineLabel(label);
    IcEmitFreeLabel(label);
}

// Jump to label2, define label1 and release it: the end of one part of a
// block IF or GUESS, before the next part gets a fresh label1.
void EndPart(ControlBlock* b, uint8_t new_kind) {
    IcEmitJump(b->label2);
    DefineAndFree(b->label1);
    b->kind = new_kind;
    NextSequence(b);
}

// The end statements take nothing after their keyword.
void ParseStatementEnd() {
    if (!RequireNoOperand()) return;
    AdvanceItem();
    RequireEndOfStatement();
}

// Past the current item: the end of the statement or ":" and a name.
void ParseBlockLabelTail() {
    AdvanceItem();
    if (IsEndOfStatement()) return;
    if (!IsItemColon()) {
        ReportError(msg::SX_07);
        return;
    }
    if (!IsName()) {
        ReportError(msg::SP_03);
        return;
    }
    AdvanceItem();
    RequireEndOfStatement();
}

// The statement after a logical IF, one-statement WHILE or AT END: the
// statement that holds it keeps its own name, attributes and fall-through.
void ProcessHeldStatement() {
    int statement = CurrentStatement;
    // The held statement begins at the current item, for the processors
    // that walk the statement from its first item.
    StatementItem* first = FirstItem;
    FirstItem = CurrentItem;
    ProcessStatementAfterIf();
    FirstItem = first;
    CurrentStatement = statement;
    StatementAttributes = AttributesOf(statement);
    PreviousStatement &= static_cast<uint8_t>(~(PS_BRANCH | PS_RETURN_OR_STOP));
}

ControlBlock* OpenLoop(uint8_t kind) {
    ControlBlock* b = PushBlock(kind);
    if (!b) return nullptr;
    b->label1 = NewLabelNumber();
    b->label2 = NewLabelNumber();
    b->label3 = NewLabelNumber();
    IcEmitDefineLabel(b->label1);
    return b;
}

void CloseLoop(ControlBlock* b) {
    IcEmitJump(b->label1);
    IcEmitDefineLabel(b->label2);
    IcEmitFreeLabel(b->label1);
    IcEmitFreeLabel(b->label2);
    IcEmitFreeLabel(b->label3);
}

// END LOOP, END WHILE and the close of a DO keyword loop: the continue
// label, the jump back, the exit.
void CloseLoopBlock() {
    IcEmitDefineLabel(top->label3);
    CloseLoop(top);
    PopBlock();
}

void ReportUseOfName(const SymbolHead* s) {
    // A temporary is named by the symbol it stands for.
    const SymbolEntry* e = IsTemp(s) ? RecordAs<SymbolEntry>(static_cast<const TempEntry*>(s)->link)
                                     : static_cast<const SymbolEntry*>(s);
    if (!e) {
        ReportError(msg::VA_01, "", "", StatementName(CurrentStatement));
        return;
    }
    ReportError(msg::VA_01, ClassDescription(ClassIndexOf(e)), SymbolName(e),
                StatementName(CurrentStatement));
}

constexpr int kRemoteBlockClass = 3;  // class description "REMOTE BLOCK"

// The name of REMOTE BLOCK and EXECUTE: a name without attributes becomes a
// REMOTE BLOCK with a label number for its body.  Null after a fault.
SymbolEntry* DeclareRemoteBlockName() {
    if (!RequireName(msg::SX_11, kRemoteBlockClass)) return nullptr;
    SymbolHead* h = DeclareCurrentName();
    if (!h) return nullptr;
    auto* s = static_cast<SymbolEntry*>(h);
    if (!IsTemp(h) && h->flags == 0) {
        h->flags = SY_CLASS_FIXED | SY_SUBPROGRAM | SP_REMOTE_BLOCK;
        s->storage = NewLabelNumber();
    }
    if (IsTemp(h) || ClassOf(h) != SY_SUBPROGRAM || (h->flags & SP_KIND_MASK) != SP_REMOTE_BLOCK) {
        ReportUseOfName(h);
        return nullptr;
    }
    return s;
}

// ---- DO loops -------------------------------------------------------------------

DoControl* DoOf(const ControlBlock* b) {
    return b->kind == CB_DO ? static_cast<DoControl*>(b->data) : nullptr;
}

const LabelEntry* TerminalOf(const ControlBlock* b) {
    if (const DoControl* d = DoOf(b)) return d->terminal;
    if (b->kind == CB_DO_KEYWORD) return static_cast<const LabelEntry*>(b->data);
    return nullptr;
}

// The DO variable: INTEGER, REAL or DOUBLE PRECISION (ANSI X3.9-1978
// 11.10), not the variable of an enclosing active loop.
SymbolHead* ParseDoVariable() {
    if (!IsNumericVariable()) {
        ReportError(msg::SX_13);
        return nullptr;
    }
    auto* s = static_cast<SymbolHead*>(CurrentItem->record);
    if (!s) return nullptr;
    bool first_reference = !(s->flags & SY_REFERENCED);
    if (!IsTemp(s) && !(s->flags & SY_TYPED) && first_reference &&
        (UnitImplicitNone || (Options.general & GEN_EXPLICIT)))
        ReportError(msg::TY_06, SymbolName(s));
    BrowseReference(s);
    if (!IsTemp(s)) s->flags |= SY_REFERENCED | SY_CLASS_FIXED;
    s->typeBits |= TB_REFERENCED | TB_ASSIGNED;
    if (IsDoVariableActive(s)) {
        ReportError(msg::DO_07);
        return nullptr;
    }
    return s;
}

// One bound of the DO control, pushed unless it is the increment.
StatementItem* ParseDoBound(bool push) {
    AnalyzeDoExpression();
    StatementItem* bound = CurrentItem;
    if (push) IcEmitOperand(bound);
    return bound;
}

// An implied DO of a DATA statement: its variable is replaced by a shadow
// temporary while the list is read; the bounds are integer expressions.
void ParseDataDoControl(DoControl* d, SymbolHead* variable) {
    if (!IsIntegerType(TypeOf(variable)) || IsTemp(variable)) {
        ReportError(msg::DA_01, ItemText(CurrentItem));
        return;
    }
    d->loop.variable = variable;
    d->shadow = MakeShadowTemp(static_cast<SymbolEntry*>(variable), true);
    AdvanceItem();
    if (!RequireEquals()) return;
    AnalyzeIntegerExpression();
    IcEmitOperand(CurrentItem);
    AdvanceItem();
    // Without a comma after the initial value the statement ends here.
    if (RequireComma()) {
        AnalyzeIntegerExpression();
        IcEmitOperand(CurrentItem);
        if (IsNextOperator(OPR_COM)) {
            AdvanceItem();
            AnalyzeIntegerExpression();
            IcEmitOperand(CurrentItem);
        } else {
            IcEmitIntConstant(1);
        }
    }
    IcWriteOpcode(IC_DATA_IMPLIED_DO);
    IcWritePointer(IcHandleOfSymbol(d->shadow));
}

void ParseDoControlOf(ControlBlock* b, DoControl* d) {
    if (!d->data_mode) {
        b->label1 = NewLabelNumber();
        b->label2 = NewLabelNumber();
        b->label3 = NewLabelNumber();
    }
    SymbolHead* variable = ParseDoVariable();
    if (!variable) return;
    if (d->data_mode) {
        ParseDataDoControl(d, variable);
        return;
    }
    AdvanceItem();
    if (!RequireEquals()) return;
    StatementItem* initial = ParseDoBound(true);
    AdvanceItem();
    if (!RequireComma()) return;
    StatementItem* limit = ParseDoBound(true);
    StatementItem* step = nullptr;
    if (IsNextOperator(OPR_COM)) {
        AdvanceItem();
        step = ParseDoBound(false);
    }
    d->loop.top_label = b->label1;
    d->loop.exit_label = b->label2;
    IcEmitDoBegin(&d->loop, variable, initial, limit, step);
    // The variable is active from here: the block holds it.
    d->loop.variable = variable;
}

// ---- SELECT CASE ----------------------------------------------------------------

CaseNode* NewCaseNode() {
    auto* n = static_cast<CaseNode*>(AllocMemory(sizeof(CaseNode)));
    if (n) *n = CaseNode{};
    return n;
}

// One value of a case range, a constant of the selector's type: integers
// their value, CHARACTER constants the code of their first character,
// LOGICAL constants their value.
bool ParseCaseValue(int selector_type, int32_t* value) {
    AnalyzeConstantExpression(selector_type);
    if (ExpressionFailed()) return false;
    const ConstantValue* c = ItemConstant(CurrentItem);
    if (!c) return false;
    if (c->typeCode == TY_CHARACTER)
        *value = c->length > 0 ? static_cast<unsigned char>(c->text[0]) : 0;
    else if (IsLogicalType(c->typeCode))
        *value = c->bytes[0];
    else if (IsIntegerType(c->typeCode))
        *value = ConstantInteger(*c);
    else
        return false;
    return true;
}

// Inserts the range before the first node whose low value exceeds its high
// value; one that overlaps the node before it is dropped (SP-07).
void InsertCase(CaseNode* head, int32_t low, int32_t high, uint32_t label, bool further) {
    if (high < low) {
        ReportError(msg::SP_11);
        return;
    }
    CaseNode* before = head;
    while (before->next && before->next->low <= high) before = before->next;
    if (before != head && before->high >= low) {
        ReportError(msg::SP_07);
        return;
    }
    CaseNode* n = NewCaseNode();
    if (!n) return;
    n->label = label;
    n->low = low;
    n->high = high;
    n->further = further ? 1 : 0;
    n->next = before->next;
    before->next = n;
}

// "(" element {"," element} ")", each v, :v, v: or v1:v2.
void ParseCaseList(ControlBlock* b) {
    auto* head = static_cast<CaseNode*>(b->data);
    b->kind = CB_CASE;
    uint32_t label = NewLabelNumber();
    IcEmitDefineLabel(label);
    AdvanceItem();
    if (!RequireLeftParen()) return;
    int type = head ? head->selector_type : TY_ERROR;
    int32_t lowest = IsIntegerType(type) ? INT32_MIN : 0;
    int32_t highest = IsIntegerType(type) ? INT32_MAX : 255;
    int ranges = 0;
    for (;;) {
        int32_t low = lowest, high = highest;
        bool ok = true;
        if (HasNoOperand() && IsNextOperator(OPR_COL)) {
            AdvanceItem();
            ok = ParseCaseValue(type, &high);
        } else {
            ok = ParseCaseValue(type, &low);
            high = low;
            if (ok && IsNextOperator(OPR_COL)) {
                AdvanceItem();
                bool open_end = HasNoOperand() && CurrentItem->next &&
                                (CurrentItem->next->operatorCode == OPR_COM ||
                                 CurrentItem->next->operatorCode == OPR_RBR);
                if (open_end)
                    high = highest;
                else
                    ok = ParseCaseValue(type, &high);
            }
        }
        if (!ok) return;
        if (head) InsertCase(head, low, high, label, ranges++ > 0);
        AdvanceItem();
        if (!IsItemComma()) break;
    }
    if (!RequireRightParen()) return;
    ParseStatementEnd();
    NextSequence(b);
}

void OpenDefaultCase(ControlBlock* b) {
    IcEmitJump(b->label2);
    b->kind = CB_OTHERWISE;
    if (auto* head = static_cast<CaseNode*>(b->data)) {
        head->label = NewLabelNumber();
        IcEmitDefineLabel(head->label);
    }
    NextSequence(b);
}

// OTHERWISE and CASE DEFAULT (whose keyword item holds DEFAULT).
void DefaultCase(bool word_after_keyword) {
    if (top->kind == CB_SELECT || top->kind == CB_CASE)
        OpenDefaultCase(top);
    else if (top->kind == CB_OTHERWISE)
        ReportError(msg::SP_12);
    else
        ReportMismatch();
    if (word_after_keyword) {
        AdvanceItem();
        RequireEndOfStatement();
    } else {
        ParseStatementEnd();
    }
}

// CYCLE and EXIT: the innermost block of the kinds named by the mask whose
// block label is the statement's, any such block without one.
ControlBlock* FindExitTarget(uint32_t kinds) {
    std::string label = StatementBlockLabel();
    for (ControlBlock* b = top; b != &bottom; b = b->next)
        if ((kinds & (1u << b->kind)) && (label.empty() || label == b->blockLabel)) return b;
    ReportError(msg::SP_04, StatementName(CurrentStatement));
    return nullptr;
}

constexpr uint32_t Kinds(std::initializer_list<uint8_t> kinds) {
    uint32_t mask = 0;
    for (uint8_t k : kinds) mask |= 1u << k;
    return mask;
}

}  // namespace

// ---- the stack ------------------------------------------------------------------

void NewControlStack() {
    FreeControlStack();
}

void FreeControlStack() {
    while (top != &bottom) PopBlock();
    block_counter = 0;
}

void CloseAllControlBlocks() {
    FreeControlStack();
    ResetBranchStatements();
}

// The assigned GO TO's dispatch stays for the replay (ReleaseUnitTables).
void CloseUnitControlBlocks() {
    CloseBlocksUntil(CB_BOTTOM);
    block_counter = 0;
}

ControlBlock* PushBlock(uint8_t kind) {
    std::string label;
    if (kind == CB_REMOTE)
        label = IsName() ? ItemText(CurrentItem) : "";
    else
        label = StatementBlockLabel();
    auto* b = static_cast<ControlBlock*>(AllocMemory(sizeof(ControlBlock) + label.size()));
    if (!b) return nullptr;
    b->next = top;
    b->data = nullptr;
    b->label1 = b->label2 = b->label3 = 0;
    b->kind = kind;
    std::memcpy(b->blockLabel, label.c_str(), label.size() + 1);
    NextSequence(b);
    top = b;
    return b;
}

uint32_t ClosedBlockCount() {
    return closed_blocks;
}

void PopBlock() {
    ControlBlock* b = top;
    if (b == &bottom) return;
    ++closed_blocks;
    top = b->next;
    FreeBlockData(b);
    FreeMemory(b);
}

ControlBlock* InnermostControlBlock() {
    return top == &bottom ? nullptr : top;
}

bool CloseBlocksUntil(uint8_t kind) {
    while (top->kind != kind && top != &bottom) {
        ReportError(msg::SP_18, KindName(top->kind));
        PopBlock();
    }
    return top->kind == kind && top != &bottom;
}

bool IsStackEmpty() {
    return top == &bottom;
}

void ReportMismatch() {
    if (top != &bottom)
        ReportStatementErrorWith(msg::SP_19, KindName(top->kind));
    else
        ReportStatementError(msg::SP_20);
}

uint16_t CurrentBlockNumber() {
    return top->sequence;
}

bool IsBlockOpen(uint16_t number) {
    for (const ControlBlock* b = top; b; b = b->next)
        if (b->sequence == number) return true;
    return false;
}

bool InRemoteBlock() {
    for (const ControlBlock* b = top; b != &bottom; b = b->next)
        if (b->kind == CB_REMOTE) return true;
    return false;
}

bool IsDoVariableActive(const SymbolHead* symbol) {
    for (const ControlBlock* b = top; b != &bottom; b = b->next)
        if (const DoControl* d = DoOf(b); d && (d->loop.variable == symbol || d->shadow == symbol))
            return true;
    return false;
}

bool EndsOnLabel(const ControlBlock* block, uint32_t label) {
    const LabelEntry* terminal = TerminalOf(block);
    return terminal && LabelNumberOf(terminal) == label;
}

void CloseDoOnLabel() {
    if (top->kind == CB_DO_KEYWORD)
        CloseLoopBlock();
    else
        CloseDo();
}

// ---- shared parsers --------------------------------------------------------------

void ParseBlockLabelEnd() {
    if (!RequireNoOperand()) return;
    ParseBlockLabelTail();
}

bool ParseCondition(uint32_t label) {
    AdvanceItem();
    if (!RequireLeftParen()) return false;
    // "()" holds no condition.
    if (CurrentItem->operandKind == KD_NONE && CurrentItem->next &&
        CurrentItem->next->operatorCode == OPR_RBR) {
        ReportError(msg::SX_02);
        return false;
    }
    AnalyzeCondition();
    StatementItem* condition = CurrentItem;
    IcEmitOperand(condition);
    IcEmitJumpFalse(condition->typeCode, condition->size, label);
    AdvanceItem();
    return RequireRightParen();
}

void ParseDoControl(bool data_mode) {
    ControlBlock* b = PushBlock(CB_DO);
    if (!b) return;
    auto* d = static_cast<DoControl*>(AllocMemory(sizeof(DoControl)));
    if (!d) return;
    *d = DoControl{};
    d->data_mode = data_mode;
    b->data = d;
    ParseDoControlOf(b, d);
}

void CloseDo() {
    DoControl* d = DoOf(top);
    if (!d) {
        ReportMismatch();
        PopBlock();
        return;
    }
    if (d->data_mode) {
        IcWriteOpcode(IC_TERMINATOR);
        if (d->shadow) ReleaseShadowTemp(static_cast<SymbolEntry*>(d->loop.variable));
        PopBlock();
        return;
    }
    IcEmitDefineLabel(top->label3);
    IcEmitDoEnd(&d->loop);
    IcEmitDefineLabel(top->label2);
    IcEmitFreeLabel(top->label1);
    IcEmitFreeLabel(top->label2);
    IcEmitFreeLabel(top->label3);
    PopBlock();
}

void WriteCaseTable(ControlBlock* block, bool statement_labels) {
    auto* head = static_cast<CaseNode*>(block->data);
    if (!head) return;
    std::vector<IcCase> cases;
    std::vector<const LabelEntry*> labels;
    for (const CaseNode* n = head->next; n; n = n->next) {
        cases.push_back(IcCase{n->label, n->high, n->low});
        labels.push_back(n->statement_label);
    }
    if (statement_labels) {
        IcEmitDefineLabel(block->label1);
        IcEmitComputedGoto(head->label, labels, head->selector);
    } else {
        IcEmitSelectDispatch(block->label1, head->label, cases, head->selector);
    }
}

// ---- block IF ---------------------------------------------------------------------

// IF ( condition ) THEN [: label]
// IF ( condition ) statement
void ProcIf() {
    uint32_t label = NewLabelNumber();
    if (!ParseCondition(label)) return;
    bool then = IsNamed("THEN") && CurrentItem->next &&
                (CurrentItem->next->next == nullptr || CurrentItem->next->operatorCode == OPR_COL);
    if (!then) {
        ProcessHeldStatement();
        DefineAndFree(label);
        return;
    }
    // A block IF cannot end a DO range (ANSI X3.9-1978 11.10).
    StatementAttributes |= SA_NOT_DO_END;
    ControlBlock* b = PushBlock(CB_IF);
    if (!b) return;
    b->label1 = label;
    b->label2 = NewLabelNumber();
    ParseBlockLabelTail();
}

// ELSE IF ( condition ) THEN
void ProcElseIf() {
    if (top->kind == CB_IF || top->kind == CB_ELSE_IF) {
        EndPart(top, CB_ELSE_IF);
        top->label1 = NewLabelNumber();
    } else if (top->kind == CB_ELSE) {
        ReportError(msg::IF_01);
    } else {
        ReportMismatch();
    }
    if (!ParseCondition(top->label1)) return;
    if (!IsNamed("THEN")) {
        ReportError(msg::IF_02);
        return;
    }
    ParseBlockLabelTail();
}

// ELSE
void ProcElse() {
    if (top->kind == CB_IF || top->kind == CB_ELSE_IF)
        EndPart(top, CB_ELSE);
    else if (top->kind == CB_ELSE)
        ReportError(msg::IF_01);
    else
        ReportMismatch();
    ParseBlockLabelEnd();
}

// END IF
void ProcEndIf() {
    if (top->kind == CB_IF || top->kind == CB_ELSE_IF) DefineAndFree(top->label1);
    if (top->kind == CB_IF || top->kind == CB_ELSE_IF || top->kind == CB_ELSE)
        DefineAndFree(top->label2);
    else
        ReportMismatch();
    PopBlock();
    ParseStatementEnd();
}

// ---- DO loops --------------------------------------------------------------------

// DO [label [,]] variable = e1, e2 [, e3] [: label]
void ProcDoLoop() {
    ControlBlock* b = PushBlock(CB_DO);
    if (!b) return;
    auto* d = static_cast<DoControl*>(AllocMemory(sizeof(DoControl)));
    if (!d) return;
    *d = DoControl{};
    b->data = d;
    if (IsIntegerConstant()) {
        if (uint32_t number = ParseLabelOperand()) d->terminal = DoTerminalLabel(number);
        AdvanceItem();
        if (!IsItemComma() && !(IsNoOperator() && IsName())) {
            ReportError(msg::DO_06);
            return;
        }
    } else {
        ReportExtension(msg::DO_05);
    }
    ParseDoControlOf(b, d);
    if (StatementPartHasError) return;
    ParseBlockLabelTail();
}

// DO [label] [WHILE ( condition )] [: label]
void ProcDo() {
    ReportExtension(msg::DO_05);
    ControlBlock* b = OpenLoop(CB_DO_KEYWORD);
    if (!b) return;
    if (IsIntegerConstant()) {
        if (uint32_t number = ParseLabelOperand()) b->data = DoTerminalLabel(number);
        if (IsNextOperator(OPR_PHI)) {
            AdvanceItem();
        } else {
            ParseBlockLabelTail();
            return;
        }
    }
    if (IsNamed("WHILE")) {
        SplitFirstName(CurrentItem, 5);
        if (!ParseCondition(b->label2)) return;
    }
    ParseBlockLabelEnd();
}

// END DO
void ProcEndDo() {
    if (top->kind == CB_DO || top->kind == CB_DO_KEYWORD) {
        if (TerminalOf(top)) {
            ReportError(msg::DO_04);
            IcEmitFreeLabel(top->label1);
            IcEmitFreeLabel(top->label2);
            PopBlock();
        } else if (top->kind == CB_DO) {
            CloseDo();
        } else {
            CloseLoopBlock();
        }
    } else {
        ReportMismatch();
    }
    ParseStatementEnd();
}

// ---- LOOP, WHILE, UNTIL ----------------------------------------------------------

// LOOP [: label]
void ProcLoop() {
    ReportStatementExtension(msg::SP_17);
    if (OpenLoop(CB_LOOP)) ParseBlockLabelEnd();
}

// END LOOP, END WHILE
namespace {
void EndLoopOf(uint8_t kind) {
    if (top->kind == kind) {
        CloseLoopBlock();
    } else {
        ReportMismatch();
        PopBlock();
    }
    ParseStatementEnd();
}
}  // namespace

void ProcEndLoop() {
    EndLoopOf(CB_LOOP);
}

// WHILE ( condition ) DO [: label]
// WHILE ( condition ) statement
void ProcWhile() {
    ReportStatementExtension(msg::SP_17);
    ControlBlock* b = OpenLoop(CB_WHILE);
    if (!b) return;
    if (!ParseCondition(b->label2)) return;
    const StatementItem* next = CurrentItem->next;
    bool colon = HasNoOperand() && next && next->operatorCode == OPR_COL;
    bool block_do =
        IsNamed("DO") && next && (next->next == nullptr || next->operatorCode == OPR_COL);
    if (colon || block_do) {
        if (colon)
            ParseBlockLabelEnd();
        else
            ParseBlockLabelTail();
        return;
    }
    ProcessHeldStatement();
    if (top == b) CloseLoopBlock();
}

void ProcEndWhile() {
    EndLoopOf(CB_WHILE);
}

// UNTIL ( condition ): the loop repeats while the condition is false.
void ProcUntil() {
    if (top->kind == CB_LOOP || top->kind == CB_WHILE) {
        IcEmitDefineLabel(top->label3);
        ParseCondition(top->label1);
        IcEmitDefineLabel(top->label2);
        IcEmitFreeLabel(top->label1);
        IcEmitFreeLabel(top->label2);
        IcEmitFreeLabel(top->label3);
        PopBlock();
    } else {
        ReportMismatch();
        PopBlock();
        ParseCondition(0);
    }
    ParseStatementEnd();
}

// ---- SELECT CASE -----------------------------------------------------------------

// SELECT [CASE] ( selector ) [FROM] [: label]
void ProcSelect() {
    ReportStatementExtension(msg::SP_17);
    PreviousStatement |= PS_SELECT;
    ControlBlock* b = PushBlock(CB_SELECT);
    if (!b) return;
    b->label1 = NewLabelNumber();
    b->label2 = NewLabelNumber();
    CaseNode* head = NewCaseNode();
    if (!head) return;
    b->data = head;
    if (!IsNamed("CASE") && !RequireNoOperand()) return;
    AdvanceItem();
    if (!RequireLeftParen()) return;
    if (HasNoOperand() && IsNextOperator(OPR_RBR)) {
        head->selector_type = TY_ERROR;
    } else {
        AnalyzeSelector();
        head->selector_type = CurrentItem->typeCode;
        WriteSelector(b, CurrentItem);
    }
    AdvanceItem();
    if (!RequireRightParen()) return;
    if (IsNamed("FROM"))
        ParseBlockLabelTail();
    else
        ParseBlockLabelEnd();
}

// CASE ( list )   or   CASE DEFAULT
void ProcCase() {
    if (IsNamed("DEFAULT")) {
        DefaultCase(true);
        return;
    }
    if (top->kind == CB_CASE) IcEmitJump(top->label2);
    if (top->kind == CB_SELECT || top->kind == CB_CASE)
        ParseCaseList(top);
    else if (top->kind == CB_OTHERWISE)
        ReportError(msg::SP_12);
    else
        ReportMismatch();
}

// OTHERWISE
void ProcOtherwise() {
    DefaultCase(false);
}

// END SELECT
void ProcEndSelect() {
    IcEmitJump(top->label2);
    uint8_t kind = top->kind;
    if (kind == CB_SELECT) {
        ReportError(msg::SP_08);
    } else if (kind == CB_CASE) {
        // Without a default case a value that no case takes ends the SELECT.
        if (auto* head = static_cast<CaseNode*>(top->data)) head->label = top->label2;
        WriteCaseTable(top, false);
    } else if (kind == CB_OTHERWISE) {
        WriteCaseTable(top, false);
    } else {
        ReportMismatch();
    }
    IcEmitDefineLabel(top->label2);
    if (kind != CB_CASE) IcEmitFreeLabel(top->label2);
    IcEmitFreeLabel(top->label1);
    PopBlock();
    ParseStatementEnd();
}

// ---- GUESS -----------------------------------------------------------------------

// GUESS [: label]
void ProcGuess() {
    ReportStatementExtension(msg::SP_17);
    ControlBlock* b = PushBlock(CB_GUESS);
    if (!b) return;
    b->label1 = NewLabelNumber();
    b->label2 = NewLabelNumber();
    ParseBlockLabelEnd();
}

// ADMIT
void ProcAdmit() {
    ReportStatementExtension(msg::SP_17);
    if (top->kind == CB_GUESS || top->kind == CB_ADMIT) {
        EndPart(top, CB_ADMIT);
        top->label1 = NewLabelNumber();
    } else {
        ReportMismatch();
    }
    ParseStatementEnd();
}

// END GUESS
void ProcEndGuess() {
    ReportStatementExtension(msg::SP_17);
    if (top->kind == CB_GUESS || top->kind == CB_ADMIT) {
        IcEmitDefineLabel(top->label1);
        IcEmitDefineLabel(top->label2);
        IcEmitFreeLabel(top->label1);
        IcEmitFreeLabel(top->label2);
    } else {
        ReportMismatch();
    }
    PopBlock();
    ParseStatementEnd();
}

// ---- AT END ----------------------------------------------------------------------

// AT END DO [: label]
// AT END, statement
// The READ before it takes the entry label as its END= branch once READ
// is compiled.
void ProcAtEnd() {
    ReportStatementExtension(msg::SP_17);
    uint32_t after = NewLabelNumber(), entry = NewLabelNumber();
    IcEmitJump(after);
    FillAtEndSlot(entry);
    if (IsNamed("DO")) {
        StatementAttributes |= SA_NOT_DO_END;
        ControlBlock* b = PushBlock(CB_AT_END);
        if (!b) return;
        b->label2 = after;
        ParseBlockLabelTail();
        DefineAndFree(entry);
        return;
    }
    if (!RequireNoOperand()) return;
    AdvanceItem();
    if (!RequireComma()) return;
    // The end-of-file branch enters at the statement, not behind it.
    IcEmitDefineLabel(entry);
    ProcessHeldStatement();
    IcEmitDefineLabel(after);
    IcEmitFreeLabel(entry);
    IcEmitFreeLabel(after);
}

// END AT END
void ProcEndAtEnd() {
    ReportStatementExtension(msg::SP_17);
    if (top->kind == CB_AT_END)
        DefineAndFree(top->label2);
    else
        ReportMismatch();
    PopBlock();
    ParseStatementEnd();
}

// ---- REMOTE BLOCK ----------------------------------------------------------------

// REMOTE BLOCK name
void ProcRemoteBlock() {
    ReportStatementExtension(msg::SP_17);
    // Its body is entered by EXECUTE, whatever the statement before it.
    PreviousStatement &= static_cast<uint8_t>(~(PS_BRANCH | PS_RETURN_OR_STOP));
    if (!IsStackEmpty()) ReportError(msg::SP_05);
    ControlBlock* b = PushBlock(CB_REMOTE);
    if (!b) return;
    b->label2 = NewLabelNumber();
    b->label1 = NewLabelNumber();
    // Straight-line flow passes over the block.
    IcEmitJump(b->label1);
    SymbolEntry* s = DeclareRemoteBlockName();
    if (!s) return;
    if (s->flags & SP_DEFINED) {
        ReportUseOfName(s);
        return;
    }
    s->flags |= SP_DEFINED;
    b->data = s;
    BrowseEntry(s, nullptr, 0);
    IcEmitRemoteBlock(s);
    AdvanceItem();
    RequireEndOfStatement();
}

// END BLOCK
void ProcEndBlock() {
    ReportStatementExtension(msg::SP_17);
    if (CloseBlocksUntil(CB_REMOTE)) {
        DefineAndFree(top->label2);
        if (top->data) {
            IcEmitEndBlock();
            BrowseBlockEnd();
        }
        DefineAndFree(top->label1);
        PopBlock();
    } else {
        ReportMismatch();
    }
    ParseStatementEnd();
}

// EXECUTE name
void ProcExecute() {
    ReportStatementExtension(msg::SP_17);
    SymbolEntry* s = DeclareRemoteBlockName();
    if (!s) return;
    for (const ControlBlock* b = top; b != &bottom; b = b->next) {
        if (b->kind == CB_REMOTE && b->data == s) {
            ReportError(msg::SP_15);
            return;
        }
    }
    s->flags |= SY_REFERENCED;
    s->typeBits |= TB_REFERENCED;
    BrowseReference(s);
    IcEmitExecute(s);
    AdvanceItem();
    RequireEndOfStatement();
}

// ---- CYCLE, EXIT, QUIT -------------------------------------------------------------

// CYCLE [: label]
void ProcCycle() {
    ReportStatementExtension(msg::SP_17);
    if (ControlBlock* b = FindExitTarget(Kinds({CB_LOOP, CB_WHILE, CB_DO, CB_DO_KEYWORD})))
        IcEmitJump(b->label3);
    ParseBlockLabelEnd();
}

// EXIT [: label]
void ProcExit() {
    ReportStatementExtension(msg::SP_17);
    constexpr uint32_t kinds =
        Kinds({CB_GUESS, CB_ADMIT, CB_REMOTE, CB_LOOP, CB_WHILE, CB_DO, CB_DO_KEYWORD});
    if (ControlBlock* b = FindExitTarget(kinds)) IcEmitJump(b->label2);
    ParseBlockLabelEnd();
}

// QUIT [: label]: leaves the named block or the innermost one; in a GUESS
// it goes on with the next ADMIT part.
void ProcQuit() {
    ReportStatementExtension(msg::SP_17);
    std::string label = StatementBlockLabel();
    ControlBlock* b = top;
    if (!label.empty())
        while (b != &bottom && label != b->blockLabel) b = b->next;
    if (b == &bottom)
        ReportError(msg::SP_04, StatementName(CurrentStatement));
    else if (b->kind == CB_GUESS || b->kind == CB_ADMIT)
        IcEmitJump(b->label1);
    else
        IcEmitJump(b->label2);
    ParseBlockLabelEnd();
}
