// Debugging information entries (.debug_info, DWARF 2 section 2): the entry
// handles through which entries refer to each other, also forward; sibling
// links and nesting levels; declaration coordinates; and the entry
// operations of the interface.  Each operation composes an entry mask,
// starts the entry (abbreviation code, sibling, coordinates) and writes its
// attribute values in the order in which the abbreviation specifies them.
#include <cstring>
#include <initializer_list>

#include "output/dwarf/dwarf_codes.h"
#include "output/dwarf/dwl_abbrev.h"
#include "output/dwarf/dwl_handle.h"

namespace {

using namespace dwarf;

constexpr DwlSection kInfo = DWL_SECT_INFO;
// Blocks stay where they are once allocated; only the table of block pointers is replaced when it
// grows, so a slot's address stays valid while further handles are made. Index 2500, for example,
// is slot 452 of block 2.
constexpr uint32_t kSlotsPerBlock = 1024;
// The highest index is therefore 0x3fffffe, which falls in block 65535, so the pointer table,
// doubling from 16, stops growing at 65536 entries.
constexpr uint32_t kMaxHandles = 0x3ffffff;

// Levels: 1 the top level, 2 the compile unit's children.
constexpr uint32_t kUnitChildrenDepth = 2;

// Which handle an entry takes.
enum class Take { kPending, kNew, kNone, kReserved };

// Turns a handle into its slot and doubles as the validity test for handles: one that has not been
// made yet raises DWL_ERR_BAD_ENTRY. The lookup below relies on DwlRaise not returning, since a
// bad index would reach outside the block table.
DwlHandleSlot* FindSlot(DwlHandle* dw, DwlEntry entry) {
    if (entry < kFirstEntryHandle || entry - kFirstEntryHandle >= dw->handle_count) {
        DwlRaise(dw, DWL_ERR_BAD_ENTRY);
    }
    uint32_t index = entry - kFirstEntryHandle;
    return &dw->handle_blocks[index / kSlotsPerBlock][index % kSlotsPerBlock];
}

// Patches every forward reference to the entry, then returns each section so
// touched to its end.
void DefineHandle(DwlHandle* dw, DwlEntry entry, uint32_t offset) {
    DwlHandleSlot* slot = FindSlot(dw, entry);
    slot->offset = offset;
    // From here on DwlWriteEntryRef writes the offset directly instead of queuing a forward
    // reference, so the list walked below cannot grow again.
    slot->defined = true;
    // References to one entry may sit in several sections. Noting which ones were visited lets
    // each be returned to its end once, after the last patch, rather than after every patch.
    bool touched[DWL_SECTION_COUNT] = {};
    for (DwlForwardRef* ref = slot->refs; ref != nullptr;) {
        DwlSection section = static_cast<DwlSection>(ref->section);
        // The position came from DwlTell and is an absolute place in the section, while the offset
        // written there counts from the start of the unit.
        DwlSeek(dw, section, static_cast<int32_t>(ref->position), 0);
        DwlWrite32(dw, section, offset);
        touched[section] = true;
        // The link has to be read before the node goes back to the pool.
        DwlForwardRef* next = ref->next;
        DwlPoolFree(dw, ref);
        ref = next;
    }
    slot->refs = nullptr;
    for (int section = 0; section < DWL_SECTION_COUNT; section++) {
        if (touched[section]) DwlSeek(dw, static_cast<DwlSection>(section), 0, 2);
    }
}

// Offset of the current write position from the start of the unit, the form in which handles,
// siblings and scopes record an entry's place. It is right only while the section stands at its
// end, which is why DefineHandle seeks back after patching.
uint32_t InfoOffset(DwlHandle* dw) {
    return DwlTell(dw, kInfo) - dw->unit_start[kInfo];
}

void RequireUnit(DwlHandle* dw) {
    if (!dw->in_unit) DwlRaise(dw, DWL_ERR_CALL_ORDER);
}

// The blocks an entry will carry in DW_FORM_block1, checked before anything
// of the entry is written.
void CheckBlocks(DwlHandle* dw, std::initializer_list<const DwlLocationBlock*> blocks) {
    // The 1 is the size in bytes of the length field and has to match the one WriteBlock passes.
    // Raising here, before StartEntry, leaves no half-written entry behind.
    for (const DwlLocationBlock* block : blocks) DwlCheckLocationBlock(dw, block, 1);
}

// The entries an entry will refer to (0: none), checked likewise.
void CheckEntries(DwlHandle* dw, std::initializer_list<DwlEntry> entries) {
    for (DwlEntry entry : entries) DwlCheckEntry(dw, entry);
}

// Entry start: takes the handle, patches the sibling pending on the current
// level, opens a reference scope when asked, writes the abbreviation code,
// reserves the sibling attribute and writes pending coordinates.
DwlEntry StartEntry(DwlHandle* dw, uint32_t mask, Take take, DwlEntry reserved = 0) {
    RequireUnit(dw);
    DwlEntry entry = 0;
    switch (take) {
        case Take::kPending:
            // A handle set by DwlSetNextHandle is used up by the first entry that starts with
            // kPending. Entries started with kNew, kReserved or kNone pass it by, and it stays
            // pending for a later one.
            if (dw->pending_handle != 0) {
                entry = dw->pending_handle;
                dw->pending_handle = 0;
            } else {
                entry = DwlMakeHandle(dw);
            }
            break;
        case Take::kNew:
            entry = DwlMakeHandle(dw);
            break;
        case Take::kReserved:
            entry = reserved;
            break;
        case Take::kNone:
            break;
    }
    // Taken before anything is written, so it is the place of the abbreviation code. The handle,
    // the previous sibling's link and the scope all receive this same value.
    uint32_t offset = InfoOffset(dw);
    // Defining the handle before the attributes are written means that an entry referring to
    // itself finds its offset already known.
    if (entry != 0) DefineHandle(dw, entry, offset);
    DwlLevel* level = dw->level;
    // Nonzero when an earlier entry on this level has an unfilled sibling attribute. If that entry
    // reserved it and the present one starts at offset 90, 90 is written into it. The earlier
    // entry's children had a level of their own and did not disturb the position.
    if (level->sibling_position != 0) {
        DwlPatch4(dw, kInfo, level->sibling_position, offset);
        level->sibling_position = 0;
    }
    if (mask & DWL_OPENS_SCOPE) DwlOpenScope(dw, offset);

    // The row's own mask says what the template allows, while the entry's mask says what this
    // entry asks for. Coordinates and the sibling attribute are decided from the row, so callers
    // need not know which rows have them.
    uint32_t row_mask = DwlRowMask(mask & DWL_MASK_ROW);
    bool coords = dw->decl_pending && (row_mask & DWL_SEL_DECL_COORDS);
    dw->decl_pending = false;  // a row without coordinates drops them
    // The bit must be added before the abbreviation code is looked up, because the code has to
    // describe an entry with the three coordinate values written below.
    if (coords) mask |= DWL_SEL_DECL_COORDS;
    DwlWriteULeb(dw, kInfo, DwlAbbrevCode(dw, mask));
    // Stored on the level the entry itself belongs to. The caller pushes the children's level only
    // after the attributes, so this position waits untouched until the next entry on the same
    // level or the end of the level.
    if (row_mask & DWL_HAS_CHILDREN) level->sibling_position = DwlReserve4(dw, kInfo);
    if (coords) {
        DwlWriteULeb(dw, kInfo, dw->decl_file);
        DwlWriteULeb(dw, kInfo, dw->decl_line);
        DwlWriteULeb(dw, kInfo, dw->decl_column);
    }
    return entry;
}

// Null and empty names both count as no name. The test must agree with HasName: the bit puts the
// name into the abbreviation and HasName decides whether the string is written, and a mismatch
// would shift every value that follows.
uint32_t NameBit(const char* name) {
    return name != nullptr && *name != 0 ? DWL_SEL_NAME : 0;
}
bool HasName(const char* name) {
    return name != nullptr && *name != 0;
}

// The flag values are not the DWARF codes: flag 1 becomes DW_ACCESS_private, which is 3 in DWARF.
// Both 0 and 3 come out as public; DwlAddMember alone treats 3 as a request to leave the attribute
// out.
uint8_t Accessibility(uint32_t flags) {
    switch (flags & DWL_ENTRY_ACCESS_MASK) {
        case 1:
            return DW_ACCESS_private;
        case 2:
            return DW_ACCESS_protected;
        default:
            return DW_ACCESS_public;
    }
}

// Three bits, so the class lies between 0 and 7. Several operations take 0 to mean that the
// attribute is omitted, while routines and entry points write it even when it is 0.
uint8_t AddressClass(uint32_t flags) {
    return (flags >> DWL_ENTRY_ADDRESS_CLASS_SHIFT) & 7;
}
uint8_t InlineCode(uint32_t flags) {
    return (flags >> DWL_ENTRY_INLINE_SHIFT) & 3;
}

void WriteByte(DwlHandle* dw, uint8_t value) {
    DwlWriteByte(dw, kInfo, value);
}
// Callers pass results such as flags & DWL_ENTRY_PROTOTYPED directly. The conversion to bool turns
// any nonzero bit into true, so a flag above bit 7 is not lost when one byte is written.
void WriteFlag(DwlHandle* dw, bool value) {
    DwlWriteByte(dw, kInfo, value ? 1 : 0);
}
// Unsigned LEB128 takes one byte for values up to 127 and grows from there: 300 is written as the
// two bytes AC 02.
void WriteUData(DwlHandle* dw, uint32_t value) {
    DwlWriteULeb(dw, kInfo, value);
}
void WriteName(DwlHandle* dw, const char* name) {
    DwlWriteString(dw, kInfo, name);
}
void WriteBlock(DwlHandle* dw, const DwlLocationBlock* block) {
    DwlWriteLocationBlock(dw, kInfo, block, 1);
}

// A reference written by a type, containing-type, friend, namelist-item or
// common-reference attribute, recorded in the references section on request.
void WriteUseRef(DwlHandle* dw, DwlEntry entry) {
    DwlWriteEntryRef(dw, kInfo, entry);
    // The line and column are the last ones set, even if an earlier entry has already used them or
    // dropped them, because clearing decl_pending leaves the numbers in place. A zero reference
    // names no entry and is not recorded.
    if ((dw->flags & DWL_CLIENT_REFERENCES) && entry != 0) {
        DwlAddReference(dw, dw->decl_line, dw->decl_column, entry);
    }
}

// Closes an entry's children: a level deeper than the compile unit's.
void CloseEntryChildren(DwlHandle* dw) {
    RequireUnit(dw);
    // An entry opened directly under the compile unit has its children on level 3, so closing it
    // is allowed and returns to 2. One more close would end the unit's own children, and that is
    // refused. The kind of entry is not compared: the innermost open one is closed, so begin and
    // end calls must nest.
    if (dw->level_depth <= kUnitChildrenDepth) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    DwlCloseChildren(dw);
}

void PushLevel(DwlHandle* dw, bool closes_scope) {
    // The sibling position is not set here, although StartEntry and DwlCloseChildren read it as
    // zero on a fresh level. The pool therefore has to hand out zeroed memory.
    auto* level = static_cast<DwlLevel*>(DwlPoolAlloc(dw, sizeof(DwlLevel)));
    level->enclosing = dw->level;
    level->closes_scope = closes_scope;
    dw->level = level;
    dw->level_depth++;
}

}  // namespace

