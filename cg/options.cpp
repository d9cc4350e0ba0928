// The option words of the compilation.
#include "cg/options.h"

CgOptions cg_options{};
