// Frames as bytes: the real prologue and epilogue through the real
// emitters, encoder, object-code queue and object writer; the code segment
// read back by the independent OMF reader and judged by objdump -M intel
// (llvm-objdump must take the same bytes).  Each frame kind has its
// expected disassembly beside it; run-time calls show their fix-up's target.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/cost_weights.h"
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/list_edit.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/code_records.h"
#include "cg/x86/emission.h"
#include "cg/x86/encoder.h"
#include "cg/x86/frame_layout.h"
#include "cg/x86/prologue.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "cg/x86/selection_codes.h"
#include "omf/omf_reader.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"
#include "tests/output/writer_host.h"
#include "tests/x86/cg_state.h"
#include "tests/x86/disassemble.h"
#include "tests/x86/frame_bytes_standins.h"
#include "tests/x86/selected_instructions.h"

namespace {

using namespace reg;
using TC = TypeClass;

// The defaults that SetUp puts in cg_options for each case; a case then overrides single fields,
// such as size_speed = 100 where the expected code is the shorter one.
constexpr uint32_t kUse32 = 0x0800, kFlat = 0x0020;
constexpr uint32_t kOmitFramePointer = 0x100000;
// The one symbol of these tests. It indexes host.symbols and is stored in proc_.symbol, so
// attributes that a test sets on that entry belong to the routine being emitted.
constexpr HostSym kRoutine = 1;
constexpr uint8_t kMove = 41, kPush = 43, kPop = 44;

// Holds one routine of a single returning block and the object file it is written to. A test
// adjusts proc_frame, routine or cg_options after SetUp and then calls Frame, which closes the
// module, so each SetUp allows just one Frame. SetUp and TearDown are public because RunCases
// calls them between cases.
class FrameBytes : public ::testing::Test {
  public:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/frame_bytes_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        WriterHostState& host = writer_host::Reset();
        // The path has to be in the host state before OmfOpenObjectFile runs below; Frame and
        // TearDown build the same path again from dir_.
        host.object_name = dir_ + "/test.obj";
        host.symbols[kRoutine] = {"F", "*", HOST_ATTR_CODE | HOST_ATTR_GLOBAL, 0, 0};
        frame_bytes::stack_check = false;
        cg_options = CgOptions{0, kUse32 | kFlat, 50, 3};
        StartCgState();
        ResetInstructionFreeList();
        InitBackHandles();
        InitRegisterTables();
        ClearRtLabelCache();
        InitCodeRecords();
        ResetStackAdjustState();
        outgoing_high_water = 0;
        FrameOnStackPointer = false;
        routine_used_registers = 0;
        // RunCases uses one fixture object for many cases, so the members' initializers are not
        // enough and the state is set again here.
        finished_ = false;
        OmfInit();
        ASSERT_TRUE(OmfOpenObjectFile());
        OmfDefineSegment(1, 0x0001, "_TEXT", 1, nullptr);
        OmfWriteHeader();
        OmfSetCurrentSegment(1);
        InitCodeQueue();
        proc_ = ProcRecord{};
        proc_.label = MakeCodeLabel();
        proc_.symbol = kRoutine;
        // From here routine.proc->state and proc_.state are the same object, which is how the
        // cases set conventions and stack_bytes.
        routine.proc = &proc_;
        block_ = BasicBlock{};
        block_.head.opcode = OP_BLOCK;
        // An empty ring: the head is its own next and previous, so instructions can be inserted
        // without a special case for the first.
        block_.head.next = block_.head.prev = BlockRing(&block_);
        block_.cls = RETURN;
        routine.blocks = &block_;
    }
    void TearDown() override {
        // A test that never reached the end of Frame still has its module open; after Frame it
        // must not be finished a second time.
        if (!finished_) OmfFinishModule();
        // The file goes first, since rmdir removes only an empty directory.
        unlink((dir_ + "/test.obj").c_str());
        rmdir(dir_.c_str());
        // These globals point into the fixture, which is destroyed after the test, so they must
        // not outlive it.
        routine.proc = nullptr;
        routine.blocks = nullptr;
        // SetUp does not assign partial_started, routine.state or the emission options itself.
        // Cases that change them rely on this reset to keep them out of the next case.
        partial_started = false;
        routine.state[0] = routine.state[1] = 0;
        SetEmissionOptions(false, false);
        FrameOnStackPointer = false;
        ClearRtLabelCache();
        FreeAllOperandNames();
        FreeUserTypes();
        FreeBackHandleBlocks();
        FiniCgMemory();
        cg_options = {};
    }

