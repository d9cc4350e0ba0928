// Prologue and epilogue of every frame kind, emitted straight into the
// object-code queue: the standard frame (with the data-segment prologue),
// the compact frame (ENTER or PUSH EBP), ESP frames with or without
// realignment, interrupt and stack-switching entries, 16:16 thunks, and
// routines with no code of their own.
// Requires: allocation and frame layout done.  Invalidates: nothing.
#include "cg/x86/prologue.h"

#include <vector>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/emission.h"
#include "cg/x86/emitters.h"
#include "cg/x86/frame_layout.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

namespace {

using namespace reg;

// Switch word.
constexpr uint32_t kSwLoaddsPlain = 0x100;
constexpr uint32_t kSwOmitFramePointer = 0x100000;
constexpr uint32_t kSwDebugInfo = 0x02000000;
constexpr uint32_t kSwStandardWithCalls = 0x08000000;
constexpr uint32_t kSwRoutineLine = 0x40000000;
constexpr uint32_t kSwNoShrinkWrapOrBias = 0x80000000;
// Target switch word.
constexpr uint32_t kTswFarRuntime = 0x0008;
constexpr uint32_t kTswFarData = 0x0200 | 0x0400;
constexpr uint32_t kTswFar16Offsets = 0x2000;
constexpr uint32_t kTswStandardUnlessFlagged = 0x4000;
constexpr uint32_t kTswStandardWithCalls = 0x20000;
constexpr uint32_t kTswInlineDataSegment = 0x40000;
constexpr uint32_t kTswTiming = 0x200000 | 0x1000000;

constexpr uint32_t kAttrExported = 0x4000;
constexpr uint32_t kAttrNoCode = 0x100000;

// PUSHAD stores eight registers and the prologue then pushes DS, ES, FS and GS, each as a dword: 8
// * 4 + 4 * 4 = 48.
constexpr uint32_t kInterruptPushBytes = 48;

CallConvention& Convention() {
    return routine.proc->state;
}
uint32_t ConventionFlags() {
    return Convention().flags;
}
// The processor word packs two levels: bits 0 to 3 are read here and bits 4 to 6 by X87Level. A
// value of 0x35 gives 5 here and 3 there.
uint8_t ProcessorLevel() {
    return static_cast<uint8_t>(cg_options.processor & 0x0F);
}
uint8_t X87Level() {
    return static_cast<uint8_t>((cg_options.processor >> 4) & 0x07);
}
bool ForSize() {
    return cg_options.size_speed > 50;
}
// CONV_FAR16 is used as the mask of a whole field, so the comparison needs the exact value. A
// plain bit test could also accept a 16:16 routine.
bool IsInterruptRoutine() {
    return (ConventionFlags() & CONV_FAR16) == CONV_INTERRUPT;
}
bool IsLoadds() {
    return (ConventionFlags() & CONV_LOADDS) != 0;
}
// A realigned frame carries FRAME_ON_ESP too but still sets up EBP, so both bits have to be looked
// at to find the frames that run without EBP.
bool IsUnalignedEspFrame() {
    return (proc_frame.frame_flags & (FRAME_ON_ESP | FRAME_REALIGNED)) == FRAME_ON_ESP;
}
bool HasNoCode() {
    return (HostSymbolAttributes(routine.proc->symbol) & kAttrNoCode) != 0;
}
// Rounds up to a whole dword: 0 stays 0, 5 becomes 8 and 8 stays 8.
uint32_t RoundUp4(uint32_t n) {
    return (n + 3) & ~3u;
}
// Reads has_calls, so RoutineHasRealCalls must have run for this routine before the answer means
// anything.
bool WithCallsNeedsStandard() {
    return ((cg_options.target_switches & kTswStandardWithCalls) != 0 ||
            (cg_options.switches & kSwStandardWithCalls) != 0) &&
           proc_frame.has_calls;
}
// A plain far routine (far, not 16:16) that returns.
bool IsPlainFar() {
    return (ConventionFlags() & CONV_FAR16) == CONV_FAR &&
           (ConventionFlags() & CONV_NO_RETURN) == 0;
}
// The plain far routine's frame set-up without the data-segment form.
bool FarUsesPlainFramePrologue() {
    // EmitStandardFrame and EmitStandardReturn both ask this question, so its inputs must not
    // change between them. A different answer at the return would pair one form's prologue with
    // the other form's epilogue.
    uint32_t tsw = cg_options.target_switches;
    return (tsw & kTswStandardWithCalls) != 0 || (tsw & kTswFar16Offsets) == 0 ||
           ((cg_options.switches & kSwLoaddsPlain) != 0 && IsLoadds()) ||
           ((tsw & kTswStandardUnlessFlagged) != 0 &&
            (proc_frame.entry_attributes & (ENTRY_EXPORTED | ENTRY_STANDARD_FRAME)) == 0);
}
// Guards both the push and the pop of DS, which keeps the two balanced.
bool SavesDataSegment() {
    return IsLoadds() && (Convention().reserved & DS) != 0;
}

void PushRegister(RegisterSet r) {
    if (IsSegmentRegisterSet(r))
        EmitPushSegmentRegister(r);
    else
        EmitPushPopRegister(r, true);
}
void PopRegister(RegisterSet r) {
    if (IsSegmentRegisterSet(r))
        EmitPopSegmentRegister(r);
    else
        EmitPushPopRegister(r, false);
}

// FPU registers are dropped because PUSH and POP cannot handle them.
RegisterSet SaveSet() {
    return GetRegistersToSave() & ~kFpu;
}

bool ParamsInEax() {
    return (Convention().used_params & (EAX | kLowBytes)) != 0;
}

// A segment register cannot be loaded from an immediate, so the inline form works through EAX and
// saves it around the load when it may carry a parameter. The push and pop cancel out, so callers
// count no bytes for this step.
void EmitDataSegmentLoad() {
    if ((cg_options.target_switches & kTswInlineDataSegment) != 0) {
        bool keep = ParamsInEax();
        if (keep) EmitPushPopRegister(EAX, true);
        EmitLoadDataSegment(EAX);
        if (keep) EmitPushPopRegister(EAX, false);
    } else {
        EmitRuntimeCall(RT_GETDS, kPoppingCall);
    }
}

// Rounding keeps ESP on a dword boundary. Both hooks ask the host anew, so its answer has to stay
// the same from entry to exit.
uint32_t GetHookAreaSize() {
    HostValue n = HostAuxInfo(0, HostAuxRequest::HookAreaSize);
    return RoundUp4(static_cast<uint32_t>(n));
}

// The area is added to save_bytes because it lies between EBP and the saved registers, and the
// return computes ESP from that distance. A host size of 10 lowers ESP by 12 and counts 12.
void EmitEntryHook() {
    if ((proc_frame.entry_attributes2 & ENTRY2_PRO_HOOK) == 0) return;
    uint32_t n = GetHookAreaSize();
    if (n != 0) EmitSubImmediate(ESP, static_cast<int32_t>(n));
    proc_frame.save_bytes += static_cast<int32_t>(n);
    EmitRuntimeCall(RT_PRO, kPoppingCall);
}

// Runs after the saved registers and DS are popped, when ESP is back at the hook area. The area is
// released after the call, so it still exists while RT_EPI runs.
void EmitExitHook() {
    if ((proc_frame.entry_attributes2 & ENTRY2_EPI_HOOK) == 0) return;
    EmitRuntimeCall(RT_EPI, kPoppingCall);
    uint32_t n = GetHookAreaSize();
    if (n != 0) EmitAddImmediate(ESP, static_cast<int32_t>(n));
}

// A stack-switching entry has already pushed its own patched size, and a second check here would
// overwrite check_patch. The growth check takes precedence: 4096 bytes of locals choose RT_GRO,
// 4095 do not, and a routine in pieces takes it because its size is still unknown.
void EmitStackCheck() {
    if ((proc_frame.entry_attributes & ENTRY_STACK_SWITCH) != 0) return;
    uint32_t code = 0;
    if ((proc_frame.entry_attributes & ENTRY_GROWTH_CHECK) != 0 &&
        (proc_frame.in_pieces || proc_frame.locals_size > 4095))
        code = RT_GRO;
    else if (NeedsStackCheck())
        code = RT_CHK;
    if (code == 0) return;
    // The pushed value is a placeholder that FillFramePlaceholders completes once the frame size
    // is known. The call removes it from the stack, so pushed_bytes is not raised.
    proc_frame.check_patch = EmitPushImmediatePatched();
    EmitRuntimeCall(code, kPoppingCall);
}

// Returns the bytes left on the stack. The caller's DS must be pushed before the new value is
// loaded, or it would be lost. The push takes 4 bytes although the register has 16 bits.
uint32_t EmitSaveAndLoadDataSegment() {
    if (!SavesDataSegment()) return 0;
    EmitPushSegmentRegister(DS);
    EmitDataSegmentLoad();
    return 4;
}

void EmitRestoreDataSegment() {
    if (SavesDataSegment()) EmitPopSegmentRegister(DS);
}

// Saves and restores go through different filters under the same condition. If the condition
// differed between the two sides, the pushes and pops would no longer match.
RegisterSet ShrinkWrapFilter(RegisterSet set, bool saving) {
    if ((cg_options.switches & kSwNoShrinkWrapOrBias) != 0 || !IsUnalignedEspFrame()) return set;
    return saving ? ShrinkWrapSavedRegisters(set) : RemoveMovedSaves(set);
}

// Pushes in the order given by SaveOrderRegister and returns the bytes used, counted after
// filtering: three remaining registers give 12.
uint32_t EmitRegisterSaves(RegisterSet set) {
    set = ShrinkWrapFilter(set, true);
    uint32_t bytes = 0;
    for (int i = 0; i < kSaveOrderCount; ++i) {
        RegisterSet r = SaveOrderRegister(i);
        if ((set & r) == 0) continue;
        PushRegister(r);
        bytes += 4;
    }
    return bytes;
}

void EmitRegisterRestores(RegisterSet set) {
    set = ShrinkWrapFilter(set, false);
    // Walks the save order backwards, since the last register pushed must be the first one popped.
    for (int i = kSaveOrderCount - 1; i >= 0; --i) {
        RegisterSet r = SaveOrderRegister(i);
        if ((set & r) != 0) PopRegister(r);
    }
}

void EmitTouchIfAsked() {
    if ((proc_frame.entry_attributes2 & ENTRY2_TOUCH_STACK) != 0) EmitStackTouch(EAX, false);
}

void EmitFrameAllocation() {
    // The rounded size is stored back because the epilogue and the placeholders read it later.
    // Locals of 13 bytes become 16, so what is released matches what was allocated.
    proc_frame.locals_size = RoundUp4(proc_frame.locals_size);
    uint32_t size = proc_frame.locals_size;
    if (proc_frame.in_pieces) {
        // The final size is not known yet, so SUB gets a placeholder and size_patch remembers
        // where to fill it in.
        proc_frame.size_patch = EmitSubImmediatePatched(ESP);
        EmitTouchIfAsked();
    } else if ((size == 0 || size == 4 || size == 8) && ForSize()) {
        // When optimising for size, pushing EAX is a shorter way to lower ESP; the value stored
        // does not matter. A size of 8 gives two pushes and 0 gives none.
        for (uint32_t n = 0; n < size; n += 4) EmitPushPopRegister(EAX, true);
    } else if (size != 0) {
        EmitSubImmediate(ESP, static_cast<int32_t>(size));
        EmitTouchIfAsked();
    }
    // AND with -8 clears the low three bits, so an ESP of 0x1004 becomes 0x1000. How far ESP moves
    // is known only at run time, so ENTRY_RESTORE_ESP makes the return recover it from EBP instead
    // of adding a constant.
    if ((proc_frame.frame_flags & FRAME_REALIGNED) != 0) {
        EmitAndImmediate(ESP, -8);
        proc_frame.entry_attributes |= ENTRY_RESTORE_ESP;
    }
}

// Does the bookkeeping alone; the caller emits the instructions. The 4 bytes are the pushed EBP,
// and marking EBP as used can bring it into the set that SaveSet yields at the return.
void SetUpFramePointer() {
    routine_used_registers |= EBP;
    proc_frame.pushed_bytes += 4;
    proc_frame.frame_pointer_set = true;
}

void EmitPushEbpFrame() {
    EmitPushPopRegister(EBP, true);
    // The source comes first in EmitMoveRegister: this copies ESP into EBP.
    EmitMoveRegister(ESP, EBP);
}

void EmitFrameSetup() {
    bool ebp_frame = (proc_frame.frame_flags & FRAME_ON_ESP) == 0;
    uint32_t level = proc_frame.lexical_level;
    // ENTER is chosen for a nested routine, since it also builds the display for the lexical
    // level, or for locals when optimising for size. It sets EBP and lowers ESP in one step, hence
    // the return before the other path.
    if (ebp_frame && proc_frame.locals_size <= 65535 &&
        (level != 0 || (proc_frame.locals_size != 0 && ForSize()))) {
        SetUpFramePointer();
        proc_frame.locals_size = RoundUp4(proc_frame.locals_size);
        if (proc_frame.in_pieces)
            proc_frame.size_patch = EmitEnterPatched(level);
        else
            EmitEnter(proc_frame.locals_size, level);
        EmitTouchIfAsked();
        Convention().flags |= CONV_SETS_EBP;
        return;
    }
    // NeedsFramePointer also answers yes for parameters or locals, which an unaligned ESP frame
    // reaches without EBP, so that frame is excluded separately.
    if (NeedsFramePointer() && !IsUnalignedEspFrame()) {
        SetUpFramePointer();
        EmitPushEbpFrame();
        Convention().flags |= CONV_SETS_EBP;
    }
    EmitFrameAllocation();
}

// Pushes the registers of the matching instructions in the first block and passes each slot's
// offset on through its result. It must follow the frame allocation, as these slots lie below the
// locals, and come before AdjustPushedSlotOffsets. A routine without blocks pushes nothing.
void EmitParmRegisterSaves() {
    BasicBlock* first = routine.blocks;
    if (first == nullptr) return;
    for (Instruction* ins = first->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
        if (ins->head.opcode != 41 || ins->head.state != 1) continue;
        EmitPushPopRegister(ins->operands[0]->r.regs, true);
        PropagateSlotOffset(ins->result);
    }
}

void EmitParmHomeStores() {
    // FSTP pops the x87 stack, so the homes must be listed from the top of that stack downwards.
    for (int i = 0; i < proc_frame.x87_home_count; ++i) EmitFstpMemory(proc_frame.x87_homes[i]);
}

void EmitInterruptPrologue() {
    EmitPushAll();
    for (RegisterSet s : {DS, ES, FS, GS}) EmitPushSegmentRegister(s);
    // PUSHAD has already saved EBP, so no separate push is needed. EBP now marks the last segment
    // register pushed, where the epilogue returns ESP before popping.
    EmitMoveRegister(ESP, EBP);
    proc_frame.frame_pointer_set = true;
    EmitFrameAllocation();
    // The interrupted code may have left the direction flag set and its own DS loaded. Both are
    // put right before the body runs, and EAX is free for the load because PUSHAD has saved it.
    EmitClearDirection();
    EmitDataSegmentLoad();
    proc_frame.pushed_bytes += kInterruptPushBytes;
    proc_frame.interrupt_bytes = kInterruptPushBytes;
    proc_frame.save_bytes = 0;
    EmitParmHomeStores();
}

// EBP is set before DS and the registers are pushed, so the saves lie between EBP and the locals,
// and save_bytes measures that stretch. With DS and two registers it is 12, and the return sets
// ESP to EBP - 12 before popping.
void EmitStandardFrame(RegisterSet save_set) {
    proc_frame.save_bytes = 0;
    if (NeedsFramePointer()) {
        SetUpFramePointer();
        if (!IsPlainFar()) {
            EmitPushEbpFrame();
        } else if (FarUsesPlainFramePrologue()) {
            EmitFramePrologue();
        } else {
            EmitLoadDsPrologue();
            // Counts the extra dword that this prologue form leaves below EBP.
            proc_frame.save_bytes += 4;
        }
        EmitEntryHook();
    }
    EmitStackCheck();
    proc_frame.save_bytes += static_cast<int32_t>(EmitSaveAndLoadDataSegment());
    proc_frame.save_bytes += static_cast<int32_t>(EmitRegisterSaves(save_set));
    proc_frame.pushed_bytes += static_cast<uint32_t>(proc_frame.save_bytes);
    EmitFrameAllocation();
    EmitParmRegisterSaves();
    AdjustPushedSlotOffsets();
    EmitParmHomeStores();
}

// Here the registers are pushed before EBP, the reverse of the standard frame. EBP then points
// just below the saves, so the return can reach them with LEAVE or a plain move.
void EmitCompactFrame(RegisterSet save_set) {
    EmitStackCheck();
    proc_frame.pushed_bytes += EmitSaveAndLoadDataSegment();
    // A routine that does not return gets no return sequence, so registers saved here would never
    // be popped.
    if ((ConventionFlags() & CONV_NO_RETURN) == 0)
        proc_frame.pushed_bytes += EmitRegisterSaves(save_set);
    EmitFrameSetup();
    EmitParmRegisterSaves();
    if ((cg_options.switches & kSwNoShrinkWrapOrBias) == 0 &&
        (proc_frame.frame_flags & FRAME_ON_ESP) == 0) {
        // In this frame save_bytes holds the bias of EBP, not a count of saved bytes. A bias of 96
        // emits SUB EBP,-96, which raises EBP by 96, and the return undoes it by loading ESP from
        // EBP - 96.
        int32_t bias = ChooseFrameBias();
        proc_frame.save_bytes = bias;
        if (bias != 0) EmitSubImmediate(EBP, -bias);
    }
    AdjustPushedSlotOffsets();
    EmitParmHomeStores();
}

void EmitInterruptEpilogue() {
    // Without locals ESP already points at the saved segment registers. The pops then run in the
    // reverse order of the prologue's pushes.
    if (proc_frame.locals_size != 0) EmitMoveRegister(EBP, ESP);
    for (RegisterSet s : {GS, FS, ES, DS}) EmitPopSegmentRegister(s);
    EmitPopAll();
    QueueReturn(0, false, true);
}

void EmitStandardReturn(RegisterSet restore_set) {
    // If none of these hold, nothing lies below the saved registers and ESP is already in place
    // for the pops.
    if ((ConventionFlags() & CONV_SETS_EBP) != 0 || proc_frame.frame_pointer_set ||
        proc_frame.locals_size != 0 || proc_frame.push_adjust != 0) {
        if (proc_frame.save_bytes != 0)
            EmitLoadAddressFromFrame(ESP, EBP, -proc_frame.save_bytes);
        else
            EmitMoveRegister(EBP, ESP);
    }
    // SetUpFramePointer may have brought EBP into this set. In this frame EBP was pushed above the
    // other saves, so it must be left for the frame epilogue that follows.
    EmitRegisterRestores(restore_set & ~EBP);
    EmitRestoreDataSegment();
    if (!proc_frame.frame_pointer_set) return;
    EmitExitHook();
    // The choice has to mirror the one in EmitStandardFrame, since each form undoes a different
    // stack layout.
    if (!IsPlainFar())
        EmitPushPopRegister(EBP, false);
    else if (FarUsesPlainFramePrologue())
        EmitFrameEpilogue();
    else
        EmitLoadDsEpilogue();
}

void EmitCompactReturn(RegisterSet restore_set) {
    // For 16 bytes of locals and 8 bytes of push_adjust the extent is 24, which an unaligned ESP
    // frame releases with ADD ESP,24.
    uint32_t extent = proc_frame.locals_size + proc_frame.push_adjust;
    if (IsUnalignedEspFrame()) {
        // An ESP frame has no EBP to restore from: release the locals and
        // the pushed homes before the saved registers are popped.
        if (extent != 0) EmitAddImmediate(ESP, static_cast<int32_t>(extent));
    } else if ((ConventionFlags() & CONV_SETS_EBP) != 0 &&
               (extent != 0 || (proc_frame.entry_attributes & ENTRY_RESTORE_ESP) != 0)) {
        if ((proc_frame.frame_flags & FRAME_REALIGNED) != 0) {
            EmitMoveRegister(EBP, ESP);
            EmitPushPopRegister(EBP, false);
            // EBP has just been popped, and keeping it in the set would pop it a second time.
            restore_set &= ~EBP;
        } else if (proc_frame.save_bytes != 0) {
            // A biased EBP no longer marks the frame base, so LEAVE or a plain move would put ESP
            // too high. This case must be tested before them.
            EmitLoadAddressFromFrame(ESP, EBP, -proc_frame.save_bytes);
        } else if (ProcessorLevel() <= 3 || ForSize()) {
            // LEAVE copies EBP to ESP and pops EBP, so EBP leaves the restore set here too.
            EmitLeave();
            restore_set &= ~EBP;
        } else {
            // Restores ESP alone; EBP stays in the set and its pop is left to
            // EmitRegisterRestores.
            EmitMoveRegister(EBP, ESP);
        }
    }
    EmitRegisterRestores(restore_set);
    EmitRestoreDataSegment();
}

void EmitReturnSequence() {
    if (IsInterruptRoutine()) {
        EmitInterruptEpilogue();
        return;
    }
    RegisterSet restore_set = SaveSet();
    if (IsStandardFrame())
        EmitStandardReturn(restore_set);
    else
        EmitCompactReturn(restore_set);
    // Undoes the PUSH ESP made at entry. It must wait until everything pushed after it is gone,
    // and must come before the return, which needs the original stack.
    if ((proc_frame.entry_attributes & ENTRY_STACK_SWITCH) != 0) EmitPushPopRegister(ESP, false);
    if ((cg_options.target_switches & kTswTiming) != 0) EmitProfileExitCode(routine.proc->label);
    uint32_t pops = (ConventionFlags() & CONV_CALLEE_POPS) != 0 ? proc_frame.param_bytes : 0;
    QueueReturn(pops, (ConventionFlags() & CONV_FAR) != 0, false);
}

void MarkRoutineExported() {
    if ((HostSymbolAttributes(routine.proc->symbol) & kAttrExported) != 0)
        proc_frame.entry_attributes |= ENTRY_EXPORTED;
}

bool CallHasEspInClobber(const Instruction* ins) {
    return (ins->head.opcode == 55 || ins->head.opcode == 42) && ins->zap != nullptr &&
           ins->zap->cls == N_REGISTER && (ins->zap->r.regs & ESP) != 0;
}

// Each block's instructions form a ring that ends at the block header. The next link is read after
// the visit, so a visitor must not unlink the instruction it is given.
template <typename Visit>
void ForEachInstruction(Visit visit) {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        for (Instruction* ins = b->head.next; !IsBlockHeader(ins); ins = ins->head.next) visit(ins);
}

// No block reachable from a block that ends in a label invocation may
// return or invoke a label itself.
bool CheckInvokedBlocks() {
    // Bit 0x08 of flags2 is the visited mark, cleared before and after the walk. It is kept from
    // one start to the next, since a block reached earlier has already been checked and need not
    // be walked again.
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) b->flags2 &= ~0x08;
    bool ok = true;
    for (BasicBlock* start = routine.blocks; start != nullptr && ok; start = start->next_block) {
        if ((start->cls & CALL_LABEL) == 0) continue;
        std::vector<BasicBlock*> work;
        auto push_edges = [&](BasicBlock* from) {
            for (uint32_t e = 0; e < from->edge_count; ++e) {
                if ((from->edges[e].flags & DEST_IS_RESOLVED) == 0) continue;
                BasicBlock* to = from->edges[e].destination.block;
                if (to == nullptr || (to->flags2 & 0x08) != 0) continue;
                to->flags2 |= 0x08;
                work.push_back(to);
            }
        };
        push_edges(start);
        while (!work.empty() && ok) {
            BasicBlock* b = work.back();
            work.pop_back();
            // If A ends in a label invocation and leads to B, and B leads to C, which returns, the
            // result is false. The start block itself is tested only if some path leads to it.
            if ((b->cls & (RETURN | CALL_LABEL)) != 0) ok = false;
            push_edges(b);
        }
    }
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) b->flags2 &= ~0x08;
    return ok;
}

