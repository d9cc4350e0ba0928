// Operands, constants and assignment; the evaluation of statements and the
// temporaries pool that statements share.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codegenif/file_symbols.h"
#include "codegenif/handlers.h"
#include "codegenif/replay.h"
#include "codegenif/segments.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/type_mapping.h"
#include "codegenif/unit_storage.h"
#include "frontend/common_equivalence.h"
#include "frontend/file_layer.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/program_units.h"
#include "frontend/symbol_table.h"

namespace {

constexpr int kCharacter = 11;
constexpr int kStructure = 12;

// ---- the temporaries pool -------------------------------------------------------------

struct TempPoolEntry {
    OperandName* temp;
    TypeCode type;
    bool free;
};
std::vector<TempPoolEntry> pool;

// The first free entry at least as long as the type, else a new one.
TempPoolEntry& TakeTempPoolEntry(TypeCode type) {
    uint32_t length = GenTypeLength(type);
    for (TempPoolEntry& e : pool)
        if (e.free && GenTypeLength(e.type) >= length) {
            e.free = false;
            return e;
        }
    pool.push_back(TempPoolEntry{GenTemp(type), type, false});
    return pool.back();
}

const SymbolHead* SymbolOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL && r.kind != IcRecordKind::TEMP) EndReplayAtStandIn();
    return static_cast<const SymbolHead*>(r.record);
}

bool IsDummyProcedure(const SymbolHead* s) {
    return (s->flags & VR_DUMMY) && !(s->flags & SP_INTRINSIC);
}

}  // namespace

void ClearTempPool() {
    pool.clear();
}

// Every pooled temporary is free again at the end of a statement.
void FreeTempPoolForStatement() {
    for (TempPoolEntry& e : pool) e.free = true;
}

TreeNode* StoreInTemp(TreeNode* value, TypeCode type) {
    TempPoolEntry& e = TakeTempPoolEntry(type);
    GenEvalStatement(GenAssign(GenTempName(e.temp, type), value, type));
    return GenTempName(e.temp, type);
}

// The tree that addresses a symbol: dummy arguments through the address
// passed in, COMMON members from their block.
TreeNode* SymbolTree(const SymbolHead* s) {
    HostSym ref = UnitSymbolRef(s);
    if (ClassOf(s) == SY_SUBPROGRAM) {
        if ((s->flags & SP_KIND_MASK) == SP_STATEMENT_FUNCTION) EndReplayAtStandIn();
        TreeNode* name = GenSymbolName(ref, TY_CODE_PTR);
        return IsDummyProcedure(s) ? GenUnary(O_POINTS, name, TY_CODE_PTR) : name;
    }
    TypeCode type = MapSymbolToCgType(s);
    if (IsTemp(s)) return GenSymbolName(ref, type);
    const auto* e = static_cast<const SymbolEntry*>(s);
    uint16_t f = s->flags;
    if (f & (VR_UNIT_RESULT | VR_ENTRY_RESULT)) {
        if (TypeOf(s) == kCharacter) EndReplayAtStandIn();  // CHARACTER results
        return GenSymbolName(ref, type);
    }
    if (f & VR_DUMMY) {
        if (TypeOf(s) == kCharacter || (f & VR_BY_VALUE)) EndReplayAtStandIn();
        return GenUnary(O_POINTS, GenSymbolName(ref, TY_POINTER), TY_POINTER);
    }
    if (f & VR_EQUIVALENCED) EndReplayAtStandIn();  // EQUIVALENCE areas
    if ((f & VR_IN_COMMON) && !(TypeOf(s) == kCharacter && !(f & VR_ARRAY))) {
        const StorageRecord* r = StorageOf(e);
        SymbolEntry* block = CommonBlockOfMember(e);
        if (!r || !block) EndReplayAtStandIn();
        SymbolEntry* file_block = FileCommonBlock(block);
        if (!file_block) EndReplayAtStandIn();
        TreeNode* base = GenSymbolName(FileSymbolRef(file_block), type);
        return GenBinary(O_PLUS, base, GenIntegerConst(static_cast<int32_t>(r->offset), TY_INT4),
                         39);
    }
    if ((f & VR_ARRAY) && (s->typeBits & TB_ALLOCATABLE)) EndReplayAtStandIn();
    return GenSymbolName(ref, type);
}

