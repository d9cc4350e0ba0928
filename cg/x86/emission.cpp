// The emission driver: walks a routine's blocks in their final order,
// places each block's label with its alignment, queues line marks, encodes
// every instruction and ends each block with the transfer it needs.  Also
// the special emissions the encoder hands over: branches, set-on-condition,
// pragma code, padding, the in-line x87 functions and the division by a
// power of two.
#include "cg/x86/emission.h"

#include <cstring>

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/code_records.h"
#include "cg/x86/encoder.h"
#include "cg/x86/proc_frame.h"
#include "cg/x86/selection_tables.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

namespace {

bool label_release = false;
BasicBlock* emission_block = nullptr;
const uint8_t* alignment_table = nullptr;

constexpr uint32_t kLineNumbersSwitch = 0x40000000;
constexpr uint8_t kFirstCompare = 47, kLastCompare = 54;

// No-operation sequences by length, two tables used in turn per piece.
constexpr uint8_t kNops[2][6][6] = {
    {{0x90},
     {0x8B, 0xC0},
     {0x8D, 0x40, 0x00},
     {0x8D, 0x44, 0x20, 0x00},
     {0x8D, 0x40, 0x00, 0x8B, 0xC9},
     {0x8D, 0x80, 0x00, 0x00, 0x00, 0x00}},
    {{0x90},
     {0x8B, 0xD2},
     {0x8D, 0x52, 0x00},
     {0x8D, 0x54, 0x22, 0x00},
     {0x8D, 0x52, 0x00, 0x8B, 0xDB},
     {0x8D, 0x92, 0x00, 0x00, 0x00, 0x00}},
};

// x86 conditions by compare operation (tst<> .. if>=): signed, unsigned.
constexpr uint8_t kConditions[8][2] = {
    {5, 5}, {4, 4}, {4, 4}, {5, 5}, {15, 7}, {14, 6}, {12, 2}, {13, 3},
};

bool HasX87() {
    return (cg_options.processor & 0x70) != 0;
}

bool IsCompareOperation(uint8_t opcode) {
    return opcode >= kFirstCompare && opcode <= kLastCompare;
}

LabelHandle* EdgeLabel(const BlockEdge& edge) {
    return (edge.flags & DEST_IS_RESOLVED) ? edge.destination.block->label : edge.destination.label;
}

LabelHandle* NextBlockLabel() {
    BasicBlock* next = emission_block != nullptr ? emission_block->next_block : nullptr;
    return next != nullptr ? next->label : nullptr;
}

// The label of edge n of the instruction's block; 2 is the fall through.
LabelHandle* SuccessorLabel(uint32_t n) {
    if (emission_block == nullptr) return nullptr;
    if (n == 2) return NextBlockLabel();
    return n < emission_block->edge_count ? EdgeLabel(emission_block->edges[n]) : nullptr;
}

uint8_t GenerateCodeOf(const Instruction* ins) {
    return ins->u.gen_table != nullptr ? ins->u.gen_table->generate : uint8_t{G_NO};
}

LabelHandle* RoutineLabel() {
    return routine.proc != nullptr ? routine.proc->label : nullptr;
}

void EmitBytesRecord(const uint8_t* bytes, uint32_t n) {
    BeginCodeRecord(OC_CODE);
    SetOpcodeByte(bytes[0]);
    for (uint32_t i = 1; i < n; ++i) StageCodeByte(bytes[i]);
    EndCodeRecord();
}

void QueueJumpUnlessNext(LabelHandle* target) {
    if (target == nullptr) return;
    if (!keep_all_jumps_option && target == NextBlockLabel()) return;
    QueueJump(target);
}

}  // namespace

void SetEmissionOptions(bool keep_all, bool release) {
    keep_all_jumps_option = keep_all;
    label_release = release;
}

BasicBlock* CurrentEmissionBlock() {
    return emission_block;
}

uint32_t ChooseLabelAlignment(int depth) {
    if (cg_options.size_speed != 0) return 1;
    int level = ProcessorLevel();
    if (level >= 5) return depth == -1 ? 16 : 1;
    if (level == 4) return depth == -1 || depth == -2 ? 16 : 1;
    if (level == 3) return depth == -1 || depth == -2 ? 4 : 1;
    if (alignment_table == nullptr || depth == -1)
        alignment_table =
            HostValuePointer<const uint8_t>(HostAuxInfo(0, HostAuxRequest::CodeAlignment));
    if (alignment_table == nullptr || alignment_table[0] == 0) return 1;
    int n = alignment_table[0];
    int entry = depth == -1 ? 0 : depth < 1 ? 1 : depth;
    if (depth == -2 || entry >= n) entry = n - 1;
    if (entry >= static_cast<int>(HOST_CODE_ALIGNMENT_SIZE) - 1)
        entry = HOST_CODE_ALIGNMENT_SIZE - 2;
    return alignment_table[1 + entry];
}

