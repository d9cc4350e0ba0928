// Fixture files of the code generator's tests: reading one, the names in a
// directory with a suffix, and the output of a command.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadFixtureFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> FixtureNames(const char* directory, const std::string& suffix) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory)) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The command's standard output; `status` receives its exit status.
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int result = pipe != nullptr ? pclose(pipe) : -1;
    if (status != nullptr) *status = result;
    return out;
}
