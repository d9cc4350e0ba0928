// The Gen family: the only door through which the FORTRAN code-generation
// layer drives the code generator.  Per compilation: GenInit, GenStart,
// then per unit types, segments, back handles, static data and each
// routine from GenBeginProc to GenReturnValue, then GenStop (only when
// started) and GenFini (always).  Self-contained: it includes only the
// code generator's own small headers, so a stand-in code generator can be
// written against it.
#pragma once

#include <cstdint>

#include "cg/cg_types.h"
#include "cg/decimal.h"

// GenInit's status when the object file was opened; the caller accepts a
// status whose bits 10 to 14 hold 1, 2 or 3.
inline constexpr uint16_t kGenInitOk = 0x8409;

// Set-up and tear-down.
uint16_t GenInit(uint32_t switches, uint32_t target_switches, uint8_t optimisation_percent,
                 uint16_t processor);
void GenStart();
void GenStop();
void GenFini();

// Segments and static data; all data entries write into the current
// segment at its current location.
SegmentId GenSetSegment(SegmentId id);
void GenDefineSegment(SegmentId id, uint32_t attributes, const char* name, uint32_t alignment,
                      bool use16 = false);
void GenFlushSegment(SegmentId id);
SegmentId GenDataLabel(BackRef handle);
void GenDataBackPointer(BackRef handle, uint32_t offset, TypeCode type);
void GenDataBytes(uint32_t count, const void* bytes);
void GenDataString(const void* bytes, uint32_t count);
void GenDataInteger(uint32_t value, TypeCode type);
void GenDataRepeat(uint32_t count, uint8_t byte);
void GenDataSkip(uint32_t count);
void GenDataAlign(uint32_t alignment);
uint32_t GenDataSeek(uint32_t location);  // answers the previous location
uint32_t GenDataTell();
int32_t GenBackHandleAddress(BackRef handle);  // -1 while undefined
void GenDataSymbolAddress(SymbolRef symbol, uint32_t offset, TypeCode type);
void GenDataInt64(uint32_t low, uint32_t high, TypeCode type);
void GenDataFloatText(const char* text, TypeCode type);
void GenDataByte(uint8_t byte);
void GenDataDecimal(const DecimalValue* value, TypeCode type);

// Labels and back handles.
LabelHandle* GenNewLabel();
void GenFreeLabel(LabelHandle* label);
BackRef GenNewBackHandle(SymbolRef symbol);
void GenReleaseBackHandle(BackRef handle);
void SaveBackHandle(BackRef handle);
BackRef GenHostBackHandle(SymbolRef symbol);

// Types.
void GenDefineType(TypeCode code, uint32_t alignment, uint32_t length);
void GenDefineTypeAlias(TypeCode code, TypeCode existing);
uint32_t GenTypeLength(TypeCode code);

// Routines and declarations.
void GenBeginProc(SymbolRef routine, TypeCode return_type);
void GenParmDecl(SymbolRef parameter, TypeCode type);
LabelHandle* GenLastParm();
void GenAutoDecl(SymbolRef symbol, TypeCode type);
void GenReturnValue(TreeNode* value, TypeCode type);
// A forwarder to GenReturnValue, kept for the layer's return handler.
void GenReturn(TreeNode* value, TypeCode type);

// Trees; the type code names the result type.
TreeNode* GenIntegerConst(int32_t value, TypeCode type);
TreeNode* GenInt64Const(uint32_t low, uint32_t high, TypeCode type);
TreeNode* GenFloatConst(const char* text, TypeCode type);
TreeNode* GenDecimalConst(const DecimalValue* value, TypeCode type);
TreeNode* GenSymbolName(SymbolRef symbol, TypeCode type);
TreeNode* GenBackName(BackRef handle, TypeCode type);
TreeNode* GenRegisterName(RegisterSet registers, TypeCode type);
OperandName* GenTemp(TypeCode type);
TreeNode* GenTempName(OperandName* temp, TypeCode type);
TreeNode* GenAssign(TreeNode* destination, TreeNode* source, TypeCode type);
TreeNode* GenLvalueAssign(TreeNode* destination, TreeNode* source, TypeCode type);
TreeNode* GenOpAssign(TreeOperator op, TreeNode* destination, TreeNode* source, TypeCode type);
TreeNode* GenOpAssignLvalue(TreeOperator op, TreeNode* destination, TreeNode* source,
                            TypeCode type);
