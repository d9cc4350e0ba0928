// COMMON and EQUIVALENCE statements and the storage layout they lead to.
// The statements only collect: COMMON appends members to their blocks,
// EQUIVALENCE keeps its sets until the declarations are complete, since a
// later DIMENSION or type statement may still change what an item's
// subscripts and substring mean.  The layout then links the sets into
// groups (ANSI X3.9-1978 8.2) and places the members of each block in
// order (8.3), groups extending a block forward but never before its
// start (8.3.3).
#include "frontend/common_equivalence.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "frontend/browse.h"
#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/memory.h"
#include "frontend/program_units.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

namespace {

// ---- unit state ---------------------------------------------------------------------

EquivalenceItem* first_set = nullptr;
EquivalenceItem* last_set = nullptr;
std::vector<StorageRecord*> storage_records;
// The last member of each block that has members, so that appending is
// not a walk of the block.
std::vector<std::pair<SymbolEntry*, SymbolEntry*>> last_members;
std::vector<SymbolEntry*> oversized;  // blocks and roots reported too large
bool laid_out = false;

constexpr int kVariableOrArray = 12;  // class descriptions in SX-11
constexpr int kCommonBlockClass = 15;

// Data classes of a type: of a group's bookkeeping, and of the COMMON check.
constexpr uint8_t kCharacterData = 0x40;
constexpr uint8_t kOtherData = 0x20;

uint8_t GroupDataClass(const SymbolEntry* s) {
    return TypeOf(s) == TY_CHARACTER ? kCharacterData : kOtherData;
}

int CommonDataClass(const SymbolEntry* s) {
    return TypeOf(s) == TY_CHARACTER ? 1 : 2;
}

std::string EquivalenceWord() {
    return StatementName(SN_EQUIVALENCE);
}

// VA-01: the name's class does not allow it in this statement.  A
// temporary stands for a simple variable.
void ReportSymbolUse(const SymbolHead* s, const std::string& name) {
    constexpr int kSimpleVariable = 7;
    int class_index =
        IsTemp(s) ? kSimpleVariable : ClassIndexOf(static_cast<const SymbolEntry*>(s));
    ReportError(msg::VA_01, ClassDescription(class_index), name, StatementName(CurrentStatement));
}

// A block or group larger than the target's offsets can hold; once each.
void ReportTooLarge(SymbolEntry* s) {
    if (std::find(oversized.begin(), oversized.end(), s) != oversized.end()) return;
    oversized.push_back(s);
    ReportError(msg::KO_06);
}

StorageRecord* GiveStorageRecord(SymbolEntry* v) {
    if (StorageRecord* r = StorageOf(v)) return r;
    auto* r = static_cast<StorageRecord*>(AllocMemory(sizeof(StorageRecord)));
    if (!r) return nullptr;
    *r = StorageRecord{};
    storage_records.push_back(r);
    v->storage = HandleOfRecord(r);
    return r;
}

int64_t ElementSize(const SymbolEntry* v) {
    return TypeOf(v) == TY_STRUCTURE ? StructureSize(v->size) : v->size;
}

// The declared dimensions of an array, or null.  An equivalenced or COMMON
// array keeps its declared size: a last bound of 1 no longer makes it a
// candidate for assumed size.
DimensionRecord* DeclaredDimensions(SymbolEntry* v) {
    if (!(v->flags & VR_ARRAY)) return nullptr;
    DimensionRecord* d = DimensionOf(v);
    if (d) d->flags &= static_cast<uint16_t>(~DR_LAST_BOUND_ONE);
    return d;
}

// Bytes of a variable, clamped just past what the target holds so that
// sums of them cannot overflow.
int64_t VariableBytes(SymbolEntry* v) {
    DimensionRecord* d = DeclaredDimensions(v);
    uint64_t count = d ? d->elementCount : (v->flags & VR_ARRAY) ? 0 : 1;
    uint64_t bytes = static_cast<uint64_t>(ElementSize(v)) * count;
    return static_cast<int64_t>(std::min<uint64_t>(bytes, kMaxStorageOffset + 1));
}

bool IsLastItem(const StatementItem* item) {
    return item->operatorCode == OPR_TRM && !item->next;
}

// Skips a parenthesised list at CurrentItem and the ")" that closes it.
void SkipParenthesised() {
    int depth = 0;
    for (StatementItem* i = CurrentItem; i && !IsLastItem(i); i = i->next) {
        if (i->operatorCode == OPR_LBR || i->operatorCode == OPR_FBR) ++depth;
        if (i->operatorCode == OPR_RBR && --depth == 0) {
            CurrentItem = i;
            AdvanceItem();
            return;
        }
        CurrentItem = i;
    }
}

// ---- COMMON ---------------------------------------------------------------------------

void AppendMember(SymbolEntry* block, SymbolEntry* member, StorageRecord* r) {
    member->flags |= VR_IN_COMMON;
    r->block = block;
    r->nextMember = nullptr;
    r->flags |= ST_LAST_MEMBER;
    for (auto& [b, last] : last_members) {
        if (b != block) continue;
        StorageRecord* previous = StorageOf(last);
        previous->nextMember = member;
        previous->flags &= static_cast<uint8_t>(~ST_LAST_MEMBER);
        last = member;
        return;
    }
    block->detail = HandleOfRecord(member);
    last_members.emplace_back(block, member);
}

// Whether the name may become a member; reports why not.
bool CheckCommonName(SymbolHead* s, const std::string& name) {
    if (IsTemp(s) || ClassOf(s) != SY_VARIABLE) {
        ReportSymbolUse(s, name);
    } else if (s->flags & VR_IN_COMMON) {
        ReportError(msg::CM_01, name);
    } else if (s->flags & VR_DUMMY) {
        ReportSymbolUse(s, name);
    } else if (s->flags & VR_SAVE) {
        ReportError(msg::SA_03);
    } else if (s->flags & VR_INITIALISED) {
        ReportError(msg::ST_05, name);
    } else if (s->typeBits & TB_ALLOCATABLE) {
        ReportSymbolUse(s, name);
    } else {
        return true;
    }
    return false;
}

// name [( bounds )]; false when no name stands at CurrentItem.
bool ParseCommonItem(SymbolEntry* block) {
    if (!RequireName(msg::SX_11, kVariableOrArray)) return false;
    StatementItem* name_item = CurrentItem;
    std::string name = ItemText(name_item);
    int32_t errors = ErrorCount;
    SymbolHead* s = DeclareCurrentName();
    if (!s) return false;
    bool ok = CheckCommonName(s, name);
    AdvanceItem();
    if (IsLeftParen()) {
        if (!ok) {
            SkipParenthesised();
            return true;
        }
        auto* v = static_cast<SymbolEntry*>(s);
        ParseArrayDeclarator(v);
        if (ErrorCount == errors && (v->typeBits & TB_ALLOCATABLE)) {
            // At the name, as the other faults of the item.
            StatementItem* after = CurrentItem;
            CurrentItem = name_item;
            ReportSymbolUse(v, name);
            CurrentItem = after;
        }
    }
    if (!ok || ErrorCount != errors) return true;
    auto* v = static_cast<SymbolEntry*>(s);
    StorageRecord* r = GiveStorageRecord(v);
    if (!r) return false;  // the statement was dropped
    AppendMember(block, v, r);
    return true;
}

// At "/" or "//": the block the slashes name; CurrentItem then stands on
// the item whose operand is the first member.
SymbolEntry* OpenCommonBlock() {
    if (IsConcatenation()) return DeclareBlankCommon();
    if (!RequireSlash()) return nullptr;
    if (!RequireName(msg::SX_11, kCommonBlockClass)) return nullptr;
    SymbolEntry* block = DeclareCurrentCommonBlock();
    AdvanceItem();
    if (!block || !RequireSlash()) return nullptr;
    return block;
}

// ---- EQUIVALENCE ----------------------------------------------------------------------

bool CheckEquivalenceName(SymbolHead* s, const std::string& name) {
    if (IsTemp(s) || ClassOf(s) != SY_VARIABLE || (s->flags & VR_DUMMY) ||
        (s->typeBits & TB_ALLOCATABLE)) {
        ReportSymbolUse(s, name);
        return false;
    }
    if (s->flags & VR_INITIALISED) {
        ReportError(msg::ST_05, name);
        return false;
    }
    s->flags |= VR_EQUIVALENCED;
    return true;
}

// An integer constant expression that begins in the operand of
// CurrentItem; CurrentItem then stands on the item that ends it.
void ParseConstantPosition(int32_t* value) {
    AnalyzeIntegerConstant();
    const ConstantValue* c = ItemConstant(CurrentItem);
    *value = c && !ExpressionFailed() ? ConstantInteger(*c) : 0;
    AdvanceItem();
}

// Whether the parenthesis at open holds a ":" at its own depth: a
// substring directly after the name.
bool HoldsColon(const StatementItem* open) {
    int depth = 1;
    for (const StatementItem* i = open->next; i && !IsLastItem(i); i = i->next) {
        uint8_t op = i->operatorCode;
        if (op == OPR_LBR || op == OPR_FBR) ++depth;
        if (op == OPR_RBR && --depth == 0) return false;
        if (op == OPR_COL && depth == 1) return true;
    }
    return false;
}

// What an EQUIVALENCE item names within its variable.
struct ItemPart {
    uint8_t substring_kind = SUBSTRING_NONE;
    uint8_t subscript_count = 0;
    int32_t values[kMaxEquivalenceSubscripts + 2] = {};
};

// ( [first] : [last] ) at the "(" item.
bool ParseSubstring(ItemPart* part) {
    int32_t first = 1, last = 0;
    if (HasNoOperand() && IsNextOperator(OPR_COL))
        AdvanceItem();
    else
        ParseConstantPosition(&first);
    if (!RequireColon()) return false;
    part->substring_kind = SUBSTRING_BOTH;
    if (HasNoOperand() && IsNextOperator(OPR_RBR)) {
        AdvanceItem();
        part->substring_kind = SUBSTRING_FIRST;
    } else {
        ParseConstantPosition(&last);
    }
    if (!RequireRightParen()) return false;
    AdvanceItem();
    part->values[part->subscript_count] = first;
    part->values[part->subscript_count + 1] = last;
    return true;
}

// [( subscript [, subscript] ... )] [( [first] : [last] )] after the name;
// false at a fault of the syntax.
bool ParseItemPart(ItemPart* part) {
    if (!IsLeftParen()) return true;
    if (HoldsColon(CurrentItem)) return ParseSubstring(part);
    for (;;) {
        ParseConstantPosition(&part->values[part->subscript_count]);
        if (++part->subscript_count == kMaxEquivalenceSubscripts || !IsItemComma()) break;
    }
    if (!RequireRightParen()) return false;
    AdvanceItem();
    return !IsLeftParen() || ParseSubstring(part);
}

EquivalenceItem* MakeEquivalenceItem(SymbolEntry* symbol, const ItemPart& part) {
    int values = part.subscript_count + (part.substring_kind ? 2 : 0);
    size_t bytes =
        offsetof(EquivalenceItem, values) + sizeof(int32_t) * static_cast<size_t>(values);
    auto* item = static_cast<EquivalenceItem*>(AllocMemory(bytes));
    if (!item) return nullptr;
    std::memset(item, 0, bytes);
    item->symbol = symbol;
    item->substring_kind = part.substring_kind;
    item->subscript_count = part.subscript_count;
    std::memcpy(item->values, part.values, sizeof(int32_t) * static_cast<size_t>(values));
    return item;
}

struct SetUnderConstruction {
    EquivalenceItem* first = nullptr;
    EquivalenceItem* last = nullptr;
};

// One item at the name of CurrentItem; false at a fault of the syntax.
bool ParseEquivalenceItem(SetUnderConstruction* set) {
    std::string name = ItemText(CurrentItem);
    SymbolHead* s = DeclareCurrentName();
    if (!s) return false;
    bool name_ok = CheckEquivalenceName(s, name);
    AdvanceItem();
    int32_t errors = ErrorCount;
    ItemPart part;
    bool ok = ParseItemPart(&part);
    if (!name_ok || DeclarationsClosed()) return ok;
    if (!ok || ErrorCount != errors) part = ItemPart{};
    auto* v = static_cast<SymbolEntry*>(s);
    EquivalenceItem* item = MakeEquivalenceItem(v, part);
    if (!item || !GiveStorageRecord(v)) {
        FreeMemory(item);
        return false;
    }
    if (set->last)
        set->last->next = item;
    else
        set->first = item;
    set->last = item;
    return ok;
}

// ( item, item, ... ) at the "(" item, up to the ")".
bool ParseEquivalenceSet() {
    SetUnderConstruction set;
    int names = 0;
    bool ok = true;
    for (;;) {
        if (!RequireName(msg::SX_11, kVariableOrArray) || !ParseEquivalenceItem(&set)) {
            ok = false;
            break;
        }
        ++names;
        if (!IsItemComma()) break;
    }
    if (ok && names < 2) ReportError(msg::EV_02);
    if (set.first) {
        if (last_set)
            last_set->next_set = set.first;
        else
            first_set = set.first;
        last_set = set.first;
    }
    return ok;
}

// ---- layout ---------------------------------------------------------------------------

// The root of a variable's group and the variable's position relative to it.
struct GroupPosition {
    SymbolEntry* root;
    StorageRecord* record;
    int64_t position;
};

GroupPosition FindGroupRoot(SymbolEntry* s) {
    StorageRecord* r = StorageOf(s);
    int64_t position = 0;
    while (r && (r->flags & ST_IN_GROUP) && !(r->flags & ST_ROOT) && r->parent) {
        position += r->offset;
        s = r->parent;
        r = StorageOf(s);
    }
    return {s, r, position};
}

bool GroupLiesInCommon(const GroupPosition& g) {
    return (g.root->flags & VR_IN_COMMON) || (g.record->flags & ST_GROUP_IN_COMMON);
}

uint8_t GroupDataClassOf(const GroupPosition& g) {
    uint8_t mixed = g.record->flags & ST_MIXED_CLASSES;
    return mixed ? mixed : GroupDataClass(g.root);
}

// The root of a group reached while linking; a variable met alone gets its
// own extent.
GroupPosition ReachGroupRoot(SymbolEntry* s) {
    GroupPosition g = FindGroupRoot(s);
    if (g.record && !(g.record->flags & ST_IN_GROUP)) InitGroupExtent(g.root);
    return g;
}

void CheckGroupSize(SymbolEntry* member) {
    GroupPosition g = FindGroupRoot(member);
    if (g.record && g.record->high - g.record->low > kMaxStorageOffset) ReportTooLarge(g.root);
}

int64_t ItemPosition(const EquivalenceItem* item) {
    int64_t position = EquivalenceItemOffset(item);
    if (item->substring_kind != SUBSTRING_NONE) position += EquivalenceSubstringOffset(item);
    return position;
}

void FreeSet(EquivalenceItem* set) {
    while (set) {
        EquivalenceItem* next = set->next;
        FreeMemory(set);
        set = next;
    }
}

// Lays out one block's members in order; returns the block's size.
int64_t LayoutBlockMembers(SymbolEntry* block, SymbolEntry* member) {
    int64_t sum = 0, size = 0;
    bool class_check = true;
    int first_class = CommonDataClass(member);
    SymbolEntry* extended_left = nullptr;
    BrowseCommonBegin(block);
    for (StorageRecord* r = StorageOf(member); r; r = StorageOf(member)) {
        if (class_check && CommonDataClass(member) != first_class) {
            ReportExtension(msg::CM_03);
            class_check = false;
        }
        int64_t bytes = VariableBytes(member);
        if ((member->flags & VR_EQUIVALENCED) && (r->flags & (ST_IN_GROUP | ST_ROOT))) {
            block->flags |= CB_HOLDS_EQUIVALENCE;
            GroupPosition g = FindGroupRoot(member);
            StorageRecord* root = g.record;
            root->block = block;
            int64_t root_offset = sum - g.position;
            if (root_offset + root->low >= 0) {
                if (!(root->flags2 & ST2_OFFSET_ASSIGNED)) {
                    root->offset = root_offset;
                    root->flags2 |= ST2_OFFSET_ASSIGNED;
                } else if (root->offset != root_offset) {
                    ReportError(msg::EV_01, SymbolName(g.root));
                }
            } else {
                extended_left = g.root;
            }
            size = std::max(size, root_offset + root->high);
        } else {
            r->offset = sum;
        }
        sum += bytes;
        size = std::max(size, sum);
        BrowseCommonMember(member);
        if ((r->flags & ST_LAST_MEMBER) || !r->nextMember) break;
        member = r->nextMember;
    }
    BrowseCommonEnd();
    if (extended_left) ReportError(msg::EC_01, SymbolName(extended_left), SymbolName(block));
    return size;
}

}  // namespace

