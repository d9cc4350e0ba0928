// CHARACTER assignment and concatenation, substrings, ICHAR and the
// comparisons of CHARACTER operands.  A CHARACTER operand on the stack is
// the address of its descriptor: data pointer (40), then length (19).
#include <cstdint>
#include <span>
#include <vector>

#include "cg/gen.h"
#include "codegenif/handlers.h"
#include "codegenif/inline_routines.h"
#include "codegenif/replay.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/type_mapping.h"
#include "codegenif/unit_storage.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/options.h"
#include "frontend/symbol_table.h"

namespace {

constexpr TypeCode kDescriptor = 28;
constexpr TypeCode kDescriptorAddress = 39;
constexpr TypeCode kDataPointer = 40;

constexpr uint16_t kRoutineCat = 74, kRoutineSubstring = 75, kRoutineLexCmp = 94,
                   kRoutineMove = 99, kRoutineTCat = 100;

TreeNode* Count(int64_t n) {
    return GenIntegerConst(static_cast<int32_t>(n), TY_NATIVE_INTEGER);
}

const SymbolHead* TempOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) EndReplayAtStandIn();
    return static_cast<const SymbolHead*>(r.record);
}

// A value just popped, at the type, fetched when it is an address.
TreeNode* FetchValue(TreeNode* tree, TypeCode type) {
    return HoldsAddress(tree, PoppedStorage()) ? GenUnary(O_POINTS, tree, type) : tree;
}

// ---- moves ----------------------------------------------------------------------------------

// 74 W: "Move" for one source, "Cat" for several, "TCat" into a fresh
// temporary; the sources go deepest first, the target once, and the target
// is the value.
}  // namespace

TreeNode* CharMoveCall(TreeNode* source, TreeNode* target) {
    TreeNode* call = LookupRuntimeRoutine(kRoutineMove);
    call = GenAddParm(call, source, kDescriptorAddress);
    return GenCall(GenAddParm(call, target, kDescriptorAddress));
}

namespace {

void HandleCharMove() {
    uint16_t w = IcReadWord();
    size_t n = w & 0x7FFF;
    TreeNode* target = PopTree();
    uint16_t routine = (w & 0x8000) ? kRoutineTCat : n == 1 ? kRoutineMove : kRoutineCat;
    TreeNode* call = LookupRuntimeRoutine(routine);
    for (size_t i = n; i >= 1; --i)
        call = GenAddParm(call, reinterpret_cast<TreeNode*>(PeekOperand(i)), kDescriptorAddress);
    DropOperands(n);
    auto [passed, value] = DuplicateTree(target);
    call = GenAddParm(call, passed, kDescriptorAddress);
    if (n != 1) call = GenAddParm(call, GenIntegerConst(static_cast<int32_t>(n), TY_UNSIGNED), TY_UNSIGNED);
    PushTree(GenBinary(O_COMMA, GenCall(call), value, kDescriptorAddress));
}

// 246 L n, L len: a move of known lengths in line: n bytes of the source,
// the rest of the target's len bytes blank.
void HandleCharMoveLength() {
    uint32_t n = IcReadLong();
    uint32_t len = IcReadLong();
    bool equal = n >= len;
    TreeNode* call = GetInlineRoutine(equal ? INLINE_BLAST_EQ : INLINE_BLAST_NE);
    auto [target, value] = DuplicateTree(PopTree());
    if (equal && !(Options.optimise & OPT_OS)) {
        call = GenAddParm(call, Count(len % 4), TY_NATIVE_INTEGER);
        call = GenAddParm(call, Count(len / 4), TY_NATIVE_INTEGER);
    } else {
        call = GenAddParm(call, Count(equal ? len : n), TY_NATIVE_INTEGER);
    }
    call = GenAddParm(call, LoadDescriptorPointer(PopTree()), kDescriptorAddress);
    if (!equal) call = GenAddParm(call, Count(len - n), TY_NATIVE_INTEGER);
    call = GenAddParm(call, LoadDescriptorPointer(target), kDescriptorAddress);
    PushTree(GenBinary(O_COMMA, GenCall(call), value, kDescriptorAddress));
}

// A CHARACTER constant of 1, 2 or 4 bytes as one integer: the bytes as
// they lie in memory, or (for an ordering) first byte highest.
TreeNode* ConstantAsInteger(const TextConstant* text, TypeCode type, bool ordered) {
    uint32_t length = GenTypeLength(type);
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        auto byte = static_cast<uint8_t>(i < text->length ? text->text[i] : ' ');
        if (ordered)
            value = (value << 8) | byte;
        else
            value |= static_cast<uint32_t>(byte) << (8 * i);
    }
    if (!ordered && length == 1) return GenIntegerConst(static_cast<int8_t>(value), type);
    if (!ordered && length == 2) return GenIntegerConst(static_cast<int16_t>(value), type);
    return GenIntegerConst(static_cast<int32_t>(value), type);
}

