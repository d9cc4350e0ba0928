// Numbers as edit descriptors show and read them: the output fields of I,
// F, E, D, G, Z and the list-directed forms, and the parsers of input
// fields.  Shared by the format interpreter and list-directed transfer.
#pragma once

#include <cstdint>
#include <string>

#include "tests/runtime/runtime_internal.h"

namespace rt {

// Right-justifies text in w columns, or w asterisks when it does not fit;
// w = 0 gives the text as it is.
std::string Fit(const std::string& text, int w);
std::string IntegerField(int64_t value, int w, int m, bool plus);
std::string HexField(const void* address, uint32_t size, int w);
std::string FField(double v, int w, int d, int scale, bool plus);
// Ew.dEe (e = 0: two exponent digits, three without the letter above 99).
std::string EField(double v, int w, int d, int e, int scale, bool plus, char letter);
std::string GField(double v, int w, int d, int e, int scale, bool plus);
// A REAL or DOUBLE PRECISION value as list-directed output writes it (9 or
// 17 significant digits); a COMPLEX part has no blanks around it.
std::string ListReal(double v, bool dbl, bool complex_part);

// Input fields; each throws the error of its kind.
int64_t ParseIntegerField(const std::string& field, bool blank_zero, uint32_t size);
int32_t ParseLogicalField(const std::string& field);
void ParseHexField(const std::string& field, void* address, uint32_t size);
// The field of an F, E, D or G descriptor as a C number text, with the
// implied decimal point of d and the scale factor applied.
std::string RealFieldText(const std::string& field, bool blank_zero, int d, int scale);
// A number text as list-directed input holds it.
std::string RealValueText(const std::string& value);
void StoreRealText(const Item& item, const std::string& text);
void StoreReal(const Item& item, double value);

}  // namespace rt
