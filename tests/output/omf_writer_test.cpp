// The object writer in the same process: records built through the
// writer's own entry points in both record-type modes, written to a file
// and read back by the independent OMF reader, which checks every length,
// checksum, index and fix-up position.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cg/host.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/x86/back_end.h"
#include "cg/options.h"
#include "omf/omf_reader.h"
#include "output/omf_object.h"
#include "output/omf_writer.h"
#include "tests/output/writer_host.h"

// Operand names ask the back end for a register set's class; no register
// names are made here.
TypeClass ClassifyRegisterSet(RegisterSet) {
    return TypeClass::XX;
}

namespace {
constexpr uint32_t kEasy = 0x0002, kFlat = 0x0020, kUse32 = 0x0800;
constexpr SegmentId kCode = 1, kData = 2, kBss = 3, kFar = 4;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every test drives the writer through one process-wide state: cg_options, the writer's own
// globals and the host state behind Path(). SetUp rebuilds all of it for each test, with a private
// directory for the object file, so the tests can run in any order but not in parallel threads.
// The usual path is StartModule, some emission calls, then Finish, which hands the bytes on disk
// to the reader.
class WriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/omf_writer_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The host state is replaced before the object name is stored and before the Init calls,
        // so nothing from the previous test remains. A test that needs another name, symbol or
        // library sets it after this point.
        WriterHostState& host = writer_host::Reset();
        host.object_name = dir_ + "/test.obj";
        cg_options = CgOptions{0, kUse32 | kFlat, 50, 0x03};
        InitCgMemory();
        InitBackHandles();
        OmfInit();
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the object file goes first. Path() reads the
        // current host state, so a test that changed object_name gets its last name removed; in
        // tests whose file is already gone the failing unlink does no harm.
        unlink(Path().c_str());
        rmdir(dir_.c_str());
        FreeBackHandleBlocks();
        FiniCgMemory();
    }
    const std::string& Path() { return writer_host::State().object_name; }
    // HostFatalError reports by throwing WriterHostFatal, and this turns that into a yes or no:
    // true only when the step threw and the text matches. A step that returns normally gives
    // false. The step is a plain function pointer, so only lambdas without captures can be passed,
    // and they reach the writer through its globals.
    bool Fatal(void (*step)(), const char* text) {
        try {
            step();
        } catch (const WriterHostFatal& fatal) {
            return fatal.text == text;
        }
        return false;
    }
    // Opens the object file and writes the header with the usual segments.
    void StartModule(uint32_t target) {
        // The mode bits are set before the segments are defined and the header is written, because
        // segment sizes and record types depend on them.
        cg_options.target_switches = target;
        ASSERT_TRUE(OmfOpenObjectFile());
        // The requested alignment is not always what the file holds. The header test expects 16
        // for _BSS, which asks for 8, and 256 for FAR_ONE, which asks for 4096. The second
        // argument decides the class: here CODE, DATA, BSS and FAR_DATA in turn.
        OmfDefineSegment(kCode, 0x0001, "_TEXT", 1, nullptr);
        OmfDefineSegment(kData, 0x0004, "_DATA", 4, nullptr);
        OmfDefineSegment(kBss, 0x0000, "_BSS", 8, nullptr);
        OmfDefineSegment(kFar, 0x0040, "FAR_ONE", 4096, nullptr);
        OmfWriteHeader();
    }
    omf::Module Finish() {
        OmfFinishModule();
        return omf::ReadModuleFile(Path());
    }
    // The result refers into m, so the module must outlive it; the tests therefore keep Finish()'s
    // result in a local variable. A missing name throws, since there is no segment to refer to.
    const omf::Segment& SegmentNamed(const omf::Module& m, const std::string& name) {
        for (const omf::Segment& s : m.segments)
            if (s.name == name) return s;
        throw std::runtime_error("no segment " + name);
    }
    // Segment ids such as kData are the caller's own numbers, while records refer to a segment by
    // its 1-based position among the SEGDEFs. This converts a name to that position, with 0 for a
    // name that is not there.
    uint16_t IndexOf(const omf::Module& m, const std::string& name) {
        for (size_t i = 0; i < m.segments.size(); ++i)
            if (m.segments[i].name == name) return uint16_t(i + 1);
        return 0;
    }
    // Sizes come in file order and count expanded bytes, so an iterated record of 70000 repeats
    // gives 70000, not the few bytes it takes in the file.
    std::vector<size_t> ContentSizes(const omf::Module& m, uint16_t segment) {
        std::vector<size_t> sizes;
        for (const omf::DataRecord& d : m.data)
            if (d.segment == segment) sizes.push_back(d.content.size());
        return sizes;
    }
    std::string dir_;
};

// ---- The image: framing, staging, node boundaries, patches, the write

void WriteRawModule(const std::vector<uint32_t>& coment_sizes) {
    // A THEADR body is a counted string: length 1, then the single character.
    uint8_t theadr[] = {1, 'T'};
    OmfWriteRecord(0x80, theadr, 2);
    for (uint32_t n : coment_sizes) {
        std::vector<uint8_t> body(n, 0x55);
        // A COMENT body opens with a type byte and a class byte; the rest is filler that the
        // reader need not interpret.
        if (n >= 2) body[0] = 0x80, body[1] = 0x70;
        // An LNAMES record of no names is the one empty record that is valid.
        OmfWriteRecord(n == 0 ? 0x96 : 0x88, body.data(), n);
    }
}

