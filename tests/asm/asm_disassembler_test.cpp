// Every row of the inline assembler's instruction table against two
// disassemblers.  Each row is instantiated with operands of every class its
// masks accept (registers, immediates at their bounds, addressing forms,
// overrides, prefixes); each line is assembled on its own and placed in a
// 16-byte slot of a file, which objdump (i386 / i8086, Intel syntax) and
// ndisasm (-b 32 / -b 16) decode.  The decoded length must equal ours and
// the decoded text the line, after one normalisation; where only one
// decoder disagrees, llvm-mc decides.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codegenif/asm_encoder.h"
#include "tests/asm/asm_support.h"

using namespace asm_class;

namespace {

// Builds sample lines from the instruction table, assembles them one by one and compares the bytes
// with what the disassembler programs print. Generate makes the cases out of Candidates, the first
// test packs their bytes into slots of this size, and the Decode functions run the tools and
// return length and text. SameText brings both spellings to token lists through Normalise and
// Canonicalise. The global use32_mode must hold the mode under test before SameText is called,
// since both steps read it. A second test decodes single jumps out of longer blocks.
constexpr int kSlot = 16;

// The row index leads back to the mnemonic. An "@" in expected stands for the line's own slot
// offset, which is not known until the lines that do not assemble have been dropped. The bytes
// stay empty until the test assembles the line.
struct Case {
    std::string line;      // what we assemble
    std::string expected;  // what a decoder should print (jump targets resolved)
    int row = 0;
    std::vector<uint8_t> bytes;
};

// The sign goes in front of the magnitude, so -2 gives "-0x2" and Normalise reads a negative
// number; %lx alone would print the two's complement pattern.
std::string Hex(long v) {
    char b[32];
    if (v < 0)
        std::snprintf(b, sizeof b, "-0x%lx", -v);
    else
        std::snprintf(b, sizeof b, "0x%lx", v);
    return b;
}

// The memory flag lets Generate drop pairs of two memory operands and add LOCK where the first
// operand is in memory.
struct Candidate {
    std::string text;
    bool memory = false;
};

// Addressing forms, rotated over the rows so each is used often.
const std::vector<std::string> kAddr32 = {
    "[ebx]",     "[ebx+0x7f]",   "[ebx-0x80]",      "[ebx+0x12345678]", "[esp]",
    "[ebp+0x8]", "[ebx+esi*4]",  "[esi*8+0x10]",    "[ebx+esi*2+0x10]", "[0x1234]",
    "es:[ebx]",  "fs:[eax+0x4]", "[bx+si]",         "[bp+0x4]",         "[esp+ecx*2+0x100]",
    "ss:[ebx]",  "[edi]",        "[ebp+eax*8-0x4]",
};
// The forms with 32-bit registers, such as "[eax]", make 16-bit code use the address-size prefix
// too.
const std::vector<std::string> kAddr16 = {
    "[bx+si]",  "[bx+di+0x10]", "[bp+0x2]", "[bp+si-0x8]",     "[si]",       "[di+0x1234]", "[bx]",
    "[0x1234]", "es:[bx]",      "[eax]",    "[ebx+esi*4+0x8]", "cs:[bp+di]",
};

// Takes a single bit. A mask of several bits matches no case and gives null, which must not reach
// a std::string, so Candidates passes just the bits named here.
const char* SizeWord(uint32_t bit) {
    switch (bit) {
        case kMem8:
        case kMemByteForm:
            return "byte";
        case kMem16:
        case kMemWordForm:
            return "word";
        case kMem32:
        case kMemDwordForm:
            return "dword";
        case kMem64:
            return "qword";
        case kMem80:
            return "tbyte";
        case kFar32:
            return "fword";
        default:
            return nullptr;
    }
}

// Expands an operand mask into sample texts: registers and immediates bit by bit, then two
// addressing forms for each size. The result may be empty, and Generate then makes no line from
// the row. The row number does no more than choose where the rotation through the forms starts.
std::vector<Candidate> Candidates(uint32_t mask, int row, bool use32, bool mmx_memory, int form) {
    std::vector<Candidate> c;
    auto add = [&](std::initializer_list<const char*> t) {
        for (const char* s : t) c.push_back({s, false});
    };
    // The MMX masks are compared whole, not bit by bit. A register-only mask returns here, while
    // one that also accepts memory goes on to the addressing forms, where its operands get no size
    // word.
    if (mask == kMmx || mask == kMmxOrMem) {
        add({"mm0", "mm7"});
        if (mask == kMmxOrMem) mmx_memory = true;
        if (!mmx_memory) return c;
    } else {
        if (mask & kCl) add({"cl"});
        if (mask & kAl) add({"al"});
        if (mask & kByteReg) add({"bl", "ah"});
        if (mask & kAx) add({"ax"});
        if (mask & kDx) add({"dx"});
        if (mask & kWordReg) add({"si", "bp"});
        if (mask & kEax) add({"eax"});
        if (mask & kDwordReg) add({"ecx", "esp", "edi"});
        // 0x7f and -0x80 are the ends of the signed byte range; 0x5 is a plain value between them.
        if (mask & kImm8) add({"0x7f", "-0x80", "0x5"});
        if (mask & kOne) add({"1"});
        if (mask & kThree) add({"3"});
        if (mask & kUImm8) add({"0xff", "0x3"});
        // Both readings of a 16-bit value are covered: -0x8000 and 0x7fff bound the signed one,
        // 0xffff tops the unsigned one.
        if (mask & kImm16) add({"0x1234", "0x7fff", "-0x8000", "0xffff"});
        if (mask & kImm32) add({"0x12345678", "0x7fffffff"});
        if (mask & kControl) add({"cr0", "cr2", "cr3", "cr4"});
        if (mask & kDebug) add({"dr0", "dr7"});
        if (mask & kSeg) add({"es", "ss", "ds"});
        if (mask & kSeg386) add({"fs", "gs"});
        if (mask & kSt) add({"st"});
        if (mask & kStI) add({"st(3)", "st(0)"});
    }
    const std::vector<std::string>& forms = use32 ? kAddr32 : kAddr16;
    // Being a set, it holds a size once even if two tests ask for it. An empty string means that
    // the operand is written without "ptr".
    std::set<std::string> sizes;
    for (uint32_t bit : {kMem8, kMem16, kMem32, kMem64, kMem80})
        if (mask & bit) sizes.insert(SizeWord(bit));
    // the any-memory classes: every size in the w-bit forms, else no size
    if (mask & kMemAny) {
        if (form <= 1 && mask != (0x1F0000u | kMemAny))
            sizes.insert({"byte", "word", "dword"});
        else
            sizes.insert("");
    }
    if ((mask & kFar32) && !(mask & kAnyImm)) sizes.insert("fword");
    if (mmx_memory) sizes = {""};
    // k runs on across the sizes, so they get different forms. In 32-bit mode row 5 starts at form
    // 15: its first size takes "ss:[ebx]" and "[edi]", its second takes form 17 and wraps round to
    // form 0.
    int k = 0;
    for (const std::string& s : sizes)
        for (int j = 0; j < 2; ++j, ++k)
            c.push_back({(s.empty() ? "" : s + " ptr ") +
                             forms[static_cast<size_t>(row * 3 + k) % forms.size()],
                         true});
    return c;
}

// --- normalisation -------------------------------------------------------

// The mode's spelling of a size-named instruction: pushf is 16-bit, pushfd
// 32-bit for us; a decoder prints the mode's own size without a suffix.
std::string ModeName(const std::string& m, bool use32, bool ours) {
    // The result carries the size as a number, so the spellings meet: in 32-bit mode our "pushfd"
    // and a decoder's "pushf" both become "pushf32", while our own "pushf" becomes "pushf16".
    for (const char* base : {"pushf", "popf", "pusha", "popa", "iret"}) {
        const std::string b = base;
        if (m.compare(0, b.size(), b) != 0) continue;
        const std::string rest = m.substr(b.size());
        int bits = 0;
        if (rest == "d")
            bits = 32;
        else if (rest == "w")
            bits = 16;
        else if (rest.empty())
            bits = ours ? 16 : (use32 ? 32 : 16);
        if (bits) return b + std::to_string(bits);
    }
    // the count register of the mode needs no suffix
    if (m.compare(0, 4, "loop") == 0 && m.size() > 4 && m.back() == (use32 ? 'd' : 'w'))
        return m.substr(0, m.size() - 1);
    return m;
}

// The mode that Normalise and Canonicalise assume. It is a global, so a test has to set it before
// comparing texts, and the jump test sets it back to true at its end.
bool use32_mode = true;

// Says whose spelling a text follows. Normalise keeps size words for kOurs and kObjdump and drops
// them for the other two; kNdisasm also loses st0.
enum class Flavor { kOurs, kObjdump, kNdisasm, kLlvm };

// Maps the synonyms of a mnemonic to one name, so that two texts can be compared word by word.
// Names found in neither table come back as they are.
std::string CanonicalMnemonic(std::string m) {
    static const std::map<std::string, std::string> kCc = {
        {"o", "0"},   {"no", "1"},  {"b", "2"},   {"c", "2"},   {"nae", "2"}, {"ae", "3"},
        {"nb", "3"},  {"nc", "3"},  {"e", "4"},   {"z", "4"},   {"ne", "5"},  {"nz", "5"},
        {"be", "6"},  {"na", "6"},  {"a", "7"},   {"nbe", "7"}, {"s", "8"},   {"ns", "9"},
        {"p", "10"},  {"pe", "10"}, {"np", "11"}, {"po", "11"}, {"l", "12"},  {"nge", "12"},
        {"ge", "13"}, {"nl", "13"}, {"le", "14"}, {"ng", "14"}, {"g", "15"},  {"nle", "15"},
        {"u", "u"},   {"nu", "nu"}};
    // Condition codes become their number: "jnz" and "jne" both give "j#5", "setc" gives "set#2".
    // A name that merely starts alike falls through, as "jmp" does, because "mp" is no condition.
    for (const char* p : {"fcmov", "cmov", "set", "j"}) {
        const size_t n = std::strlen(p);
        if (m.compare(0, n, p) == 0) {
            auto it = kCc.find(m.substr(n));
            if (it != kCc.end()) return std::string(p) + "#" + it->second;
        }
    }
    // The lookup is a single step and its result is not looked up again, so an entry has to name
    // the final spelling. ModeName has run before, so a loop suffix still present here marks the
    // count register that is not the mode's own.
    static const std::map<std::string, std::string> kAlias = {
        {"sal", "shl"},
        {"loopz", "loope"},
        {"loopnz", "loopne"},
        {"wait", "fwait"},
        {"retn", "ret"},
        {"callf", "call"},
        {"jmpf", "jmp"},
        {"rdmpc", "rdpmc"},
        {"retd", "retf"},
        {"retfd", "retf"},
        {"loopzd", "looped"},
        {"loopzw", "loopew"},
        {"loopnzd", "loopned"},
        {"loopnzw", "loopnew"},
        {"ret", "ret"},
        // at 386 and above the waiting forms need no WAIT of their own
        {"fstsw", "fnstsw"},
        {"fstcw", "fnstcw"},
        {"fstenv", "fnstenv"},
        {"fsave", "fnsave"},
        {"fclex", "fnclex"},
        {"finit", "fninit"},
        {"lgdtd", "lgdt"},
        {"lidtd", "lidt"},
        {"sgdtd", "sgdt"},
        {"sidtd", "sidt"},
        {"lgdtw", "lgdt"},
        {"lidtw", "lidt"},
        {"sgdtw", "sgdt"},
        {"sidtw", "sidt"},
        {"int3", "int"},
    };
    auto it = kAlias.find(m);
    return it == kAlias.end() ? m : it->second;
}

// A number leaves text empty, so tests against words and punctuation cannot match it by accident.
struct Token {
    std::string text;
    bool number = false;
    long value = 0;
};

// Splits one line into tokens free of the printer's habits. The regular expressions work on the
// whole string first, because they need the brackets and colons that the scanner then cuts apart.
std::vector<Token> Normalise(std::string s, Flavor f, bool ours) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // This must come before the next replacement, which would otherwise find the bare "st" in
    // "st(3)" and make "st0(3)" of it.
    s = std::regex_replace(s, std::regex("st\\((\\d)\\)"), "st$1");
    s = std::regex_replace(s, std::regex("\\bst\\b"), "st0");
    // overrides inside the brackets; objdump's bare direct address in brackets
    s = std::regex_replace(s, std::regex("\\b([c-gs]s):\\["), "[$1:");
    s = std::regex_replace(s, std::regex("\\b([c-gs]s):(0x[0-9a-f]+)"), "[$1:$2]");
    // Finishes the step above: "ds:0x1234" has become "[ds:0x1234]" and now becomes "[0x1234]", as
    // our lines write it.
    s = std::regex_replace(s, std::regex("\\[ds:"), "[");
    s = std::regex_replace(s, std::regex("\\*1\\b"), "");
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '+') {
            ++i;
            continue;
        }
        // A minus directly before a digit belongs to the number, and a plus is skipped as a blank
        // is. "[ebx-0x80]" thus gives ebx and -128 between the brackets, "[ebx+0x7f]" gives ebx
        // and 127.
        const bool neg =
            c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]));
        if (std::isdigit(static_cast<unsigned char>(c)) || neg) {
            size_t j = i + (neg ? 1 : 0);
            size_t k = j;
            while (k < s.size() && std::isalnum(static_cast<unsigned char>(s[k]))) ++k;
            const std::string num = s.substr(j, k - j);
            Token t;
            t.number = true;
            t.value = std::strtol(num.c_str(), nullptr, 0);
            // A trailing "h" marks a hexadecimal number: "90h" is first read as 90 and then again
            // in base 16 as 0x90.
            if (num.size() > 1 && (num.back() == 'h'))
                t.value = std::strtol(num.c_str(), nullptr, 16);
            if (neg) t.value = -t.value;
            out.push_back(t);
            i = k;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
            size_t k = i;
            while (k < s.size() &&
                   (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_' || s[k] == '.'))
                ++k;
            out.push_back({s.substr(i, k - i)});
            i = k;
            continue;
        }
        out.push_back({std::string(1, c)});
        ++i;
    }
    std::vector<Token> kept;
    static const std::set<std::string> kSizes = {"byte",  "word",  "dword",  "qword",
                                                 "tword", "tbyte", "fword",  "short",
                                                 "near",  "far",   "strict", "to"};
    for (Token& t : out) {
        if (t.text == "ptr") continue;
        // Size words survive for objdump and for our line compared with it, so there the operand
        // size is checked as text.
        if (!t.number && kSizes.count(t.text) && f != Flavor::kObjdump && f != Flavor::kOurs)
            continue;
        if (f == Flavor::kNdisasm && t.text == "st0") continue;
        if (t.text == "xword") t.text = "tbyte";
        kept.push_back(t);
    }
    // objdump's address-size note on the count-register forms
    if (kept.size() > 1 && (kept[0].text == "addr16" || kept[0].text == "addr32") &&
        (kept[1].text.compare(0, 4, "loop") == 0)) {
        // Folds the note into the name: "addr16 loop" becomes "loopw", the form in which our lines
        // name the register.
        kept[1].text += kept[0].text == "addr16" ? "w" : "d";
        kept.erase(kept.begin());
    }
    // Prefixes are stepped over, and the first other word is taken as the mnemonic. The loop ends
    // there, so operands are not renamed.
    for (size_t k = 0; k < kept.size(); ++k) {
        if (kept[k].number) continue;
        if (kept[k].text == "lock" || kept[k].text == "rep" || kept[k].text == "repe" ||
            kept[k].text == "repne" || kept[k].text == "data16" || kept[k].text == "addr16" ||
            kept[k].text == "addr32" || kept[k].text == "data32")
            continue;
        kept[k].text = CanonicalMnemonic(ModeName(kept[k].text, use32_mode, ours));
        // "int3" has been renamed to "int" and has no operand, so the 3 is supplied; "int 3" has
        // its number already and is left alone.
        if (kept[k].text == "int" && k + 1 == kept.size()) kept.push_back({"", true, 3});
        break;
    }
    return kept;
}

