// The inline assembler: the instruction table's properties, the edge cases
// of the assembler with their exact bytes, every message it reports, the
// labels and pending fix-ups, and the bounded output buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codegenif/asm_encoder.h"
#include "frontend/diagnostics.h"
#include "frontend/message_hooks.h"
#include "tests/asm/asm_support.h"

namespace {

// Feeds assembler source lines to the inline assembler and compares the resulting bytes, first
// error number and pending fix-ups with literal expectations. The table tests read the word and
// row arrays directly and need no set-up, while the others use this fixture, which starts in
// 32-bit mode and releases labels and fix-ups afterwards. Most cases go through AssembleLines,
// which releases the previous sequence but does not call AsmInit. A test that switches processor
// or mode between runs therefore calls AsmInit itself. The buffer test instead drives
// AsmAssembleLine with its own AsmOutput, because it has to look past the capacity.
class InlineAssembler : public ::testing::Test {
  protected:
    void SetUp() override { AsmInit(6, true, 1); }
    void TearDown() override { AsmReleaseState(); }
};

// --- the table -----------------------------------------------------------

TEST(AsmTable, WordsAreSortedWithTheDirectivesFirst) {
    // After the loop this is both the number of leading dot words and the index of the first
    // ordinary word, the boundary the later checks use.
    int directives = 0;
    while (directives < kAsmWordCount && kAsmWords[directives][0] == '.') ++directives;
    EXPECT_EQ(directives, 17);
    for (int i = 1; i < kAsmWordCount; ++i) {
        // The pair that straddles the boundary is not compared, so order is required only within
        // each of the two runs.
        if (i == directives) continue;
        // Strictly less, so a word entered twice in a run fails as well as one out of order.
        EXPECT_LT(std::strcmp(kAsmWords[i - 1], kAsmWords[i]), 0) << kAsmWords[i];
    }
    // The counting loop stops at the first ordinary word; this catches a directive placed after
    // it.
    for (int i = directives; i < kAsmWordCount; ++i) {
        EXPECT_NE(kAsmWords[i][0], '.');
    }
}

TEST(AsmTable, RowsAreConsecutiveAndEveryWordHasOne) {
    std::vector<int> count(kAsmWordCount, 0);
    for (int r = 0; r < kAsmRowCount; ++r) {
        const int t = AsmRowToken(kAsmRows[r]);
        // An assertion that ends the test, because t indexes count a few lines below.
        ASSERT_LT(t, kAsmWordCount);
        if (r) {
            // Tokens may repeat but not fall from row to row, which keeps all the rows of one word
            // in a single run.
            EXPECT_LE(AsmRowToken(kAsmRows[r - 1]), t) << "row " << r;
        }
        ++count[static_cast<size_t>(t)];
    }
    for (int t = 0; t < kAsmWordCount; ++t) {
        EXPECT_GE(count[static_cast<size_t>(t)], 1) << kAsmWords[t];
    }
    EXPECT_EQ(AsmRowToken(kAsmRows[0]), 0);
    // Exact row counts for three words with many operand forms; adding or removing a form of one
    // of them means changing its number here.
    EXPECT_EQ(count[static_cast<size_t>(AsmWordToken("mov"))], 18);
    EXPECT_EQ(count[static_cast<size_t>(AsmWordToken("imul"))], 10);
    EXPECT_EQ(count[static_cast<size_t>(AsmWordToken("rcl"))], 12);
}

TEST(AsmTable, TheHashHoldsEveryWordOnceInAnyCase) {
    // The lookups below depend on this index, so the test stops if building it does not return 0.
    ASSERT_EQ(AsmBuildTokenIndex(), 0);
    for (int t = 0; t < kAsmWordCount; ++t) {
        std::string w = kAsmWords[t];
        // The token of a word is its index in kAsmWords, the same number that AsmRowToken reads
        // from a row.
        EXPECT_EQ(AsmLookupWord(w.data(), w.size()), t);
        // The cast to unsigned char matters because toupper is undefined for negative values other
        // than EOF, and plain char may be signed.
        for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(AsmLookupWord(w.data(), w.size()), t);
        EXPECT_EQ(AsmRowToken(kAsmRows[AsmFirstRow(t)]), t);
    }
    // A near miss: it begins with the real word mov, yet must give -1 and not a partial match.
    EXPECT_EQ(AsmLookupWord("movx", 4), -1);
}

TEST(AsmTable, KeywordRowsAreFlagged) {
    for (int r = 0; r < kAsmRowCount; ++r) {
        const AsmRow& row = kAsmRows[r];
        const std::string w = kAsmWords[AsmRowToken(row)];
        if (!AsmRowIsKeyword(row)) {
            // The kKeyword bit in mask1 has to agree with AsmRowIsKeyword, so an instruction row
            // must not carry it.
            EXPECT_EQ(row.mask1 & asm_class::kKeyword, 0u) << w;
            continue;
        }
        // In a keyword row byte13 holds flags. Directives, offset and seg must equal one exact
        // value, while the last two branches test a single bit and allow others beside it.
        const uint8_t flags = row.byte13;
        if (w[0] == '.') {
            EXPECT_EQ(flags, asm_keyword::kDirective) << w;
        } else if (w == "offset" || w == "seg") {
            EXPECT_EQ(flags, asm_keyword::kOffsetSeg) << w;
        } else if (flags & asm_keyword::kRegister) {
            // The braces make a temporary copy, so the macro binds its reference to that and not
            // to the field itself.
            EXPECT_NE(uint32_t{row.mask2}, 0u) << w;
        } else {
            EXPECT_TRUE(flags & asm_keyword::kKeyword) << w;
        }
    }
    // a register row holds its class and number
    ASSERT_EQ(AsmBuildTokenIndex(), 0);
    const AsmRow& ah = kAsmRows[AsmFirstRow(AsmWordToken("ah"))];
    EXPECT_EQ(uint32_t{ah.mask2}, asm_class::kByteReg);
    EXPECT_EQ(ah.opcode, 4);
    // For gs the opcode field holds 65h, its segment override prefix, and not the segment register
    // number 5.
    EXPECT_EQ(kAsmRows[AsmFirstRow(AsmWordToken("gs"))].opcode, 0x65);
}

// --- exact bytes ---------------------------------------------------------

struct BytesCase {
    // The lines of a case form one sequence, so a label in one can be used by another.
    std::vector<std::string> lines;
    // Must match the format of HexBytes exactly: two uppercase digits per byte with single spaces
    // between.
    const char* bytes;
};

// Each case starts with no labels, since AssembleLines releases them first, so names such as x and
// y can be reused. The processor and mode are those the caller set with AsmInit.
void ExpectBytes(const std::vector<BytesCase>& cases) {
    for (const BytesCase& c : cases) {
        const AsmRun run = AssembleLines(c.lines);
        std::string all;
        for (const std::string& l : c.lines) all += l + " | ";
        EXPECT_EQ(run.error, 0u) << all;
        EXPECT_EQ(HexBytes(run.bytes), c.bytes) << all;
    }
}

TEST_F(InlineAssembler, Encodings32) {
    // The pairs sit on either side of an encoding choice. 127 fits a signed byte and gives 6A, 128
    // does not and gives 68 with four bytes. [ebp] needs a zero displacement byte, because its
    // ModRM code without one means a bare 32-bit address. An es: override costs the prefix 26, but
    // ss: on [ebp+8] costs none, as ss is already the default there. callf takes the segment first
    // in the source, while the bytes hold the offset first.
    ExpectBytes({
        {{"push 127"}, "6A 7F"},
        {{"push 128"}, "68 80 00 00 00"},
        {{"mov al,200"}, "B0 C8"},
        {{"add eax,5"}, "83 C0 05"},
        {{"add eax,500"}, "05 F4 01 00 00"},
        {{"push eax"}, "50"},
        {{"push dword ptr [ebx]"}, "FF 33"},
        {{"mov cr0,eax"}, "0F 22 C0"},
        {{"rep movsb"}, "F3 A4"},
        {{"MOV EAX,EBX"}, "89 D8"},
        {{"Mov eax, ebx"}, "89 D8"},
        // each register in the ModRM field the processor gives it
        {{"mov cr2, ecx"}, "0F 22 D1"},
        {{"mov ecx, cr2"}, "0F 20 D1"},
        {{"mov dr7, edx"}, "0F 23 FA"},
        {{"mov ds, ax"}, "8E D8"},
        {{"mov ax, ds"}, "66 8C D8"},
        {{"movd mm1, eax"}, "0F 6E C8"},
        {{"movd eax, mm1"}, "0F 7E C8"},
        {{"movq mm1, mm2"}, "0F 6F CA"},
        {{"paddb mm1, mm2"}, "0F FC CA"},
        {{"fadd st, st(3)"}, "D8 C3"},
        {{"fadd st(3), st"}, "DC C3"},
        {{"fsub st(2), st"}, "DC EA"},
        {{"imul eax, ecx, 500"}, "69 C1 F4 01 00 00"},
        {{"imul eax, 5"}, "6B C0 05"},
        {{"shld eax, ebx, cl"}, "0F A5 D8"},
        // addressing
        {{"mov eax, [ebx+esi*4+8]"}, "8B 44 B3 08"},
        {{"mov eax, [ebp]"}, "8B 45 00"},
        {{"mov eax, [esp+4]"}, "8B 44 24 04"},
        {{"mov eax, [esi*8]"}, "8B 04 F5 00 00 00 00"},
        {{"mov eax, es:[ebx]"}, "26 8B 03"},
        {{"mov eax, ss:[ebp+8]"}, "8B 45 08"},
        {{"mov ax, [bx+si]"}, "67 66 8B 00"},
        {{"mov word ptr [ebx], 5"}, "66 C7 03 05 00"},
        {{"add dword ptr [ebx], 5"}, "83 03 05"},
        {{"shl dword ptr [ebx], cl"}, "D3 23"},
        {{"in al, dx"}, "EC"},
        {{"out dx, ax"}, "66 EF"},
        {{"int 3"}, "CC"},
        {{"ret 4"}, "C2 04 00"},
        {{"enter 16, 1"}, "C8 10 00 01"},
        {{"callf 1234h, 5678h"}, "9A 78 56 00 00 34 12"},
        {{"lock add [ebx], eax"}, "F0 01 03"},
        {{"fnstsw ax"}, "DF E0"},
        {{"movs byte ptr es:[edi], byte ptr [esi]"}, "A4"},
        {{"movs dword ptr es:[edi], dword ptr fs:[esi]"}, "64 A5"},
    });
}

TEST_F(InlineAssembler, Encodings16) {
    // Replaces the 32-bit mode of SetUp with 16-bit, which turns the prefixes round: [bx+si] with
    // ax now needs none, and [ebx] with eax needs both 67 and 66. Moves to control registers still
    // take no 66.
    AsmInit(6, true, 0);
    ExpectBytes({
        {{"mov ax, [bx+si]"}, "8B 00"},
        {{"mov ax, [bp]"}, "8B 46 00"},
        {{"mov ax, [1234h]"}, "8B 06 34 12"},
        {{"mov eax, [ebx]"}, "67 66 8B 03"},
        {{"push 128"}, "68 80 00"},
        {{"mov cr0, eax"}, "0F 22 C0"},
        {{"movd mm0, eax"}, "0F 6E C0"},
        {{"loop x", "x:"}, "E2 00"},
        {{"x: jecxz x"}, "67 E3 FD"},
        {{"jmp y", "y:"}, "E9 00 00"},
    });
}

TEST_F(InlineAssembler, NumbersAndData) {
    // A leading zero means octal, so 0777 is 511 or 1FFh, but the suffix d makes it decimal 777 or
    // 309h. An exponent makes a float: 12e3 is 12000.0, stored as 463B8000h. In a string a doubled
    // quote yields one 22. Characters used as a number put the first one highest, so mov eax, 'ab'
    // holds 6162h and its low byte 62 comes first, whereas db writes 61 62.
    ExpectBytes({
        {{"dd 0777"}, "FF 01 00 00"},
        {{"dd 0777d"}, "09 03 00 00"},
        {{"db 101b"}, "05"},
        {{"db 0ABh"}, "AB"},
        {{"db 0x1f, 17o, 101y"}, "1F 0F 05"},
        {{"dd 12e3"}, "00 80 3B 46"},
        {{"dd 1.5"}, "00 00 C0 3F"},
        {{"mov eax, -1"}, "B8 FF FF FF FF"},
        {{"db 3 dup (1,2)"}, "01 02 01 02 01 02"},
        {{"db 2 dup (1, 2 dup (7))"}, "01 07 07 01 07 07"},
        {{"db 'ab', \"c\"\"d\", ?"}, "61 62 63 22 64 00"},
        {{"dw 1, ?, 65535"}, "01 00 00 00 FF FF"},
        {{"x db 1", "dd 2"}, "01 02 00 00 00"},
        // a comma at the end continues the definition with its item size
        {{"dw 1,", "2, 3"}, "01 00 02 00 03 00"},
        {{"mov eax, 'ab'"}, "B8 62 61 00 00"},
    });
}

TEST_F(InlineAssembler, ProcessorDirectives) {
    // .8086 removes the FPU and leaves the CPU level
    AsmRun run = AssembleLines({".8086", "mov eax, 1", "fld st(1)"});
    // Only the mov leaves bytes; the rejected fld adds nothing to the output.
    EXPECT_EQ(HexBytes(run.bytes), "B8 01 00 00 00");
    EXPECT_EQ(run.error, 15001u);
    AsmInit(6, true, 1);
    // below 386 the waiting forms get their WAIT, fnstsw does not, fwait a NOP first
    run = AssembleLines({".286", "fnstsw ax", "fstsw ax", "fwait"});
    EXPECT_EQ(run.error, 0u);
    // Reads as DF E0 for fnstsw, 9B DF E0 for fstsw and 90 9B for fwait.
    EXPECT_EQ(HexBytes(run.bytes), "DF E0 9B DF E0 90 9B");
    AsmInit(6, true, 1);
    run = AssembleLines({".386", "cpuid"});
    EXPECT_EQ(run.error, 15001u);
    AsmInit(6, true, 1);
    run = AssembleLines({".386p", "clts", ".586", "cpuid"});
    // A later directive in the same sequence raises the level for the lines after it: clts gives
    // 0F 06 under .386p, then cpuid gives 0F A2 under .586.
    EXPECT_EQ(HexBytes(run.bytes), "0F 06 0F A2");
    AsmInit(6, true, 1);
}

// --- labels, jumps and pending fix-ups -------------------------------------

TEST_F(InlineAssembler, JumpsTakeTheShortFormWhenTheyReach) {
    std::vector<std::string> back200 = {"x:", "db 200 dup (90h)", "jmp x"};
    AsmRun run = AssembleLines(back200);
    // Checked before the slice below, which needs at least 200 bytes to be valid.
    ASSERT_EQ(run.bytes.size(), 205u);
    // A short jump would need -202, below the limit of -128, so the five-byte form is used. Its
    // displacement counts from the end of the instruction: -205 is FFFFFF33h.
    EXPECT_EQ(HexBytes({run.bytes.begin() + 200, run.bytes.end()}), "E9 33 FF FF FF");
    std::vector<std::string> back126 = {"x:", "db 126 dup (90h)", "jmp x"};
    run = AssembleLines(back126);
    // The furthest reach of the short form: 126 bytes of data plus the two of the jump make -128,
    // or 80h.
    EXPECT_EQ(HexBytes({run.bytes.begin() + 126, run.bytes.end()}), "EB 80");
    // A forward target is not yet known when the jump is assembled, so jmp y takes the near form
    // even for a distance of one byte, and only the word short gives EB. Backward distances
    // include the instruction itself: -2 for loop, -3 for jcxz with its 67 prefix, -5 for call and
    // -6 for the near jne.
    ExpectBytes({
        {{"x: jmp x"}, "EB FE"},
        {{"jmp y", "nop", "y:"}, "E9 01 00 00 00 90"},
        {{"jmp short y", "nop", "y:"}, "EB 01 90"},
        {{"je y", "y:"}, "0F 84 00 00 00 00"},
        {{"x: loop x"}, "E2 FE"},
        {{"x: jcxz x"}, "67 E3 FD"},
        {{"x: call x"}, "E8 FB FF FF FF"},
        {{"x: jne near x"}, "0F 85 FA FF FF FF"},
    });
    // below 386 a conditional jump is short only
    run = AssembleLines({".286", "x:", "db 200 dup (0)", "je x"});
    EXPECT_EQ(run.error, 15042u);
}

TEST_F(InlineAssembler, ShortJumpOutOfRangeWhenTheLabelComes) {
    const AsmRun run = AssembleLines({"jmp short y", "db 200 dup (0)", "y:"});
    // The jump line itself is accepted; the distance of 200, above the limit of 127, is known only
    // once y: is assembled.
    EXPECT_EQ(run.error, 15042u);
    // The fix-up is removed although it could not be applied, so it is not left waiting for a
    // label already seen.
    EXPECT_TRUE(AsmPendingFixups().empty());
}

TEST_F(InlineAssembler, ReferencesToNamesStayPending) {
    AsmRun run = AssembleLines({"mov eax, [x+4]", "call foo", "dd y+3", "dw seg z", "dd offset z",
                                "push offset z", "jmp far w"});
    EXPECT_EQ(run.error, 0u);
    // Unresolved fields are written as placeholders. The 4 of x+4 shows up only in its fix-up,
    // whereas the 3 of y+3 is also in the bytes.
    EXPECT_EQ(HexBytes(run.bytes),
              "8B 05 00 00 00 00 E8 00 00 00 00 03 00 00 00 00 00 00 00 00 00 68 00 00 00 00 "
              "EA 00 00 00 00 00 00");
    struct Want {
        const char* name;
        uint32_t position;
        int32_t addend;
        int kind;
    };
    // Positions are those of the field, not of the instruction: the call begins at 6 and its
    // operand at 7. Each reference gets its own entry in source order, so z appears three times.
    // The kind follows the use: 5 for an address or offset, 3 for the call, 0 for seg and 7 for
    // the far jump.
    const std::vector<Want> want = {{"x", 2, 4, 5},  {"foo", 7, 0, 3}, {"y", 11, 3, 5},
                                    {"z", 15, 0, 0}, {"z", 17, 0, 5},  {"z", 22, 0, 5},
                                    {"w", 27, 0, 7}};
    // The list can still be read here because AssembleLines releases state when it starts, not
    // when it returns.
    const std::vector<AsmFixup>& got = AsmPendingFixups();
    // The loop indexes got by the size of want, so a length mismatch has to stop the test.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << i;
        EXPECT_EQ(got[i].position, want[i].position) << i;
        EXPECT_EQ(got[i].addend, want[i].addend) << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
    }
    AsmReleaseState();
    EXPECT_TRUE(AsmPendingFixups().empty());
    // a released sequence forgets its labels
    run = AssembleLines({"x:"});
    EXPECT_EQ(run.error, 0u);
}

