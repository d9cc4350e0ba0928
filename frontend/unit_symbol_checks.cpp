// The end-of-unit checks of the unit's symbols: use before definition,
// unreferenced names, initial values against COMMON and BLOCK DATA, array
// and CHARACTER declarators, the placement of large data, NAMELIST members,
// and the entry of external names into the file's global table.  They read
// what COMMON, EQUIVALENCE, the structures and the intrinsics recorded, so
// they sit above those processors and the symbol table below them.  The
// processors' per-unit declaration records are reset and freed from here
// along with the tables.
#include <string>

#include "codegenif/unit_codegen.h"
#include "frontend/common_equivalence.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/intrinsics.h"
#include "frontend/options.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_codes.h"
#include "frontend/type_statements.h"

namespace {

bool Referenced(const SymbolHead* s, uint16_t bits) {
    return (s->flags & bits) || (s->typeBits & TB_REFERENCED);
}

// Initial values, use before definition, EQUIVALENCE mixing, declarator
// rules and data placement of one variable.
void CheckVariableStorage(SymbolEntry* v) {
    std::string name = SymbolName(v);
    uint16_t f = v->flags;
    bool dummy = (f & VR_DUMMY) != 0;
    bool in_common = (f & VR_IN_COMMON) != 0, equivalenced = (f & VR_EQUIVALENCED) != 0;
    SymbolEntry* root = equivalenced ? EquivalenceRoot(v) : nullptr;
    if (f & VR_INITIALISED) {
        if (!in_common && !equivalenced) {
            if (InBlockData()) ReportError(msg::BD_01, name);
        } else if (equivalenced && root && CommonBlockOfMember(root) == nullptr) {
            // A root's own COMMON bit may be clear while its group lies in a block.
            if (InBlockData()) ReportError(msg::BD_01, name);
        } else if (SymbolEntry* block = CommonBlockOfMember(v)) {
            if (block->flags & CB_BLANK) {
                ReportError(msg::DA_04, name);
            } else {
                block->flags |= CB_INITIALISED;
                if (!InBlockData()) ReportExtension(msg::CM_02, name);
            }
        }
    }
    if ((f & SY_REFERENCED) && !(f & 0x2C4) && !(v->typeBits & TB_ASSIGNED))
        ReportWarning(msg::VA_07, name);
    if (root && EquivalenceMixesCharacter(root)) ReportExtension(msg::EV_05);

    int type = TypeOf(v);
    bool allocatable = (v->typeBits & TB_ALLOCATABLE) != 0;
    if (f & VR_ARRAY) {
        if (!dummy && !allocatable && ArrayElementCount(v) == 0) ReportError(msg::SV_02, name);
    } else if (type == TY_STRUCTURE) {
        if (!dummy && (f & VR_BOUND) && !in_common) ReportError(msg::SV_01, name);
    } else if (type == TY_CHARACTER) {
        if (!dummy) {
            if (v->size == 0 && !allocatable)
                ReportError(msg::CV_02, name);
            else if (allocatable)
                ReportExtension(msg::VA_08, name);
        }
    } else {
        if ((f & VR_BOUND) && !dummy && !in_common && !equivalenced) ReportError(msg::SV_01, name);
        // A scalar has static data of its own only through an EQUIVALENCE area.
        if (!equivalenced) return;
    }

    if (dummy || in_common) return;
    // A local object the target's 32-bit offsets cannot hold (a declarator
    // with an error of its own may leave a meaningless size: not after one).
    if (!equivalenced && !(CompileState & CS_ERROR_SEEN)) {
        uint64_t element = type == TY_STRUCTURE ? StructureSize(v->size) : v->size;
        uint64_t count = (f & VR_ARRAY) ? ArrayElementCount(v) : 1;
        if (element * count > static_cast<uint64_t>(kMaxStorageOffset)) {
            ReportError(msg::KO_06);
            return;
        }
    }
    // Static data of the variable (or of its EQUIVALENCE area, once), as
    // the storage definition will place it.
    if (!InBlockData()) ReserveVariableStorage(v);
}

void CheckNamelists() {
    for (NamelistGroup* g = NamelistGroups(); g; g = g->next) {
        std::string group(g->name, g->nameLength);
        for (NamelistMember* m = g->members; m; m = m->next) {
            SymbolEntry* s = m->symbol;
            bool bad =
                ClassOf(s) == SY_SUBPROGRAM || (s->flags & VR_DUMMY) || TypeOf(s) == TY_STRUCTURE;
            // A CHARACTER variable whose length is an expression has length 0 here.
            if (TypeOf(s) == TY_CHARACTER && s->size == 0) bad = true;
            if (bad) ReportError(msg::VA_09, SymbolName(s), group);
        }
    }
}

void CheckLocalEntries() {
    for (SymbolHead* h = LocalSymbols(); h; h = h->next) {
        if (IsTemp(h)) continue;
        auto* s = static_cast<SymbolEntry*>(h);
        std::string name = SymbolName(s);
        switch (ClassOf(s)) {
            case SY_SUBPROGRAM: {
                if (!Referenced(s, SY_REFERENCED | SP_EXTERNAL) && !(s->flags & SP_THIS_UNIT))
                    ReportWarning(msg::VA_05, name);
                uint16_t kind = s->flags & SP_KIND_MASK;
                if (kind == SP_REMOTE_BLOCK) {
                    if (!(s->flags & SP_DEFINED)) ReportError(msg::SP_14, name);
                } else if (kind != SP_STATEMENT_FUNCTION) {
                    // An intrinsic name is external only when a call or an
                    // argument of the unit uses its run-time routine.
                    bool intrinsic = (s->flags & SP_INTRINSIC) != 0;
                    if (intrinsic ? IsIntrinsicUsed(IntrinsicNumberOf(s))
                                  : !(s->flags & SP_INTRINSIC_USED))
                        EnterGlobal(s);
                }
                break;
            }
            case SY_CONSTANT:
            case SY_COMMON:
                if (!Referenced(s, SY_REFERENCED)) ReportWarning(msg::VA_05, name);
                break;
            default:
                if (s->flags & (VR_ENTRY_RESULT | VR_UNIT_RESULT)) break;
                if (!Referenced(s, SY_REFERENCED | VR_IN_COMMON | VR_EQUIVALENCED))
                    ReportWarning(msg::VA_05, name);
                CheckVariableStorage(s);
                break;
        }
    }
}

void ResetUnitDeclarations() {
    ResetDeclarationNotes();
    ResetStructures();
}

void FreeUnitDeclarations() {
    FreeStructures();
    FreeStorageRecords();
}

const bool hooked = (ResetUnitDeclarationsHook = ResetUnitDeclarations,
                     FreeUnitDeclarationsHook = FreeUnitDeclarations, true);

}  // namespace

void CheckUnitSymbols() {
    MergeIntrinsicNames();
    if (!InPass1()) return;
    uint16_t saved = CompileState;
    CompileState |= CS_SUPPRESS_MARKS;
    CheckNamelists();
    CheckLocalEntries();
    for (SymbolEntry* b = CommonBlocks(); b; b = static_cast<SymbolEntry*>(b->next)) {
        if (UnitSaveAll || (Options.general & GEN_SAVE)) b->flags |= CB_SAVED;
        EnterGlobal(b);
    }
    ReleaseCheckedUnitTables();
    CompileState =
        static_cast<uint16_t>((CompileState & ~CS_SUPPRESS_MARKS) | (saved & CS_SUPPRESS_MARKS));
}
