// Builder sessions: the builder driven as the tree translator drives it,
// each call sequence beside the blocks and instructions it leaves.
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "cg/decimal.h"
#include "cg/dumps.h"
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/trees.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"
#include "tests/x86/builder_fixture.h"

namespace {

// Runs short sequences of builder calls and compares the blocks, descriptors or folded trees they
// leave with literal expectations. Open starts a new routine with labels F1 to F3, the helpers
// supply values and symbols, and Blocks prints the result as text. RunSession applies this to the
// three session tables, while the other tests look at descriptors, edges and flags directly.
// Builder calls consume the descriptors handed to them, and a session must end with none alive.
// Temporaries are numbered as they are allocated, so reordering calls changes the expected text.
class BuilderTest : public BuilderFixture {
  public:
    void SetUp() override {
        BuilderFixture::SetUp();
        Open();
    }
    // RunSession calls this again for each session, so block and temporary numbers restart at 1.
    // The old handles are dropped because they were made for the previous routine.
    void Open() {
        OpenRoutine();
        labels_.clear();
        for (int n = 1; n <= 3; ++n) Label(n);
    }
    // A front-end label, numbered by the test ("F1", "F2" ...).
    LabelHandle* Label(int n) {
        // The reference points into the map, where a new entry starts as null. The first request
        // creates the label and later ones return the same handle.
        LabelHandle*& label = labels_[n];
        if (label == nullptr) label = MakeCodeLabel();
        return label;
    }
    // The test's own labels are looked up first, so an edge to a block that carries F1 prints as
    // F1 and not as that block's number. An edge with no target yet prints as "open".
    std::string LabelText(const LabelHandle* label) {
        if (label == nullptr) return "open";
        for (auto& [n, l] : labels_) {
            if (l == label) return "F" + std::to_string(n);
        }
        for (const BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            if (b->label == label) return "B" + std::to_string(b->number);
        }
        if (routine.block_open && routine.current->label == label) return "cur";
        return "L?";
    }
    std::string DumpOne(const BasicBlock* b, const std::string& head) {
        std::string s = head + " cls " + std::to_string(b->cls);
        for (uint32_t i = 0; i < b->edge_count; ++i)
            s += " -> " + LabelText(b->edges[i].destination.label);
        s += "\n";
        // Branch targets show as the block's edges; label numbers vary.
        for (const Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
            std::string line = DumpInstruction(i);
            // When the line has no " then " part, find answers npos and substr keeps the whole
            // line.
            s += "  " + line.substr(0, line.find(" then ")) + "\n";
        }
        return s;
    }
    // Finished blocks, then the open one ("cur").
    std::string Blocks() {
        std::string s;
        for (const BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
            s += DumpOne(b, "B" + std::to_string(b->number));
        if (routine.block_open) s += DumpOne(routine.current, "cur");
        // The calls recorded by the routine fakes come last, so "generate early" in an expected
        // text says that it happened, not at which block.
        for (const std::string& call : routine_fakes::Calls()) s += call + "\n";
        return s;
    }
    const TypeRecord* T(TypeCode code) { return LookupType(code); }
    OperandDesc* Int(int32_t v, TypeCode code = TY_INT4) {
        return MakeIntConstOperandDesc(v, T(code));
    }
    // The value of a new temporary of the type.
    OperandDesc* Value(TypeCode code = TY_INT4) {
        // The temporary is never given a value. These tests check the shape of the code, so an
        // operand needs only a type and a number.
        return ReloadDescAsType(MakeTempOperandDesc(AllocTempForType(T(code)), T(TY_NEAR_POINTER)),
                                T(code));
    }
    // The default attribute makes a memory name that prints as the symbol itself. Without it the
    // symbol becomes a temporary.
    OperandDesc* Symbol(const char* name, uint16_t attributes = HOST_ATTR_STATIC) {
        return MakeSymbolOperandDesc(0, fake_host::AddSymbol(name, attributes), T(TY_INT4));
    }
    std::map<int, LabelHandle*> labels_;
};

// ---- Descriptors

TEST_F(BuilderTest, ConstantsTakeTheirClassByValueAndType) {
    struct Case {
        OperandDesc* desc;
        const char* dump;
    } cases[] = {
        {Int(1234), "NF_CONS 1234"},
        {Int(70000), "NF_CONS 70000"},
        {MakeInt64ConstOperandDesc(1, 1, T(TY_INT8)), "NF_CONS 4294967297"},
        {MakeFloatConstOperandDesc("2.5", T(TY_DOUBLE_FLOAT)), "NF_CONS 2.5"},
    };
    // 1234 fits in 16 bits and 70000 does not, which separates the first two classes. The 8-byte
    // integer, 1 * 2^32 + 1, and the floating value share a class whose offset field stays 0.
    const uint8_t classes[] = {CL_CONS2, CL_CONS4, CL_VALUE4, CL_VALUE4};
    const int32_t offsets[] = {1234, 70000, 0, 0};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].desc->kind, NF_CONS);
        EXPECT_EQ(cases[i].desc->cls, classes[i]);
        EXPECT_EQ(cases[i].desc->offset, offsets[i]);
    }
    // A 16-bit value at an 8-byte type is no 16-bit constant.
    EXPECT_EQ(Int(5, TY_INT8)->cls, CL_CONS4);
}

