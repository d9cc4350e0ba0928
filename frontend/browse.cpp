// The browse-information generator.  The DWARF writer library writes the
// sections through our callbacks into eight memory buffers, one per library
// section; at the end of the checking pass five of them go into the browse
// file, a small ELF32 relocatable file without relocations (the addresses
// of the browse file mean nothing: code ranges are 0 to 1).
//
// A symbol's DIE handle lives in its `handle` slot while the generator runs.
#include "frontend/browse.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/file_layer.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/references.h"
#include "frontend/scanner.h"
#include "frontend/source_input.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"
#include "output/dwarf/dwl.h"

namespace {

// ---- section buffers ------------------------------------------------------------

constexpr uint32_t kBufferStep = 10240;
// Five sections of this size still fit the 32-bit offsets of the file.
constexpr uint64_t kMaxSectionBytes = 0x30000000;

// Sections live in memory (mode 1); the temporary-file mode (2) is not
// used, and 0 is a record not set up.
constexpr uint8_t kMemoryMode = 1;

struct SectionBuffer {
    uint8_t mode;
    uint32_t position;
    uint32_t length;  // the highest position written
    uint32_t capacity;
    uint8_t* buffer;
};

SectionBuffer sections[DWL_SECTION_COUNT];

// A section record in a state that no path sets: CP-08.
struct InternalFault {};

void FreeSectionBuffers() {
    for (SectionBuffer& s : sections) {
        if (s.buffer) FreeMemory(s.buffer);
        s = SectionBuffer{};
    }
}

SectionBuffer& SectionOf(DwlSection section) {
    if (section >= DWL_SECTION_COUNT) throw InternalFault{};
    SectionBuffer& s = sections[section];
    if (s.mode != kMemoryMode) throw InternalFault{};
    return s;
}

// Grows by whole steps, keeping everything written so far.
void Reserve(SectionBuffer& s, uint64_t end) {
    if (end > kMaxSectionBytes) throw DwlError(DWL_ERR_NO_MEMORY);
    if (s.buffer && end < s.capacity) return;
    uint64_t capacity = s.buffer ? s.capacity : 0;
    while (capacity <= end) capacity += kBufferStep;
    auto* grown = static_cast<uint8_t*>(AllocMemory(capacity));
    if (!grown) throw DwlError(DWL_ERR_NO_MEMORY);
    if (s.buffer) {
        std::memcpy(grown, s.buffer, s.length);
        FreeMemory(s.buffer);
    }
    s.buffer = grown;
    s.capacity = static_cast<uint32_t>(capacity);
}

void WriteSection(DwlSection section, const void* bytes, uint32_t length) {
    SectionBuffer& s = SectionOf(section);
    Reserve(s, uint64_t{s.position} + length);
    if (length) std::memcpy(s.buffer + s.position, bytes, length);
    s.position += length;
    if (s.position > s.length) s.length = s.position;
}

void WriteZeros(DwlSection section, uint32_t count) {
    static const uint8_t zeros[64] = {};
    while (count) {
        uint32_t part = count < sizeof zeros ? count : sizeof zeros;
        WriteSection(section, zeros, part);
        count -= part;
    }
}

void SeekSection(DwlSection section, int32_t offset, int whence) {
    SectionBuffer& s = SectionOf(section);
    int64_t base = whence == 0 ? 0 : whence == 1 ? s.position : s.length;
    int64_t target = base + offset;
    if (target < 0 || static_cast<uint64_t>(target) > kMaxSectionBytes) throw InternalFault{};
    if (target > s.length) {
        s.position = s.length;
        WriteZeros(section, static_cast<uint32_t>(target - s.length));
    }
    s.position = static_cast<uint32_t>(target);
}

uint32_t TellSection(DwlSection section) {
    return SectionOf(section).position;
}

void WriteValue(DwlSection section, uint32_t value, int size) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    WriteSection(section, bytes, static_cast<uint32_t>(size));
}

// Operand sizes are those the library counts: 4-byte addresses, no
// segments (a segment operand is then 2 bytes).  Code ranges run from 0 to
// 1; a symbol's address is the value the library was given for it.
void Relocate(DwlSection section, DwlRelocKind kind, uint32_t arg1, uint32_t) {
    switch (kind) {
        case DWL_RELOC_LOW_PC:
        case DWL_RELOC_LABEL_ADDR:
        case DWL_RELOC_ARANGE:
            WriteValue(section, 0, 4);
            break;
        case DWL_RELOC_HIGH_PC:
        case DWL_RELOC_INFO_LENGTH:
            WriteValue(section, 1, 4);
            break;
        case DWL_RELOC_SYMBOL_ADDR:
            WriteValue(section, arg1, 4);
            break;
        case DWL_RELOC_SYMBOL_SEG:
            WriteValue(section, 0, 2);
            break;
        case DWL_RELOC_SECTION_OFFSET:
            // The library seeks the target section where the offset must
            // point (the abbreviations to their start).
            if (arg1 >= DWL_SECTION_COUNT) throw InternalFault{};
            WriteValue(section, sections[arg1].position, 4);
            break;
        case DWL_RELOC_DEFAULT_PARM:
            WriteValue(section, 0, 1);
            break;
        default:
            throw InternalFault{};
    }
}