    // An instruction with the given generate code as its selected entry.
    Instruction* Make(uint8_t generate, uint8_t opcode, TC c, OperandName* result,
                      OperandName* op1 = nullptr, OperandName* op2 = nullptr) {
        return selected_.Make(generate, opcode, c, result, op1, op2);
    }
    Instruction* Add(Instruction* ins) {
        // Inserting before the ring's head is appending at its end, so instructions stand in the
        // order of the Add calls.
        InsertInstructionBefore(BlockRing(&block_), ins);
        return ins;
    }
    // The routine's body writes these registers.
    void Modifies(RegisterSet regs) {
        // The move is only put in the block, where the prologue finds which registers are written.
        // It is never encoded, so the expected texts show the pushes and pops but no MOV of 1. One
        // instruction can name several registers, as in EBX | ESI.
        Add(Make(G_MOVRC, kMove, TC::U4, MakeRegName(regs), MakeIntConstName(1)));
    }
    // MOV EAX, slot, encoded where the body stands.
    static void LoadFrom(FrameBytes& f, OperandName* slot) {
        // Encoded at once and not added to the block, so the displacement reflects the frame at
        // this point of the body, and the write to EAX is not among the block's instructions.
        EncodeInstruction(f.Make(G_RM1, kMove, TC::U4, MakeRegName(EAX), slot));
    }
    static void PushRegister(FrameBytes& f, RegisterSet r) {
        EncodeInstruction(f.Make(G_WORDR1, kPush, TC::U4, nullptr, MakeRegName(r)));
    }

    // Omission, prologue, the body (a NOP unless given), epilogue; the code
    // segment's disassembly, one instruction a line.
    std::string Frame(const std::function<void()>& body = nullptr) {
        // The choice of frame register comes first because both the prologue and the slot offsets
        // in the body depend on it. The body runs between prologue and epilogue, so whatever it
        // encodes lands between them in the segment.
        DecideFrameOmission();
        EmitPrologue();
        if (body)
            body();
        else
            EmitCodeBytes1(0x90);
        EmitEpilogue();
        FinishRoutineFrame();  // the driver, once the last block is out
        // Code still waiting in the queue has to reach the writer before the module is finished,
        // and the file is read back only after that.
        FlushCodeQueue();
        OmfFinishModule();
        finished_ = true;
        module_ = omf::ReadModuleFile(dir_ + "/test.obj");
        omf::SegmentImage image;
        // The reader's list counts from 0 but OMF segment indexes count from 1, hence i + 1.
        for (size_t i = 0; i < module_.segments.size(); ++i)
            if (module_.segments[i].name == "_TEXT")
                image = omf::BuildSegmentImage(module_, uint16_t(i + 1));
        Decoded d = Disassemble(image.bytes, true);
        // A shorter length would mean the disassembler stopped early, and the text alone might not
        // show it.
        EXPECT_EQ(d.length, static_cast<int>(image.bytes.size())) << "objdump took every byte";
        EXPECT_EQ(d.llvm_length, d.length) << "llvm-objdump took the same bytes";
        std::vector<std::string> lines = d.lines;
        // Finds the instruction that holds each fix-up: the last one starting at or before its
        // offset. For "push ds", "call", "nop" the starts are 0, 1 and 6; the near call's fix-up
        // is at 2, past its opcode byte, so the search stops at index 1, the call.
        for (const omf::SegmentFixup& f : image.fixups) {
            size_t i = 0;
            while (i + 1 < d.offsets.size() && d.offsets[i + 1] <= static_cast<int>(f.offset)) ++i;
            if (i >= lines.size()) continue;
            const omf::Fixup& x = f.fixup;
            // Method 2 names the target by its index among the externals. Those indexes start at
            // 1, so the range check excludes 0 and keeps the subtraction below within the list.
            // Other targets are described by the reader instead.
            bool external = x.target_method == 2 && x.target_datum >= 1 &&
                            x.target_datum <= module_.externals.size();
            // A call's target address is the fix-up's to fill.
            if (lines[i].rfind("call ", 0) == 0) lines[i] = "call";
            lines[i] += " <" +
                        (external ? module_.externals[x.target_datum - 1].name
                                  : omf::DescribeFixup(module_, x)) +
                        ">";
        }
        // Each line, the last included, ends in a newline, so every expected text must too.
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }

    std::string dir_;
    bool finished_ = false;
    omf::Module module_;
    // routine.proc and routine.blocks point at these two members while a test runs.
    ProcRecord proc_{};
    BasicBlock block_{};
    SelectedInstructions selected_;
};

// One row of a table: setup runs on a fresh SetUp, before any code is emitted, and body runs
// between prologue and epilogue. Without a body the code gets a single NOP, which marks that place
// in the expected text.
struct FrameCase {
    const char* what;
    std::function<void(FrameBytes&)> setup;
    // One instruction a line.
    const char* disassembly;
    std::function<void(FrameBytes&)> body = nullptr;
};