// Compares numbers that may be printed signed or unsigned and at different widths. -0x80 equals
// 0xffffff80 by the 32-bit test, -1 equals 0xffff by the 16-bit one, and -0x80 equals 0x80 by the
// 8-bit one.
bool SameNumber(long a, long b) {
    const unsigned long d = static_cast<unsigned long>(a - b);
    if ((d & 0xFFFFFFFFul) == 0) return true;
    // The smaller magnitude must fit the narrower width. 0x12345678 and 0x10005678 agree in their
    // low 16 bits, yet both exceed 0xFFFF, so they stay different.
    const long m = std::min(std::labs(a), std::labs(b));
    if ((d & 0xFFFF) == 0 && m < 0x10000) return true;
    if ((d & 0xFF) == 0 && m < 0x100) return true;
    return false;
}

using Operands = std::vector<std::vector<Token>>;

// Cuts the tokens from index from on into operands at the commas outside brackets. Without
// operands the result is an empty list and not a list of one empty operand, which the tests on
// ops.size() and ops.empty() rely on.
Operands Split(const std::vector<Token>& v, size_t from) {
    Operands ops(1);
    int depth = 0;
    for (size_t i = from; i < v.size(); ++i) {
        if (v[i].text == "[") ++depth;
        if (v[i].text == "]") --depth;
        if (v[i].text == "," && depth == 0) {
            ops.emplace_back();
            continue;
        }
        ops.back().push_back(v[i]);
    }
    if (ops.size() == 1 && ops[0].empty()) ops.clear();
    return ops;
}

