// Debug types and debug symbols of FORTRAN symbols; see debug_symbols.h.
#include "codegenif/debug_symbols.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "cg/gen.h"
#include "codegenif/aux_records.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/type_mapping.h"
#include "codegenif/unit_storage.h"
#include "frontend/common_equivalence.h"
#include "frontend/options.h"
#include "frontend/program_units.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_codes.h"
#include "output/debug_front.h"

namespace {

// Base types by intermediate-code type number: 1 to 8 scalars, 9 to 11
// the COMPLEX kinds; 5 (INTEGER) is the index type of every dimension.
constexpr int kIndexBaseType = 5;
// Indexed directly by type number. Slot 0 stays 0, the value the functions below also return for
// "no type".
std::array<DebugTypeHandle, 12> base_types{};
bool base_types_made = false;

// The unit's COMMON blocks already described.
std::unordered_map<const SymbolHead*, DebugTypeHandle> described_blocks;

// Operators of location descriptions.
constexpr int kFetch = 0;
constexpr int kAdd = 4;

// Runs once until ResetDebugSymbols clears the flag. The entry points that describe symbols call
// it first, because a base type read earlier would be a zero handle.
void MakeBaseTypes() {
    if (base_types_made) return;
    for (uint16_t i = 1; i <= 8; ++i) base_types[i] = MakeDebugScalarType("", MapIcTypeToCgType(i));
    base_types[9] = MakeDebugComplexType("", 71);
    base_types[10] = MakeDebugComplexType("", 79);
    base_types[11] = MakeDebugComplexType("", 79);
    base_types_made = true;
}

// The pointer type used when a location is fetched through. A pointer length of 4 selects the near
// code, any other length the far one.
uint16_t DataPointerCode() {
    return GenTypeLength(TY_POINTER) == 4 ? TY_NEAR_POINTER : TY_FAR_POINTER;
}

bool Descriptors() {
    return (Options.general & GEN_DESCRIPTOR) != 0;
}

DebugTypeHandle Ref(DebugTypeHandle base) {
    return MakeDebugRefType(TY_POINTER, base);
}

// The size matters only for CHARACTER, where it is the length. Other codes are looked up by type
// number, and a number outside 1 to 11 yields 0 instead of indexing past the table.
DebugTypeHandle DebugTypeOfTypeCode(int code, uint32_t size) {
    if (code == TY_CHARACTER) return MakeDebugCharType(size);
    int ic = IcTypeOfTypeCode(code);
    return ic >= 1 && ic <= 11 ? base_types[static_cast<size_t>(ic)] : 0;
}

// The masked flags hold one bit per dimension, and the shape is constant only if all of them are
// set. For three dimensions the mask must equal (1 << 3) - 1 = 7; a value of 5 means the second
// dimension is not constant.
bool ConstantShape(const DimensionRecord* d) {
    if (d->flags & (DR_ADJUSTABLE | DR_ASSUMED_SIZE | DR_DEFERRED)) return false;
    int n = DimensionCount(d);
    return (d->flags & DR_CONSTANT_LOW_MASK) == ((1u << n) - 1);
}

// Takes the recorded bounds as they stand. The callers that describe variables and COMMON members
// test ConstantShape first; structure fields come here directly.
DebugTypeHandle DebugTypeOfArray(const DimensionRecord* d, DebugTypeHandle element) {
    DebugArray* array = NewDebugArray(element, 0);
    for (int i = 0; i < DimensionCount(d); ++i)
        AddDebugArrayDim(array, base_types[kIndexBaseType], d->bounds[i].lower, d->bounds[i].upper);
    return EndDebugArray(array);
}

// Bounds known at run time are read from the array's static descriptor;
// without one every dimension is 1 to 1.
DebugTypeHandle DebugTypeOfAdjustableArray(const SymbolHead* symbol, const DimensionRecord* d,
                                           DebugTypeHandle element) {
    DebugArray* array = NewDebugArray(element, 0);
    BackRef descriptor = ArrayDescriptorHandle(symbol);
    uint32_t n = static_cast<uint32_t>(DimensionCount(d));
    for (uint32_t i = 0; i < n; ++i) {
        if (!descriptor) {
            AddDebugArrayDim(array, base_types[kIndexBaseType], 1, 1);
        } else if (Options.codegen & CG_HC) {
            // The bounds follow n items of type 29 and, with GEN_BOUNDS, one pointer. For the
            // second of three dimensions (i = 1) the offset is three items of type 29, the
            // optional pointer and one item of type 46.
            uint32_t at = n * GenTypeLength(29) +
                          ((Options.general & GEN_BOUNDS) ? GenTypeLength(TY_POINTER) : 0) +
                          i * GenTypeLength(46);
            AddDebugArrayDimVariable(array, descriptor, at, 37, 45);
        } else {
            // Here the entries lie one after another from the start of the descriptor, so the
            // second dimension is found one type 29 length in.
            AddDebugArrayDimVariable(array, descriptor, i * GenTypeLength(29), 37, 38);
        }
    }
    return EndDebugArray(array);
}

// Declared ahead because it and DescribeNestedStructures call each other.
DebugTypeHandle DebugTypeOfStructure(StructureDef* definition);

// Nested definitions are described before the one that holds them.
void DescribeNestedStructures(const FieldRecord* fields) {
    // The handles returned are dropped on purpose: each call leaves its result in the definition's
    // debugType, where FieldValueType finds it later while the outer record is open. Without this
    // pass a nested record would be started in the middle of another.
    for (const FieldRecord* f = fields; f; f = f->next) {
        if (f->kind == FK_STRUCTURE) {
            DebugTypeOfStructure(StructureOfHandle(f->size));
        } else if (f->kind == FK_UNION) {
            for (const MapRecord* m = RecordAs<MapRecord>(f->size); m; m = m->next)
                DescribeNestedStructures(m->fields);
        }
    }
}

// The meaning of f->size depends on the kind: a structure handle for FK_STRUCTURE, otherwise the
// size that goes with the type code in f->kind. A dimension record wraps the element type in an
// array.
DebugTypeHandle FieldValueType(const FieldRecord* f) {
    DebugTypeHandle type = f->kind == FK_STRUCTURE ? DebugTypeOfStructure(StructureOfHandle(f->size))
                                                   : DebugTypeOfTypeCode(f->kind, f->size);
    if (f->dimension) type = DebugTypeOfArray(RecordAs<DimensionRecord>(f->dimension), type);
    return type;
}

// A UNION's maps start at one offset; the UNION takes its largest map.
uint64_t AddStructFields(DebugStruct* record, const FieldRecord* fields, uint64_t at) {
    for (const FieldRecord* f = fields; f; f = f->next) {
        // A UNION adds no field of its own; the fields of its maps go straight into the enclosing
        // record. With at = 8 and maps of 4 and 12 bytes, both maps start at 8 and the next field
        // goes to 20.
        if (f->kind == FK_UNION) {
            uint64_t largest = 0;
            for (const MapRecord* m = RecordAs<MapRecord>(f->size); m; m = m->next)
                largest = std::max(largest, AddStructFields(record, m->fields, at) - at);
            at += largest;
            continue;
        }
        // The name is stored with a length, so the copy supplies the terminating null that c_str()
        // must deliver.
        std::string name(f->name, f->nameLength);
        AddDebugStructField(record, static_cast<uint32_t>(at), name.c_str(), FieldValueType(f));
        // Fields are laid end to end by FieldBytes; no padding is added here.
        at += FieldBytes(f);
    }
    return at;
}

// A nonzero debugType means the definition is already described and is returned at once, so one
// structure used by many variables gets one description. A null definition gives 0.
DebugTypeHandle DebugTypeOfStructure(StructureDef* definition) {
    if (!definition) return 0;
    if (definition->debugType) return definition->debugType;
    DescribeNestedStructures(definition->fields);
    DebugStruct* record = NewDebugStruct(definition->cgType, 1);
    AddStructFields(record, definition->fields, 0);
    definition->debugType = EndDebugStruct(record);
    return definition->debugType;
}

// Searches the dummies of every entry point, since a name may be an argument of an ENTRY without
// being one of the unit itself.
bool IsDummyArgument(const SymbolHead* s) {
    for (const EntryPoint* e = UnitEntryList(); e; e = e->next)
        for (const DummyArgument* d = e->dummies; d; d = d->next)
            if (d->symbol == s) return true;
    return false;
}

bool ByValue(const SymbolHead* s) {
    return (s->flags & VR_BY_VALUE) != 0;
}

// The routine's own symbol is described before its parameters are
// declared (which marks them by value): the attribute decides, by the
// parameters' own rule.
bool PassedByValue(const SymbolEntry* a, const AuxRecord* aux, size_t k) {
    if (ByValue(a)) return true;
    if (!aux) return false;
    uint16_t attribute = AttributeAt(aux, k);
    // CHARACTER counts as passed by value with either attribute. Other types need ARG_VALUE, and
    // an array is not taken by value through the attribute.
    if (TypeOf(a) == TY_CHARACTER) return (attribute & (ARG_VALUE | ARG_DATA)) != 0;
    return !(a->flags & VR_ARRAY) && (attribute & ARG_VALUE);
}

bool IsUnitFunctionResult(const SymbolHead* s) {
    return ClassOf(s) == SY_VARIABLE && (s->flags & (VR_UNIT_RESULT | VR_ENTRY_RESULT));
}

// A CHARACTER*(*) object's length is read at run time: from its
// descriptor (a dummy's passed descriptor fetched through its parameter),
// or, for a dummy without DEScriptor, from its hidden length.
DebugTypeHandle CharTypeByDescriptor(const SymbolHead* s) {
    // A temporary is not treated as a dummy here, even if the VR_DUMMY bit is set in its flags.
    bool dummy = (s->flags & VR_DUMMY) && !IsTemp(s);
    // If no shadow is found the pointer stays null and the descriptor path below is taken.
    const TempEntry* length = dummy && !Descriptors() && !ByValue(s)
                                  ? ParameterShadowOf(const_cast<SymbolEntry*>(static_cast<const SymbolEntry*>(s)))
                                  : nullptr;
    DebugLocation* location = StartDebugLocation();
    if (length) {
        PushDebugSymbolLocation(location, UnitSymbolRef(length));
    } else {
        // Builds the address of the length field, which follows the data pointer in the
        // descriptor. With 4-byte pointers that is descriptor address + 4; a dummy not passed by
        // value needs the fetch first to reach the descriptor.
        PushDebugSymbolLocation(location, UnitSymbolRef(s));
        if (dummy && !ByValue(s)) PushDebugOperator(location, kFetch, DataPointerCode());
        PushDebugConstant(location, static_cast<int32_t>(GenTypeLength(TY_POINTER)));
        PushDebugOperator(location, kAdd, TY_NATIVE_INTEGER);
    }
    DebugTypeHandle type = Ref(MakeDebugCharTypeByLocation(location, TY_UINT4));
    ReleaseDebugLocation(location);
    return type;
}

DebugTypeHandle DebugTypeOfSymbolValue(const SymbolHead* s) {
    int code = TypeOf(s);
    if (code == TY_STRUCTURE) return DebugTypeOfStructure(RecordAs<StructureDef>(s->size));
    // A CHARACTER size of 0 stands for a length known only at run time; any other size is the
    // length itself.
    if (code != TY_CHARACTER || s->size != 0) return DebugTypeOfTypeCode(code, s->size);
    // CHARACTER*(*): a routine that is not this unit (run-time routines
    // included) has no descriptor to read.
    if (ClassOf(s) == SY_SUBPROGRAM && !(s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)))
        return MakeDebugCharType(0);
    return CharTypeByDescriptor(s);
}

