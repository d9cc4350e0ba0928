// Jump spans: a jump waits in the queue in its near form; at the head,
// just before it is written, it becomes short when its target lies within
// a signed-byte displacement, or is bridged through another jump.  Then the
// bytes of the chosen form are written with their fix-ups.
//
//   jcc L (no near form, L out of reach)  ->  jncc skip; R: jmp L; skip:
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/rt_routines.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

namespace {

// The label of the jump now at the head.
LabelHandle* current_label = nullptr;

// Both limits are counted from the first byte of a 2-byte short jump. Backwards, a label 126 bytes
// before it gives a displacement of -126 - 2 = -128, the lowest a signed byte holds. Forwards, the
// running sum includes the jump's own 2 bytes, so 127 allows a displacement of at most 125.
constexpr int32_t kShortForward = 127;
constexpr int32_t kShortBackward = 126;

bool Is32BitCode() {
    return (cg_options.target_switches & 0x0800) != 0;
}

int ProcessorLevel() {
    return cg_options.processor & 0x0F;
}

// The offsets written by WriteJumpTarget are 4 bytes wide in either mode, so in a 16-bit segment
// the operand-size prefix is needed for the processor to read the whole field.
void EmitSizePrefix() {
    if (!Is32BitCode()) OmfEmitByte(0x66);
}

void EmitZeroField(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) OmfEmitByte(0);
}

// The sym field is a host symbol only when the label is neither a run-time routine nor a common
// import; for those it is a number for another kind of fix-up. Both tests must therefore come
// before the host is asked for attributes.
bool IsLinkVisibleLabel(const LabelHandle* label) {
    return label->sym != 0 && !IsRuntimeLabel(label) && !IsCommonImportLabel(label) &&
           IsSymbolLinkVisible(HostSymbolAttributes(static_cast<SymbolRef>(label->sym)));
}

}  // namespace

// Paired conditions differ in the lowest bit of the code: 4 (equal) becomes 5 (not equal), and 5
// becomes 4 again.
uint8_t ReverseCondition(uint8_t cc) {
    return static_cast<uint8_t>(cc ^ 1);
}

// On a forward miss, blocker and bridge name the last suitable entries whose ends still lie within
// reach, since the sum is tested before either is recorded. On the early returns and for a label
// already written, both stay null, so a caller must be ready for that.
bool IsLabelWithinShortReach(LabelHandle* label, QueueEntry** blocker, QueueEntry** bridge) {
    *blocker = nullptr;
    *bridge = nullptr;
    if (label->flags2 & LABEL_DEFINED_AT_RESET) return false;
    if (label->addr == -1) {
        // Set when an earlier jump found the label in reach. The head has since moved towards the
        // label, so the scan is not repeated.
        if (label->flags & LABEL_SHORT_REACH) return true;
        int32_t sum = 2;  // the short jump itself
        for (QueueEntry* e = NextQueueEntry(cq_head); e != nullptr; e = NextQueueEntry(e)) {
            uint8_t cls = EntryClass(e);
            sum += e->rec.size;  // a label's alignment mask: the most padding it takes
            if (sum > kShortForward) return false;
            if (e == label->ins) return true;
            if (cls == OC_JMP && RecordLabel(&e->rec) == label) *bridge = e;
            if (cls >= OC_JMP) *blocker = e;
        }
        return false;
    }
    return static_cast<int64_t>(OmfGetLocation()) - label->addr <= kShortBackward;
}

bool IsJumpToCurrentLabel(const QueueEntry* entry) {
    return EntryClass(entry) == OC_JMP && RecordLabel(&entry->rec) == current_label;
}

// A label has at most one redirect, a nearer place from which control still arrives at it. The
// link and the flag are cleared before the old target may be released, so current_label is not
// left pointing at a freed label. Null just drops the redirect; passing the same target again
// keeps it without a release.
void RedirectCurrentLabel(LabelHandle* target) {
    LabelHandle* old = current_label->redir;
    current_label->redir = nullptr;
    if (old != nullptr && old != target) {
        old->flags &= static_cast<uint8_t>(~LABEL_REDIR);
        ReleaseLabelIfUnused(old);
    }
    if (target != nullptr) {
        target->flags |= LABEL_REDIR;
        current_label->redir = target;
    }
}

void MakeHeadShort() {
    QueueEntry* head = cq_head;
    uint8_t cls = EntryClass(head);
    head->rec.size = GetBranchSize(cls, 0);
    // Apart from the class itself only OC_FLOATING survives, so the far and short bits are gone
    // from the head. WriteJumpRecord later picks the form by size.
    head->rec.cls = static_cast<uint8_t>(cls | (head->rec.cls & OC_FLOATING));
    LabelHandle* label = RecordLabel(&head->rec);
    if (label != nullptr && label->ins != nullptr) label->ins->rec.cls |= OC_SHORT;
}

