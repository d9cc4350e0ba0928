// The intermediate-code emitters; see ic_writer.h.  Each emitter writes
// its opcodes in stream order; values it needs later (patch positions, the
// FORMAT chain, the DATA block's start) live in the writer state of the
// unit below.
#include "frontend/ic_writer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "codegenif/unit_codegen.h"
#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/ic_buffer.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/source_input.h"
#include "frontend/label_records.h"
#include "frontend/symbol_table.h"

namespace {

// ---- handles ----------------------------------------------------------------------

std::vector<IcRecordRef> handle_table;  // handle n is entry n - 1
// The handle of each record, open-addressed (at most three quarters full): a
// look-up per operand written, so no node allocation and one probe mostly.
class HandleIndex {
  public:
    // The handle slot of the record: 0 when it has none yet.
    uint32_t& SlotOf(const void* record) {
        // Growing comes before probing, so an empty table is sized first: 4 * 1 > 3 * 0 holds, and
        // Probe never sees a size of 0. At 256 slots the table doubles once 192 are in use (4 *
        // 193 = 772 > 768), even if the record turns out to be present already.
        if (4 * (used_ + 1) > 3 * slots_.size()) Grow();
        size_t i = Probe(record);
        if (!slots_[i].record) {
            slots_[i].record = record;
            ++used_;
        }
        // The reference points into slots_ and dies with the next Grow or Clear, so the caller has
        // to finish with it before looking up another record.
        return slots_[i].handle;
    }
    void Clear() {
        // A large unit's table goes; a small one is reused.
        if (slots_.size() > kKeptSlots)
            std::vector<Slot>().swap(slots_);
        else
            std::fill(slots_.begin(), slots_.end(), Slot{});
        // When the large table was dropped its size is 0 as well, and the next SlotOf allocates
        // 256 slots anew.
        used_ = 0;
    }

  private:
    // A null record marks a free slot. Single entries are never removed, so a probe may stop at
    // the first free slot without missing a record placed behind it.
    struct Slot {
        const void* record = nullptr;
        uint32_t handle = 0;
    };
    // Sizes run 256, 512, 1024 and so on, so a table of 4096 slots is still cleared in place and
    // one of 8192 is released.
    static constexpr size_t kKeptSlots = 4096;

    // The mask works as a modulus because the size is a power of two, 256 doubled. The load limit
    // checked in SlotOf leaves free slots, which is what ends the loop for a record not yet
    // present.
    size_t Probe(const void* record) const {
        size_t mask = slots_.size() - 1;
        auto key = reinterpret_cast<uintptr_t>(record);
        // The product is formed before the shift by 20: the multiplication spreads the address
        // bits upward, and the shift brings better mixed bits down to where the mask takes them.
        size_t i = static_cast<size_t>((key >> 3) * 0x9E3779B97F4A7C15u >> 20) & mask;
        while (slots_[i].record && slots_[i].record != record) i = (i + 1) & mask;
        return i;
    }
    // After the swap, old holds the previous entries and slots_ the empty, doubled table. Each
    // entry must be probed again, since its place depends on the mask; used_ stays as it was,
    // because the same records come back.
    void Grow() {
        std::vector<Slot> old(slots_.empty() ? 256 : 2 * slots_.size());
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.record) slots_[Probe(s.record)] = s;
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};
// Holds symbols, temporaries, constants and other records with a lasting address; items bypass it,
// see IcHandleOf.
HandleIndex handle_of;
// The handle table keeps pointers to these copies. A deque leaves its elements in place when one
// is appended, which a vector would not.
std::deque<StatementItem> item_copies;
// The field record each item of the statement selected last, for a STORE
// into a STRUCTURE field; cleared at every statement.
std::unordered_map<const StatementItem*, const void*> selected_fields;

// ---- writer state of the unit ----------------------------------------------------

uint32_t next_label = 1;
// Each FORMAT block stores the previous value of this variable, so the chain runs from the last
// block back to the first, whose link is 0.
uint32_t format_chain = 0;          // position of the last FORMAT block's distance
uint32_t format_open = 0;           // the open FORMAT block's distance, 0 for none
// Set by IcEmitDataBegin and returned to 0 by IcPatchDataLength; 0 means that no block is waiting
// for its length.
uint32_t data_start = 0;            // the open DATA block's placeholder
SymbolEntry* entry_unit = nullptr;  // "$" unit "." once the first ENTRY point is written

// The operandKind field also carries OK_ON_STACK, so kinds are compared through the mask and not
// directly.
int Kind(const StatementItem* item) {
    return item->operandKind & OK_KIND_MASK;
}

// COMPLEX and DOUBLE COMPLEX take the COMPLEX opcodes; EXTENDED COMPLEX is
// written with the scalar ones.
bool IsComplexOperand(const StatementItem* item) {
    return item->typeCode == TY_COMPLEX || item->typeCode == TY_DCOMPLEX;
}

// Once marked, the item counts as computed and IcEmitOperand skips it, which keeps an operand from
// being pushed twice.
void MarkPushed(StatementItem* item) {
    item->flags |= IF_PUSHED;
}

// A constant's record is no symbol, hence the null. For the other kinds the record is cast
// unchecked; it can be a temporary, since the element and substring emitters replace an item's
// record by their descriptor.
SymbolHead* ItemSymbol(const StatementItem* item) {
    return Kind(item) == OK_CONSTANT ? nullptr : static_cast<SymbolHead*>(item->record);
}

// A null symbol has handle 0 and is written as such, which the DO emitters use to mark a loop
// without an increment variable.
void WritePointerTo(const SymbolHead* symbol) {
    IcWritePointer(IcHandleOfSymbol(symbol));
}

void WriteLabelNumber(uint32_t label) {
    IcWriteWord(label);
}

// The INTEGER type of a CHARACTER operand moved or compared as one word.
int IntegerTypeOfLength(uint32_t length) {
    // Only lengths 1, 2 and 4 match an integer; for a length such as 3 the -1 sends the callers to
    // the general character opcodes.
    switch (length) {
        case 1:
            return TY_INTEGER1;
        case 2:
            return TY_INTEGER2;
        case 4:
            return TY_INTEGER;
        default:
            return -1;
    }
}

// The exchange rule of binary operators: the left operand was computed
// before and the right one is pushed now, so the right one ends on top.
bool ExchangeNeeded(const StatementItem* left, const StatementItem* right) {
    // Ask this before pushing anything: pushing marks both items as computed, and the answer would
    // then be false.
    return IcItemComputed(left) && !IcItemComputed(right);
}

// The right operand goes first, so that the left one ends on top when neither was computed before.
// Items already on the stack are passed over.
void PushOperands(StatementItem* left, StatementItem* right) {
    IcEmitOperand(right);
    IcEmitOperand(left);
}

// A forward count: the placeholder's position, patched with the count.
IcPosition WriteCountPlaceholder() {
    // The position is taken before the word is written, so it names the word itself, as
    // IcPatchWord needs it.
    IcPosition at = IcTell();
    IcWriteWord(0);
    return at;
}

// Marked as referenced and assigned at once, since no source statement will do so for a name the
// compiler made up. The result is null when the symbol cannot be added.
SymbolEntry* DeclareHiddenVariable(const char* name) {
    SymbolEntry* s = LookupOrAddSymbolEntry(name, static_cast<int>(std::strlen(name)));
    if (!s) return nullptr;
    s->flags |= SY_REFERENCED;
    s->typeBits |= TB_ASSIGNED;
    return s;
}

}  // namespace

