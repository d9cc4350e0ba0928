// Dumps.  Every line ends with a newline after which the stream is flushed.
#include "cg/dumps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/gen.h"
#include "cg/host.h"
#include "cg/name_tables.h"
#include "cg/trees.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"

namespace {

// Turns trees, names, labels, instructions, blocks, overlap trees and conflicts into readable
// text. The text is built as strings, larger dumps from smaller ones: DumpAllBlocks uses
// DumpBlock, which uses DumpInstruction, which uses DumpNameCompact. DumpText does the writing, to
// the open dump file or to stdout when none is open. The file handle and file name are shared
// state, so a name has to be set before OpenDumpFile to affect the file it opens. The routine-wide
// dumps walk the global block list or the conflict list as it stands at the time of the call.
FILE* dump_file = nullptr;
std::string dump_name = "/tmp/cgdump.tmp";

std::string Hex8(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

std::string Signed(int64_t v) {
    return std::to_string(v);
}

// Negative numbers already carry their sign, so only positive ones need one added: 4 gives "+4",
// -4 gives "-4", and 0 gives no text at all.
std::string Offset(int32_t offset) {
    if (offset > 0) return "+" + Signed(offset);
    if (offset < 0) return Signed(offset);
    return "";
}

// An operator without a name in the table prints as "<?>", because a null pointer must not be
// joined to a string.
std::string OperatorText(uint8_t op) {
    const char* name = TreeOperatorName(op);
    return std::string("<") + (name != nullptr ? name : "?") + ">";
}

void DumpSubtree(const TreeNode* t, int indent, std::string* out);

void Line(int indent, const std::string& text, const TreeNode* t, std::string* out) {
    std::string cls = TypeClassName(GetTypeClass(t->type));
    // This needs a non-empty name: pop_back on an empty string is undefined, so each type class
    // must keep at least its trailing blank in the table.
    cls.pop_back();  // the table's trailing blank
    *out += std::string(static_cast<size_t>(indent), ' ') + text + cls + "\n";
}

std::string LeafText(const TreeNode* t) {
    // A constant node holds its name directly in the left field, while other leaves hold a
    // descriptor there. The node class has to be tested before the field is read.
    if (t->cls == TN_CONS) return DumpNameCompact(t->left.name);
    const OperandDesc* d = t->left.desc;
    std::string s = std::string(DescKindName(GetDescKind(d))) + " ";
    OperandName* name = GetDescName(d);
    if (GetDescKind(d) == NF_ADDR) {
        uint8_t cls = GetDescAddressClass(d);
        s += std::string(AddressClassName(cls)) + " ";
        // The "&" marks address classes up to CL_ADDR_TEMP, so this test depends on the numeric
        // order of the address class constants.
        if (cls <= CL_ADDR_TEMP) s += "&";
    }
    return s + (name != nullptr ? DumpNameCompact(name) : "?");
}

// Prints in infix order, one node per line: the left operand two columns deeper, then the node,
// then the right operand. An assignment at indent 0 therefore shows its target at column 2, "=" at
// column 0 and its value at column 2. The text is appended to out, and a null subtree adds
// nothing.
void DumpSubtree(const TreeNode* t, int indent, std::string* out) {
    if (t == nullptr) return;
    // The left field holds a node, a name, a descriptor or a handle depending on the node class.
    // The flag tells when it may be followed as a node; without this test a handle could be walked
    // as a tree.
    const TreeNode* left = (t->flags & TF_HAS_LEFT) ? t->left.node : nullptr;
    switch (t->cls) {
        case TN_LEAF:
        case TN_CONS:
            Line(indent, LeafText(t), t, out);
            return;
        case TN_CALL: {
            // The callee is not the direct left child but hangs below a head node, so one more
            // level is skipped to reach it.
            const TreeNode* head = t->left.node;
            Line(indent, "<O_CALL>", t, out);
            if (head != nullptr && (head->flags & TF_HAS_LEFT))
                DumpSubtree(head->left.node, indent + 2, out);
            // Parameters form a chain through right, with the value of each one in left. They are
            // printed in chain order, each value two columns below its own "<O_PARM>" line.
            for (const TreeNode* p = t->right; p != nullptr; p = p->right) {
                Line(indent + 2, "<O_PARM>", p, out);
                DumpSubtree(p->left.node, indent + 4, out);
            }
            return;
        }
        // The handle is shown as a number and never followed. Only its low 32 bits are printed.
        case TN_HANDLE:
            Line(indent,
                 "HANDLE( " +
                     Hex8(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t->left.handle))) +
                     " )",
                 t, out);
            return;
        case TN_PATCH:
            Line(indent,
                 "O_PATCH_NODE (" +
                     Hex8(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t->left.handle))) +
                     " )",
                 t, out);
            return;
        case TN_BIT_LVALUE:
        case TN_BIT_RVALUE:
            DumpSubtree(left, indent + 2, out);
            Line(indent,
                 std::string(t->cls == TN_BIT_LVALUE ? "O_BIT_LVALUE " : "O_BIT_RVALUE ") +
                     Signed(t->extra.bits.start) + " for " + Signed(t->extra.bits.width),
                 t, out);
            return;
        case TN_CHOOSE:
            DumpSubtree(left, indent + 2, out);
            Line(indent, "?", t, out);
            // Both arms hang on a single right child: its left is the value before ":" and its
            // right the value after it.
            if (t->right != nullptr) {
                DumpSubtree(t->right->left.node, indent + 2, out);
                Line(indent, ":", t, out);
                DumpSubtree(t->right->right, indent + 2, out);
            }
            return;
        default:
            break;
    }
    // Only classes that did not return above get here. They share the left, node, right layout and
    // differ just in the text of the middle line.
    std::string text;
    switch (t->cls) {
        case TN_ASSIGN:
            text = "=";
            break;
        case TN_LV_ASSIGN:
            text = "=(lv)";
            break;
        case TN_OP_ASSIGN:
            text = OperatorText(t->op) + "=";
            break;
        case TN_LV_OP_ASSIGN:
            text = OperatorText(t->op) + "=(lv)";
            break;
        case TN_POST_OP_ASSIGN:
            text = OperatorText(t->op) + "=(post)";
            break;
        case TN_FLOW_OUT:
            text = "<O_FLOW_OUT>";
            break;
        case TN_CALLBACK:
            text = "CALLBACK";
            break;
        default:
            text = OperatorText(t->op);
            break;
    }
    DumpSubtree(left, indent + 2, out);
    Line(indent, text, t, out);
    DumpSubtree(t->right, indent + 2, out);
}

}  // namespace

