// Static chunks; see storage.h.
#include "codegenif/storage.h"

#include <algorithm>

#include <unordered_map>

#include <unordered_set>

#include "frontend/common_equivalence.h"
#include "frontend/compile_state.h"
#include "frontend/options.h"
#include "frontend/program_units.h"
#include "frontend/symbol_table.h"
#include "frontend/structures.h"
#include "frontend/type_statements.h"

namespace {

std::vector<StaticChunk> chunks;
constexpr uint64_t kChunkLimit = 0xFFFFFFFFu;
std::unordered_map<const SymbolHead*, uint32_t> placed;
// Where each placed variable's data starts: (segment, offset).
std::unordered_map<const SymbolHead*, std::pair<uint32_t, uint64_t>> locations;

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
    // Only the last chunk can grow, which keeps earlier positions fixed. Requests of 100
    // initialized, 50 uninitialized and 30 initialized bytes therefore make three chunks. A
    // request that does not fit in the rest of the last chunk starts a new one and is not split
    // across the two.
    if (!chunks.empty() && chunks.back().initialized == initialized &&
        chunks.back().used + bytes <= kChunkLimit) {
        chunks.back().used += static_cast<uint32_t>(bytes);
        return chunks.back().segment;
    }
    // An index, not a reference, because push_back may move the elements.
    size_t first = chunks.size();
    // The body runs at least once, so even a request for 0 bytes leaves a chunk for the return to
    // read. 0x100000009 bytes become one chunk of 0xFFFFFFFF and one of 10.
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
        // With chunks of 100 and 50 bytes, position 99 is in the first and 100 in the second. An
        // empty chunk never matches. This walk and the one in ChunkOffsetOf must pick the same
        // chunk, since callers pair their answers.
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
    // A position at or past the end counts from the start of the last chunk: with chunks of 100
    // and 50, position 150 gives offset 50.
    return chunks.empty() ? position : position - (start - chunks.back().used);
}

// The order of the tests decides: SAVE and initial values win over the AUtomatic option, and an
// EQUIVALENCE member is settled by its area before its own type is looked at.
bool IsStaticVariable(const SymbolHead* s) {
    uint16_t f = s->flags;
    if (f & (VR_SAVE | VR_INITIALISED)) return true;
    bool temp = IsTemp(s);
    if (!temp && (UnitSaveAll || (Options.general & GEN_SAVE))) return true;
    // A member lives where its area does, also under AUtomatic.
    if (f & VR_EQUIVALENCED) {
        const auto* member = static_cast<const SymbolEntry*>(s);
        const SymbolEntry* root = EquivalenceRoot(member);
        // A member without a root stands as its own root.
        if (!root) root = member;
        return CommonBlockOfMember(root) || IsStaticArea(root);
    }
    if (Options.general & GEN_AUTOMATIC) return false;
    if (f & VR_ARRAY) return true;
    int type = TypeOf(s);
    if (type == 12) return true;
    // Temporaries use the rule that also governs their reservation. A variable of length 0 is
    // static only when allocatable.
    if (type == 11)
        return temp ? StaticCharacterTemporary(s) : s->size != 0 || (s->typeBits & TB_ALLOCATABLE);
    return false;
}

void SetPlacedSegment(const SymbolHead* symbol, uint32_t segment) {
    placed[symbol] = segment;
}

void ClearPlacements() {
    placed.clear();
    locations.clear();
}

void SetStaticLocation(const SymbolHead* symbol, uint32_t segment, uint64_t offset) {
    locations[symbol] = {segment, offset};
}

bool PlacedStaticLocation(const SymbolHead* symbol, uint32_t* segment, uint64_t* offset) {
    auto it = locations.find(symbol);
    // The outputs stay untouched when nothing was placed.
    if (it == locations.end()) return false;
    *segment = it->second.first;
    *offset = it->second.second;
    return true;
}

uint32_t GetSymbolStaticSegment(const SymbolHead* s) {
    auto it = placed.find(s);
    if (it != placed.end()) return it->second;
    // Reached only for a symbol without a recorded placement. The answers are the fixed ids 1
    // "_DATA" and 2 "_BSS"; an array, CHARACTER or STRUCTURE gets 1 whether initialised or not.
    int type = TypeOf(s);
    bool aggregate = (s->flags & VR_ARRAY) || type == 11 || type == 12;
    if (!aggregate) return (s->flags & VR_INITIALISED) ? 1 : 2;
    return 1;
}

