// The DATA replay; see data_init.h.
#include "codegenif/data_init.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "codegenif/data_convert.h"
#include "codegenif/file_symbols.h"
#include "codegenif/handlers.h"
#include "codegenif/static_cursor.h"
#include "codegenif/storage.h"
#include "frontend/common_equivalence.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/source_input.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"

// frontend/type_codes.h (its names clash with the code generator's).
int IcTypeOfTypeCode(int code);

namespace {

// Intermediate-code type numbers of items and constants.
constexpr uint32_t kTypeless = 0;
constexpr uint32_t kLogical = 2;
constexpr uint32_t kInteger1 = 3;
constexpr uint32_t kInteger = 5;
constexpr uint32_t kExtendedComplex = 11;
constexpr uint32_t kCharacter = 12;
// The front end's type code of a STRUCTURE.
constexpr int kStructureCode = 12;

constexpr uint8_t kConstantsExhausted = 1;
constexpr uint8_t kNoLastPosition = 2;

// Internal errors of the replay: a store outside its variable, an item
// without static data, a shadow without its loop.
constexpr int kStoreOutsideVariable = 903;
constexpr int kItemWithoutStaticData = 904;

struct DataState {
    IcPosition constant_cursor = 0;
    int32_t repeat_left = 0;
    uint32_t constant_type = 0;
    uint32_t constant = 0;  // handle of the constant's record
    uint8_t flags = 0;
    const SymbolEntry* variable = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
    // The current item was reported out of range: it takes its constant
    // and writes nothing.
    bool rejected = false;
    // Replaying a body that runs no trip: read to its end, store nothing.
    int dry = 0;
};
DataState state;

// The loop cells of the enclosing implied DOs, by their control shadow.
std::unordered_map<const SymbolHead*, int64_t> loop_cells;

const OpcodeHandler* code_table_before = nullptr;
uint16_t statement_line = 0;

// The statement's messages stand beside its line, though the unit has
// ended when it is replayed.
struct AtStatementLine {
    uint32_t line = CurrentLineNumber;
    uint16_t state = CompileState;
    AtStatementLine() {
        CurrentLineNumber = statement_line;
        CompileState &= static_cast<uint16_t>(~CS_UNIT_ENDED);
    }
    AtStatementLine(const AtStatementLine&) = delete;
    AtStatementLine& operator=(const AtStatementLine&) = delete;
    ~AtStatementLine() {
        CurrentLineNumber = line;
        CompileState = static_cast<uint16_t>((CompileState & ~CS_UNIT_ENDED) | (state & CS_UNIT_ENDED));
    }
};

template <typename... A>
void DataError(MessageNumber number, const A&... a) {
    AtStatementLine at;
    ReportError(number, a...);
}

[[noreturn]] void InternalFault(int number) {
    ReportError(msg::CP_05, number);
    EndReplayAtStandIn();
}

// ---- integer stack ----------------------------------------------------------------

void PushInt(int32_t v) {
    PushOperand(static_cast<uintptr_t>(static_cast<uint32_t>(v)));
}
int32_t PopInt() {
    return static_cast<int32_t>(static_cast<uint32_t>(PopOperand()));
}

// Folding warnings come in this pass and are shown in it.
void FoldWarning(MessageNumber number) {
    AtStatementLine at;
    uint16_t pass = CompileState & CS_PASS1;
    CompileState |= CS_PASS1;
    ReportWarning(number);
    CompileState = static_cast<uint16_t>((CompileState & ~CS_PASS1) | pass);
}

// 32-bit results as folding gives them: wrapped, with KO-06 on overflow.
int32_t Wrap(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) FoldWarning(msg::KO_06);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int32_t Power(int32_t base, int32_t exponent) {
    if (base == 0) {
        if (exponent <= 0) DataError(msg::EX_01);
        return 0;
    }
    if (exponent < 0) {
        // 1/base in integers.
        if (base == 1) return 1;
        if (base == -1) return (exponent & 1) ? -1 : 1;
        return 0;
    }
    int64_t result = 1, square = base;
    bool overflow = false;
    for (uint32_t e = static_cast<uint32_t>(exponent); e != 0; e >>= 1) {
        if (e & 1) {
            result *= square;
            if (result < INT32_MIN || result > INT32_MAX) overflow = true;
            result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(result)));
        }
        if (e > 1) {
            square *= square;
            if (square < INT32_MIN || square > INT32_MAX) overflow = true;
            square = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(square)));
        }
    }
    if (overflow) FoldWarning(msg::KO_06);
    return static_cast<int32_t>(result);
}

