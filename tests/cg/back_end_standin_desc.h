// The back-end stand-in's operand descriptor: a kind, an address class, a
// name and a type; a flow value keeps the branch edges whose targets are
// still to be placed.
#pragma once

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

inline OperandDesc* NewDesc(DescKind kind, AddressClass cls, OperandName* name,
                            const TypeRecord* type) {
    auto* desc = new OperandDesc;
    desc->kind = kind;
    desc->cls = cls;
    desc->name = name;
    desc->type = type;
    return desc;
}
