// Files against gfortran: the same sequence of file statements by a
// gfortran program and by calls of our library; what each reads back and
// INQUIRE answers, and the bytes of every file written, must agree.
#include <dirent.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frontend/format_compiler.h"
#include "support/front_end_fixture.h"
#include "support/run_program.h"
#include "tests/runtime/runtime_test_support.h"

namespace {

// Runs one sequence of file operations twice, as a Fortran program built by gfortran and as direct
// calls of the runtime in Run, then requires the same printed lines, file bytes and cleanup. Each
// WRITE to unit 6 has its Show call in Run, so a change on one side needs its counterpart on the
// other. State carries through the whole sequence: unit 11 stays open almost to the end, and where
// one step leaves it decides what a later read returns.
const char kProgram[] = R"(      PROGRAM FILES
      INTEGER A, B, C, IOS, N, K, I2, J
      REAL X, X2
      DOUBLE PRECISION D, D2
      LOGICAL OP, EX, NMD
      CHARACTER*12 NAM, ACC, SEQ, DIR, FRM, FMD, UNF, BLK
      CHARACTER*10 BUF(3)
      CHARACTER*4 S4
      OPEN (11, FILE='seq.txt', STATUS='REPLACE')
      WRITE (11, '(I3)') 1
      WRITE (11, '(I3)') 2
      WRITE (11, '(I3)') 3
      REWIND 11
      READ (11, '(I3)') A
      READ (11, '(I3)') B
      READ (11, '(I3)') C
      WRITE (6, '(A,3I4)') 'SEQ', A, B, C
      BACKSPACE 11
      BACKSPACE 11
      READ (11, '(I3)') B
      WRITE (6, '(A,I4)') 'BACK', B
      READ (11, '(I3)') C
      READ (11, '(I3)', IOSTAT=IOS) C
      WRITE (6, '(A,L2)') 'EOF', IOS .LT. 0
      REWIND 11
      READ (11, '(I3)') A
      ENDFILE 11
      REWIND 11
      READ (11, '(I3)') A
      READ (11, '(I3)', END=50) B
      WRITE (6, '(A)') 'NO END'
   50 WRITE (6, '(A,I4)') 'END', A
      BACKSPACE 11
      WRITE (11, '(I3)') 9
      REWIND 11
      READ (11, '(I3)') A, B
      WRITE (6, '(A,2I4)') 'AFTER', A, B
      READ (11, '(I3)', IOSTAT=IOS) C
      WRITE (6, '(A,L2)') 'EOF2', IOS .LT. 0
      OPEN (12, FILE='unf.bin', FORM='UNFORMATTED', STATUS='REPLACE')
      WRITE (12) 5, 1.5, 2.5D0
      WRITE (12) 'ABCD', 7
      BACKSPACE 12
      BACKSPACE 12
      READ (12) I2, X2, D2
      READ (12) S4, J
      WRITE (6, '(A,I4,F5.1,F5.1,1X,A,I3)') 'UNF', I2, X2, D2, S4, J
      OPEN (13, FILE='dir.bin', ACCESS='DIRECT', RECL=8,
     +      FORM='UNFORMATTED')
      WRITE (13, REC=3) 3, 30
      WRITE (13, REC=1) 1, 10
      READ (13, REC=3) A, B
      INQUIRE (13, NEXTREC=N)
      WRITE (6, '(A,3I4)') 'DIR', A, B, N
      OPEN (14, FILE='dirf.txt', ACCESS='DIRECT', RECL=6,
     +      FORM='FORMATTED')
      WRITE (14, '(I6)', REC=2) 22
      WRITE (14, '(I6)', REC=1) 11
      READ (14, '(I6)', REC=2) K
      WRITE (6, '(A,I4)') 'DIRF', K
      INQUIRE (11, OPENED=OP, NUMBER=N, NAMED=NMD, NAME=NAM,
     +  ACCESS=ACC, SEQUENTIAL=SEQ, DIRECT=DIR, FORM=FRM,
     +  FORMATTED=FMD, UNFORMATTED=UNF, BLANK=BLK)
      WRITE (6, '(A,L2,I4,L2,8(1X,A))') 'INQ', OP, N, NMD, NAM, ACC,
     +  SEQ, DIR, FRM, FMD, UNF, BLK
      INQUIRE (13, ACCESS=ACC, DIRECT=DIR, FORM=FRM, RECL=N)
      WRITE (6, '(A,3(1X,A),I4)') 'INQD', ACC, DIR, FRM, N
      INQUIRE (FILE='seq.txt', EXIST=EX, OPENED=OP, NUMBER=N)
      WRITE (6, '(A,2L2,I4)') 'INQF', EX, OP, N
      INQUIRE (FILE='none.txt', EXIST=EX, OPENED=OP)
      WRITE (6, '(A,2L2)') 'INQN', EX, OP
      INQUIRE (UNIT=99, OPENED=OP)
      WRITE (6, '(A,L2)') 'INQU', OP
      OPEN (15, STATUS='SCRATCH')
      WRITE (15, '(A)') 'SCRATCH'
      REWIND 15
      READ (15, '(A)') S4
      WRITE (6, '(A,1X,A)') 'SCR', S4
      WRITE (BUF, '(I4/I4)') 1, 2
      READ (BUF(2), '(I4)') K
      WRITE (BUF(3), '(A,I2)') 'X=', K
      WRITE (6, '(A,3(1H[,A,1H]))') 'INT', BUF
      READ (11, '(I3)', IOSTAT=IOS) A
      WRITE (6, '(A,L2)') 'AFTER END', IOS .GT. 0
      OPEN (17, FILE='trunc.txt', STATUS='REPLACE')
      WRITE (17, '(A)') '1 2'
      WRITE (17, '(A)') '3 4'
      WRITE (17, '(A)') 'X'
      CLOSE (17)
      OPEN (17, FILE='trunc.txt', BLANK='ZERO')
      READ (17, '(I3)') K
      WRITE (6, '(A,I6)') 'BZ', K
      REWIND 17
      WRITE (17, '(A)') '5 6'
      CLOSE (17)
      OPEN (17, FILE='trunc.txt', ACCESS='APPEND')
      WRITE (17, '(A)') 'LAST'
      CLOSE (17)
      OPEN (17, FILE='trunc.txt', STATUS='OLD', BLANK='ZERO')
      READ (17, '(I3)') K
      WRITE (6, '(A,I6)') 'BZ', K
      CLOSE (17)
      OPEN (18, FILE='dollar.txt', STATUS='REPLACE')
      WRITE (18, '(A,$)') 'ABC'
      WRITE (18, '(A,$)') 'DEF'
      WRITE (18, '(A)') 'GHI'
      WRITE (18, '(A,$)') 'JKL'
      CLOSE (18)
      CLOSE (14, STATUS='DELETE')
      CLOSE (11)
      END
)";

