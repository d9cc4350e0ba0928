// Tree constant folding.  Integer folds use 32-bit arithmetic (wrapping as
// the target does, computed unsigned so the compiler itself never
// overflows) for types that are neither floating nor 8 bytes long and when
// both constants fit 32 bits; everything else folds in decimal.
#include <algorithm>
#include <cstring>

#include "cg/decimal.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/trees.h"
#include "cg/types.h"

namespace {

// Lengths 1 and 2 pass too, so results computed in 32 bits must still be cut with Mask and read
// back at the type's own width.
bool Is32BitType(const TypeRecord* t) {
    return !IsFloatType(t) && t->length != 8;
}

// The argument must be a constant leaf, since left.name is read unchecked. The value can be null,
// which most folds take as a reason to give up.
const DecimalValue* ValueOf(const TreeNode* leaf) {
    return leaf->left.name->c.value;
}

bool Fits32(const TreeNode* leaf) {
    const DecimalValue* v = ValueOf(leaf);
    return v != nullptr && CheckDecimalFits32Bits(v);
}

// Makes no check of its own, so callers establish Fits32 or a stricter range test first. Only the
// bit pattern is returned; the sign has to come from the type or the decimal.
uint32_t Bits32(const TreeNode* leaf) {
    return static_cast<uint32_t>(ConvertDecimalToInt32(ValueOf(leaf)));
}

bool IsZeroConst(const TreeNode* t) {
    return IsConstLeaf(t) && ValueOf(t) != nullptr && GetDecimalSign(ValueOf(t)) == 0;
}

bool IsConstEqual(const TreeNode* t, int32_t value) {
    // A digit count above the exponent means digits after the decimal point, so 1.5 is not taken
    // for 1.
    return IsConstLeaf(t) && Fits32(t) &&
           ValueOf(t)->count <= static_cast<uint32_t>(ValueOf(t)->exponent) &&
           static_cast<int32_t>(Bits32(t)) == value &&
           (value >= 0 || GetDecimalSign(ValueOf(t)) < 0);
}

// Takes over `value` and frees it. FitDecimalToType hands back a separate decimal in both of its
// branches, so the fitted one stays valid.
TreeNode* LeafFromDecimal(DecimalValue* value, TypeRecord* type) {
    DecimalValue* fitted = FitDecimalToType(value, type);
    FreeDecimal(value);
    return MakeLeafFromDecimal(fitted, type);
}

// x kept for its side effects, its value no longer wanted, then c.
TreeNode* CommaKeep(TreeNode* x, TreeNode* constant) {
    // The comma node takes its value and type from the constant, while x is still evaluated: f() *
    // 0 becomes (f(), 0) and the call survives.
    x->flags &= ~TF_VALUE_WANTED;
    return MakeTreeNode(TN_COMMA, O_NOP, x, constant, constant->type);
}

TreeNode* Retyped(TreeNode* x, TypeRecord* type) {
    return ConvertTreeType(x, type);
}

// 0xFF for one byte, 0xFFFF for two. Lengths from 4 up are handled apart because shifting a 32-bit
// word by 32 is undefined in C++.
uint32_t Mask(const TypeRecord* t) {
    return t->length >= 4 ? 0xFFFFFFFFu : (1u << (8 * t->length)) - 1;
}

template <typename Word>
Word BitOperation(uint8_t op, Word a, Word b) {
    // Any operator other than O_AND and O_OR is computed as XOR, so callers must pass one of the
    // three.
    return op == O_AND ? a & b : op == O_OR ? a | b : a ^ b;
}

// Folds two 32-bit constants; false when the operation must not fold.
bool Fold32(uint8_t op, uint32_t a, uint32_t b, const TypeRecord* type, uint32_t* out) {
    bool is_signed = IsSignedType(type);
    // Keeps the C++ shifts below defined, as they need a count under 32: at 4 bytes a count of 33
    // becomes 1, so 1 << 33 folds to 2.
    uint32_t count = (b & Mask(type)) % 32;
    switch (op) {
        case O_PLUS:
            *out = a + b;
            return true;
        case O_MINUS:
            *out = a - b;
            return true;
        case O_TIMES:
            *out = a * b;
            return true;
        case O_DIV:
        case O_MOD:
            // Division by zero is not folded and stays in the tree.
            if (b == 0) return false;
            if (is_signed) {
                int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
                if (x == INT32_MIN && y == -1) return false;  // would trap in the compiler
                *out = static_cast<uint32_t>(op == O_DIV ? x / y : x % y);
            } else {
                *out = op == O_DIV ? a / b : a % b;
            }
            return true;
        case O_AND:
        case O_OR:
        case O_XOR:
            *out = BitOperation(op, a, b);
            return true;
        case O_LSHIFT:
            *out = a << count;
            return true;
        case O_RSHIFT:
            *out = is_signed ? static_cast<uint32_t>(static_cast<int32_t>(a) >> count) : a >> count;
            return true;
        default:
            return false;
    }
}

// Cuts off any fraction, then joins the two 32-bit halves. The truncated copy is freed here;
// `value` still belongs to the caller.
uint64_t Bits64(const DecimalValue* value) {
    DecimalValue* whole = TruncateDecimal(value);
    uint32_t low, high;
    ConvertDecimalToInt64(whole, &low, &high);
    FreeDecimal(whole);
    return (uint64_t{high} << 32) | low;
}

// The bit operations of two 8-byte integer constants, which have no decimal
// form: in 64 bits, since a 32-bit result would lose the high word.  A left
// shift is never folded at 8 bytes, nor a count outside 0 to 63.
bool Fold64(uint8_t op, uint64_t a, uint64_t b, const TypeRecord* type, uint64_t* out) {
    switch (op) {
        case O_AND:
        case O_OR:
        case O_XOR:
            *out = BitOperation(op, a, b);
            return true;
        case O_RSHIFT:
            // The count is unsigned, so this also refuses negative ones: -1 arrives as 2^64 - 1.
            if (b > 63) return false;
            *out =
                IsSignedType(type) ? static_cast<uint64_t>(static_cast<int64_t>(a) >> b) : a >> b;
            return true;
        default:
            return false;
    }
}

// Folds two constant leaves by one of three routes: 32-bit words, 64-bit words for the bit
// operations of 8-byte integers, or decimals. On success both leaves are freed; on null they are
// untouched and still belong to the caller.
TreeNode* FoldConstants(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
    const DecimalValue* a = ValueOf(left);
    const DecimalValue* b = ValueOf(right);
    if (a == nullptr || b == nullptr) return nullptr;
    bool small = Is32BitType(type) && Fits32(left) && Fits32(right);
    TreeNode* result = nullptr;
    // Division and remainder are kept out because they need the stricter range test further down.
    // For the other operators the masked result is re-read at the type's width: in a signed byte
    // 100 + 100 is 200, which becomes -56.
    if (small && (op != O_DIV && op != O_MOD)) {
        uint32_t out;
        if (Fold32(op, Bits32(left), Bits32(right), type, &out)) {
            result = MakeIntConstantLeaf(static_cast<int32_t>(out & Mask(type)), type);
        }
    } else if (op == O_DIV || op == O_MOD) {
        if (GetDecimalSign(b) == 0) return nullptr;
        if (IsFloatType(type) || type->length == 8) {
            if (op == O_MOD && IsFloatType(type)) return nullptr;
            DecimalValue* q = DivideDecimals(a, b);
            if (op == O_DIV) {
                result = LeafFromDecimal(q, type);
            } else {
                // The remainder is a - trunc(a / b) * b, so it takes the sign of the dividend: for
                // -7 and 2 the quotient -3.5 is cut to -3, the product is -6 and the result -1.
                DecimalValue* whole = TruncateDecimal(q);
                DecimalValue* product = MultiplyDecimals(whole, b);
                result = LeafFromDecimal(SubtractDecimals(a, product), type);
                FreeDecimal(whole);
                FreeDecimal(product);
                FreeDecimal(q);
            }
        } else {
            // Here the signedness changes the answer, so both constants must fit the signed or the
            // unsigned range. Otherwise 4294967295 in a signed division would be read as -1.
            bool fits = IsSignedType(type) ? CheckDecimalFitsInt32(a) && CheckDecimalFitsInt32(b)
                                           : CheckDecimalFitsUint32(a) && CheckDecimalFitsUint32(b);
            uint32_t out;
            if (fits && Fold32(op, Bits32(left), Bits32(right), type, &out)) {
                result = MakeIntConstantLeaf(static_cast<int32_t>(out & Mask(type)), type);
            }
        }
    } else if (uint64_t out; type->length == 8 && !IsFloatType(type) &&
                             Fold64(op, Bits64(a), Bits64(b), type, &out)) {
        // The 64-bit result is reinterpreted by the type, so a set top bit gives a negative
        // decimal for a signed type.
        result = MakeLeafFromDecimal(DecimalFromIntOfType(out, type), type);
    } else if (op == O_PLUS || op == O_MINUS || op == O_TIMES) {
        // Reached by floating types, by 8-byte integers and by constants beyond 32 bits.
        // LeafFromDecimal then wraps integer results to the type and frees r.
        DecimalValue* r = op == O_PLUS    ? AddDecimals(a, b)
                          : op == O_MINUS ? SubtractDecimals(a, b)
                                          : MultiplyDecimals(a, b);
        result = LeafFromDecimal(r, type);
    }
    // The leaves are freed last because a and b point at values held through them.
    if (result != nullptr) {
        FreeTree(left);
        FreeTree(right);
    }
    return result;
}

// Lets FoldBinary move a lone constant to the right, the side on which FoldIdentities looks for
// it.
bool Commutative(uint8_t op) {
    return op == O_PLUS || op == O_TIMES || op == O_AND || op == O_OR || op == O_XOR;
}

// The power of two of a constant's magnitude (n from 1), or -1.
int PowerOfTwo(const TreeNode* c, bool* negative) {
    const DecimalValue* v = ValueOf(c);
    // Rejects fractions. The exponent is clamped at 0 because a negative one cast to unsigned
    // would look huge and let the fraction through.
    if (v == nullptr || !Fits32(c) || v->count > static_cast<uint32_t>(std::max(v->exponent, 0)))
        return -1;
    *negative = GetDecimalSign(v) < 0;
    // Widened to 64 bits before negating, so that -2147483648 gives 2147483648 without overflow.
    // For -8 the word 0xFFFFFFF8 reads as -8, the magnitude is 8 and n is 3.
    uint64_t magnitude =
        *negative ? uint64_t{0} - static_cast<int64_t>(static_cast<int32_t>(Bits32(c))) : Bits32(c);
    // A negative decimal whose low word reads as a positive number wraps to a huge magnitude and
    // is refused here.
    if (magnitude > 0xFFFFFFFFu) return -1;
    int n = Log2OfPowerOfTwo(magnitude);
    // The constant 1 gives -1 as well, so callers have to deal with it separately.
    return n >= 1 ? n : -1;
}

TreeNode* Half(TypeRecord* type) {
    static const char kHalf[] = "0.5";
    // The end pointer excludes the terminating null character: three characters are parsed.
    return MakeLeafFromDecimal(ParseDecimalText(kHalf, kHalf + 3), type);
}

bool IsUnaryOf(const TreeNode* t, uint8_t op) {
    return t->cls == TN_UNARY && t->op == op;
}
bool IsBinaryOf(const TreeNode* t, uint8_t op) {
    return t->cls == TN_BINARY && t->op == op;
}

// Takes the operand of a unary node and frees the node.
TreeNode* Unwrap(TreeNode* t) {
    TreeNode* operand = t->left.node;
    FreeTreeNode(t);
    return operand;
}

// sqrt(a) ** b, exp(a) ** b and (a ** b) ** c.
TreeNode* FoldPower(TreeNode* left, TreeNode* right, TypeRecord* type) {
    if (IsUnaryOf(left, O_SQRT)) {
        // The root becomes a factor of the exponent: sqrt(a) ** 6 is a ** (6 * 0.5). The sqrt node
        // is freed and its operand moves into the new tree.
        TreeNode* a = Unwrap(left);
        return BuildBinaryTree(O_POW, a, BuildBinaryTree(O_TIMES, right, Half(type), type), type);
    }
    if (IsUnaryOf(left, O_EXP)) {
        TreeNode* a = Unwrap(left);
        return BuildUnaryTree(O_EXP, BuildBinaryTree(O_TIMES, a, right, type), type);
    }
    if (IsBinaryOf(left, O_POW)) {
        // Both children are saved before the node that holds them is freed; they go on to live in
        // the new tree.
        TreeNode* a = left->left.node;
        TreeNode* b = left->right;
        FreeTreeNode(left);
        return BuildBinaryTree(O_POW, a, BuildBinaryTree(O_TIMES, b, right, type), type);
    }
    return nullptr;
}

// Expects a lone constant of a commutative operator on the right. A tree returned has taken over
// both operands, often by reusing their nodes; null means that nothing was changed or freed.
TreeNode* FoldIdentities(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
    if (op == O_POW) return FoldPower(left, right, type);
    bool integer32 = Is32BitType(type);
    uint32_t width = type->length * 8;
    switch (op) {
        case O_PLUS:
            if (IsZeroConst(right)) {
                FreeTree(right);
                return left;
            }
            // (x + c1) + c2: the constants fold into the inner sum.
            if (integer32 && IsConstLeaf(right) && left->cls == TN_BINARY && left->op == O_PLUS &&
                left->type == type && IsConstLeaf(left->right)) {
                // (x + 3) + 4 becomes x + 7 in the existing node. Limited to integers, as
                // regrouping a floating sum can change its rounding, and to equal types, so that
                // both sums wrap at the same width. If the constants don't fold, both are intact
                // and the later cases still apply.
                if (TreeNode* sum = FoldConstants(O_PLUS, left->right, right, type)) {
                    left->right = sum;
                    return left;
                }
            }
            if (left->cls == TN_UNARY && left->op == O_UMINUS) {  // (-x) + y is y - x
                TreeNode* x = left->left.node;
                FreeTreeNode(left);
                return MakeTreeNode(TN_BINARY, O_MINUS, right, x, type);
            }
            if (right->cls == TN_UNARY && right->op == O_UMINUS) {  // x + (-y) is x - y
                TreeNode* y = right->left.node;
                FreeTreeNode(right);
                return MakeTreeNode(TN_BINARY, O_MINUS, left, y, type);
            }
            return nullptr;
        case O_MINUS:
            if (IsZeroConst(left)) {
                FreeTree(left);
                return BuildUnaryTree(O_UMINUS, right, type);
            }
            if (IsConstLeaf(right) && ValueOf(right) != nullptr) {
                // x - 5 becomes x + -5, a form that the constant merging under O_PLUS can pick up.
                // Where the constant can't be negated, as with 8-byte integers or a positive
                // unsigned value, the subtraction stays.
                if (DecimalValue* negated = FoldNegateConstant(ValueOf(right), type)) {
                    FreeTree(right);
                    return BuildBinaryTree(O_PLUS, left, MakeLeafFromDecimal(negated, type), type);
                }
            }
            return nullptr;
        case O_TIMES: {
            if (IsZeroConst(right)) return CommaKeep(left, right);
            if (!integer32 || !IsConstLeaf(right)) return nullptr;
            // (a * c1) * c2: c1 * c2 folds into the inner product.
            if (left->cls == TN_BINARY && left->op == O_TIMES && left->type == type) {
                // The inner product may hold its constant on either side, so both are tried. The
                // pointer lets the product replace whichever leaf was found, and FoldConstants
                // frees the old one.
                TreeNode** inner = IsConstLeaf(left->right)       ? &left->right
                                   : IsConstLeaf(left->left.node) ? &left->left.node
                                                                  : nullptr;
                if (inner != nullptr) {
                    if (TreeNode* product = FoldConstants(O_TIMES, *inner, right, type)) {
                        *inner = product;
                        return left;
                    }
                }
            }
            // (a << n) * c is a * (2^n * c).
            if (left->cls == TN_BINARY && left->op == O_LSHIFT && left->type == type &&
                IsConstLeaf(left->right) && Fits32(left->right) && Fits32(right) &&
                Bits32(left->right) < 32) {
                // Unsigned, so it wraps like the product it replaces: (a << 3) * 5 gives 8 * 5,
                // that is a * 40. The count was tested to be below 32 because a larger one is
                // undefined in C++.
                uint32_t factor = (uint32_t{1} << Bits32(left->right)) * Bits32(right);
                TreeNode* a = left->left.node;
                FreeTree(left->right);
                FreeTreeNode(left);
                FreeTree(right);
                return BuildBinaryTree(
                    O_TIMES, a,
                    MakeIntConstantLeaf(static_cast<int32_t>(factor & Mask(type)), type), type);
            }
            // Has to come before PowerOfTwo, which reports no power for 1.
            if (IsConstEqual(right, 1)) {
                FreeTree(right);
                return left;
            }
            bool negative = false;
            int n = PowerOfTwo(right, &negative);
            if (n < 1) return nullptr;
            FreeTree(right);
            // x * 8 becomes x << 3, and x * -8 becomes -(x << 3).
            TreeNode* shift =
                MakeTreeNode(TN_BINARY, O_LSHIFT, left, MakeIntConstantLeaf(n, type), type);
            return negative ? MakeTreeNode(TN_UNARY, O_UMINUS, shift, nullptr, type) : shift;
        }
        case O_DIV:
        case O_MOD:
            if (IsZeroConst(left)) {
                FreeTree(left);
                return CommaKeep(right, MakeIntConstantLeaf(0, type));
            }
            if (!IsConstLeaf(right) || ValueOf(right) == nullptr ||
                GetDecimalSign(ValueOf(right)) == 0)
                return nullptr;
            if (integer32) {
                if (IsConstEqual(right, 1)) {
                    FreeTree(right);
                    // x % 1 has the value 0 whatever x is, but x is still evaluated for its side
                    // effects.
                    return op == O_DIV ? left : CommaKeep(left, MakeIntConstantLeaf(0, type));
                }
                bool negative = false;
                int n = PowerOfTwo(right, &negative);
                // Signed dividends are refused because shifting and masking round the other way:
                // -7 / 2 is -3 but -7 >> 1 is -4, and -7 % 2 is -1 but -7 & 1 is 1. For unsigned
                // ones x / 8 becomes x >> 3 and x % 8 becomes x & 7.
                if (n < 1 || negative || IsSignedType(left->type) ||
                    !CheckDecimalFitsUint32(ValueOf(right)))
                    return nullptr;
                FreeTree(right);
                if (op == O_DIV)
                    return MakeTreeNode(TN_BINARY, O_RSHIFT, left, MakeIntConstantLeaf(n, type),
                                        type);
                return MakeTreeNode(
                    TN_BINARY, O_AND, left,
                    MakeIntConstantLeaf(static_cast<int32_t>((uint32_t{1} << n) - 1), type), type);
            }
            if (op == O_DIV && IsFloatType(type)) {
                bool negative = false;
                // Dividing by 4 is the same as multiplying by 0.25, which binary floating point
                // holds exactly. The reciprocal of 3 has to be rounded, so other divisors need the
                // switch.
                bool power = PowerOfTwo(right, &negative) >= 1 && !negative;
                if ((cg_options.switches & SW_FLOAT_DIV_BY_RECIPROCAL) == 0 && !power)
                    return nullptr;
                DecimalValue* one = MakeDecimalFromInt32(1);
                DecimalValue* reciprocal = DivideDecimals(one, ValueOf(right));
                FreeDecimal(one);
                FreeTree(right);
                return MakeTreeNode(TN_BINARY, O_TIMES, left, MakeLeafFromDecimal(reciprocal, type),
                                    type);
            }
            return nullptr;
        case O_AND:
            if (!integer32 || !IsConstLeaf(right)) return nullptr;
            if (IsZeroConst(right)) return CommaKeep(left, right);
            // Tests all ones at the width of the type, so both 255 and -1 count for a single byte.
            // The operand may have another type than the operation, hence the conversion.
            if (Fits32(right) && (Bits32(right) & Mask(type)) == Mask(type)) {
                FreeTree(right);
                return Retyped(left, type);
            }
            return nullptr;
        case O_OR:
        case O_XOR:
            if (!integer32 || !IsConstLeaf(right)) return nullptr;
            if (IsZeroConst(right)) {
                FreeTree(right);
                return Retyped(left, type);
            }
            // With all bits set, OR no longer depends on x and leaves the constant, while XOR
            // flips all of x and becomes a complement.
            if (Fits32(right) && (Bits32(right) & Mask(type)) == Mask(type)) {
                if (op == O_OR) return CommaKeep(left, right);
                FreeTree(right);
                return MakeTreeNode(TN_UNARY, O_COMPLEMENT, left, nullptr, type);
            }
            return nullptr;
        case O_LSHIFT:
        case O_RSHIFT:
            if (!IsConstLeaf(right) || IsConstLeaf(left) || !Fits32(right)) return nullptr;
            if (IsZeroConst(right)) {
                FreeTree(right);
                return Retyped(left, type);
            }
            // All bits are shifted out: a 2-byte x << 16 is 0. A signed right shift is left alone,
            // since it would fill with copies of the sign bit instead of zeros.
            if ((op == O_LSHIFT || !IsSignedType(type)) && Bits32(right) >= width && integer32) {
                FreeTree(right);
                return CommaKeep(left, MakeIntConstantLeaf(0, type));
            }
            return nullptr;
        default:
            return nullptr;
    }
}

bool IsTrueConst(const TreeNode* t) {
    return GetDecimalSign(ValueOf(t)) != 0;
}

// Walks down O_CONVERT nodes while each keeps its operand's value: its
// result not shorter and its attributes the same (the signed bit left out
// for equality tests).
TreeNode* StripSafeConversions(TreeNode* t, bool equality) {
    uint8_t ignore = equality ? TYPE_SIGNED : 0;
    while (t->cls == TN_UNARY && t->op == O_CONVERT) {
        TreeNode* operand = t->left.node;
        // A shorter result could have lost bits of the operand, so the walk stops there.
        if (t->type->length < operand->type->length ||
            ((t->type->attributes ^ operand->type->attributes) & ~ignore) != 0) {
            break;
        }
        t = operand;
    }
    return t;
}

}  // namespace