// Binary operators: the left operand on top, the right one beneath.
template <uint16_t Opcode>
void Arithmetic() {
    int64_t left = PopInt(), right = PopInt();
    int32_t result = 0;
    switch (Opcode) {
        case 83: result = Wrap(left + right); break;
        case 84: result = Wrap(left - right); break;
        case 85: result = Wrap(left * right); break;
        case 86:
            if (right == 0) {
                FoldWarning(msg::KO_04);
                result = static_cast<int32_t>(left);
            } else {
                result = Wrap(left / right);
            }
            break;
        default: result = Power(static_cast<int32_t>(left), static_cast<int32_t>(right)); break;
    }
    PushInt(result);
    IcReadWord();
}

void Exchange() {
    int32_t a = PopInt(), b = PopInt();
    PushInt(a);
    PushInt(b);
}

void Negate() {
    PushInt(Wrap(-static_cast<int64_t>(PopInt())));
    IcReadWord();
}

// 186: the type word and the exponent.
void PowerByConstant() {
    IcReadWord();
    auto exponent = static_cast<int16_t>(IcReadWord());
    PushInt(Power(PopInt(), exponent));
}

// 239: the front end writes it after a parenthesised operand, also in
// DATA; the value stays as it is.
void ParenthesisedValue() {
    IcReadWord();
}

const ConstantEntry* ConstantOf(uint32_t handle) {
    return static_cast<const ConstantEntry*>(IcRecordOfHandle(handle).record);
}

int64_t ConstantInteger(const ConstantEntry* c) {
    if (!c) return 0;
    switch (c->length) {
        case 1: return static_cast<int8_t>(c->value[0]);
        case 2: {
            int16_t v;
            std::memcpy(&v, c->value, 2);
            return v;
        }
        default: {
            int32_t v;
            std::memcpy(&v, c->value, 4);
            return v;
        }
    }
}

void PushConstant() {
    PushInt(static_cast<int32_t>(ConstantInteger(ConstantOf(IcReadPointer()))));
}

// ---- items ------------------------------------------------------------------------

const SymbolEntry* SymbolOf(uint32_t handle) {
    return static_cast<const SymbolEntry*>(IcRecordOfHandle(handle).record);
}

// Bytes of one element (the structure's size for a record).
uint64_t ElementSize(const SymbolEntry* v) {
    return TypeOf(v) == kStructureCode ? StructureSize(v->size) : v->size;
}

uint32_t FieldElementCount(const FieldRecord* f) {
    const auto* d = f->dimension ? RecordAs<DimensionRecord>(f->dimension) : nullptr;
    return d ? d->elementCount : 1;
}

uint64_t FieldElementSize(const FieldRecord* f) {
    return f->kind == FK_STRUCTURE ? StructureSize(f->size) : f->size;
}

// Bytes of a variable's storage.
uint64_t StorageExtent(const SymbolEntry* v) {
    uint64_t n = (v->flags & VR_ARRAY) ? ArrayElementCount(v) : 1;
    return n * ElementSize(v);
}

void SetVariable(const SymbolEntry* v) {
    state.variable = v;
    state.offset = 0;
    if (TypeOf(v) != kStructureCode) state.length = v->size;
}

// 90: an implied-DO variable's value, or the item's variable.
void PushVariable() {
    const auto* s = static_cast<const SymbolHead*>(IcRecordOfHandle(IcReadPointer()).record);
    auto cell = loop_cells.find(s);
    if (cell != loop_cells.end()) {
        PushInt(static_cast<int32_t>(cell->second));
        return;
    }
    if (!s || IsTemp(s)) InternalFault(kItemWithoutStaticData);
    SetVariable(static_cast<const SymbolEntry*>(s));
}

// 76: the subscripts pop first to last.
void ArrayElement() {
    IcRecordRef ref = IcRecordOfHandle(IcReadPointer());
    const auto* v = static_cast<const SymbolEntry*>(ref.record);
    if (!v) InternalFault(kItemWithoutStaticData);
    const DimensionRecord* d = DimensionOf(v);
    int n = d ? DimensionCount(d) : ref.dimensions;
    std::vector<int32_t> subscripts(static_cast<size_t>(std::max(n, 1)));
    for (int i = 0; i < n; ++i) {
        subscripts[static_cast<size_t>(i)] = PopInt();
        IcReadWord();
    }
    state.variable = v;
    int64_t element = 0;
    if (!d || !ComputeArrayOffset(d, subscripts.data(), &element) || element < 0) {
        if (!state.dry) DataError(msg::EV_03, SymbolName(v), "DATA");
        state.rejected = true;
        element = 0;
    }
    state.offset = static_cast<uint64_t>(element) * ElementSize(v);
    if (TypeOf(v) != kStructureCode) state.length = v->size;
}