TEST_F(BuilderTest, AnUnusedResultTakesItsInstructionAlong) {
    OperandDesc* a = Value();
    OperandDesc* b = Value();
    OperandDesc* sum = BuildBinaryOp(O_PLUS, a, b, T(TY_INT4), false);
    // The sum is still tied to its add instruction and has no temporary yet, which is what lets
    // the discard below remove the instruction.
    ASSERT_EQ(sum->kind, NF_INS);
    size_t before = Blocks().size();
    DiscardOperandDesc(sum);
    EXPECT_LT(Blocks().size(), before);
    EXPECT_EQ(Blocks().find("add"), std::string::npos) << Blocks();
    EXPECT_EQ(CountLiveOperandDescs(), 0);
}

TEST_F(BuilderTest, ABlockEndKeepsFixedAddressesAndSpillsPendingSums) {
    OperandName* local = AllocTempForType(T(TY_INT4));
    OperandDesc* frame = MakeTempOperandDesc(local, T(TY_NEAR_POINTER));
    OperandDesc* a = Value();
    OperandDesc* b = Value();
    OperandDesc* sum = BuildBinaryOp(O_PLUS, a, b, T(TY_INT4), false);
    OperandDesc* arg = LoadDescPending(Value());
    arg->flags |= DESC_CALL_ARG;
    // Placing the label closes the block while three descriptors are alive, and each is treated
    // differently: the fixed address stays, the pending sum is spilled, and the call argument is
    // only marked.
    BuildControlFlow(O_LABEL, nullptr, Label(1), false);
    EXPECT_EQ(frame->kind, NF_ADDR);
    EXPECT_EQ(frame->cls, CL_ADDR_TEMP);
    EXPECT_EQ(frame->name, local);
    // A later block cannot refer to the result of an instruction in this one, so the sum now names
    // a temporary marked as used in another block.
    ASSERT_NE(sum->kind, NF_INS);
    ASSERT_EQ(sum->name->cls, N_TEMP);
    EXPECT_TRUE(sum->name->t.usage & USE_IN_OTHER);
    EXPECT_EQ(arg->kind, NF_INS);  // only marked
    EXPECT_TRUE(arg->flags & DESC_ARG_CROSSED);
    for (OperandDesc* d : {frame, sum, arg}) DiscardOperandDesc(d);
    EXPECT_EQ(CountLiveOperandDescs(), 0);
}

TEST_F(BuilderTest, TheDescriptorDumpNamesKindClassAndParts) {
    OperandDesc* global = Symbol("G");
    EXPECT_EQ(DumpOperandDesc(global), "NF_ADDR CL_ADDR_GLOBAL &G");
    // Address mode has to be on before the sum is built, so that symbol and value join into one
    // indexed form instead of an add.
    translator_address_mode = true;
    OperandDesc* value = Value();
    OperandDesc* indexed = BuildBinaryOp(O_PLUS, global, value, T(TY_NEAR_POINTER), true);
    EXPECT_EQ(DumpOperandDesc(indexed), "NF_ADDR CL_GLOBAL_INDEX G[t1+0]");
    value = Value();
    OperandDesc* shifted = FoldAddressAdd(value, Int(8), T(TY_INT4));
    EXPECT_EQ(DumpOperandDesc(shifted), "NF_ADDR CL_TEMP_OFFSET t2+8");
    value = Value();
    OperandDesc* flow = BuildCompareBranch(O_LT, value, Int(0), GetCurrentBlockLabel(), T(TY_INT4));
    // The comparison stops after 53 characters, just before the digits of the false target,
    // because label numbers vary.
    EXPECT_EQ(DumpOperandDesc(flow).substr(0, 53),
              "NF_BOOL TRUE Target (       1)(0)  FALSE Target (    ");
    // The symbol's descriptor was consumed by the indexed sum, so it must not be discarded again
    // here.
    for (OperandDesc* d : {indexed, shifted, flow}) DiscardOperandDesc(d);
}

// ---- Sessions: call sequences and the blocks they build

struct Session {
    const char* name;
    // The tables are built outside any test, so a session receives the fixture as an argument. The
    // lambdas can therefore reach only the fixture's public members.
    std::function<void(BuilderTest*)> run;
    const char* blocks;
};

// A fresh routine comes first, since block and temporary numbers are part of the expected text.
// The final count catches a descriptor that a session or a builder call left behind.
void RunSession(BuilderTest* t, const Session& s) {
    SCOPED_TRACE(s.name);
    t->Open();
    s.run(t);
    EXPECT_EQ(t->Blocks(), s.blocks);
    EXPECT_EQ(CountLiveOperandDescs(), 0);
}

