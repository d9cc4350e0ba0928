// The compiler fuzz target: each input is compiled by CompilerMain as
// nux386 compiles a file, in a private working directory, and afterwards
// the harness checks what a user would see: nothing left allocated, no
// swap file in TMP and no file but the inputs and the compiler's outputs.
//
// An input is text, so that a finding is a readable fixture:
//   *fuzz: <words>          optional first line: options of the option
//                           table, and "browse" for the browse bit
//   <the source>
//   *fuzz-include: <name>   starts a file that the source may INCLUDE
// Both marker lines are comments to the compiler.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/file_layer.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kSourceFile = "fuzz.for";
constexpr size_t kMaxFiles = 4;  // the source and up to three INCLUDE files
// What the compiler may leave for the user: listing (or "prn"), error,
// browse and object files.
constexpr const char* kOutputs[] = {"fuzz.lst", "prn", "fuzz.err", "fuzz.mbr", "fuzz.obj"};

struct InputFile {
    std::string name;
    std::string text;
};

struct Input {
    std::vector<std::string> options;  // "-" and the word
    bool browse = false;
    std::vector<InputFile> files;  // the source first
};

std::string work_dir;               // the inputs and outputs
std::string tmp_dir;                // TMP for the compiler's swap files
std::vector<std::string> readable;  // names the current input may open
bool browse_bit = false;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A word is one option of the table whose value is no file or path; the
// characters that split an option tail would make it several.
bool AllowedOption(const std::string& word) {
    if (word.find_first_of("-/\\") != std::string::npos) return false;
    bool no = false;
    const OptionEntry* row = FindOption(word.c_str(), &no);
    return !(row && (row->flags & OF_VALUE) &&
             (row->value == VK_OBJECT || row->value == VK_INCPATH));
}

// An INCLUDE file's name: a plain name in the working directory.
bool AllowedFileName(const std::string& name, const std::vector<InputFile>& files) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
    for (const char* output : kOutputs)
        if (strcasecmp(name.c_str(), output) == 0) return false;
    for (const char* device : {"con", "nul", "aux"})
        if (strcasecmp(name.c_str(), device) == 0) return false;
    for (const InputFile& f : files)
        if (f.name == name) return false;
    return true;
}

// The name behind "*fuzz-include:", or "".
std::string IncludeMarkerName(const std::string& line) {
    if (!StartsWith(line, "*fuzz-include:")) return "";
    std::vector<std::string> words = Words(line.substr(14));
    return words.size() == 1 ? words[0] : "";
}

Input ParseInput(const std::string& data) {
    Input input;
    input.files.push_back({kSourceFile, ""});
    size_t at = 0;
    bool first = true;
    while (at < data.size()) {
        size_t end = data.find('\n', at);
        size_t next = end == std::string::npos ? data.size() : end + 1;
        std::string line = data.substr(at, next - at);
        std::string bare = line.substr(0, line.find_first_of("\r\n"));
        if (first && StartsWith(bare, "*fuzz:")) {
            for (const std::string& word : Words(bare.substr(6))) {
                if (strcasecmp(word.c_str(), "browse") == 0)
                    input.browse = true;
                else if (AllowedOption(word))
                    input.options.push_back("-" + word);
            }
        } else if (std::string name = IncludeMarkerName(bare);
                   input.files.size() < kMaxFiles && AllowedFileName(name, input.files)) {
            input.files.push_back({name, ""});
        } else {
            input.files.back().text += line;
        }
        first = false;
        at = next;
    }
    return input;
}

bool ReadableInput(const char* name) {
    for (const std::string& r : readable)
        if (r == name) return true;
    return false;
}

void SetBrowseBit() {
    if (browse_bit) Options.pending_general |= GEN_BROWSE;
}

// The variables looked up without regard to case, all spellings.
void UnsetEverywhere(const char* name) {
    for (;;) {
        std::string found;
        for (char** e = environ; e && *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (eq && static_cast<size_t>(eq - *e) == std::strlen(name) &&
                strncasecmp(*e, name, eq - *e) == 0)
                found.assign(*e, eq - *e);
        }
        if (found.empty()) return;
        unsetenv(found.c_str());
    }
}

void Setup() {
    std::string base = MakePrivateDirectory();
    work_dir = base + "/work";
    tmp_dir = base + "/tmp";
    if (mkdir(work_dir.c_str(), 0700) != 0 || mkdir(tmp_dir.c_str(), 0700) != 0)
        FuzzAbort("cannot make the working directory");
    QuietStandardOutput();
    UnsetEverywhere("NUX386");
    UnsetEverywhere("FINCLUDE");
    UnsetEverywhere("TMP");
    setenv("TMP", tmp_dir.c_str(), 1);
    ReadableFileHook = ReadableInput;
    OptionsAppliedHook = SetBrowseBit;
}

void WriteFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) FuzzAbort(("cannot write " + path).c_str());
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) FuzzAbort(("cannot write " + path).c_str());
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// The names in the directory, but "." and "..".
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) FuzzAbort(("cannot read " + dir).c_str());
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

// The harness's checks; the inputs and outputs are removed.
void CheckAfterRun(int32_t live_before, const Input& input) {
    if (LiveAllocations != live_before)
        FuzzAbort(("live allocations " + std::to_string(LiveAllocations) + ", expected " +
                   std::to_string(live_before))
                      .c_str());
    std::vector<std::string> left = Entries(tmp_dir);
    if (!left.empty()) FuzzAbort(("file left in TMP: " + left[0]).c_str());
    for (const std::string& name : Entries(work_dir)) {
        bool known = false;
        for (const InputFile& f : input.files) known = known || f.name == name;
        for (const char* output : kOutputs) known = known || name == output;
        if (!known) FuzzAbort(("unexpected file left: " + name).c_str());
        if (unlink((work_dir + "/" + name).c_str()) != 0)
            FuzzAbort(("cannot remove " + name).c_str());
    }
}

// The test hook: NUX_FUZZ_TEST_FAULT makes the run leave what the checks
// must catch ("tmp-file", "work-file", "allocation").
void InjectTestFault() {
    const char* fault = std::getenv("NUX_FUZZ_TEST_FAULT");
    if (!fault) return;
    if (std::strcmp(fault, "tmp-file") == 0) WriteFile(tmp_dir + "/__nux__.vma", "");
    if (std::strcmp(fault, "work-file") == 0) WriteFile(work_dir + "/fuzz.tmp", "");
    if (std::strcmp(fault, "allocation") == 0) AllocMemory(16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (work_dir.empty()) Setup();
    Input input = ParseInput(std::string(reinterpret_cast<const char*>(data), size));
    // Back to where the fuzzer works, for its corpus and artifact paths.
    int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(work_dir.c_str()) != 0) FuzzAbort("cannot enter the working directory");
    readable.clear();
    for (const InputFile& f : input.files) {
        WriteFile(f.name, f.text);
        readable.push_back(f.name);
    }
    browse_bit = input.browse;
    std::vector<std::string> args = {"nux386", kSourceFile};
    args.insert(args.end(), input.options.begin(), input.options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int32_t live_before = LiveAllocations;
    CompilerMain(static_cast<int>(args.size()), argv.data());
    InjectTestFault();
    CheckAfterRun(live_before, input);
    if (fchdir(home) != 0) FuzzAbort("cannot leave the working directory");
    close(home);
    return 0;
}
