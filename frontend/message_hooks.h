// The three message hooks of the front end (open, fetch, close) over the
// message-resource reader.
#pragma once

#include <string>

void InstallMessageHooks();
extern void (*MessageOpenHook)(const char* program_path);
// Raw text of message n (begins with a blank); false when unavailable.
extern bool (*MessageFetchHook)(unsigned number, std::string* text);
extern void (*MessageCloseHook)();