// Emits a neg that reads the value, so that it counts as used and its instruction stays. The name
// is made first, so any temporary it needs gets a lower number than the result of the neg. In the
// expected texts the neg lines come from here.
void Keep(OperandDesc* desc) {
    OperandName* name = MakeDescName(desc);
    AppendInstruction(MakeUnary(O_UMINUS, name, AllocTemp(TypeClass::U4), name->type_class));
    DiscardOperandDesc(desc);
}

// A load through an address, kept alive by a use.
void Load(BuilderTest* t, OperandDesc* address, TypeCode code = TY_INT4) {
    Keep(ReloadDescAsType(address, t->T(code)));
}

// A value plus a constant with folding allowed stays a pending offset form. An add appears only
// when a later step cannot absorb the displacement.
OperandDesc* Offset(BuilderTest* t, int32_t displacement) {
    return BuildBinaryOp(O_PLUS, t->Value(), t->Int(displacement), t->T(TY_INT4), true);
}

const Session kFolds[] = {
    {"symbol + 16-bit constant: one memory name (action 8)",
     [](BuilderTest* t) {
         // The constant goes into the memory name, so neither an add nor an address load is
         // emitted.
         Load(t, BuildBinaryOp(O_PLUS, t->Symbol("G"), t->Int(12), t->T(TY_NEAR_POINTER), true));
     },
     "cur cls 0\n"
     "  neg    00000  I4 G+12 ==> t1\n"},
    {"symbol + 4-byte value: the value is loaded first (actions 1 and 5)",
     [](BuilderTest* t) {
         translator_address_mode = true;
         // N is a value in memory, and an index has to be in a temporary, hence the mov into t1
         // before the indexed use.
         OperandDesc* n = ReloadDescAsType(t->Symbol("N"), t->T(TY_INT4));
         Load(t, BuildBinaryOp(O_PLUS, t->Symbol("G"), n, t->T(TY_NEAR_POINTER), true));
     },
     "cur cls 0\n"
     "  mov           I4 N ==> t1\n"
     "  neg    00000  U4 G[t1*1] ==> t2\n"},
    {"two temporary offsets: one index of their sum (action 11)",
     [](BuilderTest* t) {
         translator_address_mode = true;
         OperandDesc* a = Offset(t, 8);
         OperandDesc* b = Offset(t, 4);
         // (t1 + 8) + (t2 + 4) becomes (t1 + t2) + 12, one add for the index and one displacement.
         Load(t, BuildBinaryOp(O_PLUS, a, b, t->T(TY_NEAR_POINTER), true));
     },
     "cur cls 0\n"
     "  add           U4 t1, t2 ==> t3\n"
     "  neg    00000  U4 +12[t3*1] ==> t4\n"},
    {"shift by 3 of an offset form folds; by 9 and of displacement 0 it does not",
     [](BuilderTest* t) {
         OperandDesc* a = Offset(t, 4);
         // (t1 + 4) shifted by 3 is (t1 shifted by 3) + 32, so the displacement is scaled and no
         // add is needed.
         Load(t, BuildBinaryOp(O_LSHIFT, a, t->Int(3), t->T(TY_INT4), true));
         a = Offset(t, 4);
         // A shift by 9 does not fold, so the pending 4 must first be added for real, and the
         // shift then works on the sum.
         Keep(BuildBinaryOp(O_LSHIFT, a, t->Int(9), t->T(TY_INT4), true));
         a = t->Value();
         // With no displacement to carry, the shift is emitted as an ordinary instruction and its
         // result is used directly.
         Keep(BuildBinaryOp(O_LSHIFT, a, t->Int(3), t->T(TY_INT4), true));
     },
     "cur cls 0\n"
     "  shl           I4 t1, 00000003 ==> t2\n"
     "  neg    00000  U4 +32[t2*1] ==> t3\n"
     "  add           I4 t4, 00000004 ==> t5\n"
     "  shl           I4 t5, 00000009 ==> t6\n"
     "  neg    00000  U4 t6 ==> t7\n"
     "  shl           I4 t8, 00000003 ==> t9\n"
     "  neg    00000  U4 t9 ==> t10\n"},
    {"huge pointers never fold",
     [](BuilderTest* t) {
         // Address mode is on here, so it is the pointer type alone that prevents the fold: the
         // address is loaded by lea and 0000000C, that is 12, is added to it.
         translator_address_mode = true;
         Keep(BuildBinaryOp(O_PLUS, t->Symbol("G"), t->Int(12), t->T(TY_HUGE_POINTER), true));
     },
     "cur cls 0\n"
     "  lea           CP G ==> t1\n"
     "  add           CP t1, 0000000C ==> t2\n"
     "  neg    00000  CP t2 ==> t3\n"},
};

TEST_F(BuilderTest, Folds) {
    for (const Session& s : kFolds) RunSession(this, s);
}

