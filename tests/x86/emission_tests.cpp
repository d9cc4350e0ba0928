// The emission driver and its special emissions as bytes.
#include "cg/x86/emission.h"
#include "tests/x86/queue_fixture.h"

namespace {

TEST_F(QueueTest, PragmaCodeOfThreeHundredPlainBytesIsQueuedAs123And123And54) {
    StartModule();
    std::vector<uint8_t> code(300, 0x90);
    EmitAuxInlineBytes(code.data(), uint32_t(code.size()));
    std::vector<int> sizes;
    for (QueueEntry* e = cq_head; e != nullptr; e = e->next) sizes.push_back(e->rec.size);
    EXPECT_EQ(sizes, (std::vector<int>{123, 123, 54}));
    EXPECT_EQ(Finish(), code);
}

TEST_F(QueueTest, PragmaCodeEscapesAnFfByDoublingIt) {
    StartModule();
    const uint8_t code[] = {0xB0, 0xFF, 0xFF, 0xC3};
    EmitAuxInlineBytes(code, 4);
    EXPECT_EQ(Finish(), Bytes({0xB0, 0xFF, 0xC3}));
}

TEST_F(QueueTest, LabelAlignmentByProcessorAndSizeFactor) {
    struct Case {
        uint16_t processor;
        uint8_t size_speed;
        int depth;
        uint32_t alignment;
    };
    for (const Case& c : {Case{5, 0, -1, 16}, Case{5, 0, 0, 1}, Case{5, 0, -2, 1}, Case{4, 0, -2, 16},
                          Case{3, 0, -1, 4}, Case{3, 0, 2, 1}, Case{5, 1, -1, 1},
                          Case{5, 100, -1, 1}}) {
        cg_options.processor = c.processor;
        cg_options.size_speed = c.size_speed;
        EXPECT_EQ(ChooseLabelAlignment(c.depth), c.alignment)
            << c.processor << " " << int(c.size_speed) << " " << c.depth;
    }
}

TEST_F(QueueTest, ConditionsBySignednessAndTheX87) {
    Instruction ins{};
    struct Case {
        uint8_t opcode;
        TypeClass cls;
        uint16_t processor;
        uint8_t cc;
    };
    for (const Case& c : {Case{51, TypeClass::I4, 5, 15}, Case{51, TypeClass::U4, 5, 7},
                          Case{53, TypeClass::PT, 5, 2}, Case{54, TypeClass::FD, 5, 13},
                          Case{54, TypeClass::FD, 0x35, 3}, Case{47, TypeClass::I4, 5, 5},
                          Case{48, TypeClass::U1, 5, 4}}) {
        ins.head.opcode = c.opcode;
        ins.type_class = c.cls;
        cg_options.processor = c.processor;
        EXPECT_EQ(ConditionCodeOfInstruction(&ins), c.cc) << int(c.opcode);
    }
    EXPECT_EQ(ReverseCondition(4), 5);
    EXPECT_EQ(ReverseCondition(15), 14);
}

TEST_F(QueueTest, LineMarksWithNothingButMarksBetweenKeepTheFirst) {
    cg_options.switches = 0x40000000;
    StartModule();
    EXPECT_EQ(QueueLineIfChanged(10, 0, false), 10u);
    EXPECT_EQ(QueueLineIfChanged(10, 10, false), 10u);
    EXPECT_EQ(QueueLineIfChanged(11, 10, false), 11u);
    EXPECT_EQ(cq_count, 1u);
    EXPECT_EQ(GetRecordWord(&cq_head->rec, 4), 10u);
    Code(1);
    QueueLineIfChanged(12, 11, false);
    EXPECT_EQ(cq_count, 3u);
    EXPECT_EQ(NextLineNumber(12, 11), 12u);
    EXPECT_EQ(NextLineNumber(0, 11), 11u);
    cg_options.switches = 0;
    EXPECT_EQ(NextLineNumber(12, 11), 11u);
    Finish();
}

}  // namespace
