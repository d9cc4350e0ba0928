// Symbol handles of the code generator; see symbol_refs.h.
#include "codegenif/symbol_refs.h"

#include <unordered_map>
#include <vector>

#include "frontend/diagnostics.h"
#include "frontend/ic_writer.h"
#include "frontend/symbol_table.h"

namespace {

constexpr HostSym kFileBit = 0x80000000u;
std::vector<const SymbolHead*> file_records;
std::unordered_map<const SymbolHead*, HostSym> file_ref_of;

// Internal error number of a dead symbol handle.
constexpr int kDeadSymbolHandle = 901;

}  // namespace

HostSym UnitSymbolRef(const SymbolHead* symbol) {
    return IcHandleOfSymbol(symbol);
}

HostSym FileSymbolRef(const SymbolHead* symbol) {
    if (!symbol) return HOST_NO_SYMBOL;
    // One lookup serves both cases: a known symbol keeps its handle, and a new one gets its place
    // in file_records counted from 1. The first handle is 0x80000001, the second 0x80000002.
    auto [it, added] = file_ref_of.emplace(symbol, 0);
    if (added) {
        file_records.push_back(symbol);
        it->second = static_cast<HostSym>(file_records.size()) | kFileBit;
    }
    return it->second;
}

SymbolHead* SymbolOfRef(HostSym ref) {
    if (ref == HOST_NO_SYMBOL) return nullptr;
    if (ref & kFileBit) {
        // Undoes the count from 1. For the bare top bit the subtraction wraps to a huge index,
        // which the bound check turns down.
        size_t index = (ref & ~kFileBit) - 1;
        if (index < file_records.size()) return const_cast<SymbolHead*>(file_records[index]);
    } else {
        IcRecordRef r = IcRecordOfHandle(ref);
        if (r.kind == IcRecordKind::SYMBOL || r.kind == IcRecordKind::TEMP)
            return static_cast<SymbolHead*>(const_cast<void*>(r.record));
    }
    ReportError(msg::CP_05, kDeadSymbolHandle);
    return nullptr;
}

void ReleaseFileSymbolRefs() {
    // Both containers are emptied together, since new handles are numbered by the length of
    // file_records.
    file_records.clear();
    file_ref_of.clear();
}
