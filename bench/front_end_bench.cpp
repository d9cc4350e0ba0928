// Runs nux386 through both passes over a large generated program that
// mixes every kind of statement, and prints the lines compiled per second
// and the compiler's peak memory.  Usage: bench_front_end [units] [nux386]
// [option], e.g. -syntax for the front end alone.  With a negative count
// the program is one unit that assigns that many distinct constants (the
// constant pool's look-up).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mixed_program.h"
#include "run_child.h"

int main(int argc, char** argv) {
    long units = argc > 1 ? std::atol(argv[1]) : 5000;
    std::string compiler = argc > 2 ? argv[2] : NUX386_PATH;
    std::string option = argc > 3 ? argv[3] : "-noerrorfile";
    char dir[] = "/tmp/nuxbench.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string source = std::string(dir) + "/mixed.for";
    long lines = 0;
    {
        std::ofstream out(source);
        if (units < 0) {
            out << "      PROGRAM POOL\n";
            for (long n = 0; n < -units; ++n) out << "      X = " << n << ".5\n";
            out << "      END\n";
            lines = 2 - units;
        } else {
            lines = mixed::WriteProgram(out, units);
        }
    }
    ChildRun run = RunChild(dir, {compiler, "mixed.for", "-noerrorfile", option});
    int errors = run.status;
    // The program is meant to be clean: show the first message if it is not.
    std::string output = std::string(dir) + "/out.txt";
    if (errors != 0) {
        std::ifstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.find("*ERR*") != std::string::npos) {
                std::printf("first error: %s\n", line.c_str());
                break;
            }
    }
    std::remove(output.c_str());
    std::remove(source.c_str());
    rmdir(dir);
    std::printf(
        "%ld lines (%ld %s) in %.3f s: %.0f lines per second (%.0f per processor second), "
        "peak memory %ld KB, exit status %d\n",
        lines, units < 0 ? -units : units, units < 0 ? "constants" : "units", run.seconds,
        lines / run.seconds, lines / run.cpu, run.peak_kb, errors);
    return 0;
}
