// Run-time support routines: operations done by calls of the run-time
// library (8-byte arithmetic, floating arithmetic without an x87,
// conversions, functions, thunks, stack checks).
#include "cg/x86/rt_routines.h"

#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/core_services.h"

namespace {

// The unqualified names the rows of the .def file are written with; they must be in scope before
// the table below expands it.
constexpr uint8_t U4 = 4, I4 = 5, U8 = 6, I8 = 7, FS = 10, FD = 11, NC = kNoRtClass;

constexpr RtRoutineRow kRows[kRtRoutineCount] = {
#define RT_ROUTINE(row, name, opcode, cls, left, right, result) \
    {name, opcode, cls, left, right, result},
#include "cg/x86/rt_routines.def"
#undef RT_ROUTINE
};

// The same .def file expanded a second time, keeping only the row numbers, so that the
// static_assert can prove each row stands at the index it states.
constexpr uint32_t kRowNumbers[] = {
#define RT_ROUTINE(row, name, opcode, cls, left, right, result) row,
#include "cg/x86/rt_routines.def"
#undef RT_ROUTINE
};
constexpr bool RowsInOrder() {
    for (uint32_t i = 0; i < kRtRoutineCount; ++i)
        if (kRowNumbers[i] != i) return false;
    return true;
}
static_assert(sizeof kRowNumbers / sizeof kRowNumbers[0] == kRtRoutineCount && RowsInOrder());

// With EBX reserved the extended-precision helpers take other names.
struct Alternate {
    uint32_t row;
    const char* name;
};
// Used when target_switches has bit 0x1000; rows not listed keep their table name.
constexpr Alternate kEbxReservedNames[] = {{47, "__FXA"},     {48, "__FXS"},   {49, "__FXM"},
                                           {50, "__FXD"},     {51, "__FXC"},   {74, "RT@XPOW"},
                                           {79, "IF@XATAN2"}, {80, "IF@XFMOD"}};

// Both caches are indexed by row: 0 and null mean that nothing has been stored for the routine
// yet.
uint32_t obj_index[kRtRoutineCount];
LabelHandle* labels[kRtRoutineCount];
uint32_t current_row;

bool CheckRow(uint32_t row) {
    if (row < kRtRoutineCount) return true;
    ReportInternalError(IE_RT_ROW);
    return false;
}

}  // namespace

// A bad row is reported and answered with the last row, so the reference is valid even then.
const RtRoutineRow& GetRtRoutineRow(uint32_t row) {
    return kRows[CheckRow(row) ? row : kRtRoutineCount - 1];
}

const char* GetRtRoutineName(uint32_t row) {
    if (!CheckRow(row)) return "";
    if ((cg_options.target_switches & 0x1000) != 0)
        for (const Alternate& a : kEbxReservedNames)
            if (a.row == row) return a.name;
    return kRows[row].name;
}

// Opcodes above 46 are looked up as O_EQ and share its rows. The scan ends before the first later
// row with opcode 0, so rows from there on are reached by number only. With no match the error is
// reported and the row found last is returned.
uint32_t FindRtRoutineForIns(const Instruction* ins) {
    const uint8_t opcode = ins->head.opcode > 46 ? uint8_t{O_EQ} : ins->head.opcode;
    for (uint32_t row = 0; row + 1 < kRtRoutineCount; ++row) {
        if (kRows[row].opcode == opcode &&
            kRows[row].type_class == static_cast<uint8_t>(ins->type_class)) {
            current_row = row;
            return row;
        }
        if (kRows[row + 1].opcode == 0) break;
    }
    ReportInternalError(IE_NO_RT_ROUTINE);
    return current_row;
}

uint32_t CurrentRtRoutineRow() {
    return current_row;
}
void SetCurrentRtRoutineRow(uint32_t row) {
    current_row = row;
}

void ClearRtLabelCache() {
    for (uint32_t i = 0; i < kRtRoutineCount; ++i) {
        obj_index[i] = 0;
        labels[i] = nullptr;
    }
}

uint32_t GetRtRoutineObjIndex(uint32_t row) {
    return CheckRow(row) ? obj_index[row] : 0;
}
void SetRtRoutineObjIndex(uint32_t row, uint32_t index) {
    if (CheckRow(row)) obj_index[row] = index;
}

// The label is made on first use with the routine number, not the row: row 47 gets number 80.
LabelHandle* GetRtRoutineLabel(uint32_t row) {
    if (!CheckRow(row)) return nullptr;
    if (labels[row] == nullptr) labels[row] = MakeRuntimeLabel(row + kRtRoutineBase);
    return labels[row];
}

// A label that is no routine's gives the number past the table.
uint32_t GetRtRoutineNumber(const LabelHandle* label) {
    // Only labels cached by GetRtRoutineLabel can match; an unknown one ends at 134 + 33 = 167.
    uint32_t row = 0;
    while (row < kRtRoutineCount && labels[row] != label) ++row;
    return row + kRtRoutineBase;
}

OperandName* MakeMemoryConstant(OperandName* op, TypeClass type_class) {
    if (op == nullptr || op->cls != N_CONSTANT) return op;
    BinaryForm* form = GetConstBinaryForm(op, type_class);
    // A form that already has a label was placed before, so a new name for the same memory is
    // enough.
    if (form->label != nullptr)
        return MakeMemName(reinterpret_cast<uintptr_t>(form->label), 0, 1, type_class);
    OperandName* placed = PlaceConstantInMemory(form->bytes, type_class);
    // Remembered in the form, so the next request for it places nothing.
    form->label = reinterpret_cast<LabelHandle*>(placed->v.symbol);
    return placed;
}
