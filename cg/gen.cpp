// The Gen entries: thin routines that map type codes to records and hand
// the work to the type table, trees, the translator, labels, the select
// builder, inline frames, the decimal library, the back end and the object
// writer.
#include "cg/gen.h"

#include <cstring>
#include <string>

#include "cg/blocks.h"
#include "cg/cost_weights.h"
#include "cg/dumps.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/name_tables.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/inline_frames.h"
#include "cg/routine_phases.h"
#include "cg/select_build.h"
#include "cg/translate.h"
#include "cg/progress.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"
#include "platform/platform.h"
#include "platform/target.h"

namespace {

// GenAbort sets this and GenStart clears it. Setting it stops nothing at once: the entries go on
// working, and GenStop reads it to decide whether the object file is discarded.
bool abort_flag = false;
// Between GenFini and the next GenInit no record of the code generator
// exists: a label freed then is ignored.
bool finished = true;
// Neither GenInit nor GenStart resets this word, so a value stored through GenExchangeBackEndWord
// carries over from one module to the next.
uint32_t back_end_word = 0;
TypeClass default_pointer_class = TypeClass::U4;

TypeRecord* T(TypeCode code) {
    return LookupType(code);
}

void* AllocHook(size_t bytes) {
    return AllocCgMemory(bytes);
}
void FreeHook(void* block, size_t bytes) {
    FreeCgMemory(block, bytes);
}

// A length under 8 drops the high bytes: 0x1234 with length 2 gives 34 12. With length 10 the
// eight value bytes are followed by two zeros.
void EmitValueBytes(uint64_t value, uint32_t length) {
    // The value's bytes, least significant first; a longer type is padded
    // with zeros, never read past the value.
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    EmitDataBytes(length < 8 ? length : 8, bytes);
    if (length > 8) EmitDataRepeatedByte(length - 8, 0);
}

// Only lengths 4, 8 and 10 have a conversion. Any other length gets that many zero bytes, so the
// location still advances by the full size of the type. The value is only read here; freeing it
// stays with the caller.
void EmitFloat(const DecimalValue* value, TypeCode type) {
    uint8_t bytes[16] = {};
    uint32_t length = GetTypeLength(type);
    if (length != 4 && length != 8 && length != 10) {
        EmitDataRepeatedByte(length, 0);
        return;
    }
    ConvertDecimalToFloatBytes(value, bytes, length);
    EmitDataBytes(length, bytes);
}

// Raises the low four bits to at least 3 and clears bit 0x80, leaving the other bits alone. For
// example 0x82 becomes 0x83 and then 0x03, while 0x105 passes unchanged.
uint16_t AdjustProcessor(uint16_t processor) {
    if ((processor & 0x0F) < 3) processor = static_cast<uint16_t>((processor & ~0x0F) | 3);
    return static_cast<uint16_t>(processor & ~0x80);
}

}  // namespace

// ---- set-up and tear-down

uint16_t GenInit(uint32_t switches, uint32_t target_switches, uint8_t optimisation_percent,
                 uint16_t processor) {
    finished = false;
    InitBackHandles();
    InitProgress();
    InitCgMemory();
    InitOperandDescs();
    // The decimal library takes and returns its storage through these two hooks, which draw on the
    // code generator's memory, so InitCgMemory has to run before the first hook call.
    InitDecimalLibrary(AllocHook, FreeHook);
    SetRecoveryHook(RECOVER_DECIMALS, EmptyDecimalFreeList);
    SetRecoveryHook(RECOVER_INSTRUCTIONS, ReleaseInstructionFreeList);
    SetRecoveryHook(RECOVER_TREES, ReleaseTreeFreeList);
    SetRecoveryHook(RECOVER_NAMES, ReleaseOperandNameFreeLists);
    InitAllocationState();
    SetRecoveryHook(RECOVER_CONFLICTS, ReleaseConflicts);
    SetRecoveryHook(RECOVER_OVERLAP_TREES, ReleaseOverlapNodes);
    // Later readers of cg_options see the processor already adjusted, so its low four bits are
    // never below 3 there. The options are filled in before the object writer, type table and
    // trees are set up.
    cg_options = {switches, target_switches, optimisation_percent, AdjustProcessor(processor)};
    InitCostWeights(optimisation_percent);
    OmfInit();
    InitDebugInfo();
    InitTypeTable();
    InitTreeTypes();
    StartTrees();
    InitOperandNames();
    // A zero result means the object file could not be opened. It does not undo the set-up above:
    // the tables stay initialised and finished stays false.
    return OmfOpenObjectFile() ? kGenInitOk : 0;
}

