// The line-number program (.debug_line, DWARF 2 section 6.2): the header of
// each unit's contribution, the file list (every file, the unit's source
// first, is defined inside the program with DW_LNE_define_file), and the rows
// with the shortest encoding of their line and address advance for the
// header's line_base -1, line_range 4 and opcode_base 10.
#include <cstring>

#include "output/dwarf/dwarf_codes.h"
#include "output/dwarf/dwl_handle.h"

namespace {

using namespace dwarf;

constexpr DwlSection kLine = DWL_SECT_LINE;
constexpr int kOpcodeBase = 10;

void RequireLines(DwlHandle* dw) {
    if (!dw->in_lines) DwlRaise(dw, DWL_ERR_CALL_ORDER);
}

void WriteOp(DwlHandle* dw, uint8_t opcode) {
    DwlWriteByte(dw, kLine, opcode);
}

void WriteOpSLeb(DwlHandle* dw, uint8_t opcode, int64_t operand) {
    DwlWriteByte(dw, kLine, opcode);
    DwlWriteSLeb(dw, kLine, operand);
}

// The special opcode for line advance l (-1 to 2) and address advance a.
void WriteSpecial(DwlHandle* dw, int64_t l, int64_t a) {
    WriteOp(dw, static_cast<uint8_t>(4 * a + l + 1 + kOpcodeBase));
}

// Requires: line and address advances of a row, the address one not
// negative.  Writes the opcodes that move the registers by them and append
// the row.
void WriteAdvance(DwlHandle* dw, int64_t l, int64_t a) {
    if (l < -1 || l > 2) {
        WriteOpSLeb(dw, DW_LNS_advance_line, l);
        l = 0;
    }
    if (a == 0 && l == 0) {
        WriteOp(dw, DW_LNS_copy);
        return;
    }
    int64_t c = 4 * a + l + 1;
    if (c <= 245) {
        WriteSpecial(dw, l, a);
        return;
    }
    // DW_LNS_const_add_pc advances the address by that of special opcode
    // 255, 61.
    if (a < 122) {
        WriteOp(dw, DW_LNS_const_add_pc);
        WriteOp(dw, static_cast<uint8_t>(c - 234));
        return;
    }
    if (l != 0) {
        WriteOpSLeb(dw, DW_LNS_advance_pc, a - a % 60);
        WriteSpecial(dw, l, a % 60);
    } else {
        WriteOpSLeb(dw, DW_LNS_advance_pc, a);
        WriteOp(dw, DW_LNS_copy);
    }
}

}  // namespace

void DwlStartLineProgram(DwlHandle* dw, const DwlUnitInfo* unit) {
    uint32_t include_length = unit->include_dirs != nullptr ? unit->include_dirs_length : 0;
    DwlReserve4(dw, kLine);  // unit_length
    DwlWrite16(dw, kLine, 2);
    DwlWrite32(dw, kLine, 14 + include_length + 2);  // header_length
    // minimum_instruction_length, default_is_stmt, line_base, line_range,
    // opcode_base and the operand counts of standard opcodes 1 to 9.
    static const uint8_t kHeader[14] = {1, 0, 0xff, 4, kOpcodeBase, 0, 1, 1, 1, 1, 0, 0, 0, 0};
    DwlWrite(dw, kLine, kHeader, sizeof kHeader);
    if (include_length != 0) DwlWrite(dw, kLine, unit->include_dirs, include_length);
    // Ends the include directories; the file-name table is empty.
    DwlWriteZeros(dw, kLine, 2);
    dw->in_lines = true;
    dw->files = nullptr;
    dw->line_address = 0;
    dw->line_line = 1;
    dw->line_column = 0;
    dw->line_is_stmt = false;
    DwlFileIndex(dw, unit->source_name);
}

void DwlEndLineProgram(DwlHandle* dw) {
    static const uint8_t kEndSequence[3] = {0, 1, DW_LNE_end_sequence};
    DwlWrite(dw, kLine, kEndSequence, sizeof kEndSequence);
    DwlPatchUnitLength(dw, kLine);
    while (dw->files != nullptr) {
        DwlFileNode* next = dw->files->next;
        DwlRelease(dw, dw->files);
        dw->files = next;
    }
    dw->in_lines = false;
}

uint32_t DwlFileIndex(DwlHandle* dw, const char* name) {
    RequireLines(dw);
    if (name == nullptr) name = "";
    uint32_t length = static_cast<uint32_t>(std::strlen(name));
    for (DwlFileNode* node = dw->files; node != nullptr; node = node->next) {
        if (node->length == length && std::memcmp(node->name, name, length) == 0) {
            return node->index;
        }
    }
    auto* node = static_cast<DwlFileNode*>(DwlAlloc(dw, sizeof(DwlFileNode) + length));
    node->index = dw->files != nullptr ? dw->files->index + 1 : 1;
    node->length = length;
    std::memcpy(node->name, name, length + 1);
    node->next = dw->files;
    dw->files = node;
    // DW_LNE_define_file: the name, then directory, time and length 0.
    DwlWriteByte(dw, kLine, 0);
    DwlWriteULeb(dw, kLine, uint64_t{length} + 1 + 4);
    DwlWriteByte(dw, kLine, DW_LNE_define_file);
    DwlWrite(dw, kLine, name, length + 1);
    DwlWriteZeros(dw, kLine, 3);
    return node->index;
}

void DwlLineSetFile(DwlHandle* dw, const char* file_name) {
    uint32_t index = DwlFileIndex(dw, file_name);
    WriteOpSLeb(dw, DW_LNS_set_file, index);
}

void DwlLineAddRow(DwlHandle* dw, uint8_t flags, uint32_t line, uint16_t column, uint32_t address) {
    RequireLines(dw);
    // Readers take the operand of DW_LNS_advance_pc as unsigned: a row may
    // not go back.
    int64_t a = int64_t{address} - int64_t{dw->line_address};
    if (a < 0) DwlRaise(dw, DWL_ERR_NEGATIVE_ADVANCE);
    if (flags & DWL_LINE_BASIC_BLOCK) WriteOp(dw, DW_LNS_set_basic_block);
    bool is_stmt = flags & DWL_LINE_IS_STMT;
    if (is_stmt != dw->line_is_stmt) {
        WriteOp(dw, DW_LNS_negate_stmt);
        dw->line_is_stmt = is_stmt;
    }
    if (column != dw->line_column) {
        WriteOpSLeb(dw, DW_LNS_set_column, column);
        dw->line_column = column;
    }
    WriteAdvance(dw, int64_t{line} - int64_t{dw->line_line}, a);
    dw->line_line = line;
    dw->line_address = address;
}

void DwlLineSetAddress(DwlHandle* dw, DwlSymbol label, uint32_t address) {
    RequireLines(dw);
    DwlWriteByte(dw, kLine, 0);
    DwlWriteULeb(dw, kLine, uint64_t{dw->address_size} + 1);
    DwlWriteByte(dw, kLine, DW_LNE_set_address);
    DwlRelocate(dw, kLine, DWL_RELOC_LABEL_ADDR, label);
    dw->line_address = address;
}

void DwlLineSetSegment(DwlHandle* dw, DwlSymbol label) {
    RequireLines(dw);
    if (dw->segment_size == 0) return;
    DwlWriteByte(dw, kLine, 0);
    DwlWriteULeb(dw, kLine, uint64_t{dw->segment_size} + 1);
    DwlWriteByte(dw, kLine, DW_LNE_set_segment);
    DwlRelocate(dw, kLine, DWL_RELOC_LABEL_SEG, label);
}
