// The driver's messages: the language ZLANG or the locale chooses, the
// usage screen against its reviewed golden, Japanese on a terminal, and
// format_message and the out-of-memory path in the same process.
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "driver/driver_messages.h"
#include "driver/driver_options.h"
#include "driver/driver_run.h"
#include "driver_fixture.h"
#include "message_numbers.h"

namespace {

std::string ToCodePage932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

TEST_F(DriverTest, LanguageChoice) {
    const std::string english = "Error: Unable to find 'nux386.exe'\n";
    // On a UTF-8 locale (by its name, installed or not) the terminal writer
    // shows the code-page-932 text in UTF-8.
    const std::string japanese_utf8 = "ｴﾗｰ : 'nux386.exe'が見つからない\n";
    const std::string japanese = ToCodePage932(japanese_utf8);
    struct Case {
        const char* zlang;  // null: unset
        const char* locale;
        std::string out;
    } cases[] = {
        {"english", "ja_JP.UTF-8", english},
        {"JAPANESE", "C", japanese},
        {"0", "ja_JP.UTF-8", english},
        {"1", "C", japanese},
        {"french", "ja_JP.UTF-8", english},
        {"2", "C", "\n"},
        {"5", "C", "\n"},
        {"9", "ja_JP.UTF-8", "\n"},
        {nullptr, "C", english},
        {nullptr, "ja_JP.UTF-8", japanese_utf8},
    };
    Touch("a.for");
    for (const Case& c : cases) {
        EnvList env{{"LC_ALL", c.locale}};
        if (c.zlang) env.push_back({"ZLANG", c.zlang});
        RunResult r = Run({"a.for"}, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out) << (c.zlang ? c.zlang : "unset") << " " << c.locale;
    }
}

TEST_F(DriverTest, UsageScreen) {
    const std::string golden = ReadTextFile(TEST_SOURCE_DIR "/driver/fixtures/usage.txt");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"?", "a.for"}, {"  "}}) {
        RunResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, golden);
    }
    EXPECT_NE(ReadTextFile(TEST_SOURCE_DIR "/driver/fixtures/usage.txt")
                  .find("\nFP6        /fp3 optimized for Pentium Pro\n"),
              std::string::npos);
    // Without texts the layout stays: headings at the centre, empty help.
    RunResult r = Run({}, {{"ZLANG", "2"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with(kBanner + "\n\n\n" + std::string(31, ' ') + "\n")) << r.out;
}

TEST_F(DriverTest, WithoutBlockTheDriverRunsWithEmptyTexts) {
    // pem386 as it was linked: the block cut off again.
    std::string bare = bin + "/pem386";
    std::filesystem::copy_file(PEM386_PATH, bare);
    std::filesystem::resize_file(
        bare, std::filesystem::file_size(bare) - std::filesystem::file_size(MESSAGE_BLOCK_PATH));
    InstallAll();
    Touch("a.for");
    RunResult r =
        RunProgram({bare, "a.for", "b.for"}, {{"PATH", bin}, {"RECORDER_LOG", log}}, work);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "        nux386 a.for \n\n\n");  // "Unable to open" is empty
    EXPECT_NE(Log().find("run zlink"), std::string::npos);
}

// The driver on a pseudo-terminal, as a user runs it.
std::string RunOnTerminal(const EnvList& env, const std::string& cwd) {
    std::string program = PEM386_PATH;
    std::vector<std::string> envs;
    for (const auto& [name, value] : env) envs.push_back(name + "=" + value);
    std::vector<char*> ev;
    for (auto& e : envs) ev.push_back(e.data());
    ev.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
    if (pid == 0) {
        if (chdir(cwd.c_str()) == 0) execve(argv[0], argv, ev.data());
        _exit(127);
    }
    std::string screen;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        screen.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status;
    waitpid(pid, &status, 0);
    return screen;
}