// 90 P: the symbol's address.
void HandlePushSymbol() {
    PushTree(SymbolTree(SymbolOperand()));
}

// 91 P TP: an assignment; the tree stays on the stack for 92.
void HandleStore() {
    const SymbolHead* target = SymbolOperand();
    uint16_t pair = IcReadWord();
    TypeCode t = MapHighTypeToCg(pair), source = MapLowTypeToCg(pair);
    if (t >= 25 && t <= 27) EndReplayAtStandIn();            // COMPLEX assignment
    if (TypeOf(target) == kStructure) EndReplayAtStandIn();  // STRUCTURE targets
    if (source >= 25 && source <= 27) EndReplayAtStandIn();  // COMPLEX sources
    if (t == 39 || source == 39) EndReplayAtStandIn();       // CHARACTER moves
    TreeNode* address;
    if (ClassOf(target) == SY_SUBPROGRAM) {
        EndReplayAtStandIn();  // statement-function definitions
    }
    TreeNode* value = PopValue(source);
    if (!IsTemp(target) && (target->flags & VR_ARRAY))
        address = PopTree();
    else
        address = SymbolTree(target);
    PushTree(GenAssign(address, value, t));
}

// 92: a statement's tree.
void HandleEvaluate() {
    GenEvalStatement(PopTree());
}

// 130: a tree evaluated for its side effects only.
void HandleDiscard() {
    GenDiscard(PopTree());
}

// 162: a placeholder the writer may overwrite.
void HandlePlaceholder() {}

// 240: the statement's temporaries become free.
void HandleStatementEnd() {
    FreeTempPoolForStatement();
}

// 100 P: a constant of the pool.
void HandlePushConstant() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::CONSTANT) EndReplayAtStandIn();
    const auto* c = static_cast<const ConstantEntry*>(r.record);
    auto integer = [&](const uint8_t* at, int size) -> TreeNode* {
        if (size == 1) return GenIntegerConst(static_cast<int8_t>(at[0]), TY_INT1);
        if (size == 2) {
            int16_t v;
            std::memcpy(&v, at, 2);
            return GenIntegerConst(v, TY_INT2);
        }
        int32_t v;
        std::memcpy(&v, at, 4);
        return GenIntegerConst(v, TY_INT4);
    };
    auto real = [&](const uint8_t* at, int code) -> TreeNode* {
        if (code == 5) {
            float v;
            std::memcpy(&v, at, 4);
            return GenFloatConst(FormatReal4Text(v).c_str(), TY_SINGLE);
        }
        double v;
        std::memcpy(&v, at, 8);
        return GenFloatConst(FormatReal8Text(v).c_str(), TY_DOUBLE);
    };
    switch (c->typeCode) {
        case 0:
        case 1: {
            int32_t v = 0;
            std::memcpy(&v, c->value, std::min<size_t>(c->length, 4));
            PushTree(GenIntegerConst(v, TY_UINT1));
            break;
        }
        case 2:
        case 3:
        case 4:
            PushTree(integer(c->value, c->length));
            break;
        case 5:
        case 6:
            PushTree(real(c->value, c->typeCode));
            break;
        case 8:
        case 9: {
            int part = c->typeCode == 8 ? 5 : 6;
            size_t half = c->typeCode == 8 ? 4 : 8;
            PushTree(real(c->value + half, part));
            PushTree(real(c->value, part));
            break;
        }
        default:
            EndReplayAtStandIn();  // EXTENDED constants
    }
}

// 164 T: the value of RETURN n (0 at the end of a SUBROUTINE); without
// alternate returns it has no use.
void HandleSetReturn() {
    TreeNode* value = PopValueOfIcType();
    for (const EntryPoint* e = UnitEntryList(); e; e = e->next)
        for (const DummyArgument* d = e->dummies; d; d = d->next)
            if (d->flags & DA_ALTERNATE_RETURN) EndReplayAtStandIn();  // return codes
    GenDiscard(value);
}