// ---- handles ----------------------------------------------------------------------

uint32_t IcHandleOf(IcRecordKind kind, const void* record) {
    // Handle 0 stands for no record throughout; the first record entered gets handle 1.
    if (!record) return 0;
    uint32_t* slot = nullptr;
    // An item is copied at this moment, so later changes to it do not reach the stream. Each call
    // makes a new copy and a new handle, even for the same item.
    if (kind == IcRecordKind::ITEM) {
        item_copies.push_back(*static_cast<const StatementItem*>(record));
        record = &item_copies.back();
    } else {
        // The slot pointer stays valid down to its last use, since nothing in between looks up
        // another record.
        slot = &handle_of.SlotOf(record);
        // A record freed early whose memory came back as another kind gets
        // a handle of its own.
        if (*slot != 0 && handle_table[*slot - 1].kind == kind) return *slot;
    }
    // The entry is appended first, so the new size is the handle: with 5 entries present the
    // record becomes entry index 5 and gets handle 6.
    handle_table.push_back(IcRecordRef{kind, record, 0});
    auto handle = static_cast<uint32_t>(handle_table.size());
    // When the kind differed, the slot now leads to the new handle, while the old entry stays in
    // the table for the operands already written with it.
    if (slot) *slot = handle;
    return handle;
}

uint32_t IcHandleOfSymbol(const SymbolHead* symbol) {
    if (!symbol) return 0;
    return IcHandleOf(IsTemp(symbol) ? IcRecordKind::TEMP : IcRecordKind::SYMBOL, symbol);
}

IcRecordRef IcRecordOfHandle(uint32_t handle) {
    // Handle 0 and handles past the end yield an empty reference rather than an access outside the
    // table.
    if (handle == 0 || handle > handle_table.size()) return IcRecordRef{};
    return handle_table[handle - 1];
}

void IcFreeHandles() {
    // The three containers go together: the table points at the item copies, and the index holds
    // handles into the table. Every handle given out before is void from here on.
    handle_table.clear();
    handle_of.Clear();
    item_copies.clear();
}

bool IcItemComputed(const StatementItem* item) {
    // An item counts as computed by either mark: OK_ON_STACK, as set by IcEmitParenValue, or
    // IF_PUSHED, as set by MarkPushed.
    return (item->operandKind & OK_ON_STACK) != 0 || (item->flags & IF_PUSHED) != 0;
}

// ---- temporaries and compiler labels --------------------------------------------

TempEntry* MakeTemp(uint32_t size, int typeCode) {
    auto* t = static_cast<TempEntry*>(AllocMemory(sizeof(TempEntry)));
    if (!t) return nullptr;
    // The memory is zeroed before the fields are set, so whatever is not assigned here, links
    // included, starts as 0 when AddTemp enters the temporary.
    std::memset(t, 0, sizeof *t);
    t->flags = 0xC000;  // a variable, its class fixed and its type explicit
    t->typeBits = static_cast<uint8_t>(typeCode);
    t->nameLength = kTempNameLength;
    t->size = size;
    AddTemp(t);
    return t;
}

TempEntry* MakeCharTemp(uint32_t length) {
    return MakeTemp(length, TY_CHARACTER);
}

uint32_t NewLabelNumber() {
    // Numbering starts at 1, which leaves 0 free to mean that no label was given, as IcEmitUnitEnd
    // and IcEmitDoBegin test it.
    return next_label++;
}

void ResetIcWriter() {
    // Stream positions, label numbers and handles belong to one unit. Carrying any of them over
    // would link the next unit to places and records of the previous one.
    selected_fields.clear();
    next_label = 1;
    format_chain = format_open = data_start = 0;
    entry_unit = nullptr;
    IcFreeHandles();
}

// ---- primitive helpers -------------------------------------------------------------

void IcWriteTypeCode(int typeCode, uint32_t) {
    // The size is accepted but not used; the type code alone decides the word.
    IcWriteWord(IcTypeOfTypeCode(typeCode));
}

void IcWriteTypePair(int type1, uint32_t, int type2, uint32_t) {
    // The first type takes the high byte and the second the low one: IC types 3 and 5 give 0x0305.
    IcWriteWord((IcTypeOfTypeCode(type1) & 0xff) << 8 | (IcTypeOfTypeCode(type2) & 0xff));
}

void IcWriteTypeOfItem(const StatementItem* item) {
    IcWriteTypeCode(item->typeCode, item->size);
}

void IcWriteItemTypes(const StatementItem* item1, const StatementItem* item2) {
    IcWriteTypePair(item1->typeCode, item1->size, item2->typeCode, item2->size);
}

void IcWriteItemPointer(const StatementItem* item) {
    // The cast is needed because IcConstantHandle caches the constant's entry in the item.
    if (Kind(item) == OK_CONSTANT)
        IcWritePointer(IcConstantHandle(const_cast<StatementItem*>(item)));
    else
        WritePointerTo(ItemSymbol(item));
}

// The item is pooled: its record goes into the table as a copy.
void IcWriteItemRecord(StatementItem* item) {
    // The pointer stays 0 unless the item is an address operand with a record. The copy is made
    // before the flags are cleared, so it keeps both IF_ADDRESS and IF_COMPUTED_LENGTH while the
    // live item loses them.
    uint32_t handle = 0;
    if ((item->flags & IF_ADDRESS) && item->record) {
        handle = IcHandleOf(IcRecordKind::ITEM, item);
        item->flags &= static_cast<uint8_t>(~IF_ADDRESS);
    }
    IcWritePointer(handle);
    item->flags &= static_cast<uint8_t>(~IF_COMPUTED_LENGTH);
}

void IcEmitIntConstant(int32_t value) {
    ConstantValue c{};
    SetIntegerConstant(&c, value);
    // The value is looked up among the constants first, so repeated use of one number shares an
    // entry.
    ConstantEntry* e = FindOrAddConstant(c.bytes, TY_INTEGER, 4);
    IcWriteOpcode(IC_PUSH_CONST);
    IcWritePointer(IcHandleOf(IcRecordKind::CONSTANT, e));
}

uint32_t IcConstantHandle(StatementItem* item) {
    ConstantValue* c = ItemConstant(item);
    if (!c) return 0;
    bool text = c->typeCode == TY_CHARACTER;
    // The entry is remembered in value[0] after the first call. That number belongs to
    // HandleOfRecord and RecordOfHandle and is distinct from the handles of this unit's table,
    // which is what the function returns.
    void* entry = item->value[0] ? RecordOfHandle(item->value[0]) : nullptr;
    if (!entry) {
        if (text) {
            entry = FindOrAddTextConstant(c->text, c->length, TU_OTHER);
        } else {
            entry = FindOrAddConstant(c->bytes, c->typeCode, static_cast<int>(c->size));
        }
        // Without an entry the handle is 0 and value[0] stays unset, so a later call tries again.
        if (!entry) return 0;
        item->value[0] = HandleOfRecord(entry);
    }
    return IcHandleOf(text ? IcRecordKind::TEXT : IcRecordKind::CONSTANT, entry);
}