// Gives an operand a text with a definite order, so the operands of XCHG and TEST can be sorted
// the same way on both sides.
std::string Key(const std::vector<Token>& v) {
    std::string s;
    for (const Token& t : v) s += (t.number ? std::to_string(t.value) : t.text) + " ";
    return s;
}

// Spellings that mean the same instruction: operand order of the
// commutative forms, the implied register of imul and aad, scale before
// register, the 32-bit names of moves with segment registers.
void Canonicalise(std::vector<Token>& v) {
    size_t m = 0;
    while (m < v.size() && (v[m].text == "lock" || v[m].text == "rep")) ++m;
    if (m >= v.size()) return;
    const std::string mn = v[m].text;
    // Turns "4*esi" into "esi*4". This works on the flat token list, before it is split into
    // operands.
    for (size_t i = 0; i + 2 < v.size(); ++i)
        if (v[i].number && v[i + 1].text == "*" && !v[i + 2].number) std::swap(v[i], v[i + 2]);
    Operands ops = Split(v, m + 1);
    // ndisasm names the count register of the loops
    if ((mn.compare(0, 4, "loop") == 0 || mn == "jcxz" || mn == "jecxz") && ops.size() == 2 &&
        ops[1].size() == 1 && (ops[1][0].text == "cx" || ops[1][0].text == "ecx")) {
        // A count register that is not the mode's own turns into a suffix before it is dropped: in
        // 32-bit mode "loop 0x0,cx" becomes "loopw 0x0". With ecx there the name stays "loop", as
        // ModeName leaves it.
        if ((ops[1][0].text == "cx") == use32_mode && mn.compare(0, 4, "loop") == 0)
            v[m].text += use32_mode ? "w" : "d";
        ops.pop_back();
    }
    // 10 is the base these two use when none is written, so "aam 0xa" and "aam" become the same.
    if ((mn == "aad" || mn == "aam") && ops.size() == 1 && ops[0].size() == 1 && ops[0][0].number &&
        ops[0][0].value == 10)
        ops.clear();
    // the operand-less x87 forms name st(1)
    if (ops.empty() &&
        (mn == "fxch" || mn == "fcom" || mn == "fcomp" || mn == "fucom" || mn == "fucomp"))
        ops.push_back({{"st1"}});
    static const std::set<std::string> kPopping = {"fadd",  "fmul", "fsub",
                                                   "fsubr", "fdiv", "fdivr"};
    if (ops.empty() && kPopping.count(mn)) {
        // Without operands these stand for the popping form: "fadd" becomes "faddp st1, st0". The
        // st0 added here is why SameText filters it once more for ndisasm.
        v[m].text = mn + "p";
        ops.push_back({{"st1"}});
        ops.push_back({{"st0"}});
    }
    // The source selector is 16 bits wide, so "lsl eax, ecx" and "lsl eax, cx" mean the same; the
    // destination keeps its width.
    if ((mn == "lsl" || mn == "lar") && ops.size() == 2 && ops[1].size() == 1 &&
        ops[1][0].text.size() == 3 && ops[1][0].text[0] == 'e')
        ops[1][0].text.erase(0, 1);
    // The two-operand form repeats its destination as the source: "imul eax, 5" becomes "imul eax,
    // eax, 5".
    if (mn == "imul" && ops.size() == 2 && ops[1].size() == 1 && ops[1][0].number)
        ops.insert(ops.begin() + 1, ops[0]);
    if ((mn == "xchg" || mn == "test") && ops.size() == 2 && Key(ops[1]) < Key(ops[0]))
        std::swap(ops[0], ops[1]);
    // An override inside a memory operand sets this flag as well; both texts go through the same
    // step, so a matching pair still matches.
    bool seg = false;
    for (auto& o : ops)
        for (auto& t : o)
            if (t.text == "es" || t.text == "cs" || t.text == "ss" || t.text == "ds" ||
                t.text == "fs" || t.text == "gs")
                seg = true;
    if (mn == "mov" && seg)
        for (auto& o : ops)
            if (o.size() == 1 && o[0].text.size() == 3 && o[0].text[0] == 'e')
                o[0].text.erase(0, 1);
    // Copies from v and not from mn, because the steps above may have changed the mnemonic in
    // v[m]. The operands are joined again with one comma between them.
    std::vector<Token> r(v.begin(), v.begin() + static_cast<long>(m + 1));
    for (size_t i = 0; i < ops.size(); ++i) {
        if (i) r.push_back({","});
        r.insert(r.end(), ops[i].begin(), ops[i].end());
    }
    v = r;
}

