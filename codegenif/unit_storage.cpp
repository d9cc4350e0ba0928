// The storage definition of a program unit; see unit_storage.h.
#include "codegenif/unit_storage.h"

#include <cstring>
#include <unordered_map>

#include "codegenif/aux_records.h"
#include "codegenif/file_symbols.h"
#include "codegenif/io_statements.h"
#include "codegenif/labels.h"
#include "codegenif/replay.h"
#include "codegenif/segments.h"
#include "codegenif/storage.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/type_mapping.h"
#include "codegenif/codegen_state.h"
#include "frontend/branch_statements.h"
#include "frontend/command_line.h"
#include "frontend/common_equivalence.h"
#include "frontend/file_layer.h"
#include "frontend/compile_state.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/program_units.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

namespace {

// Front-end type codes (their header shares names with the code
// generator's).
constexpr int kCharacter = 11;
constexpr int kStructure = 12;

uint64_t static_position = 0;
std::unordered_map<const SymbolHead*, int32_t> code_labels;
std::unordered_map<const SymbolHead*, TypeCode> per_unit_types;

bool block_data = false;

HostSym Ref(const SymbolHead* s) {
    return UnitSymbolRef(s);
}

uint64_t SizeOf(const SymbolHead* s) {
    const auto* e = static_cast<const SymbolEntry*>(s);
    uint64_t element = TypeOf(s) == kStructure ? StructureSize(s->size) : s->size;
    uint64_t count = (!IsTemp(s) && (s->flags & VR_ARRAY)) ? ArrayElementCount(e) : 1;
    return element * count;
}

// Switches to a segment for the length of a scope.
struct SegmentScope {
    SegmentId previous;
    explicit SegmentScope(SegmentId id) : previous(GenSetSegment(id)) {}
    SegmentScope(const SegmentScope&) = delete;
    SegmentScope& operator=(const SegmentScope&) = delete;
    ~SegmentScope() { GenSetSegment(previous); }
};

// The traceback data (TRace): the file's module-name record in "CONST",
// and the unit's record in "_DATA" that the run-time library is given.
BackRef module_name = 0;
BackRef traceback = 0;

void DefineTracebackRecord() {
    if (!module_name) {
        SegmentScope scope(SEG_CONST);
        module_name = GenNewBackHandle(0);
        GenDataLabel(module_name);
        std::string name = std::string(SkipPathPrefix(SourceName.c_str())) + "." + SourceExtension;
        GenDataBytes(static_cast<uint32_t>(name.size() + 1), name.c_str());
    }
    SegmentScope scope(SEG_DATA);
    traceback = GenNewBackHandle(0);
    GenDataLabel(traceback);
    GenDataInteger(0, TY_POINTER);
    GenDataInteger(0, TY_NATIVE_INTEGER);
    GenDataBackPointer(module_name, 0, TY_POINTER);
}

// A variable within the data threshold: "_DATA" when initialised, else
// "_BSS", aligned to its type; it takes no chunk space.
void DefineStaticScalar(const SymbolHead* s) {
    SegmentId segment = (s->flags & VR_INITIALISED) ? SEG_DATA : SEG_BSS;
    SetPlacedSegment(s, static_cast<uint32_t>(segment));
    SegmentScope scope(segment);
    GenDataAlign(TypeAlignment(TypeOf(s)));
    SetStaticLocation(s, static_cast<uint32_t>(segment), GenDataTell());
    GenDataLabel(HostBackHandle(Ref(s)));
    GenDataSkip(static_cast<uint32_t>(SizeOf(s)));
}

// A larger one goes to the running position in the chunk that holds it.
void DefineStaticVariable(const SymbolHead* s, uint64_t* p) {
    uint64_t size = SizeOf(s);
    if (size <= DataThreshold) {
        DefineStaticScalar(s);
        return;
    }
    uint32_t segment = ChunkSegmentOf(*p);
    SetPlacedSegment(s, segment);
    SetStaticLocation(s, segment, ChunkOffsetOf(*p));
    SegmentScope scope(static_cast<SegmentId>(segment));
    GenDataSeek(static_cast<uint32_t>(ChunkOffsetOf(*p)));
    GenDataLabel(HostBackHandle(Ref(s)));
    *p += size;
}

// The flag word behind an allocatable CHARACTER variable's descriptor.
constexpr uint32_t kAllocatableCharMark = 0x20;

// The static descriptor of a CHARACTER variable in "_DATA": {address, length}.
void EmitStaticCharDescriptor(const SymbolHead* s, BackRef data, uint32_t offset) {
    SegmentScope scope(SEG_DATA);
    GenDataAlign(4);
    GenDataLabel(HostBackHandle(Ref(s)));
    GenDataBackPointer(data, offset, TY_POINTER);
    GenDataInteger(s->size, TY_UNSIGNED);
}

void DefineStaticCharacter(const SymbolHead* s, uint64_t* p) {
    if (s->typeBits & TB_ALLOCATABLE) {
        // No data until ALLOCATE: {null, 0} and the allocatable mark.
        SegmentScope scope(SEG_DATA);
        GenDataAlign(4);
        GenDataLabel(HostBackHandle(Ref(s)));
        GenDataInteger(0, TY_POINTER);
        GenDataInteger(0, TY_UNSIGNED);
        GenDataInteger(kAllocatableCharMark, TY_UINT2);
        return;
    }
    uint32_t segment = ChunkSegmentOf(*p);
    SetPlacedSegment(s, segment);
    SetStaticLocation(s, segment, ChunkOffsetOf(*p));
    BackRef data;
    {
        SegmentScope scope(static_cast<SegmentId>(segment));
        GenDataSeek(static_cast<uint32_t>(ChunkOffsetOf(*p)));
        data = GenNewBackHandle(Ref(s));
        GenDataLabel(data);
    }
    if (!block_data) EmitStaticCharDescriptor(s, data, 0);
    // Only DATA needs the data's own handle.
    if (!(s->flags & VR_INITIALISED)) SaveBackHandle(data);
    *p += s->size;
}

// The local descriptors of CHARACTER dummy arguments.
std::unordered_map<const SymbolHead*, OperandName*> char_descriptors;

// The static descriptors of the unit's arrays, by array.
std::unordered_map<const SymbolHead*, BackRef> descriptors;

// The descriptor of an array of n dimensions as data: n entries {low,
// extent}, a pointer-sized zero with BOunds, n pairs {low, high} with HC.
// Bounds that are expressions are stored at unit entry (opcodes 127-129);
// an assumed-size last dimension has extent and high bound 0.
void EmitDescriptorEntries(const SymbolEntry* array) {
    const auto* d = RecordAs<DimensionRecord>(array->detail);
    int n = DimensionCount(d);
    bool adjustable = (d->flags & DR_ADJUSTABLE) != 0;
    auto low_of = [&](int k) { return (d->flags & (1u << k)) ? d->bounds[k].lower : 0; };
    auto high_of = [&](int k) -> int32_t {
        if (k == n - 1 && (d->flags & DR_ASSUMED_SIZE)) return 0;
        return adjustable ? 0 : d->bounds[k].upper;
    };
    for (int k = 0; k < n; ++k) {
        GenDataInteger(static_cast<uint32_t>(low_of(k)), 37);
        int32_t high = high_of(k);
        bool unknown = (k == n - 1 && (d->flags & DR_ASSUMED_SIZE)) || adjustable;
        GenDataInteger(unknown ? 0 : static_cast<uint32_t>(high - low_of(k) + 1), 38);
    }
    if (Options.general & GEN_BOUNDS) GenDataInteger(0, TY_POINTER);
    if (Options.codegen & CG_HC)
        for (int k = 0; k < n; ++k) {
            GenDataInteger(static_cast<uint32_t>(low_of(k)), 37);
            GenDataInteger(static_cast<uint32_t>(high_of(k)), 45);
        }
}

void DefineStaticDescriptor(const SymbolEntry* array) {
    SegmentScope scope(SEG_DATA);
    BackRef handle = GenNewBackHandle(0);
    descriptors[array] = handle;
    GenDataAlign(4);
    GenDataLabel(handle);
    EmitDescriptorEntries(array);
}

// The descriptor's address: its static back handle or its shadow.
TreeNode* DescriptorOf(const SymbolEntry* array) {
    auto it = descriptors.find(array);
    if (it != descriptors.end()) return GenBackName(it->second, 29);
    TempEntry* shadow = FindDescriptorShadow(array);
    if (!shadow) EndReplayAtStandIn();
    return GenSymbolName(Ref(shadow), 29);
}

// With BOunds the descriptor names the array: a record of the name's
// length and characters, whose address its pointer slot gets at unit entry.
void DefineBoundsRecord(const SymbolEntry* array) {
    const auto* d = RecordAs<DimensionRecord>(array->detail);
    BackRef record = GenNewBackHandle(0);
    {
        SegmentScope scope(SEG_DATA);
        GenDataLabel(record);
        std::string name = SymbolName(array);
        GenDataInteger(static_cast<uint32_t>(name.size()), TY_UINT1);
        GenDataBytes(static_cast<uint32_t>(name.size()), name.data());
    }
    uint32_t slot = static_cast<uint32_t>(DimensionCount(d)) * GenTypeLength(29);
    TreeNode* at = GenBinary(O_PLUS, DescriptorOf(array),
                             GenIntegerConst(static_cast<int32_t>(slot), TY_NATIVE_INTEGER), 39);
    GenEvalStatement(GenAssign(at, GenBackName(record, TY_POINTER), TY_POINTER));
    SaveBackHandle(record);
}

// An automatic descriptor: the array's descriptor shadow, of the
// descriptor type of its dimension count, filled at unit entry with the
// dimension record's bounds (bounds known only at run time follow from
// 127-129).
void DefineAutoDescriptor(const SymbolEntry* array) {
    auto* a = const_cast<SymbolEntry*>(array);
    TempEntry* shadow = FindDescriptorShadow(a);
    if (!shadow) shadow = MakeDescriptorShadow(a);
    if (!shadow) EndReplayAtStandIn();
    const auto* d = RecordAs<DimensionRecord>(array->detail);
    int n = DimensionCount(d);
    GenAutoDecl(Ref(shadow), static_cast<TypeCode>(29 + n));
    auto store = [&](uint32_t at, int32_t value, TypeCode type) {
        TreeNode* field = GenBinary(O_PLUS, GenSymbolName(Ref(shadow), 29),
                                    GenIntegerConst(static_cast<int32_t>(at), TY_NATIVE_INTEGER), 39);
        GenEvalStatement(GenAssign(field, GenIntegerConst(value, type), type));
    };
    bool adjustable = (d->flags & DR_ADJUSTABLE) != 0;
    for (int k = 0; k < n; ++k) {
        int32_t low = (d->flags & (1u << k)) ? d->bounds[k].lower : 0;
        bool unknown = adjustable || (k == n - 1 && (d->flags & DR_ASSUMED_SIZE));
        int32_t high = unknown ? 0 : d->bounds[k].upper;
        uint32_t entry = static_cast<uint32_t>(k) * GenTypeLength(29);
        store(entry, low, 37);
        store(entry + GenTypeLength(37), unknown ? 0 : high - low + 1, 38);
        if (Options.codegen & CG_HC) {
            uint32_t pair = static_cast<uint32_t>(n) * GenTypeLength(29) +
                            ((Options.general & GEN_BOUNDS) ? GenTypeLength(TY_POINTER) : 0) +
                            static_cast<uint32_t>(k) * GenTypeLength(46);
            store(pair, low, 37);
            store(pair + GenTypeLength(37), high, 45);
        }
    }
}

// Static with SAVE, an initial value, a SAVE without a list, or without
// AUtomatic; else automatic.
void DefineArrayDescriptor(const SymbolEntry* array) {
    bool is_static = (array->flags & (VR_SAVE | VR_INITIALISED)) || UnitSaveAll ||
                     !(Options.general & GEN_AUTOMATIC);
    if (is_static)
        DefineStaticDescriptor(array);
    else
        DefineAutoDescriptor(array);
}

// Where each static EQUIVALENCE area of the unit was placed: the static
// position of its byte 0 (its lowest byte lies at low from there).
std::unordered_map<const SymbolEntry*, uint64_t> placed_areas;

// An EQUIVALENCE member: through its area, which is placed once, at its
// first member in the symbol list.
void DefineEquivalenceMember(const SymbolEntry* s, uint64_t* p) {
    const SymbolEntry* root = EquivalenceRoot(s);
    const StorageRecord* area = root ? StorageOf(root) : nullptr;
    if (!area) EndReplayAtStandIn();
    int64_t o = OffsetInGroup(s);
    bool character_scalar = TypeOf(s) == kCharacter && !(s->flags & VR_ARRAY);
    if (SymbolEntry* block = CommonBlockOfMember(root)) {
        const SymbolEntry* file_block = FileCommonBlock(block);
        if (character_scalar && !block_data && file_block)
            EmitStaticCharDescriptor(s, file_block->handle,
                                     static_cast<uint32_t>(area->offset + o));
    } else if (!block_data && !IsStaticArea(root)) {
        // An automatic area: its shadow temporary, declared once, of the
        // area's per-unit type.
        auto* r = const_cast<SymbolEntry*>(root);
        TypeCode type = PerUnitTypeOf(root);
        TempEntry* shadow = FindAreaShadow(r);
        if (!shadow) {
            shadow = MakeAreaShadow(r);
            if (!shadow || !type) EndReplayAtStandIn();
            GenAutoDecl(Ref(shadow), type);
        }
        if (character_scalar) {
            // An automatic descriptor of the member's place in the area
            // (the shadow's byte 0 is the area's lowest byte).
            GenAutoDecl(Ref(s), 28);
            TreeNode* at = GenBinary(O_PLUS, GenSymbolName(Ref(shadow), type),
                                     GenIntegerConst(static_cast<int32_t>(o - area->low), TY_NATIVE_INTEGER),
                                     39);
            GenEvalStatement(GenAssign(GenSymbolName(Ref(s), 28), at, 40));
            GenEvalStatement(GenAssign(DescriptorLengthAddress(GenSymbolName(Ref(s), 28)),
                                       GenIntegerConst(static_cast<int32_t>(s->size), TY_NATIVE_INTEGER),
                                       TY_NATIVE_INTEGER));
        }
    } else if (!block_data) {
        auto [it, first] = placed_areas.emplace(root, 0);
        if (first) {
            it->second = *p - static_cast<uint64_t>(area->low);
            *p += static_cast<uint64_t>(area->high - area->low);
        }
        uint64_t position = it->second + static_cast<uint64_t>(o);
        uint32_t segment = ChunkSegmentOf(position);
        SetPlacedSegment(s, segment);
        SetStaticLocation(s, segment, ChunkOffsetOf(position));
        bool label = s == root || (Options.codegen & CG_D2);
        if (character_scalar || label) {
            BackRef data = 0;
            {
                SegmentScope scope(static_cast<SegmentId>(segment));
                GenDataSeek(static_cast<uint32_t>(ChunkOffsetOf(position)));
                data = character_scalar ? GenNewBackHandle(Ref(s)) : HostBackHandle(Ref(s));
                GenDataLabel(data);
            }
            if (character_scalar) {
                EmitStaticCharDescriptor(s, data, 0);
                SaveBackHandle(data);
            }
        }
    }
    if (!block_data && (s->flags & VR_ARRAY) && (Options.general & GEN_BOUNDS)) {
        DefineArrayDescriptor(s);
        DefineBoundsRecord(s);
    }
}

// An allocatable array: its allocation record {data pointer, flag word}
// (far with an ARRAY pragma: a far pointer and the flag 1), then its
// descriptor.
void DefineAllocatableArray(const SymbolEntry* s, bool is_static) {
    const auto* d = RecordAs<DimensionRecord>(s->detail);
    bool far = d && (d->flags & 0x1000);
    if (is_static) {
        SegmentScope scope(SEG_DATA);
        GenDataLabel(HostBackHandle(Ref(s)));
        GenDataInteger(0, far ? TY_FAR_POINTER : TY_POINTER);
        GenDataInteger(far ? 1 : 0, TY_UINT2);
    } else {
        GenAutoDecl(Ref(s), far ? 44 : 43);
        TypeCode pointer = far ? TY_FAR_POINTER : TY_POINTER;
        GenEvalStatement(GenAssign(
            GenBinary(O_PLUS, GenSymbolName(Ref(s), 43),
                      GenIntegerConst(static_cast<int32_t>(GenTypeLength(pointer)), TY_NATIVE_INTEGER),
                      39),
            GenIntegerConst(far ? 1 : 0, TY_UINT2), TY_UINT2));
        GenEvalStatement(
            GenAssign(GenSymbolName(Ref(s), 43), GenIntegerConst(0, pointer), pointer));
    }
    DefineArrayDescriptor(s);
    if (Options.general & GEN_BOUNDS) DefineBoundsRecord(s);
}

// An automatic CHARACTER variable: an automatic descriptor, and a
// temporary of its per-unit type that holds the data; at unit entry the
// descriptor gets the temporary's address and the length.
void DefineAutoCharacter(const SymbolEntry* s) {
    if (s->typeBits & TB_ALLOCATABLE) {
        GenAutoDecl(Ref(s), 42);
        GenEvalStatement(GenAssign(GenSymbolName(Ref(s), 42), GenIntegerConst(0, TY_POINTER), TY_POINTER));
        uint32_t flag_at = GenTypeLength(40) + GenTypeLength(TY_NATIVE_INTEGER);
        GenEvalStatement(GenAssign(
            GenBinary(O_PLUS, GenSymbolName(Ref(s), 42),
                      GenIntegerConst(static_cast<int32_t>(flag_at), TY_NATIVE_INTEGER), 39),
            GenIntegerConst(kAllocatableCharMark, TY_UINT2), TY_UINT2));
        return;
    }
    TypeCode type = PerUnitTypeOf(s);
    if (!type) EndReplayAtStandIn();
    GenAutoDecl(Ref(s), 28);
    OperandName* data = GenTemp(type);
    GenEvalStatement(GenAssign(GenSymbolName(Ref(s), 28), GenTempName(data, type), 40));
    GenEvalStatement(GenAssign(DescriptorLengthAddress(GenSymbolName(Ref(s), 28)),
                               GenIntegerConst(static_cast<int32_t>(s->size), TY_NATIVE_INTEGER),
                               TY_NATIVE_INTEGER));
}

// A local descriptor of a CHARACTER dummy or result, its length set at
// unit entry when declared; 117 fills the rest.
void MakeCharDescriptorTemp(const SymbolHead* s) {
    OperandName* descriptor = GenTemp(28);
    char_descriptors[s] = descriptor;
    if (s->size != 0)
        GenEvalStatement(GenAssign(DescriptorLengthAddress(GenTempName(descriptor, 28)),
                                   GenIntegerConst(static_cast<int32_t>(s->size), TY_NATIVE_INTEGER),
                                   TY_NATIVE_INTEGER));
}

void DefineVariableStorage(const SymbolEntry* s, uint64_t* p) {
    uint16_t f = s->flags;
    bool array = (f & VR_ARRAY) != 0;
    int type = TypeOf(s);
    if (f & VR_EQUIVALENCED) {
        DefineEquivalenceMember(s, p);
        return;
    }
    if (f & VR_IN_COMMON) {
        if (type == kCharacter && !array) {
            const StorageRecord* r = StorageOf(s);
            SymbolEntry* block = CommonBlockOfMember(s);
            if (!block_data && r && block)
                EmitStaticCharDescriptor(s, block->handle, static_cast<uint32_t>(r->offset));
        } else if (array && !block_data && (Options.general & GEN_BOUNDS)) {
            DefineStaticDescriptor(s);
            DefineBoundsRecord(s);
        }
        return;
    }
    if (block_data) return;
    if (f & VR_DUMMY) {
        if (type == kCharacter && !array) {
            // A local descriptor unless the passed one serves as it is.
            if (!(Options.general & GEN_DESCRIPTOR) || (f & VR_BY_VALUE) || s->size != 0)
                MakeCharDescriptorTemp(s);
            return;
        }
        if (array) {
            const auto* r = RecordAs<DimensionRecord>(s->detail);
            // CHARACTER*(*) passed by VALUE or DATA_REFERENCE: no length
            // comes with it, its elements are reached through the descriptor.
            bool unsized_by_value = s->size == 0 && (f & VR_BY_VALUE);
            if ((r && (r->flags & 0x0D80)) || (Options.general & GEN_BOUNDS) || unsized_by_value)
                DefineArrayDescriptor(s);
            if (Options.general & GEN_BOUNDS) DefineBoundsRecord(s);
        }
        return;
    }
    bool is_static = IsStaticVariable(s);
    if (array && (s->typeBits & TB_ALLOCATABLE)) {
        DefineAllocatableArray(s, is_static);
    } else if (array) {
        if (is_static)
            DefineStaticVariable(s, p);
        else
            GenAutoDecl(Ref(s), PerUnitTypeOf(s));
        if (Options.general & GEN_BOUNDS) {
            DefineArrayDescriptor(s);
            DefineBoundsRecord(s);
        }
    } else if (type == kCharacter) {
        if (is_static)
            DefineStaticCharacter(s, p);
        else
            DefineAutoCharacter(s);
    } else if (type == kStructure) {
        if (is_static)
            DefineStaticVariable(s, p);
        else
            GenAutoDecl(Ref(s), MapSymbolToCgType(s));
    } else if (is_static) {
        DefineStaticScalar(s);
    } else {
        GenAutoDecl(Ref(s), MapSymbolToCgType(s));
    }
}

// The result variable, the alternate-return code "$@RVAL" and the entry
// number "$@EVAL" are declared with the parameters.
bool IsUnitResult(const SymbolHead* s);

}  // namespace