const FieldRecord* FieldOf(uint32_t handle) {
    IcRecordRef r = IcRecordOfHandle(handle);
    if (r.kind != IcRecordKind::FIELD || !r.record) InternalFault(kItemWithoutStaticData);
    return static_cast<const FieldRecord*>(r.record);
}

std::string FieldName(const FieldRecord* f) {
    return std::string(f->name, f->nameLength);
}

// 212: the field's offset was computed by the item code.
void Field() {
    const SymbolEntry* v = SymbolOf(IcReadPointer());
    const FieldRecord* f = FieldOf(IcReadPointer());
    if (!v) InternalFault(kItemWithoutStaticData);
    state.variable = v;
    if (!(f->kind == kCharacter - 1 && state.length != 0)) state.length = FieldElementSize(f);
    state.offset += static_cast<uint32_t>(PopInt());
}

// 215: base offset on top, then the subscripts first to last.
void FieldArrayElement() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    std::vector<uint16_t> types(static_cast<size_t>(std::max(r.dimensions, 0)));
    for (uint16_t& t : types) t = IcReadWord();
    if (r.kind != IcRecordKind::FIELD || !r.record) InternalFault(kItemWithoutStaticData);
    const auto* f = static_cast<const FieldRecord*>(r.record);
    const auto* d = RecordAs<DimensionRecord>(f->dimension);
    int32_t base = PopInt();
    std::vector<int32_t> subscripts(std::max<size_t>(types.size(), 1));
    for (size_t i = 0; i < types.size(); ++i) subscripts[i] = PopInt();
    int64_t element = 0;
    if (!d || !ComputeArrayOffset(d, subscripts.data(), &element) || element < 0) {
        if (!state.dry) DataError(msg::EV_03, FieldName(f), "DATA");
        state.rejected = true;
        element = 0;
    }
    PushInt(static_cast<int32_t>(base + element * static_cast<int64_t>(FieldElementSize(f))));
}

// 218: base offset on top, then the first position (and the last when the
// stream gives no length).  A rejected substring still pushes its base.
void FieldSubstring() {
    int64_t base = PopInt();
    int64_t first = PopInt();
    const FieldRecord* f = FieldOf(IcReadPointer());
    uint32_t known = IcReadLong();
    int64_t last = known != 0 ? first + known - 1 : PopInt();
    IcReadWord();
    if (first < 1 || first > last || last > static_cast<int64_t>(f->size)) {
        if (!state.dry) DataError(msg::EV_04, FieldName(f), "DATA");
        state.rejected = true;
        PushInt(static_cast<int32_t>(base));
        return;
    }
    PushInt(static_cast<int32_t>(base + first - 1));
    state.length = static_cast<uint64_t>(last - first + 1);
}

void NoLastPosition() {
    state.flags |= kNoLastPosition;
}

// 75: first on top, then the last (or none).
void Substring() {
    uint32_t handle = IcReadPointer();
    IcReadWord();
    int64_t first = PopInt();
    int64_t last;
    const SymbolEntry* named = handle ? SymbolOf(handle) : nullptr;
    // A substring of a scalar names its variable here.
    if (!state.variable && named) SetVariable(named);
    if (handle) {
        if (state.flags & kNoLastPosition) {
            last = named ? named->size : 0;
            state.flags &= static_cast<uint8_t>(~kNoLastPosition);
        } else {
            last = PopInt();
        }
    } else {
        last = first + static_cast<int64_t>(IcReadLong()) - 1;
    }
    int64_t length = state.variable ? state.variable->size : 0;
    if (first < 1 || first > last || last > length) {
        if (!state.dry && state.variable) DataError(msg::EV_04, SymbolName(state.variable), "DATA");
        state.rejected = true;
        return;
    }
    state.offset += static_cast<uint64_t>(first - 1);
    state.length = static_cast<uint64_t>(last - first + 1);
}

// ---- constants --------------------------------------------------------------------

