// See encoder_fixture.h.
#include "tests/x86/encoder_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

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
#include "tests/x86/queue_capture.h"

namespace {
std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string Fold(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | (at + i < b.size() ? b[at + i] : 0);
    return v;
}
}  // namespace

std::vector<uint8_t> MachineCodeOf(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> out;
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
        if (kind == 4) field = record[i - 5] == 0 ? 1 : record[i - 5];
        for (int f = 0; f < field; ++f) out.push_back(uint8_t(offset >> (8 * f)));
    }
    return out;
}

Decoded Disassemble(const std::vector<uint8_t>& code, bool use32) {
    Decoded d;
    char path[] = "/tmp/encoder_code_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return d;
    if (write(fd, code.data(), code.size()) != ssize_t(code.size())) {
        close(fd);
        unlink(path);
        return d;
    }
    close(fd);
    std::istringstream in(Run(std::string("objdump -D -b binary -m ") +
                              (use32 ? "i386" : "i8086") + " -M intel --insn-width=16 " + path));
    static const std::regex re("^\\s*([0-9a-f]+):\\t([0-9a-f ]+)\\t?(.*)$");
    std::string line;
    std::smatch mt;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, mt, re)) continue;
        d.lines.push_back(Fold(mt[3]));
        std::istringstream bytes(mt[2]);
        std::string byte;
        while (bytes >> byte) ++d.length;
    }
    // llvm-objdump, the second opinion, must take the same bytes.
    const std::string object = std::string(path) + ".o";
    Run(std::string("objcopy -I binary -O elf32-i386 -B i386 ") + path + " " + object);
    std::istringstream mc(Run(std::string("llvm-objdump -D -j .data --x86-asm-syntax=intel --triple=") +
                              (use32 ? "i386" : "i386-unknown-unknown-code16") + " " + object +
                              " 2>&1"));
    static const std::regex llvm_re("^\\s*([0-9a-f]+):\\s((?:[0-9a-f]{2} )+)\\s*(.*)$");
    while (std::getline(mc, line)) {
        if (!std::regex_match(line, mt, llvm_re)) continue;
        if (std::string(mt[3]).find("unknown") != std::string::npos) {
            d.llvm_length = -1;
            break;
        }
        d.llvm_length += int(std::string(mt[2]).size() / 3);
    }
    unlink(object.c_str());
    unlink(path);
    return d;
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
    FiniCgMemory();
    InitCgMemory();
    InitDecimalLibrary([](size_t n) { return AllocCgMemory(n); },
                       [](void* p, size_t n) { FreeCgMemory(p, n); });
    InitTypeTable();
    InitOperandNames();
    InitBackHandles();
    InitRegisterTables();
    ClearRtLabelCache();
    InitCodeRecords();
    FrameOnStackPointer = false;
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
    finished_ = true;
    module_ = omf::ReadModuleFile(dir_ + "/test.obj");
}

void EncoderFixture::TearDown() {
    if (!finished_) OmfFinishModule();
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
    SelectionEntry& e = entries_.emplace_back();
    e = SelectionEntry{0, 0, generate, 0, 0};
    Instruction& ins = pool_.emplace_back();
    ins.head.opcode = opcode;
    ins.type_class = c;
    ins.base_type_class = c;
    ins.result = result;
    ins.operands[0] = op1;
    ins.operands[1] = op2;
    ins.num_operands = op2 != nullptr ? 2 : op1 != nullptr ? 1 : 0;
    ins.u.gen_table = &e;
    return &ins;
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
                                   TypeClass c, uint8_t scale) {
    return MakeIndexNameFull(index, base, offset, c, 4, scale, 0);
}

std::vector<uint8_t> EncoderFixture::TakeCode() {
    std::vector<uint8_t> code;
    for (const queue_capture::Record& r : queue_capture::Records()) {
        std::vector<uint8_t> c = MachineCodeOf(r.bytes);
        EXPECT_EQ(c.size(), r.size()) << "size byte";
        code.insert(code.end(), c.begin(), c.end());
    }
    queue_capture::Reset();
    return code;
}
