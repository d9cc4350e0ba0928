// I/O statements: one run-time call per specifier, the statement call with
// its status dispatch to the ERR= and END= labels (or past the transfers
// with IOSTAT=), one call per item, records field by field, and "EndIO".
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

#include "cg/gen.h"
#include "codegenif/handlers.h"
#include "codegenif/io_statements.h"
#include "codegenif/codegen_state.h"
#include "codegenif/labels.h"
#include "codegenif/replay.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/type_mapping.h"
#include "codegenif/unit_storage.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/label_records.h"
#include "frontend/options.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_codes.h"

namespace {

constexpr TypeCode kDataPointer = TY_POINTER;
constexpr int kCharacterType = 11;  // the front end's CHARACTER type code
constexpr int kIcCharacter = 12;    // its intermediate-code type number

enum : uint16_t {
    kRoutineSetFmt = 3,
    kRoutineSetIntl = 5,
    kRoutineSetErr = 6,
    kRoutineSetEnd = 7,
    kRoutineSetNoFmt = 28,
    kRoutineSetNml = 31,
    kRoutineOutFirst = 42,  // plus the intermediate-code type number
    kRoutineOutStr = 55,
    kRoutineInpFirst = 55,  // plus the type number
    kRoutineInpStr = 68,
    kRoutineEndIo = 69,
    kRoutineFmtScan = 72,
    kRoutineFmtAScan = 73,
    kRoutinePrtArr = 95,
    kRoutinePrtChArr = 96,
    kRoutineInpArr = 97,
    kRoutineInpChArr = 98,
};

// The statement's state, cleared by 2.
struct IoState {
    LabelEntry* err = nullptr;
    LabelEntry* end = nullptr;
    bool end_by_number = false;  // AT END's compiler label
    uint16_t end_number = 0;
    bool iostat = false;
    bool namelist = false;
    LabelHandle* skip = nullptr;  // past the transfers of a failed statement
};
IoState io;

void Call(TreeNode* call) {
    GenEvalStatement(GenCall(call));
}

TreeNode* Arg(TreeNode* call, TreeNode* argument, TypeCode type) {
    return GenAddParm(call, argument, type);
}

// A value passed at INTEGER.
TreeNode* AsInteger(TreeNode* value) {
    return GenTreeType(value) == TY_INT4 ? value : GenUnary(O_CONVERT, value, TY_INT4);
}

LabelEntry* LabelOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::LABEL) EndReplayAtStandIn();
    return static_cast<LabelEntry*>(const_cast<void*>(r.record));
}

const SymbolEntry* SymbolOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) EndReplayAtStandIn();
    return static_cast<const SymbolEntry*>(r.record);
}

// ---- specifiers -----------------------------------------------------------------------------

void HandleIoBegin() {
    io = IoState{};
}

// 3 P label: the FORMAT statement's data.
void HandleSetFormat() {
    LabelEntry* label = LabelOperand();
    Call(Arg(LookupRuntimeRoutine(kRoutineSetFmt),
             GenBackName(BackHandleOfNumber(label->ic_label), kDataPointer), kDataPointer));
}

// 79 P var: an ASSIGNed FORMAT label's address, held in the variable.
void HandleSetFormatVariable() {
    TreeNode* held = GenUnary(O_POINTS, SymbolTree(SymbolOperand()), kDataPointer);
    Call(Arg(LookupRuntimeRoutine(kRoutineSetFmt), held, kDataPointer));
}

// 4, 8, 27, 32 T: a value.
void HandleValueSpecifier() {
    TreeNode* value = AsInteger(PopValueOfIcType());
    Call(Arg(LookupRuntimeRoutine(CurrentOpcode()), value, TY_INT4));
}

// 9, 10-26, 29, 30, 33, 34: the operand's address (a CHARACTER descriptor,
// or the variable an INQUIRE answer goes to).
void HandleAddressSpecifier() {
    TreeNode* address = PopTree();
    Call(Arg(LookupRuntimeRoutine(CurrentOpcode()), address, kDataPointer));
    if (CurrentOpcode() == 9) io.iostat = true;
}

