// The x87 stack: the walk's stack forms for every operand-kind pair, the
// functions by x87 level and options, the pass's stack size, sine-cosine
// pairing, candidates and depths, and the widened conversions.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "cg/flow_edit.h"
#include "cg/x86/core_services.h"
#include "cg/x86/fpu_stack.h"
#include "cg/x86/fpu_tables.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"
#include "cg/x86/selection_tables.h"
#include "tests/x86/routine_path_fakes.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/x86_fixture.h"

namespace {

using namespace reg;

// One shared entry stands for "no x87 form chosen yet". The walk replaces an instruction's pointer
// to it, so a pointer still equal to &kUnknown shows that the walk left the instruction alone.
const SelectionEntry kUnknown{0, 0, G_UNKNOWN, 0, 0};

// Each test builds instructions in the single block block_, runs the walk or the stack pass, and
// then checks the ring, the stack depths and the recorded internal errors. Table-driven tests call
// TearDown and SetUp themselves between cases, so both must work when called repeatedly within one
// test.
class Fpu : public X86Fixture {
  protected:
    // The base runs first, so the processor, stack size and block chosen here are the ones a test
    // starts with.
    void SetUp() override {
        X86Fixture::SetUp();
        routine_fakes::ResetFpu();
        cg_options.processor = 0x33;
        StackRegisterCount = 8;
        routine.blocks = &block_;
        block_.cls = 0;
    }
    void TearDown() override {
        // The stack size is a global that some tests lower, as far as 4; without this the smaller
        // stack would leak into whatever runs next.
        StackRegisterCount = 8;
        X86Fixture::TearDown();
    }
    // An operand of a kind: 0 ST(0), 1 ST(1), 3 memory, 4 the constant 1.
    OperandName* OfKind(int kind, int32_t offset = 0) {
        // The offset matters for memory alone, so callers may pass 8 for the second operand
        // whatever its kind. Two memory operands then differ, as m0 and m8. Kind 2, ST(2), serves
        // the error cases.
        switch (kind) {
            case 0:
                return MakeRegName(ST(0));
            case 1:
                return MakeRegName(ST(1));
            case 2:
                return MakeRegName(ST(2));
            case 3:
                return MakeMemName(1, offset, 0, TypeClass::FD);
            default:
                return MakeIntConstName(1);
        }
    }
    // A floating instruction waiting for its x87 form; the stack already
    // holds two values, so ST(1) and ST(2) keep their numbers.
    Instruction* Unknown(uint8_t opcode, OperandName* result, OperandName* a, OperandName* b,
                         TypeClass cls = TypeClass::FD, TypeClass from = TypeClass::FD) {
        // The instruction is already in the ring when it is returned, and the walk has not run, so
        // a test can still change its depths. The source class stays FD unless given, which makes
        // a cls of I4 a conversion from FD to I4.
        Instruction* ins = Make(opcode, cls, result, a, b);
        ins->base_type_class = from;
        ins->u.gen_table = &kUnknown;
        ins->stk_entry = 2;
        ins->stk_exit = 2;
        return Add(ins);
    }
    // Runs the walk over the block and then lists every instruction in ring order, joined by "; ".
    // Loads and stores that the walk inserted appear as entries of their own, so the string shows
    // both the forms and their order.
    std::string Walked() {
        InitFpuGenerateTables();
        std::string out;
        for (Instruction* ins : Ring()) {
            if (!out.empty()) out += "; ";
            out += DumpFpuStackForm(ins);
        }
        return out;
    }
};

// A zero error means the forms are compared; any other value means that this one error must be
// recorded, and the forms are then ignored.
struct WalkCase {
    int k0, k1;
    const char* forms;
    int error;
};

}  // namespace

// In the forms, "r" marks reversed operands and "p" a pop. A constant or second memory operand has
// to be loaded first: for kinds 3,3 m0 is pushed and m8 is added from memory. For 4,0 the pushed 1
// moves the old top to ST(1), so the add is reversed and pops.
TEST_F(Fpu, BinaryOperationsByOperandKinds) {
    const WalkCase cases[] = {
        {0, 0, "  fadd  st(0),st(0)", 0},
        {1, 0, "p fadd  st(1),st(0)", 0},
        {4, 0, "fld1  ; rpfadd  st(1),st(0)", 0},
        {0, 1, "rpfadd  st(1),st(0)", 0},
        {3, 0, "r fadd  m0,st(0)", 0},
        {0, 3, "  fadd  m8,st(0)", 0},
        {3, 3, "fld   m0;   fadd  m8,st(0)", 0},
        {4, 3, "fld1  ;   fadd  m8,st(0)", 0},
        {0, 4, "fld1  ; p fadd  st(1),st(0)", 0},
        {3, 4, "fld1  ; r fadd  m0,st(0)", 0},
        {1, 1, "", 10},
        {3, 1, "", 10},
        {4, 4, "", 10},
        {2, 0, "", 11},
        {1, 3, "", 10},
        {0, 2, "", 11},
    };
    for (const WalkCase& c : cases) {
        // Tearing down first balances the SetUp the framework has already called, and its own
        // TearDown later balances the last SetUp here. Each case thus starts with an empty block
        // and no recorded errors.
        TearDown();
        SetUp();
        Instruction* ins = Unknown(1, MakeRegName(ST(0)), OfKind(c.k0), OfKind(c.k1, 8));
        if (c.k0 == 2 || c.k1 == 2) ins->stk_entry = 4;  // bottom-relative ST(2) is ST(2)
        std::string forms = Walked();
        if (c.error != 0) {
            // The whole list is compared, so a second error from the same instruction would fail
            // the case as well.
            EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{c.error}) << c.k0 << c.k1;
            continue;
        }
        EXPECT_TRUE(RecordedInternalErrors().empty()) << c.k0 << c.k1;
        EXPECT_EQ(forms, c.forms) << c.k0 << c.k1;
    }
}

