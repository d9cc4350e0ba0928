// The replay loop, its handler tables and operand stack, and the code
// generator's set-up and end; see replay.h.
#include "codegenif/replay.h"

#include "codegenif/inline_routines.h"
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "codegenif/aux_records.h"
#include "codegenif/data_init.h"
#include "codegenif/debug_symbols.h"
#include "codegenif/handlers.h"
#include "codegenif/inline_routines.h"
#include "codegenif/host_callbacks.h"
#include "codegenif/io_statements.h"
#include "codegenif/labels.h"
#include "codegenif/segments.h"
#include "codegenif/storage.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/type_mapping.h"
#include "codegenif/unit_storage.h"
#include "codegenif/unit_codegen.h"
#include "frontend/command_line.h"
#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/ic_buffer.h"
#include "frontend/options.h"
#include "output/omf_object.h"

uint8_t CodegenState = 0;
const OpcodeHandler* ActiveHandlerTable = nullptr;
std::function<void(uint16_t opcode)> ReplayStandInHook;

namespace {

constexpr size_t kInitialSlots = 1008;
std::vector<uintptr_t> operand_stack;
// Parallel to the slots: set where a slot holds a variable's storage leaf
// at a value type (which its own type does not tell apart from a value).
std::vector<bool> storage_marks;
bool popped_storage = false;

uint16_t current_opcode = 0;
uint16_t previous_opcode = 0;  // the one replayed before it
// The unit's replay ended early (a stand-in): its end checks are skipped.
bool replay_cut_short = false;
// Some unit's replay ended early: the file's static positions are not all
// known.
bool file_cut_short = false;

// Internal error: the checking pass reserved other static space than the
// units placed.
constexpr int kStaticSpaceMismatch = 902;
bool codegen_finished = false;

// Ends a unit's replay early (a stand-in handler, an opcode without one).
struct ReplayStop {};

// ---- handlers -----------------------------------------------------------------------------

// A handler of a later stage: the unit's replay ends here.
void HandleStandIn() {
    EndReplayAtStandIn();
}

// 111: the bound computations of an adjustable array or a FORMAT block;
// their handlers replay them from the recorded position.
void HandleSkip() {
    IcSkipForward();
}

// The handlers built so far; every other opcode of a table is a stand-in.
constexpr HandlerRow kCodeHandlers[] = {
    {76, HandleArrayElement},    {80, HandleSetLine},
    {77, HandleUnitBegin},       {78, HandleUnitEnd},
    {90, HandlePushSymbol},      {91, HandleStore},
    {92, HandleEvaluate},        {100, HandlePushConstant},
    {107, HandleBlockReturn},    {108, HandleJump},
    {110, HandleLabel},          {111, HandleSkip},
    {117, HandleEntryArguments}, {127, HandleSetLowBound},
    {128, HandleSetHighBound},   {129, HandleSetHighBoundLowOne},
    {118, HandleStatementLine},  {120, HandleStatementLabel},
    {130, HandleDiscard},        {162, HandlePlaceholder},
    {164, HandleSetReturn},      {177, HandleFreeLabel},
    {182, HandleReplayBlock},    {189, HandleLength},
    {212, HandleField},          {215, HandleFieldArrayElement},
    {94, HandlePushText},        {241, HandleVolatile},
    {237, HandleLoc},
    {240, HandleStatementEnd},   {155, DataBegin},
};

using HandlerTable = std::array<OpcodeHandler, kIcOpcodeCount>;

HandlerTable BuildTable(IcReplayTables which, const HandlerRow* rows, size_t count,
                        std::initializer_list<std::span<const HandlerRow>> more = {}) {
    HandlerTable table{};
    for (const IcOpcodeLayout& row : IcOpcodeTable)
        if ((static_cast<unsigned>(row.tables) & static_cast<unsigned>(which)) != 0)
            table[row.opcode] = HandleStandIn;
    for (size_t i = 0; i < count; ++i)
        if (rows[i].handler) table[rows[i].opcode] = rows[i].handler;
    for (std::span<const HandlerRow> rows_of_file : more)
        for (const HandlerRow& row : rows_of_file) table[row.opcode] = row.handler;
    return table;
}

const HandlerTable code_table =
    BuildTable(IcReplayTables::CODE, kCodeHandlers, std::size(kCodeHandlers),
               {ArithmeticHandlers(), BranchHandlers(), CallHandlers(), FlowHandlers(), ComplexHandlers(),
                AllocateHandlers(), CharacterHandlers(), IoHandlers()});
const HandlerTable data_table =
    BuildTable(IcReplayTables::DATA, kDataHandlerRows, kDataHandlerRowCount);

// Internal error of an opcode that the active table has no handler for.
constexpr int kOpcodeWithoutHandler = 900;

// ---- set-up ---------------------------------------------------------------------------------

void SetupCodeGenerator() {
    // Set first: GenFini follows a GenInit in every outcome, also when
    // GenInit itself leaves through a fatal message.
    CodegenState |= CGS_SET_UP;
    CodegenSetupWords words = ComputeSetupWords(Options);
    int32_t errors_before = ErrorCount;
    uint16_t status =
        GenInit(words.switches, words.target_switches, words.percent, words.processor);
    uint16_t accepted = status & 0x7C00;
    if (accepted == 0x0400 || accepted == 0x0800 || accepted == 0x0C00) {
        CodegenState |= CGS_STARTED;
        DefineStandardSegments();
        GenStart();
        DefineFixedCgTypes();
        ReserveChunkStorage();
        ReserveCommonBlocks();
    } else if (ErrorCount == errors_before) {
        // The code generator said nothing: the object file could not be made.
        const char* name =
            HostValuePointer<const char>(HostAuxInfo(0, HostAuxRequest::ObjectFileName));
        ReportFileError(msg::SM_02, name ? name : "", std::strerror(errno));
    }
    if (words.processor & 0xF0) CodegenState |= CGS_FPU;
}

}  // namespace

