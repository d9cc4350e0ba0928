// Operand descriptors and the instruction builder: the value of each
// translated tree node on its way to an operand, the address folds, the
// instructions and blocks built from them, the stack bookkeeping and calls.
#pragma once

#include <cstdint>
#include <string>

#include "cg/cg_records.h"
#include "cg/x86/back_end.h"
#include "cg/x86/proc_frame.h"

// A descriptor; a condition still held as a branch (NF_BOOL) uses the same
// record but is never on the live list.
struct OperandDesc {
    uint16_t kind;
    OperandDesc* next;  // the live list, newest first
    const TypeRecord* type;
    uint8_t cls;
    uint8_t flags;
    uint8_t flags2;
    OperandName* name;     // the name, or for the index classes the index
    Instruction* pending;  // NF_INS: the instruction whose result is still open
    OperandName* base;
    int32_t offset;
    OperandName* refers_to;
    uint32_t alignment;
    // NF_BOOL: the label slots of the true and false edges, the entry label.
    LabelHandle** true_slot;
    LabelHandle** false_slot;
    LabelHandle* entry;
};

// Descriptor flags.
inline constexpr uint8_t DESC_VOLATILE = 0x04;
inline constexpr uint8_t DESC_CALL_ARG = 0x08;
inline constexpr uint8_t DESC_ARG_CROSSED = 0x10;
inline constexpr uint8_t DESC_RETYPED = 0x20;
inline constexpr uint8_t DESC_PASS_ON = 0x80;

// Internal errors of the builder.
inline constexpr uint32_t IE_DESCS_ALIVE = 3;
inline constexpr uint32_t IE_DESC_KIND = 24;
inline constexpr uint32_t IE_ARG_NOT_PENDING = 43;
inline constexpr uint32_t IE_STACK_POINTER_ADJUST = 77;
inline constexpr uint32_t IE_NO_REGISTER_LEAF = 78;
inline constexpr uint32_t IE_RESERVED_SLOT_SIZE = 133;

// ---- Pool and live list
void InitOperandDescs();
bool ReleaseOperandDescPool();
OperandDesc* NewOperandDesc();
void FreeOperandDesc(OperandDesc* desc);
// The live descriptors, newest first, and how many there are.
OperandDesc* LiveOperandDescs();
int CountLiveOperandDescs();
OperandDesc* NewFlowRecord();
void FreeFlowRecord(OperandDesc* flow);

// ---- Constructors
OperandDesc* MakeTempDesc(OperandName* temp, const TypeRecord* type);
OperandDesc* MakeRegDesc(RegisterSet set, const TypeRecord* type);
OperandDesc* MakeStackPointerDesc(const TypeRecord* type);
OperandDesc* MakePendingDesc(Instruction* ins, const TypeRecord* type);
OperandDesc* MakeSymbolDesc(uint8_t mem_class, SymbolRef symbol, const TypeRecord* type);
OperandName* MakeOuterSymbolName(SymbolRef symbol, int level);
OperandDesc* MakeOperandDescOfKind(OperandName* name, const TypeRecord* type);

// ---- Conversions
OperandName* MakeDescNameAt(OperandDesc* desc, TypeClass type_class);
OperandDesc* ResolvePendingDesc(OperandDesc* desc);
OperandDesc* MaterialiseDescAddress(OperandDesc* desc);
OperandName* EnsureTempValue(OperandName* name, TypeClass type_class);
OperandName* MoveToNewTemp(OperandName* name, TypeClass type_class);
OperandDesc* ConvertDescToTempValue(OperandDesc* desc);
OperandDesc* LoadDescPending(OperandDesc* desc);
OperandDesc* ReloadDescAsType(OperandDesc* desc, const TypeRecord* type);
void CopyDescContents(const OperandDesc* from, OperandDesc* to);
void RestoreDescFields(const OperandDesc* saved, OperandDesc* desc);
OperandName* EnsureName(OperandName* name, TypeClass type_class);
void FlagDescResultAlt(OperandDesc* desc);
bool IsDescPairFoldable(const OperandDesc* a, const OperandDesc* b);
void AddDescOffset(OperandDesc* desc, TypeClass type_class);
OperandName* LoadDescBase(OperandName* indexed, OperandName* target, const TypeRecord* type);
// The descriptor dump.
std::string DumpOperandDesc(const OperandDesc* desc);

