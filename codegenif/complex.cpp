// COMPLEX arithmetic on part pairs; see complex.h.
#include "codegenif/complex.h"

#include <span>
#include <vector>

#include "codegenif/handlers.h"
#include "codegenif/replay.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/type_mapping.h"
#include "frontend/ic_buffer.h"
#include "frontend/options.h"
#include "frontend/symbol_table.h"

namespace {

// Handlers here rewrite COMPLEX operations as trees over real and imaginary parts, with the
// operand stack carrying everything between them. A typical handler reads a type word from the
// intermediate code, pops its operands through PopBoth or PopMixed, builds one tree per part and
// pushes the imaginary one first, so the real one ends on top. Operands may arrive as one address
// or as two parts, and PopComplexParts brings both forms to parts. Division and powers go to
// runtime routines whose result comes back as an address and is split again. The exchange handlers
// move raw slots without building trees.
constexpr TypeCode kAddress = 39;
// Compared with the front end's TypeOf of a symbol, which is a different numbering from the
// TypeCode of a tree.
constexpr int kStructure = 12;

TypeCode ComplexTypeOfPart(TypeCode part) {
    return part == TY_SINGLE ? 25 : part == TY_DOUBLE_FLOAT ? 26 : 27;
}

}  // namespace

// A floating zero is built from text and an integer zero from a value, so the type must pick the
// constructor. It supplies the missing imaginary part wherever a scalar is treated as (s, 0).
TreeNode* ZeroOf(TypeCode type) {
    if (type == TY_SINGLE || type == TY_DOUBLE_FLOAT || type == TY_LONG_DOUBLE)
        return GenFloatConst("0.0", type);
    return GenIntegerConst(0, type);
}

// Types 26 and 27 both give double parts, so a conversion between those two changes no part.
TypeCode ComplexPartTypeOf(TypeCode complex_type) {
    return complex_type == 25 ? TY_SINGLE : TY_DOUBLE_FLOAT;
}

// Consumes the address tree, so a caller that also needs the real part must duplicate the address
// first. With 4-byte parts, a COMPLEX at 1000 has its imaginary part at 1004.
TreeNode* ImaginaryPartAddress(TreeNode* address, TypeCode part_type) {
    TreeNode* at = GenBinary(O_PLUS, address,
                             GenIntegerConst(static_cast<int32_t>(GenTypeLength(part_type)), TY_NATIVE_INTEGER),
                             kAddress);
    if (Options.optimise & OPT_OP) at = GenMarkTree(at);
    return at;
}

void PushComplexParts(TreeNode* address, TypeCode complex_type) {
    TypeCode part = ComplexPartTypeOf(complex_type);
    // Each part is loaded through its own address tree, because one tree cannot hang under two
    // parents.
    auto [for_imaginary, for_real] = DuplicateTree(address);
    PushTree(GenUnary(O_POINTS, ImaginaryPartAddress(for_imaginary, part), part));
    PushTree(GenUnary(O_POINTS, for_real, part));
}

ComplexParts PopComplexParts(TypeCode complex_type) {
    TreeNode* top = PopTree();
    // A memory type on top means the operand is a single address. It is split onto the stack and
    // popped again, so both forms leave through the same two pops: real first, then imaginary.
    if (top && IsMemoryCgType(GenTreeType(top))) {
        PushComplexParts(top, complex_type);
        top = PopTree();
    }
    TreeNode* imaginary = PopTree();
    return {top, imaginary};
}

// Both part trees are consumed. The returned name is a fresh tree for the temporary's address, so
// it can be pushed as a one-slot COMPLEX operand.
TreeNode* StoreComplexInTemp(TreeNode* real, TreeNode* imaginary) {
    TypeCode part = GenTreeType(real);
    // Any part type other than single is stored as double, which limits the temporary to type 25
    // or 26.
    if (part != TY_SINGLE) part = TY_DOUBLE_FLOAT;
    TypeCode type = ComplexTypeOfPart(part);
    OperandName* temp = TakePooledTemp(type);
    GenDiscard(GenAssign(ImaginaryPartAddress(GenTempName(temp, type), part), imaginary, part));
    GenDiscard(GenAssign(GenTempName(temp, type), real, part));
    return GenTempName(temp, type);
}

// ---- assignment -------------------------------------------------------------------

