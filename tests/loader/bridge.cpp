// The C++ side of the bridge: the argument fetcher, which reads a stand-in's
// arguments where its caller's convention put them, and the dispatcher,
// which calls the row's body and puts the results where the caller takes
// them.  GCC's regparm cannot do this: it never passes anything in EBX.
#include "loader/bridge.h"

#include <cstring>

extern "C" {
uint32_t nux_seed[7];
uint32_t nux_after[9];
uint16_t nux_fpu_env[14];
alignas(16) uint8_t nux_fpu_args[8 * 16];
NuxFpResult nux_fp_result;
uint32_t nux_host_esp;
uint32_t nux_resume[10];
int NuxDispatch(BridgeFrame* f);
}

namespace {

uint32_t current_caller = 0;
const char* running = nullptr;
bool statement_saved = false;  // nux_resume holds the latest statement call's return
bool resume_requested = false;
int32_t resume_status = 0;

// The registers as the statement call returns them, so that returning
// there again is the call's second return.
void SaveStatement(const BridgeFrame& f, uint16_t pop_bytes) {
    const uint32_t regs[] = {f.eax, f.ebx, f.ecx, f.edx, f.esi, f.edi, f.ebp};
    memcpy(nux_resume, regs, sizeof regs);
    nux_resume[7] = reinterpret_cast<uint32_t>(&f.caller_return) + 4 + pop_bytes;
    nux_resume[8] = f.caller_return;
    nux_resume[9] = f.eflags;
    statement_saved = true;
}

enum Reg { kEax = 0, kEcx = 1, kEdx = 2, kEbx = 3, kEsi = 4, kEdi = 5, kEbp = 6 };

uint32_t& RegisterOf(BridgeFrame& f, int r) {
    switch (r) {
        case kEax:
            return f.eax;
        case kEcx:
            return f.ecx;
        case kEdx:
            return f.edx;
        case kEbx:
            return f.ebx;
        case kEsi:
            return f.esi;
        case kEdi:
            return f.edi;
        default:
            return f.ebp;
    }
}

bool IsFloat(Type t) {
    return t == Type::kFS || t == Type::kFD;
}
bool IsComplex(Type t) {
    return t == Type::kC8 || t == Type::kC16;
}

Type PartOf(Type complex) {
    return complex == Type::kC8 ? Type::kFS : Type::kFD;
}

// The values a call passes: a COMPLEX argument by value travels as its two
// parts, real first, each a floating argument of its own.
std::vector<Type> WireTypes(const StandIn& row) {
    std::vector<Type> wire;
    for (Type t : row.args) {
        if (t == Type::kNone) break;
        if (row.convention == Convention::kIntrinsic && IsComplex(t)) {
            wire.push_back(PartOf(t));
            wire.push_back(PartOf(t));
        } else {
            wire.push_back(t);
        }
    }
    return wire;
}

uint32_t SizeOf(Type t) {
    switch (t) {
        case Type::kI8:
        case Type::kU8:
        case Type::kFD:
        case Type::kC8:
            return 8;
        case Type::kC16:
            return 16;
        case Type::kNone:
            return 0;
        default:
            return 4;
    }
}

// A support row's register list as a place.
ArgumentPlan::Place ListPlace(uint8_t list) {
    ArgumentPlan::Place p;
    switch (list) {
        case kListEax:
            p.kind = p.kRegister, p.reg = kEax;
            break;
        case kListEdx:
            p.kind = p.kRegister, p.reg = kEdx;
            break;
        case kListEcx:
            p.kind = p.kRegister, p.reg = kEcx;
            break;
        case kListEdxEax:
            p.kind = p.kPair, p.reg = kEax, p.high = kEdx;
            break;
        case kListPair22:
            p.kind = p.kPair, p.reg = kEbx, p.high = kEcx;
            break;
        case kListEcxEsi:
            p.kind = p.kPair, p.reg = kEsi, p.high = kEcx;
            break;
        default:
            p.kind = p.kStack;
            break;
    }
    return p;
}

// The 4-byte registers in the order of the 32-bit register list, and the
// pairs of list 23 (high:low) that lie inside the set EAX EBX ECX EDX.
constexpr int kDwordOrder[] = {kEax, kEdx, kEbx, kEcx};
constexpr int kPairOrder[][2] = {{kEdx, kEax}, {kEcx, kEbx}, {kEcx, kEax},
                                 {kEdx, kEbx}, {kEdx, kEcx}, {kEbx, kEax}};

}  // namespace

