// Code records: staging and escapes, and the writing of every record class
// through the real object writer into an object file that the independent
// OMF reader reads back (its segment image and fix-ups are what is checked).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cg/host.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/code_records.h"
#include "cg/x86/emitters.h"
#include "cg/x86/encoder.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection_codes.h"
#include "omf/omf_reader.h"
#include "output/omf_object.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"
#include "tests/output/writer_host.h"
#include "tests/x86/encoder_fixture.h"
#include "tests/x86/queue_capture.h"

namespace {
using TC = TypeClass;
// Makes code records, either through the encoder and emitters, which leave them in the capture
// list, or by hand as byte vectors, and passes them one by one to the record writer. The writer
// places each at the current code address, so the order of writes decides every label address and
// fix-up offset that is expected. Finish closes the module, and its image, fix-ups and line
// numbers are then compared. Some tests look instead at the captured records, the recorded host
// messages or the debug calls. Options are global, so a test that flips one for a single record
// sets it back.
constexpr SegmentId kCode = 1;
constexpr uint8_t ADD = 1, MOV = 41;

// A record begins with three bytes: a size, the class, and the length of the whole record. Machine
// code and escapes follow at +3, or 32-bit fields at +4 and +8.
class CodeRecordsTest : public EncoderFixture {
  protected:
    // Writes every captured record, oldest first, as the queue would.
    void WriteCaptured() {
        // The list is copied because Reset empties it; a reference obtained from Records() earlier
        // must not be used after this call.
        std::vector<queue_capture::Record> records = queue_capture::Records();
        queue_capture::Reset();
        for (queue_capture::Record& r : records) Write(r.bytes);
    }
    void Write(std::vector<uint8_t> bytes, const std::vector<uint8_t>* next = nullptr) {
        // The writer is handed a CodeRecord pointer, so the buffer is filled up to the largest
        // record. The length byte at +2 keeps the true length.
        bytes.resize(kCodeRecordMax, 0);
        // Declared outside the condition so that its bytes outlive it and the pointer passed below
        // stays valid.
        std::vector<uint8_t> n;
        if (next != nullptr) {
            n = *next;
            n.resize(kCodeRecordMax, 0);
        }
        WriteQueueRecord(reinterpret_cast<const CodeRecord*>(bytes.data()),
                         next != nullptr ? reinterpret_cast<const CodeRecord*>(n.data()) : nullptr);
    }
    // A fixed-size record of a class with words at +4 and +8.
    static std::vector<uint8_t> Fixed(uint8_t size, uint8_t cls, uint32_t w4, uint32_t w8) {
        std::vector<uint8_t> r(12, 0);
        // For a return this is the instruction's length; for a label it is the alignment less one,
        // so 3 pads to a multiple of 4 and 0 does not pad.
        r[0] = size;
        r[1] = cls;
        r[2] = 12;
        std::memcpy(&r[4], &w4, 4);
        std::memcpy(&r[8], &w8, 4);
        return r;
    }
    static std::vector<uint8_t> Code(uint8_t cls, std::vector<uint8_t> payload, uint8_t size) {
        std::vector<uint8_t> r(payload.size() + 3, 0);
        // The size is given apart from the payload because an escape takes more room than the
        // bytes it stands for: the indirect jump below has 11 payload bytes for 7 bytes of code.
        // The length byte limits a payload to 252 bytes.
        r[0] = size;
        r[1] = cls;
        r[2] = uint8_t(r.size());
        for (size_t i = 0; i < payload.size(); ++i) r[3 + i] = payload[i];
        return r;
    }
    omf::SegmentImage Finish() {
        // The module has to be closed before the image is built from it, so nothing may be written
        // after Finish.
        FinishModule();
        return omf::BuildSegmentImage(module_, 1);
    }
    // Each fix-up of the image as "offset location: description".
    std::vector<std::string> Fixups(const omf::SegmentImage& image) {
        std::vector<std::string> out;
        for (const omf::SegmentFixup& f : image.fixups)
            out.push_back(std::to_string(f.offset) + " " + omf::LocationName(f.fixup.location) +
                          (f.fixup.segment_relative ? "" : " self") + ": " +
                          omf::DescribeFixup(module_, f.fixup));
        return out;
    }
    // The range is not checked here; a caller first asserts the size of the image.
    std::vector<uint8_t> Bytes(const omf::SegmentImage& image, size_t from, size_t n) {
        return {image.bytes.begin() + long(from), image.bytes.begin() + long(from + n)};
    }
};

TEST_F(CodeRecordsTest, EncodedInstructionsReachTheObjectWithTheirFixups) {
    // A label in code, referred to before it is placed and defined after.
    LabelHandle* table = MakeCodeLabel();
    EncodeInstruction(Make(G_RC, ADD, TC::U4, Reg(reg::EAX), Reg(reg::EAX), Const(5)));
    EncodeInstruction(Make(G_RM1, MOV, TC::U4, Reg(reg::EAX), Mem(TC::U4, 8)));
    // Each byte of 0x6B6B6B6B is 107, the value that introduces an escape in a record, so the
    // constant comes out right only if every one of them is escaped and then written once.
    EncodeInstruction(Make(G_MOVRC, MOV, TC::U4, Reg(reg::ECX), Const(0x6B6B6B6B)));
    EncodeInstruction(Make(G_RM1, MOV, TC::U4, Reg(reg::EDX),
                           MakeMemName(reinterpret_cast<uintptr_t>(table), 4, 3, TC::U4)));
    EmitLoadDataSegment(reg::EAX);
    OmfBackpatch* frame = EmitSubImmediatePatched(reg::ESP);
    size_t size = 0;
    for (const queue_capture::Record& r : queue_capture::Records()) size += r.size();
    // Machine bytes are counted, not record bytes with their escapes; the sum is 32.
    ASSERT_EQ(size, 3u + 6 + 5 + 6 + 6 + 6);
    WriteCaptured();
    // The frame size is supplied after its instruction has been written, so it must be patched
    // into the field at 28, two bytes into the sub that starts at 26.
    OmfSetBackpatchValue(frame, 0x40);
    // Defined last, at 32, so the earlier reference has to be filled in afterwards: 32 + 4 = 36,
    // the 0x24 in the disassembly.
    Write(Fixed(0, OC_LABEL, 0, LabelId(table)));
    omf::SegmentImage image = Finish();
    ASSERT_EQ(image.bytes.size(), size);
    // The label's address (32) plus its offset went into the field.
    EXPECT_EQ(Bytes(image, 16, 4), (std::vector<uint8_t>{36, 0, 0, 0}));
    EXPECT_EQ(Bytes(image, 28, 4), (std::vector<uint8_t>{0x40, 0, 0, 0}));
    Decoded d = Disassemble(image.bytes, true);
    EXPECT_EQ(d.lines, (std::vector<std::string>{
                           "add eax,0x5", "mov eax,DWORD PTR ds:0x8", "mov ecx,0x6b6b6b6b",
                           "mov edx,DWORD PTR ds:0x24", "mov ax,0x0", "mov ds,eax",
                           "sub esp,0x40"}));
    // The offsets follow from the instruction lengths: the fields start two bytes into the
    // instructions at 3, 14 and 20, giving 5, 16 and 22.
    EXPECT_EQ(Fixups(image),
              (std::vector<std::string>{
                  "5 offset32: offset32 segment-relative frame group FLAT target external x disp 0x0",
                  "16 offset32: offset32 segment-relative frame group FLAT target segment _TEXT disp 0x0",
                  "22 base: base segment-relative frame group FLAT target segment CONST disp 0x0"}));
}

TEST_F(CodeRecordsTest, ReturnsInlineDataAndLabelReferences) {
    LabelHandle* here = MakeCodeLabel();
    Write(Fixed(0, OC_LABEL, 0, LabelId(here)));
    Write(Fixed(1, OC_RET, 0, 0));                                 // C3
    Write(Fixed(3, OC_RET | OC_POPPING, 0, 8));                    // C2 08 00
    Write(Fixed(1, OC_RET | OC_FAR, 0, 0));                        // CB
    Write(Fixed(1, OC_RET | OC_SHORT, 0, 0));                      // CF
    Write(Fixed(3, OC_RET | OC_FAR | OC_POPPING, 0, 4));           // CA 04 00
    cg_options.target_switches &= ~0x0800u;
    // The record still says 3, yet 4 bytes come out, since the operand-size prefix is added by the
    // writer.
    Write(Fixed(3, OC_RET | OC_POPPING, 0, 8));                    // 66 C2 08 00
    cg_options.target_switches |= 0x0800u;
    Write(Fixed(4, OC_LREF, 0, LabelId(here)));                    // the label's address
    Write(Code(OC_BDATA, {0x11, 0x22}, 2));
    // Inline data of 3 bytes before a label aligned to 4: padded to it.
    LabelHandle* after = MakeCodeLabel();
    // The label is also passed as the record that follows, so padding can go before the data: 3
    // bytes from 19 would end at 22, so two 0x90 bytes move the data to 21..23 and the label falls
    // on 24.
    std::vector<uint8_t> label = Fixed(3, OC_LABEL, 0, LabelId(after));
    Write(Code(OC_IDATA, {1, 2, 3}, 3), &label);
    // Being looked at as the next record does not define the label; it still has to be written
    // itself.
    Write(label);
    omf::SegmentImage image = Finish();
    EXPECT_EQ(image.bytes, (std::vector<uint8_t>{0xC3, 0xC2, 8, 0, 0xCB, 0xCF, 0xCA, 4, 0,
                                                 0x66, 0xC2, 8, 0, 0, 0, 0, 0, 0x11, 0x22,
                                                 0x90, 0x90, 1, 2, 3}));
    EXPECT_EQ(GetLabelAddress(after), 24);
    EXPECT_EQ(Fixups(image),
              (std::vector<std::string>{"13 offset32: offset32 segment-relative frame group FLAT "
                                        "target segment _TEXT disp 0x0"}));
}

TEST_F(CodeRecordsTest, LabelsArePaddedToTheirAlignmentAndUniqueOnesNeverShare) {
    Write(Code(OC_CODE, {0x90}, 1));
    LabelHandle* a = MakeCodeLabel();
    Write(Fixed(3, OC_LABEL, 0, LabelId(a)));  // from 1 to 4
    LabelHandle* b = MakeCodeLabel();
    Write(Fixed(3, OC_LABEL, 0, LabelId(b)));  // already aligned
    LabelHandle* u1 = MakeCodeLabel();
    LabelHandle* u2 = MakeCodeLabel();
    // The flags must be set before the label records are written, because they influence where the
    // writer places the labels.
    u1->flags2 |= LABEL_UNIQUE;
    u2->flags2 |= LABEL_UNIQUE;
    Write(Fixed(0, OC_LABEL, 0, LabelId(u1)));
    Write(Fixed(0, OC_LABEL, 0, LabelId(u2)));  // the same place: one byte on
    Write(Code(OC_CODE, {0xC3}, 1));
    omf::SegmentImage image = Finish();
    EXPECT_EQ(GetLabelAddress(a), 4);
    EXPECT_EQ(GetLabelAddress(b), 4);
    // u1 may share address 4 with a and b, which are not unique; u2 would meet another unique
    // label there, so one 0x90 is put in and it gets 5.
    EXPECT_EQ(GetLabelAddress(u1), 4);
    EXPECT_EQ(GetLabelAddress(u2), 5);
    EXPECT_EQ(image.bytes, (std::vector<uint8_t>{0x90, 0x90, 0x90, 0x90, 0x90, 0xC3}));
}

TEST_F(CodeRecordsTest, IndirectTransfersTakeTheirClassInTheModrm) {
    LabelHandle* table = MakeCodeLabel();
    // call [eax]: the encoder leaves /0 and the writer makes it /2.
    Write(Code(OC_CALLI, {0xFF, 0x10}, 2));
    // jmp [table + ecx*4], the table's label named by a kind-3 escape.
    std::vector<uint8_t> jmp = {0xFF, 0x04, 0x8D, 107, 3, uint8_t(kCode), 0};
    uint32_t id = LabelId(table);
    // The escape takes 8 bytes (107, kind, two for the segment, four for the label id) and stands
    // for a 4-byte field.
    jmp.insert(jmp.end(), reinterpret_cast<uint8_t*>(&id), reinterpret_cast<uint8_t*>(&id) + 4);
    // The ModRM byte 0x04 carries /0; an indirect near jump is FF /4, so the byte must leave the
    // writer as 0x24. The instruction starts at 2 and is 7 bytes long, which puts the table at 9
    // and the field at 5.
    Write(Code(OC_JMPI, jmp, 7));
    Write(Fixed(0, OC_LABEL, 0, LabelId(table)));
    omf::SegmentImage image = Finish();
    Decoded d = Disassemble(image.bytes, true);
    EXPECT_EQ(d.lines, (std::vector<std::string>{"call DWORD PTR [eax]",
                                                 "jmp DWORD PTR [ecx*4+0x9]"}));
    EXPECT_TRUE(table->flags & LABEL_KEEP);
    EXPECT_EQ(Fixups(image),
              (std::vector<std::string>{"5 offset32: offset32 segment-relative frame group FLAT "
                                        "target segment _TEXT disp 0x0"}));
}

TEST_F(CodeRecordsTest, LineMarksBadClassesAndBadEscapes) {
    Write(Fixed(0, OC_INFO | INFO_LINE, 12, 0));
    Write(Code(OC_CODE, {0x90, 0x90}, 2));
    Write(Fixed(0, OC_INFO | INFO_LINE, 13, 0));
    Write(Code(OC_CODE, {0xC3}, 1));
    // This record and the next two have classes the writer does not accept: each is reported as 36
    // and adds no byte.
    Write(Fixed(0, OC_DEAD, 0, 0));
    Write(Fixed(0, OC_RCODE, 0, 0));
    Write(Fixed(0, OC_INFO | INFO_DEAD, 0, 0));
    // Kind 6 is no escape: reported, its field still written.
    Write(Code(OC_CODE, {107, 6}, 4));
    omf::SegmentImage image = Finish();
    // The last four zeros are the field of the bad escape, as wide as the size given in its
    // record.
    EXPECT_EQ(image.bytes, (std::vector<uint8_t>{0x90, 0x90, 0xC3, 0, 0, 0, 0}));
    std::vector<std::pair<uint16_t, uint32_t>> lines;
    for (const omf::Line& l : module_.lines) lines.emplace_back(l.number, l.offset);
    EXPECT_EQ(lines, (std::vector<std::pair<uint16_t, uint32_t>>{{12, 0}, {13, 2}}));
    std::vector<std::string> errors;
    for (const WriterHostMessage& m : writer_host::State().messages)
        if (m.kind == int(HostMessageKind::InternalError)) errors.push_back(m.text);
    EXPECT_EQ(errors, (std::vector<std::string>{"36", "36", "36", "38"}));
}

TEST_F(CodeRecordsTest, EmulatorFixupsLandOnTheInstructionsFirstByte) {
    cg_options.processor = 0x83;
    EmitFldMemory(Temp(TC::FD, -8));
    // With an ES override the kind is the segment's.
    EncodeInstruction(Make(G_MFLD, MOV, TC::FS, Reg(reg::ST0), Mem(TC::FS), Reg(reg::ES)));
    // Yields two records, the test and the status store with its sahf, which is why six calls make
    // seven records.
    EncodeInstruction(Make(G_FTST, 49, TC::FD, nullptr, Reg(reg::ST0)));
    EncodeInstruction(Make(G_FWAIT, MOV, TC::FD, nullptr));
    // A fixed-up field is 4 bytes: code follows the last one.
    EmitMoveRegister(reg::EAX, reg::EAX);
    EmitMoveRegister(reg::EAX, reg::EAX);
    const std::vector<queue_capture::Record>& records = queue_capture::Records();
    ASSERT_EQ(records.size(), 7u);
    // The first three bytes after the record header: 107, escape kind 5, and the fix-up kind,
    // which is 2 for a plain x87 instruction, 3 with the ES override and 1 for a lone FWAIT.
    auto head = [&](size_t i) {
        return std::vector<uint8_t>(records[i].bytes.begin() + 3, records[i].bytes.begin() + 6);
    };
    EXPECT_EQ(head(0), (std::vector<uint8_t>{107, 5, 2}));
    // x87 records from the opcode rows are marked floating.
    EXPECT_EQ(records[1].cls(), OC_CODE | OC_FLOATING);
    EXPECT_EQ(head(1), (std::vector<uint8_t>{107, 5, 3}));
    EXPECT_EQ(head(2), (std::vector<uint8_t>{107, 5, 2}));
    // The status store is a record of its own, led by its FWAIT.
    EXPECT_EQ(head(3), (std::vector<uint8_t>{107, 5, 2}));
    EXPECT_EQ(records[3].bytes[6], 0x9B);
    EXPECT_EQ(head(4), (std::vector<uint8_t>{107, 5, 1}));
    WriteCaptured();
    omf::SegmentImage image = Finish();
    Decoded d = Disassemble(image.bytes, true);
    EXPECT_EQ(d.lines, (std::vector<std::string>{"fld QWORD PTR [ebp-0x8]", "fld DWORD PTR es:0x0",
                                                 "ftst", "fstsw ax", "sahf", "nop", "fwait",
                                                 "mov eax,eax", "mov eax,eax"}));
    // Equal lengths show that objdump decoded the whole image, leaving no stray bytes between
    // instructions.
    EXPECT_EQ(d.length, int(image.bytes.size()));
    std::vector<std::string> fixups = Fixups(image);
    ASSERT_GE(fixups.size(), 6u);
    // Offset 0 is the first byte of the instruction, not its operand field.
    EXPECT_EQ(fixups[0].substr(0, 2), "0 ");
    EXPECT_NE(fixups[0].find("FIDRQQ"), std::string::npos) << fixups[0];
}

TEST_F(CodeRecordsTest, RecordsWithoutMachineCodeAreNotQueued) {
    BeginCodeRecord(OC_CODE);
    // A raw byte enters the record without counting as machine code, so the size stays 0 and
    // ending the record queues nothing.
    StageRawByte(1);
    EndCodeRecord();
    EXPECT_TRUE(queue_capture::Records().empty());
    // A 107 staged, appended and set as an opcode gives the same byte.
    BeginCodeRecord(OC_CODE);
    AppendCodeByte(107);
    SetOpcodeByte(107);
    StageCodeByte(107);
    EndCodeRecord();
    ASSERT_EQ(queue_capture::Records().size(), 1u);
    // Three machine bytes, each a doubled 107, make 3 + 6 = 9 bytes of record; doubling is how a
    // literal 107 is told from an escape.
    EXPECT_EQ(queue_capture::Records()[0].bytes,
              (std::vector<uint8_t>{3, OC_CODE, 9, 107, 107, 107, 107, 107, 107}));
    EXPECT_FALSE(RecordHasPatchEscape(CurrentCodeRecord()));
    EmitEnterPatched(0);
    EXPECT_TRUE(RecordHasPatchEscape(CurrentCodeRecord()));
}
}  // namespace

