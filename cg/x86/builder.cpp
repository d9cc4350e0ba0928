// The instruction builder: leaves become descriptors, operators pending
// instructions, comparisons open branches, and control-flow operators end
// blocks; the driver is offered the code so far after block-closing steps.
#include <cstring>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"

// Turns expression and control-flow steps of a routine into instructions and basic blocks. An
// operator takes names from its operand descriptors, appends an instruction and returns a
// descriptor in which that instruction is still pending. A condition instead yields a flow record
// holding the addresses of two unfilled edge destinations; logical operators combine such records,
// and a branch, a materialised value or a discard fills them. The steps share the routine's open
// block and its last ended block, so they must run in program order. Patch and choice records let
// a constant be supplied after its tree node or instruction exists.
bool translator_address_mode = false;
uint32_t pending_unroll_count = 0;

namespace {

// Opcode of a compare that ands its operands and takes the first edge when the result is zero;
// BuildThreeWayBranch uses it to ignore the sign bit.
constexpr uint8_t kTestEqual = 48;

TypeClass ClassOf(const TypeRecord* type) {
    return GetTypeClass(type);
}

void MaybeGenerate(bool generate) {
    if (generate) GenerateRoutineCode(false);
}

void EndWithJumpTo(LabelHandle* label) {
    AddBlockEdge(label, false);
    EndBlock(JUMP, 1);
}

// The slot of edge n of the block just ended.
LabelHandle** EdgeSlot(uint32_t n) {
    // This is an address inside the block's edge array, so a flow record can keep it and have the
    // label stored later. It must be taken before another block is ended and becomes last_block.
    return &routine.last_block->edges[n].destination.label;
}

// A null slot means that edge has already been given its target, as after MaterializeFlowToTemp,
// and is skipped.
void Fill(LabelHandle** slot, LabelHandle* label) {
    if (slot != nullptr) *slot = label;
}

OperandDesc* ValueOf(OperandDesc* desc) {
    return desc->kind == NF_BOOL ? MakeFlowValue(desc, DefaultIntegerType()) : desc;
}

// The 32-bit integer view of a single-precision operand.
OperandName* AsInteger(OperandName* name) {
    // The bits are kept and viewed through another class: memory, temporary and indexed operands
    // are renamed as I4 at the same place, with no conversion instruction.
    switch (name->cls) {
        case N_MEMORY:
            return MakeMemNameSized(name->v.symbol, name->v.offset, name->v.mem_class,
                                    TypeClass::I4, 4);
        case N_TEMP:
            return MakeTempPartSized(name, 0, TypeClass::I4, 4);
        case N_INDEXED:
            return MakeIndexNameFull(name->i.index, name->i.base, name->i.offset, TypeClass::I4, 4,
                                     name->i.scale, name->i.x_flags);
        case N_CONSTANT: {
            BinaryForm* image = GetConstBinaryForm(name, TypeClass::FS);
            uint32_t word = 0;
            memcpy(&word, image->bytes, 4);
            return MakeInt32ConstName(static_cast<int32_t>(word));
        }
        default:
            return name;
    }
}

}  // namespace

// ---- Leaves

OperandName* AllocTempForTypeSized(const TypeRecord* type) {
    OperandName* temp = AllocTemp(ClassOf(type));
    if (temp->size == 0) temp->size = static_cast<int32_t>(type->length);
    return temp;
}

OperandName* AllocTempForType(const TypeRecord* type) {
    return AllocTempForTypeSized(type);
}

// Signedness decides the decimal value: -1 stays -1 for a signed type but becomes 4294967295 for
// an unsigned one.
OperandDesc* MakeIntConstOperandDesc(int32_t value, const TypeRecord* type) {
    DecimalValue* decimal = IsSignedType(type)
                                ? MakeDecimalFromInt32(value)
                                : MakeDecimalFromUint32(static_cast<uint32_t>(value));
    return MakeConstDesc(decimal, type);
}

OperandDesc* MakeInt64ConstOperandDesc(uint32_t low, uint32_t high, const TypeRecord* type) {
    DecimalValue* decimal =
        IsSignedType(type) ? MakeDecimalFromInt64(low, high) : MakeDecimalFromUint64(low, high);
    return MakeConstDesc(decimal, type);
}

