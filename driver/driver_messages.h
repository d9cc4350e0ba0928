// The driver's messages: texts of the resource block appended to pem386,
// loaded through the shared resource reader in the chosen language, their
// placeholders filled and printed on the terminal.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

// One argument of a message, typed so that a placeholder of the wrong kind
// can be told from a right one.
struct MessageArg {
    enum Kind { kText, kNumber };
    Kind kind;
    const char* text = nullptr;
    long value = 0;
    MessageArg(const char* t) : kind(kText), text(t) {}
    MessageArg(const std::string& t) : kind(kText), text(t.c_str()) {}
    MessageArg(int v) : kind(kNumber), value(v) {}
    MessageArg(long v) : kind(kNumber), value(v) {}
};
using MessageArgs = std::initializer_list<MessageArg>;

struct MessageState {
    bool file_open = false;
    bool messages_ready = false;
    unsigned language_base = 0;  // language index times 16000, never cut to 16 bits
};
extern MessageState Messages;

// Leaving the driver: thrown by exit_driver, caught where the run began.
struct DriverExit {
    int status;
};

// The three hooks the driver reaches its messages through.
extern int (*DriverOpenHook)(const char* path);
extern void (*DriverCloseHook)();
extern void (*DriverGetHook)(unsigned number, std::string* line, MessageArgs args);

void install_message_hooks();
// 0 when the messages are ready, else -1 (every text is then empty).
int open_messages(const char* path);
void close_messages();
// `line` becomes a blank and the formatted text, or stays empty when the
// message cannot be loaded.
void get_message(unsigned number, std::string* line, MessageArgs args = {});
// True when the text of `number` in the chosen language was copied.
bool load_message(unsigned number, size_t size, char* buffer);
// Expands "%", an optional width digit, a kind letter and an argument digit
// (1 to 8): placeholders take the arguments in text order; "s" wants a
// text, every other kind a number ("d" signed and "u" unsigned 16-bit, the
// others signed 32-bit).  A placeholder past the eighth, without an
// argument left or with one of the other kind gives "?".  `output` may be
// `format` itself.
void format_message(const std::string& format, std::string* output, MessageArgs args);
// Prints the message without its leading blank and a line end.
void print_message(unsigned number, MessageArgs args = {});
// Closes the messages and ends the run with `status`.
[[noreturn]] void exit_driver(int status);

// Writes a line and its line end through the terminal writer.
void PrintLine(const std::string& text);
