// Instruction selection: each instruction is matched against the table of
// its opcode and type class; the first entry whose operand classes, verify
// condition and register class fit is chosen.  A generate code goes to the
// encoder; a reduction rewrites the instruction, which is selected again.
//
// Requires: conflicts of undecided temporaries (for the U class and the
// register restrictions).  Invalidates: nothing but the instructions a
// reduction rewrites.
#include "cg/x86/selection.h"

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/internal_errors.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/progress.h"
#include "cg/x86/back_end.h"
#include "cg/x86/core_services.h"
#include "cg/x86/register_model.h"
#include "cg/x86/segment_registers.h"

using namespace reg;

namespace {

// One run of opcodes, first to last inclusive, that share an operand count. Opcodes in no run keep
// the count zero.
struct CountRow {
    uint8_t first, last, count;
};
constexpr CountRow kCountRows[] = {
#define OPERAND_COUNT(first, last, count) {first, last, count},
#include "cg/x86/operand_counts.def"
#undef OPERAND_COUNT
};
struct Counts {
    uint8_t of[kGridOpcodeCount];
};
// Spreads the runs over an array with one byte per opcode while compiling, so that a lookup is a
// plain index. Where runs overlap the later row wins. The loop variable is an int, because a byte
// could not pass a last opcode of 255.
constexpr Counts MakeCounts() {
    Counts c{};
    for (const CountRow& row : kCountRows)
        for (int op = row.first; op <= row.last; ++op) c.of[op] = row.count;
    return c;
}
constexpr Counts kCounts = MakeCounts();

// The low four bits of the processor option are the level the verify conditions compare; bits 4 to
// 6 are tested apart, by FpuTargeted.
uint8_t ProcessorLevel() {
    return cg_options.processor & 0x0f;
}
bool FpuTargeted() {
    return (cg_options.processor & 0x70) != 0;
}
// A factor of exactly 50 counts as speed here, while the shift case of IsLeaOperation asks for
// less than 50.
bool FavoursSize() {
    return cg_options.size_speed > 50;
}

// Kind 0 also covers floating constants, on which IsPositiveFloatConst relies. The other kinds are
// taken as address constants, whose bits are unknown until they are relocated.
bool IsIntConst(const OperandName* n) {
    return n != nullptr && n->cls == N_CONSTANT && n->c.const_kind == 0;
}
bool IsAddrConst(const OperandName* n) {
    return n != nullptr && n->cls == N_CONSTANT && n->c.const_kind != 0;
}
// Reads the constant's fields without looking at the name's class, so callers test IsIntConst or
// IsAddrConst first.
uint32_t ConstBits(const OperandName* n) {
    return static_cast<uint32_t>(n->c.int_low);
}
bool IsIntConstValue(const OperandName* n, uint32_t value) {
    return IsIntConst(n) && ConstBits(n) == value;
}
bool IsRegisterName(const OperandName* n) {
    return n != nullptr && n->cls == N_REGISTER;
}
bool HoldsFrameBase(const OperandName* n) {
    return IsRegisterName(n) && (n->r.regs & BP) != 0;
}

// A temporary that stands for a constant it was set from.
bool IsConstantHoldingTemp(const OperandName* n) {
    // The symbol field is read as a pointer to a name only under TEMP_HOLDS_NAME, so the flag must
    // be tested before the cast below.
    if (n == nullptr || n->cls != N_TEMP || (n->t.temp_flags & TEMP_HOLDS_NAME) == 0) return false;
    const auto* held = reinterpret_cast<const OperandName*>(n->t.symbol);
    return held != nullptr && held->cls == N_CONSTANT;
}

// Classes wider than two bytes get the full 32 bits, the wide integer and floating classes
// included; callers that need a true width check the class first.
uint32_t WidthMask(TypeClass c) {
    switch (c) {
        case TypeClass::U1:
        case TypeClass::I1:
            return 0xff;
        case TypeClass::U2:
        case TypeClass::I2:
            return 0xffff;
        default:
            return 0xffffffff;
    }
}
bool IsSignedClass(TypeClass c) {
    return c == TypeClass::I1 || c == TypeClass::I2 || c == TypeClass::I4;
}
// Depends on the order of the enumeration: the integer classes of up to four bytes must stand no
// later than I4, and the others after it.
bool IsIntegerClassUpTo4(TypeClass c) {
    return static_cast<int>(c) <= static_cast<int>(TypeClass::I4);
}
bool IsFloatClass(TypeClass c) {
    return c == TypeClass::FS || c == TypeClass::FD || c == TypeClass::FL;
}

bool IsCompareOpcode(uint8_t op) {
    return op >= 47 && op <= 54;
}

// The smallest and largest value of a class, as bits of its width.
uint32_t SmallestOf(TypeClass c) {
    // For I1 the mask 0xff gives 0x7f + 1 = 0x80, the bits of -128; an unsigned class gives 0. The
    // value is not sign-extended, so it must be compared with masked bits.
    return IsSignedClass(c) ? (WidthMask(c) >> 1) + 1 : 0;
}
uint32_t LargestOf(TypeClass c) {
    return IsSignedClass(c) ? WidthMask(c) >> 1 : WidthMask(c);
}

// A segment operand is stored behind the opcode's own operands. An opcode that takes two and
// carries three therefore has one.
bool HasSegmentOperand(const Instruction* ins) {
    return ins->num_operands > LookupOpcodeOperandCount(ins);
}

// A temporary a reduction made while the live information was current: it
// never had a live range and is not kept in memory, so the next live
// computation gives it one.  Without live information no temporary has a
// range yet and each reads as memory.
bool IsFreshTemporary(OperandName* n) {
    if (!live_valid) return false;
    const OperandName* master = FindMasterTemp(n);
    // Memory use and conflicts are recorded on the master, so they are read there, but the
    // register choices are those of the name itself, which may be a part of the master.
    return (master->t.usage & (USE_MEMORY | NEEDS_MEMORY)) == 0 &&
           (master->t.temp_flags & HAD_CONFLICT) == 0 && master->t.conflicts == nullptr &&
           n->t.choices != 0;
}

// A temporary or memory name that the allocator may still put in a
// register: it has a conflict with a register class at the instruction, or
// is a fresh temporary, and is not kept in memory.
bool IsUndecided(Instruction* ins, OperandName* n) {
    if (n->cls != N_TEMP && n->cls != N_MEMORY) return false;
    const uint16_t usage = n->cls == N_TEMP ? n->t.usage : n->v.usage;
    if ((usage & USE_MEMORY) != 0) return false;
    const Conflict* conflict = FindConflictAt(ins, n);
    // Without a conflict a memory name is settled as memory; a temporary may still be too new to
    // have one.
    if (conflict == nullptr) return n->cls == N_TEMP && IsFreshTemporary(n);
    return conflict != nullptr && conflict->choices != 0;
}

// Besides giving the class bit this has two side effects: it raises the indexed flag, and it marks
// the instruction undecided. The state must therefore be set to selected before the operands are
// classified, not after.
uint32_t NameClassBit(Instruction* ins, OperandName* n, bool* indexed) {
    switch (n->cls) {
        case N_CONSTANT:
            return CLS_C;
        case N_REGISTER:
            return CLS_R;
        case N_INDEXED:
            *indexed = true;
            return CLS_M;
        default:
            if (IsUndecided(ins, n)) {
                ins->head.state = SEL_UNDECIDED;
                return CLS_U;
            }
            return CLS_M;
    }
}

// An unchanged reduction answers its own instruction still selected.
bool ReductionApplied(const Instruction* ins, const Instruction* next) {
    // The pointer alone does not tell, since a reduction may rewrite an instruction in place and
    // return it. Such a rewrite shows by the state SEL_NOT_SELECTED; an instruction left undecided
    // counts as unchanged.
    return next != ins || ins->head.state == SEL_NOT_SELECTED;
}

// The V_CMPTRUE and V_CMPFALSE preconditions: a compare without result
// whose next instruction is not a compare already made to generate nothing.
bool IsDecidableCompare(const Instruction* ins) {
    if (!IsCompareOpcode(ins->head.opcode) || ins->result != nullptr) return false;
    const Instruction* next = ins->head.next;
    if (next != nullptr && next->head.opcode != OP_BLOCK && IsCompareOpcode(next->head.opcode)) {
        // A following compare can be silent in two ways: MarkInsNoCode gave it the no-code table,
        // or its own table led to an entry that generates nothing.
        if (reinterpret_cast<const SelectionEntry*>(next->table) == TableOfSet(kNoCodeTable, false))
            return false;
        if (next->u.gen_table != nullptr && next->u.gen_table->generate == G_NO) return false;
    }
    return true;
}

// Both sides are compared as bits of the operand's width. An I1 constant of -128 held as
// 0xffffff80 is masked to 0x80 and so equals SmallestOf(I1).
bool CompareAgainst(const Instruction* ins, const OperandName* op2, uint32_t value) {
    if (!IsIntConst(op2) || !IsIntegerClassUpTo4(ins->type_class)) return false;
    return (ConstBits(op2) & WidthMask(ins->type_class)) == value;
}

// LEA adds a base and an index scaled by 1, 2, 4 or 8. Multiplying by 3, 5 or 9 is thus base plus
// twice, four or eight times the same register, and a shift by 1 to 3 is a scale alone.
bool IsLeaOperation(const Instruction* ins, const OperandName* op1, const OperandName* op2) {
    if (!IsIntConst(op2)) return false;
    const uint32_t v = ConstBits(op2);
    switch (ins->head.opcode) {
        case O_PLUS:
        case O_MINUS:
            return true;
        case O_TIMES:
            return v == 3 || v == 5 || v == 9;
        case O_LSHIFT:
            return v >= 1 && v <= 3 && cg_options.size_speed < 50 &&
                   (ins->result != op1 || ProcessorLevel() < 5);
        default:
            return false;
    }
}

// Turns down a second operand that is a constant, stands for one or is already a fixed register,
// and a first operand that is also the result, where the operation can work in place.
bool IsSwapGood(const Instruction* ins, const OperandName* op1, const OperandName* op2) {
    return op2 != nullptr && op2->cls != N_CONSTANT && op2->cls != N_REGISTER &&
           !IsConstantHoldingTemp(op2) && op1 != ins->result;
}

bool IsPositiveFloatConst(const OperandName* n) {
    return IsIntConst(n) && n->c.value != nullptr && GetDecimalSign(n->c.value) > 0;
}

// Whether a sign-extending load of op1 reads whole dwords safely.
bool IsCypSexGood(const Instruction* ins, const OperandName* op1) {
    if (ProcessorLevel() < 5 || FavoursSize() || op1 == nullptr) return false;
    switch (op1->cls) {
        case N_TEMP:
            return true;
        case N_MEMORY:
            // Offset plus size is where the item ends, and a dword ending there starts at or above
            // offset zero only when the sum is at least 4. With a segment operand, a two-byte item
            // at offset 0 ends at 2 and is refused; at offset 2 it ends at 4 and passes.
            return !(op1->v.offset + op1->size < 4 && HasSegmentOperand(ins));
        case N_INDEXED:
            return op1->i.offset + op1->size >= 4 ||
                   (op1->i.base != nullptr && !HasSegmentOperand(ins));
        default:
            return false;
    }
}

// Indexed by the timing class of a table entry. Both arrays must keep the same length, as
// GetTimingWord checks its index against the size of this one and then reads either.
constexpr uint32_t kTimingBelow5[] = {0x00000000, 0x02010001, 0x02010003, 0x0B0B0001,
                                      0x18180001, 0x08080004, 0x0A0A0004, 0x10100004,
                                      0x49490004, 0xF1F10004, 0x00000000};
constexpr uint32_t kTiming5Up[] = {0x00000000, 0x02010001, 0x02010003, 0x0B0B0001,
                                   0x18180001, 0x01010001, 0x03010001, 0x03020001,
                                   0x20200004, 0x45450001, 0x00000000};
constexpr int kTimingClassCount = sizeof kTimingBelow5 / sizeof kTimingBelow5[0];

// One operand position as ApplyRegisterClass walks it: where its nibble lies in a class mask,
// which column of the register class row restricts it, and its name.
struct Slot {
    int shift;
    int column;
    OperandName* name;
};

}  // namespace