void HandleNoArgumentSpecifier() {
    Call(LookupRuntimeRoutine(CurrentOpcode()));
}

// 5: an internal file given by a CHARACTER value: one record.
void HandleSetInternal() {
    TreeNode* call = LookupRuntimeRoutine(kRoutineSetIntl);
    call = Arg(call, GenIntegerConst(1, TY_INT4), TY_INT4);
    Call(Arg(call, PopTree(), kDataPointer));
}

// 161 P var, P temp: a CHARACTER array as an internal file, one record per
// element; its descriptor is built in the temporary.
void HandleInternalUnit() {
    const SymbolEntry* array = SymbolOperand();
    const SymbolHead* temp = SymbolOperand();
    HostSym ref = UnitSymbolRef(temp);
    GenDiscard(GenAssign(DescriptorLengthAddress(GenSymbolName(ref, 28)), ElementLength(array),
                         TY_NATIVE_INTEGER));
    GenDiscard(GenAssign(GenSymbolName(ref, 28), SymbolTree(array), kDataPointer));
    TreeNode* call = LookupRuntimeRoutine(kRoutineSetIntl);
    call = Arg(call, ArrayElementCountTree(array), TY_INT4);
    Call(Arg(call, GenSymbolName(ref, 28), kDataPointer));
}

// 6, 7 P label; 183 N (AT END's compiler label).
void HandleSetError() {
    io.err = LabelOperand();
    Call(LookupRuntimeRoutine(kRoutineSetErr));
}

void HandleSetEnd() {
    io.end = LabelOperand();
    io.end_by_number = false;
    Call(LookupRuntimeRoutine(kRoutineSetEnd));
}

void HandleSetAtEnd() {
    io.end_by_number = true;
    io.end_number = IcReadWord();
    Call(LookupRuntimeRoutine(kRoutineSetEnd));
}

// The group data of each NAMELIST of the unit, by group.
std::unordered_map<const NamelistGroup*, BackRef> namelist_data;

// 31 P group: the members' addresses in the reverse order of the group's
// list, then the group's data.
void HandleSetNamelist() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    const auto* group =
        r.kind == IcRecordKind::NAMELIST ? static_cast<const NamelistGroup*>(r.record) : nullptr;
    auto data = group ? namelist_data.find(group) : namelist_data.end();
    if (data == namelist_data.end()) EndReplayAtStandIn();
    std::vector<const SymbolEntry*> members;
    for (const NamelistMember* m = group->members; m; m = m->next) members.push_back(m->symbol);
    TreeNode* call = LookupRuntimeRoutine(kRoutineSetNml);
    for (size_t i = members.size(); i-- > 0;) call = Arg(call, SymbolTree(members[i]), kDataPointer);
    Call(Arg(call, GenBackName(data->second, kDataPointer), kDataPointer));
    io.namelist = true;
}

// 72 W: a FORMAT held in a CHARACTER value; W is 1 with FORmat.
void HandleFormatScan() {
    TreeNode* call = LookupRuntimeRoutine(kRoutineFmtScan);
    call = Arg(call, GenIntegerConst(IcReadWord(), TY_UNSIGNED), TY_UNSIGNED);
    Call(Arg(call, PopTree(), kDataPointer));
}

// 73 P array, W: a FORMAT held in an array.
void HandleFormatArrayScan() {
    const SymbolEntry* array = SymbolOperand();
    uint16_t w = IcReadWord();
    TreeNode* call = LookupRuntimeRoutine(kRoutineFmtAScan);
    call = Arg(call, GenIntegerConst(w, TY_UNSIGNED), TY_UNSIGNED);
    call = Arg(call, ElementLength(array), TY_UNSIGNED);
    call = Arg(call, ArrayElementCountTree(array), TY_INT4);
    Call(Arg(call, SymbolTree(array), kDataPointer));
}

