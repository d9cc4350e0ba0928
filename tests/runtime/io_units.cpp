// Units and the files they connect to: the unit table, records of each
// file organisation, and the file statements OPEN, CLOSE, INQUIRE,
// BACKSPACE, ENDFILE and REWIND.
//
// Layouts, as gfortran's: formatted sequential records end in LF; formatted
// direct records are RECL bytes padded with blanks; unformatted sequential
// records are framed by their 4-byte length before and after; unformatted
// direct records are RECL bytes padded with zeros.  Units 5 and * are
// standard input, 6 standard output, others connect to "fort.N".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tests/runtime/runtime_internal.h"

namespace rt {
namespace {

// The unit table owns each connected Unit, so the raw pointers handed out by FindUnit and GetUnit
// stay good only until Disconnect erases the entry. OPEN or the first use of a number adds an
// entry, ReadRecord and WriteRecord move data through its stream, and CLOSE, a new OPEN on the
// same number or program exit removes it. Being a local static, the map is built on the first
// call.
std::map<int32_t, std::unique_ptr<Unit>>& Units() {
    static std::map<int32_t, std::unique_ptr<Unit>> units;
    return units;
}

// Reads and writes of a C stream must be separated by a seek; it is made
// only when the direction changes, so the stream keeps its buffer.
void Turn(Unit* u, bool writing) {
    // The zero-length seek also writes out buffered output or drops read-ahead, so the next
    // transfer starts at the logical position. Units 5 and 6 each go one way only and may be pipes
    // or terminals, so they are not moved.
    if (!u->standard && u->last_write != writing) std::fseek(u->file, 0, SEEK_CUR);
    u->last_write = writing;
}

// A specifier's value: upper case, trailing blanks dropped.
std::string Value(const CharDescriptor* d) {
    std::string v(d->data, d->length);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    // Leading blanks go too, so " old " becomes "OLD". An all-blank value becomes empty, which
    // OPEN rejects as a bad specifier but CLOSE treats like an absent STATUS.
    size_t first = v.find_first_not_of(' ');
    v = first == std::string::npos ? "" : v.substr(first);
    for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return v;
}

// Trims blanks on both sides as Value does, but keeps the letter case, since file names may depend
// on it.
std::string FileName(const CharDescriptor* d) {
    std::string v(d->data, d->length);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    size_t first = v.find_first_not_of(' ');
    return first == std::string::npos ? "" : v.substr(first);
}

// Stores an answer into a CHARACTER variable, blank-padded or cut.
void Answer(const CharDescriptor* d, const std::string& text) {
    // A null descriptor means the statement did not give this specifier. PerformInquire relies on
    // this to answer every question without testing each one first.
    if (!d) return;
    CharDescriptor src{const_cast<char*>(text.data()), static_cast<uint32_t>(text.size())};
    Move(&src, d);
}

void AnswerInt(Statement& s, int routine, int32_t value) {
    auto it = s.answers.find(routine);
    if (it != s.answers.end()) *it->second = value;
}

const CharDescriptor* Specifier(Statement& s, int routine) {
    auto it = s.chars.find(routine);
    return it == s.chars.end() ? nullptr : it->second;
}

// A record left open by "$" is in the file already; closing or moving ends
// it without a line end, as gfortran does.
void FlushOpenRecord(Unit* u) {
    u->open_record = false;
    u->pending.clear();
}

// Ends the connection and destroys the Unit, so u must not be used after the call. A standard
// stream is only flushed and stays open for the process, and remove has no effect on it. A scratch
// file is unlinked whatever remove says.
void Disconnect(Unit* u, bool remove) {
    FlushOpenRecord(u);
    if (u->standard) {
        std::fflush(u->file);
    } else {
        std::fclose(u->file);
        if (remove || u->scratch) ::unlink(u->name.c_str());
    }
    Units().erase(u->number);
}

// Opens the file as the connection asks; false with errno set.
bool Connect(Unit* u, const std::string& status) {
    int flags = O_CLOEXEC;
    // O_EXCL makes the existence test and the creation one step, so NEW fails with EEXIST if the
    // file is there. OLD matches none of these lines and thus fails with ENOENT when the file is
    // missing.
    if (status == "NEW") flags |= O_CREAT | O_EXCL;
    if (status == "REPLACE") flags |= O_CREAT | O_TRUNC;
    if (status == "UNKNOWN" || status.empty()) flags |= O_CREAT;
    int fd = -1;
    const char* mode = "r+";
    if (u->readable && u->writable) {
        fd = ::open(u->name.c_str(), flags | O_RDWR, 0666);
        // A file we may only read is still connected, as gfortran does.
        if (fd < 0 && (errno == EACCES || errno == EROFS) && status != "NEW" &&
            status != "REPLACE") {
            fd = ::open(u->name.c_str(), (flags & ~O_CREAT) | O_RDONLY);
            u->writable = false;
        }
    } else if (u->readable) {
        // A read-only connection neither creates nor empties a file, so even with STATUS "UNKNOWN"
        // a missing file is an error here.
        fd = ::open(u->name.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_RDONLY);
    } else {
        fd = ::open(u->name.c_str(), flags | O_WRONLY, 0666);
    }
    if (fd < 0) return false;
    if (!u->writable) mode = "r";
    // Unlike fopen, fdopen with "w" does not empty the file. Old contents stay until the first
    // sequential write cuts them off at the current position.
    if (!u->readable) mode = "w";
    u->file = ::fdopen(fd, mode);
    if (!u->file) {
        ::close(fd);
        return false;
    }
    // The file may hold records beyond the current position, so the first sequential write has to
    // cut them off.
    u->may_truncate = true;
    return true;
}

// Takes errno as the failed open left it, so callers pass it on before making any other call.
int32_t OpenError(int err) {
    if (err == EEXIST) return IOS_FILE_EXISTS;
    if (err == ENOENT) return IOS_NO_FILE;
    return IOS_OPEN_FAILED;
}

std::string TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Registers the exit handler once. Callers must have touched Units() before this, as both do
// through FindUnit: exit work runs in reverse order, so the handler then runs before the table is
// destroyed.
void EnsureCleanup() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] { CloseAllUnits(); });
    }
}

