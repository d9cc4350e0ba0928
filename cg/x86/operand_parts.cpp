// Operand parts, the ground of every split: one constructor per part for
// every operand kind (constant, address constant, memory, temporary,
// register, indexed).
#include "cg/x86/operand_parts.h"

#include <cstring>

#include "cg/internal_errors.h"
#include "cg/names.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/register_model.h"

namespace {

// kLow and kHigh name the two halves of an operand; kOffset and kSegment name the two unequal
// parts of a far pointer, four bytes of offset followed by a two-byte segment.
enum Part { kLow, kHigh, kOffset, kSegment };

// Values of c.const_kind for address constants; MakePart treats kind 0 as a plain constant and
// sends every other kind to AddressPart.
constexpr uint8_t kAddressOfSymbol = 1, kOffsetKind = 2, kSegmentKind = 3;

int32_t Size(TypeClass c) {
    return static_cast<int32_t>(TypeClassLength(c));
}

uint64_t ConstValue(const OperandName* c) {
    // Each half goes through uint32_t first so that a negative int_low is not sign-extended over
    // the high half: int_high 0 with int_low -1 gives 0x00000000FFFFFFFF.
    return uint64_t{static_cast<uint32_t>(c->c.int_high)} << 32 |
           static_cast<uint32_t>(c->c.int_low);
}

// The constant's double-precision bit image.
uint64_t DoubleImage(OperandName* c) {
    const BinaryForm* form = GetConstBinaryForm(c, TypeClass::FD);
    uint64_t bits = 0;
    // Without a binary form the image stays zero, so both halves come out as 0.
    if (form != nullptr) std::memcpy(&bits, form->bytes, sizeof bits);
    return bits;
}

// cls is the class of the part wanted, not of the whole constant. For 0x12F0, class U1 gives low
// 0xF0 (240) and high 0x12, while I1 sign-extends the low byte to -16.
OperandName* ConstantPart(OperandName* c, Part part, TypeClass cls) {
    // A plain number used as a far pointer is all offset, so its segment part is 0.
    if (part == kOffset) return c;
    if (part == kSegment) return MakeIntConstName(0);
    const bool high = part == kHigh;
    const uint64_t v = ConstValue(c);
    switch (cls) {
        case TypeClass::U1:
            return MakeIntConstName(static_cast<int32_t>((high ? v >> 8 : v) & 0xff));
        case TypeClass::I1:
            return MakeIntConstName(static_cast<int8_t>(high ? v >> 8 : v));
        case TypeClass::U2:
            return MakeIntConstName(static_cast<int32_t>((high ? v >> 16 : v) & 0xffff));
        case TypeClass::I2:
            return MakeIntConstName(static_cast<int16_t>(high ? v >> 16 : v));
        case TypeClass::U4:
        case TypeClass::I4:
            return MakeUint32ConstName(static_cast<uint32_t>(high ? v >> 32 : v));
        case TypeClass::FS:
        case TypeClass::FD: {
            // Floating classes are split from the double image rather than from the integer
            // fields: 1.0 is 0x3FF0000000000000, so the high part is 0x3FF00000 and the low part
            // 0.
            const uint64_t image = DoubleImage(c);
            return MakeUint32ConstName(static_cast<uint32_t>(high ? image >> 32 : image));
        }
        default:
            ReportInternalError(IE_PART_CLASS);
            return c;
    }
}

OperandName* AddressPart(OperandName* c, Part part) {
    // Only a whole symbol address can be split. A constant that is already an offset or segment
    // part reports the error and comes back unchanged.
    if (c->c.const_kind != kAddressOfSymbol) {
        ReportInternalError(IE_ADDRESS_KIND);
        return c;
    }
    // A half request on an address means the same as a far-pointer request: high is the segment
    // (U2), low the offset (U4), whatever class the caller asked for.
    const bool segment = part == kHigh || part == kSegment;
    return MakeAddrConstName(c->c.int_low, c->c.int_high, segment ? kSegmentKind : kOffsetKind,
                             segment ? TypeClass::U2 : TypeClass::U4);
}

RegisterSet RegisterPart(RegisterSet r, Part part, TypeClass cls) {
    using namespace reg;
    if (part == kOffset) return DwordPartOfRegister(r);
    if (part == kSegment) return StripWideRegisterBits(r);
    const bool high = part == kHigh;
    // The class of the part picks the split: bytes within a register, words of a pair, or, for the
    // remaining classes, whole registers of a pair.
    switch (cls) {
        case TypeClass::U1:
        case TypeClass::I1:
            return high ? HighBytesOf(r) : LowBytesOf(r);
        case TypeClass::U2:
        case TypeClass::I2:
            return high ? HighWordOfPair(r) : LowWordOfPair(r);
        default:
            return high ? HighRegisterOfPair(r) : LowRegisterOfPair(r);
    }
}

// Where a part lies in the operand's storage, and its class.
struct Placement {
    int32_t offset;
    TypeClass cls;
};
Placement PlacementOf(const OperandName* op, Part part, TypeClass cls) {
    switch (part) {
        case kLow:
            return {0, cls};
        case kHigh:
            // The high half starts midway, at byte 4 of an 8-byte operand. A segment can't use
            // this rule, since it follows a four-byte offset and so lies at byte 4 of a 6-byte
            // pointer.
            return {op->size / 2, cls};
        case kOffset:
            return {0, TypeClass::U4};
        default:
            return {4, TypeClass::U2};
    }
}

OperandName* MakePart(OperandName* op, Part part, TypeClass cls) {
    // Null passes through, so callers may split an operand that is absent.
    if (op == nullptr) return nullptr;
    switch (op->cls) {
        case N_CONSTANT:
            return op->c.const_kind == 0 ? ConstantPart(op, part, cls) : AddressPart(op, part);
        case N_REGISTER: {
            OperandName* r = MakeRegName(RegisterPart(op->r.regs, part, cls));
            return r;
        }
        case N_TEMP: {
            // With this flag t.symbol holds an operand name instead of a symbol. If that name is a
            // constant, the part is taken from its value and the temporary's storage is not
            // referenced; otherwise the temporary is split like any other.
            if ((op->t.temp_flags & TEMP_HOLDS_NAME) != 0) {
                auto* held = reinterpret_cast<OperandName*>(op->t.symbol);
                if (held != nullptr && held->cls == N_CONSTANT) return MakePart(held, part, cls);
            }
            const Placement p = PlacementOf(op, part, cls);
            return MakeTempPartSized(op, p.offset, p.cls, Size(p.cls));
        }
        case N_MEMORY: {
            const Placement p = PlacementOf(op, part, cls);
            return MakeMemNameSized(op->v.symbol, op->v.offset + p.offset, op->v.mem_class, p.cls,
                                    Size(p.cls));
        }
        case N_INDEXED: {
            const Placement p = PlacementOf(op, part, cls);
            // Only the displacement moves; index, base and scale stay. The high half of an 8-byte
            // operand at [base+index*4+8] is [base+index*4+12].
            return MakeIndexNameFull(op->i.index, op->i.base, op->i.offset + p.offset, p.cls,
                                     Size(p.cls), op->i.scale, op->i.x_flags);
        }
    }
    return op;
}

}  // namespace

