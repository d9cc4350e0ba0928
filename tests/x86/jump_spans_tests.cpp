// Jump spans as bytes: the short form's reach forward and back, the padding
// a label may take, the 386's missing near jcc, and the far and call forms.
#include "cg/host.h"
#include "tests/x86/queue_fixture.h"

namespace {

// Forward (je L; n bytes; L:) short up to a sum of 127 with the jump
// itself; backward (L: n bytes; je L) while the jump starts at most 126
// bytes after L.
TEST_F(QueueTest, ShortReachIs125BytesForwardAnd126Back) {
    struct Case {
        bool forward;
        uint32_t gap;
        std::vector<uint8_t> jump;
    };
    for (const Case& c :
         {Case{true, 125, Bytes({0x74, 0x7D})}, Case{true, 126, Bytes({0x0F, 0x84, 0x7E, 0, 0, 0})},
          Case{false, 126, Bytes({0x74, 0x80})},
          Case{false, 127, Bytes({0x0F, 0x84, 0x7B, 0xFF, 0xFF, 0xFF})}}) {
        SCOPED_TRACE(c.gap);
        TearDown();
        SetUp();
        StartModule();
        LabelHandle* l = MakeCodeLabel();
        if (c.forward) Jcc(l, 4);
        if (!c.forward) QueueLabel(l, 1);
        Code(c.gap);
        if (c.forward) QueueLabel(l, 1);
        if (!c.forward) Jcc(l, 4);
        Code(1, 0x11);
        std::vector<uint8_t> expected =
            c.forward ? Cat(c.jump, Fill(c.gap)) : Cat(Fill(c.gap), c.jump);
        EXPECT_EQ(Finish(), Cat(expected, Bytes({0x11})));
    }
}

// An aligned label on the way counts its largest padding, 15 for 16.
TEST_F(QueueTest, ALabelBehindASixteenAlignedLabelCountsFifteenBytesOfPadding) {
    StartModule();
    LabelHandle* l = MakeCodeLabel();
    Jcc(l, 4);
    Code(100);
    QueueLabel(MakeCodeLabel(), 16);
    Code(3);
    QueueLabel(l, 1);  // 2 + 100 + 15 + 3 = 120: short
    Code(1, 0x11);
    std::vector<uint8_t> bytes = Finish();
    ASSERT_EQ(bytes.size(), 116u);  // short jcc, 100, padding 10 to 112, 3, 1
    EXPECT_EQ(bytes[0], 0x74);
    EXPECT_EQ(bytes[1], 115 - 2);
}

TEST_F(QueueTest, OutOfReachByPossiblePaddingStaysNear) {
    StartModule();
    LabelHandle* l = MakeCodeLabel();
    Jcc(l, 4);
    Code(103);
    QueueLabel(MakeCodeLabel(), 16);  // 2 + 103 + 15 + 10 = 130: near
    Code(10);
    QueueLabel(l, 1);
    Code(1, 0x11);
    std::vector<uint8_t> bytes = Finish();
    // Near: 6 + 103 = 109, padding 3 to 112, then 10 bytes: L at 122.
    EXPECT_EQ(Bytes({bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]}),
              Bytes({0x0F, 0x84, 122 - 6, 0, 0, 0}));
    EXPECT_EQ(bytes.size(), 123u);
}

// Without a near jcc (below the 386) a far target takes a short jcc over a
// near jmp.
TEST_F(QueueTest, ALevelTwoConditionalJumpOutOfReachSkipsANearJump) {
    cg_options.processor = 0x02;
    StartModule();
    LabelHandle* l = MakeCodeLabel();
    Jcc(l, 4);
    Code(200);
    QueueLabel(l, 1);
    Code(1, 0x11);
    std::vector<uint8_t> bytes = Finish();
    // jne skip; jmp L; skip: -- L is 200 bytes after the jmp.
    EXPECT_EQ(Cat(Bytes({0x75, 0x05, 0xE9, 200, 0, 0, 0}), Cat(Fill(200), Bytes({0x11}))), bytes);
}

TEST_F(QueueTest, AJumpPastItsLabelInAnEarlierModuleResetIsNeverShort) {
    StartModule();
    LabelHandle* l = MakeCodeLabel();
    QueueLabel(l, 1);
    Code(2);
    MarkLabelKeep(l);
    FlushCodeQueue();
    MarkDefinedLabels();
    Jcc(l, 4);
    EXPECT_EQ(Finish(), Cat(Fill(2), Bytes({0x0F, 0x84, 0xF8, 0xFF, 0xFF, 0xFF})));
}

