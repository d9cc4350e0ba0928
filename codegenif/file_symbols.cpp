// The file's global symbols; see file_symbols.h.
#include "codegenif/file_symbols.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "frontend/symbol_table.h"

namespace {

// Owns the bytes of each copied symbol; `symbols` holds typed pointers into the same blocks at the
// same index, so the two are filled and cleared together.
std::vector<std::unique_ptr<uint8_t[]>> records;
std::vector<SymbolEntry*> symbols;

}  // namespace

void RecordFileSymbols() {
    FreeFileSymbols();
    // The global list is newest first; the copies are kept in file order.
    std::vector<const SymbolHead*> globals;
    for (const SymbolHead* s = GlobalSymbols(); s; s = s->next) globals.insert(globals.begin(), s);
    for (const SymbolHead* s : globals) {
        const auto* entry = static_cast<const SymbolEntry*>(s);
        size_t name_at = static_cast<size_t>(reinterpret_cast<const char*>(entry->name) -
                                             reinterpret_cast<const char*>(entry));
        // The name can run past the end of the struct, so the copy is sized by its length: a
        // 40-character name needs name_at + 40 bytes. Shorter names still copy the whole declared
        // field.
        size_t bytes = name_at + std::max<size_t>(s->nameLength, sizeof entry->name);
        auto copy = std::make_unique<uint8_t[]>(std::max(bytes, sizeof(SymbolEntry)));
        std::memcpy(copy.get(), s, bytes);
        auto* symbol = reinterpret_cast<SymbolEntry*>(copy.get());
        // The copy must not lead back into the live global list, nor keep its handle or storage
        // word.
        symbol->next = nullptr;
        symbol->handle = 0;
        symbol->storage = 0;
        symbols.push_back(symbol);
        // Moving the owner leaves the heap block in place, so the pointer just stored stays valid.
        records.push_back(std::move(copy));
    }
}

void FreeFileSymbols() {
    symbols.clear();
    records.clear();
}

const std::vector<SymbolEntry*>& FileSymbols() {
    return symbols;
}

SymbolEntry* FileCommonBlock(const SymbolEntry* block) {
    std::string name = SymbolName(block);
    // The class test keeps a subprogram of the same name from matching.
    for (SymbolEntry* s : symbols)
        if (ClassOf(s) == SY_COMMON && SymbolName(s) == name) return s;
    return nullptr;
}
