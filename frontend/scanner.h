// The statement scanner: turns one statement (its initial line and all its
// continuation lines) into a list of StatementItem records, each pairing an
// operator with the operand that follows it.  The statement processors walk
// the list through the recognisers of statement_classification.h.
#pragma once

#include <cstdint>
#include <string>

// Operator codes; the names are those the item dump prints.
enum : uint8_t {
    OPR_PHI = 0,  // none: an operand follows an operand
    OPR_TRM = 1,  // start or end of the statement
    OPR_FBR = 2,  // function-call "(" (set by the expression analyzer)
    OPR_LBR = 3,
    OPR_COM = 4,
    OPR_COL = 5,
    OPR_EQU = 6,
    OPR_RBR = 7,
    OPR_DPT = 8,  // "."
    OPR_AST = 9,  // asterisk specifier (set by the I/O statements)
    OPR_EQ = 10,
    OPR_NE = 11,
    OPR_LT = 12,
    OPR_GE = 13,
    OPR_LE = 14,
    OPR_GT = 15,
    OPR_EQV = 16,
    OPR_NEQV = 17,  // also .XOR.
    OPR_OR = 18,
    OPR_AND = 19,
    OPR_NOT = 20,
    OPR_FLD = 21,  // "%"
    OPR_PLS = 26,
    OPR_MIN = 27,
    OPR_MUL = 28,
    OPR_DIV = 29,
    OPR_EXP = 30,
    OPR_CAT = 31,
};

// Operand kinds as the scanner sets them.
enum : uint8_t {
    KD_NONE = 0,
    KD_NAME = 1,
    KD_CHARACTER = 2,  // also Hollerith and 'text'C constants
    KD_DOTTED = 3,     // .TRUE. or .FALSE.
    KD_INTEGER = 4,
    KD_REAL = 5,
    KD_DOUBLE = 6,
    KD_EXTENDED = 7,
    KD_OCTAL = 8,  // 'digits'O
    KD_HEX = 9,    // 'digits'X
    KD_FORMAT = 10,
};

// One operator and the operand that follows it.  Items come from ItemPool;
// the first word links the pool as well as the list.
struct StatementItem {
    StatementItem* next;
    StatementItem* child;        // argument or subscript list (expression analyzer)
    uint32_t operator_position;  // line offset * 256 + column (1-based)
    uint32_t operand_position;
    uint8_t operatorCode;
    uint8_t operandKind;
    uint16_t classWord;
    uint32_t size;
    void* record;
    uint32_t value[2];
    uint32_t knownLength;
    uint32_t length;  // of the operand text
    char* text;       // in the statement buffer; null without operand
    uint8_t typeCode;
    uint8_t flags;  // the two top bits survive reuse from the pool
};

// The position of the end item: after everything, at no column.
constexpr uint32_t kEndOfStatementPosition = 0xFFFFFFFFu;

inline int PositionLine(uint32_t position) {
    return static_cast<int>(position >> 8);
}
inline int PositionColumn(uint32_t position) {
    return static_cast<int>(position & 0xff);
}

// The current statement's list and the recognisers' cursor.
extern StatementItem* FirstItem;
extern StatementItem* CurrentItem;
// The statement's label (0: none) and its first line in the current file.
extern uint32_t StatementLabel;
extern bool StatementHasLabel;
extern uint32_t StatementFirstLine;
// Set when the statement held a Hollerith constant.
extern bool StatementHasHollerith;
// Set when the statement outgrew the buffer (CC-09) and kept only its end.
extern bool StatementWasCut;

// Builds the item list of the statement that begins on the current line and
// leaves CurrentItem at its first item.  The line after the statement has
// been read when it returns, except after an INCLUDE with a quoted name.
void ScanStatement();
// True while the line after an INCLUDE statement has not been read yet.
bool NextLinePending();
// The line offset of the statement's line that comes count lines of the
// statement after its line at lineOffset: the lines between continuation
// lines (comments, blank and directive lines) are not the statement's.
uint32_t StatementLineAfter(uint32_t lineOffset, uint32_t count);
// Reads the line after the statement (or the first line of an INCLUDE file)
// outside any statement position.
void ReadFollowingLine();
// Gives the statement's items back to the pool; the statement is then over
// for the position of messages.
void ReleaseStatementList();
// Allocates an item with every field cleared; null when memory ran out while
// scanning (MO-03).
StatementItem* MakeStatementItem();
// Per-pass flags of the once-per-pass extensions.
void ResetScannerPassFlags();

// 0 converted, 1 overflow, 2 invalid character or no digits.
int TextToInteger(const char* text, int length, bool blanks_as_zeros, int32_t* value);
// kind is KD_REAL, KD_DOUBLE or KD_EXTENDED; 0 converted, 1 overflow, 2
// invalid text.  A REAL value comes back rounded to single precision.
int TextToReal(const char* text, int length, int kind, double* value);
// Two hexadecimal digits a byte, the first byte taking one digit when the
// count is odd; false on a character that is no hexadecimal digit.
bool HexDigitsToBytes(const char* text, int count, uint8_t* out);
void BytesToHexText(const uint8_t* bytes, int count, char* out);

// The debugging dump of the item list, one line per item.
std::string StatementItemsDump();
void DumpStatementItems();
