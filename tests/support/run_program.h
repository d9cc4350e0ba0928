// Runs a program of ours as a user would and captures what it shows; plus
// small file helpers for the tests' scratch directories.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit
    std::string out;  // standard output
    std::string err;  // standard error
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Runs argv[0] with the arguments in directory cwd ("" the current one).
// The environment holds only PATH, LANG=C and the given variables (a
// given PATH or LANG replaces the default).
RunResult RunProgram(const std::vector<std::string>& argv, const EnvList& env = {},
                     const std::string& cwd = "");
// Runs build/nux386 with the arguments.
RunResult RunCompiler(const std::vector<std::string>& args, const EnvList& env = {},
                      const std::string& cwd = "");

// A fresh scratch directory below the system's temporary directory, removed
// with its contents when the test program ends.
std::string MakeTempDir();
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
bool FileExists(const std::string& path);
// Replaces the date and time in banner lines by "YYYY/MM/DD hh:mm:ss".
std::string MaskTimes(std::string text);