TypeCode ComplexPartType(const SymbolHead* s) {
    switch (TypeOf(s)) {
        case 8:
            return TY_SINGLE;
        case 9:
        case 10:
            return TY_DOUBLE_FLOAT;
        default:
            return 0;
    }
}

TypeCode ArgumentType(const SymbolEntry* s, uint16_t attribute) {
    if (ClassOf(s) == SY_SUBPROGRAM) return TY_CODE_PTR;
    if (TypeOf(s) == kCharacter) return TY_POINTER;
    if (!(s->flags & VR_ARRAY) && (attribute & ARG_VALUE)) {
        TypeCode part = ComplexPartType(s);
        return part ? part : MapSymbolToCgType(s);
    }
    return TY_POINTER;
}

TempEntry* ParameterShadowOf(SymbolEntry* s) {
    TempEntry* shadow = FindParameterShadow(s);
    if (!shadow) shadow = MakeParameterShadow(s);
    if (!shadow) EndReplayAtStandIn();
    return shadow;
}

bool ComesByValue(const SymbolEntry* s, uint16_t attribute) {
    if (ClassOf(s) != SY_VARIABLE) return false;
    if (TypeOf(s) == kCharacter) return (attribute & (ARG_VALUE | ARG_DATA)) != 0;
    return !(s->flags & VR_ARRAY) && (attribute & ARG_VALUE);
}

