// The storage definition of a program unit: static data in segments,
// automatic variables of the routine, the unit's parameters, and the
// constants segment's CHARACTER literals and FORMATs.  What is not built
// yet (EQUIVALENCE areas, descriptors, automatic arrays and CHARACTER,
// NAMELIST data, traceback records, units with ENTRY statements) ends the
// unit's replay as a stand-in.
#pragma once

#include <cstdint>

#include "cg/gen.h"

struct SymbolEntry;
struct SymbolHead;
struct TempEntry;

// Before the unit's replay: the per-unit types from 47, for the unit's
// STRUCTUREs and, with AUtomatic, its automatic areas, arrays and
// CHARACTER variables, then its CHARACTER temporaries of known length.
void DefinePerUnitTypes();
// The next per-unit type number after those DefinePerUnitTypes gave
// (debug structures of COMMON blocks are numbered from it).
TypeCode TakePerUnitTypeNumber();
// The per-unit type of an automatic variable, area root or temporary; 0
// for none.
TypeCode PerUnitTypeOf(const SymbolHead* symbol);

// Called by the unit-start handler once the code segment is defined.
void DefineUnitStorage(const SymbolEntry* unit);
// The dispatch block of the unit's assigned GO TOs without a list (flow.cpp).
void AssignedGotoDispatch();
// At the unit's end: the back handles its symbols, temporaries, text
// constants and array descriptors hold go back to the code generator.
void ReleaseUnitHandles();
// The symbols' temporaries of the routine just generated are gone: a unit
// with ENTRY statements forgets them before each entry routine, which
// declares its own.
void ForgetRoutineTemporaries();
// The code-generator type of a symbol's value.
TypeCode MapSymbolToCgType(const SymbolHead* symbol);
// Alignment of a FORTRAN type code.
uint32_t TypeAlignment(int type_code);
// The code-label number a referenced subprogram was given, 0 for none.
int32_t CodeLabelNumberOf(const SymbolHead* subprogram);
// The running static position, carried from unit to unit of a file.
void ResetStaticPosition();
// The running static position after the units placed so far.
uint64_t StaticPosition();

// Entries and their arguments.
struct EntryPoint;
TypeCode ArgumentType(const SymbolEntry* argument, uint16_t attribute);
// The part type of a COMPLEX kind, else 0.
TypeCode ComplexPartType(const SymbolHead* s);
// The dummy's parameter shadow (hidden length, imaginary part), made on
// first use.
TempEntry* ParameterShadowOf(SymbolEntry* s);
// Declares one dummy argument (marking it passed by value when its
// attribute says so); answers whether a hidden length belongs to it.
bool DeclareParameter(SymbolEntry* argument, uint16_t attribute);
struct AuxRecord;
// The attribute of argument k of a record (the last applies to the rest).
uint16_t AttributeAt(const AuxRecord* aux, size_t k);
bool UnitHasAlternateReturns();
// Whether a dummy comes by value under the attribute.
bool ComesByValue(const SymbolEntry* s, uint16_t attribute);
// A dummy that one entry takes by value and another by reference: the
// body takes it by reference, a by-value entry passes its parameter's
// address.
bool HasMixedConvention(const SymbolEntry* s);
// A local symbol by its (hidden) name: "$@EVAL", "$@RVAL".
const SymbolHead* HiddenVariable(const char* name);
// The body routine's symbol of a unit with ENTRY statements.
const SymbolEntry* BodySymbol(const SymbolEntry* unit);
// The back handle of an array's static descriptor, 0 for none.
BackRef ArrayDescriptorHandle(const SymbolHead* array);
// The code-label number of a subprogram the unit refers to (run-time
// routines get theirs when made).
void SetCodeLabelNumber(const SymbolHead* subprogram, int32_t number);
// The unit's traceback record (TRace), 0 for none; the file's module-name
// record goes back when code generation ends.
BackRef UnitTracebackRecord();
void ReleaseModuleNameRecord();
// A CHARACTER descriptor's length part: {pointer, length}.
TreeNode* DescriptorLengthAddress(TreeNode* descriptor);
// The local descriptor of a CHARACTER dummy argument, or null when the
// passed descriptor serves.
OperandName* LocalCharDescriptor(const SymbolHead* dummy);