void NoteRealignedFloatTemp(OperandName* temp) {
    temp->t.temp_flags2 |= 0x02;
    proc_frame.frame_flags |= FRAME_REALIGN_WANTED;
}

// One wide float temporary that is both in memory and shared or addressed is enough to request
// realignment for the whole frame.
void MarkRealignedFloatTemps() {
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        bool wide_float = (t->type_class == TypeClass::FD || t->type_class == TypeClass::FL) &&
                          (t->size == 8 || t->size == 10);
        bool in_memory = (t->t.usage & (HAS_MEMORY | NEEDS_MEMORY | USE_MEMORY)) != 0;
        bool shared = (t->t.usage & (USE_IN_OTHER | USE_ADDRESS)) != 0;
        if (wide_float && in_memory && shared) NoteRealignedFloatTemp(t);
    }
}

bool CanOmitFrameByOptions() {
    return !IsStandardFrame();
}

// The entry attributes that the routine's own convention gives: the core
// keeps them in the routine's two state bytes as it loads the convention.
constexpr uint8_t kConventionEntryAttributes =
    ENTRY_STANDARD_FRAME | ENTRY_NAME_IN_CODE | ENTRY_STACK_SWITCH | ENTRY_GROWTH_CHECK;
constexpr uint8_t kConventionEntryAttributes2 =
    ENTRY2_PRO_HOOK | ENTRY2_EPI_HOOK | ENTRY2_TOUCH_STACK;

