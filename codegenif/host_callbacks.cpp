// Host callbacks that exist before the code generator does.
#include "codegenif/host_callbacks.h"

#include <cstdlib>

#include "output/omf_object.h"

void (*HostFatalMessage)(const char* text) = nullptr;

void HostFatalError(const char* text) {
    OmfMarkObjectForDeletion();
    if (HostFatalMessage) HostFatalMessage(text);
    std::abort();  // the message callback never returns
}