// The three operations share one form and differ by their place in it: multiply is at FE_MRFBIN +
// 1 and divide at + 2. A change in the order of the table entries would select the wrong
// operation.
TEST_F(Fpu, MultiplyAndDivideTakeTheirOwnEntryOfTheTriple) {
    Instruction* mul = Unknown(5, MakeRegName(ST(0)), OfKind(3), OfKind(0));
    Instruction* div = Unknown(7, MakeRegName(ST(0)), OfKind(3), OfKind(0));
    InitFpuGenerateTables();
    EXPECT_EQ(mul->u.gen_table, FpuGenerateEntry(FE_MRFBIN + 1));
    EXPECT_EQ(div->u.gen_table, FpuGenerateEntry(FE_MRFBIN + 2));
    EXPECT_EQ(DumpFpuStackForm(div), "r fdiv  m0,st(0)");
}

// The add itself leaves its sum in ST(0); the memory result comes from a separate popping store
// placed after it.
TEST_F(Fpu, ResultsInMemoryAreStoredFromTheTop) {
    Unknown(1, MakeMemName(1, 16, 0, TypeClass::FD), OfKind(3), OfKind(0));
    EXPECT_EQ(Walked(), "r fadd  m0,st(0); fstp  st(0) -> m16");
}

// With memory on both sides the move becomes a load and a store, and the instruction itself stays
// between them without code. With a register result the move turns into the load directly.
// Operands in ST(1) or ST(2) are refused, with errors 8 and 9.
TEST_F(Fpu, MovesConversionsAndRounding) {
    struct Case {
        uint8_t opcode;
        int k0;
        bool to_memory;
        TypeClass cls;
        const char* forms;
        int error;
    };
    const Case cases[] = {
        {41, 0, true, TypeClass::FD, "fstp  st(0) -> m16", 0},
        {41, 3, false, TypeClass::FD, "fld   m0", 0},
        {41, 3, true, TypeClass::FD, "fld   m0; (no code); fstp  st(0) -> m16", 0},
        // I = X truncates: the top is chopped before FIST.
        {37, 3, true, TypeClass::I4, "fld   m0; chop  ; (no code); fstp  st(0) -> m16", 0},
        {37, 0, true, TypeClass::I4, "chop  ; fstp  st(0) -> m16", 0},
        // Rounding stores without it.
        {40, 3, true, TypeClass::I4, "fld   m0; (no code); fstp  st(0) -> m16", 0},
        {41, 4, false, TypeClass::FD, "fld1  #1", 0},
        {41, 4, true, TypeClass::FD, "fld1  ; (no code); fstp  st(0) -> m16", 0},
        {41, 1, false, TypeClass::FD, "", 8},
        {41, 1, true, TypeClass::FD, "", 8},
        {41, 2, false, TypeClass::FD, "", 9},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        OperandName* result = c.to_memory ? MakeMemName(1, 16, 0, c.cls) : MakeRegName(ST(0));
        // The operand is FD in each case, so the rows with class I4 are conversions to an integer,
        // where opcode 37 adds the chop and opcode 40 does not.
        Instruction* ins = Unknown(c.opcode, result, OfKind(c.k0), nullptr, c.cls);
        if (c.k0 == 2) ins->stk_entry = 4;
        std::string forms = Walked();
        if (c.error != 0) {
            EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{c.error}) << c.forms;
            continue;
        }
        EXPECT_EQ(forms, c.forms);
    }
}

// The result is a register, so each move becomes the load instruction itself and no extra one is
// inserted; the dump still shows the constant as its operand.
TEST_F(Fpu, ZeroAndOneComeFromFldzAndFld1) {
    Unknown(41, MakeRegName(ST(0)), MakeIntConstName(0), nullptr);
    Unknown(41, MakeRegName(ST(0)), MakeIntConstName(1), nullptr);
    EXPECT_EQ(Walked(), "fldz  #0; fld1  #1");
}