// A compare block prints its true edge first and its false edge second. "cur" is the block still
// open when the session ends, and it is missing when every path has already left.
const Session kFlows[] = {
    {"IF (A .LT. B) GOTO 1",
     [](BuilderTest* t) {
         OperandDesc* a = t->Value();
         OperandDesc* b = t->Value();
         OperandDesc* f = BuildCompareBranch(O_LT, a, b, GetCurrentBlockLabel(), t->T(TY_INT4));
         // The true edge is bound to F1, and the false edge goes to the new open block.
         BuildControlFlow(O_IF_TRUE, f, t->Label(1), true);
     },
     "B1 cls 4 -> F1 -> cur\n"
     "  if<           I4 T=0 t1, t2\n"
     "cur cls 0\n"
     "generate early\n"},
    {"IF (.NOT. A .EQ. 0) GOTO 1",
     [](BuilderTest* t) {
         OperandDesc* f =
             BuildCompareBranch(O_EQ, t->Value(), t->Int(0), GetCurrentBlockLabel(), t->T(TY_INT4));
         // .NOT. emits no instruction. It exchanges the two targets, so the compare stays an
         // equality while its false edge goes to F1.
         BuildControlFlow(O_IF_TRUE, PlaceFlowTargets(O_FLOW_NOT, f, nullptr), t->Label(1), true);
     },
     "B1 cls 4 -> cur -> F1\n"
     "  if ==         I4 T=0 t1, 0.E000\n"
     "cur cls 0\n"
     "generate early\n"},
    {"A .AND. B: both false edges meet in one empty block, bound by IF_FALSE",
     [](BuilderTest* t) {
         OperandDesc* a =
             BuildCompareBranch(O_LT, t->Value(), t->Int(1), GetCurrentBlockLabel(), t->T(TY_INT4));
         // Read this label only after the first compare, which has closed its block. It becomes
         // the first condition's true target, B2.
         LabelHandle* second = GetCurrentBlockLabel();
         OperandDesc* b = BuildCompareBranch(O_GT, t->Value(), t->Int(2), second, t->T(TY_INT4));
         // Either condition being false decides the result, so both false edges go to B3, and a
         // single jump from there reaches F2.
         BuildControlFlow(O_IF_FALSE, PlaceFlowTargets(O_FLOW_AND, a, b), t->Label(2), true);
     },
     "B1 cls 4 -> B2 -> B3\n"
     "  if<           I4 T=0 t1, 00000001\n"
     "B2 cls 4 -> cur -> B3\n"
     "  if >          I4 T=0 t2, 00000002\n"
     "B3 cls 2 -> F2\n"
     "cur cls 0\n"
     "generate early\n"},
    {"L = A .OR. B materialised into a LOGICAL variable",
     [](BuilderTest* t) {
         OperandDesc* a =
             BuildCompareBranch(O_LT, t->Value(), t->Int(1), GetCurrentBlockLabel(), t->T(TY_INT4));
         LabelHandle* second = GetCurrentBlockLabel();
         OperandDesc* b = BuildCompareBranch(O_GT, t->Value(), t->Int(2), second, t->T(TY_INT4));
         // Both true edges reach B3, which leads to the block storing 1, while the last false edge
         // reaches the one storing 0. Both write t3, so the code after the join finds the value in
         // one place.
         OperandDesc* v = MakeFlowValue(PlaceFlowTargets(O_FLOW_OR, a, b), t->T(TY_INT4));
         DiscardOperandDesc(BuildAssignment(t->Symbol("L"), v, t->T(TY_INT4)));
     },
     "B1 cls 4 -> B3 -> B2\n"
     "  if<           I4 T=0 t1, 00000001\n"
     "B2 cls 4 -> B3 -> B5\n"
     "  if >          I4 T=0 t2, 00000002\n"
     "B3 cls 2 -> B4\n"
     "B4 cls 2 -> cur\n"
     "  mov           I4 00000001 ==> t3\n"
     "B5 cls 2 -> cur\n"
     "  mov           I4 0.E000 ==> t3\n"
     "cur cls 0\n"
     "  mov           I4 t3 ==> L\n"},
    {"a logical into DOUBLE PRECISION: 1 or 0 at the default integer, then converted",
     [](BuilderTest* t) {
         OperandDesc* a =
             BuildCompareBranch(O_NE, t->Value(), t->Int(0), GetCurrentBlockLabel(), t->T(TY_INT4));
         // The truth value is stored in t2 as an integer on both paths, so a single conversion
         // after the join is enough.
         Keep(MakeFlowValue(a, t->T(TY_DOUBLE_FLOAT)));
     },
     "B1 cls 4 -> B2 -> B3\n"
     "  if !=         I4 T=0 t1, 0.E000\n"
     "B2 cls 2 -> cur\n"
     "  mov           I4 00000001 ==> t2\n"
     "B3 cls 2 -> cur\n"
     "  mov           I4 0.E000 ==> t2\n"
     "cur cls 0\n"
     "  cnv           FD  I4 t2 ==> t3\n"
     "  neg    00000  FD t3 ==> t4\n"},
    {"a condition nobody wants falls through both ways",
     [](BuilderTest* t) {
         // Both edges still need a target, so discarding the condition binds them to the next
         // block. The compare itself remains in the code.
         DiscardOperandDesc(BuildCompareBranch(O_LT, t->Value(), t->Int(1), GetCurrentBlockLabel(),
                                               t->T(TY_INT4)));
     },
     "B1 cls 4 -> cur -> cur\n"
     "  if<           I4 T=0 t1, 00000001\n"
     "cur cls 0\n"},
    {"IF (X) 1, 2, 3 of REAL: the zero test ignores the sign bit",
     [](BuilderTest* t) {
         // The mask 7FFFFFFF drops the sign bit, so both zeros leave for F2 at the first test.
         // Only nonzero values reach the second, where comparing the bits as I4 with zero reads
         // just the sign.
         BuildThreeWayBranch(t->Value(TY_SINGLE), t->Label(1), t->Label(2), t->Label(3));
     },
     "B1 cls 4 -> F2 -> B2\n"
     "  tst==         I4 T=0 t1, 7FFFFFFF\n"
     "B2 cls 4 -> F1 -> F3\n"
     "  if<           I4 T=0 t1, 0.E000\n"
     "generate early\n"},
    {"IF (I) 1, 2, 3 of INTEGER",
     [](BuilderTest* t) { BuildThreeWayBranch(t->Value(), t->Label(1), t->Label(2), t->Label(3)); },
     "B1 cls 4 -> F2 -> B2\n"
     "  if ==         I4 T=0 t1, 0.E000\n"
     "B2 cls 4 -> F1 -> F3\n"
     "  if<           I4 T=0 t1, 0.E000\n"
     "generate early\n"},
    {"labels, jumps and local-label calls",
     [](BuilderTest* t) {
         // The count is picked up when a label is placed, so it is set just before F1 and cleared
         // before anything else is built. The check at the end finds it on the second block, the
         // one F1 opened.
         pending_unroll_count = 4;
         BuildControlFlow(O_LABEL, nullptr, t->Label(1), true);
         pending_unroll_count = 0;
         // The call ends its block with an edge to F2, and the code after it continues in a block
         // of its own, B3.
         BuildControlFlow(O_INVOKE_LABEL, nullptr, t->Label(2), true);
         BuildControlFlow(O_GOTO, nullptr, t->Label(1), true);
         BuildControlFlow(O_GOTO, nullptr, t->Label(1), true);  // no block open: nothing
         // The goto left no block open, so this label starts B4 without any block falling into it.
         BuildControlFlow(O_LABEL, nullptr, t->Label(2), false);
         BuildControlFlow(O_LABEL_RETURN, nullptr, nullptr, true);
         MarkLabelDone(t->Label(1));
         MarkLabelDone(t->Label(2));
         EXPECT_EQ(routine.blocks->next_block->unroll_count, 4u);
     },
     "B1 cls 2 -> F1\n"
     "B2 cls 64 -> F2\n"
     "B3 cls 2 -> F1\n"
     "B4 cls 128\n"
     "  nop           XX \n"
     "generate early\n"
     "generate early\n"
     "generate early\n"},
    {"a big label and a big goto (nested routines only)",
     [](BuilderTest* t) {
         // The open block ends with a jump to F1, and the new block starts with a nop that kills
         // the registers, since code arriving from another routine leaves nothing usable in them.
         PlaceBigLabel(t->Label(1));
         EXPECT_TRUE(routine.current->flags & DEST_IS_BLOCK);
         // Before leaving for F2, EBP is reloaded with the frame pointer of level 1, kept at -4 *
         // (1 + 1) = -8 from the current EBP.
         BuildBigGoto(t->Label(2), 1);
     },
     "B1 cls 2 -> F1\n"
     "B2 cls 0 -> F2\n"
     "  nop           XX            zaps "
     "EAX:EBX:ECX:EDX:EDI:ESI:GS:FS:ES:ST(0):ST(1):ST(2):ST(3):ST(4):ST(5):ST(6):ST(7)\n"
     "  mov           U4 -8[EBP*1] ==> EBP\n"
     "cur cls 0\n"
     "generate early\n"
     "generate early\n"},
};

