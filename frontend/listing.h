// Output of the front end: the listing file, the error file and the
// terminal, each through its own line buffer.
#pragma once

#include <string>

// ---- listing -------------------------------------------------------------
// Opens the listing when LISt is on ("con", "prn" or <source>.lst).
void OpenListing();
void CloseListing();
bool ListingOpen();
void ListText(const char* text);
void ListText(const std::string& text);
void ListLine(const char* text);
void ListLine(const std::string& text);
// Ends the line being built, if any.
void ListEndLine();
// The next listing line starts a new page.
void NewListingPage();
// The next listing line is preceded by an empty line.
void SkipListingLine();
// Listing output suppressed (lines of INCLUDE files without INCList).
void SuppressListing(bool suppressed);
bool ListingSuppressed();

// ---- terminal ------------------------------------------------------------
void TerminalText(const char* text);
void TerminalText(const std::string& text);
void TerminalLine(const char* text);
void TerminalLine(const std::string& text);
void TerminalEndLine();
// Whether diagnostics reach the terminal (TErminal on and the listing not
// going to the terminal).
bool TerminalShowsMessages();

// ---- error file ------------------------------------------------------------
// Opened on the first message of the file when ERrorfile is on.
void OpenErrorFile();
void CloseErrorFile();
bool ErrorFileOpen();
bool ErrorFileTried();
void ErrorFileText(const char* text);
void ErrorFileText(const std::string& text);
void ErrorFileEndLine();

// Resets the output state for a new file.
void ResetOutputState();