// Opcodes outside the grid have no count in the array and answer zero, so HasSegmentOperand is
// true for such an instruction as soon as it has an operand.
int LookupOpcodeOperandCount(const Instruction* ins) {
    return ins->head.opcode < kGridOpcodeCount ? kCounts.of[ins->head.opcode] : 0;
}

const SelectionEntry* LookupOpcodeTable(uint8_t table) {
    return TableOfSet(table, FpuTargeted());
}

// A null answer follows the report for a pair of opcode and type that the grid forbids.
// EnsureTable then leaves the table null and ChooseEntryFrom returns no entry.
const SelectionEntry* LookupSelectionTable(Instruction* ins) {
    const uint8_t table = SelectionGridCell(ins->head.opcode, ins->type_class);
    if (table == kIllegalTable) {
        ReportInternalError(IE_NO_SELECTION);
        return nullptr;
    }
    return LookupOpcodeTable(table);
}

// Builds the mask that entries are matched against: how the result coincides with the operands,
// then a class nibble each for the result and the first two operands. A missing name adds no class
// bit, so it rules out no entry.
uint32_t ComputeOperandClassMask(Instruction* ins, bool* indexed) {
    *indexed = false;
    const int n = LookupOpcodeOperandCount(ins);
    uint32_t mask = EQ_NONE;
    if (ins->result != nullptr && n >= 1) {
        if (ins->result == ins->operands[0]) mask = EQ_R1;
        // The and, not an assignment, lets a result equal to both operands keep just the bits
        // EQ_R1 and EQ_R2 share. An entry has to cover the bits in the mask, so fewer bits never
        // exclude an entry.
        if (n != 1 && ins->result == ins->operands[1]) mask &= EQ_R2;
    }
    if (ins->result != nullptr) mask |= NameClassBit(ins, ins->result, indexed) << kResultShift;
    if (n >= 1 && ins->operands[0] != nullptr)
        mask |= NameClassBit(ins, ins->operands[0], indexed) << kOp1Shift;
    if (n >= 2 && ins->operands[1] != nullptr)
        mask |= NameClassBit(ins, ins->operands[1], indexed) << kOp2Shift;
    // The entries have no nibble for a third operand, so its bit is dropped. The call is made for
    // its side effects: an indexed third operand must still raise the flag, and an undecided one
    // must still mark the instruction.
    if (ins->num_operands > 2 && ins->operands[2] != nullptr)
        NameClassBit(ins, ins->operands[2], indexed);
    return mask;
}

