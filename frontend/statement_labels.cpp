// Statement labels of the program unit.  A label's record is made on its
// first use; definitions and each kind of reference (branch, FORMAT,
// ASSIGN, DO terminal) are checked against the uses before them, so a
// fault is found whichever comes first.
#include "frontend/statement_labels.h"

#include <vector>

#include "frontend/compile_state.h"
#include "frontend/control_blocks.h"
#include "frontend/diagnostics.h"
#include "frontend/ic_writer.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"

namespace {

// Keeps one list of label records for the unit and checks each use against the flags that earlier
// uses left. References note what they expect of a label not yet defined. A definition runs
// through BeginStatementLabel, DefineLabel, the statement's processor and FinishLabelDefinition,
// which settles those expectations once the block structure is known. Until then a record's block
// and line describe a reference, afterwards the definition. CheckUnitLabels reports what is left
// over at the end.
constexpr uint32_t kLargestLabel = 99999;  // ANSI X3.9-1978 3.4
// A record holds its number in 16 bits, so larger labels are stored less this value and marked
// LM_HIGH: 70000 becomes 4465.
constexpr uint32_t kHighLabels = 65535;

LabelEntry* labels = nullptr;

// The label of the statement being processed.
uint32_t statement_label = 0;
LabelEntry* statement_entry = nullptr;
// Keeps the second DefineLabel call, from FinishLabelDefinition, from reporting the same duplicate
// again.
bool statement_duplicate = false;
bool statement_label_finished = false;
bool referenced_from_remote = false;  // before the definition marked it
bool every_label_reachable = false;

uint32_t CurrentLine() {
    return StatementFirstLine;
}

bool IsFormatStatement() {
    return CurrentStatement == SN_FORMAT;
}

bool IsMissingLabel(const LabelEntry* e) {
    // A record that was made but never counted as a reference is not missing.
    return !(e->flags & LF_DEFINED) && e->references != 0;
}

// Statements that are not executed (FORMAT) are never reported.
bool IsUnreachableLabel(const LabelEntry* e) {
    // The masked flags must equal the first two bits, so LF_BRANCHED has to be clear.
    return (e->flags & (LF_DEFINED | LF_AFTER_BRANCH | LF_BRANCHED)) ==
               (LF_DEFINED | LF_AFTER_BRANCH) &&
           (e->more_flags & LM_EXECUTABLE);
}

}  // namespace

uint32_t LabelNumberOf(const LabelEntry* label) {
    return label->number + ((label->more_flags & LM_HIGH) ? kHighLabels : 0);
}

uint32_t ParseLabelOperand() {
    if (!IsIntegerConstant()) {
        ReportError(msg::ST_09);
        return 0;
    }
    int32_t value = 0;
    int result =
        TextToInteger(CurrentItem->text, static_cast<int>(CurrentItem->length), false, &value);
    // 100000 gets ST_13 and 0 gets ST_14. Both return 0, which is free to mean failure because no
    // label has that number.
    if (result != 0 || value < 0 || static_cast<uint32_t>(value) > kLargestLabel) {
        ReportError(msg::ST_13);
        return 0;
    }
    if (value == 0) {
        ReportError(msg::ST_14);
        return 0;
    }
    return static_cast<uint32_t>(value);
}

LabelEntry* FindOrAddLabel(uint32_t number) {
    // The full numbers are compared because the stored field is ambiguous: 4465 and 70000 share
    // it.
    for (LabelEntry* e = labels; e; e = e->next)
        if (LabelNumberOf(e) == number) return e;
    auto* e = static_cast<LabelEntry*>(AllocMemory(sizeof(LabelEntry)));
    if (!e) return nullptr;
    *e = LabelEntry{};
    e->next = labels;
    e->block = CurrentBlockNumber();
    // Allocated at first use, so a forward branch can refer to it before the label is defined.
    e->ic_label = NewLabelNumber();
    if (number > kHighLabels) {
        e->number = static_cast<uint16_t>(number - kHighLabels);
        e->more_flags = LM_HIGH;
    } else {
        e->number = static_cast<uint16_t>(number);
    }
    labels = e;
    return e;
}

LabelEntry* LookupLabel(uint32_t number) {
    LabelEntry* e = FindOrAddLabel(number);
    // No flags means no use has been noted yet, so this keeps the line of the first reference
    // until the definition replaces it.
    if (e && e->flags == 0) e->line = CurrentLine();
    return e;
}

