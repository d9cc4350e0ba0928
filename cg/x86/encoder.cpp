// The instruction encoder.  Requires: selected entries with decided
// operands (registers, memory names, stack temporaries with frame offsets,
// indexed names, constants).  Each instruction becomes one code record:
// prefixes, the opcode row's entry with its ModRM template, the operands
// placed by the generate code, then the immediate.
//   add eax, 300 (G_RC)  ->  81 C0 2C 01 00 00
#include "cg/x86/encoder.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/code_records.h"
#include "cg/x86/emission.h"
#include "cg/x86/emitters.h"
#include "cg/x86/proc_frame.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "cg/x86/selection_codes.h"
#include "cg/x86/selection_tables.h"
#include "output/omf_services.h"

namespace {
template <typename... T>
constexpr uint8_t CountOf(T...) {
    return uint8_t(sizeof...(T));
}
#define UNPAREN(...) __VA_ARGS__
#define OPCODE_ROW(first, stride, flags, ops, entries) \
    {first, stride, flags, CountOf(UNPAREN ops), {UNPAREN ops}, CountOf(UNPAREN entries), {UNPAREN entries}},
constexpr OpcodeTableRow kOpcodeRows[] = {
#include "cg/x86/encoder_opcodes.def"
};
#undef OPCODE_ROW
#undef UNPAREN

// Operations by number.
enum : uint8_t {
    OP_ADD = 1, OP_ADC = 2, OP_SUB = 3, OP_SBB = 4, OP_MUL = 5, OP_EMUL = 6, OP_DIV = 7,
    OP_MOD = 8, OP_AND = 9, OP_OR = 10, OP_XOR = 11, OP_SHR = 12, OP_SHL = 13, OP_CNV = 37,
    OP_LEA = 38, OP_MOV = 41, OP_CALLI = 42, OP_PUSH = 43, OP_POP = 44, OP_SEL = 46,
    OP_TST_NE = 47, OP_TST_EQ = 48, OP_IF_LAST = 54, OP_CALL = 55
};

bool IsWordClass(TypeClass c) {
    return c == TypeClass::U2 || c == TypeClass::I2;
}
bool IsByteClass(TypeClass c) {
    return c == TypeClass::U1 || c == TypeClass::I1;
}
bool IsSignedClass(TypeClass c) {
    return c == TypeClass::I1 || c == TypeClass::I2 || c == TypeClass::I4;
}

bool IsRegister(const OperandName* n) {
    return n != nullptr && n->cls == N_REGISTER;
}
bool IsConstant(const OperandName* n) {
    return n != nullptr && n->cls == N_CONSTANT;
}
int32_t ConstantValue(const OperandName* n) {
    return n != nullptr && n->cls == N_CONSTANT ? int32_t(uint32_t(n->c.int_low)) : 0;
}
// A REAL constant's immediate is its image, not its integer value.
int32_t RealImage(const OperandName* constant) {
    int32_t bits = 0;
    BinaryForm* form = GetConstBinaryForm(const_cast<OperandName*>(constant), TypeClass::FS);
    std::memcpy(&bits, form->bytes, 4);
    return bits;
}
bool FitsSignedByte(int32_t v) {
    return v >= -128 && v <= 127;
}

RegisterSet FrameRegister() {
    return FrameOnStackPointer ? reg::ESP : reg::EBP;
}
// A realigned ESP frame still reaches its stack parameters through EBP,
// which keeps the entry ESP.
RegisterSet SlotFrameRegister(const OperandName* slot) {
    return FrameOnStackPointer && IsEspFrameName(slot) ? reg::ESP : reg::EBP;
}

// Whether the operand's address is formed from EBP (SS is its default).
bool AddressUsesEbp(const OperandName* n) {
    if (n == nullptr) return false;
    if (n->cls == N_TEMP) return SlotFrameRegister(n) == reg::EBP;
    if (n->cls != N_INDEXED) return false;
    auto is_ebp = [](const OperandName* r) { return IsRegister(r) && r->r.regs == reg::EBP; };
    return is_ebp(n->i.base) || is_ebp(n->i.index);
}

uint8_t& Opcode() {
    return StagedBytes()[0];
}
uint8_t& Modrm() {
    return StagedBytes()[1];
}

// The dword register of an address part (ESP and EBP are their own).
RegisterSet AddressRegister(const OperandName* n) {
    if (n == nullptr || n->cls != N_REGISTER) return 0;
    RegisterSet s = n->r.regs;
    return s == reg::ESP || s == reg::EBP ? s : DwordPartOfRegister(s);
}

// The register set of an operand; 0 when it is no register.
RegisterSet RegsOf(const OperandName* n) {
    return IsRegister(n) ? n->r.regs : 0;
}

uint32_t FindRtRow(const char* name) {
    for (uint32_t row = 0; row < kRtRoutineCount; ++row)
        if (std::strcmp(GetRtRoutineRow(row).name, name) == 0) return row;
    return kRtRoutineCount - 1;
}

// The x87 operand that is not ST(0), for the register forms.
uint8_t OtherStackIndex(const Instruction* ins) {
    const OperandName* cands[] = {ins->operands[1], ins->operands[0], ins->result};
    for (const OperandName* n : cands)
        if (IsRegister(n) && (n->r.regs & reg::kFpu) && GetX87StackIndex(n->r.regs) != 0)
            return GetX87StackIndex(n->r.regs);
    return 0;
}

const OperandName* MemoryOperandOf(const Instruction* ins) {
    const OperandName* cands[] = {ins->operands[1], ins->operands[0], ins->result};
    for (const OperandName* n : cands)
        if (n != nullptr && n->cls != N_REGISTER && n->cls != N_CONSTANT) return n;
    return ins->operands[0];
}

bool IsX87Code(uint8_t g) {
    return (g >= G_RRFBIN && g <= G_FTST) || g == G_FXCH || g == G_FSINCOS;
}

void StartX87() {
    if (EmulatorFixups()) SetPendingEmulatorKind(2);
}

// Emits the instruction a second time when its second operand is the
// constant 2 (INC or DEC twice).
bool IsDoubled(const Instruction* ins) {
    return ins->num_operands == 2 && IsConstant(ins->operands[1]) &&
           ConstantValue(ins->operands[1]) == 2;
}

// The second INC or DEC of a doubled one: the first goes into the record,
// then the opcode is staged afresh.
void RestageForRepeat(Instruction* ins, uint8_t g, bool prefix) {
    FlushStagedBytes();
    if (prefix) AppendCodeByte(0x66);
    SetOpcodeForInstruction(ins, g);
}

// A block move or compare between [ESI] and [EDI] of the destination's
// size; ECX among the clobbered registers means the repeated form (the
// count in dwords, or in bytes when the size is no multiple of 4 and size
// is preferred or it is a compare).
void EncodeStringOperation(const Instruction* ins) {
    const bool is_move = ins->head.opcode == OP_MOV;
    const OperandName* destination = ins->operands[1];
    const int32_t n = destination != nullptr ? destination->size : 0;
    const bool counted = ins->zap != nullptr && IsRegister(ins->zap) &&
                         (ins->zap->r.regs & reg::ECX) == reg::ECX;
    auto dword_op = [](uint8_t op) {
        if (!Is32BitCode()) AppendCodeByte(0x66);
        AppendCodeByte(op);
    };
    auto movs_tail = [&](int32_t bytes) {
        for (int32_t i = 0; i < bytes / 4; ++i) dword_op(0xA5);
        for (int32_t i = 0; i < (bytes % 4) / 2; ++i) {
            if (Is32BitCode()) AppendCodeByte(0x66);
            AppendCodeByte(0xA5);
        }
        if (bytes % 2) AppendCodeByte(0xA4);
    };
    if (is_move && !counted) {
        movs_tail(n);
        return;
    }
    AppendCodeByte(0xF3);
    if (is_move) {
        if (n % 4 == 0) {
            dword_op(0xA5);
        } else if (cg_options.size_speed > 50) {
            AppendCodeByte(0xA4);
        } else {
            dword_op(0xA5);
            movs_tail(n % 4);
        }
        return;
    }
    const bool bytes = destination == nullptr || IsByteClass(destination->type_class) || n % 4 != 0;
    if (bytes)
        AppendCodeByte(0xA6);
    else
        dword_op(0xA7);
}

void EncodeSignExtend(const Instruction* ins) {
    const TypeClass c = ins->type_class;
    auto word_op = [](uint8_t op) {  // 16-bit in this code segment
        if (Is32BitCode()) AppendCodeByte(0x66);
        AppendCodeByte(op);
    };
    auto dword_op = [](uint8_t op) {
        if (!Is32BitCode()) AppendCodeByte(0x66);
        AppendCodeByte(op);
    };
    if (IsWordClass(c)) {
        word_op(0x98);  // CBW
    } else if (c == TypeClass::U4 || c == TypeClass::I4) {
        const OperandName* source = ins->operands[0];
        if (source != nullptr && IsByteClass(source->type_class)) word_op(0x98);
        RegisterSet result = RegsOf(ins->result);
        if (result == (reg::DX | reg::AX))
            word_op(0x99);  // CWD into DX:AX
        else
            dword_op(0x98);  // CWDE
    } else {
        dword_op(0x99);  // CDQ
    }
}

// Signed division by a power of two (k = log2 of the divisor) and by 2.
void EncodeSignedDivide(const Instruction* ins, bool by_two) {
    const bool bytes = IsByteClass(ins->type_class);
    const bool word = IsWordClass(ins->type_class);
    uint8_t k = 0;
    for (uint32_t v = uint32_t(ConstantValue(ins->operands[1])); v > 1; v >>= 1) ++k;
    auto prefix = [&]() {
        if (word == Is32BitCode()) AppendCodeByte(0x66);
    };
    if (by_two) {
        if (!bytes) prefix();
        AppendCodeByte(bytes ? 0x2A : 0x2B);
        AppendCodeByte(bytes ? 0xC4 : 0xC2);
        if (!bytes) prefix();
        AppendCodeByte(bytes ? 0xD0 : 0xD1);
        AppendCodeByte(0xF8);
        return;
    }
    if (bytes) {
        const uint8_t seq[] = {0xC0, 0xE4, k, 0x1A, 0xC4, 0xC0, 0xF8, k};
        for (uint8_t v : seq) AppendCodeByte(v);
        return;
    }
    prefix();
    for (uint8_t v : {uint8_t(0xC1), uint8_t(0xE2), k}) AppendCodeByte(v);
    prefix();
    AppendCodeByte(0x1B);
    AppendCodeByte(0xC2);
    prefix();
    for (uint8_t v : {uint8_t(0xC1), uint8_t(0xF8), k}) AppendCodeByte(v);
}
}  // namespace

