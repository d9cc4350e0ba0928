// The unit's start and end in the replay: its code segment, storage and
// routine, the CHARACTER dummy arguments' descriptors, the return value.
#include <vector>

#include "codegenif/aux_records.h"
#include "codegenif/debug_symbols.h"
#include "codegenif/handlers.h"
#include "codegenif/labels.h"
#include "codegenif/replay.h"
#include "codegenif/runtime_routines.h"
#include "codegenif/segments.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/unit_storage.h"
#include "frontend/compile_state.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/options.h"
#include "frontend/program_units.h"
#include "frontend/symbol_table.h"
#include "output/debug_front.h"

namespace {

constexpr int kCharacter = 11;

// Where the previous unit left the "_DATA" location.
uint32_t data_location = 0;

const SymbolEntry* UnitOperand() {
    IcRecordRef r = IcRecordOfHandle(IcReadPointer());
    if (r.kind != IcRecordKind::SYMBOL) EndReplayAtStandIn();
    return static_cast<const SymbolEntry*>(r.record);
}

uint16_t KindOf(const SymbolEntry* unit) {
    return unit->flags & SP_KIND_MASK;
}

// The type of the routine's value: 18 for SUBROUTINE, PROGRAM and
// CHARACTER functions.
TypeCode CgTypeOfResult(const SymbolEntry* unit) {
    uint16_t kind = KindOf(unit);
    if (kind == SP_SUBROUTINE || kind == SP_PROGRAM) return TY_NATIVE_INTEGER;
    if (kind == SP_FUNCTION && TypeOf(unit) == kCharacter) return TY_NATIVE_INTEGER;
    return MapSymbolToCgType(unit);
}

// TRace: the run-time library is told the unit's traceback record.
void EmitTracebackName() {
    if (!(Options.general & GEN_TRACE)) return;
    BackRef record = UnitTracebackRecord();
    if (!record) return;
    TreeNode* call = LookupRuntimeRoutine(RT_SET_MODULE);
    call = GenAddParm(call, GenBackName(record, TY_POINTER), TY_POINTER);
    GenEvalStatement(GenCall(call));
}

// A SUBROUTINE with alternate returns returns its return code; others
// return nothing.
void ReturnFromUnit(bool subroutine) {
    const SymbolHead* code =
        subroutine && UnitHasAlternateReturns() ? HiddenVariable("$@RVAL") : nullptr;
    if (!code) {
        GenReturnValue(nullptr, TY_NATIVE_INTEGER);
        return;
    }
    GenReturnValue(GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(code), TY_NATIVE_INTEGER), TY_NATIVE_INTEGER),
                   TY_NATIVE_INTEGER);
}

bool HasEntryStatements() {
    const EntryPoint* entries = UnitEntryList();
    return entries && entries->next;
}

// The entry number selects where the body starts: 0 falls through into the
// unit's first statement, k jumps to the k-th ENTRY statement.
void EmitEntryDispatch() {
    const SymbolHead* entry_number = HiddenVariable("$@EVAL");
    if (!entry_number) EndReplayAtStandIn();
    SelectRecord* select = GenSelectInit();
    int32_t k = 1;
    for (const EntryPoint* e = UnitEntryList()->next; e; e = e->next, ++k)
        GenSelectCase(select, CodeLabelOfNumber(e->symbol->detail), k);
    LabelHandle* other = GenNewLabel();
    GenSelectOther(select, other);
    GenSelect(select, GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(entry_number), TY_NATIVE_INTEGER),
                               TY_NATIVE_INTEGER));
    GenControl(O_LABEL, nullptr, other);
    GenFreeLabel(other);
}

// A hidden length parameter's value (its name is its storage).
TreeNode* HiddenLengthValue(const TempEntry* length) {
    return GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(length), TY_NATIVE_INTEGER),
                    TY_NATIVE_INTEGER);
}

bool NamesArgument(const EntryPoint* e, const SymbolEntry* s) {
    for (const DummyArgument* d = e->dummies; d; d = d->next)
        if (d->symbol == s) return true;
    return false;
}

