// The execution suite's bookkeeping: the option sets, the source as
// gfortran gets it, the list of expected failures, and the verdict on one
// run of ours against gfortran's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace exec {

struct OptionSet {
    std::string name;                   // in test names and messages: "od_fpc"
    std::vector<std::string> options;   // nux386's
    std::string fpu;                    // nuxrun's -f
    uint32_t ulps;                      // tolerance against gfortran's SSE build
};

const std::vector<OptionSet>& OptionSets();

// gfortran's text of a program: a comment line "CGF" followed by text
// replaces the next line (columns kept), for declarations the two
// compilers spell differently.
std::string GfortranSource(const std::string& source);

// "program option_set: symptom" per line; "#" starts a comment.  Keyed
// by "program option_set".
std::map<std::string, std::string> ParseExpectedFailures(const std::string& text);

struct Run {
    int status = 0;     // exit status
    std::string err;    // standard error: the block, STOP text, reports
};

// What differs between our run and gfortran's, one message each: the exit
// status (a loader's failure report quoted whole), then the block's
// elements.  Empty when they agree.
std::vector<std::string> CompareRuns(const std::string& source, const Run& ours,
                                     const Run& theirs, uint32_t ulps);

// A run of a program that prints and uses files: what it left behind.
struct IoRun {
    int status = 0;
    std::string out;                           // standard output
    std::string err;                           // standard error (our failure reports)
    std::map<std::string, std::string> files;  // written in its directory, by name
    std::vector<std::string> scratch_left;     // left in its temporary directory
};

// What differs between our run and gfortran's: a loader's failure quoted
// whole, else the exit status, standard output and each file (text by
// lines and list-directed values within ulps, other bytes exactly), and a
// scratch file left behind.  Empty when they agree.
std::vector<std::string> CompareIoRuns(const IoRun& ours, const IoRun& theirs, uint32_t ulps);

}  // namespace exec