void* AllocForLibrary(uint32_t size) {
    return AllocMemory(size);
}

void FreeForLibrary(void* block) {
    FreeMemory(block);
}

// ---- the browse file ------------------------------------------------------------

// The five sections of the file, in file order, with their name offsets in
// the section-name table.
struct FileSection {
    DwlSection section;
    uint32_t name;
};
constexpr FileSection kFileSections[] = {
    {DWL_SECT_ABBREV, 11}, {DWL_SECT_INFO, 25},    {DWL_SECT_REFERENCES, 37},
    {DWL_SECT_LINE, 56},   {DWL_SECT_MACINFO, 68},
};
// A 0 byte, the six names each ended by 0, a final 0.
constexpr char kSectionNames[] =
    "\0.shstrtab\0.debug_abbrev\0.debug_info\0.TOLVAN_references\0.debug_line\0"
    ".debug_macinfo\0";
constexpr uint32_t kNamesSize = sizeof kSectionNames;  // 84 with the literal's own 0
constexpr uint32_t kElfHeaderSize = 52;
constexpr uint32_t kContentsOffset = kElfHeaderSize + kNamesSize;  // 136
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSectionHeaderCount = 7;
constexpr uint32_t kWritePiece = 4032;
static_assert(kNamesSize == 84 && kContentsOffset == 136);

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