const OpcodeTableRow* GetOpcodeTable() {
    return kOpcodeRows;
}

// ---- Registers

uint8_t GetRegisterCode(RegisterSet set) {
    static constexpr RegisterSet kCodes[8][3] = {
        {reg::AL, reg::AX, reg::EAX}, {reg::CL, reg::CX, reg::ECX}, {reg::DL, reg::DX, reg::EDX},
        {reg::BL, reg::BX, reg::EBX}, {reg::AH, reg::SP, reg::ESP}, {reg::CH, reg::BP, reg::EBP},
        {reg::DH, reg::SI, reg::ESI}, {reg::BH, reg::DI, reg::EDI}};
    for (uint8_t code = 0; code < 8; ++code)
        for (RegisterSet r : kCodes[code])
            if (r == set) return code;
    ReportInternalError(IE_REGISTER_CODE);
    return 0;
}

uint8_t GetDwordRegisterCode(RegisterSet set) {
    static constexpr RegisterSet kDwords[8] = {reg::EAX, reg::ECX, reg::EDX, reg::EBX,
                                               reg::ESP, reg::EBP, reg::ESI, reg::EDI};
    for (uint8_t code = 0; code < 8; ++code)
        if (kDwords[code] == set) return code;
    ReportInternalError(IE_DWORD_REGISTER);
    return 0;
}