TreeNode* MakeIntConstantLeaf(int32_t value, TypeRecord* type) {
    // Sign-extended to 64 bits so that -1 gives all ones at 8 bytes too. Shorter types ignore the
    // upper bits, which is why callers may pass a word already cut with Mask.
    uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(value));
    return MakeLeafFromDecimal(DecimalFromIntOfType(wide, type), type);
}

DecimalValue* DecimalFromIntOfType(uint64_t value, const TypeRecord* type) {
    uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
    bool s = IsSignedType(type);
    // A floating type or one of length 0 is treated as a 4-byte integer. The byte 200 becomes -56
    // in a signed one-byte type and stays 200 in an unsigned one.
    switch (IsFloatType(type) || type->length == 0 ? 4 : type->length) {
        case 1:
            return s ? MakeDecimalFromInt32(static_cast<int8_t>(low))
                     : MakeDecimalFromUint32(low & 0xFF);
        case 2:
            return s ? MakeDecimalFromInt32(static_cast<int16_t>(low))
                     : MakeDecimalFromUint32(low & 0xFFFF);
        // Length 6 uses the low word alone, just like length 4.
        case 4:
        case 6:
            return s ? MakeDecimalFromInt32(static_cast<int32_t>(low)) : MakeDecimalFromUint32(low);
        case 8:
            return s ? MakeDecimalFromInt64(low, high) : MakeDecimalFromUint64(low, high);
        default:
            ReportInternalError(IE_DECIMAL_SIZE);
            return MakeDecimalFromInt32(static_cast<int32_t>(low));
    }
}