bool IsPowerOfTwoOperand(const OperandName* name, TypeClass type_class) {
    if (!IsIntConst(name)) return false;
    const uint32_t v = ConstBits(name) & WidthMask(type_class);
    // Subtracting one flips the lowest set bit and those below it: 8 & 7 is 0, but 12 & 11 is 8.
    // Zero would pass that test and is refused by itself.
    if (v == 0 || (v & (v - 1)) != 0) return false;
    // The smallest signed value has a single bit set but is negative: 0x80 is refused for I1 and
    // accepted as 128 for U1.
    return !(IsSignedClass(type_class) && v == SmallestOf(type_class));
}

bool AreSameStackAddress(OperandName* a, OperandName* b) {
    if (a == nullptr || b == nullptr || a->cls != N_TEMP || b->cls != N_TEMP) return false;
    OperandName* ma = FindMasterTemp(a);
    OperandName* mb = FindMasterTemp(b);
    // A temporary without a place in the frame has no address to compare yet, so the answer is no.
    if (ma->t.location == kNoStackLocation || mb->t.location == kNoStackLocation) return false;
    // Different floating classes hold a value in different formats, so moving between them is a
    // conversion even at one address.
    if ((IsFloatClass(a->type_class) || IsFloatClass(b->type_class)) &&
        a->type_class != b->type_class)
        return false;
    // A part lies at its master's location plus its own offset, so a part at offset 4 of a master
    // at -8 is at -4. The 64-bit sum cannot wrap.
    const int64_t at = int64_t{ma->t.location} + (a == ma ? 0 : a->t.offset);
    const int64_t bt = int64_t{mb->t.location} + (b == mb ? 0 : b->t.offset);
    return at == bt;
}