// The ELF header (System V ABI, "ELF Header"): ELFCLASS32, ELFDATA2LSB,
// EV_CURRENT, e_type 3, EM_386, no program headers.
std::vector<uint8_t> ElfHeader(uint32_t section_headers) {
    std::vector<uint8_t> h = {0x7f, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(h, 3);  // e_type
    Put16(h, 3);  // e_machine
    Put32(h, 1);  // e_version
    Put32(h, 0);  // e_entry
    Put32(h, 0);  // e_phoff
    Put32(h, section_headers);
    Put32(h, 0);  // e_flags
    Put16(h, kElfHeaderSize);
    Put16(h, 32);  // e_phentsize
    Put16(h, 0);   // e_phnum
    Put16(h, kSectionHeaderSize);
    Put16(h, kSectionHeaderCount);
    Put16(h, 1);  // e_shstrndx
    return h;
}

void PutSectionHeader(std::vector<uint8_t>& out, uint32_t name, uint32_t type, uint32_t offset,
                      uint32_t size) {
    Put32(out, name);
    Put32(out, type);
    for (int i = 0; i < 2; ++i) Put32(out, 0);  // sh_flags, sh_addr
    Put32(out, offset);
    Put32(out, size);
    for (int i = 0; i < 4; ++i) Put32(out, 0);  // sh_link, sh_info, sh_addralign, sh_entsize
}

std::vector<uint8_t> SectionHeaders() {
    std::vector<uint8_t> out(kSectionHeaderSize, 0);  // [0]
    PutSectionHeader(out, 1, 3, kElfHeaderSize, kNamesSize);
    uint32_t offset = kContentsOffset;
    for (const FileSection& f : kFileSections) {
        uint32_t size = sections[f.section].length;
        PutSectionHeader(out, f.name, 1, offset, size);
        offset += size;
    }
    return out;
}

// Writes the file; false with the message reported when it failed.  A file
// that was opened but not written completely is deleted.
bool WriteBrowseFile() {
    std::string name;
    if (MakeFileName(SkipPathPrefix(SourceName.c_str()), "mbr", &name) < 0) {
        ReportFileError(msg::SM_02, SkipPathPrefix(SourceName.c_str()), FileLastErrorText());
        return false;
    }
    uint64_t contents = 0;
    for (const FileSection& f : kFileSections) contents += sections[f.section].length;
    SetOpenModeBits(0);
    FileRecord* file = OpenFileByMode(name.c_str(), 1);
    if (!file) {
        ReportFileError(msg::SM_02, name, FileLastErrorText());
        return false;
    }
    bool ok = true;
    auto put = [&](const void* bytes, uint32_t length) {
        if (ok && length) WriteRecord(file, static_cast<const char*>(bytes), length);
        if (ok && FileFailed(file)) ok = false;
    };
    std::vector<uint8_t> header = ElfHeader(static_cast<uint32_t>(kContentsOffset + contents));
    put(header.data(), static_cast<uint32_t>(header.size()));
    put(kSectionNames, kNamesSize);
    for (const FileSection& f : kFileSections) {
        const SectionBuffer& s = sections[f.section];
        for (uint32_t done = 0; done < s.length; done += kWritePiece)
            put(s.buffer + done, s.length - done < kWritePiece ? s.length - done : kWritePiece);
    }
    std::vector<uint8_t> headers = SectionHeaders();
    put(headers.data(), static_cast<uint32_t>(headers.size()));
    std::string text = ok ? std::string() : FileErrorText(file);
    if (CloseFile(file) != 0 && ok) {
        ok = false;
        text = FileLastErrorText();
    }
    if (!ok) {
        DeleteFile(name.c_str());
        ReportFileError(msg::SM_03, name, text);
    }
    return ok;
}

// ---- generator state --------------------------------------------------------------

enum : uint8_t {
    ST_IN_COMMON = 1,
    ST_IN_STATEMENT_FUNCTION = 2,
    ST_DECLARATIONS_ENDED = 4,
    ST_UNIT_STARTED = 8,
};

struct PendingReference {
    SymbolEntry* symbol;
    uint32_t line;
    uint16_t column;
};

// A handle reserved for a remote block that EXECUTE named before the block.
struct ReservedBlock {
    DwlEntry entry;
    std::string name;
};

struct NamelistDie {
    NamelistGroup* group;
    DwlEntry entry;
};

struct UnitState {
    uint8_t state = 0;
    SymbolEntry* unit = nullptr;
    bool block_data = false;
    std::vector<SymbolEntry*> dummies;
    std::vector<PendingReference> pending;
    std::vector<ReservedBlock> reserved_blocks;
    std::vector<NamelistDie> namelists;
    // The handles a statement function's dummies had before its definition.
    std::vector<std::pair<SymbolEntry*, DwlEntry>> function_dummies;
    int remote_depth = 0;
    DwlEntry common_block = 0;
    // A FUNCTION whose type may still change gets its result type late.
    DwlEntry result_type = 0;
    int result_code = 0;
    uint32_t result_size = 0;
    uint32_t line = 0;
};

struct Generator {
    bool active = false;
    DwlHandle* dw = nullptr;
    DwlLocationBlock* default_location = nullptr;
    DwlEntry base_types[TY_XCOMPLEX + 1] = {};
    std::string unit_name;
    UnitState unit;
};

Generator G;

// ---- failure paths ----------------------------------------------------------------

void Discard() {
    if (G.dw) DwlFini(G.dw);  // frees the location blocks with it
    G.dw = nullptr;
    G.default_location = nullptr;
    FreeSectionBuffers();
    G.active = false;
    G.unit = UnitState{};
}

// Runs a step of the generator; a library error makes the generator
// inactive for the rest of the file (SM-07), an internal fault abandons the
// file's compilation (CP-08), and anything else passing through (a fatal
// error of the allocator) leaves nothing behind.
template <class Step>
void Guarded(Step step) {
    if (!G.active) return;
    try {
        step();
    } catch (const DwlError&) {
        Discard();
        ReportFileError(msg::SM_07);
    } catch (const InternalFault&) {
        Discard();
        ReportFileError(msg::CP_08, "Internal browse generator error");
        AbortProtected();
    } catch (...) {
        Discard();
        throw;
    }
}

// ---- positions and names ----------------------------------------------------------

// The line and column of the item being classified (the statement's start
// when no item applies).
void CurrentPosition(uint32_t* line, uint16_t* column) {
    *line = StatementFirstLine ? StatementFirstLine : CurrentLineNumber;
    *column = 1;
    if (CurrentItem && CurrentItem->operand_position != kEndOfStatementPosition) {
        *line += static_cast<uint32_t>(PositionLine(CurrentItem->operand_position));
        int column_here = PositionColumn(CurrentItem->operand_position);
        if (column_here > 0) *column = static_cast<uint16_t>(column_here);
    }
}

void SetDeclarationHere() {
    uint32_t line;
    uint16_t column;
    CurrentPosition(&line, &column);
    DwlSetDeclLine(G.dw, line, column);
}

// A blank COMMON block and other unnamed entries carry no name.
const char* NameOrNone(const std::string& name) {
    return name.empty() ? nullptr : name.c_str();
}

std::string SourceFileName() {
    std::string name = CurrentSource ? CurrentSource->name : SourceName + "." + SourceExtension;
    return name.substr(0, 143);
}

// ---- types ----------------------------------------------------------------------------

constexpr const char* kBaseTypeNames[] = {
    "LOGICAL*1",       "LOGICAL",           "INTEGER*1", "INTEGER*2",     "INTEGER",         "REAL",
    "DOUBLEPRECISION", "EXTENDEDPRECISION", "COMPLEX",   "DOUBLECOMPLEX", "EXTENDEDCOMPLEX",
};
// DWARF 2 base type encodings (DW_ATE_*).
constexpr uint8_t kBoolean = 2, kComplexFloat = 3, kFloat = 4, kSigned = 5;

uint8_t EncodingOf(int code) {
    if (code <= TY_LOGICAL) return kBoolean;
    if (code <= TY_INTEGER) return kSigned;
    if (code <= TY_EXTENDED) return kFloat;
    return kComplexFloat;
}

DwlEntry AddBaseType(int code) {
    return DwlAddBaseType(G.dw, kBaseTypeNames[code], EncodingOf(code),
                          static_cast<uint8_t>(SizeOfTypeCode(code)));
}

DwlEntry FieldsType(const FieldRecord* fields, uint64_t size, const char* name, DwlEntry reserved);

DwlEntry StructureType(StructureDef* def) {
    if (!def) return 0;
    if (def->word) return def->word;
    std::string name(def->name, def->nameLength);
    // Cached before the fields are walked, so that a definition that
    // reaches itself refers to its own (reserved) entry.
    def->word = DwlNewStructHandle(G.dw, DWL_STRUCT_STRUCTURE);
    DwlEntry reserved = def->word;
    return FieldsType(def->fields, def->size, NameOrNone(name), reserved);
}

DwlEntry ArrayOf(DwlEntry element, const DimensionRecord* dims) {
    if (!dims) return element;
    DwlEntry array = DwlBeginArray(G.dw, element, 0, nullptr, 0);
    for (int i = 0; i < DimensionCount(dims); ++i) {
        DwlArrayDim dim{0, static_cast<uint32_t>(dims->bounds[i].lower),
                        static_cast<uint32_t>(dims->bounds[i].upper)};
        DwlAddArrayDim(G.dw, &dim);
    }
    DwlEndArray(G.dw);
    return array;
}

uint64_t MapsSize(const MapRecord* maps) {
    uint64_t size = 0;
    for (const MapRecord* m = maps; m; m = m->next) size = m->size > size ? m->size : size;
    return size;
}

DwlEntry UnionType(const MapRecord* maps) {
    std::vector<DwlEntry> types;
    for (const MapRecord* m = maps; m; m = m->next)
        types.push_back(FieldsType(m->fields, m->size, nullptr, 0));
    DwlEntry handle = DwlNewStructHandle(G.dw, DWL_STRUCT_UNION);
    DwlBeginStruct(G.dw, handle, static_cast<uint32_t>(MapsSize(maps)), nullptr, 0);
    for (size_t i = 0; i < types.size(); ++i) {
        std::string name = "MAP" + std::to_string(i);
        DwlAddMember(G.dw, types[i], nullptr, name.c_str(), 0);
    }
    DwlEndStruct(G.dw);
    return handle;
}

uint64_t ElementBytes(const FieldRecord* f) {
    if (f->kind == FK_STRUCTURE) {
        const StructureDef* def = RecordAs<StructureDef>(f->size);
        return def ? def->size : 0;
    }
    if (f->kind == FK_UNION) return MapsSize(RecordAs<MapRecord>(f->size));
    return f->size;
}

DwlEntry FieldType(const FieldRecord* f) {
    DwlEntry element = 0;
    if (f->kind == FK_STRUCTURE)
        element = StructureType(RecordAs<StructureDef>(f->size));
    else if (f->kind == FK_UNION)
        element = UnionType(RecordAs<MapRecord>(f->size));
    else if (f->kind == TY_CHARACTER)
        element = DwlAddStringType(G.dw, nullptr, f->size, nullptr, 0);
    else if (f->kind <= TY_XCOMPLEX)
        element = G.base_types[f->kind];
    return ArrayOf(element, RecordAs<DimensionRecord>(f->dimension));
}

// The member types are written first, so that no type entry lies inside a
// structure.  The structure takes the reserved handle, or a new one (the
// maps of a UNION).
DwlEntry FieldsType(const FieldRecord* fields, uint64_t size, const char* name, DwlEntry reserved) {
    std::vector<DwlEntry> types;
    for (const FieldRecord* f = fields; f; f = f->next) types.push_back(FieldType(f));
    DwlEntry handle = reserved ? reserved : DwlNewStructHandle(G.dw, DWL_STRUCT_STRUCTURE);
    DwlBeginStruct(G.dw, handle, static_cast<uint32_t>(size), name, 0);
    uint64_t offset = 0;
    size_t i = 0;
    for (const FieldRecord* f = fields; f; f = f->next, ++i) {
        DwlLocationBuilder* b = DwlNewLocation(G.dw);
        DwlLocConstU(G.dw, b, static_cast<uint32_t>(offset));
        DwlLocOp(G.dw, b, DWL_LOC_PLUS);
        DwlLocationBlock* where = DwlFinishLocation(G.dw, b);
        std::string field_name(f->name, f->nameLength);
        DwlAddMember(G.dw, types[i], where, field_name.c_str(), 0);
        DwlFreeLocation(G.dw, where);
        const DimensionRecord* dims = RecordAs<DimensionRecord>(f->dimension);
        offset += ElementBytes(f) * (dims ? dims->elementCount : 1);
    }
    DwlEndStruct(G.dw);
    return handle;
}

DwlEntry ElementTypeOf(int code, uint32_t size, SymbolEntry* s) {
    if (code == TY_CHARACTER) return DwlAddStringType(G.dw, nullptr, size, nullptr, 0);
    if (code == TY_STRUCTURE) return s ? StructureType(RecordAs<StructureDef>(s->size)) : 0;
    if (code >= 0 && code <= TY_XCOMPLEX) return G.base_types[code];
    return 0;  // generic, error: no type
}

// Type entries that a symbol needs are written before the symbol's own.
DwlEntry TypeOfSymbol(SymbolEntry* s) {
    DwlEntry element = ElementTypeOf(TypeOf(s), s->size, s);
    if (ClassOf(s) == SY_VARIABLE && (s->flags & VR_ARRAY))
        return ArrayOf(element, RecordAs<DimensionRecord>(s->detail));
    return element;
}

// ---- entries of symbols -----------------------------------------------------------------

// The type entries a symbol needs carry the coordinates of its first use
// too; they are set again for the symbol's own entry.
DwlEntry TypeForEntry(SymbolEntry* s) {
    SetDeclarationHere();
    DwlEntry type = TypeOfSymbol(s);
    SetDeclarationHere();
    return type;
}

void AddVariable(SymbolEntry* s) {
    DwlEntry type = TypeForEntry(s);
    std::string name = SymbolName(s);
    s->handle = DwlAddVariable(G.dw, type, G.default_location, 0, nullptr, name.c_str(), 0);
}

// Every entry lists its own parameters; a dummy of several entries is
// referred to through its first parameter entry.
void AddFormalParameters(const std::vector<SymbolEntry*>& dummies, uint32_t line) {
    for (SymbolEntry* d : dummies) {
        if (!d) continue;  // an alternate return
        DwlSetDeclLine(G.dw, line, 1);
        DwlEntry type = TypeOfSymbol(d);
        DwlSetDeclLine(G.dw, line, 1);
        std::string name = SymbolName(d);
        DwlEntry entry = DwlAddFormalParameter(G.dw, type, G.default_location, nullptr,
                                               name.c_str(), DWL_DEFAULT_NONE, nullptr, 0);
        if (!d->handle) d->handle = entry;
    }
}

// References held back for dummies not yet described; those still without
// an entry wait for a later ENTRY.
void FlushPendingReferences() {
    std::vector<PendingReference> waiting;
    for (const PendingReference& p : G.unit.pending) {
        if (p.symbol->handle)
            DwlAddReference(G.dw, p.line, p.column, p.symbol->handle);
        else if (p.symbol->flags & VR_DUMMY)
            waiting.push_back(p);
    }
    G.unit.pending.swap(waiting);
}

void HoldReference(SymbolEntry* s) {
    PendingReference p{s, 0, 0};
    CurrentPosition(&p.line, &p.column);
    G.unit.pending.push_back(p);
}

void AddConstant(SymbolEntry* s) {
    DwlEntry type = TypeForEntry(s);
    std::string name = SymbolName(s);
    if (TypeOf(s) == TY_CHARACTER) {
        const TextConstant* text = RecordAs<TextConstant>(s->detail);
        std::string value = text ? std::string(text->text, text->length) : std::string();
        s->handle = DwlAddConstant(G.dw, type, value.c_str(), 0, 0, name.c_str(), 0);
        return;
    }
    const ConstantEntry* c = RecordAs<ConstantEntry>(s->detail);
    if (c && c->length)
        s->handle = DwlAddConstant(G.dw, type, c->value, c->length, 0, name.c_str(), 0);
    else
        s->handle = DwlAddConstant(G.dw, type, "", 0, 0, name.c_str(), 0);
}

void BeginStatementFunction(SymbolEntry* s) {
    DwlEntry type = TypeForEntry(s);
    std::string name = SymbolName(s);
    s->handle = DwlBeginSubroutine(G.dw, type, nullptr, nullptr, 0, nullptr, name.c_str(), 0,
                                   DWL_ENTRY_NOT_EXTERNAL);
    G.unit.state |= ST_IN_STATEMENT_FUNCTION;
    // In the body a dummy's name stands for the parameter; outside it the
    // name keeps its own entry.
    std::vector<SymbolEntry*> dummies = StatementFunctionDummies(s);
    for (SymbolEntry* d : dummies) {
        G.unit.function_dummies.push_back({d, d->handle});
        d->handle = 0;
    }
    uint32_t line;
    uint16_t column;
    CurrentPosition(&line, &column);
    AddFormalParameters(dummies, line);
}

void AddSubprogramDeclaration(SymbolEntry* s) {
    bool function = (s->flags & SP_KIND_MASK) == SP_FUNCTION || (s->flags & SY_TYPED);
    DwlEntry type = function ? TypeForEntry(s) : 0;
    SetDeclarationHere();
    std::string name = SymbolName(s);
    s->handle = DwlBeginSubroutine(G.dw, type, nullptr, nullptr, 0, nullptr, name.c_str(), 0,
                                   DWL_ENTRY_DECLARATION);
    DwlEndSubroutine(G.dw);
}

// Describes a symbol seen for the first time; false when it gets no entry
// (yet): its reference is then not recorded now.
bool Describe(SymbolEntry* s) {
    switch (ClassOf(s)) {
        case SY_SUBPROGRAM: {
            uint16_t kind = s->flags & SP_KIND_MASK;
            if (s->flags & (SP_INTRINSIC | SP_INTRINSIC_USED | SP_THIS_UNIT | SP_ENTRY_POINT))
                return false;
            if (kind == SP_REMOTE_BLOCK) {
                s->handle = DwlNewHandle(G.dw);
                G.unit.reserved_blocks.push_back({s->handle, SymbolName(s)});
                return true;
            }
            if (kind == SP_STATEMENT_FUNCTION) {
                if (G.unit.state & ST_IN_STATEMENT_FUNCTION) return false;
                BeginStatementFunction(s);
                return true;
            }
            if (kind == SP_PROGRAM || kind == SP_BLOCK_DATA) return false;
            AddSubprogramDeclaration(s);
            return true;
        }
        case SY_CONSTANT:
            AddConstant(s);
            return true;
        case SY_COMMON:
            return false;  // described by the COMMON layout only
        default:
            if (s->flags & VR_DUMMY) {
                HoldReference(s);
                return false;
            }
            if (s->flags & VR_IN_COMMON) return false;
            AddVariable(s);
            return true;
    }
}

// The symbol a name stands for: a temporary stands for its variable.
SymbolEntry* SymbolOf(SymbolHead* h) {
    if (!h) return nullptr;
    if (IsTemp(h)) return RecordAs<SymbolEntry>(static_cast<TempEntry*>(h)->link);
    return static_cast<SymbolEntry*>(h);
}

void RecordReference(DwlEntry entry) {
    uint32_t line;
    uint16_t column;
    CurrentPosition(&line, &column);
    DwlAddReference(G.dw, line, column, entry);
}

void SetFileHere() {
    std::string name = SourceFileName();
    DwlLineSetFile(G.dw, name.c_str());
    DwlSetDeclFile(G.dw, name.c_str());
    uint32_t line = CurrentSource && CurrentSource->line_count ? CurrentSource->line_count : 1;
    DwlLineAddRow(G.dw, DWL_LINE_IS_STMT, line, 0, 0);
}

void EndUnitDies() {
    UnitState& u = G.unit;
    if (u.state & ST_IN_STATEMENT_FUNCTION) DwlEndSubroutine(G.dw);
    for (; u.remote_depth > 0; --u.remote_depth) DwlEndSubroutine(G.dw);
    if (u.state & ST_IN_COMMON) DwlEndCommonBlock(G.dw);
    // A remote block that EXECUTE named but the unit never defined.
    for (const ReservedBlock& r : u.reserved_blocks) {
        DwlSetNextHandle(G.dw, r.entry);
        DwlBeginSubroutine(G.dw, 0, nullptr, nullptr, 0, nullptr, r.name.c_str(), 0,
                           DWL_ENTRY_DECLARATION);
        DwlEndSubroutine(G.dw);
    }
    if (u.result_type) {
        DwlSetNextHandle(G.dw, u.result_type);
        if (u.result_code == TY_CHARACTER)
            DwlAddStringType(G.dw, nullptr, u.result_size, nullptr, 0);
        else
            AddBaseType(u.result_code <= TY_XCOMPLEX ? u.result_code : TY_INTEGER);
    }
    if (u.state & ST_UNIT_STARTED) {
        if (u.block_data)
            DwlEndLexicalBlock(G.dw);
        else
            DwlEndSubroutine(G.dw);
    }
}

}  // namespace