uint16_t SubprogramKindOf(const SymbolHead* s) {
    return s->flags & SP_KIND_MASK;
}

// Gives the type of the result, or 0 if there is none to describe. An external name counts as a
// function only when it has been typed.
DebugTypeHandle DebugTypeOfSubprogram(const SymbolHead* s) {
    uint16_t kind = SubprogramKindOf(s);
    if (kind == SP_STATEMENT_FUNCTION || kind == SP_FUNCTION ||
        (kind == SP_EXTERNAL_NAME && (s->flags & SY_TYPED))) {
        // Taken directly from the size, so that a length of 0 does not lead to
        // CharTypeByDescriptor.
        if (TypeOf(s) == TY_CHARACTER) return MakeDebugCharType(s->size);
        return DebugTypeOfSymbolValue(s);
    }
    // A SUBROUTINE is described with an INTEGER result instead of none.
    if (kind == SP_SUBROUTINE) return base_types[kIndexBaseType];
    return 0;
}

const EntryPoint* EntryRecordOf(const SymbolHead* s) {
    for (const EntryPoint* e = UnitEntryList(); e; e = e->next)
        if (e->symbol == s) return e;
    return nullptr;
}

DebugTypeHandle DebugTypeOfProcedure(const SymbolHead* s, DebugTypeHandle result) {
    // A CHARACTER result is described by reference. SUBROUTINE is excluded because its result type
    // is the INTEGER above, whatever type its symbol carries.
    if (result && TypeOf(s) == TY_CHARACTER && SubprogramKindOf(s) != SP_SUBROUTINE) result = Ref(result);
    // Parameter types are made before the description opens.
    std::vector<DebugTypeHandle> parameters;
    // Only the unit and its entries have such a record; for other procedures the parameter list
    // stays empty.
    if (const EntryPoint* entry = EntryRecordOf(s)) {
        const AuxRecord* aux = LookupSymbolAux(entry->symbol);
        size_t k = 0;
        for (const DummyArgument* d = entry->dummies; d; d = d->next, ++k) {
            // The loop header advances k even for a skipped argument, which keeps the attributes
            // aligned with the positions. In (A, *, B) the last argument is looked up with k = 2.
            if ((d->flags & DA_ALTERNATE_RETURN) || !d->symbol) continue;
            const SymbolEntry* a = d->symbol;
            DebugTypeHandle type;
            if (ClassOf(a) == SY_SUBPROGRAM)
                type = MakeDebugRefType(TY_CODE_PTR, DebugTypeOfProcedure(a, DebugTypeOfSubprogram(a)));
            else if (TypeOf(a) == TY_CHARACTER)
                type = (PassedByValue(a, aux, k) || !Descriptors()) ? DebugTypeOfSymbolValue(a)
                                                                     : Ref(DebugTypeOfSymbolValue(a));
            else
                type = PassedByValue(a, aux, k) ? DebugTypeOfSymbolValue(a) : Ref(DebugTypeOfSymbolValue(a));
            parameters.push_back(type);
        }
    }
    DebugProcType* proc = NewDebugProcType(TY_CODE_PTR, result);
    for (DebugTypeHandle p : parameters) AddDebugProcTypeParam(proc, p);
    return EndDebugProcType(proc);
}

