// The code-generation layer's entries as the front end calls them: the
// replay of a finished unit, the end of the source file, the count of
// units to generate, the pragma bookkeeping of a unit, static storage of
// the checking pass and the call-class look-up of a callee's aux record.
#pragma once

#include <cstdint>
#include <functional>

struct SymbolEntry;

// Replays the unit whose stream was just terminated: the stream is
// complete and rewindable and the unit's records are alive.
void BeginUnitCodegen();
// A unit of the generating pass that is not replayed (its stream was
// dropped after an error) still counts down.
void SkipUnitCodegen();
// At the end of the source file in the generating pass.
void EndUnitCodegen();
// Counted in the checking pass, one per unit.
extern uint32_t UnitsLeftToGenerate;

// Called by BeginUnitCodegen once the code generator is set up, before the
// replay; empty by default (the test tools install one).
extern std::function<void()> UnitCodegenHook;

// At the end of the checking pass: what the generating pass needs of the
// whole file (its COMMON blocks).
void RecordFileForCodegen();
// Once per source file, before its passes: a new compilation for the
// layer (a process may compile more than once in the tests).
void ResetCodegenState();
// Once per source file, after its passes (also when they were abandoned):
// code generation ends, the object file marked for deletion after an
// error, and the file's pragma records and lists are freed.
void FinishFileCodegenAndPragmas();

// Pragmas: the per-unit name list, the symbols the pragmas name, and the
// default libraries recorded at the end of the checking pass.
void ResetPragmaNames();
void MarkPragmaSymbols();
void AddDefaultLibraries();

// The checking pass reserves the static chunk space of a local variable
// (or of its EQUIVALENCE area, at its first member) by the same rule the
// storage definition places it by, so that both passes agree on positions.
void ReserveVariableStorage(SymbolEntry* variable);

// Call-class bits of a callee's aux record.
constexpr uint32_t AUX_FAR16_CALL = 0x40000000;
constexpr uint32_t AUX_CALLS_FAR16 = 0x10000000;
uint32_t AuxCallClassOf(const SymbolEntry* callee);
// Notes that the unit calls a FAR16 routine (the main program's aux record
// in a main program, else the unit's own).
void MarkUnitCallsFar16(const SymbolEntry* unit);