uint32_t NextLineNumber(uint32_t ins_line, uint32_t current) {
    if ((cg_options.switches & kLineNumbersSwitch) && ins_line != 0 && ins_line != current)
        return ins_line;
    return current;
}

uint32_t QueueLineIfChanged(uint32_t line, uint32_t last, bool at_label) {
    if (!(cg_options.switches & kLineNumbersSwitch) || line == 0 || line == last) return last;
    QueueSourceLine(line, at_label);
    return line;
}

void WritePaddingBytes(uint32_t n) {
    if (n == 0) return;
    uint32_t pending = OmfExchangePendingLine(0);
    for (int table = 0; n > 0; table ^= 1) {
        uint32_t piece = n > 6 ? 6 : n;
        OmfEmitBytes(piece, kNops[table][piece - 1]);
        n -= piece;
    }
    OmfExchangePendingLine(pending);
}

uint8_t ConditionCodeOfInstruction(const Instruction* ins) {
    uint8_t row = static_cast<uint8_t>(ins->head.opcode - kFirstCompare) & 7;
    bool is_unsigned;
    switch (ins->type_class) {
        case TypeClass::I1:
        case TypeClass::I2:
        case TypeClass::I4:
        case TypeClass::I8:
            is_unsigned = false;
            break;
        case TypeClass::FS:
        case TypeClass::FD:
        case TypeClass::FL:
            is_unsigned = HasX87();
            break;
        default:
            is_unsigned = true;
            break;
    }
    return kConditions[row][is_unsigned ? 1 : 0];
}

void EncodeSetCondition(Instruction* ins) {
    BeginCodeRecord(OC_CODE);
    SetOpcodeWord(static_cast<uint16_t>(0x0F | (0x90 + ConditionCodeOfInstruction(ins)) << 8));
    StageCodeByte(0);  // the ModRM byte the operand fills in
    EncodeOperandModrm(ins->result);
    EndCodeRecord();
}

void EmitConditionalBranch(Instruction* ins) {
    LabelHandle* t = SuccessorLabel(ins->flags.byte & 0x0F);
    LabelHandle* f = SuccessorLabel(ins->flags.byte >> 4);
    LabelHandle* n = NextBlockLabel();
    uint8_t cc = ConditionCodeOfInstruction(ins);
    if (t == n && f != nullptr) {
        cc = ReverseCondition(cc);
        LabelHandle* swap = t;
        t = f;
        f = swap;
    }
    if (t != nullptr && t != f && (t != n || f == nullptr)) {
        CodeRecord rec;
        std::memset(&rec, 0, sizeof rec);
        rec.size = GetBranchSize(OC_JCOND, 1);
        rec.cls = ProcessorLevel() < 3 ? OC_JCOND | OC_SHORT : OC_JCOND;
        rec.length = kJcondRecordLength;
        SetRecordLabel(&rec, t);
        SetRecordWord(&rec, 12, cc);
        AppendQueueEntry(&rec);
    }
    if (f != nullptr && f != n) QueueJump(f);
}

void EmitBranch(Instruction* ins) {
    if (ins->result != nullptr) {
        EncodeSetCondition(ins);
        return;
    }
    LabelHandle* t = SuccessorLabel(ins->flags.byte & 0x0F);
    LabelHandle* f = SuccessorLabel(ins->flags.byte >> 4);
    if (t != f)
        EmitConditionalBranch(ins);
    else if (t != nullptr)
        QueueJump(t);
}

void QueueLabelRef(LabelHandle* label) {
    QueueLabelEntry(OC_LREF, 4, label);
}

void QueueNearCall(LabelHandle* label) {
    QueueCallToLabel(label, false, false, 0);
}

void QueueNearReturn() {
    QueueReturn(0, false, false);
}

void EmitCodeBytes1(uint8_t a) {
    EmitBytesRecord(&a, 1);
}

void EmitCodeBytes2(uint8_t a, uint8_t b) {
    const uint8_t bytes[] = {a, b};
    EmitBytesRecord(bytes, 2);
}

