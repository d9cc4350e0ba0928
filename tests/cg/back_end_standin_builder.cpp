// The back end's instruction builder, routine frame, phases and emission in
// their simplest correct form, for the core's routine-path tests until the
// x86 back end provides them: one three-address instruction per operator,
// stores as moves, compares ending the block with two edges, calls as
// argument pushes and a call, the back end's phases as recorded no-ops, and
// emission writing a listing (labels, instructions with registers and frame
// slots) before it frees the blocks.
#include <string>
#include <utility>
#include <vector>

#include "cg/host.h"

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/dumps.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/name_tables.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/progress.h"
#include "cg/routine_phases.h"
#include "cg/select_build.h"
#include "cg/translate.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"
#include "tests/cg/back_end_standin.h"
#include "tests/cg/back_end_standin_alloc.h"
#include "tests/cg/back_end_standin_desc.h"

// One generic generating entry for every instruction, and the no-code one.
struct SelectionEntry {
    uint32_t class_mask;
    uint8_t verify;
    uint8_t generate;
    uint8_t reg_class;
    uint8_t timing;
};

namespace {

constexpr uint8_t kGenericCode = 1;
constexpr uint8_t kNoCode = 0;
const SelectionEntry kGenericEntry{0xFFFF, 0, kGenericCode, 0, 0};
// The address of this entry is the mark itself: NoCodeTable casts it to a table pointer,
// MarkInsNoCode stores that, and DoesInsGenerateCode compares against it.
const SelectionEntry kNoCodeEntry{0xFFFF, 0, kNoCode, 0, 0};

constexpr RegisterSet kEax = 0x01000003;
constexpr RegisterSet kEdx = 0x080000c0;
// IsRegisterForClass tests for this same value to recognize a float result.
constexpr RegisterSet kSt0 = 0x10000;
constexpr uint8_t kPrologueEmitted = 0x01;
constexpr uint8_t kEpilogueEmitted = 0x02;

// Lines of successive routines pile up here until ClearListing.
std::vector<std::string> listing;

bool echo = false;

// With the phase trace on, the listing also goes out where it is written.
void List(const std::string& line) {
    listing.push_back(line);
    if (echo) TracePhase(line.c_str());
}

TypeClass ClassOf(const TypeRecord* type) {
    return GetTypeClass(type);
}

OperandDesc* NewValue(OperandName* name, const TypeRecord* type) {
    return NewDesc(NF_NAME, CL_VALUE4, name, type);
}

OperandName* NewTemp(const TypeRecord* type) {
    return AllocTempForType(type);
}

void Append(Instruction* ins) {
    ins->head.line_num = 0;
    AppendInstruction(ins);
}

// The name of a memory or temporary location seen at another type.
OperandName* Retype(OperandName* name, const TypeRecord* type) {
    TypeClass cls = ClassOf(type);
    auto size = static_cast<int32_t>(type->length);
    // The comparison uses the unsigned class, so a signed view of a name that holds the unsigned
    // class at the same size reuses the name instead of making another.
    if (name->type_class == UnsignedClassOf(cls) && name->size == size) return name;
    switch (name->cls) {
        case N_MEMORY:
            return MakeMemNameSized(name->v.symbol, name->v.offset, name->v.mem_class, cls, size);
        case N_TEMP:
            // Part offset 0: the new view begins at the first byte of the name given.
            return MakeTempPartSized(name, 0, cls, size);
        case N_INDEXED:
            return MakeIndexNameFull(name->i.index, name->i.base, name->i.offset, cls, size,
                                     name->i.scale, name->i.x_flags);
        default:
            // Constants and registers come back as they are, whatever type was asked for.
            return name;
    }
}

OperandName* IntoTemp(OperandName* name, const TypeRecord* type) {
    OperandName* temp = NewTemp(type);
    Append(MakeMove(name, temp, ClassOf(type)));
    return temp;
}

// The value a pointer descriptor points at.
OperandName* PointedAt(OperandDesc* address, const TypeRecord* type) {
    // The address of a known name needs no pointer at run time: the name itself is used, seen at
    // the wanted type.
    if (address->kind == NF_ADDR) return Retype(address->name, type);
    OperandName* pointer = MakeDescName(address);
    // An index has to be a temporary or a register, so a pointer that lies in memory or is a
    // constant is moved to a temporary first.
    if (pointer->cls != N_TEMP && pointer->cls != N_REGISTER)
        pointer = IntoTemp(pointer, DataPointerType());
    return MakeIndexNameFull(pointer, nullptr, 0, ClassOf(type), static_cast<int32_t>(type->length),
                             0, 0);
}

// ---- flow values: the edges still to be placed
void PointEdges(std::vector<PendingEdge>& edges, LabelHandle* label) {
    // Re-aims edges that BuildCompareBranch left on a provisional label. Clearing the list makes
    // each edge placed once: a later call on the same flow finds it empty and leaves the earlier
    // target alone.
    for (PendingEdge& e : edges) e.block->edges[e.index].destination.label = label;
    edges.clear();
}

// The label of the current position, starting a block when code came
// since the last label.
LabelHandle* HereLabel() {
    // An open block that has a label and no instructions yet already marks this position, so its
    // label is reused and no empty block is added.
    if (routine.block_open && routine.current->head.next == BlockRing(routine.current) &&
        routine.current->label != nullptr)
        return routine.current->label;
    LabelHandle* label = MakeCodeLabel();
    // Code came before this point, so the open block gets an edge to the new label; without it
    // control would not reach the block that follows.
    if (routine.block_open) {
        AddBlockEdge(label, false);
        EndBlock(JUMP, 1);
    }
    StartBlock(label, true);
    return label;
}

OperandDesc* AsFlow(OperandDesc* desc) {
    // A flow passes through untouched; any other value becomes a test against zero, which ends the
    // current block.
    if (desc->kind == NF_BOOL) return desc;
    return MakeTestFlow(desc, GetCurrentRoutineLabel());
}

void Jump(LabelHandle* label) {
    // An edge needs a block to leave from, so a jump after a closed block first opens a new one.
    if (!routine.block_open) StartBlock(MakeCodeLabel(), true);
    AddBlockEdge(label, false);
    EndBlock(JUMP, 1);
}

// ---- the listing
std::string NameText(const OperandName* name) {
    if (name == nullptr) return "-";
    if (name->cls == N_TEMP) {
        const OperandName* master = FindMasterTemp(const_cast<OperandName*>(name));
        if (master->t.location != kNoStackLocation) {
            // A part of a temporary is shown relative to its master's slot: with the master at -8
            // and offset 0, a part at offset 2 prints as [ebp-6]. A temporary without a slot falls
            // through to the compact dump.
            int32_t at = master->t.location + name->t.offset - master->t.offset;
            return "[ebp" + std::string(at < 0 ? "-" : "+") + std::to_string(at < 0 ? -at : at) +
                   "]";
        }
    }
    if (name->cls == N_INDEXED) {
        std::string text = name->i.base != nullptr ? NameText(name->i.base) : "";
        text += "[" + (name->i.index != nullptr ? NameText(name->i.index) : std::string());
        // The scale is a shift count, so 2 prints as *4.
        if (name->i.scale != 0) text += "*" + std::to_string(1 << name->i.scale);
        // A negative offset brings its own minus sign; only a positive one needs the plus added.
        if (name->i.offset != 0)
            text += (name->i.offset > 0 ? "+" : "") + std::to_string(name->i.offset);
        return text + "]";
    }
    if (name->cls == N_CONSTANT && name->c.const_kind == 0 && name->c.int_low == 0 &&
        name->c.value != nullptr && GetDecimalSign(name->c.value) == 0)
        return "00000000";
    return DumpNameCompact(name);
}

std::string EdgeText(const BlockEdge& edge) {
    // The flag tells which member of the destination to read, the block or the label. A block
    // without a label is shown by its number, and a missing label as a question mark.
    if (edge.flags & DEST_IS_RESOLVED) {
        const BasicBlock* b = edge.destination.block;
        return b->label != nullptr ? "L" + std::to_string(b->label->id)
                                   : "B" + std::to_string(b->number);
    }
    return edge.destination.label != nullptr ? "L" + std::to_string(edge.destination.label->id)
                                             : "?";
}

std::string InstructionText(const Instruction* ins) {
    std::string text = "    ";
    text += InstructionName(ins->head.opcode);
    text += " " + std::string(TypeClassName(ins->type_class));
    if (ins->result != nullptr) text += " " + NameText(ins->result) + " <-";
    for (int i = 0; i < ins->num_operands; ++i) text += " " + NameText(ins->operands[i]);
    // Opcode 55 is the call that BuildCallSequence makes; its changed registers are listed only
    // when the set is not empty.
    if (ins->head.opcode == 55 && ins->zap != nullptr && ins->zap->r.regs != 0)
        text += " zaps " + DumpRegisterSet(ins->zap->r.regs);
    return text;
}

void ListBlock(const BasicBlock* block) {
    List((block->label != nullptr ? DumpLabel(block->label) : "B" + std::to_string(block->number)) +
         ":");
    const Instruction* branch = nullptr;
    // The instructions form a ring closed by the block's header, so reaching a header ends the
    // walk.
    for (const Instruction* ins = block->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
        if (!DoesInsGenerateCode(ins)) continue;
        // These are the opcodes BuildCompareBranch derives from the comparison operators. The
        // branch is held back so that it prints last, with both of its targets.
        if (ins->head.opcode >= 49 && ins->head.opcode <= 54) {
            branch = ins;
            continue;
        }
        List(InstructionText(ins));
    }
    if (branch != nullptr && block->edge_count >= 2) {
        // The low four bits of the flag byte index the edge taken when the comparison holds, the
        // high four bits the other edge. A byte of 0x10 prints edge 0 after "then" and edge 1
        // after "else".
        List(InstructionText(branch) + " then " + EdgeText(block->edges[branch->flags.byte & 15]) +
             " else " + EdgeText(block->edges[branch->flags.byte >> 4]));
    } else if (block->cls & RETURN) {
        List("    ret");
    } else if (block->cls & LABEL_RETURN) {
        List("    retl");
    } else if (block->cls & CALL_LABEL) {
        if (block->edge_count > 0) List("    calll " + EdgeText(block->edges[0]));
    } else if (block->cls & SELECT) {
        std::string targets;
        for (uint32_t i = 0; i < block->edge_count; ++i) targets += " " + EdgeText(block->edges[i]);
        List("    switch" + targets);
    } else if (block->edge_count > 0 && (block->cls & JUMP)) {
        // The edge is printed even when its target is the next block, so the listing shows falling
        // through as a jump.
        List("    jmp " + EdgeText(block->edges[0]));
    }
}

// The arguments are kept in the order they were added and stay unevaluated until
// BuildCallSequence, which names, pushes and releases them.
struct CallRecordBody {
    OperandDesc* routine;
    const TypeRecord* result;
    std::vector<OperandDesc*> args;
};

}  // namespace