// ---- records ----------------------------------------------------------------------------

StorageRecord* StorageOf(const SymbolEntry* variable) {
    if (!variable || IsTemp(variable) || ClassOf(variable) != SY_VARIABLE) return nullptr;
    return RecordAs<StorageRecord>(variable->storage);
}

SymbolEntry* EquivalenceRoot(const SymbolEntry* member) {
    if (!StorageOf(member)) return nullptr;
    return FindGroupRoot(const_cast<SymbolEntry*>(member)).root;
}

int64_t OffsetInGroup(const SymbolEntry* member) {
    if (!StorageOf(member)) return 0;
    return FindGroupRoot(const_cast<SymbolEntry*>(member)).position;
}

SymbolEntry* CommonBlockOfMember(const SymbolEntry* member) {
    StorageRecord* r = StorageOf(member);
    if (!r) return nullptr;
    if (member->flags & VR_IN_COMMON) return r->block;
    GroupPosition g = FindGroupRoot(const_cast<SymbolEntry*>(member));
    return g.record && (g.record->flags & ST_GROUP_IN_COMMON) ? g.record->block : nullptr;
}

bool EquivalenceMixesCharacter(const SymbolEntry* root) {
    StorageRecord* r = StorageOf(root);
    return r && (r->flags & ST_MIXED_CLASSES) == ST_MIXED_CLASSES;
}

