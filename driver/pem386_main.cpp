// pem386: compiles FORTRAN sources with nux386 and links them with zlink.
#include "driver/driver_run.h"

int main(int argc, char** argv) {
    return RunDriver(argc, argv);
}
