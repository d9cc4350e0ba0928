// List-directed and NAMELIST transfer against gfortran: the same values
// written, and the same input read, by a gfortran program and by calls of
// our library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>

#include "frontend/format_compiler.h"
#include "support/front_end_fixture.h"
#include "support/run_program.h"
#include "tests/runtime/runtime_test_support.h"

namespace {

// Two Fortran programs run under gfortran while C++ code makes the matching library calls, and the
// two output texts must be equal byte for byte. Group builds the bytes that describe a NAMELIST
// group, and the fixture's fields stand for the variables of the first program. A statement sets
// its unit, then its format or group if it has one, and only then calls IORead or IOWrite; item
// calls follow. Variables keep their values from one statement to the next, so the C++ calls must
// stay in the order of the Fortran statements.
const char kProgram[] = R"(      PROGRAM LIST
      INTEGER*1 I1
      INTEGER*2 I2
      INTEGER I, IA(3)
      REAL X, XA(2), ZR
      DOUBLE PRECISION D
      COMPLEX C
      DOUBLE COMPLEX Z
      LOGICAL L
      CHARACTER*5 S, SA(2)
      NAMELIST /NL/ I, IA, I2, X, XA, D, C, L, S, SA
      I1 = -5
      I2 = 300
      I = 42
      IA(1) = 1
      IA(2) = -2
      IA(3) = 300
      X = 1.5
      XA(1) = 1E10
      XA(2) = -0.25
      D = 1D0 / 3D0
      C = (1.0, -1.0)
      Z = (2D0, 3D0)
      L = .TRUE.
      S = 'A"B'
      SA(1) = 'XY'
      SA(2) = 'Z'
      ZR = 0
      ZR = -ZR
      PRINT *, I1, I2, I, X, D, C, Z, L, 'AB', 'CD', S, 7
      PRINT *, 1E-30, -1E30, 1D-300, 123456789012.0D0, 0.1D0, 0.0, ZR
      PRINT *, 9.99999E8, 1E9, 0.1, 0.09999999, 100.0, 1D17, 1D16
      PRINT *, (1E-3, 1E20), (0.1, -1E-30), (1D-3, -3.25D-5),
     1         (1D16, 1D17)
      PRINT *
      WRITE (6, NL)
      OPEN (10, FILE='in.dat', STATUS='OLD')
      READ (10, *) I, X, D, S, L, C
      WRITE (6, 100) I, X, D, S, L, C
      READ (10, *) IA, XA
      WRITE (6, 101) IA, XA
      READ (10, *) I, S
      WRITE (6, 102) I, S
      READ (10, *) I2, I1, L, S
      WRITE (6, 103) I2, I1, L, S
      READ (10, *) I, X
      WRITE (6, 104) I, X
      READ (10, *) IA, S, SA
      WRITE (6, 105) IA, S, SA
      READ (10, *) L, I
      WRITE (6, 106) L, I
      READ (10, NL)
      WRITE (6, NL)
  100 FORMAT (I12, Z9, Z17, 1X, A, L2, 2Z9)
  101 FORMAT (3I12, 2Z9)
  102 FORMAT (I12, 1X, A)
  103 FORMAT (2I12, L2, 1X, A)
  104 FORMAT (I12, Z9)
  105 FORMAT (3I12, 3(1X, A))
  106 FORMAT (L2, I12)
      END
)";

// One READ consumes each line, except that the quoted 'AB ... CD' runs over two, giving S =
// 'ABCD'. Null values (",,", a leading comma, "1*") and "/" leave variables as they were, so a
// wrong result in one statement can show up again in a later one.
const char kInput[] =
    "  12, 3.5  -2.5D1 'it''s' .TRUE. (1.5, -2)\n"
    "2*7 ,, 1.5E2 /\n"
    "5 'AB\n"
    "CD'\n"
    "-3 4 F XYZ\n"
    ", 2.5\n"
    "  , 5 ,6 2*'QR' LAST\n"
    "t 1*\n"
    "&NL I=99, XA(2)=150, S='Q', L=F, IA=3*8 /\n";

