// The codec nodes of the shared codec pack, as the service object lists
// them, for tests that choose a capture codec the way the user does.
#pragma once

#include <cstdint>
#include <vector>

namespace apptest {

// The nodes that encode into fourcc, in the pack's order.
std::vector<int64_t> packEncoders(uint32_t fourcc);

}  // namespace apptest
