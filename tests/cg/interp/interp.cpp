/*
 * Executes a chain of basic blocks on a small byte-level model of the machine and returns whether
 * it ran through, the steps taken and the words left in memory. A fresh Machine is made for each
 * run; it goes from block to block, and each operand is turned into a byte store and an offset
 * before it is read or written. Values travel as 64 bits and are cut or extended by type class
 * where that matters. The first failure is kept in the outcome and ends the run, so a read of
 * storage that was never written shows up as an error instead of a made-up value.
 */
#include "tests/cg/interp/interp.h"

#include <array>
#include <optional>
#include <vector>

#include "cg/blocks.h"
#include "cg/host.h"

namespace interp {
namespace {

// Bytes with a written mark.
struct Bytes {
    static const Bytes kNone;  // nothing written
    std::map<int64_t, uint8_t> value;
    // Builds the value from the highest byte down, so memory is little-endian: 0x34 at 0 and 0x12
    // at 1 read as 0x1234. One unwritten byte fails the whole read and leaves *out alone.
    bool Read(int64_t at, int size, uint64_t* out) const {
        uint64_t v = 0;
        for (int k = size - 1; k >= 0; --k) {
            auto it = value.find(at + k);
            if (it == value.end()) return false;
            v = (v << 8) | it->second;
        }
        *out = v;
        return true;
    }
    // Same byte order as Read; bits of v above size bytes are dropped.
    void Write(int64_t at, int size, uint64_t v) {
        for (int k = 0; k < size; ++k) value[at + k] = static_cast<uint8_t>(v >> (8 * k));
    }
};

const Bytes Bytes::kNone{};

// The general registers by byte: EAX EBX ECX EDX ESI EDI EBP ESP, each
// four bytes; a register set names the bytes it covers.
struct RegisterBytes {
    // One bit of a register set: the register it belongs to, the first byte it covers and how
    // many.
    struct Part {
        RegisterSet bit;
        int reg, byte, bytes;
    };
    // The zero rows are padding, and both loops skip a bit of 0. ESP has a row for its low half
    // only.
    static constexpr std::array<Part, 20> kParts{{
        {0x02, 0, 0, 1}, {0x01, 0, 1, 1}, {0x08, 1, 0, 1}, {0x04, 1, 1, 1}, {0x20, 2, 0, 1},
        {0x10, 2, 1, 1}, {0x80, 3, 0, 1}, {0x40, 3, 1, 1}, {0x100, 4, 0, 2}, {0x200, 5, 0, 2},
        {0x400, 6, 0, 2}, {0x800, 7, 0, 2}, {0x01000000, 0, 2, 2}, {0x02000000, 1, 2, 2},
        {0x04000000, 2, 2, 2}, {0x08000000, 3, 2, 2}, {0x10000000, 4, 2, 2},
        {0x20000000, 5, 2, 2}, {0, 0, 0, 0}, {0, 0, 0, 0},
    }};
    Bytes bytes;
    // The byte range of a set: its lowest byte and its length.
    static bool Range(RegisterSet set, int64_t* at, int* size) {
        // The set 0x01000003 matches the rows for byte 0, byte 1 and bytes 2 to 3 of EAX, which
        // gives offset 0 and size 4. The outputs are set only on success.
        int reg = -1, low = 4, high = -1;
        for (const Part& p : kParts) {
            if (p.bit == 0 || (set & p.bit) == 0) continue;
            if (reg >= 0 && reg != p.reg) return false;  // pairs are not modelled
            reg = p.reg;
            low = std::min(low, p.byte);
            high = std::max(high, p.byte + p.bytes - 1);
        }
        // No bit of the set is in the table.
        if (reg < 0) return false;
        *at = reg * 4 + low;
        *size = high - low + 1;
        return true;
    }
    // Erasing the bytes makes a later read fail as unwritten, so code that relies on a register
    // across a call is caught. It works row by row, so the set may span several registers, which
    // Range refuses.
    void Clobber(RegisterSet set) {
        for (const Part& p : kParts)
            if (p.bit != 0 && (set & p.bit) != 0)
                for (int k = 0; k < p.bytes; ++k) bytes.value.erase(p.reg * 4 + p.byte + k);
    }
};

int SizeOf(TypeClass c) {
    switch (c) {
        case TypeClass::U1:
        case TypeClass::I1:
            return 1;
        case TypeClass::U2:
        case TypeClass::I2:
            return 2;
        case TypeClass::U8:
        case TypeClass::I8:
            return 8;
        default:
            return 4;
    }
}

bool IsSigned(TypeClass c) {
    return c == TypeClass::I1 || c == TypeClass::I2 || c == TypeClass::I4 || c == TypeClass::I8;
}

// Cuts v to the type's width, then copies the sign bit up for signed types: 0xFF is -1 as I1 and
// 255 as U1.
int64_t Extend(uint64_t v, TypeClass c) {
    int bits = SizeOf(c) * 8;
    // The mask below would need a shift by 64, which is undefined.
    if (bits == 64) return static_cast<int64_t>(v);
    uint64_t mask = (uint64_t{1} << bits) - 1;
    v &= mask;
    if (IsSigned(c) && (v >> (bits - 1)) != 0) v |= ~mask;
    return static_cast<int64_t>(v);
}

// Holds the state of one run. Methods that fail call Fail and return a null, false or empty value;
// callers just pass that up.
class Machine {
  public:
    Machine(uint64_t max_steps, bool seed_memory)
        : max_steps_(max_steps), seed_memory_(seed_memory) {}

