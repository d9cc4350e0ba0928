// The OMF reader through omfdump: nasm's OMF modules must read cleanly and
// their segment images must disassemble back to the source; the record
// forms nasm never writes come from byte fixtures (fixtures/*.rec, one
// record a line: type then data, framed and checksummed here) with their
// expected dumps beside them (regenerate with UPDATE_FIXTURES=1 and review
// the diff); damaged modules must be refused with a reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "omf/omf_reader.h"
#include "omf/omf_records.h"
#include "support/run_program.h"

namespace {

// Binary mode keeps line-end bytes untranslated. A file that cannot be opened gives an empty
// vector rather than an error, so callers check the status of the run that wrote it first.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunResult Dump(const std::string& obj) {
    return RunProgram({OMFDUMP_PATH, obj});
}

// A raw binary carries no symbols, relocations or machine type, so the caller must state the mode,
// and branch targets print as offsets from the start of the image.
std::string Disassemble(const std::string& image, bool bits16) {
    RunResult r = RunProgram({OBJDUMP_PATH, "-D", "-b", "binary", "-m", bits16 ? "i8086" : "i386",
                              "-M", "intel", "--no-show-raw-insn", image});
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and this
    // function returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    // Keep the instructions only, blanks squeezed.
    std::istringstream in(r.out);
    std::string line, out;
    while (std::getline(in, line)) {
        // objdump puts ":\t" between address and instruction; headings and blank lines lack it and
        // are dropped.
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        std::string insn = line.substr(colon + 2), squeezed;
        for (char c : insn) {
            // The cast matters because isspace is undefined for negative char values. Padding
            // after the mnemonic shrinks to one blank, so "mov    ax,0x1" compares as "mov
            // ax,0x1".
            if (isspace(static_cast<unsigned char>(c))) {
                if (!squeezed.empty() && squeezed.back() != ' ') squeezed += ' ';
            } else {
                squeezed += c;
            }
        }
        while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
        out += squeezed + "\n";
    }
    return out;
}

struct NasmCase {
    const char* name;
    const char* source;
    const char* segment;  // the segment whose image is disassembled
    bool bits16;
    // Each is looked for as a substring of the dump; order and number of occurrences are not
    // checked.
    std::vector<const char*> records;  // record names the dump must show
    const char* disassembly;
    // Compared in full, so an extra, missing or reordered fix-up line fails the case.
    const char* fixups;  // omfdump's fix-up lines of that segment
};

// Operands awaiting a fix-up appear as assembled, with zero in the field. In the 32-bit case the
// mov takes bytes 0 to 4, so the call starts at 5 with its displacement at 6; displacement zero
// means the next instruction, 5 + 5 = 0xa, hence "call 0xa" and the fix-up at 0x6.
const NasmCase kNasmCases[] = {
    {"code16",
     "segment code16 class=CODE\n"
     "global entry16\n"
     "entry16: mov ax, 1\n"
     "  add ax, bx\n"
     "  push word [bp+4]\n"
     "  retf 2\n",
     "code16",
     true,
     {"SEGDEF 0x98", "PUBDEF 0x90", "LEDATA 0xA0", "MODEND 0x8A"},
     "mov ax,0x1\nadd ax,bx\npush WORD PTR [bp+0x4]\nretf 0x2\n",
     ""},
    {"code32_with_fixups",
     "segment _TEXT class=CODE use32\n"
     "global start\n"
     "extern helper\n"
     "start: mov eax, [value]\n"
     "  call helper\n"
     "  lea ecx, [eax*4+ebx+8]\n"
     "  ret\n"
     "segment _DATA class=DATA use32\n"
     "value: dd 7\n"
     "  dd start\n",
     "_TEXT",
     false,
     {"SEGDEF 0x98", "EXTDEF 0x8C", "FIXUPP 0x9D", "MODEND 0x8B"},
     "mov eax,ds:0x0\ncall 0xa\nlea ecx,[ebx+eax*4+0x8]\nret\n",
     "fixup 0x1 offset32 segment-relative frame (target) target segment _DATA disp 0x0\n"
     "fixup 0x6 offset32 self-relative frame segment _TEXT target external helper disp 0x0\n"},
};