// The test framework has already called SetUp once and will call TearDown once at the end. Tearing
// down first in each round keeps the two paired, whatever the number of cases.
void RunCases(FrameBytes& f, const std::vector<FrameCase>& cases) {
    for (const FrameCase& c : cases) {
        f.TearDown();
        f.SetUp();
        c.setup(f);
        // A case without a body passes an empty function, which Frame tests as false; a lambda
        // around the null body would count as present and fail when called.
        std::string code = f.Frame(c.body ? [&] { c.body(f); } : std::function<void()>());
        // EXPECT and not ASSERT, so one wrong frame does not hide the results of the cases after
        // it.
        EXPECT_EQ(code, c.disassembly) << c.what;
    }
}

// A local below the frame base and the first stack parameter.
struct Slots {
    OperandName* local;
    OperandName* parm;
};
// Allocates both as 4-byte temporaries that live in memory. The local's location is negative,
// measured down from the top of the locals.
Slots MakeSlots(int32_t local_location) {
    Slots s{AllocTempName(TC::U4, 4), AllocTempName(TC::U4, 4)};
    s.local->t.location = local_location;
    s.local->t.usage = HAS_MEMORY;
    // A stack parameter's location counts from the first parameter, not from the frame register.
    // The encoder adds what lies between: with EBX and EBP pushed and the return address, 0
    // becomes [ebp+0xc].
    s.parm->t.location = 0;
    s.parm->t.usage = HAS_MEMORY;
    s.parm->t.temp_flags = STACK_PARM;
    return s;
}
// Shared because a case's setup creates the slots and its body uses them later. TearDown frees the
// operand names, so a case that loads them must assign new ones in its own setup.
Slots slots;

// A DOUBLE parameter arriving on the x87 stack, its home just below EBP.
void AddX87Home() {
    // The 8 bytes of locals are exactly the home, so it is at [ebp-0x8] in an EBP frame and at
    // [esp] in an ESP frame.
    proc_frame.locals_size = 8;
    OperandName* home = AllocTempName(TC::FD, 8);
    home->t.location = -8;
    home->t.usage = HAS_MEMORY;
    proc_frame.x87_homes[0] = home;
    proc_frame.x87_home_count = 1;
}

// Frame-pointer omission on a Pentium with a DOUBLE kept in memory: the
// ESP frame is realigned to 8.
void RealignedEspFrame() {
    // Rounding ESP down to 8 discards an amount known only at run time, so the epilogue cannot
    // undo it with ADD ESP; it takes ESP back from EBP.
    cg_options.switches = kOmitFramePointer;
    cg_options.processor = 0x33;
    OperandName* t = AllocTempName(TC::FD, 8);
    t->t.usage = HAS_MEMORY | USE_IN_OTHER;
    proc_frame.locals_size = 8;
}

void LoadLocalAndParm(FrameBytes& f) {
    FrameBytes::LoadFrom(f, slots.local);
    FrameBytes::LoadFrom(f, slots.parm);
}

}  // namespace

