// The entry address of a SELECT jump table as the encoder writes it: a SIB
// with the index × 4 and no base register, and the table's label as the
// displacement's fix-up (the jump itself, FF /4, takes the same operand).
// The operand is built as BuildJumpTableAddress builds it (its fields are
// checked with it): that function's library would pull in the whole back
// end here.
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/x86/encoder.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection_codes.h"
#include "tests/x86/encoder_fixture.h"
#include "tests/x86/queue_capture.h"

namespace {

using SelectJumpEncoding = EncoderFixture;

constexpr uint8_t kMov = 41, kEscape = 107;

TEST_F(SelectJumpEncoding, TheEntryIsIndexTimesFourPlusTheTableLabel) {
    LabelHandle* table = MakeCodeLabel();
    OperandName* table_base = MakeMemName(reinterpret_cast<uintptr_t>(table), 0, 3, TypeClass::U4);
    OperandName* entry = Index(Reg(reg::EAX), table_base, 0, TypeClass::U4, 2);
    EncodeInstruction(Make(G_RM1, kMov, TypeClass::U4, Reg(reg::ECX), entry));
    ASSERT_EQ(queue_capture::Records().size(), 1u);
    const std::vector<uint8_t> record = queue_capture::Records()[0].bytes;
    // The escape names the table's label, still unplaced, in the code
    // segment (1).
    size_t at = 0;
    while (at < record.size() && record[at] != kEscape) ++at;
    ASSERT_LE(at + 8, record.size());
    EXPECT_EQ(record[at + 1] & 0x0F, 3) << "an unplaced label";
    EXPECT_EQ(record[at + 2] | record[at + 3] << 8, 1);
    uint32_t id = 0;
    for (int i = 0; i < 4; ++i) id |= uint32_t(record[at + 4 + i]) << (8 * i);
    EXPECT_EQ(id, LabelId(table));
    const std::vector<uint8_t> code = TakeCode();
    EXPECT_EQ(code, (std::vector<uint8_t>{0x8B, 0x0C, 0x85, 0, 0, 0, 0}));
    const Decoded d = Disassemble(code, true);
    EXPECT_EQ(d.lines, (std::vector<std::string>{"mov ecx,DWORD PTR [eax*4+0x0]"}));
    EXPECT_EQ(d.length, 7);
    EXPECT_EQ(d.llvm_length, 7);
}

}  // namespace