void NextConstant() {
    if (state.flags & kConstantsExhausted) return;
    if (state.repeat_left > 0) {
        --state.repeat_left;
        return;
    }
    IcPosition back = IcTell();
    IcSeek(state.constant_cursor);
    uint32_t repeat = IcReadPointer();
    if (repeat == 0) {
        state.flags |= kConstantsExhausted;
    } else {
        int64_t count = ConstantInteger(ConstantOf(repeat));
        state.repeat_left = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
        state.constant_type = IcReadWord();
        state.constant = IcReadPointer();
        --state.repeat_left;
    }
    state.constant_cursor = IcTell();
    IcSeek(back);
}

bool Compatible(uint32_t c, uint32_t t) {
    if (c == kTypeless || (c <= kLogical && t <= kLogical) || c == kCharacter) return true;
    if (t == kCharacter) return c >= kInteger1 && c <= kInteger;
    return c >= kInteger1 && c <= kExtendedComplex && t >= kInteger1 && t <= kExtendedComplex;
}

const char* IcTypeName(uint32_t t) {
    static const int kCodes[] = {0, 0, 1, 2, 3, 4, 5, 6, 6, 8, 9, 9, 11};
    return t < std::size(kCodes) ? TypeCodeName(kCodes[t]) : "";
}

void WriteZeros(uint64_t n) {
    MoveDataCursor(0, n);
}

