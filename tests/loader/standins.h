// The stand-in table: one row per run-time name the loader binds, with the
// calling convention its caller uses, its argument and result types, and
// the C++ body that does its work.  Binding another routine is adding a
// row (and, for a new kind of body, a plain C++ function).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// How the caller passes arguments and takes the result.
enum class Convention : uint8_t {
    kSupport,          // support row: operands in the registers its lists name
    kSupportFloat,     // the same, but on the x87 stack when an x87 is targeted
    kRuntime,          // parameter set [EAX EBX ECX EDX 8087], callee pops
    kRuntimeCaller,    // every argument on the stack, caller pops
    kIntrinsic,        // as kRuntime, COMPLEX values by value, result area passed
    kIntrinsicPassed,  // an intrinsic passed as an argument: each argument's address, no x87
    kX87Top,           // works on ST(0) in place ("__CHP")
    kStackCheck,       // "__CHK", "__GRO": one pushed size, callee pops
    kData,             // not a routine: a data cell
    kNative,           // an assembler routine of the loader's own, called directly
};

enum class Type : uint8_t { kNone, kI4, kU4, kI8, kU8, kFS, kFD, kPtr, kC8, kC16, kFlags };

// Register lists a support row names for its operands and results.
enum RegList : uint8_t {
    kNoList = 0,
    kListEax = 12,
    kListEdx = 13,
    kListEcx = 17,
    kListEdxEax = 21,
    kListPair22 = 22,   // ECX:EBX
    kListEcxEsi = 122,  // list 22 when EBX is reserved, as the alternate names imply
};

struct Value {
    uint64_t bits = 0;  // integers, and the bits of FS and FD values
    uint64_t imag = 0;  // COMPLEX values: the imaginary part's bits (the real part's in bits)
    double fd() const;
    float fs() const;
    static Value Of(double d);
    static Value Of(float f);
    static Value Of(uint64_t v) { return Value{v}; }
};

struct Call {
    std::vector<Value> args;
    long double top = 0;       // kX87Top: ST(0), read and written
    Value result, result2;     // result2: the second result of "__I8D" and "__U8D"
    int compare = 0;           // compare rows: -1, 0, 1
    uint32_t result_area = 0;  // COMPLEX results: where to write
    uint32_t caller = 0;       // return address of the call
    uint32_t caller_esp = 0;   // the caller's ESP after its call instruction
    uint32_t stack = 0;        // where the stack arguments begin (counted ones read them there)
    const char* name = "";
};

using Body = void (*)(Call&);

struct StandIn {
    const char* name;
    Convention convention;
    std::array<Type, 4> args;
    Type result;
    std::array<uint8_t, 3> lists;  // support rows: left, right, result (kNoList: none)
    Body body;
    const char* expects;  // what the caller relies on
    uint8_t result2_list = kNoList;
    void (*native)() = nullptr;  // kNative: the routine
    // An I/O statement call: a failed item of its statement returns from
    // it a second time with the status.
    bool io_statement = false;
};

// The run-time library's I/O and CHARACTER routines.
void AddRuntimeRoutines(std::vector<StandIn>& t);
// How the program passes a CHARACTER argument to a call through a dummy
// procedure, which INDEX and LENTRIM receive when passed as arguments: its
// descriptor's address when compiled with the descriptor option, else its
// data pointer with the length after every argument (descriptors unless
// set otherwise, as the compiler's default).  Set before the first look-up
// in the table.
void SetDescriptorArguments(bool descriptors);
// Connects the run-time library's hooks to the loader: a failed item
// resumes its statement call, an uncaught I/O error fails the run.
void BindRuntimeHooks();
// Flushes and closes every unit, as the end of a run must.
void CloseRuntimeUnits();

const StandIn* FindStandIn(const std::string& name);
const std::vector<StandIn>& StandInTable();

// Services of the loader the bodies use.
[[noreturn]] void FinishRun(int status, const std::string& stop_text);
// Exit statuses of a failed run.
enum FailStatus {
    kRuntimeFailure = 249,  // a stand-in's check failed (bounds, bad argument)
    kLoadFailure = 250,
    kCheckFailure = 251,  // ESP, preserved registers, DF or the x87 stack after the call
    kMissingExternal = 252,
    kFault = 253,
    kTimeOut = 254,
};
[[noreturn]] void FailRun(int status, const std::string& why, uint32_t address);
void NoteModule(const std::string& name);
void NoteLine(uint32_t line);
// Memory of the program: a checked view of n bytes at a linear address.
uint8_t* ProgramBytes(uint32_t address, uint32_t n, uint32_t caller);
// Stack room below the current stand-in frame, for "__CHK" and "__GRO".
uint32_t StackLimit();
// Storage "Alloc" hands out, which the program may then address.
uint32_t AllocateProgramMemory(uint32_t size);
bool FreeProgramMemory(uint32_t address);
