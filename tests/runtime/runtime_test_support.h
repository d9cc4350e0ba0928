// Callers of the run-time library that follow the generated code's
// protocol, for the tests: a statement is its specifier calls, the
// statement call, the item calls and EndIO.  Strings passed stay alive in
// the caller for the statement's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/runtime/runtime_io.h"

inline CharDescriptor Desc(std::string& s) {
    return {s.data(), static_cast<uint32_t>(s.size())};
}

// Opens unit on path with the given specifiers ("STATUS", "OLD", ...).
inline int32_t OpenUnit(int32_t unit, std::string path, std::vector<std::string> specs = {},
                        int32_t recl = 0) {
    CharDescriptor file = Desc(path);
    std::vector<CharDescriptor> values;
    values.reserve(specs.size());
    SetUnit(unit);
    SetFile(&file);
    for (size_t i = 0; i + 1 < specs.size(); i += 2) {
        values.push_back(Desc(specs[i + 1]));
        const CharDescriptor* v = &values.back();
        const std::string& k = specs[i];
        if (k == "STATUS") SetStat(v);
        if (k == "ACCESS") SetAcc(v);
        if (k == "FORM") SetForm(v);
        if (k == "BLANK") SetBlnk(v);
        if (k == "ACTION") SetAction(v);
    }
    if (recl) SetRecl(recl);
    int32_t status = IOOpen();
    EndIO();
    return status;
}

inline int32_t CloseUnit(int32_t unit, std::string status = "") {
    CharDescriptor s = Desc(status);
    SetUnit(unit);
    if (!status.empty()) SetStat(&s);
    int32_t r = IOClose();
    EndIO();
    return r;
}

// A test directory's file, whole.
std::string ReadWhole(const std::string& path);
