// The intrinsic functions: the table checked by its properties (order and
// search, disjoint chains that end at a specific, resolution of every
// generic for each type its chain takes, names and opcodes that fit the
// argument types), then a table of representative references with the
// specific each one is compiled as or the message it reports.
#include "frontend/intrinsics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/constant_folding.h"
#include "frontend/ic_format.h"
#include "front_end_messages.h"

namespace {

using IntrinsicTest = FrontEndMessages;

// Real type codes run from 0 to TY_STRUCTURE. The wildcards IT_ANY and IT_VOLATILE_ANY have to lie
// above that range, or the tests that ask for one definite type would accept them.
bool ConcreteType(int t) {
    return t <= TY_STRUCTURE;
}

// The members of a chain after its head, in order.
std::vector<int> ChainAfter(int head) {
    std::vector<int> chain;
    // The walk relies on both marks, kChainEnd and kNoChain, being no smaller than
    // kIntrinsicCount, so either one ends it. The size bound ends a chain that runs in a circle:
    // with a count of 208 it stops at 209 members, more than a proper chain can hold, and the
    // caller sees the excess as an error.
    for (int n = NextSpecific(head); n < kIntrinsicCount && chain.size() <= kIntrinsicCount;
         n = NextSpecific(n))
        chain.push_back(n);
    return chain;
}

TEST_F(IntrinsicTest, TableIsSortedAndEveryNameIsFound) {
    // The size is written out, so adding or removing an entry means changing this number as well.
    ASSERT_EQ(IntrinsicTable.size(), 208u);
    for (int n = 0; n < kIntrinsicCount; ++n) {
        const char* name = IntrinsicName(n);
        ASSERT_NE(name, nullptr);
        if (n > 0) {
            // Strictly less, so a duplicate name fails as well as a misplaced one. Comparing
            // neighbours is enough to order the whole table.
            EXPECT_LT(std::strcmp(IntrinsicName(n - 1), name), 0) << name;
        }
        int found = LookupIntrinsic(name, static_cast<int>(std::strlen(name)));
        // VOLATILE has an entry and a number, but a search by name must not find it. A source name
        // VOLATILE therefore stays an ordinary name, and Parse below has to supply its number by
        // hand.
        EXPECT_EQ(found, n == INTR_VOLATILE ? -1 : n) << name;
    }
    // Names are not terminated: the length decides.
    EXPECT_EQ(LookupIntrinsic("LOG10X", 5), INTR_LOG10);
    EXPECT_EQ(LookupIntrinsic("LOG10X", 3), INTR_LOG);
    // The misses cover a name cut short, a name with a letter too many, lower case and a trailing
    // blank: the search neither folds case nor trims.
    for (const char* other : {"", "A", "AB", "ABSS", "ZZZ", "abs", "SQRT "})
        EXPECT_EQ(LookupIntrinsic(other, static_cast<int>(std::strlen(other))), -1) << other;
}

TEST_F(IntrinsicTest, WordsUseOnlyTheirFields) {
    for (int n = 0; n < kIntrinsicCount; ++n) {
        const IntrinsicEntry& e = IntrinsicTable[n];
        // The argument type sits in bits 0 to 4 and the result type in bits 5 to 9; bits 10 to 13,
        // the mask 0x3C00, must stay clear. An argument type of 3 with a result type of 5 would be
        // 5 * 32 + 3 = 163, or 0xA3.
        EXPECT_EQ(e.attributes & 0x3C00, 0) << e.name;
        EXPECT_EQ(e.flags & ~(IF_COUNT_MASK | IF_EXTENSION | IF_IN_LINE), 0) << e.name;
        EXPECT_EQ(IntrinsicArgumentType(n), e.attributes & 0x1F) << e.name;
        EXPECT_EQ(IntrinsicResultType(n), (e.attributes >> 5) & 0x1F) << e.name;
        for (int t : {IntrinsicArgumentType(n), IntrinsicResultType(n)})
            EXPECT_TRUE(ConcreteType(t) || t == IT_ANY || t == IT_VOLATILE_ANY) << e.name;
        bool uses_opcode =
            e.expansion != IntrinsicExpansion::CALL && e.expansion != IntrinsicExpansion::FOLD;
        // The comparison works both ways: a CALL or FOLD entry that carries an opcode fails, and
        // so does any other expansion that lacks one.
        EXPECT_EQ(e.opcode != kNoOpcode, uses_opcode) << e.name;
        // Without a chain there is no specific to call: always in line.
        if (HasNoChain(n)) {
            EXPECT_NE(e.expansion, IntrinsicExpansion::CALL) << e.name;
        }
    }
}

TEST_F(IntrinsicTest, ChainsAreDisjointAndEndAtASpecific) {
    // Maps each function to the one that links to it. A second link to the same function makes
    // emplace return false, which is how two chains running into each other show up. A closed
    // circle passes this check, since each member still has one predecessor; the length check in
    // the next loop catches it.
    std::map<int, int> predecessor;
    for (int n = 0; n < kIntrinsicCount; ++n) {
        int next = NextSpecific(n);
        if (next == kChainEnd || next == kNoChain) continue;
        ASSERT_LT(next, kIntrinsicCount) << IntrinsicName(n);
        EXPECT_TRUE(predecessor.emplace(next, n).second)
            << IntrinsicName(next) << " follows two functions";
    }
    // The walk starts from every chained function, not just from the heads, so each tail of a
    // chain is checked too. A function that is itself last has an empty ChainAfter and stands as
    // its own end.
    for (int n = 0; n < kIntrinsicCount; ++n) {
        if (HasNoChain(n)) continue;
        std::vector<int> chain = ChainAfter(n);
        ASSERT_LE(chain.size(), static_cast<size_t>(kIntrinsicCount)) << IntrinsicName(n);
        int last = chain.empty() ? n : chain.back();
        EXPECT_EQ(NextSpecific(last), kChainEnd) << IntrinsicName(n);
        for (int s : chain) {
            // A generic may stand only at the head of a chain, so resolution never lands on a
            // second name that would need resolving again.
            EXPECT_FALSE(IsGeneric(s)) << IntrinsicName(s);
            EXPECT_TRUE(ConcreteType(IntrinsicArgumentType(s))) << IntrinsicName(s);
            EXPECT_TRUE(ConcreteType(IntrinsicResultType(s))) << IntrinsicName(s);
            // One count class along the chain means that the number of arguments can be judged the
            // same way for the generic and for the specific it becomes.
            EXPECT_EQ(IntrinsicCountClass(s), IntrinsicCountClass(n)) << IntrinsicName(s);
        }
    }
}

TEST_F(IntrinsicTest, EveryGenericResolvesForEachTypeItsChainTakes) {
    for (int n = 0; n < kIntrinsicCount; ++n) {
        if (!IsGeneric(n) || HasNoChain(n)) {
            // A specific, or a function without a chain, resolves to itself whatever the argument
            // type. TY_CHARACTER is just a probe here; whether the function accepts that type is
            // not this step's concern.
            IntrinsicChoice self = ResolveGeneric(n, TY_CHARACTER);
            EXPECT_EQ(self.specific, n) << IntrinsicName(n);
            continue;
        }
        std::vector<int> chain = ChainAfter(n);
        // The head belongs to the candidates because a generic can also be the specific for one
        // type: ABS of a REAL stays ABS, while ABS of a DOUBLE PRECISION becomes DABS.
        chain.insert(chain.begin(), n);
        for (int t = 0; t <= TY_STRUCTURE; ++t) {
            IntrinsicChoice choice = ResolveGeneric(n, t);
            bool taken = false;
            for (int s : chain) taken |= IntrinsicArgumentType(s) == t;
            if (!taken) {
                EXPECT_EQ(choice.message, msg::LI_12) << IntrinsicName(n) << " " << t;
                continue;
            }
            ASSERT_TRUE(choice.ok()) << IntrinsicName(n) << " " << t;
            EXPECT_EQ(IntrinsicArgumentType(choice.specific), t) << IntrinsicName(n);
            // The first member that takes the type wins.
            for (int s : chain) {
                // Members before the chosen one must not take the type; later ones are not looked
                // at. The order of a chain therefore matters if two members share an argument
                // type.
                if (s == choice.specific) break;
                EXPECT_NE(IntrinsicArgumentType(s), t) << IntrinsicName(n);
            }
            // The choice follows the specific and not the generic: ABS of a REAL is in line, but
            // ABS of a COMPLEX turns into a call of CABS.
            EXPECT_EQ(choice.in_line, IsInLine(choice.specific)) << IntrinsicName(n);
        }
    }
    // Reading the messages also empties them, so this drops whatever the refused types reported.
    Messages();
}

// Specific names say the type they take, and those kinds are extensions.
TEST_F(IntrinsicTest, PrefixedNamesTakeTheirKindAndAreExtensions) {
    const std::pair<const char*, int> prefixes[] = {
        {"I1", TY_INTEGER1}, {"I2", TY_INTEGER2}, {"CD", TY_DCOMPLEX}, {"CQ", TY_DCOMPLEX}};
    for (int n = 0; n < kIntrinsicCount; ++n) {
        std::string name = IntrinsicName(n);
        // rfind with position 0 tests only the start of the name. Q is missing from this list, so
        // a Q name has to be an extension but its argument type is left open.
        for (auto [prefix, type] : prefixes)
            if (name.rfind(prefix, 0) == 0) {
                EXPECT_EQ(IntrinsicArgumentType(n), type) << name;
            }
        for (const char* prefix : {"I1", "I2", "CD", "CQ", "Q"})
            if (name.rfind(prefix, 0) == 0) {
                EXPECT_TRUE(IsExtensionIntrinsic(n)) << name;
            }
        // Passing a name passes a routine of one argument and result type.
        if (IsPassableIntrinsic(n)) {
            EXPECT_TRUE(ConcreteType(IntrinsicArgumentType(n))) << name;
            EXPECT_TRUE(ConcreteType(IntrinsicResultType(n))) << name;
        }
    }
}

// Each opcode of an in-line expansion works on operands of some types only.
TEST_F(IntrinsicTest, OpcodesFitTheArgumentType) {
    const std::set<int> integers{TY_INTEGER1, TY_INTEGER2, TY_INTEGER};
    const std::set<int> reals{TY_REAL, TY_DOUBLE};
    const std::set<int> numbers{TY_INTEGER1, TY_INTEGER2, TY_INTEGER, TY_REAL, TY_DOUBLE};
    const std::set<int> complexes{TY_COMPLEX, TY_DCOMPLEX};
    const std::set<int> characters{TY_CHARACTER};
    std::map<int, const std::set<int>*> takes;
    for (int op : {IC_MOD, IC_BTEST, IC_IBSET, IC_IBCLR, IC_IBCHNG, IC_IOR, IC_INEQV, IC_IAND,
                   IC_INOT, IC_LSHIFT, IC_RSHIFT})
        takes[op] = &integers;
    // This takes every opcode from IC_ASIN to IC_EXP as a function of reals, so it depends on
    // their numbers being contiguous. An opcode of another kind numbered in between would get the
    // wrong set.
    for (int op = IC_ASIN; op <= IC_EXP; ++op) takes[op] = &reals;
    for (int op : {IC_FMOD, IC_DPROD, IC_QPROD}) takes[op] = &reals;
    for (int op : {IC_ABS, IC_SIGN, IC_MAX, IC_MIN}) takes[op] = &numbers;
    for (int op : {IC_AIMAG, IC_CONJG}) takes[op] = &complexes;
    for (int op : {IC_ICHAR, IC_LEN}) takes[op] = &characters;
    // Conversions and operand-level operations take any type.
    const std::set<int> any_type{IC_CONVERT,   IC_CMPLX, IC_DCMPLX,      IC_QCMPLX,
                                 IC_ALLOCATED, IC_LOC,   IC_VOLATILE_REF};
    for (int n = 0; n < kIntrinsicCount; ++n) {
        int op = IntrinsicTable[n].opcode;
        if (op == kNoOpcode || any_type.count(op)) continue;
        // This must be an ASSERT and come first: for an opcode without a set, takes[op] in the
        // next check would insert a null pointer and dereference it. A new in-line opcode has to
        // be entered in takes or in any_type.
        ASSERT_TRUE(takes.count(op)) << IntrinsicName(n) << " writes " << IcOpcodeName(op);
        EXPECT_TRUE(takes[op]->count(IntrinsicArgumentType(n)))
            << IntrinsicName(n) << " writes " << IcOpcodeName(op);
    }
}

// A reference written as "NAME(arg,...)"; each argument is a type (L1 L I1
// I2 I R D C DC CH ST, ERR the error type) and marks: k constant, v
// variable, [] whole array, @ subprogram name, * alternate-return label,
// a allocatable.
struct Reference {
    int number;
    std::vector<IntrinsicArgument> args;
};

// Expects an opening parenthesis and a closing one as the last character. For "MOD(I2,Ik)" the
// parenthesis is at 3 and the size is 10, so the list is the 5 characters "I2,Ik". An unknown name
// leaves a number of -1, which RepresentativeReferences checks before using it.
Reference Parse(const std::string& text) {
    size_t open = text.find('(');
    std::string name = text.substr(0, open);
    Reference ref{name == "VOLATILE" ? INTR_VOLATILE
                                     : LookupIntrinsic(name.c_str(), static_cast<int>(name.size())),
                  {}};
    std::string list = text.substr(open + 1, text.size() - open - 2);
    // The first abbreviation that fits wins, so the two-letter ones must precede the single
    // letters they begin with. With C ahead of CH, "CH" would be read as COMPLEX and the H passed
    // over as an unknown mark.
    const std::pair<const char*, int> types[] = {
        {"ERR", TY_ERROR},   {"L1", TY_LOGICAL1},  {"I1", TY_INTEGER1},  {"I2", TY_INTEGER2},
        {"DC", TY_DCOMPLEX}, {"CH", TY_CHARACTER}, {"ST", TY_STRUCTURE}, {"L", TY_LOGICAL},
        {"I", TY_INTEGER},   {"R", TY_REAL},       {"D", TY_DOUBLE},     {"C", TY_COMPLEX}};
    size_t start = 0;
    // An empty list never enters the loop, so "SQRT()" has no arguments at all rather than one
    // empty argument.
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string token = list.substr(start, end - start);
        IntrinsicArgument arg{0, 0, false, false};
        size_t at = 0;
        for (auto [abbreviation, type] : types) {
            if (token.rfind(abbreviation, 0) == 0) {
                arg.type = static_cast<uint8_t>(type);
                at = std::strlen(abbreviation);
                break;
            }
        }
        // Marks add up, and characters without a meaning, such as the closing bracket, are
        // skipped. "R[]a" gives REAL, then kind 4 from the opening bracket, then allocatable. A k
        // sets the constant flag and leaves the kind at 0.
        for (char mark : token.substr(at)) {
            if (mark == 'k') arg.constant = true;
            if (mark == 'v') arg.kind = 1;
            if (mark == '[') arg.kind = 4;
            if (mark == '@') arg.kind = 5;
            if (mark == '*') arg.kind = 7;
            if (mark == 'a') arg.allocatable = true;
        }
        ref.args.push_back(arg);
        start = end + 1;
    }
    return ref;
}