TEST_F(BuilderTest, Flows) {
    for (const Session& s : kFlows) RunSession(this, s);
}

const Session kAssignments[] = {
    {"X = A + B: the sum is written straight into X",
     [](BuilderTest* t) {
         OperandDesc* a = t->Value();
         OperandDesc* b = t->Value();
         OperandDesc* sum = BuildBinaryOp(O_PLUS, a, b, t->T(TY_INT4), false);
         // The add is still the newest instruction and its result has no home, so it can take X as
         // its destination and no move is needed.
         DiscardOperandDesc(BuildAssignment(t->Symbol("X"), sum, t->T(TY_INT4)));
     },
     "cur cls 0\n"
     "  add           I4 t1, t2 ==> X\n"},
    {"X = A + B with a later instruction between: a move",
     [](BuilderTest* t) {
         OperandDesc* a = t->Value();
         OperandDesc* b = t->Value();
         OperandDesc* sum = BuildBinaryOp(O_PLUS, a, b, t->T(TY_INT4), false);
         // This use puts an instruction after the add. Writing X from the add would now move the
         // store ahead of it, so the sum goes to t5 and a mov stores it in its proper place.
         Keep(t->Value());
         DiscardOperandDesc(BuildAssignment(t->Symbol("X"), sum, t->T(TY_INT4)));
     },
     "cur cls 0\n"
     "  add           I4 t1, t2 ==> t5\n"
     "  neg    00000  U4 t3 ==> t4\n"
     "  mov           I4 t5 ==> X\n"},
    {"A(I) = 7 through an index: the stored value is read back only when used",
     [](BuilderTest* t) {
         translator_address_mode = true;
         OperandDesc* i = t->Value();
         OperandDesc* at = BuildBinaryOp(O_PLUS, t->Symbol("A"), i, t->T(TY_NEAR_POINTER), true);
         // The result of the assignment is discarded, so just the store remains.
         DiscardOperandDesc(BuildAssignment(at, t->Int(7), t->T(TY_INT4)));
         i = t->Value();
         at = BuildBinaryOp(O_PLUS, t->Symbol("A"), i, t->T(TY_NEAR_POINTER), true);
         // Here the result is used, so the value is loaded again through the same index, A[t2*1],
         // before the neg.
         Keep(BuildAssignment(at, t->Int(8), t->T(TY_INT4)));
     },
     "cur cls 0\n"
     "  mov           I4 00000007 ==> A[t1*1]\n"
     "  mov           I4 00000008 ==> A[t2*1]\n"
     "  mov           I4 A[t2*1] ==> t3\n"
     "  neg    00000  U4 t3 ==> t4\n"},
    {"I = I + 1 in place; K*2 = K*2 + J through a wider operation",
     [](BuilderTest* t) {
         DiscardOperandDesc(
             BuildBinaryOpInTemp(O_PLUS, t->Symbol("I"), t->Int(1), t->T(TY_INT4), t->T(TY_INT4)));
         OperandDesc* j = t->Value(TY_DOUBLE_FLOAT);
         // The sum is done in double precision but K is a 2-byte integer, so K is converted into
         // t2, added to there, and converted back on the store.
         DiscardOperandDesc(
             BuildBinaryOpInTemp(O_PLUS, t->Symbol("K"), j, t->T(TY_INT2), t->T(TY_DOUBLE_FLOAT)));
     },
     "cur cls 0\n"
     "  add           I4 I, 00000001 ==> I\n"
     "  cnv           FD  I2 K ==> t2\n"
     "  add           FD t2, t1 ==> t2\n"
     "  cnv           I2  FD t2 ==> K\n"},
    {"conversions: a real one, a reinterpretation, an address to a data pointer",
     [](BuilderTest* t) {
         Keep(ConvertOperand(O_CONVERT, t->Value(TY_INT2), t->T(TY_INT4)));
         // Both types have the same size and bits, so only the descriptor's type changes and no
         // instruction appears, unlike the widening from 2 to 4 bytes above.
         Keep(ConvertOperand(O_CONVERT, t->Value(TY_INT4), t->T(TY_UINT4)));
         OperandDesc* address = ConvertOperand(O_CONVERT, t->Symbol("G"), t->T(TY_FAR_POINTER));
         // The address keeps its class, so after the change of type it can still be folded as a
         // global address.
         EXPECT_EQ(address->cls, CL_ADDR_GLOBAL);
         DiscardOperandDesc(address);
     },
     "cur cls 0\n"
     "  cnv           I4  I2 t1 ==> t2\n"
     "  neg    00000  U4 t2 ==> t3\n"
     "  neg    00000  U4 t4 ==> t5\n"},
    {"a patch value: placeholder move, then its constant",
     [](BuilderTest* t) {
         PatchRecord* patch = NewPatchRecord();
         InitPatchRecord(patch, t->T(TY_INT4));
         // The move is emitted and its result used before the constant is known. SetPatchValue
         // then writes 42, printed as 0000002A, into that earlier move, so the record must not be
         // freed before that.
         Keep(StartPatchValue(static_cast<TreeNode*>(patch->target)));
         EXPECT_EQ(SetPatchValue(patch, 42), 42);
         FreePatchRecord(patch);
         // The interface's choice record: a patch whose value comes later.
         ChoiceRecord* choice = NewChoiceRecord();
         InitChoiceRecord(choice, t->T(TY_INT4));
         // The target is reached by reading the choice record as a PatchRecord, so the two must
         // keep this member in the same place.
         StartChoiceValue(static_cast<TreeNode*>(reinterpret_cast<PatchRecord*>(choice)->target));
         SetChoiceValue(choice, t->Int(7));
         FreeChoiceRecord(choice);
     },
     "cur cls 0\n"
     "  mov           I4 0000002A ==> t1\n"
     "  neg    00000  U4 t1 ==> t2\n"
     "  mov           I4 00000007 ==> t3\n"},
};

