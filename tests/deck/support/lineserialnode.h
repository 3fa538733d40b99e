// A serial node for the protocol nodes' connection 1 that moves the bytes
// over an in-process line to a simulated deck: a read waits up to its
// patience for the bytes asked for and answers with what came, as the
// card's serial node does. It counts the vertical-interval waits it is
// asked for and answers device queries without filling them, as the card's
// serial node does.
#pragma once

#include "driver/vtr/vtrline.h"
#include "streams/core/streamslib.h"

#include <atomic>

class LineSerialNode : public StreamsLib {
public:
    explicit LineSerialNode(VtrLine& line, int readMs = 5);

    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;
    int Query(StreamsData* record) override;

    // Every transfer fails (the card went away) while set.
    std::atomic<bool> failing{false};
    std::atomic<int> verticalWaits{0};
    // Whether the node says how many bytes wait (kCommandQuerySize).
    std::atomic<bool> answersWaiting{true};
    // A video-format number to report in device queries; -1 reports none.
    std::atomic<int> videoFormat{-1};

private:
    VtrLine& m_line;
    int m_readMs;
};
