// The intermediate-code buffer through its interface: page ends, values
// split across pages, patches of earlier pages, reading back; the swap
// file's name, its exclusive creation and its removal on every way out;
// the 16-bit overflow check; writes dropped in the checking pass.  Each
// test points TMP at a scratch directory of its own.
#include "frontend/ic_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/memory.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"
#include "support/generating_pass.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// The last test fixes this at 16384 bytes: page 2^18 - 1 begins at position 0xFFFFC000. Runs of
// 20000 and 40000 bytes in the tests below therefore cross one and two page ends.
constexpr IcPosition kPage = kIcPageSize;

// Gives a test a generating pass and a scratch directory, but opens no stream: the tests set TMP
// or CompileState first where they need to, then call IcOpenStream themselves.
class IcBufferTest : public FrontEndTest {
  protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        // Shows the inserts of whatever message is reported.
        scope_.emplace(FetchTwoInserts);
        dir_ = scope_->dir();
    }
    void TearDown() override {
        // Runs even when a failed ASSERT left the test early with its stream open. Where the test
        // closed the stream itself this is a second close, which must do no harm. It comes before
        // the scope is dropped.
        IcCloseStream();
        scope_.reset();
        FrontEndTest::TearDown();
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Bare names of the entries directly in dir, subdirectories included. The set makes
    // comparisons independent of the order in which the directory is listed.
    std::set<std::string> Files(const std::string& dir) const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
        return names;
    }
    std::set<std::string> Files() const { return Files(dir_); }

    // Optional so that it can be built after the base class's SetUp and destroyed before its
    // TearDown, rather than living as long as the fixture.
    std::optional<GeneratingPassScope> scope_;
    std::string dir_;
};

