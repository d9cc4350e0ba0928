// The emitters of the intermediate code: the small routines through which
// the expression analyser and the statement processors turn what they have
// recognised into opcodes.  Every write goes through the paged buffer and
// is dropped in the checking pass or once an error has been reported, so
// no emitter tests the pass itself.  The writer also owns the unit's
// temporaries, its compiler label numbers and the table of record handles
// that the stream's P operands index.
//
// Operand-stack discipline: a binary operator finds its left operand on
// top, so the right one is pushed first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frontend/item_operands.h"

struct ConstantEntry;
struct ConstantValue;
struct LabelEntry;
struct StatementItem;
struct SymbolEntry;
struct SymbolHead;
struct TempEntry;
struct TextConstant;

// ---- record handles --------------------------------------------------------------
// P operands are handles into one typed table per unit; 0 is never a
// record (P 0 ends lists).  A record named by a handle lives until the
// unit's replay has ended; a pooled record that is reused (a statement
// item) is copied into the table.
enum class IcRecordKind : uint8_t {
    NONE,
    SYMBOL,
    TEMP,
    CONSTANT,    // ConstantEntry
    TEXT,        // TextConstant
    LABEL,       // LabelEntry (a statement label)
    ITEM,        // a copy of a StatementItem
    DIMENSION,   // dimension record of an array
    STRUCTURE,   // structure definition
    FIELD,       // field record
    DESCRIPTOR,  // inline descriptor of an operand
    VALUE,       // value record of an evaluated expression
    NAMELIST,    // NamelistGroup
};

struct IcRecordRef {
    IcRecordKind kind = IcRecordKind::NONE;
    const void* record = nullptr;
    // Dimension count of an array written by 76 or 215, until dimension
    // records carry it.
    int dimensions = 0;
};

// The same record always gets the same handle within a unit.
uint32_t IcHandleOf(IcRecordKind kind, const void* record);
// SYMBOL or TEMP by the head's name length.
uint32_t IcHandleOfSymbol(const SymbolHead* symbol);
IcRecordRef IcRecordOfHandle(uint32_t handle);
// After the unit's replay: every handle becomes invalid.
void IcFreeHandles();

// ---- statement items ---------------------------------------------------------------
// Whether the item's value is on the operand stack already.
bool IcItemComputed(const StatementItem* item);

// ---- temporaries and compiler labels --------------------------------------------
TempEntry* MakeTemp(uint32_t size, int typeCode);
// An 8-byte CHARACTER descriptor (address and length); size holds the
// length, 0 when unknown.
TempEntry* MakeCharTemp(uint32_t length);
// Per unit, starting at 1.  Counts in both passes.
uint32_t NewLabelNumber();
// Unit start: label numbers from 1 again, the writer state cleared.
void ResetIcWriter();

// ---- primitive helpers -------------------------------------------------------------
void IcWriteTypeCode(int typeCode, uint32_t size);
void IcWriteTypePair(int type1, uint32_t size1, int type2, uint32_t size2);
void IcWriteTypeOfItem(const StatementItem* item);
void IcWriteItemTypes(const StatementItem* item1, const StatementItem* item2);
void IcWriteItemPointer(const StatementItem* item);
void IcWriteItemRecord(StatementItem* item);
void IcEmitIntConstant(int32_t value);
void IcEmitOperand(StatementItem* item);
// The handle of the pool entry of a constant item (made when missing).
uint32_t IcConstantHandle(StatementItem* item);

// ---- expressions ---------------------------------------------------------------------
// Left item L, right item R; the operator index is 10 + to 14 **.
void IcEmitArithmetic(StatementItem* left, StatementItem* right, int operatorIndex);
void IcEmitPower(StatementItem* base, StatementItem* exponent);
// Minus, plus (which widens INTEGER*1 and INTEGER*2 to INTEGER), .NOT.
void IcEmitUnary(StatementItem* operand, int operatorCode);
void IcEmitRelation(StatementItem* left, StatementItem* right, int operatorCode);
// .EQV. .NEQV. .OR. .AND.: index 0 to 3.
void IcEmitLogical(StatementItem* left, StatementItem* right, int operatorIndex);
// base%field.  The field item's record is its FieldRecord (structures do
// not exist yet: then only the offset operand is written).
// Returns the descriptor temporary of a CHARACTER field outside DATA
// contexts, else null.
TempEntry* IcEmitFieldSelection(StatementItem* base, StatementItem* field,
                                bool dataContext = false);
