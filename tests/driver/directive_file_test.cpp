// The linker directive file: made under a unique name, never through a
// file or link planted under the kept name, kept only when asked for and
// removed at every other end of the run; two drivers in one directory do
// not share it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Runs the driver and checks which files its directory holds afterwards and, where a link takes
// place, which directives the linker received. The recorder programs write what they were given to
// a log, while Files() shows whether a directive file stayed behind. Most runs go through the
// fixture's Run; the tests for two drivers at once and for an unusable directory start the driver
// themselves, to control its environment or current directory.
TEST_F(DriverTest, PlantedFileAndLinkAreLeftAlone) {
    InstallAll();
    Touch("a.for");
    std::string target = MakeTempDir() + "/target";
    WriteTextFile(target, "target\n");
    Touch("_PEM386_.LNK", "planted\n");
    RunResult r = Run({"a.for"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadTextFile(work + "/_PEM386_.LNK"), "planted\n");
    // The log holds line ends as escaped text, hence the doubled backslashes; a directive file
    // read directly has real CR LF pairs.
    EXPECT_NE(Log().find(LinkLog("system dos4g\\r\\nname a\\r\\nfile a\\r\\n")), std::string::npos);

    // The plain file has to go first, since create_symlink fails on a name that exists.
    std::filesystem::remove(work + "/_PEM386_.LNK");
    std::filesystem::create_symlink(target, work + "/_PEM386_.LNK");
    r = Run({"a.for"});
    EXPECT_EQ(r.status, 0);
    // is_symlink looks at the name itself, whereas ReadTextFile follows the link, so both checks
    // are needed to cover link and target.
    EXPECT_TRUE(std::filesystem::is_symlink(work + "/_PEM386_.LNK"));
    EXPECT_EQ(ReadTextFile(target), "target\n");

    // With /fd the link itself is replaced; its target is not written.
    r = Run({"a.for", "/fd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(work + "/_PEM386_.LNK"));
    EXPECT_EQ(ReadTextFile(work + "/_PEM386_.LNK"), "system dos4g\r\nname a\r\nfile a\r\n");
    EXPECT_EQ(ReadTextFile(target), "target\n");
    std::filesystem::remove_all(std::filesystem::path(target).parent_path());
}

TEST_F(DriverTest, RemovedAfterEveryEndUnlessKept) {
    Touch("a.for");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        EnvList env;
        bool with_programs;
        Names left;
    };
    // The rows without programs end at the search for the compiler. With /fd=k the file is left
    // even then, so keeping it does not depend on a good run. Expected names are in byte order,
    // which puts "_PEM386_.LNK" before "a.for".
    const Case cases[] = {
        {"usage", {}, {}, true, {"a.for"}},
        {"link", {"a.for"}, {}, true, {"a.for"}},
        {"no compiler", {"a.for"}, {}, false, {"a.for"}},
        {"no compiler, kept", {"a.for", "/fd=k"}, {}, false, {"a.for", "k.lnk"}},
        {"bad compile", {"a.for"}, {{"RECORDER_NUX386_EXIT", "2"}}, true, {"a.for"}},
        {"bad link", {"a.for"}, {{"RECORDER_ZLINK_EXIT", "2"}}, true, {"a.for"}},
        {"too long", {"a.for", "/" + std::string(200, 'x')}, {}, true, {"a.for"}},
        {"no match", {"b.for"}, {}, true, {"a.for"}},
        {"kept", {"a.for", "/fd"}, {}, true, {"_PEM386_.LNK", "a.for"}},
    };
    for (const Case& c : cases) {
        // Programs installed for an earlier row would otherwise still be found in a row that needs
        // them missing.
        for (const char* name : {"nux386", "zlink", "squish"})
            std::filesystem::remove(bin + "/" + name);
        if (c.with_programs) InstallAll();
        Run(c.args, c.env);
        EXPECT_EQ(Files(), c.left) << c.what;
        // A kept file would show up in the next row's list, so only the source is carried over.
        for (const std::string& name : Files())
            if (name != "a.for") std::filesystem::remove(work + "/" + name);
    }
}

TEST_F(DriverTest, TwoDriversInOneDirectory) {
    InstallAll();
    Touch("a.for");
    Touch("b.for");
    // Each driver's compiler waits a little so that both runs overlap.
    WriteTextFile(bin + "/nux386", "#!/bin/sh\n/bin/sleep 0.3\n");
    chmod((bin + "/nux386").c_str(), 0700);
    // Separate logs let each driver's directives be checked alone. The compiler script writes no
    // log, so each holds just the linker's entry.
    std::string log_a = log + ".a", log_b = log + ".b";
    pid_t pids[2];
    const char* sources[] = {"a.for", "b.for"};
    const std::string* logs[] = {&log_a, &log_b};
    for (int i = 0; i < 2; ++i) {
        // These strings back the argv and envp pointers and must live until posix_spawn returns;
        // the child then has its own copy.
        std::string path_env = "PATH=" + bin, log_env = "RECORDER_LOG=" + *logs[i];
        std::vector<std::string> texts{PEM386_PATH, sources[i]};
        char* argv[] = {texts[0].data(), texts[1].data(), nullptr};
        char* envp[] = {path_env.data(), log_env.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pids[i], PEM386_PATH, &actions, nullptr, argv, envp), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Waiting starts only after both drivers are running; waiting inside the spawn loop would run
    // them one after the other.
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The six varying characters differ from run to run, so the name is replaced by a fixed mark
    // before the comparison.
    std::string mask = "_pem386_[a-z0-9]{6}\\.lnk";
    EXPECT_EQ(std::regex_replace(ReadTextFile(log_a), std::regex(mask), "<lnk>"),
              LinkLog("system dos4g\\r\\nname a\\r\\nfile a\\r\\n"));
    EXPECT_EQ(std::regex_replace(ReadTextFile(log_b), std::regex(mask), "<lnk>"),
              LinkLog("system dos4g\\r\\nname b\\r\\nfile b\\r\\n"));
    EXPECT_EQ(Files(), (Names{"a.for", "b.for"}));
    std::filesystem::remove(log_a);
    std::filesystem::remove(log_b);
}

TEST_F(DriverTest, RemovedWhenTheDriverIsKilled) {
    Touch("a.for");
    // $PPID in the script is the driver, which thus receives SIGTERM while it waits for its
    // compiler, with the directive file not yet handed to a linker.
    WriteTextFile(bin + "/nux386", "#!/bin/sh\nkill -TERM $PPID\n");
    chmod((bin + "/nux386").c_str(), 0700);
    RunResult r = Run({"a.for"});
    EXPECT_EQ(r.status, -1);  // ended by the signal
    EXPECT_EQ(Files(), (Names{"a.for"}));
}

TEST_F(DriverTest, DirectoryWithoutRoomForTheDirectiveFile) {
    InstallAll();
    // Files cannot be created in /proc, even by root. The programs are installed so that a missing
    // one cannot be the cause, and the exact output shows that the run ends before any compile.
    RunResult r = RunProgram({PEM386_PATH, "a.for"}, {{"PATH", bin}}, "/proc");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: Unable to open temporary file\n");
}

}  // namespace