// "SPECIFIC" in line, "SPECIFIC call", "LI-12" for a message, "-" for a
// failure that reports nothing.
std::string Outcome(const IntrinsicChoice& choice) {
    // The first character of the code text is dropped to leave the form the tables use, such as
    // "LI-12". The message is tested before ok(), so "-" remains for a choice that failed without
    // one, as SQRT of an operand already in error does.
    if (choice.message != kNoMessage) return MessageCodeText(choice.message).substr(1);
    if (!choice.ok()) return "-";
    return std::string(IntrinsicName(choice.specific)) + (choice.in_line ? "" : " call");
}

// One row of the table: a reference in Parse's notation and its outcome in that of Outcome. Rows
// that leave out promote run without IPromote.
struct CallCase {
    const char* reference;
    const char* outcome;
    bool promote = false;
};

// With several arguments the first picks the specific and the others must agree with it or be
// constants. MOD(I2,Ik) is I2MOD because the constant can be converted, MOD(I2,I) is refused with
// LI-14, and the same reference under IPromote is MOD because the short integer counts as INTEGER.
const CallCase kCalls[] = {
    // ABS: every kind it has a specific for.
    {"ABS(I)", "IABS"},
    {"ABS(R)", "ABS"},
    {"ABS(D)", "DABS"},
    {"ABS(C)", "CABS call"},
    {"ABS(I2)", "I2ABS"},
    {"ABS(I1)", "I1ABS"},
    {"ABS(DC)", "CDABS call"},
    {"ABS(CH)", "LI-12"},
    {"ABS(L)", "LI-12"},
    {"ABS(I2)", "IABS", true},
    {"ABS(I1)", "IABS", true},
    // The elementary functions.
    {"SQRT(I)", "LI-12"},
    {"SQRT(R)", "SQRT"},
    {"SQRT(D)", "DSQRT"},
    {"SQRT(C)", "CSQRT call"},
    {"SQRT(DC)", "CDSQRT call"},
    {"SIN(D)", "DSIN"},
    {"COS(C)", "CCOS call"},
    {"EXP(DC)", "CDEXP call"},
    {"TAN(C)", "LI-12"},
    {"LOG(I)", "LI-12"},
    {"LOG(R)", "ALOG"},
    {"LOG(D)", "DLOG"},
    {"LOG(C)", "CLOG call"},
    {"LOG10(D)", "DLOG10"},
    {"LOG10(C)", "LI-12"},
    {"ATAN2(R,R)", "ATAN2"},
    {"ATAN2(D,D)", "DATAN2"},
    {"ATAN2(R,D)", "LI-14"},
    {"ATAN2(R,Dk)", "ATAN2"},
    {"ATAN2(I,I)", "LI-12"},
    {"ATAN2(R)", "AR-01"},
    {"AINT(R)", "AINT call"},
    {"AINT(D)", "DINT call"},
    {"NINT(R)", "NINT call"},
    {"NINT(D)", "IDNINT call"},
    {"NINT(I)", "LI-12"},
    {"LGAMMA(R)", "ALGAMA call"},
    {"LGAMMA(D)", "DLGAMA call"},
    {"LGAMMA(I)", "LI-12"},
    {"ERF(D)", "DERF call"},
    // Two-argument families.
    {"MOD(I,I)", "MOD"},
    {"MOD(R,R)", "AMOD"},
    {"MOD(D,D)", "DMOD"},
    {"MOD(C,C)", "LI-12"},
    {"MOD(I2,I2)", "I2MOD"},
    {"MOD(I2,Ik)", "I2MOD"},
    {"MOD(I2,I)", "LI-14"},
    {"MOD(I2,I)", "MOD", true},
    {"MOD(I,I,I)", "AR-01"},
    {"SIGN(I,I)", "ISIGN"},
    {"SIGN(R,R)", "SIGN"},
    {"SIGN(D,D)", "DSIGN"},
    {"SIGN(I1,I1)", "I1SIGN"},
    {"DIM(I,I)", "IDIM call"},
    {"DIM(R,R)", "DIM call"},
    {"DIM(D,D)", "DDIM call"},
    {"DPROD(R,R)", "DPROD"},
    {"DPROD(D,D)", "LI-14"},
    // MAX and MIN: in line with two arguments, a call with more.
    {"MAX(I,I)", "MAX0"},
    {"MAX(R,R)", "AMAX1"},
    {"MAX(D,D)", "DMAX1"},
    {"MAX(I2,I2)", "I2MAX0"},
    {"MAX(R,R,R)", "AMAX1 call"},
    {"MIN(D,D,D,D)", "DMIN1 call"},
    {"MAX(C,C)", "LI-12"},
    {"MAX(CH,CH)", "LI-12"},
    {"MAX(I,R)", "LI-14"},
    {"MAX(R)", "AR-01"},
    {"AMAX0(I,I)", "AMAX0"},
    {"DMAX1(R,R)", "LI-14"},
    {"MIN1(R,R,R)", "MIN1 call"},
    // Specific names take their own type; constants are converted.
    {"IABS(I2)", "LI-14"},
    {"IABS(I2)", "IABS", true},
    {"IABS(Rk)", "IABS"},
    {"DSQRT(R)", "LI-14"},
    {"DSQRT(Rk)", "DSQRT"},
    {"AIMAG(DC)", "LI-14"},
    {"IABS(CHk)", "LI-14"},
    // COMPLEX parts.
    {"IMAG(C)", "AIMAG"},
    {"IMAG(DC)", "DIMAG"},
    {"IMAG(R)", "LI-12"},
    {"CONJG(C)", "CONJG"},
    {"CONJG(DC)", "DCONJG"},
    // Bit functions.
    {"IAND(I,I)", "IAND"},
    {"IAND(I2,I2)", "I2AND"},
    {"IAND(I1,I1)", "I1AND"},
    {"IAND(R,R)", "LI-12"},
    {"BTEST(I2,Ik)", "I2BTEST"},
    {"ISHFT(I,I)", "ISHFT call"},
    {"ISHFT(I1,I1)", "I1SHFT call"},
    {"NOT(I,I)", "AR-01"},
    {"NOT(I2)", "I2NOT"},
    // Conversions take any numeric type.
    {"INT(R)", "INT"},
    {"INT(D)", "INT"},
    {"INT(C)", "INT"},
    {"INT(I2)", "INT"},
    {"INT(CH)", "LI-08"},
    {"REAL(I)", "REAL"},
    {"REAL(DC)", "REAL"},
    {"REAL(L)", "LI-08"},
    {"DBLE(I)", "DBLE"},
    {"DBLE(C)", "DBLE"},
    {"DBLE(ST)", "LI-08"},
    {"FLOAT(I2)", "FLOAT"},
    {"FLOAT(R)", "LI-14"},
    {"DFLOAT(I1)", "DFLOAT"},
    {"IFIX(D)", "LI-14"},
    {"SNGL(D)", "SNGL"},
    {"IDINT(D)", "IDINT"},
    // COMPLEX constructors.
    {"CMPLX(R)", "CMPLX"},
    {"CMPLX(R,R)", "CMPLX"},
    {"CMPLX(I,I)", "CMPLX"},
    {"CMPLX(D)", "CMPLX"},
    {"CMPLX(D,D)", "DCMPLX"},
    {"CMPLX(C)", "CMPLX"},
    {"CMPLX(C,C)", "LI-06"},
    {"CMPLX(R,D)", "LI-07"},
    {"CMPLX(C,R)", "LI-07"},
    {"CMPLX(CH)", "LI-08"},
    {"CMPLX(R,R,R)", "AR-01"},
    {"CMPLX()", "LI-11"},
    {"DCMPLX(R,R)", "DCMPLX"},
    {"QCMPLX(DC,DC)", "LI-06"},
    // CHARACTER functions.
    {"CHAR(Ik)", "CHAR"},
    {"CHAR(I)", "CHAR call"},
    {"CHAR(I2)", "CHAR call"},
    {"CHAR(R)", "LI-14"},
    {"ICHAR(CH)", "ICHAR"},
    {"ICHAR(I)", "LI-14"},
    {"LEN(CH)", "LEN"},
    {"INDEX(CH,CH)", "INDEX call"},
    {"LGE(CH,CH)", "LGE call"},
    {"LLT(CH)", "AR-01"},
    {"LENTRIM(CH)", "LENTRIM call"},
    // Operands that cannot be passed, and the functions that take them.
    {"SQRT(R[])", "LI-10"},
    {"SQRT(R@)", "LI-10"},
    {"SQRT(R*)", "LI-10"},
    {"ABS(Rv)", "ABS"},
    {"LOC(R[])", "LOC"},
    {"LOC(R@)", "LOC"},
    {"VOLATILE(Rv)", "VOLATILE"},
    {"ALLOCATED(R[]a)", "ALLOCATED"},
    {"ALLOCATED(CHva)", "ALLOCATED"},
    {"ALLOCATED(R[])", "LI-17"},
    {"ISIZEOF(Rv)", "ISIZEOF"},
    {"ISIZEOF(R[])", "ISIZEOF"},
    {"ISIZEOF(CHk)", "ISIZEOF"},
    {"ISIZEOF(R)", "LI-18"},
    {"ISIZEOF(Rv,Rv)", "AR-01"},
    // Counts.
    {"SQRT(R,R)", "AR-01"},
    {"SQRT()", "LI-11"},
    {"MOD(I)", "AR-01"},
    // An operand that already failed is accepted silently.
    {"SQRT(ERR)", "-"},
    {"MOD(I,ERR)", "MOD"},
    {"ALLOCATED(ERR)", "ALLOCATED"},
};

