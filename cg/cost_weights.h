// The register allocator's cost model: per-type costs of loads, stores and
// saved registers and the loop-depth weights, from the size/speed
// percentage and the processor level.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

struct CostModel {
    uint32_t load_cost[kTypeClassCount];
    uint32_t store_cost[kTypeClassCount];
    uint32_t operand_saving[kTypeClassCount];
    uint32_t result_saving[kTypeClassCount];
    uint32_t save_cost[kTypeClassCount];
    uint32_t restore_cost[kTypeClassCount];
    uint32_t index_load_cost;
    uint32_t loop_weight[6];
};

extern CostModel cost_model;
// Reads the processor level from the stored option words.
void InitCostWeights(uint8_t size_speed_percent);
// cost times the loop weight of the block's depth (above 4: entry 5).
uint32_t WeightByLoopDepth(uint32_t cost, const BasicBlock* block);
