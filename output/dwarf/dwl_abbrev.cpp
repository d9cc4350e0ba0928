// The abbreviation templates of the writer library and the abbreviations
// (.debug_abbrev, DWARF 2 section 7.5.3) derived from them.  Each template
// row owns a run of abbreviation codes, one for every combination of its
// optional attributes, so that an entry's code follows from the attributes
// it carries and the table of a unit holds only the codes it used.
#include "output/dwarf/dwl_abbrev.h"

#include <bit>

#include "output/dwarf/dwarf_codes.h"
#include "output/dwarf/dwl_handle.h"

namespace {

using namespace dwarf;

struct AttrSpec {
    uint16_t attribute;
    uint8_t form;
};

// One kind of entry. Its mask mixes bits that may differ from entry to entry, each of which
// doubles the number of codes, with properties that hold for the whole row and add none.
struct DwlAbbrevTemplate {
    uint16_t tag;
    uint32_t mask;        // selector bits and always-present properties
    uint16_t first_code;  // the row's codes follow on from it
    // Unused slots are zero-initialised and so form the end mark. The longest row, 31, fills 11 of
    // the 12.
    AttrSpec fixed[12];   // always present, after the optional ones; {0, 0} ends
};

// Short names for the mask bits. Those from DWL_SEL_ constants are the optional parts of an entry;
// the DWL_HAS_ and DWL_ALWAYS_ ones further down are row properties.
constexpr uint32_t DECL = DWL_SEL_DECL_COORDS;
constexpr uint32_t DECLARATION = DWL_SEL_DECLARATION;
constexpr uint32_t TYPE = DWL_SEL_TYPE;
constexpr uint32_t NAME = DWL_SEL_NAME;
constexpr uint32_t SIZE = DWL_SEL_BYTE_SIZE;
constexpr uint32_t ACCESS = DWL_SEL_ACCESSIBILITY;
constexpr uint32_t RETURN_ADDR = DWL_SEL_RETURN_ADDR;
constexpr uint32_t ARTIFICIAL = DWL_SEL_ARTIFICIAL;
constexpr uint32_t CONTAINING = DWL_SEL_CONTAINING_TYPE;
constexpr uint32_t SEGMENT = DWL_SEL_SEGMENT;
constexpr uint32_t ADDRESS_CLASS = DWL_SEL_ADDRESS_CLASS;
constexpr uint32_t VTABLE = DWL_SEL_VTABLE_ELEM;
constexpr uint32_t PC_RANGE = DWL_SEL_PC_RANGE;
// Not a selector: row 0 has CHILDREN and PC_RANGE but only the two codes 3 and 4, one without and
// one with the address range.
constexpr uint32_t CHILDREN = DWL_HAS_CHILDREN;
// Gives the same attribute as ACCESS but in every entry of the row, so a row carries one of the
// two at most; with both, the attribute would be specified twice.
constexpr uint32_t ALWAYS_ACCESS = DWL_ALWAYS_ACCESSIBILITY;
constexpr uint32_t ALWAYS_START_SCOPE = DWL_ALWAYS_START_SCOPE;

// Forms, short for the table.
constexpr uint8_t ADDR = DW_FORM_addr;
// The length field is one byte, so a location in this form holds at most 255 bytes.
constexpr uint8_t BLOCK1 = DW_FORM_block1;
constexpr uint8_t BLOCK2 = DW_FORM_block2;
constexpr uint8_t DATA1 = DW_FORM_data1;
constexpr uint8_t DATA4 = DW_FORM_data4;
constexpr uint8_t FLAG = DW_FORM_flag;
constexpr uint8_t REF4 = DW_FORM_ref4;
// Used where the target may lie outside the unit: the base-types reference of the compile unit and
// the external typedef of row 4.
constexpr uint8_t REF_ADDR = DW_FORM_ref_addr;
constexpr uint8_t STRING = DW_FORM_string;
constexpr uint8_t UDATA = DW_FORM_udata;
// Where the entry writes a form code before the value, the abbreviation
// declares DW_FORM_indirect.
constexpr uint8_t INDIRECT = DW_FORM_indirect;

// The template table, one row per template, numbered as the entry masks
// name them.  Columns: tag; selectors and always-present properties; first
// code; fixed attributes.
// clang-format off
constexpr DwlAbbrevTemplate kTemplates[DWL_ROW_COUNT] = {
    /* 0: the compile unit of a unit that writes no macro entry */
    {DW_TAG_compile_unit, CHILDREN | PC_RANGE, 3,
     {{DW_AT_name, STRING}, {DW_AT_stmt_list, DATA4}, {DW_AT_language, UDATA},
      {DW_AT_comp_dir, STRING}, {DW_AT_producer, STRING},
      {DW_AT_identifier_case, UDATA}, {DW_AT_base_types, REF_ADDR},
      {DW_AT_vendor_memory_model, DATA1}, {DW_AT_vendor_references, DATA4}}},
    /* 1 */
    {DW_TAG_compile_unit, CHILDREN | PC_RANGE, 5,
     {{DW_AT_name, STRING}, {DW_AT_stmt_list, DATA4}, {DW_AT_language, UDATA},
      {DW_AT_comp_dir, STRING}, {DW_AT_producer, STRING},
      {DW_AT_identifier_case, UDATA}, {DW_AT_macro_info, DATA4},
      {DW_AT_base_types, REF_ADDR}, {DW_AT_vendor_memory_model, DATA1},
      {DW_AT_vendor_references, DATA4}}},

    // Types.
    /* 2 */ {DW_TAG_base_type, NAME, 7, {{DW_AT_encoding, DATA1}, {DW_AT_byte_size, DATA1}}},
    /* 3 */ {DW_TAG_typedef, DECL | NAME | ALWAYS_ACCESS, 9, {{DW_AT_type, REF4}}},
    /* 4 */ {DW_TAG_typedef, 0, 13, {{DW_AT_type, REF_ADDR}}},
    /* 5 */ {DW_TAG_pointer_type, SEGMENT | ADDRESS_CLASS, 14, {{DW_AT_type, REF4}}},
    /* 6 */ {DW_TAG_reference_type, ADDRESS_CLASS, 18, {{DW_AT_type, REF4}}},
    /* 7 */ {DW_TAG_const_type, 0, 20, {{DW_AT_type, REF4}}},
    /* 8 */ {DW_TAG_volatile_type, 0, 21, {{DW_AT_type, REF4}}},
    /* 9 */ {DW_TAG_vendor_address_class_type, 0, 22,
             {{DW_AT_type, REF4}, {DW_AT_address_class, DATA1}}},

    // Arrays.
    /* 10 */ {DW_TAG_array_type, 0, 23, {{DW_AT_count, UDATA}, {DW_AT_type, REF4}}},
    /* 11 */ {DW_TAG_array_type, CHILDREN | DECL | NAME | ALWAYS_ACCESS, 24, {{DW_AT_type, REF4}}},
    /* 12 */ {DW_TAG_array_type, CHILDREN | DECL | NAME | ALWAYS_ACCESS, 28,
              {{DW_AT_stride_size, UDATA}, {DW_AT_type, REF4}}},
    /* 13 */ {DW_TAG_subrange_type, TYPE, 32,
              {{DW_AT_lower_bound, UDATA}, {DW_AT_upper_bound, UDATA}}},
    /* 14 */ {DW_TAG_subrange_type, TYPE, 34,
              {{DW_AT_lower_bound, REF4}, {DW_AT_count, REF4}}},

    // Classes, structures and unions.
    /* 15 */ {DW_TAG_friend, 0, 36, {{DW_AT_friend, REF4}}},
    /* 16 */ {DW_TAG_class_type, CHILDREN | DECL | NAME | ALWAYS_ACCESS, 37,
              {{DW_AT_byte_size, UDATA}}},
    /* 17 */ {DW_TAG_structure_type, CHILDREN | DECL | NAME | ALWAYS_ACCESS, 41,
              {{DW_AT_byte_size, UDATA}}},
    /* 18 */ {DW_TAG_union_type, CHILDREN | DECL | NAME | ALWAYS_ACCESS, 45,
              {{DW_AT_byte_size, UDATA}}},
    /* 19 */ {DW_TAG_inheritance, DECL | ALWAYS_ACCESS, 49,
              {{DW_AT_data_member_location, BLOCK1}, {DW_AT_virtuality, DATA1},
               {DW_AT_type, REF4}}},
    /* 20 */ {DW_TAG_member, DECL | ACCESS | ARTIFICIAL, 51,
              {{DW_AT_name, STRING}, {DW_AT_data_member_location, BLOCK1},
               {DW_AT_type, REF4}}},
    /* 21 */ {DW_TAG_member, DECL | SIZE | ALWAYS_ACCESS, 59,
              {{DW_AT_bit_offset, UDATA}, {DW_AT_bit_size, UDATA},
               {DW_AT_artificial, FLAG}, {DW_AT_name, STRING},
               {DW_AT_data_member_location, BLOCK1}, {DW_AT_type, REF4}}},

    // Enumerations, subroutine types and strings.
    /* 22 */ {DW_TAG_enumeration_type, CHILDREN | DECL | NAME | ALWAYS_ACCESS, 63,
              {{DW_AT_byte_size, UDATA}}},
    /* 23 */ {DW_TAG_enumerator, DECL, 67, {{DW_AT_const_value, UDATA}, {DW_AT_name, STRING}}},
    /* 24 */ {DW_TAG_subroutine_type, CHILDREN | DECL | NAME | ADDRESS_CLASS | ALWAYS_ACCESS, 69,
              {{DW_AT_prototyped, FLAG}, {DW_AT_type, REF4}}},
    /* 25 */ {DW_TAG_string_type, DECL | NAME | SIZE | ALWAYS_ACCESS, 77, {}},
    /* 26 */ {DW_TAG_string_type, DECL | NAME | SIZE | ALWAYS_ACCESS, 85,
              {{DW_AT_string_length, BLOCK1}}},
    /* 27 */ {DW_TAG_ptr_to_member_type, DECL | NAME | ADDRESS_CLASS, 93,
              {{DW_AT_type, REF4}, {DW_AT_containing_type, REF4},
               {DW_AT_use_location, BLOCK2}}},

    // Scopes and routines.
    /* 28 */ {DW_TAG_lexical_block, CHILDREN | NAME | SEGMENT, 101,
              {{DW_AT_low_pc, ADDR}, {DW_AT_high_pc, ADDR}}},
    /* 29 */ {DW_TAG_common_block, CHILDREN | DECL | DECLARATION | NAME | SEGMENT, 105,
              {{DW_AT_location, BLOCK1}}},
    /* 30 */ {DW_TAG_inlined_subroutine, CHILDREN | RETURN_ADDR | SEGMENT, 121,
              {{DW_AT_abstract_origin, REF4}, {DW_AT_low_pc, ADDR},
               {DW_AT_high_pc, ADDR}}},
    /* 31 */ {DW_TAG_subprogram,
              CHILDREN | DECL | TYPE | CONTAINING | SEGMENT | VTABLE | ALWAYS_ACCESS |
                  ALWAYS_START_SCOPE, 125,
              {{DW_AT_name, STRING}, {DW_AT_external, FLAG}, {DW_AT_inline, DATA1},
               {DW_AT_calling_convention, DATA1}, {DW_AT_prototyped, FLAG},
               {DW_AT_virtuality, DATA1}, {DW_AT_artificial, FLAG},
               {DW_AT_return_addr, BLOCK1}, {DW_AT_low_pc, ADDR},
               {DW_AT_high_pc, ADDR}, {DW_AT_address_class, DATA1}}},
    /* 32 */ {DW_TAG_subprogram, CHILDREN | DECL | TYPE | CONTAINING | VTABLE | ALWAYS_ACCESS, 157,
              {{DW_AT_name, STRING}, {DW_AT_external, FLAG}, {DW_AT_inline, DATA1},
               {DW_AT_calling_convention, DATA1}, {DW_AT_prototyped, FLAG},
               {DW_AT_virtuality, DATA1}, {DW_AT_artificial, FLAG},
               {DW_AT_declaration, FLAG}, {DW_AT_address_class, DATA1}}},
    /* 33 */ {DW_TAG_entry_point,
              CHILDREN | DECL | TYPE | RETURN_ADDR | SEGMENT | ALWAYS_ACCESS |
                  ALWAYS_START_SCOPE, 173,
              {{DW_AT_low_pc, ADDR}, {DW_AT_address_class, DATA1}, {DW_AT_name, STRING}}},
    /* 34 */ {DW_TAG_subprogram, DECL | ARTIFICIAL, 189,
              {{DW_AT_accessibility, DATA1}, {DW_AT_type, REF4}, {DW_AT_name, STRING},
               {DW_AT_declaration, FLAG}, {DW_AT_inline, DATA1}}},
    /* 35 */ {DW_TAG_subprogram, DECL, 193,
              {{DW_AT_accessibility, DATA1}, {DW_AT_type, REF4}, {DW_AT_name, STRING},
               {DW_AT_declaration, FLAG}, {DW_AT_inline, DATA1},
               {DW_AT_virtuality, DATA1}, {DW_AT_vtable_elem_location, BLOCK1}}},

    // Parameters, labels and variables.
    /* 36 */ {DW_TAG_formal_parameter, DECL | NAME, 195, {{DW_AT_type, REF4}}},
    /* 37 */ {DW_TAG_formal_parameter, DECL, 199,
              {{DW_AT_name, STRING}, {DW_AT_location, BLOCK1},
               {DW_AT_vendor_entry_location, BLOCK1}, {DW_AT_type, REF4}}},
    /* 38 */ {DW_TAG_formal_parameter, DECL, 201,
              {{DW_AT_default_value, INDIRECT}, {DW_AT_name, STRING}, {DW_AT_location, BLOCK1},
               {DW_AT_vendor_entry_location, BLOCK1}, {DW_AT_type, REF4}}},
    /* 39 */ {DW_TAG_unspecified_parameters, DECL, 203, {}},
    /* 40 */ {DW_TAG_label, NAME | SEGMENT | ALWAYS_START_SCOPE, 205, {{DW_AT_low_pc, ADDR}}},
    /* 41 */ {DW_TAG_variable, DECL | DECLARATION | CONTAINING | SEGMENT | ALWAYS_ACCESS, 209,
              {{DW_AT_external, FLAG}, {DW_AT_artificial, FLAG}, {DW_AT_name, STRING},
               {DW_AT_location, BLOCK1}, {DW_AT_type, REF4}}},
    /* 42 */ {DW_TAG_variable, DECL | CONTAINING | ALWAYS_ACCESS, 225,
              {{DW_AT_external, FLAG}, {DW_AT_const_value, INDIRECT}, {DW_AT_name, STRING},
               {DW_AT_type, REF4}}},

    // Namelists, common inclusions and vendor scopes.
    /* 43 */ {DW_TAG_namelist, CHILDREN | DECL, 229, {{DW_AT_name, STRING}}},
    /* 44 */ {DW_TAG_namelist_item, DECL, 231, {{DW_AT_namelist_item, REF4}}},
    /* 45 */ {DW_TAG_common_inclusion, DECL, 233, {{DW_AT_common_reference, REF4}}},
    /* 46 */ {DW_TAG_vendor_scope, CHILDREN | DECL | NAME, 235, {}},
};
// clang-format on

// The optional attributes in the order in which an abbreviation specifies
// them and an entry writes them.  Columns: mask bit; attribute; form.
struct OptionalAttr {
    // One selector may head several rows of the list: DECL brings file, line and column together,
    // and PC_RANGE brings both ends of the range.
    uint32_t bit;
    uint16_t attribute;
    uint8_t form;
};
// Changing this order changes the layout of the entries, so the code that writes their values must
// follow the same order. The fixed attributes of a template come after all of these.
constexpr OptionalAttr kOptionalOrder[] = {
    {CHILDREN, DW_AT_sibling, DW_FORM_ref4},
    {DECL, DW_AT_decl_file, DW_FORM_udata},
    {DECL, DW_AT_decl_line, DW_FORM_udata},
    {DECL, DW_AT_decl_column, DW_FORM_udata},
    {DECLARATION, DW_AT_declaration, DW_FORM_flag},
    {ALWAYS_ACCESS, DW_AT_accessibility, DW_FORM_data1},
    {ACCESS, DW_AT_accessibility, DW_FORM_data1},
    {TYPE, DW_AT_type, DW_FORM_ref4},
    {NAME, DW_AT_name, DW_FORM_string},
    {ALWAYS_START_SCOPE, DW_AT_start_scope, DW_FORM_udata},
    {SIZE, DW_AT_byte_size, DW_FORM_udata},
    {DWL_SEL_MEMBER_LOCATION, DW_AT_data_member_location, DW_FORM_block1},
    {RETURN_ADDR, DW_AT_return_addr, DW_FORM_block1},
    {ARTIFICIAL, DW_AT_artificial, DW_FORM_flag},
    {CONTAINING, DW_AT_containing_type, DW_FORM_ref4},
    {SEGMENT, DW_AT_segment, DW_FORM_block1},
    {ADDRESS_CLASS, DW_AT_address_class, DW_FORM_data1},
    {VTABLE, DW_AT_vtable_elem_location, DW_FORM_block1},
    {PC_RANGE, DW_AT_low_pc, DW_FORM_addr},
    {PC_RANGE, DW_AT_high_pc, DW_FORM_addr},
};

// Two to the power of the row's selector count. Row 31 has five selectors and so 32 codes, 125 to
// 156; a row with none has a single code.
constexpr uint32_t CodeCount(const DwlAbbrevTemplate& row) {
    return 1u << std::popcount(row.mask & DWL_SELECTOR_BITS);
}

// Every row's codes follow on from the previous row's, up to 238: the
// bitmap of written codes has room for 240.
constexpr bool CodesFollowOn() {
    // Starts at 1 because each row is checked against the one before it. Row 0 starts at 3, so no
    // row owns code 0, which ends an abbreviation table in DWARF.
    for (uint32_t row = 1; row < DWL_ROW_COUNT; row++) {
        const DwlAbbrevTemplate& before = kTemplates[row - 1];
        // For example, row 5 starts at 14 and has two selectors, so row 6 must start at 18. Adding
        // a selector to a row moves the first code of every later row.
        if (kTemplates[row].first_code != before.first_code + CodeCount(before)) return false;
    }
    const DwlAbbrevTemplate& last = kTemplates[DWL_ROW_COUNT - 1];
    // Row 46 starts at 235 and has four codes, which gives 235 + 4 - 1 = 238.
    return last.first_code + CodeCount(last) - 1 == 238;
}
// A gap or overlap in the hand-written first codes stops the build. Overlapping rows would share a
// bit in the bitmap, and the second abbreviation would never be written.
static_assert(CodesFollowOn());

// The lowest selector of the row becomes the most significant bit.
uint32_t CodeIndex(uint32_t row_mask, uint32_t entry_mask) {
    uint32_t index = 0;
    // Ends once the bit has passed the highest selector. Bit 31 can therefore not be a selector:
    // the shift would give 0 and the loop would not end.
    for (uint32_t bit = 1; bit <= DWL_SELECTOR_BITS; bit <<= 1) {
        // Only bits that the row offers take a place in the index. With two selectors, an entry
        // that has just the lower one gets binary 10, index 2, and one that has just the higher
        // one gets index 1.
        if (row_mask & bit) index = (index << 1) | ((entry_mask & bit) ? 1 : 0);
    }
    return index;
}

// The mask holds the selectors this code stands for plus the row's always-present properties, so
// the list of optional attributes serves both. The caller makes sure that each code is written
// once.
void WriteAbbreviation(DwlHandle* dw, uint32_t code, const DwlAbbrevTemplate& row, uint32_t mask) {
    constexpr DwlSection kAbbrev = DWL_SECT_ABBREV;
    DwlWriteULeb(dw, kAbbrev, code);
    DwlWriteULeb(dw, kAbbrev, row.tag);
    // The children flag comes from the row, since all of its codes agree on it. It is a single
    // byte, not a LEB128 number.
    DwlWriteByte(dw, kAbbrev, (row.mask & CHILDREN) ? 1 : 0);
    for (const OptionalAttr& attr : kOptionalOrder) {
        if (!(mask & attr.bit)) continue;
        DwlWriteULeb(dw, kAbbrev, attr.attribute);
        DwlWriteULeb(dw, kAbbrev, attr.form);
    }
    for (const AttrSpec& attr : row.fixed) {
        // 0 is no attribute number, so it can end the list early; a full array would end with the
        // loop itself.
        if (attr.attribute == 0) break;
        DwlWriteULeb(dw, kAbbrev, attr.attribute);
        DwlWriteULeb(dw, kAbbrev, attr.form);
    }
    // A pair of zeros, for attribute and form, ends the attribute list. Without it a reader would
    // take the next abbreviation's code for another attribute.
    DwlWriteByte(dw, kAbbrev, 0);
    DwlWriteByte(dw, kAbbrev, 0);
}

// Marks the code written; true when it was not yet.
bool TakeCode(DwlHandle* dw, uint32_t code) {
    // Code 125 is bit 5 of byte 15. The highest code, 238, is bit 6 of byte 29, the last of the 30
    // bytes that 240 bits take.
    uint8_t& byte = dw->written_codes[code / 8];
    uint8_t bit = static_cast<uint8_t>(1u << (code % 8));
    if (byte & bit) return false;
    byte |= bit;
    return true;
}

}  // namespace