// A NAMELIST group's data as the compiler lays it out.
struct Group {
    std::vector<uint8_t> bytes;
    explicit Group(const std::string& name) { Name(name); }
    // A length byte, then the characters without a terminator: "NL" becomes 02 4E 4C. The length
    // must fit in one byte.
    void Name(const std::string& n) {
        bytes.push_back(uint8_t(n.size()));
        // Byte by byte: GCC 12 at -O3 sees a false out-of-bounds copy in
        // the range insert.
        for (char c : n) bytes.push_back(static_cast<uint8_t>(c));
    }
    // A count of 0 means a scalar, which has no shape. The type byte holds the type in its high
    // half and the number of dimensions in its low half, so Member("IA", 5, 3) writes 02 'I' 'A'
    // 51, then 3, 1, 3 as four-byte numbers. Only a CHARACTER array (type 12) adds its element
    // length.
    void Member(const std::string& n, int type, uint32_t count = 0, uint32_t length = 0) {
        Name(n);
        bytes.push_back(uint8_t(type << 4 | (count ? 1 : 0)));
        auto put = [&](uint32_t v) {
            for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(v >> (8 * k)));
        };
        if (count) {
            put(count);
            put(1);
            put(count);
            if (type == 12) put(length);
        }
        // A pointer-sized slot that the parser steps over; the addresses come from the array given
        // to SetNml.
        bytes.insert(bytes.end(), sizeof(void*), 0);
    }
    // The zero stands where the next name's length would be and so ends the list; call this once,
    // after the last Member.
    const uint8_t* Finish() {
        bytes.push_back(0);
        return bytes.data();
    }
};

class ListDirected : public FrontEndTest {
  protected:
    int8_t i1 = -5;
    int16_t i2 = 300;
    int32_t i = 42, ia[3] = {1, -2, 300}, l = 1;
    float x = 1.5f, xa[2] = {1e10f, -0.25f}, c[2] = {1.0f, -1.0f};
    double d = 1.0 / 3.0;
    // Blank-padded to the Fortran lengths: 5 for S, two elements of 5 for SA. s must be declared
    // before ds, which is initialised from it.
    std::string s = "A\"B  ", sa = "XY   Z    ";
    CharDescriptor ds = Desc(s);
    Group group{"NL"};
    // Keeps encoded formats alive for the statements that use them. When the outer vector grows,
    // the inner ones are moved, so pointers returned by Fmt stay valid.
    std::vector<std::vector<uint8_t>> formats_;

    const uint8_t* Fmt(const char* text) {
        formats_.emplace_back();
        EncodeFormat({text, std::strlen(text), 0, true}, &formats_.back());
        return formats_.back().data();
    }
    void Namelist(bool read) {
        // The order must match the Member calls in Run, since data and descriptions are paired by
        // index. S goes by descriptor because the group holds no length for a scalar; SA goes by
        // plain address.
        void* members[] = {&i, ia, &i2, &x, xa, &d, c, &l, &ds, sa.data()};
        SetUnit(read ? 10 : 20);
        SetNml(group.bytes.data(), members);
        read ? IORead() : IOWrite();
    }
    void Print(std::initializer_list<std::function<void()>> items) {
        SetUnit(20);
        IOWrite();
        for (auto& item : items) item();
        EndIO();
    }

