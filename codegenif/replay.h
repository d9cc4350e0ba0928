// The replay of a unit's intermediate code into calls of the code
// generator: the set-up of the code generator once per compilation, the
// handler tables the loop dispatches through, the operand stack on which
// handlers pass trees to one another, and the end of code generation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cg/gen.h"
#include "codegenif/codegen_state.h"

struct OptionWords;

// ---- operand stack ------------------------------------------------------------------
// Slots hold trees, symbol handles or plain integers.  The stack starts
// with 1008 slots and grows rather than overruns.
void ResetOperandStack();
// `storage` marks a variable's storage leaf at a value type: a name leaf
// is the variable's storage, so where a value is wanted it is fetched.
void PushOperand(uintptr_t value, bool storage = false);
uintptr_t PopOperand();
// Whether the slot PopOperand took last was marked as storage.
bool PoppedStorage();
inline void PushTree(TreeNode* tree) {
    PushOperand(reinterpret_cast<uintptr_t>(tree));
}
inline void PushStorage(TreeNode* tree) {
    PushOperand(reinterpret_cast<uintptr_t>(tree), true);
}
inline TreeNode* PopTree() {
    return reinterpret_cast<TreeNode*>(PopOperand());
}
// i = 1 is the top.
uintptr_t PeekOperand(size_t i);
bool IsStorageSlot(size_t i);
// A tree is an address when it was pushed as storage or its type says so.
bool HoldsAddress(TreeNode* tree, bool storage);
void DropOperands(size_t n);
size_t OperandDepth();
// A fetch of the wanted type when the tree is an address.
TreeNode* PopValue(TypeCode type);
TreeNode* PopValueOfIcType();

// ---- handler tables -----------------------------------------------------------------
using OpcodeHandler = void (*)();
struct HandlerRow {
    uint16_t opcode;
    OpcodeHandler handler;
};
// The table the loop dispatches through: the ordinary one, or the DATA
// table while a DATA block is replayed.
extern const OpcodeHandler* ActiveHandlerTable;
const OpcodeHandler* CodeHandlerTable();
const OpcodeHandler* DataHandlerTable();
// The opcode being handled.
uint16_t CurrentOpcode();
// The opcode replayed just before the current one.
uint16_t PreviousOpcode();

void ReplayUnitCode();
// A nested sequence (a statement function's body, an ALLOCATE bound) up
// to its 82; a stand-in inside it ends the whole unit's replay.
void ReplayNestedCode();
// A handler whose work is not built yet ends the unit's replay here: the
// rest of the unit is not replayed and its end checks are skipped.
[[noreturn]] void EndReplayAtStandIn();
// Told of each stand-in reached (the trace tool reports it as a fault).
extern std::function<void(uint16_t opcode)> ReplayStandInHook;

// ---- end of code generation ---------------------------------------------------------
// Ends code generation once: GenStop when started, then GenFini.  After an
// error or an abandoned compilation the object file is marked for deletion.
void FinishFileCodegen(bool abandoned);
// Whether GenFini has run for this compilation.
bool CodegenFinished();
