// Checks the bytes of the built message block with a dumper of its own,
// written from the block's published layout and sharing nothing with the
// tool that writes it or the reader that reads it: header, directory,
// string tables and trailer; every text of the message table in both
// languages; every message number of the group table either present in
// both languages or on the list of numbers that nothing reports; the
// inline assembler's numbers present in both languages exactly as listed;
// Japanese bytes that are code page 932; and the inserts of each Japanese
// text.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

unsigned U8(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b.at(at));
}
unsigned U16(const std::string& b, size_t at) {
    return U8(b, at) | U8(b, at + 1) << 8;
}
uint32_t U32(const std::string& b, size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

struct Dump {
    uint32_t directory = 0;
    unsigned resources = 0, types = 0, version = 0, system = 0;
    std::string reserved;
    std::vector<unsigned> table_numbers;  // in directory order
    std::map<unsigned, std::string> strings;
    size_t data_end = 28;  // where the string data ended, in directory order
    size_t directory_end = 0;
};

// Walks the version-3 layout; ADD_FAILURE on anything out of place.
Dump DumpBlock(const std::string& b) {
    Dump d;
    d.directory = U32(b, 8);
    d.resources = U16(b, 12);
    d.types = U16(b, 14);
    d.version = U16(b, 16);
    d.system = U16(b, 18);
    d.reserved = b.substr(20, 8);
    size_t p = d.directory;
    for (unsigned t = 0; t < d.types; ++t) {
        unsigned count = U16(b, p), name_kind = U8(b, p + 2), type = U16(b, p + 3);
        EXPECT_EQ(name_kind, 0u);
        EXPECT_EQ(type, 6u);
        EXPECT_EQ(U8(b, p + 5), 0u);
        p += 6;
        for (unsigned r = 0; r < count; ++r) {
            unsigned variants = U16(b, p), kind = U8(b, p + 2), number = U16(b, p + 3);
            EXPECT_EQ(variants, 1u);
            EXPECT_EQ(kind, 0u);
            p += 6;
            unsigned flags = U16(b, p + 3);
            uint32_t offset = U32(b, p + 5), length = U32(b, p + 9);
            p += 13;
            EXPECT_EQ(flags, 0x1030u);
            EXPECT_EQ(offset, d.data_end) << "tables follow the header back to back";
            d.data_end = offset + length;
            d.table_numbers.push_back(number);
            size_t s = offset;
            for (unsigned i = 0; i < 16; ++i) {
                unsigned len = U8(b, s);
                std::string text = b.substr(s + 1, len);
                if (len) d.strings[(number - 1) * 16 + i] = text;
                s += 1 + len;
            }
            EXPECT_EQ(s, offset + length) << "table " << number << " holds 16 strings exactly";
        }
    }
    d.directory_end = p;
    return d;
}

std::string ToCp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size(), out_left = out.size();
    char* o = out.data();
    size_t r = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    EXPECT_EQ(r, 0u) << utf8;
    out.resize(out.size() - out_left);
    return out;
}

struct TableRow {
    unsigned number;
    std::string english, japanese;
};

// The group table: a message number is the group's index * 256 plus the
// message's index in the group.  CP has two more than the historic table:
// the label list's internal faults (CP-14, CP-15).
struct Group {
    const char* letters;
    unsigned count;
};
constexpr Group kGroups[] = {
    {"AR", 13}, {"BD", 2},  {"CC", 9},  {"CM", 6},   {"CN", 5}, {"CO", 8},  {"CP", 15}, {"CV", 2},
    {"DA", 12}, {"DM", 1},  {"DO", 7},  {"EC", 2},   {"EN", 1}, {"EQ", 5},  {"EV", 6},  {"EX", 1},
    {"EY", 3},  {"FM", 22}, {"GO", 3},  {"HO", 2},   {"IF", 2}, {"IL", 18}, {"IM", 5},  {"  ", 0},
    {"KO", 6},  {"LI", 18}, {"MD", 8},  {"MO", 3},   {"PC", 4}, {"PR", 8},  {"RE", 2},  {"SA", 3},
    {"SF", 7},  {"SM", 7},  {"SP", 31}, {"SR", 12},  {"SS", 2}, {"ST", 21}, {"SV", 9},  {"SX", 23},
    {"TY", 7},  {"  ", 0},  {"VA", 9},  {"MS", 230},
};
constexpr unsigned kJapanese = 16000;

