// Frames as the emitter trace: each frame kind's prologue and epilogue as
// assembler lines, frame offsets across pushes, shrink wrapping, pushed
// parameter homes and the frame-pointer bias.
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "cg/allocation.h"
#include "cg/cost_weights.h"
#include "cg/labels.h"
#include "cg/x86/back_end.h"
#include "cg/x86/frame_layout.h"
#include "cg/x86/prologue.h"
#include "cg/x86/register_model.h"
#include "tests/x86/emitter_trace.h"
#include "tests/x86/routine_path_fakes.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/x86_fixture.h"

namespace {

using namespace reg;

// Runs the frame code on routines built by hand and compares the lines the emitter records with
// the expected assembler text. Each test fills the shared globals (the routine, the frame record,
// the options), lets the frame code decide and emit, then checks the trace, the frame offsets or
// the flags left behind. The table test also executes each trace on a small model machine, so a
// listing that matches its expected text must balance the stack as well. Table tests call TearDown
// and SetUp before each case, because the globals would otherwise carry over from the case before.
class Frames : public X86Fixture {
  public:
    using X86Fixture::Add;
    using X86Fixture::block_;
    using X86Fixture::Make;
    void SetUp() override {
        X86Fixture::SetUp();
        emitter_trace::Reset();
        routine_fakes::Reset();
        ResetStackAdjustState();
        outgoing_high_water = 0;
        FrameOnStackPointer = false;
        proc_ = ProcRecord{};
        proc_.label = MakeCodeLabel();
        proc_.symbol = fake_host::AddSymbol("F");
        routine.proc = &proc_;
        routine.blocks = &block_;
        block_.cls = RETURN;
        // A routine of one block: its bit is 1, and the block both dominates and post-dominates
        // itself. Tests with more blocks give each its own bit and put their first block in
        // routine.blocks.
        block_.dom_id.bits[0] = 1;
        block_.dom.bits[0] = 1;
        block_.dom_post.bits[0] = 1;
    }
    void TearDown() override {
        // routine.proc points at a member of this fixture, so it is cleared before the object goes
        // away.
        routine.proc = nullptr;
        FrameOnStackPointer = false;
        X86Fixture::TearDown();
    }
    // The routine modifies these registers.
    void Modifies(RegisterSet regs) {
        // The registers are not entered in a used set here; they appear only as the result of an
        // instruction in the block, and the frame code has to find them there.
        Add(Make(41, TypeClass::U4, MakeRegName(regs), MakeIntConstName(1)));
    }
    // The order matters: the choice between an ESP and an EBP frame comes before the prologue that
    // depends on it, and the text is read only after FinishRoutineFrame, so that anything it adds
    // is in the trace. The "; body" line stands for the routine's code and is where RunFrame
    // clobbers registers.
    std::string Frame() {
        DecideFrameOmission();
        EmitPrologue();
        emitter_trace::Add("; body");
        EmitEpilogue();
        FinishRoutineFrame();  // the driver, once the last block is out
        return emitter_trace::Text();
    }
    // SetUp makes a new label for each case, so the expected first line takes the id from the
    // record instead of fixing a number.
    std::string Label() { return "L" + std::to_string(proc_.label->id) + ": align 4\n"; }
    ProcRecord proc_;
};

struct FrameCase {
    const char* what;
    // Runs after SetUp and before Frame, so it may change any global the frame code reads; the
    // fixture is passed in for cases that add instructions or blocks.
    std::function<void(Frames&)> setup;
    const char* trace;  // after the routine's label
};

// Runs a traced frame on a model machine: the body clobbers `clobbered`;
// at the return ESP must point at the return address again and every
// callee-saved register must hold its value from entry.  Answers what went
// wrong, or "" when the frame is sound.
std::string RunFrame(const std::string& trace, RegisterSet clobbered) {
    std::map<std::string, int64_t> r;
    const char* names[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "DS", "ES", "FS", "GS"};
    // Each register starts with its own value, EBX 101 and ESI 104 for example, so restoring two
    // registers in the wrong order is noticed just like not restoring one.
    for (int i = 0; i < 11; ++i) r[names[i]] = 100 + i;
    const int64_t entry = 100000;
    r["ESP"] = entry;
    std::map<int64_t, int64_t> memory;
    auto push = [&](int64_t v) {
        r["ESP"] -= 4;
        memory[r["ESP"]] = v;
    };
    auto pop = [&]() {
        int64_t v = memory[r["ESP"]];
        r["ESP"] += 4;
        return v;
    };
    // Resolves an operand as a register, then as a decimal number, and otherwise as 7. A patch
    // name such as patch1 gets 7 too, so a frame whose size is patched balances only if its
    // epilogue recovers ESP from EBP and not by adding the size back.
    auto value = [&](const std::string& x) -> int64_t {
        if (r.count(x) != 0) return r[x];
        if (!x.empty() && (isdigit(static_cast<unsigned char>(x[0])) || x[0] == '-'))
            return std::stoll(x);
        return 7;  // a patched or symbolic value
    };
    struct Named {
        RegisterSet set;
        const char* name;
    };
    // Only these eight can be clobbered by the body; ES, FS and GS change in the model only
    // through a POP.
    const Named regs[] = {{EAX, "EAX"}, {EBX, "EBX"}, {ECX, "ECX"}, {EDX, "EDX"},
                          {ESI, "ESI"}, {EDI, "EDI"}, {EBP, "EBP"}, {DS, "DS"}};
    std::istringstream in(trace);
    std::string line;
    int64_t garbage = 9000;
    while (std::getline(in, line)) {
        // Splits "SUB ESP,8" into the operation SUB, a = "ESP" and b = "8". Lines whose operation
        // has no branch below, such as the label, CLD or a comment, are passed over without
        // effect.
        std::string op = line.substr(0, line.find(' '));
        std::string rest =
            line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        std::string a = rest.substr(0, rest.find(','));
        std::string b = rest.find(',') == std::string::npos ? "" : rest.substr(rest.find(',') + 1);
        if (line == "; body") {
            // The garbage counts up from 9000 and so cannot equal an entry value, which lies
            // between 100 and 110. A clobbered register passes the final check only if it was
            // really restored.
            for (const Named& n : regs)
                if ((n.set & clobbered) != 0) r[n.name] = ++garbage;
        } else if (op == "PUSH") {
            push(value(a));
        } else if (op == "POP") {
            r[a] = pop();
        } else if (op == "MOV" && a.find('[') == std::string::npos) {
            // A source that is not a modelled register, such as SS, yields garbage. AX becomes an
            // entry of its own, apart from EAX, which is enough to carry the value from MOV AX,SS
            // to MOV DS,AX.
            r[a] = r.count(b) != 0 ? r[b] : ++garbage;
        } else if (op == "SUB") {
            r[a] -= value(b);
        } else if (op == "ADD") {
            r[a] += value(b);
        } else if (op == "AND") {
            // In the realigned frame ESP is 99988 after the push and the SUB, and AND with -8
            // takes it down to 99984. The 4 bytes lost depend on the entry ESP, so only the copy
            // in EBP can bring it back.
            r[a] &= value(b);
        } else if (op == "LEA") {
            // Expects the form [EBP-8] or [EBP+126]: the text from the sign up to the bracket is
            // the displacement. An operand without a displacement would make stoll throw.
            r[a] = r["EBP"] + std::stoll(b.substr(4, b.size() - 5));
        } else if (op == "ENTER") {
            // ENTER is the push of EBP, the copy of ESP and the subtraction in one; the nesting
            // level after the comma is ignored.
            push(r["EBP"]);
            r["EBP"] = r["ESP"];
            r["ESP"] -= value(a);
        } else if (op == "LEAVE") {
            r["ESP"] = r["EBP"];
            r["EBP"] = pop();
        } else if (op == "PUSHAD") {
            // PUSHAD stores the ESP from before its first push, and POPAD drops that word instead
            // of loading it, hence the bare pop between EBP and EBX.
            int64_t esp = r["ESP"];
            for (const char* n : {"EAX", "ECX", "EDX", "EBX"}) push(r[n]);
            push(esp);
            for (const char* n : {"EBP", "ESI", "EDI"}) push(r[n]);
        } else if (op == "POPAD") {
            for (const char* n : {"EDI", "ESI", "EBP"}) r[n] = pop();
            pop();
            for (const char* n : {"EBX", "EDX", "ECX", "EAX"}) r[n] = pop();
        } else if (op == "CALL") {
            // The operand still carries " (pops)", so only its start is compared. __GETDS changes
            // DS, which forces the routine to have saved it; __CHK and __GRO remove the one word
            // pushed for them, or ESP would be 4 off at the return.
            if (a.rfind("__GETDS", 0) == 0) r["DS"] = ++garbage;
            if (a.rfind("__CHK", 0) == 0 || a.rfind("__GRO", 0) == 0) pop();
        } else if (op == "RET" || op == "RETF" || op == "IRETD") {
            // ESP must be back where it was at entry, on the return address. The byte count after
            // RET or RETF is not looked at, since those bytes are released after this point.
            if (r["ESP"] != entry)
                return line + " with ESP off by " + std::to_string(r["ESP"] - entry);
            // Starts past EAX and skips ECX and EDX, which a normal routine may change; an IRETD
            // must bring these three back as well.
            for (int i = 1; i < 11; ++i)
                if (i != 2 && i != 3 && r[names[i]] != 100 + i)
                    return std::string(names[i]) + " not restored";
            if (op == "IRETD")
                for (int i : {0, 2, 3})
                    if (r[names[i]] != 100 + i) return std::string(names[i]) + " not restored";
            return "";
        }
    }
    // Also the answer for a routine without code, which is why the table test does not run that
    // one here.
    return "no return";
}

}  // namespace

