// The front end's own file layer: a FileRecord with a small buffer over a
// platform handle, four record formats (stream, text, fixed-length text,
// variable-length), carriage control for printed output, error codes with
// their texts, file-name helpers, the progress dots and the decimal text of
// floating-point constants.  Every handle is binary: the layer writes and
// recognises its own line ends, so the files are the same bytes on any host.
//
// Host choices: "con" is the terminal (standard input or output) and gets
// no buffer; "prn" needs nothing here, it is an ordinary file of that name in
// the current directory.  The terminal takes the host's line ends: the CRs
// the layer itself adds are left out there, so a terminal line ends in LF.
#include "frontend/file_layer.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

constexpr uint32_t kMinBufferSize = 128;
constexpr size_t kMaxTransfer = 0x7ffffe00;  // largest single platform read or write
constexpr uint64_t kMaxOffset = 0xffffffff;  // file positions are 32-bit
constexpr size_t kMaxFileName = 143;
constexpr uint32_t kContinuedFlag = 0x80000000;
constexpr uint8_t kCtrlZ = 0x1a;
constexpr uint8_t kFormatBits = FA_TEXT | FA_VARIABLE | FA_CARRIAGE | FA_FIXED;

constexpr int kEnd = -1;    // NextByte: the end of the data
constexpr int kError = -2;  // NextByte: a failed read (outcome set)

// Texts of codes 0 to 6; code 7 carries the system's own text.
constexpr const char* kErrorTexts[] = {
    "",                  // FE_NONE
    "disk full",         // FE_DISK_FULL
    "invalid record",    // FE_INVALID_RECORD
    "out of memory",     // FE_NO_MEMORY
    "bad operation",     // FE_BAD_OPERATION
    "end of file",       // FE_END_OF_FILE
    "record truncated",  // FE_TRUNCATED
};

// Line advance written before the text of a carriage-control record.
struct CarriageRow {
    char control;  // 0: any other (the catch-all, last)
    const char* at_line_start;
    const char* elsewhere;
};
constexpr CarriageRow kCarriageTable[] = {
    // control  at the start of a line  elsewhere
    {'1', "\f", "\f"}, {'+', "", ""}, {'0', "\r\n", "\n\r\n"}, {'-', "\r\n\r\n", "\n\r\n\r\n"},
    {0, "", "\n"},
};

uint32_t buffer_size = kMinBufferSize;
uint32_t pending_mode = FA_TEXT;
int32_t last_error = FE_NONE;
std::string last_error_text;
bool dots_on_line = false;

const CarriageRow& FindCarriageRow(char control) {
    const CarriageRow* row = kCarriageTable;
    while (row->control != 0 && row->control != control) ++row;
    return *row;
}

// ---- outcome -------------------------------------------------------------

void Begin(FileRecord* f) {
    last_error = FE_NONE;
    last_error_text.clear();
    if (f) {
        f->error = FE_NONE;
        f->error_text.clear();
    }
}

// Records a failure; the first one of an operation wins.  The system's text
// is taken at once, before another call can change it.
void Fail(FileRecord* f, int32_t code) {
    if (f && f->error != FE_NONE) return;
    std::string text = code == FE_SYSTEM ? plat::LastErrorText() : "";
    last_error = code;
    last_error_text = text;
    if (f) {
        f->error = code;
        f->error_text = text;
    }
}

std::string TextOf(int32_t code, const std::string& system_text) {
    if (code == FE_SYSTEM) return system_text;
    if (code >= 0 && code < FE_SYSTEM) return kErrorTexts[code];
    return "";
}

// ---- platform transfers ----------------------------------------------------

bool PlatformSeek(FileRecord* f, uint64_t offset) {
    if (f->position == offset) return true;
    if (plat::SeekFile(f->handle, static_cast<long long>(offset), 0) < 0) {
        Fail(f, FE_SYSTEM);
        return false;
    }
    f->position = static_cast<uint32_t>(offset);
    return true;
}

// Room left before the 32-bit position overflows; 0 is "bad operation".
size_t PositionRoom(FileRecord* f, size_t wanted) {
    uint64_t room = kMaxOffset - f->position;
    size_t piece = std::min(wanted, kMaxTransfer);
    if (piece > room) piece = static_cast<size_t>(room);
    if (piece == 0) Fail(f, FE_BAD_OPERATION);
    return piece;
}

