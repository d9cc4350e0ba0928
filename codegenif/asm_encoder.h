// The inline assembler's instruction table and encoder: the words it knows,
// one row per instruction form, the choice of a row for the operands of a
// line and the x86 encoding of the chosen row (prefixes, opcode, ModRM,
// SIB, displacement, immediate).  The assembler proper (inline_assembler.h)
// fills an AsmInstruction per line and calls AsmMatchInstruction.
#pragma once

#include <cstddef>
#include <cstdint>

// Operand classes: a row's mask lists the classes it accepts, an operand
// has one class.
namespace asm_class {
constexpr uint32_t kCl = 0x00000001;
constexpr uint32_t kAl = 0x00000002;
constexpr uint32_t kByteReg = 0x00000004;
constexpr uint32_t kAx = 0x00000008;
constexpr uint32_t kDx = 0x00000010;
constexpr uint32_t kWordReg = 0x00000020;
constexpr uint32_t kEax = 0x00000040;
constexpr uint32_t kDwordReg = 0x00000080;
constexpr uint32_t kMmx = 0x00000051;  // compared for equality
constexpr uint32_t kImm8 = 0x00000100;
constexpr uint32_t kOne = 0x00000200;
constexpr uint32_t kThree = 0x00000400;
constexpr uint32_t kUImm8 = 0x00000800;
constexpr uint32_t kImm16 = 0x00001000;
constexpr uint32_t kImm32 = 0x00002000;
constexpr uint32_t kFar16 = 0x00004000;
constexpr uint32_t kFar32 = 0x00008000;
constexpr uint32_t kMem8 = 0x00010000;
constexpr uint32_t kMem16 = 0x00020000;
constexpr uint32_t kMem32 = 0x00040000;
constexpr uint32_t kMem64 = 0x00080000;
constexpr uint32_t kMem80 = 0x00100000;
constexpr uint32_t kMemByteForm = 0x00200000;
constexpr uint32_t kMemWordForm = 0x00400000;
constexpr uint32_t kMemDwordForm = 0x00800000;
constexpr uint32_t kMemAny = 0x00E00000;
constexpr uint32_t kMmxOrMem = 0x00E00051;  // compared for equality
constexpr uint32_t kControl = 0x01000000;
constexpr uint32_t kDebug = 0x02000000;
constexpr uint32_t kTest = 0x04000000;
constexpr uint32_t kSeg = 0x08000000;
constexpr uint32_t kSeg386 = 0x10000000;
constexpr uint32_t kSt = 0x20000000;
constexpr uint32_t kStI = 0x40000000;
constexpr uint32_t kKeyword = 0x80000000;

constexpr uint32_t kAnyByteReg = 0x07;
constexpr uint32_t kAnyWordReg = 0x38;
constexpr uint32_t kAnyDwordReg = 0xC0;
constexpr uint32_t kAnyReg = 0xFF;
constexpr uint32_t kAnyImm = 0x3F00;
constexpr uint32_t kAnySeg = 0x18000000;
}  // namespace asm_class

// Keyword flags in byte 13 of a keyword row.
namespace asm_keyword {
constexpr uint8_t kRegister = 0x02;
constexpr uint8_t kKeyword = 0x04;
constexpr uint8_t kDirective = 0x08;
constexpr uint8_t kSize = 0x40;
constexpr uint8_t kOffsetSeg = 0x80;
}  // namespace asm_keyword

constexpr int kAsmWordCount = 514;
constexpr int kAsmRowCount = 937;
constexpr int kAsmNoMnemonic = 514;
constexpr int kAsmHashBuckets = 211;

// One table row, 14 bytes: word0 holds the token number (bits 0-9), prefix
// rule (10-11), size rule (12-13), form (14-15), FPU level (16-18),
// protected mode (19), CPU level (20-22) and, our addition, the
// three-operand flag (23).
#pragma pack(push, 1)
struct AsmRow {
    uint32_t word0;
    uint32_t mask1;
    uint32_t mask2;
    uint8_t opcode;
    uint8_t byte13;
};
#pragma pack(pop)
static_assert(sizeof(AsmRow) == 14);

