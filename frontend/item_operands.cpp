// What an analysed statement item holds; see item_operands.h.
#include "frontend/item_operands.h"

#include "frontend/scanner.h"
#include "frontend/symbol_table.h"

int ClassifyArgument(const StatementItem* item) {
    // The record's type depends on the operand kind, so s may be read only in the cases that test
    // it; a constant's record is a ConstantValue and reaches the default case untouched.
    auto* s = static_cast<const SymbolHead*>(item->record);
    switch (item->operandKind & OK_KIND_MASK) {
        case OK_VARIABLE:
            // Inside a function its own name is the result variable.
            if (s && !IsTemp(s) && ClassOf(s) == SY_SUBPROGRAM &&
                !((s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) &&
                  (s->flags & SP_KIND_MASK) == SP_FUNCTION))
                return (s->flags & SP_KIND_MASK) == SP_EXTERNAL_NAME ? 6 : 5;
            // A plain variable, operandKind 0x01, gives 1; with OK_ON_STACK added, 0x11, it gives
            // 0.
            return item->operandKind & OK_ON_STACK ? 0 : 1;
        case OK_LIST:
            // A CHARACTER element carries its descriptor temporary.
            return (s && !IsTemp(s) && ClassOf(s) == SY_VARIABLE) || (item->flags & IF_DESCRIPTOR)
                       ? 2
                       : 0;
        case OK_SUBSTRING:
            return 3;
        case OK_ARRAY:
            return 4;
        case OK_LABEL:
            return 7;
        default:
            return 0;
    }
}

bool ItemHasOperand(const StatementItem* item) {
    // An evaluated expression is 0x10: its kind bits are zero, so the stack bit needs its own
    // test.
    return (item->operandKind & OK_KIND_MASK) != 0 || (item->operandKind & OK_ON_STACK) != 0;
}

ConstantValue* ItemConstant(const StatementItem* item) {
    // The kind test must come before the cast, since other kinds keep other records here.
    return (item->operandKind & OK_KIND_MASK) == OK_CONSTANT
               ? static_cast<ConstantValue*>(item->record)
               : nullptr;
}