// For a structure s->size is a handle, so the element size must come from StructureSize. An 8-byte
// variable with 10 elements gives 80.
uint64_t BytesOf(const SymbolEntry* s) {
    uint64_t element = TypeOf(s) == TY_STRUCTURE ? StructureSize(s->size) : s->size;
    return element * ArrayElementCount(s);
}

DebugTypeHandle DebugTypeOfMember(const SymbolEntry* m) {
    DebugTypeHandle type = DebugTypeOfSymbolValue(m);
    if (m->flags & VR_ARRAY) {
        const DimensionRecord* d = DimensionOf(m);
        type = ConstantShape(d) ? DebugTypeOfArray(d, type) : DebugTypeOfAdjustableArray(m, d, type);
    }
    return type;
}

template <class Visit>
void ForEachCommonMember(const SymbolHead* block, Visit visit) {
    // The chain starts at the block's detail and goes on through the storage records; a member
    // without one ends it.
    for (auto* m = RecordAs<SymbolEntry>(static_cast<const SymbolEntry*>(block)->detail);
         const StorageRecord* r = StorageOf(m); m = r->nextMember) {
        visit(m);
        // Tested after the visit, so the last member is still seen.
        if (r->flags & ST_LAST_MEMBER) break;
    }
}

DebugTypeHandle DebugTypeOfCommon(const SymbolHead* block) {
    auto known = described_blocks.find(block);
    if (known != described_blocks.end()) return known->second;
    // Member types are made before the block's record is opened, because a member may need a
    // structure or array description of its own.
    std::vector<std::pair<const SymbolEntry*, DebugTypeHandle>> members;
    ForEachCommonMember(block, [&](const SymbolEntry* m) { members.emplace_back(m, DebugTypeOfMember(m)); });
    DebugStruct* record = NewDebugStruct(TakePerUnitTypeNumber(), 1);
    // Offsets are the running sum of the member sizes: members of 4, 8 and 4 bytes land at 0, 4
    // and 12.
    uint64_t at = 0;
    for (auto [m, type] : members) {
        AddDebugStructField(record, static_cast<uint32_t>(at), SymbolName(m).c_str(), type);
        at += BytesOf(m);
    }
    DebugTypeHandle handle = EndDebugStruct(record);
    // Later queries for the block reuse this handle instead of taking another type number.
    described_blocks[block] = handle;
    return handle;
}

