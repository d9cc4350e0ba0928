// Tree nodes, type promotion and the building routines.  Every operator
// node is offered to folding before it is made.
#include "cg/trees.h"

#include <cstring>

#include "cg/decimal.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"

namespace {

FreeList tree_free;
// Types are compared by address throughout, as in type == type_void, so these records must be set
// by InitTreeTypes before a tree is built; until then they are null.
TypeRecord* type_integer = nullptr;
TypeRecord* type_unsigned = nullptr;
TypeRecord* type_boolean = nullptr;
TypeRecord* type_void = nullptr;
TypeRecord* type_pointer = nullptr;
TypeRecord* type_huge_index = nullptr;
TypeRecord* type_far_index = nullptr;
TypeRecord* type_near_index = nullptr;

// Promotion of two operand classes (rows: left, columns: right, U1..FL);
// '-' marks a pointer with a floating class.  The table is not symmetric:
// U2 with I2 gives I2, I2 with U2 gives U2.
constexpr const char* kClassNames = "U1I1U2I2U4I4U8I8CPPTFSFDFL";
// Each cell takes three characters, two for the class and one space, so column r starts at 3 * r.
// The rows follow the order of kClassNames, which must also be the order of the TypeClass values.
const char* const kGeneralTable[13] = {
    "U1 U1 U2 I2 U4 I4 U8 I8 CP PT FS FD FL", "U1 I1 U2 I2 U4 I4 U8 I8 CP PT FS FD FL",
    "U2 U2 U2 I2 U4 I4 U8 I8 CP PT FS FD FL", "I2 I2 U2 I2 U4 I4 U8 I8 CP PT FS FD FL",
    "U4 U4 U4 U4 U4 U4 U8 I8 CP PT FS FD FL", "I4 I4 I4 I4 U4 I4 U8 I8 CP PT FS FD FL",
    "U8 U8 U8 U8 U8 U8 U8 U8 CP PT FD FD FL", "I8 I8 I8 I8 I8 I8 U8 I8 CP PT FD FD FL",
    "CP CP CP CP CP CP CP CP CP PT -- -- --", "PT PT PT PT PT PT PT PT PT PT -- -- --",
    "FS FS FS FS FS FS FD FD -- -- FS FD FL", "FD FD FD FD FD FD FD FD -- -- FD FD FL",
    "FL FL FL FL FL FL FL FL -- -- FL FL FL"};

// Left I2 (3) with right U4 (4) reads row 3 at offset 12, finds "U4", and matches it at position 4
// of kClassNames. Classes past FL have no row and give XX.
TypeClass TableEntry(TypeClass left, TypeClass right, bool subtraction) {
    int l = static_cast<int>(left), r = static_cast<int>(right);
    if (l > 12 || r > 12) return TypeClass::XX;
    // The difference of two pointers of one kind is an integer.
    if (subtraction && l == r && (left == TypeClass::CP || left == TypeClass::PT))
        return TypeClass::I4;
    const char* cell = kGeneralTable[l] + 3 * r;
    for (int c = 0; c < 13; ++c) {
        if (kClassNames[2 * c] == cell[0] && kClassNames[2 * c + 1] == cell[1])
            return static_cast<TypeClass>(c);
    }
    // A "--" cell matches no class name and ends up here.
    return TypeClass::XX;
}

// A node's count covers its descendants but not itself, so the 1 is added here: a binary node over
// two leaves gets 1 + 1 = 2. An absent child adds nothing.
uint32_t CountOf(const TreeNode* t) {
    return t != nullptr ? t->count + 1 : 0;
}

// Gives the integer type an offset must have before it is added to or subtracted from this
// pointer. A pointer that is neither huge nor far gets the near index type.
TypeRecord* IndexTypeOf(const TypeRecord* pointer) {
    if (pointer->refno == TY_HUGE_POINTER) return type_huge_index;
    if (pointer->refno == TY_FAR_POINTER) return type_far_index;
    return type_near_index;
}

bool IsBoolean(const TreeNode* t) {
    return t->type == type_boolean;
}

}  // namespace