// The attribute an entry's own calling convention gives its dummy s.
uint16_t OwnAttribute(const EntryPoint* e, const AuxRecord* aux, const SymbolEntry* s) {
    size_t k = 0;
    for (const DummyArgument* d = e->dummies; d; d = d->next, ++k)
        if (d->symbol == s) return AttributeAt(aux, k);
    return 0;
}

// One routine per entry point (i from 0, the unit's own): its parameters,
// then a call of the body with every entry's arguments (zeros for those not
// its own), the result's place and the entry number.
void EmitEntryRoutines(const SymbolEntry* unit) {
    const EntryPoint* entries = UnitEntryList();
    const SymbolEntry* body = BodySymbol(unit);
    bool function = KindOf(unit) == SP_FUNCTION;
    bool character = function && TypeOf(unit) == kCharacter;
    bool descriptor = (Options.general & GEN_DESCRIPTOR) != 0;
    int32_t i = 0;
    for (const EntryPoint* entry = entries; entry; entry = entry->next, ++i) {
        const SymbolEntry* symbol = entry->symbol;
        TypeCode type = CgTypeOfResult(symbol);
        ForgetRoutineTempNames();
        GenBeginProc(UnitSymbolRef(symbol), type);
        if (Options.codegen & CG_D2) DefineDebugSymbol(UnitSymbolRef(symbol));
        // A CHARACTER result's place (and without DEScriptor its length)
        // as the entry's own parameters, passed on to the body.
        const TempEntry* length = nullptr;
        if (character) {
            if (!entry->result) EndReplayAtStandIn();
            if (!descriptor) {
                length = ParameterShadowOf(const_cast<SymbolEntry*>(symbol));
                GenParmDecl(UnitSymbolRef(entry->result), TY_POINTER);
                GenParmDecl(UnitSymbolRef(length), TY_NATIVE_INTEGER);
            }
        }
        const AuxRecord* aux = LookupSymbolAux(symbol);
        size_t k = 0;
        std::vector<SymbolEntry*> hidden;
        for (const DummyArgument* d = entry->dummies; d; d = d->next, ++k) {
            if ((d->flags & DA_ALTERNATE_RETURN) || !d->symbol) continue;
            if (DeclareParameter(d->symbol, AttributeAt(aux, k))) hidden.push_back(d->symbol);
        }
        // An entry's own hidden lengths follow all its arguments.
        for (SymbolEntry* a : hidden)
            GenParmDecl(UnitSymbolRef(ParameterShadowOf(a)), TY_NATIVE_INTEGER);
        if (character && descriptor)
            GenParmDecl(UnitSymbolRef(entry->result), TY_POINTER);
        else if (function && !character)
            GenAutoDecl(UnitSymbolRef(entries->result), type);
        GenLastParm();
        TreeNode* call =
            GenInitCall(GenSymbolName(UnitSymbolRef(body), TY_NATIVE_INTEGER), TY_NATIVE_INTEGER, &DefaultAux);
        for (const EntryPoint* e = entries; e; e = e->next) {
            const AuxRecord* e_aux = LookupSymbolAux(e->symbol);
            size_t n = 0;
            for (const DummyArgument* d = e->dummies; d; d = d->next, ++n) {
                if ((d->flags & (DA_ALTERNATE_RETURN | DA_EARLIER_ENTRY)) || !d->symbol) continue;
                uint16_t attribute = AttributeAt(e_aux, n);
                TypeCode t = ArgumentType(d->symbol, attribute);
                bool own = NamesArgument(entry, d->symbol);
                auto pass = [&](const SymbolHead* parameter, TypeCode type) {
                    TreeNode* value =
                        own ? GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(parameter), type), type)
                            : GenIntegerConst(0, type);
                    call = GenAddParm(call, value, type);
                };
                if (HasMixedConvention(d->symbol)) {
                    // The body takes it by reference: a by-value entry
                    // passes its own parameter's storage.  A COMPLEX or
                    // CHARACTER value has no single place to pass.
                    if (ComplexPartType(d->symbol) || TypeOf(d->symbol) == kCharacter)
                        EndReplayAtStandIn();
                    TreeNode* address = GenIntegerConst(0, TY_POINTER);
                    HostSym ref = UnitSymbolRef(d->symbol);
                    if (own && ComesByValue(d->symbol, OwnAttribute(entry, aux, d->symbol)))
                        address = GenSymbolName(ref, MapSymbolToCgType(d->symbol));
                    else if (own)
                        address = GenUnary(O_POINTS, GenSymbolName(ref, TY_POINTER), TY_POINTER);
                    call = GenAddParm(call, address, TY_POINTER);
                    continue;
                }
                pass(d->symbol, t);
                // A COMPLEX value goes on as its two parts, as it came.
                if (ClassOf(d->symbol) == SY_VARIABLE && !(d->symbol->flags & VR_ARRAY) &&
                    (attribute & ARG_VALUE) && ComplexPartType(d->symbol))
                    pass(ParameterShadowOf(d->symbol), t);
                if (ClassOf(d->symbol) == SY_VARIABLE && TypeOf(d->symbol) == kCharacter &&
                    !(attribute & (ARG_VALUE | ARG_DATA)) && !(Options.general & GEN_DESCRIPTOR))
                    pass(ParameterShadowOf(d->symbol), TY_NATIVE_INTEGER);
            }
        }
        if (character) {
            call = GenAddParm(call,
                              GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(entry->result), TY_POINTER),
                                       TY_POINTER),
                              TY_POINTER);
            if (length)
                call = GenAddParm(call,
                                  GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(length), TY_NATIVE_INTEGER),
                                           TY_NATIVE_INTEGER),
                                  TY_NATIVE_INTEGER);
        } else if (function) {
            call = GenAddParm(call, GenSymbolName(UnitSymbolRef(entries->result), TY_POINTER),
                              TY_POINTER);
        }
        call = GenAddParm(call, GenIntegerConst(i, TY_NATIVE_INTEGER), TY_NATIVE_INTEGER);
        if (!function && UnitHasAlternateReturns()) {
            // The call's value is the alternate-return index.
            GenReturnValue(GenCall(call), type);
            continue;
        }
        GenEvalStatement(GenCall(call));
        if (function && !character)
            GenReturnValue(
                GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(entries->result), type), type),
                type);
        else
            GenReturnValue(nullptr, TY_NATIVE_INTEGER);
    }
}

}  // namespace