// A numeric constant of type c as the value image the conversions read:
// integers at their type's width (sign-extended from the pool's length).
void NumericImage(uint32_t c, const ConstantEntry* k, uint8_t* image) {
    if (c <= kInteger) {
        int64_t v = ConstantInteger(k);
        for (uint32_t i = 0; i < NumericImageWidth(c); ++i)
            image[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    } else {
        std::memcpy(image, k->value, std::min<size_t>(k->length, NumericImageWidth(c)));
    }
}

void EmitDataConstant(uint32_t t) {
    uint64_t d = state.length;
    uint32_t c = state.constant_type;
    const uint8_t* bytes;
    uint64_t length;
    IcRecordRef ref = IcRecordOfHandle(state.constant);
    if (c == kCharacter || c == kTypeless) {
        const auto* text = static_cast<const TextConstant*>(ref.record);
        if (!text) InternalFault(kItemWithoutStaticData);
        bytes = reinterpret_cast<const uint8_t*>(text->text);
        length = text->length;
    } else {
        const auto* k = static_cast<const ConstantEntry*>(ref.record);
        if (!k) InternalFault(kItemWithoutStaticData);
        bytes = k->value;
        length = k->length;
    }
    const SymbolEntry* v = state.variable;
    if (!v || state.offset + d > StorageExtent(v)) InternalFault(kStoreOutsideVariable);
    uint32_t segment = 0;
    uint64_t base = 0;
    const SymbolEntry* block = (v->flags & VR_IN_COMMON) ? CommonBlockOfMember(v) : nullptr;
    if (block && !(v->flags & VR_EQUIVALENCED)) {
        const SymbolEntry* file_block = FileCommonBlock(block);
        const StorageRecord* r = StorageOf(v);
        if (!file_block || !r) InternalFault(kItemWithoutStaticData);
        segment = file_block->storage;
        base = static_cast<uint64_t>(r->offset);
    } else if (const SymbolEntry* root = (v->flags & VR_EQUIVALENCED) ? EquivalenceRoot(v) : nullptr;
               root && CommonBlockOfMember(root)) {
        const SymbolEntry* file_block = FileCommonBlock(CommonBlockOfMember(root));
        const StorageRecord* area = StorageOf(root);
        if (!file_block || !area) InternalFault(kItemWithoutStaticData);
        segment = file_block->storage;
        base = static_cast<uint64_t>(area->offset + OffsetInGroup(v));
    } else if (!PlacedStaticLocation(v, &segment, &base)) {
        InternalFault(kItemWithoutStaticData);
    }
    NormalizeStaticPosition(segment, base + state.offset);

    if (c == kCharacter) {
        // Cut, or padded with blanks.
        EmitRepeatedBytes(bytes, static_cast<uint32_t>(std::min(length, d)));
        if (length < d) MoveDataCursor(' ', d - length);
    } else if (t == kCharacter && c != kTypeless) {
        // An integer: its low byte, then blanks.
        EmitRepeatedBytes(bytes, d ? 1 : 0);
        if (d >= 2) MoveDataCursor(' ', d - 1);
    } else if (c == kTypeless && t == kCharacter) {
        // Right-aligned.
        if (length < d) {
            WriteZeros(d - length);
            EmitRepeatedBytes(bytes, static_cast<uint32_t>(length));
        } else {
            EmitRepeatedBytes(bytes + (length - d), static_cast<uint32_t>(d));
        }
    } else if (c == kTypeless) {
        // The last hexadecimal byte lowest; only the first d bytes.
        uint64_t used = std::min(length, d);
        std::vector<uint8_t> item(used);
        for (uint64_t i = 0; i < used; ++i) item[i] = bytes[used - 1 - i];
        EmitRepeatedBytes(item.data(), static_cast<uint32_t>(used));
        if (used < d) WriteZeros(d - used);
    } else if (c <= kLogical) {
        uint64_t used = std::min(length, d);
        EmitRepeatedBytes(bytes, static_cast<uint32_t>(used));
        if (used < d) WriteZeros(d - used);
    } else {
        // Numeric: converted to the item's type when it differs.  Integer
        // items take their bytes; an EXTENDED item holds its double in
        // bytes 0-7, an EXTENDED COMPLEX one its parts in 0-15; zeros
        // follow up to the item's length.
        uint8_t source[16] = {}, value[16] = {};
        NumericImage(c, static_cast<const ConstantEntry*>(ref.record), source);
        if (DataConverter convert = DataConverterFor(t, c))
            convert(source, value);
        else
            std::memcpy(value, source, sizeof value);
        uint64_t used = std::min<uint64_t>(d, NumericImageWidth(t));
        EmitRepeatedBytes(value, static_cast<uint32_t>(used));
        if (used < d) WriteZeros(d - used);
    }
    state.length = 0;
}

void DataStoreItem(uint32_t t) {
    bool exhausted = state.flags & kConstantsExhausted;
    bool rejected = state.rejected;
    state.rejected = false;
    if (state.dry) {
        state.length = 0;
        return;
    }
    NextConstant();
    if (state.flags & kConstantsExhausted) {
        if (!exhausted) DataError(msg::DA_08);
        state.length = 0;
        return;
    }
    if (rejected) {
        state.length = 0;
        return;
    }
    uint32_t c = state.constant_type;
    if (!Compatible(c, t)) {
        DataError(msg::DA_12, IcTypeName(t), state.variable ? SymbolName(state.variable) : std::string(),
                    IcTypeName(c));
        state.length = 0;
        return;
    }
    EmitDataConstant(t);
}

// 56 to 67.
template <uint32_t Type>
void StoreItem() {
    DataStoreItem(Type);
    // The next item names its own variable.
    state.variable = nullptr;
    state.offset = 0;
}

// 159: each element of a whole array, or of an array field whose place
// the field's 212 set (its record given).
void WholeArray() {
    const SymbolEntry* v = SymbolOf(IcReadPointer());
    uint32_t field_handle = IcReadPointer();
    if (!v) EndReplayAtStandIn();
    const FieldRecord* field = field_handle ? FieldOf(field_handle) : nullptr;
    if (field ? field->kind >= FK_STRUCTURE : TypeOf(v) == kStructureCode) EndReplayAtStandIn();
    state.variable = v;
    if (!field) state.offset = 0;
    auto t = static_cast<uint32_t>(IcTypeOfTypeCode(field ? field->kind : TypeOf(v)));
    uint32_t size = field ? field->size : v->size;
    uint32_t count = field ? FieldElementCount(field) : ArrayElementCount(v);
    for (uint32_t i = 0; i < count; ++i) {
        state.length = size;
        DataStoreItem(t);
        state.offset += size;
        // Once the constants are exhausted the rest stays as it is.
        if (state.flags & kConstantsExhausted) break;
    }
}

// The fields of a structure in order from the current position.
void StoreFields(const StructureDef* def);

void StoreFieldElements(const FieldRecord* f) {
    if (f->kind == FK_STRUCTURE) {
        StoreFields(RecordAs<StructureDef>(f->size));
        return;
    }
    if (f->kind > kCharacter - 1) EndReplayAtStandIn();  // a UNION
    state.length = f->size;
    DataStoreItem(static_cast<uint32_t>(IcTypeOfTypeCode(f->kind)));
    state.offset += f->size;
}

void StoreFields(const StructureDef* def) {
    if (!def) InternalFault(kItemWithoutStaticData);
    for (const FieldRecord* f = def->fields; f; f = f->next) {
        const auto* d = f->dimension ? RecordAs<DimensionRecord>(f->dimension) : nullptr;
        uint32_t count = d ? d->elementCount : 1;
        for (uint32_t i = 0; i < count; ++i) StoreFieldElements(f);
    }
}

// 213: a whole record at the current position.
void WholeRecord() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    StoreFields(static_cast<const StructureDef*>(r.record));
}

