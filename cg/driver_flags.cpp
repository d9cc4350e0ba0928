// The routine driver's flags.  The driver sets them; the allocation
// phases and the list editing read them, so they live apart from both
// (a program that edits lists need not link the driver or the liveness).
#include "cg/allocation.h"

bool live_valid = false;
bool partial_started = false;
bool quick_allocation = false;
bool prefix_in_progress = false;
