// What the timing engine of a simulated card drives at its interrupts: the
// card's own parts that move with the video (frame rings, input generator,
// output sink), and tests that watch the interrupts.
#pragma once

#include <cstdint>

struct SimInterrupt {
    uint64_t index = 0;      // interrupts raised by the card since it was plugged in
    int64_t time = 0;        // when it was due (paced: when it was raised), ns of CLOCK_MONOTONIC
    int64_t raisedAt = 0;    // when the simulator raised it, ns of CLOCK_MONOTONIC
    uint32_t field = 0;      // the field now being output (register 21 bit 23)
    bool frameBoundary = false;  // field 0: a frame begins; rings step only here
    bool delivered = false;      // type 0 was enabled and not dropped: counted and signalled
    uint64_t frameRateNum = 0;   // the card's frame rate when it was raised
    uint64_t frameRateDen = 1;
};

// A client's say in the paced clock (only consulted in paced mode).
enum class SimPacing {
    kNone,   // not taking part: without any taking part the card runs at real time
    kReady,  // the next frame may begin now
    kHold,   // the next frame waits for the consumer
};

class SimClient {
public:
    virtual ~SimClient() = default;
    // With the card's lock held, after the card's own registers were updated.
    virtual void OnInterrupt(const SimInterrupt& irq) = 0;
    // With the card's lock held. When the answer changes, wake the card's
    // timing engine: SimSystem::PacingChanged from outside the card, the
    // engine's Wake() from the card's own parts (which hold the lock).
    virtual SimPacing Pacing() const { return SimPacing::kNone; }
};