OperandDesc* MakeFloatConstOperandDesc(const char* text, const TypeRecord* type) {
    return MakeConstDesc(ParseDecimalText(text, text + strlen(text)), type);
}

OperandDesc* MakeSymbolOperandDesc(int kind, uintptr_t symbol_or_handle, const TypeRecord* type) {
    // Kind 2 is the storage behind a back handle (memory class 2).
    return MakeSymbolDesc(kind == 2 ? 2 : 0, symbol_or_handle, type);
}

OperandDesc* MakeTempOperandDesc(OperandName* temp, const TypeRecord* type) {
    temp->t.usage |= USE_IN_OTHER;
    return MakeTempDesc(temp, type);
}

OperandDesc* MakeRegisterOperandDesc(const TypeRecord* type, RegisterSet) {
    ReportInternalError(IE_NO_REGISTER_LEAF);
    return MakeRegDesc(reg::EAX, type);
}

// ---- Operators

int NeedsTypeConversion(const TypeRecord* a, const TypeRecord* b) {
    // Two non-float types of equal length can share their bits, so a signed and an unsigned 4-byte
    // type need no instruction. Once either side is floating point, two distinct type records need
    // one, even at equal length.
    if (a == b) return 0;
    if (!IsFloatType(a) && !IsFloatType(b) && a->length == b->length) return 0;
    return 1;
}

OperandDesc* BuildConversionIns(TreeOperator op, OperandDesc* desc, const TypeRecord* type) {
    desc = ValueOf(desc);
    TypeClass from = ClassOf(desc->type);
    OperandName* name = MakeDescName(desc);
    Instruction* ins =
        MakeInstruction(static_cast<uint8_t>(op), name, nullptr, nullptr, ClassOf(type), from, 1);
    AppendInstruction(ins);
    OperandDesc* result = MakePendingDesc(ins, type);
    DiscardOperandDesc(desc);
    return result;
}

// When no instruction is needed the descriptor is merely relabelled. The flag must be raised
// before the type is overwritten, because the comparison needs the old type.
OperandDesc* ConvertIfNeeded(OperandDesc* desc, const TypeRecord* type, TreeOperator op) {
    if (NeedsTypeConversion(desc->type, type)) return BuildConversionIns(op, desc, type);
    if (desc->type != type) FlagDescResult(desc);
    desc->type = type;
    return desc;
}

OperandDesc* ConvertOperand(TreeOperator op, OperandDesc* desc, const TypeRecord* type) {
    OperandDesc* result = desc;
    switch (op) {
        case O_CONVERT:
            if (desc->type != type && NeedsPointerConversion(desc, type))
                result = ConvertIfNeeded(ValueOf(desc), type, O_CONVERT);
            break;
        case O_ROUND:
            if (desc->type != type) result = ConvertIfNeeded(ValueOf(desc), type, O_ROUND);
            break;
        case O_POINTS:
            result = ReloadDescAsType(desc, type);
            break;
        default:
            result = BuildConversionIns(op, desc, type);
            break;
    }
    result->type = type;
    return result;
}

OperandDesc* ConvertAddressOperand(OperandDesc* desc, const TypeRecord* type) {
    return desc->kind == NF_ADDR ? ConvertOperand(O_CONVERT, desc, type) : desc;
}

OperandDesc* ConvertOperandType(OperandDesc* desc, const TypeRecord* type) {
    // Read first, since ConvertOperand overwrites desc->type when it returns the same descriptor.
    bool code_pointer = (desc->type->attributes & TYPE_CODE) != 0;
    OperandDesc* result = ConvertOperand(O_CONVERT, desc, type);
    if (code_pointer) FlagDescResultAlt(result);
    return result;
}

