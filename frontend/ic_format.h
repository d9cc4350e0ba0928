// The format of the intermediate code: the opcode numbers, the operands that
// follow each opcode, and the few stream-level shapes (skipped blocks,
// nested sequences, patched counts, DATA blocks).  The front end's writer,
// the test decoder and the replay all read this one table, so the two sides
// of the stream cannot drift apart.
//
// Every stream item is little-endian and packed: a 16-bit opcode, then its
// operands.  Opcode 82 ends the unit.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

enum IcOpcode : uint16_t {
#define IC_OPCODE(op, name, ...) name = op,
#include "frontend/ic_opcodes.def"
#undef IC_OPCODE
};

constexpr int kIcOpcodeCount = 247;

// Positions are 32 bits: page number << 14 | offset within the 16 KB page,
// which is also the byte offset in the stream.
using IcPosition = uint32_t;
constexpr uint32_t kIcPageShift = 14;
constexpr uint32_t kIcPageSize = 1u << kIcPageShift;

enum class IcOperandKind : uint8_t {
    W,      // 16-bit value: counts, flags, small constants, line numbers
    T,      // 16-bit intermediate-code type number
    TP,     // 16-bit type pair: first type high, second low
    N,      // 16-bit compiler label number
    COUNT,  // 16-bit count written as 0 and patched once the items are out
    DIST,   // 16-bit forward distance, patched when its block closes
    FLAGS,  // 16-bit flags, patched as the statement goes on
    L,      // 32-bit value: lengths, bounds, case values
    POS,    // 32-bit stream position (patched)
    P,      // 32-bit record handle; 0 is none and ends a list of P
    B,      // byte
};

constexpr int IcOperandWidth(IcOperandKind kind) {
    switch (kind) {
        case IcOperandKind::B:
            return 1;
        case IcOperandKind::L:
        case IcOperandKind::POS:
        case IcOperandKind::P:
            return 4;
        default:
            return 2;
    }
}

// What follows the fixed operands of a row.  "[x]" is present only where
// the replay can tell from its own state (the symbol, the options, whether
// it is inside a DATA block).
enum class IcShape : uint8_t {
    FIXED,       // nothing more
    UNUSED,      // never written
    TERMINATOR,  // opcode 82
    // {P array, code, 82}..., P 0, FLAGS, then a nested sequence ended by 82
    // for each of IC_ALLOC_LOCATION and IC_ALLOC_STAT that is set.
    ALLOCATE,
    // P..., P 0, FLAGS, [code, 82] when IC_ALLOC_STAT is set.
    DEALLOCATE,
    // [L length] when the P was 0; [P temp] outside DATA blocks.
    SUBSTRING,
    // T per dimension of the array, [P temp] for a CHARACTER array outside
    // DATA blocks.
    ARRAY_ELEMENT,
    // T per dimension of the descriptor's array.
    DESC_ARRAY_ELEMENT,
    // For a STRUCTURE target: W (1: a structure expression), and [P record]
    // when the value item is a STRUCTURE.
    STORE,
    // COUNT × IcCaseEntry, then P selector.
    CASE_LIST,
    // COUNT × IcLabelCaseEntry, then P selector.
    LABEL_CASE_LIST,
    // The block: a bound computation ended by 107, or a FORMAT block
    // (IcFormatBlockHead, then the encoded format).  DIST is patched to the
    // bytes from just after it to the end of the block.
    SKIPPED_BLOCK,
    // P..., P 0.
    POINTER_LIST,
    // P dummy..., P 0, [P temp] for a CHARACTER function.
    SF_CALL,
    // [P temp] before the COUNT argument words, or after them with the
    // DEScriptor option or an INTRINSIC-declared callee (only for a
    // CHARACTER FUNCTION); the argument words are T | kind << 8.
    CALL,
    // In line (OI): POS, patched to just after the body's 82.  Otherwise
    // P function, N skip label.
    SF_BEGIN,
    // W × P.
    COUNTED_POINTERS,
    // DIST is patched to the bytes from its own start to the first constant
    // list.  The variable lists follow as DATA-table code, each ended by
    // 156, then 69; then one constant list per variable list, each a run of
    // IcDataConstantEntry ended by P 0.
    DATA_BLOCK,
    // The body follows and ends with 82.
    NESTED_BODY,
    // General form: P count, T increment; constant increment (the P was 0):
    // L increment, P limit temp.  Then T limit, T initial value, N top,
    // N exit.
    DO_BEGIN,
    // P count when the increment P was not 0, else L increment; then N top.
    DO_END,
    // [P field] inside DATA blocks.
    FIELD,
};