// Floating values are copied as they are. Integers lose their fraction and wrap to the width: 300
// becomes 44 in an unsigned byte. The result is a new decimal that the caller frees or hands on.
DecimalValue* FitDecimalToType(const DecimalValue* value, const TypeRecord* type) {
    if (IsFloatType(type)) return CopyDecimal(value);
    DecimalValue* whole = TruncateDecimal(value);
    uint32_t low, high;
    ConvertDecimalToInt64(whole, &low, &high);
    FreeDecimal(whole);
    return DecimalFromIntOfType((uint64_t{high} << 32) | low, type);
}

// Gives a plain integer instead of a decimal: 0x1FF is -1 in a signed byte and 255 in an unsigned
// one. From 4 bytes up the low word is returned, so a large unsigned value comes back negative
// with the same bits.
int32_t TruncateConstantToType(const DecimalValue* value, const TypeRecord* type) {
    uint32_t v = static_cast<uint32_t>(ConvertDecimalToInt32(value));
    bool s = IsSignedType(type);
    if (type->length == 1) return s ? static_cast<int8_t>(v) : static_cast<int32_t>(v & 0xFF);
    if (type->length == 2) return s ? static_cast<int16_t>(v) : static_cast<int32_t>(v & 0xFFFF);
    return static_cast<int32_t>(v);
}

