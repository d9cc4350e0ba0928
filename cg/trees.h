// Expression trees: built through the interface, folded as they are built,
// and translated when the front end asks for a value, side effects or a
// branch.  Type promotion and the narrower comparison type are decided
// here.
#pragma once

#include <cstdint>
#include <string>

#include "cg/cg_records.h"

struct OperandDesc;

enum TreeClass : uint8_t {
    TN_LEAF = 0,
    TN_UNARY = 1,
    TN_BINARY = 2,
    TN_COMPARE = 3,
    TN_ASSIGN = 4,
    TN_LV_ASSIGN = 5,
    TN_FLOW = 6,
    TN_OP_ASSIGN = 7,
    TN_LV_OP_ASSIGN = 8,
    TN_POST_OP_ASSIGN = 9,
    TN_PARM = 10,
    TN_CALL = 11,
    TN_COMMA = 12,
    TN_FLOW_OUT = 13,
    TN_CHOOSE = 14,
    TN_PAIR = 15,
    TN_BIT_LVALUE = 16,
    TN_BIT_RVALUE = 17,
    TN_CONS = 18,
    TN_LABEL_INVOKE = 19,
    TN_CALLBACK = 20,
    TN_HANDLE = 21,
    TN_PATCH = 22,
    TN_SIDE_EFFECT = 24,
};

// Node flags.
inline constexpr uint8_t TF_MARKED = 0x01;
inline constexpr uint8_t TF_VALUE_WANTED = 0x02;
inline constexpr uint8_t TF_NARROWED = 0x04;
inline constexpr uint8_t TF_REVERSE_PARMS = 0x08;
inline constexpr uint8_t TF_MARKED_KIND0 = 0x10;
inline constexpr uint8_t TF_HAS_LEFT = 0x40;

struct TreeNode {
    TypeRecord* type;
    union {
        TreeNode* node;
        OperandDesc* desc;   // class 0
        OperandName* name;   // class 18
        void* handle;        // classes 21, 22
        LabelHandle* label;  // the pair under a label invoke
        AuxRecord* aux;      // the head of a call
    } left;
    uint32_t count;
    uint8_t cls;
    uint8_t flags;
    uint8_t op;
    TreeNode* right;
    union {
        TypeRecord* assign_type;
        struct {
            uint8_t start;
            uint8_t width;
            uint8_t sign_extend;
        } bits;
    } extra;
    uintptr_t address_base;
    uint32_t storage;
};

// Pool and life.
void StartTrees();
void InitTreeTypes();
TreeNode* AllocTreeNode();
void FreeTreeNode(TreeNode* node);
void FreeTree(TreeNode* tree);
bool ReleaseTreeFreeList();

// Building.
TreeNode* MakeTreeNode(uint8_t cls, uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type);
TreeNode* MakeLeafTree(OperandDesc* desc);
TreeNode* MakeConstLeaf(OperandName* constant, TypeRecord* type);
TreeNode* MakeLeafFromDecimal(DecimalValue* value, TypeRecord* type);
TreeNode* MakeIntConstantLeaf(int32_t value, TypeRecord* type);
TreeNode* ConvertTreeType(TreeNode* tree, TypeRecord* type);
TypeRecord* PromoteOperandTypes(uint8_t op, TreeNode** left, TreeNode** right,
                                TypeRecord* requested);
TypeRecord* ChooseCompareType(TreeNode** left, TreeNode** right, TypeRecord* requested,
                              bool subtraction, bool force);
TreeNode* BuildBinaryTree(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type);
TreeNode* BuildUnaryTree(uint8_t op, TreeNode* operand, TypeRecord* type);
TreeNode* BuildCompareTree(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type);
TreeNode* BuildFlowTree(uint8_t op, TreeNode* left, TreeNode* right);
TreeNode* BuildAssignTree(TreeNode* destination, TreeNode* source, TypeRecord* type, uint8_t cls);
TreeNode* BuildOpAssignTree(uint8_t op, TreeNode* destination, TreeNode* source, TypeRecord* type,
                            uint8_t cls);
TreeNode* CopyTree(TreeNode* tree);
bool NarrowTreeToType(TreeNode* tree, TypeRecord* type);
bool IsConstLeaf(const TreeNode* tree);

// The cached types of the tree builder.
TypeRecord* DefaultIntegerType();
TypeRecord* DefaultUnsignedType();
TypeRecord* BooleanType();
TypeRecord* VoidType();
TypeRecord* DataPointerType();

// Folding: a replacement tree (the consumed nodes freed) or null.
TreeNode* FoldBinary(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type);
TreeNode* FoldUnary(uint8_t op, TreeNode* operand, TypeRecord* type);
TreeNode* FoldFlow(uint8_t op, TreeNode* left, TreeNode* right);
// May mirror the operands and operator in place even when nothing folds.
TreeNode* FoldComparison(uint8_t* op, TreeNode** left, TreeNode** right, TypeRecord* type);
// After FoldComparison (operands already mirrored): a field compared with
// a constant, and a post increment compared with a constant.
TreeNode* FoldBitFieldCompare(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type);
TreeNode* FoldMaskedCompare(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type);
// A comparison of a boolean value (0 or the front end's true) with a
// constant, decided for both values: the translator then keeps the flow
// value, inverts it, or replaces it by a known result.
enum class BooleanCompare { kAlwaysTrue, kAlwaysFalse, kSame, kInverted, kUnknown };
BooleanCompare DecideCompareWithBoolean(uint8_t op, const TreeNode* constant,
                                        const TypeRecord* type);
DecimalValue* FoldNegateConstant(const DecimalValue* value, const TypeRecord* type);
DecimalValue* FitDecimalToType(const DecimalValue* value, const TypeRecord* type);
DecimalValue* DecimalFromIntOfType(uint64_t value, const TypeRecord* type);
int32_t TruncateConstantToType(const DecimalValue* value, const TypeRecord* type);
uint8_t MirrorOperator(uint8_t op);
// Frees the unary nodes from `from` down to (not including) `to`.
void DiscardTreeChain(TreeNode* from, TreeNode* to);

// The sideways dump of a tree.
std::string DumpTree(const TreeNode* tree);
