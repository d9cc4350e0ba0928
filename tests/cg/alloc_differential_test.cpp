// The meaning of a routine does not change through def/use, dead code,
// liveness, allocation and stack slots: the reference interpreter runs it
// before and after, at each option set; a hand-written corpus, and (slow)
// seeded generated routines.
#include <functional>
#include <random>

#include "tests/cg/alloc_fixture.h"
#include "cg/dumps.h"
#include "tests/cg/interp/interp.h"

namespace {

// Checks the allocation phases by running one routine in the interpreter before and after them and
// comparing the memory it leaves. Check takes a builder function and, for each option set, builds
// the routine, interprets it, sends it through Pipeline, interprets it again and calls Discard.
// The builders are either short hand-written lambdas or BuildGenerated, which derives a routine
// from a seed. All of them work on the global routine and global options, so each round must be
// discarded before the next one is built.
struct OptionSet {
    const char* name;
    uint32_t switches;
    uint8_t percent;
};
// The default, OT and OS rows share their switches and differ only in the percentage given to
// InitCostWeights; OL adds one switch bit to the default.
const OptionSet kOptionSets[] = {
    {"OD", 0x80000000u, 50}, {"default", 0x24000000u, 50}, {"OL", 0x24400000u, 50},
    {"OT", 0x24000000u, 0},  {"OS", 0x24000000u, 100},
};

// The using declarations make three protected fixture members public, because builders call them
// through a Differential reference from outside the class, as BuildGenerated does.
class Differential : public AllocFixture {
  public:
    using AllocFixture::Close;
    using AllocFixture::Open;
    using AllocFixture::Var;

