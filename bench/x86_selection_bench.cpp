// Instructions selected per second over the closure cases: every integer
// opcode, class and operand form, 64-bit operations and the floating forms
// in both sets (run-time calls without an x87, x87 forms with one).  Two
// figures: the table lookup alone, again and again over the same
// instructions, and the whole selection of fresh blocks until every
// instruction has settled on a generate code, reductions and the
// instructions they add included.
// Usage: bench_x86_selection [lookup rounds] [settled blocks]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/list_edit.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/cg_state.h"
#include "tests/x86/closure_registers.h"
#include "tests/x86/selection_fakes.h"

using namespace reg;

namespace {

using Clock = std::chrono::steady_clock;

// The closure cases as fresh instructions; the processor word picks the
// floating set they are selected from.
std::vector<Instruction*> ClosureCases() {
    std::vector<Instruction*> out;
    const TypeClass integers[] = {TypeClass::U1, TypeClass::I1, TypeClass::U2,
                                  TypeClass::I2, TypeClass::U4, TypeClass::I4};
    for (TypeClass c : integers) {
        OperandName* m1 = MakeMemName(1, 0, 0, c);
        OperandName* m2 = MakeMemName(1, 8, 0, c);
        OperandName* r1 = ClosureRegister(c, 0);
        OperandName* r2 = ClosureRegister(c, 1);
        for (uint8_t op :
             {O_PLUS, O_MINUS, O_AND, O_OR, O_XOR, O_LSHIFT, O_RSHIFT, O_TIMES, O_DIV, O_MOD}) {
            OperandName* k = MakeIntConstName(op == O_LSHIFT || op == O_RSHIFT ? 3 : 1000);
            OperandName* forms[][3] = {{r1, r2, r1}, {r1, m2, r1}, {m1, r2, m1}, {r1, k, r1},
                                       {m1, k, m1},  {m1, m2, m1}, {m1, m2, r2}, {k, m2, r1},
                                       {r1, r2, r2}, {m1, k, r2}};
            for (auto& f : forms) out.push_back(MakeBinary(op, f[0], f[1], f[2], c));
        }
        OperandName* k = MakeIntConstName(7);
        for (uint8_t op : {O_UMINUS, O_COMPLEMENT, O_GETS})
            for (OperandName* a : {m1, r1, k})
                for (OperandName* r : {m1, r1, m2}) out.push_back(MakeUnary(op, a, r, c));
        for (uint8_t op : {O_EQ, O_NE, O_GT, O_LE, O_LT, O_GE})
            for (OperandName* a : {m1, r1, k})
                for (OperandName* b : {m2, k, r2})
                    out.push_back(MakeCompareBranch(op, a, b, c, 1, 2));
    }
    for (TypeClass c : {TypeClass::U8, TypeClass::I8}) {
        OperandName* m1 = MakeMemName(3, 0, 0, c);
        OperandName* m2 = MakeMemName(3, 8, 0, c);
        OperandName* k = MakeInt64ConstName(5, 1);
        OperandName* pair0 = MakeRegName(EDX | EAX);
        OperandName* pair1 = MakeRegName(ECX | EBX);
        for (uint8_t op : {O_PLUS, O_MINUS, O_AND, O_OR, O_XOR})
            for (OperandName* b : {m2, k, pair1}) out.push_back(MakeBinary(op, m1, b, pair0, c));
        for (OperandName* a : {m1, k, pair1}) {
            out.push_back(MakeUnary(O_GETS, a, m2, c));
            out.push_back(MakeUnary(O_UMINUS, a, pair0, c));
            out.push_back(MakeCompareBranch(O_GT, m1, a, c, 1, 2));
        }
    }
    for (TypeClass c : {TypeClass::FS, TypeClass::FD}) {
        OperandName* m1 = MakeMemName(4, 0, 0, c);
        OperandName* m2 = MakeMemName(4, 8, 0, c);
        const char text[] = "2.5";
        OperandName* k = MakeConstName(ParseDecimalText(text, text + 3));
        for (uint8_t op : {O_PLUS, O_MINUS, O_TIMES, O_DIV})
            for (OperandName* b : {m2, k}) out.push_back(MakeBinary(op, m1, b, m2, c));
        for (OperandName* a : {m1, k}) {
            out.push_back(MakeUnary(O_UMINUS, a, m2, c));
            out.push_back(MakeUnary(O_GETS, a, m2, c));
            out.push_back(MakeCompareBranch(O_LT, m1, a, c, 1, 2));
            out.push_back(MakeConvert(a, MakeMemName(5, 0, 0, TypeClass::I4), TypeClass::I4, c));
        }
    }
    return out;
}

// A fresh state for one processor set: memory, names, register tables.
void Start(uint16_t processor) {
    fake_host::Reset();
    selection_fakes::Reset();
    selection_fakes::SetTemporariesUndecided(true);
    cg_options = {};
    cg_options.processor = processor;
    cg_options.size_speed = 50;
    StartCgState();
    ResetInstructionFreeList();
    InitRegisterTables();
    ClearRtLabelCache();
}

void Finish() {
    ClearRtLabelCache();
    FreeAllOperandNames();
    FreeUserTypes();
    FiniCgMemory();
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 200;
    struct Set {
        const char* name;
        uint16_t processor;
    } sets[] = {{"no x87", 3}, {"x87", 0x33}};
    for (const Set& set : sets) {
        // The lookup alone: the entry chosen for each case as it stands.
        Start(set.processor);
        std::vector<Instruction*> cases = ClosureCases();
        uint64_t looked_up = 0, checksum = 0;
        Clock::time_point start = Clock::now();
        for (int round = 0; round < rounds; ++round)
            for (Instruction* ins : cases) {
                checksum += SelectTableEntry(ins, nullptr, 0)->generate;
                ++looked_up;
            }
        const double lookup_seconds = Seconds(start);
        Finish();

        // Whole selection: fresh blocks of the cases, selected 16 times over
        // as the closure test does (the first pass does nearly all of the
        // work), every instruction left in the block counted once.
        uint64_t settled = 0;
        double settle_seconds = 0, first_seconds = 0;
        for (int b = 0; b < blocks; ++b) {
            Start(set.processor);
            BasicBlock block{};
            block.head.opcode = OP_BLOCK;
            block.head.next = block.head.prev = BlockRing(&block);
            for (Instruction* ins : ClosureCases()) InsertInstructionBefore(BlockRing(&block), ins);
            start = Clock::now();
            ReselectBlocks(&block, 1);
            first_seconds += Seconds(start);
            for (int round = 1; round < 16; ++round) ReselectBlocks(&block, 1);
            settle_seconds += Seconds(start);
            for (Instruction* i = block.head.next; !IsBlockHeader(i); i = i->head.next) ++settled;
            if (routine.blocks == &block) routine.blocks = nullptr;
            Finish();
        }
        std::printf(
            "x86 selection, %s: %zu closure cases; lookup %llu instructions in %.3f s = %.0f "
            "instructions per second (checksum %llu); settled %llu instructions in %.3f s = %.0f "
            "instructions per second (the first pass alone %.0f per second)\n",
            set.name, cases.size(), static_cast<unsigned long long>(looked_up), lookup_seconds,
            looked_up / lookup_seconds, static_cast<unsigned long long>(checksum),
            static_cast<unsigned long long>(settled), settle_seconds, settled / settle_seconds,
            settled / first_seconds);
    }
    cg_options = {};
    return 0;
}
