// What the assembler bridge and thunk share with the C++ side: the frame a
// stub call leaves, the stub descriptors, and the argument fetcher that
// reads a stand-in's arguments by its calling convention.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/standins.h"

extern "C" {
// Seeds loaded into the registers before the call (EAX unused), and what
// the registers held after it: EAX EBX ECX EDX ESI EDI EBP ESP EFLAGS.
extern uint32_t nux_seed[7];
extern uint32_t nux_after[9];
extern uint16_t nux_fpu_env[14];      // FNSTENV's 28 bytes
extern uint8_t nux_fpu_args[8 * 16];  // 80-bit values, 16 bytes apart
extern union NuxFpResult {
    float single;
    double dbl;
    long double extended;
} nux_fp_result;
extern uint32_t nux_host_esp;
// Where a resumed I/O statement call returns: EAX EBX ECX EDX ESI EDI EBP,
// then ESP, EIP and EFLAGS.
extern uint32_t nux_resume[10];
int nux_enter(void* entry, void* stack_top);
void nux_bridge();
void nux_fdiv_fpr();
void nux_fdiv_m32();
void nux_fdiv_m64();
void nux_fdiv_m32r();
void nux_fdiv_m64r();
}

// The registers as PUSHFD and PUSHAD leave them, then the stub's words.
struct BridgeFrame {
    uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
    uint32_t eflags;
    uint32_t stub_return;
    uint32_t descriptor;
    uint32_t caller_return;
    uint32_t stack[1];  // the caller's stack arguments from here on
};

// One per stub.  x87_args must stay first: the bridge reads it.
struct StubDescriptor {
    uint32_t x87_args = 0;
    const StandIn* row = nullptr;  // null: an external nothing defines
    std::string name;
    uint16_t pop_bytes = 0;
    bool x87 = false;  // the floating arguments and result travel on the x87 stack
};

// Where each argument of a call lies, by the convention of its row.
struct ArgumentPlan {
    struct Place {
        enum Kind { kRegister, kPair, kStack, kX87 } kind = kStack;
        int reg = 0, high = 0;  // register numbers (EAX=0 ECX=1 EDX=2 EBX=3 ESI=4 EDI=5 EBP=6)
        uint32_t offset = 0;    // stack offset, or the x87 slot
    };
    std::vector<Place> places;  // in the row's argument order, a COMPLEX value as two parts
    uint32_t stack_bytes = 0;
    uint32_t x87_args = 0;
};

ArgumentPlan PlanArguments(const StandIn& row, bool x87);

// A failed item asks for its statement call to return again with the
// status; the dispatcher does it once the item's stand-in has returned.
void RequestResume(int32_t status);
// The return address of the stand-in call in progress.
uint32_t CurrentCaller();
// The name of the stand-in whose body is running, or null: a fault or a
// time-out there is reported with it and its caller.
const char* StandInRunning();
