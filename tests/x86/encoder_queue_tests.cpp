// The real encoder in front of the real object-code queue and writer: the
// bytes of whole sequences as they reach the object file, decoded by
// objdump.
#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_records.h"
#include "cg/x86/emission.h"
#include "cg/x86/encoder.h"
#include "cg/x86/proc_frame.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"
#include "cg/x86/selection_codes.h"
#include "cg/x86/selection_tables.h"
#include "tests/x86/disassemble.h"
#include "tests/x86/selection_fakes.h"
#include "tests/x86/queue_fixture.h"

namespace {
// Instructions with a chosen or computed selection go through the encoder, the queue and the
// object writer, and the resulting bytes are compared as disassembly. A test opens a module,
// prepares the register tables, encodes directly or by EmitProcedureCode, and calls Finish before
// it looks at bytes or fixups. Two of the tests attach a selection entry by hand; the reduction
// test lets ReselectBlocks find the entries. Branch targets in the expected lines are offsets from
// the start of the code.
enum : uint8_t { DIV = 7, IF_EQ = 49 };

// Adds to the queue fixture the tables and the frame state that the encoder needs.
class EncoderQueueTest : public QueueTest {
  protected:
    void SetUp() override {
        // The base fixture comes first here and last in TearDown, so this class's tables and names
        // live within the base state.
        QueueTest::SetUp();
        InitTypeTable();
        InitRegisterTables();
        ClearRtLabelCache();
        InitCodeRecords();
        // push_depth and the other frame fields are global and would otherwise carry over from the
        // test before.
        proc_frame = ProcFrame{};
    }
    void TearDown() override {
        ClearRtLabelCache();
        FreeAllOperandNames();
        QueueTest::TearDown();
    }
    // An instruction with `entry` as its selection.
    static Instruction* Selected(Instruction* ins, const SelectionEntry* entry) {
        // Keeps only a pointer, so the entry must outlive the encoding; the entries in use are
        // constants with static storage. Returning the instruction lets the call be nested in an
        // append.
        ins->u.gen_table = entry;
        return ins;
    }
    // Reads module_, so it gives a result only after Finish. Each line is the fixup's offset in
    // _TEXT followed by its description.
    std::vector<std::string> Fixups() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < module_.segments.size(); ++i) {
            if (module_.segments[i].name != "_TEXT") continue;
            for (const omf::SegmentFixup& f : omf::BuildSegmentImage(module_, uint16_t(i + 1)).fixups)
                out.push_back(std::to_string(f.offset) + " " + omf::DescribeFixup(module_, f.fixup));
        }
        return out;
    }
};

constexpr SelectionEntry kMove{0, 0, G_RR1, 0, 0};
constexpr SelectionEntry kCompare{0, 0, G_RR2, 0, 0};
constexpr SelectionEntry kDecided{0, 0, G_NO, 0, 0};

