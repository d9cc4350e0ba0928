// The Host family as the FORTRAN layer answers it: symbols' attributes,
// segments and names, calling conventions, the compilation's files and
// start-up names, and the code generator's messages.
#include "codegenif/host_callbacks.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "codegenif/aux_records.h"
#include "codegenif/debug_symbols.h"
#include "codegenif/file_symbols.h"
#include "codegenif/replay.h"
#include "codegenif/segments.h"
#include "codegenif/storage.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/unit_storage.h"
#include "frontend/character_sets.h"
#include "frontend/command_line.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/file_layer.h"
#include "frontend/options.h"
#include "frontend/symbol_table.h"
#include "output/omf_object.h"

// Null until the front end installs it. HostMessage tests it on both of its fatal paths and calls
// std::exit(1) if it comes back, so an installed function may either leave on its own or simply
// return.
void (*HostFatalMessage)(const char* text) = nullptr;

// The object file is marked for deletion before the message goes out, because control is not
// expected to come back from the message and a mark set after it would not be reached. The abort
// only backs up that expectation.
void HostFatalError(const char* text) {
    OmfMarkObjectForDeletion();
    HostMessageText(HostMessageKind::Fatal, text);
    std::abort();  // the fatal message never returns
}

namespace {

// The front-end type code the answers read (the code generator's own codes
// share the TY_ prefix, so the front end's header is not included here).
constexpr int kCharacter = 11;

// The shadow entries that request 9 makes for variables.
constexpr uint8_t kShadowNameLength = 0x83;
// head has to stay the first member: Resolve turns a SymbolHead pointer straight into a
// ShadowRecord pointer, which works only while both have the same address. The record does not own
// the symbol that of points to.
struct ShadowRecord {
    SymbolHead head;
    SymbolHead* of;
};
// ShadowOf hands out references to the heads stored here, so the elements must not move when
// another is added. A deque keeps them in place on push_back; a vector would not.
std::deque<ShadowRecord> shadows;

// A shadow stands for its symbol in every callback.
SymbolHead* Resolve(HostSym ref) {
    // The length mark is what permits the cast below: ShadowOf writes it into copies that sit at
    // the start of a ShadowRecord. A null symbol passes through, so callers test the result.
    SymbolHead* s = SymbolOfRef(ref);
    if (s && s->nameLength == kShadowNameLength) return reinterpret_cast<ShadowRecord*>(s)->of;
    return s;
}

bool IsSubprogram(const SymbolHead* s) {
    return ClassOf(s) == SY_SUBPROGRAM;
}
// The kind shares the flags word with single bits such as SP_EXTERNAL, so it must be masked out
// before it is compared with a kind constant.
uint16_t SubprogramKind(const SymbolHead* s) {
    return s->flags & SP_KIND_MASK;
}

// Callbacks return c_str() pointers into these, so an answer lasts only until the same buffer is
// filled again. external_buffer is shared by HostExternalName, start-up code 11 and the COMMON
// class name; a caller that needs two of them at once must copy the first.
std::string name_buffer, external_buffer, object_name, source_path;

// The position of the request-35 walk over the file's subprograms (an
// index into FileSymbols, -1 before the first).
long startup_walk = -1;
// Keeps the LowMemoryModule warning to one until ResetHostCallbackState. The per-routine warnings
// use a bit of CodegenState instead, so one kind does not silence the other.
bool low_memory_module_reported = false;

const char* CharacterSetStartupName() {
    return ActiveCharacterSet.startupName ? ActiveCharacterSet.startupName : "__init_english";
}

// The next subprogram of the file-wide list that was declared EXTERNAL
// and is neither defined in the file nor marked 0x04 or 0x200.
long NextExternalStartup(long after) {
    // Passing -1 starts at index 0, and passing the index last returned goes on behind it, so a
    // chain of calls meets each match once. The result -1 therefore means both "finished" and "not
    // yet begun".
    const std::vector<SymbolEntry*>& file = FileSymbols();
    for (size_t i = static_cast<size_t>(after + 1); i < file.size(); ++i) {
        const SymbolEntry* s = file[i];
        if (IsSubprogram(s) && (s->flags & SP_EXTERNAL) && !(s->flags & (0x02 | 0x04 | 0x200)))
            return static_cast<long>(i);
    }
    return -1;
}

bool MainProgramInFile() {
    return (CodegenState & CGS_MAIN_PROGRAM) || (CompileState & CS_MAIN_SEEN);
}

// Gives the start-up code after previous, or 0 at the end. Codes 1 to 10 come in rising order if
// wanted; then 11 is repeated once for each matching external subprogram. With only 5 and 6 wanted
// and one such subprogram, the walk from 0 runs 5, 6, 11, 0.
HostValue NextStartupCode(HostValue previous) {
    uint32_t cg = Options.codegen, gen = Options.general, fpu = Options.fpu;
    auto wanted = [&](HostValue code) {
        switch (code) {
            case 1:
                return MainProgramInFile() || (cg & CG_BD);
            case 2:
                // CGS_FLOAT_USED is set by the UsesFloatingPoint request, so the answer for code 2
                // depends on that request having arrived before the walk gets here.
                return (CodegenState & CGS_FPU) && (CodegenState & CGS_FLOAT_USED);
            case 3:
                return (fpu & FP_FPI) != 0;
            case 4:
                return (cg & CG_BW) != 0;
            case 5:
            case 6:
                // Codes 5 and 6 are needed in every program; the options only decide which name
                // StartupName gives for them.
                return true;
            case 7:
                return (gen & GEN_CC) != 0;
            case 8:
                return (gen & GEN_LFWITHFF) != 0;
            case 9:
                return (cg & (CG_BD | CG_BM)) != 0;
            case 10:
                return (gen & GEN_SEPCOMMA) != 0;
            default:
                return false;
        }
    };
    if (previous < 11) {
        for (HostValue code = previous + 1; code <= 10; ++code)
            if (wanted(code)) return code;
        // Reached once codes 1 to 10 are used up. The reset makes the search begin at the head of
        // the list even if an earlier walk was dropped halfway.
        startup_walk = -1;
    }
    // The place in the list comes from startup_walk, not from previous, since each external
    // subprogram is answered with the same code 11.
    startup_walk = NextExternalStartup(startup_walk);
    return startup_walk >= 0 ? 11 : 0;
}

// Code 11 is named from the current position of the walk, so its name has to be asked for before
// NextStartupCode is called again. The other codes depend on the options and the active character
// set alone.
const char* StartupName(HostValue code) {
    uint32_t cg = Options.codegen, gen = Options.general;
    switch (code) {
        case 1:
            return (cg & CG_BD) ? "__DLLstart_" : "_cstart_";
        case 2:
            return (Options.fpu & FP_FPR) ? "__old_8087" : "__8087";
        case 3:
            return "__init_387_emulator";
        case 4:
            return "__init_default_win";
        case 5:
            return CharacterSetStartupName();
        case 6:
            return (gen & GEN_RESOURCES) ? "__init_resource" : "__init_error";
        case 7:
            return "__unit_6_cc";
        case 8:
            return "__lf_with_ff";
        case 9:
            return "__fthread_init";
        case 10:
            return "__comma_inp_sep";
        case 11: {
            if (startup_walk < 0) return nullptr;
            char buffer[kMaxNameLength + 1];
            MakeExternalName(FileSymbols()[static_cast<size_t>(startup_walk)], buffer,
                             sizeof buffer);
            // The name is copied out of the local array, which ends with this block, into storage
            // that outlives the call.
            external_buffer = buffer;
            return external_buffer.c_str();
        }
        default:
            return nullptr;
    }
}

// The object file's name: the FO option's (its directory kept, an empty or
// "*" name part replaced by the source's base name), else the source's
// base name; the default extension "obj".
const char* ObjectFileNameText() {
    std::string base = SkipPathPrefix(SourceName.c_str());
    std::string path = ObjectFileNameSet ? ObjectFileName : base;
    // The extension comes off before the name part is examined, so an option of "*.o" is compared
    // as "*" and still keeps its own extension.
    std::string extension = SplitFileExtension(&path, "obj");
    if (ObjectFileNameSet) {
        // Kept as an offset rather than a pointer because path is reassigned two lines further
        // down. With the option "out/" and the base name "main", the name part is empty and the
        // result is "out/main.obj".
        size_t name_at = static_cast<size_t>(SkipPathPrefix(path.c_str()) - path.c_str());
        std::string name_part = path.substr(name_at);
        if (name_part.empty() || name_part == "*") path = path.substr(0, name_at) + base;
    }
    object_name = path + "." + extension;
    return object_name.c_str();
}

const char* SourceFullPath() {
    std::string name = SourceName + "." + SourceExtension;
    char resolved[PATH_MAX];
    // If realpath cannot resolve the name, for instance because the file does not exist, the
    // answer falls back to the name as it was put together.
    source_path = ::realpath(name.c_str(), resolved) ? resolved : name;
    return source_path.c_str();
}

// Gives a variable a second reference that the code generator can tell from the first, while
// Resolve leads both back to one symbol. Other classes and temporaries get their own reference
// back, and an unresolved one gives 0.
HostValue ShadowOf(HostSym ref) {
    SymbolHead* s = Resolve(ref);
    if (!s) return 0;
    if (ClassOf(s) != SY_VARIABLE || IsTemp(s)) return ref;
    // One shadow per symbol: asking again returns the same reference. As ref has been resolved
    // already, asking with a shadow finds that shadow and does not make a shadow of it.
    for (ShadowRecord& r : shadows)
        if (r.of == s) return FileSymbolRef(&r.head);
    ShadowRecord r{};
    // The head is a copy as of this moment. Later changes to the symbol do not reach it, so
    // callbacks must read attributes through Resolve. The copy is unlinked from the symbol's list,
    // and its real name length gives way to the mark.
    r.head = *s;
    r.head.next = nullptr;
    r.head.nameLength = kShadowNameLength;
    r.of = s;
    shadows.push_back(r);
    // The reference is taken from the stored element; one taken from the local r would dangle on
    // return.
    return FileSymbolRef(&shadows.back().head);
}

template <class T>
HostValue Address(const T* pointer) {
    return HostValueOf(pointer);
}

// What argument holds depends on the kind: a text pointer, a symbol reference or a plain number. A
// new kind that carries a pointer or a symbol needs a case here, or it is printed as a number.
std::string ArgumentText(HostMessageKind kind, HostValue argument) {
    switch (kind) {
        case HostMessageKind::Error:
        case HostMessageKind::Fatal: {
            const char* text = HostValuePointer<const char>(argument);
            return text ? text : "";
        }
        case HostMessageKind::BadReturnRegister:
        case HostMessageKind::IllegalModify:
        case HostMessageKind::LowMemoryRoutine:
        case HostMessageKind::LowMemoryScoreboard:
        case HostMessageKind::LowMemory16:
        case HostMessageKind::SegmentOverrideDropped:
            return HostSymbolName(static_cast<HostSym>(argument));
        default:
            return std::to_string(argument);
    }
}

// The front end shows warnings in the checking pass only (the generating
// pass would repeat them); the code generator's come in the generating
// pass and are shown then.
void ReportCodegenWarning(const std::string& name) {
    // Only the CS_PASS1 bit is saved, forced on and put back. Any other bit that ReportWarning
    // changes in CompileState survives, which restoring the whole word would undo.
    uint16_t pass = CompileState & CS_PASS1;
    CompileState |= CS_PASS1;
    ReportWarning(msg::CP_04, name);
    CompileState = static_cast<uint16_t>((CompileState & ~CS_PASS1) | pass);
}

// CGS_LOW_MEMORY doubles as the "already told" flag for three message kinds, so whichever routine
// comes first is the one named.
void ReportLowMemory(const std::string& name) {
    if (CodegenState & CGS_LOW_MEMORY) return;
    CodegenState |= CGS_LOW_MEMORY;
    ReportCodegenWarning(name);
}

std::string AuxNameOfRoutine(HostValue argument) {
    const SymbolHead* s = Resolve(static_cast<HostSym>(argument));
    // A temporary is not a SymbolEntry, so the cast is made only after IsTemp has ruled it out,
    // and null is passed on otherwise.
    const SymbolEntry* e = s && !IsTemp(s) ? static_cast<const SymbolEntry*>(s) : nullptr;
    return GetAuxRecordName(LookupSymbolAux(e));
}

}  // namespace

