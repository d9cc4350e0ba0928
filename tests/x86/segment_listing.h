// A block's instructions listed in the core dump's notation (opcode name,
// class, operands, "==>" result), for the back-end tests, which do not
// link the core's dumps.  Temporaries are numbered from 1 in order of
// appearance, so that expectations do not depend on earlier tests.
#pragma once

#include <map>
#include <string>

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/name_tables.h"
#include "cg/x86/rt_routines.h"

namespace segment_listing {

// Names are taken greedily in table order and their bits removed, so the full registers must stand
// before their 16-bit parts. 0x01000003 gives "EAX", while 0x3 alone lacks the high bit and gives
// "AX". A pair is joined in table order, so EDX with EAX prints "EAX:EDX". Bits that complete no
// entry are dropped silently: 0x1 alone prints "none".
inline std::string Registers(RegisterSet regs) {
    struct Name {
        const char* text;
        RegisterSet bits;
    };
    static const Name kNames[] = {
        {"EAX", 0x01000003}, {"EBX", 0x0200000c}, {"ECX", 0x04000030}, {"EDX", 0x080000c0},
        {"EDI", 0x20000200}, {"ESI", 0x10000100}, {"EBP", 0x00000400}, {"ESP", 0x00000800},
        {"GS", 0x80000000},  {"FS", 0x40000000},  {"ES", 0x00002000},  {"DS", 0x00001000},
        {"CS", 0x00004000},  {"SS", 0x00008000},  {"AX", 0x3},         {"BX", 0xc},
        {"CX", 0x30},        {"DX", 0xc0},        {"SI", 0x100},       {"DI", 0x200},
    };
    std::string s;
    for (const Name& n : kNames) {
        if ((regs & n.bits) != n.bits) continue;
        if (!s.empty()) s += ":";
        s += n.text;
        regs &= ~n.bits;
    }
    return s.empty() ? "none" : s;
}

class Lister {
  public:
    // Calls itself for the operands nested in address constants and indexed operands. A null
    // operand prints "?" instead of failing.
    std::string Name(const OperandName* n) {
        if (n == nullptr) return "?";
        switch (n->cls) {
            case N_CONSTANT: {
                static const char* const kKinds[] = {"",     "ADDRESS(", "OFFSET(",
                                                     "SEG(", "TMPADDR(", "HIGH("};
                if (n->c.const_kind != 0) {
                    // For a nonzero kind, int_low holds a pointer to another operand, not a
                    // number. Kind 1 on a symbol x prints "ADDRESS(x)".
                    const auto* base = reinterpret_cast<const OperandName*>(n->c.int_low);
                    return std::string(kKinds[n->c.const_kind % 6]) +
                           (base != nullptr ? Name(base) : "NULL") + ")";
                }
                // Just the low 32 bits are shown, as a signed number: 0xFFFFFFFF prints "-1".
                return std::to_string(static_cast<int32_t>(n->c.int_low));
            }
            case N_MEMORY: {
                std::string s;
                if (n->v.mem_class == 0) {
                    s = HostSymbolName(static_cast<HostSym>(n->v.symbol));
                } else {
                    // With a nonzero class, symbol is a label handle. A run-time label's sym is
                    // kRtRoutineBase plus its row, so the subtraction gives the row back. Other
                    // labels print their class alone, so two labels of class 1 both read "L1".
                    const auto* label = reinterpret_cast<const LabelHandle*>(n->v.symbol);
                    s = label != nullptr && IsRuntimeLabel(label)
                            ? GetRtRoutineRow(static_cast<uint32_t>(label->sym) - kRtRoutineBase)
                                  .name
                            : "L" + std::to_string(n->v.mem_class);
                }
                return s + Offset(n->v.offset);
            }
            // emplace leaves a known temporary's entry alone, and the size is taken before the
            // insertion, so the first one seen becomes t1. Numbers last as long as the Lister; use
            // a new one to restart them.
            case N_TEMP: {
                // Parts of a temporary share its number.
                auto [at, fresh] = temps_.emplace(n->t.temp_id, int(temps_.size()) + 1);
                return "t" + std::to_string(at->second) + Offset(n->t.offset);
            }
            case N_REGISTER:
                return Registers(n->r.regs);
            case N_INDEXED: {
                std::string s;
                // A base that is a register is left out of the text. Offset 8 with index EBX and
                // scale 2 then prints "+8[EBX*4]", as scale is a power of two.
                if (n->i.base != nullptr && (n->i.x_flags & X_BASE_IS_REGISTER) == 0)
                    s += Name(n->i.base);
                return s + Offset(n->i.offset) + "[" +
                       (n->i.index != nullptr ? Name(n->i.index) : "") + "*" +
                       std::to_string(1 << n->i.scale) + "]";
            }
        }
        return "?";
    }
    // Lists num_operands entries, so a trailing segment operand shows up as a last "ES".
    std::string Instruction1(const Instruction* ins) {
        std::string s =
            std::string(InstructionName(ins->head.opcode)) + TypeClassName(ins->type_class);
        for (int i = 0; i < ins->num_operands; ++i)
            s += (i > 0 ? ", " : "") + Name(ins->operands[i]);
        if (ins->result != nullptr) s += " ==> " + Name(ins->result);
        return s;
    }
    // The walk stops at the next block header, so the block must be linked to one. An empty block
    // gives an empty string.
    std::string Block(BasicBlock* b) {
        std::string s;
        for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next)
            s += Instruction1(i) + "\n";
        return s;
    }

  private:
    // A negative number brings its own sign, so "+" is added for positive ones alone: 8 gives
    // "+8", -4 gives "-4", 0 nothing.
    static std::string Offset(int32_t o) {
        return o == 0 ? "" : (o > 0 ? "+" : "") + std::to_string(o);
    }
    std::map<uint32_t, int> temps_;
};

}  // namespace segment_listing