TEST_F(FrameBytes, EachFrameKindDisassemblesToItsSequence) {
    const std::vector<FrameCase> cases = {
        {"no frame: a leaf with nothing to keep", [](FrameBytes&) {}, "nop\nret\n"},
        {"standard frame, 4 bytes of locals, for size: PUSH EAX",
         [](FrameBytes&) {
             // PUSH EAX takes one byte where SUB ESP,4 takes three. The value pushed does not
             // matter, only the 4 bytes of room.
             cg_options.size_speed = 100;
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             proc_frame.locals_size = 4;
         },
         "push ebp\nmov ebp,esp\npush eax\nnop\nmov esp,ebp\npop ebp\nret\n"},
        {"standard frame, 4 bytes of locals, for speed: SUB ESP,4",
         [](FrameBytes&) {
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             proc_frame.locals_size = 4;
         },
         "push ebp\nmov ebp,esp\nsub esp,0x4\nnop\nmov esp,ebp\npop ebp\nret\n"},
        {"standard frame saves below EBP and restores from EBP - saves",
         [](FrameBytes& f) {
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             proc_frame.locals_size = 8;
             // Two saves lie between EBP and the locals, so LEA ESP,[EBP-8] drops the locals and
             // leaves ESP at the saved ESI, ready for the pops.
             f.Modifies(EBX | ESI);
         },
         "push ebp\nmov ebp,esp\npush ebx\npush esi\nsub esp,0x8\nnop\nlea esp,[ebp-0x8]\n"
         "pop esi\npop ebx\npop ebp\nret\n"},
        {"compact frame for size: ENTER and LEAVE",
         [](FrameBytes&) {
             cg_options.size_speed = 100;
             // 6 is rounded up to a multiple of 4, which gives the 0x8 in ENTER.
             proc_frame.locals_size = 6;
         },
         "enter 0x8,0x0\nnop\nleave\nret\n"},
        {"compact frame above 65535 bytes: never ENTER",
         [](FrameBytes&) {
             cg_options.size_speed = 100;
             // 70000 is 0x11170, more than the 16-bit size operand of ENTER can hold, so even for
             // size the three-instruction form is used.
             proc_frame.locals_size = 70000;
         },
         "push ebp\nmov ebp,esp\nsub esp,0x11170\nnop\nleave\nret\n"},
        {"EBP frame on a 486 for speed: MOV ESP,EBP, EBP popped with the saves",
         [](FrameBytes& f) {
             cg_options.processor = 4;
             proc_frame.locals_size = 4;
             // EDI is pushed before EBP here, so it lies above the frame pointer and is popped
             // after it.
             f.Modifies(EDI);
         },
         "push edi\npush ebp\nmov ebp,esp\nsub esp,0x4\nnop\nmov esp,ebp\npop ebp\npop edi\n"
         "ret\n"},
        {"saved registers in their order, restored in reverse",
         [](FrameBytes& f) { f.Modifies(EDI | EBX | ESI); },
         "push ebx\npush esi\npush edi\nnop\npop edi\npop esi\npop ebx\nret\n"},
        {"ESP frame: EBP saved like any register, locals released with ADD ESP",
         [](FrameBytes& f) {
             cg_options.switches = kOmitFramePointer;
             proc_frame.locals_size = 8;
             f.Modifies(EBX | EBP);
         },
         "push ebx\npush ebp\nsub esp,0x8\nnop\nadd esp,0x8\npop ebp\npop ebx\nret\n"},
        {"ESP frame with pushed homes: locals and homes released together",
         [](FrameBytes& f) {
             cg_options.switches = kOmitFramePointer;
             proc_frame.locals_size = 4;
             // With a store costing 3 and a save 1, the pass finds pushes the cheaper way to fill
             // the homes.
             cost_model.store_cost[4] = 3;
             cost_model.save_cost[4] = 1;
             f.Add(f.Make(G_MR1, kMove, TC::U4, AllocTempName(TC::U4, 4), MakeRegName(EAX)));
             f.Add(f.Make(G_MR1, kMove, TC::U4, AllocTempName(TC::U4, 4), MakeRegName(EDX)));
             // The two stores above become PUSH EAX and PUSH EDX. Each push also makes its own
             // room, so the release is 4 + 2 * 4 = 12, the 0xc of ADD ESP.
             TurnEntryStoresIntoPushes();
         },
         "sub esp,0x4\npush eax\npush edx\nnop\nadd esp,0xc\nret\n"},
        {"realigned ESP frame: EBP keeps the entry ESP", [](FrameBytes&) { RealignedEspFrame(); },
         "push ebp\nmov ebp,esp\nsub esp,0x8\nand esp,0xfffffff8\nnop\nmov esp,ebp\npop ebp\n"
         "ret\n"},
        {"interrupt routine: PUSHAD, segment registers, IRETD",
         [](FrameBytes&) {
             // EBP is set after all the pushes, so MOV ESP,EBP leaves the saved GS on top. In
             // 32-bit code objdump writes PUSHAD and IRETD as "pusha" and "iret".
             routine.proc->state.flags = CONV_INTERRUPT;
             proc_frame.locals_size = 4;
         },
         "pusha\npush ds\npush es\npush fs\npush gs\nmov ebp,esp\nsub esp,0x4\ncld\n"
         "call <__GETDS>\nnop\nmov esp,ebp\npop gs\npop fs\npop es\npop ds\npopa\niret\n"},
        {"no-code routine: only its label",
         [](FrameBytes& f) {
             writer_host::State().symbols[kRoutine].attributes |= 0x100000;
             // Locals and a written EBX would call for a frame and a save in another routine; here
             // the NOP of the body is all that comes out.
             proc_frame.locals_size = 4;
             f.Modifies(EBX);
         },
         "nop\n"},
        {"stack check: __CHK with the frame size covering the outgoing arguments",
         [](FrameBytes&) {
             frame_bytes::stack_check = true;
             proc_frame.locals_size = 16;
             // The size pushed is 16 of locals, 12 of outgoing arguments and 8 more: 36, or 0x24.
             // SUB ESP still takes only the 16.
             outgoing_high_water = 12;
         },
         "push 0x24\ncall <__CHK>\npush ebp\nmov ebp,esp\nsub esp,0x10\nnop\nleave\nret\n"},
        {"growth check of a large frame: __GRO",
         [](FrameBytes&) {
             proc_frame.entry_attributes = ENTRY_GROWTH_CHECK;
             // 8192 is 0x2000; the check is given 8 more, 0x2008, while the frame itself stays
             // 0x2000.
             proc_frame.locals_size = 8192;
         },
         "push 0x2008\ncall <__GRO>\npush ebp\nmov ebp,esp\nsub esp,0x2000\nnop\nleave\n"
         "ret\n"},
        {"stack-switching entry: __TNK",
         [](FrameBytes&) {
             proc_frame.entry_attributes = ENTRY_STACK_SWITCH;
             // These 8 bytes are the second push, 0x8. The third is 0xc with no locals and 0x10
             // with 4 bytes of them, as a later case shows. The closing POP ESP pairs with the
             // PUSH ESP at entry.
             routine.proc->state.stack_bytes = 8;
         },
         "push esp\npush 0x8\npush 0xc\ncall <__TNK>\npush ebp\nmov ebp,esp\nnop\n"
         "pop ebp\npop esp\nret\n"},
        {"generated in pieces: patched frame size, the fixed bias",
         [](FrameBytes&) {
             // Later blocks may still add slots, so the size in SUB ESP is filled in at the end
             // and the bias is fixed at 126 (0x7e). LEA ESP,[EBP+0x7e] takes the bias back out
             // before EBP is popped.
             partial_started = true;  // the driver emits blocks as they come
             proc_frame.locals_size = 20;
         },
         "push ebp\nmov ebp,esp\nsub esp,0x14\nsub ebp,0x7e\nnop\nlea esp,[ebp+0x7e]\n"
         "pop ebp\nret\n"},
        {"generated in pieces: the callee-saved registers it writes are saved",
         [](FrameBytes& f) {
             partial_started = true;
             proc_frame.locals_size = 4;
             f.Modifies(EBX | ESI);
         },
         "push ebx\npush esi\npush ebp\nmov ebp,esp\nsub esp,0x4\nsub ebp,0x7e\nnop\n"
         "lea esp,[ebp+0x7e]\npop ebp\npop esi\npop ebx\nret\n"},
        {"compact frame in pieces for size: ENTER with the patched size",
         [](FrameBytes&) {
             cg_options.size_speed = 100;
             // ENTER can open this frame, but LEAVE cannot close it: after SUB EBP,0x7e, EBP no
             // longer points at its saved value.
             partial_started = true;
             proc_frame.locals_size = 20;
         },
         "enter 0x14,0x0\nsub ebp,0x7e\nnop\nlea esp,[ebp+0x7e]\npop ebp\nret\n"},
        {"the allocated stack touched",
         [](FrameBytes&) {
             // Storing EAX at [esp] writes to the lowest dword of the new frame and changes no
             // register.
             proc_frame.entry_attributes2 = ENTRY2_TOUCH_STACK;
             proc_frame.locals_size = 16;
         },
         "push ebp\nmov ebp,esp\nsub esp,0x10\nmov DWORD PTR [esp],eax\nnop\nleave\nret\n"},
        {"a floating parameter on the x87 stack stored into its home",
         [](FrameBytes&) { AddX87Home(); },
         "push ebp\nmov ebp,esp\nsub esp,0x8\nfstp QWORD PTR [ebp-0x8]\nnop\nleave\nret\n"},
        {"the same home in an ESP frame",
         [](FrameBytes&) {
             cg_options.switches = kOmitFramePointer;
             // The home is at -8 under 8 bytes of locals, so from ESP it is 8 - 8 = 0.
             AddX87Home();
         },
         "sub esp,0x8\nfstp QWORD PTR [esp]\nnop\nadd esp,0x8\nret\n"},
        {"register parameters pushed to their homes below the locals",
         [](FrameBytes& f) {
             cost_model.store_cost[4] = 3;
             cost_model.save_cost[4] = 1;
             proc_frame.locals_size = 4;
             // Both slots are register parameters here, the second one too, since it lacks
             // STACK_PARM. Their places come from the pushes: below 4 bytes of locals, EAX goes to
             // [ebp-0x8] and EDX to [ebp-0xc].
             slots.local = AllocTempName(TC::U4, 4);
             slots.parm = AllocTempName(TC::U4, 4);
             f.Add(f.Make(G_MR1, kMove, TC::U4, slots.local, MakeRegName(EAX)));
             f.Add(f.Make(G_MR1, kMove, TC::U4, slots.parm, MakeRegName(EDX)));
             f.Modifies(EBX);
             TurnEntryStoresIntoPushes();
         },
         "push ebx\npush ebp\nmov ebp,esp\nsub esp,0x4\npush eax\npush edx\n"
         "mov eax,DWORD PTR [ebp-0x8]\nmov eax,DWORD PTR [ebp-0xc]\nleave\npop ebx\nret\n",
         LoadLocalAndParm},
        {"callee pops its parameters: RET n",
         [](FrameBytes&) {
             routine.proc->state.flags = CONV_CALLEE_POPS;
             routine.proc->state.stack_bytes = 8;
         },
         "push ebp\nmov ebp,esp\nnop\npop ebp\nret 0x8\n"},
        {"far, callee pops: RETF n",
         [](FrameBytes&) {
             routine.proc->state.flags = CONV_CALLEE_POPS | CONV_FAR;
             routine.proc->state.stack_bytes = 12;
         },
         "push ebp\nmov ebp,esp\nnop\npop ebp\nretf 0xc\n"},
        {"LOADDS routine with DS fixed: DS saved and loaded through __GETDS",
         [](FrameBytes&) {
             routine.proc->state.flags = CONV_LOADDS;
             routine.proc->state.reserved = DS;
         },
         "push ds\ncall <__GETDS>\nnop\npop ds\nret\n"},
        {"far routine of a 16:16 build: the data-segment frame prologue",
         [](FrameBytes&) {
             cg_options.target_switches |= 0x2000;
             // DS is saved below EBP, so the epilogue returns to [ebp-0x4] to pop it before EBP.
             routine.proc->state.flags = CONV_FAR;
         },
         "mov eax,ss\npush ebp\nmov ebp,esp\npush ds\nmov ds,eax\nnop\nlea esp,[ebp-0x4]\n"
         "pop ds\npop ebp\nretf\n"},
        {"entry and exit hooks: __PRO and __EPI",
         [](FrameBytes&) {
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             // __PRO is called once EBP is set but before the locals exist, and __EPI after they
             // are released but before EBP is popped.
             proc_frame.entry_attributes2 = ENTRY2_PRO_HOOK | ENTRY2_EPI_HOOK;
             proc_frame.locals_size = 4;
         },
         "push ebp\nmov ebp,esp\ncall <__PRO>\nsub esp,0x4\nnop\nmov esp,ebp\n"
         "call <__EPI>\npop ebp\nret\n"},
        {"generated in pieces: every allocatable register later blocks may write is saved",
         [](FrameBytes&) {
             partial_started = true;
             proc_frame.locals_size = 4;
             // No instruction of the block writes these, so the saves come from the allocatable
             // set alone. EAX is in the set too but is not pushed.
             routine.proc->allocatable = EAX | EBX | ECX | EDX | ESI | EDI;
         },
         "push ebx\npush ecx\npush edx\npush esi\npush edi\npush ebp\nmov ebp,esp\n"
         "sub esp,0x4\nsub ebp,0x7e\nnop\nlea esp,[ebp+0x7e]\npop ebp\npop edi\npop esi\n"
         "pop edx\npop ecx\npop ebx\nret\n"},
        // What the routine's aux word gives, the core keeps in the routine's
        // state bytes as it loads the routine's convention.
        {"the convention's entry attributes: the standard frame, the stack touch",
         [](FrameBytes&) {
             // proc_frame's own attributes stay unset here, so the frame and the touch can come
             // only from the state bytes. The standard frame shows in the ending, MOV and POP
             // where the compact frame of the earlier touch case has LEAVE.
             routine.state[0] = 0x01 | ENTRY_STANDARD_FRAME;
             routine.state[1] = ENTRY2_TOUCH_STACK;
             proc_frame.locals_size = 16;
         },
         "push ebp\nmov ebp,esp\nsub esp,0x10\nmov DWORD PTR [esp],eax\nnop\nmov esp,ebp\n"
         "pop ebp\nret\n"},
        {"the convention's entry attributes: the growth check",
         [](FrameBytes&) {
             routine.state[0] = ENTRY_GROWTH_CHECK;
             proc_frame.locals_size = 8192;
         },
         "push 0x2008\ncall <__GRO>\npush ebp\nmov ebp,esp\nsub esp,0x2000\nnop\nleave\n"
         "ret\n"},
        {"the convention's entry attributes: the stack switch, the hooks",
         [](FrameBytes&) {
             routine.state[0] = ENTRY_STACK_SWITCH;
             routine.state[1] = ENTRY2_PRO_HOOK | ENTRY2_EPI_HOOK;
             // Attributes from both sources must hold together: the standard frame from
             // proc_frame, the stack switch and hooks from the state bytes. stack_bytes is left at
             // zero, hence PUSH 0.
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             proc_frame.locals_size = 4;
         },
         "push esp\npush 0x0\npush 0x10\ncall <__TNK>\npush ebp\nmov ebp,esp\ncall <__PRO>\n"
         "sub esp,0x4\nnop\nmov esp,ebp\ncall <__EPI>\npop ebp\npop esp\nret\n"},
        {"keeping every jump fixes the bias",
         [](FrameBytes&) {
             // Gives the same bytes as the first case in pieces, although partial_started is
             // false.
             SetEmissionOptions(true, false);
             proc_frame.locals_size = 20;
         },
         "push ebp\nmov ebp,esp\nsub esp,0x14\nsub ebp,0x7e\nnop\nlea esp,[ebp+0x7e]\n"
         "pop ebp\nret\n"},
    };
    RunCases(*this, cases);
}

