// The Host callbacks as the code generator sees them, asked in the same
// process while a unit is being replayed: symbols' attributes by the one
// static-storage rule, every auxiliary request, and the message kinds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cg/host.h"
#include "codegenif/aux_records.h"
#include "codegenif/symbol_refs.h"
#include "codegenif/unit_codegen.h"
#include "frontend/compile_state.h"
#include "frontend/symbol_table.h"
#include "support/front_end_fixture.h"

namespace {

// Compiles the source in a scratch directory with the hook installed;
// returns what the compiler showed.
std::string CompileWithHook(const std::string& source, std::vector<std::string> args,
                            std::function<void()> hook, int* status = nullptr) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/f.for", source);
    WriteTextFile(dir + "/inc.fi", "      INTEGER INCLUDED\n");
    // The compiler runs inside the test process, so the working directory and TMP are changed for
    // the whole process. Both are set back below, and the directory is left before it is removed.
    std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    setenv("TMP", dir.c_str(), 1);
    args.push_back("f.for");
    // The hook is a global that holds the caller's lambda, often with references to the caller's
    // locals. It has to be cleared after the compilation, or a later one in this process could
    // call it when those locals are gone.
    UnitCodegenHook = std::move(hook);
    std::string out;
    int s = CompileInProcess(args, &out);
    UnitCodegenHook = nullptr;
    unsetenv("TMP");
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
    if (status) *status = s;
    return out;
}

// The attributes of every named symbol of each unit.
std::map<std::string, uint32_t> Attributes(const std::string& source,
                                           const std::vector<std::string>& args) {
    // One map collects the symbols of all units of the source. A name found in two units keeps the
    // value from the later one, so the test source uses different names in each unit.
    std::map<std::string, uint32_t> found;
    CompileWithHook(source, args, [&] {
        // The symbol lists belong to the unit being replayed, which is why they are walked inside
        // the hook and not after the compilation.
        for (SymbolHead* s = LocalSymbols(); s; s = s->next)
            if (!IsTemp(s)) found[SymbolName(s)] = HostSymbolAttributes(UnitSymbolRef(s));
        // The slashes keep a COMMON block apart from a variable with the same name: the block BLK
        // is stored as "/BLK/".
        for (SymbolEntry* b = CommonBlocks(); b; b = reinterpret_cast<SymbolEntry*>(b->next))
            found["/" + SymbolName(b) + "/"] = HostSymbolAttributes(UnitSymbolRef(b));
    });
    return found;
}

// Each name is one storage case. In S, D is a dummy argument, L a plain local, SV a saved one, ARR
// an array, C a character variable, M a member of COMMON, NC a constant and E an external. T has a
// SAVE without a list, so TL and TA show locals that are saved without being named.
const char kDeclarations[] =
    "      SUBROUTINE S(D)\n"
    "      INTEGER D, L, SV, ARR(10)\n"
    "      CHARACTER*5 C\n"
    "      COMMON /BLK/ M\n"
    "      SAVE SV\n"
    "      PARAMETER (NC = 3)\n"
    "      EXTERNAL E\n"
    "      L = D + SV + ARR(1) + M + NC + LEN(C)\n"
    "      CALL E\n"
    "      END\n"
    "      SUBROUTINE T\n"
    "      SAVE\n"
    "      INTEGER TA(10)\n"
    "      TL = 1\n"
    "      TA(1) = 1\n"
    "      END\n";

}  // namespace

