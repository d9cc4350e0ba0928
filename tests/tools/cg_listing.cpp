// cg_listing: the compiler with the real code generator core in place of
// the stand-in one, over the back-end and object-writer stand-ins.  It
// prints the listing of every routine (labels, instructions with registers
// and frame slots) instead of writing an object file.  A test tool, not an
// option of the compiler.
//
//   cg_listing [--trace] <compiler arguments>
//
// The listing follows a line "-- listing", then the writer's trace, each
// line after "-- ".  --trace also prints each phase of the per-routine pipeline as it runs,
// with the listing lines where they are written.  The exit status is the
// compiler's.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cg/routine_phases.h"
#include "frontend/command_line.h"
#include "tests/cg/back_end_standin.h"

// The debug-information front's entries the layer calls; the stand-in
// writer keeps no debug information.
void SetDebugSourcePosition(uint32_t) {}
void DefineDebugSymbol(uint32_t) {}

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--trace") == 0)
            trace = true;
        else
            args.push_back(argv[i]);
    }
    standin::ClearListing();
    if (trace) {
        SetPhaseTrace([](const char* phase) { printf("> %s\n", phase); });
        standin::EchoListing(true);
    }
    int status = CompilerMain(static_cast<int>(args.size()), args.data());
    printf("-- listing\n");
    if (!trace) {
        for (const std::string& line : standin::Listing()) printf("%s\n", line.c_str());
    }
    for (const std::string& line : standin::Trace()) printf("-- %s\n", line.c_str());
    fflush(stdout);
    return status;
}
