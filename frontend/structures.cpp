// Structures, unions and records; see structures.h.
//
// A UNION is a field of its structure whose size word holds its list of
// MAPs; while a MAP is open the new fields go to the field list of the
// last MAP of the structure's last field:
//   STRUCTURE /S/            S: I -> UNION -> C
//     INTEGER I                      |
//     UNION                        MAP 1: R      MAP 2: D
//       MAP / REAL R / END MAP
//       MAP / DOUBLE PRECISION D / END MAP
//     END UNION
//     CHARACTER*2 C          size 4 + 8 + 2 = 14, packed
//   END STRUCTURE
#include "frontend/structures.h"

#include <cstring>
#include <string>

#include "frontend/constant_folding.h"
#include "frontend/data_statement.h"
#include "frontend/diagnostics.h"
#include "frontend/memory.h"
#include "frontend/program_units.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

// Turns the STRUCTURE, UNION, MAP and RECORD statements of a unit into packed record layouts and
// answers questions about field sizes and offsets. The statement processors keep the open
// definition in CurrentStructure and the nesting in in_union and in_map, and AddField uses that
// state to pick the list a new field joins. Sizes come later, by a recursion through
// ComputeStructureSize, SumFields, FieldSize and MapsSize that stores a finished size in its
// definition. Records refer to a definition by handle, so a RECORD may name a structure before its
// body is seen.
StructureDef* CurrentStructure = nullptr;