// ---- symbols -------------------------------------------------------------------------

uint32_t HostSymbolAttributes(HostSym ref) {
    const SymbolHead* s = Resolve(ref);
    if (!s) return 0;
    uint16_t f = s->flags;
    switch (ClassOf(s)) {
        case SY_SUBPROGRAM: {
            if (f & (SP_THIS_UNIT | SP_ENTRY_POINT)) return 0x0007;
            if (SubprogramKind(s) == SP_STATEMENT_FUNCTION) return 0x1000;
            // A dummy procedure is a parameter holding a code address.
            if ((f & VR_DUMMY) && !(f & SP_INTRINSIC)) return 0x1000;
            return 0x000F;
        }
        case SY_COMMON:
            return 0x0046;
        case SY_CONSTANT:
            return 0x1000;
        default:
            break;
    }
    // The order of these tests matters: the first flag that matches settles the answer, so
    // results, dummies and COMMON members never reach the storage tests below.
    if (!IsTemp(s) && (f & (VR_UNIT_RESULT | VR_ENTRY_RESULT))) return 0;
    if (f & VR_DUMMY) return 0x1000;
    if (f & VR_IN_COMMON) return 0x0042 | 0x1000;
    uint32_t part = 0;
    // A CHARACTER temporary of known length has its data and descriptor
    // in static storage (unless AUtomatic), as the unit's storage gives them.
    bool static_char_temp = IsTemp(s) && TypeOf(s) == kCharacter && !(f & VR_ARRAY) &&
                            s->size != 0 && !(Options.general & GEN_AUTOMATIC);
    bool static_storage = IsStaticVariable(s) || static_char_temp;
    if (TypeOf(s) == kCharacter && !(f & VR_ARRAY) && !static_storage && !IsTemp(s) &&
        (Options.general & GEN_AUTOMATIC))
        part = 0x0800;
    else if (static_storage)
        part = 0x0002;
    // A static INTEGER scalar ends as 0x0002 | 0x0080 | 0x1000 = 0x1082, a static array as 0x1002,
    // and a CHARACTER scalar variable that is not static under AUtomatic as 0x1880.
    if (!(f & VR_ARRAY)) part |= 0x0080;
    return part | 0x1000;
}

