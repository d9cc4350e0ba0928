// Statement classification and dispatch: which statement the scanned item
// list is (a keyword statement, a DO loop, an assignment, an arithmetic IF
// or a statement-function definition), its place in the unit, the call of
// its processor, and the recognisers that every processor walks the item
// list with.  ProcessStatement (unit_hooks.h) is the entry point.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/diagnostics.h"
#include "frontend/scanner.h"

// Statement numbers.
enum : uint8_t {
#define STATEMENT(number, keyword, attributes, processor) number,
#include "frontend/statements.def"
#undef STATEMENT
    SN_COUNT
};
constexpr int kKeywordStatements = 79;

// Statement attribute bits.
enum : uint16_t {
    SA_NOT_DO_END = 0x0001,
    SA_NOT_AFTER_IF = 0x0002,
    SA_NOT_EXECUTABLE = 0x0004,
    SA_BLOCK = 0x0008,
    SA_TRACE = 0x0010,
    SA_SPECIFICATION = 0x0020,
    SA_BEGINS_UNIT = 0x0040,
    SA_BLOCK_DATA = 0x0080,
    SA_BLOCK_END = 0x0400,
    SA_NOT_IN_STRUCTURE = 0x0800,
    SA_NOT_IN_UNION = 0x1000,
    SA_NOT_IN_MAP = 0x2000,
};

// I/O specifier keywords, numbered from 1.
enum : uint8_t {
    IOK_NONE = 0,
#define IO_KEYWORD(word) IOK_##word,
#include "frontend/io_keywords.def"
#undef IO_KEYWORD
};

// The current statement: its number and its copy of the attribute word
// (the GOTO and logical IF processors change SA_NOT_DO_END in it).
extern int CurrentStatement;
extern uint16_t StatementAttributes;
uint16_t AttributesOf(int statement);

// What the previous statement was; cleared before each executable
// statement, set by the processors.
enum : uint8_t {
    PS_BRANCH = 0x01,          // an unconditional branch
    PS_RETURN_OR_STOP = 0x02,  // a RETURN or STOP kind of branch
    PS_READ = 0x04,
    PS_READ_WITH_END = 0x08,  // that READ had END=
    PS_SELECT = 0x10,
    PS_END = 0x20,
};
extern uint8_t PreviousStatement;
// The flags as they stood when the current statement began.
uint8_t PreviousStatementAtStart();
// Whether the current statement is never reached after a previous one
// with these flags: after an unconditional branch, except the statements
// that close or continue a block (reached from its head) and END after
// RETURN or STOP.
bool NeverReachedAfter(uint8_t previous);
// The control block the current statement began in.
uint16_t StatementStartBlock();

// Order flags of the program unit.
enum : uint8_t {
    UO_STATEMENT_SEEN = 0x01,
    UO_OTHER_SEEN = 0x04,  // other than IMPLICIT, PARAMETER, ENTRY, FORMAT, DATA, INCLUDE
    UO_EXECUTABLE_SEEN = 0x08,
    UO_NO_STATEMENT_FUNCTIONS = 0x10,
    UO_DATA_SEEN = 0x20,
    UO_STRUCTURE_OPEN = 0x40,
};
extern uint8_t UnitOrder;
void ResetUnitOrder();
void ResetClassificationPassFlags();

void ClassifyStatement();
// A binary search over a sorted table of last + 1 keywords; without an
// exact match and unless exact, the longest keyword that begins the text.
int SearchKeyword(const char* const* table, int last, const char* text, int length, bool exact);
int FindStatementKeyword();
int FindIoKeyword();
// Cuts a keyword of length characters off the front of a name operand.
void SplitFirstName(StatementItem* item, int length);
void DispatchStatement();
// Called by the IF processor with CurrentItem on the item whose operand
// begins the statement after the condition.
void ProcessStatementAfterIf();

// The statement name of messages: the keyword as spelled in the table, or
// "DO", "assignment", "arithmetic if", "statement function definition".
std::string StatementName(int statement);
void ReportStatementExtension(MessageNumber n);
void ReportStatementError(MessageNumber n);
void ReportStatementErrorWith(MessageNumber n, const std::string& insert);

// The processors of this file; the others live with their statements.
void ProcUnknownStatement();
void ProcInclude();

// ---- recognisers ------------------------------------------------------------------
// All look at CurrentItem; none moves it.  The Require forms report their
// error and return false.
void AdvanceItem();
bool IsEquals();
bool RequireEquals();
bool IsItemColon();
bool RequireColon();
bool IsItemComma();
bool RequireComma();
bool IsItemRightParen();
bool RequireRightParen();
bool IsLeftParen();
bool RequireLeftParen();
bool IsAsterisk();
bool RequireAsterisk();
bool IsSlash();
bool RequireSlash();
bool IsPlus();
bool IsMinus();
bool IsConcatenation();
bool IsNoOperator();
bool IsFunctionParen();
bool IsStatementBoundary();
bool IsEndOfStatement();
bool RequireEndOfStatement();
bool HasNoOperand();
bool RequireNoOperand();
bool IsName();
// error n with the class description class_index (-1: no insert).
bool RequireName(MessageNumber n, int class_index = -1);
bool IsNamed(const char* text);
bool IsCharacterConstant();
bool IsIntegerConstant();
bool IsNextOperator(uint8_t code);
bool RequireNextOperator(uint8_t code, MessageNumber n);
bool IsVariableName();
bool IsIntegerVariable();
bool RequireIntegerVariable(MessageNumber n);
bool IsNumericVariable();
bool IsDottedWord();
// The operand's text as a string.
std::string ItemText(const StatementItem* item);
