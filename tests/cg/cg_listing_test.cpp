// FORTRAN sources through the front end, the layer and the real core (the
// cg_listing tool): at the default options, OD, OL, OT and OS each
// routine's listing must match the source's .out file (regenerate.sh
// rewrites them).
#include <gtest/gtest.h>

#include <string>

#include "tests/cg/fixture_files.h"

namespace {

// The tool's output from its listing on.
std::string ListingOf(const std::string& options, const std::string& source) {
    int status = 0;
    std::string out = CommandOutput(std::string("cd ") + CG_FORTRAN_DIR + " && " + CG_LISTING_PATH +
                                        " " + options + " " + source,
                                    &status);
    EXPECT_EQ(status, 0) << source << " " << options;
    size_t at = out.find("-- listing\n");
    return at == std::string::npos ? out : out.substr(at);
}

TEST(CgListing, FortranSourcesMatchTheirListingsAtEveryOptionSet) {
    std::vector<std::string> sources = FixtureNames(CG_FORTRAN_DIR, ".for");
    ASSERT_FALSE(sources.empty());
    for (const std::string& source : sources) {
        std::string expected = ReadFixtureFile(std::string(CG_FORTRAN_DIR) + "/" +
                                               source.substr(0, source.size() - 4) + ".out");
        std::string actual;
        for (const char* options : {"", "/od", "/ol", "/ot", "/os"})
            actual += std::string("== options ") + options + "\n" + ListingOf(options, source);
        EXPECT_EQ(actual, expected) << source;
    }
}

}  // namespace