// The x87 compares ST(0) with the other operand. If the second operand is the one on top, the test
// runs backwards and the condition has to be mirrored. In 4,0 the loaded 1 is the first operand
// and lands on top, so nothing changes; in 0,4 it is the second, so the condition is mirrored.
TEST_F(Fpu, ComparesMirrorWhenTheStackReversesTheirOrder) {
    struct Case {
        int k0, k1;
        const char* forms;
        bool mirrored;
    };
    const Case cases[] = {
        {0, 0, "fcomp st(0),st(0)", false},     {1, 0, "fcomppst(1),st(0)", true},
        {3, 0, "fcomp m0,st(0)", true},         {4, 0, "fld1;fcomppst(0),st(0)", false},
        {0, 1, "fcomppst(0),st(1)", false},     {0, 3, "fcomp m8,st(0)", false},
        {0, 4, "fld1;fcomppst(0),st(0)", true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        OperandName* a = OfKind(c.k0);
        OperandName* b = OfKind(c.k1, 8);
        Instruction* ins = Unknown(52, nullptr, a, b);  // if >
        // A second branch on the same operands with no code of its own: it uses the flags of the
        // compare before it. If the walk mirrors the first condition, it must mirror this one too,
        // or the two branches would read the same flags differently.
        Instruction* again = Add(Make(52, TypeClass::FD, nullptr, a, b));
        again->u.gen_table = FpuGenerateEntry(FE_NO);
        std::string forms;
        InitFpuGenerateTables();
        // The second branch is left out so that the string holds just the code of the compare.
        for (Instruction* i : Ring())
            if (i != again) forms += DumpFpuStackForm(i);
        std::string squeezed;
        // Blanks and semicolons are dropped on both sides, so neither the padding of the mnemonics
        // nor the lack of separators in forms affects the comparison.
        for (char ch : forms)
            if (ch != ' ' && ch != ';') squeezed += ch;
        std::string want;
        for (const char* p = c.forms; *p; ++p)
            if (*p != ' ' && *p != ';') want += *p;
        EXPECT_EQ(squeezed, want) << c.k0 << c.k1;
        uint8_t expected = c.mirrored ? MirrorConditionCode(52) : 52;
        EXPECT_EQ(ins->head.opcode, expected) << c.k0 << c.k1;
        if (c.k1 != 3) {
            EXPECT_EQ(again->head.opcode, expected) << c.k0 << c.k1;
        }
    }
    TearDown();
    SetUp();
    Unknown(52, nullptr, OfKind(1), OfKind(1));
    InitFpuGenerateTables();
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{12});
    // Starting afresh clears error 12; the list checked next must hold 13 alone.
    TearDown();
    SetUp();
    Unknown(52, nullptr, OfKind(2), OfKind(0))->stk_entry = 4;
    InitFpuGenerateTables();
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{13});
}

// Rows differ in processor, target switches and size factor. Sine is inline in the first two rows,
// while a size factor of 100 in the second turns the logarithm into a call. Clearing bit 0x0001,
// or setting 0x400000 beside it, makes both of them calls.
TEST_F(Fpu, FunctionsByX87LevelSwitchAndSizeFactor) {
    struct Case {
        uint16_t processor;
        uint32_t target;
        uint8_t size;
        bool sin_inline, log_inline;
    };
    const Case cases[] = {
        {0x23, 0x0001, 0, true, true},     {0x23, 0x0001, 100, true, false},
        {0x13, 0x0001, 0, false, false},   {0x23, 0x0000, 0, false, false},
        {0x33, 0x400001, 0, false, false},
    };
    for (const Case& c : cases) {
        cg_options.processor = c.processor;
        cg_options.target_switches = c.target;
        cg_options.size_speed = c.size;
        EXPECT_EQ(UsesFmathFor(22), c.sin_inline) << c.processor << " " << c.target;
        EXPECT_EQ(UsesFmathFor(20), c.log_inline) << c.processor << " " << c.target;
        // These two do not depend on the row: 25 is inline in all five and 26 in none.
        EXPECT_TRUE(UsesFmathFor(25));
        EXPECT_FALSE(UsesFmathFor(26));
    }
    // The last row left 0x400001 in the switches, which would keep the sine below from being
    // inline.
    cg_options = {};
    cg_options.processor = 0x33;
    cg_options.target_switches = 0x0001;
    Unknown(22, MakeMemName(1, 16, 0, TypeClass::FD), OfKind(3), nullptr);
    Unknown(18, MakeRegName(ST(0)), OfKind(0), nullptr);
    Unknown(26, MakeRegName(ST(0)), OfKind(0), nullptr);
    EXPECT_EQ(Walked(), "fld   m0; fsin  st(0); fstp  st(0) -> m16; fchs  st(0); call  acos ");
}

// The first argument must end in ST(0) and the second in ST(1). Kinds 0,1 are already in place,
// and 1,0 need an exchange. Two values that must be loaded go in reverse order, m8 before m0, so
// that the first argument is pushed last and ends on top.
TEST_F(Fpu, TwoOperandFunctionsGetTheirArgumentsInSt0AndSt1) {
    Unknown(14, MakeRegName(ST(0)), OfKind(0), OfKind(1));
    Unknown(14, MakeMemName(1, 16, 0, TypeClass::FD), OfKind(1), OfKind(0));
    Unknown(14, MakeRegName(ST(0)), OfKind(3), OfKind(3, 8));
    // Two constants (ATAN2(1D0, 0D0)): loaded as two memory operands are.
    Unknown(16, MakeRegName(ST(0)), MakeIntConstName(1), MakeIntConstName(0));
    EXPECT_EQ(Walked(),
              "call  pow  ; fxch  st(1); call  pow  ; fstp  st(0) -> m16; fld   m8; fld   m0; "
              "call  pow  ; fldz  ; fld1  ; call  atan2");
    EXPECT_TRUE(RecordedInternalErrors().empty());
}

