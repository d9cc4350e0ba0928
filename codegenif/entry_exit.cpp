// The unit's start and end in the replay: its code segment, storage and
// routine, the CHARACTER dummy arguments' descriptors, the return value.
#include "codegenif/debug_front.h"
#include "codegenif/handlers.h"
#include "codegenif/labels.h"
#include "codegenif/replay.h"
#include "codegenif/segments.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/unit_storage.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/options.h"
#include "frontend/program_units.h"
#include "frontend/symbol_table.h"

namespace {

constexpr int kCharacter = 11;

// Where the previous unit left the "_DATA" location.
uint32_t data_location = 0;

const SymbolEntry* UnitOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL) EndReplayAtStandIn();
    return static_cast<const SymbolEntry*>(r.record);
}

uint16_t KindOf(const SymbolEntry* unit) {
    return unit->flags & SP_KIND_MASK;
}

// The type of the routine's value: 18 for SUBROUTINE, PROGRAM and
// CHARACTER functions.
TypeCode CgTypeOfResult(const SymbolEntry* unit) {
    uint16_t kind = KindOf(unit);
    if (kind == SP_SUBROUTINE || kind == SP_PROGRAM) return TY_INTEGER;
    if (kind == SP_FUNCTION && TypeOf(unit) == kCharacter) return TY_INTEGER;
    return MapSymbolToCgType(unit);
}

}  // namespace

void ResetUnitDataLocation() {
    data_location = 0;
}

// 77 P: the unit starts.
void HandleUnitBegin() {
    const SymbolEntry* unit = UnitOperand();
    DefineCodeSegment();
    GenSetSegment(SEG_DATA);
    GenDataSeek(data_location);
    uint16_t kind = KindOf(unit);
    if (kind == SP_BLOCK_DATA) {
        if (!(unit->flags & SP_UNNAMED)) GenDataLabel(HostBackHandle(UnitSymbolRef(unit)));
    } else {
        GenBeginProc(UnitSymbolRef(unit), CgTypeOfResult(unit));
        if (Options.codegen & CG_D2) DefineDebugSymbol(UnitSymbolRef(unit));
    }
    DefineUnitStorage(unit);
    GenSetSegment(SEG_DATA);
    data_location = GenDataTell();
}

// 117 P...0: the CHARACTER dummy arguments' local descriptors.
void HandleEntryArguments() {
    const SymbolEntry* entry = UnitOperand();
    if (!(Options.general & GEN_DESCRIPTOR) && KindOf(entry) == SP_FUNCTION &&
        TypeOf(entry) == kCharacter)
        EndReplayAtStandIn();  // CHARACTER results
    for (uint32_t handle = IcReadPointer(); handle != 0; handle = IcReadPointer()) {
        IcRecordRef r = IcRecordOfHandle(handle);
        const auto* s = static_cast<const SymbolHead*>(r.record);
        if (s && ClassOf(s) == SY_VARIABLE && TypeOf(s) == kCharacter && !(s->flags & VR_ARRAY))
            EndReplayAtStandIn();  // CHARACTER dummy descriptors
    }
}

// 78 P: the unit ends with its return value.
void HandleUnitEnd() {
    const SymbolEntry* unit = UnitOperand();
    uint16_t kind = KindOf(unit);
    ReleaseLabels(LabelKind::CODE, true);
    ClearTempPool();
    if (kind == SP_PROGRAM || kind == SP_SUBROUTINE) {
        GenReturnValue(nullptr, TY_INTEGER);
    } else if (kind == SP_FUNCTION) {
        if (TypeOf(unit) == kCharacter) EndReplayAtStandIn();  // CHARACTER results
        const EntryPoint* entry = UnitEntryList();
        if (!entry || !entry->result) EndReplayAtStandIn();
        TypeCode type = CgTypeOfResult(unit);
        GenReturnValue(GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(entry->result), type), type),
                       type);
    }
    GenFlushSegment(SEG_DATA);
}
