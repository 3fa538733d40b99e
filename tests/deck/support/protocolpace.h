// What the status-polling node's timing tests judge, on the in-process
// line and on the card's serial chain alike: the pace of the status thread
// in the deck's command log, the silence while it is suspended, and the
// positions and time stamps of reads while the tape plays.
#pragma once

#include "deck/bkos.h"
#include "driver/sim/simclock.h"
#include "tests/deck/support/protocolrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace protocolpace {

constexpr int64_t kByteNs = 286500;

// One request and its reply: the request's first byte, the reply's end, ns.
struct Exchange {
    std::vector<uint8_t> request;
    int64_t start = 0;
    int64_t end = 0;
};

inline std::vector<Exchange> Exchanges(VtrDeck& deck) {
    std::vector<Exchange> all;
    for (const VtrLogEntry& e : deck.CommandLog()) {
        if (e.received) {
            all.push_back({std::vector<uint8_t>(e.bytes.begin(), e.bytes.end() - 1), e.first, e.last});
        } else if (!all.empty()) {
            all.back().end = e.first + int64_t(e.bytes.size()) * kByteNs;
        }
    }
    return all;
}

inline bool Is(const Exchange& x, const std::vector<uint8_t>& prefix) {
    return x.request.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), x.request.begin());
}

// The idle time of the status thread between exchanges a and b: the gaps
// between them less what a gap without a sleep takes.
inline double IdleMs(const std::vector<Exchange>& x, size_t a, size_t b, int64_t busyGap) {
    int64_t idle = 0;
    for (size_t i = a; i < b; ++i) idle += x[i + 1].start - x[i].end - busyGap;
    return double(idle) / 1e6;
}

// Time refreshes 60 ms of sleep apart, status refreshes statusPace ms,
// each followed by the device refresh of the same pass.
inline void ExpectPace(const std::vector<Exchange>& x, double statusPace) {
    ASSERT_GT(x.size(), 40u);
    // A gap without a sleep: the host's purge and the thread's turn.
    std::vector<int64_t> gaps;
    for (size_t i = 0; i + 1 < x.size(); ++i) gaps.push_back(x[i + 1].start - x[i].end);
    std::sort(gaps.begin(), gaps.end());
    const int64_t busyGap = gaps[gaps.size() / 4];
    std::vector<size_t> times, statuses;
    for (size_t i = 0; i < x.size(); ++i) {
        // The device refresh reads the time too, right after the device type.
        if (Is(x[i], {0x61, 0x0C}) && !(i > 0 && Is(x[i - 1], {0x00, 0x11}))) times.push_back(i);
        if (Is(x[i], {0x61, 0x20, 0x09})) statuses.push_back(i);
    }
    ASSERT_GT(times.size(), 20u);
    ASSERT_GT(statuses.size(), 8u);
    // Sleeps overshoot on a loaded machine, never undershoot: the middle
    // interval is the pace, nine in ten are near it, and none is shorter.
    const auto judge = [&](const std::vector<size_t>& at, double pace, double late, double slack) {
        std::vector<double> idle;
        for (size_t n = 1; n < at.size(); ++n) idle.push_back(IdleMs(x, at[n - 1], at[n], busyGap));
        std::sort(idle.begin(), idle.end());
        EXPECT_NEAR(idle[idle.size() / 2], pace, slack);
        EXPECT_GT(idle.front(), pace - 3.0);
        EXPECT_LT(idle[idle.size() * 9 / 10], pace + late);
    };
    // Each 30 ms sleep may overshoot by a little: the slack grows with the
    // passes an interval spans.
    judge(times, 60.0, 20.0, 3.0);
    judge(statuses, statusPace, 30.0, statusPace / 30.0 * 1.0 + 2.0);
    for (size_t n : statuses) {
        if (n + 1 < x.size()) {
            EXPECT_TRUE(Is(x[n + 1], {0x00, 0x11})) << n;
        }
    }
}