// Two instructions go in and three come out. The call stays as it is, a pop is added for the
// result nobody wants, and the move to an empty register set turns into a pop. A value left behind
// would take up a stack register for good.
TEST_F(Fpu, ADiscardedFunctionResultIsPopped) {
    Instruction* call = Add(Make(55, TypeClass::FD, MakeRegName(ST(0))));
    call->flags.call_flag = 0x04;
    Unknown(41, MakeRegName(0), OfKind(0), nullptr);
    EXPECT_EQ(Walked(), "(not x87); fstp  st(0); fstp  st(0)");
}

// The x87 has no push to the machine stack, so 8 bytes, the size of an FD value, are reserved
// first and the value is then stored at the new stack top. The original push stays in the ring
// without code.
TEST_F(Fpu, AFloatingPushReservesItsSlot) {
    Unknown(43, nullptr, OfKind(3), nullptr);
    EXPECT_EQ(Walked(), "sub   r,#8; fld   m0; (no code); fstp  st(0) -> [r+0]");
}

// The walk has to leave the entry untouched; the test compares the pointer, not just its contents.
TEST_F(Fpu, NothingWithoutAnX87) {
    cg_options.processor = 3;
    Instruction* ins = Unknown(1, MakeRegName(ST(0)), OfKind(3), OfKind(0));
    InitFpuGenerateTables();
    EXPECT_EQ(ins->u.gen_table, &kUnknown);
}

// The walk runs first, because the rewrites start from concrete entries and not from G_UNKNOWN.
TEST_F(Fpu, RewriteServices) {
    Unknown(1, MakeRegName(ST(0)), OfKind(3), OfKind(0));
    Unknown(5, MakeRegName(ST(0)), OfKind(0), OfKind(3, 8));
    Unknown(41, MakeMemName(1, 16, 0, TypeClass::FD), OfKind(0), nullptr);
    InitFpuGenerateTables();
    std::vector<Instruction*> r = Ring();
    // The memory operand comes first here, so the walk chose the reversed memory form, and the
    // register form has to stay reversed.
    MakeBinaryRegisterForm(r[0]);
    EXPECT_EQ(r[0]->u.gen_table, FpuGenerateEntry(FE_RRFBIN));
    // The operation keeps its place within the triple: + 1 is still multiply after the change from
    // memory to register form.
    MakeBinaryRegisterForm(r[1]);
    EXPECT_EQ(r[1]->u.gen_table, FpuGenerateEntry(FE_RNFBIN + 1));
    uint8_t exit = r[2]->stk_exit;
    MakeStoreNonPopping(r[2]);
    EXPECT_EQ(r[2]->u.gen_table->generate, G_MFSTNP);
    // A store that does not pop leaves its value on the stack, so the depth after it is one more
    // than before the rewrite.
    EXPECT_EQ(r[2]->stk_exit, exit + 1);
    // A store made by the walk does not count as a stack map store, even after the rewrite; one
    // made by InsertStackStore does.
    EXPECT_FALSE(IsStackMapStore(r[2]));
    EXPECT_TRUE(IsStackMapStore(InsertStackStore(r[2], OfKind(3), 4)));
    EXPECT_EQ(MakeFwait()->u.gen_table->generate, G_FWAIT);
    // Every entry but the compares, the call form and G_NO leaves the flags.
    for (int i = 0; i < kFpuEntryCount; ++i) {
        // Walks the whole table, so a new entry must declare its effect on the condition codes
        // correctly. Entry 0 and the range FE_FCOMPP to FE_RCOMP set them as compares, and
        // FE_IFUNC leaves them undefined.
        uint32_t cc = FpuGenerateEntry(i)->class_mask & CC_MASK;
        uint32_t want = i == FE_IFUNC                                 ? CC_UNDEFINED
                        : i == 0 || (i >= FE_FCOMPP && i <= FE_RCOMP) ? CC_COMPARE
                                                                      : CC_UNCHANGED;
        EXPECT_EQ(cc, want) << i;
        EXPECT_EQ(FpuGenerateEntry(i)->verify, 0) << i;
    }
}

// ---- The pass

TEST_F(Fpu, StackSizeFromTheFrontEndsAnswer) {
    // The answer is held between 4 and 8: 2 is raised to 4, 12 is lowered to 8, and 6 passes
    // unchanged.
    for (auto [answer, count] : {std::pair{2, 4}, {4, 4}, {8, 8}, {12, 8}, {6, 6}}) {
        fake_host::SetAuxAnswer(40, static_cast<uintptr_t>(answer));
        InitFpuStackSize();
        EXPECT_EQ(StackRegisterCount, count) << answer;
    }
}

