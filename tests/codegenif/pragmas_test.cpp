// The pragma language against the records it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codegenif/aux_records.h"
#include "codegenif/pragmas.h"
#include "frontend/compile_state.h"
#include "frontend/options.h"

namespace {

class Pragmas : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = Options;
        Options.codegen |= CG_MF;
        Options.fpu |= FP_CPU6 | FP_FPI87;
        CompileState &= ~CS_PASS1;
        InitPragmas();
    }
    void TearDown() override {
        FreePragmaRecords();
        Options = saved_;
    }
    static AuxRecord* Find(const char* name) {
        return FindPragmaAux(name, std::strlen(name));
    }
    // The template comes from one record and the name from the caller, so External("G", "X")
    // expands G's template for a symbol X. The returned length bounds the string, so no terminator
    // is relied on.
    static std::string External(const char* record, const char* name) {
        char buffer[64];
        size_t n = ExpandNameTemplate(Find(record), name, std::strlen(name), buffer, sizeof buffer);
        return std::string(buffer, n);
    }
    decltype(Options) saved_;
};

TEST_F(Pragmas, RegisterNamesInAnyCase) {
    RegisterSet bits = 0;
    ASSERT_TRUE(LookupPragmaRegister("eAx", 3, &bits));
    EXPECT_EQ(bits, 0x01000003u);
    ASSERT_TRUE(LookupPragmaRegister("8087", 4, &bits));
    EXPECT_EQ(bits, 0x00FF0000u);
    ASSERT_TRUE(LookupPragmaRegister("esp", 3, &bits));
    EXPECT_EQ(bits, 0x00000800u);
    EXPECT_FALSE(LookupPragmaRegister("SS", 2, &bits));
    EXPECT_FALSE(LookupPragmaRegister("EAXX", 4, &bits));
}

TEST_F(Pragmas, BuiltinConventions) {
    AuxRecord* std = Find("__STDCALL");
    ASSERT_NE(std, nullptr);
    EXPECT_EQ(std->name_template, "_*@#");
    // A register list ends with an empty set, so a lone 0 means that no argument goes in a
    // register.
    EXPECT_EQ(std->parms, (std::vector<RegisterSet>{0}));
    EXPECT_EQ(std->call_class & 0x100u, 0u);
    // The two masks split the 32 bits between fixed ones and those taken from DefaultAux. Removing
    // the eax, ecx and edx sets (together 0x0D0000F3) leaves 0x32000F0C of the fixed part.
    EXPECT_EQ(std->preserved, (0x3F000FFFu | (DefaultAux.preserved & 0xC0FFF000u)) &
                                  ~(0x01000003u | 0x04000030u | 0x080000C0u));
    AuxRecord* cdecl_ = Find("__cdecl");
    ASSERT_NE(cdecl_, nullptr);
    EXPECT_EQ(cdecl_->call_class & 0x00604900u, 0x00604900u);  // caller, loadds, struct struct routine [eax]
    EXPECT_EQ(cdecl_->call_class & 0x00040000u, 0x00040000u);
    EXPECT_EQ(cdecl_->struct_return, 0x01000003u);
    AuxRecord* pascal = Find("__pascal");
    ASSERT_NE(pascal, nullptr);
    EXPECT_EQ(pascal->call_class & 1u, 0u);
    EXPECT_EQ(pascal->name_template, "^");
    AuxRecord* sys = Find("__syscall");
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->call_class & 0x00200900u, 0x00200900u);
    EXPECT_EQ(sys->struct_return, 0u);
}

TEST_F(Pragmas, StackConventionsAndOf) {
    // The records SetUp made reflect the old options and must go before the conventions are built
    // again.
    FreePragmaRecords();
    Options.codegen |= CG_SC;
    Options.optimise |= OPT_OF;
    InitPragmas();
    AuxRecord* std = Find("__stdcall");
    ASSERT_NE(std, nullptr);
    EXPECT_EQ(std->call_class & 0x01020100u, 0x01000000u);  // VALUE clears the SC bit, ROUTINE 0x100
    EXPECT_EQ(Find("__cdecl")->call_class & 0x01020100u, 0x01000100u);
    EXPECT_EQ(DefaultAux.parms, (std::vector<RegisterSet>{0}));
}

TEST_F(Pragmas, TemplatesAndArguments) {
    ParsePragma("aux foo \"_*@#\" parm (reference, reference)");
    EXPECT_EQ(External("FOO", "FOO"), "_FOO@8");
    ParsePragma("aux bar \"_*@#\"");
    EXPECT_EQ(External("bar", "BAR"), "_BAR@0");
    ParsePragma("aux g \"#\" parm (value*8, reference far, value far, data_reference near,"
                " reference near descriptor, value * 1)");
    // The top hex digit follows the argument's size: 8, 8, 8, 4, 4, 1. The "36" expected below
    // counts the one-byte value as 4.
    EXPECT_EQ(Find("G")->arg_attributes,
              (std::vector<uint16_t>{0x8002, 0x8001, 0x8002, 0x4081, 0x4005, 0x1002}));
    EXPECT_EQ(External("G", "X"), "36");
}