// --- the bounded buffer ----------------------------------------------------

TEST_F(InlineAssembler, OutputNeverPassesTheBuffer) {
    // The block is larger than the capacity of 8 and filled with a marker, so a write past the
    // limit lands in owned memory and shows as a changed byte.
    std::vector<uint8_t> memory(64, 0xEE);
    AsmOutput out;
    out.bytes = memory.data();
    out.capacity = 8;
    // The group asks for 8,000,000,000 bytes, more than a 32-bit count can hold. Data is cut at
    // the limit, so the eight bytes that fit are kept.
    AsmAssembleLine("db 4000000000 dup (1, 2)", out);
    EXPECT_TRUE(out.overflow);
    EXPECT_EQ(out.length, 8u);
    for (size_t i = 8; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xEE) << i;
    // an instruction is written whole or not at all
    out = AsmOutput{};
    out.bytes = memory.data();
    out.capacity = 3;
    // This instruction takes five bytes and there is room for three.
    AsmAssembleLine("mov eax, 12345678h", out);
    EXPECT_TRUE(out.overflow);
    EXPECT_EQ(out.length, 0u);
    // a group that adds nothing ends at once
    out = AsmOutput{};
    out.bytes = memory.data();
    out.capacity = 8;
    AsmAssembleLine("db 4000000000 dup ('')", out);
    EXPECT_FALSE(out.overflow);
    EXPECT_EQ(out.length, 0u);
}

