// The routine path in the same process where a Gen script cannot show it:
// inline frames replayed by the fake Host, node classes that never reach
// the translator alone, and the listing's shape.
#include <algorithm>
#include <string>
#include <vector>

#include "cg/blocks.h"
#include "cg/guarded_stack.h"
#include "cg/inline_frames.h"
#include "cg/memory.h"
#include "cg/x86/back_end.h"
#include "tests/cg/gen_fixture.h"

namespace {

using RoutinePath = GenFixture;

int Count(const std::string& text) {
    const std::vector<std::string>& listing = standin::Listing();
    return static_cast<int>(
        std::count_if(listing.begin(), listing.end(),
                      [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

struct InlineBodies {
    SymbolRef outer = 0, inner = 0, a = 0, b = 0;
    uint32_t depth_in_outer = 0, depth_in_inner = 0;
    bool entry_label = true;
};
InlineBodies bodies;

// The front end's replay: OUTER(A, B) returns A - INNER(B); INNER(B)
// returns B.
void Expand(uint32_t routine) {
    if (routine == bodies.outer) {
        bodies.depth_in_outer = InlineDepth();
        GenBeginProc(routine, TY_INT4);
        GenParmDecl(bodies.a, TY_INT4);
        GenParmDecl(bodies.b, TY_INT4);
        bodies.entry_label = GenLastParm() != nullptr;
        TreeNode* call =
            GenInitCall(GenSymbolName(bodies.inner, TY_CODE_PTR), TY_INT4,
                        reinterpret_cast<AuxRecord*>(fake_host::Symbol(bodies.inner).aux));
        GenAddParm(call, GenIntegerConst(7, TY_INT4), TY_INT4);
        GenReturnValue(GenBinary(O_MINUS, GenIntegerConst(100, TY_INT4), call, TY_INT4), TY_INT4);
    } else if (routine == bodies.inner) {
        bodies.depth_in_inner = InlineDepth();
        GenBeginProc(routine, TY_INT4);
        GenReturnValue(GenIntegerConst(5, TY_INT4), TY_INT4);
    }
}

// The constants moved into the parameters' temporaries when the pipeline
// starts.
std::vector<std::string> bindings;
void RecordBindings(const char* phase) {
    if (std::string(phase) != "GenerateWholeRoutine") return;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
            OperandName* r = i->result;
            if (r == nullptr || r->cls != N_TEMP || i->num_operands < 1) continue;
            if (r->t.symbol != bodies.a && r->t.symbol != bodies.b) continue;
            const OperandName* c = i->operands[0];
            if (c == nullptr || c->cls != N_CONSTANT) continue;
            bindings.push_back(std::string(r->t.symbol == bodies.a ? "A=" : "B=") +
                               std::to_string(c->c.int_low));
        }
}

TEST_F(RoutinePath, InlineCallsReplayTheirBodiesInNestedFrames) {
    bodies = InlineBodies{};
    bodies.outer = Var("OUTER");
    bodies.inner = Var("INNER");
    bodies.a = Var("A");
    bodies.b = Var("B");
    fake_host::Symbol(bodies.outer).aux = reinterpret_cast<uintptr_t>(fake_host::AddAux(0x08));
    fake_host::Symbol(bodies.inner).aux = reinterpret_cast<uintptr_t>(fake_host::AddAux(0x08));
    fake_host::SetExpandInline(Expand);
    SymbolRef w = Var("W");
    bindings.clear();
    SetPhaseTrace(RecordBindings);
    GenBeginProc(Var("MAIN"), TY_DEFAULT);
    TreeNode* call = GenInitCall(GenSymbolName(bodies.outer, TY_CODE_PTR), TY_INT4,
                                 reinterpret_cast<AuxRecord*>(fake_host::Symbol(bodies.outer).aux));
    GenAddParm(call, GenIntegerConst(1, TY_INT4), TY_INT4);
    GenAddParm(call, GenIntegerConst(2, TY_INT4), TY_INT4);
    GenEvalStatement(GenAssign(GenSymbolName(w, TY_INT4), call, TY_INT4));
    EXPECT_EQ(InlineDepth(), 0u);
    GenReturnValue(nullptr, TY_DEFAULT);
    SetPhaseTrace(nullptr);
    EXPECT_EQ(bodies.depth_in_outer, 1u);
    EXPECT_EQ(bodies.depth_in_inner, 2u);
    EXPECT_FALSE(bodies.entry_label);
    EXPECT_EQ(Count("call"), 0);
    // Each GenParmDecl takes the most recently queued argument: A gets 2
    // (seen before the pipeline: the bindings are never read, so dead code
    // removes them).
    EXPECT_EQ(bindings, (std::vector<std::string>{"A=2", "B=1"}));
    EXPECT_EQ(Count("mov    I4  W <-"), 1);
    EXPECT_TRUE(fake_host::InternalErrors().empty());
}

TEST_F(RoutinePath, AnInlineCallWithoutABodyLeavesABlockAndATemporary) {
    SymbolRef f = Var("F");
    fake_host::Symbol(f).aux = reinterpret_cast<uintptr_t>(fake_host::AddAux(0x08));
    SymbolRef w = Var("W");
    GenBeginProc(Var("MAIN"), TY_DEFAULT);
    TreeNode* call = GenInitCall(GenSymbolName(f, TY_CODE_PTR), TY_INT4,
                                 reinterpret_cast<AuxRecord*>(fake_host::Symbol(f).aux));
    GenAddParm(call, GenIntegerConst(3, TY_INT4), TY_INT4);
    GenEvalStatement(GenAssign(GenSymbolName(w, TY_INT4), call, TY_INT4));
    GenReturnValue(nullptr, TY_DEFAULT);
    EXPECT_EQ(Count("call"), 0);
    EXPECT_EQ(Count("jmp L"), 1);
    // The call's value is a temporary (a register once allocated).
    EXPECT_EQ(Count("mov    I4  W <- E"), 1);
}

TEST_F(RoutinePath, NodesThatOnlyTheirParentsConsumeAreInternalError57) {
    GenBeginProc(Var("MAIN"), TY_DEFAULT);
    for (uint8_t cls : {TN_PARM, TN_PAIR, TN_BIT_LVALUE, TN_HANDLE}) {
        fake_host::ClearMessages();
        GenDiscard(MakeTreeNode(cls, O_NOP, nullptr, nullptr, DefaultIntegerType()));
        EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{57}) << int(cls);
    }
    GenReturnValue(nullptr, TY_DEFAULT);
}

TEST_F(RoutinePath, AnArgumentCallingARoutineThatMayMoveTheStackRunsFirst) {
    // G keeps every register but the stack pointer: its call in F's
    // argument is evaluated before F's first argument is pushed.
    SymbolRef f = Var("F"), g = Var("G"), w = Var("W");
    auto* keeps_all = fake_host::AddAux(0, 0x7FFFF7FF);
    GenBeginProc(Var("MAIN"), TY_DEFAULT);
    TreeNode* inner = GenInitCall(GenSymbolName(g, TY_CODE_PTR), TY_INT4, keeps_all);
    TreeNode* outer = GenInitCall(GenSymbolName(f, TY_CODE_PTR), TY_INT4, nullptr);
    GenAddParm(outer, GenUnary(O_POINTS, GenSymbolName(w, TY_INT4), TY_INT4), TY_INT4);
    GenAddParm(outer, inner, TY_INT4);
    GenDiscard(outer);
    GenReturnValue(nullptr, TY_DEFAULT);
    const std::vector<std::string>& listing = standin::Listing();
    auto first_call = std::find_if(listing.begin(), listing.end(), [](const std::string& l) {
        return l.find("call") != std::string::npos;
    });
    auto first_push = std::find_if(listing.begin(), listing.end(), [](const std::string& l) {
        return l.find("push") != std::string::npos;
    });
    ASSERT_NE(first_call, listing.end());
    EXPECT_NE(first_call->find(" G "), std::string::npos) << *first_call;
    EXPECT_LT(first_call, first_push);
}

}  // namespace

namespace {

struct DeepRun {
    int depth;
    std::string fatal;
    size_t adds;
};

// A left-deep sum of `depth` loads of X, translated by GenDiscard inside a
// routine on the thread's stack.
void TranslateDeepSum(void* p) {
    auto* run = static_cast<DeepRun*>(p);
    fake_host::Reset();
    standin::ClearListing();
    GenInit(0, 0, 50, 3);
    GenStart();
    try {
        SymbolRef x = fake_host::AddSymbol("X");
        GenBeginProc(fake_host::AddSymbol("S"), TY_DEFAULT);
        TreeNode* sum = GenUnary(O_POINTS, GenSymbolName(x, TY_INT4), TY_INT4);
        for (int i = 1; i < run->depth; ++i)
            sum = GenBinary(O_PLUS, sum, GenUnary(O_POINTS, GenSymbolName(x, TY_INT4), TY_INT4),
                            TY_INT4);
        // Stored, so dead code keeps every add.
        GenEvalStatement(GenAssign(GenSymbolName(x, TY_INT4), sum, TY_INT4));
        GenReturnValue(nullptr, TY_DEFAULT);
    } catch (const FakeHostFatal& f) {
        run->fatal = f.text;
        standin::DropLiveDescriptors();
    }
    run->adds = static_cast<size_t>(
        std::count_if(standin::Listing().begin(), standin::Listing().end(),
                      [](const std::string& l) { return l.find("add") != std::string::npos; }));
    GenStop();
    GenFini();
}

TEST(DeepTrees, EveryTranslationRecursionRunsUnderTheStackGuard) {
    DeepRun fits{20000, "", 0};
    ASSERT_TRUE(RunOnGuardedStack(TranslateDeepSum, &fits, kGuardedStackBytes));
    EXPECT_EQ(fits.fatal, "");
    EXPECT_EQ(fits.adds, 19999u);
    // Far deeper than a small stack holds: the fatal error, not a crash.
    DeepRun deep{200000, "", 0};
    ASSERT_TRUE(RunOnGuardedStack(TranslateDeepSum, &deep, 2 * 1024 * 1024));
    EXPECT_EQ(deep.fatal, "No memory to save stack");
}

}  // namespace

namespace {

void* pressure = nullptr;
constexpr size_t kPressureBytes = 700 * 1024;
std::vector<std::string> phases;
// The convention's fixed registers as the blocks start, and the sets the
// prologue meets.
RegisterSet reserved_before = 0, reserved_at_prologue = 0, allocatable_at_prologue = 0;

// The allocatable registers have a field of their own: written over the
// convention's reserved set they left every callee-saved register unsaved.
TEST(BlockByBlock, ARoutineEndedByItsReturningBlockGetsOneEpilogue) {
    // A 1 MB limit; after the early passes 700 KB more are in use, so
    // memory is tight and the routine goes out block by block.
    fake_host::Reset();
    standin::ClearListing();
    setenv("ZCGMEMORY", "1024", 1);
    ASSERT_EQ(GenInit(0x24000000, 0, 50, 3), kGenInitOk);
    unsetenv("ZCGMEMORY");
    GenStart();
    standin::SetBeforeSelectHook([] { pressure = AllocCgMemory(kPressureBytes); });
    phases.clear();
    SetPhaseTrace([](const char* phase) {
        phases.push_back(phase);
        if (phases.back() == "GenerateRoutineBlockwise") reserved_before = routine.proc->state.reserved;
        if (phases.back() == "EmitPrologue") {
            reserved_at_prologue = routine.proc->state.reserved;
            allocatable_at_prologue = routine.proc->allocatable;
        }
    });
    SymbolRef x = fake_host::AddSymbol("X");
    SymbolRef s = fake_host::AddSymbol("S");
    GenBeginProc(s, TY_INT4);
    LabelHandle* join = GenNewLabel();
    GenControl(O_IF_TRUE,
               GenCompare(O_GT, GenUnary(O_POINTS, GenSymbolName(x, TY_INT4), TY_INT4),
                          GenIntegerConst(0, TY_INT4), TY_INT4),
               join);
    GenEvalStatement(GenAssign(GenSymbolName(x, TY_INT4), GenIntegerConst(0, TY_INT4), TY_INT4));
    GenControl(O_LABEL, nullptr, join);
    GenReturnValue(GenUnary(O_POINTS, GenSymbolName(x, TY_INT4), TY_INT4), TY_INT4);
    standin::SetBeforeSelectHook(nullptr);
    SetPhaseTrace(nullptr);
    ASSERT_NE(pressure, nullptr);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "GenerateRoutineBlockwise"), 1);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "AllocateRegisters"),
              std::count(phases.begin(), phases.end(), "EmitOneBlock"));
    FreeCgMemory(pressure, kPressureBytes);
    EXPECT_EQ(Count("endp"), 1);
    EXPECT_EQ(Count("ret"), 1);
    EXPECT_EQ(reserved_at_prologue, reserved_before);
    EXPECT_EQ(allocatable_at_prologue, GetAllocatableRegisters());
    int block_by_block = 0;
    for (const FakeMessage& m : fake_host::Messages()) block_by_block += m.kind == 8;
    EXPECT_EQ(block_by_block, 1);
    GenStop();
    GenFini();
}

}  // namespace

namespace {

TEST_F(RoutinePath, EntriesThatPlaceCodeOutsideARoutineOnlyFreeTheirTrees) {
    SymbolRef x = Var("X");
    LabelHandle* label = GenNewLabel();
    GenDiscard(GenUnary(O_POINTS, GenSymbolName(x, TY_INT4), TY_INT4));
    GenControl(O_IF_TRUE,
               GenCompare(O_GT, GenUnary(O_POINTS, GenSymbolName(x, TY_INT4), TY_INT4),
                          GenIntegerConst(0, TY_INT4), TY_INT4),
               label);
    SelectRecord* select = GenSelectInit();
    GenSelectCase(select, label, 1);
    GenSelect(select, GenUnary(O_POINTS, GenSymbolName(x, TY_INT4), TY_INT4));
    GenSignBranch(GenUnary(O_POINTS, GenSymbolName(x, TY_INT4), TY_INT4), label, label, label);
    GenFlushAtLabel(label);
    GenBigLabel(label);
    EXPECT_TRUE(standin::Listing().empty());
}

}  // namespace