// Handle store and levels.

void DwlCheckEntry(DwlHandle* dw, DwlEntry entry) {
    // Zero stands for no entry and passes. Otherwise the slot is ignored and the call is made only
    // for the error it raises on an unknown handle.
    if (entry != 0) FindSlot(dw, entry);
}

void DwlFreeEntries(DwlHandle* dw) {
    // References still queued belong to handles that no entry has defined. They hang from the
    // slots, so they must be freed before the blocks that hold those slots.
    for (uint32_t index = 0; index < dw->handle_count; index++) {
        DwlHandleSlot& slot = dw->handle_blocks[index / kSlotsPerBlock][index % kSlotsPerBlock];
        for (DwlForwardRef* ref = slot.refs; ref != nullptr;) {
            DwlForwardRef* next = ref->next;
            DwlPoolFree(dw, ref);
            ref = next;
        }
    }
    // Runs over the whole capacity of the table, so DwlRelease is also given the table entries no
    // handle has reached yet, as DwlAlloc left them.
    for (uint32_t block = 0; block < dw->handle_block_capacity; block++) {
        DwlRelease(dw, dw->handle_blocks[block]);
    }
    DwlRelease(dw, dw->handle_blocks);
    dw->handle_blocks = nullptr;
    dw->handle_block_capacity = 0;
    dw->handle_count = 0;
    while (dw->level != nullptr) {
        DwlLevel* enclosing = dw->level->enclosing;
        DwlPoolFree(dw, dw->level);
        dw->level = enclosing;
    }
    dw->level_depth = 0;
}

void DwlResetEntries(DwlHandle* dw) {
    // Freeing first empties the level stack, so the level pushed at the end is level 1, the top
    // level. CloseEntryChildren's depth test counts from there.
    DwlFreeEntries(dw);
    // File numbers in a DWARF 2 line table start at 1, so this names the first file until
    // DwlSetDeclFile chooses another.
    dw->decl_file = 1;
    dw->decl_line = 0;
    dw->decl_column = 0;
    dw->decl_pending = false;
    PushLevel(dw, false);
}

