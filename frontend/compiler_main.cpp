// nux386: compiles one FORTRAN source file into an object file.
#include "frontend/command_line.h"

int main(int argc, char** argv) { return CompilerMain(argc, argv); }