// Returns a new decimal and leaves `value` alone; null means that the negation must stay in the
// tree. The result is not yet wrapped to the type.
DecimalValue* FoldNegateConstant(const DecimalValue* value, const TypeRecord* type) {
    // A decimal zero has no sign, but the negated floating zero is -0.0.
    if (IsFloatType(type) && GetDecimalSign(value) == 0) return nullptr;
    if (!IsFloatType(type)) {
        if (type->length == 8) return nullptr;
        if (!IsSignedType(type)) {
            if (GetDecimalSign(value) > 0) return nullptr;  // a negated unsigned no longer fits
        }
    }
    DecimalValue* negated = CopyDecimal(value);
    NegateDecimal(negated);
    return negated;
}

// For exchanged operands, not for negation: 3 < x is x > 3, so O_LT becomes O_GT. Equality and
// inequality stay as they are.
uint8_t MirrorOperator(uint8_t op) {
    switch (op) {
        case O_GT:
            return O_LT;
        case O_LE:
            return O_GE;
        case O_LT:
            return O_GT;
        case O_GE:
            return O_LE;
        default:
            return op;
    }
}

// Null means no fold, and the caller keeps both operands. The exchange below touches local copies
// of the pointers, so the caller's own order doesn't change.
TreeNode* FoldBinary(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
    if (IsConstLeaf(left) && IsConstLeaf(right)) {
        // FoldConstants would find no rule for this shift at 8 bytes or in a floating type, so it
        // is turned away at once.
        if (op == O_LSHIFT && !Is32BitType(type)) return nullptr;
        if (TreeNode* folded = FoldConstants(op, left, right, type)) return folded;
        return nullptr;
    }
    if (Commutative(op) && IsConstLeaf(left)) std::swap(left, right);
    return FoldIdentities(op, left, right, type);
}

