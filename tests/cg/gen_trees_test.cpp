// Trees built through the Gen entries arrive folded and promoted.
#include "tests/cg/gen_fixture.h"

#include "cg/name_tables.h"
#include "cg/types.h"

namespace {

using GenTrees = GenFixture;

// Builds expressions through the Gen entries and checks the trees that come back, mostly by their
// text dump. The rows of kFoldCases each build one tree from the symbol X, and TreesArriveFolded
// runs them; the later tests cover eight-byte constants, comparisons with a boolean, constant
// jumps, calls, duplicates and symbol loads. A tree that no Gen entry has consumed must be
// discarded or freed by the test, because the fixture reports memory still allocated at GenFini.
TreeNode* C(int32_t value, TypeCode type) {
    return GenIntegerConst(value, type);
}

// One row of the table: a label for the failure message, a builder, and the expected dump. The
// builders capture nothing, which lets a lambda convert to the plain function pointer.
struct FoldCase {
    const char* what;
    TreeNode* (*build)(SymbolRef x);
    // The left or only operand stands indented above its operator and the right one below it.
    // Integers print as eight hex digits, and zero as 0.E000.
    const char* dump;
};

// Constant results are cut to the type and then extended by its sign: 200 + 100 is 0x12C, so 2C at
// U1, while 100 + 100 is 0xC8, so FFFFFFC8 at I1. Signed division cuts toward zero, 7 / -2 giving
// -3, and -7 % 2 leaves -1. The most negative I4 divided by -1 stays a division because 2147483648
// does not fit. Shift counts wrap at 32 for U4, so 1 << 33 is 1 << 1.
const FoldCase kFoldCases[] = {
    {"(U1) 200 + 100",
     [](SymbolRef) { return GenBinary(O_PLUS, C(200, TY_UINT1), C(100, TY_UINT1), TY_UINT1); },
     "0000002C U1\n"},
    {"(I1) 100 + 100",
     [](SymbolRef) { return GenBinary(O_PLUS, C(100, TY_INT1), C(100, TY_INT1), TY_INT1); },
     "FFFFFFC8 I1\n"},
    {"(I4) 7 / -2",
     [](SymbolRef) { return GenBinary(O_DIV, C(7, TY_INT4), C(-2, TY_INT4), TY_INT4); },
     "FFFFFFFD I4\n"},
    {"(U4) 7 / 2",
     [](SymbolRef) { return GenBinary(O_DIV, C(7, TY_UINT4), C(2, TY_UINT4), TY_UINT4); },
     "00000003 U4\n"},
    {"(I4) 7 % -2",
     [](SymbolRef) { return GenBinary(O_MOD, C(-7, TY_INT4), C(2, TY_INT4), TY_INT4); },
     "FFFFFFFF I4\n"},
    {"x / 0 stays",
     [](SymbolRef x) {
         // There is no value to fold to, so the division is left in the tree.
         return GenBinary(O_DIV, GenSymbolName(x, TY_INT4), C(0, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_DIV> I4\n  0.E000 I4\n"},
    {"most negative / -1 stays",
     [](SymbolRef) { return GenBinary(O_DIV, C(INT32_MIN, TY_INT4), C(-1, TY_INT4), TY_INT4); },
     "  80000000 I4\n<O_DIV> I4\n  FFFFFFFF I4\n"},
    {"x * 8",
     [](SymbolRef x) {
         // 8 is 2 to the power 3, so the product becomes a shift by 3.
         return GenBinary(O_TIMES, GenSymbolName(x, TY_INT4), C(8, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_LSHIFT> I4\n  00000003 I4\n"},
    {"8 * x",
     [](SymbolRef x) {
         // The constant moves to the right first, so the tree is the same as for x * 8.
         return GenBinary(O_TIMES, C(8, TY_INT4), GenSymbolName(x, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_LSHIFT> I4\n  00000003 I4\n"},
    {"x * -8",
     [](SymbolRef x) {
         // The shift uses the magnitude 8, and a negation on top restores the sign.
         return GenBinary(O_TIMES, GenSymbolName(x, TY_INT4), C(-8, TY_INT4), TY_INT4);
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X I4\n  <O_LSHIFT> I4\n    00000003 I4\n<O_UMINUS> I4\n"},
    {"x * 1",
     [](SymbolRef x) {
         // Only the operand is left; both the operator and the constant go.
         return GenBinary(O_TIMES, GenSymbolName(x, TY_INT4), C(1, TY_INT4), TY_INT4);
     },
     "NF_ADDR CL_ADDR_GLOBAL &X I4\n"},
    {"x * -1 stays",
     [](SymbolRef x) {
         // The magnitude is 1, but no negation replaces the product here.
         return GenBinary(O_TIMES, GenSymbolName(x, TY_INT4), C(-1, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_TIMES> I4\n  FFFFFFFF I4\n"},
    {"x * 0",
     [](SymbolRef x) {
         // The result is known, yet x is not dropped: O_NOP keeps it on the left with the value on
         // the right, the shape the comma row also has.
         return GenBinary(O_TIMES, GenSymbolName(x, TY_INT4), C(0, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_NOP> I4\n  0.E000 I4\n"},
    {"unsigned x % 16",
     [](SymbolRef x) {
         // For an unsigned value the remainder by 16 is its low four bits, hence the mask 0F.
         return GenBinary(O_MOD, GenSymbolName(x, TY_UINT4), C(16, TY_UINT4), TY_UINT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X U4\n<O_AND> U4\n  0000000F U4\n"},
    {"signed x % 16 stays",
     [](SymbolRef x) {
         // A mask would be wrong for negative values: -1 % 16 is -1, but -1 & 15 is 15.
         return GenBinary(O_MOD, GenSymbolName(x, TY_INT4), C(16, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_MOD> I4\n  00000010 I4\n"},
    {"unsigned x / 4",
     [](SymbolRef x) {
         // Holds for unsigned values. A signed -7 / 4 is -1, while shifting -7 right by 2 gives
         // -2.
         return GenBinary(O_DIV, GenSymbolName(x, TY_UINT4), C(4, TY_UINT4), TY_UINT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X U4\n<O_RSHIFT> U4\n  00000002 U4\n"},
    {"-(5) at U2 stays", [](SymbolRef) { return GenUnary(O_UMINUS, C(5, TY_UINT2), TY_UINT2); },
     "  00000005 U2\n<O_UMINUS> U2\n"},
    {"-(5) at I2", [](SymbolRef) { return GenUnary(O_UMINUS, C(5, TY_INT2), TY_INT2); },
     "FFFFFFFB I2\n"},
    {"-(-x)",
     [](SymbolRef x) {
         // The outer negation removes the inner one instead of adding a second.
         return GenUnary(O_UMINUS, GenUnary(O_UMINUS, GenSymbolName(x, TY_INT4), TY_INT4), TY_INT4);
     },
     "NF_ADDR CL_ADDR_GLOBAL &X I4\n"},
    {"~5 at U1", [](SymbolRef) { return GenUnary(O_COMPLEMENT, C(5, TY_UINT1), TY_UINT1); },
     "000000FA U1\n"},
    {"x - 3",
     [](SymbolRef x) {
         // Subtracting a constant arrives as adding its negative, FFFFFFFD for -3.
         return GenBinary(O_MINUS, GenSymbolName(x, TY_INT4), C(3, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_PLUS> I4\n  FFFFFFFD I4\n"},
    {"0 - x",
     [](SymbolRef x) {
         return GenBinary(O_MINUS, C(0, TY_INT4), GenSymbolName(x, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_UMINUS> I4\n"},
    {"x ^ -1",
     [](SymbolRef x) {
         // Exclusive or with all ones flips every bit, which is the complement.
         return GenBinary(O_XOR, GenSymbolName(x, TY_INT4), C(-1, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_COMPLEMENT> I4\n"},
    {"x | -1",
     [](SymbolRef x) {
         // The result is all ones whatever x holds, so x stays only as the left side of O_NOP.
         return GenBinary(O_OR, GenSymbolName(x, TY_INT4), C(-1, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_NOP> I4\n  FFFFFFFF I4\n"},
    {"(U2) x << 16",
     [](SymbolRef x) {
         // All 16 bits of a U2 are shifted out, so the value is 0 and x is kept under O_NOP.
         return GenBinary(O_LSHIFT, GenSymbolName(x, TY_UINT2), C(16, TY_UINT2), TY_UINT2);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X U2\n<O_NOP> U2\n  0.E000 U2\n"},
    {"(I4) -16 >> 2",
     [](SymbolRef) { return GenBinary(O_RSHIFT, C(-16, TY_INT4), C(2, TY_INT4), TY_INT4); },
     "FFFFFFFC I4\n"},
    {"(U4) 1 << 33",
     [](SymbolRef) { return GenBinary(O_LSHIFT, C(1, TY_UINT4), C(33, TY_UINT4), TY_UINT4); },
     "00000002 U4\n"},
    {"(x & 4) == 4",
     [](SymbolRef x) {
         // With a single-bit mask, being equal to the mask is the same as being nonzero, so and
         // plus compare merge into one bit test of x with 4.
         return GenCompare(O_EQ,
                           GenBinary(O_AND, GenSymbolName(x, TY_INT4), C(4, TY_INT4), TY_INT4),
                           C(4, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_INTERNAL_14> XX\n  00000004 I4\n"},
    {"(x & 1) == 1 stays",
     [](SymbolRef x) {
         // With mask 1 the pair is not merged; the and, whose value is 0 or 1, stays an operand of
         // the compare.
         return GenCompare(O_EQ,
                           GenBinary(O_AND, GenSymbolName(x, TY_INT4), C(1, TY_INT4), TY_INT4),
                           C(1, TY_INT4), TY_INT4);
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X I4\n  <O_AND> I4\n    00000001 I4\n<O_EQ> XX\n  00000001 I4\n"},
    {"3 < 5", [](SymbolRef) { return GenCompare(O_LT, C(3, TY_INT4), C(5, TY_INT4), TY_INT4); },
     "00000001 I4\n"},
    {"5 < x mirrors",
     [](SymbolRef x) {
         // Moving the constant to the right mirrors the relation, so 5 < x turns into x > 5.
         return GenCompare(O_LT, C(5, TY_INT4), GenSymbolName(x, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_GT> XX\n  00000005 I4\n"},
    {"x / 4.0",
     [](SymbolRef x) {
         // The reciprocal 0.25 is exact in binary, so multiplying gives the same result as
         // dividing.
         return GenBinary(O_DIV, GenSymbolName(x, TY_DOUBLE_FLOAT),
                          GenFloatConst("4.0", TY_DOUBLE_FLOAT), TY_DOUBLE_FLOAT);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X FD\n<O_TIMES> FD\n  2.5E-001 FD\n"},
    {"x / 3.0 stays",
     [](SymbolRef x) {
         // One third has no exact binary form, so the division stays unless the switch tested
         // further down allows the change.
         return GenBinary(O_DIV, GenSymbolName(x, TY_DOUBLE_FLOAT),
                          GenFloatConst("3.0", TY_DOUBLE_FLOAT), TY_DOUBLE_FLOAT);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X FD\n<O_DIV> FD\n  00000003 FD\n"},
    {"1.5 + 2.25",
     [](SymbolRef) {
         return GenBinary(O_PLUS, GenFloatConst("1.5", TY_DOUBLE_FLOAT),
                          GenFloatConst("2.25", TY_DOUBLE_FLOAT), TY_DOUBLE_FLOAT);
     },
     "3.75E000 FD\n"},
    {"U1 + I1 is U1",
     [](SymbolRef x) {
         // TY_DEFAULT leaves the result type to the operands. At one byte the unsigned type wins,
         // and the I1 side is converted.
         return GenBinary(O_PLUS, GenSymbolName(x, TY_UINT1), GenSymbolName(x, TY_INT1),
                          TY_DEFAULT);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X U1\n<O_PLUS> U1\n    NF_ADDR CL_ADDR_GLOBAL &X I1\n  <O_CONVERT> "
     "U1\n"},
    {"U2 + I2 is I2",
     [](SymbolRef x) {
         // At two bytes it is the signed type that wins, so here the U2 side is converted.
         return GenBinary(O_PLUS, GenSymbolName(x, TY_UINT2), GenSymbolName(x, TY_INT2),
                          TY_DEFAULT);
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X U2\n  <O_CONVERT> I2\n<O_PLUS> I2\n  NF_ADDR CL_ADDR_GLOBAL &X "
     "I2\n"},
    {"I1 / I1 at the default integer",
     [](SymbolRef x) {
         // Unlike the sum above, a quotient of two one-byte operands is not done at their own
         // length: both are converted to I4 first.
         return GenBinary(O_DIV, GenSymbolName(x, TY_INT1), GenSymbolName(x, TY_INT1), TY_DEFAULT);
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X I1\n  <O_CONVERT> I4\n<O_DIV> I4\n    NF_ADDR CL_ADDR_GLOBAL "
     "&X I1\n  <O_CONVERT> I4\n"},
    {"comma",
     [](SymbolRef x) {
         // The type is that of the right operand, I2, and the left operand is kept for its
         // evaluation.
         return GenBinary(O_COMMA, GenSymbolName(x, TY_INT4), C(2, TY_INT2), TY_DEFAULT);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_NOP> I2\n  00000002 I2\n"},
    {"false AND y",
     [](SymbolRef x) {
         // The second condition would never be evaluated, so its tree goes. It must be freed too,
         // or the fixture would report it.
         return GenFlowOp(O_FLOW_AND, C(0, TY_INT4),
                          GenCompare(O_LT, GenSymbolName(x, TY_INT4), C(1, TY_INT4), TY_INT4));
     },
     "0.E000 I4\n"},
    {"x OR true",
     [](SymbolRef x) {
         // The first condition is evaluated before the constant, so it stays under O_NOP. The true
         // value 7 comes out as 1.
         return GenFlowOp(O_FLOW_OR,
                          GenCompare(O_LT, GenSymbolName(x, TY_INT4), C(1, TY_INT4), TY_INT4),
                          C(7, TY_INT4));
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X I4\n  <O_LT> XX\n    00000001 I4\n<O_NOP> I4\n  00000001 I4\n"},
    {"(x + 2) + 3",
     [](SymbolRef x) {
         // The two constants join into 2 + 3 = 5, leaving one addition.
         return GenBinary(O_PLUS,
                          GenBinary(O_PLUS, GenSymbolName(x, TY_INT4), C(2, TY_INT4), TY_INT4),
                          C(3, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_PLUS> I4\n  00000005 I4\n"},
    {"(x * 3) * 5",
     [](SymbolRef x) {
         return GenBinary(O_TIMES,
                          GenBinary(O_TIMES, GenSymbolName(x, TY_INT4), C(3, TY_INT4), TY_INT4),
                          C(5, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_TIMES> I4\n  0000000F I4\n"},
    {"(x * 4) * 3 through the shift",
     [](SymbolRef x) {
         // The inner product is already a shift by 2. It counts as a factor of 4 again, and 4 * 3
         // = 12 is no power of two, so a multiplication results.
         return GenBinary(O_TIMES,
                          GenBinary(O_TIMES, GenSymbolName(x, TY_INT4), C(4, TY_INT4), TY_INT4),
                          C(3, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_TIMES> I4\n  0000000C I4\n"},
    {"(x * 4) * 2",
     [](SymbolRef x) {
         // Here 4 * 2 = 8 is a power of two, so the result is a shift by 3.
         return GenBinary(O_TIMES,
                          GenBinary(O_TIMES, GenSymbolName(x, TY_INT4), C(4, TY_INT4), TY_INT4),
                          C(2, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_LSHIFT> I4\n  00000003 I4\n"},
    {"u1 < 200 at I4 is done at U1",
     [](SymbolRef x) {
         // 200 fits in U1, so the constant is narrowed to C8 and x needs no conversion.
         return GenCompare(O_LT, GenSymbolName(x, TY_UINT1), C(200, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X U1\n<O_LT> XX\n  000000C8 U1\n"},
    {"u1 < -1 at I4 is done at I4",
     [](SymbolRef x) {
         // -1 does not fit in U1. Cut to a byte it would be 255, and the test would hold for
         // nearly every x instead of none.
         return GenCompare(O_LT, GenSymbolName(x, TY_UINT1), C(-1, TY_INT4), TY_INT4);
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X U1\n  <O_CONVERT> I4\n<O_LT> XX\n  FFFFFFFF I4\n"},
    {"two I2 operands asked at U4 compare at I2",
     [](SymbolRef x) {
         // The operands' own type decides, not the U4 asked for; as U4, a sign-extended -1 would
         // rank above 1.
         return GenCompare(O_GT, GenSymbolName(x, TY_INT2), GenSymbolName(x, TY_INT2), TY_UINT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I2\n<O_GT> XX\n  NF_ADDR CL_ADDR_GLOBAL &X I2\n"},
    {"widened I2 operands compare as I2",
     [](SymbolRef x) {
         // Widening both sides from the same type does not change whether they are equal, so both
         // conversions go.
         return GenCompare(O_EQ, GenUnary(O_CONVERT, GenSymbolName(x, TY_INT2), TY_INT4),
                           GenUnary(O_CONVERT, GenSymbolName(x, TY_INT2), TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I2\n<O_EQ> XX\n  NF_ADDR CL_ADDR_GLOBAL &X I2\n"},
    {"sqrt(x) ** y",
     [](SymbolRef x) {
         // The root is a power of one half, so sqrt(x) ** y becomes x ** (y * 0.5).
         return GenBinary(O_POW,
                          GenUnary(O_SQRT, GenSymbolName(x, TY_DOUBLE_FLOAT), TY_DOUBLE_FLOAT),
                          GenSymbolName(x, TY_DOUBLE_FLOAT), TY_DOUBLE_FLOAT);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X FD\n<O_POW> FD\n    NF_ADDR CL_ADDR_GLOBAL &X FD\n  <O_TIMES> "
     "FD\n    5.E-001 FD\n"},
    {"log(x ** y)",
     [](SymbolRef x) {
         // The exponent comes out in front: log(x ** 3) is 3 * log(x). In this product the
         // constant stays on the left.
         return GenUnary(O_LOG,
                         GenBinary(O_POW, GenSymbolName(x, TY_DOUBLE_FLOAT),
                                   GenFloatConst("3", TY_DOUBLE_FLOAT), TY_DOUBLE_FLOAT),
                         TY_DOUBLE_FLOAT);
     },
     "  00000003 FD\n<O_TIMES> FD\n    NF_ADDR CL_ADDR_GLOBAL &X FD\n  <O_LOG> FD\n"},
    {"sqrt(exp(x))",
     [](SymbolRef x) {
         // Halving the exponent replaces the root: sqrt(exp(x)) is exp(x * 0.5).
         return GenUnary(O_SQRT,
                         GenUnary(O_EXP, GenSymbolName(x, TY_DOUBLE_FLOAT), TY_DOUBLE_FLOAT),
                         TY_DOUBLE_FLOAT);
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X FD\n  <O_TIMES> FD\n    5.E-001 FD\n<O_EXP> FD\n"},
    {"field == 3 compares the masked word",
     [](SymbolRef x) {
         // The field is three bits wide from bit 4, so its mask is 7 << 4 = 70 and the constant
         // becomes 3 << 4 = 30. No shift of x is needed.
         return GenCompare(
             O_EQ,
             GenUnary(O_POINTS, GenBitField(GenSymbolName(x, TY_POINTER), 4, 3, TY_UINT4),
                      TY_UINT4),
             C(3, TY_UINT4), TY_UINT4);
     },
     "      NF_ADDR CL_ADDR_GLOBAL &X U4\n    <O_POINTS> U4\n  <O_AND> U4\n    00000070 U4\n<O_EQ> "
     "XX\n  00000030 U4\n"},
    {"field == 9 does not fit the field",
     [](SymbolRef x) {
         // Three bits hold at most 7, and 9 << 4 = 90 would lie partly outside the mask 70. The
         // field is therefore extracted and compared with the unshifted 9.
         return GenCompare(
             O_EQ,
             GenUnary(O_POINTS, GenBitField(GenSymbolName(x, TY_POINTER), 4, 3, TY_UINT4),
                      TY_UINT4),
             C(9, TY_UINT4), TY_UINT4);
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X U4\n  O_BIT_RVALUE 4 for 3 U4\n<O_EQ> XX\n  00000009 U4\n"},
    {"x++ == 5 becomes ++x == 6",
     [](SymbolRef x) {
         // The old value is 5 exactly when the new one is 6, so the constant is adjusted and the
         // old value need not be kept.
         return GenCompare(
             O_EQ, GenOpAssignPost(O_PLUS, GenSymbolName(x, TY_INT4), C(1, TY_INT4), TY_INT4),
             C(5, TY_INT4), TY_INT4);
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X I4\n  <O_PLUS>= I4\n    00000001 I4\n<O_EQ> XX\n  00000006 "
     "I4\n"},
    {"unsigned x-- > 0 becomes --x != -1",
     [](SymbolRef x) {
         // Unsigned x > 0 means x was not 0. Only an old value of 0 wraps to FFFFFFFF when
         // decremented, hence the comparison for not equal.
         return GenCompare(
             O_GT, GenOpAssignPost(O_MINUS, GenSymbolName(x, TY_UINT4), C(1, TY_UINT4), TY_UINT4),
             C(0, TY_UINT4), TY_UINT4);
     },
     "    NF_ADDR CL_ADDR_GLOBAL &X U4\n  <O_MINUS>= U4\n    00000001 U4\n<O_NE> XX\n  FFFFFFFF "
     "U4\n"},
    {"x *= 8 is x <<= 3",
     [](SymbolRef x) {
         // The operator assignment gets the same rewrite as the plain product x * 8.
         return GenOpAssign(O_TIMES, GenSymbolName(x, TY_INT4), C(8, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_LSHIFT>= I4\n  00000003 I4\n"},
    {"x *= 0 assigns the folded value",
     [](SymbolRef x) {
         // The product folds to an O_NOP, which is not an operation on x with an operand, so a
         // plain assignment is built. X then appears twice: as the target, and loaded through
         // O_POINTS inside the value.
         return GenOpAssign(O_TIMES, GenSymbolName(x, TY_INT4), C(0, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n= I4\n      NF_ADDR CL_ADDR_GLOBAL &X I4\n    <O_POINTS> "
     "I4\n  <O_NOP> I4\n    0.E000 I4\n"},
    {"x -= y stays an operator assignment",
     [](SymbolRef x) {
         // With no constant on the right there is nothing to negate, so the subtraction stays.
         return GenOpAssign(O_MINUS, GenSymbolName(x, TY_INT4), GenSymbolName(x, TY_INT4), TY_INT4);
     },
     "  NF_ADDR CL_ADDR_GLOBAL &X I4\n<O_MINUS>= I4\n  NF_ADDR CL_ADDR_GLOBAL &X I4\n"},
    {"NOT 0", [](SymbolRef) { return GenFlowOp(O_FLOW_NOT, C(0, TY_INT4), nullptr); },
     "00000001 I4\n"},
};

TEST_F(GenTrees, TreesArriveFolded) {
    SymbolRef x = Var("X");
    for (const FoldCase& c : kFoldCases) {
        TreeNode* tree = c.build(x);
        EXPECT_EQ(DumpTree(tree), c.dump) << c.what;
        GenDiscard(tree);
    }
}

// Expected values from Python integers cut to 64 bits.
TEST_F(GenTrees, BitOperationsOfEightByteConstantsFoldInSixtyFourBits) {
    // The shifts of 8000000000000000 by 4 differ by type: TY_INT8 fills with the sign, giving F8
    // at the top, and TY_UINT8 with zeros, giving 08. The O_OR of 00000000FFFFFFFF with 0 must
    // keep its upper half zero, which widening a 32-bit result by its sign would not.
    struct Case {
        TreeOperator op;
        uint64_t a, b;
        TypeCode type;
        uint64_t folded;
    } cases[] = {
        {O_AND, 0x123456789ABCDEF0, 0xFF00FF00FF00FF00, TY_INT8, 0x120056009A00DE00},
        {O_OR, 0x8000000000000000, 0x00000000FFFFFFFF, TY_INT8, 0x80000000FFFFFFFF},
        {O_XOR, 0xFFFFFFFF00000000, 0x0F0F0F0F0F0F0F0F, TY_UINT8, 0xF0F0F0F00F0F0F0F},
        {O_OR, 0x00000000FFFFFFFF, 0x0000000000000000, TY_INT8, 0x00000000FFFFFFFF},
        {O_RSHIFT, 0x8000000000000000, 4, TY_INT8, 0xF800000000000000},
        {O_RSHIFT, 0x8000000000000000, 4, TY_UINT8, 0x0800000000000000},
        {O_RSHIFT, 0x123456789ABCDEF0, 36, TY_UINT8, 0x0000000001234567},
        {O_RSHIFT, 0xFFFFFFFFFFFFFFFF, 63, TY_INT8, 0xFFFFFFFFFFFFFFFF},
    };
    auto wide = [](uint64_t v, TypeCode type) {
        // The low half goes first: 123456789ABCDEF0 is passed as 9ABCDEF0, then 12345678.
        return GenInt64Const(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32), type);
    };
    for (const Case& c : cases) {
        TreeNode* tree = GenBinary(c.op, wide(c.a, c.type), wide(c.b, c.type), c.type);
        // Must stop the test on failure, because the lines below read the node as a constant leaf.
        ASSERT_TRUE(IsConstLeaf(tree)) << TreeOperatorName(c.op) << " " << c.a;
        uint32_t low, high;
        ConvertDecimalToInt64(tree->left.name->c.value, &low, &high);
        // high is widened before the shift, as shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ((uint64_t{high} << 32) | low, c.folded) << TreeOperatorName(c.op) << " " << c.a;
        GenDiscard(tree);
    }
    // A left shift never folds at 8 bytes, nor a count past 63.
    for (auto [op, count] : {std::pair{O_LSHIFT, 4}, std::pair{O_RSHIFT, 64}}) {
        TreeNode* tree = GenBinary(op, wide(1, TY_INT8), wide(count, TY_INT8), TY_INT8);
        EXPECT_FALSE(IsConstLeaf(tree)) << TreeOperatorName(op);
        GenDiscard(tree);
    }
}

TEST_F(GenTrees, DivisionByAConstantBecomesAMultiplicationUnderTheSwitch) {
    // This switch bit admits the inexact reciprocal of 3.0; the same expression stays a division
    // in the table above.
    cg_options.switches |= 0x00080000;
    SymbolRef x = Var("X");
    TreeNode* tree = GenBinary(O_DIV, GenSymbolName(x, TY_DOUBLE_FLOAT),
                               GenFloatConst("3.0", TY_DOUBLE_FLOAT), TY_DOUBLE_FLOAT);
    EXPECT_EQ(DumpTree(tree),
              "  NF_ADDR CL_ADDR_GLOBAL &X FD\n<O_TIMES> FD\n  3.33333333333E-001 FD\n");
    GenDiscard(tree);
}

TEST_F(GenTrees, ABooleanComparedWithAConstantIsDecidedForBothValues) {
    // The answer comes from trying 0 and 1 in the comparison. For == 0 they give true and false,
    // so the boolean is inverted; for == 5 both give false. O_INTERNAL_14 tests bits: with mask 3,
    // 0 and 1 give false and true, so the result is the boolean itself, but mask 2 misses both.
    // O_INTERNAL_15 is its opposite.
    struct Case {
        uint8_t op;
        int32_t constant;
        BooleanCompare expected;
    } cases[] = {{O_EQ, 1, BooleanCompare::kSame},
                 {O_EQ, 0, BooleanCompare::kInverted},
                 {O_NE, 0, BooleanCompare::kSame},
                 {O_EQ, 5, BooleanCompare::kAlwaysFalse},
                 {O_NE, 5, BooleanCompare::kAlwaysTrue},
                 {O_GE, 0, BooleanCompare::kAlwaysTrue},
                 {O_LT, 0, BooleanCompare::kAlwaysFalse},
                 {O_GT, 0, BooleanCompare::kSame},
                 {O_INTERNAL_14, 3, BooleanCompare::kSame},
                 {O_INTERNAL_15, 3, BooleanCompare::kInverted},
                 {O_INTERNAL_14, 2, BooleanCompare::kAlwaysFalse}};
    for (const Case& c : cases) {
        TreeNode* constant = GenIntegerConst(c.constant, TY_INT4);
        EXPECT_EQ(DecideCompareWithBoolean(c.op, constant, LookupType(TY_INT4)), c.expected)
            << TreeOperatorName(c.op) << " " << c.constant;
        // The decision only looks at the constant, which still belongs to the test.
        FreeTree(constant);
    }
}

TEST_F(GenTrees, ControlOnAConstantConditionJumpsOrFallsThrough) {
    GenBeginProc(Var("F"), TY_DEFAULT);
    LabelHandle* label = GenNewLabel();
    std::string jump = "    jmp L" + std::to_string(label->id);
    GenControl(O_IF_TRUE, GenIntegerConst(1, TY_INT4), label);
    GenControl(O_IF_TRUE, GenIntegerConst(0, TY_INT4), label);
    GenControl(O_IF_FALSE, GenIntegerConst(0, TY_INT4), label);
    GenControl(O_IF_FALSE, GenIntegerConst(3, TY_INT4), label);
    GenReturnValue(nullptr, TY_DEFAULT);
    const std::vector<std::string>& listing = standin::Listing();
    // The jumps come from O_IF_TRUE on 1 and O_IF_FALSE on 0. The other two conditions fall
    // through and leave no jump.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), jump), 2);
    // No conditional jump may remain, since each condition was known when the tree was built.
    EXPECT_EQ(
        std::count_if(listing.begin(), listing.end(),
                      [](const std::string& l) { return l.find(" if") != std::string::npos; }),
        0);
}

TEST_F(GenTrees, CallsKeepTheirParametersInOrder) {
    SymbolRef f = Var("F");
    TreeNode* call = GenInitCall(GenSymbolName(f, TY_CODE_PTR), TY_INT4, nullptr);
    GenAddParm(call, GenIntegerConst(1, TY_INT4), TY_INT4);
    // The constant is built at I2 but passed at I4; the dump shows it retyped, with no O_CONVERT
    // above it.
    GenAddParm(call, GenIntegerConst(2, TY_INT2), TY_INT4);
    EXPECT_EQ(DumpTree(GenCall(call)),
              "<O_CALL> I4\n  NF_ADDR CL_ADDR_GLOBAL &F U4\n  <O_PARM> I4\n    00000001 I4\n  "
              "<O_PARM> I4\n    00000002 I4\n");
    GenDiscard(call);
}

TEST_F(GenTrees, DuplicateReturnsOneStaticRecord) {
    GenBeginProc(Var("F"), TY_DEFAULT);
    SymbolRef x = Var("X");
    TreePair* first = GenDuplicate(GenSymbolName(x, TY_INT4));
    // Both pointers are copied out now because the next GenDuplicate overwrites the same record.
    TreeNode* a = first->first;
    TreeNode* b = first->second;
    TreePair* second = GenDuplicate(GenSymbolName(x, TY_INT4));
    EXPECT_EQ(first, second);
    // The record is shared but the four trees are separate, so each one is discarded.
    for (TreeNode* t : {a, b, second->first, second->second}) GenDiscard(t);
    GenReturnValue(nullptr, TY_DEFAULT);
}

TEST_F(GenTrees, SymbolWithoutAuxRecordIsLoadedThroughAPointer) {
    // AddSymbol leaves aux at 0, so HostAuxInfo has no record to give for P.
    SymbolRef p = fake_host::AddSymbol("P", 0x8000);
    TreeNode* tree = GenSymbolName(p, TY_DOUBLE_FLOAT);
    // The result is a U4 loaded from the address of P, not the TY_DOUBLE_FLOAT that was asked for.
    EXPECT_EQ(DumpTree(tree), "  NF_ADDR CL_ADDR_GLOBAL &P U4\n<O_POINTS> U4\n");
    GenDiscard(tree);
}

}  // namespace
