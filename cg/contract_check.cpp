// Compiles the interface headers on their own, so that a header that stops
// being self-contained fails the build.
#include "cg/gen.h"
