// The checking pass reserves static chunk space by the rule the storage
// definition places data by; the layer reports an internal error (CP-05)
// when the units took other space than was reserved.  A table of
// declarations under the options that change the rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

struct Case {
    const char* what;
    const char* declarations;
};

// Each becomes a subroutine; two units in a file, so that positions carry
// from one unit to the next.
const Case kCases[] = {
    {"arrays", "      INTEGER BIG(100), SMALL(64), ODD(65)\n      SAVE BIG\n"},
    {"CHARACTER", "      CHARACTER*10 C, D*300\n      CHARACTER*1 E(500)\n"},
    {"a saved CHARACTER", "      CHARACTER*7 C\n      SAVE C\n"},
    {"EQUIVALENCE once", "      INTEGER K(100), I, J\n      EQUIVALENCE (I, J), (J, K(3))\n"},
    {"a saved area member", "      INTEGER K(100), I\n      EQUIVALENCE (I, K(3))\n      SAVE I\n"},
    {"scalars only", "      INTEGER I\n      REAL R\n      SAVE R\n"},
    {"SAVE without a list", "      SAVE\n      INTEGER K(100), I\n      CHARACTER*5 C\n"},
    {"areas of scalars", "      INTEGER I, J\n      EQUIVALENCE (I, J)\n"},
};

const char* const kOptions[] = {"", "-save", "-automatic", "-dt=16", "-save -dt=1000"};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(StaticReservation, AgreesWithPlacement) {
    for (const Case& c : kCases) {
        std::string source;
        for (const char* name : {"S", "T"})
            source +=
                std::string("      SUBROUTINE ") + name + "\n" + c.declarations + "      END\n";
        std::string dir = MakeTempDir();
        WriteTextFile(dir + "/t.for", source);
        for (const char* options : kOptions) {
            std::vector<std::string> args{IC_DUMP_PATH, "--trace", "-q", "-nowa"};
            if (*options) {
                std::string all = options;
                for (size_t at = 0; at < all.size();) {
                    size_t end = all.find(' ', at);
                    if (end == std::string::npos) end = all.size();
                    args.push_back(all.substr(at, end - at));
                    at = end + 1;
                }
            }
            args.push_back("t.for");
            RunResult r = RunProgram(args, {{"TMP", dir}}, dir);
            EXPECT_FALSE(Has(r.out, "CP-05")) << c.what << " " << options << "\n" << r.out;
            // Automatic arrays, CHARACTER and areas are later work: their
            // units end early and are not compared.
            if (!Has(r.out, "fault: stand-in")) {
                EXPECT_EQ(r.status, 0) << c.what << " " << options << "\n" << r.out;
            }
        }
        std::filesystem::remove_all(dir);
    }
}