DwlEntry DwlMakeHandle(DwlHandle* dw) {
    if (dw->handle_count >= kMaxHandles) DwlRaise(dw, DWL_ERR_TOO_MANY_ENTRIES);
    uint32_t index = dw->handle_count;
    uint32_t block = index / kSlotsPerBlock;
    // True at index 0, 1024, 2048 and so on, when the next handle starts a new block. At index
    // 16384 the block number is 16, the first table of 16 pointers is full, and it is replaced by
    // one of 32.
    if (index % kSlotsPerBlock == 0) {
        if (block >= dw->handle_block_capacity) {
            uint32_t capacity = dw->handle_block_capacity == 0 ? 16 : dw->handle_block_capacity * 2;
            auto* blocks =
                static_cast<DwlHandleSlot**>(DwlAlloc(dw, capacity * sizeof(DwlHandleSlot*)));
            if (dw->handle_blocks != nullptr) {
                // Only the pointers are copied; the blocks and the slots in them do not move.
                std::memcpy(blocks, dw->handle_blocks,
                            dw->handle_block_capacity * sizeof(DwlHandleSlot*));
                DwlRelease(dw, dw->handle_blocks);
            }
            dw->handle_blocks = blocks;
            dw->handle_block_capacity = capacity;
        }
        // Nothing here initialises the slots, yet other code reads defined, refs and struct_kind
        // as zero for a new handle, so DwlAlloc has to return zeroed memory.
        dw->handle_blocks[block] =
            static_cast<DwlHandleSlot*>(DwlAlloc(dw, kSlotsPerBlock * sizeof(DwlHandleSlot)));
    }
    // Counted only after the allocations, so an index below handle_count has a block behind it
    // even if an allocation raised an error on the way.
    dw->handle_count++;
    return kFirstEntryHandle + index;
}

void DwlWriteEntryRef(DwlHandle* dw, DwlSection section, DwlEntry entry) {
    // No entry is written as a zero reference and leaves nothing to patch. Callers use this where
    // the attribute is fixed in the row and cannot be omitted.
    if (entry == 0) {
        DwlWrite32(dw, section, 0);
        return;
    }
    DwlHandleSlot* slot = FindSlot(dw, entry);
    if (slot->defined) {
        DwlWrite32(dw, section, slot->offset);
        return;
    }
    // The entry has no offset yet. The place of the four bytes about to be written is queued on
    // its slot, and DefineHandle fills it in when the entry starts. The section is recorded
    // because references can come from sections other than .debug_info.
    auto* ref = static_cast<DwlForwardRef*>(DwlPoolAlloc(dw, sizeof(DwlForwardRef)));
    ref->section = section;
    // Must be read before the placeholder zero is written, or the patch would land four bytes too
    // late.
    ref->position = DwlTell(dw, section);
    ref->next = slot->refs;
    slot->refs = ref;
    DwlWrite32(dw, section, 0);
}

void DwlOpenChildren(DwlHandle* dw, bool closes_scope) {
    // To be called after the parent's last attribute value, since the next entry written becomes
    // its first child.
    PushLevel(dw, closes_scope);
}

void DwlCloseChildren(DwlHandle* dw) {
    DwlLevel* level = dw->level;
    // The last child with a sibling attribute has no following entry, so its link is pointed at
    // the null entry that ends the list. The offset is taken before that zero byte is written.
    if (level->sibling_position != 0) {
        DwlPatch4(dw, kInfo, level->sibling_position, InfoOffset(dw));
    }
    dw->level = level->enclosing;
    dw->level_depth--;
    // Saved because the level is freed before the scope is closed.
    bool closes_scope = level->closes_scope;
    DwlPoolFree(dw, level);
    // Abbreviation code 0 is the null entry that ends a list of children in DWARF.
    DwlWriteByte(dw, kInfo, 0);
    if (closes_scope) DwlCloseScope(dw);
}

// The compile unit.

DwlEntry DwlWriteCompileUnitEntry(DwlHandle* dw, const DwlUnitInfo* unit) {
    // The choice of row and the macro offset written further down depend on the same field, which
    // must not change in between. The unit has to be marked open beforehand, because StartEntry
    // checks in_unit.
    uint32_t mask = dw->has_macro_info ? DWL_ROW_COMPILE_UNIT : DWL_ROW_UNIT_NO_MACROS;
    if (unit->code_range) mask |= DWL_SEL_PC_RANGE;
    DwlEntry entry = StartEntry(dw, mask, Take::kNew);
    if (unit->code_range) {
        DwlRelocate(dw, kInfo, DWL_RELOC_LOW_PC);
        DwlRelocate(dw, kInfo, DWL_RELOC_HIGH_PC);
    }
    WriteName(dw, unit->source_name);
    DwlRelocate(dw, kInfo, DWL_RELOC_SECTION_OFFSET, DWL_SECT_LINE);
    static const uint8_t kLanguages[] = {DW_LANG_C89, DW_LANG_C_plus_plus, DW_LANG_Fortran77};
    // The elements are single bytes, so sizeof is also their number: languages 0, 1 and 2 are
    // accepted and 3 raises an error.
    if (dw->language >= sizeof kLanguages) DwlRaise(dw, DWL_ERR_LANGUAGE);
    WriteUData(dw, kLanguages[dw->language]);
    WriteName(dw, unit->comp_dir);
    // Five bytes without the terminating zero, so the producer text written next continues the
    // same string and the two form one attribute value.
    DwlWrite(dw, kInfo, "V1.0 ", 5);
    WriteName(dw, dw->client.producer);
    uint8_t id_case = DW_ID_case_sensitive;
    // Upper case wins if both flags are set; with neither, identifiers are case sensitive.
    if (dw->flags & DWL_CLIENT_UPPER_CASE) {
        id_case = DW_ID_up_case;
    } else if (dw->flags & DWL_CLIENT_LOWER_CASE) {
        id_case = DW_ID_down_case;
    }
    WriteUData(dw, id_case);
    if (dw->has_macro_info) DwlRelocate(dw, kInfo, DWL_RELOC_SECTION_OFFSET, DWL_SECT_MACINFO);
    // The base types are the first entry after the 11-byte header of the
    // unit that the user symbol marks.
    if (dw->user_symbol != 0) {
        // In 32-bit DWARF 2 the 11 bytes are the unit length (4), version (2), abbreviation offset
        // (4) and address size (1).
        DwlRelocate(dw, kInfo, DWL_RELOC_USER_SYMBOL, dw->user_symbol, 11);
    } else {
        DwlWrite32(dw, kInfo, 0);
    }
    WriteByte(dw, unit->memory_model);
    DwlRelocate(dw, kInfo, DWL_RELOC_SECTION_OFFSET, DWL_SECT_REFERENCES);
    // Moves to level 2, where the unit's direct children are written. This level has no scope to
    // close, unlike that of a structure or routine.
    DwlOpenChildren(dw, false);
    return entry;
}

