// The OMF record writer: module frame, name pool, segments, external and
// public names, labels, and the data records with their fix-ups.  Everything goes
// into the image of omf_object.h.
#pragma once

#include <cstdint>
#include <vector>

#include "cg/cg_types.h"
#include "output/omf_services.h"

// Record types.  The 386 forms of the types below are one above the 16-bit
// forms; Easy OMF-386 mode writes the 16-bit forms with 32-bit fields.
inline constexpr uint8_t OMF_THEADR = 0x80, OMF_COMENT = 0x88, OMF_MODEND = 0x8A, OMF_EXTDEF = 0x8C,
                         OMF_PUBDEF = 0x90, OMF_LNAMES = 0x96, OMF_SEGDEF = 0x98, OMF_GRPDEF = 0x9A,
                         OMF_FIXUPP = 0x9C, OMF_LINNUM = 0x94, OMF_LEDATA = 0xA0, OMF_LIDATA = 0xA2,
                         OMF_LEXTDEF = 0xB4, OMF_LPUBDEF = 0xB6;

// Segment attribute bits of OmfDefineSegment.
inline constexpr uint32_t SEG_CODE = 0x0001, SEG_GLOBAL = 0x0002, SEG_INIT = 0x0004,
                          SEG_READ_ONLY = 0x0008, SEG_CONSTANTS = 0x0010, SEG_COMMON = 0x0020,
                          SEG_FAR = 0x0040, SEG_OWN_NAME = 0x0080, SEG_THREAD = 0x0200;

// A growing record buffer.
struct OmfBuffer {
    std::vector<uint8_t> bytes;
};
void OmfPutByte(OmfBuffer& b, uint8_t v);
void OmfPutWord(OmfBuffer& b, uint16_t v);
void OmfPutDword(OmfBuffer& b, uint32_t v);
// One byte below 128, else two high byte first with 0x80; above 0x7FFF the
// field cannot hold it and the object is too large.
void OmfPutIndex(OmfBuffer& b, uint32_t index);
// A length byte and the characters; a name over 255 characters is an error
// naming it and the object is not kept.
void OmfPutName(OmfBuffer& b, const char* name);
void OmfPutString(OmfBuffer& b, const char* text);
void OmfWriteBuffer(uint8_t type, const OmfBuffer& b);

uint8_t OmfRecordType(uint8_t type);
bool OmfEasy386();

// ---- Names
uint16_t OmfAddName(const char* part1, const char* part2, bool add);
void OmfWriteNames();

// ---- Segments
// A segment of debug information, defined and written at once ("$$TYPES"
// class "DEBTYP" and the like): attribute byte 0x20 | acbp_bits, no group.
SegmentId OmfDefineDebugSegment(const char* name, const char* class_name, uint8_t acbp_bits);
bool OmfIsSegmentInDataGroup(SegmentId id);
bool OmfIsBssSegment(SegmentId id);
bool OmfIsReadOnlySegment(SegmentId id);
uint32_t OmfGetSegmentSize();

// ---- External and public names
uint32_t OmfGetExternalIndex(SymbolRef symbol, int mode);
void OmfSelectExtdefKind(bool local);
void OmfFlushExtdefs();
void OmfFixupToExternal(uint32_t index, int kind, bool self_relative);
void OmfFixupToSymbol(SymbolRef symbol, int kind, bool self_relative);
// A named external declared on first use; its index is kept in `index`.
void OmfFixupToNamedExternal(const char* name, uint32_t* index, int kind,
                             bool self_relative = false);
void OmfAddPublicName(const char* name, bool global);
void OmfAddSymbolPublic(SymbolRef symbol);
void OmfFlushPubdefs();
void OmfPutSymbolName(SymbolRef symbol, OmfBuffer& buffer);
bool IsSymbolLinkVisible(uint32_t attributes);

// ---- Labels
// The field starting at the location receives the label's address when it
// is placed; kind 0x04 a 32-bit field, 0x02 16-bit, else 8-bit; 0x01 adds.
void OmfAddLabelRef(LabelHandle* label, uint8_t patch_kind);
void OmfDefineLabel(LabelHandle* label);

// ---- COMDATs
void OmfBeginComdat(LabelHandle* label, SymbolRef symbol);
void OmfEndComdat();
uint16_t OmfGetComdatNameIndex(int variant);

// ---- Back-patches: fields whose value is known later (a frame size)
struct OmfBackpatch;
OmfBackpatch* OmfNewBackpatch();
// Emits the field now: 0x04 four bytes, 0x02 two, else one.
void OmfEmitBackpatchField(OmfBackpatch* bp, uint8_t width);
void OmfSetBackpatchValue(OmfBackpatch* bp, uint32_t value);

// ---- Line numbers: the source line of the next byte (LINNUM)
void OmfNoteLineNumber(uint32_t line, bool flag);
uint32_t OmfExchangePendingLine(uint32_t line);
void OmfFlushLineNumber();
void OmfWriteLineRecord();

// ---- The 8087 emulator's fix-ups, kinds 1 to 8
void OmfEmitEmulatorFixup(int kind);

// ---- Data
// Before each unit of emission: 1 data, 0 code.  Data inside a code
// segment is marked as a region.
void OmfPrepareEmission(int mode);
void OmfMarkDataInCode(bool start);
void OmfEmitByte(uint8_t b);
void OmfEmitWord(uint16_t w);
void OmfEmitDword(uint32_t d);
void OmfEmitBytes(uint32_t n, const void* bytes);
void OmfEmitRepeatedByte(uint8_t b, uint32_t n);
void OmfEnsureDataRoom(uint32_t n, bool start);
void OmfSetLocation(uint32_t x);
void OmfFixupToSegment(SegmentId id, int kind, bool self_relative);
void OmfAddFixup(uint32_t target_datum, bool self_relative, int method, int kind,
                 uint32_t segment_index);
void OmfFlushDataRecord();
void OmfFlushSegmentRecords();

void EmitDataWord(uint16_t w);
void EmitDataDword(uint32_t d);
void EmitDataLabelOffset(LabelHandle* label, SegmentId segment, uint32_t offset);
void EmitDataHandleSegment(BackHandle* handle, SegmentId segment);
void EmitDataLabelFarPointer(LabelHandle* label, SegmentId segment, uint32_t offset);
void EmitDataSymbolFarPointer(SymbolRef symbol, uint32_t offset);
void EmitDataSymbolSegment(SymbolRef symbol);
void EmitDataNamedExternal(const char* name, uint32_t* index, uint32_t offset);
bool IsExportedSymbol(SymbolRef symbol);
bool IsConstantInCodeSegment();
uint8_t GetConstantHandleClass();

// ---- Naming
using ObjectNameSink = void (*)(const char* name, void* argument);
void BuildObjectSymbolName(SymbolRef symbol, ObjectNameSink callback, void* argument, int variant);
