// POSIX directory search and file naming (see directory_search.h).
#include "platform/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <random>
#include <vector>

#include "platform/platform.h"

namespace plat {

namespace {

// Searches a directory with DOS patterns, and also creates uniquely named files, renames files and
// removes a registered file when a signal ends the program. FindFirstFile reads the whole
// directory, filters and sorts the names into one shared state, and FindNextFile hands them out
// from there, so starting a search discards the one before. The signal part has its own state:
// RemoveFileOnSignal stores a path that the handler reads, and ForgetFileOnSignal clears it and
// restores the former actions.
struct FileSearch {
    std::vector<std::string> matches;
    size_t next = 0;
};

FileSearch search;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A plain array, because a signal handler must not use the heap. An empty string means there is
// nothing to remove.
char file_on_signal[4096];
struct sigaction saved_actions[std::size(kEndingSignals)];
bool signal_handlers_set = false;

// The signal is blocked while its handler runs, so the raised one arrives on return and meets the
// default action; the parent process then sees a death by that signal.
void RemoveFileAndEnd(int signal_number) {
    if (file_on_signal[0]) unlink(file_on_signal);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Names that DOS could not have returned, and that the compiler's command
// line or the linker's directive file could not carry.
bool IsDosLikeName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7f || (c >= 'A' && c <= 'Z')) return false;
    return true;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One part (name or extension): "*" matches the rest of the part, "?" one
// character or, at the part's end, none.
bool MatchesPart(const std::string& pattern, const std::string& part) {
    size_t i = 0;
    for (char p : pattern) {
        // Whatever follows the asterisk in this part is ignored: "a*b" also matches "axc".
        if (p == '*') return true;
        if (p == '?') {
            if (i < part.size()) ++i;
            continue;
        }
        if (i >= part.size() || Lower(p) != Lower(part[i])) return false;
        ++i;
    }
    // Characters left over are a mismatch: "a?" matches "a" and "ab" but not "abc".
    return i == part.size();
}

void SplitExtension(const std::string& name, std::string* base, std::string* extension) {
    // The last dot divides: "a.b.c" gives "a.b" and "c". Without a dot the extension is empty,
    // which "*" still matches, so "*.*" finds "makefile".
    size_t dot = name.rfind('.');
    *base = dot == std::string::npos ? name : name.substr(0, dot);
    *extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

bool MatchesDosPattern(const std::string& pattern, const std::string& name) {
    std::string pattern_base, pattern_extension, base, extension;
    SplitExtension(pattern, &pattern_base, &pattern_extension);
    SplitExtension(name, &base, &extension);
    return MatchesPart(pattern_base, base) && MatchesPart(pattern_extension, extension);
}

bool FindFirstFile(const char* pattern, std::string* name) {
    EndFileSearch();
    std::string host = HostFileName(pattern);
    std::string directory, component;
    struct stat st;
    if (!host.empty() && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        directory = host;
        component = "*.*";
    } else {
        size_t slash = host.rfind('/');
        // The slash stays with the directory, so "/x" searches "/" and not an empty path.
        directory = slash == std::string::npos ? "." : host.substr(0, slash + 1);
        component = slash == std::string::npos ? host : host.substr(slash + 1);
    }
    if (directory.empty()) directory = "/";
    DIR* dir = opendir(directory.c_str());
    if (!dir) return false;
    std::string prefix = directory.back() == '/' ? directory : directory + "/";
    while (dirent* entry = readdir(dir)) {
        std::string entry_name = entry->d_name;
        if (!IsDosLikeName(entry_name) || !MatchesDosPattern(component, entry_name)) continue;
        struct stat entry_stat;
        // stat follows links, so a link to a regular file counts, while a dangling one is skipped.
        if (stat((prefix + entry_name).c_str(), &entry_stat) != 0 || !S_ISREG(entry_stat.st_mode))
            continue;
        search.matches.push_back(entry_name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the results repeatable.
    std::sort(search.matches.begin(), search.matches.end());
    return FindNextFile(name);
}

bool FindNextFile(std::string* name) {
    if (search.next >= search.matches.size()) return false;
    *name = search.matches[search.next++];
    return true;
}

void EndFileSearch() {
    search.matches.clear();
    search.next = 0;
}

int CreateUniqueFile(const char* prefix, const char* suffix, std::string* name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937 random(device());
    // The array size is 37 with the terminator, so the last valid index is 37 - 2 = 35, the digit
    // 9.
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix;
        for (int i = 0; i < 6; ++i) candidate += kLetters[pick(random)];
        candidate += suffix;
        int handle = CreateExclusive(candidate.c_str());
        if (handle >= 0) {
            *name = candidate;
            return handle;
        }
        // Only a name already taken is worth another try; other errors would not be cured by a new
        // name.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void RemoveFileOnSignal(const std::string& name) {
    std::string host = HostFileName(name.c_str());
    // The path must leave room for the terminator, so at most 4095 characters are accepted; a
    // longer one is not registered.
    if (host.size() >= sizeof file_on_signal) return;
    std::copy(host.begin(), host.end(), file_on_signal);
    file_on_signal[host.size()] = '\0';
    // A later call only replaces the path. Installing again would save our own handler as the
    // former action, and ForgetFileOnSignal could not restore the real one.
    if (signal_handlers_set) return;
    struct sigaction action {};
    action.sa_handler = RemoveFileAndEnd;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &action, &saved_actions[i]);
    signal_handlers_set = true;
}

void ForgetFileOnSignal() {
    // The path is cleared first, so a signal that arrives before the actions are restored no
    // longer removes the file.
    file_on_signal[0] = '\0';
    if (!signal_handlers_set) return;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
    signal_handlers_set = false;
}

int RenameFile(const char* from, const char* to) {
    std::string host_from = HostFileName(from), host_to = HostFileName(to);
    return ::rename(host_from.c_str(), host_to.c_str()) == 0 ? 0 : -1;
}

}  // namespace plat