void FreeEquivalenceSets() {
    while (first_set) {
        EquivalenceItem* next = first_set->next_set;
        FreeSet(first_set);
        first_set = next;
    }
    last_set = nullptr;
}

void FreeStorageRecords() {
    FreeEquivalenceSets();
    for (StorageRecord* r : storage_records) FreeMemory(r);
    storage_records.clear();
    last_members.clear();
    oversized.clear();
    laid_out = false;
}

// ---- statements -------------------------------------------------------------------------

// COMMON [/ [name] /] items [[,] / [name] / items] ...
//   item: name [( bounds )]
// Without a first block name, and with "//", the items go to blank COMMON.
void ProcCommon() {
    SymbolEntry* block = nullptr;
    if (HasNoOperand()) {
        AdvanceItem();
    } else {
        block = DeclareBlankCommon();
        if (!block) return;
    }
    for (;;) {
        if (!block && !(block = OpenCommonBlock())) return;
        if (!ParseCommonItem(block)) return;
        if (IsEndOfStatement()) return;
        if (IsItemComma()) {
            // A comma may also stand before the next "/".
            if (!HasNoOperand() || !(IsNextOperator(OPR_DIV) || IsNextOperator(OPR_CAT))) continue;
            AdvanceItem();
        } else if (!IsSlash() && !IsConcatenation()) {
            if (!StatementHasError) RequireComma();
            return;
        }
        block = nullptr;
    }
}