// Suspended, the thread sends nothing; resumed, it refreshes the status and
// the device at once.
inline void ExpectSuspendAndResume(ProtocolCalls& calls) {
    ASSERT_EQ(calls.Write(kCommandSuspendPolling), STREAMS_OK);
    calls.Deck().ClearLogs();
    // Nothing for ten of the poll's 60 ms time refreshes.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(calls.Received().empty());
    const int64_t resumed = SimClock::Monotonic();
    ASSERT_EQ(calls.Write(kCommandResumePolling), STREAMS_OK);
    ASSERT_TRUE(calls.WaitFor([&] { return calls.Sent({0x00, 0x11}); }, 500));
    const auto x = Exchanges(calls.Deck());
    ASSERT_GE(x.size(), 2u);
    EXPECT_TRUE(Is(x[0], {0x61, 0x20, 0x09}));
    EXPECT_LT(x[0].start - resumed, 25000000) << "the first pass after a resume does not sleep";
}

// With the tape playing: positions one 1001 ms apart differ by 30 frames
// (60 for a caller at 59.94), and each read's time is that of its time
// sense on the wire, within a frame.
inline void ExpectPositionsWhilePlaying(ProtocolCalls& calls) {
    ASSERT_EQ(calls.Write(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(calls.WaitState(VtrState::kPlay, 2000));
    for (const QOVTimeBase& timeBase : {QOVTimeBase(30000, 1001), QOVTimeBase(60000, 1001)}) {
        const int factor = timeBase.GetFramesPerSecondDouble() > 30.1 ? 2 : 1;
        // A position of the running tape, between the head before the read
        // and the head after it (a frame either way).
        const int64_t from = calls.Deck().HeadFrame();
        ASSERT_TRUE(calls.WaitFor([&] { return calls.Deck().HeadFrame() >= from + 3; }, 2000));
        const int64_t before = factor * calls.FramesOf(uint64_t(calls.Deck().HeadFrame()));
        const ProtocolCalls::Answer a = calls.Position(timeBase);
        const int64_t after = factor * calls.FramesOf(uint64_t(calls.Deck().HeadFrame()));
        ASSERT_EQ(a.result, STREAMS_OK);
        EXPECT_GE(a.position, before - factor) << "the head went from " << before << " to " << after;
        EXPECT_LE(a.position, after + factor) << "the head went from " << before << " to " << after;
        // A second of tape apart; judged by the reads' own time stamps.
        std::this_thread::sleep_for(std::chrono::milliseconds(1001));
        calls.Deck().ClearLogs();
        const ProtocolCalls::Answer b = calls.Position(timeBase);
        ASSERT_EQ(b.result, STREAMS_OK);
        EXPECT_NEAR(double(b.position - a.position), double(b.time - a.time) / 1e6 * factor * 30000.0 / 1001.0,
                    factor * 1.0);
        int64_t sensed = -1;
        for (const VtrLogEntry& e : calls.Packets()) {
            if (e.bytes.size() > 1 && e.bytes[0] == 0x61 && e.bytes[1] == 0x0C) sensed = e.first;
        }
        ASSERT_GE(sensed, 0);
        EXPECT_NEAR(double(b.time), double(sensed) / 1000.0, 33367.0);
    }
}

// Core clocks placed where 32 bits of milliseconds run out, from the moment
// Place is called.
struct MovedClock {
    const char* name;
    BkClockFunction clock;
};
inline uint64_t& MovedClockStart() {
    static uint64_t start = 0;
    return start;
}
inline const std::vector<MovedClock>& MovedClocks() {
    static const std::vector<MovedClock> clocks = {
        {"monotonic", nullptr},
        {"10 s before 2^32 ms", [] { return bkTimeMs() - MovedClockStart() + (uint64_t(1) << 32) - 10000; }},
        {"crossing 2^32 ms", [] { return bkTimeMs() - MovedClockStart() + (uint64_t(1) << 32) - 1500; }},
    };
    return clocks;
}
inline void Place(const MovedClock& c) {
    MovedClockStart() = bkTimeMs();
    bkSetClockFunction(c.clock);
}

}  // namespace protocolpace
