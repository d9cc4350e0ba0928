// Operands, constants and assignment; the evaluation of statements and the
// temporaries pool that statements share.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codegenif/complex.h"
#include "codegenif/file_symbols.h"
#include "codegenif/handlers.h"
#include "codegenif/replay.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/segments.h"
#include "codegenif/storage.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/type_mapping.h"
#include "codegenif/unit_storage.h"
#include "frontend/common_equivalence.h"
#include "frontend/file_layer.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/program_units.h"
#include "frontend/options.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

namespace {

constexpr int kCharacter = 11;
constexpr int kStructure = 12;
constexpr uint16_t kIcCharacter = 12;  // the stream's type number of CHARACTER
// The address type of storage outside the default data: COMMON members and
// EQUIVALENCE areas (no block or area is larger than a segment here).
constexpr TypeCode kFarDataAddress = 40;

// ---- the temporaries pool -------------------------------------------------------------

struct TempPoolEntry {
    OperandName* temp;
    TypeCode type;
    bool free;
};
std::vector<TempPoolEntry> pool;

// The first free entry at least as long as the type, else a new one.
TempPoolEntry& TakeTempPoolEntry(TypeCode type) {
    uint32_t length = GenTypeLength(type);
    for (TempPoolEntry& e : pool)
        if (e.free && GenTypeLength(e.type) >= length) {
            e.free = false;
            return e;
        }
    pool.push_back(TempPoolEntry{GenTemp(type), type, false});
    return pool.back();
}

const SymbolHead* SymbolOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) EndReplayAtStandIn();
    return static_cast<const SymbolHead*>(r.record);
}

uint64_t ElementBytes(const SymbolHead* s) {
    uint64_t element = TypeOf(s) == kStructure ? StructureSize(s->size) : s->size;
    uint64_t count =
        (s->flags & VR_ARRAY) ? ArrayElementCount(static_cast<const SymbolEntry*>(s)) : 1;
    return element * count;
}

// A FUNCTION's or ENTRY's name used as a variable stands for its result.
const SymbolHead* ResultOfEntrySymbol(const SymbolHead* s) {
    if (IsTemp(s) || ClassOf(s) != SY_SUBPROGRAM || !(s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)))
        return nullptr;
    for (const EntryPoint* e = UnitEntryList(); e; e = e->next)
        if (e->symbol == s && e->result) return e->result;
    return nullptr;
}

bool IsDummyProcedure(const SymbolHead* s) {
    return (s->flags & VR_DUMMY) && !(s->flags & SP_INTRINSIC);
}

}  // namespace

void ClearTempPool() {
    pool.clear();
}

// Every pooled temporary is free again at the end of a statement.
void FreeTempPoolForStatement() {
    for (TempPoolEntry& e : pool) e.free = true;
}

OperandName* TakePooledTemp(TypeCode type) {
    return TakeTempPoolEntry(type).temp;
}

std::pair<TreeNode*, TreeNode*> DuplicateTree(TreeNode* tree) {
    TreePair* copies = GenDuplicate(tree);
    return {copies->first, copies->second};
}

TreeNode* StoreInTemp(TreeNode* value, TypeCode type) {
    TempPoolEntry& e = TakeTempPoolEntry(type);
    GenEvalStatement(GenAssign(GenTempName(e.temp, type), value, type));
    return GenTempName(e.temp, type);
}

// The tree that addresses a symbol: dummy arguments through the address
// passed in, COMMON members from their block.
// The pointer type that addresses the symbol's storage.
TypeCode AddressTypeOfSymbol(const SymbolHead* s) {
    if (IsTemp(s)) return 39;
    if (s->flags & VR_DUMMY) {
        if (ClassOf(s) == SY_SUBPROGRAM) return TY_CODE_PTR;
        return (s->flags & VR_ARRAY) ? TY_POINTER : kFarDataAddress;
    }
    if (s->flags & (VR_EQUIVALENCED | VR_IN_COMMON)) return kFarDataAddress;
    if ((s->flags & VR_ARRAY) && (s->typeBits & TB_ALLOCATABLE)) return TY_POINTER;
    if (!(s->flags & VR_ARRAY) && TypeOf(s) != kStructure) return 39;
    return ElementBytes(s) > DataThreshold ? kFarDataAddress : 39;
}

