// Pragma lines through the compiler: each fixture NAME.for in
// pragma_fixtures is compiled and what the compiler shows, with its exit
// status on a last line "status N", is compared with NAME.msgs beside it.
// NUX_UPDATE_GOLDEN=1 rewrites the expected files instead; review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/codegenif/pragma_fixtures/";

void ExpectMessages(const std::string& name) {
    SCOPED_TRACE(name);
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/" + name + ".for", ReadTextFile(kFixtures + name + ".for"));
    // The compiler runs in the scratch directory on a bare file name, so the messages carry no
    // path that would differ between runs.
    RunResult r = RunCompiler({name + ".for"}, {}, dir);
    // Times change from run to run and are masked. The status is part of the compared text, so a
    // changed exit code fails even when the messages are the same.
    std::string shown = MaskTimes(r.out) + r.err + "status " + std::to_string(r.status) + "\n";
    std::string expected = kFixtures + name + ".msgs";
    if (std::getenv("NUX_UPDATE_GOLDEN")) {
        WriteTextFile(expected, shown);
        // Nothing is compared in this mode, so a pass only says that the file was written.
        return;
    }
    EXPECT_EQ(shown, ReadTextFile(expected));
}

TEST(PragmaMessages, EveryErrorWithTheStatementsAround) {
    ExpectMessages("errors");
}

TEST(PragmaMessages, ContinuationsAndTheLineAfterAnAbandonedOne) {
    ExpectMessages("continued");
}

// objdump's text and an assembler line in one spelling: the string forms
// by their operand size, blanks cut, numbers in hexadecimal.
std::string Normalise(std::string line) {
    // Matches objdump's long form only: "rep movs DWORD PTR es:[edi],DWORD PTR ds:[esi]" becomes
    // "rep movsd". The assembler's "rep   movsd" goes through the general steps below and ends up
    // the same.
    static const std::regex strings(R"((rep )?(movs|stos) (BYTE|DWORD) PTR.*)");
    std::smatch m;
    if (std::regex_match(line, m, strings))
        return m[1].str() + m[2].str() + (m[3] == "BYTE" ? "b" : "d");
    line = std::regex_replace(line, std::regex(R"(\s+)"), " ");
    line = std::regex_replace(line, std::regex(", "), ",");
    std::string out;
    std::smatch n;
    static const std::regex number(R"(\b(0x[0-9a-fA-F]+|[0-9]+)\b)");
    while (std::regex_search(line, n, number)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(n[1].str(), nullptr, 0));
        // The match refers to characters of line, so its prefix must be used before line is
        // replaced by the rest. As an example, "shr ecx,2" becomes "shr ecx,0x2".
        out += n.prefix().str() + hex;
        line = n.suffix().str();
    }
    return out + line;
}

// The code bytes of the named record in the trace dump, decoded.
std::vector<std::string> DecodedRoutine(const std::string& options, const std::string& name) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/u.for", "      X = 1\n      END\n");
    std::vector<std::string> argv{IC_DUMP_PATH, "--trace", "-q", "-nowa"};
    // An empty option is left out, since it would otherwise reach the program as an empty
    // argument.
    if (!options.empty()) argv.push_back(options);
    argv.push_back("u.for");
    RunResult r = RunProgram(argv, {}, dir);
    std::smatch m;
    if (!std::regex_search(r.out, m, std::regex("aux " + name + " .* code=([0-9A-F]+)")))
        return {"no record"};
    std::string hex = m[1].str();
    std::ofstream(dir + "/code.bin", std::ios::binary) << [&] {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    }();
    // A raw binary names neither sections nor a processor, so -D and -m i386 have to tell objdump
    // to decode everything as 32-bit code.
    RunResult d = RunProgram({"/bin/sh", "-c", "objdump -D -b binary -m i386 -M intel code.bin"},
                             {}, dir);
    std::vector<std::string> lines;
    std::istringstream in(d.out);
    for (std::string line; std::getline(in, line);) {
        size_t tab = line.rfind('\t');
        // An instruction line has a colon and a tab after its address, and the instruction follows
        // the last tab. Headings and blank lines lack these.
        if (line.find(":\t") == std::string::npos || tab == std::string::npos) continue;
        lines.push_back(Normalise(line.substr(tab + 1)));
    }
    return lines;
}

std::vector<std::string> NormalisedLines(std::vector<std::string> lines) {
    // The expected lines take the same path as the decoded ones, so both sides agree in blanks and
    // number form.
    for (std::string& l : lines) l = Normalise(l);
    return lines;
}

}  // namespace

TEST(InlineRoutines, BothVersionsDecodeAsTheirLines) {
    if (std::system("command -v objdump >/dev/null") != 0) GTEST_SKIP() << "objdump missing";
    EXPECT_EQ(DecodedRoutine("", "__RTIStrBlastEq"),
              NormalisedLines({"rep   movsd", "mov   ecx, eax", "rep   movsb"}));
    // The count is split into double words and a rest: 10 bytes in eax are 2 double words and 10 &
    // 3 = 2 single bytes. The length in edx is filled the same way with blanks, 0x20 in each byte.
    // Loading the blanks overwrites eax, so that must follow its last use as a count.
    EXPECT_EQ(DecodedRoutine("", "__RTIStrBlastNe"),
              NormalisedLines({"mov   ecx, eax", "shr   ecx, 2", "rep   movsd", "mov   ecx, eax",
                               "and   ecx, 3", "rep   movsb", "mov   ecx, edx", "shr   ecx, 2",
                               "mov   eax, 0x20202020", "rep   stosd", "mov   ecx, edx",
                               "and   ecx, 3", "rep   stosb"}));
    // With -os the bytes are moved singly, without the double-word step, which makes the sequence
    // shorter.
    EXPECT_EQ(DecodedRoutine("-os", "__RTIStrBlastEq"), NormalisedLines({"rep   movsb"}));
    EXPECT_EQ(DecodedRoutine("-os", "__RTIStrBlastNe"),
              NormalisedLines({"rep   movsb", "mov   ecx, eax", "mov   eax, 0x20202020",
                               "rep   stosb"}));
}
