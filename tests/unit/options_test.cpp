// Matching of option texts against the option table, and properties every
// row of the table must have.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "frontend/options.h"

namespace {

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The upper-case part of a name and the digits and signs in it: what the
// user must type at least.
std::string ShortestAbbreviation(const char* name) {
    std::string s;
    // Copying stops at the first lower-case letter: "LISt" gives "LIS", while "OL+" has none and
    // is kept whole.
    for (const char* c = name; *c && !std::islower(static_cast<unsigned char>(*c)); ++c) s += *c;
    return s;
}

// No matching row becomes a null name, so callers can tell it from a heading's empty name.
const char* Found(const char* text, bool* no) {
    const OptionEntry* row = FindOption(text, no);
    return row ? row->name : nullptr;
}

}  // namespace

TEST(OptionTable, RowsAreWellFormed) {
    for (int i = 0; i < OptionTableSize; ++i) {
        const OptionEntry& row = OptionTable[i];
        SCOPED_TRACE(i);
        // Headings carry only a help text. They leave the loop here because the checks below
        // require a name and a handler.
        if (row.flags & OF_HEADING) {
            EXPECT_STREQ(row.name, "");
            EXPECT_NE(row.help, 0);
            EXPECT_EQ(row.handler, nullptr);
            continue;
        }
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.flags & OF_OPTION);
        EXPECT_NE(row.handler, nullptr);
        EXPECT_GT(std::strlen(row.name), 0u);
        // Each flag is reduced to 0 or 1 before adding, so the sum is the number of these flags
        // the row has. None at all is allowed, but two would contradict each other.
        int words = !!(row.flags & OF_CODEGEN) + !!(row.flags & OF_FPU) +
                    !!(row.flags & OF_OPTIMISE) + !!(row.flags & OF_VALUE);
        EXPECT_LE(words, 1);
        if (row.flags & OF_VALUE)
            EXPECT_TRUE(row.value == VK_MACRO || row.value == VK_THRESHOLD ||
                        row.value == VK_OBJECT || row.value == VK_INCPATH);
        else
            EXPECT_NE(row.value, 0u);
        // Exactly these four rows may carry the directive flag, so giving it to another option
        // means extending this list.
        bool directive =
            std::strcmp(row.name, "LISt") == 0 || std::strcmp(row.name, "EXtensions") == 0 ||
            std::strcmp(row.name, "Reference") == 0 || std::strcmp(row.name, "WArnings") == 0;
        EXPECT_EQ((row.flags & OF_DIRECTIVE) != 0, directive);
        EXPECT_EQ(row.help == 0, std::strcmp(row.name, "LGC") == 0);
    }
}

// Every row is reached by its full name and by its shortest abbreviation,
// in either case, and by nothing shorter: no row hides another.
TEST(FindOption, EveryRowIsReachedByItsAbbreviations) {
    for (int i = 0; i < OptionTableSize; ++i) {
        const OptionEntry& row = OptionTable[i];
        if (row.flags & OF_HEADING) continue;
        SCOPED_TRACE(row.name);
        std::string shortest = ShortestAbbreviation(row.name);
        // For "LISt" the texts are "LISt", "LIS", "list", "lis" and "lis rest"; in the last one
        // the blank ends the name.
        for (const std::string& text : {std::string(row.name), shortest, Lower(row.name),
                                        Lower(shortest), Lower(shortest) + " rest"}) {
            bool no = true;
            // Comparing the row's address and not its name also catches two rows with equal names,
            // since the second could not be reached.
            EXPECT_EQ(FindOption(text.c_str(), &no), &row) << text;
            EXPECT_FALSE(no);
        }
        // The cut text may belong to another row, so it only has to miss this one: "FORmat" cut to
        // "FO" finds the option FO. A one-letter abbreviation is cut to the empty text.
        std::string cut = shortest.substr(0, shortest.size() - 1);
        bool no = false;
        EXPECT_NE(FindOption(cut.c_str(), &no), &row) << cut;
    }
}

TEST(FindOption, MatchingRules) {
    struct Case {
        const char* text;
        const char* name;  // null: no row
        bool no;
    };
    // Letters typed beyond the shortest form must continue the name, so "lisx" and "listing" fail.
    // A "=" ends some names only: "dt=5" matches but "list=1" does not. The NO prefix is reported
    // even when no option follows it, and "on" is not mistaken for it.
    const Case cases[] = {
        {"ob", "OB", false},          {"OBP", "OBP", false},
        {"ol+", "OL+", false},        {"ol", "OL", false},
        {"fpi87", "FPI87", false},    {"Lis", "LISt", false},
        {"li", nullptr, false},       {"lisx", nullptr, false},
        {"listing", nullptr, false},  {"list=1", nullptr, false},
        {"NOLIST", "LISt", true},     {"noLis", "LISt", true},
        {"NoPrint", "PRint", true},   {"no", nullptr, true},
        {"", nullptr, false},         {"fo=a.obj", "FO", false},
        {"FO#a", "FO", false},        {"fo", "FO", false},
        {"for", "FORmat", false},     {"dt=5", "DT", false},
        {"nodt=5", "DT", true},       {"dt5", nullptr, false},
        {"incp=x", "INCPath", false}, {"on", "ON", false},
        {"noon", "ON", true},         {"3", "3", false},
        {"x", nullptr, false},        {"list\tx", "LISt", false},
        {"lgc", "LGC", false},        {"define=A", "DEFine", false},
        {"ex", "EXtensions", false},  {"exp", "EXPlicit", false},
        {"d1", "D1", false},
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected value, so the check passes only if
        // FindOption writes it in every case, including when no row is found.
        bool no = !c.no;
        const char* name = Found(c.text, &no);
        if (c.name)
            EXPECT_STREQ(name, c.name) << c.text;
        else
            EXPECT_EQ(name, nullptr) << c.text;
        EXPECT_EQ(no, c.no) << c.text;
    }
}

// The browse bit has help text but no option: no option, nor its NO form,
// sets it in either copy of the general word.
TEST(OptionTable, NoOptionSetsTheBrowseBit) {
    OptionWords saved = Options;
    for (int i = 0; i < OptionTableSize; ++i) {
        const OptionEntry& row = OptionTable[i];
        // Headings have no name to apply, and options that take a value are not tried here.
        if (!(row.flags & OF_OPTION) || (row.flags & OF_VALUE)) continue;
        SCOPED_TRACE(row.name);
        for (const std::string& text : {std::string(row.name), "NO" + std::string(row.name)}) {
            // Every text starts from the defaults, so an option applied earlier cannot affect the
            // result.
            SetDefaultOptions();
            // Both copies start with every bit set except the browse bit, so finding it afterwards
            // means that this option set it.
            Options.general = Options.pending_general = ~uint32_t{GEN_BROWSE};
            ApplyCommandOption(text.c_str());
            EXPECT_EQ((Options.general | Options.pending_general) & GEN_BROWSE, 0u) << text;
        }
    }
    // The whole structure is restored, because applying the options may have changed more than the
    // general word.
    Options = saved;
}