// L1: mov; jmp L3.  L2: if eax == ecx (true to L3, false to L2).  L3: mov;
// ret.  A compare whose entry is G_NO (decided at selection) has no bytes
// but keeps its branch.
TEST_F(EncoderQueueTest, ACompareWhoseEntryIsGNoEmitsNoBytesButKeepsItsBranch) {
    // Both passes share the same blocks and differ only in the compare's entry, so the difference
    // in the output comes from that entry alone.
    for (bool decided : {true, false}) {
        SCOPED_TRACE(decided);
        TearDown();
        SetUp();
        cg_options.switches = 0x40000000;
        StartModule();
        InitRegisterTables();
        routine = RoutineState{};
        LabelHandle* l1 = MakeCodeLabel();
        LabelHandle* l2 = MakeCodeLabel();
        LabelHandle* l3 = MakeCodeLabel();
        // Called twice for two separate instructions, as each block needs its own.
        auto move = [] {
            return Selected(MakeMove(MakeRegName(reg::ECX), MakeRegName(reg::EAX), TypeClass::U4),
                            &kMove);
        };
        AppendInstructionToBlock(AddBlock(l1, JUMP, {l3}), move());
        Instruction* compare = MakeCompareBranch(IF_EQ, MakeRegName(reg::EAX),
                                                 MakeRegName(reg::ECX), TypeClass::I4, 0, 1);
        AppendInstructionToBlock(AddBlock(l2, CONDITIONAL, {l3, l2}),
                                 Selected(compare, decided ? &kDecided : &kCompare));
        AppendInstructionToBlock(AddBlock(l3, RETURN, {}), move());
        EmitProcedureCode();
        QueueAllLabelsDone();
        std::vector<uint8_t> bytes = Finish();
        Decoded d = Disassemble(bytes, true);
        EXPECT_EQ(d.length, int(bytes.size()));
        // The mov and the short jmp take 2 bytes each, so L2 is at 4. The jne puts L3 at 6, and a
        // 2-byte cmp before it moves L3 to 8. The condition is reversed because the true target is
        // the next block.
        if (decided)
            EXPECT_EQ(d.lines, (std::vector<std::string>{"mov eax,ecx", "jmp 0x6", "jne 0x4",
                                                         "mov eax,ecx", "ret"}));
        else
            EXPECT_EQ(d.lines, (std::vector<std::string>{"mov eax,ecx", "jmp 0x8", "cmp eax,ecx",
                                                         "jne 0x4", "mov eax,ecx", "ret"}));
    }
}

// The checked division as it reaches the object: both its jumps short, the
// flag and the routine as externals.
TEST_F(EncoderQueueTest, ACheckedDivisionJumpsShortAroundTheCheckingCall) {
    StartModule();
    InitRegisterTables();
    // Asks for the checked form of the division, with a test of a flag and a call in place of a
    // bare fdivp.
    cg_options.target_switches |= 0x400000;
    static constexpr SelectionEntry kDivide{0, 0, G_RNFBINP, 0, 0};
    Instruction* divide = MakeBinary(DIV, MakeRegName(reg::ST(2)), MakeRegName(reg::ST0),
                                     MakeRegName(reg::ST(2)), TypeClass::FD);
    EncodeInstruction(Selected(divide, &kDivide));
    QueueReturn(0, false, false);
    std::vector<uint8_t> bytes = Finish();
    Decoded d = Disassemble(bytes, true);
    EXPECT_EQ(d.length, int(bytes.size()));
    // If the flag's bit is clear, je goes to the plain fdivp at 0x18; otherwise the routine is
    // called and jmp skips fdivp to 0x1a. TEST changes the CPU flags, hence pushf and popf around
    // it all. "call 0x15" is the next instruction: the displacement is still 0 until the fixup is
    // applied.
    EXPECT_EQ(d.lines, (std::vector<std::string>{"pushf", "test BYTE PTR ds:0x0,0x1", "je 0x18",
                                                 "push eax", "mov eax,0x15", "call 0x15", "pop eax",
                                                 "jmp 0x1a", "fdivp st(2),st", "popf", "ret"}));
    // The flag's address lies at 3, after the 1-byte pushf and the two bytes F6 05. The call's
    // opcode is at 16, so its displacement is at 17.
    EXPECT_EQ(Fixups(),
              (std::vector<std::string>{
                  "3 offset32 segment-relative frame group DGROUP target external __chipbug disp 0x0",
                  "17 offset32 self-relative frame group DGROUP target external __fdiv_fpr disp 0x0"}));
    // Pushes and pops must balance on both paths, or later stack offsets would be wrong.
    EXPECT_EQ(proc_frame.push_depth, 0);
}
// Registers assigned, the memory operand through ES: the reductions split
// the instruction and every piece that touches memory keeps the ES
// override, selected to generate codes and encoded.
OperandName* EsiAt(int32_t offset, TypeClass c) {
    // Builds [esi + offset] without a segment; the test loop adds ES as a separate operand.
    return MakeIndexName(MakeRegName(reg::ESI), nullptr, offset, c);
}

