// Runs nux386 through both passes over a large generated program that
// mixes every kind of statement, and prints the lines compiled per second
// and the compiler's peak memory.  Usage: bench_front_end [units] [nux386]
// [option], e.g. -syntax for the front end alone.  With a negative count
// the program is one unit that assigns that many distinct constants (the
// constant pool's look-up).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "run_child.h"

namespace {

// One subroutine of about 60 lines; n keeps the names of the units apart.
void WriteUnit(std::ostream& out, long n) {
    out << "      SUBROUTINE S" << n << "(A, N, C)\n"
        << "      INTEGER N, I, J, K\n"
        << "      REAL A(N), X, Y, Z\n"
        << "      DOUBLE PRECISION D\n"
        << "      CHARACTER*(*) C\n"
        << "      CHARACTER*8 NAME\n"
        << "      LOGICAL FLAG\n"
        << "      INTEGER*2 SMALL(10)\n"
        << "      COMPLEX W\n"
        << "      PARAMETER (K = 4)\n"
        << "      COMMON /BLK" << n % 16 << "/ X, Y, Z\n"
        << "      EQUIVALENCE (SMALL(1), J)\n"
        << "      SAVE D\n"
        << "      EXTERNAL EXT\n"
        << "      INTRINSIC SQRT\n"
        << "      DATA NAME /'GEN'/, D /1.5D0/\n"
        << "C     the body: loops, blocks, selections and transfers\n"
        << "      DO 10 I = 1, N\n"
        << "         A(I) = A(I) * 2.0 + X / 3.0 - Y ** 2\n"
        << "         IF (A(I) .GT. 100.0 .AND. .NOT. FLAG) THEN\n"
        << "            A(I) = SQRT(A(I))\n"
        << "         ELSE IF (A(I) .LT. 0.0) THEN\n"
        << "            A(I) = -A(I)\n"
        << "         ELSE\n"
        << "            A(I) = A(I) + 1.0\n"
        << "         END IF\n"
        << "   10 CONTINUE\n"
        << "      DO WHILE (X .LT. 10.0)\n"
        << "         X = X + 1.5\n"
        << "      END DO\n"
        << "      SELECT CASE (N)\n"
        << "      CASE (1)\n"
        << "         J = 1\n"
        << "      CASE (2:5)\n"
        << "         J = 2\n"
        << "      CASE DEFAULT\n"
        << "         J = 3\n"
        << "      END SELECT\n"
        << "      W = (1.0, 2.0) * CMPLX(X, Y)\n"
        << "      D = D * 2.0D0 + DBLE(X)\n"
        << "      NAME = C(1:4) // 'ABCD'\n"
        << "      FLAG = NAME .EQ. 'GENABCD'\n"
        << "      WRITE (6, 100) NAME, (A(I), I = 1, N)\n"
        << "  100 FORMAT (1X, A8, 5F10.3 / (1X, 5E12.4))\n"
        << "      READ (5, *, END = 20) X, Y\n"
        << "      PRINT *, 'X =', X, ' Y =', Y\n"
        << "   20 CALL EXT(A, N, J)\n"
        << "      IF (J) 30, 40, 30\n"
        << "   30 GO TO (40, 40), J\n"
        << "   40 Z = MAX(X, Y, 0.0) + MOD(N, 3) + ABS(Y)\n"
        << "      IF (Z .GT. 1.0E6) STOP 'TOO LARGE'\n"
        << "      RETURN\n"
        << "      END\n";
}

}  // namespace

int main(int argc, char** argv) {
    long units = argc > 1 ? std::atol(argv[1]) : 5000;
    std::string compiler = argc > 2 ? argv[2] : NUX386_PATH;
    std::string option = argc > 3 ? argv[3] : "-noerrorfile";
    char dir[] = "/tmp/nuxbench.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string source = std::string(dir) + "/mixed.for";
    long lines = 0;
    {
        std::ofstream out(source);
        if (units < 0) {
            out << "      PROGRAM POOL\n";
            for (long n = 0; n < -units; ++n) out << "      X = " << n << ".5\n";
            out << "      END\n";
            lines = 2 - units;
        } else {
            out << "      PROGRAM MIXED\n      CALL S0(A, 1, 'X')\n      END\n";
            lines = 3;
        }
        for (long n = 0; n < units; ++n) {
            std::ostringstream unit;
            WriteUnit(unit, n);
            std::string text = unit.str();
            lines += std::count(text.begin(), text.end(), '\n');
            out << text;
        }
    }
    ChildRun run = RunChild(dir, {compiler, "mixed.for", "-noerrorfile", option});
    int errors = run.status;
    // The program is meant to be clean: show the first message if it is not.
    std::string output = std::string(dir) + "/out.txt";
    if (errors != 0) {
        std::ifstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.find("*ERR*") != std::string::npos) {
                std::printf("first error: %s\n", line.c_str());
                break;
            }
    }
    std::remove(output.c_str());
    std::remove(source.c_str());
    rmdir(dir);
    std::printf(
        "%ld lines (%ld %s) in %.3f s: %.0f lines per second (%.0f per processor second), "
        "peak memory %ld KB, exit status %d\n",
        lines, units < 0 ? -units : units, units < 0 ? "constants" : "units", run.seconds,
        lines / run.seconds, lines / run.cpu, run.peak_kb, errors);
    return 0;
}