CodegenSetupWords ComputeSetupWords(const OptionWords& o) {
    uint32_t a = 0x24000000, b = 0x00000800, t = 0;
    uint8_t percent = 50;
    uint32_t cg = o.codegen, opt = o.optimise, fpu = o.fpu;
    if (cg & CG_LGC) a |= 0x800;
    if (opt & OPT_OB) a |= 0x100000;
    if (opt & OPT_OH) a |= 0x1000;
    if (opt & OPT_OK) a |= 0x8000;
    if (opt & OPT_OBP) a |= 0x10000;
    if (opt & OPT_OL) a |= 0x400000;
    if (opt & OPT_OLPLUS) a |= 0xc00000;
    if (opt & OPT_OD) a |= 0x80000000;
    if (opt & OPT_OR) a |= 0x200000;
    if (opt & OPT_ON) a |= 0x80000;
    if (cg & CG_D1) a |= 0x40000000;
    if (cg & CG_D2) a |= 0xc3000000;
    if (cg & CG_HC)
        a |= 0x08000000;
    else if (cg & CG_HD)
        a |= 0x10000000;

    if (cg & CG_CODE) b |= 0x10000;
    if (opt & OPT_OC) b |= 0x8000;
    if (opt & OPT_OM) b |= 0x01;
    if (opt & OPT_OF) b |= 0x20000;
    if (cg & CG_EZ) b |= 0x02;
    if (cg & CG_SG) b |= 0x4000000;
    if (fpu & FP_FPD) b |= 0x400000;
    if (cg & CG_GSFLOATS) b |= 0x80;
    if (!(cg & (CG_MM | CG_MF | CG_MS))) b |= 0x400;
    if (!(cg & CG_MF)) b |= 0x100;
    if (!((cg & CG_MF) && !(cg & CG_FSFLOATS))) b |= 0x40;
    if (cg & CG_MF) b |= 0x20;
    if (cg & CG_MC) b |= 0x14;
    if (cg & CG_MM) b |= 0x18;
    if (cg & CG_ML) b |= 0x1c;

    if (opt & OPT_OS) percent = 100;
    if (opt & OPT_OT) percent = 0;

    if (fpu & FP_CPU3) t = 3;
    if (fpu & FP_CPU4) t = 4;
    if (fpu & FP_CPU5) t = 5;
    if (fpu & FP_CPU6) t = 6;
    uint32_t level = 0;
    if (fpu & FP_FP2)
        level = 1;
    else if (fpu & FP_FP3)
        level = 2;
    else if (fpu & FP_FP5)
        level = 3;
    else if (fpu & FP_FP6)
        level = 4;
    else if (fpu & (FP_FPI | FP_FPI87))
        level = 2;
    t |= level << 4;
    if ((fpu & FP_FPI) && !(fpu & FP_FPI87)) t |= 0x80;
    return CodegenSetupWords{a, b, percent, static_cast<uint16_t>(t)};
}

