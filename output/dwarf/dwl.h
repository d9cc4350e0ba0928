// The DWARF writer library: turns a client's calls into the bytes of the
// DWARF 2 debugging sections.  It owns no file and knows no object format:
// every byte leaves through the client's callbacks, every address or
// cross-section offset is handed back to the client as a relocation request,
// and every block of memory comes from the client's allocator.  Used by the
// browse-file writer of the front end and by the code generator's DWARF
// client; it links to nothing else of the compiler.
#pragma once

#include <cstdint>
#include <exception>

// The section index that every callback takes.
enum DwlSection : uint8_t {
    DWL_SECT_INFO = 0,        // .debug_info
    DWL_SECT_PUBNAMES = 1,    // .debug_pubnames
    DWL_SECT_ARANGES = 2,     // .debug_aranges
    DWL_SECT_LINE = 3,        // .debug_line
    DWL_SECT_LOC = 4,         // .debug_loc
    DWL_SECT_ABBREV = 5,      // .debug_abbrev
    DWL_SECT_MACINFO = 6,     // .debug_macinfo
    DWL_SECT_REFERENCES = 7,  // .TOLVAN_references
};
constexpr int DWL_SECTION_COUNT = 8;

// What the client writes when the library calls relocate(section, kind,
// arg1, arg2) at the place where the value belongs.  The library writes
// nothing for a relocation: the client writes the operand's bytes itself and
// leaves the section's position behind them.  Unused arguments are 0.
enum DwlRelocKind : uint32_t {
    DWL_RELOC_LOW_PC = 0,          // start of the current code range; address size
    DWL_RELOC_HIGH_PC = 1,         // end of that range; address size
    DWL_RELOC_SYMBOL_ADDR = 2,     // arg1 symbol: its address; address size
    DWL_RELOC_SYMBOL_SEG = 3,      // arg1 symbol: its segment; segment size (2 when 0)
    DWL_RELOC_LABEL_ADDR = 4,      // arg1 code label: its address; address size
    DWL_RELOC_LABEL_SEG = 5,       // arg1 code label: its segment; segment size
    DWL_RELOC_SECTION_OFFSET = 6,  // arg1 section n: offset of n's current position; 4
    DWL_RELOC_DEFAULT_PARM = 7,    // the byte of a parameter default of kind 1; 1
    DWL_RELOC_ARANGE = 8,          // start of the current address range (+ segment)
    DWL_RELOC_INFO_LENGTH = 9,     // unit-size field of the .debug_pubnames header; 4
    DWL_RELOC_LOC_RANGE = 10,      // arg1 begin, arg2 end of a location-list entry
    DWL_RELOC_USER_SYMBOL = 11,    // arg1 symbol, arg2 offset: section offset + offset; 4
};

// The client's symbols and code labels, opaque to the library (0: none).
using DwlSymbol = uint32_t;
// A debugging entry of the current compile unit; the first one is 10 (0: none).
using DwlEntry = uint32_t;

// Library error numbers, handed to the client's error exit.
enum : int {
    DWL_ERR_LANGUAGE = 1,           // the language is not 0, 1 or 2
    DWL_ERR_LOC_OPERATION = 2,      // a location operation index of 38 or more
    DWL_ERR_LOC_TOO_LONG = 6,       // a location expression past 65535 bytes, or
                                    // past what its block form can hold
    DWL_ERR_DEFAULT_KIND = 7,       // a parameter default kind other than 0 to 3
    DWL_ERR_BRANCH = 8,             // a branch displacement outside 16 bits
    DWL_ERR_TOO_MANY_ENTRIES = 9,   // more than 0x3FFFFFF entry handles in a unit
    DWL_ERR_SEGMENT_SIZE = 10,      // a segment operand with a size not 0, 1, 2 or 4
    DWL_ERR_NEGATIVE_ADVANCE = 11,  // a line-program row whose address goes back
    DWL_ERR_CALL_ORDER = 12,        // a call out of order or with an argument
                                    // that cannot be written
    DWL_ERR_BAD_ENTRY = 13,         // an entry handle that was never made
    DWL_ERR_NO_MEMORY = 14,         // the client's alloc returned none
};