// An add or a left shift outside floating point is first offered to the address folding, which can
// absorb it without a binary instruction. When that declines, or folding was not asked for, a
// binary instruction is appended and returned as pending.
OperandDesc* BuildBinaryOp(TreeOperator op, OperandDesc* left, OperandDesc* right,
                           const TypeRecord* type, bool fold) {
    left = ValueOf(left);
    right = ValueOf(right);
    bool pointer_minus_integer = op == O_MINUS && IsPointerType(type) &&
                                 IsPointerType(left->type) && !IsFloatType(right->type) &&
                                 !IsPointerType(right->type);
    if (op != O_PLUS && !pointer_minus_integer) {
        left = ConvertAddressOperand(left, type);
        right = ConvertAddressOperand(right, type);
    }
    if (fold && !IsFloatType(type)) {
        OperandDesc* folded = nullptr;
        // translator_address_mode skips the CanFold checks, but a null result from the fold still
        // leaves the work to the instruction below.
        if (op == O_PLUS && (translator_address_mode || CanFoldAdd(left, right, type)))
            folded = FoldAddressAdd(left, right, type);
        if (op == O_LSHIFT && (translator_address_mode || CanFoldShiftIntoIndex(left, right)))
            folded = FoldAddressShift(left, right, type);
        if (folded != nullptr) {
            folded->type = type;
            return folded;
        }
    }
    // An add or a pointer minus an integer arrives here with its left address still unconverted;
    // for the other operators this repeats a finished step and changes nothing.
    left = ConvertAddressOperand(left, type);
    TypeClass cls = ClassOf(type);
    OperandName* l = MakeDescNameAt(left, cls);
    OperandName* r = MakeDescNameAt(right, cls);
    Instruction* ins = MakeBinary(static_cast<uint8_t>(op), l, r, nullptr, cls);
    AppendInstruction(ins);
    DiscardOperandDesc(left);
    DiscardOperandDesc(right);
    return MakePendingDesc(ins, type);
}

OperandDesc* BuildBinaryOpInTemp(TreeOperator op, OperandDesc* address, OperandDesc* value,
                                 const TypeRecord* type, const TypeRecord* operation_type) {
    value = ValueOf(value);
    OperandDesc* location = ReloadDescAsType(address, type);
    OperandName* place = location->name;
    TypeClass cls = ClassOf(operation_type);
    OperandName* v = MakeDescNameAt(value, cls);
    // A 4-byte integer updated in another 4-byte integer type needs one instruction, with place as
    // both source and result. A 1-byte object with a 4-byte operation type is widened into a
    // temporary, computed there and narrowed back, in three instructions.
    if (!NeedsTypeConversion(type, operation_type)) {
        Instruction* ins = MakeBinary(static_cast<uint8_t>(op), place, v, place, cls);
        if (type != operation_type) ins->ins_flags |= 0x04;
        AppendInstruction(ins);
    } else {
        OperandName* temp = AllocTempForTypeSized(operation_type);
        AppendInstruction(MakeConvert(place, temp, cls, ClassOf(type)));
        AppendInstruction(MakeBinary(static_cast<uint8_t>(op), temp, v, temp, cls));
        AppendInstruction(MakeConvert(temp, place, ClassOf(type), cls));
    }
    DiscardOperandDesc(value);
    DiscardOperandDesc(location);
    return MakeOperandDescFromName(place, type);
}

OperandDesc* StoreDescValue(OperandDesc* address, OperandDesc* value, const TypeRecord* type) {
    value = ValueOf(value);
    MaterialiseDescAddress(address);
    const TypeRecord* saved = address->type;
    address->type = type;
    OperandName* location = GetOperandOfDesc(address);
    address->type = saved;
    TypeClass cls = ClassOf(type);
    BasicBlock* block = routine.block_open ? routine.current : nullptr;
    // The block's instructions form a ring through its header, so head.prev is the last one. If
    // that is the pending instruction, nothing after it can still need the location's old content,
    // and it may write there directly.
    if (value->kind == NF_INS && block != nullptr && block->head.prev == value->pending) {
        MoveDescToName(value, location);
    } else {
        // Instructions after it may still read the location: the result
        // goes to a temporary and is moved in here.
        ResolvePendingDesc(value);
        OperandName* placed = MoveDescToName(value, location);
        if (placed != location) AppendInstruction(MakeMove(placed, location, cls));
    }
    OperandDesc* result;
    if (location->cls == N_INDEXED && (location->i.x_flags & X_VOLATILE) == 0) {
        // The stored value is read back, unless nobody asks for it.
        Instruction* reread = MakeMove(location, nullptr, cls);
        AppendInstruction(reread);
        result = MakePendingDesc(reread, type);
    } else {
        result = MakeOperandDescFromName(location, type);
    }
    DiscardOperandDesc(value);
    DiscardOperandDesc(address);
    return result;
}

