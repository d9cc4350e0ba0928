// The x87 walk: after allocation every floating instruction that selected
// G_UNKNOWN gets its concrete x87 entry by the kinds of its operands, with
// the loads, stores and exchanges the stack needs inserted around it.
// Requires: stack positions allocated.  Invalidates: live sets.
#include "cg/x86/fpu_tables.h"

#include "cg/blocks.h"
#include "cg/flow_edit.h"
#include "cg/internal_errors.h"
#include "cg/list_edit.h"
#include "cg/name_tables.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/fpu_stack.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection_tables.h"

namespace {

// Turns each code-producing instruction whose entry is still G_UNKNOWN into a concrete x87 form.
// InitFpuGenerateTables sets the shared names for ST(0) and ST(1), then walks the blocks;
// SelectFunctionEntry renames operands to top-relative positions, sorts them into kinds and hands
// them by opcode to the selector for moves, binaries, compares or functions. The selectors insert
// loads, exchanges and stores through the helpers below, which give what they insert matching
// stk_entry and stk_exit depths. The remaining functions change an already selected entry or print
// it.
struct FpuEntryRow {
    SelectionEntry entry;
    const char* form;
};

constexpr uint32_t Properties(uint32_t p) {
    return p << 14;
}

// The macro ignores its index argument, so a row's place in fpu_tables.def is what ties it to its
// FE_ constant; a row out of order would select another entry.
const FpuEntryRow kFpuEntries[kFpuEntryCount] = {
#define FPU_ENTRY(index, generate, timing, properties, form) \
    {{Properties(properties), 0, generate, 0, timing}, form},
#include "cg/x86/fpu_tables.def"
#undef FPU_ENTRY
};

// Operand kinds.
constexpr int K_ST0 = 0, K_MEMORY = 3, K_CONSTANT = 4, K_NONE = 5;
// Result kinds.
constexpr int R_ON_STACK = 0, R_MEMORY = 2, R_NONE = 3;

constexpr uint32_t IE_MOVE_FROM_ST1 = 8, IE_MOVE_KIND = 9, IE_BINARY_DEEP = 10, IE_BINARY_KIND = 11,
                   IE_COMPARE_DEEP = 12, IE_COMPARE_KIND = 13;

constexpr uint8_t kMul = 5, kDiv = 7;

OperandName* st0_name = nullptr;
OperandName* st1_name = nullptr;

bool IsX87Register(const OperandName* n) {
    return IsX87RegisterName(n);
}

void SetEntry(Instruction* ins, int index) {
    ins->u.gen_table = &kFpuEntries[index].entry;
    ins->head.state = 2;
}

// The entry of a binary triple for the instruction's operation.
int TripleEntry(const Instruction* ins, int first) {
    // A triple lies in the table as add and subtract, multiply, divide: for a division, FE_RNFBIN
    // yields FE_RNFBIN + 2.
    if (ins->head.opcode == kMul) return first + 1;
    if (ins->head.opcode == kDiv) return first + 2;
    return first;
}

int OperandKind(const OperandName* n) {
    if (n == nullptr) return K_NONE;
    if (n->cls == N_CONSTANT) return K_CONSTANT;
    if (IsX87Register(n)) {
        int k = StackPositionOf(n);
        // Everything deeper than ST(1) is one kind, 2. The move and two-operand selectors have no
        // case for it and report an internal error.
        return k >= 2 ? 2 : k;
    }
    return K_MEMORY;
}

bool IsCompare(const Instruction* ins) {
    return ins->head.opcode >= 47 && ins->head.opcode <= 54;
}

// The two-operand selectors fold the kinds into k1 * 5 + k0: memory as operand 0 with ST(0) as
// operand 1 gives 3, the other way round 15.
struct Kinds {
    int k0, k1, result;
};

// Positions were handed out from the bottom of the stack: rename them to
// the top-relative form first.
Kinds ComputeFpuOperandKinds(Instruction* ins) {
    for (int i = 0; i < 2 && i < ins->num_operands; ++i) {
        OperandName* op = ins->operands[i];
        if (!IsX87Register(op)) continue;
        int k = StackPositionOf(op);
        // With entry depth 2, ST(1) stays ST(1) and ST(2) becomes ST(0). ST(0) already means the
        // top and is left alone. The renaming must happen once per instruction: at depth 3, ST(1)
        // becomes ST(2), and a second run would turn it back.
        if (k >= 1) ins->operands[i] = StackRegisterName(ins->stk_entry - k);
    }
    Kinds kinds{OperandKind(ins->num_operands > 0 ? ins->operands[0] : nullptr),
                OperandKind(ins->num_operands > 1 ? ins->operands[1] : nullptr), R_MEMORY};
    if (IsCompare(ins)) {
        kinds.result = R_NONE;
    } else if (IsX87Register(ins->result)) {
        ins->result = st0_name;
        kinds.result = R_ON_STACK;
    }
    return kinds;
}

Instruction* NewFpuInstruction(int entry, OperandName* op, OperandName* result, TypeClass cls) {
    Instruction* ins = MakeInstruction(41, op, nullptr, result, cls, cls, op != nullptr ? 1 : 0);
    SetEntry(ins, entry);
    return ins;
}

// A store before a conversion to integer truncates: chop the top first.
void InsertChopBeforeStore(Instruction* ins) {
    // Opcode 40 keeps the rounding in force. For the others an integer store would round by the
    // control word: in the default mode 2.75 would be stored as 3, not 2. A floating result needs
    // no chop.
    if (ins->head.opcode == 40) return;
    TypeClass cls = ins->result != nullptr ? ins->result->type_class : ins->type_class;
    if (cls == TypeClass::FS || cls == TypeClass::FD || cls == TypeClass::FL) return;
    Instruction* chop = NewFpuInstruction(FE_FCHOP, nullptr, nullptr, ins->base_type_class);
    chop->head.opcode = 0;
    chop->stk_entry = chop->stk_exit = ins->stk_entry;
    InsertInstructionBefore(ins, chop);
}

void SelectFpuGenerateEntry(Instruction* ins, Kinds k) {
    switch (k.k0 * 3 + k.result) {
        case 0:
            MarkInsNoCode(ins);
            break;
        case 2:
            InsertChopBeforeStore(ins);
            SetEntry(ins, FE_MFST);
            break;
        case 9:
            SetEntry(ins, FE_MFLD);
            break;
        case 11:
        case 14:
            // The instruction becomes an empty place between a load and a store: from depth 0, the
            // load goes 0 to 1 and the store 1 to 0. The chop must come after the load and before
            // ResultToTop, because it reads the class of the result that ResultToTop replaces. A
            // constant is 0 or 1 and has nothing to chop.
            LoadOperandToTop(ins, k.k0, 0);
            if (k.k0 == K_MEMORY) InsertChopBeforeStore(ins);
            MarkInsNoCode(ins);
            ResultToTop(ins);
            break;
        case 12:
            // Any nonzero int_low loads 1.0, so a constant that reaches this point must be 0 or 1.
            SetEntry(ins, ins->operands[0]->c.int_low != 0 ? FE_FLD1 : FE_FLDZ);
            ins->result = st0_name;
            break;
        case 3:
        case 5:
            ReportInternalError(IE_MOVE_FROM_ST1);
            break;
        default:
            ReportInternalError(IE_MOVE_KIND);
            break;
    }
}

bool IsDeepCase(int key) {
    return key == 6 || key == 8 || key == 9 || key == 16 || key == 21 || key == 24;
}

void SelectBinaryEntry(Instruction* ins, Kinds k) {
    // Subtraction and division are not symmetric, so each case must reach the form whose direction
    // matches operand 0 op operand 1.
    int key = k.k1 * 5 + k.k0;
    switch (key) {
        case 0:
            SetEntry(ins, TripleEntry(ins, FE_RNFBIN));
            break;
        case 1:
            SetEntry(ins, TripleEntry(ins, FE_RNFBINP));
            break;
        case 4:
            // The load pushes the old ST(0) down to ST(1), which puts operand 0 above operand 1.
            // That is the stack of case 5, hence the same names and entry.
            LoadOperandToTop(ins, K_CONSTANT, 0);
            ins->operands[0] = st1_name;
            SetEntry(ins, TripleEntry(ins, FE_RRFBINP));
            break;
        case 5:
            SwapOperands(ins);
            SetEntry(ins, TripleEntry(ins, FE_RRFBINP));
            break;
        case 3:
            SetEntry(ins, TripleEntry(ins, FE_MRFBIN));
            break;
        case 18:
        case 19:
            LoadOperandToTop(ins, k.k0, 0);
            [[fallthrough]];
        case 15:
            SwapOperands(ins);
            SetEntry(ins, TripleEntry(ins, FE_MNFBIN));
            break;
        case 20:
            // Loading operand 1 leaves operand 0 in ST(1), the stack of case 1. LoadOperandToTop
            // renames only the operand it loads, so ST(1) must be set by hand.
            LoadOperandToTop(ins, k.k1, 1);
            ins->operands[0] = st1_name;
            ins->operands[1] = st0_name;
            SetEntry(ins, TripleEntry(ins, FE_RNFBINP));
            break;
        case 23:
            LoadOperandToTop(ins, k.k1, 1);
            SetEntry(ins, TripleEntry(ins, FE_MRFBIN));
            break;
        default:
            ReportInternalError(IsDeepCase(key) ? IE_BINARY_DEEP : IE_BINARY_KIND);
            break;
    }
}

// Later compares of the block on the same operands test the same flags.
void MirrorFollowingCompares(Instruction* ins, OperandName* a, OperandName* b) {
    for (Instruction* next = ins->head.next; !IsBlockHeader(next); next = next->head.next)
        if (IsCompare(next) && next->operands[0] == a && next->operands[1] == b)
            MirrorCondition(next);
}

void SelectCompareEntry(Instruction* ins, Kinds k) {
    int key = k.k1 * 5 + k.k0;
    // Kept before the loads below replace the operands, because later compares of the block still
    // carry these names.
    OperandName* a = ins->operands[0];
    OperandName* b = ins->operands[1];
    // Cases that select an entry and return have operand 0 in ST(0), the order the x87 compare
    // uses. Those that break have operand 1 there, so A < B must be tested as B > A, which the
    // mirroring at the end does.
    switch (key) {
        case 0:
            SetEntry(ins, FE_RCOMP);
            return;
        case 1:
            SetEntry(ins, FE_FCOMPP);
            break;
        case 3:
            SetEntry(ins, FE_MCOMP);
            break;
        case 4:
            LoadOperandToTop(ins, K_CONSTANT, 0);
            SetEntry(ins, FE_FCOMPP);
            return;
        case 5:
            SetEntry(ins, FE_FCOMPP);
            return;
        case 18:
        case 19:
            LoadOperandToTop(ins, k.k0, 0);
            [[fallthrough]];
        case 15:
            // Only the form changes: FCOMP still compares ST(0) with memory,
            // the instruction's own order.
            SwapOperands(ins);
            SetEntry(ins, FE_MCOMP);
            return;
        case 20:
            LoadOperandToTop(ins, k.k1, 1);
            SetEntry(ins, FE_FCOMPP);
            break;
        case 23:
            LoadOperandToTop(ins, k.k1, 1);
            SetEntry(ins, FE_MCOMP);
            break;
        default:
            ReportInternalError(IsDeepCase(key) ? IE_COMPARE_DEEP : IE_COMPARE_KIND);
            return;
    }
    // The x87 compares in the reverse order of the instruction's operands.
    MirrorCondition(ins);
    MirrorFollowingCompares(ins, a, b);
}

void ArrangeFunctionOperands(Instruction* ins, Kinds k) {
    int key = k.k1 * 5 + k.k0;
    // The goal is operand 0 in ST(0) and operand 1 in ST(1). Case 5 already has it and case 1
    // needs an exchange. When both need loading, operand 1 goes first so that operand 0 lands on
    // top. Case 0 copies the top, as one value serves as both operands.
    switch (key) {
        case 0:
        case 3:
        case 4:
            LoadOperandToTop(ins, k.k0, 0);
            break;
        case 5:
            break;
        case 1:
            InsertFxchBefore(ins, 1);
            break;
        case 15:
        case 20:
            LoadOperandToTop(ins, k.k1, 1);
            InsertFxchBefore(ins, 1);
            break;
        case 18:
        case 19:
        case 23:
        // Two constants (0 or 1 each): nothing folds a function of them.
        case 24:
            LoadOperandToTop(ins, k.k1, 1);
            LoadOperandToTop(ins, k.k0, 0);
            break;
        default:
            ReportInternalError(IsDeepCase(key) ? IE_BINARY_DEEP : IE_BINARY_KIND);
            return;
    }
    SetEntry(ins, FE_IFUNC);
}

void SetFunctionEntry(Instruction* ins, Kinds k, int entry) {
    // For a memory operand and a memory result from depth 0, the load goes 0 to 1, the function 1
    // to 1 and the store 1 to 0.
    if (k.k0 != K_ST0) LoadOperandToTop(ins, k.k0, 0);
    if (k.result != R_ON_STACK) ResultToTop(ins);
    ins->operands[0] = st0_name;
    ins->result = st0_name;
    SetEntry(ins, entry);
}

uint32_t ClassBytes(TypeClass cls) {
    switch (cls) {
        case TypeClass::FS:
            return 4;
        case TypeClass::FD:
            return 8;
        default:
            return 10;
    }
}

// A floating push reserves its slot and stores into [ESP].
void PushFloatValue(Instruction* ins, Kinds k) {
    TypeClass cls = ins->type_class;
    OperandName* esp = MakeRegName(reg::ESP);
    Instruction* sub =
        MakeInstruction(3, esp, MakeIntConstName(static_cast<int32_t>(ClassBytes(cls))), esp,
                        TypeClass::U4, TypeClass::U4, 2);
    SetEntry(sub, FE_SUBESP);
    InsertInstructionBefore(ins, sub);
    ins->head.opcode = 41;
    ins->result = MakeIndexName(esp, nullptr, 0, cls);
    // The kinds were computed for the push itself. The destination is now the slot reserved by the
    // subtraction, so the move selector must see a memory result.
    k.result = R_MEMORY;
    SelectFpuGenerateEntry(ins, k);
}

bool ResultDropped(const Instruction* ins) {
    return ins->result != nullptr && ins->result->cls == N_REGISTER && ins->result->r.regs == 0;
}

void SelectFunctionEntry(Instruction* ins) {
    Kinds k = ComputeFpuOperandKinds(ins);
    uint8_t op = ins->head.opcode;
    if (op == 18) {
        SetFunctionEntry(ins, k, FE_FCHS);
    } else if (op >= 19 && op <= 33) {
        SetFunctionEntry(ins, k, UsesFmathFor(op) ? FE_FMATH : FE_IFUNC);
    } else if (op == 37 || op == 40 || op == 41) {
        // A register name with an empty set counts as a memory result in ComputeFpuOperandKinds,
        // so a dropped result must be caught before the move selector would store to it.
        if (ResultDropped(ins)) {
            ins->operands[0] = st0_name;
            SetEntry(ins, FE_RFST);
        } else {
            SelectFpuGenerateEntry(ins, k);
        }
    } else if (op == 43) {
        PushFloatValue(ins, k);
    } else if (op >= 14 && op <= 17) {
        ArrangeFunctionOperands(ins, k);
        if (k.result != R_ON_STACK) ResultToTop(ins);
    } else if (k.result == R_NONE) {
        SelectCompareEntry(ins, k);
    } else {
        bool to_memory = k.result == R_MEMORY;
        SelectBinaryEntry(ins, k);
        if (to_memory) ResultToTop(ins);
    }
}

// A call's unwanted x87 result is popped.
void SelectPopForUnwantedCall(Instruction* ins) {
    if (ins->head.opcode != 55 && ins->head.opcode != 42) return;
    if ((ins->flags.call_flag & 0x04) == 0 || ins->result == nullptr) return;
    if (!IsX87Register(ins->result) || StackPositionOf(ins->result) != 0) return;
    Instruction* pop = NewFpuInstruction(FE_RFST, st0_name, nullptr, TypeClass::FD);
    pop->stk_entry = 1;
    pop->stk_exit = 0;
    InsertInstructionAfter(ins, pop);
}

bool IsUnknown(const Instruction* ins) {
    return ins->u.gen_table != nullptr && ins->u.gen_table->generate == G_UNKNOWN;
}

}  // namespace

