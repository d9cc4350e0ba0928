// Compiler directive lines through the real compiler: which lines a
// conditional lets through (the X_ names of the statements that reach the
// listing), which directive lines are listed, the CO-07 and CO-08 errors
// with their lines, the predefined macros and INCLUDE directives.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/directives/";

using Names = std::vector<std::string>;

// The X_ names in a text, in order.
Names NamesIn(const std::string& text) {
    Names names;
    for (size_t at = text.find("X_"); at != std::string::npos; at = text.find("X_", at)) {
        size_t end = at + 2;
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        names.push_back(text.substr(at, end - at));
        at = end;
    }
    return names;
}

// "line CO-nn" for each "name(line): *ERR* CO-nn ..." of the terminal; the
// line is "-" for a message without one.
Names DirectiveErrors(const std::string& out) {
    Names errors;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        size_t at = l.find("*ERR* CO-");
        if (at == std::string::npos) continue;
        size_t open = l.find('('), close = l.find("): ");
        std::string line =
            open < close && close + 3 == at ? l.substr(open + 1, close - open - 1) : "-";
        errors.push_back(line + " " + l.substr(at + 6, 5));
    }
    return errors;
}

struct Compiled {
    RunResult run;
    std::string listing;
    Names names;        // X_ names in the listing
    Names diagnostics;  // CO errors
};

// Compiles the fixtures (the first is the source) in a scratch directory
// with a listing.
Compiled Compile(const std::vector<std::string>& files, std::vector<std::string> options = {}) {
    std::string dir = MakeTempDir();
    for (const std::string& f : files) WriteTextFile(dir + "/" + f, ReadTextFile(kFixtures + f));
    options.push_back("-list");
    options.push_back(files[0]);
    Compiled c;
    c.run = RunCompiler(options, {}, dir);
    std::string listing = dir + "/" + files[0].substr(0, files[0].rfind('.')) + ".lst";
    if (FileExists(listing)) c.listing = ReadTextFile(listing);
    c.names = NamesIn(c.listing);
    c.diagnostics = DirectiveErrors(c.run.out);
    return c;
}