unsigned Number(const std::string& code) {
    for (unsigned g = 0; g < std::size(kGroups); ++g)
        if (code.compare(0, 2, kGroups[g].letters) == 0)
            return g * 256 + static_cast<unsigned>(std::stoul(code.substr(3))) - 1;
    ADD_FAILURE() << "no group " << code;
    return 0xFFFF;
}

// The message table, with its codes turned into numbers by the group letters.
std::vector<TableRow> ReadTable() {
    std::vector<TableRow> rows;
    std::istringstream in(ReadTextFile(TEST_SOURCE_DIR "/../messages/messages.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() != 4) {
            ADD_FAILURE() << line;
            continue;
        }
        unsigned number = f[0].size() == 5 && f[0][2] == '-'
                              ? Number(f[0])
                              : static_cast<unsigned>(std::stoul(f[0]));
        rows.push_back({number, f[2], f[3]});
    }
    return rows;
}

class ResourceBlock : public ::testing::Test {
  protected:
    void SetUp() override {
        block = ReadTextFile(MESSAGE_BLOCK_PATH);
        ASSERT_GT(block.size(), 28u + 14u);
        dump = DumpBlock(block);
    }
    std::string block;
    Dump dump;
};

TEST_F(ResourceBlock, HeaderDirectoryAndTrailerFollowTheLayout) {
    EXPECT_EQ(block.substr(0, 8), "\xD4\xCF\xCC\xD6\xC1\xCE\xD2\xC3");
    EXPECT_EQ(dump.version, 3u);
    EXPECT_EQ(dump.system, 1u);
    EXPECT_EQ(dump.types, 1u);
    EXPECT_EQ(dump.reserved, std::string(8, '\0'));
    EXPECT_EQ(dump.directory, dump.data_end) << "the directory follows the data";
    EXPECT_EQ(dump.resources, dump.table_numbers.size());
    for (size_t i = 1; i < dump.table_numbers.size(); ++i)
        EXPECT_LT(dump.table_numbers[i - 1], dump.table_numbers[i]);

    ASSERT_EQ(dump.directory_end + 14, block.size()) << "the trailer closes the block";
    size_t t = dump.directory_end;
    EXPECT_EQ(U16(block, t), 0x8302u);
    EXPECT_EQ(U16(block, t + 2), 0u);
    EXPECT_EQ(U16(block, t + 4), 0x1030u);
    EXPECT_EQ(U32(block, t + 10), block.size());
}

TEST_F(ResourceBlock, HoldsEveryTextOfTheTableInBothLanguages) {
    std::vector<TableRow> rows = ReadTable();
    ASSERT_FALSE(rows.empty());
    std::map<unsigned, std::string> expected;
    for (const TableRow& row : rows) {
        ASSERT_LT(row.number, kJapanese);
        expected[row.number] = " " + row.english;
        expected[row.number + kJapanese] = " " + ToCp932(row.japanese);
    }
    EXPECT_EQ(dump.strings, expected);
}

TEST_F(ResourceBlock, SpotTexts) {
    // AR-01 is string 0 of table 1, the first data after the header.
    ASSERT_FALSE(dump.table_numbers.empty());
    EXPECT_EQ(dump.table_numbers[0], 1u);
    EXPECT_EQ(U8(block, 28), 54u);
    EXPECT_EQ(dump.strings[0], " invalid number of arguments to intrinsic function %s1");
    // SM-02, group 33 index 1.
    EXPECT_EQ(dump.strings[0x2101], " error opening file %s1 - %s2");
    // FM-08 as it has always been stored, without the backslash.
    EXPECT_EQ(dump.strings[0x1107], " $ or  format code is not FORTRAN 77 standard");
    // VA-09, the last diagnostic before the empty group 43's texts.
    EXPECT_EQ(dump.strings[0x2A08], " %s1 in NAMELIST %s2 is illegal");
    // MO-02 in Japanese: half-width katakana are one byte each in code page 932.
    EXPECT_EQ(dump.strings[0x1B01 + kJapanese], " \xD2\xD3\xD8\x95\x73\x91\xAB");
    // 11055 is the last string of table 691, 11056 the first of table 692.
    EXPECT_EQ(dump.strings[11055], " base pointer optimizations");
    EXPECT_EQ(dump.strings[11056], " no call-ret optimizations");
    // The inline assembler's texts, outside every group.
    EXPECT_EQ(dump.strings[15001], " Invalid instruction with current CPU setting");
    EXPECT_EQ(dump.strings[15066], " Too many tokens in a line");
    // 15031 in Japanese: the trail byte of the first kanji is 0x5C.
    EXPECT_EQ(dump.strings[15031 + kJapanese], " \x8D\x5C\x95\xB6\xB4\xD7\xB0");
}

