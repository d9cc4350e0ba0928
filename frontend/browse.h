// The browse-information generator: during the checking pass it describes
// the source file for a source browser (program units, entries, COMMON
// blocks, namelists, variables, constants, parameters and their types, with
// declaration lines and every reference by line) as DWARF sections built by
// the DWARF writer library, and writes them at the end of the file into an
// ELF32 file named after the source with the extension "mbr".  It runs only
// when the browse bit of the general option word is set; no option of the
// table sets it.
#pragma once

#include <cstdint>

struct SymbolHead;
struct SymbolEntry;
struct NamelistGroup;

// Per pass over the file: library start-up (only in the checking pass), and
// the end: the compile unit is ended and the browse file written.
void BrowseBegin();
void BrowseFinish();
// After a pass was abandoned (a fatal error left the statement loop): drops
// everything without writing a file.
void BrowseAbandon();
// The current source file changed: file start, start and end of an INCLUDE
// file.
void BrowseSourceFile();

// Per unit.  BrowseClearUnit clears the unit's state as the unit begins.
void BrowseClearUnit();
// PROGRAM, SUBROUTINE and FUNCTION: the unit's subprogram entry; the dummies
// (null entries stand for alternate returns) become its formal parameters
// when the declarations end.
void BrowseUnitBegin(SymbolEntry* unit, SymbolEntry* const* dummies, int dummy_count);
// BLOCK DATA: a lexical block named after the unit.
void BrowseBlockDataBegin(SymbolEntry* unit);
// End of the unit's declarations (the storage layout): FUNCTION result
// type, formal parameters, the references held back until then.
void BrowseDeclarationsEnd();
// Unit end: closes what is still open.  Reads no symbol: the unit's symbols
// may be released already.
void BrowseUnitEnd();
// ENTRY (with its dummies) and REMOTE BLOCK (without).
void BrowseEntry(SymbolEntry* entry, SymbolEntry* const* dummies, int dummy_count);
// END BLOCK: closes the remote block.
void BrowseBlockEnd();
// After the body of a statement function.
void BrowseStatementFunctionEnd(SymbolEntry* function);
// COMMON layout: the block, each member in order, the block's end.
void BrowseCommonBegin(SymbolEntry* block);
void BrowseCommonMember(SymbolEntry* member);
void BrowseCommonEnd();
// A NAMELIST group used in an I/O statement.
void BrowseNamelist(NamelistGroup* group);
// A use of a name: describes it on first sight, then records the reference
// at the current statement position.
void BrowseReference(SymbolHead* symbol);
// The analyser holds its symbols const; the browse slot is ours to set.
inline void BrowseReference(const SymbolHead* symbol) {
    BrowseReference(const_cast<SymbolHead*>(symbol));
}
