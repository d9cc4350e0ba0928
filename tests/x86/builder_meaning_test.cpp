// What built blocks mean: a small reference interpreter runs the blocks the
// builder leaves (moves, sums, shifts, address loads, conversions, compares
// and jumps) against values the test computes itself.
#include <cstring>
#include <map>
#include <utility>

#include "cg/host.h"
#include "tests/x86/builder_fixture.h"

namespace {

// Runs built blocks on a small machine whose memory, temporaries and registers are maps, so a cell
// that was not written reads as zero. A test places symbols at addresses, stores the inputs,
// drives the builder, and lets control leave for a label that no block carries. Run walks the
// blocks and follows their edges, while Execute gives each opcode its effect through Read and
// Cell, which share AddressOf. The test then compares the label and the memory with values worked
// out in C++. The maps outlive a run, so every case assigns a fresh Interpreter after reopening
// the routine.
class Interpreter {
  public:
    // Each symbol's storage starts at its own address.
    void Place(SymbolRef symbol, uint32_t address) { addresses_[symbol] = address; }
    // Memory holds one 32-bit word per key and words do not overlap: a store at 0x1000 is not seen
    // by a load at 0x1002.
    void Store(uint32_t address, uint32_t value) { memory_[address] = value; }
    uint32_t Load(uint32_t address) { return memory_[address]; }
    // Runs from the first block until a block leaves for a label that no
    // block of the routine has; answers that label.
    const LabelHandle* Run() {
        const BasicBlock* b = routine.blocks;
        // The limit of 1000 blocks turns an endless loop in the built code into a null answer,
        // which fails the test instead of hanging it.
        for (int steps = 0; b != nullptr && steps < 1000; ++steps) {
            // A block without a compare leaves by edge 0. Each instruction overwrites the choice,
            // so a compare must be the last one in its block to decide.
            int edge = 0;
            for (const Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next)
                edge = Execute(i);
            if (b->edge_count == 0) return nullptr;
            const LabelHandle* target = b->edges[edge].destination.label;
            const BasicBlock* next = nullptr;
            // The chain holds finished blocks only. A block that is still open is not found here,
            // and its label would be taken for an exit.
            for (const BasicBlock* c = routine.blocks; c != nullptr; c = c->next_block)
                if (c->label == target) next = c;
            if (next == nullptr) return target;
            b = next;
        }
        return nullptr;
    }

