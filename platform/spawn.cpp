// POSIX program search and start (see spawn.h).
#include "platform/spawn.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

// Searches the PATH directories for a program and runs one until it ends. The two functions share
// no state: the path that the search fills in can be handed to the start. The child inherits this
// process's environment through environ, which POSIX leaves to the program to declare.
extern char** environ;

namespace plat {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool FindProgramOnPath(const char* file_name, std::string* full_path) {
    const char* path = GetEnv("PATH");
    if (!path) return false;
    std::string name = file_name;
    std::string bare = name;
    // The size test keeps a name that is just ".exe" from shrinking to an empty one.
    if (bare.size() > 4 && bare.compare(bare.size() - 4, 4, ".exe") == 0)
        bare.resize(bare.size() - 4);
    std::string directory;
    // The terminating null is handled like a ":", so the last directory is tried before the loop
    // returns false.
    for (const char* p = path;; ++p) {
        if (*p != ':' && *p != '\0') {
            if (*p != '"') directory += *p;
            continue;
        }
        if (!directory.empty()) {
            std::string prefix = directory.back() == '/' ? directory : directory + "/";
            // The length counts the name with its ".exe", even when the bare name is the one
            // found: "/usr/bin/" and "nux386.exe" make 19.
            if (prefix.size() + name.size() <= kMaxProgramPath) {
                for (const std::string* candidate : {&name, &bare}) {
                    if (IsExecutableFile(prefix + *candidate)) {
                        *full_path = prefix + *candidate;
                        return true;
                    }
                }
            }
        }
        directory.clear();
        if (*p == '\0') return false;
    }
}

SpawnResult SpawnAndWait(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> texts = args;
    for (std::string& text : texts)
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
    std::vector<char*> argv;
    // The pointers reach into texts, which must not change until the spawn.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnResult result;
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return result;
    result.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal handler of ours can interrupt the wait while the child still runs.
        if (errno != EINTR) {
            // The child is gone without a status we can read: not a success.
            result.status = -1;
            return result;
        }
    }
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return result;
}

}  // namespace plat