// Our side of the program, line for line.
class Files : public FrontEndTest {
  protected:
    // Owns the encoded formats, because SetFmt gets only a pointer and the codes are read while
    // items are transferred. When the outer vector grows it moves the inner ones, which keep their
    // heap buffers, so pointers handed out earlier stay valid.
    std::vector<std::vector<uint8_t>> formats_;
    // The lines shown so far, each with its newline, compared as one string with what gfortran's
    // program printed.
    std::string shown_;

    const uint8_t* Fmt(const char* text) {
        formats_.emplace_back();
        EncodeFormat({text, std::strlen(text), 0, false}, &formats_.back());
        return formats_.back().data();
    }
    // In the attribute, the implicit this is argument 1, so fmt is 2 and the checked values start
    // at 3. A line is cut at 511 characters.
    void Show(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        shown_ += buf;
        shown_ += "\n";
    }
    // Two characters wide, to match the L2 descriptor on the Fortran side.
    static const char* L(bool v) { return v ? " T" : " F"; }
    // One statement is a series of calls: the Set routines give its specifiers, IOWrite starts it,
    // an Out call passes each item and EndIO finishes it.
    void WriteI3(int32_t unit, int32_t v) {
        SetUnit(unit);
        SetFmt(Fmt("(I3)"));
        IOWrite();
        OutINT4(v);
        EndIO();
    }
    // The text is taken by value, so the descriptor points at a local copy that lives until EndIO
    // has run.
    void WriteLine(int32_t unit, std::string text, const char* format = "(A)") {
        CharDescriptor d = Desc(text);
        SetUnit(unit);
        SetFmt(Fmt(format));
        IOWrite();
        OutCHAR(&d);
        EndIO();
    }
    // Returns the status of IORead. The item is transferred only on zero, so *v keeps its old
    // value otherwise. After a nonzero status EndIO is still called when there is no ios, and
    // skipped when there is one.
    int32_t ReadI3(int32_t unit, int32_t* v, int32_t* ios = nullptr, bool end = false) {
        SetUnit(unit);
        SetFmt(Fmt("(I3)"));
        if (ios) SetIOS(ios);
        if (end) SetEnd();
        int32_t status = IORead();
        if (status == 0) InpINT4(v);
        if (status == 0 || !ios) EndIO();
        return status;
    }
    // The routine number picks the statement: 39 is BACKSPACE, 40 is ENDFILE and any other value,
    // 41 in the calls below, is REWIND.
    int32_t Position(int routine, int32_t unit) {
        SetUnit(unit);
        int32_t s = routine == 39 ? IOBack() : routine == 40 ? IOEndf() : IORew();
        EndIO();
        return s;
    }

