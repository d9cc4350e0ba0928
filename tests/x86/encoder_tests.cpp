// The encoder through a table of built instructions and fixed sequences:
// each row's records, with their escapes turned into fields, decode under
// objdump -M intel to the row's instructions, whole (llvm-mc takes the same
// bytes), and the size bytes add up to the machine-code length.
#include <functional>

#include "cg/decimal.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/code_records.h"
#include "cg/x86/emitters.h"
#include "cg/x86/encoder.h"
#include "cg/x86/proc_frame.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection_codes.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"
#include "tests/x86/encoder_fixture.h"
#include "tests/output/writer_host.h"
#include "tests/x86/queue_capture.h"

namespace {
using TC = TypeClass;
// Operations by number.
enum : uint8_t {
    // These are passed to Make as they stand, so the values must equal the operation numbers the
    // encoder uses. IF_EQ yields a compare and then a branch, which is why the rows with it list a
    // CMP or FCOMP and leave the jump to the captured calls.
    ADD = 1, SUB = 3, MUL = 5, DIV = 7, AND = 9, OR = 10, XOR = 11, SHR = 12, SHL = 13,
    NEG = 18, LEA = 38, MOV = 41, PUSH = 43, POP = 44, TST_NE = 47, IF_EQ = 49, CNV = 37
};

// One case of the table: emit builds and encodes through the fixture it is handed, and expected
// holds the disassembly of everything it emitted, in order. A row may emit several instructions,
// and one instruction may decode to several lines.
struct Row {
    const char* name;
    // The elaborated class name also declares EncoderRows, which is defined further down and takes
    // its place in this signature as an incomplete type.
    std::function<void(class EncoderRows&)> emit;
    std::vector<std::string> expected;
    // False makes the test clear the 0x0800 target switch before emitting and decode the bytes as
    // 16-bit code. The two must go together, since the same bytes mean other operand sizes in the
    // other mode.
    bool use32 = true;
};

// The using declarations make the building helpers public here. The row lambdas are not members of
// the fixture and reach it through a plain reference, so they could not call inherited protected
// names.
class EncoderRows : public EncoderFixture {
  public:
    using EncoderFixture::Const;
    using EncoderFixture::Index;
    using EncoderFixture::Make;
    using EncoderFixture::Mem;
    using EncoderFixture::Reg;
    using EncoderFixture::Temp;
    // Builds one instruction and encodes it at once. The result r comes before the operands; it is
    // null for compares and pushes, which have none, while a pop has a result and no operand.
    void Encode(uint8_t g, uint8_t op, TC c, OperandName* r, OperandName* a = nullptr,
                OperandName* b = nullptr) {
        EncodeInstruction(Make(g, op, c, r, a, b));
    }
    // A block move or compare as selection builds it: [ESI] and [EDI] of
    // n bytes, ECX clobbered when counted.
    void String(uint8_t op, int32_t n, bool counted) {
        // The operand size n is the byte count of the whole block, not of one element; the encoder
        // splits it. Seven uncounted bytes come out as a dword, a word and a byte move, 4 + 2 + 1.
        OperandName* source = MakeIndexNameSized(Reg(reg::ESI), nullptr, 0, TC::XX, n);
        OperandName* destination = MakeIndexNameSized(Reg(reg::EDI), nullptr, 0, TC::XX, n);
        // A move names the destination twice, as result and as last operand; a compare has no
        // result and just reads both blocks.
        Instruction* ins = Make(G_REPOP, op, TC::XX, op == MOV ? destination : nullptr, source,
                                destination);
        // The zap set names the registers the instruction destroys. ESI and EDI advance in both
        // forms; adding ECX tells the encoder that it may use the counter, and the counted rows
        // then decode with a REP or REPZ prefix.
        ins->zap = Reg(reg::ESI | reg::EDI | (counted ? reg::ECX : 0));
        EncodeInstruction(ins);
    }
    // A U4 move with a segment operand past the two it takes.
    void EncodeInstruction3(uint8_t g, uint8_t op, OperandName* r, OperandName* a,
                            OperandName* segment) {
        EncodeInstruction(Make(g, op, TC::U4, r, a, segment));
    }
};

// Builds the parameter list for the row tests. The lambdas run later, once per test, so operands
// are made inside them with the fixture of that test and not while the table is being built.
std::vector<Row> Rows() {
    using R = EncoderRows;
    namespace r = reg;
    return {
        // The Parts' examples: short and full immediates, the accumulator form.
        {"add_rc_short", [](R& t) { t.Encode(G_RC, ADD, TC::U4, t.Reg(r::EAX), t.Reg(r::EAX), t.Const(5)); },
         {"add eax,0x5"}},
        {"add_rc_full", [](R& t) { t.Encode(G_RC, ADD, TC::U4, t.Reg(r::EAX), t.Reg(r::EAX), t.Const(300)); },
         {"add eax,0x12c"}},
        {"add_ac", [](R& t) { t.Encode(G_AC, ADD, TC::U4, t.Reg(r::EAX), t.Reg(r::EAX), t.Const(300)); },
         {"add eax,0x12c"}},
        {"sub_rr2", [](R& t) { t.Encode(G_RR2, SUB, TC::U4, t.Reg(r::ECX), t.Reg(r::ECX), t.Reg(r::EDX)); },
         {"sub ecx,edx"}},
        {"and_rm2_symbol", [](R& t) { t.Encode(G_RM2, AND, TC::U4, t.Reg(r::EBX), t.Reg(r::EBX), t.Mem(TC::U4, 8)); },
         {"and ebx,DWORD PTR ds:0x8"}},
        {"or_mr2_temp", [](R& t) { auto* m = t.Temp(TC::U4, -8); t.Encode(G_MR2, OR, TC::U4, m, m, t.Reg(r::EAX)); },
         {"or DWORD PTR [ebp-0x8],eax"}},
        {"xor_bytes", [](R& t) { t.Encode(G_RR2, XOR, TC::U1, t.Reg(r::AL), t.Reg(r::AL), t.Reg(r::CL)); },
         {"xor al,cl"}},
        {"compare_catch_all", [](R& t) { t.Encode(G_RC, IF_EQ, TC::U4, nullptr, t.Reg(r::ESI), t.Const(7)); },
         {"cmp esi,0x7"}},
        {"test_full_width", [](R& t) { t.Encode(G_RC, TST_NE, TC::U4, nullptr, t.Reg(r::EAX), t.Const(0x100)); },
         {"test eax,0x100"}},
        {"test_short_is_full", [](R& t) { t.Encode(G_RC, TST_NE, TC::U4, nullptr, t.Reg(r::EDX), t.Const(1)); },
         {"test edx,0x1"}},
        {"word_prefix", [](R& t) { t.Encode(G_RC, ADD, TC::U2, t.Reg(r::AX), t.Reg(r::AX), t.Const(5)); },
         {"add ax,0x5"}},
        {"word_immediate", [](R& t) { t.Encode(G_MC, ADD, TC::U2, t.Mem(TC::U2), t.Mem(TC::U2), t.Const(1000)); },
         {"add WORD PTR ds:0x0,0x3e8"}},
        // The byte 107 in a ModRM, a displacement and an immediate.
        {"escape_bytes", [](R& t) { auto* m = t.Index(nullptr, t.Reg(r::EBX), 0x6B, TC::U4); t.Encode(G_MC, SUB, TC::U4, m, m, t.Const(0x6B)); },
         {"sub DWORD PTR [ebx+0x6b],0x6b"}},
        {"escape_immediate", [](R& t) { t.Encode(G_MOVRC, MOV, TC::U4, t.Reg(r::ECX), t.Const(0x6B6B6B6B)); },
         {"mov ecx,0x6b6b6b6b"}},
        // One-register forms.
        {"inc_twice", [](R& t) { t.Encode(G_WORDR1, ADD, TC::U4, t.Reg(r::EAX), t.Reg(r::EAX), t.Const(2)); },
         {"inc eax", "inc eax"}},
        {"dec_word_twice", [](R& t) { t.Encode(G_WORDR1, SUB, TC::U2, t.Reg(r::CX), t.Reg(r::CX), t.Const(2)); },
         {"dec cx", "dec cx"}},
        {"push_pop_register", [](R& t) {
             // PUSH takes its register as an operand, POP as its result, so the register field
             // must be filled from a different slot for the two.
             t.Encode(G_WORDR1, PUSH, TC::U4, nullptr, t.Reg(r::EBX));
             t.Encode(G_WORDR1, POP, TC::U4, t.Reg(r::ESI));
         },
         {"push ebx", "pop esi"}},
        {"inc_rm_twice", [](R& t) { t.Encode(G_R1, ADD, TC::U1, t.Reg(r::DH), t.Reg(r::DH), t.Const(2)); },
         {"inc dh", "inc dh"}},
        {"neg_memory", [](R& t) { auto* m = t.Temp(TC::U4, -8); t.Encode(G_M1, NEG, TC::U4, m, m); },
         {"neg DWORD PTR [ebp-0x8]"}},
        {"idiv_signed", [](R& t) { t.Encode(G_R2, DIV, TC::I4, t.Reg(r::EAX), t.Reg(r::EAX), t.Reg(r::ECX)); },
         {"idiv ecx"}},
        {"mul_memory", [](R& t) { t.Encode(G_M2, MUL, TC::U4, t.Reg(r::EAX), t.Reg(r::EAX), t.Mem(TC::U4)); },
         {"mul DWORD PTR ds:0x0"}},
        {"push_memory", [](R& t) { t.Encode(G_M1, PUSH, TC::U4, nullptr, t.Mem(TC::U4, 4)); },
         {"push DWORD PTR ds:0x4"}},
        {"pop_memory", [](R& t) { t.Encode(G_M1, POP, TC::U4, t.Temp(TC::U4, 12)); },
         {"pop DWORD PTR [ebp+0xc]"}},
        // Shifts: signed right shifts are SAR.
        {"sar_cl", [](R& t) { t.Encode(G_RCLSHIFT, SHR, TC::I4, t.Reg(r::EBX), t.Reg(r::EBX), t.Reg(r::CL)); },
         {"sar ebx,cl"}},
        {"shr_cl", [](R& t) { t.Encode(G_RCLSHIFT, SHR, TC::U4, t.Reg(r::EBX), t.Reg(r::EBX), t.Reg(r::CL)); },
         {"shr ebx,cl"}},
        {"shl_count", [](R& t) { t.Encode(G_RNSHIFT, SHL, TC::U4, t.Reg(r::EDX), t.Reg(r::EDX), t.Const(3)); },
         {"shl edx,0x3"}},
        {"shr_one_byte", [](R& t) { t.Encode(G_1SHIFT, SHR, TC::U1, t.Reg(r::AL), t.Reg(r::AL), t.Const(1)); },
         {"shr al,1"}},
        // Moves.
        {"mov_rr1", [](R& t) { t.Encode(G_RR1, MOV, TC::U4, t.Reg(r::EAX), t.Reg(r::ECX)); },
         {"mov eax,ecx"}},
        {"mov_rm1", [](R& t) { t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Temp(TC::U4, -8)); },
         {"mov eax,DWORD PTR [ebp-0x8]"}},
        {"mov_mr1_byte", [](R& t) { t.Encode(G_MR1, MOV, TC::U1, t.Mem(TC::U1, 3), t.Reg(r::DL)); },
         {"mov BYTE PTR ds:0x3,dl"}},
        {"mov_esp_based", [](R& t) { t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Index(nullptr, t.Reg(r::ESP), 4, TC::U4)); },
         {"mov eax,DWORD PTR [esp+0x4]"}},
        {"mov_ebp_zero", [](R& t) { t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Index(nullptr, t.Reg(r::EBP), 0, TC::U4)); },
         {"mov eax,DWORD PTR [ebp+0x0]"}},
        {"ebp_base_swapped", [](R& t) { t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Index(t.Reg(r::ESI), t.Reg(r::EBP), 0, TC::U4)); },
         {"mov eax,DWORD PTR [esi+ebp*1]"}},
        {"mov_indexed_symbol", [](R& t) { t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Index(t.Reg(r::ESI), t.Mem(TC::U4, 0), 0x10, TC::U4, 2)); },
         {"mov eax,DWORD PTR [esi*4+0x10]"}},
        // An unscaled index alone encodes as a base; a scaled one keeps the
        // SIB form without base.
        {"index_alone", [](R& t) { t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Index(t.Reg(r::ESI), nullptr, 0, TC::U4)); },
         {"mov eax,DWORD PTR [esi]"}},
        {"index_alone_ebp_esp", [](R& t) {
             // EBP and ESP are the two bases with special encodings. With mod 0 the code of EBP
             // means an absolute address, so a zero displacement must be written out; the code of
             // ESP in rm announces a SIB byte, so one is needed even without an index.
             t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Index(t.Reg(r::EBP), nullptr, 0, TC::U4));
             t.Encode(G_MR1, MOV, TC::U4, t.Index(t.Reg(r::ESP), nullptr, 8, TC::U4), t.Reg(r::ECX));
         },
         {"mov eax,DWORD PTR [ebp+0x0]", "mov DWORD PTR [esp+0x8],ecx"}},
        {"index_alone_scaled", [](R& t) { t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Index(t.Reg(r::ESI), nullptr, 8, TC::U4, 1)); },
         {"mov eax,DWORD PTR [esi*2+0x8]"}},
        {"index_with_symbol", [](R& t) { t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Index(t.Reg(r::EDI), t.Mem(TC::U4, 0), 0x10, TC::U4)); },
         {"mov eax,DWORD PTR [edi+0x10]"}},
        // A base shown for information only (the storage a pointer refers
        // to) adds no address: no symbol, so no disp32 with its fix-up.
        {"index_with_information_base", [](R& t) {
             // The second instruction proves the rule with numbers: the base lies at offset 8 and
             // the displacement is 4, yet the address decodes as edx+0x4. Had the base counted,
             // 0xc would appear.
             t.Encode(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Index(t.Reg(r::EDI), t.Mem(TC::U4, 0), 0, TC::U4, 0, X_BASE_IS_REGISTER));
             t.Encode(G_MR1, MOV, TC::U4, t.Index(t.Reg(r::EDX), t.Mem(TC::U4, 8), 4, TC::U4, 0, X_BASE_IS_REGISTER), t.Reg(r::EAX));
         },
         {"mov eax,DWORD PTR [edi]", "mov DWORD PTR [edx+0x4],eax"}},
        {"mov_movmc", [](R& t) { t.Encode(G_MOVMC, MOV, TC::U4, t.Temp(TC::U4, -8), t.Const(0x1234)); },
         {"mov DWORD PTR [ebp-0x8],0x1234"}},
        {"mov_movmc_byte", [](R& t) { t.Encode(G_MOVMC, MOV, TC::U1, t.Mem(TC::U1), t.Const(9)); },
         {"mov BYTE PTR ds:0x0,0x9"}},
        {"mov_accumulator_memory", [](R& t) {
             // The accumulator forms hold the address right behind the opcode, without a ModRM
             // byte. The disassembler shows them without a size in front of the address, which
             // tells them from the general moves above.
             t.Encode(G_MOVAM, MOV, TC::U4, t.Reg(r::EAX), t.Mem(TC::U4, 4));
             t.Encode(G_MOVMA, MOV, TC::U1, t.Mem(TC::U1, 5), t.Reg(r::AL));
         },
         {"mov eax,ds:0x4", "mov ds:0x5,al"}},
        {"mov_register_constant", [](R& t) {
             // The register is part of the opcode here, and the width of the immediate follows the
             // type class: one byte for BH, two bytes behind an operand-size prefix for DI.
             t.Encode(G_MOVRC, MOV, TC::U1, t.Reg(r::BH), t.Const(7));
             t.Encode(G_MOVRC, MOV, TC::U2, t.Reg(r::DI), t.Const(7));
         },
         {"mov bh,0x7", "mov di,0x7"}},
        {"mov_segment_override", [](R& t) {
             // A move uses two slots, the result and the first operand; the third carries the
             // segment to address through and comes out as a prefix.
             Instruction* ins = t.Make(G_RM1, MOV, TC::U4, t.Reg(r::EAX), t.Mem(TC::U4), t.Reg(r::FS));
             EncodeInstruction(ins);
         },
         {"mov eax,DWORD PTR fs:0x0"}},
        {"segment_prefix_rules", [](R& t) {
             // SS is an EBP address's own; DS is prefixed there only when
             // DS and SS differ; other segments always.
             t.EncodeInstruction3(G_RM1, MOV, t.Reg(r::EAX), t.Temp(TC::U4, -8), t.Reg(r::SS));
             // With 0x0400 still clear, DS and SS count as the same segment, so asking for DS on
             // an EBP address adds no prefix and the text equals that of the SS request before it.
             t.EncodeInstruction3(G_RM1, MOV, t.Reg(r::EAX), t.Temp(TC::U4, -8), t.Reg(r::DS));
             // From here on DS and SS differ. The DS request on the EBP address, repeated
             // unchanged below, now needs its prefix, because the processor would otherwise
             // address through SS.
             cg_options.target_switches |= 0x0400;
             t.EncodeInstruction3(G_RM1, MOV, t.Reg(r::EAX), t.Temp(TC::U4, -8), t.Reg(r::DS));
             // DS is the default for an address without EBP or ESP. The disassembler prints ds:
             // for a bare absolute address even where the code holds no prefix.
             t.EncodeInstruction3(G_RM1, MOV, t.Reg(r::EAX), t.Mem(TC::U4), t.Reg(r::DS));
             t.EncodeInstruction3(G_RM1, MOV, t.Reg(r::EAX), t.Mem(TC::U4), t.Reg(r::SS));
             t.EncodeInstruction3(G_RM1, MOV, t.Reg(r::EAX), t.Mem(TC::U4), t.Reg(r::GS));
         },
         {"mov eax,DWORD PTR [ebp-0x8]", "mov eax,DWORD PTR [ebp-0x8]",
          "mov eax,DWORD PTR ds:[ebp-0x8]", "mov eax,DWORD PTR ds:0x0", "mov eax,DWORD PTR ss:0x0",
          "mov eax,DWORD PTR gs:0x0"}},
        {"mov_segment_registers", [](R& t) {
             // The class is a word, but the expected text names EAX: in 32-bit code the move to a
             // segment register goes without the operand-size prefix, and the processor takes the
             // low 16 bits either way.
             t.Encode(G_SR, MOV, TC::U2, t.Reg(r::ES), t.Reg(r::AX));
             t.Encode(G_MS1, MOV, TC::U2, t.Mem(TC::U2), t.Reg(r::DS));
         },
         {"mov es,eax", "mov WORD PTR ds:0x0,ds"}},
        {"test_rr", [](R& t) { t.Encode(G_TEST, TST_NE, TC::U4, nullptr, t.Reg(r::EDI)); },
         {"test edi,edi"}},
        {"push_constants", [](R& t) {
             t.Encode(G_C1, PUSH, TC::U4, nullptr, t.Const(3));
             t.Encode(G_C1, PUSH, TC::U4, nullptr, t.Const(1000));
         },
         {"push 0x3", "push 0x3e8"}},
        {"segment_push_pop", [](R& t) {
             t.Encode(G_SEGR1, PUSH, TC::U2, nullptr, t.Reg(r::ES));
             t.Encode(G_SEGR1, POP, TC::U2, t.Reg(r::FS));
             // x86 has no move from one segment register to another, so the value goes over the
             // stack as a push of DS and a pop of ES.
             t.Encode(G_SEG_SEG, MOV, TC::U2, t.Reg(r::ES), t.Reg(r::DS));
         },
         {"push es", "pop fs", "push ds", "pop es"}},
        {"load_far_pointers", [](R& t) {
             // The result is a set of two registers. The segment register picks the instruction,
             // LES, LDS or LGS, and the general register receives the offset.
             t.Encode(G_LDSES, MOV, TC::CP, t.Reg(r::ES | r::EBX), t.Mem(TC::CP));
             t.Encode(G_LDSES, MOV, TC::CP, t.Reg(r::DS | r::ESI), t.Mem(TC::CP));
             t.Encode(G_LDSES, MOV, TC::CP, t.Reg(r::GS | r::EDI), t.Temp(TC::CP, -8));
         },
         {"les ebx,FWORD PTR ds:0x0", "lds esi,FWORD PTR ds:0x0", "lgs edi,FWORD PTR [ebp-0x8]"}},
        {"store_address", [](R& t) {
             // The operand is the address of the symbol and not its contents, so it lands in the
             // immediate field: offset 16 shows up as 0x10.
             t.Encode(G_MADDR, MOV, TC::U4, t.Temp(TC::U4, -8),
                      MakeAddrConstName(reinterpret_cast<uintptr_t>(t.Mem(TC::U4, 16)), 1, 2, TC::U4));
         },
         {"mov DWORD PTR [ebp-0x8],0x10"}},
        {"word_operations", [](R& t) {
             t.Encode(G_RR2, ADD, TC::U2, t.Reg(r::BX), t.Reg(r::BX), t.Reg(r::SI));
             t.Encode(G_RM1, MOV, TC::I2, t.Reg(r::DX), t.Temp(TC::I2, -2));
             // The constant is cut to the width of the class, so -1 becomes the two bytes of
             // 0xffff and not a dword.
             t.Encode(G_MOVMC, MOV, TC::U2, t.Mem(TC::U2), t.Const(-1));
         },
         {"add bx,si", "mov dx,WORD PTR [ebp-0x2]", "mov WORD PTR ds:0x0,0xffff"}},
        {"real_images", [](R& t) {
             // 1.5 as a single has sign 0, exponent 127 and fraction one half: 0x3F800000 +
             // 0x00400000 = 0x3FC00000. The move and the push store this image as an integer
             // immediate, without the x87. The end pointer text + 3 leaves out the terminating
             // zero.
             const char text[] = "1.5";
             OperandName* c = MakeConstName(ParseDecimalText(text, text + 3));
             t.Encode(G_MOVMC, MOV, TC::FS, t.Temp(TC::FS, -4), c);
             t.Encode(G_PUSHFS, PUSH, TC::FS, nullptr, c);
         },
         {"mov DWORD PTR [ebp-0x4],0x3fc00000", "push 0x3fc00000"}},
        {"word_widened", [](R& t) {
             // Nothing needs the upper half or the flags afterwards.
             Instruction* ins = t.Make(G_RC, ADD, TC::U2, t.Reg(r::AX), t.Reg(r::AX), t.Const(5));
             // The following instruction is what permits the widening. The row word_prefix encodes
             // the same addition with nothing linked behind it and keeps the 16-bit form; here the
             // encoder can see what comes next, and the operand-size prefix disappears.
             Instruction* next = t.Make(G_NO, MOV, TC::U4, nullptr);
             ins->head.next = next;
             EncodeInstruction(ins);
         },
         {"add eax,0x5"}},
        {"x87_register_forms", [](R& t) {
             // An x87 compare leaves its outcome in the status word, so FNSTSW and SAHF must
             // follow before a conditional jump can use it. The two compares thus give three lines
             // apiece, and with the load the row expects seven.
             t.Encode(G_RFLD, MOV, TC::FD, t.Reg(r::ST0), t.Reg(r::ST(4)));
             t.Encode(G_RCOMP, IF_EQ, TC::FD, nullptr, t.Reg(r::ST0), t.Reg(r::ST(1)));
             t.Encode(G_FCOMPP, IF_EQ, TC::FD, nullptr, t.Reg(r::ST0), t.Reg(r::ST(1)));
         },
         {"fld st(4)", "fcomp st(1)", "fnstsw ax", "sahf", "fcompp", "fnstsw ax", "sahf"}},
        // Addresses.
        {"lea_indexed", [](R& t) { t.Encode(G_LEA, LEA, TC::U4, t.Reg(r::EAX), t.Index(t.Reg(r::ESI), t.Reg(r::EBX), 0x10, TC::U4, 2)); },
         {"lea eax,[ebx+esi*4+0x10]"}},
        {"lea_arithmetic", [](R& t) {
             // LEA computes sums, differences and small products into another register without
             // touching the flags. Subtracting 200 becomes the displacement -0xc8, times 5 is ecx
             // + ecx*4, and a shift by 2 is the scale 4. A scaled index without a base needs a
             // 32-bit displacement, hence the +0x0.
             t.Encode(G_LEA, ADD, TC::U4, t.Reg(r::EAX), t.Reg(r::ECX), t.Const(8));
             t.Encode(G_LEA, ADD, TC::U4, t.Reg(r::EAX), t.Reg(r::ECX), t.Reg(r::EDX));
             t.Encode(G_LEA, SUB, TC::U4, t.Reg(r::EAX), t.Reg(r::ECX), t.Const(200));
             t.Encode(G_LEA, MUL, TC::U4, t.Reg(r::EAX), t.Reg(r::ECX), t.Const(5));
             t.Encode(G_LEA, SHL, TC::U4, t.Reg(r::EAX), t.Reg(r::ECX), t.Const(2));
             t.Encode(G_LEA, ADD, TC::U4, t.Reg(r::EAX), t.Reg(r::ECX),
                      MakeAddrConstName(reinterpret_cast<uintptr_t>(t.Mem(TC::U4, 0x20)), 1, 2, TC::U4));
         },
         {"lea eax,[ecx+0x8]", "lea eax,[ecx+edx*1]", "lea eax,[ecx-0xc8]", "lea eax,[ecx+ecx*4]",
          "lea eax,[ecx*4+0x0]", "lea eax,[ecx+0x20]"}},
        {"load_address_of_temp", [](R& t) {
             t.Encode(G_LOADADDR, LEA, TC::U4, t.Reg(r::EAX), t.Temp(TC::U4, -16));
             // A temporary at offset 0 has the address held in EBP itself, so a register move
             // replaces the LEA.
             t.Encode(G_LOADADDR, LEA, TC::U4, t.Reg(r::EDX), t.Temp(TC::U4, 0));
         },
         {"lea eax,[ebp-0x10]", "mov edx,ebp"}},
        {"load_address_constant", [](R& t) {
             t.Encode(G_RADDR, MOV, TC::U4, t.Reg(r::EBX),
                      MakeAddrConstName(reinterpret_cast<uintptr_t>(t.Mem(TC::U4, 12)), 1, 2, TC::U4));
         },
         {"mov ebx,0xc"}},
        // Widening and sign extension.
        {"movsx_movzx", [](R& t) {
             // The class names the width of the result, and the operand gives the width of the
             // source: I4 from AL is movsx eax,al, and I2 from BL is movsx cx,bl.
             t.Encode(G_MOVSX, CNV, TC::I4, t.Reg(r::EAX), t.Reg(r::AL));
             OperandName* w = t.Mem(TC::U2);
             t.Encode(G_MOVZX, CNV, TC::U4, t.Reg(r::EAX), w);
             t.Encode(G_MOVSX, CNV, TC::I2, t.Reg(r::CX), t.Reg(r::BL));
         },
         {"movsx eax,al", "movzx eax,WORD PTR ds:0x0", "movsx cx,bl"}},
        {"sign_extend", [](R& t) {
             // The class again names the result: I8 spreads the sign of EAX into EDX, I4 widens AX
             // to EAX, and I2 widens AL to AX. These instructions have fixed registers, so the
             // operands here match them.
             t.Encode(G_SIGNEX, CNV, TC::I8, t.Reg(r::EDX | r::EAX), t.Reg(r::EAX));
             t.Encode(G_SIGNEX, CNV, TC::I4, t.Reg(r::EAX), t.Reg(r::AX));
             t.Encode(G_SIGNEX, CNV, TC::I2, t.Reg(r::AX), t.Reg(r::AL));
         },
         {"cdq", "cwde", "cbw"}},
        {"imul_forms", [](R& t) {
             t.Encode(G_0FRM2, MUL, TC::I4, t.Reg(r::EAX), t.Reg(r::EAX), t.Temp(TC::U4, -8));
             t.Encode(G_186MUL, MUL, TC::I4, t.Reg(r::EAX), t.Reg(r::ECX), t.Const(10));
             t.Encode(G_186MUL, MUL, TC::I4, t.Reg(r::EAX), t.Reg(r::ECX), t.Const(1000));
         },
         {"imul eax,DWORD PTR [ebp-0x8]", "imul eax,ecx,0xa", "imul eax,ecx,0x3e8"}},
        {"divide_power_of_two", [](R& t) {
             // The sequences round toward zero and rely on EDX holding the sign of EAX, 0 or -1.
             // For -9 / 8, the shift makes EDX -8 and sets the carry, SBB gives -9 + 8 - 1 = -2,
             // and SAR by 3 gives -1. For -9 / 2, subtracting -1 gives -8, and SAR by 1 gives -4.
             t.Encode(G_POW2DIV, DIV, TC::I4, t.Reg(r::EAX), t.Reg(r::EAX), t.Const(8));
             t.Encode(G_DIV2, DIV, TC::I4, t.Reg(r::EAX), t.Reg(r::EAX), t.Const(2));
         },
         {"shl edx,0x3", "sbb eax,edx", "sar eax,0x3", "sub eax,edx", "sar eax,1"}},
        {"string_moves", [](R& t) { t.String(MOV, 7, false); },
         {"movs DWORD PTR es:[edi],DWORD PTR ds:[esi]", "movs WORD PTR es:[edi],WORD PTR ds:[esi]",
          "movs BYTE PTR es:[edi],BYTE PTR ds:[esi]"}},
        {"string_rep", [](R& t) {
             // 64 is a multiple of 4, so one repeated dword move covers it. For 66, sixteen dwords
             // leave two bytes, which one word move takes.
             t.String(MOV, 64, true);
             t.String(MOV, 66, true);  // time: dwords, then the tail
             // Must be set between the two moves of 66 bytes: the same instruction encoded for
             // size drops the tail and becomes a single repeated byte move.
             cg_options.size_speed = 100;
             t.String(MOV, 66, true);  // size: bytes
         },
         {"rep movs DWORD PTR es:[edi],DWORD PTR ds:[esi]", "rep movs DWORD PTR es:[edi],DWORD PTR ds:[esi]",
          "movs WORD PTR es:[edi],WORD PTR ds:[esi]", "rep movs BYTE PTR es:[edi],BYTE PTR ds:[esi]"}},
        {"string_compares", [](R& t) {
             // 12 bytes are three whole dwords. 13 leaves a remainder, and the compare then goes
             // by bytes throughout, so that a single repeated instruction sets the flags for the
             // whole block.
             t.String(IF_EQ, 12, true);
             t.String(IF_EQ, 13, true);
         },
         {"repz cmps DWORD PTR ds:[esi],DWORD PTR es:[edi]",
          "repz cmps BYTE PTR ds:[esi],BYTE PTR es:[edi]"}},
        // x87.
        {"x87_loads", [](R& t) {
             // The class decides between FLD and FILD as well as the width in memory, though the
             // generate code is the same for the four loads.
             t.Encode(G_MFLD, MOV, TC::FD, t.Reg(r::ST0), t.Mem(TC::FD));
             t.Encode(G_MFLD, MOV, TC::I4, t.Reg(r::ST0), t.Mem(TC::I4));
             t.Encode(G_MFLD, MOV, TC::I8, t.Reg(r::ST0), t.Mem(TC::I8));
             t.Encode(G_MFLD, MOV, TC::I2, t.Reg(r::ST0), t.Mem(TC::I2));
         },
         {"fld QWORD PTR ds:0x0", "fild DWORD PTR ds:0x0", "fild QWORD PTR ds:0x0",
          "fild WORD PTR ds:0x0"}},
        {"x87_stores", [](R& t) {
             // G_MFST pops the stack and G_MFSTNP keeps the value. The 64-bit integer store exists
             // just in the popping form, FISTP.
             t.Encode(G_MFST, MOV, TC::FS, t.Temp(TC::FS, -4), t.Reg(r::ST0));
             t.Encode(G_MFST, MOV, TC::I8, t.Temp(TC::I8, -16), t.Reg(r::ST0));
             t.Encode(G_MFSTNP, MOV, TC::FD, t.Temp(TC::FD, -16), t.Reg(r::ST0));
             t.Encode(G_RFST, MOV, TC::FD, t.Reg(r::ST(2)), t.Reg(r::ST0));
         },
         {"fstp DWORD PTR [ebp-0x4]", "fistp QWORD PTR [ebp-0x10]", "fst QWORD PTR [ebp-0x10]",
          "fstp st(2)"}},
        {"x87_arithmetic", [](R& t) {
             t.Encode(G_MNFBIN, ADD, TC::FD, t.Reg(r::ST0), t.Reg(r::ST0), t.Mem(TC::FD));
             // The two subtractions differ in direction: G_MNFBIN gives ST(0) minus memory,
             // G_MRFBIN memory minus ST(0), the reversed FSUBR. An addition would not show a
             // mix-up of the two, as its operands commute.
             t.Encode(G_MNFBIN, SUB, TC::FS, t.Reg(r::ST0), t.Reg(r::ST0), t.Mem(TC::FS));
             t.Encode(G_MRFBIN, SUB, TC::FS, t.Reg(r::ST0), t.Reg(r::ST0), t.Mem(TC::FS));
             t.Encode(G_RNFBINP, MUL, TC::FD, t.Reg(r::ST(1)), t.Reg(r::ST(1)), t.Reg(r::ST0));
             t.Encode(G_RNFBIN, DIV, TC::FD, t.Reg(r::ST0), t.Reg(r::ST0), t.Reg(r::ST(3)));
             t.Encode(G_MNFBIN, MUL, TC::I4, t.Reg(r::ST0), t.Reg(r::ST0), t.Mem(TC::I4));
         },
         {"fadd QWORD PTR ds:0x0", "fsub DWORD PTR ds:0x0", "fsubr DWORD PTR ds:0x0",
          "fmulp st(1),st", "fdiv st,st(3)", "fimul DWORD PTR ds:0x0"}},
        {"x87_misc", [](R& t) {
             t.Encode(G_FLDZ, MOV, TC::FD, t.Reg(r::ST0), t.Const(0));
             t.Encode(G_FLD1, MOV, TC::FD, t.Reg(r::ST0), t.Const(1));
             t.Encode(G_FCHS, NEG, TC::FD, t.Reg(r::ST0), t.Reg(r::ST0));
             t.Encode(G_FXCH, MOV, TC::FD, t.Reg(r::ST(2)), t.Reg(r::ST0));
             t.Encode(G_FSINCOS, MOV, TC::FD, t.Reg(r::ST0), t.Reg(r::ST0));
             t.Encode(G_FWAIT, MOV, TC::FD, nullptr);
         },
         {"fldz", "fld1", "fchs", "fxch st(2)", "fsincos", "fwait"}},
        {"x87_compare_flags", [](R& t) {
             t.Encode(G_MCOMP, IF_EQ, TC::FD, nullptr, t.Reg(r::ST0), t.Mem(TC::FD));
             // FTST compares ST(0) with zero and so needs no second operand; the flags travel the
             // same way as after FCOMP.
             t.Encode(G_FTST, IF_EQ, TC::FD, nullptr, t.Reg(r::ST0));
         },
         {"fcomp QWORD PTR ds:0x0", "fnstsw ax", "sahf", "ftst", "fnstsw ax", "sahf"}},
        // The fixed sequences.
        {"push_pop_registers", [](R&) {
             // The register set alone decides the form: a dword or a word general register, or a
             // segment register with its own opcodes. The flag is true for a push.
             EmitPushPopRegister(reg::EBX, true);
             EmitPushPopRegister(reg::AX, false);
             EmitPushPopRegister(reg::DS, true);
             EmitPushPopRegister(reg::GS, false);
         },
         {"push ebx", "pop ax", "push ds", "pop gs"}},
        {"segment_registers", [](R&) {
             EmitPushSegmentRegister(reg::CS);
             EmitPushSegmentRegister(reg::FS);
             EmitPopSegmentRegister(reg::SS);
             EmitPopSegmentRegister(reg::FS);
         },
         {"push cs", "push fs", "pop ss", "pop fs"}},
        {"register_sequences", [](R&) {
             // The argument order differs between these helpers. EmitXorRegisters takes the
             // destination first, while EmitMoveRegister takes the source first: ESP, EBP gives
             // mov ebp,esp.
             EmitXorRegisters(reg::EAX, reg::EDX);
             EmitNegateRegister(reg::EDX);
             EmitMoveRegister(reg::ESP, reg::EBP);
             EmitMoveRegister(reg::SI, reg::AX);
         },
         {"xor eax,edx", "neg edx", "mov ebp,esp", "mov ax,si"}},
        {"enter_leave", [](R&) {
             EmitEnter(16, 0);
             // The patched form takes the nesting level alone and leaves the frame size as 0 in
             // the code, so the level 1 ends up in the second field.
             EmitEnterPatched(1);
             EmitLeave();
         },
         {"enter 0x10,0x0", "enter 0x0,0x1", "leave"}},
        {"patched_fields", [](R&) {
             // The patched forms write their constant field as 0 but keep it in the instruction.
             // The +0x0 on both LEAs shows that the displacement is there; dropping it because it
             // is zero would leave no field to fill in.
             EmitSubImmediatePatched(reg::ESP);
             EmitMoveImmediatePatched(reg::ECX);
             EmitLoadFrameAddressPatched(reg::EAX, reg::EBP);
             EmitLoadFrameAddressPatched(reg::ESP, reg::ESP);
         },
         {"sub esp,0x0", "mov ecx,0x0", "lea eax,[ebp+0x0]", "lea esp,[esp+0x0]"}},
        {"prologue_sequences", [](R&) {
             EmitPushImmediatePatched();
             // The arguments are destination, base and displacement. The -12 fits a signed byte
             // and the -200 does not, so both displacement widths are covered, and the ESP base
             // adds the SIB case.
             EmitLoadAddressFromFrame(reg::ESP, reg::EBP, -12);
             EmitLoadAddressFromFrame(reg::ESP, reg::EBP, -200);
             EmitLoadAddressFromFrame(reg::EAX, reg::ESP, 8);
             EmitPushAll();
             EmitPopAll();
             EmitClearDirection();
         },
         {"push 0x0", "lea esp,[ebp-0xc]", "lea esp,[ebp-0xc8]", "lea eax,[esp+0x8]", "pusha",
          "popa", "cld"}},
        {"prologue_sequences_16", [](R&) {
             // The same three helpers as in the row before, now in 16-bit code. The d endings in
             // the expected text show that they still push and pop dwords, which takes an
             // operand-size prefix in this mode.
             EmitPushImmediatePatched();
             EmitPushAll();
             EmitPopAll();
         },
         {"pushd 0x0", "pushad", "popad"}, false},
        {"push_frame_word", [](R&) { EmitPushFrameWord(-4); }, {"push DWORD PTR [ebp-0x4]"}},
        {"dword_in_16_bit_code", [](R& t) {
             // The prefix changes sides in 16-bit code: the dword addition needs it and the word
             // addition goes without. A prefix chosen by class alone would swap the registers in
             // the decoded text.
             t.Encode(G_RC, ADD, TC::U4, t.Reg(r::EAX), t.Reg(r::EAX), t.Const(5));
             t.Encode(G_RR2, ADD, TC::U2, t.Reg(r::BX), t.Reg(r::BX), t.Reg(r::SI));
         },
         {"add eax,0x5", "add bx,si"}, false},
        {"push_frame_word_16", [](R&) { EmitPushFrameWord(-4); }, {"push WORD PTR [bp-0x4]"}, false},
        {"immediates", [](R&) {
             // The values fall on both sides of the signed byte range: 5, 8 and -8 fit, while
             // 70000, 200 and 1000 need a full immediate. 200 does not fit although it is below
             // 256, since the short field is sign-extended.
             EmitPushImmediate(5);
             EmitPushImmediate(70000);
             EmitAddImmediate(reg::ESP, 8);
             EmitSubImmediate(reg::ESP, 200);
             EmitAndImmediate(reg::ESP, -8);
             EmitAddImmediate(reg::CX, 1000);
         },
         {"push 0x5", "push 0x11170", "add esp,0x8", "sub esp,0xc8", "and esp,0xfffffff8",
          "add cx,0x3e8"}},
        {"x87_sequences", [](R& t) {
             // EmitLoadX87Operand chooses by operand: the constants 0 and 1 have instructions of
             // their own, and a memory operand is loaded by its class. The calls after it name
             // their form directly.
             EmitLoadX87Operand(t.Const(0));
             EmitLoadX87Operand(t.Const(1));
             EmitLoadX87Operand(t.Mem(TC::FD));
             EmitFldMemory(t.Temp(TC::FS, -4));
             EmitFstpMemory(t.Temp(TC::FD, -12));
             EmitFldRegister(3);
             EmitFstpRegister(1);
             EmitFxch(1);
             EmitFldz();
             EmitFld1();
         },
         {"fldz", "fld1", "fld QWORD PTR ds:0x0", "fld DWORD PTR [ebp-0x4]",
          "fstp QWORD PTR [ebp-0xc]", "fld st(3)", "fstp st(1)", "fxch st(1)", "fldz", "fld1"}},
        {"stack_touch", [](R&) {
             // Both forms write to the stack and leave ESP where it was: false stores the register
             // at the top, true pushes and pops it.
             EmitStackTouch(reg::EAX, false);
             EmitStackTouch(reg::ECX, true);
         },
         {"mov DWORD PTR [esp],eax", "push ecx", "pop ecx"}},
        {"frame_sequences", [](R&) {
             EmitFramePrologue();
             EmitFrameEpilogue();
             // DS is pushed after EBP has been set up, so the epilogue pops DS first and EBP last.
             // The new DS value comes from SS by way of EAX, which this prologue therefore
             // destroys.
             EmitLoadDsPrologue();
             EmitLoadDsEpilogue();
         },
         {"push ebp", "mov ebp,esp", "pop ebp", "mov eax,ss", "push ebp", "mov ebp,esp", "push ds",
          "mov ds,eax", "pop ds", "pop ebp"}},
        {"frame_sequences_level_2", [](R&) {
             // At processor 2 the prologue increments EBP before saving it, and the epilogue
             // decrements it after the pop, so the caller gets its value back. Changing one side
             // alone would leave the caller's EBP off by one.
             cg_options.processor = 2;
             EmitFramePrologue();
             EmitFrameEpilogue();
             // With this switch added, EAX receives the value of DS and no longer that of SS. The
             // rest of the frame keeps its order.
             cg_options.target_switches |= 0x0200;
             EmitLoadDsPrologue();
         },
         {"inc ebp", "push ebp", "mov ebp,esp", "pop ebp", "dec ebp", "push ds", "pop eax", "nop",
          "inc ebp", "push ebp", "mov ebp,esp", "push ds", "mov ds,eax"}},
        {"load_data_segment", [](R&) { EmitLoadDataSegment(reg::EAX); },
         {"mov ax,0x0", "mov ds,eax"}},
        {"status_to_flags", [](R&) {
             // Three ways to the same flags, chosen by processor. FNSTSW and FSTSW can write AX
             // directly; the last form goes through memory below ESP, where FWAIT makes sure the
             // x87 has finished the store before AX is read. SAHF ends all three.
             EmitFpuStatusToFlags();
             cg_options.processor = 2;
             EmitFpuStatusToFlags();
             cg_options.processor = 1;
             EmitFpuStatusToFlags();
         },
         {"fnstsw ax", "sahf", "fstsw ax", "sahf", "fstsw WORD PTR [esp-0x4]", "fwait",
          "mov ax,WORD PTR [esp-0x4]", "sahf"}},
    };
}

