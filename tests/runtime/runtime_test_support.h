// Callers of the run-time library that follow the generated code's
// protocol, for the tests: a statement is its specifier calls, the
// statement call, the item calls and EndIO.  Strings passed stay alive in
// the caller for the statement's length.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "tests/runtime/runtime_io.h"

inline CharDescriptor Desc(std::string& s) {
    return {s.data(), static_cast<uint32_t>(s.size())};
}

// Opens unit on path with the given specifiers ("STATUS", "OLD", ...).
inline int32_t OpenUnit(int32_t unit, std::string path, std::vector<std::string> specs = {},
                        int32_t recl = 0) {
    CharDescriptor file = Desc(path);
    std::vector<CharDescriptor> values;
    values.reserve(specs.size());
    SetUnit(unit);
    SetFile(&file);
    for (size_t i = 0; i + 1 < specs.size(); i += 2) {
        values.push_back(Desc(specs[i + 1]));
        const CharDescriptor* v = &values.back();
        const std::string& k = specs[i];
        if (k == "STATUS") SetStat(v);
        if (k == "ACCESS") SetAcc(v);
        if (k == "FORM") SetForm(v);
        if (k == "BLANK") SetBlnk(v);
        if (k == "ACTION") SetAction(v);
    }
    if (recl) SetRecl(recl);
    int32_t status = IOOpen();
    EndIO();
    return status;
}

inline int32_t CloseUnit(int32_t unit, std::string status = "") {
    CharDescriptor s = Desc(status);
    SetUnit(unit);
    if (!status.empty()) SetStat(&s);
    int32_t r = IOClose();
    EndIO();
    return r;
}

// A fixed sequence of pseudo-random numbers (xorshift64), so that the
// random tests are the same at every run.
struct TestRandom {
    uint64_t state;
    uint64_t Bits() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    uint64_t Below(uint64_t n) { return Bits() % n; }
};

// A test directory's file, whole.
inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

#ifdef GFORTRAN_PATH
// Builds the source with gfortran -std=legacy in dir and runs it there;
// false, with the reason in *out, when either step fails.
inline bool RunGfortran(const std::string& dir, const std::string& name, const std::string& source,
                        std::string* out, const EnvList& env = {}) {
    WriteTextFile(dir + "/" + name + ".f", source);
    RunResult built =
        RunProgram({GFORTRAN_PATH, "-std=legacy", "-o", dir + "/" + name, dir + "/" + name + ".f"});
    if (built.status != 0) {
        *out = built.err;
        return false;
    }
    RunResult run = RunProgram({dir + "/" + name}, env, dir);
    *out = run.status == 0 ? run.out : run.err;
    return run.status == 0;
}
#endif