// (operand): its value, no longer the variable (239).
void IcEmitParenValue(StatementItem* item);
// Converts the value on top from one type to another (121).
void IcEmitConvert(int fromType, uint32_t fromSize, int toType, uint32_t toSize);

// Array element: the subscripts are pushed before.  With an inline
// descriptor (a DESCRIPTOR handle) 215, otherwise 76 with the array; a
// CHARACTER array outside DATA contexts gets a descriptor temporary.
void IcEmitArrayElement(StatementItem* element, std::span<StatementItem* const> subscripts,
                        bool dataContext, uint32_t descriptor = 0);
// Substring: the bounds are pushed before; last may be null (omitted).
// With an inline descriptor 218, otherwise 75.
void IcEmitSubstring(StatementItem* item, StatementItem* first, StatementItem* last,
                     bool dataContext, uint32_t descriptor = 0);

// Call of a subprogram: the callee's item; its arguments are the items
// after it up to the closing ")" (already pushed).  Returns the result
// temporary of a CHARACTER FUNCTION, else null.
TempEntry* IcEmitCall(StatementItem* callee, StatementItem* firstArgument);
// The operands of a concatenation (pushed before, the first on top) joined
// into a new CHARACTER temporary of the summed length (74 with the count's
// top bit); the temporary is the value.
TempEntry* IcEmitConcatenation(uint32_t length, int count);
// After a CALL with alternate-return labels (131).
void IcEmitAltReturns(std::span<const LabelEntry* const> labels);

// ---- assignment ----------------------------------------------------------------------
// v = e; a CHARACTER target takes the CHARACTER assignment.
void IcEmitAssignment(StatementItem* target, StatementItem* value);
// CHARACTER assignment of sourceCount concatenated operands (pushed
// before when more than one); a result built in a fresh temporary sets
// the count's top bit.
void IcEmitCharAssignment(StatementItem* target, StatementItem* value, int sourceCount = 1,
                          bool freshTemp = false);

// ---- program units -----------------------------------------------------------------
void IcEmitUnitBegin(const SymbolEntry* unit);
// The unit's tail: a SUBROUTINE sets the alternate-return value 0, a
// pending return label is defined and released, then 78.
void IcEmitUnitEnd(const SymbolEntry* unit, bool subroutine, uint32_t returnLabel);
// 80: the source line for the run-time traceback.
void IcEmitTraceLine(uint32_t line);

// Entry prologues.  dummies in order; a null entry is an alternate-return
// "*" and is left out.
void IcEmitEntryArgs(const SymbolEntry* entry, std::span<SymbolEntry* const> dummies);
// The unit's own entry; declares "$@RVAL", the unit's result symbol.
SymbolEntry* IcEmitUnitEntryPrologue(const SymbolEntry* entry,
                                     std::span<SymbolEntry* const> dummies);
// An ENTRY point; the first of the unit declares "$" unit "." and "$@EVAL".
void IcEmitEntryPointPrologue(SymbolEntry* entry, std::span<SymbolEntry* const> dummies,
                              const SymbolEntry* unit, bool subroutine);

// ---- statements ---------------------------------------------------------------------
// Statement start: 118 with the line while no INCLUDE file is open; 80
// with TRace for a statement that asks for a trace entry.
void IcEmitStatementStart(bool traceEntry);
// Statement end: 153 when the statement closed blocks, then 240.
void IcEmitStatementEnd(bool closedBlocks);
// After an assignment statement or a call used as a statement: 92, or 152
// for a COMPLEX value.
void IcEmitStatementValue(int typeCode);

// Statement labels: defined here (120), GO TO (160).
void IcEmitLabelDefinition(const LabelEntry* label);
void IcEmitGoto(const LabelEntry* label);

// Compiler labels of the block constructs.
void IcEmitDefineLabel(uint32_t label);  // 110
void IcEmitJump(uint32_t label);         // 108
// Pops a condition (an INTEGER compares with zero); jumps when false.
void IcEmitJumpFalse(int typeCode, uint32_t size, uint32_t label);  // 109
void IcEmitFreeLabel(uint32_t label);                               // 177

