// The instruction encoder: an instruction with its selected entry becomes
// one code record (prefixes, opcode, ModRM, SIB, displacement, immediate,
// fix-up escapes), appended to the object-code queue.  The opcode rows are
// data (encoder_opcodes.def); the generate code picks the form.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

// Internal errors of the encoder.
inline constexpr uint32_t IE_SEGMENT_OPERAND = 27;
inline constexpr uint32_t IE_GENERATE_CODE = 28;
inline constexpr uint32_t IE_X87_CLASS = 29;
inline constexpr uint32_t IE_REGISTER_CODE = 31;
inline constexpr uint32_t IE_SEGMENT_CODE = 32;
inline constexpr uint32_t IE_DWORD_REGISTER = 33;
inline constexpr uint32_t IE_NO_SYMBOL = 35;
inline constexpr uint32_t IE_CONSTANT_KIND = 45;
inline constexpr uint32_t IE_ADDRESS_FORM = 79;

// Opcode row flags.
inline constexpr uint8_t OPC_BYTE = 0x01;
inline constexpr uint8_t OPC_WIDTH = 0x02;
inline constexpr uint8_t OPC_SIGNED = 0x04;
inline constexpr uint8_t OPC_SPECIAL = 0x08;

struct OpcodeTableRow {
    uint8_t first;   // the first generate code of the row
    uint8_t stride;  // 0 ends the table
    uint8_t flags;
    uint8_t operation_count;
    uint8_t operations[12];
    uint8_t entry_count;
    uint16_t entries[64];
};
const OpcodeTableRow* GetOpcodeTable();

void EncodeInstruction(Instruction* ins);
// The instruction by its selected entry alone: what the checked division
// puts on its plain path.
void EncodeAsSelected(Instruction* ins);
// The checked division (an FDIV while the Pentium division check is on):
// a test of the run-time library's flag, the run-time routine when it is
// set, else the division as selected.
void EncodeCheckedFdiv(Instruction* ins);
void EncodeCheckedFdivRegister(Instruction* ins);
void EncodeCheckedFdivMemory(Instruction* ins);
void SetOpcodeForInstruction(Instruction* ins, uint8_t generate);

// ---- Registers
uint8_t GetRegisterCode(RegisterSet set);
uint8_t GetDwordRegisterCode(RegisterSet set);
uint8_t GetSegmentRegisterCode(RegisterSet set);
uint8_t GetX87StackIndex(RegisterSet set);

// ---- ModRM helpers (they OR into the staged bytes)
void SetModrmRegFromOperand(const OperandName* operand);
void SetModrmRegField(uint8_t code);
void SetModrmRmFromOperand(const OperandName* operand);
void SetModrmRmRegister(uint8_t code);
void OrOperandRegisterIntoOpcode(const OperandName* operand);
void OrRegisterIntoOpcode(uint8_t code);
void SetModrmSegRegFromOperand(const OperandName* operand);
void SetX87RegisterInModrm(uint8_t i);
void EncodeOperandModrm(const OperandName* operand);
// The same with `extra` added to the displacement (the next dword of it).
void EncodeOperandModrmDisplaced(const OperandName* operand, int32_t extra);
// base and index are register sets (0 none), scale a shift count; the
// symbol, when given, is a memory name whose address is added.
void EncodeAddress(RegisterSet base, RegisterSet index, uint8_t scale, int32_t displacement,
                   const OperandName* symbol, bool swap_ebp_base = false);
void EncodeMemoryOperand(const OperandName* operand);
void EmitAddressFixup(const OperandName* operand, int32_t offset);

// ---- Immediates
void StageImmediateBytes(int32_t value, TypeClass type_class);
void EmitImmediate(int32_t value, TypeClass type_class);
void EmitConstantOperand(const OperandName* constant, TypeClass type_class);
void EmitConstantOperandShort(const OperandName* constant, TypeClass type_class);
void EmitConstantOperandSized(const OperandName* constant, TypeClass type_class, uint8_t opcode);
void EmitImmediateForOperation(int32_t value, TypeClass type_class, uint8_t opcode);
void EmitAddressConstant(const OperandName* constant, TypeClass type_class);

// ---- Prefixes and opcode bits
// 0x66 for a register whose width is not the code segment's; answers the
// register's width.
int EmitOperandSizePrefixFor(RegisterSet set);
void EmitSegmentPrefix(RegisterSet segment, bool address_uses_ebp);
bool CanWidenWordOperation(const Instruction* ins);
void SetOpcodeWidthBit(TypeClass type_class);
void SetX87OperandSizeBits(TypeClass type_class);
void EncodeLeaArithmetic(Instruction* ins);

// What the encoder asks of frame layout and stack adjustment.
int32_t GetSlotFrameOffset(const OperandName* temp);
bool IsEspFrameName(const OperandName* name);
bool IsFrameMarkerOperand(const OperandName* operand);
void TrackPushDepth(const Instruction* ins);
