// The x87 stack pass: a sine and a cosine of one value computed together,
// the floating temporaries that may live on the stack between one x87
// instruction and the next, their stack positions by depth, and integer
// conversions widened to what FILD and FIST accept.
// Requires: two-operand form, conflicts.  Invalidates: live sets (recomputed).
#include "cg/x86/fpu_stack.h"

#include "cg/blocks.h"
#include "cg/internal_errors.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/core_services.h"
#include "cg/x86/fpu_predicates.h"
#include "cg/x86/register_model.h"
#include "cg/x86/segment_operands.h"

namespace {

// Rewrites one routine's floating instructions in steps driven by RunFpuStackPass. Sine and cosine
// pairs are joined first; then temporaries with a range between two adjacent instructions get
// CAN_STACK, lose it again where a call or another use interferes, and are offered registers while
// a depth counter walks each block. Positions count from the bottom of the stack, and stk_entry
// and stk_exit record the depth on either side of an instruction, which later turns the positions
// into top-relative ones. Integer conversions are widened last, after the live sets are rebuilt.
constexpr uint8_t kCos = 21, kSin = 22, kCnv = 37, kMov = 41;

// Extra stack registers of the floating functions (opcodes 14 to 33), below
// x87 level 2 and from level 2 on.
constexpr uint8_t kNeeds[20][2] = {
    {2, 2}, {2, 0}, {0, 0}, {0, 0},  // pow P5div atan2 fmod
    {0, 0}, {0, 1}, {1, 1}, {3, 1},  // neg not log cos
    {3, 1}, {2, 0}, {0, 0}, {0, 2},  // sin tan sqrt fabs
    {2, 2}, {2, 1}, {1, 2}, {2, 2},  // acos asin atan cosh
    {2, 1}, {1, 2}, {2, 2}, {2, 0},  // exp log10 sinh tanh
};

uint8_t X87Level() {
    return static_cast<uint8_t>((cg_options.processor >> 4) & 0x07);
}
// The pass runs only with an x87 targeted, where these are the plain tests.
bool IsFloatClass(TypeClass c) {
    return IsFpuClassOnX87(c);
}
bool IsFloatIns(const Instruction* ins) {
    return GetFloatResultClass(ins) != TypeClass::XX;
}
bool IsCall(const Instruction* ins) {
    return ins->head.opcode == 55 || ins->head.opcode == 42;
}
bool IsX87Register(const OperandName* n) {
    return IsX87RegisterName(n);
}
bool IsStackTemp(const OperandName* n) {
    return n != nullptr && n->cls == N_TEMP && (n->t.temp_flags & CAN_STACK) != 0;
}

// The successor is read before the visit, so the visitor may insert around the instruction or
// change it; what it inserts directly after is not itself visited.
template <typename Visit>
void ForEachInstruction(Visit visit) {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        for (Instruction* ins = b->head.next; !IsBlockHeader(ins);) {
            Instruction* next = ins->head.next;
            visit(b, ins);
            ins = next;
        }
}

// ---- Sine and cosine of one value

void PairSinCos() {
    if (X87Level() < 2) return;
    ForEachInstruction([](BasicBlock*, Instruction* ins) {
        uint8_t op = ins->head.opcode;
        if (op != kSin && op != kCos) return;
        OperandName* value = ins->operands[0];
        // SIN(X) into X itself changes the value the other would read.
        if (value == nullptr || InstructionMayModify(ins, value) != 0) return;
        uint8_t other = op == kSin ? kCos : kSin;
        for (Instruction* later = ins->head.next; !IsBlockHeader(later); later = later->head.next) {
            if (later->head.opcode == other && later->operands[0] == value &&
                later->type_class == ins->type_class) {
                OperandName* temp = AllocTemp(ins->type_class);
                // For s = SIN(X) and a later c = COS(X), the cosine goes into a temporary right
                // after the sine, and the later instruction becomes c = temporary. Values are
                // matched by name pointer, so equal values under different names do not pair.
                InsertInstructionAfter(ins, MakeUnary(other, value, temp, ins->type_class));
                later->head.opcode = kMov;
                later->operands[0] = temp;
                fpu_stack_state.paired = true;
                return;
            }
            if (InstructionMayModify(later, value) != 0) return;
        }
    });
}

// ---- Candidates

void MarkStackCandidates() {
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        if ((t->t.temp_flags & (ALIAS | CROSSES_BLOCKS)) != 0) continue;
        for (Conflict* c = t->t.conflicts; c != nullptr; c = c->next_of_name) {
            Instruction* def = c->first;
            Instruction* use = c->last;
            // Definition and use must be neighbours: with nothing between them, no other
            // instruction can disturb the stack.
            if (def == nullptr || use == nullptr || def->head.next != use) continue;
            if (!IsFloatIns(def) || !IsFloatIns(use)) continue;
            if (((def->ins_flags | use->ins_flags) & 0x08) != 0) continue;
            MarkFpuStackCandidate(t);
        }
    }
}

