// What the code generator core asks of the x86 back end: selection, register
// tables, operand descriptors and instruction building, calls, x87 stack,
// frames, the object-code queue.  The back end implements these; the core's
// own library does not link it (programs do).
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

// Forms the boundary where the core hands trees, descriptors and instructions to the x86 side. The
// record types are just declared here, so the core passes pointers and reads a descriptor through
// the GetDesc accessors. A descriptor describes a value or address that may not have been computed
// yet; placing it in a name can emit instructions and change the descriptor itself. Names obtained
// that way serve as the operands of instructions.
struct OperandDesc;
struct CallRecord;
struct FlowValue;
struct SelectRecord;
struct ChoiceRecord;
struct TreeNode;

// Descriptor kinds and address classes the dumps print.
enum DescKind : uint8_t { NF_ADDR, NF_NAME, NF_CONS, NF_BOOL, NF_INS };
// These numbers are independent of the fold table's order: CL_GLOBAL_INDEX is 7 here but index 1
// there, and FoldClassIndex translates between them. A new class falls into that function's
// default, index 8, unless it gets a case of its own.
enum AddressClass : uint8_t {
    // The address of a memory name plus a displacement, which is added to the offset the name
    // already has.
    CL_ADDR_GLOBAL,
    // The address of a temporary; the displacement selects a part inside it.
    CL_ADDR_TEMP,
    // The register part is held in base rather than in name. As an operand it becomes the index,
    // while refers_to supplies the base.
    CL_POINTER,
    // For this class and CL_VALUE4 the value is what name holds, so moving it to a name hands that
    // name back. Used as an address, it is first loaded into a temporary.
    CL_VALUE2,
    CL_VALUE4,
    // After folding, a constant from -32768 to 32767 whose type has at most 4 bytes. Shift counts
    // folded into an address must have this class and lie between 0 and 8.
    CL_CONS2,
    // Constants outside those limits: 40000 lands here, and so does 5 when its type is 8 bytes
    // long.
    CL_CONS4,
    // The index is in name and the base in base, where the base is not a temporary.
    CL_GLOBAL_INDEX,
    // The same layout with a temporary as base. SetIndexClass chooses between the two, so run it
    // again when the base changes.
    CL_TEMP_INDEX,
    // A temporary in name plus a displacement. With displacement 0 the value is simply the
    // temporary, and no instruction is needed to obtain it.
    CL_TEMP_OFFSET
};

// ---- Start and stop
void InitFpuStackSize();
void InitRegisterTables();
void InitCodeQueue();
void ClearRtLabelCache();
void TargetHookAtStart();
void TargetHookAtStop();
void TargetHookBeforeSelect();
void DefineTargetTypeAliases();
void FlushCodeQueueAtStop();
void FlushCodeQueueAtRoutineEnd();
void FreeAllLabels();

// Descriptors live in the code generator's memory, which each GenInit
// starts anew: their pool must not outlive it.
void InitOperandDescs();

// ---- Memory-recovery hooks (true when memory was given back)
bool FreeSchedLinkPool();
bool ReleaseOperandDescFreeList();
bool ReleaseQueueEntryFreeList();
bool ShrinkCodeQueue(uint32_t bytes);
void SuspendOomRecovery();
uint32_t ResumeOomRecovery(uint32_t value);