// Resets the state that belongs to one module. It relies on GenInit having built the type table,
// because the pointer class is looked up from TY_POINTER here.
void GenStart() {
    ResetNoRecovery();
    abort_flag = false;
    InitFpuStackSize();
    InitRegisterTables();
    ResetInstructionFreeList();
    InitCodeQueue();
    ClearRtLabelCache();
    InitOperandNames();
    OmfWriteHeader();
    default_pointer_class = GetTypeClass(T(TY_POINTER));
    InitRoutineDriver();
    ResetInlineFrames();
    ResetTranslatorState();
    TargetHookAtStart();
}

// The module is finished before the labels are freed: the writer still
// reads them.
void GenStop() {
    // A routine whose replay was cut short is dropped unfinished.
    ResetInlineFrames();
    while (routine.proc != nullptr) EndRoutineState();
    // No routine is open by now: the loop above ends nested routines one by one until routine.proc
    // is null, so the flush does not meet a half-built one.
    FlushCodeQueueAtStop();
    TargetHookAtStop();
    // The discard must come before OmfFinishModule, which runs for an aborted module as well.
    if (abort_flag) OmfDiscardObjectFile();
    OmfFinishModule();
    FreeAllLabels();
    FreeAllOperandNames();
    ReleaseAllFreeLists();
}

// Everything that holds code generator memory is given back before the live count is taken, so a
// count other than zero means some block was not returned. A new cache of records has to be
// released above that check, or it will be reported as an internal error.
void GenFini() {
    FreeBackHandleBlocks();
    FiniDebugInfo();
    FreeUserTypes();
    FreeAllOperandNames();
    ReleaseOperandNameFreeLists();
    ReleaseTreeFreeList();
    EmptyDecimalFreeList();
    if (GetLiveAllocations() != 0) ReportInternalError(IE_MEMORY_LIVE);
    FiniProgress();
    FiniCgMemory();
    finished = true;
}

// ---- segments and static data

SegmentId GenSetSegment(SegmentId id) {
    return OmfSetCurrentSegment(id);
}
void GenDefineSegment(SegmentId id, uint32_t attributes, const char* name, uint32_t alignment,
                      bool) {
    OmfDefineSegment(id, attributes, name, alignment, nullptr);
}
void GenFlushSegment(SegmentId id) {
    OmfCloseSegment(id);
}

// Defines the handle's label at the current location and notes the segment in the handle's record,
// cut to 16 bits. A handle without a record defines nothing, but the current segment is still
// returned.
SegmentId GenDataLabel(BackRef handle) {
    BlipPhaseData();
    BackHandle* record = BackHandleRecord(handle);
    SegmentId segment = OmfGetCurrentSegment();
    if (record == nullptr) return segment;
    EmitDataLabel(record->label, segment);
    record->segment = static_cast<uint16_t>(segment);
    return segment;
}

// A handle without a record emits no bytes at all, so the location does not move.
void GenDataBackPointer(BackRef handle, uint32_t offset, TypeCode type) {
    BlipPhaseData();
    if (BackHandle* record = BackHandleRecord(handle))
        EmitDataHandleAddress(record, offset, T(type));
}

void GenDataBytes(uint32_t count, const void* bytes) {
    BlipPhaseData();
    EmitDataBytes(count, bytes);
}
// Takes its arguments in the opposite order to GenDataBytes. The count is exact: no terminating
// zero is added.
void GenDataString(const void* bytes, uint32_t count) {
    GenDataBytes(count, bytes);
}

// The value is widened to 64 bits without sign, so 0xFFFFFFFF in an 8-byte type gives four FF
// bytes and then four zeros. GenDataInt64 takes both halves explicitly.
void GenDataInteger(uint32_t value, TypeCode type) {
    BlipPhaseData();
    EmitValueBytes(value, GetTypeLength(type));
}