  private:
    uint32_t AddressOf(const OperandName* n) {
        if (n->cls == N_MEMORY)
            return addresses_[static_cast<SymbolRef>(n->v.symbol)] + n->v.offset;
        // The address is displacement plus index value plus base address. With A at 0x1000, 12 and
        // an index of 20 it is 0x1020. No scale is applied, so the index must already count bytes.
        uint32_t address = static_cast<uint32_t>(n->i.offset);
        if (n->i.index != nullptr) address += Read(n->i.index);
        if (n->i.base != nullptr && !(n->i.x_flags & X_BASE_IS_REGISTER))
            address += AddressOf(n->i.base);
        return address;
    }
    // Temporaries are keyed by number and offset, so the two words of an 8-byte one are separate
    // cells. Registers are keyed by the exact set, so a set and a part of it do not share a value.
    uint32_t& Cell(const OperandName* n) {
        switch (n->cls) {
            case N_TEMP:
                return temps_[{n->t.temp_id, n->t.offset}];
            case N_REGISTER:
                return registers_[n->r.regs];
            default:
                return memory_[AddressOf(n)];
        }
    }
    // Constants are answered here because Cell has no storage for them and would treat their name
    // as an address.
    uint32_t Read(const OperandName* n) {
        if (n->cls == N_CONSTANT) return static_cast<uint32_t>(n->c.int_low);
        return Cell(n);
    }
    static bool IsSigned(TypeClass c) {
        return c == TypeClass::I1 || c == TypeClass::I2 || c == TypeClass::I4;
    }
    // Cuts a value to the width of the class and extends it back to 32 bits. 0xFFFE becomes
    // 0xFFFFFFFE as I2 but stays 0x0000FFFE as U2.
    static uint32_t Fit(uint32_t v, TypeClass c) {
        switch (c) {
            case TypeClass::U1:
                return v & 0xff;
            case TypeClass::I1:
                return static_cast<uint32_t>(static_cast<int8_t>(v));
            case TypeClass::U2:
                return v & 0xffff;
            case TypeClass::I2:
                return static_cast<uint32_t>(static_cast<int16_t>(v));
            default:
                return v;
        }
    }
    // Answers the edge a compare-and-branch takes (0 true, 1 false).
    int Execute(const Instruction* ins) {
        uint8_t op = ins->head.opcode;
        const OperandName* a = ins->num_operands > 0 ? ins->operands[0] : nullptr;
        const OperandName* b = ins->num_operands > 1 ? ins->operands[1] : nullptr;
        // Both operands are read before any result is written, so an instruction whose result is
        // also an operand works on the old value.
        uint32_t x = a != nullptr ? Read(a) : 0;
        uint32_t y = b != nullptr ? Read(b) : 0;
        bool s = IsSigned(ins->type_class);
        // The lambda holds x and y by reference, so the swaps below change what it compares. With
        // -3 and 1 it answers true as I4, but false as unsigned, where -3 is 4294967293.
        auto less = [&] { return s ? static_cast<int32_t>(x) < static_cast<int32_t>(y) : x < y; };
        switch (op) {
            case O_PLUS:
                Cell(ins->result) = x + y;
                return 0;
            case O_MINUS:
                Cell(ins->result) = x - y;
                return 0;
            case O_LSHIFT:
                // The mask keeps the C++ shift defined for counts of 32 and more, and matches how
                // x86 treats a 32-bit shift count.
                Cell(ins->result) = x << (y & 31);
                return 0;
            case O_GETS:
                Cell(ins->result) = x;
                return 0;
            case O_CONVERT:
                // The inner Fit reads the source at its own width, the outer one narrows to the
                // target. 0x1FF from I1 to I4 gives -1, from U1 it gives 255.
                Cell(ins->result) = Fit(Fit(x, ins->base_type_class), ins->type_class);
                return 0;
            case 38:  // lea
                Cell(ins->result) = AddressOf(a);
                return 0;
            case 48:  // tst==
                return (x & y) == 0 ? 0 : 1;
            case O_EQ:
                return x == y ? 0 : 1;
            case O_NE:
                return x != y ? 0 : 1;
            case O_LT:
                return less() ? 0 : 1;
            case O_GE:
                return !less() ? 0 : 1;
            case O_GT:
                // a > b is asked as b < a, and a <= b below as not b < a.
                std::swap(x, y);
                return less() ? 0 : 1;
            case O_LE:
                std::swap(x, y);
                return !less() ? 0 : 1;
            default:
                // An unknown opcode fails the test, but the run goes on by edge 0, so later
                // mismatches may only follow from this one.
                ADD_FAILURE() << "no meaning for opcode " << int(op);
                return 0;
        }
    }
    std::map<SymbolRef, uint32_t> addresses_;
    std::map<uint32_t, uint32_t> memory_;
    std::map<std::pair<uint32_t, int32_t>, uint32_t> temps_;
    std::map<RegisterSet, uint32_t> registers_;
};

class MeaningTest : public BuilderFixture {
  protected:
    const TypeRecord* T(TypeCode code) { return LookupType(code); }
    // The same symbol reference goes to the fake host and to the interpreter, which ties the built
    // names to storage. Call it after machine_ is replaced, since that drops the placed addresses.
    SymbolRef Static(const char* name, uint32_t address) {
        SymbolRef s = fake_host::AddSymbol(name, HOST_ATTR_STATIC);
        machine_.Place(s, address);
        return s;
    }
    OperandDesc* Address(SymbolRef s) { return MakeSymbolOperandDesc(0, s, T(TY_INT4)); }
    OperandDesc* Load(SymbolRef s, TypeCode code = TY_INT4) {
        return ReloadDescAsType(Address(s), T(code));
    }
    // Ends the routine's code so that the interpreter sees every block.
    void Finish(LabelHandle* exit) { BuildControlFlow(O_GOTO, nullptr, exit, false); }
    Interpreter machine_;
};

// A(I + 3) = 7 for an INTEGER array A: the shift and both sums fold into
// one indexed store.
TEST_F(MeaningTest, AFoldedAddressStoresWhereTheSubscriptSays) {
    // The subscripts give the byte offsets 12, 32 and 4, so -2 also covers a negative index
    // brought back into range by the constant.
    for (int32_t i : {0, 5, -2}) {
        SCOPED_TRACE(i);
        OpenRoutine();
        machine_ = Interpreter{};
        SymbolRef a = Static("A", 0x1000), index = Static("I", 0x2000);
        machine_.Store(0x2000, static_cast<uint32_t>(i));
        translator_address_mode = true;
        OperandDesc* subscript = BuildBinaryOp(
            O_PLUS, Load(index), MakeIntConstOperandDesc(3, T(TY_INT4)), T(TY_INT4), true);
        OperandDesc* scaled = BuildBinaryOp(
            O_LSHIFT, subscript, MakeIntConstOperandDesc(2, T(TY_INT4)), T(TY_INT4), true);
        OperandDesc* at = BuildBinaryOp(O_PLUS, Address(a), scaled, T(TY_NEAR_POINTER), true);
        EXPECT_EQ(at->cls, CL_GLOBAL_INDEX);
        translator_address_mode = false;
        DiscardOperandDesc(BuildAssignment(at, MakeIntConstOperandDesc(7, T(TY_INT4)), T(TY_INT4)));
        LabelHandle* exit = MakeCodeLabel();
        Finish(exit);
        EXPECT_EQ(machine_.Run(), exit);
        EXPECT_EQ(machine_.Load(0x1000 + static_cast<uint32_t>(4 * (i + 3))), 7u);
        EXPECT_EQ(CountLiveOperandDescs(), 0);
    }
}

// L = (A .LT. B) op (B .GT. 2) for .AND., .OR. and .NOT. of the first,
// materialised into memory and run for a grid of values.
TEST_F(MeaningTest, LogicalOperatorsGiveWhatTheValuesSay) {
    const TreeOperator ops[] = {O_FLOW_AND, O_FLOW_OR, O_FLOW_NOT};
    for (TreeOperator op : ops) {
        for (int32_t av : {-3, 1, 4}) {
            for (int32_t bv : {0, 2, 3}) {
                SCOPED_TRACE(std::to_string(op) + " " + std::to_string(av) + " " +
                             std::to_string(bv));
                OpenRoutine();
                machine_ = Interpreter{};
                SymbolRef a = Static("A", 0x100), b = Static("B", 0x104), l = Static("L", 0x108);
                machine_.Store(0x100, static_cast<uint32_t>(av));
                machine_.Store(0x104, static_cast<uint32_t>(bv));
                // 99 is neither truth value, so a store that never happens cannot pass for .FALSE.
                machine_.Store(0x108, 99);
                OperandDesc* first =
                    BuildCompareBranch(O_LT, Load(a), Load(b), GetCurrentBlockLabel(), T(TY_INT4));
                OperandDesc* flow;
                if (op == O_FLOW_NOT) {
                    flow = PlaceFlowTargets(op, first, nullptr);
                } else {
                    // The compare above has closed its block, so the label read now names the
                    // block in which the second condition is evaluated.
                    LabelHandle* entry = GetCurrentBlockLabel();
                    OperandDesc* second = BuildCompareBranch(
                        O_GT, Load(b), MakeIntConstOperandDesc(2, T(TY_INT4)), entry, T(TY_INT4));
                    flow = PlaceFlowTargets(op, first, second);
                }
                OperandDesc* value = MakeFlowValue(flow, T(TY_INT4));
                DiscardOperandDesc(BuildAssignment(Address(l), value, T(TY_INT4)));
                LabelHandle* exit = MakeCodeLabel();
                Finish(exit);
                EXPECT_EQ(machine_.Run(), exit);
                // Two flags are declared here, p as av < bv and q as bv > 2. For 1 and 2, p holds
                // and q does not, so .AND. stores 0, .OR. 1 and .NOT. 0.
                bool p = av<bv, q = bv> 2;
                bool want = op == O_FLOW_AND ? p && q : op == O_FLOW_OR ? p || q : !p;
                EXPECT_EQ(machine_.Load(0x108), want ? 1u : 0u);
                EXPECT_EQ(CountLiveOperandDescs(), 0);
            }
        }
    }
}

// IF (X) 10, 20, 30 for REAL X: minus zero goes to the zero label.
TEST_F(MeaningTest, TheArithmeticIfSendsMinusZeroToTheZeroLabel) {
    for (float x : {-0.0f, 0.0f, 1.5f, -2.5f, 1e-30f, -1e-30f}) {
        SCOPED_TRACE(x);
        OpenRoutine();
        machine_ = Interpreter{};
        SymbolRef sx = Static("X", 0x40);
        uint32_t bits = 0;
        // The interpreter knows only 32-bit words, so the REAL goes in as its bits. -0.0f is
        // 0x80000000, which masked with 0x7FFFFFFF is zero, and other negative values stay
        // negative when read as I4.
        memcpy(&bits, &x, 4);
        machine_.Store(0x40, bits);
        LabelHandle* negative = MakeCodeLabel();
        LabelHandle* zero = MakeCodeLabel();
        LabelHandle* positive = MakeCodeLabel();
        BuildThreeWayBranch(Load(sx, TY_SINGLE), negative, zero, positive);
        // In C++ -0.0f == 0.0f holds, so the zero test has to come before the sign test here too.
        const LabelHandle* want = x == 0.0f ? zero : x < 0 ? negative : positive;
        EXPECT_EQ(machine_.Run(), want);
    }
    // And for INTEGER I.
    for (int32_t i : {-7, 0, 9}) {
        OpenRoutine();
        machine_ = Interpreter{};
        SymbolRef si = Static("I", 0x40);
        machine_.Store(0x40, static_cast<uint32_t>(i));
        LabelHandle* negative = MakeCodeLabel();
        LabelHandle* zero = MakeCodeLabel();
        LabelHandle* positive = MakeCodeLabel();
        BuildThreeWayBranch(Load(si), negative, zero, positive);
        EXPECT_EQ(machine_.Run(), i == 0 ? zero : i < 0 ? negative : positive) << i;
    }
}

}  // namespace
