// The debug-information front's entries the FORTRAN layer calls.  No debug
// information is written yet: every entry does nothing, types are 0 and
// descriptions null.
#include "output/debug_front.h"

// Gives the front's callers results that fit together. The null that a Start or New call returns
// goes into the Push, Add and End calls, which accept it without reading it, so a caller can run a
// whole build sequence while no state is kept between the calls.
void SetDebugSourcePosition(uint32_t) {}
void DefineDebugSymbol(uint32_t) {}
void DefineDebugBlockSymbol(uint32_t) {}
DebugLocation* StartDebugLocation() {
    return nullptr;
}
void PushDebugSymbolLocation(DebugLocation*, uint32_t) {}
void PushDebugConstant(DebugLocation*, int32_t) {}
void PushDebugOperator(DebugLocation*, int, uint16_t) {}
// Returns its argument, null included, with no count raised, so the matching ReleaseDebugLocation
// has nothing to undo.
DebugLocation* AddDebugLocationRef(DebugLocation* location) {
    return location;
}
void ReleaseDebugLocation(DebugLocation*) {}
// 0 is the interface's value for no description, and DebugLocationOfHandle turns it back into
// null, so the round trip agrees with StartDebugLocation.
uint32_t DebugLocationHandle(DebugLocation*) {
    return 0;
}
DebugLocation* DebugLocationOfHandle(uint32_t) {
    return nullptr;
}
void EmitDebugSymbol(uint32_t, DebugLocation*, int) {}
DebugTypeHandle MakeDebugScalarType(const char*, uint16_t) {
    return 0;
}
DebugTypeHandle MakeDebugCharType(uint32_t) {
    return 0;
}
DebugTypeHandle MakeDebugCharTypeByLocation(DebugLocation*, uint16_t) {
    return 0;
}
DebugTypeHandle MakeDebugComplexType(const char*, int) {
    return 0;
}
DebugTypeHandle MakeDebugRefType(uint16_t, DebugTypeHandle) {
    return 0;
}
DebugArray* NewDebugArray(DebugTypeHandle, int) {
    return nullptr;
}
void AddDebugArrayDim(DebugArray*, DebugTypeHandle, int32_t, int32_t) {}
void AddDebugArrayDimVariable(DebugArray*, uint32_t, uint32_t, uint16_t, uint16_t) {}
DebugTypeHandle EndDebugArray(DebugArray*) {
    return 0;
}
DebugProcType* NewDebugProcType(uint16_t, DebugTypeHandle) {
    return nullptr;
}
void AddDebugProcTypeParam(DebugProcType*, DebugTypeHandle) {}
DebugTypeHandle EndDebugProcType(DebugProcType*) {
    return 0;
}
DebugStruct* NewDebugStruct(uint16_t, int) {
    return nullptr;
}
void AddDebugStructField(DebugStruct*, uint32_t, const char*, DebugTypeHandle) {}
DebugTypeHandle EndDebugStruct(DebugStruct*) {
    return 0;
}
