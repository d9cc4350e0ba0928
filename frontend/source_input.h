// The stack of open source files (the source and nested INCLUDE files) and
// the reader of fixed-form source lines.
#pragma once

#include <cstdint>
#include <string>

struct FileRecord;

struct SourceFile {
    SourceFile* outer;
    FileRecord* file;
    uint32_t line_count;       // lines read so far: the line number of messages
    uint32_t pending_general;  // general option word to restore on close
    std::string name;          // as opened
    uint64_t device, inode;    // identity, to refuse recursive INCLUDE
    bool found_by_search;
    bool include_requested;    // set by an INCLUDE directive line of this file
    std::string include_name;  // its operand
    bool at_end;
};

enum LineKind { LINE_NONE = 0, LINE_INITIAL = 1, LINE_CONTINUATION = 2 };

// What ReadStatementLine found, kept for the scanner.
struct StatementLine {
    int text_pos;  // offset in SourceLine where the statement text begins
    int column;    // column before it
    LineKind kind;
    bool has_label;
    uint32_t label;
    uint8_t continuation_class;  // character class of the continuation character
};

extern SourceFile* CurrentSource;
// What an INCLUDE's opening (with the name it was found under) and its
// closing tell the browse generator and the dependency list (set by the
// compile driver).
extern void (*IncludeOpenedHook)(const char* name);
extern void (*IncludeClosedHook)();
extern char SourceLine[];     // NUL-terminated, cut at the line length
extern int SourceLineLength;  // bytes in SourceLine
extern StatementLine LineInfo;
extern uint32_t CurrentLineNumber;  // 0: no current line

// Per-pass flags: the extensions for debug lines and "!" comments given.
void ClearSourcePassFlags();

// Opens SourceName.SourceExtension and pushes it; SM-02 on failure.
bool OpenSourceFile();
// Opens an INCLUDE file (search order: as written, INCPath, FINCLUDE).
bool OpenIncludeFile(const char* name);
// Pops the current file.
void CloseSourceFile();
// Pops every open file (after an error).
void CloseAllSourceFiles();
// Reads lines until one of a statement; handles comment, directive and
// debug lines on the way.
void ReadStatementLine();
// Reads the next line of the current file; false at its end.
bool ReadSourceLine();
// The next ReadSourceLine gives the current line again (a line a directive
// read ahead but does not take).
void HoldSourceLine();
// Rewinds the outermost file for pass 2.
bool RewindSource();

// Write the current line into the listing (the second counts a statement).
void ListSourceLine();
void ListStatementLine();