void EmitCodeBytes4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[] = {a, b, c, d};
    EmitBytesRecord(bytes, 4);
}

void EmitPushFlags() {
    EmitCodeBytes1(0x9C);
    BeginCodeRecord(OC_CODE);
}

void EncodeX87Function(Instruction* ins) {
    struct Sequence {
        uint8_t opcode;
        uint8_t length;
        uint8_t bytes[18];
    };
    // log, cos, sin, tan, sqrt, fabs, atan, exp, log10 (operation numbers).
    static constexpr Sequence kSequences[] = {
        {20, 6, {0xD9, 0xED, 0xD9, 0xC9, 0xD9, 0xF1}},
        {21, 2, {0xD9, 0xFF}},
        {22, 2, {0xD9, 0xFE}},
        {23, 4, {0xD9, 0xF2, 0xDD, 0xD8}},
        {24, 2, {0xD9, 0xFA}},
        {25, 2, {0xD9, 0xE1}},
        {28, 4, {0xD9, 0xE8, 0xD9, 0xF3}},
        {30,
         18,
         {0xD9, 0xE8, 0xD9, 0xEA, 0xD8, 0xCA, 0xDD, 0xD2, 0xD9, 0xF8, 0xD9, 0xF0, 0xDE, 0xC1, 0xD9,
          0xFD, 0xDD, 0xD9}},
        {31, 6, {0xD9, 0xEC, 0xD9, 0xC9, 0xD9, 0xF1}},
    };
    for (const Sequence& s : kSequences) {
        if (s.opcode != ins->head.opcode) continue;
        for (uint8_t i = 0; i < s.length; i += 2) EmitCodeBytes2(s.bytes[i], s.bytes[i + 1]);
        return;
    }
    // acos, asin, cosh and the others have no in-line form here.
}

void EmitAuxInlineBytes(const uint8_t* bytes, uint32_t n) {
    constexpr uint32_t kMaxPiece = 123;
    // A record's payload holds 125 bytes: a code byte 107 takes two, a
    // fix-up escape up to 10.
    constexpr uint32_t kMaxPayload = 125;
    constexpr uint32_t kMaxEscape = 10;
    uint32_t i = 0;
    uint32_t in_record = 0;
    uint32_t payload = 0;
    auto end_record = [&] {
        if (in_record != 0) EndCodeRecord();
        in_record = payload = 0;
    };
    auto put = [&](uint8_t b) {
        uint32_t cost = b == 107 ? 2 : 1;
        if (in_record == kMaxPiece || payload + cost > kMaxPayload) end_record();
        if (in_record == 0) {
            BeginCodeRecord(OC_CODE);
            SetOpcodeByte(b);
        } else {
            StageCodeByte(b);
        }
        ++in_record;
        payload += cost;
    };
    while (i < n) {
        uint8_t b = bytes[i];
        if (b != 0xFF || i + 1 >= n) {
            put(b);
            ++i;
            continue;
        }
        uint8_t k = bytes[i + 1];
        if (k == 0xFF) {
            put(0xFF);
            i += 2;
            continue;
        }
        if (k > 2) {
            // An x87 instruction starts its own record.
            end_record();
            ++i;
            continue;
        }
        if (i + 10 > n) break;
        uint32_t symbol;
        int32_t offset;
        std::memcpy(&symbol, bytes + i + 2, 4);
        std::memcpy(&offset, bytes + i + 6, 4);
        i += 10;
        uint32_t attributes = HostSymbolAttributes(symbol);
        const char* error = nullptr;
        if (k == 0 && !(attributes & 0x06)) {
            OperandName* name = MakeSymbolTemp(symbol, TypeClass::U4);
            if (name == nullptr || name->cls == N_REGISTER) {
                error = "aux offset used with register symbol";
            } else {
                int32_t value = GetFrameOffsetOfName(name) + offset;
                for (int j = 0; j < 4; ++j) put(static_cast<uint8_t>(value >> (8 * j)));
                continue;
            }
        } else if (k == 1 && !(attributes & 0x06)) {
            error = "aux seg used with local symbol";
        } else if (k == 2 && !(attributes & 0x01)) {
            error = "aux reloff used with data symbol";
        }
        if (error != nullptr) {
            HostMessageText(HostMessageKind::Error, error);
            continue;
        }
        if (in_record + 4 > kMaxPiece || payload + kMaxEscape > kMaxPayload) end_record();
        if (in_record == 0) {
            BeginCodeRecord(OC_CODE);
            in_record = 1;
        }
        StageSymbolFixup(symbol, 0, offset, k == 0 ? 1 : k == 1 ? 0 : 2);
        end_record();
    }
    end_record();
}