TreeNode* FoldUnary(uint8_t op, TreeNode* operand, TypeRecord* type) {
    if (op == O_UMINUS) {
        if (IsConstLeaf(operand) && ValueOf(operand) != nullptr) {
            DecimalValue* negated = FoldNegateConstant(ValueOf(operand), type);
            if (negated == nullptr) return nullptr;
            FreeTree(operand);
            // Wraps the negated value back into the type: in a signed byte the negation of -128 is
            // 128, which is stored as -128 again.
            return LeafFromDecimal(negated, type);
        }
        if (operand->cls == TN_UNARY && operand->op == O_UMINUS) {
            // The two negations cancel and x is returned with the type it already had.
            TreeNode* x = operand->left.node;
            FreeTreeNode(operand);
            return x;
        }
    }
    // sqrt(exp(a)) is exp(a * 0.5); sqrt(a ** b) is a ** (b * 0.5).
    if (op == O_SQRT && IsUnaryOf(operand, O_EXP)) {
        TreeNode* a = Unwrap(operand);
        return BuildUnaryTree(O_EXP, BuildBinaryTree(O_TIMES, a, Half(type), type), type);
    }
    if (op == O_SQRT && IsBinaryOf(operand, O_POW)) {
        TreeNode* a = operand->left.node;
        TreeNode* b = operand->right;
        FreeTreeNode(operand);
        return BuildBinaryTree(O_POW, a, BuildBinaryTree(O_TIMES, b, Half(type), type), type);
    }
    // log(sqrt(a)) is 0.5 * log(a); log(a ** b) is b * log(a).
    if ((op == O_LOG || op == O_LOG10) && IsUnaryOf(operand, O_SQRT)) {
        TreeNode* a = Unwrap(operand);
        return BuildBinaryTree(O_TIMES, Half(type), BuildUnaryTree(op, a, type), type);
    }
    if ((op == O_LOG || op == O_LOG10) && IsBinaryOf(operand, O_POW)) {
        TreeNode* a = operand->left.node;
        TreeNode* b = operand->right;
        FreeTreeNode(operand);
        return BuildBinaryTree(O_TIMES, b, BuildUnaryTree(op, a, type), type);
    }
    if (op == O_COMPLEMENT && IsConstLeaf(operand) && Is32BitType(type) && Fits32(operand)) {
        // The complement is cut to the width and then re-read by type: for 5 in one byte it is
        // 0xFA, giving 250 unsigned or -6 signed.
        int32_t v = static_cast<int32_t>(~Bits32(operand) & Mask(type));
        FreeTree(operand);
        return MakeIntConstantLeaf(v, type);
    }
    return nullptr;
}

