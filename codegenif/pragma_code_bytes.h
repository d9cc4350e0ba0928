// The code bytes of one AUX pragma ("=" followed by assembler lines in
// quotes and Z items of hexadecimal digits), collected into the pragma's
// 127-byte buffer, and the code block they become.  The pragma parser
// feeds the items and reports the results as its PR messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codegenif/inline_assembler.h"

class PragmaCodeBytes {
  public:
    static constexpr size_t kLimit = 127;

    enum Result {
        kOk,
        kLimitExceeded,  // PR-06: the pragma is abandoned
        kBadHex,         // PR-07
    };

    PragmaCodeBytes();
    ~PragmaCodeBytes();
    PragmaCodeBytes(const PragmaCodeBytes&) = delete;
    PragmaCodeBytes& operator=(const PragmaCodeBytes&) = delete;

    // One assembler line (the text inside the quotes).  Its errors go to the
    // assembler's hook; an erroneous line adds what it had written before.
    Result AddAssemblerLine(const char* text);
    // A word that starts with "Z" or "z".  An item that would pass the limit
    // stores nothing.
    Result AddHexItem(const char* word);

    // FinishAuxCode: with no pending fix-up, the code block (a 32-bit header,
    // low byte first, whose low 31 bits are the byte count and whose bit 31
    // is clear, then the bytes unchanged) and true; otherwise the name of the
    // first pending fix-up in output order (PR-08) and false, the block left
    // as it was.  The assembler's state is released either way.
    bool Finish(std::vector<uint8_t>& code, std::string& unresolved);

    size_t size() const { return out_.length; }
    const uint8_t* data() const { return bytes_; }

  private:
    uint8_t bytes_[kLimit] = {};
    AsmOutput out_;
};
