// Operand names: one shared record per distinct constant, piece of memory,
// temporary, register set or indexed address, made by lookup-or-create so
// that operands compare by pointer.  Names live until the routine ends.
#pragma once

#include <cstdint>
#include <vector>

#include "cg/cg_records.h"

void InitOperandNames();
void ResetOperandNames();
void FreeAllOperandNames();
void FreeOperandName(OperandName* name);
bool ReleaseOperandNameFreeLists();
OperandName* OperandNameList(NameClass cls);
// Restores a list head saved by an enclosing routine.
void SetOperandNameList(NameClass cls, OperandName* head);

OperandName* AllocOperandName(NameClass cls, TypeClass type_class, int32_t size);
// Takes the value; frees it when an existing name is returned.
OperandName* MakeConstName(DecimalValue* value);
OperandName* MakeIntConstName(int32_t value);
OperandName* MakeInt32ConstName(int32_t value);
OperandName* MakeUint32ConstName(uint32_t value);
OperandName* MakeInt64ConstName(uint32_t low, uint32_t high);
OperandName* MakeUint64ConstName(uint32_t low, uint32_t high);
OperandName* MakeAddrConstName(uintptr_t base, uintptr_t symbol, uint8_t kind,
                               TypeClass type_class);
BinaryForm* GetConstBinaryForm(OperandName* constant, TypeClass type_class);
OperandName* MakeMemNameSized(uintptr_t symbol, int32_t offset, uint8_t mem_class,
                              TypeClass type_class, int32_t size);
OperandName* MakeMemName(uintptr_t symbol, int32_t offset, uint8_t mem_class, TypeClass type_class);
// One name of each object that memory names share (each such object's
// names form a ring).
const std::vector<OperandName*>& MemoryNameRings();
OperandName* AllocTempName(TypeClass type_class, int32_t size);
OperandName* AllocTemp(TypeClass type_class);
OperandName* MakeTempPartSized(OperandName* temp, int32_t offset, TypeClass type_class,
                               int32_t size);
OperandName* MakeTempPart(OperandName* temp, int32_t offset, TypeClass type_class);
OperandName* MakeSymbolTempSized(SymbolRef symbol, TypeClass type_class, int32_t size);
OperandName* MakeSymbolTemp(SymbolRef symbol, TypeClass type_class);
OperandName* FindMasterTemp(OperandName* temp);
OperandName* MakeRegName(RegisterSet regs);
OperandName* MakeIndexNameFull(OperandName* index, OperandName* base, int32_t offset,
                               TypeClass type_class, int32_t size, uint8_t scale, uint16_t x_flags);
OperandName* MakeIndexNameSized(OperandName* index, OperandName* base, int32_t offset,
                                TypeClass type_class, int32_t size);
OperandName* MakeIndexName(OperandName* index, OperandName* base, int32_t offset,
                           TypeClass type_class);
void SetNameTypeClass(OperandName* name, TypeClass type_class, int32_t size);
// The 32-bit handle of a name recorded with the front end (an even value).
uint32_t SymbolTempHandle(OperandName* name);
OperandName* SymbolTempFromHandle(uint32_t handle);
