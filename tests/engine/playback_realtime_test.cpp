// The playback engine at the card's real rate: what it costs while paused,
// and when a timed start goes on air.
#include "streams/records/datacontrol.h"
#include "tests/engine/support/playbackrig.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

constexpr int kFormat525i = 2;
constexpr int kPixel2vuy = 2;

int64_t ProcessCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class PlaybackRealtime : public PlaybackRig {};

TEST_F(PlaybackRealtime, PausedEngineUsesNextToNoCpu) {
    SetUpCard(kPixel2vuy, kFormat525i, 0, SimClockMode::kRealTime);
    PlaybackClipSpec spec;
    spec.frames = 300;
    MakeClip(spec);
    ASSERT_EQ(OpenEngine(), STREAMS_OK);
    ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitFor([this] { return StatusFrame() >= 15; }));
    ASSERT_EQ(Command(kCommandPause), STREAMS_OK);
    ASSERT_FALSE(Playing());
    QOVTime::SleepMilliseconds(200);

    const int64_t cpu = ProcessCpuNanoseconds();
    const int64_t card = sim().TimingThreadCpuNanoseconds(m_card);
    Stopwatch watch;
    QOVTime::SleepMilliseconds(5000);
    const double wall = watch.Ms() * 1e6;
    // The card's own thread keeps the frame on air; the rest is the engine
    // (this thread sleeps).
    const double engine =
        double(ProcessCpuNanoseconds() - cpu) - double(sim().TimingThreadCpuNanoseconds(m_card) - card);
    const double share = engine / wall;
    RecordProperty("paused_cpu_percent", std::to_string(share * 100));
    std::printf("engine CPU while paused: %.3f %% of one core\n", share * 100);
    EXPECT_LT(share, 0.02);
    EXPECT_FALSE(Playing());
}

TEST_F(PlaybackRealtime, TimedStartGoesOnAirAFramePeriodAfterItsTime) {
    SetUpCard(kPixel2vuy, kFormat525i, 0, SimClockMode::kRealTime);
    PlaybackClipSpec spec;
    spec.frames = 20;
    MakeClip(spec);
    ASSERT_EQ(OpenEngine(), STREAMS_OK);
    const int64_t period = 1001000 / 30;  // microseconds
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Command(kCommandGoTo, 0), STREAMS_OK);
        QOVTime::SleepMilliseconds(200);
        // The seek's still is on air: what the card records from now on
        // are its repeats, then the play.
        const size_t before = sim().SinkRecords(m_card, 0).size();
        const int64_t start = QOVTime::GetCounterMicroseconds() + 700000 + round * 7919;
        ASSERT_EQ(Command(kCommandPlay, 0, 100, start), STREAMS_OK);
        ASSERT_TRUE(WaitFor([&] { return StatusFrame() >= 3; }, 5000));
        ASSERT_EQ(Command(kCommandPause), STREAMS_OK);
        const std::vector<SimSinkRecord> records = sim().SinkRecords(m_card, 0);
        int64_t onAir = 0;
        for (size_t i = before; i < records.size(); ++i) {
            if (!records[i].repeat) {
                onAir = records[i].time / 1000;
                break;
            }
        }
        ASSERT_NE(onAir, 0) << "the first frame of the play never went on air";
        const int64_t late = onAir - start;
        std::printf("timed start: on air %.2f ms after the start time (frame period %.2f ms)\n", late / 1000.0,
                    period / 1000.0);
        EXPECT_GE(late, 0) << "before its time";
        EXPECT_LE(late, 2 * period) << "one frame period after its time, within a frame";
    }
}

}  // namespace
