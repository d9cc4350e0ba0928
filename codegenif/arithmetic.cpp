// Scalar arithmetic, the bit operations, the intrinsics the front end writes
// in line, and the LOGICAL operators and relations: each pops its operands
// (the left one on top) and pushes one tree.
#include <span>
#include <utility>

#include "cg/gen.h"
#include "codegenif/complex.h"
#include "codegenif/handlers.h"
#include "codegenif/replay.h"
#include "codegenif/type_mapping.h"
#include "frontend/ic_buffer.h"

namespace {

// The two operands of a type-pair operation, each fetched at its own type.
struct Operands {
    TreeNode* left;
    TreeNode* right;
    TypeCode left_type;
    TypeCode right_type;
    // ResultCgType picks this type from the two operand types. PopPair inserts no conversion, so
    // left and right still have their own types when a tree is built at this one.
    TypeCode common;
};

// The stream word packs two type codes, the high one for the left operand and the low one for the
// right. Left must be popped first because it is on top; swapping the pops would fetch each
// operand at the other's type and turn a - b into b - a.
Operands PopPair(uint16_t pair) {
    Operands o{};
    o.left_type = MapHighTypeToCg(pair);
    o.right_type = MapLowTypeToCg(pair);
    o.common = ResultCgType(o.left_type, o.right_type);
    o.left = PopValue(o.left_type);
    o.right = PopValue(o.right_type);
    return o;
}

void Binary(TreeOperator op) {
    Operands o = PopPair(IcReadWord());
    PushTree(GenBinary(op, o.left, o.right, o.common));
}

// Takes a type code that has already been read, for a caller such as HandleArgumentValue that must
// look at the code first. The overload below reads the word itself, and calling that one after a
// read would consume a word too many.
void Unary(TreeOperator op, uint16_t ic_type) {
    TypeCode type = MapIcTypeToCgType(ic_type);
    PushTree(GenUnary(op, PopValue(type), type));
}
void Unary(TreeOperator op) {
    Unary(op, IcReadWord());
}

// Both operands at the one type of the stream word.
void BinaryOfType(TreeOperator op) {
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    // The two pops are separate statements because C++ leaves the evaluation order of call
    // arguments open, and ATAN2 and MOD depend on which operand is which.
    TreeNode* left = PopValue(type);
    TreeNode* right = PopValue(type);
    PushTree(GenBinary(op, left, right, type));
}

// x < 0 ? -x : x, with x evaluated once.
TreeNode* IntegerAbs(TreeNode* value, TypeCode type) {
    // The value is needed three times (test, negated arm, plain arm). Each DuplicateTree call
    // turns one tree into two, so two calls give three trees, and no node hangs under two parents.
    auto [test, rest] = DuplicateTree(value);
    auto [negated, plain] = DuplicateTree(rest);
    return GenChoose(GenCompare(O_LT, test, GenIntegerConst(0, type), type),
                     GenUnary(O_UMINUS, negated, type), plain, type);
}

// Chooses from the code generator's type, since HandleSign has that at hand; HandleAbs makes the
// same choice from the stream's type code.
TreeNode* Magnitude(TreeNode* value, TypeCode type) {
    return IsUnsignedOrSmallCgType(type) ? IntegerAbs(value, type) : GenUnary(O_FABS, value, type);
}

// Stream order is the pair word, then the result type. The comparison is made at the common type,
// the choice at the result type. For MAX of 3 and 7, 3 > 7 fails and the right copy, 7, is chosen;
// equal operands also yield the right one, as the test is strict.
void MaxOrMin(TreeOperator op) {
    uint16_t pair = IcReadWord();
    TypeCode result = MapIcTypeToCgType(IcReadWord());
    Operands o = PopPair(pair);
    auto [a, a_copy] = DuplicateTree(o.left);
    auto [b, b_copy] = DuplicateTree(o.right);
    PushTree(GenChoose(GenCompare(op, a, b, o.common), a_copy, b_copy, result));
}

// 1 << bit, the bit number at its own type; the value is at the left type.
struct BitOperands {
    TreeNode* value;
    TreeNode* mask;
    TypeCode type;
};

// The value lies on top of the bit number, so it is popped first. Bit number 3 gives the mask 1 <<
// 3 = 8, built at the bit number's type, which may differ from the value's.
BitOperands PopBitOperands() {
    uint16_t pair = IcReadWord();
    BitOperands b{};
    b.type = MapHighTypeToCg(pair);
    TypeCode bit_type = MapLowTypeToCg(pair);
    b.value = PopValue(b.type);
    b.mask = GenBinary(O_LSHIFT, GenIntegerConst(1, bit_type), PopValue(bit_type), bit_type);
    return b;
}

void BitBinary(TreeOperator op) {
    BitOperands b = PopBitOperands();
    PushTree(GenBinary(op, b.value, b.mask, b.type));
}

// DPROD and QPROD: the product of two widened values at DOUBLE PRECISION
// (EXTENDED is DOUBLE in this build).
void WideProduct(TypeCode operand_type) {
    // Both factors are widened before the multiplication; converting the product instead would
    // keep only the precision of the narrower type.
    TreeNode* left = GenUnary(O_CONVERT, PopValue(operand_type), TY_DOUBLE_FLOAT);
    TreeNode* right = GenUnary(O_CONVERT, PopValue(operand_type), TY_DOUBLE_FLOAT);
    PushTree(GenBinary(O_TIMES, left, right, TY_DOUBLE_FLOAT));
}

// Reduces a LOGICAL to true or false, leaving a tree that is already boolean alone. Without it
// TruthCompare would compare raw values, and two true operands held as 1 and 255 would count as
// different.
TreeNode* AsBoolean(TreeNode* value, TypeCode type) {
    if (GenTreeType(value) == TY_BOOLEAN) return value;
    return GenCompare(O_NE, value, GenIntegerConst(0, type), type);
}

void TruthCompare(TreeOperator op) {
    Operands o = PopPair(IcReadWord());
    PushTree(
        GenCompare(op, AsBoolean(o.left, o.left_type), AsBoolean(o.right, o.right_type), TY_UINT1));
}

// The operands go in as they were fetched, without AsBoolean and without the common type. Left
// stays the first operand of the flow operator.
void FlowOp(TreeOperator op) {
    Operands o = PopPair(IcReadWord());
    PushTree(GenFlowOp(op, o.left, o.right));
}

void Relation(TreeOperator op) {
    Operands o = PopPair(IcReadWord());
    PushTree(GenCompare(op, o.left, o.right, o.common));
}

void HandleAdd() {
    Binary(O_PLUS);
}
void HandleSubtract() {
    Binary(O_MINUS);
}
void HandleMultiply() {
    Binary(O_TIMES);
}
void HandleDivide() {
    Binary(O_DIV);
}
void HandleMod() {
    Binary(O_MOD);
}

// Powers of the small integer kinds are computed at INTEGER.
void HandlePower() {
    // Just the type of the operation is widened; the operands are still fetched at their own
    // types. With INTEGER*1 operands 2**10 is 1024, which one byte cannot hold.
    Operands o = PopPair(IcReadWord());
    TypeCode type = o.common == TY_INT1 || o.common == TY_INT2 ? TY_INT4 : o.common;
    PushTree(GenBinary(O_POW, o.left, o.right, type));
}

// PoppedStorage takes no argument and answers for the latest pop, so it has to be asked before the
// next PopOperand. Pushing the old top first leaves it underneath, and each operand keeps its own
// storage mark.
void HandleExchange() {
    uintptr_t top = PopOperand();
    bool top_storage = PoppedStorage();
    uintptr_t below = PopOperand();
    bool below_storage = PoppedStorage();
    PushOperand(top, top_storage);
    PushOperand(below, below_storage);
}

void HandleNegate() {
    Unary(O_UMINUS);
}

// x**k by squaring; x is evaluated once even for k = 0.
void HandlePowerConst() {
    // The product r * x**k stays equal to the wanted power through the loop. For k = 5: r = x and
    // k = 4, x becomes x**2 and k = 2, x becomes x**4 and k = 1, then r = x * x**4 and k = 0. For
    // k = 0 the loop is skipped and the result is 1.
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    unsigned k = IcReadWord();
    TreeNode* x = PopValue(type);
    TreeNode* r = GenIntegerConst(1, type);
    while (k > 0) {
        // Each round splits x in two: one copy is used up by the multiplication, the other carries
        // on as the base.
        auto [rest, copy] = DuplicateTree(x);
        x = rest;
        if (k % 2 == 1) {
            r = GenBinary(O_TIMES, r, copy, type);
            --k;
        } else {
            x = GenBinary(O_TIMES, x, copy, type);
            k /= 2;
        }
    }
    // One tree for x is left over after the last round and has no place in the result, so it is
    // handed to GenDiscard. For k = 0 it is the whole operand, and its evaluation hangs on this
    // call.
    GenDiscard(x);
    PushTree(r);
}

void HandleMax() {
    MaxOrMin(O_GT);
}
void HandleMin() {
    MaxOrMin(O_LT);
}
void HandleDoubleProduct() {
    WideProduct(TY_SINGLE);
}
void HandleExtendedProduct() {
    WideProduct(TY_DOUBLE_FLOAT);
}

// SIGN(a, b): |a|, negated when b < 0 (a negative zero keeps |a|).
void HandleSign() {
    // a is on top, so its magnitude is taken before b is popped. SIGN(-3, -2) gives |-3| = 3, and
    // as -2 < 0 the negated copy, -3; SIGN(-3, 2) gives 3. The test runs at b's type, the result
    // has a's.
    uint16_t pair = IcReadWord();
    TypeCode left_type = MapHighTypeToCg(pair), right_type = MapLowTypeToCg(pair);
    TreeNode* magnitude = Magnitude(PopValue(left_type), left_type);
    TreeNode* zero = IsUnsignedOrSmallCgType(right_type) ? GenIntegerConst(0, right_type)
                                                         : GenFloatConst("0.0", right_type);
    TreeNode* b = PopValue(right_type);
    auto [negated, plain] = DuplicateTree(magnitude);
    PushTree(GenChoose(GenCompare(O_LT, b, zero, right_type),
                       GenUnary(O_UMINUS, negated, left_type), plain, left_type));
}

// Value 10 with bit 3 gives 10 & 8 = 8, so true; with bit 2 it gives 10 & 4 = 0, so false.
void HandleBitTest() {
    BitOperands b = PopBitOperands();
    TreeNode* bit = GenBinary(O_AND, b.value, b.mask, b.type);
    PushTree(GenCompare(O_NE, bit, GenIntegerConst(0, b.type), b.type));
}
void HandleBitSet() {
    BitBinary(O_OR);
}
void HandleBitChange() {
    BitBinary(O_XOR);
}
// The complement is taken at the value's type, not the bit number's, so that it matches the AND it
// feeds. Clearing bit 2 of 13 gives 13 & ~4 = 9.
void HandleBitClear() {
    BitOperands b = PopBitOperands();
    PushTree(GenBinary(O_AND, b.value, GenUnary(O_COMPLEMENT, b.mask, b.type), b.type));
}

// XOR marks the bits that differ and the complement turns them into the bits that agree: 12 and 10
// give 6, then ~6 = -7 for a signed type.
void HandleIntegerEqv() {
    Operands o = PopPair(IcReadWord());
    PushTree(GenUnary(O_COMPLEMENT, GenBinary(O_XOR, o.left, o.right, o.common), o.common));
}
void HandleIntegerNeqv() {
    Binary(O_XOR);
}
// Works on the bits, so 1 and 2 give 3; HandleOr builds a flow operator on truth values instead.
void HandleIntegerOr() {
    Binary(O_OR);
}
void HandleIntegerAnd() {
    Binary(O_AND);
}
void HandleIntegerNot() {
    Unary(O_COMPLEMENT);
}
void HandleLeftShift() {
    Binary(O_LSHIFT);
}
void HandleRightShift() {
    Binary(O_RSHIFT);
}
void HandleFloatMod() {
    BinaryOfType(O_FMOD);
}
void HandleArcTangent2() {
    BinaryOfType(O_ATAN2);
}

void HandleAbs() {
    uint16_t ic_type = IcReadWord();
    TypeCode type = MapIcTypeToCgType(ic_type);
    TreeNode* value = PopValue(type);
    // Stream type codes 3 to 5 take the integer path; other codes go to the floating operator.
    constexpr uint16_t kIcInteger1 = 3, kIcInteger = 5;
    PushTree(ic_type >= kIcInteger1 && ic_type <= kIcInteger ? IntegerAbs(value, type)
                                                             : GenUnary(O_FABS, value, type));
}

void HandleArcSine() {
    Unary(O_ASIN);
}
void HandleArcCosine() {
    Unary(O_ACOS);
}
void HandleArcTangent() {
    Unary(O_ATAN);
}
void HandleLog() {
    Unary(O_LOG);
}
void HandleLog10() {
    Unary(O_LOG10);
}
void HandleCosine() {
    Unary(O_COS);
}
void HandleSine() {
    Unary(O_SIN);
}
void HandleTangent() {
    Unary(O_TAN);
}
void HandleSineH() {
    Unary(O_SINH);
}
void HandleCosineH() {
    Unary(O_COSH);
}
void HandleTangentH() {
    Unary(O_TANH);
}
void HandleSquareRoot() {
    Unary(O_SQRT);
}
void HandleExp() {
    Unary(O_EXP);
}

// A parenthesised argument passed as a value of its own: operator 36 on it.
// COMPLEX parts wait for the COMPLEX handlers.
void HandleArgumentValue() {
    constexpr uint16_t kIcComplex = 9, kIcDoubleComplex = 11, kIcCharacter = 12;
    // The type word is read once here and then handed on. In the COMPLEX case nothing has been
    // popped yet when ParenthesizeComplex takes over. A CHARACTER operand is a descriptor tree, so
    // it is popped as it stands and keeps that tree's type.
    uint16_t ic_type = IcReadWord();
    if (ic_type >= kIcComplex && ic_type <= kIcDoubleComplex)
        return ParenthesizeComplex(MapIcTypeToCgType(ic_type));
    if (ic_type == kIcCharacter) {
        TreeNode* descriptor = PopTree();
        PushTree(GenUnary(O_SLACK_19, descriptor, GenTreeType(descriptor)));
        return;
    }
    Unary(O_SLACK_19, ic_type);
}

void HandleEqv() {
    TruthCompare(O_EQ);
}
void HandleNeqv() {
    TruthCompare(O_NE);
}
void HandleOr() {
    FlowOp(O_FLOW_OR);
}
void HandleAnd() {
    FlowOp(O_FLOW_AND);
}
void HandleNot() {
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    // NOT has a single operand, so the second one is null.
    PushTree(GenFlowOp(O_FLOW_NOT, PopValue(type), nullptr));
}
void HandleEqual() {
    Relation(O_EQ);
}
void HandleNotEqual() {
    Relation(O_NE);
}
void HandleLess() {
    Relation(O_LT);
}
void HandleGreaterOrEqual() {
    Relation(O_GE);
}
void HandleLessOrEqual() {
    Relation(O_LE);
}
void HandleGreater() {
    Relation(O_GT);
}

}  // namespace

