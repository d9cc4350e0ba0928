// Parts of every operand kind, and the half and unsigned classes.
#include "cg/x86/operand_parts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cg/x86/register_model.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/x86_fixture.h"

using namespace reg;

namespace {

using OperandParts = X86Fixture;

// Keeps just the low 32 bits, so checks of signed narrow constants cast the result back to
// int32_t.
uint32_t Bits(const OperandName* c) {
    return static_cast<uint32_t>(c->c.int_low);
}

TEST_F(OperandParts, Constants) {
    // The low word comes first in the argument list; the value is 0x123456789abcdef0.
    OperandName* wide = MakeInt64ConstName(0x9abcdef0, 0x12345678);
    EXPECT_EQ(Bits(MakeLowHalfOperand(wide, TypeClass::U4)), 0x9abcdef0u);
    EXPECT_EQ(Bits(MakeHighHalfOperand(wide, TypeClass::I4)), 0x12345678u);
    OperandName* word = MakeIntConstName(0x80ff);
    // Both bytes have their top bit set, which exposes the extension: 0xff reads as 255 in U1 and
    // -1 in I1, and 0x80 as 128 or -128.
    EXPECT_EQ(Bits(MakeLowHalfOperand(word, TypeClass::U1)), 0xffu);
    EXPECT_EQ(static_cast<int32_t>(Bits(MakeLowHalfOperand(word, TypeClass::I1))), -1);
    EXPECT_EQ(static_cast<int32_t>(Bits(MakeHighHalfOperand(word, TypeClass::I1))), -128);
    EXPECT_EQ(Bits(MakeHighHalfOperand(word, TypeClass::U1)), 0x80u);
    // A plain integer is its own offset part, the very same name and not an equal copy, and its
    // segment part is 0.
    EXPECT_EQ(MakeOffsetPartOperand(word), word);
    EXPECT_EQ(Bits(MakeSegmentPartOperand(word)), 0u);
    const char text[] = "1.5";
    // The end pointer excludes the terminating null. As a double 1.5 is 0x3ff8000000000000, so the
    // low half is 0; its single image is 0x3fc00000.
    OperandName* f = MakeConstName(ParseDecimalText(text, text + 3));
    EXPECT_EQ(Bits(MakeLowHalfOperand(f, TypeClass::FD)), 0u);
    EXPECT_EQ(Bits(MakeHighHalfOperand(f, TypeClass::FD)), 0x3ff80000u);
    EXPECT_EQ(Bits(MakeSingleImageConstant(f)), 0x3fc00000u);
    // Checked before the FL request so that the 129 below can come from that request alone.
    EXPECT_TRUE(RecordedInternalErrors().empty());
    MakeLowHalfOperand(f, TypeClass::FL);
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{129});
}

// Splitting an address yields constants of two kinds, 2 for the offset and 3 for the segment. The
// offset comes back as U4 although U2 was asked for.
TEST_F(OperandParts, AddressConstants) {
    OperandName* addr = MakeAddrConstName(0, 7, 1, TypeClass::CP);
    OperandName* offset = MakeLowHalfOperand(addr, TypeClass::U2);
    OperandName* segment = MakeHighHalfOperand(addr, TypeClass::U2);
    EXPECT_EQ(offset->c.const_kind, 2);
    EXPECT_EQ(offset->type_class, TypeClass::U4);
    EXPECT_EQ(segment->c.const_kind, 3);
    // Compares pointers: both ways of asking for the segment must give one shared name.
    EXPECT_EQ(MakeSegmentPartOperand(addr), segment);
    // An offset part cannot be split again; the attempt records error 44.
    MakeLowHalfOperand(offset, TypeClass::U2);
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{44});
}