// ---- operand stack ----------------------------------------------------------------------

void ResetOperandStack() {
    operand_stack.clear();
    storage_marks.clear();
    if (operand_stack.capacity() < kInitialSlots) operand_stack.reserve(kInitialSlots);
}

void PushOperand(uintptr_t value, bool storage) {
    operand_stack.push_back(value);
    storage_marks.push_back(storage);
}

uintptr_t PopOperand() {
    if (operand_stack.empty()) {
        ReportError(msg::CP_05, kOpcodeWithoutHandler + 2);
        throw ReplayStop{};
    }
    uintptr_t value = operand_stack.back();
    popped_storage = storage_marks.back();
    operand_stack.pop_back();
    storage_marks.pop_back();
    return value;
}

uintptr_t PeekOperand(size_t i) {
    return i >= 1 && i <= operand_stack.size() ? operand_stack[operand_stack.size() - i] : 0;
}

void DropOperands(size_t n) {
    operand_stack.resize(n < operand_stack.size() ? operand_stack.size() - n : 0);
    storage_marks.resize(operand_stack.size());
}

bool PoppedStorage() {
    return popped_storage;
}

bool IsStorageSlot(size_t i) {
    return i >= 1 && i <= storage_marks.size() && storage_marks[storage_marks.size() - i];
}

bool HoldsAddress(TreeNode* tree, bool storage) {
    return storage || IsMemoryCgType(GenTreeType(tree));
}

size_t OperandDepth() {
    return operand_stack.size();
}

TreeNode* PopValue(TypeCode type) {
    TreeNode* tree = PopTree();
    if (HoldsAddress(tree, PoppedStorage())) return GenUnary(O_POINTS, tree, type);
    return tree;
}

TreeNode* PopValueOfIcType() {
    return PopValue(MapIcTypeToCgType(IcReadWord()));
}

// ---- replay ---------------------------------------------------------------------------------

const OpcodeHandler* CodeHandlerTable() {
    return code_table.data();
}
const OpcodeHandler* DataHandlerTable() {
    return data_table.data();
}
uint16_t CurrentOpcode() {
    return current_opcode;
}
uint16_t PreviousOpcode() {
    return previous_opcode;
}

void EndReplayAtStandIn() {
    replay_cut_short = true;
    file_cut_short = true;
    if (ReplayStandInHook) ReplayStandInHook(current_opcode);
    throw ReplayStop{};
}

void ReplayNestedCode() {
    for (;;) {
        previous_opcode = current_opcode;
        current_opcode = IcReadOpcode();
        if (current_opcode == IC_TERMINATOR) return;
        OpcodeHandler handler =
            current_opcode < kIcOpcodeCount ? ActiveHandlerTable[current_opcode] : nullptr;
        if (!handler) {
            ReportError(msg::CP_05, kOpcodeWithoutHandler);
            replay_cut_short = true;
            throw ReplayStop{};
        }
        handler();
    }
}