// The cosine is moved up to stand right after the sine, with a new result, and a move into c takes
// its old place. Three instructions become four, and c still gets its value at the point where it
// did before.
TEST_F(Fpu, SinAndCosOfOneValueComputedTogether) {
    OperandName* a = MakeMemName(1, 0, 0, TypeClass::FD);
    OperandName* s = AllocTemp(TypeClass::FD);
    OperandName* c = AllocTemp(TypeClass::FD);
    Add(Make(22, TypeClass::FD, s, a));
    Add(Make(1, TypeClass::FD, MakeMemName(1, 8, 0, TypeClass::FD), s, s));
    Add(Make(21, TypeClass::FD, c, a));
    RunFpuStackPass();
    std::vector<Instruction*> r = Ring();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1]->head.opcode, 21);
    EXPECT_EQ(r[1]->operands[0], a);
    EXPECT_EQ(r[3]->head.opcode, 41);
    EXPECT_EQ(r[3]->operands[0], r[1]->result);
    EXPECT_EQ(r[3]->result, c);
    // A write of the value between them keeps both.
    TearDown();
    SetUp();
    a = MakeMemName(1, 0, 0, TypeClass::FD);
    Add(Make(22, TypeClass::FD, AllocTemp(TypeClass::FD), a));
    // This changes a between the two functions, so a cosine moved up would read the old value. The
    // ring has to keep its three instructions.
    Add(Make(41, TypeClass::FD, a, MakeIntConstName(1)));
    Add(Make(21, TypeClass::FD, AllocTemp(TypeClass::FD), a));
    RunFpuStackPass();
    EXPECT_EQ(Ring().size(), 3u);
}

// T's one conflict runs from def to use; then the pass.
void RunPassOverRange(OperandName* t, Instruction* def, Instruction* use) {
    // Both instructions must already be in the block, with def ahead of use. The conflict is
    // looked up at use, stretched to cover def to use, and put at the head of the list of t before
    // the pass reads it.
    RenumberInstructions();
    selection_fakes::MarkUndecided(t);
    Conflict* c = FindConflictAt(use, t);
    c->first = def;
    c->last = use;
    t->t.conflicts = c;
    RunFpuStackPass();
}

TEST_F(Fpu, ATemporaryBetweenTwoX87InstructionsGoesOnTheStack) {
    for (bool crosses : {false, true}) {
        TearDown();
        SetUp();
        OperandName* t = AllocTemp(TypeClass::FD);
        // A temporary also used in another block would have to stay on the stack across the
        // block's end, so it must be neither marked CAN_STACK nor offered a register.
        if (crosses) t->t.usage |= USE_IN_OTHER;
        Instruction* def = Add(Make(1, TypeClass::FD, t, MakeMemName(1, 0, 0, TypeClass::FD),
                                    MakeMemName(1, 8, 0, TypeClass::FD)));
        Instruction* use = Add(Make(5, TypeClass::FD, MakeMemName(1, 16, 0, TypeClass::FD), t,
                                    MakeMemName(1, 24, 0, TypeClass::FD)));
        RunPassOverRange(t, def, use);
        if (crosses) {
            EXPECT_EQ(t->t.temp_flags & CAN_STACK, 0);
            EXPECT_TRUE(routine_fakes::offers.empty());
            continue;
        }
        EXPECT_NE(t->t.temp_flags & CAN_STACK, 0);
        ASSERT_EQ(routine_fakes::offers.size(), 1u);
        EXPECT_EQ(routine_fakes::offers[0].second, ST(1));
        // The sum is the one value on the stack when use begins. The product goes to m16, which
        // empties the stack again, so the depth goes from 1 to 0.
        EXPECT_EQ(use->stk_entry, 1);
        EXPECT_EQ(use->stk_exit, 0);
        EXPECT_EQ(routine_fakes::live_recomputed, 1);
        EXPECT_TRUE(RecordedInternalErrors().empty());
    }
}

// T * T: the offer renames both operands; one stack value, popped once.
TEST_F(Fpu, ATemporaryReadTwiceIsOneStackValue) {
    OperandName* t = AllocTemp(TypeClass::FD);
    Instruction* def = Add(Make(1, TypeClass::FD, t, MakeMemName(1, 0, 0, TypeClass::FD),
                                MakeMemName(1, 8, 0, TypeClass::FD)));
    Instruction* use = Add(Make(5, TypeClass::FD, MakeMemName(1, 16, 0, TypeClass::FD), t, t));
    RunPassOverRange(t, def, use);
    ASSERT_EQ(routine_fakes::offers.size(), 1u);
    // Counting operands instead of values would give a depth of 2 here.
    EXPECT_EQ(use->stk_entry, 1);
    EXPECT_EQ(use->stk_exit, 0);
    EXPECT_TRUE(RecordedInternalErrors().empty());
}

// The same add leaves one value in ST(0) in both rounds. In an ordinary block that is error 74; in
// a RETURN block it is accepted, as x86 calling conventions return floating results in ST(0).
TEST_F(Fpu, ABlockMayNotEndWithValuesOnTheStack) {
    for (bool exit_block : {false, true}) {
        TearDown();
        SetUp();
        // Must follow SetUp, which sets the class of the block back to 0.
        block_.cls = exit_block ? RETURN : 0;
        OperandName* st0 = MakeRegName(ST(0));
        // Both operands name ST(0): one value stays.
        Instruction* ins = Add(Make(1, TypeClass::FD, st0, st0, st0));
        RunFpuStackPass();
        EXPECT_EQ(ins->stk_exit, 1);
        EXPECT_EQ(RecordedInternalErrors(), exit_block ? std::vector<int>{} : std::vector<int>{74});
    }
}

