// The run-time library's input/output and CHARACTER routines as stand-ins:
// one row per line of runtime_routines.def.  A FIXED row's argument types
// come from its C++ function's signature; the counted rows ("Cat", "TCat",
// "SetNml") read their frame on the stack and build the arrays the
// functions take.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "loader/bridge.h"
#include "loader/standins.h"
#include "tests/runtime/runtime_io.h"

namespace {

template <typename T>
constexpr Type TypeOf() {
    if constexpr (std::is_void_v<T>)
        return Type::kNone;
    else if constexpr (std::is_pointer_v<T>)
        return Type::kPtr;
    else if constexpr (std::is_same_v<T, float>)
        return Type::kFS;
    else if constexpr (std::is_same_v<T, double>)
        return Type::kFD;
    else
        return Type::kI4;  // narrower integers travel in a whole register or stack word
}

template <typename T>
T From(const Value& v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(static_cast<uint32_t>(v.bits)));
    else if constexpr (std::is_same_v<T, float>)
        return v.fs();
    else if constexpr (std::is_same_v<T, double>)
        return v.fd();
    else
        return static_cast<T>(static_cast<uint32_t>(v.bits));
}

template <typename R, typename... A>
constexpr std::array<Type, 4> ArgTypes(R (*)(A...)) {
    static_assert(sizeof...(A) <= 4, "a stand-in row holds four arguments");
    std::array<Type, 4> t{};
    size_t i = 0;
    ((t[i++] = TypeOf<A>()), ...);
    return t;
}

template <typename R, typename... A>
constexpr Type ResultType(R (*)(A...)) {
    return TypeOf<R>();
}

template <typename R, typename... A, size_t... I>
void Invoke(R (*f)(A...), Call& c, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>)
        f(From<A>(c.args[I])...);
    else
        c.result = Value::Of(uint64_t(static_cast<uint32_t>(f(From<A>(c.args[I])...))));
}

template <typename R, typename... A>
constexpr size_t Arity(R (*)(A...)) {
    return sizeof...(A);
}

template <auto F>
void Fixed(Call& c) {
    Invoke(F, c, std::make_index_sequence<Arity(F)>{});
}

uint32_t StackWord(const Call& c, uint32_t index) {
    uint32_t w;
    memcpy(&w, ProgramBytes(c.stack + 4 * index, 4, c.caller), 4);
    return w;
}

// The front end pushes a concatenation's operands from the right, and the
// caller passes them deepest first, then the target and n: from the lowest
// address n, the target, then the operands as written, left to right.
template <void (*F)(const CharDescriptor* const*, int32_t, const CharDescriptor*)>
void SourcesTargetCount(Call& c) {
    uint32_t n = StackWord(c, 0);
    if (n > 0xFFFF)
        FailRun(kRuntimeFailure, std::string(c.name) + ": " + std::to_string(n) + " sources",
                c.caller);
    std::vector<const CharDescriptor*> sources(n);
    for (uint32_t i = 0; i < n; ++i)
        sources[i] = reinterpret_cast<const CharDescriptor*>(StackWord(c, 2 + i));
    F(sources.data(), static_cast<int32_t>(n),
      reinterpret_cast<const CharDescriptor*>(StackWord(c, 1)));
}

// The members' addresses were pushed in the reverse order of the group's
// list and the group last, so from the lowest address the group and then
// the members in list order: the array SetNml takes lies in the frame.
void MembersThenGroup(Call& c) {
    SetNml(reinterpret_cast<const uint8_t*>(StackWord(c, 0)),
           reinterpret_cast<void* const*>(c.stack + 4));
}

constexpr Convention ConventionOf(const char* aux) {
    std::string_view a = aux;
    if (a == "RuntimeAuxCaller") return Convention::kRuntimeCaller;
    if (a == "IntrinsicAux") return Convention::kIntrinsic;
    return Convention::kRuntime;  // RuntimeAux and RuntimeAuxIo
}