// Both parts are evaluated first, each into a temporary of its own; the
// two stores are pushed (imaginary below, real on top) for a later 152.
void StoreComplex(const SymbolHead* target, TypeCode target_type, TypeCode source_type) {
    TypeCode part = ComplexPartTypeOf(target_type);
    // For a function expanded in line the result is not stored: its parts stay on the stack as the
    // value, and no address is built or popped.
    bool in_line_function = ClassOf(target) == SY_SUBPROGRAM && (Options.optimise & OPT_OI);
    TreeNode* address = nullptr;
    // The address must be taken before the value, since a computed address lies above the value on
    // the stack.
    if (!in_line_function) {
        if (TypeOf(target) == kStructure) {
            // A structure target has one more word in the stream. It has to be consumed here or
            // the next read would start in the wrong place.
            IcReadWord();
            address = PopTree();
        } else if (!IsTemp(target) && ClassOf(target) != SY_SUBPROGRAM && (target->flags & VR_ARRAY)) {
            // For an array the address of the element is already on the stack; a plain variable
            // has its address built from the symbol instead.
            address = PopTree();
        } else {
            address = SymbolTree(target);
        }
    }
    ComplexParts c{};
    if (source_type >= 25 && source_type <= 27) {
        c = PopComplexParts(source_type);
    } else {
        // A scalar source becomes the real part and the imaginary part is zero, so 3.0 is stored
        // as (3.0, 0.0).
        c.real = PopValue(source_type);
        c.imaginary = ZeroOf(part);
    }
    // Neither store may happen until both parts have been computed, because the source can read
    // the target. In Z = (0,1) * Z, writing one part early would spoil the other.
    TreeNode* real = GenEvalIntoTemp(c.real);
    TreeNode* imaginary = GenEvalIntoTemp(c.imaginary);
    if (in_line_function) {
        PushTree(imaginary);
        PushTree(real);
        return;
    }
    OperandName* real_temp = GenTemp(part);
    OperandName* imaginary_temp = GenTemp(part);
    GenDiscard(GenAssign(GenTempName(real_temp, part), real, part));
    GenDiscard(GenAssign(GenTempName(imaginary_temp, part), imaginary, part));
    // The stores read only the two temporaries, so they can wait on the stack as separate trees
    // until 152 joins them.
    auto [for_imaginary, for_real] = DuplicateTree(address);
    PushTree(GenAssign(ImaginaryPartAddress(for_imaginary, part),
                       GenUnary(O_POINTS, GenTempName(imaginary_temp, part), part), part));
    PushTree(GenAssign(for_real, GenUnary(O_POINTS, GenTempName(real_temp, part), part), part));
}

void ParenthesizeComplex(TypeCode type) {
    ComplexParts c = PopComplexParts(type);
    TypeCode part = ComplexPartTypeOf(type);
    // The wrapper goes on each part separately, since there is no single tree for the whole
    // COMPLEX value; the result is in two-part form even if an address came in.
    PushTree(GenUnary(O_SLACK_19, c.imaginary, part));
    PushTree(GenUnary(O_SLACK_19, c.real, part));
}

// ---- the handlers -----------------------------------------------------------------