// The encoder's displacement of a slot (GetSlotFrameOffset) from the frame
// register as it stands: ESP frames follow every push and pop of the body,
// EBP frames lie below the saves or above the bias.
TEST_F(FrameBytes, SlotsAreAddressedFromTheFrameRegisterAsItStands) {
    const std::vector<FrameCase> cases = {
        {"ESP frame: locals and parameters move with the pushes",
         [](FrameBytes& f) {
             cg_options.switches = kOmitFramePointer;
             proc_frame.locals_size = 8;
             f.Modifies(EBX);
             // From ESP the local is 8 - 4 = 4, and 8 after the push. The parameter, read during
             // the push, is 8 of locals + 4 for EBX + 4 for the return address + 4 pushed = 0x14.
             slots = MakeSlots(-4);
         },
         "push ebx\nsub esp,0x8\nmov eax,DWORD PTR [esp+0x4]\npush ebx\n"
         "mov eax,DWORD PTR [esp+0x8]\nmov eax,DWORD PTR [esp+0x14]\npop esi\n"
         "mov eax,DWORD PTR [esp+0x4]\nadd esp,0x8\npop ebx\nret\n",
         [](FrameBytes& f) {
             FrameBytes::LoadFrom(f, slots.local);
             FrameBytes::PushRegister(f, EBX);
             FrameBytes::LoadFrom(f, slots.local);
             FrameBytes::LoadFrom(f, slots.parm);
             // The POP gives back the 4 bytes of the PUSH, so the next load must show [esp+0x4]
             // again.
             EncodeInstruction(f.Make(G_WORDR1, kPop, TC::U4, MakeRegName(ESI)));
             FrameBytes::LoadFrom(f, slots.local);
         }},
        {"realigned ESP frame: locals from ESP, parameters from EBP",
         [](FrameBytes& f) {
             RealignedEspFrame();
             // Parameters cannot be reached from ESP, because the realignment moves it by an
             // amount unknown here. From EBP they are past the saved EBP, EBX and the return
             // address: 0xc.
             f.Modifies(EBX);
             slots = MakeSlots(-4);
         },
         // EBP keeps the entry ESP less the two pushes.
         "push ebx\npush ebp\nmov ebp,esp\nsub esp,0x8\nand esp,0xfffffff8\n"
         "mov eax,DWORD PTR [esp+0x4]\nmov eax,DWORD PTR [ebp+0xc]\nmov esp,ebp\npop ebp\n"
         "pop ebx\nret\n",
         LoadLocalAndParm},
        {"compact EBP frame: locals below EBP, parameters above the saves",
         [](FrameBytes& f) {
             proc_frame.locals_size = 8;
             f.Modifies(EBX);
             slots = MakeSlots(-4);
         },
         "push ebx\npush ebp\nmov ebp,esp\nsub esp,0x8\nmov eax,DWORD PTR [ebp-0x4]\n"
         "mov eax,DWORD PTR [ebp+0xc]\nleave\npop ebx\nret\n",
         LoadLocalAndParm},
        {"standard frame: locals below the saves",
         [](FrameBytes& f) {
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             proc_frame.locals_size = 8;
             // The saves lie below EBP here, so they push the local down to -8 - 4 = -0xc and
             // leave the parameter at 0x8, past only the saved EBP and the return address.
             f.Modifies(EBX | ESI);
             slots = MakeSlots(-4);
         },
         "push ebp\nmov ebp,esp\npush ebx\npush esi\nsub esp,0x8\n"
         "mov eax,DWORD PTR [ebp-0xc]\nmov eax,DWORD PTR [ebp+0x8]\nlea esp,[ebp-0x8]\n"
         "pop esi\npop ebx\npop ebp\nret\n",
         LoadLocalAndParm},
        {"biased EBP frame: the far temporaries within a byte of EBP",
         [](FrameBytes&) {
             proc_frame.locals_size = 208;
             // -200 is out of reach of a signed byte. With EBP lowered by 126 it becomes -74
             // (-0x4a) and the second temporary, at -204, becomes -78. The parameter moves the
             // other way, 8 + 126 = 0x86.
             slots = MakeSlots(-200);
             slots.local->t.block_id = 6;
             OperandName* next = AllocTempName(TC::U4, 4);
             next->t.location = -204;
             next->t.usage = HAS_MEMORY;
             next->t.block_id = 6;
         },
         // The first candidate, 0 - 126, already reaches both.
         "push ebp\nmov ebp,esp\nsub esp,0xd0\nsub ebp,0x7e\nmov eax,DWORD PTR [ebp-0x4a]\n"
         "mov eax,DWORD PTR [ebp+0x86]\nlea esp,[ebp+0x7e]\npop ebp\nret\n",
         LoadLocalAndParm},
    };
    RunCases(*this, cases);
}

