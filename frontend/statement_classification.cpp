// Statement classification and dispatch.  A statement is known by its form
// before its keyword, because blanks are not significant (ANSI X3.9-1978
// 3.1.6): DO10I=1,5 is a DO loop, DO10I=1.5 an assignment to DO10I, IF(X)10
// an arithmetic IF, F(X)=X+1 a statement-function definition unless F is an
// array; only then is the first name searched among the keywords, and the
// keyword cut off it (GOTO10, READ5).  Then the statement's place in the
// unit is checked and its processor called through the processor table.
#include "frontend/statement_classification.h"

#include <cstring>
#include <string_view>

#include "frontend/allocate_statements.h"
#include "frontend/assignment.h"
#include "frontend/branch_statements.h"
#include "frontend/common_equivalence.h"
#include "frontend/compile_state.h"
#include "frontend/control_blocks.h"
#include "frontend/data_statement.h"
#include "frontend/diagnostics.h"
#include "frontend/format_statement.h"
#include "frontend/ic_writer.h"
#include "frontend/io_statements.h"
#include "frontend/memory.h"
#include "frontend/program_units.h"
#include "frontend/references.h"
#include "frontend/source_input.h"
#include "frontend/attribute_statements.h"
#include "frontend/statement_labels.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"
#include "frontend/unit_hooks.h"

// Takes one statement at a time from scanned items to its processor. ProcessStatement scans and
// classifies it into a row of kStatements, checks the row's attributes against UnitOrder and
// PreviousStatement, defines the label, calls the processor through DispatchStatement and only
// then finishes the label and closes DO loops. CurrentItem is the cursor shared by classification,
// recognisers and processors. The flags left by earlier statements must be read before this one
// changes them, and StatementHasError and StatementPartHasError decide which later steps still
// run.
int CurrentStatement = SN_UNKNOWN;
uint16_t StatementAttributes = 0;
uint8_t PreviousStatement = 0;
uint8_t UnitOrder = 0;