    Outcome Run(BasicBlock* first) {
        // A null block ends the run, after a return as well as after a failure.
        BasicBlock* b = first;
        while (b != nullptr && out_.ok) b = RunBlock(b);
        // Only memory_ goes into the outcome; registers, temporaries and the frame are left out,
        // so two versions of a routine may use those differently and still agree. Symbol 12, class
        // 0, offset 4 becomes "S12:0+4".
        for (auto& [key, object] : memory_) {
            for (auto& [at, byte] : object.value) {
                (void)byte;
                if (at % 4 != 0) continue;
                uint64_t v = 0, seed = 0;
                // With seeds, a word that holds its seed again is as if never written.
                if (object.Read(at, 4, &v) &&
                    !(seed_memory_ && SeedRead(&Bytes::kNone, key, at, 4, &seed) && seed == v))
                    out_.memory["S" + std::to_string(key.first) + ":" +
                                std::to_string(key.second) + "+" + std::to_string(at)] = v;
            }
        }
        return out_;
    }

  private:
    using Key = std::pair<uintptr_t, int>;

    void Fail(const std::string& why) {
        // Keeps the first reason; the failures that follow from it do not replace it.
        if (out_.ok) {
            out_.ok = false;
            out_.error = why + " (opcode " + std::to_string(at_opcode_) + ")";
        }
    }

