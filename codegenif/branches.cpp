// The multi-way branches: SELECT CASE and the computed GO TO share one
// routine over the stream's case list.
#include <cstdint>
#include <span>

#include "cg/gen.h"
#include "codegenif/handlers.h"
#include "codegenif/labels.h"
#include "codegenif/replay.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/type_mapping.h"
#include "codegenif/unit_storage.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/symbol_table.h"
#include "frontend/type_codes.h"

namespace {

constexpr TypeCode kDescriptorAddressType = 39;
constexpr uint16_t kRoutinePause = 0, kRoutineStop = 1;

LabelEntry* LabelOperand() {
    return static_cast<LabelEntry*>(const_cast<void*>(IcRecordOfHandle(IcReadPointer()).record));
}

TreeNode* SelectorValue() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) EndReplayAtStandIn();
    const auto* selector = static_cast<const SymbolHead*>(r.record);
    TypeCode type = MapSymbolToCgType(selector);
    TreeNode* tree = SymbolTree(selector);
    // A CHARACTER selector (a variable or the front end's 1-byte
    // temporary) selects by the code of its first character.
    if (TypeOf(selector) == TY_CHARACTER) {
        TreeNode* first = GenUnary(O_POINTS, LoadDescriptorPointer(tree), TY_UINT1);
        return GenUnary(O_CONVERT, first, TY_INT4);
    }
    if (IsAggregateCgType(type)) EndReplayAtStandIn();
    return GenUnary(O_POINTS, tree, type);
}

// Case labels are compiler label numbers for SELECT, statement labels for
// the computed GO TO.
void MultiwayBranch(bool statement_labels) {
    SelectRecord* select = GenSelectInit();
    uint16_t count = IcReadWord();
    GenSelectOther(select, CodeLabelOfNumber(IcReadWord()));
    IcPosition cases = IcTell();
    for (uint16_t i = 0; i < count; ++i) {
        LabelHandle* label = statement_labels ? CodeLabelOfStatement(LabelOperand())
                                              : CodeLabelOfNumber(IcReadWord());
        auto high = static_cast<int32_t>(IcReadLong());
        auto low = static_cast<int32_t>(IcReadLong());
        // A range across zero is given as its negative and its other part.
        if (low < 0 && high >= 0) {
            GenSelectRange(select, low, -1, label);
            GenSelectRange(select, 0, high, label);
        } else {
            GenSelectRange(select, low, high, label);
        }
    }
    GenSelect(select, SelectorValue());
    if (!statement_labels) return;
    // Each listed label was referenced once more; the stream is left after
    // the selector.
    IcSeek(cases);
    for (uint16_t i = 0; i < count; ++i) {
        CountLabelReference(LabelOperand());
        IcReadLong();
        IcReadLong();
    }
    IcReadPointer();
}

// 153: the front end frees each label of a closed block with its own 177,
// so the release itself has nothing left to free.
void HandleStatementRelease() {}

// 0 and 1: "Pause" and "Stop" (which does not return) with the text's
// descriptor, or a null one.
void PauseOrStop(uint16_t routine) {
    TreeNode* call = LookupRuntimeRoutine(routine);
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    TreeNode* text = GenIntegerConst(0, kDescriptorAddressType);
    if (r.record) {
        const auto* constant = static_cast<const TextConstant*>(r.record);
        if (r.kind != IcRecordKind::TEXT || !constant->handle) EndReplayAtStandIn();
        text = GenBackName(constant->handle, kDescriptorAddressType);
    }
    GenAddParm(call, text, kDescriptorAddressType);
    GenEvalStatement(GenCall(call));
}

void HandlePause() {
    PauseOrStop(kRoutinePause);
}
void HandleStop() {
    PauseOrStop(kRoutineStop);
}

void HandleSelect() {
    MultiwayBranch(false);
}
void HandleComputedGoto() {
    MultiwayBranch(true);
}

}  // namespace

std::span<const HandlerRow> BranchHandlers() {
    static constexpr HandlerRow rows[] = {{0, HandlePause},
                                          {1, HandleStop},
                                          {93, HandleSelect},
                                          {153, HandleStatementRelease},
                                          {180, HandleComputedGoto}};
    return rows;
}