// Joins the halves with the high word on top: low 0x89ABCDEF and high 0x01234567 give the bytes EF
// CD AB 89 67 45 23 01. A 4-byte type keeps just the low half.
void GenDataInt64(uint32_t low, uint32_t high, TypeCode type) {
    BlipPhaseData();
    EmitValueBytes((uint64_t{high} << 32) | low, GetTypeLength(type));
}

void GenDataRepeat(uint32_t count, uint8_t byte) {
    BlipPhaseData();
    EmitDataRepeatedByte(count, byte);
}
void GenDataByte(uint8_t byte) {
    GenDataBytes(1, &byte);
}
// The 16-bit writer's location wraps at 64 KB.
void GenDataSkip(uint32_t count) {
    BlipPhaseData();
    if constexpr (kTargetI86) count &= 0xFFFF;
    OmfAdvanceLocation(count);
}
void GenDataAlign(uint32_t alignment) {
    BlipPhaseData();
    AlignData(alignment);
}
// The old location is read before the move and returned, so the caller can patch earlier data and
// then seek back.
uint32_t GenDataSeek(uint32_t location) {
    BlipPhaseData();
    uint32_t previous = OmfGetLocation();
    OmfMoveLocation(location);
    return previous;
}
uint32_t GenDataTell() {
    BlipPhaseData();
    uint32_t location = OmfGetLocation();
    if constexpr (kTargetI86) location &= 0xFFFF;
    return location;
}

// A result of -1 means the handle has no record.
int32_t GenBackHandleAddress(BackRef handle) {
    BackHandle* record = BackHandleRecord(handle);
    return record != nullptr ? record->label->addr : -1;
}

void GenDataSymbolAddress(SymbolRef symbol, uint32_t offset, TypeCode type) {
    BlipPhaseData();
    EmitDataSymbolAddress(symbol, T(type), offset);
}

void GenDataFloatText(const char* text, TypeCode type) {
    BlipPhaseData();
    // The parsed decimal belongs to this routine and is freed once its bytes are out.
    // GenDataDecimal frees nothing, since its value is the caller's.
    DecimalValue* value = ParseDecimalText(text, text + strlen(text));
    EmitFloat(value, type);
    FreeDecimal(value);
}

void GenDataDecimal(const DecimalValue* value, TypeCode type) {
    BlipPhaseData();
    EmitFloat(value, type);
}

// ---- labels

LabelHandle* GenNewLabel() {
    return MakeCodeLabel();
}
void GenFreeLabel(LabelHandle* label) {
    // This test has to come before any use of the pointer, because GenStop has already run
    // FreeAllLabels by the time GenFini sets the flag.
    if (finished) return;
    MarkLabelDone(label);
}

// ---- types

void GenDefineType(TypeCode code, uint32_t, uint32_t length) {
    // On the 16-bit target a length is cut to 16 bits and sign-extended: 0x0010 stays as it is,
    // while 0xFFFF becomes 0xFFFFFFFF. GenTypeLength applies the same step on the way out, so both
    // directions agree.
    if constexpr (kTargetI86)
        length = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(length)));
    DefineType(code, length);
}
void GenDefineTypeAlias(TypeCode code, TypeCode existing) {
    DefineTypeAlias(code, existing);
}
uint32_t GenTypeLength(TypeCode code) {
    uint32_t length = GetTypeLength(code);
    if constexpr (kTargetI86)
        length = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(length)));
    return length;
}

// ---- routines

void GenBeginProc(SymbolRef routine_symbol, TypeCode return_type) {
    // During an inline expansion the routine becomes a body inside the one being generated, so no
    // segment is opened for it. Otherwise the segment is opened first and the routine begun in it.
    if (IsInInlineExpansion()) {
        BeginInlineBody(routine_symbol, T(return_type));
        return;
    }
    OmfBeginRoutineSegment(routine_symbol);
    BeginRoutine(routine_symbol, T(return_type));
}

void GenParmDecl(SymbolRef parameter, TypeCode type) {
    if (IsInInlineExpansion())
        BindInlineParm(parameter, T(type));
    else
        DeclareParm(parameter, T(type));
}