// ---- Registers
RegisterSet AddRegisterAliases(RegisterSet set);
TypeClass ClassifyRegisterSet(RegisterSet set);
RegisterSet GetAllocatableRegisters();
RegisterSet GetFixedRegisters();
RegisterSet GetFrameBaseRegister();
RegisterSet GetStackPointerRegister();
RegisterSet GetStructReturnRegister();
RegisterSet GetReturnRegister(TypeClass type_class, bool no_fpu);
RegisterSet GetLowPartOfRegister(RegisterSet set);
RegisterSet GetHighPartOfRegister(RegisterSet set);
RegisterSet LowPartOfRegister(RegisterSet set);
RegisterSet HighPartOfRegister(RegisterSet set);
RegisterSet LowRegisterOfPair(RegisterSet set);
RegisterSet HighRegisterOfPair(RegisterSet set);
uint8_t GetSegmentRegisterList();
uint8_t IntersectRegisterLists(uint8_t class_a, uint8_t class_b);
uint8_t IntersectWithIndexList(uint8_t list, TypeClass type_class, bool flag);
bool IsIndexRegisterForClass(RegisterSet set, TypeClass type_class, bool flag);
bool IsIndexRegister(RegisterSet set, bool flag);
bool IsRegisterForClass(RegisterSet set, TypeClass type_class);
bool IsSegmentRegisterSet(RegisterSet set);
bool IsStackPointerName(const OperandName* name);
const uint8_t* RegClassRow(uint8_t rg_class);
void InitConflictRegisterSets();

// ---- Operand descriptors
OperandDesc* MakeConstDesc(DecimalValue* value, const TypeRecord* type);
OperandDesc* MakeFloatConstOperandDesc(const char* text, const TypeRecord* type);
OperandDesc* MakeIntConstOperandDesc(int32_t value, const TypeRecord* type);
OperandDesc* MakeInt64ConstOperandDesc(uint32_t low, uint32_t high, const TypeRecord* type);
// The caller has to dispose of the new descriptor. MoveDescToName, for example, makes one as
// scratch, transfers its fields and then frees it.
OperandDesc* MakeOperandDescFromName(OperandName* name, const TypeRecord* type);
OperandDesc* MakeRegisterOperandDesc(const TypeRecord* type, RegisterSet registers);
OperandDesc* MakeSymbolOperandDesc(int kind, uintptr_t symbol_or_handle, const TypeRecord* type);
OperandDesc* MakeTempOperandDesc(OperandName* temp, const TypeRecord* type);
OperandDesc* MakeTempPointerDesc(OperandName* temp);
OperandDesc* MakeFlowValue(OperandDesc* desc, const TypeRecord* type);
OperandDesc* MakeTestFlow(OperandDesc* desc, LabelHandle* routine_label);
OperandName* MakeDescName(OperandDesc* desc);
OperandDesc* EvaluateToName(OperandDesc* desc);
OperandDesc* DuplicateOperandDesc(OperandDesc* desc);
OperandDesc* CopyOperandDesc(OperandDesc* desc);
// The folding routines call this on their operands once the result has been built, so a caller
// must not touch operands passed to a fold that succeeded.
void DiscardOperandDesc(OperandDesc* desc);
void ReleaseOperandDesc(OperandDesc* desc);
void FlagDescResult(OperandDesc* desc);
bool NeedsPointerConversion(const OperandDesc* desc, const TypeRecord* type);
int NeedsTypeConversion(const TypeRecord* a, const TypeRecord* b);
void SpillLiveDescs(void* a, void* p);
// The descriptor's kind and, for constants, its name (the core's leaves).
DescKind GetDescKind(const OperandDesc* desc);
// Do not hold on to this across a call that places the descriptor: a flow value put into a name
// changes its type to the default integer type.
const TypeRecord* GetDescType(const OperandDesc* desc);
// A constant keeps its value both as a name and as an offset. Code that alters the offset has to
// make a new name too, as the address folder does after adding two constants.
OperandName* GetDescConstName(const OperandDesc* desc);
// What the dumps print of a descriptor: its name and address class.
OperandName* GetDescName(const OperandDesc* desc);
// Check the kind first. The operand code looks at the class for NF_ADDR and NF_CONS, and handles
// names, flow values and pending instructions by kind alone.
AddressClass GetDescAddressClass(const OperandDesc* desc);

// ---- Building
OperandDesc* BuildAssignment(OperandDesc* destination, OperandDesc* source, const TypeRecord* type);
OperandDesc* BuildBinaryOp(TreeOperator op, OperandDesc* left, OperandDesc* right,
                           const TypeRecord* type, bool fold);
