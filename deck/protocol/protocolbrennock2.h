// The core-backed deck-protocol node the system drives: the core-backed
// node plus a status thread that keeps the core's picture of the deck
// current. Every second 30 ms pass refreshes the deck's time; every
// (f / 6 + 1)-th pass, f the card's whole frame rate, its status and device
// state. Callers suspend the thread around deck-driven jobs (command 23) and
// resume it after (command 22).
#pragma once

#include "deck/protocol/protocolbrennock.h"

#include <atomic>

class StreamsProtocolBrennock2 : public StreamsProtocolBrennock {
public:
    StreamsProtocolBrennock2();
    // Stops the status thread first, so that a node destroyed without Close
    // does not wait for a loop nobody ends.
    ~StreamsProtocolBrennock2() override;

    using StreamsLib::Open;
    int Open() override;
    // Ends the status thread, waiting until its loop has returned, before
    // the channel is closed: the loop's sends use the channel.
    int Close() override;
    int Write(StreamsData* record) override;

    enum PollState : int32_t { kPolling = 0, kSuspended = 1, kStop = 2 };

private:
    static void StatusThread(QOVThread* thread, void* node);
    void StatusLoop();
    void StopLoop();
    // The card's frame rate in whole frames a second, as the serial node's
    // device reports it (30 when it does not).
    int32_t CardFrameRate();

    std::atomic<int32_t> m_pollState{kPolling};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_polling{false};
};