  protected:
    // Builds the routine with `build`, runs it, passes it through the
    // phases and runs it again.
    void Check(const std::function<void(Differential&)>& build) {
        // The routine is built anew for each option set, since the phases rewrite its instructions
        // and operands in place.
        for (const OptionSet& o : kOptionSets) {
            SCOPED_TRACE(o.name);
            cg_options.switches = o.switches;
            InitCostWeights(o.percent);
            build(*this);
            ResolveEdgeTargets();
            interp::Outcome before = interp::Run(routine.blocks);
            ASSERT_TRUE(before.ok) << before.error;
            // The listing has to be taken before Pipeline changes the code; a failure then prints
            // the routine in both forms.
            std::string listing = DumpAllBlocks();
            Pipeline((o.switches & SW_NO_OPTIMISATION) != 0);
            interp::Outcome after = interp::Run(routine.blocks);
            EXPECT_TRUE(after.ok) << after.error;
            // Only memory is compared. Temporaries may end in registers or stack slots, so their
            // final values carry no meaning across the two runs.
            EXPECT_EQ(after.memory, before.memory) << listing << "\n----\n" << DumpAllBlocks();
            Discard();
        }
    }
    // Runs the phases in the order they depend on each other. The quick form skips both dead-code
    // steps, so there even unread stores reach the allocator.
    static void Pipeline(bool quick) {
        quick_allocation = quick;
        RenumberInstructions();
        ComputeBlockDefUse();
        // Marking removes instructions and temporaries, which makes the sets just computed stale,
        // so def/use runs a second time before liveness reads it.
        if (!quick) {
            MarkNeededInstructions();
            ComputeBlockDefUse();
        }
        ComputeCrossBlockLiveness(true);
        ComputeLiveRegistersPerInstruction(0);
        // Set only once every live set exists, and cleared again after allocation, before the
        // stack slots are placed.
        live_valid = true;
        if (!quick) RemoveDeadCode();
        EXPECT_TRUE(AllocateRegisters(0));
        live_valid = false;
        PlaceTempsInFrame(0, nullptr);
        PlaceRemainingTemps(0);
        FreeAllConflicts();
        // The flag is global, so it is put back for whatever runs next.
        quick_allocation = false;
    }
    // Deletes blocks from the front until none remain, freeing each one's def/use sets while the
    // block still exists. The current-block pointer is then cleared because its block is gone.
    static void Discard() {
        while (routine.blocks != nullptr) {
            FreeBlockDefUse(routine.blocks);
            DeleteBlock(routine.blocks);
        }
        routine.current = nullptr;
        alloc_standin::Reset();
    }
};

TEST_F(Differential, StraightLineArithmetic) {
    Check([](Differential& d) {
        OperandName* x = d.Var("x");
        OperandName* y = d.Var("y");
        OperandName* a = Temp();
        OperandName* b = Temp();
        OperandName* c = Temp();
        d.Open();
        Add(MakeMove(Int(7), x, TypeClass::U4));
        Add(MakeMove(x, a, TypeClass::U4));
        Add(MakeBinary(5, a, Int(3), b, TypeClass::U4));
        // Both a and b are read here and b again in the next line, so they need separate homes; a
        // may be reused only for the result that follows.
        Add(MakeBinary(3, b, a, c, TypeClass::U4));
        Add(MakeBinary(11, c, b, a, TypeClass::U4));
        Add(MakeBinary(7, a, Int(2), y, TypeClass::I4));
        Add(MakeMove(Int(9), b, TypeClass::U4));  // dead
        d.Close(RETURN);
    });
}

TEST_F(Differential, TemporariesAcrossABranchAndACall) {
    Check([](Differential& d) {
        OperandName* x = d.Var("x");
        OperandName* t = Temp();
        OperandName* u = Temp();
        LabelHandle* then = MakeCodeLabel();
        LabelHandle* join = MakeCodeLabel();
        d.Open();
        Add(MakeMove(Int(5), t, TypeClass::U4));
        Add(MakeMove(Int(1), u, TypeClass::U4));
        Add(MakeCompareBranch(51, t, Int(3), TypeClass::I4, 0, 2));
        d.Close(CONDITIONAL, {then});
        // The conditional names only its taken edge. This block must be opened directly after it
        // because the other path falls through to here.
        d.Open();
        Add(MakeBinary(1, u, Int(100), u, TypeClass::U4));
        d.Close(JUMP, {join});
        d.Open(then);
        Instruction* call = Add(
            MakeInstruction(55, nullptr, nullptr, nullptr, TypeClass::XX, TypeClass::XX, 0));
        // The call destroys EAX, ECX and EDX, while t and u are both read after it, so neither may
        // stay in one of these registers across the call.
        call->zap = MakeRegName(kEAX | kECX | kEDX);
        Add(MakeBinary(1, u, t, u, TypeClass::U4));
        d.Close(JUMP, {join});
        d.Open(join);
        // With t = 5 and u = 1, the fall-through path makes u 101 and x 106; the path with the
        // call makes u 6 and x 11.
        Add(MakeBinary(1, u, t, x, TypeClass::U4));
        d.Close(RETURN);
    });
}

TEST_F(Differential, AMemoryVariableInARegisterIsStoredAtTheExit) {
    Check([](Differential& d) {
        OperandName* v = d.Var("v");
        OperandName* w = d.Var("w");
        OperandName* t = Temp();
        OperandName* u = Temp();
        LabelHandle* next = MakeCodeLabel();
        d.Open();
        // No instruction reads v after the first block, yet it is memory that the final comparison
        // sees. If v lives in a register and the store at the exit is lost, the 7 is missing.
        Add(MakeMove(Int(7), v, TypeClass::U4));
        Add(MakeMove(Int(5), t, TypeClass::U4));
        // 5 - 7 wraps to 0xFFFFFFFE in U4; the value crosses into the next block in u.
        Add(MakeBinary(3, t, v, u, TypeClass::U4));
        Add(MakeBinary(10, v, Int(9), t, TypeClass::U4));
        d.Close(JUMP, {next});
        d.Open(next);
        Add(MakeBinary(1, u, t, w, TypeClass::U4));
        d.Close(RETURN);
    });
}

TEST_F(Differential, PartsOfATemporary) {
    Check([](Differential& d) {
        OperandName* x = d.Var("x");
        OperandName* t = AllocTempName(TypeClass::XX, 4);
        OperandName* low = MakeTempPartSized(t, 0, TypeClass::U2, 2);
        OperandName* high = MakeTempPartSized(t, 2, TypeClass::U2, 2);
        d.Open();
        Add(MakeMove(Int(0x1234), low, TypeClass::U2));
        Add(MakeMove(Int(0x5678), high, TypeClass::U2));
        // The low half is at offset 0, so the whole reads as 0x56781234. Losing either partial
        // store, or giving the halves unrelated homes, changes x.
        Add(MakeMove(t, x, TypeClass::U4));
        d.Close(RETURN);
    });
}

// Routines of a few forward blocks over memory variables and temporaries,
// every temporary written in the first block so every path reads written
// storage.
void BuildGenerated(Differential& d, uint32_t seed) {
    // These lambdas stand in for the fixture's helpers of the same names, which are protected and
    // out of reach for a free function.
    auto Temp = [] { return AllocTemp(TypeClass::U4); };
    auto Int = [](int32_t v) { return MakeIntConstName(v); };
    auto Add = [](Instruction* i) {
        AppendInstruction(i);
        return i;
    };
    // The generator starts from the seed on every call, so each option set gets the same routine.
    // Draws made within one argument list run in an order the compiler chooses, so a seed may give
    // another routine under another compiler.
    std::mt19937 rng(seed);
    // Returns 0 to n - 1, and n must not be 0. Every call advances the generator, so adding or
    // moving a draw changes what the existing seeds build.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    std::vector<OperandName*> vars, temps;
    for (int k = 0; k < 3; ++k) vars.push_back(d.Var(("v" + std::to_string(k)).c_str()));
    // One variable that calls may change.
    vars.push_back(MakeMemName(fake_host::AddSymbol("shared", 0x40), 0, 0, TypeClass::U4));
    // The bound is drawn again at each test of the loop, which gives between 2 and 9 temporaries.
    for (int k = 0; k < 2 + pick(8); ++k) temps.push_back(Temp());
    int blocks = 1 + pick(4);
    std::vector<OperandName*> counters;
    for (int k = 0; k < blocks; ++k) counters.push_back(Temp());
    OperandName* whole = AllocTempName(TypeClass::XX, 4);
    std::vector<OperandName*> halves = {MakeTempPartSized(whole, 0, TypeClass::U2, 2),
                                        MakeTempPartSized(whole, 2, TypeClass::U2, 2)};
    std::vector<OperandName*> bytes = {AllocTemp(TypeClass::U1), AllocTemp(TypeClass::U1)};
    SymbolRef array_symbol = fake_host::AddSymbol("array");
    OperandName* array = MakeMemNameSized(array_symbol, 0, 0, TypeClass::XX, 16);
    // The index is the exception to writing temporaries in the first block: it is written right
    // before each use.
    OperandName* index = Temp();
    std::vector<LabelHandle*> labels;
    for (int k = 0; k < blocks; ++k) labels.push_back(MakeCodeLabel());
    auto operand = [&]() -> OperandName* {
        switch (pick(3)) {
            case 0:
                // Constants run from -10 to 39, so negative values occur as well.
                return Int(pick(50) - 10);
            case 1:
                return vars[pick(static_cast<int>(vars.size()))];
            default:
                return temps[pick(static_cast<int>(temps.size()))];
        }
    };
    auto target = [&]() -> OperandName* {
        return pick(3) == 0 ? vars[pick(static_cast<int>(vars.size()))]
                            : temps[pick(static_cast<int>(temps.size()))];
    };
    // Opcode 13 must stay last: the byte arithmetic below draws from the first six entries to
    // leave it out. Division is not listed because it needs a divisor that is not zero.
    const uint8_t ops[] = {1, 3, 5, 9, 10, 11, 13};
    for (int k = 0; k < blocks; ++k) {
        d.Open(labels[k]);
        if (k == 0) {
            // Later blocks may be reached along different paths, but all of them pass through
            // block 0, so these stores come before any read.
            for (OperandName* v : vars) Add(MakeMove(Int(pick(20)), v, TypeClass::U4));
            for (OperandName* t : temps) Add(MakeMove(Int(pick(20)), t, TypeClass::U4));
            for (OperandName* c : counters) Add(MakeMove(Int(1 + pick(3)), c, TypeClass::U4));
            for (OperandName* h : halves) Add(MakeMove(Int(pick(300)), h, TypeClass::U2));
            for (OperandName* x : bytes) Add(MakeMove(Int(pick(250)), x, TypeClass::U1));
            for (int32_t w = 0; w < 4; ++w)
                Add(MakeMove(Int(pick(30)), MakeMemNameSized(array_symbol, 4 * w, 0, TypeClass::U4, 4),
                             TypeClass::U4));
        }
        if (pick(3) == 0) {
            // An element of a four-word array through an index temporary.
            Add(MakeMove(Int(pick(4)), index, TypeClass::U4));
            // The index is 0 to 3 and elements are 4 bytes, so the highest one starts at byte 12
            // and stays inside the 16-byte array.
            OperandName* element =
                MakeIndexNameFull(index, array, 0, TypeClass::U4, 4, 2, 0);
            if (pick(2) == 0)
                Add(MakeBinary(1, element, operand(), target(), TypeClass::U4));
            else
                Add(MakeBinary(10, operand(), Int(pick(7)), element, TypeClass::U4));
        }
        if (pick(3) == 0) {
            // Byte arithmetic in byte temporaries, widened into a variable.
            OperandName* x = bytes[pick(2)];
            Add(MakeBinary(ops[pick(6)], bytes[pick(2)], Int(pick(200)), x, TypeClass::U1));
            // Without this store to a variable, the byte result might never reach memory and an
            // error in it would go unseen.
            Add(MakeConvert(x, vars[pick(static_cast<int>(vars.size()))], TypeClass::U4,
                            TypeClass::U1));
        }
        if (pick(3) == 0) {
            // Word arithmetic on the halves of a temporary, read back whole.
            OperandName* h = halves[pick(2)];
            // Only one half is rewritten, so the other must keep its earlier value for the read of
            // the whole that follows.
            Add(MakeBinary(1, h, Int(pick(9)), h, TypeClass::U2));
            Add(MakeMove(whole, temps[pick(static_cast<int>(temps.size()))], TypeClass::U4));
        }
        int count = 1 + pick(8);
        for (int n = 0; n < count; ++n) {
            if (pick(9) == 0) {
                Add(MakeUnary(static_cast<uint8_t>(18 + pick(2)), operand(), target(),
                              TypeClass::U4));
            } else if (pick(9) == 0) {
                Add(MakeBinary(static_cast<uint8_t>(56 + pick(6)), operand(), operand(),
                               target(), TypeClass::I4));
            } else if (pick(5) == 0) {
                Add(MakeMove(operand(), target(), TypeClass::U4));
            } else if (pick(12) == 0) {
                // The divisor is a constant from 1 to 5, so no generated routine divides by zero.
                Add(MakeBinary(7, operand(), Int(1 + pick(5)), target(), TypeClass::I4));
            } else if (pick(15) == 0) {
                Instruction* call = Add(MakeInstruction(55, nullptr, nullptr, nullptr,
                                                        TypeClass::XX, TypeClass::XX, 0));
                call->zap = MakeRegName(kEAX | kECX | kEDX);
            } else {
                // The entries are single bytes, so sizeof gives their number.
                uint8_t op = ops[pick(sizeof ops)];
                OperandName* b = op == 13 ? Int(pick(4)) : operand();
                Add(MakeBinary(op, operand(), b, target(), TypeClass::U4));
            }
        }
        if (k + 1 == blocks) {
            d.Close(RETURN);
        } else if (k > 0 && pick(4) == 0) {
            // A loop on the block itself, run by a counter set at entry.
            OperandName* counter = counters[k];
            // Block 0 cannot loop, because it would set its counter again on each round. Counters
            // are kept out of temps, so no random target overwrites one and the loop ends after a
            // few rounds.
            Add(MakeBinary(3, counter, Int(1), counter, TypeClass::U4));
            Add(MakeCompareBranch(51, counter, Int(0), TypeClass::I4, 0, 2));
            // The depth is drawn at random and does not describe real nesting; it varies the
            // weight the cost model gives the block.
            d.Close(CONDITIONAL, {labels[k]})->depth = 1 + static_cast<uint32_t>(pick(6));
        } else if (pick(2) == 0) {
            // Forward only: to a later block or the next.
            LabelHandle* to = labels[k + 1 + pick(blocks - k - 1)];
            Add(MakeCompareBranch(static_cast<uint8_t>(49 + pick(6)), operand(), operand(),
                                  TypeClass::I4, 0, 2));
            d.Close(CONDITIONAL, {to});
        } else {
            // The last block returns, so at least one later block exists here and the draw has a
            // range of 1 or more. With 4 blocks and k = 1 the target is label 2 or 3.
            d.Close(JUMP, {labels[k + 1 + pick(blocks - k - 1)]});
        }
    }
}

TEST_F(Differential, GeneratedRoutinesKeepTheirMeaning) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Check([seed](Differential& d) { BuildGenerated(d, seed); });
        // Stops at the first failing seed, so the trace names that one and later seeds add no
        // noise.
        if (HasFailure()) break;
    }
}

TEST_F(Differential, SlowManyGeneratedRoutinesKeepTheirMeaning) {
    // These 600 seeds do not overlap the 1 to 40 of the shorter test, so both add coverage.
    for (uint32_t seed = 1000; seed < 1600; ++seed) {
        SCOPED_TRACE(seed);
        Check([seed](Differential& d) { BuildGenerated(d, seed); });
        if (HasFailure()) break;
    }
}

}  // namespace