TEST_F(Frames, EachFrameKindAsItsInstructionSequence) {
    const uint32_t kOmit = 0x100000;
    const FrameCase cases[] = {
        {"standard frame, 4 bytes of locals, for size: PUSH EAX",
         [](Frames&) {
             // PUSH EAX is one byte long and SUB ESP,4 three, so the push wins for size; the value
             // it stores does not matter, only the 4 bytes it reserves.
             cg_options.size_speed = 100;
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             proc_frame.locals_size = 4;
         },
         "PUSH EBP\nMOV EBP,ESP\nPUSH EAX\n; body\nMOV ESP,EBP\nPOP EBP\nRET\n"},
        {"standard frame, 4 bytes of locals, for speed: SUB ESP,4",
         [](Frames&) {
             cg_options.size_speed = 0;
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             proc_frame.locals_size = 4;
         },
         "PUSH EBP\nMOV EBP,ESP\nSUB ESP,4\n; body\nMOV ESP,EBP\nPOP EBP\nRET\n"},
        {"standard frame saves below EBP and restores from EBP - saves",
         [](Frames& f) {
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             proc_frame.locals_size = 8;
             // In a standard frame the saves lie between EBP and the locals. Two of them take 8
             // bytes, so LEA ESP,[EBP-8] drops the locals and leaves ESP on the saved ESI.
             f.Modifies(EBX | ESI);
         },
         "PUSH EBP\nMOV EBP,ESP\nPUSH EBX\nPUSH ESI\nSUB ESP,8\n; body\nLEA ESP,[EBP-8]\n"
         "POP ESI\nPOP EBX\nPOP EBP\nRET\n"},
        {"compact frame for size: ENTER and LEAVE",
         [](Frames&) {
             cg_options.size_speed = 100;
             // 6 bytes of locals are rounded up to 8, which keeps ESP on a multiple of 4.
             proc_frame.locals_size = 6;
         },
         "ENTER 8,0\n; body\nLEAVE\nRET\n"},
        {"compact frame for size above 65535 bytes: never ENTER",
         [](Frames&) {
             cg_options.size_speed = 100;
             // The size operand of ENTER is 16 bits wide and cannot hold 70000; LEAVE has no
             // operand and stays usable.
             proc_frame.locals_size = 70000;
         },
         "PUSH EBP\nMOV EBP,ESP\nSUB ESP,70000\n; body\nLEAVE\nRET\n"},
        {"compact frame on a 486 for speed: MOV ESP,EBP and EBP popped with the saves",
         [](Frames& f) {
             cg_options.processor = 4;
             proc_frame.locals_size = 4;
             // A compact frame pushes its saves before EBP, so once ESP is back at EBP the pops of
             // EBP and EDI follow without any computed address.
             f.Modifies(EDI);
         },
         "PUSH EDI\nPUSH EBP\nMOV EBP,ESP\nSUB ESP,4\n; body\nMOV ESP,EBP\nPOP EBP\nPOP EDI\n"
         "RET\n"},
        {"a leaf with nothing to keep has no frame at all", [](Frames&) {}, "; body\nRET\n"},
        {"ESP frame: EBP saved like any register, locals released with ADD ESP",
         [=](Frames& f) {
             cg_options.switches = kOmit;
             proc_frame.locals_size = 8;
             f.Modifies(EBX | EBP);
         },
         "PUSH EBX\nPUSH EBP\nSUB ESP,8\n; body\nADD ESP,8\nPOP EBP\nPOP EBX\nRET\n"},
        {"ESP frame with pushed homes: locals and homes released together",
         [=](Frames& f) {
             cg_options.switches = kOmit;
             proc_frame.locals_size = 4;
             // With a store costing 3 and a save 1, pushing the two parameters is the cheaper way
             // to fill their homes. The release is then 4 bytes of locals and two pushed words, 12
             // in all.
             cost_model.store_cost[4] = 3;
             cost_model.save_cost[4] = 1;
             f.Add(f.Make(41, TypeClass::U4, AllocTempName(TypeClass::U4, 4), MakeRegName(EAX)));
             f.Add(f.Make(41, TypeClass::U4, AllocTempName(TypeClass::U4, 4), MakeRegName(EDX)));
             TurnEntryStoresIntoPushes();
         },
         "SUB ESP,4\nPUSH EAX\nPUSH EDX\n; body\nADD ESP,12\nRET\n"},
        {"ESP frame with no locals has no adjustment",
         [=](Frames& f) {
             cg_options.switches = kOmit;
             f.Modifies(ESI);
         },
         "PUSH ESI\n; body\nPOP ESI\nRET\n"},
        {"realigned ESP frame: EBP keeps the entry ESP",
         [=](Frames&) {
             cg_options.switches = kOmit;
             cg_options.processor = 0x33;
             // An 8-byte temporary that lives in memory, together with the processor setting, is
             // what this case adds to the plain ESP frame.
             OperandName* t = AllocTempName(TypeClass::FD, 8);
             t->t.usage = HAS_MEMORY | USE_IN_OTHER;
             proc_frame.locals_size = 8;
         },
         "PUSH EBP\nMOV EBP,ESP\nSUB ESP,8\nAND ESP,-8\n; body\nMOV ESP,EBP\nPOP EBP\nRET\n"},
        {"interrupt routine: every register saved, IRETD",
         [](Frames&) {
             // PUSHAD has already stored EBP, so no PUSH EBP appears, and the segment registers
             // are saved before __GETDS loads DS.
             routine.proc->state.flags = CONV_INTERRUPT;
             proc_frame.locals_size = 4;
         },
         "PUSHAD\nPUSH DS\nPUSH ES\nPUSH FS\nPUSH GS\nMOV EBP,ESP\nSUB ESP,4\nCLD\n"
         "CALL __GETDS (pops)\n; body\nMOV ESP,EBP\nPOP GS\nPOP FS\nPOP ES\nPOP DS\nPOPAD\n"
         "IRETD\n"},
        {"no-code routine: only its label",
         [](Frames& f) {
             fake_host::Symbol(f.proc_.symbol).attributes = 0x100000;
             proc_frame.locals_size = 4;
             f.Modifies(EBX);
         },
         "; body\n"},
        {"stack check: the pushed size covers the largest outgoing argument area",
         [](Frames&) {
             routine_fakes::stack_check = true;
             proc_frame.locals_size = 16;
             // The patched size is 16 bytes of locals, 12 of outgoing arguments and 8 more, 36;
             // the growth check below adds the same 8 to its 8192.
             outgoing_high_water = 12;
         },
         "PUSH patch1\nCALL __CHK (pops)\nPUSH EBP\nMOV EBP,ESP\nSUB ESP,16\n; body\n"
         "LEAVE\nRET\n; patch1 := 36\n"},
        {"growth check of a large frame",
         [](Frames&) {
             proc_frame.entry_attributes = ENTRY_GROWTH_CHECK;
             proc_frame.locals_size = 8192;
         },
         "PUSH patch1\nCALL __GRO (pops)\nPUSH EBP\nMOV EBP,ESP\nSUB ESP,8192\n; body\n"
         "LEAVE\nRET\n; patch1 := 8200\n"},
        {"stack-switching entry",
         [](Frames&) {
             proc_frame.entry_attributes = ENTRY_STACK_SWITCH;
             routine.proc->state.stack_bytes = 8;
         },
         "PUSH ESP\nPUSH 8\nPUSH patch1\nCALL __TNK (pops)\nPUSH EBP\nMOV EBP,ESP\n; body\n"
         "POP EBP\nPOP ESP\nRET\n; patch1 := 12\n"},
        {"generated in pieces: patched frame size and the fixed bias",
         [](Frames&) {
             // The frame size is emitted as patch1 and given its value, 20, only after the RET.
             // The epilogue therefore recovers ESP from EBP, adding back the 126 the prologue took
             // off.
             proc_frame.in_pieces = true;
             proc_frame.locals_size = 20;
         },
         "PUSH EBP\nMOV EBP,ESP\nSUB ESP,patch1\nSUB EBP,126\n; body\nLEA ESP,[EBP+126]\n"
         "POP EBP\nRET\n; patch1 := 20\n"},
        {"callee pops its parameters, far",
         [](Frames&) {
             routine.proc->state.flags = CONV_CALLEE_POPS | CONV_FAR;
             // Parameters alone are enough for an EBP frame: there are no locals and no saves
             // here, yet EBP is set up, unlike in the leaf above.
             routine.proc->state.stack_bytes = 12;
         },
         "PUSH EBP\nMOV EBP,ESP\n; body\nPOP EBP\nRETF 12\n"},
        {"LOADDS routine with DS fixed: DS saved and loaded",
         [](Frames&) {
             routine.proc->state.flags = CONV_LOADDS;
             routine.proc->state.reserved = DS;
         },
         "PUSH DS\nCALL __GETDS (pops)\n; body\nPOP DS\nRET\n"},
        {"exported routine: export definition with its parameter words",
         [](Frames& f) {
             fake_host::Symbol(f.proc_.symbol).attributes = 0x4000;
             // 6 bytes of parameters count as 2 words of 4, rounded up.
             routine.proc->state.stack_bytes = 6;
         },
         "PUSH EBP\nMOV EBP,ESP\n; EXPDEF 2\n; body\nPOP EBP\nRET\n"},
        {"far routine of a 16:16 build: the data-segment frame prologue",
         [](Frames&) {
             cg_options.target_switches = 0x2000;
             routine.proc->state.flags = CONV_FAR;
         },
         "MOV AX,SS\nPUSH EBP\nMOV EBP,ESP\nPUSH DS\nMOV DS,AX\n; body\nLEA ESP,[EBP-4]\n"
         "POP DS\nPOP EBP\nRETF\n"},
        {"entry and exit hooks around a reserved area",
         [](Frames&) {
             // The answer 6 is rounded up to 8 and taken off ESP before __PRO, the locals only
             // after it. The epilogue returns to EBP-8 first, so that __EPI finds ESP where __PRO
             // had it.
             fake_host::SetAuxAnswer(42, 6);
             proc_frame.entry_attributes = ENTRY_STANDARD_FRAME;
             proc_frame.entry_attributes2 = ENTRY2_PRO_HOOK | ENTRY2_EPI_HOOK;
             proc_frame.locals_size = 4;
         },
         "PUSH EBP\nMOV EBP,ESP\nSUB ESP,8\nCALL __PRO (pops)\nSUB ESP,4\n; body\nLEA ESP,[EBP-8]\n"
         "CALL __EPI (pops)\nADD ESP,8\nPOP EBP\nRET\n"},
        {"timing code and the routine's first line",
         [](Frames&) {
             cg_options.target_switches = 0x200000;
             cg_options.switches = 0x40000000;
             routine.blocks->head.line_num = 7;
         },
         "; profile entry\n; body\n; profile exit\nRET\n"},
    };
    for (const FrameCase& c : cases) {
        // The framework has already called SetUp once, so each round first undoes the one before,
        // and the last SetUp is left for the framework's own TearDown.
        TearDown();
        SetUp();
        c.setup(*this);
        std::string trace = Frame();
        std::string line = std::string(c.what).rfind("timing", 0) == 0 ? "; line 7\n" : "";
        EXPECT_EQ(trace, line + Label() + c.trace) << c.what;
        // The frame returns with ESP and the callee-saved registers intact
        // (a stack switch and a routine without code aside).
        bool esp_frame =
            (proc_frame.frame_flags & (FRAME_ON_ESP | FRAME_REALIGNED)) == FRAME_ON_ESP;
        // In a plain ESP frame the body may use EBP like any other register and the frame must
        // restore it. In the other frames EBP is the way back to the saves, so the model body
        // leaves it alone.
        RegisterSet clobbered = (routine_used_registers | EAX | ECX | EDX) & ~(esp_frame ? 0 : EBP);
        // The model has no rule for the call to __TNK, and a routine without code has no return to
        // check.
        if ((proc_frame.entry_attributes & ENTRY_STACK_SWITCH) == 0 &&
            (fake_host::Symbol(proc_.symbol).attributes & 0x100000) == 0) {
            EXPECT_EQ(RunFrame(trace, clobbered), "") << c.what;
        }
    }
}