// Takes a bare row number below DWL_ROW_COUNT. An entry mask with selector bits still in it would
// index past the table.
uint32_t DwlRowMask(uint32_t row) {
    return kTemplates[row].mask;
}

// Returns the code for an entry and defines it on first use. The row number in the mask must be
// below DWL_ROW_COUNT, as it indexes the table unchecked.
uint32_t DwlAbbrevCode(DwlHandle* dw, uint32_t mask) {
    const DwlAbbrevTemplate& row = kTemplates[mask & DWL_MASK_ROW];
    // Selectors that the row does not offer are dropped here, so they change neither the code nor
    // the abbreviation.
    uint32_t selectors = mask & row.mask & DWL_SELECTOR_BITS;
    uint32_t code = row.first_code + CodeIndex(row.mask, selectors);
    // TakeCode comes first in the condition, so the code is marked even when the abbreviations
    // live elsewhere and nothing is written.
    if (TakeCode(dw, code) && !(dw->flags & DWL_CLIENT_SHARED_ABBREV)) {
        // The row's own properties are added back, because WriteAbbreviation finds the
        // always-present accessibility and start scope through the mask.
        WriteAbbreviation(dw, code, row, selectors | (row.mask & ~DWL_SELECTOR_BITS));
    }
    return code;
}