uint8_t GetSegmentRegisterCode(RegisterSet set) {
    static constexpr RegisterSet kSegs[6] = {reg::ES, reg::CS, reg::SS, reg::DS, reg::FS, reg::GS};
    for (uint8_t code = 0; code < 6; ++code)
        if (kSegs[code] == set) return code;
    ReportInternalError(IE_SEGMENT_CODE);
    return 3;
}

uint8_t GetX87StackIndex(RegisterSet set) {
    for (uint8_t i = 0; i < 8; ++i)
        if (set & reg::ST(i)) return i;
    return 0;
}

// ---- ModRM helpers

void SetModrmRegField(uint8_t code) {
    Modrm() |= uint8_t((code & 7) << 3);
}

void SetModrmRegFromOperand(const OperandName* operand) {
    SetModrmRegField(GetRegisterCode(RegsOf(operand)));
}

void SetModrmRmRegister(uint8_t code) {
    Modrm() |= uint8_t(0xC0 | (code & 7));
}

void SetModrmRmFromOperand(const OperandName* operand) {
    SetModrmRmRegister(GetRegisterCode(RegsOf(operand)));
}

void OrRegisterIntoOpcode(uint8_t code) {
    Opcode() |= uint8_t(code & 7);
}

void OrOperandRegisterIntoOpcode(const OperandName* operand) {
    OrRegisterIntoOpcode(GetRegisterCode(RegsOf(operand)));
}

void SetModrmSegRegFromOperand(const OperandName* operand) {
    SetModrmRegField(GetSegmentRegisterCode(RegsOf(operand) & reg::kSegments));
}

void SetX87RegisterInModrm(uint8_t i) {
    Modrm() |= uint8_t(i & 7);
}

void EncodeAddress(RegisterSet base, RegisterSet index, uint8_t scale, int32_t displacement,
                   const OperandName* symbol, bool swap_ebp_base) {
    if (index == reg::ESP) {
        ReportInternalError(IE_ADDRESS_FORM);
        index = 0;
    }
    const bool ebp_models = (cg_options.target_switches & 0x0600) == 0;
    if (base == reg::EBP && index != 0 && scale == 0 && (swap_ebp_base || ebp_models)) {
        base = index;
        index = reg::EBP;
    }
    auto stage_displacement = [&](bool wide) {
        if (symbol != nullptr)
            StageOperandFixup(symbol, displacement, false);
        else if (wide)
            StageImmediateBytes(displacement, TypeClass::U4);
        else
            StageCodeByte(uint8_t(displacement));
    };
    if (base == 0) {
        if (index == 0) {
            if (symbol == nullptr && displacement == 0 && scale != 0)
                ReportInternalError(IE_ADDRESS_FORM);
            Modrm() |= 0x05;
            stage_displacement(true);
            return;
        }
        Modrm() |= 0x04;
        StageCodeByte(uint8_t((scale << 6) | (GetDwordRegisterCode(index) << 3) | 5));
        stage_displacement(true);
        return;
    }
    uint8_t mod;
    if (symbol != nullptr)
        mod = 2;
    else if (displacement == 0 && base != reg::EBP)
        mod = 0;
    else if (FitsSignedByte(displacement))
        mod = 1;
    else
        mod = 2;
    const uint8_t b = GetDwordRegisterCode(base);
    Modrm() |= uint8_t(mod << 6);
    if (index != 0) {
        Modrm() |= 0x04;
        StageCodeByte(uint8_t((scale << 6) | (GetDwordRegisterCode(index) << 3) | b));
    } else if (scale != 0 || base == reg::ESP) {
        Modrm() |= 0x04;
        StageCodeByte(uint8_t((scale << 6) | (4 << 3) | b));
    } else {
        Modrm() |= b;
    }
    if (mod == 1) stage_displacement(false);
    if (mod == 2) stage_displacement(true);
}

void EncodeOperandModrm(const OperandName* operand) {
    EncodeOperandModrmDisplaced(operand, 0);
}

void EncodeOperandModrmDisplaced(const OperandName* operand, int32_t extra) {
    if (operand == nullptr) return;
    switch (operand->cls) {
        case N_REGISTER:
            SetModrmRmFromOperand(operand);
            return;
        case N_MEMORY:
            EncodeAddress(0, 0, 0, extra, operand);
            return;
        case N_TEMP:
            EncodeAddress(SlotFrameRegister(operand), 0, 0, GetSlotFrameOffset(operand) + extra,
                          nullptr);
            return;
        case N_INDEXED: {
            const OperandName* base = operand->i.base;
            const OperandName* index = operand->i.index;
            RegisterSet base_regs = AddressRegister(base);
            // A base shown for information only names the storage a pointer
            // refers to: its address is already in the index.
            const bool info_only = (operand->i.x_flags & X_BASE_IS_REGISTER) != 0;
            const OperandName* symbol =
                base != nullptr && base->cls == N_MEMORY && !info_only ? base : nullptr;
            RegisterSet index_regs = AddressRegister(index);
            // An unscaled index alone is the same address as a base: the
            // SIB no-base form would cost a SIB byte and a disp32.
            if (base_regs == 0 && operand->i.scale == 0) std::swap(base_regs, index_regs);
            EncodeAddress(base_regs, index_regs, operand->i.scale, operand->i.offset + extra,
                          symbol);
            return;
        }
        case N_CONSTANT:
            ReportInternalError(IE_ADDRESS_FORM);
            return;
    }
}

void EmitAddressFixup(const OperandName* operand, int32_t offset) {
    if (operand == nullptr || operand->cls != N_MEMORY) {
        ReportInternalError(IE_NO_SYMBOL);
        StageImmediateBytes(offset, TypeClass::U4);
        return;
    }
    StageOperandFixup(operand, offset, false);
}

void EncodeMemoryOperand(const OperandName* operand) {
    EmitAddressFixup(operand, 0);
}

// ---- Immediates

void StageImmediateBytes(int32_t value, TypeClass type_class) {
    int n = IsByteClass(type_class) ? 1 : IsWordClass(type_class) ? 2 : 4;
    for (int i = 0; i < n; ++i) StageCodeByte(uint8_t(uint32_t(value) >> (8 * i)));
}

