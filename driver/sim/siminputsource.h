// Something that drives one of a card's inputs frame by frame (a played
// tape): asked at each frame start, with the card's lock held, what the
// input carries. Without a source an input counts from its SetInput.
#pragma once

#include <cstdint>

struct SimInputFrame {
    bool signal = true;
    uint32_t frameNumber = 0;    // the frame-number code
    uint32_t timecodeCount = 0;  // the RP 188 label as a count at its rate
    bool dropFrame = false;
};

class SimInputSource {
public:
    virtual ~SimInputSource() = default;
    // The frame beginning at `time`; it must not call back into the
    // simulator.
    virtual bool OnFrameStart(int64_t time, SimInputFrame* frame) = 0;
};
