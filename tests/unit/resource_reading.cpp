// The message-resource reader on program files built here: the block found
// behind other appended blocks and a patch-level record, damaged blocks left
// unready, the choice of language, the message hooks, and resource streams
// in the 16-bit and 32-bit .RES layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontend/message_hooks.h"
#include "frontend/resource/message_resource.h"
#include "frontend/resource/resource_reader.h"
#include "message_numbers.h"
#include "support/run_program.h"

namespace {

// Low byte first, whatever the host's byte order; bits above the sixteenth are dropped, so 0x8302
// is stored as 02 83.
void Put16(std::string* s, unsigned v) {
    s->push_back(static_cast<char>(v & 0xff));
    s->push_back(static_cast<char>(v >> 8 & 0xff));
}
void Put32(std::string* s, uint32_t v) {
    Put16(s, v & 0xffff);
    Put16(s, v >> 16);
}

// A trailer of `kind` closing a block of `size` bytes (trailer included).
std::string Trailer(unsigned kind, uint32_t size) {
    // Five fields make 14 bytes (2 + 2 + 2 + 4 + 4), with the size in the last four. Callers that
    // build a size by hand add this 14.
    std::string t;
    Put16(&t, kind);
    Put16(&t, 0);
    Put16(&t, 0x1030);
    Put32(&t, 0);
    Put32(&t, size);
    return t;
}

// Another appended block (debug information, say) that the reader skips.
std::string OtherBlock(unsigned kind) {
    // 50 bytes of filler plus the 14-byte trailer give the 64 that the trailer states, so going
    // back 64 from the block's end lands exactly on its start.
    return std::string(50, 'x') + Trailer(kind, 64);
}

// The record has a fixed length of 29 bytes and no trailer. The text must not be longer than that:
// the subtraction is unsigned and would wrap to a huge count.
std::string PatchLevel() {
    std::string text = "Open Tolvan patch level 2";
    return text + std::string(29 - text.size(), '\0');
}

// The literal is split because a hex escape takes in every hex digit that follows, and the E of
// ELF would otherwise become part of it.
const std::string kProgramBytes =
    "\x7f"
    "ELF and some code";

// Sets a variable, or unsets it when `value` is null, for the lifetime of the object, then puts
// back what was there before. Objects for the same name must end in reverse order of creation, as
// nested scopes do.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied because the pointer from getenv may no longer hold after setenv.
        // An empty `old_` means the variable was unset, which differs from being set to an empty
        // string.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

class ResourceReading : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = MakeTempDir(); }
    // Runs even when an ASSERT leaves the test early, so no resource stays open for the next one.
    // It also follows tests that have already closed theirs, so a second close has to be harmless.
    void TearDown() override { CloseMessageResource(); }

    std::string Program(const std::string& bytes) {
        std::string path = dir_ + "/program" + std::to_string(++count_);
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The text of `number`, or "<none>" when it cannot be loaded.
    static std::string Text(unsigned number) {
        char buffer[256];
        // Keeps a number that fails to load apart from one that loads as an empty text. Texts are
        // limited to 255 characters by the buffer.
        return LoadMessageString(number, buffer, sizeof buffer) ? buffer : "<none>";
    }

    const std::string block_ = ReadTextFile(MESSAGE_BLOCK_PATH);
    // Fixes the language for each test whatever the caller's environment holds; a test that needs
    // another one declares a local EnvVar, which is undone before this member is.
    EnvVar zlang_{"ZLANG", "english"};

  private:
    std::string dir_;
    int count_ = 0;
};

TEST_F(ResourceReading, FindsTheBlockBehindOtherBlocksAndThePatchLevelRecord) {
    const std::string layouts[] = {
        kProgramBytes + block_,
        kProgramBytes + block_ + OtherBlock(0x8300),
        kProgramBytes + block_ + PatchLevel(),
        kProgramBytes + block_ + OtherBlock(0x8386) + OtherBlock(0x8301) + PatchLevel(),
    };
    for (const std::string& bytes : layouts) {
        // Names the failing layout by its count of appended bytes: 0, 64, 29 or 157.
        SCOPED_TRACE(bytes.size() - kProgramBytes.size() - block_.size());
        ASSERT_EQ(OpenMessageResource(Program(bytes).c_str()), 0);
        EXPECT_EQ(Text(msg::SM_02), " error opening file %s1 - %s2");
        EXPECT_EQ(Text(11055), " base pointer optimizations");  // last of its table
        EXPECT_EQ(Text(11056), " no call-ret optimizations");   // first of the next
        EXPECT_EQ(Text(11009), "");                             // unused slot of a present table
        EXPECT_EQ(Text(5000), "<none>");
        CloseMessageResource();
    }
}

