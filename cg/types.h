// The type table: type codes to TypeRecords, TypeRecords to TypeClasses.
// Codes 0 to 23 are predefined; the front end adds its own (newest first,
// so a code defined again hides the older definition).
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

TypeRecord* LookupType(TypeCode code);
uint32_t GetTypeLength(TypeCode code);
void DefineType(TypeCode code, uint32_t length);
void DefineTypeAlias(TypeCode code, TypeCode existing);
TypeClass GetTypeClass(const TypeRecord* type);
// Convention flags: 0x200 makes floating values memory values, 0x100
// aggregates.
TypeClass ComputeTypeClass(const TypeRecord* type, uint32_t convention_flags);
TypeClass ComputeIntTypeClass(const TypeRecord* type);
TypeClass ComputePointerTypeClass(const TypeRecord* type);
TypeRecord* LookupTypeByIndex(TypeClass type_class);
// The records codes 18 to 21 stand for, chosen by the target at start.
void SetDefaultTypeRecord(TypeCode code, TypeCode existing);
// Empties the user-type list (at initialisation) and frees it (at the end).
void InitTypeTable();
void FreeUserTypes();
// Byte length of each type class (CP and PT 6, XX 0).
uint32_t TypeClassLength(TypeClass type_class);
inline bool IsFloatType(const TypeRecord* t) {
    return (t->attributes & TYPE_FLOAT) != 0;
}
inline bool IsSignedType(const TypeRecord* t) {
    return (t->attributes & TYPE_SIGNED) != 0;
}
inline bool IsPointerType(const TypeRecord* t) {
    return (t->attributes & TYPE_POINTER) != 0;
}
