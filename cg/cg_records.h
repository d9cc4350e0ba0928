// The code generator's shared records: types, labels, back handles,
// operand names, instructions, blocks, conflicts, live sets, calling
// conventions, scoreboard contents and the routine record.  Field names are
// the ones the dumps print; the back end and the object writer read them.
#pragma once

#include <cstdint>

#include "cg/cg_types.h"

struct DecimalValue;
struct OperandDesc;     // the back end's operand descriptor
struct SelectionEntry;  // the back end's generate-table entry
struct SelectionTable;
struct DefUseRecord;
struct DebugProcInfo;

// ---- Types
inline constexpr uint8_t TYPE_FLOAT = 0x01;
inline constexpr uint8_t TYPE_SIGNED = 0x02;
inline constexpr uint8_t TYPE_POINTER = 0x04;
inline constexpr uint8_t TYPE_CODE = 0x08;

struct TypeRecord {
    uint32_t refno;  // holds the 16-bit type code
    uint32_t length;
    uint8_t attributes;
};

// ---- Labels and back handles
inline constexpr uint8_t LABEL_CODE = 0x01;
inline constexpr uint8_t LABEL_KEEP = 0x02;
inline constexpr uint8_t LABEL_DYING = 0x04;
inline constexpr uint8_t LABEL_BRANCH_TARGET = 0x08;
inline constexpr uint8_t LABEL_SHORT_REACH = 0x10;
inline constexpr uint8_t LABEL_CONDEMNED = 0x20;
inline constexpr uint8_t LABEL_RT = 0x40;
inline constexpr uint8_t LABEL_REDIR = 0x80;
inline constexpr uint8_t LABEL_UNIQUE = 0x01;         // second byte
inline constexpr uint8_t LABEL_COMMON_IMPORT = 0x02;  // second byte
inline constexpr uint8_t LABEL_DEFINED_AT_RESET = 0x04;

struct QueueEntry;
struct LabelRefList;

struct LabelHandle {
    LabelHandle* next;    // the all-labels list, newest first
    LabelRefList* patch;  // the object writer's reference list, made on demand
    uintptr_t sym;        // symbol, run-time routine number or import number
    int32_t addr;         // -1 while undefined
    uint8_t flags;
    uint8_t flags2;
    uint32_t spare;          // cleared at creation
    LabelHandle* next_here;  // labels placed by one OC_LABEL entry
    QueueEntry* ins;         // the entry that places the label
    QueueEntry* ref;         // the first reference
    LabelHandle* redir;
    uint32_t id;  // 32-bit handle for records that keep labels in a word
};

struct BackHandle {
    union {
        BackHandle* next;         // free-list link while pooled
        uint32_t external_index;  // the object writer's word while in use (0 none yet)
    };
    LabelHandle* label;
    uint32_t segment;  // a 16-bit segment id
};

// ---- Live sets: live registers, 128 cross-block and 32 within-block bits
struct LiveSets {
    RegisterSet regs;
    uint32_t cross[4];
    uint32_t within;
};

// ---- Operand names
enum NameClass : uint8_t {
    N_CONSTANT = 0,
    N_MEMORY = 1,
    N_TEMP = 2,
    N_REGISTER = 3,
    N_INDEXED = 4
};

// Usage word of memory names and temporaries.
inline constexpr uint16_t USE_IN_BLOCK = 0x01;
inline constexpr uint16_t USE_IN_OTHER = 0x02;
inline constexpr uint16_t DEF_IN_BLOCK = 0x04;
inline constexpr uint16_t USE_ADDRESS = 0x08;
inline constexpr uint16_t USE_MEMORY = 0x10;
inline constexpr uint16_t VAR_VOLATILE = 0x20;
inline constexpr uint16_t HAS_MEMORY = 0x40;
inline constexpr uint16_t NEEDS_MEMORY = 0x80;
inline constexpr uint16_t VAR_CONSTANT = 0x100;

// Temporary flags.
inline constexpr uint16_t HAD_CONFLICT = 0x01;
inline constexpr uint16_t ALIAS = 0x02;
inline constexpr uint16_t VISITED = 0x04;
inline constexpr uint16_t INDEXED = 0x08;
inline constexpr uint16_t CAN_STACK = 0x10;
inline constexpr uint16_t STACK_PARM = 0x20;
inline constexpr uint16_t PUSH_LOCAL = 0x40;
inline constexpr uint16_t CROSSES_BLOCKS = 0x80;
inline constexpr uint16_t TEMP_HOLDS_NAME = 0x100;

// Indexed-name flags.
inline constexpr uint16_t X_SEGMENTED = 0x01;
inline constexpr uint16_t X_VOLATILE = 0x02;
inline constexpr uint16_t X_BASE_IS_REGISTER = 0x10;
inline constexpr uint16_t X_LOW_ADDR_BASE = 0x80;
inline constexpr uint16_t X_UNALIGNED = 0x100;
inline constexpr uint16_t X_ALIGNED_2 = 0x200;
inline constexpr uint16_t X_ALIGNED_4 = 0x400;
inline constexpr uint16_t X_ALIGNED_8 = 0x800;

