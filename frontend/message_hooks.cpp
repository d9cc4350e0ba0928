// The front end's three message hooks (open, fetch, close), set over the
// message-resource reader.  Diagnostics reach the texts only through them.
#include "frontend/message_hooks.h"

#include "frontend/resource/message_resource.h"

void (*MessageOpenHook)(const char* program_path) = nullptr;
bool (*MessageFetchHook)(unsigned number, std::string* text) = nullptr;
void (*MessageCloseHook)() = nullptr;

namespace {

void OpenMessages(const char* program_path) {
    OpenMessageResource(program_path);
}

// Stored texts begin with a blank; an empty one still reads as one blank so
// that a message line keeps its shape.  Room for the longest string (255).
bool FetchMessage(unsigned number, std::string* text) {
    char buffer[256];
    if (!LoadMessageString(number, buffer, sizeof buffer)) return false;
    *text = buffer[0] ? buffer : " ";
    return true;
}

void CloseMessages() {
    CloseMessageResource();
}

}  // namespace

void InstallMessageHooks() {
    MessageOpenHook = OpenMessages;
    MessageFetchHook = FetchMessage;
    MessageCloseHook = CloseMessages;
}
