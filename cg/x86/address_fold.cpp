// Addressing-mode folding: sums and small shifts of address descriptors
// become one base + index + displacement form; a descriptor becomes the
// operand name an instruction uses or is moved into a given name.
#include <cstring>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/internal_errors.h"
#include "cg/names.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/fpu_predicates.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"

namespace {

// Combines address descriptors into a single base + index + displacement form and later turns that
// form into an operand or a value in a name. FoldAddressAdd looks up an action for the classes of
// its two operands in this table, where the row is the second operand and the column the first.
// Actions 1 to 4 rewrite one operand and look again; 5 to 11 build the result in ApplyFold. A
// successful fold consumes both inputs, while a null result leaves them with the caller. OperandAt
// and MoveDescToName read the finished form, and CanFoldIntoAddress works on trees before
// descriptors are involved.
constexpr uint8_t kFoldPairs[9][9] = {
#define FOLD_ROW(...) {__VA_ARGS__},
#include "cg/x86/address_fold_pairs.def"
#undef FOLD_ROW
};

constexpr uint8_t kLea = 38;

bool IsHugePointer(const TypeRecord* type) {
    return type->refno == TY_HUGE_POINTER;
}

TypeClass ClassOf(const TypeRecord* type) {
    return GetTypeClass(type);
}

// A folded constant's name follows its new value.
void RenameConstant(OperandDesc* desc) {
    // An address keeps its name, since its displacement is held apart from it. A constant's name
    // spells the value itself and would be stale after the offset changed.
    if (desc->kind != NF_CONS) return;
    desc->name = MakeInt32ConstName(desc->offset);
    // The narrow class needs a value in the signed 16-bit range and a type of at most 4 bytes.
    // 30000 + 10000 gives 40000, so the sum of two CL_CONS2 constants becomes CL_CONS4.
    desc->cls = desc->offset >= -32768 && desc->offset <= 32767 && desc->type->length <= 4
                    ? CL_CONS2
                    : CL_CONS4;
}

OperandName* AddIntoTemp(OperandName* a, OperandName* b) {
    // The first operand decides the class of the sum unless it has none (XX); then the second one
    // does.
    TypeClass cls = a->type_class != TypeClass::XX ? a->type_class : b->type_class;
    OperandName* sum = AllocTemp(cls);
    AppendInstruction(MakeBinary(O_PLUS, a, b, sum, cls));
    return sum;
}

// The register or temporary part that an index-carrying descriptor adds.
OperandName*& IndexPartOf(OperandDesc* desc) {
    // Returned by reference so that ApplyFold can replace the part in the result. A CL_POINTER
    // descriptor keeps it in base, the other classes in name.
    return desc->cls == CL_POINTER ? desc->base : desc->name;
}

// Builds the result of actions 5 to 11 into r; false when it is refused.
bool ApplyFold(uint8_t action, OperandDesc* a, OperandDesc* b, OperandDesc* r) {
    switch (action) {
        case 5:
        case 6: {
            // Actions 5 and 6 are mirror images: the address's name becomes the base and the other
            // operand's name the index. With displacements 8 and 4 the result has displacement 12.
            OperandDesc* address = action == 5 ? b : a;
            OperandDesc* offset = action == 5 ? a : b;
            CopyDescContents(address, r);
            r->kind = NF_ADDR;
            r->base = address->name;
            r->name = offset->name;
            r->offset = address->offset + offset->offset;
            // The class depends on the base, so this has to follow the assignment of r->base.
            SetIndexClass(r);
            return true;
        }
        case 7:
        case 8: {
            OperandDesc* kept = action == 7 ? a : b;
            OperandDesc* constant = action == 7 ? b : a;
            CopyDescContents(kept, r);
            // Added as unsigned so that a sum past the 32-bit range wraps instead of being
            // undefined signed overflow.
            r->offset = static_cast<int32_t>(static_cast<uint32_t>(kept->offset) +
                                             static_cast<uint32_t>(constant->offset));
            RenameConstant(r);
            return true;
        }
        case 9:
        case 10: {
            // The refusal comes before AddIntoTemp, so a refused pair leaves no stray addition in
            // the instruction stream.
            if (IsDescPairFoldable(a, b)) return false;
            OperandDesc* indexed = action == 9 ? a : b;
            OperandDesc* value = action == 9 ? b : a;
            CopyDescContents(indexed, r);
            r->offset = indexed->offset + value->offset;
            // The sum goes to a new temporary and is stored in r alone, so the register that the
            // indexed operand used keeps its value.
            IndexPartOf(r) = AddIntoTemp(IndexPartOf(indexed), value->name);
            return true;
        }
        case 11:
            // Two temporaries with displacements collapse into one: (t1 + 4) + (t2 + 8) emits t3 =
            // t1 + t2 and describes t3 + 12.
            if (IsDescPairFoldable(a, b)) return false;
            CopyDescContents(a, r);
            r->kind = NF_ADDR;
            r->cls = CL_TEMP_OFFSET;
            r->offset = a->offset + b->offset;
            r->name = AddIntoTemp(a->name, b->name);
            return true;
        default:
            return false;
    }
}

uint16_t IndexFlagsOf(const OperandDesc* desc) {
    uint16_t flags = AlignmentToIndexFlags(desc->alignment);
    if (desc->cls == CL_POINTER && desc->refers_to != nullptr) flags |= X_BASE_IS_REGISTER;
    if (desc->flags & DESC_VOLATILE) flags |= X_VOLATILE;
    if (desc->flags & DESC_PASS_ON) flags |= 0x40;
    return flags;
}

OperandName* Indexed(OperandDesc* desc, OperandName* index, OperandName* base, int32_t offset,
                     TypeClass cls, int32_t size) {
    return MakeIndexNameFull(index, base, offset, cls, size, 0, IndexFlagsOf(desc));
}

void MarkPlainName(const OperandDesc* desc, OperandName* name) {
    // The usage word lives in a different body for memory names and for temporaries; other names
    // are left alone.
    if (name->cls != N_MEMORY && name->cls != N_TEMP) return;
    uint16_t& usage = name->cls == N_MEMORY ? name->v.usage : name->t.usage;
    if (desc->flags & DESC_VOLATILE) usage |= 0xb0;
    if (desc->flags & DESC_PASS_ON) usage |= 0x100;
}

}  // namespace