// Deriving from EncoderRows lets the test hand itself to a row's lambda, and the parameter
// interface supplies the row.
class EncoderRowTest : public EncoderRows, public ::testing::WithParamInterface<Row> {};

TEST_P(EncoderRowTest, DecodesToItsInstructions) {
    const Row& row = GetParam();
    // Has to come before emit, since the encoder consults the switch while it builds the
    // instructions.
    if (!row.use32) cg_options.target_switches &= ~0x0800u;
    row.emit(*this);
    // Stops a row that queued nothing before its bytes are collected and handed to the
    // disassemblers.
    ASSERT_FALSE(queue_capture::Records().empty());
    std::vector<uint8_t> code = TakeCode();
    Decoded d = Disassemble(code, row.use32);
    EXPECT_EQ(d.lines, row.expected);
    // Matching text is not enough: the lengths also have to agree, so bytes left over behind the
    // last instruction, or an instruction running past the end, fail the row.
    EXPECT_EQ(d.length, int(code.size())) << "objdump took other bytes";
    EXPECT_EQ(d.llvm_length, int(code.size())) << "llvm-mc took other bytes";
}

// The opcode rows: each covers the codes up to the next row, holds an entry
// per listed operation (the first row one more for the compares), and
// register templates carry mod 3 where memory ones carry none.
TEST(EncoderTable, RowsCoverTheirRangesAndHoldTheirEntries) {
    // The table ends with a row of stride 0. That row still has a valid first code, G_REPOP, which
    // closes the range of the row before it; this is why the loop below may read rows[i + 1] for
    // the last real row.
    const OpcodeTableRow* rows = GetOpcodeTable();
    int n = 0;
    while (rows[n].stride != 0) ++n;
    EXPECT_EQ(n, 9);
    EXPECT_EQ(rows[0].first, G_RC);
    EXPECT_EQ(rows[n].first, G_REPOP);
    for (int i = 0; i < n; ++i) {
        const OpcodeTableRow& row = rows[i];
        EXPECT_EQ(row.stride, rows[i + 1].first - row.first) << "row " << i;
        // A row without an operation list has a single slot per code. The first row has one slot
        // more than it lists, so a stride of 4 with 3 operations would need 16 entries there and
        // 12 in a later row.
        int slots = row.operation_count == 0 ? 1 : row.operation_count + (i == 0 ? 1 : 0);
        EXPECT_EQ(row.entry_count, row.stride * slots) << "row " << i;
        if (row.flags & OPC_BYTE) continue;
        for (int e = 0; e < row.entry_count; ++e) {
            // The mod field sits in the top two bits of the 16-bit entry: 0xC000 >> 14 is 3.
            // Values 1 and 2 would announce a displacement before the operand is known.
            uint8_t mod = uint8_t(row.entries[e] >> 14);
            EXPECT_TRUE(mod == 0 || mod == 3) << "row " << i << " entry " << e;
        }
    }
}

