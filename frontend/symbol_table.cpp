// The symbol table: hashed local and global tables over singly linked
// lists, the constant pools, the implicit-typing table, shadow temporaries
// and the end-of-unit checks.  A bucket is a {first, last} pair: the
// entries of one bucket lie next to each other in the owning list, so a
// walk of the list (the end-of-unit checks) meets names in a fixed order
// that the hash decides.
#include "frontend/symbol_table.h"

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codegenif/unit_codegen.h"
#include "frontend/character_sets.h"
#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"

// Keeps the names, constants and temporaries of the unit being compiled, and the external names of
// the whole file. A lookup hashes the name and leaves its bucket in last_bucket, which the
// insertion after a miss relies on. EnterGlobal copies a unit's external names into the file's
// table and checks them against the uses in earlier units. Records refer to each other by handles,
// which are positions in unit_records or file_records. ResetUnitSymbols starts a unit by
// forgetting the lists without freeing them, so FreeUnitSymbols has to have released the previous
// unit first.
bool UnitSaveAll = false;
bool UnitImplicitNone = false;

namespace {

// ---- record handles -------------------------------------------------------------

std::vector<void*> unit_records;
std::vector<void*> file_records;
constexpr uint32_t kFileHandleBit = 0x80000000u;

// ---- tables ---------------------------------------------------------------------

struct Bucket {
    SymbolHead* first;
    SymbolHead* last;
};

struct HashTable {
    Bucket buckets[kHashBuckets + 1];  // the global table has 212, 211 used
    SymbolHead* list;
};

HashTable local_table;
HashTable global_table;
int last_bucket = 0;  // of the last lookup; insertion uses it

struct ConstantBucket {
    ConstantEntry* first;
    ConstantEntry* last;
};
ConstantBucket constant_buckets[kHashBuckets];
ConstantEntry* constant_list = nullptr;

// The buckets give the tables and the constant pool their order; with
// thousands of entries their chains grow long, so look-ups go through an
// open-addressed index of the same entries (at most three quarters full).
// Keys supplies the key of an entry, its hash and the comparison.
template <typename Entry, typename Keys>
class EntryIndex {
  public:
    using Key = typename Keys::Key;
    Entry* Find(const Key& key) const { return slots_.empty() ? nullptr : slots_[SlotOf(key)]; }
    void Add(Entry* e) {
        // With 64 slots the 48th entry still fits, as 4 * 48 = 192 is not above 3 * 64, and the
        // 49th doubles the table to 128. An empty index takes the same path and starts with 64
        // slots. Entries must be placed anew because the mask changes with the size.
        if (4 * (used_ + 1) > 3 * slots_.size()) {
            std::vector<Entry*> old(slots_.empty() ? 64 : 2 * slots_.size(), nullptr);
            old.swap(slots_);
            for (Entry* o : old)
                if (o) slots_[SlotOf(Keys::KeyOf(o))] = o;
        }
        // The key must not be in the index yet, so callers add only after a failed Find. A second
        // entry with the same key would replace the first in its slot while still being counted.
        slots_[SlotOf(Keys::KeyOf(e))] = e;
        ++used_;
    }
    void Clear() {
        std::vector<Entry*>().swap(slots_);
        used_ = 0;
    }

  private:
    // The slot of the key's entry, or the empty slot where it would go.
    size_t SlotOf(const Key& key) const {
        // The size is 64 doubled some number of times, hence a power of two, and the mask acts as
        // a remainder. The probe ends because at least a quarter of the slots are empty. Find
        // keeps an empty vector away from here.
        size_t mask = slots_.size() - 1;
        size_t i = Keys::Hash(key) & mask;
        while (slots_[i] && !Keys::Matches(slots_[i], key)) i = (i + 1) & mask;
        return i;
    }

