// Labels and back handles: flags, the pool, tags, release and the name
// override.
#include "tests/cg/cg_fixture.h"

#include "cg/gen.h"
#include "cg/host.h"
#include "cg/internal_errors.h"

namespace {

using Labels = CgFixture;

// Each maker puts its label at the head of one shared list, so the order of the calls below
// decides what the list check near the end finds.
TEST_F(Labels, MakersSetTheirFlagsAndJoinTheListNewestFirst) {
    SymbolRef unique = fake_host::AddSymbol("U", 0x100);
    LabelHandle* code = MakeCodeLabel();
    LabelHandle* rt = MakeRuntimeLabel(57);
    LabelHandle* sym = MakeSymbolLabel(unique);
    EXPECT_EQ(code->flags, LABEL_CODE | LABEL_DYING);
    EXPECT_EQ(code->addr, -1);
    EXPECT_TRUE(IsRuntimeLabel(rt));
    // A runtime label keeps its number where a symbol label keeps its symbol, so 57 comes back
    // through the same getter.
    EXPECT_EQ(GetLabelSymbol(rt), 57u);
    EXPECT_TRUE(IsUniqueLabel(sym));
    EXPECT_FALSE(IsUniqueLabel(MakeSymbolLabel(fake_host::AddSymbol("V"))));
    // The label for V was made after sym and is now the head, which leaves sym in second place.
    EXPECT_EQ(cg_all_labels->next, sym);
    EXPECT_EQ(LabelFromId(LabelId(rt)), rt);
    EXPECT_NE(GetLabelPatch(code), nullptr);
    EXPECT_EQ(GetLabelPatch(code), code->patch);
}

TEST_F(Labels, BackHandlesComeFromBlocksOfAThousandAndAreReusedNewestFirst) {
    SymbolRef s = fake_host::AddSymbol("X", 0, 5);
    std::vector<BackRef> handles;
    for (int i = 0; i < 1000; ++i) handles.push_back(GenNewBackHandle(s));
    // Taken after exactly 1000 handles, so any growth seen below comes from the next request
    // alone.
    int64_t live = GetLiveAllocations();
    handles.push_back(GenNewBackHandle(s));  // the 1001st takes a second block
    EXPECT_GT(GetLiveAllocations(), live);
    for (BackRef h : handles) EXPECT_FALSE(IsTaggedBackRef(h));
    EXPECT_EQ(BackHandleRecord(handles[3])->segment, 5u);
    // Saved handles come back last in, first out: 3 goes in before 7, so 7 is handed out first.
    // Code that saves a handle must expect the very next request to reuse it.
    SaveBackHandle(handles[3]);
    SaveBackHandle(handles[7]);
    EXPECT_EQ(GenNewBackHandle(s), handles[7]);
    EXPECT_EQ(GenNewBackHandle(s), handles[3]);
    EXPECT_EQ(BackHandleRecord(GenNewBackHandle(0))->segment, 2u);  // the constant segment
}

// Release empties the label's symbol but leaves the record readable, which the checks made after
// each release depend on. Only a label with LABEL_CODE sends a line to the trace.
TEST_F(Labels, ReleaseClearsTheSymbolAndQueuesDoneOnlyForCodeLabels) {
    SymbolRef s = fake_host::AddSymbol("X");
    BackRef data = GenNewBackHandle(s);
    GenReleaseBackHandle(data);
    EXPECT_EQ(BackHandleRecord(data)->label->sym, 0u);
    EXPECT_TRUE(standin::Trace().empty());
    BackRef code = GenNewBackHandle(s);
    // The flag is set by hand because a handle made for a plain symbol does not carry it, as the
    // empty trace just above shows.
    BackHandleRecord(code)->label->flags |= LABEL_CODE;
    GenReleaseBackHandle(code);
    ASSERT_EQ(standin::Trace().size(), 1u);
    EXPECT_EQ(standin::Trace()[0],
              "label done L" + std::to_string(BackHandleRecord(code)->label->id));
}

// 0x41 is a tag, the form in which the override 0x40 is stored on a symbol in the next test.
// Release and save pass over it silently.
TEST_F(Labels, TagsAreNeverRecords) {
    GenReleaseBackHandle(0x41);
    SaveBackHandle(0x41);
    EXPECT_TRUE(InternalErrors().empty());
    // Asking for the record of a tag is the call that reports: it answers null and raises internal
    // error 68. The empty error list therefore has to be checked before it.
    EXPECT_EQ(BackHandleRecord(0x41), nullptr);
    EXPECT_EQ(InternalErrors(), std::vector<int>{68});
}

TEST_F(Labels, AskHostSymbolNameOverridesTheNewHandle) {
    SymbolRef fresh = fake_host::AddSymbol("A");
    EXPECT_EQ(AskHostSymbolName(fresh, 0), 0u);  // no handle yet: none
    SymbolRef tagged = fake_host::AddSymbol("B");
    EXPECT_EQ(AskHostSymbolName(tagged, 0x40), 0x40u);
    EXPECT_EQ(fake_host::Symbol(tagged).back_handle, 0x41u);
    SymbolRef known = fake_host::AddSymbol("C");
    BackRef h = HostBackHandle(known);
    // C already has a real handle, so the override 0x40 is ignored and h comes back. The override
    // also reads 0 afterwards, so it cannot leak into the next symbol.
    EXPECT_EQ(AskHostSymbolName(known, 0x40), h);
    EXPECT_EQ(BackHandleOverride(), 0u);
}

}  // namespace