std::span<const HandlerRow> ArithmeticHandlers() {
    // Pairs stream operation codes with their handlers. The table is static, so the span returned
    // below stays valid after the call.
    static constexpr HandlerRow rows[] = {
        {83, HandleAdd},
        {84, HandleSubtract},
        {85, HandleMultiply},
        {86, HandleDivide},
        {87, HandlePower},
        {88, HandleExchange},
        {89, HandleNegate},
        {95, HandleEqv},
        {96, HandleNeqv},
        {97, HandleOr},
        {98, HandleAnd},
        {99, HandleNot},
        {101, HandleEqual},
        {102, HandleNotEqual},
        {103, HandleLess},
        {104, HandleGreaterOrEqual},
        {105, HandleLessOrEqual},
        {106, HandleGreater},
        {186, HandlePowerConst},
        {188, HandleMod},
        {191, HandleMax},
        {192, HandleMin},
        {194, HandleDoubleProduct},
        {195, HandleExtendedProduct},
        {196, HandleSign},
        {197, HandleBitTest},
        {198, HandleBitSet},
        {199, HandleBitClear},
        {200, HandleIntegerEqv},
        {201, HandleIntegerNeqv},
        {202, HandleIntegerOr},
        {203, HandleIntegerAnd},
        {204, HandleIntegerNot},
        {221, HandleFloatMod},
        {222, HandleAbs},
        {223, HandleArcSine},
        {224, HandleArcCosine},
        {225, HandleArcTangent},
        {226, HandleArcTangent2},
        {227, HandleLog},
        {228, HandleLog10},
        {229, HandleCosine},
        {230, HandleSine},
        {231, HandleTangent},
        {232, HandleSineH},
        {233, HandleCosineH},
        {234, HandleTangentH},
        {235, HandleSquareRoot},
        {236, HandleExp},
        {238, HandleBitChange},
        {239, HandleArgumentValue},
        {244, HandleLeftShift},
        {245, HandleRightShift},
    };
    return rows;
}
