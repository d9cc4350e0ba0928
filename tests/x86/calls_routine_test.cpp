// The routine side of calls: parameters bound to registers and stack
// slots, the hidden structure-result pointer, return values, and the homes
// of parameters that arrive on the x87 stack.
#include <functional>
#include <string>

#include "cg/dumps.h"
#include "cg/host.h"
#include "cg/x86/register_model.h"
#include "tests/x86/builder_fixture.h"

namespace {

using routine_fakes::Convention;

// The members are public because the cases are plain functions and lambdas that work through a
// RoutineTest pointer.
class RoutineTest : public BuilderFixture {
  public:
    // The base SetUp must run first, since the assignment after it wipes the routine state it
    // leaves. BeginRoutine then starts from an empty RoutineState.
    void SetUp() override {
        BuilderFixture::SetUp();
        routine = RoutineState{};  // the routine is opened by BeginRoutine
    }
    const TypeRecord* T(TypeCode code) { return LookupType(code); }
    SymbolRef Sym(const char* name) { return fake_host::AddSymbol(name); }
    OperandDesc* Load(SymbolRef symbol, TypeCode code = TY_INT4) {
        return ReloadDescAsType(MakeSymbolOperandDesc(0, symbol, T(code)), T(code));
    }
    // Walks only the blocks linked from routine.blocks, so a case has to finish its routine with
    // BuildReturnValue before its instructions can be compared.
    std::string Dump() {
        std::string s;
        for (const BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            s += "block cls " + std::to_string(b->cls) + "\n";
            for (const Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
                s += "  " + DumpInstruction(i);
                // The class is tested before the t part is read, as results can also be registers.
                // In the first case t4 and t3(C) both print @0: the copy of a stack parameter
                // keeps the slot it arrived in.
                if (i->result != nullptr && i->result->cls == N_TEMP &&
                    i->result->t.location != kNoStackLocation)
                    s += " @" + std::to_string(i->result->t.location);
                s += "\n";
            }
        }
        // The logged calls come after all the blocks, so the text does not show which instruction
        // a call belongs to.
        for (const std::string& c : routine_fakes::Calls()) s += c + "\n";
        return s;
    }
};

struct RoutineCase {
    const char* name;
    // The values are, in order, the parameter register sets, the CONV_ flags and the result
    // register, where 0 means that there is none; the last value is 0 throughout.
    Convention convention;
    std::function<void(RoutineTest*)> run;
    const char* expected;
};

// All cases share one fixture object, so SetUp does not run between them and the state must be
// cleared here. The convention has to be in place before run, which opens the routine.
void RunCase(RoutineTest* t, const RoutineCase& c) {
    SCOPED_TRACE(c.name);
    routine = RoutineState{};
    routine_fakes::Reset();
    routine_fakes::SetConvention(c.convention);
    c.run(t);
    EXPECT_EQ(t->Dump(), c.expected);
}

// A routine returning its local structure S.
void ReturnStructure(RoutineTest* t) {
    // Type 30 must exist before T(30) looks it up. Its 12 bytes come back as "data skip 12" in the
    // static area case.
    DefineType(30, 12);
    SymbolRef s = t->Sym("S");
    BeginRoutine(t->Sym("G"), t->T(30));
    DeclareAutoVariable(s, t->T(30));
    BuildReturnValue(t->Load(s, 30), t->T(30));
}

const RoutineCase kRoutines[] = {
    {"two register parameters, a third on the stack; the sum returned in EAX",
     {{reg::EAX, reg::EDX}, 0, reg::EAX, 0},
     [](RoutineTest* t) {
         // A and B use up the two register sets in order, EAX and then EDX, so C gets stack offset
         // 0. C is never loaded, yet its declaration alone produces the parm and the move.
         SymbolRef a = t->Sym("A"), b = t->Sym("B"), c = t->Sym("C");
         BeginRoutine(t->Sym("F"), t->T(TY_INT4));
         DeclareParm(a, t->T(TY_INT4));
         DeclareParm(b, t->T(TY_INT4));
         DeclareParm(c, t->T(TY_INT2));
         OperandDesc* x = t->Load(a);
         OperandDesc* y = t->Load(b);
         BuildReturnValue(BuildBinaryOp(O_PLUS, x, y, t->T(TY_INT4), false), t->T(TY_INT4));
     },
     "block cls 1\n"
     "  nop           XX \n"
     "  parm          I4  ==> EAX\n"
     "  mov           I4 EAX ==> t1(A)\n"
     "  parm          I4  ==> EDX\n"
     "  mov           I4 EDX ==> t2(B)\n"
     "  parm          I2  ==> t4 @0\n"
     "  mov           I2 t4 ==> t3(C) @0\n"
     "  add           I4 t1(A), t2(B) ==> t5\n"
     "  mov           I4 t5 ==> EAX\n"
     "  nop           XX \n"
     "parameter move linked\n"
     "parameter move linked\n"
     "parameter move linked\n"
     "generate at end\n"},
    {"a structure result through a hidden stack parameter",
     {{}, 0, 0, 0},
     ReturnStructure,
     "block cls 1\n"
     "  nop           XX \n"
     "  parm          I4  ==> t2 @0\n"
     "  mov           I4 t2 ==> t1 @0\n"
     "  mov           U4 t1 ==> t4\n"
     "  mov           XX t3(S) ==> [t4*1]\n"
     "  nop           XX \n"
     "  mov           U4 t1 ==> EAX\n"
     "parameter move linked\n"
     "generate at end\n"},
    {"a structure result in a static area the routine returns",
     {{}, CONV_CALLEE_AREA, reg::EAX, 0},
     ReturnStructure,
     "block cls 1\n"
     "  nop           XX \n"
     "  lea           U4 (LBL) ==> EAX\n"
     "  mov           XX t1(S) ==> (LBL)\n"
     "  nop           XX \n"
     "data label in segment 2\n"
     "data skip 12\n"
     "generate at end\n"},
    {"no value: the marker carries the return register",
     {{}, 0, reg::EAX, 0},
     [](RoutineTest* t) {
         BeginRoutine(t->Sym("P"), t->T(TY_DEFAULT));
         BuildReturnValue(nullptr, t->T(TY_DEFAULT));
         // The instructions form a ring through the block header, so head.prev is the last one,
         // here the closing marker.
         EXPECT_EQ(routine.blocks->head.prev->zap->r.regs, reg::EAX);
     },
     "block cls 1\n"
     "  nop           XX \n"
     "  nop           XX            zaps EAX\n"
     "generate at end\n"},
};

TEST_F(RoutineTest, ParametersAndResults) {
    for (const RoutineCase& c : kRoutines) RunCase(this, c);
    EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{});
}

