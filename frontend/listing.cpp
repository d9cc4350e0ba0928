// The listing file, the error file and the terminal.  Each collects text in
// its own line buffer and writes whole records through the file layer; a
// double-byte character is never split between two lines.
#include "frontend/listing.h"

#include "frontend/character_sets.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/file_layer.h"
#include "frontend/options.h"

namespace {

// The control character is added when the record is written, so a full listing record is 132
// bytes.
constexpr int kListingWidth = 131;    // behind the carriage-control character
constexpr int kTerminalWidth = 79;    // of the 80-character buffer
constexpr int kErrorFileWidth = 255;  // of the 256-character buffer

FileRecord* listing = nullptr;
std::string listing_name;
bool listing_to_terminal = false;
std::string list_line;
bool list_line_open = false;
// Both pending marks wait for the next listing record, which uses them up together.
bool new_page_pending = false;
bool empty_line_pending = false;
bool listing_suppressed = false;

// Opened at first use by Terminal() and kept across ResetOutputState.
FileRecord* terminal = nullptr;
std::string terminal_line;
bool terminal_line_open = false;

FileRecord* error_file = nullptr;
std::string error_file_name;
bool error_file_tried = false;
std::string error_line;

// Appends text to a line buffer of the given width; full lines go to flush.
template <class Flush>
void AppendWrapped(std::string* line, const std::string& text, int width, Flush flush) {
    // With width 131, a line already holding 130 bytes and a text of 5, room is 1: at most one
    // byte is added, the line is flushed and the rest starts the next one. Text that exactly fills
    // the line stays buffered, so flush runs only when more text follows.
    size_t done = 0;
    while (done < text.size()) {
        int room = width - static_cast<int>(line->size());
        int rest = static_cast<int>(text.size() - done);
        if (rest <= room) {
            line->append(text, done, std::string::npos);
            return;
        }
        // The result may be smaller than room when a double-byte character would straddle the
        // edge; that character then moves whole to the next line.
        int n = ActiveCharacterSet.FitLength(text.c_str() + done, room);
        if (n > rest) n = rest;
        line->append(text, done, static_cast<size_t>(n));
        done += static_cast<size_t>(n);
        if (n == 0 && line->empty()) {  // room for nothing: never loop
            line->append(text, done, 1);
            ++done;
        }
        flush();
    }
}

void TurnTerminalOn() {
    // Both words are set because ApplyDirectiveOptions copies pending_general over general; a bit
    // set only in general would be lost at the next directive line.
    Options.general |= GEN_TERMINAL;
    Options.pending_general |= GEN_TERMINAL;
}

void WriteListingRecord() {
    if (!listing) return;
    char control = ' ';
    // A new page wins over an empty line. On the terminal it is shown as '0', an empty line before
    // the text, instead of the page eject '1'.
    if (new_page_pending)
        control = listing_to_terminal ? '0' : '1';
    else if (empty_line_pending)
        control = '0';
    new_page_pending = empty_line_pending = false;
    std::string record = control + list_line;
    list_line.clear();
    list_line_open = false;
    WriteFileBytes(listing, record.data(), record.size());
    if (FileFailed(listing)) {
        // The error text is fetched while the record is still open. listing becomes null before
        // the report, so a ListText or ListLine call made while reporting returns at once instead
        // of writing to the failed file again.
        std::string text = FileErrorText(listing);
        FileRecord* dead = listing;
        listing = nullptr;
        CloseFile(dead);
        TurnTerminalOn();
        ReportFileError(msg::SM_03, listing_name, text);
    }
}

FileRecord* Terminal() {
    if (!terminal) terminal = OpenHandleRecord(1, FA_TEXT);
    return terminal;
}

void WriteTerminalRecord() {
    FileRecord* t = Terminal();
    if (t) WriteFileBytes(t, terminal_line.data(), terminal_line.size());
    // Cleared even when no terminal could be opened, so that unwritten text does not pile up in
    // the buffer.
    terminal_line.clear();
    terminal_line_open = false;
}

void WriteErrorRecord() {
    if (!error_file) return;
    WriteFileBytes(error_file, error_line.data(), error_line.size());
    error_line.clear();
    if (FileFailed(error_file)) {
        std::string text = FileErrorText(error_file);
        FileRecord* dead = error_file;
        // Same order as in WriteListingRecord: the pointer is dropped before the failure is
        // reported, so ErrorFileText does nothing during the report.
        error_file = nullptr;
        CloseFile(dead);
        TurnTerminalOn();
        ReportFileError(msg::SM_03, error_file_name, text);
    }
}

}  // namespace

// ---- listing -------------------------------------------------------------

