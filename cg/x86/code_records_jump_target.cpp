// The target field of a direct jump or call when its record is written: a
// fix-up to what the label stands for and its zero field, or the
// displacement (near) or address and segment (far) of a local label.
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/code_records.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

namespace {
void EmitZeroField(bool far) {
    OmfEmitDword(0);
    if (far) OmfEmitWord(0);
}
}  // namespace

void WriteJumpTarget(LabelHandle* label, int kind, bool self_relative, uint8_t class_bits) {
    const bool far = (class_bits & OC_FAR) != 0;
    const uintptr_t sym = GetLabelSymbol(label);
    if (IsRuntimeLabel(label)) {
        OmfFixupToRuntimeRoutine(uint32_t(sym), kind);
        EmitZeroField(far);
        return;
    }
    if (IsCommonImportLabel(label)) {
        // A far target is a 16:32 pointer: its field is 6 bytes as every
        // other far form's.
        OmfFixupToExternal(uint32_t(sym), kind, self_relative);
        EmitZeroField(far);
        return;
    }
    if (sym != 0 && IsSymbolLinkVisible(HostSymbolAttributes(static_cast<SymbolRef>(sym)))) {
        OmfFixupToSymbol(static_cast<SymbolRef>(sym), kind, self_relative);
        EmitZeroField(far);
        return;
    }
    const int32_t addr = GetLabelAddress(label);
    const int32_t location = int32_t(OmfGetLocation());
    if (!far) {
        if (addr == -1) OmfAddLabelRef(label, 0x05);
        OmfEmitDword(uint32_t((addr == -1 ? 0 : addr) - location - 4));
        return;
    }
    if (addr == -1) OmfAddLabelRef(label, 0x04);
    OmfEmitDword(uint32_t(addr == -1 ? 0 : addr));
    OmfFixupToSegment(OmfGetCurrentSegment(), 2, false);
    OmfEmitWord(0);
}
