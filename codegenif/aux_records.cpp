// Aux records and the pragma lists; see aux_records.h.
#include "codegenif/aux_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <list>

#include "codegenif/inline_assembler.h"
#include "codegenif/inline_routines.h"
#include "codegenif/pragmas.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/unit_codegen.h"
#include "frontend/constant_folding.h"
#include "frontend/intrinsics.h"
#include "frontend/options.h"
#include "frontend/symbol_table.h"

AuxRecord DefaultAux;
AuxRecord MainProgramAux;

namespace {

constexpr RegisterSet kParmRegisters = REG_EAX | REG_EBX | REG_ECX | REG_EDX;

AuxRecord MakeBuiltin(uint32_t call_class, std::vector<RegisterSet> parms,
                      RegisterSet struct_return, const char* name_template,
                      std::vector<uint16_t> arguments) {
    AuxRecord r;
    r.call_class = call_class;
    r.parms = std::move(parms);
    r.struct_return = struct_return;
    r.name_template = name_template;
    r.arg_attributes = std::move(arguments);
    return r;
}

// Indexed by BuiltinAux.
std::array<AuxRecord, 10> BuildBuiltins() {
    const std::vector<RegisterSet> regs{kParmRegisters, 0};
    const std::vector<RegisterSet> regs87{kParmRegisters | REG_8087, 0};
    const std::vector<RegisterSet> stack{0};
    return {
        MakeBuiltin(0x00000001, regs, REG_ESI, "*", {}),
        MakeBuiltin(0x00180000, regs87, REG_ESI, "RT@*", {}),
        MakeBuiltin(0x00180002, regs87, REG_ESI, "RT@*", {}),
        MakeBuiltin(0x00180100, stack, REG_ESI, "RT@*", {}),
        MakeBuiltin(0x00180000, regs87, REG_ESI, "RT@*", {}),
        MakeBuiltin(0x00180001, regs, 0, "IF@X*", {}),
        MakeBuiltin(0x00180001, regs87, 0, "IF@*", {ARG_VALUE}),
        MakeBuiltin(0x00180001, regs87, 0, "IF@*", {ARG_DESCRIPTOR}),
        MakeBuiltin(0x00180001, regs87, 0, "IF@X*", {}),
        MakeBuiltin(0x00180101, stack, 0, "IF@X*", {ARG_VALUE}),
    };
}

std::array<AuxRecord, 10> builtins = BuildBuiltins();
std::list<AuxRecord> aux_list;  // pragma records, newest first
std::vector<LibraryEntry> libraries;
std::vector<DependencyEntry> dependencies;
std::vector<std::string> pragma_names;

bool SameNameIgnoringCase(const std::string& a, const char* b, size_t length) {
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The option adjustments of the built-in default (and, with SC, of the
// other built-in records).
void AdjustBuiltins() {
    builtins = BuildBuiltins();
    AuxRecord& def = builtins[static_cast<int>(BuiltinAux::Default)];
    uint32_t cg = Options.codegen;
    if (!(cg & CG_SR)) {
        if (!(cg & (CG_MF | CG_MS | CG_MM))) def.preserved &= ~REG_DS;
        if (!(cg & CG_MF)) def.preserved &= ~REG_ES;
        if (!(cg & CG_MF) || (cg & CG_FSFLOATS)) def.preserved &= ~REG_FS;
        if (cg & CG_GSFLOATS) def.preserved &= ~REG_GS;
    }
    if (Options.optimise & OPT_OF) def.call_class |= HOST_CALL_OF_OPTION;
    if (cg & CG_SC) {
        AuxRecord& passed = builtins[static_cast<int>(BuiltinAux::IntrinsicPassed)];
        for (AuxRecord* r : {&def, &passed}) {
            r->parms = {0};
            r->call_class |= 0x00020100;
        }
        def.preserved &= 0xF200FF0C;
        for (size_t i = 1; i < builtins.size(); ++i) builtins[i].preserved &= ~REG_8087;
    }
}

// The conventions every file knows by name, parsed as stored.
constexpr const char* kBuiltinPragmas[] = {
    "aux __syscall \"*\"parm caller []value struct struct caller []modify [eax ecx edx]",
    "aux __stdcall \"_*@#\"parm routine []value struct []modify [eax ecx edx]",
    "aux __pascal \"^\"parm reverse routine []value struct float struct caller []modify [eax ebx "
    "ecx edx]",
    "aux __cdecl \"_*\"parm caller loadds []value struct float struct routine [eax]modify [eax "
    "ebx ecx edx]",
};

int AsmCpuOption() {
    static constexpr std::pair<uint32_t, int> kLevels[] = {
        {FP_CPU6, 6}, {FP_CPU5, 5}, {FP_CPU4, 4}, {FP_CPU3, 3}};
    for (auto [bit, level] : kLevels)
        if (Options.fpu & bit) return level;
    return 0;
}

}  // namespace

AuxRecord* BuiltinAuxRecord(BuiltinAux which) {
    return &builtins[static_cast<int>(which)];
}

void InitPragmas() {
    AsmInit(AsmCpuOption(), (Options.fpu & (FP_FPI | FP_FPI87)) != 0, 1);
    aux_list.clear();
    libraries.clear();
    dependencies.clear();
    pragma_names.clear();
    AdjustBuiltins();
    DefaultAux = builtins[0];
    MainProgramAux = builtins[0];
    for (const char* text : kBuiltinPragmas) ParsePragma(text);
}

void ClearPragmaNames() {
    pragma_names.clear();
}

void (*PragmaRecordsEndHook)() = nullptr;

std::vector<const AuxRecord*> PragmaAuxRecords() {
    std::vector<const AuxRecord*> records;
    for (const AuxRecord& r : aux_list) records.push_back(&r);
    return records;
}

void FreePragmaRecords() {
    if (PragmaRecordsEndHook) PragmaRecordsEndHook();
    ForgetInlineRoutines();
    aux_list.clear();
    DefaultAux = builtins[0];
    libraries.clear();
    libraries.shrink_to_fit();
    dependencies.clear();
    dependencies.shrink_to_fit();
    pragma_names.clear();
    AsmReleaseState();
}

AuxRecord* FindPragmaAux(const char* name, size_t length) {
    for (AuxRecord& r : aux_list)
        if (SameNameIgnoringCase(r.name, name, length)) return &r;
    return nullptr;
}

AuxRecord* FindOrAddPragmaAux(const char* name, size_t length) {
    if (AuxRecord* r = FindPragmaAux(name, length)) return r;
    aux_list.push_front(DefaultAux);
    aux_list.front().name.assign(name, std::min<size_t>(length, kMaxNameLength));
    return &aux_list.front();
}

AuxRecord* LookupSymbolAux(const SymbolEntry* symbol) {
    if (!symbol) return &DefaultAux;
    std::string name = SymbolName(symbol);
    if (ClassOf(symbol) == SY_SUBPROGRAM) {
        if (symbol->flags & SP_INTRINSIC) {
            // The detail word also holds the latest reference's argument count.
            int number = IntrinsicNumberOf(symbol);
            if (number >= 0 && number < static_cast<int>(kIntrinsicCount)) {
                if ((IntrinsicTable[number].flags & 0x03) == 0x03)
                    return BuiltinAuxRecord(BuiltinAux::IntrinsicStack);
                bool passed = (symbol->flags & SP_PASSED) != 0;
                if (IntrinsicResultType(number) == TY_CHARACTER)
                    return BuiltinAuxRecord(passed && !(Options.general & GEN_DESCRIPTOR)
                                                ? BuiltinAux::IntrinsicCharPassed
                                                : BuiltinAux::IntrinsicChar);
                return BuiltinAuxRecord(passed ? BuiltinAux::IntrinsicPassed
                                               : BuiltinAux::Intrinsic);
            }
        }
        if (AuxRecord* runtime = FindRuntimeRoutineAux(symbol)) return runtime;
        if ((symbol->flags & SP_KIND_MASK) == SP_PROGRAM) return &MainProgramAux;
    }
    if (AuxRecord* r = FindPragmaAux(name.data(), name.size())) return r;
    return &DefaultAux;
}

std::string GetAuxRecordName(const AuxRecord* aux) {
    if (aux == &DefaultAux || aux == BuiltinAuxRecord(BuiltinAux::Default)) {
        const SymbolEntry* unit = UnitSymbol();
        return unit ? SymbolName(unit) : "";
    }
    return aux ? aux->name : "";
}

size_t ExpandNameTemplate(const AuxRecord* aux, const char* name, size_t name_length, char* buffer,
                          size_t buffer_length) {
    if (buffer_length == 0) return 0;
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < buffer_length) buffer[n++] = c;
    };
    const std::string& pattern = aux ? aux->name_template : std::string("*");
    for (char c : pattern) {
        if (c == '*' || c == '^') {
            for (size_t i = 0; i < name_length; ++i) put(name[i]);
        } else if (c == '!') {
            for (size_t i = 0; i < name_length; ++i)
                put(static_cast<char>(std::tolower(static_cast<unsigned char>(name[i]))));
        } else if (c == '#') {
            uint32_t bytes = 0;
            for (uint16_t a : aux->arg_attributes) {
                if (a & (ARG_SIZE_1 | ARG_SIZE_2 | ARG_SIZE_4))
                    bytes += 4;
                else if (a & ARG_SIZE_8)
                    bytes += 8;
                else if (a & 0x0800)
                    bytes += 16;
                else if (a & ARG_REFERENCE)
                    bytes += 4;
            }
            for (char d : std::to_string(bytes)) put(d);
        } else {
            put(c);
        }
    }
    buffer[n] = '\0';
    return n;
}

