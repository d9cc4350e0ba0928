// nuxrun on nasm modules: each case is the body of an FMAIN that calls the
// stand-ins as generated code does and leaves its results in the COMMON
// block RESULT, which nuxrun prints after the run.  The checks of the call
// thunk and the failure reports are cases too.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/format_compiler.h"
#include "loader/harness/result_compare.h"
#include "omf/omf_records.h"
#include "support/front_end_fixture.h"
#include "support/run_program.h"

namespace {

// FMAIN saves every register around the body; RESULT is 16 dwords.  CALL8
// calls an 8-byte support row with EDX:EAX and ECX:EBX loaded and stores
// both pairs at a RESULT offset; LOADD loads EDX:EAX with a DOUBLE
// PRECISION constant.
const char kPrelude[] =
    "%macro CALL8 6 ; routine, left low, high, right low, high, offset\n"
    "  mov eax, %2\n  mov edx, %3\n  mov ebx, %4\n  mov ecx, %5\n  call %1\n"
    "  mov [result+%6], eax\n  mov [result+%6+4], edx\n"
    "  mov [result+%6+8], ebx\n  mov [result+%6+12], ecx\n"
    "%endmacro\n"
    "%macro LOADD 1 ; EDX:EAX = a DOUBLE PRECISION constant\n"
    "segment _DATA\n"
    "%%v: dq %1\n"
    "segment _TEXT\n"
    "  mov eax, [%%v]\n  mov edx, [%%v+4]\n"
    "%endmacro\n"
    "segment _TEXT class=CODE use32 align=16\n"
    "segment _DATA class=DATA use32 align=16\n"
    "segment RESULT class=RESULT use32 common align=16\n"
    "result: times 16 dd 0\n"
    "segment _TEXT\n"
    "global FMAIN\n"
    "FMAIN: pushad\n";
const char kEpilogue[] =
    "\nsegment _TEXT\n"
    "  popad\n"
    "  ret\n";

struct Outcome {
    RunResult r;
    std::vector<uint8_t> result;  // the RESULT block as printed
    uint32_t Word(size_t i) const {
        uint32_t w = 0;
        if (result.size() >= 4 * i + 4) memcpy(&w, &result[4 * i], 4);
        return w;
    }
    uint64_t Quad(size_t i) const { return Word(i) | (uint64_t(Word(i + 1)) << 32); }
    double Double(size_t i) const {
        uint64_t q = Quad(i);
        double d;
        memcpy(&d, &q, 8);
        return d;
    }
};

// Where a run takes place: its working directory (fort.N files) and what
// its standard input reads ("" /dev/null).
struct RunPlace {
    std::string dir;
    std::string input;
    EnvList env = {};
};

// Assembles each module (the first gets the prelude and epilogue) and runs them.
Outcome RunModules(const std::vector<std::string>& modules, std::vector<std::string> options = {},
                   const RunPlace& place = {}) {
    std::string dir = place.dir.empty() ? MakeTempDir() : place.dir;
    std::vector<std::string> argv = {NUXRUN_PATH, "-p", "RESULT"};
    if (!place.input.empty()) {
        WriteTextFile(dir + "/stdin.txt", place.input);
        argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" < stdin.txt"});
    }
    argv.insert(argv.end(), options.begin(), options.end());
    for (size_t i = 0; i < modules.size(); ++i) {
        std::string base = dir + "/m" + std::to_string(i);
        WriteTextFile(base + ".asm", i == 0 ? kPrelude + modules[i] + kEpilogue : modules[i]);
        RunResult as = RunProgram({NASM_PATH, "-f", "obj", "-o", base + ".obj", base + ".asm"});
        EXPECT_EQ(as.status, 0) << as.err;
        argv.push_back(base + ".obj");
    }
    Outcome run;
    run.r = RunProgram(argv, place.env, dir);
    run.result = result_compare::ParseBlock(run.r.err, "RESULT");
    return run;
}

Outcome RunBody(const std::string& body, std::vector<std::string> options = {}) {
    return RunModules({body}, std::move(options));
}

// ---- support rows ------------------------------------------------------------

TEST(StandIns, EightByteDivideGivesQuotientAndRemainderAtOnce) {
    Outcome run = RunBody(R"(
extern __I8D, __U8D
  CALL8 __I8D, 0, 0x80000000, -1, -1, 0 ; the smallest I8 / -1
  CALL8 __I8D, -7, -1, 2, 0, 16
  CALL8 __U8D, -1, -1, 10, 0, 32 ; 2**64-1 / 10
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Quad(0), 0x8000000000000000ull);  // wraps
    EXPECT_EQ(run.Quad(2), 0u);
    EXPECT_EQ(static_cast<int64_t>(run.Quad(4)), -3);
    EXPECT_EQ(static_cast<int64_t>(run.Quad(6)), -1);
    EXPECT_EQ(run.Quad(8), 0xFFFFFFFFFFFFFFFFull / 10);
    EXPECT_EQ(run.Quad(10), 5u);
}

