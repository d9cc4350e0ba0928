// Tree constant folding.  Integer folds use 32-bit arithmetic (wrapping as
// the target does, computed unsigned so the compiler itself never
// overflows) for types that are neither floating nor 8 bytes long and when
// both constants fit 32 bits; everything else folds in decimal.
#include <algorithm>
#include <cstring>

#include "cg/decimal.h"
#include "cg/host_services.h"
#include "cg/internal_errors.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/trees.h"
#include "cg/types.h"

namespace {

bool Is32BitType(const TypeRecord* t) { return !IsFloatType(t) && t->length != 8; }

const DecimalValue* ValueOf(const TreeNode* leaf) { return leaf->left.name->c.value; }

bool Fits32(const TreeNode* leaf) {
  const DecimalValue* v = ValueOf(leaf);
  return v != nullptr && CheckDecimalFits32Bits(v);
}

uint32_t Bits32(const TreeNode* leaf) { return static_cast<uint32_t>(ConvertDecimalToInt32(ValueOf(leaf))); }

bool IsZeroConst(const TreeNode* t) {
  return IsConstLeaf(t) && ValueOf(t) != nullptr && GetDecimalSign(ValueOf(t)) == 0;
}

bool IsConstEqual(const TreeNode* t, int32_t value) {
  return IsConstLeaf(t) && Fits32(t) && ValueOf(t)->count <= static_cast<uint32_t>(ValueOf(t)->exponent) &&
         static_cast<int32_t>(Bits32(t)) == value && (value >= 0 || GetDecimalSign(ValueOf(t)) < 0);
}

TreeNode* LeafFromDecimal(DecimalValue* value, TypeRecord* type) {
  DecimalValue* fitted = FitDecimalToType(value, type);
  FreeDecimal(value);
  return MakeLeafFromDecimal(fitted, type);
}

// x kept for its side effects, its value no longer wanted, then c.
TreeNode* CommaKeep(TreeNode* x, TreeNode* constant) {
  x->flags &= ~TF_VALUE_WANTED;
  return MakeTreeNode(TN_COMMA, O_NOP, x, constant, constant->type);
}

TreeNode* Retyped(TreeNode* x, TypeRecord* type) { return ConvertTreeType(x, type); }

uint32_t Mask(const TypeRecord* t) { return t->length >= 4 ? 0xFFFFFFFFu : (1u << (8 * t->length)) - 1; }

// Folds two 32-bit constants; false when the operation must not fold.
bool Fold32(uint8_t op, uint32_t a, uint32_t b, const TypeRecord* type, uint32_t* out) {
  bool is_signed = IsSignedType(type);
  uint32_t count = (b & Mask(type)) % 32;
  switch (op) {
    case O_PLUS: *out = a + b; return true;
    case O_MINUS: *out = a - b; return true;
    case O_TIMES: *out = a * b; return true;
    case O_DIV: case O_MOD:
      if (b == 0) return false;
      if (is_signed) {
        int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
        if (x == INT32_MIN && y == -1) return false;  // would trap in the compiler
        *out = static_cast<uint32_t>(op == O_DIV ? x / y : x % y);
      } else {
        *out = op == O_DIV ? a / b : a % b;
      }
      return true;
    case O_AND: *out = a & b; return true;
    case O_OR: *out = a | b; return true;
    case O_XOR: *out = a ^ b; return true;
    case O_LSHIFT: *out = a << count; return true;
    case O_RSHIFT:
      *out = is_signed ? static_cast<uint32_t>(static_cast<int32_t>(a) >> count) : a >> count;
      return true;
    default: return false;
  }
}

TreeNode* FoldConstants(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
  const DecimalValue* a = ValueOf(left);
  const DecimalValue* b = ValueOf(right);
  if (a == nullptr || b == nullptr) return nullptr;
  bool small = Is32BitType(type) && Fits32(left) && Fits32(right);
  TreeNode* result = nullptr;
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
        DecimalValue* whole = TruncateDecimal(q);
        DecimalValue* product = MultiplyDecimals(whole, b);
        result = LeafFromDecimal(SubtractDecimals(a, product), type);
        FreeDecimal(whole);
        FreeDecimal(product);
        FreeDecimal(q);
      }
    } else {
      bool fits = IsSignedType(type) ? CheckDecimalFitsInt32(a) && CheckDecimalFitsInt32(b)
                                     : CheckDecimalFitsUint32(a) && CheckDecimalFitsUint32(b);
      uint32_t out;
      if (fits && Fold32(op, Bits32(left), Bits32(right), type, &out)) {
        result = MakeIntConstantLeaf(static_cast<int32_t>(out & Mask(type)), type);
      }
    }
  } else if (op == O_PLUS || op == O_MINUS || op == O_TIMES) {
    DecimalValue* r = op == O_PLUS ? AddDecimals(a, b) : op == O_MINUS ? SubtractDecimals(a, b) : MultiplyDecimals(a, b);
    result = LeafFromDecimal(r, type);
  }
  if (result != nullptr) {
    FreeTree(left);
    FreeTree(right);
  }
  return result;
}