// Which replay tables have a handler for the opcode.
enum class IcReplayTables : uint8_t {
    NONE = 0,
    CODE = 1,  // the ordinary table
    DATA = 2,  // the DATA-block table
    BOTH = 3,
};

struct IcOpcodeLayout {
    uint16_t opcode;
    const char* name;
    IcReplayTables tables;
    IcShape shape;
    uint8_t operand_count;
    std::array<IcOperandKind, 4> operands;
};

// The entries of the counted lists and the head of a FORMAT block.
constexpr std::array<IcOperandKind, 3> IcCaseEntry = {IcOperandKind::N, IcOperandKind::L,
                                                      IcOperandKind::L};  // label, high, low
constexpr std::array<IcOperandKind, 3> IcLabelCaseEntry = {IcOperandKind::P, IcOperandKind::L,
                                                           IcOperandKind::L};
// Repeat count (a constant; P 0 ends the list), type (0 typeless), constant.
constexpr std::array<IcOperandKind, 3> IcDataConstantEntry = {IcOperandKind::P, IcOperandKind::T,
                                                              IcOperandKind::P};
// Previous FORMAT block's position (0 for the first), label number.
constexpr std::array<IcOperandKind, 2> IcFormatBlockHead = {IcOperandKind::L, IcOperandKind::W};

// Flags of ALLOCATE and DEALLOCATE (written as IC_ALLOC_LAST, then patched).
enum : uint16_t {
    IC_ALLOC_LAST = 0x02,      // no further clause
    IC_ALLOC_STAT = 0x04,      // a STAT= variable follows
    IC_ALLOC_LOCATION = 0x08,  // a LOCATION value follows (ALLOCATE)
};

// The word of IC_CHAR_MOVE.
enum : uint16_t {
    IC_CHAR_MOVE_COUNT = 0x7fff,  // the number of source operands
    IC_CHAR_MOVE_TEMP = 0x8000,   // the target is a fresh temporary
};

namespace ic_detail {

constexpr IcOpcodeLayout MakeLayout(uint16_t opcode, const char* name, IcReplayTables tables,
                                    IcShape shape, std::initializer_list<IcOperandKind> kinds) {
    IcOpcodeLayout row{opcode, name, tables, shape, 0, {}};
    for (IcOperandKind kind : kinds) {
        if (row.operand_count == row.operands.size()) throw "too many operands in a row";
        row.operands[row.operand_count++] = kind;
    }
    return row;
}

constexpr std::array<IcOpcodeLayout, kIcOpcodeCount> BuildOpcodeTable() {
    using enum IcOperandKind;
    using enum IcShape;
    using enum IcReplayTables;
    const IcOpcodeLayout rows[] = {
#define IC_OPCODE(op, name, tables, shape, ...) MakeLayout(op, #name, tables, shape, {__VA_ARGS__}),
#include "frontend/ic_opcodes.def"
#undef IC_OPCODE
    };
    std::array<IcOpcodeLayout, kIcOpcodeCount> table{};
    std::array<bool, kIcOpcodeCount> seen{};
    for (const IcOpcodeLayout& row : rows) {
        // A row out of range or given twice makes this a compile error.
        if (row.opcode >= kIcOpcodeCount || seen[row.opcode]) throw "bad opcode row";
        seen[row.opcode] = true;
        table[row.opcode] = row;
    }
    for (bool s : seen)
        if (!s) throw "opcode without a row";
    return table;
}

}  // namespace ic_detail

// Indexed by opcode.
inline constexpr std::array<IcOpcodeLayout, kIcOpcodeCount> IcOpcodeTable =
    ic_detail::BuildOpcodeTable();

constexpr const char* IcOpcodeName(unsigned opcode) {
    return opcode < kIcOpcodeCount ? IcOpcodeTable[opcode].name : "?";
}
