// Operand names.  Lookups scan the class's list, except memory names, which
// an index by object finds; value constants that hit move to the front, and
// 0 and 1 come from caches.
#include "cg/names.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "cg/decimal.h"
#include "cg/gen.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"

namespace {

// Keeps one linked list of operand records per name class and hands out shared records from it. A
// typical request searches the names of its class, may give an untyped name the requested type,
// and only on a miss takes a zeroed record from the class's pool and puts it at the list's front.
// Shortcuts sit beside the lists: cached constants, the memory index and the table of recorded
// temporaries; freeing a name has to clear it from these as well. InitOperandNames must run before
// any name is made, and FreeAllOperandNames returns the records to the pools and clears the lists.
// The table of recorded temporaries outlives that, so handles keep their positions.
constexpr int kClasses = 5;
OperandName* lists[kClasses] = {};
FreeList free_lists[kClasses] = {};
FreeList binary_free = {};
uint32_t temp_counter = 0;
// These three cached names are also on their class lists. They are borrowed pointers, so freeing
// or resetting names must null them.
OperandName* zero_const = nullptr;
OperandName* one_const = nullptr;
OperandName* empty_regs = nullptr;
std::vector<OperandName*> symbol_temps;  // names recorded with the front end
// Where each name sits in symbol_temps: the handles live for the whole file,
// so freeing a name must not walk them all.
std::unordered_multimap<const OperandName*, size_t> symbol_temp_slots;

constexpr size_t kNameSize = sizeof(OperandName);

// Memory names by object (symbol and class), oldest first, so a routine's
// every reference need not scan all its memory names.  The index follows
// the list head: a head it did not set, or a freed memory name, makes it
// rebuild from the list on the next lookup.
struct ObjectKey {
    uintptr_t symbol;
    uint8_t mem_class;
    bool operator==(const ObjectKey&) const = default;
};
struct ObjectKeyHash {
    size_t operator()(const ObjectKey& k) const {
        return std::hash<uintptr_t>()(k.symbol) * 31 + k.mem_class;
    }
};
struct MemoryIndex {
    std::unordered_map<ObjectKey, std::vector<OperandName*>, ObjectKeyHash> by_object;
    std::vector<OperandName*> rings;  // the oldest name of each object seen twice
    OperandName* head = nullptr;
    bool valid = false;
};
MemoryIndex memory_index;

// Returns the index, rebuilding it when it no longer fits the list. Work done through
// SetOperandNameList or AllocOperandName shows up as a different head; a name freed from the
// middle would not change the head, which is why the valid flag exists too.
MemoryIndex& CurrentMemoryIndex() {
    MemoryIndex& x = memory_index;
    if (x.valid && x.head == lists[N_MEMORY]) return x;
    x.by_object.clear();
    x.rings.clear();
    for (OperandName* n = lists[N_MEMORY]; n != nullptr; n = n->next)
        x.by_object[ObjectKey{n->v.symbol, n->v.mem_class}].push_back(n);
    for (auto& [key, names] : x.by_object) {
        // The list runs newest first, so the vectors were filled backwards. A list of C, B, A for
        // one object becomes A, B, C, and A is entered in rings.
        std::reverse(names.begin(), names.end());
        if (names.size() > 1) x.rings.push_back(names.front());
    }
    x.head = lists[N_MEMORY];
    x.valid = true;
    return x;
}

OperandName* NewName(NameClass cls) {
    auto* n = static_cast<OperandName*>(AllocFromFreeList(&free_lists[cls], kNameSize));
    // A pooled record may still hold old contents. Callers rely on the zeros: a null alias ring,
    // const_kind 0, no binary forms, offset 0.
    memset(static_cast<void*>(n), 0, kNameSize);
    return n;
}

// The type-class rule: any view for XX size 0, the same class when not XX,
// else an XX candidate of the same size as the fallback.
enum Match { kNoMatch, kMatch, kFallback };
// For a U4 request of size 4, a U4 name matches and an XX name of size 4 is a fallback, which the
// caller then retypes. An XX request of size 4 does not take a U4 name, only an XX name of that
// size. The size compared is the caller's argument, so a typed request with size 0 does not fall
// back to an XX name of size 4.
Match TypeRule(const OperandName* n, TypeClass type_class, int32_t size) {
    if (type_class == TypeClass::XX && size == 0) return kMatch;
    if (n->type_class == type_class && type_class != TypeClass::XX) return kMatch;
    if (n->type_class == TypeClass::XX && n->size == size) return kFallback;
    return kNoMatch;
}

// A class with a length of its own overrides the caller's size; the argument counts only where
// TypeClassLength gives 0.
int32_t ClassSize(TypeClass type_class, int32_t size) {
    uint32_t s = TypeClassLength(type_class);
    return s != 0 ? static_cast<int32_t>(s) : size;
}

// A null prev means the name is already the head, so there is nothing to unlink.
void MoveToFront(OperandName* n, OperandName* prev, NameClass cls) {
    if (prev == nullptr) return;
    prev->next = n->next;
    n->next = lists[cls];
    lists[cls] = n;
}

// Both checks are needed to cover the full range: -1 fits only the signed form and 2^63 only the
// unsigned one.
bool FitsAny64(const DecimalValue* v) {
    return CheckDecimalFitsInt64(v) || CheckDecimalFitsUint64(v);
}

// The value constant with these integer words and an equal decimal (a hit
// moves to the front and the value is freed), else a new one of type XX.
OperandName* FindOrMakeValueConst(uint32_t low, uint32_t high, DecimalValue* value) {
    OperandName* prev = nullptr;
    for (OperandName* n = lists[N_CONSTANT]; n != nullptr; prev = n, n = n->next) {
        // The words are a cheap filter and the decimal decides. Signed -1 and unsigned 2^64-1 have
        // the same words but are different constants, and values too wide for 64 bits can share
        // words as well. The const_kind test keeps out address constants, which store a base and a
        // symbol in these fields.
        if (n->c.const_kind == 0 && n->c.value != nullptr && n->c.int_low == low &&
            n->c.int_high == high && CompareDecimals(n->c.value, value) == 0) {
            MoveToFront(n, prev, N_CONSTANT);
            FreeDecimal(value);
            return n;
        }
    }
    OperandName* n = NewName(N_CONSTANT);
    n->cls = N_CONSTANT;
    n->type_class = TypeClass::XX;
    n->next = lists[N_CONSTANT];
    lists[N_CONSTANT] = n;
    // The new name now owns the decimal; FreeOperandName releases it.
    n->c.value = value;
    n->c.int_low = low;
    n->c.int_high = high;
    return n;
}

}  // namespace

