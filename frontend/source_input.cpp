// Fixed-form source input: the stack of open source and INCLUDE files, the
// reader that classifies each line (comment, directive, debug, initial or
// continuation) and the INCLUDE search.
#include "frontend/source_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "frontend/character_sets.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/directives.h"
#include "frontend/file_layer.h"
#include "frontend/listing.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "platform/platform.h"

namespace {
// Both line buffers are sized from this limit with room left for the terminating NUL, and
// ReadSourceLine clamps to it, so a longer line loses its tail before any column is examined.
constexpr int kReadLimit = 132;    // characters taken of a line
constexpr int kMaxOpenFiles = 32;  // the source and nested INCLUDE files

// Keeps the text before CutAtLineLength, a "!" comment or the debug-line blanking edits
// SourceLine, so the listing shows the whole line and a held line can be restored from it.
char listed_line[kReadLimit + 1];  // the line as read, for the listing
bool line_held = false;            // HoldSourceLine
bool debug_line_reported = false;
bool bang_comment_reported = false;
// Depth of the CurrentSource chain: PushSource raises it and CloseSourceFile lowers it, so it must
// change only together with that chain.
int open_files = 0;

bool IsCommentStart(char c) {
    return c == 'C' || c == 'c' || c == '*';
}

// Cuts SourceLine where its columns pass the line length; a tab advances to
// the next multiple of 8.
void CutAtLineLength() {
    // col counts columns and i counts bytes. With a LineLength of 72, a leading tab moves col to 8
    // and leaves room for 64 single-column characters, so the line is cut at byte 65. A tab that
    // would jump past the limit is itself cut off.
    int col = 0;
    int i = 0;
    for (; SourceLine[i]; ++i) {
        int next = SourceLine[i] == '\t' ? (col / 8 + 1) * 8 : col + 1;
        if (next > LineLength) break;
        col = next;
    }
    SourceLine[i] = '\0';
    SourceLineLength = i;
}

// Takes over the open file: when no memory is left the file is closed here, so callers must not
// close it again after a null return.
SourceFile* PushSource(FileRecord* file, const std::string& name) {
    void* mem = AllocMemory(sizeof(SourceFile));
    if (!mem) {
        CloseFile(file);
        return nullptr;
    }
    // The raw memory needs a constructor run because the record holds std::string members;
    // CloseSourceFile runs the matching destructor by hand before freeing it.
    SourceFile* s = new (mem) SourceFile{};
    s->outer = CurrentSource;
    s->file = file;
    s->name = name;
    s->pending_general = Options.pending_general;
    plat::FileIdentity(file->handle, &s->device, &s->inode);
    CurrentSource = s;
    ++open_files;
    return s;
}

bool HasExtension(const std::string& name) {
    // Looks only behind the path prefix, so a dot in a directory name does not count as an
    // extension.
    const char* base = SkipPathPrefix(name.c_str());
    return strchr(base, '.') != nullptr;
}

// name with ".for" added when it has none; false when it is too long.
bool CompleteName(const std::string& name, std::string* out) {
    if (HasExtension(name)) {
        if (name.size() > 143) {
            // Sets the error by hand so that callers can fetch the reason through
            // FileLastErrorText, just as after a failed MakeFileName.
            plat::SetLastError(ENAMETOOLONG);
            SetFileLastError(FE_SYSTEM, plat::LastErrorText());
            return false;
        }
        *out = name;
        return true;
    }
    return MakeFileName(name.c_str(), "for", out) >= 0;
}

bool BeingRead(const std::string& name) {
    for (SourceFile* s = CurrentSource; s; s = s->outer)
        if (s->name == name) return true;
    return false;
}

// Tries one candidate; the first failure's text is kept for the message.
FileRecord* TryOpen(const std::string& name, std::string* first_error) {
    SetOpenModeBits(FA_TEXT);
    FileRecord* f = OpenFileByMode(name.c_str(), 0);
    if (!f && first_error->empty()) *first_error = FileLastErrorText();
    return f;
}

std::string TrimRight(const std::string& s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

}  // namespace

SourceFile* CurrentSource = nullptr;
void (*IncludeOpenedHook)(const char* name) = nullptr;
void (*IncludeClosedHook)() = nullptr;
char SourceLine[kReadLimit + 2];
int SourceLineLength = 0;
StatementLine LineInfo{};
uint32_t CurrentLineNumber = 0;

void ClearSourcePassFlags() {
    debug_line_reported = bang_comment_reported = false;
}

bool OpenSourceFile() {
    std::string name;
    if (MakeFileName(SourceName.c_str(), SourceExtension.c_str(), &name) < 0) {
        ReportFileError(msg::SM_02, SourceName + "." + SourceExtension, FileLastErrorText());
        return false;
    }
    SetOpenModeBits(FA_TEXT);
    FileRecord* f = OpenFileByMode(name.c_str(), 0);
    if (!f) {
        ReportFileError(msg::SM_02, name, FileLastErrorText());
        return false;
    }
    return PushSource(f, name) != nullptr;
}

// Refuses recursion by name, limits the nesting, tries the completed name and then each listed
// directory, and checks file identity last. Only when all of this succeeds is the file pushed and
// the option and listing state switched; every earlier failure leaves CurrentSource as it was.
bool OpenIncludeFile(const char* written) {
    std::string as_written = written;
    std::string completed;
    if (!CompleteName(as_written, &completed)) {
        ReportFileError(msg::SM_02, as_written, FileLastErrorText());
        return false;
    }
    // Records hold the name as opened, so both spellings are compared; this catches plain
    // recursion before any file is opened.
    if (BeingRead(as_written) || BeingRead(completed)) {
        ReportFileError(msg::CO_01, as_written);
        return false;
    }
    // The source itself counts, so at most 31 INCLUDE files can be nested below it.
    if (open_files >= kMaxOpenFiles) {
        ReportFileError(msg::SM_02, completed, strerror(EMFILE));
        return false;
    }
    std::string first_error;
    std::string opened = completed;
    bool searched = false;
    FileRecord* f = TryOpen(completed, &first_error);
    // The include path, then FINCLUDE: lists separated by ";".
    std::string lists[2] = {IncludePathSet ? IncludePath : "",
                            plat::GetEnv("FINCLUDE") ? plat::GetEnv("FINCLUDE") : ""};
    for (const std::string& list : lists) {
        size_t start = 0;
        // The "<=" lets the last directory, which has no ";" behind it, be processed. For "a;b"
        // the starts are 0 and 2, then 4 ends the loop; an empty list yields one empty entry,
        // which is skipped. Once f is set, the remaining directories and the second list are
        // passed over.
        while (!f && start <= list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            std::string dir = TrimRight(list.substr(start, end - start));
            start = end + 1;
            if (dir.empty()) continue;
            char last = dir.back();
            // The name as written is joined, not the completed one, and CompleteName then runs on
            // the whole path, so its length check covers the directory too.
            std::string joined =
                dir + (last == '/' || last == ':' || last == '\\' ? "" : "\\") + as_written;
            std::string candidate;
            if (!CompleteName(joined, &candidate)) {
                if (first_error.empty()) first_error = FileLastErrorText();
                continue;
            }
            f = TryOpen(candidate, &first_error);
            if (f) {
                opened = candidate;
                searched = true;
            }
        }
    }
    if (!f) {
        ReportFileError(msg::SM_02, completed, first_error);
        return false;
    }
    // The same file reached by another name still includes itself.
    uint64_t dev = 0, ino = 0;
    // Names can differ for one file, so device and inode are compared with every file on the
    // stack. The new file is not pushed yet and therefore cannot match itself.
    if (plat::FileIdentity(f->handle, &dev, &ino)) {
        for (SourceFile* s = CurrentSource; s; s = s->outer) {
            if (s->device == dev && s->inode == ino) {
                CloseFile(f);
                ReportFileError(msg::CO_01, as_written);
                return false;
            }
        }
    }
    uint32_t pending = Options.pending_general;
    SourceFile* s = PushSource(f, opened);
    if (!s) return false;
    s->pending_general = pending;
    s->found_by_search = searched;
    // The includer's pending options wait in the new record until the close; the INCLUDE file
    // starts with the options now in force as its pending ones.
    Options.pending_general = Options.general;
    if (!(Options.general & GEN_INCLIST)) SuppressListing(true);
    if (IncludeOpenedHook) IncludeOpenedHook(opened.c_str());
    return true;
}

void CloseSourceFile() {
    SourceFile* s = CurrentSource;
    if (!s) return;
    // A held line belongs to the file being closed; left set, the flag would hand its text to the
    // outer file as that file's next line.
    line_held = false;
    CurrentSource = s->outer;
    if (CurrentSource) {
        // Both words come from the closed file's record, so option changes made inside the INCLUDE
        // file end with it, and what the includer had pending takes effect now.
        Options.general = Options.pending_general = s->pending_general;
        // Back in the outermost file GEN_LIST is enough to list; inside a file that is itself
        // included, GEN_INCLIST is needed.
        bool list = (Options.general & GEN_INCLIST) ||
                    (CurrentSource->outer == nullptr && (Options.general & GEN_LIST));
        SuppressListing(!list);
    }
    CloseFile(s->file);
    s->~SourceFile();
    FreeMemory(s);
    --open_files;
    if (IncludeClosedHook) IncludeClosedHook();
}

void CloseAllSourceFiles() {
    while (CurrentSource) CloseSourceFile();
    // Without a source there is no current line for later messages.
    CurrentLineNumber = 0;
}

bool ReadSourceLine() {
    SourceFile* s = CurrentSource;
    if (!s) return false;
    // Redelivers the line without reading or counting. It starts again from the uncut copy, so
    // edits to SourceLine are undone and the cut uses the LineLength in force now.
    if (line_held) {
        line_held = false;
        SourceLineLength = static_cast<int>(strlen(listed_line));
        memcpy(SourceLine, listed_line, static_cast<size_t>(SourceLineLength) + 1);
        CurrentLineNumber = s->line_count;
        CutAtLineLength();
        return true;
    }
    if (!s->at_end) {
        long n = ReadRecord(s->file, SourceLine, kReadLimit);
        // A zero count alone may be just an empty line; only together with the end-of-file state
        // does it end the input.
        if (n == 0 && FileAtEnd(s->file)) {
            s->at_end = true;
        } else if (FileFailed(s->file)) {
            ReportFileError(msg::SM_01, s->name, FileErrorText(s->file));
            s->at_end = true;
        } else {
            if (n < 0) n = 0;
            if (n > kReadLimit) n = kReadLimit;
            SourceLine[n] = '\0';
            // A NUL inside the line ends it, as the text's terminator would.
            SourceLineLength = static_cast<int>(strlen(SourceLine));
            memcpy(listed_line, SourceLine, static_cast<size_t>(SourceLineLength) + 1);
            ++s->line_count;
            CurrentLineNumber = s->line_count;
            CutAtLineLength();
            return true;
        }
    }
    // Only the outermost file's end is the end of input. At the end of an INCLUDE file the result
    // is false with the flag untouched, which lets the caller tell the two apart.
    if (!s->outer) CompileState |= CS_END_OF_INPUT;
    SourceLine[0] = '\0';
    SourceLineLength = 0;
    return false;
}

void HoldSourceLine() {
    line_held = true;
}

bool RewindSource() {
    SourceFile* s = CurrentSource;
    if (!s) return false;
    RewindFile(s->file);
    line_held = false;
    s->line_count = 0;
    // Without this, ReadSourceLine would go on reporting the end without touching the rewound
    // file.
    s->at_end = false;
    CurrentLineNumber = 0;
    return true;
}

void ReadStatementLine() {
    // Saved here and put back on the way out, so a change to Options.general made while directive
    // lines are processed does not outlast this call; Options.pending_general is left as the
    // directives set it.
    uint32_t general = Options.general;
    LineInfo = StatementLine{};
    LineInfo.kind = LINE_NONE;
    for (;;) {
        if (!ReadSourceLine()) break;
        if (IsCommentStart(SourceLine[0])) {
            if (SourceLine[1] == '$') {
                ProcessDirectiveLine();
                // Leaves with LINE_NONE, so the caller must look at include_requested and the
                // end-of-input flag to learn why no statement line came.
                if (CurrentSource->include_requested || (CompileState & CS_END_OF_INPUT)) break;
            } else {
                ListSourceLine();
            }
            continue;
        }
        // Tested after the comment branch, so directive lines are still processed while skipping,
        // whereas other lines are dropped unlisted.
        if (CompileState & CS_SKIPPING) continue;
        if (SourceLine[0] == 'D' || SourceLine[0] == 'd') {
            if (!debug_line_reported) {
                debug_line_reported = true;
                ReportExtension(msg::CC_08);
            }
            if (!IsMacroDefined("__debug__", 9)) continue;
            // With the mark blanked, the rest is read as an ordinary line: "D10" gives label 10.
            SourceLine[0] = ' ';
        }
        // Columns 1 to 6: label, continuation mark, or the start of the text.
        int col = 0, pos = 0;
        bool found = false;  // anything but blanks
        LineInfo.kind = LINE_INITIAL;
        for (;;) {
            char c = SourceLine[pos];
            uint8_t cls = CharClass(c) & CC_CLASS_MASK;
            // At col 5, which is column 6, a "!" is a continuation mark and not a comment.
            if (c == '!' && col != 5) {
                if (!bang_comment_reported) {
                    bang_comment_reported = true;
                    ReportExtension(msg::CC_07);
                }
                SourceLine[pos] = '\0';
                SourceLineLength = pos;
                c = '\0';
            }
            if (c == '\0') break;
            if (cls == CC_BLANK) {
                ++col, ++pos;
            } else if (cls == CC_TAB) {
                // From any of the first columns a tab lands on col 8 or beyond, past the
                // continuation column, so "10" followed by a tab and text is an initial line with
                // label 10.
                col = (col / 8 + 1) * 8, ++pos;
            } else if (ActiveCharacterSet.IsDoubleByteBlank(SourceLine + pos)) {
                col += 2, pos += 2;
            } else if (col < 5 && cls == CC_DIGIT) {
                // Blanks between digits are passed over, so "1 20" gives 120. At most five digits
                // fit before col 5, which keeps the value within 99999.
                LineInfo.label = LineInfo.label * 10 + static_cast<uint32_t>(c - '0');
                LineInfo.has_label = found = true;
                ++col, ++pos;
            } else if (col == 5) {
                found = true;
                // A "0" in column 6 leaves the line initial, and the loop goes on to find where
                // the text starts; any other nonblank mark makes it a continuation.
                if (c == '0') {
                    ++col, ++pos;
                } else {
                    LineInfo.kind = LINE_CONTINUATION;
                    LineInfo.continuation_class = CharClass(c);
                    ++col, ++pos;
                    break;
                }
            } else {
                found = true;
                break;
            }
        }
        if (!found) {  // a blank line is a comment line
            LineInfo.kind = LINE_NONE;
            LineInfo.label = 0;
            LineInfo.has_label = false;
            ListSourceLine();
            continue;
        }
        LineInfo.text_pos = pos;
        LineInfo.column = col;
        break;
    }
    Options.general = general;
}

void ListSourceLine() {
    // Restricted to pass 1 so that lines read again after the rewind are not listed twice.
    if (!InPass1() || ListingSuppressed() || !ListingOpen() || !CurrentSource) return;
    char number[16];
    snprintf(number, sizeof number, "%7u", CurrentSource->line_count);
    std::string text = number;
    text += CurrentSource->outer ? '+' : ' ';
    text += listed_line;
    ListLine(text);
}

void ListStatementLine() {
    // Counted before the listing checks, so the count does not depend on whether a listing is
    // written.
    ++StatementCount;
    ListSourceLine();
}
