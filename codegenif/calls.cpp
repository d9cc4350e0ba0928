// Subprogram references: the call tree with its arguments as the callee's
// aux record wants them, hidden CHARACTER lengths after the arguments, the
// result on the stack; the alternate-return dispatch after a CALL.
#include "codegenif/calls.h"

#include <span>
#include <vector>

#include "codegenif/aux_records.h"
#include "codegenif/complex.h"
#include "codegenif/handlers.h"
#include "codegenif/labels.h"
#include "codegenif/replay.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/type_mapping.h"
#include "codegenif/unit_storage.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/intrinsics.h"
#include "frontend/options.h"
#include "frontend/statement_labels.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"

namespace {

constexpr int kCharacter = 11;
constexpr int kIntegerTypeCode = 4;  // the front end's INTEGER
constexpr uint16_t kIcCharacter = 12, kIcStructure = 13;
constexpr TypeCode kDescriptor = 28, kCharOperand = 39, kSegmentData = 40;
constexpr TypeCode kFar16Descriptor = 41;

const SymbolHead* SymbolOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) EndReplayAtStandIn();
    return static_cast<const SymbolHead*>(r.record);
}

bool IsDummyProcedure(const SymbolHead* s) {
    return (s->flags & VR_DUMMY) && !(s->flags & SP_INTRINSIC);
}

bool IsAddressTree(TreeNode* tree) {
    return IsMemoryCgType(GenTreeType(tree));
}

bool IsComplexIcType(uint16_t ic_type) {
    return ic_type >= 9 && ic_type <= 11;
}

// An omitted argument is passed as a null address.
TreeNode* NullArgument() {
    return GenIntegerConst(0, TY_POINTER);
}

// The type a VALUE argument passes at by the record's size bits.
TypeCode SizedValueType(uint16_t ic_type, uint16_t q, TypeCode type) {
    bool eight = (q & ARG_SIZE_8) || (q & 0x0800);
    if (ic_type >= 3 && ic_type <= 5) {
        if (q & ARG_SIZE_1) return TY_INT1;
        if (q & ARG_SIZE_2) return TY_INT2;
        if (q & ARG_SIZE_4) return TY_INT4;
    } else if (ic_type == 1 || ic_type == 2) {
        if (q & ARG_SIZE_1) return TY_UINT1;
        if (q & ARG_SIZE_2) return TY_UINT2;
        if (q & ARG_SIZE_4) return TY_UINT4;
    } else {
        if (q & ARG_SIZE_4) return TY_SINGLE;
        if (eight) return TY_DOUBLE_FLOAT;
    }
    return type;
}

struct CallSite {
    const SymbolEntry* callee;
    TreeNode* call;
    AuxRecord* aux;
    bool far16;  // the callee takes far-16 arguments
    bool intrinsic;
};

// The far-16 conversion of an argument at its type.
TreeNode* ToForeign(TreeNode* tree, TypeCode type) {
    return GenUnary(O_PTR_TO_FORIEGN, tree, type);
}

// One CHARACTER argument: its descriptor, or its data pointer with the
// length deferred behind all arguments (or no length for VALUE and DATA,
// but for an intrinsic).
void PassCharacter(CallSite& site, uint16_t q, std::vector<TreeNode*>& deferred) {
    bool descriptor = (Options.general & GEN_DESCRIPTOR) != 0;
    bool separate_length = !descriptor;
    if (site.intrinsic && (q & ARG_VALUE)) {
        // A run-time intrinsic (INDEX, LGE ...) needs the lengths: its
        // VALUE record passes numbers by value and text by descriptor.
        descriptor = true;
        separate_length = false;
    } else if (q & (ARG_VALUE | ARG_DATA)) {
        descriptor = separate_length = false;
    } else if (q & ARG_DESCRIPTOR) {
        descriptor = true;
        separate_length = false;
    } else if (q & ARG_NODESCRIPTOR) {
        descriptor = false;
        separate_length = true;
    }
    TreeNode* operand = PopTree();
    if (!operand) {
        site.call = GenAddParm(site.call, NullArgument(), TY_POINTER);
        if (separate_length) deferred.push_back(nullptr);
        return;
    }
    if (separate_length) {
        auto [kept, copy] = DuplicateTree(operand);
        operand = kept;
        deferred.push_back(copy);
    }
    TypeCode type = TY_POINTER;
    if (descriptor) {
        if (site.far16) operand = MakeFar16Descriptor(operand);
    } else {
        operand = LoadDescriptorPointer(operand);
    }
    if (q & ARG_SIZE_8) {
        operand = GenUnary(O_CONVERT, operand, TY_FAR_POINTER);
        type = TY_FAR_POINTER;
    }
    if (site.far16) operand = ToForeign(operand, type);
    site.call = GenAddParm(site.call, operand, type);
}