namespace {

StructureDef* definitions = nullptr;  // newest first
bool in_union = false;
bool in_map = false;

constexpr int kClassVariableOrArray = 12;
constexpr int kClassStructureDefinition = 17;
constexpr uint64_t kLargestSize = 0x7fffffff;  // what the target's signed 32-bit sizes hold

int CutLength(int length) {
    return length > kMaxNameLength ? kMaxNameLength : length;
}

std::string NameOf(const StructureDef* d) {
    return std::string(d->name, d->nameLength);
}

MapRecord* MapsOf(const FieldRecord* f) {
    return RecordAs<MapRecord>(f->size);
}

FieldRecord* LastField(FieldRecord* fields) {
    FieldRecord* last = fields;
    while (last && last->next) last = last->next;
    return last;
}

FieldRecord* NewField(const char* name, int length) {
    auto* f = static_cast<FieldRecord*>(AllocMemory(sizeof(FieldRecord)));
    if (!f) return nullptr;
    std::memset(f, 0, sizeof *f);
    length = name ? CutLength(length) : 0;
    f->nameLength = static_cast<uint8_t>(length);
    if (length) std::memcpy(f->name, name, static_cast<size_t>(length));
    return f;
}

void AppendField(FieldRecord** list, FieldRecord* f) {
    while (*list) list = &(*list)->next;
    *list = f;
}

// The length test keeps anonymous fields from matching, so several UNIONs, all of length 0, can
// stand in one list without counting as duplicates.
bool SameName(const FieldRecord* f, const char* name, int length) {
    return length > 0 && f->nameLength == length &&
           std::memcmp(f->name, name, static_cast<size_t>(length)) == 0;
}

// Whether a field of that name lies in the list or any MAP of its UNIONs.
bool NameTaken(const FieldRecord* fields, const char* name, int length) {
    for (const FieldRecord* f = fields; f; f = f->next) {
        if (SameName(f, name, length)) return true;
        if (f->kind == FK_UNION)
            for (const MapRecord* m = MapsOf(f); m; m = m->next)
                if (NameTaken(m->fields, name, length)) return true;
    }
    return false;
}

uint64_t ElementsOf(const FieldRecord* f) {
    const auto* d = RecordAs<DimensionRecord>(f->dimension);
    return d ? d->elementCount : 1;
}

// The sum of a field list's sizes; true when a recursion was found.
// *total stops growing once it passed what the target holds.
bool SumFields(const FieldRecord* fields, uint64_t* total);

// The MAPs overlay each other, so the UNION takes the largest: MAPs of 4 and 8 bytes give 8. On a
// recursion *size is left unset, so callers must look at the result first.
bool MapsSize(const FieldRecord* u, uint64_t* size) {
    uint64_t largest = 0;
    for (MapRecord* m = MapsOf(u); m; m = m->next) {
        uint64_t s = 0;
        if (SumFields(m->fields, &s)) return true;
        m->size = s;
        if (s > largest) largest = s;
    }
    *size = largest;
    return false;
}

bool FieldSize(const FieldRecord* f, uint64_t* bytes) {
    switch (f->kind) {
        case FK_UNION:
            return MapsSize(f, bytes);
        case FK_STRUCTURE: {
            StructureDef* nested = StructureOfHandle(f->size);
            if (!nested) {
                *bytes = 0;
                return false;
            }
            // The nested size must be computed before it is read, as the definition may be met
            // here for the first time. The product below is formed in 64 bits, so a large array of
            // records does not wrap and look small.
            if (ComputeStructureSize(nested)) return true;
            *bytes = nested->size * ElementsOf(f);
            return false;
        }
        default:
            *bytes = static_cast<uint64_t>(f->size) * ElementsOf(f);
            return false;
    }
}

bool SumFields(const FieldRecord* fields, uint64_t* total) {
    *total = 0;
    for (const FieldRecord* f = fields; f; f = f->next) {
        uint64_t bytes = 0;
        if (FieldSize(f, &bytes)) return true;
        *total += bytes;
        // Returns false because too large is not a recursion; the caller sees it by comparing
        // *total with kLargestSize. The remaining fields are not added, so the total is then just
        // some number above the limit.
        if (*total > kLargestSize) return false;
    }
    return false;
}

// A field owns its dimension record and, for a UNION, its MAPs with their fields. A nested
// definition is left alone, as it belongs to the definitions list. MAPs and dimensions are reached
// through handles, so this must run while the unit's handles still resolve.
void FreeFields(FieldRecord* f) {
    while (f) {
        FieldRecord* next = f->next;
        if (f->kind == FK_UNION) {
            for (MapRecord* m = MapsOf(f); m;) {
                MapRecord* after = m->next;
                FreeFields(m->fields);
                FreeMemory(m);
                m = after;
            }
        }
        if (f->dimension) FreeMemory(RecordOfHandle(f->dimension));
        FreeMemory(f);
        f = next;
    }
}

// The field list that new fields go to.
FieldRecord** CurrentFieldList() {
    // Returns the address of the list head so that AppendField can also start an empty list.
    if (!CurrentStructure) return nullptr;
    FieldRecord* last = LastField(CurrentStructure->fields);
    if (in_map && last && last->kind == FK_UNION) {
        MapRecord* m = MapsOf(last);
        while (m && m->next) m = m->next;
        if (m) return &m->fields;
    }
    return &CurrentStructure->fields;
}

// The statement ends at the current item's operand.
void NothingFollows() {
    if (!RequireNoOperand()) return;
    AdvanceItem();
    RequireEndOfStatement();
}

}  // namespace

// ---- definitions -------------------------------------------------------------------

bool InStructureDefinition() {
    return (UnitOrder & UO_STRUCTURE_OPEN) != 0 && CurrentStructure;
}

uint8_t InnermostStructureDefinition() {
    if (!InStructureDefinition()) return SD_NONE;
    if (in_map) return SD_MAP;
    if (in_union) return SD_UNION;
    return SD_STRUCTURE;
}

StructureDef* FindStructure(const char* name, int length) {
    for (StructureDef* d = definitions; d; d = d->next)
        if (d->nameLength == length && std::memcmp(d->name, name, static_cast<size_t>(length)) == 0)
            return d;
    return nullptr;
}

// RECORD /S/ ahead of STRUCTURE /S/ creates an empty S that the later statement fills, so both use
// one record. Length 0 skips the search and makes a new anonymous definition on each call.
StructureDef* MakeStructure(const char* name, int length) {
    length = name ? CutLength(length) : 0;
    if (length)
        if (StructureDef* d = FindStructure(name, length)) return d;
    auto* d = static_cast<StructureDef*>(AllocMemory(sizeof(StructureDef)));
    if (!d) return nullptr;
    std::memset(d, 0, sizeof *d);
    d->nameLength = static_cast<uint8_t>(length);
    if (length) std::memcpy(d->name, name, static_cast<size_t>(length));
    // HandleOfRecord hands out a new number on each call, so the result is kept here for those who
    // refer to the definition.
    d->self = HandleOfRecord(d);
    d->next = definitions;
    definitions = d;
    return d;
}