void EmitImmediate(int32_t value, TypeClass type_class) {
    if (!IsByteClass(type_class) && FitsSignedByte(value)) {
        Opcode() |= 0x02;
        StageCodeByte(uint8_t(value));
        return;
    }
    StageImmediateBytes(value, type_class);
}

void EmitAddressConstant(const OperandName* constant, TypeClass type_class) {
    if (constant == nullptr || constant->cls != N_CONSTANT) {
        ReportInternalError(IE_CONSTANT_KIND);
        StageImmediateBytes(0, type_class);
        return;
    }
    auto* base = reinterpret_cast<const OperandName*>(constant->c.int_low);
    switch (constant->c.const_kind) {
        case 1:
        case 2:
            EmitAddressFixup(base, 0);
            return;
        case 3:
            if (base != nullptr && base->cls == N_MEMORY && base->v.mem_class == 0)
                StageSymbolFixup(base->v.symbol, -1, 0, 0);
            else if (base != nullptr && base->cls == N_MEMORY)
                StageSegmentFixup(OmfGetHandleSegment(base->v.symbol, base->v.mem_class));
            else
                ReportInternalError(IE_CONSTANT_KIND);
            if (!IsByteClass(type_class) && !IsWordClass(type_class)) {
                StageCodeByte(0);
                StageCodeByte(0);
            }
            return;
        default:
            ReportInternalError(IE_CONSTANT_KIND);
            StageImmediateBytes(0, type_class);
            return;
    }
}

namespace {
// The 4-byte address of G_RADDR and G_MADDR: of static memory (the
// address-load table hands over the memory name) or an address constant.
void EmitAddressOperand(const OperandName* operand) {
    if (operand != nullptr && operand->cls == N_MEMORY)
        EmitAddressFixup(operand, 0);
    else
        EmitAddressConstant(operand, TypeClass::U4);
}
}  // namespace

void EmitConstantOperand(const OperandName* constant, TypeClass type_class) {
    if (constant == nullptr || constant->cls != N_CONSTANT) {
        ReportInternalError(IE_CONSTANT_KIND);
        return;
    }
    if (constant->c.const_kind != 0) {
        EmitAddressConstant(constant, type_class);
        return;
    }
    if (type_class == TypeClass::FS) {
        StageImmediateBytes(RealImage(constant), TypeClass::U4);
        return;
    }
    StageImmediateBytes(ConstantValue(constant), type_class);
}

void EmitConstantOperandShort(const OperandName* constant, TypeClass type_class) {
    if (constant != nullptr && constant->cls == N_CONSTANT && constant->c.const_kind == 0) {
        EmitImmediate(ConstantValue(constant), type_class);
        return;
    }
    EmitConstantOperand(constant, type_class);
}

void EmitImmediateForOperation(int32_t value, TypeClass type_class, uint8_t opcode) {
    const bool arithmetic = (opcode >= OP_ADD && opcode <= OP_SBB) ||
                            (opcode >= OP_AND && opcode <= OP_XOR) || opcode > OP_TST_EQ;
    if (arithmetic)
        EmitImmediate(value, type_class);
    else
        StageImmediateBytes(value, type_class);
}

void EmitConstantOperandSized(const OperandName* constant, TypeClass type_class, uint8_t opcode) {
    if (constant != nullptr && constant->cls == N_CONSTANT && constant->c.const_kind == 0) {
        EmitImmediateForOperation(ConstantValue(constant), type_class, opcode);
        return;
    }
    EmitConstantOperand(constant, type_class);
}

// ---- Prefixes and opcode bits

int EmitOperandSizePrefixFor(RegisterSet set) {
    const bool word = set == reg::AX || set == reg::BX || set == reg::CX || set == reg::DX ||
                      set == reg::SI || set == reg::DI;
    // SP and BP are the same sets as ESP and EBP: taken as dwords.
    const int width = word ? 2 : 4;
    if ((width == 2) == Is32BitCode()) AppendCodeByte(0x66);
    return width;
}

void EmitSegmentPrefix(RegisterSet segment, bool address_uses_ebp) {
    uint8_t code = GetSegmentRegisterCode(segment);
    const bool separate_ds = (cg_options.target_switches & 0x0600) != 0;
    if (code == 3 && (!address_uses_ebp || !separate_ds)) return;
    if (code == 2 && address_uses_ebp) return;
    AppendCodeByte(code == 4 ? 0x64 : code == 5 ? 0x65 : uint8_t(0x26 + 8 * code));
    static constexpr uint8_t kEmulatorKind[6] = {3, 4, 5, 6, 7, 8};
    if (PendingEmulatorKind() != 0) SetPendingEmulatorKind(kEmulatorKind[code]);
}

bool CanWidenWordOperation(const Instruction* ins) {
    const uint8_t op = ins->head.opcode;
    if (op == OP_DIV || op == OP_MOD || op == OP_SHR || (op >= OP_TST_NE && op <= OP_IF_LAST))
        return false;
    if (ins->ins_flags & 0x20) return false;
    const OperandName* result = ins->result;
    if (!IsRegister(result)) return false;
    // The upper half must be dead after the instruction.
    RegisterSet upper = 0;
    for (RegisterSet d : {reg::EAX, reg::ECX, reg::EDX, reg::EBX, reg::ESI, reg::EDI})
        if (d != result->r.regs && (d & result->r.regs) == result->r.regs)
            upper = d & reg::kUpperHalves;
    if (upper == 0) return false;
    const Instruction* next = ins->head.next;
    if (next == nullptr || (next->head.live.regs & upper) != 0) return false;
    for (int i = 0; i < ins->num_operands; ++i) {
        const OperandName* n = ins->operands[i];
        if (n != nullptr && (n->cls == N_MEMORY || n->cls == N_INDEXED)) return false;
    }
    return true;
}

void SetOpcodeWidthBit(TypeClass c) {
    if (c == TypeClass::U2 || c == TypeClass::I2 || c == TypeClass::U4 || c == TypeClass::I4 ||
        c == TypeClass::FS)
        Opcode() |= 0x01;
}

