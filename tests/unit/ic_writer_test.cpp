// The emitters whose statements do not exist yet, and the stream
// validator: each test writes a unit through the emitters in the
// generating pass and reads it back with the test decoder.  DO loops (the
// constant and the general increment), the widening unary plus, CHARACTER
// moves, multi-way branches, calls, the skipped, FORMAT and DATA blocks,
// and streams that the validator must reject.
#include "frontend/ic_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/expressions.h"
#include "frontend/ic_buffer.h"
#include "frontend/memory.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/source_input.h"
#include "frontend/statement_labels.h"
#include "frontend/symbol_table.h"
#include "support/generating_pass.h"
#include "tools/ic_decoder.h"

namespace {

// Builds the symbols, constants and statement items that a test hands to the emitters, without any
// source text being scanned. Items point at symbols and constants, and argument lists are linked
// through next, so the fixture owns the items and constants for the whole test.
class IcWriterTest : public GeneratingPassTest {
  protected:
    // Type and size are stored straight into the entry, as no declaration is processed. Flags are
    // left alone; a test that needs a subprogram sets them itself.
    SymbolEntry* Symbol(const char* name, int type, uint32_t size) {
        SymbolEntry* s = LookupOrAddSymbolEntry(name, static_cast<int>(std::strlen(name)));
        s->typeBits = static_cast<uint8_t>(type);
        s->size = size;
        return s;
    }
    // Type and size are copied from the symbol at the time of the call, so the symbol must be
    // complete first; a later change to it does not reach the item.
    StatementItem* Item(SymbolEntry* s, uint8_t op = OPR_PHI) {
        StatementItem* i = NewItem(op);
        i->operandKind = OK_VARIABLE;
        i->record = s;
        i->typeCode = static_cast<uint8_t>(TypeOf(s));
        i->size = s->size;
        return i;
    }
    // The item only points at the value, which stays in constants_. Type and size go both into the
    // constant and into the item, so that the two agree.
    StatementItem* IntItem(int32_t v, int type = TY_INTEGER, uint32_t size = 4) {
        constants_.emplace_back();
        SetIntegerConstant(&constants_.back(), v, type, size);
        return ConstItem(&constants_.back(), type, size);
    }
    StatementItem* RealItem(float v) {
        constants_.emplace_back();
        SetRealConstant(&constants_.back(), v);
        return ConstItem(&constants_.back(), TY_REAL, 4);
    }
    StatementItem* ConstItem(ConstantValue* c, int type, uint32_t size) {
        StatementItem* i = NewItem(OPR_PHI);
        i->operandKind = OK_CONSTANT;
        i->record = c;
        i->typeCode = static_cast<uint8_t>(type);
        i->size = size;
        return i;
    }
    // Every item starts value-initialised with just its operator set; the callers fill in the
    // operand, and an item left without one can serve as a closing bracket.
    StatementItem* NewItem(uint8_t op) {
        items_.emplace_back();
        items_.back().operatorCode = op;
        return &items_.back();
    }

    // Ends the stream itself, so a test that writes a broken stream leaves the terminator off and
    // calls this once, as its last step.
    std::vector<std::string> Faults() {
        IcWriteOpcode(IC_TERMINATOR);
        return DecodeUnitStream().faults;
    }

