// Select building: the case ranges are sorted, the back end costs a scan
// table, a jump table and a tree of compares, once with the signed and once
// with the unsigned select type, and the cheapest is emitted.  A select
// without a default label gets one after the branch, so that no value
// leaves through a table gap or a missing compare.
#include <cstddef>

#include "cg/blocks.h"
#include "cg/gen.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/list_edit.h"
#include "cg/memory.h"
#include "cg/routine_phases.h"
#include "cg/select_build.h"
#include "cg/stack_guard.h"
#include "cg/translate.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"

namespace {

// Turns a SelectRecord filled by GenSelectCase, GenSelectRange and GenSelectOther into branching
// code when GenSelect or GenSelectTyped is called. The ranges are sorted under the signed and,
// where possible, the unsigned type, and Consider keeps the cheapest allowed method. The ranges
// are then merged and handed, with the selector held in a name, to one of the Lower functions.
// Sorting sets the record's type, low and high, which the costing and lowering steps read, so it
// has to come first. Both building calls free the record, which must not be used afterwards.
constexpr uint32_t IE_RANGE_SIGNS = 89;
constexpr uint32_t IE_EMPTY_METHOD_MASK = 90;
constexpr uint32_t IE_UNSIGNED_SIZE = 102;
// Bits of the method mask. Together they make 7, the mask GenSelect passes.
constexpr uint32_t kScanTable = 1, kJumpTable = 2, kCompareTree = 4;

enum class Method { kScan, kJump, kTree };

// The select being sorted. LowBefore gets only two ranges and takes the comparison type from here,
// so it is set just for the duration of SortRanges.
const SelectRecord* sorting = nullptr;

// Widens a case value to 64 bits under the select type: -1 stays -1 when signed and becomes
// 4294967295 when unsigned. Differences and "plus one" on keys therefore can't overflow.
int64_t Key(const SelectRecord* select, int32_t v) {
    return IsSignedType(select->type) ? int64_t{v} : int64_t{static_cast<uint32_t>(v)};
}

bool LowBefore(const void* a, const void* b) {
    return CompareCaseValues(sorting, static_cast<const CaseRange*>(a)->low,
                             static_cast<const CaseRange*>(b)->low) < 0;
}

// Needs at least one range, since the head is read without a test. It can be called again with
// another type, which reorders the list and resets the bounds.
void SortRanges(SelectRecord* select, const TypeRecord* type) {
    select->type = type;
    sorting = select;
    select->head =
        static_cast<CaseRange*>(SortLinkedList(select->head, offsetof(CaseRange, next), LowBefore));
    sorting = nullptr;
    select->low = select->head->low;
    select->high = select->head->high;
    // The list is ordered by low only, so the last range need not reach highest: with 1..10 and
    // 3..5 the high bound is 10.
    for (CaseRange* r = select->head; r != nullptr; r = r->next) {
        if (CompareCaseValues(select, r->high, select->high) > 0) select->high = r->high;
    }
}

// Ranges that continue each other with the same target become one.
void MergeRanges(SelectRecord* select) {
    // r stays in place after a merge, so a chain folds into one range: 1..2, 3..4 and 5..5 with
    // one label become 1..5 with count 5. Overlapping ranges are left apart because the match is
    // exact.
    for (CaseRange* r = select->head; r != nullptr && r->next != nullptr;) {
        CaseRange* n = r->next;
        if (n->label == r->label && Key(select, n->low) == Key(select, r->high) + 1) {
            r->high = n->high;
            r->count += n->count;
            r->next = n->next;
            FreeCgMemory(n, sizeof(CaseRange));
        } else {
            r = n;
        }
    }
}

// Reports an internal error and answers null for other lengths; the callers then fall back to
// TY_UINT4.
TypeRecord* UnsignedOfSize(uint32_t length) {
    switch (length) {
        case 1:
            return LookupType(TY_UINT1);
        case 2:
            return LookupType(TY_UINT2);
        case 4:
            return LookupType(TY_UINT4);
        default:
            ReportInternalError(IE_UNSIGNED_SIZE);
            return nullptr;
    }
}

struct Lowering {
    SelectRecord* select;
    OperandDesc* selector;  // at the select type
    const TypeRecord* type;
    LabelHandle* other;
    CaseRange** ranges;  // sorted, merged
};

OperandDesc* Const(int64_t value, const TypeRecord* type) {
    return MakeIntConstOperandDesc(static_cast<int32_t>(value), type);
}

void BranchIf(TreeOperator op, OperandDesc* left, OperandDesc* right, const TypeRecord* type,
              LabelHandle* target) {
    OperandDesc* flow = BuildCompareBranch(op, left, right, GetCurrentRoutineLabel(), type);
    BuildControlFlow(O_IF_TRUE, flow, target, false);
}

void Goto(LabelHandle* label) {
    BuildControlFlow(O_GOTO, nullptr, label, false);
}

// The indexed jump or the scan table's jump ends the block with an edge to
// every target and the default.
void EndSelectBlock(const Lowering& l) {
    std::size_t n = 0;
    for (CaseRange* r = l.select->head; r != nullptr; r = r->next) {
        // Starting from the default label keeps a case that shares it from getting a second edge;
        // the default's own edge is added once after the loop.
        bool seen = r->label == l.other;
        for (CaseRange* q = l.select->head; q != r && !seen; q = q->next)
            seen = q->label == r->label;
        if (!seen) {
            AddBlockEdge(r->label, false);
            ++n;
        }
    }
    AddBlockEdge(l.other, false);
    // The count is the number of distinct case targets plus the default, matching the edges just
    // added.
    EndBlock(SELECT, static_cast<uint32_t>(n + 1));
}

// Subtracts the low bound and sends values above the span to the default.
OperandDesc* BiasAndCheck(const Lowering& l, OperandDesc* value, const TypeRecord* value_type) {
    // With bounds 10..20 the value 15 becomes 5. The value 5 becomes -5, which is huge as an
    // unsigned number, so the single compare against the span 10 catches values below the low
    // bound as well as above the high one.
    if (l.select->low != 0)
        value = BuildBinaryOp(O_MINUS, value, Const(l.select->low, l.type), l.type, true);
    TypeRecord* unsigned_type = UnsignedOfSize(l.type->length);
    if (unsigned_type == nullptr) unsigned_type = LookupType(TY_UINT4);
    // The value is used twice, by the compare and by the table jump, so it is evaluated into a
    // name first and the compare works on a copy.
    value = EvaluateIntoName(ConvertOperandType(value, unsigned_type));
    int64_t span = Key(l.select, l.select->high) - Key(l.select, l.select->low);
    BranchIf(O_GT, CopyOperandDesc(value), Const(span, unsigned_type), unsigned_type, l.other);
    return ConvertOperandType(value, value_type);
}

// Indexes the table by selector minus low. The check in BiasAndCheck has to come before the jump,
// since the table covers only low to high.
void LowerJumpTable(const Lowering& l) {
    TypeRecord* unsigned_type = UnsignedOfSize(l.type->length);
    if (unsigned_type == nullptr) unsigned_type = LookupType(TY_UINT4);
    OperandDesc* index = BiasAndCheck(l, l.selector, unsigned_type);
    LabelHandle** table = EmitJumpTable(l.select->head, l.select->low, l.select->high, l.other);
    OperandName* name = MakeDescName(index);
    AddSelectJumpInstruction(BuildJumpTableAddress(table[0], name), GetTypeClass(unsigned_type));
    ReleaseOperandDesc(index);
    EndSelectBlock(l);
}

void LowerScanTable(const Lowering& l) {
    uint64_t span =
        static_cast<uint64_t>(Key(l.select, l.select->high) - Key(l.select, l.select->low));
    // The narrowest entry that holds the span: bounds 1000..1200 span 200 and fit one byte, while
    // a span of 300 needs two. The entry is never wider than the select type.
    uint32_t size = span <= 0xFF ? 1 : span <= 0xFFFF ? 2 : 4;
    if (size > l.type->length) size = l.type->length;
    TypeRecord* value_type = UnsignedOfSize(size);
    if (value_type == nullptr) value_type = LookupType(TY_UINT4);
    OperandDesc* value = l.selector;
    // Narrowing is only possible after the low bound is subtracted and values above the span are
    // sent away. At full width the selector is scanned as it is.
    if (value_type->length != l.type->length) value = BiasAndCheck(l, value, value_type);
    LabelHandle** table = EmitScanTable(l.select->head, l.select->high, l.other,
                                        static_cast<TypeCode>(value_type->refno),
                                        static_cast<TypeCode>(l.type->refno));
    OperandName* name = MakeDescName(value);
    AddSelectJumpInstruction(BuildJumpTableAddress(table[0], name), GetTypeClass(value_type));
    ReleaseOperandDesc(value);
    EndSelectBlock(l);
}

// A limit already proved for the selector on the current path, as a key; value means nothing
// unless known is set.
struct Bound {
    bool known;
    int64_t value;
};

// A binary search over ranges lo..hi with what is known of the selector.
void CompareTree(const Lowering& l, int lo, int hi, Bound below, Bound above) {
    int mid = lo + (hi - lo) / 2;
    const CaseRange* p = l.ranges[mid];
    int64_t p_low = Key(l.select, p->low), p_high = Key(l.select, p->high);
    // Each compare gets its own copy; LowerCompareTree releases the original when the tree is
    // complete.
    auto value = [&] { return CopyOperandDesc(l.selector); };
    if (lo == hi) {
        // The path has already narrowed the selector to exactly this range, so no compare is
        // needed.
        if (below.known && above.known && below.value == p_low && above.value == p_high) {
            Goto(p->label);
            return;
        }
        // A single value left over takes one equality test instead of two ordered ones.
        if (p_low == p_high) {
            BranchIf(O_EQ, value(), Const(p->low, l.type), l.type, p->label);
            Goto(l.other);
            return;
        }
    }
    LabelHandle* lower = MakeCodeLabel();
    // Skipped when the selector is known to be at or above the range. If it is known to be below,
    // a plain jump replaces the compare.
    if (!(below.known && below.value >= p_low)) {
        if (above.known && above.value < p_low)
            Goto(lower);
        else
            BranchIf(O_LT, value(), Const(p->low, l.type), l.type, lower);
    }
    // A lower limit beyond the range's high means an earlier range covers it whole: after 1..10
    // the limit is 11, so a range 3..5 gets no branch.
    if (!(below.known && below.value > p_high)) {
        if (above.known && above.value <= p_high)
            Goto(p->label);
        else
            BranchIf(O_LE, value(), Const(p->high, l.type), l.type, p->label);
    }
    if (mid < hi)
        CompareTree(l, mid + 1, hi, Bound{true, p_high + 1}, above);
    else
        Goto(l.other);
    // The label is placed even when no branch above was built; the code under it then handles the
    // lower ranges or goes to the default.
    BuildControlFlow(O_LABEL, nullptr, lower, false);
    MarkLabelDone(lower);
    if (lo < mid)
        CompareTree(l, lo, mid - 1, below, Bound{true, p_low - 1});
    else
        Goto(l.other);
}

void LowerCompareTree(const Lowering& l) {
    int n = 0;
    for (CaseRange* r = l.select->head; r != nullptr; r = r->next) ++n;
    // The linked list is copied into an array so that the search can reach the middle range
    // directly. Only the array is freed here; the ranges belong to the select.
    auto** ranges = static_cast<CaseRange**>(AllocCgMemory(sizeof(CaseRange*) * n));
    n = 0;
    for (CaseRange* r = l.select->head; r != nullptr; r = r->next) ranges[n++] = r;
    Lowering with = l;
    with.ranges = ranges;
    CompareTree(with, 0, n - 1, Bound{false, 0}, Bound{false, 0});
    FreeCgMemory(ranges, sizeof(CaseRange*) * n);
    ReleaseOperandDesc(l.selector);
}

void FreeSelect(SelectRecord* select) {
    while (CaseRange* r = select->head) {
        select->head = r->next;
        FreeCgMemory(r, sizeof(CaseRange));
    }
    FreeCgMemory(select, sizeof(SelectRecord));
}

// The cheapest allowed method; a later one wins a tie.
void Consider(SelectRecord* select, uint32_t mask, bool is_signed, uint32_t* best, Method* method,
              bool* best_signed) {
    auto offer = [&](uint32_t cost, Method m) {
        // Equality counts, so even a cost equal to the starting 0xFFFFFFFF is accepted and the
        // method is one the mask allows.
        if (cost <= *best) {
            *best = cost;
            *method = m;
            *best_signed = is_signed;
        }
    };
    if (mask & kScanTable) offer(CostOfScanTable(select), Method::kScan);
    if (mask & kJumpTable) offer(CostOfJumpTable(select), Method::kJump);
    if (mask & kCompareTree)
        offer(CostOfCompareChain(select, CountSelectRuns(select)), Method::kTree);
}

}  // namespace