// Gives the row or column in kFoldPairs, or -1 when the descriptor cannot take part. A pending
// instruction with a 4-byte result counts as a temporary plus offset (5), and both constant
// classes share index 8.
int FoldClassIndex(const OperandDesc* desc) {
    if (desc->kind == NF_INS) return desc->type->length == 4 ? 5 : -1;
    if (desc->kind != NF_ADDR && desc->kind != NF_CONS) return -1;
    switch (desc->cls) {
        case CL_ADDR_GLOBAL:
            return 0;
        case CL_GLOBAL_INDEX:
            return 1;
        case CL_ADDR_TEMP:
            return 2;
        case CL_TEMP_INDEX:
            return 3;
        case CL_POINTER:
            return 4;
        case CL_TEMP_OFFSET:
            return 5;
        case CL_VALUE4:
            return 6;
        case CL_VALUE2:
            return 7;
        default:
            return 8;
    }
}

uint8_t FoldPairAction(const OperandDesc* a, const OperandDesc* b) {
    int ia = FoldClassIndex(a);
    int ib = FoldClassIndex(b);
    if (ia < 0 || ib < 0) return 0;
    return kFoldPairs[ib][ia];
}

// A missing base counts as global, so call this after the base is in place.
void SetIndexClass(OperandDesc* desc) {
    desc->cls =
        desc->base != nullptr && desc->base->cls == N_TEMP ? CL_TEMP_INDEX : CL_GLOBAL_INDEX;
}

void LoadBaseIntoTemp(OperandDesc* desc) {
    TypeClass cls = ClassOf(desc->type);
    // Falls back to the base when there is no name, so one of the two must be set.
    OperandName* source = desc->name != nullptr ? desc->name : desc->base;
    OperandName* temp = AllocTemp(cls);
    AppendInstruction(MakeMove(source, temp, cls));
    desc->name = temp;
    desc->base = nullptr;
    desc->offset = 0;
    desc->kind = NF_ADDR;
    // This moves the operand from fold index 6 or 7 to 5, so the next table lookup in
    // FoldAddressAdd sees a different pair. Other classes keep their class.
    if (desc->cls == CL_VALUE4 || desc->cls == CL_VALUE2) desc->cls = CL_TEMP_OFFSET;
}

void EmitIndexAdd(OperandDesc* desc, OperandName* a, OperandName* b) {
    desc->base = AddIntoTemp(a, b);
}

