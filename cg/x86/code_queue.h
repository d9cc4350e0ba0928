// The object-code queue: every record of code for a code segment (encoded
// instructions, labels, jumps, calls, returns, inline data, line and debug
// marks) waits here between the encoder and the object writer, so that the
// peephole rules can rewrite its newest and oldest records.  Records leave
// from the oldest end through WriteQueueRecord.
//
// A record is a three-byte header (size, class, length) and its payload.
// Fields that name a label or an entry are 32-bit handles (LabelId, entry
// ids), so records keep their sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cg/cg_records.h"
#include "cg/x86/code_record.h"
#include "cg/name_tables.h"

inline constexpr uint8_t kLabelRecordLength = 12;  // OC_LABEL, OC_LREF, OC_CALL, OC_JMP, OC_RET
inline constexpr uint8_t kJcondRecordLength = 16;
inline constexpr uint8_t kMaxQueuedDataBytes = 128;
// Records up to this length live in pooled entries.
inline constexpr uint8_t kPooledRecordLength = 15;

struct QueueEntry {
    QueueEntry* prev;      // toward the oldest
    QueueEntry* next;      // toward the newest
    QueueEntry* ref_prev;  // the previous reference to the same label (word +4 links on)
    uint32_t id;           // the handle record fields keep
    CodeRecord rec;        // only `rec.length` bytes are allocated
};

// ---- Record fields
uint8_t EntryClass(const QueueEntry* entry);      // 0 for none
LabelHandle* RecordLabel(const CodeRecord* rec);  // the label at +8
void SetRecordLabel(CodeRecord* rec, LabelHandle* label);
QueueEntry* QueueEntryFromId(uint32_t id);
bool IsLabelReferenceClass(uint8_t cls);  // OC_LREF, OC_CALL, OC_JCOND, OC_JMP

// ---- Queue state
extern QueueEntry* cq_head;
extern QueueEntry* cq_tail;
extern uint32_t cq_count;
extern bool cq_changed;
extern QueueEntry* cq_return_list;
// The address at which the last UNIQUE label was defined (-1 none).
extern int64_t cq_last_unique_address;

// ---- Producers
void QueueLabel(LabelHandle* label, uint32_t alignment);
void QueueLabelEntry(uint8_t cls, uint8_t size, LabelHandle* label);
uint8_t GetBranchSize(uint8_t cls, int form);
void QueueJump(LabelHandle* label);
void QueueCallToLabel(LabelHandle* label, bool full_far_form, bool far, uint8_t extra_class_bits);
void QueueReturn(uint32_t pop_count, bool far, bool interrupt);
void QueueSourceLine(uint32_t line, bool at_label);
void QueueLabelDone(LabelHandle* label);
void QueueSelectTableMark(bool starts);
void QueueDataBytes(const uint8_t* bytes, uint32_t n, uint8_t cls);
void QueueByteData(const uint8_t* bytes, uint32_t n);
void QueueInlineData(const uint8_t* bytes, uint32_t n);
void QueueDebugMark(uint8_t kind, uint32_t record);

// ---- Queue operations
void InitCodeQueue();
void AppendQueueEntry(const CodeRecord* rec);
void EmitOldestQueueEntry();
void FlushCodeQueue();
void FlushCodeQueueAtRoutineEnd();
void FlushCodeQueueAtStop();
bool ShrinkCodeQueue(uint32_t bytes);
QueueEntry* AllocQueueEntry(const CodeRecord* rec);
void FreeQueueEntry(QueueEntry* entry);
bool ReleaseQueueEntryFreeList();
void InsertQueueEntryAfter(QueueEntry* entry, QueueEntry* after);
void UnlinkQueueEntry(QueueEntry* entry);
void LinkNewQueueEntry(QueueEntry* entry, QueueEntry* after);
void DeferQueueEntry(QueueEntry* entry);
void FreeDeferredQueueEntries();
QueueEntry* KillQueueEntry(QueueEntry* entry);
QueueEntry* PreviousQueueEntry(QueueEntry* entry);
QueueEntry* NextQueueEntry(QueueEntry* entry);
uint8_t ClassOfPreviousEntry(QueueEntry* entry);
uint8_t ClassOfNextEntry(QueueEntry* entry);
QueueEntry* SkipDeadEntries(QueueEntry* entry);
// Pushes / removes a referring entry on its label's reference list.
void AddLabelReference(QueueEntry* entry, LabelHandle* label);
void RemoveLabelReference(QueueEntry* entry, LabelHandle* label);
// The next referring entry of a label's list.
QueueEntry* NextLabelReference(const QueueEntry* entry);
// The queue limit (tests lower it); append writes out while count reaches it.
void SetCodeQueueLimit(uint32_t limit);
// The queue's dump: "--------<Queue>-------" and one line per entry.
void DumpCodeQueue();
std::string DumpCodeQueueText();

// ---- Label bookkeeping
void SuspendOomRecovery();
uint32_t ResumeOomRecovery(uint32_t value);
void SetLabelAddress(LabelHandle* label, int32_t addr);
void ClearLabelLink(LabelHandle* label);
void SetLabelSymbol(LabelHandle* label, uintptr_t sym);
void MarkLabelKeep(LabelHandle* label);
void MarkLabelCondemned(LabelHandle* label);
void MarkLabelDone(LabelHandle* label);
void QueueAllLabelsDone();
LabelHandle* ReleaseLabel(LabelHandle* label);
void FreeAllLabels();
void MarkDefinedLabels();
void ResetLabelsForObject();
void ReleaseLabelIfUnused(LabelHandle* label);
void DropDeadLabelsOfEntry(QueueEntry* entry);
void FreeLabel(LabelHandle* label);
bool IsLabelUnused(const LabelHandle* label);  // no references, not placed

// ---- The peephole rules run on the queue
void OptimizeQueueTail();
void OptimizeQueueHead();
bool OptimizeLabelEntry(QueueEntry* entry);
bool DeleteDeadCodeAfter(QueueEntry* entry);
void MoveReference(QueueEntry* reference, LabelHandle* label);
void MergeLabelEntries(QueueEntry* a, QueueEntry* b);
LabelHandle* PlaceLabelAfterEntry(QueueEntry* entry, uint8_t alignment);
QueueEntry* InsertJumpAfterEntry(QueueEntry* entry, LabelHandle* label);
bool SameQueueRecords(const CodeRecord* a, const CodeRecord* b);
// The peephole option: on unless optimisation is off.
bool IsPeepholeOn();
// After a kill: the entry the optimiser looks at again.
void ReexamineAfterKill(QueueEntry* before);

// ---- Jump spans
bool IsLabelWithinShortReach(LabelHandle* label, QueueEntry** blocker, QueueEntry** bridge);
bool IsJumpToCurrentLabel(const QueueEntry* entry);
void TryShortenJump();
bool SpanToLabelIfShort();
void BridgeJump(QueueEntry* blocker, QueueEntry* bridge);
void MakeHeadShort();
void RedirectCurrentLabel(LabelHandle* target);
void WriteJumpRecord(const CodeRecord* rec);
void WriteShortJumpDisplacement(LabelHandle* label);
void WriteJumpTarget(LabelHandle* label, int kind, bool self_relative, uint8_t class_bits);
uint8_t ReverseCondition(uint8_t cc);
// The writer's fix-up to a run-time routine, by its name (an external made
// on first use in the module).
void OmfFixupToRuntimeRoutine(uint32_t routine, int kind);
void OmfFixupToRuntimeRoutineRel(uint32_t routine, int kind, bool self_relative);