void SetX87OperandSizeBits(TypeClass c) {
    switch (c) {
        case TypeClass::U2:
        case TypeClass::I2:
            Opcode() |= 6;
            break;
        case TypeClass::U4:
        case TypeClass::I4:
            Opcode() |= 2;
            break;
        case TypeClass::U8:
        case TypeClass::I8:
        case TypeClass::XX:
            Opcode() |= 6;
            Modrm() |= 0x28;
            break;
        case TypeClass::FS:
        case TypeClass::U1:
        case TypeClass::I1:
            break;
        case TypeClass::FD:
            Opcode() |= 4;
            break;
        default:
            ReportInternalError(IE_X87_CLASS);
            break;
    }
}

void SetOpcodeForInstruction(Instruction* ins, uint8_t g) {
    const OpcodeTableRow* row = kOpcodeRows;
    // The walk may reach the closing row: codes from its first stage their
    // own bytes.
    while (row->stride != 0 && g >= row[1].first) ++row;
    if (row->stride == 0 || g < row->first) return;
    int index = 0;
    while (index < row->operation_count && row->operations[index] != ins->head.opcode) ++index;
    const int entry = row->stride * index + (g - row->first);
    if (entry >= row->entry_count) {
        ReportInternalError(IE_GENERATE_CODE);
        return;
    }
    const uint16_t e = row->entries[entry];
    if (row->flags & OPC_BYTE)
        SetOpcodeByte(uint8_t(e));
    else
        SetOpcodeWord(e);
    if (row->flags & OPC_WIDTH) SetOpcodeWidthBit(ins->type_class);
    if (row->flags & OPC_SPECIAL) SetSpecialForm();
    if ((row->flags & OPC_SIGNED) && IsSignedClass(ins->type_class)) {
        const uint8_t op = ins->head.opcode;
        if (op == OP_MUL || op == OP_EMUL || op == OP_DIV || op == OP_MOD) Modrm() |= 0x08;
        if (op == OP_SHR) Modrm() |= 0x10;
    }
}

void EncodeLeaArithmetic(Instruction* ins) {
    const OperandName* a = ins->operands[0];
    const OperandName* b = ins->operands[1];
    RegisterSet ra = AddressRegister(a);
    switch (ins->head.opcode) {
        case OP_ADD:
            if (IsConstant(b) && b->c.const_kind != 0)
                EncodeAddress(ra, 0, 0, 0, reinterpret_cast<const OperandName*>(b->c.int_low));
            else if (IsConstant(b))
                EncodeAddress(ra, 0, 0, ConstantValue(b), nullptr);
            else if (b != nullptr && b->cls == N_MEMORY)
                EncodeAddress(ra, 0, 0, 0, b);
            else
                EncodeAddress(ra, AddressRegister(b), 0, 0, nullptr);
            return;
        case OP_SUB:
            EncodeAddress(ra, 0, 0, -ConstantValue(b), nullptr);
            return;
        case OP_MUL: {
            int32_t m = ConstantValue(b);
            uint8_t scale = m == 3 ? 1 : m == 5 ? 2 : 3;
            EncodeAddress(ra, ra, scale, 0, nullptr);
            return;
        }
        case OP_SHL: {
            int32_t c = ConstantValue(b);
            if (c == 1 && ProcessorLevel() >= 5)
                EncodeAddress(ra, ra, 0, 0, nullptr);
            else
                EncodeAddress(0, ra, uint8_t(c), 0, nullptr);
            return;
        }
        default:
            EncodeOperandModrm(a);
            return;
    }
}

void EncodeInstruction(Instruction* ins) {
    const SelectionEntry* entry = ins->u.gen_table;
    const uint8_t g = entry != nullptr ? entry->generate : uint8_t(G_NO);
    const uint8_t op = ins->head.opcode;
    if (g == G_NO) {
        // A decided compare (or one made a run-time call) has no bytes but
        // keeps its branch.
        if (op >= OP_TST_NE && op <= OP_IF_LAST) EmitBranch(ins);
        return;
    }
    if ((cg_options.target_switches & 0x400000) && op == OP_DIV &&
        (ins->type_class == TypeClass::FS || ins->type_class == TypeClass::FD ||
         ins->type_class == TypeClass::FL)) {
        EncodeCheckedFdiv(ins);
        return;
    }
    EncodeAsSelected(ins);
}