// The type a by-reference argument passes at: a variable's storage leaf
// (at its value type) is its address.
TypeCode ReferenceType(TreeNode* argument, bool storage) {
    return storage ? TY_POINTER : PromoteArgument(argument);
}

// One argument of word w with its pragma attribute q.
void PassArgument(CallSite& site, uint16_t w, uint16_t q, std::vector<TreeNode*>& deferred) {
    uint16_t ic_type = w & 0xFF;
    uint16_t kind = (w >> 8) & 0x7F;
    bool own_far16 = (w & 0x8000) != 0;
    bool reference_far = (q & ARG_REFERENCE) && (q & ARG_SIZE_8);
    bool foreign = site.far16;
    TreeNode* argument;
    TypeCode type;
    if (kind == 5 || kind == 6) {
        argument = PopTree();
        type = TY_CODE_PTR;
        if (site.far16 && own_far16) {
            foreign = false;
        } else if (q & ARG_SIZE_8) {
            argument = GenUnary(O_CONVERT, argument, TY_FAR_CODE_POINTER);
            type = TY_FAR_CODE_POINTER;
            foreign = false;
        }
    } else if (ic_type == kIcCharacter) {
        return PassCharacter(site, q, deferred);
    } else if (kind == 4) {
        argument = PopTree();
        type = ReferenceType(argument, PoppedStorage());
    } else if (q & ARG_VALUE) {
        foreign = false;
        if (IsComplexIcType(ic_type)) {
            // Two arguments, the real part first.
            TypeCode part = ComplexPartTypeOf(MapIcTypeToCgType(ic_type));
            ComplexParts c = PopComplexParts(MapIcTypeToCgType(ic_type));
            site.call = GenAddParm(site.call, c.real, part);
            site.call = GenAddParm(site.call, c.imaginary, part);
            return;
        }
        ArgumentOperand o = PopArgumentOperand(ic_type);
        argument = o.tree;
        type = o.type;
        if (ic_type != kIcStructure && argument) {
            TypeCode sized = SizedValueType(ic_type, q, type);
            if (sized != type) {
                argument = GenUnary(O_CONVERT, argument, sized);
                type = sized;
            } else if (site.intrinsic && (type == TY_INT1 || type == TY_INT2) &&
                       IntrinsicArgumentType(IntrinsicNumberOf(site.callee)) == kIntegerTypeCode) {
                argument = GenUnary(O_CONVERT, argument, TY_INT4);
                type = TY_INT4;
            }
        }
        type = MapArgumentCgType(type);
    } else {
        bool storage = false;
        argument = PopValueArgument(ic_type, kind, &storage);
        type = ReferenceType(argument, storage);
    }
    if (!argument) {
        argument = NullArgument();
        type = TY_POINTER;
    }
    if ((kind == 4 || !(q & ARG_VALUE)) && reference_far && kind != 5 && kind != 6) {
        argument = GenUnary(O_CONVERT, argument, TY_FAR_POINTER);
        type = TY_FAR_POINTER;
        foreign = false;
    }
    if (foreign) argument = ToForeign(argument, type);
    site.call = GenAddParm(site.call, argument, type);
}

// The result temporary's descriptor passed as an argument.
void PassResultDescriptor(CallSite& site, const SymbolHead* result) {
    TreeNode* descriptor = GenSymbolName(UnitSymbolRef(result), kDescriptor);
    if (site.far16) {
        descriptor = ToForeign(MakeFar16Descriptor(descriptor), kSegmentData);
        site.call = GenAddParm(site.call, descriptor, kSegmentData);
        return;
    }
    site.call = GenAddParm(site.call, descriptor, TY_POINTER);
}

