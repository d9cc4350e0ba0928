// The code generator's vocabulary: the enumerators its dumps print, each
// numbered by its position in its table.
#pragma once

#include <cstdint>

#include "cg/cg_types.h"

enum CodeClass : uint8_t {
#define CODE_CLASS(name) name,
#include "cg/code_classes.def"
#undef CODE_CLASS
    OC_COUNT
};
enum VerifyCode : uint8_t {
#define VERIFY_CODE(name) name,
#include "cg/verify_codes.def"
#undef VERIFY_CODE
    V_COUNT
};
enum GenerateCode : uint8_t {
#define GENERATE_CODE(name) name,
#include "cg/generate_codes.def"
#undef GENERATE_CODE
    G_COUNT
};
enum ReductionCode : uint8_t {
#define REDUCTION(name) name,
#include "cg/reductions.def"
#undef REDUCTION
    R_CORE_COUNT
};
enum RegisterList : uint8_t {
#define REGISTER_LIST(name) name,
#include "cg/register_lists.def"
#undef REGISTER_LIST
    RG_COUNT
};

const char* TreeOperatorName(uint8_t op);     // "O_PLUS"; null outside the table
const char* InstructionName(uint8_t opcode);  // five characters; "??????" outside
const char* CodeClassName(uint8_t cls);
const char* JumpConditionName(uint8_t condition);
const char* TypeClassName(TypeClass cls);  // " U4 "
const char* DescKindName(uint8_t kind);
const char* AddressClassName(uint8_t cls);
const char* VerifyCodeName(uint8_t code);  // bit 7 is printed as "NVI+" by the caller
const char* GenerateCodeName(uint8_t code);
const char* ReductionName(uint8_t code);
const char* RegisterListName(uint8_t list);
const char* UsageBitName(int bit);   // "USE_IN_BLOCK, " ...
const char* LabelFlagName(int bit);  // "CODE " ...