namespace {

using StatementProcessor = void (*)();

struct StatementRow {
    const char* keyword;
    uint16_t attributes;
    StatementProcessor processor;
};

// The SN_ numbers in the header expand from the same statements.def, so a statement number is
// directly the index of its row here.
constexpr StatementRow kStatements[SN_COUNT] = {
#define STATEMENT(number, keyword, attributes, processor) {keyword, attributes, processor},
#include "frontend/statements.def"
#undef STATEMENT
};
static_assert(SN_COUNT == 84, "84 statement numbers");
// Rows 1 to 79 hold the keyword statements. Row 0 and the four rows above 79 have no place in the
// keyword search, and StatementName treats them apart.
static_assert(SN_WRITE == kKeywordStatements, "79 keyword statements");

// The keyword texts as the search sees them.
struct KeywordTable {
    const char* words[kKeywordStatements];
};
constexpr KeywordTable MakeKeywordTable() {
    KeywordTable t{};
    // The table is shifted by one because row 0 is no keyword: words[0] is row 1. SearchKeyword
    // returns its index plus one, which is the statement number again.
    for (int i = 0; i < kKeywordStatements; ++i) t.words[i] = kStatements[i + 1].keyword;
    return t;
}
constexpr KeywordTable kKeywords = MakeKeywordTable();

constexpr const char* kIoKeywords[] = {
#define IO_KEYWORD(word) #word,
#include "frontend/io_keywords.def"
#undef IO_KEYWORD
};
constexpr int kIoKeywordCount = sizeof kIoKeywords / sizeof kIoKeywords[0];
static_assert(kIoKeywordCount == 27, "27 I/O keywords");

template <std::size_t N>
constexpr bool Sorted(const char* const (&words)[N]) {
    // The comparison is strict, so a duplicate keyword stops the build as well as a misplaced one.
    // string_view orders char as unsigned bytes, the same order CompareKeyword uses.
    for (std::size_t i = 1; i < N; ++i)
        if (!(std::string_view(words[i - 1]) < std::string_view(words[i]))) return false;
    return true;
}
static_assert(Sorted(kKeywords.words), "statement keywords must be sorted for the search");
static_assert(Sorted(kIoKeywords), "I/O keywords must be sorted for the search");

// What the statement began with.
uint8_t previous_at_start = 0;

// A ":" in the parentheses makes C(I:J) = ... a substring assignment: the
// dummy list of a statement function holds names only.
bool HasColonBefore(const StatementItem* from, const StatementItem* close) {
    // A colon at any depth before close counts, not just one directly inside the first
    // parentheses.
    for (const StatementItem* i = from; i && i != close; i = i->next)
        if (i->operatorCode == OPR_COL) return true;
    return false;
}

// A name declared as an array; the lookup inserts nothing.
bool IsArrayName(const StatementItem* item) {
    // An unknown name gives false, so F(X)=X+1 without an earlier declaration of F is taken as a
    // statement function.
    const SymbolEntry* s = LookupGlobalSymbol(item->text, static_cast<int>(item->length));
    return s && ClassOf(s) == SY_VARIABLE && (s->flags & VR_ARRAY);
}
// The control block number before scanning, kept because the processor may open or close blocks.
// FinishLabelDefinition compares it with the number afterwards.
uint16_t start_block = 0;
bool data_position_reported = false;  // ST-21, once per pass

// The first operand as written, for ST-17, and the item it stood on.
std::string first_name;
StatementItem* classified_first = nullptr;

bool IsEndItem(const StatementItem* item) {
    // A terminator that has a successor stands inside the list and is not the end;
    // IsStatementBoundary accepts both kinds.
    return item->operatorCode == OPR_TRM && item->next == nullptr;
}

// The assignment shape at parenthesis depth 0: a "," before any "=", an
// "=", an "=" after such a ",", a "," after the "="; and the first and
// second ")" that return to depth 0.
struct Shape {
    bool comma_before_equals = false;
    bool equals = false;
    bool equals_after_comma = false;
    bool comma_after_equals = false;
    StatementItem* first_close = nullptr;
    StatementItem* second_close = nullptr;
};

Shape ShapeOf(StatementItem* first) {
    Shape s;
    int depth = 0;
    // An item holds an operator and the operand behind it, so the walk starts at the second item.
    // In A(I,J)=1 the comma lies at depth 1 and is ignored, while the "=" at depth 0 counts.
    for (StatementItem* item = first->next; item && !IsEndItem(item); item = item->next) {
        switch (item->operatorCode) {
            case OPR_LBR:
            case OPR_FBR:
                ++depth;
                break;
            case OPR_RBR:
                // In IF(A(I))10 the inner ")" takes the depth from 2 to 1 and the outer one to 0,
                // so first_close is the item with operand 10. A ")" without a partner leaves the
                // depth at 0 and is not recorded.
                if (depth > 0 && --depth == 0) {
                    if (!s.first_close)
                        s.first_close = item;
                    else if (!s.second_close)
                        s.second_close = item;
                }
                break;
            case OPR_COM:
                if (depth != 0) break;
                // The first "=" divides the commas: DO10,I=1,5 sets both comma flags, DO10I=1,5
                // only the later one, and DO10I=1.5 neither.
                if (s.equals)
                    s.comma_after_equals = true;
                else
                    s.comma_before_equals = true;
                break;
            case OPR_EQU:
                if (depth != 0) break;
                s.equals = true;
                if (s.comma_before_equals) s.equals_after_comma = true;
                break;
            default:
                break;
        }
    }
    return s;
}

bool BeginsWith(const StatementItem* item, const char* word) {
    size_t n = strlen(word);
    // The length test comes first so that memcmp does not read past a shorter name.
    return item->length >= n && memcmp(item->text, word, n) == 0;
}

// keyword against the first length bytes of text, as unsigned bytes.
int CompareKeyword(const char* keyword, const char* text, int length) {
    for (int i = 0;; ++i) {
        unsigned char k = static_cast<unsigned char>(keyword[i]);
        // Item text ends at length, not at a zero byte, so this test must come before text[i] is
        // read. When the keyword is longer than the text it sorts after it; READ against READ5
        // ends first and sorts before it, giving -1.
        if (i == length) return k == 0 ? 0 : 1;
        unsigned char t = static_cast<unsigned char>(text[i]);
        if (k == 0) return -1;
        if (k != t) return k < t ? -1 : 1;
    }
}

bool IsPrefixOf(const char* keyword, const char* text, int length) {
    int n = static_cast<int>(strlen(keyword));
    return n <= length && memcmp(keyword, text, static_cast<size_t>(n)) == 0;
}

// ---- checks around the processor ---------------------------------------------------

const char* StructureWord(uint8_t kind) {
    switch (kind) {
        case SD_STRUCTURE:
            return "STRUCTURE";
        case SD_UNION:
            return "UNION";
        // SD_NONE would also end here, so the caller must rule it out first.
        default:
            return "MAP";
    }
}

void CheckUnitAndContext() {
    uint16_t a = StatementAttributes;
    if (StatementHasHollerith && CurrentStatement != SN_FORMAT) ReportExtension(msg::HO_01);

    uint8_t open = InnermostStructureDefinition();
    if (open != SD_NONE) {
        // Only the innermost open definition decides: inside a MAP that lies in a UNION, the MAP
        // bit alone is tested.
        uint16_t forbidden = open == SD_MAP     ? SA_NOT_IN_MAP
                             : open == SD_UNION ? SA_NOT_IN_UNION
                                                : SA_NOT_IN_STRUCTURE;
        if (a & forbidden) ReportStatementErrorWith(msg::SP_21, StructureWord(open));
    } else if (CurrentStatement == SN_MAP) {
        // With no definition open, a MAP has no UNION around it and a UNION no STRUCTURE.
        ReportStatementErrorWith(msg::SP_31, "UNION");
    } else if (CurrentStatement == SN_UNION) {
        ReportStatementErrorWith(msg::SP_31, "STRUCTURE");
    }

    // FORMAT and INCLUDE may stand among the declarations, so they neither start the subprogram
    // body nor close the declarations.
    bool format_or_include = CurrentStatement == SN_FORMAT || CurrentStatement == SN_INCLUDE;
    if ((CompileState & CS_SUBPROGRAM) && !(a & SA_NOT_EXECUTABLE) && !format_or_include)
        StartSubprogramBody();
    if (!DeclarationsClosed() && !(a & (SA_SPECIFICATION | SA_BEGINS_UNIT)) && !format_or_include)
        CloseDeclarations();
    // A statement that arrives first, or after the END of a unit, and does not begin a unit itself
    // belongs to a main program without a PROGRAM statement. INCLUDE is left out because the lines
    // it brings in may begin the unit.
    if ((!(UnitOrder & UO_STATEMENT_SEEN) || UnitEndSeen) && !(a & SA_BEGINS_UNIT) &&
        CurrentStatement != SN_INCLUDE)
        DeclareDefaultMain();
}

// The order of statements in a unit (ANSI X3.9-1978 3.5).
void CheckOrder() {
    // The tests read the flags left by earlier statements, and this statement's own flags are
    // added after them, so it cannot conflict with itself.
    int n = CurrentStatement;
    uint16_t a = StatementAttributes;
    bool specification = (a & SA_SPECIFICATION) != 0;
    if (n == SN_IMPLICIT && (UnitOrder & UO_OTHER_SEEN)) ReportError(msg::ST_07);
    // ENTRY and DATA may stand among executable statements, so this test and the next pass over
    // them.
    if (specification && n != SN_ENTRY && n != SN_DATA && (UnitOrder & UO_EXECUTABLE_SEEN))
        ReportError(msg::ST_11);
    if (specification && n != SN_ENTRY && n != SN_DATA && (UnitOrder & UO_DATA_SEEN) &&
        !data_position_reported) {
        data_position_reported = true;
        ReportExtension(msg::ST_21);
    }
    if (n == SN_STATEMENT_FUNCTION && (UnitOrder & UO_NO_STATEMENT_FUNCTIONS))
        ReportError(msg::ST_02);
    // The flag is cleared after the message, so an unclosed STRUCTURE is reported at the first
    // statement behind it and not again at each later one.
    if (!specification && (UnitOrder & UO_STRUCTURE_OPEN)) {
        ReportError(msg::SP_18, "STRUCTURE");
        UnitOrder &= static_cast<uint8_t>(~UO_STRUCTURE_OPEN);
    }
    if (n == SN_DATA) UnitOrder |= UO_DATA_SEEN;
    // These statements leave the phase of the unit as it is: an IMPLICIT after a PARAMETER still
    // passes the ST_07 test. DATA has been noted in a flag of its own just above.
    bool keeps_order = n == SN_IMPLICIT || n == SN_ENTRY || n == SN_FORMAT || n == SN_DATA ||
                       n == SN_INCLUDE || n == SN_PARAMETER;
    if (keeps_order) return;
    UnitOrder |= UO_OTHER_SEEN;
    // One executable statement ends two phases: the first bit makes later specifications fail with
    // ST_11, the second makes later statement functions fail with ST_02.
    if (!specification && !(a & SA_NOT_EXECUTABLE))
        UnitOrder |= UO_EXECUTABLE_SEEN | UO_NO_STATEMENT_FUNCTIONS;
}

void CheckPreviousStatement() {
    int n = CurrentStatement;
    uint8_t p = PreviousStatement;
    // AT END needs a READ without END= as the last executable statement before it. A FORMAT
    // between them does no harm, since only executable statements clear the flags.
    if (n == SN_ATEND) {
        if (!(p & PS_READ))
            ReportError(msg::SP_02);
        else if (p & PS_READ_WITH_END)
            ReportError(msg::SP_01);
    }
    // A labelled statement may be reached by a branch that comes later, so it gets no warning
    // here. DefineLabel marks it instead, and CheckUnitLabels warns at the end if no branch used
    // it.
    if (!StatementHasLabel && NeverReachedAfter(p)) ReportWarning(msg::ST_08);
    if ((p & PS_SELECT) && n != SN_CASE) ReportError(msg::SP_06);
}

// The DO loops that end on this statement's label close, innermost first
// (ANSI X3.9-1978 11.10.7).
void CloseDoLoops(uint32_t label) {
    bool first = true;
    for (ControlBlock* b = InnermostControlBlock(); b && EndsOnLabel(b, label);
         b = InnermostControlBlock()) {
        // The variable first keeps one terminal statement that may not end a loop to one message,
        // however many loops end on it.
        if (first && (StatementAttributes & SA_NOT_DO_END)) ReportStatementError(msg::DO_02);
        first = false;
        CloseDoOnLabel();
    }
    // A loop found here ends on the label but lies outside a block that is still open, such as a
    // block IF begun within the range, so it cannot be closed. One message is enough, hence the
    // break.
    for (ControlBlock* b = InnermostControlBlock(); b; b = b->next) {
        if (EndsOnLabel(b, label)) {
            // A statement that opened a block of its own cannot end the range.
            if (first && (StatementAttributes & SA_NOT_DO_END))
                ReportStatementError(msg::DO_02);
            else
                ReportError(msg::DO_03);
            break;
        }
    }
}

}  // namespace