TEST_F(ResourceReading, DamagedBlocksAreNotReady) {
    std::string bad_signature = block_;
    bad_signature[3] ^= 0x80;
    std::string bad_version = block_;
    bad_version[16] = 4;
    std::string bad_directory = block_;
    bad_directory[11] = '\x70';  // directory far beyond the block
    const std::string cases[] = {
        kProgramBytes + bad_signature,
        kProgramBytes + bad_version,
        kProgramBytes + bad_directory,
        kProgramBytes + block_ + std::string(10, 'y') + Trailer(0x8300, 0),  // would not move
        kProgramBytes + block_ + Trailer(0x8300, 1u << 30),                  // would leave the file
        kProgramBytes + block_ + Trailer(0x8302, 1u << 30),  // starts before the file
        kProgramBytes + block_ + Trailer(0x1234, 14),        // unknown kind
        "short",
    };
    InstallMessageHooks();
    for (const std::string& bytes : cases) {
        // `bytes` is a reference into the array, so the pointer difference is the index of the
        // case.
        SCOPED_TRACE(&bytes - cases);
        EXPECT_EQ(OpenMessageResource(Program(bytes).c_str()), -1);
        EXPECT_EQ(Text(msg::SM_02), "<none>");
        std::string text = "untouched";
        EXPECT_FALSE(MessageFetchHook(msg::SM_02, &text));
        EXPECT_EQ(ResDescribeDirectory(), "");
        CloseMessageResource();
    }
    // Program("") creates an empty file, but the path with the suffix is never created, so this
    // open fails on a file that does not exist.
    EXPECT_EQ(OpenMessageResource((Program("") + "-missing").c_str()), -1);
}

// ZLANG wins over the locale whenever it is set: "0" gives 0 and the unknown "FRENCH" falls back
// to 0, both with a Japanese LANG. Names match in either case, and "7x" counts by its leading
// digit. LANG decides only when ZLANG is unset.
TEST_F(ResourceReading, ChoosesTheLanguageFromZlangOrTheLocale) {
    struct Case {
        const char* zlang;
        const char* lang;
        int language;
    } cases[] = {
        {"english", nullptr, 0},     {"JAPANESE", nullptr, 1}, {"0", "ja_JP.UTF-8", 0},
        {"1", nullptr, 1},           {"7x", nullptr, 7},       {"FRENCH", "ja_JP.UTF-8", 0},
        {nullptr, "ja_JP.UTF-8", 1}, {nullptr, "C", 0},
    };
    // Both take precedence over LANG in the usual locale order, so they are cleared to let the
    // LANG of each case count.
    EnvVar lc_all("LC_ALL", nullptr), lc_messages("LC_MESSAGES", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zlang ? c.zlang : "(unset)") + " " + (c.lang ? c.lang : ""));
        EnvVar zlang("ZLANG", c.zlang), lang("LANG", c.lang);
        EXPECT_EQ(ChooseLanguage(), c.language);
    }
}

TEST_F(ResourceReading, JapaneseTextsAndLanguagesWithoutTexts) {
    std::string path = Program(kProgramBytes + block_);
    {
        EnvVar zlang("ZLANG", "Japanese");
        // A successful open returns the offset of the language's texts, 16000 times the language
        // number. Callers still ask for the plain message number.
        ASSERT_EQ(OpenMessageResource(path.c_str()), 16000);
        EXPECT_EQ(Text(msg::MO_02), " \xD2\xD3\xD8\x95\x73\x91\xAB");  // ﾒﾓﾘ不足
        CloseMessageResource();
    }
    EnvVar zlang("ZLANG", "2");
    // A language without texts still opens; only the loading of each text fails.
    ASSERT_EQ(OpenMessageResource(path.c_str()), 32000);
    EXPECT_EQ(Text(msg::MO_02), "<none>");
}

