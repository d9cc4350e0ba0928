// Checks the bytes of the built message block with a dumper of its own,
// written from the block's published layout and sharing nothing with the
// tool that writes it or the reader that reads it: header, directory,
// string tables and trailer, and every text of the message table in both
// languages.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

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

// The message table, with its codes turned into numbers by the group letters.
std::vector<TableRow> ReadTable() {
    const std::string groups =
        "ARBDCCCMCNCOCPCVDADMDOECENEQEVEXEYFMGOHOIFILIM  KOLIMDMOPCPRRESASFSMSPSRSSSTSVSXTY  VAMS";
    std::vector<TableRow> rows;
    std::istringstream in(ReadAll(TEST_SOURCE_DIR "/../messages/messages.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() != 4) {
            ADD_FAILURE() << line;
            continue;
        }
        unsigned number;
        if (f[0].size() == 5 && f[0][2] == '-') {
            size_t group = 0;
            while (group * 2 < groups.size() && groups.compare(group * 2, 2, f[0], 0, 2) != 0)
                ++group;
            EXPECT_LT(group * 2, groups.size()) << f[0];
            number = static_cast<unsigned>(group * 256 + std::stoul(f[0].substr(3)) - 1);
        } else {
            number = static_cast<unsigned>(std::stoul(f[0]));
        }
        rows.push_back({number, f[2], f[3]});
    }
    return rows;
}

class ResourceBlock : public ::testing::Test {
  protected:
    void SetUp() override {
        block = ReadAll(MESSAGE_BLOCK_PATH);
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
        ASSERT_LT(row.number, 16000u);
        expected[row.number] = " " + row.english;
        expected[row.number + 16000] = " " + ToCp932(row.japanese);
    }
    EXPECT_EQ(dump.strings, expected);
}

TEST_F(ResourceBlock, SpotTexts) {
    // SM-02, group 33 index 1.
    EXPECT_EQ(dump.strings[0x2101], " error opening file %s1 - %s2");
    // MO-02 in Japanese: half-width katakana are one byte each in code page 932.
    EXPECT_EQ(dump.strings[0x1B01 + 16000], " \xD2\xD3\xD8\x95\x73\x91\xAB");
    // 11055 is the last string of table 691, 11056 the first of table 692.
    EXPECT_EQ(dump.strings[11055], " base pointer optimizations");
    EXPECT_EQ(dump.strings[11056], " no call-ret optimizations");
    EXPECT_EQ(U8(block, 28), 0u) << "string 0 of the first table is unused";
}

}  // namespace