// Called from DecideFrameOmission and again from EmitPrologue; OR-ing the same masked bits twice
// changes nothing.
void TakeConventionEntryAttributes() {
    proc_frame.entry_attributes |= routine.state[0] & kConventionEntryAttributes;
    proc_frame.entry_attributes2 |= routine.state[1] & kConventionEntryAttributes2;
}

}  // namespace

bool IsStandardFrame() {
    uint32_t tsw = cg_options.target_switches;
    uint8_t ea = proc_frame.entry_attributes;
    // Under kTswFar16Offsets a routine with calls gets the standard frame at once. One without
    // calls can miss it here, as a loadds routine under kSwLoaddsPlain or as an unflagged one
    // under kTswStandardUnlessFlagged, and then depends on the two tests below. Prologue and
    // epilogue both ask, so the inputs must stay stable between them.
    if ((tsw & kTswFar16Offsets) != 0 &&
        (proc_frame.has_calls || (((cg_options.switches & kSwLoaddsPlain) == 0 || !IsLoadds()) &&
                                  ((tsw & kTswStandardUnlessFlagged) == 0 ||
                                   (ea & (ENTRY_EXPORTED | ENTRY_STANDARD_FRAME)) != 0))))
        return true;
    if (WithCallsNeedsStandard()) return true;
    return (ea & ENTRY_STANDARD_FRAME) != 0;
}

