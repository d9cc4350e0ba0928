// Debugging dumps of the code generator's records.  Nothing in the compiler
// calls them: they are called from a debugger (and by the test tools).
// The text goes to the dump file when it is open, else to standard output.
#pragma once

#include <string>

#include "cg/cg_records.h"

struct TreeNode;

// Opens the dump file, in the shared temporary directory, never through a
// symlink and only reusing the user's own regular file; standard output
// otherwise.  True when the file is open.
bool OpenDumpFile();
void CloseDumpFile();
// Tests: the dump file's name.
void SetDumpFileName(const char* name);
// Writes to the dump file or standard output, flushing each line.
void DumpText(const std::string& text);

// Register names joined by ":", widest first (EAX before AX before AL).
std::string DumpRegisterSet(RegisterSet regs);
std::string DumpNameCompact(const OperandName* name);
std::string DumpNameFull(const OperandName* name);
std::string DumpLabel(const LabelHandle* label);
void DumpTreeOut(const TreeNode* tree);
std::string DumpInstruction(const Instruction* ins);
// One line per field: its label, a tab, eight hex digits.
std::string DumpInstructionFields(const Instruction* ins);
std::string DumpBlock(const BasicBlock* block);
// Every block of the current routine, each ended by a line of dashes.
std::string DumpAllBlocks();