TEST_F(Frames, ASixteenBitEntryThunkLeadsToTheBody) {
    routine.proc->state.flags = CONV_FAR16 | CONV_CALLEE_POPS;
    routine.proc->state.stack_bytes = 8;
    std::string trace = Frame();
    std::string entry = "L" + std::to_string(proc_.label->id);
    // The thunk keeps the routine's own label and the body gets the next id, so a far16 caller
    // enters at the first and arrives at the second.
    std::string body = "L" + std::to_string(proc_.label->id + 1);
    EXPECT_EQ(trace, entry + ": far16 thunk 8 RETF n -> " + body + "\n" + body +
                         ": align 4\nPUSH EBP\nMOV EBP,ESP\n; body\nPOP EBP\nRETF 8\n");
}

TEST_F(Frames, TheRoutineNameInTheCodeBeforeItsLabel) {
    proc_frame.entry_attributes = ENTRY_NAME_IN_CODE;
    std::string trace = Frame();
    EXPECT_EQ(trace.substr(trace.find('\n') + 1, 8), "DB 1,'F'");
    EXPECT_EQ(trace.substr(0, 1), "L");
}

// An ESP-relative operand follows every push below the frame; parameters
// lie above the saves and the return address.
TEST_F(Frames, EspFrameOffsetsFollowThePushDepth) {
    cg_options.switches = 0x100000;
    proc_frame.locals_size = 8;
    Modifies(EBX);
    OperandName* local = AllocTempName(TypeClass::I4, 4);
    // Locations of locals count down from the top of the local area: -4 in an area of 8 bytes is
    // [ESP+4].
    local->t.location = -4;
    OperandName* parm = AllocTempName(TypeClass::I4, 4);
    parm->t.location = 0;
    parm->t.usage = HAS_MEMORY;
    parm->t.temp_flags = STACK_PARM;
    DecideFrameOmission();
    EXPECT_TRUE(FrameOnStackPointer);
    EmitPrologue();
    EXPECT_EQ(GetFrameOffsetOfName(local), 4);
    // [ESP+8] saved EBX, [ESP+12] return address, [ESP+16] first parameter.
    EXPECT_EQ(GetFrameOffsetOfName(parm), 16);
    // ESP is now 8 lower while the slots stay in place, so both offsets grow by 8, from 4 to 12
    // and from 16 to 24.
    proc_frame.push_depth = 8;  // two argument pushes
    EXPECT_EQ(GetFrameOffsetOfName(local), 12);
    EXPECT_EQ(GetFrameOffsetOfName(parm), 24);
    proc_frame.push_depth = 0;  // after ADD ESP,8 or a popping callee
    EXPECT_EQ(GetFrameOffsetOfName(local), 4);
}

