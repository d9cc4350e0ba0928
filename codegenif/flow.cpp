// Statement flow: conditional jumps, GO TO, ASSIGN and the assigned GO TO,
// the arithmetic IF, DO loops, REMOTE BLOCKs and statement functions.
#include <map>
#include <span>
#include <vector>

#include "codegenif/complex.h"
#include "codegenif/handlers.h"
#include "codegenif/labels.h"
#include "codegenif/replay.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/type_mapping.h"
#include "codegenif/unit_storage.h"
#include "frontend/branch_statements.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/options.h"
#include "frontend/statement_labels.h"
#include "frontend/symbol_table.h"

namespace {

constexpr int kCharacter = 11;
constexpr TypeCode kCharDescriptor = 28;

const SymbolHead* SymbolOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) EndReplayAtStandIn();
    return static_cast<const SymbolHead*>(r.record);
}

// A symbol operand that may be absent (0).
const SymbolHead* OptionalSymbolOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (!r.record) return nullptr;
    if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) EndReplayAtStandIn();
    return static_cast<const SymbolHead*>(r.record);
}

LabelEntry* LabelOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.record && r.kind != IcRecordKind::LABEL) EndReplayAtStandIn();
    return static_cast<LabelEntry*>(const_cast<void*>(r.record));
}

// A variable's value at type t: a fetch from its storage.
TreeNode* ValueOf(const SymbolHead* s, TypeCode t) {
    return GenUnary(O_POINTS, SymbolTree(s), t);
}

TreeNode* ConvertTo(TreeNode* tree, TypeCode from, TypeCode to) {
    return from == to ? tree : GenUnary(O_CONVERT, tree, to);
}

// 109 T N: jump when the popped condition is false.
void HandleJumpFalse() {
    uint16_t ic_type = IcReadWord();
    TypeCode type = MapIcTypeToCgType(ic_type);
    TreeNode* condition = PopValue(type);
    if (ic_type >= 3 && ic_type <= 5) condition = GenCompare(O_NE, condition, GenIntegerConst(0, type), type);
    GenControl(O_IF_FALSE, condition, CodeLabelOfNumber(IcReadWord()));
}

// 160 P: GO TO a statement label.
void HandleGoto() {
    LabelEntry* label = LabelOperand();
    if (!label) EndReplayAtStandIn();
    GenControl(O_GOTO, nullptr, CodeLabelOfStatement(label));
    CountLabelReference(label);
}

// 112 P label, P variable: a FORMAT's address, else the label's number.
void HandleAssign() {
    LabelEntry* label = LabelOperand();
    const SymbolHead* variable = SymbolOperand();
    if (!label) EndReplayAtStandIn();
    if (label->flags & LF_FORMAT) {
        GenEvalStatement(GenAssign(SymbolTree(variable),
                                   GenBackName(BackHandleOfNumber(label->ic_label), 39), 39));
        return;
    }
    GenEvalStatement(GenAssign(SymbolTree(variable),
                               GenIntegerConst(static_cast<int32_t>(label->ic_label), TY_NATIVE_INTEGER),
                               TY_NATIVE_INTEGER));
    CountLabelReference(label);
}

// 184 P variable, P label..., P 0: a select on the number ASSIGN stored;
// a label listed twice is one case.
void HandleAssignedGoto() {
    const SymbolHead* variable = SymbolOperand();
    IcPosition list = IcTell();
    SelectRecord* select = GenSelectInit();
    std::vector<const LabelEntry*> cases;
    while (const LabelEntry* label = LabelOperand()) {
        bool listed = false;
        for (const LabelEntry* c : cases) listed = listed || c == label;
        if (listed) continue;
        cases.push_back(label);
        GenSelectCase(select, CodeLabelOfStatement(label), static_cast<int32_t>(label->ic_label));
    }
    LabelHandle* other = GenNewLabel();
    GenSelectOther(select, other);
    GenSelect(select, ValueOf(variable, TY_NATIVE_INTEGER));
    GenControl(O_LABEL, nullptr, other);
    GenFreeLabel(other);
    IcSeek(list);
    while (LabelEntry* label = LabelOperand()) CountLabelReference(label);
}

}  // namespace