// The symbol's location fetched through: it holds the object's address.
void MakeIndirect(uint32_t* location) {
    if (!location) return;
    if (DebugLocation* l = DebugLocationOfHandle(*location)) PushDebugOperator(l, kFetch, DataPointerCode());
}

// Type and location must agree on who follows a pointer. For an array dummy the type becomes a
// reference and the location stays; for a numeric scalar dummy the location is fetched through and
// the type stays that of the value.
DebugTypeHandle DebugTypeOfVariable(const SymbolHead* s, uint32_t* location) {
    bool dummy = (s->flags & VR_DUMMY) != 0;
    bool by_descriptor = dummy && !ByValue(s) && Descriptors();
    if (s->flags & VR_ARRAY) {
        const DimensionRecord* d = DimensionOf(static_cast<const SymbolEntry*>(s));
        DebugTypeHandle element = DebugTypeOfSymbolValue(s);
        bool allocatable = (s->typeBits & TB_ALLOCATABLE) != 0;
        // An ALLOCATABLE array takes its bounds from the descriptor even if its shape looks
        // constant.
        DebugTypeHandle type = (ConstantShape(d) && !allocatable) ? DebugTypeOfArray(d, element)
                                                                  : DebugTypeOfAdjustableArray(s, d, element);
        // One reference stands for the address passed; a CHARACTER array passed by descriptor
        // needs a second.
        if (dummy) type = (TypeOf(s) == TY_CHARACTER && by_descriptor) ? Ref(Ref(type)) : Ref(type);
        if (allocatable) MakeIndirect(location);
        return type;
    }
    if (TypeOf(s) == TY_CHARACTER) {
        if (by_descriptor) MakeIndirect(location);
        return Ref(DebugTypeOfSymbolValue(s));
    }
    if (dummy && !ByValue(s)) MakeIndirect(location);
    return DebugTypeOfSymbolValue(s);
}