namespace {
// The procedure, block and epilogue starts take the address of the next
// code after any labels and their padding; the other marks their own.
TEST_F(CodeRecordsTest, DebugMarksTakeTheAddressOfTheNextCode) {
    Write(Code(OC_CODE, {0x90}, 1));
    // Written at address 1, but the mark is held back until code follows: the aligned label moves
    // to 4, is reported first, and the procedure start then takes 4 too.
    Write(Fixed(0, OC_INFO | INFO_RTN_BEGIN, 7, 0));
    LabelHandle* entry = MakeCodeLabel();
    Write(Fixed(3, OC_LABEL, 0, LabelId(entry)));
    Write(Code(OC_CODE, {0x55}, 1));
    Write(Fixed(0, OC_INFO | INFO_PROLOG_END, 7, 0));
    // Held back as well, though no label intervenes, so it gets 5, the same address as the
    // prologue end reported at once.
    Write(Fixed(0, OC_INFO | INFO_EPILOG_BEGIN, 7, 0));
    Write(Code(OC_CODE, {0x5D, 0xC3}, 2));
    Write(Fixed(0, OC_INFO | INFO_RTN_END, 7, 0));
    Finish();
    EXPECT_EQ(queue_capture::Calls(),
              (std::vector<std::string>{"CodeLabel 4", "ProcStart 4", "PrologueEnd 5",
                                        "EpilogueStart 5", "ProcEnd 7"}));
}
}  // namespace

namespace {
// Cut escapes and unknown labels are reported, never read past.
TEST_F(CodeRecordsTest, TruncatedEscapesAreReported) {
    // Write pads with zeros, so the cut shows only in the length byte, here 5; the escape's kind
    // lies beyond it although the buffer goes on.
    Write(Code(OC_CODE, {0x90, 107}, 1));
    Write(Code(OC_CODE, {0x90, 107, 3, 1}, 5));
    Write(Code(OC_CODE, {107, 0x11, 1, 0, 0, 0}, 4));
    // An id that belongs to no label made here, tried as a definition and then as a reference.
    Write(Fixed(0, OC_LABEL, 0, 0xFFFFFF));
    Write(Fixed(4, OC_LREF, 0, 0xFFFFFF));
    // A lone ES prefix, with no opcode or ModRM byte in which the transfer's class could be set.
    Write(Code(OC_JMPI, {0x26}, 1));
    Finish();
    int reported = 0;
    for (const WriterHostMessage& m : writer_host::State().messages)
        if (m.kind == int(HostMessageKind::InternalError) && m.text == "38") ++reported;
    EXPECT_EQ(reported, 3);
}
}  // namespace
