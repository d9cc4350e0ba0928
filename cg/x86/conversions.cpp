// The conversion-class tables, with and without an x87.
#include "cg/x86/conversions.h"

#include <initializer_list>

#include "cg/options.h"
#include "cg/x86/rt_routines.h"

namespace {

constexpr int kClasses = 13;  // U1 .. FL
enum : uint8_t { U1, I1, U2, I2, U4, I4, U8, I8, CP, PT, FS, FD, FL };

struct Table {
    uint8_t cell[kClasses][kClasses];  // [target][source]
};

constexpr Table kPlain = {{
#define CONVERSION_ROW(target, ...) {__VA_ARGS__},
#include "cg/x86/conversions.def"
#undef CONVERSION_ROW
}};

// With an x87 the floating values are loaded and stored by the x87 (167)
// and the unsigned 8-byte conversions take their x87 routines.
constexpr Table MakeX87Table() {
    Table t = kPlain;
    const uint8_t floats[] = {FS, FD, FL};
    for (uint8_t f : floats) {
        t.cell[U4][f] = t.cell[I4][f] = t.cell[I8][f] = CVT_X87_MOVE;
        for (uint8_t s : {I2, U4, I4, I8}) t.cell[f][s] = CVT_X87_MOVE;
        for (uint8_t g : floats) t.cell[f][g] = CVT_X87_MOVE;
    }
    t.cell[U8][FS] = 62;
    t.cell[U8][FD] = t.cell[U8][FL] = 63;
    t.cell[FS][U8] = 60;
    t.cell[FD][U8] = t.cell[FL][U8] = 61;
    return t;
}
constexpr Table kX87 = MakeX87Table();

}  // namespace

uint8_t LookupConversionTable(TypeClass source, TypeClass target) {
    const int s = static_cast<int>(source), t = static_cast<int>(target);
    if (s >= kClasses || t >= kClasses) return CVT_NONE;
    return ((cg_options.processor & 0x70) != 0 ? kX87 : kPlain).cell[t][s];
}

bool HasConversionBetween(TypeClass source, TypeClass target) {
    return LookupConversionTable(source, target) != CVT_NONE;
}

uint32_t LookupConversionClass(const Instruction* ins) {
    const uint32_t row =
        LookupConversionTable(ins->base_type_class, ins->type_class) - CVT_FIRST_CALL;
    SetCurrentRtRoutineRow(row);
    return row;
}