// Answers one verify condition of an entry. The caller strips the NVI bit first, since a code
// outside the switch is reported as an internal error and rejects the entry.
bool VerifyTableEntry(uint8_t verify, Instruction* ins) {
    const int n = LookupOpcodeOperandCount(ins);
    OperandName* op1 = n >= 1 ? ins->operands[0] : nullptr;
    // Taken only if the opcode itself has a second operand, so that a segment operand stored in
    // this place is not tested as one.
    OperandName* op2 = n >= 2 ? ins->operands[1] : nullptr;
    const uint8_t op = ins->head.opcode;
    const uint8_t level = ProcessorLevel();
    // The bit of TSW_EBX_DATA_BASE. When data is addressed through EBX, the conditions that want a
    // plain memory name, V_OP1ADDR, V_OP1LOC and V_RESLOC, fail.
    const bool ebx_reserved = (cg_options.target_switches & 0x1000) != 0;
    // Zero also stands for a second operand that is no constant, so the cases below test c2
    // together with the value.
    const uint32_t v2 = IsIntConst(op2) ? ConstBits(op2) : 0;
    const bool c2 = IsIntConst(op2);
    switch (verify) {
        case V_NO:
            return true;
        case V_80186:
            return level > 0;
        case V_CMPEQ:
            return op == O_EQ || op == O_NE;
        case V_DIFF_TYPES:
            return op1 != nullptr && ins->result != nullptr &&
                   op1->type_class != ins->result->type_class;
        case V_HIGHEQLOW:
            // 0x00050005 passes, as do 0 and 0xffffffff; 0x00000005 does not.
            return IsIntConst(op1) && (ConstBits(op1) >> 16) == (ConstBits(op1) & 0xffff);
        case V_OFFSETZERO:
            // A symbol as base would add its own address, so the displacement is known to be zero
            // only without a base or with a register as base.
            return op1 != nullptr && op1->cls == N_INDEXED && op1->i.offset == 0 &&
                   (op1->i.base == nullptr || (op1->i.x_flags & X_BASE_IS_REGISTER) != 0);
        case V_OP1ADDR:
        case V_OP1LOC:
            return !ebx_reserved && op1 != nullptr && op1->cls == N_MEMORY;
        case V_OP1ONE:
            return IsIntConstValue(op1, 1);
        case V_OP1ZERO:
            return IsIntConstValue(op1, 0);
        case V_OP2HIGH_B_ZERO:
            return c2 && (v2 & 0xff00) == 0;
        case V_OP2LOW_B_FF:
            return c2 && (v2 & 0xff) == 0xff;
        case V_OP2LOW_B_ZERO:
            return c2 && (v2 & 0xff) == 0;
        case V_OP2LOW_W_FFFF:
            return c2 && (v2 & 0xffff) == 0xffff;
        case V_OP2NEG:
            // Negating 0x8000 in a word or 0x80000000 in a dword gives the same value back, so
            // neither can be replaced by its opposite. The second has a zero low word and needs
            // its own test.
            return c2 && static_cast<int32_t>(v2) < 0 && (v2 & 0xffff) != 0x8000 &&
                   v2 != 0x80000000;
        case V_OP2ONE:
            return c2 && v2 == 1;
        case V_OP2TWO:
            return c2 && v2 == 2;
        case V_OP2ZERO:
            return c2 && v2 == 0;
        case V_RESLOC:
            return !ebx_reserved && ins->result != nullptr && ins->result->cls == N_MEMORY;
        case V_SAME_LOCN:
            return AreSameStackAddress(op1, ins->result);
        case V_BYTESHIFT:
            return (op == O_LSHIFT || ins->type_class == TypeClass::U4) && c2 && v2 == 8 &&
                   !IsRegisterName(op1) && !IsRegisterName(ins->result);
        case V_CYP2SHIFT:
            return c2 && v2 == 8 && level == 0 && (ins->head.live.regs & (AL | AH)) == 0;
        case V_CYP4SHIFT:
            return c2 && v2 >= 16;
        case V_OP2HIGH_B_FF:
            return c2 && (v2 & 0xff00) == 0xff00;
        case V_OP2HIGH_W_FFFF:
            return c2 && (v2 >> 16) == 0xffff;
        case V_OP2HIGH_W_ZERO:
            return c2 && (v2 >> 16) == 0;
        case V_OP2LOW_W_ZERO:
            return c2 && (v2 & 0xffff) == 0;
        case V_U_TEST:
            return c2 && v2 == 0 && (op == O_EQ || op == O_NE || ins->type_class == TypeClass::U4);
        case V_CMPTRUE:
            if (!IsDecidableCompare(ins)) return false;
            // A value is never below the smallest of its class nor above the largest, so an
            // unsigned x >= 0 or a U1 x <= 255 is true whatever x holds.
            if (op == O_GE) return CompareAgainst(ins, op2, SmallestOf(ins->type_class));
            if (op == O_LE) return CompareAgainst(ins, op2, LargestOf(ins->type_class));
            return op == 48 && c2 && v2 == 0;
        case V_CMPFALSE:
            if (!IsDecidableCompare(ins)) return false;
            // The opposites of the bounds in V_CMPTRUE: an unsigned x < 0 or an I1 x > 127 cannot
            // hold.
            if (op == O_LT) return CompareAgainst(ins, op2, SmallestOf(ins->type_class));
            if (op == O_GT) return CompareAgainst(ins, op2, LargestOf(ins->type_class));
            return op == 47 && c2 && v2 == 0;
        case V_OP2PTR:
            return op2 != nullptr &&
                   (op2->type_class == TypeClass::CP || op2->type_class == TypeClass::PT);
        case V_SPEED:
            return !FavoursSize();
        case V_SIZE:
            return FavoursSize();
        case V_DIV_BUG:
            return level <= 1 && ins->type_class != TypeClass::U1 &&
                   ins->type_class != TypeClass::U2;
        case V_OP1SP:
            return IsStackPointerName(op1);
        case V_WORDREG_AVAIL: {
            const RegisterSet words = AX | BX | CX | DX | SI | DI;
            // True while at least one of the six is not live; BP and SP are not counted as
            // available.
            return (ins->head.live.regs & words) != words;
        }
        case V_LEA:
            return IsLeaOperation(ins, op1, op2);
        case V_SWAP_GOOD:
            return IsSwapGood(ins, op1, op2);
        case V_OP1RELOC:
            return IsAddrConst(op1);
        case V_AC_BETTER:
            // An immediate from -128 to 127 fits the sign-extended byte form, so 127 fails here
            // and 128 passes. An address constant needs its full width.
            return IsAddrConst(op2) ||
                   (c2 && (static_cast<int32_t>(v2) < -128 || static_cast<int32_t>(v2) > 127));
        case V_OP2_FFFFFFFF:
            return c2 && v2 == 0xffffffff;
        case V_LSHONE:
            return level > 1 && op == O_LSHIFT && c2 && v2 == 1;
        case V_SAME_TYPE: {
            // A constant, or a missing first operand, is taken to have the instruction's own
            // class.
            const TypeClass c1 =
                op1 == nullptr || op1->cls == N_CONSTANT ? ins->type_class : op1->type_class;
            return ins->result != nullptr && c1 == ins->result->type_class;
        }
        case V_OP2POW2:
            return IsPowerOfTwoOperand(op2, ins->type_class);
        case V_OP2POW2_286:
            return level > 1 && IsPowerOfTwoOperand(op2, ins->type_class);
        case V_OP2TWO_SIZE:
            return FavoursSize() && c2 && v2 == 2;
        case V_GOOD_CLR:
            return ins->result == op1 ||
                   (level >= 4 && !FavoursSize() && !HoldsFrameBase(ins->result));
        case V_LEA_GOOD:
            return !FavoursSize() && IsLeaOperation(ins, op1, op2);
        case V_P5_FXCH:
            return level >= 5 && !FavoursSize();
        case V_CYP_SEX:
            return IsCypSexGood(ins, op1);
        case V_OP2HIGH_W_FFFF_REG:
            return !HoldsFrameBase(op1) && c2 && (v2 >> 16) == 0xffff;
        case V_OP2HIGH_W_ZERO_REG:
            return !HoldsFrameBase(op1) && c2 && (v2 >> 16) == 0;
        case V_NEGATE:
            return op == O_UMINUS;
        case V_CONSTTEMP:
            return IsConstantHoldingTemp(op1) || IsConstantHoldingTemp(op2);
        case V_INTCOMP:
            // IEEE singles order like signed integers when the constant is positive: positive
            // values keep their order, and negative ones have the top bit set and so compare
            // below. Among negative values the order is reversed, hence the demand on the sign.
            return op == O_EQ || op == O_NE ||
                   (IsCompareOpcode(op) && ins->type_class == TypeClass::FS &&
                    ins->result == nullptr && IsPositiveFloatConst(op2));
        case V_80386:
            return level >= 3;
        case V_SWAP_GOOD_386:
            return level > 2 && IsSwapGood(ins, op1, op2);
        default:
            ReportInternalError(IE_VERIFY_CODE);
            return false;
    }
}