TEST_F(WriterTest, RecordsAreFramedAtEverySizeAndAcrossNodes) {
    ASSERT_TRUE(OmfOpenObjectFile());
    OmfResetObjectFile();
    // 0 data bytes, the staged limit and one past it, then enough to cross
    // the first 8 KB node with a record that straddles it.
    WriteRawModule({0, 1024, 1025, 6000});
    uint32_t before = OmfTellObjectFile();
    // Framing adds four bytes to each record: the type, a 16-bit length and the checksum. The
    // two-byte THEADR therefore takes 6, the empty LNAMES 4 and the 1024-byte comment 1028.
    EXPECT_EQ(before, 6u + 4 + 1028 + 1029 + 6004);
    uint8_t modend = 0;
    // The return value is the whole size of the record in the file, one data byte plus four of
    // framing.
    EXPECT_EQ(OmfWriteRecord(0x8A, &modend, 1), 5u);
    OmfCloseObjectFile();
    std::vector<uint8_t> bytes = ReadBytes(Path());
    ASSERT_EQ(bytes.size(), before + 5);
    // The length field counts the checksum, so an empty record says 1. The checksum makes all
    // bytes add up to 0 modulo 256: 0x96 + 1 + 0 + 0x69 = 0x100.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6, bytes.begin() + 10),
              (std::vector<uint8_t>{0x96, 1, 0, 0x69}));
    omf::Module m = omf::ReadModule(bytes);
    // THEADR comes first, then the LNAMES, the three comments and the MODEND, so indexes 2 and 3
    // are the comments of 1024 and 1025 bytes.
    ASSERT_EQ(m.records.size(), 6u);
    EXPECT_EQ(m.records[2].data.size(), 1024u);
    EXPECT_EQ(m.records[3].data.size(), 1025u);
}