// Whatever the entry and operands, encoding reports and goes on: no fault,
// and every record's size byte is its machine-code length.
TEST_F(EncoderRows, EveryGenerateCodeEncodesWithoutFaults) {
    // Result and two operands per shape: nothing at all, registers, register with memory, a
    // temporary with a constant, x87 registers, and a scaled index with a constant. Many pairings
    // with the codes below make no sense, and that is intended.
    OperandName* shapes[][3] = {
        {nullptr, nullptr, nullptr},
        {Reg(reg::EAX), Reg(reg::EAX), Reg(reg::ECX)},
        {Reg(reg::EAX), Reg(reg::EAX), Mem(TC::U4)},
        {Temp(TC::U4, -4), Temp(TC::U4, -4), Const(3)},
        {Reg(reg::ST0), Reg(reg::ST0), Reg(reg::ST(1))},
        {nullptr, Index(Reg(reg::ESI), Reg(reg::EBP), 8, TC::U4, 1), Const(-1)}};
    for (uint8_t op : {uint8_t(ADD), uint8_t(MOV), uint8_t(PUSH), uint8_t(POP), uint8_t(SHR),
                       uint8_t(IF_EQ), uint8_t(CNV)})
        for (auto& shape : shapes)
            for (int g = 0; g <= G_UNKNOWN + 2; ++g)
                for (TC c : {TC::U1, TC::I2, TC::U4, TC::FD, TC::I8}) {
                    // The loop runs two codes past G_UNKNOWN to reach values outside the known
                    // range as well. Messages are not compared here; the test asks that encoding
                    // returns and that the size bytes are right.
                    Encode(uint8_t(g), op, c, shape[0], shape[1], shape[2]);
                    for (const queue_capture::Record& r : queue_capture::Records())
                        ASSERT_EQ(MachineCodeOf(r.bytes).size(), r.size()) << "code " << g;
                    // Emptying the capture after each instruction keeps the check on the records
                    // of that instruction and stops the list from growing over the whole product
                    // of loops.
                    queue_capture::Reset();
                }
}

