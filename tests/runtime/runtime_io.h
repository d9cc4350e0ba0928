// The run-time library's input/output and CHARACTER routines, written as
// plain C++ for the test loader: each routine takes what generated code
// passes it (CHARACTER operands as descriptor addresses, items by value or
// by address), so the loader's stand-in table binds it by adding a row.
// The library follows FORTRAN 77 (ANSI X3.9-1978) and, where the standard
// leaves a choice, does what gfortran does, so that outputs compare.
//
// An I/O statement is a sequence of calls: the specifier calls collect its
// settings, the statement call performs it and returns its status (0, -1
// at end of file, else a number of io_errors.def), the item calls transfer
// one item or array each, and EndIO ends it.
//
// runtime_routines.def lists the routines with their external names,
// conventions and frame layouts for the loader's table.
#pragma once

#include <cstdint>
#include <string>

// A CHARACTER descriptor as generated code lays it out: the data pointer,
// then the length.
struct CharDescriptor {
    char* data;
    uint32_t length;
};

namespace rt {

// Status numbers of the statement calls (and IOSTAT=).
enum IoStatus : int32_t {
    IOS_OK = 0,
    IOS_END = -1,
#define IO_ERROR(name, number, text) name = number,
#include "tests/runtime/io_errors.def"
#undef IO_ERROR
};

// A failed item transfer of a statement with ERR=, END= or IOSTAT=: the
// program tests the status only after the statement call, so the loader
// resumes it there with the status (the call returns a second time).
// Without a hook the remaining items of the statement are skipped.  The
// hook is called outside any exception handler, with only frames of
// trivially destructible locals above it, so it may leave by a jump.
using ResumeHook = void (*)(int32_t status);
void SetResumeHook(ResumeHook hook);

// Ends the run after an error that nothing catches: every unit is closed
// (scratch files removed), then the hook runs; the default prints the
// message on standard error and exits with kRunErrorExit.  The hook must
// not return.
using FailHook = void (*)(const std::string& message);
void SetFailHook(FailHook hook);
constexpr int kRunErrorExit = 2;

// Closes every unit (scratch files are removed), as at the end of a run.
void CloseAllUnits();

}  // namespace rt

// Specifier calls.  FORMAT data is the front end's encoding; units are
// INTEGER values; CHARACTER specifiers are descriptor addresses (for
// INQUIRE the variables that receive the answers).
void SetFmt(const uint8_t* format);
void SetUnit(int32_t unit);
// An internal file: `records` records of the descriptor's length starting
// at its data.
void SetIntl(int32_t records, const CharDescriptor* file);
void SetErr();
void SetEnd();
void SetRec(int32_t record);
void SetIOS(int32_t* iostat);
void SetAcc(const CharDescriptor* access);
void SetBlnk(const CharDescriptor* blank);
void SetFile(const CharDescriptor* file);
void SetForm(const CharDescriptor* form);
void SetLen(int32_t* recl);  // INQUIRE RECL=
void SetStat(const CharDescriptor* status);
void SetDir(const CharDescriptor* direct);
void SetCCtrl(const CharDescriptor* carriage_control);
void SetFmtd(const CharDescriptor* formatted);
void SetName(const CharDescriptor* name);
void SetSeq(const CharDescriptor* sequential);
void SetUnFmtd(const CharDescriptor* unformatted);
void SetExst(int32_t* exist);
void SetNmd(int32_t* named);
void SetNRec(int32_t* next_record);
void SetNumb(int32_t* number);
void SetOpen(int32_t* opened);
void SetRecl(int32_t recl);
void SetNoFmt();
void SetRecType(const CharDescriptor* record_type);
void SetAction(const CharDescriptor* action);
// NAMELIST: the group's data (name, then per member its name, type byte
// and array shape, a zero byte last) and the members' addresses in the
// order of the group's list.
void SetNml(const uint8_t* group, void* const* members);
void SetBlkSize(int32_t block_size);
void InqBlkSize(int32_t* block_size);
void SetShare(const CharDescriptor* share);

// Statement calls: perform the statement, return its status.
int32_t IORead();
int32_t IOWrite();
int32_t IOOpen();
int32_t IOClose();
int32_t IOBack();
int32_t IOEndf();
int32_t IORew();
int32_t IOInq();

// Output items, by value (COMPLEX as real and imaginary part).
void OutLOG1(uint8_t value);
void OutLOG4(int32_t value);
void OutINT1(int8_t value);
void OutINT2(int16_t value);
void OutINT4(int32_t value);
void OutREAL(float value);
void OutDBLE(double value);
void OutXTND(double value);
void OutCPLX(float re, float im);
void OutDBCX(double re, double im);
void OutXTCX(double re, double im);
void OutCHAR(const CharDescriptor* value);
// A CHARACTER field of a structure: its length and address.
void OutSTR(int32_t length, char* address);

// Input items, by address.
void InpLOG1(uint8_t* item);
void InpLOG4(int32_t* item);
void InpINT1(int8_t* item);
void InpINT2(int16_t* item);
void InpINT4(int32_t* item);
void InpREAL(float* item);
void InpDBLE(double* item);
void InpXTND(double* item);
void InpCPLX(float* item);
void InpDBCX(double* item);
void InpXTCX(double* item);
void InpCHAR(const CharDescriptor* item);
void InpSTR(int32_t length, char* address);

// Whole arrays: the element's intermediate-code type number (1 LOGICAL*1
// ... 11 EXTENDED COMPLEX) or CHARACTER element length, the count, the
// first element.
void PrtArr(int32_t type_number, int32_t count, void* address);
void PrtChArr(int32_t length, int32_t count, char* address);
void InpArr(int32_t type_number, int32_t count, void* address);
void InpChArr(int32_t length, int32_t count, char* address);

void EndIO();

// Run-time formats, scanned into the encoding of SetFmt and made the
// statement's format.  `relaxed` is 1 under the FORmat option.
void FmtScan(int32_t relaxed, const CharDescriptor* text);
void FmtAScan(int32_t relaxed, int32_t element_length, int32_t count, const char* array);

// CHARACTER assignment and concatenation into the target, blank-padded or
// truncated.  Cat and TCat get their sources in order of the operands.
void Move(const CharDescriptor* source, const CharDescriptor* target);
void Cat(const CharDescriptor* const* sources, int32_t count, const CharDescriptor* target);
void TCat(const CharDescriptor* const* sources, int32_t count, const CharDescriptor* target);
// Checks low:high against the base and fills the result descriptor.
void Substring(CharDescriptor* result, int32_t high, int32_t low, const CharDescriptor* base);
// Generated code passes the right operand first and tests the result
// against 0 with the relation written between left and right.
int32_t LexCmp(const CharDescriptor* right, const CharDescriptor* left);

// The CHARACTER intrinsics called by name, arguments in source order.
int32_t INDEX(const CharDescriptor* string, const CharDescriptor* substring);
int32_t LENTRIM(const CharDescriptor* string);
int32_t LGE(const CharDescriptor* a, const CharDescriptor* b);
int32_t LGT(const CharDescriptor* a, const CharDescriptor* b);
int32_t LLE(const CharDescriptor* a, const CharDescriptor* b);
int32_t LLT(const CharDescriptor* a, const CharDescriptor* b);
// The code's address, then the result temporary's descriptor.
void CHAR(const int32_t* code, const CharDescriptor* result);