// 119 P W [P] W... [P]: a subprogram reference.
void HandleCall() {
    const SymbolHead* head = SymbolOperand();
    if (IsTemp(head)) EndReplayAtStandIn();
    CallSite site{};
    site.callee = static_cast<const SymbolEntry*>(head);
    const SymbolEntry* callee = site.callee;
    TypeCode t = CalleeResultType(callee);
    site.aux = LookupSymbolAux(callee);
    site.far16 = (site.aux->call_class & HOST_CALL_FAR16) != 0;
    site.intrinsic = (callee->flags & SP_INTRINSIC) != 0;
    HostSym ref = UnitSymbolRef(callee);
    TreeNode* routine = IsDummyProcedure(callee)
                            ? GenUnary(O_POINTS, GenSymbolName(ref, TY_CODE_PTR), TY_CODE_PTR)
                            : GenSymbolName(ref, t);
    uint16_t n = IcReadWord();
    bool char_function = TypeOf(callee) == kCharacter && (callee->flags & SP_KIND_MASK) == SP_FUNCTION;
    bool result_after = (Options.general & GEN_DESCRIPTOR) || site.intrinsic;
    site.call = GenInitCall(routine, t, site.aux);
    const SymbolHead* result = nullptr;
    int number = site.intrinsic ? IntrinsicNumberOf(callee) : -1;
    if (number >= 0 && number < static_cast<int>(kIntrinsicCount) && IntrinsicCountClass(number) == 3) {
        // MAX0 and its kin take their argument count first.
        site.call = GenAddParm(site.call, GenIntegerConst(n, TY_NATIVE_INTEGER), TY_NATIVE_INTEGER);
    } else if (char_function && !result_after) {
        result = SymbolOperand();
        TreeNode* descriptor = GenSymbolName(UnitSymbolRef(result), kDescriptor);
        TreeNode* pointer = LoadDescriptorPointer(descriptor);
        if (site.far16) pointer = ToForeign(pointer, TY_POINTER);
        site.call = GenAddParm(site.call, pointer, TY_POINTER);
        site.call = GenAddParm(site.call,
                               LoadDescriptorLength(GenSymbolName(UnitSymbolRef(result), kDescriptor)),
                               TY_NATIVE_INTEGER);
    }
    std::vector<TreeNode*> deferred;
    for (uint16_t k = 0; k < n; ++k) PassArgument(site, IcReadWord(), AttributeAt(site.aux, k), deferred);
    for (TreeNode* copy : deferred)
        site.call = GenAddParm(site.call,
                               copy ? LoadDescriptorLength(copy) : GenIntegerConst(0, TY_NATIVE_INTEGER),
                               TY_NATIVE_INTEGER);
    if (char_function) {
        if (result_after) {
            result = SymbolOperand();
            PassResultDescriptor(site, result);
        }
        if (!result) EndReplayAtStandIn();
        PushTree(GenBinary(O_COMMA, GenCall(site.call), GenSymbolName(UnitSymbolRef(result), kDescriptor),
                           kCharOperand));
        return;
    }
    TreeNode* value = GenCall(site.call);
    if (t >= 25 && t <= 27)
        PushComplexParts(value, t);
    else
        PushTree(value);
}

// 131 W P...: the alternate-return dispatch on the CALL's value: the k-th
// label for k, the next statement otherwise.
void HandleAlternateReturn() {
    IcPosition labels = IcTell();
    uint16_t n = IcReadWord();
    SelectRecord* select = GenSelectInit();
    for (uint16_t k = 1; k <= n; ++k) {
        const auto* label = static_cast<const LabelEntry*>(IcRecordOfHandle(IcReadPointer()).record);
        GenSelectCase(select, CodeLabelOfStatement(label), k);
    }
    LabelHandle* next = GenNewLabel();
    GenSelectOther(select, next);
    GenSelect(select, PopValue(TY_NATIVE_INTEGER));
    GenControl(O_LABEL, nullptr, next);
    GenFreeLabel(next);
    IcSeek(labels);
    n = IcReadWord();
    for (uint16_t k = 0; k < n; ++k)
        CountLabelReference(
            static_cast<LabelEntry*>(const_cast<void*>(IcRecordOfHandle(IcReadPointer()).record)));
}

// 132: an omitted operand.
void HandlePushNull() {
    PushTree(nullptr);
}

// 157 P symbol, P temp: a CHARACTER constant argument's descriptor.
void HandleCharConstantArgument() {
    const SymbolHead* symbol = SymbolOperand();
    const SymbolHead* temp = SymbolOperand();
    if (IsTemp(symbol)) EndReplayAtStandIn();
    FillCharTemp(temp, ElementLength(static_cast<const SymbolEntry*>(symbol)));
}