// Transfers and special forms go to their emitters; unknown forms are
// internal errors and encoding goes on.
TEST_F(EncoderRows, HandsOverTransfersAndReportsUnknownForms) {
    // Counts from zero so that the total can be checked: of the eight instructions below, seven
    // add to it and G_NO does not.
    push_depth_tracked = 0;
    Encode(G_CALL, 55, TC::U4, nullptr, Mem(TC::U4));
    Encode(G_ICALL, 42, TC::U4, nullptr, Reg(reg::EAX), Reg(reg::EAX));
    Encode(G_RJMP, MOV, TC::U4, nullptr, Reg(reg::EAX));
    Encode(G_IFUNC, DIV, TC::I8, Reg(reg::EAX), Reg(reg::EAX), Reg(reg::ECX));
    Encode(G_FMATH, 24, TC::FD, Reg(reg::ST0), Reg(reg::ST0));
    Encode(G_FCHOP, CNV, TC::I4, Reg(reg::EAX), Reg(reg::ST0));
    Encode(G_RC, IF_EQ, TC::U4, nullptr, Reg(reg::EAX), Const(1));
    // G_NO emits no compare of its own but still branches, on flags set earlier. It accounts for
    // the second EmitBranch in the list and for there being one record and not two.
    Encode(G_NO, IF_EQ, TC::U4, nullptr, Reg(reg::EAX), Const(1));
    EXPECT_EQ(queue_capture::Calls(),
              (std::vector<std::string>{"EncodeCall", "EncodeIndirectCallRegister",
                                        "EncodeRegisterJump", "EncodeRuntimeCall",
                                        "EncodeX87Function", "QueueCallToLabel", "EmitBranch",
                                        "EmitBranch"}));
    ASSERT_EQ(queue_capture::Records().size(), 1u);  // the compare
    // Every instruction but the one without code.
    EXPECT_EQ(push_depth_tracked, 7);
    // Drops what the encodings above reported, so that the list below starts with G_SLACK_1.
    writer_host::State().messages.clear();
    Encode(G_SLACK_1, MOV, TC::FD, Reg(reg::ST0), Mem(TC::FD));
    Encode(G_RR2, ADD, TC::U4, Reg(reg::EAX), Reg(reg::EAX), Reg(reg::ST0));
    Encode(G_RM1, MOV, TC::U4, Reg(reg::EAX),
           Index(Reg(reg::ESP), Reg(reg::EBX), 0, TC::U4));
    Instruction* seg = Make(G_RM1, MOV, TC::U4, Reg(reg::EAX), Mem(TC::U4), Const(3));
    EncodeInstruction(seg);
    Encode(G_MFLD, MOV, TC::PT, Reg(reg::ST0), Mem(TC::PT));
    // Missing operands are reported, never followed.
    Encode(G_MFST, MOV, TC::FD, nullptr, Reg(reg::ST0));
    Encode(G_RR2, ADD, TC::U4, nullptr);
    std::vector<std::string> errors;
    for (const WriterHostMessage& m : writer_host::State().messages) errors.push_back(m.text);
    // Seven encodings give eight messages, so an instruction may report more than once. The list
    // is in order of reporting, which means that moving a check within the encoder can change it.
    EXPECT_EQ(errors, (std::vector<std::string>{"28", "31", "79", "27", "29", "79", "31", "31"}));
}