// ---- events ---------------------------------------------------------------------------

void BrowseBegin() {
    Discard();
    if (!(Options.general & GEN_BROWSE) || !InPass1()) return;
    G.active = true;
    for (SectionBuffer& s : sections) s = {kMemoryMode, 0, 0, 0, nullptr};
    DwlClientInfo info{};
    info.language = 2;
    info.flags = DWL_CLIENT_REFERENCES | DWL_CLIENT_UPPER_CASE;
    info.producer = "TOLVAN FORTRAN 77";
    info.relocate = Relocate;
    info.write = WriteSection;
    info.seek = SeekSection;
    info.tell = TellSection;
    info.alloc = AllocForLibrary;
    info.free = FreeForLibrary;
    Guarded([&] {
        G.dw = DwlInit(&info);
        if (!G.dw) throw DwlError(DWL_ERR_NO_MEMORY);
        G.default_location = DwlFinishLocation(G.dw, DwlNewLocation(G.dw));
        G.unit_name = SourceFileName();
        DwlUnitInfo unit{};
        unit.source_name = G.unit_name.c_str();
        unit.comp_dir = "";
        unit.code_range = 1;
        unit.address_size = 4;
        DwlBeginCompileUnit(G.dw, &unit);
        SetFileHere();
        for (int code = 0; code <= TY_XCOMPLEX; ++code) G.base_types[code] = AddBaseType(code);
    });
}

