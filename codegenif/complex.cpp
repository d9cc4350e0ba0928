// COMPLEX arithmetic on part pairs; see complex.h.
#include "codegenif/complex.h"

#include <span>

#include "codegenif/handlers.h"
#include "codegenif/replay.h"
#include "codegenif/type_mapping.h"
#include "frontend/options.h"

namespace {

constexpr TypeCode kAddress = 39;

TypeCode ComplexTypeOfPart(TypeCode part) {
    return part == TY_SINGLE ? 25 : part == TY_DOUBLE_FLOAT ? 26 : 27;
}

}  // namespace

TypeCode ComplexPartTypeOf(TypeCode complex_type) {
    return complex_type == 25 ? TY_SINGLE : TY_DOUBLE_FLOAT;
}

TreeNode* ImaginaryPartAddress(TreeNode* address, TypeCode part_type) {
    TreeNode* at = GenBinary(O_PLUS, address,
                             GenIntegerConst(static_cast<int32_t>(GenTypeLength(part_type)), TY_NATIVE_INTEGER),
                             kAddress);
    if (Options.optimise & OPT_OP) at = GenMarkTree(at);
    return at;
}

void PushComplexParts(TreeNode* address, TypeCode complex_type) {
    TypeCode part = ComplexPartTypeOf(complex_type);
    auto [for_imaginary, for_real] = DuplicateTree(address);
    PushTree(GenUnary(O_POINTS, ImaginaryPartAddress(for_imaginary, part), part));
    PushTree(GenUnary(O_POINTS, for_real, part));
}

ComplexParts PopComplexParts(TypeCode complex_type) {
    TreeNode* top = PopTree();
    if (top && IsMemoryCgType(GenTreeType(top))) {
        PushComplexParts(top, complex_type);
        top = PopTree();
    }
    TreeNode* imaginary = PopTree();
    return {top, imaginary};
}

TreeNode* StoreComplexInTemp(TreeNode* real, TreeNode* imaginary) {
    TypeCode part = GenTreeType(real);
    if (part != TY_SINGLE) part = TY_DOUBLE_FLOAT;
    TypeCode type = ComplexTypeOfPart(part);
    OperandName* temp = TakePooledTemp(type);
    GenDiscard(GenAssign(ImaginaryPartAddress(GenTempName(temp, type), part), imaginary, part));
    GenDiscard(GenAssign(GenTempName(temp, type), real, part));
    return GenTempName(temp, type);
}
