// Thread-local variables lowered into address arithmetic, both forms,
// and static data rebased on EBX.
#include <gtest/gtest.h>

#include "cg/host.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/register_model.h"
#include "cg/x86/segment_registers.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/segment_fakes.h"
#include "tests/x86/segment_listing.h"
#include "tests/x86/x86_fixture.h"

using namespace reg;

namespace {

// The five instructions that reach the thread's block: q and q+1 hold the
// array and the index, q+2 the block's address.
std::string ArraySequence(int q) {
    auto t = [&](int k) { return "t" + std::to_string(q + k); };
    return "mov   U4 __tls_array ==> " + t(0) + "\nmov   U4 __tls_index ==> " + t(1) +
           "\nmul   U4 " + t(1) + ", 4 ==> " + t(1) + "\nadd   U4 " + t(0) + ", " + t(1) + " ==> " +
           t(0) + "\nmov   U4 [" + t(0) + "*1] ==> " + t(2) + "\n";
}

class ThreadLocal : public X86Fixture {
  protected:
    void SetUp() override {
        X86Fixture::SetUp();
        ResetThreadDataTemp();
        routine.blocks = &block_;
        second_ = BasicBlock{};
        second_.head.opcode = OP_BLOCK;
        second_.head.next = second_.head.prev = BlockRing(&second_);
    }
    void TearDown() override {
        block_.next_block = nullptr;
        ResetThreadDataTemp();
        X86Fixture::TearDown();
    }
    OperandName* Var(const char* name, uint32_t attributes = 0, int32_t offset = 0) {
        return MakeMemName(fake_host::AddSymbol(name, attributes), offset, 0, TypeClass::U4);
    }
    OperandName* Tls(const char* name, int32_t offset = 0) {
        return Var(name, HOST_ATTR_THREAD_LOCAL, offset);
    }
    std::string Listing(segment_listing::Lister& l) { return l.Block(&block_); }
    std::string Listing() {
        segment_listing::Lister l;
        return l.Block(&block_);
    }
    BasicBlock second_;
};

TEST_F(ThreadLocal, ThroughTheThreadArray) {
    cg_options.target_switches = TSW_TLS_ARRAY;
    OperandName* t = Tls("T", 8);
    Add(MakeMove(t, MakeRegName(EAX), TypeClass::U4));
    ApplySegmentOperands();
    EXPECT_EQ(Listing(), ArraySequence(1) + "mov   U4 T+8[t3*1] ==> EAX\n");
}

// An element of a thread-local array: the address of the variable plus
// the index times the scale; a variable read and written in one
// instruction is reached once.
TEST_F(ThreadLocal, IndexedElementAndSharedOperand) {
    cg_options.target_switches = TSW_TLS_ARRAY;
    OperandName* a = Tls("A");
    OperandName* i = AllocTemp(TypeClass::U4);
    Add(MakeMove(MakeIndexNameFull(i, a, 4, TypeClass::U4, 4, 2, 0), MakeRegName(EAX),
                 TypeClass::U4));
    OperandName* n = Tls("N");
    Add(MakeBinary(O_PLUS, n, MakeIntConstName(1), n, TypeClass::U4));
    ApplySegmentOperands();
    EXPECT_EQ(Listing(), ArraySequence(1) +
                             "lea   U4 A[t3*1] ==> t4\n"
                             "mul   U4 t5, 4 ==> t6\n"
                             "add   U4 t4, t6 ==> t4\n"
                             "mov   U4 +4[t4*1] ==> EAX\n" +
                             ArraySequence(7) + "add   U4 N[t9*1], 1 ==> N[t9*1]\n");
}

TEST_F(ThreadLocal, ScaleAboveSixteenIsAnInternalError) {
    cg_options.target_switches = TSW_TLS_ARRAY;
    Instruction* ins = Add(
        MakeMove(MakeIndexNameFull(AllocTemp(TypeClass::U4), Tls("A"), 0, TypeClass::U4, 4, 5, 0),
                 MakeRegName(EAX), TypeClass::U4));
    LowerThreadLocalOperands(ins);
    EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{IE_TLS_SCALE});
}

// The region pointer is fetched once, in the first block after its
// opening no-code instruction, even when the first access is in a block
// the first does not reach on every path.
TEST_F(ThreadLocal, RegionPointerFetchedOnceAtTheStart) {
    Instruction* opening = Add(NewNopInstruction());
    MarkInsNoCode(opening);
    Add(MakeMove(MakeIntConstName(0), MakeRegName(ECX), TypeClass::U4));
    block_.next_block = &second_;
    InsertInstructionBefore(BlockRing(&second_),
                            MakeMove(Tls("T"), MakeRegName(EAX), TypeClass::U4));
    InsertInstructionBefore(BlockRing(&second_),
                            MakeMove(MakeRegName(EAX), Tls("U"), TypeClass::U4));
    ApplySegmentOperands();
    segment_listing::Lister l;
    EXPECT_EQ(l.Block(&block_),
              "nop   XX \n"
              "call  U4 EAX, EAX, __tls_region ==> EAX\n"
              "mov   U4 EAX ==> t1\n"
              "mov   U4 0 ==> ECX\n");
    EXPECT_EQ(l.Block(&second_),
              "mov   U4 t1 ==> t2\n"
              "mov   U4 T[t2*1] ==> EAX\n"
              "mov   U4 t1 ==> t3\n"
              "mov   U4 EAX ==> U[t3*1]\n");
}

TEST_F(ThreadLocal, RuntimeSymbols) {
    segment_listing::Lister l;
    EXPECT_EQ(l.Name(MakeRuntimeSymbolOperand(kRtTlsIndex)), "__tls_index");
    EXPECT_EQ(l.Name(MakeRuntimeSymbolOperand(kRtTlsArray)), "__tls_array");
    EXPECT_EQ(l.Name(MakeRuntimeSymbolOperand(kRtTlsRegion)), "__tls_region");
    EXPECT_EQ(MakeRuntimeSymbolOperand(kRtTlsIndex)->type_class, TypeClass::U4);
}

// With EBX reserved as the data base, static data is addressed from EBX;
// code-segment data keeps its form.
TEST_F(ThreadLocal, DataRebasedOnEbx) {
    OperandName* x = Var("X", 0, 12);
    OperandName* code = MakeMemName(0, 0, 5, TypeClass::U4);
    Add(MakeMove(x, MakeRegName(EAX), TypeClass::U4));
    Add(MakeMove(code, MakeRegName(EAX), TypeClass::U4));
    Instruction* indexed = Add(MakeMove(MakeIndexName(MakeRegName(ESI), Var("A"), 4, TypeClass::U4),
                                        MakeRegName(EAX), TypeClass::U4));
    cg_options.target_switches = 0;
    PrepareEbxDataBase();
    EXPECT_EQ(Listing(),
              "mov   U4 X+12 ==> EAX\nmov   U4 L5 ==> EAX\nmov   U4 A+4[ESI*1] ==> EAX\n");
    cg_options.target_switches = TSW_EBX_DATA_BASE;
    ebx_data_base_used = true;
    PrepareEbxDataBase();
    EXPECT_FALSE(ebx_data_base_used);
    EXPECT_EQ(Listing(),
              "mov   U4 X+12[EBX*1] ==> EAX\n"
              "mov   U4 L5 ==> EAX\n"
              "mov   U4 A+4[EBX:ESI*1] ==> EAX\n");
    EXPECT_NE(indexed->operands[0]->i.x_flags & 0x0c, 0);
}

}  // namespace
