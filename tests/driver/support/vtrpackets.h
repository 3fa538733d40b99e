// Talking to the simulated deck as a controller does: packets with their
// checksum, replies read by their length byte.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

using VtrBytes = std::vector<uint8_t>;

// The bytes with their checksum appended.
VtrBytes WithChecksum(VtrBytes bytes);

// Reads a reply as a controller does: two bytes, then data and checksum by
// the count in the first. `read` answers how many bytes it put in the
// buffer within its wait.
VtrBytes ReadReply(const std::function<size_t(uint8_t*, size_t)>& read);
