// Whole routines: built through the builder as the tree translator drives
// it (routine start, parameters, a floating call, the return value), then
// run through the x87 pass and the walk and framed by the prologue and
// epilogue as the per-routine driver does, shown as the emitter trace.
#include <string>
#include <utility>

#include "cg/cost_weights.h"
#include "cg/dumps.h"
#include "cg/host.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/fpu_stack.h"
#include "cg/x86/fpu_tables.h"
#include "cg/x86/frame_layout.h"
#include "cg/x86/prologue.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"
#include "tests/x86/builder_fixture.h"
#include "tests/x86/emitter_trace.h"
#include "tests/x86/internal_errors.h"

namespace {

using routine_fakes::Convention;

constexpr uint32_t kSwOmitFramePointer = 0x100000;

class RoutineFrame : public BuilderFixture {
  public:
    void SetUp() override {
        BuilderFixture::SetUp();
        routine = RoutineState{};  // BeginRoutine opens the routine
        emitter_trace::Reset();
        routine_fakes::ResetFpu();
        cg_options.processor = 0x33;  // a 386 with an x87
        InitRegisterTables();
        StackRegisterCount = 8;
    }
    const TypeRecord* T(TypeCode code) { return LookupType(code); }
    OperandDesc* Load(SymbolRef symbol, TypeCode code) {
        return ReloadDescAsType(MakeSymbolOperandDesc(0, symbol, T(code)), T(code));
    }

    // DOUBLE PRECISION FUNCTION H(X, N): X arrives in ST(0), N on the
    // stack; H = G(X + X, X * X), G taking both on the x87 stack.
    void BuildH() {
        routine_fakes::SetConvention({{reg::kFpu}, 0, reg::ST0, 0, TypeClass::FD});
        x_ = fake_host::AddSymbol("X");
        n_ = fake_host::AddSymbol("N");
        BeginRoutine(fake_host::AddSymbol("H", HOST_ATTR_CODE | HOST_ATTR_STATIC),
                     T(TY_DOUBLE_FLOAT));
        DeclareParm(x_, T(TY_DOUBLE_FLOAT));
        DeclareParm(n_, T(TY_INT4));
        SymbolRef g = fake_host::AddSymbol("G", HOST_ATTR_CODE | HOST_ATTR_STATIC);
        CallRecord* call =
            NewCallRecord(MakeSymbolOperandDesc(0, g, T(TY_CODE_PTR)), T(TY_DOUBLE_FLOAT), nullptr);
        // Last argument first, as the translator evaluates and adds them:
        // the first argument is computed last and lies in ST(0), where the
        // callee's first home store takes it.
        const TypeRecord* d = T(TY_DOUBLE_FLOAT);
        AddCallParameter(call, BuildBinaryOp(O_TIMES, Load(x_, TY_DOUBLE_FLOAT),
                                             Load(x_, TY_DOUBLE_FLOAT), d, false));
        AddCallParameter(call, BuildBinaryOp(O_PLUS, Load(x_, TY_DOUBLE_FLOAT),
                                             Load(x_, TY_DOUBLE_FLOAT), d, false));
        OperandDesc* result = BuildCallSequence(call, true, false);
        BuildReturnValue(ReloadDescAsType(result, d), d);
    }