// A test without side effects that accepts just actions 3, 4, 7 and 8. A false result therefore
// does not mean that FoldAddressAdd would return null.
bool CanFoldAdd(const OperandDesc* a, const OperandDesc* b, const TypeRecord* type) {
    if (IsHugePointer(type) || a->kind == NF_NAME || b->kind == NF_NAME) return false;
    uint8_t action = FoldPairAction(a, b);
    return action == 3 || action == 4 || action == 7 || action == 8;
}

OperandDesc* FoldAddressAdd(OperandDesc* a, OperandDesc* b, const TypeRecord* type) {
    // Both operands are materialised before the refusals below, so even when null comes back the
    // caller's descriptors may have changed.
    MaterialiseDescAddress(a);
    MaterialiseDescAddress(b);
    if (IsHugePointer(type) || IsHugePointer(a->type) || IsHugePointer(b->type) ||
        a->kind == NF_NAME || b->kind == NF_NAME) {
        return nullptr;
    }
    OperandDesc* r = NewOperandDesc();
    r->type = type;
    TypeClass wide = type->length == 4 ? ClassOf(type) : TypeClass::U4;
    // Each of actions 1 to 4 changes an operand and asks the table again. The bound guarantees an
    // end even if the pair does not settle; running out of steps is treated like a refusal.
    for (int step = 0; step < 8; ++step) {
        uint8_t action = FoldPairAction(a, b);
        switch (action) {
            case 1:
                LoadBaseIntoTemp(a);
                continue;
            case 2:
                LoadBaseIntoTemp(b);
                continue;
            case 3:
                AddDescOffset(a, wide);
                // The class is set after the offset has been added, so the next lookup treats this
                // operand as a plain value (index 6) with no displacement left to add.
                a->cls = CL_VALUE4;
                continue;
            case 4:
                AddDescOffset(b, wide);
                b->cls = CL_VALUE4;
                continue;
            default:
                break;
        }
        // This break leaves the loop, unlike the one in the switch above, and leads to the cleanup
        // of r. Action 0 also ends here, because ApplyFold rejects numbers it does not handle.
        if (!ApplyFold(action, a, b, r)) break;
        // ApplyFold copies an operand's contents over r, so the requested type is set again.
        r->type = type;
        DiscardOperandDesc(a);
        DiscardOperandDesc(b);
        return r;
    }
    FreeOperandDesc(r);
    return nullptr;
}

bool IsSmallShiftConstant(const OperandDesc* desc) {
    return desc->kind == NF_CONS && desc->cls == CL_CONS2 && desc->offset >= 0 && desc->offset <= 8;
}

// Worth doing when there is a displacement to carry through the shift: (t + d) << c equals (t <<
// c) + (d << c).
bool CanFoldShiftIntoIndex(const OperandDesc* desc, const OperandDesc* count) {
    return desc->kind != NF_NAME && desc->kind == NF_ADDR && desc->cls == CL_TEMP_OFFSET &&
           desc->offset != 0 && IsSmallShiftConstant(count);
}

bool ShiftFits(int32_t displacement, int32_t count, int32_t* shifted) {
    *shifted = static_cast<int32_t>(static_cast<uint32_t>(displacement) << count);
    return true;
}

// For (t + 12) << 2 this emits t2 = t << 2 and returns t2 + 48. The null returns come before
// anything is emitted or discarded, so the caller can still use both operands.
OperandDesc* FoldAddressShift(OperandDesc* a, OperandDesc* count, const TypeRecord* type) {
    if (!CanFoldShiftIntoIndex(a, count)) return nullptr;
    int32_t shifted = 0;
    if (!ShiftFits(a->offset, count->offset, &shifted)) return nullptr;
    TypeClass cls = ClassOf(type);
    OperandName* index = AllocTemp(cls);
    AppendInstruction(MakeBinary(O_LSHIFT, a->name, count->name, index, cls));
    OperandDesc* r = NewOperandDesc();
    r->kind = NF_ADDR;
    r->cls = CL_TEMP_OFFSET;
    r->type = type;
    r->name = index;
    r->offset = shifted;
    r->flags = a->flags;
    r->flags2 = a->flags2;
    DiscardOperandDesc(a);
    DiscardOperandDesc(count);
    return r;
}

