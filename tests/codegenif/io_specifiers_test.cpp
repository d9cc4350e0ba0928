// Every I/O statement with each of its specifiers, through ic_dump: the
// opcodes the front end writes between the statement's start and its
// operation name run-time routines by number (the layer's routine table),
// and the trace calls exactly those routines, in that order, then the
// statement's own routine and its status dispatch, with no fault.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/ic_format.h"
#include "support/run_program.h"

namespace {

// Filled at compile time: each row of the included table expands to one assignment, so the index
// is the routine's number. A number without a row stays null. A row numbered above 102 would not
// compile, since a constant expression may not write outside the array.
constexpr auto kRoutineNames = [] {
    std::array<const char*, 103> names{};
#define RUNTIME_ROUTINE(n, name, type, aux) names[n] = name;
#include "codegenif/runtime_routines.def"
#undef RUNTIME_ROUTINE
    return names;
}();

int OpcodeOfName(const std::string& name) {
    for (const IcOpcodeLayout& row : IcOpcodeTable)
        if (row.name && name == row.name) return row.opcode;
    // The caller relies on -1 lying outside its opcode range, so words that are not opcodes are
    // skipped there without a separate test.
    return -1;
}

struct Statement {
    const char* keyword;  // its first word, as the operation opcode names it
    // The parenthesis is left open here; the test adds one specifier and closes it.
    const char* head;     // the statement up to its specifiers
    const char* tail;     // what follows the closing parenthesis
    std::vector<const char*> specifiers;
};

// The specifiers may use only what the generated program declares: IV, LV, CV and X, and the
// labels 10 and 100. INQUIRE appears twice because it can ask by unit or by file. A bare "*" or
// "100" in READ and WRITE is the format.
const Statement kStatements[] = {
    {"IO_OPEN",
     "OPEN (UNIT=7",
     "",
     {"FILE='x.dat'", "ACCESS='DIRECT'", "BLANK='NULL'", "FORM='FORMATTED'", "STATUS='OLD'",
      "RECL=80", "ERR=10", "IOSTAT=IV", "CARRIAGECONTROL='LIST'", "RECORDTYPE='FIXED'",
      "ACTION='READ'", "BLOCKSIZE=512", "SHARE='DENYNONE'"}},
    {"IO_CLOSE", "CLOSE (UNIT=7", "", {"STATUS='KEEP'", "ERR=10", "IOSTAT=IV"}},
    {"IO_INQ",
     "INQUIRE (UNIT=7",
     "",
     {"EXIST=LV", "OPENED=LV", "NUMBER=IV", "NAMED=LV", "NAME=CV", "ACCESS=CV", "SEQUENTIAL=CV",
      "DIRECT=CV", "FORM=CV", "FORMATTED=CV", "UNFORMATTED=CV", "RECL=IV", "NEXTREC=IV",
      "BLANK=CV", "BLOCKSIZE=IV", "ACTION=CV", "CARRIAGECONTROL=CV", "RECORDTYPE=CV", "ERR=10",
      "IOSTAT=IV"}},
    {"IO_INQ", "INQUIRE (FILE='x.dat'", "", {"EXIST=LV", "IOSTAT=IV"}},
    {"IO_READ", "READ (7", " X", {"*", "100", "REC=3", "END=10", "ERR=10", "IOSTAT=IV"}},
    {"IO_WRITE", "WRITE (7", " X", {"*", "100", "REC=3", "ERR=10", "IOSTAT=IV"}},
    {"IO_BACK", "BACKSPACE (UNIT=7", "", {"ERR=10", "IOSTAT=IV"}},
    {"IO_ENDF", "ENDFILE (UNIT=7", "", {"ERR=10", "IOSTAT=IV"}},
    {"IO_REW", "REWIND (UNIT=7", "", {"ERR=10", "IOSTAT=IV"}},
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(IoSpecifiers, EachStatementCallsEachSpecifiersRoutine) {
    std::string dir = MakeTempDir();
    for (const Statement& s : kStatements) {
        for (const char* specifier : s.specifiers) {
            // For example "READ (7", "REC=3" and " X" give "READ (7, REC=3) X". With one specifier
            // for each program, a failure points at that specifier.
            std::string statement = std::string(s.head) + ", " + specifier + ")" + s.tail;
            SCOPED_TRACE(statement);
            std::string source =
                "      PROGRAM P\n"
                "      INTEGER IV\n"
                "      LOGICAL LV\n"
                "      CHARACTER*20 CV\n"
                "      REAL X\n"
                "      " + statement + "\n"
                "  100 FORMAT (F8.2)\n"
                "   10 CONTINUE\n"
                "      END\n";
            WriteTextFile(dir + "/p.for", source);
            // The run without --trace lists the intermediate code, which supplies the expected
            // routines; the second run, with --trace, shows the calls made from it.
            RunResult ic = RunProgram({IC_DUMP_PATH, "-q", "-nowa", "p.for"}, {{"TMP", dir}}, dir);
            ASSERT_EQ(ic.status, 0) << ic.out << ic.err;
            // The routines the statement's opcodes name, in stream order.
            std::vector<std::string> routines;
            bool inside = false;
            for (const std::string& line : Lines(ic.out)) {
                std::string name = line.substr(0, line.find(' '));
                if (name == "IC_IO_BEGIN") inside = true;
                if (!inside || name == "IC_IO_BEGIN" || name == "IC_PLACEHOLDER") continue;
                int opcode = OpcodeOfName(name);
                // In this range, apart from 31, the opcode's number is also the routine's number,
                // so it indexes the name table directly. Other lines between the start and the
                // operation add nothing.
                if (opcode >= 3 && opcode <= 42 && opcode != 31) routines.push_back(kRoutineNames[opcode]);
                // The test comes after the push, so the operation's own routine is the last entry
                // of the list. Leaving before the push would lose it.
                if (name == std::string("IC_") + s.keyword) break;
            }
            // At least the operation itself and one routine before it must have been found; fewer
            // would mean that the opcodes were not recognised.
            ASSERT_GE(routines.size(), 2u) << ic.out;
            RunResult trace =
                RunProgram({IC_DUMP_PATH, "--trace", "-q", "-nowa", "p.for"}, {{"TMP", dir}}, dir);
            EXPECT_EQ(trace.status, 0) << trace.out;
            EXPECT_EQ(trace.out.find("fault:"), std::string::npos) << trace.out;
            size_t at = 0;
            for (const std::string& routine : routines) {
                // Each search starts where the last routine was found, which enforces the order.
                // The quotes keep a name from matching inside a longer one.
                size_t found = trace.out.find("\"" + routine + "\"", at);
                ASSERT_NE(found, std::string::npos) << routine << "\n" << trace.out;
                at = found;
            }
            // The status goes to the labels given, or is only evaluated.
            std::string after = trace.out.substr(at);
            bool err = std::string(specifier).rfind("ERR=", 0) == 0;
            bool end = std::string(specifier).rfind("END=", 0) == 0;
            bool iostat = std::string(specifier).rfind("IOSTAT=", 0) == 0;
            bool transfer = std::string(s.keyword) == "IO_READ" || std::string(s.keyword) == "IO_WRITE";
            // ERR= must branch on a status that is not equal, END= on one that is less. IOSTAT=
            // has no label, yet READ and WRITE still branch on not equal; in the other statements
            // it must give no branch at all, just like the remaining specifiers.
            if (err)
                EXPECT_NE(after.find("GenControl O_IF_TRUE (O_NE:18 (call:"), std::string::npos) << after;
            else if (end)
                EXPECT_NE(after.find("GenControl O_IF_TRUE (O_LT:18 (call:"), std::string::npos) << after;
            else if (iostat && transfer)
                EXPECT_NE(after.find("GenControl O_IF_TRUE (O_NE:18 (call:"), std::string::npos) << after;
            else
                EXPECT_EQ(after.find("O_IF_TRUE"), std::string::npos) << after;
        }
    }
}