// Compares device and inode, so "a.dat", "./a.dat" and a link to it count as one file. If either
// name cannot be examined, for example because the file does not exist yet, the names themselves
// are compared.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat x, y;
    if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0) return a == b;
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Passes over units without a file name of their own, that is the standard and scratch units. Each
// call examines the files of the named units again, so the result follows renames and new files.
Unit* UnitOfFile(const std::string& name) {
    for (auto& [number, u] : Units())
        if (u->named && SameFile(u->name, name)) return u.get();
    return nullptr;
}

}  // namespace

// Takes the first entry anew each time because Disconnect erases it, which would invalidate a
// running iterator. The final flush also covers output when unit 6 was never entered in the table.
void CloseAllUnits() {
    while (!Units().empty()) Disconnect(Units().begin()->second.get(), false);
    std::fflush(stdout);
}

Unit* FindUnit(int32_t number) {
    auto it = Units().find(number);
    return it == Units().end() ? nullptr : it->second.get();
}

// Returns the connected unit or connects it on first use: 5 and 6 to the standard streams, 9 to
// "fort.9". The entry is stored only after Connect succeeds, so a failed open leaves no half-made
// unit in the table.
Unit* GetUnit(int32_t number, bool for_write) {
    if (number == kDefaultUnit) number = for_write ? 6 : 5;
    if (Unit* u = FindUnit(number)) return u;
    if (number < 0) Throw(IOS_BAD_UNIT);
    EnsureCleanup();
    auto u = std::make_unique<Unit>();
    u->number = number;
    if (number == 5 || number == 6) {
        u->standard = true;
        u->file = number == 5 ? stdin : stdout;
        u->readable = number == 5;
        u->writable = number == 6;
        u->named = false;
    } else {
        u->name = "fort." + std::to_string(number);
        if (!Connect(u.get(), "UNKNOWN")) Throw(OpenError(errno));
    }
    Unit* raw = u.get();
    Units()[number] = std::move(u);
    return raw;
}

