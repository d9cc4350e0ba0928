// The FORTRAN layer's side of the Host family (cg/host.h): what the front
// end installs for the callbacks to reach it.
#pragma once

#include "cg/host.h"

// The front end's message callback for fatal texts; installed by the front
// end (it reports and leaves through its protected call).
extern void (*HostFatalMessage)(const char* text);

// Back to the state of a new compilation (shadows, the start-up walk).
void ResetHostCallbackState();

// The object file's name, as the code generator is told it.
const char* ObjectFileNameText();