void EmitAuxInlineCode(const void* code) {
    uint32_t header;
    std::memcpy(&header, code, 4);
    const uint8_t* bytes = static_cast<const uint8_t*>(code) + 4;
    uint32_t n = header & HOST_CODE_LENGTH_MASK;
    if (header & HOST_CODE_HAS_ESCAPES)
        EmitAuxInlineBytes(bytes, n);
    else
        QueueByteData(bytes, n);
}

void EmitProcedureCode() {
    SegmentId previous = OmfSetCurrentSegment(OmfGetCodeSegment());
    // Blocks are freed as they are emitted: edges name labels, not blocks.
    UnresolveEdgeTargets();
    LabelHandle* routine_label = RoutineLabel();
    uint32_t attributes = routine_label != nullptr && routine_label->sym != 0
                              ? HostSymbolAttributes(static_cast<SymbolRef>(routine_label->sym))
                              : 0;
    uint32_t line = 0;
    for (BasicBlock* b = routine.blocks; b != nullptr;) {
        BasicBlock* next = b->next_block;
        emission_block = b;
        routine.current = b;
        if (b->label != nullptr && b->label != routine_label) {
            line = QueueLineIfChanged(b->head.line_num, line, true);
            bool hot = (b->flags & LOOP_HEADER) && b->unroll_count >= 10;
            QueueLabel(b->label, ChooseLabelAlignment(hot ? -2 : static_cast<int>(b->depth)));
            if (b->edge_count > 0 && (b->edges[0].flags & BLOCK_LABEL_DIES) && label_release)
                MarkLabelCondemned(b->label);
        }
        if (IsBlockCountingOn()) EmitBlockCounter(b, routine_label);
        SetBlockPushDepth(b);
        for (Instruction* ins = b->head.next; ins != BlockRing(b); ins = ins->head.next) {
            bool at_label =
                ins->head.opcode == 0 && ((ins->flags.byte & 0x04) != 0 || ins->flags.byte == 1);
            line = QueueLineIfChanged(NextLineNumber(ins->head.line_num, line), line, at_label);
            // A routine of pragma code alone keeps only the calls that are code.
            if ((attributes & HOST_ATTR_NO_PROLOGUE) && !CallHasInlineCode(ins)) continue;
            // A compare-and-branch decided at selection emits no compare,
            // but its branch still carries the edge.
            if (IsCompareOperation(ins->head.opcode) && GenerateCodeOf(ins) == G_NO) {
                EmitBranch(ins);
                continue;
            }
            EncodeInstruction(ins);
        }
        LabelHandle* first_edge = b->edge_count > 0 ? EdgeLabel(b->edges[0]) : nullptr;
        if (b->cls & JUMP) {
            QueueJumpUnlessNext(first_edge);
        } else if (b->cls & RETURN) {
            EmitEpilogue();
        } else if (b->cls & CALL_LABEL) {
            if (first_edge != nullptr) QueueNearCall(first_edge);
            if (keep_all_jumps_option) {
                LabelHandle* after = next != nullptr              ? next->label
                                     : b->continues_at != nullptr ? b->continues_at->label
                                                                  : nullptr;
                if (after != nullptr) QueueJump(after);
            }
        } else if (b->cls & LABEL_RETURN) {
            QueueNearReturn();
        }
        if (!(b->cls & LABEL_RETURN)) {
            for (uint32_t i = 0; i < b->edge_count; ++i) {
                LabelHandle* target = EdgeLabel(b->edges[i]);
                if (target == nullptr) continue;
                target->flags |= LABEL_BRANCH_TARGET;
                if ((b->edges[i].flags & DEST_LABEL_DIES) && label_release) {
                    MarkLabelCondemned(target);
                    for (uint32_t j = 0; j < i; ++j)
                        if (EdgeLabel(b->edges[j]) == target) b->edges[j].flags &= ~DEST_LABEL_DIES;
                }
            }
        }
        if (!label_release && b->label != nullptr && b->label != routine_label)
            MarkLabelCondemned(b->label);
        FreeCurrentBlock();
        // The list starts at the first block not yet freed: a fatal error
        // in a later block frees the rest.
        routine.blocks = next;
        b = next;
    }
    emission_block = nullptr;
    EndProfileRoutine();
    routine.blocks = nullptr;
    routine.last_block = nullptr;
    OmfSetCurrentSegment(previous);
}