uint16_t AttributesOf(int statement) {
    // Reads the table and not StatementAttributes, so changes a processor makes to its copy do not
    // show here. A number outside the table has no attributes.
    return statement >= 0 && statement < SN_COUNT ? kStatements[statement].attributes : 0;
}

uint8_t PreviousStatementAtStart() {
    // PreviousStatement is cleared and set again while a statement is processed; labels may be
    // defined after that and need the flags as they were.
    return previous_at_start;
}

uint16_t StatementStartBlock() {
    return start_block;
}

void ResetUnitOrder() {
    UnitOrder = 0;
}

void ResetClassificationPassFlags() {
    data_position_reported = false;
    // Otherwise a branch at the end of one pass would make the first statement of the next look
    // unreachable.
    PreviousStatement = 0;
}

// ---- classification ---------------------------------------------------------------

int SearchKeyword(const char* const* table, int last, const char* text, int length, bool exact) {
    // The result is the index plus one, which leaves 0 free to mean not found.
    int lo = 0, hi = last;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareKeyword(table[mid], text, length);
        if (c == 0) return mid + 1;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // After a failed search lo is the insertion point, and every entry below it sorts before the
    // text. An empty text must leave here because text[0] is read next.
    if (exact || length == 0) return 0;
    // A keyword that begins the text sorts just before it.
    unsigned char first = static_cast<unsigned char>(text[0]);
    // Other words may lie between the text and its prefix, so the walk goes on down through the
    // entries with the same first letter. A longer prefix sorts after a shorter one and is met
    // first: with END and ENDIF in a table, ENDIFX gives ENDIF.
    for (int i = lo - 1; i >= 0 && static_cast<unsigned char>(table[i][0]) >= first; --i)
        if (IsPrefixOf(table[i], text, length)) return i + 1;
    return 0;
}