// Constant results use the host's true value and the default integer type. O_FLOW_NOT looks at
// `left` alone.
TreeNode* FoldFlow(uint8_t op, TreeNode* left, TreeNode* right) {
    TypeRecord* type = DefaultIntegerType();
    int32_t truth = HostTrueValue();
    auto constant = [&](bool value) { return MakeIntConstantLeaf(value ? truth : 0, type); };
    if (op == O_FLOW_NOT) {
        if (!IsConstLeaf(left)) return nullptr;
        bool value = !IsTrueConst(left);
        FreeTree(left);
        return constant(value);
    }
    bool is_and = op == O_FLOW_AND;
    if (IsConstLeaf(left) && IsConstLeaf(right)) {
        bool value = is_and ? IsTrueConst(left) && IsTrueConst(right)
                            : IsTrueConst(left) || IsTrueConst(right);
        FreeTree(left);
        FreeTree(right);
        return constant(value);
    }
    if (IsConstLeaf(left)) {
        bool t = IsTrueConst(left);
        FreeTree(left);
        // Comparing is_and with t covers both cases in which the constant decides nothing; the
        // result is y itself, not reduced to true or false.
        if (is_and == t) return right;  // true AND y, false OR y
        // Here the left side settles the result and short-circuiting would never run y, so y is
        // dropped with its side effects.
        FreeTree(right);
        return constant(t);
    }
    if (IsConstLeaf(right)) {
        bool t = IsTrueConst(right);
        if (is_and == t) {  // x AND true, x OR false
            FreeTree(right);
            return left;
        }
        FreeTree(right);
        // x stands on the left and does run, so unlike above it is kept under a comma node.
        return CommaKeep(left, constant(t));
    }
    return nullptr;
}

