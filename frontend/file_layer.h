// The compiler's buffered record-file layer over the platform's handles:
// four record formats, carriage control for printed output, its own error
// codes, and a few file-name helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Attribute bits (from the open mode).
enum : uint8_t {
    FA_TEXT = 0x01,
    FA_VARIABLE = 0x04,
    FA_CARRIAGE = 0x08,  // with FA_TEXT
    FA_FIXED = 0x20,
    FA_WRITE = 0x40,
    FA_DEVICE = 0x80,  // set by the layer
};

// State bits.
enum : uint8_t {
    FS_BUFFERED = 0x80,
    FS_LINE_START = 0x40,
    FS_NO_RECORD_END = 0x20,
    FS_DIRTY = 0x10,
    FS_READ_DATA = 0x08,
    FS_EOF = 0x04,
    FS_CONTINUED = 0x02,
};

// Error codes.
enum : int32_t {
    FE_NONE = 0,
    FE_DISK_FULL = 1,
    FE_INVALID_RECORD = 2,
    FE_NO_MEMORY = 3,
    FE_BAD_OPERATION = 4,
    FE_END_OF_FILE = 5,
    FE_TRUNCATED = 6,
    FE_SYSTEM = 7,
};

// Open-mode bits beyond the record format.
enum : uint32_t {
    OM_APPEND = 0x800,
    OM_DENY_ALL = 0x1000,
    OM_DENY_WRITE = 0x2000,
    OM_DENY_READ = 0x4000,
    OM_DENY_NONE = 0x8000,
};

struct FileRecord {
    uint8_t attributes;
    uint8_t state;
    int32_t handle;
    int32_t error;
    uint32_t position;  // of the platform handle
    uint32_t valid;     // bytes in the buffer
    uint32_t cursor;
    uint32_t extent;  // written into the buffer
    uint32_t capacity;
    std::string error_text;  // the system's text for FE_SYSTEM
    uint8_t* buffer;
    uint32_t base;      // file offset of buffer[0]
    int16_t lookahead;  // unbuffered reads: a byte read ahead, or -1
    bool readable;      // opened for reading
    bool owns_handle;   // false for the standard handles and "con"
    bool terminal;      // standard output: written through the terminal writer
};

// Access: 0 read; 1 write (create or truncate); 2, 3 read and write
// (create when missing).  Combined with the pending mode bits, which are
// then reset to text records.  Null on failure (FileLastError tells).
// "con" is the terminal (standard input for access 0, else standard
// output); "prn" is an ordinary file of that name.  Sharing modes are
// accepted and ignored.  Records on standard output end in the host's LF:
// the layer's own CRs are left out there.
FileRecord* OpenFileByMode(const char* name, int access);
// Test hook: when set and it returns false for a name opened for reading,
// the open fails as for a file that may not be read.
extern bool (*ReadableFileHook)(const char* name);
void SetOpenModeBits(uint32_t bits);
// Wraps an open platform handle (the standard handles): unbuffered, never
// closed by CloseFile; standard input is read, any other handle written.
FileRecord* OpenHandleRecord(int handle, uint32_t mode_bits);
// Buffer size for files opened from now on (at least 128 bytes).
void SetFileBufferSize(uint32_t bytes);

// Returns the number of bytes placed (0 on failure or at the end).
// Formats: FA_VARIABLE; FA_TEXT with FA_FIXED (length is the record
// length); FA_TEXT; otherwise a stream (up to length bytes).
long ReadRecord(FileRecord* file, char* buffer, size_t length);
void WriteRecord(FileRecord* file, const char* bytes, size_t length);
// For the terminal, listing and error file: first ends a progress-dot line
// when the target is the terminal.
void WriteFileBytes(FileRecord* file, const char* bytes, size_t length);
// whence: 0 from the start, 1 from the current position.
void SeekFile(FileRecord* file, long offset, int whence);
void SeekRecord(FileRecord* file, long record, long record_length);
long TellFile(FileRecord* file);
void RewindFile(FileRecord* file);
// Both return 0, or -1 with the global error set (the record is freed
// either way).
int CloseFile(FileRecord* file);
int DeleteFile(const char* name);

// True unless the last operation ended with code 0 or 6.
bool FileFailed(FileRecord* file);
// The text of the record's code (of the global one for a null record).
std::string FileErrorText(FileRecord* file);
// The last read met the end of the data with nothing read (code 5).
bool FileAtEnd(FileRecord* file);
// For a failed open (no record).
int32_t FileLastError();
std::string FileLastErrorText();
// Sets the global error (for checks made above the system).
void SetFileLastError(int32_t code, const char* system_text);

// The file-name part, behind "X:" and the last "/" or "\".
const char* SkipPathPrefix(const char* path);
// Cuts path at the last "." of its file-name part; returns the extension
// behind it, or default_extension when there is none.
std::string SplitFileExtension(std::string* path, const char* default_extension);
// name, or name "." extension, at most 143 characters.  A name that does
// not fit is refused, never cut (a cut name could open another file):
// returns -1 and sets the global error to FE_SYSTEM with the system's text
// for a name that is too long.  Otherwise returns the length.
int MakeFileName(const char* name, const char* extension, std::string* out);
void CopyBounded(const char* source, char* destination, size_t limit);

// Writes "." to standard output; the next terminal write first ends the line.
void PrintProgressDot();
// Ends the line of progress dots, if any (for writers that bypass the layer).
void EndProgressDotLine();

// Decimal text with 20 significant digits.
std::string FormatReal4Text(float value);
std::string FormatReal8Text(double value);
std::string FormatExtendedText(long double value);

// Called once before the first file of a run is opened.
void InitFileLayer();