// Places a label after the parameter declarations and returns it. With optimisation switched off,
// or inside an inline expansion, there is no label and the caller gets null.
LabelHandle* GenLastParm() {
    if ((cg_options.switches & SW_NO_OPTIMISATION) != 0 || IsInInlineExpansion()) return nullptr;
    LabelHandle* label = MakeCodeLabel();
    GenControl(O_LABEL, nullptr, label);
    return label;
}

void GenAutoDecl(SymbolRef symbol, TypeCode type) {
    DeclareAutoVariable(symbol, T(type));
}

// An inline expansion receives the tree untranslated; an ordinary routine receives an operand. A
// null value is allowed and reaches BuildReturnValue as a null operand.
void GenReturnValue(TreeNode* value, TypeCode type) {
    if (IsInInlineExpansion()) {
        InlineReturnValue(value, T(type));
        return;
    }
    OperandDesc* desc = value != nullptr ? TranslateTree(value, T(type), true) : nullptr;
    BuildReturnValue(desc, T(type));
}

void GenReturn(TreeNode* value, TypeCode type) {
    GenReturnValue(value, type);
}

// ---- trees

TreeNode* GenIntegerConst(int32_t value, TypeCode type) {
    // The signedness of the type decides how the same 32 bits are read: -1 stays -1 in a signed
    // type and becomes 4294967295 in an unsigned one.
    TypeRecord* t = T(type);
    DecimalValue* v = IsSignedType(t) ? MakeDecimalFromInt32(value)
                                      : MakeDecimalFromUint32(static_cast<uint32_t>(value));
    return MakeLeafFromDecimal(v, t);
}

TreeNode* GenInt64Const(uint32_t low, uint32_t high, TypeCode type) {
    TypeRecord* t = T(type);
    return MakeConstLeaf(
        IsSignedType(t) ? MakeInt64ConstName(low, high) : MakeUint64ConstName(low, high), t);
}

TreeNode* GenFloatConst(const char* text, TypeCode type) {
    return MakeLeafFromDecimal(ParseDecimalText(text, text + strlen(text)), T(type));
}

TreeNode* GenDecimalConst(const DecimalValue* value, TypeCode type) {
    // The leaf gets a copy because the caller keeps its own decimal. GenFloatConst needs none,
    // since it hands over the decimal it has just parsed.
    return MakeLeafFromDecimal(CopyDecimal(value), T(type));
}

// With bit 0x8000 set and no inline code recorded for the symbol, the name is reached through one
// O_POINTS indirection. Both nodes then have the pointer type and the type argument plays no part.
// The two host queries run only when the bit is set.
TreeNode* GenSymbolName(SymbolRef symbol, TypeCode type) {
    if ((HostSymbolAttributes(symbol) & 0x8000) != 0 &&
        HostAuxInfo(HostAuxInfo(symbol, HostAuxRequest::SymbolAux), HostAuxRequest::InlineCode) ==
            0) {
        TreeNode* leaf = MakeLeafTree(MakeSymbolOperandDesc(0, symbol, T(TY_POINTER)));
        return MakeTreeNode(TN_UNARY, O_POINTS, leaf, nullptr, T(TY_POINTER));
    }
    return MakeLeafTree(MakeSymbolOperandDesc(0, symbol, T(type)));
}

// A handle without a record turns into the constant 0 of the requested type, so the caller still
// gets a usable leaf.
TreeNode* GenBackName(BackRef handle, TypeCode type) {
    if (BackHandleRecord(handle) == nullptr) return GenIntegerConst(0, type);
    return MakeLeafTree(MakeSymbolOperandDesc(2, handle, T(type)));
}

TreeNode* GenRegisterName(RegisterSet registers, TypeCode type) {
    return MakeLeafTree(MakeRegisterOperandDesc(T(type), registers));
}

OperandName* GenTemp(TypeCode type) {
    OperandName* temp = AllocTempForType(T(type));
    temp->t.usage |= USE_IN_OTHER;
    return temp;
}

// The leaf has the pointer type whatever type code is passed.
TreeNode* GenTempName(OperandName* temp, TypeCode) {
    temp->t.usage |= USE_IN_OTHER;
    return MakeLeafTree(MakeTempOperandDesc(temp, T(TY_POINTER)));
}