int FindStatementKeyword() {
    if (!CurrentItem || !IsName()) return 0;
    return SearchKeyword(kKeywords.words, kKeywordStatements - 1, CurrentItem->text,
                         static_cast<int>(CurrentItem->length), false);
}

int FindIoKeyword() {
    if (!CurrentItem || !IsName()) return 0;
    // The match must be exact: an I/O keyword is a whole operand, with nothing run on behind it as
    // in READ5.
    return SearchKeyword(kIoKeywords, kIoKeywordCount - 1, CurrentItem->text,
                         static_cast<int>(CurrentItem->length), true);
}

void SplitFirstName(StatementItem* item, int length) {
    // The operand is about to change, so its old position no longer fits; the operator's position
    // serves until a following operand is merged in.
    item->operand_position = item->operator_position;
    uint32_t n = static_cast<uint32_t>(length);
    if (item->length > n) {
        // The text is not copied; the item now points further into the same characters. GOTO10 cut
        // by 4 leaves 10.
        item->text += n;
        item->length -= n;
        uint32_t digits = 0;
        while (digits < item->length && item->text[digits] >= '0' && item->text[digits] <= '9')
            ++digits;
        // Without leading digits the rest remains a name, as SUB does in CALLSUB.
        if (digits == 0) return;
        if (digits < item->length) {
            // DO10I: the label 10, then the name I as an item of its own.
            StatementItem* rest = MakeStatementItem();
            if (rest) {
                rest->operatorCode = OPR_PHI;
                rest->operandKind = KD_NAME;
                rest->text = item->text + digits;
                rest->length = item->length - digits;
                rest->operator_position = rest->operand_position = item->operator_position;
                rest->next = item->next;
                item->next = rest;
            }
        }
        // The digits become an integer operand, which is the kind ParseLabelOperand requires.
        item->length = digits;
        item->operandKind = KD_INTEGER;
        return;
    }
    // The keyword was the whole operand, so the item keeps its operator and is left without an
    // operand.
    item->operandKind = KD_NONE;
    item->text = nullptr;
    item->length = 0;
    StatementItem* next = item->next;
    if (next && next->operatorCode == OPR_PHI) {
        // FORMAT(...) and INCLUDE '...': the operand behind the keyword.
        item->operandKind = next->operandKind;
        item->text = next->text;
        item->length = next->length;
        item->operand_position = next->operand_position;
        item->next = next->next;
        // The fields and the link of next have been copied by now; it must not be read after it
        // goes back to the pool.
        ReturnPooledItem(&ItemPool, next);
    }
}

