// Broken and cut copies of good files, and what a reader makes of them.
#pragma once

#include "streams/io/streamsfile.h"

#include <cstdint>
#include <string>
#include <vector>

struct BrokenFile {
    const char* name;
    std::vector<uint8_t> bytes;
    bool opens;  // a cut file whose head still opens
};

// The first size bytes of a file's bytes (all of them when fewer).
std::vector<uint8_t> HeadOf(const std::vector<uint8_t>& bytes, size_t size);

// Reads frames [0, frames) through the open node: how many came out, each
// with a picture; the answers of those that did not go to failures.
int FramesDelivered(StreamsFile& node, int frames, std::vector<int>* failures);