inline constexpr int32_t kNoStackLocation = 0x7FFFFFFF;
inline constexpr uint8_t kAnyRegisterList = 26;

struct Conflict;

struct BinaryForm {
    BinaryForm* next;
    uint32_t spare;
    uint8_t bytes[8];  // the target's image, least significant byte first
    TypeClass type_class;
    LabelHandle* label;  // its memory label once placed
};

struct ConstantBody {
    DecimalValue* value;  // null for address kinds
    uintptr_t int_low;    // low word, or the base name of an address kind
    uintptr_t int_high;   // high word, or the symbol of an address kind
    BinaryForm* binary_forms;
    uint8_t const_kind;  // 0 value, 1 address, 2 offset, 3 segment, 4 temp address, 5 high part
};

struct MemoryBody {
    Conflict* conflicts;
    int32_t offset;
    uintptr_t symbol;
    uint16_t usage;
    uint16_t scratch;
    OperandName* alias_ring;
    uint8_t mem_class;  // 0 symbol, 1 (LBL), 2 (BCK), 3 (TBL), 4 (VTB), 5 (CLB)
    uint32_t alignment;
    uint32_t spare;
};

struct TempBody {
    Conflict* conflicts;
    int32_t offset;
    uintptr_t symbol;  // a front-end symbol, or the name it stands for (flag 0x100)
    uint16_t usage;
    uint16_t scratch;
    OperandName* alias_ring;
    int32_t location;  // kNoStackLocation until placed
    uint32_t temp_id;
    int16_t block_id;
    uint16_t temp_flags;
    uint8_t temp_flags2;  // 0x01 copies another name, 0x02 8-byte aligned, 0x20 part of another
    uint8_t choices;
    uint32_t alignment;
};

struct RegisterBody {
    RegisterSet regs;
    int32_t score_index;  // -1 until the scoreboard numbers it
    uint32_t spare;
};

struct IndexedBody {
    OperandName* index;
    OperandName* base;
    int32_t offset;
    uint16_t x_flags;
    uint8_t scale;
};

struct OperandName {
    OperandName* next;
    NameClass cls;
    TypeClass type_class;
    int32_t size;
    union {
        ConstantBody c;
        MemoryBody v;
        TempBody t;
        RegisterBody r;
        IndexedBody i;
    };
};

// ---- Instructions and blocks
inline constexpr uint8_t OP_BLOCK = 85;  // the block header closing a ring
inline constexpr int kMaxOperands = 4;

struct InstructionHead {
    struct Instruction* prev;
    struct Instruction* next;
    LiveSets live;
    uint32_t line_num;
    uint8_t opcode;
    uint8_t state;
};

struct Instruction {
    InstructionHead head;
    SelectionTable* table;
    union {
        Instruction* cse_link;
        const SelectionEntry* gen_table;
        Instruction* parm_list;
    } u;
    OperandName* zap;
    OperandName* result;
    int32_t id;
    TypeClass type_class;
    TypeClass base_type_class;
    uint16_t sequence;
    union {
        uint8_t byte;
        uint8_t bool_;
        uint8_t call_flag;
        uint8_t nop_flags;
    } flags;
    union {
        uint8_t index_needs;
        uint8_t stk_max;
    } t;
    uint8_t stk_entry;
    uint8_t num_operands;
    uint8_t ins_flags;
    uint8_t stk_exit;
    union {
        uint8_t stk_extra;
    } s;
    OperandName* operands[kMaxOperands];
};

// Block end classes.
inline constexpr uint8_t RETURN = 0x01;
inline constexpr uint8_t JUMP = 0x02;
inline constexpr uint8_t CONDITIONAL = 0x04;
inline constexpr uint8_t SELECT = 0x08;
inline constexpr uint8_t ITERATIONS_KNOWN = 0x10;
inline constexpr uint8_t LABEL_REFERENCED = 0x20;
inline constexpr uint8_t CALL_LABEL = 0x40;
inline constexpr uint8_t LABEL_RETURN = 0x80;
// Block flags.
inline constexpr uint8_t LOOP_HEADER = 0x01;
inline constexpr uint8_t IN_LOOP = 0x02;
inline constexpr uint8_t LOOP_EXIT = 0x04;
inline constexpr uint8_t BLOCK_VISITED = 0x08;
inline constexpr uint8_t RETURNED_TO = 0x10;
inline constexpr uint8_t DEST_IS_BLOCK = 0x20;
inline constexpr uint8_t BLOCK_MARKED = 0x40;
inline constexpr uint8_t MULTIPLE_EXITS = 0x80;
// Edge flags.
inline constexpr uint32_t BLOCK_LABEL_DIES = 0x01;
inline constexpr uint32_t DEST_LABEL_DIES = 0x02;
inline constexpr uint32_t PREHEADER_EDGE = 0x04;
inline constexpr uint32_t DEST_IS_RESOLVED = 0x08;
inline constexpr uint32_t ONE_ITER_EXIT = 0x20;
inline constexpr uint32_t UNROLL_MARK = 0x40;

struct BasicBlock;

