// Def/use sets, dead code, conflicts and live ranges, live-register
// information, register allocation with its cost model, calling
// conventions and stack slots for temporaries: the phases between the
// finished flow graph and the back end's emission.
#pragma once

#include <cstdint>
#include <string>

#include "cg/cg_records.h"

// ---- The routine driver's state these phases read (the driver owns it)
extern bool live_valid;       // the instructions' live sets are current
extern bool partial_started;  // part of the routine has been generated
extern bool quick_allocation; // optimisation off: no cost model, no partial ranges
extern bool prefix_in_progress;

// ---- Def/use sets of a block
struct CrossBits {
    uint32_t w[4];
};

struct DefUseRecord {
    CrossBits live_in;
    CrossBits live_out;
    CrossBits defined;
    CrossBits used;
    CrossBits call_clobbered;
    CrossBits load_at_entry;
    CrossBits store_at_exit;
};

// Per-block scratch bits of a name while its block is scanned.
inline constexpr uint16_t SCRATCH_USED_AFTER_DEF = 0x01;
inline constexpr uint16_t SCRATCH_EXPOSED = 0x02;
inline constexpr uint16_t SCRATCH_DEFINED = 0x04;
inline constexpr uint16_t SCRATCH_ADDRESS = 0x08;

void ComputeBlockDefUse();
bool IsTempCoveredByParts(OperandName* temp);
// Gives a block's def/use record back (the block is being freed).
void FreeBlockDefUse(BasicBlock* block);

// ---- Dead code and needed instructions
inline constexpr uint8_t INS_NEEDED = 0x01;
inline constexpr uint8_t INS_KEEP = 0x20;

uint8_t OperationProperties(uint8_t opcode);
bool HasSideEffects(const Instruction* ins);
bool TouchesVolatileOperand(const Instruction* ins);
bool IsSameStorage(const OperandName* a, const OperandName* b);
void MarkNeededInstructions();
void MarkNeededKeepingCode();
void MarkNeededInLoops();
void RemoveUnusedResults();
void RemoveDeadCode();
void RemoveNullInstructions();
// Frees every instruction after `from` (a block header: the whole block)
// that generates no code, has no side effects and is an operation 1 to 46.
void DeleteNoCodeInstructionsAfter(Instruction* from);

// ---- Conflicts and live ranges
Conflict* NewConflict(OperandName* name);
Conflict* FindOrCreateConflict(OperandName* name, BasicBlock* block, Instruction* ins);
Conflict* ExtendConflictRange(OperandName* name, BasicBlock* block, Instruction* ins);
Conflict* FindConflictAt(Instruction* ins, OperandName* name);
uint8_t RestrictConflictClass(Instruction* ins, OperandName* name, uint8_t list);
uint8_t RestrictToSegmentRegisters(Instruction* ins, OperandName* name);
uint8_t RestrictConflictClassForType(Instruction* ins, OperandName* name, bool flag);
void FreeConflict(Conflict* conflict);
void FreeAllConflicts();
void ResetConflictList();
bool ReleaseConflicts();
Conflict* ConflictList();
void SetConflictList(Conflict* head);

void BuildOverlapTree(Conflict* conflict);
void BuildOverlapTreeIfAliased(Conflict* conflict);
void FreeOverlapTree(OverlapTree* node);
bool ReleaseOverlapNodes();
void ResetOverlapPools();

uint8_t NameRangesOverlap(const OperandName* a, const OperandName* b);
uint8_t MayOverlap(const OperandName* x, const OperandName* y);
uint8_t IsReadOnlyOperand(const OperandName* op);
uint8_t CallMayTouchOperand(const Instruction* ins, const OperandName* op, bool flag);
uint8_t InstructionMayModify(const Instruction* ins, const OperandName* op);
uint8_t IsOperandVolatile(const OperandName* op);

uint8_t SubstituteOperand(OperandName** slot, OperandName* a, OperandName* b);
void ReplaceOperandInRegion(OperandName* a, OperandName* b);
// Regions are blocks whose `number` equals this.
extern uint32_t current_region;

// ---- Live-register information
void ComputeCrossBlockLiveness(bool create);
uint8_t ReassignCrossBlockBits();
void ComputeLiveRegistersPerInstruction(int a);
void ComputeLiveInfo();
void UpdateLiveInfoAt(Instruction* first, Instruction* last);
void ComputeBlockLiveSets(Instruction* stop, Instruction* start, BasicBlock* block);
void AllocWithinBlockBit(Conflict* conflict, BasicBlock* block);
void ShiftCrossBit(uint32_t bit[4]);
// Does the block reach the next one without an edge (a compare outcome
// numbered 2, or no edges and no return)?
bool FallsThrough(const BasicBlock* b);
// The union of the cross-block bits given to memory names.
const CrossBits& MemoryVariableSet();

// ---- Register allocation
extern RegisterSet UsedRegisters;
extern uint32_t ShadowSavingsMax;
// A temporary that stands for a memory variable (its symbol is the name).
bool IsShadowTemp(const OperandName* name);
void ClearConflictBitsInRange(Conflict* conflict);
void InitAllocationState();