// Writes through the stream and keeps the bytes the stream should hold.
struct Mirror {
    // The index of a byte is its stream position, which holds only while the mirror starts with a
    // freshly opened stream and everything goes through it.
    std::vector<uint8_t> bytes;
    void Byte(uint8_t b) {
        IcWriteByte(b);
        bytes.push_back(b);
    }
    // Pads up to position end, and does nothing if the stream is already there. The bytes run 1,
    // 8, 15 and so on, so neighbours differ and a byte lost or doubled at a page end shows up as
    // mismatches.
    void FillTo(size_t end) {
        while (bytes.size() < end) Byte(static_cast<uint8_t>(bytes.size() * 7 + 1));
    }
    void Word(uint16_t w) {
        IcWriteWord(w);
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    // The expected order is spelled out low byte first: 0x11223344 is kept as 44 33 22 11.
    void Long(uint32_t v) {
        IcWriteLong(v);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Both bytes at pos must have been written before, since the mirror is indexed and not
    // extended.
    void PatchWord(IcPosition pos, uint16_t w) {
        IcPatchWord(pos, w);
        bytes[pos] = static_cast<uint8_t>(w);
        bytes[pos + 1] = static_cast<uint8_t>(w >> 8);
    }
};

// Reads the stream back from its start: the number of bytes that differ.
size_t Mismatches(const std::vector<uint8_t>& expect) {
    // Leaves the cursor just past the expected bytes, so that a caller can go on to read the
    // terminator.
    IcRewind();
    size_t bad = 0;
    for (uint8_t b : expect) bad += IcReadByte() != b;
    return bad;
}

// A file that cannot be opened gives an empty string, which the caller's size check then catches.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- pages -------------------------------------------------------------------

TEST_F(IcBufferTest, AnEmptyUnitReplaysAsNothing) {
    // Nothing is written, not even a terminator, yet a reader must find one; otherwise a replay
    // loop would have no end.
    IcOpenStream();
    IcRewind();
    EXPECT_EQ(IcReadOpcode(), IC_TERMINATOR);
}

TEST_F(IcBufferTest, UnitOfExactlyOnePagePutsTheTerminatorOnPage1) {
    IcOpenStream();
    Mirror m;
    // Half a page of two-byte words fills page 0 to its last byte. The cursor then rests at the
    // page end, and the terminator is the first value that needs page 1.
    for (uint32_t i = 0; i < kPage / 2; ++i) m.Word(static_cast<uint16_t>(i * 3));
    EXPECT_EQ(IcTell(), kPage);
    IcWriteOpcode(IC_TERMINATOR);
    EXPECT_EQ(Mismatches(m.bytes), 0u);
    EXPECT_EQ(IcTell(), kPage);
    EXPECT_EQ(IcReadOpcode(), IC_TERMINATOR);
    EXPECT_EQ(IcTell(), kPage + 2);
}

TEST_F(IcBufferTest, ValuesAtAPageEndAreSplitAndReadBackWhole) {
    struct Case {
        IcPosition at;
        int width;
    };
    // The long is split 2+2, 1+3 and 3+1 bytes, and the word 1+1. With the long at kPage - 1, 44
    // ends page 0 and 33 22 11 start page 1.
    const Case cases[] = {{kPage - 2, 4}, {kPage - 1, 4}, {kPage - 3, 4}, {kPage - 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " width " + std::to_string(c.width));
        IcOpenStream();
        Mirror m;
        m.FillTo(c.at);
        if (c.width == 4)
            m.Long(0x11223344);
        else
            m.Word(0x5566);
        // A known value right behind the split one shows whether the cursor, in writing and in
        // reading, moved on by exactly the width.
        m.Word(0x7788);
        IcRewind();  // page 1 goes to the file too
        // The first bytes end page 0 in the swap file, the rest start page 1.
        std::string file = FileBytes(Path("__nux__.vma"));
        // Pages go to the file whole, so a few bytes on page 1 still make it two full pages long.
        ASSERT_EQ(file.size(), 2 * kPage);
        for (IcPosition i = c.at; i < c.at + c.width + 2; ++i)
            EXPECT_EQ(static_cast<uint8_t>(file[i]), m.bytes[i]) << i;
        IcSeek(c.at);
        if (c.width == 4)
            EXPECT_EQ(IcReadLong(), 0x11223344u);
        else
            EXPECT_EQ(IcReadWord(), 0x5566);
        EXPECT_EQ(IcReadWord(), 0x7788);
        IcCloseStream();
    }
}

// Placeholders written early are patched from a later cursor; writing then
// goes on where it stopped, and the whole stream reads back as written.
TEST_F(IcBufferTest, PatchesOfEarlierPages) {
    struct Case {
        const char* what;
        // In ascending order, at least two bytes apart and ending no later than patch_at, because
        // the stream is filled forward from one to the next.
        std::vector<IcPosition> placeholders;
        IcPosition patch_at;
    };
    const Case cases[] = {
        {"page 0 from page 3, one word split", {0, kPage - 1}, 3 * kPage + 100},
        {"cursor resting at a page end", {10}, 2 * kPage},
        {"split into the page being written", {2 * kPage - 1}, 2 * kPage + 1},
        {"all on page 0", {5}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IcOpenStream();
        Mirror m;
        for (IcPosition pos : c.placeholders) {
            m.FillTo(pos);
            m.Word(0);
        }
        m.FillTo(c.patch_at);
        uint16_t value = 0xBE01;
        // Each placeholder gets its own value, so patches that land in each other's place are
        // noticed. In the first case 0xBE01 goes to position 0 and 0xBE02 to kPage - 1, with 02 on
        // page 0 and BE on page 1.
        for (IcPosition pos : c.placeholders) m.PatchWord(pos, value++);
        EXPECT_EQ(IcTell(), c.patch_at);
        // Written straight after the patches, this lands wrongly if a patch failed to bring back
        // the page and offset of the writing cursor.
        m.Long(0xDEADBEEF);
        m.FillTo(c.patch_at + 50);
        IcWriteOpcode(IC_TERMINATOR);
        EXPECT_EQ(Mismatches(m.bytes), 0u);
        EXPECT_EQ(IcReadOpcode(), IC_TERMINATOR);
        IcCloseStream();
    }
}

TEST_F(IcBufferTest, SkippedBlockAcrossAPageIsPassedOver) {
    IcOpenStream();
    IcWriteByte(1);
    IcAlignWord();
    EXPECT_EQ(IcTell(), 2u);
    // At an even position there is nothing to align, so no second byte is added.
    IcAlignWord();
    EXPECT_EQ(IcTell(), 2u);
    IcWriteOpcode(IC_SKIP);
    IcPosition d = IcTell();
    IcWriteWord(0);
    for (int i = 0; i < 20000; ++i) IcWriteByte(0xEE);
    IcWriteOpcode(IC_BLOCK_RETURN);
    // The distance counts from just past its own word, hence the 2 taken off. The word is at 4,
    // the block with its return opcode fills 6 to 20007, so 20002 is stored and the skip ends at
    // 20008.
    IcPatchWord(d, IcDistanceTo(d) - 2);
    IcWriteLong(0xA5A5F00D);
    IcWriteOpcode(IC_TERMINATOR);

    IcRewind();
    // Passes over the byte 1 and its alignment byte.
    IcReadWord();
    EXPECT_EQ(IcReadOpcode(), IC_SKIP);
    IcSkipForward();
    EXPECT_EQ(IcReadLong(), 0xA5A5F00Du);
    EXPECT_EQ(IcReadOpcode(), IC_TERMINATOR);
    // Back into the block, as its replay does.
    IcSeek(d + 2);
    EXPECT_EQ(IcReadByte(), 0xEE);
    // The byte just read moved the cursor to d + 3, and three further on is d + 6.
    EXPECT_EQ(IcPositionAhead(3), d + 6);
}

// ---- the swap file -----------------------------------------------------------

TEST_F(IcBufferTest, SwapFileIsNamedFromTmpAndGoesAtClose) {
    fs::path cwd = fs::current_path();
    struct Case {
        const char* tmp;  // "<dir>" stands for the scratch directory; null: unset
        const char* suffix;
    };
    const Case cases[] = {
        {"<dir>", ""}, {"<dir>", "/"}, {"<dir>", "\\"}, {nullptr, ""}, {"", ""},
    };
    for (const Case& c : cases) {
        std::string tmp = c.tmp ? (std::string(c.tmp) == "<dir>" ? dir_ : "") + c.suffix : "";
        SCOPED_TRACE(c.tmp ? "TMP=" + tmp : "no TMP");
        if (c.tmp)
            setenv("TMP", tmp.c_str(), 1);
        else
            unsetenv("TMP");
        // Without TMP (or with an empty one) the file is made here.
        fs::current_path(dir_);
        IcOpenStream();
        struct stat st {};
        // lstat looks at the name itself; stat would follow a symbolic link and report its target
        // as a regular file.
        EXPECT_EQ(lstat(Path("__nux__.vma").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(Files(), (std::set<std::string>{"__nux__.vma"}));
        IcCloseStream();
        fs::current_path(cwd);
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(IcBufferTest, TakenNamesAreSkippedAndLeftAlone) {
    std::string other = Path("other");
    fs::create_directory(other);
    WriteTextFile(other + "/victim", "keep me");
    std::string tmp = Path("tmp");
    setenv("TMP", tmp.c_str(), 1);
    // What already occupies the first name when the stream is opened.
    enum Plant { kFile, kLink, kDirectory };
    struct Case {
        const char* what;
        Plant plant;
        std::string target;  // of the link
    };
    const Case cases[] = {
        {"file", kFile, ""},
        {"symlink to a file", kLink, other + "/victim"},
        {"dangling symlink", kLink, other + "/ghost"},
        {"directory", kDirectory, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a planted link but not what it points to, so the victim file outlives each
        // round.
        fs::remove_all(tmp);
        fs::create_directory(tmp);
        std::string a = tmp + "/__nux__.vma";
        if (c.plant == kFile) WriteTextFile(a, "mine");
        if (c.plant == kLink) fs::create_symlink(c.target, a);
        if (c.plant == kDirectory) fs::create_directory(a);

        IcOpenStream();
        EXPECT_EQ(Files(tmp), (std::set<std::string>{"__nux__.vma", "__nux__.vmb"}));
        // The stream works in the file it made.
        for (int i = 0; i < 40000; ++i) IcWriteByte(static_cast<uint8_t>(i));
        IcWriteOpcode(IC_TERMINATOR);
        IcRewind();
        EXPECT_EQ(IcReadByte(), 0);
        IcCloseStream();

        EXPECT_EQ(Files(tmp), (std::set<std::string>{"__nux__.vma"}));
        if (c.plant == kFile) {
            EXPECT_EQ(ReadTextFile(a), "mine");
        }
        if (c.plant == kLink) {
            ASSERT_TRUE(fs::is_symlink(a));
            EXPECT_EQ(fs::read_symlink(a), c.target);
        }
        if (c.plant == kDirectory) {
            EXPECT_TRUE(fs::is_directory(a));
        }
        // Creating or writing through the link would have changed the victim or brought the ghost
        // into being.
        EXPECT_EQ(ReadTextFile(other + "/victim"), "keep me");
        EXPECT_FALSE(fs::exists(other + "/ghost"));
    }
}

TEST_F(IcBufferTest, AllTwentySixNamesTaken) {
    for (char letter = 'a'; letter <= 'z'; ++letter)
        WriteTextFile(Path(std::string("__nux__.vm") + letter), "taken");
    int32_t errors = ErrorCount;
    std::string out = Shown([] { IcOpenStream(); });
    EXPECT_NE(out.find("SM-06 <__nux__.vm|>"), std::string::npos) << out;
    EXPECT_EQ(ErrorCount, errors + 1);
    // No code for the unit: nothing is written, no file is made.
    EXPECT_TRUE(IcWritesDropped());
    for (int i = 0; i < 40000; ++i) IcWriteByte(1);
    EXPECT_EQ(IcTell(), 0u);
    EXPECT_EQ(Files().size(), 26u);
    IcCloseStream();
    EXPECT_EQ(Files().size(), 26u);
    // The last name tried still holds its old text, so the failed open did not truncate it.
    EXPECT_EQ(ReadTextFile(Path("__nux__.vmz")), "taken");
}

// The full name may have 143 characters; a longer one is refused, never cut.
TEST_F(IcBufferTest, TmpThatCannotHoldTheFile) {
    // The ones are the slashes before the new directory and before the file name. With a dir_ of
    // 20 characters room is 110, and 20 + 1 + 110 + 1 + 11 is 143. dir_ must stay below 130
    // characters, or nothing is left for the name.
    const size_t room = 143 - dir_.size() - 1 - 1 - std::strlen("__nux__.vma");
    std::string fits = Path(std::string(room, 'd'));
    std::string too_long = Path(std::string(room + 1, 'd'));
    fs::create_directory(fits);
    // Exists like the other one, so only the length of the full name can be the reason for the
    // refusal.
    fs::create_directory(too_long);
    struct Case {
        std::string tmp;
        const char* shown;  // null: the file is made
    };
    // Copied into strings because a later strerror call may overwrite the text of an earlier one,
    // and the cases keep pointers to both.
    const std::string missing_text = std::strerror(ENOENT);
    const std::string long_text = std::strerror(ENAMETOOLONG);
    const Case cases[] = {
        {fits, nullptr},
        {too_long, long_text.c_str()},
        {Path("missing"), missing_text.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmp);
        setenv("TMP", c.tmp.c_str(), 1);
        // Clears the error state of the case before, under which writes would be dropped from the
        // start.
        CompileState = 0;
        int32_t errors = ErrorCount;
        std::string out = Shown([] { IcOpenStream(); });
        if (!c.shown) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(Files(c.tmp), (std::set<std::string>{"__nux__.vma"}));
        } else {
            EXPECT_NE(out.find(std::string("SM-02 <__nux__.vm|") + c.shown + ">"),
                      std::string::npos)
                << out;
            EXPECT_EQ(ErrorCount, errors + 1);
            EXPECT_TRUE(IcWritesDropped());
        }
        IcCloseStream();
    }
    EXPECT_TRUE(Files(fits).empty());
    EXPECT_TRUE(Files(too_long).empty());
    EXPECT_EQ(Files(),
              (std::set<std::string>{fs::path(fits).filename(), fs::path(too_long).filename()}));
}

// Leaves the stream open on purpose: the file, by then holding written pages, must vanish without
// a call of IcCloseStream here.
void WriteThreePagesThenAbort() {
    IcStreamScope scope;
    IcOpenStream();
    for (uint32_t i = 0; i < 3 * kPage; ++i) IcWriteByte(static_cast<uint8_t>(i));
    AbortProtected();
}

// Returns normally, again without closing the stream, so RunProtected gives 0 and the file's
// removal is left to the end of the scope.
void WriteThreePagesThenBreak() {
    IcStreamScope scope;
    IcOpenStream();
    for (uint32_t i = 0; i < 3 * kPage; ++i) IcWriteByte(static_cast<uint8_t>(i));
}

TEST_F(IcBufferTest, SwapFileGoesWithAnAbortedOrInterruptedUnit) {
    EXPECT_EQ(RunProtected(WriteThreePagesThenAbort), 1);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(RunProtected(WriteThreePagesThenBreak), 0);
    EXPECT_TRUE(Files().empty());
}

TEST_F(IcBufferTest, FullDiskStopsTheWritesWithSm03) {
    IcOpenStream();
    int full = open("/dev/full", O_RDWR);
    ASSERT_GE(full, 0);
    // Puts the full device under the stream's own descriptor number. The stream notices nothing
    // until it writes a page out and gets ENOSPC; the swap file itself keeps its name and must
    // still be removed at close.
    ASSERT_GE(dup2(full, UnitIcStream.handle), 0);
    close(full);
    std::string out = Shown([] {
        for (uint32_t i = 0; i < 2 * kPage; ++i) IcWriteByte(1);
    });
    EXPECT_NE(out.find(std::string("SM-03 <__nux__.vm|") + std::strerror(ENOSPC) + ">"),
              std::string::npos)
        << out;
    EXPECT_TRUE(IcWritesDropped());
    // Page 0 was filled in memory before writing it out failed, and the bytes of the second page
    // are dropped, so the cursor stays at the page end.
    EXPECT_EQ(IcTell(), kPage);
    IcCloseStream();
    EXPECT_TRUE(Files().empty());
}

// Has no exit for a failed read: the loop ends at a terminator or by being aborted from inside a
// read, so callers that expect failure run it under RunProtected.
void Replay() {
    IcRewind();
    while (IcReadOpcode() != IC_TERMINATOR) {
    }
}

TEST_F(IcBufferTest, UnreadableSwapFileStopsTheReplayWithSm01) {
    IcOpenStream();
    // Runs past two pages, so the replay must fetch page 0 from the file, where reading a
    // write-only descriptor fails with EBADF.
    for (uint32_t i = 0; i < 2 * kPage + 10; ++i) IcWriteByte(0);
    IcWriteOpcode(IC_TERMINATOR);
    // The file can still be written but no longer read.
    int write_only = open(Path("__nux__.vma").c_str(), O_WRONLY);
    ASSERT_GE(write_only, 0);
    ASSERT_GE(dup2(write_only, UnitIcStream.handle), 0);
    close(write_only);
    // Neither result of a finished run, so the check also shows that RunProtected returned.
    int result = -1;
    std::string out = Shown([&] { result = RunProtected(Replay); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find(std::string("SM-01 <__nux__.vm|") + std::strerror(EBADF) + ">"),
              std::string::npos)
        << out;
    IcCloseStream();
    EXPECT_TRUE(Files().empty());
}

// ---- dropped writes and the 16-bit fields ------------------------------------

TEST_F(IcBufferTest, WritesAreDroppedInTheCheckingPassAndAfterAnError) {
    CompileState = CS_PASS1;
    IcOpenStream();
    EXPECT_TRUE(Files().empty());  // no swap file in the checking pass
    EXPECT_TRUE(IcWritesDropped());
    for (int i = 0; i < 40000; ++i) IcWriteByte(1);
    IcWriteWord(7);
    IcWriteLong(7);
    IcPatchWord(0, 9);
    EXPECT_EQ(IcSeekForPatch(30000), 0u);
    EXPECT_EQ(IcTell(), 0u);
    IcRewind();
    // With all writes dropped the stream reads like an empty unit.
    EXPECT_EQ(IcReadOpcode(), IC_TERMINATOR);
    IcCloseStream();
    EXPECT_TRUE(Files().empty());

    CompileState = 0;
    IcOpenStream();
    IcWriteWord(0x1234);
    // Set in the middle of a unit: the word already written stays readable, while later writes and
    // the patch of position 0 leave no trace.
    CompileState |= CS_ERROR_SEEN;
    IcWriteWord(0x5678);
    IcPatchWord(0, 0x9999);
    EXPECT_EQ(IcTell(), 2u);
    IcRewind();
    EXPECT_EQ(IcReadWord(), 0x1234);
    IcCloseStream();
    EXPECT_TRUE(Files().empty());
}

TEST_F(IcBufferTest, SixteenBitFieldThatWouldOverflowGivesSm04) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing and work on the
        // unit's stream alone.
        void (*action)();
    };
    // Each starts with a placeholder word 0 at position 0 and the cursor at 2.
    const Case cases[] = {
        {"label number 65536", [] { IcWriteWord(0x10000); }},
        {"negative word", [] { IcWriteWord(-1); }},
        {"patched count", [] { IcPatchWord(0, 70000); }},
        {"skip distance over 64 KB",
         [] {
             for (int i = 0; i < 70000; ++i) IcWriteByte(0);
             // The cursor is at 70002, which makes the distance 70000, above the 65535 a word can
             // hold.
             IcPatchWord(0, IcDistanceTo(0) - 2);
         }},
        {"narrow count",
         [] {
             // 32768 would fit an unsigned word but is over the limit passed in. The check itself
             // reports the message and returns false, so the write is not attempted.
             if (IcFieldFits(0x8000, IC_CHAR_MOVE_COUNT)) IcWriteWord(0x8000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case ends in the error state, which would make the next one drop its placeholder
        // word.
        CompileState = 0;
        IcOpenStream();
        IcWriteWord(0);
        int32_t errors = ErrorCount;
        std::string out = Shown(c.action);
        EXPECT_NE(out.find("SM-04"), std::string::npos) << out;
        EXPECT_EQ(ErrorCount, errors + 1);
        // Nothing corrupt: the failing field is not written, nor anything
        // after it.
        IcPosition after = IcTell();
        IcWriteByte(9);
        EXPECT_EQ(IcTell(), after);
        IcRewind();
        EXPECT_EQ(IcReadWord(), 0);
        IcCloseStream();
    }

    // The largest values still fit.
    CompileState = 0;
    IcOpenStream();
    int32_t errors = ErrorCount;
    IcWriteWord(0xFFFF);
    IcPatchWord(0, 0xFFFF);
    // The limit itself is still allowed.
    EXPECT_TRUE(IcFieldFits(IC_CHAR_MOVE_COUNT, IC_CHAR_MOVE_COUNT));
    EXPECT_EQ(ErrorCount, errors);
    EXPECT_FALSE(IcWritesDropped());
}

// Positions are 32 bits; the stream refuses to grow past what they can
// name rather than wrap round to page 0.
TEST_F(IcBufferTest, StreamStopsBeforeItsPositionsWouldWrap) {
    IcOpenStream();
    // Moves the stream near its end without writing 4 GB. Page 2^18 would start at 2^32, which is
    // 0 in 32 bits.
    UnitIcStream.currentPage = UnitIcStream.highestPage = (1u << 18) - 2;
    for (uint32_t i = 0; i < kPage; ++i) IcWriteByte(0);
    // Filling page 2^18 - 2 is still allowed and leaves the cursor at its end. The next byte would
    // open the last page, and that is where the stream stops.
    EXPECT_EQ(IcTell(), 0xFFFFC000u);
    std::string out = Shown([] { IcWriteByte(0); });
    EXPECT_NE(out.find("SM-04"), std::string::npos) << out;
    EXPECT_EQ(IcTell(), 0xFFFFC000u);
}

}  // namespace
