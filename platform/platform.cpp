// POSIX implementation of the DOS services (see platform.h).
#include "platform/platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

// Provides file, terminal, signal, environment and clock services on top of POSIX calls. File
// names pass through HostFileName, which turns backslashes into slashes, and the calls that open,
// read, write, seek, close or delete record a failure's errno for LastErrorText. TerminalWrite
// converts line ends and, for code page 932 on a UTF-8 terminal, the characters too, holding an
// incomplete piece until the next call. Signals only leave a number and a flag behind, which the
// program collects with BreakSignalName and TakeBreakFlag.
extern char** environ;

namespace plat {

namespace {
int last_error = 0;
// No errno says it: our own code, above every errno value.
constexpr int kNotRegularFile = 0x10000;
// The handler may run on another thread than the one that polls: the
// flag is taken with one atomic exchange, so no break is ever lost.
std::atomic<int> break_flag{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool break_installed = false;
int terminal_code_page = 437;
int terminal_utf8 = -1;  // -1 not yet asked
iconv_t cp932_to_utf8 = reinterpret_cast<iconv_t>(-1);
std::string pending_lead;  // a first byte held back until its second arrives
bool pending_cr = false;

volatile sig_atomic_t break_signal = SIGINT;

void OnBreak(int signal_number) {
    // The number is stored before the flag is set, so code that sees the flag finds the number
    // already there.
    break_signal = signal_number;
    break_flag = 1;
}

// The length is passed because the name may be followed by a modifier such as "@euro". Case is
// ignored, so "utf-8" passes as well.
bool IsUtf8Name(const char* text, size_t length) {
    return (length == 5 && strncasecmp(text, "UTF-8", 5) == 0) ||
           (length == 4 && strncasecmp(text, "utf8", 4) == 0);
}

// The character set of the locale that the variables name ("ja_JP.UTF-8",
// "C.utf8@euro"): a locale that is not installed still tells the terminal's.
bool LocaleNameIsUtf8() {
    for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(v);
        // The first variable that is set and not empty decides, even if it names no character set:
        // LC_ALL=C gives false whatever LANG says.
        if (!value || !*value) continue;
        const char* dot = strrchr(value, '.');
        if (!dot) return false;
        const char* end = strchr(dot, '@');
        // For "C.utf8@euro" the dot is at 1 and the "@" at 6, so the length is 6 - 1 - 1 = 4.
        size_t length = end ? static_cast<size_t>(end - dot - 1) : strlen(dot + 1);
        return IsUtf8Name(dot + 1, length);
    }
    return false;
}

bool TerminalIsUtf8() {
    if (terminal_utf8 < 0) {
        const char* saved = setlocale(LC_CTYPE, nullptr);
        // Copied because the next setlocale call may overwrite the string it returned. The
        // program's own locale is put back once the terminal's has been read.
        std::string restore = saved ? saved : "C";
        setlocale(LC_CTYPE, "");
        const char* cs = nl_langinfo(CODESET);
        terminal_utf8 = (cs && IsUtf8Name(cs, strlen(cs))) || LocaleNameIsUtf8();
        setlocale(LC_CTYPE, restore.c_str());
    }
    return terminal_utf8 == 1;
}

void WriteAll(int fd, const char* p, size_t n) {
    // write may take only part of the data, so the loop goes on from there. An error other than an
    // interruption drops the rest without a report.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}
}  // namespace

std::string HostFileName(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

int OpenFile(const char* name, OpenAccess access, bool append) {
    std::string host = HostFileName(name);
    int flags = O_CLOEXEC;
    switch (access) {
        case kRead:
            flags |= O_RDONLY;
            break;
        case kWrite:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case kReadWrite:
            flags |= O_RDWR | O_CREAT;
            break;
    }
    // Appending must keep the existing content, so the truncation that kWrite asks for is
    // withdrawn. For reading, the append request is ignored.
    if (append && access != kRead) {
        flags &= ~O_TRUNC;
        flags |= O_APPEND;
    }
    // A FIFO would block the open and a device never end the read: what is
    // read must be a regular file, found without waiting for a writer.
    if (access == kRead) flags |= O_NONBLOCK;
    int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0) {
        last_error = errno;
        return -1;
    }
    if (access == kRead) {
        struct stat st;
        // A read-only open succeeds on a directory, so the kind is checked afterwards on the open
        // handle, which cannot be exchanged for another file in between.
        int refused = fstat(fd, &st) != 0 ? errno
                      : S_ISDIR(st.st_mode) ? EISDIR
                      : !S_ISREG(st.st_mode) ? kNotRegularFile
                                             : 0;
        // Non-blocking mode served only the open and is removed before the handle is handed out.
        if (refused == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            refused = errno;
        if (refused != 0) {
            ::close(fd);
            // The code was saved in a local before the close, which may change errno.
            last_error = refused;
            return -1;
        }
    }
    return fd;
}

int CreateExclusive(const char* name) {
    std::string host = HostFileName(name);
    // O_EXCL makes an existing name fail with EEXIST, which CreateUniqueFile looks for in errno to
    // try another name.
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) last_error = errno;
    return fd;
}

// Retries when a signal interrupts. The result may be less than the count asked for; 0 means the
// end of the file and -1 an error.
long ReadFile(int handle, void* buffer, size_t count) {
    for (;;) {
        ssize_t r = ::read(handle, buffer, count);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) last_error = errno;
        return static_cast<long>(r);
    }
}

long WriteFile(int handle, const void* buffer, size_t count) {
    for (;;) {
        ssize_t w = ::write(handle, buffer, count);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) last_error = errno;
        return static_cast<long>(w);
    }
}

