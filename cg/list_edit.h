// Editing instruction rings after the blocks are built, keeping the
// instruction numbers increasing and the source lines with the code; a
// last-in-first-out work list; the sort of singly linked lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cg/cg_records.h"

void InsertInstructionBefore(Instruction* existing, Instruction* ins);
void InsertInstructionAfter(Instruction* existing, Instruction* ins);
void ReplaceInstruction(Instruction* old_ins, Instruction* ins);
void UnlinkInstruction(Instruction* ins);
int32_t RenumberInstructions();
void RenumberFrom(Instruction* ins);
uint32_t CountBlockInstructions(const BasicBlock* block);
void ClearInstructionFlags(uint8_t bits);

struct WorkCell {
    WorkCell* next;
    void* item;
};
struct WorkList {
    WorkCell* first;
};
WorkList* NewWorkList();
bool IsWorkListEmpty(const WorkList* list);
void PushWork(WorkList* list, void* item);
void* PopWork(WorkList* list);
void FreeWorkList(WorkList* list);

using SortBefore = bool (*)(const void* a, const void* b);
// Sorts a list linked through the word `link_offset` bytes into each record.
void* SortLinkedList(void* head, size_t link_offset, SortBefore before);
