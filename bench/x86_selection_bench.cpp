// Instructions selected per second: the integer closure forms (registers,
// memory and constants, every equality) selected again and again.
#include <chrono>
#include <cstdio>
#include <vector>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"

using namespace reg;

int main() {
    InitCgMemory();
    InitDecimalLibrary([](size_t n) { return AllocCgMemory(n); },
                       [](void* p, size_t n) { FreeCgMemory(p, n); });
    InitTypeTable();
    InitOperandNames();
    cg_options.processor = 3;
    cg_options.size_speed = 50;
    InitRegisterTables();

    std::vector<Instruction*> forms;
    const uint8_t opcodes[] = {O_PLUS, O_MINUS, O_AND, O_OR, O_XOR, O_LSHIFT, O_EQ, O_LT};
    const TypeClass classes[] = {TypeClass::U1, TypeClass::I2, TypeClass::U4, TypeClass::I4};
    for (TypeClass c : classes) {
        const uint32_t size = TypeClassLength(c);
        OperandName* r1 = MakeRegName(size == 1 ? AL : size == 2 ? AX : EAX);
        OperandName* r2 = MakeRegName(size == 1 ? BL : size == 2 ? BX : EBX);
        OperandName* m1 = MakeMemName(1, 0, 0, c);
        OperandName* m2 = MakeMemName(1, 8, 0, c);
        OperandName* k = MakeIntConstName(3);
        for (uint8_t op : opcodes) {
            const bool compare = op >= 47 && op <= 54;
            OperandName* pairs[][3] = {{r1, r2, r1}, {r1, m2, r1}, {m1, r2, m1}, {r1, k, r1},
                                       {m1, k, m1},  {m1, m2, r2}, {r1, r2, r2}, {k, m1, r1}};
            for (auto& p : pairs)
                forms.push_back(MakeBinary(op, p[0], p[1], compare ? nullptr : p[2], c));
        }
    }
    const int rounds = 20000;
    uint64_t selected = 0, checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (Instruction* ins : forms) {
            checksum += SelectTableEntry(ins, nullptr, 0)->generate;
            ++selected;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "x86 selection: %llu instructions in %.3f s, %.0f instructions per second (checksum "
        "%llu)\n",
        static_cast<unsigned long long>(selected), seconds, selected / seconds,
        static_cast<unsigned long long>(checksum));
    return 0;
}
