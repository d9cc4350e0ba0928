// ALLOCATE, DEALLOCATE and ALLOCATED: calls of "Alloc" and "DeAlloc" and
// a test of an object's pointer.  An allocatable array holds its data
// pointer followed by a 16-bit flags word, an allocatable CHARACTER
// variable its descriptor followed by the flags word; bit 0x10 says
// allocated.
#include <span>
#include <vector>

#include "codegenif/handlers.h"
#include "codegenif/replay.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/unit_storage.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_format.h"
#include "frontend/ic_writer.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"

namespace {

constexpr int kStructure = 12;
constexpr TypeCode kDescriptor = 28;
constexpr uint16_t kRoutineAlloc = 70, kRoutineDeAlloc = 71;
constexpr int32_t kAllocatedBit = 0x10;

const SymbolEntry* ObjectOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (!r.record) return nullptr;
    if (r.kind != IcRecordKind::SYMBOL) EndReplayAtStandIn();
    return static_cast<const SymbolEntry*>(r.record);
}

bool IsArray(const SymbolEntry* s) {
    return (s->flags & VR_ARRAY) != 0;
}

// The type the object's storage starts with: the array's pointer (far
// with an ARRAY pragma), or the CHARACTER descriptor.
TypeCode StorageType(const SymbolEntry* s) {
    if (!IsArray(s)) return kDescriptor;
    const auto* d = RecordAs<DimensionRecord>(s->detail);
    return d && (d->flags & 0x1000) ? TY_FAR_POINTER : TY_POINTER;
}

// The flags word behind the pointer or descriptor.
TreeNode* AllocationFlags(const SymbolEntry* s) {
    TypeCode type = StorageType(s);
    TreeNode* name = GenSymbolName(UnitSymbolRef(s), type);
    return GenUnary(O_POINTS, AddressPlusOffset(name, GenTypeLength(type)), TY_UINT2);
}

TreeNode* PointerAddress(const SymbolEntry* s) {
    return GenSymbolName(UnitSymbolRef(s), TY_POINTER);
}

// Each object passes the address of its pointer and its flags.
TreeNode* PassObject(TreeNode* call, const SymbolEntry* s) {
    call = GenAddParm(call, PointerAddress(s), TY_POINTER);
    return GenAddParm(call, AllocationFlags(s), TY_UINT2);
}

// 70 {P object, code, 82}..., P 0, W, [code, 82]...: an object already
// allocated skips its bounds (it is still passed); objects go last first.
void HandleAllocate() {
    std::vector<const SymbolEntry*> objects;
    while (const SymbolEntry* s = ObjectOperand()) {
        LabelHandle* skip = GenNewLabel();
        TreeNode* allocated = GenBinary(O_AND, AllocationFlags(s), GenIntegerConst(kAllocatedBit, TY_UINT2),
                                        TY_UINT2);
        GenControl(O_IF_TRUE, GenCompare(O_NE, allocated, GenIntegerConst(0, TY_UINT2), TY_UINT2), skip);
        ReplayNestedCode();
        GenControl(O_LABEL, nullptr, skip);
        GenFreeLabel(skip);
        objects.push_back(s);
    }
    uint16_t w = IcReadWord();
    TreeNode* location = nullptr;
    TreeNode* stat = nullptr;
    if (!(w & IC_ALLOC_LAST)) {
        // LOCATION's sequence comes before STAT's, whatever the source's order.
        ReplayNestedCode();
        if (w & IC_ALLOC_LOCATION) {
            location = PopValue(TY_INT4);
            if (w & IC_ALLOC_STAT) {
                ReplayNestedCode();
                stat = PopTree();
            }
        } else {
            stat = PopTree();
        }
    }
    TreeNode* call = LookupRuntimeRoutine(kRoutineAlloc);
    for (size_t i = objects.size(); i-- > 0;) {
        const SymbolEntry* s = objects[i];
        if (IsArray(s)) {
            uint32_t element = TypeOf(s) == kStructure ? StructureSize(s->size) : s->size;
            const auto* d = RecordAs<DimensionRecord>(s->detail);
            call = GenAddParm(call, GenIntegerConst(static_cast<int32_t>(element), TY_INT4), TY_INT4);
            call = GenAddParm(call, GenIntegerConst(d ? DimensionCount(d) : 0, TY_NATIVE_INTEGER),
                              TY_NATIVE_INTEGER);
            call = GenAddParm(call, ArrayDescriptorTree(s), 39);
        }
        call = PassObject(call, s);
    }
    if (w & IC_ALLOC_LAST) {
        call = GenAddParm(call, GenIntegerConst(0, TY_POINTER), TY_POINTER);
    } else {
        if (w & IC_ALLOC_LOCATION) call = GenAddParm(call, location, TY_INT4);
        if (w & IC_ALLOC_STAT) call = GenAddParm(call, stat, TY_POINTER);
    }
    call = GenAddParm(call, GenIntegerConst(static_cast<int32_t>(objects.size()), TY_NATIVE_INTEGER),
                      TY_NATIVE_INTEGER);
    call = GenAddParm(call, GenIntegerConst(w, TY_UINT2), TY_UINT2);
    GenEvalStatement(GenCall(call));
}

// 71 P..., P 0, W, [code, 82]: without STAT= a null address.
void HandleDeallocate() {
    TreeNode* call = LookupRuntimeRoutine(kRoutineDeAlloc);
    int32_t count = 0;
    while (const SymbolEntry* s = ObjectOperand()) {
        call = PassObject(call, s);
        ++count;
    }
    call = GenAddParm(call, GenIntegerConst(count, TY_NATIVE_INTEGER), TY_NATIVE_INTEGER);
    TreeNode* stat = GenIntegerConst(0, TY_POINTER);
    if (IcReadWord() & IC_ALLOC_STAT) {
        ReplayNestedCode();
        stat = PopTree();
    }
    call = GenAddParm(call, stat, TY_POINTER);
    GenEvalStatement(GenCall(call));
}

// 220 W: ALLOCATED tests the pointer (a CHARACTER variable's is fetched
// from its descriptor first).
void HandleAllocated() {
    constexpr uint16_t kFetchPointer = 0x20;
    uint16_t w = IcReadWord();
    TreeNode* pointer = PopTree();
    if (w & kFetchPointer) pointer = GenUnary(O_POINTS, pointer, TY_POINTER);
    // Compared as an unsigned integer: a comparison typed as a pointer
    // would be taken for an address by the operators that fetch.
    PushTree(GenCompare(O_NE, pointer, GenIntegerConst(0, TY_POINTER), TY_UINT4));
}

// 243 P variable, T: the length of a CHARACTER*(*) object being allocated.
void HandleSetCharLength() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) EndReplayAtStandIn();
    const auto* variable = static_cast<const SymbolHead*>(r.record);
    TreeNode* length = PopValueOfIcType();
    TreeNode* descriptor = GenSymbolName(UnitSymbolRef(variable), kDescriptor);
    GenEvalStatement(GenAssign(DescriptorLengthAddress(descriptor), length, TY_NATIVE_INTEGER));
}

}  // namespace

std::span<const HandlerRow> AllocateHandlers() {
    static constexpr HandlerRow rows[] = {{70, HandleAllocate},
                                          {71, HandleDeallocate},
                                          {220, HandleAllocated},
                                          {243, HandleSetCharLength}};
    return rows;
}