bool ReadRecord(Statement& s) {
    Record& r = s.record;
    r.text.clear();
    r.pos = r.end = 0;
    if (s.internal) {
        // Running out of internal records is reported as end of file through the return value,
        // whereas WriteRecord throws in the same place.
        if (s.internal_index >= s.internal_records) return false;
        r.text.assign(s.internal_file.data + size_t(s.internal_index) * s.internal_file.length,
                      s.internal_file.length);
        ++s.internal_index;
        return true;
    }
    Unit* u = s.unit;
    if (!u->readable) Throw(IOS_CONFLICT);
    Turn(u, false);
    u->may_truncate = true;
    if (u->direct) {
        if (s.rec < 1) Throw(IOS_BAD_RECORD);
        // Records count from 1: with RECL 80, record 3 starts at byte 160.
        if (std::fseek(u->file, long(s.rec - 1) * u->recl, SEEK_SET) != 0) Throw(IOS_SYSTEM);
        r.text.resize(size_t(u->recl));
        size_t got = std::fread(r.text.data(), 1, r.text.size(), u->file);
        if (got == 0) Throw(IOS_BAD_RECORD);
        // The last record of a file written short is padded as it was.
        if (got < r.text.size())
            std::fill(r.text.begin() + long(got), r.text.end(), u->formatted ? ' ' : '\0');
        // Advancing s.rec lets a statement that needs several records go on to the following one.
        // The unit keeps the same number for INQUIRE.
        u->next_record = ++s.rec;
        return true;
    }
    // Past the endfile record only BACKSPACE and REWIND lead back
    // (ANSI X3.9-1978 12.9.4.3).
    if (u->at_end) Throw(IOS_AFTER_END);
    if (u->formatted) {
        int c;
        bool any = false;
        while ((c = std::getc(u->file)) != EOF && c != '\n') {
            r.text.push_back(static_cast<char>(c));
            any = true;
        }
        // A last line without LF still counts as a record; the end is reported by the following
        // call, which finds no character at all.
        if (c == EOF && !any) {
            u->at_end = true;
            return false;
        }
        // Drops a single CR before the LF, so lines ending in CR LF read like the others.
        if (!r.text.empty() && r.text.back() == '\r') r.text.pop_back();
        return true;
    }
    uint32_t head, tail;
    size_t got = std::fread(&head, 1, 4, u->file);
    if (got == 0) {
        u->at_end = true;
        return false;
    }
    r.text.resize(head);
    if (got != 4 || head > INT32_MAX || std::fread(r.text.data(), 1, head, u->file) != head ||
        std::fread(&tail, 1, 4, u->file) != 4 || tail != head)
        Throw(IOS_BAD_FRAME);
    return true;
}

void WriteRecord(Statement& s, const std::string& text, bool advance) {
    if (s.internal) {
        if (s.internal_index >= s.internal_records) Throw(IOS_PAST_END);
        // Checked before the copy, which would otherwise run past the internal record; it also
        // keeps the blank count below from wrapping around.
        if (text.size() > s.internal_file.length) Throw(IOS_RECORD_OVERFLOW);
        char* at = s.internal_file.data + size_t(s.internal_index) * s.internal_file.length;
        std::memcpy(at, text.data(), text.size());
        std::memset(at + text.size(), ' ', s.internal_file.length - text.size());
        ++s.internal_index;
        return;
    }
    Unit* u = s.unit;
    if (!u->writable) Throw(IOS_CONFLICT);
    Turn(u, true);
    if (u->direct) {
        if (s.rec < 1) Throw(IOS_BAD_RECORD);
        if (text.size() > size_t(u->recl)) Throw(IOS_RECORD_OVERFLOW);
        std::string padded = text;
        padded.resize(size_t(u->recl), u->formatted ? ' ' : '\0');
        if (std::fseek(u->file, long(s.rec - 1) * u->recl, SEEK_SET) != 0 ||
            std::fwrite(padded.data(), 1, padded.size(), u->file) != padded.size())
            Throw(IOS_SYSTEM);
        u->next_record = ++s.rec;
        return;
    }
    // A sequential write makes its record the last one. After reading two of five records, a write
    // leaves three in the file. The stream is flushed before the cut so that the descriptor sees
    // all buffered bytes, and the flag is cleared so that a run of writes truncates only once.
    if (u->may_truncate && !u->standard) {
        long at = std::ftell(u->file);
        std::fflush(u->file);
        if (at >= 0 && ::ftruncate(fileno(u->file), at) != 0) Throw(IOS_SYSTEM);
        u->may_truncate = false;
    }
    u->at_end = false;
    if (u->formatted) {
        // The part of a record left open by "$" is in the file already.
        std::string line = text.substr(std::min(s.record.written, text.size()));
        // Only the rest of the record is written: with text "abcdef" and 4 characters already in
        // the file, this puts out "ef" and the LF. Without advance the LF is left off, so the
        // record stays open.
        if (advance) line += "\n";
        s.record.written = 0;
        if (std::fwrite(line.data(), 1, line.size(), u->file) != line.size()) Throw(IOS_SYSTEM);
        return;
    }
    // A text of 10 bytes takes 18 in the file. The trailing length is what lets BACKSPACE find the
    // start of the record from its end.
    uint32_t n = static_cast<uint32_t>(text.size());
    if (std::fwrite(&n, 1, 4, u->file) != 4 ||
        std::fwrite(text.data(), 1, text.size(), u->file) != text.size() ||
        std::fwrite(&n, 1, 4, u->file) != 4)
        Throw(IOS_SYSTEM);
}