void ReportLabelMessage(uint16_t n, const LabelEntry* label) {
    ReportError(n, static_cast<int>(LabelNumberOf(label)), static_cast<int>(label->line));
}

LabelEntry* BranchToLabel(uint32_t number) {
    LabelEntry* e = LookupLabel(number);
    if (!e) return nullptr;
    ++e->references;
    if (number == statement_label) ReportWarning(msg::ST_15);
    bool wild_ok = (Options.general & GEN_WILD) != 0;
    // A backward branch can be judged at once. For a forward one only the block is noted, and
    // FinishLabelDefinition judges it. LF_BLOCK has its final meaning only once LF_DEFINED is set.
    if (e->flags & LF_DEFINED) {
        if (e->flags & LF_BLOCK)
            ReportLabelMessage(msg::ST_04, e);
        else if (!IsBlockOpen(e->block) && !wild_ok)
            ReportLabelMessage(msg::SP_10, e);
        if (InRemoteBlock() && !(e->flags & LF_REMOTE)) ReportError(msg::SP_13);
    } else {
        // Keep the outermost block a reference came from, with its line.
        uint16_t here = CurrentBlockNumber();
        // Branches from block 5 and then from block 3 leave 3; a later one from 7 changes nothing.
        // The smallest number is the one that shows a jump into a block.
        if ((e->flags & LF_BRANCHED) && here < e->block) {
            e->block = here;
            e->line = CurrentLine();
        } else if (!(e->flags & LF_BRANCHED)) {
            // An earlier ASSIGN or FORMAT reference may have made the record in another block; the
            // first branch replaces it.
            e->block = here;
        }
        if (InRemoteBlock()) e->flags |= LF_REMOTE;
    }
    // Set last, because the tests above need to know whether an earlier branch was seen.
    e->flags |= LF_BRANCHED;
    return e;
}

LabelEntry* FormatLabelReference(uint32_t number) {
    LabelEntry* e = LookupLabel(number);
    if (!e) return nullptr;
    ++e->references;
    if (!(e->flags & LF_DEFINED))
        e->flags |= LF_BLOCK;  // expected to be a FORMAT
    else if (!(e->flags & LF_FORMAT))
        ReportLabelMessage(msg::ST_10, e);
    return e;
}

LabelEntry* AssignLabelReference(uint32_t number) {
    LabelEntry* e = LookupLabel(number);
    if (!e) return nullptr;
    ++e->references;
    e->flags |= LF_ASSIGNED;
    // A FORMAT label may be assigned, another SA_BLOCK statement's may not. If the label is not
    // yet defined, FinishLabelDefinition makes this test as GO_01.
    if ((e->flags & LF_DEFINED) && (e->flags & LF_BLOCK) && !(e->flags & LF_FORMAT)) {
        ReportLabelMessage(msg::GO_02, e);
        e->flags &= static_cast<uint8_t>(~LF_ASSIGNED);
    }
    return e;
}

LabelEntry* DoTerminalLabel(uint32_t number) {
    LabelEntry* e = LookupLabel(number);
    if (!e) return nullptr;
    ++e->references;
    // A terminal statement must follow its DO, so a label already defined is an error. Nested
    // loops may share a terminal: the second DO only adds a reference.
    if (e->flags & LF_DEFINED) {
        ReportLabelMessage(msg::DO_01, e);
    } else if (!(e->flags & LF_DO_TERMINAL)) {
        // Other flags mean the block may be that of an earlier branch, which must be kept.
        if (e->flags == 0) e->block = CurrentBlockNumber();
        e->flags |= LF_DO_TERMINAL;
    }
    return e;
}

LabelEntry* FormatStatementLabel() {
    if (statement_label == 0) {
        ReportWarning(msg::FM_12);
        return nullptr;
    }
    // This is null when the label was a duplicate, although no FM_12 is given then.
    return statement_entry;
}

void BeginStatementLabel(uint32_t number) {
    statement_label = number;
    statement_entry = nullptr;
    statement_duplicate = statement_label_finished = false;
}

LabelEntry* StatementLabelEntry() {
    return statement_entry;
}