OperandDesc* BuildAssignment(OperandDesc* destination, OperandDesc* source,
                             const TypeRecord* type) {
    OperandDesc* result = StoreDescValue(destination, source, type);
    result->type = type;
    return result;
}

OperandDesc* DuplicateOperandDesc(OperandDesc* desc) {
    return CopyOperandDesc(desc);
}

OperandDesc* EvaluateToName(OperandDesc* desc) {
    desc = ValueOf(desc);
    ResolvePendingDesc(desc);
    OperandName* name = MakeDescName(desc);
    OperandDesc* scratch = MakeOperandDescFromName(name, desc->type);
    RestoreDescFields(scratch, desc);
    FreeOperandDesc(scratch);
    return MakeOperandDescFromName(name, desc->type);
}

void DiscardOperandDesc(OperandDesc* desc) {
    if (desc == nullptr) return;
    // A flow cannot simply be freed, as its two edges would keep empty destinations. Both are led
    // to the current block instead, so either outcome of the test continues at the same point.
    if (desc->kind == NF_BOOL)
        ResolveFlowToFallThrough(desc);
    else
        FreeOperandDesc(desc);
}

void ReleaseOperandDesc(OperandDesc* desc) {
    DiscardOperandDesc(desc);
}

// ---- Conditions

LabelHandle* GetCurrentBlockLabel() {
    if (!routine.block_open) StartBlock(MakeCodeLabel(), true);
    return routine.current->label;
}

// Ends the block with a conditional branch whose edges have no target yet: edge 0 is taken when
// the comparison holds, edge 1 when it does not. The flow record remembers both, plus entry, the
// label where this test begins, which PlaceFlowTargets uses to lead a first test to a second.
OperandDesc* BuildCompareBranch(TreeOperator op, OperandDesc* left, OperandDesc* right,
                                LabelHandle* entry, const TypeRecord* type) {
    left = ValueOf(left);
    right = ValueOf(right);
    TypeClass cls = ClassOf(type);
    OperandName* l = MakeDescNameAt(left, cls);
    OperandName* r = MakeDescNameAt(right, cls);
    // The operands are discarded before the spill so that SpillLiveDescs need not deal with them;
    // their names stay usable in the branch.
    DiscardOperandDesc(left);
    DiscardOperandDesc(right);
    SpillLiveDescs(nullptr, nullptr);
    AppendInstruction(MakeCompareBranch(static_cast<uint8_t>(op), l, r, cls, 0, 1));
    EndBlock(CONDITIONAL, 2);
    OperandDesc* flow = NewFlowRecord();
    flow->true_slot = EdgeSlot(0);
    flow->false_slot = EdgeSlot(1);
    flow->entry = entry;
    StartBlock(MakeCodeLabel(), true);
    return flow;
}

OperandDesc* MakeTestFlow(OperandDesc* desc, LabelHandle* entry) {
    if (desc->kind == NF_BOOL) return desc;
    const TypeRecord* type = desc->type;
    return BuildCompareBranch(O_NE, desc, MakeIntConstOperandDesc(0, type), entry, type);
}

// A flow record has one slot for each outcome, so the two false edges of a && b cannot both stay
// open. They meet in the current block, whose closing jump gives a single unfilled edge. The
// result then has that edge for false and b's own edge for true. Negation needs no code, just
// exchanged slots.
OperandDesc* PlaceFlowTargets(TreeOperator op, OperandDesc* first, OperandDesc* second) {
    if (op == O_FLOW_NOT) {
        std::swap(first->true_slot, first->false_slot);
        return first;
    }
    LabelHandle* here = GetCurrentBlockLabel();
    bool is_and = op == O_FLOW_AND;
    // AND: true goes on to the second test, both false edges meet here;
    // OR is the mirror image.
    Fill(is_and ? first->true_slot : first->false_slot, second->entry);
    Fill(is_and ? first->false_slot : first->true_slot, here);
    Fill(is_and ? second->false_slot : second->true_slot, here);
    EndBlock(JUMP, 1);
    if (is_and) {
        first->false_slot = EdgeSlot(0);
        first->true_slot = second->true_slot;
    } else {
        first->true_slot = EdgeSlot(0);
        first->false_slot = second->false_slot;
    }
    FreeFlowRecord(second);
    StartBlock(MakeCodeLabel(), true);
    return first;
}