// ANSI X3.9-1978 12.10.1.
int32_t PerformOpen(Statement& s) {
    if (!s.has_unit || s.unit_number < 0) Throw(IOS_BAD_UNIT);
    // Specifiers are looked up by number: 15 is the status, 10 the access, 11 the blank handling,
    // 30 the action, 13 the form and 12 the file name. CLOSE and INQUIRE use the same numbers.
    std::string status = Specifier(s, 15) ? Value(Specifier(s, 15)) : "UNKNOWN";
    std::string access = Specifier(s, 10) ? Value(Specifier(s, 10)) : "SEQUENTIAL";
    std::string blank = Specifier(s, 11) ? Value(Specifier(s, 11)) : "NULL";
    std::string action = Specifier(s, 30) ? Value(Specifier(s, 30)) : "READWRITE";
    bool direct = access == "DIRECT";
    std::string form = Specifier(s, 13) ? Value(Specifier(s, 13)) : direct ? "UNFORMATTED" : "FORMATTED";
    // These checks come before any unit is touched, so a misspelt specifier leaves an existing
    // connection as it was.
    if ((status != "OLD" && status != "NEW" && status != "SCRATCH" && status != "REPLACE" &&
         status != "UNKNOWN") ||
        (access != "SEQUENTIAL" && access != "DIRECT" && access != "APPEND") ||
        (form != "FORMATTED" && form != "UNFORMATTED") || (blank != "NULL" && blank != "ZERO") ||
        (action != "READ" && action != "WRITE" && action != "READWRITE"))
        Throw(IOS_BAD_SPECIFIER);
    if (direct && (!s.has_recl || s.recl <= 0)) Throw(IOS_BAD_SPECIFIER);
    bool has_file = Specifier(s, 12) != nullptr;
    if (status == "SCRATCH" && has_file) Throw(IOS_BAD_SPECIFIER);
    std::string name = has_file ? FileName(Specifier(s, 12)) : "fort." + std::to_string(s.unit_number);
    if (Unit* old = FindUnit(s.unit_number)) {
        // The same file again changes only BLANK= (12.10.1).
        if (status != "SCRATCH" && old->named && SameFile(old->name, name)) {
            old->blank_zero = blank == "ZERO";
            return IOS_OK;
        }
        Disconnect(old, false);
    }
    // A file may be connected to one unit at a time; two streams with separate buffers and
    // positions would overwrite each other's records.
    if (status != "SCRATCH" && UnitOfFile(name)) Throw(IOS_CONFLICT);
    EnsureCleanup();
    auto u = std::make_unique<Unit>();
    u->number = s.unit_number;
    u->direct = direct;
    u->formatted = form == "FORMATTED";
    u->blank_zero = blank == "ZERO";
    u->recl = s.recl;
    u->readable = action != "WRITE";
    u->writable = action != "READ";
    if (status == "SCRATCH") {
        // Created exclusively by mkstemp; removed at CLOSE and at exit.
        std::string path = TempDirectory() + "/fortscratchXXXXXX";
        // mkostemp replaces the X's in path itself, so path holds the real name from here on, and
        // that name is needed later to remove the file.
        int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) Throw(IOS_OPEN_FAILED);
        u->file = ::fdopen(fd, "w+");
        if (!u->file) {
            ::close(fd);
            ::unlink(path.c_str());
            Throw(IOS_OPEN_FAILED);
        }
        u->name = path;
        u->scratch = true;
        u->named = false;
    } else {
        u->name = name;
        if (!Connect(u.get(), status)) Throw(OpenError(errno));
    }
    // The first write truncates at the current position, so starting from the end keeps all
    // existing records.
    if (access == "APPEND") std::fseek(u->file, 0, SEEK_END);
    Units()[s.unit_number] = std::move(u);
    return IOS_OK;
}