// Even when this returns null it may have exchanged the operands and mirrored the operator, so the
// caller must go on with the values behind the three pointers.
TreeNode* FoldComparison(uint8_t* op_in_out, TreeNode** left_in_out, TreeNode** right_in_out,
                         TypeRecord* type) {
    if (IsConstLeaf(*left_in_out) && !IsConstLeaf(*right_in_out)) {
        std::swap(*left_in_out, *right_in_out);
        *op_in_out = MirrorOperator(*op_in_out);
    }
    uint8_t op = *op_in_out;
    TreeNode* left = *left_in_out;
    TreeNode* right = *right_in_out;
    if (IsConstLeaf(left) && IsConstLeaf(right)) {
        const DecimalValue* a = ValueOf(left);
        const DecimalValue* b = ValueOf(right);
        if (a == nullptr || b == nullptr) return nullptr;
        // Both are first fitted to the comparison's type, so that they compare as the wrapped
        // values: in an unsigned byte 256 equals 0.
        DecimalValue* fa = FitDecimalToType(a, type);
        DecimalValue* fb = FitDecimalToType(b, type);
        int c = CompareDecimals(fa, fb);
        FreeDecimal(fa);
        FreeDecimal(fb);
        bool value = op == O_EQ   ? c == 0
                     : op == O_NE ? c != 0
                     : op == O_GT ? c > 0
                     : op == O_LE ? c <= 0
                     : op == O_LT ? c < 0
                                  : c >= 0;
        FreeTree(left);
        FreeTree(right);
        return MakeIntConstantLeaf(value ? HostTrueValue() : 0, DefaultIntegerType());
    }
    // (x & c) == c with c a power of two: a bit test of x & c against zero.
    if (IsConstLeaf(right) && (op == O_EQ || op == O_NE) && left->cls == TN_BINARY &&
        left->op == O_AND && Is32BitType(type)) {
        // Puts a constant mask on the right, where the test below expects it.
        if (IsConstLeaf(left->left.node)) std::swap(left->left.node, left->right);
        TreeNode* mask = left->right;
        bool negative = false;
        // The two constants are matched by their name record, not by value, so equal numbers in
        // separate records don't qualify.
        if (IsConstLeaf(mask) && mask->left.name == right->left.name &&
            PowerOfTwo(mask, &negative) >= 1 && !negative) {
            FreeTree(right);
            right = *right_in_out = MakeIntConstantLeaf(0, type);
            // With a single bit the masked value is either c or 0, so (x & 8) == 8 turns into (x &
            // 8) != 0 and the operator flips along with the constant.
            op = *op_in_out = op == O_EQ ? O_NE : O_EQ;
        }
        if (IsZeroConst(right)) {
            FreeTree(right);
            // The AND node itself is turned into the bit test: O_INTERNAL_15 holds when no masked
            // bit is set, O_INTERNAL_14 when at least one is.
            left->cls = TN_COMPARE;
            left->type = BooleanType();
            left->op = op == O_EQ ? O_INTERNAL_15 : O_INTERNAL_14;
            return left;
        }
    }
    if (op != O_EQ && op != O_NE) return nullptr;
    if (IsConstLeaf(right) && left->cls != TN_BINARY) {
        TreeNode* stripped = StripSafeConversions(left, true);
        if (stripped == left) return nullptr;
        // Frees just the conversion nodes above the stripped operand, which the new comparison
        // takes over.
        DiscardTreeChain(left, stripped);
        return MakeTreeNode(TN_COMPARE, op, stripped, right, BooleanType());
    }
    if (!IsConstLeaf(left) && !IsConstLeaf(right)) {
        TreeNode* a = StripSafeConversions(left, true);
        TreeNode* b = StripSafeConversions(right, true);
        // Decided before anything is freed, so null leaves both operands whole. The stripped
        // operands must share the same type record.
        if ((a == left && b == right) || a->type != b->type) return nullptr;
        DiscardTreeChain(left, a);
        DiscardTreeChain(right, b);
        return MakeTreeNode(TN_COMPARE, op, a, b, BooleanType());
    }
    return nullptr;
}

// Compares the field in place instead of extracting it. With width 4 and start 3 the mask is 0x78,
// and comparing with 5 becomes (word & 0x78) against 0x28.
TreeNode* FoldBitFieldCompare(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
    if (left->cls != TN_BIT_RVALUE || left->extra.bits.sign_extend != 0 || !IsConstLeaf(right) ||
        !Fits32(right)) {
        return nullptr;
    }
    TypeRecord* field = left->type;
    if (!Is32BitType(field)) return nullptr;
    uint32_t width = left->extra.bits.width, start = left->extra.bits.start;
    if (width == 0 || start + width > 32) return nullptr;
    // Width 32 is handled apart because shifting by 32 is undefined; the test above then leaves 0
    // as its only start.
    uint32_t mask = (width == 32 ? 0xFFFFFFFFu : ((uint32_t{1} << width) - 1)) << start;
    uint32_t value = Bits32(right);
    // A constant with bits beyond the field is not folded, such as 0x10 for a field 4 bits wide:
    // moved into place, it would reach past the mask.
    if (start >= 32 || (value & ~(mask >> start)) != 0) return nullptr;
    (void)type;
    TreeNode* word = MakeTreeNode(TN_UNARY, O_POINTS, left->left.node, nullptr, field);
    FreeTreeNode(left);
    FreeTree(right);
    TreeNode* masked = MakeTreeNode(TN_BINARY, O_AND, word,
                                    MakeIntConstantLeaf(static_cast<int32_t>(mask), field), field);
    return MakeTreeNode(TN_COMPARE, op, masked,
                        MakeIntConstantLeaf(static_cast<int32_t>(value << start), field),
                        BooleanType());
}

