// Statement labels through the real program: definitions, duplicates and
// zero labels, and each program unit's labels of its own.  The rules of
// references come with the statements that refer to labels; until then
// tests/unit/statement_labels_test.cpp checks them in the same process.
#include <gtest/gtest.h>

#include "e2e/expectations.h"
#include "support/run_program.h"

namespace {
const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/labels/";
}  // namespace

TEST(Labels, DefinitionsInEachUnit) {
    expectations::CompileAndCheck("definitions.for", ReadTextFile(kFixtures + "definitions.for"));
}

TEST(Labels, UnreachableAfterABranch) {
    expectations::CompileAndCheck("unreachable.for", ReadTextFile(kFixtures + "unreachable.for"),
                                  {"-noreference"});
}