// The type must have this name at global scope, since the call functions outside the unnamed
// namespace take and return pointers to it.
struct CallRecord : CallRecordBody {};

namespace standin {
const std::vector<std::string>& Listing() {
    return listing;
}
void EchoListing(bool on) {
    echo = on;
}
void ClearListing() {
    listing.clear();
    echo = false;
    alloc_standin::Reset();
}
}  // namespace standin

// ---- descriptor fields the translator fills
void SetDescAddressBase(OperandDesc* desc, OperandName* base) {
    desc->address_base = base;
}
OperandName* GetDescAddressBase(const OperandDesc* desc) {
    return desc->address_base;
}
void SetDescStorage(OperandDesc* desc, uint32_t storage) {
    desc->storage = storage;
}
void SetDescFlags(OperandDesc* desc, uint8_t flags, bool on) {
    desc->flags = on ? desc->flags | flags : desc->flags & ~flags;
}

// ---- descriptors
OperandDesc* MakeConstDesc(DecimalValue* value, const TypeRecord* type) {
    return NewDesc(NF_CONS, CL_CONS4, MakeConstName(value), type);
}
OperandDesc* MakeFloatConstOperandDesc(const char* text, const TypeRecord* type) {
    return MakeConstDesc(ParseDecimalText(text, text + std::char_traits<char>::length(text)), type);
}
OperandDesc* MakeIntConstOperandDesc(int32_t value, const TypeRecord* type) {
    // The type's sign decides how the bits are read: -1 with an unsigned type becomes the constant
    // 4294967295.
    return NewDesc(NF_CONS, CL_CONS4,
                   IsSignedType(type) ? MakeInt32ConstName(value)
                                      : MakeUint32ConstName(static_cast<uint32_t>(value)),
                   type);
}
OperandDesc* MakeInt64ConstOperandDesc(uint32_t low, uint32_t high, const TypeRecord* type) {
    return NewDesc(
        NF_CONS, CL_CONS4,
        IsSignedType(type) ? MakeInt64ConstName(low, high) : MakeUint64ConstName(low, high), type);
}
OperandDesc* MakeOperandDescFromName(OperandName* name, const TypeRecord* type) {
    // Constants get their own kind because ConvertOperandType can give those a new type without an
    // instruction.
    if (name->cls == N_CONSTANT) return NewDesc(NF_CONS, CL_CONS4, name, type);
    return NewValue(name, type);
}
OperandDesc* MakeTempPointerDesc(OperandName* temp) {
    // The descriptor is an address, so PointedAt gets back to the temporary directly, with no
    // pointer computed.
    return NewDesc(NF_ADDR, CL_ADDR_TEMP, temp, LookupType(TY_NEAR_POINTER));
}