TEST(Directives, ChoosesOneBranchByTheDefinedMacros) {
    struct Case {
        std::vector<std::string> options;
        Names compiled;
    };
    const Case cases[] = {
        {{}, {"X_1ELSE", "X_2NOTB"}},
        {{"-define=A"}, {"X_1A", "X_2A"}},
        {{"-define=B"}, {"X_1B", "X_2ELSE"}},
        {{"-define=A", "-define=B"}, {"X_1A", "X_2A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        Compiled r = Compile({"branches.for"}, c.options);
        EXPECT_EQ(r.names, c.compiled);
        EXPECT_EQ(r.diagnostics, Names{}) << r.run.out;
    }
}

TEST(Directives, PredefinedMacrosFollowTheOptions) {
    struct Case {
        std::vector<std::string> options;
        Names compiled;
    };
    const Case cases[] = {
        {{}, {"X_386", "X_FPI"}},  // in-line 80x87 code by default
        {{"-sc"}, {"X_386", "X_FPI", "X_SC"}},
        {{"-fpc"}, {"X_386"}},  // floating-point calls only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        Compiled r = Compile({"predefined.for"}, c.options);
        EXPECT_EQ(r.names, c.compiled);
    }
}

// Nested conditionals in a branch dropped after an earlier branch was
// compiled stay dropped, whatever their own condition says.
TEST(Directives, LaterBranchesStayDroppedAfterATakenOne) {
    Compiled r = Compile({"taken_branch.for"});
    EXPECT_EQ(r.names, (Names{"X_A", "X_A2", "X_A2_C", "X_END"}));
    EXPECT_EQ(r.diagnostics, Names{}) << r.run.out;
}

TEST(Directives, MacroNamesIgnoreCase) {
    Compiled r = Compile({"case.for"});
    EXPECT_EQ(r.names, (Names{"X_UPPER", "X_LOWER", "X_GONE"}));
}

TEST(Directives, NestingErrors) {
    struct Case {
        const char* file;
        Names diagnostics;
        Names compiled;
    };
    const Case cases[] = {
        // The seventeenth level is refused; its ENDIF is then one too many.
        {"nesting.for", {"18 CO-07", "36 CO-08"}, {"X_DEEP"}},
        // The second ELSE changes nothing: its lines belong to the first.
        {"else_twice.for", {"5 CO-08"}, {"X_ELSE", "X_ELSE2"}},
        // Nothing is open at level 0; the state stays as it was.
        {"level_zero.for", {"1 CO-08", "2 CO-08", "3 CO-08", "4 CO-08"}, {"X_KEPT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Compiled r = Compile({c.file});
        EXPECT_EQ(r.diagnostics, c.diagnostics) << r.run.out;
        EXPECT_EQ(r.names, c.compiled);
        EXPECT_GE(r.run.status, static_cast<int>(c.diagnostics.size()));
    }
}

TEST(Directives, MissingEndifIsReportedAtTheEndOfThePass) {
    Compiled r = Compile({"missing_endif.for"});
    ASSERT_EQ(r.diagnostics.size(), 1u) << r.run.out;
    EXPECT_NE(r.diagnostics[0].find("CO-08"), std::string::npos);
    EXPECT_NE(r.diagnostics[0], "1 CO-08");  // not at the IFDEF
    EXPECT_GE(r.run.status, 1);
}

// DEFINE, UNDEFINE, PRAGMA and lines that are no directive are listed;
// conditionals, EJECT and everything inside a dropped branch are not.
TEST(Directives, ListsOnlyTheLinesThatTakeEffect) {
    Compiled r = Compile({"listing.for"});
    EXPECT_EQ(r.names, (Names{"X_NEWPAGE"}));
    EXPECT_EQ(r.diagnostics, Names{}) << r.run.out;
    for (const char* listed :
         {"      1 *$pragma aux foo \"bar\"", "      2 *$define LISTED", "     12 *$ define SPACED",
          "     16 *$ eject", "     19 *$undefine LISTED", "     20 *$noreference"})
        EXPECT_NE(r.listing.find(listed), std::string::npos) << listed << "\n" << r.listing;
    for (const char* dropped : {"*$ifdef", "*$endif", "SKIPPED", "skipped", "*$eject"})
        EXPECT_EQ(r.listing.find(dropped), std::string::npos) << dropped << "\n" << r.listing;
    // EJECT: the next listing line starts a new page.
    EXPECT_NE(r.listing.find("\f     18       X_NEWPAGE"), std::string::npos) << r.listing;
    // The blank behind "$" makes a plain comment, not an option line.
    EXPECT_EQ(r.run.out.find("CO-0"), std::string::npos) << r.run.out;
}

TEST(Directives, IncludeOpensTheFileBeforeTheNextStatement) {
    Compiled r = Compile({"include.for", "include_part.for"}, {"-inclist"});
    EXPECT_EQ(r.names, (Names{"X_BEFORE", "X_INCLUDED", "X_AFTER"}));
    EXPECT_NE(r.listing.find("      2 *$include include_part"), std::string::npos) << r.listing;
    EXPECT_NE(r.listing.find("      1+      X_INCLUDED"), std::string::npos) << r.listing;
    EXPECT_EQ(r.run.out.find("SM-02"), std::string::npos) << r.run.out;
}

// A card image: the name padded with blanks to column 72 and a sequence
// number in columns 73 to 80, which the line length cuts off.
TEST(Directives, IncludeNameEndsAtTheLineLength) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/include_part.for", ReadTextFile(kFixtures + "include_part.for"));
    std::string card = "*$include include_part";
    card.resize(72, ' ');
    WriteTextFile(dir + "/card.for", card + "00000100\n      END\n");
    RunResult run = RunCompiler({"-list", "-inclist", "card.for"}, {}, dir);
    EXPECT_EQ(run.out.find("SM-02"), std::string::npos) << run.out;
    EXPECT_EQ(NamesIn(ReadTextFile(dir + "/card.lst")), Names{"X_INCLUDED"});
}

// The second pass reads the source with only the command line's and the
// compiler's macros, as the first pass did: a DEFINE below a conditional
// does not turn it on then.  The second pass runs only for a clean source.
TEST(Directives, SourceDefinesAreForgottenBeforeTheSecondPass) {
    Compiled r = Compile({"late_define.for"});
    EXPECT_EQ(r.run.out.find("EN-01"), std::string::npos) << r.run.out;
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_NE(r.run.out.find(" 1 statements"), std::string::npos) << r.run.out;
}

}  // namespace
