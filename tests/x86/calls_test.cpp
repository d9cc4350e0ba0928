// Calls: a table of conventions and arguments beside the instructions the
// call sequence leaves, and the routine side's parameters and results.
#include <cstdio>
#include <functional>
#include <string>

#include "cg/dumps.h"
#include "cg/host.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "tests/x86/builder_fixture.h"

namespace {

using routine_fakes::Convention;

// The call cases leave their instructions in a block that is still open, so the text is taken from
// the current block as well as from finished ones.
class CallsTest : public BuilderFixture {
  public:
    const TypeRecord* T(TypeCode code) { return LookupType(code); }
    // Allocates a new temporary, describes its address and turns that into a value of the type.
    // Temporaries are numbered as they are made, so the order of Value calls fixes the t1, t2 and
    // so on in the expected text.
    OperandDesc* Value(TypeCode code = TY_INT4) {
        return ReloadDescAsType(MakeTempOperandDesc(AllocTempForType(T(code)), T(TY_NEAR_POINTER)),
                                T(code));
    }
    OperandDesc* Variable(const char* name, TypeCode code = TY_INT4) {
        return ReloadDescAsType(
            MakeSymbolOperandDesc(0, fake_host::AddSymbol(name, HOST_ATTR_STATIC), T(code)),
            T(code));
    }
    // HOST_ATTR_CODE is what gives a direct call instruction. The DATAPROC case below leaves it
    // out and gets an address load and a calli instead.
    CallRecord* Call(const char* name, TypeCode result = TY_INT4) {
        SymbolRef f = fake_host::AddSymbol(name, HOST_ATTR_CODE | HOST_ATTR_STATIC);
        return NewCallRecord(MakeSymbolOperandDesc(0, f, T(TY_CODE_PTR)), T(result), nullptr);
    }
    std::string Block() {
        std::string s;
        // Finished blocks are headed "block" and the open one is not. No expected text has that
        // heading, so a sequence that closed a block by mistake would fail its case.
        for (const BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
            s += "block\n" + Ring(b);
        if (routine.block_open) s += Ring(routine.current);
        for (const std::string& c : routine_fakes::Calls()) s += c + "\n";
        for (const FakeMessage& m : fake_host::Messages())
            s += "message " + std::to_string(m.kind) + " " + m.text + "\n";
        return s;
    }
    // The header is part of the ring, so the walk starts after it and stops on meeting it again;
    // an empty block gives an empty string.
    std::string Ring(const BasicBlock* b) {
        std::string s;
        for (const Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
            s += "  " + DumpInstruction(i);
            // Opcode 55 is the call, as built by hand in FloatCall, and 42 the calli. Bit 0x04
            // shows where the result is not wanted, 0x08 where the callee pops, and both together
            // print as 0c.
            if (i->head.opcode == 55 || i->head.opcode == 42) {
                char flags[16];
                snprintf(flags, sizeof flags, " flags %02x", i->flags.byte);
                s += flags;
            }
            // The two numbers are printed without a separator: "stk 01" is entry 0 and exit 1.
            // Instructions with both at zero print nothing, which keeps the integer cases free of
            // them.
            if (i->stk_entry != 0 || i->stk_exit != 0)
                s += " stk " + std::to_string(i->stk_entry) + std::to_string(i->stk_exit);
            s += "\n";
        }
        return s;
    }
};

struct CallCase {
    const char* name;
    Convention convention;
    std::function<void(CallsTest*)> run;
    const char* expected;
};

// Each case gets a freshly opened routine, and its convention is set before run builds the call.
// The count of live descriptors must be back at 0 afterwards, so a case has to hand over or
// discard every descriptor it makes, the call's result included.
void RunCase(CallsTest* t, const CallCase& c) {
    SCOPED_TRACE(c.name);
    t->OpenRoutine();
    routine_fakes::SetConvention(c.convention);
    c.run(t);
    EXPECT_EQ(t->Block(), c.expected);
    EXPECT_EQ(CountLiveOperandDescs(), 0);
}

// Calls F with n plain values, added last first as the translator does, so
// that the first value is position 1; the result is discarded.
void CallWith(CallsTest* t, int n, bool wanted = false, bool inline_code = false,
              TypeCode type = TY_INT4) {
    CallRecord* call = t->Call("F");
    std::vector<OperandDesc*> values;
    // All values are made before any is added, so that the number of a temporary equals its
    // argument position: t1 is position 1.
    for (int i = 0; i < n; ++i) values.push_back(t->Value(type));
    // The index is tested before it is decremented, so n = 3 adds t3, t2, t1, and n = 0 adds
    // nothing.
    for (int i = n; i-- > 0;) AddCallParameter(call, values[static_cast<size_t>(i)]);
    DiscardOperandDesc(BuildCallSequence(call, wanted, inline_code));
}

// Two REAL sums computed just before the call, passed on the x87 stack.
void FloatCall(CallsTest* t, bool nested_call_between, bool stack_candidates = false) {
    cg_options.processor = 0x13;
    // The register tables are set up again after the processor is changed and before any operand
    // is built.
    InitRegisterTables();
    CallRecord* call = t->Call("G");
    OperandDesc* a = t->Value(TY_SINGLE);
    OperandDesc* b = t->Value(TY_SINGLE);
    // The name is kept because BuildBinaryOp takes over the descriptor a. It is needed later both
    // for the CAN_STACK mark and as the result of the nested call.
    OperandName* x = a->name;
    if (stack_candidates) x->t.temp_flags |= CAN_STACK;
    OperandDesc* first = BuildBinaryOp(O_PLUS, a, b, t->T(TY_SINGLE), false);
    if (nested_call_between) {
        // A call instruction made by hand and appended directly, without a call record, so it adds
        // no lines to the call log. Placed between the two sums, it keeps the first from waiting
        // on the x87 stack: that sum goes to t6 and is loaded again just before the outer call.
        Instruction* inner = MakeInstruction(55, MakeRegName(0), MakeInt32ConstName(0), x,
                                             TypeClass::FS, TypeClass::XX, 2);
        AppendInstruction(inner);
    }
    OperandDesc* c = t->Value(TY_SINGLE);
    OperandDesc* d = t->Value(TY_SINGLE);
    OperandDesc* second = BuildBinaryOp(O_PLUS, c, d, t->T(TY_SINGLE), false);
    // The second sum is added first, in keeping with the last-first order, although it is computed
    // last.
    AddCallParameter(call, second);
    AddCallParameter(call, first);
    DiscardOperandDesc(BuildCallSequence(call, false, false));
}

constexpr RegisterSet kEAX = reg::EAX, kEBX = reg::EBX, kECX = reg::ECX, kEDX = reg::EDX;

// Separate sets go to the arguments by position, so t1 to t4 get EAX, EBX, ECX, EDX; one shared
// set gives EAX, EDX, EBX, ECX instead. Register arguments are first copied to temporaries, and
// the moves into the registers follow together, right before the call. The constant after the
// registers is the number of stack bytes, and a zero prints as 0.E000. When the caller pops, the
// ADD to ESP repeats that number.
const CallCase kCalls[] = {
    {"four one-register sets: EAX, EBX, ECX, EDX, a fifth on the stack",
     {{kEAX, kEBX, kECX, kEDX}, 0, kEAX, 0},
     [](CallsTest* t) { CallWith(t, 5); },
     "  push          I4 t5\n"
     "  mov           I4 t4 ==> t7\n"
     "  mov           I4 t3 ==> t8\n"
     "  mov           I4 t2 ==> t9\n"
     "  mov           I4 t1 ==> t10\n"
     "  mov           I4 t7 ==> EDX\n"
     "  mov           I4 t8 ==> ECX\n"
     "  mov           I4 t9 ==> EBX\n"
     "  mov           I4 t10 ==> EAX\n"
     "  call   04000  I4 EAX:EBX:ECX:EDX, 00000004 ==> EAX           zaps EAX:EBX:ECX:EDX flags "
     "04\n"
     "  add           U4 ESP, 00000004 ==> ESP\n"
     "argument linked\n"
     "argument linked\n"
     "argument linked\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"},
    {"one four-register set: the class's register order",
     {{kEAX | kEBX | kECX | kEDX}, 0, kEAX, 0},
     [](CallsTest* t) { CallWith(t, 4); },
     "  mov           I4 t4 ==> t6\n"
     "  mov           I4 t3 ==> t7\n"
     "  mov           I4 t2 ==> t8\n"
     "  mov           I4 t1 ==> t9\n"
     "  mov           I4 t6 ==> ECX\n"
     "  mov           I4 t7 ==> EBX\n"
     "  mov           I4 t8 ==> EDX\n"
     "  mov           I4 t9 ==> EAX\n"
     "  call   04000  I4 EAX:EBX:ECX:EDX, 0.E000 ==> EAX           zaps EAX:EBX:ECX:EDX flags 04\n"
     "argument linked\n"
     "argument linked\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"},
    {"2-byte stack arguments take 4 bytes each; the caller pops",
     {{}, 0, kEAX, 0},
     [](CallsTest* t) { CallWith(t, 2, false, false, TY_INT2); },
     "  push          I2 t2\n"
     "  push          I2 t1\n"
     "  call   04000  I4 , 00000008 ==> EAX           zaps EAX flags 04\n"
     "  add           U4 ESP, 00000008 ==> ESP\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"},
    {"the callee pops: no ADD ESP, call flag 0x08",
     {{}, CONV_CALLEE_POPS, kEAX, 0},
     [](CallsTest* t) { CallWith(t, 2); },
     "  push          I4 t2\n"
     "  push          I4 t1\n"
     "  call   0C000  I4 , 00000008 ==> EAX           zaps EAX flags 0c\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"},
    {"a plain variable is pushed as it is, a volatile one read first",
     {{}, 0, kEAX, 0},
     [](CallsTest* t) {
         CallRecord* call = t->Call("F");
         // X is added first, so it is the last argument and is pushed first, straight from memory.
         AddCallParameter(call, t->Variable("X"));
         OperandDesc* v = t->Variable("V");
         // The mark goes on the operand's name and must be made before v is handed to the call
         // record. It makes the call sequence read V into t2 and push the copy.
         routine_fakes::SetVolatile(v->name);
         AddCallParameter(call, v);
         DiscardOperandDesc(BuildCallSequence(call, false, false));
     },
     "  push          I4 X\n"
     "  mov           I4 V ==> t2\n"
     "  push          I4 t2\n"
     "  call   04000  I4 , 00000008 ==> EAX           zaps EAX flags 04\n"
     "  add           U4 ESP, 00000008 ==> ESP\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"},
    {"a structure result with no register: its address is one more argument",
     {{}, 0, 0, 0},
     [](CallsTest* t) {
         // The type is defined before Call looks it up. The address of the result temporary t2 is
         // pushed after the declared argument, so the count is 4 + 4 = 8. Only the declared
         // argument is logged as linked, and the call names t2 as its result instead of a
         // register.
         DefineType(30, 12);
         CallRecord* call = t->Call("S", 30);
         AddCallParameter(call, t->Value());
         DiscardOperandDesc(BuildCallSequence(call, true, false));
     },
     "  push          I4 t1\n"
     "  lea           U4 t2 ==> t3\n"
     "  push          U4 t3\n"
     "  call   20000  XX , 00000008 ==> t2 flags 20\n"
     "  add           U4 ESP, 00000008 ==> ESP\n"
     "argument linked\n"
     "call parms freed\n"},
    {"a structure result the callee keeps: copied from the returned address",
     {{}, CONV_CALLEE_AREA, kEAX, 0},
     [](CallsTest* t) {
         // With CONV_CALLEE_AREA nothing is pushed. EAX returns an address, which is saved in t2
         // before the 12 bytes are copied from there to t1, the temporary the caller uses.
         DefineType(30, 12);
         CallRecord* call = t->Call("S", 30);
         DiscardOperandDesc(BuildCallSequence(call, true, false));
     },
     "  call   00000  XX , 0.E000 ==> EAX           zaps EAX flags 00\n"
     "  mov           U4 EAX ==> t2\n"
     "  mov           XX [t2*1] ==> t1\n"
     "call parms freed\n"},
    {"the result wanted: moved from the return register",
     {{kEAX}, 0, kEAX, 0},
     [](CallsTest* t) { CallWith(t, 1, true); },
     "  mov           I4 t1 ==> t3\n"
     "  mov           I4 t3 ==> EAX\n"
     "  call   00000  I4 EAX, 0.E000 ==> EAX           zaps EAX flags 00\n"
     "  mov           I4 EAX ==> t2\n"
     "argument linked\n"
     "call parms freed\n"},
    {"inline code: whole sets; an argument of the wrong class; a set too few",
     {{kEAX, reg::ST0, reg::ST0, reg::ST0, reg::ST0, reg::ST0, kEDX}, 0, kEAX, 0},
     [](CallsTest* t) {
         // A 6-byte structure as position 1 meets the EAX set. It is copied to t12, but no move to
         // EAX follows, and "message 6 1" names the position.
         DefineType(31, 6);
         CallRecord* call = t->Call("F");
         std::vector<OperandDesc*> values{t->Value(31)};
         // Five doubles follow as t2 to t6. The first four are loaded on the x87 stack; t6 is
         // pushed, which accounts for the 8 bytes the caller pops and for the message about too
         // many parameters.
         for (int i = 0; i < 5; ++i) values.push_back(t->Value(TY_DOUBLE_FLOAT));
         // The index is unsigned, so the test has to come before the decrement: the body sees 5
         // down to 0 and the loop ends without using a wrapped value.
         for (size_t i = values.size(); i-- > 0;) AddCallParameter(call, values[i]);
         DiscardOperandDesc(BuildCallSequence(call, false, true));
     },
     "  push          FD t6\n"
     "  mov           FD t5 ==> t8\n"
     "  mov           FD t4 ==> t9\n"
     "  mov           FD t3 ==> t10\n"
     "  mov           FD t2 ==> t11\n"
     "  mov           XX t1 ==> t12\n"
     "  mov           FD t8 ==> ST(0)\n"
     "  mov           FD t9 ==> ST(0)\n"
     "  mov           FD t10 ==> ST(0)\n"
     "  mov           FD t11 ==> ST(0)\n"
     "  call   04000  I4 EAX:ST(1):ST(2):ST(3):ST(4), 00000008 ==> EAX           zaps "
     "EAX:ST(1):ST(2):ST(3):ST(4) flags 04\n"
     "  add           U4 ESP, 00000008 ==> ESP\n"
     "argument linked\n"
     "argument linked\n"
     "argument linked\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"
     "message 6 1\n"
     "message 3 More parameters than registers in pragma\n"},
    {"x87 arguments computed just before the call stay on the stack",
     {{reg::kFpu}, 0, reg::ST0, 0},
     [](CallsTest* t) { FloatCall(t, false); },
     "  add           FS t1, t2 ==> ST(0) stk 01\n"
     "  add           FS t3, t4 ==> ST(0) stk 01\n"
     "  call   04000  I4 ST(0):ST(1), 0.E000 ==> ST(0)           zaps ST(0):ST(1) flags 04\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"},
    {"an x87 argument computed before a nested call goes through a temporary",
     {{reg::kFpu}, 0, reg::ST0, 0},
     [](CallsTest* t) { FloatCall(t, true); },
     "  add           FS t1, t2 ==> t6\n"
     "  call   00000  FS , 0.E000 ==> t1 flags 00\n"
     "  add           FS t3, t4 ==> ST(0) stk 01\n"
     "  mov           FS t6 ==> ST(0) stk 01\n"
     "  call   04000  I4 ST(0):ST(1), 0.E000 ==> ST(0)           zaps ST(0):ST(1) flags 04\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"},
    {"register arguments with reserved stack slots",
     {{kEAX, kEDX}, CONV_RESERVE_SLOTS, kEAX, 0},
     [](CallsTest* t) { CallWith(t, 2); },
     "  mov           I4 t2 ==> t4\n"
     "  mov           I4 t1 ==> t5\n"
     "  mov           I4 t4 ==> EDX\n"
     "  push          U4 EAX\n"
     "  mov           I4 t5 ==> EAX\n"
     "  push          U4 EAX\n"
     "  call   04000  I4 EAX:EDX, 00000008 ==> EAX           zaps EAX:EDX flags 04\n"
     "  add           U4 ESP, 00000008 ==> ESP\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"},
    {"a 16:16 call: arguments in one block, the thunk called",
     {{}, CONV_FAR16, kEAX, 0},
     [](CallsTest* t) {
         // The two 2-byte values are packed at t4 and t4+2, not widened to 4 bytes as on the flat
         // stack. ECX gets the total of 4, ESI the block's address and EAX the address of F.
         CallWith(t, 2, false, false, TY_INT2);
         // The dump does not print the target of a direct call, so it is checked here. No ADD to
         // ESP follows a 16:16 call, hence the call is still the last instruction of the open
         // block.
         const OperandName* target = routine.current->head.prev->operands[2];
         EXPECT_EQ(target->v.symbol, reinterpret_cast<uintptr_t>(GetRtRoutineLabel(68)));
     },
     "  mov           I2 t2 ==> t4\n"
     "  mov           I2 t1 ==> t4+2\n"
     "  mov           U4 00000004 ==> ECX\n"
     "  lea           U4 t4 ==> ESI\n"
     "  lea           U4 F ==> EAX\n"
     "  call   4C000  I4 EAX:ECX:ESI, 0.E000 ==> EAX           zaps EAX:ECX:ESI flags 4c\n"
     "call parms freed\n"},
    {"a call through a pointer: calli on the pointer's value",
     {{}, 0, kEAX, 0},
     [](CallsTest* t) {
         // The pointer is itself a value in t1, and the calli takes it as its third operand
         // without an address load.
         OperandDesc* pointer = t->Value(TY_NEAR_CODE_POINTER);
         CallRecord* call = NewCallRecord(pointer, t->T(TY_INT4), nullptr);
         DiscardOperandDesc(BuildCallSequence(call, false, false));
         // Asked while the calli is still the last instruction; with no arguments there is nothing
         // to pop after it.
         EXPECT_EQ(GetCallTargetRegList(routine.current->head.prev), 15);
     },
     "  calli  04000  I4 , 0.E000, t1 ==> EAX           zaps EAX flags 04\n"
     "linker reference 0\n"
     "call parms freed\n"},
    {"a routine that is no code symbol of its own: its address loaded, then calli",
     {{}, 0, kEAX, 0},
     [](CallsTest* t) {
         // Without HOST_ATTR_CODE the symbol cannot be called directly, so its address is loaded
         // into t2 first. Unlike the pointer case above, this one logs no linker reference.
         SymbolRef f = fake_host::AddSymbol("DATAPROC", HOST_ATTR_STATIC);
         CallRecord* call =
             NewCallRecord(MakeSymbolOperandDesc(0, f, t->T(TY_CODE_PTR)), t->T(TY_INT4), nullptr);
         DiscardOperandDesc(BuildCallSequence(call, false, false));
     },
     "  lea           U4 DATAPROC ==> t2\n"
     "  calli  04000  I4 , 0.E000, t2 ==> EAX           zaps EAX flags 04\n"
     "call parms freed\n"},
    {"a call through a procedure-parameter value saves and restores the frame base",
     {{}, 0, kEAX, 0},
     [](CallsTest* t) {
         SymbolRef inner = fake_host::AddSymbol("INNER", HOST_ATTR_CODE | HOST_ATTR_STATIC);
         // Builds a two-part value before the call record exists: the address of INNER at t1 and
         // the current EBP at t1+4. These are the first three instructions of the expected text.
         OperandDesc* value = MakeProcParmValue(MakeSymbolOperandDesc(0, inner, t->T(TY_CODE_PTR)));
         CallRecord* call = NewCallRecord(value, t->T(TY_INT4), nullptr);
         // The call copies the pair to t4, sets EBP from its second half and calls through the
         // first. The push before and the pop after give the calling routine its own frame base
         // back.
         DiscardOperandDesc(BuildCallSequence(call, false, false));
     },
     "  lea           U4 INNER ==> t2\n"
     "  mov           U4 t2 ==> t1\n"
     "  mov           U4 EBP ==> t1+4\n"
     "  push          U4 EBP\n"
     "  mov           XX t1 ==> t4\n"
     "  mov           U4 t4+4 ==> EBP\n"
     "  calli  04000  I4 , 0.E000, t4 ==> EAX           zaps EAX flags 04\n"
     "  pop           U4  ==> EBP\n"
     "linker reference 0\n"
     "call parms freed\n"},
    {"a 16:16 call returning a structure the callee keeps",
     {{}, CONV_FAR16 | CONV_CALLEE_AREA, kEAX, 0},
     [](CallsTest* t) {
         DefineType(30, 12);
         CallRecord* call = t->Call("S", 30);
         // The result is not wanted, so no copy from the returned address follows and the call
         // stays last. With no arguments ECX gets 0, yet ESI is still given the address of a
         // block.
         DiscardOperandDesc(BuildCallSequence(call, false, false));
         const OperandName* target = routine.current->head.prev->operands[2];
         // The structure in the callee's area selects label 69, where the 16:16 call with a plain
         // result uses 68.
         EXPECT_EQ(target->v.symbol, reinterpret_cast<uintptr_t>(GetRtRoutineLabel(69)));
     },
     "  mov           U4 0.E000 ==> ECX\n"
     "  lea           U4 t2 ==> ESI\n"
     "  lea           U4 S ==> EAX\n"
     "  call   4C000  XX EAX:ECX:ESI, 0.E000 ==> EAX           zaps EAX:ECX:ESI flags 4c\n"
     "call parms freed\n"},
    {"as many x87 arguments as stack registers: through a temporary, or computed again",
     {{reg::kFpu}, 0, reg::ST0, 0},
     [](CallsTest* t) {
         // StackRegisterCount is global and must be restored, or later cases would run with two
         // stack registers.
         uint8_t saved = StackRegisterCount;
         StackRegisterCount = 2;
         // Two arguments now equal the number of stack registers, so the first sum no longer stays
         // on the x87 stack as it does in the plain case. It goes to t6 and is loaded after the
         // second sum.
         FloatCall(t, false, true);
         StackRegisterCount = saved;
     },
     "  add           FS t1, t2 ==> t6\n"
     "  add           FS t3, t4 ==> ST(0) stk 01\n"
     "  mov           FS t6 ==> ST(0) stk 01\n"
     "  call   04000  I4 ST(0):ST(1), 0.E000 ==> ST(0)           zaps ST(0):ST(1) flags 04\n"
     "argument linked\n"
     "argument linked\n"
     "call parms freed\n"},
};

TEST_F(CallsTest, SixteenBitStackUnitsAreTwoBytes) {
    CallConvention conv{};
    EXPECT_EQ(AllocParmStackSlot(&conv, 2, 1), 0);
    // The slot offsets show the unit: the first 2-byte argument took 4 bytes, so the second starts
    // at 4.
    EXPECT_EQ(AllocParmStackSlot(&conv, 2, 1), 4);
    // The byte count adds up inside the convention, so it has to be cleared before offsets can
    // start at 0 again.
    conv = CallConvention{};
    conv.flags = CONV_FAR16;
    EXPECT_EQ(AllocParmStackSlot(&conv, 2, 1), 0);
    EXPECT_EQ(AllocParmStackSlot(&conv, 2, 1), 2);
    // Three bytes are rounded up to two units: the slot starts at 4 and ends at 8, which is the
    // total checked next.
    EXPECT_EQ(AllocParmStackSlot(&conv, 3, 1), 4);
    EXPECT_EQ(conv.stack_bytes, 8u);
    // The high-water mark is kept outside the convention and is not cleared between the two
    // halves. Both reach 8 bytes, so it stays at 8 and does not add up to 16.
    EXPECT_EQ(outgoing_high_water, 8u);
}

TEST_F(CallsTest, ConventionsAndArguments) {
    for (const CallCase& c : kCalls) RunCase(this, c);
    // Checked once after all the cases, so an error reported here may come from any of them; the
    // trace names in RunCase do not cover this line.
    EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{});
}

}  // namespace
