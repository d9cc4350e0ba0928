// The overlap tests every optimiser pass uses to decide whether writing
// one operand, or executing an instruction, may change another operand.
#include "cg/allocation.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"

namespace {
constexpr uint32_t SW_TRUST_NO_ALIAS = 0x04000000;
constexpr uint32_t SW_DISTINCT_OBJECTS = 0x20000000;
bool Switch(uint32_t bit) {
    return (cg_options.switches & bit) != 0;
}
}  // namespace


namespace {

int32_t OffsetOf(const OperandName* n) {
    switch (n->cls) {
        case N_MEMORY:
            return n->v.offset;
        case N_TEMP:
            return n->t.offset;
        case N_INDEXED:
            return n->i.offset;
        default:
            return 0;
    }
}

// Offsets are ignored: two names match if they lie anywhere in the same object. The symbol counts
// only together with its mem_class.
bool SameObject(const OperandName* a, const OperandName* b) {
    return a->v.symbol == b->v.symbol && a->v.mem_class == b->v.mem_class;
}

bool SameMaster(const OperandName* a, const OperandName* b) {
    return a->t.temp_id == b->t.temp_id;
}

bool IsTempOf(const OperandName* n, const OperandName* t) {
    return n != nullptr && n->cls == N_TEMP && SameMaster(n, t);
}

// An indexed access without a base may reach any memory unless the switches rule it out: distinct
// objects always do, and trust does when the variable's address is not taken.
uint8_t UnbasedAgainstMemory(const OperandName* y) {
    if (Switch(SW_DISTINCT_OBJECTS)) return 0;
    if ((y->v.usage & USE_ADDRESS) == 0 && Switch(SW_TRUST_NO_ALIAS)) return 0;
    return 1;
}

// Tells whether writing `x` may change the memory name `y`. `same_enough` skips the byte ranges,
// which is needed when both are bases of indexed operands, as an index may carry the access to
// other bytes of the object.
uint8_t AgainstMemory(const OperandName* x, const OperandName* y, bool same_enough) {
    switch (x->cls) {
        case N_MEMORY:
            if (!SameObject(x, y)) return 0;
            return same_enough ? 1 : NameRangesOverlap(x, y);
        case N_INDEXED: {
            const OperandName* base = x->i.base;
            if (base == nullptr) return UnbasedAgainstMemory(y);
            if (base->cls == N_TEMP) return Switch(SW_TRUST_NO_ALIAS) ? 0 : 1;
            if (base->cls == N_MEMORY) return SameObject(base, y) ? 1 : 0;
            return 0;
        }
        default:
            return 0;
    }
}

uint8_t AgainstTemp(const OperandName* x, const OperandName* y, bool same_enough) {
    switch (x->cls) {
        case N_TEMP:
            if (!SameMaster(x, y)) return 0;
            return same_enough ? 1 : NameRangesOverlap(x, y);
        // A register write affects a temporary only through the frame base register.
        case N_REGISTER:
            return (x->r.regs & GetFrameBaseRegister()) != 0 ? 1 : 0;
        case N_INDEXED:
            if (IsTempOf(x->i.base, y)) return 1;
            if (x->i.base == nullptr && (y->t.usage & USE_ADDRESS) != 0) return 1;
            return 0;
        default:
            return 0;
    }
}

uint8_t AgainstIndexed(const OperandName* x, const OperandName* y) {
    const OperandName* base = y->i.base;
    switch (x->cls) {
        case N_MEMORY:
            if (base == nullptr) return UnbasedAgainstMemory(x);
            if (base->cls == N_TEMP) return Switch(SW_TRUST_NO_ALIAS) ? 0 : 1;
            if (base->cls == N_MEMORY) return SameObject(base, x) ? 1 : 0;
            return 0;
        case N_TEMP:
            // Writing a temporary that serves as base or index changes which bytes the indexed
            // operand names, so it counts as a change of the operand.
            if (IsTempOf(base, x) || IsTempOf(y->i.index, x)) return 1;
            if (base == nullptr && (x->t.usage & USE_ADDRESS) != 0) return 1;
            return 0;
        case N_REGISTER:
            return (base != nullptr && MayOverlap(x, base) != 0) ||
                           (y->i.index != nullptr && MayOverlap(x, y->i.index) != 0)
                       ? 1
                       : 0;
        case N_INDEXED: {
            // With the same base, index, flags and scale the offsets can be compared. Two 4-byte
            // operands at offsets 0 and 4 give 2, meaning same address form but separate bytes. It
            // is not zero, so a caller that tests only for zero still sees an overlap.
            if (x->i.base == base && x->i.index == y->i.index && x->i.x_flags == y->i.x_flags &&
                x->i.scale == y->i.scale) {
                if (NameRangesOverlap(x, y) == 0) return 2;
            }
            const OperandName* xb = x->i.base;
            // An access without a base may reach anything. Bases of different classes are taken as
            // apart, and those of one class are compared as whole objects.
            if (xb == nullptr || base == nullptr) return 1;
            if (xb->cls != base->cls) return 0;
            if (xb->cls == N_TEMP) return AgainstTemp(xb, base, true);
            if (xb->cls == N_MEMORY) return AgainstMemory(xb, base, true);
            if (xb->cls == N_REGISTER) return (xb->r.regs & base->r.regs) != 0 ? 1 : 0;
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

// Ranges are half open: 4 bytes at 0 and 4 bytes at 4 do not overlap, while 4 bytes at 0 and 1
// byte at 3 do. A size of zero or less counts as one byte, and the 64-bit sums keep offset plus
// size from overflowing.
uint8_t NameRangesOverlap(const OperandName* a, const OperandName* b) {
    int64_t a0 = OffsetOf(a), b0 = OffsetOf(b);
    int64_t a1 = a0 + (a->size > 0 ? a->size : 1), b1 = b0 + (b->size > 0 ? b->size : 1);
    return a0 < b1 && b0 < a1 ? 1 : 0;
}

// The order of the arguments matters: `x` is what gets written, `y` the operand whose value is at
// stake. A volatile `y` overlaps every non-null `x`, but a volatile `x` gets no such treatment.
uint8_t MayOverlap(const OperandName* x, const OperandName* y) {
    if (x == nullptr || y == nullptr) return 0;
    switch (y->cls) {
        case N_CONSTANT:
            return 0;
        case N_MEMORY:
            if ((y->v.usage & VAR_VOLATILE) != 0) return 1;
            return AgainstMemory(x, y, false);
        case N_TEMP:
            if ((y->t.usage & VAR_VOLATILE) != 0) return 1;
            return AgainstTemp(x, y, false);
        case N_REGISTER:
            return x->cls == N_REGISTER && (x->r.regs & y->r.regs) != 0 ? 1 : 0;
        case N_INDEXED:
            if ((y->i.x_flags & X_VOLATILE) != 0) return 1;
            return AgainstIndexed(x, y);
    }
    // An unknown class is reported and then answered with 1, which keeps a pass from assuming
    // independence.
    ReportInternalError(23);
    return 1;
}

// A volatile memory name is never read-only, whatever its other marks, so that test comes before
// them. A temporary is judged by VAR_CONSTANT alone.
uint8_t IsReadOnlyOperand(const OperandName* op) {
    if (op == nullptr) return 0;
    if (op->cls == N_TEMP) return (op->t.usage & VAR_CONSTANT) != 0 ? 1 : 0;
    if (op->cls != N_MEMORY || (op->v.usage & VAR_VOLATILE) != 0) return 0;
    if ((op->v.usage & VAR_CONSTANT) != 0) return 1;
    if (op->v.mem_class == 0 &&
        (HostSymbolAttributes(static_cast<HostSym>(op->v.symbol)) & 0x10) != 0)
        return 1;
    return OmfIsHandleInReadOnlySegment(op->v.symbol, op->v.mem_class) ? 1 : 0;
}

uint8_t CallMayTouchOperand(const Instruction* ins, const OperandName* op, bool flag) {
    if (op == nullptr) return 0;
    switch (op->cls) {
        case N_MEMORY:
            // With `flag` set, bit 0x02 of the call exempts memory names; temporaries and indexed
            // operands are still tested.
            if (flag && (ins->flags.call_flag & 0x02) != 0) return 0;
            if (!Switch(SW_DISTINCT_OBJECTS)) return 1;
            if (op->v.mem_class == 0)
                return (HostSymbolAttributes(static_cast<HostSym>(op->v.symbol)) & 0x40) != 0
                           ? 1
                           : 0;
            return op->v.mem_class >= 2 && op->v.mem_class <= 4 ? 0 : 1;
        case N_TEMP:
            return (op->t.usage & USE_ADDRESS) != 0 ? 1 : 0;
        case N_INDEXED:
            // A based operand is judged by whether the instruction may change its base, which for
            // a call can lead back into this function with the base as operand.
            return op->i.base == nullptr ? 1 : InstructionMayModify(ins, op->i.base);
        default:
            return 0;
    }
}

// Zapped registers are tested first, then read-only operands are let through. The effects of a
// call are asked for only if the result itself does not overlap, so a 1 or 2 from MayOverlap is
// returned as it is.
uint8_t InstructionMayModify(const Instruction* ins, const OperandName* op) {
    if (op == nullptr) return 0;
    if (op->cls == N_REGISTER && ins->zap != nullptr && ins->zap->cls == N_REGISTER &&
        (ins->zap->r.regs & op->r.regs) != 0)
        return 1;
    if (IsReadOnlyOperand(op)) return 0;
    uint8_t m = MayOverlap(ins->result, op);
    if (m == 0 && IsCallOpcode(ins->head.opcode)) m = CallMayTouchOperand(ins, op, true);
    return m;
}

uint8_t IsOperandVolatile(const OperandName* op) {
    if (op == nullptr) return 0;
    switch (op->cls) {
        case N_MEMORY:
        case N_TEMP:
            return (op->v.usage & VAR_VOLATILE) != 0 ? 1 : 0;
        case N_INDEXED:
            return (op->i.x_flags & X_VOLATILE) != 0 ? 1 : 0;
        default:
            return 0;
    }
}

