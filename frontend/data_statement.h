// The DATA statement and the initial values that a type or RECORD
// statement gives between slashes after a name.  Both become a DATA block
// of the intermediate code: the variable lists as DATA targets, then,
// once the whole statement is known to be sound, the constant lists.  The
// replay turns the block into static data; it also counts the constants
// against the targets and checks their types, which the front end cannot
// do before implied DOs and repeat counts are expanded.
#pragma once

struct SymbolEntry;

// DATA nlist /clist/ [[,] nlist /clist/]...
void ProcData();

// name /clist/ in a type or RECORD statement: CurrentItem is on the slash
// after the name's declarator; it is left on the item after the closing
// slash.
void CompileInitialValue(SymbolEntry* symbol);
