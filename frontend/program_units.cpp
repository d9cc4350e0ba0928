// Program units: the unit statements, their entry points and dummy lists,
// the entry prologues and the unit's closing code.  A subprogram with
// ENTRY statements gets one prologue per entry; those of the ENTRY points
// stand in the body with a jump around them, so that control falling
// through an ENTRY statement does not run them.
#include "frontend/program_units.h"

#include <string>
#include <vector>

#include "frontend/browse.h"
#include "frontend/common_equivalence.h"
#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/control_blocks.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_emit_units.h"
#include "frontend/ic_writer.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/statement_labels.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"

namespace {
bool unit_open = false;
bool declarations_closed = false;
bool prologues_written = false;
uint32_t return_label = 0;  // the unit's common return point, 0 until used
EntryPoint* entry_list = nullptr;
EntryPoint* entry_cursor = nullptr;  // the next entry to get its prologue

// Class descriptions of SX-11 and VA-01.
constexpr int kClassSubroutine = 2;
constexpr int kClassFunction = 4;
constexpr int kClassProgram = 6;
constexpr int kClassSubprogramArgument = 8;

// Flag words of the unit and entry names.
constexpr uint16_t kSubroutineFlags = 0x5812;
constexpr uint16_t kBlockDataFlags = 0x582A;
constexpr uint16_t kSubroutineEntryFlags = 0x5412;
constexpr uint16_t kFunctionEntryFlags = 0x5420;
// What an ENTRY name must not be: class fixed, dummy, in COMMON,
// equivalenced, saved.
constexpr uint16_t kNotAnEntry = 0x42C1;

uint16_t UnitKind() {
    const SymbolEntry* unit = UnitSymbol();
    return unit ? unit->flags & SP_KIND_MASK : SP_PROGRAM;
}

bool InSubroutine() {
    return UnitKind() == SP_SUBROUTINE;
}

SymbolEntry* EntryOfHead(SymbolHead* h) {
    if (!h) return nullptr;
    if (IsTemp(h)) return RecordAs<SymbolEntry>(static_cast<TempEntry*>(h)->link);
    return static_cast<SymbolEntry*>(h);
}

EntryPoint* AppendEntry(SymbolEntry* symbol) {
    auto* e = static_cast<EntryPoint*>(AllocMemory(sizeof(EntryPoint)));
    if (!e) return nullptr;
    *e = EntryPoint{nullptr, symbol, nullptr, nullptr};
    EntryPoint** at = &entry_list;
    while (*at) at = &(*at)->next;
    *at = e;
    if (!entry_cursor) entry_cursor = e;
    return e;
}

void AppendDummy(EntryPoint* e, SymbolEntry* symbol, uint8_t flags) {
    auto* d = static_cast<DummyArgument*>(AllocMemory(sizeof(DummyArgument)));
    if (!d) return;
    *d = DummyArgument{nullptr, symbol, flags};
    DummyArgument** at = &e->dummies;
    while (*at) at = &(*at)->next;
    *at = d;
}

std::vector<SymbolEntry*> DummySymbols(const EntryPoint* e) {
    std::vector<SymbolEntry*> list;
    for (const DummyArgument* d = e ? e->dummies : nullptr; d; d = d->next)
        list.push_back(d->symbol);
    return list;
}

bool InArgumentList(const EntryPoint* e, const SymbolEntry* s) {
    for (const DummyArgument* d = e->dummies; d; d = d->next)
        if (d->symbol == s) return true;
    return false;
}

// The result of a FUNCTION or of a FUNCTION's ENTRY point.
void TieResult(EntryPoint* e) {
    if (!e || (e->symbol->flags & SP_KIND_MASK) != SP_FUNCTION) return;
    e->result = MakeTemp(e->symbol->size, TypeOf(e->symbol));
    if (e->result) e->result->link = HandleOfRecord(e->symbol);
}

void SetType(SymbolEntry* s, int typeCode, uint32_t size) {
    s->typeBits = static_cast<uint8_t>((s->typeBits & ~TB_TYPE_MASK) | typeCode);
    s->size = size;
}

void GiveImplicitTypeOnce(SymbolEntry* s) {
    if (s->flags & SY_TYPED) return;
    auto letter = static_cast<uint8_t>(s->name[0]);
    uint32_t size = ImplicitSize(letter);
    SetType(s, NormalizeTypeSize(ImplicitType(letter), size), size);
    s->flags |= SY_TYPED;
}

// The checks of one dummy argument, in the order of their precedence;
// true when it joins the list.
bool CheckDummyArgument(const EntryPoint* e, SymbolEntry* s) {
    uint16_t cls = ClassOf(s);
    if (cls == SY_CONSTANT || cls == SY_COMMON) {
        ReportSymbolUseHere(s);
        return false;
    }
    if (cls == SY_SUBPROGRAM) {
        uint16_t kind = s->flags & SP_KIND_MASK;
        bool callable = kind == SP_SUBROUTINE || kind == SP_FUNCTION || kind == SP_EXTERNAL_NAME;
        if (!callable || (s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT | SP_INTRINSIC))) {
            ReportSymbolUseHere(s);
            return false;
        }
        return true;
    }
    if (InArgumentList(e, s)) {
        ReportError(msg::AR_02, SymbolName(s));
        return false;
    }
    if (s->flags & VR_SAVE) {
        ReportError(msg::SA_03);
        return false;
    }
    if (s->flags & (VR_IN_COMMON | VR_EQUIVALENCED)) {
        ReportSymbolUseHere(s);
        return false;
    }
    // An array declared before it became a dummy (of an ENTRY point): a
    // last bound of 1 stands for an assumed size.
    if (DimensionRecord* d = (s->flags & VR_ARRAY) ? DimensionOf(s) : nullptr;
        d && (d->flags & DR_LAST_BOUND_ONE) && !(d->flags & DR_ASSUMED_SIZE)) {
        d->flags |= DR_ASSUMED_SIZE;
        ReportExtension(msg::SV_07, SymbolName(s));
        if (d->flags & DR_IO_USED) {
            ReportError(msg::SV_08, SymbolName(s));
            return false;
        }
    }
    return true;
}