class NasmModule : public testing::TestWithParam<NasmCase> {};

TEST_P(NasmModule, ReadsCleanlyAndDisassemblesBackToTheSource) {
    const NasmCase& c = GetParam();
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/m.asm", c.source);
    RunResult as = RunProgram({NASM_PATH, "-f", "obj", "-o", dir + "/m.obj", dir + "/m.asm"});
    // The ASSERTs stop the test here because each later step reads a file the previous program had
    // to write.
    ASSERT_EQ(as.status, 0) << as.err;
    RunResult d = Dump(dir + "/m.obj");
    ASSERT_EQ(d.status, 0) << d.err;
    for (const char* r : c.records)
        EXPECT_NE(d.out.find(r), std::string::npos) << r << "\n" << d.out;
    RunResult img = RunProgram(
        {OMFDUMP_PATH, std::string("--image=") + c.segment, dir + "/m.bin", dir + "/m.obj"});
    ASSERT_EQ(img.status, 0) << img.err;
    // Drops the first line of the output and keeps the fix-up lines below it. Without a newline,
    // find gives npos and npos + 1 wraps to 0, so the whole output is compared.
    std::string fixups = img.out.substr(img.out.find('\n') + 1);
    EXPECT_EQ(fixups, c.fixups);
    EXPECT_EQ(Disassemble(dir + "/m.bin", c.bits16), c.disassembly);
}