// Numbers of the group table that nothing reports or prints: no text in
// either language.  AR-11 and AR-13 have a marker kind but no use.  Group
// MS also holds the driver's texts (11177 to 11199 but for 11187 and 11188,
// 11224 and 11225).
struct Range {
    unsigned first, last;
};
std::vector<Range> DeliberatelyEmpty() {
    std::vector<Range> empty;
    for (const char* code :
         {"AR-03", "AR-04", "AR-05", "AR-06", "AR-07", "AR-08", "AR-09", "AR-10", "AR-11",
          "CP-01", "AR-12", "AR-13", "DA-11", "FM-17", "FM-18", "FM-19", "LI-01",
          "LI-02", "LI-03", "LI-04", "LI-09", "MO-01", "SM-05", "SR-03", "VA-04"})
        empty.push_back({Number(code), Number(code)});
    const Range ms[] = {{11009, 11009}, {11023, 11023}, {11028, 11043}, {11069, 11069},
                        {11087, 11087}, {11089, 11089}, {11118, 11118}, {11122, 11123},
                        {11126, 11128}, {11136, 11168}, {11187, 11188}, {11211, 11216},
                        {11237, 11237}};
    empty.insert(empty.end(), std::begin(ms), std::end(ms));
    return empty;
}

// The inline assembler reports 15000 + n as the insert of CP-07; these are
// the numbers it reports, and nothing else of 15000 to 15099 has a text.
constexpr unsigned kFirstAssembler = 15000, kLastAssembler = 15099;
const std::set<unsigned> kAssemblerNumbers = {
    15001, 15002, 15003, 15004, 15005, 15006, 15007, 15008, 15009, 15010, 15011,
    15012, 15013, 15015, 15016, 15018, 15019, 15020, 15021, 15023, 15024, 15025,
    15026, 15027, 15028, 15029, 15031, 15032, 15033, 15034, 15035, 15036, 15037,
    15038, 15039, 15041, 15042, 15043, 15044, 15045, 15046, 15047, 15048, 15049,
    15052, 15053, 15054, 15055, 15066, 15067, 15068, 15086, 15087, 15088, 15092,
};

TEST_F(ResourceBlock, TheAssemblerNumbersHaveBothTextsAndNoOthersOfTheirRange) {
    for (unsigned n = kFirstAssembler; n <= kLastAssembler; ++n) {
        SCOPED_TRACE(n);
        if (kAssemblerNumbers.count(n)) {
            EXPECT_GT(dump.strings[n].size(), 1u) << "no English text";
            EXPECT_GT(dump.strings[n + kJapanese].size(), 1u) << "no Japanese text";
        } else {
            EXPECT_FALSE(dump.strings.count(n)) << "English text for a number nothing reports";
            EXPECT_FALSE(dump.strings.count(n + kJapanese)) << "Japanese text for it";
        }
    }
}