OperandName* MakeDescName(OperandDesc* desc) {
    switch (desc->kind) {
        case NF_CONS:
        case NF_NAME:
        case NF_INS:
            return desc->name;
        case NF_ADDR: {
            const TypeRecord* pointer = DataPointerType();
            OperandName* temp = NewTemp(pointer);
            // An address has no name of its own, so an instruction computes it into a pointer
            // temporary. This means that asking for the name may append code to the current block.
            Append(
                MakeInstruction(38, desc->name, nullptr, temp, ClassOf(pointer), TypeClass::XX, 1));
            return temp;
        }
        case NF_BOOL: {
            OperandDesc* value = MakeFlowValue(desc, DefaultIntegerType());
            OperandName* name = value->name;
            FreeDesc(value);
            return name;
        }
    }
    return nullptr;
}

OperandDesc* EvaluateToName(OperandDesc* desc) {
    // This case gives back a different descriptor and frees the one passed in, so callers must go
    // on with the returned pointer.
    if (desc->kind == NF_BOOL) return MakeFlowValue(desc, DefaultIntegerType());
    OperandName* name = MakeDescName(desc);
    // The result must be a whole temporary: constants, memory and a temporary's part at a nonzero
    // offset are copied, while a temporary at offset 0 is kept without a move.
    if (name->cls != N_TEMP || name->t.offset != 0) name = IntoTemp(name, desc->type);
    name->t.usage |= USE_IN_OTHER;
    desc->kind = NF_NAME;
    desc->name = name;
    return desc;
}

// Turns pending edges into 0 or 1. The true edges land on code that stores 1, the false edges on a
// second block that stores 0, and both jump to a common end where the temporary is read. A
// descriptor that is no flow is returned unchanged.
OperandDesc* MakeFlowValue(OperandDesc* desc, const TypeRecord* type) {
    if (desc->kind != NF_BOOL) return desc;
    // The 0 or 1 is made as an integer of at most 4 bytes; for a wider or float type the result
    // has the default integer type, so callers have to read the type from the result.
    if (IsFloatType(type) || type->length > 4) type = DefaultIntegerType();
    OperandName* temp = NewTemp(type);
    // The temporary is written in two blocks and read in a third, so its use goes beyond one
    // block.
    temp->t.usage |= USE_IN_OTHER;
    LabelHandle* end = MakeCodeLabel();
    // The label must be taken before the move is appended, so that the true edges arrive ahead of
    // the store of 1.
    PointEdges(desc->true_edges, HereLabel());
    Append(MakeMove(MakeIntConstName(1), temp, ClassOf(type)));
    Jump(end);
    StartBlock(MakeCodeLabel(), true);
    // The block just started has a new label, which becomes the target of the false edges before
    // the store of 0.
    PointEdges(desc->false_edges, routine.current->label);
    Append(MakeMove(MakeIntConstName(0), temp, ClassOf(type)));
    Jump(end);
    StartBlock(end, false);
    FreeDesc(desc);
    return NewValue(temp, type);
}