TEST_F(Frames, EbpFrameOffsetsAndAnInterruptRoutineCountsNoReturnAddress) {
    proc_frame.locals_size = 4;
    Modifies(EBX);
    OperandName* parm = AllocTempName(TypeClass::I4, 4);
    parm->t.location = 0;
    parm->t.usage = HAS_MEMORY;
    parm->t.temp_flags = STACK_PARM;
    // DecideFrameOmission is not called and SetUp cleared FrameOnStackPointer, so the offsets are
    // taken from EBP.
    EmitPrologue();
    // PUSH EBX; PUSH EBP: [EBP+4] EBX, [EBP+8] return address.
    EXPECT_EQ(GetFrameOffsetOfName(parm), 12);

    TearDown();
    SetUp();
    routine.proc->state.flags = CONV_INTERRUPT;
    EmitPrologue();
    // PUSHAD and four segment registers, no return address.
    EXPECT_EQ(proc_frame.pushed_bytes, 48u);
}

TEST_F(Frames, FrameOmissionNeedsEveryCondition) {
    struct Case {
        const char* what;
        std::function<void(Frames&)> setup;
        bool omitted;
    };
    const Case cases[] = {
        {"allowed", [](Frames&) {}, true},
        {"for size", [](Frames&) { cg_options.size_speed = 100; }, false},
        {"far data", [](Frames&) { cg_options.target_switches = 0x0200; }, false},
        {"body pushes", [](Frames&) { proc_frame.frame_flags = FRAME_BODY_PUSHES; }, false},
        {"in pieces", [](Frames&) { proc_frame.in_pieces = true; }, false},
        {"standard frame asked", [](Frames&) { proc_frame.entry_attributes = 0x08; }, false},
        {"interrupt routine", [](Frames&) { routine.proc->state.flags = CONV_INTERRUPT; }, false},
        {"convention flag 0x80", [](Frames&) { routine.proc->state.flags = 0x80; }, false},
        {"a block reached from a label invocation returns",
         [](Frames& f) {
             // The invoked block is a second block that returns, reached over an edge from the
             // CALL_LABEL block.
             BasicBlock* invoked = &f.block_;
             invoked->cls = CALL_LABEL;
             BasicBlock* after = NewBlock(nullptr, 1);
             after->cls = RETURN;
             invoked->edge_count = 1;
             invoked->edges[0] = {{.block = after}, invoked, nullptr, 0, DEST_IS_RESOLVED};
             invoked->next_block = after;
         },
         false},
        {"the last of 300 blocks a label invocation reaches returns",
         [](Frames& f) {
             BasicBlock* invoked = NewBlock(nullptr, 300);
             invoked->cls = CALL_LABEL;
             invoked->edge_count = 300;
             for (uint32_t i = 0; i < 300; ++i) {
                 BasicBlock* to = NewBlock(nullptr, 1);
                 // Only the target of the last edge returns, so a search that stops early would
                 // wrongly allow omission; a count kept in one byte would wrap 300 to 44 and miss
                 // it too.
                 to->cls = i == 299 ? RETURN : 0;
                 invoked->edges[i] = {{.block = to}, invoked, nullptr, 0, DEST_IS_RESOLVED};
             }
             f.block_.next_block = invoked;
         },
         false},
        {"a call clobbering ESP",
         [](Frames& f) {
             Instruction* call = f.Make(55, TypeClass::U4);
             call->zap = MakeRegName(ESP | EAX);
             f.Add(call);
         },
         false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // Omission is switched on for each case, so a false answer comes from the one condition
        // the setup changes; the first case changes nothing and shows that the frame is omitted
        // otherwise.
        cg_options.switches = 0x100000;
        c.setup(*this);
        DecideFrameOmission();
        EXPECT_EQ((proc_frame.frame_flags & FRAME_ON_ESP) != 0, c.omitted) << c.what;
    }
    // The clobbering call asks for EBP as frame pointer instead.
    EXPECT_NE(routine.proc->state.flags & CONV_SETS_EBP, 0u);
}

namespace {

// A routine IF c THEN use EBX END IF: B0 tests, B1 uses EBX, B2 returns.
struct IfRoutine {
    BasicBlock* b[3];
};

}  // namespace

TEST_F(Frames, ShrinkWrappingMovesASaveIntoTheBranchThatNeedsIt) {
    struct Case {
        RegisterSet used;
        bool esp_frame;
    };
    // EBX in an ESP frame moves; in an EBP frame it is saved at entry; EBP
    // itself never moves.
    for (Case c : {Case{EBX, true}, Case{EBX, false}, Case{EBP, true}}) {
        bool esp_frame = c.esp_frame;
        TearDown();
        SetUp();
        IfRoutine r{};
        for (int i = 0; i < 3; ++i) {
            r.b[i] = NewBlock(nullptr, 2);
            r.b[i]->dom_id.bits[0] = 1u << i;
        }
        r.b[0]->next_block = r.b[1];
        r.b[1]->next_block = r.b[2];
        r.b[0]->cls = CONDITIONAL;
        r.b[0]->edge_count = 2;
        r.b[0]->edges[0] = {{.block = r.b[1]}, r.b[0], nullptr, 0, DEST_IS_RESOLVED};
        r.b[0]->edges[1] = {{.block = r.b[2]}, r.b[0], nullptr, 0, DEST_IS_RESOLVED};
        r.b[1]->edge_count = 1;
        r.b[1]->edges[0] = {{.block = r.b[2]}, r.b[1], nullptr, 0, DEST_IS_RESOLVED};
        r.b[2]->cls = RETURN;
        // Each set holds the block itself. B2 is dominated by B0 but not by B1, as B0 can branch
        // past it; B1 is post-dominated by B2 and does not post-dominate B0. That makes B1 a
        // branch where EBX can be saved and restored on its own.
        r.b[0]->dom.bits[0] = 0b001;
        r.b[1]->dom.bits[0] = 0b011;
        r.b[2]->dom.bits[0] = 0b101;
        r.b[0]->dom_post.bits[0] = 0b101;
        r.b[1]->dom_post.bits[0] = 0b110;
        r.b[2]->dom_post.bits[0] = 0b100;
        Instruction* use = Make(41, TypeClass::U4, MakeRegName(c.used), MakeIntConstName(1));
        InsertInstructionBefore(BlockRing(r.b[1]), use);
        routine.blocks = r.b[0];
        // 0x8000 is set in each case and 0x100000 only for an ESP frame, so the EBX cases differ
        // in nothing but the frame kind.
        cg_options.switches = 0x8000 | (esp_frame ? 0x100000 : 0);
        std::string trace = Frame();
        if (c.used == EBP) {
            EXPECT_EQ(trace, Label() + "PUSH EBP\n; body\nPOP EBP\nRET\n");
            EXPECT_EQ(proc_frame.moved, 0u);
        } else if (esp_frame) {
            // The moved save and restore are instructions in B1 now. Frame writes only a marker
            // for the body, so they must be looked for in the block and not in the trace.
            EXPECT_EQ(trace, Label() + "; body\nRET\n");
            ASSERT_EQ(CountBlockInstructions(r.b[1]), 3u);
            Instruction* push = r.b[1]->head.next;
            Instruction* pop = r.b[1]->head.prev;
            EXPECT_EQ(push->head.opcode, 43);
            EXPECT_EQ(push->operands[0]->r.regs, EBX);
            EXPECT_EQ(pop->head.opcode, 44);
            EXPECT_EQ(pop->result->r.regs, EBX);
            EXPECT_EQ(proc_frame.moved, EBX);
        } else {
            EXPECT_EQ(trace, Label() + "PUSH EBX\n; body\nPOP EBX\nRET\n");
            EXPECT_EQ(CountBlockInstructions(r.b[1]), 1u);
        }
        // The blocks are about to be freed, so the routine is pointed back at the fixture's own
        // block first; each ring is then emptied before its record is released.
        routine.blocks = &block_;
        for (BasicBlock* b : r.b) {
            while (!IsBlockHeader(b->head.next)) UnlinkInstruction(b->head.next);
            FreeBlockRecord(b);
        }
    }
}

TEST_F(Frames, RegisterParametersStoredAtEntryBecomePushes) {
    cost_model.store_cost[4] = 3;
    cost_model.save_cost[4] = 1;
    proc_frame.locals_size = 4;
    OperandName* home1 = AllocTempName(TypeClass::U4, 4);
    OperandName* home2 = AllocTempName(TypeClass::U4, 4);
    Add(Make(41, TypeClass::U4, home1, MakeRegName(EAX)));
    Add(Make(41, TypeClass::U4, home2, MakeRegName(EDX)));
    Add(Make(41, TypeClass::U4, MakeRegName(EBX), MakeIntConstName(3)));
    TurnEntryStoresIntoPushes();
    EXPECT_EQ(proc_frame.push_adjust, 8u);
    std::vector<Instruction*> ring = Ring();
    // State 1 marks a store the prologue has taken over: it generates no code any more, or the
    // parameter would be stored twice. The load of EBX is no parameter store and keeps state 0.
    EXPECT_EQ(ring[0]->head.state, 1);
    EXPECT_EQ(ring[1]->head.state, 1);
    EXPECT_EQ(ring[2]->head.state, 0);
    EXPECT_FALSE(DoesInsGenerateCode(ring[0]));
    EXPECT_EQ(Frame(), Label() +
                           "PUSH EBX\nPUSH EBP\nMOV EBP,ESP\nSUB ESP,4\nPUSH EAX\nPUSH EDX\n"
                           "; body\nLEAVE\nPOP EBX\nRET\n");
    // The two words just below the locals, the first parameter's the higher.
    EXPECT_EQ(GetFrameOffsetOfName(home1), -8);
    // The local takes the 4 bytes at EBP-4, so EAX, pushed first, lands at -8 and EDX at -12.
    EXPECT_EQ(GetFrameOffsetOfName(home2), -12);
    EXPECT_NE(home1->t.temp_flags & PUSH_LOCAL, 0);
}

TEST_F(Frames, BiasBringsTheMostReferencesWithinAByte) {
    struct Temp {
        int32_t location;
        uint16_t refs;
    };
    struct Case {
        const char* what;
        std::vector<Temp> temps;
        // The expected value is the highest location brought within reach minus 126: -4 gives
        // -130, and 100 gives -26. With -130, the slots at -4, -200 and -204 become displacements
        // 126, -70 and -74, which all fit a signed byte.
        int32_t bias;
    };
    const Case cases[] = {
        {"all within reach of EBP", {{-4, 3}, {-8, 2}}, 0},
        {"one temporary referenced once", {{-300, 1}}, 0},
        {"a far group outweighs a near one", {{-4, 1}, {-200, 10}, {-204, 5}}, -130},
        {"a near bias pays with two references", {{100, 1}, {-140, 1}}, -26},
        {"a wide bias does not pay with two", {{-4, 0}, {-140, 2}}, 0},
        {"temporaries without a slot are skipped",
         {{kNoStackLocation, 50}, {-4, 1}, {-200, 10}, {-204, 5}},
         -130},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const Temp& t : c.temps) {
            OperandName* n = AllocTempName(TypeClass::U4, 4);
            n->t.location = t.location;
            // The reference count is passed in through block_id.
            n->t.block_id = static_cast<int16_t>(t.refs);
        }
        int32_t bias = ChooseFrameBias();
        EXPECT_EQ(bias, c.bias) << c.what;
        EXPECT_EQ(bias % 2, 0) << c.what;
    }
    keep_all_jumps_option = true;
    // With this option the bias is fixed and does not depend on the temporaries, which are still
    // those of the last case.
    EXPECT_EQ(ChooseFrameBias(), -126);
    keep_all_jumps_option = false;
}

