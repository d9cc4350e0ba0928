// A compile unit's life in the writer library: where each section's
// contribution starts, the section headers written at the start, and the
// closing, terminating and length patches at the end.  Also the lines-only
// unit, which writes a line program without debugging entries.
#include "output/dwarf/dwl_handle.h"

namespace {

void TakeUnitRecord(DwlHandle* dw, const DwlUnitInfo* unit) {
    if (unit == nullptr || unit->address_size == 0) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    dw->address_size = unit->address_size;
    dw->segment_size = unit->segment_size;
    dw->user_symbol = unit->user_symbol;
    dw->pending_handle = 0;
}

// The .debug_info header (DWARF 2 section 7.5.1).
void WriteInfoHeader(DwlHandle* dw) {
    constexpr DwlSection kInfo = DWL_SECT_INFO;
    DwlReserve4(dw, kInfo);
    DwlWrite16(dw, kInfo, 2);
    if (dw->flags & DWL_CLIENT_SHARED_ABBREV) {
        DwlRelocate(dw, kInfo, DWL_RELOC_USER_SYMBOL, dw->user_symbol, 0);
    } else {
        // The whole table, when this handle wrote it, starts where DwlInit
        // stood; the unit's own abbreviations start at the unit.
        uint32_t start = (dw->flags & DWL_CLIENT_ALL_ABBREVS) ? dw->abbrev_table_start
                                                              : dw->unit_start[DWL_SECT_ABBREV];
        DwlSeek(dw, DWL_SECT_ABBREV, static_cast<int32_t>(start), 0);
        DwlRelocate(dw, kInfo, DWL_RELOC_SECTION_OFFSET, DWL_SECT_ABBREV);
        DwlSeek(dw, DWL_SECT_ABBREV, 0, 2);
    }
    DwlWriteByte(dw, kInfo, static_cast<uint8_t>(dw->address_size));
}

}  // namespace

DwlEntry DwlBeginCompileUnit(DwlHandle* dw, const DwlUnitInfo* unit) {
    if (dw->in_unit || dw->in_lines) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    // A code is written once per handle: a later unit finds the codes it
    // uses only in a whole table, its own or a shared one.
    if (dw->units_begun != 0 &&
        !(dw->flags & (DWL_CLIENT_ALL_ABBREVS | DWL_CLIENT_SHARED_ABBREV))) {
        DwlRaise(dw, DWL_ERR_CALL_ORDER);
    }
    TakeUnitRecord(dw, unit);
    dw->units_begun++;
    for (int section = 0; section < DWL_SECTION_COUNT; section++) {
        if (section == DWL_SECT_ABBREV && (dw->flags & DWL_CLIENT_SHARED_ABBREV)) continue;
        dw->unit_start[section] = DwlTell(dw, static_cast<DwlSection>(section));
    }
    dw->has_macro_info = unit->has_macro_info != 0;
    DwlStartPubnames(dw);
    DwlStartAranges(dw);
    DwlStartReferences(dw);
    WriteInfoHeader(dw);
    DwlResetEntries(dw);
    dw->in_unit = true;
    DwlEntry entry = DwlWriteCompileUnitEntry(dw, unit);
    DwlStartLineProgram(dw, unit);
    return entry;
}

void DwlEndCompileUnit(DwlHandle* dw) {
    if (!dw->in_unit) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    // Closing the compile unit's children and then the top level writes two
    // null entries; levels the client left open are closed first.
    while (dw->level_depth > 0) DwlCloseChildren(dw);
    DwlEndReferences(dw);
    DwlFreeEntries(dw);
    DwlPatchUnitLength(dw, DWL_SECT_INFO);
    if (!(dw->flags & DWL_CLIENT_SHARED_ABBREV)) DwlWriteByte(dw, DWL_SECT_ABBREV, 0);
    DwlWriteByte(dw, DWL_SECT_MACINFO, 0);
    DwlEndLineProgram(dw);
    DwlEndAranges(dw);
    DwlEndPubnames(dw);
    dw->address_size = 0;
    dw->segment_size = 0;
    dw->in_unit = false;
}

void DwlBeginLinesOnly(DwlHandle* dw, const DwlUnitInfo* unit) {
    if (dw->in_unit || dw->in_lines) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    TakeUnitRecord(dw, unit);
    dw->unit_start[DWL_SECT_LINE] = DwlTell(dw, DWL_SECT_LINE);
    DwlStartLineProgram(dw, unit);
}

void DwlEndLinesOnly(DwlHandle* dw) {
    if (dw->in_unit || !dw->in_lines) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    DwlEndLineProgram(dw);
}