// EQUIVALENCE ( item, item, ... ) [, ( item, item, ... )] ...
//   item: name [( subscript [, subscript] ... )] [( [first] : [last] )]
// The subscripts and substring positions are integer constant expressions.
void ProcEquivalence() {
    if (HasNoOperand()) AdvanceItem();
    for (;;) {
        if (!RequireLeftParen()) return;
        if (!ParseEquivalenceSet()) return;
        if (!RequireRightParen() || !RequireNoOperand()) return;
        AdvanceItem();
        if (IsEndOfStatement() || !RequireComma()) return;
        if (HasNoOperand()) AdvanceItem();
    }
}

// ---- layout -----------------------------------------------------------------------------

void LayoutStorage() {
    if (laid_out) return;
    laid_out = true;
    // The layout belongs to no statement: its messages carry no line.
    uint16_t marks = CompileState & CS_SUPPRESS_MARKS;
    CompileState |= CS_SUPPRESS_MARKS;
    CheckStructures();
    LayoutEquivalences();
    BrowseDeclarationsEnd();
    LayoutCommonBlocks();
    CompileState = static_cast<uint16_t>((CompileState & ~CS_SUPPRESS_MARKS) | marks);
}

void LayoutEquivalences() {
    std::vector<SymbolEntry*> set_heads;
    for (EquivalenceItem* set = first_set; set;) {
        EquivalenceItem* next_set = set->next_set;
        int64_t a = ItemPosition(set);
        for (EquivalenceItem* item = set->next; item; item = item->next)
            LinkEquivalence(set->symbol, a, item->symbol, ItemPosition(item));
        // A set of one name (EV-02) still makes its variable a group.
        if (!set->next)
            if (StorageRecord* r = StorageOf(set->symbol)) r->flags |= ST_ROOT;
        set_heads.push_back(set->symbol);
        FreeSet(set);
        set = next_set;
    }
    first_set = last_set = nullptr;
    // Each final group once.
    for (SymbolEntry* s : set_heads) CheckGroupSize(s);
}

