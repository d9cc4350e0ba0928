// The intermediate-code buffer: one 16 KB page in memory, the others in the
// unit's swap file "__nux__.vm" plus a letter, in the TMP directory.  The
// swap file is created exclusively (another compiler in the same directory
// holds another letter; a planted symlink is never followed) and removed
// at the unit's end or on any way out of the compilation.
//
// Positions are linear: page << 14 | offset is the byte offset in the
// stream and in the swap file.  The cursor may rest at the very end of a
// page (the next write or read moves on), so the position of a page's end
// is the next page's start, which need not exist yet.
#include "frontend/ic_buffer.h"

#include <cerrno>

#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/memory.h"
#include "platform/platform.h"

namespace {

constexpr MessageNumber kUnitTooLarge = msg::SM_04;

// The messages name the base, never the full path.
constexpr const char kSwapBase[] = "__nux__.vm";
// The longest full name; a longer one is refused, never cut.
constexpr size_t kMaxSwapName = 143;
// Page numbers stay below this, so that even the end of the last page has
// a 32-bit position.
constexpr uint32_t kMaxPages = (1u << (32 - kIcPageShift)) - 1;

IcStream& S = UnitIcStream;

bool Dropped() {
    return S.start == nullptr || (CompileState & (CS_PASS1 | CS_ERROR_SEEN)) != 0;
}

void ReportSwapError(MessageNumber number) {
    S.failed = true;
    ReportFileError(number, kSwapBase, plat::LastErrorText());
}

// The first free name of "__nux__.vma" to "__nux__.vmz", taken by exclusive
// creation: the test and the creation are one step, so two compilers never
// share a name.
bool CreateSwapFile() {
    if (S.handle >= 0) return true;
    if (S.failed) return false;
    std::string prefix;
    const char* tmp = plat::GetEnv("TMP");
    if (tmp != nullptr && *tmp != '\0') {  // an empty TMP counts as none
        prefix = tmp;
        char last = prefix.back();
        if (last != ':' && last != '\\' && last != '/') prefix += '\\';
    }
    prefix += kSwapBase;
    if (prefix.size() + 1 > kMaxSwapName) {
        plat::SetLastError(ENAMETOOLONG);
        ReportSwapError(msg::SM_02);
        return false;
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::string name = prefix + letter;
        int handle = plat::CreateExclusive(name.c_str());
        if (handle >= 0) {
            S.handle = handle;
            S.name = name;
            return true;
        }
        // errno as the creation left it.  A symlink counts as taken.
        if (errno != EEXIST) {
            ReportSwapError(msg::SM_02);
            return false;
        }
    }
    S.failed = true;
    ReportFileError(msg::SM_06, kSwapBase);
    return false;
}

bool SeekSwap(uint32_t page) {
    long long offset = static_cast<long long>(page) * kIcPageSize;
    return plat::SeekFile(S.handle, offset, 0) == offset;
}

bool Flush() {
    if (!S.dirty) return true;
    if (!CreateSwapFile()) return false;
    bool ok = SeekSwap(S.currentPage);
    for (uint32_t done = 0; ok && done < kIcPageSize;) {
        long n = plat::WriteFile(S.handle, S.start + done, kIcPageSize - done);
        if (n == 0) plat::SetLastError(ENOSPC);
        ok = n > 0;
        if (ok) done += static_cast<uint32_t>(n);
    }
    if (!ok) {
        ReportSwapError(msg::SM_03);
        return false;
    }
    if (S.currentPage > S.highestPage) S.highestPage = S.currentPage;
    S.dirty = false;
    return true;
}

bool LoadPage(uint32_t page) {
    if (page == S.currentPage) return true;
    if (S.failed || !Flush()) return false;
    // Without a file no page but the current one was ever kept.
    if (S.handle < 0) plat::SetLastError(EIO);
    bool ok = S.handle >= 0 && SeekSwap(page);
    for (uint32_t done = 0; ok && done < kIcPageSize;) {
        long n = plat::ReadFile(S.handle, S.start + done, kIcPageSize - done);
        if (n == 0) plat::SetLastError(EIO);  // the file ends short of the page
        ok = n > 0;
        if (ok) done += static_cast<uint32_t>(n);
    }
    if (!ok) {
        ReportSwapError(msg::SM_01);
        return false;
    }
    S.currentPage = page;
    S.dirty = false;
    return true;
}

// The writer at a page's end: a page written before (we came back to it
// for a patch) is read again; otherwise a fresh one follows.
bool NextPageForWrite() {
    if (S.currentPage < S.highestPage) {
        if (!LoadPage(S.currentPage + 1)) return false;
    } else {
        if (S.currentPage + 1 >= kMaxPages) {
            ReportError(kUnitTooLarge);
            return false;
        }
        if (!Flush()) return false;
        ++S.currentPage;
    }
    S.cursor = S.start;
    return true;
}

// The position of a page's end is that of the next page's start; when that
// page was never written, the end of the page before it is meant.
bool SeekTo(IcPosition pos) {
    uint32_t page = pos >> kIcPageShift;
    uint32_t offset = pos & (kIcPageSize - 1);
    if (offset == 0 && page > 0 && page != S.currentPage && page > S.highestPage) {
        --page;
        offset = kIcPageSize;
    }
    if (!LoadPage(page)) return false;
    S.cursor = S.start + offset;
    return true;
}

void Put(uint32_t value, int width) {
    if (Dropped()) return;
    for (int i = 0; i < width; ++i) {
        if (S.cursor == S.end && !NextPageForWrite()) return;
        *S.cursor++ = static_cast<uint8_t>(value >> (8 * i));
        S.dirty = true;
    }
}

bool WordFits(int64_t w) {
    if (w >= 0 && w <= 0xFFFF) return true;
    ReportError(kUnitTooLarge);
    return false;
}

uint32_t Get(int width) {
    uint32_t value = 0;
    if (S.start == nullptr) return value;
    for (int i = 0; i < width; ++i) {
        if (S.cursor == S.end) {
            // A unit that cannot be read back cannot be compiled.
            if (!LoadPage(S.currentPage + 1)) AbortProtected();
            S.cursor = S.start;
        }
        value |= static_cast<uint32_t>(*S.cursor++) << (8 * i);
    }
    return value;
}

}  // namespace