// What the caller relies on, by the routine's number.
const char* Expects(int number) {
    if (number >= 3 && number <= 34)
        return "a specifier's value or address, kept for the statement";
    if (number >= 35 && number <= 42)
        return "the status in EAX: 0, -1 at end of file, an error; again after a failed item";
    if ((number >= 43 && number <= 68) || (number >= 95 && number <= 98))
        return "one item (value, address, or array) transferred; a failure resumes the statement";
    if (number == 69) return "the statement ended";
    if (number == 72 || number == 73) return "the scanned format becomes the statement's";
    if (number == 94) return "right then left descriptor; compare(left, right) in EAX";
    if (number == 0) return "descriptors in source order; the INTEGER or LOGICAL result in EAX";
    return "descriptors; the target filled, blank-padded";
}

// How a row's arguments lie in the frame (runtime_routines.def's last column).
enum class Frame { FIXED, SOURCES_TARGET_COUNT, MEMBERS_THEN_GROUP };

template <auto F, Frame kFrame>
StandIn Row(const char* name, const char* aux, int number) {
    StandIn s{name, ConventionOf(aux), ArgTypes(F), ResultType(F), {}, Fixed<F>, Expects(number)};
    // A counted frame's body takes the function's own signature, so a row
    // naming the wrong function does not build.
    if constexpr (kFrame == Frame::SOURCES_TARGET_COUNT) {
        s.args = {};
        s.body = SourcesTargetCount<F>;
        s.expects = "the sources rightmost first, the target, the count; the caller pops";
    } else if constexpr (kFrame == Frame::MEMBERS_THEN_GROUP) {
        static_assert(F == &SetNml, "only SetNml takes a NAMELIST group's frame");
        s.args = {};
        s.body = MembersThenGroup;
        s.expects = "the members' addresses last first, the group's data; the caller pops";
    }
    // The statement calls return a status the caller may get a second time.
    s.io_statement = number >= 35 && number <= 42;
    return s;
}

// The compiler passes descriptors unless told otherwise.
bool descriptor_arguments = true;

// INDEX and LENTRIM passed as arguments, without the descriptor option:
// the data pointers in argument order, then the lengths.
int32_t PassedIndex(char* string, char* substring, int32_t string_length,
                    int32_t substring_length) {
    CharDescriptor s{string, static_cast<uint32_t>(string_length)};
    CharDescriptor t{substring, static_cast<uint32_t>(substring_length)};
    return INDEX(&s, &t);
}

int32_t PassedLentrim(char* string, int32_t length) {
    CharDescriptor s{string, static_cast<uint32_t>(length)};
    return LENTRIM(&s);
}

// A passed intrinsic is called as its caller calls any dummy procedure:
// the default convention, the arguments in source order from EAX.
template <auto F>
StandIn PassedRow(const char* name, const char* expects) {
    StandIn s = Row<F, Frame::FIXED>(name, "IntrinsicAux", 0);
    s.expects = expects;
    return s;
}

}  // namespace

void SetDescriptorArguments(bool descriptors) { descriptor_arguments = descriptors; }

void AddRuntimeRoutines(std::vector<StandIn>& t) {
#define RUNTIME_ROUTINE(number, name, function, aux, frame) \
    t.push_back(Row<&function, Frame::frame>(name, #aux, number));
#include "tests/runtime/runtime_routines.def"
#undef RUNTIME_ROUTINE
    if (descriptor_arguments) {
        const char* expects = "the descriptors' addresses in argument order; the INTEGER in EAX";
        t.push_back(PassedRow<&INDEX>("IF@XINDEX", expects));
        t.push_back(PassedRow<&LENTRIM>("IF@XLENTRIM", expects));
    } else {
        const char* expects = "the data pointers in argument order, then the lengths; the INTEGER in EAX";
        t.push_back(PassedRow<&PassedIndex>("IF@XINDEX", expects));
        t.push_back(PassedRow<&PassedLentrim>("IF@XLENTRIM", expects));
    }
}

void BindRuntimeHooks() {
    rt::SetResumeHook(RequestResume);
    rt::SetFailHook(
        [](const std::string& message) { FailRun(kRuntimeFailure, message, CurrentCaller()); });
}

void CloseRuntimeUnits() {
    rt::CloseAllUnits();
}