// Handles and coordinates.

DwlEntry DwlNewHandle(DwlHandle* dw) {
    RequireUnit(dw);
    // Makes a handle without an entry, so that others can refer to it first. It gets its offset
    // when DwlSetNextHandle makes it pending and a kPending entry takes it.
    return DwlMakeHandle(dw);
}

void DwlSetNextHandle(DwlHandle* dw, DwlEntry entry) {
    RequireUnit(dw);
    // Called only to reject an unknown handle now rather than at the next entry. A second call
    // before that entry replaces the first handle.
    FindSlot(dw, entry);
    dw->pending_handle = entry;
}

void DwlSetDeclFile(DwlHandle* dw, const char* file_name) {
    RequireUnit(dw);
    uint32_t index = DwlFileIndex(dw, file_name);
    dw->decl_file = index;
    // A change of file alone is enough to give the next entry coordinates; it then carries the new
    // file with the line and column set earlier.
    dw->decl_pending = true;
    dw->ref_file = index;
}

void DwlSetDeclLine(DwlHandle* dw, uint32_t line, uint16_t column) {
    RequireUnit(dw);
    dw->decl_line = line;
    dw->decl_column = column;
    dw->decl_pending = true;
}

// Types.

DwlEntry DwlAddBaseType(DwlHandle* dw, const char* name, uint8_t encoding, uint8_t byte_size) {
    DwlEntry entry = StartEntry(dw, DWL_ROW_BASE_TYPE | NameBit(name), Take::kPending);
    if (HasName(name)) WriteName(dw, name);
    WriteByte(dw, encoding);
    WriteByte(dw, byte_size);
    return entry;
}

DwlEntry DwlAddTypedef(DwlHandle* dw, DwlEntry type, const char* name, uint32_t flags) {
    CheckEntries(dw, {type});
    DwlEntry entry =
        StartEntry(dw, DWL_ROW_TYPEDEF | NameBit(name) | DWL_OPENS_SCOPE, Take::kPending);
    WriteByte(dw, Accessibility(flags));
    if (HasName(name)) WriteName(dw, name);
    WriteUseRef(dw, type);
    // A typedef has no children and no end call, so the scope StartEntry opened is closed at once.
    // The type reference is written while it is still open.
    DwlCloseScope(dw);
    return entry;
}

DwlEntry DwlAddExternalTypedef(DwlHandle* dw, uint32_t offset) {
    DwlEntry entry = StartEntry(dw, DWL_ROW_EXTERNAL_TYPEDEF, Take::kPending);
    DwlRelocate(dw, kInfo, DWL_RELOC_USER_SYMBOL, dw->user_symbol, offset);
    return entry;
}

DwlEntry DwlAddPointerType(DwlHandle* dw, DwlEntry type, uint32_t flags) {
    CheckEntries(dw, {type});
    uint32_t mask = (flags & DWL_ENTRY_REFERENCE) ? DWL_ROW_REFERENCE : DWL_ROW_POINTER;
    uint8_t address_class = AddressClass(flags);
    if (address_class != 0) mask |= DWL_SEL_ADDRESS_CLASS;
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    if (address_class != 0) WriteByte(dw, address_class);
    // Written with DwlWriteEntryRef instead of WriteUseRef, so the reference section gets no
    // record of it, whatever the client flags say.
    DwlWriteEntryRef(dw, kInfo, type);
    return entry;
}

DwlEntry DwlAddSegmentedPointerType(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* segment,
                                    uint32_t flags) {
    CheckEntries(dw, {type});
    CheckBlocks(dw, {segment});
    uint32_t mask = DWL_ROW_POINTER;
    uint8_t address_class = AddressClass(flags);
    if (segment != nullptr) mask |= DWL_SEL_SEGMENT;
    if (address_class != 0) mask |= DWL_SEL_ADDRESS_CLASS;
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    if (segment != nullptr) WriteBlock(dw, segment);
    if (address_class != 0) WriteByte(dw, address_class);
    DwlWriteEntryRef(dw, kInfo, type);
    return entry;
}

DwlEntry DwlAddTypeModifiers(DwlHandle* dw, DwlEntry type, uint32_t flags) {
    CheckEntries(dw, {type});
    // Innermost first: const, volatile, then the remaining bits of the flag
    // byte as an address class.  The outermost takes the pending handle.
    uint8_t address_class = flags & 0xff & ~(DWL_ENTRY_CONST | DWL_ENTRY_VOLATILE);
    uint32_t rows[3];
    int count = 0;
    if (flags & DWL_ENTRY_CONST) rows[count++] = DWL_ROW_CONST;
    if (flags & DWL_ENTRY_VOLATILE) rows[count++] = DWL_ROW_VOLATILE;
    if (address_class != 0) rows[count++] = DWL_ROW_ADDRESS_CLASS_TYPE;
    // Needed because no entry is started when no modifier is set, and StartEntry's own check would
    // then never run.
    RequireUnit(dw);
    DwlEntry previous = type;
    // Each entry refers to the one before it. For const and volatile on type T, the const entry
    // refers to T, the volatile entry refers to the const one, and the volatile handle is
    // returned.
    for (int k = 0; k < count; k++) {
        DwlEntry entry = StartEntry(dw, rows[k], k == count - 1 ? Take::kPending : Take::kNew);
        DwlWriteEntryRef(dw, kInfo, previous);
        if (rows[k] == DWL_ROW_ADDRESS_CLASS_TYPE) WriteByte(dw, address_class);
        previous = entry;
    }
    // Without modifiers nothing is written, 0 is returned instead of the original type, and
    // pending handles and coordinates stay as they were.
    return count == 0 ? 0 : previous;
}

DwlEntry DwlAddSimpleArray(DwlHandle* dw, DwlEntry element_type, uint32_t count) {
    CheckEntries(dw, {element_type});
    DwlEntry entry = StartEntry(dw, DWL_ROW_SIMPLE_ARRAY, Take::kPending);
    WriteUData(dw, count);
    WriteUseRef(dw, element_type);
    return entry;
}