void ClassifyStatement() {
    StatementItem* first = CurrentItem;
    classified_first = first;
    CurrentStatement = SN_UNKNOWN;
    StatementAttributes = 0;
    // Taken before SplitFirstName can cut the keyword off, so that a message can show the name as
    // written.
    first_name = ItemText(first);
    if (first->operandKind != KD_NAME) {
        ReportError(msg::ST_19);
        return;
    }
    Shape shape = ShapeOf(first);
    StatementItem* second = first->next;
    int n = SN_UNKNOWN;
    // Tested before the assignment because both have an "=": DO10I=1,5 has the comma as well,
    // while DO10I=1.5 and DOT(1,2)=3 have none at depth 0 and go on to the assignment branch.
    if (BeginsWith(first, "DO") && shape.equals &&
        (shape.comma_before_equals || shape.comma_after_equals)) {
        n = SN_DO_LOOP;
        SplitFirstName(first, 2);
    } else if (BeginsWith(first, "IF") && second->operatorCode == OPR_LBR && shape.first_close &&
               (shape.first_close->operandKind == KD_INTEGER ||
                shape.first_close->operandKind == KD_NAME)) {
        // The operand behind the closing parenthesis decides: 10 in IF(X)10,20,30 makes it
        // arithmetic, GOTO10 in IF(X)GOTO10 a logical or block IF. IF(3)=1 has no operand there
        // and becomes an assignment to an element of IF.
        n = shape.first_close->operandKind == KD_INTEGER ? SN_ARITHMETIC_IF : SN_IF;
        SplitFirstName(first, 2);
    } else if (shape.equals && !shape.comma_before_equals) {
        n = SN_ASSIGNMENT;
        // A statement function needs "=" directly behind the first closing parenthesis.
        // C(I)(1:2)=D has a second pair there and stays an assignment.
        StatementItem* close = shape.first_close;
        if (second->operatorCode == OPR_LBR && close && close->operandKind == KD_NONE &&
            close->next->operatorCode == OPR_EQU && !IsArrayName(first) &&
            !HasColonBefore(second, close))
            n = SN_STATEMENT_FUNCTION;
    } else {
        // An "=" inside parentheses does not make an assignment, so READ(5,END=10)X comes here.
        // The search reads CurrentItem, which is still the first item.
        n = FindStatementKeyword();
        if (n != SN_UNKNOWN)
            SplitFirstName(first, static_cast<int>(strlen(kStatements[n].keyword)));
    }
    CurrentStatement = n;
    StatementAttributes = kStatements[n].attributes;
    CurrentItem = first;
}

