// The directive file (see directive_file.h).  Its unique name keeps two
// runs in one directory apart, and a file or link planted under the kept
// name is never opened: the kept name is only ever the target of a rename.
#include "driver/directive_file.h"

#include "driver/driver_settings.h"
#include "platform/directory_search.h"
#include "platform/platform.h"

DriverSettings Settings;

bool OpenDirectiveFile() {
    Settings.directive_file =
        plat::CreateUniqueFile("_pem386_", ".lnk", &Settings.directive_file_name);
    if (Settings.directive_file < 0)
        Settings.directive_file_name.clear();
    else
        plat::RemoveFileOnSignal(Settings.directive_file_name);
    return Settings.directive_file >= 0;
}

void CloseDirectiveFile() {
    if (Settings.directive_file >= 0) plat::CloseFile(Settings.directive_file);
    Settings.directive_file = -1;
}

void FinishDirectiveFile() {
    CloseDirectiveFile();
    if (Settings.directive_file_name.empty()) return;
    const char* name = Settings.directive_file_name.c_str();
    if (!Settings.keep_directive ||
        plat::RenameFile(name, Settings.keep_directive_name.c_str()) != 0)
        plat::DeleteFile(name);
    plat::ForgetFileOnSignal();
    Settings.directive_file_name.clear();
}

void write_directive_line(const std::string& text) {
    if (Settings.directive_file < 0) return;
    std::string line = text + "\r\n";
    plat::WriteFile(Settings.directive_file, line.data(), line.size());
}

std::string add_default_extension(const std::string& name, const char* extension) {
    size_t backslash = name.rfind('\\');
    size_t dot = name.rfind('.');
    bool has_extension =
        dot != std::string::npos && (backslash == std::string::npos || dot > backslash);
    return has_extension ? name : name + extension;
}
