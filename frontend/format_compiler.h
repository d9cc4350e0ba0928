// The FORMAT compiler: checks a format whose text is known at
// compile time (a FORMAT statement, or a CHARACTER constant used as a format
// in an I/O statement) and encodes it for the run-time format interpreter.
// The encoding is the contract with the run-time library, so it is fixed
// byte for byte here.  Formats known only at run time are scanned there.
//
// The compiler writes into a byte buffer and reports its messages itself;
// the FORMAT block that carries the bytes in the unit's intermediate code
// is the writer's (IcBeginFormatBlock, IcEndFormatBlock), so the compiler
// needs nothing of the stream or of the statement processors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The one-byte codes of the encoding.  Operands: "char" one byte (0 to
// 255), "long" four bytes little-endian.
enum FormatCode : uint8_t {
    FC_A = 0,           // A[w]: long w, 0 without a width
    FC_BN = 1,          // BN
    FC_BZ = 2,          // BZ
    FC_D = 3,           // Dw.d: char w, char d
    FC_E = 4,           // Ew.d[Ee]: char w, char d, char e (0 without)
    FC_E_D = 5,         // Ew.dDe: char w, char d, char e
    FC_F = 6,           // Fw.d: char w, char d
    FC_G = 7,           // Gw.d[Ee]: char w, char d, char e (0 without)
    FC_LITERAL = 8,     // '...' or nH...: long n, then the n characters
    FC_I = 9,           // Iw[.m]: char w, char m (1 without)
    FC_L = 10,          // Lw: char w
    FC_P = 11,          // kP: long k, may be negative
    FC_S = 12,          // S
    FC_SP = 13,         // SP
    FC_SS = 14,         // SS
    FC_T = 15,          // Tn: long n
    FC_TL = 16,         // TLn: long n
    FC_TR = 17,         // TRn: long n
    FC_X = 18,          // nX: long n
    FC_COLON = 19,      // :
    FC_GROUP = 20,      // (
    FC_GROUP_END = 21,  // )
    FC_SLASH = 22,      // /
    FC_DOLLAR = 23,     // $ or \ (no advance)
    FC_Z = 24,          // Z[w]: char w, 0 without a width
    // End of the format: long, the bytes from the reversion point to the
    // byte after this code (the long's own start).
    FC_END = 25,
    FC_REPEAT = 26,  // long n: repeat the next code n times
    FC_E_Q = 27,     // Ew.dQe: char w, char d, char e
    FC_Q = 28,       // Qw.d: char w, char d
};

// Set in every code but FC_END under the FORmat option ("relax FORMAT type
// checking"), so the run time relaxes its type checks.
constexpr uint8_t kFormatRelaxed = 0x40;

// A format text and where it stands in the statement, for the "$" marker
// of its messages.
struct FormatSource {
    const char* text;
    size_t length;
    // The item position of the text's first character (line offset × 256 +
    // column, as StatementItem keeps it); for a CHARACTER constant, that of
    // its opening quote.  0: no marker.
    uint32_t position;
    // A FORMAT statement's text: text after its closing parenthesis is
    // faulty (FM-10).  A CHARACTER constant's text starts one column after
    // its position and may carry anything after the format.
    bool statement;
};

// Checks the format and appends its encoding, ended by FC_END, to *codes.
// Messages are reported with the current item's marker moved to the
// offending column.  The FORmat option is read from the general option
// word.  The bytes are meaningful only when no error was reported.
//
// In the FORMAT block they follow the block's head, and a 0 byte follows
// them when the stream position is odd (IcAlignWord), before the block's
// length is patched.  An encoding that outgrows that 16-bit length is
// refused by the patch (SM-04), so in every block kept the end code's
// distance back to the reversion point fits 16 bits.
void EncodeFormat(const FormatSource& source, std::vector<uint8_t>* codes);