TreeNode* GenAssign(TreeNode* destination, TreeNode* source, TypeCode type) {
    return BuildAssignTree(destination, source, T(type), TN_ASSIGN);
}
TreeNode* GenLvalueAssign(TreeNode* destination, TreeNode* source, TypeCode type) {
    return BuildAssignTree(destination, source, T(type), TN_LV_ASSIGN);
}
TreeNode* GenOpAssign(TreeOperator op, TreeNode* destination, TreeNode* source, TypeCode type) {
    return BuildOpAssignTree(op, destination, source, T(type), TN_OP_ASSIGN);
}
TreeNode* GenOpAssignLvalue(TreeOperator op, TreeNode* destination, TreeNode* source,
                            TypeCode type) {
    return BuildOpAssignTree(op, destination, source, T(type), TN_LV_OP_ASSIGN);
}
TreeNode* GenOpAssignPost(TreeOperator op, TreeNode* destination, TreeNode* source, TypeCode type) {
    return BuildOpAssignTree(op, destination, source, T(type), TN_POST_OP_ASSIGN);
}

// O_COMMA needs only the effects of its left operand and O_SIDE_EFFECT only those of its right, so
// the flag is cleared on that operand before the node is built. GenDiscard clears the same flag
// for a whole statement.
TreeNode* GenBinary(TreeOperator op, TreeNode* left, TreeNode* right, TypeCode type) {
    if (op == O_COMMA) left->flags &= ~TF_VALUE_WANTED;
    if (op == O_SIDE_EFFECT) right->flags &= ~TF_VALUE_WANTED;
    return BuildBinaryTree(op, left, right, T(type));
}

TreeNode* GenUnary(TreeOperator op, TreeNode* operand, TypeCode type) {
    return BuildUnaryTree(op, operand, T(type));
}

TreeNode* GenCompare(TreeOperator op, TreeNode* left, TreeNode* right, TypeCode type) {
    return BuildCompareTree(op, left, right, T(type));
}

TreeNode* GenFlowOp(TreeOperator op, TreeNode* left, TreeNode* right) {
    return BuildFlowTree(op, left, right);
}

// A node has two children, so the arms hang under a TN_PAIR to the right of the condition. Both
// arms are converted to the result type, so the choice yields one type whichever is taken.
TreeNode* GenChoose(TreeNode* condition, TreeNode* if_true, TreeNode* if_false, TypeCode type) {
    TypeRecord* t = T(type);
    condition = ConvertTreeType(condition, BooleanType());
    TreeNode* pair =
        MakeTreeNode(TN_PAIR, O_NOP, ConvertTreeType(if_true, t), ConvertTreeType(if_false, t), t);
    return MakeTreeNode(TN_CHOOSE, O_NOP, condition, pair, t);
}

TreeNode* GenLabelInvokeExpr(TreeNode* first, LabelHandle* label, TreeNode* second) {
    TreeNode* pair = MakeTreeNode(TN_PAIR, O_NOP, nullptr, first, second->type);
    // The pair's left slot holds a label here, not a tree, unlike the pair GenChoose makes. Code
    // that walks a TN_PAIR must know its parent before following the left side.
    pair->left.label = label;
    return MakeTreeNode(TN_LABEL_INVOKE, O_NOP, pair, second, second->type);
}

// The index is taken as already scaled to bytes.
TreeNode* GenPointerArith(TreeOperator op, TreeNode* pointer, TreeNode* offset, TypeCode type) {
    // Any operator other than O_MINUS is treated as addition. Index 3 into 4-byte elements must
    // arrive as 12.
    return BuildBinaryTree(op == O_MINUS ? O_MINUS : O_PLUS, pointer, offset, T(type));
}

TreeNode* GenBitField(TreeNode* address, uint8_t start, uint8_t width, TypeCode type) {
    TreeNode* node = MakeTreeNode(TN_BIT_LVALUE, O_NOP, address, nullptr, T(type));
    node->extra.bits.start = start;
    node->extra.bits.width = width;
    return node;
}