bool NeedsFramePointer() {
    if (proc_frame.locals_size != 0 || proc_frame.param_bytes != 0 || proc_frame.push_adjust != 0 ||
        proc_frame.lexical_level != 0 || (proc_frame.frame_flags & FRAME_REALIGNED) != 0 ||
        proc_frame.in_pieces || (ConventionFlags() & CONV_SETS_EBP) != 0)
        return true;
    // A plain far routine that returns gets EBP in a standard frame even with no locals or
    // parameters.
    return (ConventionFlags() & (CONV_FAR16 | CONV_NO_RETURN)) == CONV_FAR && IsStandardFrame();
}

bool RoutineHasRealCalls() {
    bool calls = false;
    ForEachInstruction([&](Instruction* ins) {
        if (ins->head.opcode == 42) calls = true;
        if (ins->head.opcode != 55) return;
        const OperandName* target = ins->operands[2];
        // The memory class is tested before the cast, because the symbol field is read as a label
        // only for that class. A call with no target operand counts as a real call.
        bool runtime = target != nullptr && target->cls == N_MEMORY && target->v.mem_class == 1 &&
                       IsRuntimeLabel(reinterpret_cast<const LabelHandle*>(target->v.symbol));
        if (!runtime) calls = true;
    });
    proc_frame.has_calls = calls;
    return calls;
}