OperandName* OperandNameList(NameClass cls) {
    return lists[cls];
}
void SetOperandNameList(NameClass cls, OperandName* head) {
    lists[cls] = head;
}

// Always makes a new name, without looking for an equal one, and puts it at the front of its list.
// The Make functions do their lookup before calling this.
OperandName* AllocOperandName(NameClass cls, TypeClass type_class, int32_t size) {
    OperandName* n = NewName(cls);
    n->cls = cls;
    n->type_class = type_class;
    n->size = ClassSize(type_class, size);
    n->next = lists[cls];
    lists[cls] = n;
    return n;
}

void InitOperandNames() {
    for (FreeList& l : free_lists) InitFreeList(&l);
    InitFreeList(&binary_free);
    ResetOperandNames();
}

// Only forgets the list heads and caches; the records are not returned to the pools. Temporary
// numbering restarts, while symbol_temps is left alone so that recorded handles keep their
// positions.
void ResetOperandNames() {
    for (OperandName*& l : lists) l = nullptr;
    temp_counter = 0;
    zero_const = one_const = empty_regs = nullptr;
}

// Does not unlink the name from its class list, so the caller must have done that already, as
// FreeAllOperandNames does.
void FreeOperandName(OperandName* n) {
    if (n == zero_const) zero_const = nullptr;
    if (n == one_const) one_const = nullptr;
    if (n == empty_regs) empty_regs = nullptr;
    if (n->cls == N_MEMORY) memory_index.valid = false;
    auto [first, last] = symbol_temp_slots.equal_range(n);
    // The slot is nulled rather than erased, because a handle encodes a position and removing an
    // element would shift the later ones. A stale handle then yields null.
    for (auto at = first; at != last; ++at) symbol_temps[at->second] = nullptr;
    symbol_temp_slots.erase(first, last);
    if (n->cls == N_CONSTANT) {
        // Only value constants own a decimal; the other kinds keep none.
        if (n->c.const_kind == 0) FreeDecimal(n->c.value);
        while (BinaryForm* f = n->c.binary_forms) {
            n->c.binary_forms = f->next;
            ReturnToFreeList(&binary_free, f, sizeof(BinaryForm));
        }
    }
    ReturnToFreeList(&free_lists[n->cls], n, kNameSize);
}

