// Segments and types of a source file and its units; see segments.h.
#include "codegenif/segments.h"

#include <algorithm>

#include "codegenif/file_symbols.h"
#include "codegenif/storage.h"
#include "codegenif/symbol_refs.h"
#include "frontend/options.h"
#include "frontend/symbol_table.h"

namespace {

// Chunks draw ids first, then COMMON blocks, then code segments. With two chunks and one block,
// the chunks get 4 and 5, the block 6 and the first code segment 7.
SegmentId next_segment_id = 4;
SegmentId code_segment = 0;
int32_t code_label_counter = 0;

bool ModelIsCompactOrLarge() {
    return (Options.codegen & (CG_MC | CG_ML)) != 0;
}

template <class Visit>
void ForEachFileCommonBlock(Visit visit) {
    for (SymbolEntry* s : FileSymbols())
        if (ClassOf(s) == SY_COMMON) visit(s);
}

// A COMMON block's segment attributes: 0x20 plus 4 in the flat, small and
// medium models, 64 in the others.
uint32_t CommonSegmentAttributes() {
    bool near_data = (Options.codegen & (CG_MC | CG_ML)) == 0;
    return 0x20 + (near_data ? 4 : 64);
}

}  // namespace

// Must run before ReserveChunkStorage and ReserveCommonBlocks, which select segments by the ids
// stored here.
void DefineStandardSegments() {
    next_segment_id = 4;
    GenDefineSegment(SEG_CONST, 28, "CONST", 16);
    GenDefineSegment(SEG_DATA, 4, "_DATA", 16);
    GenDefineSegment(SEG_BSS, 0, "_BSS", 16);
    int k = 0;
    for (StaticChunk& chunk : StaticChunks()) {
        chunk.segment = next_segment_id++;
        // In the compact and large models initial data makes no difference. In the others a chunk
        // gets the attributes of _DATA (4) when initialised and of _BSS (0) when not.
        uint32_t attributes = ModelIsCompactOrLarge() ? 64 : chunk.initialized ? 4 : 0;
        GenDefineSegment(static_cast<SegmentId>(chunk.segment), attributes,
                         ("GDATA@" + std::to_string(k++)).c_str(), 16);
    }
    ForEachFileCommonBlock([](SymbolEntry* block) {
        // The block's storage field holds its segment id from here on; CommonBlockOfSegment
        // searches by it.
        block->storage = static_cast<uint32_t>(next_segment_id++);
        GenDefineSegment(static_cast<SegmentId>(block->storage), CommonSegmentAttributes(),
                         MakeCommonSegmentName(block, false).c_str(),
                         (Options.codegen & CG_ALIGN) ? 16 : 1);
    });
}

// The order matters, because lengths are read back from types defined earlier: 28 and 41 need 40,
// 42 needs 28, and the loop needs 29 and 46.
void DefineFixedCgTypes() {
    TypeCode pointer = ModelIsCompactOrLarge() ? TY_FAR_POINTER : TY_NEAR_POINTER;
    GenDefineTypeAlias(39, pointer);
    GenDefineTypeAlias(40, pointer);
    GenDefineTypeAlias(37, TY_INT4);
    GenDefineTypeAlias(45, TY_INT4);
    GenDefineTypeAlias(38, TY_UNSIGNED);
    auto L = GenTypeLength;
    GenDefineType(25, 1, 2 * L(TY_SINGLE));
    GenDefineType(26, 1, 2 * L(TY_DOUBLE_FLOAT));
    GenDefineType(27, 1, 2 * L(TY_DOUBLE_FLOAT));
    GenDefineType(28, 1, L(TY_UNSIGNED) + L(40));
    GenDefineType(41, 1, L(TY_UINT2) + L(40));
    GenDefineType(42, 1, L(28) + L(TY_UINT2));
    GenDefineType(46, 1, L(37) + L(45));
    GenDefineType(29, 1, L(37) + L(38));
    // Defines types 30 to 36, one for each n. For n = 3, type 32 is three times type 29, plus
    // three times type 46 under CG_HC; GEN_BOUNDS adds a single pointer whatever n is.
    for (uint32_t n = 1; n <= 7; ++n) {
        uint32_t length = n * L(29);
        if (Options.codegen & CG_HC) length += n * L(46);
        if (Options.general & GEN_BOUNDS) length += L(TY_POINTER);
        GenDefineType(static_cast<TypeCode>(29 + n), 1, length);
    }
    GenDefineType(43, 1, L(TY_UINT2) + L(TY_POINTER));
    GenDefineType(44, 1, L(TY_FAR_POINTER) + L(TY_UINT2));
}

void ReserveChunkStorage() {
    for (const StaticChunk& chunk : StaticChunks()) {
        // The sum of these sizes is what FinishFileCodegen compares with the space the units took.
        GenSetSegment(static_cast<SegmentId>(chunk.segment));
        GenDataSkip(chunk.used);
    }
}

void ReserveCommonBlocks() {
    ForEachFileCommonBlock([](SymbolEntry* block) {
        GenSetSegment(static_cast<SegmentId>(block->storage));
        block->handle = GenNewBackHandle(FileSymbolRef(block));
        // The label comes before the skip so that it marks the block's first byte.
        GenDataLabel(block->handle);
        GenDataSkip(block->size);
    });
}

void ReleaseCommonHandles() {
    ForEachFileCommonBlock([](SymbolEntry* block) {
        if (block->handle) SaveBackHandle(block->handle);
        // Cleared so that a second call does not save the same handle again.
        block->handle = 0;
    });
}

// The first byte counts the alignments that follow: 2, 4, 1 under OPT_OT, otherwise 1, 1, 1, where
// the last byte lies beyond the count. The buffer is static and refilled from the options on every
// call.
const uint8_t* CodeAlignmentRecord() {
    static uint8_t record[10];
    record[0] = (Options.optimise & OPT_OT) ? 2 : 1;
    record[1] = (Options.optimise & OPT_OT) ? 4 : 1;
    record[2] = 1;
    return record;
}

void DefineCodeSegment() {
    code_segment = next_segment_id++;
    const uint8_t* alignment = CodeAlignmentRecord();
    // The segment takes the largest counted alignment: 4 under OPT_OT, otherwise 1.
    uint8_t largest = 0;
    for (int i = 1; i <= alignment[0]; ++i) largest = std::max(largest, alignment[i]);
    GenDefineSegment(code_segment, 131, "_TEXT", largest);
}

SegmentId UnitCodeSegment() {
    return code_segment;
}

void ResetCodeLabels() {
    code_label_counter = 0;
}

int32_t NewCodeLabel() {
    // Decrements first, so labels run -1, -2 and so on, and 0 is never handed out.
    return --code_label_counter;
}

// For a block BLK this gives _COMMON_BLK, or _COMMON_BLK_DATA with with_data. Without CG_MANGLE it
// is plain BLK and with_data has no effect.
std::string MakeCommonSegmentName(const SymbolEntry* block, bool with_data) {
    std::string name = SymbolName(block);
    if (!(Options.codegen & CG_MANGLE)) return name;
    return "_COMMON_" + name + (with_data ? "_DATA" : "");
}

// Returns null when the id belongs to no COMMON block, as for a chunk or code segment.
const SymbolEntry* CommonBlockOfSegment(SegmentId id) {
    const SymbolEntry* found = nullptr;
    ForEachFileCommonBlock([&](SymbolEntry* block) {
        if (block->storage == static_cast<uint32_t>(id)) found = block;
    });
    return found;
}