TEST(StandIns, EightByteMultiplyAndShifts) {
    Outcome run = RunBody(R"(
extern __I8M, __I8RS, __U8RS, __I8LS
  CALL8 __I8M, 0x10000, 0, 0, 0x10001, 0
  CALL8 __I8RS, 0, 0x80000000, 63, 0, 16 ; the smallest I8 >> 63
  CALL8 __U8RS, 0, 0x80000000, 63, 0, 32
  CALL8 __I8LS, 1, 0, 40, 0, 48
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Quad(0), 0x0001000000000000ull);  // the high bits wrap away
    EXPECT_EQ(run.Quad(4), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(run.Quad(8), 1u);
    EXPECT_EQ(run.Quad(12), 1ull << 40);
}

// The compare rows return the flags of a signed integer compare: the
// branches a compiled .LT., .EQ. and .GT. take.
TEST(StandIns, CompareRowsSetTheFlagsOfASignedCompare) {
    Outcome run = RunBody(R"(
extern __FDC, __FSC
%macro FDC 3 ; left, right, result slot: setl, sete, setg bytes
segment _DATA
%%l: dq %1
%%r: dq %2
segment _TEXT
  mov eax, [%%l]
  mov edx, [%%l+4]
  mov ebx, [%%r]
  mov ecx, [%%r+4]
  call __FDC
  setl [result+%3]
  sete [result+%3+1]
  setg [result+%3+2]
%endmacro
  FDC 1.0, 2.0, 0
  FDC 2.0, 2.0, 4
  FDC -1.0, -2.0, 8
  mov eax, __float32__(-0.5)
  mov edx, __float32__(0.25)
  call __FSC
  setl [result+12]
  sete [result+13]
  setg [result+14]
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Word(0), 0x000001u);  // less
    EXPECT_EQ(run.Word(1), 0x000100u);  // equal
    EXPECT_EQ(run.Word(2), 0x010000u);  // greater
    EXPECT_EQ(run.Word(3), 0x000001u);
}

TEST(StandIns, ChopTruncatesTheStackTopTowardZero) {
    Outcome run = RunBody(R"(
extern __CHP
segment _DATA
plus: dq 2.5
minus: dq -2.5
big: dq 7.999
segment _TEXT
  fld qword [plus]
  call __CHP
  fistp dword [result]
  fld qword [minus]
  call __CHP
  fistp dword [result+4]
  fld1 ; a value beneath the top stays
  fld qword [big]
  call __CHP
  fistp dword [result+8]
  fistp dword [result+12]
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(static_cast<int32_t>(run.Word(0)), 2);
    EXPECT_EQ(static_cast<int32_t>(run.Word(1)), -2);
    EXPECT_EQ(static_cast<int32_t>(run.Word(2)), 7);
    EXPECT_EQ(static_cast<int32_t>(run.Word(3)), 1);
}

TEST(StandIns, ConversionsAtTheirLimits) {
    Outcome run = RunBody(R"(
extern __FDI4, __RDI4, __FSI4, __RSI4, __I4FD, __FDU4, __FDFS
%macro CONV 3 ; routine, double, slot
  LOADD %2
  call %1
  mov [result+%3], eax
%endmacro
  CONV __FDI4, 2147483647.9, 0
  CONV __FDI4, 2147483648.0, 4
  CONV __FDI4, -2147483648.9, 8
  CONV __RDI4, 2.5, 12
  CONV __RDI4, -2.5, 16
  CONV __FDU4, 4294967295.0, 20
  CONV __FDU4, -1.0, 24
  mov eax, __float32__(-3.5)
  call __RSI4
  mov [result+28], eax
  mov eax, __float32__(-3.99)
  call __FSI4
  mov [result+32], eax
  mov eax, 0x80000000
  call __I4FD
  mov [result+36], eax
  mov [result+40], edx
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Word(0), 0x7FFFFFFFu);
    EXPECT_EQ(run.Word(1), 0x80000000u);  // out of range: the integer indefinite
    EXPECT_EQ(run.Word(2), 0x80000000u);
    EXPECT_EQ(static_cast<int32_t>(run.Word(3)), 3);  // halves away from zero
    EXPECT_EQ(static_cast<int32_t>(run.Word(4)), -3);
    EXPECT_EQ(run.Word(5), 0xFFFFFFFFu);
    EXPECT_EQ(run.Word(6), 0u);
    EXPECT_EQ(static_cast<int32_t>(run.Word(7)), -4);
    EXPECT_EQ(static_cast<int32_t>(run.Word(8)), -3);
    EXPECT_EQ(run.Double(9), -2147483648.0);
}

TEST(StandIns, EightByteConversionsAtTheirLimits) {
    Outcome run = RunBody(R"(
extern __U8FD, __U8FD7, __FDU8, __FDI8, __RDI8
%macro CONV8 3 ; routine, double, offset: EDX:EAX in, EDX:EAX out
  LOADD %2
  call %1
  mov [result+%3], eax
  mov [result+%3+4], edx
%endmacro
  mov eax, -1
  mov edx, -1
  call __U8FD
  mov [result], eax
  mov [result+4], edx
  mov eax, -1
  mov edx, -1
  call __U8FD7
  mov [result+8], eax
  mov [result+12], edx
  CONV8 __FDU8, 18446744073709551616.0, 16
  CONV8 __FDU8, 18446744073709549568.0, 24
  CONV8 __FDI8, -9223372036854775808.0, 32
  CONV8 __RDI8, -2.5, 40
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Double(0), 18446744073709551616.0);
    EXPECT_EQ(run.Double(2), 18446744073709551616.0);
    EXPECT_EQ(run.Quad(4), 0u) << "2**64 is out of range";
    EXPECT_EQ(run.Quad(6), 18446744073709549568ull);
    EXPECT_EQ(run.Quad(8), 0x8000000000000000ull);
    EXPECT_EQ(static_cast<int64_t>(run.Quad(10)), -3);
}

TEST(StandIns, DoubleArithmeticWithoutAnX87) {
    Outcome run = RunBody(R"(
extern __FDA, __FXD, __FSM
segment _DATA
a: dq 1.5
b: dq 2.25
segment _TEXT
  mov eax, [a]
  mov edx, [a+4]
  mov ebx, [b]
  mov ecx, [b+4]
  call __FDA
  mov [result], eax
  mov [result+4], edx
  mov eax, [a] ; the alternate name: the right operand in ECX:ESI
  mov edx, [a+4]
  mov esi, [b]
  mov ecx, [b+4]
  call __FXD
  mov [result+8], eax
  mov [result+12], edx
  mov eax, __float32__(1.5)
  mov edx, __float32__(-4.0)
  call __FSM
  mov [result+16], eax
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Double(0), 3.75);
    EXPECT_EQ(run.Double(2), 1.5 / 2.25);
    float f;
    uint32_t w = run.Word(4);
    memcpy(&f, &w, 4);
    EXPECT_EQ(f, -6.0f);
}

// With an x87 target the floating functions take and return their values
// on the x87 stack (the left operand in ST(0)); with FPC in registers.
TEST(StandIns, FloatingFunctionsFollowTheFloatingPointOption) {
    Outcome x87 = RunBody(R"(
extern IF@DSQRT, IF@DPOW, IF@SQRT
segment _DATA
x: dq 2.25
two: dq 2.0
ten: dq 10.0
s: dd 6.25
segment _TEXT
  fld qword [x]
  call IF@DSQRT
  fstp qword [result]
  fld qword [ten]
  fld qword [two]
  call IF@DPOW
  fstp qword [result+8]
  fld dword [s]
  call IF@SQRT
  fstp dword [result+16]
)");
    ASSERT_EQ(x87.r.status, 0) << x87.r.err;
    EXPECT_EQ(x87.Double(0), 1.5);
    EXPECT_EQ(x87.Double(2), 1024.0);
    EXPECT_EQ(x87.Word(4), 0x40200000u);  // 2.5f

    Outcome fpc = RunBody(R"(
extern IF@DSQRT, IF@DPOW
segment _DATA
x: dq 2.25
two: dq 2.0
ten: dq 10.0
segment _TEXT
  mov eax, [x]
  mov edx, [x+4]
  call IF@DSQRT
  mov [result], eax
  mov [result+4], edx
  mov eax, [two]
  mov edx, [two+4]
  mov ebx, [ten]
  mov ecx, [ten+4]
  call IF@DPOW
  mov [result+8], eax
  mov [result+12], edx
)",
                          {"-f", "FPC"});
    ASSERT_EQ(fpc.r.status, 0) << fpc.r.err;
    EXPECT_EQ(fpc.Double(0), 1.5);
    EXPECT_EQ(fpc.Double(2), 1024.0);
}

// COMPLEX routines: the operands' parts (re1, im1, re2, im2) by value as
// four floating arguments, the result area's address in ESI.  With FPC the
// parts take EAX, EDX, EBX, ECX, and DOUBLE COMPLEX parts the pairs
// EDX:EAX, ECX:EBX with the rest on the stack (the routine pops it); with
// an x87 they lie on its stack, re1 on top.
TEST(StandIns, ComplexRoutinesTakePartsAndWriteWhereEsiPoints) {
    Outcome fpc = RunBody(R"(
extern IF@C8Mul, IF@C16Div, IF@C8PowI
segment _DATA
c16a: dq -5.0, 10.0
c16b: dq 3.0, 4.0
segment _TEXT
  mov eax, __float32__(1.0) ; (1, 2) * (3, 4)
  mov edx, __float32__(2.0)
  mov ebx, __float32__(3.0)
  mov ecx, __float32__(4.0)
  mov esi, result
  call IF@C8Mul
  sub eax, result
  mov [result+8], eax
  push dword [c16b+12] ; (-5, 10) / (3, 4): im2 pushed first, re2 at the lower address
  push dword [c16b+8]
  push dword [c16b+4]
  push dword [c16b]
  mov eax, [c16a]
  mov edx, [c16a+4]
  mov ebx, [c16a+8]
  mov ecx, [c16a+12]
  lea esi, [result+16]
  call IF@C16Div
  mov [result+32], esp
  mov eax, __float32__(1.0) ; (1, 1) ** 2
  mov edx, __float32__(1.0)
  mov ebx, 2
  lea esi, [result+40]
  call IF@C8PowI
  sub [result+32], esp
)",
                          {"-f", "FPC"});
    ASSERT_EQ(fpc.r.status, 0) << fpc.r.err;
    EXPECT_EQ(fpc.Word(0), 0xC0A00000u);  // -5.0f
    EXPECT_EQ(fpc.Word(1), 0x41200000u);  // 10.0f
    EXPECT_EQ(fpc.Word(2), 0u) << "EAX returns the area's address";
    EXPECT_EQ(fpc.Double(4), 1.0);
    EXPECT_EQ(fpc.Double(6), 2.0);
    EXPECT_EQ(fpc.Word(8), 0u) << "the routine pops its stack arguments";
    EXPECT_EQ(fpc.Word(10), 0x00000000u);  // (1, 1)**2 = (0, 2)
    EXPECT_EQ(fpc.Word(11), 0x40000000u);

    Outcome x87 = RunBody(R"(
extern IF@C8Div
segment _TEXT
  push __float32__(2.0) ; (10, 5) / (1, 2) = (4, -3)
  fld dword [esp]
  mov dword [esp], __float32__(1.0)
  fld dword [esp]
  mov dword [esp], __float32__(5.0)
  fld dword [esp]
  mov dword [esp], __float32__(10.0)
  fld dword [esp]
  add esp, 4
  mov esi, result
  call IF@C8Div
)");
    ASSERT_EQ(x87.r.status, 0) << x87.r.err;
    EXPECT_EQ(x87.Word(0), 0x40800000u);  // 4.0f
    EXPECT_EQ(x87.Word(1), 0xC0400000u);  // -3.0f
}

// The checked x87 division, called as generated code calls it:
// the register form with its form in EAX, the memory forms with the
// operand pushed.
TEST(StandIns, CheckedDivisionIsExact) {
    Outcome run = RunBody(R"(
extern __fdiv_fpr, __fdiv_m32, __fdiv_m64r
segment _DATA
four: dq 4.0
eight: dq 8.0
segment _TEXT
%macro TWO 0 ; ST(0) = 8, ST(1) = 4
  fld qword [four]
  fld qword [eight]
%endmacro
  TWO
  mov eax, 8 ; fdiv st(0), st(1)
  call __fdiv_fpr
  fstp qword [result]
  fstp st0
  TWO
  mov eax, 10 ; fdivr st(0), st(1)
  call __fdiv_fpr
  fstp qword [result+8]
  fstp st0
  TWO
  mov eax, 15 ; fdivrp st(1), st(0): ST(1) = ST(0) / ST(1), popped
  call __fdiv_fpr
  fstp qword [result+16]
  fld qword [eight]
  push __float32__(4.0)
  call __fdiv_m32
  fstp qword [result+24]
  fld qword [eight]
  push dword [four+4]
  push dword [four]
  call __fdiv_m64r
  fstp qword [result+32]
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Double(0), 2.0);
    EXPECT_EQ(run.Double(2), 0.5);
    EXPECT_EQ(run.Double(4), 2.0);
    EXPECT_EQ(run.Double(6), 2.0);
    EXPECT_EQ(run.Double(8), 0.5);
}