TEST_F(BuilderTest, Assignments) {
    for (const Session& s : kAssignments) RunSession(this, s);
}

}  // namespace

namespace {

// With memory plentiful a statement boundary splits only an over-long
// block, and nothing is generated early.
TEST_F(BuilderTest, StatementBoundariesSplitOnlyLongBlocks) {
    OperandName* t = AllocTemp(TypeClass::U4);
    // Ten moves are too few for a split, so the first flush must leave the block open with no
    // finished block behind it.
    for (int i = 0; i < 10; ++i) AppendInstruction(MakeMove(MakeIntConstName(i), t, TypeClass::U4));
    FlushIfMemoryLow();
    EXPECT_EQ(routine.blocks, nullptr);
    // These join the ten already there, for 90 in one block, which is long enough to be split.
    for (int i = 0; i < 80; ++i) AppendInstruction(MakeMove(MakeIntConstName(i), t, TypeClass::U4));
    FlushIfMemoryLow();
    ASSERT_NE(routine.blocks, nullptr);
    EXPECT_EQ(routine.blocks->cls, JUMP);
    // The split must not change the control flow, so the closed block jumps to the block that is
    // now open.
    EXPECT_EQ(routine.blocks->edges[0].destination.label, routine.current->label);
    EXPECT_TRUE(routine_fakes::Calls().empty());
}

// A label the front end is done with marks the newest edge to it, or its
// own block's first edge; a label no block knows is queued as done.
TEST_F(BuilderTest, ALabelDoneMarksItsNewestUse) {
    BuildControlFlow(O_GOTO, nullptr, Label(1), false);
    BuildControlFlow(O_LABEL, nullptr, Label(2), false);
    BuildControlFlow(O_GOTO, nullptr, Label(1), false);
    BuildControlFlow(O_LABEL, nullptr, Label(3), false);
    // F1 has two uses, and the mark belongs to the later one, as the label is still needed after
    // the earlier.
    MarkLabelDone(Label(1));
    // No edge leads to F3, so its mark goes on the block that carries it, which is the one still
    // open.
    MarkLabelDone(Label(3));
    const BasicBlock* first = routine.blocks;
    const BasicBlock* second = first->next_block;
    EXPECT_FALSE(first->edges[0].flags & DEST_LABEL_DIES);
    EXPECT_TRUE(second->edges[0].flags & DEST_LABEL_DIES);
    EXPECT_TRUE(routine.current->edges[0].flags & BLOCK_LABEL_DIES);
}

// The interface's register leaf has no register on this target.
TEST_F(BuilderTest, ARegisterLeafIsAnInternalError) {
    OperandDesc* leaf = MakeRegisterOperandDesc(T(TY_INT4), reg::ECX);
    // The requested ECX is not honoured: the error is reported and the leaf still gets a register,
    // EAX, so the caller has a usable descriptor.
    EXPECT_EQ(leaf->name->r.regs, reg::EAX);
    EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{78});
    DiscardOperandDesc(leaf);
}

}  // namespace

