// Runs a text of Gen calls, one per line, over the fake Host and the
// back-end and writer stand-ins, and prints what the code generator did:
// the phases when traced, the listing of the routines, the writer's
// trace, the messages and the live allocations at GenFini.
//
// Notation:
//   # a comment
//   sym X [attributes] [segment]      a front-end symbol
//   env NAME VALUE                    sets an environment variable
//   break                             raises the break flag
//   aux NAME CALL_CLASS [PRESERVED]   an aux record with its call-class word
//   trace                             prints each phase of the pipeline
//   [name[,name2] =] Entry arg ...    a Gen call; its result gets the name
// Arguments: numbers (decimal or 0x hex), "text", none, O_ operators,
// symbol names and the names of earlier results.
#pragma once

#include <string>

// Returns the printed report; `peak` receives the highest memory in use.
std::string RunGenScript(const std::string& script, unsigned long long* peak = nullptr);
