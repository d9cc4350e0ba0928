// The type table.  Predefined records are static; user entries come from
// the code generator's allocator and live until GenFini.
#include "cg/types.h"

#include "cg/internal_errors.h"
#include "cg/memory.h"
#include "platform/target.h"

namespace {

// Resolves a type code to a record from three sources, tried in order: a static table indexed by
// the code, four slots for codes 18 to 21 that are filled at start, and a linked list of front-end
// entries. Lengths and type classes are then read off the record found. The list and the slots are
// shared state of this module. InitTypeTable forgets the list without freeing it, so FreeUserTypes
// has to run first while entries are still allocated.
constexpr uint8_t F = TYPE_FLOAT, S = TYPE_SIGNED, P = TYPE_POINTER, C = TYPE_CODE;

// Far pointers are 6 bytes on the 386 target, 4 on the 16-bit one.
constexpr uint32_t kFar = kTargetI86 ? 4 : 6;
constexpr uint32_t kNear = kTargetI86 ? 2 : 4;
// Rows are refno, length, attributes. A row's position must equal its refno, because lookups index
// the table directly.
TypeRecord predefined[24] = {
    {0, 1, 0},       {1, 1, S},         {2, 2, 0},          {3, 2, S},      {4, 4, 0},
    {5, 4, S},       {6, 8, 0},         {7, 8, S},          {8, kFar, P},   {9, kFar, P},
    {10, kNear, P},  {11, kFar, P | C}, {12, kNear, P | C}, {13, 4, F | S}, {14, 8, F | S},
    {15, 10, F | S}, {16, 0, 0},        {17, 0, 0},         {18, 0, 0},     {19, 0, 0},
    {20, 0, 0},      {21, 0, 0},        {22, 0, 0},         {23, 4, 0},
};
TypeRecord* chosen[4] = {};  // codes 18 to 21

// An alias points at the record of its target rather than copying it, so looking up alias 30 of
// code 5 yields a record whose refno is 5.
struct UserType {
    TypeRecord record;  // for an alias, record.refno is the new code
    TypeRecord* alias_of;
    UserType* next;
    uint8_t is_alias;
};
UserType* user_types = nullptr;

// Classes 0 to 7 share their numbers with codes 0 to 7, which the casts in ComputeIntTypeClass and
// GetTypeClass rely on.
constexpr TypeCode kClassCode[kTypeClassCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 14, 17};
constexpr uint32_t kClassLength[kTypeClassCount] = {1, 1, 2, 2, 4, 4, 8, 8, kFar, kFar, 4, 8, 8, 0};

}  // namespace

// Code 16 has a static row but is looked up in the list. An unknown code or an unfilled slot gives
// null, and a user entry with another predefined code is not reached.
TypeRecord* LookupType(TypeCode code) {
    if (code <= 15 || code == 17 || code == 22 || code == 23) return &predefined[code];
    if (code >= 18 && code <= 21) return chosen[code - 18];
    for (UserType* t = user_types; t != nullptr; t = t->next) {
        if (t->record.refno == code) return t->is_alias ? t->alias_of : &t->record;
    }
    return nullptr;
}

uint32_t GetTypeLength(TypeCode code) {
    TypeRecord* t = LookupType(code);
    return t != nullptr ? t->length : 0;
}

namespace {
void PushUserType(TypeCode code, uint32_t length, TypeRecord* alias_of) {
    auto* t = static_cast<UserType*>(AllocCgMemory(sizeof(UserType)));
    t->record = {code, length, 0};
    t->alias_of = alias_of;
    t->is_alias = alias_of != nullptr;
    t->next = user_types;
    user_types = t;
}
}  // namespace

void DefineType(TypeCode code, uint32_t length) {
    PushUserType(code, length, nullptr);
}

// The target is resolved now, so an alias of an alias points straight at the final record, and
// redefining `existing` later does not move it.
void DefineTypeAlias(TypeCode code, TypeCode existing) {
    TypeRecord* t = LookupType(existing);
    if (t == nullptr || t->refno == TY_DEFAULT) return;
    PushUserType(code, 0, t);
}

void SetDefaultTypeRecord(TypeCode code, TypeCode existing) {
    if (code >= 18 && code <= 21) chosen[code - 18] = LookupType(existing);
}

TypeClass ComputeIntTypeClass(const TypeRecord* type) {
    if (type->refno > 7) {
        ReportInternalError(IE_TYPE_CLASS);
        return TypeClass::XX;
    }
    return static_cast<TypeClass>(type->refno);
}

TypeClass ComputePointerTypeClass(const TypeRecord* type) {
    switch (type->refno) {
        case 10:
        case 12:
            return TypeClass::U4;
        case 8:
        case 9:
        case 11:
            return TypeClass::CP;
        default:
            ReportInternalError(IE_TYPE_CLASS);
            return TypeClass::XX;
    }
}

TypeClass ComputeTypeClass(const TypeRecord* type, uint32_t flags) {
    uint32_t code = type->refno;
    if (code <= 7) return ComputeIntTypeClass(type);
    if (code <= 12) return ComputePointerTypeClass(type);
    if (code <= 15) {
        if ((flags & 0x200) != 0) return TypeClass::XX;
        return code == 13 ? TypeClass::FS : code == 14 ? TypeClass::FD : TypeClass::FL;
    }
    if ((flags & 0x100) != 0) return TypeClass::XX;
    // Small aggregates are classed as unsigned integers: length 4 gives U4, while 3 or 8 gives XX.
    switch (type->length) {
        case 1:
            return TypeClass::U1;
        case 2:
            return TypeClass::U2;
        case 4:
            return TypeClass::U4;
        default:
            return TypeClass::XX;
    }
}

TypeClass GetTypeClass(const TypeRecord* type) {
    if (type->refno <= 7) return static_cast<TypeClass>(type->refno);
    return ComputeTypeClass(type, 0);
}

TypeRecord* LookupTypeByIndex(TypeClass type_class) {
    return &predefined[kClassCode[static_cast<int>(type_class)]];
}

uint32_t TypeClassLength(TypeClass type_class) {
    return kClassLength[static_cast<int>(type_class)];
}

void InitTypeTable() {
    user_types = nullptr;
    for (TypeRecord*& c : chosen) c = nullptr;
}

void FreeUserTypes() {
    while (user_types != nullptr) {
        // The link is read before the entry that holds it is freed.
        UserType* next = user_types->next;
        FreeCgMemory(user_types, sizeof(UserType));
        user_types = next;
    }
}