// For memory, temporaries and indexed names the high half lies four bytes above the low one: 8
// gives 12, 0 gives 4 and 16 gives 20. An indexed name keeps its index register.
TEST_F(OperandParts, StorageAndRegisters) {
    OperandName* m = MakeMemName(1, 8, 0, TypeClass::I8);
    OperandName* mlow = MakeLowHalfOperand(m, TypeClass::U4);
    OperandName* mhigh = MakeHighHalfOperand(m, TypeClass::U4);
    EXPECT_EQ(mlow->v.offset, 8);
    EXPECT_EQ(mhigh->v.offset, 12);
    EXPECT_EQ(mhigh->size, 4);
    // The segment of a CP value follows its four offset bytes, so 32 + 4 = 36, and is two bytes
    // wide.
    OperandName* p = MakeMemName(1, 32, 0, TypeClass::CP);
    EXPECT_EQ(MakeSegmentPartOperand(p)->v.offset, 36);
    EXPECT_EQ(MakeSegmentPartOperand(p)->type_class, TypeClass::U2);

    OperandName* t = AllocTemp(TypeClass::I8);
    EXPECT_EQ(MakeHighHalfOperand(t, TypeClass::U4)->t.offset, 4);
    EXPECT_EQ(MakeLowHalfOperand(t, TypeClass::U4)->t.offset, 0);

    OperandName* x = MakeIndexName(MakeRegName(EBX), nullptr, 16, TypeClass::I8);
    OperandName* xhigh = MakeHighHalfOperand(x, TypeClass::U4);
    EXPECT_EQ(xhigh->i.offset, 20);
    EXPECT_EQ(xhigh->i.index, x->i.index);

    // Which register of a pair is low does not follow the hardware numbering: EAX is below EDX,
    // but ESI is the low half of ECX and ESI.
    struct Case {
        RegisterSet r;
        TypeClass half;
        RegisterSet low, high;
    } cases[] = {{EDX | EAX, TypeClass::U4, EAX, EDX},
                 {ECX | ESI, TypeClass::I4, ESI, ECX},
                 {AX, TypeClass::U1, AL, AH},
                 {DX | AX, TypeClass::U2, AX, DX}};
    for (const Case& c : cases) {
        OperandName* r = MakeRegName(c.r);
        EXPECT_EQ(MakeLowHalfOperand(r, c.half)->r.regs, c.low) << std::hex << c.r;
        EXPECT_EQ(MakeHighHalfOperand(r, c.half)->r.regs, c.high) << std::hex << c.r;
    }
    OperandName* far = MakeRegName(FS | EDI);
    EXPECT_EQ(MakeOffsetPartOperand(far)->r.regs, EDI);
    EXPECT_EQ(MakeSegmentPartOperand(far)->r.regs, FS);
}

TEST_F(OperandParts, ConstantHoldingTemporaryGivesItsConstantsPart) {
    OperandName* t = AllocTemp(TypeClass::I8);
    t->t.temp_flags |= TEMP_HOLDS_NAME;
    // The symbol field carries the constant's address as an integer. With the flag set, the high
    // half must be the constant's 6, not the temporary's bytes at offset 4.
    t->t.symbol = reinterpret_cast<uintptr_t>(MakeInt64ConstName(5, 6));
    EXPECT_EQ(Bits(MakeHighHalfOperand(t, TypeClass::U4)), 6u);
}

TEST_F(OperandParts, PartsAtOffsets) {
    OperandName* t = AllocTemp(TypeClass::XX);
    OperandName* part = MakePartAtOffset(t, 8, TypeClass::U4);
    EXPECT_EQ(part->t.offset, 8);
    EXPECT_NE(part->t.temp_flags2 & 0x20, 0);
    // The offset is added to the one the name already has: 4 + 8 = 12.
    EXPECT_EQ(MakePartAtOffset(MakeMemName(1, 4, 0, TypeClass::XX), 8, TypeClass::U2)->v.offset,
              12);
    OperandName* x = MakeIndexName(MakeRegName(ESI), nullptr, 0, TypeClass::XX);
    // The class asked for is not kept on an indexed name: U1 comes back as U4.
    EXPECT_EQ(MakePartAtOffset(x, 12, TypeClass::U1)->type_class, TypeClass::U4);
}

// Runs without the fixture, so both functions must depend on the class alone. Halving I1 gives U1,
// still one byte, and the classes CP, FS, FD and FL are their own unsigned class.
TEST(OperandClasses, HalfAndUnsigned) {
    struct Case {
        TypeClass c, half, unsigned_;
    } cases[] = {{TypeClass::U2, TypeClass::U1, TypeClass::U2},
                 {TypeClass::I4, TypeClass::I2, TypeClass::U4},
                 {TypeClass::I8, TypeClass::I4, TypeClass::U8},
                 {TypeClass::CP, TypeClass::U2, TypeClass::CP},
                 {TypeClass::FS, TypeClass::I2, TypeClass::FS},
                 {TypeClass::FD, TypeClass::I4, TypeClass::FD},
                 {TypeClass::FL, TypeClass::U4, TypeClass::FL},
                 {TypeClass::I1, TypeClass::U1, TypeClass::U1}};
    for (const Case& c : cases) {
        EXPECT_EQ(HalfClassOf(c.c), c.half) << int(c.c);
        EXPECT_EQ(UnsignedClassOf(c.c), c.unsigned_) << int(c.c);
    }
}

}  // namespace