void EncodeAsSelected(Instruction* ins) {
    if (ins->u.gen_table == nullptr) return;
    const uint8_t g = ins->u.gen_table->generate;
    const uint8_t op = ins->head.opcode;
    // Transfers and the special emitters build their own records; the
    // push depth follows them as any instruction.
    bool handed_over = true;
    switch (g) {
        case G_CALL:
            EncodeCall(ins);
            break;
        case G_ICALL:
            if (IsRegister(ins->operands[1]))
                EncodeIndirectCallRegister(ins);
            else
                EncodeIndirectCallMemory(ins);
            break;
        case G_RJMP:
            EncodeRegisterJump(ins);
            break;
        case G_MJMP:
            EncodeIndirectJumpMemory(ins);
            break;
        case G_IFUNC:
            EncodeRuntimeCall(ins);
            break;
        case G_FMATH:
            EncodeX87Function(ins);
            break;
        case G_DEBUG:
        case G_4SHIFT:
        case G_4RSHIFT:
        case G_CXSHIFT:
        case G_RCXSHIFT:
        case G_4NEG:
        case G_4RNEG:
            break;
        case G_FCHOP: {
            static uint32_t chop_row = kRtRoutineCount;
            if (chop_row == kRtRoutineCount) chop_row = FindRtRow("__CHP");
            QueueCallToLabel(GetRtRoutineLabel(chop_row), false,
                             (cg_options.target_switches & 0x08) != 0, 0);
            break;
        }
        default:
            handed_over = false;
            break;
    }
    if (handed_over) {
        TrackPushDepth(ins);
        return;
    }

    BeginCodeRecord(OC_CODE);
    SetOpcodeForInstruction(ins, g);
    OperandName* r = ins->result;
    OperandName* a = ins->operands[0];
    OperandName* b = ins->operands[1];

    // An operand past those the operation takes names the segment.
    const OperandName* memory = nullptr;
    for (const OperandName* n : {ins->result, a, b})
        if (n != nullptr && (n->cls == N_MEMORY || n->cls == N_TEMP || n->cls == N_INDEXED))
            memory = n;
    if (IsX87Code(g) || g == G_FWAIT) StartX87();
    if (ins->num_operands > LookupOpcodeOperandCount(ins) && ins->num_operands > 0) {
        const OperandName* seg = ins->operands[ins->num_operands - 1];
        if (!IsRegister(seg))
            ReportInternalError(IE_SEGMENT_OPERAND);
        else
            EmitSegmentPrefix(seg->r.regs & reg::kSegments, AddressUsesEbp(memory));
    }

    bool need66 = false;
    const bool exempt = op == OP_CNV || op == OP_CALLI || op == OP_SEL || op == OP_CALL ||
                        g == G_MS1 || g == G_SM1 || g == G_RS || g == G_SR || g == G_SEGR1 ||
                        g == G_SEG_SEG || g == G_POW2DIV || g == G_DIV2 || IsX87Code(g) ||
                        g == G_MOVSX || g == G_MOVZX || g == G_SIGNEX || g == G_REPOP;
    if (!exempt) {
        if (Is32BitCode()) {
            if (IsWordClass(ins->type_class)) {
                // A widened operation has the word's width bit already.
                if (CanWidenWordOperation(ins))
                    ins->type_class = TypeClass::U4;
                else
                    need66 = true;
            }
        } else if (ins->type_class == TypeClass::U4 || ins->type_class == TypeClass::I4 ||
                   ins->type_class == TypeClass::FS) {
            need66 = true;
        }
    }
    if (need66) AppendCodeByte(0x66);
    const TypeClass c = ins->type_class;

    switch (g) {
        case G_RC:
            EncodeOperandModrm(a);
            EmitConstantOperandSized(b, c, op);
            break;
        case G_AC:
            DropStagedByte(1);
            EmitConstantOperand(b, c);
            break;
        case G_MC:
            EncodeOperandModrm(a);
            EmitConstantOperandSized(b, c, op);
            break;
        case G_RR2:
            SetModrmRegFromOperand(b);
            SetModrmRmFromOperand(a);
            break;
        case G_RM2:
            SetModrmRegFromOperand(a);
            EncodeOperandModrm(b);
            break;
        case G_MR2:
            SetModrmRegFromOperand(b);
            EncodeOperandModrm(a);
            break;
        case G_WORDR1:
            OrOperandRegisterIntoOpcode(op == OP_POP ? r : a);
            if (IsDoubled(ins)) {
                RestageForRepeat(ins, g, need66);
                OrOperandRegisterIntoOpcode(a);
            }
            break;
        case G_R1:
            EncodeOperandModrm(a != nullptr ? a : r);
            if (IsDoubled(ins)) {
                RestageForRepeat(ins, g, need66);
                EncodeOperandModrm(a);
            }
            break;
        case G_M1:
        case G_1SHIFT:
        case G_R1SHIFT:
        case G_CLSHIFT:
        case G_RCLSHIFT:
            EncodeOperandModrm(a != nullptr ? a : r);
            break;
        case G_NSHIFT:
        case G_RNSHIFT:
            EncodeOperandModrm(a);
            StageCodeByte(uint8_t(ConstantValue(b)));
            break;
        case G_R2:
        case G_M2:
            EncodeOperandModrm(b);
            break;
        case G_RR1:
            SetModrmRegFromOperand(a);
            SetModrmRmFromOperand(r);
            break;
        case G_RM1:
            SetModrmRegFromOperand(r);
            EncodeOperandModrm(a);
            break;
        case G_MR1:
            SetModrmRegFromOperand(a);
            EncodeOperandModrm(r);
            break;
        case G_LEA:
            SetModrmRegField(GetDwordRegisterCode(AddressRegister(r)));
            if (op == OP_LEA)
                EncodeOperandModrm(a);
            else
                EncodeLeaArithmetic(ins);
            break;
        case G_LDSES: {
            const uint8_t seg = GetSegmentRegisterCode(RegsOf(r) & reg::kSegments);
            if (seg >= 4) {
                Opcode() = uint8_t(Opcode() - 0x10);
                AppendCodeByte(0x0F);
            }
            if (seg == 3 || seg == 5) Opcode() |= 0x01;
            SetModrmRegField(GetRegisterCode(RegsOf(r) & ~reg::kSegments));
            EncodeOperandModrm(a);
            break;
        }
        case G_MS1:
            SetModrmSegRegFromOperand(a);
            EncodeOperandModrm(r);
            break;
        case G_SM1:
            SetModrmSegRegFromOperand(r);
            EncodeOperandModrm(a);
            break;
        case G_RS:
            SetModrmSegRegFromOperand(a);
            SetModrmRmFromOperand(r);
            break;
        case G_SR:
            SetModrmSegRegFromOperand(r);
            SetModrmRmFromOperand(a);
            break;
        case G_MOVMC:
            SetOpcodeWidthBit(c);
            EncodeOperandModrm(r);
            EmitConstantOperand(a, c);
            break;
        case G_MADDR:
            EncodeOperandModrm(r);
            EmitAddressOperand(a);
            break;
        case G_TEST:
            SetOpcodeWidthBit(c);
            SetModrmRegFromOperand(a);
            SetModrmRmFromOperand(a);
            break;
        case G_SEGR1: {
            const bool push = op == OP_PUSH;
            const OperandName* s = push ? a : r;
            const uint8_t code = GetSegmentRegisterCode(RegsOf(s) & reg::kSegments);
            if (code >= 4) {
                AppendCodeByte(0x0F);
                SetOpcodeByte(uint8_t((code == 4 ? 0xA0 : 0xA8) + (push ? 0 : 1)));
            } else {
                SetOpcodeByte(uint8_t((push ? 0x06 : 0x07) + 8 * code));
            }
            break;
        }
        case G_MOVAM:
            SetOpcodeWidthBit(c);
            EncodeMemoryOperand(a);
            break;
        case G_MOVMA:
            SetOpcodeWidthBit(c);
            EncodeMemoryOperand(r);
            break;
        case G_MOVRC:
            if (c == TypeClass::U2 || c == TypeClass::I2 || c == TypeClass::U4 ||
                c == TypeClass::I4 || c == TypeClass::FS)
                Opcode() |= 0x08;
            OrOperandRegisterIntoOpcode(r);
            EmitConstantOperand(a, c);
            break;
        case G_RADDR:
            OrOperandRegisterIntoOpcode(r);
            EmitAddressOperand(a);
            break;
        case G_C1:
            EmitConstantOperandShort(a, c);
            break;
        case G_RRFBIN:
        case G_RNFBIN:
        case G_RRFBINP:
        case G_RNFBINP:
        case G_RRFBIND:
        case G_RNFBIND:
        case G_RFLD:
        case G_RFST:
        case G_RFSTNP:
            SetX87RegisterInModrm(OtherStackIndex(ins));
            break;
        case G_RCOMP:
            SetX87RegisterInModrm(OtherStackIndex(ins));
            AppendFpuStatusToFlags();
            break;
        case G_MRFBIN:
        case G_MNFBIN:
        case G_MFLD:
        case G_MCOMP:
        case G_MFST:
        case G_MFSTNP: {
            const bool store = g == G_MFST || g == G_MFSTNP;
            const OperandName* m = store ? r : MemoryOperandOf(ins);
            if (m == nullptr) {
                ReportInternalError(IE_ADDRESS_FORM);
                break;
            }
            SetX87OperandSizeBits(m->type_class);
            EncodeOperandModrm(m);
            if (g == G_MCOMP) AppendFpuStatusToFlags();
            break;
        }
        case G_FCOMPP:
        case G_FTST:
            AppendFpuStatusToFlags();
            break;
        case G_FCHS:
        case G_FLDZ:
        case G_FLD1:
        case G_FINIT:
            break;
        case G_FXCH:
            SetOpcodeWord(0xC8D9);
            SetX87RegisterInModrm(OtherStackIndex(ins));
            break;
        case G_FSINCOS:
            SetOpcodeWord(0xFBD9);
            break;
        case G_FWAIT:
            if (EmulatorFixups()) {
                AppendCodeByte(0x90);
                SetPendingEmulatorKind(1);
            }
            SetOpcodeByte(0x9B);
            break;
        case G_0FRR2:
        case G_0FRM2:
            AppendCodeByte(0x0F);
            SetOpcodeWord(0x00AF);
            SetModrmRegFromOperand(a);
            EncodeOperandModrm(b);
            break;
        case G_186MUL:
        case G_186RMUL: {
            SetOpcodeWord(0x0069);
            SetModrmRegFromOperand(r);
            EncodeOperandModrm(a);
            EmitConstantOperandShort(b, c);
            break;
        }
        case G_PUSHFS: {
            SetOpcodeByte(0x68);
            EmitImmediate(IsConstant(a) && a->c.const_kind == 0 ? RealImage(a) : 0, TypeClass::U4);
            break;
        }
        case G_MOVSX:
        case G_MOVZX: {
            const bool word_source = a != nullptr && IsWordClass(a->type_class);
            if (r != nullptr && IsWordClass(r->type_class) == Is32BitCode()) AppendCodeByte(0x66);
            AppendCodeByte(0x0F);
            SetOpcodeWord(uint16_t((g == G_MOVSX ? 0xBE : 0xB6) + (word_source ? 1 : 0)));
            SetModrmRegFromOperand(r);
            EncodeOperandModrm(a);
            break;
        }
        case G_SIGNEX:
            EncodeSignExtend(ins);
            break;
        case G_REPOP:
            EncodeStringOperation(ins);
            break;
        case G_LOADADDR:
            if (IsFrameMarkerOperand(a)) {
                // The patched form is a record of its own.
                EmitLoadFrameAddressPatched(AddressRegister(r), FrameRegister());
                return;
            }
            if (a != nullptr && a->cls == N_TEMP && GetSlotFrameOffset(a) == 0) {
                SetOpcodeWord(0x0089);
                SetModrmRegField(GetDwordRegisterCode(SlotFrameRegister(a)));
                SetModrmRmRegister(GetDwordRegisterCode(AddressRegister(r)));
            } else {
                SetOpcodeWord(0x008D);
                SetModrmRegField(GetDwordRegisterCode(AddressRegister(r)));
                EncodeOperandModrm(a);
            }
            break;
        case G_SEG_SEG: {
            // PUSH source segment, POP destination segment.
            auto push_pop = [](RegisterSet s, bool push) {
                const uint8_t code = GetSegmentRegisterCode(s & reg::kSegments);
                if (code >= 4) {
                    AppendCodeByte(0x0F);
                    AppendCodeByte(uint8_t((code == 4 ? 0xA0 : 0xA8) + (push ? 0 : 1)));
                } else {
                    AppendCodeByte(uint8_t((push ? 0x06 : 0x07) + 8 * code));
                }
            };
            push_pop(RegsOf(a), true);
            push_pop(RegsOf(r), false);
            break;
        }
        case G_POW2DIV:
            EncodeSignedDivide(ins, false);
            break;
        case G_DIV2:
            EncodeSignedDivide(ins, true);
            break;
        default:
            if (g > G_FXCH || g == G_SLACK_1 || g == G_SLACK_2 || g == G_FRNDINT ||
                g == G_MCOM || g == G_RCOM || g == G_FNEG || g == G_RFNEG || g == G_RCALL ||
                g == G_CCALL || g == G_CJMP || g == G_POW2DIV_286 || g == G_FP_SLACK_7 ||
                g == G_ENTER)
                ReportInternalError(IE_GENERATE_CODE);
            break;
    }
    EndCodeRecord();
    TrackPushDepth(ins);
    if (op >= OP_TST_NE && op <= OP_IF_LAST) EmitBranch(ins);
}

