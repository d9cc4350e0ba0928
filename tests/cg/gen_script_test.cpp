// The Gen scripts under cg/scripts through the gen_script tool: each
// report must match its .out file (regenerate.sh rewrites them).
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RunTool(const std::string& script) {
    std::string command = std::string(GEN_SCRIPT_PATH) + " " + script;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe != nullptr) pclose(pipe);
    return out;
}

TEST(GenScripts, ReportsMatchTheirExpectations) {
    std::vector<std::string> scripts;
    DIR* dir = opendir(CG_SCRIPT_DIR);
    ASSERT_NE(dir, nullptr);
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".gen") scripts.push_back(name);
    }
    closedir(dir);
    ASSERT_GE(scripts.size(), 4u);
    for (const std::string& name : scripts) {
        std::string base = std::string(CG_SCRIPT_DIR) + "/" + name.substr(0, name.size() - 4);
        EXPECT_EQ(RunTool(base + ".gen"), ReadFile(base + ".out")) << name;
    }
}

}  // namespace
