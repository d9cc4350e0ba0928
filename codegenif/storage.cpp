// Static chunks; see storage.h.
#include "codegenif/storage.h"

#include <algorithm>

#include <unordered_map>

#include "frontend/compile_state.h"
#include "frontend/options.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

namespace {

std::vector<StaticChunk> chunks;
constexpr uint64_t kChunkLimit = 0xFFFFFFFFu;
std::unordered_map<const SymbolHead*, uint32_t> placed;

}  // namespace

std::vector<StaticChunk>& StaticChunks() {
    return chunks;
}

void ResetStaticChunkList() {
    chunks.clear();
}

void FreeStaticChunkList() {
    chunks.clear();
    chunks.shrink_to_fit();
}

uint32_t ReserveStaticBytes(uint64_t bytes, bool initialized) {
    if (CompileState & CS_ERROR_SEEN) return 4;
    if (!chunks.empty() && chunks.back().initialized == initialized &&
        chunks.back().used + bytes <= kChunkLimit) {
        chunks.back().used += static_cast<uint32_t>(bytes);
        return chunks.back().segment;
    }
    size_t first = chunks.size();
    do {
        uint64_t part = std::min(bytes, kChunkLimit);
        chunks.push_back(StaticChunk{0, static_cast<uint32_t>(part), initialized});
        bytes -= part;
    } while (bytes > 0);
    return chunks[first].segment;
}

uint32_t ChunkSegmentOf(uint64_t position) {
    uint64_t start = 0;
    for (const StaticChunk& chunk : chunks) {
        if (position < start + chunk.used) return chunk.segment;
        start += chunk.used;
    }
    return chunks.empty() ? 0 : chunks.back().segment;
}

uint64_t ChunkOffsetOf(uint64_t position) {
    uint64_t start = 0;
    for (const StaticChunk& chunk : chunks) {
        if (position < start + chunk.used) return position - start;
        start += chunk.used;
    }
    return chunks.empty() ? position : position - (start - chunks.back().used);
}

bool IsStaticVariable(const SymbolHead* s) {
    uint16_t f = s->flags;
    if (f & (VR_SAVE | VR_INITIALISED)) return true;
    bool temp = IsTemp(s);
    if (!temp && (UnitSaveAll || (Options.general & GEN_SAVE))) return true;
    if (Options.general & GEN_AUTOMATIC) return false;
    if (f & VR_EQUIVALENCED) return true;
    if (f & VR_ARRAY) return true;
    int type = TypeOf(s);
    if (type == 12) return true;
    if (type == 11) return !temp && (s->size != 0 || (s->typeBits & TB_ALLOCATABLE));
    return false;
}

void SetPlacedSegment(const SymbolHead* symbol, uint32_t segment) {
    placed[symbol] = segment;
}

void ClearPlacements() {
    placed.clear();
}

uint32_t GetSymbolStaticSegment(const SymbolHead* s) {
    auto it = placed.find(s);
    if (it != placed.end()) return it->second;
    int type = TypeOf(s);
    bool aggregate = (s->flags & VR_ARRAY) || type == 11 || type == 12;
    if (!aggregate) return (s->flags & VR_INITIALISED) ? 1 : 2;
    return 1;
}

uint32_t BoundsBlockPosition(const SymbolHead* array) {
    if (IsTemp(array) || !(array->flags & VR_ARRAY)) return 0;
    const auto* r = RecordAs<DimensionRecord>(static_cast<const SymbolEntry*>(array)->detail);
    return r ? r->blockPosition : 0;
}