int64_t EquivalenceItemOffset(const EquivalenceItem* item) {
    SymbolEntry* v = item->symbol;
    DimensionRecord* d = DeclaredDimensions(v);
    int dimensions = d ? DimensionCount(d) : 0;
    int count = item->subscript_count;
    int64_t element = 0;
    bool ok = true;
    if (count == 0) {
        element = 0;
    } else if (count == dimensions) {
        ok = ComputeArrayOffset(d, item->values, &element);
    } else if (count == 1) {
        // One subscript counts in storage order, unchecked.
        element = static_cast<int64_t>(item->values[0]) - 1;
    } else {
        ok = false;
    }
    if (!ok) {
        ReportError(msg::EV_03, SymbolName(v), EquivalenceWord());
        element = 0;
    }
    return element * ElementSize(v);
}

int64_t EquivalenceSubstringOffset(const EquivalenceItem* item) {
    SymbolEntry* v = item->symbol;
    if (TypeOf(v) != TY_CHARACTER) {
        ReportError(msg::EV_06, SymbolName(v), TypeCodeName(TypeOf(v)));
        return 0;
    }
    auto length = static_cast<int32_t>(std::min<uint32_t>(v->size, kMaxStorageOffset));
    int32_t first = item->values[item->subscript_count];
    int32_t last =
        item->substring_kind == SUBSTRING_BOTH ? item->values[item->subscript_count + 1] : length;
    if (CheckSubstringBounds(first, last, length)) return first - 1;
    ReportError(msg::EV_04, SymbolName(v), EquivalenceWord());
    return 0;
}

