// nuxrun: runs compiled FORTRAN objects.
//   nuxrun [-e NAME] [-f FPC|FPI|FPI87] [-d|-n] [-p CLASS]... [-w FILE] [-m] [-t SECONDS] FILE.obj...
// Loads the objects at a fixed address, calls FMAIN (or NAME) on a stack of
// its own through a thunk that checks what the call left, and exits with
// the STOP code, 0, or the status of the failure it reports.  -p prints the
// segments of a class after the run (a COMMON block's class is its name),
// -w writes the relocated image, -m prints the segment map.
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "loader/bridge.h"
#include "loader/loader.h"

namespace {

Program program;
std::vector<std::string> print_classes;
std::string image_file;
// The last values NoteModule and NoteLine recorded. PrintTrace prints nothing while the name is
// empty and the line is 0.
std::string module_name;
uint32_t line_number = 0;
// The mapping starts at stack_low, the first usable byte is at stack_limit, above the guard, and
// stack_top is the ESP the program starts with. All three are 0 until main maps the stack.
uint32_t stack_low = 0, stack_limit = 0, stack_top = 0;
int time_limit = 10;
// Ordered by start address, because ProgramBytes looks for the nearest block at or below an
// address. The size kept is the one asked for, so a block of size 0 stays 0 here.
std::map<uint32_t, uint32_t> allocations;  // address -> size

// 4 MiB are mapped in all. The guard's 64 KiB and the 64 bytes above stack_top come out of that.
constexpr uint32_t kStackSize = 4u << 20;
constexpr uint32_t kGuard = 64u << 10;

std::string Hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

void PrintTrace() {
    if (!module_name.empty() || line_number)
        fprintf(stderr, "  last traceback: module %s line %u\n", module_name.c_str(), line_number);
}

void PrintClasses() {
    for (const std::string& c : print_classes) {
        for (const PlacedSegment& s : program.Segments()) {
            if (s.class_name != c) continue;
            fprintf(stderr, "segment %s class %s length %u\n", s.name.c_str(), s.class_name.c_str(),
                    s.size);
            // The runner is a 32-bit process and the segments lie at their real addresses, so the
            // bytes are read in place.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(s.address);
            // Sixteen bytes to a row, with the offset from the segment's start in front: a segment
            // of 20 bytes gives row 000000 with 16 bytes and row 000010 with 4.
            for (uint32_t i = 0; i < s.size; i += 16) {
                fprintf(stderr, "%06x:", i);
                for (uint32_t j = i; j < s.size && j < i + 16; ++j) fprintf(stderr, " %02x", p[j]);
                fprintf(stderr, "\n");
            }
        }
    }
}

void WriteImage() {
    if (image_file.empty()) return;
    FILE* f = fopen(image_file.c_str(), "wb");
    // fclose runs only after a full write, and its result counts too, since buffered bytes may
    // fail to reach the disk only then.
    if (!f ||
        fwrite(reinterpret_cast<const void*>(Program::kBase), 1, program.Size(), f) !=
            program.Size() ||
        fclose(f) != 0) {
        fprintf(stderr, "nuxrun: cannot write %s\n", image_file.c_str());
        _exit(kLoadFailure);
    }
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "signal";
    }
}

// Runs on the alternate stack and never returns to the interrupted code: it reports and ends the
// process.
void OnSignal(int sig, siginfo_t* info, void* context) {
    const greg_t* r = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    uint32_t eip = static_cast<uint32_t>(r[REG_EIP]);
    fflush(stdout);
    if (sig == SIGALRM) {
        fprintf(stderr, "nuxrun: time-out after %d s at %s\n", time_limit,
                program.Describe(eip).c_str());
    } else {
        // The guard range is stack_low up to but not including stack_limit, so a fault there means
        // the program ran out of stack.
        uint32_t addr = reinterpret_cast<uint32_t>(info->si_addr);
        fprintf(stderr, "nuxrun: %s at %s, address %s%s\n", SignalName(sig),
                program.Describe(eip).c_str(), Hex(addr).c_str(),
                addr >= stack_low && addr < stack_limit ? " (the stack's guard page)" : "");
    }
    // Inside a stand-in the program's place is the stand-in's caller.
    if (const char* name = StandInRunning())
        fprintf(stderr, "  inside stand-in %s, called from %s\n", name,
                program.DescribeReturn(CurrentCaller()).c_str());
    // These are the registers at the moment of the signal, taken from the saved context and not
    // from the handler itself.
    fprintf(
        stderr,
        "  EAX=%08x EBX=%08x ECX=%08x EDX=%08x ESI=%08x EDI=%08x EBP=%08x ESP=%08x EFLAGS=%08x\n",
        unsigned(r[REG_EAX]), unsigned(r[REG_EBX]), unsigned(r[REG_ECX]), unsigned(r[REG_EDX]),
        unsigned(r[REG_ESI]), unsigned(r[REG_EDI]), unsigned(r[REG_EBP]), unsigned(r[REG_ESP]),
        unsigned(r[REG_EFL]));
    PrintTrace();
    // Last: a fault inside the library may have left its units unsound.
    CloseRuntimeUnits();
    _exit(sig == SIGALRM ? kTimeOut : kFault);
}