// 217: every element of an array of records.
void WholeRecordArray() {
    const SymbolEntry* v = SymbolOf(IcReadPointer());
    if (!v) InternalFault(kItemWithoutStaticData);
    state.variable = v;
    state.offset = 0;
    const auto* def = RecordAs<StructureDef>(v->size);
    uint32_t count = ArrayElementCount(v);
    for (uint32_t i = 0; i < count; ++i) StoreFields(def);
}

// ---- lists and loops --------------------------------------------------------------

// Replays up to the body's 82 through the DATA table.
void ReplayBody() {
    for (;;) {
        uint16_t op = IcReadOpcode();
        if (op == IC_TERMINATOR) return;
        OpcodeHandler handler = op < kIcOpcodeCount ? DataHandlerTable()[op] : nullptr;
        if (!handler) {
            ReportError(msg::CP_05, 900);
            EndReplayAtStandIn();
        }
        handler();
    }
}

// 163: step on top, then the limit and the initial value.
void ImpliedDo() {
    int64_t step = PopInt(), limit = PopInt(), initial = PopInt();
    const auto* shadow = static_cast<const SymbolHead*>(IcRecordOfHandle(IcReadPointer()).record);
    int64_t trips = 0;
    if (step == 0) {
        if (!state.dry) DataError(msg::DA_09);
    } else {
        trips = (limit - initial + step) / step;
    }
    IcPosition body = IcTell();
    loop_cells[shadow] = initial;
    if (trips <= 0) {
        // Read past the body without storing.
        ++state.dry;
        ReplayBody();
        --state.dry;
    }
    for (int64_t i = 0; i < trips; ++i) {
        IcSeek(body);
        ReplayBody();
        loop_cells[shadow] += step;
        if (state.flags & kConstantsExhausted) {
            // The rest of the trips take nothing: read on after the body.
            break;
        }
    }
    loop_cells.erase(shadow);
}

// 156.
void DataEndList() {
    NextConstant();
    if (!(state.flags & kConstantsExhausted)) {
        DataError(msg::DA_10);
        state.repeat_left = 0;
        while (!(state.flags & kConstantsExhausted)) NextConstant();
    }
    state.flags = 0;
    state.repeat_left = 0;
    state.length = 0;
    state.rejected = false;
}

// 69.
void DataEnd() {
    FlushPendingRepeat();
    ActiveHandlerTable = code_table_before ? code_table_before : CodeHandlerTable();
    IcSeek(state.constant_cursor);
}

}  // namespace

void DataBegin() {
    IcPosition at = IcTell();
    uint16_t distance = IcReadWord();
    state = DataState{};
    state.constant_cursor = at + distance;
    loop_cells.clear();
    ClearPendingRepeat();
    code_table_before = ActiveHandlerTable;
    statement_line = ReplayStatementLine();
    ActiveHandlerTable = DataHandlerTable();
}

const HandlerRow kDataHandlerRows[] = {
    {56, StoreItem<1>},    {57, StoreItem<2>},   {58, StoreItem<3>},   {59, StoreItem<4>},
    {60, StoreItem<5>},    {61, StoreItem<6>},   {62, StoreItem<7>},   {63, StoreItem<8>},
    {64, StoreItem<9>},    {65, StoreItem<10>},  {66, StoreItem<11>},  {67, StoreItem<12>},
    {69, DataEnd},         {75, Substring},      {76, ArrayElement},   {83, Arithmetic<83>},
    {84, Arithmetic<84>},  {85, Arithmetic<85>}, {86, Arithmetic<86>}, {87, Arithmetic<87>},
    {88, Exchange},        {89, Negate},         {90, PushVariable},   {100, PushConstant},
    {132, NoLastPosition}, {156, DataEndList},   {159, WholeArray},    {163, ImpliedDo},
    {186, PowerByConstant}, {212, Field},       {213, WholeRecord},   {215, FieldArrayElement},
    {217, WholeRecordArray}, {218, FieldSubstring}, {239, ParenthesisedValue},
};
const size_t kDataHandlerRowCount = std::size(kDataHandlerRows);
