// The inline assembler's instruction table, its word index and hash, the
// choice of a row for a line's operands and the row's x86 encoding.
#include "codegenif/asm_encoder.h"

#include <cctype>
#include <cstring>
#include <string_view>

using namespace asm_class;

namespace {

// A word's position in this list is its token. kAsmWords is built from the same .def file, so both
// give the same numbers; this copy is constexpr so that TokenOf can work on it at compile time.
constexpr const char* kWordList[] = {
#define ASM_WORD(w) w,
#include "codegenif/asm_words.def"
#undef ASM_WORD
};
static_assert(sizeof(kWordList) / sizeof(kWordList[0]) == kAsmWordCount);

// Linear search with an exact, case-sensitive match, and -1 for an unknown word. It needs no hash
// index, so it can be used while static data is being initialised.
constexpr int TokenOf(std::string_view w) {
    for (int i = 0; i < kAsmWordCount; ++i)
        if (w == kWordList[i]) return i;
    return -1;
}

// Packs the fields from the low bits up: token in bits 0-9, prefix rule 10-11, size rule 12-13,
// form 14-15, fpu 16-18, pm 19, cpu 20-22, three 23. Token 5 with prefix rule 1 and form 2 gives 5
// + 1024 + 32768 = 33797. Nothing is masked, so a value too wide for its field spills into the
// next, and a word absent from the list (-1) sets every bit.
constexpr AsmRow MakeRow(std::string_view word, unsigned prefix_rule, unsigned size_rule,
                         unsigned form, unsigned fpu, unsigned pm, unsigned cpu, unsigned three,
                         uint32_t mask1, uint32_t mask2, unsigned opcode, unsigned byte13) {
    const int token = TokenOf(word);
    return AsmRow{static_cast<uint32_t>(token) | prefix_rule << 10 | size_rule << 12 | form << 14 |
                      fpu << 16 | pm << 19 | cpu << 20 | three << 23,
                  mask1, mask2, static_cast<uint8_t>(opcode), static_cast<uint8_t>(byte13)};
}

// Holds the first row of each token and a chained hash table over the words. Buckets and chain
// links are tokens, with -1 as the end of a chain.
struct HashState {
    int first_row[kAsmWordCount] = {};
    int bucket[kAsmHashBuckets];
    int chain[kAsmWordCount];
};
HashState hash_state;
// Set at the end of a successful build; until then AsmLookupWord answers -1 and does not touch the
// unfilled buckets.
bool index_built = false;

}  // namespace

// Row order matters twice. Tokens must ascend, because the index builder scans forward without
// going back, and within one mnemonic the first row that takes the operands wins.
const AsmRow kAsmRows[kAsmRowCount] = {
#define ASM_ROW(w, pr, sr, form, fpu, pm, cpu, three, m1, m2, op, b13) \
    MakeRow(w, pr, sr, form, fpu, pm, cpu, three, m1, m2, op, b13),
#include "codegenif/asm_instructions.def"
#undef ASM_ROW
};

const char* const kAsmWords[kAsmWordCount] = {
#define ASM_WORD(w) w,
#include "codegenif/asm_words.def"
#undef ASM_WORD
};

int AsmWordToken(const char* word) {
    return TokenOf(word);
}

// OR with 0x20 makes letters hash alike in either case. Each step folds the high bits back in,
// keeping h within 12 bits. For "in": 0x69, then 0x690 + 0x6E = 0x6FE, which is reduced modulo the
// bucket count.
unsigned AsmHashWord(const char* text, size_t length) {
    unsigned h = 0;
    for (size_t i = 0; i < length; ++i) {
        h = 16 * h + (static_cast<unsigned char>(text[i]) | 0x20);
        h = (h & 0xFFF) ^ (h >> 12);
    }
    return h % kAsmHashBuckets;
}