namespace {

bool IsComplexType(TypeCode t) {
    return t >= 25 && t <= 27;
}

void PushParts(TreeNode* real, TreeNode* imaginary) {
    PushTree(imaginary);
    PushTree(real);
}

// The operands of a type-pair operation with at least one COMPLEX side:
// the top one is of the high type.
struct Mixed {
    ComplexParts c;
    TreeNode* s;  // the scalar, when one side is
    TypeCode c_part;
    TypeCode s_type;
};

// The high type of the pair describes the top operand, so it decides which side is popped first.
// Popping in the other order would take a COMPLEX part for the scalar. The result no longer tells
// which side was on top; CompareMixed works that out for itself.
Mixed PopMixed(uint16_t pair) {
    TypeCode top = MapHighTypeToCg(pair), below = MapLowTypeToCg(pair);
    Mixed m{};
    if (IsComplexType(top)) {
        m.c = PopComplexParts(top);
        m.s_type = below;
        m.s = PopValue(below);
        m.c_part = ComplexPartTypeOf(top);
    } else {
        m.s_type = top;
        m.s = PopValue(top);
        m.c = PopComplexParts(below);
        m.c_part = ComplexPartTypeOf(below);
    }
    return m;
}

struct Pair {
    ComplexParts left, right;
    TypeCode common;
};

// The top operand is the left one, which matters for subtraction, division and powers. The common
// type is that of the parts, not of the COMPLEX values, so single with double gives double.
Pair PopBoth(uint16_t pair) {
    TypeCode l = MapHighTypeToCg(pair), r = MapLowTypeToCg(pair);
    Pair p{};
    p.left = PopComplexParts(l);
    p.right = PopComplexParts(r);
    p.common = ResultCgType(ComplexPartTypeOf(l), ComplexPartTypeOf(r));
    return p;
}

// C8 routines for COMPLEX, C16 for the others (never C32); the result is
// a COMPLEX at the routine's kind.
void ComplexRuntimeCall(uint16_t first, TreeNode* a, TreeNode* b, TreeNode* c, TreeNode* d) {
    // The kind follows from the real parts of the two operands, a and c; the imaginary parts b and
    // d are passed in the same type.
    TypeCode t = ResultCgType(GenTreeType(a), GenTreeType(c));
    bool wide = t == TY_DOUBLE_FLOAT;
    // The double routine sits four numbers after the single one: 83 for a single division, 87 for
    // a double one.
    TreeNode* call = LookupRuntimeRoutine(static_cast<uint16_t>(wide ? first + 4 : first));
    for (TreeNode* part : {a, b, c, d}) call = GenAddParm(call, part, t);
    // The call yields an address, which is split at once so that the result is on the stack as
    // parts like that of the in-line operations.
    PushComplexParts(GenCall(call), wide ? 26 : 25);
}

// The base alone chooses between the single and double routine; the exponent's type plays no part
// in it.
void ComplexPowerIntCall(uint16_t first, TreeNode* real, TreeNode* imaginary, TreeNode* exponent,
                         TypeCode exponent_type) {
    TypeCode part = GenTreeType(real);
    bool wide = part == TY_DOUBLE_FLOAT;
    TreeNode* call = LookupRuntimeRoutine(static_cast<uint16_t>(wide ? first + 4 : first));
    call = GenAddParm(call, real, part);
    call = GenAddParm(call, imaginary, part);
    // One- and two-byte exponents are widened first, so that the parameter is passed as a
    // four-byte integer.
    if (exponent_type == TY_INT1 || exponent_type == TY_INT2) {
        exponent = GenUnary(O_CONVERT, exponent, TY_INT4);
        exponent_type = TY_INT4;
    }
    call = GenAddParm(call, exponent, exponent_type);
    PushComplexParts(GenCall(call), wide ? 26 : 25);
}

// Equality needs both parts equal, inequality needs just one to differ. (1,2) against (1,3) gives
// true and false, so EQ is false under AND and NE is true under OR.
void ComplexCompare(TreeOperator op, ComplexParts a, ComplexParts b) {
    TypeCode t = ResultCgType(GenTreeType(a.real), GenTreeType(b.real));
    PushTree(GenFlowOp(op == O_EQ ? O_FLOW_AND : O_FLOW_OR, GenCompare(op, a.real, b.real, t),
                       GenCompare(op, a.imaginary, b.imaginary, t)));
}

// 133, 134.
void AddOrSubtract(TreeOperator op) {
    Pair p = PopBoth(IcReadWord());
    PushTree(GenBinary(op, p.left.imaginary, p.right.imaginary, p.common));
    PushTree(GenBinary(op, p.left.real, p.right.real, p.common));
}
void HandleComplexAdd() {
    AddOrSubtract(O_PLUS);
}
void HandleComplexSubtract() {
    AddOrSubtract(O_MINUS);
}

// 135: in line, or through "C8Mul"/"C16Mul" with FPC.
void HandleComplexMultiply() {
    Pair p = PopBoth(IcReadWord());
    // With FP_FPC the parts go to the routine unduplicated; the in-line form below uses each part
    // twice.
    if (Options.fpu & FP_FPC)
        return ComplexRuntimeCall(82, p.left.real, p.left.imaginary, p.right.real, p.right.imaginary);
    // Every part occurs in both results, so it is duplicated to give each product its own tree.
    auto [a, a2] = DuplicateTree(p.left.real);
    auto [b, b2] = DuplicateTree(p.left.imaginary);
    auto [c, c2] = DuplicateTree(p.right.real);
    auto [d, d2] = DuplicateTree(p.right.imaginary);
    TypeCode t = p.common;
    // With left (a,b) and right (c,d) the imaginary part is ad + bc and the real part ac - bd. For
    // (1,2) times (3,4) that is 4 + 6 = 10 and 3 - 8 = -5.
    PushTree(GenBinary(O_PLUS, GenBinary(O_TIMES, a, d, t), GenBinary(O_TIMES, b, c, t), t));
    PushTree(GenBinary(O_MINUS, GenBinary(O_TIMES, a2, c2, t), GenBinary(O_TIMES, b2, d2, t), t));
}

void RuntimeOfBoth(uint16_t first) {
    Pair p = PopBoth(IcReadWord());
    ComplexRuntimeCall(first, p.left.real, p.left.imaginary, p.right.real, p.right.imaginary);
}
void HandleComplexDivide() {
    RuntimeOfBoth(83);
}
void HandleComplexPower() {
    RuntimeOfBoth(84);
}

// 139, 140: C op s (+ and - leave the imaginary part).
void ComplexOpScalar(TreeOperator op) {
    Mixed m = PopMixed(IcReadWord());
    TypeCode t = ResultCgType(m.c_part, m.s_type);
    PushTree(m.c.imaginary);
    PushTree(GenBinary(op, m.c.real, m.s, t));
}
void HandleComplexAddScalar() {
    ComplexOpScalar(O_PLUS);
}
void HandleComplexSubtractScalar() {
    ComplexOpScalar(O_MINUS);
}

// 145, 146: s op C.
void ScalarOpComplex(TreeOperator op) {
    Mixed m = PopMixed(IcReadWord());
    TypeCode t = ResultCgType(m.c_part, m.s_type);
    // Subtracting a COMPLEX from a scalar negates its imaginary part: 5 - (2,3) is (3,-3).
    // Addition passes the part through.
    PushTree(op == O_PLUS ? m.c.imaginary : GenUnary(O_UMINUS, m.c.imaginary, m.c_part));
    PushTree(GenBinary(op, m.s, m.c.real, t));
}
void HandleScalarAddComplex() {
    ScalarOpComplex(O_PLUS);
}
void HandleScalarSubtractComplex() {
    ScalarOpComplex(O_MINUS);
}

// 141, 142, 147: each part times (or by) the scalar.
void PartsByScalar(TreeOperator op) {
    Mixed m = PopMixed(IcReadWord());
    TypeCode t = ResultCgType(m.c_part, m.s_type);
    // The scalar is used once for each part and needs two trees. (6,4) divided by 2 gives (3,2),
    // with no runtime call.
    auto [s, s2] = DuplicateTree(m.s);
    PushTree(GenBinary(op, m.c.imaginary, s, t));
    PushTree(GenBinary(op, m.c.real, s2, t));
}
void HandleComplexTimesScalar() {
    PartsByScalar(O_TIMES);
}
void HandleComplexDividedByScalar() {
    PartsByScalar(O_DIV);
}

// 143: C ** s, an INTEGER exponent through "C8PowI".
void HandleComplexPowerScalar() {
    Mixed m = PopMixed(IcReadWord());
    TypeCode widened = m.s_type == TY_INT1 || m.s_type == TY_INT2 ? TY_INT4 : m.s_type;
    if (widened == TY_INT4) return ComplexPowerIntCall(85, m.c.real, m.c.imaginary, m.s, m.s_type);
    // Any other exponent is passed as (s, 0) to the general power routine, the one used for two
    // COMPLEX operands.
    ComplexRuntimeCall(84, m.c.real, m.c.imaginary, m.s, ZeroOf(GenTreeType(m.s)));
}

// 148, 149: s / C and s ** C with s as (s, 0).
void ScalarByComplexCall(uint16_t first) {
    Mixed m = PopMixed(IcReadWord());
    TypeCode t = ResultCgType(m.c_part, m.s_type);
    // The scalar goes first because it is the dividend or the base; these operations do not
    // commute.
    ComplexRuntimeCall(first, m.s, ZeroOf(t), m.c.real, m.c.imaginary);
}
void HandleScalarDividedByComplex() {
    ScalarByComplexCall(83);
}
void HandleScalarPowerComplex() {
    ScalarByComplexCall(84);
}

// The slots of the COMPLEX operand on top: one address or two parts.
size_t ComplexSlots(size_t depth_from_top) {
    auto* tree = reinterpret_cast<TreeNode*>(PeekOperand(depth_from_top));
    return tree && IsMemoryCgType(GenTreeType(tree)) ? 1 : 2;
}

struct Slot {
    uintptr_t value;
    bool storage;
};
// Filling from the end keeps the deepest slot at index 0, so PushSlots, going forward, restores
// the operand's inner order with the real part still on top.
std::vector<Slot> PopSlots(size_t n) {
    std::vector<Slot> slots(n);
    for (size_t i = n; i-- > 0;) {
        slots[i].value = PopOperand();
        // PoppedStorage describes the latest pop, so it has to be read before the next PopOperand.
        slots[i].storage = PoppedStorage();
    }
    return slots;
}
void PushSlots(const std::vector<Slot>& slots) {
    for (const Slot& s : slots) PushOperand(s.value, s.storage);
}

// 138: two COMPLEX operands change places.
void HandleComplexExchange() {
    std::vector<Slot> top = PopSlots(ComplexSlots(1));
    // The second operand is measured only after the first is gone, when it has become the top. The
    // two may differ in form: an address over two parts takes one slot, then two.
    std::vector<Slot> below = PopSlots(ComplexSlots(1));
    PushSlots(top);
    PushSlots(below);
}

// 144: the one-slot operand below a COMPLEX one comes to the top.
void HandleComplexExchangeRight() {
    std::vector<Slot> complex = PopSlots(ComplexSlots(1));
    std::vector<Slot> one = PopSlots(1);
    PushSlots(complex);
    PushSlots(one);
}

// 150: the one-slot top operand goes below the COMPLEX one beneath it.
void HandleComplexExchangeLeft() {
    std::vector<Slot> one = PopSlots(1);
    std::vector<Slot> complex = PopSlots(ComplexSlots(1));
    PushSlots(one);
    PushSlots(complex);
}

// 151 T.
void HandleComplexNegate() {
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    TypeCode part = ComplexPartTypeOf(type);
    // Both parts change sign, so (1,-2) becomes (-1,2).
    ComplexParts c = PopComplexParts(type);
    PushParts(GenUnary(O_UMINUS, c.real, part), GenUnary(O_UMINUS, c.imaginary, part));
}

// 152: a COMPLEX statement's pair of trees.
void HandleComplexEvaluate() {
    TreeNode* real = PopTree();
    TreeNode* imaginary = PopTree();
    // The comma operator makes one statement of the two trees, imaginary before real. StoreComplex
    // leaves its pair of stores in just this order.
    GenEvalStatement(GenBinary(O_COMMA, imaginary, real, TY_DEFAULT));
}

void CompareBoth(TreeOperator op) {
    Pair p = PopBoth(IcReadWord());
    ComplexCompare(op, p.left, p.right);
}
void HandleComplexEqual() {
    CompareBoth(O_EQ);
}
void HandleComplexNotEqual() {
    CompareBoth(O_NE);
}

// 167-170: one side scalar, compared as (s, 0); the operands keep their
// places in the comparison.
void CompareMixed(TreeOperator op) {
    uint16_t pair = IcReadWord();
    // PopMixed sorts the operands by kind and not by position, so the side has to be noted from
    // the type pair beforehand.
    bool complex_on_top = IsComplexType(MapHighTypeToCg(pair));
    Mixed m = PopMixed(pair);
    ComplexParts s{m.s, ZeroOf(m.s_type)};
    if (complex_on_top)
        ComplexCompare(op, m.c, s);
    else
        ComplexCompare(op, s, m.c);
}
void HandleEqualMixed() {
    CompareMixed(O_EQ);
}
void HandleNotEqualMixed() {
    CompareMixed(O_NE);
}

// 121 W: a conversion, COMPLEX or not (source type high, target low).
void HandleConvert() {
    uint16_t pair = IcReadWord();
    TypeCode from = MapHighTypeToCg(pair), to = MapLowTypeToCg(pair);
    // Address type 39 and types from 47 up are not converted here; the replay ends before any
    // operand is popped.
    if (from == 39 || to == 39 || from >= 47 || to >= 47) EndReplayAtStandIn();
    if (IsComplexType(from)) {
        ComplexParts c = PopComplexParts(from);
        // Equal types need no conversion, but an address operand still comes out as two parts.
        if (from == to) return PushParts(c.real, c.imaginary);
        TypeCode from_part = ComplexPartTypeOf(from);
        if (IsComplexType(to)) {
            TypeCode part = ComplexPartTypeOf(to);
            auto convert = [&](TreeNode* t) {
                // Types 26 and 27 differ yet share double parts, so the part can pass through
                // unchanged.
                return part == from_part ? t : GenUnary(O_CONVERT, t, part);
            };
            return PushParts(convert(c.real), convert(c.imaginary));
        }
        // A scalar target keeps just the real part: (2.5, 7.0) to INTEGER converts 2.5. The unused
        // imaginary tree is handed to GenDiscard, not simply dropped.
        GenDiscard(c.imaginary);
        PushTree(to == from_part ? c.real : GenUnary(O_CONVERT, c.real, to));
        return;
    }
    TreeNode* value = PopValue(from);
    if (IsComplexType(to)) {
        TypeCode part = ComplexPartTypeOf(to);
        // A scalar becomes (value, 0), with the zero already built in the target's part type.
        return PushParts(from == part ? value : GenUnary(O_CONVERT, value, part), ZeroOf(part));
    }
    PushTree(from == to ? value : GenUnary(O_CONVERT, value, to));
}

// 122-124 T: two values become a COMPLEX of the kind, the top one real.
void MakeComplex(TypeCode part) {
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    TreeNode* real = PopValue(type);
    TreeNode* imaginary = PopValue(type);
    if (type != part) {
        real = GenUnary(O_CONVERT, real, part);
        imaginary = GenUnary(O_CONVERT, imaginary, part);
    }
    PushParts(real, imaginary);
}
void HandleCmplx() {
    MakeComplex(TY_SINGLE);
}
void HandleDcmplx() {
    MakeComplex(TY_DOUBLE_FLOAT);
}

// 190 T: AIMAG reads the second part of a variable directly.
void HandleAimag() {
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    TypeCode part = ComplexPartTypeOf(type);
    TreeNode* top = PopTree();
    // With an address on top, only the imaginary part is loaded and the real part is never read.
    if (top && IsMemoryCgType(GenTreeType(top))) {
        PushTree(GenUnary(O_POINTS, ImaginaryPartAddress(top, part), part));
        return;
    }
    // In two-part form the top is the real part. Removing it leaves the imaginary part, already
    // beneath it, as the result.
    GenDiscard(top);
}

// 193 T.
void HandleConjg() {
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    ComplexParts c = PopComplexParts(type);
    // Only the imaginary part changes sign: (1,2) becomes (1,-2).
    PushParts(c.real, GenUnary(O_UMINUS, c.imaginary, ComplexPartTypeOf(type)));
}

}  // namespace