// Signedness survives the halving down to bytes, which have no smaller class and give U1. Floating
// classes halve to signed integers, so FD is handled as two I4 parts.
TypeClass HalfClassOf(TypeClass c) {
    switch (c) {
        case TypeClass::U1:
        case TypeClass::I1:
        case TypeClass::U2:
            return TypeClass::U1;
        case TypeClass::I2:
            return TypeClass::I1;
        case TypeClass::U4:
            return TypeClass::U2;
        case TypeClass::I4:
            return TypeClass::I2;
        case TypeClass::U8:
            return TypeClass::U4;
        case TypeClass::I8:
            return TypeClass::I4;
        case TypeClass::CP:
        case TypeClass::PT:
            return TypeClass::U2;
        case TypeClass::FS:
            return TypeClass::I2;
        case TypeClass::FD:
            return TypeClass::I4;
        default:
            return TypeClass::U4;
    }
}

// type_class describes the half, not op: an I8 operand is split with I4, the class HalfClassOf
// gives for it.
OperandName* MakeLowHalfOperand(OperandName* op, TypeClass type_class) {
    return MakePart(op, kLow, type_class);
}
OperandName* MakeHighHalfOperand(OperandName* op, TypeClass type_class) {
    return MakePart(op, kHigh, type_class);
}
OperandName* MakeOffsetPartOperand(OperandName* op) {
    // The class passed here has no effect, because each operand kind fixes the class of an offset
    // or segment part itself.
    return MakePart(op, kOffset, TypeClass::U4);
}
OperandName* MakeSegmentPartOperand(OperandName* op) {
    return MakePart(op, kSegment, TypeClass::U2);
}

// Unlike the half constructors, this one needs a non-null op. Constants and registers have no byte
// offset to move and are returned whole.
OperandName* MakePartAtOffset(OperandName* op, int32_t offset, TypeClass type_class) {
    switch (op->cls) {
        case N_MEMORY:
            return MakeMemNameSized(op->v.symbol, op->v.offset + offset, op->v.mem_class,
                                    type_class, Size(type_class));
        case N_TEMP: {
            OperandName* part = MakeTempPartSized(op, offset, type_class, Size(type_class));
            part->t.temp_flags2 |= 0x20;  // a part of another temporary
            return part;
        }
        case N_INDEXED:
            return MakeIndexNameFull(op->i.index, op->i.base, op->i.offset + offset, TypeClass::I4,
                                     Size(TypeClass::I4), op->i.scale, op->i.x_flags);
        default:
            return op;
    }
}

// The result carries the bit pattern, not the converted value: 1.0 becomes 0x3F800000. A constant
// without a binary form yields 0.
OperandName* MakeSingleImageConstant(OperandName* constant) {
    const BinaryForm* form = GetConstBinaryForm(constant, TypeClass::FS);
    uint32_t bits = 0;
    if (form != nullptr) std::memcpy(&bits, form->bytes, sizeof bits);
    return MakeUint32ConstName(bits);
}
