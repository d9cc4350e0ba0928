// Our stand-ins for the DOS and DOS-extender services the compilers use:
// file handles, the environment, the code page, the terminal, the break key
// and the clock.  Everything above this layer sees DOS-like behaviour
// ("\" separates directories, environment names ignore case) on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// ---- files ---------------------------------------------------------------
enum OpenAccess { kRead = 0, kWrite = 1, kReadWrite = 2 };

// Opens a file; "\" in the name is a directory separator.  kWrite creates or
// truncates, kReadWrite creates when missing.  With append, writes go to the
// end.  kRead opens only a regular file.  Returns a handle or -1
// (LastErrorText tells why).
int OpenFile(const char* name, OpenAccess access, bool append = false);
// Creates a new file exclusively (O_EXCL, mode 0600, never through a
// symlink).  Returns a handle or -1.
int CreateExclusive(const char* name);
long ReadFile(int handle, void* buffer, size_t count);
long WriteFile(int handle, const void* buffer, size_t count);
// whence: 0 start, 1 current, 2 end.  Returns the new position or -1.
long long SeekFile(int handle, long long offset, int whence);
int CloseFile(int handle);
int DeleteFile(const char* name);
bool IsCharDevice(int handle);
// Device and inode of an open file, so that one file reached by two names
// can be recognised.
bool FileIdentity(int handle, uint64_t* device, uint64_t* inode);
// The system's text for the last failed call.
const char* LastErrorText();
// Sets the error that LastErrorText reports (for checks made above the
// system, such as a name that is too long).
void SetLastError(int error_number);
// A DOS file name with "\" mapped to "/".
std::string HostFileName(const char* name);

// The standard handles.
constexpr int kStdIn = 0;
constexpr int kStdOut = 1;
constexpr int kStdErr = 2;

// ---- program and environment ----------------------------------------------
// The program's own file, where its message resource is appended.
std::string ProgramPath(const char* argv0);
// Looks an environment variable up without regard to case; null when unset.
const char* GetEnv(const char* name);
// The command tail: the arguments joined with blanks.
std::string CommandTail(int argc, char** argv);

// ---- code page and terminal -----------------------------------------------
// 932 when the locale's language is Japanese, else 437.
int CurrentCodePage();
// Code page of the bytes written to the terminal (932 or 437); when the
// terminal's locale is UTF-8 the bytes are converted on the way out.
void SetTerminalCodePage(int code_page);
// Writes bytes to standard output (converted as above).
void TerminalWrite(const char* bytes, size_t count);

// ---- break key --------------------------------------------------------------
// Installs the handler of SIGINT, SIGTERM and SIGHUP (once); it only sets
// the flag and notes the signal.
void InstallBreakHandler();
// The name of the signal that last set the flag; null for the break key.
const char* BreakSignalName();
// Returns the break flag and clears it.
bool TakeBreakFlag();
// Sets the flag as the handler would (tests and the code generator's checks).
void RaiseBreakFlag();

// ---- clock -------------------------------------------------------------------
struct LocalTime {
    int year, month, day, hour, minute, second;
};
LocalTime CurrentLocalTime();
// Seconds since midnight.
long TimeOfDaySeconds();
// BIOS timer ticks: a monotonic clock times 18.2065.
uint32_t TimerTicks();

// ---- memory ------------------------------------------------------------------
// The machine's physical memory in bytes (0 when it cannot be told).
uint64_t PhysicalMemoryBytes();

}  // namespace plat