TypeRecord* DefaultIntegerType() {
    return type_integer;
}
TypeRecord* DefaultUnsignedType() {
    return type_unsigned;
}
TypeRecord* BooleanType() {
    return type_boolean;
}
TypeRecord* VoidType() {
    return type_void;
}
TypeRecord* DataPointerType() {
    return type_pointer;
}

// The target's aliases are defined before the lookups that may depend on them. An index type the
// lookup doesn't find falls back to TY_INT4, so IndexTypeOf has a type for each pointer kind.
void InitTreeTypes() {
    DefineTargetTypeAliases();
    type_integer = LookupType(TY_NATIVE_INTEGER);
    type_unsigned = LookupType(TY_UNSIGNED);
    type_boolean = LookupType(TY_BOOLEAN);
    type_void = LookupType(TY_DEFAULT);
    type_pointer = LookupType(TY_POINTER);
    type_huge_index = LookupType(TY_HUGE_INTEGER);
    type_far_index = LookupType(TY_LONG_INTEGER);
    type_near_index = LookupType(TY_NEAR_INTEGER);
    if (type_huge_index == nullptr) type_huge_index = LookupType(TY_INT4);
    if (type_far_index == nullptr) type_far_index = LookupType(TY_INT4);
    if (type_near_index == nullptr) type_near_index = LookupType(TY_INT4);
}

void StartTrees() {
    InitFreeList(&tree_free);
}

// A recycled node still carries old contents, so it is cleared here. The makers rely on that: the
// leaf makers never set right, count or TF_HAS_LEFT and need them to be zero.
TreeNode* AllocTreeNode() {
    auto* node = static_cast<TreeNode*>(AllocFromFreeList(&tree_free, sizeof(TreeNode)));
    memset(static_cast<void*>(node), 0, sizeof(TreeNode));
    return node;
}

// Gives back this one node and leaves its children alone. BuildOpAssignTree uses it to drop a load
// while keeping the destination under it.
void FreeTreeNode(TreeNode* node) {
    ReturnToFreeList(&tree_free, node, sizeof(TreeNode));
}

bool ReleaseTreeFreeList() {
    return ReleaseFreeList(&tree_free, sizeof(TreeNode));
}

// Frees a whole tree, with null accepted. The left field holds a node, a descriptor or a name
// depending on the class, so it is followed as a node only when TF_HAS_LEFT is set. A leaf owns
// its descriptor; a constant's name is not released.
void FreeTree(TreeNode* tree) {
    if (tree == nullptr) return;
    switch (tree->cls) {
        case TN_LEAF:
            if (tree->left.desc != nullptr) DiscardOperandDesc(tree->left.desc);
            break;
        case TN_CONS:
        case TN_HANDLE:
        case TN_PATCH:
            break;
        case TN_PARM:  // a call's head or a parameter: the argument, then the chain
            if (tree->flags & TF_HAS_LEFT) FreeTree(tree->left.node);
            FreeTree(tree->right);
            break;
        case TN_PAIR:
            FreeTree(tree->right);
            if (tree->flags & TF_HAS_LEFT) FreeTree(tree->left.node);
            break;
        default:
            if (tree->flags & TF_HAS_LEFT) FreeTree(tree->left.node);
            FreeTree(tree->right);
            break;
    }
    FreeTreeNode(tree);
}

// The new node takes over both children. TF_HAS_LEFT is set exactly when there is a left child,
// and FreeTree and CopyTree depend on it to descend.
TreeNode* MakeTreeNode(uint8_t cls, uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
    TreeNode* node = AllocTreeNode();
    node->cls = cls;
    node->op = op;
    node->left.node = left;
    node->right = right;
    node->type = type;
    node->flags = TF_VALUE_WANTED | (left != nullptr ? TF_HAS_LEFT : 0);
    // A parameter's right link is the rest of the chain and not an operand, so it is kept out of
    // the count.
    node->count = CountOf(left) + (cls == TN_PARM ? 0 : CountOf(right));
    return node;
}