OperandDesc* MakeTestFlow(OperandDesc* desc, LabelHandle* routine_label) {
    const TypeRecord* type = desc->type;
    // The zero has the value's own type, so both sides of the comparison agree in class.
    return BuildCompareBranch(O_NE, desc, MakeIntConstOperandDesc(0, type), routine_label, type);
}

void FlagDescResult(OperandDesc* desc) {
    desc->flags |= 0x20;
}

// ---- building
OperandDesc* BuildAssignment(OperandDesc* destination, OperandDesc* source,
                             const TypeRecord* type) {
    // The source is evaluated before the destination, so any code it needs comes first. Both
    // descriptors are released, and the result describes the place stored to, not the value.
    OperandName* value = MakeDescName(source);
    OperandName* place = PointedAt(destination, type);
    Append(MakeMove(value, place, ClassOf(type)));
    ReleaseOperandDesc(source);
    ReleaseOperandDesc(destination);
    return NewValue(place, type);
}

OperandDesc* BuildBinaryOp(TreeOperator op, OperandDesc* left, OperandDesc* right,
                           const TypeRecord* type, bool) {
    // Naming an operand can append instructions, so the left one goes first to keep the order of
    // evaluation. Both descriptors are used up here.
    OperandName* a = MakeDescName(left);
    OperandName* b = MakeDescName(right);
    OperandName* temp = NewTemp(type);
    Append(MakeBinary(op, a, b, temp, ClassOf(type)));
    ReleaseOperandDesc(left);
    ReleaseOperandDesc(right);
    return NewValue(temp, type);
}

OperandDesc* BuildBinaryOpInTemp(TreeOperator op, OperandDesc* destination, OperandDesc* source,
                                 const TypeRecord* type, const TypeRecord* assignment_type) {
    // The place is worked out once and serves for both the read and the write, so the code that
    // computes its address appears once.
    OperandName* place = PointedAt(destination, assignment_type);
    OperandName* current = place;
    // When the operation's type differs from the stored one, the value is converted before the
    // operation and back after it. For a 1-byte place and a 4-byte operation: widen to 4 bytes,
    // operate, narrow to 1.
    if (NeedsTypeConversion(type, assignment_type)) {
        current = NewTemp(type);
        Append(MakeConvert(place, current, ClassOf(type), ClassOf(assignment_type)));
    }
    OperandName* b = MakeDescName(source);
    OperandName* temp = NewTemp(type);
    Append(MakeBinary(op, current, b, temp, ClassOf(type)));
    // A separate name for the current value means the first conversion was made, so the result
    // needs the reverse one; otherwise a plain move stores it.
    if (current != place)
        Append(MakeConvert(temp, place, ClassOf(assignment_type), ClassOf(type)));
    else
        Append(MakeMove(temp, place, ClassOf(type)));
    ReleaseOperandDesc(source);
    ReleaseOperandDesc(destination);
    return NewValue(place, assignment_type);
}

OperandDesc* BuildCompareBranch(TreeOperator op, OperandDesc* left, OperandDesc* right,
                                LabelHandle*, const TypeRecord* type) {
    OperandName* a = MakeDescName(left);
    OperandName* b = MakeDescName(right);
    ReleaseOperandDesc(left);
    ReleaseOperandDesc(right);
    // Relies on the comparison operators following O_EQ without gaps and in opcode order: O_EQ
    // gives 49, the next one 50. ListBlock depends on the same range of opcodes.
    auto opcode = static_cast<uint8_t>(op == O_INTERNAL_14   ? 47
                                       : op == O_INTERNAL_15 ? 48
                                                             : 49 + (op - O_EQ));
    Append(MakeCompareBranch(opcode, a, b, ClassOf(type), 0, 1));
    LabelHandle* next = MakeCodeLabel();
    // Both edges start out aimed at the block that follows. One that nobody re-aims later
    // therefore falls through to the next code.
    AddBlockEdge(next, false);
    AddBlockEdge(next, false);
    EndBlock(CONDITIONAL, 2);
    // Taken before StartBlock opens the next block, so that the pending edges name the block that
    // ends in the compare.
    BasicBlock* block = routine.last_block;
    StartBlock(next, true);
    OperandDesc* flow = NewDesc(NF_BOOL, CL_VALUE4, nullptr, type);
    // Edge 0 is the true way and edge 1 the false way, matching the 0 and 1 given to
    // MakeCompareBranch. They are kept as block and index, which is how PointEdges finds them.
    flow->true_edges.push_back({block, 0});
    flow->false_edges.push_back({block, 1});
    return flow;
}

