// The entries of the debug-information front that the FORTRAN layer calls,
// in the layer's own handle types (symbols, back handles and type codes are
// 32- and 16-bit words).  The object writer provides them; until it is
// linked, the stand-in code generator does.
#pragma once

#include <cstdint>

// The source line of the code that follows.
void SetDebugSourcePosition(uint32_t line);
// A routine's or variable's debug symbol (the unit's own with D2).
void DefineDebugSymbol(uint32_t symbol);
// A symbol added to the routine's open block, with its own location.
void DefineDebugBlockSymbol(uint32_t symbol);

// Location descriptions: a stack program over a symbol's address.
// Reference counted: every holder releases its own reference.
struct DebugLocation;
DebugLocation* StartDebugLocation();
void PushDebugSymbolLocation(DebugLocation* location, uint32_t symbol);
void PushDebugConstant(DebugLocation* location, int32_t value);
// Operator 0 fetches at the type code's width; 4 adds the two top entries.
void PushDebugOperator(DebugLocation* location, int op, uint16_t type);
DebugLocation* AddDebugLocationRef(DebugLocation* location);
void ReleaseDebugLocation(DebugLocation* location);
// A description crosses the host interface as a 32-bit handle (0 none).
uint32_t DebugLocationHandle(DebugLocation* location);
DebugLocation* DebugLocationOfHandle(uint32_t handle);
// The symbol written with a location description; mode 1 adds it to the
// open block.
void EmitDebugSymbol(uint32_t symbol, DebugLocation* location, int mode);

// Debug types; handles are the selected writer's.
using DebugTypeHandle = uint32_t;
struct DebugArray;
struct DebugProcType;
struct DebugStruct;
DebugTypeHandle MakeDebugScalarType(const char* name, uint16_t type);
DebugTypeHandle MakeDebugCharType(uint32_t length);
DebugTypeHandle MakeDebugCharTypeByLocation(DebugLocation* location, uint16_t type);
DebugTypeHandle MakeDebugComplexType(const char* name, int kind);
DebugTypeHandle MakeDebugRefType(uint16_t pointer_type, DebugTypeHandle base);
DebugArray* NewDebugArray(DebugTypeHandle element, int flag);
void AddDebugArrayDim(DebugArray* array, DebugTypeHandle index, int32_t lower, int32_t upper);
// A dimension read at run time from the descriptor at a back handle.
void AddDebugArrayDimVariable(DebugArray* array, uint32_t back_handle, uint32_t offset,
                              uint16_t lower_type, uint16_t count_type);
DebugTypeHandle EndDebugArray(DebugArray* array);
DebugProcType* NewDebugProcType(uint16_t convention, DebugTypeHandle result);
void AddDebugProcTypeParam(DebugProcType* proc, DebugTypeHandle type);
DebugTypeHandle EndDebugProcType(DebugProcType* proc);
DebugStruct* NewDebugStruct(uint16_t type_number, int flag);
void AddDebugStructField(DebugStruct* record, uint32_t offset, const char* name, DebugTypeHandle type);
DebugTypeHandle EndDebugStruct(DebugStruct* record);