    // The per-routine driver's phases from the x87 homes to the epilogue;
    // every temporary that lives in memory gets its slot.
    std::string Frame() {
        CollectEntryFloatParameters();
        for (int round = 0; round < 16; ++round) ReselectBlocks(routine.blocks, 1);
        RunFpuStackPass();
        DecideFrameOmission();
        for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next)
            if (t->t.symbol == x_) PlaceTempInFrame(t, 8);
        InitFpuGenerateTables();
        return Framed();
    }
    std::string Framed() {
        EmitPrologue();
        emitter_trace::Add("; body");
        EmitEpilogue();
        return emitter_trace::Text();
    }
    // The routine's instructions after the walk, by their x87 forms.
    std::string Walked() const {
        std::string s;
        for (const BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
            for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next)
                s += DumpInstruction(i) + " | " + DumpFpuStackForm(i) + " " +
                     std::to_string(i->stk_entry) + std::to_string(i->stk_exit) + "\n";
        return s;
    }
    const OperandName* StackParm() const {
        for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next)
            if ((t->t.temp_flags & STACK_PARM) != 0) return t;
        return nullptr;
    }
    // Opens routine R returning `type` with parameters A and B of that type.
    std::pair<SymbolRef, SymbolRef> BeginWithTwoParms(const Convention& convention, TypeCode type) {
        routine_fakes::SetConvention(convention);
        SymbolRef a = fake_host::AddSymbol("A");
        SymbolRef b = fake_host::AddSymbol("B");
        BeginRoutine(fake_host::AddSymbol("R", HOST_ATTR_CODE | HOST_ATTR_STATIC), T(type));
        DeclareParm(a, T(type));
        DeclareParm(b, T(type));
        return {a, b};
    }
    std::string Label() { return "L" + std::to_string(routine.proc->label->id) + ": align 4\n"; }
    SymbolRef x_ = 0;
    SymbolRef n_ = 0;
};

TEST_F(RoutineFrame, ABuiltRoutineWithAFloatingCallIsFramedWithItsX87Home) {
    BuildH();
    EXPECT_EQ(CountLiveOperandDescs(), 0);
    EXPECT_EQ(routine_fakes::Calls().back(), "generate at end");
    std::string trace = Frame();
    EXPECT_EQ(trace, Label() +
                         "PUSH EBP\n"
                         "MOV EBP,ESP\n"
                         "SUB ESP,8\n"
                         "FSTP [home -8]\n"
                         "; body\n"
                         "LEAVE\n"
                         "RET\n");
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{});
    // The home store is the prologue's; both arguments are computed onto
    // the stack, the call takes them off (depth 2 to 0), and the result
    // comes back in ST(0).
    EXPECT_EQ(Walked(),
              "nop           XX  | (no code) 00\n"
              "parm          FD  ==> ST(0) | (no code) 00\n"
              "mov           FD ST(0) ==> t1(X) | (no code) 10\n"
              "parm          I4  ==> t3 | (no code) 00\n"
              "mov           I4 t3 ==> t2(N) | (no code) 00\n"
              "mov           FD t1(X) ==> ST(0) | fld   t1 00\n"
              "mul           FD t1(X), ST(0) ==> ST(0) |   fmul  t1,st(0) 10\n"
              "mov           FD t1(X) ==> ST(0) | fld   t1 00\n"
              "add           FD t1(X), ST(0) ==> ST(0) |   fadd  t1,st(0) 10\n"
              "call   00200  FD ST(0):ST(1), 0.E000 ==> ST(0)           zaps ST(0):ST(1) | "
              "(not x87) 20\n"
              "mov           FD ST(0) ==> t4 | fstp  st(0) -> t4 10\n"
              "mov           FD t4 ==> ST(0) | fld   t4 00\n"
              "nop           XX  | (no code) 00\n");
    // N lies above the return address and the saved EBP.
    ASSERT_NE(StackParm(), nullptr);
    EXPECT_EQ(GetFrameOffsetOfName(StackParm()), 8);
}

TEST_F(RoutineFrame, WithoutAFramePointerTheLocalsAreReleasedBeforeTheReturn) {
    cg_options.switches |= kSwOmitFramePointer;
    BuildH();
    std::string trace = Frame();
    EXPECT_EQ(trace, Label() +
                         "SUB ESP,8\n"
                         "FSTP [home -8]\n"
                         "; body\n"
                         "ADD ESP,8\n"
                         "RET\n");
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{});
    // From ESP: the locals, then the return address, then N.
    ASSERT_NE(StackParm(), nullptr);
    EXPECT_EQ(GetFrameOffsetOfName(StackParm()), 12);
}