long long SeekFile(int handle, long long offset, int whence) {
    // Any value other than 0 or 1 seeks from the end.
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(handle, static_cast<off_t>(offset), w);
    if (r < 0) last_error = errno;
    return static_cast<long long>(r);
}

int CloseFile(int handle) {
    int r = ::close(handle);
    if (r < 0) last_error = errno;
    return r;
}

int DeleteFile(const char* name) {
    std::string host = HostFileName(name);
    int r = ::unlink(host.c_str());
    if (r < 0) last_error = errno;
    return r;
}

bool IsCharDevice(int handle) {
    struct stat st;
    return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

// Two open handles with the same device and inode refer to the same file, whatever names they were
// opened by. On failure the outputs are left unset.
bool FileIdentity(int handle, uint64_t* device, uint64_t* inode) {
    struct stat st;
    if (fstat(handle, &st) != 0) return false;
    *device = static_cast<uint64_t>(st.st_dev);
    *inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

const char* LastErrorText() {
    if (last_error == kNotRegularFile) return "not a regular file";
    return strerror(last_error);
}
void SetLastError(int error_number) {
    last_error = error_number;
}

std::string ProgramPath(const char* argv0) {
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0 ? argv0 : "";
}

const char* GetEnv(const char* name) {
    // An exact match wins; only then is case ignored, as under DOS, so "PATH" can find "Path=".
    // The test for "=" right after the name keeps "PATH" from matching "PATHEXT=".
    if (const char* exact = getenv(name)) return exact;
    size_t len = strlen(name);
    for (char** e = environ; e && *e; ++e)
        if (strncasecmp(*e, name, len) == 0 && (*e)[len] == '=') return *e + len + 1;
    return nullptr;
}

std::string CommandTail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

int CurrentCodePage() {
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* v : vars) {
        const char* value = getenv(v);
        // The first variable with a value decides: "ja_JP.UTF-8" gives 932, while LC_ALL=C gives
        // 437 even if LANG is Japanese.
        if (value && *value) return strncasecmp(value, "ja", 2) == 0 ? 932 : 437;
    }
    return 437;
}

void SetTerminalCodePage(int code_page) {
    terminal_code_page = code_page;
}

// The compiler writes DOS line ends; the terminal gets POSIX ones.  A CR
// at the end of one write is held until the next shows what follows it.
static std::string ToPosixLineEnds(const char* bytes, size_t count) {
    std::string out;
    out.reserve(count + 1);
    // A CR held from the last write is dropped if this one starts with a line feed and is put out
    // otherwise: "a\r" followed by "\nb" comes out as "a" and "\nb".
    if (pending_cr && !(count > 0 && bytes[0] == '\n')) out += '\r';
    pending_cr = false;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 == count) {
                pending_cr = true;
                continue;
            }
            // Only a CR directly before a line feed is dropped; a lone one, which returns the
            // cursor to the line start, passes through.
            if (bytes[i + 1] == '\n') continue;
        }
        out += bytes[i];
    }
    return out;
}

