// Calling-convention records (aux records): the built-in ones, the working
// DEFAULT and main-program records, the look-up of the record that applies
// to a symbol, external-name templates, and the file's default-library,
// INCLUDE-dependency and ARRAY-name lists.  Pragmas add records to the aux
// list; the code generator reads them only through HostAuxInfo.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "cg/host.h"

struct SymbolEntry;

// Argument-attribute words.
enum : uint16_t {
    ARG_REFERENCE = 0x0001,
    ARG_VALUE = 0x0002,
    ARG_DESCRIPTOR = 0x0004,
    ARG_NODESCRIPTOR = 0x0008,
    ARG_DATA = 0x0080,
    ARG_SIZE_1 = 0x1000,
    ARG_SIZE_2 = 0x2000,
    ARG_SIZE_4 = 0x4000,  // or NEAR
    ARG_SIZE_8 = 0x8000,  // or FAR
};

struct AuxRecord {
    uint32_t call_class = 0;
    RegisterSet preserved = 0xFFFFFFFF;
    RegisterSet returns = 0;
    std::vector<RegisterSet> parms{0};  // zero-ended
    std::vector<uint8_t> code;          // the inline code block: header, bytes; empty for none
    RegisterSet struct_return = 0;
    std::string name_template = "*";
    std::vector<uint16_t> arg_attributes;
    std::string name;  // empty for the unnamed built-in records
};

// Pragma register names' bits.
constexpr RegisterSet REG_EAX = 0x01000003, REG_EBX = 0x0200000C, REG_ECX = 0x04000030,
                      REG_EDX = 0x080000C0, REG_ESI = 0x10000100, REG_8087 = 0x00FF0000,
                      REG_DS = 0x00001000, REG_ES = 0x00002000, REG_FS = 0x40000000,
                      REG_GS = 0x80000000;

// The built-in records.
enum class BuiltinAux {
    Default,
    Runtime,
    RuntimeAborts,
    RuntimeCaller,
    RuntimeIo,
    IntrinsicPassed,
    Intrinsic,
    IntrinsicChar,
    IntrinsicCharPassed,
    IntrinsicStack,
};
AuxRecord* BuiltinAuxRecord(BuiltinAux which);
extern AuxRecord DefaultAux;
extern AuxRecord MainProgramAux;

// Once per source file: the built-in records adjusted by the options and
// copied into the two working records; the lists emptied.
void InitPragmas();
// At the end of the file: every list and pragma record freed.
void FreePragmaRecords();
// Called by FreePragmaRecords first, while the records live (the test
// tools' record dump).
extern void (*PragmaRecordsEndHook)();
// The pragma records, newest first.
std::vector<const AuxRecord*> PragmaAuxRecords();

AuxRecord* FindPragmaAux(const char* name, size_t length);
AuxRecord* FindOrAddPragmaAux(const char* name, size_t length);
AuxRecord* LookupSymbolAux(const SymbolEntry* symbol);
// The name of a record for messages: the unit's name for the default ones.
std::string GetAuxRecordName(const AuxRecord* aux);

// Expands the record's template for the name into the buffer, always
// leaving room for the NUL; answers the length written.
size_t ExpandNameTemplate(const AuxRecord* aux, const char* name, size_t name_length, char* buffer,
                          size_t buffer_length);
// With the record named like the symbol, else DefaultAux.
size_t MakeExternalName(const SymbolEntry* symbol, char* buffer, size_t length);
// With LookupSymbolAux's record.
size_t BuildExternalName(const SymbolEntry* symbol, char* buffer, size_t length);

// Default libraries: kind '1' default, '9' named by a LIBRARY pragma; the
// text is the kind character followed by the name.
struct LibraryEntry {
    std::string text;
};
const std::vector<LibraryEntry>& LibraryList();
void AddLibraryName(const char* name, size_t length, char kind);

// INCLUDE dependencies, each path once, in the order first opened.
struct DependencyEntry {
    std::time_t time = 0;
    uint32_t packed_time = 0;  // as request 14 answers it
    std::string path;
};
const std::vector<DependencyEntry>& DependencyList();
// An INCLUDE file was opened: its full path and modification time are kept
// unless the path is listed or the time cannot be read.
void AddDependency(const char* path);
// A time as a packed DOS date and time; outside 1980 to 2107 the nearest end.
uint32_t PackDosTime(std::time_t time);

// ARRAY pragma names of the unit.
void AddPragmaName(const char* name, size_t length);
const std::vector<std::string>& PragmaNames();
void ClearPragmaNames();