TEST_F(ResourceBlock, EveryNumberOfTheGroupTableHasBothTextsOrIsDeliberatelyEmpty) {
    std::set<unsigned> empty, valid;
    for (unsigned g = 0; g < std::size(kGroups); ++g)
        for (unsigned i = 0; i < kGroups[g].count; ++i) valid.insert(g * 256 + i);
    for (Range r : DeliberatelyEmpty())
        for (unsigned n = r.first; n <= r.last; ++n) {
            EXPECT_TRUE(valid.count(n)) << n << " on the empty list is no message number";
            EXPECT_TRUE(empty.insert(n).second) << n << " twice on the empty list";
        }
    for (unsigned n : valid) {
        SCOPED_TRACE(n);
        if (empty.count(n)) {
            EXPECT_FALSE(dump.strings.count(n)) << "English text for a number nothing uses";
            EXPECT_FALSE(dump.strings.count(n + kJapanese)) << "Japanese text for it";
        } else {
            EXPECT_GT(dump.strings[n].size(), 1u) << "no English text";
            EXPECT_GT(dump.strings[n + kJapanese].size(), 1u) << "no Japanese text";
        }
    }
    for (const auto& [number, text] : dump.strings)
        EXPECT_TRUE(
            (valid.count(number % kJapanese) || kAssemblerNumbers.count(number % kJapanese)) &&
            number < 2 * kJapanese)
            << "string " << number << " is no message of the group table or the assembler";
}

// Lead bytes 0x81-0x9F and 0xE0-0xFC take a trail byte 0x40-0x7E or
// 0x80-0xFC; 0xA1-0xDF are half-width katakana; below 0x80 is ASCII.
// Returns the offset of the first byte out of place, or npos.
size_t FirstBadCp932Byte(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned b = static_cast<uint8_t>(text[i]);
        if (b >= 0x20 && b <= 0x7E) continue;
        if (b >= 0xA1 && b <= 0xDF) continue;
        if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) || i + 1 == text.size())
            return i;
        unsigned t = static_cast<uint8_t>(text[++i]);
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) return i;
    }
    return std::string::npos;
}

TEST_F(ResourceBlock, JapaneseTextsAreCodePage932AndTranslated) {
    EXPECT_EQ(FirstBadCp932Byte(" \x8Eg\x97p\xB2\xDD"), std::string::npos);
    EXPECT_EQ(FirstBadCp932Byte(" \x8E\x20"), 2u) << "trail byte below 0x40";
    EXPECT_EQ(FirstBadCp932Byte(" \xA0"), 1u);
    EXPECT_EQ(FirstBadCp932Byte(" \x97"), 1u) << "lead byte at the end";

    // Texts that are notation, the same in both languages.
    const std::set<unsigned> same = {Number("CP-07"), 11024, 11067, 11068};
    for (const auto& [number, text] : dump.strings) {
        SCOPED_TRACE(number);
        if (number < kJapanese) {
            for (char c : text) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "English is ASCII";
            continue;
        }
        EXPECT_EQ(FirstBadCp932Byte(text), std::string::npos);
        bool ascii = true;
        for (char c : text) ascii &= static_cast<uint8_t>(c) < 0x80;
        EXPECT_EQ(ascii, same.count(number - kJapanese) == 1)
            << "a Japanese text that is all ASCII is likely untranslated";
    }
}

// The placeholders of a text ("%s1", "%4d2"): "%", an optional width digit,
// a kind letter and an argument digit 1 to 8.
std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t k = i + 1;
        if (text[k] >= '0' && text[k] <= '9') ++k;
        if (k + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[k])) &&
            text[k + 1] >= '1' && text[k + 1] <= '8') {
            found.push_back(text.substr(i, k + 2 - i));
            i = k + 1;
        }
    }
    return found;
}

// The n-th placeholder of a text takes the n-th value of the call, whatever
// its argument digit says, so a translation must keep the English order of
// the inserts, not only their set.
TEST_F(ResourceBlock, JapaneseTextsHaveTheInsertsOfTheEnglishInTheirOrder) {
    EXPECT_EQ(Placeholders(" %s1 a %4d2 b %i3 100% %x"),
              (std::vector<std::string>{"%s1", "%4d2", "%i3"}));
    for (const auto& [number, text] : dump.strings) {
        if (number >= kJapanese) continue;
        auto japanese = dump.strings.find(number + kJapanese);
        if (japanese == dump.strings.end()) continue;  // reported by the test above
        EXPECT_EQ(Placeholders(japanese->second), Placeholders(text)) << number << ":" << text;
    }
}

}  // namespace
