// The DOS directory search by pattern ("find first", "find next"), and the
// file services the driver needs besides those of platform.h: a file made
// under a fresh unique name, and renaming.
#pragma once

#include <string>

namespace plat {

// Starts a search for `pattern` ("\" separates directories; "*" and "?" in
// the last component match as DOS matches them, name and extension apart).
// A pattern that names a directory stands for all files in it.  Matches
// come sorted by name.  Skipped are entries that are not regular files,
// hidden ones (a leading "."), and names holding a blank, a control
// character or a capital letter, which DOS never returns.  Gives the first
// match's name (no directory); false when the directory cannot be read or
// nothing matches.
bool FindFirstFile(const char* pattern, std::string* name);
// The next match of the search; false at its end.
bool FindNextFile(std::string* name);
// Ends the search.
void EndFileSearch();

// Whether `name` matches the DOS pattern `pattern` (one component each).
bool MatchesDosPattern(const std::string& pattern, const std::string& name);

// Creates a new file in the current directory exclusively (O_EXCL, mode
// 0600, never through a symlink) under a name made of `prefix`, six random
// characters and `suffix`.  Returns the handle and sets `name`, or -1.
int CreateUniqueFile(const char* prefix, const char* suffix, std::string* name);

// Renames a file, replacing whatever has the new name (a file or a link:
// the link itself, never its target).  0 on success, -1 otherwise.
int RenameFile(const char* from, const char* to);

// Removes `name` should SIGINT, SIGTERM or SIGHUP end the program before
// ForgetFileOnSignal; the signal then ends it as it would have.
void RemoveFileOnSignal(const std::string& name);
void ForgetFileOnSignal();

}  // namespace plat