// ( [dummy [, dummy] ...] ) with CurrentItem on the "(" item; alternate
// returns "*" where allowed.  CurrentItem ends after the ")".
bool ParseDummyList(EntryPoint* e, bool alternate_returns) {
    if (HasNoOperand() && IsNextOperator(OPR_RBR)) {
        AdvanceItem();
    } else {
        for (;;) {
            if (alternate_returns && HasNoOperand() && IsNextOperator(OPR_MUL)) {
                AdvanceItem();
                if (!RequireNoOperand()) return false;
                if (e) AppendDummy(e, nullptr, DA_ALTERNATE_RETURN);
            } else {
                if (!RequireName(msg::SX_11, kClassSubprogramArgument)) return false;
                SymbolEntry* s = EntryOfHead(DeclareCurrentName());
                if (s && e && CheckDummyArgument(e, s)) {
                    bool earlier = ClassOf(s) == SY_VARIABLE && (s->flags & VR_DUMMY);
                    AppendDummy(e, s, earlier ? DA_EARLIER_ENTRY : 0);
                    if (ClassOf(s) == SY_VARIABLE) s->flags |= VR_DUMMY;
                }
            }
            AdvanceItem();
            if (!IsItemComma()) break;
        }
    }
    if (!RequireRightParen()) return false;
    AdvanceItem();
    return true;
}

// The browse entry of a unit or ENTRY name is declared where the name
// stands.
void DescribeForBrowse(const EntryPoint* e, StatementItem* name, bool entry) {
    std::vector<SymbolEntry*> dummies = DummySymbols(e);
    StatementItem* at = CurrentItem;
    CurrentItem = name;
    if (entry)
        BrowseEntry(e->symbol, dummies.data(), static_cast<int>(dummies.size()));
    else
        BrowseUnitBegin(e->symbol, dummies.data(), static_cast<int>(dummies.size()));
    CurrentItem = at;
}

// The unit's name takes the unit's flags.  A statement dropped for its
// error, which so did not begin the unit, may have made the name an array:
// its bounds go with the old flags.
void SetUnitNameFlags(SymbolEntry* s, uint16_t flags) {
    if (ClassOf(s) == SY_VARIABLE && (s->flags & VR_ARRAY)) FreeDimensionRecord(s);
    s->flags = flags;
}

