// See encoder_fixture.h.
#include "tests/x86/encoder_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cg/decimal.h"
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_records.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"
#include "tests/output/writer_host.h"
#include "tests/x86/cg_state.h"
#include "tests/x86/queue_capture.h"

namespace {
// Sets up a small code-generator state with a real object module in a temporary directory, and
// turns captured encoder records into plain machine code. Tests build operands and instructions
// with the short helpers, encode them, and read the result with TakeCode, or call FinishModule to
// read the written object back. MachineCodeOf expands the escapes inside a record and uses Word
// for their little-endian offsets, where bytes past the end count as 0.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | (at + i < b.size() ? b[at + i] : 0);
    return v;
}
}  // namespace

std::vector<uint8_t> MachineCodeOf(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> out;
    // The first three bytes are the record's header and not code.
    size_t i = 3;
    while (i < record.size()) {
        uint8_t v = record[i++];
        if (v != 107) {
            out.push_back(v);
            continue;
        }
        uint8_t k = record[i++];
        if (k == 107) {
            out.push_back(107);
            continue;
        }
        // The low four bits select the kind and with it the number of operand bytes to skip. 0x10
        // says that a 4-byte offset follows, and 0x20 that the field in the code is 2 bytes wide,
        // not 4; both count for kinds 0 to 3 only.
        const int kind = k & 0x0F;
        static const int kPayload[] = {4, 4, 2, 6, 5, 1};
        i += kind <= 5 ? size_t(kPayload[kind]) : 0;
        uint32_t offset = 0;
        if (kind <= 3 && (k & 0x10)) {
            offset = Word(record, i);
            i += 4;
        }
        int field = 0;
        if (kind <= 3) field = (k & 0x20) ? 2 : 4;
        // i is already past the five operand bytes, so i - 5 is the first of them: the field's
        // width, with 0 taken as 1. Such a field is filled with zeros.
        if (kind == 4) field = record[i - 5] == 0 ? 1 : record[i - 5];
        // Lowest byte first: after 107, 0x13 and six operand bytes, the offset 04 00 00 00 is
        // copied out as the same four bytes.
        for (int f = 0; f < field; ++f) out.push_back(uint8_t(offset >> (8 * f)));
    }
    return out;
}

void EncoderFixture::SetUp() {
    writer_host::Reset();
    WriterHostState& host = writer_host::State();
    WriterHostState::Symbol& x = host.symbols[1];
    x.name = "x";
    x.attributes = HOST_ATTR_STATIC | HOST_ATTR_GLOBAL;
    x.segment = 2;
    queue_capture::Reset();
    cg_options = CgOptions{0, 0x0800 | 0x0020, 50, 0x03};
    StartCgState();
    InitBackHandles();
    InitRegisterTables();
    ClearRtLabelCache();
    InitCodeRecords();
    FrameOnStackPointer = false;
    // A writable array, since mkdtemp replaces the X's in place. Each test gets a directory of its
    // own.
    char pattern[] = "/tmp/encoder_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    host.object_name = dir_ + "/test.obj";
    OmfInit();
    ASSERT_TRUE(OmfOpenObjectFile());
    OmfDefineSegment(1, 0x0001, "_TEXT", 1, nullptr);
    OmfDefineSegment(2, 0x0004, "_DATA", 4, nullptr);
    OmfDefineSegment(3, SEG_CONSTANTS | 0x0004, "CONST", 4, nullptr);
    OmfWriteHeader();
    OmfSetCurrentSegment(1);
}

void EncoderFixture::FinishModule() {
    OmfFinishModule();
    // Tells TearDown that the module is closed, so it is not finished a second time.
    finished_ = true;
    module_ = omf::ReadModuleFile(dir_ + "/test.obj");
}

void EncoderFixture::TearDown() {
    if (!finished_) OmfFinishModule();
    // The file goes first, because rmdir removes only an empty directory.
    unlink((dir_ + "/test.obj").c_str());
    rmdir(dir_.c_str());
    ClearRtLabelCache();
    FreeAllOperandNames();
    FreeUserTypes();
    FreeBackHandleBlocks();
    FiniCgMemory();
    cg_options = {};
}

Instruction* EncoderFixture::Make(uint8_t generate, uint8_t opcode, TypeClass c,
                                  OperandName* result, OperandName* op1, OperandName* op2) {
    return selected_.Make(generate, opcode, c, result, op1, op2);
}

OperandName* EncoderFixture::Reg(RegisterSet set) {
    return MakeRegName(set);
}

OperandName* EncoderFixture::Const(int32_t value) {
    return MakeIntConstName(value);
}

OperandName* EncoderFixture::Mem(TypeClass c, int32_t offset) {
    return MakeMemName(1, offset, 0, c);
}

OperandName* EncoderFixture::Temp(TypeClass c, int32_t offset) {
    OperandName* t = AllocTemp(c);
    t->t.location = offset;
    return t;
}

OperandName* EncoderFixture::Index(OperandName* index, OperandName* base, int32_t offset,
                                   TypeClass c, uint8_t scale, uint16_t x_flags) {
    return MakeIndexNameFull(index, base, offset, c, 4, scale, x_flags);
}

std::vector<uint8_t> EncoderFixture::TakeCode() {
    std::vector<uint8_t> code;
    for (const queue_capture::Record& r : queue_capture::Records()) {
        std::vector<uint8_t> c = MachineCodeOf(r.bytes);
        // Checks the length claimed by the record against the decoded bytes, so an escape counted
        // with the wrong width shows up here.
        EXPECT_EQ(c.size(), r.size()) << "size byte";
        code.insert(code.end(), c.begin(), c.end());
    }
    // Drops what was taken, so the next call returns only newer code.
    queue_capture::Reset();
    return code;
}
