// The routine side of calls: the routine opened with its convention, the
// hidden structure-result pointer, incoming parameters bound to registers
// or stack slots, and the return value placed where the convention wants
// it.
#include <cstring>

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/progress.h"
#include "cg/routine_phases.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/conversions.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"
#include "output/omf_services.h"

namespace {

TypeClass ClassOf(const TypeRecord* type) {
    return GetTypeClass(type);
}

CallConvention& Own() {
    return routine.proc->state;
}

void OpenRoutine(SymbolRef symbol) {
    if (ProgressDisplayOn()) BlipShowTitle(HostSymbolName(symbol));
    BeginRoutineState(0);
    // The driver's mark in the temporary list belongs to this routine: one
    // left from the last routine may name a record since reused, which
    // hides this routine's parameter homes from the per-block passes.
    BeginRoutineDriver();
    proc_frame.lexical_level = static_cast<uint32_t>(HostSymbolLevel(symbol));
    LabelHandle* label = MakeSymbolLabel(symbol);
    routine.proc->label = label;
    routine.proc->symbol = symbol;
    StartBlock(label, false);
    routine.current->flags |= DEST_IS_BLOCK;
}

// A move, or a conversion when the lengths differ.
Instruction* MoveOrConvert(OperandName* from, OperandName* to, TypeClass from_class,
                           TypeClass to_class) {
    if (from_class == to_class || TypeClassLength(from_class) == TypeClassLength(to_class))
        return MakeMove(from, to, from_class);
    return MakeConvert(from, to, to_class, from_class);
}

}  // namespace

void BeginRoutine(SymbolRef symbol, const TypeRecord* return_type) {
    uint32_t saved = cg_options.target_switches;
    OpenRoutine(symbol);
    ProcFrame* frame = &proc_frame;
    frame->saved_target_switches = saved;
    TypeClass return_class = SetupRoutineConvention(return_type);
    Own().param_cursor = Own().params;
    AppendInstruction(NewNopInstruction());
    if (return_class == TypeClass::XX && return_type->refno != TY_DEFAULT) {
        if (Own().flags & CONV_CALLEE_AREA) {
            // A static result area in the constant segment.
            LabelHandle* area = MakeCodeLabel();
            SegmentId constants = OmfGetConstSegment();
            SegmentId previous = OmfSetCurrentSegment(constants);
            EmitDataLabel(area, constants);
            OmfAdvanceLocation(return_type->length);
            if (previous >= 0) OmfSetCurrentSegment(previous);
            routine.proc->result_in_memory =
                MakeMemNameSized(reinterpret_cast<uintptr_t>(area), 0, 1, TypeClass::XX,
                                 static_cast<int32_t>(return_type->length));
        } else if (Own().return_reg != 0) {
            OperandName* hidden = AllocTemp(TypeClass::U4);
            hidden->t.usage |= USE_IN_OTHER;
            AppendInstruction(MakeMove(MakeRegName(Own().return_reg), hidden, TypeClass::U4));
            Own().used_params |= Own().return_reg;
            frame->hidden_pointer = hidden;
        } else {
            DeclareParmAt(0, DefaultIntegerType(), 0);
            frame->hidden_pointer = routine.current->head.prev->result;
        }
    }
    if ((Own().flags & 0x2000) && !(Own().flags & CONV_FAR)) cg_options.target_switches |= 0x0200;
}

void DeclareParm(SymbolRef symbol, const TypeRecord* type) {
    const TypeRecord* passing = GetParmType(routine.proc->symbol, symbol, type);
    DeclareParmAt(symbol, type, NextParmRegister(&Own(), ClassOf(passing)));
}