// The machine code of the captured code records, and the classes of all
// records in order (queue records stay as their class).
struct Captured {
    std::vector<uint8_t> code;
    std::vector<int> classes;
};
// Empties the capture when done, so the next case starts fresh; whatever else a test wants from
// the capture has to be read before this call.
Captured TakeCaptured() {
    Captured c;
    for (const queue_capture::Record& r : queue_capture::Records()) {
        c.classes.push_back(r.cls());
        // The low four bits hold the basic class and the bits above are flags. A record of OC_CODE
        // | OC_FLOATING therefore still adds its bytes, while a jump record is listed by class and
        // adds none.
        if ((r.cls() & 0x0F) != OC_CODE) continue;
        std::vector<uint8_t> m = MachineCodeOf(r.bytes);
        EXPECT_EQ(m.size(), r.size()) << "size byte";
        c.code.insert(c.code.end(), m.begin(), m.end());
    }
    queue_capture::Reset();
    return c;
}

// With the Pentium division check an FDIV tests the library's flag under
// PUSHF, calls the checking routine when it is set (the register form with
// its descriptor in EAX, the memory form with the operand pushed), and
// else jumps short to the division as selected.
TEST_F(EncoderRows, ACheckedDivisionTestsTheFlagAndCallsTheCheckingRoutine) {
    // Turns the checked division on; without this switch an FDIV is not wrapped in the flag test.
    cg_options.target_switches |= 0x400000;
    const int jcc = OC_JCOND | OC_SHORT;
    struct Case {
        const char* name;
        std::function<void(EncoderRows&)> emit;
        uint32_t switches;
        // The code lists instructions and the classes list records, so the lengths differ: a jump
        // has a class but no code, and one record can hold several instructions, as in the data
        // segment case.
        std::vector<std::string> code;
        std::vector<int> classes;
    } cases[] = {
        {"register, popping, ST(2)",
         [](EncoderRows& t) {
             // EAX is saved around the call because it carries the descriptor. The call and the
             // jump behind it go to the captured calls, so the text runs straight from mov eax to
             // pop eax, and the plain division and POPF follow.
             t.Encode(G_RNFBINP, DIV, TC::FD, t.Reg(reg::ST(2)), t.Reg(reg::ST(2)), t.Reg(reg::ST0));
         },
         0,
         {"pushf", "test BYTE PTR ds:0x0,0x1", "push eax", "mov eax,0x15", "pop eax",
          "fdivp st(2),st", "popf"},
         {OC_CODE, OC_CODE, jcc, OC_CODE, OC_CODE, OC_CODE, OC_CODE | OC_FLOATING, OC_CODE}},
        {"register, reversed, to ST(1)",
         [](EncoderRows& t) {
             t.Encode(G_RRFBIND, DIV, TC::FS, t.Reg(reg::ST(1)), t.Reg(reg::ST(1)), t.Reg(reg::ST0));
         },
         0,
         {"pushf", "test BYTE PTR ds:0x0,0x1", "push eax", "mov eax,0xe", "pop eax",
          "fdivr st(1),st", "popf"},
         {OC_CODE, OC_CODE, jcc, OC_CODE, OC_CODE, OC_CODE, OC_CODE | OC_FLOATING, OC_CODE}},
        {"memory double, data segment loaded",
         [](EncoderRows& t) {
             // The double at ebp-0x10 is pushed as two dwords, the upper half at ebp-0xc first, so
             // that it lies on the downward-growing stack in its normal order. DS and EAX are
             // restored before the conditional jump; POP leaves the flags alone, so the jump still
             // sees the result of the TEST.
             t.Encode(G_MNFBIN, DIV, TC::FD, t.Reg(reg::ST0), t.Reg(reg::ST0), t.Temp(TC::FD, -16));
         },
         0x0600,
         {"pushf", "push ds", "push eax", "mov ax,0x0", "mov ds,eax", "test BYTE PTR ds:0x0,0x1",
          "pop eax", "pop ds", "push DWORD PTR [ebp-0xc]", "push DWORD PTR [ebp-0x10]",
          "fdiv QWORD PTR [ebp-0x10]", "popf"},
         {OC_CODE, OC_CODE, OC_CODE, OC_CODE, OC_CODE, jcc, OC_CODE, OC_CODE,
          OC_CODE | OC_FLOATING, OC_CODE}},
        {"memory single, reversed, SS named",
         [](EncoderRows& t) {
             // A single takes one push. With 0x0400 alone DS is not reloaded, and the flag is
             // tested through an SS prefix instead.
             t.Encode(G_MRFBIN, DIV, TC::FS, t.Reg(reg::ST0), t.Reg(reg::ST0), t.Mem(TC::FS));
         },
         0x0400,
         {"pushf", "test BYTE PTR ss:0x0,0x1", "push DWORD PTR ds:0x0", "fdivr DWORD PTR ds:0x0",
          "popf"},
         {OC_CODE, OC_CODE, jcc, OC_CODE, OC_CODE | OC_FLOATING, OC_CODE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears both segment switches before adding those of the case, so that no case inherits
        // them from the one before; the division check bit stays set.
        cg_options.target_switches = (cg_options.target_switches & ~0x0600u) | c.switches;
        c.emit(*this);
        // Read before TakeCaptured, which resets the capture.
        std::vector<std::string> calls = queue_capture::Calls();
        Captured got = TakeCaptured();
        EXPECT_EQ(got.classes, c.classes);
        Decoded d = Disassemble(got.code, true);
        EXPECT_EQ(d.lines, c.code);
        EXPECT_EQ(d.length, int(got.code.size()));
        // The routine's call, then the jump past the plain path.
        EXPECT_EQ(calls, (std::vector<std::string>{"QueueCallToLabel", "QueueJump"}));
        // Whatever the sequence pushed, PUSHF, saved registers and operand, must be balanced in
        // the tracked depth by its end, or later code would work with a wrong stack position.
        EXPECT_EQ(proc_frame.push_depth, 0);
    }
}

// Another class on the memory form is an internal error and no check is
// made (the division as selected reports its own class); a division the
// selection did not make an FDIV is encoded as selected.
TEST_F(EncoderRows, ACheckedDivisionOfAnotherClassIsAnInternalError) {
    cg_options.target_switches |= 0x400000;
    writer_host::State().messages.clear();
    // FL is neither of the two memory classes the check handles, so it gives 114 from the check
    // and then 29 from the division itself. The second division goes to EncodeX87Function and adds
    // no message.
    Encode(G_MNFBIN, DIV, TC::FL, Reg(reg::ST0), Reg(reg::ST0), Mem(TC::FL));
    Encode(G_FMATH, DIV, TC::FD, Reg(reg::ST0), Reg(reg::ST0));
    std::vector<std::string> errors;
    for (const WriterHostMessage& m : writer_host::State().messages) errors.push_back(m.text);
    EXPECT_EQ(errors, (std::vector<std::string>{"114", "29"}));
    EXPECT_EQ(queue_capture::Calls(), (std::vector<std::string>{"EncodeX87Function"}));
    // A single floating record means that no PUSHF, flag test or POPF was placed around the
    // division.
    EXPECT_EQ(TakeCaptured().classes, (std::vector<int>{OC_CODE | OC_FLOATING}));
}

// A 16:16 entry: the thunk goes straight into "_TEXT16", a 16-bit segment,
// at the entry label; the far pointer after its RETF reaches the 32-bit
// body's label wherever the code places it.
TEST_F(EncoderRows, TheFar16EntryThunkIsWrittenIntoTheSixteenBitTextSegment) {
    LabelHandle* entry1 = MakeCodeLabel();
    LabelHandle* entry2 = MakeCodeLabel();
    // The arguments are the entry label, a parameter size in bytes, and whether the thunk's RETF
    // removes those bytes. The returned label stands for the 32-bit body and is still undefined
    // here.
    LabelHandle* body1 = EmitFar16EntryThunk(entry1, 8, true);
    LabelHandle* body2 = EmitFar16EntryThunk(entry2, 12, false);
    // The current segment is 1 after the thunks, so the bytes emitted below go there and not into
    // the thunk segment.
    EXPECT_EQ(OmfGetCurrentSegment(), 1);
    EXPECT_NE(body1, body2);
    EXPECT_TRUE(body1->flags & LABEL_KEEP);
    EXPECT_EQ(GetLabelAddress(entry1), 0);
    // A thunk is 17 bytes long: MOV CX takes 3, the far call 5, the RETF with its count 3, and the
    // 16:32 pointer 6.
    EXPECT_EQ(GetLabelAddress(entry2), 17);
    // Three filler bytes put the first body at offset 3, and one more puts the second at 4.
    // Distinct offsets other than zero show that each pointer got the address of its own label.
    for (int i = 0; i < 3; ++i) OmfEmitByte(0x90);
    OmfDefineLabel(body1);
    OmfEmitByte(0x90);
    OmfDefineLabel(body2);
    OmfEmitByte(0xC3);
    // Completes the object module; the checks below read its segments and fixups from module_.
    FinishModule();
    int text16 = -1;
    for (size_t i = 0; i < module_.segments.size(); ++i)
        if (module_.segments[i].name == "_TEXT16") text16 = int(i);
    ASSERT_GE(text16, 0);
    EXPECT_FALSE(module_.segments[size_t(text16)].use32);
    // The loop index counts from 0, while segment numbers in the object format start at 1.
    omf::SegmentImage image = omf::BuildSegmentImage(module_, uint16_t(text16 + 1));
    ASSERT_EQ(image.bytes.size(), 34u);
    // Decodes the first 11 bytes, up to the end of the RETF. What follows is the pointer, data
    // that would be disassembled as instructions.
    std::vector<uint8_t> code1(image.bytes.begin(), image.bytes.begin() + 11);
    EXPECT_EQ(Disassemble(code1, false).lines,
              (std::vector<std::string>{"mov cx,0x8", "call 0x0:0x0", "retf 0x8"}));
    EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin() + 11, image.bytes.begin() + 17),
              (std::vector<uint8_t>{3, 0, 0, 0, 0, 0}));
    // With false the return is the plain CB, yet the two bytes of the count, 12 and 0, stay behind
    // it. Both variants thus have the same length, and the pointer keeps its place at offset 11 of
    // the thunk. Its first byte, 4, is the offset of the second body.
    EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin() + 17, image.bytes.end()),
              (std::vector<uint8_t>{0xB9, 12, 0, 0x9A, 0, 0, 0, 0, 0xCB, 12, 0, 4, 0, 0, 0, 0, 0}));
    std::vector<std::string> fixups;
    for (const omf::SegmentFixup& f : image.fixups)
        fixups.push_back(std::to_string(f.offset) + " " + omf::LocationName(f.fixup.location) +
                         ": " + omf::DescribeFixup(module_, f.fixup));
    const std::string far32 =
        " pointer16:16: pointer16:16 segment-relative frame (target) target external __Far32Func disp 0x0";
    const std::string body =
        " pointer16:32: pointer16:32 segment-relative frame group FLAT target segment _TEXT disp 0x0";
    // The offsets follow from the layout: the call's opcode is at 3, so its operand is at 4, and
    // the pointer is at 11. The second thunk adds 17 to both, which gives 21 and 28.
    EXPECT_EQ(fixups, (std::vector<std::string>{"4" + far32, "11" + body, "21" + far32, "28" + body}));
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderRowTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // The row's name becomes part of the test name, so it must be unique
                             // in the table and consist of letters, digits and underscores, as
                             // GoogleTest requires.
                             return std::string(info.param.name);
                         });
}  // namespace
