// The emission driver and its special emissions as bytes.
#include "cg/blocks.h"
#include "cg/names.h"
#include "cg/x86/back_end.h"
#include "cg/x86/emission.h"
#include "cg/x86/rt_routines.h"
#include "cg/x86/selection_tables.h"
#include "cg/host.h"
#include "tests/x86/queue_fixture.h"

namespace {

// Tests run the emitter, the code queue and the object writer together and compare the bytes that
// come out. A typical test opens a module with StartModule, builds blocks through AddBlock and
// AddInstruction or calls an emission function directly, then compares what Finish returns. Tests
// that look at queued records through cq_head, cq_tail or cq_count do so before the queue is
// flushed. Options and the routine record are globals, so a test sets the ones it depends on
// before it emits.
Instruction* AddInstruction(BasicBlock* b, Instruction* ins, uint32_t line) {
    ins->head.line_num = line;
    AppendInstructionToBlock(b, ins);
    return ins;
}

// With this entry the compare comes out as three bytes: 0xCC, opcode 49 and the instruction's id.
// Without it the branch test expects no compare bytes.
constexpr SelectionEntry kCompareEntry{0, 0, G_RR2, 0, 0};

// L1: add; jmp L3.  L2: if == (true to L3, false to L2).  L3: add; return.
TEST_F(QueueTest, ARoutineIsEmittedBlockByBlockWithItsBranchesAndLines) {
    for (bool decided : {true, false}) {
        SCOPED_TRACE(decided);
        // gtest has already run SetUp once, so each pass first undoes the earlier state. The
        // second pass then counts code offsets from 0 again.
        TearDown();
        SetUp();
        // Line marks depend on this switch: with switches at 0, NextLineNumber keeps the old line
        // and ignores the new one.
        cg_options.switches = 0x40000000;
        StartModule();
        routine = RoutineState{};
        LabelHandle* l1 = MakeCodeLabel();
        LabelHandle* l2 = MakeCodeLabel();
        LabelHandle* l3 = MakeCodeLabel();
        // The ids are taken while the labels are alive, so the final check can look them up
        // without touching the handles.
        uint32_t ids[] = {LabelId(l1), LabelId(l2), LabelId(l3)};
        BasicBlock* b1 = AddBlock(l1, JUMP, {l3}, 10);
        Instruction* a = AddInstruction(
            b1, MakeInstruction(1, nullptr, nullptr, nullptr, TypeClass::U4, TypeClass::XX, 0), 10);
        // The true edge is listed first. It leads to the next block in order, so one reversed jump
        // to L2 covers both edges.
        BasicBlock* b2 = AddBlock(l2, CONDITIONAL, {l3, l2}, 11);
        Instruction* c =
            AddInstruction(b2, MakeCompareBranch(49, nullptr, nullptr, TypeClass::I4, 0, 1), 11);
        if (!decided) c->u.gen_table = &kCompareEntry;
        BasicBlock* b3 = AddBlock(l3, RETURN, {}, 12);
        Instruction* d = AddInstruction(
            b3, MakeInstruction(1, nullptr, nullptr, nullptr, TypeClass::U4, TypeClass::XX, 0), 12);
        // Read before EmitProcedureCode, which leaves the routine without blocks. One byte of each
        // id is enough, as the expected bytes hold just that.
        uint8_t ida = uint8_t(a->id), idc = uint8_t(c->id), idd = uint8_t(d->id);
        EmitProcedureCode();
        EXPECT_EQ(routine.blocks, nullptr);
        QueueAllLabelsDone();
        std::vector<uint8_t> compare = decided ? Bytes({}) : Bytes({0xCC, 49, idc});
        // The jump back spans itself and the compare: 2 bytes give -2 (0xFE), and 2 + 3 bytes give
        // -5 (0xFB).
        uint8_t back = decided ? 0xFE : 0xFB;
        // The false edge loops: jne L2, falling through to L3.
        EXPECT_EQ(Finish(), Cat(Cat(Bytes({0xCC, 1, ida, 0xEB, uint8_t(compare.size() + 2)}),
                                    Cat(compare, Bytes({0x75, back}))),
                                Bytes({0xCC, 1, idd, 0xC3})));
        for (uint32_t id : ids) EXPECT_EQ(LabelFromId(id), nullptr) << "labels are done";
        std::vector<std::pair<int, int>> lines;
        for (const omf::Line& l : module_.lines) lines.push_back({l.number, int(l.offset)});
        // L1 takes 3 bytes and its short jump 2, so L2 starts at 5. The 2-byte jne and the
        // compare, if there is one, put L3 at 7 or 10.
        int at3 = 7 + int(compare.size());
        EXPECT_EQ(lines, (std::vector<std::pair<int, int>>{{10, 0}, {11, 5}, {12, at3}}));
    }
}

TEST_F(QueueTest, AJumpToTheNextBlockIsNotEmitted) {
    StartModule();
    routine = RoutineState{};
    LabelHandle* l1 = MakeCodeLabel();
    LabelHandle* l2 = MakeCodeLabel();
    BasicBlock* b1 = AddBlock(l1, JUMP, {l2}, 0);
    Instruction* a = AddInstruction(
        b1, MakeInstruction(1, nullptr, nullptr, nullptr, TypeClass::U4, TypeClass::XX, 0), 0);
    AddBlock(l2, LABEL_RETURN, {}, 0);
    uint8_t ida = uint8_t(a->id);
    EmitProcedureCode();
    // Three bytes for the instruction and the RET directly after them: the jump to L2 would have
    // added two bytes in between.
    EXPECT_EQ(Finish(), Bytes({0xCC, 1, ida, 0xC3}));
}

// Records of at most 123 code bytes, and of at most 125 payload bytes with
// each code byte 107 written twice.
TEST_F(QueueTest, PragmaCodeIsCutInto123ByteRecordsOr125PayloadBytes) {
    struct Case {
        size_t n;
        uint8_t byte;
        std::vector<int> sizes;
    };
    // 300 splits as 123 + 123 + 54. A doubled 107 takes two payload bytes, so 62 fit in 124 and a
    // 63rd would need 126; 200 is then 3 * 62 + 14.
    for (const Case& c : {Case{300, 0x90, {123, 123, 54}}, Case{200, 107, {62, 62, 62, 14}}}) {
        SCOPED_TRACE(c.n);
        TearDown();
        SetUp();
        StartModule();
        std::vector<uint8_t> code(c.n, c.byte);
        EmitAuxInlineBytes(code.data(), uint32_t(code.size()));
        std::vector<int> sizes;
        // The queue must be read before Finish flushes it. For the doubled bytes, rec.size counts
        // code bytes and not payload bytes, hence 62 and not 124.
        for (QueueEntry* e = cq_head; e != nullptr; e = e->next) sizes.push_back(e->rec.size);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(Finish(), code);
    }
}

TEST_F(QueueTest, PragmaCodeEscapesAnFfByDoublingIt) {
    StartModule();
    // The first 0xFF announces an escape and the second makes it a literal, so four input bytes
    // give three code bytes.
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
    // Processor and depth work together: at depth -2 processor 5 gets 1 while processor 4 still
    // gets 16. A size_speed of 1 is already enough to drop the alignment from 16 to 1.
    for (const Case& c :
         {Case{5, 0, -1, 16}, Case{5, 0, 0, 1}, Case{5, 0, -2, 1}, Case{4, 0, -2, 16},
          Case{3, 0, -1, 4}, Case{3, 0, 2, 1}, Case{5, 1, -1, 1}, Case{5, 100, -1, 1}}) {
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
    // The results are x86 condition numbers. Opcode 51 is "greater" (15) for signed and "above"
    // (7) for unsigned operands, and pointers compare as unsigned. For FD the processor value also
    // matters: the same opcode gives 13, which tests sign and overflow, or 3, which tests carry.
    for (const Case& c : {Case{51, TypeClass::I4, 5, 15}, Case{51, TypeClass::U4, 5, 7},
                          Case{53, TypeClass::PT, 5, 2}, Case{54, TypeClass::FD, 5, 13},
                          Case{54, TypeClass::FD, 0x35, 3}, Case{47, TypeClass::I4, 5, 5},
                          Case{48, TypeClass::U1, 5, 4}}) {
        ins.head.opcode = c.opcode;
        ins.type_class = c.cls;
        cg_options.processor = c.processor;
        EXPECT_EQ(ConditionCodeOfInstruction(&ins), c.cc) << int(c.opcode);
    }
    // x86 conditions come in pairs that differ in the lowest bit, so reversing swaps 4 with 5 and
    // 15 with 14.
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

TEST_F(QueueTest, CallsOfAnExternalAndARuntimeRoutineAreSelfRelativeFixups) {
    writer_host::State().symbols[4] = {"SUB", "*", HOST_ATTR_CODE | HOST_ATTR_GLOBAL, 0, 0};
    StartModule();
    Instruction* call =
        MakeInstruction(55, nullptr, nullptr, nullptr, TypeClass::U4, TypeClass::XX, 3);
    // The call target sits in the third operand slot; symbol handle 4 is the SUB entered above.
    call->operands[2] = MakeMemName(4, 0, 0, TypeClass::U4);
    EncodeCall(call);
    FreeInstruction(call);
    QueueCallToLabel(GetRtRoutineLabel(0), false, false, 0);
    omf::SegmentImage image;
    std::vector<uint8_t> bytes = Finish();
    // Each call is the opcode 0xE8 and a 4-byte displacement left at 0 for the fixup to fill in.
    EXPECT_EQ(bytes, Bytes({0xE8, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0}));
    // OMF segment indexes start at 1, the vector at 0.
    for (size_t i = 0; i < module_.segments.size(); ++i)
        if (module_.segments[i].name == "_TEXT")
            image = omf::BuildSegmentImage(module_, uint16_t(i + 1));
    // An assertion, because names[0] and names[1] are indexed below and a missing fixup must end
    // the test here.
    ASSERT_EQ(image.fixups.size(), 2u);
    std::vector<std::string> names;
    for (const omf::SegmentFixup& f : image.fixups) {
        EXPECT_FALSE(f.fixup.segment_relative) << "calls are self-relative";
        names.push_back(omf::DescribeFixup(module_, f.fixup));
    }
    // The calls start at 0 and 5; each fixup lies one byte later, past the opcode.
    EXPECT_EQ(image.fixups[0].offset, 1u);
    EXPECT_EQ(image.fixups[1].offset, 6u);
    EXPECT_NE(names[0].find("SUB"), std::string::npos) << names[0];
    EXPECT_NE(names[1].find(GetRtRoutineName(0)), std::string::npos) << names[1];
}

TEST_F(QueueTest, InlineX87FunctionsAreTheirFixedSequences) {
    StartModule();
    Instruction ins{};
    for (uint8_t op : {uint8_t(20), uint8_t(23), uint8_t(26), uint8_t(30)}) {
        ins.head.opcode = op;  // log, tan, acos (nothing), exp
        EncodeX87Function(&ins);
    }
    // FPTAN pushes an extra 1.0, which DD D8 pops again. For exp, FPREM keeps the fraction of
    // x*log2(e), F2XM1 yields 2^f - 1, the 1 is added back, and FSCALE applies the whole part that
    // DD D2 had saved.
    EXPECT_EQ(Finish(), Bytes({0xD9, 0xED, 0xD9, 0xC9, 0xD9, 0xF1, 0xD9, 0xF2, 0xDD, 0xD8,
                               0xD9, 0xE8, 0xD9, 0xEA, 0xD8, 0xCA, 0xDD, 0xD2, 0xD9, 0xF8,
                               0xD9, 0xF0, 0xDE, 0xC1, 0xD9, 0xFD, 0xDD, 0xD9}));
}

TEST_F(QueueTest, PragmaCodeNamingALocalSegmentIsReportedAndLeftOut) {
    writer_host::State().symbols[6] = {"LOC", "*", HOST_ATTR_LOCAL_STATIC, 0, 0};
    StartModule();
    // 0xFF, 1 starts a symbol reference; the 6 after it is the handle of LOC, followed by zeros up
    // to the 0xC3.
    uint8_t code[] = {0x66, 0xB8, 0xFF, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0xC3};
    EmitAuxInlineBytes(code, sizeof code);
    // The whole reference is skipped, its eight trailing bytes too, and copying resumes at 0xC3.
    EXPECT_EQ(Finish(), Bytes({0x66, 0xB8, 0xC3}));
    std::vector<std::string> errors;
    for (const WriterHostMessage& m : writer_host::State().messages)
        if (m.kind == 3) errors.push_back(m.text);
    EXPECT_EQ(errors, std::vector<std::string>{"aux seg used with local symbol"});
}

TEST_F(QueueTest, ABlockCounterIsARecordInTheProfilingSegmentAndItsIncrement) {
    cg_options.target_switches |= 0x06000000;
    StartModule(true);
    routine = RoutineState{};
    LabelHandle* l1 = MakeCodeLabel();
    AddBlock(l1, LABEL_RETURN, {}, 0);
    EmitProcedureCode();
    ASSERT_EQ(Classes(), (std::vector<int>{OC_LABEL, OC_CODE, OC_RET}));
    const CodeRecord& rec = cq_head->next->rec;
    EXPECT_EQ(rec.size, 14);
    EXPECT_EQ(rec.payload[0], 0x83);
    EXPECT_EQ(rec.payload[1], 0x05);
    EXPECT_EQ(rec.payload[2], 107) << "an address escape";
    // In this escape form six operand bytes come next and then a 4-byte offset. The offset is
    // therefore at 4 + 6 = 10, and the byte at 14 is the immediate 1 of ADD dword ptr [address],
    // 1.
    EXPECT_EQ(rec.payload[3], 0x13);
    uint32_t offset;
    std::memcpy(&offset, rec.payload + 10, 4);
    // The counter lies 4 bytes into the block's record.
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(rec.payload[14], 0x01);
    // The module is finished by hand here, since the queue had to be inspected first and the _PROF
    // segment is needed, not just the code.
    FlushCodeQueue();
    OmfFinishModule();
    module_ = omf::ReadModuleFile(writer_host::State().object_name);
    for (size_t i = 0; i < module_.segments.size(); ++i) {
        if (module_.segments[i].name != "_PROF") continue;
        omf::SegmentImage image = omf::BuildSegmentImage(module_, uint16_t(i + 1));
        ASSERT_EQ(image.bytes.size(), 20u);
        EXPECT_EQ(image.bytes[0], 'b');
        // The block's code address; no routine record here, so no routine label.
        ASSERT_EQ(image.fixups.size(), 1u);
        EXPECT_EQ(image.fixups[0].offset, 12u);
        EXPECT_NE(omf::DescribeFixup(module_, image.fixups[0].fixup).find("_TEXT"),
                  std::string::npos);
    }
}

TEST_F(QueueTest, TimingCallsPassTheRoutinesRecordToTheTimingRoutines) {
    cg_options.target_switches |= 0x01000000;
    StartModule(true);
    LabelHandle* entry = MakeCodeLabel();
    QueueLabel(entry, 1);
    EmitProfileEntryCode(entry);
    Code(1);
    writer_host::State().symbols[4] = {"SUB", "*", HOST_ATTR_CODE | HOST_ATTR_GLOBAL, 0, 0};
    Instruction* call =
        MakeInstruction(55, nullptr, nullptr, nullptr, TypeClass::U4, TypeClass::XX, 3);
    call->operands[2] = MakeMemName(4, 0, 0, TypeClass::U4);
    EncodeCall(call);  // a call site: its record and the TEST ESP marker
    FreeInstruction(call);
    // Checked before the exit code is queued, while the marker is still the last record. F7 C4 is
    // TEST ESP with a 4-byte immediate, which makes 6 bytes.
    ASSERT_EQ(cq_tail->rec.payload[0], 0xF7);
    EXPECT_EQ(cq_tail->rec.payload[1], 0xC4);
    EXPECT_EQ(cq_tail->rec.size, 6);
    EmitProfileExitCode(entry);
    QueueReturn(0, false, false);
    FlushCodeQueue();
    OmfFinishModule();
    module_ = omf::ReadModuleFile(writer_host::State().object_name);
    std::vector<std::string> names;
    for (const omf::External& e : module_.externals) names.push_back(e.name);
    // The externals stand in the order the code first needs them: entry routine, called symbol,
    // exit routine.
    EXPECT_EQ(names, (std::vector<std::string>{"__PON", "SUB", "__POFF"}));
    for (size_t i = 0; i < module_.segments.size(); ++i) {
        if (module_.segments[i].name == "_PROF") {
            EXPECT_EQ(omf::BuildSegmentImage(module_, uint16_t(i + 1)).bytes.size(), 120u)
                << "the routine's record, made at the entry, and the call site's";
        }
    }
}

}  // namespace
