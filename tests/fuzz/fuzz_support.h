// What the fuzz targets share: the abort that makes a failed check a
// finding, the private directory a target works in, and quiet output.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

[[noreturn]] inline void FuzzAbort(const char* why) {
    std::fprintf(stderr, "nux fuzz harness: %s\n", why);
    std::abort();
}

// A fresh directory of this process's own below TMPDIR (or /tmp), removed
// at exit.
inline std::string MakePrivateDirectory() {
    static std::string made;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nux-fuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) FuzzAbort("cannot make a private directory");
    made = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return pattern;
}

// The compiler's terminal output costs time and hides the fuzzer's own
// lines; NUX_FUZZ_SHOW keeps it.
inline void QuietStandardOutput() {
    if (std::getenv("NUX_FUZZ_SHOW")) return;
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0) FuzzAbort("cannot quiet standard output");
    close(null);
}