bool Commutative(uint8_t op) { return op == O_PLUS || op == O_TIMES || op == O_AND || op == O_OR || op == O_XOR; }

// The power of two of a constant's magnitude (n from 1), or -1.
int PowerOfTwo(const TreeNode* c, bool* negative) {
  const DecimalValue* v = ValueOf(c);
  if (v == nullptr || !Fits32(c) || v->count > static_cast<uint32_t>(std::max(v->exponent, 0))) return -1;
  *negative = GetDecimalSign(v) < 0;
  uint64_t magnitude = *negative ? uint64_t{0} - static_cast<int64_t>(static_cast<int32_t>(Bits32(c))) : Bits32(c);
  if (magnitude > 0xFFFFFFFFu) return -1;
  int n = Log2OfPowerOfTwo(magnitude);
  return n >= 1 ? n : -1;
}

TreeNode* FoldIdentities(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
  bool integer32 = Is32BitType(type);
  uint32_t width = type->length * 8;
  switch (op) {
    case O_PLUS:
      if (IsZeroConst(right)) {
        FreeTree(right);
        return left;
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
        if (DecimalValue* negated = FoldNegateConstant(ValueOf(right), type)) {
          FreeTree(right);
          return BuildBinaryTree(O_PLUS, left, MakeLeafFromDecimal(negated, type), type);
        }
      }
      return nullptr;
    case O_TIMES: {
      if (IsZeroConst(right)) return CommaKeep(left, right);
      if (!integer32 || !IsConstLeaf(right)) return nullptr;
      if (IsConstEqual(right, 1)) {
        FreeTree(right);
        return left;
      }
      bool negative = false;
      int n = PowerOfTwo(right, &negative);
      if (n < 1) return nullptr;
      FreeTree(right);
      TreeNode* shift = MakeTreeNode(TN_BINARY, O_LSHIFT, left, MakeIntConstantLeaf(n, type), type);
      return negative ? MakeTreeNode(TN_UNARY, O_UMINUS, shift, nullptr, type) : shift;
    }
    case O_DIV: case O_MOD:
      if (IsZeroConst(left)) {
        FreeTree(left);
        return CommaKeep(right, MakeIntConstantLeaf(0, type));
      }
      if (!IsConstLeaf(right) || ValueOf(right) == nullptr || GetDecimalSign(ValueOf(right)) == 0) return nullptr;
      if (integer32) {
        if (IsConstEqual(right, 1)) {
          FreeTree(right);
          return op == O_DIV ? left : CommaKeep(left, MakeIntConstantLeaf(0, type));
        }
        bool negative = false;
        int n = PowerOfTwo(right, &negative);
        if (n < 1 || negative || IsSignedType(left->type) || !CheckDecimalFitsUint32(ValueOf(right))) return nullptr;
        FreeTree(right);
        if (op == O_DIV) return MakeTreeNode(TN_BINARY, O_RSHIFT, left, MakeIntConstantLeaf(n, type), type);
        return MakeTreeNode(TN_BINARY, O_AND, left,
                            MakeIntConstantLeaf(static_cast<int32_t>((uint32_t{1} << n) - 1), type), type);
      }
      if (op == O_DIV && IsFloatType(type)) {
        bool negative = false;
        bool power = PowerOfTwo(right, &negative) >= 1 && !negative;
        if ((cg_options.switches & SW_FLOAT_DIV_BY_RECIPROCAL) == 0 && !power) return nullptr;
        DecimalValue* one = MakeDecimalFromInt32(1);
        DecimalValue* reciprocal = DivideDecimals(one, ValueOf(right));
        FreeDecimal(one);
        FreeTree(right);
        return MakeTreeNode(TN_BINARY, O_TIMES, left, MakeLeafFromDecimal(reciprocal, type), type);
      }
      return nullptr;
    case O_AND:
      if (!integer32 || !IsConstLeaf(right)) return nullptr;
      if (IsZeroConst(right)) return CommaKeep(left, right);
      if (Fits32(right) && (Bits32(right) & Mask(type)) == Mask(type)) {
        FreeTree(right);
        return Retyped(left, type);
      }
      return nullptr;
    case O_OR: case O_XOR:
      if (!integer32 || !IsConstLeaf(right)) return nullptr;
      if (IsZeroConst(right)) {
        FreeTree(right);
        return Retyped(left, type);
      }
      if (Fits32(right) && (Bits32(right) & Mask(type)) == Mask(type)) {
        if (op == O_OR) return CommaKeep(left, right);
        FreeTree(right);
        return MakeTreeNode(TN_UNARY, O_COMPLEMENT, left, nullptr, type);
      }
      return nullptr;
    case O_LSHIFT: case O_RSHIFT:
      if (!IsConstLeaf(right) || IsConstLeaf(left) || !Fits32(right)) return nullptr;
      if (IsZeroConst(right)) {
        FreeTree(right);
        return Retyped(left, type);
      }
      if ((op == O_LSHIFT || !IsSignedType(type)) && Bits32(right) >= width && integer32) {
        FreeTree(right);
        return CommaKeep(left, MakeIntConstantLeaf(0, type));
      }
      return nullptr;
    default:
      return nullptr;
  }
}

