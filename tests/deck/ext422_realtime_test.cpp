// The 9-pin channel's timing while the deck plays at 1x, in real time: its
// frame-start estimate against the moments the simulated deck's frames
// began, and EDIT ON and EDIT OFF sent by the channel landing on their
// frames.
#include "tests/deck/support/vtr422edit.h"

#include <time.h>

#include <cstdio>

namespace {

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The sync channel's time stamp is the channel's frame-start estimate less
// 8 ms: the estimate is what is judged.
constexpr uint32_t kStampLeadMs = 8;

class Vtr422FrameStart : public Vtr422 {
protected:
    struct Sample {
        int32_t frame;
        uint32_t stamp;
    };

    // Reads the position every 15 ms, as a status thread keeps it, from the
    // start of play on: the estimate bounds each frame's start by the last
    // read that still saw the frame before, so a pause of the reads would
    // leave the first estimates after it without a bound. Every heldUpEvery
    // -th read comes 40 ms after the status read before it.
    std::vector<Sample> Follow(std::chrono::seconds length, int heldUpEvery) {
        std::vector<Sample> samples;
        int32_t lastFrame = -1;
        uint32_t lastStamp = 0;
        const auto period = std::chrono::milliseconds(15);
        const auto settled = Clock::now() + std::chrono::milliseconds(500);
        const auto end = settled + length;
        int i = 0;
        for (auto next = Clock::now(); Clock::now() < end; next += period, ++i) {
            Op(kBQWRefreshStatus);
            if (heldUpEvery > 0 && i % heldUpEvery == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                next = Clock::now();
            }
            int32_t timing = 0;
            channel->TrackTimecode(&timing);
            const int32_t frame = channel->Status().Value1;
            const uint32_t stamp = uint32_t(channel->SyncChannel()->GetTimeStamp());
            if (Clock::now() >= settled && frame != lastFrame && stamp != lastStamp) {
                samples.push_back({frame, stamp});
            }
            lastFrame = frame;
            lastStamp = stamp;
            std::this_thread::sleep_until(next + period);
        }
        return samples;
    }

    // Each estimate against the edge at which its frame came under the
    // head; prints the distribution and every error beyond half a frame.
    void ExpectWithinHalfAFrame(const std::vector<Sample>& samples, const char* what) {
        // The latest edge now is the head's, and the tape moved one frame an edge.
        const int64_t now = NowNs();
        const int32_t headNow = HeadFrames();
        int64_t k = 0;
        while (deck.EdgeTime(k + 1) <= now) {
            k += std::max<int64_t>(1, (now - deck.EdgeTime(k)) / 40000000);
        }
        while (deck.EdgeTime(k) > now) {
            --k;
        }
        std::vector<double> errors;
        for (const Sample& s : samples) {
            const int64_t edge = deck.EdgeTime(k - (headNow - s.frame));
            errors.push_back(int32_t(s.stamp + kStampLeadMs - uint32_t(edge / 1000000)));
        }
        ASSERT_FALSE(errors.empty());
        std::vector<double> sorted = errors;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) { return sorted[size_t(q * double(sorted.size() - 1))]; };
        std::printf("frame-start estimate, %s, %zu frames: error ms min %.0f, 5%% %.0f, median %.0f, 95%% %.0f, "
                    "max %.0f\n",
                    what, sorted.size(), sorted.front(), at(0.05), at(0.5), at(0.95), sorted.back());
        const double half = channel->DeckFrameUs / 2000.0;
        int outside = 0;
        for (size_t i = 0; i < errors.size(); ++i) {
            if (std::abs(errors[i]) > half) {
                ++outside;
                std::printf("frame %zu of %zu: %.0f ms\n", i, errors.size(), errors[i]);
            }
        }
        EXPECT_EQ(outside, 0) << "of " << errors.size();
    }
};

TEST_F(Vtr422FrameStart, EstimateFollowsTheTape) {
    ASSERT_EQ(channel->Play(kExtNormalSpeed, -1, -1), 0);
    const auto samples = Follow(std::chrono::seconds(30), 0);
    ASSERT_GT(samples.size(), 500u);
    ExpectWithinHalfAFrame(samples, "reads every 15 ms");
}

// A caller held up between its status read and its time read: the frame
// began before the time read, not before the status read.
TEST_F(Vtr422FrameStart, CallerHeldUpBetweenItsReads) {
    ASSERT_EQ(channel->Play(kExtNormalSpeed, -1, -1), 0);
    const auto samples = Follow(std::chrono::seconds(10), 4);
    ASSERT_GT(samples.size(), 100u);
    ExpectWithinHalfAFrame(samples, "every 4th read held up 40 ms");
}

// A sender held up between stamping its request and putting it on the
// line: the deck saw a frame that began after the stamp.
TEST_F(Vtr422FrameStart, RequestHeldUpBeforeItReachedTheLine) {
    host->heldWriteEvery = 5;
    host->heldWriteMs = 25;
    ASSERT_EQ(channel->Play(kExtNormalSpeed, -1, -1), 0);
    const auto samples = Follow(std::chrono::seconds(10), 0);
    ASSERT_GT(samples.size(), 100u);
    ExpectWithinHalfAFrame(samples, "every 5th request held 25 ms before the line");
}

// Step by step: the thread sends EDIT ON and EDIT OFF itself, while the
// edit engine reads the position every 15 ms. Writing starts on the in
// point and stops before the out point, every time, also with a deck that
// takes the protocol's longest time to answer.
TEST_F(Vtr422Edit, InsertEditsStepByStepStartAndStopOnTheirFrames) {
    struct Deck {
        const char* what;
        int64_t replyLatencyNs;
        int edits;
    };
    const Deck decks[] = {{"answers in 2 ms", 2000000, 20}, {"answers in 9 ms", 9000000, 6}};
    channel->DisableAutoEdit = 1;
    channel->Preroll = 45;
    StartPolling(15);
    int32_t in = FramesOfLabel(0, 59, 0, 2);
    for (const Deck& d : decks) {
        SCOPED_TRACE(d.what);
        VtrOptions options = deck.Options();
        options.replyLatency = d.replyLatencyNs;
        deck.SetOptions(options);
        int worst = 0;
        std::vector<int> errors;
        for (int i = 0; i < d.edits; ++i) {
            in += 150 + (i % 3) * 7;
            const int32_t out = in + 12 + (i % 4) * 5;
            deck.ClearLogs();
            RunEdit(in, out, 1, 3);
            ASSERT_TRUE(WaitEditDone(20000)) << i;
            const auto log = deck.RecordLog();
            ASSERT_FALSE(log.empty()) << i;
            const int startError = FramesOf(log.front().index) - in;
            const int stopError = FramesOf(log.back().index) + 1 - out;
            errors.push_back(startError);
            errors.push_back(stopError);
            worst = std::max({worst, std::abs(startError), std::abs(stopError)});
            EXPECT_EQ(int32_t(log.size()), out - in) << i;
            for (const VtrRecordEntry& e : log) {
                EXPECT_EQ(e.tracks, kVtrVideo | 3u);
            }
        }
        std::printf("step-by-step edit errors (start, stop) in frames, deck %s:", d.what);
        for (int e : errors) {
            std::printf(" %d", e);
        }
        std::printf("\n");
        EXPECT_EQ(worst, 0);
    }
}

}  // namespace
