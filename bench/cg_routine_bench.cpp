// Runs one large generated routine (assignments, arithmetic, branches to
// labels every few statements) through the whole per-routine pipeline over
// the test stand-ins, at OD and at the default options, and prints the
// instructions through the pipeline per second and the peak memory in use.
// Usage: bench_cg_routine [statements]
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/cg/back_end_standin.h"
#include "timed_script.h"

namespace {

std::string Script(const char* switches, long statements) {
    std::ostringstream s;
    s << "GenInit " << switches << " 0 50 3\nsym S\nsym X\nsym Y\nsym Z\nGenStart\n"
      << "GenBeginProc S 5\n";
    for (long i = 0; i < statements; ++i) {
        if (i % 8 == 0) s << "l" << i / 8 << " = GenNewLabel\n";
        s << "GenEvalStatement (O_GETS:5 " << (i % 2 ? "X" : "Y")
          << ":5 (O_PLUS:5 (O_TIMES:5 (O_POINTS:5 Z:5) #" << i % 97 + 2
          << ":5) (O_POINTS:5 X:5)))\n";
        if (i % 8 == 7) {
            s << "GenControl O_IF_TRUE (O_GT:5 (O_POINTS:5 X:5) (O_POINTS:5 Y:5)) l" << i / 8
              << "\nGenControl O_LABEL none l" << i / 8 << "\n";
        }
    }
    s << "GenReturnValue (O_POINTS:5 X:5) 5\nGenStop\nGenFini\n";
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    long statements = argc > 1 ? atol(argv[1]) : 100000;
    for (const char* switches : {"0x80000000", "0x24000000"}) {
        std::string text = Script(switches, statements);
        unsigned long long peak = 0;
        double seconds = 0;
        if (!RunTimedScript(text, &seconds, &peak)) return 1;
        size_t instructions = 0;
        for (const std::string& line : standin::Listing())
            if (line.rfind("    ", 0) == 0) ++instructions;
        printf(
            "switches %s: %ld statements, %zu instructions in %.2f s = %.0f instructions/s; "
            "peak code-generator memory %llu bytes\n",
            switches, statements, instructions, seconds,
            static_cast<double>(instructions) / seconds, peak);
    }
    return 0;
}