// Says whether a decoder's text means the same instruction as our line. Both go through the same
// two steps; what differs by decoder is which words are left out before the tokens are compared
// one by one.
bool SameText(const std::string& ours, const std::string& theirs, Flavor f) {
    std::vector<Token> a = Normalise(ours, f == Flavor::kObjdump ? Flavor::kOurs : f, true),
                       b = Normalise(theirs, f, false);
    auto has_size = [](const std::vector<Token>& v) {
        for (const Token& t : v)
            if (t.text == "byte" || t.text == "word" || t.text == "dword" || t.text == "qword" ||
                t.text == "tbyte" || t.text == "fword")
                return true;
        return false;
    };
    // a size the line leaves to the instruction is not compared
    if (!has_size(a)) {
        // Our line may name no size, or Normalise may have dropped it for this decoder. A size on
        // the other side would then make the token counts differ, so it is removed.
        std::vector<Token> b2;
        for (Token& t : b)
            if (!(t.text == "byte" || t.text == "word" || t.text == "dword" || t.text == "qword" ||
                  t.text == "tbyte" || t.text == "fword"))
                b2.push_back(t);
        b = b2;
    }
    Canonicalise(a);
    Canonicalise(b);
    if (f == Flavor::kNdisasm) {
        // ndisasm leaves st0 implied
        std::vector<Token> a2;
        // Both "fadd st, st(3)" and "fadd st(3), st" come down to "fadd st3" here; objdump's text,
        // which keeps st0, tells the two apart.
        for (Token& t : a)
            if (t.text != "st0") a2.push_back(t);
        a = a2;
    }
    // trailing or doubled commas left by dropped operands
    auto tidy = [](std::vector<Token>& v) {
        // Dropping the first operand of "fadd st0, st3" leaves "fadd , st3". A comma right after
        // the mnemonic, after another comma or at the end goes away, which gives "fadd st3".
        std::vector<Token> r;
        for (Token& t : v) {
            if (t.text == "," &&
                (r.empty() || r.back().text == "," || (r.size() == 1 && !r[0].number)))
                continue;
            r.push_back(t);
        }
        while (!r.empty() && r.back().text == ",") r.pop_back();
        v = r;
    };
    tidy(a);
    tidy(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The kinds must agree before the values are looked at, since a word has the value 0 and a
        // number an empty text.
        if (a[i].number != b[i].number) return false;
        if (a[i].number ? !SameNumber(a[i].value, b[i].value) : a[i].text != b[i].text)
            return false;
    }
    return true;
}