int HostSymbolSegment(HostSym ref) {
    const SymbolHead* s = Resolve(ref);
    if (!s) return 1;
    // The cast comes before it is known whether s is a temporary; e may be read only where the
    // class proves it a real entry, as in the SY_COMMON case.
    const auto* e = static_cast<const SymbolEntry*>(s);
    switch (ClassOf(s)) {
        case SY_COMMON:
            return static_cast<int>(e->storage);
        case SY_SUBPROGRAM: {
            if (s->flags & (SP_THIS_UNIT | SP_ENTRY_POINT)) return UnitCodeSegment();
            uint16_t kind = SubprogramKind(s);
            if (IsTemp(s) ||
                (kind != SP_FUNCTION && kind != SP_SUBROUTINE && kind != SP_EXTERNAL_NAME))
                return 1;
            // A subprogram outside the unit has no segment of its own here, so its code label
            // number stands in. A label of 0 falls back to 1, the answer given wherever no
            // particular segment applies.
            int32_t label = CodeLabelNumberOf(s);
            return label != 0 ? label : 1;
        }
        case SY_CONSTANT:
            return 1;
        default:
            break;
    }
    bool character_scalar = TypeOf(s) == kCharacter && !(s->flags & VR_ARRAY);
    bool allocatable_array = (s->flags & VR_ARRAY) && (s->typeBits & TB_ALLOCATABLE);
    if ((s->flags & VR_DUMMY) || character_scalar || allocatable_array) return 1;
    return GetSymbolStaticSegment(s);
}