// x++ == c becomes ++x == c + 1 (and x-- likewise), when the step and c
// fit 32 bits at the post node's own integer type.
TreeNode* FoldMaskedCompare(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
    if (left->cls != TN_POST_OP_ASSIGN || (left->op != O_PLUS && left->op != O_MINUS) ||
        !IsConstLeaf(right)) {
        return nullptr;
    }
    TreeNode* step = left->right;
    TreeNode* dest = left->left.node;
    bool simple_dest =
        dest->cls == TN_LEAF || (IsUnaryOf(dest, O_POINTS) && dest->left.node->cls == TN_LEAF);
    if (!IsConstLeaf(step) || !simple_dest || type != left->type || !Is32BitType(type) ||
        !Fits32(right) || !Fits32(step)) {
        return nullptr;
    }
    // An unsigned value is above 0 exactly when it isn't 0, so x-- > 0 qualifies too. At 4 bytes
    // with step 1 it becomes --x != 0xFFFFFFFF.
    if (op == O_GT && IsZeroConst(right) && !IsSignedType(type)) op = O_NE;
    // Adding the step to both sides keeps equality even when they wrap, but not order.
    if (op != O_EQ && op != O_NE) return nullptr;
    uint32_t c = Bits32(right) & Mask(type), s = Bits32(step) & Mask(type);
    // x++ == 5 with step 1 becomes ++x == 6. Unsigned arithmetic wraps, and the mask below cuts
    // the result to the type.
    uint32_t compared = left->op == O_PLUS ? c + s : c - s;
    // The post node is reused as an ordinary operator assignment, whose value is the updated
    // variable; that form also needs assign_type filled in.
    left->cls = TN_OP_ASSIGN;
    left->extra.assign_type = left->type;
    FreeTree(right);
    return MakeTreeNode(TN_COMPARE, op, left,
                        MakeIntConstantLeaf(static_cast<int32_t>(compared & Mask(type)), type),
                        BooleanType());
}

// Follows the left links, so `to` must lie on that path. It is not freed itself, and neither are
// right operands; with from == to nothing happens.
void DiscardTreeChain(TreeNode* from, TreeNode* to) {
    while (from != to) {
        TreeNode* next = from->left.node;
        FreeTreeNode(from);
        from = next;
    }
}

// A boolean is either the host's true value or 0, so the comparison is worked out for both and the
// two answers select the result. If true is 1, b >= 0 holds for both and is kAlwaysTrue, while b
// == 0 holds just for false and is kInverted.
BooleanCompare DecideCompareWithBoolean(uint8_t op, const TreeNode* constant,
                                        const TypeRecord* type) {
    if (!IsConstLeaf(constant) || ValueOf(constant) == nullptr) return BooleanCompare::kUnknown;
    bool bit_test = op == O_INTERNAL_14 || op == O_INTERNAL_15;
    if (bit_test && !Is32BitType(type)) return BooleanCompare::kUnknown;
    // Relies on the comparison operators being numbered in one run from O_EQ to O_GE.
    if (!bit_test && (op < O_EQ || op > O_GE)) return BooleanCompare::kUnknown;
    DecimalValue* c = FitDecimalToType(ValueOf(constant), type);
    int32_t truth = HostTrueValue();
    auto result = [&](int32_t value) {
        if (bit_test) {
            // Depends on which bits the true value has: a mask of 4 misses a true value of 1 but
            // meets one of -1.
            bool set = value != 0 && (static_cast<uint32_t>(ConvertDecimalToInt32(c)) &
                                      static_cast<uint32_t>(truth)) != 0;
            return op == O_INTERNAL_14 ? set : !set;
        }
        DecimalValue* v = MakeDecimalFromInt32(value);
        int cmp = CompareDecimals(v, c);
        FreeDecimal(v);
        switch (op) {
            case O_EQ:
                return cmp == 0;
            case O_NE:
                return cmp != 0;
            case O_GT:
                return cmp > 0;
            case O_LE:
                return cmp <= 0;
            case O_LT:
                return cmp < 0;
            default:
                return cmp >= 0;
        }
    };
    bool when_true = result(truth);
    bool when_false = result(0);
    // The lambda refers to c, so it can be freed only after both calls.
    FreeDecimal(c);
    if (when_true && when_false) return BooleanCompare::kAlwaysTrue;
    if (!when_true && !when_false) return BooleanCompare::kAlwaysFalse;
    return when_true ? BooleanCompare::kSame : BooleanCompare::kInverted;
}
