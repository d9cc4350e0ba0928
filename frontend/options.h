// The option words and option values of a compilation, and the option
// table that sets them.
#pragma once

#include <cstdint>
#include <string>

// General word.
enum : uint32_t {
    GEN_PRINT = 0x1,
    GEN_TYPE = 0x2,
    GEN_LIST = 0x4,
    GEN_ERRORFILE = 0x8,
    GEN_INCLIST = 0x10,
    GEN_EXTENSIONS = 0x20,
    GEN_WARNINGS = 0x40,
    GEN_TERMINAL = 0x80,
    GEN_EXPLICIT = 0x100,
    GEN_REFERENCE = 0x200,
    GEN_SHORT = 0x400,
    GEN_LFWITHFF = 0x800,
    GEN_FORMAT = 0x1000,
    GEN_WILD = 0x2000,
    GEN_CHINESE = 0x4000,
    GEN_JAPANESE = 0x8000,
    GEN_KOREAN = 0x10000,
    GEN_DEPENDENCY = 0x20000,
    GEN_RESOURCES = 0x40000,
    GEN_CC = 0x80000,
    GEN_QUIET = 0x100000,
    GEN_BROWSE = 0x200000,  // no option sets it
    GEN_XFLOAT = 0x400000,
    GEN_SEPCOMMA = 0x800000,
    GEN_IPROMOTE = 0x1000000,
    GEN_TRACE = 0x2000000,
    GEN_BOUNDS = 0x4000000,
    GEN_DESCRIPTOR = 0x8000000,
    GEN_AUTOMATIC = 0x10000000,
    GEN_SAVE = 0x20000000,
    GEN_LIBINFO = 0x40000000,
    GEN_SYNTAX = 0x80000000,
};

// Code-generation word.
enum : uint32_t {
    CG_D1 = 0x1,
    CG_D2 = 0x2,
    CG_STACK = 0x4,
    CG_CODE = 0x8,
    CG_SC = 0x10,
    CG_SR = 0x20,
    CG_FSFLOATS = 0x40,
    CG_GSFLOATS = 0x80,
    CG_ML = 0x200,
    CG_MM = 0x400,
    CG_MF = 0x1000,
    CG_MS = 0x2000,
    CG_MC = 0x4000,
    CG_EZ = 0x8000,
    CG_BD = 0x10000,
    CG_BM = 0x20000,
    CG_SG = 0x40000,
    CG_BW = 0x80000,
    CG_WINDOWS = 0x100000,
    CG_ALIGN = 0x200000,
    CG_HC = 0x400000,
    CG_HD = 0x800000,
    CG_HW = 0x1000000,
    CG_MANGLE = 0x2000000,
    CG_LGC = 0x40000000,
};

// Floating-point and processor word.
enum : uint32_t {
    FP_FPR = 0x1,
    FP_FPD = 0x2,
    FP_FPC = 0x4,
    FP_FPI = 0x8,
    FP_FPI87 = 0x10,
    FP_FP2 = 0x20,
    FP_FP3 = 0x40,
    FP_FP5 = 0x80,
    FP_FP6 = 0x100,
    FP_CPU3 = 0x1000,
    FP_CPU4 = 0x2000,
    FP_CPU5 = 0x4000,
    FP_CPU6 = 0x8000,
};

// Optimisation word.
enum : uint32_t {
    OPT_OL = 0x1,
    OPT_OD = 0x2,
    OPT_OS = 0x4,
    OPT_OT = 0x8,
    OPT_OP = 0x10,
    OPT_OC = 0x20,
    OPT_OM = 0x40,
    OPT_OF = 0x80,
    OPT_OR = 0x100,
    OPT_OB = 0x200,
    OPT_OI = 0x400,
    OPT_ON = 0x800,
    OPT_OLPLUS = 0x1000,
    OPT_ODO = 0x2000,
    OPT_OBP = 0x4000,
    OPT_OK = 0x8000,
    OPT_OH = 0x10000,
};

// Flags of an option-table row.
enum : uint8_t {
    OF_OPTION = 0x01,      // every row that is an option
    OF_DIRECTIVE = 0x02,   // may be given on a compiler directive line
    OF_HEADING = 0x04,     // a heading of the usage list, never matched
    OF_VALUE = 0x08,       // takes "=" or "#" and a value
    OF_CODEGEN = 0x10,     // sets the code-generation word
    OF_SHOW_CLEAR = 0x20,  // the "Options:" line shows it when its bits are clear
    OF_FPU = 0x40,         // sets the floating-point and processor word
    OF_OPTIMISE = 0x80,    // sets the optimisation word
};

// The kind of value of a value row (its value column).
enum : uint32_t {
    VK_MACRO = 2,
    VK_THRESHOLD = 3,
    VK_OBJECT = 4,
    VK_INCPATH = 8,
};

struct OptionEntry;
// Called with the row and either the NO flag or the value text.
using OptionHandler = void (*)(const OptionEntry& row, bool no, const char* value);

struct OptionEntry {
    const char* name;  // upper case: the shortest abbreviation; "" on a heading
    uint16_t help;     // message number of the usage-list text; 0: not listed
    uint8_t flags;
    uint32_t value;  // the bits set, or the kind of value
    OptionHandler handler;
};

// The option table in usage-list order, headings included.
extern const OptionEntry OptionTable[];
extern const int OptionTableSize;

// The first row the text names, or null; *no tells whether the text began
// with "NO" (in any case), which is skipped before matching.
const OptionEntry* FindOption(const char* text, bool* no);

struct OptionWords {
    uint32_t general;          // current copy, read by every Part
    uint32_t pending_general;  // the copy option handlers change
    uint32_t codegen;
    uint32_t fpu;
    uint32_t optimise;
};

extern OptionWords Options;
extern bool IncludePathSet;
extern std::string IncludePath;  // directories joined by ";"
extern bool ObjectFileNameSet;
extern std::string ObjectFileName;
extern uint32_t DataThreshold;
extern int LineLength;  // 72 or 132

// Defaults of the run; also selects the English character set.
void SetDefaultOptions();
// Applies one option text of the command line (without its "-" or "/").
void ApplyCommandOption(const char* text);
// Applies the options of a compiler directive line (the text behind "$").
void ApplyDirectiveOptions(const char* text);
// Writes the "Options:" line into the listing.
void WriteOptionsLine();
// The two-column option list of the usage screen.
void PrintOptionList();
// Releases the include-path text at the end of the file's compilation.
void FreeIncludePath();