TEST_F(WriterTest, PatchesAcrossANodeBoundaryKeepChecksumsAndTheAppendPoint) {
    ASSERT_TRUE(OmfOpenObjectFile());
    OmfResetObjectFile();
    // The THEADR takes 6 bytes and this comment 8171 + 4, so the next record starts at 8181 and
    // its data, after three bytes of type and length, at 8184.
    WriteRawModule({8171});
    // This record's data starts 8 bytes before the node boundary.
    uint32_t record = OmfTellObjectFile();
    ASSERT_EQ(record + 3, 8192u - 8);
    std::vector<uint8_t> body(40, 0);
    body[0] = 0x80, body[1] = 0x70;
    OmfWriteRecord(0x88, body.data(), 40);
    uint8_t patch[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The offset counts from the record's data, not from its type byte. Data bytes 4 to 11 lie at
    // file positions 8188 to 8195, four on each side of the boundary. The checksum has to follow
    // the new bytes, or the reader would reject the record below.
    OmfPatchRecord(record, 4, patch, 8);
    uint8_t back[8];
    OmfReadRecordBytes(record, 4, back, 8);
    EXPECT_EQ(std::memcmp(back, patch, 8), 0);
    // Taken after the patch and the read-back, so a writer whose append position had moved would
    // put the MODEND somewhere else than the reader finds it.
    uint32_t end = OmfTellObjectFile();
    uint8_t modend = 0;
    OmfWriteRecord(0x8A, &modend, 1);
    OmfCloseObjectFile();
    omf::Module m = omf::ReadModule(ReadBytes(Path()));
    ASSERT_EQ(m.records.size(), 4u);
    EXPECT_EQ(m.records[3].position, end);
    EXPECT_EQ(std::vector<uint8_t>(m.records[2].data.begin() + 4, m.records[2].data.begin() + 12),
              std::vector<uint8_t>(patch, patch + 8));
}

TEST_F(WriterTest, AnAbortedModuleLeavesNoFile) {
    StartModule(kUse32 | kFlat);
    EmitDataBytes(3, "abc");
    OmfDiscardObjectFile();
    // Finishing after a discard must neither write the image nor bring the file back.
    OmfFinishModule();
    EXPECT_FALSE(Exists(Path()));
}

TEST_F(WriterTest, ObjectFileNamesThatCannotBeUsedAnswerFalseAndReportNothing) {
    // This path has 145 characters: the directory, a slash and 144 less the directory's length.
    // With a directory of 22 characters that is 122 letters n, well within what a file system
    // takes for one name, so the refusal is the writer's own.
    writer_host::State().object_name = dir_ + "/" + std::string(144 - dir_.size(), 'n');
    EXPECT_FALSE(OmfOpenObjectFile());
    EXPECT_FALSE(Exists(Path()));
    // Here the length is fine but the directory does not exist, so it is the creation of the file
    // that fails.
    writer_host::State().object_name = dir_ + "/missing/test.obj";
    EXPECT_FALSE(OmfOpenObjectFile());
    EXPECT_TRUE(writer_host::State().messages.empty());
    // The longest path tried that must work: 143 characters, made of the directory, a slash and
    // 142 less the directory's length.
    writer_host::State().object_name = dir_ + "/" + std::string(143 - dir_.size() - 1, 'n');
    EXPECT_TRUE(OmfOpenObjectFile());
    OmfResetObjectFile();
    OmfCloseObjectFile();
    EXPECT_TRUE(Exists(Path()));
}

TEST_F(WriterTest, AFailedWriteDeletesTheFileOnceAndIsFatal) {
    StartModule(kUse32 | kFlat);
    EmitDataRepeatedByte(10, 1);
    // The disk takes 100 bytes of the image and refuses the rest.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    limit.rlim_cur = 100;
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that is the path under test, so this must
    // come before the limit is lowered.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_TRUE(Fatal([] { OmfFinishModule(); }, "Error writing object file"));
    // Limit and signal handler belong to the whole process, so both are put back before anything
    // else is checked; otherwise later file output, also of other tests, would be cut at 100
    // bytes.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(Exists(Path()));
    // Nothing is left to close or free.
    OmfCloseObjectFile();
    EXPECT_EQ(writer_host::State().messages.back().text, "Error writing object file");
}

TEST_F(WriterTest, FieldsThatCannotHoldTheirValueAreTooLarge) {
    EXPECT_TRUE(Fatal(
        [] {
            OmfBuffer b;
            // An OMF index above 0x7F takes two bytes, with the top bit of the first as a flag:
            // 0x7FFF becomes 0x7F | 0x80 and then 0xFF. Fifteen bits are left for the value, so
            // 0x8000 has no encoding.
            OmfPutIndex(b, 0x7FFF);
            EXPECT_EQ(b.bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
            OmfPutIndex(b, 0x8000);
        },
        "Object file too large"));
    ASSERT_TRUE(OmfOpenObjectFile());
    EXPECT_TRUE(Fatal(
        [] {
            std::vector<uint8_t> big(0xFFFF);
            // The 16-bit length also counts the checksum: 0xFFFE data bytes give 0xFFFF, the
            // largest value that fits, and 0xFFFF would give 0x10000.
            OmfWriteRecord(0xA0, big.data(), 0xFFFE);
            OmfWriteRecord(0xA0, big.data(), 0xFFFF);
        },
        "Object file too large"));
    // HostFatalError marked the object for deletion before it threw, so this close removes the
    // file.
    OmfCloseObjectFile();
    EXPECT_FALSE(Exists(Path()));
}

// ---- The module in both record-type modes

class ModeTest : public WriterTest, public ::testing::WithParamInterface<uint32_t> {};
// Each TEST_P runs once per value, and the value goes unchanged into target_switches. The tests
// then look at its kEasy bit to choose the results they expect.
INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::Values(kUse32 | kFlat, kEasy | kUse32 | kFlat),
                         [](const auto& info) {
                             return info.param & kEasy ? "Easy386" : "Omf386";
                         });

TEST_P(ModeTest, HeaderSegmentsAndGroups) {
    bool easy = GetParam() & kEasy;
    writer_host::State().dependencies = {{0x12345678, "C:\\SRC\\INC.FI"}};
    writer_host::State().startup_names = {"_cstart_"};
    writer_host::State().libraries = {"1flib7"};
    StartModule(GetParam());
    OmfSetCurrentSegment(kData);
    EmitDataBytes(6, "123456");
    // The last argument comes back as the segment's use32 bit, which the check on debug.use32
    // shows for both values.
    SegmentId types = OmfDefineDebugSegment("$$TYPES", "DEBTYP", easy ? 0 : 1);
    // The writer hands out this id itself, far above the small numbers the tests choose, and it
    // works with OmfSetCurrentSegment like any other.
    EXPECT_EQ(types, 0x7FFE);
    OmfSetCurrentSegment(types);
    EmitDataBytes(2, "\x01\x02");
    omf::Module m = Finish();
    EXPECT_EQ(m.easy386, easy);
    const omf::Segment& debug = SegmentNamed(m, "$$TYPES");
    EXPECT_EQ(debug.class_name, "DEBTYP");
    EXPECT_EQ(debug.use32, !easy);
    EXPECT_EQ(debug.length, 2u);
    EXPECT_EQ(m.name, "C:\\SRC\\TEST.FOR");
    for (const omf::Record& r : m.records) {
        // OMF marks the 32-bit form of a record with an odd type. Easy OMF-386 keeps the even
        // types even though its segments are 32-bit, so the type alone does not tell the width of
        // the fields there.
        if (r.type == 0x98 || r.type == 0x99) {
            EXPECT_EQ(r.type, easy ? 0x98 : 0x99);
        }
        if (r.type == 0xA0 || r.type == 0xA1) {
            EXPECT_EQ(r.type, easy ? 0xA0 : 0xA1);
        }
    }
    ASSERT_GE(m.lnames.size(), 5u);
    // The empty name holds index 1, so a record that needs no name can refer to it; the class
    // names follow in a fixed order ahead of the segment names.
    EXPECT_EQ(std::vector<std::string>(m.lnames.begin(), m.lnames.begin() + 5),
              (std::vector<std::string>{"", "CODE", "DATA", "BSS", "TLS"}));
    struct Want {
        const char* name;
        const char* class_name;
        int align;
        uint64_t length;
    };
    // Only _DATA has a length, from the six bytes emitted above. The rows for _BSS and FAR_ONE
    // show alignments that differ from those requested in StartModule.
    for (const Want& want : {Want{"_TEXT", "CODE", 1, 0}, Want{"_DATA", "DATA", 4, 6},
                             Want{"_BSS", "BSS", 16, 0}, Want{"FAR_ONE", "FAR_DATA", 256, 0}}) {
        const omf::Segment& s = SegmentNamed(m, want.name);
        EXPECT_EQ(s.class_name, want.class_name) << want.name;
        EXPECT_EQ(s.AlignmentBytes(), want.align) << want.name;
        EXPECT_EQ(s.length, want.length) << want.name;
        EXPECT_TRUE(s.use32) << want.name;
    }
    // A far segment without the global bit is private.
    EXPECT_EQ(SegmentNamed(m, "FAR_ONE").Combine(), 0);
    // Combine 2 is public: the linker joins such segments of the same name and class, while a
    // private one stays on its own.
    EXPECT_EQ(SegmentNamed(m, "_DATA").Combine(), 2);
    ASSERT_FALSE(m.groups.empty());
    EXPECT_EQ(m.groups[0].name, "DGROUP");
    // Neither the code, the far segment nor the debug segment may appear in DGROUP, and the
    // members stand in order of definition.
    EXPECT_EQ(m.groups[0].segments,
              (std::vector<uint16_t>{IndexOf(m, "_DATA"), IndexOf(m, "_BSS")}));
    EXPECT_EQ(m.groups.size(), easy ? 1u : 2u);
    if (!easy) {
        EXPECT_EQ(m.groups[1].name, "FLAT");
    }
    // The comments: the mode's, the target string, the language, the
    // dependency and the empty one that ends the list, the 'O' of the code
    // segment and the library.
    std::vector<std::string> comments;
    for (const omf::Comment& c : m.comments)
        comments.push_back(std::to_string(c.comment_class) + ":" +
                           std::string(c.text.begin(), c.text.end()));
    std::string mode = easy ? "170:80386" : "170:OS220";
    // The time is written low byte first, 78 56 34 12, followed by the length of the name, 13 or
    // 0x0D, and the name itself.
    std::string dependency = std::string("233:\x78\x56\x34\x12\x0D", 9) + "C:\\SRC\\INC.FI";
    // The language comment contains a zero byte, so its string is built with an explicit size of
    // 7; a plain C string would end there. The first character of the library entry "1flib7" does
    // not reach the file.
    EXPECT_EQ(comments, (std::vector<std::string>{
                            mode, "155:3fOcd", std::string("254:D\x01\x00", 7) + "FORTRAN",
                            dependency, "233:", std::string("254:O\x01", 6), "159:flib7"}));
    ASSERT_EQ(m.externals.size(), 1u);
    EXPECT_EQ(m.externals[0].name, "_cstart_");
    EXPECT_FALSE(m.main_module);
    auto& messages = writer_host::State().messages;
    // Finishing reports two sizes: kind 1 for code, here 0, and kind 2 for data, here 6. The two
    // bytes of the debug segment count in neither.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, 1);
    EXPECT_EQ(messages[0].text, "0");
    EXPECT_EQ(messages[1].kind, 2);
    EXPECT_EQ(messages[1].text, "6");
}

TEST_P(ModeTest, DataRecordsRunsAndAlignment) {
    bool easy = GetParam() & kEasy;
    StartModule(GetParam());
    OmfSetCurrentSegment(kData);
    // 200 bytes after a 5-byte header: 187 and 13.
    std::vector<uint8_t> bytes(200);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    EmitDataBytes(200, bytes.data());
    // Ends the 13-byte record, so that the 14 repeated bytes start one of their own and sizes[2]
    // can be checked alone. 14 repeats are still written out as plain bytes; 15 are the first to
    // become an iterated record.
    OmfFlushDataRecord();
    EmitDataRepeatedByte(14, 0xAA);  // plain data
    EmitDataRepeatedByte(15, 0xBB);  // one iterated record
    EmitDataRepeatedByte(70000, 0xCC);
    // Location 200 + 14 + 15 + 70000 = 70229: AlignData(4) emits three zeros.
    AlignData(4);
    // A byte two past the last one: the skipped byte is zero.
    OmfMoveLocation(70234);
    EmitDataBytes(1, "x");
    OmfSetCurrentSegment(kBss);
    // Advancing reserves space without emitting bytes, and in this segment AlignData does the
    // same, from 6 to 8. The segment therefore has a length in its SEGDEF but no data records.
    OmfAdvanceLocation(6);
    AlignData(4);
    EXPECT_EQ(OmfGetLocation(), 8u);
    omf::Module m = Finish();
    uint16_t data = IndexOf(m, "_DATA");
    std::vector<size_t> sizes = ContentSizes(m, data);
    std::vector<size_t> iterated;
    for (const omf::DataRecord& d : m.data)
        if (d.segment == data && d.iterated) iterated.push_back(d.content.size());
    // Easy OMF-386 counts repeats in 16 bits: the long run is split.
    EXPECT_EQ(iterated,
              easy ? (std::vector<size_t>{15, 65535, 4465}) : (std::vector<size_t>{15, 70000}));
    // The 5-byte header and 187 bytes of content make 192 bytes of record data, at which point the
    // next record starts.
    EXPECT_EQ(sizes[0], 187u);
    EXPECT_EQ(sizes[1], 13u);
    EXPECT_EQ(sizes[2], 14u);
    omf::SegmentImage image = omf::BuildSegmentImage(m, data);
    ASSERT_EQ(image.bytes.size(), 70235u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.bytes.begin()));
    EXPECT_EQ(image.bytes[200], 0xAA);
    EXPECT_EQ(image.bytes[214], 0xBB);
    // The long run covers offsets 229 to 70228, so this is its last byte.
    EXPECT_EQ(image.bytes[229 + 69999], 0xCC);
    // Offsets 70229 to 70234: three zeros from the alignment, two for the gap left by the move to
    // 70234, then the byte itself.
    EXPECT_EQ(std::vector<uint8_t>(image.bytes.end() - 6, image.bytes.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 'x'}));
    EXPECT_EQ(SegmentNamed(m, "_BSS").length, 8u);
    EXPECT_TRUE(ContentSizes(m, IndexOf(m, "_BSS")).empty());
}

