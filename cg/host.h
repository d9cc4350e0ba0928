// The Host family: everything the code generator, the back end and the
// object and debug writers ask of the FORTRAN layer.  The code generator is
// language-independent; what it needs to know about the program (a
// symbol's storage, names, calling conventions, file names, start-up
// symbols) it asks here, and its messages come back here.  These are plain
// functions, defined once by the FORTRAN layer (codegenif/) and by the test
// tools that drive the code generator alone with a fake host.
//
// The header stands alone: it is the contract between two libraries, so it
// includes nothing of either side.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Values that cross the interface

// A front-end symbol as the code generator holds it: a 32-bit handle of the
// FORTRAN layer (a unit's symbol, or a file-wide record: a COMMON block, a
// routine symbol, a shadow temporary), 0 for no symbol.  A dead handle is an
// internal fault of the layer.
using HostSym = uint32_t;
constexpr HostSym HOST_NO_SYMBOL = 0;

// A back handle: an even 32-bit handle of the code generator's record, or an
// odd tagged value while a name is being recorded.
using CgBackHandle = uint32_t;

// A register set: one bit per register, the encoding the pragmas and the
// code generator share.
using RegisterSet = uint32_t;

// A handle of the selected debug writer (a DWARF entry, a CodeView or native
// type index) and of a debug location description.
using HostDebugHandle = uint32_t;

// An argument or an answer of HostAuxInfo and HostMessage: by request a
// number, a handle that is handed back (a symbol, an aux record, a
// dependency or library entry, a segment id), or the address of a word, a
// set or a text that the FORTRAN layer owns.  0 is "none".
using HostValue = uintptr_t;

template <typename T>
inline T* HostValuePointer(HostValue value) {
    return reinterpret_cast<T*>(value);
}
template <typename T>
inline HostValue HostValueOf(const T* pointer) {
    return reinterpret_cast<HostValue>(pointer);
}

// ---------------------------------------------------------------------------
// Symbols

// Attribute bits of HostSymbolAttributes.  The FORTRAN answers are 0, 7 or 15
// for subprograms, 0x46 for COMMON blocks, and combinations of 0x02, 0x40,
// 0x80, 0x800 and 0x1000 for variables.
constexpr uint32_t HOST_ATTR_CODE = 0x00000001;         // a routine; direct calls kept
constexpr uint32_t HOST_ATTR_STATIC = 0x00000002;       // an address of its own
constexpr uint32_t HOST_ATTR_GLOBAL = 0x00000004;       // external linkage
constexpr uint32_t HOST_ATTR_IMPORTED = 0x00000008;     // referenced by its object-file name
constexpr uint32_t HOST_ATTR_READ_ONLY = 0x00000010;
constexpr uint32_t HOST_ATTR_MEMORY = 0x00000020;       // memory needed
constexpr uint32_t HOST_ATTR_ADDRESSABLE = 0x00000040;  // may be reached through a pointer
constexpr uint32_t HOST_ATTR_SCALAR = 0x00000080;       // a variable that is no array
constexpr uint32_t HOST_ATTR_UNIQUE = 0x00000100;       // UNIQUE code label
constexpr uint32_t HOST_ATTR_COMDAT = 0x00000200;
constexpr uint32_t HOST_ATTR_ADDRESS_TAKEN = 0x00000400;
constexpr uint32_t HOST_ATTR_VOLATILE = 0x00000800;
constexpr uint32_t HOST_ATTR_LOCAL_STATIC = 0x00001000;
constexpr uint32_t HOST_ATTR_DEFAULT_DATA = 0x00002000;
constexpr uint32_t HOST_ATTR_EXPORTED = 0x00004000;
constexpr uint32_t HOST_ATTR_IMPORT_NAME = 0x00008000;
constexpr uint32_t HOST_ATTR_20000 = 0x00020000;
constexpr uint32_t HOST_ATTR_ARTIFICIAL = 0x00040000;
constexpr uint32_t HOST_ATTR_THREAD_LOCAL = 0x00080000;  // far fix-up target in the 16-bit build
constexpr uint32_t HOST_ATTR_NO_PROLOGUE = 0x00100000;