namespace {

bool FoldsInto(TreeNode* tree, TreeNode* leaf, bool mark);

bool Side(TreeNode* node, TreeNode* leaf, bool mark) {
    return node != nullptr && FoldsInto(node, leaf, mark);
}

// Decides bottom-up whether the tree can be computed at the count of the leaf. With mark set it
// also flags the wider nodes on the way up; leaves and constants return early and are not flagged.
bool FoldsInto(TreeNode* tree, TreeNode* leaf, bool mark) {
    bool folds = false;
    TreeNode* left = (tree->flags & TF_HAS_LEFT) ? tree->left.node : nullptr;
    switch (tree->cls) {
        case TN_LEAF:
        case TN_CONS:
            return true;
        case TN_UNARY:
            // An indirection is accepted without looking at its operand, since the address beneath
            // it is not part of the narrowed value.
            folds = tree->op == O_POINTS || ((tree->op == O_UMINUS || tree->op == O_COMPLEMENT ||
                                              tree->op == O_CONVERT || tree->op == O_ROUND) &&
                                             Side(left, leaf, mark));
            break;
        case TN_BINARY: {
            uint8_t op = tree->op;
            bool arith = op == O_PLUS || op == O_MINUS || op == O_TIMES || op == O_AND ||
                         op == O_OR || op == O_XOR || op == O_LSHIFT;
            bool divide = op == O_DIV || op == O_MOD;
            if (!arith && !divide) break;
            if (left == nullptr || tree->right == nullptr) break;
            if (IsHugePointer(left->type) || IsHugePointer(tree->right->type)) break;
            // The low bits of a sum or product depend on the low bits of the operands alone, but
            // those of a quotient do not: 0x0100 / 2 is 0x80, while the low byte 0x00 / 2 is 0.
            // Division and remainder therefore need a leaf at least as wide as both operands.
            if (divide && (leaf->count < left->count || leaf->count < tree->right->count)) break;
            folds = Side(left, leaf, mark) && Side(tree->right, leaf, mark);
            break;
        }
        case TN_COMMA:
            // The value of a comma is its right side, so the left side has no say.
            folds = Side(tree->right, leaf, mark);
            break;
        case TN_SIDE_EFFECT:
            folds = Side(left, leaf, mark);
            break;
        default:
            break;
    }
    if (folds && mark && tree->count > leaf->count) tree->flags |= TF_NARROWED;
    return folds;
}

}  // namespace

bool CanFoldIntoAddress(TreeNode* tree, TreeNode* leaf) {
    // The first pass only tests. Marking during it could leave flags on part of a tree that turns
    // out not to fold.
    if (!FoldsInto(tree, leaf, false)) return false;
    FoldsInto(tree, leaf, true);
    return true;
}

namespace {

// May emit a load and rewrite desc on the way. Flow values and pending instructions must be
// resolved beforehand; here they report an internal error and yield a fresh temporary.
OperandName* OperandAt(OperandDesc* desc, TypeClass cls, int32_t size) {
    switch (desc->kind) {
        case NF_NAME:
            return desc->name;
        case NF_ADDR:
        case NF_CONS:
            break;
        default:
            ReportInternalError(IE_DESC_KIND);
            return AllocTemp(cls);
    }
    OperandName* result = nullptr;
    switch (desc->cls) {
        case CL_ADDR_GLOBAL: {
            const MemoryBody& v = desc->name->v;
            // The displacement is added to the symbol's own offset: a name at offset 4 with
            // displacement 8 is addressed at 12.
            result = MakeMemNameSized(v.symbol, v.offset + desc->offset, v.mem_class, cls, size);
            break;
        }
        case CL_ADDR_TEMP:
            result = MakeTempPartSized(desc->name, desc->offset, cls, size);
            break;
        case CL_POINTER:
            return Indexed(desc, desc->base, desc->refers_to, desc->offset, cls, size);
        case CL_GLOBAL_INDEX:
        case CL_TEMP_INDEX:
            return Indexed(desc, desc->name, desc->base, desc->offset, cls, size);
        case CL_TEMP_OFFSET:
            return Indexed(desc, desc->name, nullptr, desc->offset, cls, size);
        case CL_CONS2:
        case CL_CONS4:
            desc->name = MakeInt32ConstName(desc->offset);
            // Setting CL_VALUE4 first lets LoadBaseIntoTemp turn the class into CL_TEMP_OFFSET.
            // Otherwise the descriptor would still claim to be a constant while naming a
            // temporary.
            desc->cls = CL_VALUE4;
            LoadBaseIntoTemp(desc);
            return Indexed(desc, desc->name, nullptr, 0, cls, size);
        default:
            LoadBaseIntoTemp(desc);
            return Indexed(desc, desc->name, nullptr, 0, cls, size);
    }
    // Just the plain memory and temporary cases get here; indexed names already received their
    // volatile mark from IndexFlagsOf.
    MarkPlainName(desc, result);
    return result;
}

}  // namespace