TreeNode* GenCallback(TreeNode* routine_handle, TreeNode* data_handle) {
    return MakeTreeNode(TN_CALLBACK, O_NOP, routine_handle, data_handle, VoidType());
}

// Starts a call whose left child is a TN_PARM holding the routine, with the aux pointer kept in
// that node's address_base. The right child starts null and is the argument chain that GenAddParm
// extends, so the order of calls is GenInitCall, GenAddParm for each argument, then GenCall.
TreeNode* GenInitCall(TreeNode* routine, TypeCode result_type, AuxRecord* aux) {
    TreeNode* head = MakeTreeNode(TN_PARM, O_NOP, routine, nullptr, routine->type);
    head->address_base = reinterpret_cast<uintptr_t>(aux);
    TreeNode* call = MakeTreeNode(TN_CALL, O_NOP, head, nullptr, T(result_type));
    uintptr_t call_class =
        aux != nullptr ? HostAuxInfo(reinterpret_cast<uintptr_t>(aux), HostAuxRequest::CallClass)
                       : 0;
    // Bit 0 of the first byte of the call class selects reversed arguments. It must be known
    // before the first GenAddParm, which picks the end of the chain to link to by this flag.
    if (call_class != 0 && (*reinterpret_cast<const uint8_t*>(call_class) & 0x01) != 0)
        call->flags |= TF_REVERSE_PARMS;
    return call;
}

TreeNode* GenAddParm(TreeNode* call, TreeNode* argument, TypeCode type) {
    TypeRecord* t = T(type);
    // A void type means the argument keeps its own type, except that a Boolean is passed as the
    // default integer.
    if (t == VoidType())
        t = argument->type == BooleanType() ? DefaultIntegerType() : argument->type;
    TreeNode* parm = MakeTreeNode(TN_PARM, O_NOP, ConvertTreeType(argument, t), nullptr, t);
    // The call node was made before this argument existed, so its count is raised by hand: the
    // argument's own count plus one for the new TN_PARM.
    call->count += parm->count + 1;
    // Arguments a, b, c added in turn chain as c, b, a when reversed, and as a, b, c otherwise.
    if ((call->flags & TF_REVERSE_PARMS) != 0 || call->right == nullptr) {
        parm->right = call->right;
        call->right = parm;
    } else {
        TreeNode* last = call->right;
        while (last->right != nullptr) last = last->right;
        last->right = parm;
    }
    return call;
}

TreeNode* GenCall(TreeNode* call) {
    return call;
}

// The value in a name of its own, under a leaf that keeps the tree's
// address base.
TreeNode* GenEvalIntoTemp(TreeNode* tree) {
    // The tree is translated now, not when the returned leaf is used, so its effects take place at
    // this point. The base is read first because EvaluateIntoName replaces the operand.
    OperandDesc* desc = TranslateTree(tree, VoidType());
    OperandName* base = GetDescAddressBase(desc);
    desc = EvaluateIntoName(desc);
    SetDescAddressBase(desc, base);
    TreeNode* leaf = MakeLeafTree(desc);
    SetTreeAddressBase(leaf, base);
    return leaf;
}

// One static record, overwritten by the next call.
TreePair* GenDuplicate(TreeNode* tree) {
    static TreePair pair;
    OperandDesc* desc = TranslateTree(tree, VoidType());
    OperandName* base = GetDescAddressBase(desc);
    desc = EvaluateIntoName(desc);
    SetDescAddressBase(desc, base);
    // The value is evaluated once, and each leaf gets an operand of its own, so one can be
    // consumed without disturbing the other.
    pair.first = MakeLeafTree(DuplicateOperandDesc(desc));
    pair.second = MakeLeafTree(desc);
    SetTreeAddressBase(pair.first, base);
    SetTreeAddressBase(pair.second, base);
    return &pair;
}

// No code can be placed outside a routine: such a tree is only freed.
bool OutsideRoutine(TreeNode* tree) {
    // A true result means the tree is gone, so the caller must return without touching it.
    if (routine.proc != nullptr) return false;
    FreeTree(tree);
    return true;
}

void GenDiscard(TreeNode* tree) {
    if (OutsideRoutine(tree)) return;
    tree->flags &= ~TF_VALUE_WANTED;
    DiscardOperandDesc(TranslateTree(tree, VoidType()));
}