// --- running the decoders ----------------------------------------------

std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A length of 0 means that nothing was decoded. It cannot equal the length of a case, since lines
// without bytes are left out.
struct Decoded {
    int length = 0;
    std::string text;
};

// offset -> decoded instruction, for the offsets that begin a slot
std::map<int, Decoded> DecodeObjdump(const std::string& file, bool use32, bool slots = true) {
    std::map<int, Decoded> m;
    // The width of 16 keeps the bytes of one instruction on one line, so the count below is its
    // whole length.
    std::istringstream in(Run("objdump -D -b binary -m " + std::string(use32 ? "i386" : "i8086") +
                              " -M intel --insn-width=16 " + file));
    std::string line;
    static const std::regex re("^\\s*([0-9a-f]+):\\t([0-9a-f ]+)\\t?(.*)$");
    std::smatch mt;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, mt, re)) continue;
        const int off = static_cast<int>(std::stol(mt[1], nullptr, 16));
        const std::string bytes = mt[2];
        int count = 0;
        // Counts pairs of hex digits that start the column or follow a blank: "66 b8 34 12" gives
        // 4.
        for (size_t i = 0; i + 1 < bytes.size(); ++i)
            if (std::isxdigit(static_cast<unsigned char>(bytes[i])) &&
                std::isxdigit(static_cast<unsigned char>(bytes[i + 1])) &&
                (i == 0 || bytes[i - 1] == ' '))
                ++count;
        // The padding after an instruction is decoded as well, so with slots set just the offsets
        // divisible by kSlot are kept. DecodeAt turns this off because its jumps lie at offsets
        // such as 126.
        if (!slots || off % kSlot == 0) m[off] = {count, mt[3]};
    }
    return m;
}

std::map<int, Decoded> DecodeNdisasm(const std::string& file, bool use32) {
    std::map<int, Decoded> m;
    std::istringstream in(Run(std::string("ndisasm -b ") + (use32 ? "32 " : "16 ") + file));
    std::string line;
    static const std::regex re("^([0-9A-F]{8})  ([0-9A-F]+)\\s+(.*)$");
    // the bytes of a long instruction go on in lines of their own
    static const std::regex more("^\\s+-([0-9A-F]+)\\s*$");
    std::smatch mt;
    int last = -1;
    while (std::getline(in, line)) {
        if (std::regex_match(line, mt, more)) {
            // Adds the continued bytes to the instruction they belong to. The count test matters:
            // operator[] would otherwise make an entry for an instruction that does not begin a
            // slot.
            if (last >= 0 && m.count(last)) m[last].length += static_cast<int>(mt[1].length() / 2);
            continue;
        }
        if (!std::regex_match(line, mt, re)) continue;
        const int off = static_cast<int>(std::stol(mt[1], nullptr, 16));
        last = off;
        // Two digits are one byte here, as this column has no blanks between the bytes.
        if (off % kSlot == 0) m[off] = {static_cast<int>(mt[2].length() / 2), mt[3]};
    }
    return m;
}