// 154 W routine, N: the routine with the compiler label's data (a FORMAT
// compiled into the code).
void HandleCallWithLabel() {
    uint16_t routine = IcReadWord();
    BackRef data = BackHandleOfNumber(IcReadWord());
    Call(Arg(LookupRuntimeRoutine(routine), GenBackName(data, kDataPointer), kDataPointer));
}

// ---- the statement and its end ----------------------------------------------------------

LabelHandle* EndLabel() {
    return io.end_by_number ? CodeLabelOfNumber(io.end_number) : CodeLabelOfStatement(io.end);
}

// 35-42: the statement call; a negative status is the end of file, a
// positive one an error.
void HandleStatementCall() {
    uint16_t opcode = CurrentOpcode();
    bool transfer = opcode == 35 || opcode == 36;
    if (!transfer || io.namelist) io.iostat = false;
    TreeNode* status = GenCall(LookupRuntimeRoutine(opcode));
    bool end = io.end || io.end_by_number;
    auto zero = [] { return GenIntegerConst(0, TY_NATIVE_INTEGER); };
    if (io.err && end) {
        LabelHandle* normal = GenNewLabel();
        GenSignBranch(status, EndLabel(), normal, CodeLabelOfStatement(io.err));
        GenControl(O_LABEL, nullptr, normal);
        GenFreeLabel(normal);
    } else if (end) {
        GenControl(O_IF_TRUE, GenCompare(O_LT, status, zero(), TY_NATIVE_INTEGER), EndLabel());
    } else if (io.err) {
        GenControl(O_IF_TRUE, GenCompare(O_NE, status, zero(), TY_NATIVE_INTEGER),
                   CodeLabelOfStatement(io.err));
    } else if (io.iostat) {
        io.skip = GenNewLabel();
        GenControl(O_IF_TRUE, GenCompare(O_NE, status, zero(), TY_NATIVE_INTEGER), io.skip);
    } else {
        GenEvalStatement(status);
    }
}

// The ERR= and END= statement labels were referenced once more.
void CountSpecifierLabels() {
    if (io.err) CountLabelReference(io.err);
    if (io.end) CountLabelReference(io.end);
}

// 69: "EndIO"; a failed statement with IOSTAT= continues here.
void HandleEndIo() {
    Call(LookupRuntimeRoutine(kRoutineEndIo));
    CountSpecifierLabels();
    if (io.skip) {
        GenControl(O_LABEL, nullptr, io.skip);
        GenFreeLabel(io.skip);
        io.skip = nullptr;
    }
}

// 185: a statement without transfers.
void HandleIoRelease() {
    CountSpecifierLabels();
}

// ---- items ----------------------------------------------------------------------------------

TypeCode ComplexPartType(uint16_t ic_type) {
    return ic_type == 9 ? TY_SINGLE : TY_DOUBLE_FLOAT;
}

// 43-50: a value; 51-53: a COMPLEX value's two parts, real first (an
// address on the stack is fetched part by part).
void HandleOutputItem() {
    uint16_t ic_type = CurrentOpcode() - kRoutineOutFirst;
    TreeNode* call = LookupRuntimeRoutine(CurrentOpcode());
    if (ic_type < 9) {
        Call(Arg(call, PopValue(MapIcTypeToCgType(ic_type)), MapIcTypeToCgType(ic_type)));
        return;
    }
    TypeCode part = ComplexPartType(ic_type);
    TreeNode* top = PopTree();
    TreeNode *real, *imaginary;
    if (IsMemoryCgType(GenTreeType(top))) {
        TreePair* copies = GenDuplicate(top);
        TreeNode* second = copies->second;
        real = GenUnary(O_POINTS, copies->first, part);
        imaginary = GenUnary(
            O_POINTS,
            GenBinary(O_PLUS, second, GenIntegerConst(static_cast<int32_t>(GenTypeLength(part)), TY_NATIVE_INTEGER),
                      GenTreeType(second)),
            part);
    } else {
        real = top;
        imaginary = PopValue(part);
    }
    call = Arg(call, real, part);
    Call(Arg(call, imaginary, part));
}