void BrowseFinish() {
    Guarded([] {
        EndUnitDies();
        G.unit = UnitState{};
        DwlEndCompileUnit(G.dw);
        DwlFreeLocation(G.dw, G.default_location);
        G.default_location = nullptr;
        DwlFini(G.dw);
        G.dw = nullptr;
    });
    if (!G.active) return;
    bool written = WriteBrowseFile();
    Discard();
    if (!written) AbortProtected();
}

void BrowseAbandon() {
    Discard();
}

void BrowseSourceFile() {
    Guarded([] {
        if (CurrentSource) SetFileHere();
    });
}

void BrowseClearUnit() {
    G.unit = UnitState{};
}

void BrowseUnitBegin(SymbolEntry* unit, SymbolEntry* const* dummies, int dummy_count) {
    Guarded([&] {
        UnitState& u = G.unit;
        u.unit = unit;
        u.dummies.assign(dummies, dummies + (dummy_count > 0 ? dummy_count : 0));
        uint16_t kind = unit->flags & SP_KIND_MASK;
        DwlEntry type = 0;
        if (kind == SP_FUNCTION) {
            // Until the declarations end a type statement may still give the
            // function its type.
            if (unit->flags & SY_TYPED) {
                type = TypeOfSymbol(unit);
            } else {
                type = u.result_type = DwlNewHandle(G.dw);
                u.result_code = TypeOf(unit);
                u.result_size = unit->size;
            }
        }
        uint16_t column;
        CurrentPosition(&u.line, &column);
        DwlSetDeclLine(G.dw, u.line, column);
        std::string name = SymbolName(unit);
        uint32_t flags = kind == SP_PROGRAM ? uint32_t{DWL_ENTRY_MAIN_PROGRAM} : 0u;
        unit->handle =
            DwlBeginSubroutine(G.dw, type, nullptr, nullptr, 0, nullptr, name.c_str(), 0, flags);
        u.state |= ST_UNIT_STARTED;
    });
}