void LinkEquivalence(SymbolEntry* s1, int64_t a, SymbolEntry* s2, int64_t b) {
    GroupPosition g2 = ReachGroupRoot(s2);
    GroupPosition g1 = ReachGroupRoot(s1);
    if (!g1.record || !g2.record) return;  // a name that is no variable any more
    StorageRecord* r1 = g1.record;
    StorageRecord* r2 = g2.record;
    if (g1.root == g2.root) {
        if (g1.position - g2.position != b - a) ReportError(msg::EV_01, SymbolName(s1));
        r2->flags |= ST_ROOT;
        return;
    }
    bool common1 = GroupLiesInCommon(g1), common2 = GroupLiesInCommon(g2);
    if (common1 && common2 && r1->block != r2->block) {
        ReportError(msg::EC_02, SymbolName(s1), SymbolName(s2));
        for (SymbolEntry* s : {s1, s2})
            if (!(StorageOf(s)->flags & (ST_IN_GROUP | ST_ROOT)))
                s->flags &= static_cast<uint16_t>(~VR_EQUIVALENCED);
        return;
    }
    // R1's group hangs under R2.
    r1->flags = static_cast<uint8_t>((r1->flags | ST_IN_GROUP) & ~ST_ROOT);
    r1->offset = b + g2.position - a - g1.position;
    r1->parent = g2.root;
    if (GroupDataClassOf(g1) != GroupDataClassOf(g2)) r2->flags |= ST_MIXED_CLASSES;
    if (common2) {
        r2->flags |= ST_GROUP_IN_COMMON;
    } else if (common1) {
        r2->block = r1->block;
        r2->flags |= ST_GROUP_IN_COMMON;
    }
    if (((g1.root->flags | g2.root->flags) & VR_INITIALISED) || (r1->flags & ST_INITIALISED))
        r2->flags |= ST_INITIALISED;
    r2->flags |= ST_IN_GROUP | ST_ROOT;
    r2->low = std::min(r2->low, r1->low + r1->offset);
    r2->high = std::max(r2->high, r1->high + r1->offset);
}

