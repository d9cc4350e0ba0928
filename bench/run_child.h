// Runs a program in a directory with its standard output in out.txt and
// measures it: wall and processor seconds, peak memory, exit status.  With
// a timeout the program is killed after that many seconds (status -1).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

struct ChildRun {
    double seconds = 0;  // wall clock
    double cpu = 0;      // processor time: on a shared machine the wall clock wanders
    long peak_kb = 0;
    int status = -1;
};

inline ChildRun RunChild(const std::string& dir, const std::vector<std::string>& argv,
                         unsigned timeout = 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // A name that begins with "/" would be an option: run in the directory.
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("out.txt", "w", stdout)) _exit(127);
        // The pending alarm survives exec and its default action kills.
        if (timeout != 0) alarm(timeout);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peak_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The fastest of `times` runs by processor time (the others were slowed by
// the machine's other work), with the highest peak memory of them.
inline ChildRun RunFastest(const std::string& dir, const std::vector<std::string>& argv, int times,
                           unsigned timeout = 0) {
    ChildRun best = RunChild(dir, argv, timeout);
    for (int i = 1; i < times && best.status == 0; ++i) {
        ChildRun run = RunChild(dir, argv, timeout);
        const long peak = std::max(best.peak_kb, run.peak_kb);
        if (run.cpu < best.cpu) best = run;
        best.peak_kb = peak;
    }
    return best;
}