void CollectModifiedRegisters() {
    RegisterSet modified = 0;
    ForEachInstruction([&](Instruction* ins) {
        if (ins->head.opcode == 0) return;
        if (ins->result != nullptr && ins->result->cls == N_REGISTER)
            modified |= ins->result->r.regs;
        if (ins->zap != nullptr && ins->zap->cls == N_REGISTER) {
            modified |= ins->zap->r.regs;
            // A call that changes ESP leaves its value unknown, so the return must recover ESP
            // from EBP.
            if ((ins->zap->r.regs & ESP) != 0) proc_frame.entry_attributes |= ENTRY_RESTORE_ESP;
        }
    });
    // A routine generated in pieces has its prologue out before its later
    // blocks get registers: any register the driver recorded as allocatable
    // may be written after this point.
    if (proc_frame.in_pieces) modified |= routine.proc->allocatable;
    // With an EBP frame the frame set-up pushes EBP itself, so leaving it here would save it
    // twice. In an unaligned ESP frame EBP is an ordinary register and stays in.
    if (!IsUnalignedEspFrame()) modified &= ~EBP;
    // The routine's used-register word, which GetRegistersToSave meets with
    // the preserved registers.  The convention's own modified set is what
    // callers may lose: growing it would leave these registers unsaved.
    routine_used_registers |= modified;
}

