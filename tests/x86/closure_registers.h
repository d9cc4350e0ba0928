// The registers the closure cases use: the first or second of each size.
#pragma once

#include "cg/names.h"
#include "cg/types.h"
#include "cg/x86/register_model.h"

inline OperandName* ClosureRegister(TypeClass c, int which) {
    using namespace reg;
    static const RegisterSet bytes[] = {AL, BL}, words[] = {AX, BX}, dwords[] = {EAX, EBX};
    switch (TypeClassLength(c)) {
        case 1:
            return MakeRegName(bytes[which]);
        case 2:
            return MakeRegName(words[which]);
        default:
            return MakeRegName(dwords[which]);
    }
}