TEST_F(EncoderQueueTest, SegmentOperandsReachEveryPieceOfAReduction) {
    using namespace reg;
    using TC = TypeClass;
    struct Case {
        const char* what;
        // A function and not a finished instruction, because operands built with the table would
        // be freed by the TearDown at the start of the pass.
        Instruction* (*make)();
        std::vector<std::string> lines;
    } cases[] = {
        {"8-byte add into memory",
         [] {
             // First operand and result are the same memory, so the add is done in place. The low
             // half must come first, since adc takes up its carry.
             return MakeBinary(O_PLUS, EsiAt(0, TC::U8), MakeRegName(EDX | EAX), EsiAt(0, TC::U8),
                               TC::U8);
         },
         {"add DWORD PTR es:[esi],eax", "adc DWORD PTR es:[esi+0x4],edx", "ret"}},
        {"8-byte load",
         [] { return MakeMove(EsiAt(8, TC::U8), MakeRegName(EDX | EAX), TC::U8); },
         {"mov eax,DWORD PTR es:[esi+0x8]", "mov edx,DWORD PTR es:[esi+0xc]", "ret"}},
        {"zero extension into memory",
         [] { return MakeConvert(MakeRegName(ECX), EsiAt(0, TC::U8), TC::U8, TC::U4); },
         {"mov DWORD PTR es:[esi],ecx", "mov DWORD PTR es:[esi+0x4],0x0", "ret"}},
        {"sign extension from memory",
         [] { return MakeConvert(EsiAt(0, TC::I4), MakeRegName(EDX | EAX), TC::I8, TC::I4); },
         {"mov eax,DWORD PTR es:[esi]", "mov edx,DWORD PTR es:[esi]", "sar edx,0x1f", "ret"}},
        // The arguments into the routine's registers, the call, the result
        // stored: the call's own target is no segment operand.
        {"double add by a run-time call",
         [] {
             // The operands are the doubles at 0 and 8, and the result goes to 16. The four loads
             // take 3 + 4 + 4 + 4 bytes and the call 5, so its zero displacement reads as 0x14.
             return MakeBinary(O_PLUS, EsiAt(0, TC::FD), EsiAt(8, TC::FD), EsiAt(16, TC::FD),
                               TC::FD);
         },
         {"mov eax,DWORD PTR es:[esi]", "mov edx,DWORD PTR es:[esi+0x4]",
          "mov ebx,DWORD PTR es:[esi+0x8]", "mov ecx,DWORD PTR es:[esi+0xc]", "call 0x14",
          "mov DWORD PTR es:[esi+0x10],eax", "mov DWORD PTR es:[esi+0x14],edx", "ret"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        StartModule();
        InitRegisterTables();
        routine = RoutineState{};
        // A case that needs a temporary ends undecided instead of looping.
        selection_fakes::Reset();
        selection_fakes::SetTemporariesUndecided(true);
        InitDecimalLibrary([](size_t n) { return AllocCgMemory(n); },
                           [](void* p, size_t n) { FreeCgMemory(p, n); });
        Instruction* ins = c.make();
        // The segment register is appended behind the regular operands and counted in
        // num_operands. A reduction that failed to hand it on would lose the es: prefix on one of
        // its pieces.
        ins->operands[ins->num_operands++] = MakeRegName(ES);
        AppendInstructionToBlock(AddBlock(MakeCodeLabel(), RETURN, {}), ins);
        // Splitting an instruction creates pieces that need a selection of their own, hence the
        // repeated rounds. The count is fixed, so a case that never settles still ends.
        for (int round = 0; round < 16; ++round) ReselectBlocks(routine.blocks, 1);
        EmitProcedureCode();
        QueueAllLabelsDone();
        std::vector<uint8_t> bytes = Finish();
        Decoded d = Disassemble(bytes, true);
        EXPECT_EQ(d.length, int(bytes.size()));
        // Both disassemblers must use up exactly all bytes, which catches a wrong instruction
        // length that one of them might read differently.
        EXPECT_EQ(d.llvm_length, int(bytes.size()));
        EXPECT_EQ(d.lines, c.lines);
    }
}
}  // namespace