// The tree that addresses a symbol, plus an offset tree (of type 5) when
// one is given: dummy arguments through the address passed in, COMMON and
// EQUIVALENCE members from their block or area.
TreeNode* SymbolAccessTree(const SymbolHead* s, TreeNode* o) {
    if (const SymbolHead* result = ResultOfEntrySymbol(s)) s = result;
    HostSym ref = UnitSymbolRef(s);
    if (ClassOf(s) == SY_SUBPROGRAM) {
        // A statement function's value variable.
        if ((s->flags & SP_KIND_MASK) == SP_STATEMENT_FUNCTION)
            return GenSymbolName(ref, TypeOf(s) == kCharacter ? 28 : MapSymbolToCgType(s));
        TreeNode* name = GenSymbolName(ref, TY_CODE_PTR);
        return IsDummyProcedure(s) ? GenUnary(O_POINTS, name, TY_CODE_PTR) : name;
    }
    TypeCode type = MapSymbolToCgType(s);
    const auto* e = static_cast<const SymbolEntry*>(s);
    uint16_t f = IsTemp(s) ? 0 : s->flags;
    bool character_scalar = TypeOf(s) == kCharacter && !(f & VR_ARRAY);
    auto plus_offset = [&](TreeNode* tree) {
        return o ? GenBinary(O_PLUS, tree, o, AddressTypeOfSymbol(s)) : tree;
    };
    // A base plus a constant offset, and the offset tree added to the constant.
    auto from_base = [&](TreeNode* base, int64_t offset) {
        TreeNode* at = GenIntegerConst(static_cast<int32_t>(offset), TY_INT4);
        if (o) at = GenBinary(O_PLUS, at, o, TY_INT4);
        return GenBinary(O_PLUS, base, at, AddressTypeOfSymbol(s));
    };
    if ((f & (VR_UNIT_RESULT | VR_ENTRY_RESULT)) || IsEntryResult(s)) {
        const EntryPoint* entries = UnitEntryList();
        if (TypeOf(s) == kCharacter) {
            // The place the caller passed (to the body with ENTRY
            // statements): its descriptor with DEScriptor, else the local
            // descriptor of its pointer and length.
            const SymbolHead* result = entries && entries->next && entries->result
                                           ? reinterpret_cast<const SymbolHead*>(entries->result)
                                           : s;
            if (Options.general & GEN_DESCRIPTOR)
                return GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(result), TY_POINTER),
                                TY_POINTER);
            OperandName* local = LocalCharDescriptor(result);
            if (!local) EndReplayAtStandIn();
            return GenTempName(local, 28);
        }
        // With ENTRY statements the result is reached through the body's
        // result-pointer parameter.
        if (entries && entries->next && entries->result)
            return plus_offset(GenUnary(
                O_POINTS, GenSymbolName(UnitSymbolRef(entries->result), TY_POINTER), TY_POINTER));
        return plus_offset(GenSymbolName(ref, type));
    }
    if ((f & VR_DUMMY) && character_scalar) {
        if (OperandName* local = LocalCharDescriptor(s)) return GenTempName(local, 28);
        return GenUnary(O_POINTS, GenSymbolName(ref, TY_POINTER), TY_POINTER);
    }
    if ((f & VR_DUMMY) && (f & VR_BY_VALUE) && !(f & VR_ARRAY)) {
        TypeCode part = ComplexPartType(s);
        if (!part) return plus_offset(GenSymbolName(ref, type));
        // Both parts are values: the imaginary one (from the shadow) goes
        // on the stack, the real one is the result.
        const TempEntry* imaginary = FindParameterShadow(e);
        if (!imaginary) EndReplayAtStandIn();
        PushTree(GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(imaginary), part), part));
        return GenUnary(O_POINTS, GenSymbolName(ref, part), part);
    }
    if (f & VR_DUMMY) {
        TreeNode* passed = GenUnary(O_POINTS, GenSymbolName(ref, TY_POINTER), TY_POINTER);
        if (f & VR_ARRAY) {
            // With DEScriptor a CHARACTER array comes as its descriptor.
            if (TypeOf(s) == kCharacter && !(f & VR_BY_VALUE) && (Options.general & GEN_DESCRIPTOR))
                passed = GenUnary(O_POINTS, passed, 40);
            return plus_offset(passed);
        }
        return plus_offset(passed);
    }
    if (f & VR_EQUIVALENCED) {
        const SymbolEntry* root = EquivalenceRoot(e);
        const StorageRecord* area = root ? StorageOf(root) : nullptr;
        if (!area) EndReplayAtStandIn();
        int64_t offset = OffsetInGroup(e);
        TreeNode* address;
        if (SymbolEntry* block = CommonBlockOfMember(root)) {
            SymbolEntry* file_block = FileCommonBlock(block);
            if (!file_block) EndReplayAtStandIn();
            address = from_base(GenSymbolName(FileSymbolRef(file_block), type), offset + area->offset);
        } else if (!IsStaticArea(root)) {
            // From the automatic area's shadow, whose byte 0 is the area's
            // lowest byte.
            TempEntry* shadow = FindAreaShadow(root);
            if (!shadow) EndReplayAtStandIn();
            address = from_base(GenSymbolName(UnitSymbolRef(shadow), type), offset - area->low);
        } else if (TypeOf(root) == kCharacter && !(root->flags & VR_ARRAY)) {
            // The root's name is its descriptor: the area starts at its data.
            HostSym root_ref = UnitSymbolRef(root);
            address = from_base(GenUnary(O_POINTS, GenSymbolName(root_ref, MapSymbolToCgType(root)), 40),
                                offset);
        } else {
            address = from_base(GenSymbolName(UnitSymbolRef(root), type), offset);
        }
        // A CHARACTER member is its own descriptor, placed with the area.
        if (character_scalar) return GenBinary(O_COMMA, address, GenSymbolName(ref, type), TY_DEFAULT);
        return address;
    }
    if ((f & VR_IN_COMMON) && !character_scalar) {
        const StorageRecord* r = StorageOf(e);
        SymbolEntry* block = CommonBlockOfMember(e);
        SymbolEntry* file_block = block ? FileCommonBlock(block) : nullptr;
        if (!r || !file_block) EndReplayAtStandIn();
        return from_base(GenSymbolName(FileSymbolRef(file_block), type), r->offset);
    }
    // An allocatable array's storage holds the data's address.
    if ((f & VR_ARRAY) && (s->typeBits & TB_ALLOCATABLE))
        return plus_offset(GenUnary(O_POINTS, GenSymbolName(ref, TY_POINTER), TY_POINTER));
    return plus_offset(GenSymbolName(ref, type));
}