// 54, 56-67: the item's address (for CHARACTER its descriptor's).
void HandleAddressItem() {
    Call(Arg(LookupRuntimeRoutine(CurrentOpcode()), PopTree(), kDataPointer));
}

// A whole array: non-CHARACTER by its element's type number, CHARACTER by
// its element length.
void TransferArray(bool output, bool character, TreeNode* type_or_length, TreeNode* count,
                   TreeNode* address) {
    uint16_t routine = output ? (character ? kRoutinePrtChArr : kRoutinePrtArr)
                              : (character ? kRoutineInpChArr : kRoutineInpArr);
    TreeNode* call = LookupRuntimeRoutine(routine);
    call = Arg(call, type_or_length, TY_NATIVE_INTEGER);
    call = Arg(call, count, TY_INT4);
    Call(Arg(call, address, kDataPointer));
}

TreeNode* Count(uint64_t n) {
    return GenIntegerConst(static_cast<int32_t>(n), TY_NATIVE_INTEGER);
}

uint32_t FieldElementCount(const FieldRecord* field) {
    const auto* d = RecordAs<DimensionRecord>(field->dimension);
    return d ? d->elementCount : 1;
}

// 158, 159 P array, P desc: a whole array, or an array field (its address
// on the stack) when its record is given.
void HandleArrayItem() {
    bool output = CurrentOpcode() == 158;
    const SymbolEntry* array = SymbolOperand();
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.record) {
        if (r.kind != IcRecordKind::FIELD) EndReplayAtStandIn();
        const auto* field = static_cast<const FieldRecord*>(r.record);
        bool character = field->kind == kCharacterType;
        if (field->kind >= FK_STRUCTURE) EndReplayAtStandIn();
        TreeNode* type = character ? Count(field->size) : Count(IcTypeOfTypeCode(field->kind));
        TransferArray(output, character, type, GenIntegerConst(static_cast<int32_t>(FieldElementCount(field)), TY_INT4),
                      PopTree());
        return;
    }
    bool character = TypeOf(array) == kCharacterType;
    TreeNode* type = character ? ElementLength(array) : Count(IcTypeOfTypeCode(TypeOf(array)));
    TransferArray(output, character, type, ArrayElementCountTree(array), SymbolTree(array));
}

// ---- records --------------------------------------------------------------------------------

// The address of the next field to transfer.
OperandName* record_base = nullptr;

// The temporary's storage, and its value (the address itself).
TreeNode* BaseTemp() {
    return GenTempName(record_base, kDataPointer);
}

TreeNode* Base() {
    return GenUnary(O_POINTS, BaseTemp(), kDataPointer);
}

void SetBase(TreeNode* address) {
    GenEvalStatement(GenAssign(BaseTemp(), address, kDataPointer));
}

void AdvanceBase(uint64_t bytes) {
    SetBase(GenBinary(O_PLUS, Base(), Count(bytes), kDataPointer));
}

void TransferFields(const FieldRecord* fields, bool output);

// The body once per element, while the count temporary (set before) is
// not down to 0.
template <typename Body>
void ElementLoop(OperandName* count, Body body) {
    LabelHandle* top = GenNewLabel();
    GenControl(O_LABEL, nullptr, top);
    body();
    TreeNode* less = GenAssign(GenTempName(count, TY_INT4),
                               GenBinary(O_MINUS, GenUnary(O_POINTS, GenTempName(count, TY_INT4), TY_INT4),
                                         GenIntegerConst(1, TY_INT4), TY_INT4),
                               TY_INT4);
    GenControl(O_IF_TRUE, GenCompare(O_NE, less, GenIntegerConst(0, TY_INT4), TY_INT4), top);
    GenFreeLabel(top);
}

