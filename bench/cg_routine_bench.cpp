// Runs one large generated routine (assignments, arithmetic, branches to
// labels every few statements) through the whole per-routine pipeline over
// the test stand-ins, at OD and at the default options, and prints the
// instructions through the pipeline per second and the peak memory in use.
// Then the same routine as a FORTRAN subroutine through the compiler over
// the real code generator (the real back end's register model, selection
// and frames under the same allocator): the instructions of its object code
// per processor second and the compiler's peak memory.  The core's passes
// grow faster than the routine, so the FORTRAN routine is shorter.
// Usage: bench_cg_routine [statements] [FORTRAN statements], each also at
// its half.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_child.h"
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

#ifdef NUX386_PATH
// X = Z * k + X alternately into X and Y, a conditional jump to a label
// every eight statements, as the script does.
void WriteRoutine(std::ostream& out, long statements) {
    out << "      SUBROUTINE S(X, Y, Z)\n      REAL X, Y, Z\n";
    for (long i = 0; i < statements; ++i) {
        out << "      " << (i % 2 ? "X" : "Y") << " = Z * " << i % 97 + 2 << ".0 + X\n";
        if (i % 8 == 7) {
            std::string label = std::to_string(i / 8 + 1);
            out << "      IF (X .GT. Y) GO TO " << label << "\n"
                << std::string(5 - label.size(), ' ') << label << " CONTINUE\n";
        }
    }
    out << "      RETURN\n      END\n";
}

// The instructions of the code segment, as objdump decodes its image.
long CountInstructions(const std::string& dir) {
    ChildRun image = RunChild(dir, {OMFDUMP_PATH, "--image=_TEXT", "code.bin", "routine.obj"});
    if (image.status != 0) return -1;
    ChildRun listing =
        RunChild(dir, {OBJDUMP_PATH, "-D", "-b", "binary", "-m", "i386", "code.bin"});
    if (listing.status != 0) return -1;
    long count = 0;
    std::ifstream in(dir + "/out.txt");
    // "   1f:\t89 45 fc \tmov ..."; a wrapped byte line has no third field.
    for (std::string line; std::getline(in, line);) {
        size_t first = line.find(":\t");
        if (first != std::string::npos && line.find('\t', first + 2) != std::string::npos) ++count;
    }
    std::remove((dir + "/code.bin").c_str());
    return count;
}

bool CompileRoutine(long statements) {
    char dir_template[] = "/tmp/nuxbench.XXXXXX";
    if (!mkdtemp(dir_template)) return false;
    const std::string dir = dir_template;
    {
        std::ofstream out(dir + "/routine.for");
        WriteRoutine(out, statements);
    }
    bool clean = true;
    for (bool od : {true, false}) {
        std::vector<std::string> argv = {NUX386_PATH, "routine.for", "-noerrorfile", "-q"};
        if (od) argv.push_back("-od");
        ChildRun run = RunChild(dir, argv, 900);
        const long instructions = run.status == 0 ? CountInstructions(dir) : -1;
        printf(
            "nux386 %s: %ld statements, %ld instructions in %.2f processor s = %.0f "
            "instructions/s; peak memory %ld KB, exit status %d\n",
            od ? "OD" : "default", statements, instructions, run.cpu,
            static_cast<double>(instructions) / run.cpu, run.peak_kb, run.status);
        clean = clean && run.status == 0 && instructions > 0;
        std::remove((dir + "/routine.obj").c_str());
    }
    for (const char* name : {"routine.for", "out.txt"}) std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return clean;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // The passes grow faster than the routine: each size runs at its half
    // too, so that the growth shows beside the figure.
    const long statements = argc > 1 ? atol(argv[1]) : 10000;
    [[maybe_unused]] const long fortran_statements = argc > 2 ? atol(argv[2]) : 5000;
    // The compiles first: a child's peak memory counts the benchmark's own
    // pages copied at the fork, and the scripts below make them many.
#ifdef NUX386_PATH
    for (long size : {fortran_statements / 2, fortran_statements})
        if (!CompileRoutine(size)) return 1;
#endif
    for (const char* switches : {"0x80000000", "0x24000000"}) {
        for (long size : {statements / 2, statements}) {
            std::string text = Script(switches, size);
            unsigned long long peak = 0;
            double seconds = 0;
            if (!RunTimedScript(text, &seconds, &peak)) return 1;
            size_t instructions = 0;
            for (const std::string& line : standin::Listing())
                if (line.rfind("    ", 0) == 0) ++instructions;
            printf(
                "switches %s: %ld statements, %zu instructions in %.2f s = %.0f instructions/s; "
                "peak code-generator memory %llu bytes\n",
                switches, size, instructions, seconds, static_cast<double>(instructions) / seconds,
                peak);
        }
    }
    return 0;
}