TEST_F(IntrinsicTest, RepresentativeReferences) {
    for (const CallCase& c : kCalls) {
        // Options outlives a row, so the flag is set or cleared for each one; otherwise a
        // promoting row would change the outcome of those after it.
        Options.general =
            c.promote ? Options.general | GEN_IPROMOTE : Options.general & ~GEN_IPROMOTE;
        Reference ref = Parse(c.reference);
        ASSERT_GE(ref.number, 0) << c.reference;
        IntrinsicChoice choice = CheckIntrinsicCall(ref.number, ref.args);
        std::string outcome = Outcome(choice);
        EXPECT_EQ(outcome, c.outcome) << c.reference << (c.promote ? " with IPromote" : "");
        // What is returned is what was reported.
        std::string reported = Messages();
        // With nothing expected, the prefix comparison below compares two empty strings and cannot
        // fail; the count of line ends is what catches an unwanted message. It also shows that the
        // call check does not repeat the extension notice: ABS(I2) becomes the extension I2ABS and
        // must report nothing.
        std::string expected = choice.message == kNoMessage ? "" : "*ERR* " + outcome;
        EXPECT_EQ(reported.substr(0, expected.size()), expected) << c.reference << ": " << reported;
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), expected.empty() ? 0 : 1)
            << c.reference << ": " << reported;
    }
}

