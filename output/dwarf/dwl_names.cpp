// The writer library's tables beside the debugging entries: the name table
// .debug_pubnames and the address-range table .debug_aranges (DWARF 2
// section 6.1), the macro information .debug_macinfo (section 6.3), and the
// references section .TOLVAN_references, which tells a browser where in the
// source each debugging entry is used.
#include "output/dwarf/dwarf_codes.h"
#include "output/dwarf/dwl_handle.h"

namespace {

constexpr DwlSection kPubnames = DWL_SECT_PUBNAMES;
constexpr DwlSection kAranges = DWL_SECT_ARANGES;
constexpr DwlSection kReferences = DWL_SECT_REFERENCES;

// Records of the references section.
enum : uint8_t {
    REF_BEGIN_SCOPE = 1,  // then the scope entry's 4-byte offset
    REF_END_SCOPE = 2,
    REF_FILE = 3,            // then ULEB128 file index
    REF_ADVANCE_LINE = 6,    // then SLEB128 line delta; the column becomes 0
    REF_ADVANCE_COLUMN = 7,  // then SLEB128 column delta
    REF_USE = 16,            // 16 + column delta (0-79) + 80 * line delta (0-1), then
                             // the entry's 4-byte offset
};

void RequireUnit(DwlHandle* dw) {
    if (!dw->in_unit) DwlRaise(dw, DWL_ERR_CALL_ORDER);
}

// Writes the pending scopes, outermost first, and the file to announce.
void FlushReferenceState(DwlHandle* dw) {
    DwlScopeNode* outermost_first = nullptr;
    while (dw->ref_scopes != nullptr) {
        DwlScopeNode* next = dw->ref_scopes->next;
        dw->ref_scopes->next = outermost_first;
        outermost_first = dw->ref_scopes;
        dw->ref_scopes = next;
    }
    while (outermost_first != nullptr) {
        DwlWriteByte(dw, kReferences, REF_BEGIN_SCOPE);
        DwlWrite32(dw, kReferences, outermost_first->offset);
        DwlScopeNode* next = outermost_first->next;
        DwlPoolFree(dw, outermost_first);
        outermost_first = next;
    }
    if (dw->ref_file != 0) {
        DwlWriteByte(dw, kReferences, REF_FILE);
        DwlWriteULeb(dw, kReferences, dw->ref_file);
        dw->ref_file = 0;
    }
}

}  // namespace

// .debug_pubnames.

void DwlStartPubnames(DwlHandle* dw) {
    DwlReserve4(dw, kPubnames);
    DwlWrite16(dw, kPubnames, 2);
    DwlRelocate(dw, kPubnames, DWL_RELOC_SECTION_OFFSET, DWL_SECT_INFO);
    DwlRelocate(dw, kPubnames, DWL_RELOC_INFO_LENGTH);
}

void DwlEndPubnames(DwlHandle* dw) {
    DwlWrite32(dw, kPubnames, 0);
    DwlPatchUnitLength(dw, kPubnames);
}

void DwlAddPubName(DwlHandle* dw, DwlEntry entry, const char* name) {
    RequireUnit(dw);
    DwlCheckEntry(dw, entry);
    DwlWriteEntryRef(dw, kPubnames, entry);
    DwlWriteString(dw, kPubnames, name);
}

// .debug_aranges.

void DwlStartAranges(DwlHandle* dw) {
    DwlReserve4(dw, kAranges);
    DwlWrite16(dw, kAranges, 2);
    DwlRelocate(dw, kAranges, DWL_RELOC_SECTION_OFFSET, DWL_SECT_INFO);
    DwlWriteByte(dw, kAranges, static_cast<uint8_t>(dw->address_size));
    DwlWriteByte(dw, kAranges, static_cast<uint8_t>(dw->segment_size));
    // The first range begins at a multiple of twice the address size from
    // the start of the set, as readers expect.
    uint32_t tuple = 2 * dw->address_size;
    uint32_t header = DwlTell(dw, kAranges) - dw->unit_start[kAranges];
    DwlWriteZeros(dw, kAranges, (tuple - header % tuple) % tuple);
}

