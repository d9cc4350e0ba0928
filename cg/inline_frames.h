// Inline expansion of calls: a call whose convention is marked inline opens
// a frame, queues its arguments and asks the front end to replay the
// routine's body, whose declarations and return then work on the frame.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

struct OperandDesc;
struct TreeNode;

// The routine is named by its aux record and, when the call names it
// directly, its symbol (what the front end replays).
void OpenInlineFrame(AuxRecord* routine, SymbolRef symbol);
void QueueInlineArgument(OperandDesc* desc);
// Ends the call: a block boundary, the body's replay, the frame popped;
// answers the call's value.
OperandDesc* EndInlineCall(TreeNode* call, TypeRecord* result_type);
bool IsInInlineExpansion();
uint32_t InlineDepth();
// GenBeginProc, GenParmDecl and GenReturnValue inside a frame.
void BeginInlineBody(SymbolRef routine, TypeRecord* return_type);
void BindInlineParm(SymbolRef parameter, TypeRecord* type);
void InlineReturnValue(TreeNode* value, TypeRecord* type);
// Drops every frame (a compilation abandoned in the middle of a call).
void ResetInlineFrames();
