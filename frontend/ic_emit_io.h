// The emitters of the I/O statements and of compiled FORMATs, written with
// the writer's primitives.  An I/O statement becomes a start (2), one
// "set" opcode per specifier, the statement's own opcode (35 plus its
// kind), one opcode per list item and an end (69); each opcode's number
// is that of the run-time routine it calls.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/ic_format.h"

struct FieldRecord;
struct LabelEntry;
struct NamelistGroup;
struct StatementItem;
struct StructureDef;
struct SymbolHead;
struct TempEntry;

// The value of a specifier (pushed unless already on the stack), its
// opcode and, for the integer specifiers, the value's type.
void IcEmitIoValue(StatementItem* value, IcOpcode op, bool typed);
// ERR=, END= and FMT= by label: the opcode and the statement label.
void IcEmitIoLabel(IcOpcode op, const LabelEntry* label);
// An opcode and one record: 79 and the variable of an ASSIGNed FORMAT,
// 216/217 and a STRUCTURE array.
void IcEmitIoSymbol(IcOpcode op, const SymbolHead* symbol);
// FMT= a NAMELIST group (31).
void IcEmitNamelist(const NamelistGroup* group);
// A FORMAT known only at run time: in a CHARACTER value (72) or in an
// array (73); relaxed with the FORmat option.
void IcEmitRunTimeFormat(StatementItem* value, bool relaxed);
void IcEmitArrayFormat(const SymbolHead* array, bool relaxed);
// A FORMAT compiled into the unit under compiler label n: SetFmt with it.
void IcEmitCompiledFormatCall(uint32_t label);
// An internal file given by a CHARACTER array (161).
void IcEmitInternalArray(const SymbolHead* array, TempEntry* descriptor);
// A list item of a scalar type: its code, then 55 plus T (input) or 42
// plus T (output).
void IcEmitIoItem(StatementItem* item, bool input);
// A whole array (159/158) and a whole record (213/214) in a list.
void IcEmitIoArray(const SymbolHead* array, bool input);
// 158/159 of a whole array field, whose address is on the stack.
void IcEmitIoArrayField(const SymbolHead* record, const FieldRecord* field, bool input);
void IcEmitIoRecord(StatementItem* item, const StructureDef* structure, bool input);

// The two placeholders (162) that a following AT END overwrites with 183
// and its label; returns their position.
IcPosition IcReserveAtEndSlot();
void IcFillAtEndSlot(IcPosition slot, uint32_t label);

// A FORMAT block: the label word, the encoded format, alignment.
void IcEmitFormatBlock(uint32_t label, const std::vector<uint8_t>& codes);