TEST_P(ModeTest, OffsetFixupFrames) {
    bool easy = GetParam() & kEasy;
    StartModule(GetParam());
    OmfSetCurrentSegment(kCode);
    OmfEmitByte(0xB8);
    // The fix-up is recorded at the current location, one byte into the record, so it has to come
    // before the four bytes of the field it applies to.
    OmfFixupToSegment(kData, 1, false);
    OmfEmitDword(0);
    omf::Module m = Finish();
    ASSERT_EQ(m.data.size(), 1u);
    ASSERT_EQ(m.data[0].fixups.size(), 1u);
    const omf::Fixup& x = m.data[0].fixups[0];
    EXPECT_EQ(x.data_offset, 1u);
    EXPECT_EQ(x.location, omf::kOffset32);
    EXPECT_TRUE(x.segment_relative);
    // Method 1 names the frame by a group index and target method 0 names the target by a segment
    // index, so the two datum fields index different tables.
    EXPECT_EQ(x.frame_method, 1);
    // In the flat model the frame is FLAT; in Easy OMF-386 it is DGROUP.
    EXPECT_EQ(m.groups.at(x.frame_datum - 1).name, easy ? "DGROUP" : "FLAT");
    EXPECT_EQ(x.target_method, 0);
    EXPECT_EQ(x.target_datum, IndexOf(m, "_DATA"));
    // One opcode byte and a four-byte field make five bytes of code.
    EXPECT_EQ(writer_host::State().messages[0].text, "5");
}

// A 16-bit data segment filled to its last byte.
void FillSixteenBitSegment() {
    ASSERT_TRUE(OmfOpenObjectFile());
    // With no switch set the segment is a 16-bit one. It is also the only segment here, so its
    // index in the file is 1.
    cg_options.target_switches = 0;
    OmfDefineSegment(kData, 0x0004, "_DATA", 16, nullptr);
    OmfWriteHeader();
    OmfSetCurrentSegment(kData);
    // 65535 repeated bytes plus the single one make 65536. The last byte differs from the rest, so
    // a test can see that it landed at offset 65535.
    EmitDataRepeatedByte(65535, 1);
    EmitDataBytes(1, "z");
}

