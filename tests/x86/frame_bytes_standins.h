// What the frame-bytes tests set in, and read from, their stand-ins (see
// frame_bytes_standins.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frame_bytes {
// The emitters not built yet that a frame called, in order.
extern std::vector<std::string> unbuilt_emitters;
extern bool stack_check;                    // HostStackCheck's answer
}  // namespace frame_bytes