// The name of a SUBROUTINE or FUNCTION: the unit's symbol, its start of
// unit and its entry.  CurrentItem stands on the name and stays there.
EntryPoint* DeclareUnitName(uint16_t flags) {
    SymbolEntry* s = EntryOfHead(DeclareCurrentName());
    if (!s) return nullptr;
    SetUnitSymbol(s);
    unit_open = true;
    IcEmitUnitBegin(s);
    if (Options.general & GEN_TRACE) IcEmitTraceLine(StatementFirstLine);
    SetUnitNameFlags(s, flags);
    CurrentItem->classWord = flags;
    return AppendEntry(s);
}

// Without a unit name the unit is the main program.
bool RequireUnitName(int class_index) {
    if (RequireName(msg::SX_11, class_index)) return true;
    DeclareDefaultMain();
    return false;
}

// The prologue walk of one entry's dummies: an adjustable or assumed-size
// array gets its bounds computed again for this entry.
void FillArrayDescriptors(const EntryPoint* e) {
    for (const DummyArgument* d = e->dummies; d; d = d->next) {
        const SymbolEntry* s = d->symbol;
        if (!s || ClassOf(s) != SY_VARIABLE || !(s->flags & VR_ARRAY)) continue;
        const DimensionRecord* r = DimensionOf(s);
        if (r && r->blockPosition && (r->flags & (DR_ADJUSTABLE | DR_ASSUMED_SIZE)))
            IcEmitReplayBounds(s);
    }
}

void FreeDummies(EntryPoint* e) {
    while (DummyArgument* d = e->dummies) {
        e->dummies = d->next;
        FreeMemory(d);
    }
}

// EY-01 and EY-03 against the function's own type (ANSI X3.9-1978 15.7.3:
// the entries of a CHARACTER function share its length).
void CheckEntryAgainstFunction(const SymbolEntry* function, const SymbolEntry* entry) {
    int tf = TypeOf(function), te = TypeOf(entry);
    auto special = [](int t) { return t == TY_CHARACTER || t == TY_STRUCTURE; };
    std::string e = SymbolName(entry), f = SymbolName(function);
    if ((special(te) || special(tf)) && te != tf) {
        ReportError(msg::EY_01, e, f);
    } else if (tf == TY_STRUCTURE && entry->size != function->size) {
        ReportError(msg::EY_01, e, f);
    } else if (tf == TY_CHARACTER && entry->size != function->size) {
        ReportError(msg::EY_03, e, f);
    }
}

}  // namespace

EntryPoint* UnitEntryList() {
    return entry_list;
}

bool CurrentUnitOpen() {
    return unit_open;
}

// Only for a unit that has no unit symbol yet: a unit statement with an
// error still names its unit.
void DeclareDefaultMain() {
    if (unit_open && UnitSymbol()) return;
    IcEmitUnitBegin(MakeMainProgramSymbol());
    unit_open = true;
}

void StartUnitIfNeeded() {
    if ((UnitOrder & UO_STATEMENT_SEEN) && !UnitEndSeen) {
        // The old unit's EN-01 is no fault of this statement.
        bool statement_error = StatementHasError, part_error = StatementPartHasError;
        RestartUnit();
        StatementHasError = statement_error;
        StatementPartHasError = part_error;
    }
    // The unit begins with this statement: nothing before it counts for the
    // order of its statements.
    ResetUnitOrder();
    unit_open = true;
    DefineLabel();
}

bool DeclarationsClosed() {
    return declarations_closed;
}

// Storage is laid out before the first statement that ends the
// declarations, so that executable statements see the final offsets.
void CloseDeclarations() {
    LayoutStorage();
    declarations_closed = true;
}

void StartSubprogramBody() {
    if (!prologues_written && !(CompileState & CS_BLOCK_DATA)) WriteEntryPrologues();
}

void WriteEntryPrologues() {
    prologues_written = true;
    SymbolEntry* unit = UnitSymbol();
    for (; entry_cursor; entry_cursor = entry_cursor->next) {
        EntryPoint* e = entry_cursor;
        std::vector<SymbolEntry*> dummies = DummySymbols(e);
        if (e->symbol == unit) {
            IcEmitUnitEntryPrologue(unit, dummies);
            FillArrayDescriptors(e);
            continue;
        }
        uint32_t past = NewLabelNumber();
        IcEmitJump(past);
        IcEmitEntryPointPrologue(e->symbol, dummies, unit, InSubroutine());
        FillArrayDescriptors(e);
        IcEmitDefineLabel(past);
        IcEmitFreeLabel(past);
    }
}