TreeNode* SymbolTree(const SymbolHead* s) {
    return SymbolAccessTree(s, nullptr);
}

// ---- array descriptors ----------------------------------------------------------------

TreeNode* AddressPlusOffset(TreeNode* tree, uint32_t n) {
    return GenBinary(O_PLUS, tree, GenIntegerConst(static_cast<int32_t>(n), TY_NATIVE_INTEGER), 39);
}

// The descriptor's address: its static back handle, or the shadow of an
// automatic one.
TreeNode* ArrayDescriptorTree(const SymbolHead* array) {
    if (BackRef handle = ArrayDescriptorHandle(array)) return GenBackName(handle, 29);
    const TempEntry* shadow =
        IsTemp(array) ? nullptr : FindDescriptorShadow(static_cast<const SymbolEntry*>(array));
    if (!shadow) EndReplayAtStandIn();
    return GenSymbolName(UnitSymbolRef(shadow), 29);
}

namespace {

TreeNode* DescriptorExtent(const SymbolHead* array, int k) {
    uint32_t at = GenTypeLength(37) * static_cast<uint32_t>(k + 1) +
                  GenTypeLength(38) * static_cast<uint32_t>(k);
    return GenUnary(O_POINTS, AddressPlusOffset(ArrayDescriptorTree(array), at), 38);
}

TreeNode* DescriptorLowBound(const SymbolHead* array, const DimensionRecord* d, int k) {
    if (d->flags & (1u << k)) return GenIntegerConst(d->bounds[k].lower, TY_INT4);
    uint32_t at = static_cast<uint32_t>(k) * GenTypeLength(29);
    return GenUnary(O_POINTS, AddressPlusOffset(ArrayDescriptorTree(array), at), 37);
}

TreeNode* StrideProduct(const SymbolHead* array, int k) {
    TreeNode* product = GenIntegerConst(1, TY_INT4);
    for (int j = 0; j < k; ++j)
        product = GenBinary(O_TIMES, product, DescriptorExtent(array, j), TY_INT4);
    return product;
}

}  // namespace