// FILD and FIST work on signed integers of 16, 32 and 64 bits, so the wider class must hold every
// value of the narrow one. U1 reaches 255 and fits I2; U2 reaches 65535, beyond the 32767 of I2,
// and needs I4; U4 needs 64 bits.
TEST_F(Fpu, ConversionsWidenedToWhatFildAndFistTake) {
    struct Case {
        TypeClass integer;
        bool to_float;
        TypeClass widened;
    };
    const Case cases[] = {
        {TypeClass::U1, true, TypeClass::I2},  {TypeClass::I1, true, TypeClass::I2},
        {TypeClass::U2, true, TypeClass::I4},  {TypeClass::U4, true, TypeClass::U8},
        {TypeClass::U1, false, TypeClass::I2}, {TypeClass::U4, false, TypeClass::U8},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        OperandName* i = MakeMemName(1, 0, 0, c.integer);
        OperandName* f = MakeMemName(1, 8, 0, TypeClass::FS);
        Instruction* cnv = c.to_float ? Add(MakeConvert(i, f, TypeClass::FS, c.integer))
                                      : Add(MakeConvert(f, i, c.integer, TypeClass::FS));
        RunFpuStackPass();
        std::vector<Instruction*> r = Ring();
        // The one conversion becomes two. Towards floating the widening comes first and feeds cnv;
        // towards an integer cnv writes the wide value and the narrowing to i follows.
        ASSERT_EQ(r.size(), 2u);
        if (c.to_float) {
            EXPECT_EQ(r[0]->type_class, c.widened);
            EXPECT_EQ(cnv->operands[0], r[0]->result);
            EXPECT_EQ(cnv->base_type_class, c.widened);
        } else {
            EXPECT_EQ(cnv->type_class, c.widened);
            EXPECT_EQ(r[1]->result, i);
        }
        // The integer side of FILD and FIST has to be in memory, so the new temporary may not get
        // a register. It is the operand of cnv towards floating and its result towards an integer,
        // and the condition picks whichever applies.
        EXPECT_NE(cnv->operands[0]->cls == N_TEMP ? cnv->operands[0]->t.usage & NEEDS_MEMORY
                                                  : cnv->result->t.usage & NEEDS_MEMORY,
                  0);
    }
}

TEST_F(Fpu, NeedsOfTheFloatingFunctions) {
    cg_options.processor = 0x13;
    EXPECT_EQ(FpuNeeds(22), 3);  // sin below level 2
    EXPECT_EQ(FpuNeeds(14), 2);
    cg_options.processor = 0x23;
    EXPECT_EQ(FpuNeeds(22), 1);
    EXPECT_EQ(FpuNeeds(25), 2);  // fabs
    EXPECT_EQ(FpuNeeds(1), 0);
    EXPECT_EQ(StackPositionOf(StackRegisterName(5)), 5);
    // A register outside the x87 stack gives -1, which ModelX87::Other relies on when it takes the
    // larger of two positions.
    EXPECT_EQ(StackPositionOf(MakeRegName(EAX)), -1);
    // With four registers the valid positions are 0 to 3, so 3 is inside and 5 is not.
    StackRegisterCount = 4;
    EXPECT_FALSE(IsWithinStack(StackRegisterName(5)));
    EXPECT_TRUE(IsWithinStack(StackRegisterName(3)));
}

// The x87 set's forms of the floating operations, as selection leaves them,
// pass the stack pass and the walk and all get a concrete x87 entry.
TEST_F(Fpu, SelectedFloatingOperationsAllGetAStackForm) {
    InitRegisterTables();
    ResetBlock();
    routine.blocks = &block_;
    for (TypeClass c : {TypeClass::FS, TypeClass::FD}) {
        OperandName* m1 = MakeMemName(4, 0, 0, c);
        OperandName* m2 = MakeMemName(4, 8, 0, c);
        const char text[] = "2.5";
        // The end pointer stops before the terminating null. The value 2.5 is neither 0 nor 1, so
        // FLDZ and FLD1 cannot supply it.
        OperandName* k = MakeConstName(ParseDecimalText(text, text + 3));
        for (uint8_t op : {O_PLUS, O_MINUS, O_TIMES, O_DIV})
            for (OperandName* b : {m2, k}) Add(MakeBinary(op, m1, b, m2, c));
        for (OperandName* a : {m1, k}) {
            Add(MakeUnary(O_UMINUS, a, m2, c));
            Add(MakeUnary(O_GETS, a, m2, c));
            Add(MakeCompareBranch(O_LT, m1, a, c, 1, 2));
            Add(MakeConvert(a, MakeMemName(5, 0, 0, TypeClass::I4), TypeClass::I4, c));
        }
    }
    for (int round = 0; round < 16; ++round) ReselectBlocks(&block_, 1);
    RunFpuStackPass();
    InitFpuGenerateTables();
    EXPECT_TRUE(RecordedInternalErrors().empty());
    int forms = 0;
    for (Instruction* i : Ring()) {
        // Checked with ASSERT because the next line reads through the pointer.
        ASSERT_NE(i->u.gen_table, nullptr);
        EXPECT_NE(i->u.gen_table->generate, G_UNKNOWN) << static_cast<int>(i->head.opcode);
        if (DumpFpuStackForm(i) != "(not x87)") ++forms;
    }
    // The loops add 16 instructions for each class, 32 in all. More than 40 x87 forms can
    // therefore only come from loads, stores and other steps inserted around them.
    EXPECT_GT(forms, 40);
}

