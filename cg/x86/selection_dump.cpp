// The dump text of a selection entry: the operand classes of the result and
// both operands, the equality, the verify, generate and register-class
// names.
#include "cg/x86/selection_dump.h"

#include "cg/name_tables.h"
#include "cg/x86/selection_codes.h"

namespace {

std::string ClassLetters(uint32_t nibble) {
    std::string letters;
    if ((nibble & CLS_R) != 0) letters += 'R';
    if ((nibble & CLS_M) != 0) letters += 'M';
    if ((nibble & CLS_U) != 0) letters += 'U';
    if ((nibble & CLS_C) != 0) letters += 'C';
    return letters;
}

const char* EqualityName(uint32_t mask) {
    switch (mask & EQ_MASK) {
        case EQ_NONE:
            return "NONE";
        case EQ_R1:
            return "EQ_R1";
        case EQ_R2:
            return "EQ_R2";
        default:
            return "BOTH_EQ";
    }
}

std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

std::string DumpSelectionEntry(const SelectionEntry* e) {
    std::string verify = (e->verify & NVI) != 0 ? "NVI+" : "";
    verify += VerifyCodeName(e->verify & kVerifyMask);
    const std::string generate = IsReductionCode(e->generate)
                                     ? X86ReductionName(e->generate - kFirstReduction)
                                     : GenerateCodeName(e->generate);
    return "," + ClassLetters(ClassNibble(e->class_mask, kResultShift)) + "," +
           ClassLetters(ClassNibble(e->class_mask, kOp1Shift)) + "," +
           ClassLetters(ClassNibble(e->class_mask, kOp2Shift)) + "," + EqualityName(e->class_mask) +
           ")," + Padded(verify, 10) + "," + Padded(generate, 15) + "," +
           Padded(RegisterListName(e->reg_class), 10);
}
