// Machine code judged by independent tools: objdump -M intel decodes it,
// llvm-objdump (the second opinion) must take the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Decoded {
    std::vector<std::string> lines;  // objdump -M intel, blanks folded
    std::vector<int> offsets;        // where each line's instruction starts
    int length = 0;                  // bytes objdump took
    int llvm_length = 0;             // bytes llvm-mc took (-1 when it refused)
};

Decoded Disassemble(const std::vector<uint8_t>& code, bool use32);