    // Where a name's bytes live: its store and offset.
    Bytes* Home(const OperandName* n, int64_t* at) {
        // Returns null if the name has no storage. A store is created on first use, and map nodes
        // do not move, so the pointers returned stay good as more are added.
        switch (n->cls) {
            case N_MEMORY:
                *at = n->v.offset;
                return &memory_[{n->v.symbol, n->v.mem_class}];
            case N_TEMP: {
                // A temporary with a stack location lives in the shared frame, so two that are
                // given the same location overwrite each other, as they would on the stack.
                if ((n->t.usage & HAS_MEMORY) != 0 && n->t.location != kNoStackLocation) {
                    *at = n->t.location;
                    return &frame_;
                }
                // Goes along the ring to the name without ALIAS and measures from there: offset 10
                // against a main offset of 8 is byte 2 of the store. The ring has to contain such
                // a name or the walk does not end.
                const OperandName* m = n;
                while ((m->t.temp_flags & ALIAS) != 0) m = m->t.alias_ring;
                *at = n->t.offset - m->t.offset;
                return &temps_[n->t.temp_id];
            }
            case N_REGISTER: {
                int size = 0;
                if (!RegisterBytes::Range(n->r.regs, at, &size)) return nullptr;
                return &regs_.bytes;
            }
            case N_INDEXED: {
                uint64_t index = 0;
                // If the index cannot be read, Read has already recorded why.
                if (n->i.index != nullptr && !Read(n->i.index, TypeClass::U4, &index)) return nullptr;
                // A base that is a name and not a register fixes the store; the scaled index only
                // moves the offset inside it.
                if (n->i.base != nullptr && n->i.base->cls != N_REGISTER &&
                    (n->i.x_flags & X_BASE_IS_REGISTER) == 0) {
                    int64_t base_at = 0;
                    Bytes* store = Home(n->i.base, &base_at);
                    *at = base_at + n->i.offset + static_cast<int64_t>(index << n->i.scale);
                    return store;
                }
                // The index holds an address: an object's, as lea made it,
                // or flat memory.
                uint32_t flat = static_cast<uint32_t>(n->i.offset + (index << n->i.scale));
                uint32_t number = flat >> kObjectShift;
                if (number >= 1 && number <= objects_.size()) {
                    *at = flat & kObjectOffsetMask;
                    return objects_[number - 1];
                }
                *at = flat;
                // Number 0 and numbers not yet given out mean flat memory, one store under a key
                // of its own.
                return &memory_[{0, -1}];
            }
            default:
                return nullptr;
        }
    }

    bool Read(const OperandName* n, TypeClass c, uint64_t* v) {
        if (n == nullptr) {
            Fail("missing operand");
            return false;
        }
        // A constant comes back with both words whatever the type; the users of the value cut it.
        if (n->cls == N_CONSTANT) {
            *v = (uint64_t{static_cast<uint32_t>(n->c.int_high)} << 32) |
                 static_cast<uint32_t>(n->c.int_low);
            return true;
        }
        // Segment registers hold the one flat segment: they read as 0 and
        // writes to them are dropped.
        if (IsSegmentRegister(n)) {
            *v = 0;
            return true;
        }
        int64_t at = 0;
        Bytes* store = Home(n, &at);
        int size = SizeOf(c);
        if (n->cls == N_REGISTER) {
            int rsize = 0;
            // Home has already set the offset; this call is for the length, so that a 4-byte read
            // of a one-byte register takes that byte alone.
            RegisterBytes::Range(n->r.regs, &at, &rsize);
            size = std::min(size, rsize);
        }
        // Seeds stand in for unwritten bytes in memory_ alone. An unwritten register, temporary or
        // frame byte remains an error even with seeds on.
        if (store == nullptr || (!store->Read(at, size, v) && !SeedRead(store, at, size, v))) {
            Fail("read of unwritten storage");
            return false;
        }
        return true;
    }

    // An address: the object's number above its offset.
    uint64_t AddressOf(const OperandName* n) {
        int64_t at = 0;
        Bytes* store = n != nullptr ? Home(n, &at) : nullptr;
        if (store == nullptr) {
            Fail("address of no storage");
            return 0;
        }
        // Numbers go out in the order in which addresses are first taken, and start at 1 because 0
        // means flat memory. Offset 12 in the second object gives 0x0200000C.
        size_t number = 0;
        while (number < objects_.size() && objects_[number] != store) ++number;
        if (number == objects_.size()) objects_.push_back(store);
        return (uint64_t{number + 1} << kObjectShift) | (static_cast<uint64_t>(at) & kObjectOffsetMask);
    }