// Each early return leaves the routine with its EBP frame. The decision must come before
// EmitPrologue, which reads the flags set here.
void DecideFrameOmission() {
    TakeConventionEntryAttributes();
    uint32_t sw = cg_options.switches;
    if ((proc_frame.frame_flags & FRAME_BODY_PUSHES) != 0 || (sw & kSwOmitFramePointer) == 0 ||
        ForSize() || (cg_options.target_switches & kTswFarData) != 0)
        return;
    if (proc_frame.in_pieces) return;
    bool esp_clobbered = false;
    ForEachInstruction([&](Instruction* ins) {
        if (CallHasEspInClobber(ins)) esp_clobbered = true;
    });
    if (esp_clobbered) {
        // Offsets from ESP would be wrong after such a call, so the routine is made to keep EBP.
        Convention().flags |= CONV_SETS_EBP;
        return;
    }
    RoutineHasRealCalls();
    if (!CanOmitFrameByOptions() || !CheckInvokedBlocks()) return;
    if ((ConventionFlags() & CONV_NEEDS_EBP) != 0 || proc_frame.lexical_level != 0) return;
    if (X87Level() > 2) MarkRealignedFloatTemps();
    if ((proc_frame.frame_flags & FRAME_REALIGN_WANTED) != 0) {
        // With both bits set IsUnalignedEspFrame is false and NeedsFramePointer is true, so a
        // realigned frame still sets up EBP to recover ESP.
        proc_frame.frame_flags |= FRAME_ON_ESP | FRAME_REALIGNED;
    } else {
        if (WithCallsNeedsStandard() || (proc_frame.entry_attributes & ENTRY_STANDARD_FRAME) != 0 ||
            (cg_options.target_switches & kTswFar16Offsets) != 0 || IsInterruptRoutine())
            return;
        proc_frame.frame_flags |= FRAME_ON_ESP;
        // Remembers whether EBP really was in the reserved set, so that KeepFramePointerInPieces
        // puts it back only if it was removed here.
        proc_frame.ebp_released = (Convention().reserved & EBP) != 0;
        Convention().reserved &= ~EBP;
    }
    FrameOnStackPointer = true;
}