TreeNode* GenOpAssignPost(TreeOperator op, TreeNode* destination, TreeNode* source, TypeCode type);
TreeNode* GenBinary(TreeOperator op, TreeNode* left, TreeNode* right, TypeCode type);
TreeNode* GenUnary(TreeOperator op, TreeNode* operand, TypeCode type);
TreeNode* GenCompare(TreeOperator op, TreeNode* left, TreeNode* right, TypeCode type);
TreeNode* GenFlowOp(TreeOperator op, TreeNode* left, TreeNode* right);
TreeNode* GenChoose(TreeNode* condition, TreeNode* if_true, TreeNode* if_false, TypeCode type);
TreeNode* GenLabelInvokeExpr(TreeNode* first, LabelHandle* label, TreeNode* second);
TreeNode* GenPointerArith(TreeOperator op, TreeNode* pointer, TreeNode* offset, TypeCode type);
TreeNode* GenBitField(TreeNode* address, uint8_t start, uint8_t width, TypeCode type);
TreeNode* GenCallback(TreeNode* routine_handle, TreeNode* data_handle);
TreeNode* GenInitCall(TreeNode* routine, TypeCode result_type, AuxRecord* aux);
TreeNode* GenAddParm(TreeNode* call, TreeNode* argument, TypeCode type);
TreeNode* GenCall(TreeNode* call);
TreeNode* GenEvalIntoTemp(TreeNode* tree);
TreePair* GenDuplicate(TreeNode* tree);
void GenDiscard(TreeNode* tree);
void GenEvalStatement(TreeNode* tree);
TypeCode GenTreeType(TreeNode* tree);
TreeNode* GenMarkTree(TreeNode* tree);
void GenSetTreeAttribute(TreeNode* tree, int kind);
void GenSetTreeStorage(TreeNode* tree, uint32_t storage);

// Flow.
void GenControl(TreeOperator op, TreeNode* condition, LabelHandle* label);
void GenSignBranch(TreeNode* tree, LabelHandle* negative, LabelHandle* zero, LabelHandle* positive);
void GenBigLabel(LabelHandle* label);
void GenFlushAtLabel(LabelHandle* label);

// Select (computed branch).
SelectRecord* GenSelectInit();
void GenSelectCase(SelectRecord* select, LabelHandle* label, int32_t value);
void GenSelectRange(SelectRecord* select, int32_t low, int32_t high, LabelHandle* label);
void GenSelectOther(SelectRecord* select, LabelHandle* label);
void GenSelect(SelectRecord* select, TreeNode* selector);
void GenSelectTyped(SelectRecord* select, TreeNode* selector, uint32_t method_mask);

// Values chosen by flow (the back end's choice records).
ChoiceRecord* GenNewChoice();
void GenInitChoice(ChoiceRecord* choice, TypeCode type);
void GenChoiceValue(ChoiceRecord* choice, TreeNode* value);
void GenFreeChoice(ChoiceRecord* choice);

// Entries the FORTRAN layer does not call.
void GenAbort();
bool GenReleaseMemory();
uint32_t GenExchangeBackEndWord(uint32_t word);
int32_t GenQueryTrue();
// The code generator's banner on the standard error handle.
void GenBanner();

// Callbacks into the front end that the interface wraps for other modules.
uintptr_t QueryAuxInfo(uintptr_t handle, int32_t request, uintptr_t argument);
uint32_t ReadAuxSlot(SymbolRef symbol, int32_t request);
void WriteAuxSlot(SymbolRef symbol, uint32_t value, int32_t request);
BackRef AskHostSymbolName(SymbolRef symbol, BackRef value);
// Text for dumps: memory class 0 a front-end symbol, 1 to 5 label kinds.
const char* GetMemClassName(uintptr_t symbol_or_record, int32_t memory_class);