// TF_HAS_LEFT stays clear because left holds a name here; with the flag set, tree walks would
// follow that name as if it were a node.
TreeNode* MakeConstLeaf(OperandName* constant, TypeRecord* type) {
    TreeNode* node = AllocTreeNode();
    node->cls = TN_CONS;
    node->left.name = constant;
    node->type = type;
    node->flags = TF_VALUE_WANTED;
    return node;
}

// Uses up the descriptor: it either moves into the leaf or, for a constant, is discarded once its
// name and type have been read. The caller must not touch it afterwards.
TreeNode* MakeLeafTree(OperandDesc* desc) {
    if (GetDescKind(desc) == NF_CONS) {
        TreeNode* leaf =
            MakeConstLeaf(GetDescConstName(desc), const_cast<TypeRecord*>(GetDescType(desc)));
        DiscardOperandDesc(desc);
        return leaf;
    }
    TreeNode* node = AllocTreeNode();
    node->cls = TN_LEAF;
    node->left.desc = desc;
    // A condition descriptor is given the boolean type so that ConvertTreeType turns it into a
    // value through O_FLOW_OUT and not through an ordinary conversion.
    node->type =
        GetDescKind(desc) == NF_BOOL ? type_boolean : const_cast<TypeRecord*>(GetDescType(desc));
    node->flags = TF_VALUE_WANTED;
    return node;
}

TreeNode* MakeLeafFromDecimal(DecimalValue* value, TypeRecord* type) {
    return MakeConstLeaf(MakeConstName(value), type);
}

bool IsConstLeaf(const TreeNode* tree) {
    return tree != nullptr && tree->cls == TN_CONS;
}

// Takes over the tree and returns the one to use in its place, so callers must store the result. A
// void type means no conversion is wanted, and the tree comes back as it was.
TreeNode* ConvertTreeType(TreeNode* tree, TypeRecord* type) {
    if (type == type_void || type == tree->type) return tree;
    if (type == type_boolean) {
        // A value becomes a condition by being compared unequal to zero. The comparison is made at
        // the tree's own type, so no bits are lost before the test.
        TreeNode* zero = MakeIntConstantLeaf(0, tree->type);
        return BuildCompareTree(O_NE, tree, zero, tree->type);
    }
    // The target can't be boolean at this point, so a condition has to be materialized as a value.
    // This comes before the constant and plain conversion cases, which expect a value.
    if (IsBoolean(tree)) return MakeTreeNode(TN_FLOW_OUT, O_FLOW_OUT, tree, nullptr, type);
    if (IsConstLeaf(tree)) {
        if (TreeNode* folded = FoldConstantConversion(O_CONVERT, tree, type)) {
            // The folding routine leaves the old leaf alone, so it is freed here, and only after a
            // fold; otherwise the leaf goes on into the O_CONVERT node below.
            FreeTree(tree);
            return folded;
        }
    }
    return MakeTreeNode(TN_UNARY, O_CONVERT, tree, nullptr, type);
}