bool HasMixedConvention(const SymbolEntry* s) {
    int seen = 0;  // bit 0: by reference somewhere, bit 1: by value
    for (const EntryPoint* e = UnitEntryList(); e; e = e->next) {
        const AuxRecord* aux = LookupSymbolAux(e->symbol);
        size_t k = 0;
        for (const DummyArgument* d = e->dummies; d; d = d->next, ++k)
            if (d->symbol == s && !(d->flags & DA_ALTERNATE_RETURN))
                seen |= ComesByValue(s, AttributeAt(aux, k)) ? 2 : 1;
    }
    return seen == 3;
}

bool DeclareParameter(SymbolEntry* a, uint16_t attribute) {
    bool variable = ClassOf(a) == SY_VARIABLE;
    bool character = variable && TypeOf(a) == kCharacter;
    bool by_value = ComesByValue(a, attribute);
    if (by_value) a->flags |= VR_BY_VALUE;
    TypeCode type = ArgumentType(a, attribute);
    GenParmDecl(Ref(a), type);
    // A COMPLEX value comes as two parts: the imaginary one in the shadow.
    if (by_value && ComplexPartType(a)) GenParmDecl(Ref(ParameterShadowOf(a)), type);
    return character && !by_value && !(Options.general & GEN_DESCRIPTOR);
}