TEST_F(Frames, ACompactFrameWithABiasRestoresThroughIt) {
    // Both slots are used often enough for a bias of -326, which puts -200 at 126 and -204 at 122.
    // LEAVE would copy the shifted EBP into ESP, so the epilogue adds the 326 back with LEA.
    proc_frame.locals_size = 208;
    for (int32_t loc : {-200, -204}) {
        OperandName* n = AllocTempName(TypeClass::U4, 4);
        n->t.location = loc;
        n->t.block_id = 6;
    }
    EXPECT_EQ(Frame(), Label() +
                           "PUSH EBP\nMOV EBP,ESP\nSUB ESP,208\nSUB EBP,326\n; body\n"
                           "LEA ESP,[EBP+326]\nPOP EBP\nRET\n");
}

TEST_F(Frames, SlotsArePlacedDownwardInTheirOrder) {
    // The 4 bytes directly below EBP are taken, so a ends at -(4 + 4) = -8 and b at -(8 + 8) =
    // -16; locals_size counts just the 4 + 8 bytes placed.
    proc_frame.temp_base = 4;
    OperandName* a = AllocTempName(TypeClass::U4, 4);
    OperandName* b = AllocTempName(TypeClass::FD, 8);
    PlaceTempInFrame(a, 4);
    PlaceTempInFrame(b, 8);
    EXPECT_EQ(a->t.location, -8);
    EXPECT_EQ(b->t.location, -16);
    EXPECT_EQ(proc_frame.locals_size, 12u);
    // The encoder's displacement from EBP: the reserved bytes lie above.
    EXPECT_EQ(GetSlotFrameOffset(a), -8);
    // 8-byte alignment first, except in a realigned ESP frame; then by size.
    b->t.temp_flags2 = 0x02;
    EXPECT_TRUE(OrderFrameItems(b, a));
    EXPECT_FALSE(OrderFrameItems(a, b));
    // Under these flags the alignment mark no longer puts b first, and the smaller a goes ahead of
    // it whether b is marked or not.
    proc_frame.frame_flags = FRAME_ON_ESP | FRAME_REALIGNED;
    EXPECT_TRUE(OrderFrameItems(a, b));
    b->t.temp_flags2 = 0;
    EXPECT_TRUE(OrderFrameItems(a, b));
    EXPECT_EQ(HookParmRegister(EAX), EAX);
    EXPECT_EQ(WordsToBytes(3), 12u);
}