OperandDesc* BuildBinaryOpInTemp(TreeOperator op, OperandDesc* destination, OperandDesc* source,
                                 const TypeRecord* type, const TypeRecord* assignment_type);
OperandDesc* BuildCompareBranch(TreeOperator op, OperandDesc* left, OperandDesc* right,
                                LabelHandle* routine_label, const TypeRecord* type);
void BuildControlFlow(TreeOperator op, OperandDesc* flow, LabelHandle* label, bool generate);
void EmitFlowControl(TreeOperator op, OperandDesc* flow, LabelHandle* label);
OperandName* BuildJumpTableAddress(LabelHandle* table, OperandName* selector);
// Ensures that the value ends up in the given name, with a move if it was placed elsewhere. With a
// null name the descriptor is evaluated and no move follows. The descriptor may come back altered:
// a pending instruction, for instance, turns into a plain name.
void BuildMoveToName(OperandDesc* desc, OperandName* name);
void BuildReturnValue(OperandDesc* desc, const TypeRecord* type);
OperandDesc* ConvertOperand(TreeOperator op, OperandDesc* desc, const TypeRecord* type);
OperandDesc* ConvertOperandType(OperandDesc* desc, const TypeRecord* type);
OperandDesc* PlaceFlowTargets(TreeOperator op, OperandDesc* left, OperandDesc* right);
void ResolveFlowToFallThrough(OperandDesc* flow);
// Null means that nothing was folded: another operator, a node that is not a constant, a constant
// without a decimal value, or a target with neither a type class nor the floating attribute. On
// success a new leaf is returned. The constant passed in is not freed on either path, so it
// remains the caller's.
TreeNode* FoldConstantConversion(TreeOperator op, TreeNode* constant, const TypeRecord* type);

// ---- Calls, routines and frames
CallRecord* NewCallRecord(OperandDesc* routine, const TypeRecord* result_type, AuxRecord* aux);
void AddCallParameter(CallRecord* call, OperandDesc* desc);
OperandDesc* BuildCallSequence(CallRecord* call, bool value_wanted, bool has_aux);
const TypeRecord* SelectParmType(CallRecord* call, const TypeRecord* type,
                                 uint32_t convention_flags);
void MarkCallPreservedMemory(uintptr_t address_base, const TypeRecord* parm_type);
void BeginRoutine(SymbolRef routine, const TypeRecord* return_type);
void DeclareParm(SymbolRef symbol, const TypeRecord* type);
void DeclareAutoVariable(SymbolRef symbol, const TypeRecord* type);
LabelHandle* GetCurrentRoutineLabel();
// The open block's label (a block is started when none is open): where a
// condition's test begins.
LabelHandle* GetCurrentBlockLabel();
void DecideFrameOmission();
void EmitPrologue();
void EmitEpilogue();
// The routine's last block is out: its frame is complete.
void FinishRoutineFrame();
void EmitProcedureCode();
void ResetStackAdjustState();
void SaveStackDepth();
void RestoreStackDepth();
void ReloadFrameBase(uint32_t level);
uint32_t WordsToBytes(uint32_t words);
int32_t GetSlotFrameOffset(const OperandName* temp);
void PlaceTempInFrame(OperandName* temp, int32_t size);
void TurnEntryStoresIntoPushes();
void PlaceBigLabel(LabelHandle* label);
// The push depth at a block's start (its recorded depth, plus the return
// address of a label invocation); a name's frame offset as inline code sees it.
void SetBlockPushDepth(const BasicBlock* block);
int32_t GetFrameOffsetOfName(const OperandName* name);
void FlushIfMemoryLow();