DwlEntry DwlBeginArray(DwlHandle* dw, DwlEntry element_type, uint32_t stride, const char* name,
                       uint32_t flags) {
    CheckEntries(dw, {element_type});
    // A stride of 0 means none. It selects a row of its own, as there is no selector bit for the
    // stride, and the same test must guard the value written below.
    uint32_t mask = (stride != 0 ? DWL_ROW_STRIDED_ARRAY : DWL_ROW_ARRAY) | NameBit(name);
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    WriteByte(dw, Accessibility(flags));
    if (HasName(name)) WriteName(dw, name);
    if (stride != 0) WriteUData(dw, stride);
    WriteUseRef(dw, element_type);
    DwlOpenChildren(dw, false);
    return entry;
}

void DwlAddArrayDim(DwlHandle* dw, const DwlArrayDim* dim) {
    if (dim == nullptr) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    CheckEntries(dw, {dim->index_type});
    uint32_t mask = DWL_ROW_SUBRANGE | (dim->index_type != 0 ? DWL_SEL_TYPE : 0);
    // A dimension takes no handle, so no other entry can refer to it.
    StartEntry(dw, mask, Take::kNone);
    if (dim->index_type != 0) WriteUseRef(dw, dim->index_type);
    WriteUData(dw, dim->lower);
    WriteUData(dw, dim->upper);
}

void DwlAddArrayDimVariable(DwlHandle* dw, const DwlArrayDimVariable* dim) {
    if (dim == nullptr) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    CheckEntries(dw, {dim->index_type, dim->lower, dim->count});
    uint32_t mask = DWL_ROW_VARIABLE_SUBRANGE | (dim->index_type != 0 ? DWL_SEL_TYPE : 0);
    StartEntry(dw, mask, Take::kNone);
    if (dim->index_type != 0) WriteUseRef(dw, dim->index_type);
    // Here the lower bound and the count are handles of other entries and not numbers. They may be
    // forward references, and 0 writes a zero reference.
    DwlWriteEntryRef(dw, kInfo, dim->lower);
    DwlWriteEntryRef(dw, kInfo, dim->count);
}

void DwlEndArray(DwlHandle* dw) {
    CloseEntryChildren(dw);
}

DwlEntry DwlNewStructHandle(DwlHandle* dw, uint8_t kind) {
    RequireUnit(dw);
    if (kind < DWL_STRUCT_CLASS || kind > DWL_STRUCT_UNION) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    DwlEntry entry = DwlMakeHandle(dw);
    // The kind is remembered in the slot because the handle is made before the entry. Other types
    // can refer to the structure in the meantime, and DwlBeginStruct later reads the kind to pick
    // the row.
    FindSlot(dw, entry)->struct_kind = kind;
    return entry;
}

DwlEntry DwlBeginStruct(DwlHandle* dw, DwlEntry reserved, uint32_t byte_size, const char* name,
                        uint32_t flags) {
    RequireUnit(dw);
    uint8_t kind = FindSlot(dw, reserved)->struct_kind;
    if (kind == 0) DwlRaise(dw, DWL_ERR_CALL_ORDER);  // not made by DwlNewStructHandle
    // The three rows are consecutive and in the order of the kinds, so kind 3, a union, gives 16 -
    // 1 + 3 = 18.
    uint32_t mask = (DWL_ROW_CLASS - DWL_STRUCT_CLASS + kind) | NameBit(name) | DWL_OPENS_SCOPE;
    DwlEntry entry = StartEntry(dw, mask, Take::kReserved, reserved);
    WriteByte(dw, Accessibility(flags));
    if (HasName(name)) WriteName(dw, name);
    WriteUData(dw, byte_size);
    DwlOpenChildren(dw, true);
    return entry;
}

DwlEntry DwlAddMember(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                      const char* name, uint32_t flags) {
    CheckEntries(dw, {type});
    CheckBlocks(dw, {location});
    // An access value of 3 leaves the attribute out altogether, while 0 writes public explicitly.
    bool access = (flags & DWL_ENTRY_ACCESS_MASK) != 3;
    bool artificial = flags & DWL_ENTRY_ARTIFICIAL;
    uint32_t mask = DWL_ROW_MEMBER | (access ? DWL_SEL_ACCESSIBILITY : 0) |
                    (artificial ? DWL_SEL_ARTIFICIAL : 0);
    DwlEntry entry = StartEntry(dw, mask, Take::kNew);
    if (access) WriteByte(dw, Accessibility(flags));
    if (artificial) WriteFlag(dw, true);
    WriteName(dw, name);
    WriteBlock(dw, location);
    WriteUseRef(dw, type);
    return entry;
}

DwlEntry DwlAddBitField(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                        uint32_t byte_size, uint32_t bit_offset, uint32_t bit_size,
                        const char* name, uint32_t flags) {
    CheckEntries(dw, {type});
    CheckBlocks(dw, {location});
    uint32_t mask = DWL_ROW_BIT_FIELD | (byte_size != 0 ? DWL_SEL_BYTE_SIZE : 0);
    DwlEntry entry = StartEntry(dw, mask, Take::kNew);
    // Unlike DwlAddMember, a bit field carries the accessibility and the artificial flag every
    // time, so an access value of 3 is written as public here.
    WriteByte(dw, Accessibility(flags));
    if (byte_size != 0) WriteUData(dw, byte_size);
    WriteUData(dw, bit_offset);
    WriteUData(dw, bit_size);
    WriteFlag(dw, flags & DWL_ENTRY_ARTIFICIAL);
    WriteName(dw, name);
    WriteBlock(dw, location);
    WriteUseRef(dw, type);
    return entry;
}

DwlEntry DwlAddInheritance(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                           uint32_t flags) {
    CheckEntries(dw, {type});
    CheckBlocks(dw, {location});
    DwlEntry entry = StartEntry(dw, DWL_ROW_INHERITANCE, Take::kNew);
    WriteByte(dw, Accessibility(flags));
    WriteBlock(dw, location);
    WriteByte(dw, (flags & DWL_ENTRY_VIRTUAL) ? 1 : 0);
    WriteUseRef(dw, type);
    return entry;
}

void DwlAddFriend(DwlHandle* dw, DwlEntry entry) {
    CheckEntries(dw, {entry});
    StartEntry(dw, DWL_ROW_FRIEND, Take::kNone);
    WriteUseRef(dw, entry);
}

void DwlEndStruct(DwlHandle* dw) {
    CloseEntryChildren(dw);
}

DwlEntry DwlBeginEnum(DwlHandle* dw, uint32_t byte_size, const char* name, uint32_t flags) {
    DwlEntry entry = StartEntry(dw, DWL_ROW_ENUM | NameBit(name), Take::kPending);
    WriteByte(dw, Accessibility(flags));
    if (HasName(name)) WriteName(dw, name);
    WriteUData(dw, byte_size);
    DwlOpenChildren(dw, false);
    return entry;
}

void DwlAddEnumerator(DwlHandle* dw, uint32_t value, const char* name) {
    StartEntry(dw, DWL_ROW_ENUMERATOR, Take::kNone);
    WriteUData(dw, value);
    WriteName(dw, name);
}

