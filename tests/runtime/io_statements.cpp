// The input/output call protocol: specifier calls collect a statement's
// settings, the statement call performs it and returns its status, item
// calls transfer one item each in the statement's mode, and EndIO ends it.
//
// A statement whose status is not 0 and that has IOSTAT= without ERR= or
// END= skips its items and EndIO, so the next specifier or statement call
// starts afresh whatever state the last one left.
#include <cstring>

#include "tests/runtime/runtime_internal.h"

namespace rt {
namespace {

// Carries out an input/output statement as a series of calls that share one statement record. The
// first specifier clears the record, later ones fill it in, and the statement call checks the unit
// and reads or prepares the first record. Item calls then meet in one transfer routine that picks
// unformatted, formatted or list-directed handling, and the closing call completes the record.
// Errors travel as exceptions inside these calls and become a status at their edge, which the
// statement's specifiers catch or which ends the run.
enum Phase { IDLE, COLLECTING, PERFORMING };
Phase phase = IDLE;
ResumeHook resume_hook = nullptr;
FailHook fail_hook = nullptr;

// Perform uses this too, so a statement call with no specifier before it starts from a cleared
// record and does not inherit the last statement's settings.
Statement& Collect() {
    if (phase != COLLECTING) {
        Current() = Statement();
        phase = COLLECTING;
    }
    return Current();
}

const char* ErrorText(int32_t status) {
    switch (status) {
        case IOS_END:
            return "end of file";
#define IO_ERROR(name, number, text) \
    case name:                       \
        return text;
#include "tests/runtime/io_errors.def"
#undef IO_ERROR
    }
    return "unknown error";
}

std::string UnitName(const Statement& s) {
    if (s.internal) return "internal file";
    if (!s.has_unit) return "unit *";
    return "unit " + std::to_string(s.unit_number);
}

void Finish() {
    phase = IDLE;
}

// An item failed: the rest of the statement is skipped.
void ItemFailed(Statement& s, int32_t status) {
    s.failed = true;
    Report(s, status);
    if (resume_hook) {
        // The phase is reset first because the hook may jump away and not return. Transfer then
        // ignores any item calls that still arrive.
        Finish();
        resume_hook(status);
    }
}

// kind is the number passed by the statement calls: 35 reads, 36 writes, and 37 to 42 are finished
// here without items or unit checks of this function.
int32_t Perform(int kind) {
    Statement& s = Collect();
    phase = PERFORMING;
    s.kind = kind;
    s.reading = kind == 35;
    // IOSTAT= is 0 unless the statement fails.
    if (s.iostat) *s.iostat = IOS_OK;
    try {
        // A bad run-time format is raised only now, so that an IOSTAT= or ERR= given after the
        // format still catches it and the unit is not touched.
        if (s.pending_error) Throw(s.pending_error);
        switch (kind) {
            case 37:
                return PerformOpen(s);
            case 38:
                return PerformClose(s);
            case 39:
            case 40:
            case 41:
                return PerformPosition(s, kind);
            case 42:
                return PerformInquire(s);
        }
        if (!s.internal) {
            s.unit = GetUnit(s.has_unit ? s.unit_number : kDefaultUnit, !s.reading);
            Unit* u = s.unit;
            bool formatted = !s.unformatted;
            // The statement has to match the unit's connection: formatted or not, and with a
            // record number exactly when access is direct.
            if (formatted != u->formatted || s.has_rec != u->direct) Throw(IOS_CONFLICT);
            if (u->direct && s.rec < 1) Throw(IOS_BAD_RECORD);
            if (s.reading ? !u->readable : !u->writable) Throw(IOS_CONFLICT);
        }
        // A namelist is transferred as a whole here, and EndIO has nothing to complete for it.
        if (s.namelist) {
            if (s.reading)
                NamelistRead(s);
            else
                NamelistWrite(s);
            return IOS_OK;
        }
        // The first record is read now, so END= and ERR= of a READ that
        // finds no record branch from the statement call.
        if (s.reading) {
            if (!ReadRecord(s)) Throw(IOS_END);
            s.record_read = true;
        } else if (!s.unformatted && !s.internal && s.unit->open_record) {
            // The record a "$" left open is continued.
            s.record.text = s.unit->pending;
            // All positions start behind the pending text: with 5 characters left open, new output
            // begins at offset 5.
            s.record.pos = s.record.end = s.record.written = s.record.text.size();
            s.unit->open_record = false;
            s.unit->pending.clear();
        }
        if (s.format) FormattedBegin(s);
    } catch (const IoError& e) {
        // Makes Transfer skip the items and EndIO write nothing. The phase stays PERFORMING until
        // EndIO or the next specifier or statement call.
        s.failed = true;
        return Report(s, e.status);
    }
    return IOS_OK;
}

// Moves one item in the direction and mode settled by Perform. Outside a performing statement or
// after a failure it does nothing, so callers may go on passing items.
void Transfer(const Item& item) {
    if (phase != PERFORMING) return;
    Statement& s = Current();
    if (s.failed) return;
    int32_t status = 0;
    try {
        if (s.unformatted) {
            size_t n = item.length;
            // length is that of one part of a complex value, so a COMPLEX item of length 4 moves 8
            // bytes.
            if (item.type == IT_CPLX || item.type == IT_DBCX || item.type == IT_XTCX) n *= 2;
            Record& r = s.record;
            if (s.reading) {
                // Checked before the copy, so a failing item keeps its value. At position 8 of a
                // 12-byte record, 4 bytes still fit and 8 do not.
                if (r.pos + n > r.text.size()) Throw(IOS_SHORT_RECORD);
                std::memcpy(item.address, r.text.data() + r.pos, n);
            } else {
                r.text.append(static_cast<const char*>(item.address), n);
            }
            r.pos += n;
        } else if (s.format) {
            FormattedItem(s, item);
        } else {
            ListItem(s, item);
        }
    } catch (const IoError& e) {
        status = e.status;
    }
    // Outside the handler: the resume hook may leave by a jump.
    if (status) ItemFailed(s, status);
}

template <typename T>
void Out(ItemType type, T value) {
    Transfer({type, &value, sizeof(T)});
}

void Complex(ItemType type, void* parts, uint32_t part_size) {
    Transfer({type, parts, part_size});
}

// size stays that of one part while step covers a whole element: three COMPLEX values have size 4
// and lie at offsets 0, 8 and 16. A count of 0 or less transfers nothing.
void Array(ItemType type, uint32_t size, int32_t count, void* address) {
    uint32_t step = size;
    if (type == IT_CPLX || type == IT_DBCX || type == IT_XTCX) step *= 2;
    for (int32_t i = 0; i < count; ++i) {
        Transfer({type, static_cast<char*>(address) + size_t(i) * step, size});
        if (Current().failed) return;
    }
}

}  // namespace

// The single statement record of the run, so statements cannot overlap: a specifier call made
// while another statement is performing clears its state.
Statement& Current() {
    static Statement statement;
    return statement;
}

bool Catches(const Statement& s) {
    return s.err || s.end || s.iostat;
}

// Returns only when the statement catches this status. END= does not cover errors and ERR= does
// not cover end of file, while IOSTAT= covers both.
int32_t Report(Statement& s, int32_t status) {
    if (s.iostat) *s.iostat = status;
    bool caught = status == IOS_END ? s.end || s.iostat : s.err || s.iostat;
    if (!caught) FailRun(UnitName(s) + ": " + ErrorText(status));
    return status;
}

// The files are closed first, so what was written reaches them and the
// scratch files go, as at a normal end.
void FailRun(const std::string& message) {
    std::string text = "Run-time error: " + message;
    CloseAllUnits();
    if (fail_hook) fail_hook(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    // Runs no exit handlers or static destructors, so the units have to be closed explicitly
    // above.
    std::_Exit(kRunErrorExit);
}

void SetResumeHook(ResumeHook hook) {
    resume_hook = hook;
}
void SetFailHook(FailHook hook) {
    fail_hook = hook;
}

// The table is indexed by the type's number and has to keep the order of ItemType. Complex types
// give the size of one part, as Array expects; numbers above IT_CHAR give 0.
uint32_t SizeOfItemType(ItemType type) {
    static const uint8_t kSizes[] = {0, 1, 4, 1, 2, 4, 4, 8, 8, 4, 8, 8, 1};
    return type <= IT_CHAR ? kSizes[type] : 0;
}
bool IsLogical(ItemType type) {
    return type == IT_LOG1 || type == IT_LOG4;
}
bool IsInteger(ItemType type) {
    return type >= IT_INT1 && type <= IT_INT4;
}
bool IsReal(ItemType type) {
    return type >= IT_REAL && type <= IT_XTCX;
}

// Lengths other than 1 and 2 are read as 4 bytes. A one-byte logical is unsigned: 0xFF gives 255
// as IT_LOG1 and -1 as IT_INT1.
int64_t ReadInteger(const Item& item) {
    switch (item.length) {
        case 1:
            return item.type == IT_LOG1 ? *static_cast<uint8_t*>(item.address)
                                        : *static_cast<int8_t*>(item.address);
        case 2:
            return *static_cast<int16_t*>(item.address);
        default:
            return *static_cast<int32_t*>(item.address);
    }
}

// There is no range check: the value is cut to the item's width, so 300 stored in one byte becomes
// 44.
void StoreInteger(const Item& item, int64_t value) {
    switch (item.length) {
        case 1:
            *static_cast<int8_t*>(item.address) = static_cast<int8_t>(value);
            break;
        case 2:
            *static_cast<int16_t*>(item.address) = static_cast<int16_t>(value);
            break;
        default:
            *static_cast<int32_t*>(item.address) = static_cast<int32_t>(value);
    }
}

double ReadReal(const Item& item) {
    if (item.length == 4) return *static_cast<float*>(item.address);
    return *static_cast<double*>(item.address);
}

}  // namespace rt

using namespace rt;

void SetFmt(const uint8_t* format) {
    Collect().format = format;
}
void SetUnit(int32_t unit) {
    Statement& s = Collect();
    s.has_unit = true;
    s.unit_number = unit;
}
void SetIntl(int32_t records, const CharDescriptor* file) {
    Statement& s = Collect();
    s.internal = true;
    s.internal_records = records;
    s.internal_file = *file;
}
void SetErr() {
    Collect().err = true;
}
void SetEnd() {
    Collect().end = true;
}
void SetRec(int32_t record) {
    Statement& s = Collect();
    s.has_rec = true;
    s.rec = record;
}
// Only the pointer is kept. Perform sets the variable to 0 and a failing item or EndIO may write
// it later, so it must live until the statement ends.
void SetIOS(int32_t* iostat) {
    Collect().iostat = iostat;
}
// Here and in the similar setters below only the pointer is stored, so the descriptor must stay
// valid until the statement call has used it.
void SetAcc(const CharDescriptor* d) {
    Collect().chars[10] = d;
}
void SetBlnk(const CharDescriptor* d) {
    Collect().chars[11] = d;
}
void SetFile(const CharDescriptor* d) {
    Collect().chars[12] = d;
}
void SetForm(const CharDescriptor* d) {
    Collect().chars[13] = d;
}
void SetLen(int32_t* recl) {
    Collect().answers[14] = recl;
}
void SetStat(const CharDescriptor* d) {
    Collect().chars[15] = d;
}
void SetDir(const CharDescriptor* d) {
    Collect().chars[16] = d;
}
void SetCCtrl(const CharDescriptor* d) {
    Collect().chars[17] = d;
}
void SetFmtd(const CharDescriptor* d) {
    Collect().chars[18] = d;
}
void SetName(const CharDescriptor* d) {
    Collect().chars[19] = d;
}
void SetSeq(const CharDescriptor* d) {
    Collect().chars[20] = d;
}
void SetUnFmtd(const CharDescriptor* d) {
    Collect().chars[21] = d;
}
void SetExst(int32_t* v) {
    Collect().answers[22] = v;
}
void SetNmd(int32_t* v) {
    Collect().answers[23] = v;
}
void SetNRec(int32_t* v) {
    Collect().answers[24] = v;
}
void SetNumb(int32_t* v) {
    Collect().answers[25] = v;
}
void SetOpen(int32_t* v) {
    Collect().answers[26] = v;
}
void SetRecl(int32_t recl) {
    Statement& s = Collect();
    s.has_recl = true;
    s.recl = recl;
}
void SetNoFmt() {
    Collect().unformatted = true;
}
void SetRecType(const CharDescriptor* d) {
    Collect().chars[29] = d;
}
void SetAction(const CharDescriptor* d) {
    Collect().chars[30] = d;
}
void SetNml(const uint8_t* group, void* const* members) {
    Statement& s = Collect();
    s.namelist = group;
    // The members follow the group's list; its data says how many.
    size_t at = 1u + group[0];
    size_t count = 0;
    // A member is a length byte with its name, a type byte, array data if it has dimensions, and a
    // pointer-sized field. A length of 0 ends the list.
    while (group[at] != 0) {
        at += 1u + group[at];
        uint8_t type = group[at++];
        // The low four bits count the dimensions and the high four give the item type. A
        // two-dimensional CHARACTER array has 4 + 16 + 4 = 24 bytes of array data, a scalar none.
        uint8_t dims = type & 0x0F;
        if (dims) {
            at += 4 + 8u * dims;
            if ((type >> 4) == IT_CHAR) at += 4;
        }
        at += sizeof(void*);
        ++count;
    }
    s.namelist_members.assign(members, members + count);
}
void SetBlkSize(int32_t) {
    Collect();
}
void InqBlkSize(int32_t* v) {
    Collect().answers[33] = v;
}
void SetShare(const CharDescriptor* d) {
    Collect().chars[34] = d;
}

int32_t IORead() {
    return Perform(35);
}
int32_t IOWrite() {
    return Perform(36);
}
int32_t IOOpen() {
    return Perform(37);
}
int32_t IOClose() {
    return Perform(38);
}
int32_t IOBack() {
    return Perform(39);
}
int32_t IOEndf() {
    return Perform(40);
}
int32_t IORew() {
    return Perform(41);
}
int32_t IOInq() {
    return Perform(42);
}

void OutLOG1(uint8_t v) {
    Out(IT_LOG1, v);
}
void OutLOG4(int32_t v) {
    Out(IT_LOG4, v);
}
void OutINT1(int8_t v) {
    Out(IT_INT1, v);
}
void OutINT2(int16_t v) {
    Out(IT_INT2, v);
}
void OutINT4(int32_t v) {
    Out(IT_INT4, v);
}
void OutREAL(float v) {
    Out(IT_REAL, v);
}
void OutDBLE(double v) {
    Out(IT_DBLE, v);
}
void OutXTND(double v) {
    Out(IT_XTND, v);
}
void OutCPLX(float re, float im) {
    float parts[2] = {re, im};
    Complex(IT_CPLX, parts, 4);
}
void OutDBCX(double re, double im) {
    double parts[2] = {re, im};
    Complex(IT_DBCX, parts, 8);
}
void OutXTCX(double re, double im) {
    double parts[2] = {re, im};
    Complex(IT_XTCX, parts, 8);
}
void OutCHAR(const CharDescriptor* v) {
    Transfer({IT_CHAR, v->data, v->length});
}
void OutSTR(int32_t length, char* address) {
    Transfer({IT_CHAR, address, static_cast<uint32_t>(length)});
}

void InpLOG1(uint8_t* v) {
    Transfer({IT_LOG1, v, 1});
}
void InpLOG4(int32_t* v) {
    Transfer({IT_LOG4, v, 4});
}
void InpINT1(int8_t* v) {
    Transfer({IT_INT1, v, 1});
}
void InpINT2(int16_t* v) {
    Transfer({IT_INT2, v, 2});
}
void InpINT4(int32_t* v) {
    Transfer({IT_INT4, v, 4});
}
void InpREAL(float* v) {
    Transfer({IT_REAL, v, 4});
}
void InpDBLE(double* v) {
    Transfer({IT_DBLE, v, 8});
}
void InpXTND(double* v) {
    Transfer({IT_XTND, v, 8});
}
void InpCPLX(float* v) {
    Transfer({IT_CPLX, v, 4});
}
void InpDBCX(double* v) {
    Transfer({IT_DBCX, v, 8});
}
void InpXTCX(double* v) {
    Transfer({IT_XTCX, v, 8});
}
void InpCHAR(const CharDescriptor* v) {
    Transfer({IT_CHAR, v->data, v->length});
}
void InpSTR(int32_t length, char* address) {
    Transfer({IT_CHAR, address, static_cast<uint32_t>(length)});
}

// Serves both directions, since Transfer takes the direction from the statement; InpArr only
// forwards to it.
void PrtArr(int32_t type_number, int32_t count, void* address) {
    // Only a compiler fault passes another number: say so rather than
    // transfer nothing.
    if (type_number < IT_LOG1 || type_number > IT_XTCX)
        FailRun("array of element type number " + std::to_string(type_number));
    ItemType type = static_cast<ItemType>(type_number);
    Array(type, SizeOfItemType(type), count, address);
}
void PrtChArr(int32_t length, int32_t count, char* address) {
    Array(IT_CHAR, static_cast<uint32_t>(length), count, address);
}
void InpArr(int32_t type_number, int32_t count, void* address) {
    PrtArr(type_number, count, address);
}
void InpChArr(int32_t length, int32_t count, char* address) {
    PrtChArr(length, count, address);
}

// Completes a READ or WRITE that has not failed. After a resume hook has run there is nothing left
// to complete, and only the phase is reset.
void EndIO() {
    if (phase != PERFORMING) {
        Finish();
        return;
    }
    Statement& s = Current();
    int32_t status = 0;
    if (!s.failed && (s.kind == 35 || s.kind == 36) && !s.namelist) {
        try {
            if (s.unformatted) {
                // The items were gathered into one record, which goes out as a whole; a read
                // already got its record in Perform.
                if (!s.reading) WriteRecord(s, s.record.text);
            } else if (s.format) {
                FormattedEnd(s);
            } else {
                ListEnd(s);
            }
        } catch (const IoError& e) {
            status = e.status;
        }
    }
    if (status) ItemFailed(s, status);
    Finish();
}

void FmtScan(int32_t relaxed, const CharDescriptor* text) {
    Statement& s = Collect();
    // A fault is the statement's error, for its ERR= or IOSTAT=.
    try {
        // The codes are held in the statement itself because format points into them; they last
        // until the next statement clears it.
        s.scanned = ScanFormat(std::string(text->data, text->length), relaxed != 0);
    } catch (const IoError& e) {
        // Held back for Perform, which throws it before the format is used, so the bytes assigned
        // next are not run.
        s.pending_error = e.status;
        s.scanned.assign({20, 21, 25, 3, 0, 0, 0});
    }
    s.format = s.scanned.data();
}

// Joins the elements into one text, so a descriptor may run from one element into the next: 3
// elements of length 4 give 12 characters.
void FmtAScan(int32_t relaxed, int32_t element_length, int32_t count, const char* array) {
    CharDescriptor whole{const_cast<char*>(array),
                         static_cast<uint32_t>(element_length) * static_cast<uint32_t>(count)};
    FmtScan(relaxed, &whole);
}
