// The rules on type codes; see type_codes.h.
#include "frontend/type_codes.h"

#include <iterator>

#include "frontend/options.h"

namespace {

// Bytes by type code: LOGICAL*1, LOGICAL, INTEGER*1, INTEGER*2, INTEGER,
// REAL, DOUBLE PRECISION, EXTENDED PRECISION, COMPLEX, DOUBLE COMPLEX,
// EXTENDED COMPLEX, CHARACTER (per character), STRUCTURE (its own size).
constexpr int kTypeSizes[] = {1, 4, 1, 2, 4, 4, 8, 16, 8, 16, 32, 1, 0};

// Intermediate-code type numbers by type code 0 to 16.
constexpr int kIcTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 256, 512, 0, 1024};

}  // namespace

int SizeOfTypeCode(int code) {
    if (code < 0 || code >= static_cast<int>(std::size(kTypeSizes))) return 0;
    return kTypeSizes[code];
}

int DefaultSizeOfTypeCode(int code) {
    if (Options.general & GEN_SHORT) {
        if (code == TY_INTEGER) return 2;
        if (code == TY_LOGICAL) return 1;
    }
    if ((Options.general & GEN_XFLOAT) && (code == TY_REAL || code == TY_DOUBLE)) return 8;
    return SizeOfTypeCode(code);
}

int IcTypeOfTypeCode(int code) {
    if (code < 0 || code >= static_cast<int>(std::size(kIcTypes))) return 0;
    return kIcTypes[code];
}

int NormalizeTypeSize(int typeCode, uint32_t size) {
    if (typeCode == TY_REAL && (size == 8 || size == 16)) return TY_DOUBLE;
    if (typeCode == TY_COMPLEX && (size == 16 || size == 32)) return TY_DCOMPLEX;
    if (typeCode == TY_INTEGER && size == 1) return TY_INTEGER1;
    if (typeCode == TY_INTEGER && size == 2) return TY_INTEGER2;
    if (typeCode == TY_LOGICAL && size == 1) return TY_LOGICAL1;
    return typeCode;
}
