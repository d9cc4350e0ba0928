// The large generated program of the compile benchmarks: a main program and
// many subroutines of about 60 lines that mix every kind of statement.  The
// body is a list of shapes so that a benchmark can leave out the shapes a
// part of the compiler cannot take yet; the declarations are always there.
#pragma once

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>

namespace mixed {

enum Shape : unsigned {
    kDoLoop = 1u << 0,      // DO with a block IF, ELSE IF, ELSE and an intrinsic
    kDoWhile = 1u << 1,     // DO WHILE
    kSelectCase = 1u << 2,  // SELECT CASE with a range and a default
    kComplex = 1u << 3,     // COMPLEX arithmetic and CMPLX
    kDouble = 1u << 4,      // DOUBLE PRECISION arithmetic and DBLE
    kCharacter = 1u << 5,   // substring, concatenation, character compare
    kFormatted = 1u << 6,   // WRITE with a FORMAT and an implied DO
    kListRead = 1u << 7,    // READ with END=, list-directed PRINT
    kTransfers = 1u << 8,   // CALL, arithmetic IF, computed GO TO, MAX/MOD/ABS, STOP
    kAllShapes = (1u << 9) - 1,
};

struct ShapeName {
    Shape shape;
    const char* name;
};
inline constexpr ShapeName kShapeNames[] = {
    {kDoLoop, "do-loop"},      {kDoWhile, "do-while"},   {kSelectCase, "select-case"},
    {kComplex, "complex"},     {kDouble, "double"},      {kCharacter, "character"},
    {kFormatted, "formatted"}, {kListRead, "list-read"}, {kTransfers, "transfers"},
};

// One subroutine; n keeps the names of the units apart.  `repeat` copies
// the body that many times (one large unit); labels get the copy's number.
inline void WriteUnit(std::ostream& out, long n, unsigned shapes = kAllShapes, long repeat = 1) {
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
        << "C     the body: loops, blocks, selections and transfers\n";
    for (long r = 0; r < repeat; ++r) {
        // Statement labels: five a copy, below 99999.
        const long l = 10 + r * 5;
        auto label = [&](long k) {
            std::string s = std::to_string(l + k);
            return std::string(5 - s.size(), ' ') + s + ' ';
        };
        if (shapes & kDoLoop)
            out << "      DO " << l << " I = 1, N\n"
                << "         A(I) = A(I) * 2.0 + X / 3.0 - Y ** 2\n"
                << "         IF (A(I) .GT. 100.0 .AND. .NOT. FLAG) THEN\n"
                << "            A(I) = SQRT(A(I))\n"
                << "         ELSE IF (A(I) .LT. 0.0) THEN\n"
                << "            A(I) = -A(I)\n"
                << "         ELSE\n"
                << "            A(I) = A(I) + 1.0\n"
                << "         END IF\n"
                << label(0) << "CONTINUE\n";
        if (shapes & kDoWhile)
            out << "      DO WHILE (X .LT. 10.0)\n"
                << "         X = X + 1.5\n"
                << "      END DO\n";
        if (shapes & kSelectCase)
            out << "      SELECT CASE (N)\n"
                << "      CASE (1)\n"
                << "         J = 1\n"
                << "      CASE (2:5)\n"
                << "         J = 2\n"
                << "      CASE DEFAULT\n"
                << "         J = 3\n"
                << "      END SELECT\n";
        if (shapes & kComplex) out << "      W = (1.0, 2.0) * CMPLX(X, Y)\n";
        if (shapes & kDouble) out << "      D = D * 2.0D0 + DBLE(X)\n";
        if (shapes & kCharacter)
            out << "      NAME = C(1:4) // 'ABCD'\n"
                << "      FLAG = NAME .EQ. 'GENABCD'\n";
        if (shapes & kFormatted)
            out << "      WRITE (6, " << l + 1 << ") NAME, (A(I), I = 1, N)\n"
                << label(1) << "FORMAT (1X, A8, 5F10.3 / (1X, 5E12.4))\n";
        if (shapes & kListRead)
            out << "      READ (5, *, END = " << l + 2 << ") X, Y\n"
                << "      PRINT *, 'X =', X, ' Y =', Y\n"
                << label(2) << "CONTINUE\n";
        if (shapes & kTransfers)
            out << "      CALL EXT(A, N, J)\n"
                << "      IF (J) " << l + 3 << ", " << l + 4 << ", " << l + 3 << "\n"
                << label(3) << "GO TO (" << l + 4 << ", " << l + 4 << "), J\n"
                << label(4) << "Z = MAX(X, Y, 0.0) + MOD(N, 3) + ABS(Y)\n"
                << "      IF (Z .GT. 1.0E6) STOP 'TOO LARGE'\n";
    }
    out << "      RETURN\n"
        << "      END\n";
}

// Writes the main program and `units` subroutines to `out`; answers the
// number of lines.
inline long WriteProgram(std::ostream& out, long units, unsigned shapes = kAllShapes,
                         long repeat = 1) {
    out << "      PROGRAM MIXED\n      REAL A(1)\n      CALL S0(A, 1, 'X')\n      END\n";
    long lines = 4;
    for (long n = 0; n < units; ++n) {
        std::ostringstream unit;
        WriteUnit(unit, n, shapes, repeat);
        std::string text = unit.str();
        lines += std::count(text.begin(), text.end(), '\n');
        out << text;
    }
    return lines;
}

}  // namespace mixed