void OpenListing() {
    if (!(Options.general & GEN_LIST)) return;
    listing_to_terminal = false;
    // GEN_TYPE is tested first and so wins if GEN_PRINT is set as well.
    if (Options.general & GEN_TYPE) {
        listing_name = "con";
        listing_to_terminal = true;
    } else if (Options.general & GEN_PRINT) {
        listing_name = "prn";
    } else if (MakeFileName(SkipPathPrefix(SourceName.c_str()), "lst", &listing_name) < 0) {
        // No usable name was made, so this one is built only for the message to show.
        listing_name = std::string(SkipPathPrefix(SourceName.c_str())) + ".lst";
        ReportFileError(msg::SM_02, listing_name, FileLastErrorText());
        return;
    }
    // The mode bits must be set before the open call. FA_CARRIAGE goes with the control character
    // that WriteListingRecord puts in front of each record.
    SetOpenModeBits(FA_TEXT | FA_CARRIAGE);
    listing = OpenFileByMode(listing_name.c_str(), 1);
    if (!listing) {
        listing_to_terminal = false;
        ReportFileError(msg::SM_02, listing_name, FileLastErrorText());
    }
}

void CloseListing() {
    if (!listing) return;
    if (list_line_open) WriteListingRecord();
    FileRecord* f = listing;
    listing = nullptr;
    CloseFile(f);
    listing_to_terminal = false;
}

bool ListingOpen() {
    return listing != nullptr;
}

void ListText(const std::string& text) {
    if (!listing || listing_suppressed) return;
    AppendWrapped(&list_line, text, kListingWidth, WriteListingRecord);
    // Set after the wrapping because each flush clears the mark. Even an empty text opens the
    // line, so ListText("") followed by ListEndLine writes a blank record.
    list_line_open = true;  // the tail of a wrapped text is still open
}
void ListText(const char* text) {
    ListText(std::string(text));
}

void ListLine(const std::string& text) {
    // ListText makes the same test, but WriteListingRecord does not look at the suppression;
    // without this return a suppressed line would still come out as an empty record.
    if (!listing || listing_suppressed) return;
    ListText(text);
    WriteListingRecord();
}
void ListLine(const char* text) {
    ListLine(std::string(text));
}

void ListEndLine() {
    // Suppression is not tested, so a line begun before it was switched on can still be finished.
    if (list_line_open) WriteListingRecord();
}

void NewListingPage() {
    new_page_pending = true;
}
void SkipListingLine() {
    empty_line_pending = true;
}
void SuppressListing(bool suppressed) {
    listing_suppressed = suppressed;
}
bool ListingSuppressed() {
    return listing_suppressed;
}

// ---- terminal ------------------------------------------------------------

void TerminalText(const std::string& text) {
    AppendWrapped(&terminal_line, text, kTerminalWidth, WriteTerminalRecord);
    terminal_line_open = true;
}
void TerminalText(const char* text) {
    TerminalText(std::string(text));
}

void TerminalLine(const std::string& text) {
    TerminalText(text);
    WriteTerminalRecord();
}
void TerminalLine(const char* text) {
    TerminalLine(std::string(text));
}

void TerminalEndLine() {
    if (terminal_line_open) WriteTerminalRecord();
}

bool TerminalShowsMessages() {
    // This reads general, so a change made in pending_general counts only once it has been copied
    // over.
    return (Options.general & GEN_TERMINAL) && !(listing && listing_to_terminal);
}

// ---- error file ------------------------------------------------------------

void OpenErrorFile() {
    // Set before the attempt, so ErrorFileTried also answers true after a failed open.
    error_file_tried = true;
    if (MakeFileName(SkipPathPrefix(SourceName.c_str()), "err", &error_file_name) < 0) {
        error_file_name = std::string(SkipPathPrefix(SourceName.c_str())) + ".err";
        ReportFileError(msg::SM_02, error_file_name, FileLastErrorText());
        return;
    }
    SetOpenModeBits(FA_TEXT);
    error_file = OpenFileByMode(error_file_name.c_str(), 1);
    if (!error_file) ReportFileError(msg::SM_02, error_file_name, FileLastErrorText());
}

void CloseErrorFile() {
    if (!error_file) return;
    // The error file has no open-line mark; a non-empty buffer stands for one.
    if (!error_line.empty()) WriteErrorRecord();
    FileRecord* f = error_file;
    error_file = nullptr;
    CloseFile(f);
}

bool ErrorFileOpen() {
    return error_file != nullptr;
}
bool ErrorFileTried() {
    return error_file_tried;
}

void ErrorFileText(const std::string& text) {
    if (!error_file) return;
    AppendWrapped(&error_line, text, kErrorFileWidth, WriteErrorRecord);
}
void ErrorFileText(const char* text) {
    ErrorFileText(std::string(text));
}

void ErrorFileEndLine() {
    // Unlike ListEndLine and TerminalEndLine, this writes a record even when the buffer is empty,
    // which gives a blank line.
    WriteErrorRecord();
}

void ResetOutputState() {
    // Closing comes first because it writes out unfinished lines; clearing the buffers earlier
    // would lose them. Unfinished terminal text is dropped instead.
    CloseListing();
    CloseErrorFile();
    list_line.clear();
    list_line_open = new_page_pending = empty_line_pending = listing_suppressed = false;
    terminal_line.clear();
    terminal_line_open = false;
    error_line.clear();
    error_file_tried = false;
}
