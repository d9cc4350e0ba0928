// Selection entries and tables: the entry layout, its class-mask fields,
// the selection grid and the two table-of-tables (with and without an x87).
#pragma once

#include <cstdint>

#include "cg/cg_types.h"
#include "cg/x86/selection_codes.h"

// Eight bytes: operand-class mask with equality and condition-code fields,
// verify code (bit 7 NVI), generate code, RG_ class, scheduler timing class.
struct SelectionEntry {
    uint32_t class_mask;
    uint8_t verify;
    uint8_t generate;
    uint8_t reg_class;
    uint8_t timing;
};
static_assert(sizeof(SelectionEntry) == 8);

// Operand classes, one nibble per slot: result bits 0-3, operand 1 bits
// 4-7, operand 2 bits 8-11.
inline constexpr uint32_t CLS_C = 1, CLS_R = 2, CLS_M = 4, CLS_U = 8, CLS_ANY = 0xf;
inline constexpr int kResultShift = 0, kOp1Shift = 4, kOp2Shift = 8;
// Equality: the result equals neither, operand 1, operand 2, or both.
inline constexpr uint32_t EQ_MASK = 0x3000;
inline constexpr uint32_t EQ_NONE = 0x3000, EQ_R1 = 0x2000, EQ_R2 = 0x1000, EQ_BOTH = 0;
// Condition-code effect: undefined, set by the result, unchanged, set as
// by a compare of operand 1 with operand 2.
inline constexpr uint32_t CC_MASK = 0xc000;
inline constexpr uint32_t CC_UNDEFINED = 0, CC_RESULT = 0x4000, CC_UNCHANGED = 0x8000,
                          CC_COMPARE = 0xc000;
inline constexpr uint8_t NVI = 0x80;
inline constexpr uint8_t kVerifyMask = 0x7f;

inline constexpr uint32_t ClassNibble(uint32_t mask, int shift) {
    return (mask >> shift) & 0xf;
}

// Table numbers: 0 no table, 1 to 95 tables, 96 illegal.
inline constexpr uint8_t kNoTable = 0;
inline constexpr uint8_t kTableNumberCount = 96;
inline constexpr uint8_t kIllegalTable = 96;
inline constexpr uint8_t kNoCodeTable = 82;
inline constexpr int kGridOpcodeCount = 85;

// The grid byte of an opcode and class (0 for an opcode past the grid).
uint8_t SelectionGridCell(uint8_t opcode, TypeClass type_class);
// The first entry of a table in one set of tables (x87 or not); null for
// table 0 or an unbuilt table.
const SelectionEntry* TableOfSet(uint8_t table, bool x87);
// A table's entries, its catch-all last.
struct TableSpan {
    const SelectionEntry* first;
    int count;
};
TableSpan GetTableSpan(uint8_t table, bool x87);
// The selection table of a conversion kind (14 to 32); empty for others.
TableSpan GetConversionKindTable(uint8_t kind);
// The table of the string instruction a block operation becomes.
TableSpan GetStringOperationTable();
// Whether an entry accepts every instruction of its table: all classes in
// every slot (or both operand slots of a one-operand form), V_NO.
bool IsCatchAllEntry(const SelectionEntry& entry);
