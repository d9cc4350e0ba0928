// A fake Host for the object writer's tests: the answers the writer asks
// for (file names, groups, class overrides, symbols and their names,
// start-up names, libraries), set per test; messages recorded; the fatal
// kind leaving by an exception as the layer's protected call would.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct WriterHostFatal {
    std::string text;
};

struct WriterHostMessage {
    int kind;
    std::string text;  // kinds 3 and 4, else the number
};

struct WriterHostState {
    std::string object_name = "test.obj";
    std::string source_path = "C:\\SRC\\TEST.FOR";
    std::string module_name = "TEST";
    std::map<int, std::string> class_names;  // by segment id
    struct Symbol {
        std::string name, pattern = "*";
        uint32_t attributes = 0;
        int segment = 0;
        uint32_t back_handle = 0;
    };
    std::map<uint32_t, Symbol> symbols;  // by handle
    std::vector<std::string> startup_names;
    std::vector<std::string> libraries;  // with their kind character first
    struct Dependency {
        uint32_t time;
        std::string name;
    };
    std::vector<Dependency> dependencies;
    std::vector<WriterHostMessage> messages;
};

namespace writer_host {
// Forgets every answer and message.
WriterHostState& Reset();
WriterHostState& State();
}  // namespace writer_host
