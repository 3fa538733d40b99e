// One request a simulated card answered, as its trace keeps it, so that a
// test can compare the requests a caller made with the sequence it expects.
#pragma once

#include <cstdint>

struct SimTraceEntry {
    uint64_t handle = 0;     // the opened handle it came through
    uint32_t requestId = 0;
    uint32_t flags = 0;      // 1 get, 2 set
    // Ringfeed requests (6 to 9): the command (block word 24). Interrupt and
    // event requests (3, 4, 11): the interrupt type, or 12 for a count
    // query. DMA (5): the engine. Maps (2): the memory kind.
    uint32_t command = 0;
    // Ringfeed requests: the channel (a transfer: the record's). A count
    // query: the type counted.
    uint32_t channel = 0;
    // Register requests (0): the register, the value written or read back
    // (as the caller sees it: masked and shifted), the mask and the shift.
    uint32_t reg = 0;
    uint32_t value = 0;
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t result = 0;  // DriverError
};