// Number of the register list for a compare that stores its outcome in a result; it takes the
// place of the list in the entry's class. Zero leaves that list in force.
uint8_t ConditionResultRegisterList(const Instruction* ins) {
    return IsCompareOpcode(ins->head.opcode) && ins->result != nullptr ? 4 : 0;
}

// Works in two steps. The loop checks the fixed registers and only notes the lists for undecided
// operands; conflicts are narrowed after all three positions have passed, so a refused entry
// leaves them untouched.
bool ApplyRegisterClass(Instruction* ins, const SelectionEntry* entry, uint32_t mask) {
    const uint8_t* row = RegClassRow(entry->reg_class);
    const Slot slots[] = {{kResultShift, RC_RESULT, ins->result},
                          {kOp1Shift, RC_OP1, ins->operands[0]},
                          {kOp2Shift, RC_OP2, ins->operands[1]}};
    uint8_t pending[3] = {0, 0, 0};
    for (int s = 0; s < 3; ++s) {
        const uint32_t cls = ClassNibble(mask, slots[s].shift);
        const uint8_t list = row[slots[s].column];
        if (list == 0) continue;
        if (cls == CLS_R) {
            // An entry that takes any class in this position accepts a fixed register outside its
            // list as well.
            if (ClassNibble(entry->class_mask, slots[s].shift) == CLS_ANY) continue;
            const RegisterSet* r = GetRegisterList(list);
            while (r != nullptr && *r != 0 && *r != slots[s].name->r.regs) ++r;
            // The list ends with a zero, and reaching it means the register is not allowed. The
            // match is on the whole register set, so an overlapping register of another width does
            // not count.
            if (r != nullptr && *r == 0) return false;
        } else if (cls == CLS_U) {
            pending[s] = list;
        }
    }
    // A reduction rewrites the instruction, which is then selected again, so narrowing the
    // conflicts for the present form could restrict them for nothing.
    if (!IsReductionCode(entry->generate)) {
        if (ClassNibble(mask, kResultShift) == CLS_U) {
            const uint8_t condition = ConditionResultRegisterList(ins);
            const uint8_t list = condition != 0 ? condition : pending[0];
            if (list != 0) RestrictConflictClass(ins, ins->result, list);
        }
        if (pending[1] != 0) RestrictConflictClass(ins, ins->operands[0], pending[1]);
        if (pending[2] != 0) RestrictConflictClass(ins, ins->operands[1], pending[2]);
    }
    return true;
}