bool IsTrueConst(const TreeNode* t) { return GetDecimalSign(ValueOf(t)) != 0; }

}  // namespace

TreeNode* MakeIntConstantLeaf(int32_t value, TypeRecord* type) {
  uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(value));
  return MakeLeafFromDecimal(DecimalFromIntOfType(wide, type), type);
}

DecimalValue* DecimalFromIntOfType(uint64_t value, const TypeRecord* type) {
  uint32_t low = static_cast<uint32_t>(value), high = static_cast<uint32_t>(value >> 32);
  bool s = IsSignedType(type);
  switch (IsFloatType(type) || type->length == 0 ? 4 : type->length) {
    case 1: return s ? MakeDecimalFromInt32(static_cast<int8_t>(low)) : MakeDecimalFromUint32(low & 0xFF);
    case 2: return s ? MakeDecimalFromInt32(static_cast<int16_t>(low)) : MakeDecimalFromUint32(low & 0xFFFF);
    case 4: case 6: return s ? MakeDecimalFromInt32(static_cast<int32_t>(low)) : MakeDecimalFromUint32(low);
    case 8: return s ? MakeDecimalFromInt64(low, high) : MakeDecimalFromUint64(low, high);
    default:
      ReportInternalError(IE_DECIMAL_SIZE);
      return MakeDecimalFromInt32(static_cast<int32_t>(low));
  }
}

DecimalValue* FitDecimalToType(const DecimalValue* value, const TypeRecord* type) {
  if (IsFloatType(type)) return CopyDecimal(value);
  DecimalValue* whole = TruncateDecimal(value);
  uint32_t low, high;
  ConvertDecimalToInt64(whole, &low, &high);
  FreeDecimal(whole);
  return DecimalFromIntOfType((uint64_t{high} << 32) | low, type);
}