TEST_F(QueueTest, CallsToLabelsAndTheFarCallToTheCurrentSegment) {
    writer_host::State().symbols[3] = {"LOCALF", "*", HOST_ATTR_CODE | HOST_ATTR_LOCAL_STATIC,
                                       int(kCode), 0};
    StartModule();
    LabelHandle* f = MakeCodeLabel();
    QueueLabel(f, 1);
    Code(1);
    QueueCallToLabel(f, false, false, 0);
    LabelHandle* local = MakeSymbolLabel(3);
    QueueCallToLabel(local, false, true, 0);  // push CS, near call
    EXPECT_EQ(cq_tail->rec.size, 6);
    QueueLabel(local, 1);
    Code(1, 0x11);
    EXPECT_EQ(Finish(), Bytes({0xCC, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF, 0x0E, 0xE8, 0, 0, 0, 0, 0x11}));
}

// A far call or jump to a common import has a 16:32 pointer: six bytes,
// as its size byte counts; a near call takes four.
TEST_F(QueueTest, JumpTargetsToACommonImportHaveTheFieldsOfTheirForms) {
    writer_host::State().symbols[5] = {"IMP", "*", HOST_ATTR_CODE | HOST_ATTR_GLOBAL, 0, 0};
    StartModule();
    LabelHandle* import = MakeCodeLabel();
    import->sym = OmfGetExternalIndex(5, 0);
    import->flags2 |= LABEL_COMMON_IMPORT;
    QueueCallToLabel(import, true, true, 0);
    QueueCallToLabel(import, false, false, 0);
    QueueLabelEntry(OC_JMP | OC_FAR, GetBranchSize(OC_JMP, 3), import);
    std::vector<uint8_t> bytes = Finish();
    EXPECT_EQ(bytes, Bytes({0x9A, 0, 0, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0xEA, 0, 0, 0, 0, 0, 0}));
    std::vector<std::string> fixups;
    for (size_t i = 0; i < module_.segments.size(); ++i) {
        if (module_.segments[i].name != "_TEXT") continue;
        for (const omf::SegmentFixup& f : omf::BuildSegmentImage(module_, uint16_t(i + 1)).fixups)
            fixups.push_back(std::to_string(f.offset) + " " + omf::LocationName(f.fixup.location) +
                             (f.fixup.segment_relative ? "" : " self"));
    }
    EXPECT_EQ(fixups, (std::vector<std::string>{"1 pointer16:32", "8 offset32 self",
                                                "13 pointer16:32"}));
}

TEST_F(QueueTest, BranchSizesByForm) {
    cg_options.target_switches = kUse32;
    EXPECT_EQ(GetBranchSize(OC_CALL, 1), 5);
    EXPECT_EQ(GetBranchSize(OC_CALL, 2), 6);
    EXPECT_EQ(GetBranchSize(OC_CALL, 3), 7);
    EXPECT_EQ(GetBranchSize(OC_JMP, 0), 2);
    EXPECT_EQ(GetBranchSize(OC_JCOND, 1), 6);
    EXPECT_EQ(GetBranchSize(OC_JCOND, 3), 0);
    cg_options.target_switches = 0;
    EXPECT_EQ(GetBranchSize(OC_JMP, 0), 2);
    EXPECT_EQ(GetBranchSize(OC_JMP, 1), 6);
    EXPECT_EQ(GetBranchSize(OC_CALL, 3), 8);
}

// Below the 386 a jcc out of reach goes short to a jump to its target that
// lies within reach (the bridge), or to one put after an unconditional
// transfer within reach (the blocker).
TEST_F(QueueTest, ALevelTwoConditionalJumpBridgesThroughAJumpWithinReach) {
    for (bool bridge : {true, false}) {
        SCOPED_TRACE(bridge);
        TearDown();
        SetUp();
        cg_options.processor = 0x02;
        StartModule();
        LabelHandle* l = MakeCodeLabel();
        Jcc(l, 4);
        Code(50);
        if (bridge)
            QueueJump(l);
        else
            QueueReturn(0, false, false);
        QueueLabel(MakeCodeLabel(), 1);
        Code(200, 0x22);
        QueueLabel(l, 1);
        Code(1, 0x11);
        std::vector<uint8_t> head = bridge ? Bytes({0x74, 50}) : Bytes({0x74, 51});
        std::vector<uint8_t> middle =
            bridge ? Bytes({0xE9, 200, 0, 0, 0}) : Bytes({0xC3, 0xE9, 200, 0, 0, 0});
        EXPECT_EQ(Finish(), Cat(Cat(Cat(head, Fill(50)), middle),
                                Cat(std::vector<uint8_t>(200, 0x22), Bytes({0x11}))));
    }
}

}  // namespace