uint32_t BoundsBlockPosition(const SymbolHead* array) {
    // The temporary test comes first because the cast below needs a SymbolEntry.
    if (IsTemp(array) || !(array->flags & VR_ARRAY)) return 0;
    const auto* r = RecordAs<DimensionRecord>(static_cast<const SymbolEntry*>(array)->detail);
    return r ? r->blockPosition : 0;
}

bool AreaInitialised(const SymbolEntry* root) {
    const StorageRecord* r = StorageOf(root);
    if (r && (r->flags & ST_INITIALISED)) return true;
    // The record's flag may be unset though a member has an initial value, so the members are
    // searched as well.
    for (const SymbolHead* s = LocalSymbols(); s; s = s->next)
        if (!IsTemp(s) && (s->flags & VR_EQUIVALENCED) && (s->flags & VR_INITIALISED) &&
            EquivalenceRoot(static_cast<const SymbolEntry*>(s)) == root)
            return true;
    return false;
}

bool IsStaticArea(const SymbolEntry* root) {
    if (!(Options.general & GEN_AUTOMATIC) || UnitSaveAll || (Options.general & GEN_SAVE))
        return true;
    // One saved or initialised member makes the whole area static, as its members share storage.
    for (const SymbolHead* s = LocalSymbols(); s; s = s->next)
        if (!IsTemp(s) && (s->flags & VR_EQUIVALENCED) && (s->flags & (VR_SAVE | VR_INITIALISED)) &&
            EquivalenceRoot(static_cast<const SymbolEntry*>(s)) == root)
            return true;
    return AreaInitialised(root);
}

namespace {

// The areas counted in the unit being checked.
std::unordered_set<const SymbolEntry*> counted_areas;
const SymbolEntry* counted_unit = nullptr;

}  // namespace

bool StaticChunkBytesOf(const SymbolEntry* v, uint64_t* bytes, bool* initialised) {
    // The set lasts across calls within a unit and is emptied when the unit symbol changes.
    if (UnitSymbol() != counted_unit) {
        counted_areas.clear();
        counted_unit = UnitSymbol();
    }
    uint16_t f = v->flags;
    if (f & (VR_DUMMY | VR_IN_COMMON)) return false;
    if (f & VR_EQUIVALENCED) {
        const SymbolEntry* root = EquivalenceRoot(v);
        const StorageRecord* r = root ? StorageOf(root) : nullptr;
        // The insert comes last so that COMMON areas are not counted. The first member inserts the
        // root and goes on; later members find it there and answer false, so an area with low -4
        // and high 12 takes its 16 bytes once.
        if (!r || CommonBlockOfMember(root) || !counted_areas.insert(root).second) return false;
        if (!IsStaticArea(root)) return false;
        *bytes = static_cast<uint64_t>(r->high - r->low);
        *initialised = AreaInitialised(root);
        return true;
    }
    if (v->typeBits & TB_ALLOCATABLE) return false;
    if (!IsStaticVariable(v)) return false;
    int type = TypeOf(v);
    uint64_t element = type == 12 ? StructureSize(v->size) : v->size;
    uint64_t count = (f & VR_ARRAY) ? ArrayElementCount(v) : 1;
    *bytes = element * count;
    *initialised = (f & VR_INITIALISED) != 0;
    // A static CHARACTER scalar takes chunk space whatever its length; numeric and LOGICAL scalars
    // take none.
    if (type == 11 && !(f & VR_ARRAY)) return true;
    if (!(f & VR_ARRAY) && type != 12) return false;
    // An object exactly as large as the threshold takes no chunk space. DefineStaticVariable draws
    // the same line with <=, and the two must change together or the positions of later variables
    // shift. The outputs are already set even when the answer is false.
    return *bytes > DataThreshold;
}

bool IsEntryResult(const SymbolHead* s) {
    for (const EntryPoint* e = UnitEntryList(); e; e = e->next)
        if (reinterpret_cast<const SymbolHead*>(e->result) == s) return true;
    return false;
}

bool StaticCharacterTemporary(const SymbolHead* t) {
    // The kind bits are tested with the same mask when DefineUnitStorage walks the temporaries;
    // 0x60 marks areas and descriptors, 0x0100 parameter shadows.
    uint16_t kind = t->flags & 0x0FF0;
    return TypeOf(t) == 11 && t->size != 0 && !(kind & 0x60) && !(kind & 0x0C00) &&
           !(kind & 0x0100) && !(Options.general & GEN_AUTOMATIC) && !IsEntryResult(t);
}