size_t MakeExternalName(const SymbolEntry* symbol, char* buffer, size_t length) {
    std::string name = SymbolName(symbol);
    const AuxRecord* aux = FindPragmaAux(name.data(), name.size());
    return ExpandNameTemplate(aux ? aux : &DefaultAux, name.data(), name.size(), buffer, length);
}

size_t BuildExternalName(const SymbolEntry* symbol, char* buffer, size_t length) {
    std::string name = SymbolName(symbol);
    return ExpandNameTemplate(LookupSymbolAux(symbol), name.data(), name.size(), buffer, length);
}

// ---- lists -----------------------------------------------------------------------------

const std::vector<LibraryEntry>& LibraryList() {
    return libraries;
}

void AddLibraryName(const char* name, size_t length, char kind) {
    if (!(Options.general & GEN_LIBINFO)) return;
    std::string text(name, length);
    for (const LibraryEntry& e : libraries)
        if (e.text.compare(1, std::string::npos, text) == 0) return;
    libraries.push_back(LibraryEntry{std::string(1, kind) + text});
}

void AddDefaultLibraries() {
    bool sc = (Options.codegen & CG_SC) != 0;
    auto add = [](const char* name) { AddLibraryName(name, std::strlen(name), '1'); };
    if (Options.fpu & FP_FPC) {
        add(sc ? "frtls" : "frtl");
        add(sc ? "mlib3s" : "mlib3r");
    } else {
        add(sc ? "frtl7s" : "frtl7");
        add(sc ? "mlib387s" : "mlib387r");
    }
    add(sc ? "crtl3s" : "crtl3r");
    if (Options.general & GEN_RESOURCES) add(sc ? "zresfs" : "zresf");
    if (Options.fpu & FP_FPI)
        add("fpe387");
    else if (Options.fpu & FP_FPI87)
        add("nofpe387");
}

