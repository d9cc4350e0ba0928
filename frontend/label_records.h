// The record of a statement label, as the label checks keep it and the
// intermediate-code writer reads it (its label number); apart from the
// checks (statement_labels.h) so that the writer needs nothing above it.
#pragma once

#include <cstdint>

struct LabelEntry {
    LabelEntry* next;     // new entries go to the front
    uint32_t references;  // definition included
    uint16_t block;       // the control block that governs the label
    uint8_t flags;        // LF_...
    uint8_t more_flags;   // LM_...
    uint32_t ic_label;    // intermediate-code label number
    uint32_t line;        // last definition or first forward reference
    uint16_t number;      // minus 65535 with LM_HIGH
};

enum : uint8_t {
    LF_DEFINED = 0x01,
    LF_FORMAT = 0x02,  // its statement is a FORMAT
    LF_BLOCK = 0x04,   // a block statement; before definition: expected as a FORMAT
    LF_BRANCHED = 0x08,
    LF_AFTER_BRANCH = 0x10,  // its statement follows an unconditional branch
    LF_ASSIGNED = 0x20,
    LF_DO_TERMINAL = 0x40,
    LF_REMOTE = 0x80,  // used or defined inside a REMOTE BLOCK
};
enum : uint8_t {
    LM_EXECUTABLE = 0x01,
    LM_HIGH = 0x04,  // the stored number is the label minus 65535
};