// The text record of a fixed-length operand, or null when the operand is
// a descriptor on the stack.  With `pushed_when_marked` a constant that
// was pushed (its use mark) is taken off the stack, evaluated for its side
// effects.
const TextConstant* FixedLengthText(bool pushed_when_marked) {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (!r.record) return nullptr;
    if (r.kind != IcRecordKind::TEXT) EndReplayAtStandIn();
    const auto* text = static_cast<const TextConstant*>(r.record);
    if (pushed_when_marked && (text->useMark & (TU_PUSHED | TU_PUSHED_AGAIN)))
        GenDiscard(PopTree());
    return text;
}

// 211 T P: equal constant lengths 1, 2 or 4 moved as one integer.
void HandleCharAssignFixed() {
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    TreeNode* target = PopTree();
    const TextConstant* text = FixedLengthText(true);
    TreeNode* source = text ? ConstantAsInteger(text, type, false)
                            : GenUnary(O_POINTS, LoadDescriptorPointer(PopTree()), type);
    PushTree(GenLvalueAssign(LoadDescriptorPointer(target), source, type));
}

// ---- substrings -----------------------------------------------------------------------------

TreeNode* LengthOfBounds(TreeNode* high, TreeNode* low) {
    return GenBinary(O_PLUS, GenBinary(O_MINUS, high, low, TY_NATIVE_INTEGER), Count(1),
                     TY_NATIVE_INTEGER);
}

TreeNode* LowMinusOne(TreeNode* low) {
    return GenBinary(O_MINUS, low, GenIntegerConst(1, TY_INT4), TY_INT4);
}

// The descriptor temporary gets the substring of base from low to high, or
// of the known length from low when high is null: with BOunds through
// "Substring", which checks the bounds and fills it; else its length at
// once and its pointer base + low - 1.  The temporary is the value.
void FillSubstring(const SymbolHead* temp, TreeNode* base, TreeNode* low, TreeNode* high,
                   uint32_t known) {
    HostSym ref = UnitSymbolRef(temp);
    auto result = [&] { return GenSymbolName(ref, kDescriptor); };
    if (Options.general & GEN_BOUNDS) {
        if (!high) {
            auto [first, again] = DuplicateTree(low);
            low = first;
            high = GenBinary(O_MINUS, GenBinary(O_PLUS, again, Count(known), TY_INT4),
                             GenIntegerConst(1, TY_INT4), TY_INT4);
        }
        TreeNode* call = LookupRuntimeRoutine(kRoutineSubstring);
        call = GenAddParm(call, result(), kDescriptorAddress);
        call = GenAddParm(call, high, TY_INT4);
        call = GenAddParm(call, low, TY_INT4);
        call = GenAddParm(call, base, kDescriptorAddress);
        PushTree(GenBinary(O_COMMA, GenCall(call), result(), kDescriptorAddress));
        return;
    }
    TreeNode* length = Count(known);
    if (high) {
        auto [first, again] = DuplicateTree(low);
        low = again;
        length = LengthOfBounds(high, first);
    }
    GenDiscard(GenAssign(DescriptorLengthAddress(result()), length, TY_NATIVE_INTEGER));
    PushTree(GenLvalueAssign(
        result(), GenBinary(O_PLUS, LoadDescriptorPointer(base), LowMinusOne(low), kDataPointer),
        kDataPointer));
}

// 75 P var, TP, [L], P temp: a substring of a variable or of a statement
// function's dummy (an omitted upper bound is its declared or passed
// length) or of the operand on the stack, of known length L.
void HandleSubstring() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    uint16_t pair = IcReadWord();
    const auto* variable = static_cast<const SymbolEntry*>(r.record);
    bool dummy = r.kind == IcRecordKind::TEMP;
    if (variable && r.kind != IcRecordKind::SYMBOL && !dummy) EndReplayAtStandIn();
    uint32_t known = variable ? 0 : IcReadLong();
    const SymbolHead* temp = TempOperand();
    TreeNode* base = variable ? SymbolTree(variable) : PopTree();
    TreeNode* low = FetchValue(PopTree(), MapHighTypeToCg(pair));
    TreeNode* high = nullptr;
    if (variable) {
        high = PopTree();
        if (!high && variable->size)
            high = Count(variable->size);
        else if (!high)
            high = dummy ? LoadDescriptorLength(SymbolTree(variable)) : BuildCharLength(variable);
        else
            high = FetchValue(high, MapLowTypeToCg(pair));
    }
    FillSubstring(temp, base, low, high, known);
}

// 218 P temp, L len, TP: a substring of an operand whose descriptor is
// built in the temporary (a CHARACTER field, an array element, a function
// value): the temporary is refilled with the substring once the operand's
// descriptor is evaluated.  An omitted upper bound is the known length L,
// or the descriptor's own when L is 0.
void HandleDescriptorSubstring() {
    const SymbolHead* temp = TempOperand();
    uint32_t known = IcReadLong();
    uint16_t pair = IcReadWord();
    TreeNode* descriptor = PopTree();
    TreeNode* low = FetchValue(PopTree(), MapHighTypeToCg(pair));
    TreeNode* high = PopTree();
    if (!high)
        high = known ? Count(known)
                     : LoadDescriptorLength(GenSymbolName(UnitSymbolRef(temp), kDescriptor));
    else
        high = FetchValue(high, MapLowTypeToCg(pair));
    FillSubstring(temp, descriptor, low, high, 0);
}