// Thrown by the library after the client's error exit returns; the client
// catches it around its calls.  The handle stays allocated: DwlFini frees it.
struct DwlError : std::exception {
    explicit DwlError(int error_number) : number(error_number) {}
    const char* what() const noexcept override { return "DWARF writer library error"; }
    int number;
};

// The record a client passes to DwlInit; the library copies what it keeps.
struct DwlClientInfo {
    uint8_t language;      // 0 C, 1 C++, 2 FORTRAN
    uint8_t flags;         // DWL_CLIENT_* below
    const char* producer;  // the producer attribute is "V1.0 " and this text
    // The error exit: called with the library error number before the
    // library throws DwlError (the client may throw its own exception from
    // it instead).  May be none.
    void (*error_exit)(int number);
    void (*relocate)(DwlSection section, DwlRelocKind kind, uint32_t arg1, uint32_t arg2);
    void (*write)(DwlSection section, const void* bytes, uint32_t length);
    // whence: 0 from the start, 1 from the current position, 2 from the end.
    void (*seek)(DwlSection section, int32_t offset, int whence);
    uint32_t (*tell)(DwlSection section);
    void* (*alloc)(uint32_t size);
    void (*free)(void* block);
    DwlSymbol user_symbol;  // the shared abbreviation table or base-types unit
};

// Client flags.
enum : uint8_t {
    DWL_CLIENT_REFERENCES = 0x01,    // record every reference to an entry
    DWL_CLIENT_UPPER_CASE = 0x04,    // identifiers are upper case
    DWL_CLIENT_LOWER_CASE = 0x08,    // identifiers are lower case
    DWL_CLIENT_ALL_ABBREVS = 0x10,   // write the whole abbreviation table at DwlInit
    DWL_CLIENT_SHARED_ABBREV = 0x20  // the abbreviations live elsewhere (user symbol)
};

// The record a client passes to DwlBeginCompileUnit and DwlBeginLinesOnly.
struct DwlUnitInfo {
    const char* source_name;  // the unit's name and the line program's first file
    const char* comp_dir;
    uint32_t code_range;       // write low_pc and high_pc on the compile unit
    uint32_t address_size;     // bytes of an address operand
    uint32_t segment_size;     // bytes of a segment operand; 0 without segments
    uint8_t memory_model;      // vendor attribute 0x2082 of the compile unit
    const void* include_dirs;  // copied verbatim into the line-program header
    uint32_t include_dirs_length;
    DwlSymbol user_symbol;
    // The unit will write macro entries (DwlAddMacroVendorEntry); only such
    // a unit carries DW_AT_macro_info.
    uint8_t has_macro_info;
};

// Entry flags, the caller's flags word of the entry operations; each
// operation reads the bits it names.
enum : uint32_t {
    DWL_ENTRY_ACCESS_MASK = 0x0003,  // 1 private, 2 protected, 0 and 3 public
    DWL_ENTRY_ARTIFICIAL = 0x0004,
    DWL_ENTRY_EXTERNAL = 0x0008,   // variables and constants
    DWL_ENTRY_REFERENCE = 0x0008,  // pointer types: a reference type
    DWL_ENTRY_PROTOTYPED = 0x0010,
    DWL_ENTRY_CONST = 0x0010,     // type modifiers
    DWL_ENTRY_VOLATILE = 0x0020,  // type modifiers
    DWL_ENTRY_VIRTUAL = 0x0020,   // inheritance; bits 5-6 virtuality of routines
    DWL_ENTRY_MAIN_PROGRAM = 0x0080,
    DWL_ENTRY_NOT_EXTERNAL = 0x0100,     // routines
    DWL_ENTRY_INLINE_SHIFT = 10,         // bits 10-11
    DWL_ENTRY_ADDRESS_CLASS_SHIFT = 12,  // bits 12-14
    DWL_ENTRY_DECLARATION = 0x8000,
};

// Kinds of DwlNewStructHandle.
enum : uint8_t { DWL_STRUCT_CLASS = 1, DWL_STRUCT_STRUCTURE = 2, DWL_STRUCT_UNION = 3 };