OperandName* MaterializeFlowToTemp(OperandDesc* flow, const TypeRecord* type) {
    LabelHandle* join = MakeCodeLabel();
    OperandName* temp = AllocTempForTypeSized(type);
    // The temporary is written in two blocks and read in a third.
    temp->t.usage |= USE_IN_OTHER;
    TypeClass cls = ClassOf(type);
    AppendInstruction(MakeMove(MakeIntConstName(HostTrueValue()), temp, cls));
    Fill(flow->true_slot, GetCurrentBlockLabel());
    EndWithJumpTo(join);
    StartBlock(MakeCodeLabel(), true);
    AppendInstruction(MakeMove(MakeIntConstName(0), temp, cls));
    Fill(flow->false_slot, GetCurrentBlockLabel());
    EndWithJumpTo(join);
    StartBlock(join, true);
    SpillLiveDescs(nullptr, nullptr);
    flow->true_slot = flow->false_slot = nullptr;
    return temp;
}

OperandDesc* MaterializeFlow(OperandDesc* flow, const TypeRecord* type) {
    OperandName* temp = MaterializeFlowToTemp(flow, type);
    FreeFlowRecord(flow);
    return MakeOperandDescFromName(temp, type);
}

OperandDesc* MakeFlowValue(OperandDesc* desc, const TypeRecord* type) {
    if (desc->kind != NF_BOOL) return desc;
    const TypeRecord* integer = DefaultIntegerType();
    // Floating and wider types take two steps, since the moves in MaterializeFlow store integer
    // constants: for a double, true first goes into a default integer temporary and is then
    // converted. Types no longer than the default integer receive the constant directly.
    if (IsFloatType(type) || type->length > integer->length) {
        OperandDesc* value = MaterializeFlow(desc, integer);
        return ConvertOperand(O_CONVERT, value, type);
    }
    return MaterializeFlow(desc, type);
}

void ResolveFlowToFallThrough(OperandDesc* flow) {
    LabelHandle* here = GetCurrentBlockLabel();
    Fill(flow->true_slot, here);
    Fill(flow->false_slot, here);
    SpillLiveDescs(nullptr, nullptr);
    FreeFlowRecord(flow);
}

void BuildThreeWayBranch(OperandDesc* desc, LabelHandle* negative, LabelHandle* zero,
                         LabelHandle* positive) {
    desc = MakeFlowValue(desc, DefaultIntegerType());
    TypeClass cls = ClassOf(desc->type);
    SpillLiveDescs(nullptr, nullptr);
    OperandName* value = MakeDescName(desc);
    DiscardOperandDesc(desc);
    bool single = cls == TypeClass::FS;
    // A single-precision zero is any value with every bit but the sign clear.
    OperandName* test_value = single ? AsInteger(value) : value;
    LabelHandle* next = MakeCodeLabel();
    // For example -0.0 is 0x80000000, and 0x80000000 & 0x7FFFFFFF is 0, so it goes to the zero
    // label. -1.5 is 0xBFC00000, leaves 0x3FC00000 and goes on to the sign test.
    if (single)
        AppendInstruction(MakeCompareBranch(kTestEqual, test_value, MakeInt32ConstName(0x7FFFFFFF),
                                            TypeClass::I4, 0, 1));
    else
        AppendInstruction(
            MakeCompareBranch(O_EQ, value, MakeConstName(MakeDecimalFromInt32(0)), cls, 0, 1));
    AddBlockEdge(zero, false);
    AddBlockEdge(next, false);
    EndBlock(CONDITIONAL, 2);
    StartBlock(next, true);
    // Zero must be sorted out before this: as an integer, 0x80000000 is less than zero, so -0.0
    // would otherwise count as negative.
    AppendInstruction(MakeCompareBranch(O_LT, test_value, MakeConstName(MakeDecimalFromInt32(0)),
                                        single ? TypeClass::I4 : cls, 0, 1));
    AddBlockEdge(negative, false);
    AddBlockEdge(positive, false);
    EndBlock(CONDITIONAL, 2);
    GenerateRoutineCode(false);
}