// 80 W line (TRace): the run-time library is told the source line.
void HandleSetLine() {
    uint16_t line = IcReadWord();
    if (!(CompileState & CS_BLOCK_DATA)) {
        TreeNode* call = LookupRuntimeRoutine(RT_SET_LINE);
        call = GenAddParm(call, GenIntegerConst(line, TY_NATIVE_INTEGER), TY_NATIVE_INTEGER);
        GenEvalStatement(GenCall(call));
    }
}

void ResetUnitDataLocation() {
    data_location = 0;
}

// 77 P: the unit starts.
void HandleUnitBegin() {
    const SymbolEntry* unit = UnitOperand();
    DefineCodeSegment();
    GenSetSegment(SEG_DATA);
    GenDataSeek(data_location);
    uint16_t kind = KindOf(unit);
    if (kind == SP_BLOCK_DATA) {
        if (!(unit->flags & SP_UNNAMED)) GenDataLabel(HostBackHandle(UnitSymbolRef(unit)));
    } else if (HasEntryStatements()) {
        const SymbolEntry* body = BodySymbol(unit);
        if (!body) EndReplayAtStandIn();
        GenBeginProc(UnitSymbolRef(body), TY_NATIVE_INTEGER);
        if (Options.codegen & CG_D2) DefineDebugSymbol(UnitSymbolRef(unit));
    } else {
        GenBeginProc(UnitSymbolRef(unit), CgTypeOfResult(unit));
        if (Options.codegen & CG_D2) DefineDebugSymbol(UnitSymbolRef(unit));
    }
    DefineUnitStorage(unit);
    if (kind != SP_BLOCK_DATA && (Options.codegen & CG_D2)) DefineDebugSymbols(unit);
    if (kind != SP_BLOCK_DATA) EmitTracebackName();
    if (kind != SP_BLOCK_DATA && HasEntryStatements()) EmitEntryDispatch();
    GenSetSegment(SEG_DATA);
    data_location = GenDataTell();
}