// The element count: the product of the extents for bounds known at run
// time, else the constant count.
TreeNode* ArrayElementCountTree(const SymbolEntry* array) {
    const auto* d = RecordAs<DimensionRecord>(array->detail);
    if (d && (d->flags & 0x0D80)) return StrideProduct(array, DimensionCount(d));
    return GenIntegerConst(static_cast<int32_t>(ArrayElementCount(array)), TY_INT4);
}

namespace {

// 127, 128, 129 P W T: a bound of dimension k (from 1) computed at unit
// entry goes into the descriptor.
void StoreIntoDescriptor(TreeNode* address, TreeNode* value, TypeCode type) {
    GenEvalStatement(GenAssign(address, value, type));
}

struct BoundOperands {
    const SymbolEntry* array;
    const DimensionRecord* d;
    int k;  // from 0
    TreeNode* value;
};

BoundOperands ReadBoundOperands() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL) EndReplayAtStandIn();
    BoundOperands b{static_cast<const SymbolEntry*>(r.record), nullptr, IcReadWord() - 1, nullptr};
    b.d = RecordAs<DimensionRecord>(b.array->detail);
    b.value = PopValueOfIcType();
    if (!b.d || b.k < 0 || b.k >= DimensionCount(b.d)) EndReplayAtStandIn();
    return b;
}

// With BOunds the run-time library fills the descriptor (and checks it).
void FillDescriptorAtRunTime(uint16_t routine, const BoundOperands& b, TreeNode* high) {
    TreeNode* call = LookupRuntimeRoutine(routine);
    call = GenAddParm(call, high, TY_INT4);
    call = GenAddParm(call, GenIntegerConst(b.k + 1, TY_UNSIGNED), TY_UNSIGNED);
    call = GenAddParm(call, ArrayDescriptorTree(b.array), 39);
    GenEvalStatement(GenCall(call));
}

uint32_t LowBoundOffset(int k) {
    return static_cast<uint32_t>(k) * GenTypeLength(29);
}
uint32_t ExtentOffset(int k) {
    return LowBoundOffset(k) + GenTypeLength(37);
}
// The high bound of pair k in the debugger's table (HC).
uint32_t HighBoundPairOffset(const DimensionRecord* d, int k) {
    uint32_t at = static_cast<uint32_t>(DimensionCount(d)) * GenTypeLength(29);
    if (Options.general & GEN_BOUNDS) at += GenTypeLength(TY_POINTER);
    return at + static_cast<uint32_t>(k) * GenTypeLength(46) + GenTypeLength(37);
}

}  // namespace

void HandleSetLowBound() {
    BoundOperands b = ReadBoundOperands();
    StoreIntoDescriptor(AddressPlusOffset(ArrayDescriptorTree(b.array), LowBoundOffset(b.k)),
                        b.value, 37);
}

void HandleSetHighBound() {
    BoundOperands b = ReadBoundOperands();
    TreeNode* high = b.value;
    if (Options.codegen & CG_HC) {
        TreePair* copies = GenDuplicate(high);
        high = copies->second;
        StoreIntoDescriptor(
            AddressPlusOffset(ArrayDescriptorTree(b.array), HighBoundPairOffset(b.d, b.k)),
            copies->first, 45);
    }
    if (Options.general & GEN_BOUNDS) return FillDescriptorAtRunTime(RT_ADV_FILL_HI, b, high);
    TreeNode* extent =
        GenBinary(O_PLUS, GenBinary(O_MINUS, high, DescriptorLowBound(b.array, b.d, b.k), TY_INT4),
                  GenIntegerConst(1, TY_INT4), TY_INT4);
    StoreIntoDescriptor(AddressPlusOffset(ArrayDescriptorTree(b.array), ExtentOffset(b.k)), extent,
                        38);
}