// ---- Meaning: walked blocks run by their stack forms

namespace {

// A model x87: the stack (top last) and memory by offset; runs the walked
// ring by each entry's x87 form (Intel operand order: "R" forms reversed,
// "P" forms pop, "D" forms store into ST(i)).
struct ModelX87 {
    std::vector<double> stack;
    std::map<int32_t, double> memory;
    bool branch = false;

    // Counts from the end of the vector: with {3, 5}, St(0) is 5 and St(1) is 3. The index must be
    // below the depth, as nothing checks it.
    double& St(int i) { return stack[stack.size() - 1 - static_cast<size_t>(i)]; }
    double Pop() {
        double v = stack.back();
        stack.pop_back();
        return v;
    }
    // Takes the operands in source order, so callers must pass them the right way round for
    // subtraction and division. An opcode other than 1, 3 and 5 divides.
    static double Apply(uint8_t opcode, double a, double b) {
        switch (opcode) {
            case 1:
                return a + b;
            case 3:
                return a - b;
            case 5:
                return a * b;
            default:
                return a / b;
        }
    }
    // Takes the opcode the instruction has after the walk. If the walk swapped the operands
    // without mirroring the condition, the answer would come out wrong here.
    static bool Holds(uint8_t condition, double a, double b) {
        switch (condition) {
            case 49:
                return a == b;
            case 50:
                return a != b;
            case 51:
                return a > b;
            case 52:
                return a <= b;
            case 53:
                return a < b;
            default:
                return a >= b;
        }
    }
    double Memory(const Instruction* ins) {
        // Returns the first memory operand's value. The arithmetic and compare forms that call
        // this read one operand from memory and the other from the stack.
        for (int k = 0; k < 2; ++k)
            if (ins->operands[k] != nullptr && ins->operands[k]->cls == N_MEMORY)
                return memory[ins->operands[k]->v.offset];
        return 0;
    }
    int Other(const Instruction* ins) {
        // One operand is normally ST(0), position 0, and a non-register gives -1, so the larger
        // position is the other stack operand. For ST(1),ST(0) that is 1; for ST(0),ST(0) it is 0.
        return std::max(StackPositionOf(ins->operands[0]), StackPositionOf(ins->operands[1]));
    }
    void Run(const Instruction* ins) {
        uint8_t op = ins->head.opcode;
        // The entry's form decides how operands move, while the opcode only tells which arithmetic
        // or condition applies. Changing a form in the table therefore changes what the model
        // computes.
        switch (ins->u.gen_table->generate) {
            case G_MFLD:
                stack.push_back(memory[ins->operands[0]->v.offset]);
                break;
            case G_RFLD:
                // The argument refers to an element of the same vector; push_back is required to
                // handle that even when it reallocates.
                stack.push_back(St(StackPositionOf(ins->operands[0])));
                break;
            case G_FLDZ:
                stack.push_back(0);
                break;
            case G_FLD1:
                stack.push_back(1);
                break;
            case G_MFST:
                // Stores the value without rounding, even for an integer result. A missing chop
                // thus shows up as a fraction in memory.
                memory[ins->result->v.offset] = Pop();
                break;
            case G_RFST: {
                // The top is copied down before the pop, after which that slot is ST(i-1). With i
                // = 0 the copy does nothing and the value is simply discarded.
                int i = StackPositionOf(ins->operands[0]);
                St(i) = St(0);
                Pop();
                break;
            }
            case G_FCHS:
                St(0) = -St(0);
                break;
            case G_FCHOP:
                St(0) = std::trunc(St(0));
                break;
            case G_RNFBIN:
                St(0) = Apply(op, St(0), St(Other(ins)));
                break;
            case G_RRFBIN:
                St(0) = Apply(op, St(Other(ins)), St(0));
                break;
            case G_RNFBINP: {
                int i = Other(ins);
                // With {3, 5} and opcode 3 this gives 3 - 5 = -2, which is the new top after the
                // pop. The reversed form below gives 5 - 3 = 2 from the same stack.
                St(i) = Apply(op, St(i), St(0));
                Pop();
                break;
            }
            case G_RRFBINP: {
                int i = Other(ins);
                St(i) = Apply(op, St(0), St(i));
                Pop();
                break;
            }
            case G_MNFBIN:
                St(0) = Apply(op, St(0), Memory(ins));
                break;
            case G_MRFBIN:
                // Memory is the left operand: with m0 = 7 and 5 on top, opcode 3 leaves 2.
                St(0) = Apply(op, Memory(ins), St(0));
                break;
            case G_MCOMP:
                branch = Holds(op, St(0), Memory(ins));
                Pop();
                break;
            case G_RCOMP:
                branch = Holds(op, St(0), St(Other(ins)));
                Pop();
                break;
            case G_FCOMPP:
                branch = Holds(op, St(0), St(1));
                Pop();
                Pop();
                break;
            // Entries without code, such as the original instruction between a load and a store,
            // change nothing.
            default:
                break;
        }
    }
};

}  // namespace

