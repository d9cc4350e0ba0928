// The cost model, set once at code-generator initialisation.
#include "cg/cost_weights.h"

#include "cg/internal_errors.h"
#include "cg/options.h"

// Blends a size coefficient and a speed coefficient into the numbers in cost_model, one percentage
// setting the share of each. InitCostWeights reads cg_options.processor, so the options must be
// set before it runs. WeightByLoopDepth gives 0 for any cost while the zeroed model is unfilled.
CostModel cost_model{};

namespace {
struct Coefficients {
    uint32_t a, b;
};
// Rows: load, store, operand, result, save, restore; columns by level.
constexpr Coefficients kLevel4[6] = {{3, 1}, {3, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
constexpr Coefficients kLevel3[6] = {{3, 4}, {3, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 4}};
constexpr Coefficients kLevel2[6] = {{3, 17}, {3, 18}, {1, 15}, {1, 18}, {1, 11}, {1, 8}};
}  // namespace

void InitCostWeights(uint8_t p) {
    uint32_t size = p > 100 ? 256 : p * 256u / 100u;
    uint32_t time = 256 - size;
    cost_model.loop_weight[0] = 1;
    uint32_t step = (time * 20) >> 8;
    // At 0 percent step is 20, so depth 2 weighs 400; at 100 percent it would be 0 and wipe out
    // every cost inside a loop, hence the floor of 1.
    if (step < 1) step = 1;
    for (int i = 1; i < 6; ++i) cost_model.loop_weight[i] = step * cost_model.loop_weight[i - 1];
    int level = cg_options.processor & 0x0F;
    const Coefficients* row = level >= 4 ? kLevel4 : level == 3 ? kLevel3 : kLevel2;
    // The order must match the rows of the tables. At 50 percent a level 2 load gives (3 * 128 +
    // 17 * 128) >> 8 = 10.
    uint32_t* vectors[6] = {cost_model.load_cost,      cost_model.store_cost,
                            cost_model.operand_saving, cost_model.result_saving,
                            cost_model.save_cost,      cost_model.restore_cost};
    for (int v = 0; v < 6; ++v) FillWordArray(vectors[v], (row[v].a * size + row[v].b * time) >> 8);
    // Has to follow the loop that fills load_cost.
    cost_model.index_load_cost = cost_model.load_cost[static_cast<int>(TypeClass::U4)];
}

uint32_t WeightByLoopDepth(uint32_t cost, const BasicBlock* block) {
    uint32_t depth = block != nullptr ? block->depth : 0;
    return cost * cost_model.loop_weight[depth > 4 ? 5 : depth];
}