void HandleSetHighBoundLowOne() {
    BoundOperands b = ReadBoundOperands();
    if (Options.general & GEN_BOUNDS) return FillDescriptorAtRunTime(RT_ADV_FILL_HI_LO1, b, b.value);
    StoreIntoDescriptor(AddressPlusOffset(ArrayDescriptorTree(b.array), ExtentOffset(b.k)), b.value,
                        38);
    StoreIntoDescriptor(AddressPlusOffset(ArrayDescriptorTree(b.array), LowBoundOffset(b.k)),
                        GenIntegerConst(1, TY_INT4), 37);
}

// The element offset, in elements, of constant subscripts trees against
// constant bounds: sum of subscript_k * stride_k minus sum of low_k *
// stride_k.
TreeNode* ConstantBoundsIndex(const DimensionRecord* d, const std::vector<TreeNode*>& subscripts) {
    int64_t stride = 1, constant = 0;
    TreeNode* offset = nullptr;
    for (size_t k = 0; k < subscripts.size(); ++k) {
        const DimensionBound& b = d->bounds[k];
        TreeNode* term = subscripts[k];
        if (stride != 1)
            term = GenBinary(O_TIMES, term, GenIntegerConst(static_cast<int32_t>(stride), TY_INT4),
                             TY_INT4);
        offset = offset ? GenBinary(O_PLUS, offset, term, TY_INT4) : term;
        constant -= static_cast<int64_t>(b.lower) * stride;
        stride *= static_cast<int64_t>(b.upper) - b.lower + 1;
    }
    if (constant != 0)
        offset = GenBinary(O_PLUS, offset, GenIntegerConst(static_cast<int32_t>(constant), TY_INT4),
                           TY_INT4);
    return offset;
}

// The subscripts of an element, each at its type word (the writer pushes
// them from the last to the first: the first is on top).
std::vector<TreeNode*> PopSubscripts(const std::vector<uint16_t>& types) {
    std::vector<TreeNode*> subscripts(types.size());
    for (size_t k = 0; k < types.size(); ++k) subscripts[k] = PopValue(MapIcTypeToCgType(types[k]));
    return subscripts;
}

// 215 P field, T...: an element of an array field, as an offset: the
// field's offset (on top) plus the element's.  212 then adds the record's
// address.
void HandleFieldArrayElement() {
    uint32_t handle = IcReadPointer();
    IcRecordRef r = IcRecordOfHandle(handle);
    std::vector<uint16_t> types(static_cast<size_t>(r.dimensions));
    for (uint16_t& t : types) t = IcReadWord();
    if (r.kind != IcRecordKind::FIELD) EndReplayAtStandIn();
    const auto* field = static_cast<const FieldRecord*>(r.record);
    const auto* d = RecordAs<DimensionRecord>(field->dimension);
    if (!d) EndReplayAtStandIn();
    TreeNode* base = PopValue(TY_INT4);
    std::vector<TreeNode*> subscripts = PopSubscripts(types);
    uint32_t element = field->kind == FK_STRUCTURE ? StructureSize(field->size) : field->size;
    TreeNode* index = GenBinary(O_TIMES, ConstantBoundsIndex(d, subscripts),
                                GenIntegerConst(static_cast<int32_t>(element), TY_INT4), TY_INT4);
    PushTree(GenBinary(O_PLUS, base, index, TY_INT4));
}

// 212 P: a field of the record: its address plus the field's offset.  A
// function's STRUCTURE result (P 0) is a value: it is stored first.
void HandleField() {
    IcPosition at = IcTell();
    if (IcReadPointer() == 0) {
        TreeNode* value = PopTree();
        TreeNode* offset = PopValue(TY_INT4);
        PushTree(GenBinary(O_PLUS, StoreInTemp(value, GenTreeType(value)), offset, 39));
        return;
    }
    IcSeek(at);
    const SymbolHead* record = SymbolOperand();
    TreeNode* address = PopTree();
    TreeNode* offset = PopValue(TY_INT4);
    TypeCode type = ClassOf(record) == SY_SUBPROGRAM ? 39 : AddressTypeOfSymbol(record);
    TreeNode* field = GenBinary(O_PLUS, address, offset, type);
    if (record->typeBits & TB_VOLATILE) field = GenMarkTree(field);
    PushTree(field);
}

TreeNode* LoadDescriptorPointer(TreeNode* descriptor) {
    return GenUnary(O_POINTS, descriptor, 40);
}

