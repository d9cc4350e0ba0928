// Runs the real build/pem386 in a scratch directory, with a PATH that holds
// only a directory of recorders standing in for nux386, zlink and squish.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"

class DriverTest : public ::testing::Test {
  protected:
    std::string work = MakeTempDir();  // the driver's current directory
    std::string bin = MakeTempDir();   // the directory on PATH
    std::string log = MakeTempDir() + "/log";

    void TearDown() override {
        std::filesystem::remove_all(work);
        std::filesystem::remove_all(bin);
        std::filesystem::remove_all(std::filesystem::path(log).parent_path());
    }

    // Puts the recorder under `name` into `directory` (bin by default).
    void Install(const std::string& name, const std::string& directory = "") {
        std::string target = (directory.empty() ? bin : directory) + "/" + name;
        std::filesystem::copy_file(RECORDER_PATH, target,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    }
    void InstallAll() {
        for (const char* name : {"nux386", "zlink", "squish"}) Install(name);
    }
    void Touch(const std::string& name, const std::string& text = "") {
        WriteTextFile(work + "/" + name, text);
    }

    // pem386 with the arguments; PATH is bin unless env gives one.
    RunResult Run(const std::vector<std::string>& args, EnvList env = {}) {
        std::vector<std::string> argv{PEM386_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        bool has_path = false;
        for (auto& [name, value] : env) has_path |= name == "PATH";
        if (!has_path) env.push_back({"PATH", bin});
        env.push_back({"RECORDER_LOG", log});
        return RunProgram(argv, env, work);
    }

    // The recorders' log, the directive file's unique name shown as <lnk>.
    std::string Log() {
        if (!FileExists(log)) return "";
        return std::regex_replace(ReadTextFile(log), std::regex("_pem386_[a-z0-9]{6}\\.lnk"),
                                  "<lnk>");
    }
    // The names in the work directory, sorted.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(work))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The four banner lines.
inline const std::string kBanner =
    "pem386 FORTRAN 77/32 Compile and Link Utility Version 1.1\n"
    "Compiles each source with nux386, then links the objects with zlink.\n"
    "Options that are not the driver's own are passed on to the compiler.\n"
    "Messages in English and Japanese.\n";

// The log of one compile of `path` with the pass-through options.
inline std::string CompileLog(const std::string& path, const std::string& options = "") {
    return "run nux386\narg \"nux386\"\narg \"" + path + "\"\narg \"" + options + "\"\n";
}
// The log of a link with the directive file's bytes (escaped).
inline std::string LinkLog(const std::string& directives) {
    return "run zlink\narg \"zlink\"\narg \"@<lnk>\"\nfile \"" + directives + "\"\n";
}
