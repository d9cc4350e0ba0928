// The expression analyser: every statement processor hands the expressions
// of its statement here.  A pre-pass classifies the operands (names,
// literals) left to right; an operator-precedence walk driven by the
// action matrix then reduces the item list right to left.  Each reduction
// checks the operand types, computes the result type and either folds the
// constants or writes the intermediate code.  At the end the expression is
// one item whose type, size and evaluation state the processor reads.
#pragma once

#include <cstdint>

#include "frontend/constant_folding.h"
#include "frontend/item_operands.h"

struct StatementItem;
struct SymbolHead;

// Bits of the expression context word.
constexpr uint16_t EC_IO = 0x01;
constexpr uint16_t EC_SIMPLE = 0x02;
constexpr uint16_t EC_CALL = 0x04;
constexpr uint16_t EC_VALUE = 0x08;
constexpr uint16_t EC_ASSIGNMENT = 0x20;
constexpr uint16_t EC_EQUALS_SEEN = 0x40;
constexpr uint16_t EC_EQUALS_TWICE = 0x80;
constexpr uint16_t EC_CONSTANT = 0x100;
constexpr uint16_t EC_DIMENSION = 0x200;
constexpr uint16_t EC_DATA_CONSTANT = 0x400;
constexpr uint16_t EC_DATA_TARGET = 0x800;

// The context word of the expression being analysed; statement processors
// set the bits beyond those of the entry points (0x04, 0x20).
extern uint16_t ExpressionContext;
// The array whose bounds a dimension expression gives: it is no array yet,
// and its name may not stand in its own bounds.
extern const SymbolHead* DeclaredArray;

// Entry points: each analyses the expression that starts at CurrentItem and
// ends at the matching terminator, leaves CurrentItem on the item holding
// the result, and checks the result as its name says.
void AnalyzeExpression();
void AnalyzeIntegerExpression();
void AnalyzeSelector();
void AnalyzeConstantExpression(int typeCode);
void AnalyzeLogicalConstant();
void AnalyzeCharConstant();
void AnalyzeIntegerConstant();
void AnalyzeArithmeticConstant();
void AnalyzeIntegerValue();
void AnalyzeSimpleExpression();
void AnalyzeSimpleInteger();
void AnalyzeSimpleCharacter();
void AnalyzeDoExpression();
void AnalyzeArithmeticValue();
void AnalyzeCondition();
void AnalyzeLogicalValue();
void AnalyzeIoItem();
void AnalyzeDataTarget();
void AnalyzeDataConstant();
void AnalyzeDataRepeat();
// The whole statement with the given context (the assignment statement).
void AnalyzeStatement(uint16_t context);

// True when the last expression failed (its type is the error type 15).
bool ExpressionFailed();

// Forgets the constants of the statements before; called per unit.
void ResetExpressionState();