TreeNode* LoadDescriptorLength(TreeNode* descriptor) {
    return GenUnary(O_POINTS, DescriptorLengthAddress(descriptor), TY_UNSIGNED);
}

// The length of a CHARACTER symbol that only the run time knows.
TreeNode* BuildCharLength(const SymbolEntry* s) {
    if (!(s->flags & VR_ARRAY)) return LoadDescriptorLength(SymbolTree(s));
    if (s->flags & VR_BY_VALUE) return GenIntegerConst(0, TY_NATIVE_INTEGER);
    if (Options.general & GEN_DESCRIPTOR)
        return LoadDescriptorLength(
            GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(s), TY_POINTER), TY_POINTER));
    const TempEntry* hidden = FindParameterShadow(s);
    if (!hidden) EndReplayAtStandIn();
    return GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(hidden), TY_NATIVE_INTEGER),
                    TY_NATIVE_INTEGER);
}

TreeNode* ElementLength(const SymbolEntry* s) {
    uint32_t length = TypeOf(s) == kStructure ? StructureSize(s->size) : s->size;
    if (length != 0) return GenIntegerConst(static_cast<int32_t>(length), TY_NATIVE_INTEGER);
    return BuildCharLength(s);
}

// The descriptor temporary R gets the length at once; the popped address
// goes into its pointer part and R is the value.
void FillCharTemp(const SymbolHead* temp, TreeNode* length) {
    HostSym ref = UnitSymbolRef(temp);
    GenDiscard(GenAssign(DescriptorLengthAddress(GenSymbolName(ref, 28)), length, TY_NATIVE_INTEGER));
    TreeNode* address = PopTree();
    PushTree(GenLvalueAssign(GenSymbolName(ref, 28), address, TY_POINTER));
}

// 76 P T... [P]: an array element's address from the subscripts on the
// stack; a CHARACTER element's descriptor is built in the temporary that
// follows.
void HandleArrayElement() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL) EndReplayAtStandIn();
    const auto* array = static_cast<const SymbolEntry*>(r.record);
    const auto* d = RecordAs<DimensionRecord>(array->detail);
    std::vector<uint16_t> types(static_cast<size_t>(r.dimensions));
    for (uint16_t& t : types) t = IcReadWord();
    const SymbolHead* temp = TypeOf(array) == kCharacter ? SymbolOperand() : nullptr;
    if (!d) EndReplayAtStandIn();
    std::vector<TreeNode*> subscripts = PopSubscripts(types);
    TreeNode* offset = nullptr;
    if (Options.general & GEN_BOUNDS) {
        // The run-time library checks the subscripts and computes the offset.
        TreeNode* call = LookupRuntimeRoutine(RT_SUBSCRIPT);
        for (TreeNode* subscript : subscripts) call = GenAddParm(call, subscript, TY_INT4);
        call = GenAddParm(call, ArrayDescriptorTree(array), 39);
        call = GenAddParm(call, GenIntegerConst(static_cast<int32_t>(subscripts.size()), TY_NATIVE_INTEGER),
                          TY_NATIVE_INTEGER);
        offset = GenCall(call);
    } else if (d->flags & 0x0D80) {
        // Bounds known at run time: from the descriptor.
        for (int k = 0; k < static_cast<int>(subscripts.size()); ++k) {
            TreeNode* term = GenBinary(O_MINUS, subscripts[static_cast<size_t>(k)],
                                       DescriptorLowBound(array, d, k), TY_INT4);
            if (k > 0) term = GenBinary(O_TIMES, term, StrideProduct(array, k), TY_INT4);
            offset = offset ? GenBinary(O_PLUS, offset, term, TY_INT4) : term;
        }
    } else {
        offset = ConstantBoundsIndex(d, subscripts);
    }
    offset = GenBinary(O_TIMES, offset, ElementLength(array), TY_INT4);
    PushTree(SymbolAccessTree(array, offset));
    if (temp) FillCharTemp(temp, ElementLength(array));
}

// 90 P: the symbol's storage; a COMPLEX value parameter comes as its two
// part values instead.
void HandlePushSymbol() {
    size_t depth = OperandDepth();
    TreeNode* tree = SymbolTree(SymbolOperand());
    if (OperandDepth() != depth)
        PushTree(tree);
    else
        PushStorage(tree);
}