    // Memory never written reads as bytes fixed by object and offset.
    bool SeedRead(const Bytes* store, int64_t at, int size, uint64_t* v) const {
        if (!seed_memory_) return false;
        // The store is looked up by its address to find the key the seeds depend on; a store
        // outside memory_ has none.
        for (const auto& [k, object] : memory_)
            if (&object == store) return SeedRead(store, k, at, size, v);
        return false;
    }
    static bool SeedRead(const Bytes* store, const Key& key, int64_t at, int size, uint64_t* v) {
        uint64_t value = 0;
        // Written bytes win over seeds. A seed is 1 to 7 in the lowest byte of a word and 0 in the
        // other three: symbol 5, class 0, offset 4 gives (155 + 0 + 52) % 7 + 1 = 5.
        for (int k = size - 1; k >= 0; --k) {
            auto it = store->value.find(at + k);
            // Small values: a loop bound read from memory stays short.
            uint64_t seed = (at + k) % 4 != 0 ? 0
                                              : (key.first * 31 + static_cast<uint64_t>(key.second) * 7 +
                                                 static_cast<uint64_t>(at + k) * 13) % 7 + 1;
            value = (value << 8) | (it != store->value.end() ? it->second : seed);
        }
        *v = value;
        return true;
    }

    static bool IsSegmentRegister(const OperandName* n) {
        constexpr RegisterSet kSegments = 0xc000f000;
        // A set that mixes segment bits with others does not count.
        return n->cls == N_REGISTER && (n->r.regs & kSegments) != 0 && (n->r.regs & ~kSegments) == 0;
    }

    // The name must not be null, since Home reads its class at once.
    void Write(const OperandName* n, TypeClass c, uint64_t v) {
        if (n != nullptr && IsSegmentRegister(n)) return;
        int64_t at = 0;
        Bytes* store = Home(n, &at);
        if (store == nullptr) {
            Fail("write to no storage");
            return;
        }
        int size = SizeOf(c);
        if (n->cls == N_REGISTER) {
            int rsize = 0;
            RegisterBytes::Range(n->r.regs, &at, &rsize);
            // A register write fills all the bytes the set names, even for a narrower type, while
            // a read takes the smaller of the two sizes.
            size = rsize;
        }
        store->Write(at, size, v);
    }

    // Works out the two-operand opcodes. The operands arrive without sign extension, so both
    // readings are prepared first; the result may carry extra high bits, which Write drops. An
    // empty result means Fail has been called.
    std::optional<uint64_t> Compute(const Instruction* i, uint64_t a, uint64_t b) {
        TypeClass c = i->type_class;
        int64_t sa = Extend(a, c), sb = Extend(b, c);
        uint64_t ua = static_cast<uint64_t>(Extend(a, UnsignedClassOf(c)));
        uint64_t ub = static_cast<uint64_t>(Extend(b, UnsignedClassOf(c)));
        switch (i->head.opcode) {
            case 1:
                return a + b;
            case 3:
                return a - b;
            case 5:
                return a * b;
            case 7:
            case 8:
                if (ub == 0) {
                    Fail("division by zero");
                    return std::nullopt;
                }
                // Signed division rounds toward zero: -7 by 2 gives -3, remainder -1.
                if (IsSigned(c)) return i->head.opcode == 7 ? sa / sb : sa % sb;
                return i->head.opcode == 7 ? ua / ub : ua % ub;
            case 9:
                return a & b;
            case 10:
                return a | b;
            case 11:
                return a ^ b;
            case 12:
                // The count is cut to 0..63 to keep the C++ shift defined. An unsigned 4-byte
                // value shifted right by 40 gives 0, a signed one gives copies of its sign.
                return IsSigned(c) ? static_cast<uint64_t>(sa >> (b & 63)) : ua >> (b & 63);
            case 13:
                return a << (b & 63);
            default:
                Fail("opcode " + std::to_string(i->head.opcode));
                return std::nullopt;
        }
    }

