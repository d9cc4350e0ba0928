// Running out of memory while a statement is scanned, through the
// allocator's failure hook and the whole compiler in this process: the
// first such statement is dropped with MO-03 and compilation goes on; the
// next shortage stops the compilation with MO-02; nothing leaks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "frontend/memory.h"
#include "frontend/scanner.h"
#include "support/front_end_fixture.h"
#include "support/run_program.h"

namespace {

int items_allowed = 0;

// Statement items run out after items_allowed more of them.
bool FailItems(size_t size) {
    if (size != sizeof(StatementItem)) return false;
    if (items_allowed == 0) return true;
    --items_allowed;
    return false;
}

struct InDirectory {
    std::string old;
    explicit InDirectory(const std::string& dir) {
        char buffer[PATH_MAX];
        old = getcwd(buffer, sizeof buffer) ? buffer : ".";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

std::string Compile(const std::string& source, int* status) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/mem.for", source);
    InDirectory in(dir);
    std::string out;
    *status = CompileInProcess({"mem.for"}, &out);
    return out;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(StatementMemory, OneStatementIsDroppedThenTheCompilationStops) {
    std::string sum = "      X = A";
    for (int i = 0; i < 28; ++i) sum += "+A";
    std::string source = sum + "\n      XYZ\n" + sum + "\n      ABC\n";
    items_allowed = 12;
    AllocationFailureHook = FailItems;
    int status = 0;
    std::string out = Compile(source, &status);
    AllocationFailureHook = nullptr;

    EXPECT_TRUE(Has(out, "mem.for(1): *ERR* MO-03")) << out;
    // The statement after it compiles from the items the dropped one gave
    // back; the next long one finds no more and stops the compilation.
    EXPECT_TRUE(Has(out, "mem.for(2): *ERR* ST-17")) << out;
    EXPECT_TRUE(Has(out, "mem.for(3): *ERR* MO-02")) << out;
    EXPECT_FALSE(Has(out, "ABC")) << out;
    // The dropped statement is not processed: MO-03 is its only message.
    EXPECT_EQ(out.find("mem.for(1):"), out.rfind("mem.for(1):")) << out;
    EXPECT_FALSE(Has(out, "CP-09")) << out;
    EXPECT_FALSE(Has(out, "CP-10")) << out;
    EXPECT_GE(status, 2);
}
