// The emission option that the frame bias reads as well: a member of its
// own, so that linking the emission driver pulls in nothing of the frame.
#include "cg/x86/proc_frame.h"

bool keep_all_jumps_option = false;
