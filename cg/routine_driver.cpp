// The per-routine driver: when and how the blocks the tree lowering built
// become code.  Without optimisation blocks go out as they close; normally
// the routine is collected and run once through the whole pipeline at its
// end; when memory runs short it goes out as prefixes of blocks, or block
// by block without cross-block optimisation.
#include <cstdint>
#include <cstring>

#include "cg/blocks.h"
#include "cg/flow_edit.h"
#include "cg/host.h"
#include "cg/inline_frames.h"
#include "cg/labels.h"
#include "cg/list_edit.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/progress.h"
#include "cg/routine_phases.h"
#include "cg/stack_guard.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"

namespace {

// The allocation family's phases, named in the phase trace as they run.
#define PHASE(name, ...) (TracePhase(#name), name(__VA_ARGS__))

constexpr uint32_t SW_TRUST_NAMES = 0x20000000;
constexpr uint32_t SW_LOOP_OPTIMISATION = 0x400000;
constexpr uint32_t SW_SCHEDULING = 0x200000;
constexpr uint32_t TSW_NO_REDUNDANT_COMPARES = 0x2000000;
constexpr uint8_t kLabelStartsBlockHere = 0x08;
constexpr uint32_t kEdgeOwnLabel = 0x01;
constexpr uint32_t kEdgeKills = DEST_IS_RESOLVED | DEST_LABEL_DIES;
constexpr uint8_t kClassDestUnknown = 0x20;  // flags3 of the exit block: "Dst?"

// live_valid, partial_started, quick_allocation and prefix_in_progress
// are the allocation family's (cg/allocation.h): its passes read them.
struct DriverState {
    bool dominators_valid;
    bool low_memory_reported;
    OperandName* temp_mark;
};
DriverState state{};
PhaseTrace phase_trace = nullptr;

// The partial-generation save area.
struct RedirectedEdge {
    RedirectedEdge* next;
    uint32_t origin;  // of the edge's block
    uint32_t index;
    LabelHandle* former;
};
struct PartSave {
    BasicBlock* rest;
    BasicBlock* current;
    BasicBlock* last;
    bool block_open;
    BasicBlock* exit;
    RedirectedEdge* edges;
};
PartSave part{};

bool OptimisationOff() {
    return (cg_options.switches & SW_NO_OPTIMISATION) != 0;
}
bool LoopSwitch() {
    return (cg_options.switches & SW_LOOP_OPTIMISATION) != 0;
}

OperandName* TempList() {
    return OperandNameList(N_TEMP);
}

// Unlinks a name from its class list and frees it.
void DropName(OperandName* name) {
    OperandName* head = OperandNameList(name->cls);
    if (head == name) {
        SetOperandNameList(name->cls, name->next);
    } else {
        for (OperandName* n = head; n != nullptr; n = n->next) {
            if (n->next == name) {
                n->next = name->next;
                break;
            }
        }
    }
    FreeOperandName(name);
}

bool HoldsSymbol(const OperandName* temp) {
    return temp->t.symbol != 0;
}

bool IsLoneTemp(const OperandName* temp) {
    return temp->t.alias_ring == temp && (temp->t.temp_flags & ALIAS) == 0;
}

// Names that instructions of the open block may still use stay.
bool OpenBlockHasCode() {
    return routine.block_open && routine.current != nullptr &&
           routine.current->head.next != BlockRing(routine.current);
}

void FreeTempsAfter(OperandName* mark, int32_t block_number, bool any_block) {
    OperandName* n = TempList();
    while (n != nullptr && n != mark) {
        OperandName* next = n->next;
        bool one_block = any_block || n->t.block_id == block_number;
        if ((n->t.usage & USE_IN_OTHER) == 0 && !HoldsSymbol(n) && IsLoneTemp(n) && one_block)
            DropName(n);
        n = next;
    }
}

void ClearVisitBits() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        b->flags &= ~BLOCK_VISITED;
}