// ---- Checked x87 division

namespace {
constexpr uint32_t IE_CHECKED_FDIV_CLASS = 114;
// Run-time rows: the library's flag and the checking routines.
constexpr uint32_t kChipbugRow = 124, kFdivM32Row = 125, kFdivM64Row = 126,
                   kFdivM32rRow = 127, kFdivM64rRow = 128, kFdivFprRow = 129;
constexpr uint8_t kJe = 4;

bool IsRegisterFdiv(uint8_t g) {
    return g >= G_RRFBIN && g <= G_RNFBIND;
}
bool IsMemoryFdiv(uint8_t g) {
    return g == G_MRFBIN || g == G_MNFBIN;
}

void FixedRecord(std::initializer_list<uint8_t> bytes) {
    BeginCodeRecord(OC_CODE);
    for (uint8_t b : bytes) AppendCodeByte(b);
    EndCodeRecord();
}

void CallRuntimeRow(uint32_t row) {
    QueueCallToLabel(GetRtRoutineLabel(row), false, (cg_options.target_switches & 0x08) != 0, 0);
}

// PUSHF, then TEST BYTE PTR [__chipbug], 1 with DS loaded or SS named as
// the data segment needs.
void EmitChipbugTest() {
    FixedRecord({0x9C});
    proc_frame.push_depth += 4;
    const uint32_t t = cg_options.target_switches;
    const bool load_ds = (t & 0x0400) && (t & 0x0200);
    if (load_ds) {
        FixedRecord({0x1E, 0x50});
        EmitLoadDataSegment(reg::EAX);
    }
    BeginCodeRecord(OC_CODE);
    if ((t & 0x0400) && !load_ds) AppendCodeByte(0x36);
    SetOpcodeWord(0x05F6);
    StageLabelFixup(GetRtRoutineLabel(kChipbugRow), OmfGetConstSegment(), 0, 1);
    StageCodeByte(0x01);
    EndCodeRecord();
    if (load_ds) FixedRecord({0x58, 0x1F});
}

// je L1 (its class says no near form, so it is made short); the checked
// path comes next, then L1: the division as selected; L2:.
LabelHandle* QueueJumpPastCheck() {
    LabelHandle* plain = MakeCodeLabel();
    CodeRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.size = GetBranchSize(OC_JCOND, 1);
    rec.cls = OC_JCOND | OC_SHORT;
    rec.length = kJcondRecordLength;
    SetRecordLabel(&rec, plain);
    SetRecordWord(&rec, 12, kJe);
    AppendQueueEntry(&rec);
    return plain;
}

void EmitPlainPath(Instruction* ins, LabelHandle* plain) {
    LabelHandle* done = MakeCodeLabel();
    QueueJump(done);
    QueueLabel(plain, 1);
    EncodeAsSelected(ins);
    QueueLabel(done, 1);
    QueueLabelDone(plain);
    QueueLabelDone(done);
}

void EmitPopFlags() {
    FixedRecord({0x9D});
    proc_frame.push_depth -= 4;
}

// The descriptor "__fdiv_fpr" reads from EAX: bit 0 popping, bit 1
// reversed, bit 2 result to ST(i), ST(i)'s index in bits 3-5.
uint32_t FdivDescriptor(uint8_t g, uint8_t i) {
    uint32_t bits = 0;
    switch (g) {
        case G_RRFBIN: bits = 2; break;
        case G_RNFBIN: bits = 0; break;
        case G_RRFBINP: bits = 7; break;
        case G_RNFBINP: bits = 5; break;
        case G_RRFBIND: bits = 6; break;
        case G_RNFBIND: bits = 4; break;
        default: break;
    }
    return bits + 8u * i;
}

void PushDword(const OperandName* m, int32_t extra) {
    BeginCodeRecord(OC_CODE);
    SetOpcodeWord(0x30FF);  // PUSH r/m32
    EncodeOperandModrmDisplaced(m, extra);
    EndCodeRecord();
    proc_frame.push_depth += 4;
}
}  // namespace

