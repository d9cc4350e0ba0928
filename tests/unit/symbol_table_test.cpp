// The symbol table in the same process: hashing and bucket order, name
// cutting, implicit typing, constant pools, shadow temporaries, the
// end-of-unit checks and the cross-unit checks of the global table.
#include "frontend/symbol_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/character_sets.h"
#include "frontend/constant_folding.h"
#include "front_end_messages.h"

namespace {

class SymbolTable : public FrontEndMessages {
  protected:
    static SymbolEntry* Add(const char* name) {
        return LookupOrAddSymbolEntry(name, static_cast<int>(strlen(name)));
    }
    static SymbolHead* Declare(const char* name) {
        return DeclareName(name, static_cast<int>(strlen(name)));
    }
    // Ends the unit and starts the next one.
    std::string EndUnit() {
        CheckUnitSymbols();
        FreeUnitSymbols();
        ResetUnitSymbols();
        return Messages();
    }
};

TEST_F(SymbolTable, HashOverUnsignedBytes) {
    // h = h*16 + c, the top nibble folded into bits 4-7, then mod 211.
    EXPECT_EQ(HashName("A", 1), 65);
    EXPECT_EQ(HashName("AB", 2), 51);
    EXPECT_EQ(HashName("ABCDEFGHIJ", 10), 8);
    EXPECT_EQ(HashName("VARIABLE_NAME_LONG", 18), 167);
    EXPECT_EQ(HashName("\xe0", 1), 0xe0 % 211);  // never a negative byte
}

TEST_F(SymbolTable, NamesThatHashAlikeStayApart) {
    SymbolEntry* aa = Add("AA");
    SymbolEntry* x = Add("X");
    SymbolEntry* mt = Add("MT");  // same bucket as AA and ND
    SymbolEntry* nd = Add("ND");
    EXPECT_NE(aa, mt);
    EXPECT_EQ(Add("MT"), mt);
    EXPECT_EQ(Add("AA"), aa);
    EXPECT_EQ(Add("ND"), nd);
    // The bucket's entries lie together in the list, in order of insertion.
    std::string order;
    for (SymbolHead* s = LocalSymbols(); s; s = s->next) order += SymbolName(s) + " ";
    EXPECT_EQ(order, "X AA MT ND ");
    EXPECT_EQ(LookupGlobalSymbol("A", 1), nullptr);  // a lookup adds nothing
    EXPECT_EQ(LookupGlobalSymbol("X", 1), x);
}

TEST_F(SymbolTable, LongNamesAreCutTo32) {
    std::string name(40, 'Q');
    SymbolEntry* s = Add(name.c_str());
    EXPECT_EQ(s->nameLength, 32);
    EXPECT_EQ(Add(name.substr(0, 32).c_str()), s);
    EXPECT_NE(Add(name.substr(0, 31).c_str()), s);
}

TEST_F(SymbolTable, ImplicitTyping) {
    // ANSI X3.9-1978 4.1.2, with "$" and "_" following the REAL rule.
    const struct {
        const char* name;
        int type;
    } cases[] = {{"I", TY_INTEGER}, {"N9", TY_INTEGER}, {"H", TY_REAL},
                 {"O", TY_REAL},    {"$A", TY_REAL},    {"_B", TY_REAL}};
    for (const auto& c : cases) EXPECT_EQ(TypeOf(Declare(c.name)), c.type) << c.name;

    // IMPLICIT DOUBLE PRECISION (A-C) then (C-E): C conflicts; A to C changed,
    // D and E not.
    EXPECT_TRUE(SetImplicitRange('A', 'C', TY_DOUBLE, 8));
    EXPECT_FALSE(SetImplicitRange('C', 'E', TY_INTEGER2, 2));
    EXPECT_EQ(ImplicitType('B'), TY_DOUBLE);
    EXPECT_EQ(ImplicitType('D'), TY_REAL);
    // REAL*8 by IMPLICIT becomes DOUBLE PRECISION.
    SetImplicitRange('Z', 'Z', TY_REAL, 8);
    EXPECT_EQ(TypeOf(Declare("ZED")), TY_DOUBLE);
    // An explicit type is kept.
    SymbolEntry* k = Add("KX");
    k->flags |= SY_TYPED;
    k->typeBits = TY_COMPLEX;
    EXPECT_EQ(TypeOf(Declare("KX")), TY_COMPLEX);

    // A name that begins with a Japanese letter is REAL.
    SelectJapaneseCharacters();
    EXPECT_EQ(ImplicitType(0xB1), TY_REAL);
    EXPECT_EQ(ImplicitType(0x88), TY_REAL);
    EXPECT_EQ(ImplicitSize(0x88), 4u);
}

TEST_F(SymbolTable, ConstantsAreShared) {
    int32_t seven = 7;
    ConstantEntry* a = FindOrAddConstant(&seven, TY_INTEGER, 4);
    EXPECT_EQ(FindOrAddConstant(&seven, TY_INTEGER, 4), a);
    EXPECT_NE(FindOrAddConstant(&seven, TY_REAL, 4), a);
    // LOGICAL*1 and LOGICAL share the normalised 4-byte value, per type.
    uint8_t t1 = 1;
    ConstantEntry* l = FindOrAddConstant(&t1, TY_LOGICAL1, 1);
    EXPECT_EQ(l->length, 4);
    int32_t t4 = 1;
    EXPECT_EQ(FindOrAddConstant(&t4, TY_LOGICAL, 4)->length, 4);

    TextConstant* t = FindOrAddTextConstant("ABC", 3, TU_DATA);
    EXPECT_EQ(FindOrAddTextConstant("ABC", 3, TU_OTHER), t);
    EXPECT_EQ(t->useMark, TU_DATA | TU_OTHER);
    EXPECT_NE(FindOrAddTextConstant("ABCD", 4, TU_OTHER), t);
    EXPECT_EQ(Messages(), "");
    FindOrAddTextConstant("", 0, TU_OTHER);
    EXPECT_NE(Messages().find("*ERR* CN-03"), std::string::npos);
}

TEST_F(SymbolTable, ShadowedVariableResolvesToItsTemporary) {
    SymbolEntry* i = Add("I");
    i->typeBits = TY_INTEGER2;
    i->size = 2;
    TempEntry* t = MakeShadowTemp(i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nameLength, kTempNameLength);
    EXPECT_EQ(t->size, 2u);
    EXPECT_EQ(LookupOrAddSymbol("I", 1), t);
    EXPECT_EQ(FindShadow(i), t);
    TempEntry* d = MakeDescriptorShadow(i);
    EXPECT_EQ(FindDescriptorShadow(i), d);
    EXPECT_EQ(FindShadow(i), t);  // kinds do not mix
    ReleaseShadowTemp(i);
    EXPECT_EQ(LookupOrAddSymbol("I", 1), i);
    // In a DATA implied DO the shadow is a 4-byte INTEGER.
    SymbolEntry* x = Add("X");
    TempEntry* dt = MakeShadowTemp(x, true);
    EXPECT_EQ(dt->typeBits, TY_INTEGER);
    EXPECT_EQ(dt->size, 4u);
}

// The checks of the unit's end, each a small set of flags.
TEST_F(SymbolTable, EndOfUnitChecks) {
    struct Case {
        const char* what;
        uint16_t flags;
        uint8_t typeBits;
        uint32_t size;
        bool block_data;
        const char* messages;
    };
    const Case cases[] = {
        {"unreferenced", 0, TY_REAL, 4, false, "*WRN* VA-05 <V|>"},
        {"used, never set", SY_REFERENCED, TY_REAL, 4, false, "*WRN* VA-07 <V|>"},
        {"used and set", SY_REFERENCED, TY_REAL | TB_ASSIGNED, 4, false, ""},
        {"dummy", SY_REFERENCED | VR_DUMMY, TY_REAL, 4, false, ""},
        {"in COMMON", VR_IN_COMMON, TY_REAL, 4, false, ""},
        {"length (*)", SY_REFERENCED, TY_CHARACTER | TB_ASSIGNED, 0, false, "*ERR* CV-02 <V|>"},
        {"allocatable text", SY_REFERENCED, TY_CHARACTER | TB_ASSIGNED | TB_ALLOCATABLE, 0, false,
         "*EXT* VA-08 <V|>"},
        {"bound", SY_REFERENCED | VR_BOUND, TY_INTEGER | TB_ASSIGNED, 4, false, "*ERR* SV-01 <V|>"},
        {"initialised in BLOCK DATA", SY_REFERENCED | VR_INITIALISED, TY_REAL, 4, true,
         "*ERR* BD-01 <V|>"},
        {"constant unused", SY_CONSTANT, TY_REAL, 4, false, "*WRN* VA-05 <V|>"},
        {"external unused", SY_SUBPROGRAM, TY_REAL, 4, false, "*WRN* VA-05 <V|>"},
        {"remote block undefined", SY_SUBPROGRAM | SP_REMOTE_BLOCK | SY_REFERENCED, 0, 0, false,
         "*ERR* SP-14 <V|>"},
        {"function result", VR_UNIT_RESULT, TY_REAL, 4, false, ""},
    };
    for (const Case& c : cases) {
        if (c.block_data) CompileState |= CS_BLOCK_DATA;
        SymbolEntry* v = Add("V");
        v->flags = c.flags;
        v->typeBits = c.typeBits;
        v->size = c.size;
        std::string m = EndUnit();
        CompileState &= static_cast<uint16_t>(~CS_BLOCK_DATA);
        std::string want = *c.messages ? std::string(c.messages) + "\n" : "";
        EXPECT_EQ(m, want) << c.what;
        ClearGlobalTable();
    }
}

TEST_F(SymbolTable, EndOfUnitMessagesFollowTheList) {
    // A name of a new bucket goes to the head of the list; one of a known
    // bucket (MT joins AA) right after that bucket's last entry.
    for (const char* n : {"X", "AA", "A", "MT"}) Add(n);
    EXPECT_EQ(EndUnit(),
              "*WRN* VA-05 <A|>\n*WRN* VA-05 <AA|>\n*WRN* VA-05 <MT|>\n*WRN* VA-05 <X|>\n");
}

TEST_F(SymbolTable, WithoutReferenceNothingIsUnreferenced) {
    Options.general &= ~GEN_REFERENCE;
    Add("V");
    EXPECT_EQ(EndUnit(), "");
}

TEST_F(SymbolTable, CommonBlocksAcrossUnits) {
    SymbolEntry* b = DeclareCommonBlock("BLK", 3);
    b->size = 8;
    b->flags |= SY_REFERENCED;
    EXPECT_EQ(b->flags & 0x7000, 0x7000);
    EXPECT_EQ(EndUnit(), "");
    for (uint32_t size : {16u, 4u}) {  // larger, then smaller: one warning
        SymbolEntry* again = DeclareCommonBlock("BLK", 3);
        again->size = size;
        again->flags |= SY_REFERENCED;
        std::string m = EndUnit();
        EXPECT_EQ(m, size == 16 ? "*WRN* CM-04 <BLK|>\n" : "") << size;
    }
    EXPECT_EQ(FindGlobalEntry("BLK", 3)->size, 16u);

    SymbolEntry* blank = DeclareBlankCommon();
    blank->size = 4;
    blank->flags |= SY_REFERENCED;
    EndUnit();
    blank = DeclareBlankCommon();
    blank->size = 8;
    blank->flags |= SY_REFERENCED | CB_SAVED;
    std::string m = EndUnit();
    EXPECT_NE(m.find("*WRN* CM-06"), std::string::npos) << m;
    EXPECT_NE(m.find("*ERR* SA-02 <@BLANK|>"), std::string::npos) << m;

    CompileState |= CS_BLOCK_DATA;
    for (int unit = 0; unit < 2; ++unit) {
        SymbolEntry* d = DeclareCommonBlock("INIT", 4);
        d->flags |= SY_REFERENCED;
        m = EndUnit();
    }
    EXPECT_EQ(m, "*ERR* CM-05 <INIT|>\n");
}

TEST_F(SymbolTable, SubprogramsAcrossUnits) {
    // A unit calls S as a SUBROUTINE; a later unit makes S a FUNCTION.
    SymbolEntry* s = Add("S");
    s->flags = SY_SUBPROGRAM | SY_CLASS_FIXED | SP_SUBROUTINE | SY_REFERENCED;
    EXPECT_EQ(EndUnit(), "");
    SymbolEntry* f = Add("S");
    f->flags = SY_SUBPROGRAM | SY_CLASS_FIXED | SP_FUNCTION | SY_REFERENCED;
    EXPECT_EQ(EndUnit(), "*ERR* VA-03 <S|SUBROUTINE>\n");
    // A name known only as external takes the kind of its definition.
    SymbolEntry* e = Add("E");
    e->flags = SY_SUBPROGRAM | SY_REFERENCED;
    EndUnit();
    SymbolEntry* def = Add("E");
    def->flags = 0x5812;  // SUBROUTINE E, the unit being compiled
    EXPECT_EQ(EndUnit(), "");
    EXPECT_EQ(FindGlobalEntry("E", 1)->flags & SP_KIND_MASK, SP_SUBROUTINE);
    // A COMMON block cannot share its name with a subprogram.
    SymbolEntry* c = DeclareCommonBlock("E", 1);
    c->flags |= SY_REFERENCED;
    EXPECT_EQ(EndUnit(), "*ERR* VA-03 <E|SUBROUTINE>\n");
    // Two main programs without a PROGRAM statement.
    MakeMainProgramSymbol();
    EXPECT_EQ(EndUnit(), "");
    MakeMainProgramSymbol();
    EXPECT_EQ(EndUnit(), "*ERR* SR-11 <PROGRAM|>\n");
}

}  // namespace