void DispatchStatement() {
    if (StatementPartHasError) return;
    // A statement that could not be classified and already has its message does not get another
    // from the processor of the unknown row.
    if (StatementHasError && CurrentStatement == SN_UNKNOWN) return;
    kStatements[CurrentStatement].processor();
}

void ProcessStatementAfterIf() {
    // ClassifyStatement overwrites CurrentStatement, so the name of the IF is fetched first. On
    // return CurrentStatement and StatementAttributes describe the inner statement.
    std::string outer = StatementName(CurrentStatement);
    ClassifyStatement();
    if (StatementAttributes & SA_NOT_AFTER_IF) {
        ReportStatementErrorWith(msg::ST_12, outer);
        return;
    }
    DispatchStatement();
}

void ProcessStatement() {
    // With no line at hand this call only reads one; the next call processes it.
    if (LineInfo.kind == LINE_NONE) {
        ReadStatementLine();
        return;
    }
    previous_at_start = PreviousStatement;
    start_block = CurrentBlockNumber();
    StatementHasError = StatementPartHasError = false;
    ScanStatement();
    // Faults of the source form do not stop the statement, unless it lost
    // its items or the front of its text.
    StatementHasError = StatementWasCut || FirstItem == nullptr;
    CurrentStatement = SN_UNKNOWN;
    StatementAttributes = 0;
    // A local copy still holds at the end even if the processor reads on, as ProcInclude does.
    uint32_t label = StatementHasLabel ? StatementLabel : 0;
    BeginStatementLabel(label);

    // Comparing the counts later tells IcEmitStatementEnd whether the processor closed a block.
    // Loops closed on the label come after that and are not counted.
    uint32_t blocks_closed = ClosedBlockCount();
    if (FirstItem) {
        ClassifyStatement();
        if (!StatementHasError && CurrentStatement != SN_UNKNOWN) CheckUnitAndContext();
        if (!StatementHasError) {
            IcEmitStatementStart((StatementAttributes & SA_TRACE) != 0);
            CheckOrder();
            if ((CompileState & CS_BLOCK_DATA) && !(StatementAttributes & SA_BLOCK_DATA)) {
                ReportStatementError(msg::BD_02);
            } else {
                if (!(StatementAttributes & SA_NOT_EXECUTABLE)) {
                    // The check must come before the flags are cleared. Statements that are not
                    // executable skip both, so an assignment after GOTO 10 and a FORMAT is still
                    // found unreachable.
                    CheckPreviousStatement();
                    PreviousStatement = 0;
                }
                // A unit statement defines its label in the unit it starts.
                if (!(StatementAttributes & SA_BEGINS_UNIT)) DefineLabel();
                // Errors from the order checks above should not keep the processor from running,
                // since DispatchStatement returns at once when this flag is set.
                StatementPartHasError = false;
                DispatchStatement();
            }
        }
    }
    IcEmitStatementEnd(ClosedBlockCount() != blocks_closed);
    if (label != 0) {
        // This comes before CloseDoLoops so that the terminal label is recorded while its DO
        // blocks are still open, not in the block outside them.
        FinishLabelDefinition();
        CloseDoLoops(label);
    }
    // INCLUDE does not count, so the included lines may still begin the unit. Nor does a statement
    // with errors.
    if (!StatementHasError && CurrentStatement != SN_UNKNOWN && CurrentStatement != SN_INCLUDE)
        UnitOrder |= UO_STATEMENT_SEEN;
    ReleaseStatementList();
    if (NextLinePending()) ReadFollowingLine();
}