void ForceCrossBlockNamesToMemory() {
    for (OperandName* n = TempList(); n != nullptr && n != state.temp_mark; n = n->next) {
        if ((n->t.usage & USE_IN_OTHER) == 0 && !HoldsSymbol(n)) continue;
        OperandName* master = FindMasterTemp(n);
        master->t.usage |= NEEDS_MEMORY | USE_MEMORY;
        FreeConflictsOfName(master);
        // The home of a stack parameter was given the incoming slot when it
        // was declared: it keeps it, and the prologue moves it past the
        // return address with the other stack parameters.
        if ((master->t.usage & HAS_MEMORY) == 0 && master->t.location != kNoStackLocation)
            TakeStackParmSlot(master);
    }
    for (OperandName* n = OperandNameList(N_MEMORY); n != nullptr; n = n->next) {
        n->v.usage |= USE_MEMORY | USE_IN_OTHER;
        FreeConflictsOfName(n);
    }
    state.temp_mark = TempList();
}

}  // namespace

void SetPhaseTrace(PhaseTrace trace) {
    phase_trace = trace;
}
void TracePhase(const char* phase) {
    if (phase_trace != nullptr) phase_trace(phase);
}
bool AreDominatorsValid() {
    return state.dominators_valid;
}

void InitRoutineDriver() {
    state = DriverState{};
    part = PartSave{};
    live_valid = partial_started = quick_allocation = prefix_in_progress = false;
    SetQueueShrinkHook([](uint64_t bytes) {
        return ShrinkCodeQueueForMemory(bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                            : static_cast<uint32_t>(bytes));
    });
}

void BeginRoutineDriver() {
    partial_started = false;
    live_valid = false;
    prefix_in_progress = false;
    quick_allocation = OptimisationOff();
    state.dominators_valid = false;
    state.temp_mark = TempList();
}

bool ShrinkCodeQueueForMemory(uint32_t bytes) {
    if (NoRecoveryDepth() != 0) return false;
    SegmentId code = OmfGetCodeSegment();
    SegmentId previous = OmfSetCurrentSegment(code);
    bool freed = ShrinkCodeQueue(bytes);
    OmfSetCurrentSegment(previous);
    if (!OptimisationOff() && !state.low_memory_reported) {
        state.low_memory_reported = true;
        HostMessage(HostMessageKind::LowMemoryModule, 0);
    }
    return freed;
}

void FreeRoutineNames(OperandName* mark) {
    if (OpenBlockHasCode()) return;
    FreeTempsAfter(mark, 0, true);
    while (OperandName* n = OperandNameList(N_INDEXED)) DropName(n);
    while (OperandName* n = OperandNameList(N_CONSTANT)) DropName(n);
}

void FreeBlockTemps(OperandName* mark, uint32_t block_number) {
    FreeTempsAfter(mark, static_cast<int32_t>(block_number), false);
}

void AppendClosingNop() {
    if (routine.last_block != nullptr)
        AppendInstructionToBlock(routine.last_block, NewNopInstruction());
}

// Requires: def/use sets.  Leaves def/use sets current.
void RunEarlyOptimizations() {
    TracePhase("RunEarlyOptimizations");
    if (OptimisationOff()) {
        FindLoops();
        AppendClosingNop();
        PHASE(ComputeBlockDefUse);
        return;
    }
    LeaOfTempsToConstants();
    SinkIncrements();
    PHASE(RemoveUnusedResults);
    PHASE(MarkNeededInstructions);
    FindLoops();
    CleanUpFlowGraph();
    CsePass(LoopSwitch());
    UseSetConditionCode();
    CleanUpFlowGraph();
    AppendClosingNop();
    if (LoopSwitch()) {
        bool changed = LoopPass(false);
        if (HoistLoopInvariants() || changed) {
            changed = true;
            CsePass(true);
            PHASE(MarkNeededInstructions);
            CoalesceLoopCopies();
        }
        if (InductionVariablePass()) {
            changed = true;
            CsePass(true);
            PHASE(MarkNeededInstructions);
        }
        CleanUpFlowGraph();
        if (LoopPass(true)) {
            CleanUpFlowGraph();
            changed = true;
            CsePass(true);
        }
        if (changed) FoldAllInstructionConstants();
        uint32_t deepest = 0;
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
            if (b->depth > deepest) deepest = b->depth;
        for (uint32_t d = deepest; d >= 1; --d) {
            for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
                if ((b->flags & LOOP_HEADER) && b->depth == d)
                    SplitTempsForLoop(b, b->loop_next, nullptr);
            }
        }
        if (changed) CleanUpFlowGraph();
    }
    SplitConstantMultiplies();
    ConstantsToLeaOfTemps();
    PHASE(ComputeBlockDefUse);
}