void IcEmitOperand(StatementItem* item) {
    // The order of the tests below matters. An inline integer keeps its value in value[0], where
    // IcConstantHandle expects a record handle, so it has to be caught before the constant case;
    // address operands come before both, because they are written as a copied item.
    if (!ItemHasOperand(item) || IcItemComputed(item)) return;
    if (Kind(item) == OK_OMITTED) {
        IcWriteOpcode(IC_PUSH_NULL);
    } else if ((item->flags & IF_ADDRESS) && item->record) {
        IcWriteOpcode(IC_PUSH_SYMBOL);
        IcWriteItemRecord(item);
    } else if (item->flags & IF_INLINE_INT) {
        IcEmitIntConstant(static_cast<int32_t>(item->value[0]));
    } else if (Kind(item) == OK_CONSTANT) {
        uint32_t handle = IcConstantHandle(item);
        if (item->typeCode == TY_CHARACTER) {
            IcWriteOpcode(IC_PUSH_TEXT);
            // The first push of a text sets TU_PUSHED and a later one TU_PUSHED_AGAIN, so one use
            // can be told from several. Pushes that are dropped from the stream do not count.
            auto* t =
                static_cast<TextConstant*>(const_cast<void*>(IcRecordOfHandle(handle).record));
            if (t && !IcWritesDropped())
                t->useMark |= (t->useMark & TU_PUSHED) ? TU_PUSHED_AGAIN : TU_PUSHED;
        } else {
            IcWriteOpcode(IC_PUSH_CONST);
        }
        IcWritePointer(handle);
    } else {
        IcWriteOpcode(IC_PUSH_SYMBOL);
        WritePointerTo(ItemSymbol(item));
    }
    MarkPushed(item);
}

// ---- expressions ---------------------------------------------------------------------

void IcEmitArithmetic(StatementItem* left, StatementItem* right, int operatorIndex) {
    // Taken before PushOperands, which marks both items and would hide the case.
    bool exchange = ExchangeNeeded(left, right);
    bool commutative = operatorIndex == 10 || operatorIndex == 12;
    PushOperands(left, right);
    bool lc = IsComplexOperand(left), rc = IsComplexOperand(right);
    // The operator index is added to the base of the operand mix. Index 10 gives opcode 133 for
    // two complex operands, 139 for a complex left one, 145 for a complex right one and 83 for two
    // scalars.
    int base = lc && rc ? 123 : lc ? 129 : rc ? 135 : 73;
    IcOpcode swap = lc && rc ? IC_CEXCHANGE
                    : lc     ? IC_CEXCHANGE_L
                    : rc     ? IC_CEXCHANGE_R
                             : IC_EXCHANGE;
    // Operators 10 and 12 give the same result either way round, so they save the exchange opcode;
    // the type pair below is swapped instead, to match what is really on top.
    if (exchange && !commutative) IcWriteOpcode(swap);
    IcWriteOpcode(static_cast<IcOpcode>(base + operatorIndex));
    if (exchange && commutative)
        IcWriteItemTypes(right, left);
    else
        IcWriteItemTypes(left, right);
}

// X**k for a small constant k is multiplied out by the replay.
void IcEmitPower(StatementItem* base, StatementItem* exponent) {
    constexpr int kMaxSmallPower = 8;
    ConstantValue* k = ItemConstant(exponent);
    // On this path the exponent is not pushed, its value goes into the opcode's operand. A power
    // from 0 to 8 qualifies; -1, 9 or a variable exponent falls through to the general operator.
    if (base->typeCode <= TY_DOUBLE && k && IsIntegerType(exponent->typeCode)) {
        int32_t power = ConstantInteger(*k);
        if (power >= 0 && power <= kMaxSmallPower) {
            IcEmitOperand(base);
            IcWriteOpcode(IC_POW_CONST);
            IcWriteTypeOfItem(base);
            IcWriteWord(power);
            return;
        }
    }
    // Index 14 lies outside the commutative ones, so a base computed before its exponent is
    // exchanged there.
    IcEmitArithmetic(base, exponent, 14);
}

void IcEmitUnary(StatementItem* operand, int operatorCode) {
    // The operand is pushed first, since each opcode below works on the top of the stack. A plus
    // on other types than the short integers therefore writes nothing more.
    IcEmitOperand(operand);
    switch (operatorCode) {
        case OPR_MIN:
            IcWriteOpcode(IsComplexOperand(operand) ? IC_CNEGATE : IC_NEGATE);
            IcWriteTypeOfItem(operand);
            break;
        case OPR_NOT:
            IcWriteOpcode(IsIntegerType(operand->typeCode) ? IC_INOT : IC_NOT);
            IcWriteTypeOfItem(operand);
            break;
        default:
            // Plus: the short integers become INTEGER, the others stay.
            if (operand->typeCode == TY_INTEGER1 || operand->typeCode == TY_INTEGER2)
                IcEmitConvert(operand->typeCode, operand->size, TY_INTEGER, 4);
            break;
    }
}

void IcEmitRelation(StatementItem* left, StatementItem* right, int operatorCode) {
    bool exchange = ExchangeNeeded(left, right);
    // OPR_EQ maps to 10 and the other relations follow it. For OPR_EQ the opcodes below come to
    // 101 for scalars, 171 for general character operands, 205 for the one-word form and 165 for
    // two complex operands.
    int code = operatorCode - OPR_EQ + 10;
    bool lc = IsComplexOperand(left), rc = IsComplexOperand(right);
    // These describe the stack as it is without an exchange. The complex opcodes use them to name
    // the types from the top down and so need no exchange at all.
    StatementItem* top = exchange ? right : left;
    StatementItem* below = exchange ? left : right;
    if (left->typeCode == TY_CHARACTER && right->typeCode == TY_CHARACTER) {
        // Equal lengths are required: 4 and 4 compare as INTEGER, whereas 2 and 4, or 3 and 3,
        // take the general character opcode.
        int word = left->size == right->size ? IntegerTypeOfLength(left->size) : -1;
        if (word >= 0) {
            // A constant operand is named by its text entry, not pushed.
            auto push_unless_constant = [](StatementItem* item) {
                if (Kind(item) != OK_CONSTANT) IcEmitOperand(item);
            };
            push_unless_constant(right);
            push_unless_constant(left);
            // A constant right operand is not on the stack to be exchanged.
            if (exchange && Kind(right) != OK_CONSTANT) IcWriteOpcode(IC_EXCHANGE);
            IcWriteOpcode(static_cast<IcOpcode>(195 + code));
            IcWriteTypeCode(word, static_cast<uint32_t>(SizeOfTypeCode(word)));
            // One pointer for each operand, the left first: a constant's text entry, or 0 when the
            // operand is on the stack.
            for (StatementItem* item : {left, right})
                IcWritePointer(Kind(item) == OK_CONSTANT ? IcConstantHandle(item) : 0);
            return;
        }
        // The general comparison writes neither types nor lengths; its opcode ends the
        // instruction.
        PushOperands(left, right);
        if (exchange) IcWriteOpcode(IC_EXCHANGE);
        IcWriteOpcode(static_cast<IcOpcode>(161 + code));
        return;
    }
    PushOperands(left, right);
    if (lc || rc) {
        // With a single complex operand the opcode depends on where that one lies. The inner
        // condition asks whether the top operand is complex: 157 if so, 159 if it lies below.
        int base = lc && rc ? 155 : (exchange ? rc : lc) ? 157 : 159;
        IcWriteOpcode(static_cast<IcOpcode>(base + code));
        IcWriteItemTypes(top, below);
        return;
    }
    if (exchange) IcWriteOpcode(IC_EXCHANGE);
    IcWriteOpcode(static_cast<IcOpcode>(91 + code));
    IcWriteItemTypes(left, right);
}