void FreeAllOperandNames() {
    for (int cls = 0; cls < kClasses; ++cls) {
        while (OperandName* n = lists[cls]) {
            // The head moves on before the record is freed, since its next field cannot be relied
            // on once it is back in the pool.
            lists[cls] = n->next;
            FreeOperandName(n);
        }
    }
    ResetOperandNames();
}

bool ReleaseOperandNameFreeLists() {
    bool freed = ReleaseFreeList(&binary_free, sizeof(BinaryForm));
    // ReleaseFreeList stands on the left of the || so that it runs for each pool even after an
    // earlier one has freed something.
    for (FreeList& l : free_lists) freed = ReleaseFreeList(&l, kNameSize) || freed;
    return freed;
}

// Takes ownership of the decimal on every path: the caches free it, and FindOrMakeValueConst
// either frees it or stores it. The words are the sign-extended 32-bit value when that fits, else
// the 64-bit value when that fits, else 0 with the high word showing the sign.
OperandName* MakeConstName(DecimalValue* value) {
    int32_t v = CheckDecimalFits32Bits(value) ? ConvertDecimalToInt32(value) : 0;
    int sign = GetDecimalSign(value);
    if (sign == 0 && zero_const != nullptr) {
        FreeDecimal(value);
        return zero_const;
    }
    if (v == 1 && sign > 0 && one_const != nullptr) {
        FreeDecimal(value);
        return one_const;
    }
    uint32_t low = static_cast<uint32_t>(v);
    uint32_t high = sign < 0 ? 0xFFFFFFFFu : 0;
    // Here v is 0 although the value is not, so it did not fit 32 bits. For 2^32 the words become
    // low 0 and high 1.
    if (v == 0 && sign != 0 && FitsAny64(value)) ConvertDecimalToInt64(value, &low, &high);
    OperandName* n = FindOrMakeValueConst(low, high, value);
    // The caches are filled from whatever the search returned, so a 0 or 1 first made through the
    // 64-bit functions is picked up here too.
    if (v == 1 && sign > 0 && one_const == nullptr) one_const = n;
    if (v == 0 && sign == 0 && zero_const == nullptr) zero_const = n;
    return n;
}

OperandName* MakeIntConstName(int32_t value) {
    if (value == 0 && zero_const != nullptr) return zero_const;
    if (value == 1 && one_const != nullptr) return one_const;
    return MakeConstName(MakeDecimalFromInt32(value));
}
OperandName* MakeInt32ConstName(int32_t value) {
    return MakeIntConstName(value);
}
// Differs from the signed version above 2^31-1: 0xFFFFFFFF becomes the constant 4294967295, not
// -1, and so gets a name of its own.
OperandName* MakeUint32ConstName(uint32_t value) {
    if (value == 0 && zero_const != nullptr) return zero_const;
    if (value == 1 && one_const != nullptr) return one_const;
    return MakeConstName(MakeDecimalFromUint32(value));
}

// Skips the caches of 0 and 1 but searches the same list with the same word layout, so -5 made
// here and -5 made by MakeIntConstName are one name.
OperandName* MakeInt64ConstName(uint32_t low, uint32_t high) {
    return FindOrMakeValueConst(low, high, MakeDecimalFromInt64(low, high));
}
OperandName* MakeUint64ConstName(uint32_t low, uint32_t high) {
    return FindOrMakeValueConst(low, high, MakeDecimalFromUint64(low, high));
}

// Equal means the same kind, base, symbol and type class. Kind 0 belongs to value constants, which
// sit on the same list and use the same two fields, so passing 0 could return one of those.
OperandName* MakeAddrConstName(uintptr_t base, uintptr_t symbol, uint8_t kind,
                               TypeClass type_class) {
    for (OperandName* n = lists[N_CONSTANT]; n != nullptr; n = n->next) {
        if (n->c.const_kind == kind && n->c.int_low == base && n->c.int_high == symbol &&
            n->type_class == type_class) {
            return n;
        }
    }
    OperandName* n = AllocOperandName(N_CONSTANT, type_class, 0);
    n->c.const_kind = kind;
    n->c.int_low = base;
    n->c.int_high = symbol;
    return n;
}