TreeNode* DescriptorLengthAddress(TreeNode* descriptor) {
    return GenBinary(O_PLUS, descriptor,
                     GenIntegerConst(static_cast<int32_t>(GenTypeLength(40)), TY_NATIVE_INTEGER), 39);
}

OperandName* LocalCharDescriptor(const SymbolHead* dummy) {
    auto it = char_descriptors.find(dummy);
    return it == char_descriptors.end() ? nullptr : it->second;
}

BackRef ArrayDescriptorHandle(const SymbolHead* array) {
    auto it = descriptors.find(array);
    return it == descriptors.end() ? 0 : it->second;
}

uint16_t AttributeAt(const AuxRecord* aux, size_t k) {
    if (aux->arg_attributes.empty()) return 0;
    return aux->arg_attributes[std::min(k, aux->arg_attributes.size() - 1)];
}

bool UnitHasAlternateReturns() {
    for (const EntryPoint* e = UnitEntryList(); e; e = e->next)
        for (const DummyArgument* d = e->dummies; d; d = d->next)
            if (d->flags & DA_ALTERNATE_RETURN) return true;
    return false;
}

const SymbolHead* HiddenVariable(const char* name) {
    size_t length = std::strlen(name);
    for (const SymbolHead* s = LocalSymbols(); s; s = s->next)
        if (!IsTemp(s) && s->nameLength == length &&
            std::memcmp(static_cast<const SymbolEntry*>(s)->name, name, length) == 0)
            return s;
    return nullptr;
}

