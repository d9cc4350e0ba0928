// Runs a Gen script for a benchmark: its seconds and peak memory, or false
// (with the report's end on standard error) when it did not finish cleanly.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "tools/gen_script.h"

inline bool RunTimedScript(const std::string& text, double* seconds, unsigned long long* peak) {
    auto start = std::chrono::steady_clock::now();
    std::string report = RunGenScript(text, peak);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (report.find("live allocations at GenFini: 0") != std::string::npos) return true;
    fprintf(stderr, "the script did not finish cleanly:\n%s\n",
            report.substr(report.size() > 400 ? report.size() - 400 : 0).c_str());
    return false;
}