TEST_F(Pragmas, RedefinitionStartsFromTheBase) {
    ParsePragma("aux R parm [eax ebx] [ecx]");
    // Registers within one bracket are merged, eax 0x01000003 with ebx 0x0200000C, while each
    // bracket is a set of its own; the 0 closes the list.
    EXPECT_EQ(Find("r")->parms, (std::vector<RegisterSet>{0x0300000F, 0x04000030, 0}));
    // Without a base in parentheses the record starts again from DefaultAux, so the earlier PARM
    // sets are gone.
    ParsePragma("AUX r VALUE [edx]");
    EXPECT_EQ(Find("R")->parms, DefaultAux.parms);
    EXPECT_EQ(Find("R")->returns, 0x080000C0u);
    EXPECT_EQ(Find("R")->call_class & 0x400u, 0x400u);
    // A base of another record, and LINKAGE.
    ParsePragma("aux (r) s modify exact [eax]");
    EXPECT_EQ(Find("S")->returns, 0x080000C0u);
    EXPECT_EQ(Find("S")->preserved, ~0x01000003u);
    ParsePragma("linkage (t, s)");
    EXPECT_EQ(Find("T")->preserved, ~0x01000003u);
    EXPECT_EQ(Find("T")->name, "t");
}

TEST_F(Pragmas, SeventeenSetsKeepSixteenAndEmptyGroupsAddNone) {
    std::string text = "aux m parm []";
    for (int i = 0; i < 17; ++i) text += " [eax]";
    ParsePragma(text.c_str());
    // Sixteen sets plus the closing 0 make 17 entries; the check of the last entry tells this from
    // seventeen kept sets.
    EXPECT_EQ(Find("M")->parms.size(), 17u);
    EXPECT_EQ(Find("M")->parms.back(), 0u);
}

TEST_F(Pragmas, ErrorsKeepWhatWasParsed) {
    ParsePragma("aux e parm caller [eax] value * 3");
    EXPECT_EQ(Find("E")->call_class & 0x100u, 0x100u);
    EXPECT_EQ(Find("E")->parms.front(), 0x01000003u);
    // A second PARM ends the pragma; the next one cannot begin with it.
    ParsePragma("aux d parm caller parm routine");
    EXPECT_EQ(Find("D")->call_class & 0x100u, 0x100u);
    ParsePragma("aux c parm (value*3) aux after");
    EXPECT_EQ(Find("AFTER"), nullptr);
    ParsePragma("aux 9x");
    EXPECT_EQ(Find("9x"), nullptr);
}

TEST_F(Pragmas, CodeBytes) {
    ParsePragma("aux z = zFF z123 float \"nop\"");
    // The code starts with its length in four bytes, low byte first. An odd digit count is padded
    // in front, so z123 gives 01 23, and FLOAT adds no byte.
    EXPECT_EQ(Find("Z")->code, (std::vector<uint8_t>{4, 0, 0, 0, 0xFF, 0x01, 0x23, 0x90}));
    ParsePragma("aux z2 = z1 \"mov eax, foo\"");
    EXPECT_TRUE(Find("Z2")->code.empty());  // PR-08, the earlier (none) kept
    ParsePragma("aux z3 = z1");
    ParsePragma("aux (z3) z3 = \"jmp nowhere\"");
    EXPECT_EQ(Find("Z3")->code, (std::vector<uint8_t>{1, 0, 0, 0, 0x01}));
    std::string big = "aux big = z" + std::string(254, 'A') + " z01 z02";
    ParsePragma(big.c_str());
    EXPECT_TRUE(Find("BIG")->code.empty());  // PR-06 abandons before any code is kept
    ParsePragma("aux unclosed = \"nop");
    EXPECT_TRUE(Find("UNCLOSED")->code.empty());
    ParsePragma("aux lbl = \"l: jmp l\"");
    // EB FE is a short jump by -2, back to its own first byte; the label takes no space.
    EXPECT_EQ(Find("LBL")->code, (std::vector<uint8_t>{2, 0, 0, 0, 0xEB, 0xFE}));
}

TEST_F(Pragmas, LibrariesAndArrays) {
    Options.general &= ~GEN_LIBINFO;
    ParsePragma("library mine other");
    EXPECT_TRUE(LibraryList().empty());  // without LIBinfo
    Options.general |= GEN_LIBINFO;
    ParsePragma("library mine other mine");
    ASSERT_EQ(LibraryList().size(), 2u);
    EXPECT_EQ(LibraryList()[0].text, "9mine");
    ParsePragma("library");
    EXPECT_GT(LibraryList().size(), 2u);
    EXPECT_EQ(LibraryList()[2].text[0], '1');
    ParsePragma("array a far array b array a far");
    EXPECT_EQ(PragmaNames(), (std::vector<std::string>{"A"}));
    ClearPragmaNames();
    Options.codegen &= ~CG_MF;
    ParsePragma("array a far");
    EXPECT_TRUE(PragmaNames().empty());
}

}  // namespace