// A temporary is named after the symbol its link leads to, or "*MAGIC*" if it has none. The result
// is either a literal or name_buffer, so it must be used before the next call.
const char* HostSymbolName(HostSym ref) {
    if (ref == HOST_NO_SYMBOL) return "*NULL*";
    const SymbolHead* s = Resolve(ref);
    if (!s) return "*NULL*";
    if (IsTemp(s)) {
        const auto* t = reinterpret_cast<const TempEntry*>(s);
        const SymbolHead* of =
            t->link ? static_cast<const SymbolHead*>(RecordOfHandle(t->link)) : nullptr;
        if (!of) return "*MAGIC*";
        s = of;
    }
    if (ClassOf(s) == SY_SUBPROGRAM && SubprogramKind(s) == SP_PROGRAM) return "FMAIN";
    name_buffer = SymbolName(s);
    return name_buffer.c_str();
}

const char* HostExternalName(HostSym ref, const char** pattern) {
    if (pattern) *pattern = "*";
    const SymbolHead* s = Resolve(ref);
    char buffer[256];
    // Left empty for a temporary or an unresolved reference, so those get an empty string and not
    // a null pointer.
    buffer[0] = '\0';
    if (s && !IsTemp(s))
        BuildExternalName(static_cast<const SymbolEntry*>(s), buffer, sizeof buffer);
    external_buffer = buffer;
    return external_buffer.c_str();
}