// Kinds of a parameter's default value.
enum : uint8_t {
    DWL_DEFAULT_NONE = 0,
    DWL_DEFAULT_BYTE = 1,   // one byte written by the client (DWL_RELOC_DEFAULT_PARM)
    DWL_DEFAULT_TEXT = 2,   // a text with its terminating 0
    DWL_DEFAULT_BYTES = 3,  // value bytes and their length
};

// Rows of the line program: flags of DwlLineAddRow.
enum : uint8_t { DWL_LINE_IS_STMT = 0x01, DWL_LINE_BASIC_BLOCK = 0x02 };

struct DwlHandle;
struct DwlLocationBuilder;
struct DwlLocationBlock;

struct DwlArrayDim {
    DwlEntry index_type;  // 0: none
    uint32_t lower;
    uint32_t upper;
};

struct DwlArrayDimVariable {
    DwlEntry index_type;  // 0: none
    DwlEntry lower;       // the entry that holds the lower bound
    DwlEntry count;       // the entry that holds the element count
};

// Handle and compile unit.
DwlHandle* DwlInit(const DwlClientInfo* info);
void DwlFini(DwlHandle* dw);
DwlEntry DwlBeginCompileUnit(DwlHandle* dw, const DwlUnitInfo* unit);
void DwlEndCompileUnit(DwlHandle* dw);
void DwlBeginLinesOnly(DwlHandle* dw, const DwlUnitInfo* unit);
void DwlEndLinesOnly(DwlHandle* dw);

// Handles and declaration coordinates.
DwlEntry DwlNewHandle(DwlHandle* dw);
void DwlSetNextHandle(DwlHandle* dw, DwlEntry entry);
void DwlSetDeclFile(DwlHandle* dw, const char* file_name);
void DwlSetDeclLine(DwlHandle* dw, uint32_t line, uint16_t column);

// Types.  Names are optional (none: nullptr) unless said otherwise.
DwlEntry DwlAddBaseType(DwlHandle* dw, const char* name, uint8_t encoding, uint8_t byte_size);
DwlEntry DwlAddTypedef(DwlHandle* dw, DwlEntry type, const char* name, uint32_t flags);
DwlEntry DwlAddExternalTypedef(DwlHandle* dw, uint32_t offset);
DwlEntry DwlAddPointerType(DwlHandle* dw, DwlEntry type, uint32_t flags);
DwlEntry DwlAddSegmentedPointerType(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* segment,
                                    uint32_t flags);
DwlEntry DwlAddTypeModifiers(DwlHandle* dw, DwlEntry type, uint32_t flags);
DwlEntry DwlAddSimpleArray(DwlHandle* dw, DwlEntry element_type, uint32_t count);
DwlEntry DwlBeginArray(DwlHandle* dw, DwlEntry element_type, uint32_t stride, const char* name,
                       uint32_t flags);
void DwlAddArrayDim(DwlHandle* dw, const DwlArrayDim* dim);
void DwlAddArrayDimVariable(DwlHandle* dw, const DwlArrayDimVariable* dim);
void DwlEndArray(DwlHandle* dw);
DwlEntry DwlNewStructHandle(DwlHandle* dw, uint8_t kind);
DwlEntry DwlBeginStruct(DwlHandle* dw, DwlEntry reserved, uint32_t byte_size, const char* name,
                        uint32_t flags);
DwlEntry DwlAddMember(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                      const char* name, uint32_t flags);
DwlEntry DwlAddBitField(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                        uint32_t byte_size, uint32_t bit_offset, uint32_t bit_size,
                        const char* name, uint32_t flags);
DwlEntry DwlAddInheritance(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                           uint32_t flags);
void DwlAddFriend(DwlHandle* dw, DwlEntry entry);
void DwlEndStruct(DwlHandle* dw);
DwlEntry DwlBeginEnum(DwlHandle* dw, uint32_t byte_size, const char* name, uint32_t flags);
void DwlAddEnumerator(DwlHandle* dw, uint32_t value, const char* name);
void DwlEndEnum(DwlHandle* dw);
DwlEntry DwlBeginSubroutineType(DwlHandle* dw, DwlEntry return_type, const char* name,
                                uint32_t flags);