int32_t PerformClose(Statement& s) {
    if (!s.has_unit || s.unit_number < 0) Throw(IOS_BAD_UNIT);
    Unit* u = FindUnit(s.unit_number);
    std::string status = Specifier(s, 15) ? Value(Specifier(s, 15)) : "";
    if (!status.empty() && status != "KEEP" && status != "DELETE") Throw(IOS_BAD_SPECIFIER);
    // Closing a unit that is not connected does nothing and is no error.
    if (u) Disconnect(u, status == "DELETE");
    return IOS_OK;
}

int32_t PerformInquire(Statement& s) {
    Unit* u = nullptr;
    bool exists;
    std::string file_name;
    if (Specifier(s, 12)) {
        file_name = FileName(Specifier(s, 12));
        struct stat st;
        exists = ::stat(file_name.c_str(), &st) == 0;
        u = UnitOfFile(file_name);
        if (u && u->scratch) u = nullptr;
    } else {
        // Asked by unit, existence means only that the number is not negative; no file is looked
        // at.
        exists = s.unit_number >= 0;
        u = FindUnit(s.unit_number);
        // The standard units are connected from the start.
        if (!u && (s.unit_number == 5 || s.unit_number == 6)) u = GetUnit(s.unit_number, false);
    }
    AnswerInt(s, 22, exists);
    AnswerInt(s, 26, u != nullptr);
    AnswerInt(s, 25, u ? u->number : -1);
    if (Specifier(s, 12)) {
        AnswerInt(s, 23, 1);
        Answer(Specifier(s, 19), file_name);
    } else if (u) {
        AnswerInt(s, 23, u->named);
        if (u->named) Answer(Specifier(s, 19), u->name);
    }
    // With no connection the character answers are fixed words, and the integer answers for record
    // length and next record leave their variables unchanged.
    if (!u) {
        Answer(Specifier(s, 10), "UNDEFINED");
        Answer(Specifier(s, 13), "UNDEFINED");
        Answer(Specifier(s, 11), "UNDEFINED");
        Answer(Specifier(s, 30), "UNDEFINED");
        Answer(Specifier(s, 20), "UNKNOWN");
        Answer(Specifier(s, 16), "UNKNOWN");
        Answer(Specifier(s, 18), "UNKNOWN");
        Answer(Specifier(s, 21), "UNKNOWN");
        Answer(Specifier(s, 17), "UNKNOWN");
        Answer(Specifier(s, 29), "UNKNOWN");
        Answer(Specifier(s, 34), "UNKNOWN");
        return IOS_OK;
    }
    // The extension specifiers: records of this library are LF-ended text,
    // framed or fixed, never shared.
    Answer(Specifier(s, 17), u->formatted ? "LIST" : "NONE");
    Answer(Specifier(s, 29), u->direct ? "FIXED" : u->formatted ? "TEXT" : "VARIABLE");
    Answer(Specifier(s, 34), "DENYNONE");
    AnswerInt(s, 33, 0);
    Answer(Specifier(s, 10), u->direct ? "DIRECT" : "SEQUENTIAL");
    Answer(Specifier(s, 20), u->direct ? "NO" : "YES");
    Answer(Specifier(s, 16), u->direct ? "YES" : "NO");
    Answer(Specifier(s, 13), u->formatted ? "FORMATTED" : "UNFORMATTED");
    Answer(Specifier(s, 18), u->formatted ? "YES" : "NO");
    Answer(Specifier(s, 21), u->formatted ? "NO" : "YES");
    Answer(Specifier(s, 11), !u->formatted ? "UNDEFINED" : u->blank_zero ? "ZERO" : "NULL");
    Answer(Specifier(s, 30), u->readable && u->writable ? "READWRITE" : u->readable ? "READ" : "WRITE");
    if (u->direct) {
        AnswerInt(s, 14, u->recl);
        AnswerInt(s, 24, u->next_record);
    }
    return IOS_OK;
}