// All four are commutative: an exchange swaps the type pair instead.
void IcEmitLogical(StatementItem* left, StatementItem* right, int operatorIndex) {
    bool exchange = ExchangeNeeded(left, right);
    PushOperands(left, right);
    // The left operand's type alone chooses between the integer opcodes and the logical ones:
    // index 1 gives 201 or 96.
    int base = IsIntegerType(left->typeCode) ? 200 : 95;
    IcWriteOpcode(static_cast<IcOpcode>(base + operatorIndex));
    if (exchange)
        IcWriteItemTypes(right, left);
    else
        IcWriteItemTypes(left, right);
}

TempEntry* IcEmitFieldSelection(StatementItem* base, StatementItem* field, bool dataContext) {
    // The base ends on top of the offset; an offset pushed after the base
    // is exchanged under it.
    bool exchange = IcItemComputed(base) && !IcItemComputed(field);
    IcEmitOperand(field);  // the field's offset
    IcEmitOperand(base);
    if (exchange) IcWriteOpcode(IC_EXCHANGE);
    // An inline integer as base is itself an offset within an outer record, so it is pushed as a
    // number and has no symbol to name.
    bool nested = (base->flags & IF_INLINE_INT) != 0;
    // Kept for IcEmitAssignment, which has only the target item in hand and needs the field stored
    // into. A further selection on the same item overwrites the entry.
    selected_fields[base] = field->record;
    TempEntry* descriptor = nullptr;
    if (nested) {
        // A field of a record field: the two offsets add up.
        IcWriteOpcode(IC_ADD);
        IcWriteTypePair(TY_INTEGER, 4, TY_INTEGER, 4);
    } else {
        IcWriteOpcode(IC_FIELD);
        WritePointerTo(ItemSymbol(base));
        if (dataContext) IcWritePointer(IcHandleOf(IcRecordKind::FIELD, field->record));
    }
    // DATA places have no descriptors: the field's own size serves.
    if (field->typeCode == TY_CHARACTER && !nested && !dataContext) {
        // The length is pushed on top of the address and exchanged under it, so the address is on
        // top when the descriptor is filled.
        IcEmitIntConstant(static_cast<int32_t>(field->size));
        IcWriteOpcode(IC_EXCHANGE);
        descriptor = MakeCharTemp(field->size);
        IcWriteOpcode(IC_CHAR_FIELD);
        WritePointerTo(descriptor);
    }
    // From here the base item stands for the selected field's address on the stack, and a later
    // IcEmitOperand on it writes nothing.
    MarkPushed(base);
    return descriptor;
}

void IcEmitParenValue(StatementItem* item) {
    // Pushed and then turned into a value of its own by the opcode; OK_ON_STACK records that the
    // item no longer names its variable on the stack.
    IcEmitOperand(item);
    IcWriteOpcode(IC_ARG_VALUE);
    IcWriteTypeOfItem(item);
    item->operandKind |= OK_ON_STACK;
}

void IcEmitConvert(int fromType, uint32_t, int toType, uint32_t) {
    IcWriteOpcode(IC_CONVERT);
    // Both types share one word, the source type in the high byte and the target type in the low
    // one; the sizes are not used.
    IcWriteWord((IcTypeOfTypeCode(fromType) & 0xff) << 8 | (IcTypeOfTypeCode(toType) & 0xff));
}

void IcEmitArrayElement(StatementItem* element, std::span<StatementItem* const> subscripts,
                        bool dataContext, uint32_t descriptor) {
    // The subscripts have to be on the stack already, since only their types are written here. A
    // nonzero descriptor is a handle from this unit's table and takes the place of the array's
    // symbol.
    uint32_t handle = descriptor;
    if (descriptor) {
        IcEmitOperand(element);
        IcWriteOpcode(IC_DESC_ARRAY_ELEMENT);
    } else {
        IcWriteOpcode(IC_ARRAY_ELEMENT);
        handle = IcHandleOfSymbol(ItemSymbol(element));
    }
    IcWritePointer(handle);
    // The number of subscripts is kept with the handle, not in the stream. Handle 0 has no entry
    // and must be left out, or the index would wrap below the table.
    if (handle) handle_table[handle - 1].dimensions = static_cast<int>(subscripts.size());
    for (const StatementItem* s : subscripts) IcWriteTypeOfItem(s);
    if (!descriptor && element->typeCode == TY_CHARACTER && !dataContext) {
        // The temporary receives the element's descriptor. From here the item's record is that
        // temporary and no longer the array, which is why the symbol's handle was taken above.
        TempEntry* t = MakeCharTemp(element->size);
        WritePointerTo(t);
        element->record = t;
        element->flags |= IF_DESCRIPTOR;
    }
    MarkPushed(element);
}

void IcEmitSubstring(StatementItem* item, StatementItem* first, StatementItem* last,
                     bool dataContext, uint32_t descriptor) {
    // An omitted bound still fills its half of the type pair, with TY_ERROR as its type. The
    // bounds themselves are not pushed here, only described.
    auto bound_type = [](const StatementItem* b) { return b ? b->typeCode : TY_ERROR; };
    auto bound_size = [](const StatementItem* b) { return b ? b->size : 0u; };
    if (descriptor) {
        IcEmitOperand(item);
        IcWriteOpcode(IC_DESC_SUBSTRING);
        IcWritePointer(descriptor);
        IcWriteLong(item->knownLength);
        IcWriteTypePair(bound_type(first), bound_size(first), bound_type(last), bound_size(last));
        MarkPushed(item);
        return;
    }
    // Without a variable the operand carries its length, which follows.
    uint32_t variable = (item->flags & IF_COMPUTED_LENGTH) ? 0 : IcHandleOfSymbol(ItemSymbol(item));
    IcWriteOpcode(IC_SUBSTRING);
    IcWritePointer(variable);
    IcWriteTypePair(bound_type(first), bound_size(first), bound_type(last), bound_size(last));
    // The length is in the stream just when the pointer before it was 0, so a reader can tell the
    // two layouts apart.
    if (!variable) IcWriteLong(item->knownLength);
    if (!dataContext) {
        // As for array elements, the item's record becomes the descriptor temporary; the
        // variable's handle was fetched before that.
        TempEntry* t = MakeCharTemp(item->size);
        WritePointerTo(t);
        item->record = t;
        item->flags |= IF_DESCRIPTOR;
    }
    MarkPushed(item);
}

