// Reader of the message-resource block appended to a program file: a
// directory of typed, numbered resources with language variants, of which
// the programs use the string tables.
#pragma once

#include <cstddef>

// Opens the program file, finds the block from its end, reads the directory
// and chooses the language.  Returns the language offset (16000 times the
// language index), or -1 when the file or the block cannot be read; texts
// then come back empty.
int OpenMessageResource(const char* path);
// Copies string number + language offset into buffer (at most length - 1
// characters, then a NUL).  False when the block is not ready or the string
// does not exist.
bool LoadMessageString(unsigned number, char* buffer, size_t length);
void CloseMessageResource();
// 0 English, 1 Japanese (ZLANG, else the code page).
int ChooseLanguage();
