// The DWARF 2 codes that the writer library puts into its sections: tags,
// attributes, forms, location operations and line-program opcodes, with the
// vendor codes of this compiler.
#pragma once

#include <cstdint>

namespace dwarf {

// Tags (DWARF 2, section 7.5.3).
enum : uint16_t {
    // These numbers are fixed by the DWARF format and go into the output as they stand. A reader
    // matches on the value, so a wrong number compiles cleanly and only shows up in a debugger.
    DW_TAG_array_type = 0x01,
    DW_TAG_class_type = 0x02,
    DW_TAG_entry_point = 0x03,
    DW_TAG_enumeration_type = 0x04,
    DW_TAG_formal_parameter = 0x05,
    DW_TAG_label = 0x0a,
    DW_TAG_lexical_block = 0x0b,
    DW_TAG_member = 0x0d,
    DW_TAG_pointer_type = 0x0f,
    DW_TAG_reference_type = 0x10,
    DW_TAG_compile_unit = 0x11,
    DW_TAG_string_type = 0x12,
    DW_TAG_structure_type = 0x13,
    DW_TAG_subroutine_type = 0x15,
    DW_TAG_typedef = 0x16,
    DW_TAG_union_type = 0x17,
    DW_TAG_unspecified_parameters = 0x18,
    DW_TAG_common_block = 0x1a,
    DW_TAG_common_inclusion = 0x1b,
    DW_TAG_inheritance = 0x1c,
    DW_TAG_inlined_subroutine = 0x1d,
    DW_TAG_ptr_to_member_type = 0x1f,
    DW_TAG_subrange_type = 0x21,
    DW_TAG_base_type = 0x24,
    DW_TAG_const_type = 0x26,
    DW_TAG_enumerator = 0x28,
    DW_TAG_friend = 0x2a,
    DW_TAG_namelist = 0x2b,
    DW_TAG_namelist_item = 0x2c,
    DW_TAG_subprogram = 0x2e,
    DW_TAG_variable = 0x34,
    DW_TAG_volatile_type = 0x35,
    // Vendor tags.
    DW_TAG_vendor_address_class_type = 0x4100,
    // Vendor tags lie in the range DWARF leaves to producers. As an unsigned LEB128 number 0x4101
    // takes three bytes, 81 82 01, where the standard tags above take one.
    DW_TAG_vendor_scope = 0x4101,
};

// Attributes (DWARF 2, section 7.5.4).
enum : uint16_t {
    DW_AT_sibling = 0x01,
    DW_AT_location = 0x02,
    DW_AT_name = 0x03,
    DW_AT_byte_size = 0x0b,
    DW_AT_bit_offset = 0x0c,
    DW_AT_bit_size = 0x0d,
    DW_AT_stmt_list = 0x10,
    DW_AT_low_pc = 0x11,
    DW_AT_high_pc = 0x12,
    DW_AT_language = 0x13,
    DW_AT_comp_dir = 0x1b,
    DW_AT_const_value = 0x1c,
    DW_AT_containing_type = 0x1d,
    DW_AT_default_value = 0x1e,
    DW_AT_inline = 0x20,
    DW_AT_producer = 0x25,
    DW_AT_prototyped = 0x27,
    DW_AT_return_addr = 0x2a,
    DW_AT_start_scope = 0x2c,
    DW_AT_stride_size = 0x2e,
    DW_AT_upper_bound = 0x2f,
    DW_AT_abstract_origin = 0x31,
    DW_AT_accessibility = 0x32,
    DW_AT_address_class = 0x33,
    DW_AT_artificial = 0x34,
    DW_AT_base_types = 0x35,
    DW_AT_calling_convention = 0x36,
    DW_AT_count = 0x37,
    DW_AT_data_member_location = 0x38,
    DW_AT_decl_column = 0x39,
    DW_AT_decl_file = 0x3a,
    DW_AT_decl_line = 0x3b,
    DW_AT_declaration = 0x3c,
    DW_AT_encoding = 0x3e,
    DW_AT_external = 0x3f,
    DW_AT_friend = 0x41,
    DW_AT_identifier_case = 0x42,
    DW_AT_macro_info = 0x43,
    DW_AT_namelist_item = 0x44,
    DW_AT_segment = 0x46,
    // This and the next two attributes stand out of numeric order, which has no effect because
    // each enumerator has its own value.
    DW_AT_string_length = 0x19,
    DW_AT_common_reference = 0x1a,
    DW_AT_lower_bound = 0x22,
    DW_AT_type = 0x49,
    DW_AT_use_location = 0x4a,
    DW_AT_virtuality = 0x4c,
    DW_AT_vtable_elem_location = 0x4d,
    // Vendor attributes.
    DW_AT_vendor_memory_model = 0x2082,   // the unit's memory-model byte
    // A reader that does not know a vendor attribute can still step over it, because the
    // abbreviation gives its form and the form gives its size.
    DW_AT_vendor_references = 0x2083,     // offset of the unit's references
    DW_AT_vendor_entry_location = 0x2084  // a parameter's location at entry
};

// Forms (DWARF 2, section 7.5.4).
enum : uint8_t {
    DW_FORM_addr = 0x01,
    // The digit in a block form is the size of the length field before the bytes: two bytes here,
    // so up to 65535 bytes of content, against 255 for DW_FORM_block1.
    DW_FORM_block2 = 0x03,
    DW_FORM_data4 = 0x06,
    DW_FORM_string = 0x08,
    DW_FORM_block = 0x09,
    DW_FORM_block1 = 0x0a,
    DW_FORM_data1 = 0x0b,
    DW_FORM_flag = 0x0c,
    DW_FORM_udata = 0x0f,
    // An offset from the start of .debug_info, so it can reach an entry of another unit.
    // DW_FORM_ref4 counts from the start of its own unit.
    DW_FORM_ref_addr = 0x10,
    DW_FORM_ref4 = 0x13,
    DW_FORM_indirect = 0x16,
};

// Attribute values.
enum : uint8_t {
    // These run the other way from the caller's DWL_ENTRY_ACCESS_MASK values, where 1 is private
    // and 3 public, so a flag must be translated and not copied.
    DW_ACCESS_public = 1,
    DW_ACCESS_protected = 2,
    DW_ACCESS_private = 3,
    // Not the client's numbering either: DwlClientInfo has 0, 1 and 2 for C, C++ and FORTRAN,
    // which correspond to 1, 4 and 7 here.
    DW_LANG_C89 = 1,
    DW_LANG_C_plus_plus = 4,
    DW_LANG_Fortran77 = 7,
    DW_ID_case_sensitive = 0,
    DW_ID_up_case = 1,
    DW_ID_down_case = 2,
    DW_CC_normal = 1,
    DW_CC_program = 2,
};

// Location operations (DWARF 2, section 7.7.1).
enum : uint8_t {
    DW_OP_addr = 0x03,
    DW_OP_deref = 0x06,
    DW_OP_const1u = 0x08,
    DW_OP_const1s = 0x09,
    DW_OP_const2u = 0x0a,
    DW_OP_const2s = 0x0b,
    DW_OP_const4u = 0x0c,
    DW_OP_const4s = 0x0d,
    DW_OP_constu = 0x10,
    DW_OP_consts = 0x11,
    DW_OP_dup = 0x12,
    DW_OP_drop = 0x13,
    DW_OP_over = 0x14,
    DW_OP_pick = 0x15,
    DW_OP_swap = 0x16,
    DW_OP_rot = 0x17,
    DW_OP_xderef = 0x18,
    DW_OP_abs = 0x19,
    DW_OP_and = 0x1a,
    DW_OP_div = 0x1b,
    DW_OP_minus = 0x1c,
    DW_OP_mod = 0x1d,
    DW_OP_mul = 0x1e,
    DW_OP_neg = 0x1f,
    DW_OP_not = 0x20,
    DW_OP_or = 0x21,
    DW_OP_plus = 0x22,
    DW_OP_plus_uconst = 0x23,
    DW_OP_shl = 0x24,
    DW_OP_shr = 0x25,
    DW_OP_shra = 0x26,
    DW_OP_xor = 0x27,
    // The operand is a signed 16-bit byte count from the end of this operation, as for DW_OP_skip.
    DW_OP_bra = 0x28,
    DW_OP_eq = 0x29,
    DW_OP_ge = 0x2a,
    DW_OP_gt = 0x2b,
    DW_OP_le = 0x2c,
    DW_OP_lt = 0x2d,
    DW_OP_ne = 0x2e,
    DW_OP_skip = 0x2f,
    // First of 32 consecutive opcodes, as are DW_OP_reg0 and DW_OP_breg0: n from 0 to 31 is added
    // to the base. Thus DW_OP_breg0 + 5 is 0x75, and a register above 31 needs DW_OP_regx or
    // DW_OP_bregx.
    DW_OP_lit0 = 0x30,
    DW_OP_reg0 = 0x50,
    DW_OP_breg0 = 0x70,
    DW_OP_regx = 0x90,
    DW_OP_fbreg = 0x91,
    DW_OP_bregx = 0x92,
    DW_OP_piece = 0x93,
    DW_OP_deref_size = 0x94,
    DW_OP_xderef_size = 0x95,
    DW_OP_nop = 0x96,
};

// Line-program opcodes (DWARF 2, section 6.2.5).
enum : uint8_t {
    DW_LNS_copy = 1,
    DW_LNS_advance_pc = 2,
    DW_LNS_advance_line = 3,
    DW_LNS_set_file = 4,
    DW_LNS_set_column = 5,
    DW_LNS_negate_stmt = 6,
    DW_LNS_set_basic_block = 7,
    DW_LNS_const_add_pc = 8,
    // The extended opcodes have their own numbering, which overlaps the standard one above: 1 is a
    // copy there and the end of a sequence here. A 0 byte and a length come before an extended
    // opcode and tell the two apart.
    DW_LNE_end_sequence = 1,
    DW_LNE_set_address = 2,
    DW_LNE_define_file = 3,
    DW_LNE_set_segment = 4,  // vendor extended opcode
};

// Macro information (DWARF 2, section 6.3).
enum : uint8_t { DW_MACINFO_vendor_ext = 0xff };

}  // namespace dwarf
