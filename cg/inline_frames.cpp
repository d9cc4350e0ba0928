// Inline frames, newest on top.  The FORTRAN front end replays no body, so
// its inline calls leave the argument evaluation and a block boundary; the
// call's value is then a new temporary of the result type, so a caller
// that wants the value never receives none.
#include "cg/inline_frames.h"

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/translate.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"

namespace {

constexpr uint32_t IE_INLINE_RETURN_TYPE = 70;
constexpr uint32_t IE_INLINE_BODY = 72;

struct InlineArgument {
    InlineArgument* next;
    OperandDesc* desc;
};

struct InlineFrame {
    InlineFrame* next;
    // Arguments queued and not yet bound to a parameter, the last queued first.
    InlineArgument* arguments;
    AuxRecord* routine;
    SymbolRef symbol;
    // Null until EndInlineCall sets it, so the body's entry points can match types only from then
    // on.
    TypeRecord* result_type;
    OperandDesc* result;
};

InlineFrame* frames = nullptr;
// Equals the length of the frames list: every push, pop and reset changes both.
uint32_t depth = 0;

// Compares class and length, not record identity, so two different records of one class and length
// 4 match; a null on either side never does.
bool SameShape(const TypeRecord* a, const TypeRecord* b) {
    return a != nullptr && b != nullptr && GetTypeClass(a) == GetTypeClass(b) &&
           a->length == b->length;
}

}  // namespace

void OpenInlineFrame(AuxRecord* routine_aux, SymbolRef symbol) {
    auto* frame = static_cast<InlineFrame*>(AllocCgMemory(sizeof(InlineFrame)));
    *frame = InlineFrame{frames, nullptr, routine_aux, symbol, nullptr, nullptr};
    frames = frame;
    ++depth;
}

// Needs an open frame. Pushing at the head means that arguments queued as a, b, c are bound as c,
// b, a.
void QueueInlineArgument(OperandDesc* desc) {
    auto* entry = static_cast<InlineArgument*>(AllocCgMemory(sizeof(InlineArgument)));
    *entry = InlineArgument{frames->arguments, desc};
    frames->arguments = entry;
}

OperandDesc* EndInlineCall(TreeNode*, TypeRecord* result_type) {
    InlineFrame* frame = frames;
    // The edge and the jump below need an open block to belong to.
    if (!routine.block_open) StartBlock(MakeCodeLabel(), true);
    LabelHandle* next = MakeCodeLabel();
    AddBlockEdge(next, false);
    EndBlock(JUMP, 1);
    StartBlock(next, true);
    // Must be set before HostExpandInline, because BeginInlineBody and InlineReturnValue check
    // their types against it.
    frame->result_type = result_type;
    HostExpandInline(frame->symbol);
    // Read only after the expansion, during which InlineReturnValue may have set it. Ownership
    // passes to the caller, so the frame is freed without releasing it.
    OperandDesc* result = frame->result;
    // Whatever BindInlineParm did not take is released here; with no body replayed, that is every
    // argument.
    while (InlineArgument* a = frame->arguments) {
        frame->arguments = a->next;
        ReleaseOperandDesc(a->desc);
        FreeCgMemory(a, sizeof(InlineArgument));
    }
    frames = frame->next;
    --depth;
    FreeCgMemory(frame, sizeof(InlineFrame));
    if (result == nullptr) {
        // A void call still yields an operand, of the default integer type.
        TypeRecord* type = result_type != VoidType() ? result_type : DefaultIntegerType();
        OperandName* temp = AllocTempForType(type);
        temp->t.usage |= USE_IN_OTHER;
        result = ConvertOperand(O_POINTS, MakeTempOperandDesc(temp, DataPointerType()), type);
    }
    return result;
}

bool IsInInlineExpansion() {
    return frames != nullptr;
}
uint32_t InlineDepth() {
    return depth;
}

// Checks that the body being replayed belongs to the newest frame: the same aux record by address,
// and a return type of the same shape.
void BeginInlineBody(SymbolRef routine_symbol, TypeRecord* return_type) {
    auto aux = reinterpret_cast<AuxRecord*>(HostAuxInfo(routine_symbol, HostAuxRequest::SymbolAux));
    if (aux != frames->routine || !SameShape(return_type, frames->result_type))
        ReportInternalError(IE_INLINE_BODY);
}

void BindInlineParm(SymbolRef parameter, TypeRecord* type) {
    InlineArgument* entry = frames->arguments;
    // A parameter beyond the queued arguments gets no temporary and no move.
    if (entry == nullptr) return;
    frames->arguments = entry->next;
    OperandName* temp =
        MakeSymbolTempSized(parameter, GetTypeClass(type), static_cast<int32_t>(type->length));
    temp->t.temp_flags2 |= 0x01;
    BuildMoveToName(entry->desc, temp);
    FreeCgMemory(entry, sizeof(InlineArgument));
}

void InlineReturnValue(TreeNode* value, TypeRecord* type) {
    InlineFrame* frame = frames;
    if (!SameShape(type, frame->result_type)) ReportInternalError(IE_INLINE_RETURN_TYPE);
    // A later return replaces the result of an earlier one, whose operand is released first.
    if (frame->result != nullptr) ReleaseOperandDesc(frame->result);
    // Without a value the temporary is a default integer and nothing is assigned to it, though the
    // type passed in must still match the frame's.
    TypeRecord* result_type = value != nullptr ? type : DefaultIntegerType();
    OperandName* temp = AllocTempForType(result_type);
    temp->t.usage |= USE_IN_OTHER;
    if (value != nullptr) {
        OperandDesc* desc = TranslateTree(value, type, true);
        ReleaseOperandDesc(
            BuildAssignment(MakeTempOperandDesc(temp, DataPointerType()), desc, type));
    }
    OperandDesc* held =
        ConvertOperand(O_POINTS, MakeTempOperandDesc(temp, DataPointerType()), result_type);
    // The frame keeps its own duplicate, which outlives the release of held.
    frame->result = DuplicateOperandDesc(held);
    ReleaseOperandDesc(held);
}

// Drops all open frames, innermost first, with their unbound arguments and any result not yet
// handed over by EndInlineCall.
void ResetInlineFrames() {
    while (frames != nullptr) {
        InlineFrame* frame = frames;
        frames = frame->next;
        while (InlineArgument* a = frame->arguments) {
            frame->arguments = a->next;
            ReleaseOperandDesc(a->desc);
            FreeCgMemory(a, sizeof(InlineArgument));
        }
        if (frame->result != nullptr) ReleaseOperandDesc(frame->result);
        FreeCgMemory(frame, sizeof(InlineFrame));
    }
    depth = 0;
}