void BrowseBlockDataBegin(SymbolEntry* unit) {
    Guarded([&] {
        UnitState& u = G.unit;
        u.unit = unit;
        u.block_data = true;
        std::string name = SymbolName(unit);
        unit->handle = DwlBeginLexicalBlock(G.dw, nullptr, name.c_str());
        u.state |= ST_UNIT_STARTED;
    });
}

void BrowseDeclarationsEnd() {
    Guarded([] {
        UnitState& u = G.unit;
        if (u.result_type && u.unit) {
            DwlEntry type = TypeOfSymbol(u.unit);
            DwlSetNextHandle(G.dw, u.result_type);
            int code = TypeOf(u.unit);
            if (code == TY_CHARACTER)
                DwlAddStringType(G.dw, nullptr, u.unit->size, nullptr, 0);
            else if (code <= TY_XCOMPLEX)
                AddBaseType(code);
            else
                DwlAddTypedef(G.dw, type, nullptr, 0);
            u.result_type = 0;
        }
        AddFormalParameters(u.dummies, u.line);
        u.state |= ST_DECLARATIONS_ENDED;
        FlushPendingReferences();
    });
}

void BrowseUnitEnd() {
    Guarded([] { EndUnitDies(); });
    G.unit = UnitState{};
}

void BrowseEntry(SymbolEntry* entry, SymbolEntry* const* dummies, int dummy_count) {
    Guarded([&] {
        UnitState& u = G.unit;
        std::string name = SymbolName(entry);
        if ((entry->flags & SP_KIND_MASK) == SP_REMOTE_BLOCK) {
            // EXECUTE may have named the block first: its entry takes the
            // handle reserved then.
            for (size_t i = 0; i < u.reserved_blocks.size(); ++i) {
                if (u.reserved_blocks[i].entry != entry->handle) continue;
                DwlSetNextHandle(G.dw, entry->handle);
                u.reserved_blocks.erase(u.reserved_blocks.begin() + static_cast<long>(i));
                break;
            }
            SetDeclarationHere();
            entry->handle = DwlBeginSubroutine(G.dw, 0, nullptr, nullptr, 0, nullptr, name.c_str(),
                                               0, DWL_ENTRY_NOT_EXTERNAL);
            ++u.remote_depth;
            return;
        }
        DwlEntry type = (entry->flags & SP_KIND_MASK) == SP_FUNCTION ? TypeOfSymbol(entry) : 0;
        SetDeclarationHere();
        entry->handle = DwlBeginEntryPoint(G.dw, type, nullptr, nullptr, name.c_str(), 0, 0);
        std::vector<SymbolEntry*> list(dummies, dummies + (dummy_count > 0 ? dummy_count : 0));
        uint32_t line;
        uint16_t column;
        CurrentPosition(&line, &column);
        AddFormalParameters(list, line);
        DwlEndSubroutine(G.dw);
        FlushPendingReferences();
    });
}