// A 16:16 routine enters through a thunk written into the 16-bit code
// segment; its 32-bit body keeps the plain frame.
TEST_F(FrameBytes, ASixteenBitEntryNeedsItsThunk) {
    // Frame reads back _TEXT alone, so the text expected is that of the 32-bit body, ending in a
    // far return that pops the 8 bytes.
    routine.proc->state.flags = CONV_FAR16 | CONV_CALLEE_POPS;
    routine.proc->state.stack_bytes = 8;
    std::string code = Frame();
    EXPECT_EQ(code, "push ebp\nmov ebp,esp\nnop\npop ebp\nretf 0x8\n");
}

// The routine driver calls neither again once the procedure record says
// they were emitted.
TEST_F(FrameBytes, ThePrologueAndEpilogueMarkTheProcedureRecord) {
    Frame();
    // Both bits have to be set; comparing with the mask, not with zero, fails if only one of the
    // two steps left its mark.
    EXPECT_EQ(proc_.flags & 0x03, 0x03);
}

TEST_F(FrameBytes, AnExportedRoutineGetsItsExportRecord) {
    writer_host::State().symbols[kRoutine].attributes |= HOST_ATTR_EXPORTED;
    // Stack parameters bring the EBP frame even without locals. As CONV_CALLEE_POPS is not set,
    // the return stays a plain RET.
    routine.proc->state.stack_bytes = 6;
    EXPECT_EQ(Frame(), "push ebp\nmov ebp,esp\nnop\npop ebp\nret\n");
    // The export comment (class 0xA0, subtype 2) names the routine.
    const std::vector<uint8_t> text = {0x02, 0x00, 0x01, 'F', 0x00};
    // The module may hold other comment records, so all are searched and one exact match is
    // enough.
    bool exported = false;
    for (const omf::Comment& c : module_.comments)
        exported |= c.comment_class == 0xA0 && c.text == text;
    EXPECT_TRUE(exported);
}