// Must succeed before words are looked up or instructions matched. It returns 0, 15088 when a
// token has no row at or after the scan position, or 15045 when a word occurs twice.
int AsmBuildTokenIndex() {
    HashState& s = hash_state;
    int row = 0;
    // Token 0 is taken to start the table, so the scan begins with token 1.
    s.first_row[0] = 0;
    for (int t = 1; t < kAsmWordCount; ++t) {
        while (row < kAsmRowCount && AsmRowToken(kAsmRows[row]) != t) ++row;
        if (row == kAsmRowCount) return 15088;
        s.first_row[t] = row;
    }
    // Emptying the buckets first keeps a repeated build from linking into the old chains.
    for (int& b : s.bucket) b = -1;
    for (int t = 0; t < kAsmWordCount; ++t) {
        const size_t len = std::strlen(kAsmWords[t]);
        const unsigned b = AsmHashWord(kAsmWords[t], len);
        // Equal words have equal hashes, so searching this one chain is enough to find a
        // duplicate.
        for (int o = s.bucket[b]; o >= 0; o = s.chain[o])
            if (std::strcmp(kAsmWords[o], kAsmWords[t]) == 0) return 15045;
        s.chain[t] = s.bucket[b];
        s.bucket[b] = t;
    }
    index_built = true;
    return 0;
}

// Does no range check, and before the index is built it gives row 0 for a valid token.
int AsmFirstRow(int token) {
    return hash_state.first_row[token];
}

