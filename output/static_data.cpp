// Static data into the current segment, and the names that front-end
// symbols bear in the object file.
#include <cstring>
#include <string>

#include "cg/host.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "output/omf_writer.h"

namespace {
// Running out of memory in the middle of an object record is fatal: the
// recovery would flush, and flushing writes records.
struct DataEmission {
    // The guard goes up before the emission is prepared, so the preparation is covered as well.
    // Mode 1 announces data, which gets marked as a region when the current segment holds code.
    DataEmission() {
        RaiseNoRecovery();
        OmfPrepareEmission(1);
    }
    ~DataEmission() { LowerNoRecovery(); }
};

// Indexed by the variant argument of BuildObjectSymbolName, so the order matters. Entry 0 only
// keeps the place of the plain name.
constexpr const char* kNamePrefixes[] = {"", ".PREFIX_DATA.", "__imp_", "__rw_"};
}  // namespace

// Moves the location up to the next multiple of the alignment: at location 13 with alignment 8 the
// remainder is 5, so 3 bytes bring it to 16. The early return for 0 and 1 also keeps the modulo
// from dividing by zero.
void AlignData(uint32_t alignment) {
    if (alignment <= 1) return;
    uint32_t r = OmfGetLocation() % alignment;
    if (r == 0) return;
    // A BSS segment holds no bytes, so there the location is only advanced; elsewhere the gap is
    // filled with zeros.
    if (OmfIsBssSegment(OmfGetCurrentSegment())) {
        DataEmission emission;
        OmfAdvanceLocation(alignment - r);
    } else {
        EmitDataRepeatedByte(alignment - r, 0);
    }
}

void EmitDataBytes(uint32_t count, const void* bytes) {
    // An empty run returns before the emission is prepared, so it cannot open a data region that
    // holds nothing.
    if (count == 0) return;
    DataEmission emission;
    OmfEmitBytes(count, bytes);
}

void EmitDataRepeatedByte(uint32_t count, uint8_t byte) {
    if (count == 0) return;
    DataEmission emission;
    OmfEmitRepeatedByte(byte, count);
}

// Expands the front end's naming pattern and hands the result to the callback. With name "Foo",
// pattern "_*" and variant 2 the result is "__imp__Foo"; pattern "^" with variant 0 gives "FOO".
void BuildObjectSymbolName(SymbolRef symbol, ObjectNameSink callback, void* argument, int variant) {
    const char* pattern = nullptr;
    const char* name = HostExternalName(symbol, &pattern);
    if (name == nullptr) name = "";
    if (pattern == nullptr) pattern = "*";
    // The prefix stands outside the pattern, so the case-changing marks leave it alone. A variant
    // outside 1 to 3 adds none.
    std::string result = variant >= 1 && variant <= 3 ? kNamePrefixes[variant] : "";
    for (const char* p = pattern; *p != 0; ++p) {
        switch (*p) {
            case '*':
                result += name;
                break;
            case '!':
                for (const char* c = name; *c != 0; ++c)
                    result += (*c >= 'A' && *c <= 'Z') ? char(*c + 32) : *c;
                break;
            case '^':
                for (const char* c = name; *c != 0; ++c)
                    result += (*c >= 'a' && *c <= 'z') ? char(*c - 32) : *c;
                break;
            // Takes the next pattern character literally: "\*" yields an asterisk, not the name.
            case '\\':
                // A backslash that ends the pattern stands for itself.
                if (p[1] != 0) ++p;
                result += *p;
                break;
            default:
                result += *p;
        }
    }
    // The text belongs to a local string, so the callback must copy it if it is needed after the
    // call.
    callback(result.c_str(), argument);
}

// ---- Relocated data