// ---- Address folding
void SetIndexClass(OperandDesc* desc);
void LoadBaseIntoTemp(OperandDesc* desc);
void EmitIndexAdd(OperandDesc* desc, OperandName* a, OperandName* b);
bool CanFoldAdd(const OperandDesc* a, const OperandDesc* b, const TypeRecord* type);
OperandDesc* FoldAddressAdd(OperandDesc* a, OperandDesc* b, const TypeRecord* type);
bool IsSmallShiftConstant(const OperandDesc* desc);
bool CanFoldShiftIntoIndex(const OperandDesc* desc, const OperandDesc* count);
bool ShiftFits(int32_t displacement, int32_t count, int32_t* shifted);
OperandDesc* FoldAddressShift(OperandDesc* a, OperandDesc* count, const TypeRecord* type);
bool CanFoldIntoAddress(TreeNode* tree, TreeNode* leaf);
OperandName* GetOperandOfDesc(OperandDesc* desc);
// The action of the pair table for (b, a); the class index of a descriptor.
uint8_t FoldPairAction(const OperandDesc* a, const OperandDesc* b);
int FoldClassIndex(const OperandDesc* desc);
// The name BuildMoveToName put the value in (the target, or the value's own
// name when no target is given or the value needs no move).
OperandName* MoveDescToName(OperandDesc* desc, OperandName* target);

// ---- Builder
// Whether the tree translator is in address mode (folds forced).
extern bool translator_address_mode;
// The loop-unrolling count the interface set, recorded on new label blocks.
extern uint32_t pending_unroll_count;
OperandName* AllocTempForTypeSized(const TypeRecord* type);
OperandDesc* ConvertAddressOperand(OperandDesc* desc, const TypeRecord* type);
OperandDesc* ConvertIfNeeded(OperandDesc* desc, const TypeRecord* type, TreeOperator op);
OperandDesc* BuildConversionIns(TreeOperator op, OperandDesc* desc, const TypeRecord* type);
OperandDesc* StoreDescValue(OperandDesc* address, OperandDesc* value, const TypeRecord* type);
LabelHandle* GetCurrentBlockLabel();
OperandDesc* MaterializeFlow(OperandDesc* flow, const TypeRecord* type);
// Materialises into a new temporary and leaves the flow record to the caller.
OperandName* MaterializeFlowToTemp(OperandDesc* flow, const TypeRecord* type);
void BuildThreeWayBranch(OperandDesc* desc, LabelHandle* negative, LabelHandle* zero,
                         LabelHandle* positive);
void BuildBigGoto(LabelHandle* label, uint32_t level);

struct PatchRecord {
    void* target;  // the O_PATCH_NODE tree node, later the placeholder move
    uint8_t is_tree;
    uint8_t live;
};
PatchRecord* NewPatchRecord();
void InitPatchRecord(PatchRecord* record, const TypeRecord* type);
OperandDesc* StartPatchValue(TreeNode* node);
int32_t SetPatchValue(PatchRecord* record, int32_t value);
void FreePatchRecord(PatchRecord* record);

// ---- Stack adjustment and enclosing frames
void SetBlockPushDepth(const BasicBlock* block);
void TrackPushDepth(const Instruction* ins);
int32_t CurrentPushDepth();
OperandName* GetPlainNameOfDesc(const OperandDesc* desc);
void ReloadStackPointer();
OperandName* MakeFrameMarkerOperand();
bool IsFrameMarkerOperand(const OperandName* name);
OperandDesc* MakeProcParmValue(OperandDesc* desc);
void EmitFrameBasePushPop(uint8_t opcode);
void LoadFrameBaseFromProcParm(OperandName* value);
// The display: slot n (level n) is the 4-byte word n + 1 below the frame
// base, as ENTER with a level lays it out.
int32_t DisplaySlotOffset(uint32_t level);
OperandName* MakeDisplayEntryName(uint32_t level);
OperandName* LoadOuterFrameBase(OperandName* symbol_name, uint32_t level);
void NoteParmOutsideBlock();

