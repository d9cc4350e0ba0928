// The back-end and writer stand-ins.  Each entry does the least the core
// relies on and records itself.
#include "tests/cg/back_end_standin.h"
#include "tests/cg/back_end_standin_desc.h"

#include <cstdio>
#include <string>

#include "cg/decimal.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"

// Answers the core's calls into the back end and the OMF writer with small in-memory versions that
// emit no machine code. Descriptors are made through NewDesc or Registered and ended through
// FreeDesc, so DropLiveDescriptors can sweep up what a run leaves behind. Finished labels add a
// line to the shared trace, which a caller reads with Trace and empties with ClearTrace. Many
// start, stop and stack entries are deliberately empty, while the descriptor, constant and label
// routines do real work on the core's structures.
struct LabelRefList {
    int unused;
};

namespace {
std::vector<std::string> trace;
LabelRefList ref_list;
}  // namespace

namespace standin {
// Hands out the live list, not a snapshot: later records show through the reference and ClearTrace
// empties it.
const std::vector<std::string>& Trace() {
    return trace;
}
void ClearTrace() {
    trace.clear();
}
// Fetches begin() afresh each round, so no iterator is held across FreeDesc; the loop ends only
// because FreeDesc takes the descriptor out of the live set.
void DropLiveDescriptors() {
    while (!LiveDescs().empty()) FreeDesc(*LiveDescs().begin());
}
void Record(const std::string& line) {
    trace.push_back(line);
}
}  // namespace standin

// Reads the target switches when called, so they must be set first. With TSW_BIG_CODE on and
// TSW_BIG_DATA off, code pointers are far and data pointers near.
void DefineTargetTypeAliases() {
    SetDefaultTypeRecord(TY_UNSIGNED, TY_UINT4);
    SetDefaultTypeRecord(TY_NATIVE_INTEGER, TY_INT4);
    SetDefaultTypeRecord(TY_CODE_PTR, (cg_options.target_switches & TSW_BIG_CODE)
                                          ? TY_FAR_CODE_POINTER
                                          : TY_NEAR_CODE_POINTER);
    SetDefaultTypeRecord(
        TY_POINTER, (cg_options.target_switches & TSW_BIG_DATA) ? TY_FAR_POINTER : TY_NEAR_POINTER);
    for (TypeCode code : {TY_UNSIGNED, TY_NATIVE_INTEGER, TY_CODE_PTR, TY_POINTER})
        DefineTypeAlias(code, code);
    for (TypeCode code : {TY_HUGE_INTEGER, TY_LONG_INTEGER, TY_NEAR_INTEGER})
        DefineTypeAlias(code, TY_INT4);
}

DescKind GetDescKind(const OperandDesc* desc) {
    return desc->kind;
}
const TypeRecord* GetDescType(const OperandDesc* desc) {
    return desc->type;
}
OperandName* GetDescConstName(const OperandDesc* desc) {
    return desc->name;
}
OperandName* GetDescName(const OperandDesc* desc) {
    return desc->name;
}
AddressClass GetDescAddressClass(const OperandDesc* desc) {
    return desc->cls;
}
// A flow value first lets both of its targets fall through.
void DiscardOperandDesc(OperandDesc* desc) {
    // Must precede FreeDesc, because the pending edges are held in the descriptor.
    if (desc->kind == NF_BOOL) ResolveFlowToFallThrough(desc);
    FreeDesc(desc);
}
void ReleaseOperandDesc(OperandDesc* desc) {
    DiscardOperandDesc(desc);
}
// A flow value becomes its 0-or-1 value before it is copied.
OperandDesc* CopyOperandDesc(OperandDesc* desc) {
    if (desc->kind == NF_BOOL) {
        // The edges move to a second descriptor and are cleared here, so no edge is owned by both.
        auto* moved = Registered(new OperandDesc(*desc));
        desc->true_edges.clear();
        desc->false_edges.clear();
        OperandDesc* value = MakeFlowValue(moved, desc->type);
        // The result is written back into desc, so the caller's pointer stays good and a further
        // copy skips this branch.
        desc->kind = NF_NAME;
        desc->name = value->name;
        desc->type = value->type;
        FreeDesc(value);
    }
    return Registered(new OperandDesc(*desc));
}
OperandDesc* DuplicateOperandDesc(OperandDesc* desc) {
    return CopyOperandDesc(desc);
}

OperandDesc* MakeSymbolOperandDesc(int kind, uintptr_t symbol, const TypeRecord* type) {
    // Kind 2 gives memory class 2; every other kind gives 0.
    uint8_t mem_class = kind == 2 ? 2 : 0;
    return NewDesc(NF_ADDR, CL_ADDR_GLOBAL, MakeMemName(symbol, 0, mem_class, GetTypeClass(type)),
                   type);
}