const SelectionEntry* FpuGenerateEntry(int index) {
    return &kFpuEntries[index].entry;
}

// Chooses between FE_FMATH and FE_IFUNC for SelectFunctionEntry. Opcodes 20, 30 and 31 also need
// size_speed at 50 or below, 25 is accepted whatever the switches, and unlisted ones are refused.
bool UsesFmathFor(uint8_t opcode) {
    uint8_t level = static_cast<uint8_t>((cg_options.processor >> 4) & 0x07);
    uint32_t tsw = cg_options.target_switches;
    bool inline_math = (tsw & 0x0001) != 0 && (tsw & 0x400000) == 0;
    switch (opcode) {
        case 20:
        case 30:
        case 31:
            return level > 1 && inline_math && cg_options.size_speed <= 50;
        case 21:
        case 22:
        case 23:
        case 24:
        case 28:
            return level >= 2 && inline_math;
        case 25:
            return true;
        default:
            return false;
    }
}

// Adds only the load: the instruction's own stk_entry and operand stay as they were, and
// LoadOperandToTop updates both. The operand must not be null even for a constant, since its class
// and value are read.
Instruction* InsertStackLoad(Instruction* ins, int kind, OperandName* operand) {
    int entry = kind == K_MEMORY     ? FE_MFLD
                : kind == K_CONSTANT ? (operand->c.int_low != 0 ? FE_FLD1 : FE_FLDZ)
                                     : FE_RFLD;
    TypeClass cls = operand->type_class;
    Instruction* load = NewFpuInstruction(entry, kind == K_CONSTANT ? nullptr : operand, st0_name,
                                          IsX87Register(operand) ? TypeClass::FD : cls);
    load->stk_entry = ins->stk_entry;
    load->stk_exit = static_cast<uint8_t>(ins->stk_entry + 1);
    CopySegmentOperand(ins, load);
    InsertInstructionBefore(ins, load);
    return load;
}