TEST_F(RoutineTest, ADoubleInStackTopIsStoredByThePrologue) {
    cg_options.processor = 0x13;
    InitRegisterTables();
    routine_fakes::SetConvention({{reg::kFpu}, 0, reg::ST0, 0});
    SymbolRef x = Sym("X");
    BeginRoutine(Sym("H"), T(TY_DOUBLE_FLOAT));
    DeclareParm(x, T(TY_DOUBLE_FLOAT));
    // Taken now because DeclareParm has just appended it; after BuildReturnValue the last
    // instruction would be another one.
    Instruction* conversion = routine.current->head.prev;
    BuildReturnValue(nullptr, T(TY_DEFAULT));
    CollectEntryFloatParameters();
    // An ASSERT, because the lines below read homes[0].
    ASSERT_EQ(proc_frame.x87_home_count, 1);
    OperandName* const* homes = proc_frame.x87_homes;
    EXPECT_EQ(homes[0]->t.symbol, x);
    // The parm before the conversion still delivers the value in ST(0), while the conversion
    // itself generates no code and has the home as its result.
    EXPECT_EQ(conversion->head.prev->result->r.regs, reg::ST0);
    EXPECT_FALSE(DoesInsGenerateCode(conversion));
    EXPECT_EQ(conversion->result, homes[0]);
}

TEST_F(RoutineTest, DescriptorsAliveAtTheReturnAreReported) {
    routine_fakes::SetConvention({{}, 0, reg::EAX, 0});
    BeginRoutine(Sym("F"), T(TY_INT4));
    // Kept alive across BuildReturnValue on purpose: the one descriptor too many is what raises
    // internal error 3. It is discarded only after the check.
    OperandDesc* left_over = MakeIntConstOperandDesc(1, T(TY_INT4));
    BuildReturnValue(MakeIntConstOperandDesc(2, T(TY_INT4)), T(TY_INT4));
    EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{3});
    DiscardOperandDesc(left_over);
}

}  // namespace
