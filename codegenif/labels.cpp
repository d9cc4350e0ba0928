// The label list and the statement-flow handlers that need only it; see
// labels.h and handlers.h.
#include "codegenif/labels.h"

#include <vector>

#include "codegenif/codegen_state.h"
#include "codegenif/handlers.h"
#include "codegenif/storage.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/options.h"
#include "frontend/statement_labels.h"
#include "output/debug_front.h"

namespace {

constexpr uint32_t kBackHandleBit = 0x80000000u;

struct LabelRecord {
    uint32_t number;  // bit 31: the record holds a back handle
    LabelHandle* label = nullptr;
    BackRef back = 0;
};

// Newest first, as the records are looked up mostly right after they are made.
std::vector<LabelRecord> records;

LabelRecord& FindLabelRecord(uint32_t number) {
    for (size_t i = records.size(); i-- > 0;)
        if ((records[i].number & ~kBackHandleBit) == number) return records[i];
    records.push_back(LabelRecord{number});
    return records.back();
}

// Where 107 resumes after a replayed block; blocks do not nest.
IcPosition block_return = 0;

// Labels whose last use only the unit's end knows.
std::vector<uint32_t> freed_at_unit_end;

}  // namespace

void ClearLabelList() {
    records.clear();
    freed_at_unit_end.clear();
    block_return = 0;
}

void FreeLabelAtUnitEnd(uint32_t number) {
    for (uint32_t n : freed_at_unit_end)
        if (n == number) return;
    freed_at_unit_end.push_back(number);
}

LabelHandle* CodeLabelOfNumber(uint32_t number) {
    LabelRecord& r = FindLabelRecord(number);
    if (!r.label) r.label = GenNewLabel();
    return r.label;
}

LabelHandle* CodeLabelOfStatement(const LabelEntry* label) {
    return CodeLabelOfNumber(label->ic_label);
}

BackRef BackHandleOfNumber(uint32_t number) {
    LabelRecord& r = FindLabelRecord(number);
    if (!r.back) {
        r.back = GenNewBackHandle(0);
        r.number |= kBackHandleBit;
    }
    return r.back;
}

void FreeLabelNumber(uint32_t number) {
    for (size_t i = records.size(); i-- > 0;) {
        if (records[i].number != number) continue;
        if (records[i].label) GenFreeLabel(records[i].label);
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void CountLabelReference(LabelEntry* label) {
    if (label->references == 0) {
        ReportInternalFault(msg::CP_14);
        return;
    }
    if (--label->references == 0) FreeLabelNumber(label->ic_label);
}

void ReleaseLabels(LabelKind kind, bool checked) {
    bool want_back = kind == LabelKind::BACK_HANDLE;
    bool hand_back = !(CodegenState & CGS_FATAL);
    if (!want_back) {
        for (uint32_t number : freed_at_unit_end)
            if (hand_back) FreeLabelNumber(number);
        freed_at_unit_end.clear();
    }
    std::vector<LabelRecord> kept;
    for (LabelRecord& r : records) {
        if (((r.number & kBackHandleBit) != 0) != want_back) {
            kept.push_back(r);
            continue;
        }
        if (!hand_back) continue;
        if (want_back) {
            GenReleaseBackHandle(r.back);
            SaveBackHandle(r.back);
        } else {
            if (checked) ReportInternalFault(msg::CP_15);
            if (r.label) GenFreeLabel(r.label);
        }
    }
    records.swap(kept);
}

// Each FORMAT block names the one before it; they are emitted in source
// order: {distance, previous block's position, label number, encoded
// FORMAT}.
void EmitFormatData() {
    std::vector<IcPosition> blocks;
    for (IcPosition at = IcFormatChainHead(); at != 0;) {
        blocks.push_back(at);
        IcPosition resume = IcTell();
        IcSeek(at);
        IcReadWord();
        at = IcReadLong();
        IcSeek(resume);
    }
    IcPosition resume = IcTell();
    for (size_t i = blocks.size(); i-- > 0;) {
        IcSeek(blocks[i]);
        uint16_t distance = IcReadWord();
        IcReadLong();
        uint16_t label = IcReadWord();
        if (label != 0) GenDataLabel(BackHandleOfNumber(label));
        for (uint32_t n = 6; n < distance; ++n) GenDataRepeat(1, IcReadByte());
    }
    IcSeek(resume);
}

// ---- handlers -------------------------------------------------------------------------

// 118 W line.
namespace {
uint16_t statement_line = 0;
}  // namespace

uint16_t ReplayStatementLine() {
    return statement_line;
}

void HandleStatementLine() {
    uint16_t line = IcReadWord();
    statement_line = line;
    if (!InBlockData()) SetDebugSourcePosition(line);
}

// 108 N: GOTO the compiler label.
void HandleJump() {
    GenControl(O_GOTO, nullptr, CodeLabelOfNumber(IcReadWord()));
}

// 110 N: the compiler label is here.
void HandleLabel() {
    GenControl(O_LABEL, nullptr, CodeLabelOfNumber(IcReadWord()));
}

// 120 P: a statement label is here.
void HandleStatementLabel() {
    auto* label =
        static_cast<LabelEntry*>(const_cast<void*>(IcRecordOfHandle(IcReadPointer()).record));
    if (!label) return;
    GenControl(O_LABEL, nullptr, CodeLabelOfStatement(label));
    CountLabelReference(label);
    // The front end counts each DO naming the label as a reference, but
    // the loop's code jumps to compiler labels; nothing may branch to the
    // statement from beyond it, so what is left are those DOs.  Under WILD
    // a later branch may still come: the label then lives to the unit's end.
    if ((label->flags & LF_DO_TERMINAL) && label->references != 0) {
        if (Options.general & GEN_WILD) {
            FreeLabelAtUnitEnd(label->ic_label);
            return;
        }
        label->references = 0;
        FreeLabelNumber(label->ic_label);
    }
}

// 177 N.
void HandleFreeLabel() {
    FreeLabelNumber(IcReadWord());
}

// 182 P: the bound computations of the array, replayed from their block up
// to its 107 (the front end ends even an empty block with one).
void HandleReplayBlock() {
    const void* array = IcRecordOfHandle(IcReadPointer()).record;
    IcPosition block = array ? BoundsBlockPosition(static_cast<const SymbolHead*>(array)) : 0;
    if (block == 0) return;
    block_return = IcTell();
    IcSeek(block);
}

// 107: back to where the replayed block was entered.
void HandleBlockReturn() {
    if (block_return != 0) IcSeek(block_return);
    block_return = 0;
}