// A routine generated in pieces gets an epilogue at each returning block;
// a block after the first return still places its slots, so the frame
// size is patched once, at the routine's end (a second patch of a
// back-patch the writer has applied and freed was a use after free).
TEST_F(FrameBytes, AReturnBeforeTheLastBlockLeavesTheFrameSizeToTheEnd) {
    partial_started = true;
    proc_frame.locals_size = 20;
    std::string code = Frame([this] {
        // A long body: the prologue's record is in the object already.
        FlushCodeQueue();
        // With the queue and the data record both written out, the frame size has to be patched in
        // bytes that have already left the writer's buffer.
        OmfFlushDataRecord();
        EmitCodeBytes1(0x90);
        // The first of two returns; Frame emits the second after this body ends.
        EmitEpilogue();
        QueueLabel(MakeCodeLabel(), 0);
        // The next block's slot lies below the first return's frame.
        OperandName* later = AllocTempName(TC::U4, 4);
        // Adds 4 bytes to the 20, so the one SUB ESP must end up with 0x18. The slot is at -24,
        // which the bias turns into [ebp+0x66], as 126 - 24 = 102.
        PlaceTempInFrame(later, 4);
        later->t.usage = HAS_MEMORY;
        FrameBytes::LoadFrom(*this, later);
    });
    // Both epilogues are the same although the frame grew between them: LEA works from EBP and
    // does not contain the frame size.
    EXPECT_EQ(code,
              "push ebp\nmov ebp,esp\nsub esp,0x18\nsub ebp,0x7e\nnop\n"
              "lea esp,[ebp+0x7e]\npop ebp\nret\nmov eax,DWORD PTR [ebp+0x66]\n"
              "lea esp,[ebp+0x7e]\npop ebp\nret\n");
}