// The caller's call builder walks its argument list from the head, where
// the argument added last stands, taking for each the first register of its
// class wholly inside the parameter set and not yet used; a class without
// registers moves past the set, and everything after it goes on the stack.
// Stack offsets grow in the same walk, each size rounded up to 4.
ArgumentPlan PlanArguments(const StandIn& row, bool x87) {
    ArgumentPlan plan;
    std::vector<Type> wire = WireTypes(row);
    const int n = static_cast<int>(wire.size());
    plan.places.resize(wire.size());
    switch (row.convention) {
        case Convention::kSupport:
        case Convention::kSupportFloat: {
            bool on_x87 = row.convention == Convention::kSupportFloat && x87;
            int floats = 0;
            for (int i = 0; i < n; ++i) floats += on_x87 && IsFloat(wire[i]);
            int slot = 0;
            for (int i = 0; i < n; ++i) {
                if (on_x87 && IsFloat(wire[i])) {
                    // The compiler's x87 walk leaves the left operand in
                    // ST(0) and the right one in ST(1).
                    plan.places[i].kind = ArgumentPlan::Place::kX87;
                    plan.places[i].offset = static_cast<uint32_t>(slot++);
                } else {
                    plan.places[i] = ListPlace(row.lists[i]);
                }
            }
            plan.x87_args = static_cast<uint32_t>(floats);
            break;
        }
        case Convention::kRuntime:
        case Convention::kIntrinsic:
        case Convention::kIntrinsicPassed:
        case Convention::kRuntimeCaller: {
            bool registers = row.convention != Convention::kRuntimeCaller;
            bool by_address = row.convention == Convention::kIntrinsicPassed;
            unsigned used = 0;
            uint32_t x87_slot = 0;
            // The compiler assigns from the head of its argument list: the
            // last argument for a run-time routine, the first for an
            // intrinsic, whose calling convention reverses the list.
            const bool first_first = row.convention == Convention::kIntrinsic || by_address;
            for (int k = 0; k < n; ++k) {
                const int i = first_first ? k : n - 1 - k;
                Type t = by_address ? Type::kPtr : wire[i];
                ArgumentPlan::Place& p = plan.places[i];
                p.kind = ArgumentPlan::Place::kStack;
                if (registers && x87 && IsFloat(t) && !by_address) {
                    p.kind = ArgumentPlan::Place::kX87;
                    p.offset = x87_slot++;
                    continue;
                }
                if (registers) {
                    if (SizeOf(t) == 4) {
                        for (int r : kDwordOrder)
                            if (!(used & (1u << r))) {
                                p.kind = ArgumentPlan::Place::kRegister, p.reg = r;
                                used |= 1u << r;
                                break;
                            }
                    } else {
                        for (auto& pr : kPairOrder)
                            if (!(used & ((1u << pr[0]) | (1u << pr[1])))) {
                                p.kind = ArgumentPlan::Place::kPair, p.high = pr[0], p.reg = pr[1];
                                used |= (1u << pr[0]) | (1u << pr[1]);
                                break;
                            }
                    }
                }
                if (p.kind == ArgumentPlan::Place::kStack) {
                    registers = false;  // the cursor has left the only set
                    p.offset = plan.stack_bytes;
                    plan.stack_bytes += (SizeOf(t) + 3) & ~3u;
                }
            }
            plan.x87_args = x87_slot;
            break;
        }
        case Convention::kX87Top:
            plan.x87_args = 1;
            break;
        case Convention::kStackCheck:
            plan.places.resize(1);
            plan.places[0].kind = ArgumentPlan::Place::kStack;
            plan.stack_bytes = 4;
            break;
        case Convention::kData:
        case Convention::kNative:
            break;
    }
    return plan;
}

namespace {

long double FpuArg(uint32_t slot) {
    long double v;
    memcpy(&v, nux_fpu_args + 16 * slot, 10);
    return v;
}

Value Fetch(BridgeFrame& f, const ArgumentPlan::Place& p, Type t, uint32_t caller) {
    switch (p.kind) {
        case ArgumentPlan::Place::kRegister:
            return Value::Of(uint64_t(RegisterOf(f, p.reg)));
        case ArgumentPlan::Place::kPair:
            return Value::Of(uint64_t(RegisterOf(f, p.reg)) |
                             (uint64_t(RegisterOf(f, p.high)) << 32));
        case ArgumentPlan::Place::kX87: {
            long double v = FpuArg(p.offset);
            return t == Type::kFS ? Value::Of(static_cast<float>(v))
                                  : Value::Of(static_cast<double>(v));
        }
        case ArgumentPlan::Place::kStack: {
            uint32_t at = reinterpret_cast<uint32_t>(&f.stack[0]) + p.offset;
            Value v;
            memcpy(&v.bits, ProgramBytes(at, SizeOf(t), caller), SizeOf(t));
            return v;
        }
    }
    return {};
}

void Store(BridgeFrame& f, uint8_t list, Value v) {
    ArgumentPlan::Place p = ListPlace(list);
    RegisterOf(f, p.reg) = static_cast<uint32_t>(v.bits);
    if (p.kind == ArgumentPlan::Place::kPair)
        RegisterOf(f, p.high) = static_cast<uint32_t>(v.bits >> 32);
}

// The flags a signed integer compare of the two operands would leave.
uint32_t CompareFlags(uint32_t eflags, int compare) {
    constexpr uint32_t kCarry = 0x001, kZero = 0x040, kSign = 0x080, kOverflow = 0x800;
    eflags &= ~(kCarry | kZero | kSign | kOverflow);
    if (compare == 0) eflags |= kZero;
    if (compare < 0) eflags |= kSign | kCarry;
    return eflags;
}

}  // namespace

