// Tree translation: a dispatcher on the node class, one routine per class,
// the lowering of calls, far pointer values and bit-field stores, and the
// search for the storage an address refers to.  The translation emits
// nothing itself: the back end's builder appends the instructions.  Every
// node is freed once translated, so a tree is translated only once.
// Order: at a binary or comparison node the larger subtree goes first (the
// left one on a tie); calls are evaluated before the arguments that hold
// them are set up; assignments evaluate the source before the address.
#include "cg/translate.h"

#include "cg/decimal.h"
#include "cg/host.h"
#include "cg/inline_frames.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/progress.h"
#include "cg/routine_phases.h"
#include "cg/stack_guard.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"

namespace {
// The parameter chain of the call being emitted, for FreeCallParms.
TreeNode* pending_call_parms = nullptr;

constexpr uint32_t SW_TRUST_NAMES = 0x20000000;
constexpr uint32_t kCallClassByAddress = 0x04;
constexpr uint32_t kCallClassInline = 0x08;
// The address-base cache: 0 not yet searched, 1 searched and none.
constexpr uintptr_t kNoBase = 1;

uint8_t address_wanted = 0;

OperandDesc* Dispatch(TreeNode* tree);

void* DispatchThunk(void* tree) {
    return Dispatch(static_cast<TreeNode*>(tree));
}

OperandDesc* Guarded(TreeNode* tree) {
    auto* desc = static_cast<OperandDesc*>(CallWithStackGuard(DispatchThunk, tree));
    return desc != nullptr ? desc : MakeIntConstOperandDesc(0, DefaultIntegerType());
}

OperandDesc* TranslateIn(TreeNode* tree, uint8_t state) {
    uint8_t saved = address_wanted;
    address_wanted = state;
    OperandDesc* desc = Guarded(tree);
    address_wanted = saved;
    return desc;
}

void Discard(OperandDesc* desc) {
    DiscardOperandDesc(desc);
}

OperandDesc* Wanted(OperandDesc* desc) {
    SetDescFlags(desc, DESC_VALUE_WANTED, true);
    return desc;
}

OperandDesc* IntConst(int64_t value, const TypeRecord* type) {
    return MakeIntConstOperandDesc(static_cast<int32_t>(value), type);
}

TypeRecord* UnsignedTypeOfLength(uint32_t length) {
    return LookupType(length == 1 ? TY_UINT1 : length == 2 ? TY_UINT2 : TY_UINT4);
}

bool IsConstDesc(const OperandDesc* desc) {
    return GetDescKind(desc) == NF_CONS && GetDescConstName(desc)->c.value != nullptr;
}

// Two operands in count order: the larger subtree first, the left one on a
// tie.
void TranslatePair(TreeNode* node, OperandDesc** left, OperandDesc** right) {
    if (node->right->count > node->left.node->count) {
        *right = TranslateValueTree(node->right);
        *left = TranslateValueTree(node->left.node);
    } else {
        *left = TranslateValueTree(node->left.node);
        *right = TranslateValueTree(node->right);
    }
}

// ---- the address base
OperandName* BaseOf(TreeNode* tree);

void* BaseThunk(void* tree) {
    return BaseOf(static_cast<TreeNode*>(tree));
}
OperandName* GuardedBase(TreeNode* tree) {
    if (tree == nullptr) return nullptr;
    return static_cast<OperandName*>(CallWithStackGuard(BaseThunk, tree));
}

bool TrustNames() {
    return (cg_options.switches & SW_TRUST_NAMES) != 0;
}

OperandName* CheckNameDirect(const OperandDesc* desc) {
    if (desc == nullptr || GetDescKind(desc) != NF_ADDR) return nullptr;
    AddressClass cls = GetDescAddressClass(desc);
    if (cls == CL_ADDR_GLOBAL || cls == CL_ADDR_TEMP) return GetDescName(desc);
    if (cls == CL_POINTER && TrustNames()) return GetDescName(desc);
    return nullptr;
}

// The storage a pointer loaded from memory refers to (O_POINTS over the
// operand); a comma yields its second operand, a side effect its first.
OperandName* LoadedBase(TreeNode* operand) {
    switch (operand->cls) {
        case TN_LV_ASSIGN:
        case TN_LV_OP_ASSIGN:
            return GuardedBase(operand->right);
        case TN_COMMA:
            return LoadedBase(operand->right);
        case TN_SIDE_EFFECT:
            return LoadedBase(operand->left.node);
        case TN_LEAF: {
            OperandName* name = GetDescName(operand->left.desc);
            if (name == nullptr || name->cls == N_CONSTANT) return nullptr;
            if (name->cls != N_TEMP) return name;
            if (name->t.symbol == 0 || (name->t.temp_flags & TEMP_HOLDS_NAME) != 0) return nullptr;
            auto shadow =
                static_cast<SymbolRef>(HostAuxInfo(name->t.symbol, HostAuxRequest::SymbolShadow));
            return MakeSymbolTempSized(shadow, name->type_class, name->size);
        }
        default:
            return nullptr;
    }
}

OperandName* SearchBase(TreeNode* tree) {
    if (tree->cls == TN_LEAF) return CheckNameDirect(tree->left.desc);
    if (tree->cls == TN_COMMA) return GuardedBase(tree->right);
    if (tree->cls == TN_SIDE_EFFECT) return GuardedBase(tree->left.node);
    if (!IsPointerType(tree->type)) return nullptr;
    switch (tree->cls) {
        case TN_BINARY:
            if (tree->op == O_CONVERT) return nullptr;
            if (OperandName* base = GuardedBase(tree->right)) return base;
            return GuardedBase(tree->left.node);
        case TN_LV_ASSIGN:
        case TN_LV_OP_ASSIGN:
            return GuardedBase(tree->right);
        case TN_UNARY:
            if (tree->op == O_PTR_TO_NATIVE || tree->op == O_PTR_TO_FORIEGN ||
                tree->op == O_CONVERT)
                return GuardedBase(tree->left.node);
            if (tree->op == O_POINTS && TrustNames()) return LoadedBase(tree->left.node);
            return nullptr;
        default:
            return nullptr;
    }
}

OperandName* BaseOf(TreeNode* tree) {
    // A call's head keeps its aux record in the word; parameters their base.
    if (tree->cls == TN_CALL || tree->cls == TN_PARM) return nullptr;
    if (tree->address_base == 0) {
        OperandName* base = SearchBase(tree);
        tree->address_base = base != nullptr ? reinterpret_cast<uintptr_t>(base) : kNoBase;
    }
    return tree->address_base == kNoBase ? nullptr
                                         : reinterpret_cast<OperandName*>(tree->address_base);
}

// ---- class routines
OperandDesc* TranslateUnary(TreeNode* node) {
    TreeNode* operand = node->left.node;
    TypeRecord* type = node->type;
    OperandDesc* result;
    if (node->op == O_POINTS) {
        result = ConvertOperand(O_POINTS, TranslateAddressTree(operand), type);
    } else if (node->op == O_CONVERT) {
        OperandDesc* value = TranslateValueTree(operand);
        result = ConvertOperandType(value, type);
    } else {
        result =
            ConvertOperand(static_cast<TreeOperator>(node->op), TranslateValueTree(operand), type);
    }
    if (node->flags & TF_NARROWED) FlagDescResult(result);
    return Wanted(result);
}

OperandDesc* BuildFarPointerValue(OperandDesc* offset, OperandDesc* segment, TypeRecord* type) {
    OperandName* temp = AllocTempForType(type);
    TypeRecord* near = LookupType(TY_NEAR_POINTER);
    TypeRecord* word = LookupType(TY_UINT2);
    auto at = [&](int32_t offset_in, const TypeRecord* t) {
        return MakeTempOperandDesc(
            MakeTempPartSized(temp, offset_in, GetTypeClass(t), static_cast<int32_t>(t->length)),
            DataPointerType());
    };
    uint32_t code = GetDescType(segment)->refno;
    bool address =
        GetDescKind(segment) == NF_ADDR && (GetDescAddressClass(segment) == CL_ADDR_GLOBAL ||
                                            GetDescAddressClass(segment) == CL_ADDR_TEMP);
    if (address) {
        OperandName* seg = MakeSegmentOfOperand(GetDescName(segment));
        DiscardOperandDesc(segment);
        ReleaseOperandDesc(BuildAssignment(at(0, near), offset, near));
        ReleaseOperandDesc(BuildAssignment(at(static_cast<int32_t>(near->length), word),
                                           MakeOperandDescFromName(seg, word), word));
    } else if (code == TY_FAR_POINTER || code == TY_HUGE_POINTER || code == TY_FAR_CODE_POINTER) {
        ReleaseOperandDesc(BuildAssignment(at(0, type), segment, type));
        ReleaseOperandDesc(BuildAssignment(at(0, near), offset, near));
    } else {
        ReleaseOperandDesc(BuildAssignment(at(0, near), offset, near));
        ReleaseOperandDesc(
            BuildAssignment(at(static_cast<int32_t>(near->length), word), segment, word));
    }
    return Wanted(ConvertOperand(O_POINTS, MakeTempOperandDesc(temp, DataPointerType()), type));
}

OperandDesc* TranslateBinary(TreeNode* node) {
    OperandDesc* left;
    OperandDesc* right;
    TranslatePair(node, &left, &right);
    auto op = static_cast<TreeOperator>(node->op);
    TypeRecord* type = node->type;
    if (IsConstDesc(left) && IsConstDesc(right)) {
        TreeNode* a =
            MakeConstLeaf(GetDescConstName(left), const_cast<TypeRecord*>(GetDescType(left)));
        TreeNode* b =
            MakeConstLeaf(GetDescConstName(right), const_cast<TypeRecord*>(GetDescType(right)));
        if (TreeNode* folded = FoldBinary(op, a, b, type)) {
            ReleaseOperandDesc(left);
            ReleaseOperandDesc(right);
            return TranslateValueTree(folded);
        }
        FreeTreeNode(a);
        FreeTreeNode(b);
    }
    if (op == O_CONVERT) return BuildFarPointerValue(left, right, type);
    if (node->flags & TF_NARROWED) {
        uint8_t saved = address_wanted;
        address_wanted = 0;
        OperandDesc* result = BuildBinaryOp(op, left, right, type, false);
        address_wanted = saved;
        FlagDescResult(result);
        return Wanted(result);
    }
    return Wanted(BuildBinaryOp(op, left, right, type, true));
}

OperandDesc* KnownFlow(bool value, LabelHandle* entry) {
    OperandDesc* known =
        MakeFlowValue(IntConst(value ? 1 : 0, DefaultIntegerType()), DefaultIntegerType());
    return MakeTestFlow(known, entry);
}

OperandDesc* TranslateCompare(TreeNode* node) {
    // Where the test begins: a compound condition sends an earlier test's
    // edge here (the routine's own label would restart the routine).
    LabelHandle* entry = GetCurrentBlockLabel();
    auto op = static_cast<TreeOperator>(node->op);
    TreeNode* left = node->left.node;
    TreeNode* right = node->right;
    // A boolean value tested against a constant keeps, inverts or
    // replaces its flow value.
    if (left->cls == TN_FLOW_OUT && IsConstLeaf(right)) {
        BooleanCompare decision = DecideCompareWithBoolean(op, right, left->type);
        if (decision != BooleanCompare::kUnknown) {
            FreeTree(right);
            TreeNode* flow = left->left.node;
            FreeTreeNode(left);
            OperandDesc* value = TranslateValueTree(flow);
            if (decision == BooleanCompare::kSame) return value;
            if (decision == BooleanCompare::kInverted)
                return PlaceFlowTargets(O_FLOW_NOT, value, nullptr);
            Discard(value);
            return KnownFlow(decision == BooleanCompare::kAlwaysTrue, entry);
        }
    }
    OperandDesc* a;
    OperandDesc* b;
    TranslatePair(node, &a, &b);
    const TypeRecord* type = GetDescType(a);
    return BuildCompareBranch(op, a, b, entry, type);
}

// ---- bit fields
struct Field {
    uint32_t start;
    uint32_t width;
    uint32_t length;
    uint64_t mask;  // width bits at the start bit
    uint64_t width_mask;
    TypeRecord* word_type;
};

Field FieldOf(const TreeNode* field) {
    Field f{};
    f.start = field->extra.bits.start;
    f.width = field->extra.bits.width;
    f.length = field->type->length <= 4 ? field->type->length : 4;
    f.width_mask = f.width >= 32 ? 0xFFFFFFFFull : (1ull << f.width) - 1;
    f.mask = (f.width_mask << f.start) & 0xFFFFFFFFull;
    f.word_type = UnsignedTypeOfLength(f.length);
    return f;
}

// The field's value from its word's address (the address is consumed).
OperandDesc* ExtractField(OperandDesc* address, const Field& f, bool sign_extend,
                          TypeRecord* type) {
    OperandDesc* word = ConvertOperand(O_POINTS, address, f.word_type);
    if (f.start == 0 && !sign_extend)
        return BuildBinaryOp(O_AND, word, IntConst(static_cast<int64_t>(f.mask), f.word_type),
                             f.word_type, true);
    uint32_t bits = f.length * 8;
    TypeRecord* shift_type = sign_extend ? const_cast<TypeRecord*>(type) : f.word_type;
    OperandDesc* up = word;
    if (bits - f.width - f.start != 0)
        up = BuildBinaryOp(O_LSHIFT, word, IntConst(bits - f.width - f.start, f.word_type),
                           f.word_type, true);
    if (sign_extend) up = ConvertOperandType(up, shift_type);
    return BuildBinaryOp(O_RSHIFT, up, IntConst(bits - f.width, shift_type), shift_type, true);
}

OperandDesc* TranslateBitRvalue(TreeNode* node) {
    Field f = FieldOf(node);
    OperandDesc* address = TranslateAddressTree(node->left.node);
    return Wanted(ExtractField(address, f, node->extra.bits.sign_extend != 0, node->type));
}

// Assignment (op O_NOP), operator assignment or its post form into a bit
// field: the word is loaded, the field cleared and the new bits OR-ed in.
OperandDesc* StoreBitField(TreeNode* node, TreeOperator op, bool post) {
    TreeNode* field = node->left.node;
    Field f = FieldOf(field);
    bool sign = IsSignedType(field->type);
    OperandDesc* address = TranslateAddressTree(field->left.node);
    FreeTreeNode(field);
    OperandDesc* old = nullptr;
    if (op != O_NOP || post) old = ExtractField(CopyOperandDesc(address), f, sign, node->type);
    OperandDesc* value = TranslateValueTree(node->right);
    if (op != O_NOP) value = BuildBinaryOp(op, CopyOperandDesc(old), value, node->type, true);
    value = ConvertOperandType(value, f.word_type);
    OperandDesc* bits;
    bool clear = true;
    bool add = true;
    if (IsConstDesc(value)) {
        uint64_t c = static_cast<uint32_t>(
            TruncateConstantToType(GetDescConstName(value)->c.value, f.word_type));
        ReleaseOperandDesc(value);
        uint64_t field_bits = c & f.width_mask;
        clear = field_bits != f.width_mask;
        add = field_bits != 0;
        bits = IntConst(static_cast<int64_t>(field_bits), f.word_type);
    } else {
        bits =
            BuildBinaryOp(O_AND, value, IntConst(static_cast<int64_t>(f.width_mask), f.word_type),
                          f.word_type, true);
        bits = EvaluateIntoName(bits);
    }
    OperandDesc* word = ConvertOperand(O_POINTS, CopyOperandDesc(address), f.word_type);
    if (clear)
        word = BuildBinaryOp(O_AND, word,
                             IntConst(static_cast<int64_t>(~f.mask & 0xFFFFFFFFull), f.word_type),
                             f.word_type, true);
    if (add) {
        OperandDesc* shifted = CopyOperandDesc(bits);
        if (f.start != 0)
            shifted =
                BuildBinaryOp(O_LSHIFT, shifted, IntConst(f.start, f.word_type), f.word_type, true);
        word = BuildBinaryOp(O_OR, word, shifted, f.word_type, true);
    }
    ReleaseOperandDesc(BuildAssignment(address, word, f.word_type));
    if (post) {
        ReleaseOperandDesc(bits);
        return Wanted(old);
    }
    if (old != nullptr) ReleaseOperandDesc(old);
    return Wanted(ConvertOperandType(bits, node->type));
}

OperandDesc* TranslateAssign(TreeNode* node) {
    TypeRecord* type = node->extra.assign_type != nullptr ? node->extra.assign_type : node->type;
    if (node->left.node->cls == TN_BIT_LVALUE) return StoreBitField(node, O_NOP, false);
    OperandDesc* source = TranslateValueTree(node->right);
    OperandDesc* destination = TranslateAddressTree(node->left.node);
    OperandDesc* lvalue = node->cls == TN_LV_ASSIGN ? DuplicateOperandDesc(destination) : nullptr;
    OperandDesc* stored = BuildAssignment(destination, source, type);
    if (lvalue != nullptr) {
        ReleaseOperandDesc(stored);
        return Wanted(lvalue);
    }
    // The stored value is wanted only by an enclosing tree.
    if ((node->flags & TF_VALUE_WANTED) == 0) return stored;
    OperandDesc* value = EvaluateIntoName(CopyOperandDesc(stored));
    ReleaseOperandDesc(stored);
    return Wanted(value);
}

OperandDesc* TranslateOpAssign(TreeNode* node) {
    auto op = static_cast<TreeOperator>(node->op);
    TypeRecord* assign_type =
        node->extra.assign_type != nullptr ? node->extra.assign_type : node->type;
    bool post = node->cls == TN_POST_OP_ASSIGN;
    if (node->left.node->cls == TN_BIT_LVALUE) return StoreBitField(node, op, post);
    OperandDesc* destination = TranslateAddressTree(node->left.node);
    OperandDesc* source = TranslateValueTree(node->right);
    if (post) {
        OperandName* temp = AllocTempForType(node->type);
        OperandDesc* old = ConvertOperand(O_POINTS, CopyOperandDesc(destination), node->type);
        ReleaseOperandDesc(
            BuildAssignment(MakeTempOperandDesc(temp, DataPointerType()), old, node->type));
        ReleaseOperandDesc(BuildBinaryOpInTemp(op, destination, source, node->type, assign_type));
        return Wanted(
            ConvertOperand(O_POINTS, MakeTempOperandDesc(temp, DataPointerType()), node->type));
    }
    OperandDesc* lvalue =
        node->cls == TN_LV_OP_ASSIGN ? DuplicateOperandDesc(destination) : nullptr;
    OperandDesc* result = BuildBinaryOpInTemp(op, destination, source, node->type, assign_type);
    if (lvalue != nullptr) {
        ReleaseOperandDesc(result);
        return Wanted(lvalue);
    }
    return Wanted(result);
}

// ---- calls
uint32_t CallClassOf(AuxRecord* aux) {
    if (aux == nullptr) return 0;
    uintptr_t word = HostAuxInfo(reinterpret_cast<uintptr_t>(aux), HostAuxRequest::CallClass);
    return word != 0 ? *reinterpret_cast<const uint32_t*>(word) : 0;
}

// A call whose routine may not keep the stack pointer (or an O_SLACK_29
// node) must run before any argument of the enclosing call is placed.
bool NeedsEarlyEvaluation(const TreeNode* tree);

void* EarlyThunk(void* tree) {
    return reinterpret_cast<void*>(
        static_cast<uintptr_t>(NeedsEarlyEvaluation(static_cast<const TreeNode*>(tree))));
}
bool GuardedEarly(const TreeNode* tree) {
    return tree != nullptr &&
           CallWithStackGuard(EarlyThunk, const_cast<TreeNode*>(tree)) != nullptr;
}

bool NeedsEarlyEvaluation(const TreeNode* tree) {
    switch (tree->cls) {
        case TN_LEAF:
        case TN_CONS:
        case TN_BIT_LVALUE:
        case TN_CALLBACK:
        case TN_HANDLE:
        case TN_PATCH:
            return false;
        case TN_CALL: {
            const TreeNode* head = tree->left.node;
            uintptr_t aux = head->address_base;
            uintptr_t set = aux != 0 ? HostAuxInfo(aux, HostAuxRequest::ModifiedRegisters) : 0;
            RegisterSet regs = set != 0 ? *reinterpret_cast<const RegisterSet*>(set) : 0;
            if ((regs & GetStackPointerRegister()) == 0) return true;
            return GuardedEarly(tree->right) || GuardedEarly(head->left.node);
        }
        case TN_UNARY:
            if (tree->op == O_SLACK_29) return true;
            return GuardedEarly(tree->left.node);
        case TN_PARM:
            return GuardedEarly(tree->left.node) || GuardedEarly(tree->right);
        case TN_LABEL_INVOKE:
            return GuardedEarly(tree->left.node != nullptr ? tree->left.node->right : nullptr) ||
                   GuardedEarly(tree->right);
        default:
            return ((tree->flags & TF_HAS_LEFT) && GuardedEarly(tree->left.node)) ||
                   GuardedEarly(tree->right);
    }
}

// The argument's value in a temporary; the argument becomes a load of it.
void EvaluateArgumentEarly(TreeNode* parm) {
    TreeNode* argument = parm->left.node;
    TypeRecord* type = argument->type;
    OperandName* temp = AllocTempForType(type);
    temp->t.usage |= USE_IN_OTHER;
    ReleaseOperandDesc(BuildAssignment(MakeTempOperandDesc(temp, DataPointerType()),
                                       TranslateValueTree(argument), type));
    TreeNode* leaf = MakeLeafTree(MakeTempOperandDesc(temp, DataPointerType()));
    parm->left.node = MakeTreeNode(TN_UNARY, O_POINTS, leaf, nullptr, type);
}

// A routine value passed with its frame: the routine's address and the
// frame-base register behind it, in one temporary.
OperandDesc* RoutineWithFrame(OperandDesc* routine_value, const TypeRecord* type) {
    const TypeRecord* pointer = DataPointerType();
    TypeRecord* word = LookupType(TY_UINT4);
    auto offset = static_cast<int32_t>(pointer->length);
    OperandName* pair =
        AllocTempName(TypeClass::XX, offset + static_cast<int32_t>(WordsToBytes(1)));
    pair->t.usage |= USE_IN_OTHER;
    auto part = [&](int32_t at, const TypeRecord* t) {
        return MakeTempOperandDesc(
            MakeTempPartSized(pair, at, GetTypeClass(t), static_cast<int32_t>(t->length)),
            DataPointerType());
    };
    ReleaseOperandDesc(BuildAssignment(part(0, pointer), routine_value, pointer));
    ReleaseOperandDesc(
        BuildAssignment(part(offset, word),
                        MakeOperandDescFromName(MakeRegName(GetFrameBaseRegister()), word), word));
    return ConvertOperand(O_POINTS, MakeTempOperandDesc(pair, DataPointerType()), type);
}

OperandDesc* TranslateCall(TreeNode* call) {
    TreeNode* head = call->left.node;
    auto* aux = reinterpret_cast<AuxRecord*>(head->address_base);
    auto aux_word = reinterpret_cast<uintptr_t>(aux);
    bool has_aux = aux != nullptr && HostAuxInfo(aux_word, HostAuxRequest::InlineCode) != 0;
    uint32_t call_class = CallClassOf(aux);
    bool inline_call = (call_class & kCallClassInline) != 0;
    CallRecord* record = nullptr;
    if (inline_call) {
        SymbolRef symbol = 0;
        TreeNode* target = head->left.node;
        if (target->cls == TN_LEAF) {
            OperandName* name = GetDescName(target->left.desc);
            if (name != nullptr && name->cls == N_MEMORY && name->v.mem_class == 0)
                symbol = static_cast<SymbolRef>(name->v.symbol);
        }
        Discard(TranslateValueTree(target));
        OpenInlineFrame(aux, symbol);
    } else {
        record = NewCallRecord(TranslateValueTree(head->left.node), call->type, aux);
    }
    FreeTreeNode(head);
    TreeNode* chain = call->right;
    for (TreeNode* p = chain; p != nullptr; p = p->right) {
        if (GuardedEarly(p->left.node)) EvaluateArgumentEarly(p);
    }
    for (TreeNode* p = chain; p != nullptr; p = p->right) {
        TreeNode* argument = p->left.node;
        OperandName* base = FindAddressBase(argument);
        p->left.node = nullptr;
        p->flags &= ~TF_HAS_LEFT;
        p->address_base = reinterpret_cast<uintptr_t>(base);
        OperandDesc* desc;
        const TypeRecord* type;
        if (call_class & kCallClassByAddress) {
            if (argument->cls == TN_UNARY && argument->op == O_POINTS) {
                desc = TranslateAddressTree(argument->left.node);
                FreeTreeNode(argument);
            } else {
                TypeRecord* value_type = argument->type;
                OperandDesc* value = TranslateAddressTree(argument);
                OperandName* temp = AllocTempForType(value_type);
                temp->t.usage |= USE_IN_OTHER;
                ReleaseOperandDesc(BuildAssignment(MakeTempOperandDesc(temp, DataPointerType()),
                                                   value, value_type));
                desc = MakeTempOperandDesc(temp, DataPointerType());
            }
            type = DataPointerType();
            p->type = DataPointerType();
        } else {
            desc = TranslateValueTree(argument);
            type = p->type != VoidType() ? p->type : GetDescType(desc);
            if (type->refno == TY_PROC_PARM && GetDescType(desc) != type)
                desc = RoutineWithFrame(desc, type);
        }
        if (!has_aux && !inline_call) type = SelectParmType(record, type, call_class);
        desc = Wanted(ConvertOperandType(desc, type));
        if (inline_call)
            QueueInlineArgument(desc);
        else
            AddCallParameter(record, desc);
    }
    OperandDesc* result;
    if (inline_call) {
        result = EndInlineCall(call, call->type);
        pending_call_parms = chain;
    } else {
        // Set only now: the arguments' own calls have been translated.
        pending_call_parms = chain;
        bool wanted = (call->flags & TF_VALUE_WANTED) != 0;
        result = BuildCallSequence(record, wanted, has_aux);
        // The sequence answers the result temporary's address: the call's
        // value is what it holds, read at the call's type (a structure
        // stays an address).
        const TypeRecord* type =
            call->type->refno == TY_DEFAULT ? LookupType(TY_NATIVE_INTEGER) : call->type;
        if (wanted && type != VoidType() && type->length != 0 &&
            GetTypeClass(type) != TypeClass::XX)
            result = ConvertOperand(O_POINTS, result, type);
    }
    FreeCallParms();
    FreeTreeNode(call);
    return Wanted(result);
}

OperandDesc* TranslateChoose(TreeNode* node) {
    TypeRecord* type = node->type;
    TreeNode* pair = node->right;
    LabelHandle* false_label = MakeCodeLabel();
    LabelHandle* end_label = MakeCodeLabel();
    BranchOnTree(O_IF_FALSE, node->left.node, false_label, false);
    OperandName* temp = AllocTempForType(type);
    temp->t.usage |= USE_IN_OTHER;
    ReleaseOperandDesc(BuildAssignment(MakeTempOperandDesc(temp, DataPointerType()),
                                       TranslateValueTree(pair->left.node), type));
    EmitFlowControl(O_GOTO, nullptr, end_label);
    EmitFlowControl(O_LABEL, nullptr, false_label);
    MarkLabelDone(false_label);
    ReleaseOperandDesc(BuildAssignment(MakeTempOperandDesc(temp, DataPointerType()),
                                       TranslateValueTree(pair->right), type));
    EmitFlowControl(O_LABEL, nullptr, end_label);
    MarkLabelDone(end_label);
    FreeTreeNode(pair);
    return Wanted(ConvertOperand(O_POINTS, MakeTempOperandDesc(temp, DataPointerType()), type));
}

OperandDesc* TranslateLabelInvoke(TreeNode* node) {
    TreeNode* pair = node->left.node;
    if (pair->right != nullptr) Discard(TranslateValueTree(pair->right));
    EmitFlowControl(O_INVOKE_LABEL, nullptr, pair->left.label);
    FreeTreeNode(pair);
    OperandName* temp = AllocTempForType(node->type);
    temp->t.usage |= USE_IN_OTHER;
    return BuildAssignment(MakeTempPointerDesc(temp), TranslateValueTree(node->right), node->type);
}

OperandDesc* TranslateCallback(TreeNode* node) {
    TreeNode* routine_handle = node->left.node;
    TreeNode* data_handle = node->right;
    auto callback = reinterpret_cast<void (*)(void*)>(routine_handle->left.handle);
    if (callback != nullptr) callback(data_handle != nullptr ? data_handle->left.handle : nullptr);
    FreeTreeNode(routine_handle);
    if (data_handle != nullptr) FreeTreeNode(data_handle);
    return IntConst(0, LookupType(TY_UINT2));
}

OperandDesc* Dispatch(TreeNode* node) {
    BlipCheck();
    OperandDesc* result = nullptr;
    switch (node->cls) {
        case TN_LEAF:
            result = node->left.desc;
            break;
        case TN_CONS:
            result = MakeOperandDescFromName(node->left.name, node->type);
            break;
        case TN_UNARY:
            result = TranslateUnary(node);
            break;
        case TN_BINARY:
            result = TranslateBinary(node);
            break;
        case TN_COMPARE:
            result = TranslateCompare(node);
            break;
        case TN_ASSIGN:
        case TN_LV_ASSIGN:
            result = TranslateAssign(node);
            break;
        case TN_FLOW: {
            OperandDesc* left = TranslateValueTree(node->left.node);
            OperandDesc* right = node->right != nullptr ? TranslateValueTree(node->right) : nullptr;
            result = PlaceFlowTargets(static_cast<TreeOperator>(node->op), left, right);
            break;
        }
        case TN_OP_ASSIGN:
        case TN_LV_OP_ASSIGN:
        case TN_POST_OP_ASSIGN:
            result = TranslateOpAssign(node);
            break;
        case TN_CALL:
            return TranslateCall(node);
        case TN_COMMA:
            Discard(TranslateValueTree(node->left.node));
            result = TranslateValueTree(node->right);
            break;
        case TN_FLOW_OUT:
            result = MakeFlowValue(TranslateValueTree(node->left.node), node->type);
            break;
        case TN_CHOOSE:
            result = TranslateChoose(node);
            break;
        case TN_BIT_RVALUE:
            result = TranslateBitRvalue(node);
            break;
        case TN_LABEL_INVOKE:
            result = TranslateLabelInvoke(node);
            break;
        case TN_CALLBACK:
            result = TranslateCallback(node);
            break;
        case TN_PATCH:
            StartChoiceValue(node);
            result = IntConst(0, node->type);
            break;
        case TN_SIDE_EFFECT:
            result = TranslateValueTree(node->left.node);
            Discard(TranslateValueTree(node->right));
            break;
        default:
            // Consumed by their parents; never translated alone.
            ReportInternalError(IE_NODE_CLASS);
            FreeTree(node);
            return nullptr;
    }
    FreeTreeNode(node);
    return result;
}

}  // namespace