// 242 P field, P temp: an evaluated CHARACTER argument of the field's length.
void HandleCharExpressionArgument() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    const SymbolHead* temp = SymbolOperand();
    if (r.kind != IcRecordKind::FIELD || !r.record) EndReplayAtStandIn();
    const auto* field = static_cast<const FieldRecord*>(r.record);
    FillCharTemp(temp, GenIntegerConst(static_cast<int32_t>(field->size), TY_NATIVE_INTEGER));
}

}  // namespace

TypeCode CalleeResultType(const SymbolEntry* callee) {
    uint16_t kind = callee->flags & SP_KIND_MASK;
    if (kind == SP_SUBROUTINE || kind == SP_PROGRAM) return TY_NATIVE_INTEGER;
    if (TypeOf(callee) == kCharacter) return TY_NATIVE_INTEGER;
    return MapSymbolToCgType(callee);
}

TypeCode PromoteArgument(TreeNode* tree) {
    // An omitted argument is passed as a null address.
    if (!tree) return TY_POINTER;
    TypeCode type = GenTreeType(tree);
    if (type >= 47 || GenTypeLength(type) < GenTypeLength(TY_POINTER)) return TY_POINTER;
    return type;
}

TreeNode* PopValueArgument(uint16_t ic_type, uint16_t kind, bool* storage) {
    if (IsComplexIcType(ic_type)) {
        TreeNode* top = PopTree();
        bool marked = PoppedStorage();
        if (!top || IsAddressTree(top) || (kind >= 1 && kind <= 4)) {
            if (storage) *storage = marked;
            return top;
        }
        PushTree(top);
        ComplexParts c = PopComplexParts(MapIcTypeToCgType(ic_type));
        return StoreComplexInTemp(c.real, c.imaginary);
    }
    TreeNode* operand = PopTree();
    bool marked = PoppedStorage();
    if (!operand || (kind >= 1 && kind <= 4) || (!marked && IsAddressTree(operand))) {
        if (storage) *storage = marked;
        return operand;
    }
    TypeCode type = MapIcTypeToCgType(ic_type);
    if (type >= 47) type = GenTreeType(operand);
    // A variable as an expression (kind 0) passes a copy of its value.
    if (marked) operand = GenUnary(O_POINTS, operand, type);
    return StoreInTemp(operand, type);
}

ArgumentOperand PopArgumentOperand(uint16_t ic_type) {
    TypeCode type = MapIcTypeToCgType(ic_type);
    TreeNode* operand = PopTree();
    if (!operand) return {nullptr, TY_POINTER};
    TypeCode own = GenTreeType(operand);
    if (!IsMemoryCgType(own)) {
        TypeCode at = type >= 47 ? own : type;
        return {PoppedStorage() ? GenUnary(O_POINTS, operand, at) : operand, at};
    }
    if (IsAggregateCgType(own)) {
        // A structure passes at its own type id.
        TypeCode at = type >= 47 ? own : type;
        return {GenUnary(O_POINTS, operand, at), at};
    }
    return {operand, own};
}

TreeNode* MakeFar16Descriptor(TreeNode* descriptor) {
    OperandName* temp = TakePooledTemp(kFar16Descriptor);
    auto [for_length, for_pointer] = DuplicateTree(descriptor);
    GenDiscard(GenAssign(GenTempName(temp, TY_UINT2), LoadDescriptorLength(for_length), TY_UINT2));
    TreeNode* pointer_part = GenBinary(O_PLUS, GenTempName(temp, kFar16Descriptor),
                                       GenIntegerConst(static_cast<int32_t>(GenTypeLength(TY_UINT2)),
                                                       TY_NATIVE_INTEGER),
                                       kCharOperand);
    GenDiscard(GenAssign(pointer_part,
                         GenUnary(O_PTR_TO_FORIEGN, LoadDescriptorPointer(for_pointer), kSegmentData),
                         kSegmentData));
    return GenTempName(temp, kFar16Descriptor);
}

std::span<const HandlerRow> CallHandlers() {
    static constexpr HandlerRow rows[] = {{119, HandleCall},
                                          {131, HandleAlternateReturn},
                                          {132, HandlePushNull},
                                          {157, HandleCharConstantArgument},
                                          {242, HandleCharExpressionArgument}};
    return rows;
}