// DOUBLE PRECISION FUNCTION R(A, B), both on the x87 stack: the prologue
// stores the first from ST(0) into A's home, then the next into B's.
TEST_F(RoutineFrame, TwoFloatingParametersAreStoredInParameterOrder) {
    auto [x, y] = BeginWithTwoParms({{reg::kFpu}, 0, reg::ST0, 0, TypeClass::FD}, TY_DOUBLE_FLOAT);
    BuildReturnValue(Load(y, TY_DOUBLE_FLOAT), T(TY_DOUBLE_FLOAT));
    CollectEntryFloatParameters();
    ASSERT_EQ(proc_frame.x87_home_count, 2);
    EXPECT_EQ(proc_frame.x87_homes[0]->t.symbol, x);
    EXPECT_EQ(proc_frame.x87_homes[1]->t.symbol, y);
    PlaceTempInFrame(proc_frame.x87_homes[0], 8);
    PlaceTempInFrame(proc_frame.x87_homes[1], 8);
    DecideFrameOmission();
    EXPECT_EQ(Framed(), Label() +
                            "PUSH EBP\n"
                            "MOV EBP,ESP\n"
                            "SUB ESP,16\n"
                            "FSTP [home -8]\n"
                            "FSTP [home -16]\n"
                            "; body\n"
                            "LEAVE\n"
                            "RET\n");
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{});
}

// INTEGER FUNCTION R(A, B) with A in EAX and B in EDX: the builder's home
// moves become the prologue's pushes, just below the frame.
TEST_F(RoutineFrame, RegisterParametersTheBuilderDeclaresArePushedByThePrologue) {
    cost_model.store_cost[4] = 3;
    cost_model.save_cost[4] = 1;
    auto [a, b] = BeginWithTwoParms({{reg::EAX, reg::EDX}, 0, reg::EAX, 0}, TY_INT4);
    BuildReturnValue(Load(a, TY_INT4), T(TY_INT4));
    for (int round = 0; round < 16; ++round) ReselectBlocks(routine.blocks, 1);
    TurnEntryStoresIntoPushes();
    EXPECT_EQ(proc_frame.push_adjust, 8u);
    DecideFrameOmission();
    EXPECT_EQ(Framed(), Label() +
                            "PUSH EBP\n"
                            "MOV EBP,ESP\n"
                            "PUSH EAX\n"
                            "PUSH EDX\n"
                            "; body\n"
                            "LEAVE\n"
                            "RET\n");
    const OperandName* home_a = nullptr;
    const OperandName* home_b = nullptr;
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        if (t->t.symbol == a) home_a = t;
        if (t->t.symbol == b) home_b = t;
    }
    ASSERT_NE(home_a, nullptr);
    ASSERT_NE(home_b, nullptr);
    EXPECT_EQ(GetFrameOffsetOfName(home_a), -4);
    EXPECT_EQ(GetFrameOffsetOfName(home_b), -8);
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{});
}

// An ESP frame with a local and a call of G(P, Q) on the stack: the push
// depth the builder's bookkeeping tracks moves the local's offset, and the
// stack check counts the outgoing arguments.
TEST_F(RoutineFrame, TheBuildersArgumentPushesMoveEspOffsetsAndCountInTheStackCheck) {
    for (bool callee_pops : {false, true}) {
        SCOPED_TRACE(callee_pops ? "callee pops" : "caller pops");
        SetUp();
        cg_options.switches |= kSwOmitFramePointer;
        routine_fakes::stack_check = true;
        routine_fakes::SetConvention({{}, callee_pops ? CONV_CALLEE_POPS : 0, reg::EAX, 0});
        BeginRoutine(fake_host::AddSymbol("F", HOST_ATTR_CODE | HOST_ATTR_STATIC), T(TY_DEFAULT));
        OperandName* local = AllocTemp(TypeClass::U4);
        SymbolRef g = fake_host::AddSymbol("G", HOST_ATTR_CODE | HOST_ATTR_STATIC);
        CallRecord* call =
            NewCallRecord(MakeSymbolOperandDesc(0, g, T(TY_CODE_PTR)), T(TY_INT4), nullptr);
        OperandDesc* q = Load(fake_host::AddSymbol("Q", HOST_ATTR_STATIC), TY_INT4);
        OperandDesc* p = Load(fake_host::AddSymbol("P", HOST_ATTR_STATIC), TY_INT4);
        AddCallParameter(call, q);
        AddCallParameter(call, p);
        DiscardOperandDesc(BuildCallSequence(call, false, false));
        BuildReturnValue(nullptr, T(TY_DEFAULT));
        EXPECT_EQ(outgoing_high_water, 8u);
        for (int round = 0; round < 16; ++round) ReselectBlocks(routine.blocks, 1);
        DecideFrameOmission();
        ASSERT_TRUE(proc_frame.frame_flags & FRAME_ON_ESP);
        PlaceTempInFrame(local, 4);
        EmitPrologue();
        // The local's offset after each instruction of the body.
        std::string offsets;
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            SetBlockPushDepth(b);
            for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
                TrackPushDepth(i);
                if (DoesInsGenerateCode(i))
                    offsets += std::to_string(GetFrameOffsetOfName(local)) + " ";
            }
        }
        EXPECT_EQ(offsets, callee_pops ? "4 8 0 " : "4 8 8 0 ");
        emitter_trace::Add("; body");
        EmitEpilogue();
        // Frame size checked: 4 of locals, 4 of return address, 8 of arguments.
        EXPECT_EQ(emitter_trace::Text(), Label() +
                                             "PUSH patch1\n"
                                             "CALL __CHK (pops)\n"
                                             "SUB ESP,4\n"
                                             "; body\n"
                                             "ADD ESP,4\n"
                                             "RET\n"
                                             "; patch1 := 16\n");
        EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{});
        routine = RoutineState{};
    }
}