// One scalar field at the base: its value out, or its address in.
void TransferScalarField(const FieldRecord* field, bool output) {
    int ic_type = IcTypeOfTypeCode(field->kind);
    if (ic_type == kIcCharacter) {
        TreeNode* call = LookupRuntimeRoutine(output ? kRoutineOutStr : kRoutineInpStr);
        call = Arg(call, Count(field->size), TY_NATIVE_INTEGER);
        Call(Arg(call, Base(), kDataPointer));
        return;
    }
    TreeNode* call = LookupRuntimeRoutine(static_cast<uint16_t>((output ? kRoutineOutFirst : kRoutineInpFirst) + ic_type));
    if (!output) {
        Call(Arg(call, Base(), kDataPointer));
        return;
    }
    if (ic_type >= 9 && ic_type <= 11) {
        TypeCode part = ComplexPartType(static_cast<uint16_t>(ic_type));
        call = Arg(call, GenUnary(O_POINTS, Base(), part), part);
        TreeNode* imaginary = GenBinary(O_PLUS, Base(), Count(GenTypeLength(part)), kDataPointer);
        Call(Arg(call, GenUnary(O_POINTS, imaginary, part), part));
        return;
    }
    TypeCode type = MapIcTypeToCgType(static_cast<uint16_t>(ic_type));
    Call(Arg(call, GenUnary(O_POINTS, Base(), type), type));
}

void TransferField(const FieldRecord* field, bool output) {
    if (field->kind == FK_STRUCTURE) {
        const StructureDef* nested = StructureOfHandle(field->size);
        if (!nested) EndReplayAtStandIn();
        if (!field->dimension) return TransferFields(nested->fields, output);
        OperandName* count = TakePooledTemp(TY_INT4);
        GenEvalStatement(GenAssign(GenTempName(count, TY_INT4),
                                   GenIntegerConst(static_cast<int32_t>(FieldElementCount(field)), TY_INT4),
                                   TY_INT4));
        ElementLoop(count, [&] { TransferFields(nested->fields, output); });
        return;
    }
    if (field->kind == FK_UNION) {
        // The largest map stands for the union.
        const MapRecord* largest = nullptr;
        for (const MapRecord* m = RecordAs<MapRecord>(field->size); m; m = m->next)
            if (!largest || m->size > largest->size) largest = m;
        if (largest) TransferFields(largest->fields, output);
        return;
    }
    if (field->dimension) {
        bool character = field->kind == kCharacterType;
        TreeNode* type = character ? Count(field->size) : Count(IcTypeOfTypeCode(field->kind));
        TransferArray(output, character, type,
                      GenIntegerConst(static_cast<int32_t>(FieldElementCount(field)), TY_INT4), Base());
    } else {
        TransferScalarField(field, output);
    }
    AdvanceBase(static_cast<uint64_t>(field->size) * FieldElementCount(field));
}

void TransferFields(const FieldRecord* fields, bool output) {
    for (const FieldRecord* f = fields; f; f = f->next) TransferField(f, output);
}

// 213, 214 P struct: a record given by its address.
void HandleRecordAtAddress() {
    bool output = CurrentOpcode() == 214;
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::STRUCTURE || !r.record) EndReplayAtStandIn();
    const auto* structure = static_cast<const StructureDef*>(r.record);
    record_base = TakePooledTemp(kDataPointer);
    SetBase(PopTree());
    TransferFields(structure->fields, output);
}

// 216, 217 P var: a record variable or array, element by element.
void HandleRecordVariable() {
    bool output = CurrentOpcode() == 216;
    const SymbolEntry* variable = SymbolOperand();
    const StructureDef* structure = RecordAs<StructureDef>(variable->size);
    if (!structure) EndReplayAtStandIn();
    OperandName* count = TakePooledTemp(TY_INT4);
    TreeNode* elements = (variable->flags & VR_ARRAY) ? ArrayElementCountTree(variable)
                                                      : GenIntegerConst(1, TY_INT4);
    GenEvalStatement(GenAssign(GenTempName(count, TY_INT4), elements, TY_INT4));
    record_base = TakePooledTemp(kDataPointer);
    SetBase(SymbolTree(variable));
    ElementLoop(count, [&] { TransferFields(structure->fields, output); });
}

}  // namespace

// ---- NAMELIST group data --------------------------------------------------------------------

