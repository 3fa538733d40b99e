// The purge before a deck request: whatever waits on the serial line is a
// reply some earlier request stopped waiting for, and must not be read as
// the answer to the next one.
#pragma once

#include <cstdint>

class StreamsLib;

// Reads and drops everything waiting on port; answers how many bytes went.
// A port that says how many bytes wait is asked before each read, so a quiet
// line costs no read patience; one that cannot say is read until a read
// brings nothing. A line that never falls quiet is left after kDrainLimit.
uint32_t DrainSerialPort(StreamsLib* port);

constexpr uint32_t kDrainLimit = 1024;
