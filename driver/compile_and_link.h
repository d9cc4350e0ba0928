// The compile and link run: each source through nux386, the linker
// directive file completed, zlink started on it and, for CodeView, squish
// on the executable.
#pragma once

#include <string>

// Results of compile_and_link.
enum : int { kRunDone = 0, kCompilerNotStarted = 1, kRunFailed = 2 };

int compile_and_link();
// Fills `path` with the full path of `program_file` on PATH, else prints
// "Unable to find" and ends the run.
void find_program(const char* program_file, std::string* path);
void add_object_file(const std::string& object_name);
std::string directory_part(const std::string& path);
// With a name, starts a search for it and gives the first match; with
// null, the next match; with "", ends the search.  False when there is
// none; a search that cannot start is reported.
bool next_source_match(const char* name, std::string* match);
// The file line's name for an object name under the /fo= template.
std::string TemplateObjectPath(const std::string& object_template, const std::string& object_name);
// Frees the list of object names.
void FreeObjectNames();