TEST_F(WriterTest, ASixteenBitSegmentOfExactly64KBIsFull) {
    FillSixteenBitSegment();
    omf::Module m = Finish();
    const omf::Segment& s = SegmentNamed(m, "_DATA");
    EXPECT_FALSE(s.use32);
    // The 386 SEGDEF's big bit would mean 4 GB: the length field holds 64 KB.
    EXPECT_EQ(s.acbp & 0x02, 0);
    // 0x10000 is one more than a 16-bit field can hold, so the true length is kept in the field of
    // a 32-bit record although the segment itself is 16-bit.
    EXPECT_EQ(s.length, 0x10000u);
    EXPECT_EQ(omf::BuildSegmentImage(m, 1).bytes.back(), 'z');
}

TEST_F(WriterTest, OneByteBeyond64KBIsFatal) {
    FillSixteenBitSegment();
    // The full segment is accepted, and it is this byte, number 65537, that fails. The fatal error
    // marks the object for deletion, and the finish below then leaves no file.
    EXPECT_TRUE(Fatal([] { EmitDataBytes(1, "z"); }, "segment too large"));
    OmfFinishModule();
    EXPECT_FALSE(Exists(Path()));
}

TEST_F(WriterTest, LnamesRecordsStayWithin512BytesAndLongNamesAreErrors) {
    StartModule(kUse32 | kFlat);
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back(std::string(200, char('a' + i)));
        // In an LNAMES record each of these names takes 201 bytes with its length byte. Two fit in
        // 512 bytes and a third would make 603, so the five must be spread over several records.
        OmfDefineSegment(SegmentId(10 + i), 0x0041, names.back().c_str(), 1, nullptr);
    }
    // 255 is the largest length that the single length byte of a name can state.
    OmfAddName("", std::string(255, 'k').c_str(), true);
    OmfWriteNames();
    omf::Module m = Finish();
    for (const omf::Record& r : m.records)
        if (r.type == 0x96) {
            EXPECT_LE(r.data.size(), 512u);
        }
    for (const std::string& name : names) EXPECT_EQ(SegmentNamed(m, name).class_name, "CODE");
    // Just the two size reports: the name of 255 characters caused no error.
    EXPECT_TRUE(writer_host::State().messages.size() == 2);

    // A name of 256 characters cannot be written: an error naming it, and
    // the object is not kept.
    writer_host::State().messages.clear();
    OmfInit();
    StartModule(kUse32 | kFlat);
    std::string long_name(256, 'q');
    OmfDefineSegment(20, 0x0041, long_name.c_str(), 1, nullptr);
    OmfFinishModule();
    // The first module left a file under this very path, so its absence shows that the failed
    // module removed it.
    EXPECT_FALSE(Exists(Path()));
    ASSERT_FALSE(writer_host::State().messages.empty());
    EXPECT_EQ(writer_host::State().messages[0].kind, 3);
    EXPECT_NE(writer_host::State().messages[0].text.find(long_name), std::string::npos);
}

// ---- Externals, publics and labels

TEST_P(ModeTest, ExternalsPublicsAndAddresses) {
    auto& symbols = writer_host::State().symbols;
    // Each entry gives the name, its naming pattern, the attributes and the segment. The pattern
    // "*_" turns SUB into SUB_ in the file.
    symbols[1] = {"SUB", "*_", HOST_ATTR_CODE | HOST_ATTR_GLOBAL, kCode};
    symbols[2] = {"HIDDEN", "*", HOST_ATTR_STATIC, kData};  // link-visible: static bit clear
    symbols[3] = {"LOCAL", "*", HOST_ATTR_STATIC | HOST_ATTR_LOCAL_STATIC, kData};
    symbols[4] = {"MAIN", "*", HOST_ATTR_CODE | HOST_ATTR_GLOBAL, kCode};
    StartModule(GetParam());
    // The second field is the size of the pointer: 4 bytes for a near one, 6 for a far one, which
    // adds a 16-bit selector.
    TypeRecord near_pointer{10, 4, 0}, far_pointer{8, 6, 0};
    OmfSetCurrentSegment(kData);
    EmitDataSymbolAddress(1, &near_pointer, 0);
    EmitDataSymbolAddress(2, &far_pointer, 8);
    EmitDataSymbolAddress(1, &near_pointer, 4);  // the same external again
    // A local symbol's address goes through its label: placed later, with the
    // record written in between, the address is added in the file.
    EmitDataSymbolAddress(3, &near_pointer, 2);
    OmfFlushDataRecord();
    // Placed later while the record is still being built: added in the buffer.
    EmitDataSymbolAddress(3, &near_pointer, 1);
    EmitDataBytes(3, "abc");
    // HostBackHandle creates a handle on the first request and returns the same one afterwards, so
    // this is the very label that the two earlier references wait for.
    LabelHandle* local = BackHandleRecord(HostBackHandle(3))->label;
    EmitDataLabel(local, kData);
    OmfSetCurrentSegment(kCode);
    OmfEmitByte(0x90);
    // Placing the label of a global code symbol is what creates its PUBDEF, at offset 1 after the
    // byte before it.
    OmfDefineLabel(BackHandleRecord(HostBackHandle(4))->label);
    OmfEmitByte(0xC3);
    omf::Module m = Finish();
    // SUB is referred to twice but takes one entry. HIDDEN is static yet visible to the linker, so
    // it becomes a local external; LOCAL is addressed through its segment and appears in neither
    // list.
    ASSERT_EQ(m.externals.size(), 2u);
    EXPECT_EQ(m.externals[0].name, "SUB_");
    EXPECT_FALSE(m.externals[0].local);
    EXPECT_EQ(m.externals[1].name, "HIDDEN");
    EXPECT_TRUE(m.externals[1].local);
    ASSERT_EQ(m.publics.size(), 1u);
    EXPECT_EQ(m.publics[0].name, "MAIN");
    EXPECT_EQ(m.publics[0].offset, 1u);
    EXPECT_EQ(m.publics[0].segment, IndexOf(m, "_TEXT"));
    omf::SegmentImage image = omf::BuildSegmentImage(m, IndexOf(m, "_DATA"));
    // SUB+0, HIDDEN far +8, SUB+4, LOCAL+2, LOCAL+1, "abc", LOCAL at 25.
    std::vector<uint8_t> want = {0, 0,  0, 0, 8, 0,  0, 0, 0, 0,   4,   0,  0,
                                 0, 27, 0, 0, 0, 26, 0, 0, 0, 'a', 'b', 'c'};
    // The label lands at 4 + 6 + 4 + 4 + 4 + 3 = 25. The two fields that refer to it hold 25 + 2 =
    // 27, added in the file, and 25 + 1 = 26, added in the buffer.
    EXPECT_EQ(image.bytes, want);
    ASSERT_EQ(image.fixups.size(), 5u);
    // Target method 2 is an external index and method 0 a segment index. For externals the field
    // holds only the addend, while for LOCAL it holds the whole offset within _DATA.
    EXPECT_EQ(image.fixups[0].fixup.target_method, 2);
    EXPECT_EQ(image.fixups[1].fixup.location, omf::kPointer32);
    EXPECT_EQ(image.fixups[1].fixup.target_datum, 2);
    EXPECT_EQ(image.fixups[2].fixup.target_datum, 1);
    EXPECT_EQ(image.fixups[3].fixup.target_method, 0);
    EXPECT_EQ(image.fixups[3].fixup.target_datum, IndexOf(m, "_DATA"));
}

