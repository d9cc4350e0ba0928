// ic_dump: the compiler with a code-generation hook that prints each
// unit's intermediate code decoded and checks its shape.  A test tool, not
// an option of the compiler.
//
//   ic_dump [--layout] [--trace] [--fatal-in-unit=N] [--break-in-unit=N]
//           [--aux-args=NAME:ATTR,...] <compiler arguments>
//
// Per unit it prints "unit NAME", whether the swap file exists, the
// decoded stream and any fault (with --layout then the unit's storage
// layout, structures and named constants); the exit status is the compiler's, or 100
// when a stream had faults.  --fatal-in-unit raises a fatal error from the
// hook of unit N, --break-in-unit the break key.  --trace prints instead the
// stand-in code generator's trace of the replay (the streams are not
// printed); a fault of the trace makes the exit status 100 too.
// --aux-args gives the routine NAME an aux record with these argument
// attributes (value, reference, data), as an AUX pragma with a PARM list
// would, until the compiler reads pragmas.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fake_gen/fake_gen.h"
#include "codegenif/aux_records.h"
#include "codegenif/host_callbacks.h"
#include "codegenif/replay.h"
#include "codegenif/unit_codegen.h"
#include "frontend/command_line.h"
#include "frontend/ic_buffer.h"
#include "frontend/symbol_table.h"
#include "platform/platform.h"
#include "tools/ic_decoder.h"

namespace {

int fatal_unit = 0, break_unit = 0, units = 0;
bool faulty = false;
bool layout = false;
bool trace = false;
std::vector<std::string> aux_args;

// NAME:ATTR,... into the pragma records (made again for every unit: the
// records go at the end of each file).
void AddAuxArgumentRecords() {
    for (const std::string& request : aux_args) {
        size_t colon = request.find(':');
        std::string name = request.substr(0, colon);
        AuxRecord* aux = FindOrAddPragmaAux(name.data(), name.size());
        aux->arg_attributes.clear();
        std::string list = colon == std::string::npos ? "" : request.substr(colon + 1);
        for (size_t at = 0; at <= list.size();) {
            size_t comma = std::min(list.find(',', at), list.size());
            std::string word = list.substr(at, comma - at);
            aux->arg_attributes.push_back(word == "value"  ? ARG_VALUE
                                          : word == "data" ? ARG_DATA
                                                           : ARG_REFERENCE);
            at = comma + 1;
        }
    }
}

bool OptionValue(const char* arg, const char* name, int* value) {
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return false;
    *value = std::atoi(arg + n);
    return true;
}

void DumpUnit() {
    ++units;
    AddAuxArgumentRecords();
    if (trace) {
        SymbolEntry* unit = UnitSymbol();
        FakeGenNote(std::string("unit ") + (unit ? SymbolName(unit) : "?"));
        if (units == break_unit) plat::RaiseBreakFlag();
        if (units == fatal_unit) HostFatalError("stopped by the test hook");
        return;
    }
    SymbolEntry* unit = UnitSymbol();
    std::printf("unit %s\n", unit ? SymbolName(unit).c_str() : "?");
    // The stream keeps the name in its DOS form.
    std::string path = UnitIcStream.name;
    for (char& c : path)
        if (c == '\\') c = '/';
    struct stat st;
    bool present = UnitIcStream.handle >= 0 && ::lstat(path.c_str(), &st) == 0;
    std::string base = UnitIcStream.name.substr(UnitIcStream.name.find_last_of("\\/") + 1);
    std::printf("swap file %s\n", present ? base.c_str() : "missing");
    IcDecoded d = DecodeUnitStream();
    std::fputs(d.listing.c_str(), stdout);
    for (const std::string& f : d.faults) std::printf("fault: %s\n", f.c_str());
    if (layout) std::fputs(DumpUnitLayout().c_str(), stdout);
    if (!d.faults.empty()) faulty = true;
    std::fflush(stdout);
    if (units == break_unit) plat::RaiseBreakFlag();
    if (units == fatal_unit) HostFatalError("stopped by the test hook");
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

void DumpRecord(const char* name, const AuxRecord& r) {
    std::string line = std::string("aux ") + name + " call_class=" + Hex(r.call_class) +
                       " preserved=" + Hex(r.preserved) + " returns=" + Hex(r.returns) + " parms=[";
    for (size_t i = 0; i < r.parms.size(); ++i) line += (i ? " " : "") + Hex(r.parms[i]);
    line += "] struct_return=" + Hex(r.struct_return) + " template=\"" + r.name_template +
            "\" args=[";
    for (size_t i = 0; i < r.arg_attributes.size(); ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%s%04X", i ? " " : "", r.arg_attributes[i]);
        line += text;
    }
    line += "] code=";
    // The bytes behind the 4-byte header.
    for (size_t i = 4; i < r.code.size(); ++i) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", r.code[i]);
        line += text;
    }
    if (r.code.empty()) line += "none";
    std::printf("%s\n", line.c_str());
}

// The record's name as DumpRecords prints it.
std::string AuxRecordName(uintptr_t aux) {
    const auto* record = reinterpret_cast<const AuxRecord*>(aux);
    if (!record) return "none";
    if (record == &DefaultAux) return "DEFAULT";
    if (record == &MainProgramAux) return "(main program)";
    static const char* const kBuiltins[] = {"(built-in default)", "(run-time)", "(run-time, aborts)",
                                            "(run-time, caller)", "(run-time I/O)", "(intrinsic passed)",
                                            "(intrinsic)", "(CHARACTER intrinsic)",
                                            "(CHARACTER intrinsic passed)", "(intrinsic, stack)"};
    for (int k = 0; k < static_cast<int>(std::size(kBuiltins)); ++k)
        if (record == BuiltinAuxRecord(static_cast<BuiltinAux>(k))) return kBuiltins[k];
    return record->name;
}

// After the file: the default, the main program's and every pragma record.
void DumpRecords() {
    DumpRecord("DEFAULT", DefaultAux);
    DumpRecord("(main program)", MainProgramAux);
    std::vector<const AuxRecord*> records = PragmaAuxRecords();
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        DumpRecord((*it)->name.c_str(), **it);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (OptionValue(argv[i], "--fatal-in-unit=", &fatal_unit) ||
            OptionValue(argv[i], "--break-in-unit=", &break_unit))
            continue;
        if (std::strncmp(argv[i], "--aux-args=", 11) == 0) {
            aux_args.push_back(argv[i] + 11);
            continue;
        }
        if (std::strcmp(argv[i], "--layout") == 0) {
            layout = true;
            continue;
        }
        if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    UnitCodegenHook = DumpUnit;
    if (trace) {
        FakeGenSetTrace(stdout);
        FakeGenSetAuxNamer(AuxRecordName);
        PragmaRecordsEndHook = DumpRecords;
        ReplayStandInHook = [](uint16_t opcode) {
            FakeGenFault("stand-in handler of opcode " + std::to_string(opcode) + " " +
                         IcOpcodeName(opcode) + ": the rest of the unit is not replayed");
        };
    }
    int status = CompilerMain(static_cast<int>(args.size()) - 1, args.data());
    if (trace && FakeGenFaultCount() > 0) faulty = true;
    return faulty ? 100 : status;
}