void LoadOperandToTop(Instruction* ins, int kind, int index) {
    InsertStackLoad(ins, kind, ins->operands[index]);
    ins->operands[index] = st0_name;
    // Two calls in a row add up: from entry 0 the first load goes 0 to 1, the second 1 to 2, and
    // the instruction enters at 2. An operand already on the stack now lies one deeper, but its
    // name is not changed here.
    ++ins->stk_entry;
}

// Expects the instruction's stk_exit to count the value already; unlike ResultToTop it does not
// change the instruction. An exit depth of 0 is held at 0 rather than wrapping to 255.
Instruction* InsertStackStore(Instruction* ins, OperandName* operand, int kind) {
    int entry = kind == 1 ? FE_RFST : kind == 4 ? FE_MFST_UNCHANGED : FE_MFST;
    Instruction* store = NewFpuInstruction(entry, st0_name, operand, TypeClass::FD);
    store->stk_entry = ins->stk_exit;
    store->stk_exit = ins->stk_exit > 0 ? static_cast<uint8_t>(ins->stk_exit - 1) : 0;
    InsertInstructionAfter(ins, store);
    return store;
}

void ResultToTop(Instruction* ins) {
    OperandName* former = ins->result;
    ins->result = st0_name;
    // From exit depth 0 the instruction now leaves one value and the store takes it from 1 to 0,
    // so the depth after the pair is as before.
    ++ins->stk_exit;
    Instruction* store = NewFpuInstruction(FE_MFST, st0_name, former, TypeClass::FD);
    store->stk_entry = ins->stk_exit;
    store->stk_exit = static_cast<uint8_t>(ins->stk_exit - 1);
    InsertInstructionAfter(ins, store);
}