bool RangeHasCall(const Conflict* c) {
    if (c == nullptr || c->first == nullptr) return false;
    for (const Instruction* i = c->first; !IsBlockHeader(i); i = i->head.next) {
        if (IsCall(i)) return true;
        if (i == c->last) break;
    }
    return false;
}

void RecheckName(Instruction* ins, OperandName* n) {
    if (!IsStackTemp(n)) return;
    // MarkOperandNames sets USE_IN_OTHER on temporaries that an argument reads again at its call.
    // Such a value has a second reader, and popping it at the first use would lose it.
    if ((n->t.usage & USE_IN_OTHER) != 0 || RangeHasCall(FindConflictAt(ins, n)))
        n->t.temp_flags &= ~CAN_STACK;
}

void RecheckStackCandidates() {
    ForEachInstruction([](BasicBlock*, Instruction* ins) {
        for (int i = 0; i < ins->num_operands && i < kMaxOperands; ++i)
            RecheckName(ins, ins->operands[i]);
        RecheckName(ins, ins->result);
    });
}

// ---- Depths

bool WouldOverflow(const Conflict* c, int d) {
    for (const Instruction* i = c->first; i != nullptr && !IsBlockHeader(i); i = i->head.next) {
        // The depth, the function's extra registers and the operands must together stay below the
        // register count. With 8 registers, a level 1 sine (3 extra, 1 operand) passes at depth 3,
        // as 3 + 3 + 1 = 7, and is refused at depth 4.
        if (d + FpuNeeds(i->head.opcode) + i->num_operands >= StackRegisterCount) return true;
        if (i == c->last) break;
    }
    return false;
}

// A conversion between FS and FD reads its operand from the stack.
void StackConversionOperand(Instruction* ins) {
    if (ins->head.opcode != kCnv) return;
    bool fs_fd = (ins->type_class == TypeClass::FS && ins->base_type_class == TypeClass::FD) ||
                 (ins->type_class == TypeClass::FD && ins->base_type_class == TypeClass::FS);
    OperandName* op = ins->operands[0];
    if (!fs_fd || op == nullptr || op->cls == N_REGISTER || IsStackTemp(op)) return;
    // The load becomes a move of its own and takes the operand's segment along. Its temporary is
    // marked directly because MarkStackCandidates has already run.
    OperandName* temp = AllocTemp(ins->type_class);
    temp->t.temp_flags |= CAN_STACK;
    Instruction* move = MakeMove(op, temp, ins->type_class);
    MoveSegmentForOperand(ins, move, 0);
    InsertInstructionBefore(ins, move);
    ins->operands[0] = temp;
}

int CountPoppedRegisters(const Instruction* ins) {
    int n = 0;
    for (int i = 0; i < ins->num_operands && i < 2; ++i) {
        const OperandName* op = ins->operands[i];
        if (!IsX87Register(op)) continue;
        // T * T names one register twice but removes one value: ST(1), ST(1) counts 1, while
        // ST(1), ST(2) counts 2.
        if (i == 1 && IsX87Register(ins->operands[0]) && ins->operands[0]->r.regs == op->r.regs)
            continue;
        ++n;
    }
    return n;
}

