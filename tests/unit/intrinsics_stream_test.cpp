// What a reference to an intrinsic function writes: each test builds the
// items of a reference as the analyser leaves them (the arguments reduced
// and pushed, but the one ISIZEOF and CHAR take unwritten), finishes it in
// the generating pass and reads the unit back with the test decoder.  One
// table of in-line expansions and run-time calls, then the folds, the
// symbols of specific names and the used set.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/diagnostics.h"
#include "frontend/expressions.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/intrinsics.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/symbol_table.h"
#include "front_end_messages.h"
#include "support/generating_pass.h"
#include "tools/ic_decoder.h"

namespace {

// The items of references as the analyser leaves them.
class ReferenceItems {
  public:
    StatementItem* NewItem(uint8_t op) {
        items_.emplace_back();
        items_.back().operatorCode = op;
        return &items_.back();
    }

    // A variable named after its type: K1 INTEGER*1, K2 INTEGER*2, N and M
    // INTEGER, X Y W REAL, D E DOUBLE PRECISION, C COMPLEX, Z DOUBLE
    // COMPLEX, S CHARACTER*4, Q CHARACTER*(*), A a whole REAL array, P
    // an allocatable one; or a constant: 3,
    // 2.5, 'ABC'.
    StatementItem* Operand(const std::string& token, uint8_t op) {
        StatementItem* item = NewItem(op);
        if (token[0] == '\'') {
            constants_.emplace_back();
            ConstantValue& c = constants_.back();
            texts_.push_back(token.substr(1, token.size() - 2));
            c.typeCode = TY_CHARACTER;
            c.text = texts_.back().c_str();
            c.length = c.size = static_cast<uint32_t>(texts_.back().size());
            return Constant(item, &c);
        }
        if (std::isdigit(static_cast<unsigned char>(token[0]))) {
            constants_.emplace_back();
            ConstantValue& c = constants_.back();
            if (token.find('.') != std::string::npos)
                SetRealConstant(&c, std::strtof(token.c_str(), nullptr));
            else
                SetIntegerConstant(&c, std::atoi(token.c_str()));
            return Constant(item, &c);
        }
        struct Variable {
            const char* name;
            int type;
            uint32_t size;
        };
        const Variable variables[] = {
            {"K1", TY_INTEGER1, 1}, {"K2", TY_INTEGER2, 2}, {"N", TY_INTEGER, 4},
            {"M", TY_INTEGER, 4},   {"X", TY_REAL, 4},      {"Y", TY_REAL, 4},
            {"W", TY_REAL, 4},      {"A", TY_REAL, 4},      {"D", TY_DOUBLE, 8},
            {"E", TY_DOUBLE, 8},    {"C", TY_COMPLEX, 8},   {"Z", TY_DCOMPLEX, 16},
            {"S", TY_CHARACTER, 4}, {"Q", TY_CHARACTER, 0}, {"P", TY_REAL, 4},
        };
        for (const Variable& v : variables) {
            if (token != v.name) continue;
            SymbolEntry* s = Symbol(v.name, v.type, v.size);
            item->operandKind = OK_VARIABLE;
            if (token == "A" || token == "P") {
                s->flags |= VR_ARRAY;
                item->operandKind = OK_ARRAY;
            }
            if (token == "P") s->typeBits |= TB_ALLOCATABLE;
            item->record = s;
            item->typeCode = static_cast<uint8_t>(v.type);
            item->size = v.size;
            return item;
        }
        ADD_FAILURE() << "no operand " << token;
        return item;
    }
    StatementItem* Constant(StatementItem* item, ConstantValue* c) {
        item->operandKind = OK_CONSTANT;
        item->record = c;
        item->typeCode = c->typeCode;
        item->size = c->size;
        return item;
    }
    SymbolEntry* Symbol(const char* name, int type, uint32_t size) {
        SymbolEntry* s = LookupOrAddSymbolEntry(name, static_cast<int>(std::strlen(name)));
        s->typeBits = static_cast<uint8_t>((s->typeBits & ~TB_TYPE_MASK) | type);
        s->size = size;
        return s;
    }