DwlEntry DwlAddSubroutineTypeParam(DwlHandle* dw, DwlEntry type, const char* name);
DwlEntry DwlAddUnspecifiedParameters(DwlHandle* dw);
void DwlEndSubroutineType(DwlHandle* dw);
DwlEntry DwlAddStringType(DwlHandle* dw, const DwlLocationBlock* length, uint32_t byte_size,
                          const char* name, uint32_t flags);
DwlEntry DwlAddPtrToMemberType(DwlHandle* dw, DwlEntry member_type, DwlEntry containing_type,
                               const DwlLocationBlock* use_location, const char* name,
                               uint32_t flags);

// Scopes and routines.
DwlEntry DwlBeginLexicalBlock(DwlHandle* dw, const DwlLocationBlock* segment, const char* name);
void DwlEndLexicalBlock(DwlHandle* dw);
DwlEntry DwlBeginCommonBlock(DwlHandle* dw, const DwlLocationBlock* location,
                             const DwlLocationBlock* segment, const char* name, uint32_t flags);
void DwlEndCommonBlock(DwlHandle* dw);
DwlEntry DwlAddCommonInclusion(DwlHandle* dw, DwlEntry common_block);
DwlEntry DwlBeginNamelist(DwlHandle* dw, const char* name);
void DwlAddNamelistItem(DwlHandle* dw, DwlEntry variable);
void DwlEndNamelist(DwlHandle* dw);
DwlEntry DwlBeginSubroutine(DwlHandle* dw, DwlEntry return_type,
                            const DwlLocationBlock* return_addr, const DwlLocationBlock* segment,
                            DwlEntry containing_type, const DwlLocationBlock* vtable_elem,
                            const char* name, uint32_t start_scope, uint32_t flags);
DwlEntry DwlBeginEntryPoint(DwlHandle* dw, DwlEntry return_type,
                            const DwlLocationBlock* return_addr, const DwlLocationBlock* segment,
                            const char* name, uint32_t start_scope, uint32_t flags);
void DwlEndSubroutine(DwlHandle* dw);
DwlEntry DwlBeginInlinedSubroutine(DwlHandle* dw, DwlEntry origin,
                                   const DwlLocationBlock* return_addr,
                                   const DwlLocationBlock* segment);
DwlEntry DwlAddMemberFunctionDecl(DwlHandle* dw, DwlEntry type, const char* name, uint32_t flags);
DwlEntry DwlAddVirtualFunctionDecl(DwlHandle* dw, DwlEntry type,
                                   const DwlLocationBlock* vtable_elem, const char* name,
                                   uint32_t flags);
DwlEntry DwlAddFormalParameter(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                               const DwlLocationBlock* entry_location, const char* name,
                               uint8_t default_kind, const void* default_value,
                               uint32_t default_length);
DwlEntry DwlAddLabel(DwlHandle* dw, DwlSymbol label, const DwlLocationBlock* segment,
                     const char* name, uint32_t start_scope);
DwlEntry DwlAddVariable(DwlHandle* dw, DwlEntry type, const DwlLocationBlock* location,
                        DwlEntry containing_type, const DwlLocationBlock* segment, const char* name,
                        uint32_t flags);
// length 0: value is a text with its terminating 0.
DwlEntry DwlAddConstant(DwlHandle* dw, DwlEntry type, const void* value, uint32_t length,
                        DwlEntry containing_type, const char* name, uint32_t flags);
DwlEntry DwlBeginVendorScope(DwlHandle* dw, const char* name);
void DwlEndVendorScope(DwlHandle* dw);

// Line program.
void DwlLineSetFile(DwlHandle* dw, const char* file_name);
void DwlLineAddRow(DwlHandle* dw, uint8_t flags, uint32_t line, uint16_t column, uint32_t address);
void DwlLineSetAddress(DwlHandle* dw, DwlSymbol label, uint32_t address);
void DwlLineSetSegment(DwlHandle* dw, DwlSymbol label);