namespace {
// The exchanged register is the result: a nop's operand past its count
// would name a segment.
Instruction* MakeFxch(int i) {
    Instruction* x = NewFpuInstruction(FE_FXCH, nullptr, StackRegisterName(i), TypeClass::FD);
    x->head.opcode = 0;
    return x;
}
}  // namespace

// An exchange neither pushes nor pops, hence the equal depths. The instruction's operand names are
// not updated for the swap.
Instruction* InsertFxchBefore(Instruction* ins, int i) {
    Instruction* x = MakeFxch(i);
    x->stk_entry = x->stk_exit = ins->stk_entry;
    InsertInstructionBefore(ins, x);
    return x;
}

Instruction* InsertFxchAfter(Instruction* ins, int i) {
    Instruction* x = MakeFxch(i);
    x->stk_entry = x->stk_exit = ins->stk_exit;
    InsertInstructionAfter(ins, x);
    return x;
}

void SetRegisterLoadEntry(Instruction* ins) {
    SetEntry(ins, FE_RFLD);
}
void SetRegisterStoreEntry(Instruction* ins) {
    SetEntry(ins, FE_RFST);
}

void MakeStoreNonPopping(Instruction* ins) {
    if (ins->u.gen_table == nullptr) return;
    uint8_t g = ins->u.gen_table->generate;
    if (g != G_MFST && g != G_RFST) return;
    SetEntry(ins, g == G_MFST ? FE_MFSTNP : FE_RFSTNP);
    // The value stays on the stack, one more than a popping store leaves. Depths of later
    // instructions are not adjusted here.
    ++ins->stk_exit;
}