    // These must be deques: growing one at the end leaves the addresses of its elements valid,
    // while a vector could move them and break the pointers held in record and next.
    std::deque<StatementItem> items_;
    std::deque<ConstantValue> constants_;
};

// DO loops: the increment stays a constant only where the loop cannot wrap
// past its limit; ODO trusts any limit.
TEST_F(IcWriterTest, DoLoopForms) {
    struct Case {
        const char* what;
        int type;
        uint32_t size;
        // True makes the limit the constant 126 or 127; false makes it the variable N, whose value
        // is unknown when the loop is emitted.
        bool limit_constant;
        bool odo;
        const char* begin;  // the 178 line
        const char* end;    // the 179 line
    };
    const Case cases[] = {
        {"INTEGER*1 to 126", TY_INTEGER1, 1, true, false,
         "IC_DO_BEGIN V 0 1 T1 INTEGER INTEGER L1 L2", "IC_DO_END V 0 1 L1"},
        {"INTEGER*1 to 127 wraps", TY_INTEGER1, 1, true, false,
         "IC_DO_BEGIN V T1 T2 INTEGER INTEGER INTEGER L1 L2", "IC_DO_END V T1 T2 L1"},
        {"limit a variable", TY_INTEGER, 4, false, false,
         "IC_DO_BEGIN V T1 T2 INTEGER INTEGER INTEGER L1 L2", "IC_DO_END V T1 T2 L1"},
        {"limit a variable with ODO", TY_INTEGER, 4, false, true,
         "IC_DO_BEGIN V 0 1 T1 INTEGER INTEGER L1 L2", "IC_DO_END V 0 1 L1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh unit for each case makes temporaries and labels count from T1 and L1 again,
        // which the expected lines depend on.
        Restart();
        if (c.odo) Options.optimise |= OPT_ODO;
        SymbolEntry* v = Symbol("V", c.type, c.size);
        StatementItem* e1 = IntItem(1);
        // The limit is picked by the text of the case, so renaming a case can change what it
        // tests. With a step of 1, a loop to 126 leaves its variable at 127, which still fits a
        // signed byte; a loop to 127 would have to reach 128.
        int32_t last = c.type == TY_INTEGER1 && std::strstr(c.what, "127") ? 127 : 126;
        StatementItem* e2 = c.limit_constant ? IntItem(last) : Item(Symbol("N", TY_INTEGER, 4));
        // Start and limit must be pushed in this order before the loop opens. The null increment
        // stands for 1: the constant form carries it as "0 1", with 0 in the place where the
        // general form names its first temporary.
        IcEmitOperand(e1);
        IcEmitOperand(e2);
        IcDoLoop loop;
        IcEmitDoBegin(&loop, v, e1, e2, nullptr);
        IcEmitDoEnd(&loop);
        std::string listing = Decoded();
        // The added newline makes the match run to the end of the line, so that L2 cannot match
        // the beginning of L20.
        EXPECT_NE(listing.find(std::string(c.begin) + "\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find(std::string(c.end) + "\n"), std::string::npos) << listing;
    }
}

// A REAL control variable counts its trips in a 4-byte INTEGER.
TEST_F(IcWriterTest, RealDoLoopCountsInAnInteger) {
    SymbolEntry* x = Symbol("X", TY_REAL, 4);
    // From 1.0 to 2.0 by 0.5 is three trips. Only the first two values are pushed here;
    // IcEmitDoBegin pushes a given increment itself, which is why the listing shows three
    // constants.
    StatementItem *e1 = RealItem(1.0f), *e2 = RealItem(2.0f), *e3 = RealItem(0.5f);
    IcEmitOperand(e1);
    IcEmitOperand(e2);
    IcDoLoop loop;
    IcEmitDoBegin(&loop, x, e1, e2, e3);
    ASSERT_NE(loop.count, nullptr);
    EXPECT_EQ(TypeOf(loop.count), TY_INTEGER);
    EXPECT_EQ(loop.count->size, 4u);
    EXPECT_EQ(Decoded(),
              "IC_PUSH_CONST REAL:1\n"
              "IC_PUSH_CONST REAL:2\n"
              "IC_PUSH_CONST REAL:0.5\n"
              "IC_DO_BEGIN X T1 T2 REAL REAL REAL L1 L2\n"
              "IC_TERMINATOR\n");
}

TEST_F(IcWriterTest, UnaryPlusWidensShortIntegers) {
    for (int type : {TY_INTEGER1, TY_INTEGER2}) {
        StatementItem* k = Item(Symbol(type == TY_INTEGER1 ? "K1" : "K2", type, type == 2 ? 1 : 2));
        IcEmitUnary(k, OPR_PLS);
    }
    // A 4-byte INTEGER already has the full width, so only its push appears. IcEmitUnary pushes
    // the operand itself in all three cases.
    IcEmitUnary(Item(Symbol("K4", TY_INTEGER, 4)), OPR_PLS);
    EXPECT_EQ(Decoded(),
              "IC_PUSH_SYMBOL K1\n"
              "IC_CONVERT INTEGER*1->INTEGER\n"
              "IC_PUSH_SYMBOL K2\n"
              "IC_CONVERT INTEGER*2->INTEGER\n"
              "IC_PUSH_SYMBOL K4\n"
              "IC_TERMINATOR\n");
}

// Equal lengths of 1, 2 or 4 move as one integer; others by length.
TEST_F(IcWriterTest, CharacterAssignments) {
    // The source is pushed before the target. Both are 4 long, so the move is typed as one
    // INTEGER.
    IcEmitAssignment(Item(Symbol("A4", TY_CHARACTER, 4)), Item(Symbol("B4", TY_CHARACTER, 4)));
    // The source length is cut to the target's: D5 has 5 characters, but both lengths in the
    // listing are 3.
    IcEmitAssignment(Item(Symbol("C3", TY_CHARACTER, 3)), Item(Symbol("D5", TY_CHARACTER, 5)));
    EXPECT_EQ(Decoded(),
              "IC_PUSH_SYMBOL B4\n"
              "IC_PUSH_SYMBOL A4\n"
              "IC_CHAR_ASSIGN_FIXED INTEGER 0\n"
              "IC_PUSH_SYMBOL D5\n"
              "IC_PUSH_SYMBOL C3\n"
              "IC_CHAR_MOVE_LEN 3 3\n"
              "IC_TERMINATOR\n");
}

TEST_F(IcWriterTest, SelectCaseAndComputedGoto) {
    StatementItem* sum = Item(Symbol("K", TY_INTEGER, 4));
    // The flag keeps the emitter from pushing K, so the listing starts with the store. The
    // selector goes to T1, and the head returned for it is what the dispatch names as its last
    // operand.
    sum->operandKind |= OK_ON_STACK;  // an expression computed before
    SymbolHead* selector = IcEmitSelectorStore(sum);
    // Braced initialisers are evaluated from left to right, so the cases take L1 and L2, and the
    // next line then gives L3 to the dispatch and L4 to the default. Changing the order of these
    // calls changes the expected listing.
    std::vector<IcCase> cases = {{NewLabelNumber(), 5, -5}, {NewLabelNumber(), 9, 9}};
    uint32_t dispatch = NewLabelNumber(), otherwise = NewLabelNumber();
    IcEmitSelectDispatch(dispatch, otherwise, cases, selector);
    LabelEntry first{}, second{};
    first.number = 10;
    second.number = 20;
    const LabelEntry* labels[] = {&first, &second};
    IcEmitComputedGoto(otherwise, labels, Symbol("I", TY_INTEGER, 4));
    EXPECT_EQ(Decoded(),
              "IC_STORE T1 INTEGER,INTEGER\n"
              "IC_EVAL\n"
              "IC_LABEL L3\n"
              "IC_SELECT 2 L4 L1 5 -5 L2 9 9 T1\n"
              "IC_COMPUTED_GOTO 2 L4 label:10 1 1 label:20 2 2 I\n"
              "IC_TERMINATOR\n");
}

// The argument words are counted after they are written.
TEST_F(IcWriterTest, CallCountsItsArguments) {
    SymbolEntry* s = Symbol("SUB", TY_INTEGER, 4);
    s->flags = SY_SUBPROGRAM | SP_SUBROUTINE;
    StatementItem* callee = Item(s);
    // The items are chained as in SUB(A, 1): each argument carries the operator that stands before
    // it, and the closing item has no operand. It ends the list without being counted, so the
    // count is 2.
    StatementItem* a = Item(Symbol("A", TY_REAL, 4), OPR_FBR);
    StatementItem* one = IntItem(1);
    one->operatorCode = OPR_COM;
    StatementItem* close = NewItem(OPR_RBR);
    a->next = one;
    one->next = close;
    // Values are pushed last argument first, while the argument words follow the order of the
    // chain: A is listed before the constant.
    IcEmitOperand(one);
    IcEmitOperand(a);
    EXPECT_EQ(IcEmitCall(callee, a), nullptr);
    EXPECT_EQ(Decoded(),
              "IC_PUSH_CONST 1\n"
              "IC_PUSH_SYMBOL A\n"
              "IC_CALL SUB 2 arg(REAL,kind 1) arg(INTEGER,kind 0)\n"
              "IC_TERMINATOR\n");
}

// A bound-computation block is passed over to its 107; FORMAT blocks are
// found through their chain; a DATA block's distance reaches its
// constant lists.
TEST_F(IcWriterTest, SkippedFormatAndDataBlocks) {
    SymbolEntry* n = Symbol("N", TY_INTEGER, 4);
    // The returned value must go to IcEndSkippedBlock, which writes IC_BLOCK_RETURN and fills in
    // the distance. That counts from behind its own word and includes the return: 6 bytes for the
    // push, 10 for IC_ADV_SET_HIGH and 2 for the return make 18.
    uint32_t block = IcBeginSkippedBlock();
    IcEmitOperand(Item(n));
    IcWriteOpcode(IC_ADV_SET_HIGH);
    IcWritePointer(IcHandleOfSymbol(Symbol("ARR", TY_REAL, 4)));
    IcWriteWord(1);
    IcWriteTypeCode(TY_INTEGER, 4);
    IcEndSkippedBlock(block);
    // The distance 11 is 4 bytes of link, 2 of label and 5 of format; the odd length is not
    // padded. The first link is 0. The second is 24, the position of the first block's distance
    // word: the skipped block fills bytes 0 to 21 and the opcode takes 22 and 23.
    for (uint16_t label : {10, 20}) {
        IcBeginFormatBlock(label);
        for (int i = 0; i < 5; ++i) IcWriteByte(static_cast<uint8_t>(0xAA));
        IcEndFormatBlock();
    }
    IcEmitDataBegin();
    IcEmitOperand(Item(n));
    IcWriteOpcode(IC_INP_INT4);
    IcWriteOpcode(IC_DATA_LIST_END);
    IcWriteOpcode(IC_END_IO);
    // Must come after the last opcode of the block and before the constants. Unlike a skip, this
    // distance includes its own word: 2 + 6 + 2 + 2 + 2 = 14.
    IcPatchDataLength();
    // The constant list is a repeat count, a type and a value, here 1 times 42, and a zero pointer
    // ends it.
    StatementItem* one = IntItem(1);
    IcWritePointer(IcConstantHandle(one));
    IcWriteTypeCode(TY_INTEGER, 4);
    IcWritePointer(IcConstantHandle(IntItem(42)));
    IcWritePointer(0);
    IcEmitStatementEnd(false);
    EXPECT_EQ(Decoded(),
              "IC_SKIP +18\n"
              "  IC_PUSH_SYMBOL N\n"
              "  IC_ADV_SET_HIGH ARR 1 INTEGER\n"
              "  IC_BLOCK_RETURN\n"
              "IC_SKIP +11 0 10 format[5 bytes]\n"
              "IC_SKIP +11 24 20 format[5 bytes]\n"
              "IC_DATA_BEGIN +14\n"
              "  IC_PUSH_SYMBOL N\n"
              "  IC_INP_INT4\n"
              "  IC_DATA_LIST_END\n"
              "  IC_END_IO\n"
              "  constants 1 INTEGER 42 0\n"
              "IC_STMT_END\n"
              "IC_TERMINATOR\n");
}

// The same record keeps its handle; a statement item is copied, so the
// pooled original may be reused while the stream still names it.
TEST_F(IcWriterTest, HandlesNameRecordsOnce) {
    SymbolEntry* a = Symbol("A", TY_REAL, 4);
    uint32_t h = IcHandleOfSymbol(a);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(IcHandleOfSymbol(a), h);
    EXPECT_EQ(IcHandleOfSymbol(nullptr), 0u);
    EXPECT_EQ(IcRecordOfHandle(h).kind, IcRecordKind::SYMBOL);
    // Symbols and temporaries go through the same call, yet the handle must still tell which kind
    // of record it names.
    TempEntry* t = MakeTemp(4, TY_INTEGER);
    EXPECT_EQ(IcRecordOfHandle(IcHandleOfSymbol(t)).kind, IcRecordKind::TEMP);

    StatementItem* item = Item(a);
    uint32_t copy = IcHandleOf(IcRecordKind::ITEM, item);
    // Clearing the original imitates its reuse; the copy behind the handle must still point at A.
    item->record = nullptr;
    auto* kept = static_cast<const StatementItem*>(IcRecordOfHandle(copy).record);
    EXPECT_NE(kept, item);
    EXPECT_EQ(kept->record, a);
    // Once the handles are freed, an old number gives kind NONE, so a stream has to be decoded
    // before this call.
    IcFreeHandles();
    EXPECT_EQ(IcRecordOfHandle(h).kind, IcRecordKind::NONE);
}

// The unit's own entry names its dummies, alternate returns left out; an
// ENTRY point gets a label of its own and the first one declares the
// unit's entry symbol.
TEST_F(IcWriterTest, EntryPrologues) {
    SymbolEntry* unit = Symbol("SUB", TY_INTEGER, 4);
    SymbolEntry* entry = Symbol("ENT", TY_INTEGER, 4);
    // The null stands for an alternate return. It must be left out and not written as 0, because 0
    // ends the list and B would be lost.
    SymbolEntry* dummies[] = {Symbol("A", TY_REAL, 4), nullptr, Symbol("B", TY_REAL, 4)};
    SymbolEntry* result = IcEmitUnitEntryPrologue(unit, dummies);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(SymbolName(result), "$@RVAL");
    // With no dummies the list is just its closing 0. The entry's detail then holds the number of
    // the label defined for it, 1 for L1.
    IcEmitEntryPointPrologue(entry, std::span<SymbolEntry* const>(), unit, true);
    EXPECT_EQ(entry->detail, 1u);
    SymbolEntry* entry_unit = LookupGlobalSymbol("$SUB.", 5);
    ASSERT_NE(entry_unit, nullptr);
    EXPECT_EQ(entry_unit->flags, 0x5412);
    EXPECT_EQ(Decoded(),
              "IC_ENTRY_ARGS SUB A B 0\n"
              "IC_LABEL L1\n"
              "IC_FREE_LABEL L1\n"
              "IC_ENTRY_ARGS ENT 0\n"
              "IC_TERMINATOR\n");
}

// The line of a statement from the main source is noted for line
// information; the trace entry names the line in the innermost file.
TEST_F(IcWriterTest, StatementStartAndEnd) {
    SourceFile main_file{}, include_file{};
    include_file.outer = &main_file;
    // Both globals are restored before the test ends, as CurrentSource would otherwise point at a
    // local that is gone.
    SourceFile* saved_source = CurrentSource;
    uint32_t saved_line = StatementFirstLine;
    Options.general |= GEN_TRACE;
    StatementFirstLine = 12;
    CurrentSource = &main_file;
    IcEmitStatementStart(true);
    IcEmitStatementEnd(true);
    StatementFirstLine = 3;
    CurrentSource = &include_file;
    IcEmitStatementStart(true);
    // With false no line is set, so the listing has a single IC_SET_LINE 3. In the same way only
    // the end called with true writes IC_STMT_RELEASE.
    IcEmitStatementStart(false);
    IcEmitStatementEnd(false);
    CurrentSource = saved_source;
    StatementFirstLine = saved_line;
    EXPECT_EQ(Decoded(),
              "IC_STMT_LINE 12\n"
              "IC_SET_LINE 12\n"
              "IC_STMT_RELEASE\n"
              "IC_STMT_END\n"
              "IC_SET_LINE 3\n"
              "IC_STMT_END\n"
              "IC_TERMINATOR\n");
}

// A statement function's body is skipped where it is defined: in line
// (OI) up to its own 82, whose end 125 records; otherwise by its label.
TEST_F(IcWriterTest, StatementFunctionDefinitions) {
    for (bool in_line : {true, false}) {
        SCOPED_TRACE(in_line ? "OI" : "separate");
        // The second round relies on this to clear OPT_OI, which nothing else in the loop does.
        Restart();
        if (in_line) Options.optimise |= OPT_OI;
        SymbolEntry* f = Symbol("F", TY_REAL, 4);
        IcEmitStatementFunctionBegin(f);
        IcEmitOperand(Item(Symbol("Z", TY_REAL, 4)));
        IcEmitStatementFunctionEnd(f);
        TempEntry* shadows[] = {MakeTemp(4, TY_REAL)};
        EXPECT_EQ(IcEmitStatementFunctionCall(f, shadows), nullptr);
        std::string listing = Decoded();
        if (in_line) {
            // The position is the byte just behind the body's own terminator: 2 for the opcode, 4
            // for the position, 6 for the push and 2 for the terminator make 14, or 0x0e.
            EXPECT_EQ(listing,
                      "IC_SF_BEGIN @00000e\n"
                      "  IC_PUSH_SYMBOL Z\n"
                      "  IC_TERMINATOR\n"
                      "IC_SF_CALL F T1 0\n"
                      "IC_TERMINATOR\n");
            EXPECT_EQ(f->storage, 2u);  // where the end position was patched
        } else {
            EXPECT_EQ(listing,
                      "IC_SF_BEGIN F L2\n"
                      "IC_PUSH_SYMBOL Z\n"
                      "IC_EVAL\n"
                      "IC_SF_END F\n"
                      "IC_SF_CALL F T1 0\n"
                      "IC_TERMINATOR\n");
            EXPECT_EQ(f->storage, 1u);  // the body's label
        }
    }
}

// The validator itself: streams it must reject.
TEST_F(IcWriterTest, ValidatorRejectsBrokenStreams) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture and reach the stream only
        // through the free emitter functions.
        void (*write)();
        const char* fault;
    };
    const Case cases[] = {
        {"label defined twice",
         [] {
             IcEmitDefineLabel(1);
             IcEmitDefineLabel(1);
         },
         "compiler label L1 defined 2 times"},
        {"skip distance short of the block's end",
         [] {
             IcWriteOpcode(IC_SKIP);
             // The distance 2 covers only IC_STMT_END; with the closing IC_BLOCK_RETURN the block
             // is 4 bytes long.
             IcWriteWord(2);
             IcWriteOpcode(IC_STMT_END);
             IcWriteOpcode(IC_BLOCK_RETURN);
         },
         "skip distance"},
        {"opcode out of range", [] { IcWriteWord(300); }, "out of range"},
        {"DATA-only opcode in the code", [] { IcWriteOpcode(IC_DATA_LIST_END); }, "outside a DATA"},
        {"record that is no handle",
         [] {
             IcWriteOpcode(IC_PUSH_SYMBOL);
             IcWritePointer(77);
         },
         "names no record"},
        {"case count that does not match",
         [] {
             IcWriteOpcode(IC_SELECT);
             // Two cases are announced, but after the default label 1 only one follows: label 2
             // with the bounds 0 and 0. The selector pointer then stands where the second case
             // should begin.
             IcWriteWord(2);
             IcWriteWord(1);
             IcWriteWord(2);
             IcWriteLong(0);
             IcWriteLong(0);
             IcWritePointer(0);
         },
         "case count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        c.write();
        std::vector<std::string> faults = Faults();
        // Stops the test here when there is no fault, because the message below reads faults[0].
        ASSERT_FALSE(faults.empty());
        bool found = false;
        // A broken stream may give several faults, so it is enough that one of them contains the
        // expected text.
        for (const std::string& f : faults) found |= f.find(c.fault) != std::string::npos;
        EXPECT_TRUE(found) << faults[0];
    }
}

}  // namespace