TEST_F(ResourceReading, HooksGiveOneBlankForAnEmptyText) {
    InstallMessageHooks();
    MessageOpenHook(Program(kProgramBytes + block_).c_str());
    std::string text;
    ASSERT_TRUE(MessageFetchHook(msg::MO_02, &text));
    EXPECT_EQ(text, " out of memory");
    // The same number gives "" through LoadMessageString; the blank is added on the hook's side.
    ASSERT_TRUE(MessageFetchHook(11009, &text));
    EXPECT_EQ(text, " ");
    EXPECT_FALSE(MessageFetchHook(5000, &text));
    MessageCloseHook();
    EXPECT_FALSE(MessageFetchHook(msg::MO_02, &text));
}

TEST_F(ResourceReading, LongTextIsCutToTheBuffer) {
    ASSERT_EQ(OpenMessageResource(Program(kProgramBytes + block_).c_str()), 0);
    char buffer[6];
    ASSERT_TRUE(LoadMessageString(msg::MO_02, buffer, sizeof buffer));
    // Six bytes hold five characters and the terminating null, and a cut text still counts as
    // loaded.
    EXPECT_STREQ(buffer, " out ");
}

// A string table of the .RES layouts: sixteen length-prefixed strings.
std::string StringTable(unsigned index, const std::string& text) {
    // The result is 16 length bytes plus the text: "hello" gives 21 bytes. The length is one byte,
    // so the text must stay below 256 characters.
    std::string data;
    for (unsigned i = 0; i < 16; ++i) {
        std::string s = i == index ? text : "";
        data.push_back(static_cast<char>(s.size()));
        data += s;
    }
    return data;
}

std::string Closed(const std::string& stream) {
    // The size covers the stream and its trailer but not the program bytes, so the block starts at
    // the stream's first byte. Both layouts get the same trailer kind, so the reader has to tell
    // them apart by the stream itself.
    return kProgramBytes + stream + Trailer(0x8302, static_cast<uint32_t>(stream.size() + 14));
}

// 16-bit .RES entry: type, name, memory flags, data length, data.
std::string Res16Entry(const std::string& type, const std::string& name, const std::string& data) {
    // `type` and `name` arrive already encoded, as a Res16Number or as text with its terminating
    // null. With two numbers the header takes 3 + 3 + 2 + 4 = 12 bytes.
    std::string e = type + name;
    Put16(&e, 0x1030);
    Put32(&e, static_cast<uint32_t>(data.size()));
    return e + data;
}

// A numbered type or resource of the 16-bit layout.
std::string Res16Number(unsigned n) {
    std::string id = "\xFF";
    Put16(&id, n);
    return id;
}

// 32-bit .RES entry.  Header: data size, header size, type, name, data
// version, flags, language, version, characteristics; data padded to 32
// bits.
std::string Res32Entry(unsigned type, unsigned name, unsigned language, const std::string& data) {
    std::string h;
    Put16(&h, 0xFFFF);
    Put16(&h, type);
    Put16(&h, 0xFFFF);
    Put16(&h, name);
    Put32(&h, 0);
    Put16(&h, 0x1030);
    Put16(&h, language);
    Put32(&h, 0);
    Put32(&h, 0);
    std::string e;
    Put32(&e, static_cast<uint32_t>(data.size()));
    // The header size counts the two size fields as well: 24 bytes in `h` plus 8 make 32.
    Put32(&e, static_cast<uint32_t>(h.size() + 8));
    e += h + data;
    // The outer remainder turns a padding of 4 into 0 when the entry is already aligned. With 23
    // data bytes the entry has 55 and gets one more; the stored data size stays 23.
    e.append((4 - e.size() % 4) % 4, '\0');
    return e;
}

TEST_F(ResourceReading, ReadsA16BitResStream) {
    const std::string table = Res16Number(6);
    const std::string number2 = Res16Number(2);
    // The entries end at 33, 50 and 81, so the last one's data starts at 81 + 15 = 96. The string
    // literals carry explicit lengths to keep their terminating nulls.
    std::string stream = Res16Entry(table, number2, StringTable(3, "hello")) +
                         Res16Entry(Res16Number(15), number2, "names") +  // skipped
                         Res16Entry(table, number2, StringTable(3, "dup")) +
                         Res16Entry(std::string("ICON\0", 5), std::string("APP\0", 4), "data");
    ASSERT_EQ(OpenMessageResource(Program(Closed(stream)).c_str()), 0);
    EXPECT_EQ(Text(19), "hello");  // string 3 of resource 2
    // Offsets count from the start of the stream to the data, past the header. Flags 4144 is
    // 0x1030, and the repeated table is only counted, the first one being kept.
    EXPECT_EQ(ResDescribeDirectory(),
              "type 6 resource 2 language 0.0 flags 4144 offset 12 length 21\n"
              "type \"ICON\" resource \"APP\" language 0.0 flags 4144 offset 96 length 4\n"
              "duplicates 1\n");
}