inline int AsmRowToken(const AsmRow& r) {
    return static_cast<int>(r.word0 & 0x3FF);
}
inline int AsmRowPrefixRule(const AsmRow& r) {
    return (r.word0 >> 10) & 3;
}
inline int AsmRowSizeRule(const AsmRow& r) {
    return (r.word0 >> 12) & 3;
}
inline int AsmRowForm(const AsmRow& r) {
    return (r.word0 >> 14) & 3;
}
inline int AsmRowFpu(const AsmRow& r) {
    return (r.word0 >> 16) & 7;
}
inline bool AsmRowProtected(const AsmRow& r) {
    return (r.word0 >> 19) & 1;
}
inline int AsmRowCpu(const AsmRow& r) {
    return (r.word0 >> 20) & 7;
}
inline bool AsmRowThree(const AsmRow& r) {
    return (r.word0 >> 23) & 1;
}
inline bool AsmRowIsKeyword(const AsmRow& r) {
    return r.mask1 & asm_class::kKeyword;
}

extern const AsmRow kAsmRows[kAsmRowCount];
extern const char* const kAsmWords[kAsmWordCount];

// Token numbers of the words the assembler treats specially.
int AsmWordToken(const char* word);  // -1 when not a word

// Processor state (bits 16-23 of the opcode word).
struct AsmProcessor {
    int fpu = 0;  // 0 none, 1 8087, 2 287, 4 387
    bool protected_mode = false;
    int cpu = 0;  // 0 8086 ... 6 686
    uint8_t Bits() const {
        return static_cast<uint8_t>(fpu | (protected_mode ? 8 : 0) | (cpu << 4));
    }
};

// One operand as the parser leaves it.
struct AsmOperand {
    enum Kind : uint8_t { kNone, kRegister, kImmediate, kMemory, kTarget };
    Kind kind = kNone;
    uint32_t cls = 0;        // operand class
    int reg = 0;             // register number
    int size = 0;            // memory: bytes from the size keyword (0 unknown)
    int32_t value = 0;       // immediate, displacement or offset
    int32_t segment = 0;     // far immediate: the segment
    bool size_mark = false;  // asks for the operand-size prefix
    // Memory addressing.
    bool addr32 = false;
    int mod = 0, rm = 0;
    bool has_sib = false;
    uint8_t sib = 0;
    int disp_size = 0;  // bytes of displacement
    int fixup = -1;     // index of the pending fix-up its field gets
};

// The instruction record of one line.
struct AsmInstruction {
    int prefix = -1;                        // token of LOCK or a REP prefix
    int size_keyword = -1;                  // token of the size keyword in force
    uint32_t opcode_word = kAsmNoMnemonic;  // bits 0-9 mnemonic, 16-23 processor
    uint8_t segment_prefix = 0;
    bool address_size_prefix = false;
    bool operand_size_prefix = false;
    bool use32 = true;
    int distance_keyword = -1;
    int operand_count = 0;  // operands parsed so far (at most 3)
    bool ptr_fixed = false;
    AsmOperand operand[3];
    int Mnemonic() const { return static_cast<int>(opcode_word & 0x3FF); }
};

// What one instruction encodes to: at most 16 bytes, and where each
// operand's value field begins (-1 none).
struct AsmEncoded {
    uint8_t bytes[32];
    int length = 0;
    int field[3] = {-1, -1, -1};
    int field_size[3] = {0, 0, 0};
};

// Builds the token index and the word hash; answers 0 or the message
// number (15088 a word without rows, 15045 a duplicate word).
int AsmBuildTokenIndex();
// Case-insensitive lookup of a whole word: its token number or -1.
int AsmLookupWord(const char* text, size_t length);
// First row of a token.
int AsmFirstRow(int token);
// The hash of a word (211 buckets).
unsigned AsmHashWord(const char* text, size_t length);

// Picks the row for the instruction and encodes it; answers 0 or the
// assembler message number n (the message is 15000 + n).
int AsmMatchInstruction(AsmInstruction& ins, const AsmProcessor& cpu, AsmEncoded& out);
