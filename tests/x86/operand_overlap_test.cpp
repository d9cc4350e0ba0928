// Operand overlap by kinds, the string-form cost rule and the segment test.
#include "cg/x86/operand_overlap.h"

#include <gtest/gtest.h>

#include "cg/x86/register_model.h"
#include "tests/x86/x86_fixture.h"

using namespace reg;

namespace {

using OperandOverlap = X86Fixture;

// The test is directional: eax against a name based on eax overlaps, while the same pair reversed
// does not. A caller must therefore pass the register as the first operand to learn whether the
// second addresses through it.
TEST_F(OperandOverlap, ByKinds) {
    OperandName* eax = MakeRegName(EAX);
    OperandName* al = MakeRegName(AL);
    OperandName* ebx = MakeRegName(EBX);
    OperandName* on_eax = MakeIndexName(nullptr, eax, 8, TypeClass::I4);
    OperandName* through_ebx = MakeIndexName(ebx, nullptr, 0, TypeClass::I4);
    OperandName* t = AllocTemp(TypeClass::I8);
    OperandName* low = MakeTempPart(t, 0, TypeClass::I4);
    // The halves cover bytes 0 to 3 and 4 to 7 of t and share none, yet the table expects an
    // overlap: parts of one temporary are not told apart by offset.
    OperandName* high = MakeTempPart(t, 4, TypeClass::I4);
    OperandName* other = AllocTemp(TypeClass::I8);
    OperandName* m1 = MakeMemName(1, 0, 0, TypeClass::I4);
    OperandName* m2 = MakeMemName(2, 0, 0, TypeClass::I4);
    OperandName* k = MakeIntConstName(3);
    struct Case {
        const char* what;
        OperandName *a, *b;
        bool want;
    } cases[] = {
        {"register in the base", eax, on_eax, true},
        {"reverse order", on_eax, eax, false},
        {"register parts", al, eax, true},
        {"distinct registers", eax, ebx, false},
        {"index register", ebx, through_ebx, true},
        {"temporary and its part", t, high, true},
        {"low and high parts touch", low, high, true},
        {"different temporaries", t, other, false},
        {"memory names", m1, m2, true},
        {"indexed names", on_eax, through_ebx, true},
        {"same constant", k, k, true},
        {"constant", k, eax, false},
        {"missing", nullptr, eax, false},
    };
    for (const Case& c : cases) EXPECT_EQ(TestOperandOverlap(c.a, c.b), c.want) << c.what;
    // Operand 0 is indexed by ebx, the instruction's result, so it answers true; the constant 3
    // has no index register.
    Instruction* ins = Make(O_PLUS, TypeClass::I8, ebx, through_ebx, k);
    EXPECT_TRUE(IndexUsesResult(ins, 0));
    EXPECT_FALSE(IndexUsesResult(ins, 1));
}

// The answer does not rise steadily with the byte count. For processor 3 at size_speed 100, 27 and
// 30 bytes are cheaper as a string form but 28 is not, so one threshold cannot replace the rule.
// At size_speed 50 the listed counts switch between 12 and 16 for processor 3, and between 20 and
// 24 for processor 5.
TEST_F(OperandOverlap, StringFormCost) {
    struct Case {
        uint16_t processor;
        uint8_t size_speed;
        uint32_t bytes;
        bool want;
    } cases[] = {
        {3, 50, 44, true},  {3, 50, 12, false},  {3, 50, 16, true},  {5, 50, 24, true},
        {5, 50, 20, false}, {4, 50, 20, true},   {4, 50, 16, false}, {2, 50, 40, true},
        {2, 50, 36, false}, {1, 50, 43, false},  {3, 100, 32, true}, {3, 100, 28, false},
        {3, 100, 27, true}, {3, 100, 26, false}, {3, 100, 30, true},
    };
    for (const Case& c : cases) {
        cg_options.processor = c.processor;
        cg_options.size_speed = c.size_speed;
        EXPECT_EQ(IsStringFormCheaper(c.bytes), c.want)
            << c.processor << " " << int(c.size_speed) << " " << c.bytes;
    }
}

// One instruction is reused throughout, so each expectation depends on the live set and switches
// left by the lines before it.
TEST_F(OperandOverlap, StringOperationsKeepSegmentsByLiveRegisters) {
    Instruction* mov = Make(O_GETS, TypeClass::XX);
    EXPECT_TRUE(StringOpKeepsSegments(mov));
    mov->head.live.regs = EDI;
    EXPECT_FALSE(StringOpKeepsSegments(mov));
    mov->head.live.regs = DS;
    EXPECT_TRUE(StringOpKeepsSegments(mov));
    // DS is still live from the step above; only the switch turns the answer to false.
    cg_options.target_switches = 0x0400;
    EXPECT_FALSE(StringOpKeepsSegments(mov));
    mov->head.live.regs = ES;
    EXPECT_TRUE(StringOpKeepsSegments(mov));
    cg_options.target_switches = 0x0100;
    EXPECT_FALSE(StringOpKeepsSegments(mov));
}

}  // namespace