int32_t TruncateConstantToType(const DecimalValue* value, const TypeRecord* type) {
  uint32_t v = static_cast<uint32_t>(ConvertDecimalToInt32(value));
  bool s = IsSignedType(type);
  if (type->length == 1) return s ? static_cast<int8_t>(v) : static_cast<int32_t>(v & 0xFF);
  if (type->length == 2) return s ? static_cast<int16_t>(v) : static_cast<int32_t>(v & 0xFFFF);
  return static_cast<int32_t>(v);
}

DecimalValue* FoldNegateConstant(const DecimalValue* value, const TypeRecord* type) {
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

uint8_t MirrorOperator(uint8_t op) {
  switch (op) {
    case O_GT: return O_LT;
    case O_LE: return O_GE;
    case O_LT: return O_GT;
    case O_GE: return O_LE;
    default: return op;
  }
}

TreeNode* FoldBinary(uint8_t op, TreeNode* left, TreeNode* right, TypeRecord* type) {
  if (IsConstLeaf(left) && IsConstLeaf(right)) {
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
      return LeafFromDecimal(negated, type);
    }
    if (operand->cls == TN_UNARY && operand->op == O_UMINUS) {
      TreeNode* x = operand->left.node;
      FreeTreeNode(operand);
      return x;
    }
  }
  if (op == O_COMPLEMENT && IsConstLeaf(operand) && Is32BitType(type) && Fits32(operand)) {
    int32_t v = static_cast<int32_t>(~Bits32(operand) & Mask(type));
    FreeTree(operand);
    return MakeIntConstantLeaf(v, type);
  }
  return nullptr;
}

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
    bool value = is_and ? IsTrueConst(left) && IsTrueConst(right) : IsTrueConst(left) || IsTrueConst(right);
    FreeTree(left);
    FreeTree(right);
    return constant(value);
  }
  if (IsConstLeaf(left)) {
    bool t = IsTrueConst(left);
    FreeTree(left);
    if (is_and == t) return right;  // true AND y, false OR y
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
    return CommaKeep(left, constant(t));
  }
  return nullptr;
}

TreeNode* FoldComparison(uint8_t* op_in_out, TreeNode** left_in_out, TreeNode** right_in_out, TypeRecord* type) {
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
    DecimalValue* fa = FitDecimalToType(a, type);
    DecimalValue* fb = FitDecimalToType(b, type);
    int c = CompareDecimals(fa, fb);
    FreeDecimal(fa);
    FreeDecimal(fb);
    bool value = op == O_EQ ? c == 0 : op == O_NE ? c != 0 : op == O_GT ? c > 0 : op == O_LE ? c <= 0
               : op == O_LT ? c < 0 : c >= 0;
    FreeTree(left);
    FreeTree(right);
    return MakeIntConstantLeaf(value ? HostTrueValue() : 0, DefaultIntegerType());
  }
  // (x & c) == c with c a power of two: a bit test of x & c against zero.
  if (IsConstLeaf(right) && (op == O_EQ || op == O_NE) && left->cls == TN_BINARY && left->op == O_AND &&
      Is32BitType(type)) {
    if (IsConstLeaf(left->left.node)) std::swap(left->left.node, left->right);
    TreeNode* mask = left->right;
    bool negative = false;
    if (IsConstLeaf(mask) && mask->left.name == right->left.name && PowerOfTwo(mask, &negative) >= 1 && !negative) {
      FreeTree(right);
      right = *right_in_out = MakeIntConstantLeaf(0, type);
      op = *op_in_out = op == O_EQ ? O_NE : O_EQ;
    }
    if (IsZeroConst(right)) {
      FreeTree(right);
      left->cls = TN_COMPARE;
      left->type = BooleanType();
      left->op = op == O_EQ ? O_INTERNAL_15 : O_INTERNAL_14;
      return left;
    }
  }
  return nullptr;
}
