// The bits of an entry mask: the template row of a debugging entry, the
// optional attributes it carries and the requests it makes of the emitter.
// Every abbreviation code follows from a mask (dwl_abbrev.cpp).
#pragma once

#include <cstdint>

constexpr uint32_t DWL_MASK_ROW = 0x3f;  // bits 0-5: the template row
// Selector bits: attributes an entry of a row may or may not carry.
constexpr uint32_t DWL_SEL_DECL_COORDS = 0x40;  // decl_file, decl_line, decl_column
constexpr uint32_t DWL_SEL_DECLARATION = 0x80;
constexpr uint32_t DWL_SEL_TYPE = 0x100;
constexpr uint32_t DWL_SEL_NAME = 0x200;
constexpr uint32_t DWL_SEL_BYTE_SIZE = 0x400;
constexpr uint32_t DWL_SEL_ACCESSIBILITY = 0x800;
constexpr uint32_t DWL_SEL_MEMBER_LOCATION = 0x1000;
constexpr uint32_t DWL_SEL_RETURN_ADDR = 0x2000;
constexpr uint32_t DWL_SEL_ARTIFICIAL = 0x4000;
constexpr uint32_t DWL_SEL_CONTAINING_TYPE = 0x8000;
constexpr uint32_t DWL_SEL_SEGMENT = 0x10000;
constexpr uint32_t DWL_SEL_ADDRESS_CLASS = 0x20000;
constexpr uint32_t DWL_SEL_VTABLE_ELEM = 0x40000;
constexpr uint32_t DWL_SEL_PC_RANGE = 0x100000;  // low_pc, high_pc
constexpr uint32_t DWL_SELECTOR_BITS = 0x0fffffc0;
// Top bits: always-present properties of a row; in an entry's mask
// 0x20000000 and 0x10000000 are requests to the emitter.
constexpr uint32_t DWL_OPENS_SCOPE = 0x10000000;
constexpr uint32_t DWL_HAS_CHILDREN = 0x20000000;
constexpr uint32_t DWL_ALWAYS_ACCESSIBILITY = 0x40000000;
constexpr uint32_t DWL_ALWAYS_START_SCOPE = 0x80000000;

// Template rows the entry operations name.  Row 0 is the compile unit
// without DW_AT_macro_info, for units that write no macro entry.
constexpr uint32_t DWL_ROW_UNIT_NO_MACROS = 0;
constexpr uint32_t DWL_ROW_COMPILE_UNIT = 1;
constexpr uint32_t DWL_ROW_BASE_TYPE = 2;
constexpr uint32_t DWL_ROW_TYPEDEF = 3;
constexpr uint32_t DWL_ROW_EXTERNAL_TYPEDEF = 4;
constexpr uint32_t DWL_ROW_POINTER = 5;
constexpr uint32_t DWL_ROW_REFERENCE = 6;
constexpr uint32_t DWL_ROW_CONST = 7;
constexpr uint32_t DWL_ROW_VOLATILE = 8;
constexpr uint32_t DWL_ROW_ADDRESS_CLASS_TYPE = 9;
constexpr uint32_t DWL_ROW_SIMPLE_ARRAY = 10;
constexpr uint32_t DWL_ROW_ARRAY = 11;
constexpr uint32_t DWL_ROW_STRIDED_ARRAY = 12;
constexpr uint32_t DWL_ROW_SUBRANGE = 13;
constexpr uint32_t DWL_ROW_VARIABLE_SUBRANGE = 14;
constexpr uint32_t DWL_ROW_FRIEND = 15;
constexpr uint32_t DWL_ROW_CLASS = 16;  // 17 structure, 18 union: DWL_ROW_CLASS - 1 + kind
constexpr uint32_t DWL_ROW_INHERITANCE = 19;
constexpr uint32_t DWL_ROW_MEMBER = 20;
constexpr uint32_t DWL_ROW_BIT_FIELD = 21;
constexpr uint32_t DWL_ROW_ENUM = 22;
constexpr uint32_t DWL_ROW_ENUMERATOR = 23;
constexpr uint32_t DWL_ROW_SUBROUTINE_TYPE = 24;
constexpr uint32_t DWL_ROW_STRING_TYPE = 25;
constexpr uint32_t DWL_ROW_STRING_TYPE_LENGTH = 26;
constexpr uint32_t DWL_ROW_PTR_TO_MEMBER = 27;
constexpr uint32_t DWL_ROW_LEXICAL_BLOCK = 28;
constexpr uint32_t DWL_ROW_COMMON_BLOCK = 29;
constexpr uint32_t DWL_ROW_INLINED_SUBROUTINE = 30;
constexpr uint32_t DWL_ROW_SUBPROGRAM = 31;
constexpr uint32_t DWL_ROW_SUBPROGRAM_DECL = 32;
constexpr uint32_t DWL_ROW_ENTRY_POINT = 33;
constexpr uint32_t DWL_ROW_MEMBER_FUNCTION = 34;
constexpr uint32_t DWL_ROW_VIRTUAL_FUNCTION = 35;
constexpr uint32_t DWL_ROW_SUBROUTINE_TYPE_PARAM = 36;
constexpr uint32_t DWL_ROW_FORMAL_PARAMETER = 37;
constexpr uint32_t DWL_ROW_DEFAULT_PARAMETER = 38;
constexpr uint32_t DWL_ROW_UNSPECIFIED_PARAMETERS = 39;
constexpr uint32_t DWL_ROW_LABEL = 40;
constexpr uint32_t DWL_ROW_VARIABLE = 41;
constexpr uint32_t DWL_ROW_CONSTANT = 42;
constexpr uint32_t DWL_ROW_NAMELIST = 43;
constexpr uint32_t DWL_ROW_NAMELIST_ITEM = 44;
constexpr uint32_t DWL_ROW_COMMON_INCLUSION = 45;
constexpr uint32_t DWL_ROW_VENDOR_SCOPE = 46;
constexpr uint32_t DWL_ROW_COUNT = 47;

// The selector and top bits of a row.
uint32_t DwlRowMask(uint32_t row);