// Replaces the entry of a binary with a memory operand by the register entry of the same
// direction. Operands and depths are not touched.
void MakeBinaryRegisterForm(Instruction* ins) {
    if (ins->u.gen_table == nullptr) return;
    uint8_t g = ins->u.gen_table->generate;
    if (g == G_MRFBIN)
        SetEntry(ins, TripleEntry(ins, FE_RRFBIN));
    else if (g == G_MNFBIN)
        SetEntry(ins, TripleEntry(ins, FE_RNFBIN));
}

Instruction* MakeFwait() {
    Instruction* ins = NewFpuInstruction(FE_FWAIT, nullptr, nullptr, TypeClass::FD);
    ins->head.opcode = 0;
    return ins;
}

bool IsStackMapStore(const Instruction* ins) {
    return ins->u.gen_table == &kFpuEntries[FE_MFST_UNCHANGED].entry;
}

uint32_t InitFpuGenerateTables() {
    if ((cg_options.processor & 0x70) == 0) return 0;
    st0_name = StackRegisterName(0);
    st1_name = StackRegisterName(1);
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (Instruction* ins = b->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
            if (!DoesInsGenerateCode(ins)) continue;
            SelectPopForUnwantedCall(ins);
            // Instructions inserted before the current one are already behind the walk; those
            // inserted after it are visited, but their concrete entry keeps them from being
            // selected again.
            if (IsUnknown(ins)) SelectFunctionEntry(ins);
        }
    }
    return 0;
}