std::span<const HandlerRow> ComplexHandlers() {
    // The rows are static because the returned span refers to them after the function ends.
    // Opcodes that differ only in operand order or kind can share a handler: 141 and 147 both
    // reach HandleComplexTimesScalar, as the type pair tells PopMixed which side is COMPLEX.
    static constexpr HandlerRow rows[] = {
        {121, HandleConvert},
        {122, HandleCmplx},
        {123, HandleDcmplx},
        {124, HandleDcmplx},
        {133, HandleComplexAdd},
        {134, HandleComplexSubtract},
        {135, HandleComplexMultiply},
        {136, HandleComplexDivide},
        {137, HandleComplexPower},
        {138, HandleComplexExchange},
        {139, HandleComplexAddScalar},
        {140, HandleComplexSubtractScalar},
        {141, HandleComplexTimesScalar},
        {142, HandleComplexDividedByScalar},
        {143, HandleComplexPowerScalar},
        {144, HandleComplexExchangeRight},
        {145, HandleScalarAddComplex},
        {146, HandleScalarSubtractComplex},
        {147, HandleComplexTimesScalar},
        {148, HandleScalarDividedByComplex},
        {149, HandleScalarPowerComplex},
        {150, HandleComplexExchangeLeft},
        {151, HandleComplexNegate},
        {152, HandleComplexEvaluate},
        {165, HandleComplexEqual},
        {166, HandleComplexNotEqual},
        {167, HandleEqualMixed},
        {168, HandleNotEqualMixed},
        {169, HandleEqualMixed},
        {170, HandleNotEqualMixed},
        {190, HandleAimag},
        {193, HandleConjg},
    };
    return rows;
}
