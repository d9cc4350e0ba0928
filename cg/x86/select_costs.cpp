// SELECT costs.  Scan and jump tables wait for the peephole-and-scheduling
// issue (their calls and emission): until then they cost the most, so
// every SELECT is a compare chain.
#include "cg/x86/select_costs.h"

#include "cg/options.h"
#include "cg/x86/back_end.h"

uint32_t WeighSizeAndTime(uint32_t size, uint32_t time) {
    const uint64_t c = cg_options.size_speed < 25 ? 25 : cg_options.size_speed;
    const uint64_t size_part = uint64_t{size} * c;
    const uint64_t time_part = uint64_t{time} * 10 * (100 - c);
    if (size_part > kLargestCost || time_part > kLargestCost) return kLargestCost;
    const uint64_t cost = (size_part + time_part) / 100;
    return cost > kLargestCost ? kLargestCost : static_cast<uint32_t>(cost);
}

uint32_t CompareChainCost(uint32_t value_size, uint32_t n) {
    uint32_t compare = 5;
    switch (value_size) {
        case 1:
            compare = 3;
            break;
        case 2:
            compare = 5;
            break;
        case 4:
            compare = 6;
            break;
        case 8:
            compare = 5;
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

uint32_t CostOfScanTable(SelectRecord*) {
    return kLargestCost;
}
uint32_t CostOfJumpTable(SelectRecord*) {
    return kLargestCost;
}
