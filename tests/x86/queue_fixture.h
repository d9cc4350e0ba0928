// A module with one 32-bit code segment written by the real object writer,
// the object-code queue in front of it, and the code segment's bytes read
// back by the independent OMF reader.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cg/blocks.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/code_queue.h"
#include "omf/omf_reader.h"
#include "output/omf_object.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"
#include "tests/output/writer_host.h"

// A block with its label, end class, edge targets and first line.
inline BasicBlock* AddBlock(LabelHandle* label, uint8_t cls, std::vector<LabelHandle*> edges,
                            uint32_t line = 0) {
    BasicBlock* b = NewBlock(label, uint32_t(edges.size()));
    b->cls = cls;
    b->edge_count = uint32_t(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) b->edges[i].destination.label = edges[i];
    b->head.line_num = line;
    if (routine.blocks == nullptr)
        routine.blocks = b;
    else
        routine.last_block->next_block = b;
    b->prev_block = routine.last_block;
    routine.last_block = b;
    return b;
}

class QueueTest : public ::testing::Test {
  protected:
    static constexpr SegmentId kCode = 1;
    static constexpr uint32_t kUse32 = 0x0800, kFlat = 0x0020;

    void SetUp() override {
        char pattern[] = "/tmp/code_queue_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        WriterHostState& host = writer_host::Reset();
        host.object_name = dir_ + "/test.obj";
        cg_options = CgOptions{0, kUse32 | kFlat, 0, 0x05};
        InitCgMemory();
        ResetInstructionFreeList();
        InitBackHandles();
        OmfInit();
    }
    void TearDown() override {
        unlink(writer_host::State().object_name.c_str());
        rmdir(dir_.c_str());
        FreeBackHandleBlocks();
        FiniCgMemory();
    }
    // Opens the module; the options are those the test set before.  With
    // profiling, segment 0 is the profiling segment (request 53's answer).
    void StartModule(bool profiling = false) {
        ASSERT_TRUE(OmfOpenObjectFile());
        OmfDefineSegment(kCode, 0x0001, "_TEXT", 16, nullptr);
        if (profiling) OmfDefineSegment(0, 0x0004, "_PROF", 4, nullptr);
        OmfWriteHeader();
        OmfSetCurrentSegment(kCode);
        InitOperandNames();
        InitCodeQueue();
    }
    // Flushes the queue, ends the module and answers the code's bytes.
    std::vector<uint8_t> Finish() {
        FlushCodeQueue();
        OmfFinishModule();
        module_ = omf::ReadModuleFile(writer_host::State().object_name);
        for (size_t i = 0; i < module_.segments.size(); ++i)
            if (module_.segments[i].name == "_TEXT")
                return omf::BuildSegmentImage(module_, uint16_t(i + 1)).bytes;
        ADD_FAILURE() << "no code segment";
        return {};
    }
    static void Code(uint32_t n, uint8_t byte = 0xCC) {
        while (n > 0) {
            uint32_t piece = n > 100 ? 100 : n;
            CodeRecord rec{};
            rec.size = static_cast<uint8_t>(piece);
            rec.cls = OC_CODE;
            rec.length = static_cast<uint8_t>(3 + piece);
            std::memset(rec.payload, byte, piece);
            AppendQueueEntry(&rec);
            n -= piece;
        }
    }
    static void Jcc(LabelHandle* label, uint8_t cc) {
        CodeRecord rec{};
        rec.size = GetBranchSize(OC_JCOND, 1);
        rec.cls = (cg_options.processor & 0x0F) < 3 ? OC_JCOND | OC_SHORT : OC_JCOND;
        rec.length = kJcondRecordLength;
        SetRecordLabel(&rec, label);
        SetRecordWord(&rec, 12, cc);
        AppendQueueEntry(&rec);
    }
    static std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
        std::vector<uint8_t> v;
        for (int b : list) v.push_back(static_cast<uint8_t>(b));
        return v;
    }
    static std::vector<uint8_t> Fill(size_t n) { return std::vector<uint8_t>(n, 0xCC); }
    static std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // The classes of the queued entries, oldest first.
    static std::vector<int> Classes() {
        std::vector<int> v;
        for (QueueEntry* e = cq_head; e != nullptr; e = e->next) v.push_back(e->rec.cls);
        return v;
    }
    std::string dir_;
    omf::Module module_;
};