TEST(HostSymbolAttributes, ByTheStaticStorageRule) {
    struct Case {
        const char* options;
        // Only the names listed here are compared, so a case may leave out symbols that its option
        // is not meant to show.
        std::map<std::string, uint32_t> expected;
    };
    // The options show up in the bit 0x2. L is 0x1080 by default and 0x1082 under -save; ARR is
    // 0x1002 by default and 0x1000 under -automatic. SV, TL and TA keep the bit under -automatic
    // because SAVE covers them. C loses it there and gains 0x800, going from 0x1082 to 0x1880.
    const Case cases[] = {
        {"",
         {{"S", 0x7},
          {"D", 0x1000},
          {"L", 0x1080},
          {"SV", 0x1082},
          {"ARR", 0x1002},
          {"C", 0x1082},
          {"M", 0x1042},
          {"/BLK/", 0x46},
          {"E", 0xF},
          {"NC", 0x1000},
          {"T", 0x7},
          {"TL", 0x1082},
          {"TA", 0x1002}}},
        {"-automatic",
         {{"L", 0x1080},
          {"SV", 0x1082},
          {"ARR", 0x1000},
          {"C", 0x1880},
          {"M", 0x1042},
          {"TL", 0x1082},
          {"TA", 0x1002}}},
        {"-save", {{"L", 0x1082}, {"ARR", 0x1002}, {"C", 0x1082}, {"D", 0x1000}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        // Without this test nothing would change for an empty string, but a string with several
        // options has to reach the compiler as separate words.
        if (*c.options) {
            std::istringstream in(c.options);
            for (std::string w; in >> w;) args.push_back(w);
        }
        std::map<std::string, uint32_t> found = Attributes(kDeclarations, args);
        for (const auto& [name, bits] : c.expected) {
            // The name is looked up with count first, because operator[] below would quietly add a
            // missing name with the value 0.
            ASSERT_TRUE(found.count(name)) << c.options << " " << name;
            EXPECT_EQ(found[name], bits)
                << c.options << " " << name << std::hex << " 0x" << found[name];
        }
    }
}

TEST(HostAuxInfo, EveryRequest) {
    const char source[] =
        "      PROGRAM P\n"
        "      INCLUDE 'inc.fi'\n"
        "      COMMON /CB/ X\n"
        "      EXTERNAL F\n"
        "      X = 1.0\n"
        "      END\n";
    // The hook only records answers, and the expectations follow after the compilation. Texts are
    // copied into strings, so nothing here depends on how long the compiler keeps its own storage.
    std::map<std::string, std::string> texts;
    std::map<std::string, HostValue> numbers;
    std::vector<std::string> startup, libraries, dependencies;
    // In -fo the star stands for the source's base name, so f.for gives out\f.obj. The -dependency
    // option is what makes the dependency list below non-empty.
    CompileWithHook(source, {"-libinfo", "-dependency", "-fpr", "-ot", "-fo=out\\*.obj"}, [&] {
        auto text = [](HostValue h, HostAuxRequest r) {
            // A null answer becomes "(none)" so that it stays distinct from an empty text: the two
            // group names are expected to be empty, while the COMMON name for 3 is expected to be
            // null.
            const char* t = HostAuxText(h, r);
            return std::string(t ? t : "(none)");
        };
        texts["object"] = text(0, HostAuxRequest::ObjectFileName);
        texts["source"] = text(0, HostAuxRequest::SourceFilePath);
        texts["language"] = text(0, HostAuxRequest::LanguageName);
        texts["code group"] = text(0, HostAuxRequest::CodeGroupName);
        texts["data group"] = text(0, HostAuxRequest::DataGroupName);
        texts["common 4"] = text(4, HostAuxRequest::CommonClassName);
        texts["common 3"] = text(3, HostAuxRequest::CommonClassName);
        numbers["7"] = HostAuxInfo(0, HostAuxRequest::Request7);
        numbers["fpu"] = HostAuxInfo(0, HostAuxRequest::FpuRegisterCount);
        numbers["float"] = HostAuxInfo(0, HostAuxRequest::UsesFloatingPoint);
        numbers["99"] = HostAuxInfo(0, static_cast<HostAuxRequest>(99));
        const uint8_t* align =
            HostValuePointer<const uint8_t>(HostAuxInfo(0, HostAuxRequest::CodeAlignment));
        // The first byte is recorded as a count and the byte after it as the first alignment; 2
        // and 4 are expected under -ot.
        numbers["align count"] = align[0];
        numbers["align 1"] = align[1];
        // The Next requests share one protocol: 0 asks for the first entry, each answer is handed
        // back to get the one after it, and 0 ends the list. The libraries and dependencies below
        // are walked the same way.
        for (HostValue code = HostAuxInfo(0, HostAuxRequest::NextStartupCode); code != 0;
             code = HostAuxInfo(code, HostAuxRequest::NextStartupCode))
            startup.push_back(text(code, HostAuxRequest::StartupName));
        for (HostValue e = HostAuxInfo(0, HostAuxRequest::NextLibrary); e != 0;
             e = HostAuxInfo(e, HostAuxRequest::NextLibrary))
            libraries.push_back(text(e, HostAuxRequest::LibraryText));
        for (HostValue e = HostAuxInfo(0, HostAuxRequest::NextDependency); e != 0;
             e = HostAuxInfo(e, HostAuxRequest::NextDependency)) {
            std::string path = text(e, HostAuxRequest::DependencyName);
            // Only the last part of the path is kept, since the scratch directory is not known to
            // the expectations.
            dependencies.push_back(path.substr(path.find_last_of('/') + 1));
            EXPECT_NE(
                *HostValuePointer<const uint32_t>(HostAuxInfo(e, HostAuxRequest::DependencyTime)),
                0u);
        }
        // The main program's aux record and its call-class word.
        SymbolEntry* unit = UnitSymbol();
        HostValue aux = HostAuxInfo(UnitSymbolRef(unit), HostAuxRequest::SymbolAux);
        // The comparison is by identity: the main program must be given the shared record
        // MainProgramAux itself, not one with equal contents.
        numbers["main aux"] = aux == HostValueOf(&MainProgramAux);
        numbers["call class"] = *HostAuxCallClass(aux);
        numbers["parms"] = HostAuxRegisterSet(aux, HostAuxRequest::ParmRegisters)[0];
        numbers["struct"] = *HostAuxRegisterSet(aux, HostAuxRequest::StructReturnRegisters);
        numbers["code"] = HostAuxInfo(aux, HostAuxRequest::InlineCode);
    });
    EXPECT_EQ(texts["object"], "out\\f.obj");
    EXPECT_EQ(texts["source"].substr(texts["source"].find_last_of('/')), "/f.for");
    EXPECT_EQ(texts["language"], "FORTRAN");
    EXPECT_EQ(texts["code group"], "");
    EXPECT_EQ(texts["data group"], "");
    EXPECT_EQ(texts["common 4"], "CB");
    EXPECT_EQ(texts["common 3"], "(none)");
    EXPECT_EQ(numbers["7"], 9u);
    EXPECT_EQ(numbers["fpu"], 4u);
    EXPECT_EQ(numbers["float"], 0u);
    EXPECT_EQ(numbers["99"], 0u);
    EXPECT_EQ(numbers["align count"], 2u);
    EXPECT_EQ(numbers["align 1"], 4u);
    EXPECT_EQ(numbers["main aux"], 1u);
    EXPECT_EQ(numbers["call class"], 0x1u);
    EXPECT_EQ(numbers["parms"], REG_EAX | REG_EBX | REG_ECX | REG_EDX);
    EXPECT_EQ(numbers["struct"], REG_ESI);
    EXPECT_EQ(numbers["code"], 0u);
    // A main program with FPI (the default) and FPR, floating point used
    // (request 38 above); the EXTERNAL F is defined nowhere in the file.
    EXPECT_EQ(startup, (std::vector<std::string>{"_cstart_", "__old_8087", "__init_387_emulator",
                                                 "__init_english", "__init_error", "F"}));
    EXPECT_EQ(libraries, (std::vector<std::string>{"1frtl7", "1mlib387r", "1crtl3r", "1fpe387"}));
    EXPECT_EQ(dependencies, std::vector<std::string>{"inc.fi"});
}

TEST(HostAuxInfo, DependenciesOnlyWithTheOption) {
    const char source[] = "      INCLUDE 'inc.fi'\n      END\n";
    // Starts at 1 so that the 0 expected below proves both that the hook ran and that the list is
    // empty.
    HostValue first = 1;
    CompileWithHook(source, {"-nodependency"},
                    [&] { first = HostAuxInfo(0, HostAuxRequest::NextDependency); });
    EXPECT_EQ(first, 0u);
}

TEST(HostMessage, Kinds) {
    std::string out = CompileWithHook("      END\n", {}, [] {
        HostMessageText(HostMessageKind::Error, "aux offset used with register symbol");
        HostMessage(HostMessageKind::ParmIncompatible, 2);
        HostMessage(HostMessageKind::InternalError, 77);
        SymbolEntry* unit = UnitSymbol();
        HostMessage(HostMessageKind::LowMemoryRoutine, UnitSymbolRef(unit));
        // The repeat for the same symbol is deliberate in effect: the list expected below holds no
        // code twice, so this call must not add a second one.
        HostMessage(HostMessageKind::LowMemoryRoutine, UnitSymbolRef(unit));
        HostMessage(HostMessageKind::BadReturnRegister, UnitSymbolRef(unit));
        HostMessage(HostMessageKind::IllegalModify, UnitSymbolRef(unit));
        HostMessage(HostMessageKind::SegmentOverrideDropped, UnitSymbolRef(unit));
        // This kind carries a number for the compiler and not a message to show. It adds no code
        // to the list, and the value must arrive in CodeSize.
        HostMessage(HostMessageKind::CodeSize, 1234);
    });
    // The comparison covers order as well as content, so the codes have to appear in the sequence
    // of the calls above.
    EXPECT_EQ(MessageCodes(out),
              (std::vector<std::string>{"CP-07", "CP-02", "CP-05", "CP-04", "CP-03", "CP-06"}))
        << out;
    EXPECT_EQ(CodeSize, 1234u);
}