TempEntry* IcEmitCall(StatementItem* callee, StatementItem* firstArgument) {
    auto* s = static_cast<SymbolEntry*>(ItemSymbol(callee));
    if (!s) return nullptr;
    if (AuxCallClassOf(s) & AUX_FAR16_CALL) MarkUnitCallsFar16(UnitSymbol());
    IcWriteOpcode(IC_CALL);
    WritePointerTo(s);
    // The count is known only after the loop, which may skip arguments, so its word is written as
    // 0 and patched.
    IcPosition count_at = WriteCountPlaceholder();
    bool character_function = TypeOf(s) == TY_CHARACTER && ClassOf(s) == SY_SUBPROGRAM &&
                              (s->flags & SP_KIND_MASK) == SP_FUNCTION;
    // The result temporary is named before the argument words in the usual case, and after them
    // for intrinsics or under GEN_DESCRIPTOR. The same condition guards both writes, so it appears
    // once at most.
    bool result_after = (Options.general & GEN_DESCRIPTOR) || (s->flags & SP_INTRINSIC);
    TempEntry* result = character_function ? MakeCharTemp(s->size) : nullptr;
    if (result && !result_after) WritePointerTo(result);
    int count = 0;
    // The "(" item and each "," item carry one argument; the ")" (or a
    // ":") ends the list.
    for (StatementItem* a = firstArgument; a && ItemHasOperand(a); a = a->next) {
        // The loop describes arguments and pushes none of them; that has to be done before the
        // call is emitted.
        if (a->operatorCode == OPR_RBR || a->operatorCode == OPR_COL) break;
        int kind = ClassifyArgument(a);
        // Skipped without raising the count, unlike an omitted argument, which writes a 0 word and
        // is counted.
        if (kind == 7) continue;  // alternate-return labels go with 131
        if (Kind(a) == OK_OMITTED) {  // its 132 pushed a null operand
            IcWriteWord(0);
            ++count;
            continue;
        }
        auto* named = static_cast<SymbolEntry*>(ItemSymbol(a));
        if ((kind == 5 || kind == 6) && named && (AuxCallClassOf(named) & AUX_FAR16_CALL))
            kind += 0x80;
        // A subprogram may define what it receives by reference (ANSI
        // X3.9-1978 15.9.3.6), so the variable counts as defined.
        if (kind >= 1 && kind <= 4 && named && !IsTemp(named) && !(s->flags & SP_INTRINSIC))
            named->typeBits |= TB_ASSIGNED;
        // The IC type takes the low byte and the kind the high one. Kind 5 gives 0x0500 plus the
        // type, and with the far 16-bit mark added it becomes 0x85, giving 0x8500 plus the type.
        IcWriteWord((IcTypeOfTypeCode(a->typeCode) & 0xff) | kind << 8);
        ++count;
    }
    IcPatchWord(count_at, count);
    if (result && result_after) WritePointerTo(result);
    MarkPushed(callee);
    return result;
}

TempEntry* IcEmitConcatenation(uint32_t length, int count) {
    // The operands are expected on the stack already; the temporary is pushed above them as the
    // target of the move.
    TempEntry* t = MakeCharTemp(length);
    IcWriteOpcode(IC_PUSH_SYMBOL);
    WritePointerTo(t);
    IcWriteOpcode(IC_CHAR_MOVE);
    // A count too large for its field is written as 0, without the temporary mark;
    // IcEmitCharAssignment does the same.
    IcWriteWord(IcFieldFits(count, IC_CHAR_MOVE_COUNT) ? count | IC_CHAR_MOVE_TEMP : 0);
    return t;
}

void IcEmitAltReturns(std::span<const LabelEntry* const> labels) {
    IcWriteOpcode(IC_ALT_RETURN);
    // The count precedes the labels, so this list needs no closing 0, unlike the one of
    // IcEmitAssignedGoto.
    IcWriteWord(static_cast<int64_t>(labels.size()));
    for (const LabelEntry* l : labels) IcWritePointer(IcHandleOf(IcRecordKind::LABEL, l));
}

// ---- assignment ----------------------------------------------------------------------

void IcEmitAssignment(StatementItem* target, StatementItem* value) {
    if (target->typeCode == TY_CHARACTER) {
        IcEmitCharAssignment(target, value);
        return;
    }
    // Only the value is pushed here. A plain target is named by its symbol after the opcode; an
    // element or a field has its address on the stack from its own emitter.
    IcEmitOperand(value);
    IcWriteOpcode(IC_STORE);
    const SymbolHead* symbol = ItemSymbol(target);
    WritePointerTo(symbol);
    IcWriteItemTypes(target, value);
    // A field of a record is stored through the record's symbol, which
    // tells a STRUCTURE target: 1 when the target's address (a field or an
    // element) is on the stack, then for a STRUCTURE target the field's
    // record (0 for a whole element).
    if (target->typeCode == TY_STRUCTURE || (symbol && TypeOf(symbol) == TY_STRUCTURE)) {
        // The extra word is written just for STRUCTURE targets or symbols, so both sides of the
        // format must apply the same test. Without the map entry the pointer is 0, as for a whole
        // element.
        bool on_stack = IcItemComputed(target);
        IcWriteWord(on_stack ? 1 : 0);
        if (on_stack && target->typeCode == TY_STRUCTURE) {
            auto field = selected_fields.find(target);
            IcWritePointer(field == selected_fields.end()
                               ? 0
                               : IcHandleOf(IcRecordKind::FIELD, field->second));
        }
    }
    // The stored value stays for the statement's 92 (and a chained "=").
    MarkPushed(target);
}

void IcEmitCharAssignment(StatementItem* target, StatementItem* value, int sourceCount,
                          bool freshTemp) {
    uint32_t target_length = target->size, source_length = value->size;
    // Lengths of 0 are excluded here, so they take the general move in the other branch, as do
    // several sources.
    if (sourceCount == 1 && target_length > 0 && source_length > 0) {
        IcEmitOperand(value);
        IcEmitOperand(target);
        int word = target_length == source_length ? IntegerTypeOfLength(target_length) : -1;
        if (word >= 0) {
            IcWriteOpcode(IC_CHAR_ASSIGN_FIXED);
            IcWriteTypeCode(word, static_cast<uint32_t>(SizeOfTypeCode(word)));
            IcWriteItemRecord(value);
        } else {
            IcWriteOpcode(IC_CHAR_MOVE_LEN);
            // The number of characters to copy comes first, then the target's full length: 4 and
            // 10 for a 4-character value in a 10-character target, 4 and 4 the other way round.
            IcWriteLong(source_length < target_length ? source_length : target_length);
            IcWriteLong(target_length);
        }
    } else {
        // With several sources, value is not pushed here; the pieces have to be on the stack
        // already, below the target.
        if (sourceCount == 1) IcEmitOperand(value);
        IcEmitOperand(target);
        IcWriteOpcode(IC_CHAR_MOVE);
        if (IcFieldFits(sourceCount, IC_CHAR_MOVE_COUNT))
            IcWriteWord(sourceCount | (freshTemp ? IC_CHAR_MOVE_TEMP : 0));
        else
            IcWriteWord(0);
    }
    MarkPushed(target);
}

