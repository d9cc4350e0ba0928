// The table of routines for the loader: every routine number that
// generated code calls for I/O and CHARACTER operations is there once,
// each external name once, spelled by its aux record's template.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/runtime/runtime_io.h"

namespace {

struct Row {
    int number;
    std::string name;
    const void* function;
    std::string aux;
};

const Row kRows[] = {
#define RUNTIME_ROUTINE(number, name, function, aux, frame) \
    {number, name, reinterpret_cast<const void*>(&function), #aux},
#include "tests/runtime/runtime_routines.def"
#undef RUNTIME_ROUTINE
};

TEST(RuntimeRoutines, EveryNumberOnceEveryNameOnce) {
    std::multiset<int> numbers;
    std::set<std::string> names;
    for (const Row& r : kRows) {
        if (r.number) numbers.insert(r.number);
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        EXPECT_NE(r.function, nullptr);
        std::string prefix = r.aux == "IntrinsicAux" ? "IF@" : "RT@";
        EXPECT_EQ(r.name.rfind(prefix, 0), 0u) << r.name;
    }
    std::multiset<int> expected;
    for (int n = 3; n <= 69; ++n) expected.insert(n);
    for (int n : {72, 73, 74, 75}) expected.insert(n);
    for (int n = 94; n <= 100; ++n) expected.insert(n);
    EXPECT_EQ(numbers, expected);
}

}  // namespace