std::string DumpTree(const TreeNode* tree) {
    std::string out;
    DumpSubtree(tree, 0, &out);
    return out;
}

// The name is copied and takes effect at the next successful open. A file that is already open
// keeps receiving the output until CloseDumpFile.
void SetDumpFileName(const char* name) {
    dump_name = name;
}

// Returns true at once when a file is already open, so repeated calls neither truncate it nor leak
// a descriptor. On failure dump_file stays null and DumpText goes on writing to stdout.
bool OpenDumpFile() {
    if (dump_file != nullptr) return true;
    // O_EXCL makes this call succeed only when it creates the file, with access for the owner
    // alone. An existing file gives EEXIST and goes through the ownership checks below; any other
    // error is final.
    int fd = open(dump_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Reuse only the user's own regular file, never a symlink or another's.
        fd = open(dump_name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        // The tests run left to right and stop at the first failure, so ftruncate empties the file
        // only after its type and owner have been accepted. Opening with O_TRUNC would have
        // emptied it before those checks.
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
                        ftruncate(fd, 0) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    dump_file = fdopen(fd, "w");
    // When fdopen fails it does not take over the descriptor, so it has to be closed here. After
    // success fclose closes both.
    if (dump_file == nullptr) close(fd);
    return dump_file != nullptr;
}

void CloseDumpFile() {
    if (dump_file != nullptr) fclose(dump_file);
    // Clearing the pointer sends later text to stdout and lets OpenDumpFile open a file again. It
    // also makes a second close harmless.
    dump_file = nullptr;
}

void DumpText(const std::string& text) {
    FILE* out = dump_file != nullptr ? dump_file : stdout;
    fwrite(text.data(), 1, text.size(), out);
    // Flushing after each call keeps the text written so far even if the program ends abnormally
    // soon afterwards.
    fflush(out);
}

void DumpTreeOut(const TreeNode* tree) {
    DumpText(DumpTree(tree));
}

// Names a register set greedily from the table, joining the names with ":". The set 0x0100000B
// gives "EAX:BL": EAX takes 0x01000003 and the remaining 0x8 is BL. Bits that complete no entry,
// such as 0x01000000 alone, print nothing.
std::string DumpRegisterSet(RegisterSet regs) {
    struct Name {
        const char* text;
        RegisterSet bits;
    };
    static const Name kNames[] = {
        {"EAX", 0x01000003}, {"EBX", 0x0200000c}, {"ECX", 0x04000030}, {"EDX", 0x080000c0},
        {"EDI", 0x20000200}, {"ESI", 0x10000100}, {"EBP", 0x00000400}, {"ESP", 0x00000800},
        {"GS", 0x80000000},  {"FS", 0x40000000},  {"ES", 0x00002000},  {"DS", 0x00001000},
        {"CS", 0x00004000},  {"SS", 0x00008000},  {"AX", 0x3},         {"BX", 0xc},
        {"CX", 0x30},        {"DX", 0xc0},        {"AL", 0x2},         {"BL", 0x8},
        {"CL", 0x20},        {"DL", 0x80},        {"AH", 0x1},         {"BH", 0x4},
        {"CH", 0x10},        {"DH", 0x40},        {"SI", 0x100},       {"DI", 0x200},
        {"BP", 0x400},       {"SP", 0x800},       {"ST(0)", 0x10000},  {"ST(1)", 0x20000},
        {"ST(2)", 0x40000},  {"ST(3)", 0x80000},  {"ST(4)", 0x100000}, {"ST(5)", 0x200000},
        {"ST(6)", 0x400000}, {"ST(7)", 0x800000},
    };
    std::string s;
    for (const Name& name : kNames) {
        // An entry matches only when all its bits are present. A set of 0x3 lacks the high bit of
        // EAX, so it prints as "AX".
        if ((regs & name.bits) != name.bits) continue;
        if (!s.empty()) s += ":";
        s += name.text;
        // Removing the matched bits keeps the smaller registers inside from being listed again.
        // This works because wider registers stand before their parts in the table; moving AL
        // ahead of EAX would split EAX into pieces.
        regs &= ~name.bits;
    }
    return s;
}

// Gives the short form of a name that the other dumps build on. It calls itself for the base of an
// address constant and for the base and index of an indexed name. The name itself must not be
// null, so callers test for that first.
std::string DumpNameCompact(const OperandName* n) {
    switch (n->cls) {
        case N_CONSTANT: {
            static const char* const kKinds[] = {"",     "ADDRESS(", "OFFSET(",
                                                 "SEG(", "TMPADDR(", "HIGH_ADDR(h^"};
            // For a nonzero kind, int_low holds a pointer to another name rather than a number.
            // Kinds 1 to 5 select a prefix from the table, and larger ones print "?(" so the table
            // is never read past its end.
            if (n->c.const_kind != 0) {
                const auto* base = reinterpret_cast<const OperandName*>(n->c.int_low);
                std::string inner = n->c.const_kind == 5 && base == nullptr ? "NULL"
                                    : base != nullptr                       ? DumpNameCompact(base)
                                                                            : "NULL";
                return std::string(n->c.const_kind <= 5 ? kKinds[n->c.const_kind] : "?(") + inner +
                       ")";
            }
            // A nonzero low word prints as eight hex digits. Zero falls through to the decimal
            // text, so a constant whose low word is zero still shows its real digits.
            if (static_cast<uint32_t>(n->c.int_low) != 0)
                return Hex8(static_cast<uint32_t>(n->c.int_low));
            char text[64];
            // The length of 21 limits the text to 20 characters and the terminator, well inside
            // the 64-byte buffer.
            FormatDecimal(n->c.value, text, 21);
            return text;
        }
        case N_MEMORY:
            return std::string(GetMemClassName(n->v.symbol, n->v.mem_class)) + Offset(n->v.offset);
        case N_TEMP: {
            // Temporary 12 at offset 4 gives "t12+4". The symbol follows in parentheses only if
            // there is one and TEMP_HOLDS_NAME is clear.
            std::string s = "t" + Signed(n->t.temp_id) + Offset(n->t.offset);
            if (n->t.symbol != 0 && (n->t.temp_flags & TEMP_HOLDS_NAME) == 0) {
                s += std::string("(") + GetMemClassName(n->t.symbol, 0) + ")";
            }
            return s;
        }
        case N_REGISTER:
            return DumpRegisterSet(n->r.regs);
        case N_INDEXED: {
            std::string s = (n->i.x_flags & X_LOW_ADDR_BASE) ? "l^" : "";
            // A base flagged X_BASE_IS_REGISTER is left out of the text; DumpNameUses reports such
            // a base as "FB".
            if (n->i.base != nullptr && (n->i.x_flags & X_BASE_IS_REGISTER) == 0)
                s += DumpNameCompact(n->i.base);
            // The scale is a power of two: offset 8, index t3 and scale 2 print as "+8[t3*4]". The
            // brackets and the factor appear even when there is no index.
            s += Offset(n->i.offset) + "[" +
                 (n->i.index != nullptr ? DumpNameCompact(n->i.index) : "") + "*" +
                 Signed(1 << n->i.scale) + "]";
            return s;
        }
    }
    return "Unknown class " + Signed(n->cls);
}

std::string DumpNameFull(const OperandName* n) {
    std::string s = DumpNameCompact(n) + TypeClassName(n->type_class);
    // The size is added only for class XX, which does not show a size by itself.
    if (n->type_class == TypeClass::XX) s += Signed(n->size);
    if (n->cls == N_MEMORY || n->cls == N_TEMP) {
        uint16_t usage = n->cls == N_MEMORY ? n->v.usage : n->t.usage;
        s += "  Usage ";
        // Only the low eight bits of the usage word have names here; higher bits are not shown.
        for (int bit = 0; bit < 8; ++bit) {
            if (usage & (1u << bit)) s += UsageBitName(bit);
        }
    }
    if (n->cls == N_TEMP) {
        s += "  location " + Signed(n->t.location);
        s += (n->t.temp_flags & ALIAS) ? " ALIAS " : " MASTER";
    }
    return s;
}

std::string DumpLabel(const LabelHandle* l) {
    std::string s = "L" + Signed(l->id);
    // The flags decide how sym is read: as a runtime routine number, as a common import number, or
    // as a host symbol. They must be tested in this order before sym is passed to a lookup. A
    // label with no flag and a zero sym shows its id alone.
    if (l->flags & LABEL_RT) {
        s += "(" + std::string(GetRtRoutineName(static_cast<uint32_t>(l->sym))) + ")";
    } else if (l->flags2 & LABEL_COMMON_IMPORT) {
        s += "(Common import => [" + Signed(static_cast<int64_t>(l->sym)) + "] )";
    } else if (l->sym != 0) {
        s += "(" + std::string(HostSymbolName(static_cast<HostSym>(l->sym))) + ")";
    }
    return s;
}

std::string DumpLabelFull(const LabelHandle* l) {
    auto ptr = [](const void* p) {
        return Hex8(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
    };
    std::string s = DumpLabel(l) + "(" + Hex8(static_cast<uint32_t>(l->sym)) +
                    ") addr==" + Hex8(static_cast<uint32_t>(l->addr)) +
                    ", patch==" + ptr(l->patch) + " ";
    for (int bit = 0; bit < 8; ++bit) {
        if (l->flags & (1u << bit)) s += LabelFlagName(bit);
    }
    // LABEL_UNIQUE lives in the second flag byte, so the loop above does not reach it; its text is
    // entry 8, right after the eight names for the first byte.
    if (l->flags2 & LABEL_UNIQUE) s += LabelFlagName(8);
    return s + "\nins==" + ptr(l->ins) + " redir==" + ptr(l->redir) + " ref==" + ptr(l->ref);
}

namespace {

// Where a compare-and-branch goes on one of its outcomes: edge n of its
// block, or the next block when no edge is taken there (n = 2).
std::string BranchTarget(const Instruction* ins, unsigned n) {
    // Walking forward ends at a block header, which is then read as the BasicBlock it begins. The
    // instruction must therefore be linked into a block, or the walk has nowhere to stop.
    const Instruction* h = ins;
    while (!IsBlockHeader(h)) h = h->head.next;
    const auto* b = reinterpret_cast<const BasicBlock*>(h);
    // An edge that exists wins, even for n = 2; the next block is used only when there is no such
    // edge. A resolved edge prints a bare block number, an unresolved one "L" and the label id,
    // with 0 for a missing label.
    if (n < b->edge_count) {
        const BlockEdge& e = b->edges[n];
        if (e.flags & DEST_IS_RESOLVED) return Signed(e.destination.block->number);
        return "L" + Signed(e.destination.label != nullptr ? e.destination.label->id : 0);
    }
    if (n == 2 && b->next_block != nullptr) return Signed(b->next_block->number);
    return "?";
}

// A dominator bit set as hex digits, the highest word first.
std::string DominatorBits(const DominatorSet& set) {
    std::string s;
    for (int w = 7; w >= 0; --w) s += Hex8(set.bits[w]);
    return s;
}

}  // namespace

std::string DumpInstruction(const Instruction* ins) {
    // A block header shares only the head with instructions, so it returns before any other
    // instruction field is read.
    if (ins->head.opcode == OP_BLOCK) return "9999 BLOCK";
    uint8_t op = ins->head.opcode;
    std::string s = InstructionName(op);
    s += "  ";
    // These opcodes show a state column: flag byte 1A with state 1 gives "1A100", where the last
    // two digits are fixed zeros. Other opcodes get five blanks so that the columns stay aligned.
    if ((op >= 14 && op <= 33) || op == 42 || op == 55) {
        char state[16];
        snprintf(state, sizeof state, "%02X%d%d%d", ins->flags.byte, ins->head.state, 0, 0);
        s += state;
    } else {
        s += "     ";
    }
    s += " ";
    std::string cls = TypeClassName(ins->type_class);
    s += cls;
    if (op == 37) s += TypeClassName(ins->base_type_class);
    if (op >= 47 && op <= 54) s += (ins->flags.byte & 0x0F) == 0 ? "T=0 " : "T=1 ";
    for (int i = 0; i < ins->num_operands; ++i) {
        if (i > 0) s += ", ";
        // A missing operand prints as "?", which keeps the positions of the operands after it
        // readable.
        s += ins->operands[i] != nullptr ? DumpNameCompact(ins->operands[i]) : "?";
    }
    if (ins->result != nullptr) s += " ==> " + DumpNameCompact(ins->result);
    // The zap field is printed only when it is a register name with at least one register, so an
    // empty set leaves no dangling heading.
    if (ins->zap != nullptr && ins->zap->cls == N_REGISTER && ins->zap->r.regs != 0)
        s += "           zaps " + DumpRegisterSet(ins->zap->r.regs);
    if (op >= 49 && op <= 54) {
        // The low four bits of the flag byte choose the "then" target and the high four the "else"
        // target. With 0x20, "then" is edge 0 and "else" is 2, the next block if the block has no
        // third edge.
        s += " then " + BranchTarget(ins, ins->flags.byte & 0x0F) + " else " +
             BranchTarget(ins, ins->flags.byte >> 4);
    }
    if (ins->head.line_num != 0) s += "    Line number=" + Signed(ins->head.line_num);
    return s;
}

std::string DumpBlock(const BasicBlock* b) {
    static const char* const kClassWords[] = {"Ret ", "Jmp ", "Cond ",  "Sel ",
                                              "Itr ", "LBL ", "LCall ", "LRet "};
    static const char* const kFlagWords[] = {"LupHd ", "InLup ", "LupEx ", "Vst ",
                                             "RetTo ", "Dst? ",  "Mrk ",   "2Exits "};
    std::string s;
    for (int bit = 0; bit < 8; ++bit) {
        const char* w = kClassWords[bit];
        // A clear bit prints dashes as wide as its word, so "Ret " becomes "--- " and the columns
        // line up from block to block. The words follow bit order, lowest bit first, so reordering
        // the table would mislabel the flags.
        s += (b->cls & (1u << bit)) ? w : std::string(strlen(w) - 1, '-') + " ";
    }
    for (int bit = 0; bit < 8; ++bit) {
        const char* w = kFlagWords[bit];
        s += (b->flags & (1u << bit)) ? w : std::string(strlen(w) - 1, '-') + " ";
    }
    s += "\nBlock " + Signed(b->number) + "(" + Signed(b->origin) + ")";
    if (b->label != nullptr) s += " L:" + Signed(b->label->id);
    s += " Depth " + Signed(b->depth) + "\nDOM: id  = " + DominatorBits(b->dom_id) +
         "\nDOM: dom = " + DominatorBits(b->dom) + "\nDOM: post= " + DominatorBits(b->dom_post) +
         "\n           Origins: ";
    // Incoming edges are linked through next_source, while the outgoing ones below are an array
    // with a count.
    for (const BlockEdge* e = b->in_edges; e != nullptr; e = e->next_source)
        s += Signed(e->source->number) + " ";
    s += "\n           Destinations: ";
    for (uint32_t i = 0; i < b->edge_count; ++i) {
        const BlockEdge& e = b->edges[i];
        if (e.flags & DEST_LABEL_DIES) s += "(kills) ";
        // The destination is a block or a label depending on this flag, so it must be tested
        // before either member is used.
        if (e.flags & DEST_IS_RESOLVED)
            s += Signed(e.destination.block->number) + " ";
        else
            s += "L" + Signed(e.destination.label != nullptr ? e.destination.label->id : 0) + " ";
    }
    s += "\n";
    // The instruction list leads back to a header, which ends the loop; there is no test for null.
    for (const Instruction* i = b->head.next; i->head.opcode != OP_BLOCK; i = i->head.next)
        s += DumpInstruction(i) + "\n";
    return s;
}

// Lists each instruction that refers to this exact name object, with the ways it does so in front.
// Names are compared by pointer, so another part of the same temporary is not matched.
std::string DumpNameUses(const OperandName* name) {
    std::string s;
    for (const BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (const Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
            std::string how;
            // One instruction can collect several marks, such as "OP(0) OP(1) RES ", when the name
            // is both operands and the result.
            for (int k = 0; k < i->num_operands; ++k) {
                const OperandName* op = i->operands[k];
                if (op == nullptr) continue;
                if (op == name) {
                    how += "OP(" + Signed(k) + ") ";
                } else if (op->cls == N_INDEXED && op->i.index == name) {
                    how += "IX(" + Signed(k) + ") ";
                } else if (op->cls == N_INDEXED && op->i.base == name) {
                    // FB: a base kept only as a reminder of the object.
                    how +=
                        ((op->i.x_flags & X_BASE_IS_REGISTER) ? "FB(" : "BA(") + Signed(k) + ") ";
                }
            }
            if (i->result == name) how += "RES ";
            if (how.empty()) continue;
            // Short marks are padded to 22 columns to align the instructions; longer ones are left
            // whole, since resize would cut them.
            if (how.size() < 22) how.resize(22, ' ');
            s += how + DumpInstruction(i) + "\n";
        }
    }
    return s;
}

namespace {

// Prints a node and then its high and low halves, each one level deeper with four more blanks. The
// high half comes first, and missing halves, members or twins leave no line.
void DumpOverlapNode(const OverlapTree* t, int level, std::string* out) {
    std::string pad(4 * level, ' ');
    std::string choices = Signed(t->choices);
    if (t->register_list != nullptr) {
        // The register list ends at the first zero entry or at its full size, so a completely
        // filled list needs no terminator.
        for (int k = 0; k < kOverlapRegisterListSize && t->register_list[k] != 0; ++k)
            choices += " " + DumpRegisterSet(t->register_list[k]);
    }
    *out += pad + "Choices " + choices + "\n" + pad + "offset " + Signed(t->offset) + " size " +
            Signed(t->size) + "\n";
    if (t->member != nullptr) *out += pad + "name " + DumpNameCompact(t->member) + "\n";
    if (t->twin != nullptr) *out += pad + "alt  " + DumpNameCompact(t->twin) + "\n";
    if (t->high != nullptr) {
        *out += pad + "high\n";
        DumpOverlapNode(t->high, level + 1, out);
    }
    if (t->low != nullptr) {
        *out += pad + "low\n";
        DumpOverlapNode(t->low, level + 1, out);
    }
}

}  // namespace

// A null tree gives an empty string, which allows the recursive part to assume a node.
std::string DumpOverlapTree(const OverlapTree* tree) {
    std::string s;
    if (tree != nullptr) DumpOverlapNode(tree, 0, &s);
    return s;
}

std::string DumpAllBlocks() {
    std::string s;
    for (const BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) s += DumpBlock(b);
    return s + std::string(31, '-') + "\n";
}

// Prints the fields as raw hex, one per line, without following any pointer. That makes it usable
// on an instruction whose links are damaged, as long as the operand count can be relied on.
std::string DumpInstructionFields(const Instruction* ins) {
    // Pointers are cut to their low 32 bits to fit the eight-digit column.
    auto ptr = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    struct Field {
        const char* label;
        uint32_t value;
    } fields[] = {
        {"head.prev", ptr(ins->head.prev)},
        {"head.next", ptr(ins->head.next)},
        {"head.live", ins->head.live.regs},
        {"head.line_num", ins->head.line_num},
        {"head.opcode", ins->head.opcode},
        {"head.state", ins->head.state},
        {"table", ptr(ins->table)},
        {"u.cse_link", ptr(ins->u.cse_link)},
        {"u.gen_table", ptr(ins->u.gen_table)},
        {"u.parm_list", ptr(ins->u.parm_list)},
        {"zap", ptr(ins->zap)},
        {"result", ptr(ins->result)},
        {"type_class", static_cast<uint32_t>(ins->type_class)},
        {"base_type_class", static_cast<uint32_t>(ins->base_type_class)},
        {"sequence", ins->sequence},
        {"flags.byte", ins->flags.byte},
        {"flags.bool", ins->flags.bool_},
        {"flags.call_flag", ins->flags.call_flag},
        {"flags.nop_flags", ins->flags.nop_flags},
        {"t.index_needs", ins->t.index_needs},
        {"t.stk_max", ins->t.stk_max},
        {"stk_entry", ins->stk_entry},
        {"num_operands", ins->num_operands},
        {"ins_flags", ins->ins_flags},
        {"stk_exit", ins->stk_exit},
        {"s.stk_extra", ins->s.stk_extra},
    };
    std::string s;
    for (const Field& f : fields) s += std::string(f.label) + "\t" + Hex8(f.value) + "\n";
    for (int i = 0; i < ins->num_operands; ++i) {
        s += "operands[ " + Signed(i) + " ]\t" + Hex8(ptr(ins->operands[i])) + "\n";
    }
    return s;
}

// ---- Conflicts and savings

namespace {

std::string CrossHex(const uint32_t w[4]) {
    // The highest word goes first, so the whole reads as one 128-bit number with bit 0 at the far
    // right.
    return Hex8(w[3]) + Hex8(w[2]) + Hex8(w[1]) + Hex8(w[0]);
}

std::string InsId(const Instruction* ins) {
    // A conflict may have no first or last instruction; it then shows "-".
    return ins != nullptr ? std::to_string(ins->id) : "-";
}

}  // namespace

// Each conflict prints its own bits and instruction range, then the blocks, cross bits and
// registers it interferes with, and then its constraints, savings and state labels.
std::string DumpConflicts() {
    std::string s = "Conflict graph\n";
    for (const Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        s += DumpNameCompact(c->name) + " id " + Hex8(c->block_bit) + " " + CrossHex(c->cross_bits) +
             " " + RegisterListName(c->choices) + " Instruction " + InsId(c->first) +
             " to Instruction " + InsId(c->last) + " Start block " +
             (c->start_block != nullptr ? std::to_string(c->start_block->number) : "-") + "\n";
        s += "    Conflicts with " + Hex8(c->interfering_block) + " " +
             CrossHex(c->interfering_cross) + " " + DumpRegisterSet(c->interfering_regs) + "\n";
        // Only temporaries carry register choices of their own; other names count as unrestricted.
        // The line appears when either the conflict or its name is limited, so both values can be
        // compared.
        uint8_t own = c->name->cls == N_TEMP ? c->name->t.choices : kAnyRegisterList;
        if (c->choices != kAnyRegisterList || own != kAnyRegisterList)
            s += "    Constrained " + std::to_string(c->choices) + " vs " + std::to_string(own) + "\n";
        s += "    Savings " + std::to_string(c->savings) + "\n";
        struct Label {
            uint16_t bits;
            const char* text;
        };
        static const Label kLabels[] = {
            {CONFLICT_RETRY_NEXT | CONFLICT_SEGMENT_NEXT, "    On hold"},
            {CONFLICT_RETRY, "    Changes Others"},
            {CONFLICT_SEGMENT, "    Needs segment"},
            {CONFLICT_SEGMENT_TEMP, "    Needs segment split"},
            {CONFLICT_SEGMENT_MOVED, "    Is segment split"},
            {CONFLICT_NEEDS_INDEX, "    Needs index"},
        };
        // The labels are independent, so one conflict may print several. For "On hold" either of
        // its two bits is enough.
        for (const Label& l : kLabels)
            if ((c->flags & l.bits) != 0) s += std::string(l.text) + "\n";
    }
    return s;
}

std::string DumpSavings() {
    std::string s;
    for (const Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        const OperandName* n = c->name;
        // "X" stands for a name with no stack location to show: a temporary that has none yet, or
        // a name that is not a temporary.
        std::string where = n->cls == N_TEMP && n->t.location != kNoStackLocation
                                ? std::to_string(n->t.location)
                                : "X";
        s += " Name: " + DumpNameCompact(n) + "Location: " + where +
             " Savings: " + std::to_string(c->savings) +
             ((c->flags & CONFLICT_COUNTED) != 0 ? " CACHED" : "") + "First: " + InsId(c->first) +
             " Last: " + InsId(c->last) + "\n";
    }
    return s;
}