    // Shared by the branches 49 to 54 and the compares 56 to 61, which pair up seven apart.
    // 0xFFFFFFFF against 1 is less as I4 and greater as U4.
    bool Condition(const Instruction* i, uint64_t a, uint64_t b) {
        TypeClass c = i->type_class;
        int64_t sa = Extend(a, c), sb = Extend(b, c);
        uint64_t ua = static_cast<uint64_t>(Extend(a, UnsignedClassOf(c)));
        uint64_t ub = static_cast<uint64_t>(Extend(b, UnsignedClassOf(c)));
        bool s = IsSigned(c);
        switch (i->head.opcode) {
            case 47:
                return (a & b) != 0;
            case 48:
                return (a & b) == 0;
            case 49:
            case 56:
                return ua == ub;
            case 50:
            case 57:
                return ua != ub;
            case 51:
            case 58:
                return s ? sa > sb : ua > ub;
            case 52:
            case 59:
                return s ? sa <= sb : ua <= ub;
            case 53:
            case 60:
                return s ? sa < sb : ua < ub;
            default:
                // Stands for 54 and 61 only because RunBlock passes no opcode outside its two
                // ranges.
                return s ? sa >= sb : ua >= ub;
        }
    }

    BasicBlock* Edge(BasicBlock* b, int n) {
        // Edge 2, or one the block does not have, means falling through to the next block; if that
        // is null the run ends without an error.
        if (n == 2 || n >= static_cast<int>(b->edge_count)) return b->next_block;
        const BlockEdge& e = b->edges[n];
        if ((e.flags & DEST_IS_RESOLVED) == 0) {
            Fail("unresolved edge");
            return nullptr;
        }
        return e.destination.block;
    }

    void TouchMemory() {
        for (auto& [key, object] : memory_) {
            // Front-end variables that calls may reach (attribute 0x04 or 0x40).
            if (key.second != 0 ||
                (HostSymbolAttributes(static_cast<HostSym>(key.first)) & 0x44) == 0)
                continue;
            // Only words written during the run are bumped; a word known just by its seed stays as
            // it is. A copy kept in a register across the call then differs from memory, which
            // reveals a missing reload.
            std::vector<int64_t> words;
            for (auto& [at, byte] : object.value) {
                (void)byte;
                if (at % 4 == 0) words.push_back(at);
            }
            for (int64_t at : words) {
                uint64_t v = 0;
                if (object.Read(at, 4, &v)) object.Write(at, 4, v + 1);
            }
        }
    }

