// FORTRAN types as code-generator types; see type_mapping.h.
#include "codegenif/type_mapping.h"

#include <array>

namespace {

// Indexed by the intermediate-code type number.
constexpr std::array<uint16_t, 13> kIcToCg = {47, 0, 4, 1, 3, 5, 13, 14, 14, 25, 26, 27, 39};

// The class of an operand type for the result table: 0 U1 (LOGICAL*1),
// 1 the 4-byte LOGICAL and unsigned, 2 I1, 3 I2, 4 I4, 5 REAL, 6 DOUBLE,
// 7 EXTENDED, 8-10 the COMPLEX kinds, 11 the rest.  The 4-byte LOGICAL
// (type 4) shares class 1 with type 2 so that two LOGICALs give LOGICAL.
int ResultClass(uint16_t type) {
    switch (type) {
        case 0:
            return 0;
        case 2:
            return 1;
        case 4:
            return 1;
        case 1:
            return 2;
        case 3:
            return 3;
        case 5:
            return 4;
        case 13:
            return 5;
        case 14:
            return 6;
        case 25:
            return 8;
        case 26:
            return 9;
        case 27:
            return 10;
        default:
            return 11;
    }
}

// Rows and columns by ResultClass.
constexpr uint16_t kResult[12][12] = {
    {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},          {4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, 3, 5, 13, 14, 14, 25, 26, 27, 0},    {0, 0, 3, 3, 5, 13, 14, 14, 25, 26, 27, 0},
    {0, 0, 5, 5, 5, 13, 14, 14, 25, 26, 27, 0},    {0, 0, 13, 13, 13, 13, 14, 14, 25, 26, 27, 0},
    {0, 0, 14, 14, 14, 14, 14, 14, 26, 26, 27, 0}, {0, 0, 14, 14, 14, 14, 14, 14, 27, 27, 27, 0},
    {0, 0, 25, 25, 25, 25, 26, 27, 25, 26, 27, 0}, {0, 0, 26, 26, 26, 26, 26, 27, 26, 26, 27, 0},
    {0, 0, 27, 27, 27, 27, 27, 27, 27, 27, 27, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28},
};

}  // namespace

uint16_t MapIcTypeToCgType(uint16_t ic_type) {
    return ic_type < kIcToCg.size() ? kIcToCg[ic_type] : 47;
}
uint16_t MapHighTypeToCg(uint16_t pair) {
    return MapIcTypeToCgType(pair >> 8);
}
uint16_t MapLowTypeToCg(uint16_t pair) {
    return MapIcTypeToCgType(pair & 0xFF);
}

uint16_t ResultCgType(uint16_t a, uint16_t b) {
    return kResult[ResultClass(a)][ResultClass(b)];
}

bool IsUnsignedOrSmallCgType(uint16_t type) {
    return type <= 7 || type == 18;
}

bool IsAggregateCgType(uint16_t type) {
    if (type <= 7) return false;
    if (type >= 11 && type <= 24) return false;
    if (type >= 29 && type <= 38) return false;
    if (type >= 40 && type <= 46) return false;
    return true;
}

bool IsMemoryCgType(uint16_t type) {
    return IsAggregateCgType(type) || type == 11 || type == 12 || type == 21;
}

uint16_t MapArgumentCgType(uint16_t type) {
    return type;
}