OperandDesc* PlaceFlowTargets(TreeOperator op, OperandDesc* left, OperandDesc* right) {
    left = AsFlow(left);
    // Negation needs no code: exchanging the two lists is enough. It returns before the right
    // operand is touched, so that one is not used here.
    if (op == O_FLOW_NOT) {
        std::swap(left->true_edges, left->false_edges);
        return left;
    }
    right = AsFlow(right);
    // The right operand's code starts where the left one continued.
    if (op == O_FLOW_AND) {
        // An AND is false as soon as either side is, so the left side's false edges join those of
        // the right and get the same target later. For an OR the true edges are joined in the same
        // way.
        right->false_edges.insert(right->false_edges.end(), left->false_edges.begin(),
                                  left->false_edges.end());
    } else {
        right->true_edges.insert(right->true_edges.end(), left->true_edges.begin(),
                                 left->true_edges.end());
    }
    FreeDesc(left);
    return right;
}

void ResolveFlowToFallThrough(OperandDesc* flow) {
    // One label serves both lists. When no code came since the compare, HereLabel reuses the empty
    // block that BuildCompareBranch started.
    LabelHandle* here = HereLabel();
    PointEdges(flow->true_edges, here);
    PointEdges(flow->false_edges, here);
}

void BuildControlFlow(TreeOperator op, OperandDesc* flow, LabelHandle* label, bool generate) {
    switch (op) {
        case O_GOTO:
        case O_BIG_GOTO:
            Jump(label);
            break;
        case O_LABEL:
        case O_BIG_LABEL:
            // Code before the label falls into it through an edge. After a jump or a return no
            // block is open, and no such edge is made.
            if (routine.block_open) {
                AddBlockEdge(label, false);
                EndBlock(JUMP, 1);
            }
            StartBlock(label, false);
            break;
        case O_IF_TRUE:
        case O_IF_FALSE: {
            flow = AsFlow(flow);
            bool on_true = op == O_IF_TRUE;
            // The chosen side goes to the label first, which empties its list; the call that
            // follows then places just the edges of the other side at the current position.
            PointEdges(on_true ? flow->true_edges : flow->false_edges, label);
            ResolveFlowToFallThrough(flow);
            FreeDesc(flow);
            // The flow is freed already, so the pointer is cleared to keep the discard after the
            // switch from touching it again.
            flow = nullptr;
            break;
        }
        case O_INVOKE_LABEL:
            if (!routine.block_open) StartBlock(MakeCodeLabel(), true);
            AddBlockEdge(label, false);
            // The block ends at the call of the label, with that label as its single edge; the
            // block started next takes the code after it.
            EndBlock(CALL_LABEL, 1);
            StartBlock(MakeCodeLabel(), true);
            break;
        case O_LABEL_RETURN:
            if (!routine.block_open) StartBlock(MakeCodeLabel(), true);
            EndBlock(LABEL_RETURN, 0);
            break;
        default:
            break;
    }
    if (flow != nullptr) DiscardOperandDesc(flow);
    // Asks for code generation of the blocks gathered so far. EmitFlowControl passes false and
    // only builds; PlaceBigLabel passes true.
    if (generate) GenerateRoutineCode(false);
}

void EmitFlowControl(TreeOperator op, OperandDesc* flow, LabelHandle* label) {
    BuildControlFlow(op, flow, label, false);
}

void BuildMoveToName(OperandDesc* desc, OperandName* name) {
    // The move takes its class from the target name, not from the descriptor's type, so it
    // converts nothing; the caller has to bring the value in the right type.
    Append(MakeMove(MakeDescName(desc), name, name->type_class));
    ReleaseOperandDesc(desc);
}

OperandDesc* ConvertOperand(TreeOperator op, OperandDesc* desc, const TypeRecord* type) {
    // A load happens where it is translated: memory read later could
    // already hold another value.
    if (op == O_POINTS) {
        OperandName* value = PointedAt(desc, type);
        ReleaseOperandDesc(desc);
        // Memory and indexed names are read into a temporary right here; other names can be
        // returned as they are.
        if (value->cls == N_MEMORY || value->cls == N_INDEXED) value = IntoTemp(value, type);
        return NewValue(value, type);
    }
    OperandName* a = MakeDescName(desc);
    // The source type has to be read before the release, which gives up the descriptor.
    const TypeRecord* from = desc->type;
    ReleaseOperandDesc(desc);
    // A change between integer types of equal length, such as signed to unsigned, needs no
    // instruction: the same name is returned under the new type.
    if (op == O_CONVERT && !NeedsTypeConversion(from, type)) return NewValue(a, type);
    OperandName* temp = NewTemp(type);
    if (op == O_CONVERT)
        Append(MakeConvert(a, temp, ClassOf(type), ClassOf(from)));
    else if (op == O_ROUND)
        Append(MakeRound(a, temp, ClassOf(type), ClassOf(from)));
    else
        Append(MakeUnary(op, a, temp, ClassOf(type)));
    return NewValue(temp, type);
}

OperandDesc* ConvertOperandType(OperandDesc* desc, const TypeRecord* type) {
    if (desc->kind == NF_BOOL) return MakeFlowValue(desc, type);
    // An integer constant going to a non-float type just gets the new type in its descriptor,
    // which is changed in place. Once a float is involved on either side, a real conversion is
    // built.
    if (desc->kind == NF_CONS && !IsFloatType(type) && !IsFloatType(desc->type)) {
        desc->type = type;
        return desc;
    }
    return ConvertOperand(O_CONVERT, desc, type);
}

