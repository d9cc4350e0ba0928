// gen_script FILE: runs a Gen script and prints the report.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/gen_script.h"

// A wrong argument count or a file that cannot be opened gives a message on stderr and exit status
// 2; otherwise the whole script is run at once.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gen_script FILE\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        fprintf(stderr, "gen_script: cannot open %s\n", argv[1]);
        return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::string report = RunGenScript(text.str());
    fwrite(report.data(), 1, report.size(), stdout);
    return 0;
}