// 117 P...0: the CHARACTER dummy arguments' local descriptors.
void HandleEntryArguments() {
    const SymbolEntry* entry = UnitOperand();
    if (!(Options.general & GEN_DESCRIPTOR) && KindOf(entry) == SP_FUNCTION &&
        TypeOf(entry) == kCharacter) {
        // The result's local descriptor: the place and the length passed
        // (to the body, with ENTRY statements).
        const EntryPoint* own = UnitEntryList();
        OperandName* local = own && own->result ? LocalCharDescriptor(own->result) : nullptr;
        const TempEntry* length = own ? FindParameterShadow(own->symbol) : nullptr;
        if (!local || !length) EndReplayAtStandIn();
        GenEvalStatement(GenAssign(
            GenTempName(local, 28),
            GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(own->result), TY_POINTER), TY_POINTER), 40));
        GenEvalStatement(GenAssign(DescriptorLengthAddress(GenTempName(local, 28)),
                                   HiddenLengthValue(length), TY_NATIVE_INTEGER));
    }
    for (uint32_t handle = IcReadPointer(); handle != 0; handle = IcReadPointer()) {
        IcRecordRef r = IcRecordOfHandle(handle);
        const auto* s = static_cast<const SymbolEntry*>(r.record);
        if (!s || r.kind != IcRecordKind::SYMBOL || ClassOf(s) != SY_VARIABLE ||
            TypeOf(s) != kCharacter || (s->flags & VR_ARRAY))
            continue;
        OperandName* local = LocalCharDescriptor(s);
        if (!local) continue;
        bool by_value = (s->flags & VR_BY_VALUE) != 0;
        bool descriptor = (Options.general & GEN_DESCRIPTOR) && !by_value;
        // The incoming pointer, or the passed descriptor's pointer part.
        TreeNode* passed =
            GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(s), TY_POINTER), TY_POINTER);
        TreeNode* pointer = descriptor ? GenUnary(O_POINTS, passed, 40) : passed;
        GenEvalStatement(GenAssign(GenTempName(local, 28), pointer, 40));
        if (s->size != 0) continue;
        TreeNode* length;
        if (by_value) {
            length = GenIntegerConst(0, TY_NATIVE_INTEGER);
        } else if (descriptor) {
            TreeNode* again =
                GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(s), TY_POINTER), TY_POINTER);
            length = GenUnary(O_POINTS, DescriptorLengthAddress(again), TY_UNSIGNED);
        } else {
            TempEntry* hidden = FindParameterShadow(s);
            if (!hidden) EndReplayAtStandIn();
            length = HiddenLengthValue(hidden);
        }
        GenEvalStatement(
            GenAssign(DescriptorLengthAddress(GenTempName(local, 28)), length, TY_NATIVE_INTEGER));
    }
}

namespace {
// The unit's data and its queued code are written before its symbols and
// back handles are given back: the code refers to them.
void FlushUnitSegments() {
    GenFlushSegment(SEG_DATA);
    GenFlushSegment(UnitCodeSegment());
}
}  // namespace

// 78 P: the unit ends with its return value.
void HandleUnitEnd() {
    const SymbolEntry* unit = UnitOperand();
    uint16_t kind = KindOf(unit);
    if (kind != SP_BLOCK_DATA) EmitTracebackName();
    ReleaseLabels(LabelKind::CODE, true);
    ClearTempPool();
    if (kind != SP_BLOCK_DATA && HasEntryStatements()) {
        // The body returns the alternate-return code, if any; the entry
        // routines follow.
        ReturnFromUnit(kind == SP_SUBROUTINE);
        EmitEntryRoutines(unit);
    } else if (kind == SP_PROGRAM || kind == SP_SUBROUTINE) {
        ReturnFromUnit(kind == SP_SUBROUTINE);
    } else if (kind == SP_FUNCTION) {
        // A CHARACTER result went into the caller's place.
        if (TypeOf(unit) == kCharacter) {
            GenReturnValue(nullptr, TY_NATIVE_INTEGER);
            FlushUnitSegments();
            return;
        }
        const EntryPoint* entry = UnitEntryList();
        if (!entry || !entry->result) EndReplayAtStandIn();
        TypeCode type = CgTypeOfResult(unit);
        GenReturnValue(GenUnary(O_POINTS, GenSymbolName(UnitSymbolRef(entry->result), type), type),
                       type);
    }
    FlushUnitSegments();
}
