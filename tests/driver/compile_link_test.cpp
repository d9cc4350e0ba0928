// The compile and link run through the real pem386, with recorders for the
// programs it starts: what it compiles, the directive file the linker gets,
// how each kind of failure ends the run, and what files it leaves.
#include <sys/stat.h>
#include <unistd.h>

#include "driver_fixture.h"

namespace {

using Names = std::vector<std::string>;

TEST_F(DriverTest, CompilesSourceAndLinksWithObject) {
    InstallAll();
    Touch("a.for");
    Touch("b.obj");
    RunResult r = Run({"a.for", "b.obj"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "        nux386 a.for \n\n");
    EXPECT_EQ(Log(), CompileLog("a.for") +
                         LinkLog("system dos4g\\r\\nname a\\r\\nfile a\\r\\nfile b\\r\\n"));
    EXPECT_EQ(Files(), (Names{"a.for", "b.obj"}));  // the directive file is gone
}

TEST_F(DriverTest, PatternCompilesEachMatchInNameOrder) {
    InstallAll();
    for (const char* name : {"c.for", "a.for", "b.for", "d.txt"}) Touch(name);
    mkdir((work + "/sub").c_str(), 0700);
    WriteTextFile(work + "/sub/z.for", "");
    RunResult r = Run({"*.for", "a", "sub\\*", "/d2"});
    EXPECT_EQ(r.status, 0);
    // a.for twice gives one file line; sub\z.for keeps its directory.
    EXPECT_EQ(Log(), CompileLog("a.for", " /d2") + CompileLog("b.for", " /d2") +
                         CompileLog("c.for", " /d2") + CompileLog("a.for", " /d2") +
                         CompileLog("sub\\z.for", " /d2") +
                         LinkLog("debug dwarf\\r\\nsystem dos4g\\r\\nname a\\r\\nfile a\\r\\n"
                                 "file b\\r\\nfile c\\r\\nfile z\\r\\n"));
}

TEST_F(DriverTest, FailedCompileSkipsTheLinkButCompilesTheRest) {
    InstallAll();
    Touch("a.for");
    Touch("b.for");
    // A compiler with 255 errors or more exits 255: a failed compile, not
    // one that could not start.
    for (const char* status : {"1", "255"}) {
        std::filesystem::remove(log);
        RunResult r = Run({"a.for", "b.for", "/fd"}, {{"RECORDER_NUX386_EXIT", status}});
        EXPECT_EQ(r.status, 1) << status;
        EXPECT_EQ(r.out, kBanner +
                             "        nux386 a.for \n"
                             "Error: Compiler returned a bad status compiling 'a.for'\n"
                             "        nux386 b.for \n"
                             "Error: Compiler returned a bad status compiling 'b.for'\n")
            << status;
        EXPECT_EQ(Log(), CompileLog("a.for") + CompileLog("b.for")) << status;
        // The directive file is still complete.
        EXPECT_EQ(ReadTextFile(work + "/_PEM386_.LNK"),
                  "system dos4g\r\nname a\r\nfile a\r\nfile b\r\n");
    }
}

TEST_F(DriverTest, SignalEndsAreFailures) {
    InstallAll();
    Touch("a.for");
    RunResult r = Run({"a.for"}, {{"RECORDER_NUX386_SIGNAL", "9"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Compiler returned a bad status compiling 'a.for'\n"),
              std::string::npos);
    EXPECT_EQ(Log().find("run zlink"), std::string::npos);

    r = Run({"a.for"}, {{"RECORDER_ZLINK_SIGNAL", "15"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nError: Linker returned a bad status\n")) << r.out;

    r = Run({"a.for", "/hc"}, {{"RECORDER_SQUISH_SIGNAL", "6"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nError: SQUISH returned a bad status\n")) << r.out;
    EXPECT_EQ(Files(), (Names{"a.for"}));
}

TEST_F(DriverTest, ProgramsThatCannotStart) {
    Touch("a.for");
    Touch("b.for");
    // Scripts whose interpreter does not exist are found but cannot start.
    for (const char* name : {"nux386", "zlink", "squish"}) {
        WriteTextFile(bin + "/" + name, "#!/nonexistent/interpreter\n");
        chmod((bin + "/" + name).c_str(), 0700);
    }
    RunResult r = Run({"a.for", "b.for"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "        nux386 a.for \nError: Unable to invoke compiler\n");
    EXPECT_EQ(Files(), (Names{"a.for", "b.for"}));

    Install("nux386");
    r = Run({"a.for"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nError: Unable to invoke linker\n")) << r.out;

    Install("zlink");
    r = Run({"a.for", "/hc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nError: Unable to invoke SQUISH\n")) << r.out;
}

TEST_F(DriverTest, MissingPrograms) {
    Touch("a.for");
    RunResult r = Run({"a.for"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: Unable to find 'nux386.exe'\n");
    EXPECT_EQ(Files(), (Names{"a.for"}));

    // Programs in the current directory are never taken, nor through an
    // empty PATH element.
    Install("nux386");
    Install("zlink", work);
    r = Run({"a.for"}, {{"PATH", "::" + bin + ":"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "        nux386 a.for \n" + "Error: Unable to find 'zlink.exe'\n");
    EXPECT_EQ(Log(), CompileLog("a.for"));

    // /hc after a good link needs the packer.
    Install("zlink");
    r = Run({"a.for", "/hc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nError: Unable to find 'squish.exe'\n")) << r.out;
}

TEST_F(DriverTest, ProgramSearchOnPath) {
    // "nux386.exe" comes before "nux386"; quotes in PATH are ignored; a
    // non-executable file is passed over.
    std::string first = MakeTempDir(), second = MakeTempDir();
    WriteTextFile(first + "/nux386", "");
    chmod((first + "/nux386").c_str(), 0600);
    Install("nux386", second);
    Install("nux386.exe", second);
    Install("zlink", second);
    Touch("a.for");
    RunResult r = Run({"a.for", "/c"}, {{"PATH", "\"" + first + "\":\"" + second + "\""}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Log(), "run nux386.exe\narg \"nux386\"\narg \"a.for\"\narg \"\"\n");

    // A directory whose full path would pass 143 characters is skipped.
    std::string deep = first + "/" + std::string(140, 'd');
    std::filesystem::create_directory(deep);
    Install("nux386", deep);
    r = Run({"a.for"}, {{"PATH", deep}});
    EXPECT_EQ(r.out, "Error: Unable to find 'nux386.exe'\n");
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

TEST_F(DriverTest, LinkingNotWanted) {
    InstallAll();
    Touch("a.for");
    Touch("m.lib");
    struct Case {
        std::vector<std::string> args;
        std::string log;
    };
    const Case cases[] = {
        {{"a.for", "/c"}, CompileLog("a.for")},
        {{"a.for", "/sy"}, CompileLog("a.for", " /sy")},
        {{"a.for", "/SYNTAX"}, CompileLog("a.for", " /SYNTAX")},
        // A library alone: no object, no link.
        {{"m.lib"}, ""},
        // /cc and /s are the compiler's options; they do not stop the link.
        {{"a.for", "/cc", "/s"},
         CompileLog("a.for", " /cc /s") + LinkLog("system dos4g\\r\\nname a\\r\\nfile a\\r\\n")},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(log);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[1];
        EXPECT_EQ(Log(), c.log) << c.args[1];
    }
    EXPECT_EQ(Files(), (Names{"a.for", "m.lib"}));
}

TEST_F(DriverTest, PackerRunsOnlyWithCodeViewAfterGoodLink) {
    InstallAll();
    Touch("a.for");
    RunResult r = Run({"a.for", "/hc", "/fe=prog"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Log(),
              CompileLog("a.for", " /hc") +
                  LinkLog("name prog\\r\\ndebug codeview\\r\\nsystem dos4g\\r\\nfile a\\r\\n") +
                  "run squish\narg \"squish\"\narg \"prog\"\n");
    // /hd after /hc: DWARF, still packed.
    std::filesystem::remove(log);
    r = Run({"a.for", "/hc", "/hd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(Log().find("debug dwarf\\r\\n"), std::string::npos);
    EXPECT_NE(Log().find("run squish\narg \"squish\"\narg \"a\"\n"), std::string::npos);
    // A failed link: no packer.
    std::filesystem::remove(log);
    r = Run({"a.for", "/hc"}, {{"RECORDER_ZLINK_EXIT", "3"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nError: Linker returned a bad status\n")) << r.out;
    EXPECT_EQ(Log().find("run squish"), std::string::npos);
    r = Run({"a.for", "/hc"}, {{"RECORDER_SQUISH_EXIT", "2"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\nError: SQUISH returned a bad status\n")) << r.out;
}

TEST_F(DriverTest, UnmatchedAndSkippedNames) {
    InstallAll();
    Touch("a.for");
    for (const char* name : {"B.for", "c d.for", "e\nf.for", ".h.for"}) Touch(name);
    mkdir((work + "/dir.for").c_str(), 0700);
    RunResult r = Run({"*.for", "none", "nodir\\x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner +
                         "        nux386 a.for \n"
                         "Unable to open 'none.for'\n"
                         "Unable to open 'nodir\\x.for'\n\n");
    EXPECT_EQ(Log(), CompileLog("a.for") + LinkLog("system dos4g\\r\\nname a\\r\\nfile a\\r\\n"));
}

TEST_F(DriverTest, OverlongTexts) {
    InstallAll();
    Touch("a.for");
    // A file argument over 129 characters is named and skipped.
    std::string long_name(130, 'n');
    RunResult r = Run({long_name, "a.for"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Unable to open '" + long_name + "'\n" + kBanner + "        nux386 a.for \n\n");
    // 126 characters fit, but not with the default extension.
    std::string no_room(126, 'm');
    r = Run({no_room, "/c"});
    EXPECT_NE(r.out.find("Unable to open '" + no_room + ".for'\n"), std::string::npos);
    // A path of more than 143 characters.
    std::string dir = std::string(100, 'd');
    std::filesystem::create_directory(work + "/" + dir);
    WriteTextFile(work + "/" + dir + "/" + std::string(40, 'f') + ".for", "");
    r = Run({dir + "\\*", "/c"});
    EXPECT_NE(r.out.find("Unable to open '" + dir + "\\" + std::string(40, 'f') + ".for'\n"),
              std::string::npos);
    std::filesystem::remove_all(work + "/" + dir);

    // Any other overflow ends the run before a compile.
    std::filesystem::remove(log);
    const std::vector<std::string> too_long[] = {
        {"a.for", std::string(260, 'x')},                       // the command text
        {"a.for", "/" + std::string(130, 'o')},                 // an option token
        {"a.for", "/\"" + std::string(129, 'l') + "\""},        // a directive option
        {std::string(62, 'a'), std::string(62, 'b'), "c.for"},  // the source list
        {"a" + std::string(64, 'x') + ".lib", "b" + std::string(64, 'y') + ".lib"},
        {"a.for", "/" + std::string(62, 'p'), "/" + std::string(62, 'q'), "/r"},
    };
    for (const auto& args : too_long) {
        r = Run(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.out, "Error: command line too long\n") << args[1];
    }
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(Files(), (Names{"a.for"}));
}

TEST_F(DriverTest, LineEndsInArgumentsAreBlanks) {
    InstallAll();
    Touch("a.for");
    Touch("b.for");
    RunResult r = Run({"a.for\nb.for", "/c"}, {{"PEM386", "/d2\r/q"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Log(), CompileLog("a.for", " /d2 /q") + CompileLog("b.for", " /d2 /q"));
}

}  // namespace