void AssignStackDepths() {
    uint16_t sequence = 0;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        int d = 0;
        for (Instruction* ins = b->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
            if (IsCall(ins) && (ins->flags.call_flag & 0x04) != 0 && IsX87Register(ins->result) &&
                StackPositionOf(ins->result) == 0 && d > 0)
                --d;
            StackConversionOperand(ins);
            bool first_offered = false;
            for (int i = 0; i < ins->num_operands && i < kMaxOperands; ++i) {
                OperandName* op = ins->operands[i];
                // T * T: the offer for the first operand renamed the second
                // too; it is the same stack value, counted once.
                if (i == 1 && first_offered && IsX87Register(op) &&
                    ins->operands[0]->r.regs == op->r.regs)
                    continue;
                if (IsX87Register(op)) {
                    // A call's parameter set may name several stack
                    // registers; its exit lowers the depth by as many.
                    d += CountStackRegisters(op->r.regs);
                    continue;
                }
                if (!IsStackTemp(op) || !IsFloatClass(op->type_class) ||
                    (op->t.usage & (USE_IN_OTHER | USE_ADDRESS)) != 0)
                    continue;
                // ST(d + 1) must exist: with 8 registers, depth 6 still gives ST(7) and depth 7 is
                // refused.
                if (d < 0 || d >= StackRegisterCount - 1) continue;
                Conflict* c = FindConflictAt(ins, op);
                if (c == nullptr) continue;
                ExtendConflictRange(op, b, ins);
                if (WouldOverflow(c, d)) continue;
                // The answer only says whether live sets need no repair: the
                // range is renamed either way, and the exit below pops the
                // renamed operand as any x87 register.
                TryConflictRegister(c, reg::ST(d + 1), op);
                fpu_stack_state.offered = true;
                if (!IsX87Register(ins->operands[i])) continue;
                first_offered = i == 0;
                // At depth 0 a temporary becomes ST(1) and the entry depth 1;
                // ComputeFpuOperandKinds later turns that into ST(1 - 1), the top.
                ++d;
            }
            // The entry depth counts the operands the instruction finds on
            // the stack, so that positions rename to ST(entry - k).
            ins->stk_entry = static_cast<uint8_t>(d < 0 ? 0 : d);
            if (X87Level() >= 3) {
                // An instruction entered with an empty stack starts a new number, so those sharing
                // stack values share one: entry depths 0, 1, 0 are numbered 1, 1, 2. The numbering
                // runs on across blocks.
                if (d == 0) ++sequence;
                ins->sequence = sequence;
            }
            if (IsCall(ins))
                d -= CountStackRegisters(ins->operands[0] != nullptr &&
                                                 ins->operands[0]->cls == N_REGISTER
                                             ? ins->operands[0]->r.regs
                                             : 0);
            else
                d -= CountPoppedRegisters(ins);
            ins->stk_exit = static_cast<uint8_t>(d < 0 ? 0 : d);
        }
        // One value may stay behind at the end of a RETURN block; any other depth left over,
        // negative included, is an internal error.
        if (d == 1 && (b->cls & RETURN) != 0) d = 0;
        if (d != 0) ReportInternalError(IE_FPU_STACK_LEFT);
    }
}

// ---- Conversions FILD and FIST can do

bool IsIntegerClass(TypeClass c) {
    // Relies on the order of TypeClass: whatever sorts up to I8 is taken as an integer.
    return c <= TypeClass::I8;
}

OperandName* NewMemoryTemp(TypeClass cls) {
    OperandName* t = AllocTemp(cls);
    t->t.usage |= NEEDS_MEMORY | USE_MEMORY;
    return t;
}

// FILD reads signed 16, 32 or 64-bit integers. U2 goes to I4 because 65535 would read as -1 in I2;
// U4 goes to U8 so that its top bit is not taken for a sign. Classes not listed stay as they are.
TypeClass WidenedClass(TypeClass c) {
    switch (c) {
        case TypeClass::U1:
        case TypeClass::I1:
            return TypeClass::I2;
        case TypeClass::U2:
            return TypeClass::I4;
        case TypeClass::U4:
            return TypeClass::U8;
        default:
            return c;
    }
}

