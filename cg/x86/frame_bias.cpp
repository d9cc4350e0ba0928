// The frame-pointer bias: moving EBP down so that the most referenced
// stack temporaries fall within a signed-byte displacement of it, which
// saves 3 bytes per reference.  A bias of 0 is always correct.
#include <algorithm>
#include <vector>

#include "cg/names.h"
#include "cg/x86/frame_layout.h"

namespace {

constexpr int32_t kFixedBias = -126;
constexpr int32_t kNoOffset = 0x7FFFFFFF;

struct FrameTemp {
    int32_t offset;
    uint32_t refs;
};

// The temporaries by final offset, largest first.
std::vector<FrameTemp> sorted_temps;

// Final offset = the master's home + own displacement - the master's
// displacement; none while the master has no home.
void ComputeTempFrameOffsets() {
    sorted_temps.clear();
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        OperandName* master = FindMasterTemp(t);
        int32_t offset = kNoOffset;
        if (master->t.location != kNoStackLocation)
            offset = master->t.location + t->t.offset - master->t.offset;
        // CountTempReferences leaves each temporary's count in its block id.
        uint32_t refs = t->t.block_id > 0 ? static_cast<uint32_t>(t->t.block_id) : 0;
        sorted_temps.push_back({offset, refs});
    }
}

void SortFrameTemps() {
    std::stable_sort(sorted_temps.begin(), sorted_temps.end(),
                     [](const FrameTemp& a, const FrameTemp& b) { return a.offset > b.offset; });
}

}  // namespace

int32_t CountRefsWithinBias(int32_t bias, int first) {
    int32_t count = 0;
    for (size_t i = static_cast<size_t>(first); i < sorted_temps.size(); ++i) {
        const FrameTemp& t = sorted_temps[i];
        if (t.offset == kNoOffset) continue;
        if (static_cast<int64_t>(t.offset) < static_cast<int64_t>(bias) - 127) break;
        count += static_cast<int32_t>(t.refs);
    }
    return count;
}

int32_t ChooseFrameBias() {
    if (keep_all_jumps_option || proc_frame.in_pieces) return kFixedBias;
    CountTempReferences();
    ComputeTempFrameOffsets();
    SortFrameTemps();
    int32_t best = CountRefsWithinBias(0, 0);
    int32_t chosen = 0;
    int32_t last_offset = kNoOffset;
    for (size_t i = 0; i < sorted_temps.size(); ++i) {
        int32_t o = sorted_temps[i].offset;
        if (o == kNoOffset || o == last_offset) continue;
        last_offset = o;
        int32_t candidate = static_cast<int32_t>(static_cast<uint32_t>(o - 126) & ~1u);
        int32_t count = CountRefsWithinBias(candidate, static_cast<int>(i));
        if (count > best) {
            chosen = candidate;
            best = count;
        }
    }
    bool narrow = chosen >= -127 && chosen <= 127;
    if (narrow ? 3 * best > 3 : 3 * best > 12) return chosen;
    return 0;
}
