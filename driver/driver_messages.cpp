// Loading, formatting and printing the driver's messages (see
// driver_messages.h).  The block's texts are stored with their leading
// blank, which is the blank a formatted message begins with.
#include "driver/driver_messages.h"

#include <cstdint>

#include "frontend/resource/message_resource.h"
#include "platform/platform.h"

MessageState Messages;

int (*DriverOpenHook)(const char* path) = nullptr;
void (*DriverCloseHook)() = nullptr;
void (*DriverGetHook)(unsigned number, std::string* line, MessageArgs args) = nullptr;

namespace {

constexpr int kMaxFiledArguments = 8;
constexpr size_t kLoadBuffer = 256;  // the longest stored text and its NUL

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The placeholder at format[at] ("%" included): its width, kind and length;
// false when the text there is no placeholder.
bool ParsePlaceholder(const std::string& format, size_t at, int* width, char* kind,
                      size_t* length) {
    size_t p = at + 1;
    *width = 0;
    if (p + 1 < format.size() && IsDigit(format[p]) && IsLetter(format[p + 1])) {
        *width = format[p] - '0';
        ++p;
    }
    if (p + 1 >= format.size() || !IsLetter(format[p]) || format[p + 1] < '1' ||
        format[p + 1] > '8')
        return false;
    *kind = format[p];
    *length = p + 2 - at;
    return true;
}

std::string ArgumentText(char kind, const MessageArg* argument) {
    if (!argument) return "?";
    if (kind == 's') return argument->kind == MessageArg::kText ? argument->text : "?";
    if (argument->kind != MessageArg::kNumber) return "?";
    switch (kind) {
        case 'd':
            return std::to_string(static_cast<int16_t>(argument->value));
        case 'u':
            return std::to_string(static_cast<uint16_t>(argument->value));
        default:
            return std::to_string(static_cast<int32_t>(argument->value));
    }
}

}  // namespace

void install_message_hooks() {
    DriverOpenHook = open_messages;
    DriverCloseHook = close_messages;
    DriverGetHook = get_message;
}

int open_messages(const char* path) {
    Messages = MessageState{};
    int language_offset = OpenMessageResource(path);
    Messages.file_open = true;
    if (language_offset < 0) return -1;
    Messages.language_base = static_cast<unsigned>(language_offset);
    Messages.messages_ready = true;
    return 0;
}

void close_messages() {
    if (Messages.file_open) CloseMessageResource();
    Messages = MessageState{};
}

bool load_message(unsigned number, size_t size, char* buffer) {
    if (size > 0) buffer[0] = '\0';
    return Messages.messages_ready && LoadMessageString(number, buffer, size);
}

void format_message(const std::string& format, std::string* output, MessageArgs args) {
    std::string out;
    const MessageArg* next = args.begin();
    int placeholders = 0;
    for (size_t i = 0; i < format.size();) {
        int width;
        char kind;
        size_t length;
        if (format[i] != '%' || !ParsePlaceholder(format, i, &width, &kind, &length)) {
            out += format[i++];
            continue;
        }
        const MessageArg* argument = nullptr;
        if (++placeholders <= kMaxFiledArguments && next != args.end()) argument = next++;
        std::string text = placeholders <= kMaxFiledArguments ? ArgumentText(kind, argument) : "?";
        if (text.size() < static_cast<size_t>(width))
            text.insert(0, static_cast<size_t>(width) - text.size(), kind == 's' ? ' ' : '0');
        out += text;
        i += length;
    }
    *output = out;
}

void get_message(unsigned number, std::string* line, MessageArgs args) {
    line->clear();
    char buffer[kLoadBuffer];
    // An empty slot of a string table is a number without a text.
    if (!load_message(number, sizeof buffer, buffer) || buffer[0] == '\0') return;
    std::string text = buffer[0] == ' ' ? std::string(buffer) : " " + std::string(buffer);
    format_message(text, line, args);
}

void PrintLine(const std::string& text) {
    std::string bytes = text + "\r\n";
    plat::TerminalWrite(bytes.data(), bytes.size());
}

void print_message(unsigned number, MessageArgs args) {
    std::string line;
    DriverGetHook(number, &line, args);
    PrintLine(line.empty() ? line : line.substr(1));
}

void exit_driver(int status) {
    DriverCloseHook();
    throw DriverExit{status};
}