void FreeEntryList() {
    while (EntryPoint* e = entry_list) {
        entry_list = e->next;
        FreeDummies(e);
        FreeMemory(e);
    }
    entry_cursor = nullptr;
}

void ResetProgramUnitState() {
    FreeEntryList();
    unit_open = false;
    declarations_closed = false;
    prologues_written = false;
    return_label = 0;
}

uint32_t ReturnLabel() {
    if (!return_label) return_label = NewLabelNumber();
    return return_label;
}

void WriteUnitTail() {
    SymbolEntry* unit = UnitSymbol();
    if (!unit) return;
    if (CompileState & CS_BLOCK_DATA) {
        IcEmitUnitEnd(unit, false, 0);
        return;
    }
    if (CompileState & CS_SUBPROGRAM) {
        StartSubprogramBody();
    } else if (CompileState & CS_ERROR_SEEN) {
        // A main program that had an error is never generated.
        return;
    }
    IcEmitUnitEnd(unit, InSubroutine(), return_label);
}

void CheckEntries() {
    const SymbolEntry* unit = UnitSymbol();
    bool function = UnitKind() == SP_FUNCTION;
    for (EntryPoint* e = entry_list; e; e = e->next) {
        GiveImplicitTypeOnce(e->symbol);
        for (DummyArgument* d = e->dummies; d; d = d->next)
            if (d->symbol) GiveImplicitTypeOnce(d->symbol);
        if (function && e->symbol != unit) CheckEntryAgainstFunction(unit, e->symbol);
        if (e->result) {
            e->result->typeBits = static_cast<uint8_t>(TypeOf(e->symbol));
            e->result->size = e->symbol->size;
        }
    }
}

void ReportSymbolUseHere(const SymbolEntry* s) {
    ReportError(msg::VA_01, ClassDescription(ClassIndexOf(s)), SymbolName(s),
                StatementName(CurrentStatement));
}

// PROGRAM name
// The name is not entered in the symbol table: the unit is always FMAIN.
void ProcProgram() {
    StartUnitIfNeeded();
    if (!RequireName(msg::SX_11, kClassProgram)) return;
    if (CompileState & CS_MAIN_SEEN) ReportError(msg::SR_10);
    CompileState |= CS_MAIN_SEEN;
    SymbolEntry* unit = MakeMainProgramSymbol();
    if (!unit) return;
    IcEmitUnitBegin(unit);
    BrowseUnitBegin(unit, nullptr, 0);
    AdvanceItem();
    RequireEndOfStatement();
}

// SUBROUTINE name [( [dummy [, dummy] ...] )]; a dummy may be "*".
void ProcSubroutine() {
    StartUnitIfNeeded();
    CompileState |= CS_SUBPROGRAM;
    if (!RequireUnitName(kClassSubroutine)) return;
    StatementItem* name = CurrentItem;
    EntryPoint* e = DeclareUnitName(kSubroutineFlags);
    AdvanceItem();
    if (IsLeftParen() && !ParseDummyList(e, true)) return;
    if (e) DescribeForBrowse(e, name, false);
    RequireEndOfStatement();
}

// FUNCTION name[*len] ( [dummy [, dummy] ...] )
void ProcFunction() {
    DeclareFunction(kImplicitFunctionType, false, 0, kFunctionFlags);
}

void DeclareFunction(int typeCode, bool lengthGiven, uint32_t length, uint16_t flags) {
    StartUnitIfNeeded();
    CompileState |= CS_SUBPROGRAM;
    if (!RequireUnitName(kClassFunction)) return;
    StatementItem* name = CurrentItem;
    EntryPoint* e = DeclareUnitName(flags);
    AdvanceItem();
    if (e) {
        SymbolEntry* s = e->symbol;
        int t = typeCode == kImplicitFunctionType ? TypeOf(s) : typeCode;
        // An untyped function keeps the size of its implicit rule.
        uint32_t size = typeCode == kImplicitFunctionType
                            ? s->size
                            : static_cast<uint32_t>(DefaultSizeOfTypeCode(typeCode));
        if (lengthGiven) size = length;
        // FUNCTION F*8: the length fixes the implicit type, which later
        // references would otherwise give again with its own length.
        if (!lengthGiven && IsAsterisk() && ParseTypeLength(t, &size)) s->flags |= SY_TYPED;
        if (t != TY_STRUCTURE) t = NormalizeTypeSize(t, size);
        SetType(s, t, size);
        TieResult(e);
    } else if (IsAsterisk()) {
        uint32_t ignored = 0;
        ParseTypeLength(TY_INTEGER, &ignored);
    }
    if (!RequireLeftParen()) return;
    if (!ParseDummyList(e, false)) return;
    if (e) DescribeForBrowse(e, name, false);
    RequireEndOfStatement();
}

