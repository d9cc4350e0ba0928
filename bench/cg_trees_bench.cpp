// Builds, folds and translates the trees of a large generated Gen script through the
// code generator's interface (over the test stand-ins) and prints the
// trees built per second and the peak memory in use.
// Usage: bench_cg_trees [statements]
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "timed_script.h"

int main(int argc, char** argv) {
    long statements = argc > 1 ? atol(argv[1]) : 200000;
    std::ostringstream script;
    script << "GenInit 0 0 50 3\nsym X\nsym Y\nGenStart\nGenBeginProc X 5\n";
    // Each statement: a mix of foldable constants and variables, 7 trees.
    for (long i = 0; i < statements; ++i) {
        script << "a = GenIntegerConst " << i % 1000 << " 5\n"
               << "b = GenIntegerConst " << (i % 7) + 1 << " 5\n"
               << "c = GenBinary O_TIMES a b 5\n"
               << "x = GenSymbolName " << (i % 2 ? "X" : "Y") << " 5\n"
               << "e = GenIntegerConst 8 5\n"
               << "m = GenBinary O_TIMES x e 5\n"
               << "s = GenBinary O_PLUS m c 5\n"
               << "GenDiscard s\n";
    }
    script << "GenReturnValue none 17\nGenStop\nGenFini\n";
    std::string text = script.str();
    unsigned long long peak = 0;
    double seconds = 0;
    if (!RunTimedScript(text, &seconds, &peak)) return 1;
    double trees = 7.0 * static_cast<double>(statements);
    printf(
        "%ld statements, %.0f trees built and folded in %.3f s: %.0f trees/s (script parsing "
        "included)\n",
        statements, trees, seconds, trees / seconds);
    printf("peak code-generator memory in use: %llu bytes\n", peak);
    return 0;
}