void DeclareParmAt(SymbolRef symbol, const TypeRecord* type, RegisterSet reg) {
    const TypeRecord* passing =
        symbol != 0 ? GetParmType(routine.proc->symbol, symbol, type) : type;
    TypeClass home_class = ClassOf(type);
    TypeClass pass_class = ClassOf(passing);
    OperandName* home;
    if (symbol != 0) {
        DiscardOperandDesc(MakeSymbolOperandDesc(0, symbol, type));
        home = MakeSymbolTempSized(symbol, home_class, static_cast<int32_t>(type->length));
    } else {
        home = AllocTempForTypeSized(type);
    }
    home->t.usage |= USE_IN_OTHER;
    OperandName* location;
    if (reg != 0) {
        location = MakeRegName(NormalizeFpuRegister(reg));
        if (Own().flags & CONV_RESERVE_SLOTS) AllocParmStackSlot(&Own(), passing->length, 1);
    } else {
        location = pass_class == TypeClass::XX ? home : AllocTempForTypeSized(passing);
        uint32_t length = pass_class == TypeClass::XX ? type->length : passing->length;
        location->t.location = AllocParmStackSlot(&Own(), length, 1);
        location->t.temp_flags |= STACK_PARM;
        location->size = static_cast<int32_t>(passing->length);
        location->t.usage |= NEEDS_MEMORY | HAS_MEMORY | USE_MEMORY;
    }
    // Debug information for the parameter: recorded once the debug front lands.
    Instruction* parm = NewParmInstruction(location, pass_class);
    if (pass_class != TypeClass::XX) {
        Instruction* move = MoveOrConvert(location, home, pass_class, home_class);
        AppendInstruction(move);
        LinkPairedInstructions(parm, move);
        LinkParameterMove(move);
        if (location->cls == N_TEMP && home->cls == N_TEMP) home->t.location = location->t.location;
    }
    outgoing_high_water = 0;
}

void DeclareAutoVariable(SymbolRef symbol, const TypeRecord* type) {
    DiscardOperandDesc(MakeSymbolOperandDesc(0, symbol, type));
}

void BuildStructReturnArea(OperandDesc* value, const TypeRecord* type, Instruction** pending) {
    TypeClass cls = ClassOf(value->type);
    auto length = static_cast<int32_t>(type->length);
    OperandName* location;
    if (Own().flags & CONV_CALLEE_AREA) {
        OperandName* area = routine.proc->result_in_memory;
        AppendInstruction(MakeInstruction(38, area, nullptr, MakeRegName(Own().return_reg),
                                          TypeClass::U4, TypeClass::XX, 1));
        location = MakeMemNameSized(area->v.symbol, 0, area->v.mem_class, cls, length);
    } else {
        OperandName* hidden = proc_frame.hidden_pointer;
        OperandName* pointer;
        if (cg_options.target_switches & (0x0200 | 0x0400)) {
            pointer = AllocTemp(TypeClass::CP);
            AppendInstruction(
                MakeMove(hidden, MakeTempPartSized(pointer, 0, TypeClass::U4, 4), TypeClass::U4));
            AppendInstruction(MakeMove(MakeRegName(reg::SS),
                                       MakeTempPartSized(pointer, 4, TypeClass::U2, 2),
                                       TypeClass::U2));
        } else {
            pointer = AllocTemp(TypeClass::U4);
            AppendInstruction(MakeMove(hidden, pointer, TypeClass::U4));
        }
        location = MakeIndexNameSized(pointer, nullptr, 0, cls, length);
        RegisterSet eax = GetReturnRegister(TypeClass::U4, false);
        *pending = MakeMove(hidden, MakeRegName(eax), TypeClass::U4);
        routine.proc->return_reg = eax;
    }
    BuildMoveToName(value, location);
    DiscardOperandDesc(value);
}

void BuildReturnValue(OperandDesc* value, const TypeRecord* type) {
    Instruction* marker = NewNopInstruction();
    Instruction* pending = nullptr;
    RegisterSet return_reg = Own().return_reg;
    routine.proc->return_reg = return_reg;
    if (value == nullptr) {
        marker->zap = MakeRegName(return_reg);
        marker->flags.byte |= 0x08;
    } else {
        TypeClass return_class = ComputeTypeClass(type, Own().flags);
        CheckReturnRegister(&Own(), type, return_class, routine.proc->symbol);
        return_reg = Own().return_reg;
        value = MakeFlowValue(value, type);
        if (return_class == TypeClass::XX || return_reg == 0) {
            BuildStructReturnArea(value, type, &pending);
        } else {
            TypeClass from = ClassOf(value->type);
            OperandName* name = MakeDescName(value);
            TypeClass reg_class = ClassifyRegisterSet(return_reg);
            if (return_reg & reg::kFpu) reg_class = return_class;
            AppendInstruction(MoveOrConvert(name, MakeRegName(return_reg), from, reg_class));
            DiscardOperandDesc(value);
            routine.proc->return_reg = return_reg;
        }
    }
    AppendInstruction(marker);
    if (pending != nullptr) AppendInstruction(pending);
    EndBlock(RETURN, 0);
    if (CountLiveOperandDescs() != 0) ReportInternalError(IE_DESCS_ALIVE);
    uint32_t saved = proc_frame.saved_target_switches;
    GenerateRoutineCode(true);
    cg_options.target_switches = saved;
}