// The case name becomes part of the gtest name, so table names may hold only letters, digits and
// underscores, and must be unique.
INSTANTIATE_TEST_SUITE_P(Omf, NasmModule, testing::ValuesIn(kNasmCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Byte fixtures: each NAME.rec with its expected dump NAME.dump.
class RecordFixture : public testing::TestWithParam<const char*> {};

TEST_P(RecordFixture, DumpsAsExpected) {
    std::string base = std::string(OMF_FIXTURES) + "/" + GetParam();
    std::string dir = MakeTempDir();
    WriteBytes(dir + "/f.obj", AssembleRecords(ReadTextFile(base + ".rec")));
    RunResult d = Dump(dir + "/f.obj");
    ASSERT_EQ(d.status, 0) << d.err;
    std::string out = d.out;
    // The image of segment 1 with its fix-ups moved into the segment.
    RunResult img = RunProgram({OMFDUMP_PATH, "--image=1", dir + "/f.bin", dir + "/f.obj"});
    ASSERT_EQ(img.status, 0) << img.err;
    // The expected file thus holds three parts in order: the record dump, the image report, then
    // the image bytes in hex.
    out += "image " + img.out;
    std::vector<uint8_t> bytes = ReadBytes(dir + "/f.bin");
    for (size_t i = 0; i < bytes.size(); ++i) {
        char b[8];
        // A line ends after each sixteenth byte and after the last one: 18 bytes give breaks after
        // indexes 15 and 17.
        snprintf(b, sizeof b, i % 16 == 15 || i + 1 == bytes.size() ? "%02x\n" : "%02x ", bytes[i]);
        out += b;
    }
    // The rewrite comes before the comparison, which then passes against the text just written;
    // such a run proves nothing by itself.
    if (getenv("UPDATE_FIXTURES")) WriteTextFile(base + ".dump", out);
    EXPECT_EQ(out, ReadTextFile(base + ".dump"));
}

INSTANTIATE_TEST_SUITE_P(Omf, RecordFixture, testing::Values("records386", "easy386", "records16"));

// Damaged modules: the reader names the fault.
struct BadCase {
    const char* name;
    const char* records;
    const char* error;
};

// Shared start of the damaged modules: a THEADR, three names, and segment 1, which is 0x10 bytes
// long and takes name 3, class 2 and overlay 1. Any other segment index is therefore undefined.
const char kHead[] =
    "80 \"t\"\n"
    "96 \"\" \"CODE\" \"_TEXT\"\n"
    "99 A9 10 00 00 00 03 02 01\n";

// Each case breaks one rule after the shared head. In the first, A4 01 asks for a 4-byte field at
// offset 1 of a record holding 4 bytes, and 1 + 4 exceeds 4. In the last, the block count promises
// one nested block but the record ends there.
const BadCase kBadCases[] = {
    {"fixup_past_record", "A1 01 00 00 00 00 90 90 90 90\n9D A4 01 54 01\n8A 00\n",
     "lies outside its data record"},
    {"undefined_segment", "A1 02 00 00 00 00 90\n8A 00\n", "segment index 2 is not defined"},
    {"undefined_external", "A1 01 00 00 00 00 90 90 90 90\n9D A4 00 56 01\n8A 00\n",
     "external index 1 is not defined"},
    {"undefined_thread", "A1 01 00 00 00 00 90 90 90 90\n9D A4 00 8C\n8A 00\n",
     "frame thread 0 is not defined"},
    {"undefined_name", "98 28 10 00 09 02 01\n8A 00\n", "name index 9 is not defined"},
    {"fixup_without_data", "9D A4 00 54 01\n8A 00\n", "without a data record"},
    {"no_modend", "", "ends before MODEND"},
    {"name_past_record", "8C 05 41\n8A 00\n", "name runs past the record"},
    {"lidata_overrun", "A3 01 00 00 00 00 02 00 00 00 01 00\n8A 00\n",
     "block count runs past the record"},
};

class BadModule : public testing::TestWithParam<BadCase> {};

TEST_P(BadModule, IsRefusedWithTheReason) {
    const BadCase& c = GetParam();
    std::string dir = MakeTempDir();
    WriteBytes(dir + "/bad.obj", AssembleRecords(std::string(kHead) + c.records));
    RunResult d = Dump(dir + "/bad.obj");
    EXPECT_EQ(d.status, 1);
    // A substring match, as the message also carries the record's name, type and position.
    EXPECT_NE(d.err.find(c.error), std::string::npos) << d.err;
}

INSTANTIATE_TEST_SUITE_P(Omf, BadModule, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty block repeated 2**32-1 times is read at once, as nothing.
TEST(OmfFraming, EmptyIteratedBlocksCostNothing) {
    // The fields after the offset are a repeat count of FF FF FF FF, a block count of 0 and a
    // content length of 0.
    omf::Module m = omf::ReadModule(
        AssembleRecords(std::string(kHead) + "A3 01 00 00 00 00 FF FF FF FF 00 00 00\n8A 00\n"));
    ASSERT_EQ(m.data.size(), 1u);
    EXPECT_TRUE(m.data[0].content.empty());
}

TEST(OmfFraming, ChecksumAndLengthFaultsAreRefused) {
    std::vector<uint8_t> good = AssembleRecords(std::string(kHead) + "8A 00\n");
    // Shows that the undamaged bytes parse, so the throws below come from the damage alone.
    ASSERT_NO_THROW(omf::ReadModule(good));
    std::vector<uint8_t> bad = good;
    bad[4] ^= 1;  // a byte of THEADR's name
    // The inner catch checks the text and rethrows, so that EXPECT_THROW still sees the exception
    // and its type.
    EXPECT_THROW(
        try { omf::ReadModule(bad); } catch (const omf::OmfError& e) {
            EXPECT_NE(std::string(e.what()).find("checksum"), std::string::npos) << e.what();
            throw;
        },
        omf::OmfError);
    bad = good;
    bad[1] = 0x40;  // THEADR's length past the file
    EXPECT_THROW(omf::ReadModule(bad), omf::OmfError);
    bad = good;
    // One byte after MODEND is enough for a refusal.
    bad.push_back(0);
    EXPECT_THROW(omf::ReadModule(bad), omf::OmfError);
}

}  // namespace
