// SELECT costs, the select type, and the jump through a table.  Scan
// tables wait for their run-time call (the later peephole-and-scheduling
// issue): until then they cost the most, so that no SELECT takes one.
#include "cg/x86/select_costs.h"

#include "cg/blocks.h"
#include "cg/cg_types.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/select_build.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "platform/target.h"

namespace {
constexpr uint8_t kSelectJump = 46;       // sel: the jump through a table
constexpr uint8_t kTableLabelClass = 3;   // (TBL): a table's label in the code segment
constexpr uint8_t kJumpTableEntryScale = kTargetI86 ? 1 : 2;  // log2 of the entry bytes
// Longer tables are costed as this many entries.
constexpr uint64_t kLargestJumpTable = 2147483;
}  // namespace

uint32_t WeighSizeAndTime(uint32_t size, uint32_t time) {
    const uint64_t c = cg_options.size_speed < 25 ? 25 : cg_options.size_speed;
    const uint64_t size_part = uint64_t{size} * c;
    const uint64_t time_part = uint64_t{time} * 10 * (100 - c);
    if (size_part > kLargestCost || time_part > kLargestCost) return kLargestCost;
    const uint64_t cost = (size_part + time_part) / 100;
    return cost > kLargestCost ? kLargestCost : static_cast<uint32_t>(cost);
}

uint32_t CompareChainCost(uint32_t value_size, uint32_t n) {
    // The bytes of one compare with its immediate and the jump's share.
    uint32_t compare = 5;
    switch (value_size) {
        case 1:
            compare = 3;
            break;
        case 4:
            compare = kTargetI86 ? 5 : 6;
            break;
        default:
            break;
    }
    // Past 20 compares the conditional jumps no longer reach in short form.
    const uint64_t size = uint64_t{n} * ((n > 20 ? 6 : 2) + compare);
    uint32_t time = 0;
    for (uint32_t rest = n; rest != 0; rest /= 4) ++time;
    const uint32_t cost =
        WeighSizeAndTime(size > kLargestCost ? kLargestCost : static_cast<uint32_t>(size), time);
    return cost >= kLargestCost ? kLargestCost - 1 : cost;
}

uint32_t CostOfCompareChain(SelectRecord* select, uint32_t runs) {
    const uint32_t size = select != nullptr && select->type != nullptr ? select->type->length : 4;
    return CompareChainCost(size, runs);
}

TypeCode SizeClassOfSelectType(OperandDesc* selector, bool is_signed) {
    const TypeRecord* type = selector != nullptr ? GetDescType(selector) : nullptr;
    const uint32_t length = type != nullptr ? type->length : 4;
    const TypeCode code = length == 1   ? TY_UINT1
                          : length == 4 ? TY_UINT4
                          : length == 8 ? TY_UINT8
                                        : TY_UINT2;
    // Each signed code follows its unsigned one.
    return is_signed ? static_cast<TypeCode>(code + 1) : code;
}

uint32_t CostOfScanTable(SelectRecord*) {
    return kLargestCost;
}

uint32_t CostOfJumpTable(SelectRecord* select) {
    const bool is_signed = select->type != nullptr && IsSignedType(select->type);
    const int64_t low = is_signed ? int64_t{select->low} : int64_t{uint32_t(select->low)};
    const int64_t high = is_signed ? int64_t{select->high} : int64_t{uint32_t(select->high)};
    uint64_t span = static_cast<uint64_t>(high - low) + 1;
    if (span > kLargestJumpTable) span = kLargestJumpTable;
    if (select->total < 4 || span < 4) return kLargestCost;
    return WeighSizeAndTime(static_cast<uint32_t>(span * kJumpTableEntryBytes), 1);
}

OperandName* BuildJumpTableAddress(LabelHandle* table, OperandName* selector) {
    // A scan table that was never emitted has no label to index.
    if (table == nullptr) return selector;
    OperandName* base = MakeMemName(reinterpret_cast<uintptr_t>(table), 0, kTableLabelClass,
                                    TypeClass::U4);
    return MakeIndexNameFull(selector, base, 0, TypeClass::U4, 4, kJumpTableEntryScale, 0);
}

void AddSelectJumpInstruction(OperandName* table_address, TypeClass type_class) {
    AppendInstruction(
        MakeInstruction(kSelectJump, table_address, nullptr, nullptr, type_class, type_class, 1));
}