TEST_F(IntrinsicTest, MessagesNameTheTypesKindsAndFunction) {
    // The two fields between the angle brackets depend on the message: LI-14 gives the type wanted
    // and then the type found, LI-12 and LI-08 the type found, LI-10 the kind of operand, AR-01
    // and LI-06 the function as it was written.
    const std::pair<const char*, const char*> cases[] = {
        {"IABS(R)", "*ERR* LI-14 <INTEGER|REAL>"},  {"ABS(CH)", "*ERR* LI-12 <CHARACTER|>"},
        {"SQRT(R[])", "*ERR* LI-10 <array name|>"}, {"SQRT(R,R)", "*ERR* AR-01 <SQRT|>"},
        {"MAX(R)", "*ERR* AR-01 <MAX|>"},           {"CMPLX(C,C)", "*ERR* LI-06 <CMPLX|>"},
        {"REAL(L)", "*ERR* LI-08 <LOGICAL|>"},
    };
    for (auto [reference, message] : cases) {
        Reference ref = Parse(reference);
        CheckIntrinsicCall(ref.number, ref.args);
        std::string reported = Messages();
        // Only the first line is compared; if there is no line end, find returns npos and the
        // whole text is taken.
        EXPECT_EQ(reported.substr(0, reported.find('\n')), message) << reference;
    }
}

