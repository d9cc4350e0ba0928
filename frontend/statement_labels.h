// Statement labels (statement numbers 1 to 99999) of the program unit: a
// record per label made on its first use, whether definition or reference,
// and the checks of each use against the others.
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

uint32_t LabelNumberOf(const LabelEntry* label);

// The current operand as a label: ST-09, ST-13, ST-14; 0 on a fault.
uint32_t ParseLabelOperand();
LabelEntry* FindOrAddLabel(uint32_t number);
LabelEntry* LookupLabel(uint32_t number);
// References; each returns the label's record.
LabelEntry* BranchToLabel(uint32_t number);
LabelEntry* FormatLabelReference(uint32_t number);
LabelEntry* AssignLabelReference(uint32_t number);
LabelEntry* DoTerminalLabel(uint32_t number);
// The FORMAT statement's own label; FM-12 without one.
LabelEntry* FormatStatementLabel();

// The label of the statement being processed (0: none).  DefineLabel runs
// before the statement's processor and may run again after the unit was
// restarted by the statement; FinishLabelDefinition runs after it.
void BeginStatementLabel(uint32_t number);
void DefineLabel();
void FinishLabelDefinition();
LabelEntry* StatementLabelEntry();

void ReportLabelMessage(uint16_t n, const LabelEntry* label);
// At the end of the unit: ST-16 for every label used but never defined,
// ST-18 for every label that no branch reaches behind a branch.
void CheckUnitLabels();
// An assigned GO TO without a list may reach every label of the unit.
void NoteEveryLabelReachable();
// At the start of the unit, and when its tables are released.
void ResetLabels();
void FreeLabels();