// Requires: registers allocated.
void RunLateOptimizations() {
    TracePhase("RunLateOptimizations");
    bool optimise = !OptimisationOff();
    if (optimise) {
        PHASE(RemoveNullInstructions);
        FoldIndexArithmetic();
        PHASE(RemoveNullInstructions);
    }
    FoldSegmentsIntoIndexes();
    if (optimise) {
        RewriteForPentium();
        ScoreboardPass();
        if (!partial_started) HoistRegisterLoads();
        if ((cg_options.target_switches & TSW_NO_REDUNDANT_COMPARES) == 0)
            EliminateRedundantCompares();
    }
    InitFpuGenerateTables();
    if (optimise) {
        PHASE(RemoveNullInstructions);
        if (cg_options.switches & SW_SCHEDULING) {
            live_valid = false;
            ScheduleRoutine();
            PHASE(ComputeLiveInfo);
            live_valid = true;
        }
        FinishPentiumTuning();
    }
    TuneForProcessor();
}

// The whole routine at its end, one call per phase.
static void GenerateWholeRoutine() {
    TracePhase("GenerateWholeRoutine");
    TracePhase("LinkLabelCallReturns");
    LinkLabelCallReturns();
    TracePhase("ResolveEdgeTargets");
    ResolveEdgeTargets();
    TracePhase("RenumberInstructions");
    RenumberInstructions();
    CleanUpFlowGraph();
    PHASE(ComputeBlockDefUse);
    EliminateTailRecursion();
    PHASE(ResetTempUsage, 2);
    PHASE(MarkNeededInstructions);
    ApplySegmentOperands();
    PHASE(ComputeBlockDefUse);
    RunEarlyOptimizations();
    OptimizeConditionCodes();
    TargetHookBeforeSelect();
    if (IsMemoryTight()) {
        GenerateRoutineBlockwise(false);
        return;
    }
    PHASE(ComputeCrossBlockLiveness, true);
    if (LoopSwitch()) SplitLiveRanges();
    DecideFrameOmission();
    PHASE(ComputeLiveRegistersPerInstruction, 0);
    live_valid = true;
    PHASE(RemoveDeadCode);
    ConvertToTwoOperandForm();
    AddSegmentOverrides();
    RunFpuStackPass();
    if (!PHASE(AllocateRegisters, 0)) {
        GenerateRoutineBlockwise(true);
        live_valid = false;
        return;
    }
    CollectEntryFloatParameters();
    HookAfterFloatParameters(0);
    RunLateOptimizations();
    ClearSlotList();
    PHASE(PlaceTempsInFrame, 0, state.temp_mark);
    PlaceRemainingTemps(0);
    PHASE(FreeAllConflicts);
    OrderBlocks();
    state.dominators_valid = ComputeDominators();
    EmitPrologue();
    TracePhase("UnresolveEdgeTargets");
    UnresolveEdgeTargets();
    MergeAdjacentStores();
    EmitProcedureCode();
    if ((routine.proc->flags & kProcEpilogueEmitted) == 0) EmitEpilogue();
    FinishRoutineFrame();
    TracePhase("EndRoutineState");
    EndRoutineState();
    live_valid = false;
    FlushCodeQueueAtRoutineEnd();
}

void GenerateRoutineCode(bool at_end) {
    if (IsInInlineExpansion()) return;
    quick_allocation = OptimisationOff();
    live_valid = false;
    state.dominators_valid = false;
    if (OptimisationOff()) {
        if (!partial_started) {
            ClearSlotList();
            partial_started = true;
        }
        BlipShowTitle(HostSymbolName(routine.proc->symbol));
        EmitRoutineBlocks(false);
        if (routine.proc != nullptr) FreeRoutineNames(state.temp_mark);
        if (IsMemoryShort()) ReleaseAllFreeLists();
        return;
    }
    if (partial_started) {
        if (IsMemoryShort() || at_end)
            GenerateRoutinePartially(at_end);
        else
            SplitLongBlock();
        return;
    }
    if (IsMemoryShort()) {
        ClearSlotList();
        GenerateRoutinePartially(at_end);
        ReleaseAllFreeLists();
        return;
    }
    if (!at_end) {
        SplitLongBlock();
        return;
    }
    GenerateWholeRoutine();
}

// ---- block by block