TEST(StandIns, StopExitsWithTheDigitsOfItsText) {
    Outcome run = RunBody(R"(
extern RT@Stop
segment _DATA
text: db "42"
desc: dd text, 2
segment _TEXT
  mov dword [result], 1
  mov eax, desc
  call RT@Stop
  mov dword [result], 2
)");
    EXPECT_EQ(run.r.status, 42) << run.r.err;
    EXPECT_NE(run.r.err.find("STOP 42"), std::string::npos) << run.r.err;
    EXPECT_EQ(run.Word(0), 1u) << "the block is printed at STOP";

    Outcome plain = RunBody("extern RT@Stop\n  xor eax, eax\n  call RT@Stop\n");
    EXPECT_EQ(plain.r.status, 0) << plain.r.err;
}

TEST(StandIns, PauseShowsItsTextAndReturns) {
    Outcome run = RunBody(R"(
extern RT@Pause
segment _DATA
text: db "wait"
desc: dd text, 4
segment _TEXT
  mov eax, desc
  call RT@Pause
  mov dword [result], 5
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_NE(run.r.err.find("PAUSE wait"), std::string::npos);
    EXPECT_EQ(run.Word(0), 5u);
}

TEST(StandIns, StackCheckPopsItsSizeAndFailsAtTheGuardPage) {
    Outcome run = RunBody(R"(
extern __CHK, __GRO, __GETDS, __chipbug
  push 4096
  call __CHK
  push 100
  call __GRO
  call __GETDS
  mov [result], esp
  mov al, [__chipbug]
  mov [result+4], al
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Word(1), 0u);

    Outcome over = RunBody("extern __CHK\n  push 0x800000\n  call __CHK\n");
    EXPECT_EQ(over.r.status, 249);
    EXPECT_NE(over.r.err.find("__CHK: stack overflow"), std::string::npos) << over.r.err;
}

// Intrinsics called by name take their values (the last argument in the
// first register, or the x87 stack with its last argument on top; a
// COMPLEX value as its two parts, its result where ESI points); passed as
// arguments they take addresses.
TEST(StandIns, IntrinsicsByNameAndPassed) {
    Outcome run = RunBody(R"(
extern IF@ANINT, IF@DIM, IF@ISHFT, IF@XSQRT, IF@XMOD, IF@CSQRT, IF@CABS
segment _DATA
half: dd 2.5
five: dd 5.0
three: dd 3.0
x: dd 2.25
seven: dd -7
modulus: dd 3
segment _TEXT
  fld dword [half]
  call IF@ANINT
  fstp dword [result]
  fld dword [three]
  fld dword [five]
  call IF@DIM ; DIM(5, 3): the first argument in ST(0)
  fstp dword [result+4]
  mov eax, 1 ; ISHFT(1, 4): i in EAX, n in EDX
  mov edx, 4
  call IF@ISHFT
  mov [result+8], eax
  mov eax, x
  call IF@XSQRT
  fstp dword [result+12]
  mov eax, seven ; MOD(-7, 3) passed: &-7 in EAX, &3 in EDX
  mov edx, modulus
  call IF@XMOD
  mov [result+16], eax
  fldz ; CSQRT((-4, 0)) by value: the parts, real on top; the area in ESI
  push __float32__(-4.0)
  fld dword [esp]
  lea esi, [result+20]
  call IF@CSQRT
  mov dword [esp], __float32__(4.0) ; CABS((3, 4))
  fld dword [esp]
  mov dword [esp], __float32__(3.0)
  fld dword [esp]
  add esp, 4
  call IF@CABS
  fstp dword [result+28]
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    auto f = [&](size_t i) {
        uint32_t w = run.Word(i);
        float v;
        memcpy(&v, &w, 4);
        return v;
    };
    EXPECT_EQ(f(0), 3.0f);
    EXPECT_EQ(f(1), 2.0f);
    EXPECT_EQ(run.Word(2), 16u);
    EXPECT_EQ(f(3), 1.5f);
    EXPECT_EQ(static_cast<int32_t>(run.Word(4)), -1);
    EXPECT_EQ(f(5), 0.0f);
    EXPECT_EQ(f(6), 2.0f);
    EXPECT_EQ(f(7), 5.0f);
}

// MAX and MIN of more than two arguments: everything on the stack, the
// count pushed last, the caller popping; the result in EAX (EDX:EAX), or
// ST(0) for a floating one with an x87.  Narrow values use only the low
// bytes of their stack words.
TEST(StandIns, MaxAndMinTakeTheirCountAndValuesOnTheStack) {
    enum Kind { kI4, kFS, kFD };
    struct Case {
        const char* name;
        std::vector<std::string> values;  // push operands in source order (doubles: data labels)
        Kind kind;
        double expected;
    };
    const Case cases[] = {
        {"MAX0", {"17", "-5", "9"}, kI4, 17},
        {"MIN0", {"17", "-5", "9"}, kI4, -5},
        {"MAX0", {"-3", "-8", "-1", "-20"}, kI4, -1},
        {"MIN0", {"2147483647", "-2147483648"}, kI4, -2147483648.0},
        {"I2MAX0", {"0xABCD012C", "0xFFFE", "7"}, kI4, 300},
        {"I2MIN0", {"0xABCD012C", "0x0000FFFE", "7"}, kI4, -2},
        {"I1MIN0", {"0x1105", "0xFF80", "100"}, kI4, -128},
        {"I1MAX0", {"0x1105", "0xFF80", "0x7F64"}, kI4, 100},
        {"AMAX1", {"__float32__(1.5)", "__float32__(-0.375)", "__float32__(3.0)"}, kFS, 3.0},
        {"AMIN1", {"__float32__(1.5)", "__float32__(-0.375)", "__float32__(3.0)"}, kFS, -0.375},
        {"MAX1", {"__float32__(2.7)", "__float32__(-3.9)", "__float32__(1.0)"}, kI4, 2},
        {"MIN1", {"__float32__(2.7)", "__float32__(-3.9)", "__float32__(1.0)"}, kI4, -3},
        {"AMAX0", {"3", "-7", "5"}, kFS, 5.0},
        {"AMIN0", {"3", "-7", "5"}, kFS, -7.0},
        {"DMAX1", {"d1", "d2", "d3"}, kFD, 3.0},
        {"DMIN1", {"d1", "d2", "d3"}, kFD, -0.375},
        {"QMAX1", {"d2", "d1"}, kFD, 1.5},
    };
    // RESULT holds 16 words: the cases run in batches that fit.
    auto run_batch = [&](size_t first, size_t last, bool x87) {
        std::string externs, code;
        std::vector<uint32_t> offsets;
        uint32_t at = 0;
        for (size_t i = first; i < last; ++i) {
            const Case& c = cases[i];
            externs += std::string(externs.empty() ? "extern " : ", ") + "IF@X" + c.name;
            for (auto v = c.values.rbegin(); v != c.values.rend(); ++v)
                code += c.kind == kFD ? "  push dword [" + *v + "+4]\n  push dword [" + *v + "]\n"
                                      : "  push dword " + *v + "\n";
            code += "  push " + std::to_string(c.values.size()) + "\n  call IF@X" + c.name +
                    "\n  add esp, " +
                    std::to_string(4 + (c.kind == kFD ? 8 : 4) * c.values.size()) + "\n";
            std::string to = "[result+" + std::to_string(at) + "]";
            if (c.kind == kI4 || !x87)
                code += "  mov " + to + ", eax\n";
            else
                code += std::string("  fstp ") + (c.kind == kFS ? "dword " : "qword ") + to + "\n";
            if (c.kind == kFD && !x87)
                code += "  mov [result+" + std::to_string(at + 4) + "], edx\n";
            offsets.push_back(at);
            at += c.kind == kFD ? 8 : 4;
        }
        Outcome run = RunBody(externs +
                                  "\nsegment _DATA\nd1: dq 1.5\nd2: dq -0.375\nd3: dq 3.0\n"
                                  "segment _TEXT\n" + code,
                              {"-f", x87 ? "FPI" : "FPC"});
        ASSERT_EQ(run.r.status, 0) << run.r.err;
        for (size_t i = first; i < last; ++i) {
            const Case& c = cases[i];
            uint32_t w = run.Word(offsets[i - first] / 4);
            float fs;
            memcpy(&fs, &w, 4);
            double got = c.kind == kI4   ? double(static_cast<int32_t>(w))
                         : c.kind == kFS ? double(fs)
                                         : run.Double(offsets[i - first] / 4);
            EXPECT_EQ(got, c.expected) << "IF@X" << c.name << " case " << i << (x87 ? " x87" : "");
        }
    };
    const size_t split = 12;  // the first batch holds no DOUBLE PRECISION case
    for (bool x87 : {false, true}) {
        run_batch(0, split, x87);
        run_batch(split, std::size(cases), x87);
    }
}

// The array routines.  By the call builder's rule the arguments added last
// take the first registers: ADVFillHi(high, k, descriptor) finds the
// descriptor in EAX, k in EDX and the high bound in EBX.
TEST(StandIns, DescriptorFillingSetsExtentsAndChecksThem) {
    Outcome run = RunBody(R"(
extern RT@ADVFillHi, RT@ADVFillHiLo1
  mov dword [result], -2 ; dimension 1: low -2
  mov eax, result
  mov edx, 1
  mov ebx, 7
  call RT@ADVFillHi
  mov eax, result
  mov edx, 2
  mov ebx, 5
  call RT@ADVFillHiLo1
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(static_cast<int32_t>(run.Word(0)), -2);
    EXPECT_EQ(run.Word(1), 10u);
    EXPECT_EQ(run.Word(2), 1u);
    EXPECT_EQ(run.Word(3), 5u);

    Outcome bad = RunBody(R"(
extern RT@ADVFillHi
  mov dword [result], 3
  mov eax, result
  mov edx, 1
  mov ebx, 1
  call RT@ADVFillHi
)");
    EXPECT_EQ(bad.r.status, 249);
    EXPECT_NE(bad.r.err.find("RT@ADVFillHi: dimension 1 has upper bound 1 below its lower bound 3"),
              std::string::npos)
        << bad.r.err;
}

// Subscript takes everything on the stack and leaves it for the caller.
TEST(StandIns, SubscriptGivesTheOffsetAndRefusesOutOfRange) {
    const char* call = R"(
extern RT@Subscript
segment _DATA
name: db 3, "ARR"
desc: dd 0, 4, 1, 0, name ; ARR(0:3, 1:*)
segment _TEXT
  push %d ; first subscript
  push %d ; second
  push desc
  push 2
  call RT@Subscript
  add esp, 16
  mov [result], eax
)";
    char body[512];
    snprintf(body, sizeof body, call, 3, 5);
    Outcome run = RunBody(body);
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Word(0), 3u + 4u * 4u);
    snprintf(body, sizeof body, call, 4, 1);
    Outcome bad = RunBody(body);
    EXPECT_EQ(bad.r.status, 249);
    EXPECT_NE(bad.r.err.find("Subscript: subscript 1 of ARR is 4, outside 0:3"), std::string::npos)
        << bad.r.err;
}

TEST(StandIns, AllocAndDeAllocKeepTheRecordAndReportThroughStat) {
    Outcome run = RunBody(R"(
extern RT@Alloc, RT@DeAlloc
segment _DATA
desc: dd 1, 10
rec: dd 0
  dw 0
stat: dd -1
segment _TEXT
  push 4 ; element size
  push 1 ; dimensions
  push desc
  push rec
  push 0 ; flags
  push 0 ; no clause: location 0
  push 1 ; one object
  push 2 ; statement flags: no clause
  call RT@Alloc
  add esp, 32
  mov eax, [rec]
  mov dword [eax+36], 77 ; the tenth element
  mov ecx, [eax+36]
  mov [result], ecx
  movzx ecx, word [rec+4]
  mov [result+4], ecx
  push rec
  push ecx
  push 1
  push 0 ; no STAT=
  call RT@DeAlloc
  add esp, 16
  mov eax, [rec]
  mov [result+8], eax
  movzx ecx, word [rec+4]
  push rec ; again, with STAT=
  push ecx
  push 1
  push stat
  call RT@DeAlloc
  add esp, 16
  mov eax, [stat]
  mov [result+12], eax
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Word(0), 77u);
    EXPECT_EQ(run.Word(1), 0x10u) << "allocated";
    EXPECT_EQ(run.Word(2), 0u) << "the pointer is cleared";
    EXPECT_EQ(run.Word(3), 3u) << "not allocated, through STAT=";

    Outcome twice = RunBody(R"(
extern RT@DeAlloc
segment _DATA
rec: dd 0
  dw 0
segment _TEXT
  push rec
  push 0
  push 1
  push 0
  call RT@DeAlloc
)");
    EXPECT_EQ(twice.r.status, 249);
    EXPECT_NE(twice.r.err.find("RT@DeAlloc: object 1 is not allocated"), std::string::npos)
        << twice.r.err;
}

// ---- the loader ---------------------------------------------------------------

// Two modules share RESULT, the second's the larger; the first calls the
// second and uses its data.
TEST(Loader, CommonBlocksOverlayAndModulesReferToEachOther) {
    Outcome run = RunModules({R"(
extern SUB, SHARED
  mov dword [result], 11
  call SUB
  mov eax, [SHARED]
  mov [result+8], eax
)",
                              R"(
segment _TEXT class=CODE use32 align=16
global SUB
SUB: mov dword [big+4], 22
  ret
segment _DATA class=DATA use32 align=16
global SHARED
SHARED: dd 33
segment RESULT class=RESULT use32 common align=16
big: times 20 dd 0
)"});
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.result.size(), 80u);
    EXPECT_EQ(run.Word(0), 11u);
    EXPECT_EQ(run.Word(1), 22u);
    EXPECT_EQ(run.Word(2), 33u);
}

