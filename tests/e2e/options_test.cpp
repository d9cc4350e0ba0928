// Options end to end: the option words as the listing's "Options:" line
// shows them after the environment and the command line, the option
// warnings, options on compiler directive lines, and the option list of the
// usage screen.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const char kTinySource[] =
    "      PROGRAM T\n"
    "      END\n";

// The listing shown with the default options and -list.
const char kDefaultOptions[] =
    "Options: list,disk,errorfile,reference,warnings,hd,fpi,fp3,mf,5,terminal,dependency,"
    "gsfloats,libinfo,dt=256,descriptor,align";

struct Compiled {
    RunResult run;
    std::string dir;
    std::string listing;  // empty when none was written
};

Compiled Compile(const std::vector<std::string>& options, const EnvList& env = {},
                 const std::string& source = kTinySource, const std::string& listing = "t.lst") {
    Compiled c;
    c.dir = MakeTempDir();
    WriteTextFile(c.dir + "/t.for", source);
    std::vector<std::string> args{"t.for"};
    args.insert(args.end(), options.begin(), options.end());
    c.run = RunCompiler(args, env, c.dir);
    if (FileExists(c.dir + "/" + listing)) c.listing = ReadTextFile(c.dir + "/" + listing);
    return c;
}

// The "Options:" line of a listing (or of the terminal's output), without
// its carriage-control character.
std::string OptionsLine(const std::string& text) {
    size_t at = text.find("Options:");
    if (at == std::string::npos) return "";
    size_t end = text.find_first_of("\r\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::set<std::string> OptionNames(const std::string& line) {
    std::set<std::string> names;
    std::istringstream in(line.substr(line.find(' ') + 1));
    for (std::string name; std::getline(in, name, ',');) names.insert(name);
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(Options, DefaultsInTheListing) {
    Compiled c = Compile({"-list"});
    EXPECT_EQ(OptionsLine(c.listing), kDefaultOptions) << c.listing;
    EXPECT_EQ(c.run.out.find("*WRN*"), std::string::npos) << c.run.out;
}

// Each case: the options after -list, the variable NUX386, what the line
// must show and must not show, and the warning the terminal must carry.
TEST(Options, WordsAndValuesAsTheListingShowsThem) {
    struct Case {
        std::vector<std::string> options;
        std::string env;
        std::vector<std::string> shown, not_shown;
        std::string warning;  // "" none
    };
    const Case cases[] = {
        // NO on a device option is refused and changes nothing.
        {{"-noprint"},
         "",
         {"list", "disk"},
         {"print"},
         "CO-02 'PRint' option cannot take a NO prefix"},
        {{"-notype"},
         "",
         {"list", "disk"},
         {"type"},
         "CO-02 'TYpe' option cannot take a NO prefix"},
        {{"-print", "-disk"}, "", {"list", "disk"}, {"print"}, ""},
        {{"-ms", "-ml"}, "", {"ml"}, {"ms", "mf"}, ""},
        {{"-nod1"}, "", {}, {"d1"}, "CO-02 'D1' option cannot take a NO prefix"},
        {{"-nomf"}, "", {"mf"}, {}, "CO-02 'MF' option cannot take a NO prefix"},
        {{"-hc", "-d2", "-d1"}, "", {"hc", "d1"}, {"hd", "d2"}, ""},
        {{"-bm", "-bd"}, "", {"bd"}, {"bm"}, ""},
        {{"-sg", "-stack"}, "", {"stack"}, {"sg"}, ""},
        {{"-nogsfloats", "-sc"}, "", {"sc"}, {"gsfloats"}, ""},
        {{"-lgc"}, "", {"lgc"}, {}, ""},
        // Optimisations: OS and OT replace each other, OX adds its set.
        {{"-os", "-ot"}, "", {"ot"}, {"os"}, ""},
        {{"-ot", "-os"}, "", {"os"}, {"ot"}, ""},
        {{"-ox"},
         "",
         {"ox", "ob", "obp", "oi", "ok", "ol", "om", "or", "ot", "odo"},
         {"os", "ol+", "od"},
         ""},
        {{"-ob", "-ol+"}, "", {"ob", "ol+"}, {"ox", "ol", "obp"}, ""},
        {{"-noox"}, "", {}, {"ox"}, "CO-02 'OX' option cannot take a NO prefix"},
        // Processors: 3, 4 and 5 replace each other; 6 stands apart.
        {{"-5", "-6"}, "", {"5", "6"}, {"3", "4"}, ""},
        {{"-6", "-5"}, "", {"5", "6"}, {"3", "4"}, ""},
        {{"-3"}, "", {"3"}, {"5"}, ""},
        // Floating point: FPC is in both groups, FP6 in none.
        {{"-fpc"}, "", {"fpc"}, {"fpi", "fp3"}, ""},
        {{"-fpi87", "-fp2"}, "", {"fpi87", "fp2"}, {"fpi", "fp3"}, ""},
        {{"-fp6"}, "", {"fp6", "fp3", "fpi"}, {}, ""},
        {{"-fpr", "-fpd", "-nofpr"}, "", {"fpd"}, {"fpr"}, ""},
        {{"-nofpi"}, "", {"fpi"}, {}, "CO-02 'FPI' option cannot take a NO prefix"},
        // General word.
        {{"-automatic", "-save"}, "", {"save"}, {"automatic"}, ""},
        {{"-save", "-automatic"}, "", {"automatic"}, {"save"}, ""},
        {{"-trace"}, "", {"debug", "trace"}, {"bounds"}, ""},
        {{"-noreference", "-nodescriptor"}, "", {}, {"reference", "descriptor"}, ""},
        {{"-chinese", "-korean"}, "", {"korean"}, {"chinese"}, ""},
        {{"-nojapanese"}, "", {"japanese"}, {}, ""},
        {{"-xline"}, "", {"xline"}, {}, ""},
        {{"-xline", "-noxline"}, "", {}, {"xline"}, ""},
        // Values.
        {{"-incpath=a;", "-incpath=;b"}, "", {"incpath=a;b"}, {}, ""},
        {{"-incpath=a", "-incpath=b"}, "", {"incpath=a;b"}, {}, ""},
        {{"-incpath=a;", "-incpath=b"}, "", {"incpath=a;b"}, {}, ""},
        {{"-incpath=a", "-incpath=;b", "-incpath#c"}, "", {"incpath=a;b;c"}, {}, ""},
        {{"-fo=x.obj"}, "", {"fo=x.obj"}, {}, ""},
        {{"-fo"}, "", {}, {"fo"}, "CO-03 expecting an equals sign following the FO option"},
        {{"-dt=1000"}, "", {"dt=1000"}, {"dt=256"}, ""},
        {{"-dt=99999999999"}, "", {"dt=4294967295"}, {}, ""},
        // A value that is no number: its first character counts as a digit.
        {{"-dt=x"}, "", {"dt=72"}, {"dt=256"}, "CO-04 the 'DT' option requires a number"},
        {{"-nodt=5"}, "", {"dt=5"}, {}, "CO-02 'DT' option cannot take a NO prefix"},
        {{"-define=abc"}, "", {}, {"define", "define=abc"}, ""},
        {{"-bogus"}, "", {}, {"bogus"}, "CO-05 option 'bogus' not recognized - ignored"},
        // The environment variable comes before the command line.
        {{"-ext"}, "-noext", {"extensions"}, {}, ""},
        {{"-noext"}, "-ext", {}, {"extensions"}, ""},
        {{}, "/ms -ox", {"ms", "ox"}, {"mf"}, ""},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& o : c.options) label += o + " ";
        SCOPED_TRACE("options: " + label + "env: " + c.env);
        std::vector<std::string> options{"-list"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        EnvList env;
        if (!c.env.empty()) env.push_back({"NUX386", c.env});
        Compiled run = Compile(options, env);
        std::string line = OptionsLine(run.listing);
        ASSERT_NE(line, "") << run.run.out;
        std::set<std::string> names = OptionNames(line);
        for (const std::string& n : c.shown) EXPECT_TRUE(names.count(n)) << n << " in " << line;
        for (const std::string& n : c.not_shown)
            EXPECT_FALSE(names.count(n)) << n << " in " << line;
        if (c.warning.empty()) {
            EXPECT_EQ(run.run.out.find("*WRN*"), std::string::npos) << run.run.out;
        } else {
            EXPECT_NE(run.run.out.find("*WRN* " + c.warning), std::string::npos) << run.run.out;
        }
    }
}

TEST(Options, NoPrintKeepsTheWholeLine) {
    Compiled c = Compile({"-list", "-noprint", "-notype"});
    EXPECT_EQ(OptionsLine(c.listing), kDefaultOptions) << c.listing;
}

TEST(Options, ListingDevices) {
    // NOLIST turns the listing off.
    Compiled off = Compile({"-list", "-nolist"});
    EXPECT_FALSE(FileExists(off.dir + "/t.lst"));

    // PRINT alone asks for a listing on the printer.
    Compiled print = Compile({"-print"}, {}, kTinySource, "prn");
    EXPECT_FALSE(FileExists(print.dir + "/t.lst"));
    std::set<std::string> names = OptionNames(OptionsLine(print.listing));
    EXPECT_TRUE(names.count("print") && names.count("list")) << print.listing;
    EXPECT_FALSE(names.count("disk"));

    // TYPE puts the listing on the terminal.
    Compiled type = Compile({"-type"});
    EXPECT_FALSE(FileExists(type.dir + "/t.lst"));
    names = OptionNames(OptionsLine(type.run.out));
    EXPECT_TRUE(names.count("type") && names.count("list")) << type.run.out;
}

// Only LISt, EXtensions, Reference and WArnings may be given in the source;
// a line's changes take effect when the line ends.
TEST(Options, DirectiveLines) {
    const std::string source =
        "      PROGRAM T\n"
        "*$nolist warnings\n"
        "      X = 1\n"
        "*$list\n"
        "      Y = 2\n"
        "*$xline list\n"
        "*$hello world\n"
        "*$list nonsense\n"
        "      END\n";
    Compiled c = Compile({"-list", "-nowarnings"}, {}, source);
    EXPECT_NE(c.listing.find("PROGRAM T"), std::string::npos) << c.listing;
    EXPECT_EQ(c.listing.find("X = 1"), std::string::npos) << c.listing;
    EXPECT_NE(c.listing.find("Y = 2"), std::string::npos) << c.listing;
    EXPECT_NE(c.run.out.find("*WRN* CO-06 'XLine' option not allowed in source input stream"),
              std::string::npos)
        << c.run.out;
    EXPECT_NE(c.run.out.find("*WRN* CO-05 option 'nonsense' not recognized - ignored"),
              std::string::npos)
        << c.run.out;
    // A first word that is no option makes the line a comment.
    EXPECT_EQ(c.run.out.find("'hello'"), std::string::npos) << c.run.out;
    EXPECT_EQ(c.run.out.find("'world'"), std::string::npos) << c.run.out;
}

TEST(Options, DirectiveChangesTakeEffectAtTheEndOfTheLine) {
    const std::string source =
        "*$warnings first\n"
        "*$list second\n"
        "      END\n";
    Compiled c = Compile({"-nowarnings"}, {}, source);
    EXPECT_EQ(c.run.out.find("'first'"), std::string::npos) << c.run.out;
    EXPECT_NE(c.run.out.find("*WRN* CO-05 option 'second' not recognized - ignored"),
              std::string::npos)
        << c.run.out;
}

TEST(Options, DirectiveLineEndsAtTheLineLength) {
    std::string line = "*$list";
    line.resize(72, ' ');
    const std::string source = line + "nonsense\n      END\n";
    Compiled normal = Compile({}, {}, source);
    EXPECT_EQ(normal.run.out.find("'nonsense'"), std::string::npos) << normal.run.out;
    Compiled extended = Compile({"-xline"}, {}, source);
    EXPECT_NE(extended.run.out.find("*WRN* CO-05 option 'nonsense' not recognized - ignored"),
              std::string::npos)
        << extended.run.out;
}

// The usage screen: banner, usage line, then the two-column option list.
TEST(Options, UsageScreen) {
    RunResult alone = RunCompiler({});
    RunResult query = RunCompiler({"?"});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(query.status, 0);
    EXPECT_EQ(MaskTimes(alone.out), MaskTimes(query.out));

    std::vector<std::string> lines = Lines(alone.out);
    ASSERT_GT(lines.size(), 8u) << alone.out;
    EXPECT_NE(MaskTimes(lines[0]).find("YYYY/MM/DD hh:mm:ss"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], " Usage: nux386 {- or /<option>} <file-spec> {- or /<option>}");
    EXPECT_EQ(lines[6], "");

    // Headings are centred at column 31; the help texts begin with a blank
    // and each column is 40 wide.
    std::vector<std::string> list(lines.begin() + 7, lines.end());
    auto has = [&](const std::string& line) {
        for (const std::string& l : list)
            if (l == line) return true;
        return false;
    };
    EXPECT_EQ(list[0], std::string(18, ' ') + " *File Management Options*");
    EXPECT_EQ(list[1],
              "LISt       generate a listing file      PRint      listing file to printer");
    EXPECT_TRUE(has(std::string(21, ' ') + " *Diagnostic Options*"));
    EXPECT_TRUE(has(std::string(24, ' ') + " *CPU Targets*"));
    EXPECT_TRUE(has("OB         base pointer optimizations   OBP        branch prediction"));
    // A text of 30 characters or more stands alone, and ends an open line.
    EXPECT_TRUE(has("OF         no stack frame optimizations "));
    EXPECT_TRUE(has("OH         optimize at expense of compile-time"));
    EXPECT_TRUE(has("FP6        /fp3 optimized for Pentium Pro"));
    EXPECT_TRUE(has("ODO        DO-variables do not overflow OX         /o[b,bp,i,k,l,m,r,t,do]"));

    int headings = 0;
    for (const std::string& l : list) {
        SCOPED_TRACE(l);
        EXPECT_LE(l.size(), 79u);
        EXPECT_NE(l.substr(0, 4), "LGC ");
        if (l.size() > 40) {
            EXPECT_NE(l.substr(40, 4), "LGC ");
        }
        size_t star = l.find('*');
        if (star != std::string::npos && l.back() == '*') {
            // The text with its leading blank is centred.
            size_t text = l.size() - star + 1;
            EXPECT_EQ(star - 1, 31 - text / 2);
            ++headings;
            continue;
        }
        // A second entry starts in column 40 with its name padded to 10 and
        // only a text under 30 (with its blank) is put beside another.
        std::string window = l.size() > 50 ? l.substr(40, 10) : "";
        size_t blank = window.find(' ');
        bool two = !window.empty() && l[39] == ' ' && window[0] != ' ' &&
                   blank != std::string::npos &&
                   window.find_first_not_of(' ', blank) == std::string::npos && l[50] == ' ';
        if (two) {
            EXPECT_LT(l.size() - 50, 30u);
        } else if (l.size() > 40) {
            EXPECT_GE(l.size() - 10, 30u);
        }
    }
    EXPECT_EQ(headings, 10);
}
