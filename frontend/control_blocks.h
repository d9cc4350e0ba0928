// The stack of open control blocks and the structured statements that open,
// continue and close them: block IF, the DO forms, LOOP and WHILE, SELECT
// CASE, GUESS, AT END, REMOTE BLOCK and the block exits.  Every construct
// becomes labels and jumps of the intermediate code as it is read; the
// blocks also number the regions that the statement labels check branches
// against.
#pragma once

#include <cstdint>

#include "frontend/ic_writer.h"

struct LabelEntry;
struct SymbolHead;
struct SymbolEntry;
struct TempEntry;

// Block kinds.  The names of messages come from the statement that opened
// the block (or its current part).
enum : uint8_t {
    CB_BOTTOM = 0,
    CB_IF = 1,           // label1 next ELSE IF / ELSE part, label2 end
    CB_ELSE_IF = 2,      // as CB_IF
    CB_ELSE = 3,         // label2 end
    CB_GUESS = 4,        // label1 next ADMIT part, label2 end
    CB_ADMIT = 5,        // as CB_GUESS
    CB_SELECT = 6,       // label1 case dispatch, label2 end
    CB_CASE = 7,         // as CB_SELECT
    CB_OTHERWISE = 8,    // as CB_SELECT
    CB_AT_END = 9,       // label2 end
    CB_REMOTE = 10,      // label1 skip over the block, label2 end
    CB_LOOP = 11,        // label1 top, label2 exit, label3 continue
    CB_WHILE = 12,       // as CB_LOOP
    CB_DO = 13,          // DO loop and implied DO: as CB_LOOP
    CB_GOTO = 14,        // computed GO TO, for its dispatch: label1
    CB_DO_KEYWORD = 15,  // DO and DO WHILE without DO variable: as CB_LOOP
};

// A range of a SELECT CASE or a computed GO TO.  The head of a list holds
// the default target and the selector; the nodes after it are sorted by
// low value.
struct CaseNode {
    CaseNode* next;
    uint32_t label;               // compiler label number
    LabelEntry* statement_label;  // computed GO TO
    int32_t low;
    int32_t high;
    SymbolHead* selector;   // head only
    uint8_t selector_type;  // head only
    uint8_t further;        // a range of a CASE after its first
};

// The control of a DO loop or implied DO: what the writer's DO emitter
// fills in, and the label that ends the range.
struct DoControl {
    IcDoLoop loop;
    LabelEntry* terminal;  // null for an unlabelled DO
    TempEntry* shadow;     // DATA mode: the temporary that stands for the variable
    bool data_mode;
};

struct ControlBlock {
    ControlBlock* next;  // the block below
    void* data;          // DoControl, CaseNode list, REMOTE BLOCK symbol, DO terminal label
    uint32_t label1;
    uint32_t label2;
    uint32_t label3;
    uint16_t sequence;  // the block counter when the block or its part opened
    uint8_t kind;
    char blockLabel[1];  // NUL-terminated; allocated with the block
};

// Per pass over a file, and per unit: every block still open at the end of
// a unit is reported unfinished (SP-18), innermost first.
void NewControlStack();
void FreeControlStack();
void CloseUnitControlBlocks();
// Forgets every block without a message: the compilation was abandoned.
void CloseAllControlBlocks();

ControlBlock* PushBlock(uint8_t kind);
void PopBlock();
ControlBlock* InnermostControlBlock();  // null when no block is open
// Reports SP-18 for and pops every block above the first of the kind;
// true when the top block is then of the kind.
bool CloseBlocksUntil(uint8_t kind);
bool IsStackEmpty();
// Blocks closed so far in the compilation: a statement that changes it
// closed blocks (the statement end then releases their labels, 153).
uint32_t ClosedBlockCount();
// SP-19 against the top block, or SP-20 when none is open.
void ReportMismatch();

// What the statement labels read: the sequence of the innermost block (0
// outside every block), whether a block of that sequence is still open,
// whether a REMOTE BLOCK is open.
uint16_t CurrentBlockNumber();
bool IsBlockOpen(uint16_t number);
bool InRemoteBlock();
// Whether the variable controls an active DO loop.
bool IsDoVariableActive(const SymbolHead* symbol);

// The DO loops that end on a statement label.
bool EndsOnLabel(const ControlBlock* block, uint32_t label);
void CloseDoOnLabel();

// After a block statement: nothing, or ":" and a block label.
void ParseBlockLabelEnd();
// "(" logical expression ")", then a branch to the label when it is false.
bool ParseCondition(uint32_t label);
// Shared with implied DO lists: the DO variable "=" and the bounds.
void ParseDoControl(bool data_mode);
// Ends the innermost DO loop (kind CB_DO).
void CloseDo();
// The dispatch of a SELECT CASE (opcode 93) or computed GO TO (180).
void WriteCaseTable(ControlBlock* block, bool statement_labels);

// Processors.
void ProcIf();
void ProcElseIf();
void ProcElse();
void ProcEndIf();
void ProcDoLoop();
void ProcDo();
void ProcEndDo();
void ProcLoop();
void ProcEndLoop();
void ProcWhile();
void ProcEndWhile();
void ProcUntil();
void ProcSelect();
void ProcCase();
void ProcOtherwise();
void ProcEndSelect();
void ProcGuess();
void ProcAdmit();
void ProcEndGuess();
void ProcAtEnd();
void ProcEndAtEnd();
void ProcRemoteBlock();
void ProcEndBlock();
void ProcExecute();
void ProcCycle();
void ProcExit();
void ProcQuit();