// DO loops.  The DO processor pushes e1 and e2 (analysed in the DO
// context), then IcEmitDoBegin decides the form, pushes e3 (or 1) in the
// general form and writes 178; IcEmitDoEnd writes 179 at the loop's end.
struct IcDoLoop {
    SymbolHead* variable = nullptr;
    TempEntry* increment = nullptr;  // general form; null for a constant increment
    TempEntry* count = nullptr;      // general form: trip count; constant form: limit
    int32_t step = 1;                // constant form
    uint32_t top_label = 0;
    uint32_t exit_label = 0;
};
// Whether the increment stays a constant (and its value): INTEGER*1,
// INTEGER*2 or INTEGER variable, a constant or absent step, and with ODO
// or a constant limit that leaves no room for a wrap-around.  step and
// limit are null when not constant (step also when absent: stepGiven).
bool IcDoIncrementIsConstant(int typeCode, bool stepGiven, const ConstantValue* step,
                             const ConstantValue* limit, int32_t* increment);
void IcEmitDoBegin(IcDoLoop* loop, SymbolHead* variable, const StatementItem* initial,
                   const StatementItem* limit, StatementItem* step);
void IcEmitDoEnd(const IcDoLoop* loop);

// SELECT CASE and computed GO TO.
struct IcCase {
    uint32_t label;  // compiler label number
    int32_t high;
    int32_t low;
};
// Stores the selector where the dispatch can read it: a plain variable is
// used directly, others go to a temporary.  Returns the selector's record.
SymbolHead* IcEmitSelectorStore(StatementItem* selector);
// END SELECT: 110 with the dispatch label, then 93.
void IcEmitSelectDispatch(uint32_t dispatchLabel, uint32_t defaultLabel,
                          std::span<const IcCase> cases, const SymbolHead* selector);
// GO TO (labels), i: 180 with the case i for the i-th label; the default
// label is where control falls through.
void IcEmitComputedGoto(uint32_t defaultLabel, std::span<const LabelEntry* const> labels,
                        const SymbolHead* selector);

// Assigned GO TO with a list (184), or without one: the variable's value
// goes to the unit's INTEGER temporary and the dispatch label is jumped to.
void IcEmitAssignedGoto(const SymbolHead* variable, std::span<const LabelEntry* const> labels);
void IcEmitAssignedGotoDispatch(StatementItem* variable, TempEntry* temp, uint32_t dispatchLabel);

// ASSIGN label TO variable, arithmetic IF, EXECUTE, END BLOCK, REMOTE BLOCK.
void IcEmitAssign(const LabelEntry* label, const SymbolHead* variable);
void IcEmitArithmeticIf(StatementItem* value, const LabelEntry* negative, const LabelEntry* zero,
                        const LabelEntry* positive);
void IcEmitExecute(const SymbolEntry* block);
void IcEmitEndBlock();
void IcEmitRemoteBlock(const SymbolEntry* block);

// RETURN [n]: the alternate-return value (the constant 0 when value is
// null), 164; the caller then jumps to the return label.
void IcEmitSetReturn(StatementItem* value);
// STOP and PAUSE with their message (null for none).
void IcEmitStop(const TextConstant* text);
void IcEmitPause(const TextConstant* text);

// Skipped blocks: bound computations of an adjustable array (ended by 107)
// and FORMAT blocks (chained to the unit's previous one, no 107).
uint32_t IcBeginSkippedBlock();  // returns the position of the distance
void IcEndSkippedBlock(uint32_t distancePosition);
// A FORMAT block: its label number word (FORMAT statement) or the value
// the I/O statement gives; the encoded format follows.
void IcBeginFormatBlock(uint16_t labelWord);
void IcEndFormatBlock();
// The position of the unit's last FORMAT block (0 for none).
uint32_t IcFormatChainHead();

// DATA blocks.
void IcEmitDataBegin();
void IcPatchDataLength();

// Statement functions: the definition's start and end, a reference.
void IcEmitStatementFunctionBegin(SymbolEntry* function);
void IcEmitStatementFunctionEnd(SymbolEntry* function);
// The actual arguments are pushed before; returns the result temporary of
// a CHARACTER function.
TempEntry* IcEmitStatementFunctionCall(const SymbolEntry* function,
                                       std::span<TempEntry* const> shadows);

// ---- the end of a unit -------------------------------------------------------------
// Writes 82 and returns whether the unit is to be replayed (the generating
// pass, no error).
bool IcTerminateUnit();
