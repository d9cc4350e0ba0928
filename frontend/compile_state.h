// The front end's state for the file being compiled: the compile-state word
// and the file's counters.  Every front-end Part reads them.
#pragma once

#include <cstdint>
#include <string>

// Bits of the compile-state word.
enum : uint16_t {
    CS_UNIT_ENDED = 0x0001,         // an END statement was processed
    CS_END_OF_INPUT = 0x0002,       // the outermost source is exhausted
    CS_SUBPROGRAM = 0x0004,         // SUBROUTINE or FUNCTION unit
    CS_BLOCK_DATA = 0x0008,         // BLOCK DATA unit
    CS_MAIN_SEEN = 0x0010,          // main-program statement seen
    CS_ERROR_SEEN = 0x0020,         // set by every error report
    CS_PASS1 = 0x0040,              // the checking pass
    CS_SKIPPING = 0x0080,           // inside a false conditional directive
    CS_STATEMENT_DROPPED = 0x0100,  // a statement was dropped for lack of memory
    CS_OUT_OF_MEMORY = 0x0200,      // memory ran out
    CS_SUPPRESS_MARKS = 0x0400,     // no statement position applies
};

extern uint16_t CompileState;
// The file being compiled: its name without the extension, and the
// extension cut off (or "for").
extern std::string SourceName;
extern std::string SourceExtension;
inline bool InBlockData() {
    return (CompileState & CS_BLOCK_DATA) != 0;
}

inline bool InPass1() {
    return (CompileState & CS_PASS1) != 0;
}

// Counters of the file.
extern uint32_t StatementCount;  // per pass
extern int32_t ExtensionCount;
extern int32_t WarningCount;
extern int32_t ErrorCount;
extern uint32_t CodeSize;     // reported by the code generator
extern uint32_t CompileTime;  // whole seconds

// Set by the END statement processor; tested when the unit ends.
extern bool UnitEndSeen;

// Leaves the compilation of the file for the innermost protected call
// (RunProtected, compile_driver.h).  Here so that the lowest layers (the
// allocator, the stream buffer) can stop it without reaching up.
struct ProtectedAbort {};
[[noreturn]] void AbortProtected();
