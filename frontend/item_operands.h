// What an analysed statement item holds: the operand kind the expression
// analyser gives it, the marks the intermediate-code writer keeps on it,
// its constant, and the argument kind that call opcodes carry.  The
// analyser sets them; the writer and the reference checks read them.
#pragma once

#include <cstdint>

struct ConstantValue;
struct StatementItem;

// Operand kinds after classification (bits 0-2 of operandKind).
constexpr uint8_t OK_NONE = 0;  // also an evaluated expression, with OK_ON_STACK
constexpr uint8_t OK_VARIABLE = 1;
constexpr uint8_t OK_LIST = 2;  // name followed by a list: array element or function reference
constexpr uint8_t OK_ARRAY = 3;
constexpr uint8_t OK_LABEL = 4;
constexpr uint8_t OK_CONSTANT = 5;
constexpr uint8_t OK_SUBSTRING = 6;
constexpr uint8_t OK_OMITTED = 7;
constexpr uint8_t OK_KIND_MASK = 0x07;
// Scanner kind that the CALL statement gives an alternate-return argument
// "*label" (the item's record is its LabelEntry) before the analysis.
constexpr uint8_t KD_RETURN_LABEL = 0x0F;
constexpr uint8_t OK_ON_STACK = 0x10;

// Marks of StatementItem::flags that the writer keeps (bits 0-5; the pool
// keeps only the top two across reuse).
enum : uint8_t {
    IF_PUSHED = 0x01,           // the operand is on the operand stack
    IF_DESCRIPTOR = 0x02,       // the record is a CHARACTER descriptor temporary
    IF_COMPUTED_LENGTH = 0x04,  // a computed CHARACTER length is carried
    IF_INLINE_INT = 0x08,       // value[0] holds an INTEGER (a field offset)
    IF_ADDRESS = 0x10,          // the record is an address or expression record
};

// The argument kind written in call opcodes.
int ClassifyArgument(const StatementItem* item);
// Whether the item holds an operand (classified, or an evaluated value).
bool ItemHasOperand(const StatementItem* item);
// The constant an item carries, or null.
ConstantValue* ItemConstant(const StatementItem* item);
