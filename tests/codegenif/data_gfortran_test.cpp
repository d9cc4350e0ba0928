// DATA against gfortran: each BLOCK DATA fixture in fixtures/data_gfortran
// is replayed through ic_dump --trace and compiled by gfortran -m32; every
// named COMMON block's bytes in gfortran's .data equal the stand-in code
// generator's image of the segment of that name (unwritten bytes zero).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/codegenif/fixtures/data_gfortran/";

// The stand-in's segment images by name, from the trace's dump at GenStop:
//   segment 4 "CV" bytes
//     0000: 7f 80 ...
std::map<std::string, std::vector<uint8_t>> TraceSegments(const std::string& trace) {
    // A segment gets its entry as soon as its heading is read, so one without byte lines is still
    // found by name, with an empty image. Two headings with the same name fill the same vector.
    std::map<std::string, std::vector<uint8_t>> segments;
    // Points into the map. Inserting into a std::map leaves its elements where they are, so the
    // pointer holds while other segments are added.
    std::vector<uint8_t>* current = nullptr;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("segment ", 0) == 0) {
            size_t open = line.find('"'), close = line.rfind('"');
            current = &segments[line.substr(open + 1, close - open - 1)];
            continue;
        }
        // A byte line has two blanks, four hexadecimal digits at positions 2 to 5 and a colon at
        // 6. The first line of another shape closes the segment, so that later trace text cannot
        // be read as its bytes.
        if (!current || line.size() < 7 || line[0] != ' ' || line[6] != ':') {
            current = nullptr;
            continue;
        }
        size_t offset = std::stoul(line.substr(2, 4), nullptr, 16);
        std::istringstream bytes(line.substr(7));
        for (std::string b; bytes >> b; ++offset) {
            // Bytes the dump leaves out below this offset become zero: a first line "0004: 7f"
            // gives five bytes, 00 00 00 00 7f.
            if (current->size() <= offset) current->resize(offset + 1);
            (*current)[offset] = static_cast<uint8_t>(std::stoul(b, nullptr, 16));
        }
    }
    return segments;
}

struct DataSymbol {
    std::string name;
    size_t offset, size;
};

// Initialised symbols of the object's .data, from nm -S.
std::vector<DataSymbol> DataSymbols(const std::string& nm) {
    std::vector<DataSymbol> symbols;
    std::istringstream in(nm);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string value, size, kind, name;
        // nm prints no size column for a symbol without one, so such a line has too few words and
        // is dropped. Only D and d, symbols in initialised data, are kept.
        if (!(words >> value >> size >> kind >> name) || (kind != "D" && kind != "d")) continue;
        symbols.push_back({name, std::stoul(value, nullptr, 16), std::stoul(size, nullptr, 16)});
    }
    return symbols;
}

}  // namespace

TEST(DataAgainstGfortran, CommonBlockBytes) {
#ifndef GFORTRAN_PATH
    GTEST_SKIP() << "gfortran not found";
#else
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(kFixtures))
        if (e.path().extension() == ".for") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    // An empty fixture directory would otherwise let the loop below pass without comparing
    // anything.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string dir = MakeTempDir();
        std::string source = name + ".for";
        WriteTextFile(dir + "/" + source, ReadTextFile(kFixtures + source));
        RunResult traced = RunProgram({IC_DUMP_PATH, "--trace", "-q", "-nowa", source}, {{"TMP", dir}}, dir);
        ASSERT_EQ(traced.status, 0) << traced.out << traced.err;
        ASSERT_EQ(traced.out.find("fault:"), std::string::npos) << traced.out;
        auto segments = TraceSegments(traced.out);

        // Without -fno-align-commons gfortran may pad between the members of a block, and the
        // bytes behind the padding would no longer line up with the segment image.
        RunResult compiled = RunProgram(
            {GFORTRAN_PATH, "-m32", "-std=legacy", "-fno-align-commons", "-w", "-c", source, "-o", "t.o"}, {}, dir);
        ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
        RunResult nm = RunProgram({NM_PATH, "-S", "t.o"}, {}, dir);
        ASSERT_EQ(nm.status, 0) << nm.err;
        // The raw copy starts with the first byte of .data. In an unlinked object nm's values
        // count from the start of the section, so they index this image directly.
        RunResult copied = RunProgram({OBJCOPY_PATH, "-O", "binary", "--only-section=.data", "t.o", "data.bin"}, {}, dir);
        ASSERT_EQ(copied.status, 0) << copied.err;
        std::string image = ReadTextFile(dir + "/data.bin");

        int blocks = 0;
        for (const DataSymbol& s : DataSymbols(nm.out)) {
            // gfortran writes a COMMON name in lower case with an underscore after it: "cv_" is
            // the segment "CV". Symbols without the underscore are passed over.
            if (s.name.empty() || s.name.back() != '_') continue;
            std::string block = s.name.substr(0, s.name.size() - 1);
            std::transform(block.begin(), block.end(), block.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            auto it = segments.find(block);
            ASSERT_NE(it, segments.end()) << "no segment " << block << "\n" << traced.out;
            std::vector<uint8_t> ours = it->second;
            // The segment image ends at its last written byte, so it may be shorter than the block
            // and is padded with zeros. A longer one means a write past the block's end.
            ASSERT_LE(ours.size(), s.size) << block;
            ours.resize(s.size, 0);
            ASSERT_LE(s.offset + s.size, image.size()) << block;
            for (size_t i = 0; i < s.size; ++i)
                EXPECT_EQ(ours[i], static_cast<uint8_t>(image[s.offset + i]))
                    << block << " byte 0x" << std::hex << i;
            ++blocks;
        }
        // Guards against a fixture in which every symbol was skipped, which would otherwise pass
        // unchecked.
        EXPECT_GT(blocks, 0) << nm.out;
        std::filesystem::remove_all(dir);
    }
#endif
}