const std::vector<DependencyEntry>& DependencyList() {
    return dependencies;
}

void AddDependency(const char* path) {
    if (!path || !*path) return;
    for (const DependencyEntry& e : dependencies)
        if (e.path == path) return;
    struct stat st;
    if (::stat(path, &st) != 0) return;
    // A path longer than the historic 143 characters is kept whole.
    dependencies.push_back(DependencyEntry{st.st_mtime, PackDosTime(st.st_mtime), path});
}

uint32_t PackDosTime(std::time_t time) {
    std::tm t{};
    if (!localtime_r(&time, &t)) return 0;
    int year = t.tm_year + 1900;
    if (year < 1980) return (0u << 25) | (1u << 21) | (1u << 16);
    if (year > 2107)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return (static_cast<uint32_t>(year - 1980) << 25) |
           (static_cast<uint32_t>(t.tm_mon + 1) << 21) | (static_cast<uint32_t>(t.tm_mday) << 16) |
           (static_cast<uint32_t>(t.tm_hour) << 11) | (static_cast<uint32_t>(t.tm_min) << 5) |
           static_cast<uint32_t>(t.tm_sec / 2);
}

void AddPragmaName(const char* name, size_t length) {
    std::string text(name, length);
    if (std::find(pragma_names.begin(), pragma_names.end(), text) == pragma_names.end())
        pragma_names.push_back(text);
}

const std::vector<std::string>& PragmaNames() {
    return pragma_names;
}