// Chooses the type an operation is done in without converting the operands. A requested type is
// final unless force is set; a void request goes to the promotion table, where U1 with I4 gives
// I4.
TypeRecord* ChooseCompareType(TreeNode** left, TreeNode** right, TypeRecord* requested,
                              bool subtraction, bool force) {
    if (!force && requested != type_void) return requested;
    if (IsConstLeaf(*left) && !IsConstLeaf(*right)) std::swap(*left, *right);
    // A condition takes part in promotion as the integer it would become.
    TypeRecord* lt = IsBoolean(*left) ? type_integer : (*left)->type;
    TypeRecord* rt = IsBoolean(*right) ? type_integer : (*right)->type;
    if (requested == type_void) {
        return LookupTypeByIndex(TableEntry(GetTypeClass(lt), GetTypeClass(rt), subtraction));
    }
    // A constant that fits the shorter left operand keeps the operation there.
    if (requested->length > lt->length && IsConstLeaf(*right) && !IsFloatType(lt) &&
        !IsFloatType(rt) && requested->length <= 4) {
        // With I4 requested and a U1 left operand, the constant 200 fits one unsigned byte and the
        // operation stays in U1, while 300 does not and keeps I4. For a signed left operand the
        // constant must also be nonnegative and the requested type signed. A constant without a
        // decimal value keeps the requested type.
        const DecimalValue* c = (*right)->left.name->c.value;
        if (c != nullptr) {
            bool fits = IsSignedType(lt) ? CheckDecimalFitsSigned(c, lt->length) &&
                                               GetDecimalSign(c) >= 0 && IsSignedType(requested)
                                         : CheckDecimalFitsUnsigned(c, lt->length);
            if (fits) return lt;
        }
    }
    return requested;
}

// Converts the operands in place and returns the type of the operation. Both pointers may be
// replaced or exchanged, so callers must go on with the updated ones.
TypeRecord* PromoteOperandTypes(uint8_t op, TreeNode** left, TreeNode** right,
                                TypeRecord* requested) {
    TypeRecord* type;
    switch (op) {
        case O_PLUS:
            // A structure result's call stands for its storage: an offset
            // added to it makes an address.  A scalar call is a value.
            if ((*left)->cls == TN_CALL && GetTypeClass((*left)->type) == TypeClass::XX) {
                type = type_pointer;
                *right = ConvertTreeType(*right, IndexTypeOf(type));
                return type;
            }
            type = ChooseCompareType(left, right, requested, false, false);
            if (IsPointerType(type)) {
                // Addition commutes, so a pointer on the right is moved to the left, leaving the
                // right side as the offset to be converted to the index type.
                if (IsPointerType((*right)->type) && !IsPointerType((*left)->type))
                    std::swap(*left, *right);
                *right = ConvertTreeType(*right, IndexTypeOf(type));
                // A leaf whose descriptor needs no pointer conversion keeps its own type, which
                // avoids an O_CONVERT node above it.
                bool plain =
                    (*left)->cls == TN_LEAF && !NeedsPointerConversion((*left)->left.desc, type);
                if (!plain) *left = ConvertTreeType(*left, type);
            } else {
                *left = ConvertTreeType(*left, type);
                *right = ConvertTreeType(*right, type);
            }
            return type;
        case O_MINUS: {
            type = ChooseCompareType(left, right, requested, true, false);
            uint32_t lc = (*left)->type->refno, rc = (*right)->type->refno;
            bool pointer_kind = lc == rc && (lc == TY_HUGE_POINTER || lc == TY_FAR_POINTER ||
                                             lc == TY_NEAR_POINTER);
            if (pointer_kind && type == IndexTypeOf((*left)->type)) {
                *left = ConvertTreeType(*left, type);
                return type;
            }
            // When the result is a pointer, the right operand is an offset and goes to the
            // matching index type, while the left goes to the pointer type. Otherwise both take
            // the chosen type.
            bool pointer = type->refno == TY_HUGE_POINTER || type->refno == TY_FAR_POINTER ||
                           type->refno == TY_NEAR_POINTER;
            *right = ConvertTreeType(*right, pointer ? IndexTypeOf(type) : type);
            *left = ConvertTreeType(*left, type);
            return type;
        }
        case O_TIMES:
        case O_POW:
        case O_ATAN2:
        case O_FMOD:
            type = ChooseCompareType(left, right, requested, false, false);
            break;
        case O_DIV:
        case O_MOD:
            type = ChooseCompareType(left, right, requested, false, false);
            // With no type requested, division is not done in one byte: U1 by U1 gives U1 in the
            // table and is raised to the default integer here. An explicitly requested byte type
            // is respected.
            if (requested == type_void &&
                (GetTypeClass(type) == TypeClass::U1 || GetTypeClass(type) == TypeClass::I1)) {
                type = type_integer;
            }
            break;
        case O_AND:
        case O_OR:
        case O_XOR:
            // Forcing lets even a requested type be narrowed: U1 & 15 with I4 requested is done in
            // U1, because 15 fits the left operand.
            type = ChooseCompareType(left, right, requested, false, true);
            break;
        // The count has no say in the type of a shift. A void request leaves the left operand
        // unconverted, so the shift is then done in that operand's own type.
        case O_RSHIFT:
        case O_LSHIFT:
            *left = ConvertTreeType(*left, requested);
            *right = ConvertTreeType(*right, type_unsigned);
            return (*left)->type;
        case O_CONVERT: {  // a far pointer from an offset and a segment
            *left = ConvertTreeType(*left, LookupType(TY_NEAR_POINTER));
            // A segment that is a leaf or a constant keeps the type it has; a computed one is
            // brought to TY_UINT2.
            if ((*right)->cls != TN_LEAF && (*right)->cls != TN_CONS)
                *right = ConvertTreeType(*right, LookupType(TY_UINT2));
            uint32_t code = requested->refno;
            if (code == TY_FAR_POINTER || code == TY_HUGE_POINTER) return requested;
            // Joining a segment to an offset can't give a near pointer, so a near or void request
            // yields a far one. Other non-pointer requests are reported as an internal error.
            if (code == TY_NEAR_POINTER || requested == type_void)
                return LookupType(TY_FAR_POINTER);
            ReportInternalError(IE_FAR_POINTER_TYPE);
            return requested;
        }
        case O_COMMA:
            return ChooseCompareType(left, right, requested, false, true);
        case O_SIDE_EFFECT:
            return ChooseCompareType(right, left, requested, false, true);
        default:
            ReportInternalError(IE_PROMOTE_OPERATOR);
            return requested;
    }
    *left = ConvertTreeType(*left, type);
    *right = ConvertTreeType(*right, type);
    return type;
}