namespace {

// The choice from a given entry on; null when the table has none.
const SelectionEntry* ChooseEntryFrom(Instruction* ins, const SelectionEntry* first,
                                      bool* indexed) {
    // Must come before the mask is computed, which may change the state to undecided.
    ins->head.state = SEL_SELECTED;
    const SelectionEntry* table = reinterpret_cast<const SelectionEntry*>(ins->table);
    if (table == nullptr) return nullptr;
    const uint32_t mask = ComputeOperandClassMask(ins, indexed);
    const SelectionEntry* chosen = nullptr;
    // The walk has no count and relies on the catch-all entry that ends a table; that entry is
    // itself tried before the loop stops.
    for (const SelectionEntry* e = first != nullptr ? first : table;; ++e) {
        const bool last = IsCatchAllEntry(*e);
        // An entry fits when it accepts each bit the operands show; a bit left over is a class or
        // an equality it does not take.
        if ((mask & ~e->class_mask) == 0) {
            const bool rejected =
                e->verify != V_NO && (!VerifyTableEntry(e->verify & kVerifyMask, ins) ||
                                      ((e->verify & NVI) != 0 && TouchesVolatileOperand(ins)));
            if (!rejected) {
                // Recorded before the register class is tried. If that fails and no later entry
                // fits, this one stands as the choice, both here and in the instruction.
                chosen = e;
                ins->u.gen_table = e;
                if (e->reg_class == RG_NONE || ApplyRegisterClass(ins, e, mask)) {
                    // The register class rows are applied to the result and two operands, so the
                    // third operand of this opcode is restricted here, by whether it is a pointer.
                    if (ins->head.opcode == 42 && ins->operands[2] != nullptr) {
                        const TypeClass c = ins->operands[2]->type_class;
                        RestrictConflictClass(ins, ins->operands[2],
                                              c == TypeClass::CP || c == TypeClass::PT ? 0 : 15);
                    }
                    break;
                }
            }
        }
        if (last) break;
    }
    return chosen;
}

void EnsureTable(Instruction* ins) {
    // The table is looked up once and kept. Code that changes the opcode or type class has to
    // clear it, or the instruction is matched against its former table. MarkInsNoCode uses this to
    // make its choice last.
    if (ins->table == nullptr)
        ins->table = reinterpret_cast<SelectionTable*>(
            const_cast<SelectionEntry*>(LookupSelectionTable(ins)));
}

// The clobbered registers of the entry's class join the instruction's zap.
void AddClobbers(Instruction* ins, const SelectionEntry* e) {
    const uint8_t list = RegClassRow(e->reg_class)[RC_CLOBBERED];
    if (list == 0) return;
    // Starts from the registers already in the zap, so earlier clobbers are kept and selecting the
    // same entry again adds nothing new.
    RegisterSet regs = ins->zap != nullptr ? ins->zap->r.regs : 0;
    for (const RegisterSet* r = GetRegisterList(list); r != nullptr && *r != 0; ++r) regs |= *r;
    ins->zap = MakeRegName(regs);
}

}  // namespace