// The answer's location is a reference of its own.
void OwnReference(const uint32_t* location) {
    if (location) AddDebugLocationRef(DebugLocationOfHandle(*location));
}

// Describes s as the address of base plus a constant, for variables that have no storage of their
// own. The offset is narrowed to 32 bits.
void EmitAtOffset(const SymbolHead* s, const SymbolHead* base, int64_t offset) {
    DebugLocation* location = StartDebugLocation();
    PushDebugSymbolLocation(location, UnitSymbolRef(base));
    PushDebugConstant(location, static_cast<int32_t>(offset));
    PushDebugOperator(location, kAdd, TY_NATIVE_INTEGER);
    EmitDebugSymbol(UnitSymbolRef(s), location, 1);
    ReleaseDebugLocation(location);
}

void DefineVariableDebugSymbol(const SymbolHead* s) {
    if ((s->flags & VR_DUMMY) || TypeOf(s) == TY_CHARACTER || IsTemp(s)) {
        DefineDebugBlockSymbol(UnitSymbolRef(s));
        return;
    }
    const auto* e = static_cast<const SymbolEntry*>(s);
    // Tested before VR_IN_COMMON, since an equivalenced variable is placed through its group's
    // root, which may itself lie in COMMON. If neither a block nor a shadow is found, control
    // falls to the plain symbol at the end.
    if (s->flags & VR_EQUIVALENCED) {
        const SymbolEntry* root = EquivalenceRoot(e);
        const StorageRecord* area = root ? StorageOf(root) : nullptr;
        if (area) {
            if (SymbolEntry* block = CommonBlockOfMember(root)) {
                // The root's place in the block plus the variable's place in the group: a root at
                // 16 and a variable 4 bytes further give 20.
                EmitAtOffset(s, block, area->offset + OffsetInGroup(e));
                return;
            }
            if (const TempEntry* shadow = FindAreaShadow(root)) {
                // Subtracting the area's low offset turns a group offset into one from the start
                // of the shadow. With low = -8, a variable at -4 lies 4 bytes in.
                EmitAtOffset(s, shadow, OffsetInGroup(e) - area->low);
                return;
            }
        }
    } else if (s->flags & VR_IN_COMMON) {
        if (const StorageRecord* r = StorageOf(e); r && r->block) {
            EmitAtOffset(s, r->block, r->offset);
            return;
        }
    }
    DefineDebugBlockSymbol(UnitSymbolRef(s));
}

// The length test keeps name[0] from being read for an empty name.
bool IsCompilerVariable(const SymbolHead* s) {
    return s->nameLength >= 1 && static_cast<const SymbolEntry*>(s)->name[0] == '$';
}