// Communal names (COMDEF) of two modules are one zeroed area of the larger
// size.
TEST(Loader, CommunalNamesShareOneZeroedArea) {
    Outcome run = RunModules({R"(
common shared 8
extern OTHER
  mov eax, [shared+4]
  mov [result], eax
  mov dword [shared], 5
  call OTHER
  mov eax, [shared+12]
  mov [result+4], eax
)",
                              R"(
segment _TEXT class=CODE use32
global OTHER
common shared 16
OTHER: mov eax, [shared]
  mov [shared+12], eax
  ret
)"});
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.Word(0), 0u);
    EXPECT_EQ(run.Word(1), 5u);
}

struct FailureCase {
    const char* name;
    const char* body;  // the whole of FMAIN, without the prelude's saves
    int status;
    const char* report;
    const char* line = nullptr;  // the source line a fault report names
};

const FailureCase kFailureCases[] = {
    {"esp_off_by_4", "  ret 4\n", 251, "ESP is"},
    {"ebx_changed", "  mov ebx, 1\n  ret\n", 251, "EBX is 0x00000001 after the call"},
    {"df_set", "  std\n  ret\n", 251, "DF is set after the call"},
    {"x87_value_left", "  fld1\n  ret\n", 251, "1 value left on the x87 stack"},
    {"missing_external", "extern NOSUCH\n  call NOSUCH\n  ret\n", 252,
     "call of external NOSUCH, which nothing defines"},
    {"fault", "  mov eax, [4]\n  ret\n", 253, "SIGSEGV at 0x20000000 (FMAIN+0x0, ", "line 4"},
    {"stack_overflow", "  push eax\n  call FMAIN\n", 253, "(the stack's guard page)", "line 5"},
    // A bad descriptor faults inside the stand-in: its caller is named.
    {"standin_fault", "extern RT@Move\n  mov edx, 8\n  mov eax, 8\n  call RT@Move\n  ret\n", 253,
     "inside stand-in RT@Move, called from 0x2000000f (FMAIN+0xf, ", "line 7"},
    {"array_type_number",
     "extern RT@PrtArr\n  mov ebx, 13\n  mov edx, 1\n  mov eax, esp\n  call RT@PrtArr\n  ret\n", 249,
     "Run-time error: array of element type number 13"},
    {"endless_loop", "  jmp $\n", 254, "time-out after 1 s at 0x20000000 (FMAIN+0x0, ", "line 4"},
};

class CallCheck : public testing::TestWithParam<FailureCase> {};

