// Compares the COMMON block /RESULT/ of a program run by nuxrun with the
// same block from its gfortran build.  The block's layout is written in
// comment lines atop the FORTRAN source, each "C RESULT" and a list of
// NAME:TYPE items in storage order, NAME(n) for n elements:
//   C RESULT N:I4 X:R4 Y(3):R8 OK:L4 NAME:C8 Z:X8
// Types: I1 I2 I4 I8 integers, L1 L2 L4 LOGICAL, R4 R8 REAL and DOUBLE
// PRECISION, X8 X16 COMPLEX and DOUBLE COMPLEX, Cn CHARACTER*n.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace result_compare {

struct LayoutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Field {
    std::string name;
    char kind = 'I';    // I, L, R, X (COMPLEX), C (CHARACTER)
    uint32_t size = 4;  // bytes of one element
    uint32_t count = 1;
};

std::vector<Field> ParseLayout(const std::string& source);
uint32_t BlockSize(const std::vector<Field>& layout);

// The bytes of the segment NAME in text that nuxrun's -p (or the gfortran
// side's printer) wrote.
std::vector<uint8_t> ParseBlock(const std::string& text, const std::string& name);

// One message per element that differs ("X: ours 1.5, gfortran 1.25"), or
// none.  Floating elements may differ by up to ulps units in the last
// place (0: exactly).  A block of the wrong size is one message.
std::vector<std::string> CompareBlocks(const std::vector<Field>& layout,
                                       const std::vector<uint8_t>& ours,
                                       const std::vector<uint8_t>& theirs, uint32_t ulps);

}  // namespace result_compare