const SymbolEntry* BodySymbol(const SymbolEntry* unit) {
    std::string name = "$" + SymbolName(unit) + ".";
    return static_cast<const SymbolEntry*>(HiddenVariable(name.c_str()));
}

namespace {

bool IsUnitResult(const SymbolHead* s) {
    if (s->flags & (VR_UNIT_RESULT | VR_ENTRY_RESULT)) return true;
    const auto* e = static_cast<const SymbolEntry*>(s);
    return s->nameLength >= 2 && e->name[0] == '$' && e->name[1] == '@';
}

// A SUBROUTINE with alternate returns keeps the index RETURN n gives in
// an automatic INTEGER, "$@RVAL".
void DeclareReturnCode() {
    const SymbolHead* code = HiddenVariable("$@RVAL");
    if (!code) EndReplayAtStandIn();
    GenAutoDecl(Ref(code), TY_NATIVE_INTEGER);
}

// The dummy arguments of the unit's only entry, in the order its aux record
// gives, then the result.
void DeclareEntryParameters(const EntryPoint* entry) {
    const SymbolEntry* unit = entry->symbol;
    uint16_t kind = unit->flags & SP_KIND_MASK;
    bool character_function = kind == SP_FUNCTION && TypeOf(unit) == kCharacter;
    bool descriptor = (Options.general & GEN_DESCRIPTOR) != 0;
    if (character_function && !entry->result) EndReplayAtStandIn();
    // Without DEScriptor the result's place and length come first.
    if (character_function && !descriptor) {
        GenParmDecl(Ref(entry->result), TY_POINTER);
        GenParmDecl(Ref(ParameterShadowOf(const_cast<SymbolEntry*>(unit))), TY_NATIVE_INTEGER);
    }
    const AuxRecord* aux = LookupSymbolAux(unit);
    std::vector<const DummyArgument*> arguments;
    for (const DummyArgument* d = entry->dummies; d; d = d->next) arguments.push_back(d);
    bool reversed = !(aux->call_class & HOST_CALL_SOURCE_ORDER);
    size_t count = arguments.size();
    std::vector<SymbolEntry*> hidden;
    for (size_t i = 0; i < count; ++i) {
        size_t k = reversed ? count - 1 - i : i;
        const DummyArgument* d = arguments[k];
        if (d->flags & DA_ALTERNATE_RETURN || !d->symbol) continue;
        uint16_t attribute = AttributeAt(aux, k);
        if (DeclareParameter(d->symbol, attribute)) hidden.push_back(d->symbol);
    }
    // Without DEScriptor a CHARACTER argument's length travels as a hidden
    // INTEGER parameter behind all the arguments.
    for (SymbolEntry* a : hidden) GenParmDecl(Ref(ParameterShadowOf(a)), TY_NATIVE_INTEGER);
    if (kind == SP_SUBROUTINE && UnitHasAlternateReturns()) DeclareReturnCode();
    if (character_function && descriptor)
        GenParmDecl(Ref(entry->result), TY_POINTER);  // the result's descriptor
    else if (kind == SP_FUNCTION && entry->result && !character_function)
        GenAutoDecl(Ref(entry->result), MapSymbolToCgType(unit));
    GenLastParm();
    if (character_function && !descriptor) MakeCharDescriptorTemp(entry->result);
}

// The body of a unit with ENTRY statements takes the arguments of every
// entry, each once and in source order, then the result's address and the
// entry number.
void DeclareMultiEntryParameters(const EntryPoint* entries) {
    const SymbolEntry* unit = entries->symbol;
    uint16_t kind = unit->flags & SP_KIND_MASK;
    bool character_function = kind == SP_FUNCTION && TypeOf(unit) == kCharacter;
    bool descriptor = (Options.general & GEN_DESCRIPTOR) != 0;
    for (const EntryPoint* e = entries; e; e = e->next) {
        const AuxRecord* aux = LookupSymbolAux(e->symbol);
        size_t k = 0;
        for (const DummyArgument* d = e->dummies; d; d = d->next, ++k) {
            if ((d->flags & (DA_ALTERNATE_RETURN | DA_EARLIER_ENTRY)) || !d->symbol) continue;
            // The hidden length directly behind its argument.
            uint16_t attribute = AttributeAt(aux, k);
            if (HasMixedConvention(d->symbol)) attribute &= static_cast<uint16_t>(~ARG_VALUE);
            if (DeclareParameter(d->symbol, attribute))
                GenParmDecl(Ref(ParameterShadowOf(d->symbol)), TY_NATIVE_INTEGER);
        }
    }
    const SymbolHead* entry_number = HiddenVariable("$@EVAL");
    if (!entry_number) EndReplayAtStandIn();
    if (kind == SP_FUNCTION) {
        if (!entries->result) EndReplayAtStandIn();
        GenParmDecl(Ref(entries->result), TY_POINTER);
        if (character_function && !descriptor)
            GenParmDecl(Ref(ParameterShadowOf(const_cast<SymbolEntry*>(unit))), TY_NATIVE_INTEGER);
    }
    GenParmDecl(Ref(entry_number), TY_NATIVE_INTEGER);
    if (kind == SP_SUBROUTINE && UnitHasAlternateReturns()) DeclareReturnCode();
    GenLastParm();
    if (character_function && !descriptor) MakeCharDescriptorTemp(entries->result);
}

// The COMMON blocks of the unit take the segment and handle of the block of
// the same name in the file's list.
void TakeCommonBlocks() {
    for (SymbolEntry* b = CommonBlocks(); b; b = reinterpret_cast<SymbolEntry*>(b->next)) {
        const SymbolEntry* global = FileCommonBlock(b);
        if (!global) continue;
        b->storage = global->storage;
        b->handle = global->handle;
    }
}

// Each CHARACTER constant used outside DATA and pushed as an operand: its
// characters in the constants segment, its descriptor in "_DATA".
void EmitCharConstants() {
    for (TextConstant* t = TextConstants(); t; t = t->next) {
        if (!(t->useMark & TU_OTHER) || !(t->useMark & (TU_PUSHED | TU_PUSHED_AGAIN))) continue;
        BackRef data = GenNewBackHandle(0);
        GenDataLabel(data);
        GenDataBytes(t->length, t->text);
        t->handle = GenNewBackHandle(0);
        {
            SegmentScope scope(SEG_DATA);
            GenDataAlign(4);
            GenDataLabel(t->handle);
            GenDataBackPointer(data, 0, TY_POINTER);
            GenDataInteger(t->length, TY_UNSIGNED);
        }
        SaveBackHandle(data);
    }
}

}  // namespace

