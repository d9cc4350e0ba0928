// Spawns the program under test with posix_spawn and collects its output
// through temporary files (no pipe deadlocks with large output).
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Every scratch directory goes when the test program ends, with whatever
// the compiler left in it.
struct ScratchDirectories {
    // Paths that MakeTempDir handed out, in order of creation; nothing is taken out of the list
    // before the program ends.
    std::vector<std::string> made;
    ~ScratchDirectories() {
        // The overload with an error code does not throw, as a destructor must not, and a
        // directory already gone, such as one RunProgram removed itself, counts as no error.
        std::error_code ignored;
        for (const std::string& dir : made) std::filesystem::remove_all(dir, ignored);
    }
};

// The list is built on first use, so a directory may be asked for even while other static objects
// are being set up.
std::vector<std::string>& Scratches() {
    static ScratchDirectories all;
    return all.made;
}

// Reads the file byte for byte; one that is empty or cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

// posix_spawn does not search PATH, so argv[0] must be a path to the program. Blocks until the
// child ends, and throws when it cannot be started.
RunResult RunProgram(const std::vector<std::string>& argv, const EnvList& env,
                     const std::string& cwd) {
    std::string dir = MakeTempDir();
    std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

    std::vector<std::string> envs;
    bool has_path = false;
    for (auto& [k, v] : env) has_path |= k == "PATH";
    const char* path = getenv("PATH");
    if (!has_path) envs.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    bool has_lang = false;
    // A given LC_ALL also keeps the default LANG=C out.
    for (auto& [k, v] : env) has_lang |= (k == "LANG" || k == "LC_ALL");
    if (!has_lang) envs.push_back("LANG=C");
    for (auto& [k, v] : env) envs.push_back(k + "=" + v);
    // Sanitizer runtimes need their options passed on.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* val = getenv(keep)) envs.push_back(std::string(keep) + "=" + val);

    // These arrays point into argv and envs, so envs must be complete before the first pointer is
    // taken: a later push_back could move its strings.
    std::vector<char*> av, ev;
    for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (auto& e : envs) ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);

    RunResult result;
    pid_t pid;
    int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child's status has been
    // collected.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // An exit with 3 gives 3; a child killed by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Slurp(out_path);
    result.err = Slurp(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    rmdir(dir.c_str());
    return result;
}

RunResult RunCompiler(const std::vector<std::string>& args, const EnvList& env,
                      const std::string& cwd) {
    std::vector<std::string> argv{NUX386_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, env, cwd);
}

std::string MakeTempDir() {
    const char* tmp = getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/nuxtest.XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    Scratches().push_back(buf.data());
    return buf.data();
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadTextFile(const std::string& path) {
    return Slurp(path);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string MaskTimes(std::string text) {
    // "dddd/dd/dd dd:dd:dd", matched by hand: std::regex trips g++'s
    // uninitialised-use warning under the sanitizers.
    static const char kShape[] = "0000/00/00 00:00:00";
    // The shape is 19 characters without its null, and so is the replacement, so a match never
    // shifts the text behind it.
    const size_t n = sizeof kShape - 1;
    // Written as a sum because text.size() - n would wrap around for a text shorter than the
    // shape.
    for (size_t i = 0; i + n <= text.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < n && match; ++k) {
            char c = text[i + k];
            match = kShape[k] == '0' ? (c >= '0' && c <= '9') : c == kShape[k];
        }
        if (match) text.replace(i, n, "YYYY/MM/DD hh:mm:ss");
    }
    return text;
}
