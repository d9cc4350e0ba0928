// pem386 with the real nux386 on PATH (and a recorder as the linker): the
// compiler's exit status decides; 255 errors or more is a failed compile,
// never a compiler that could not start.
#include "driver_fixture.h"

namespace {

class RealCompilerTest : public DriverTest {
  protected:
    void SetUp() override {
        std::filesystem::create_symlink(NUX386_PATH, bin + "/nux386");
        Install("zlink");
    }
};

TEST_F(RealCompilerTest, CleanSourceWithSyntaxOnly) {
    Touch("good.for", "      PROGRAM T\n      X = 1\n      PRINT *, X\n      END\n");
    RunResult r = Run({"good.for", "/sy"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("        nux386 good.for  /sy\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("good.for: 4 statements"), std::string::npos) << r.out;
    EXPECT_EQ(Log(), "");  // no link
}

TEST_F(RealCompilerTest, ErrorsFailTheCompile) {
    std::string many = "      PROGRAM T\n";
    for (int i = 0; i < 300; ++i) many += "      X = (1\n";  // 600 errors: exit 255
    Touch("bad.for", "      PROGRAM T\n      GOTO 10\n      END\n");
    Touch("many.for", many + "      END\n");
    Touch("good.for", "      PROGRAM T\n      END\n");
    for (const char* source : {"bad.for", "many.for"}) {
        RunResult r = Run({source, "good.for"});
        EXPECT_EQ(r.status, 1) << source;
        EXPECT_NE(r.out.find("Error: Compiler returned a bad status compiling '" +
                             std::string(source) + "'\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Unable to invoke"), std::string::npos) << r.out;
        // The other source is still compiled; nothing is linked.
        EXPECT_NE(r.out.find("        nux386 good.for \n"), std::string::npos) << r.out;
        EXPECT_EQ(Log(), "");
    }
}

}  // namespace
