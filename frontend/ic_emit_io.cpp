// The emitters of the I/O statements and compiled FORMATs; see
// ic_emit_io.h.  Like every emitter they write nothing in the checking
// pass or after an error: the buffer drops the writes.
#include "frontend/ic_emit_io.h"

#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/memory.h"
#include "frontend/scanner.h"
#include "frontend/symbol_table.h"

namespace {

// The run-time routine that a CHARACTER constant format's label reaches.
constexpr int kSetFmtRoutine = IC_SET_FMT;

IcOpcode OpcodePlus(int base, int offset) {
    return static_cast<IcOpcode>(base + offset);
}

}  // namespace

void IcEmitIoValue(StatementItem* value, IcOpcode op, bool typed) {
    IcEmitOperand(value);
    IcWriteOpcode(op);
    if (typed) IcWriteTypeOfItem(value);
}

void IcEmitIoLabel(IcOpcode op, const LabelEntry* label) {
    IcWriteOpcode(op);
    IcWritePointer(IcHandleOf(IcRecordKind::LABEL, label));
}

void IcEmitIoSymbol(IcOpcode op, const SymbolHead* symbol) {
    IcWriteOpcode(op);
    IcWritePointer(IcHandleOfSymbol(symbol));
}

void IcEmitNamelist(const NamelistGroup* group) {
    IcWriteOpcode(IC_SET_NML);
    IcWritePointer(IcHandleOf(IcRecordKind::NAMELIST, group));
}

void IcEmitRunTimeFormat(StatementItem* value, bool relaxed) {
    IcEmitOperand(value);
    IcWriteOpcode(IC_FMT_SCAN);
    IcWriteWord(relaxed ? 1 : 0);
}

void IcEmitArrayFormat(const SymbolHead* array, bool relaxed) {
    IcEmitIoSymbol(IC_FMT_ASCAN, array);
    IcWriteWord(relaxed ? 1 : 0);
}

void IcEmitCompiledFormatCall(uint32_t label) {
    IcWriteOpcode(IC_CALL_WITH_LABEL);
    IcWriteWord(kSetFmtRoutine);
    IcWriteWord(label);
}

void IcEmitInternalArray(const SymbolHead* array, TempEntry* descriptor) {
    IcEmitIoSymbol(IC_INTERNAL_UNIT, array);
    IcWritePointer(IcHandleOfSymbol(descriptor));
}

void IcEmitIoItem(StatementItem* item, bool input) {
    int t = IcTypeOfTypeCode(item->typeCode);
    if (t < 1 || t > 12) return;  // a failed expression: reported already
    IcEmitOperand(item);
    IcWriteOpcode(OpcodePlus(input ? IC_INP_LOG1 - 1 : IC_OUT_LOG1 - 1, t));
}

void IcEmitIoArray(const SymbolHead* array, bool input) {
    IcEmitIoSymbol(input ? IC_INP_ARRAY : IC_OUT_ARRAY, array);
    IcWritePointer(0);  // no inline descriptor: the array is no field
}

void IcEmitIoArrayField(const SymbolHead* record, const FieldRecord* field, bool input) {
    IcEmitIoSymbol(input ? IC_INP_ARRAY : IC_OUT_ARRAY, record);
    IcWritePointer(IcHandleOf(IcRecordKind::FIELD, field));
}

void IcEmitIoRecord(StatementItem* item, const StructureDef* structure, bool input) {
    IcEmitOperand(item);
    IcWriteOpcode(input ? IC_INP_STRUCT_EXPR : IC_OUT_STRUCT_EXPR);
    IcWritePointer(IcHandleOf(IcRecordKind::STRUCTURE, structure));
}

IcPosition IcReserveAtEndSlot() {
    IcPosition slot = IcTell();
    IcWriteOpcode(IC_PLACEHOLDER);
    IcWriteOpcode(IC_PLACEHOLDER);
    return slot;
}

// 183 and its label take exactly the four bytes of the two placeholders,
// so nothing after them moves.
void IcFillAtEndSlot(IcPosition slot, uint32_t label) {
    if (IcWritesDropped()) return;
    IcPosition back = IcSeekForPatch(slot);
    IcWriteOpcode(IC_SET_ATEND);
    IcWriteWord(label);
    IcSeekForPatch(back);
}

void IcEmitFormatBlock(uint32_t label, const std::vector<uint8_t>& codes) {
    // A label word that does not fit is reported (SM-04), never cut.
    if (!IcFieldFits(label, 0xFFFF)) return;
    IcBeginFormatBlock(static_cast<uint16_t>(label));
    for (uint8_t b : codes) IcWriteByte(b);
    IcAlignWord();
    IcEndFormatBlock();
}