TEST_F(IntrinsicTest, CallsAndPassedNamesAreMarkedUsed) {
    struct Case {
        const char* reference;
        const char* marked;  // null: nothing is marked
    } cases[] = {
        {"MAX(R,R)", nullptr}, {"MAX(R,R,R)", "AMAX1"}, {"ABS(R)", nullptr},  {"AINT(D)", "DINT"},
        {"CHAR(Ik)", nullptr}, {"CHAR(I)", "CHAR"},     {"SQRT(I)", nullptr},
    };
    for (const Case& c : cases) {
        // Marks stay until they are cleared, so each case starts from an empty set.
        ClearUsedIntrinsics();
        Reference ref = Parse(c.reference);
        CheckIntrinsicCall(ref.number, ref.args);
        for (int n = 0; n < kIntrinsicCount; ++n) {
            // The whole table is checked, so a stray mark fails too. MAX(R,R,R) must mark AMAX1
            // and leave MAX unmarked, and the refused SQRT(I) must mark nothing.
            bool expected = c.marked && std::string(IntrinsicName(n)) == c.marked;
            EXPECT_EQ(IsIntrinsicUsed(n), expected) << c.reference << " " << IntrinsicName(n);
        }
    }
    // Drops the message of SQRT(I), so that the comparison further down sees just the four
    // refusals of passed names.
    Messages();
    ClearUsedIntrinsics();
    // Passing SQRT marks it used although a reference to it is expanded in line: the passed name
    // needs a routine to stand for.
    EXPECT_EQ(CheckIntrinsicPassedAsArgument(INTR_SQRT), kNoMessage);
    EXPECT_TRUE(IsIntrinsicUsed(INTR_SQRT));
    // Being a specific is not enough to be passed: MAX of two REALs resolves to AMAX1, yet AMAX1
    // is refused like MAX itself. A refused name must stay unmarked.
    for (int n : {INTR_MAX, INTR_INT, INTR_AMAX1, INTR_CHAR}) {
        EXPECT_EQ(CheckIntrinsicPassedAsArgument(n), msg::LI_13) << IntrinsicName(n);
        EXPECT_FALSE(IsIntrinsicUsed(n));
    }
    std::string four;
    for (int i = 0; i < 4; ++i) four += "*ERR* LI-13 <|>\n";
    EXPECT_EQ(Messages(), four);
    ClearUsedIntrinsics();
    EXPECT_FALSE(IsIntrinsicUsed(INTR_SQRT));
}

