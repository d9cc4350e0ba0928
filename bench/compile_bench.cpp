// The whole compile, from source to object file, by the compiler over the
// real code generator: the large generated program at OD and at the default
// optimisation (lines a second, peak memory), gfortran -m32 -O0 -c on the
// same file, the peak memory of one unit against many units and against one
// large unit, and, where perf can sample the compiler, the share of the
// processor time spent in each library (the object-code queue, the encoder
// and the OMF writer among them).
// Every timed compile is the fastest of three by processor time.
// Usage: bench_compile [units] [compiler]
#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mixed_program.h"
#include "run_child.h"

namespace {

// Shapes the code generator cannot compile yet: none now.
constexpr unsigned kLeftOut = 0;
constexpr unsigned kShapes = mixed::kAllShapes & ~kLeftOut;
constexpr unsigned kTimeout = 600;
// Each timed compile runs this often; the fastest counts.
constexpr int kRepeats = 3;

struct Options {
    const char* name;
    std::vector<std::string> args;
};
const Options kOptionSets[] = {{"OD", {"-od"}}, {"default", {}}};

long FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

std::vector<std::string> CompileArgs(const std::string& compiler, const std::string& source,
                                     const Options& options) {
    std::vector<std::string> argv = {compiler, source, "-noerrorfile", "-q"};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    return argv;
}

// The first error line of a failed compile, so that a figure over a broken
// run is not taken for a real one.
void ReportFailure(const std::string& dir, const ChildRun& run) {
    if (run.status == 0) return;
    if (run.status < 0) std::printf("    killed (timeout or signal)\n");
    std::ifstream in(dir + "/out.txt");
    for (std::string line; std::getline(in, line);)
        if (line.find("*ERR*") != std::string::npos) {
            std::printf("    first error: %s\n", line.c_str());
            return;
        }
}

#if defined(PERF_PATH)
// The lines a command prints.
std::vector<std::string> CaptureLines(const std::string& command) {
    std::vector<std::string> lines;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return lines;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The libraries of the compiler by what they do; a symbol defined in none
// of them is the C and C++ libraries'.
struct Library {
    const char* part;
    const char* archive;
};
const Library kLibraries[] = {
#include "profile_archives.h"
};

// Which parts define each (mangled) function name.
std::map<std::string, std::set<std::string>> DefiningParts() {
    std::map<std::string, std::set<std::string>> parts;
    for (const Library& lib : kLibraries) {
        for (const std::string& line :
             CaptureLines(std::string(NM_PATH) + " --defined-only --format=posix '" + lib.archive +
                          "' 2>/dev/null")) {
            // "name type value size"; member headers end in ':'.
            size_t space = line.find(' ');
            if (space == std::string::npos || space + 1 >= line.size()) continue;
            char type = line[space + 1];
            if (type == 'T' || type == 't' || type == 'W' || type == 'w')
                parts[line.substr(0, space)].insert(lib.part);
        }
    }
    return parts;
}

// Samples the compile with perf and sums the sampled shares by part.
void Profile(const std::string& dir, const std::vector<std::string>& compile,
             const std::map<std::string, std::set<std::string>>& parts, const char* name) {
    std::vector<std::string> argv = {PERF_PATH, "record", "-q", "-e",        "cpu-clock:u",
                                     "-F",      "2000",   "-o", "perf.data", "--"};
    argv.insert(argv.end(), compile.begin(), compile.end());
    ChildRun run = RunChild(dir, argv);
    if (run.status != 0) {
        std::printf("  profile %s: perf record failed (status %d)\n", name, run.status);
        return;
    }
    const std::vector<std::string> report = CaptureLines(
        std::string(PERF_PATH) + " report -i '" + dir +
        "/perf.data' --stdio --no-children -q --no-demangle -F overhead,sym 2>/dev/null");
    std::remove((dir + "/perf.data").c_str());
    std::map<std::string, double> share;
    std::vector<std::pair<double, std::string>> top;
    double total = 0;
    for (const std::string& line : report) {
        // "    8.26%  [.] name"
        size_t mark = line.find("[.] ");
        if (mark == std::string::npos) continue;
        double percent = std::atof(line.c_str());
        std::string symbol = line.substr(mark + 4);
        while (!symbol.empty() && symbol.back() == ' ') symbol.pop_back();
        auto it = parts.find(symbol);
        std::string part = "C/C++ libraries";
        if (it != parts.end())
            part = it->second.size() == 1 ? *it->second.begin() : "name in several libraries";
        share[part] += percent;
        total += percent;
        if (top.size() < 8) top.emplace_back(percent, symbol);
    }
    std::printf("  profile %s (%.1f%% of the samples):\n", name, total);
    std::vector<std::string> order;
    for (const Library& lib : kLibraries)
        if (std::find(order.begin(), order.end(), lib.part) == order.end())
            order.push_back(lib.part);
    order.push_back("C/C++ libraries");
    order.push_back("name in several libraries");
    for (const std::string& part : order)
        if (share.count(part)) std::printf("    %-26s %5.1f%%\n", part.c_str(), share[part]);
    std::printf("    hottest functions:");
    for (const auto& [percent, symbol] : top) {
        int failed = 0;
        std::unique_ptr<char, void (*)(void*)> plain(
            abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &failed), std::free);
        std::string text = failed == 0 ? plain.get() : symbol;
        const std::string anonymous = "(anonymous namespace)::";
        if (text.rfind(anonymous, 0) == 0) text.erase(0, anonymous.size());
        std::printf(" %s %.1f%%;", text.substr(0, text.find('(')).c_str(), percent);
    }
    std::printf("\n");
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const long units = argc > 1 ? std::atol(argv[1]) : 400;
    const std::string compiler = argc > 2 ? argv[2] : NUX386_PATH;
    char dir_template[] = "/tmp/nuxbench.XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    const std::string dir = dir_template;

    long lines = 0;
    {
        std::ofstream out(dir + "/mixed.for");
        lines = mixed::WriteProgram(out, units, kShapes);
    }
    std::printf("program: %ld lines, %ld units; shapes left out:", lines, units);
    for (const mixed::ShapeName& s : mixed::kShapeNames)
        if (kLeftOut & s.shape) std::printf(" %s", s.name);
    std::printf("\n");

    // Lines a processor second is the figure to compare: on a shared
    // machine the wall clock wanders.
    double cpu[2] = {};
    int which = 0;
    for (const Options& options : kOptionSets) {
        ChildRun run =
            RunFastest(dir, CompileArgs(compiler, "mixed.for", options), kRepeats, kTimeout);
        std::printf(
            "%-8s %7.3f s (%.3f processor s): %.0f lines per processor second, peak memory "
            "%ld KB, object %ld bytes, exit status %d\n",
            options.name, run.seconds, run.cpu, lines / run.cpu, run.peak_kb,
            FileSize(dir + "/mixed.obj"), run.status);
        ReportFailure(dir, run);
        cpu[which++] = run.cpu;
    }
#ifdef GFORTRAN_PATH
    {
        ChildRun run = RunFastest(
            dir, {GFORTRAN_PATH, "-m32", "-O0", "-c", "-w", "mixed.for", "-o", "gfortran.o"},
            kRepeats, kTimeout);
        std::printf(
            "gfortran -m32 -O0 -c: %.3f s (%.3f processor s), peak memory %ld KB, exit status "
            "%d; %.1f times the processor time of OD, %.1f of the default\n",
            run.seconds, run.cpu, run.peak_kb, run.status, run.cpu / cpu[0], run.cpu / cpu[1]);
        std::remove((dir + "/gfortran.o").c_str());
    }
#endif

    // How the time grows with the number of units: flat lines a second is
    // linear.
    std::printf("growth at OD:");
    for (long part : {units / 4, units / 2}) {
        long part_lines = 0;
        {
            std::ofstream out(dir + "/unit.for");
            part_lines = mixed::WriteProgram(out, part, kShapes);
        }
        ChildRun run =
            RunFastest(dir, CompileArgs(compiler, "unit.for", kOptionSets[0]), kRepeats, kTimeout);
        std::printf(" %ld units %.3f processor s (%.0f lines per processor second, status %d);",
                    part, run.cpu, part_lines / run.cpu, run.status);
    }
    std::printf(" %ld units %.3f s\n", units, cpu[0]);

    // Memory follows the largest unit, not the file: one unit, a tenth of
    // the file's units, and one unit that repeats the body until it has as
    // many lines as that tenth (the passes over one routine grow faster than
    // it, so not the whole file's lines).
    auto lines_of = [](long repeat) {
        std::ostringstream text;
        mixed::WriteUnit(text, 0, kShapes, repeat);
        const std::string s = text.str();
        return static_cast<long>(std::count(s.begin(), s.end(), '\n'));
    };
    const long tenth = std::max(1L, units / 10);
    long tenth_lines = 0;
    {
        std::ostringstream text;
        tenth_lines = mixed::WriteProgram(text, tenth, kShapes);
    }
    const long body = lines_of(2) - lines_of(1);
    const long repeat = std::max(1L, (tenth_lines - lines_of(1)) / body + 1);
    struct Memory {
        const char* what;
        long units, repeat;
    } memory[] = {{"one unit", 1, 1}, {"many units", tenth, 1}, {"one large unit", 1, repeat}};
    for (const Memory& m : memory) {
        long unit_lines = 0;
        {
            std::ofstream out(dir + "/unit.for");
            unit_lines = mixed::WriteProgram(out, m.units, kShapes, m.repeat);
        }
        for (const Options& options : kOptionSets) {
            ChildRun run =
                RunFastest(dir, CompileArgs(compiler, "unit.for", options), kRepeats, kTimeout);
            std::printf(
                "%-15s %-8s %7ld lines: peak memory %6ld KB, %.3f processor s, exit status %d\n",
                m.what, options.name, unit_lines, run.peak_kb, run.cpu, run.status);
            ReportFailure(dir, run);
        }
    }

#if defined(PERF_PATH)
    const auto parts = DefiningParts();
    for (const Options& options : kOptionSets)
        Profile(dir, CompileArgs(compiler, "mixed.for", options), parts, options.name);
#else
    std::printf("profile: perf not found when the benchmark was configured\n");
#endif

    for (const char* name : {"mixed.for", "mixed.obj", "unit.for", "unit.obj", "out.txt"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return 0;
}