// ---- program units -----------------------------------------------------------------

void IcEmitUnitBegin(const SymbolEntry* unit) {
    IcWriteOpcode(IC_UNIT_BEGIN);
    WritePointerTo(unit);
}

void IcEmitUnitEnd(const SymbolEntry* unit, bool subroutine, uint32_t returnLabel) {
    // The return value 0 is set ahead of the return label. A jump to that label passes it by and
    // so keeps the value that was set before the jump.
    if (subroutine) {
        IcEmitIntConstant(0);
        IcWriteOpcode(IC_SET_RETURN);
        IcWriteTypeCode(TY_INTEGER, 4);
    }
    if (returnLabel) {
        IcEmitDefineLabel(returnLabel);
        IcEmitFreeLabel(returnLabel);
    }
    IcWriteOpcode(IC_UNIT_END);
    WritePointerTo(unit);
}

// Line fields hold 16 bits: the lines of a longer source wrap, so that a
// large file still compiles.
void IcEmitTraceLine(uint32_t line) {
    IcWriteOpcode(IC_SET_LINE);
    IcWriteWord(line & 0xFFFF);
}

void IcEmitEntryArgs(const SymbolEntry* entry, std::span<SymbolEntry* const> dummies) {
    IcWriteOpcode(IC_ENTRY_ARGS);
    WritePointerTo(entry);
    // The list ends at a 0 pointer. A null dummy would be written as that same 0 and cut the list
    // short, so it is left out.
    for (const SymbolEntry* d : dummies)
        if (d) WritePointerTo(d);
    IcWritePointer(0);
}

SymbolEntry* IcEmitUnitEntryPrologue(const SymbolEntry* entry,
                                     std::span<SymbolEntry* const> dummies) {
    IcEmitEntryArgs(entry, dummies);
    // Null if the symbol could not be added, in which case the argument list has been written all
    // the same.
    return DeclareHiddenVariable("$@RVAL");
}

void IcEmitEntryPointPrologue(SymbolEntry* entry, std::span<SymbolEntry* const> dummies,
                              const SymbolEntry* unit, bool subroutine) {
    // The label is kept in the entry's detail field, and it is defined ahead of the argument list,
    // so a jump to the entry runs through its argument setup.
    uint32_t label = NewLabelNumber();
    entry->detail = label;
    IcEmitDefineLabel(label);
    IcEmitFreeLabel(label);
    IcEmitEntryArgs(entry, dummies);
    // The symbol is shared by all entry points of the unit and made by the first one;
    // ResetIcWriter clears it for the next unit.
    if (entry_unit || !unit) return;
    // A unit FOO yields the name "$FOO.".
    std::string name = "$" + SymbolName(unit) + ".";
    entry_unit = LookupOrAddSymbolEntry(name.c_str(), static_cast<int>(name.size()));
    if (entry_unit) entry_unit->flags = subroutine ? 0x5412 : 0x5422;
    DeclareHiddenVariable("$@EVAL");
}

// ---- statements ---------------------------------------------------------------------

void IcEmitStatementStart(bool traceEntry) {
    // Items are pooled and the map is keyed by their addresses, so an entry left from the last
    // statement could match an unrelated item in this one.
    selected_fields.clear();
    uint32_t line = StatementFirstLine;
    // The line is written only while the outermost source is being read; inside a nested one its
    // number would refer to a different text.
    if (CurrentSource && CurrentSource->outer == nullptr) {
        IcWriteOpcode(IC_STMT_LINE);
        IcWriteWord(line & 0xFFFF);
    }
    if (traceEntry && (Options.general & GEN_TRACE)) IcEmitTraceLine(line);
}

void IcEmitStatementEnd(bool closedBlocks) {
    if (closedBlocks) IcWriteOpcode(IC_STMT_RELEASE);
    IcWriteOpcode(IC_STMT_END);
}

void IcEmitStatementValue(int typeCode) {
    IcWriteOpcode(typeCode == TY_COMPLEX || typeCode == TY_DCOMPLEX ? IC_CEVAL : IC_EVAL);
}

void IcEmitLabelDefinition(const LabelEntry* label) {
    // Labels of the source program are written as handles to their records, while the compiler's
    // own, below, are written as plain numbers from NewLabelNumber.
    IcWriteOpcode(IC_STMT_LABEL);
    IcWritePointer(IcHandleOf(IcRecordKind::LABEL, label));
}

void IcEmitGoto(const LabelEntry* label) {
    IcWriteOpcode(IC_GOTO);
    IcWritePointer(IcHandleOf(IcRecordKind::LABEL, label));
}

void IcEmitDefineLabel(uint32_t label) {
    IcWriteOpcode(IC_LABEL);
    WriteLabelNumber(label);
}

void IcEmitJump(uint32_t label) {
    IcWriteOpcode(IC_JUMP);
    WriteLabelNumber(label);
}

void IcEmitJumpFalse(int typeCode, uint32_t size, uint32_t label) {
    IcWriteOpcode(IC_JUMP_FALSE);
    IcWriteTypeCode(typeCode, size);
    WriteLabelNumber(label);
}

void IcEmitFreeLabel(uint32_t label) {
    IcWriteOpcode(IC_FREE_LABEL);
    WriteLabelNumber(label);
}

// ---- DO loops ---------------------------------------------------------------------

namespace {
// The value of a numeric constant as an integer, REAL and DOUBLE PRECISION
// truncated; false when it lies outside 32 bits.
bool IntegerValueOf(const ConstantValue& c, int64_t* value) {
    if (IsIntegerType(c.typeCode)) {
        *value = ConstantInteger(c);
        return true;
    }
    // The single-precision types keep their value as a REAL, the others are read as DOUBLE
    // PRECISION.
    double d =
        c.typeCode == TY_REAL || c.typeCode == TY_COMPLEX ? ConstantReal(c) : ConstantDouble(c);
    // The bounds are open and one beyond the integer range because the fraction is cut off:
    // 2147483647.9 passes and becomes 2147483647. Written as a negation, the test also refuses a
    // NaN, and it must precede the cast, which is undefined outside the range.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
    *value = static_cast<int64_t>(d);
    return true;
}
}  // namespace

