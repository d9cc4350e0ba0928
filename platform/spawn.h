// Starting other programs, as the driver needs it: finding a program on
// PATH and running it to its end.  Stand-ins for the DOS program search and
// the load-and-execute service with its wait for the child's status.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Longest full path of a program that the driver's buffers hold.
constexpr size_t kMaxProgramPath = 143;

// Looks for `file_name` ("nux386.exe") in the directories of PATH, split at
// ":" with double quotes ignored; an empty element is skipped, so the
// current directory is never searched by accident.  In each directory an
// executable regular file of the name is taken, else one of the name
// without ".exe".  A directory whose full path would be longer than
// kMaxProgramPath is skipped.  False when nothing is found.
bool FindProgramOnPath(const char* file_name, std::string* full_path);

struct SpawnResult {
    bool started = false;  // false: the program could not be started at all
    bool exited = false;   // it ended through exit (else by a signal)
    int status = 0;        // exit status, or the signal number
};

// Runs `path` with the arguments (the first is the program's name), waits
// for it and returns how it ended.  A CR or LF in an argument is passed as a
// blank, as a DOS command tail cannot hold one.
SpawnResult SpawnAndWait(const std::string& path, const std::vector<std::string>& args);

}  // namespace plat
