// Replays DATA over large arrays through nux386: one array of a million
// INTEGERs given by repeats, one by an implied DO of a million trips, and
// prints the time and the compiler's peak memory for each and together.
// Usage: bench_data_replay [elements] [nux386]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "run_child.h"

namespace {

void Measure(const std::string& compiler, const std::string& dir, const char* what, const std::string& body) {
    {
        std::ofstream out(dir + "/data.for");
        out << "      BLOCK DATA BIG\n" << body << "      END\n";
    }
    ChildRun run = RunChild(dir, {compiler, "data.for", "-noerrorfile", "-q"});
    std::printf("%-28s %7.3f s (%.3f processor s), peak memory %ld KB, exit status %d\n", what, run.seconds,
                run.cpu, run.peak_kb, run.status);
    std::remove((dir + "/data.for").c_str());
    std::remove((dir + "/data.obj").c_str());
    std::remove((dir + "/out.txt").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::string compiler = argc > 2 ? argv[2] : NUX386_PATH;
    char dir[] = "/tmp/nuxbench.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string count = std::to_string(n);
    std::string repeats = "      INTEGER A(" + count + ")\n      COMMON /CA/ A\n      DATA A /" +
                          std::to_string(n / 2) + "*0, " + std::to_string(n / 4) + "*7, " +
                          std::to_string(n - n / 2 - n / 4) + "*0/\n";
    std::string implied = "      INTEGER B(" + count + ")\n      COMMON /CB/ B\n      DATA (B(I), I = 1, " +
                          count + ") /" + count + "*3/\n";
    Measure(compiler, dir, "empty unit", "");
    Measure(compiler, dir, "repeats", repeats);
    Measure(compiler, dir, "implied DO", implied);
    Measure(compiler, dir, "both", repeats + implied);
    rmdir(dir);
    return 0;
}