StructureDef* StructureOfHandle(uint32_t handle) {
    return RecordAs<StructureDef>(handle);
}

StructureDef* Structures() {
    return definitions;
}

// /name/ -- CurrentItem ends on the item of the closing "/".
StructureDef* ParseStructureName() {
    if (!RequireSlash()) return MakeStructure(nullptr, 0);
    const char* name = nullptr;
    int length = 0;
    if (RequireName(msg::SX_11, kClassStructureDefinition)) {
        name = CurrentItem->text;
        length = static_cast<int>(CurrentItem->length);
    }
    AdvanceItem();
    RequireSlash();
    return MakeStructure(name, length);
}

FieldRecord* AddField(const char* name, int length) {
    FieldRecord** list = CurrentFieldList();
    if (!list) return nullptr;
    length = name ? CutLength(length) : 0;
    // The search covers the whole structure, not just the current list, so a name repeated in two
    // MAPs of one UNION is reported too. The duplicate is still appended, and FindField then
    // returns the one that comes first.
    if (length && NameTaken(CurrentStructure->fields, name, length))
        ReportError(msg::SP_23, std::string(name, static_cast<size_t>(length)));
    FieldRecord* f = NewField(name, length);
    if (f) AppendField(list, f);
    return f;
}

uint64_t FieldBytes(const FieldRecord* f) {
    uint64_t bytes = 0;
    if (FieldSize(f, &bytes)) return 0;
    return bytes;
}

FieldRecord* FindField(FieldRecord* fields, const char* name, int length, uint64_t* offset) {
    uint64_t at = *offset;
    length = CutLength(length);
    for (FieldRecord* f = fields; f; f = f->next) {
        if (SameName(f, name, length)) {
            *offset = at;
            return f;
        }
        if (f->kind == FK_UNION) {
            for (MapRecord* m = MapsOf(f); m; m = m->next) {
                uint64_t in_map_offset = at;
                if (FieldRecord* found = FindField(m->fields, name, length, &in_map_offset)) {
                    *offset = in_map_offset;
                    return found;
                }
            }
        }
        at += FieldBytes(f);
    }
    return nullptr;
}

bool ResolveFieldReference(StructureDef* structure, uint64_t* offset) {
    StatementItem* item = CurrentItem;
    *offset = 0;
    FieldRecord* f =
        structure ? FindField(structure->fields, item->text, static_cast<int>(item->length), offset)
                  : nullptr;
    if (!f) {
        ReportError(msg::SP_22, structure ? NameOf(structure) : std::string());
        return false;
    }
    // The item is rewritten to look like a resolved name of the field's type. For a nested record,
    // size is then the handle of its definition, from which a further field can be resolved.
    item->typeCode = f->kind;
    item->size = f->size;
    item->classWord = f->dimension ? VR_ARRAY : 0;
    item->record = f;
    item->value[0] = static_cast<uint32_t>(*offset);
    return true;
}

bool ComputeStructureSize(StructureDef* d) {
    if (d->size) return false;
    // Meeting a definition that is still being walked means it contains itself. With A holding a
    // record B and B holding a record A, the walk from A enters B, comes back to A and returns
    // true through both, leaving both sizes 0.
    if (d->being_computed) return true;
    d->being_computed = true;
    uint64_t total = 0;
    bool recursion = SumFields(d->fields, &total);
    // Cleared ahead of both exits: left set, it would make the next call report a recursion and
    // make ContainsUnion skip the definition.
    d->being_computed = false;
    if (recursion) return true;
    if (total > kLargestSize) {
        d->too_large = true;
        return false;
    }
    d->size = static_cast<uint32_t>(total);
    return false;
}

uint32_t StructureSize(uint32_t structure) {
    StructureDef* d = StructureOfHandle(structure);
    if (!d) return 0;
    ComputeStructureSize(d);
    return d->size;
}

