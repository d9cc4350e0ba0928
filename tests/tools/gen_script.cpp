// The Gen-script runner.
#include "tools/gen_script.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "cg/gen.h"
#include "cg/memory.h"
#include "cg/name_tables.h"
#include "cg/routine_phases.h"
#include "platform/platform.h"
#include "tests/cg/back_end_standin.h"
#include "tests/cg/fake_host.h"

namespace {

// Interprets a script line by line as calls of the code generator's Gen entries and gathers what
// the run shows in one string. RunGenScript passes each line to RunLine, which splits it with
// Tokens, carries out directives itself and looks up other names in Entries. Arg turns each
// argument into one machine word, and Tree builds those that spell an expression. Results named on
// one line serve as arguments of later ones, so names must be bound before use. The two flags
// record what still has to be closed when the script ends.
struct Runner {
    // Results and aux records by their script name, each kept as a bare word: a pointer, a handle
    // or a number. Binding a name again replaces its word.
    std::map<std::string, uintptr_t> values;
    // Looked up before values, so a name present in both means the symbol.
    std::map<std::string, SymbolRef> symbols;
    // Owns the texts whose c_str() goes to the Gen calls. A deque does not move its elements on
    // push_back, so earlier pointers hold until the Runner goes; a vector could move them.
    std::deque<std::string> strings;
    std::string out;
    bool started = false;
    bool initialised = false;
    // The largest GetMemoryInUse() seen after an entry call, not within one.
    unsigned long long peak = 0;

