// The deck path through the card at real time: the status thread's pace
// in the deck's command log, and positions stamped with their time sense
// where the core's 32-bit milliseconds run out.
#include "tests/deck/support/protocolchain.h"
#include "tests/deck/support/protocolpace.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace protocolpace;

// The card's serial node leaves device queries unanswered: the thread paces
// itself at 30 frames.
TEST_F(ProtocolChain, StatusThreadPacesTimeStatusAndDevice) {
    StartChain();
    OpenPolling();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ExpectPace(Exchanges(rig.Vtr()), 180.0);
    ExpectSuspendAndResume(*this);
}

TEST_F(ProtocolChain, PositionsStampTheirTimeSenseWhereTheCoreClockWraps) {
    StartChain();
    for (const MovedClock& c : MovedClocks()) {
        SCOPED_TRACE(c.name);
        Place(c);
        OpenPolling();
        ExpectPositionsWhilePlaying(*this);
        ASSERT_EQ(control->Close(), STREAMS_OK);
        control.reset();
        bkSetClockFunction(nullptr);
    }
}

struct StampCase {
    const char* name;
    int videoFormat;  // the card's; the tape runs at 29.97
    QOVTimeBase rate;  // the caller's, which doubles the deck's frames above 30
};

class PositionStamps : public ProtocolChain, public ::testing::WithParamInterface<StampCase> {};

// A position read while the deck plays is stamped with the edge at which
// the deck reached it (the channel's frame-start estimate), wherever in
// the frame the read falls: right after the card's vertical interval, as
// the edit engine reads while it predicts tape in, or at a pace of its own.
TEST_P(PositionStamps, AreTheDecksFrameEdges) {
    SerialChainRig::Options options;
    options.videoFormat = GetParam().videoFormat;
    StartChain(options);
    OpenPolling();
    // As during a deck-driven job: only the caller's reads reach the deck.
    ASSERT_EQ(Write(kCommandSuspendPolling), STREAMS_OK);
    ASSERT_EQ(Write(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitState(VtrState::kPlay, 2000));
    const int factor = GetParam().rate.GetFramesPerSecondDouble() > 30.1 ? 2 : 1;
    for (bool afterVertical : {true, false}) {
        // The deck plays on: a pause of the reads between the two ways of
        // reading would leave the first estimates after it loose.
        SCOPED_TRACE(afterVertical ? "after the vertical interval" : "every 15 ms");
        struct Sample {
            int64_t frames;
            int64_t time;
        };
        std::vector<Sample> samples;
        int64_t last = -1;
        // The first reads of a roll bound its edges loosely (reads that all
        // come at one phase of the frame bound them from one side only):
        // the estimate is judged once it had half a second of reads.
        const auto settled = Clock::now() + std::chrono::milliseconds(500);
        const auto end = settled + std::chrono::seconds(5);
        while (Clock::now() < end) {
            if (afterVertical) {
                Write(kCommandWaitInputVertical);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            const Answer a = Position(GetParam().rate);
            ASSERT_EQ(a.result, STREAMS_OK);
            if (a.position != last && Clock::now() >= settled) samples.push_back({a.position / factor, a.time});
            last = a.position;
        }
        // The tape moved one frame an edge: the latest edge now is the head's.
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        const int64_t now = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
        const int64_t head = rig.Vtr().HeadFrameAt(now);
        int64_t k = 0;
        while (rig.Vtr().EdgeTime(k + 1) <= now) k += std::max<int64_t>(1, (now - rig.Vtr().EdgeTime(k)) / 40000000);
        while (rig.Vtr().EdgeTime(k) > now) --k;
        std::vector<int64_t> errors;
        for (const Sample& s : samples) {
            const int64_t behind = FramesOf(uint64_t(head)) - s.frames;
            errors.push_back(s.time - rig.Vtr().EdgeTime(k - behind) / 1000);
        }
        ASSERT_GT(errors.size(), 100u);
        std::vector<int64_t> sorted = errors;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%s, %s: stamp minus the deck's edge (us) over %zu frames: min %lld, median %lld, max %lld\n",
                    GetParam().name, afterVertical ? "reads after the vertical interval" : "reads every 15 ms",
                    sorted.size(), (long long)sorted.front(), (long long)sorted[sorted.size() / 2],
                    (long long)sorted.back());
        // Reads at a pace of their own fall in every part of the frame and
        // pin its edge: within a quarter of a deck frame, so that the edit
        // engine's start stays on its frame at 59.94 too (half a card frame
        // there). Reads that all come right after the card's vertical
        // interval bound the edge from above only: never before it, and
        // no later than the interval the reads follow.
        const double frameUs = 1e6 * double(GetParam().rate.GetFrameDuration() * factor) /
                               double(GetParam().rate.GetFrameTimeScale());
        for (size_t i = 0; i < errors.size(); ++i) {
            if (afterVertical) {
                EXPECT_GE(errors[i], -8000) << "frame " << i;
                EXPECT_LT(double(errors[i]), frameUs) << "frame " << i;
            } else {
                EXPECT_LE(std::abs(errors[i]), 8000) << "frame " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PositionStamps,
                         ::testing::Values(StampCase{"1080i29.97", 17, QOVTimeBase(30000, 1001)},
                                           StampCase{"720p59.94", 14, QOVTimeBase(60000, 1001)}),
                         [](const ::testing::TestParamInfo<StampCase>& info) {
                             return info.param.videoFormat == 17 ? "At2997" : "At5994";
                         });

}  // namespace
