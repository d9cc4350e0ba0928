// Helpers of the inline assembler's tests: assemble lines into a buffer and
// show the bytes and the error of each line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codegenif/inline_assembler.h"

struct AsmRun {
    std::vector<uint8_t> bytes;
    unsigned error = 0;  // the first line error (15000 + n), 0 none
    bool overflow = false;
};

// Assembles the lines as one byte sequence: labels and pending fix-ups live
// until the end; the state is released before and after.
inline AsmRun AssembleLines(const std::vector<std::string>& lines, size_t capacity = 4096) {
    AsmRun run;
    std::vector<uint8_t> buffer(capacity);
    AsmOutput out;
    out.bytes = buffer.data();
    out.capacity = capacity;
    AsmReleaseState();
    for (const std::string& line : lines) {
        AsmAssembleLine(line.c_str(), out);
        if (AsmLineError() && !run.error) run.error = AsmLineError();
    }
    run.bytes.assign(buffer.begin(), buffer.begin() + static_cast<long>(out.length));
    run.overflow = out.overflow;
    return run;
}

inline std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", v);
        s += b;
    }
    return s;
}