// Chooses and records an entry but runs no reduction, adds no clobbers and loads no indexes,
// unlike SelectInstruction.
const SelectionEntry* SelectTableEntry(Instruction* ins, void*, int) {
    EnsureTable(ins);
    bool indexed = false;
    return ChooseEntryFrom(ins, nullptr, &indexed);
}

// Returns the instruction from which the caller goes on, which may be a rewritten one or a load
// placed ahead of this one. The caller tells by its state whether it still has to be selected.
Instruction* SelectInstruction(Instruction* ins) {
    EnsureTable(ins);
    bool indexed = false;
    const SelectionEntry* from = nullptr;
    for (;;) {
        const SelectionEntry* e = ChooseEntryFrom(ins, from, &indexed);
        if (e != nullptr && IsReductionCode(e->generate)) {
            Instruction* next = RunReduction(ins);
            // Nothing follows a catch-all in its table, so its reduction is final even if it
            // changed nothing; going on to the next entry would leave the table.
            if (ReductionApplied(ins, next) || IsCatchAllEntry(*e)) return next;
            // The reduction did not apply: the next fitting entry is taken.
            from = e + 1;
            continue;
        }
        if (e != nullptr && e->generate != G_NO) AddClobbers(ins, e);
        Instruction* first = ins;
        if (indexed && e != nullptr && e->generate != G_NO) {
            // An index sent to memory since the last selection is loaded.
            Instruction* before = ins->head.prev;
            LoadMemoryBasedIndexes(ins);
            // Loads inserted ahead of the instruction have to be selected too, so the answer moves
            // back to the first of them.
            if (ins->head.prev != before) first = before->head.next;
        }
        if (!indexed && !HasSegmentOperand(ins)) {
            ins->t.index_needs = 0;
            return ins;
        }
        if (HasSegmentOperand(ins)) {
            // When no new instruction was needed the answer falls back to first, so that index
            // loads made above are not skipped.
            Instruction* forced = ForceSegmentOperandToRegister(ins);
            return forced != ins ? forced : first;
        }
        return first;
    }
}

