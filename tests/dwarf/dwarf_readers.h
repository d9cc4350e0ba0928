// Runs the standard DWARF readers on the test client's objects and turns
// what they print into one neutral form, so that the tests compare numbers
// (tags, attributes, values) whichever reader decoded them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.h"

// Numbers of the DWARF 2 names the tests use: TAG_base_type, AT_name, ...
enum : uint32_t {
#define DWARF_NAME(kind, name, value) kind##_##name = value,
#include "dwarf/dwarf_names.def"
#undef DWARF_NAME
};

// The number of a full DWARF name ("DW_AT_name"); -1 when unknown.
int64_t DwarfNameNumber(const std::string& name);

// The reader's path found on PATH; empty when it is not there.
std::string FindTool(const std::string& name);
bool HaveTool(const std::string& name);
// Runs a reader found on PATH (status -1 when there is none).
RunResult RunTool(std::vector<std::string> argv);

// An attribute as decoded: attribute -1 stands for a vendor-range attribute
// that the reader calls by a name of its own.  Values: strings as they
// are, numbers in decimal, blocks as "[03 00 10 00 00]" ("[?]" when the
// reader shows only decoded operations), references as "@NAME" (the
// referenced entry's DW_AT_name), "@#k" (the k-th entry of the unit when it
// has no name), "@null" (a null entry) or "@?0xOFFSET"; "*" where the reader
// shows something else (llvm-dwarfdump's file names for decl_file).
struct DecodedAttr {
    int64_t attribute;
    std::string form;  // llvm-dwarfdump only: the form the value was read in
    std::string value;
    std::string raw;  // the value as the reader printed it
};

struct DecodedDie {
    uint64_t offset = 0;
    int depth = 0;
    uint32_t code = 0;  // 0: a null entry
    int64_t tag = 0;    // -1: a vendor tag the reader calls by a name of its own
    std::vector<DecodedAttr> attrs;
};

struct DecodedInfo {
    bool ok = false;
    std::string output;            // the reader's full output, for failure messages
    std::vector<DecodedDie> dies;  // every unit, null entries included
};

// readelf's warnings and errors, but for the one the library's design
// makes when a section holds several units: each unit ends in a null entry
// of the top level, which readelf calls a bogus end-of-siblings marker when
// another unit follows (it needs the info dump in run.out to tell).
std::vector<std::string> ReadelfWarnings(const RunResult& run);

DecodedInfo ReadInfoWithReadelf(const std::string& object);
DecodedInfo ReadInfoWithLlvm(const std::string& object);

// One entry on one line in the form of the tests' expectations,
// "base_type 8: name=INTEGER; encoding=5; byte_size=4".
std::string DescribeDie(const DecodedDie& die);

// The dies of the info that are not null entries and come after the first
// die with the given name (the fixture's marker), at any depth.
std::vector<DecodedDie> DiesAfter(const DecodedInfo& info, const std::string& marker);