void DwlEndEnum(DwlHandle* dw) {
    CloseEntryChildren(dw);
}

DwlEntry DwlBeginSubroutineType(DwlHandle* dw, DwlEntry return_type, const char* name,
                                uint32_t flags) {
    CheckEntries(dw, {return_type});
    uint8_t address_class = AddressClass(flags);
    uint32_t mask =
        DWL_ROW_SUBROUTINE_TYPE | NameBit(name) | (address_class != 0 ? DWL_SEL_ADDRESS_CLASS : 0);
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    WriteByte(dw, Accessibility(flags));
    if (HasName(name)) WriteName(dw, name);
    if (address_class != 0) WriteByte(dw, address_class);
    WriteFlag(dw, flags & DWL_ENTRY_PROTOTYPED);
    // The return type is part of the row, so a type without one writes a zero reference.
    // DwlBeginSubroutine omits the attribute instead.
    WriteUseRef(dw, return_type);
    DwlOpenChildren(dw, false);
    return entry;
}

DwlEntry DwlAddSubroutineTypeParam(DwlHandle* dw, DwlEntry type, const char* name) {
    CheckEntries(dw, {type});
    DwlEntry entry = StartEntry(dw, DWL_ROW_SUBROUTINE_TYPE_PARAM | NameBit(name), Take::kNew);
    if (HasName(name)) WriteName(dw, name);
    WriteUseRef(dw, type);
    return entry;
}

DwlEntry DwlAddUnspecifiedParameters(DwlHandle* dw) {
    return StartEntry(dw, DWL_ROW_UNSPECIFIED_PARAMETERS, Take::kNew);
}

void DwlEndSubroutineType(DwlHandle* dw) {
    CloseEntryChildren(dw);
}

DwlEntry DwlAddStringType(DwlHandle* dw, const DwlLocationBlock* length, uint32_t byte_size,
                          const char* name, uint32_t flags) {
    CheckBlocks(dw, {length});
    // The length expression has no selector bit, so its presence is expressed by a separate row.
    // The byte size has one and can be combined with either row.
    uint32_t mask = (length != nullptr ? DWL_ROW_STRING_TYPE_LENGTH : DWL_ROW_STRING_TYPE) |
                    NameBit(name) | (byte_size != 0 ? DWL_SEL_BYTE_SIZE : 0);
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    WriteByte(dw, Accessibility(flags));
    if (HasName(name)) WriteName(dw, name);
    if (byte_size != 0) WriteUData(dw, byte_size);
    if (length != nullptr) WriteBlock(dw, length);
    return entry;
}

DwlEntry DwlAddPtrToMemberType(DwlHandle* dw, DwlEntry member_type, DwlEntry containing_type,
                               const DwlLocationBlock* use_location, const char* name,
                               uint32_t flags) {
    CheckEntries(dw, {member_type, containing_type});
    // This block is written with a two-byte length, so it is checked apart from CheckBlocks, whose
    // limit is that of a one-byte length. The 2 must match the one in the write below.
    DwlCheckLocationBlock(dw, use_location, 2);
    uint8_t address_class = AddressClass(flags);
    uint32_t mask =
        DWL_ROW_PTR_TO_MEMBER | NameBit(name) | (address_class != 0 ? DWL_SEL_ADDRESS_CLASS : 0);
    DwlEntry entry = StartEntry(dw, mask, Take::kNew);
    if (HasName(name)) WriteName(dw, name);
    if (address_class != 0) WriteByte(dw, address_class);
    WriteUseRef(dw, member_type);
    WriteUseRef(dw, containing_type);
    DwlWriteLocationBlock(dw, kInfo, use_location, 2);
    return entry;
}

// Scopes and routines.

DwlEntry DwlBeginLexicalBlock(DwlHandle* dw, const DwlLocationBlock* segment, const char* name) {
    CheckBlocks(dw, {segment});
    uint32_t mask = DWL_ROW_LEXICAL_BLOCK | NameBit(name) |
                    (segment != nullptr ? DWL_SEL_SEGMENT : 0) | DWL_OPENS_SCOPE;
    DwlEntry entry = StartEntry(dw, mask, Take::kNew);
    if (HasName(name)) WriteName(dw, name);
    if (segment != nullptr) WriteBlock(dw, segment);
    DwlRelocate(dw, kInfo, DWL_RELOC_LOW_PC);
    DwlRelocate(dw, kInfo, DWL_RELOC_HIGH_PC);
    DwlOpenChildren(dw, true);
    return entry;
}

void DwlEndLexicalBlock(DwlHandle* dw) {
    CloseEntryChildren(dw);
}

DwlEntry DwlBeginCommonBlock(DwlHandle* dw, const DwlLocationBlock* location,
                             const DwlLocationBlock* segment, const char* name, uint32_t flags) {
    CheckBlocks(dw, {location, segment});
    bool declaration = flags & DWL_ENTRY_DECLARATION;
    uint32_t mask = DWL_ROW_COMMON_BLOCK | (declaration ? DWL_SEL_DECLARATION : 0) | NameBit(name) |
                    (segment != nullptr ? DWL_SEL_SEGMENT : 0) | DWL_OPENS_SCOPE;
    DwlEntry entry = StartEntry(dw, mask, Take::kNew);
    if (declaration) WriteFlag(dw, true);
    if (HasName(name)) WriteName(dw, name);
    if (segment != nullptr) WriteBlock(dw, segment);
    WriteBlock(dw, location);
    DwlOpenChildren(dw, true);
    return entry;
}

void DwlEndCommonBlock(DwlHandle* dw) {
    CloseEntryChildren(dw);
}

DwlEntry DwlAddCommonInclusion(DwlHandle* dw, DwlEntry common_block) {
    CheckEntries(dw, {common_block});
    DwlEntry entry = StartEntry(dw, DWL_ROW_COMMON_INCLUSION, Take::kNew);
    WriteUseRef(dw, common_block);
    return entry;
}

DwlEntry DwlBeginNamelist(DwlHandle* dw, const char* name) {
    DwlEntry entry = StartEntry(dw, DWL_ROW_NAMELIST | DWL_OPENS_SCOPE, Take::kNew);
    WriteName(dw, name);
    DwlOpenChildren(dw, true);
    return entry;
}

void DwlAddNamelistItem(DwlHandle* dw, DwlEntry variable) {
    CheckEntries(dw, {variable});
    StartEntry(dw, DWL_ROW_NAMELIST_ITEM, Take::kNone);
    WriteUseRef(dw, variable);
}

void DwlEndNamelist(DwlHandle* dw) {
    CloseEntryChildren(dw);
}