// Name and address tables, macro information and references.
void DwlAddPubName(DwlHandle* dw, DwlEntry entry, const char* name);
void DwlAddAddressRange(DwlHandle* dw, uint32_t length);
void DwlAddReference(DwlHandle* dw, uint32_t line, uint16_t column, DwlEntry entry);
void DwlAddMacroVendorEntry(DwlHandle* dw, uint32_t constant, const char* text);

// Location expressions.  Operation indexes of DwlLocOp and
// DwlLocOpWithOperand, named after the DWARF operation each stands for
// (DWL_LOC_BREG: DW_OP_breg0 + n or DW_OP_bregx).
// clang-format off
enum : uint8_t {
    DWL_LOC_FBREG, DWL_LOC_BREGX, DWL_LOC_DUP, DWL_LOC_DROP, DWL_LOC_OVER, DWL_LOC_PICK,  //  0-5
    DWL_LOC_SWAP, DWL_LOC_ROT, DWL_LOC_DEREF, DWL_LOC_XDEREF, DWL_LOC_ABS, DWL_LOC_AND,   //  6-11
    DWL_LOC_DIV, DWL_LOC_MINUS, DWL_LOC_MOD, DWL_LOC_MUL, DWL_LOC_NEG, DWL_LOC_NOT,       // 12-17
    DWL_LOC_OR, DWL_LOC_PLUS, DWL_LOC_PLUS_UCONST, DWL_LOC_SHL, DWL_LOC_SHR, DWL_LOC_SHRA,// 18-23
    DWL_LOC_XOR, DWL_LOC_BRA, DWL_LOC_EQ, DWL_LOC_GE, DWL_LOC_GT, DWL_LOC_LE,             // 24-29
    DWL_LOC_LT, DWL_LOC_NE, DWL_LOC_SKIP, DWL_LOC_NOP, DWL_LOC_PIECE, DWL_LOC_DEREF_SIZE, // 30-35
    DWL_LOC_XDEREF_SIZE, DWL_LOC_BREG,                                                    // 36-37
    DWL_LOC_OPERATION_COUNT
};
// clang-format on

DwlLocationBuilder* DwlNewLocation(DwlHandle* dw);
void DwlLocReg(DwlHandle* dw, DwlLocationBuilder* loc, uint32_t reg);
void DwlLocPiece(DwlHandle* dw, DwlLocationBuilder* loc, uint32_t size);
void DwlLocStaticAddr(DwlHandle* dw, DwlLocationBuilder* loc, DwlSymbol symbol);
void DwlLocSymbolAddr(DwlHandle* dw, DwlLocationBuilder* loc, DwlSymbol symbol, DwlRelocKind kind);
void DwlLocSegment(DwlHandle* dw, DwlLocationBuilder* loc, DwlSymbol symbol);
void DwlLocConstU(DwlHandle* dw, DwlLocationBuilder* loc, uint32_t value);
void DwlLocConstS(DwlHandle* dw, DwlLocationBuilder* loc, int32_t value);
// Operations without operand (those that need one are refused).
void DwlLocOp(DwlHandle* dw, DwlLocationBuilder* loc, uint8_t index);
// a and b are the operation's operands.  For DWL_LOC_BRA and DWL_LOC_SKIP, a
// names the target: the number of the builder's operation to branch to (0
// the first, the count of operations the end of the expression).
void DwlLocOpWithOperand(DwlHandle* dw, DwlLocationBuilder* loc, uint8_t index, int32_t a,
                         int32_t b);
DwlLocationBlock* DwlFinishLocation(DwlHandle* dw, DwlLocationBuilder* loc);
void DwlFreeLocation(DwlHandle* dw, DwlLocationBlock* block);

// Location lists in .debug_loc.  An entry's block becomes part of the list
// (freeing the list frees it); DwlEndLocList writes the end-of-list entry
// and returns the list's position in .debug_loc.
DwlLocationBlock* DwlNewLocList(DwlHandle* dw);
void DwlAddLocListEntry(DwlHandle* dw, DwlLocationBlock* list, DwlSymbol begin, DwlSymbol end,
                        DwlLocationBlock* block);
uint32_t DwlEndLocList(DwlHandle* dw, DwlLocationBlock* list);