int HostSymbolLevel(HostSym) {
    return 0;
}

CgBackHandle HostBackHandle(HostSym ref) {
    SymbolHead* s = Resolve(ref);
    if (!s) return 0;
    // The handle is made on first request and kept in the resolved symbol, so a symbol and its
    // shadow share one. For a COMMON block none is made here: the caller gets what is stored,
    // possibly 0.
    if (s->handle == 0 && ClassOf(s) != SY_COMMON) s->handle = GenNewBackHandle(ref);
    return s->handle;
}

// Types above 3 pass unchanged. Types 0 to 3 become 3 for a routine of class HOST_CALL_FAR16 and
// 18 otherwise, so type 1 gives 18 in the usual case while type 5 stays 5. Without an aux record
// the routine's own is looked up.
uint16_t HostParmType(HostSym routine, HostValue aux, uint16_t cg_type) {
    if (cg_type > 3) return cg_type;
    const AuxRecord* record = HostValuePointer<const AuxRecord>(aux);
    if (!record) {
        const SymbolHead* s = Resolve(routine);
        record = LookupSymbolAux(s && !IsTemp(s) ? static_cast<const SymbolEntry*>(s) : nullptr);
    }
    return (record->call_class & HOST_CALL_FAR16) ? 3 : 18;
}

bool HostStackCheck(HostSym) {
    return (Options.codegen & CG_STACK) != 0;
}

// For an unresolved reference the result is 0 and *location is left as it was, so the caller must
// not read it then.
HostDebugHandle HostDebugType(HostSym ref, HostDebugHandle* location) {
    const SymbolHead* s = Resolve(ref);
    return s ? DebugTypeOfHostSymbol(s, location) : 0;
}
HostDebugHandle HostDebugResultType(HostSym ref, HostDebugHandle* location) {
    const SymbolHead* s = Resolve(ref);
    return s ? DebugResultTypeOfHostSymbol(s, location) : 0;
}