void TerminalWrite(const char* raw, size_t raw_count) {
    std::string text = ToPosixLineEnds(raw, raw_count);
    const char* bytes = text.data();
    size_t count = text.size();
    if (terminal_code_page != 932 || !TerminalIsUtf8()) {
        WriteAll(kStdOut, bytes, count);
        return;
    }
    // The converter is opened once and kept. If that fails the bytes go out unconverted, and the
    // next call tries again.
    if (cp932_to_utf8 == reinterpret_cast<iconv_t>(-1)) {
        cp932_to_utf8 = iconv_open("UTF-8", "CP932");
        if (cp932_to_utf8 == reinterpret_cast<iconv_t>(-1)) {
            WriteAll(kStdOut, bytes, count);
            return;
        }
    }
    std::string in = pending_lead + std::string(bytes, count);
    pending_lead.clear();
    std::string out;
    char* ip = in.data();
    size_t il = in.size();
    while (il > 0) {
        char buf[512];
        char* op = buf;
        size_t ol = sizeof buf;
        size_t r = iconv(cp932_to_utf8, &ip, &il, &op, &ol);
        // iconv moves its pointers even when it stops with an error, so what it did convert is
        // collected before the error is examined.
        out.append(buf, static_cast<size_t>(op - buf));
        if (r == static_cast<size_t>(-1)) {
            // The 512-byte buffer was full; the loop goes on with the remaining input.
            if (errno == E2BIG) continue;
            if (errno == EINVAL) {  // a first byte whose second is still to come
                pending_lead.assign(ip, il);
                break;
            }
            out += '?';  // not a character of the code page
            // Skipping one byte guarantees progress and lets the conversion resume at the next
            // one.
            ++ip;
            --il;
        }
    }
    WriteAll(kStdOut, out.data(), out.size());
}

void InstallBreakHandler() {
    if (break_installed) return;
    break_installed = true;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnBreak;
    sigemptyset(&sa.sa_mask);
    // A request to end from the system or a closed terminal ends the
    // compilation as the break key does, so its temporary files go.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &sa, nullptr);
}

const char* BreakSignalName() {
    switch (break_signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return nullptr;
    }
}

bool TakeBreakFlag() {
    return break_flag.exchange(0) != 0;
}

// Lets the program itself request a break. The number goes back to SIGINT, for which
// BreakSignalName returns null, so an earlier SIGTERM is not reported.
void RaiseBreakFlag() {
    break_signal = SIGINT;
    break_flag = 1;
}

LocalTime CurrentLocalTime() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

long TimeOfDaySeconds() {
    LocalTime t = CurrentLocalTime();
    return t.hour * 3600L + t.minute * 60L + t.second;
}

uint32_t TimerTicks() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Counts 18.2065 ticks a second, the rate of the PC timer: 10000 ms give 182. Multiplying
    // first keeps the fraction that dividing early would lose; the result wraps at 32 bits, so
    // compare ticks by unsigned difference.
    return static_cast<uint32_t>(static_cast<long long>(ms) * 182065 / 10000000);
}

uint64_t PhysicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 when it cannot tell; 0 then stands for an unknown size.
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace plat