namespace {

// Conversions of constant leaves fold: the integer part, or the nearest
// integer for a round; a floating target keeps the value.
TEST_F(BuilderTest, ConstantConversionsFold) {
    struct Case {
        // -2.7 becoming -2 shows that conversion drops the fraction rather than rounding down,
        // which would give -3. 2.5 rounding to 3 shows that a half does not go to the even
        // neighbour, 2.
        const char* text;
        TreeOperator op;
        TypeCode to;
        const char* want;
    } cases[] = {
        {"2.7", O_CONVERT, TY_INT4, "2"},
        {"-2.7", O_CONVERT, TY_INT4, "-2"},
        {"2.5", O_ROUND, TY_INT4, "3"},
        {"-2.6", O_ROUND, TY_INT4, "-3"},
        {"2.5", O_CONVERT, TY_DOUBLE_FLOAT, "2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TreeNode* leaf = MakeLeafFromDecimal(ParseDecimalText(c.text, c.text + strlen(c.text)),
                                             LookupType(TY_DOUBLE_FLOAT));
        TreeNode* folded = FoldConstantConversion(c.op, leaf, T(c.to));
        ASSERT_NE(folded, nullptr);
        EXPECT_EQ(folded->type, T(c.to));
        char text[40];
        FormatDecimal(folded->left.name->c.value, text, sizeof text);
        // Values are compared as decimals, not as text, because the same number can be written in
        // more than one way. The formatted text serves only the failure message.
        EXPECT_EQ(CompareDecimals(folded->left.name->c.value,
                                  ParseDecimalText(c.want, c.want + strlen(c.want))),
                  0)
            << text;
    }
    TreeNode* leaf = MakeLeafFromDecimal(MakeDecimalFromInt32(1), LookupType(TY_INT4));
    // A negation is not a conversion, so the answer is null even though the operand is a constant
    // leaf.
    EXPECT_EQ(FoldConstantConversion(O_UMINUS, leaf, T(TY_INT4)), nullptr);
}

// A tree folds into an address when every node is a leaf, a foldable
// operator over foldable operands, or an indirection; marking flags the
// nodes above the leaf.
TEST_F(BuilderTest, TreesFoldIntoAnAddressThroughFoldableOperators) {
    TypeRecord* i4 = LookupType(TY_INT4);
    // Every call makes a new leaf with its own descriptor, so no two places in a tree share a
    // node.
    auto leaf = [&] { return MakeLeafTree(Int(4)); };
    TreeNode* anchor = leaf();
    TreeNode* sum = MakeTreeNode(TN_BINARY, O_PLUS, leaf(),
                                 MakeTreeNode(TN_BINARY, O_LSHIFT, leaf(), leaf(), i4), i4);
    EXPECT_TRUE(CanFoldIntoAddress(sum, anchor));
    // A successful check also marks the tree, so calling it has an effect beyond its answer.
    EXPECT_TRUE(sum->flags & TF_NARROWED);
    TreeNode* call = MakeTreeNode(TN_CALL, 0, nullptr, nullptr, i4);
    TreeNode* mixed = MakeTreeNode(TN_BINARY, O_PLUS, leaf(), call, i4);
    EXPECT_FALSE(CanFoldIntoAddress(mixed, anchor));
    // The call on the right cannot be folded, which rejects the whole sum. The flag is left off
    // although the left operand alone would have been acceptable.
    EXPECT_FALSE(mixed->flags & TF_NARROWED);
    TreeNode* negated = MakeTreeNode(TN_UNARY, O_UMINUS, leaf(), nullptr, i4);
    EXPECT_TRUE(CanFoldIntoAddress(negated, anchor));
}

}  // namespace