// Comma and side-effect nodes skip promotion and folding and take the type of the operand that
// supplies their value: the right one for a comma, the left one for a side effect. For other
// operators the operands are not freed after a successful fold, since the folded tree may contain
// them.
TreeNode* BuildBinaryTree(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
    if (op == O_COMMA) return MakeTreeNode(TN_COMMA, O_NOP, left, right, right->type);
    if (op == O_SIDE_EFFECT) return MakeTreeNode(TN_SIDE_EFFECT, O_NOP, left, right, left->type);
    TypeRecord* op_type = PromoteOperandTypes(op, &left, &right, type);
    if (TreeNode* folded = FoldBinary(op, left, right, op_type)) return folded;
    return MakeTreeNode(TN_BINARY, op, left, right, op_type);
}

TreeNode* BuildUnaryTree(uint8_t op, TreeNode* operand, TypeRecord* type) {
    // For a load the operand is an address, so its type would be the wrong default for the loaded
    // value; a void type is therefore left as it is for O_POINTS.
    if (type == type_void && op != O_POINTS) type = operand->type;
    switch (op) {
        case O_UMINUS:
        case O_COMPLEMENT:
        case O_LOG:
        case O_LOG10:
        case O_SQRT:
            operand = ConvertTreeType(operand, type);
            if (TreeNode* folded = FoldUnary(op, operand, type)) return folded;
            break;
        case O_COS:
        case O_SIN:
        case O_TAN:
        case O_FABS:
        case O_ACOS:
        case O_ASIN:
        case O_ATAN:
        case O_COSH:
        case O_EXP:
        case O_SINH:
        case O_TANH:
            operand = ConvertTreeType(operand, type);
            break;
        case O_PTR_TO_NATIVE:
        case O_PTR_TO_FORIEGN:
        case O_SLACK_29:
            break;
        case O_SLACK_19:
            return operand;
        case O_CONVERT:
            return ConvertTreeType(operand, type);
        // The operand is not converted first, because the rounding node itself makes the step from
        // the operand's type to the requested one. A constant that can't be folded still gets a
        // node.
        case O_ROUND:
            if (IsConstLeaf(operand)) {
                if (TreeNode* folded = FoldConstantConversion(O_ROUND, operand, type)) {
                    FreeTree(operand);
                    return folded;
                }
            }
            break;
        case O_POINTS:
            // Reading a bit field changes the node in place and returns it, with no O_POINTS node
            // added. Anyone who still needs the node as a destination must copy it first or set
            // its class back, as BuildOpAssignTree does.
            if (operand->cls == TN_BIT_LVALUE) {
                operand->cls = TN_BIT_RVALUE;
                operand->extra.bits.sign_extend = IsSignedType(type) ? 1 : 0;
                return operand;
            }
            break;
        default:
            ReportInternalError(IE_UNARY_OPERATOR);
            break;
    }
    return MakeTreeNode(TN_UNARY, op, operand, nullptr, type);
}