// --- messages ----------------------------------------------------------------

std::vector<std::string> reported;

// A plain function, because it is assigned to AsmReportHook; the texts therefore go to a variable
// outside the test.
void RecordText(unsigned message) {
    reported.push_back(FetchMessageText(static_cast<MessageNumber>(message)));
}

TEST_F(InlineAssembler, ErrorsGoToTheHookWithTheirText) {
    InstallMessageHooks();
    // The message block has to be open while lines are assembled, since RecordText fetches each
    // text at the moment of the report.
    MessageOpenHook(MESSAGE_BLOCK_PATH);
    reported.clear();
    AsmReportHook = RecordText;
    AssembleLines({"mov al, 300", "add cr0, eax", "mov eax, ebx"});
    // The hook is cleared before the block is closed, so no later report reaches RecordText
    // without its texts.
    AsmReportHook = nullptr;
    MessageCloseHook();
    // One entry per faulty line, in line order; the valid third line adds none. The leading space
    // belongs to the text.
    EXPECT_EQ(reported, (std::vector<std::string>{" Operands must be the same size",
                                                  " Only MOV can use special register"}));
}

struct ErrorCase {
    std::vector<std::string> lines;
    unsigned message;
    // Passed as the last argument of AsmInit: 1 for 32-bit code, 0 for 16-bit.
    int mode = 1;
};