    // A failing ASSERT_EQ returns from Run alone; the test body then goes on to restore TMPDIR and
    // compare what was shown up to that point.
    void Run(const std::string& dir) {
        int32_t a = 0, b = 0, c = 0, ios = 0, n = 0, k = 0, i2 = 0, j = 0, op = 0, ex = 0, nmd = 0;
        ASSERT_EQ(OpenUnit(11, dir + "/seq.txt", {"STATUS", "REPLACE"}), 0);
        WriteI3(11, 1);
        WriteI3(11, 2);
        WriteI3(11, 3);
        Position(41, 11);
        ReadI3(11, &a);
        ReadI3(11, &b);
        ReadI3(11, &c);
        Show("SEQ%4d%4d%4d", a, b, c);
        // Three records have been read, so two BACKSPACEs put the unit before record 2 and b
        // becomes 2 again.
        Position(39, 11);
        Position(39, 11);
        ReadI3(11, &b);
        Show("BACK%4d", b);
        ReadI3(11, &c);
        // Record 3 was the last, so this read meets the end of the file: ios turns negative and c
        // is not stored.
        ReadI3(11, &c, &ios);
        Show("EOF%s", L(ios < 0));
        Position(41, 11);
        ReadI3(11, &a);
        // ENDFILE after record 1 cuts off records 2 and 3, so after the rewind one read succeeds
        // and the next meets the end.
        Position(40, 11);
        Position(41, 11);
        ReadI3(11, &a);
        // The negative status stands for the jump to label 50, which on the Fortran side passes
        // over the NO END line.
        if (ReadI3(11, &b, nullptr, true) >= 0) Show("NO END");
        Show("END%4d", a);
        // The unit stands after the endfile record. BACKSPACE steps back over that alone, so 9 is
        // written as record 2 behind the 1.
        Position(39, 11);
        WriteI3(11, 9);
        Position(41, 11);
        // Two items meet a format with one data descriptor. The second makes the format revert,
        // which starts the next record, so a is 1 and b is 9.
        SetUnit(11);
        SetFmt(Fmt("(I3)"));
        IORead();
        InpINT4(&a);
        InpINT4(&b);
        EndIO();
        Show("AFTER%4d%4d", a, b);
        ReadI3(11, &c, &ios);
        Show("EOF2%s", L(ios < 0));

        ASSERT_EQ(OpenUnit(12, dir + "/unf.bin", {"FORM", "UNFORMATTED", "STATUS", "REPLACE"}), 0);
        std::string abcd = "ABCD", s4 = "    ";
        CharDescriptor dabcd = Desc(abcd), ds4 = Desc(s4);
        SetUnit(12);
        SetNoFmt();
        IOWrite();
        OutINT4(5);
        OutREAL(1.5f);
        OutDBLE(2.5);
        EndIO();
        SetUnit(12);
        SetNoFmt();
        IOWrite();
        OutCHAR(&dabcd);
        OutINT4(7);
        EndIO();
        // One BACKSPACE for each unformatted record, which brings the unit back to the first.
        Position(39, 12);
        Position(39, 12);
        float x2 = 0;
        double d2 = 0;
        SetUnit(12);
        SetNoFmt();
        IORead();
        InpINT4(&i2);
        InpREAL(&x2);
        InpDBLE(&d2);
        EndIO();
        SetUnit(12);
        SetNoFmt();
        IORead();
        InpCHAR(&ds4);
        InpINT4(&j);
        EndIO();
        Show("UNF%4d%5.1f%5.1f %s%3d", i2, x2, d2, s4.c_str(), j);

        // The record length of 8 bytes is exactly the two four-byte integers written to each
        // record.
        ASSERT_EQ(OpenUnit(13, dir + "/dir.bin", {"ACCESS", "DIRECT", "FORM", "UNFORMATTED"}, 8),
                  0);
        // Record 3 goes first, at byte offset 16, and record 2 is never written, so the later byte
        // comparison also covers the gap at offsets 8 to 15.
        for (int32_t r : {3, 1}) {
            SetUnit(13);
            SetRec(r);
            SetNoFmt();
            IOWrite();
            OutINT4(r);
            OutINT4(r * 10);
            EndIO();
        }
        SetUnit(13);
        SetRec(3);
        SetNoFmt();
        IORead();
        InpINT4(&a);
        InpINT4(&b);
        EndIO();
        // NEXTREC= is one more than the record last transferred, so reading record 3 gives 4.
        SetUnit(13);
        SetNRec(&n);
        IOInq();
        EndIO();
        Show("DIR%4d%4d%4d", a, b, n);

        ASSERT_EQ(OpenUnit(14, dir + "/dirf.txt", {"ACCESS", "DIRECT", "FORM", "FORMATTED"}, 6), 0);
        for (int32_t r : {2, 1}) {
            SetUnit(14);
            SetFmt(Fmt("(I6)"));
            SetRec(r);
            IOWrite();
            OutINT4(r * 11);
            EndIO();
        }
        SetUnit(14);
        SetFmt(Fmt("(I6)"));
        SetRec(2);
        IORead();
        InpINT4(&k);
        EndIO();
        Show("DIRF%4d", k);

        // Twelve characters each, as the CHARACTER*12 variables have, because the padding blanks
        // are part of the printed line.
        std::string nam(12, ' '), acc(12, ' '), seq(12, ' '), dr(12, ' '), frm(12, ' '),
            fmd(12, ' '), unf(12, ' '), blk(12, ' ');
        CharDescriptor dn = Desc(nam), da = Desc(acc), dsq = Desc(seq), dd = Desc(dr),
                       df = Desc(frm), dfm = Desc(fmd), du = Desc(unf), db = Desc(blk);
        SetUnit(11);
        SetOpen(&op);
        SetNumb(&n);
        SetNmd(&nmd);
        SetName(&dn);
        SetAcc(&da);
        SetSeq(&dsq);
        SetDir(&dd);
        SetForm(&df);
        SetFmtd(&dfm);
        SetUnFmtd(&du);
        SetBlnk(&db);
        IOInq();
        EndIO();
        // NAME= is the name as opened: ours was opened by its full path.
        EXPECT_EQ(nam, (dir + "/seq.txt").substr(0, 12));
        // The names given to OPEN differ between the two sides, so the shown line uses the one the
        // Fortran program opened, padded to twelve characters.
        nam = std::string("seq.txt") + std::string(5, ' ');
        Show("INQ%s%4d%s %s %s %s %s %s %s %s %s", L(op), n, L(nmd), nam.c_str(), acc.c_str(),
             seq.c_str(), dr.c_str(), frm.c_str(), fmd.c_str(), unf.c_str(), blk.c_str());
        SetUnit(13);
        SetAcc(&da);
        SetDir(&dd);
        SetForm(&df);
        SetLen(&n);
        IOInq();
        EndIO();
        Show("INQD %s %s %s%4d", acc.c_str(), dr.c_str(), frm.c_str(), n);
        std::string seq_path = dir + "/seq.txt", none_path = dir + "/none.txt";
        CharDescriptor dseq = Desc(seq_path), dnone = Desc(none_path);
        SetFile(&dseq);
        SetExst(&ex);
        SetOpen(&op);
        SetNumb(&n);
        IOInq();
        EndIO();
        // Unit 11 still has seq.txt connected, so the inquiry by name finds it open and gives 11.
        Show("INQF%s%s%4d", L(ex), L(op), n);
        SetFile(&dnone);
        SetExst(&ex);
        SetOpen(&op);
        IOInq();
        EndIO();
        Show("INQN%s%s", L(ex), L(op));
        SetUnit(99);
        SetOpen(&op);
        IOInq();
        EndIO();
        Show("INQU%s", L(op));

        std::string scratch = "SCRATCH", empty;
        CharDescriptor dscr = Desc(scratch);
        // A scratch file is opened without a name, so this OPEN is spelled out with STATUS= alone.
        SetUnit(15);
        std::string st = "SCRATCH";
        CharDescriptor dst = Desc(st);
        SetStat(&dst);
        ASSERT_EQ(IOOpen(), 0);
        EndIO();
        SetUnit(15);
        SetFmt(Fmt("(A)"));
        IOWrite();
        OutCHAR(&dscr);
        EndIO();
        Position(41, 15);
        SetUnit(15);
        SetFmt(Fmt("(A)"));
        IORead();
        // A without a width takes the length of the item, so the four-character s4 receives SCRA.
        InpCHAR(&ds4);
        EndIO();
        Show("SCR %s", s4.c_str());

        // Three ten-character elements lie end to end, as in BUF(3). A question mark left in the
        // output would reveal a position that no write had filled.
        std::string buf(30, '?');
        CharDescriptor whole{buf.data(), 10}, second{buf.data() + 10, 10},
            third{buf.data() + 20, 10};
        // The descriptor covers one element and the count of 3 makes each element a record. The
        // slash moves from the first to the second; the third is written separately below.
        SetIntl(3, &whole);
        SetFmt(Fmt("(I4/I4)"));
        IOWrite();
        OutINT4(1);
        OutINT4(2);
        EndIO();
        SetIntl(1, &second);
        SetFmt(Fmt("(I4)"));
        IORead();
        InpINT4(&k);
        EndIO();
        std::string xeq = "X=";
        CharDescriptor dx = Desc(xeq);
        SetIntl(1, &third);
        SetFmt(Fmt("(A,I2)"));
        IOWrite();
        OutCHAR(&dx);
        OutINT4(k);
        EndIO();
        Show("INT[%s][%s][%s]", buf.substr(0, 10).c_str(), buf.substr(10, 10).c_str(),
             buf.substr(20, 10).c_str());
        // The last read of this unit already met the end of the file, so reading again is an error
        // with a positive ios, not a second end condition.
        ReadI3(11, &a, &ios);
        Show("AFTER END%s", L(ios > 0));
        std::string trunc = dir + "/trunc.txt";
        ASSERT_EQ(OpenUnit(17, trunc, {"STATUS", "REPLACE"}), 0);
        for (const char* line : {"1 2", "3 4", "X"}) WriteLine(17, line);
        CloseUnit(17);
        ASSERT_EQ(OpenUnit(17, trunc, {"BLANK", "ZERO"}), 0);
        ReadI3(17, &k);
        Show("BZ%6d", k);
        Position(41, 17);
        // A sequential write makes its record the last one, so the old lines go and the APPEND
        // below puts LAST directly after 5 6.
        WriteLine(17, "5 6");
        CloseUnit(17);
        ASSERT_EQ(OpenUnit(17, trunc, {"ACCESS", "APPEND"}), 0);
        WriteLine(17, "LAST");
        CloseUnit(17);
        ASSERT_EQ(OpenUnit(17, trunc, {"STATUS", "OLD", "BLANK", "ZERO"}), 0);
        ReadI3(17, &k);
        Show("BZ%6d", k);
        CloseUnit(17);
        ASSERT_EQ(OpenUnit(18, dir + "/dollar.txt", {"STATUS", "REPLACE"}), 0);
        // The $ descriptor holds back the line end, so ABC, DEF and GHI share one line. JKL is
        // still unfinished at the CLOSE, and the byte comparison covers how that record ends.
        for (const char* text : {"ABC", "DEF"}) WriteLine(18, text, "(A,$)");
        WriteLine(18, "GHI");
        WriteLine(18, "JKL", "(A,$)");
        CloseUnit(18);
        CloseUnit(14, "DELETE");
        CloseUnit(11);
        // Plays the part of the program's END: units 12, 13 and the scratch unit 15 are still open
        // here, and must be closed before the files and the temporary directory are examined.
        rt::CloseAllUnits();
    }
};