int CompareCaseValues(const SelectRecord* select, int32_t a, int32_t b) {
    int64_t x = Key(select, a), y = Key(select, b);
    return x == y ? 0 : x < y ? -1 : 1;
}

// Expects a list sorted under the current type and gives the number of ranges MergeRanges would
// leave. With one label, 2147483647 and -2147483648 are one run when unsigned but two when signed.
uint32_t CountSelectRuns(const SelectRecord* select) {
    uint32_t runs = 0;
    const CaseRange* previous = nullptr;
    for (const CaseRange* r = select->head; r != nullptr; r = r->next) {
        bool continues = previous != nullptr && previous->label == r->label &&
                         Key(select, r->low) == Key(select, previous->high) + 1;
        if (!continues) ++runs;
        previous = r;
    }
    return runs;
}

SelectRecord* GenSelectInit() {
    auto* select = static_cast<SelectRecord*>(AllocCgMemory(sizeof(SelectRecord)));
    *select = SelectRecord{nullptr, nullptr, 0, 0, 0, nullptr};
    return select;
}

void GenSelectCase(SelectRecord* select, LabelHandle* label, int32_t value) {
    GenSelectRange(select, value, value, label);
}

// Puts the range at the front of the list; order doesn't matter until the sort. A range whose ends
// differ in sign is reported but still kept.
void GenSelectRange(SelectRecord* select, int32_t low, int32_t high, LabelHandle* label) {
    if ((low < 0) != (high < 0)) ReportInternalError(IE_RANGE_SIGNS);
    auto* range = static_cast<CaseRange*>(AllocCgMemory(sizeof(CaseRange)));
    // Computed in 64 bits because -2147483648..-1 holds 2147483648 values. A high below the low
    // counts as 0.
    int64_t count = int64_t{high} - int64_t{low} + 1;
    *range =
        CaseRange{select->head, low, high, static_cast<uint64_t>(count > 0 ? count : 0), label};
    select->head = range;
    select->total += range->count;
}