void CheckStructures() {
    for (StructureDef* d = definitions; d; d = d->next) {
        if (d->nameLength == 0) continue;
        // An empty field list is what a RECORD leaves behind when it names a structure that never
        // gets a body. too_large is read last because ComputeStructureSize is what sets it.
        if (!d->fields) {
            ReportError(msg::SP_24, NameOf(d));
        } else if (ComputeStructureSize(d)) {
            ReportError(msg::SP_27, NameOf(d));
        } else if (d->too_large) {
            ReportError(msg::KO_06);
        }
    }
}

bool ContainsUnion(const FieldRecord* fields) {
    for (const FieldRecord* f = fields; f; f = f->next) {
        if (f->kind == FK_UNION) return true;
        if (f->kind != FK_STRUCTURE) continue;
        StructureDef* nested = StructureOfHandle(f->size);
        // being_computed doubles as a visited mark here, which ends the walk when definitions
        // contain each other. It is cleared right after the call, as the size computation takes a
        // set flag for a recursion.
        if (!nested || nested->being_computed) continue;
        nested->being_computed = true;
        bool found = ContainsUnion(nested->fields);
        nested->being_computed = false;
        if (found) return true;
    }
    return false;
}

void ResetStructures() {
    FreeStructures();
    in_union = in_map = false;
}

void FreeStructures() {
    while (definitions) {
        StructureDef* next = definitions->next;
        FreeFields(definitions->fields);
        FreeMemory(definitions);
        definitions = next;
    }
    CurrentStructure = nullptr;
}

// ---- statements ---------------------------------------------------------------------

// STRUCTURE /name/
void ProcStructure() {
    ReportStatementExtension(msg::SP_17);
    if (HasNoOperand()) AdvanceItem();
    StatementItem* name_item = CurrentItem;
    StructureDef* d = ParseStructureName();
    // A definition with fields is taken as complete, so a second body goes to an anonymous one and
    // RECORDs of that name keep the first layout. An empty definition, made by an earlier RECORD,
    // passes this test and is filled now.
    if (d && d->fields) {
        StatementItem* at = CurrentItem;
        CurrentItem = name_item;
        ReportError(msg::SP_25, NameOf(d));
        CurrentItem = at;
        d = MakeStructure(nullptr, 0);
    }
    CurrentStructure = d;
    in_union = in_map = false;
    if (d) UnitOrder |= UO_STRUCTURE_OPEN;
    NothingFollows();
}

// END STRUCTURE
void ProcEndStructure() {
    ReportStatementExtension(msg::SP_17);
    if (InStructureDefinition()) {
        if (!CurrentStructure->fields) {
            ReportError(msg::SP_26, NameOf(CurrentStructure));
            // This anonymous field of 0 bytes keeps the list from being empty, so CheckStructures
            // does not report the same structure again with SP-24.
            AddField(nullptr, 0);
        }
        UnitOrder &= static_cast<uint8_t>(~UO_STRUCTURE_OPEN);
        CurrentStructure = nullptr;
    } else {
        ReportStatementErrorWith(msg::SP_19, "STRUCTURE");
    }
    in_union = in_map = false;
    NothingFollows();
}

// UNION
void ProcUnion() {
    ReportStatementExtension(msg::SP_17);
    in_union = true;
    if (InStructureDefinition()) {
        FieldRecord* u = NewField(nullptr, 0);
        if (u) {
            u->kind = FK_UNION;
            AppendField(&CurrentStructure->fields, u);
        }
    }
    NothingFollows();
}

// END UNION
void ProcEndUnion() {
    ReportStatementExtension(msg::SP_17);
    if (!InStructureDefinition()) ReportStatementErrorWith(msg::SP_19, "UNION");
    in_union = false;
    NothingFollows();
}

// MAP
void ProcMap() {
    ReportStatementExtension(msg::SP_17);
    in_map = true;
    FieldRecord* last = CurrentStructure ? LastField(CurrentStructure->fields) : nullptr;
    if (last && last->kind == FK_UNION) {
        auto* m = static_cast<MapRecord*>(AllocMemory(sizeof(MapRecord)));
        if (m) {
            std::memset(m, 0, sizeof *m);
            // The UNION's size word holds the handle of its first MAP. Later MAPs are chained at
            // the end, since CurrentFieldList takes the last one as the open MAP.
            MapRecord* first = MapsOf(last);
            if (!first) {
                last->size = HandleOfRecord(m);
            } else {
                while (first->next) first = first->next;
                first->next = m;
            }
        }
    }
    NothingFollows();
}