// The attribute word; 0 for no symbol and for the unit's own symbol.
uint32_t HostSymbolAttributes(HostSym symbol);
// The segment id of the symbol's storage (a negative code-label number for a
// referenced external routine).
int HostSymbolSegment(HostSym symbol);
// The name as the debug writers show it: "*NULL*" for no symbol, "*MAGIC*"
// for a temporary that stands for no symbol, "FMAIN" for the main program.
// In a buffer of the layer, valid until the next call.
const char* HostSymbolName(HostSym symbol);
// The external name (in a buffer of the layer, valid until the next call)
// and through `pattern` its naming pattern ("*": the name is final).
const char* HostExternalName(HostSym symbol, const char** pattern);
// The lexical level of the routine that owns the symbol (always 0 here).
int HostSymbolLevel(HostSym symbol);
// The symbol's back handle, made on first use; for a routine its code
// label's handle.
CgBackHandle HostBackHandle(HostSym symbol);
// The type in which a parameter of type `cg_type` is passed to `routine`
// whose aux record is `aux`.
uint16_t HostParmType(HostSym routine, HostValue aux, uint16_t cg_type);
// Whether the routine gets stack-overflow checking.
bool HostStackCheck(HostSym routine);

// Debug types, built on first use.  `location` (may be null) is the
// symbol's location description; the answer may make it indirect.
HostDebugHandle HostDebugType(HostSym symbol, HostDebugHandle* location);
HostDebugHandle HostDebugResultType(HostSym symbol, HostDebugHandle* location);

// ---------------------------------------------------------------------------
// The compilation

// The file-name part of the compilation's base name.
const char* HostModuleName();
// The integer that stands for logical true.
int HostTrueValue();
// Asked first when memory runs out: true when anything was freed.
bool HostReleaseMemory();
// An inline expansion of `routine` ends (the FORTRAN layer replays nothing).
void HostExpandInline(HostSym routine);

// ---------------------------------------------------------------------------
// Auxiliary information

// Requests of HostAuxInfo, by number.  "aux" is a calling-convention record
// (as request 0 answers it); every request the layer does not know answers 0.
enum class HostAuxRequest : uint16_t {
    SymbolAux = 0,         // symbol -> its aux record
    InlineCode = 1,        // aux -> its inline code block (HOST_CODE_* header), or 0
    CallClass = 2,         // aux -> address of its 32-bit call-class word (HOST_CALL_*)
    ObjectFileName = 4,    // -> the object file's path (text)
    ParmRegisters = 5,     // aux -> address of its zero-ended RegisterSet list
    ReturnRegisters = 6,   // aux -> address of its `returns` set
    Request7 = 7,          // -> 9
    ModifiedRegisters = 8, // aux -> address of its `preserved` set
    SymbolShadow = 9,      // symbol -> the symbol, or for a variable its shadow temporary
    SourceFilePath = 10,   // -> the source file's full path (text)
    NextDependency = 13,   // dependency entry or 0 -> the next one, or 0
    DependencyTime = 14,   // dependency entry -> address of its packed DOS date and time
    DependencyName = 15,   // dependency entry -> address of its path (text)
    LanguageName = 16,     // -> "FORTRAN"
    DefaultResolution = 17,
    SharedAbbrevSymbol = 19,
    BaseTypesSymbol = 20,
    Accessibility = 21,
    CommonClassName = 29,  // segment id -> the COMMON segment's name (text), or 0
    CodeGroupName = 30,    // -> "" (no code group)
    DataGroupName = 32,    // -> "" (data group DGROUP)
    StartupName = 33,      // code 1..11 -> the required external name (text)
    LibraryText = 34,      // library entry -> address of its kind character, the name following
    NextStartupCode = 35,  // previous code (0 starts) -> the next code, 0 at the end
    NextLibrary = 36,      // library entry or 0 -> the next one, or 0
    StructReturnRegisters = 37,  // aux -> address of its `struct_return` set
    UsesFloatingPoint = 38,      // notes that the module uses floating point -> 0
    FpuRegisterCount = 40,       // -> 4 or 8
    CodeAlignment = 41,          // -> address of the code-alignment record (count, bytes)
    HookAreaSize = 42,
    LinkerReference = 47,
    LinkerReferenceFirst = 48,  // symbol -> the first entry of its chain, or 0
    LinkerReferenceNext = 49,   // entry -> the next one, or 0
    SegmentRegister = 50,
    QualifiedName = 51,
    ProfileRecord = 52,
    ProfileSegment = 53,
};

