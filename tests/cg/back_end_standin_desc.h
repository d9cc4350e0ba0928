// The back-end stand-in's operand descriptor: a kind, an address class, a
// name and a type; a flow value keeps the branch edges whose targets are
// still to be placed.
#pragma once

#include <unordered_set>
#include <vector>

#include "cg/cg_records.h"
#include "cg/x86/back_end.h"

struct PendingEdge {
    BasicBlock* block;
    uint32_t index;
};

struct OperandDesc {
    DescKind kind;
    AddressClass cls;
    OperandName* name;
    const TypeRecord* type;
    OperandName* address_base = nullptr;
    uint32_t storage = 0;
    uint8_t flags = 0;
    std::vector<PendingEdge> true_edges;
    std::vector<PendingEdge> false_edges;
};

// Every live descriptor, so a compilation abandoned by a fatal error can
// drop the ones its trees still held.
inline std::unordered_set<OperandDesc*>& LiveDescs() {
    static std::unordered_set<OperandDesc*> live;
    return live;
}

inline OperandDesc* Registered(OperandDesc* desc) {
    LiveDescs().insert(desc);
    return desc;
}

inline void FreeDesc(OperandDesc* desc) {
    LiveDescs().erase(desc);
    delete desc;
}

inline OperandDesc* NewDesc(DescKind kind, AddressClass cls, OperandName* name,
                            const TypeRecord* type) {
    auto* desc = Registered(new OperandDesc);
    desc->kind = kind;
    desc->cls = cls;
    desc->name = name;
    desc->type = type;
    return desc;
}