    // Runs the instructions up to the block header that closes the ring and returns the block to
    // go on with, or null.
    BasicBlock* RunBlock(BasicBlock* b) {
        for (Instruction* i = b->head.next; !IsBlockHeader(i) && out_.ok; i = i->head.next) {
            // The count runs across blocks, so it also ends a loop that never exits. A limit of
            // 100 lets 100 instructions run and fails on the next.
            if (++out_.steps > max_steps_) {
                Fail("too many steps");
                return nullptr;
            }
            uint8_t op = i->head.opcode;
            at_opcode_ = op;
            TypeClass c = i->type_class;
            uint64_t a = 0, v = 0;
            switch (op) {
                case 0:
                    continue;
                case 41:
                case 37:
                    // Opcode 37 converts: it reads and extends by the source type, then writes in
                    // the target type. 0xFF from I1 to I4 becomes 0xFFFFFFFF, from U1 it becomes
                    // 0xFF.
                    if (!Read(i->operands[0], op == 37 ? i->base_type_class : c, &a)) return nullptr;
                    if (op == 37) a = static_cast<uint64_t>(Extend(a, i->base_type_class));
                    Write(i->result, c, a);
                    continue;
                case 38:
                    Write(i->result, c, AddressOf(i->operands[0]));
                    continue;
                case 43:
                    // An argument: the stand-in routines take none.
                    if (!Read(i->operands[0], c, &a)) return nullptr;
                    continue;
                case 18:
                case 19:
                    if (!Read(i->operands[0], c, &a)) return nullptr;
                    Write(i->result, c, op == 18 ? 0 - a : ~a);
                    continue;
                case 55:
                case 42:
                    // The stand-in routine: destroys what the call zaps and
                    // returns the number of calls made.
                    if (i->zap != nullptr && i->zap->cls == N_REGISTER) regs_.Clobber(i->zap->r.regs);
                    // A call that may touch memory reads and changes every
                    // variable: each whole word written so far gains one.
                    if ((i->flags.call_flag & 0x03) != 0x03) TouchMemory();
                    // The first call returns 1001. Two versions that make their calls in the same
                    // order get the same values. The zapped registers were cleared before this, so
                    // the result written next survives.
                    ++calls_;
                    if (i->result != nullptr) {
                        Write(i->result, c, 1000 + calls_);
                    } else if (i->zap != nullptr && i->zap->cls == N_REGISTER &&
                               (i->zap->r.regs & kEax) == kEax) {
                        // The value comes back in the return register.
                        regs_.bytes.Write(0, 4, 1000 + calls_);
                    }
                    continue;
                default:
                    break;
            }
            if (op >= 47 && op <= 54) {
                uint64_t b2 = 0;
                if (!Read(i->operands[0], c, &a) || !Read(i->operands[1], c, &b2)) return nullptr;
                bool taken = Condition(i, a, b2);
                // The flag byte holds two edge numbers, the low half for taken and the high half
                // for not taken: 0x21 goes to edge 1 if taken, else to 2, the next block.
                int nibble = taken ? (i->flags.byte & 0x0f) : (i->flags.byte >> 4);
                return Edge(b, nibble);
            }
            if (op >= 56 && op <= 61) {
                uint64_t b2 = 0;
                if (!Read(i->operands[0], c, &a) || !Read(i->operands[1], c, &b2)) return nullptr;
                // A compare without a result still reads its operands, so unwritten storage is
                // noticed.
                if (i->result != nullptr) Write(i->result, c, Condition(i, a, b2) ? 1 : 0);
                continue;
            }
            // Sub and xor of a register with itself read nothing.
            bool self = (op == 3 || op == 11) && i->operands[0] == i->operands[1] &&
                        i->operands[0] != nullptr && i->operands[0]->cls == N_REGISTER;
            uint64_t b2 = 0;
            if (!self && (!Read(i->operands[0], c, &a) || !Read(i->operands[1], c, &b2)))
                return nullptr;
            // The self case gives 0 without a read, as the register may not have been written yet.
            std::optional<uint64_t> r = self ? std::optional<uint64_t>(0) : Compute(i, a, b2);
            if (!r) return nullptr;
            v = *r;
            if (i->result != nullptr) Write(i->result, c, v);
        }
        // A failed Write also ends up here; Run then sees that ok is false and starts no further
        // block.
        if ((b->cls & RETURN) != 0) return nullptr;
        return Edge(b, 0);
    }

    // The rows for the two low bytes and the upper half of EAX together.
    static constexpr RegisterSet kEax = 0x01000003;
    // With 24 bits of offset in a 32-bit address, eight bits remain for the object number.
    static constexpr int kObjectShift = 24;
    static constexpr uint32_t kObjectOffsetMask = (1u << kObjectShift) - 1;

    uint64_t max_steps_;
    bool seed_memory_;
    // Points into the stores below, which stay in place for the whole run.
    std::vector<Bytes*> objects_;  // numbered by their first address taken
    int at_opcode_ = -1;
    Outcome out_;
    // By symbol and memory class; symbol 0 with class -1 is the flat memory.
    std::map<Key, Bytes> memory_;
    std::map<uint32_t, Bytes> temps_;
    Bytes frame_;
    RegisterBytes regs_;
    uint32_t calls_ = 0;
};

}  // namespace

Outcome Run(BasicBlock* blocks, uint64_t max_steps, bool seed_memory) {
    return Machine(max_steps, seed_memory).Run(blocks);
}

}  // namespace interp