void ReplayUnitCode() {
    try {
        ReplayNestedCode();
    } catch (const ReplayStop&) {
    }
}

namespace {

// A unit's records of the replay go when its BeginUnitCodegen ends, also
// when it is skipped or abandoned.
struct UnitReplayScope {
    UnitReplayScope() = default;
    UnitReplayScope(const UnitReplayScope&) = delete;
    UnitReplayScope& operator=(const UnitReplayScope&) = delete;
    ~UnitReplayScope() {
        ReleaseRuntimeRoutineSymbols();
        ReleaseInlineRoutineSymbols();
        ReleaseNamelistData();
        ReleaseUnitHandles();
        ReleaseLabels(LabelKind::CODE, !replay_cut_short);
        ReleaseLabels(LabelKind::BACK_HANDLE, !replay_cut_short);
        ResetOperandStack();
        ClearPlacements();
    }
};

void ReplayUnit();

}  // namespace

void BeginUnitCodegen() {
    // The unit's labels and routine symbols go back before the end of
    // code generation, also when the replay was cut short.
    ReplayUnit();
    if (UnitsLeftToGenerate == 0) FinishFileCodegen(false);
}

namespace {

void ReplayUnit() {
    UnitReplayScope scope;
    if (UnitsLeftToGenerate > 0) --UnitsLeftToGenerate;
    ResetOperandStack();
    if (!(CodegenState & CGS_SET_UP)) SetupCodeGenerator();
    if (UnitCodegenHook) UnitCodegenHook();
    bool generate = (CodegenState & CGS_STARTED) && !(CompileState & CS_ERROR_SEEN);
    if (generate) {
        CodegenState &= static_cast<uint8_t>(~CGS_LOW_MEMORY);
        ResetCodeLabels();
        ClearLabelList();
        ClearRuntimeRoutineSymbols();
        SetupInlineRoutines();
        ClearTempPool();
        ClearPlacements();
        replay_cut_short = false;
        IcRewind();
        DefinePerUnitTypes();
        ResetUnitDebugSymbols();
        ActiveHandlerTable = CodeHandlerTable();
        ReplayUnitCode();
    }
}

}  // namespace

void SkipUnitCodegen() {
    if (UnitsLeftToGenerate > 0) --UnitsLeftToGenerate;
}

void EndUnitCodegen() {
    ResetOperandStack();
    ClearPlacements();
}

void FinishFileCodegen(bool abandoned) {
    if (codegen_finished) return;
    if (!(CodegenState & CGS_SET_UP)) return;
    codegen_finished = true;
    if (abandoned || (CompileState & CS_ERROR_SEEN) || (CodegenState & CGS_FATAL))
        OmfMarkObjectForDeletion();
    if (CodegenState & CGS_STARTED) {
        // Both passes place static data by one rule: the space reserved is
        // the space the units took.
        uint64_t reserved = 0;
        for (const StaticChunk& chunk : StaticChunks()) reserved += chunk.used;
        if (!abandoned && !file_cut_short && !(CompileState & CS_ERROR_SEEN) &&
            reserved != StaticPosition())
            ReportError(msg::CP_05, kStaticSpaceMismatch);
        ReleaseCommonHandles();
        ReleaseModuleNameRecord();
        // A fatal message from GenStop still leaves GenFini to run.
        if (RunProtected(GenStop)) OmfMarkObjectForDeletion();
    }
    GenFini();
}

bool CodegenFinished() {
    return codegen_finished;
}

void ResetCodegenState() {
    CodegenState = 0;
    codegen_finished = false;
    file_cut_short = false;
    UnitsLeftToGenerate = 0;
    ResetOperandStack();
    ClearPlacements();
    ReleaseFileSymbolRefs();
    ResetHostCallbackState();
    ResetUnitDataLocation();
    ResetStaticPosition();
    ResetDebugSymbols();
}