// An ESP frame chosen before the routine fell back to being generated in
// pieces (its allocation failed): ESP offsets count the locals, which grow
// with every later block, so the routine keeps an EBP frame instead.
static void KeepFramePointerInPieces() {
    if ((proc_frame.frame_flags & FRAME_ON_ESP) == 0) return;
    proc_frame.frame_flags &= static_cast<uint8_t>(~(FRAME_ON_ESP | FRAME_REALIGNED));
    if (proc_frame.ebp_released) Convention().reserved |= EBP;
    proc_frame.ebp_released = false;
    FrameOnStackPointer = false;
}

// A near return address takes 4 bytes and a far one 8, as the selector is pushed as a dword; a
// saved EBP adds 4. A far routine that sets EBP gives 12. Interrupt and non-returning routines
// count only EBP.
uint32_t GetReturnAddressSize() {
    uint32_t flags = ConventionFlags();
    uint32_t size = (flags & CONV_SETS_EBP) != 0 ? 4 : 0;
    if ((flags & CONV_FAR16) == CONV_INTERRUPT || (flags & CONV_NO_RETURN) != 0) return size;
    return size + ((flags & CONV_FAR) != 0 ? 8 : 4);
}

void EmitRuntimeCall(uint32_t routine_code, uint8_t flags) {
    // The codes are table rows plus 33: RT_CHK is 86 and selects row 53.
    LabelHandle* label = GetRtRoutineLabel(routine_code - 33);
    QueueCallToLabel(label, false, (cg_options.target_switches & kTswFarRuntime) != 0, flags);
}

bool NeedsStackCheck() {
    return HostStackCheck(routine.proc->symbol);
}

// Writes a length byte and then the characters, cut at 255 and without a terminator: "main" takes
// five bytes. EmitPrologue queues this ahead of the entry label, so execution does not run into
// it.
void EmitRoutineNameData() {
    const char* name = HostSymbolName(routine.proc->symbol);
    uint8_t bytes[256];
    uint32_t n = 0;
    while (name[n] != '\0' && n < 255) {
        bytes[n + 1] = static_cast<uint8_t>(name[n]);
        ++n;
    }
    bytes[0] = static_cast<uint8_t>(n);
    LabelHandle* label = MakeCodeLabel();
    label->flags |= LABEL_KEEP;
    QueueLabel(label, 0);
    QueueInlineData(bytes, n + 1);
}