// 219 P temp: a CHARACTER field's descriptor from its address (on top) and
// its length beneath.
void HandleCharField() {
    const SymbolHead* temp = TempOperand();
    TreeNode* address = PopTree();
    TreeNode* length = PopValue(TY_NATIVE_INTEGER);
    PushTree(address);
    FillCharTemp(temp, length);
}

// 187: the code of the first character, as INTEGER.
void HandleIchar() {
    TreeNode* first = GenUnary(O_POINTS, LoadDescriptorPointer(PopTree()), TY_UINT1);
    PushTree(GenUnary(O_CONVERT, first, TY_UINT4));
}

// ---- comparisons ----------------------------------------------------------------------------

constexpr TreeOperator kRelations[] = {O_EQ, O_NE, O_LT, O_GE, O_LE, O_GT};

// 171-176: through "LexCmp", the operand beneath the top first; the
// relation holds between its result and 0.
void HandleCharCompare() {
    TreeOperator op = kRelations[CurrentOpcode() - 171];
    TreeNode* top = PopTree();
    TreeNode* beneath = PopTree();
    TreeNode* call = LookupRuntimeRoutine(kRoutineLexCmp);
    call = GenAddParm(call, beneath, kDescriptorAddress);
    call = GenAddParm(call, top, kDescriptorAddress);
    PushTree(GenCompare(op, GenCall(call), Count(0), TY_NATIVE_INTEGER));
}

// The bytes at a data pointer, unsigned, the first one highest.
TreeNode* BytesFirstHighest(TreeNode* pointer, TypeCode type) {
    uint32_t length = GenTypeLength(type);
    if (length == 1) return GenUnary(O_POINTS, pointer, TY_UINT1);
    std::vector<TreeNode*> pointers(length);
    for (uint32_t i = 0; i + 1 < length; ++i) {
        auto [here, rest] = DuplicateTree(pointer);
        pointers[i] = here;
        pointer = rest;
    }
    pointers[length - 1] = pointer;
    TreeNode* value = nullptr;
    for (uint32_t i = 0; i < length; ++i) {
        TreeNode* at = i ? GenBinary(O_PLUS, pointers[i], Count(i), kDataPointer) : pointers[i];
        TreeNode* byte = GenUnary(O_CONVERT, GenUnary(O_POINTS, at, TY_UINT1), type);
        uint32_t shift = 8 * (length - 1 - i);
        if (shift) byte = GenBinary(O_LSHIFT, byte, GenIntegerConst(static_cast<int32_t>(shift), type), type);
        value = value ? GenBinary(O_OR, value, byte, type) : byte;
    }
    return value;
}

// The unsigned type of a 1-, 2- or 4-byte integer type.
TypeCode UnsignedOfLength(TypeCode type) {
    switch (GenTypeLength(type)) {
        case 1:
            return TY_UINT1;
        case 2:
            return TY_UINT2;
        default:
            return TY_UINT4;
    }
}

// 205-210 T P P: equal constant lengths 1, 2 or 4 compared as integers,
// each operand (the top one first) a constant's bytes or the bytes its
// descriptor points at.  .EQ. and .NE. compare the bytes as they lie; the
// orderings as "LexCmp" orders: unsigned, the first byte most significant.
// A constant named here is never on the stack: the front end names it
// instead of pushing it, and its use mark tells only of other statements.
void HandleCharCompareFixed() {
    TreeOperator op = kRelations[CurrentOpcode() - 205];
    TypeCode type = MapIcTypeToCgType(IcReadWord());
    bool ordered = op != O_EQ && op != O_NE;
    if (ordered) type = UnsignedOfLength(type);
    TreeNode* operands[2];
    for (TreeNode*& operand : operands) {
        if (const TextConstant* text = FixedLengthText(false)) {
            operand = ConstantAsInteger(text, type, ordered);
            continue;
        }
        TreeNode* pointer = LoadDescriptorPointer(PopTree());
        operand = ordered ? BytesFirstHighest(pointer, type) : GenUnary(O_POINTS, pointer, type);
    }
    PushTree(GenCompare(op, operands[0], operands[1], type));
}

}  // namespace

std::span<const HandlerRow> CharacterHandlers() {
    static constexpr HandlerRow rows[] = {
        {74, HandleCharMove},          {75, HandleSubstring},        
        {171, HandleCharCompare},      {172, HandleCharCompare},     {173, HandleCharCompare},
        {174, HandleCharCompare},      {175, HandleCharCompare},     {176, HandleCharCompare},
        {187, HandleIchar},            {205, HandleCharCompareFixed}, {206, HandleCharCompareFixed},
        {207, HandleCharCompareFixed}, {208, HandleCharCompareFixed}, {209, HandleCharCompareFixed},
        {210, HandleCharCompareFixed}, {211, HandleCharAssignFixed},  {218, HandleDescriptorSubstring},
        {219, HandleCharField},        {246, HandleCharMoveLength},
    };
    return rows;
}