bool SpanToLabelIfShort() {
    if (!IsPeepholeOn()) return false;
    LabelHandle* target = current_label->redir;
    if (target == nullptr) return false;
    // A redirect still in the queue was placed within reach of an earlier head, so it is accepted
    // without measuring.
    if (target->addr == -1) return true;
    uint32_t location = OmfGetLocation();
    // Here the head is itself the jump that the redirect names. Using the redirect would make it
    // jump to its own first byte for ever. The link is kept, because later jumps can still go back
    // to it.
    if (static_cast<uint32_t>(target->addr) == location) return false;
    if (static_cast<int64_t>(location) - target->addr > kShortBackward) {
        RedirectCurrentLabel(nullptr);
        return false;
    }
    return true;
}

// Gives an out-of-reach head a nearby target, trying in turn a queued jump to the same label, an
// existing redirect, a new jump after the blocker, and last a reversed condition over a new jump.
// It relies on current_label being the head's label, and leaves the size to MakeHeadShort.
void BridgeJump(QueueEntry* blocker, QueueEntry* bridge) {
    QueueEntry* head = cq_head;
    LabelHandle* label = current_label;
    if (bridge != nullptr && IsPeepholeOn()) {
        // Jump short to the jump to L further on: L's way goes through it.
        RedirectCurrentLabel(PlaceLabelAfterEntry(bridge->prev, 0));
    } else if (!SpanToLabelIfShort()) {
        if (blocker == nullptr || !IsPeepholeOn()) {
            // jncc skip; R: jmp L; skip:
            SetRecordWord(&head->rec, 12,
                          ReverseCondition(static_cast<uint8_t>(GetRecordWord(&head->rec, 12))));
            QueueEntry* jump = InsertJumpAfterEntry(head, label);
            LabelHandle* skip = PlaceLabelAfterEntry(jump, 0);
            // Placed straight after the head, R lands in front of the new jump, so later jumps to
            // L can use that jump too.
            RedirectCurrentLabel(PlaceLabelAfterEntry(head, 0));
            MoveReference(head, skip);
            // The head now goes to skip under the reversed condition. Falling through to the last
            // statement would send it to R, and so to L in just the wrong cases.
            return;
        }
        // After the blocker no code falls through: a jump to L fits there.
        InsertJumpAfterEntry(blocker, label);
        RedirectCurrentLabel(PlaceLabelAfterEntry(blocker, 0));
    }
    if (label->redir != nullptr) MoveReference(head, label->redir);
}

void TryShortenJump() {
    QueueEntry* head = cq_head;
    LabelHandle* label = RecordLabel(&head->rec);
    if (label == nullptr) return;
    // Must be set before any redirect is touched: RedirectCurrentLabel and SpanToLabelIfShort work
    // on this variable, not on a parameter.
    current_label = label;
    QueueEntry* blocker;
    QueueEntry* bridge;
    if (IsLabelWithinShortReach(label, &blocker, &bridge)) {
        label->flags |= LABEL_SHORT_REACH;
        RedirectCurrentLabel(nullptr);
        MakeHeadShort();
        return;
    }
    // On a conditional jump OC_SHORT means that no near form may be used, so from here on some
    // short target has to be found.
    if (EntryClass(head) == OC_JCOND && (head->rec.cls & OC_SHORT)) {
        QueueEntry* next = NextQueueEntry(head);
        LabelHandle* other = EntryClass(next) == OC_JMP && !(next->rec.cls & OC_FAR)
                                 ? RecordLabel(&next->rec)
                                 : nullptr;
        QueueEntry* b2;
        QueueEntry* br2;
        if (other != nullptr && other != label && IsLabelWithinShortReach(other, &b2, &br2)) {
            // jcc L; jmp M  ->  jncc M; jmp L
            uint8_t kept = label->flags & LABEL_KEEP;
            // The flag is held on L while both references move, then put back to its former state,
            // so a label that carried it before does not lose it.
            label->flags |= LABEL_KEEP;
            SetRecordWord(&head->rec, 12,
                          ReverseCondition(static_cast<uint8_t>(GetRecordWord(&head->rec, 12))));
            MoveReference(next, label);
            MoveReference(head, other);
            label->flags = static_cast<uint8_t>((label->flags & ~LABEL_KEEP) | kept);
            other->flags |= LABEL_SHORT_REACH;
        } else {
            BridgeJump(blocker, bridge);
        }
        MakeHeadShort();
        return;
    }
    // A near jump would work as it stands. Going through the redirect costs a second jump at run
    // time for fewer bytes, hence the size_speed condition.
    if (cg_options.size_speed > 50 && SpanToLabelIfShort()) {
        MoveReference(head, label->redir);
        MakeHeadShort();
    }
}

// ---- writing