void WidenOperand(Instruction* ins) {
    OperandName* op = ins->operands[0];
    TypeClass from = ins->base_type_class;
    if (op == nullptr || !IsIntegerClass(from)) return;
    TypeClass wide = WidenedClass(from);
    if (wide != from) {
        // An integer conversion extends the value into memory first. base_type_class must follow,
        // since it names what the x87 instruction now reads.
        OperandName* temp = NewMemoryTemp(wide);
        Instruction* cnv = MakeConvert(op, temp, wide, from);
        MoveSegmentForOperand(ins, cnv, 0);
        InsertInstructionBefore(ins, cnv);
        ins->operands[0] = temp;
        ins->base_type_class = wide;
        return;
    }
    // The class fits as it is and only the place matters: memory is read directly, a temporary is
    // told to take memory, and anything else goes through a new memory temporary.
    if (op->cls == N_MEMORY || op->cls == N_INDEXED) return;
    if (op->cls == N_TEMP) {
        if ((op->t.usage & HAS_MEMORY) == 0) op->t.usage |= NEEDS_MEMORY | USE_MEMORY;
        return;
    }
    OperandName* temp = NewMemoryTemp(from);
    InsertInstructionBefore(ins, MakeMove(op, temp, from));
    ins->operands[0] = temp;
}

void WidenResult(Instruction* ins) {
    OperandName* res = ins->result;
    TypeClass to = ins->type_class;
    if (res == nullptr || !IsIntegerClass(to)) return;
    TypeClass wide = WidenedClass(to);
    if (wide != to) {
        OperandName* temp = NewMemoryTemp(wide);
        // A U4 result is stored as 64 bits and its low four bytes are moved out: 3000000000
        // exceeds the signed 32-bit range but fits there. Narrower classes are converted back from
        // the wider integer.
        OperandName* part = wide == TypeClass::U8 ? MakeTempPart(temp, 0, TypeClass::U4) : temp;
        ins->result = temp;
        ins->type_class = wide;
        InsertInstructionAfter(ins, wide == TypeClass::U8 ? MakeMove(part, res, to)
                                                          : MakeConvert(part, res, to, wide));
        return;
    }
    if (res->cls == N_MEMORY || res->cls == N_INDEXED) return;
    if (res->cls == N_TEMP) {
        if ((res->t.usage & HAS_MEMORY) == 0) res->t.usage |= NEEDS_MEMORY | USE_MEMORY;
        return;
    }
    OperandName* temp = NewMemoryTemp(to);
    ins->result = temp;
    InsertInstructionAfter(ins, MakeMove(temp, res, to));
}

void WidenFloatConversions() {
    ForEachInstruction([](BasicBlock*, Instruction* ins) {
        if (ins->head.opcode != kCnv && ins->head.opcode != 40) return;
        if (IsFloatClass(ins->type_class) && IsIntegerClass(ins->base_type_class))
            WidenOperand(ins);
        else if (IsFloatClass(ins->base_type_class) && IsIntegerClass(ins->type_class))
            WidenResult(ins);
    });
}

}  // namespace

bool IsX87RegisterName(const OperandName* n) {
    return n != nullptr && n->cls == N_REGISTER && (n->r.regs & reg::kFpu) != 0;
}

// Opcodes outside 14 to 33 need nothing. Sine, opcode 22, reads row 8: 3 registers below level 2,
// 1 from there on.
int FpuNeeds(uint8_t opcode) {
    if (opcode < 14 || opcode > 33) return 0;
    return kNeeds[opcode - 14][X87Level() >= 2 ? 1 : 0];
}

OperandName* StackRegisterName(int i) {
    return MakeRegName(reg::ST(i));
}

// Gives the lowest position in the set, 1 for ST(1) with ST(2), and -1 for a name without an x87
// register.
int StackPositionOf(const OperandName* name) {
    if (!IsX87Register(name)) return -1;
    for (int i = 0; i < 8; ++i)
        if ((name->r.regs & reg::ST(i)) != 0) return i;
    return -1;
}

bool IsWithinStack(const OperandName* name) {
    int k = StackPositionOf(name);
    return k >= 0 && k < StackRegisterCount;
}

void RunFpuStackPass() {
    if (X87Level() == 0) return;
    // RecheckStackCandidates only removes marks, so it must follow the marking, and it must
    // precede the depths because AssignStackDepths does not test a range for calls.
    PairSinCos();
    MarkStackCandidates();
    RecheckStackCandidates();
    AssignStackDepths();
    if (fpu_stack_state.offered || fpu_stack_state.paired) ComputeLiveInfo();
    WidenFloatConversions();
}