// BACKSPACE, ENDFILE, REWIND (12.10.4): routine 39, 40, 41.
int32_t PerformPosition(Statement& s, int routine) {
    if (!s.has_unit || s.unit_number < 0) Throw(IOS_BAD_UNIT);
    Unit* u = GetUnit(s.unit_number, routine == 40);
    // Positioning a standard unit is accepted and ignored.
    if (u->standard) return IOS_OK;
    if (u->direct) Throw(IOS_NO_POSITION);
    FlushOpenRecord(u);
    // Counts as a read because BACKSPACE reads the file to find the record start. After writes,
    // the seek made here also brings the buffered output into the file.
    Turn(u, false);
    FILE* f = u->file;
    if (routine == 41) {
        std::fseek(f, 0, SEEK_SET);
        u->at_end = false;
        u->may_truncate = true;
        return IOS_OK;
    }
    if (routine == 40) {
        long at = std::ftell(f);
        std::fflush(f);
        // ENDFILE cuts the file at the current position, so later records are lost. Nothing is
        // left behind that point, hence the next write need not truncate.
        if (at < 0 || ::ftruncate(fileno(f), at) != 0) Throw(IOS_SYSTEM);
        u->at_end = true;
        u->may_truncate = false;
        return IOS_OK;
    }
    // BACKSPACE over the endfile record leaves the file at its end.
    if (u->at_end) {
        // Only the flag is cleared, since the position is already behind the last data record.
        // After a read hits the end, one BACKSPACE allows appending and a second one goes back
        // over the last record.
        u->at_end = false;
        return IOS_OK;
    }
    long at = std::ftell(f);
    if (at <= 0) return IOS_OK;
    u->may_truncate = true;
    if (u->formatted) {
        // Back over this record's LF, then to the LF before it, a block of
        // the file at a time.
        long p = at - 1, start = 0;
        char block[4096];
        // For "ab", LF, "cd", LF the position is 6 and p starts at 5, so the final LF is not
        // examined. The scan finds the LF at offset 2 and start becomes 3, where "cd" begins. If
        // no LF is found, start stays 0, the beginning of the first record.
        while (p > 0 && start == 0) {
            long n = std::min<long>(p, long(sizeof block));
            if (std::fseek(f, p - n, SEEK_SET) != 0 ||
                std::fread(block, 1, size_t(n), f) != size_t(n))
                Throw(IOS_SYSTEM);
            for (long i = n - 1; i >= 0; --i)
                if (block[i] == '\n') {
                    start = p - n + i + 1;
                    break;
                }
            p -= n;
        }
        std::fseek(f, start, SEEK_SET);
        return IOS_OK;
    }
    uint32_t tail;
    // The smallest framed record is 8 bytes, two lengths around no data. At position 18 the length
    // is read from byte 14; a value of 10 puts the start at 18 - 8 - 10 = 0. A length reaching
    // back before the file's start is a bad frame.
    if (at < 8 || std::fseek(f, at - 4, SEEK_SET) != 0 || std::fread(&tail, 1, 4, f) != 4 ||
        long(tail) + 8 > at)
        Throw(IOS_BAD_FRAME);
    std::fseek(f, at - 8 - long(tail), SEEK_SET);
    return IOS_OK;
}

}  // namespace rt