TEST_P(ModeTest, LinesBackpatchesAndEmulatorFixups) {
    StartModule(GetParam());
    OmfSetCurrentSegment(kCode);
    OmfNoteLineNumber(10, false);
    OmfEmitBytes(2, "\x55\x8B");
    // Two notes for one place keep the smaller line; the same line again
    // adds nothing.
    OmfNoteLineNumber(12, false);
    OmfNoteLineNumber(11, false);
    OmfEmitByte(0xEC);
    OmfNoteLineNumber(11, false);
    OmfEmitByte(0x90);
    // A field patched in the file, one whose value comes before its record is
    // written (applied at the end), one whose value is known when emitted.
    OmfBackpatch* in_file = OmfNewBackpatch();
    OmfBackpatch* at_end = OmfNewBackpatch();
    OmfBackpatch* known = OmfNewBackpatch();
    // The second argument is the width of the field in bytes. With four bytes of code before them,
    // the three fields lie at offsets 4, 8 and 10.
    OmfEmitBackpatchField(in_file, 0x04);
    // Moves the field's record out of the buffer, so the value set next has to be patched into
    // bytes already written.
    OmfFlushDataRecord();
    OmfSetBackpatchValue(in_file, 0x12345678);
    OmfEmitBackpatchField(at_end, 0x02);
    OmfSetBackpatchValue(at_end, 0xBEEF);
    OmfSetBackpatchValue(known, 0x7F);
    OmfEmitBackpatchField(known, 0x01);
    // Each emulated instruction: its fix-ups (FISRQQ and its partner), then
    // its 5 bytes; a full FIXUPP buffer never cuts a record inside a field.
    for (int i = 0; i < 40; ++i) {
        OmfPrepareEmission(0);
        // Adds two fix-ups, at the first and second byte of the instruction that follows, which is
        // why it comes before the bytes themselves.
        OmfEmitEmulatorFixup(5);
        OmfPrepareEmission(0);
        // The length is passed because the instruction ends in a zero byte.
        OmfEmitBytes(5, "\xCD\x3B\xD9\x06\x00");
    }
    omf::Module m = Finish();
    ASSERT_EQ(m.lines.size(), 2u);
    EXPECT_EQ(m.lines[0].number, 10);
    EXPECT_EQ(m.lines[0].offset, 0u);
    EXPECT_EQ(m.lines[1].number, 11);
    EXPECT_EQ(m.lines[1].offset, 2u);
    uint16_t code = IndexOf(m, "_TEXT");
    omf::SegmentImage image = omf::BuildSegmentImage(m, code);
    // The fields in order, each low byte first: 0x12345678, 0xBEEF and 0x7F.
    EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin() + 4, image.bytes.begin() + 11),
              (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0x7F}));
    ASSERT_EQ(m.externals.size(), 2u);
    EXPECT_EQ(m.externals[0].name, "FISRQQ");
    EXPECT_EQ(m.externals[1].name, "FJSRQQ");
    ASSERT_EQ(image.fixups.size(), 80u);
    for (int i = 0; i < 40; ++i) {
        // The code before the loop takes 11 bytes and each instruction 5, so instruction 3 has its
        // fix-ups at 26 and 27. All 80 share the same two externals.
        EXPECT_EQ(image.fixups[2 * i].offset, 11u + 5 * i);
        EXPECT_EQ(image.fixups[2 * i].fixup.target_datum, 1);
        EXPECT_EQ(image.fixups[2 * i + 1].offset, 12u + 5 * i);
        EXPECT_EQ(image.fixups[2 * i + 1].fixup.target_datum, 2);
    }
}