void ReleaseUnitHandles() {
    bool give_back = !(CodegenState & CGS_FATAL);
    auto release = [&](uint32_t& handle) {
        if (handle && give_back) SaveBackHandle(handle);
        handle = 0;
    };
    // A COMMON block holds the file-wide block's handle.
    for (SymbolHead* s = LocalSymbols(); s; s = s->next)
        if (ClassOf(s) != SY_COMMON) release(s->handle);
    for (TempEntry* t = Temporaries(); t; t = reinterpret_cast<TempEntry*>(t->next)) release(t->handle);
    for (TextConstant* t = TextConstants(); t; t = t->next) release(t->handle);
    for (auto& [array, handle] : descriptors) release(handle);
    descriptors.clear();
}

void ForgetRoutineTemporaries() {
    // A tagged handle names one of the code generator's symbol temporaries.
    for (SymbolHead* s = LocalSymbols(); s; s = s->next)
        if (IsTaggedBackRef(s->handle)) s->handle = 0;
    for (TempEntry* t = Temporaries(); t; t = reinterpret_cast<TempEntry*>(t->next))
        if (IsTaggedBackRef(t->handle)) t->handle = 0;
}

TypeCode MapSymbolToCgType(const SymbolHead* s) {
    if (TypeOf(s) == kStructure) {
        const auto* d = RecordAs<StructureDef>(s->size);
        if (d && d->cgType) return d->cgType;
        EndReplayAtStandIn();  // per-unit STRUCTURE types
    }
    return MapIcTypeToCgType(static_cast<uint16_t>(IcTypeOfTypeCode(TypeOf(s))));
}