void EmitPrologue() {
    // The driver has begun to emit blocks before the routine is complete:
    // the frame's size is known only at the epilogue.
    if (partial_started) {
        proc_frame.in_pieces = true;
        KeepFramePointerInPieces();
    }
    TakeConventionEntryAttributes();
    // DecideFrameOmission can return before counting calls, so has_calls is computed again before
    // IsStandardFrame relies on it.
    RoutineHasRealCalls();
    MarkRoutineExported();
    SegmentId previous = OmfSetCurrentSegment(OmfGetCodeSegment());
    uint32_t sw = cg_options.switches;
    if ((proc_frame.entry_attributes & ENTRY_NAME_IN_CODE) != 0) EmitRoutineNameData();
    if ((sw & kSwRoutineLine) != 0 && routine.blocks != nullptr)
        QueueSourceLine(routine.blocks->head.line_num, true);
    if ((sw & kSwDebugInfo) != 0) EmitDebugProcStartMark();
    if ((ConventionFlags() & CONV_NEEDS_EBP) != 0) Convention().flags |= CONV_SETS_EBP;
    proc_frame.pushed_bytes = 0;
    proc_frame.param_bytes = Convention().stack_bytes;

    LabelHandle* body = routine.proc->label;
    // After a 16:16 entry thunk the body is placed under the label that the thunk returns.
    if ((ConventionFlags() & CONV_FAR16) == CONV_FAR16)
        body = EmitFar16EntryThunk(body, proc_frame.param_bytes,
                                   (ConventionFlags() & CONV_CALLEE_POPS) != 0);
    QueueLabel(body, ChooseLabelAlignment(-1));

    bool no_code = HasNoCode();
    if (!no_code) {
        if ((cg_options.target_switches & kTswTiming) != 0) EmitProfileEntryCode(body);
        if ((proc_frame.entry_attributes & ENTRY_STACK_SWITCH) != 0) {
            // EmitReturnSequence pops this value back into ESP. It is the one push here that
            // stays, because the run-time call removes the two sizes, so pushed_bytes grows by
            // only 4.
            EmitPushPopRegister(ESP, true);
            EmitPushImmediate(static_cast<int32_t>(proc_frame.param_bytes));
            proc_frame.check_patch = EmitPushImmediatePatched();
            EmitRuntimeCall(NeedsStackCheck() ? RT_TNC : RT_TNK, kPoppingCall);
            proc_frame.pushed_bytes += 4;
        }
    }
    uint32_t flags = ConventionFlags();
    if (!IsInterruptRoutine() && (flags & CONV_NO_RETURN) == 0)
        proc_frame.pushed_bytes += (flags & CONV_FAR) != 0 ? 8 : 4;
    // Must run before SaveSet, which depends on the used-register word filled in here.
    CollectModifiedRegisters();
    RegisterSet save_set = SaveSet();

    if (!no_code) {
        if (IsInterruptRoutine())
            EmitInterruptPrologue();
        else if (IsStandardFrame())
            EmitStandardFrame(save_set);
        else
            EmitCompactFrame(save_set);
    }

    proc_frame.entry_attributes |= ENTRY_PROLOGUE_DONE;
    // The routine driver reads the procedure record's flags: a routine
    // emitted block by block gets one prologue and one epilogue.
    routine.proc->flags |= kProcPrologueEmitted;
    if ((sw & kSwDebugInfo) != 0) {
        // Leaves the distance from EBP up past the return address. For a near standard frame with
        // 12 bytes of saves, pushed_bytes is 4 + 4 + 12 = 20 and the offset is 8; for an interrupt
        // routine it is 48 - 0 - 48 = 0.
        SetDebugProcFrameOffset(static_cast<int32_t>(proc_frame.pushed_bytes) -
                                proc_frame.save_bytes -
                                static_cast<int32_t>(proc_frame.interrupt_bytes));
        EmitDebugPrologueEndMark();
    }
    OmfSetCurrentSegment(previous);
    if ((proc_frame.entry_attributes & ENTRY_EXPORTED) != 0)
        OmfWriteExpdef(routine.proc->symbol, (proc_frame.param_bytes + 3) / 4);
}

// The frame's final extent into every placeholder of the routine, once:
// the writer frees a back-patch it has applied.
static void FillFramePlaceholders() {
    PatchFrameCells(-static_cast<int32_t>(proc_frame.locals_size + proc_frame.temp_area +
                                          proc_frame.push_adjust));
    if (proc_frame.in_pieces && proc_frame.size_patch != nullptr) {
        OmfSetBackpatchValue(proc_frame.size_patch, proc_frame.locals_size);
        proc_frame.size_patch = nullptr;
    }
    if (proc_frame.check_patch != nullptr) {
        // The check gets the whole stack need. With 64 bytes of locals, 20 pushed, level 0, no
        // push_adjust and 16 outgoing, it is 100.
        OmfSetBackpatchValue(proc_frame.check_patch,
                             proc_frame.locals_size + proc_frame.pushed_bytes +
                                 4 * proc_frame.lexical_level + proc_frame.push_adjust +
                                 outgoing_high_water);
        proc_frame.check_patch = nullptr;
    }
}

void EmitEpilogue() {
    bool debug = (cg_options.switches & kSwDebugInfo) != 0;
    if (debug) EmitDebugEpilogueMark();
    // A routine without code or without a return still gets its placeholders, flags and debug
    // marks handled below.
    if (!HasNoCode() && (ConventionFlags() & CONV_NO_RETURN) == 0) EmitReturnSequence();
    // A routine generated in pieces may return before its last block, whose
    // slots are placed later: its frame is complete only at the routine's end.
    if (!proc_frame.in_pieces) FillFramePlaceholders();
    proc_frame.entry_attributes |= ENTRY_EPILOGUE_DONE;
    routine.proc->flags |= kProcEpilogueEmitted;
    if (debug) EmitDebugProcEndMark();
}

// Completes a routine generated in pieces, which EmitEpilogue skipped. For other routines the
// patch pointers are already null, so no back-patch is applied twice.
void FinishRoutineFrame() {
    FillFramePlaceholders();
}