// Per group: its name, per member its name, a type byte (type number << 4,
// or'ed with an array's dimension count), an array's element count, its
// dimension entries (and bound pairs with HC) and a CHARACTER array's
// element length, then a pointer-sized zero; a zero byte ends the group.
void NamelistData() {
    namelist_data.clear();
    auto name = [](uint8_t length, const char* text) {
        GenDataInteger(length, TY_UINT1);
        GenDataBytes(length, text);
    };
    for (NamelistGroup* g = NamelistGroups(); g; g = g->next) {
        BackRef handle = GenNewBackHandle(0);
        namelist_data[g] = handle;
        GenDataLabel(handle);
        name(g->nameLength, g->name);
        for (const NamelistMember* m = g->members; m; m = m->next) {
            const SymbolEntry* s = m->symbol;
            name(s->nameLength, s->name);
            const auto* d = (s->flags & VR_ARRAY) ? RecordAs<DimensionRecord>(s->detail) : nullptr;
            int dimensions = d ? DimensionCount(d) : 0;
            GenDataInteger(static_cast<uint32_t>(IcTypeOfTypeCode(TypeOf(s)) << 4 | dimensions), TY_UINT1);
            if (d) {
                // Bounds known only at run time are 0 here.
                bool constant = d->elementCount != 0;
                auto low = [&](int k) { return (d->flags & (1u << k)) ? d->bounds[k].lower : 0; };
                GenDataInteger(d->elementCount, TY_UINT4);
                for (int k = 0; k < dimensions; ++k) {
                    GenDataInteger(static_cast<uint32_t>(low(k)), 37);
                    GenDataInteger(constant ? static_cast<uint32_t>(d->bounds[k].upper - low(k) + 1) : 0, 38);
                }
                if (Options.codegen & CG_HC)
                    for (int k = 0; k < dimensions; ++k) {
                        GenDataInteger(static_cast<uint32_t>(low(k)), 37);
                        GenDataInteger(constant ? static_cast<uint32_t>(d->bounds[k].upper) : 0, 45);
                    }
                if (TypeOf(s) == kCharacterType) GenDataInteger(s->size, TY_UINT4);
            }
            GenDataInteger(0, kDataPointer);
        }
        GenDataInteger(0, TY_UINT1);
    }
}

void ReleaseNamelistData() {
    for (auto& [group, handle] : namelist_data)
        if (!(CodegenState & CGS_FATAL)) SaveBackHandle(handle);
    namelist_data.clear();
}

std::span<const HandlerRow> IoHandlers() {
    static const std::vector<HandlerRow> rows = [] {
        std::vector<HandlerRow> r = {
            {2, HandleIoBegin},           {3, HandleSetFormat},       {4, HandleValueSpecifier},
            {5, HandleSetInternal},       {6, HandleSetError},        {7, HandleSetEnd},
            {8, HandleValueSpecifier},    {27, HandleValueSpecifier}, {32, HandleValueSpecifier},
            {28, HandleNoArgumentSpecifier},
            {31, HandleSetNamelist},      {69, HandleEndIo},          {72, HandleFormatScan},
            {73, HandleFormatArrayScan},  {79, HandleSetFormatVariable},
            {154, HandleCallWithLabel},   {158, HandleArrayItem},     {159, HandleArrayItem},
            {161, HandleInternalUnit},    {183, HandleSetAtEnd},      {185, HandleIoRelease},
            {213, HandleRecordAtAddress}, {214, HandleRecordAtAddress},
            {216, HandleRecordVariable},  {217, HandleRecordVariable},
        };
        for (uint16_t op = 9; op <= 34; ++op)
            if (op != 27 && op != 28 && op != 31 && op != 32) r.push_back({op, HandleAddressSpecifier});
        for (uint16_t op = 35; op <= 42; ++op) r.push_back({op, HandleStatementCall});
        for (uint16_t op = 43; op <= 53; ++op) r.push_back({op, HandleOutputItem});
        r.push_back({54, HandleAddressItem});
        for (uint16_t op = 56; op <= 67; ++op) r.push_back({op, HandleAddressItem});
        return r;
    }();
    return rows;
}