namespace {

// An assignment's source; a COMPLEX one gives its real part (the
// imaginary part is evaluated for its side effects).
TreeNode* PopSourceValue(TypeCode& source) {
    if (source < 25 || source > 27) return PopValue(source);
    ComplexParts c = PopComplexParts(source);
    GenDiscard(c.imaginary);
    source = ComplexPartTypeOf(source);
    return c.real;
}

}  // namespace

// 91 P TP: an assignment; the tree stays on the stack for 92.
void HandleStore() {
    const SymbolHead* target = SymbolOperand();
    if (const SymbolHead* result = ResultOfEntrySymbol(target)) target = result;
    uint16_t pair = IcReadWord();
    TypeCode t = MapHighTypeToCg(pair), source = MapLowTypeToCg(pair);
    if (t >= 25 && t <= 27) return StoreComplex(target, t, source);
    if (t == 39 || source == 39) EndReplayAtStandIn();  // CHARACTER moves
    TreeNode* address;
    // A statement function's value: in line (OI) it stays on the stack,
    // converted to the function's type.
    if (ClassOf(target) == SY_SUBPROGRAM && (Options.optimise & OPT_OI)) {
        TreeNode* value = PopSourceValue(source);
        PushTree(source == t ? value : GenUnary(O_CONVERT, value, t));
        return;
    }
    if (TypeOf(target) == kStructure) {
        // A record: its whole, a field or an element, whose address was
        // computed after the value; for a STRUCTURE value the type is the
        // field's structure, or the record's own.
        bool on_stack = IcReadWord() != 0;
        const StructureDef* structure = RecordAs<StructureDef>(target->size);
        if (on_stack) {
            address = PopTree();
            if (t == 47) {
                IcRecordRef r = IcRecordOfHandle(IcReadPointer());
                const auto* field = static_cast<const FieldRecord*>(r.record);
                if (r.kind == IcRecordKind::FIELD && field && field->kind == FK_STRUCTURE)
                    structure = StructureOfHandle(field->size);
            }
        } else {
            address = SymbolTree(target);
        }
        if (t == 47) {
            if (!structure || !structure->cgType) EndReplayAtStandIn();
            TypeCode id = structure->cgType;
            PushTree(GenAssign(address, GenUnary(O_POINTS, PopTree(), id), id));
            return;
        }
        PushTree(GenAssign(address, PopSourceValue(source), t));
        return;
    }
    // An element's address was computed after the value: it is on top.
    if (!IsTemp(target) && ClassOf(target) != SY_SUBPROGRAM && (target->flags & VR_ARRAY))
        address = PopTree();
    else
        address = SymbolTree(target);
    PushTree(GenAssign(address, PopSourceValue(source), t));
}

// 94 P: a CHARACTER literal pushed as an operand: its static descriptor.
void HandlePushText() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::TEXT) EndReplayAtStandIn();
    const auto* text = static_cast<const TextConstant*>(r.record);
    if (!(text->useMark & (TU_PUSHED | TU_PUSHED_AGAIN))) return;
    if (!text->handle) EndReplayAtStandIn();
    PushTree(GenBackName(text->handle, 28));
}

// 237 T: LOC, the operand's address as INTEGER.  A variable just pushed
// is its own storage (as an argument by reference is), an address or a
// CHARACTER operand's data pointer is taken as it is; only a computed value
// is stored into a pooled temporary first.
void HandleLoc() {
    uint16_t ic_type = IcReadWord();
    TypeCode type = MapIcTypeToCgType(ic_type);
    auto* top = reinterpret_cast<TreeNode*>(PeekOperand(1));
    bool address = top && HoldsAddress(top, IsStorageSlot(1));
    TreeNode* at = nullptr;
    if (ic_type == kIcCharacter) {
        at = LoadDescriptorPointer(PopTree());
    } else if (address) {
        at = PopTree();
    } else if (type >= 25 && type <= 27) {
        // A COMPLEX value: its two parts.
        ComplexParts c = PopComplexParts(type);
        at = StoreComplexInTemp(c.real, c.imaginary);
    } else {
        at = StoreInTemp(PopTree(), type);
    }
    PushTree(GenUnary(O_CONVERT, at, TY_UINT4));
}