// ---- Choice values
ChoiceRecord* NewChoiceRecord();
void InitChoiceRecord(ChoiceRecord* choice, const TypeRecord* type);
void FreeChoiceRecord(ChoiceRecord* choice);
void SetChoiceValue(ChoiceRecord* choice, OperandDesc* value);
void StartChoiceValue(TreeNode* patch_node);

// ---- Instructions
const SelectionEntry* SelectTableEntry(Instruction* ins, void* out, int a);
void ReselectTableEntry(Instruction* ins);
int ReselectAllEntries(int a);
bool DoesInsGenerateCode(const Instruction* ins);
void MarkInsNoCode(Instruction* ins);
int LookupOpcodeOperandCount(const Instruction* ins);
bool InsDependsOn(const Instruction* a, const Instruction* b);
void SwapOperands(Instruction* ins);
void SwapCompareOperands(Instruction* ins);
void ReplaceInstructionOperand(Instruction* ins, OperandName* old_name, OperandName* new_name);
bool FoldAddressOfToConstant(Instruction* ins);
uint32_t GetIndexScale(uint16_t x_flags);
OperandName* MakeLowHalfOperand(OperandName* op, TypeClass type_class);
OperandName* MakeHighHalfOperand(OperandName* op, TypeClass type_class);
OperandName* MakeSegmentOfOperand(OperandName* op);
OperandName* AllocTempForType(const TypeRecord* type);
bool IsFpuStackCandidate(const OperandName* name);
bool IsFpuStackTemp(const OperandName* name);
OperandName* ClearFpuStackCandidate(OperandName* name);
int UsesFpuStack(const Instruction* ins);
bool IsFloatTypeChange(const Instruction* ins);
bool IsTunedLogicOpcode(uint32_t value);
bool IsIndexFormLegal(Instruction* ins, int operand);
bool NeedsSegmentRegister(const OperandName* name);

// ---- Whole-routine passes
void AddSegmentOperand(Instruction* ins);
void AddSegmentOverrides();
void ApplySegmentOperands();
void CopySegmentOperand(const Instruction* from, Instruction* to);
void DropSegmentIfResultCovers(Instruction* ins);
void DropSegmentIfOperandCovers(Instruction* ins, int index);
Instruction* ForceSegmentOperandToRegister(Instruction* ins);
void FoldSegmentsIntoIndexes();
void ConvertToTwoOperandForm();
void ClearBlockFlags(uint32_t bits);
void CollectEntryFloatParameters();
uint32_t HookAfterFloatParameters(uint32_t x);
uint32_t InitFpuGenerateTables();
void RunFpuStackPass();
void RepeatUntilStable(void* loop);
void RemoveShadowTemp(OperandName* name);
void SplitConstantMultiplies();
void SplitTempsForLoop(BasicBlock* header, BasicBlock* loop_list, void (*callback)(void));
uint32_t TuneForProcessor();
bool RewriteForPentium();
void FinishPentiumTuning();
bool UseSetConditionCode();
void OptimizeConditionCodes();
void ScheduleRoutine();

// ---- Labels, run-time routines and SELECT
void MarkLabelDone(LabelHandle* label);
void QueueLabelDone(LabelHandle* label);
void QueueAllLabelsDone();
LabelHandle* ReleaseLabel(LabelHandle* label);
const char* GetRtRoutineName(uint32_t routine);
uint32_t CostOfCompareChain(SelectRecord* select, uint32_t runs);
uint32_t CostOfJumpTable(SelectRecord* select);
uint32_t CostOfScanTable(SelectRecord* select);
LabelHandle** EmitJumpTable(void* ranges, int32_t low, int32_t high, LabelHandle* other);
LabelHandle** EmitScanTable(void* ranges, int32_t high, LabelHandle* other, TypeCode value_type,
                            TypeCode select_type);
void AddSelectJumpInstruction(OperandName* table_address, TypeClass type_class);
TypeCode SizeClassOfSelectType(OperandDesc* selector, bool is_signed);
void EmitAuxInlineCode(const void* code);