// Under the label every GO TO without a list jumps to: a select on the
// number the GO TO stored, a case per ASSIGNed executable statement.  The
// body jumps around it, and an unknown number continues after it.
void AssignedGotoDispatch() {
    const TempEntry* temp = AssignedGotoTemp();
    uint32_t dispatch = AssignedGotoLabel();
    if (!temp || !dispatch) return;
    LabelHandle* around = GenNewLabel();
    GenControl(O_GOTO, nullptr, around);
    GenControl(O_LABEL, nullptr, CodeLabelOfNumber(dispatch));
    FreeLabelAtUnitEnd(dispatch);
    SelectRecord* select = GenSelectInit();
    for (const LabelEntry* l = UnitLabels(); l; l = l->next) {
        if ((l->flags & (LF_ASSIGNED | LF_DEFINED | LF_FORMAT)) != (LF_ASSIGNED | LF_DEFINED)) continue;
        GenSelectCase(select, CodeLabelOfStatement(l), static_cast<int32_t>(l->ic_label));
    }
    GenSelectOther(select, around);
    GenSelect(select, ValueOf(temp, TY_NATIVE_INTEGER));
    GenControl(O_LABEL, nullptr, around);
    GenFreeLabel(around);
}

namespace {

// 113 T P P P: the arithmetic IF; two equal labels take one test.
void HandleArithmeticIf() {
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    TreeNode* v = PopValue(type);
    LabelEntry* negative = LabelOperand();
    LabelEntry* zero = LabelOperand();
    LabelEntry* positive = LabelOperand();
    if (!negative || !zero || !positive) EndReplayAtStandIn();
    auto test = [&](TreeOperator op, LabelEntry* taken, LabelEntry* otherwise) {
        GenControl(O_IF_TRUE, GenCompare(op, v, ZeroOf(type), type), CodeLabelOfStatement(taken));
        GenControl(O_GOTO, nullptr, CodeLabelOfStatement(otherwise));
    };
    if (negative == positive)
        test(O_EQ, zero, negative);
    else if (negative == zero)
        test(O_GT, positive, zero);
    else if (zero == positive)
        test(O_LT, negative, zero);
    else
        GenSignBranch(v, CodeLabelOfStatement(negative), CodeLabelOfStatement(zero),
                      CodeLabelOfStatement(positive));
    for (LabelEntry* label : {negative, zero, positive}) CountLabelReference(label);
}

// ---- DO loops ---------------------------------------------------------------------

// The trip count of a general loop on an INTEGER*1 or INTEGER*2 variable
// is kept at INTEGER (in a byte, DO I = -100, 100 would wrap): the front
// end's count temporary of the variable's type gives way to one of ours,
// made afresh at each loop's start.
std::map<const SymbolHead*, OperandName*> wide_counts;
constexpr TypeCode kCountType = TY_INT4;

bool IsShortInteger(TypeCode t) {
    return t == TY_INT1 || t == TY_INT2;
}

TreeNode* CountName(const SymbolHead* count, bool fresh = false) {
    if (IsTemp(count) && IsShortInteger(MapSymbolToCgType(count))) {
        OperandName*& wide = wide_counts[count];
        if (fresh || !wide) wide = GenTemp(kCountType);
        return GenTempName(wide, kCountType);
    }
    return SymbolTree(count);
}

// 178: the control variable takes its initial value; the constant form
// tests the variable against the limit at the top of every trip, the
// general one computes the trip count once.
void HandleDoBegin() {
    const SymbolHead* variable = SymbolOperand();
    const SymbolHead* increment = OptionalSymbolOperand();
    TypeCode t = MapSymbolToCgType(variable);
    TypeCode ct = kCountType;
    const SymbolHead* count;
    int32_t step = 0;
    TreeNode* increment_value = nullptr;
    TypeCode increment_type = t;
    if (increment) {
        count = SymbolOperand();
        increment_type = MapIcTypeToCgType(IcReadWord());
        increment_value = GenEvalIntoTemp(PopValue(increment_type));
    } else {
        step = static_cast<int32_t>(IcReadLong());
        count = SymbolOperand();
    }
    TypeCode limit_type = MapIcTypeToCgType(IcReadWord());
    TreeNode* limit = GenEvalIntoTemp(PopValue(limit_type));
    TypeCode initial_type = MapIcTypeToCgType(IcReadWord());
    TreeNode* initial = PopValue(initial_type);
    LabelHandle* top = CodeLabelOfNumber(IcReadWord());
    LabelHandle* exit = CodeLabelOfNumber(IcReadWord());
    GenDiscard(GenAssign(SymbolTree(variable), initial, t));
    if (!increment) {
        // The limit stays in its temporary.
        GenDiscard(GenAssign(SymbolTree(count), limit, t));
        GenControl(O_LABEL, nullptr, top);
        GenControl(O_IF_FALSE,
                   GenCompare(step >= 0 ? O_LE : O_GE, ValueOf(variable, t), ValueOf(count, t), t), exit);
        return;
    }
    // count = ((limit - variable) + (increment temporary = increment)) /
    // increment temporary, at INTEGER for the short integers.
    TypeCode at = IsShortInteger(t) ? TY_INT4 : t;
    TreeNode* set_increment = GenAssign(SymbolTree(increment), increment_value, t);
    TreeNode* trips = GenBinary(
        O_DIV,
        GenBinary(O_PLUS,
                  GenBinary(O_MINUS, ConvertTo(limit, t, at), ConvertTo(ValueOf(variable, t), t, at), at),
                  ConvertTo(set_increment, t, at), at),
        ConvertTo(ValueOf(increment, t), t, at), at);
    TreeNode* set_count = GenAssign(CountName(count, true), ConvertTo(trips, at, ct), ct);
    GenControl(O_IF_FALSE, GenCompare(O_GT, set_count, GenIntegerConst(0, TY_NATIVE_INTEGER), ct), exit);
    GenControl(O_LABEL, nullptr, top);
}

// 179: the variable steps at its own type; the general form counts down.
void HandleDoEnd() {
    const SymbolHead* variable = SymbolOperand();
    const SymbolHead* increment = OptionalSymbolOperand();
    TypeCode t = MapSymbolToCgType(variable);
    TypeCode ct = kCountType;
    if (increment) {
        const SymbolHead* count = SymbolOperand();
        LabelHandle* top = CodeLabelOfNumber(IcReadWord());
        GenDiscard(GenAssign(SymbolTree(variable),
                             GenBinary(O_PLUS, ValueOf(variable, t), ValueOf(increment, t), t), t));
        TreeNode* left = GenUnary(O_POINTS, CountName(count), ct);
        TreeNode* less = GenAssign(CountName(count),
                                   GenBinary(O_MINUS, left, GenIntegerConst(1, ct), ct), ct);
        GenControl(O_IF_FALSE, GenCompare(O_EQ, less, GenIntegerConst(0, ct), ct), top);
        wide_counts.erase(count);  // the loop's last use of its count
        return;
    }
    auto step = static_cast<int32_t>(IcReadLong());
    LabelHandle* top = CodeLabelOfNumber(IcReadWord());
    GenDiscard(GenAssign(SymbolTree(variable),
                         GenBinary(O_PLUS, ValueOf(variable, t), GenIntegerConst(step, t), t), t));
    GenControl(O_GOTO, nullptr, top);
}

// ---- REMOTE BLOCK and EXECUTE -----------------------------------------------------

// The front end keeps the block's label number in its storage word; it
// counts no references, so the label goes when the unit ends.
LabelHandle* BlockLabel(const SymbolHead* block) {
    if (IsTemp(block)) EndReplayAtStandIn();
    uint32_t number = static_cast<const SymbolEntry*>(block)->storage;
    FreeLabelAtUnitEnd(number);
    return CodeLabelOfNumber(number);
}

// 181 P.
void HandleRemoteBlock() {
    GenControl(O_LABEL, nullptr, BlockLabel(SymbolOperand()));
}

// 114 P.
void HandleExecute() {
    GenControl(O_INVOKE_LABEL, nullptr, BlockLabel(SymbolOperand()));
}

// 115: END BLOCK.
void HandleBlockEnd() {
    GenControl(O_LABEL_RETURN, nullptr, nullptr);
}

// ---- statement functions ----------------------------------------------------------

uint32_t skip_label = 0;

// 125: in line (OI) the body is skipped here and replayed at each
// reference; otherwise it is a local routine jumped over.
void HandleStatementFunctionBegin() {
    if (Options.optimise & OPT_OI) {
        IcSeek(IcReadPosition());
        return;
    }
    const SymbolHead* function = SymbolOperand();
    skip_label = IcReadWord();
    GenControl(O_GOTO, nullptr, CodeLabelOfNumber(skip_label));
    GenControl(O_LABEL, nullptr, BlockLabel(function));
}

// 126 P.
void HandleStatementFunctionEnd() {
    SymbolOperand();
    GenControl(O_LABEL_RETURN, nullptr, nullptr);
    GenControl(O_LABEL, nullptr, CodeLabelOfNumber(skip_label));
    FreeLabelNumber(skip_label);
}

// The value of a COMPLEX reference goes into a pooled temporary, pushed
// as its two parts.
void PushComplexTemp(TreeNode* real, TreeNode* imaginary) {
    TypeCode type = GenTreeType(real) == TY_SINGLE ? 25 : 26;
    PushComplexParts(StoreComplexInTemp(real, imaginary), type);
}

// 116 P function, P dummy..., P 0, [P temp]: each dummy takes a popped
// actual argument, then the body gives the value.  A CHARACTER dummy gets
// the actual moved into its own storage; a CHARACTER function's value goes
// into the result temporary, which its descriptor names.
void HandleStatementFunctionCall() {
    const SymbolHead* function = SymbolOperand();
    if (IsTemp(function)) EndReplayAtStandIn();
    TreeNode* bindings = nullptr;
    auto chain = [&](TreeNode* binding) {
        bindings = bindings ? GenBinary(O_COMMA, bindings, binding, TY_DEFAULT) : binding;
    };
    while (const SymbolHead* dummy = OptionalSymbolOperand()) {
        TypeCode type = MapSymbolToCgType(dummy);
        if (TypeOf(dummy) == kCharacter) {
            chain(CharMoveCall(PopTree(), SymbolTree(dummy)));
            continue;
        }
        HostSym ref = UnitSymbolRef(dummy);
        if (type >= 25 && type <= 27) {
            TypeCode part = ComplexPartTypeOf(type);
            ComplexParts c = PopComplexParts(type);
            GenDiscard(GenAssign(ImaginaryPartAddress(GenSymbolName(ref, type), part), c.imaginary, part));
            chain(GenAssign(GenSymbolName(ref, type), c.real, part));
            continue;
        }
        chain(GenAssign(GenSymbolName(ref, type), PopValue(type), type));
    }
    const SymbolHead* result = nullptr;
    if (TypeOf(function) == kCharacter) {
        result = SymbolOperand();
        chain(GenAssign(SymbolTree(function), GenUnary(O_POINTS, SymbolTree(result), kCharDescriptor),
                        kCharDescriptor));
    }
    TypeCode type = MapSymbolToCgType(function);
    bool complex = type >= 25 && type <= 27;
    if (Options.optimise & OPT_OI) {
        if (bindings) GenDiscard(bindings);
        IcPosition back = IcTell();
        IcSeek(static_cast<const SymbolEntry*>(function)->storage);
        IcReadLong();
        ReplayNestedCode();
        IcSeek(back);
        if (result) {
            GenDiscard(PopTree());
            PushTree(SymbolTree(result));
            return;
        }
        if (complex) {
            ComplexParts c = PopComplexParts(type);
            PushComplexTemp(c.real, c.imaginary);
            return;
        }
        TreeNode* value = PopValue(type);
        PushTree(GenUnary(O_POINTS, StoreInTemp(value, type), type));
        return;
    }
    LabelHandle* body = BlockLabel(function);
    // A function without arguments binds nothing: a constant stands in.
    if (!bindings) bindings = GenIntegerConst(0, TY_NATIVE_INTEGER);
    TreeNode* value = SymbolTree(result ? result : function);
    if (!result && !complex) value = GenUnary(O_POINTS, value, type);
    TreeNode* invoked = GenEvalIntoTemp(GenLabelInvokeExpr(bindings, body, value));
    if (complex) {
        PushComplexParts(invoked, type);
        ComplexParts c = PopComplexParts(type);
        PushComplexTemp(c.real, c.imaginary);
        return;
    }
    PushTree(invoked);
}

}  // namespace

std::span<const HandlerRow> FlowHandlers() {
    static constexpr HandlerRow rows[] = {
        {109, HandleJumpFalse},     {112, HandleAssign},
        {113, HandleArithmeticIf},  {114, HandleExecute},
        {115, HandleBlockEnd},      {116, HandleStatementFunctionCall},
        {125, HandleStatementFunctionBegin}, {126, HandleStatementFunctionEnd},
        {160, HandleGoto},          {178, HandleDoBegin},
        {179, HandleDoEnd},         {181, HandleRemoteBlock},
        {184, HandleAssignedGoto},
    };
    return rows;
}
