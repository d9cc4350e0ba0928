// EXTERNAL, INTRINSIC, SAVE, VOLATILE, PARAMETER and NAMELIST: each walks
// its list of names and sets their attributes; PARAMETER also folds its
// values into the constants that the names stand for from then on.
#include "frontend/attribute_statements.h"

#include <algorithm>
#include <new>
#include <string>

#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/intrinsics.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/program_units.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "frontend/symbol_table.h"

namespace {

bool list_save_seen = false;  // a SAVE with a list

// Class descriptions of SX-11.
constexpr int kClassSimpleVariable = 7;
constexpr int kClassVariableOrArray = 12;
constexpr int kClassExternal = 13;
constexpr int kClassIntrinsic = 14;
constexpr int kClassCommonBlock = 15;
constexpr int kClassGroupName = 18;

// Flags a name must not carry.
constexpr uint16_t kNotSavable = 0x3F90;     // other class, unit name, dummy, COMMON, shadowed
constexpr uint16_t kNotVolatile = 0x3F10;    // the same, COMMON members allowed
constexpr uint16_t kNotAParameter = 0x42C0;  // class fixed, dummy, COMMON, EQUIVALENCE
constexpr uint16_t kNotIntrinsic = 0x42C0;
constexpr uint16_t kExternalFlags = 0x5040;
constexpr uint16_t kExternalFunctionFlags = 0x5060;
constexpr uint16_t kIntrinsicFlags = 0x50A0;
constexpr uint16_t kNamedConstantFlags = 0xE000;  // class constant, fixed, typed

SymbolEntry* CurrentEntry() {
    SymbolHead* h = DeclareCurrentName();
    if (!h) return nullptr;
    if (IsTemp(h)) return RecordAs<SymbolEntry>(static_cast<TempEntry*>(h)->link);
    return static_cast<SymbolEntry*>(h);
}

// name [, name] ...: each name declared and handed to mark.
template <class Mark>
void ForEachName(int class_index, Mark mark) {
    for (;;) {
        if (!RequireName(msg::SX_11, class_index)) return;
        if (SymbolEntry* s = CurrentEntry()) mark(s);
        AdvanceItem();
        if (!IsItemComma()) break;
    }
    RequireEndOfStatement();
}

bool ExplicitTypingRequired() {
    return UnitImplicitNone || (Options.general & GEN_EXPLICIT);
}

// SA-03 when already saved, or when everything is.
void MarkSaved(uint16_t* flags, uint16_t bit) {
    if ((*flags & bit) || UnitSaveAll) {
        ReportError(msg::SA_03);
        return;
    }
    *flags |= bit;
    list_save_seen = true;
}

// The value of a PARAMETER name analysed at CurrentItem, checked against
// the name's type; the constant, or null.
const ConstantValue* AnalyzeParameterValue(int t) {
    if (IsLogicalType(t))
        AnalyzeLogicalConstant();
    else if (t == TY_CHARACTER)
        AnalyzeCharConstant();
    else if (t == TY_STRUCTURE)
        AnalyzeConstantExpression(TY_ERROR);
    else
        AnalyzeArithmeticConstant();
    if (ExpressionFailed()) return nullptr;
    return ItemConstant(CurrentItem);
}

// The name becomes a named constant: an arithmetic value in the name's
// type, a CHARACTER value blank-padded or cut to the declared length
// (ANSI X3.9-1978 8.6); CHARACTER*(*) takes the value's length.
void MakeNamedConstant(SymbolEntry* s, ConstantValue value) {
    int t = TypeOf(s);
    uint32_t handle = 0;
    if (t == TY_CHARACTER) {
        if (value.typeCode != TY_CHARACTER) return;
        uint32_t length = s->size ? s->size : value.length;
        std::string text(value.text, std::min(value.length, length));
        text.resize(length, ' ');
        TextConstant* c = FindOrAddTextConstant(text.data(), length, 0);
        if (!c) return;
        s->size = length;
        handle = HandleOfRecord(c);
    } else {
        if (IsNumericType(t) && IsNumericType(value.typeCode)) ConvertConstant(&value, t, s->size);
        int length = static_cast<int>(std::min<uint32_t>(s->size, sizeof value.bytes));
        ConstantEntry* c = FindOrAddConstant(value.bytes, t, length);
        if (!c) return;
        handle = HandleOfRecord(c);
    }
    s->flags |= kNamedConstantFlags;
    s->detail = handle;
}

}  // namespace

void ResetSaveNotes() {
    list_save_seen = false;
}

// EXTERNAL name [, name] ...
void ProcExternal() {
    ForEachName(kClassExternal, [](SymbolEntry* s) {
        if (ClassOf(s) == SY_SUBPROGRAM) {
            if (s->flags & SP_EXTERNAL)
                ReportError(msg::SR_01);
            else if (s->flags & SP_INTRINSIC)
                ReportError(msg::SR_04);
            return;
        }
        // A COMMON member has its storage in the block: no procedure.
        if ((s->flags & SY_CLASS_FIXED) ||
            (ClassOf(s) == SY_VARIABLE && (s->flags & VR_IN_COMMON))) {
            ReportSymbolUseHere(s);
            return;
        }
        s->flags |= (s->flags & SY_TYPED) ? kExternalFunctionFlags : kExternalFlags;
        if (!(Options.general & GEN_REFERENCE)) s->flags |= SP_DEFINED;
    });
}

