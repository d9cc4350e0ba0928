// The name tables of the dumps.
#include "cg/name_tables.h"

#include <iterator>

namespace {

// Turns small numeric codes into text for the dumps. Many of the tables are built by defining a
// macro and including a .def list, and the header builds several enums from the same lists, so a
// code's value is also its row. The lookup functions go through one bounds-checked helper and
// return a pointer to constant text, or a placeholder when the code is out of range. Nothing here
// is changed at run time. The assertions at the end stop the build when a list and its expected
// count drift apart.
const char* const kTreeOperators[] = {
#define TREE_OPERATOR(name) #name,
#include "cg/tree_operators.def"
#undef TREE_OPERATOR
};
const char* const kInstructions[] = {
#define INSTRUCTION_NAME(text) text,
#include "cg/instruction_names.def"
#undef INSTRUCTION_NAME
};
const char* const kCodeClasses[] = {
#define CODE_CLASS(name) #name,
#include "cg/code_classes.def"
#undef CODE_CLASS
};
const char* const kJumpConditions[] = {
#define JUMP_CONDITION(text) text,
#include "cg/jump_conditions.def"
#undef JUMP_CONDITION
};
// One .def list feeds this table and the next: DESC_NAME pastes its group onto DESC_, so a DK
// entry becomes a string here and an AC entry expands to nothing. DESC_NAME stays defined on
// purpose, because the next table uses it with the two group macros swapped.
const char* const kDescKinds[] = {
#define DESC_NAME(group, name) DESC_##group(name)
#define DESC_DK(name) #name,
#define DESC_AC(name)
#include "cg/desc_names.def"
#undef DESC_DK
#undef DESC_AC
};
const char* const kAddressClasses[] = {
#define DESC_DK(name)
#define DESC_AC(name) #name,
#include "cg/desc_names.def"
#undef DESC_DK
#undef DESC_AC
#undef DESC_NAME
};
const char* const kVerifyCodes[] = {
#define VERIFY_CODE(name) #name,
#include "cg/verify_codes.def"
#undef VERIFY_CODE
};
const char* const kGenerateCodes[] = {
#define GENERATE_CODE(name) #name,
#include "cg/generate_codes.def"
#undef GENERATE_CODE
};
const char* const kReductions[] = {
#define REDUCTION(name) #name,
#include "cg/reductions.def"
#undef REDUCTION
};
const char* const kRegisterLists[] = {
#define REGISTER_LIST(name) #name,
#include "cg/register_lists.def"
#undef REGISTER_LIST
};
// Indexed by the numeric value of TypeClass, so the order must follow that enum. The blanks are
// part of the printed text.
const char* const kTypeClasses[] = {" U1 ", " I1 ", " U2 ", " I2 ", " U4 ", " I4 ", " U8 ",
                                    " I8 ", " CP ", " PT ", " FS ", " FD ", " FL ", " XX "};
// Row n names bit n. Each text brings its own separator and is padded to 14 characters, so a
// caller can print the set bits one after another.
const char* const kUsageBits[] = {"USE_IN_BLOCK, ", "USE_IN_OTHER, ", "DEF_IN_BLOCK, ",
                                  "USE_ADDRESS , ", "USE_MEMORY  , ", "VAR_VOLATILE, ",
                                  "HAS_MEMORY  , ", "NEEDS_MEMORY, "};
// By bit of the first flag byte, then UNIQUE; the unnamed 0x08 prints nothing.
const char* const kLabelFlags[] = {"CODE ",      "KEEP ", "DYING ", "",       "S-REACH ",
                                   "CONDEMNED ", "RT ",   "REDIR ", "UNIQUE "};

// Taking the array by reference lets N be deduced, so the bound follows the table when entries are
// added.
template <size_t N>
const char* Pick(const char* const (&table)[N], unsigned index, const char* outside) {
    // The index is unsigned, so a negative bit number cast by a caller becomes huge and gets the
    // placeholder too.
    return index < N ? table[index] : outside;
}

}  // namespace

// The one lookup here that answers null instead of a placeholder, so test the result before
// printing it.
const char* TreeOperatorName(uint8_t op) {
    return Pick(kTreeOperators, op, nullptr);
}
const char* InstructionName(uint8_t opcode) {
    return Pick(kInstructions, opcode, "??????");
}
const char* CodeClassName(uint8_t cls) {
    return Pick(kCodeClasses, cls, "*** unknown class ***");
}
const char* JumpConditionName(uint8_t condition) {
    return Pick(kJumpConditions, condition, "?    ");
}
const char* TypeClassName(TypeClass cls) {
    return Pick(kTypeClasses, static_cast<unsigned>(cls), " ?? ");
}
const char* DescKindName(uint8_t kind) {
    return Pick(kDescKinds, kind, "NF_????");
}
const char* AddressClassName(uint8_t cls) {
    return Pick(kAddressClasses, cls, "CL_????");
}
// Bit 7 is a separate mark and is masked off first: 0x85 gives row 5. With 57 rows, masked values
// 57 to 127 give the placeholder.
const char* VerifyCodeName(uint8_t code) {
    return Pick(kVerifyCodes, code & 0x7F, "V_????");
}
const char* GenerateCodeName(uint8_t code) {
    return Pick(kGenerateCodes, code, "G_????");
}
const char* ReductionName(uint8_t code) {
    return Pick(kReductions, code, "R_????");
}
const char* RegisterListName(uint8_t list) {
    return Pick(kRegisterLists, list, "RG_????");
}
const char* UsageBitName(int bit) {
    return Pick(kUsageBits, static_cast<unsigned>(bit), "");
}
const char* LabelFlagName(int bit) {
    return Pick(kLabelFlags, static_cast<unsigned>(bit), "");
}

static_assert(std::size(kTreeOperators) == O_OPERATOR_COUNT);
static_assert(std::size(kInstructions) == 85);
// The literal count beside OC_COUNT makes any change to the list a deliberate one: adding a class
// moves table and enum together, but still fails here until the 16 is updated.
static_assert(std::size(kCodeClasses) == OC_COUNT && OC_COUNT == 16);
static_assert(std::size(kJumpConditions) == 17);
static_assert(std::size(kDescKinds) == 5 && std::size(kAddressClasses) == 10);
static_assert(std::size(kVerifyCodes) == V_COUNT && V_COUNT == 57);
static_assert(std::size(kGenerateCodes) == G_COUNT && G_UNKNOWN == 103);
static_assert(std::size(kReductions) == R_CORE_COUNT && R_CORE_COUNT == 96);
static_assert(std::size(kRegisterLists) == RG_COUNT && RG_COUNT == 64);
