// The replay's handlers, one per opcode they serve, for the handler tables
// of replay.cpp.  Each reads its own operands from the stream and passes
// trees on the operand stack.
#pragma once

#include <span>
#include <utility>

#include "cg/gen.h"
#include "codegenif/replay.h"

struct SymbolEntry;
struct SymbolHead;

// Unit start and end.
void HandleUnitBegin();       // 77
void HandleUnitEnd();         // 78
void HandleEntryArguments();  // 117
void HandleSetLine();         // 80
void ResetUnitDataLocation();

// Operands, assignment, statements.
void HandlePushSymbol();    // 90
void HandleStore();         // 91
void HandleEvaluate();      // 92
void HandlePushConstant();  // 100
void HandleDiscard();       // 130
void HandlePlaceholder();   // 162
void HandleSetReturn();     // 164
void HandleStatementEnd();  // 240
void HandleLength();        // 189
void HandlePushText();      // 94
void HandleVolatile();      // 241
void HandleLoc();           // 237
TreeNode* SymbolTree(const SymbolHead* symbol);
TreeNode* SymbolAccessTree(const SymbolHead* symbol, TreeNode* offset);

// Array elements, fields, descriptors.
void HandleArrayElement();        // 76
void HandleSetLowBound();         // 127
void HandleSetHighBound();        // 128
void HandleSetHighBoundLowOne();  // 129
void HandleField();               // 212
void HandleFieldArrayElement();   // 215

// CHARACTER descriptors: the length part, a symbol's length (a constant
// when known), and a descriptor temporary filled with the popped address.
TreeNode* LoadDescriptorLength(TreeNode* descriptor);
TreeNode* BuildCharLength(const SymbolEntry* symbol);
TreeNode* ElementLength(const SymbolEntry* symbol);
void FillCharTemp(const SymbolHead* temp, TreeNode* length);
TreeNode* ArrayElementCountTree(const SymbolEntry* array);

// The temporaries pool: values that must live in memory, reused from
// statement to statement.
void ClearTempPool();
void FreeTempPoolForStatement();
TreeNode* StoreInTemp(TreeNode* value, TypeCode type);
// A pooled temporary for the type, in use until the statement ends.
OperandName* TakePooledTemp(TypeCode type);
// GenDuplicate hands back one static pair that the next call overwrites,
// so the pair is copied at once.
std::pair<TreeNode*, TreeNode*> DuplicateTree(TreeNode* tree);

// The tree plus a constant byte offset, as a default data address.
TreeNode* AddressPlusOffset(TreeNode* tree, uint32_t n);
// An array's run-time descriptor: its static back handle or its shadow.
TreeNode* ArrayDescriptorTree(const SymbolHead* array);

// CHARACTER descriptors {pointer, length}: the parts' values, a symbol's
// element length, and a descriptor temporary filled from the popped
// address (the temporary is the value pushed).
TreeNode* LoadDescriptorPointer(TreeNode* descriptor);
// "Move" of one CHARACTER operand into another (character.cpp).
TreeNode* CharMoveCall(TreeNode* source, TreeNode* target);
TreeNode* LoadDescriptorLength(TreeNode* descriptor);
TreeNode* ElementLength(const SymbolEntry* symbol);
void FillCharTemp(const SymbolHead* temp, TreeNode* length);

// Statement flow and labels.
void HandleBlockReturn();     // 107
void HandleJump();            // 108
void HandleLabel();           // 110
void HandleStatementLine();   // 118
// The source line of the statement being replayed (its last 118).
uint16_t ReplayStatementLine();
void HandleStatementLabel();  // 120
void HandleFreeLabel();       // 177
void HandleReplayBlock();     // 182

// Arithmetic, bit operations, in-line intrinsics, LOGICAL operators and
// relations (arithmetic.cpp).
std::span<const HandlerRow> ArithmeticHandlers();
// SELECT CASE and the computed GO TO (branches.cpp).
std::span<const HandlerRow> BranchHandlers();
// CHARACTER moves, concatenation, substrings, comparisons (character.cpp).
std::span<const HandlerRow> CharacterHandlers();
// I/O statements (io_statements.cpp).
std::span<const HandlerRow> IoHandlers();
// Subprogram references and alternate returns (calls.cpp).
std::span<const HandlerRow> CallHandlers();
// Statement flow: jumps, the arithmetic IF, ASSIGN, DO loops, REMOTE
// BLOCKs, statement functions (flow.cpp).
std::span<const HandlerRow> FlowHandlers();
// COMPLEX arithmetic, conversions and comparisons (complex.cpp).
std::span<const HandlerRow> ComplexHandlers();
// ALLOCATE, DEALLOCATE, ALLOCATED (allocate.cpp).
std::span<const HandlerRow> AllocateHandlers();