    std::string Run(const std::string& dir) {
        for (auto [n, t, count, len] :
             std::initializer_list<std::tuple<const char*, int, uint32_t, uint32_t>>{
                 {"I", 5, 0, 0},
                 {"IA", 5, 3, 0},
                 {"I2", 4, 0, 0},
                 {"X", 6, 0, 0},
                 {"XA", 6, 2, 0},
                 {"D", 7, 0, 0},
                 {"C", 9, 0, 0},
                 {"L", 2, 0, 0},
                 {"S", 12, 0, 0},
                 {"SA", 12, 2, 5}})
            group.Member(n, t, count, len);
        group.Finish();
        EXPECT_EQ(OpenUnit(20, dir + "/ours.txt", {"STATUS", "REPLACE"}), 0);
        std::string ab = "AB", cd = "CD";
        CharDescriptor dab = Desc(ab), dcd = Desc(cd);
        Print({[&] { OutINT1(i1); }, [&] { OutINT2(i2); }, [&] { OutINT4(i); }, [&] { OutREAL(x); },
               [&] { OutDBLE(d); }, [&] { OutCPLX(c[0], c[1]); }, [&] { OutDBCX(2.0, 3.0); },
               [&] { OutLOG4(l); }, [&] { OutCHAR(&dab); }, [&] { OutCHAR(&dcd); },
               [&] { OutCHAR(&ds); }, [&] { OutINT4(7); }});
        // ZR in the program is zero negated at run time, matched here by -0.0f.
        Print({[] { OutREAL(1e-30f); }, [] { OutREAL(-1e30f); }, [] { OutDBLE(1e-300); },
               [] { OutDBLE(123456789012.0); }, [] { OutDBLE(0.1); }, [] { OutREAL(0.0f); },
               [] { OutREAL(-0.0f); }});
        // These values lie around the limits where gfortran changes from fixed to exponent form:
        // 0.1 below, and above 1E9 for REAL and 1D17 for DOUBLE PRECISION.
        Print({[] { OutREAL(9.99999e8f); }, [] { OutREAL(1e9f); }, [] { OutREAL(0.1f); },
               [] { OutREAL(0.09999999f); }, [] { OutREAL(100.0f); }, [] { OutDBLE(1e17); },
               [] { OutDBLE(1e16); }});
        Print({[] { OutCPLX(1e-3f, 1e20f); }, [] { OutCPLX(0.1f, -1e-30f); },
               [] { OutDBCX(1e-3, -3.25e-5); }, [] { OutDBCX(1e16, 1e17); }});
        Print({});
        Namelist(false);
        EndIO();
        EXPECT_EQ(OpenUnit(10, dir + "/in.dat", {"STATUS", "OLD"}), 0);
        auto read = [&](std::initializer_list<std::function<void()>> items) {
            SetUnit(10);
            EXPECT_EQ(IORead(), 0);
            for (auto& item : items) item();
            EndIO();
        };
        // REAL values are shown under Z, so their bits are compared and no decimal rounding can
        // hide a difference: 3.5 prints as 40600000.
        auto show = [&](const char* format, std::initializer_list<std::function<void()>> items) {
            SetUnit(20);
            SetFmt(Fmt(format));
            IOWrite();
            for (auto& item : items) item();
            EndIO();
        };
        read({[&] { InpINT4(&i); }, [&] { InpREAL(&x); }, [&] { InpDBLE(&d); },
              [&] { InpCHAR(&ds); }, [&] { InpLOG4(&l); }, [&] { InpCPLX(c); }});
        show("(I12, Z9, Z17, 1X, A, L2, 2Z9)",
             {[&] { OutINT4(i); }, [&] { OutREAL(x); }, [&] { OutDBLE(d); }, [&] { OutCHAR(&ds); },
              [&] { OutLOG4(l); }, [&] { OutCPLX(c[0], c[1]); }});
        // "2*7 ,, 1.5E2 /" gives IA = 7, 7 and leaves IA(3) at 300; XA(1) becomes 150, and the
        // slash leaves XA(2) at -0.25.
        read({[&] { InpArr(5, 3, ia); }, [&] { InpArr(6, 2, xa); }});
        show("(3I12, 2Z9)", {[&] { PrtArr(5, 3, ia); }, [&] { PrtArr(6, 2, xa); }});
        read({[&] { InpINT4(&i); }, [&] { InpCHAR(&ds); }});
        show("(I12, 1X, A)", {[&] { OutINT4(i); }, [&] { OutCHAR(&ds); }});
        read({[&] { InpINT2(&i2); }, [&] { InpINT1(&i1); }, [&] { InpLOG4(&l); },
              [&] { InpCHAR(&ds); }});
        show("(2I12, L2, 1X, A)", {[&] { OutINT4(i2); }, [&] { OutINT4(i1); }, [&] { OutLOG4(l); },
                                   [&] { OutCHAR(&ds); }});
        read({[&] { InpINT4(&i); }, [&] { InpREAL(&x); }});
        show("(I12, Z9)", {[&] { OutINT4(i); }, [&] { OutREAL(x); }});
        // The repeat in 2*'QR' spans two item calls: it fills S and then SA(1), and LAST goes to
        // SA(2). IA(1) is null and stays 7.
        read(
            {[&] { InpArr(5, 3, ia); }, [&] { InpCHAR(&ds); }, [&] { InpChArr(5, 2, sa.data()); }});
        show("(3I12, 3(1X, A))", {[&] { PrtArr(5, 3, ia); }, [&] { OutCHAR(&ds); },
                                  [&] { PrtChArr(5, 2, sa.data()); }});
        read({[&] { InpLOG4(&l); }, [&] { InpINT4(&i); }});
        show("(L2, I12)", {[&] { OutLOG4(l); }, [&] { OutINT4(i); }});
        Namelist(true);
        EndIO();
        // Writes the whole group, so members that the input did not name are checked for being
        // unchanged too.
        Namelist(false);
        EndIO();
        CloseUnit(10);
        CloseUnit(20);
        return ReadTextFile(dir + "/ours.txt");
    }
};

