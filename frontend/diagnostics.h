// Numbered diagnostics: the reporters, the layout of a message on the
// terminal, in the error file and in the listing, and insert formatting.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "message_numbers.h"  // generated from messages/messages.txt

using MessageNumber = uint16_t;

// One insert value of a message: a text or a 32-bit number.
struct Insert {
    bool is_text;
    const char* text;
    int32_t value;
    Insert(const char* t) : is_text(true), text(t ? t : ""), value(0) {}
    Insert(const std::string& t) : is_text(true), text(t.c_str()), value(0) {}
    Insert(int v) : is_text(false), text(""), value(v) {}
    Insert(unsigned v) : is_text(false), text(""), value(static_cast<int32_t>(v)) {}
    Insert(long v) : is_text(false), text(""), value(static_cast<int32_t>(v)) {}
};
using Inserts = std::initializer_list<Insert>;

void ReportExtensionV(MessageNumber number, Inserts inserts);
void ReportWarningV(MessageNumber number, Inserts inserts);
void ReportErrorV(MessageNumber number, Inserts inserts);
void ReportFileErrorV(MessageNumber number, Inserts inserts);

// Extension: only in pass 1; shown with "issue extension messages".
template <class... A>
void ReportExtension(MessageNumber n, const A&... a) { ReportExtensionV(n, {Insert(a)...}); }
// Warning: only in pass 1; shown with "issue warning messages".
template <class... A>
void ReportWarning(MessageNumber n, const A&... a) { ReportWarningV(n, {Insert(a)...}); }
// Error: always shown and counted; marks the statement.
template <class... A>
void ReportError(MessageNumber n, const A&... a) { ReportErrorV(n, {Insert(a)...}); }
// Error that belongs to no statement (files, directives, internal faults).
template <class... A>
void ReportFileError(MessageNumber n, const A&... a) { ReportFileErrorV(n, {Insert(a)...}); }

inline void ReportInternalFault(MessageNumber n) { ReportFileErrorV(n, {}); }

// The formatted text of a message; begins with one blank; empty when the
// text is not available.
std::string FetchMessageText(MessageNumber number, Inserts inserts = {});
// The same formatting applied to a literal format.
std::string FormatText(const char* format, Inserts inserts);
// " SX-03" for group 39 index 2.
std::string MessageCodeText(MessageNumber number);
// 0 no marker, 1 under the current operator, 2 under the current operand.
int MessageMarkerKind(MessageNumber number);

// A fetched text as a listing line.
void ListMessageLine(MessageNumber number, Inserts inserts = {});
// Appends the text to terminal, error file and listing.
void MessageTextAll(MessageNumber number, Inserts inserts = {});
// Appends the text to terminal and error file only.
void MessageTextNoListing(MessageNumber number, Inserts inserts = {});

// Flags read by the statement processors; reset by classification.
extern bool StatementHasError;
extern bool StatementPartHasError;

// Where the "$" marker and the line number of a message come from.  The
// scanner installs the provider; without one a message carries the current
// line number and no column.
struct MessagePosition {
    int line_offset;  // lines after the statement's first line
    int column;       // 0: at the end of the statement
};
using PositionProvider = bool (*)(int marker_kind, MessagePosition* out);
extern PositionProvider MessagePositionProvider;
// Name of the current symbol for messages after a unit's END (message
// "in %s1,"); null when there is none.  Set by the symbol table.
extern const char* (*CurrentSymbolNameProvider)();

// Insert texts that name types, operand kinds and symbol classes.
// Type code 0 to 13 (LOGICAL*1 to generic).
const char* TypeCodeName(int type_code);
// 0 expression ... 7 alternate return specifier.
const char* OperandKindText(int kind);
// 0 PARAMETER ... 19 allocated array.
std::string ClassDescription(int index);

void ReportTypeError(MessageNumber n, int type_code);
void ReportTwoTypesError(MessageNumber n, int type1, int type2);
void ReportOperandKindError(MessageNumber n, int kind);
void ReportClassError(MessageNumber n, int class_index);