struct BlockEdge {
    union {
        LabelHandle* label;
        BasicBlock* block;
    } destination;
    BasicBlock* source;
    BlockEdge* next_source;
    uint32_t level;
    uint32_t flags;
};

struct DominatorSet {
    uint32_t bits[8];
};

struct BasicBlock {
    InstructionHead head;
    void* table;  // points at the block itself
    BasicBlock* next_block;
    BasicBlock* prev_block;
    BasicBlock* loop_next;
    BasicBlock* loop_header;
    DefUseRecord* def_use;
    BlockEdge* in_edges;
    void* work;
    DominatorSet dom_id;
    DominatorSet dom_post;
    DominatorSet dom;
    uint32_t spare;
    BasicBlock* return_point;
    LabelHandle* label;
    uint32_t free_bits;
    uint32_t depth;
    uint32_t number;
    uint32_t origin;
    uint32_t in_count;
    uint32_t edge_count;
    uint8_t cls;
    uint8_t flags;
    uint8_t flags2;
    uint8_t flags3;
    uint32_t trip_count;
    uint32_t unroll_count;
    uint32_t stack_depth;      // the back end's depth at the block's start
    BasicBlock* continues_at;  // after a label invocation
    BlockEdge edges[1];        // edge_count records
};

// ---- Register allocation
struct OverlapTree;

inline constexpr uint16_t CONFLICT_SAVINGS_NEW = 0x0002;
inline constexpr uint16_t CONFLICT_EXCLUDED = 0x0004;
inline constexpr uint16_t CONFLICT_COUNTED = 0x0008;
inline constexpr uint16_t CONFLICT_RETRY = 0x0040;
inline constexpr uint16_t CONFLICT_RETRY_NEXT = 0x0080;
inline constexpr uint16_t CONFLICT_NEEDS_INDEX = 0x0100;
inline constexpr uint16_t CONFLICT_SEGMENT = 0x0200;
inline constexpr uint16_t CONFLICT_SEGMENT_NEXT = 0x0400;
inline constexpr uint16_t CONFLICT_SEGMENT_TEMP = 0x0800;
inline constexpr uint16_t CONFLICT_SEGMENT_MOVED = 0x1000;
inline constexpr uint16_t CONFLICT_CALLS_SAFE = 0x2000;
inline constexpr uint16_t CONFLICT_KEEP = 0x4000;

struct Conflict {
    Conflict* next;
    Conflict* next_of_name;
    OperandName* name;
    BasicBlock* start_block;
    OverlapTree* overlap_tree;
    uint32_t savings;
    uint32_t spare;
    uint32_t counted;
    RegisterSet interfering_regs;
    uint32_t interfering_cross[4];
    uint32_t interfering_block;
    Instruction* first;
    Instruction* last;
    uint32_t block_bit;
    uint32_t cross_bits[4];
    uint16_t flags;
    uint8_t choices;
};

inline constexpr int kOverlapRegisterListSize = 51;

struct OverlapTree {
    OverlapTree* low;
    OverlapTree* high;
    OperandName* member;
    OperandName* twin;
    RegisterSet* register_list;  // kOverlapRegisterListSize entries or null
    int32_t size;
    int32_t offset;
    uint8_t choices;
    uint8_t has_part;
};

struct CallConvention {
    RegisterSet used_params;
    RegisterSet* params;  // zero-ended, owned
    RegisterSet* param_cursor;
    uint32_t stack_bytes;
    RegisterSet not_saved;
    RegisterSet modify;
    RegisterSet reserved;
    RegisterSet return_reg;
    uint32_t flags;
};

// What a register holds, as the scoreboard records it.
struct RegisterContent {
    int32_t value;
    OperandName* base;
    uintptr_t identity;
    int32_t index;
    uint8_t scale;
    uint8_t kind;  // 0 constant, 1 memory, 2 temp, 3 register, 4 indexed, 6 volatile, 7 address
};

// ---- The routine record (routines may nest)
struct RoutineSavedState {
    BasicBlock* blocks;
    BasicBlock* last_block;
    BasicBlock* current_block;
    OperandName* name_lists[5];
    OperandName* name_positions[2];
    int32_t instruction_counter;
    uint8_t state[2];
};

struct ParmMove;

struct ProcRecord {
    RoutineSavedState saved;
    ProcRecord* enclosing;
    CallConvention state;  // the routine's own convention
    LabelHandle* label;
    SymbolRef symbol;
    DebugProcInfo* debug;
    ParmMove* parm_moves;
    uint32_t parms_words;
    uint32_t parms_bytes;
    RegisterSet return_reg;
    OperandName* result_in_memory;
    uint8_t flags;             // 0x40 result area through the return register, 0x80 symbol defined
    uint32_t frame_words[16];  // the back end's frame bookkeeping
};
// ProcRecord flags the back end sets and the routine driver reads.
inline constexpr uint8_t kProcPrologueEmitted = 0x01, kProcEpilogueEmitted = 0x02;

// ---- The code generator's option words, as GenInit stores them
struct CgOptions {
    uint32_t switches;
    uint32_t target_switches;
    uint8_t size_speed;  // 0 time, 100 space, else 50
    uint16_t processor;
};