    // "NAME(arg,...)": the reference's items after the analyser's
    // pre-pass and its reduction of the arguments.
    StatementItem* Reference(const std::string& text) {
        size_t open = text.find('(');
        std::string name = text.substr(0, open);
        bool integer = name[0] >= 'I' && name[0] <= 'N';
        StatementItem* ref = NewItem(OPR_TRM);
        ref->operandKind = OK_LIST;
        SymbolEntry* s = LookupOrAddSymbolEntry(name.c_str(), static_cast<int>(name.size()));
        if (s->flags == 0) Symbol(name.c_str(), integer ? TY_INTEGER : TY_REAL, 4);
        ref->record = s;
        ref->typeCode = static_cast<uint8_t>(TypeOf(s));
        ref->size = s->size;
        CurrentItem = ref;
        EXPECT_TRUE(RecognizeIntrinsic(ref)) << text;
        std::vector<StatementItem*> args;
        StatementItem* last = ref;
        std::string list = text.substr(open + 1, text.size() - open - 2);
        for (size_t start = 0; start < list.size();) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            StatementItem* a =
                Operand(list.substr(start, end - start), args.empty() ? OPR_FBR : OPR_COM);
            last->next = a;
            last = a;
            args.push_back(a);
            start = end + 1;
        }
        last->next = NewItem(OPR_RBR);
        last->next->next = NewItem(OPR_TRM);
        // The walk reduces the arguments from the right.
        for (size_t i = args.size(); i-- > 0;)
            if (i > 0 || !IntrinsicTakesArgumentUnwritten(ref)) IcEmitOperand(args[i]);
        return ref;
    }

  private:
    std::deque<StatementItem> items_;
    std::deque<ConstantValue> constants_;
    std::deque<std::string> texts_;
};

class IntrinsicStreamTest : public GeneratingPassTest {
  protected:
    void SetUp() override {
        GeneratingPassTest::SetUp();
        errors_ = ErrorCount;
    }

    ReferenceItems items_;
    int32_t errors_ = 0;
};

std::string TypeOfItem(const StatementItem* item) {
    return TypeCodeName(item->typeCode) + std::string(" ") + std::to_string(item->size);
}

struct StreamCase {
    const char* reference;
    const char* stream;  // decoded, without the terminator
    const char* result;  // type and size of the result
    bool promote = false;
};