// ---- Control flow

void BuildControlFlow(TreeOperator op, OperandDesc* flow, LabelHandle* label, bool generate) {
    switch (op) {
        case O_GOTO:
            // Without an open block this point cannot be reached, so the jump is dropped.
            if (routine.block_open) {
                EndWithJumpTo(label);
                MaybeGenerate(generate);
            }
            break;
        case O_IF_TRUE:
        case O_IF_FALSE: {
            LabelHandle* here = GetCurrentBlockLabel();
            // The outcome that does not jump continues in the current block; the other one gets
            // label. The record can be freed once both slots are filled.
            Fill(op == O_IF_TRUE ? flow->false_slot : flow->true_slot, here);
            Fill(op == O_IF_TRUE ? flow->true_slot : flow->false_slot, label);
            FreeFlowRecord(flow);
            MaybeGenerate(generate);
            break;
        }
        case O_INVOKE_LABEL:
            if (routine.block_open) {
                AddBlockEdge(label, false);
                EndBlock(CALL_LABEL, 1);
                StartBlock(MakeCodeLabel(), true);
            }
            break;
        case O_LABEL:
            // A block that runs into the label is closed with an explicit jump to it, so falling
            // through becomes an edge like the others.
            if (routine.block_open) {
                EndWithJumpTo(label);
                MaybeGenerate(generate);
            }
            StartBlock(label, false);
            routine.current->unroll_count = pending_unroll_count;
            break;
        case O_LABEL_RETURN:
            if (routine.block_open) {
                AppendInstruction(NewNopInstruction());
                EndBlock(LABEL_RETURN, 0);
                MaybeGenerate(generate);
            }
            break;
        default:  // the big label and goto have their own entries
            break;
    }
}

void EmitFlowControl(TreeOperator op, OperandDesc* flow, LabelHandle* label) {
    BuildControlFlow(op, flow, label, false);
}

// Unlike O_LABEL, this reloads the stack pointer at the start of the labelled block, so a path
// arriving with another stack depth finds it restored.
void PlaceBigLabel(LabelHandle* label) {
    if (routine.block_open) {
        EndWithJumpTo(label);
        GenerateRoutineCode(false);
    }
    StartBlock(label, false);
    ReloadStackPointer();
    routine.current->flags |= DEST_IS_BLOCK;
}

void BuildBigGoto(LabelHandle* label, uint32_t level) {
    // The outer frame is reloaded before the jump leaves for it.
    ReloadFrameBase(level);
    if (routine.block_open) {
        AddBlockEdge(label, false);
        EndBlock(0, 1);
    }
    GenerateRoutineCode(false);
    StartBlock(MakeCodeLabel(), true);
}

// When memory is short, the code so far is generated and building resumes under a new label that
// the closed block jumps to, so control flow is unchanged.
void FlushIfMemoryLow() {
    if (!routine.block_open) return;
    if (IsMemoryShort()) {
        LabelHandle* label = MakeCodeLabel();
        EndWithJumpTo(label);
        GenerateRoutineCode(false);
        StartBlock(label, true);
    } else {
        SplitLongBlock();
    }
}

namespace {

// Looks for the last mention of the label in a block. Edges come at the block's end and are
// searched from the last one down; the block's own label stands at its start and is tried after
// them.
bool MarkLabelDoneInBlock(BasicBlock* block, LabelHandle* label) {
    for (uint32_t i = block->edge_count; i-- > 0;) {
        BlockEdge& edge = block->edges[i];
        if ((edge.flags & DEST_IS_RESOLVED) == 0 && edge.destination.label == label) {
            edge.flags |= DEST_LABEL_DIES;
            return true;
        }
    }
    if (block->label == label) {
        block->edges[0].flags |= BLOCK_LABEL_DIES;
        return true;
    }
    return false;
}

}  // namespace