IcStream UnitIcStream;

IcStream::~IcStream() {
    if (start != nullptr) FreeMemory(start);
    start = nullptr;
    if (handle >= 0) {
        plat::CloseFile(handle);
        plat::DeleteFile(name.c_str());
        handle = -1;
    }
}

void IcOpenStream() {
    IcCloseStream();
    S.start = static_cast<uint8_t*>(AllocMemory(kIcPageSize));
    if (S.start == nullptr) return;  // the statement was dropped; nothing is written
    S.end = S.start + kIcPageSize;
    S.cursor = S.start;
    // An empty unit replays as nothing.
    S.start[0] = static_cast<uint8_t>(IC_TERMINATOR);
    S.start[1] = static_cast<uint8_t>(IC_TERMINATOR >> 8);
    if (Dropped()) return;  // nothing will be written: no file
    CreateSwapFile();
}

void IcCloseStream() {
    if (S.start != nullptr) FreeMemory(S.start);
    S.start = S.end = S.cursor = nullptr;
    if (S.handle >= 0) {
        plat::CloseFile(S.handle);
        plat::DeleteFile(S.name.c_str());
        S.handle = -1;
    }
    S.name.clear();
    S.currentPage = S.highestPage = 0;
    S.dirty = false;
    S.failed = false;
}

bool IcWritesDropped() {
    return Dropped();
}

void IcWriteByte(uint8_t b) {
    Put(b, 1);
}

void IcWriteWord(int64_t w) {
    if (Dropped() || !WordFits(w)) return;
    Put(static_cast<uint32_t>(w), 2);
}

void IcWriteLong(uint32_t v) {
    Put(v, 4);
}

void IcWritePointer(uint32_t handle) {
    Put(handle, 4);
}

void IcWriteOpcode(IcOpcode op) {
    IcWriteWord(op);
}

void IcAlignWord() {
    if (IcTell() & 1) IcWriteByte(0);
}

bool IcFieldFits(int64_t value, int64_t limit) {
    if (Dropped() || (value >= 0 && value <= limit)) return true;
    ReportError(kUnitTooLarge);
    return false;
}

IcPosition IcTell() {
    if (S.start == nullptr) return 0;
    return (S.currentPage << kIcPageShift) + static_cast<uint32_t>(S.cursor - S.start);
}

IcPosition IcSeekForPatch(IcPosition pos) {
    IcPosition was = IcTell();
    if (!Dropped()) SeekTo(pos);  // a failure is reported and stops the writes
    return was;
}

int64_t IcDistanceTo(IcPosition pos) {
    return static_cast<int64_t>(IcTell()) - pos;
}

void IcPatchWord(IcPosition pos, int64_t w) {
    if (Dropped() || !WordFits(w)) return;
    IcPosition back = IcSeekForPatch(pos);
    IcWriteWord(w);
    IcSeekForPatch(back);
}

void IcPatchLong(IcPosition pos, uint32_t v) {
    if (Dropped()) return;
    IcPosition back = IcSeekForPatch(pos);
    IcWriteLong(v);
    IcSeekForPatch(back);
}

uint16_t IcReadOpcode() {
    // Without a stream the replay sees an empty unit.
    if (S.start == nullptr) return IC_TERMINATOR;
    return static_cast<uint16_t>(Get(2));
}

uint16_t IcReadWord() {
    return static_cast<uint16_t>(Get(2));
}

uint32_t IcReadLong() {
    return Get(4);
}

int32_t IcReadValue() {
    return static_cast<int32_t>(Get(4));
}

IcPosition IcReadPosition() {
    return Get(4);
}

uint32_t IcReadPointer() {
    return Get(4);
}

uint8_t IcReadByte() {
    return static_cast<uint8_t>(Get(1));
}

void IcRewind() {
    if (S.start == nullptr) return;
    if (!LoadPage(0)) AbortProtected();
    S.cursor = S.start;
}

void IcSeek(IcPosition pos) {
    if (S.start == nullptr) return;
    if (!SeekTo(pos)) AbortProtected();
}

IcPosition IcPositionAhead(uint32_t n) {
    return IcTell() + n;
}

void IcSkipForward() {
    uint16_t d = IcReadWord();
    IcSeek(IcTell() + d);
}