TEST_F(IntrinsicTest, RecognitionTypesTheNameAndReportsExtensions) {
    struct Case {
        int number;
        // Decides whether declared counts as a declaration. IABS with REAL is silently made
        // INTEGER when this is false, but reports LI-15 when it is true.
        bool typed;
        int declared;
        int type;  // what the symbol takes; -1 keeps its own
        const char* reported;
    } cases[] = {
        {INTR_IABS, false, TY_REAL, TY_INTEGER, ""},
        {INTR_IABS, true, TY_INTEGER, TY_INTEGER, ""},
        {INTR_IABS, true, TY_REAL, TY_INTEGER, "*ERR* LI-15 <|>\n"},
        {INTR_SQRT, true, TY_INTEGER, -1, ""},
        {INTR_I2ABS, false, TY_INTEGER, TY_INTEGER2, "*EXT* LI-16 <I2ABS|>\n"},
        {INTR_BTEST, true, TY_REAL, -1, "*EXT* LI-16 <BTEST|>\n"},
    };
    for (const Case& c : cases) {
        // A specific imposes its own type, while a generic such as SQRT returns -1 and leaves the
        // symbol's type alone. The extension notice is separate from this: BTEST keeps the
        // declared type and is still reported.
        EXPECT_EQ(RecognizeIntrinsic(c.number, c.typed, c.declared), c.type)
            << IntrinsicName(c.number);
        EXPECT_EQ(Messages(), c.reported) << IntrinsicName(c.number);
    }
}

TEST_F(IntrinsicTest, CharOfAConstant) {
    // Both ends of the range 0 to 255 are tried with their outer neighbours -1 and 256. The values
    // 300 and -129 would give 44 and 127 if merely cut to a byte, so they show that the range is
    // really tested.
    const std::pair<int32_t, int> cases[] = {{65, 65},   {0, 0},    {255, 255}, {256, '?'},
                                             {300, '?'}, {-1, '?'}, {-129, '?'}};
    for (auto [value, folded] : cases) {
        EXPECT_EQ(FoldCharConstant(value), folded) << value;
        // The expected message is derived from the folded value, so the table must not contain the
        // code of the question mark itself: that constant is in range and folds to '?' without a
        // report.
        EXPECT_EQ(Messages(), folded == '?' ? "*ERR* LI-05 <|>\n" : "") << value;
    }
}

}  // namespace