// BLOCK DATA [name]
void ProcBlockData() {
    StartUnitIfNeeded();
    CompileState |= CS_SUBPROGRAM | CS_BLOCK_DATA;
    SymbolEntry* unit = nullptr;
    if (IsName()) {
        unit = EntryOfHead(DeclareCurrentName());
        if (unit) {
            SetUnitNameFlags(unit, kBlockDataFlags);
            SetUnitSymbol(unit);
        }
    } else {
        if (!RequireNoOperand()) return;
        unit = MakeBlockDataSymbol();
    }
    unit_open = true;
    if (!unit) return;
    IcEmitUnitBegin(unit);
    BrowseBlockDataBegin(unit);
    AdvanceItem();
    RequireEndOfStatement();
}

// ENTRY name [( [dummy [, dummy] ...] )]
// The new entry's prologue is written before the next executable
// statement, or at the unit's end.
void ProcEntry() {
    struct PrologueNote {
        ~PrologueNote() { prologues_written = false; }
    } note;
    if (!(CompileState & CS_SUBPROGRAM)) {
        ReportError(msg::SR_06, StatementName(SN_ENTRY));
        return;
    }
    if (!IsStackEmpty()) ReportError(msg::EY_02);
    if (!RequireName(msg::SX_11, kClassFunction)) return;
    StatementItem* name = CurrentItem;
    SymbolEntry* s = EntryOfHead(DeclareCurrentName());
    if (!s) return;
    bool subroutine = InSubroutine();
    if ((s->flags & kNotAnEntry) || (subroutine && (s->flags & SY_TYPED))) {
        ReportSymbolUseHere(s);
        return;
    }
    s->flags = static_cast<uint16_t>((s->flags & SY_TYPED) |
                                     (subroutine ? kSubroutineEntryFlags : kFunctionEntryFlags));
    SetType(s, CurrentItem->typeCode, s->size);
    EntryPoint* e = AppendEntry(s);
    TieResult(e);
    if (Options.general & GEN_TRACE) IcEmitTraceLine(StatementFirstLine);
    AdvanceItem();
    if (IsLeftParen() && !ParseDummyList(e, subroutine)) return;
    if (e) DescribeForBrowse(e, name, true);
    RequireEndOfStatement();
}

// END
// With an operand behind it the statement is no END (ENDX is a name).
void ProcEnd() {
    if (!HasNoOperand()) {
        ProcUnknownStatement();
        return;
    }
    AdvanceItem();
    RequireEndOfStatement();
    UnitEndSeen = true;
    CompileState |= CS_UNIT_ENDED;
    PreviousStatement |= PS_END;
}

// RETURN [e]
// The alternate-return value is a subroutine's; every RETURN jumps to the
// unit's common return point.  The keyword carries no operand both in a
// plain RETURN and before "(" or a sign: only the end item makes it plain.
void ProcReturn() {
    bool subroutine = (CompileState & CS_SUBPROGRAM) && InSubroutine();
    if (!(CompileState & CS_SUBPROGRAM)) ReportExtension(msg::RE_02);
    if (InRemoteBlock()) ReportError(msg::SP_16);
    if (HasNoOperand() && IsNextOperator(OPR_TRM)) {
        if (subroutine) IcEmitSetReturn(nullptr);
        AdvanceItem();
    } else {
        AnalyzeIntegerExpression();
        if (subroutine)
            IcEmitSetReturn(CurrentItem);
        else
            ReportError(msg::RE_01);
        AdvanceItem();
    }
    if (!RequireEndOfStatement()) return;
    IcEmitJump(ReturnLabel());
    PreviousStatement |= PS_BRANCH | PS_RETURN_OR_STOP;
}