void DropIdleConflicts() {
    Conflict* c = ConflictList();
    while (c != nullptr) {
        c->flags &= static_cast<uint16_t>(~(CONFLICT_EXCLUDED | CONFLICT_COUNTED));
        OperandName* n = c->name;
        bool idle = c->first == nullptr || (n->v.usage & USE_IN_OTHER) != 0 ||
                    (n->cls == N_TEMP && HoldsSymbol(n)) ||
                    (n->cls == N_MEMORY && n->v.symbol != 0);
        c = idle ? DropConflictsOfName(c) : c->next;
    }
}

void FreeConflictsOfName(OperandName* name) {
    while (Conflict* c = ConflictsOf(name)) FreeConflict(c);
}

Conflict* ExtractBlockConflicts(BasicBlock* block) {
    Conflict* mine = nullptr;
    Conflict* rest = nullptr;
    Conflict** mine_end = &mine;
    Conflict** rest_end = &rest;
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        Conflict**& end = c->start_block == block ? mine_end : rest_end;
        *end = c;
        end = &c->next;
    }
    *mine_end = *rest_end = nullptr;
    SetConflictList(mine);
    return rest;
}

void GenerateRoutineBlockwise(bool allocated) {
    TracePhase("GenerateRoutineBlockwise");
    if (allocated) {
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            for (Instruction* ins = b->head.next; !IsBlockHeader(ins); ins = ins->head.next)
                ins = ForceSegmentOperandToRegister(ins);
        }
    }
    PHASE(DropIdleConflicts);
    OrderBlocks();
    UnresolveEdgeTargets();
    ClearSlotList();
    ProcRecord* proc = routine.proc;
    EmitRoutineBlocks(allocated);
    if (routine.proc == proc && (proc->flags & kProcEpilogueEmitted) == 0) {
        EmitEpilogue();
        PlaceRemainingTemps(0);
        FinishRoutineFrame();
        EndRoutineState();
    }
}

// While a block is generated alone: the rest of the list and the open
// block, which become the routine's again once the block is out.
static struct {
    BasicBlock* rest;
    BasicBlock* last;
    BasicBlock* current;
    bool open;
} emit{};

static void RestoreAfterBlock() {
    routine.current = emit.current;
    routine.block_open = emit.open;
    routine.blocks = emit.rest;
    routine.last_block = emit.rest != nullptr ? emit.last : nullptr;
}

// Blocks go out one at a time and are freed, so no edge may still point at
// a block record: every edge names its destination by label first.
void EmitRoutineBlocks(bool allocated) {
    if (!partial_started && !OptimisationOff()) ReportRoutineOnce(8);
    UnresolveEdgeTargets();
    if (!allocated) RenumberInstructions();
    partial_started = true;
    ProcRecord* proc = routine.proc;
    while (routine.proc == proc && routine.blocks != nullptr) {
        BasicBlock* block = routine.blocks;
        emit.rest = block->next_block;
        emit.last = routine.last_block;
        emit.current = routine.current;
        emit.open = routine.block_open;
        if (emit.rest != nullptr) emit.rest->prev_block = nullptr;
        routine.blocks = routine.last_block = routine.current = block;
        EmitOneBlock(allocated);
        if (routine.proc != proc) return;  // a returning block ended the routine
        FlushCodeQueueAtRoutineEnd();
    }
}