TEST_F(Fpu, WalkedBlocksComputeWhatTheInstructionsSay) {
    // Two values on the stack (A below B), two in memory, the constant 1.
    const double a = 3, b = 5, m0 = 7, m8 = 2;
    // Must match OfKind: kind 0 is the top b, kind 1 is a below it, kind 3 is memory by offset,
    // and kind 4 is the constant 1.
    auto value = [&](int kind, int32_t offset) {
        return kind == 0 ? b : kind == 1 ? a : kind == 3 ? (offset == 0 ? m0 : m8) : 1.0;
    };
    const std::pair<int, int> pairs[] = {{0, 0}, {1, 0}, {4, 0}, {0, 1}, {3, 0},
                                         {0, 3}, {3, 3}, {4, 3}, {0, 4}, {3, 4}};
    // Subtract, divide and less-than all depend on the order of their operands, so a form with the
    // wrong direction gives a different result. Addition would hide such a mistake.
    for (uint8_t opcode : {uint8_t{3}, uint8_t{7}, uint8_t{53}})
        for (bool to_memory : {false, true})
            for (auto [k0, k1] : pairs) {
                bool compare = opcode == 53;
                // A compare has no result to place, so the second round would repeat the first.
                if (compare && to_memory) continue;
                TearDown();
                SetUp();
                OperandName* result = compare     ? nullptr
                                      : to_memory ? MakeMemName(1, 16, 0, TypeClass::FD)
                                                  : MakeRegName(ST(0));
                Unknown(opcode, result, OfKind(k0, 0), OfKind(k1, 8));
                InitFpuGenerateTables();
                ASSERT_TRUE(RecordedInternalErrors().empty());
                ModelX87 x87;
                // Two values, with b last and so on top, to agree with the entry depth of 2 that
                // Unknown sets.
                x87.stack = {a, b};
                x87.memory = {{0, m0}, {8, m8}};
                for (Instruction* ins : Ring()) x87.Run(ins);
                double x = value(k0, 0), y = value(k1, 8);
                std::string what = std::to_string(opcode) + " kinds " + std::to_string(k0) + "," +
                                   std::to_string(k1) + (to_memory ? " to memory" : "");
                if (compare) {
                    // x and y are in source order, whatever order the walk compared them in. For
                    // kinds 3,0 they are 7 and 5, so the branch must not be taken.
                    EXPECT_EQ(x87.branch, x < y) << what;
                } else if (to_memory) {
                    EXPECT_EQ(x87.memory[16], ModelX87::Apply(opcode, x, y)) << what;
                } else {
                    // Reading back() of an empty vector is undefined, so a form that pops too much
                    // has to stop the test here.
                    ASSERT_FALSE(x87.stack.empty()) << what;
                    EXPECT_EQ(x87.stack.back(), ModelX87::Apply(opcode, x, y)) << what;
                }
            }
}

// Opcode 37 must truncate towards zero: -2.5 becomes -2, where rounding down would give -3, and
// 5.75 becomes 5, where rounding to nearest would give 6.
TEST_F(Fpu, WalkedMovesAndTruncatingConversionsKeepTheirValues) {
    struct Case {
        uint8_t opcode;
        int k0;
        bool to_memory;
        TypeClass cls;
        double want;
    };
    // B = 5.75 on top, m0 = -2.5 in memory, the constant 1.
    const Case cases[] = {
        {41, 0, true, TypeClass::FD, 5.75}, {41, 3, false, TypeClass::FD, -2.5},
        {41, 3, true, TypeClass::FD, -2.5}, {41, 4, true, TypeClass::FD, 1},
        {41, 4, false, TypeClass::FD, 1},   {37, 3, true, TypeClass::I4, -2},
        {37, 0, true, TypeClass::I4, 5},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        OperandName* result = c.to_memory ? MakeMemName(1, 16, 0, c.cls) : MakeRegName(ST(0));
        Unknown(c.opcode, result, OfKind(c.k0), nullptr, c.cls);
        InitFpuGenerateTables();
        ModelX87 x87;
        x87.stack = {3, 5.75};
        x87.memory = {{0, -2.5}};
        for (Instruction* ins : Ring()) x87.Run(ins);
        // If no store to offset 16 was made, the map yields 0. None of the wanted values is 0, so
        // a missing store fails the case.
        double got = c.to_memory ? x87.memory[16] : x87.stack.back();
        EXPECT_EQ(got, c.want) << static_cast<int>(c.opcode) << " kind " << c.k0;
    }
}