void InstallHandlers() {
    // Static, because the kernel goes on using this memory after the function has returned.
    static std::vector<char> alt(1 << 16);
    stack_t ss{};
    ss.ss_sp = alt.data();
    ss.ss_size = alt.size();
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = OnSignal;
    // Without SA_ONSTACK a fault caused by ESP in the guard page could not be reported: the
    // handler's frame would have to be written to that same page.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGALRM})
        sigaction(sig, &sa, nullptr);
}

// What the call must leave: ESP where it was, every register but EAX, DF
// clear and an empty x87 stack.
int CheckAfterCall() {
    // The order matches indexes 0 to 6 of nux_seed and nux_after. Index 7 of nux_after is ESP and
    // index 8 the flags.
    static const char* const names[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP"};
    int failures = 0;
    // The difference is printed signed: 4 means that one word too many was popped, -4 that one was
    // left.
    if (nux_after[7] != stack_top) {
        fprintf(stderr, "nuxrun: ESP is %s after the call, expected %s (off by %d)\n",
                Hex(nux_after[7]).c_str(), Hex(stack_top).c_str(), int(nux_after[7] - stack_top));
        ++failures;
    }
    // Starts at 1, since EAX may hold a result.
    for (int i = 1; i < 7; ++i)
        if (nux_after[i] != nux_seed[i]) {
            fprintf(stderr, "nuxrun: %s is %s after the call, expected %s\n", names[i],
                    Hex(nux_after[i]).c_str(), Hex(nux_seed[i]).c_str());
            ++failures;
        }
    if (nux_after[8] & 0x400) {
        fprintf(stderr, "nuxrun: DF is set after the call\n");
        ++failures;
    }
    int depth = 0;
    // Each x87 register has two tag bits, and 3 means empty. A tag word of 0xFFFF gives depth 0,
    // and 0x3FFF gives 1.
    for (int i = 0; i < 8; ++i) depth += ((nux_fpu_env[4] >> (2 * i)) & 3) != 3;
    if (depth) {
        fprintf(stderr, "nuxrun: %d value%s left on the x87 stack after the call\n", depth,
                depth > 1 ? "s" : "");
        ++failures;
    }
    return failures;
}

int Usage() {
    fprintf(stderr,
            "usage: nuxrun [-e NAME] [-f FPC|FPI|FPI87] [-d|-n] [-p CLASS]... [-w FILE] [-m] "
            "[-t SECONDS] FILE.obj...\n"
            "  -d  the program was compiled with the descriptor option (the default)\n"
            "  -n  the program was compiled without it\n");
    return 2;
}

}  // namespace

// Every way out closes the program's units first, so what it wrote
// reaches its files (and scratch files go) before the loader's own report.
void FinishRun(int status, const std::string&) {
    // _exit flushes no stdio buffers, so both streams are flushed by hand. WriteImage comes after
    // the segment dump because it ends the process itself, with kLoadFailure, when the file cannot
    // be written.
    CloseRuntimeUnits();
    fflush(stdout);
    PrintClasses();
    WriteImage();
    fflush(stderr);
    _exit(status);
}

void FailRun(int status, const std::string& why, uint32_t address) {
    CloseRuntimeUnits();
    fflush(stdout);
    fprintf(stderr, "nuxrun: %s\n  called from %s\n", why.c_str(),
            program.DescribeReturn(address).c_str());
    PrintTrace();
    fflush(stderr);
    _exit(status);
}

void NoteModule(const std::string& name) {
    module_name = name;
}
void NoteLine(uint32_t line) {
    line_number = line;
}
uint32_t StackLimit() {
    return stack_limit;
}

