// COMMON and EQUIVALENCE: the two statements collect block members and
// equivalence sets; once per unit, when the declarations are complete, the
// layout turns them into storage relations.  Every EQUIVALENCE group gets a
// root, every member its offset relative to its parent in the group, every
// group its extent, every COMMON member its offset in its block and every
// block its size.  The code-generation layer places storage from these
// records without recomputing them.
//
// A group is a tree of storage records: a member's position relative to
// its root is the sum of the offsets met from its own record along parent
// up to, and not including, the root's.
//
// Offsets and sizes are kept in 64 bits; what the target cannot hold is
// reported once per block or group.
#pragma once

#include <cstdint>
#include <string>

struct SymbolEntry;
struct DimensionRecord;

// Flags of a StorageRecord.
constexpr uint8_t ST_IN_GROUP = 0x01;
constexpr uint8_t ST_ROOT = 0x02;
constexpr uint8_t ST_LAST_MEMBER = 0x08;
// On a root only.
constexpr uint8_t ST_GROUP_IN_COMMON = 0x10;
constexpr uint8_t ST_MIXED_CLASSES = 0x60;  // CHARACTER and other data together
constexpr uint8_t ST_INITIALISED = 0x80;    // a member has an initial value
// flags2; the other bits are placement marks of the storage definition.
constexpr uint8_t ST2_OFFSET_ASSIGNED = 0x01;

// The largest offset or size the target's 32-bit offsets hold.
constexpr int64_t kMaxStorageOffset = 0x7FFFFFFF;

// One per variable that is a COMMON member or an EQUIVALENCE item; hung on
// the variable's storage field (as a handle) by the first statement that
// names it; freed with the unit's symbols.
struct StorageRecord {
    // A plain COMMON member: its offset in the block.  A group member that
    // is not the root: its offset relative to its parent.  A root in
    // COMMON: its offset in the block once assigned.
    int64_t offset;
    int64_t low;              // root: the lowest byte of the group relative to the root
    int64_t high;             // root: one past the group's last byte; alone: own size
    SymbolEntry* block;       // a member's block; a root's: the block of its group
    SymbolEntry* nextMember;  // in the same block
    SymbolEntry* parent;      // a group member that is not the root
    uint8_t flags;
    uint8_t flags2;
};

// The record of a variable, or null.
StorageRecord* StorageOf(const SymbolEntry* variable);
// The block a member lies in, directly or through its group (null outside
// COMMON); the root of a member's group (the member itself when alone);
// whether a root's group holds CHARACTER and other data.
SymbolEntry* CommonBlockOfMember(const SymbolEntry* member);
SymbolEntry* EquivalenceRoot(const SymbolEntry* member);
// A group member's byte offset from its root (0 for the root).
int64_t OffsetInGroup(const SymbolEntry* member);
bool EquivalenceMixesCharacter(const SymbolEntry* root);

// An item of an EQUIVALENCE set, allocated with only the values it uses:
// the subscripts, then for a substring its first and last position.
constexpr int kMaxEquivalenceSubscripts = 7;
enum : uint8_t { SUBSTRING_NONE = 0, SUBSTRING_FIRST = 1, SUBSTRING_BOTH = 2 };

struct EquivalenceItem {
    EquivalenceItem* next;      // of the same set
    EquivalenceItem* next_set;  // only the first item of a set
    SymbolEntry* symbol;
    uint8_t substring_kind;
    uint8_t subscript_count;
    int32_t values[kMaxEquivalenceSubscripts + 2];
};

// Statement processors.
void ProcCommon();
void ProcEquivalence();

// The layout of the current unit; runs once per unit (later calls do
// nothing until the unit's symbols are freed).
void LayoutStorage();
void LayoutEquivalences();
void LayoutCommonBlocks();
int64_t EquivalenceItemOffset(const EquivalenceItem* item);
int64_t EquivalenceSubstringOffset(const EquivalenceItem* item);
// Joins the groups of two items of one set: position(s1) + a = position(s2) + b.
void LinkEquivalence(SymbolEntry* s1, int64_t a, SymbolEntry* s2, int64_t b);
void InitGroupExtent(SymbolEntry* symbol);
// The element offset of constant subscripts (one per dimension); false
// when one lies outside its bounds.
bool ComputeArrayOffset(const DimensionRecord* dimensions, const int32_t* subscripts,
                        int64_t* offset);

// The sets still pending when the unit is abandoned; and the unit's
// storage records, freed with its symbols.
void FreeEquivalenceSets();
void FreeStorageRecords();

// The layout of the unit as text, for tests: each COMMON block with its
// size and members, each group root with its extent and members.
//   COMMON C size 40: X 0, Y 4
//   group Z low 0 high 40 in C at 0: Y 4, Z 0
std::string DumpStorageLayout();