// Decodes one instruction from its bytes, given as hex text on standard input. Its address is 0,
// so a jump appears with its displacement. Without usable output the length stays 0, and the test
// then counts the case as failed.
Decoded DecodeLlvm(const std::vector<uint8_t>& bytes, bool use32) {
    std::string hex;
    for (uint8_t b : bytes) hex += Hex(b) + " ";
    const std::string out =
        Run("echo '" + hex + "' | llvm-mc --disassemble -output-asm-variant=1 -show-encoding " +
            std::string(use32 ? "-triple=i386" : "-triple=i386-unknown-unknown-code16") +
            " 2>/dev/null");
    std::istringstream in(out);
    std::string line;
    Decoded d;
    while (std::getline(in, line)) {
        const size_t enc = line.find("# encoding:");
        // Lines without an encoding, or with nothing but blanks before it, are passed over; the
        // first real instruction is taken.
        if (enc == std::string::npos || line.find_first_not_of(" \t") == enc) continue;
        d.text = line.substr(0, enc);
        // One comma fewer than bytes: "[0x66,0xb8,0x34,0x12]" has three, and the addition below
        // makes 4.
        d.length =
            static_cast<int>(std::count(line.begin() + static_cast<long>(enc), line.end(), ','));
        d.length += 1;
        break;
    }
    return d;
}

// Tells a jump to a label from other uses of an immediate. The mask has to be checked too, because
// JMP and CALL also have rows that take a register or memory.
bool IsTarget(uint32_t mask, int token) {
    const std::string w = kAsmWords[token];
    return (mask & (kImm8 | kImm16 | kImm32)) &&
           (w == "call" || w == "jmp" || w[0] == 'j' || w.compare(0, 4, "loop") == 0);
}

// Mnemonics whose text the decoders spell too differently to compare (their
// lengths are still checked).
const std::set<std::string> kLengthOnly = {
    "cmps", "ins", "lods", "movs", "outs", "scas", "stos", "xlat", "xlatb", "cmpsb", "cmpsw",
    "cmpsd", "insb", "insw", "insd", "lodsb", "lodsw", "lodsd", "movsb", "movsw", "movsd", "outsb",
    "outsw", "outsd", "scasb", "scasw", "scasd", "stosb", "stosw", "stosd",
    // the explicit-size forms of the environment and state instructions
    "fldenvw", "fldenvd", "fnstenvw", "fnstenvd", "fstenvw", "fstenvd", "frstorw", "frstord",
    "fnrstorw", "fnrstord", "fnsavew", "fnsaved", "fsavew", "fsaved", "fnrstor",
    // the 8087/287-only forms the decoders name with a note
    "fdisi", "fndisi", "feni", "fneni", "fsetpm",
    // the operand pair's size is printed for the memory
    "bound"};

// Instructions whose memory operand's size the decoders derive on their own.
const std::set<std::string> kSizeLeft = {
    "lgdt",   "lidt",   "sgdt",    "sidt",   "lea",    "lds",   "les",    "lfs", "lgs", "lss",
    "fldenv", "frstor", "fnstenv", "fstenv", "fnsave", "fsave", "invlpg", "lsl", "lar"};

// Makes the lines for one mode, in table order. Jumps to labels and far pointers get one fixed
// line per row, other rows the product of their operand samples. Combinations the assembler
// refuses are allowed, since the test leaves them out.
std::vector<Case> Generate(bool use32) {
    std::vector<Case> cases;
    for (int r = 0; r < kAsmRowCount; ++r) {
        const AsmRow& row = kAsmRows[r];
        if (AsmRowIsKeyword(row)) continue;
        const int t = AsmRowToken(row);
        const std::string w = kAsmWords[t];
        // These rows are prefixes and not instructions on their own; they appear in front of other
        // lines below.
        if (w == "lock" || w.compare(0, 3, "rep") == 0) continue;
        if ((row.mask1 | row.mask2) & kTest) continue;
        std::string prefix;
        if (AsmRowPrefixRule(row) == 2) prefix = "rep ";
        if (IsTarget(row.mask1, t)) {
            const bool near_row = row.mask1 & (kImm16 | kImm32);
            if (near_row && (w.compare(0, 4, "loop") == 0 || w == "jcxz" || w == "jecxz")) continue;
            Case c;
            c.row = r;
            // The jump goes to itself, so its target is the offset of its slot. That is what "@"
            // stands for, whatever slot the line ends up in.
            c.line = "L: " + w + (near_row && w != "call" ? " near L" : " L");
            c.expected = w + " @";
            cases.push_back(c);
            continue;
        }
        if ((row.mask1 & (kFar16 | kFar32)) && !(row.mask1 & kMemAny)) {
            // 16-bit mode takes just the kFar16 rows, and 32-bit mode leaves those out.
            if ((row.mask1 == kFar16) != !use32) continue;
            Case c;
            c.row = r;
            c.line = w + " 0x1234, 0x5678";
            c.expected = w + " 0x1234:0x5678";
            cases.push_back(c);
            continue;
        }
        // A mask of zero gives one empty candidate instead of none, so the loops below still run
        // once for instructions with fewer operands. The second operand rotates from r + 1, so its
        // addressing forms start elsewhere.
        std::vector<Candidate> a = row.mask1
                                       ? Candidates(row.mask1, r, use32, false, AsmRowForm(row))
                                       : std::vector<Candidate>{{"", false}};
        std::vector<Candidate> b = row.mask2
                                       ? Candidates(row.mask2, r + 1, use32, false, AsmRowForm(row))
                                       : std::vector<Candidate>{{"", false}};
        std::vector<Candidate> third{{"", false}};
        if (AsmRowThree(row)) {
            // 0x6B is IMUL with a sign-extended byte, 0x69 the one with a full-size immediate. In
            // the remaining rows an odd opcode takes CL and an even one a byte, as in SHLD's 0F A5
            // and 0F A4.
            if (row.opcode == 0x6B)
                third = {{"0x7f", false}, {"-0x5", false}};
            else if (row.opcode == 0x69)
                third = {{"0x1234", false}};
            else if (row.opcode & 1)
                third = {{"cl", false}};
            else
                third = {{"0x5", false}};
        }
        for (const Candidate& x : a)
            for (const Candidate& y : b)
                for (const Candidate& z : third) {
                    // An x86 instruction with a ModR/M byte can address memory through one
                    // operand, not two.
                    if (x.memory && y.memory) continue;
                    if (w == "xchg" && x.text == y.text) continue;  // the no-operation
                    if (w == "xchg" && (x.text == "eax" || x.text == "ax") && x.text == y.text)
                        continue;
                    std::string ops = x.text;
                    if (!y.text.empty()) ops += ", " + y.text;
                    if (!z.text.empty()) ops += ", " + z.text;
                    // the LOCK forms with and without their prefix
                    for (int lock = 0; lock < (AsmRowPrefixRule(row) == 1 && x.memory ? 2 : 1);
                         ++lock) {
                        Case c;
                        c.row = r;
                        c.line =
                            (lock ? "lock " : "") + prefix + w + (ops.empty() ? "" : " " + ops);
                        c.expected = c.line;
                        // Removes "dword ptr " and the like from the expected text alone; the line
                        // that gets assembled keeps it. SameText then ignores the size that the
                        // decoder prints.
                        if (kSizeLeft.count(w))
                            c.expected = std::regex_replace(c.line, std::regex("\\w+ ptr "), "");
                        cases.push_back(c);
                    }
                }
    }
    return cases;
}