// The search runs from the open block back through the ended ones, so the first hit is the latest
// use and the label can die there. A label found nowhere is queued instead.
void MarkLabelDone(LabelHandle* label) {
    if (routine.block_open && routine.current != nullptr &&
        MarkLabelDoneInBlock(routine.current, label)) {
        return;
    }
    for (BasicBlock* b = routine.last_block; b != nullptr; b = b->prev_block) {
        if (MarkLabelDoneInBlock(b, label)) return;
    }
    QueueLabelDone(label);
}

// ---- Patches

PatchRecord* NewPatchRecord() {
    // Zeroed memory leaves live at 0, so SetPatchValue does nothing to a record until
    // InitPatchRecord has run.
    auto* record = static_cast<PatchRecord*>(AllocCgMemory(sizeof(PatchRecord)));
    memset(static_cast<void*>(record), 0, sizeof(PatchRecord));
    return record;
}

void InitPatchRecord(PatchRecord* record, const TypeRecord* type) {
    TreeNode* node = MakeTreeNode(TN_PATCH, 0, nullptr, nullptr, const_cast<TypeRecord*>(type));
    node->left.handle = record;
    record->target = node;
    record->is_tree = 1;
    record->live = 1;
}

// Emits a move into a temporary with no source operand, and retargets the record from the tree
// node to that move, so that a value set later lands in the instruction.
OperandDesc* StartPatchValue(TreeNode* node) {
    auto* record = static_cast<PatchRecord*>(node->left.handle);
    OperandName* temp = AllocTempForTypeSized(node->type);
    Instruction* move =
        MakeInstruction(O_GETS, nullptr, nullptr, temp, ClassOf(node->type), TypeClass::XX, 0);
    AppendInstruction(move);
    if (record != nullptr) {
        record->target = move;
        record->is_tree = 0;
    }
    return MakeOperandDescFromName(temp, node->type);
}

// Supplies the constant wherever the record points now. Before StartPatchValue, the node itself is
// changed into a constant node; afterwards, the empty source of the move is filled in. The value
// is returned unchanged, also when the record is not live.
int32_t SetPatchValue(PatchRecord* record, int32_t value) {
    if (!record->live) return value;
    OperandName* constant = MakeInt32ConstName(value);
    if (record->is_tree) {
        auto* node = static_cast<TreeNode*>(record->target);
        node->cls = TN_CONS;
        // left is about to hold a constant's name, not a child node, so the flag must go or a tree
        // walk would follow it.
        node->flags &= static_cast<uint8_t>(~TF_HAS_LEFT);
        node->left.name = constant;
    } else {
        auto* move = static_cast<Instruction*>(record->target);
        move->operands[0] = constant;
        move->num_operands = 1;
    }
    return value;
}

void FreePatchRecord(PatchRecord* record) {
    FreeCgMemory(record, sizeof(PatchRecord));
}

// ---- Choice values: the interface's name for patches

struct ChoiceRecord {
    PatchRecord patch;
};

ChoiceRecord* NewChoiceRecord() {
    auto* choice = static_cast<ChoiceRecord*>(AllocCgMemory(sizeof(ChoiceRecord)));
    memset(static_cast<void*>(choice), 0, sizeof(ChoiceRecord));
    return choice;
}

void InitChoiceRecord(ChoiceRecord* choice, const TypeRecord* type) {
    InitPatchRecord(&choice->patch, type);
}

void FreeChoiceRecord(ChoiceRecord* choice) {
    FreeCgMemory(choice, sizeof(ChoiceRecord));
}

// A constant value is the patch's value; anything else leaves it open.
void SetChoiceValue(ChoiceRecord* choice, OperandDesc* value) {
    // Constants of class CL_VALUE4 also leave the patch without a value. The offset must be read
    // before the descriptor is discarded.
    if (value->kind == NF_CONS && value->cls != CL_VALUE4)
        SetPatchValue(&choice->patch, value->offset);
    DiscardOperandDesc(value);
}

// The interface's form answers nothing: the value is the placeholder move's
// result, which the patch record now names.
void StartChoiceValue(TreeNode* patch_node) {
    DiscardOperandDesc(StartPatchValue(patch_node));
}