bool IcDoIncrementIsConstant(int typeCode, bool stepGiven, const ConstantValue* step,
                             const ConstantValue* limit, int32_t* increment) {
    // The result is stored only on success; on false, *increment is left as the caller had it.
    if (!IsIntegerType(typeCode)) return false;
    int64_t inc = 1;
    // A step that is given but not constant, or outside 32 bits, rules the constant form out; an
    // omitted step counts as 1.
    if (stepGiven && (!step || !IntegerValueOf(*step, &inc))) return false;
    if (inc < std::numeric_limits<int32_t>::min() || inc > std::numeric_limits<int32_t>::max())
        return false;
    // Without OPT_ODO the limit has to be constant too, so that the last increment can be checked;
    // with the option this check is skipped.
    if (!(Options.optimise & OPT_ODO)) {
        int64_t lim = 0;
        if (!limit || !IntegerValueOf(*limit, &lim)) return false;
        // For INTEGER*2, most is 32767 and least is -32768. With an increment of 1 a limit of
        // 32766 passes and 32767 does not; with -1 the lowest limit accepted is -32767.
        int bits = typeCode == TY_INTEGER1 ? 8 : typeCode == TY_INTEGER2 ? 16 : 32;
        int64_t most = (int64_t{1} << (bits - 1)) - 1, least = -most - 1;
        // No room for a wrap-around past the limit.
        bool safe = inc > 0 ? lim <= most - inc : lim >= least - inc;
        if (!safe) return false;
    }
    *increment = static_cast<int32_t>(inc);
    return true;
}

void IcEmitDoBegin(IcDoLoop* loop, SymbolHead* variable, const StatementItem* initial,
                   const StatementItem* limit, StatementItem* step) {
    int t = TypeOf(variable);
    uint32_t s = variable->size;
    loop->variable = variable;
    // Labels already set by the caller are kept, 0 meaning not yet assigned.
    if (!loop->top_label) loop->top_label = NewLabelNumber();
    if (!loop->exit_label) loop->exit_label = NewLabelNumber();
    int32_t inc = 1;
    bool constant = IcDoIncrementIsConstant(t, step != nullptr, step ? ItemConstant(step) : nullptr,
                                            ItemConstant(limit), &inc);
    if (constant) {
        // The null increment is also the mark by which IcEmitDoEnd recognises this form, so both
        // must agree on it.
        loop->increment = nullptr;
        loop->step = inc;
        loop->count = MakeTemp(s, t);  // the replay keeps the limit in it
    } else {
        // Here the step has to be on the stack, whether given or the implied 1. The initial value
        // and the limit are not pushed by this function; only their types are written.
        if (step)
            IcEmitOperand(step);
        else
            IcEmitIntConstant(1);
        loop->increment = MakeTemp(s, t);
        bool integer = IsIntegerType(t);
        // An integer loop counts in the variable's own type, any other loop in a 4-byte INTEGER,
        // as the number of trips is whole even when the variable is not.
        loop->count = MakeTemp(integer ? s : 4, integer ? t : TY_INTEGER);
    }
    IcWriteOpcode(IC_DO_BEGIN);
    WritePointerTo(variable);
    // This pointer decides how the next fields read. When it is 0, the increment's value and then
    // the count follow; otherwise the count and then the step's type.
    WritePointerTo(loop->increment);
    if (constant) {
        IcWriteLong(static_cast<uint32_t>(inc));
        WritePointerTo(loop->count);
    } else {
        WritePointerTo(loop->count);
        if (step)
            IcWriteTypeOfItem(step);
        else
            IcWriteTypeCode(TY_INTEGER, 4);
    }
    IcWriteTypeOfItem(limit);
    IcWriteTypeOfItem(initial);
    WriteLabelNumber(loop->top_label);
    WriteLabelNumber(loop->exit_label);
}

void IcEmitDoEnd(const IcDoLoop* loop) {
    IcWriteOpcode(IC_DO_END);
    WritePointerTo(loop->variable);
    WritePointerTo(loop->increment);
    // The same rule as in IcEmitDoBegin: a 0 increment pointer is followed by the constant step,
    // any other by the count.
    if (loop->increment)
        WritePointerTo(loop->count);
    else
        IcWriteLong(static_cast<uint32_t>(loop->step));
    WriteLabelNumber(loop->top_label);
}

// ---- multi-way branches -------------------------------------------------------------

SymbolHead* IcEmitSelectorStore(StatementItem* selector) {
    // A scalar variable that has not been pushed serves as the selector itself, and nothing is
    // written. Arrays, constants and computed values need a temporary, because the dispatch names
    // its selector by symbol.
    SymbolHead* named = ItemSymbol(selector);
    if (Kind(selector) == OK_VARIABLE && !IcItemComputed(selector) && named &&
        ClassOf(named) == SY_VARIABLE && !(named->flags & VR_ARRAY))
        return named;
    TempEntry* t = nullptr;
    IcEmitOperand(selector);
    if (selector->typeCode == TY_CHARACTER) {
        // A character selector is handled as one byte: it is stored into a temporary of length 1
        // as an INTEGER*1. The 0 pointer fills the place where IcEmitCharAssignment writes the
        // item's record.
        t = MakeCharTemp(1);
        IcWriteOpcode(IC_PUSH_SYMBOL);
        WritePointerTo(t);
        IcWriteOpcode(IC_CHAR_ASSIGN_FIXED);
        IcWriteTypeCode(TY_INTEGER1, 1);
        IcWritePointer(0);
    } else {
        int type = NormalizeTypeSize(TY_INTEGER, selector->size);
        t = MakeTemp(selector->size, type);
        IcWriteOpcode(IC_STORE);
        WritePointerTo(t);
        IcWriteTypePair(type, selector->size, selector->typeCode, selector->size);
    }
    // The store leaves its value behind, so it is evaluated away here as at the end of a
    // statement.
    IcWriteOpcode(IC_EVAL);
    return t;
}

void IcEmitSelectDispatch(uint32_t dispatchLabel, uint32_t defaultLabel,
                          std::span<const IcCase> cases, const SymbolHead* selector) {
    IcEmitDefineLabel(dispatchLabel);
    IcWriteOpcode(IC_SELECT);
    IcPosition count_at = WriteCountPlaceholder();
    WriteLabelNumber(defaultLabel);
    for (const IcCase& c : cases) {
        WriteLabelNumber(c.label);
        // The high bound goes before the low one. A negative bound keeps its bit pattern, so -1 is
        // written as 0xFFFFFFFF.
        IcWriteLong(static_cast<uint32_t>(c.high));
        IcWriteLong(static_cast<uint32_t>(c.low));
    }
    IcPatchWord(count_at, static_cast<int64_t>(cases.size()));
    WritePointerTo(selector);
}

void IcEmitComputedGoto(uint32_t defaultLabel, std::span<const LabelEntry* const> labels,
                        const SymbolHead* selector) {
    IcWriteOpcode(IC_COMPUTED_GOTO);
    IcPosition count_at = WriteCountPlaceholder();
    WriteLabelNumber(defaultLabel);
    // The layout follows IC_SELECT, with label handles in place of numbers and each range one
    // value wide, counted from 1: the third label is written with 3 and 3.
    uint32_t index = 0;
    for (const LabelEntry* l : labels) {
        ++index;
        IcWritePointer(IcHandleOf(IcRecordKind::LABEL, l));
        IcWriteLong(index);
        IcWriteLong(index);
    }
    IcPatchWord(count_at, static_cast<int64_t>(labels.size()));
    WritePointerTo(selector);
}