TEST_F(Frames, ReturnAddressSizeAsTheDebugWritersSeeIt) {
    struct Case {
        uint32_t flags;
        uint32_t size;
    };
    // CONV_SETS_EBP raises the near size from 4 to 8, but not together with CONV_NO_RETURN, where
    // it stays 4; an interrupt routine counts 0.
    for (Case c : {Case{0, 4}, Case{CONV_SETS_EBP, 8}, Case{CONV_FAR, 8}, Case{CONV_FAR16, 8},
                   Case{CONV_INTERRUPT, 0}, Case{CONV_NO_RETURN | CONV_SETS_EBP, 4}}) {
        routine.proc->state.flags = c.flags;
        EXPECT_EQ(GetReturnAddressSize(), c.size) << c.flags;
    }
}

// Dominator sets that claim a block post-dominates a branch with an exit
// of its own: the region between the moved save and its restore reaches the
// return block, internal error 140.
TEST_F(Frames, AMovedSaveWhoseRegionReachesAReturnIsAnInternalError) {
    BasicBlock* b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = NewBlock(nullptr, 2);
        b[i]->dom_id.bits[0] = 1u << i;
        if (i > 0) b[i - 1]->next_block = b[i];
    }
    auto edge = [](BasicBlock* from, BasicBlock* to) {
        from->edges[from->edge_count++] = {{.block = to}, from, nullptr, 0, DEST_IS_RESOLVED};
    };
    edge(b[0], b[1]);
    edge(b[1], b[2]);
    edge(b[1], b[3]);
    edge(b[2], b[3]);
    b[1]->cls = JUMP;
    b[2]->cls = JUMP;
    b[3]->cls = RETURN;
    const uint32_t dom[4] = {0b0001, 0b0011, 0b0111, 0b1011};
    // The second entry claims that b[2] post-dominates b[1], although the edge from b[1] to b[3]
    // goes round it. A save in b[1] paired with a restore in b[2] would thus leave the word on the
    // stack along that edge.
    const uint32_t post[4] = {0b1001, 0b1110, 0b1100, 0b1000};
    for (int i = 0; i < 4; ++i) {
        b[i]->dom.bits[0] = dom[i];
        b[i]->dom_post.bits[0] = post[i];
    }
    for (int i : {1, 2})
        InsertInstructionBefore(BlockRing(b[i]),
                                Make(41, TypeClass::U4, MakeRegName(EBX), MakeIntConstName(1)));
    routine.blocks = b[0];
    cg_options.switches = 0x8000 | 0x100000;
    Frame();
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{140});
    // The one saved register counts as 4 bytes of depth in b[2], which lies inside the region; the
    // walk goes on after the error is recorded.
    EXPECT_EQ(b[2]->stack_depth, 4u);
    routine.blocks = &block_;
    for (BasicBlock* block : b) {
        while (!IsBlockHeader(block->head.next)) UnlinkInstruction(block->head.next);
        FreeBlockRecord(block);
    }
}