// The parameter is true for 32-bit code and false for 16-bit code.
class AsmDisassemblerTest : public ::testing::TestWithParam<bool> {};

TEST_P(AsmDisassemblerTest, EveryRowDecodesAsItsLine) {
    const bool use32 = GetParam();
    // Has to be set before the first SameText, which would otherwise judge 16-bit texts by the
    // 32-bit rules.
    use32_mode = use32;
    ASSERT_EQ(std::system("command -v objdump >/dev/null && command -v ndisasm >/dev/null"), 0)
        << "objdump and ndisasm are needed";
    AsmInit(6, true, use32 ? 1 : 0);
    std::vector<Case> all = Generate(use32);
    std::vector<Case> cases;
    std::set<int> mnemonics_tried, mnemonics_checked;
    for (Case& c : all) {
        mnemonics_tried.insert(AsmRowToken(kAsmRows[c.row]));
        AsmRun run = AssembleLines({c.line});
        // A refused line is no failure by itself, since the samples do not regard which operands
        // go together. The check after the loop demands that at least one line of each tried
        // mnemonic assembles.
        if (run.error || run.bytes.empty()) continue;
        // An x86 instruction has at most 15 bytes, and the limit leaves at least one NOP at the
        // end of a slot.
        ASSERT_LE(run.bytes.size(), static_cast<size_t>(kSlot - 1)) << c.line;
        c.bytes = run.bytes;
        mnemonics_checked.insert(AsmRowToken(kAsmRows[c.row]));
        cases.push_back(c);
    }
    for (int t : mnemonics_tried)
        EXPECT_TRUE(mnemonics_checked.count(t)) << "no line of " << kAsmWords[t] << " assembles";
    char path[] = "/tmp/asm_rows_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // 0x90 is the one-byte NOP. With this padding a decoder that ends an instruction where we do
    // comes out exactly at the start of the next slot.
    std::vector<uint8_t> image(cases.size() * kSlot, 0x90);
    for (size_t i = 0; i < cases.size(); ++i)
        std::copy(cases[i].bytes.begin(), cases[i].bytes.end(),
                  image.begin() + static_cast<long>(i * kSlot));
    ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fd);
    const auto objdump = DecodeObjdump(path, use32);
    const auto ndisasm = DecodeNdisasm(path, use32);
    std::remove(path);
    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        Case& c = cases[i];
        const int off = static_cast<int>(i * kSlot);
        std::string expected = c.expected;
        const size_t at = expected.find('@');
        // Resolves "@" to this slot's offset: a jump in the fifth slot expects 0x40. The position
        // is kept because the llvm-mc comparison below needs to know that this is a jump.
        if (at != std::string::npos) expected.replace(at, 1, Hex(off));
        const std::string w = kAsmWords[AsmRowToken(kAsmRows[c.row])];
        const bool text = !kLengthOnly.count(w);
        auto od = objdump.find(off);
        auto nd = ndisasm.find(off);
        const int len = static_cast<int>(c.bytes.size());
        // Length is checked before text. A decoder that reads fewer bytes or runs on into the
        // padding has not decoded our instruction, however its text looks.
        const bool od_len = od != objdump.end() && od->second.length == len;
        const bool nd_len = nd != ndisasm.end() && nd->second.length == len;
        const bool od_text =
            od_len && (!text || SameText(expected, od->second.text, Flavor::kObjdump));
        const bool nd_text =
            nd_len && (!text || SameText(expected, nd->second.text, Flavor::kNdisasm));
        if (od_text && nd_text) continue;
        bool ok = false;
        // llvm-mc is asked when exactly one of the two agrees; if both disagree the case fails
        // without it.
        if (od_text || nd_text) {
            Decoded l = DecodeLlvm(c.bytes, use32);
            std::string e = expected;
            // llvm-mc sees the instruction alone and prints the displacement. A jump to itself
            // goes back by its own length, so for two bytes "jmp 0x40" becomes "jmp -0x2".
            if (at != std::string::npos)
                e = expected.substr(0, expected.find(" 0x")) + " " + Hex(-len);
            ok = l.length == len && (!text || SameText(expected, l.text, Flavor::kLlvm) ||
                                     SameText(e, l.text, Flavor::kLlvm));
        }
        // Failures go on being counted after 400, but their details are no longer printed.
        if (!ok && ++failures <= 400)
            ADD_FAILURE() << (use32 ? "32: " : "16: ") << c.line << "  =>  " << HexBytes(c.bytes)
                          << "\n  objdump: " << (od != objdump.end() ? od->second.text : "?")
                          << "\n  ndisasm: " << (nd != ndisasm.end() ? nd->second.text : "?");
    }
    EXPECT_EQ(failures, 0) << "of " << cases.size() << " lines";
}