void BrowseBlockEnd() {
    Guarded([] {
        if (G.unit.remote_depth == 0) return;
        DwlEndSubroutine(G.dw);
        --G.unit.remote_depth;
    });
}

void BrowseStatementFunctionEnd(SymbolEntry* function) {
    Guarded([&] {
        for (const auto& [dummy, handle] : G.unit.function_dummies) dummy->handle = handle;
        G.unit.function_dummies.clear();
        if (!(G.unit.state & ST_IN_STATEMENT_FUNCTION)) return;
        DwlEndSubroutine(G.dw);
        G.unit.state &= ~ST_IN_STATEMENT_FUNCTION;
        if (function->handle) RecordReference(function->handle);
    });
}

void BrowseCommonBegin(SymbolEntry* block) {
    Guarded([&] {
        if (G.unit.state & ST_IN_COMMON) return;
        SetDeclarationHere();
        std::string name = SymbolName(block);
        block->handle = DwlBeginCommonBlock(G.dw, G.default_location, nullptr, NameOrNone(name), 0);
        G.unit.common_block = block->handle;
        G.unit.state |= ST_IN_COMMON;
    });
}

void BrowseCommonMember(SymbolEntry* member) {
    Guarded([&] {
        if (!(G.unit.state & ST_IN_COMMON) || member->handle) return;
        AddVariable(member);
    });
}

