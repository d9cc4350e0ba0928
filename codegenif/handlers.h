// The replay's handlers, one per opcode they serve, for the handler tables
// of replay.cpp.  Each reads its own operands from the stream and passes
// trees on the operand stack.
#pragma once

// Statement flow and labels.
void HandleBlockReturn();     // 107
void HandleJump();            // 108
void HandleLabel();           // 110
void HandleStatementLine();   // 118
void HandleStatementLabel();  // 120
void HandleFreeLabel();       // 177
void HandleReplayBlock();     // 182