uint8_t GetTranslatorState() {
    return address_wanted;
}
void ResetTranslatorState() {
    address_wanted = 0;
    pending_call_parms = nullptr;
}

OperandDesc* EvaluateIntoName(OperandDesc* desc) {
    if (GetDescKind(desc) == NF_BOOL) desc = MakeFlowValue(desc, DefaultIntegerType());
    OperandDesc* value = EvaluateToName(desc);
    if (value != desc) DiscardOperandDesc(desc);
    return value;
}

OperandDesc* TranslateValueTree(TreeNode* tree) {
    return TranslateIn(tree, 0);
}

OperandDesc* TranslateTreeOnFreshStack(TreeNode* tree) {
    return Guarded(tree);
}

OperandDesc* TranslateAddressTree(TreeNode* tree) {
    OperandName* base = FindAddressBase(tree);
    uint32_t storage = tree->storage;
    bool marked = (tree->flags & TF_MARKED) != 0;
    OperandDesc* desc = TranslateIn(tree, 1);
    if (GetDescKind(desc) != NF_BOOL) {
        SetDescAddressBase(desc, base);
        if (storage != 0) SetDescStorage(desc, storage);
        if (marked) SetDescFlags(desc, DESC_MARKED, true);
    }
    return desc;
}

OperandDesc* TranslateTree(TreeNode* tree, TypeRecord* type, bool value_wanted) {
    BlipPhaseTree();
    OperandName* base = FindAddressBase(tree);
    tree = ConvertTreeType(tree, type);
    OperandDesc* desc = TranslateValueTree(tree);
    if (GetDescKind(desc) != NF_BOOL) {
        SetDescAddressBase(desc, base);
        SetDescFlags(desc, DESC_VALUE_WANTED, value_wanted);
    }
    return desc;
}

void BranchOnTree(uint8_t op, TreeNode* tree, LabelHandle* label, bool generate) {
    tree = ConvertTreeType(tree, BooleanType());
    OperandDesc* desc = TranslateValueTree(tree);
    if (IsConstDesc(desc)) {
        bool nonzero = GetDecimalSign(GetDescConstName(desc)->c.value) != 0;
        ReleaseOperandDesc(desc);
        if (nonzero == (op == O_IF_TRUE)) BuildControlFlow(O_GOTO, nullptr, label, generate);
        return;
    }
    BuildControlFlow(static_cast<TreeOperator>(op), desc, label, generate);
}

OperandName* FindAddressBase(TreeNode* tree) {
    return GuardedBase(tree);
}

void FreeCallParms() {
    TreeNode* chain = pending_call_parms;
    pending_call_parms = nullptr;
    while (chain != nullptr) {
        TreeNode* next = chain->right;
        MarkCallPreservedMemory(chain->address_base, chain->type);
        FreeTreeNode(chain);
        chain = next;
    }
}

void SetTreeAddressBase(TreeNode* leaf, OperandName* base) {
    leaf->address_base = base != nullptr ? reinterpret_cast<uintptr_t>(base) : kNoBase;
}