    std::vector<Entry*> slots_;
    size_t used_ = 0;
};

uint64_t HashBytes(uint64_t seed, const uint8_t* bytes, size_t length) {
    uint64_t h = 0xcbf29ce484222325u ^ seed;
    for (size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001b3u;
    // SlotOf keeps only the low bits, so the high bits are folded into them.
    return h ^ (h >> 29);
}

struct ConstantKeys {
    struct Key {
        int typeCode;
        int length;
        const uint8_t* bytes;
    };
    static Key KeyOf(const ConstantEntry* c) { return {c->typeCode, c->length, c->value}; }
    static uint64_t Hash(const Key& k) {
        // Type and length go into the seed, so an INTEGER and a REAL with the same four bytes
        // usually start their probes at different slots. Matches still compares both, as hashes
        // may coincide.
        return HashBytes(static_cast<uint64_t>(k.typeCode << 8 | k.length), k.bytes,
                         static_cast<size_t>(k.length));
    }
    static bool Matches(const ConstantEntry* c, const Key& k) {
        return c->typeCode == k.typeCode && c->length == k.length &&
               std::memcmp(c->value, k.bytes, static_cast<size_t>(k.length)) == 0;
    }
};
EntryIndex<ConstantEntry, ConstantKeys> constant_index;

struct NameKeys {
    struct Key {
        const char* text;
        int length;
    };
    static Key KeyOf(const SymbolHead* s) {
        auto* e = static_cast<const SymbolEntry*>(s);
        return {e->name, e->nameLength};
    }
    static uint64_t Hash(const Key& k) {
        return HashBytes(0, reinterpret_cast<const uint8_t*>(k.text),
                         static_cast<size_t>(k.length));
    }
    static bool Matches(const SymbolHead* s, const Key& k) {
        return s->nameLength == k.length && std::memcmp(static_cast<const SymbolEntry*>(s)->name,
                                                        k.text, static_cast<size_t>(k.length)) == 0;
    }
};
// The file's global table holds every unit's external names.
EntryIndex<SymbolHead, NameKeys> global_index;

SymbolEntry* common_list = nullptr;
NamelistGroup* namelist_list = nullptr;
SymbolEntry* intrinsic_list = nullptr;
TextConstant* text_list = nullptr;
TempEntry* temp_list = nullptr;
SymbolEntry* unit_symbol = nullptr;
bool long_name_reported = false;  // VA-02, once per pass

// ANSI X3.9-1978 4.1.2 until the first unit resets it: names beginning
// with I to N are INTEGER, all others REAL.
constexpr std::array<ImplicitRecord, 28> DefaultImplicitTable() {
    std::array<ImplicitRecord, 28> t{};
    for (int i = 0; i < 28; ++i)
        t[static_cast<size_t>(i)] =
            ImplicitRecord{0, i >= 'I' - 'A' && i <= 'N' - 'A' ? TY_INTEGER : TY_REAL, 4};
    return t;
}
std::array<ImplicitRecord, 28> implicit_table = DefaultImplicitTable();

uint32_t Hash(const uint8_t* p, int length) {
    uint32_t h = 0;
    for (int i = 0; i < length; ++i) {
        uint32_t b = h * 16 + p[i];
        // Once a value reaches the top four bits, they are folded into bits 4 to 7 and cleared.
        // Short names never get there: for AB the steps are 65, then 65 * 16 + 66 = 1106, and 1106
        // % 211 = 51. The result decides the order of the symbol lists, so another formula would
        // change the order in which walks meet the names.
        h = b >= 0x10000000u ? b ^ ((b >> 28) * 16) ^ (b & 0xF0000000u) : b;
    }
    return h % kHashBuckets;
}

int CutLength(int length) {
    return length > kMaxNameLength ? kMaxNameLength : length;
}

bool SameName(const SymbolHead* s, const char* text, int length) {
    return s->nameLength == length && std::memcmp(static_cast<const SymbolEntry*>(s)->name, text,
                                                  static_cast<size_t>(length)) == 0;
}

SymbolHead* FindIn(HashTable& table, const char* text, int length) {
    // Stored for hits and misses alike, and for the global table too: although its lookups go
    // through the index, InsertIn still needs the bucket to place the entry in the list.
    last_bucket = static_cast<int>(Hash(reinterpret_cast<const uint8_t*>(text), length));
    if (&table == &global_table) return global_index.Find({text, length});
    Bucket& b = table.buckets[last_bucket];
    if (!b.first) return nullptr;
    for (SymbolHead* s = b.first;; s = s->next) {
        if (SameName(s, text, length)) return s;
        // The bucket's end is its last entry, not a null link, because the list runs on into the
        // entries of another bucket.
        if (s == b.last) return nullptr;
    }
}

// Inserts into the bucket of the last lookup.
void InsertIn(HashTable& table, SymbolHead* entry) {
    // No lookup of another name may come between FindIn and this call. An entry that opens a
    // bucket goes to the front of the list; a later one is spliced in behind the bucket's last.
    // With X and Z in one bucket and Y in another, adding X, Y, Z gives X, then Y X, then Y X Z.
    if (&table == &global_table) global_index.Add(entry);
    Bucket& b = table.buckets[last_bucket];
    if (!b.first) {
        entry->next = table.list;
        table.list = entry;
        b.first = b.last = entry;
    } else {
        entry->next = b.last->next;
        b.last->next = entry;
        b.last = entry;
    }
}

// The entry has room for six characters of the name and longer names extend past its end, so a
// name of 10 characters adds 4 bytes. Copies must use this size as well, as EnterGlobal does.
size_t EntrySize(int length) {
    return sizeof(SymbolEntry) + (length > 6 ? static_cast<size_t>(length - 6) : 0);
}

SymbolEntry* NewEntry(const char* text, int length) {
    auto* e = static_cast<SymbolEntry*>(AllocMemory(EntrySize(length)));
    if (!e) return nullptr;
    std::memset(e, 0, EntrySize(length));
    e->nameLength = static_cast<uint8_t>(length);
    std::memcpy(e->name, text, static_cast<size_t>(length));
    // Without the Reference option no entry can be reported unreferenced.
    if (!(Options.general & GEN_REFERENCE)) e->typeBits |= TB_REFERENCED;
    return e;
}

int ImplicitIndex(uint8_t letter) {
    if (letter == '$') return 26;
    if (letter == '_') return 27;
    return letter - 'A';
}

// SY_TYPED is not set here, so DeclareName gives the type again at each use until the name is
// typed explicitly. A change to the implicit table therefore reaches names already in the table at
// their next use.
void GiveImplicitType(SymbolHead* s, uint8_t letter) {
    int type = ImplicitType(letter);
    uint32_t size = ImplicitSize(letter);
    type = NormalizeTypeSize(type, size);
    s->typeBits = static_cast<uint8_t>((s->typeBits & ~TB_TYPE_MASK) | type);
    s->size = size;
}

TempEntry* NewTemp(int type, uint32_t size, SymbolEntry* symbol, uint16_t kind) {
    auto* t = static_cast<TempEntry*>(AllocMemory(sizeof(TempEntry)));
    if (!t) return nullptr;
    std::memset(t, 0, sizeof *t);
    t->flags = static_cast<uint16_t>(0xC000 | kind);
    t->typeBits = static_cast<uint8_t>(type);
    t->nameLength = kTempNameLength;
    t->size = size;
    t->link = symbol ? HandleOfRecord(symbol) : 0;
    AddTemp(t);
    return t;
}

TempEntry* FindTempOfKind(const SymbolEntry* symbol, uint16_t bit) {
    // The link is resolved and the records compared, not the handle numbers, because
    // HandleOfRecord gives the same symbol a new number on each call.
    for (TempEntry* t = temp_list; t; t = static_cast<TempEntry*>(t->next))
        if ((t->flags & bit) && t->link && RecordOfHandle(t->link) == symbol) return t;
    return nullptr;
}

TempEntry* MakeKindShadow(SymbolEntry* symbol, int type, uint32_t size, uint16_t kind) {
    TempEntry* t = NewTemp(type, size, symbol, kind);
    return t;
}

// ---- end of unit ----------------------------------------------------------------

}  // namespace

void EnterGlobal(SymbolEntry* local) {
    const char* text = local->name;
    int length = local->nameLength;
    auto* global = static_cast<SymbolEntry*>(FindIn(global_table, text, length));
    std::string name = SymbolName(local);
    if (!global) {
        auto* copy = static_cast<SymbolEntry*>(AllocMemory(EntrySize(length)));
        if (!copy) return;
        std::memcpy(copy, local, EntrySize(length));
        // The copy outlives the unit, so it must not carry the unit's list link or a detail
        // handle, which means nothing once unit_records is cleared.
        copy->next = nullptr;
        copy->detail = copy->storage = 0;
        // In the global table 0x02 means defined, not referenced.
        copy->flags &= static_cast<uint16_t>(~SY_REFERENCED);
        if (ClassOf(local) == SY_SUBPROGRAM && ((local->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) ||
                                                (local->flags & SP_KIND_MASK) == SP_BLOCK_DATA))
            copy->flags |= SY_REFERENCED;
        HandleOfFileRecord(copy);
        InsertIn(global_table, copy);
        return;
    }
    if (ClassOf(global) != ClassOf(local)) {
        ReportError(msg::VA_03, name, ClassDescription(ClassIndexOf(global)));
        return;
    }
    if (ClassOf(local) == SY_SUBPROGRAM) {
        uint16_t kind = local->flags & SP_KIND_MASK, had = global->flags & SP_KIND_MASK;
        // A name known so far only as external takes the kind of the unit at hand. If one unit has
        // EXTERNAL F and the next defines FUNCTION F, F becomes a function; a third that uses F as
        // a subroutine gets VA-03, while a further plain EXTERNAL F is accepted.
        if (had == SP_EXTERNAL_NAME) {
            global->flags = static_cast<uint16_t>((global->flags & ~SP_KIND_MASK) | kind);
        } else if (kind != SP_EXTERNAL_NAME && kind != had) {
            ReportError(msg::VA_03, name, ClassDescription(ClassIndexOf(global)));
            return;
        }
        bool defines = (local->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) || kind == SP_BLOCK_DATA;
        if (defines) {
            // The mark is already set when an earlier unit defined the name, so this is a second
            // definition. References alone leave the mark clear and may be repeated freely.
            if (global->flags & SY_REFERENCED) {
                if (local->flags & SP_UNNAMED)
                    ReportError(msg::SR_11, ClassDescription(ClassIndexOf(local)));
                else
                    ReportError(msg::VA_03, name, ClassDescription(ClassIndexOf(global)));
            }
            global->flags |= SY_REFERENCED;  // in the global table: defined
        }
        return;
    }
    // COMMON blocks.
    if ((global->flags & CB_SAVED) != (local->flags & CB_SAVED)) {
        global->flags |= CB_SAVED;
        if (!(local->flags & 0x800)) ReportError(msg::SA_02, name);
    }
    // The file keeps the largest size, and the flag limits the warning to one per block. With
    // sizes 40, 60 and 40 in three units, the second warns and raises the size to 60, and the
    // third differs silently.
    if (global->size != local->size) {
        if (!(global->flags & CB_SIZE_REPORTED)) {
            if (local->flags & CB_BLANK)
                ReportWarning(msg::CM_06);
            else
                ReportWarning(msg::CM_04, name);
            global->flags |= CB_SIZE_REPORTED;
        }
        if (local->size > global->size) global->size = local->size;
    }
    // Must come before the merge below, which would copy this unit's own block data mark into the
    // global entry and make it look like an earlier one.
    if ((global->flags & CB_IN_BLOCK_DATA) && (local->flags & CB_IN_BLOCK_DATA))
        ReportError(msg::CM_05, name);
    global->flags |= local->flags & (CB_INITIALISED | CB_HOLDS_EQUIVALENCE | CB_IN_BLOCK_DATA);
}

namespace {

void FreeCommonList() {
    while (common_list) {
        SymbolEntry* next = static_cast<SymbolEntry*>(common_list->next);
        FreeMemory(common_list);
        common_list = next;
    }
}

void FreeConstants() {
    while (constant_list) {
        ConstantEntry* next = constant_list->next;
        FreeMemory(constant_list);
        constant_list = next;
    }
    std::memset(constant_buckets, 0, sizeof constant_buckets);
    // The index and the buckets still point at the freed entries, so they are emptied here, before
    // another constant is looked up.
    constant_index.Clear();
    while (text_list) {
        TextConstant* next = text_list->next;
        FreeMemory(text_list);
        text_list = next;
    }
}

void FreeTemps() {
    while (temp_list) {
        TempEntry* next = static_cast<TempEntry*>(temp_list->next);
        FreeMemory(temp_list);
        temp_list = next;
    }
}

void FreeList(SymbolHead** head) {
    while (*head) {
        SymbolHead* next = (*head)->next;
        FreeMemory(*head);
        *head = next;
    }
}

}  // namespace

// Both hooks are optional and skipped while null. ClearSymbolTables calls the first after emptying
// its own lists; FreeUnitSymbols calls the second while the symbols and handles still exist.
void (*ResetUnitDeclarationsHook)() = nullptr;
void (*FreeUnitDeclarationsHook)() = nullptr;

// ---- handles ----------------------------------------------------------------------

uint32_t HandleOfRecord(void* record) {
    // A handle is the record's position plus one, which leaves 0 for null: the first record gets
    // 1. Nothing is searched, so the same record may own several handles. Unit numbering restarts
    // once FreeUnitSymbols has cleared the vector, so a unit handle must not be kept beyond its
    // unit.
    if (!record) return 0;
    unit_records.push_back(record);
    return static_cast<uint32_t>(unit_records.size());
}

uint32_t HandleOfFileRecord(void* record) {
    if (!record) return 0;
    file_records.push_back(record);
    return static_cast<uint32_t>(file_records.size()) | kFileHandleBit;
}

void* RecordOfHandle(uint32_t handle) {
    if (handle == 0) return nullptr;
    std::vector<void*>& table = (handle & kFileHandleBit) ? file_records : unit_records;
    // The first file record has handle 0x80000001 and so index 0. A handle with nothing but the
    // file bit wraps to a huge index, which the range test turns into null.
    uint32_t index = (handle & ~kFileHandleBit) - 1;
    return index < table.size() ? table[index] : nullptr;
}

// ---- lookup -----------------------------------------------------------------------

int HashName(const char* text, int length) {
    return static_cast<int>(Hash(reinterpret_cast<const uint8_t*>(text), length));
}

SymbolEntry* LookupOrAddSymbolEntry(const char* text, int length) {
    length = CutLength(length);
    if (SymbolHead* s = FindIn(local_table, text, length)) return static_cast<SymbolEntry*>(s);
    SymbolEntry* e = NewEntry(text, length);
    if (!e) return nullptr;
    InsertIn(local_table, e);
    return e;
}

SymbolEntry* FindSymbolEntry(const char* text, int length) {
    return static_cast<SymbolEntry*>(FindIn(local_table, text, CutLength(length)));
}

SymbolHead* LookupOrAddSymbol(const char* text, int length) {
    SymbolEntry* e = LookupOrAddSymbolEntry(text, length);
    // While a variable is shadowed, its name stands for the temporary, so callers must be ready to
    // get a TempEntry. The flag is tested first to spare other names the walk over the
    // temporaries.
    if (e && ClassOf(e) == SY_VARIABLE && (e->flags & VR_SHADOWED))
        if (TempEntry* t = FindShadow(e)) return t;
    return e;
}

SymbolHead* DeclareName(const char* text, int length) {
    SymbolHead* s = LookupOrAddSymbol(text, length);
    if (s && !(s->flags & (SY_TYPED | SP_INTRINSIC)))
        GiveImplicitType(s, static_cast<uint8_t>(text[0]));
    return s;
}

SymbolHead* DeclareCurrentName() {
    StatementItem* item = CurrentItem;
    int length = static_cast<int>(item->length);
    SymbolHead* s = DeclareName(item->text, length);
    if (!s) return nullptr;
    if (length > 6 && !long_name_reported) {
        long_name_reported = true;
        ReportExtension(msg::VA_02,
                        std::string(item->text, static_cast<size_t>(CutLength(length))));
    }
    // The item receives a copy of the symbol's flags, size and type as they are now; later changes
    // to the symbol show only through record.
    item->record = s;
    item->classWord = s->flags;
    item->size = s->size;
    item->typeCode = static_cast<uint8_t>(TypeOf(s));
    return s;
}

namespace {
SymbolEntry* MakeUnitSymbol(const char* name, uint16_t flags) {
    SymbolEntry* s = LookupOrAddSymbolEntry(name, static_cast<int>(std::strlen(name)));
    if (!s) return nullptr;
    s->flags = flags;
    unit_symbol = s;
    return s;
}
}  // namespace

SymbolEntry* MakeMainProgramSymbol() {
    return MakeUnitSymbol("FMAIN", 0x5833);
}

SymbolEntry* MakeBlockDataSymbol() {
    return MakeUnitSymbol("@BLOCKDATA", 0x582B);
}

SymbolEntry* UnitSymbol() {
    return unit_symbol;
}

void SetUnitSymbol(SymbolEntry* symbol) {
    unit_symbol = symbol;
}

// Blocks live in a list of their own, not in the local table, so a block and a variable may have
// the same name. A repeated declaration returns the existing entry, which lets a later COMMON
// statement continue the block.
SymbolEntry* DeclareCommonBlock(const char* text, int length) {
    length = CutLength(length);
    SymbolEntry* s = common_list;
    while (s && !SameName(s, text, length)) s = static_cast<SymbolEntry*>(s->next);
    if (!s) {
        s = NewEntry(text, length);
        if (!s) return nullptr;
        s->next = common_list;
        common_list = s;
    }
    s->flags |= 0x7000;
    if (InBlockData()) s->flags |= CB_IN_BLOCK_DATA;
    return s;
}

SymbolEntry* DeclareBlankCommon() {
    SymbolEntry* s = DeclareCommonBlock("@BLANK", 6);
    if (s) s->flags |= CB_BLANK;
    return s;
}

SymbolEntry* DeclareCurrentCommonBlock() {
    return DeclareCommonBlock(CurrentItem->text, static_cast<int>(CurrentItem->length));
}

NamelistGroup* FindNamelistGroup() {
    int length = CutLength(static_cast<int>(CurrentItem->length));
    for (NamelistGroup* g = namelist_list; g; g = g->next)
        if (g->nameLength == length &&
            std::memcmp(g->name, CurrentItem->text, static_cast<size_t>(length)) == 0)
            return g;
    return nullptr;
}

// Makes a group without looking for an existing one, so callers need FindNamelistGroup first. As
// new groups go to the front, a second one of the same name would hide the first.
NamelistGroup* DeclareNamelistGroup() {
    auto* g = static_cast<NamelistGroup*>(AllocMemory(sizeof(NamelistGroup)));
    if (!g) return nullptr;
    std::memset(g, 0, sizeof *g);
    int length = CutLength(static_cast<int>(CurrentItem->length));
    g->nameLength = static_cast<uint8_t>(length);
    std::memcpy(g->name, CurrentItem->text, static_cast<size_t>(length));
    g->next = namelist_list;
    namelist_list = g;
    return g;
}

// Searches the unit's local table, just as FindSymbolEntry does; FindGlobalEntry is the one that
// reads the file's table.
SymbolEntry* LookupGlobalSymbol(const char* text, int length) {
    return static_cast<SymbolEntry*>(FindIn(local_table, text, CutLength(length)));
}

SymbolEntry* FindGlobalEntry(const char* text, int length) {
    return static_cast<SymbolEntry*>(FindIn(global_table, text, CutLength(length)));
}

// ---- constants ----------------------------------------------------------------------

ConstantEntry* FindOrAddConstant(const void* value, int typeCode, int length) {
    uint8_t bytes[16] = {};
    if (length > 16) length = 16;
    std::memcpy(bytes, value, static_cast<size_t>(length));
    // Logical values are brought to one form, the first byte sign-extended to four bytes: a single
    // byte 0xFF becomes four bytes 0xFF with length 4. This must precede the search, or equal
    // values given with different lengths would get separate entries.
    if (typeCode == TY_LOGICAL1 || typeCode == TY_LOGICAL) {
        int32_t v = static_cast<int8_t>(bytes[0]);
        std::memset(bytes, 0, sizeof bytes);
        std::memcpy(bytes, &v, 4);
        length = 4;
    }
    // Entries are shared on equal type, length and bytes, not on numeric equality, so a REAL 0.0
    // and -0.0 remain two constants.
    if (ConstantEntry* found = constant_index.Find({typeCode, length, bytes})) return found;
    ConstantBucket& b = constant_buckets[Hash(bytes, length)];
    auto* c = static_cast<ConstantEntry*>(AllocMemory(sizeof(ConstantEntry)));
    if (!c) return nullptr;
    std::memset(c, 0, sizeof *c);
    c->typeCode = static_cast<uint8_t>(typeCode);
    c->length = static_cast<uint8_t>(length);
    std::memcpy(c->value, bytes, sizeof bytes);
    if (!b.first) {
        c->next = constant_list;
        constant_list = c;
        b.first = b.last = c;
    } else {
        c->next = b.last->next;
        b.last->next = c;
        b.last = c;
    }
    constant_index.Add(c);
    return c;
}

TextConstant* FindOrAddTextConstant(const char* text, uint32_t length, uint8_t useMark) {
    // An empty text is reported but still gets an entry, so the caller can go on with a valid
    // record.
    if (length == 0) ReportError(msg::CN_03);
    for (TextConstant* t = text_list; t; t = t->next)
        if (t->length == length && std::memcmp(t->text, text, length) == 0) {
            // Equal texts share one entry, so the marks of the uses are gathered instead of the
            // last one winning.
            t->useMark |= useMark;
            return t;
        }
    size_t bytes = sizeof(TextConstant) + length;
    auto* t = static_cast<TextConstant*>(AllocMemory(bytes));
    if (!t) return nullptr;
    std::memset(t, 0, bytes);
    t->length = length;
    t->useMark = useMark;
    if (length) std::memcpy(t->text, text, length);
    t->next = text_list;
    text_list = t;
    return t;
}

// ---- implicit typing ------------------------------------------------------------------

int ImplicitType(uint8_t letter) {
    if (ActiveCharacterSet.IsExtendedLetter(letter)) return TY_REAL;
    int i = ImplicitIndex(letter);
    return i >= 0 && i < 28 ? implicit_table[static_cast<size_t>(i)].typeCode : TY_REAL;
}

// Takes the same branches as ImplicitType, since GiveImplicitType combines the two results: a
// letter must not get its type from the table and its size from the default.
uint32_t ImplicitSize(uint8_t letter) {
    if (ActiveCharacterSet.IsExtendedLetter(letter))
        return static_cast<uint32_t>(DefaultSizeOfTypeCode(TY_REAL));
    int i = ImplicitIndex(letter);
    return i >= 0 && i < 28 ? implicit_table[static_cast<size_t>(i)].size
                            : static_cast<uint32_t>(DefaultSizeOfTypeCode(TY_REAL));
}

bool SetImplicitRange(uint8_t first, uint8_t last, int typeCode, uint32_t size) {
    // Stops at the first letter already set in this unit, and the letters before it keep their new
    // type: for A to C with B already set, A changes, C does not, and the result is false. The int
    // counter matters, as a uint8_t one would never pass a last of 255.
    for (int c = first; c <= last; ++c) {
        int i = ImplicitIndex(static_cast<uint8_t>(c));
        if (i < 0 || i >= 28) continue;
        if (implicit_table[static_cast<size_t>(i)].setInUnit) return false;
        implicit_table[static_cast<size_t>(i)] =
            ImplicitRecord{1, static_cast<uint8_t>(typeCode), size};
    }
    return true;
}

// ANSI X3.9-1978 4.1.2: names beginning with I to N are INTEGER, all
// others REAL.
void ResetImplicitTable() {
    for (int i = 0; i < 28; ++i) {
        int type = i >= 'I' - 'A' && i <= 'N' - 'A' ? TY_INTEGER : TY_REAL;
        implicit_table[static_cast<size_t>(i)] = ImplicitRecord{
            0, static_cast<uint8_t>(type), static_cast<uint32_t>(DefaultSizeOfTypeCode(type))};
    }
}

// ---- shadows --------------------------------------------------------------------------

void AddTemp(TempEntry* temp) {
    temp->next = temp_list;
    temp_list = temp;
}

TempEntry* MakeShadowTemp(SymbolEntry* symbol, bool data_context) {
    int type = data_context ? TY_INTEGER : TypeOf(symbol);
    uint32_t size = data_context ? 4 : symbol->size;
    TempEntry* t = NewTemp(type, size, symbol, SH_SHADOW);
    // The flag makes LookupOrAddSymbol return the temporary from now on. It is set only when the
    // temporary exists.
    if (t) symbol->flags |= VR_SHADOWED;
    return t;
}

// The temporary stays in the list, because its storage is still reserved and its memory freed at
// the end of the unit. Only the link is cut, so FindShadow no longer finds it and the name means
// the variable again.
void ReleaseShadowTemp(SymbolEntry* symbol) {
    symbol->flags &= static_cast<uint16_t>(~VR_SHADOWED);
    for (TempEntry* t = temp_list; t; t = static_cast<TempEntry*>(t->next))
        if ((t->flags & 0x0FF0) == SH_SHADOW && t->link && RecordOfHandle(t->link) == symbol)
            t->link = 0;
}

TempEntry* MakeDescriptorShadow(SymbolEntry* symbol) {
    // The flag VR_SHADOWED is not set for this kind or the three below, so ordinary lookups go on
    // returning the variable and these temporaries must be asked for by their own finders or
    // through the list.
    return MakeKindShadow(symbol, TY_INTEGER, 4, SH_DESCRIPTOR);
}

TempEntry* MakeParameterShadow(SymbolEntry* symbol) {
    return MakeKindShadow(symbol, TY_INTEGER, 4, SH_PARAMETER);
}

TempEntry* MakeAreaShadow(SymbolEntry* symbol) {
    return MakeKindShadow(symbol, TypeOf(symbol), symbol->size, SH_AREA);
}

TempEntry* MakeSpecialShadow(SymbolEntry* symbol) {
    return MakeKindShadow(symbol, TypeOf(symbol), symbol->size, SH_SPECIAL);
}

// The plain shadow carries none of the other kinds' bits.
TempEntry* FindShadow(const SymbolEntry* symbol) {
    for (TempEntry* t = temp_list; t; t = static_cast<TempEntry*>(t->next))
        if ((t->flags & 0x0FF0) == SH_SHADOW && t->link && RecordOfHandle(t->link) == symbol)
            return t;
    return nullptr;
}

TempEntry* FindDescriptorShadow(const SymbolEntry* symbol) {
    return FindTempOfKind(symbol, 0x20);
}

TempEntry* FindParameterShadow(const SymbolEntry* symbol) {
    return FindTempOfKind(symbol, 0x100);
}

TempEntry* FindAreaShadow(const SymbolEntry* symbol) {
    return FindTempOfKind(symbol, 0x40);
}

// ---- unit and file ----------------------------------------------------------------------

void ClearSymbolTables() {
    // The lists are dropped, not freed, so a unit still in memory must go through FreeUnitSymbols
    // before this call. The implicit table and unit_records are left as they are.
    std::memset(local_table.buckets, 0, sizeof local_table.buckets);
    local_table.list = nullptr;
    std::memset(constant_buckets, 0, sizeof constant_buckets);
    constant_index.Clear();
    constant_list = nullptr;
    common_list = nullptr;
    namelist_list = nullptr;
    intrinsic_list = nullptr;
    text_list = nullptr;
    temp_list = nullptr;
    unit_symbol = nullptr;
    UnitSaveAll = false;
    UnitImplicitNone = false;
    if (ResetUnitDeclarationsHook) ResetUnitDeclarationsHook();
}

void ClearGlobalTable() {
    // After pass 1 the table is left standing, so the names gathered in that pass are still there
    // for later ones.
    if (!InPass1()) return;
    FreeList(&global_table.list);
    std::memset(global_table.buckets, 0, sizeof global_table.buckets);
    global_index.Clear();
    file_records.clear();
    long_name_reported = false;
}

void ResetUnitSymbols() {
    ClearSymbolTables();
    ResetImplicitTable();
}

void AddIntrinsicName(SymbolEntry* symbol) {
    symbol->next = intrinsic_list;
    intrinsic_list = symbol;
}

// The intrinsic names go in front of the local list but into no bucket, so walks meet them while
// FindIn does not. The local list now owns them, and intrinsic_list is set to null so that
// FreeUnitSymbols does not free them twice.
void MergeIntrinsicNames() {
    if (!intrinsic_list) return;
    SymbolHead* tail = intrinsic_list;
    while (tail->next) tail = tail->next;
    tail->next = local_table.list;
    local_table.list = intrinsic_list;
    intrinsic_list = nullptr;
}

// Releases part of the unit early. The lists end up empty, so the same steps in FreeUnitSymbols
// find nothing and no temporary has its storage reserved a second time.
void ReleaseCheckedUnitTables() {
    FreeCommonList();
    FreeConstants();
    // The static CHARACTER data of the unit's temporaries, after its
    // variables', as the storage definition places it.
    if (!InBlockData())
        for (TempEntry* t = temp_list; t; t = static_cast<TempEntry*>(t->next))
            ReserveTemporaryStorage(t);
    FreeTemps();
}

void FreeUnitSymbols() {
    // Dimension records go first, since they are found through the symbols that the next steps
    // free. The test for temporaries comes before the cast to SymbolEntry, which would not fit
    // them.
    for (SymbolHead* h = local_table.list; h; h = h->next)
        if (!IsTemp(h) && ClassOf(h) == SY_VARIABLE && (h->flags & VR_ARRAY))
            FreeDimensionRecord(static_cast<SymbolEntry*>(h));
    if (FreeUnitDeclarationsHook) FreeUnitDeclarationsHook();
    FreeList(&local_table.list);
    std::memset(local_table.buckets, 0, sizeof local_table.buckets);
    FreeList(reinterpret_cast<SymbolHead**>(&intrinsic_list));
    FreeCommonList();
    FreeConstants();
    // The static CHARACTER data of the unit's temporaries, after its
    // variables', as the storage definition places it.
    if (!InBlockData())
        for (TempEntry* t = temp_list; t; t = static_cast<TempEntry*>(t->next))
            ReserveTemporaryStorage(t);
    FreeTemps();
    while (namelist_list) {
        NamelistGroup* next = namelist_list->next;
        while (namelist_list->members) {
            NamelistMember* m = namelist_list->members->next;
            FreeMemory(namelist_list->members);
            namelist_list->members = m;
        }
        FreeMemory(namelist_list);
        namelist_list = next;
    }
    // Cleared only at the end, because DimensionOf and the links of temporaries are resolved
    // through this vector in the steps above.
    unit_records.clear();
    unit_symbol = nullptr;
}

// Unlike ClearGlobalTable, this also drops the file's names outside pass 1.
void FreeAllSymbols() {
    FreeUnitSymbols();
    FreeList(&global_table.list);
    std::memset(global_table.buckets, 0, sizeof global_table.buckets);
    global_index.Clear();
    file_records.clear();
}

// ---- array shapes -------------------------------------------------------------------

DimensionRecord* DimensionOf(const SymbolEntry* array) {
    if (!array || !(array->flags & VR_ARRAY)) return nullptr;
    return RecordAs<DimensionRecord>(array->detail);
}

uint32_t ArrayElementCount(const SymbolEntry* array) {
    const DimensionRecord* d = DimensionOf(array);
    if (!d) return 1;
    // Returns 0 when the count is not fixed by the declaration, while a name that is no array
    // counts as 1. Callers that multiply by the result have to treat 0 as unknown.
    if (d->flags & (DR_ASSUMED_SIZE | DR_ADJUSTABLE | DR_DEFERRED)) return 0;
    return d->elementCount;
}

void FreeDimensionRecord(SymbolEntry* symbol) {
    if (DimensionRecord* d = DimensionOf(symbol)) FreeMemory(d);
    // The handle's slot in unit_records keeps the address of the freed record, so detail is zeroed
    // to stop DimensionOf from following it.
    symbol->detail = 0;
}

// ---- walks and names ------------------------------------------------------------------

NamelistGroup* NamelistGroups() {
    return namelist_list;
}

SymbolHead* LocalSymbols() {
    return local_table.list;
}
SymbolEntry* CommonBlocks() {
    return common_list;
}
SymbolHead* GlobalSymbols() {
    return global_table.list;
}
TempEntry* Temporaries() {
    return temp_list;
}
ConstantEntry* Constants() {
    return constant_list;
}
TextConstant* TextConstants() {
    return text_list;
}

int ClassIndexOf(const SymbolEntry* s) {
    switch (ClassOf(s)) {
        case SY_CONSTANT:
            return 0;
        case SY_COMMON:
            return 15;
        case SY_SUBPROGRAM:
            if (s->flags & (SP_INTRINSIC | SP_INTRINSIC_USED)) return 14;
            switch (s->flags & SP_KIND_MASK) {
                case SP_STATEMENT_FUNCTION:
                    return 1;
                case SP_SUBROUTINE:
                    return 2;
                case SP_REMOTE_BLOCK:
                    return 3;
                case SP_FUNCTION:
                    return 4;
                case SP_BLOCK_DATA:
                    return 5;
                case SP_PROGRAM:
                    return 6;
                default:
                    return 13;
            }
        default:
            // The order of the tests decides where several properties meet: a dummy array counts
            // as a dummy (8) and an array in COMMON as an array (10), whereas an allocatable array
            // gives 19 whatever else holds. A plain variable falls through to 7.
            if (s->typeBits & TB_ALLOCATABLE && (s->flags & VR_ARRAY)) return 19;
            if (s->flags & VR_DUMMY) return 8;
            if (s->flags & VR_ARRAY) return 10;
            if (s->flags & VR_IN_COMMON) return 11;
            if (s->flags & VR_EQUIVALENCED) return 16;
            return 7;
    }
}

std::string SymbolName(const SymbolHead* s) {
    if (!s || IsTemp(s)) return "";
    return std::string(static_cast<const SymbolEntry*>(s)->name, s->nameLength);
}