void DwlEndAranges(DwlHandle* dw) {
    DwlWriteZeros(dw, kAranges, 2 * dw->address_size + dw->segment_size);
    DwlPatchUnitLength(dw, kAranges);
}

void DwlAddAddressRange(DwlHandle* dw, uint32_t length) {
    RequireUnit(dw);
    DwlRelocate(dw, kAranges, DWL_RELOC_ARANGE);
    DwlWriteSized(dw, kAranges, length, dw->address_size == 4 ? 4 : 2);
}

// .debug_macinfo.

void DwlAddMacroVendorEntry(DwlHandle* dw, uint32_t constant, const char* text) {
    RequireUnit(dw);
    // Only a unit that said so carries DW_AT_macro_info.
    if (!dw->has_macro_info) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    DwlWriteByte(dw, DWL_SECT_MACINFO, dwarf::DW_MACINFO_vendor_ext);
    DwlWriteULeb(dw, DWL_SECT_MACINFO, constant);
    DwlWriteByte(dw, DWL_SECT_MACINFO, 1);
    // The vendor string ends in 0, as DW_MACINFO_vendor_ext requires.
    DwlWriteString(dw, DWL_SECT_MACINFO, text);
}

// .TOLVAN_references.

void DwlStartReferences(DwlHandle* dw) {
    DwlReserve4(dw, kReferences);
    dw->ref_line = 1;
    dw->ref_column = 1;
    dw->ref_file = 0;
    dw->ref_depth = 0;
    dw->ref_scopes = nullptr;
}

void DwlEndReferences(DwlHandle* dw) {
    while (dw->ref_scopes != nullptr) {
        DwlScopeNode* next = dw->ref_scopes->next;
        DwlPoolFree(dw, dw->ref_scopes);
        dw->ref_scopes = next;
    }
    DwlPatchUnitLength(dw, kReferences);
}

// A scope is written only when a reference inside it is.
void DwlOpenScope(DwlHandle* dw, uint32_t entry_offset) {
    auto* scope = static_cast<DwlScopeNode*>(DwlPoolAlloc(dw, sizeof(DwlScopeNode)));
    scope->offset = entry_offset;
    scope->depth = dw->ref_depth++;
    scope->next = dw->ref_scopes;
    dw->ref_scopes = scope;
}

void DwlCloseScope(DwlHandle* dw) {
    if (dw->ref_depth == 0) return;
    dw->ref_depth--;
    DwlScopeNode* innermost = dw->ref_scopes;
    if (innermost != nullptr && innermost->depth == dw->ref_depth) {
        dw->ref_scopes = innermost->next;
        DwlPoolFree(dw, innermost);
        return;
    }
    DwlWriteByte(dw, kReferences, REF_END_SCOPE);
}

void DwlAddReference(DwlHandle* dw, uint32_t line, uint16_t column, DwlEntry entry) {
    RequireUnit(dw);
    DwlCheckEntry(dw, entry);
    FlushReferenceState(dw);
    int64_t line_delta = int64_t{line} - int64_t{dw->ref_line};
    dw->ref_line = line;
    int line_part = 0;
    if (line_delta < 0 || line_delta > 1) {
        DwlWriteByte(dw, kReferences, REF_ADVANCE_LINE);
        DwlWriteSLeb(dw, kReferences, line_delta);
        dw->ref_column = 0;
    } else if (line_delta == 1) {
        dw->ref_column = 0;
        line_part = 1;
    }
    int32_t column_delta = int32_t{column} - int32_t{dw->ref_column};
    dw->ref_column = column;
    if (column_delta < 0 || column_delta >= 80) {
        DwlWriteByte(dw, kReferences, REF_ADVANCE_COLUMN);
        DwlWriteSLeb(dw, kReferences, column_delta);
        column_delta = 0;
    }
    DwlWriteByte(dw, kReferences, static_cast<uint8_t>(REF_USE + column_delta + 80 * line_part));
    DwlWriteEntryRef(dw, kReferences, entry);
}