// ---- statement names in messages ---------------------------------------------------

std::string StatementName(int statement) {
    if (statement >= 1 && statement <= kKeywordStatements) return kStatements[statement].keyword;
    MessageNumber text = 0;
    switch (statement) {
        case SN_DO_LOOP:
            return "DO";
        case SN_ASSIGNMENT:
            text = msg::MS_ASSIGNMENT;
            break;
        case SN_ARITHMETIC_IF:
            text = msg::MS_ARITHMETIC_IF;
            break;
        case SN_STATEMENT_FUNCTION:
            text = msg::MS_STATEMENT_FUNCTION_DEFINITION;
            break;
        default:
            return "";
    }
    std::string s = FetchMessageText(text);
    // One leading blank of the message text is dropped, so that the name fits into other messages
    // as an insert.
    if (!s.empty() && s[0] == ' ') s.erase(0, 1);
    return s;
}

void ReportStatementExtension(MessageNumber n) {
    ReportExtension(n, StatementName(CurrentStatement));
}

void ReportStatementError(MessageNumber n) {
    ReportError(n, StatementName(CurrentStatement));
}

void ReportStatementErrorWith(MessageNumber n, const std::string& insert) {
    ReportError(n, StatementName(CurrentStatement), insert);
}

// ---- processors ---------------------------------------------------------------------

// name ...   (no statement begins with this name)
void ProcUnknownStatement() {
    // ProcessStatement skips CheckUnitAndContext for unknown statements, so the main program is
    // declared here.
    if (!CurrentUnitOpen()) DeclareDefaultMain();
    if (classified_first) CurrentItem = classified_first;
    ReportError(msg::ST_17, first_name);
}

// INCLUDE 'file'
void ProcInclude() {
    ReportStatementExtension(msg::SP_17);
    // SplitFirstName has moved the quoted operand onto the current item, so no advance is needed
    // before this test.
    if (!IsCharacterConstant()) {
        ReportError(msg::SX_23);
        return;
    }
    std::string name = ItemText(CurrentItem);
    AdvanceItem();
    // Anything left behind the file name stops the statement before the file is opened.
    if (!RequireEndOfStatement()) return;
    OpenIncludeFile(name.c_str());
    if (NextLinePending()) ReadFollowingLine();
}

// ---- recognisers -------------------------------------------------------------------

namespace {
bool OperatorIs(uint8_t code) {
    // Without a current item the answer is false, so the operator recognisers need no null test of
    // their own.
    return CurrentItem && CurrentItem->operatorCode == code;
}
bool Require(bool ok, MessageNumber n) {
    if (!ok) ReportError(n);
    return ok;
}
}  // namespace

void AdvanceItem() {
    // The cursor stays on the last item instead of becoming null, so a loop that advances must
    // test for the end itself.
    if (CurrentItem && CurrentItem->next) CurrentItem = CurrentItem->next;
}