void WriteShortJumpDisplacement(LabelHandle* label) {
    // The opcode is already out, so location is that of the displacement byte, and the processor
    // counts from the byte after it. With the field at 0x21 and the label at 0x10 the result is
    // 0x10 - 0x21 - 1 = -18, written as 0xEE.
    uint32_t location = OmfGetLocation();
    if (label->addr != -1) {
        OmfEmitByte(static_cast<uint8_t>(label->addr - static_cast<int64_t>(location) - 1));
        return;
    }
    // The label's address is unknown, so the byte holds the rest of the sum and the address is
    // still to be added. The reference is recorded before the byte goes out, while the location is
    // still that of the field.
    OmfAddLabelRef(label, 1);
    OmfEmitByte(static_cast<uint8_t>(0 - location - 1));
}

void WriteJumpTarget(LabelHandle* label, int kind, bool self_relative, uint8_t) {
    bool far = kind == 3;
    uint32_t field = far ? 6 : 4;
    if (IsRuntimeLabel(label)) {
        OmfFixupToRuntimeRoutineRel(static_cast<uint32_t>(label->sym), kind, self_relative);
        EmitZeroField(field);
    } else if (IsCommonImportLabel(label)) {
        // A far target is 16:32 whatever names it.
        OmfFixupToExternal(static_cast<uint32_t>(label->sym), kind, self_relative);
        EmitZeroField(field);
    } else if (IsLinkVisibleLabel(label)) {
        OmfFixupToSymbol(static_cast<SymbolRef>(label->sym), kind, self_relative);
        EmitZeroField(field);
    } else if (!far) {
        uint32_t location = OmfGetLocation();
        int64_t addr = label->addr;
        if (addr == -1) {
            OmfAddLabelRef(label, 5);
            addr = 0;
        }
        OmfEmitDword(static_cast<uint32_t>(addr - location - 4));
    } else {
        // A far target inside this segment is an absolute offset followed by a 2-byte selector
        // that the linker supplies. The other far branches reserve the same 6 bytes in one go.
        if (label->addr == -1) {
            OmfAddLabelRef(label, 4);
            OmfEmitDword(0);
        } else {
            OmfEmitDword(static_cast<uint32_t>(label->addr));
        }
        OmfFixupToSegment(OmfGetCurrentSegment(), 2, false);
        OmfEmitWord(0);
    }
}

void WriteJumpRecord(const CodeRecord* rec) {
    uint8_t cls = RecordClass(rec);
    LabelHandle* label = RecordLabel(rec);
    if (label == nullptr) return;
    if (cls == OC_JCOND) {
        uint8_t cc = static_cast<uint8_t>(GetRecordWord(rec, 12) & 0x0F);
        // The record's size selects the form: whatever is not the near size is written as a short
        // jump, so the size must be final before this call.
        if (rec->size != GetBranchSize(OC_JCOND, 1)) {
            OmfEmitByte(static_cast<uint8_t>(0x70 + cc));
            WriteShortJumpDisplacement(label);
        } else if (ProcessorLevel() >= 3) {
            EmitSizePrefix();
            OmfEmitByte(0x0F);
            OmfEmitByte(static_cast<uint8_t>(0x80 + cc));
            WriteJumpTarget(label, 1, true, rec->cls);
        } else {
            // No near jcc: a short jump over a near jump.
            OmfEmitByte(static_cast<uint8_t>(0x70 + ReverseCondition(cc)));
            // The displacement equals the length of the near jump that follows, so the reversed
            // condition lands just behind it. That length has to include the size prefix when one
            // is written.
            OmfEmitByte(GetBranchSize(OC_JMP, 1));
            EmitSizePrefix();
            OmfEmitByte(0xE9);
            WriteJumpTarget(label, 1, true, rec->cls);
        }
    } else if (cls == OC_JMP) {
        if (rec->cls & OC_FAR) {
            EmitSizePrefix();
            OmfEmitByte(0xEA);
            WriteJumpTarget(label, 3, false, rec->cls);
        } else if (rec->size != GetBranchSize(OC_JMP, 1)) {
            OmfEmitByte(0xEB);
            WriteShortJumpDisplacement(label);
        } else {
            EmitSizePrefix();
            OmfEmitByte(0xE9);
            WriteJumpTarget(label, 1, true, rec->cls);
        }
    } else if (cls == OC_CALL) {
        bool far = (rec->cls & OC_FAR) != 0;
        // The callee returns far and pops CS as well as the offset. Within one segment, pushing CS
        // first leaves the same stack image as a far call, without a segment fix-up.
        if (far && rec->size == GetBranchSize(OC_CALL, 2)) {
            OmfEmitByte(0x0E);  // PUSH CS, then the near call
            far = false;
        }
        EmitSizePrefix();
        if (far) {
            OmfEmitByte(0x9A);
            WriteJumpTarget(label, 3, false, rec->cls);
        } else {
            OmfEmitByte(0xE8);
            WriteJumpTarget(label, 1, true, rec->cls);
        }
    }
}

// ---- run-time routines as externals

