// The playback engine at the card's real rate: what it costs while paused,
// when a timed start goes on air, and whether every frame of a play makes
// its edge.
#include "formats/registerfilenodes.h"
#include "streams/records/datacontrol.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int kFormat525i = 2;
constexpr int kPixel2vuy = 2;
constexpr int kPixelBgra = 3;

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

// Each play's first reads are slow, as from a busy disk or a cold cache.
class SlowStartEngine : public EnginePlayback {
public:
    int ReadClipFrame(StreamsDataFrame* frame, int64_t clipFrame, bool videoWanted, bool audioWanted) override {
        // Frames read to be played carry sound; stills do not.
        if (audioWanted && slowReads.load() > 0) {
            --slowReads;
            QOVTime::SleepMilliseconds(80);
        }
        return EnginePlayback::ReadClipFrame(frame, clipFrame, videoWanted, audioWanted);
    }
    std::atomic<int> slowReads{0};
};

// The first six frames of the play take 80 ms each to read, longer than a
// frame but each well within the wait for the next: the card starts once
// its ring is full, later than usual, and then every frame makes its edge.
// (Started a fixed quarter of a second after the command, the card had
// three frames and repeated while the rest came.)
TEST_F(PlaybackRealtime, SlowFirstReadsDelayThePlaysStartNotItsFrames) {
    SetUpCard(kPixel2vuy, kFormat525i, 40, SimClockMode::kRealTime);
    PlaybackClipSpec spec;
    spec.frames = 20;
    MakeClip(spec);
    auto engine = std::make_unique<SlowStartEngine>();
    SlowStartEngine* slow = engine.get();
    ASSERT_EQ(OpenEngine(nullptr, nullptr, nullptr, std::move(engine)), STREAMS_OK);
    slow->slowReads = 6;
    ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitPlayEnded());
    Finish();
    EXPECT_EQ(slow->slowReads.load(), 0);
    const PlayedRun run = RunBetween(Air(), spec.codeBase, spec.codeBase + spec.frames - 1);
    std::vector<int64_t> every;
    for (int n = 0; n < spec.frames; ++n) every.push_back(spec.codeBase + n);
    EXPECT_EQ(run.codes, every);
    EXPECT_EQ(run.repeats, 0) << "repeats between the first frame and the last";
}

// A 1080p25 "BGRA" clip as FFmpeg writes it, played at the card's real
// rate from a freshly opened engine, as a user opens a clip and plays it:
// every frame goes on air at its own edge, none repeated before the last.
// Each picture is 8.3 MB, so the card's ring, the first reads after the
// start and the transfers all have to keep pace from the first edge on.
TEST_F(PlaybackRealtime, ABgraClipOf1080p25PlaysWithoutARepeat) {
    if (!HaveFfmpegTools()) GTEST_SKIP() << "ffmpeg is needed";
    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    constexpr int kFrames = 25;
    const std::string path = m_folder + "/bgra_1080p25.mov";
    const CommandResult made = RunCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f",
         "lavfi", "-i", "aevalsrc=exprs=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t+1):s=48000", "-map", "0:v", "-map",
         "1:a", "-vf", "trim=end_frame=" + std::to_string(kFrames), "-af", "atrim=end_sample=48000", "-c:v",
         "rawvideo", "-pix_fmt", "bgra", "-tag:v", "BGRA", "-c:a", "pcm_s24le", "-timecode", "00:00:10:00", path});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    constexpr int kPlays = 20;
    int stuttered = 0;
    for (int play = 0; play < kPlays; ++play) {
        SCOPED_TRACE(play);
        Restart();
        SetUpCard(kPixel2vuy, kFormat525i, 0, SimClockMode::kRealTime);
        OpenClip(path);
        ASSERT_EQ(OpenEngine(), STREAMS_OK);
        ASSERT_EQ(m_engine->GetDevicePixelFormat(), kPixelBgra) << "the card runs the clip's own format";
        ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
        ASSERT_TRUE(WaitPlayEnded());
        Finish();

        // From the clip's first frame through its last: each once, in
        // order, at consecutive edges.
        const std::vector<SimSinkRecord> records = sim().SinkRecords(m_card, 0);
        std::vector<std::string> shown;
        for (const SimSinkRecord& r : records) shown.push_back(Rp188Text(r.rp188, 25));
        size_t first = 0;
        while (first < records.size() && shown[first] != "00:00:10:00") ++first;
        ASSERT_LT(first, records.size()) << "the first frame never went on air";
        int repeats = 0;
        int n = 0;
        std::string where;
        for (size_t i = first; i < records.size() && n < kFrames; ++i) {
            char want[32];
            std::snprintf(want, sizeof want, "00:00:10:%02d", n);
            if (records[i].repeat) {
                ++repeats;
                if (where.empty()) where = "frame " + std::to_string(n - 1) + " repeated at record " + std::to_string(i);
                continue;
            }
            ASSERT_EQ(shown[i], want) << "record " << i;
            ++n;
        }
        EXPECT_EQ(n, kFrames) << "frames on air";
        EXPECT_EQ(repeats, 0) << where;
        if (repeats > 0) ++stuttered;
    }
    std::printf("1080p25 BGRA: %d of %d plays repeated a frame before the last\n", stuttered, kPlays);
}

}  // namespace
