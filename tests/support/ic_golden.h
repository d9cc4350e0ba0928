// Golden intermediate-code streams for the end-to-end tests: a fixture
// NAME.for is compiled by ic_dump (the compiler with a hook that prints
// each unit's stream decoded and checks it) and the output compared with
// NAME.ic beside it.  NUX_UPDATE_GOLDEN=1 rewrites the goldens instead;
// review the diff.  Only for test programs that know IC_DUMP_PATH.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_program.h"

// Runs ic_dump in dir with TMP pointing there, quiet and without warnings.
inline RunResult RunIcDump(const std::string& dir, const std::string& source,
                           const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{IC_DUMP_PATH, "-q", "-nowa"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(source);
    return RunProgram(argv, {{"TMP", dir}}, dir);
}

// Runs ic_dump on a source that compiles clean in dir and checks that the
// validator took every unit's stream; returns the run for further checks.
inline RunResult ExpectValidStreams(const std::string& dir, const std::string& source,
                                    const std::vector<std::string>& extra = {}) {
    RunResult r = RunIcDump(dir, source, extra);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("fault:"), std::string::npos) << r.out;
    return r;
}

// Compiles fixtures + name + ".for" in a scratch directory and checks the
// decoded streams against the golden; returns the directory.
inline std::string ExpectIcGolden(const std::string& fixtures, const std::string& name) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/" + name + ".for", ReadTextFile(fixtures + name + ".for"));
    RunResult r = RunIcDump(dir, name + ".for");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string golden = fixtures + name + ".ic";
    if (std::getenv("NUX_UPDATE_GOLDEN")) WriteTextFile(golden, r.out);
    EXPECT_EQ(r.out, ReadTextFile(golden));
    return dir;
}
