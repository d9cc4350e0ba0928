// Stands in for nux386, zlink and squish when the driver is tested: copied
// under each name, it appends to the file RECORDER_LOG its own name, each
// argument and, for an "@" argument, that file's bytes, then ends as the
// test asks: RECORDER_<NAME>_EXIT=<status> or RECORDER_<NAME>_SIGNAL=<n>.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string OwnName() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "recorder";
    return path.substr(path.rfind('/') + 1);
}

// Line ends and other control bytes as C-like escapes, so that they show
// in the log.
std::string Escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = OwnName();
    std::string record = "run " + name + "\n";
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        record += "arg \"" + Escaped(arg) + "\"\n";
        if (!arg.empty() && arg[0] == '@') {
            std::ifstream in(arg.substr(1), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            record += in ? "file \"" + Escaped(bytes.str()) + "\"\n" : "file missing\n";
        }
    }
    if (const char* log = std::getenv("RECORDER_LOG")) {
        int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!write(fd, record.data(), record.size());
            close(fd);
        }
    }
    std::string key = "RECORDER_" + Upper(name);
    if (const char* signal_number = std::getenv((key + "_SIGNAL").c_str())) {
        signal(std::atoi(signal_number), SIG_DFL);
        raise(std::atoi(signal_number));
    }
    const char* status = std::getenv((key + "_EXIT").c_str());
    return status ? std::atoi(status) : 0;
}
