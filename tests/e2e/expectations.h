// A small checker for FORTRAN fixtures that carry their expected messages
// beside them.  A comment line "*> text" expects a message on the next line
// that is not such a comment; the message as the error file shows it,
// behind "name(line): ", must begin with the text.  Every message of that
// line must be expected, in order, and no line may have others.  A comment
// line "*0> text" expects a message that carries no line, such as those of
// the end-of-unit checks.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace expectations {

using Lines = std::map<int, std::vector<std::string>>;  // line number -> messages

inline Lines ExpectedIn(const std::string& source) {
    Lines expected;
    std::vector<std::string> pending;
    std::istringstream in(source);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.rfind("*0> ", 0) == 0) {
            expected[0].push_back(line.substr(4));
            continue;
        }
        if (line.rfind("*> ", 0) == 0) {
            pending.push_back(line.substr(3));
            continue;
        }
        if (!pending.empty()) expected[number] = pending;
        pending.clear();
    }
    return expected;
}

// The messages of an error file by line; those without a line are line 0.
inline Lines ActualIn(const std::string& error_file, const std::string& name) {
    Lines actual;
    std::istringstream in(error_file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(name, 0) != 0) continue;
        std::string rest = line.substr(name.size());
        int number = 0;
        if (rest.rfind("(", 0) == 0) {
            size_t close = rest.find("): ");
            if (close == std::string::npos) continue;
            number = std::stoi(rest.substr(1, close - 1));
            rest = rest.substr(close + 3);
        } else if (rest.rfind(": ", 0) == 0) {
            rest = rest.substr(2);
        }
        actual[number].push_back(rest);
    }
    return actual;
}

// Compares and reports each line that differs.
inline void Check(const std::string& source, const std::string& error_file,
                  const std::string& name) {
    Lines expected = ExpectedIn(source), actual = ActualIn(error_file, name);
    std::map<int, bool> lines;
    for (auto& [n, m] : expected) lines[n] = true;
    for (auto& [n, m] : actual) lines[n] = true;
    for (auto& [n, unused] : lines) {
        const std::vector<std::string>& want = expected[n];
        const std::vector<std::string>& got = actual[n];
        bool same = want.size() == got.size();
        for (size_t i = 0; same && i < want.size(); ++i) same = got[i].rfind(want[i], 0) == 0;
        if (same) continue;
        std::string w, g;
        for (const std::string& s : want) w += "\n    " + s;
        for (const std::string& s : got) g += "\n    " + s;
        ADD_FAILURE() << name << " line " << n << ": expected" << (w.empty() ? " nothing" : w)
                      << "\n  got" << (g.empty() ? " nothing" : g);
    }
}

// Compiles the source as name in a fresh directory (with the extra files)
// and checks its error file against the source's expectations.
struct Compiled {
    std::string dir;
    RunResult run;
    std::string error_file;
};

inline Compiled CompileAndCheck(const std::string& name, const std::string& source,
                                std::vector<std::string> options = {},
                                const std::vector<std::pair<std::string, std::string>>& files = {},
                                const EnvList& env = {}) {
    Compiled c;
    c.dir = MakeTempDir();
    WriteTextFile(c.dir + "/" + name, source);
    for (const auto& [file, text] : files) WriteTextFile(c.dir + "/" + file, text);
    options.push_back(name);
    c.run = RunCompiler(options, env, c.dir);
    std::string err = c.dir + "/" + name.substr(0, name.rfind('.')) + ".err";
    if (FileExists(err)) c.error_file = ReadTextFile(err);
    Check(source, c.error_file, name);
    return c;
}

}  // namespace expectations
