// The object-code queue and its labels as bytes in the object file: the
// dead-code drop, label chains, UNIQUE labels, LDONE, shrinking.
#include "cg/host.h"
#include "cg/names.h"
#include "tests/x86/queue_fixture.h"

namespace {

// A label ends the dead stretch. The three bytes after the jump are dropped until l is placed, and
// the four after the return are dropped because no label follows them. With the first stretch
// gone, no code lies between the jump and its target, so the jump is useless as well.
TEST_F(QueueTest, CodeAfterAnUnconditionalTransferNeverReachesTheObject) {
    StartModule();
    LabelHandle* l = MakeCodeLabel();
    QueueJump(l);
    Code(3, 0x11);              // dropped: nothing falls into it
    QueueSourceLine(7, false);  // kept: marks and labels are not code
    QueueLabel(l, 1);
    Code(2);
    QueueReturn(0, false, false);
    Code(4, 0x22);  // dropped
    // The jump to the next label goes; what is left is the code and RET.
    EXPECT_EQ(Finish(), Cat(Fill(2), Bytes({0xC3})));
}

TEST_F(QueueTest, ALabelChainDefinesEveryLabelAtOneAddressSymbolsFirst) {
    writer_host::State().symbols[5] = {"SYM", "*", 0, 1, 0};
    StartModule();
    Code(3);
    LabelHandle* a = MakeCodeLabel();
    LabelHandle* s = MakeSymbolLabel(5);
    LabelHandle* b = MakeCodeLabel();
    QueueLabel(a, 1);
    QueueLabel(s, 1);
    QueueLabel(b, 1);
    // The three labels share one OC_LABEL entry because no code separates them.
    ASSERT_EQ(Classes(), (std::vector<int>{OC_CODE, OC_LABEL}));
    Code(1);
    // Writing the entry gives each label its address, 3 here because three bytes of code come
    // before it.
    FlushCodeQueue();
    EXPECT_EQ(a->addr, 3);
    EXPECT_EQ(b->addr, 3);
    EXPECT_EQ(s->addr, 3);
    Finish();
    ASSERT_EQ(module_.publics.size(), 1u);
    EXPECT_EQ(module_.publics[0].name, "SYM");
    EXPECT_EQ(module_.publics[0].offset, 3u);
}

TEST_F(QueueTest, TwoUniqueLabelsWithNothingBetweenGetDifferentAddresses) {
    writer_host::State().symbols[1] = {"FIRST", "*", 0x100, 1, 0};
    writer_host::State().symbols[2] = {"SECOND", "*", 0x100, 1, 0};
    StartModule();
    LabelHandle* first = MakeSymbolLabel(1);
    LabelHandle* second = MakeSymbolLabel(2);
    QueueLabel(first, 1);
    // Alignment 1 counts one possible padding byte while queued.
    EXPECT_EQ(cq_tail->rec.size, 1);
    // Separate entries let padding fall between the labels. The first lands at 0, one NOP (0x90)
    // follows, and the second lands at 1 with the code byte. Without the NOP both publics would
    // have offset 0.
    QueueLabel(second, 1);
    EXPECT_EQ(Classes().size(), 2u) << "two UNIQUE labels never merge";
    Code(1);
    EXPECT_EQ(Finish(), Bytes({0x90, 0xCC}));
    ASSERT_EQ(module_.publics.size(), 2u);
    EXPECT_EQ(module_.publics[0].offset, 0u);
    EXPECT_EQ(module_.publics[1].offset, 1u);
}

TEST_F(QueueTest, TwoLabelsWithNothingBetweenBecomeOneEntryWithTheLargerAlignment) {
    StartModule();
    Code(1);
    LabelHandle* a = MakeCodeLabel();
    LabelHandle* b = MakeCodeLabel();
    QueueLabel(a, 4);
    QueueLabel(b, 16);
    ASSERT_EQ(Classes(), (std::vector<int>{OC_CODE, OC_LABEL}));
    // A queued label's size is the most padding it may need, its alignment less one: 16 - 1 = 15,
    // where the first label alone would have given 3.
    EXPECT_EQ(cq_tail->rec.size, 15);
    // One code byte and 15 bytes of padding (6 + 6 + 3) put the shared label at 16. The first jump
    // ends at 18 and needs -2 (0xFE), the second ends at 20 and needs -4 (0xFC).
    Jcc(a, 4);
    Jcc(b, 5);
    // Both jumps now name the entry's first label and are short.
    EXPECT_EQ(Finish(),
              Cat(Bytes({0xCC, 0x8D, 0x80, 0, 0, 0, 0, 0x8D, 0x92, 0, 0, 0, 0, 0x8D, 0x40, 0}),
                  Bytes({0x74, 0xFE, 0x75, 0xFC})));
}

TEST_F(QueueTest, PaddingOfThirteenBytesUsesBothTables) {
    StartModule();
    Code(3);
    // Three bytes are out, so alignment 16 takes 13 more: two six-byte LEAs of a register onto
    // itself with zero displacement, then a one-byte NOP.
    QueueLabel(MakeCodeLabel(), 16);
    Code(1);
    EXPECT_EQ(
        Finish(),
        Cat(Cat(Fill(3), Bytes({0x8D, 0x80, 0, 0, 0, 0, 0x8D, 0x92, 0, 0, 0, 0, 0x90})), Fill(1)));
}

TEST_F(QueueTest, DoneWithAnUnplacedUnreferencedCodeLabelFreesItAtOnce) {
    StartModule();
    LabelHandle* l = MakeCodeLabel();
    // The id is taken first because the handle may not be used once the label is freed; looking
    // the id up is how the test sees that it is gone.
    uint32_t id = LabelId(l);
    QueueLabelDone(l);
    EXPECT_EQ(LabelFromId(id), nullptr);
    EXPECT_EQ(cq_count, 0u) << "no LDONE record is queued for it";
    // A label that is still placed and referred to waits until both are
    // written.
    LabelHandle* m = MakeCodeLabel();
    id = LabelId(m);
    Jcc(m, 4);
    Code(1);
    QueueLabel(m, 1);
    // The jump and the label entry in the queue still use m, so it must outlive this call and goes
    // only when the queue is written.
    QueueLabelDone(m);
    EXPECT_EQ(LabelFromId(id), m);
    Finish();
    EXPECT_EQ(LabelFromId(id), nullptr);
}

TEST_F(QueueTest, ShrinkingWritesNothingWhileTenOrFewerEntriesWait) {
    StartModule();
    for (int i = 0; i < 10; ++i) Code(1);
    EXPECT_FALSE(ShrinkCodeQueue(1));
    EXPECT_EQ(cq_count, 10u);
    // An argument of 0 succeeds with the same ten entries that an argument of 1 has just refused
    // to touch.
    EXPECT_TRUE(ShrinkCodeQueue(0));
    for (int i = 0; i < 30; ++i) Code(100);
    // No transfer among them: one run writes them all.
    EXPECT_TRUE(ShrinkCodeQueue(1));
    EXPECT_EQ(cq_count, 0u);
    EXPECT_EQ(Finish().size(), 3010u);
}

TEST_F(QueueTest, JumpAroundAJumpBecomesTheReversedConditionalJump) {
    StartModule();
    LabelHandle* l = MakeCodeLabel();
    LabelHandle* m = MakeCodeLabel();
    QueueLabel(m, 1);
    Code(1);
    // The jump pair only skips over itself: je L past jmp M says the same as jne M. The rewrite
    // happens while queueing, so it can be seen in the entries before anything is written.
    Jcc(l, 4);  // je L
    QueueJump(m);
    QueueLabel(l, 1);
    ASSERT_EQ(Classes(), (std::vector<int>{OC_LABEL, OC_CODE, OC_JCOND, OC_LABEL}));
    // Condition 4 (je) has become 5 (jne). In the bytes, the jump starts at 1 and ends at 3, so
    // 0xFD (-3) leads back to M at 0.
    EXPECT_EQ(GetRecordWord(&cq_head->next->next->rec, 12), 5u);
    Code(1);
    EXPECT_EQ(Finish(), Bytes({0xCC, 0x75, 0xFD, 0xCC}));
}

TEST_F(QueueTest, AFarJumpAfterAConditionalJumpStays) {
    StartModule();
    LabelHandle* l = MakeCodeLabel();
    LabelHandle* m = MakeCodeLabel();
    QueueLabel(m, 1);
    Code(1);
    Jcc(l, 4);
    // A conditional jump has no far form, so this pair cannot be folded into one. The far jump
    // takes seven bytes, which is the distance 0x07 in the je that skips it.
    QueueLabelEntry(OC_JMP | OC_FAR, GetBranchSize(OC_JMP, 3), m);
    QueueLabel(l, 1);
    Code(1);
    // je L; jmp far M (M at offset 0 of this segment); L:
    EXPECT_EQ(Finish(), Bytes({0xCC, 0x74, 0x07, 0xEA, 0, 0, 0, 0, 0, 0, 0xCC}));
}

TEST_F(QueueTest, AJumpToAReturnBecomesTheReturnAndACallBeforeItAJump) {
    StartModule();
    LabelHandle* r = MakeCodeLabel();
    LabelHandle* f = MakeCodeLabel();
    QueueLabel(r, 1);
    QueueReturn(0, false, false);
    QueueLabel(f, 1);
    Code(1);
    // The two rewrites follow one another: the jump to r turns into a RET, and only then does the
    // call stand directly before a return. The final jump ends at 4 and goes back 3 to f at 1.
    QueueCallToLabel(f, false, false, 0);
    QueueJump(r);  // -> RET, and call f; ret -> jmp f
    EXPECT_EQ(Finish(), Bytes({0xC3, 0xCC, 0xEB, 0xFD}));
}

TEST_F(QueueTest, AReturnWithAPopCountInSixteenBitCode) {
    // Plain assignment makes kFlat the only target switch, and it is set before the module starts.
    cg_options.target_switches = kFlat;
    StartModule();
    QueueReturn(8, false, false);
    EXPECT_EQ(cq_tail->rec.size, 4) << "the prefix counts in the span";
    EXPECT_EQ(Finish(), Bytes({0x66, 0xC2, 0x08, 0x00}));
}

TEST_F(QueueTest, ARoutineInAnotherCodeSegmentTakesTheQueuedCodeToTheOldOne) {
    writer_host::State().symbols[9] = {"OTHER", "*", HOST_ATTR_CODE, 2, 0};
    StartModule();
    OmfDefineSegment(2, 0x0001, "OTHER_TEXT", 1, nullptr);
    OmfBeginRoutineSegment(9);
    Code(2, 0x11);
    OmfBeginRoutineSegment(9);  // the same segment: nothing moves
    EXPECT_EQ(cq_count, 1u);
    writer_host::State().symbols[8] = {"FIRST", "*", HOST_ATTR_CODE, int(kCode), 0};
    // Symbol 8 belongs to kCode, so the switch must first write the waiting 0x11 bytes to
    // OTHER_TEXT; left in the queue, they would end up in _TEXT with the 0x22 bytes.
    OmfBeginRoutineSegment(8);
    EXPECT_EQ(cq_count, 0u);
    Code(3, 0x22);
    OmfCloseSegment(kCode);
    EXPECT_EQ(cq_count, 0u);
    Finish();
    // Counting the matches keeps the loop from passing when a segment is absent. Segment numbers
    // start at 1, hence i + 1 for the image.
    int found = 0;
    for (size_t i = 0; i < module_.segments.size(); ++i) {
        std::vector<uint8_t> bytes = omf::BuildSegmentImage(module_, uint16_t(i + 1)).bytes;
        if (module_.segments[i].name == "OTHER_TEXT") {
            EXPECT_EQ(bytes, Bytes({0x11, 0x11}));
            ++found;
        } else if (module_.segments[i].name == "_TEXT") {
            EXPECT_EQ(bytes, Bytes({0x22, 0x22, 0x22}));
            ++found;
        }
    }
    EXPECT_EQ(found, 2);
}

TEST_F(QueueTest, TheQueueDumpShowsEachEntryByItsClass) {
    cg_options.switches = 0x40000000;
    StartModule();
    LabelHandle* l = MakeCodeLabel();
    QueueSourceLine(12, true);
    QueueLabel(l, 4);
    Code(2, 0x6B);
    Jcc(l, 4);
    QueueSelectTableMark(true);
    QueueReturn(8, true, false);
    std::string text = DumpCodeQueueText();
    // The expected text is built from the label's real id, so it does not depend on how many
    // labels were made before.
    std::string id = "L" + std::to_string(LabelId(l));
    EXPECT_NE(text.find("--------<Queue>-------\n"), std::string::npos);
    EXPECT_NE(text.find("OC_INFO   LINE 12 (Label)"), std::string::npos) << text;
    EXPECT_NE(text.find("OC_LABEL  align=<3> " + id), std::string::npos) << text;
    EXPECT_NE(text.find("OC_CODE   6B 6B "), std::string::npos) << text;
    EXPECT_NE(text.find("OC_JCOND  je   " + id), std::string::npos) << text;
    EXPECT_NE(text.find("SELECT TABLE STARTS"), std::string::npos) << text;
    EXPECT_NE(text.find("OC_RET    far popping 8"), std::string::npos) << text;
    Finish();
}

TEST_F(QueueTest, AConstantKeptInCodeTravelsThroughTheQueueAsATable) {
    cg_options.target_switches |= 0x10000;
    StartModule();
    Code(1);
    QueueReturn(0, false, false);
    int32_t value = 0x11223344;
    // The table comes after a RET and yet survives, since the dead-code drop takes code and not
    // table data. CC and C3 fill offsets 0 and 1, two padding bytes (8B C0) follow, and the value
    // starts at 4 in little-endian order.
    OperandName* name = PlaceConstantInMemory(&value, TypeClass::I4);
    EXPECT_EQ(name->v.mem_class, 5);
    EXPECT_EQ(Classes(), (std::vector<int>{OC_CODE, OC_RET, OC_INFO + INFO_SELECT_TABLE, OC_LABEL,
                                           OC_BDATA, OC_INFO + INFO_SELECT_TABLE}));
    EXPECT_EQ(Finish(), Bytes({0xCC, 0xC3, 0x8B, 0xC0, 0x44, 0x33, 0x22, 0x11}));
}

TEST_F(QueueTest, ACommonDataSectionStartsLabelsAfreshAndNamesItsPrefixData) {
    writer_host::State().symbols[7] = {
        "CR", "*", HOST_ATTR_CODE | HOST_ATTR_COMDAT | HOST_ATTR_GLOBAL, int(kCode), 0};
    StartModule();
    LabelHandle* before = MakeCodeLabel();
    QueueLabel(before, 1);
    Code(2);
    MarkLabelKeep(before);
    FlushCodeQueue();
    // Starting the section resets the labels. The label already written in the old section is
    // marked LABEL_DEFINED_AT_RESET, while one placed from here on belongs to the new section and
    // gets a symbol.
    OmfBeginRoutineSegment(7);
    LabelHandle* prefix = MakeCodeLabel();
    MarkLabelKeep(prefix);
    QueueLabel(prefix, 1);
    Code(1);
    FlushCodeQueue();
    // The prefix data's label names the external of its own section.
    EXPECT_TRUE(IsCommonImportLabel(prefix));
    EXPECT_NE(prefix->sym, 0u);
    EXPECT_TRUE(before->flags2 & LABEL_DEFINED_AT_RESET);
    OmfEndComdat();
    Finish();
}

}  // namespace
