// Compiling the sources, completing the linker directive file and running
// the linker and the packer (see compile_and_link.h).
#include "driver/compile_and_link.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "driver/directive_file.h"
#include "driver/driver_messages.h"
#include "driver/driver_options.h"
#include "message_numbers.h"
#include "platform/directory_search.h"
#include "platform/platform.h"
#include "platform/spawn.h"

namespace {

struct PathParts {
    std::string drive, directory, name, extension;
};

// Drive letter and colon, directory through the last separator, then the
// name and its extension from the last ".".
PathParts SplitPath(const std::string& path) {
    PathParts parts;
    size_t at = 0;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        at = 2;
    }
    size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos && separator >= at) {
        parts.directory = path.substr(at, separator + 1 - at);
        at = separator + 1;
    }
    std::string rest = path.substr(at);
    size_t dot = rest.rfind('.');
    parts.name = dot == std::string::npos ? rest : rest.substr(0, dot);
    parts.extension = dot == std::string::npos ? std::string() : rest.substr(dot);
    return parts;
}

std::string Lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string CutAtLastDot(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool Succeeded(const plat::SpawnResult& result) {
    return result.exited && result.status == 0;
}

// The run of one program after a compile: "could not start" and "bad
// status" messages.  True when it succeeded.
bool RunTool(const std::string& path, const std::vector<std::string>& args, unsigned not_started,
             unsigned bad_status) {
    plat::SpawnResult result = plat::SpawnAndWait(path, args);
    if (Succeeded(result)) return true;
    print_message(result.started ? bad_status : not_started);
    return false;
}

void WriteClosingLines() {
    if (Settings.quiet) write_directive_line("option quiet");
    static const char* const kDebugLines[] = {
        nullptr, "debug dwarf", "debug dwarf", "debug tolvan all", "debug codeview", "debug dwarf"};
    if (Settings.debug_kind != 0) write_directive_line(kDebugLines[Settings.debug_kind]);
    write_directive_line(Settings.system_given ? "system " + Settings.system_name
                                               : std::string("system dos4g"));
}

}  // namespace

std::string directory_part(const std::string& path) {
    size_t backslash = path.rfind('\\');
    if (backslash != std::string::npos) return path.substr(0, backslash + 1);
    size_t colon = path.find(':');
    if (colon != std::string::npos) return path.substr(0, colon + 1);
    return std::string();
}

bool next_source_match(const char* name, std::string* match) {
    if (!name) return plat::FindNextFile(match);
    if (!*name) {
        plat::EndFileSearch();
        return false;
    }
    if (plat::FindFirstFile(name, match)) return true;
    print_message(msg::MS_11194, {name});
    return false;
}

void find_program(const char* program_file, std::string* path) {
    if (plat::FindProgramOnPath(program_file, path)) return;
    print_message(msg::MS_11199, {program_file});
    exit_driver(1);
}

std::string TemplateObjectPath(const std::string& object_template, const std::string& object_name) {
    PathParts parts = SplitPath(object_template);
    std::string extension = parts.extension.empty() ? ".obj" : parts.extension;
    std::string name = parts.name;
    if (name.empty() || name == "*") {
        PathParts object = SplitPath(object_name);
        name = object.name;
        if (!object.extension.empty()) extension = object.extension;
    }
    return parts.drive + parts.directory + name + extension;
}

void add_object_file(const std::string& object_name) {
    for (const ObjectName* o = Settings.object_names; o; o = o->next)
        if (strcasecmp(o->name, object_name.c_str()) == 0) return;
    auto* node = static_cast<ObjectName*>(checked_alloc(sizeof(ObjectName)));
    node->next = nullptr;
    node->name = nullptr;
    ObjectName** tail = &Settings.object_names;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    node->name = static_cast<char*>(checked_alloc(object_name.size() + 1));
    std::memcpy(node->name, object_name.c_str(), object_name.size() + 1);
    write_directive_line("file " + (Settings.has_object_template
                                        ? TemplateObjectPath(Settings.object_template, object_name)
                                        : object_name));
}

void FreeObjectNames() {
    while (ObjectName* o = Settings.object_names) {
        Settings.object_names = o->next;
        std::free(o->name);
        std::free(o);
    }
}

int compile_and_link() {
    WriteClosingLines();
    bool compile_failed = false;
    const std::string sources = Settings.source_list;
    for (size_t at = 0; at < sources.size();) {
        size_t blank = sources.find(' ', at);
        if (blank == std::string::npos) blank = sources.size();
        std::string name = sources.substr(at, blank - at);
        at = blank + 1;
        if (name.empty()) continue;
        Settings.token = add_default_extension(name, ".for");
        if (Settings.token.size() > kTokenCapacity) {
            print_message(msg::MS_11194, {Settings.token});
            continue;
        }
        std::string match;
        if (!next_source_match(Settings.token.c_str(), &match)) continue;
        std::string directory = directory_part(Settings.token);
        do {
            std::string path = Lowered(directory + match);
            if (path.size() > kPathCapacity) {
                print_message(msg::MS_11194, {path});
                continue;
            }
            std::string object_name;
            if (path.find(".obj") != std::string::npos) {
                object_name = path;
            } else {
                if (!Settings.quiet)
                    PrintLine("        nux386 " + path + " " + Settings.compiler_options);
                plat::SpawnResult result = plat::SpawnAndWait(
                    Settings.compiler_path, {"nux386", path, Settings.compiler_options});
                if (!result.started) {
                    print_message(msg::MS_11195);
                    next_source_match("", &match);
                    return kCompilerNotStarted;
                }
                if (!Succeeded(result)) {
                    print_message(msg::MS_11196, {path});
                    compile_failed = true;
                }
                object_name = Lowered(match);
            }
            object_name = CutAtLastDot(object_name);
            if (Settings.executable_name.empty()) {
                write_directive_line("name " + object_name);
                Settings.executable_name = object_name;
            }
            add_object_file(object_name);
        } while (next_source_match(nullptr, &match));
    }
    if (!Settings.library_list.empty()) write_directive_line("library" + Settings.library_list);
    CloseDirectiveFile();

    if (compile_failed) return kRunFailed;
    if (!Settings.object_names || Settings.no_link) return kRunDone;
    find_program("zlink.exe", &Settings.linker_path);
    if (!Settings.quiet) PrintLine("");
    if (!RunTool(Settings.linker_path, {"zlink", "@" + Settings.directive_file_name}, msg::MS_11197,
                 msg::MS_11198))
        return kRunFailed;
    if (Settings.pack_codeview) {
        find_program("squish.exe", &Settings.linker_path);
        if (!RunTool(Settings.linker_path, {"squish", Settings.executable_name}, msg::MS_11224,
                     msg::MS_11225))
            return kRunFailed;
    }
    return kRunDone;
}