TEST_F(ListDirected, GfortranAgrees) {
#ifndef GFORTRAN_PATH
    GTEST_SKIP() << "gfortran not found";
#else
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/in.dat", kInput);
    std::string theirs;
    ASSERT_TRUE(RunGfortran(dir, "list", kProgram, &theirs)) << theirs;
    EXPECT_EQ(Run(dir), theirs);
#endif
}

}  // namespace

namespace {

// NAMELIST input as gfortran takes it: other groups and text before the
// group skipped, names in any case, an element subscript, "/" inside a
// quoted value, "$NAME ... &END".
const char kNamelistProgram[] = R"(      PROGRAM NLREAD
      INTEGER I, IA(3)
      CHARACTER*6 S
      NAMELIST /NL/ I, IA, S
      I = 0
      IA(1) = 0
      IA(2) = 0
      IA(3) = 0
      S = 'XXXXXX'
      OPEN (10, FILE='nr.dat')
      READ (10, NL)
      WRITE (6, NL)
      READ (10, NL)
      WRITE (6, NL)
      END
)";

// The first READ gives I = 5, IA = 0, 7, 8 and S = 'a/b'. The second changes only IA, to 3, 3, 8.
const char kNamelistInput[] =
    " some text\n&OTHER X=1 /\n&nl i = 5, ia(2) = 7 8, s=\"a/b\" /\n $NL IA = 2*3 &END\n";

TEST(NamelistInput, GfortranAgrees) {
#ifndef GFORTRAN_PATH
    GTEST_SKIP() << "gfortran not found";
#else
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/nr.dat", kNamelistInput);
    std::string theirs;
    ASSERT_TRUE(RunGfortran(dir, "nlread", kNamelistProgram, &theirs)) << theirs;
    Group group{"NL"};
    group.Member("I", 5);
    group.Member("IA", 5, 3);
    group.Member("S", 12);
    group.Finish();
    // The same starting values as in the program, because elements that no input sets are written
    // out as well.
    int32_t i = 0, ia[3] = {0, 0, 0};
    std::string s = "XXXXXX";
    CharDescriptor ds = Desc(s);
    void* members[] = {&i, ia, &ds};
    ASSERT_EQ(OpenUnit(10, dir + "/nr.dat"), 0);
    ASSERT_EQ(OpenUnit(20, dir + "/ours.txt", {"STATUS", "REPLACE"}), 0);
    // Writing after each read shows the state between the two groups, not just the final one.
    for (int k = 0; k < 2; ++k) {
        SetUnit(10);
        SetNml(group.bytes.data(), members);
        ASSERT_EQ(IORead(), 0);
        SetUnit(20);
        SetNml(group.bytes.data(), members);
        ASSERT_EQ(IOWrite(), 0);
    }
    CloseUnit(10);
    CloseUnit(20);
    EXPECT_EQ(ReadTextFile(dir + "/ours.txt"), theirs);
#endif
}

}  // namespace