// The type argument only guides the choice of the type to compare in; an unfolded comparison is
// itself always boolean.
TreeNode* BuildCompareTree(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
    TypeRecord* cmp_type;
    constexpr uint8_t kKindBits = TYPE_FLOAT | TYPE_POINTER | TYPE_CODE;
    // Operands that already share a type are compared in it if it agrees with the requested type
    // on being float, pointer or code. Two I2 operands with I4 requested are thus compared as I2,
    // without widening.
    if (left->type == right->type && left->type != type_boolean &&
        (left->type->attributes & kKindBits) == (type->attributes & kKindBits)) {
        cmp_type = left->type;
    } else {
        cmp_type = ChooseCompareType(&left, &right, type, false, true);
    }
    left = ConvertTreeType(left, cmp_type);
    right = ConvertTreeType(right, cmp_type);
    // The operator and both operands are passed by address, so this step may change them even when
    // it returns null. The later folds and the final node must use the updated values.
    if (TreeNode* folded = FoldComparison(&op, &left, &right, cmp_type)) return folded;
    if (TreeNode* folded = FoldBitFieldCompare(op, left, right, cmp_type)) return folded;
    if (TreeNode* folded = FoldMaskedCompare(op, left, right, cmp_type)) return folded;
    TreeNode* node = MakeTreeNode(TN_COMPARE, op, left, right, type_boolean);
    return node;
}

// The right operand may be null. On an unknown operator the right tree is freed and the left one
// returned, so nothing leaks.
TreeNode* BuildFlowTree(uint8_t op, TreeNode* left, TreeNode* right) {
    if (op != O_FLOW_AND && op != O_FLOW_OR && op != O_FLOW_NOT) {
        ReportInternalError(IE_FLOW_OPERATOR);
        FreeTree(right);
        return left;
    }
    // Folding comes before the conversions to boolean and so sees the operands in their original
    // types.
    if (TreeNode* folded = FoldFlow(op, left, right)) return folded;
    left = ConvertTreeType(left, type_boolean);
    if (right != nullptr) right = ConvertTreeType(right, type_boolean);
    return MakeTreeNode(TN_FLOW, op, left, right, type_boolean);
}

// A void type stands for the source's type. A TN_ASSIGN node has the type that was stored, while
// other classes take the destination's type; extra.assign_type records the stored type in both
// cases.
TreeNode* BuildAssignTree(TreeNode* destination, TreeNode* source, TypeRecord* type, uint8_t cls) {
    if (type == type_void) type = source->type;
    source = ConvertTreeType(source, type);
    TreeNode* node =
        MakeTreeNode(cls, O_GETS, destination, source, cls == TN_ASSIGN ? type : destination->type);
    node->extra.assign_type = type;
    return node;
}

