// The writer library's state for one output (`DwlHandle`) and the plumbing
// every part of the library shares: the error exit, memory from the client,
// section output through the callbacks, and the LEB128 encoders.
#pragma once

#include <cstdint>

#include "output/dwarf/dwl.h"

// Every block the library takes from the client starts with this header, so
// that DwlFini can give back whatever an error left behind.
struct DwlMemoryHeader {
    DwlMemoryHeader* prev;
    DwlMemoryHeader* next;
    uint32_t size;        // bytes after the header
    uint32_t size_class;  // free-list index of a pooled record, or kNoSizeClass
};

// A forward reference to an entry not yet written.
struct DwlForwardRef {
    DwlForwardRef* next;
    uint8_t section;
    uint32_t position;  // absolute position in that section
};

// One slot of the entry-handle store.
struct DwlHandleSlot {
    uint32_t offset;  // from the unit's .debug_info start, once defined
    bool defined;
    uint8_t struct_kind;  // kind remembered by DwlNewStructHandle
    DwlForwardRef* refs;  // while not defined
};

// One open nesting level of debugging entries.
struct DwlLevel {
    DwlLevel* enclosing;
    uint32_t sibling_position;  // absolute .debug_info position of the pending
                                // sibling attribute; 0 for none
    bool closes_scope;          // the entry that opened the level opened a scope
};

struct DwlFileNode {
    DwlFileNode* next;
    uint32_t index;
    uint32_t length;  // name bytes without the terminating 0
    char name[1];     // the name and its terminating 0
};

struct DwlScopeNode {
    DwlScopeNode* next;  // the enclosing pending scope
    uint32_t offset;     // of the scope's entry from the unit's .debug_info start
    uint32_t depth;
};

struct DwlHandle {
    DwlClientInfo client;  // callbacks and flags; producer points at our copy
    uint8_t flags;
    uint8_t language;

    // Every live block taken from the client, and free lists of pooled records.
    DwlMemoryHeader memory;
    DwlMemoryHeader* free_lists[8];

    // Where each section stood when the current unit began.
    uint32_t unit_start[DWL_SECTION_COUNT];
    // Where the whole abbreviation table begins under DWL_CLIENT_ALL_ABBREVS.
    uint32_t abbrev_table_start;
    uint32_t units_begun;
    bool in_unit;   // between DwlBeginCompileUnit and DwlEndCompileUnit
    bool in_lines;  // a line program is open
    bool has_macro_info;

    // Abbreviation codes already written by this handle.
    uint8_t written_codes[30];

    uint32_t address_size;
    uint32_t segment_size;
    DwlSymbol user_symbol;
    DwlEntry pending_handle;  // set by DwlSetNextHandle

    // The entry-handle store: blocks of 1024 slots found by (handle - 10) / 1024.
    DwlHandleSlot** handle_blocks;
    uint32_t handle_block_capacity;
    uint32_t handle_count;  // handles made in this unit

    DwlLevel* level;  // innermost open level
    uint32_t level_depth;

    // Declaration coordinates.
    uint32_t decl_file;
    uint32_t decl_line;
    uint16_t decl_column;
    bool decl_pending;

    // Line-program state.
    DwlFileNode* files;  // newest first
    uint32_t line_address;
    uint32_t line_line;
    uint16_t line_column;
    bool line_is_stmt;

    // References-section state.
    uint32_t ref_line;
    uint16_t ref_column;
    uint32_t ref_file;  // file index to announce; 0 none
    uint32_t ref_depth;
    DwlScopeNode* ref_scopes;  // pending scopes, innermost first

    // Live location blocks.
    DwlLocationBlock* blocks;
};

// The error exit: calls the client's exit and throws DwlError.
[[noreturn]] void DwlRaise(DwlHandle* dw, int number);

// Memory from the client, owned by the handle until freed or DwlFini.
void* DwlAlloc(DwlHandle* dw, uint32_t size);
void DwlRelease(DwlHandle* dw, void* block);
// Small records from the handle's pools (freed blocks are kept for reuse).
void* DwlPoolAlloc(DwlHandle* dw, uint32_t size);
void DwlPoolFree(DwlHandle* dw, void* record);