void EmitOneBlock(bool allocated) {
    TracePhase("EmitOneBlock");
    BasicBlock* block = routine.current;
    block->prev_block = block->next_block = nullptr;
    if ((block->cls & CALL_LABEL) && emit.rest != nullptr) block->return_point = emit.rest;
    FoldBlockRingConstants(block);
    ForceCrossBlockNamesToMemory();
    if (allocated) {
        Conflict* rest = ExtractBlockConflicts(block);
        PHASE(AllocateRegisters, 1);
        PHASE(FreeAllConflicts);
        SetConflictList(rest);
    } else {
        ApplySegmentOperands();
        if (!OptimisationOff() && (cg_options.switches & SW_TRUST_NAMES) == 0) {
            PHASE(ComputeBlockDefUse);
            CsePass(false);
            SinkIncrements();
        }
        PHASE(ComputeBlockDefUse);
        PHASE(RemoveUnusedResults);
        // With quick allocation this solves nothing: the block's live-in
        // is what its def/use sets expose.
        PHASE(ComputeCrossBlockLiveness, true);
        PHASE(ComputeLiveRegistersPerInstruction, 1);
        live_valid = true;
        PHASE(RemoveDeadCode);
        ConvertToTwoOperandForm();
        AddSegmentOverrides();
        RunFpuStackPass();
        PHASE(AllocateRegisters, 1);
        PHASE(FreeAllConflicts);
        live_valid = false;
    }
    // The block's edges are hidden while the late passes see it alone.
    uint32_t in_count = block->in_count, edge_count = block->edge_count;
    BlockEdge* in_edges = block->in_edges;
    block->in_count = block->edge_count = 0;
    block->in_edges = nullptr;
    CollectEntryFloatParameters();
    HookAfterFloatParameters(0);
    RunLateOptimizations();
    block->in_count = in_count;
    block->edge_count = edge_count;
    block->in_edges = in_edges;
    if ((routine.proc->flags & kProcPrologueEmitted) == 0) {
        routine.proc->allocatable = GetAllocatableRegisters();
        EmitPrologue();
    }
    PHASE(AssignSlotsForBlock, block->number);
    MergeAdjacentStores();
    uint32_t number = block->number;
    bool returns = (block->cls & RETURN) != 0;
    EmitProcedureCode();
    RestoreAfterBlock();
    // A returning block ends the routine when nothing is left after it.
    if (returns && routine.blocks == nullptr && !OpenBlockHasCode()) {
        PlaceRemainingTemps(0);
        if ((routine.proc->flags & kProcEpilogueEmitted) == 0) EmitEpilogue();
        FinishRoutineFrame();
        EndRoutineState();
        return;
    }
    FreeBlockTemps(state.temp_mark, number);
}

// ---- prefixes

void GenerateRoutinePartially(bool at_end) {
    TracePhase("GenerateRoutinePartially");
    for (;;) {
        if (!at_end && !IsMemoryShort()) return;
        ProcRecord* proc = routine.proc;
        if (!SplitRoutineAtCut()) {
            EmitRoutineBlocks(false);
            if (routine.proc == proc) FreeRoutineNames(state.temp_mark);
            return;
        }
        partial_started = true;
        prefix_in_progress = true;
        CleanUpFlowGraph();
        PHASE(ComputeBlockDefUse);
        RunEarlyOptimizations();
        RestorePartEdges();
        OrderBlocks();
        prefix_in_progress = false;
        partial_started = false;
        EmitRoutineBlocks(false);
        if (routine.proc != proc) return;
        RestoreRoutineAfterPart();
        if (routine.blocks == nullptr) FreeBlockTemps(state.temp_mark, 0);
        if (routine.blocks == nullptr && at_end) return;
    }
}

BasicBlock* SetAsideBlocks(BasicBlock** open) {
    *open = prefix_in_progress && part.block_open ? part.current : nullptr;
    return prefix_in_progress ? part.rest : nullptr;
}

