// The status-polling node's timing on the simulated VTR at real time: the
// pace of its status thread in the deck's command log, and positions and
// their time stamps while the tape plays.
#include "deck/bkos.h"
#include "driver/sim/simclock.h"
#include "tests/deck/support/protocolrig.h"

#include <numeric>

namespace {

constexpr int64_t kByteNs = 286500;

// Where the moved core clocks of a test begin.
uint64_t& Start() {
    static uint64_t start = 0;
    return start;
}

class ProtocolTiming : public ProtocolRig {
protected:
    // Ends of the replies and starts of the requests, in ns.
    struct Exchange {
        Bytes request;
        int64_t start = 0;
        int64_t end = 0;
    };
    std::vector<Exchange> Exchanges() {
        std::vector<Exchange> all;
        for (const VtrLogEntry& e : deck.CommandLog()) {
            if (e.received) {
                all.push_back({Bytes(e.bytes.begin(), e.bytes.end() - 1), e.first, e.last});
            } else if (!all.empty()) {
                all.back().end = e.first + int64_t(e.bytes.size()) * kByteNs;
            }
        }
        return all;
    }
    static bool Is(const Exchange& x, const Bytes& prefix) {
        return x.request.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), x.request.begin());
    }
    // The idle time of the status thread between exchanges a and b: the
    // gaps between them less what a gap without a sleep takes.
    static double IdleMs(const std::vector<Exchange>& x, size_t a, size_t b, int64_t busyGap) {
        int64_t idle = 0;
        for (size_t i = a; i < b; ++i) idle += x[i + 1].start - x[i].end - busyGap;
        return double(idle) / 1e6;
    }
};

// The card's frame rate f sets the pace: status and device every
// (f / 6 + 1)-th pass; a serial node that reports no format counts as 30.
class ProtocolPace : public ProtocolTiming, public ::testing::WithParamInterface<std::pair<int, double>> {};

TEST_P(ProtocolPace, StatusThreadPacesTimeStatusAndDevice) {
    serial->videoFormat = GetParam().first;
    const double statusPace = GetParam().second;
    OpenPolling();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const auto x = Exchanges();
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
    // interval is the pace, and no interval is shorter than it.
    const auto judge = [&](const std::vector<size_t>& at, double pace, double late, double slack) {
        std::vector<double> idle;
        for (size_t n = 1; n < at.size(); ++n) idle.push_back(IdleMs(x, at[n - 1], at[n], busyGap));
        std::vector<double> sorted = idle;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_NEAR(sorted[sorted.size() / 2], pace, slack);
        for (double ms : idle) {
            EXPECT_GT(ms, pace - 3.0);
            EXPECT_LT(ms, pace + late);
        }
    };
    // Each 30 ms sleep may overshoot by a little: the slack grows with the
    // passes an interval spans.
    judge(times, 60.0, 20.0, 3.0);
    judge(statuses, statusPace, 30.0, statusPace / 30.0 * 1.0 + 2.0);
    for (size_t n : statuses) {
        // The device refresh follows the status refresh of the same pass.
        if (n + 1 < x.size()) {
            EXPECT_TRUE(Is(x[n + 1], {0x00, 0x11})) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CardRates, ProtocolPace,
                         ::testing::Values(std::make_pair(-1, 180.0), std::make_pair(0, 180.0),
                                           std::make_pair(16, 150.0)));

TEST_F(ProtocolTiming, NothingIsPolledWhileSuspendedAndAResumeRefreshesAtOnce) {
    OpenPolling();
    ASSERT_EQ(Write(kCommandSuspendPolling), STREAMS_OK);
    deck.ClearLogs();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(Received().empty());
    const int64_t resumed = SimClock::Monotonic();
    ASSERT_EQ(Write(kCommandResumePolling), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return Sent({0x00, 0x11}); }, 500));
    const auto x = Exchanges();
    ASSERT_GE(x.size(), 2u);
    EXPECT_TRUE(Is(x[0], {0x61, 0x20, 0x09}));
    EXPECT_LT(x[0].start - resumed, 25000000) << "the first pass after a resume does not sleep";
}

TEST_F(ProtocolTiming, PositionsCountTheTapeAndStampTheTimeSense) {
    const struct {
        const char* name;
        BkClockFunction clock;
    } clocks[] = {
        {"monotonic", nullptr},
        {"10 s before 2^32 ms", [] { return bkTimeMs() - Start() + (uint64_t(1) << 32) - 10000; }},
        {"crossing 2^32 ms", [] { return bkTimeMs() - Start() + (uint64_t(1) << 32) - 1500; }},
    };
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.name);
        Start() = bkTimeMs();
        bkSetClockFunction(c.clock);
        OpenPolling();
        ASSERT_EQ(Write(kCommandPlay), STREAMS_OK);
        ASSERT_TRUE(WaitState(VtrState::kPlay, 2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const QOVTimeBase& timeBase : {QOVTimeBase(30000, 1001), QOVTimeBase(60000, 1001)}) {
            const double perSecond = timeBase.GetFramesPerSecondDouble();
            const Answer a = Position(timeBase);
            std::this_thread::sleep_for(std::chrono::milliseconds(1001));
            deck.ClearLogs();
            const Answer b = Position(timeBase);
            ASSERT_EQ(a.result, STREAMS_OK);
            ASSERT_EQ(b.result, STREAMS_OK);
            const double expected = double(b.time - a.time) / 1e6 * (perSecond > 30.1 ? 2 * 30000.0 / 1001.0 : perSecond);
            EXPECT_NEAR(double(b.position - a.position), expected, perSecond > 30.1 ? 2.0 : 1.0) << perSecond;
            int64_t sensed = -1;
            for (const VtrLogEntry& e : deck.CommandLog()) {
                if (e.received && e.bytes.size() > 1 && e.bytes[0] == 0x61 && e.bytes[1] == 0x0C) sensed = e.first;
            }
            ASSERT_GE(sensed, 0);
            EXPECT_NEAR(double(b.time), double(sensed) / 1000.0, 33367.0) << perSecond;
        }
        node->Close();
        node.reset();
        bkSetClockFunction(nullptr);
        deck.ClearLogs();
    }
}

}  // namespace
