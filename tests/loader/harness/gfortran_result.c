/* Linked into the gfortran build of a test program: prints the COMMON
   block /RESULT/ when the program ends (STOP included), in the form nuxrun
   prints a segment, so that one parser reads both.  RESULT_SIZE is the
   block's size from the program's layout comment. */
#include <stdio.h>

extern unsigned char result_[];

__attribute__((destructor)) static void PrintResult(void) {
    fflush(stdout);
    fprintf(stderr, "segment RESULT class RESULT length %d\n", RESULT_SIZE);
    for (int i = 0; i < RESULT_SIZE; i += 16) {
        fprintf(stderr, "%06x:", i);
        for (int j = i; j < RESULT_SIZE && j < i + 16; ++j) fprintf(stderr, " %02x", result_[j]);
        fprintf(stderr, "\n");
    }
}
