// The data segments of a source file, the fixed and per-unit code-generator
// types, and each unit's code segment.  Segment ids: 1 "_DATA", 2 "_BSS",
// 3 "CONST", then from 4 the static chunks, the COMMON blocks and one code
// segment per unit, in that order.
#pragma once

#include <cstdint>
#include <string>

#include "cg/gen.h"

struct SymbolEntry;

constexpr SegmentId SEG_DATA = 1;
constexpr SegmentId SEG_BSS = 2;
constexpr SegmentId SEG_CONST = 3;

// Once per source file, in this order around GenStart.
void DefineStandardSegments();
void DefineFixedCgTypes();
void ReserveChunkStorage();
void ReserveCommonBlocks();
// At the end of the source file: the COMMON blocks' handles go back.
void ReleaseCommonHandles();

// Per unit: its "_TEXT" segment, remembered as the unit's code segment.
void DefineCodeSegment();
SegmentId UnitCodeSegment();
// The code-alignment record: a count, then the alignments by loop depth.
const uint8_t* CodeAlignmentRecord();

// Code-label numbers of referenced subprograms: -1, -2, ... per unit.
void ResetCodeLabels();
int32_t NewCodeLabel();

// The COMMON block's segment name; with MAngle "_COMMON_" and the name,
// then "_DATA" when with_data is set.
std::string MakeCommonSegmentName(const SymbolEntry* block, bool with_data);
// The COMMON block whose segment has this id, or null.
const SymbolEntry* CommonBlockOfSegment(SegmentId id);
