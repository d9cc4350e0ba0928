// The far forms of the string instructions: DS:ESI and ES:EDI loaded
// when the model is segmented or an operand's segment must be loaded,
// the segment operand routed into DS or ES, and pegged segment registers
// saved around the instruction.
#include <gtest/gtest.h>

#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/register_model.h"
#include "cg/x86/segment_operands.h"
#include "cg/x86/segment_registers.h"
#include "cg/x86/string_operations.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/segment_fakes.h"
#include "tests/x86/segment_listing.h"
#include "tests/x86/x86_fixture.h"

using namespace reg;

namespace {

class FarStrings : public X86Fixture {
  protected:
    OperandName* Block(const char* name, SegmentId segment = segment_fakes::kDataSegment) {
        return MakeMemNameSized(fake_host::AddSymbol(name, 0, segment), 0, 0, TypeClass::XX, 64);
    }
    std::string Listing() { return segment_listing::Lister().Block(&block_); }
};

TEST_F(FarStrings, SegmentSaves) {
    segment_fakes::SetFarSegment(7);
    OperandName* a = Block("A");
    OperandName* f = Block("F", 7);
    struct Case {
        uint32_t switches;
        OperandName* op;
        bool save;
    } cases[] = {
        {0x0000, a, false},  // DS, pegged
        {0x0400, a, true},   // SS while DS floats
        {0x0000, f, true},   // a segment constant
        {0x0000, MakeRegName(ES | EDI), false},
        {0x0200, MakeRegName(ES | EDI), true},
        {0x0000, MakeRegName(FS | EAX), true},
    };
    for (const Case& c : cases) {
        cg_options.target_switches = c.switches;
        EXPECT_EQ(NeedsSegmentSaveForString(c.op), c.save) << std::hex << c.switches;
    }
}

TEST_F(FarStrings, Forms) {
    struct Case {
        uint32_t switches;
        bool with_segment;
        std::string listing;
    } cases[] = {
        // Flat, DS pegged: the 32-bit form.
        {0x0020, false,
         "mov   U4 16 ==> ECX\n"
         "lea   U4 B ==> EDI\n"
         "lea   U4 A ==> ESI\n"
         "mov   XX [ESI*1] ==> [EDI*1]\n"},
        // Segmented: both far, pegged DS and ES saved around it.
        {0x0000, false,
         "mov   U4 16 ==> ECX\n"
         "push  U2 ES\n"
         "lea!! CP B ==> EDI:ES\n"
         "push  U2 DS\n"
         "lea!! CP A ==> ESI:DS\n"
         "mov   XX [ESI:DS*1] ==> [EDI:ES*1]\n"
         "pop   U2  ==> DS\n"
         "pop   U2  ==> ES\n"},
        // Flat with DS and ES floating: far, nothing saved.
        {0x0520, false,
         "mov   U4 16 ==> ECX\n"
         "lea!! CP B ==> EDI:ES\n"
         "lea!! CP A ==> ESI:DS\n"
         "mov   XX [ESI:DS*1] ==> [EDI:ES*1]\n"},
        // A segment operand for the memory source goes to DS.
        {0x0520, true,
         "mov   U4 16 ==> ECX\n"
         "lea!! CP B ==> EDI:ES\n"
         "mov   U2 FS ==> DS\n"
         "lea   U4 A ==> ESI\n"
         "mov   XX [ESI:DS*1] ==> [EDI:ES*1]\n"},
    };
    for (const Case& c : cases) {
        ResetBlock();
        cg_options.target_switches = c.switches;
        OperandName* a = Block("A");
        OperandName* b = Block("B");
        Instruction* move = Add(MakeUnary(O_GETS, a, b, TypeClass::XX));
        if (c.with_segment) move->operands[move->num_operands++] = MakeRegName(FS);
        ReduceStringMove(move);
        EXPECT_EQ(Listing(), c.listing) << std::hex << c.switches;
        EXPECT_FALSE(CarriesSegmentOperand(move));
    }
}

// With the segment operand on the destination the segment goes to ES and
// the source is loaded far.
TEST_F(FarStrings, SegmentOperandOfTheDestination) {
    cg_options.target_switches = 0x0020;
    OperandName* p = AllocTemp(TypeClass::U4);
    OperandName* dest = MakeIndexNameSized(p, nullptr, 0, TypeClass::XX, 64);
    Instruction* move = Add(MakeUnary(O_GETS, MakeRegName(EAX), dest, TypeClass::XX));
    move->operands[move->num_operands++] = MakeRegName(GS);
    BuildStringOperation(move, MakeRegName(EBX), dest);
    EXPECT_EQ(Listing(),
              "mov   U4 16 ==> ECX\n"
              "push  U2 ES\n"
              "mov   U2 GS ==> ES\n"
              "lea   U4 [t1*1] ==> EDI\n"
              "push  U2 DS\n"
              "lea!! CP EBX ==> ESI:DS\n"
              "mov   XX [ESI:DS*1] ==> [EDI:ES*1]\n"
              "pop   U2  ==> DS\n"
              "pop   U2  ==> ES\n");
}

}  // namespace

// The saves and loads around a far string form select the segment-register
// forms; none may be left undecided for the encoder.
TEST_F(FarStrings, SegmentRegisterSavesAndMovesHaveTheirForms) {
    constexpr uint8_t kPush = 43, kPop = 44;
    OperandName* word = MakeMemName(fake_host::AddSymbol("W", 0, segment_fakes::kDataSegment), 0,
                                    0, TypeClass::U2);
    struct Case {
        uint8_t opcode;
        OperandName* op;
        OperandName* result;
        uint8_t generate;
    } cases[] = {
        {kPush, MakeRegName(DS), nullptr, G_SEGR1},
        {kPop, nullptr, MakeRegName(ES), G_SEGR1},
        {O_GETS, MakeRegName(DS), MakeRegName(AX), G_RS},
        {O_GETS, MakeRegName(AX), MakeRegName(ES), G_SR},
        {O_GETS, MakeRegName(GS), MakeRegName(ES), G_SEG_SEG},
        {O_GETS, MakeRegName(FS), word, G_MS1},
        {O_GETS, word, MakeRegName(DS), G_SM1},
    };
    for (const Case& c : cases) {
        Instruction* ins = c.opcode == kPop
                               ? MakeInstruction(c.opcode, nullptr, nullptr, c.result,
                                                 TypeClass::U2, TypeClass::XX, 0)
                               : MakeUnary(c.opcode, c.op, c.result, TypeClass::U2);
        Add(ins);
        EXPECT_EQ(SelectTableEntry(ins, nullptr, 0)->generate, c.generate) << int(c.opcode);
    }
}