namespace {

// Built only of leaves, constants, unary and binary operators and bit
// fields: cheap to copy.
bool IsSimpleTree(const TreeNode* t) {
    if (t == nullptr) return true;
    switch (t->cls) {
        case TN_LEAF:
        case TN_CONS:
            return true;
        case TN_UNARY:
        case TN_BIT_LVALUE:
        case TN_BIT_RVALUE:
            return IsSimpleTree(t->left.node);
        case TN_BINARY:
            return IsSimpleTree(t->left.node) && IsSimpleTree(t->right);
        // Calls, assignments and the like are refused: a copied destination is evaluated along
        // with the original, and their effects would happen twice.
        default:
            return false;
    }
}

}  // namespace

// x op= y: the current value is O_POINTS of the destination.  A fold that
// keeps that load as its left operand becomes the operator assignment
// itself; any other fold is assigned to a copy of a simple destination.
TreeNode* BuildOpAssignTree(uint8_t op, TreeNode* destination, TreeNode* source, TypeRecord* type,
                            uint8_t cls) {
    // This form is built directly, with the source converted to the given type and no folding or
    // promotion.
    if (cls == TN_POST_OP_ASSIGN) {
        source = ConvertTreeType(source, type);
        TreeNode* node = MakeTreeNode(cls, op, destination, source, type);
        node->extra.assign_type = type;
        return node;
    }
    // Narrowing is sound only where the low bits of the result depend on the low bits of the
    // source alone. For a byte x = 5, adding 0x1FF or 0xFF ends in 04 either way, but 5 / 0x101 is
    // 0 while 5 / 0x01 is 5. A source that doesn't qualify stays as it is.
    if (op != O_DIV && op != O_MOD && op != O_RSHIFT) NarrowTreeToType(source, type);
    // The copy and the bit-field test must come before the load is built, because O_POINTS turns a
    // bit-field destination into TN_BIT_RVALUE in place.
    TreeNode* copy = IsSimpleTree(destination) ? CopyTree(destination) : nullptr;
    bool bit_field = destination->cls == TN_BIT_LVALUE;
    TreeNode* load = BuildUnaryTree(O_POINTS, destination, destination->type);
    // Promotion may put a conversion above the load, so the load's own address is kept to
    // recognize it later and to take it off again.
    TreeNode* current = load;
    TypeRecord* op_type = PromoteOperandTypes(op, &current, &source, type_void);
    // Without a copy no fold is tried, since a fold may use up the destination and leave nothing
    // to store into.
    TreeNode* folded = copy != nullptr ? FoldBinary(op, current, source, op_type) : nullptr;
    // Undoes the load and leaves the destination usable again. For a bit field the load is the
    // destination itself, so only its class is reset and nothing is freed.
    auto restore = [&] {
        if (bit_field) destination->cls = TN_BIT_LVALUE;
        if (load != destination) FreeTreeNode(load);
    };
    if (folded != nullptr && folded->cls == TN_BINARY && folded->left.node == load) {
        restore();
        // The operator of the fold is kept and may differ from the one asked for: were x * 8
        // folded to x << 3, the node would become x <<= 3.
        folded->cls = cls;
        folded->left.node = destination;
        folded->extra.assign_type = op_type;
        FreeTree(copy);
        return folded;
    }
    if (folded != nullptr) {
        // The original destination went into the fold with its load, so the copy becomes the place
        // stored to. The assignment keeps the lvalue form if the operator assignment had it.
        uint8_t assign = cls == TN_LV_OP_ASSIGN ? TN_LV_ASSIGN : TN_ASSIGN;
        return BuildAssignTree(copy, folded, type == type_void ? op_type : type, assign);
    }
    // No fold was made, so the nodes promotion put above the load go first, while the load still
    // marks where to stop; restore then removes the load itself. The operation's type lives on in
    // extra.assign_type.
    DiscardTreeChain(current, load);
    restore();
    FreeTree(copy);
    TreeNode* node = MakeTreeNode(cls, op, destination, source, op_type);
    node->extra.assign_type = op_type;
    return node;
}