int NeedsTypeConversion(const TypeRecord* a, const TypeRecord* b) {
    if (a == b) return 0;
    // A float on either side counts as a difference even at equal length, so a 4-byte integer and
    // a 4-byte float need a conversion, while two 4-byte integers do not.
    return IsFloatType(a) || IsFloatType(b) || a->length != b->length ? 1 : 0;
}

// ---- calls
CallRecord* NewCallRecord(OperandDesc* routine_desc, const TypeRecord* result_type, AuxRecord*) {
    // The record owns itself until BuildCallSequence, which releases the descriptors it holds and
    // deletes it, so a record can be built into a call once.
    auto* call = new CallRecord;
    call->routine = routine_desc;
    call->result = result_type;
    return call;
}
void AddCallParameter(CallRecord* call, OperandDesc* desc) {
    call->args.push_back(desc);
}
const TypeRecord* SelectParmType(CallRecord*, const TypeRecord* type, uint32_t) {
    return type;
}
void MarkCallPreservedMemory(uintptr_t, const TypeRecord*) {}

// A callee with an aux record changes what its convention says (general
// registers only); any other EAX, ECX and EDX.
RegisterSet CallZap(const OperandName* target, const TypeRecord* result) {
    // A call through a pointer has no memory name as its target and so no symbol; it gets the
    // default set.
    SymbolRef callee = target->cls == N_MEMORY ? static_cast<SymbolRef>(target->v.symbol) : 0;
    // The literal is ECX: its upper bit 0x04000000 with CH and CL, 0x30.
    if (callee == 0 || HostAuxInfo(callee, HostAuxRequest::SymbolAux) == 0)
        return kEax | kEdx | 0x04000030;
    CallConvention conv{};
    LoadCallConvention(callee, result, &conv);
    // The mask keeps the six upper bits, the eight byte registers and SI and DI. BP, SP, the
    // segment registers and the float register fall out.
    RegisterSet zap = GetCallModifiedRegisters(&conv) & 0x3f0003ff;
    FreeCallConvention(&conv);
    return zap;
}

OperandDesc* BuildCallSequence(CallRecord* call, bool, bool) {
    uint32_t bytes = 0;
    // Arguments are pushed from last to first, so the first one ends up at the lowest address.
    for (auto it = call->args.rbegin(); it != call->args.rend(); ++it) {
        OperandName* value = MakeDescName(*it);
        Append(MakeUnary(43, value, nullptr, ClassOf((*it)->type)));
        // Each push is counted in whole dwords: a 1-byte argument counts 4 bytes and a 6-byte one
        // 8.
        bytes += ((*it)->type->length + 3) & ~3u;
        ReleaseOperandDesc(*it);
    }
    // An address descriptor is called by its name directly; MakeDescName would first load that
    // address into a pointer temporary. The target is named after the pushes, so any code it needs
    // follows them.
    OperandName* target =
        call->routine->kind == NF_ADDR ? call->routine->name : MakeDescName(call->routine);
    // The second operand is the number of argument bytes, as added up above.
    Instruction* ins = MakeInstruction(55, target, MakeUint32ConstName(bytes), nullptr,
                                       ClassOf(call->result), TypeClass::XX, 2);
    // The changed registers must be attached to the call, since the allocator learns from them
    // which values cannot stay in a register across it.
    ins->zap = MakeRegName(CallZap(target, call->result));
    Append(ins);
    ReleaseOperandDesc(call->routine);
    // Copied out because the record is deleted on the next line and the type is still needed.
    const TypeRecord* result = call->result;
    delete call;
    // A call without a value still returns a descriptor, the integer constant 0, so callers need
    // no test for null.
    if (result == VoidType() || result->length == 0)
        return MakeIntConstOperandDesc(0, DefaultIntegerType());
    TypeClass cls = ClassOf(result);
    OperandName* temp = NewTemp(result);
    // The result is moved out of the return register directly after the call, before later code
    // can use that register.
    Append(MakeMove(MakeRegName(GetReturnRegister(cls, false)), temp, cls));
    // As the back end: the result temporary's address.
    return MakeTempPointerDesc(temp);
}

RegisterSet GetReturnRegister(TypeClass type_class, bool no_fpu) {
    switch (type_class) {
        case TypeClass::FS:
        case TypeClass::FD:
        case TypeClass::FL:
            // Without an FPU all three float classes answer EAX. The calls shown here pass false,
            // so floats go by the float register.
            return no_fpu ? kEax : kSt0;
        case TypeClass::U8:
        case TypeClass::I8:
            return kEax | kEdx;
        default:
            return kEax;
    }
}

// ---- the routine
void BeginRoutine(SymbolRef symbol, const TypeRecord* return_type) {
    BlipShowTitle(HostSymbolName(symbol));
    // The routine state has to be set up first, since the lines below write to routine.proc and
    // open the entry block in it.
    BeginRoutineState(0);
    BeginRoutineDriver();
    LabelHandle* label = MakeSymbolLabel(symbol);
    routine.proc->label = label;
    routine.proc->symbol = symbol;
    StartBlock(label, false);
    // No edge leads to the entry block, so it is marked as referenced by hand.
    routine.current->cls |= LABEL_REFERENCED;
    SetupRoutineConvention(return_type);
    // The entry block starts with a no-op, which DoesInsGenerateCode keeps out of the listing.
    AppendInstruction(NewNopInstruction());
    // Frame slots start again from -4 for each routine. The same call drops the scratch lists and
    // the reselection hook, so tests must set those after this point.
    alloc_standin::Reset();
}
void DeclareParm(SymbolRef symbol, const TypeRecord* type) {
    // The descriptor itself is not wanted; what counts is that MakeSymbolOperandDesc has seen the
    // symbol with its type.
    DiscardOperandDesc(MakeSymbolOperandDesc(0, symbol, type));
}
void DeclareAutoVariable(SymbolRef symbol, const TypeRecord* type) {
    DiscardOperandDesc(MakeSymbolOperandDesc(0, symbol, type));
}
LabelHandle* GetCurrentRoutineLabel() {
    return routine.proc != nullptr ? routine.proc->label : nullptr;
}
LabelHandle* GetCurrentBlockLabel() {
    if (!routine.block_open) StartBlock(MakeCodeLabel(), true);
    return routine.current->label;
}

