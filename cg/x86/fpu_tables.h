// The x87 generate entries and the walk that gives every floating
// instruction its concrete stack form once stack positions are known,
// inserting the loads, stores and exchanges the stack discipline needs.
#pragma once

#include <cstdint>
#include <string>

#include "cg/cg_records.h"

struct SelectionEntry;

inline constexpr int kFpuEntryCount = 44;
enum FpuEntry : uint8_t {
    FE_NO = 0,
    FE_RRFBIN = 1,
    FE_RNFBIN = 4,
    FE_RRFBINP = 7,
    FE_RNFBINP = 10,
    FE_RRFBIND = 13,
    FE_RNFBIND = 16,
    FE_MRFBIN = 19,
    FE_MNFBIN = 22,
    FE_MFLD = 25,
    FE_RFLD = 26,
    FE_MFST = 27,
    FE_MFST_UNCHANGED = 28,
    FE_RFST = 29,
    FE_FCHS = 30,
    FE_FMATH = 31,
    FE_IFUNC = 32,
    FE_FCHOP = 33,
    FE_FLDZ = 34,
    FE_FLD1 = 35,
    FE_FCOMPP = 36,
    FE_MCOMP = 37,
    FE_RCOMP = 38,
    FE_MFSTNP = 39,
    FE_RFSTNP = 40,
    FE_FWAIT = 41,
    FE_FXCH = 42,
    FE_SUBESP = 43,
};

const SelectionEntry* FpuGenerateEntry(int index);
uint32_t InitFpuGenerateTables();

// Services of the processor rewrites.
void SetRegisterLoadEntry(Instruction* ins);
void SetRegisterStoreEntry(Instruction* ins);
void MakeStoreNonPopping(Instruction* ins);
void MakeBinaryRegisterForm(Instruction* ins);
Instruction* MakeFwait();
bool IsStackMapStore(const Instruction* ins);

// Insertion helpers of the walk.
Instruction* InsertStackLoad(Instruction* ins, int kind, OperandName* operand);
void LoadOperandToTop(Instruction* ins, int kind, int index);
Instruction* InsertStackStore(Instruction* ins, OperandName* operand, int kind);
void ResultToTop(Instruction* ins);
Instruction* InsertFxchBefore(Instruction* ins, int i);
Instruction* InsertFxchAfter(Instruction* ins, int i);
// x87 level 1 and below, or sizes favoured: a floating function is a call.
bool UsesFmathFor(uint8_t opcode);

// The stack form of an x87 instruction as the dumps print it.
std::string DumpFpuStackForm(const Instruction* ins);