const StreamCase kStreams[] = {
    // A generic name resolved along its chain: ABS of INTEGER*2 is I2ABS.
    {"ABS(K2)", "IC_PUSH_SYMBOL K2\nIC_ABS INTEGER*2\n", "INTEGER*2 2"},
    {"ABS(X)", "IC_PUSH_SYMBOL X\nIC_ABS REAL\n", "REAL 4"},
    {"SQRT(D)", "IC_PUSH_SYMBOL D\nIC_SQRT DOUBLE\n", "DOUBLEPRECISION 8"},
    // Two arguments: the first on top, its type high in the pair.
    {"MOD(N,M)", "IC_PUSH_SYMBOL M\nIC_PUSH_SYMBOL N\nIC_MOD INTEGER,INTEGER\n", "INTEGER 4"},
    {"ATAN2(D,E)", "IC_PUSH_SYMBOL E\nIC_PUSH_SYMBOL D\nIC_ATAN2 DOUBLE\n", "DOUBLEPRECISION 8"},
    {"BTEST(N,3)", "IC_PUSH_CONST 3\nIC_PUSH_SYMBOL N\nIC_BTEST INTEGER,INTEGER\n", "LOGICAL 4"},
    {"IEOR(N,M)", "IC_PUSH_SYMBOL M\nIC_PUSH_SYMBOL N\nIC_INEQV INTEGER,INTEGER\n", "INTEGER 4"},
    {"DPROD(X,Y)", "IC_PUSH_SYMBOL Y\nIC_PUSH_SYMBOL X\nIC_DPROD\n", "DOUBLEPRECISION 8"},
    // MAX and MIN add the result's type; with three arguments they call.
    {"MAX(X,Y)", "IC_PUSH_SYMBOL Y\nIC_PUSH_SYMBOL X\nIC_MAX REAL,REAL REAL\n", "REAL 4"},
    {"AMAX0(N,M)", "IC_PUSH_SYMBOL M\nIC_PUSH_SYMBOL N\nIC_MAX INTEGER,INTEGER REAL\n", "REAL 4"},
    {"MIN(X,Y,W)",
     "IC_PUSH_SYMBOL W\nIC_PUSH_SYMBOL Y\nIC_PUSH_SYMBOL X\n"
     "IC_CALL AMIN1 3 arg(REAL,kind 1) arg(REAL,kind 1) arg(REAL,kind 1)\n",
     "REAL 4"},
    // A third argument that wants a conversion cannot be reached under
    // the two top operands: then the pairs are taken in line.
    {"MAX(X,Y,3)",
     "IC_PUSH_CONST 3\nIC_PUSH_SYMBOL Y\nIC_PUSH_SYMBOL X\nIC_MAX REAL,REAL REAL\n"
     "IC_EXCHANGE\nIC_CONVERT INTEGER->REAL\nIC_EXCHANGE\nIC_MAX REAL,REAL REAL\n",
     "REAL 4"},
    // Constants of another type are converted, from under the top too.
    {"DSQRT(2.5)", "IC_PUSH_CONST REAL:2.5\nIC_CONVERT REAL->DOUBLE\nIC_SQRT DOUBLE\n",
     "DOUBLEPRECISION 8"},
    {"MOD(K2,3)",
     "IC_PUSH_CONST 3\nIC_PUSH_SYMBOL K2\nIC_EXCHANGE\nIC_CONVERT INTEGER->INTEGER*2\n"
     "IC_EXCHANGE\nIC_MOD INTEGER*2,INTEGER*2\n",
     "INTEGER*2 2"},
    // IPromote takes the short integers as INTEGER.
    {"IABS(K2)", "IC_PUSH_SYMBOL K2\nIC_CONVERT INTEGER*2->INTEGER\nIC_ABS INTEGER\n", "INTEGER 4",
     true},
    // Conversions always give a value.
    {"INT(X)", "IC_PUSH_SYMBOL X\nIC_CONVERT REAL->INTEGER\n", "INTEGER 4"},
    {"INT(N)", "IC_PUSH_SYMBOL N\nIC_CONVERT INTEGER->INTEGER\n", "INTEGER 4"},
    {"HFIX(X)", "IC_PUSH_SYMBOL X\nIC_CONVERT REAL->INTEGER*2\n", "INTEGER*2 2"},
    {"REAL(Z)", "IC_PUSH_SYMBOL Z\nIC_CONVERT DCOMPLEX->DOUBLE\n", "DOUBLEPRECISION 8"},
    {"REAL(C)", "IC_PUSH_SYMBOL C\nIC_CONVERT COMPLEX->REAL\n", "REAL 4"},
    {"DBLE(X)", "IC_PUSH_SYMBOL X\nIC_CONVERT REAL->DOUBLE\n", "DOUBLEPRECISION 8"},
    {"FLOAT(K1)", "IC_PUSH_SYMBOL K1\nIC_CONVERT INTEGER*1->REAL\n", "REAL 4"},
    // The COMPLEX constructors.
    {"CMPLX(X,Y)", "IC_PUSH_SYMBOL Y\nIC_PUSH_SYMBOL X\nIC_CMPLX REAL\n", "COMPLEX 8"},
    {"CMPLX(D,E)", "IC_PUSH_SYMBOL E\nIC_PUSH_SYMBOL D\nIC_DCMPLX DOUBLE\n", "DOUBLECOMPLEX 16"},
    {"CMPLX(N)", "IC_PUSH_SYMBOL N\nIC_CONVERT INTEGER->COMPLEX\n", "COMPLEX 8"},
    {"CONJG(Z)", "IC_PUSH_SYMBOL Z\nIC_CONJG DCOMPLEX\n", "DOUBLECOMPLEX 16"},
    // CHARACTER operands and addresses.
    {"LEN(S)", "IC_PUSH_SYMBOL S\nIC_LEN\n", "INTEGER 4"},
    {"ICHAR(S)", "IC_PUSH_SYMBOL S\nIC_ICHAR\n", "INTEGER 4"},
    {"ALLOCATED(P)", "IC_PUSH_SYMBOL P\nIC_ALLOCATED 0\n", "LOGICAL 4"},
    {"ALLOCATED(Q)", "IC_PUSH_SYMBOL Q\nIC_ALLOCATED 32\n", "LOGICAL 4"},
    {"LOC(A)", "IC_PUSH_SYMBOL A\nIC_LOC REAL\n", "INTEGER 4"},
    // Calls of the run-time routine of the specific name.
    {"ABS(C)", "IC_PUSH_SYMBOL C\nIC_CALL CABS 1 arg(COMPLEX,kind 1)\n", "REAL 4"},
    {"AINT(X)", "IC_PUSH_SYMBOL X\nIC_CALL AINT 1 arg(REAL,kind 1)\n", "REAL 4"},
    {"INDEX(S,'ABC')",
     "IC_PUSH_TEXT 'ABC'\nIC_PUSH_SYMBOL S\nIC_CALL INDEX 2 arg(CHARACTER,kind 1) "
     "arg(CHARACTER,kind 0)\n",
     "INTEGER 4"},
    {"CHAR(N)", "IC_PUSH_SYMBOL N\nIC_CALL CHAR 1 arg(INTEGER,kind 1) T1\n", "CHARACTER 1"},
    {"CHAR(K2)",
     "IC_PUSH_SYMBOL K2\nIC_CONVERT INTEGER*2->INTEGER\nIC_CALL CHAR 1 arg(INTEGER,kind 0) T1\n",
     "CHARACTER 1"},
};