// ---- the compilation --------------------------------------------------------------------

const char* HostModuleName() {
    static std::string name;
    name = SkipPathPrefix(SourceName.c_str());
    return name.c_str();
}

int HostTrueValue() {
    return 1;
}

bool HostReleaseMemory() {
    return false;
}

void HostExpandInline(HostSym) {}

// The meaning of handle changes with the request: an aux record, a symbol reference, a list entry,
// a segment or a start-up code. Both conversions below are made blindly, and each case uses only
// the one that fits. Answers are numbers or addresses, with 0 for "none".
HostValue HostAuxInfo(HostValue handle, HostAuxRequest request) {
    auto* aux = HostValuePointer<AuxRecord>(handle);
    auto symbol_ref = static_cast<HostSym>(handle);
    switch (request) {
        case HostAuxRequest::SymbolAux: {
            const SymbolHead* s = Resolve(symbol_ref);
            return Address(
                LookupSymbolAux(s && !IsTemp(s) ? static_cast<const SymbolEntry*>(s) : nullptr));
        }
        case HostAuxRequest::InlineCode:
            return aux && !aux->code.empty() ? Address(aux->code.data()) : 0;
        case HostAuxRequest::CallClass:
            return aux ? Address(&aux->call_class) : 0;
        case HostAuxRequest::ObjectFileName:
            return Address(ObjectFileNameText());
        case HostAuxRequest::ParmRegisters:
            return aux ? Address(aux->parms.data()) : 0;
        case HostAuxRequest::ReturnRegisters:
            return aux ? Address(&aux->returns) : 0;
        case HostAuxRequest::Request7:
            return 9;
        case HostAuxRequest::ModifiedRegisters:
            return aux ? Address(&aux->preserved) : 0;
        case HostAuxRequest::SymbolShadow:
            return ShadowOf(symbol_ref);
        case HostAuxRequest::SourceFilePath:
            return Address(SourceFullPath());
        case HostAuxRequest::NextDependency: {
            if (!(Options.general & GEN_DEPENDENCY)) return 0;
            // The walk is driven by addresses: 0 asks for the first entry, and an entry's own
            // address asks for the one behind it. In a list of three, &list[1] gives &list[2], and
            // that gives 0. The list must not grow meanwhile, as its entries could move.
            const std::vector<DependencyEntry>& list = DependencyList();
            if (list.empty()) return 0;
            if (handle == 0) return Address(&list.front());
            auto* e = HostValuePointer<const DependencyEntry>(handle);
            size_t next = static_cast<size_t>(e - list.data()) + 1;
            return next < list.size() ? Address(&list[next]) : 0;
        }
        case HostAuxRequest::DependencyTime: {
            auto* e = HostValuePointer<const DependencyEntry>(handle);
            return e ? Address(&e->packed_time) : 0;
        }
        case HostAuxRequest::DependencyName: {
            auto* e = HostValuePointer<const DependencyEntry>(handle);
            return e ? Address(e->path.c_str()) : 0;
        }
        case HostAuxRequest::LanguageName:
            return Address("FORTRAN");
        case HostAuxRequest::CommonClassName: {
            const SymbolEntry* block = CommonBlockOfSegment(static_cast<SegmentId>(handle));
            if (!block) return 0;
            external_buffer = MakeCommonSegmentName(block, true);
            return Address(external_buffer.c_str());
        }
        case HostAuxRequest::CodeGroupName:
        case HostAuxRequest::DataGroupName:
            return Address("");
        case HostAuxRequest::StartupName:
            return Address(StartupName(handle));
        case HostAuxRequest::LibraryText: {
            auto* e = HostValuePointer<const LibraryEntry>(handle);
            return e ? Address(e->text.c_str()) : 0;
        }
        case HostAuxRequest::NextStartupCode:
            return NextStartupCode(handle);
        case HostAuxRequest::NextLibrary: {
            const std::vector<LibraryEntry>& list = LibraryList();
            if (list.empty()) return 0;
            if (handle == 0) return Address(&list.front());
            auto* e = HostValuePointer<const LibraryEntry>(handle);
            size_t next = static_cast<size_t>(e - list.data()) + 1;
            return next < list.size() ? Address(&list[next]) : 0;
        }
        case HostAuxRequest::StructReturnRegisters:
            return aux ? Address(&aux->struct_return) : 0;
        case HostAuxRequest::UsesFloatingPoint:
            // A notice rather than a question: it is remembered for start-up code 2, and the 0
            // returned carries nothing.
            CodegenState |= CGS_FLOAT_USED;
            return 0;
        case HostAuxRequest::FpuRegisterCount:
            return (Options.fpu & FP_FPR) ? 4 : 8;
        case HostAuxRequest::CodeAlignment:
            return Address(CodeAlignmentRecord());
        default:
            return 0;
    }
}