void GenEvalStatement(TreeNode* tree) {
    GenDiscard(tree);
    FlushIfMemoryLow();
}

TypeCode GenTreeType(TreeNode* tree) {
    return static_cast<TypeCode>(tree->type->refno);
}

TreeNode* GenMarkTree(TreeNode* tree) {
    tree->flags |= TF_MARKED;
    return tree;
}

// Kind 1 does the same as GenMarkTree and kind 2 the same as GenSetTreeStorage with 1. Other kinds
// besides 0 change nothing.
void GenSetTreeAttribute(TreeNode* tree, int kind) {
    if (kind == 0) tree->flags |= TF_MARKED_KIND0;
    if (kind == 1) tree->flags |= TF_MARKED;
    if (kind == 2) tree->storage = 1;
}

void GenSetTreeStorage(TreeNode* tree, uint32_t storage) {
    tree->storage = storage;
}

// ---- flow

void GenControl(TreeOperator op, TreeNode* condition, LabelHandle* label) {
    if (routine.proc == nullptr) {
        FreeTree(condition);
        return;
    }
    if (op == O_IF_TRUE || op == O_IF_FALSE) {
        if (condition == nullptr) return;
        if (IsConstLeaf(condition)) {
            // A constant condition is settled here, its sign being read before the tree is freed.
            // Constant 5 under O_IF_TRUE, or 0 under O_IF_FALSE, becomes a plain O_GOTO; 0 under
            // O_IF_TRUE emits no jump.
            bool known = GetDecimalSign(condition->left.name->c.value) != 0;
            FreeTree(condition);
            if (known == (op == O_IF_TRUE)) BuildControlFlow(O_GOTO, nullptr, label, true);
            return;
        }
        BranchOnTree(op, condition, label, true);
        return;
    }
    if (condition != nullptr) FreeTree(condition);
    BuildControlFlow(op, nullptr, label, true);
}

// Zero first, then the sign; a single-precision value is tested by its
// bits, so -0.0 counts as zero.
void GenSignBranch(TreeNode* tree, LabelHandle* negative, LabelHandle* zero,
                   LabelHandle* positive) {
    if (OutsideRoutine(tree)) return;
    OperandDesc* value = TranslateTree(tree, VoidType(), true);
    if (GetDescKind(value) == NF_BOOL) value = MakeFlowValue(value, DefaultIntegerType());
    TreeOperator zero_test = O_EQ;
    OperandDesc* zero_operand;
    if (GetTypeClass(GetDescType(value)) == TypeClass::FS) {
        OperandDesc* held = EvaluateIntoName(value);
        TypeRecord* i4 = T(TY_INT4);
        // The four bytes of the held value are viewed as a signed integer from offset 0. The name
        // is taken from the operand before that operand is released.
        OperandName* bits = MakeTempPartSized(GetDescName(held), 0, TypeClass::I4, 4);
        ReleaseOperandDesc(held);
        value = MakeOperandDescFromName(bits, i4);
        zero_test = O_INTERNAL_15;
        // The mask leaves out the sign bit: -0.0 is 0x80000000 and has no other bit set, while
        // -1.5 is 0xBFC00000 and does.
        zero_operand = MakeIntConstOperandDesc(0x7FFFFFFF, i4);
    } else {
        value = EvaluateIntoName(value);
        zero_operand = MakeIntConstOperandDesc(0, GetDescType(value));
    }
    const TypeRecord* compare_type = GetDescType(value);
    LabelHandle* routine_label = GetCurrentRoutineLabel();
    // The zero test uses a copy because the sign test below still needs the value. Zero has to go
    // first: the bits of -0.0 are negative as an integer and would otherwise branch to the
    // negative label.
    OperandDesc* is_zero = BuildCompareBranch(zero_test, CopyOperandDesc(value), zero_operand,
                                              routine_label, compare_type);
    BuildControlFlow(O_IF_TRUE, is_zero, zero, false);
    OperandDesc* is_negative = BuildCompareBranch(
        O_LT, value, MakeIntConstOperandDesc(0, compare_type), routine_label, compare_type);
    BuildControlFlow(O_IF_TRUE, is_negative, negative, false);
    BuildControlFlow(O_GOTO, nullptr, positive, false);
    GenerateRoutineCode(false);
}