int NuxDispatch(BridgeFrame* frame) {
    BridgeFrame& f = *frame;
    auto* d = reinterpret_cast<const StubDescriptor*>(f.descriptor);
    // The caller's call instruction ends at the return address.
    uint32_t caller = f.caller_return;
    current_caller = caller;
    if (!d->row)
        FailRun(kMissingExternal, "call of external " + d->name + ", which nothing defines",
                caller);
    const StandIn& row = *d->row;
    ArgumentPlan plan = PlanArguments(row, d->x87);
    Call c;
    c.caller = caller;
    c.caller_esp = reinterpret_cast<uint32_t>(&f.caller_return);
    c.stack = reinterpret_cast<uint32_t>(&f.stack[0]);
    c.name = row.name;
    const bool by_address = row.convention == Convention::kIntrinsicPassed;
    for (size_t i = 0, w = 0; w < plan.places.size(); ++i) {
        const Type t = row.args[i];
        if (!by_address && !(IsComplex(t) && row.convention == Convention::kIntrinsic)) {
            c.args.push_back(Fetch(f, plan.places[w++], t, caller));
            continue;
        }
        Value v;
        if (!by_address) {  // a COMPLEX value: its two parts
            v = Fetch(f, plan.places[w++], PartOf(t), caller);
            v.imag = Fetch(f, plan.places[w++], PartOf(t), caller).bits;
            c.args.push_back(v);
            continue;
        }
        // Passed by address: the value is read where it points.
        uint32_t at = static_cast<uint32_t>(Fetch(f, plan.places[w++], Type::kPtr, caller).bits);
        if (IsComplex(t)) {
            uint32_t part = SizeOf(PartOf(t));
            memcpy(&v.bits, ProgramBytes(at, part, caller), part);
            memcpy(&v.imag, ProgramBytes(at + part, part, caller), part);
        } else {
            memcpy(&v.bits, ProgramBytes(at, SizeOf(t), caller), SizeOf(t));
        }
        c.args.push_back(v);
    }
    // A COMPLEX result goes where ESI points, the structure-return register
    // of the intrinsic conventions.
    if ((row.convention == Convention::kIntrinsic || by_address) && IsComplex(row.result))
        c.result_area = f.esi;
    if (row.convention == Convention::kX87Top) c.top = FpuArg(0);
    if (row.io_statement) SaveStatement(f, d->pop_bytes);
    resume_requested = false;
    running = row.name;
    row.body(c);
    running = nullptr;
    if (row.io_statement) nux_resume[0] = static_cast<uint32_t>(c.result.bits);
    if (resume_requested && statement_saved) {
        nux_resume[0] = static_cast<uint32_t>(resume_status);
        statement_saved = false;
        return 4;
    }
    switch (row.convention) {
        case Convention::kX87Top:
            nux_fp_result.extended = c.top;
            return 3;
        case Convention::kSupport:
        case Convention::kSupportFloat:
            if (row.result == Type::kFlags) {
                f.eflags = CompareFlags(f.eflags, c.compare);
                return 0;
            }
            if (row.result2_list) Store(f, row.result2_list, c.result2);
            if (row.result == Type::kNone) return 0;
            if (d->x87 && row.convention == Convention::kSupportFloat && IsFloat(row.result)) break;
            Store(f, row.lists[2], c.result);
            return 0;
        default:
            if (row.result == Type::kNone) return 0;
            if (IsComplex(row.result)) {
                f.eax = c.result_area;
                return 0;
            }
            if (d->x87 && IsFloat(row.result)) break;
            Store(f, SizeOf(row.result) == 8 ? kListEdxEax : kListEax, c.result);
            return 0;
    }
    // A floating result on the x87 stack.
    if (row.result == Type::kFS) {
        nux_fp_result.single = c.result.fs();
        return 1;
    }
    nux_fp_result.dbl = c.result.fd();
    return 2;
}

void RequestResume(int32_t status) {
    resume_requested = true;
    resume_status = status;
}

uint32_t CurrentCaller() {
    return current_caller;
}

const char* StandInRunning() {
    return running;
}

double Value::fd() const {
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

float Value::fs() const {
    float s;
    uint32_t b = static_cast<uint32_t>(bits);
    memcpy(&s, &b, 4);
    return s;
}

Value Value::Of(double d) {
    Value v;
    memcpy(&v.bits, &d, 8);
    return v;
}

Value Value::Of(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return Value{b};
}
