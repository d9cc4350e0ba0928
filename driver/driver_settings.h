// The run's settings: one record that the command line fills and the
// compile and link run reads, with the capacities of its texts.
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
