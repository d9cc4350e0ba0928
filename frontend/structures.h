// User-defined structures (an extension): STRUCTURE /name/ ... END
// STRUCTURE declares a record layout whose fields are written with the
// ordinary type statements, RECORD /name/ declares variables or fields of
// it, and UNION ... END UNION with MAP ... END MAP overlays alternative
// field lists.  The layout is packed: a field lies right after the one
// before it, and a UNION is as large as its largest MAP.
#pragma once

#include <cstdint>

struct StatementItem;

// Kinds of a field: a type code 0 to 11, or these.
constexpr uint8_t FK_STRUCTURE = 12;  // a nested record; size is its StructureDef
constexpr uint8_t FK_UNION = 13;      // size is its MapRecord list

struct FieldRecord {
    FieldRecord* next;
    uint8_t kind;
    uint32_t size;       // bytes (kinds 0 to 11), or the handle of the definition or map list
    uint32_t dimension;  // handle of a DimensionRecord, or 0
    uint8_t nameLength;  // 0 for an anonymous field and for a UNION
    char name[32];
};

struct MapRecord {
    MapRecord* next;
    FieldRecord* fields;
    uint64_t size;
};

struct StructureDef {
    StructureDef* next;
    FieldRecord* fields;
    uint32_t size;  // 0 until computed
    uint16_t cgType;
    uint32_t debugType;  // the debug writer's handle, 0 until made
    uint32_t word;        // cleared when made
    uint32_t self;        // this definition's handle
    bool being_computed;  // the size walk is inside this definition
    bool too_large;       // its size does not fit the target (reported at the layout)
    uint8_t nameLength;   // 0 for an anonymous definition
    char name[32];
};

// Definition state of the unit.
extern StructureDef* CurrentStructure;
// The innermost open definition.
enum : uint8_t { SD_NONE = 0, SD_STRUCTURE = 1, SD_UNION = 2, SD_MAP = 3 };
uint8_t InnermostStructureDefinition();
bool InStructureDefinition();

// Processors.
void ProcStructure();
void ProcEndStructure();
void ProcUnion();
void ProcEndUnion();
void ProcMap();
void ProcEndMap();
void ProcRecord();

StructureDef* FindStructure(const char* name, int length);
StructureDef* MakeStructure(const char* name, int length);
StructureDef* ParseStructureName();
StructureDef* StructureOfHandle(uint32_t handle);
// Appends a field to the definition being written (SP-23 for a name
// already there); null when memory ran out.
FieldRecord* AddField(const char* name, int length);
// The field of that name and its byte offset, or null.  Nested records are
// not searched into.
FieldRecord* FindField(FieldRecord* fields, const char* name, int length, uint64_t* offset);
// Resolves the field named by the current item in the structure (SP-22
// when there is none); true when found.
bool ResolveFieldReference(StructureDef* structure, uint64_t* offset);
// Bytes a field occupies (its size, or its record's, times its elements).
uint64_t FieldBytes(const FieldRecord* field);
// True when a recursion was found.
bool ComputeStructureSize(StructureDef* definition);
// Byte size of a structure given by handle; 0 when unknown.
uint32_t StructureSize(uint32_t structure);
// Once per unit, at the storage layout: SP-24, SP-27.
void CheckStructures();
bool ContainsUnion(const FieldRecord* fields);

struct SymbolEntry;
// The array field a list item beginning at name names whole (R.V), or null.
const FieldRecord* WholeArrayField(const StatementItem* name, const SymbolEntry* s);

// Per unit.
void ResetStructures();
void FreeStructures();
StructureDef* Structures();