bool IsEquals() {
    return OperatorIs(OPR_EQU);
}
bool RequireEquals() {
    return Require(IsEquals(), msg::EQ_05);
}
bool IsItemColon() {
    return OperatorIs(OPR_COL);
}
bool RequireColon() {
    return Require(IsItemColon(), msg::SX_06);
}
bool IsItemComma() {
    return OperatorIs(OPR_COM);
}
bool RequireComma() {
    return Require(IsItemComma(), msg::SX_08);
}
bool IsItemRightParen() {
    return OperatorIs(OPR_RBR);
}
bool RequireRightParen() {
    return Require(IsItemRightParen(), msg::PC_01);
}
bool IsLeftParen() {
    return OperatorIs(OPR_LBR);
}
bool RequireLeftParen() {
    return Require(IsLeftParen(), msg::PC_02);
}
bool IsAsterisk() {
    return OperatorIs(OPR_MUL);
}
bool RequireAsterisk() {
    return Require(IsAsterisk(), msg::SX_05);
}
bool IsSlash() {
    return OperatorIs(OPR_DIV);
}
bool RequireSlash() {
    return Require(IsSlash(), msg::SX_15);
}
bool IsPlus() {
    return OperatorIs(OPR_PLS);
}
bool IsMinus() {
    return OperatorIs(OPR_MIN);
}
bool IsConcatenation() {
    return OperatorIs(OPR_CAT);
}
bool IsNoOperator() {
    return OperatorIs(OPR_PHI);
}
bool IsFunctionParen() {
    // A second code for an opening parenthesis, distinct from the one IsLeftParen tests; ShapeOf
    // counts both as nesting.
    return OperatorIs(OPR_FBR);
}
bool IsStatementBoundary() {
    return OperatorIs(OPR_TRM);
}
bool IsEndOfStatement() {
    return CurrentItem && IsEndItem(CurrentItem);
}
bool RequireEndOfStatement() {
    return Require(IsEndOfStatement(), msg::SX_09);
}
bool HasNoOperand() {
    return !CurrentItem || CurrentItem->operandKind == KD_NONE;
}

bool RequireNoOperand() {
    if (HasNoOperand()) return true;
    ReportError(msg::SX_01, ItemText(CurrentItem));
    return false;
}

bool IsName() {
    return CurrentItem && CurrentItem->operandKind == KD_NAME;
}

bool RequireName(MessageNumber n, int class_index) {
    if (IsName()) return true;
    if (class_index >= 0)
        ReportClassError(n, class_index);
    else
        ReportError(n);
    return false;
}

bool IsNamed(const char* text) {
    return IsName() && CurrentItem->length == strlen(text) &&
           memcmp(CurrentItem->text, text, CurrentItem->length) == 0;
}

bool IsCharacterConstant() {
    return CurrentItem && CurrentItem->operandKind == KD_CHARACTER;
}
bool IsIntegerConstant() {
    return CurrentItem && CurrentItem->operandKind == KD_INTEGER;
}

bool IsNextOperator(uint8_t code) {
    return CurrentItem && CurrentItem->next && CurrentItem->next->operatorCode == code;
}

bool RequireNextOperator(uint8_t code, MessageNumber n) {
    return Require(IsNextOperator(code), n);
}

// Declares the name, so that its class and type are known.
bool IsVariableName() {
    if (!IsName()) return false;
    SymbolHead* s = DeclareCurrentName();
    // A temporary passes as a variable.
    return s && (IsTemp(s) || ClassOf(s) == SY_VARIABLE);
}

namespace {
int CurrentTypeCode() {
    // Reads CurrentItem without a null test, so IsVariableName must have succeeded first; that
    // call also declares the name.
    return CurrentItem->typeCode;
}
}  // namespace

// INTEGER*1, INTEGER*2, INTEGER.
bool IsIntegerVariable() {
    if (!IsVariableName()) return false;
    int t = CurrentTypeCode();
    return t >= 2 && t <= 4;
}

bool RequireIntegerVariable(MessageNumber n) {
    return Require(IsIntegerVariable(), n);
}

// INTEGER*1 to DOUBLE PRECISION.
bool IsNumericVariable() {
    if (!IsVariableName()) return false;
    int t = CurrentTypeCode();
    return t >= 2 && t <= 6;
}

bool IsDottedWord() {
    // Only the low three bits are compared, so further bits in the kind do not matter.
    return CurrentItem && (CurrentItem->operandKind & 7) == KD_DOTTED;
}

std::string ItemText(const StatementItem* item) {
    if (!item || !item->text) return "";
    return std::string(item->text, item->length);
}

bool NeverReachedAfter(uint8_t previous) {
    // RETURN followed by END gives false, GOTO 10 followed by END gives true. CurrentStatement and
    // StatementAttributes must already be those of the statement in question.
    bool end_after_return = CurrentStatement == SN_END && (previous & PS_RETURN_OR_STOP);
    return (previous & PS_BRANCH) && !(StatementAttributes & (SA_BLOCK | SA_BLOCK_END)) &&
           !end_after_return;
}
