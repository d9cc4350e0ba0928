// SELECT tables in the code segment, queued while the routine's trees are
// built, ahead of the blocks that jump through them.  A jump table is an
// aligned label and one label address per value from low to high, a gap
// taking the default.  Scan tables wait for their run-time call (the later
// peephole-and-scheduling issue): they cost the most, so only a caller
// that allows no other method reaches EmitScanTable.
#include <vector>

#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/select_build.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/emission.h"
#include "cg/x86/select_costs.h"
#include "output/omf_services.h"

namespace {

// The label array of the last table: the table label, none, the number of
// entries, the entries.  Valid until the next table.
std::vector<LabelHandle*> label_array;

// Table records go to the code segment whatever segment is current, as
// records leaving the queue are written to the current one.
class CodeSegmentCurrent {
  public:
    CodeSegmentCurrent() : previous_(OmfSetCurrentSegment(OmfGetCodeSegment())) {}
    ~CodeSegmentCurrent() { OmfSetCurrentSegment(previous_); }
    CodeSegmentCurrent(const CodeSegmentCurrent&) = delete;
    CodeSegmentCurrent& operator=(const CodeSegmentCurrent&) = delete;

  private:
    SegmentId previous_;
};

}  // namespace

LabelHandle** EmitJumpTable(void* ranges, int32_t low, int32_t high, LabelHandle* other) {
    // Values as offsets from low, so that one walk serves signed and
    // unsigned selects: the ranges come sorted and lie within low..high.
    auto offset = [low](int32_t value) {
        return uint64_t{static_cast<uint32_t>(value) - static_cast<uint32_t>(low)};
    };
    const uint64_t last = offset(high);
    label_array.assign(3, nullptr);
    label_array.reserve(last + 4);
    label_array[0] = MakeCodeLabel();
    label_array[2] = reinterpret_cast<LabelHandle*>(static_cast<uintptr_t>(last + 1));
    CodeSegmentCurrent code;
    QueueLabel(label_array[0], kJumpTableEntryBytes);
    const CaseRange* range = static_cast<const CaseRange*>(ranges);
    for (uint64_t v = 0; v <= last; ++v) {
        while (range != nullptr && offset(range->high) < v) range = range->next;
        LabelHandle* target = range != nullptr && offset(range->low) <= v ? range->label : other;
        QueueLabelRef(target);
        label_array.push_back(target);
    }
    return label_array.data();
}

LabelHandle** EmitScanTable(void*, int32_t, LabelHandle*, TypeCode, TypeCode) {
    ReportInternalError(IE_SELECT_TABLE_UNBUILT);
    label_array.assign(4, nullptr);
    return label_array.data();
}
