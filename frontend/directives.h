// Compiler directive lines ("*$..." and "C$...") and compile-time macros.
#pragma once

// Handles one directive line: SourceLine holds it, "$" at offset 1.
void ProcessDirectiveLine();

void DefineMacro(const char* name, int length);
void UndefineMacro(const char* name, int length);
bool IsMacroDefined(const char* name, int length);
// "__386__", "__stack_conventions__", "__FPI__"; ends the predefined phase.
void DefinePredefinedMacros();
// Starts the phase in which defined macros count as predefined.
void BeginPredefinedPhase();
void ResetDirectiveNesting();
// CO-08 when the nesting is not back at level 0; frees the source's macros.
void CheckDirectiveNesting();
// all: every macro; otherwise only those defined by the source.
void FreeMacros(bool all);