namespace {

// A symbol's storage gets its usage bits from the Host's attributes: static
// storage as a memory name, a local as the routine's temporary for it.
TEST_F(BuilderTest, SymbolAttributesBecomeUsageBits) {
    struct Case {
        // The rows differ in one or two attributes at a time. A volatile symbol also gets
        // USE_MEMORY without asking for it, and without the static attribute the class changes to
        // that of a temporary.
        uint16_t attributes;
        uint8_t cls;
        uint16_t usage;
    } cases[] = {
        {HOST_ATTR_STATIC, CL_ADDR_GLOBAL, NEEDS_MEMORY},  // every memory name has it
        {HOST_ATTR_STATIC | HOST_ATTR_MEMORY, CL_ADDR_GLOBAL, NEEDS_MEMORY | USE_MEMORY},
        {HOST_ATTR_STATIC | HOST_ATTR_VOLATILE, CL_ADDR_GLOBAL,
         NEEDS_MEMORY | VAR_VOLATILE | USE_MEMORY},
        {HOST_ATTR_STATIC | HOST_ATTR_READ_ONLY, CL_ADDR_GLOBAL, NEEDS_MEMORY | 0x100},
        {0, CL_ADDR_TEMP, USE_IN_OTHER},
        {HOST_ATTR_ADDRESS_TAKEN, CL_ADDR_TEMP, USE_IN_OTHER | USE_ADDRESS},
        {HOST_ATTR_MEMORY | HOST_ATTR_VOLATILE, CL_ADDR_TEMP,
         USE_IN_OTHER | NEEDS_MEMORY | USE_MEMORY | VAR_VOLATILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        SymbolRef s = fake_host::AddSymbol("S", c.attributes);
        OperandDesc* desc = MakeSymbolOperandDesc(0, s, T(TY_INT4));
        EXPECT_EQ(desc->kind, NF_ADDR);
        EXPECT_EQ(desc->cls, c.cls);
        // The descriptor stands for the symbol's address, so its type is a pointer even though the
        // symbol was given as an INTEGER.
        EXPECT_EQ(desc->type, T(TY_NEAR_POINTER));
        // The usage bits sit in a different part of the name for memory and for temporaries, so
        // the class decides which one may be read.
        EXPECT_EQ(c.cls == CL_ADDR_GLOBAL ? desc->name->v.usage : desc->name->t.usage, c.usage);
        DiscardOperandDesc(desc);
    }
    // A back handle's storage has memory class 2.
    OperandDesc* handle = MakeSymbolOperandDesc(2, 6, T(TY_INT4));
    EXPECT_EQ(handle->cls, CL_ADDR_GLOBAL);
    EXPECT_EQ(handle->name->v.mem_class, 2);
    DiscardOperandDesc(handle);
}

}  // namespace
