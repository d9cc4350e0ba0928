// SELECT costs and the select type.  Scan and jump tables wait for the
// peephole-and-scheduling issue (their calls and emission): until then
// they cost the most, so every SELECT is a compare chain, and their
// emitters are an internal error should anything reach them.
#include "cg/x86/select_costs.h"

#include "cg/cg_types.h"
#include "cg/internal_errors.h"
#include "cg/options.h"
#include "cg/select_build.h"
#include "cg/x86/back_end.h"
#include "platform/target.h"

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
uint32_t CostOfJumpTable(SelectRecord*) {
    return kLargestCost;
}

namespace {
// What the lowering reads of a table that was never emitted: no labels.
LabelHandle* no_table[4] = {nullptr, nullptr, nullptr, nullptr};
}  // namespace

LabelHandle** EmitJumpTable(void*, int32_t, int32_t, LabelHandle*) {
    ReportInternalError(IE_SELECT_TABLE_UNBUILT);
    return no_table;
}

LabelHandle** EmitScanTable(void*, int32_t, LabelHandle*, TypeCode, TypeCode) {
    ReportInternalError(IE_SELECT_TABLE_UNBUILT);
    return no_table;
}

OperandName* BuildJumpTableAddress(LabelHandle*, OperandName* selector) {
    ReportInternalError(IE_SELECT_TABLE_UNBUILT);
    return selector;
}

void AddSelectJumpInstruction(OperandName*, TypeClass) {
    ReportInternalError(IE_SELECT_TABLE_UNBUILT);
}
