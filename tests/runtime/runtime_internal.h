// What the run-time library's files share: the units, the statement being
// performed, and the items handed between the protocol and the transfer
// modes (formatted, list-directed, NAMELIST, unformatted).
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/runtime/runtime_io.h"

namespace rt {

// Ends the run through the fail hook.
[[noreturn]] void FailRun(const std::string& message);

// An error inside a statement, carried out of the transfer routines to the
// statement or item call that reports it.
struct IoError {
    int32_t status;
};
[[noreturn]] inline void Throw(int32_t status) {
    throw IoError{status};
}

// The kinds of item, by the intermediate-code type number.
enum ItemType : uint8_t {
    IT_LOG1 = 1,
    IT_LOG4 = 2,
    IT_INT1 = 3,
    IT_INT2 = 4,
    IT_INT4 = 5,
    IT_REAL = 6,
    IT_DBLE = 7,
    IT_XTND = 8,
    IT_CPLX = 9,
    IT_DBCX = 10,
    IT_XTCX = 11,
    IT_CHAR = 12,
};

// One item of a transfer: its type and where its value lives (for output
// a copy of the value).  COMPLEX items are transferred as two REAL or
// DOUBLE PRECISION parts, so the editors see only the first eight types
// and CHARACTER.
struct Item {
    ItemType type;
    void* address;
    uint32_t length;  // CHARACTER length, else the size in bytes
};
uint32_t SizeOfItemType(ItemType type);
bool IsLogical(ItemType type);
bool IsInteger(ItemType type);
bool IsReal(ItemType type);
int64_t ReadInteger(const Item& item);
void StoreInteger(const Item& item, int64_t value);
double ReadReal(const Item& item);

// A connection of a unit to a file.
struct Unit {
    int32_t number = 0;
    FILE* file = nullptr;
    bool standard = false;  // stdin or stdout: never closed
    std::string name;       // the file's name as opened
    bool named = true;
    bool scratch = false;
    bool formatted = true;
    bool direct = false;
    bool blank_zero = false;
    bool readable = true, writable = true;
    int32_t recl = 0;  // direct access: the record length in bytes
    int32_t next_record = 1;
    // Sequential: the endfile record has been reached or written.
    bool at_end = false;
    // Sequential: the position may be before the file's end, so a write
    // first cuts the file there.
    bool may_truncate = false;
    bool last_write = false;  // the stream's last transfer was a write
    // An output record left open by "$".
    bool open_record = false;
    std::string pending;  // its text so far
};

// Finds or connects the unit (5 and 6, and * as kDefaultUnit, are the
// standard files; others connect to "fort.N"; a negative number is an
// error).
constexpr int32_t kDefaultUnit = INT32_MIN;
Unit* GetUnit(int32_t number, bool for_write);
Unit* FindUnit(int32_t number);

// The current record of a formatted or unformatted transfer.
struct Record {
    std::string text;    // the record's bytes
    size_t pos = 0;      // the column (formatted) or byte offset
    size_t end = 0;      // output: the rightmost position written
    size_t written = 0;  // output: bytes already in the file (after "$")
};

// Where a formatted transfer stands in its format.
struct FormatState {
    size_t pc = 0;  // the next code
    struct Group {
        size_t start;  // the first code inside the group
        int32_t left;  // passes still to run, this one included
    };
    std::vector<Group> groups;
    int32_t pending_count = 0;  // a repeat count for the next code
    int32_t repeat_left = 0;    // further uses of a repeated data descriptor
    size_t repeat_pc = 0;
    bool data_seen = false;  // a data descriptor since the last reversion
    int32_t scale = 0;
    bool plus = false;  // SP
    bool blank_zero = false;
    bool no_advance = false;  // "$"
};

// Where list-directed input stands: a repeated value r*c still to hand
// out, and the separator state.
struct ListState {
    int32_t repeat_left = 0;
    bool repeat_null = false;
    std::string repeat_text;
    bool repeat_quoted = false;
    bool after_value = false;  // the last thing read was a value
    bool slash = false;        // "/" ended the input
    bool last_char = false;    // output: the last item was CHARACTER
};

// The statement being collected or performed.
struct Statement {
    int kind = 0;  // 35 + column: IORead ... IOInq
    bool has_unit = false;
    int32_t unit_number = -1;
    const uint8_t* format = nullptr;
    std::vector<uint8_t> scanned;  // a run-time format's encoding
    bool unformatted = false;
    bool internal = false;
    int32_t internal_records = 0;
    CharDescriptor internal_file{};
    int32_t internal_index = 0;
    bool err = false, end = false;
    int32_t* iostat = nullptr;
    bool has_rec = false;
    int32_t rec = 0;
    bool has_recl = false;
    int32_t recl = 0;
    // CHARACTER specifiers: the value given (OPEN, CLOSE) or the variable
    // to answer into (INQUIRE), by routine number.
    std::map<int, const CharDescriptor*> chars;
    // INTEGER and LOGICAL answers of INQUIRE, by routine number.
    std::map<int, int32_t*> answers;
    const uint8_t* namelist = nullptr;
    std::vector<void*> namelist_members;

    // While performing.
    Unit* unit = nullptr;
    bool reading = false;
    bool failed = false;  // an item failed: the rest are skipped
    Record record;
    bool record_read = false;  // input: a record is in `record`
    bool list_started = false;
    int32_t pending_error = 0;  // a run-time format that did not scan
    FormatState fmt;
    ListState list;
};

Statement& Current();
bool Catches(const Statement& s);  // ERR=, END= or IOSTAT= given
// Reports a failure of the statement: stores IOSTAT=, and ends the run when
// nothing catches it.  Returns the status.
int32_t Report(Statement& s, int32_t status);

// The file statements (io_units.cpp); routine is 39 BACKSPACE, 40
// ENDFILE, 41 REWIND.
int32_t PerformOpen(Statement& s);
int32_t PerformClose(Statement& s);
int32_t PerformInquire(Statement& s);
int32_t PerformPosition(Statement& s, int routine);

// Records of the current statement's unit or internal file.
bool ReadRecord(Statement& s);  // false at end of file
// `advance` false leaves the record open: its line end is not written.
void WriteRecord(Statement& s, const std::string& text, bool advance = true);
// Output: places text at the record's position.
void PutText(Record& r, const std::string& text);

// Formatted transfer (format_editing.cpp).
void FormattedBegin(Statement& s);
void FormattedItem(Statement& s, const Item& item);
void FormattedEnd(Statement& s);

// List-directed and NAMELIST transfer (list_directed.cpp).
void ListItem(Statement& s, const Item& item);
void ListEnd(Statement& s);
void NamelistWrite(Statement& s);
void NamelistRead(Statement& s);

// Output text of a value as list-directed output shows it, without the
// separator (shared with NAMELIST).
std::string ListValueText(const Item& item);

// Scans a run-time format text into the encoding; throws IOS_BAD_FORMAT.
std::vector<uint8_t> ScanFormat(const std::string& text, bool relaxed);

}  // namespace rt
