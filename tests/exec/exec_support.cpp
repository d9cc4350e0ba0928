// The execution suite's bookkeeping.
#include "exec/exec_support.h"

#include <sstream>

#include "loader/harness/result_compare.h"
#include "tests/runtime/output_compare.h"

namespace exec {

// Built on the first call and shared by reference after that. A set's name must be one word of
// letters, digits and underscores: it ends gtest's parameter names and is the second word of an
// expected-failures key.
const std::vector<OptionSet>& OptionSets() {
    // FPC against gfortran's SSE arithmetic exactly; the x87 builds keep
    // extended intermediates, so a few units in the last place.
    static const std::vector<OptionSet> sets = {
        {"od_fpc", {"-od", "-fpc"}, "FPC", 0},         {"od_fpi", {"-od", "-fpi"}, "FPI", 4},
        {"od_fpi87", {"-od", "-fpi87"}, "FPI87", 4},   {"default_fpc", {"-fpc"}, "FPC", 0},
        {"default_fpi", {"-fpi"}, "FPI", 4},           {"default_fpi87", {"-fpi87"}, "FPI87", 4},
    };
    return sets;
}

std::string GfortranSource(const std::string& source) {
    std::istringstream in(source);
    std::string line, out;
    bool replace = false;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("CGF", 0) == 0) {
            // Three blanks take the place of the three letters "CGF", so the text stays in its
            // fixed-form columns: "CGF   REAL" becomes REAL in column 7.
            out += "   " + line.substr(3) + "\n";
            replace = true;
            continue;
        }
        // One ordinary line is dropped after a replacement. Several CGF lines in a row are all
        // written, yet together they replace just one line.
        if (!replace) out += line + "\n";
        replace = false;
    }
    return out;
}

std::map<std::string, std::string> ParseExpectedFailures(const std::string& text) {
    std::map<std::string, std::string> list;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        // The comment goes first, so a colon inside it cannot make an entry. It also means that no
        // symptom can contain "#".
        if (hash != std::string::npos) line.resize(hash);
        // The first colon ends the key and later ones belong to the symptom: "calls od_fpc: N:
        // ours 1" gives the symptom "N: ours 1".
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream key(line.substr(0, colon));
        std::string program, set;
        // Extraction skips runs of blanks, so the rebuilt key has exactly one between its two
        // words. A key with fewer than two words drops the line.
        if (!(key >> program >> set)) continue;
        size_t start = line.find_first_not_of(' ', colon + 1);
        // A repeated key keeps its last symptom. Blanks before the symptom go, those after it
        // stay, and a missing symptom is stored as an empty string.
        list[program + " " + set] = start == std::string::npos ? "" : line.substr(start);
    }
    return list;
}

namespace {

// A loader's own failure (load error, checks after the call, missing
// external, fault, time-out, a stand-in's check): its report says where.
bool LoaderFailed(int status) { return status >= 249 && status <= 254; }

std::string LoaderFailure(int status, const std::string& err) {
    return "nuxrun failed with status " + std::to_string(status) + ":\n" + err;
}

// Formatted files are lines of text; unformatted ones hold record lengths
// and binary values, which compare byte for byte.
bool IsText(const std::string& bytes) {
    // Newline is the only control character allowed, so a tab or carriage return makes the file
    // binary; an empty file counts as text.
    for (unsigned char c : bytes)
        if ((c < 0x20 && c != '\n') || c >= 0x7f) return false;
    return true;
}

std::string CompareFile(const std::string& ours, const std::string& theirs, uint32_t ulps) {
    // One non-text byte on either side sends both files to the exact comparison, where ulps plays
    // no part.
    if (IsText(ours) && IsText(theirs)) return rt::CompareOutput(ours, theirs, int(ulps));
    size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
    // When one file is a prefix of the other, the offset reported is the shorter length: 4 for
    // files of 4 and 6 bytes that start alike.
    if (at == ours.size() && at == theirs.size()) return "";
    return "bytes differ from offset " + std::to_string(at) + " (ours " +
           std::to_string(ours.size()) + " bytes, gfortran " + std::to_string(theirs.size()) + ")";
}

}  // namespace

std::vector<std::string> CompareIoRuns(const IoRun& ours, const IoRun& theirs, uint32_t ulps) {
    // Only the status tells a loader failure from the program's own ending, so a test program must
    // not itself exit with 249 to 254.
    if (LoaderFailed(ours.status)) return {LoaderFailure(ours.status, ours.err)};
    // The order of the checks matters to the caller: Verdict takes the first message as the
    // symptom for the list.
    std::vector<std::string> out;
    if (ours.status != theirs.status)
        out.push_back("exit status: ours " + std::to_string(ours.status) + ", gfortran " +
                      std::to_string(theirs.status));
    if (std::string m = rt::CompareOutput(ours.out, theirs.out, int(ulps)); !m.empty())
        out.push_back("standard output: " + m);
    for (const auto& [name, bytes] : theirs.files) {
        auto mine = ours.files.find(name);
        if (mine == ours.files.end())
            out.push_back("file " + name + ": written by gfortran's build only");
        else if (std::string m = CompareFile(mine->second, bytes, ulps); !m.empty())
            out.push_back("file " + name + ": " + m);
    }
    // The loop above walks gfortran's files and cannot see a name that only our run wrote, hence
    // this second pass.
    for (const auto& [name, bytes] : ours.files)
        if (!theirs.files.count(name)) out.push_back("file " + name + ": written by ours only");
    for (const std::string& name : ours.scratch_left)
        out.push_back("scratch file left behind: " + name);
    return out;
}

std::vector<std::string> CompareRuns(const std::string& source, const Run& ours,
                                     const Run& theirs, uint32_t ulps) {
    namespace rc = result_compare;
    if (LoaderFailed(ours.status)) return {LoaderFailure(ours.status, ours.err)};
    std::vector<std::string> out;
    // A differing STOP code does not end the comparison; the values in the block are still
    // compared below.
    if (ours.status != theirs.status)
        out.push_back("STOP code: ours " + std::to_string(ours.status) + ", gfortran " +
                      std::to_string(theirs.status));
    // The layout is read from the program's own "C RESULT" comments, and the same one is applied
    // to both blocks.
    std::vector<rc::Field> layout = rc::ParseLayout(source);
    for (std::string& m : rc::CompareBlocks(layout, rc::ParseBlock(ours.err, "RESULT"),
                                            rc::ParseBlock(theirs.err, "RESULT"), ulps))
        out.push_back(std::move(m));
    return out;
}

}  // namespace exec