void IcEmitAssignedGoto(const SymbolHead* variable, std::span<const LabelEntry* const> labels) {
    IcWriteOpcode(IC_ASSIGNED_GOTO);
    WritePointerTo(variable);
    for (const LabelEntry* l : labels) IcWritePointer(IcHandleOf(IcRecordKind::LABEL, l));
    // The 0 closes the list; with no labels given it directly follows the variable.
    IcWritePointer(0);
}

void IcEmitAssignedGotoDispatch(StatementItem* variable, TempEntry* temp, uint32_t dispatchLabel) {
    // The variable's value is copied into temp as a 4-byte INTEGER before the jump, so that the
    // code at dispatchLabel can read it from one place.
    IcEmitOperand(variable);
    IcWriteOpcode(IC_STORE);
    WritePointerTo(temp);
    IcWriteTypePair(TY_INTEGER, 4, variable->typeCode, variable->size);
    IcWriteOpcode(IC_EVAL);
    IcEmitJump(dispatchLabel);
}

void IcEmitAssign(const LabelEntry* label, const SymbolHead* variable) {
    IcWriteOpcode(IC_ASSIGN);
    IcWritePointer(IcHandleOf(IcRecordKind::LABEL, label));
    WritePointerTo(variable);
}

void IcEmitArithmeticIf(StatementItem* value, const LabelEntry* negative, const LabelEntry* zero,
                        const LabelEntry* positive) {
    IcEmitOperand(value);
    IcWriteOpcode(IC_ARITH_IF);
    IcWriteTypeOfItem(value);
    // The order is fixed as negative, zero, positive; nothing in the stream tells the three apart
    // but their position.
    for (const LabelEntry* l : {negative, zero, positive})
        IcWritePointer(IcHandleOf(IcRecordKind::LABEL, l));
}

void IcEmitExecute(const SymbolEntry* block) {
    IcWriteOpcode(IC_EXECUTE);
    WritePointerTo(block);
}

void IcEmitEndBlock() {
    IcWriteOpcode(IC_BLOCK_END);
}

void IcEmitRemoteBlock(const SymbolEntry* block) {
    IcWriteOpcode(IC_REMOTE_BLOCK);
    WritePointerTo(block);
}

void IcEmitSetReturn(StatementItem* value) {
    // Without a value an INTEGER 0 is set, as IcEmitUnitEnd does for a subroutine.
    if (value) {
        IcEmitOperand(value);
    } else {
        IcEmitIntConstant(0);
    }
    IcWriteOpcode(IC_SET_RETURN);
    if (value)
        IcWriteTypeOfItem(value);
    else
        IcWriteTypeCode(TY_INTEGER, 4);
}

void IcEmitStop(const TextConstant* text) {
    IcWriteOpcode(IC_STOP);
    // A statement without text passes null and writes handle 0.
    IcWritePointer(IcHandleOf(IcRecordKind::TEXT, text));
}

void IcEmitPause(const TextConstant* text) {
    IcWriteOpcode(IC_PAUSE);
    IcWritePointer(IcHandleOf(IcRecordKind::TEXT, text));
}

// ---- skipped blocks, FORMAT and DATA blocks -------------------------------------------

namespace {
// The distance of a skipped block counts from just after its own word.
void PatchSkipDistance(IcPosition at) {
    // The distance to the placeholder includes the 2 bytes of the word itself, so they are taken
    // off: a body of 10 bytes measures 12 and is patched as 10.
    IcPatchWord(at, IcDistanceTo(at) - 2);
}
}  // namespace

uint32_t IcBeginSkippedBlock() {
    IcWriteOpcode(IC_SKIP);
    // The position has to be handed back to IcEndSkippedBlock, as no writer state remembers it.
    return WriteCountPlaceholder();
}

void IcEndSkippedBlock(uint32_t distancePosition) {
    // The closing opcode is written before the patch, so it lies within the distance that is
    // skipped.
    IcWriteOpcode(IC_BLOCK_RETURN);
    PatchSkipDistance(distancePosition);
}

void IcBeginFormatBlock(uint16_t labelWord) {
    IcWriteOpcode(IC_SKIP);
    IcPosition at = WriteCountPlaceholder();
    // The link to the previous block must be written before the head moves on, or the block would
    // point at itself.
    IcWriteLong(format_chain);
    IcWriteWord(labelWord);
    // When writes are dropped the block is not in the stream, so neither the chain nor the open
    // block may refer to it; IcEndFormatBlock then finds nothing to patch.
    if (IcWritesDropped()) return;
    format_chain = format_open = at;
}

void IcEndFormatBlock() {
    if (!format_open) return;
    PatchSkipDistance(format_open);
    format_open = 0;
}

uint32_t IcFormatChainHead() {
    return format_chain;
}

void IcEmitDataBegin() {
    IcWriteOpcode(IC_DATA_BEGIN);
    data_start = WriteCountPlaceholder();
}

void IcPatchDataLength() {
    if (!data_start) return;
    // Unlike the skip distance this one is counted from the placeholder itself, so its own word is
    // included.
    IcPatchWord(data_start, IcDistanceTo(data_start));
    data_start = 0;
}

// ---- statement functions -----------------------------------------------------------

void IcEmitStatementFunctionBegin(SymbolEntry* function) {
    IcWriteOpcode(IC_SF_BEGIN);
    if (Options.optimise & OPT_OI) {
        // The storage field holds the position of the long to be patched in this mode and the
        // body's label in the other. IcEmitStatementFunctionEnd reads it by the same option, which
        // therefore must not change in between.
        function->storage = IcTell();
        IcWriteLong(0);  // patched with the position after the body's 82
        return;
    }
    // Two labels are drawn in turn, the body's first. Only that one is remembered in the function;
    // the second exists just in the stream.
    function->storage = NewLabelNumber();  // the body's label
    WritePointerTo(function);
    WriteLabelNumber(NewLabelNumber());  // the label that skips the body
}

void IcEmitStatementFunctionEnd(SymbolEntry* function) {
    if (Options.optimise & OPT_OI) {
        IcWriteOpcode(IC_TERMINATOR);
        // Patched after the terminator is written, so the stored position is the one following it.
        IcPatchLong(function->storage, IcTell());
        return;
    }
    IcEmitStatementValue(TypeOf(function));
    IcWriteOpcode(IC_SF_END);
    WritePointerTo(function);
}

TempEntry* IcEmitStatementFunctionCall(const SymbolEntry* function,
                                       std::span<TempEntry* const> shadows) {
    IcWriteOpcode(IC_SF_CALL);
    WritePointerTo(function);
    // The shadows are closed by a 0 pointer, so none of them may be null. The temporary for a
    // character result comes after that 0.
    for (const TempEntry* t : shadows) WritePointerTo(t);
    IcWritePointer(0);
    TempEntry* result = nullptr;
    if (TypeOf(function) == TY_CHARACTER) {
        result = MakeCharTemp(function->size);
        WritePointerTo(result);
    }
    return result;
}

// ---- the end of a unit -------------------------------------------------------------

bool IcTerminateUnit() {
    // Tested before and after: the first keeps a terminator off a stream that is already
    // incomplete, the second notices when the terminator itself was dropped.
    if (IcWritesDropped()) return false;
    IcWriteOpcode(IC_TERMINATOR);
    return !IcWritesDropped();
}
