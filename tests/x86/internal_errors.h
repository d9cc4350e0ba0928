// The internal errors the fake Host recorded, in order.
#pragma once

#include <string>
#include <vector>

#include "tests/cg/fake_host.h"

inline std::vector<int> RecordedInternalErrors() {
    std::vector<int> numbers;
    for (const FakeMessage& m : fake_host::Messages())
        if (m.kind == 11) numbers.push_back(std::stoi(m.text));
    return numbers;
}