void BuildReturnValue(OperandDesc* desc, const TypeRecord* type) {
    if (desc != nullptr) {
        TypeClass cls = ClassOf(type);
        OperandName* value = MakeDescName(desc);
        ReleaseOperandDesc(desc);
        // The move to the return register is the last instruction before the block ends as a
        // return. A null descriptor skips it and returns without a value.
        Append(MakeMove(value, MakeRegName(GetReturnRegister(cls, false)), cls));
    }
    if (!routine.block_open) StartBlock(MakeCodeLabel(), true);
    EndBlock(RETURN, 0);
    // The closing call for the routine; the calls made in the middle of a routine pass false
    // instead.
    GenerateRoutineCode(true);
}

void EmitPrologue() {
    TracePhase("EmitPrologue");
    // Code may be generated in several pieces for one routine. The flag keeps the title line to
    // the first piece, while the phase trace records every call.
    if (routine.proc->flags & kPrologueEmitted) return;
    routine.proc->flags |= kPrologueEmitted;
    List(std::string(HostSymbolName(routine.proc->symbol)) + ": proc");
}
void EmitEpilogue() {
    TracePhase("EmitEpilogue");
    routine.proc->flags |= kEpilogueEmitted;
    List("endp frame " + std::to_string(alloc_standin::FrameBytes()));
}
void FinishRoutineFrame() {}
void EmitProcedureCode() {
    TracePhase("EmitProcedureCode");
    while (BasicBlock* b = routine.blocks) {
        ListBlock(b);
        // The block is listed and taken off the chain before its instructions and then its record
        // are freed, because the next pointer is read from that record.
        routine.blocks = b->next_block;
        if (routine.blocks != nullptr) routine.blocks->prev_block = nullptr;
        while (b->head.next != BlockRing(b)) FreeInstruction(b->head.next);
        FreeBlockRecord(b);
    }
    // The chain is empty now, so the tail pointer must not keep pointing at a freed block.
    routine.last_block = nullptr;
}

void DecideFrameOmission() {}
void PlaceBigLabel(LabelHandle* label) {
    BuildControlFlow(O_LABEL, nullptr, label, true);
}
void FlushIfMemoryLow() {
    // Ends the open block with an edge to a new label, generates what is there, and goes on under
    // that label, so control runs on across the cut. With no block open nothing is generated.
    if (IsMemoryShort() && routine.block_open) {
        LabelHandle* label = MakeCodeLabel();
        AddBlockEdge(label, false);
        EndBlock(JUMP, 1);
        GenerateRoutineCode(false);
        StartBlock(label, true);
    }
    SplitLongBlock();
}
void OmfBeginRoutineSegment(SymbolRef) {}
SegmentId OmfGetCodeSegment() {
    return OmfGetCurrentSegment();
}
bool OmfHasCodeSegment() {
    return true;
}
RegisterSet GetAllocatableRegisters() {
    // Bits 0x400 and 0x800, BP and SP, are left out, in line with GetFixedRegisters; DS and ES at
    // 0x1000 and 0x2000 remain.
    return 0xFFFF33FF;
}
void FlushCodeQueueAtRoutineEnd() {}
bool ShrinkCodeQueue(uint32_t) {
    return false;
}

// ---- selection: one entry for everything; the no-code mark is the
// instruction's table, which survives passes that reuse the `u` word.
namespace {
SelectionTable* NoCodeTable() {
    // The cast pointer is a mark: the code here stores and compares it and does not read through
    // it as a table.
    return reinterpret_cast<SelectionTable*>(const_cast<SelectionEntry*>(&kNoCodeEntry));
}
}  // namespace
const SelectionEntry* SelectTableEntry(Instruction* ins, void*, int) {
    // Selection may run more than once on an instruction; testing the mark first keeps it from
    // getting the generic entry back.
    if (ins->table == NoCodeTable()) return &kNoCodeEntry;
    ins->u.gen_table = &kGenericEntry;
    return ins->u.gen_table;
}
// No-ops (anchors of live ranges) produce nothing.
bool DoesInsGenerateCode(const Instruction* ins) {
    // Block headers count as generating code; an opcode of 0 is a no-op and does not.
    return IsBlockHeader(ins) || (ins->head.opcode != 0 && ins->table != NoCodeTable());
}
void MarkInsNoCode(Instruction* ins) {
    ins->table = NoCodeTable();
    ins->u.gen_table = &kNoCodeEntry;
}
void ReselectTableEntry(Instruction* ins) {
    SelectTableEntry(ins, nullptr, 0);
    ins->head.state = 2;
}
void SwapOperands(Instruction* ins) {
    std::swap(ins->operands[0], ins->operands[1]);
}
void SwapCompareOperands(Instruction* ins) {
    std::swap(ins->operands[0], ins->operands[1]);
}
void ReplaceInstructionOperand(Instruction* ins, OperandName* old_name, OperandName* new_name) {
    // Names are compared by pointer, so every operand with exactly this name changes, but another
    // view of the same temporary stays.
    for (int i = 0; i < ins->num_operands; ++i)
        if (ins->operands[i] == old_name) ins->operands[i] = new_name;
    if (ins->result == old_name) ins->result = new_name;
}
int LookupOpcodeOperandCount(const Instruction* ins) {
    return ins->num_operands;
}
OperandName* MakeSegmentOfOperand(OperandName*) {
    return MakeRegName(0x2000);
}