// Children are copied recursively, and a leaf gets its own descriptor because FreeTree discards
// one per leaf. Constants, handles and patches keep sharing what left refers to.
TreeNode* CopyTree(TreeNode* tree) {
    if (tree == nullptr) return nullptr;
    TreeNode* copy = AllocTreeNode();
    *copy = *tree;
    if (tree->cls == TN_LEAF) {
        copy->left.desc = CopyOperandDesc(tree->left.desc);
    } else if (tree->cls != TN_CONS && tree->cls != TN_HANDLE && tree->cls != TN_PATCH) {
        if (tree->flags & TF_HAS_LEFT) copy->left.node = CopyTree(tree->left.node);
        copy->right = CopyTree(tree->right);
    }
    return copy;
}

namespace {

// Relies on the order of TypeClass: U1 to I4 pass, while eight-byte integers, pointers and floats
// come later and fail.
bool NarrowableClass(const TreeNode* t) {
    TypeClass c = GetTypeClass(t->type);
    return c <= TypeClass::I4;
}

// Tells whether the low bytes of the value can be computed from the low bytes of its parts. It
// changes nothing, so a refusal deep in the tree leaves no node half narrowed.
bool Qualifies(const TreeNode* t, const TypeRecord* type) {
    if (t == nullptr || !NarrowableClass(t)) return false;
    if (t->type->refno == TY_HUGE_POINTER) return false;
    switch (t->cls) {
        case TN_CONS:
        case TN_FLOW_OUT:
            return true;
        case TN_UNARY:
            // A load can simply fetch fewer bytes, as the low ones come first in x86 memory. The
            // address below it is not examined, and Retype leaves it alone too.
            if (t->op == O_POINTS) return true;
            if (t->op == O_UMINUS || t->op == O_COMPLEMENT || t->op == O_CONVERT ||
                t->op == O_ROUND) {
                return Qualifies(t->left.node, type);
            }
            return false;
        case TN_BINARY:
            switch (t->op) {
                case O_DIV:
                case O_MOD:
                    // High bits of an operand reach the low bits of a quotient: 0x10002 / 2 ends
                    // in 0x8001, but cut to two bytes first it gives 1. Operands wider than the
                    // target are therefore refused.
                    if (type->length < t->left.node->type->length ||
                        type->length < t->right->type->length)
                        return false;
                    [[fallthrough]];
                case O_PLUS:
                case O_MINUS:
                case O_TIMES:
                case O_AND:
                case O_OR:
                case O_XOR:
                case O_LSHIFT:
                    return Qualifies(t->left.node, type) && Qualifies(t->right, type);
                // A right shift lands here because it moves high bits down: 0x100 >> 4 is 0x10,
                // but 0 once the operand is cut to a byte.
                default:
                    return false;
            }
        case TN_COMMA:
            return Qualifies(t->right, type);
        case TN_SIDE_EFFECT:
            return Qualifies(t->left.node, type);
        default:
            return false;
    }
}

// Follows the same paths as Qualifies and must run only after it has accepted the tree. Nodes
// already as short as the type keep theirs; the others are marked TF_NARROWED. A constant changes
// its type here, not its stored value.
void Retype(TreeNode* t, TypeRecord* type) {
    if (t == nullptr) return;
    if (t->type->length > type->length) {
        t->type = type;
        t->flags |= TF_NARROWED;
    }
    // The operand of a load is an address and must keep its full width.
    if (t->cls == TN_UNARY && t->op != O_POINTS) Retype(t->left.node, type);
    if (t->cls == TN_BINARY) {
        Retype(t->left.node, type);
        Retype(t->right, type);
    }
    if (t->cls == TN_COMMA) Retype(t->right, type);
    if (t->cls == TN_SIDE_EFFECT) Retype(t->left.node, type);
}

}  // namespace

// Narrows an operator assignment's source to the assignment type when
// every node of it allows that.
bool NarrowTreeToType(TreeNode* tree, TypeRecord* type) {
    // The whole tree is checked before the first node is changed, so a false result means it is
    // untouched.
    if (!Qualifies(tree, type)) return false;
    Retype(tree, type);
    return true;
}
