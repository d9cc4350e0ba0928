// A decoder and validator of one unit's intermediate code, for the tests:
// it reads the finished stream from its start through the replay's read
// routines, prints every opcode with its operands (records by name:
// symbols by name, constants by value, temporaries as T1, T2 ...) and
// checks the stream's shape: every opcode known and allowed where it
// stands, every operand legal, every skip distance landing on an opcode,
// every count matching its entries, every compiler label and statement
// label defined at most once, and 82 at the end.
#pragma once

#include <string>
#include <vector>

struct IcDecoded {
    std::string listing;              // one line per opcode
    std::vector<std::string> faults;  // empty for a sound stream
};

// The unit's stream must be open and terminated, its records alive (the
// code-generation hook's moment).  Leaves the cursor somewhere in the
// stream.
IcDecoded DecodeUnitStream();

// The unit's storage layout and declarations as text: COMMON blocks with
// their member offsets and EQUIVALENCE groups with their extents (the
// front end's own dump), each structure with its size and its fields'
// offsets and sizes, and each named constant with its value.
//   STRUCTURE PT size 8: X 0 4, Y 4 4
//   PARAMETER N = 10
std::string DumpUnitLayout();