bool PlatformWrite(FileRecord* f, const uint8_t* p, size_t n) {
    while (n > 0) {
        size_t piece = PositionRoom(f, n);
        if (piece == 0) return false;
        long w = plat::WriteFile(f->handle, p, piece);
        if (w < 0) {
            Fail(f, FE_SYSTEM);
            return false;
        }
        f->position += static_cast<uint32_t>(w);
        if (static_cast<size_t>(w) < piece) {
            Fail(f, FE_DISK_FULL);
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// One platform read, or (whole) as many as it takes to get n bytes.  A read
// of nothing marks the end of the data.  Returns the count or -1.
long PlatformRead(FileRecord* f, uint8_t* p, size_t n, bool whole) {
    size_t got = 0;
    while (got < n) {
        size_t piece = PositionRoom(f, n - got);
        if (piece == 0) return -1;
        long r = plat::ReadFile(f->handle, p + got, piece);
        if (r < 0) {
            Fail(f, FE_SYSTEM);
            return -1;
        }
        if (r == 0) {
            f->state |= FS_EOF;
            break;
        }
        f->position += static_cast<uint32_t>(r);
        got += static_cast<size_t>(r);
        if (!whole) break;
    }
    return static_cast<long>(got);
}

// ---- the buffer ------------------------------------------------------------
// The buffer holds the file's bytes from `base`: `valid` of them are known
// (read or written), the first `extent` are still to be written (FS_DIRTY),
// and `cursor` is the logical position.

bool Flush(FileRecord* f) {
    if (!(f->state & FS_DIRTY)) return true;
    f->state &= ~FS_DIRTY;
    uint32_t n = f->extent;
    f->extent = 0;
    return PlatformSeek(f, f->base) && PlatformWrite(f, f->buffer, n);
}

// Moves the buffer to the logical position and fills it with one read.
// Returns the bytes now available, 0 at the end, -1 on failure.
long Fill(FileRecord* f) {
    if (!Flush(f)) return -1;
    uint64_t at = static_cast<uint64_t>(f->base) + f->cursor;
    if (at > kMaxOffset) {
        Fail(f, FE_BAD_OPERATION);
        return -1;
    }
    if (!PlatformSeek(f, at)) return -1;
    f->base = static_cast<uint32_t>(at);
    f->valid = f->cursor = 0;
    f->state &= ~FS_READ_DATA;
    long n = PlatformRead(f, f->buffer, f->capacity, false);
    if (n < 0) return -1;
    f->valid = static_cast<uint32_t>(n);
    if (n > 0) f->state |= FS_READ_DATA;
    return n;
}

int NextByte(FileRecord* f) {
    if (f->buffer) {
        if (f->cursor >= f->valid) {
            long n = Fill(f);
            if (n < 0) return kError;
            if (n == 0) return kEnd;
        }
        return f->buffer[f->cursor++];
    }
    if (f->lookahead >= 0) {
        int c = f->lookahead;
        f->lookahead = -1;
        return c;
    }
    uint8_t c;
    long n = PlatformRead(f, &c, 1, false);
    if (n < 0) return kError;
    return n == 0 ? kEnd : c;
}

// Gives back the byte NextByte has just returned.
void UnreadByte(FileRecord* f, int c) {
    if (f->buffer)
        --f->cursor;
    else
        f->lookahead = static_cast<int16_t>(c);
}

int PeekByte(FileRecord* f) {
    int c = NextByte(f);
    if (c >= 0) UnreadByte(f, c);
    return c;
}

// Takes up to n bytes into dst, or skips them when dst is null.  Returns the
// count (short at the end of the data) or -1.
long TakeBytes(FileRecord* f, uint8_t* dst, size_t n) {
    size_t done = 0;
    if (!f->buffer) {
        if (n > 0 && f->lookahead >= 0) {
            if (dst) dst[0] = static_cast<uint8_t>(f->lookahead);
            f->lookahead = -1;
            done = 1;
        }
        uint8_t scratch[512];
        while (done < n) {
            size_t want = dst ? n - done : std::min(n - done, sizeof scratch);
            long r = PlatformRead(f, dst ? dst + done : scratch, want, true);
            if (r < 0) return -1;
            done += static_cast<size_t>(r);
            if (static_cast<size_t>(r) < want) break;
        }
        return static_cast<long>(done);
    }
    while (done < n) {
        if (f->cursor < f->valid) {
            size_t k = std::min<size_t>(f->valid - f->cursor, n - done);
            if (dst) memcpy(dst + done, f->buffer + f->cursor, k);
            f->cursor += static_cast<uint32_t>(k);
            done += k;
            continue;
        }
        size_t rest = n - done;
        if (dst && rest >= f->capacity) {
            // Whole buffers go straight into the caller's memory.
            if (!Flush(f)) return -1;
            uint64_t at = static_cast<uint64_t>(f->base) + f->cursor;
            if (at > kMaxOffset) {
                Fail(f, FE_BAD_OPERATION);
                return -1;
            }
            if (!PlatformSeek(f, at)) return -1;
            size_t want = rest - rest % f->capacity;
            long r = PlatformRead(f, dst + done, want, true);
            if (r < 0) return -1;
            f->base = f->position;
            f->valid = f->cursor = 0;
            f->state &= ~FS_READ_DATA;
            done += static_cast<size_t>(r);
            if (static_cast<size_t>(r) < want) break;
            continue;
        }
        long r = Fill(f);
        if (r < 0) return -1;
        if (r == 0) break;
    }
    return static_cast<long>(done);
}

bool PutBytes(FileRecord* f, const uint8_t* p, size_t n) {
    f->state &= ~FS_EOF;
    if (f->terminal) {
        EndProgressDotLine();
        plat::TerminalWrite(reinterpret_cast<const char*>(p), n);
        return true;
    }
    if (!f->buffer) return PlatformWrite(f, p, n);
    while (n > 0) {
        if (f->cursor == f->capacity) {
            if (!Flush(f)) return false;
            f->base += f->cursor;
            f->valid = f->cursor = 0;
            f->state &= ~FS_READ_DATA;
        }
        if (f->cursor == 0 && f->valid == 0 && n >= f->capacity) {
            // Whole buffers go straight out; the rest waits in the buffer.
            size_t k = n - n % f->capacity;
            if (!PlatformSeek(f, f->base) || !PlatformWrite(f, p, k)) return false;
            f->base = f->position;
            p += k;
            n -= k;
            continue;
        }
        if (f->cursor > f->valid) {
            // Written past the end of the data: the gap reads as zeros, as
            // it would from the system.
            memset(f->buffer + f->valid, 0, f->cursor - f->valid);
            f->valid = f->cursor;
        }
        size_t k = std::min<size_t>(f->capacity - f->cursor, n);
        memcpy(f->buffer + f->cursor, p, k);
        f->cursor += static_cast<uint32_t>(k);
        p += k;
        n -= k;
        f->extent = std::max(f->extent, f->cursor);
        f->valid = std::max(f->valid, f->cursor);
        f->state |= FS_DIRTY;
    }
    return true;
}

bool PutText(FileRecord* f, const std::string& s) {
    return PutBytes(f, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Appends a line-end sequence; the terminal takes the host's: no CR.
void AppendLineEnd(std::string* out, const char* sequence, bool terminal) {
    for (const char* p = sequence; *p; ++p)
        if (!(terminal && *p == '\r')) *out += *p;
}

bool CarriageFile(const FileRecord* f) {
    return (f->attributes & (FA_TEXT | FA_CARRIAGE)) == (FA_TEXT | FA_CARRIAGE);
}

// ---- records ---------------------------------------------------------------

// Up to a line feed; CR LF (CR FF with carriage control) ends the record
// too, a lone CR is data; Ctrl-Z ends the file.
long ReadTextRecord(FileRecord* f, uint8_t* out, size_t length) {
    bool carriage = CarriageFile(f);
    size_t placed = 0;
    bool any = false;
    bool truncated = false;
    for (;;) {
        // The usual record: its plain bytes in one move from the buffer, up
        // to a byte that needs a look (line feed, CR, Ctrl-Z).
        if (f->buffer && f->cursor < f->valid) {
            const uint8_t* from = f->buffer + f->cursor;
            size_t span = f->valid - f->cursor;
            if (const void* lf = std::memchr(from, '\n', span))
                span = static_cast<size_t>(static_cast<const uint8_t*>(lf) - from);
            if (const void* cr = std::memchr(from, '\r', span))
                span = static_cast<size_t>(static_cast<const uint8_t*>(cr) - from);
            if (const void* z = std::memchr(from, kCtrlZ, span))
                span = static_cast<size_t>(static_cast<const uint8_t*>(z) - from);
            if (span > 0) {
                size_t room = length - placed;
                size_t take = span < room ? span : room;
                std::memcpy(out + placed, from, take);
                placed += take;
                if (take < span) truncated = true;
                f->cursor += static_cast<uint32_t>(span);
                any = true;
            }
        }
        int c = NextByte(f);
        if (c == kError) return 0;
        if (c == kEnd || c == kCtrlZ) {
            f->state |= FS_EOF;
            if (!any) {
                Fail(f, FE_END_OF_FILE);
                return 0;
            }
            break;
        }
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
            int next = PeekByte(f);
            if (next == '\n' || (carriage && next == '\f')) {
                NextByte(f);
                break;
            }
        }
        if (placed < length)
            out[placed++] = static_cast<uint8_t>(c);
        else
            truncated = true;
    }
    if (truncated) Fail(f, FE_TRUNCATED);
    return static_cast<long>(placed);
}

// length bytes, then LF or CR LF (CR FF with carriage control).  The last
// record of a file may lack its line end.
long ReadFixedRecord(FileRecord* f, uint8_t* out, size_t length) {
    long got = TakeBytes(f, out, length);
    if (got < 0) return 0;
    if (got == 0 && (f->state & FS_EOF)) {
        Fail(f, FE_END_OF_FILE);
        return 0;
    }
    if (static_cast<size_t>(got) < length) {
        Fail(f, FE_INVALID_RECORD);
        return 0;
    }
    int c = NextByte(f);
    if (c == kError) return 0;
    if (c == '\r') {
        c = NextByte(f);
        if (c == kError) return 0;
        if (!(c == '\n' || (CarriageFile(f) && c == '\f'))) c = kError;
    } else if (c != '\n' && c != kEnd) {
        c = kError;
    }
    if (c == kError) {
        Fail(f, FE_INVALID_RECORD);
        return 0;
    }
    return got;
}

uint32_t LittleEndian32(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Length (bit 31: continued), data, the length again.
long ReadVariableRecord(FileRecord* f, uint8_t* out, size_t length) {
    uint8_t head[4];
    long got = TakeBytes(f, head, 4);
    if (got < 0) return 0;
    if (got == 0) {
        Fail(f, FE_END_OF_FILE);
        return 0;
    }
    if (got < 4) {
        Fail(f, FE_INVALID_RECORD);
        return 0;
    }
    uint32_t word = LittleEndian32(head);
    uint32_t size = word & ~kContinuedFlag;
    if (word & kContinuedFlag)
        f->state |= FS_CONTINUED;
    else
        f->state &= ~FS_CONTINUED;
    size_t place = std::min<size_t>(size, length);
    got = TakeBytes(f, out, place);
    if (got < 0) return 0;
    bool whole = static_cast<size_t>(got) == place;
    if (whole && size > place) {
        long skipped = TakeBytes(f, nullptr, size - place);
        if (skipped < 0) return 0;
        whole = static_cast<size_t>(skipped) == size - place;
    }
    uint8_t tail[4];
    if (whole) {
        got = TakeBytes(f, tail, 4);
        if (got < 0) return 0;
        whole = got == 4 && (LittleEndian32(tail) & ~kContinuedFlag) == size;
    }
    if (!whole) {
        Fail(f, FE_INVALID_RECORD);
        return 0;
    }
    if (size > place) Fail(f, FE_TRUNCATED);
    return static_cast<long>(place);
}

void WriteTextRecord(FileRecord* f, const uint8_t* bytes, size_t length) {
    std::string out;
    bool carriage = CarriageFile(f);
    if (carriage) {
        char control = length > 0 ? static_cast<char>(bytes[0]) : ' ';
        if (length > 0) {
            ++bytes;
            --length;
        }
        const CarriageRow& row = FindCarriageRow(control);
        AppendLineEnd(&out, (f->state & FS_LINE_START) ? row.at_line_start : row.elsewhere,
                      f->terminal);
        f->state &= ~FS_LINE_START;
    }
    out.append(reinterpret_cast<const char*>(bytes), length);
    // With carriage control the line feed comes with the next record's control.
    if (!(f->state & FS_NO_RECORD_END)) AppendLineEnd(&out, carriage ? "\r" : "\r\n", f->terminal);
    PutText(f, out);
}

void WriteVariableRecord(FileRecord* f, const uint8_t* bytes, size_t length) {
    if (length >= kContinuedFlag) {
        Fail(f, FE_BAD_OPERATION);
        return;
    }
    uint32_t word = static_cast<uint32_t>(length);
    if (f->state & FS_CONTINUED) word |= kContinuedFlag;
    uint8_t head[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                       static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    if (PutBytes(f, head, 4) && PutBytes(f, bytes, length)) PutBytes(f, head, 4);
}

// ---- records for handles -----------------------------------------------------

// device: no buffer (the terminal, a standard handle, a character device).
FileRecord* NewRecord(int handle, uint32_t mode, bool readable, bool writable, bool owns_handle) {
    FileRecord* f = new (std::nothrow) FileRecord{};
    if (!f) {
        if (owns_handle) plat::CloseFile(handle);
        Fail(nullptr, FE_NO_MEMORY);
        return nullptr;
    }
    f->attributes = static_cast<uint8_t>(mode & kFormatBits);
    if (!(f->attributes & FA_TEXT)) f->attributes &= ~FA_CARRIAGE;
    if (writable) f->attributes |= FA_WRITE;
    f->handle = handle;
    f->lookahead = -1;
    f->readable = readable;
    f->owns_handle = owns_handle;
    f->terminal = !owns_handle && handle == plat::kStdOut;
    if (!owns_handle || plat::IsCharDevice(handle)) {
        f->attributes |= FA_DEVICE;
    } else {
        uint32_t size = buffer_size;
        f->buffer = new (std::nothrow) uint8_t[size];
        if (!f->buffer && size > kMinBufferSize) {
            size = kMinBufferSize;
            f->buffer = new (std::nothrow) uint8_t[size];
        }
        if (!f->buffer) {
            plat::CloseFile(handle);
            delete f;
            Fail(nullptr, FE_NO_MEMORY);
            return nullptr;
        }
        f->capacity = size;
        f->state |= FS_BUFFERED;
    }
    if (f->attributes & FA_CARRIAGE) f->state |= FS_LINE_START;
    return f;
}

uint64_t LogicalPosition(const FileRecord* f) {
    if (f->buffer) return static_cast<uint64_t>(f->base) + f->cursor;
    return f->position - (f->lookahead >= 0 ? 1 : 0);
}

}  // namespace

// ---- opening ---------------------------------------------------------------

void InitFileLayer() {
    // The standard handles are binary on this host already.
    buffer_size = kMinBufferSize;
    pending_mode = FA_TEXT;
    dots_on_line = false;
    Begin(nullptr);
}

void SetFileBufferSize(uint32_t bytes) {
    buffer_size = std::max(bytes, kMinBufferSize);
}

void SetOpenModeBits(uint32_t bits) {
    pending_mode = bits;
}

bool (*ReadableFileHook)(const char* name) = nullptr;

FileRecord* OpenFileByMode(const char* name, int access) {
    uint32_t mode = pending_mode;
    pending_mode = FA_TEXT;
    Begin(nullptr);
    if (!name || access < 0 || access > 3) {
        Fail(nullptr, FE_BAD_OPERATION);
        return nullptr;
    }
    if (access == 0 && ReadableFileHook && !ReadableFileHook(name)) {
        plat::SetLastError(EACCES);
        Fail(nullptr, FE_SYSTEM);
        return nullptr;
    }
    // The sharing modes (OM_DENY_*) have no counterpart here: ignored.
    if (strcasecmp(name, "con") == 0)
        return NewRecord(access == 0 ? plat::kStdIn : plat::kStdOut, mode, access == 0, access != 0,
                         false);
    bool append = (mode & OM_APPEND) && access != 0;
    plat::OpenAccess how = access == 0   ? plat::kRead
                           : access == 1 ? plat::kWrite
                                         : plat::kReadWrite;
    int handle = plat::OpenFile(name, how, append);
    if (handle < 0) {
        Fail(nullptr, FE_SYSTEM);
        return nullptr;
    }
    FileRecord* f = NewRecord(handle, mode, access != 1, access != 0, true);
    if (f && append) {
        long long end = plat::SeekFile(handle, 0, 2);
        if (end < 0 || static_cast<uint64_t>(end) > kMaxOffset) {
            Fail(f, end < 0 ? FE_SYSTEM : FE_BAD_OPERATION);
            int32_t code = f->error;
            std::string text = f->error_text;
            CloseFile(f);
            SetFileLastError(code, text.c_str());
            return nullptr;
        }
        f->position = f->base = static_cast<uint32_t>(end);
    }
    return f;
}

FileRecord* OpenHandleRecord(int handle, uint32_t mode_bits) {
    Begin(nullptr);
    bool input = handle == plat::kStdIn;
    return NewRecord(handle, mode_bits, input, !input, false);
}

// ---- reading and writing ---------------------------------------------------

long ReadRecord(FileRecord* file, char* buffer, size_t length) {
    if (!file) return 0;
    Begin(file);
    if (!file->readable) {
        Fail(file, FE_BAD_OPERATION);
        return 0;
    }
    if (file->state & FS_EOF) {
        Fail(file, FE_END_OF_FILE);
        return 0;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
    uint8_t attributes = file->attributes;
    if (attributes & FA_VARIABLE) return ReadVariableRecord(file, out, length);
    if ((attributes & FA_TEXT) && (attributes & FA_FIXED))
        return ReadFixedRecord(file, out, length);
    if (attributes & FA_TEXT) return ReadTextRecord(file, out, length);
    long got = TakeBytes(file, out, length);
    if (got < 0) return 0;
    if (got == 0 && length > 0) Fail(file, FE_END_OF_FILE);
    return got;
}

void WriteRecord(FileRecord* file, const char* bytes, size_t length) {
    if (!file) return;
    Begin(file);
    if (!(file->attributes & FA_WRITE)) {
        Fail(file, FE_BAD_OPERATION);
        return;
    }
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes);
    if (file->attributes & FA_VARIABLE)
        WriteVariableRecord(file, data, length);
    else if (file->attributes & FA_TEXT)  // fixed-length text records too
        WriteTextRecord(file, data, length);
    else
        PutBytes(file, data, length);
}

// A write to the terminal ends a line of progress dots first (PutBytes).
void WriteFileBytes(FileRecord* file, const char* bytes, size_t length) {
    WriteRecord(file, bytes, length);
}

// ---- positioning -----------------------------------------------------------

void SeekFile(FileRecord* file, long offset, int whence) {
    if (!file) return;
    Begin(file);
    FileRecord* f = file;
    if (whence != 0 && whence != 1) {
        Fail(f, FE_BAD_OPERATION);
        return;
    }
    long long target = whence == 0 ? offset : static_cast<long long>(LogicalPosition(f)) + offset;
    if (target < 0 || static_cast<uint64_t>(target) > kMaxOffset) {
        Fail(f, FE_BAD_OPERATION);
        return;
    }
    uint32_t at = static_cast<uint32_t>(target);
    f->state &= ~(FS_EOF | FS_CONTINUED);
    if (!f->buffer) {
        f->lookahead = -1;
        if (plat::SeekFile(f->handle, target, 0) < 0) {
            Fail(f, FE_SYSTEM);
            return;
        }
        f->position = at;
        return;
    }
    if (at >= f->base && at - f->base <= f->valid) {
        f->cursor = at - f->base;  // within the buffered data
        return;
    }
    if (!Flush(f)) return;
    if (!f->readable) {
        f->base = at;
        f->valid = f->cursor = 0;
        f->state &= ~FS_READ_DATA;
        return;
    }
    uint32_t aligned = at - at % f->capacity;
    if (!PlatformSeek(f, aligned)) return;
    f->base = aligned;
    f->valid = f->cursor = 0;
    f->state &= ~FS_READ_DATA;
    long n = PlatformRead(f, f->buffer, f->capacity, false);
    if (n < 0) return;
    f->valid = static_cast<uint32_t>(n);
    if (n > 0) f->state |= FS_READ_DATA;
    f->cursor = at - aligned;
}

// A text record counts its CR LF, a variable record its two lengths.
void SeekRecord(FileRecord* file, long record, long record_length) {
    if (!file) return;
    long long size = record_length;
    if (file->attributes & FA_VARIABLE)
        size += 8;
    else if (file->attributes & FA_TEXT)
        size += 2;
    if (record < 0 || record_length < 0 ||
        (size > 0 && record > static_cast<long long>(kMaxOffset) / size)) {
        Begin(file);
        Fail(file, FE_BAD_OPERATION);
        return;
    }
    SeekFile(file, static_cast<long>(record * size), 0);
}

long TellFile(FileRecord* file) {
    if (!file) return -1;
    return static_cast<long>(LogicalPosition(file));
}

void RewindFile(FileRecord* file) {
    if (!file) return;
    SeekFile(file, 0, 0);
    if (file->attributes & FA_CARRIAGE) file->state |= FS_LINE_START;
}

// ---- closing and deleting --------------------------------------------------

int CloseFile(FileRecord* file) {
    if (!file) return 0;
    Begin(file);
    FileRecord* f = file;
    if (CarriageFile(f) && (f->attributes & FA_WRITE) && !(f->state & FS_LINE_START)) {
        // The blank control's advance: the file ends with CR LF.
        std::string end;
        AppendLineEnd(&end, FindCarriageRow(' ').elsewhere, f->terminal);
        PutText(f, end);
    }
    if (f->buffer) Flush(f);
    if (f->owns_handle && plat::CloseFile(f->handle) < 0) Fail(f, FE_SYSTEM);
    bool failed = f->error != FE_NONE;
    delete[] f->buffer;
    delete f;
    return failed ? -1 : 0;
}

int DeleteFile(const char* name) {
    Begin(nullptr);
    if (plat::DeleteFile(name) < 0) {
        Fail(nullptr, FE_SYSTEM);
        return -1;
    }
    return 0;
}

// ---- errors ----------------------------------------------------------------

bool FileFailed(FileRecord* file) {
    int32_t code = file ? file->error : last_error;
    return code != FE_NONE && code != FE_TRUNCATED;
}

std::string FileErrorText(FileRecord* file) {
    if (!file) return FileLastErrorText();
    return TextOf(file->error, file->error_text);
}

bool FileAtEnd(FileRecord* file) {
    return file && file->error == FE_END_OF_FILE;
}

int32_t FileLastError() {
    return last_error;
}

std::string FileLastErrorText() {
    return TextOf(last_error, last_error_text);
}

void SetFileLastError(int32_t code, const char* system_text) {
    last_error = code;
    last_error_text = code == FE_SYSTEM ? (system_text ? system_text : plat::LastErrorText()) : "";
}

// ---- file names --------------------------------------------------------------

const char* SkipPathPrefix(const char* path) {
    if (!path) return path;
    const char* name = path;
    if (isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') name += 2;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

std::string SplitFileExtension(std::string* path, const char* default_extension) {
    size_t name_at = static_cast<size_t>(SkipPathPrefix(path->c_str()) - path->c_str());
    size_t dot = path->rfind('.');
    if (dot == std::string::npos || dot < name_at)
        return default_extension ? default_extension : "";
    std::string extension = path->substr(dot + 1);
    path->erase(dot);
    return extension;
}

int MakeFileName(const char* name, const char* extension, std::string* out) {
    std::string full = name ? name : "";
    if (extension && *extension) {
        full += '.';
        full += extension;
    }
    if (full.size() > kMaxFileName) {
        // Never cut: a cut name could open or overwrite another file.
        plat::SetLastError(ENAMETOOLONG);
        SetFileLastError(FE_SYSTEM, plat::LastErrorText());
        return -1;
    }
    *out = full;
    return static_cast<int>(full.size());
}

void CopyBounded(const char* source, char* destination, size_t limit) {
    size_t n = 0;
    if (source)
        while (n < limit && source[n]) ++n;
    if (n) memcpy(destination, source, n);
    destination[n] = '\0';
}

// ---- progress dots -----------------------------------------------------------

void PrintProgressDot() {
    plat::TerminalWrite(".", 1);
    dots_on_line = true;
}

void EndProgressDotLine() {
    if (!dots_on_line) return;
    dots_on_line = false;
    plat::TerminalWrite("\n", 1);
}

// ---- decimal text of constants -----------------------------------------------
// 20 significant digits: one before the point, 19 behind it.

std::string FormatExtendedText(long double value) {
    char text[64];
    snprintf(text, sizeof text, "%.19Le", value);
    return text;
}

std::string FormatReal8Text(double value) {
    char text[64];
    snprintf(text, sizeof text, "%.19e", value);
    return text;
}

std::string FormatReal4Text(float value) {
    return FormatReal8Text(static_cast<double>(value));
}
