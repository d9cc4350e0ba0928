// cg_listing: the compiler with the real code generator core in place of
// the stand-in one, over the back-end and object-writer stand-ins.  It
// prints the listing of every routine (labels, instructions with registers
// and frame slots) instead of writing an object file.  A test tool, not an
// option of the compiler.
//
//   cg_listing [--trace] [--dump] <compiler arguments>
//
// The listing follows a line "-- listing", then the writer's trace, each
// line after "-- ".  --trace also prints each phase of the per-routine pipeline as it runs,
// with the listing lines where they are written; --dump prints the blocks of
// each routine (the code generator's block dump) before they are generated.
// The exit status is the compiler's.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cg/dumps.h"
#include "cg/routine_phases.h"
#include "frontend/command_line.h"
#include "tests/cg/back_end_standin.h"

namespace {
bool trace = false;
bool dump = false;

void Phase(const char* phase) {
    if (trace) printf("> %s\n", phase);
    if (dump && (strcmp(phase, "GenerateWholeRoutine") == 0 || strcmp(phase, "EmitOneBlock") == 0))
        printf("%s", DumpAllBlocks().c_str());
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--trace") == 0)
            trace = true;
        else if (strcmp(argv[i], "--dump") == 0)
            dump = true;
        else
            args.push_back(argv[i]);
    }
    standin::ClearListing();
    if (trace || dump) SetPhaseTrace(Phase);
    if (trace) standin::EchoListing(true);
    int status = CompilerMain(static_cast<int>(args.size()), args.data());
    // A unit whose replay the layer cut short leaves its trees' descriptors.
    standin::DropLiveDescriptors();
    printf("-- listing\n");
    if (!trace) {
        for (const std::string& line : standin::Listing()) printf("%s\n", line.c_str());
    }
    for (const std::string& line : standin::Trace()) printf("-- %s\n", line.c_str());
    fflush(stdout);
    return status;
}