HostValue HostAuxInfo(HostValue handle, HostAuxRequest request);

// The code-alignment record of request 41: a count, then that many bytes.
constexpr size_t HOST_CODE_ALIGNMENT_SIZE = 10;

// Call-class bits of an aux record (request 2).
constexpr uint32_t HOST_CALL_SOURCE_ORDER = 0x00000001;  // parameters in source order
constexpr uint32_t HOST_CALL_ABORTS = 0x00000002;        // the callee does not return
constexpr uint32_t HOST_CALL_BIND_CODE = 0x00000008;     // handle bound to the code segment
constexpr uint32_t HOST_CALL_CALLER_POPS = 0x00000100;
constexpr uint32_t HOST_CALL_EXPORT = 0x00000200;
constexpr uint32_t HOST_CALL_RETURN_REGS = 0x00000400;
constexpr uint32_t HOST_CALL_STRUCT_REG = 0x00000800;
constexpr uint32_t HOST_CALL_FAR = 0x00001000;
constexpr uint32_t HOST_CALL_PARM_LOADDS = 0x00004000;
constexpr uint32_t HOST_CALL_LOADDS = 0x00008000;
constexpr uint32_t HOST_CALL_MODIFY_EXACT = 0x00010000;
constexpr uint32_t HOST_CALL_NO_8087_RETURN = 0x00020000;
constexpr uint32_t HOST_CALL_STRUCT_FLOAT = 0x00040000;
constexpr uint32_t HOST_CALL_MODIFY_NOMEMORY = 0x00080000;
constexpr uint32_t HOST_CALL_PARM_NOMEMORY = 0x00100000;
constexpr uint32_t HOST_CALL_STRUCT_STRUCT = 0x00200000;
constexpr uint32_t HOST_CALL_STRUCT_ROUTINE = 0x00400000;
constexpr uint32_t HOST_CALL_OF_OPTION = 0x01000000;
constexpr uint32_t HOST_CALL_CALLS_FAR16 = 0x10000000;
constexpr uint32_t HOST_CALL_FAR16 = 0x40000000;

// The inline code block (request 1): a 32-bit header, then the bytes.
constexpr uint32_t HOST_CODE_LENGTH_MASK = 0x7FFFFFFF;
constexpr uint32_t HOST_CODE_HAS_ESCAPES = 0x80000000;  // 0xFF escapes among the bytes

// Typed views of the requests that answer addresses.
inline uint32_t* HostAuxCallClass(HostValue aux) {
    return HostValuePointer<uint32_t>(HostAuxInfo(aux, HostAuxRequest::CallClass));
}
inline const RegisterSet* HostAuxRegisterSet(HostValue aux, HostAuxRequest request) {
    return HostValuePointer<const RegisterSet>(HostAuxInfo(aux, request));
}
inline const char* HostAuxText(HostValue handle, HostAuxRequest request) {
    return HostValuePointer<const char>(HostAuxInfo(handle, request));
}

// ---------------------------------------------------------------------------
// Messages

// Kinds of HostMessage, with what the argument is.
enum class HostMessageKind : uint16_t {
    CodeSize = 1,             // number: the module's code size
    DataSize = 2,             // number: the module's data size
    Error = 3,                // text: an error, compilation going on
    Fatal = 4,                // text: "fatal: ...", the compilation is abandoned
    ParmIncompatible = 6,     // number: the argument's position
    BadReturnRegister = 7,    // symbol: the routine
    LowMemoryRoutine = 8,     // symbol: the routine generated block by block
    LowMemoryScoreboard = 9,  // symbol: the routine whose scoreboarding was abandoned
    LowMemoryModule = 10,     // none: once per compilation
    InternalError = 11,       // number: the internal error
    IllegalModify = 12,       // symbol: the routine
    Progress = 14,            // none: a progress tick
    LowMemory16 = 16,         // symbol: the routine
    SegmentOverrideDropped = 17,  // symbol: the current routine
};

void HostMessage(HostMessageKind kind, HostValue argument);
inline void HostMessageText(HostMessageKind kind, const char* text) {
    HostMessage(kind, HostValueOf(text));
}

// The code generator's fatal error ("Out of memory", a break): marks the
// object file for deletion, reports the text as kind 4 and leaves the
// compilation through its protected call.
[[noreturn]] void HostFatalError(const char* text);