uint32_t AllocateProgramMemory(uint32_t size) {
    // A request for 0 bytes still takes one, so that a returned 0 can only mean failure. The
    // memory comes back zeroed.
    void* p = calloc(size ? size : 1, 1);
    if (!p) return 0;
    uint32_t a = reinterpret_cast<uint32_t>(p);
    allocations[a] = size;
    return a;
}

bool FreeProgramMemory(uint32_t address) {
    // Only the exact start of a block handed out above is found. For any other address nothing is
    // freed and the result is false, which DeAlloc depends on.
    auto it = allocations.find(address);
    if (it == allocations.end()) return false;
    free(reinterpret_cast<void*>(address));
    allocations.erase(it);
    return true;
}

uint8_t* ProgramBytes(uint32_t address, uint32_t n, uint32_t caller) {
    // Compared by subtraction, because address + n could wrap past 32 bits and seem to lie inside.
    bool in_stack = address >= stack_limit && address <= stack_top && n <= stack_top - address;
    // upper_bound finds the first block above the address, so the candidate is the one before it.
    // For a block at 0x1000 of 0x20 bytes, address 0x1010 passes with n = 0x10 and fails with
    // 0x11.
    auto a = allocations.upper_bound(address);
    bool allocated = a != allocations.begin() && (--a, address - a->first <= a->second &&
                                                           n <= a->second - (address - a->first));
    if (!program.Contains(address, n) && !in_stack && !allocated)
        FailRun(kRuntimeFailure, "argument address " + Hex(address) + " lies outside the program",
                caller);
    return reinterpret_cast<uint8_t*>(address);
}

int main(int argc, char** argv) {
    std::string entry = "FMAIN";
    bool x87 = true, map = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument and moves i past it. At the end of the line it gives an
        // empty string, which -e, -f and -t turn into the usage message.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "-e") {
            entry = value();
        } else if (a == "-f") {
            std::string f = value();
            if (f != "FPC" && f != "FPI" && f != "FPI87") return Usage();
            x87 = f != "FPC";
        } else if (a == "-p") {
            print_classes.push_back(value());
        } else if (a == "-w") {
            image_file = value();
        } else if (a == "-m") {
            map = true;
        } else if (a == "-d") {
            SetDescriptorArguments(true);
        } else if (a == "-n") {
            SetDescriptorArguments(false);
        } else if (a == "-t") {
            time_limit = atoi(value().c_str());
            if (time_limit <= 0) return Usage();
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || entry.empty()) return Usage();
    uint32_t start;
    try {
        program.Load(files, x87);
        start = program.Entry(entry);
    } catch (const LoadError& e) {
        fprintf(stderr, "nuxrun: %s\n", e.what());
        return kLoadFailure;
    }
    if (map)
        for (const PlacedSegment& s : program.Segments())
            fprintf(stderr, "segment %s class %s address %s length 0x%x\n", s.name.c_str(),
                    s.class_name.c_str(), Hex(s.address).c_str(), s.size);

    void* stack =
        mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        fprintf(stderr, "nuxrun: cannot map the program's stack\n");
        return kLoadFailure;
    }
    stack_low = reinterpret_cast<uint32_t>(stack);
    stack_limit = stack_low + kGuard;
    // The 64 bytes left above the starting ESP keep it inside the mapping and aligned to 64.
    stack_top = stack_low + kStackSize - 64;
    // An overflow now faults here instead of writing over whatever is mapped below.
    mprotect(stack, kGuard, PROT_NONE);
    // Each register gets its own value, from 0x5EED0000 to 0x5EED6666, so a changed or swapped
    // register shows up in CheckAfterCall.
    for (int i = 0; i < 7; ++i) nux_seed[i] = 0x5EED0000u + 0x1111u * i;
    InstallHandlers();
    BindRuntimeHooks();
    // Set after the handlers are installed, because SIGALRM's default action would end the process
    // without a report.
    alarm(static_cast<unsigned>(time_limit));
    // Comes back only when the program returns normally; STOP and failures leave through FinishRun
    // and FailRun.
    nux_enter(reinterpret_cast<void*>(start), reinterpret_cast<void*>(stack_top));
    alarm(0);
    int failures = CheckAfterCall();
    if (failures) {
        CloseRuntimeUnits();
        PrintTrace();
        fflush(stderr);
        _exit(kCheckFailure);
    }
    FinishRun(0, "");
}