// Builds the mask of every possible entry and passes it to DwlAbbrevCode, which writes the codes
// not yet marked. On a clear bitmap that gives codes 3 to 238 in ascending order.
void DwlWriteAllAbbrevs(DwlHandle* dw) {
    for (uint32_t number = 0; number < DWL_ROW_COUNT; number++) {
        const DwlAbbrevTemplate& row = kTemplates[number];
        uint32_t selectors[28];
        uint32_t count = 0;
        for (uint32_t bit = 1; bit <= DWL_SELECTOR_BITS; bit <<= 1) {
            // Collected from the lowest bit up, so the last element is the row's highest selector.
            if (row.mask & bit) selectors[count++] = bit;
        }
        // A row without selectors still takes one pass, with index 0, and so gets its single code.
        for (uint32_t index = 0; index < (1u << count); index++) {
            // The index's lowest bit is the row's highest selector.
            uint32_t mask = number;
            for (uint32_t k = 0; k < count; k++) {
                // Undoes CodeIndex, so that the code comes out as first_code + index. In row 5,
                // index 1 picks the higher of the two selectors and gives code 15, and index 3
                // picks both and gives 17.
                if (index & (1u << k)) mask |= selectors[count - 1 - k];
            }
            DwlAbbrevCode(dw, mask);
        }
    }
}
