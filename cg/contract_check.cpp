// Compiles the interface headers on their own, so that a header that stops
// being self-contained fails the build.
#include "cg/gen.h"
#include "cg/cg_records.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"