TEST_F(DriverTest, JapaneseOnUtf8Terminal) {
    std::string screen = RunOnTerminal({{"ZLANG", "japanese"}, {"LC_ALL", "C.UTF-8"}}, work);
    EXPECT_NE(screen.find("\n 使用方法: pem386 {- or /<option> | <file>}\n"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("*ｺﾝﾊﾟｲﾙ/ﾘﾝｸｵﾌﾟｼｮﾝ*\n"), std::string::npos);
    EXPECT_NE(screen.find("C          ｺﾝﾊﾟｲﾙのみ, ﾘﾝｸは行わない"), std::string::npos);
}

// ---- in the same process ------------------------------------------------------

class DriverMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        install_message_hooks();
        unsetenv("ZLANG");
        ASSERT_EQ(open_messages(MESSAGE_BLOCK_PATH), 0);
    }
    void TearDown() override { close_messages(); }
};

std::string Formatted(const std::string& format, MessageArgs args) {
    std::string out;
    format_message(format, &out, args);
    return out;
}

TEST_F(DriverMessages, FormatMessage) {
    struct Case {
        std::string format;
        std::string out;
    };
    std::string ten = std::string("abcdefghij");
    const Case cases[] = {
        {"Unable to open '%s1'", "Unable to open 'x.for'"},
        {"%3d2|%5s1|%1s1", "007|   ab|ab"},
    };
    EXPECT_EQ(Formatted(cases[0].format, {"x.for"}), cases[0].out);
    EXPECT_EQ(Formatted(cases[1].format, {7, "ab", "ab"}), cases[1].out);
    // Nine placeholders: the ninth prints "?".
    EXPECT_EQ(Formatted("%d1%d2%d3%d4%d5%d6%d7%d8%d1", {1, 2, 3, 4, 5, 6, 7, 8, 9}), "12345678?");
    // No argument left, or one of the other kind: "?".
    EXPECT_EQ(Formatted("'%s1' %d2 %s3", {"a"}), "'a' ? ?");
    EXPECT_EQ(Formatted("%s1 %d2", {5, "t"}), "? ?");
    // 16-bit d and u, 32-bit for the other kinds; zero padding.
    EXPECT_EQ(Formatted("%d1 %u2 %i3 %4u4 %6i5", {70000, -1, 70000, 5, -42}),
              "4464 65535 70000 0005 000-42");
    // Not placeholders: copied.
    EXPECT_EQ(Formatted("100% %x %s9 %", {}), "100% %x %s9 %");
    // In place, with a field longer than its placeholder.
    std::string line = "<%s1> and <%d2>";
    format_message(line, &line, {ten, 12});
    EXPECT_EQ(line, "<abcdefghij> and <12>");
}

TEST_F(DriverMessages, GetAndPrintMessage) {
    std::string line;
    get_message(msg::MS_11194, &line, {"x.for"});
    EXPECT_EQ(line, " Unable to open 'x.for'");
    get_message(11187, &line);
    EXPECT_EQ(line, "");
    // A message longer than the 133-character line is printed whole.
    std::string name(300, 'n');
    testing::internal::CaptureStdout();
    print_message(msg::MS_11196, {name});
    print_message(11187);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Compiler returned a bad status compiling '" + name + "'\n\n");
}

TEST_F(DriverMessages, OutOfMemoryEndsTheRun) {
    DriverAllocationFails = [](size_t) { return true; };
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        checked_alloc(16);
    } catch (const DriverExit& end) {
        status = end.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of memory\n");
    EXPECT_EQ(status, 1);

    // A whole run that runs out at its first object name: the message, status
    // 1, and the directive file is gone.
    std::string work = MakeTempDir(), bin = MakeTempDir();
    WriteTextFile(work + "/a.for", "");
    std::filesystem::copy_file(RECORDER_PATH, bin + "/nux386");
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    std::filesystem::path saved_directory = std::filesystem::current_path();
    setenv("PATH", bin.c_str(), 1);
    std::filesystem::current_path(work);
    std::string program = "pem386", source = "a.for", quiet = "/q";
    char* argv[] = {program.data(), source.data(), quiet.data(), nullptr};
    testing::internal::CaptureStdout();
    status = RunDriver(3, argv);
    std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(saved_directory);
    setenv("PATH", saved_path.c_str(), 1);
    DriverAllocationFails = nullptr;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "Out of memory\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a.for"});
    std::filesystem::remove_all(work);
    std::filesystem::remove_all(bin);
}

}  // namespace