void DefineLabel() {
    // Safe to repeat: ProcessStatement calls this before the processor and FinishLabelDefinition
    // calls it again, which is what defines the label of a unit statement.
    if (statement_label == 0 || statement_entry || statement_duplicate) return;
    LabelEntry* e = FindOrAddLabel(statement_label);
    if (!e) return;
    ++e->references;
    if (e->flags & LF_DEFINED) {
        ReportLabelMessage(msg::ST_01, e);
        statement_duplicate = true;
        return;
    }
    // LF_DEFINED is not set yet, so in 10 GOTO 10 the branch is treated as a forward one and
    // judged in FinishLabelDefinition. After a duplicate this stays null and the first definition
    // is left alone.
    statement_entry = e;
    referenced_from_remote = (e->flags & LF_REMOTE) != 0;
    if (NeverReachedAfter(PreviousStatementAtStart())) e->flags |= LF_AFTER_BRANCH;
    if (IsFormatStatement()) e->flags |= LF_FORMAT;
    if (!(StatementAttributes & SA_BLOCK)) IcEmitLabelDefinition(e);
    if (InRemoteBlock()) e->flags |= LF_REMOTE;
}

void FinishLabelDefinition() {
    if (statement_label == 0 || statement_label_finished) return;
    statement_label_finished = true;
    DefineLabel();
    LabelEntry* e = statement_entry;
    if (!e) return;
    bool wild_ok = (Options.general & GEN_WILD) != 0;
    // Before its definition LF_BLOCK said "expected to be a FORMAT".
    bool expected_format = (e->flags & LF_BLOCK) != 0;
    e->flags &= static_cast<uint8_t>(~LF_BLOCK);

    e->flags |= LF_DEFINED;
    uint16_t start = StatementStartBlock(), now = CurrentBlockNumber();
    uint16_t reference_block = e->block;
    // The smaller number is taken, so a statement that begins in block 3 and opens block 4, or
    // begins in 4 and returns to 3, is recorded in 3.
    e->block = start < now ? start : now;
    if (e->flags & LF_BRANCHED) {
        // A branch from block 2 to a label in block 5 jumps into a block from outside, which only
        // GEN_WILD allows.
        if (reference_block < e->block && !wild_ok) ReportLabelMessage(msg::SP_09, e);
        if (referenced_from_remote && !InRemoteBlock()) ReportError(msg::SP_13);
    }
    if (StatementAttributes & SA_BLOCK) {
        e->flags |= LF_BLOCK;
        if (e->flags & LF_BRANCHED)
            ReportError(msg::ST_03, StatementName(CurrentStatement), static_cast<int>(e->line));
        if ((e->flags & LF_ASSIGNED) && !IsFormatStatement())
            ReportError(msg::GO_01, StatementName(CurrentStatement), static_cast<int>(e->line));
    }
    if (!(StatementAttributes & SA_NOT_EXECUTABLE)) e->more_flags |= LM_EXECUTABLE;
    if (expected_format && !IsFormatStatement()) ReportLabelMessage(msg::ST_06, e);
    // Set last, since the messages above quote the line of the earlier reference.
    e->line = CurrentLine();
}

// Missing labels, and labels that follow an unconditional branch and that
// no branch reaches.  An assigned GO TO without a list may reach any label
// of the unit.
void CheckUnitLabels() {
    std::vector<const LabelEntry*> found;
    for (const LabelEntry* e = labels; e; e = e->next)
        if (IsMissingLabel(e) || (!every_label_reachable && IsUnreachableLabel(e))) found.push_back(e);
    // In the order of first use.
    bool suppressed = (CompileState & CS_SUPPRESS_MARKS) != 0;
    // The flag is set for this list only and cleared afterwards unless it was set on entry.
    CompileState |= CS_SUPPRESS_MARKS;
    // New records go to the front of the list, so it is read backwards.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        if (IsMissingLabel(*it))
            ReportLabelMessage(msg::ST_16, *it);
        else
            ReportWarning(msg::ST_18, static_cast<int>(LabelNumberOf(*it)));
    }
    if (!suppressed) CompileState &= static_cast<uint16_t>(~CS_SUPPRESS_MARKS);
}

// The statement being processed keeps its label number: a unit statement
// that restarts the unit defines it again in the new unit.
const LabelEntry* UnitLabels() {
    return labels;
}

void NoteEveryLabelReachable() {
    every_label_reachable = true;
}

void ResetLabels() {
    FreeLabels();
    every_label_reachable = false;
    // With these cleared and the entry dropped by FreeLabels, FinishLabelDefinition can define the
    // current label in the emptied list.
    statement_duplicate = statement_label_finished = false;
}

void FreeLabels() {
    LabelEntry* e = labels;
    labels = nullptr;
    while (e) {
        LabelEntry* next = e->next;
        FreeMemory(e);
        e = next;
    }
    // The record it pointed to has been freed.
    statement_entry = nullptr;
}