void GenSelectOther(SelectRecord* select, LabelHandle* label) {
    select->other = label;
}

void GenSelect(SelectRecord* select, TreeNode* selector) {
    GenSelectTyped(select, selector, 7);
}

// Takes over both the record and the selector tree, on each way out. Without a default label,
// unmatched values continue after the select.
void GenSelectTyped(SelectRecord* select, TreeNode* selector, uint32_t method_mask) {
    if ((method_mask & 7) == 0) {
        ReportInternalError(IE_EMPTY_METHOD_MASK);
        method_mask = 7;
    }
    if (routine.proc == nullptr) {  // no code outside a routine
        FreeTree(selector);
        FreeSelect(select);
        return;
    }
    OperandDesc* value = TranslateTree(selector, VoidType(), true);
    value = MakeFlowValue(value, DefaultIntegerType());
    // With no cases the selector is still evaluated, since it may have side effects, and control
    // goes straight to the default label if there is one.
    if (select->head == nullptr) {
        DiscardOperandDesc(EvaluateIntoName(value));
        if (select->other != nullptr) BuildControlFlow(O_GOTO, nullptr, select->other, true);
        FreeSelect(select);
        return;
    }
    // Both types have the selector's size class and differ only in sign.
    TypeRecord* signed_type = LookupType(SizeClassOfSelectType(value, true));
    TypeRecord* unsigned_type = LookupType(SizeClassOfSelectType(value, false));
    uint32_t best = 0xFFFFFFFF;
    Method method = Method::kTree;
    bool best_signed = true;
    SortRanges(select, signed_type);
    Consider(select, method_mask, true, &best, &method, &best_signed);
    // A range across zero (internal error 89) is no range as unsigned
    // numbers: such a select is built signed.
    bool crosses_zero = false;
    for (CaseRange* r = select->head; r != nullptr; r = r->next)
        crosses_zero = crosses_zero || ((r->low < 0) != (r->high < 0));
    if (!crosses_zero) {
        SortRanges(select, unsigned_type);
        Consider(select, method_mask, false, &best, &method, &best_signed);
        // The record still carries the unsigned order, bounds and type, so it is sorted again when
        // signed won.
        if (best_signed) SortRanges(select, signed_type);
    }
    const TypeRecord* type = best_signed ? signed_type : unsigned_type;
    LabelHandle* end = nullptr;
    // The lowering functions branch to the default without testing for null, so a label is made
    // here and placed behind the select below.
    if (select->other == nullptr) select->other = end = MakeCodeLabel();
    value = ConvertOperandType(value, type);
    value = BuildBinaryOp(O_PLUS, value, Const(0, type), type, true);
    // The compare tree reads the selector many times; a name keeps it from being evaluated again.
    value = EvaluateIntoName(value);
    // Merging waits until the type is settled, because ranges adjacent under one type may be far
    // apart under the other.
    MergeRanges(select);
    Lowering l{select, value, type, select->other, nullptr};
    switch (method) {
        case Method::kScan:
            LowerScanTable(l);
            break;
        case Method::kJump:
            LowerJumpTable(l);
            break;
        case Method::kTree:
            LowerCompareTree(l);
            break;
    }
    FreeSelect(select);
    GenerateRoutineCode(false);
    // The branch ended its block. What follows goes under the label made above or, when the caller
    // gave a default, into a block with a fresh label.
    if (end != nullptr) {
        BuildControlFlow(O_LABEL, nullptr, end, false);
        MarkLabelDone(end);
    } else {
        StartBlock(MakeCodeLabel(), true);
    }
}