DwlEntry DwlBeginSubroutine(DwlHandle* dw, DwlEntry return_type,
                            const DwlLocationBlock* return_addr, const DwlLocationBlock* segment,
                            DwlEntry containing_type, const DwlLocationBlock* vtable_elem,
                            const char* name, uint32_t start_scope, uint32_t flags) {
    CheckEntries(dw, {return_type, containing_type});
    CheckBlocks(dw, {return_addr, segment, vtable_elem});
    bool declaration = flags & DWL_ENTRY_DECLARATION;
    uint32_t mask = (declaration ? DWL_ROW_SUBPROGRAM_DECL : DWL_ROW_SUBPROGRAM) | DWL_OPENS_SCOPE;
    if (return_type != 0) mask |= DWL_SEL_TYPE;
    if (containing_type != 0) mask |= DWL_SEL_CONTAINING_TYPE;
    // A declaration drops the segment even when one is given, though it has been checked. The
    // write below therefore tests the mask and not the pointer.
    if (segment != nullptr && !declaration) mask |= DWL_SEL_SEGMENT;
    if (vtable_elem != nullptr) mask |= DWL_SEL_VTABLE_ELEM;
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    WriteByte(dw, Accessibility(flags));
    if (return_type != 0) WriteUseRef(dw, return_type);
    if (!declaration) WriteUData(dw, start_scope);
    if (containing_type != 0) WriteUseRef(dw, containing_type);
    if (mask & DWL_SEL_SEGMENT) WriteBlock(dw, segment);
    if (vtable_elem != nullptr) WriteBlock(dw, vtable_elem);
    WriteName(dw, name);
    // Routines are external unless the flag says otherwise, the reverse of variables and
    // constants, which are external only on request.
    WriteFlag(dw, !(flags & DWL_ENTRY_NOT_EXTERNAL));
    WriteByte(dw, InlineCode(flags));
    WriteByte(dw, (flags & DWL_ENTRY_MAIN_PROGRAM) ? DW_CC_program : DW_CC_normal);
    WriteFlag(dw, flags & DWL_ENTRY_PROTOTYPED);
    // Bits 5 and 6 hold the DWARF code itself: 0x20 gives 1, virtual, and 0x40 gives 2, pure
    // virtual.
    WriteByte(dw, (flags >> 5) & 3);  // virtuality
    WriteFlag(dw, flags & DWL_ENTRY_ARTIFICIAL);
    // The two rows part here. A declaration ends with its flag, while a definition has the return
    // address and the code range instead; start_scope above also belongs to the definition only.
    if (declaration) {
        WriteFlag(dw, true);
    } else {
        WriteBlock(dw, return_addr);
        DwlRelocate(dw, kInfo, DWL_RELOC_LOW_PC);
        DwlRelocate(dw, kInfo, DWL_RELOC_HIGH_PC);
    }
    // The row holds the address class, so it is always written.
    WriteByte(dw, AddressClass(flags));
    DwlOpenChildren(dw, true);
    return entry;
}

DwlEntry DwlBeginEntryPoint(DwlHandle* dw, DwlEntry return_type,
                            const DwlLocationBlock* return_addr, const DwlLocationBlock* segment,
                            const char* name, uint32_t start_scope, uint32_t flags) {
    CheckEntries(dw, {return_type});
    CheckBlocks(dw, {return_addr, segment});
    uint32_t mask = DWL_ROW_ENTRY_POINT | DWL_OPENS_SCOPE;
    if (return_type != 0) mask |= DWL_SEL_TYPE;
    if (return_addr != nullptr) mask |= DWL_SEL_RETURN_ADDR;
    if (segment != nullptr) mask |= DWL_SEL_SEGMENT;
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    WriteByte(dw, Accessibility(flags));
    if (return_type != 0) WriteUseRef(dw, return_type);
    WriteUData(dw, start_scope);
    if (return_addr != nullptr) WriteBlock(dw, return_addr);
    if (segment != nullptr) WriteBlock(dw, segment);
    // An entry point has only a start address, with no high_pc. The name follows the address class
    // here, whereas DwlBeginSubroutine writes it much earlier.
    DwlRelocate(dw, kInfo, DWL_RELOC_LOW_PC);
    WriteByte(dw, AddressClass(flags));
    WriteName(dw, name);
    // Children and a scope are now open, and DwlEndSubroutine can close both, as it works on the
    // innermost level.
    DwlOpenChildren(dw, true);
    return entry;
}

void DwlEndSubroutine(DwlHandle* dw) {
    CloseEntryChildren(dw);
}

DwlEntry DwlBeginInlinedSubroutine(DwlHandle* dw, DwlEntry origin,
                                   const DwlLocationBlock* return_addr,
                                   const DwlLocationBlock* segment) {
    CheckEntries(dw, {origin});
    CheckBlocks(dw, {return_addr, segment});
    uint32_t mask = DWL_ROW_INLINED_SUBROUTINE | DWL_OPENS_SCOPE;
    if (return_addr != nullptr) mask |= DWL_SEL_RETURN_ADDR;
    if (segment != nullptr) mask |= DWL_SEL_SEGMENT;
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    if (return_addr != nullptr) WriteBlock(dw, return_addr);
    if (segment != nullptr) WriteBlock(dw, segment);
    // The origin is the entry of the routine that was inlined. It is not recorded as a use, unlike
    // the references made through WriteUseRef.
    DwlWriteEntryRef(dw, kInfo, origin);
    DwlRelocate(dw, kInfo, DWL_RELOC_LOW_PC);
    DwlRelocate(dw, kInfo, DWL_RELOC_HIGH_PC);
    DwlOpenChildren(dw, true);
    return entry;
}

DwlEntry DwlAddMemberFunctionDecl(DwlHandle* dw, DwlEntry type, const char* name, uint32_t flags) {
    CheckEntries(dw, {type});
    bool artificial = flags & DWL_ENTRY_ARTIFICIAL;
    uint32_t mask = DWL_ROW_MEMBER_FUNCTION | (artificial ? DWL_SEL_ARTIFICIAL : 0);
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    if (artificial) WriteFlag(dw, true);
    WriteByte(dw, Accessibility(flags));
    WriteUseRef(dw, type);
    WriteName(dw, name);
    // A member function declared this way gets neither children nor a scope, so no end call
    // follows it.
    WriteFlag(dw, flags & DWL_ENTRY_DECLARATION);
    WriteByte(dw, InlineCode(flags));
    return entry;
}