// ---- the back end's phases, recorded
#define STANDIN_PHASE(name) \
    void name() {           \
        TracePhase(#name);  \
    }
STANDIN_PHASE(ApplySegmentOperands)
STANDIN_PHASE(OptimizeConditionCodes)
STANDIN_PHASE(ConvertToTwoOperandForm)
STANDIN_PHASE(AddSegmentOverrides)
STANDIN_PHASE(RunFpuStackPass)
STANDIN_PHASE(CollectEntryFloatParameters)
STANDIN_PHASE(FoldSegmentsIntoIndexes)
STANDIN_PHASE(FinishPentiumTuning)
STANDIN_PHASE(ScheduleRoutine)
STANDIN_PHASE(SplitConstantMultiplies)
#undef STANDIN_PHASE
// The stand-in's addresses never go through a temporary in memory.
void ReloadSpilledIndexes() {}
namespace {
void (*before_select)() = nullptr;
}
// The hook stays set across routines, and neither Reset nor ClearListing removes it; passing null
// turns it off.
void standin::SetBeforeSelectHook(void (*hook)()) {
    before_select = hook;
}
void TargetHookBeforeSelect() {
    TracePhase("TargetHookBeforeSelect");
    if (before_select != nullptr) before_select();
}
uint32_t HookAfterFloatParameters(uint32_t x) {
    return x;
}
uint32_t InitFpuGenerateTables() {
    TracePhase("InitFpuGenerateTables");
    return 0;
}
bool RewriteForPentium() {
    TracePhase("RewriteForPentium");
    return false;
}
uint32_t TuneForProcessor() {
    TracePhase("TuneForProcessor");
    // The result is the low four bits of the processor option.
    return cg_options.processor & 0x0F;
}
bool UseSetConditionCode() {
    TracePhase("UseSetConditionCode");
    return false;
}
void SplitTempsForLoop(BasicBlock*, BasicBlock*, void (*)(void)) {}
Instruction* ForceSegmentOperandToRegister(Instruction* ins) {
    return ins;
}

// ---- choices
void StartChoiceValue(TreeNode*) {}
void SetChoiceValue(ChoiceRecord*, OperandDesc* value) {
    // Takes over the value and releases it, so the caller must not use the descriptor afterwards.
    ReleaseOperandDesc(value);
}

// ---- SELECT: the costs, the select type and the jump are the back end's
// (cg/x86/select_costs.cpp); the tables are recorded.
LabelHandle** EmitJumpTable(void* ranges, int32_t low, int32_t high, LabelHandle* other) {
    LabelHandle* table = MakeCodeLabel();
    std::string line = "table L" + std::to_string(table->id) + " from " + std::to_string(low) + ":";
    // The counter is 64 bits wide so that the loop also ends when high is the largest 32-bit
    // value, where a 32-bit counter would overflow.
    for (int64_t v = low; v <= high; ++v) {
        LabelHandle* target = other;
        for (auto* r = static_cast<CaseRange*>(ranges); r != nullptr; r = r->next) {
            // There is no early exit, so with overlapping ranges the last match wins. From 1 to 3,
            // with 1..2 going to L5 and the default L9, the line ends in L5 L5 L9.
            if (v >= r->low && v <= r->high) target = r->label;
        }
        line += target != nullptr ? " L" + std::to_string(target->id) : " -";
    }
    standin::Record(line);
    // The array is static and the next call overwrites it, so the caller must read the labels
    // before emitting another table and must not free it.
    static LabelHandle* result[2];
    result[0] = table;
    result[1] = nullptr;
    return result;
}

LabelHandle** EmitScanTable(void* ranges, int32_t high, LabelHandle* other, TypeCode value_type,
                            TypeCode select_type) {
    LabelHandle* table = MakeCodeLabel();
    std::string line = "scan L" + std::to_string(table->id) + " values " +
                       std::to_string(value_type) + " select " + std::to_string(select_type) +
                       " up to " + std::to_string(high) + ":";
    // Writes the ranges in list order as they stand, not one entry per value as EmitJumpTable
    // does, so sparse cases give short lines.
    for (auto* r = static_cast<CaseRange*>(ranges); r != nullptr; r = r->next)
        line += " " + std::to_string(r->low) + ".." + std::to_string(r->high) + "=L" +
                std::to_string(r->label->id);
    line += other != nullptr ? " else L" + std::to_string(other->id) : " else -";
    standin::Record(line);
    static LabelHandle* result[2];
    result[0] = table;
    // Both entries hold the same label here, while a jump table leaves the second one null.
    result[1] = table;
    return result;
}
