// The emitters of the intermediate code: the small routines through which
// the expression analyser and the statement processors turn what they have
// recognised into opcodes.  The checking pass drops every write, and the
// generating pass is not run yet, so the emitters only keep their
// interface for now; the temporaries are real, since the symbol table owns
// and frees them.
#pragma once

#include <cstdint>

struct StatementItem;
struct SymbolHead;
struct TempEntry;

// Temporaries of the unit.
TempEntry* MakeTemp(uint32_t size, int typeCode);
// An 8-byte CHARACTER descriptor (address and length); size holds the
// length, 0 when unknown.
TempEntry* MakeCharTemp(uint32_t length);

// Primitive helpers.
void IcWriteTypeCode(int typeCode, uint32_t size);
void IcWriteTypePair(int type1, uint32_t size1, int type2, uint32_t size2);
void IcWriteTypeOfItem(const StatementItem* item);
void IcWriteItemTypes(const StatementItem* item1, const StatementItem* item2);
void IcWriteItemPointer(const StatementItem* item);
void IcWriteItemRecord(StatementItem* item);
void IcEmitIntConstant(int32_t value);
void IcEmitOperand(StatementItem* item);

// Expressions: left item L, right item R (null for a unary operator).
void IcEmitArithmetic(StatementItem* left, StatementItem* right, int operatorIndex);
void IcEmitPower(StatementItem* base, StatementItem* exponent);
void IcEmitUnary(StatementItem* operand, int operatorCode);
void IcEmitRelation(StatementItem* left, StatementItem* right, int operatorCode);
void IcEmitLogical(StatementItem* left, StatementItem* right, int operatorIndex);
void IcEmitFieldSelection(StatementItem* base, StatementItem* field);
void IcEmitParenValue(StatementItem* item);
// v = e; a CHARACTER target takes the CHARACTER assignment.
void IcEmitAssignment(StatementItem* target, StatementItem* value);
// After an assignment statement: 92, or 152 for a COMPLEX value.
void IcEmitStatementValue(int typeCode);