uint8_t AllocateRegisters(int a);
Conflict* AssignConflictRegister(Conflict* conflict, bool force, OperandName* name);
RegisterSet ChooseRegister(Conflict* conflict, OverlapTree* node, RegisterSet excluded, bool force);
int CheckRegisterAcrossRange(Conflict* conflict, RegisterSet reg, OperandName* member);
int32_t ScoreRegisterChoice(Conflict* conflict, RegisterSet reg, OverlapTree* node, int depth);
uint8_t ApplyRegisterToConflict(Conflict* conflict, OverlapTree* node, RegisterSet reg,
                                bool flag);
void ComputeInterference(Conflict* conflict);
void SendConflictToMemory(Conflict* conflict);
Conflict* DropConflictsOfName(Conflict* conflict);
uint8_t TryConflictRegister(Conflict* conflict, RegisterSet reg, OperandName* name);
void ResetTempUsage(uint16_t bits);
bool CompareNameParts(const OperandName* a, const OperandName* b);
RegisterSet RegisterForPart(const OverlapTree* node, const OperandName* part, RegisterSet reg);
OperandName* MakePartRegName(const OverlapTree* node, const OperandName* part, RegisterSet reg);
void RewriteIndexWithRegister(Instruction* ins, const OverlapTree* node, OperandName** indexed,
                              RegisterSet reg);
bool SplitAliasedTemporaries();

// ---- Cost model and savings (InitCostWeights, WeightByLoopDepth: cost_weights.h)
void ComputeRegisterSavings(Conflict* conflict);
void AdjustSavings();
uint8_t IsWorthAssigning(Conflict* conflict, RegisterSet reg);
void PropagateBlockRegisterSets(Conflict* conflict);
// Sums a block's weighted benefit or cost into a 64-bit total.
uint64_t WeightedCost64(uint32_t cost, const BasicBlock* block);

// ---- Calling conventions
TypeClass LoadCallConvention(SymbolRef symbol, const TypeRecord* return_type,
                             CallConvention* conv);
void CheckReturnRegister(CallConvention* conv, const TypeRecord* return_type,
                         TypeClass type_class, SymbolRef symbol);
RegisterSet GetCallModifiedRegisters(const CallConvention* conv);
RegisterSet GetPreservedRegisters();
RegisterSet GetRegistersToSave();
TypeClass SetupRoutineConvention(const TypeRecord* return_type);
void FreeCallConvention(CallConvention* conv);
// The routine's used-register word (the back end keeps it).
extern RegisterSet routine_used_registers;

// ---- Argument and parameter chains
void LinkArgumentToCall(Instruction* call, Instruction* move);
void LinkParameterMove(Instruction* move);

// ---- Stack slots for temporaries
void PlaceTempsInFrame(int a, OperandName* saved);
void AssignAllTempSlots(OperandName* saved);
void AssignTempStackSlot(OperandName* temp);
void EnsureTempStackSlot(OperandName* name);
void ShareSlotWithAliases(OperandName* temp);
// A temporary that already has a frame location (a stack parameter or its
// home) takes it: HAS_MEMORY and STACK_PARM over its alias ring.
void TakeStackParmSlot(OperandName* temp);
void AssignSlotsForBlock(uint32_t block_number);
uint32_t PlaceRemainingTemps(int a);
uint32_t CheckTempHomes(int a);
void CountTempReferences();
void ClearSlotList();

// ---- Dumps
std::string DumpConflicts();
std::string DumpSavings();

// ---- Back-end services these phases call beyond cg/x86/back_end.h
const RegisterSet* GetRegisterList(uint8_t n);
uint8_t AllocationListOf(TypeClass type_class);

// ---- Shared views of names (memory names and temporaries share their
// leading fields, so either body reads them)
inline bool IsVariableName(const OperandName* n) {
    return n != nullptr && (n->cls == N_MEMORY || n->cls == N_TEMP);
}
inline uint16_t& UsageOf(OperandName* n) {
    return n->v.usage;
}
inline uint16_t UsageOf(const OperandName* n) {
    return n->v.usage;
}
inline uint16_t& ScratchOf(OperandName* n) {
    return n->v.scratch;
}
inline Conflict*& ConflictsOf(OperandName* n) {
    return n->v.conflicts;
}
// The variable a reference stands for: a temporary's master, a memory
// name itself, null for other classes.
OperandName* VariableOf(OperandName* n);
// Does an operand or the result (an indexed name: its index) stand for the
// variable?
bool InsNamesVariable(const Instruction* ins, const OperandName* var);
// The temporary of a TMPADDR constant, or null.
OperandName* TempOfAddress(const OperandName* n);
inline bool IsCallOpcode(uint8_t op) {
    return op == 42 || op == 55;
}
inline bool IsCompareBranchOpcode(uint8_t op) {
    return op >= 47 && op <= 54;
}
inline bool CrossEmpty(const uint32_t w[4]) {
    return (w[0] | w[1] | w[2] | w[3]) == 0;
}
inline bool CrossMeets(const uint32_t a[4], const uint32_t b[4]) {
    return ((a[0] & b[0]) | (a[1] & b[1]) | (a[2] & b[2]) | (a[3] & b[3])) != 0;
}
inline void CrossOr(uint32_t a[4], const uint32_t b[4]) {
    for (int i = 0; i < 4; ++i) a[i] |= b[i];
}
inline void CrossClear(uint32_t a[4], const uint32_t b[4]) {
    for (int i = 0; i < 4; ++i) a[i] &= ~b[i];
}
inline bool TempIsAlone(const OperandName* t) {
    return t->t.alias_ring == t;
}