uint32_t TypeAlignment(int type_code) {
    switch (type_code) {
        case 0:
            return 1;
        case 1:
            return 4;
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 4;
        case 6:
        case 9:
            return 8;
        case 7:
        case 10:
            return 16;
        case 5:
        case 8:
        case 11:
            return 4;
        default:
            return 1;
    }
}

namespace {
// The next free per-unit type code.
TypeCode next_per_unit_type = 47;
}  // namespace

TypeCode TakePerUnitTypeNumber() {
    return next_per_unit_type++;
}

void DefinePerUnitTypes() {
    per_unit_types.clear();
    TypeCode& next = next_per_unit_type;
    next = 47;
    for (StructureDef* d = Structures(); d; d = d->next) {
        d->cgType = next++;
        GenDefineType(d->cgType, 1, d->size);
    }
    auto define = [&](const SymbolHead* s, uint32_t alignment, uint64_t length) {
        per_unit_types[s] = next;
        GenDefineType(next++, alignment, static_cast<uint32_t>(length));
    };
    if (Options.general & GEN_AUTOMATIC) {
        for (const SymbolHead* s = LocalSymbols(); s; s = s->next) {
            if (IsTemp(s) || ClassOf(s) != SY_VARIABLE || IsUnitResult(s)) continue;
            uint16_t f = s->flags;
            if (f & (VR_IN_COMMON | VR_DUMMY)) continue;
            const auto* e = static_cast<const SymbolEntry*>(s);
            if (f & VR_EQUIVALENCED) {
                const SymbolEntry* root = EquivalenceRoot(e);
                const StorageRecord* area = root ? StorageOf(root) : nullptr;
                if (area && !CommonBlockOfMember(root) && !IsStaticArea(root) &&
                    !per_unit_types.count(root))
                    define(root, 4, static_cast<uint64_t>(area->high - area->low));
                continue;
            }
            if (IsStaticVariable(s)) continue;
            if (f & VR_ARRAY) {
                if (!(s->typeBits & TB_ALLOCATABLE)) define(s, TypeAlignment(TypeOf(s)), SizeOf(s));
            } else if (TypeOf(s) == kCharacter) {
                define(s, 1, s->size);
            }
        }
    }
    for (const TempEntry* t = Temporaries(); t; t = reinterpret_cast<const TempEntry*>(t->next)) {
        uint16_t kind = t->flags & 0x0FF0;
        if (TypeOf(t) == kCharacter && t->size != 0 && !(kind & 0x60)) define(t, 1, t->size);
    }
}