INSTANTIATE_TEST_SUITE_P(Modes, AsmDisassemblerTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Code32" : "Code16"; });

}  // namespace

namespace {

// One instruction of a block at an offset, as objdump and ndisasm decode it.
std::pair<Decoded, Decoded> DecodeAt(const std::vector<uint8_t>& block, int offset, bool use32) {
    char path[] = "/tmp/asm_block_XXXXXX";
    const int fd = mkstemp(path);
    // An empty result has length 0, so the caller's length checks fail.
    if (fd < 0) return {};
    const bool written =
        write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    close(fd);
    std::pair<Decoded, Decoded> d;
    if (written) {
        const auto od = DecodeObjdump(path, use32, false);
        auto it = od.find(offset);
        // objdump decodes from the start: the block's bytes before are NOPs or whole instructions
        if (it != od.end()) d.first = it->second;
        // -e skips the bytes before the jump, so decoding starts right on it, and -o gives it its
        // real address, so the printed target is comparable with the label's offset.
        std::istringstream in(Run(std::string("ndisasm -b ") + (use32 ? "32" : "16") + " -e " +
                                  std::to_string(offset) + " -o " + std::to_string(offset) + " " +
                                  path));
        std::string line;
        static const std::regex re("^([0-9A-F]{8})  ([0-9A-F]+)\\s+(.*)$");
        std::smatch mt;
        // One line is enough for the jumps tested here, which have six bytes at most; a
        // continuation line would not be counted.
        if (std::getline(in, line) && std::regex_match(line, mt, re))
            d.second = {static_cast<int>(mt[2].length() / 2), mt[3]};
    }
    std::remove(path);
    return d;
}

// Cases are for 32-bit code unless their last value says false.
struct JumpCase {
    std::vector<std::string> lines;
    int offset;            // where the jump is
    int length;            // its bytes
    std::string expected;  // its text with the target resolved
    bool use32 = true;
};

// Short and near jumps at their bounds, forward through a pending fix-up and
// backward to a defined label.
TEST(AsmJumps, DecodeToTheirLabels) {
    // The first three sit on the edges of the short form. Forward, 2 + 127 gives the target 0x81
    // with displacement 127. Backward from 126 the jump ends at 128, displacement -128; from 127
    // it would be -129, so five bytes are expected. An unsized forward jump is expected near: 5 +
    // 300 is 0x131.
    const std::vector<JumpCase> cases = {
        {{"jmp short y", "db 127 dup (90h)", "y:"}, 0, 2, "jmp 0x81"},
        {{"x:", "db 126 dup (90h)", "jmp x"}, 126, 2, "jmp 0x0"},
        {{"x:", "db 127 dup (90h)", "jmp x"}, 127, 5, "jmp 0x0"},
        {{"jmp y", "db 300 dup (90h)", "y:"}, 0, 5, "jmp 0x131"},
        {{"jne y", "db 300 dup (90h)", "y:"}, 0, 6, "jne 0x132"},
        {{"x:", "db 200 dup (90h)", "jc x"}, 200, 6, "jb 0x0"},
        {{"x:", "db 100 dup (90h)", "loop x"}, 100, 2, "loop 0x0"},
        {{"x:", "db 100 dup (90h)", "call x"}, 100, 5, "call 0x0"},
        {{"jmp short y", "db 127 dup (90h)", "y:"}, 0, 2, "jmp 0x81", false},
        {{"x:", "db 300 dup (90h)", "jmp x"}, 300, 3, "jmp 0x0", false},
        {{"call y", "db 10 dup (90h)", "y:"}, 0, 3, "call 0xd", false},
        {{"x:", "db 10 dup (90h)", "loopd x"}, 10, 3, "loopd 0x0", false},
    };
    for (const JumpCase& c : cases) {
        AsmInit(6, true, c.use32 ? 1 : 0);
        use32_mode = c.use32;
        const AsmRun run = AssembleLines(c.lines);
        ASSERT_EQ(run.error, 0u) << c.lines[0];
        ASSERT_GE(run.bytes.size(), static_cast<size_t>(c.offset + c.length)) << c.lines[0];
        // A forward jump is assembled before its label is known, so an entry left here would mean
        // that its displacement was not filled in.
        EXPECT_TRUE(AsmPendingFixups().empty()) << c.lines[0];
        // Both decoders must agree in length and text here; unlike the table test, this one has no
        // llvm-mc to settle a difference.
        const auto d = DecodeAt(run.bytes, c.offset, c.use32);
        EXPECT_EQ(d.first.length, c.length) << c.lines[0] << ": " << d.first.text;
        EXPECT_EQ(d.second.length, c.length) << c.lines[0] << ": " << d.second.text;
        EXPECT_TRUE(SameText(c.expected, d.first.text, Flavor::kObjdump))
            << c.expected << " / " << d.first.text;
        EXPECT_TRUE(SameText(c.expected, d.second.text, Flavor::kNdisasm))
            << c.expected << " / " << d.second.text;
    }
    // Puts back the initial value, so that a later comparison does not inherit the 16-bit mode of
    // the last case.
    use32_mode = true;
}

}  // namespace