// A result-pointer temporary (kinds 0x0400/0x0800 with D2) is given the
// place of the function result at unit entry.
void DefineResultPointer(const TempEntry* t) {
    const auto* result = RecordAs<SymbolHead>(t->link);
    const EntryPoint* own = UnitEntryList();
    if (!result || !own) return;
    const SymbolHead* place = result;
    // Without descriptors a CHARACTER result's address is taken from the unit's own result symbol,
    // if there is one, instead of the linked symbol.
    if (TypeOf(result) == TY_CHARACTER && !Descriptors() && own->result) place = own->result;
    // This generates an assignment in the unit's code, so the moment of the call decides where the
    // pointer gets its value.
    GenEvalStatement(GenAssign(GenSymbolName(UnitSymbolRef(t), TY_POINTER),
                               GenSymbolName(UnitSymbolRef(place), TY_POINTER), TY_POINTER));
    DefineVariableDebugSymbol(t);
}

}  // namespace

void ResetDebugSymbols() {
    base_types = {};
    base_types_made = false;
    described_blocks.clear();
}

// Block descriptions are keyed by symbol address and belong to one unit; the base types are kept
// for the next.
void ResetUnitDebugSymbols() {
    described_blocks.clear();
}

// The location is both input and output: a fetch may be added to the description it refers to. It
// may be null when only the type is wanted.
uint32_t DebugTypeOfHostSymbol(const SymbolHead* s, uint32_t* location) {
    MakeBaseTypes();
    DebugTypeHandle type = 0;
    switch (ClassOf(s)) {
        case SY_COMMON:
            type = DebugTypeOfCommon(s);
            break;
        case SY_SUBPROGRAM:
            type = DebugTypeOfProcedure(s, DebugTypeOfSubprogram(s));
            // A dummy procedure holds the address of code, so its type is a pointer to the
            // procedure type.
            if (IsDummyArgument(s)) type = MakeDebugRefType(TY_CODE_PTR, type);
            break;
        case SY_VARIABLE:
            if (IsTemp(s) && (s->flags & 0x0C00) && static_cast<const TempEntry*>(s)->link) {
                const auto* of = RecordAs<SymbolHead>(static_cast<const TempEntry*>(s)->link);
                type = Ref(DebugTypeOfSymbolValue(of));
                if (TypeOf(of) == TY_CHARACTER && (of->flags & VR_UNIT_RESULT)) MakeIndirect(location);
            } else {
                type = DebugTypeOfVariable(s, location);
            }
            break;
        default:
            type = DebugTypeOfSymbolValue(s);
            break;
    }
    OwnReference(location);
    return type;
}

// Gives 0 for anything but a FUNCTION or statement function. The location's reference is taken
// before the early returns, so the caller holds one whatever the answer.
uint32_t DebugResultTypeOfHostSymbol(const SymbolHead* s, uint32_t* location) {
    MakeBaseTypes();
    OwnReference(location);
    if (ClassOf(s) != SY_SUBPROGRAM) return 0;
    uint16_t kind = SubprogramKindOf(s);
    if (kind != SP_FUNCTION && kind != SP_STATEMENT_FUNCTION) return 0;
    return DebugTypeOfSymbolValue(s);
}

void DefineDebugSymbols(const SymbolEntry* unit) {
    MakeBaseTypes();
    for (const SymbolHead* s = LocalSymbols(); s; s = s->next) {
        // Temporaries are left to the last loop, and the unit's own symbol is not defined here.
        if (IsTemp(s) || s == unit) continue;
        if (ClassOf(s) == SY_VARIABLE) {
            if (!IsUnitFunctionResult(s) && !IsCompilerVariable(s)) DefineVariableDebugSymbol(s);
        } else if (ClassOf(s) == SY_SUBPROGRAM && IsDummyArgument(s)) {
            DefineDebugBlockSymbol(UnitSymbolRef(s));
        }
    }
    // COMMON blocks go through DefineDebugSymbol, while the unit's variables above use block
    // symbols or offsets from a base.
    for (const SymbolEntry* b = CommonBlocks(); b; b = static_cast<const SymbolEntry*>(b->next))
        DefineDebugSymbol(UnitSymbolRef(b));
    for (const TempEntry* t = Temporaries(); t; t = static_cast<const TempEntry*>(t->next))
        if ((t->flags & 0x0C00) && t->link) DefineResultPointer(t);
}
