// ALLOCATE and DEALLOCATE through the real program.  The stream fixture
// carries its extension messages and has a golden stream (every specifier
// combination, both orders of the two clauses); regenerate it with
// NUX_UPDATE_GOLDEN=1 and review the diff.  The messages fixture carries
// the diagnostics beside the lines that cause them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/ic_golden.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/allocate/";

expectations::Compiled CompileFixture(const std::string& name,
                                      const std::vector<std::string>& options = {}) {
    std::string file = name + ".for";
    return expectations::CompileAndCheck(file, ReadTextFile(kFixtures + file), options);
}

// The fixture allocates its arrays without using them: no unreferenced
// warnings (-nor).
TEST(Allocate, StreamFixtureIsCleanAndItsStreamMatches) {
    expectations::Compiled c = CompileFixture("streams", {"-ext", "-nor"});
    EXPECT_EQ(c.run.status, 0) << c.run.out;
    std::string dir = ExpectIcGolden(kFixtures, "streams");
    RunResult d = RunIcDump(dir, "streams.for");
    EXPECT_EQ(d.out.find("fault:"), std::string::npos) << d.out;
}

// The replay reads LOCATION before STAT whatever the source's order.
TEST(Allocate, ClauseOrderLeavesTheStreamAlone) {
    const char* clauses[] = {"LOCATION=L + 4, STAT=I", "STAT=I, LOCATION=L + 4"};
    std::string streams[2];
    for (int i = 0; i < 2; ++i) {
        std::string dir = MakeTempDir();
        WriteTextFile(dir + "/order.for", std::string("      REAL A(:)\n"
                                                      "      INTEGER I, L\n"
                                                      "      L = 0\n"
                                                      "      ALLOCATE (A(10), ") +
                                              clauses[i] + ")\n      END\n");
        RunResult r = RunIcDump(dir, "order.for");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        streams[i] = r.out;
    }
    EXPECT_NE(streams[0].find("flags=0xc"), std::string::npos) << streams[0];
    EXPECT_EQ(streams[0], streams[1]);
}

TEST(Allocate, MessagesBesideTheLines) {
    expectations::Compiled c = CompileFixture("messages", {"-nowa"});
    EXPECT_NE(c.run.status, 0);
}

}  // namespace