// An ESP frame was chosen, then the routine's allocation failed and it is
// generated block by block: ESP offsets would count locals that later
// blocks still add, so it keeps EBP as its frame pointer.
TEST_F(FrameBytes, AnEspFrameGeneratedInPiecesKeepsEbp) {
    cg_options.switches = kOmitFramePointer;
    proc_frame.locals_size = 8;
    slots = MakeSlots(-4);
    // Decided once while partial_started is still false, to get the ESP frame; Frame decides again
    // with it set, and that second call must give the choice up.
    DecideFrameOmission();
    // Without an ESP frame to start from, the check after Frame would pass and prove nothing.
    ASSERT_TRUE(FrameOnStackPointer);
    partial_started = true;
    std::string code = Frame([this] { LoadLocalAndParm(*this); });
    EXPECT_FALSE(FrameOnStackPointer);
    // The offsets are those of a biased EBP frame: the local at 126 - 4 = 0x7a, the parameter at
    // 126 + 8 = 0x86.
    EXPECT_EQ(code,
              "push ebp\nmov ebp,esp\nsub esp,0x8\nsub ebp,0x7e\n"
              "mov eax,DWORD PTR [ebp+0x7a]\nmov eax,DWORD PTR [ebp+0x86]\n"
              "lea esp,[ebp+0x7e]\npop ebp\nret\n");
}
