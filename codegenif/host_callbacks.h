// Callbacks of the code generator into the FORTRAN layer (the Host family).
#pragma once

// The code generator's fatal-error entry: marks the object file for
// deletion, reports the text as an error and leaves the protected call.
[[noreturn]] void HostFatalError(const char* text);
// The front end's message callback for fatal texts; installed by the front
// end (it reports and leaves through its protected call).
extern void (*HostFatalMessage)(const char* text);