TEST_F(IntrinsicStreamTest, ExpansionsAndCalls) {
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.reference);
        Restart();
        if (c.promote) Options.general |= GEN_IPROMOTE;
        StatementItem* ref = items_.Reference(c.reference);
        ASSERT_TRUE(FinishIntrinsicReference(ref));
        EXPECT_EQ(Decoded(), std::string(c.stream) + "IC_TERMINATOR\n");
        EXPECT_TRUE(IcItemComputed(ref));
        EXPECT_EQ(TypeOfItem(ref), c.result);
        EXPECT_EQ(ErrorCount, errors_);
    }
}

// ISIZEOF and CHAR of a constant become constants and write nothing.
TEST_F(IntrinsicStreamTest, FoldsWriteNoCode) {
    struct Case {
        const char* reference;
        const char* value;  // an INTEGER's value or a CHARACTER's text
    } cases[] = {
        {"ISIZEOF(D)", "8"}, {"ISIZEOF(S)", "4"}, {"ISIZEOF(Z)", "16"}, {"ISIZEOF('ABC')", "3"},
        {"CHAR(65)", "A"},   {"CHAR(48)", "0"},   {"CHAR(66.5)", "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        Restart();
        StatementItem* ref = items_.Reference(c.reference);
        ASSERT_TRUE(FinishIntrinsicReference(ref));
        EXPECT_EQ(Decoded(), "IC_TERMINATOR\n");
        ConstantValue* k = ItemConstant(ref);
        ASSERT_NE(k, nullptr);
        if (ref->typeCode == TY_CHARACTER)
            EXPECT_EQ(std::string(k->text, k->length), c.value);
        else
            EXPECT_EQ(std::to_string(ConstantInteger(*k)), c.value);
    }
}

// A generic reference stands on one symbol of its specific name per unit,
// apart from any local name; calls mark the specific used.
TEST_F(IntrinsicStreamTest, SpecificSymbolsAndTheUsedSet) {
    SymbolEntry* user = LookupOrAddSymbolEntry("CABS", 4);  // a variable of the user's
    StatementItem* first = items_.Reference("ABS(C)");
    ASSERT_TRUE(FinishIntrinsicReference(first));
    StatementItem* second = items_.Reference("ABS(C)");
    ASSERT_TRUE(FinishIntrinsicReference(second));
    StatementItem* in_line = items_.Reference("ABS(K2)");
    ASSERT_TRUE(FinishIntrinsicReference(in_line));
    EXPECT_EQ(Decoded(),
              "IC_PUSH_SYMBOL C\nIC_CALL CABS 1 arg(COMPLEX,kind 1)\n"
              "IC_PUSH_SYMBOL C\nIC_CALL CABS 1 arg(COMPLEX,kind 1)\n"
              "IC_PUSH_SYMBOL K2\nIC_ABS INTEGER*2\n"
              "IC_TERMINATOR\n");
    EXPECT_TRUE(IsIntrinsicUsed(INTR_CABS));
    EXPECT_FALSE(IsIntrinsicUsed(INTR_ABS));
    EXPECT_FALSE(IsIntrinsicUsed(INTR_I2ABS));
    // The user's CABS keeps its name in the local table; the specific's
    // joins the unit's list at its end.
    EXPECT_EQ(LookupGlobalSymbol("CABS", 4), user);
    EXPECT_EQ(user->flags, 0);
    CheckUnitSymbols();
    std::vector<uint16_t> cabs;
    for (SymbolHead* h = LocalSymbols(); h; h = h->next)
        if (SymbolName(h) == "CABS") cabs.push_back(h->flags);
    ASSERT_EQ(cabs.size(), 2u);
    EXPECT_EQ(cabs[0],
              SY_SUBPROGRAM | SP_FUNCTION | SP_INTRINSIC | SY_REFERENCED | SP_INTRINSIC_USED);
    EXPECT_EQ(cabs[1], 0);
}

// In the checking pass: recognition of names, and the messages of
// references, each at the item it is about.
class IntrinsicReferenceTest : public FrontEndMessages {
  protected:
    ReferenceItems items_;
};

TEST_F(IntrinsicReferenceTest, FirstReferenceMakesTheNameIntrinsic) {
    struct Case {
        const char* name;
        uint16_t flags;  // declared before the reference
        int type;        // declared type, -1 for the implicit one
        bool recognised;
        int type_after;
        const char* reported;
    } cases[] = {
        {"IABS", 0, -1, true, TY_INTEGER, ""},
        {"CHAR", 0, -1, true, TY_CHARACTER, ""},
        {"I2ABS", 0, -1, true, TY_INTEGER2, "*EXT* LI-16 <I2ABS|>\n"},
        {"IABS", SY_TYPED, TY_REAL, true, TY_INTEGER, "*ERR* LI-15 <|>\n"},
        {"SQRT", SY_TYPED, TY_INTEGER, true, TY_INTEGER, ""},  // generic: keeps its type
        {"SQRT", SY_SUBPROGRAM | SY_CLASS_FIXED | SP_FUNCTION | SP_INTRINSIC, TY_REAL, true,
         TY_REAL, ""},  // declared INTRINSIC
        {"SQRT", VR_ARRAY, TY_REAL, false, TY_REAL, ""},
        {"SQRT", VR_DUMMY, TY_REAL, false, TY_REAL, ""},
        {"SQRT", SY_CLASS_FIXED | SY_REFERENCED, TY_REAL, false, TY_REAL, ""},
        {"SQRTX", 0, -1, false, TY_REAL, ""},
        {"VOLATILE", 0, -1, false, TY_REAL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeUnitSymbols();
        ResetUnitSymbols();
        SymbolEntry* s = LookupOrAddSymbolEntry(c.name, static_cast<int>(std::strlen(c.name)));
        bool integer = c.name[0] >= 'I' && c.name[0] <= 'N';
        s->typeBits = static_cast<uint8_t>(c.type >= 0 ? c.type : integer ? TY_INTEGER : TY_REAL);
        s->size = 4;
        s->flags = c.flags;
        if (c.flags & SP_INTRINSIC) s->detail = INTR_SQRT;
        StatementItem* ref = items_.NewItem(OPR_TRM);
        ref->operandKind = OK_LIST;
        ref->record = s;
        ref->typeCode = static_cast<uint8_t>(TypeOf(s));
        EXPECT_EQ(RecognizeIntrinsic(ref), c.recognised);
        EXPECT_EQ(IsIntrinsicReference(ref), c.recognised);
        EXPECT_EQ(TypeOf(s), c.type_after);
        EXPECT_EQ(ref->typeCode, c.type_after);
        EXPECT_EQ(Messages(), c.reported);
        if (c.recognised) {
            EXPECT_EQ(ClassOf(s), SY_SUBPROGRAM);
            EXPECT_TRUE(s->flags & SP_INTRINSIC);
            EXPECT_EQ(IntrinsicName(IntrinsicNumberOf(s)), std::string(c.name));
        }
    }
}

TEST_F(IntrinsicReferenceTest, MessagesStandAtTheirItems) {
    struct Case {
        const char* reference;
        const char* reported;
        int at;  // the argument the message is about, 0 for the reference
    } cases[] = {
        {"IABS(X)", "*ERR* LI-14 <INTEGER|REAL>", 1},
        {"MOD(N,X)", "*ERR* LI-14 <INTEGER|REAL>", 2},
        {"SQRT(A)", "*ERR* LI-10 <array name|>", 1},
        {"ABS(S)", "*ERR* LI-12 <CHARACTER|>", 0},
        {"MOD(N)", "*ERR* AR-01 <MOD|>", 0},
        {"MOD(N,M,N)", "*ERR* AR-01 <MOD|>", 0},
        {"SQRT()", "*ERR* LI-11 <|>", 0},
        {"REAL(S)", "*ERR* LI-08 <CHARACTER|>", 1},
        {"CMPLX(X,D)", "*ERR* LI-07 <CMPLX|>", 0},
        {"LEN(S)", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        StatementItem* ref = items_.Reference(c.reference);
        bool failed = *c.reported != 0;
        EXPECT_EQ(FinishIntrinsicReference(ref), !failed);
        std::string reported = Messages();
        EXPECT_EQ(reported, failed ? std::string(c.reported) + "\n" : "");
        StatementItem* at = ref;
        for (int i = 0; i < c.at; ++i) at = at->next;
        if (failed) {
            EXPECT_EQ(CurrentItem, at);
        }
    }
}

// CHAR of a constant outside 0 to 255 is reported and folds to "?".
TEST_F(IntrinsicReferenceTest, CharOutOfRangeFoldsToAQuestionMark) {
    StatementItem* ref = items_.Reference("CHAR(300)");
    EXPECT_TRUE(FinishIntrinsicReference(ref));
    EXPECT_EQ(Messages(), "*ERR* LI-05 <|>\n");
    ConstantValue* k = ItemConstant(ref);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::string(k->text, k->length), "?");
}

// A name declared INTRINSIC passed as an argument: only specific names
// may be passed, and a passed one is marked used.
TEST_F(IntrinsicReferenceTest, PassedNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"SQRT", ""}, {"DSIN", ""}, {"MAX", "*ERR* LI-13 <|>\n"}, {"INT", "*ERR* LI-13 <|>\n"}};
    for (auto [name, reported] : cases) {
        SCOPED_TRACE(name);
        ClearUsedIntrinsics();
        int number = LookupIntrinsic(name, static_cast<int>(std::strlen(name)));
        SymbolEntry* s = LookupOrAddSymbolEntry(name, static_cast<int>(std::strlen(name)));
        s->flags = 0x50A0;
        s->detail = static_cast<uint32_t>(number);
        StatementItem* arg = items_.NewItem(OPR_COM);
        arg->operandKind = OK_VARIABLE;
        arg->record = s;
        bool passable = *reported == 0;
        EXPECT_EQ(CheckPassedIntrinsic(arg), passable ? kNoMessage : msg::LI_13);
        EXPECT_EQ(Messages(), reported);
        EXPECT_EQ(IsIntrinsicUsed(number), passable);
    }
}

}  // namespace
