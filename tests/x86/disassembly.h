// Machine code decoded by objdump -M intel, with llvm-objdump as the second
// opinion on how many bytes the instructions take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Decoded {
    std::vector<std::string> lines;  // objdump -M intel, blanks folded
    int length = 0;                  // bytes objdump took
    int llvm_length = 0;             // bytes llvm-mc took (-1 when it refused)
};

Decoded Disassemble(const std::vector<uint8_t>& code, bool use32);