OperandName* GetOperandOfDesc(OperandDesc* desc) {
    return OperandAt(desc, ClassOf(desc->type), static_cast<int32_t>(desc->type->length));
}

// The target is a preference, not a promise: a value that already has a name is returned under
// that name and nothing is emitted. Callers must use the result or go through BuildMoveToName.
OperandName* MoveDescToName(OperandDesc* desc, OperandName* target) {
    TypeClass cls = ClassOf(desc->type);
    OperandName* result = nullptr;
    switch (desc->kind) {
        case NF_NAME:
        case NF_CONS:
            return desc->name;
        case NF_BOOL: {
            // The flow record becomes the descriptor of its 0/1 value.
            const TypeRecord* int_type = DefaultIntegerType();
            result = MaterializeFlowToTemp(desc, int_type);
            OperandDesc* scratch = MakeOperandDescFromName(result, int_type);
            RestoreDescFields(scratch, desc);
            desc->type = int_type;
            FreeOperandDesc(scratch);
            return result;
        }
        case NF_INS:
            if (target != nullptr) {
                // The pending instruction is pointed at the target directly, which saves a
                // separate move. The descriptor then drops its link and becomes a plain name.
                desc->pending->result = target;
                desc->pending = nullptr;
                desc->kind = NF_NAME;
                desc->name = target;
                return target;
            }
            ResolvePendingDesc(desc);
            return MoveDescToName(desc, nullptr);
        default:
            break;
    }
    switch (desc->cls) {
        case CL_VALUE2:
        case CL_VALUE4:
        case CL_CONS2:
        case CL_CONS4:
            return desc->name;
        case CL_TEMP_OFFSET:
            // Without a displacement the temporary already holds the value, so no addition is
            // needed.
            if (desc->offset == 0) return desc->name;
            result = EnsureName(target, cls);
            {
                Instruction* add =
                    MakeBinary(O_PLUS, desc->name, MakeInt32ConstName(desc->offset), result, cls);
                if (desc->flags & DESC_RETYPED) add->ins_flags |= 0x04;
                AppendInstruction(add);
            }
            break;
        default: {
            // Class XX and size 0 are enough because the instruction takes the address of this
            // operand and does not read its contents.
            OperandName* address = OperandAt(desc, TypeClass::XX, 0);
            result = EnsureName(target, cls);
            AppendInstruction(
                MakeInstruction(kLea, address, nullptr, result, cls, TypeClass::XX, 1));
            break;
        }
    }
    if (result->cls == N_TEMP && (result->t.temp_flags & TEMP_HOLDS_NAME) == 0 &&
        (desc->flags & 0x02) != 0 && (desc->flags2 & 0x40) == 0) {
        MarkFpuStackCandidate(result);
    }
    return result;
}

void BuildMoveToName(OperandDesc* desc, OperandName* name) {
    OperandName* placed = MoveDescToName(desc, name);
    // A null name still evaluates the descriptor but moves nothing; a value already placed in the
    // name needs no second move.
    if (placed != name && name != nullptr)
        AppendInstruction(MakeMove(placed, name, ClassOf(desc->type)));
}

TreeNode* FoldConstantConversion(TreeOperator op, TreeNode* constant, const TypeRecord* type) {
    if (op != O_CONVERT && op != O_ROUND) return nullptr;
    if (constant->cls != TN_CONS || constant->left.name->c.value == nullptr) return nullptr;
    // TY_DEFAULT is replaced first, so that the class test and the fitting below see a concrete
    // type.
    auto* target = const_cast<TypeRecord*>(type->refno == TY_DEFAULT ? DefaultIntegerType() : type);
    if (GetTypeClass(target) == TypeClass::XX && !IsFloatType(target)) return nullptr;
    const DecimalValue* value = constant->left.name->c.value;
    // A floating target keeps the fraction. For an integer target, 2.7 becomes 3 with O_ROUND and
    // 2 with O_CONVERT, before it is fitted to the type.
    DecimalValue* whole = IsFloatType(target) ? CopyDecimal(value)
                          : op == O_ROUND     ? RoundDecimal(value)
                                              : TruncateDecimal(value);
    DecimalValue* fitted = FitDecimalToType(whole, target);
    FreeDecimal(whole);
    return MakeLeafFromDecimal(fitted, target);
}