    uintptr_t Arg(const std::string& token, int line);
    TreeNode* Tree(const std::string& text, int line);
};

// Splits "(O_PLUS:5 a b)" into its operator, type and operands.
std::vector<std::string> Tokens(const std::string& line);

// Builds the tree for one token: a literal "#value:type", a name "NAME:type" or a parenthesised
// operator with its operands. Literals and names must carry a type, operands included; only an
// operator may omit it. Errors are thrown with the line number and the text of the subtree at
// fault.
TreeNode* Runner::Tree(const std::string& text, int line) {
    auto fail = [&](const std::string& why) {
        return std::runtime_error("line " + std::to_string(line) + ": " + why + " in " + text);
    };
    // The last colon separates the type, so a name may contain colons itself.
    size_t colon = text.rfind(':');
    if (text[0] == '#') {  // #value:type
        if (colon == std::string::npos) throw fail("no type");
        // For "#12:3" the colon is at 3, so the value is the 2 characters "12" and the type 3.
        // Base 0 lets the type be written in hexadecimal too.
        std::string value = text.substr(1, colon - 1);
        TypeCode type = static_cast<TypeCode>(strtoul(text.c_str() + colon + 1, nullptr, 0));
        // A '.', 'e' or 'E' makes the literal a floating constant, which is passed on as text and
        // so has to outlive this call in strings.
        if (value.find_first_of(".eE") != std::string::npos) {
            strings.push_back(value);
            return GenFloatConst(strings.back().c_str(), type);
        }
        // Read as 64 bits and then narrowed, so both -1 and 0xFFFFFFFF give the 32-bit value -1.
        return GenIntegerConst(static_cast<int32_t>(strtoll(value.c_str(), nullptr, 0)), type);
    }
    if (text[0] != '(') {  // NAME:type, a symbol or a back handle
        if (colon == std::string::npos) throw fail("no type");
        std::string name = text.substr(0, colon);
        TypeCode type = static_cast<TypeCode>(strtoul(text.c_str() + colon + 1, nullptr, 0));
        if (auto sym = symbols.find(name); sym != symbols.end())
            return GenSymbolName(sym->second, type);
        if (auto v = values.find(name); v != values.end())
            return GenBackName(static_cast<BackRef>(v->second), type);
        throw fail("unknown name " + name);
    }
    // Drops the outer parentheses: "(O_PLUS:5 a:3 b:3)" becomes the parts "O_PLUS:5", "a:3" and
    // "b:3". A nested parenthesised operand stays one part and is split by the recursive call.
    std::vector<std::string> parts = Tokens(text.substr(1, text.size() - 2));
    if (parts.empty()) throw fail("empty tree");
    size_t op_colon = parts[0].find(':');
    std::string op_name = parts[0].substr(0, op_colon);
    TypeCode type =
        op_colon == std::string::npos
            ? TY_DEFAULT
            : static_cast<TypeCode>(strtoul(parts[0].c_str() + op_colon + 1, nullptr, 0));
    int op = -1;
    // Operators are found by the name the code generator itself gives them, so the script needs no
    // table of its own; -1 is left when none matches.
    for (int o = 0; o < O_OPERATOR_COUNT; ++o) {
        if (op_name == TreeOperatorName(static_cast<uint8_t>(o))) op = o;
    }
    if (op < 0) throw fail("unknown operator " + op_name);
    std::vector<TreeNode*> operands;
    // Operands are built from left to right, each completely, before the node that joins them.
    for (size_t i = 1; i < parts.size(); ++i) operands.push_back(Tree(parts[i], line));
    TreeOperator o = static_cast<TreeOperator>(op);
    // Assignments, comparisons and flow operators have constructors of their own, so they are
    // picked out before the general unary and binary ones. The comparison test relies on the
    // operators from O_EQ to O_GE being contiguous. A type written on a flow operator is not used.
    if (o == O_GETS && operands.size() == 2) return GenAssign(operands[0], operands[1], type);
    if (o >= O_EQ && o <= O_GE && operands.size() == 2)
        return GenCompare(o, operands[0], operands[1], type);
    if ((o == O_FLOW_AND || o == O_FLOW_OR) && operands.size() == 2)
        return GenFlowOp(o, operands[0], operands[1]);
    if (o == O_FLOW_NOT && operands.size() == 1) return GenFlowOp(o, operands[0], nullptr);
    if (operands.size() == 1) return GenUnary(o, operands[0], type);
    if (operands.size() == 2) return GenBinary(o, operands[0], operands[1], type);
    // Reached by an operator without operands or with three or more; a choice, for instance, has
    // to be built with the GenChoose entry.
    throw fail("unexpected operand count");
}

// Turns one token into the word an entry receives. The tests run from the most distinctive
// spelling to the least, and their order decides how a token that fits several forms is read.
uintptr_t Runner::Arg(const std::string& token, int line) {
    if (token[0] == '(' || (token[0] == '#' && token.find(':') != std::string::npos)) {
        return reinterpret_cast<uintptr_t>(Tree(token, line));
    }
    // Has to come before the number test, which would take a lone "-" for a number.
    if (token == "none" || token == "-") return 0;
    // Passes a pointer to the text between the quotes; the copy in strings keeps it valid for the
    // rest of the run.
    if (token.size() >= 2 && token.front() == '"') {
        strings.push_back(token.substr(1, token.size() - 2));
        return reinterpret_cast<uintptr_t>(strings.back().c_str());
    }
    if (isdigit(static_cast<unsigned char>(token[0])) || token[0] == '-') {
        // A negative number wraps to a large word, and the entry's cast to its own narrower type
        // brings it back: -5 arrives as int32_t -5.
        return static_cast<uintptr_t>(strtoll(token.c_str(), nullptr, 0));
    }
    // A bare operator name becomes its number, for entries that take an operator. An O_ word that
    // is no operator goes on to the name lookups.
    if (token.rfind("O_", 0) == 0) {
        for (int op = 0; op < O_OPERATOR_COUNT; ++op) {
            if (token == TreeOperatorName(static_cast<uint8_t>(op)))
                return static_cast<uintptr_t>(op);
        }
    }
    if (auto s = symbols.find(token); s != symbols.end()) return s->second;
    if (auto v = values.find(token); v != values.end()) return v->second;
    // A typed name such as "x:5" is tried as a tree only after the whole token has failed as a
    // bound name.
    if (token.find(':') != std::string::npos) return reinterpret_cast<uintptr_t>(Tree(token, line));
    throw std::runtime_error("line " + std::to_string(line) + ": unknown argument " + token);
}

// The Runner of the script being run, for functions that capture nothing: the entries of the table
// and the phase trace. It points at a local of RunGenScript and is null outside a run, so two
// scripts cannot run at once.
Runner* runner = nullptr;

using Args = std::vector<uintptr_t>;
// Reads a word back as a pointer. Nothing records what a word stands for, so a script that passes
// a label where a tree is expected is not caught here.
template <typename T>
T* P(uintptr_t v) {
    return reinterpret_cast<T*>(v);
}
TypeCode Ty(uintptr_t v) {
    return static_cast<TypeCode>(v);
}
TreeOperator Op(uintptr_t v) {
    return static_cast<TreeOperator>(v);
}
uintptr_t U(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// entry name -> (argument count, call)
const std::map<std::string, std::pair<size_t, std::function<uintptr_t(const Args&)>>>& Entries() {
    // Built on the first call and shared by later scripts. RunLine compares the argument count
    // before it calls, so the functions index their arguments without a check; the number and the
    // highest index used must be changed together. Entries without a result return 0.
    static const std::map<std::string, std::pair<size_t, std::function<uintptr_t(const Args&)>>>
        entries = {
            {"GenInit",
             {4,
              [](const Args& a) {
                  // Set before the call, so that GenFini still runs at the end when GenInit itself
                  // raises a fatal error.
                  runner->initialised = true;
                  return uintptr_t{GenInit(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                                           static_cast<uint8_t>(a[2]),
                                           static_cast<uint16_t>(a[3]))};
              }}},
            {"GenStart",
             {0,
              [](const Args&) {
                  GenStart();
                  // Set only once GenStart has returned, so a fatal error inside it leads to
                  // GenFini at the end but not to GenStop.
                  runner->started = true;
                  return uintptr_t{0};
              }}},
            {"GenStop",
             {0,
              [](const Args&) {
                  GenStop();
                  // Not reached when GenStop raises a fatal error; the flag then stays set and the
                  // end of the run calls GenStop again.
                  runner->started = false;
                  return uintptr_t{0};
              }}},
            {"GenFini",
             {0,
              [](const Args&) {
                  GenFini();
                  runner->initialised = false;
                  return uintptr_t{0};
              }}},
            {"GenAbort",
             {0,
              [](const Args&) {
                  // Leaves both flags as they are, so the end of the run still calls GenStop and
                  // GenFini where they are due.
                  GenAbort();
                  return uintptr_t{0};
              }}},
            {"GenSetSegment",
             {1,
              [](const Args& a) {
                  return uintptr_t(GenSetSegment(static_cast<SegmentId>(a[0])));
              }}},
            {"GenDefineSegment",
             {4,
              [](const Args& a) {
                  GenDefineSegment(static_cast<SegmentId>(a[0]), static_cast<uint32_t>(a[1]),
                                   P<const char>(a[2]), static_cast<uint32_t>(a[3]));
                  return uintptr_t{0};
              }}},
            {"GenFlushSegment",
             {1,
              [](const Args& a) {
                  GenFlushSegment(static_cast<SegmentId>(a[0]));
                  return uintptr_t{0};
              }}},
            {"GenDataLabel",
             {1,
              [](const Args& a) { return uintptr_t(GenDataLabel(static_cast<BackRef>(a[0]))); }}},
            {"GenDataBackPointer",
             {3,
              [](const Args& a) {
                  GenDataBackPointer(static_cast<BackRef>(a[0]), static_cast<uint32_t>(a[1]),
                                     Ty(a[2]));
                  return uintptr_t{0};
              }}},
            {"GenDataBytes",
             {1,
              [](const Args& a) {
                  const char* text = P<const char>(a[0]);
                  // The count is the text's length without its null, so "AB" emits 2 bytes.
                  GenDataBytes(static_cast<uint32_t>(strlen(text)), text);
                  return uintptr_t{0};
              }}},
            {"GenDataInteger",
             {2,
              [](const Args& a) {
                  GenDataInteger(static_cast<uint32_t>(a[0]), Ty(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenDataInt64",
             {3,
              [](const Args& a) {
                  // The 64-bit value is written in the script as two 32-bit words, passed on in
                  // the order given.
                  GenDataInt64(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]), Ty(a[2]));
                  return uintptr_t{0};
              }}},
            {"GenDataFloatText",
             {2,
              [](const Args& a) {
                  GenDataFloatText(P<const char>(a[0]), Ty(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenDataRepeat",
             {2,
              [](const Args& a) {
                  GenDataRepeat(static_cast<uint32_t>(a[0]), static_cast<uint8_t>(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenDataSkip",
             {1,
              [](const Args& a) {
                  GenDataSkip(static_cast<uint32_t>(a[0]));
                  return uintptr_t{0};
              }}},
            {"GenDataAlign",
             {1,
              [](const Args& a) {
                  GenDataAlign(static_cast<uint32_t>(a[0]));
                  return uintptr_t{0};
              }}},
            {"GenDataSeek",
             {1,
              [](const Args& a) { return uintptr_t{GenDataSeek(static_cast<uint32_t>(a[0]))}; }}},
            {"GenDataTell", {0, [](const Args&) { return uintptr_t{GenDataTell()}; }}},
            {"GenNewLabel", {0, [](const Args&) { return U(GenNewLabel()); }}},
            {"GenFreeLabel",
             {1,
              [](const Args& a) {
                  GenFreeLabel(P<LabelHandle>(a[0]));
                  return uintptr_t{0};
              }}},
            {"GenNewBackHandle",
             {1,
              [](const Args& a) {
                  return uintptr_t{GenNewBackHandle(static_cast<SymbolRef>(a[0]))};
              }}},
            {"GenReleaseBackHandle",
             {1,
              [](const Args& a) {
                  GenReleaseBackHandle(static_cast<BackRef>(a[0]));
                  return uintptr_t{0};
              }}},
            {"SaveBackHandle",
             {1,
              [](const Args& a) {
                  SaveBackHandle(static_cast<BackRef>(a[0]));
                  return uintptr_t{0};
              }}},
            {"GenDefineType",
             {3,
              [](const Args& a) {
                  GenDefineType(Ty(a[0]), static_cast<uint32_t>(a[1]), static_cast<uint32_t>(a[2]));
                  return uintptr_t{0};
              }}},
            {"GenDefineTypeAlias",
             {2,
              [](const Args& a) {
                  GenDefineTypeAlias(Ty(a[0]), Ty(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenTypeLength",
             {1, [](const Args& a) { return uintptr_t{GenTypeLength(Ty(a[0]))}; }}},
            {"GenBeginProc",
             {2,
              [](const Args& a) {
                  GenBeginProc(static_cast<SymbolRef>(a[0]), Ty(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenParmDecl",
             {2,
              [](const Args& a) {
                  GenParmDecl(static_cast<SymbolRef>(a[0]), Ty(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenLastParm", {0, [](const Args&) { return U(GenLastParm()); }}},
            {"GenAutoDecl",
             {2,
              [](const Args& a) {
                  GenAutoDecl(static_cast<SymbolRef>(a[0]), Ty(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenReturnValue",
             {2,
              [](const Args& a) {
                  GenReturnValue(P<TreeNode>(a[0]), Ty(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenIntegerConst",
             {2,
              [](const Args& a) {
                  return U(GenIntegerConst(static_cast<int32_t>(a[0]), Ty(a[1])));
              }}},
            {"GenInt64Const",
             {3,
              [](const Args& a) {
                  return U(GenInt64Const(static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                                         Ty(a[2])));
              }}},
            {"GenFloatConst",
             {2, [](const Args& a) { return U(GenFloatConst(P<const char>(a[0]), Ty(a[1]))); }}},
            {"GenSymbolName",
             {2,
              [](const Args& a) {
                  return U(GenSymbolName(static_cast<SymbolRef>(a[0]), Ty(a[1])));
              }}},
            {"GenBackName",
             {2,
              [](const Args& a) { return U(GenBackName(static_cast<BackRef>(a[0]), Ty(a[1]))); }}},
            {"GenTemp", {1, [](const Args& a) { return U(GenTemp(Ty(a[0]))); }}},
            {"GenTempName",
             {2, [](const Args& a) { return U(GenTempName(P<OperandName>(a[0]), Ty(a[1]))); }}},
            {"GenAssign",
             {3,
              [](const Args& a) {
                  return U(GenAssign(P<TreeNode>(a[0]), P<TreeNode>(a[1]), Ty(a[2])));
              }}},
            {"GenLvalueAssign",
             {3,
              [](const Args& a) {
                  return U(GenLvalueAssign(P<TreeNode>(a[0]), P<TreeNode>(a[1]), Ty(a[2])));
              }}},
            {"GenOpAssign",
             {4,
              [](const Args& a) {
                  return U(GenOpAssign(Op(a[0]), P<TreeNode>(a[1]), P<TreeNode>(a[2]), Ty(a[3])));
              }}},
            {"GenBinary",
             {4,
              [](const Args& a) {
                  // Calls this constructor whatever the operator is, while an expression in
                  // parentheses is sent to the constructor that suits its operator.
                  return U(GenBinary(Op(a[0]), P<TreeNode>(a[1]), P<TreeNode>(a[2]), Ty(a[3])));
              }}},
            {"GenUnary",
             {3, [](const Args& a) { return U(GenUnary(Op(a[0]), P<TreeNode>(a[1]), Ty(a[2]))); }}},
            {"GenCompare",
             {4,
              [](const Args& a) {
                  return U(GenCompare(Op(a[0]), P<TreeNode>(a[1]), P<TreeNode>(a[2]), Ty(a[3])));
              }}},
            {"GenFlowOp",
             {3,
              [](const Args& a) {
                  // For O_FLOW_NOT a script writes none as the last argument, the null pointer
                  // that Tree passes too.
                  return U(GenFlowOp(Op(a[0]), P<TreeNode>(a[1]), P<TreeNode>(a[2])));
              }}},
            {"GenChoose",
             {4,
              [](const Args& a) {
                  return U(
                      GenChoose(P<TreeNode>(a[0]), P<TreeNode>(a[1]), P<TreeNode>(a[2]), Ty(a[3])));
              }}},
            {"GenInitCall",
             {3,
              [](const Args& a) {
                  // The last argument is a record bound by an aux line, or none for a null
                  // pointer.
                  return U(GenInitCall(P<TreeNode>(a[0]), Ty(a[1]), P<AuxRecord>(a[2])));
              }}},
            {"GenAddParm",
             {3,
              [](const Args& a) {
                  return U(GenAddParm(P<TreeNode>(a[0]), P<TreeNode>(a[1]), Ty(a[2])));
              }}},
            {"GenCall", {1, [](const Args& a) { return U(GenCall(P<TreeNode>(a[0]))); }}},
            {"GenEvalIntoTemp",
             {1, [](const Args& a) { return U(GenEvalIntoTemp(P<TreeNode>(a[0]))); }}},
            {"GenDuplicate", {1, [](const Args& a) { return U(GenDuplicate(P<TreeNode>(a[0]))); }}},
            {"GenDiscard",
             {1,
              [](const Args& a) {
                  GenDiscard(P<TreeNode>(a[0]));
                  return uintptr_t{0};
              }}},
            {"GenEvalStatement",
             {1,
              [](const Args& a) {
                  GenEvalStatement(P<TreeNode>(a[0]));
                  return uintptr_t{0};
              }}},
            {"GenTreeType",
             {1, [](const Args& a) { return uintptr_t{GenTreeType(P<TreeNode>(a[0]))}; }}},
            {"GenMarkTree", {1, [](const Args& a) { return U(GenMarkTree(P<TreeNode>(a[0]))); }}},
            {"GenControl",
             {3,
              [](const Args& a) {
                  // The operator is written by its O_ name; none stands for a null tree or label.
                  GenControl(Op(a[0]), P<TreeNode>(a[1]), P<LabelHandle>(a[2]));
                  return uintptr_t{0};
              }}},
            {"GenSignBranch",
             {4,
              [](const Args& a) {
                  GenSignBranch(P<TreeNode>(a[0]), P<LabelHandle>(a[1]), P<LabelHandle>(a[2]),
                                P<LabelHandle>(a[3]));
                  return uintptr_t{0};
              }}},
            {"GenSelectInit", {0, [](const Args&) { return U(GenSelectInit()); }}},
            {"GenSelectCase",
             {3,
              [](const Args& a) {
                  // The record is the word GenSelectInit returned, so the script has to name it
                  // first: "s = GenSelectInit", then "GenSelectCase s L1 5" with L1 bound by
                  // GenNewLabel.
                  GenSelectCase(P<SelectRecord>(a[0]), P<LabelHandle>(a[1]),
                                static_cast<int32_t>(a[2]));
                  return uintptr_t{0};
              }}},
            {"GenSelectOther",
             {2,
              [](const Args& a) {
                  GenSelectOther(P<SelectRecord>(a[0]), P<LabelHandle>(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenSelect",
             {2,
              [](const Args& a) {
                  GenSelect(P<SelectRecord>(a[0]), P<TreeNode>(a[1]));
                  return uintptr_t{0};
              }}},
            {"GenSelectRange",
             {4,
              [](const Args& a) {
                  GenSelectRange(P<SelectRecord>(a[0]), static_cast<int32_t>(a[1]),
                                 static_cast<int32_t>(a[2]), P<LabelHandle>(a[3]));
                  return uintptr_t{0};
              }}},
            {"GenSelectTyped",
             {3,
              [](const Args& a) {
                  GenSelectTyped(P<SelectRecord>(a[0]), P<TreeNode>(a[1]),
                                 static_cast<uint32_t>(a[2]));
                  return uintptr_t{0};
              }}},
            {"GenBitField",
             {4,
              [](const Args& a) {
                  return U(GenBitField(P<TreeNode>(a[0]), static_cast<uint8_t>(a[1]),
                                       static_cast<uint8_t>(a[2]), Ty(a[3])));
              }}},
            {"GenOpAssignPost",
             {4,
              [](const Args& a) {
                  return U(GenOpAssignPost(static_cast<TreeOperator>(a[0]), P<TreeNode>(a[1]),
                                           P<TreeNode>(a[2]), Ty(a[3])));
              }}},
            {"GenOpAssignLvalue",
             {4,
              [](const Args& a) {
                  return U(GenOpAssignLvalue(static_cast<TreeOperator>(a[0]), P<TreeNode>(a[1]),
                                             P<TreeNode>(a[2]), Ty(a[3])));
              }}},
            {"GenLabelInvokeExpr",
             {3,
              [](const Args& a) {
                  return U(GenLabelInvokeExpr(P<TreeNode>(a[0]), P<LabelHandle>(a[1]),
                                              P<TreeNode>(a[2])));
              }}},
            {"GenBigLabel",
             {1,
              [](const Args& a) {
                  GenBigLabel(P<LabelHandle>(a[0]));
                  return uintptr_t{0};
              }}},
            {"GenFlushAtLabel",
             {1,
              [](const Args& a) {
                  GenFlushAtLabel(P<LabelHandle>(a[0]));
                  return uintptr_t{0};
              }}},
        };
    return entries;
}

// Splits at white space, but keeps a parenthesised expression or a quoted text whole:
// "GenEvalStatement (O_GETS:5 x:5 #1:5)" gives two tokens. A token is never empty, so callers may
// look at its first character.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        if (isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        } else if (line[i] == '(') {
            size_t end = i;
            int depth = 0;
            // The depth count finds the parenthesis that closes the first one, past nested ones.
            // Without one, the token is the rest of the line.
            for (; end < line.size(); ++end) {
                if (line[end] == '(') ++depth;
                if (line[end] == ')' && --depth == 0) break;
            }
            tokens.push_back(line.substr(i, end - i + 1));
            i = end + 1;
        } else if (line[i] == '"') {
            // There are no escapes: the next quote ends the text. The quotes stay in the token,
            // which is how Arg tells a text from a name.
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size() - 1;
            tokens.push_back(line.substr(i, end - i + 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && !isspace(static_cast<unsigned char>(line[end]))) ++end;
            tokens.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

// Carries out one line: directives and trace lines first, each returning at once, then entry
// calls. Only an entry call gets as far as the memory sample at the end.
void RunLine(Runner& r, const std::string& text, int number) {
    std::vector<std::string> t = Tokens(text);
    // Blank lines and lines that begin with '#' do nothing; a '#' further along starts a literal.
    if (t.empty() || t[0][0] == '#') return;
    if (t[0] == "env" && t.size() == 3) {
        // Changes the environment of the test process itself, so it must stand before the call
        // that reads the variable. The value is the token as written, quotes included.
        setenv(t[1].c_str(), t[2].c_str(), 1);
        return;
    }
    if (t[0] == "break") {
        plat::RaiseBreakFlag();
        return;
    }
    if (t[0] == "trace") {
        // The phases go into the same string as the rest of the result, at the moment they run, so
        // they stand before the sections added at the end.
        SetPhaseTrace([](const char* phase) { runner->out += std::string("> ") + phase + "\n"; });
        standin::EchoListing(true);
        return;
    }
    // The layer's trace notation: its symbol lines, and lines that only
    // mark positions.
    if (t[0] == "symbol" && t.size() >= 3) {
        uint16_t attributes = 0;
        SegmentId segment = 1;
        // Reads the rest as pairs of a keyword and a number, in any order, and passes over other
        // keywords. Without them the attributes are 0 and the segment 1, as for a sym line.
        for (size_t i = 3; i + 1 < t.size(); i += 2) {
            if (t[i] == "attributes")
                attributes = static_cast<uint16_t>(strtoul(t[i + 1].c_str(), nullptr, 0));
            if (t[i] == "segment")
                segment = static_cast<SegmentId>(strtol(t[i + 1].c_str(), nullptr, 0));
        }
        // The script goes on using the first name, while the host gets the second without its
        // quotes: after a line that starts with symbol S1 "foo", S1 refers to the host's symbol
        // foo.
        r.symbols[t[1]] =
            fake_host::AddSymbol(t[2].substr(1, t[2].size() - 2), attributes, segment);
        return;
    }
    if (t[0] == "line" || t[0] == "unit" || t[0] == "==" || t[0] == "DefineDebugSymbol") return;
    // Passes over "segment", two further words and "bytes", and indented lines whose first word
    // ends in a colon.
    if ((t[0] == "segment" && t.size() == 4 && t[3] == "bytes") ||
        (text[0] == ' ' && t[0].back() == ':'))
        return;
    std::string traced_result;
    // Cuts the arrow and what follows off the call, so that "GenNewLabel -> L2" is left with no
    // arguments and L2 is kept for the binding below.
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] == "->") {
            traced_result = t[i + 1];
            t.resize(i);
            break;
        }
    }
    // The trace adds a position to this entry; "GenDataLabel B1 at 16" must shrink to its one
    // argument or the count check would reject it.
    if (t.size() > 2 && t[0] == "GenDataLabel" && t[2] == "at") t.resize(2);
    // aux NAME CALL_CLASS [PRESERVED]: an aux record of the fake Host.
    if (t[0] == "aux" && t.size() >= 3) {
        RegisterSet preserved =
            t.size() > 3 ? static_cast<RegisterSet>(strtoul(t[3].c_str(), nullptr, 0)) : 0x800;
        r.values[t[1]] = U(
            fake_host::AddAux(static_cast<uint32_t>(strtoul(t[2].c_str(), nullptr, 0)), preserved));
        return;
    }
    // symaux SYM AUX: the symbol's aux record.
    if (t[0] == "symaux" && t.size() == 3) {
        // Both names must have been bound by earlier lines.
        fake_host::Symbol(r.symbols.at(t[1])).aux = r.values.at(t[2]);
        return;
    }
    if (t[0] == "sym") {
        if (t.size() < 2)
            throw std::runtime_error("line " + std::to_string(number) + ": sym needs a name");
        uint16_t attributes =
            t.size() > 2 ? static_cast<uint16_t>(strtoul(t[2].c_str(), nullptr, 0)) : 0;
        SegmentId segment =
            t.size() > 3 ? static_cast<SegmentId>(strtol(t[3].c_str(), nullptr, 0)) : 1;
        // Here the script's name and the host's name are the same.
        r.symbols[t[1]] = fake_host::AddSymbol(t[1], attributes, segment);
        return;
    }
    std::string result;
    size_t first = 0;
    // "x = GenTemp 5" has its entry at index 2 and its arguments from 3; without the "=" they
    // start at 0 and 1.
    if (t.size() > 2 && t[1] == "=") {
        result = t[0];
        first = 2;
    }
    auto entry = Entries().find(t[first]);
    if (entry == Entries().end())
        throw std::runtime_error("line " + std::to_string(number) + ": unknown entry " + t[first]);
    Args args;
    // Trees among the arguments are built here, from left to right, before the entry runs, and so
    // even when the count then turns out to be wrong.
    for (size_t i = first + 1; i < t.size(); ++i) args.push_back(r.Arg(t[i], number));
    if (args.size() != entry->second.first) {
        throw std::runtime_error("line " + std::to_string(number) + ": " + t[first] + " takes " +
                                 std::to_string(entry->second.first) + " arguments");
    }
    uintptr_t value = entry->second.second(args);
    // A traced result that names a value (B1, L2) binds it.
    if (result.empty() && !traced_result.empty() &&
        !isdigit(static_cast<unsigned char>(traced_result[0])) && traced_result[0] != '-') {
        // A name given with "=" wins over the traced one, and a traced number such as "-> 16"
        // binds nothing.
        result = traced_result;
    }
    if (!result.empty()) {
        size_t comma = result.find(',');
        // A duplicate yields two trees: "a,b = GenDuplicate t" binds a to the first and b to the
        // second. The names must be joined without spaces, or they would be separate tokens. With
        // a single name, the address of the pair itself is bound.
        if (comma != std::string::npos && t[first] == "GenDuplicate") {
            const TreePair* pair = P<TreePair>(value);
            r.values[result.substr(0, comma)] = U(pair->first);
            r.values[result.substr(comma + 1)] = U(pair->second);
        } else {
            r.values[result] = value;
        }
    }
    // Sampled only between GenInit and GenFini. Memory taken and given back within one call does
    // not show.
    if (r.initialised) r.peak = std::max<unsigned long long>(r.peak, GetMemoryInUse());
}

}  // namespace

// Runs the script from a reset host and returns its whole output. Script errors and fatal errors
// end the script but not the test: they become lines of the output, followed by the same sections
// as after a good run.
std::string RunGenScript(const std::string& script, unsigned long long* peak) {
    Runner r;
    runner = &r;
    // A limit set by an earlier script of the same process must not hold.
    unsetenv("ZCGMEMORY");
    // The host, the writer's trace, the break flag and the listing are shared by the whole
    // process, so what the previous script left there is dealt with before the first line runs.
    fake_host::Reset();
    standin::ClearTrace();
    plat::TakeBreakFlag();
    standin::ClearListing();
    std::istringstream in(script);
    std::string line;
    // Counts blank and comment lines too, so the number in an error is the line's place in the
    // script, from 1.
    int number = 0;
    try {
        while (std::getline(in, line)) RunLine(r, line, ++number);
    } catch (const FakeHostFatal& fatal) {
        // The remaining lines are not run. The interrupted call could not finish its trees, so
        // their descriptors are dropped before the closing calls below.
        r.out += "fatal: " + fatal.text + "\n";
        standin::DropLiveDescriptors();
    } catch (const std::runtime_error& error) {
        r.out += std::string("error: ") + error.what() + "\n";
    }
    // As the front end's protected call: stop when started, always finish.
    try {
        // Both flags are already clear when the script called GenStop and GenFini itself, and
        // nothing is called twice.
        if (r.started) GenStop();
        if (r.initialised) GenFini();
    } catch (const FakeHostFatal& fatal) {
        r.out += "fatal: " + fatal.text + "\n";
    }
    // The hook writes through runner, so it has to go before runner is cleared, but only after the
    // closing calls, whose phases belong to the output.
    SetPhaseTrace(nullptr);
    r.out += "-- listing\n";
    for (const std::string& t : standin::Listing()) r.out += t + "\n";
    r.out += "-- writer\n";
    for (const std::string& t : standin::Trace()) r.out += t + "\n";
    r.out += "-- messages\n";
    for (const FakeMessage& m : fake_host::Messages())
        r.out += std::to_string(m.kind) + " " + m.text + "\n";
    r.out += "-- live allocations at GenFini: " + std::to_string(GetLiveAllocations()) + "\n";
    // Remains 0 when no entry left the code generator initialised.
    if (peak != nullptr) *peak = r.peak;
    runner = nullptr;
    return r.out;
}
