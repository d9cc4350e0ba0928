// What the frame-bytes tests set in, and read from, their stand-ins (see
// frame_bytes_standins.cpp).
#pragma once

namespace frame_bytes {
extern bool stack_check;  // HostStackCheck's answer
}  // namespace frame_bytes