// ---- The stack-form dump

namespace {

const char* FloatOperationName(uint8_t opcode) {
    switch (opcode) {
        case 1:
            return "fadd  ";
        case 3:
            return "fsub  ";
        case kMul:
            return "fmul  ";
        case kDiv:
            return "fdiv  ";
        default:
            return "fop   ";
    }
}

std::string OperandText(const OperandName* n) {
    if (n == nullptr) return "";
    if (IsX87Register(n)) return "st(" + std::to_string(StackPositionOf(n)) + ")";
    switch (n->cls) {
        case N_CONSTANT:
            return "#" + std::to_string(static_cast<int32_t>(n->c.int_low));
        case N_TEMP:
            return "t" + std::to_string(n->t.temp_id);
        case N_MEMORY:
            return "m" + std::to_string(n->v.offset);
        case N_INDEXED:
            // Recurses for the index: t5 with offset 8 prints [t5+8], and a null index prints
            // [+8].
            return "[" + OperandText(n->i.index) + "+" + std::to_string(n->i.offset) + "]";
        default:
            return "r";
    }
}

}  // namespace

std::string DumpFpuStackForm(const Instruction* ins) {
    const SelectionEntry* e = ins->u.gen_table;
    // Tested before the table range, so an instruction that produces no code is reported as such
    // wherever its entry lies.
    if (e != nullptr && e->generate == G_NO) return "(no code)";
    if (e < &kFpuEntries[0].entry || e > &kFpuEntries[kFpuEntryCount - 1].entry) return "(not x87)";
    // The cast works because entry is the first member of FpuEntryRow, so both share one address.
    const FpuEntryRow* row = reinterpret_cast<const FpuEntryRow*>(e);
    std::string text = row->form;
    switch (e->generate) {
        case G_NO:
            return "(no code)";
        case G_RRFBIN:
        case G_RNFBIN:
        case G_RRFBINP:
        case G_RNFBINP:
        case G_RRFBIND:
        case G_RNFBIND:
        case G_MRFBIN:
        case G_MNFBIN:
            text += FloatOperationName(ins->head.opcode);
            break;
        case G_FMATH: {
            std::string name = InstructionName(ins->head.opcode);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            text += name;
            text.resize(6, ' ');
            break;
        }
        case G_IFUNC:
            text += InstructionName(ins->head.opcode);
            return text;
        case G_FXCH:
            return text + OperandText(ins->result);
        default:
            break;
    }
    std::string operands;
    for (int i = 0; i < ins->num_operands && i < 2; ++i) {
        if (ins->operands[i] == nullptr) continue;
        if (!operands.empty()) operands += ",";
        operands += OperandText(ins->operands[i]);
    }
    if (ins->result != nullptr && ins->result->cls != N_REGISTER) {
        operands += " -> " + OperandText(ins->result);
    }
    return text + operands;
}
