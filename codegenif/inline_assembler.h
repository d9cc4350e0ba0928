// The inline assembler: translates one quoted assembler line of a pragma's
// code bytes at a time into machine code appended to the caller's bounded
// byte buffer.  Labels of one byte sequence are resolved here; every other
// name reference stays a pending fix-up for the pragma code to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The caller's byte buffer: the assembler appends at `length` and never
// writes at or past `capacity`; an instruction or data item that would is
// not written, `overflow` is set and the rest of the line is dropped.
struct AsmOutput {
    uint8_t* bytes = nullptr;
    size_t capacity = 0;
    size_t length = 0;
    bool overflow = false;
};

// A pending reference to a name.  Kinds: 0 segment, 1 8-bit relative,
// 2 16-bit relative, 3 32-bit relative, 4/5 16/32-bit offset, 6/7 16:16 and
// 16:32 far address.  The field at `position` holds nothing; `addend` is
// what it would hold.
struct AsmFixup {
    std::string name;
    uint32_t position = 0;
    int32_t addend = 0;
    int kind = 0;
};

struct AsmSymbol {
    std::string name;
    uint32_t position = 0;
    int kind = 0;  // 0 unknown, 1 label defined in this sequence
    int size = -1;
};

// Once per source file: cpu is the processor option (0, 3 to 6), fpu the
// floating-point option's flag, mode 1 for 32-bit code and 0 for 16-bit.
void AsmInit(int cpu, bool fpu, int mode);
// Tokenizes one line and, when it holds a token, assembles it into `out`.
void AsmAssembleLine(const char* text, AsmOutput& out);
// Frees the labels and pending fix-ups of a byte sequence (also after an
// abandoned pragma).
void AsmReleaseState();

// The pending fix-ups in output order.
const std::vector<AsmFixup>& AsmPendingFixups();
// The assembler message number (15000 + n) of the last line's error, or 0.
unsigned AsmLineError();

// Every error goes here as its message number (15000 + n); the pragma code
// installs the reporter that shows it as CP-07 with the message's text.
extern void (*AsmReportHook)(unsigned message);
