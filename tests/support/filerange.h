// A piece of a file as it lies on disk, for tests that check the bytes a
// writer put at a place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// size bytes of the file from offset; fewer at its end, none when it cannot
// be read there.
std::vector<uint8_t> ReadFileRange(const std::string& path, int64_t offset, int64_t size);