// Pushes the call builder leaves in the body outside a call's own block,
// or reserved slots of register arguments, keep the frame pointer.
TEST_F(RoutineFrame, BodyPushesFromTheCallsKeepTheFramePointer) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<RegisterSet> params;
        bool block_end_before_call;
        bool esp_frame;
    };
    const Case cases[] = {
        {"arguments pushed in the call's block", 0, {}, false, true},
        {"an argument pushed in an earlier block", 0, {}, true, false},
        {"register arguments with reserved slots", CONV_RESERVE_SLOTS, {reg::EAX}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        cg_options.switches |= kSwOmitFramePointer;
        routine_fakes::SetConvention({c.params, c.flags, reg::EAX, 0});
        BeginRoutine(fake_host::AddSymbol("F", HOST_ATTR_CODE | HOST_ATTR_STATIC), T(TY_DEFAULT));
        SymbolRef g = fake_host::AddSymbol("G", HOST_ATTR_CODE | HOST_ATTR_STATIC);
        CallRecord* call =
            NewCallRecord(MakeSymbolOperandDesc(0, g, T(TY_CODE_PTR)), T(TY_INT4), nullptr);
        AddCallParameter(call, Load(fake_host::AddSymbol("P", HOST_ATTR_STATIC), TY_INT4));
        if (c.block_end_before_call) {
            LabelHandle* next = MakeCodeLabel();
            AddBlockEdge(next, false);
            EndBlock(0, 1);
            StartBlock(next, true);
        }
        DiscardOperandDesc(BuildCallSequence(call, false, false));
        BuildReturnValue(nullptr, T(TY_DEFAULT));
        EXPECT_EQ((proc_frame.frame_flags & FRAME_BODY_PUSHES) == 0, c.esp_frame);
        DecideFrameOmission();
        EXPECT_EQ((proc_frame.frame_flags & FRAME_ON_ESP) != 0, c.esp_frame);
        EXPECT_EQ(CountLiveOperandDescs(), 0);
        routine = RoutineState{};
    }
}

// A nested routine's bookkeeping does not disturb its enclosing routine's.
TEST_F(RoutineFrame, ANestedRoutineKeepsTheEnclosingFrameAside) {
    BeginRoutineState(0);
    proc_frame.locals_size = 16;
    proc_frame.push_adjust = 4;
    outgoing_high_water = 12;
    BeginRoutineState(0);
    EXPECT_EQ(proc_frame.locals_size, 0u);
    proc_frame.locals_size = 40;
    outgoing_high_water = 20;
    EndRoutineState();
    EXPECT_EQ(proc_frame.locals_size, 16u);
    EXPECT_EQ(proc_frame.push_adjust, 4u);
    EXPECT_EQ(outgoing_high_water, 12u);
    EndRoutineState();
}

}  // namespace
