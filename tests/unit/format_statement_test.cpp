// FORMAT blocks end to end: the whole compiler in this process, with the
// code-generation hook reading each unit's FORMAT blocks through their
// chain, as the code-generation layer will.  The bytes of each block, with
// and without the FORmat option, its label word (the compiler label of
// the FORMAT statement's label, or a label of its own for a CHARACTER
// constant format) and the chain's order.  The READ's reserved END= slot
// and its overwriting by AT END are checked on the emitters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codegenif/unit_codegen.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_emit_io.h"
#include "frontend/ic_writer.h"
#include "frontend/statement_labels.h"
#include "support/front_end_fixture.h"
#include "support/generating_pass.h"
#include "support/run_program.h"
#include "tools/ic_decoder.h"

namespace {

struct Block {
    uint32_t label;
    std::vector<uint8_t> codes;  // the encoded format and any alignment byte
};

// The unit's FORMAT blocks, oldest first.
std::vector<Block> ReadFormatBlocks() {
    std::vector<Block> blocks;
    IcPosition end = IcTell();
    for (uint32_t at = IcFormatChainHead(); at != 0 && at < end;) {
        IcSeek(at);
        uint16_t distance = IcReadWord();
        uint32_t previous = IcReadLong();
        Block b;
        b.label = IcReadWord();
        for (int i = 6; i < distance; ++i) b.codes.push_back(IcReadByte());
        blocks.insert(blocks.begin(), b);
        at = previous;
    }
    IcSeek(end);
    return blocks;
}

// What the hook found in the unit.
std::vector<Block> unit_blocks;
std::vector<uint32_t> statement_labels;  // the ic_label of 100 and 200

std::vector<Block> Compile(const std::string& source, std::vector<std::string> args) {
    unit_blocks.clear();
    statement_labels.clear();
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/f.for", source);
    setenv("TMP", dir.c_str(), 1);
    // A path beginning with "/" would be an option.
    args.push_back(std::filesystem::relative(dir + "/f.for").string());
    UnitCodegenHook = [] {
        unit_blocks = ReadFormatBlocks();
        for (uint32_t n : {100u, 200u})
            if (const LabelEntry* e = LookupLabel(n)) statement_labels.push_back(e->ic_label);
    };
    std::string out;
    int status = CompileInProcess(args, &out);
    UnitCodegenHook = nullptr;
    unsetenv("TMP");
    EXPECT_EQ(status, 0) << out;
    return unit_blocks;
}

const char* const kSource =
    "      PROGRAM P\n"
    "      WRITE (6, 100) 1\n"
    "      WRITE (6, '(I5)') 1\n"
    "      WRITE (6, 200) 1, 2.0, 'A'\n"
    "  100 FORMAT (I5)\n"
    "  200 FORMAT (2(I3, F6.2), A)\n"
    "      END\n";

// Little-endian bytes of a long.
std::vector<uint8_t> Long(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(FormatBlocks, BytesLabelsAndChain) {
    for (bool relaxed : {false, true}) {
        SCOPED_TRACE(relaxed ? "FORmat" : "no FORmat");
        std::vector<Block> got = Compile(
            kSource, relaxed ? std::vector<std::string>{"-for"} : std::vector<std::string>{});
        uint8_t r = relaxed ? 0x40 : 0;
        auto c = [r](uint8_t code) { return static_cast<uint8_t>(code | r); };
        // (I5): group, I 5 1, group end, the end 6 bytes on from the
        // reversion point at the group start; an alignment byte follows
        // when the block's end is odd.
        std::vector<uint8_t> i5 = Join({{c(20), c(9), 5, 1, c(21), 25}, Long(6)});
        // (2(I3, F6.2), A): the inner group is the reversion point, with
        // its repeat count ahead of it.
        std::vector<uint8_t> groups = Join({{c(20), c(26)},
                                            Long(2),
                                            {c(20), c(9), 3, 1, c(6), 6, 2, c(21), c(0)},
                                            Long(0),
                                            {c(21), 25},
                                            Long(20)});
        ASSERT_EQ(got.size(), 3u);
        ASSERT_EQ(statement_labels.size(), 2u);
        // The CHARACTER constant's block comes first, where its WRITE is.
        EXPECT_NE(got[0].label, 0u);
        EXPECT_EQ(got[1].label, statement_labels[0]);
        EXPECT_EQ(got[2].label, statement_labels[1]);
        EXPECT_NE(got[0].label, got[1].label);
        for (size_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> want = i == 2 ? groups : i5;
            std::vector<uint8_t> codes = got[i].codes;
            // At most one alignment byte, a 0.
            if (codes.size() == want.size() + 1 && codes.back() == 0) codes.pop_back();
            EXPECT_EQ(codes, want) << "block " << i;
        }
    }
}

// The two placeholders a READ leaves take 183 and the label, in place.
TEST(FormatBlocks, AtEndSlotIsOverwrittenInPlace) {
    GeneratingPassScope scope(FetchFirstInsert);
    IcOpenStream();
    ResetIcWriter();
    IcWriteOpcode(IC_IO_BEGIN);
    IcPosition slot = IcReserveAtEndSlot();
    IcWriteOpcode(IC_IO_READ);
    IcWriteOpcode(IC_END_IO);
    IcPosition end = IcTell();
    IcFillAtEndSlot(slot, 7);
    EXPECT_EQ(IcTell(), end);
    IcWriteOpcode(IC_TERMINATOR);
    IcDecoded d = DecodeUnitStream();
    EXPECT_TRUE(d.faults.empty()) << d.faults[0];
    EXPECT_EQ(d.listing, "IC_IO_BEGIN\nIC_SET_ATEND L7\nIC_IO_READ\nIC_END_IO\nIC_TERMINATOR\n");
    IcCloseStream();
    IcFreeHandles();
}