// ---- messages -------------------------------------------------------------------------

void HostMessage(HostMessageKind kind, HostValue argument) {
    if (!(CodegenState & CGS_STARTED)) {
        // Before start-up nothing can be reported in the usual way: the
        // argument is written out and the compilation is abandoned.
        std::string text = ArgumentText(kind, argument);
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
        CodegenState |= CGS_FATAL;
        // Flag and mark are set before the hook is called, because the hook may leave without
        // returning.
        OmfMarkObjectForDeletion();
        if (HostFatalMessage) HostFatalMessage(text.c_str());
        std::exit(1);
    }
    switch (kind) {
        case HostMessageKind::CodeSize:
            CodeSize = static_cast<uint32_t>(argument);
            break;
        case HostMessageKind::Error:
            ReportError(msg::CP_07, ArgumentText(kind, argument));
            break;
        case HostMessageKind::Fatal:
            CodegenState |= CGS_FATAL;
            OmfMarkObjectForDeletion();
            if (HostFatalMessage) HostFatalMessage(ArgumentText(kind, argument).c_str());
            std::exit(1);
        case HostMessageKind::ParmIncompatible:
            ReportError(msg::CP_02, static_cast<int>(argument));
            break;
        case HostMessageKind::BadReturnRegister:
            // Once started, a bad register is reported under the name of the routine's aux record,
            // not under the symbol's name as ArgumentText would give it.
            ReportError(msg::CP_03, AuxNameOfRoutine(argument));
            break;
        case HostMessageKind::LowMemoryRoutine:
        case HostMessageKind::LowMemoryScoreboard:
        case HostMessageKind::LowMemory16:
            ReportLowMemory(ArgumentText(kind, argument));
            break;
        case HostMessageKind::LowMemoryModule:
            if (!low_memory_module_reported) {
                low_memory_module_reported = true;
                const SymbolEntry* unit = UnitSymbol();
                // Outside a program unit there is no symbol to name, and the warning goes out with
                // an empty name.
                ReportCodegenWarning(unit ? SymbolName(unit) : std::string());
            }
            break;
        case HostMessageKind::InternalError:
            ReportError(msg::CP_05, static_cast<int>(argument));
            break;
        case HostMessageKind::IllegalModify:
            ReportError(msg::CP_06, AuxNameOfRoutine(argument));
            break;
        case HostMessageKind::Progress:
            if (!(Options.general & GEN_QUIET)) PrintProgressDot();
            break;
        default:
            break;
    }
}

// Clearing the shadows destroys the heads that earlier ShadowOf answers refer to, so this belongs
// between compilations, when the code generator holds no such reference any more.
void ResetHostCallbackState() {
    shadows.clear();
    startup_walk = -1;
    low_memory_module_reported = false;
}