TEST_F(InlineAssembler, EveryMessage) {
    const std::string long_label(248, 'a');
    std::string many = "db 0";
    // Together with the first 0 this makes 61 items on one line, which gives 15066.
    for (int i = 0; i < 60; ++i) many += ",1";
    // AssembleLines keeps only the first error of a sequence, so the lines before the faulty one
    // must be valid. The 15053 case needs mode 0, where the offset 12345678h is too wide for 16
    // bits.
    const std::vector<ErrorCase> cases = {
        {{".no87", "fld st(1)"}, 15001},
        {{".386", "cpuid"}, 15001},
        {{"lock mov eax, ebx"}, 15002},
        {{"rep add eax, ebx"}, 15003},
        {{"mov eax, [al]"}, 15004},
        {{".286", "mov ax, [eax]"}, 15005},
        {{"mov ax, [bx+bp]"}, 15006},
        {{"mov eax, [bx*2]"}, 15007},
        {{"mov eax, [ebx*3]"}, 15008},
        {{".286", "mov ax, [bx*2]"}, 15009},
        {{"lea eax, [esp*2]"}, 15010},
        {{"mov ax, [bx+si+di]"}, 15011},
        {{"mov eax, [x+y]"}, 15012},
        {{"mov eax, [ebx-x]"}, 15013},
        {{"mov eax, [ebx+(4)]"}, 15015},
        {{"mov eax, [ebx+si]"}, 15016},
        {{".286c"}, 15018},
        {{".8088"}, 15018},
        {{"db 1 ?"}, 15019},
        {{"dd x - y"}, 15020},
        {{"mov eax, [ebx*y]"}, 15020},
        {{"x qword 5"}, 15021},
        {{".286", "mov ax, fs"}, 15024},
        {{"pop cs"}, 15025},
        {{".286", "mov eax, 1"}, 15026},
        {{"add cr0, eax"}, 15027},
        {{"mov eax, tr3"}, 15028},
        {{"call short x"}, 15029},
        {{"mov eax, ebx ebx"}, 15031},
        {{"mov eax, `abc"}, 15031},
        {{"db 'abc"}, 15031},
        {{"eax, ebx"}, 15031},
        {{"mov eax, ebx]"}, 15031},
        {{"lock"}, 15032},
        {{"mov eax, ptr [ebx]"}, 15033},
        {{"imul eax, ebx, ecx"}, 15034},
        {{"shld eax, ebx, [ecx]"}, 15035},
        {{"add eax, ebx, ecx"}, 15036},
        {{"mov eax: ebx"}, 15037},
        {{"mov al, 300"}, 15038},
        {{"movd mm0, ax"}, 15038},
        {{"lea al, [ebx]"}, 15038},
        {{"mov 5, eax"}, 15039},
        {{"jmpf short x"}, 15041},
        {{"jmp short y", "db 200 dup (0)", "y:"}, 15042},
        {{"x:", "db 200 dup (0)", "loop x"}, 15042},
        {{"mov ax, [bx+70000]"}, 15043},
        {{"db 256"}, 15044},
        {{"dw 65536"}, 15044},
        {{"x:", "x:"}, 15045},
        {{"x db 1", "x:"}, 15045},
        {{"mov eax, 'abcde'"}, 15046},
        {{"enter 70000, 0"}, 15046},
        {{"mov byte ptr [ebx], 300"}, 15047},
        {{"db x"}, 15049},
        {{"mov byte ptr eax, offset x"}, 15049},
        {{"callf 12345678h, 0"}, 15052},
        {{"callf 1234h, 12345678h"}, 15053, 0},
        {{"movzx ax, bx"}, 15054},
        {{"movzx al, bl"}, 15055},
        {{many}, 15066},
        {{"db 2 dup (1"}, 15067},
        {{"mov eax, ["}, 15067},
        {{"mov eax, [ebx"}, 15067},
        {{"mov eax, [ebx-ecx]"}, 15068},
        {{long_label + ":"}, 15086},
        {{"df offset x"}, 15087},
        {{"jmp byte ptr x"}, 15092},
        {{"lsl al, bl"}, 15092},
        {{"push byte ptr [ebx]"}, 15092},
    };
    for (const ErrorCase& c : cases) {
        // Set again for each case, because some begin with a directive such as .286 that lowers
        // the processor level.
        AsmInit(6, true, c.mode);
        const AsmRun run = AssembleLines(c.lines);
        EXPECT_EQ(run.error, c.message) << c.lines.back();
    }
    AsmInit(6, true, 1);
}

TEST_F(InlineAssembler, AnErrorLeavesTheEarlierItemsOfItsLine) {
    const AsmRun run = AssembleLines({"db 1, 2, 256"});
    EXPECT_EQ(run.error, 15044u);
    // The items 1 and 2 were already written when 256 was refused, and the error does not take
    // them back.
    EXPECT_EQ(HexBytes(run.bytes), "01 02");
}

}  // namespace