TEST_P(CallCheck, FiresAndIsReported) {
    const FailureCase& c = GetParam();
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/f.asm",
                  std::string("segment _TEXT class=CODE use32\nglobal FMAIN\nFMAIN:\n") + c.body);
    // With -g nasm writes LINNUM records: reports name the source line.
    ASSERT_EQ(
        RunProgram({NASM_PATH, "-f", "obj", "-g", "-o", dir + "/f.obj", dir + "/f.asm"}).status, 0);
    RunResult r = RunProgram({NUXRUN_PATH, "-t", "1", dir + "/f.obj"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    if (c.line) {
        EXPECT_NE(r.err.find(std::string("f.obj ") + c.line + ")"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, CallCheck, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, CrashReportNamesTheTracebackModuleAndLine) {
    Outcome run = RunBody(R"(
extern RT@SetModule, RT@SetLine
segment _DATA
name: db "prog.for", 0
trace: dd 0, 0, name
segment _TEXT
  mov eax, trace
  call RT@SetModule
  mov eax, 17
  call RT@SetLine
  mov eax, [8]
)");
    EXPECT_EQ(run.r.status, 253);
    EXPECT_NE(run.r.err.find("module prog.for line 17"), std::string::npos) << run.r.err;
}

TEST(Loader, UnloadableModulesAreRefused) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/bad.obj", "not an object");
    RunResult r = RunProgram({NUXRUN_PATH, dir + "/bad.obj"});
    EXPECT_EQ(r.status, 250);
    EXPECT_NE(r.err.find("nuxrun: "), std::string::npos);
    WriteTextFile(dir + "/n.asm", "segment _TEXT class=CODE use32\nglobal OTHER\nOTHER: ret\n");
    ASSERT_EQ(RunProgram({NASM_PATH, "-f", "obj", "-o", dir + "/n.obj", dir + "/n.asm"}).status, 0);
    r = RunProgram({NUXRUN_PATH, dir + "/n.obj"});
    EXPECT_EQ(r.status, 250);
    EXPECT_NE(r.err.find("no public FMAIN"), std::string::npos);
    r = RunProgram({NUXRUN_PATH, "-e", "OTHER", dir + "/n.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A fix-up form the loader does not apply: a low byte.
    WriteBytes(dir + "/low.obj",
               AssembleRecords("80 \"low\"\n96 \"\" \"CODE\" \"_TEXT\"\n"
                               "99 A9 04 00 00 00 03 02 01\n91 00 01 \"FMAIN\" 00 00 00 00 00\n"
                               "A1 01 00 00 00 00 B0 00 C3 90\n9D C0 01 54 01\n8B 00\n"));
    r = RunProgram({NUXRUN_PATH, dir + "/low.obj"});
    EXPECT_EQ(r.status, 250);
    EXPECT_NE(r.err.find("LEDATA (0xA1) at 0x"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("low-byte fix-up is not supported"), std::string::npos) << r.err;
}

// The record forms nasm never writes, from byte fixtures: an Easy OMF-386
// module and a 386 one, with threads, LIDATA, an emulator fix-up, a
// self-relative call across modules, far pointers and a segment base.
TEST(Loader, RunsModulesOfBothRecordModes) {
    std::string dir = MakeTempDir();
    for (const char* name : {"easy_main", "sub386"})
        WriteBytes(
            dir + "/" + name + ".obj",
            AssembleRecords(ReadTextFile(std::string(LOADER_FIXTURES) + "/" + name + ".rec")));
    RunResult r = RunProgram({NUXRUN_PATH, "-m", "-p", "RESULT", "-p", "FARDAT",
                              dir + "/easy_main.obj", dir + "/sub386.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("segment _TEXT class CODE address 0x20000000 length 0x30"),
              std::string::npos)
        << r.err;
    std::vector<uint8_t> result = result_compare::ParseBlock(r.err, "RESULT"),
                         far = result_compare::ParseBlock(r.err, "FAR_DATA");
    ASSERT_EQ(result.size(), 16u);
    ASSERT_EQ(far.size(), 16u);
    auto word = [](const std::vector<uint8_t>& v, size_t at) {
        uint32_t w;
        memcpy(&w, &v[at], 4);
        return w;
    };
    EXPECT_EQ(word(result, 0), 0x12345678u);
    EXPECT_EQ(word(result, 4), 0xCDCDABABu);
    EXPECT_EQ(word(far, 4), 0x20000010u) << "the pointer's offset: SUB, behind FMAIN's 16 bytes";
    uint16_t cs = static_cast<uint16_t>(result[8] | (result[9] << 8));
    EXPECT_EQ(far[8] | (far[9] << 8), cs) << "its selector: the process's CS";
    EXPECT_EQ(far[10] | (far[11] << 8), 0x12) << "16:16: the offset in the combined _TEXT";
    EXPECT_EQ(far[12] | (far[13] << 8), cs);
    uint16_t ds = static_cast<uint16_t>(far[14] | (far[15] << 8));
    EXPECT_TRUE(ds != 0 && ds != cs) << "a data segment's base is the process's DS: " << ds;
}

// The image nuxrun lays out equals what ld makes of the same source at the
// same addresses.
TEST(Loader, ImageMatchesTheSystemLinker) {
    const char* source =
        "segment _TEXT class=CODE use32 align=16\n"
        "global FMAIN\n"
        "FMAIN: mov eax, [value]\n"
        "  push ecx\n"
        "  lea ecx, [table+8]\n"
        "  pop ecx\n"
        "  call helper\n"
        "  ret\n"
        "helper: mov [value], eax\n"
        "  ret\n"
        "segment _DATA class=DATA use32 align=16\n"
        "value: dd 5\n"
        "table: dd FMAIN, helper, value\n";
    std::string dir = MakeTempDir();
    std::string elf_source = std::string(source);
    for (auto [from, to] : {std::pair<std::string, std::string>{
                                "segment _TEXT class=CODE use32 align=16", "section .text"},
                            {"segment _DATA class=DATA use32 align=16", "section .data"}})
        elf_source.replace(elf_source.find(from), from.size(), to);
    WriteTextFile(dir + "/m.asm", source);
    WriteTextFile(dir + "/e.asm", "bits 32\n" + elf_source);
    ASSERT_EQ(RunProgram({NASM_PATH, "-f", "obj", "-o", dir + "/m.obj", dir + "/m.asm"}).status, 0);
    ASSERT_EQ(RunProgram({NASM_PATH, "-f", "elf32", "-o", dir + "/e.o", dir + "/e.asm"}).status, 0);
    RunResult r = RunProgram({NUXRUN_PATH, "-m", "-w", dir + "/image", dir + "/m.obj"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("segment _DATA class DATA address 0x20001000"), std::string::npos)
        << r.err;
    RunResult ld = RunProgram({LD_PATH, "-m", "elf_i386", "-e", "FMAIN", "-Ttext=0x20000000",
                               "-Tdata=0x20001000", "--oformat", "binary", "-o", dir + "/ld.bin",
                               dir + "/e.o"});
    ASSERT_EQ(ld.status, 0) << ld.err;
    std::string image = ReadTextFile(dir + "/image"), linked = ReadTextFile(dir + "/ld.bin");
    ASSERT_GE(image.size(), linked.size());
    EXPECT_EQ(image.substr(0, linked.size()), linked);
}

// ---- the run-time library's I/O and CHARACTER routines ------------------------

// WRITE (6, *) with INTEGER, REAL, CHARACTER and DOUBLE PRECISION items as
// generated code calls them: the specifier call, the statement call, the
// item calls and "EndIO".  The floating items travel on the x87 stack with
// an x87 target and in registers without one; gfortran -m32 prints the
// same lines.
TEST(RuntimeIo, ListDirectedWriteToUnit6PrintsWhatGfortranPrints) {
    const std::string body = R"(
extern RT@SetUnit, RT@IOWrite, RT@OutINT4, RT@OutCHAR, RT@OutREAL, RT@OutDBLE, RT@EndIO
segment _DATA
hello: db "HELLO"
hdesc: dd hello, 5
a: db "A"
adesc: dd a, 1
b: db "B"
bdesc: dd b, 1
half: dd 1.5
tenth: dq 0.1
segment _TEXT
  mov eax, 6
  call RT@SetUnit
  call RT@IOWrite
  mov [result], eax
  mov eax, 42
  call RT@OutINT4
  mov eax, hdesc
  call RT@OutCHAR
  call RT@EndIO
  mov eax, 6
  call RT@SetUnit
  call RT@IOWrite
  mov eax, -7
  call RT@OutINT4
%ifdef X87
  fld dword [half]
%else
  mov eax, [half]
%endif
  call RT@OutREAL
  mov eax, adesc
  call RT@OutCHAR
  mov eax, bdesc
  call RT@OutCHAR
%ifdef X87
  fld qword [tenth]
%else
  mov eax, [tenth]
  mov edx, [tenth+4]
%endif
  call RT@OutDBLE
  call RT@EndIO
)";
    const char* expected =
        "          42 HELLO\n"
        "          -7   1.50000000     AB  0.10000000000000001     \n";
    for (const char* fp : {"FPC", "FPI", "FPI87"}) {
        bool x87 = std::string(fp) != "FPC";
        Outcome run = RunBody((x87 ? "%define X87\n" : "") + body, {"-f", fp});
        ASSERT_EQ(run.r.status, 0) << fp << "\n" << run.r.err;
        EXPECT_EQ(run.r.out, expected) << fp;
        EXPECT_EQ(run.Word(0), 0u) << fp;
    }
}

// READ (5, *, END=...) N, M: the statement call reads the first record, so
// an empty input branches from its first return; with one value the second
// item reaches the end of the file and the statement call returns a second
// time with -1, every register but EAX and ESP as at its first return.
// IOSTAT= receives the status as well.
TEST(RuntimeIo, ReadWithEndReachesTheEndOfTheFile) {
    const std::string body = R"(
extern RT@SetUnit, RT@SetEnd, RT@SetIOS, RT@IORead, RT@InpINT4, RT@EndIO
segment _DATA
n: dd 0x11111111
m: dd 0x22222222
ios: dd 0x33333333
segment _TEXT
  mov eax, 5
  call RT@SetUnit
  call RT@SetEnd
  mov eax, ios
  call RT@SetIOS
  mov ebx, 0xB0B0B0B0
  mov esi, 0x51515151
  mov edi, 0xD1D1D1D1
  mov ebp, esp
  call RT@IORead
  inc dword [result]
  mov [result+4], eax
  mov [result+8], ebx
  mov [result+12], esi
  mov [result+16], edi
  sub ebp, esp
  mov [result+20], ebp
  test eax, eax
  jl .end
  mov eax, n
  call RT@InpINT4
  mov eax, m
  call RT@InpINT4
  call RT@EndIO
  mov dword [result+24], 1 ; the items all transferred
.end:
  mov eax, [n]
  mov [result+28], eax
  mov eax, [m]
  mov [result+32], eax
  mov eax, [ios]
  mov [result+36], eax
)";
    struct Case {
        const char* input;
        uint32_t returns, n, m, done;
    } cases[] = {
        {"", 1, 0x11111111, 0x22222222, 0},  // no record: END= from the first return
        {"7\n", 2, 7, 0x22222222, 0},       // M finds the end: the second return
        {"7 8\n", 1, 7, 8, 1},
    };
    for (const Case& k : cases) {
        // No input: standard input is /dev/null, an empty file.
        Outcome run = RunModules({body}, {}, {MakeTempDir(), k.input});
        SCOPED_TRACE(std::string("input \"") + k.input + "\"");
        ASSERT_EQ(run.r.status, 0) << run.r.err;
        EXPECT_EQ(run.Word(0), k.returns);
        EXPECT_EQ(static_cast<int32_t>(run.Word(1)), k.done ? 0 : -1);
        EXPECT_EQ(run.Word(2), 0xB0B0B0B0u);
        EXPECT_EQ(run.Word(3), 0x51515151u);
        EXPECT_EQ(run.Word(4), 0xD1D1D1D1u);
        EXPECT_EQ(run.Word(5), 0u) << "ESP as before the call";
        EXPECT_EQ(run.Word(6), k.done);
        EXPECT_EQ(run.Word(7), k.n);
        EXPECT_EQ(run.Word(8), k.m);
        EXPECT_EQ(static_cast<int32_t>(run.Word(9)), k.done ? 0 : -1);
    }
}

// A READ without END= at the end of the file ends the run with the
// library's message and the caller's place; what the program wrote before
// reaches standard output and its files, as it does at STOP.
TEST(RuntimeIo, UnitsAreClosedAtEveryWayOut) {
    const std::string write10 = R"(
extern RT@SetUnit, RT@IOWrite, RT@OutINT4, RT@EndIO, RT@IORead, RT@InpINT4, RT@Stop
segment _DATA
n: dd 0
segment _TEXT
  mov eax, 10
  call RT@SetUnit
  call RT@IOWrite
  mov eax, 5
  call RT@OutINT4
  call RT@EndIO
  mov eax, 6
  call RT@SetUnit
  call RT@IOWrite
  mov eax, 6
  call RT@OutINT4
  call RT@EndIO
)";
    {
        std::string dir = MakeTempDir();
        Outcome run = RunModules({write10 + "  xor eax, eax\n  call RT@Stop\n"}, {}, {dir, ""});
        EXPECT_EQ(run.r.status, 0) << run.r.err;
        EXPECT_EQ(run.r.out, "           6\n");
        EXPECT_EQ(ReadTextFile(dir + "/fort.10"), "           5\n");
    }
    {
        std::string dir = MakeTempDir();
        Outcome run = RunModules(
            {write10 + "  mov eax, 5\n  call RT@SetUnit\n  call RT@IORead\n"
                       "  mov eax, n\n  call RT@InpINT4\n  call RT@EndIO\n"},
            {}, {dir, "\n"});
        EXPECT_EQ(run.r.status, 249) << run.r.err;
        EXPECT_NE(run.r.err.find("Run-time error: unit 5: end of file"), std::string::npos)
            << run.r.err;
        EXPECT_NE(run.r.err.find("(FMAIN+"), std::string::npos) << run.r.err;
        EXPECT_EQ(run.r.out, "           6\n");
        EXPECT_EQ(ReadTextFile(dir + "/fort.10"), "           5\n");
    }
    {
        // A fault after the writes.
        std::string dir = MakeTempDir();
        Outcome run = RunModules({write10 + "  mov eax, [0]\n"}, {}, {dir, ""});
        EXPECT_EQ(run.r.status, 253) << run.r.err;
        EXPECT_EQ(run.r.out, "           6\n");
        EXPECT_EQ(ReadTextFile(dir + "/fort.10"), "           5\n");
    }
}

// "Cat" and "TCat" get the sources rightmost first (the front end pushes a
// concatenation from the right and the caller passes the deepest first),
// the target and the count on the stack (the caller pops); "Move",
// "Substring" and "LexCmp"
// take registers, the argument passed last in EAX; INDEX and CHAR are
// called by name (CHAR: the code's address, then the caller's result
// descriptor, which it fills).
TEST(RuntimeIo, CharacterRoutinesThroughTheBridge) {
    Outcome run = RunBody(R"(
extern RT@Cat, RT@TCat, RT@Move, RT@Substring, RT@LexCmp, IF@INDEX, IF@CHAR
segment _DATA
s1: db "AB"
d1: dd s1, 2
s2: db "CDE"
d2: dd s2, 3
s3: db 0xE9, "Z"
d3: dd s3, 2
segment _TEXT
  push d3
  push d2
  push d1
  push dtarget
  push 3
  call RT@Cat
  add esp, 20
  push d2
  push d1
  push dbrief
  push 2
  call RT@TCat
  add esp, 16
  mov edx, d1 ; Move (source, target)
  mov eax, dmoved
  call RT@Move
  mov ecx, dsub ; Substring (result, high, low, base)
  mov ebx, 4
  mov edx, 2
  mov eax, dtarget
  call RT@Substring
  mov edx, d1 ; right "AB", left "CDE"
  mov eax, d2
  call RT@LexCmp
  mov [result+32], eax
  mov edx, d2
  mov eax, d1
  call RT@LexCmp
  mov [result+36], eax
  mov edx, d1
  mov eax, d1
  call RT@LexCmp
  mov [result+40], eax
  mov eax, dtarget ; INDEX ("ABCDE" .. , "DE"): an intrinsic's first argument in EAX
  mov edx, dde
  call IF@INDEX
  mov [result+44], eax
  mov eax, [dsub]
  sub eax, target
  mov [result+48], eax
  mov eax, [dsub+4]
  mov [result+52], eax
  mov edx, dchar
  mov eax, code
  call IF@CHAR
  mov eax, [dchar]
  mov al, [eax]
  mov [result+56], al
  mov eax, [dchar+4]
  mov [result+60], eax
segment _DATA
code: dd 233
dchar: dd charbuf, 1
charbuf: db 0
dtarget: dd target, 8
dbrief: dd brief, 4
dmoved: dd moved, 4
dde: dd target+3, 2
dsub: dd 0, 0
segment RESULT
target equ result
brief equ result+8
moved equ result+12
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(std::string(run.result.begin(), run.result.begin() + 8), "ABCDE\xE9Z ");
    EXPECT_EQ(std::string(run.result.begin() + 8, run.result.begin() + 12), "ABCD");
    EXPECT_EQ(std::string(run.result.begin() + 12, run.result.begin() + 16), "AB  ");
    int32_t first = static_cast<int32_t>(run.Word(8)), second = static_cast<int32_t>(run.Word(9));
    // The operand beneath the top (the right one) is passed first, in EDX.
    EXPECT_GT(first, 0) << "\"CDE\" .GT. \"AB\"";
    EXPECT_LT(second, 0) << "\"AB\" .LT. \"CDE\"";
    EXPECT_EQ(run.Word(10), 0u);
    EXPECT_EQ(run.Word(11), 4u);
    EXPECT_EQ(run.Word(12), 1u) << "substring (2:4) starts at the second byte";
    EXPECT_EQ(run.Word(13), 3u);
    EXPECT_EQ(run.result[56], 233) << "CHAR(233), a byte above 127";
    EXPECT_EQ(run.Word(15), 1u);
}

// INDEX and LENTRIM passed as arguments are called as a dummy procedure
// is: with the descriptor option (the default, nuxrun -d) each CHARACTER
// argument is its descriptor's address, without it (nuxrun -n) its data
// pointer with the lengths after every argument; in source order in EAX,
// EDX, EBX, ECX, as the compiler's call of F(S, T) passes them.
TEST(RuntimeIo, PassedIndexAndLentrimTakeTheCallersCharacterArguments) {
    // INDEX (S, T) and LENTRIM (S): the text at txt_S, its descriptor at dsc_S.
    struct Form {
        std::vector<std::string> options;
        std::string (*index)(const std::string& s, const std::string& t);
        std::string (*lentrim)(const std::string& s);
    };
    const Form forms[] = {
        {{"-n"},
         [](const std::string& s, const std::string& t) {
             return "  mov eax, txt_" + s + "\n  mov edx, txt_" + t + "\n  mov ebx, [dsc_" + s +
                    "+4]\n  mov ecx, [dsc_" + t + "+4]\n  call IF@XINDEX\n";
         },
         [](const std::string& s) {
             return "  mov eax, txt_" + s + "\n  mov edx, [dsc_" + s + "+4]\n  call IF@XLENTRIM\n";
         }},
        {{},
         [](const std::string& s, const std::string& t) {
             return "  mov eax, dsc_" + s + "\n  mov edx, dsc_" + t + "\n  call IF@XINDEX\n";
         },
         [](const std::string& s) { return "  mov eax, dsc_" + s + "\n  call IF@XLENTRIM\n"; }},
    };
    for (const Form& f : forms) {
        std::string body = "extern IF@XINDEX, IF@XLENTRIM\n"
                           "segment _DATA\n"
                           "txt_s: db \"ABCABC  \"\ndsc_s: dd txt_s, 8\n"
                           "txt_a: db \"ABC\"\ndsc_a: dd txt_a, 3\n"
                           "txt_c: db \"C  \"\ndsc_c: dd txt_c, 3\n"
                           "txt_x: db \"X\"\ndsc_x: dd txt_x, 1\n"
                           "txt_b: db \"   \"\ndsc_b: dd txt_b, 3\n"
                           "segment _TEXT\n";
        int word = 0;
        auto store = [&] { return "  mov [result+" + std::to_string(4 * word++) + "], eax\n"; };
        for (const char* t : {"a", "c", "x"}) body += f.index("s", t) + store();
        for (const char* s : {"s", "b", "c"}) body += f.lentrim(s) + store();
        Outcome run = RunBody(body, f.options);
        ASSERT_EQ(run.r.status, 0) << run.r.err;
        const uint32_t expected[] = {1, 6, 0, 6, 0, 1};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(run.Word(i), expected[i]) << "result word " << i << " with "
                                                 << (f.options.empty() ? "descriptors" : "-n");
    }
}

// WRITE (6, GRP) of NAMELIST /GRP/ I, J: the members' addresses pushed in
// the reverse order of the list, then the group's data; the caller pops.
TEST(RuntimeIo, NamelistWriteTakesItsMembersFromTheFrame) {
    Outcome run = RunBody(R"(
extern RT@SetUnit, RT@SetNml, RT@IOWrite, RT@EndIO
segment _DATA
grp: db 3, "GRP", 1, "I", 0x50
  dd 0
  db 1, "J", 0x50
  dd 0
  db 0
i: dd 1
j: dd -2
segment _TEXT
  mov eax, 6
  call RT@SetUnit
  push j
  push i
  push grp
  call RT@SetNml
  add esp, 12
  call RT@IOWrite
  mov [result], eax
  call RT@EndIO
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.r.out, "&GRP\n I=1          ,\n J=-2         ,\n /\n");  // as gfortran's
}

// "Cat" of two sources: the target blank-padded, or truncated when shorter.
TEST(RuntimeIo, CatOfTwoSourcesPadsOrTruncatesTheTarget) {
    Outcome run = RunBody(R"(
extern RT@Cat
segment _DATA
s1: db "AB"
d1: dd s1, 2
s2: db "CDE"
d2: dd s2, 3
dlong: dd result, 8
dshort: dd result+8, 4
segment _TEXT
  push d2
  push d1
  push dlong
  push 2
  call RT@Cat
  add esp, 16
  push d2
  push d1
  push dshort
  push 2
  call RT@Cat
  add esp, 16
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(std::string(run.result.begin(), run.result.begin() + 12), "ABCDE   ABCD");
}

// Formatted transfers get the front end's encoding of their FORMAT, as the
// compiler places it in the program's data.
class RuntimeFormatted : public FrontEndTest {
  protected:
    // A nasm data line labelled `label` holding the encoding of `text`.
    static std::string FormatData(const char* label, const char* text) {
        std::vector<uint8_t> codes;
        EncodeFormat({text, strlen(text), 0, true}, &codes);
        EXPECT_FALSE(codes.empty()) << text;
        std::string line = std::string(label) + ": db ";
        for (size_t i = 0; i < codes.size(); ++i)
            line += (i ? ", " : "") + std::to_string(codes[i]);
        return line + "\n";
    }
};

// WRITE (6, 100) with an INTEGER and a CHARACTER item, the format reverting
// for a second pair; then WRITE (6, F) with a format known only at run
// time ("FmtScan": the relaxed flag, then the text's descriptor).  The
// lines are gfortran -m32's for the same statements.
TEST_F(RuntimeFormatted, WriteToUnit6PrintsWhatGfortranPrints) {
    Outcome run = RunBody(R"asm(
extern RT@SetUnit, RT@SetFmt, RT@FmtScan, RT@IOWrite, RT@OutINT4, RT@OutCHAR, RT@EndIO
segment _DATA
)asm" + FormatData("fmt100", "('N=', I5, 1X, A, '|')") +
                          R"asm(hello: db "HELLO"
dhello: dd hello, 5
ab: db "AB"
dab: dd ab, 2
c: db "C"
dc: dd c, 1
xyz: db "XYZ"
dxyz: dd xyz, 3
ftext: db "(I3,'/',A2)"
dftext: dd ftext, 11
segment _TEXT
  mov eax, 6
  call RT@SetUnit
  mov eax, fmt100
  call RT@SetFmt
  call RT@IOWrite
  mov [result], eax
  mov eax, 42
  call RT@OutINT4
  mov eax, dhello
  call RT@OutCHAR
  call RT@EndIO
  mov eax, 6
  call RT@SetUnit
  mov eax, fmt100
  call RT@SetFmt
  call RT@IOWrite
  mov [result+4], eax
  mov eax, -7
  call RT@OutINT4
  mov eax, dab
  call RT@OutCHAR
  mov eax, 12345
  call RT@OutINT4
  mov eax, dc
  call RT@OutCHAR
  call RT@EndIO
  mov eax, 6
  call RT@SetUnit
  mov edx, 0
  mov eax, dftext
  call RT@FmtScan
  call RT@IOWrite
  mov [result+8], eax
  mov eax, 5
  call RT@OutINT4
  mov eax, dxyz
  call RT@OutCHAR
  call RT@EndIO
)asm");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.r.out, "N=   42 HELLO|\nN=   -7 AB|\nN=12345 C|\n  5/XY\n");
    EXPECT_EQ(run.Word(0), 0u);
    EXPECT_EQ(run.Word(1), 0u);
    EXPECT_EQ(run.Word(2), 0u);
}

// READ (5, '(I3, A4)', IOSTAT=IOS) N, S from standard input: the values,
// the end of the file from the statement call's first return, and a bad
// integer failing the first item, which makes the statement call return a
// second time with the error's status.
TEST_F(RuntimeFormatted, ReadFromStandardInputSetsIostat) {
    const std::string body = R"asm(
extern RT@SetUnit, RT@SetFmt, RT@SetIOS, RT@IORead, RT@InpINT4, RT@InpCHAR, RT@EndIO
segment _DATA
)asm" + FormatData("fmt", "(I3, A4)") + R"asm(n: dd 0x11111111
ios: dd 0x33333333
dtext: dd result+28, 4
segment _TEXT
  mov dword [result+28], 0x2E2E2E2E
  mov eax, 5
  call RT@SetUnit
  mov eax, fmt
  call RT@SetFmt
  mov eax, ios
  call RT@SetIOS
  call RT@IORead
  inc dword [result]
  mov [result+4], eax
  test eax, eax
  jne .skip
  mov eax, n
  call RT@InpINT4
  mov eax, dtext
  call RT@InpCHAR
  call RT@EndIO
  mov dword [result+8], 1 ; the items all transferred
.skip:
  mov eax, [n]
  mov [result+12], eax
  mov eax, [ios]
  mov [result+16], eax
)asm";
    struct Case {
        const char* input;
        uint32_t returns;
        int32_t status;
        uint32_t n;
        const char* text;
    } cases[] = {
        {"12 ABCDE\n", 1, 0, 12, "ABCD"},
        {"", 1, -1, 0x11111111, "...."},  // the end of the file: no record
        {"1X3 QQQQ\n", 2, 33, 0x11111111, "...."},  // invalid integer
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("input \"") + k.input + "\"");
        Outcome run = RunModules({body}, {}, {MakeTempDir(), k.input});
        ASSERT_EQ(run.r.status, 0) << run.r.err;
        EXPECT_EQ(run.Word(0), k.returns);
        EXPECT_EQ(static_cast<int32_t>(run.Word(1)), k.status);
        EXPECT_EQ(run.Word(2), k.status == 0 ? 1u : 0u);
        EXPECT_EQ(run.Word(3), k.n);
        EXPECT_EQ(static_cast<int32_t>(run.Word(4)), k.status);
        EXPECT_EQ(std::string(run.result.begin() + 28, run.result.begin() + 32), k.text);
    }
}

// WRITE (6, '(F5.1)') of an INTEGER item: with IOSTAT= the statement call
// returns a second time with the status and the program goes on; with
// neither ERR=, END= nor IOSTAT= the run ends with a message naming the
// unit and the error, after what was written before has reached standard
// output.
TEST_F(RuntimeFormatted, AFailedItemWithoutIostatEndsTheRun) {
    const std::string body = R"asm(
extern RT@SetUnit, RT@SetFmt, RT@SetIOS, RT@IOWrite, RT@OutINT4, RT@OutREAL, RT@EndIO
segment _DATA
)asm" + FormatData("fmt", "(F5.1)") + FormatData("fmti", "(I3)") + R"asm(ios: dd 0x33333333
r: dd 2.5
segment _TEXT
  mov eax, 6
  call RT@SetUnit
  mov eax, fmti
  call RT@SetFmt
  call RT@IOWrite
  mov eax, 1
  call RT@OutINT4
  call RT@EndIO
  mov eax, 6
  call RT@SetUnit
%ifdef X87REAL
  mov eax, fmti
%else
  mov eax, fmt
%endif
  call RT@SetFmt
%ifdef IOSTAT
  mov eax, ios
  call RT@SetIOS
%endif
  call RT@IOWrite
  inc dword [result]
  mov [result+4], eax
  test eax, eax
  jne .skip
%ifdef X87REAL
  fld dword [r]
  call RT@OutREAL
%else
  mov eax, 42
  call RT@OutINT4
%endif
  call RT@EndIO
.skip:
  mov eax, [ios]
  mov [result+8], eax
)asm";
    Outcome caught = RunBody("%define IOSTAT\n" + body);
    ASSERT_EQ(caught.r.status, 0) << caught.r.err;
    EXPECT_EQ(caught.r.out, "  1\n");
    EXPECT_EQ(caught.Word(0), 2u) << "the statement call returns again";
    EXPECT_EQ(caught.Word(1), 31u);
    EXPECT_EQ(caught.Word(2), 31u);

    // A REAL item on the x87 stack under (I3): popped by the failed call,
    // so the stack is empty at the second return as at the first.
    Outcome x87 = RunBody("%define IOSTAT\n%define X87REAL\n" + body, {"-f", "FPI"});
    ASSERT_EQ(x87.r.status, 0) << x87.r.err;
    EXPECT_EQ(x87.Word(0), 2u);
    EXPECT_EQ(x87.Word(1), 31u);

    Outcome failed = RunBody(body);
    EXPECT_EQ(failed.r.status, 249) << failed.r.err;
    EXPECT_NE(failed.r.err.find("Run-time error: unit 6: format descriptor does not match the "
                                "item's type"),
              std::string::npos)
        << failed.r.err;
    EXPECT_NE(failed.r.err.find("(FMAIN+"), std::string::npos) << failed.r.err;
    EXPECT_EQ(failed.r.out, "  1\n");
}

// Calls of two to four arguments as generated code makes them: a COMPLEX
// and a DOUBLE COMPLEX item (real part passed first: on the x87 stack the
// imaginary part is on top, in registers it is in EAX or EDX:EAX), a whole
// array ("PrtArr": type number, count, address), a format held in a
// CHARACTER array ("FmtAScan": relaxed flag, element length, count,
// address) and an internal file ("SetIntl": records, descriptor).  The
// lines are gfortran -m32's.
TEST_F(RuntimeFormatted, CallsOfSeveralArgumentsReachTheirRoutines) {
    const std::string body = R"asm(
extern RT@SetUnit, RT@SetIntl, RT@SetFmt, RT@FmtAScan, RT@IOWrite, RT@EndIO
extern RT@OutCPLX, RT@OutDBCX, RT@OutINT4, RT@OutCHAR, RT@PrtArr
segment _DATA
)asm" + FormatData("fmt", "(I3, A)") + R"asm(re: dd 1.5
im: dd -2.25
dre: dq 0.5
dim: dq -1.0
ia: dd 1, 2, 3
fa: db "(I2,2I3)"
xy: db "XY"
dxy: dd xy, 2
dbuf: dd result, 8
segment _TEXT
  mov eax, 6
  call RT@SetUnit
  call RT@IOWrite
%ifdef X87
  fld dword [re]
  fld dword [im]
%else
  mov edx, [re]
  mov eax, [im]
%endif
  call RT@OutCPLX
%ifdef X87
  fld qword [dre]
  fld qword [dim]
%else
  mov ebx, [dre]
  mov ecx, [dre+4]
  mov eax, [dim]
  mov edx, [dim+4]
%endif
  call RT@OutDBCX
  call RT@EndIO
  mov eax, 6
  call RT@SetUnit
  call RT@IOWrite
  mov ebx, 5 ; INTEGER
  mov edx, 3
  mov eax, ia
  call RT@PrtArr
  call RT@EndIO
  mov eax, 6
  call RT@SetUnit
  mov ecx, 0
  mov ebx, 4
  mov edx, 2
  mov eax, fa
  call RT@FmtAScan
  call RT@IOWrite
  mov eax, 7
  call RT@OutINT4
  mov eax, 8
  call RT@OutINT4
  mov eax, 9
  call RT@OutINT4
  call RT@EndIO
  mov edx, 1
  mov eax, dbuf
  call RT@SetIntl
  mov eax, fmt
  call RT@SetFmt
  call RT@IOWrite
  mov [result+8], eax
  mov eax, 12
  call RT@OutINT4
  mov eax, dxy
  call RT@OutCHAR
  call RT@EndIO
)asm";
    const char* expected =
        "            (1.50000000,-2.25000000)"
        "             (0.50000000000000000,-1.0000000000000000)\n"
        "           1           2           3\n"
        " 7  8  9\n";
    for (const char* fp : {"FPC", "FPI", "FPI87"}) {
        bool x87 = std::string(fp) != "FPC";
        Outcome run = RunBody((x87 ? "%define X87\n" : "") + body, {"-f", fp});
        ASSERT_EQ(run.r.status, 0) << fp << "\n" << run.r.err;
        EXPECT_EQ(run.r.out, expected) << fp;
        EXPECT_EQ(run.Word(2), 0u) << fp;
        EXPECT_EQ(std::string(run.result.begin(), run.result.begin() + 8), " 12XY   ") << fp;
    }
}

// One- and two-byte items travel in the low part of a register: what the
// rest of it holds does not matter.
TEST(RuntimeIo, NarrowItemsReadOnlyTheirLowBytes) {
    Outcome run = RunBody(R"(
extern RT@SetUnit, RT@IOWrite, RT@OutINT1, RT@OutINT2, RT@OutLOG1, RT@EndIO
  mov eax, 6
  call RT@SetUnit
  call RT@IOWrite
  mov eax, 0xABCDEF05
  call RT@OutINT1
  mov eax, 0x1234FFFE
  call RT@OutINT2
  mov eax, 0xFFFFFF00
  call RT@OutLOG1
  call RT@EndIO
)");
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.r.out, "    5     -2 F\n");  // as gfortran prints them
}

// OPEN (20, STATUS='SCRATCH') and a record written: the file lives in
// $TMPDIR while the program runs and is gone however the run ends.
TEST(RuntimeIo, ScratchFilesGoAtEveryWayOut) {
    const std::string open20 = R"(
extern RT@SetUnit, RT@SetStat, RT@IOOpen, RT@IOWrite, RT@OutINT4, RT@EndIO, RT@IORead, RT@Stop
extern RT@InpINT4
segment _DATA
scratch: db "SCRATCH"
dscratch: dd scratch, 7
n: dd 0
segment _TEXT
  mov eax, 20
  call RT@SetUnit
  mov eax, dscratch
  call RT@SetStat
  call RT@IOOpen
  mov [result], eax
  mov eax, 20
  call RT@SetUnit
  call RT@IOWrite
  mov eax, 5
  call RT@OutINT4
  call RT@EndIO
)";
    struct Case {
        const char* name;
        const char* end;
        int status;
    } cases[] = {
        {"stop", "  xor eax, eax\n  call RT@Stop\n", 0},
        {"the end", "", 0},
        {"an uncaught error",
         "  mov eax, 5\n  call RT@SetUnit\n  call RT@IORead\n  mov eax, n\n  call RT@InpINT4\n",
         249},
        {"a fault", "  mov eax, [0]\n", 253},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string tmp = MakeTempDir();
        Outcome run = RunModules({open20 + k.end}, {}, {MakeTempDir(), "", {{"TMPDIR", tmp}}});
        EXPECT_EQ(run.r.status, k.status) << run.r.err;
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "a scratch file is left in " << tmp;
    }
}

}  // namespace