// What a directory holds, one name a line, sorted.
std::string Listing(const std::string& dir) {
    // Names that begin with a dot are left out, which also drops the . and .. entries. The order
    // readdir gives is not fixed, hence the sort.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += n + "\n";
    return out;
}

TEST_F(Files, GfortranAgrees) {
#ifndef GFORTRAN_PATH
    GTEST_SKIP() << "gfortran not found";
#else
    // Separate directories let both sides use the same file names, and a tmp directory inside each
    // one catches its scratch files.
    std::string theirs_dir = MakeTempDir(), ours_dir = MakeTempDir();
    std::string their_tmp = theirs_dir + "/tmp", our_tmp = ours_dir + "/tmp";
    ASSERT_EQ(::mkdir(their_tmp.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(our_tmp.c_str(), 0700), 0);
    std::string theirs;
    ASSERT_TRUE(RunGfortran(theirs_dir, "files", kProgram, &theirs, {{"TMPDIR", their_tmp}}))
        << theirs;

    const char* old_tmp = std::getenv("TMPDIR");
    // The value is copied because a later setenv may invalidate what getenv returned. The pointer
    // itself is then used only to tell an unset variable from an empty one.
    std::string saved = old_tmp ? old_tmp : "";
    ::setenv("TMPDIR", our_tmp.c_str(), 1);
    Run(ours_dir);
    if (old_tmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    EXPECT_EQ(shown_, theirs);
    for (const char* file : {"seq.txt", "unf.bin", "dir.bin", "trunc.txt", "dollar.txt"})
        EXPECT_EQ(ReadWhole(ours_dir + "/" + file), ReadWhole(theirs_dir + "/" + file)) << file;
    // The deleted file and the scratch file are gone.
    EXPECT_FALSE(FileExists(ours_dir + "/dirf.txt"));
    EXPECT_EQ(Listing(our_tmp), "");
    EXPECT_EQ(Listing(their_tmp), "");
#endif
}

}  // namespace