void BrowseCommonEnd() {
    Guarded([] {
        if (!(G.unit.state & ST_IN_COMMON)) return;
        DwlEndCommonBlock(G.dw);
        G.unit.state &= ~ST_IN_COMMON;
        DwlAddCommonInclusion(G.dw, G.unit.common_block);
    });
}

void BrowseNamelist(NamelistGroup* group) {
    Guarded([&] {
        DwlEntry entry = 0;
        for (const NamelistDie& n : G.unit.namelists)
            if (n.group == group) entry = n.entry;
        if (!entry) {
            // Naming a member is no reference to it; a dummy not yet
            // described stays out of the group.
            for (NamelistMember* m = group->members; m; m = m->next)
                if (!m->symbol->handle && !(m->symbol->flags & VR_DUMMY)) Describe(m->symbol);
            SetDeclarationHere();
            std::string name(group->name, group->nameLength);
            entry = DwlBeginNamelist(G.dw, name.c_str());
            for (NamelistMember* m = group->members; m; m = m->next)
                if (m->symbol->handle) DwlAddNamelistItem(G.dw, m->symbol->handle);
            DwlEndNamelist(G.dw);
            G.unit.namelists.push_back({group, entry});
        }
        RecordReference(entry);
    });
}

void BrowseReference(SymbolHead* symbol) {
    Guarded([&] {
        SymbolEntry* s = SymbolOf(symbol);
        if (!s) return;
        if (!(G.unit.state & ST_DECLARATIONS_ENDED)) {
            // The unit's own entry stays; other handles start afresh.
            if (s != G.unit.unit) s->handle = 0;
            if (ClassOf(s) == SY_VARIABLE && (s->flags & VR_DUMMY)) HoldReference(s);
            return;
        }
        if (!s->handle && !Describe(s)) return;
        RecordReference(s->handle);
    });
}