// ---- Calls and parameters
struct ParmNode {
    ParmNode* next;
    OperandDesc* desc;         // NF_INS once attached
    Instruction* instruction;  // the push or move that passes it
    RegisterSet reg;           // empty for a stack argument
    uint32_t position;
    bool incompatible;  // reported: no move
    int32_t stack_offset;
};

struct CallRecord {
    CallConvention convention;
    OperandDesc* target;
    Instruction* instruction;
    const TypeRecord* result_type;
    ParmNode* parameters;  // the last added first
    SymbolRef callee;
    AuxRecord* aux;
    bool far16_helper;  // the target became the 16:16 thunk
};

RegisterSet TakeNextParmRegisterSet(CallConvention* conv);
RegisterSet NextParmRegister(CallConvention* conv, TypeClass type_class);
int32_t AllocParmStackSlot(CallConvention* conv, uint32_t size, uint32_t alignment);
void LinkPairedInstructions(Instruction* a, Instruction* b);
Instruction* NewParmInstruction(OperandName* location, TypeClass type_class);
Instruction* InsertPushAfter(Instruction* ins, OperandName* name, TypeClass type_class);
void ReserveRegisterArgumentSlot(CallRecord* call, uint32_t size);
const TypeRecord* GetParmType(SymbolRef routine_symbol, SymbolRef symbol, const TypeRecord* type);
void FreeParmList(CallRecord* call);
void FreeCallRecord(CallRecord* call);
uint8_t GetCallTargetRegList(const Instruction* call);
void EmitStackParameters(CallRecord* call);
void EmitRegisterParameters(CallRecord* call);
bool AssignCallParameters(CallRecord* call, bool inline_code);
void BuildFar16Call(CallRecord* call);
// An argument's pending instruction (none, internal error 43, when it has
// none); a new temporary as its result; the descriptor released while the
// instruction stays; whether an instruction lies in the open block.
Instruction* PendingArgument(ParmNode* node);
OperandName* GiveArgumentTemp(ParmNode* node, Instruction* ins);
void ReleaseArgument(ParmNode* node);
bool IsInCurrentBlock(Instruction* ins);
// x87 arguments and parameter homes.
void PlanFloatParametersOfCall(CallRecord* call);
void MoveFloatParameterToStack(Instruction* ins, ParmNode* node, CallRecord* call);
bool SpillFloatParameterIfStacked(Instruction* ins, ParmNode* node, CallRecord* call);
bool SpillFloatParameterIfClobbered(Instruction* ins, ParmNode* node, CallRecord* call);
void MarkOperandNames(OperandName* operand);
// The routine side.
void DeclareParmAt(SymbolRef symbol, const TypeRecord* type, RegisterSet reg);
void BuildStructReturnArea(OperandDesc* value, const TypeRecord* type, Instruction** pending);
inline constexpr uint32_t IE_UNPAIRED_FLOAT_PARM = 171;

// ---- Services of the core's routine path and of segment handling the
// builder calls, declared with their names until those land.
void GenerateRoutineCode(bool at_end);
void EnsureTempStackSlot(OperandName* temp);
TypeClass LoadCallConvention(SymbolRef symbol, const TypeRecord* return_type, CallConvention* conv);
void FreeCallConvention(CallConvention* conv);
RegisterSet GetCallModifiedRegisters(const CallConvention* conv);
void CheckReturnRegister(CallConvention* conv, const TypeRecord* return_type, TypeClass type_class,
                         SymbolRef symbol);
TypeClass SetupRoutineConvention(const TypeRecord* return_type);
void LinkArgumentToCall(Instruction* call, Instruction* move);
void LinkParameterMove(Instruction* move);
void FreeCallParms();
uint8_t IsOperandVolatile(const OperandName* name);
OperandName* MakeDefaultDataSegment();
