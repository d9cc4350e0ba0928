// The driver's command line: the command text from PEM386 and the command
// tail, the usage screen, and the parse of file arguments and options into
// the run's settings and the first lines of the linker directive file.
#pragma once

#include <cstddef>
#include <string>

// Capacities in characters, without the terminating NUL of the DOS build.
constexpr size_t kCommandTextCapacity = 259;
constexpr size_t kTokenCapacity = 129;
constexpr size_t kListCapacity = 129;
constexpr size_t kPathCapacity = 143;

// The directive file's kept name with /fd.
inline constexpr const char kKeptDirectiveName[] = "_PEM386_.LNK";

struct ObjectName {
    ObjectName* next;
    char* name;
};

struct DriverSettings {
    std::string command_text;
    size_t cursor = 0;
    std::string token;
    int directive_file = -1;
    std::string directive_file_name;  // the unique name it was made under
    std::string compiler_options;
    std::string library_list;
    std::string source_list;
    bool quiet = false;
    bool no_link = false;
    bool system_given = false;
    std::string system_name;
    bool pack_codeview = false;
    int debug_kind = 0;  // 0 none, 1 /d1, 2 /d2, 3 /hw, 4 /hc, 5 /hd
    std::string executable_name;
    bool keep_directive = false;
    std::string keep_directive_name;
    bool has_object_template = false;
    std::string object_template;
    std::string compiler_path;
    std::string linker_path;
    ObjectName* object_names = nullptr;
};
extern DriverSettings Settings;

// Fails the next allocations of checked_alloc when it answers true (tests).
extern bool (*DriverAllocationFails)(size_t size);

// Forms `command_text` from PEM386 and the command tail and sets the cursor.
void FormCommandText(int argc, char** argv);
// True when the command text asks for the usage screen.
bool UsageWanted();
void parse_command();
void usage();
void show_options();
void print_banner();
int match_abbreviation(const char* text, size_t n, const char* name);
size_t extend_option_token(size_t position, size_t length);
size_t skip_blanks(const std::string& text, size_t position);
// Memory or, when there is none, "Out of memory" and the end of the run.
void* checked_alloc(size_t size);
// Appends the extension when the name has none after its last "\".
std::string add_default_extension(const std::string& name, const char* extension);
