// Command text, usage screen and option parse of the driver (see
// driver_options.h).
#include "driver/driver_options.h"

#include <cstdlib>
#include <cstring>

#include "driver/directive_file.h"
#include "driver/driver_messages.h"
#include "message_numbers.h"
#include "platform/platform.h"

bool (*DriverAllocationFails)(size_t size) = nullptr;

namespace {

constexpr const char* kBannerLines[] = {
    "pem386 FORTRAN 77/32 Compile and Link Utility Version 1.1",
    "Compiles each source with nux386, then links the objects with zlink.",
    "Options that are not the driver's own are passed on to the compiler.",
    "Messages in English and Japanese.",
};

// The usage screen: headings and options with their help messages.
struct UsageEntry {
    const char* name;  // null for a heading
    unsigned help;
};
constexpr UsageEntry kUsageTable[] = {
#define USAGE_HEADING(number) {nullptr, number},
#define USAGE_OPTION(name, number) {name, number},
#include "driver/usage_table.def"
#undef USAGE_HEADING
#undef USAGE_OPTION
};

constexpr size_t kNameColumn = 10;
constexpr size_t kHelpColumn = 30;
constexpr size_t kHeadingCentre = 31;

bool IsSwitchCharacter(char c) {
    return c == '-' || c == '/';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string text) {
    for (char& c : text) c = Lower(c);
    return text;
}

// A DOS command tail cannot hold a line end.
std::string BlankLineEnds(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

[[noreturn]] void CommandLineTooLong() {
    print_message(msg::MS_11178);
    exit_driver(1);
}

void AppendBounded(std::string* list, const std::string& text) {
    if (list->size() + text.size() > kListCapacity) CommandLineTooLong();
    *list += text;
}

std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

void WriteOut(const std::string& text) {
    plat::TerminalWrite(text.data(), text.size());
}

void ProcessFileArgument() {
    std::string name = Lowered(Settings.token);
    if (name.size() > kTokenCapacity) {
        print_message(msg::MS_11194, {name});
        return;
    }
    if (name.find(".lib") != std::string::npos)
        AppendBounded(&Settings.library_list, (Settings.library_list.empty() ? " " : ",") + name);
    else
        AppendBounded(&Settings.source_list, name + " ");
}

// "=" or "#" behind the option's letters: the text behind it.
bool OptionValue(const std::string& token, size_t letters, std::string* value) {
    if (token.size() <= letters || (token[letters] != '=' && token[letters] != '#')) return false;
    *value = token.substr(letters + 1);
    return true;
}

// The F options: map file, executable, directive files and object names.
// Returns whether the option is passed on to the compiler.
bool ProcessFileOption() {
    const std::string& token = Settings.token;
    char second = token.size() > 1 ? Lower(token[1]) : '\0';
    std::string value;
    bool has_value = OptionValue(token, 2, &value);
    switch (second) {
        case 'm':
            if (token.size() == 2) {
                write_directive_line("option map");
                return false;
            }
            if (has_value) {
                write_directive_line("option map=" + value);
                return false;
            }
            return true;
        case 'e':
            if (!has_value) return true;
            write_directive_line("name " + value);
            Settings.executable_name = value;
            return false;
        case 'd':
            if (token.size() == 2) {
                Settings.keep_directive = true;
                Settings.keep_directive_name = kKeptDirectiveName;
                return false;
            }
            if (!has_value) return true;
            Settings.keep_directive = true;
            Settings.keep_directive_name = add_default_extension(value, ".lnk");
            return false;
        case 'i':
            if (!has_value) return true;
            write_directive_line("@" + value);
            return false;
        case 'o':
            if (has_value) {
                Settings.has_object_template = true;
                Settings.object_template = value;
            }
            return true;
        default:
            return true;
    }
}

// Returns whether the option in `token` is passed on to the compiler.
bool ProcessOption() {
    const std::string& token = Settings.token;
    std::string rest = token.substr(1);
    std::string value;
    switch (Lower(token[0])) {
        case 'c':
            if (!rest.empty()) break;
            Settings.no_link = true;
            return false;
        case 'y':
        case 'p':
            if (rest.empty()) return false;
            break;
        case 'f':
            return ProcessFileOption();
        case 'l':
            if (!OptionValue(token, 1, &value)) break;
            Settings.system_given = true;
            Settings.system_name = value;
            return false;
        case 'k':
            if (!OptionValue(token, 1, &value)) break;
            write_directive_line("option stack=" + value);
            return false;
        case 'd':
            if ((rest == "1" || rest == "2") && Settings.debug_kind == 0)
                Settings.debug_kind = rest[0] - '0';
            break;
        case 'h':
            if (rest == "w") {
                Settings.debug_kind = 3;
            } else if (rest == "c") {
                Settings.debug_kind = 4;
                Settings.pack_codeview = true;
            } else if (rest == "d") {
                Settings.debug_kind = 5;
            }
            break;
        case 'q':
            if (match_abbreviation(token.c_str(), token.size(), "Quiet")) Settings.quiet = true;
            break;
        case 's':
            if (match_abbreviation(token.c_str(), token.size(), "SYntax")) Settings.no_link = true;
            break;
    }
    return true;
}

}  // namespace

void* checked_alloc(size_t size) {
    void* memory = nullptr;
    if (!DriverAllocationFails || !DriverAllocationFails(size)) memory = std::malloc(size);
    if (!memory) {
        print_message(msg::MS_11192);
        exit_driver(1);
    }
    return memory;
}

size_t skip_blanks(const std::string& text, size_t position) {
    while (position < text.size() && text[position] == ' ') ++position;
    return position;
}

int match_abbreviation(const char* text, size_t n, const char* name) {
    size_t name_length = std::strlen(name);
    if (n > name_length) return 0;
    for (size_t i = 0; i < n; ++i)
        if (Lower(text[i]) != Lower(name[i])) return 0;
    return name[n] == '\0' || !(name[n] >= 'A' && name[n] <= 'Z');
}

size_t extend_option_token(size_t position, size_t length) {
    const std::string& text = Settings.command_text;
    Settings.token.resize(length);
    while (position < text.size() && text[position] != ' ' && !IsSwitchCharacter(text[position]))
        Settings.token += text[position++];
    return position;
}

void FormCommandText(int argc, char** argv) {
    std::string tail = BlankLineEnds(plat::CommandTail(argc, argv));
    size_t start = tail.find_first_not_of(" \t");
    tail.erase(0, start == std::string::npos ? tail.size() : start);
    std::string& text = Settings.command_text;
    text = tail;
    if (const char* variable = plat::GetEnv("PEM386")) {
        text = BlankLineEnds(variable) + " " + tail;
        for (size_t i = 0; i < text.size(); ++i)
            if (IsSwitchCharacter(text[i]) && i + 1 < text.size() && Lower(text[i + 1]) == 'y') {
                text = tail;
                break;
            }
    }
    if (text.size() > kCommandTextCapacity) CommandLineTooLong();
    Settings.cursor = skip_blanks(text, 0);
}

bool UsageWanted() {
    const std::string& text = Settings.command_text;
    size_t at = Settings.cursor;
    return at >= text.size() || text.compare(at, 2, "? ") == 0;
}

void parse_command() {
    const std::string& text = Settings.command_text;
    while (Settings.cursor < text.size()) {
        size_t at = Settings.cursor;
        char switch_character = 0;
        if (IsSwitchCharacter(text[at])) switch_character = text[at++];
        size_t start = at;
        bool quoted = false, closed = false;
        while (at < text.size()) {
            char c = text[at];
            if (quoted) {
                if (c == '"') {
                    closed = true;
                    break;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ' ' || IsSwitchCharacter(c)) {
                break;
            }
            ++at;
        }
        if (at == start) {  // a lone switch character
            Settings.cursor = skip_blanks(text, at);
            continue;
        }
        Settings.token = text.substr(start, at - start);
        if (switch_character && text[start] == '"') {
            // A directive option: its text without the quotes.
            if (Settings.token.size() > kTokenCapacity) CommandLineTooLong();
            write_directive_line(Settings.token.substr(1));
            Settings.cursor = skip_blanks(text, closed ? at + 1 : at);
            continue;
        }
        if (switch_character && Lower(text[start]) == 'f') {
            at = extend_option_token(at, Settings.token.size());
        } else if (closed) {
            Settings.token += '"';  // a closing quote ends the token
            ++at;
        }
        Settings.cursor = skip_blanks(text, at);
        if (!switch_character) {
            ProcessFileArgument();
            continue;
        }
        if (Settings.token.size() > kTokenCapacity) CommandLineTooLong();
        if (ProcessOption())
            AppendBounded(&Settings.compiler_options,
                          std::string(" ") + switch_character + Settings.token);
    }
}

void print_banner() {
    for (const char* line : kBannerLines) PrintLine(line);
}

void show_options() {
    std::string help;
    bool waiting = false;
    for (const UsageEntry& entry : kUsageTable) {
        DriverGetHook(entry.help, &help, {});
        if (!entry.name) {
            if (waiting) WriteOut("\r\n");
            waiting = false;
            size_t indent = kHeadingCentre - help.size() / 2;
            PrintLine(std::string(help.size() / 2 < kHeadingCentre ? indent : 0, ' ') + help);
            continue;
        }
        std::string column = Padded(entry.name, kNameColumn) + help;
        if (!waiting) {
            if (help.size() < kHelpColumn) {
                WriteOut(Padded(entry.name, kNameColumn) + Padded(help, kHelpColumn));
                waiting = true;
            } else {
                PrintLine(column);
            }
            continue;
        }
        if (help.size() >= kHelpColumn) WriteOut("\r\n");
        PrintLine(column);
        waiting = false;
    }
    if (waiting) WriteOut("\r\n");
}

void usage() {
    print_banner();
    PrintLine("");
    std::string line;
    DriverGetHook(msg::MS_11179, &line, {});
    PrintLine(line);
    PrintLine("");
    show_options();
}
