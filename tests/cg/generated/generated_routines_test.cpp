// Seeded random routines as Gen scripts, through the pipeline at OD, the
// default options, OL, OT and OS, with and without a small ZCGMEMORY: every run
// ends with nothing allocated, reports no internal error, and every label
// that a jump or branch of the listing names is placed in the listing (so
// no block is lost when routines go out in prefixes or block by block);
// each routine that passes the pipeline whole means the same after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/cg/back_end_standin.h"
#include "tests/cg/interp/pipeline_pairs.h"
#include "tools/gen_script.h"

namespace {

// Routine declares a sym for each of these four names and draws an index with rng() % 4, so a
// change to the list has to change the sym lines and the modulus as well.
const char* const kVars[] = {"X", "Y", "Z", "W"};

// Returns one random expression tree as script text. depth bounds the nesting: at 0 only the two
// leaf forms can be picked, above 0 a leaf may still end a branch early. With depth 3 the deepest
// leaf therefore sits three operators down. None of the operators divides, so a constant of 0
// cannot make the interpreter stop on a division.
std::string Expression(std::mt19937& rng, int depth) {
    std::uniform_int_distribution<int> pick(0, depth > 0 ? 5 : 1);
    switch (pick(rng)) {
        case 0:
            return "#" + std::to_string(rng() % 100) + ":5";
        case 1:
            return std::string("(O_POINTS:5 ") + kVars[rng() % 4] + ":5)";
        case 2:
            return "(O_PLUS:5 " + Expression(rng, depth - 1) + " " + Expression(rng, depth - 1) +
                   ")";
        case 3:
            return "(O_TIMES:5 " + Expression(rng, depth - 1) + " " + Expression(rng, depth - 1) +
                   ")";
        case 4:
            return "(O_MINUS:5 " + Expression(rng, depth - 1) + " " + Expression(rng, depth - 1) +
                   ")";
        default:
            return "(O_UMINUS:5 " + Expression(rng, depth - 1) + ")";
    }
}

// Writes a whole script: symbols, labels, random statements, then the return. Only the seed feeds
// the generator; switches and memory are just copied into the text. The fifteen runs of one seed
// thus compile the same statements and differ in options and limit alone.
std::string Routine(uint32_t seed, const std::string& switches, const std::string& memory) {
    std::mt19937 rng(seed);
    std::ostringstream s;
    // An empty memory string leaves the env line out, which is how the caller asks for a run
    // without a limit.
    if (!memory.empty()) s << "env ZCGMEMORY " << memory << "\n";
    s << "GenInit " << switches << " 3\nsym S\nsym X\nsym Y\nsym Z\nsym W\nsym F\n"
      << "GenStart\nGenBeginProc S 5\n";
    // From 4 to 9 labels, all created before the first statement, so a jump may name a label that
    // is placed later or one already passed, which makes a loop.
    int labels = 4 + static_cast<int>(rng() % 6);
    for (int l = 0; l < labels; ++l) s << "l" << l << " = GenNewLabel\n";
    // Both the number of labels placed and the number of the next one: labels go out in ascending
    // order and never twice.
    int placed = 0;
    int statements = 20 + static_cast<int>(rng() % 60);
    for (int i = 0; i < statements; ++i) {
        // Eleven equally likely draws; assignments take three of them, so they are the commonest
        // statement, and 10 goes to the default.
        switch (rng() % 11) {
            case 0:
            case 1:
            case 2:
                s << "GenEvalStatement (O_GETS:5 " << kVars[rng() % 4] << ":5 "
                  << Expression(rng, 3) << ")\n";
                break;
            case 3:
                s << "GenControl O_IF_TRUE (O_GT:5 " << Expression(rng, 2) << " "
                  << Expression(rng, 1) << ") l" << rng() % labels << "\n";
                break;
            case 4:
                // Once the labels have run out this draw writes nothing, so a routine can have
                // fewer statements than the count drawn.
                if (placed < labels) s << "GenControl O_LABEL none l" << placed++ << "\n";
                break;
            case 5: {
                s << "c = GenInitCall F:21 5 none\nGenAddParm c " << Expression(rng, 2)
                  << " 5\na = GenAssign " << kVars[rng() % 4] << ":5 c 5\nGenEvalStatement a\n";
                break;
            }
            case 6: {
                s << "s = GenSelectInit\n";
                int cases = 1 + static_cast<int>(rng() % 10);
                // Case values are neither sorted nor always distinct: case 1 with factor 6 and
                // case 2 with factor 3 both give 6. Case 0 is 0 whatever the factor.
                for (int c = 0; c < cases; ++c)
                    s << "GenSelectCase s l" << rng() % labels << " " << c * (1 + rng() % 40)
                      << "\n";
                // Half of the selects get no label for the remaining values.
                if (rng() % 2) s << "GenSelectOther s l" << rng() % labels << "\n";
                s << "GenSelect s " << Expression(rng, 1) << "\n";
                break;
            }
            case 7:
                s << "f = GenFlowOp " << (rng() % 2 ? "O_FLOW_AND" : "O_FLOW_OR") << " (O_LT:5 "
                  << Expression(rng, 1) << " " << Expression(rng, 1) << ") (O_NE:5 "
                  << Expression(rng, 1) << " #0:5)\nGenControl O_IF_FALSE f l" << rng() % labels
                  << "\n";
                break;
            case 8:
                s << "k = GenChoose (O_GE:5 " << Expression(rng, 1) << " #10:5) "
                  << Expression(rng, 2) << " " << Expression(rng, 2) << " 5\na = GenAssign "
                  << kVars[rng() % 4] << ":5 k 5\nGenEvalStatement a\n";
                break;
            case 9:
                // The three labels are drawn independently and may coincide. A label is placed
                // right after the branch while any is left, so that the statements that follow can
                // still be reached by a jump.
                s << "GenSignBranch " << Expression(rng, 2) << " l" << rng() % labels << " l"
                  << rng() % labels << " l" << rng() % labels << "\n";
                if (placed < labels) s << "GenControl O_LABEL none l" << placed++ << "\n";
                break;
            default:
                // Only a third of these draws write the jump, about one statement in 33, which
                // limits how much code ends up behind a goto.
                if (rng() % 3 == 0) s << "GenControl O_GOTO none l" << rng() % labels << "\n";
                break;
        }
    }
    while (placed < labels) s << "GenControl O_LABEL none l" << placed++ << "\n";
    // The loop above has placed the labels that the statements left over, so no jump in the script
    // lacks a target.
    s << "GenReturnValue (O_POINTS:5 X:5) 5\nGenStop\nGenFini\n";
    return s.str();
}

// Labels named by jumps, branches and switches, and the labels placed.
void CheckLabels(const std::string& where) {
    std::set<std::string> placed, named;
    std::regex label("L[0-9]+");
    for (const std::string& line : standin::Listing()) {
        // Must come before the next test, since back() on an empty string is undefined.
        if (line.empty()) continue;
        // A placing line starts with L and ends with a colon; the name is cut at the first bracket
        // or colon, so "L7(2):" would count as L7.
        if (line[0] == 'L' && line.back() == ':') {
            placed.insert(line.substr(0, line.find_first_of("(:")));
            continue;
        }
        if (line.find("jmp") == std::string::npos && line.find(" then ") == std::string::npos &&
            line.find("switch") == std::string::npos)
            continue;
        // One line may name several labels, as a switch does, so all matches are taken. The check
        // goes one way: a label that is placed but never named is no failure.
        for (std::sregex_iterator m(line.begin(), line.end(), label), end; m != end; ++m)
            named.insert(m->str());
    }
    for (const std::string& name : named) EXPECT_TRUE(placed.count(name)) << where << ": " << name;
}

// Runs each seed under five option sets and three memory settings, 600 scripts for 40 seeds, and
// checks each report and listing before the next script starts.
TEST(GeneratedRoutines, EveryOptionSetAndMemoryLimitKeepsEveryBlock) {
    // CG_GENERATED_SEEDS runs more seeds than the 40 of the suite.
    const char* more = getenv("CG_GENERATED_SEEDS");
    // Text that is no number reads as 0. At least six seeds are needed for the test to pass,
    // because a seed adds at most 15 to in_pieces and the total has to exceed 80.
    uint32_t seeds = more != nullptr ? static_cast<uint32_t>(strtoul(more, nullptr, 10)) : 40;
    int in_pieces = 0;
    int compared = 0;  // routines run in the interpreter before and after
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        // Switch word, target switch word and percentage: OD, the default,
        // OL, OT, OS.
        for (const char* switches : {"0x80000000 0 50", "0x24000000 0 50", "0x24400000 0 50",
                                     "0x24000000 0 0", "0x24000000 0 100"}) {
            for (const char* memory : {"", "8", "64"}) {
                std::string script = Routine(seed, switches, memory);
                // Collecting is switched on just around the run, and the pairs gathered are
                // compared below.
                interp::CollectPipelinePairs(true);
                std::string report = RunGenScript(script);
                interp::CollectPipelinePairs(false);
                std::string where = "seed " + std::to_string(seed) + " switches " + switches +
                                    " ZCGMEMORY " + memory;
                compared += interp::ExpectSameMeaning(where, report);
                EXPECT_NE(report.find("-- live allocations at GenFini: 0\n"), std::string::npos)
                    << where << "\n"
                    << report;
                EXPECT_EQ(report.find("\n11 "), std::string::npos) << where << "\n" << report;
                EXPECT_EQ(report.find("error:"), std::string::npos) << where << "\n" << report;
                CheckLabels(where);
                // Stops at the first failing run, so the output names one seed and option set; the
                // totals at the end are then skipped.
                if (::testing::Test::HasFailure()) return;
                // Adds one for a run whose report has a line starting with 8, however many such
                // lines there are.
                in_pieces += report.find("\n8 ") != std::string::npos;
            }
        }
    }
    // The small limits did send routines out in pieces.
    EXPECT_GT(in_pieces, 80);
    // Without this the test would also pass if no routine had ever been compared.
    EXPECT_GT(compared, 0);
    RecordProperty("compared", compared);
}

}  // namespace