bool SplitRoutineAtCut() {
    if (routine.blocks == nullptr || (cg_options.switches & SW_TRUST_NAMES) == 0) return false;
    if (!LinkLabelCallReturns()) return false;
    ResolveEdgeTargets();
    ClearVisitBits();
    BasicBlock* candidate = nullptr;
    BasicBlock* closing = nullptr;
    uint32_t open = 0;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        if (b != routine.blocks && b->label != nullptr && (b->label->flags & kLabelStartsBlockHere))
            break;
        if (b == routine.blocks || (b->edges[0].flags & kEdgeOwnLabel)) {
            if (open == 0) candidate = b;
        } else {
            b->flags |= BLOCK_VISITED;
            ++open;
        }
        for (uint32_t i = 0; i < b->edge_count; ++i) {
            BlockEdge& e = b->edges[i];
            if ((e.flags & kEdgeKills) != kEdgeKills) continue;
            if (!(e.destination.block->flags & BLOCK_VISITED)) continue;
            e.destination.block->flags &= ~BLOCK_VISITED;
            if (--open == 0) closing = b->next_block;
        }
    }
    ClearVisitBits();
    BasicBlock* cut = closing != nullptr     ? closing
                      : candidate != nullptr ? candidate
                                             : routine.blocks;
    if (cut == routine.blocks) cut = cut->next_block;
    if (cut == nullptr) {
        UnresolveEdgeTargets();
        return false;
    }
    part.current = routine.current;
    part.block_open = routine.block_open;
    part.last = routine.last_block;
    part.rest = cut;
    part.edges = nullptr;
    // The prefix ends in an exit block that stands for everything after it.
    BasicBlock* before = cut->prev_block;
    BasicBlock* exit = NewBlock(nullptr, 1);
    exit->edge_count = 0;
    exit->flags3 = kClassDestUnknown;
    exit->number = before->number + 1;
    exit->origin = UINT32_MAX;  // last in creation order
    before->next_block = exit;
    exit->prev_block = before;
    cut->prev_block = nullptr;
    routine.last_block = exit;
    part.exit = exit;
    uint32_t cut_origin = cut->origin;
    for (BasicBlock* b = routine.blocks; b != exit; b = b->next_block) {
        for (uint32_t i = 0; i < b->edge_count; ++i) {
            BlockEdge& e = b->edges[i];
            bool resolved = (e.flags & DEST_IS_RESOLVED) != 0;
            if (resolved && e.destination.block->origin < cut_origin) continue;
            auto* r = static_cast<RedirectedEdge*>(AllocCgMemory(sizeof(RedirectedEdge)));
            LabelHandle* former = resolved ? e.destination.block->label : e.destination.label;
            *r = RedirectedEdge{part.edges, b->origin, i, former};
            part.edges = r;
            if (resolved) RemoveInputEdge(&e);
            e.destination.block = exit;
            e.flags |= DEST_IS_RESOLVED;
            e.next_source = exit->in_edges;
            exit->in_edges = &e;
            ++exit->in_count;
        }
    }
    if (exit->in_count == 0) {
        before->next_block = nullptr;
        routine.last_block = before;
        FreeBlockRecord(exit);
        part.exit = nullptr;
    }
    // Edges from the rest into the prefix get their labels back.
    for (BasicBlock* b = cut; b != nullptr; b = b->next_block) {
        for (uint32_t i = 0; i < b->edge_count; ++i) {
            BlockEdge& e = b->edges[i];
            if (!(e.flags & DEST_IS_RESOLVED)) continue;
            if (e.destination.block->origin >= cut_origin) continue;
            BasicBlock* target = e.destination.block;
            RemoveInputEdge(&e);
            e.destination.label = target->label;
            e.flags &= ~DEST_IS_RESOLVED;
        }
    }
    BasicBlock* head = routine.blocks;
    head->cls |= LABEL_REFERENCED;
    // A new entry block takes over the head's label; the head gets a fresh one.
    BasicBlock* entry = NewBlock(head->label, 1);
    entry->cls = JUMP | LABEL_REFERENCED;
    entry->head.line_num = head->head.line_num;
    entry->number = head->number;
    entry->origin = 0;  // first in creation order
    head->label = MakeCodeLabel();
    entry->edge_count = 1;
    entry->edges[0].destination.block = head;
    entry->edges[0].flags = DEST_IS_RESOLVED;
    entry->edges[0].next_source = head->in_edges;
    head->in_edges = &entry->edges[0];
    ++head->in_count;
    entry->next_block = head;
    head->prev_block = entry;
    routine.blocks = entry;
    // The rest is not the routine's list while the prefix is generated.
    routine.current = nullptr;
    routine.block_open = false;
    return true;
}

void RestorePartEdges() {
    while (RedirectedEdge* r = part.edges) {
        part.edges = r->next;
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            if (b->origin != r->origin || r->index >= b->edge_count || b == part.exit ||
                b == routine.blocks)
                continue;
            BlockEdge& e = b->edges[r->index];
            if (e.flags & DEST_IS_RESOLVED) RemoveInputEdge(&e);
            e.destination.label = r->former;
            e.flags &= ~DEST_IS_RESOLVED;
            break;
        }
        FreeCgMemory(r, sizeof(RedirectedEdge));
    }
    // Every edge has its destination back: the exit block goes.
    if (BasicBlock* exit = part.exit) {
        if (exit->prev_block != nullptr) exit->prev_block->next_block = exit->next_block;
        if (routine.last_block == exit) routine.last_block = exit->prev_block;
        while (exit->head.next != BlockRing(exit)) FreeInstruction(exit->head.next);
        FreeBlockRecord(exit);
        part.exit = nullptr;
    }
}

void RestoreRoutineAfterPart() {
    routine.blocks = part.rest;
    routine.current = part.current;
    routine.block_open = part.block_open;
    routine.last_block = part.rest != nullptr ? part.last : nullptr;
    if (routine.blocks != nullptr) routine.blocks->prev_block = nullptr;
    part.exit = nullptr;
    ResolveEdgeTargets();
}