void InitGroupExtent(SymbolEntry* symbol) {
    if (StorageRecord* r = StorageOf(symbol)) r->high = VariableBytes(symbol);
}

bool ComputeArrayOffset(const DimensionRecord* dimensions, const int32_t* subscripts,
                        int64_t* offset) {
    // Column-major order, ANSI X3.9-1978 5.4.3.
    int64_t result = 0, multiplier = 1;
    const auto count = static_cast<int64_t>(dimensions->elementCount);
    for (int i = 0; i < DimensionCount(dimensions); ++i) {
        const DimensionBound& bound = dimensions->bounds[i];
        if (subscripts[i] < bound.lower || subscripts[i] > bound.upper) return false;
        result += multiplier * (static_cast<int64_t>(subscripts[i]) - bound.lower);
        if (result < 0 || result >= count) return false;
        int64_t extent = static_cast<int64_t>(bound.upper) - bound.lower + 1;
        multiplier = std::min(multiplier * extent, count + 1);
    }
    *offset = result;
    return true;
}

void LayoutCommonBlocks() {
    for (SymbolEntry* block = CommonBlocks(); block;
         block = static_cast<SymbolEntry*>(block->next)) {
        auto* first = RecordAs<SymbolEntry>(block->detail);
        if (!first) {
            if (block->flags & CB_SAVED) ReportError(msg::SA_01, SymbolName(block));
            continue;
        }
        int64_t size = LayoutBlockMembers(block, first);
        if (size > kMaxStorageOffset) {
            ReportTooLarge(block);
            size = kMaxStorageOffset;
        }
        block->size = static_cast<uint32_t>(size);
    }
}

// ---- dump -------------------------------------------------------------------------------

std::string DumpStorageLayout() {
    std::string out;
    for (SymbolEntry* block = CommonBlocks(); block;
         block = static_cast<SymbolEntry*>(block->next)) {
        out += "COMMON " + SymbolName(block) + " size " + std::to_string(block->size) + ":";
        const char* separator = " ";
        for (auto* m = RecordAs<SymbolEntry>(block->detail); StorageRecord* r = StorageOf(m);
             m = r->nextMember) {
            int64_t offset = r->offset;
            if ((m->flags & VR_EQUIVALENCED) && (r->flags & (ST_IN_GROUP | ST_ROOT))) {
                GroupPosition g = FindGroupRoot(m);
                offset = g.record->offset + g.position;
            }
            out += separator + SymbolName(m) + " " + std::to_string(offset);
            separator = ", ";
            if (r->flags & ST_LAST_MEMBER) break;
        }
        out += "\n";
    }
    // Groups and their members by name: the symbol list's order is the hash's.
    std::vector<std::pair<std::string, SymbolEntry*>> variables;
    for (SymbolHead* h = LocalSymbols(); h; h = h->next) {
        auto* v = static_cast<SymbolEntry*>(h);
        if (StorageOf(v)) variables.emplace_back(SymbolName(v), v);
    }
    std::sort(variables.begin(), variables.end());
    for (auto& [root_name, root] : variables) {
        StorageRecord* r = StorageOf(root);
        if (!(r->flags & ST_ROOT)) continue;
        out += "group " + root_name + " low " + std::to_string(r->low) + " high " +
               std::to_string(r->high);
        if (r->flags & ST_GROUP_IN_COMMON) {
            out += " in " + (r->block ? SymbolName(r->block) : std::string("?"));
            if (r->flags2 & ST2_OFFSET_ASSIGNED) out += " at " + std::to_string(r->offset);
        }
        out += ":";
        const char* separator = " ";
        for (auto& [name, member] : variables) {
            if (EquivalenceRoot(member) != root) continue;
            out += separator + name + " " + std::to_string(FindGroupRoot(member).position);
            separator = ", ";
        }
        out += "\n";
    }
    return out;
}