// A single step: if the reduction does not apply, later entries are not tried as they are in
// SelectInstruction.
Instruction* SelectAndReduce(Instruction* ins) {
    const SelectionEntry* e = SelectTableEntry(ins, nullptr, 0);
    return e != nullptr && IsReductionCode(e->generate) ? RunReduction(ins) : ins;
}

void ReselectTableEntry(Instruction* ins) {
    const SelectionEntry* previous = ins->u.gen_table;
    const SelectionEntry* e = SelectTableEntry(ins, nullptr, 0);
    // A reduction is not run here, so its entry would not describe code that can be generated; the
    // earlier choice is put back.
    if (e != nullptr && IsReductionCode(e->generate)) ins->u.gen_table = previous;
    // Leaves the instruction open, so that the next pass over the block selects it in full.
    ins->head.state = SEL_NOT_SELECTED;
}

// Returns how many instructions still have an undecided operand, or -1 if it stopped early because
// memory ran short. A nonzero finish carries on regardless.
int ReselectBlocks(BasicBlock* first, int finish) {
    int undecided = 0;
    for (BasicBlock* b = first; b != nullptr; b = b->next_block) {
        BlipPhaseGenerate();
        Instruction* ins = b->head.next;
        while (ins != nullptr && ins->head.opcode != OP_BLOCK) {
            // A block can take long (reductions add instructions): the
            // break key is honoured between instructions too.
            BlipCheck();
            if (finish == 0 && IsMemoryShort()) return -1;
            Instruction* done = SelectInstruction(ins);
            if (done->head.state != SEL_NOT_SELECTED) {
                if (done->head.state == SEL_UNDECIDED) ++undecided;
                ins = done->head.next;
            } else {
                // The answer is not stepped over but goes round the loop again. It is counted
                // there if undecided, and instructions the reduction added behind it are reached
                // in turn.
                ins = SelectInstruction(done);
            }
        }
    }
    return undecided;
}

int ReselectAllEntries(int finish) {
    return ReselectBlocks(routine.blocks, finish);
}

// Sets the table as well as the entry, so a later selection stays in the no-code table, and
// IsDecidableCompare can recognise the instruction by its table.
void MarkInsNoCode(Instruction* ins) {
    const SelectionEntry* none = TableOfSet(kNoCodeTable, false);
    ins->table = reinterpret_cast<SelectionTable*>(const_cast<SelectionEntry*>(none));
    ins->u.gen_table = none;
}

bool DoesInsGenerateCode(const Instruction* ins) {
    // An instruction with no entry chosen yet counts as generating code. The opcode is tested
    // first, so that a block head is not read as if it had an entry.
    return !(ins->head.opcode != OP_BLOCK && ins->u.gen_table != nullptr &&
             ins->u.gen_table->generate == G_NO);
}

uint32_t GetTimingWord(const Instruction* ins) {
    const SelectionEntry* e = ins->u.gen_table;
    // Zero stands for no timing: either nothing has been selected, or the entry's timing class
    // lies outside the arrays.
    if (e == nullptr || e->timing >= kTimingClassCount) return 0;
    return ProcessorLevel() >= 5 ? kTiming5Up[e->timing] : kTimingBelow5[e->timing];
}

// The catch-all of the 4-byte compare table: a compare that no real form
// took.
bool UsesCatchAllCompareEntry(const Instruction* ins) {
    const TableSpan t = GetTableSpan(38, false);
    // The catch-all is the last entry of the table. Comparing addresses means that a catch-all of
    // another table does not match.
    return ins->u.gen_table != nullptr && ins->u.gen_table == t.first + t.count - 1;
}