DwlEntry DwlAddVirtualFunctionDecl(DwlHandle* dw, DwlEntry type,
                                   const DwlLocationBlock* vtable_elem, const char* name,
                                   uint32_t flags) {
    CheckEntries(dw, {type});
    CheckBlocks(dw, {vtable_elem});
    DwlEntry entry = StartEntry(dw, DWL_ROW_VIRTUAL_FUNCTION, Take::kPending);
    WriteByte(dw, Accessibility(flags));
    WriteUseRef(dw, type);
    WriteName(dw, name);
    WriteFlag(dw, flags & DWL_ENTRY_DECLARATION);
    WriteByte(dw, InlineCode(flags));
    WriteByte(dw, 1);  // DW_VIRTUALITY_virtual
    WriteBlock(dw, vtable_elem);
    return entry;
}

DwlEntry DwlAddFormalParameter(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                               const DwlLocationBlock* entry_location, const char* name,
                               uint8_t default_kind, const void* default_value,
                               uint32_t default_length) {
    CheckEntries(dw, {type});
    CheckBlocks(dw, {location, entry_location});
    // Placed before the tests on the default value so that a call outside a unit is reported as a
    // call-order error and not as a bad default kind.
    RequireUnit(dw);
    if (default_kind > DWL_DEFAULT_BYTES) DwlRaise(dw, DWL_ERR_DEFAULT_KIND);
    // Only the text and byte-string kinds read default_value. All of this is tested before
    // StartEntry, so a rejected call writes nothing.
    if (default_kind >= DWL_DEFAULT_TEXT && default_value == nullptr && default_length != 0) {
        DwlRaise(dw, DWL_ERR_CALL_ORDER);
    }
    uint32_t mask =
        default_kind != DWL_DEFAULT_NONE ? DWL_ROW_DEFAULT_PARAMETER : DWL_ROW_FORMAL_PARAMETER;
    DwlEntry entry = StartEntry(dw, mask, Take::kNew);
    // The default value is DW_FORM_indirect: its form code, then the value.
    switch (default_kind) {
        // The form code goes through the relocation's one byte of data; default_value and
        // default_length are not read for this kind.
        case DWL_DEFAULT_BYTE:
            WriteUData(dw, DW_FORM_data1);
            DwlRelocate(dw, kInfo, DWL_RELOC_DEFAULT_PARM);
            break;
        case DWL_DEFAULT_TEXT:
            WriteUData(dw, DW_FORM_string);
            WriteName(dw, static_cast<const char*>(default_value));
            break;
        case DWL_DEFAULT_BYTES:
            // Three bytes of default value come out as 09, the code of DW_FORM_block, then the
            // length 03, then the bytes. The form in the data lets one row serve all the kinds.
            WriteUData(dw, DW_FORM_block);
            WriteUData(dw, default_length);
            DwlWrite(dw, kInfo, default_value, default_length);
            break;
        default:
            break;
    }
    WriteName(dw, name);
    WriteBlock(dw, location);
    WriteBlock(dw, entry_location);
    WriteUseRef(dw, type);
    return entry;
}

DwlEntry DwlAddLabel(DwlHandle* dw, DwlSymbol label, const DwlLocationBlock* segment,
                     const char* name, uint32_t start_scope) {
    CheckBlocks(dw, {segment});
    uint32_t mask = DWL_ROW_LABEL | NameBit(name) | (segment != nullptr ? DWL_SEL_SEGMENT : 0);
    DwlEntry entry = StartEntry(dw, mask, Take::kPending);
    if (HasName(name)) WriteName(dw, name);
    WriteUData(dw, start_scope);
    if (segment != nullptr) WriteBlock(dw, segment);
    // The address comes from the label's symbol by relocation, so the label need not have a known
    // address when the entry is written.
    DwlRelocate(dw, kInfo, DWL_RELOC_LABEL_ADDR, label);
    return entry;
}

DwlEntry DwlAddVariable(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                        DwlEntry containing_type, const DwlLocationBlock* segment, const char* name,
                        uint32_t flags) {
    CheckEntries(dw, {type, containing_type});
    CheckBlocks(dw, {location, segment});
    bool declaration = flags & DWL_ENTRY_DECLARATION;
    uint32_t mask = DWL_ROW_VARIABLE | (declaration ? DWL_SEL_DECLARATION : 0) |
                    (containing_type != 0 ? DWL_SEL_CONTAINING_TYPE : 0) |
                    (segment != nullptr ? DWL_SEL_SEGMENT : 0);
    DwlEntry entry = StartEntry(dw, mask, Take::kNew);
    if (declaration) WriteFlag(dw, true);
    WriteByte(dw, Accessibility(flags));
    if (containing_type != 0) WriteUseRef(dw, containing_type);
    if (segment != nullptr) WriteBlock(dw, segment);
    WriteFlag(dw, flags & DWL_ENTRY_EXTERNAL);
    WriteFlag(dw, flags & DWL_ENTRY_ARTIFICIAL);
    WriteName(dw, name);
    WriteBlock(dw, location);
    WriteUseRef(dw, type);
    return entry;
}

DwlEntry DwlAddConstant(DwlHandle* dw, DwlEntry type, const void* value, uint32_t length,
                        DwlEntry containing_type, const char* name, uint32_t flags) {
    CheckEntries(dw, {type, containing_type});
    RequireUnit(dw);
    if (value == nullptr && length != 0) DwlRaise(dw, DWL_ERR_CALL_ORDER);
    uint32_t mask = DWL_ROW_CONSTANT | (containing_type != 0 ? DWL_SEL_CONTAINING_TYPE : 0);
    DwlEntry entry = StartEntry(dw, mask, Take::kNew);
    WriteByte(dw, Accessibility(flags));
    if (containing_type != 0) WriteUseRef(dw, containing_type);
    WriteFlag(dw, flags & DWL_ENTRY_EXTERNAL);
    // The constant value is DW_FORM_indirect: its form code, then the value.
    if (length != 0) {
        WriteUData(dw, DW_FORM_block);
        WriteUData(dw, length);
        DwlWrite(dw, kInfo, value, length);
    } else {
        WriteUData(dw, DW_FORM_string);
        WriteName(dw, static_cast<const char*>(value));
    }
    WriteName(dw, name);
    WriteUseRef(dw, type);
    return entry;
}

DwlEntry DwlBeginVendorScope(DwlHandle* dw, const char* name) {
    DwlEntry entry =
        StartEntry(dw, DWL_ROW_VENDOR_SCOPE | NameBit(name) | DWL_OPENS_SCOPE, Take::kNew);
    if (HasName(name)) WriteName(dw, name);
    // The true has to go with DWL_OPENS_SCOPE in the mask: it makes the end call close the scope
    // StartEntry opened. One without the other would leave scopes and levels out of step.
    DwlOpenChildren(dw, true);
    return entry;
}

void DwlEndVendorScope(DwlHandle* dw) {
    CloseEntryChildren(dw);
}