TypeCode PerUnitTypeOf(const SymbolHead* symbol) {
    auto it = per_unit_types.find(symbol);
    return it == per_unit_types.end() ? 0 : it->second;
}

void SetCodeLabelNumber(const SymbolHead* subprogram, int32_t number) {
    code_labels[subprogram] = number;
}

int32_t CodeLabelNumberOf(const SymbolHead* subprogram) {
    auto it = code_labels.find(subprogram);
    return it == code_labels.end() ? 0 : it->second;
}

BackRef UnitTracebackRecord() {
    return traceback;
}

void ReleaseModuleNameRecord() {
    if (module_name) SaveBackHandle(module_name);
    module_name = 0;
}

uint64_t StaticPosition() {
    return static_position;
}

void ResetStaticPosition() {
    static_position = 0;
    module_name = traceback = 0;
    code_labels.clear();
}

void DefineUnitStorage(const SymbolEntry* unit) {
    block_data = (unit->flags & SP_KIND_MASK) == SP_BLOCK_DATA;
    code_labels.clear();
    placed_areas.clear();
    descriptors.clear();
    char_descriptors.clear();
    SegmentScope data(SEG_DATA);
    const EntryPoint* entries = UnitEntryList();
    if (!block_data && entries) {
        if (entries->next)
            DeclareMultiEntryParameters(entries);
        else
            DeclareEntryParameters(entries);
    }
    TakeCommonBlocks();
    uint64_t p = static_position;
    for (SymbolHead* s = LocalSymbols(); s; s = s->next) {
        if (IsTemp(s)) continue;
        auto* e = static_cast<SymbolEntry*>(s);
        if (ClassOf(s) == SY_SUBPROGRAM) {
            uint16_t kind = s->flags & SP_KIND_MASK;
            if (kind == SP_STATEMENT_FUNCTION) {
                // Its value lives in an automatic variable.
                GenAutoDecl(Ref(s), TypeOf(s) == kCharacter ? 28 : MapSymbolToCgType(s));
                continue;
            }
            bool own = (s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) != 0;
            if (!own && (kind == SP_FUNCTION || kind == SP_SUBROUTINE || kind == SP_EXTERNAL_NAME))
                code_labels[s] = NewCodeLabel();
            continue;
        }
        if (ClassOf(s) != SY_VARIABLE || IsUnitResult(s)) continue;
        DefineVariableStorage(e, &p);
    }
    if (!block_data) {
        for (TempEntry* t = Temporaries(); t; t = reinterpret_cast<TempEntry*>(t->next)) {
            uint16_t kind = t->flags & 0x0FF0;
            if (kind & 0x60) continue;       // areas and descriptors
            if (kind & 0x0100) continue;     // parameter shadows
            if (IsEntryResult(t)) continue;  // declared with the parameters
            if (kind & 0x0C00) {
                if (Options.codegen & CG_D2) GenAutoDecl(Ref(t), TY_POINTER);
            } else if (TypeOf(t) == kCharacter && t->size == 0) {
                GenAutoDecl(Ref(t), 28);
            } else if (TypeOf(t) == kCharacter) {
                if (Options.general & GEN_AUTOMATIC)
                    DefineAutoCharacter(reinterpret_cast<const SymbolEntry*>(t));
                else
                    DefineStaticCharacter(t, &p);
            } else {
                GenAutoDecl(Ref(t), MapSymbolToCgType(t));
            }
        }
    }
    static_position = p;
    if (!block_data && UnitHasAssignedGotoWithoutList()) AssignedGotoDispatch();
    {
        bool code_constants = (Options.codegen & CG_CODE) && (Options.codegen & (CG_MC | CG_ML));
        SegmentScope constants(code_constants ? UnitCodeSegment() : SEG_CONST);
        EmitCharConstants();
        NamelistData();
        EmitFormatData();
    }
    traceback = 0;
    if (!block_data && (Options.general & GEN_TRACE)) DefineTracebackRecord();
}