TEST_P(ModeTest, ConstantsNamedExternalsAndRoutineSegments) {
    cg_options.target_switches = GetParam();
    InitOperandNames();
    ASSERT_TRUE(OmfOpenObjectFile());
    OmfDefineSegment(kCode, 0x0001, "_TEXT", 1, nullptr);
    // PlaceConstantInMemory puts its constants here, so this module defines its own segments
    // instead of calling StartModule, which has no such segment.
    OmfDefineSegment(5, 0x0010, "CONST", 4, nullptr);
    OmfDefineSegment(kData, 0x0004, "_DATA", 4, nullptr);
    OmfDefineSegment(6, 0x0001, "_TEXT2", 1, nullptr);
    OmfWriteHeader();
    OmfSetCurrentSegment(kCode);
    OmfEmitByte(0xC3);
    // Each constant aligned to its size, the current segment kept.
    double d = 1.5;
    uint8_t u1 = 0x2A;
    int32_t i4 = -2;
    OperandName* first = PlaceConstantInMemory(&d, TypeClass::FD);
    PlaceConstantInMemory(&u1, TypeClass::U1);
    OperandName* third = PlaceConstantInMemory(&i4, TypeClass::I4);
    EXPECT_EQ(OmfGetCurrentSegment(), kCode);
    EXPECT_EQ(first->v.mem_class, 1);
    EXPECT_EQ(first->v.usage & 0x02, 0x02);
    // For a constant in memory the symbol field holds a label. The double takes 0 to 7 and the
    // byte 8, so the four-byte integer moves up from 9 to 12.
    EXPECT_EQ(GetLabelAddress(reinterpret_cast<LabelHandle*>(third->v.symbol)), 12);
    EXPECT_EQ(OmfGetHandleSegment(third->v.symbol, third->v.mem_class), 5);
    OmfSetCurrentSegment(kData);
    // Zero means that no external exists yet. The first call stores the new index here and the
    // second one uses it again, so both fix-ups name external 1.
    uint32_t index = 0;
    EmitDataNamedExternal("__fltused", &index, 4);
    EmitDataNamedExternal("__fltused", &index, 0);
    EXPECT_EQ(index, 1u);
    // A segment reference to a label placed later is 0 and stays 0.
    writer_host::State().symbols[8] = {"L8", "*", HOST_ATTR_STATIC | HOST_ATTR_LOCAL_STATIC, kData};
    // The field is two bytes wide. The label lands at 10, right after it, but a segment value has
    // no offset in it, so unlike an address reference nothing is added later.
    EmitDataSymbolSegment(8);
    EmitDataLabel(BackHandleRecord(HostBackHandle(8))->label, kData);
    writer_host::State().symbols[7] = {"SUB2", "*", HOST_ATTR_CODE | HOST_ATTR_GLOBAL, 6};
    // This symbol belongs to segment 6 and is no COMDAT, so the current code segment simply
    // changes to _TEXT2.
    OmfBeginRoutineSegment(7);
    EXPECT_EQ(OmfGetCodeSegment(), 6);
    omf::Module m = Finish();
    std::vector<uint8_t> want(8);
    std::memcpy(want.data(), &d, 8);
    // The byte at 8 is followed by three zeros that bring the integer to 12; -2 is FE FF FF FF,
    // low byte first.
    want.insert(want.end(), {0x2A, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(omf::BuildSegmentImage(m, IndexOf(m, "CONST")).bytes, want);
    EXPECT_EQ(SegmentNamed(m, "CONST").class_name, "DATA");
    ASSERT_EQ(m.externals.size(), 1u);
    EXPECT_EQ(m.externals[0].name, "__fltused");
    omf::SegmentImage data = omf::BuildSegmentImage(m, IndexOf(m, "_DATA"));
    // The addend 4, the addend 0 and the two-byte segment field make ten bytes.
    EXPECT_EQ(data.bytes, (std::vector<uint8_t>{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(data.fixups.size(), 3u);
    EXPECT_EQ(data.fixups[2].fixup.location, omf::kBase);
    EXPECT_EQ(data.fixups[1].fixup.target_method, 2);
    EXPECT_EQ(data.fixups[1].fixup.target_datum, 1);
}

TEST_P(ModeTest, DataInsideCodeIsARegion) {
    writer_host::State().symbols[1] = {"FAR", "*", HOST_ATTR_GLOBAL, kData};
    StartModule(GetParam());
    OmfSetCurrentSegment(kCode);
    OmfPrepareEmission(0);
    OmfEmitBytes(3, "\x55\x8B\xEC");
    EmitDataBytes(4, "tabl");
    // The pointer takes six bytes, so the data runs from 3 to 12: four bytes of table, then the
    // pointer at 7. Code resumes at 13.
    EmitDataSymbolFarPointer(1, 0);
    OmfPrepareEmission(0);
    OmfEmitByte(0xC3);
    omf::Module m = Finish();
    std::vector<std::string> marks;
    // Class 0xFE also carries the language and code-segment comments, so only the one whose text
    // starts with 'U' is taken, along with every comment of class 0xFD.
    for (const omf::Comment& c : m.comments)
        if (c.comment_class == 0xFD || (c.comment_class == 0xFE && c.text[0] == 'U'))
            marks.push_back(std::string(c.text.begin(), c.text.end()));
    uint8_t code = uint8_t(IndexOf(m, "_TEXT"));
    // The mark holds the segment index and then two 32-bit offsets, the start 3 and the end 13,
    // which is the first byte of code again. The brace list keeps the zero bytes in the string.
    EXPECT_EQ(marks, (std::vector<std::string>{
                         "U", std::string{'S', char(code), 3, 0, 0, 0, 13, 0, 0, 0}}));
    omf::SegmentImage image = omf::BuildSegmentImage(m, code);
    EXPECT_EQ(image.bytes.size(), 14u);
    ASSERT_EQ(image.fixups.size(), 1u);
    EXPECT_EQ(image.fixups[0].offset, 7u);
    EXPECT_EQ(image.fixups[0].fixup.location, omf::kPointer32);
}

TEST_P(ModeTest, ComdatsPrefixDataAndComdefs) {
    constexpr uint32_t kComdatRoutine = HOST_ATTR_CODE | HOST_ATTR_GLOBAL | HOST_ATTR_COMDAT;
    auto& symbols = writer_host::State().symbols;
    symbols[1] = {"CSUB", "*", kComdatRoutine, kCode};
    // Pairs of sizes on either side of each change in the COMDEF length encoding; the table of
    // encodings further down has one row for each.
    const uint32_t lengths[] = {127, 128, 4095, 4096, 1048575, 1048576};
    for (uint32_t i = 0; i < 6; ++i)
        symbols[10 + i] = {"E" + std::to_string(i), "*", kComdatRoutine, kCode};
    StartModule(GetParam());
    OmfSetCurrentSegment(kCode);
    OmfEmitBytes(2, "\x90\x90");
    OmfBeginRoutineSegment(1);
    // A label ahead of the routine's own opens its prefix data.
    OmfDefineLabel(MakeSymbolLabel(0));
    OmfEmitBytes(3, "pre");
    OmfDefineLabel(BackHandleRecord(HostBackHandle(1))->label);
    OmfNoteLineNumber(5, false);
    OmfEmitBytes(4, "\x55\x8B\xEC\xC3");
    // COMDATs that get no bytes become COMDEFs of their size.
    for (uint32_t i = 0; i < 6; ++i) {
        OmfBeginRoutineSegment(10 + i);
        OmfDefineLabel(BackHandleRecord(HostBackHandle(10 + i))->label);
        OmfAdvanceLocation(lengths[i]);
    }
    // Leaves the last COMDAT and returns to the ordinary code segment, whose location is still 2:
    // nothing emitted or reserved for the COMDATs moved it.
    OmfEndComdat();
    EXPECT_EQ(OmfGetLocation(), 2u);
    OmfEmitByte(0xC3);
    omf::Module m = Finish();
    ASSERT_EQ(m.comdats.size(), 2u);
    EXPECT_EQ(m.Lname(m.comdats[0].name), ".PREFIX_DATA.CSUB");
    EXPECT_EQ(m.comdats[0].content, (std::vector<uint8_t>{'p', 'r', 'e'}));
    EXPECT_EQ(m.Lname(m.comdats[1].name), "CSUB");
    EXPECT_EQ(m.comdats[1].content.size(), 4u);
    EXPECT_EQ(m.comdats[1].segment, IndexOf(m, "_TEXT"));
    ASSERT_EQ(m.lines.size(), 1u);
    // The line number belongs to the COMDAT and not to _TEXT, so it refers to it by the same name
    // index as the COMDAT record.
    EXPECT_EQ(m.lines[0].comdat_name, m.comdats[1].name);
    EXPECT_EQ(m.lines[0].number, 5);
    // Externals are dense in record order: the prefix data's, then the COMDEFs.
    ASSERT_EQ(m.externals.size(), 7u);
    EXPECT_EQ(m.externals[0].name, ".PREFIX_DATA.CSUB");
    // Lengths up to 127 are a single byte. Above that a prefix gives the width: 0x81 for two
    // bytes, used through 4095, 0x84 for three, through 1048575, and 0x88 for four. 4096 is
    // therefore 84 00 10 00.
    const std::vector<uint8_t> encodings[] = {{0x7F},
                                              {0x81, 0x80, 0x00},
                                              {0x81, 0xFF, 0x0F},
                                              {0x84, 0x00, 0x10, 0x00},
                                              {0x84, 0xFF, 0xFF, 0x0F},
                                              {0x88, 0x00, 0x00, 0x10, 0x00}};
    std::vector<const omf::Record*> comdefs;
    for (const omf::Record& r : m.records)
        if (r.type == 0xB0) comdefs.push_back(&r);
    ASSERT_EQ(comdefs.size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        const omf::External& e = m.externals[1 + i];
        EXPECT_EQ(e.name, "E" + std::to_string(i));
        EXPECT_TRUE(e.communal);
        EXPECT_EQ(e.data_type, 0x61);  // far: the code segment is in no group
        EXPECT_EQ(e.count, 1u);
        EXPECT_EQ(e.element_size, lengths[i]);
        // name (3 bytes), type index, data type, element count, then the length.
        std::vector<uint8_t> tail(comdefs[i]->data.begin() + 6, comdefs[i]->data.end());
        EXPECT_EQ(tail, encodings[i]) << lengths[i];
    }
    EXPECT_EQ(SegmentNamed(m, "_TEXT").length, 3u);
    // The code total counts the three bytes of _TEXT, the prefix data, the routine and also the
    // sizes that were only reserved: 10 + 2105597 = 2105607.
    uint64_t total = 3 + 3 + 4;
    for (uint32_t length : lengths) total += length;
    EXPECT_EQ(writer_host::State().messages.at(0).text, std::to_string(total));
}

// ---- Object-file names of front-end symbols

TEST_F(WriterTest, NamingPatterns) {
    struct Case {
        const char* pattern;
        int variant;
        const char* want;
    } cases[] = {
        {"_*", 0, "_Sub1"},     {"^", 0, "SUB1"},      {"!", 0, "sub1"},
        {"\\*x", 0, "*x"},      {"*\\", 0, "Sub1\\"},  {"*", 1, ".PREFIX_DATA.Sub1"},
        {"*", 2, "__imp_Sub1"}, {"*", 3, "__rw_Sub1"}, {"*_", 7, "Sub1_"},
    };
    for (const Case& c : cases) {
        writer_host::State().symbols[1] = {"Sub1", c.pattern};
        std::string got;
        // The name reaches the caller only through the callback, which copies it into got by way
        // of the untyped pointer; a lambda with a capture could not be passed as a function
        // pointer.
        BuildObjectSymbolName(
            1, [](const char* name, void* out) { *static_cast<std::string*>(out) = name; }, &got,
            c.variant);
        EXPECT_EQ(got, c.want) << c.pattern << " variant " << c.variant;
    }
}

TEST_F(WriterTest, ExportedSymbols) {
    auto& symbols = writer_host::State().symbols;
    symbols[1] = {"A", "*", HOST_ATTR_EXPORTED};
    symbols[2] = {"B", "*", HOST_ATTR_GLOBAL};
    // Symbol 0 has no entry in the map; HostSymbolAttributes answers 0 for it without a lookup.
    EXPECT_FALSE(IsExportedSymbol(0));
    EXPECT_TRUE(IsExportedSymbol(1));
    // Being global is not enough; the exported bit itself decides.
    EXPECT_FALSE(IsExportedSymbol(2));
}
}  // namespace