namespace {
// Fix-up kinds, which also decide the width of the field: kSegmentBase takes 2 bytes, kOffset and
// kLoaderOffset 4, and kFarPointer 6, the offset first and the segment word after it.
constexpr int kOffset = 1, kSegmentBase = 2, kFarPointer = 3, kLoaderOffset = 5;

// Writes the field that the caller's fix-up applies to. For a label at 0x40 and offset 8 the dword
// is 0x48; if the label is not placed yet, the dword is 8 and placing the label adds the 0x40.
void EmitLabelValue(LabelHandle* label, int kind, uint32_t offset) {
    if (kind == kSegmentBase) {
        OmfEmitWord(0);
        return;
    }
    int32_t address = GetLabelAddress(label);
    // An address of -1 means not yet placed. Kind 0x05 combines 0x04, a 32-bit field, with 0x01,
    // add; the reference must be taken before the dword is emitted, because it points at the
    // current location.
    if (address == -1) {
        // Placing the label adds its address to the field.
        OmfAddLabelRef(label, 0x05);
        address = 0;
    }
    OmfEmitDword(uint32_t(address) + offset);
    if (kind == kFarPointer) OmfEmitWord(0);
}

// Records the fix-up ahead of the bytes it covers, while the location still stands at the start of
// the field. Callers must already hold a DataEmission.
void EmitDataLabelReference(LabelHandle* label, SegmentId segment, int kind, uint32_t offset) {
    label->flags |= LABEL_KEEP;
    OmfFixupToSegment(segment, kind, false);
    EmitLabelValue(label, kind, offset);
}

// The symbol's address is left entirely to the fix-up, so the field carries the bare offset,
// without the label patching of EmitLabelValue.
void EmitDataSymbolExternal(SymbolRef symbol, int kind, uint32_t offset) {
    OmfFixupToSymbol(symbol, kind, false);
    if (kind == kSegmentBase) {
        OmfEmitWord(0);
        return;
    }
    OmfEmitDword(offset);
    if (kind == kFarPointer) OmfEmitWord(0);
}

void EmitDataSymbolOfKind(SymbolRef symbol, int kind, uint32_t offset) {
    DataEmission emission;
    // Link-visible symbols are reached by name through the linker. Others are reached through the
    // label and segment in their back handle.
    if (IsSymbolLinkVisible(HostSymbolAttributes(symbol))) {
        EmitDataSymbolExternal(symbol, kind, offset);
        return;
    }
    BackHandle* handle = BackHandleRecord(HostBackHandle(symbol));
    EmitDataLabelReference(handle->label, SegmentId(handle->segment), kind, offset);
}

bool IsFar16Routine(SymbolRef symbol) {
    HostValue aux = HostAuxInfo(symbol, HostAuxRequest::SymbolAux);
    const uint32_t* call_class = aux != 0 ? HostAuxCallClass(aux) : nullptr;
    return call_class != nullptr && (*call_class & HOST_CALL_FAR16) != 0;
}
}  // namespace

// Defines the label at the location of the given segment, then returns to the former segment so
// that the caller's own output continues where it was.
void EmitDataLabel(LabelHandle* label, SegmentId segment) {
    DataEmission emission;
    SegmentId previous = OmfSetCurrentSegment(segment);
    OmfDefineLabel(label);
    OmfSetCurrentSegment(previous);
}

void EmitDataHandleAddress(BackHandle* handle, uint32_t offset, const TypeRecord* type) {
    DataEmission emission;
    // A pointer type of length 4 gets a plain offset; any other length gets the 6-byte far form.
    EmitDataLabelReference(handle->label, SegmentId(handle->segment),
                           type->length == 4 ? kOffset : kFarPointer, offset);
}

void EmitDataSymbolAddress(SymbolRef symbol, const TypeRecord* type, uint32_t offset) {
    uint32_t attributes = HostSymbolAttributes(symbol);
    int kind = kFarPointer;
    if (type->length == 4) {
        // The loader form needs all three: a code symbol, switch bit 0x2000 and a far 16-bit
        // calling class. The auxiliary lookup runs only when the two cheaper tests pass.
        bool loader = (attributes & HOST_ATTR_CODE) && (cg_options.target_switches & 0x2000) &&
                      IsFar16Routine(symbol);
        kind = loader ? kLoaderOffset : kOffset;
    }
    EmitDataSymbolOfKind(symbol, kind, offset);
}

bool OmfIsHandleInReadOnlySegment(uintptr_t symbol, uint8_t mem_class) {
    return OmfIsReadOnlySegment(OmfGetHandleSegment(symbol, mem_class));
}

namespace {
// A routine whose calls are inline code or bound to the code segment lives
// in the code segment whatever the front end's segment says.
bool IsRoutineBoundToCode(SymbolRef symbol) {
    if (!(HostSymbolAttributes(symbol) & HOST_ATTR_CODE)) return false;
    HostValue aux = HostAuxInfo(symbol, HostAuxRequest::SymbolAux);
    if (aux == 0) return false;
    // Inline code settles the matter before the calling class is looked at, so such a routine is
    // bound even if it has no class.
    if (HostAuxInfo(aux, HostAuxRequest::InlineCode) != 0) return true;
    const uint32_t* call_class = HostAuxCallClass(aux);
    return call_class != nullptr && (*call_class & HOST_CALL_BIND_CODE) != 0;
}
}  // namespace

// The memory class decides how the handle is read: as a front-end symbol for 0, as a back handle
// for 2. For the other classes it is ignored and the class alone picks the segment.
SegmentId OmfGetHandleSegment(uintptr_t handle, uint8_t mem_class) {
    switch (mem_class) {
        case 0: {
            auto symbol = static_cast<SymbolRef>(handle);
            return IsRoutineBoundToCode(symbol) ? OmfGetCodeSegment()
                                                : SegmentId(HostSymbolSegment(symbol));
        }
        case 2: {
            // A back handle's name holds its 32-bit handle, not the record.
            const BackHandle* record = BackHandleRecord(static_cast<BackRef>(handle));
            // A handle without a record falls back to the constant segment.
            return record != nullptr ? SegmentId(record->segment) : OmfGetConstSegment();
        }
        case 3:
        case 4:
        case 5:
            return OmfGetCodeSegment();
        default:
            return OmfGetConstSegment();
    }
}

