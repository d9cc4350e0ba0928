// Program units: PROGRAM, SUBROUTINE, FUNCTION (also the typed form the
// type statements begin), BLOCK DATA, ENTRY, END and RETURN; the entry
// points of a subprogram with their dummy arguments, the entry prologues
// written before the first executable statement, and the unit's closing
// code and entry checks at its end.
#pragma once

#include <cstdint>

struct SymbolEntry;
struct TempEntry;

// A dummy argument of one entry point; symbol is null for an alternate
// return "*".
constexpr uint8_t DA_ALTERNATE_RETURN = 0x01;
constexpr uint8_t DA_EARLIER_ENTRY = 0x02;  // already a dummy of an earlier entry

struct DummyArgument {
    DummyArgument* next;
    SymbolEntry* symbol;
    uint8_t flags;
};

// One per unit name (PROGRAM excepted) and per ENTRY name, in order of
// appearance.
struct EntryPoint {
    DummyArgument* dummies;
    SymbolEntry* symbol;
    EntryPoint* next;
    TempEntry* result;  // a function's result temporary, else null
};

// The unit's entry points (the unit's own first); alive until the unit's
// tables are released after its replay.
EntryPoint* UnitEntryList();

// Whether a unit is open (a unit statement or the default main program).
bool CurrentUnitOpen();
void DeclareDefaultMain();
// Ends a unit that has statements but no END, starts the next one, and
// defines the statement's label in the new unit.
void StartUnitIfNeeded();
// COMMON and EQUIVALENCE storage is laid out once per unit.
bool DeclarationsClosed();
void CloseDeclarations();
// The entry prologues are written before the first executable statement
// (and again after each ENTRY statement).
void StartSubprogramBody();
void WriteEntryPrologues();
// Per unit.
void ResetProgramUnitState();
// The entry list and its dummy lists.
void FreeEntryList();
// The label number of the unit's common return point, made on first use.
uint32_t ReturnLabel();
// The unit's closing code by its kind (the main program's only when no
// error was seen); a subprogram's prologues first when still unwritten.
void WriteUnitTail();
// At the unit's end: implicit types of the entries and dummies, and the
// types of a FUNCTION's entries against the function's.
void CheckEntries();

// A FUNCTION statement, alone or after a type (kImplicitFunctionType: the
// type of the name's initial letter) with its length when one was given.
constexpr int kImplicitFunctionType = -1;
constexpr uint16_t kTypedFunctionFlags = 0xD820;
constexpr uint16_t kFunctionFlags = 0x5820;
void DeclareFunction(int typeCode, bool lengthGiven, uint32_t length,
                     uint16_t flags = kTypedFunctionFlags);

// VA-01 for a name whose class does not allow it in the current statement.
void ReportSymbolUseHere(const SymbolEntry* symbol);

void ProcProgram();
void ProcSubroutine();
void ProcFunction();
void ProcBlockData();
void ProcEntry();
void ProcEnd();
void ProcReturn();