// Section output.
void DwlWrite(DwlHandle* dw, DwlSection section, const void* bytes, uint32_t length);
void DwlWriteByte(DwlHandle* dw, DwlSection section, uint8_t value);
void DwlWrite16(DwlHandle* dw, DwlSection section, uint16_t value);
void DwlWrite32(DwlHandle* dw, DwlSection section, uint32_t value);
// Writes value in size bytes, low byte first.
void DwlWriteSized(DwlHandle* dw, DwlSection section, uint32_t value, uint32_t size);
void DwlWriteString(DwlHandle* dw, DwlSection section, const char* text);
void DwlWriteZeros(DwlHandle* dw, DwlSection section, uint32_t count);
void DwlWriteULeb(DwlHandle* dw, DwlSection section, uint64_t value);
void DwlWriteSLeb(DwlHandle* dw, DwlSection section, int64_t value);
void DwlSeek(DwlHandle* dw, DwlSection section, int32_t offset, int whence);
uint32_t DwlTell(DwlHandle* dw, DwlSection section);
void DwlRelocate(DwlHandle* dw, DwlSection section, DwlRelocKind kind, uint32_t arg1 = 0,
                 uint32_t arg2 = 0);
// Reserves 4 bytes for a value patched later; returns their position.
uint32_t DwlReserve4(DwlHandle* dw, DwlSection section);
// Writes a 4-byte value at an earlier position and returns to the end.
void DwlPatch4(DwlHandle* dw, DwlSection section, uint32_t position, uint32_t value);
// Patches a unit length reserved at the section's unit start.
void DwlPatchUnitLength(DwlHandle* dw, DwlSection section);

// Bytes of the LEB128 encodings.
uint32_t DwlULebSize(uint64_t value);
uint32_t DwlSLebSize(int64_t value);
uint32_t DwlEncodeULeb(uint8_t* out, uint64_t value);
uint32_t DwlEncodeSLeb(uint8_t* out, int64_t value);

// Between the parts of the library.
// Entries (dwl_entries.cpp).
void DwlResetEntries(DwlHandle* dw);
void DwlFreeEntries(DwlHandle* dw);
DwlEntry DwlMakeHandle(DwlHandle* dw);
// Raises DWL_ERR_BAD_ENTRY for a handle that was not made in this unit.
void DwlCheckEntry(DwlHandle* dw, DwlEntry entry);
// Writes a 4-byte reference to an entry, or records a forward reference.
void DwlWriteEntryRef(DwlHandle* dw, DwlSection section, DwlEntry entry);
void DwlOpenChildren(DwlHandle* dw, bool closes_scope);
void DwlCloseChildren(DwlHandle* dw);
// The compile unit's entry, written by DwlBeginCompileUnit.
DwlEntry DwlWriteCompileUnitEntry(DwlHandle* dw, const DwlUnitInfo* unit);
// Abbreviations (dwl_abbrev.cpp).
uint32_t DwlAbbrevCode(DwlHandle* dw, uint32_t mask);
void DwlWriteAllAbbrevs(DwlHandle* dw);
// Line program (dwl_line.cpp).
void DwlStartLineProgram(DwlHandle* dw, const DwlUnitInfo* unit);
void DwlEndLineProgram(DwlHandle* dw);
uint32_t DwlFileIndex(DwlHandle* dw, const char* name);
// Names, ranges, macro information and references (dwl_names.cpp).
void DwlStartPubnames(DwlHandle* dw);
void DwlEndPubnames(DwlHandle* dw);
void DwlStartAranges(DwlHandle* dw);
void DwlEndAranges(DwlHandle* dw);
void DwlStartReferences(DwlHandle* dw);
void DwlEndReferences(DwlHandle* dw);
void DwlOpenScope(DwlHandle* dw, uint32_t entry_offset);
void DwlCloseScope(DwlHandle* dw);
// Location blocks (dwl_location.cpp).
// Writes a finished block with its length in form_size bytes (none: empty).
void DwlWriteLocationBlock(DwlHandle* dw, DwlSection section, const DwlLocationBlock* block,
                           uint32_t form_size);
// Raises the error that writing the block in a form of that size would.
void DwlCheckLocationBlock(DwlHandle* dw, const DwlLocationBlock* block, uint32_t form_size);

// The first entry handle of a unit.
constexpr DwlEntry kFirstEntryHandle = 10;
