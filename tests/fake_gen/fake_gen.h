// A stand-in code generator: every Gen entry of cg/gen.h, building no code
// and no object file, answering as the core would wherever the FORTRAN
// layer reads an answer (GenInit's status, type lengths, tree types, data
// locations, GenDuplicate's overwritten pair).  It goes when the real code
// generator is linked.
//
// On request it writes a trace, one line per entry that has an effect:
//   GenDefineSegment 3 28 "CONST" 16
//   GenNewBackHandle S5 -> B1
//   symbol S5 "X" attributes 0x1082 segment 2     (once, at its first use)
//   GenEvalStatement (O_GETS:5 S5:5 #1:5)
// Trees are in prefix form: (OPERATOR:type operands...), leaves S<n>:type
// (a symbol; F<n> one of the file's, whose handles have the top bit set),
// B<n>:type (a back handle), T<n>:type (a temporary), #value:type
// (a constant), R<set>:type (registers); calls are (call:type routine
// arguments...).  Labels are L<n>, selects W<n>, choices C<n>, all numbered
// in order of creation.  GenStop prints the bytes of every segment.
//
// It also checks the layer's use of the interface; each fault is a line
// "fault: ..." in the trace and counts: an undefined type, a tree used
// twice, a tagged back handle used as a record, a label freed twice or
// never, a back handle referenced but never labelled.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Where the trace goes (null: no trace, the default).
void FakeGenSetTrace(std::FILE* out);
// With a namer, each unit's first call of a routine symbol prints the
// calling-convention record the host answers for it (request 0):
//   callee S3 aux __cdecl
using FakeGenAuxNamer = std::string (*)(uintptr_t aux);
void FakeGenSetAuxNamer(FakeGenAuxNamer namer);
// Faults seen since GenInit.
int FakeGenFaultCount();
// A fault found by the layer's own stand-ins (written like the fake's).
void FakeGenFault(const std::string& text);
// A line of the layer's own in the trace (nothing without a trace).
void FakeGenNote(const std::string& text);

// Exit paths on request, read from the environment variable NUX_FAKE_GEN
// at GenInit: "init-fail" (GenInit answers 0, reporting nothing),
// "init-message" (an error message from GenInit, before start-up),
// "stop-fatal" (a fatal message from GenStop),
// "fatal=N" (a fatal message when the N-th unit's code segment is
// defined), "break=N" (the break key pressed then, seen at once as the
// core's progress hook sees it), "error=N" (an error message, kind 3,
// then), "debug-base=N" (debug types numbered from N + 1),
// comma-separated.
// Tests in the same process set the same words directly.
void FakeGenConfigure(const char* words);