void EncodeCheckedFdiv(Instruction* ins) {
    const uint8_t g = ins->u.gen_table != nullptr ? ins->u.gen_table->generate : uint8_t(G_NO);
    if (IsRegisterFdiv(g))
        EncodeCheckedFdivRegister(ins);
    else if (IsMemoryFdiv(g))
        EncodeCheckedFdivMemory(ins);
    else
        EncodeAsSelected(ins);  // not an FDIV: nothing to check
}

void EncodeCheckedFdivRegister(Instruction* ins) {
    const uint8_t g = ins->u.gen_table->generate;
    EmitChipbugTest();
    LabelHandle* plain = QueueJumpPastCheck();
    FixedRecord({0x50});
    BeginCodeRecord(OC_CODE);
    SetOpcodeByte(0xB8);
    StageImmediateBytes(int32_t(FdivDescriptor(g, OtherStackIndex(ins))), TypeClass::U4);
    EndCodeRecord();
    CallRuntimeRow(kFdivFprRow);
    FixedRecord({0x58});
    EmitPlainPath(ins, plain);
    EmitPopFlags();
}

void EncodeCheckedFdivMemory(Instruction* ins) {
    const OperandName* m = MemoryOperandOf(ins);
    const bool reversed = ins->u.gen_table->generate == G_MRFBIN;
    const TypeClass c = m != nullptr ? m->type_class : TypeClass::XX;
    if (c != TypeClass::FS && c != TypeClass::FD) {
        ReportInternalError(IE_CHECKED_FDIV_CLASS);
        EncodeAsSelected(ins);
        return;
    }
    EmitChipbugTest();
    LabelHandle* plain = QueueJumpPastCheck();
    // The operand goes on the stack, high dword first; the routine takes
    // it off.
    if (c == TypeClass::FD) PushDword(m, 4);
    PushDword(m, 0);
    if (c == TypeClass::FS)
        CallRuntimeRow(reversed ? kFdivM32rRow : kFdivM32Row);
    else
        CallRuntimeRow(reversed ? kFdivM64rRow : kFdivM64Row);
    proc_frame.push_depth -= c == TypeClass::FD ? 8 : 4;
    EmitPlainPath(ins, plain);
    EmitPopFlags();
}