// INTRINSIC name [, name] ...
void ProcIntrinsic() {
    ForEachName(kClassIntrinsic, [](SymbolEntry* s) {
        int n = LookupIntrinsic(CurrentItem->text, static_cast<int>(CurrentItem->length));
        if (n < 0) {
            ReportError(msg::SR_07);
            return;
        }
        if (ClassOf(s) == SY_SUBPROGRAM && (s->flags & SP_INTRINSIC)) {
            ReportError(msg::SR_08);
            return;
        }
        if (ClassOf(s) == SY_SUBPROGRAM && (s->flags & SP_EXTERNAL)) {
            ReportError(msg::SR_04);
            return;
        }
        if (s->flags & kNotIntrinsic) {
            ReportSymbolUseHere(s);
            return;
        }
        int t = IntrinsicResultType(n);
        if (t > TY_CHARACTER) t = TY_GENERIC;  // a generic of any type
        if ((s->flags & SY_TYPED) && TypeOf(s) != t) {
            ReportError(msg::TY_05, SymbolName(s), TypeCodeName(TypeOf(s)));
            return;
        }
        s->flags |= kIntrinsicFlags;
        s->typeBits = static_cast<uint8_t>((s->typeBits & ~TB_TYPE_MASK) | t);
        s->size = static_cast<uint32_t>(DefaultSizeOfTypeCode(t));
        s->detail = static_cast<uint32_t>(n);
    });
}

// SAVE [item [, item] ...], an item a name or /COMMON block name/
void ProcSave() {
    if (HasNoOperand()) {
        AdvanceItem();
        if (IsEndOfStatement()) {
            if (list_save_seen || UnitSaveAll) ReportError(msg::SA_03);
            UnitSaveAll = true;
            return;
        }
    }
    for (;;) {
        if (IsSlash()) {
            if (!RequireName(msg::SX_11, kClassCommonBlock)) return;
            SymbolEntry* block = DeclareCurrentCommonBlock();
            AdvanceItem();
            if (!RequireSlash()) return;
            if (block) MarkSaved(&block->flags, CB_SAVED);
            if (!RequireNoOperand()) return;
        } else {
            if (!RequireName(msg::SX_11, kClassVariableOrArray)) return;
            // A shadowed name carries its mark among the forbidden bits.
            if (SymbolEntry* v = CurrentEntry(); v && (v->flags & kNotSavable))
                ReportSymbolUseHere(v);
            else if (v)
                MarkSaved(&v->flags, VR_SAVE);
        }
        AdvanceItem();
        if (!IsItemComma()) break;
        if (HasNoOperand()) AdvanceItem();  // ", /block/"
    }
    RequireEndOfStatement();
}

// VOLATILE name [, name] ...
void ProcVolatile() {
    ForEachName(kClassVariableOrArray, [](SymbolEntry* s) {
        if (s->flags & kNotVolatile)
            ReportSymbolUseHere(s);
        else
            s->typeBits |= TB_VOLATILE;
    });
}

// PARAMETER ( name = constant expression [, name = constant expression] ... )
void ProcParameter() {
    AdvanceItem();
    if (!RequireLeftParen()) return;
    for (;;) {
        if (!RequireName(msg::SX_11, kClassSimpleVariable)) return;
        SymbolEntry* s = CurrentEntry();
        bool name_error = !s;
        if (s && (s->flags & kNotAParameter)) {
            ReportSymbolUseHere(s);
            name_error = true;
        } else if (s && TypeOf(s) == TY_STRUCTURE) {
            ReportError(msg::TY_07, SymbolName(s), TypeCodeName(TY_STRUCTURE),
                        StatementName(CurrentStatement));
            name_error = true;
        } else if (s && !(s->flags & SY_TYPED) && ExplicitTypingRequired()) {
            ReportError(msg::TY_06, SymbolName(s));
            name_error = true;
        }
        AdvanceItem();
        if (!RequireEquals()) return;
        const ConstantValue* value = AnalyzeParameterValue(s ? TypeOf(s) : TY_ERROR);
        if (value && !name_error && !StatementHasError) MakeNamedConstant(s, *value);
        AdvanceItem();
        if (!IsItemComma()) break;
    }
    if (!RequireRightParen()) return;
    AdvanceItem();
    RequireEndOfStatement();
}

// NAMELIST /group/ name [, name] ... [[,] /group/ name [, name] ...] ...
void ProcNamelist() {
    ReportStatementExtension(msg::SP_17);
    if (HasNoOperand()) AdvanceItem();
    for (;;) {
        if (!RequireSlash()) return;
        if (!RequireName(msg::SX_11, kClassGroupName)) return;
        NamelistGroup* group = FindNamelistGroup();
        if (!group) group = DeclareNamelistGroup();
        AdvanceItem();
        if (!RequireSlash()) return;
        for (;;) {
            if (!RequireName(msg::SX_11, kClassVariableOrArray)) return;
            SymbolEntry* s = CurrentEntry();
            NamelistMember** at = group ? &group->members : nullptr;
            while (at && *at && (*at)->symbol != s) at = &(*at)->next;
            if (at && *at) {
                ReportError(msg::VA_06, SymbolName(s));
            } else if (at && s) {
                auto* m = static_cast<NamelistMember*>(AllocMemory(sizeof(NamelistMember)));
                if (m) *at = new (m) NamelistMember{nullptr, s};
            }
            AdvanceItem();
            if (!IsItemComma()) break;
            if (HasNoOperand() && IsNextOperator(OPR_DIV)) {
                AdvanceItem();
                break;
            }
        }
        if (!IsSlash()) break;
    }
    RequireEndOfStatement();
}