int AsmLookupWord(const char* text, size_t length) {
    // Sixteen characters plus the terminator fill the 17-byte buffer, so longer text is rejected
    // before the copy.
    if (!index_built || length == 0 || length > 16) return -1;
    char lower[17];
    // The text comes with a length and may lack a terminator; the copy supplies one for strcmp,
    // and lowers the case because strcmp is exact.
    for (size_t i = 0; i < length; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    lower[length] = 0;
    for (int t = hash_state.bucket[AsmHashWord(lower, length)]; t >= 0; t = hash_state.chain[t])
        if (std::strcmp(kAsmWords[t], lower) == 0) return t;
    return -1;
}

namespace {

const int kLgdt = TokenOf("lgdt"), kLidt = TokenOf("lidt"), kImul = TokenOf("imul");
const int kLock = TokenOf("lock"), kFwait = TokenOf("fwait");

// Compares spellings, so the callers can list mnemonics without a token constant for each. The
// token indexes kAsmWords and must not be -1.
bool NameIn(int token, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(kAsmWords[token], n) == 0) return true;
    return false;
}

// These instructions address memory through fixed registers, so Encode writes no displacement or
// immediate for them.
bool IsStringMnemonic(int t) {
    return NameIn(t, {"cmps",  "ins",   "lods",  "movs",  "outs",  "scas",  "stos",  "xlat",
                      "cmpsb", "cmpsw", "cmpsd", "insb",  "insw",  "insd",  "lodsb", "lodsw",
                      "lodsd", "movsb", "movsw", "movsd", "outsb", "outsw", "outsd", "scasb",
                      "scasw", "scasd", "stosb", "stosw", "stosd", "xlatb"});
}

// The register forms whose ModRM reg field names the first operand.
bool RegFirst(int t, const AsmOperand& first) {
    // A special register belongs in the reg field on either side. In mov ds, ax it is the first
    // operand and this test sends it there; in mov ax, ds it is the second, which goes to the reg
    // field by default.
    if (first.cls & (kAnySeg | kControl | kDebug | kTest)) return true;
    if (first.cls == kMmx) return true;
    const char* w = kAsmWords[t];
    return std::strncmp(w, "cmov", 4) == 0 ||
           NameIn(t, {"bsf", "bsr", "imul", "lar", "lsl", "movsx", "movzx"});
}

// A mask naming one fixed register: the operand is implied by the opcode.
bool Implicit(uint32_t mask) {
    // Tests for equality, not for a shared bit: a mask that also admits other registers still
    // needs its operand encoded.
    return mask == kCl || mask == kAl || mask == kAx || mask == kDx || mask == kEax ||
           mask == kSt || mask == (kAl | kAx | kEax);
}

// A word-only mask: the operand is a word by nature and asks for no prefix.
bool WordOnly(uint32_t mask) {
    // Requires at least one word register class and nothing outside the word and memory classes,
    // so a mask of kMem16 alone does not qualify.
    return mask != 0 &&
           (mask & ~(kAnyWordReg | kAx | kDx | kMem16 | kMemWordForm | kMemAny)) == 0 &&
           (mask & (kAnyWordReg | kAx | kDx));
}

// Decides whether one operand satisfies one mask of a row. A zero mask means the row has no such
// operand, so it matches an absent operand and nothing else.
bool Fits(uint32_t mask, const AsmOperand& op, int token, bool only_operand, int form) {
    if (op.kind == AsmOperand::kNone) return mask == 0;
    if (mask == 0) return false;
    // MMX masks are settled before the general classes: an MMX register fits just these two masks,
    // and a memory operand fits kMmxOrMem whatever its size.
    if (op.cls == kMmx) return mask == kMmx || mask == kMmxOrMem;
    if (mask == kMmx) return false;
    if (mask == kMmxOrMem) return op.kind == AsmOperand::kMemory;
    switch (op.kind) {
        case AsmOperand::kMemory: {
            // a stated size meets the any-memory classes only in the w-bit forms
            const uint32_t any = form <= 1 ? kMemAny : 0;
            // Collects the classes this operand's size belongs to; a size not listed leaves 0 and
            // fits nothing. A 2-byte operand yields kMem16 plus kMemWordForm in forms 0 and 1, but
            // kMem16 alone in form 2.
            uint32_t bits = 0;
            switch (op.size) {
                case 0:
                    bits = kMemAny;
                    break;
                case 1:
                    bits = kMem8 | (any & kMemByteForm);
                    break;
                case 2:
                    bits = kMem16 | (any & kMemWordForm);
                    break;
                case 4:
                    bits = kMem32 | (any & kMemDwordForm);
                    break;
                case 6:
                    // a 16:32 pointer in memory, not the far immediate's rows
                    bits = (token == kLgdt || token == kLidt) ? kMem32
                           : (mask & (kMemAny | 0x1F0000))    ? kFar32
                                                              : 0;
                    break;
                case 8:
                    bits = kMem64;
                    break;
                case 10:
                    bits = kMem80;
                    break;
            }
            return (mask & bits) != 0;
        }
        case AsmOperand::kImmediate:
        case AsmOperand::kTarget: {
            // The special constants have rows of their own: 3 must be the sole operand, while 1
            // may follow another operand.
            if (mask == kThree) return only_operand && op.value == 3 && op.cls == kImm8;
            if (mask == kOne) return op.value == 1 && op.cls == kImm8;
            // Lets a byte row take 0 to 255 without regard to sign: 200 is accepted even when
            // classed as kImm16. An operand whose fixup is not negative does not get this
            // treatment.
            if ((mask & kUImm8) && op.kind == AsmOperand::kImmediate && op.fixup < 0 &&
                (op.cls == kImm8 || op.cls == kImm16) && op.value >= 0 && op.value <= 255)
                return true;
            // A small immediate may go into a wider field, so 5 also fits a row with a 32-bit
            // immediate. Targets are not widened and must match by their own class.
            uint32_t eff = op.cls;
            if (op.kind == AsmOperand::kImmediate) {
                if (eff == kImm8) eff |= kImm16 | kImm32;
                if (eff == kImm16) eff |= kImm32;
            }
            return (mask & eff & (kImm8 | kImm16 | kImm32 | kFar16 | kFar32)) != 0;
        }
        case AsmOperand::kRegister:
            return (mask & op.cls) != 0;
        default:
            return false;
    }
}

// Gives the size in bytes, with segment registers counting as 2. The result is 0 where nothing
// states a size, such as unsized memory.
int SizeOfClass(const AsmOperand& op) {
    if (op.kind == AsmOperand::kMemory) return op.size;
    const uint32_t c = op.cls;
    if (c & kAnyByteReg) return 1;
    if (c & (kAnyWordReg | kAnySeg)) return 2;
    if (c & kAnyDwordReg) return 4;
    return 0;
}

// Relies on Fits having accepted the operand for this mask. The result is 0 where the opcode
// itself implies the constant, so that no byte is written.
int ImmediateSize(uint32_t mask, const AsmOperand& op, const AsmInstruction& ins) {
    if (mask == kOne || mask == kThree) return 0;
    // The immediate is as wide as the first operand: 4 bytes beside eax, 1 byte when that operand
    // has no size.
    if (mask == kAnyImm) {
        const int s = SizeOfClass(ins.operand[0]);
        return s == 0 ? 1 : s;
    }
    // A far pointer is an offset plus a 2-byte segment: 2 + 2 or 4 + 2.
    if (op.cls == kFar16) return 4;
    if (op.cls == kFar32) return 6;
    if ((mask & kUImm8) && op.value >= 0 && op.value <= 255 &&
        (op.cls == kImm8 || op.cls == kImm16))
        return 1;
    uint32_t eff = op.cls;
    if (op.kind == AsmOperand::kImmediate) {
        if (eff == kImm8) eff |= kImm16 | kImm32;
        if (eff == kImm16) eff |= kImm32;
    }
    // Takes the narrowest width that both the mask and the value allow. With the value 5, a mask
    // of kImm8 | kImm32 gives 1 byte, kImm32 alone gives 4.
    const uint32_t m = mask & eff;
    if (m & kImm8) return 1;
    if (m & kImm16) return 2;
    return 4;
}

bool ThirdFits(const AsmRow& row, const AsmOperand& third) {
    const bool shift_double =
        row.opcode == 0xA4 || row.opcode == 0xA5 || row.opcode == 0xAC || row.opcode == 0xAD;
    // The double shifts: the odd opcodes take their count in cl, the even ones as a byte from 0 to
    // 255.
    if (shift_double) {
        if (row.opcode & 1) return third.kind == AsmOperand::kRegister && third.cls == kCl;
        return third.kind == AsmOperand::kImmediate && third.value >= 0 && third.value <= 255;
    }
    if (third.kind != AsmOperand::kImmediate) return false;
    // Bit 1 of the opcode separates the imul forms: 0x6B has it and demands a byte immediate, 0x69
    // lacks it and takes a wider one.
    return (row.opcode & 2) ? third.cls == kImm8 : true;
}

// Once the buffer is full, further bytes are dropped and length stays put.
void Put(AsmEncoded& out, uint8_t b) {
    if (out.length < static_cast<int>(sizeof out.bytes)) out.bytes[out.length++] = b;
}

// Writes the low byte first, so 0x1234 in 2 bytes becomes 34 12, and records where the field
// starts and how wide it is in out.
void PutValue(AsmEncoded& out, int index, int64_t v, int size) {
    out.field[index] = out.length;
    out.field_size[index] = size;
    for (int i = 0; i < size; ++i) Put(out, static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

// Turns an override prefix byte into the segment's register number, in the order es, cs, ss, ds,
// fs, gs. Any byte not listed counts as gs.
int SegmentNumber(uint8_t prefix) {
    switch (prefix) {
        case 0x26:
            return 0;
        case 0x2E:
            return 1;
        case 0x36:
            return 2;
        case 0x3E:
            return 3;
        case 0x64:
            return 4;
        default:
            return 5;
    }
}

// A segment register operand carries its override prefix in reg, so it is translated; other
// registers hold their number directly.
int RegisterNumber(const AsmOperand& op) {
    if (op.cls & kAnySeg) return SegmentNumber(static_cast<uint8_t>(op.reg));
    return op.reg;
}

// Writes the bytes of a row that has already been matched, in the order the processor expects:
// prefixes, escape, opcode, ModRM, SIB, displacement and immediate. It returns 0, or 2 or 3 when
// the row does not allow the line's prefix.
int Encode(AsmInstruction& ins, const AsmRow& row, AsmEncoded& out) {
    const int t = ins.Mnemonic();
    const AsmOperand* op = ins.operand;
    out = AsmEncoded{};
    // 1. the line's prefix
    if (ins.prefix >= 0) {
        const bool lock = ins.prefix == kLock;
        if (lock && AsmRowPrefixRule(row) != 1) return 2;
        if (!lock && AsmRowPrefixRule(row) != 2) return 3;
        // A prefix is a word of the table too, and its byte is the opcode of its first row.
        Put(out, kAsmRows[AsmFirstRow(ins.prefix)].opcode);
    }
    // 2. the WAIT of the 8087 forms
    const int cpu = (ins.opcode_word >> 20) & 7;
    const bool fpu_row = AsmRowFpu(row) != 0;
    // Below processor level 3 a coprocessor instruction gets a WAIT byte in front, unless prefix
    // rule 3 forbids it. The level comes from the bits AsmMatchInstruction stored in opcode_word.
    if (cpu < 3 && fpu_row) {
        if (t == kFwait) {
            if (AsmRowFpu(row) == 1) Put(out, 0x90);
        } else if (AsmRowPrefixRule(row) != 3) {
            Put(out, 0x9B);
        }
    }
    // 3. address size
    if (ins.address_size_prefix) Put(out, 0x67);
    // 4. operand size (a count register that differs from the mode: 0x67)
    bool opsize = false;
    const bool mmx_row =
        row.mask1 == kMmx || row.mask2 == kMmx || row.mask1 == kMmxOrMem || row.mask2 == kMmxOrMem;
    // the x87, MMX and special-register forms have one operand size
    const bool special = (row.mask1 | row.mask2) & (kControl | kDebug | kTest);
    if (!fpu_row && !mmx_row && !special) {
        // A port number in dx is 16 bits wide by nature and says nothing about the data, so its
        // mark asks for no prefix.
        if (op[0].size_mark && row.mask1 != kDx) opsize = true;
        if (op[1].size_mark && !WordOnly(row.mask2)) opsize = true;
    }
    // Size rules 1 and 3 fix the operand size at 16 and 32 bits, so the prefix depends on the
    // segment's mode alone. They overwrite what the marks gave and must stay after them.
    if (AsmRowSizeRule(row) == 1) opsize = ins.use32;
    if (AsmRowSizeRule(row) == 3) opsize = !ins.use32;
    if (NameIn(t, {"loopw", "loopew", "loopnew", "loopnzw", "loopzw", "jcxz"})) {
        if (ins.use32) Put(out, 0x67);
    } else if (NameIn(t, {"loopd", "looped", "loopned", "loopnzd", "loopzd", "jecxz"})) {
        if (!ins.use32) Put(out, 0x67);
    }
    if (opsize) Put(out, 0x66);
    ins.operand_size_prefix = opsize;
    // 5. segment override
    if (ins.segment_prefix) Put(out, ins.segment_prefix);
    // 6. escape
    if (AsmRowSizeRule(row) == 2) Put(out, 0x0F);
    // w bit: from the first general register or sized memory operand
    int w = 0;
    // The first operand with a size decides: al gives w = 0, ax or eax gives 1. A dx port is
    // skipped, or out dx, al would be taken for a word transfer.
    for (int i = 0; i < 2; ++i) {
        const uint32_t mask = i == 0 ? row.mask1 : row.mask2;
        if (mask == kDx) continue;
        const int s =
            (op[i].kind == AsmOperand::kRegister && (op[i].cls & kAnyReg) && op[i].cls != kMmx)
                ? SizeOfClass(op[i])
                : (op[i].kind == AsmOperand::kMemory ? op[i].size : 0);
        if (s) {
            w = (s == 2 || s == 4) ? 1 : 0;
            break;
        }
    }
    // 7. opcode and ModRM
    const int form = AsmRowForm(row);
    // Form 3 adds a register number to the opcode and form 1 sets its w bit, both without ModRM.
    // Form 0 sets the w bit and form 2 leaves the opcode alone, both followed by ModRM.
    if (form == 3) {
        // When the first mask covers just the accumulator, the opcode implies it and the second
        // register supplies the number: opcode 0x90 with cx as second operand gives 0x91.
        int which = 0;
        if ((row.mask1 & ~(kAl | kAx | kEax)) == 0 && op[1].kind == AsmOperand::kRegister)
            which = 1;
        int n = op[which].kind == AsmOperand::kRegister ? RegisterNumber(op[which]) : 0;
        // Segment numbers sit three bits up in these opcodes: ds on opcode 0x06 gives 0x06 + (3 <<
        // 3) = 0x1E. For fs and gs the count restarts at 0, so gs adds 8.
        if (op[which].cls == kSeg) n <<= 3;
        if (op[which].cls == kSeg386) n = (n - 4) << 3;
        Put(out, static_cast<uint8_t>(row.opcode + n));
    } else if (form == 1) {
        Put(out, static_cast<uint8_t>(row.opcode | w));
    } else {
        Put(out, static_cast<uint8_t>(form == 0 ? (row.opcode | w) : row.opcode));
        // Starts from the row's fixed bits, which may hold an opcode extension in the reg field.
        // Everything after is ORed in, so those bits survive.
        uint8_t modrm = row.byte13;
        const AsmOperand* mem = nullptr;
        const AsmOperand* regs[2];
        int nregs = 0;
        // Sorts the operands into one memory operand and the registers that need encoding;
        // registers implied by the opcode are left out.
        for (int i = 0; i < 2; ++i) {
            const uint32_t mask = i == 0 ? row.mask1 : row.mask2;
            if (op[i].kind == AsmOperand::kMemory)
                mem = &op[i];
            else if (op[i].kind == AsmOperand::kRegister && !Implicit(mask))
                regs[nregs++] = &op[i];
        }
        if (mem) {
            // With mod 1, rm 6 and register 3 the byte is 0x40 | 0x06 | 0x18 = 0x5E.
            modrm |= static_cast<uint8_t>(mem->mod << 6 | mem->rm);
            if (nregs) modrm |= static_cast<uint8_t>(RegisterNumber(*regs[0]) << 3);
        } else if (nregs == 1) {
            modrm |= static_cast<uint8_t>(0xC0 | RegisterNumber(*regs[0]));
            // imul reg,imm multiplies the register by itself
            if (t == kImul && (row.opcode == 0x6B || row.opcode == 0x69))
                modrm |= static_cast<uint8_t>(RegisterNumber(*regs[0]) << 3);
        } else if (nregs == 2) {
            // By default the first operand goes to rm and the second to reg, so ax, bx gives 0xC0
            // | 0 | 3 << 3 = 0xD8. RegFirst swaps the roles for instructions that encode their
            // destination in reg.
            const bool swap = RegFirst(t, *regs[0]);
            const AsmOperand* rm = swap ? regs[1] : regs[0];
            const AsmOperand* rg = swap ? regs[0] : regs[1];
            modrm |= static_cast<uint8_t>(0xC0 | RegisterNumber(*rm) | RegisterNumber(*rg) << 3);
        }
        Put(out, modrm);
        if (mem && mem->has_sib) Put(out, mem->sib);
    }
    // 8. displacements and immediates
    if (IsStringMnemonic(t)) return 0;
    // Fields follow operand order, which puts a displacement before an immediate given as a later
    // operand.
    for (int i = 0; i < 3; ++i) {
        const AsmOperand& o = op[i];
        const uint32_t mask = i == 0 ? row.mask1 : (i == 1 ? row.mask2 : kAnyImm);
        switch (o.kind) {
            case AsmOperand::kMemory:
                if (o.disp_size) PutValue(out, i, o.value, o.disp_size);
                break;
            case AsmOperand::kImmediate:
            case AsmOperand::kTarget: {
                int size;
                if (i == 2) {
                    // The long imul form has an immediate as wide as its destination, or 4 bytes
                    // if that has no size; other third operands take one byte.
                    size = (row.opcode == 0x69) ? (SizeOfClass(op[0]) ? SizeOfClass(op[0]) : 4) : 1;
                    if (row.opcode == 0xA5 || row.opcode == 0xAD) size = 0;
                } else if (o.kind == AsmOperand::kTarget && (o.cls & (kImm16 | kImm32))) {
                    // A near target is as wide as the segment's mode, whatever width its class
                    // names; a byte target goes through ImmediateSize.
                    size = ins.use32 ? 4 : 2;
                } else {
                    size = ImmediateSize(mask, o, ins);
                }
                if (o.cls == kFar16 || o.cls == kFar32) {
                    // The offset is written first, then the segment, low byte first. PutValue
                    // records just the offset, so the field is set again afterwards to span both:
                    // for kFar32, 4 + 2 = 6 bytes.
                    PutValue(out, i, o.value, size - 2);
                    const int at = out.field[i];
                    Put(out, static_cast<uint8_t>(o.segment & 0xFF));
                    Put(out, static_cast<uint8_t>((o.segment >> 8) & 0xFF));
                    out.field[i] = at;
                    out.field_size[i] = size;
                } else if (size) {
                    PutValue(out, i, o.value, size);
                }
                break;
            }
            default:
                break;
        }
    }
    return 0;
}

}  // namespace

// Picks a row for the parsed line and encodes it; the index must be built. It returns 0 on
// success, 1 when the processor settings do not allow the instruction, 39 when no row takes the
// operands, or the prefix error of Encode. It changes ins as it goes.
int AsmMatchInstruction(AsmInstruction& ins, const AsmProcessor& cpu, AsmEncoded& out) {
    const int t = ins.Mnemonic();
    AsmOperand* op = ins.operand;
    // 1. lgdt and lidt take a 6-byte operand as doubleword memory
    if ((t == kLgdt || t == kLidt) && op[0].kind == AsmOperand::kMemory && op[0].size == 6)
        op[0].size = 4;
    const int first = AsmFirstRow(t);
    // 2. the mnemonic's level checks
    const AsmRow& head = kAsmRows[first];
    if ((AsmRowFpu(head) && cpu.fpu == 0) || (AsmRowProtected(head) && !cpu.protected_mode))
        return 1;
    // Keeps the token in the low 10 bits and puts the processor's bits from bit 16 up. This has to
    // precede Encode, which reads the level from bits 20-22 to decide on WAIT.
    ins.opcode_word = (ins.opcode_word & 0x3FF) | static_cast<uint32_t>(cpu.Bits()) << 16;
    const bool only = op[1].kind == AsmOperand::kNone && op[2].kind == AsmOperand::kNone;
    // 3-5. the first row that takes the operands
    for (int r = first; r < kAsmRowCount && AsmRowToken(kAsmRows[r]) == t; ++r) {
        const AsmRow& row = kAsmRows[r];
        const int form = AsmRowForm(row);
        if (!Fits(row.mask1, op[0], t, only, form) || !Fits(row.mask2, op[1], t, only, form))
            continue;
        // A third operand must be present exactly when the row asks for one; otherwise a
        // two-operand row could match and drop it.
        if (AsmRowThree(row) != (op[2].kind != AsmOperand::kNone)) continue;
        if (AsmRowThree(row) && !ThirdFits(row, op[2])) continue;
        // 6. the row's level
        if (AsmRowCpu(row) > cpu.cpu || (AsmRowFpu(row) > (cpu.fpu == 4 ? 4 : cpu.fpu)) ||
            (AsmRowProtected(row) && !cpu.protected_mode))
            return 1;
        // The first fitting row settles the matter: if its level is too high the result is 1, and
        // later rows are not tried.
        return Encode(ins, row, out);
    }
    return 39;
}