TEST_F(ResourceReading, ReadsA32BitResStream) {
    // The empty first entry takes 32 bytes and is not listed, so the first table's data starts at
    // 64. The language word splits into its low ten bits and the rest: 0x0409 shows as 9.1.
    std::string stream = Res32Entry(0, 0, 0, "") +
                         Res32Entry(6, 1, 0x0409, StringTable(15, "fifteen")) +
                         Res32Entry(6, 1, 0x0409, StringTable(15, "dup")) +
                         Res32Entry(6, 2, 0x0411, StringTable(0, "sixteen"));
    ASSERT_EQ(OpenMessageResource(Program(Closed(stream)).c_str()), 0);
    EXPECT_EQ(Text(15), "fifteen");
    // Found with ZLANG at english although its entry is marked 0x0411: the resource number selects
    // the table, not the language word.
    EXPECT_EQ(Text(16), "sixteen");
    EXPECT_EQ(ResDescribeDirectory(),
              "type 6 resource 1 language 9.1 flags 4144 offset 64 length 23\n"
              "type 6 resource 2 language 17.1 flags 4144 offset 172 length 23\n"
              "duplicates 1\n");
}

// Every text of the message table, taken from the program's own block and
// laid out again as the string tables of a .RES stream in either layout:
// the fall-back reads the same texts in both languages.
TEST_F(ResourceReading, ReadsTheMessageTableFromResStreams) {
    constexpr unsigned kLast = 44 * 256;  // past the last group
    auto load_all = [&](const std::string& path, const char* language) {
        EnvVar zlang("ZLANG", language);
        std::map<unsigned, std::string> texts;
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
        EXPECT_GE(OpenMessageResource(path.c_str()), 0);
        for (unsigned n = 0; n < kLast; ++n)
            if (std::string text = Text(n); text != "<none>" && !text.empty()) texts[n] = text;
        CloseMessageResource();
        return texts;
    };
    const std::string native = Program(kProgramBytes + block_);
    const auto english = load_all(native, "english"), japanese = load_all(native, "japanese");
    // Keeps the comparisons below from passing on empty or nearly empty maps.
    ASSERT_GT(english.size(), 400u);
    ASSERT_EQ(japanese.size(), english.size());

    // String table resource r holds strings (r - 1) * 16 to (r - 1) * 16 + 15.
    std::map<unsigned, std::vector<std::string>> tables;
    for (auto [texts, offset] : {std::pair{&english, 0u}, std::pair{&japanese, 16000u}})
        for (const auto& [n, text] : *texts) {
            // Japanese text 5 becomes string 16005, slot 5 of resource 1001. English numbers below
            // 11264 end at resource 704, so the two languages never share a table.
            auto& table = tables[(n + offset) / 16 + 1];
            // Slots without a text stay empty and are written as a zero length byte, which keeps
            // the later strings in their places.
            table.resize(16);
            table[(n + offset) % 16] = text;
        }
    std::string stream16, stream32 = Res32Entry(0, 0, 0, "");
    for (const auto& [resource, strings] : tables) {
        std::string data;
        for (const std::string& s : strings) data += static_cast<char>(s.size()) + s;
        stream16 += Res16Entry(Res16Number(6), Res16Number(resource), data);
        // Resources above 1000 hold the strings from 16000 on, the Japanese ones.
        stream32 += Res32Entry(6, resource, resource > 1000 ? 0x0411 : 0x0409, data);
    }
    for (const std::string* stream : {&stream16, &stream32}) {
        SCOPED_TRACE(stream == &stream16 ? "16-bit" : "32-bit");
        const std::string path = Program(Closed(*stream));
        EXPECT_EQ(load_all(path, "english"), english);
        EXPECT_EQ(load_all(path, "japanese"), japanese);
    }
}

}  // namespace