// Answers by class, not by segment: a class 2 handle gives false even when its record names the
// code segment. The range 3 to 5 must agree with the cases in OmfGetHandleSegment.
bool OmfIsCodeHandle(uintptr_t handle, uint8_t mem_class) {
    if (mem_class == 0)
        return (HostSymbolAttributes(static_cast<SymbolRef>(handle)) & HOST_ATTR_CODE) != 0;
    return mem_class >= 3 && mem_class <= 5;
}

// ---- The code generator's own constants

bool IsConstantInCodeSegment() {
    uint32_t t = cg_options.target_switches;
    // Bit 0x10000 is enough alone, while 0x0200 and 0x0400 count only together: 0x0200 by itself
    // gives false.
    return (t & 0x10000) != 0 || (t & 0x0600) == 0x0600;
}

uint8_t GetConstantHandleClass() {
    // OmfGetHandleSegment maps 5 to the code segment and 1, through its default, to the constant
    // segment, so the class matches the place where PlaceConstantInMemory puts the bytes.
    return IsConstantInCodeSegment() ? 5 : 1;
}

// Stores a constant under a fresh label and returns a memory operand that refers to it. A constant
// kept in code is queued; otherwise it is written at once into the constant segment, aligned to
// its own size.
OperandName* PlaceConstantInMemory(const void* bytes, TypeClass type_class) {
    uint32_t size = TypeClassLength(type_class);
    LabelHandle* label = MakeSymbolLabel(0);
    uint8_t mem_class = GetConstantHandleClass();
    if (mem_class == 5) {
        // Kept in code: the bytes travel through the object-code queue as a
        // table, between routines.
        QueueSelectTableMark(true);
        QueueLabel(label, size);
        QueueByteData(static_cast<const uint8_t*>(bytes), size);
        QueueSelectTableMark(false);
        OperandName* name =
            MakeMemName(reinterpret_cast<uintptr_t>(label), 0, mem_class, type_class);
        name->v.usage |= 0x02;
        return name;
    }
    SegmentId previous = OmfSetCurrentSegment(OmfGetConstSegment());
    // Alignment comes before the label is defined; the other way round the label would name the
    // padding instead of the constant.
    AlignData(size);
    {
        // The inner scope ends this guard before EmitDataBytes takes its own.
        DataEmission emission;
        OmfDefineLabel(label);
    }
    EmitDataBytes(size, bytes);
    OmfSetCurrentSegment(previous);
    OperandName* name = MakeMemName(reinterpret_cast<uintptr_t>(label), 0, mem_class, type_class);
    name->v.usage |= 0x02;
    return name;
}

// ---- Named externals: declared on first use, the index kept by the caller

void EmitDataNamedExternal(const char* name, uint32_t* index, uint32_t offset) {
    DataEmission emission;
    OmfFixupToNamedExternal(name, index, 1);
    OmfEmitDword(offset);
}

// ---- Plain words and the debug writers' relocated forms

void EmitDataWord(uint16_t w) {
    DataEmission emission;
    OmfEmitWord(w);
}

void EmitDataDword(uint32_t d) {
    DataEmission emission;
    OmfEmitDword(d);
}

void EmitDataLabelOffset(LabelHandle* label, SegmentId segment, uint32_t offset) {
    DataEmission emission;
    EmitDataLabelReference(label, segment, kOffset, offset);
}

// The segment comes from the argument, not from the handle's record; the handle only supplies the
// label, which is marked as kept.
void EmitDataHandleSegment(BackHandle* handle, SegmentId segment) {
    DataEmission emission;
    EmitDataLabelReference(handle->label, segment, kSegmentBase, 0);
}

void EmitDataLabelFarPointer(LabelHandle* label, SegmentId segment, uint32_t offset) {
    DataEmission emission;
    EmitDataLabelReference(label, segment, kFarPointer, offset);
}

void EmitDataSymbolFarPointer(SymbolRef symbol, uint32_t offset) {
    // No guard is needed here, since EmitDataSymbolOfKind takes it.
    EmitDataSymbolOfKind(symbol, kFarPointer, offset);
}

void EmitDataSymbolSegment(SymbolRef symbol) {
    EmitDataSymbolOfKind(symbol, kSegmentBase, 0);
}

// Either the symbol's attribute or its calling class can mark an export. A zero symbol, or one
// without auxiliary information or class, is not exported unless the attribute says so.
bool IsExportedSymbol(SymbolRef symbol) {
    if (symbol == 0) return false;
    if (HostSymbolAttributes(symbol) & HOST_ATTR_EXPORTED) return true;
    HostValue aux = HostAuxInfo(symbol, HostAuxRequest::SymbolAux);
    const uint32_t* call_class = aux != 0 ? HostAuxCallClass(aux) : nullptr;
    return call_class != nullptr && (*call_class & HOST_CALL_EXPORT) != 0;
}