void GenBigLabel(LabelHandle* label) {
    if (routine.proc == nullptr) return;
    PlaceBigLabel(label);
}

void GenFlushAtLabel(LabelHandle* label) {
    if (routine.proc == nullptr) return;
    // An open block runs on into the label, so it gets an edge to it before it is ended. The code
    // so far is then generated, and a new block starts at the label.
    if (routine.block_open) {
        AddBlockEdge(label, false);
        EndBlock(JUMP, 1);
    }
    GenerateRoutineCode(false);
    StartBlock(label, false);
}

// ---- choices (the back end's records)

ChoiceRecord* GenNewChoice() {
    return NewChoiceRecord();
}
void GenInitChoice(ChoiceRecord* choice, TypeCode type) {
    InitChoiceRecord(choice, T(type));
}
void GenChoiceValue(ChoiceRecord* choice, TreeNode* value) {
    SetChoiceValue(choice, TranslateTree(value, VoidType()));
}
void GenFreeChoice(ChoiceRecord* choice) {
    FreeChoiceRecord(choice);
}

// ---- the rest

void GenAbort() {
    abort_flag = true;
}
bool GenReleaseMemory() {
    return ReleaseAllFreeLists();
}
uint32_t GenExchangeBackEndWord(uint32_t word) {
    uint32_t old = back_end_word;
    back_end_word = word;
    return old;
}
int32_t GenQueryTrue() {
    return 1;
}

void GenBanner() {
    static const char* const kLines[] = {
        "TOLVAN Code Generator Version 1.0",
        "Portions of this program are licensed to the compiler's users.", "All rights reserved.",
        "Report problems to the compiler's maintainers."};
    for (const char* line : kLines) {
        // The text goes out one byte per call, stopping before the terminating zero, and each line
        // ends with a CR LF pair.
        for (const char* p = line; *p != '\0'; ++p) plat::WriteFile(plat::kStdErr, p, 1);
        plat::WriteFile(plat::kStdErr, "\r\n", 2);
    }
}

// Request 0 is answered from the code generator's own records, going from symbol to back handle to
// label, with 0 when there is no record. Requests 1 to 5 go to the host; from 6 up an internal
// error is reported and 0 returned.
uintptr_t QueryAuxInfo(uintptr_t handle, int32_t request, uintptr_t) {
    if (request >= 6) {
        ReportInternalError(IE_AUX_REQUEST);
        return 0;
    }
    if (request == 0) {
        BackHandle* record = BackHandleRecord(HostBackHandle(static_cast<SymbolRef>(handle)));
        return record != nullptr ? reinterpret_cast<uintptr_t>(record->label) : 0;
    }
    return HostAuxInfo(handle, static_cast<HostAuxRequest>(request));
}

// Zero is returned both for a symbol without a record and for a stored zero, so the caller cannot
// tell them apart. WriteAuxSlot drops the value when there is no record.
uint32_t ReadAuxSlot(SymbolRef symbol, int32_t) {
    BackHandle* record = BackHandleRecord(HostBackHandle(symbol));
    return record != nullptr ? record->external_index : 0;
}

void WriteAuxSlot(SymbolRef symbol, uint32_t value, int32_t) {
    if (BackHandle* record = BackHandleRecord(HostBackHandle(symbol)))
        record->external_index = value;
}

const char* GetMemClassName(uintptr_t symbol, int32_t memory_class) {
    // The null entry fills place 0, so classes 1 to 5 index the table directly. Class 0 never
    // reaches it, being answered with the symbol's own name.
    static const char* const kClasses[] = {nullptr, "(LBL)", "(BCK)", "(TBL)", "(VTB)", "(CLB)"};
    if (memory_class == 0)
        return symbol != 0 ? HostSymbolName(static_cast<SymbolRef>(symbol)) : "*NULL*";
    if (memory_class >= 1 && memory_class <= 5) return kClasses[memory_class];
    ReportInternalError(IE_AUX_REQUEST);
    return "";
}
