// The test callers' file helper.
#include "tests/runtime/runtime_test_support.h"

#include <fstream>
#include <sstream>

// Reads the bytes unchanged in binary mode; an unopenable file gives an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
