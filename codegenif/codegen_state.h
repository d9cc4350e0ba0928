// The code-generation layer's state for the compilation and the arguments
// of the code generator's set-up.  Free of the code generator's own
// header, so the front end's tests can read it.
#pragma once

#include <cstdint>

struct OptionWords;

// Code-generation state flags.
enum : uint8_t {
    CGS_STARTED = 0x01,     // segments and fixed types defined: units generate
    CGS_FATAL = 0x04,       // a fatal message came: nothing is handed back
    CGS_LOW_MEMORY = 0x08,  // "low on memory" reported for this unit
    CGS_SET_UP = 0x10,      // GenInit was called (never repeated)
    CGS_FLOAT_USED = 0x20,  // the module uses floating point
    CGS_MAIN_PROGRAM = 0x40,
    CGS_FPU = 0x80,  // the target has floating-point hardware or emulation
};
extern uint8_t CodegenState;

// The four arguments of GenInit, from the option words.
struct CodegenSetupWords {
    uint32_t switches;
    uint32_t target_switches;
    uint8_t percent;
    uint16_t processor;
};
CodegenSetupWords ComputeSetupWords(const OptionWords& options);
