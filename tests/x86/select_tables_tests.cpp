// SELECT tables through the real object-code queue and object writer: the
// jump table's aligned label and its label references in the code segment,
// and the scan table that is not built yet.  (The references' bytes are the
// code records' writer's, tested with it.)
#include <deque>

#include "cg/select_build.h"
#include "cg/x86/back_end.h"
#include "cg/x86/emission.h"
#include "cg/x86/select_costs.h"
#include "tests/x86/queue_fixture.h"

namespace {

class SelectTableTest : public QueueTest {
  protected:
    static constexpr SegmentId kData = 2;
    // _TEXT and _DATA, with _DATA current as while a routine's data is
    // written.
    void StartWithData() {
        ASSERT_TRUE(OmfOpenObjectFile());
        OmfDefineSegment(kCode, 0x0001, "_TEXT", 16, nullptr);
        OmfDefineSegment(kData, 0x0002, "_DATA", 16, nullptr);
        OmfWriteHeader();
        OmfSetCurrentSegment(kCode);
        InitOperandNames();
        InitCodeQueue();
    }
    CaseRange* Range(int32_t low, int32_t high, LabelHandle* label, CaseRange* next) {
        ranges_.push_back(CaseRange{next, low, high, uint64_t(int64_t{high} - low + 1), label});
        return &ranges_.back();
    }
    std::deque<CaseRange> ranges_;
};

TEST_F(SelectTableTest, JumpTableHoldsALabelReferencePerValueGapsTakingTheDefault) {
    StartWithData();
    LabelHandle* a = MakeCodeLabel();
    LabelHandle* b = MakeCodeLabel();
    LabelHandle* other = MakeCodeLabel();
    // 10..11 and 14..15 to A, 13 to B, 12 a gap; the routine's code before
    // ends in a return, after which only a label starts code again.
    Code(1);
    QueueNearReturn();
    OmfSetCurrentSegment(kData);
    CaseRange* ranges = Range(10, 11, a, Range(13, 13, b, Range(14, 15, a, nullptr)));
    LabelHandle** table = EmitJumpTable(ranges, 10, 15, other);
    EXPECT_EQ(OmfGetCurrentSegment(), kData) << "the previous segment is current again";
    ASSERT_NE(table[0], nullptr);
    EXPECT_EQ(table[1], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table[2]), 6u);
    const LabelHandle* entries[] = {a, a, other, b, a, a};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table[3 + i], entries[i]) << "entry " << i;
    // The table label aligned to 4 (mask 3), then one dword reference each.
    std::vector<std::string> records;
    for (QueueEntry* e = cq_head; e != nullptr; e = e->next) {
        std::string r = std::to_string(EntryClass(e)) + "/" + std::to_string(e->rec.size);
        if (EntryClass(e) == OC_LABEL || EntryClass(e) == OC_LREF) {
            LabelHandle* l = RecordLabel(&e->rec);
            r += l == table[0] ? " T" : l == a ? " A" : l == b ? " B" : l == other ? " D" : " ?";
        }
        records.push_back(r);
    }
    const std::string code = std::to_string(OC_CODE), ret = std::to_string(OC_RET);
    const std::string label = std::to_string(OC_LABEL), ref = std::to_string(OC_LREF);
    EXPECT_EQ(records, (std::vector<std::string>{code + "/1", ret + "/1", label + "/3 T",
                                                 ref + "/4 A", ref + "/4 A", ref + "/4 D",
                                                 ref + "/4 B", ref + "/4 A", ref + "/4 A"}));
    OmfSetCurrentSegment(kCode);
    QueueLabel(a, 1);
    Code(1);
    QueueLabel(b, 1);
    Code(1);
    QueueLabel(other, 1);
    Code(1);
    Finish();
    EXPECT_EQ(GetLabelAddress(table[0]), 4) << "after CC C3 and padding to 4";
    for (const omf::Segment& seg : module_.segments) {
        if (seg.name == "_DATA") {
            EXPECT_EQ(seg.length, 0u) << "nothing of the table in _DATA";
        }
    }
}

// Sorted unsigned, 0x7FFFFFFE..0x80000001 is a span of 4 across the sign.
TEST_F(SelectTableTest, AnUnsignedJumpTableSpansTheSignBit) {
    StartModule();
    LabelHandle* a = MakeCodeLabel();
    LabelHandle* b = MakeCodeLabel();
    LabelHandle* other = MakeCodeLabel();
    CaseRange* ranges = Range(INT32_MAX, INT32_MAX, a, Range(INT32_MIN, INT32_MIN, b, nullptr));
    LabelHandle** table = EmitJumpTable(ranges, INT32_MAX - 1, INT32_MIN + 1, other);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(table[2]), 4u);
    EXPECT_EQ((std::vector<LabelHandle*>(table + 3, table + 7)),
              (std::vector<LabelHandle*>{other, a, b, other}));
    Finish();
}

TEST_F(SelectTableTest, ScanTableIsAnInternalErrorUntilBuilt) {
    StartModule();
    writer_host::State().messages.clear();
    LabelHandle* other = MakeCodeLabel();
    LabelHandle** table = EmitScanTable(Range(1, 1, other, nullptr), 1, other, TY_UINT1, TY_INT4);
    EXPECT_EQ(table[0], nullptr);
    ASSERT_EQ(writer_host::State().messages.size(), 1u);
    EXPECT_EQ(writer_host::State().messages[0].text, std::to_string(IE_SELECT_TABLE_UNBUILT));
    Finish();
}

}  // namespace