// Returns the constant's bytes as the given type, converted once per type class and kept on the
// constant's chain. The form belongs to the constant and goes back to its pool with it.
BinaryForm* GetConstBinaryForm(OperandName* constant, TypeClass type_class) {
    for (BinaryForm* f = constant->c.binary_forms; f != nullptr; f = f->next) {
        if (f->type_class == type_class) return f;
    }
    auto* f = static_cast<BinaryForm*>(AllocFromFreeList(&binary_free, sizeof(BinaryForm)));
    *f = BinaryForm{};
    f->type_class = type_class;
    uint32_t length = TypeClassLength(type_class);
    if (type_class == TypeClass::FS || type_class == TypeClass::FD || type_class == TypeClass::FL) {
        // Floating forms are made from the decimal, not the integer words, so the constant must
        // have one. FS takes 4 bytes; FD and FL take 8.
        ConvertDecimalToFloatBytes(constant->c.value, f->bytes,
                                   type_class == TypeClass::FS ? 4 : 8);
    } else {
        uint64_t bits = (uint64_t{static_cast<uint32_t>(constant->c.int_high)} << 32) |
                        static_cast<uint32_t>(constant->c.int_low);
        // Low byte first, cut to the type's length: low word 0x01020304 as a two-byte type gives
        // 04 03. Bytes past the eighth, or past the length, stay zero from the initialisation
        // above.
        for (uint32_t i = 0; i < 8 && i < length; ++i)
            f->bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    f->next = constant->c.binary_forms;
    constant->c.binary_forms = f;
    return f;
}

// Finds or makes the name for an offset within an object, and keeps the object's usage flags and
// alias ring in step. An exact type match wins over a fallback wherever the two stand; within each
// kind the newest name wins.
OperandName* MakeMemNameSized(uintptr_t symbol, int32_t offset, uint8_t mem_class,
                              TypeClass type_class, int32_t size) {
    OperandName* found = nullptr;
    OperandName* fallback = nullptr;
    MemoryIndex& index = CurrentMemoryIndex();
    std::vector<OperandName*>& names = index.by_object[ObjectKey{symbol, mem_class}];
    // The list holds the newest first, as the lookup reads it.
    OperandName* ring = names.empty() ? nullptr : names.front();
    // Counted before a new name is added. One existing name plus a miss therefore means that the
    // object is about to get its second name.
    size_t same_object = names.size();
    for (auto at = names.rbegin(); at != names.rend(); ++at) {
        OperandName* n = *at;
        if (n->v.offset != offset || found != nullptr) continue;
        Match m = TypeRule(n, type_class, size);
        if (m == kMatch) found = n;
        if (m == kFallback && fallback == nullptr) fallback = n;
    }
    if (found == nullptr && fallback != nullptr) {
        // Retyping in place leaves symbol and class unchanged, so the index entry stays correct.
        SetNameTypeClass(fallback, type_class, size);
        found = fallback;
    }
    // The object is seen through more than one name: keep it in memory.
    if (same_object > 1 || (same_object == 1 && found == nullptr)) {
        for (OperandName* n : names) n->v.usage |= NEEDS_MEMORY | USE_MEMORY;
    }
    if (found != nullptr) return found;
    OperandName* n = AllocOperandName(N_MEMORY, type_class, size);
    names.push_back(n);
    // Tested for exactly 2 so that an object enters rings once; a third name finds it there
    // already. The front is the oldest name, the same choice a rebuild makes.
    if (names.size() == 2) index.rings.push_back(names.front());
    // Records the new head as known to the index; without this the next lookup would rebuild
    // everything.
    index.head = n;
    n->v.offset = offset;
    n->v.symbol = symbol;
    n->v.mem_class = mem_class;
    if (ring != nullptr) {
        // Inserts the new name right after the oldest one. With A alone, adding B gives A, B, A;
        // adding C then gives A, C, B, A. A name without aliases has a null ring, hence the test.
        n->v.alias_ring = ring->v.alias_ring != nullptr ? ring->v.alias_ring : ring;
        ring->v.alias_ring = n;
        n->v.usage = NEEDS_MEMORY | USE_MEMORY;
    } else {
        n->v.usage = NEEDS_MEMORY;
    }
    // Classes 1 and 5 get USE_MEMORY from their first name on, class 0 only when optimisation is
    // switched off. Other objects get it once a second name appears.
    if (mem_class == 1 || mem_class == 5 ||
        (mem_class == 0 && (cg_options.switches & SW_NO_OPTIMISATION) != 0)) {
        n->v.usage |= USE_MEMORY;
    }
    return n;
}

// The vector belongs to the index. Making or freeing memory names can change or rebuild it, so do
// not do so while walking the result.
const std::vector<OperandName*>& MemoryNameRings() {
    return CurrentMemoryIndex().rings;
}

OperandName* MakeMemName(uintptr_t symbol, int32_t offset, uint8_t mem_class,
                         TypeClass type_class) {
    return MakeMemNameSized(symbol, offset, mem_class, type_class, 0);
}

// The temporary starts as a ring of one, pointing at itself, which the ring walk in
// MakeTempPartSized needs in order to end. Ids are incremented before use, so the first after a
// reset is 1.
OperandName* AllocTempName(TypeClass type_class, int32_t size) {
    OperandName* n = AllocOperandName(N_TEMP, UnsignedClassOf(type_class), size);
    n->t.location = kNoStackLocation;
    n->t.block_id = -1;
    n->t.choices = kAnyRegisterList;
    n->t.alias_ring = n;
    n->t.temp_id = ++temp_counter;
    return n;
}

OperandName* AllocTemp(TypeClass type_class) {
    return AllocTempName(type_class, 0);
}

// Follows the ring to the name without ALIAS. A ring must keep one such name, or the walk would
// not end.
OperandName* FindMasterTemp(OperandName* temp) {
    while ((temp->t.temp_flags & ALIAS) != 0) temp = temp->t.alias_ring;
    return temp;
}

OperandName* MakeTempPartSized(OperandName* temp, int32_t offset, TypeClass type_class,
                               int32_t size) {
    type_class = UnsignedClassOf(type_class);
    // The offset is relative to the name passed in, which may itself be a part: offset 2 within a
    // part at 4 is 6 within the master.
    int32_t absolute = temp->t.offset + offset;
    OperandName* fallback = nullptr;
    OperandName* n = temp;
    // Starts with temp itself, so asking for offset 0 in its own type returns it unchanged. An
    // exact match returns at once; a fallback waits until the whole ring has been seen.
    do {
        if (n->t.temp_id == temp->t.temp_id && n->t.offset == absolute) {
            Match m = TypeRule(n, type_class, size);
            if (m == kMatch) return n;
            if (m == kFallback && fallback == nullptr) fallback = n;
        }
        n = n->t.alias_ring;
    } while (n != temp);
    if (fallback != nullptr) {
        SetNameTypeClass(fallback, type_class, size);
        return fallback;
    }
    OperandName* master = FindMasterTemp(temp);
    OperandName* part = AllocOperandName(N_TEMP, type_class, size);
    part->t.temp_id = master->t.temp_id;
    part->t.symbol = master->t.symbol;
    part->t.usage = master->t.usage;
    part->t.conflicts = master->t.conflicts;
    part->t.block_id = master->t.block_id;
    // ALIAS is what makes FindMasterTemp pass over this part. Of the master's flags only these two
    // are carried over; INDEXED, for one, is not.
    part->t.temp_flags = ALIAS | (master->t.temp_flags & (STACK_PARM | TEMP_HOLDS_NAME));
    part->t.choices = kAnyRegisterList;
    part->t.offset = absolute;
    // A master without a stack place leaves the part without one; otherwise a master at -16 puts a
    // part with absolute offset 4 at -12.
    part->t.location =
        master->t.location == kNoStackLocation ? kNoStackLocation : master->t.location + absolute;
    part->t.alias_ring = temp->t.alias_ring;
    temp->t.alias_ring = part;
    return part;
}

OperandName* MakeTempPart(OperandName* temp, int32_t offset, TypeClass type_class) {
    return MakeTempPartSized(temp, offset, type_class, 0);
}

uint32_t SymbolTempHandle(OperandName* name) {
    PushOrFail(symbol_temps, name);
    // A name may be recorded more than once, so the map keeps every position for FreeOperandName
    // to clear.
    symbol_temp_slots.emplace(name, symbol_temps.size() - 1);
    // The handle is twice the one-based position: the first name gets 2 and
    // SymbolTempFromHandle(2) reads element 0. That leaves 0 free to mean no name.
    return static_cast<uint32_t>(symbol_temps.size()) * 2;
}

OperandName* SymbolTempFromHandle(uint32_t handle) {
    size_t i = handle / 2;
    return i != 0 && i <= symbol_temps.size() ? symbol_temps[i - 1] : nullptr;
}

OperandName* MakeSymbolTempSized(SymbolRef symbol, TypeClass type_class, int32_t size) {
    // The handle a new temporary would be recorded under.
    uint32_t handle = static_cast<uint32_t>(symbol_temps.size() + 1) * 2;
    // The host is offered the next handle and answers with the one that applies. The same handle
    // back, or one whose name has been freed, leads to a new temporary. Nothing may be recorded
    // between here and SymbolTempHandle below, or the name would land under a different handle
    // than the one offered.
    BackRef answer = AskHostSymbolName(symbol, handle);
    OperandName* known = answer != handle ? SymbolTempFromHandle(answer) : nullptr;
    if (known != nullptr) {
        if (known->type_class == UnsignedClassOf(type_class) && type_class != TypeClass::XX)
            return known;
        // A different type, or any XX request, goes through the parts of the known temporary, so
        // the storage stays shared.
        return MakeTempPartSized(known, 0, type_class, size);
    }
    OperandName* temp = AllocTempName(type_class, size);
    temp->t.symbol = symbol;
    SymbolTempHandle(temp);
    return temp;
}

OperandName* MakeSymbolTemp(SymbolRef symbol, TypeClass type_class) {
    return MakeSymbolTempSized(symbol, type_class, 0);
}

OperandName* MakeRegName(RegisterSet regs) {
    // The empty set has a cached name of type XX and never reaches ClassifyRegisterSet.
    if (regs == 0) {
        if (empty_regs == nullptr) {
            empty_regs = AllocOperandName(N_REGISTER, TypeClass::XX, 0);
            empty_regs->r.score_index = -1;
        }
        return empty_regs;
    }
    for (OperandName* n = lists[N_REGISTER]; n != nullptr; n = n->next) {
        if (n->r.regs == regs) return n;
    }
    OperandName* n = AllocOperandName(N_REGISTER, ClassifyRegisterSet(regs), 0);
    n->r.regs = regs;
    // Zeroing would leave index 0 here, so -1 is stored explicitly.
    n->r.score_index = -1;
    return n;
}

// Index and base are compared by pointer, which works because names are shared.
OperandName* MakeIndexNameFull(OperandName* index, OperandName* base, int32_t offset,
                               TypeClass type_class, int32_t size, uint8_t scale,
                               uint16_t x_flags) {
    type_class = UnsignedClassOf(type_class);
    // Set before the search, so the index temporary is marked even when an existing name is
    // returned. The base is not marked.
    if (index != nullptr && index->cls == N_TEMP) index->t.temp_flags |= INDEXED;
    for (OperandName* n = lists[N_INDEXED]; n != nullptr; n = n->next) {
        if (n->i.index != index || n->i.base != base || n->i.offset != offset ||
            n->i.scale != scale || n->i.x_flags != x_flags) {
            continue;
        }
        Match m = TypeRule(n, type_class, size);
        if (m == kMatch) return n;
        // Unlike the memory lookup, the first usable name in list order wins, so a fallback can be
        // taken ahead of an exact match further down.
        if (m == kFallback) {
            SetNameTypeClass(n, type_class, size);
            return n;
        }
    }
    OperandName* n = AllocOperandName(N_INDEXED, type_class, size);
    n->i.index = index;
    n->i.base = base;
    n->i.offset = offset;
    n->i.scale = scale;
    n->i.x_flags = x_flags;
    return n;
}

OperandName* MakeIndexNameSized(OperandName* index, OperandName* base, int32_t offset,
                                TypeClass type_class, int32_t size) {
    return MakeIndexNameFull(index, base, offset, type_class, size, 0, 0);
}

OperandName* MakeIndexName(OperandName* index, OperandName* base, int32_t offset,
                           TypeClass type_class) {
    return MakeIndexNameFull(index, base, offset, type_class, 0, 0, 0);
}

// A real type class sets both fields and ignores the size argument. XX with a size changes only
// the size and keeps the present class; XX with size 0 changes nothing.
void SetNameTypeClass(OperandName* name, TypeClass type_class, int32_t size) {
    if (type_class != TypeClass::XX) {
        name->type_class = type_class;
        name->size = static_cast<int32_t>(TypeClassLength(type_class));
    } else if (size != 0) {
        name->size = size;
    }
}