OperandDesc* MakeTempOperandDesc(OperandName* temp, const TypeRecord* type) {
    temp->t.usage |= USE_IN_OTHER;
    return NewDesc(NF_ADDR, CL_ADDR_TEMP, temp, type);
}

OperandDesc* MakeRegisterOperandDesc(const TypeRecord* type, RegisterSet registers) {
    return NewDesc(NF_NAME, CL_VALUE4, MakeRegName(registers), type);
}

OperandName* AllocTempForType(const TypeRecord* type) {
    OperandName* temp = AllocTemp(GetTypeClass(type));
    // Fills in the size only where AllocTemp left it zero; a type of length 10 then gives a
    // 10-byte temporary.
    if (temp->size == 0) temp->size = static_cast<int32_t>(type->length);
    return temp;
}

TypeClass ClassifyRegisterSet(RegisterSet) {
    return TypeClass::U4;
}

// A data pointer needs no conversion code when it is a plain address.
bool NeedsPointerConversion(const OperandDesc* desc, const TypeRecord* type) {
    bool plain =
        desc->kind == NF_ADDR && (desc->cls == CL_ADDR_GLOBAL || desc->cls == CL_ADDR_TEMP);
    // Relies on the data pointer type numbers running from TY_FAR_POINTER up to TY_NEAR_POINTER.
    return !(plain && type->refno >= TY_FAR_POINTER && type->refno <= TY_NEAR_POINTER);
}

// A constant converted at compile time: the integer part (rounded for
// O_ROUND) fitted to integer types, the value itself for floating ones.
TreeNode* FoldConstantConversion(TreeOperator op, TreeNode* constant, const TypeRecord* type) {
    // Null tells the caller that nothing was folded. The node class is tested first, since
    // left.name is meaningful only for a constant.
    if (constant->cls != TN_CONS || constant->left.name->c.value == nullptr) return nullptr;
    const DecimalValue* value = constant->left.name->c.value;
    TypeRecord* target = const_cast<TypeRecord*>(type);
    if (GetTypeClass(type) == TypeClass::XX && !IsFloatType(type)) return nullptr;
    // Both branches yield a separate value, freed below once fitted, so the constant's own value
    // is left alone.
    DecimalValue* converted =
        op == O_ROUND && !IsFloatType(type) ? RoundDecimal(value) : CopyDecimal(value);
    DecimalValue* fitted = FitDecimalToType(converted, target);
    FreeDecimal(converted);
    return MakeLeafFromDecimal(fitted, target);
}

void QueueLabelDone(LabelHandle* label) {
    // Label 5 gives "label done L5".
    standin::Record("label done L" + std::to_string(label->id));
}
SegmentId OmfGetConstSegment() {
    return 2;
}
LabelRefList* OmfNewLabelRefList() {
    // Every call returns the same static object, which is why the matching free does nothing.
    return &ref_list;
}
void OmfFreeLabelRefList(LabelRefList*) {}

// Start, stop and the label services.
void InitFpuStackSize() {}
void InitRegisterTables() {}
void InitOperandDescs() {}
void InitCodeQueue() {}
void ClearRtLabelCache() {}
void TargetHookAtStart() {}
void TargetHookAtStop() {}
void FlushCodeQueueAtStop() {}
void MarkLabelDone(LabelHandle* label) {
    QueueLabelDone(label);
}

void FreeAllLabels() {
    while (LabelHandle* label = cg_all_labels) {
        // The head moves on before the label is freed, as its next link cannot be read afterwards.
        cg_all_labels = label->next;
        FreeLabelHandle(label);
    }
}

// Carries just the type, null until InitChoiceRecord sets it; NewChoiceRecord and FreeChoiceRecord
// pair up as new and delete.
struct ChoiceRecord {
    const TypeRecord* type;
};
ChoiceRecord* NewChoiceRecord() {
    return new ChoiceRecord{nullptr};
}
void InitChoiceRecord(ChoiceRecord* choice, const TypeRecord* type) {
    choice->type = type;
}
void FreeChoiceRecord(ChoiceRecord* choice) {
    delete choice;
}

// What the block routines ask of the back end.
void SpillLiveDescs(void*, void*) {}
void SaveStackDepth() {}
void RestoreStackDepth() {}
void ResetStackAdjustState() {}
uint32_t WordsToBytes(uint32_t words) {
    // A word is four bytes here, so 3 words give 12.
    return words * 4;
}
void QueueAllLabelsDone() {}
LabelHandle* ReleaseLabel(LabelHandle* label) {
    return label;
}

const char* GetRtRoutineName(uint32_t routine) {
    // The text lives in one static string, so the pointer holds only until the next call; routine
    // 7 gives "RT_7".
    static std::string name;
    name = "RT_" + std::to_string(routine);
    return name.c_str();
}