// 241: VOLATILE marks an address.
void HandleVolatile() {
    TreeNode* operand = PopTree();
    bool storage = PoppedStorage();
    if (HoldsAddress(operand, storage)) operand = GenMarkTree(operand);
    PushOperand(reinterpret_cast<uintptr_t>(operand), storage);
}

// 189: LEN of the popped descriptor.
void HandleLength() {
    PushTree(GenUnary(O_POINTS, DescriptorLengthAddress(PopTree()), TY_UNSIGNED));
}

// 92: a statement's tree.
void HandleEvaluate() {
    GenEvalStatement(PopTree());
}

// 130: a tree evaluated for its side effects only.
void HandleDiscard() {
    GenDiscard(PopTree());
}

// 162: a placeholder the writer may overwrite.
void HandlePlaceholder() {}

// 240: the statement's temporaries become free.
void HandleStatementEnd() {
    FreeTempPoolForStatement();
}

// 100 P: a constant of the pool.
void HandlePushConstant() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::CONSTANT) EndReplayAtStandIn();
    const auto* c = static_cast<const ConstantEntry*>(r.record);
    auto integer = [&](const uint8_t* at, int size) -> TreeNode* {
        if (size == 1) return GenIntegerConst(static_cast<int8_t>(at[0]), TY_INT1);
        if (size == 2) {
            int16_t v;
            std::memcpy(&v, at, 2);
            return GenIntegerConst(v, TY_INT2);
        }
        int32_t v;
        std::memcpy(&v, at, 4);
        return GenIntegerConst(v, TY_INT4);
    };
    auto real = [&](const uint8_t* at, int code) -> TreeNode* {
        double v;
        if (code == 5) {
            float f;
            std::memcpy(&f, at, 4);
            v = f;
        } else {
            std::memcpy(&v, at, 8);
        }
        TypeCode type = code == 5 ? TY_SINGLE : TY_DOUBLE_FLOAT;
        // A decimal zero has no sign: -0.0 goes as the negation of 0.0.
        if (v == 0 && std::signbit(v))
            return GenUnary(O_UMINUS, GenFloatConst(FormatReal8Text(0.0).c_str(), type), type);
        return GenFloatConst(code == 5 ? FormatReal4Text(static_cast<float>(v)).c_str()
                                       : FormatReal8Text(v).c_str(),
                             type);
    };
    switch (c->typeCode) {
        case 0:
        case 1: {
            int32_t v = 0;
            std::memcpy(&v, c->value, std::min<size_t>(c->length, 4));
            PushTree(GenIntegerConst(v, TY_UINT1));
            break;
        }
        case 2:
        case 3:
        case 4:
            PushTree(integer(c->value, c->length));
            break;
        case 5:
        case 6:
            PushTree(real(c->value, c->typeCode));
            break;
        case 7: {
            // EXTENDED PRECISION is generated as DOUBLE PRECISION.
            long double v = 0;
            if (c->length == 8) {
                double d;
                std::memcpy(&d, c->value, 8);
                v = d;
            } else {
                std::memcpy(&v, c->value, std::min<size_t>(c->length, sizeof v));
            }
            PushTree(GenFloatConst(FormatExtendedText(v).c_str(), TY_DOUBLE_FLOAT));
            break;
        }
        case 8:
        case 9:
        case 10: {  // EXTENDED COMPLEX parts are held as DOUBLE PRECISION
            int part = c->typeCode == 8 ? 5 : 6;
            size_t half = c->typeCode == 8 ? 4 : 8;
            PushTree(real(c->value + half, part));
            PushTree(real(c->value, part));
            break;
        }
        default:
            break;  // no other kind is a value
    }
}

// 164 T: the value of RETURN n (0 at the end of a SUBROUTINE): with
// alternate returns it goes into the unit's return code, else it is
// evaluated for its side effects only.
void HandleSetReturn() {
    TreeNode* value = PopValueOfIcType();
    const SymbolHead* code = UnitHasAlternateReturns() ? HiddenVariable("$@RVAL") : nullptr;
    if (code)
        GenEvalStatement(
            GenAssign(GenSymbolName(UnitSymbolRef(code), TY_NATIVE_INTEGER), value, TY_NATIVE_INTEGER));
    else
        GenDiscard(value);
}