// END MAP
void ProcEndMap() {
    ReportStatementExtension(msg::SP_17);
    if (!in_map) ReportStatementErrorWith(msg::SP_19, "MAP");
    in_map = false;
    NothingFollows();
}

// RECORD /name/ name[(bounds)] [/values/], ...
void ProcRecord() {
    ReportStatementExtension(msg::SP_17);
    if (HasNoOperand()) AdvanceItem();
    StructureDef* d = ParseStructureName();
    if (IsTypedFunction()) {
        // The function's size names its structure.
        DeclareFunction(TY_STRUCTURE, true, d ? d->self : 0);
        return;
    }
    TypeStatementStart();
    uint32_t handle = d ? d->self : 0;
    for (;;) {
        if (!RequireName(msg::SX_11, kClassVariableOrArray)) return;
        // Inside a definition the name becomes a field with no symbol behind it, and no value list
        // is read: a slash there ends the loop and is left to RequireEndOfStatement.
        if (InStructureDefinition()) {
            FieldRecord* f = AddField(CurrentItem->text, static_cast<int>(CurrentItem->length));
            AdvanceItem();
            if (f) {
                f->kind = FK_STRUCTURE;
                f->size = handle;
            }
            if (IsLeftParen()) ParseArrayDeclarator(f);
        } else {
            StatementItem* name_item = CurrentItem;
            DeclareTypedName(TY_STRUCTURE);
            auto* h = static_cast<SymbolHead*>(name_item->record);
            // The record may be a shadow temporary, which must not be cast to SymbolEntry. The
            // handle is stored only if the name really has the structure type, since for other
            // types size is a byte count.
            SymbolEntry* s = h && !IsTemp(h) ? static_cast<SymbolEntry*>(h) : nullptr;
            if (s && TypeOf(s) == TY_STRUCTURE) s->size = handle;
            if (IsLeftParen() && s) ParseArrayDeclarator(s);
            if (IsSlash() || IsConcatenation()) {
                ReportExtension(msg::DA_07, StatementName(CurrentStatement));
                CompileInitialValue(s);
            }
        }
        if (!IsItemComma()) break;
    }
    RequireEndOfStatement();
}

// The last field that the target beginning at name selects (V.F, V(2).G%H),
// when it is an array written without subscripts: before the analysis,
// which leaves only the field's address.  Shared by DATA and I/O lists.
const FieldRecord* WholeArrayField(const StatementItem* name, const SymbolEntry* s) {
    if (TypeOf(s) != TY_STRUCTURE) return nullptr;
    StructureDef* d = StructureOfHandle(s->size);
    FieldRecord* last = nullptr;
    bool subscripted = false;
    int depth = 0;
    // Subscripts count only for the field they directly follow. In V(2).G%H the parentheses set
    // the mark, then .G and %H each clear it, so H is judged by itself; in V.F(3) the mark stays
    // set and the result is null.
    for (const StatementItem* i = name->next; i->operatorCode != OPR_TRM; i = i->next) {
        uint8_t op = i->operatorCode;
        if (op == OPR_LBR || op == OPR_FBR) {
            subscripted = subscripted || depth == 0;
            ++depth;
        } else if (op == OPR_RBR) {
            // A parenthesis closed here but not opened here belongs to an enclosing list, so the
            // target ends.
            if (--depth < 0) break;
        } else if (depth == 0) {
            if (op != OPR_DPT && op != OPR_FLD) break;
            uint64_t offset = 0;
            last =
                d ? FindField(d->fields, i->text, static_cast<int>(i->length), &offset) : nullptr;
            if (!last) return nullptr;
            d = last->kind == FK_STRUCTURE ? StructureOfHandle(last->size) : nullptr;
            subscripted = false;
        }
    }
    return last && last->dimension && !subscripted && last->kind != FK_STRUCTURE ? last : nullptr;
}
