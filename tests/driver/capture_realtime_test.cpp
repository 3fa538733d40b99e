// A capture ring at the real rate: 1080p59.94 "v210" for a minute, every
// frame taken by a thread that waits for the vertical interrupt, as the
// capture engine does. No frame may be dropped.
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/signal.h"

#include <ctime>

namespace {

// CPU time of the calling thread alone, in nanoseconds. Time spent waiting is not in it, so a
// difference taken around a call on this thread is that call's own cost.
int64_t ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TEST(CaptureRealtime, OneMinuteOf1080p5994WithoutADrop) {
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    const SimCardId card = sim.AddCard(SimCardConfig());
    ASSERT_NE(card, 0);
    RawCard raw;
    ASSERT_TRUE(raw.Open(256, 0));
    DriverEvent vertical = DriverEvent::Create();
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
    ASSERT_TRUE(raw.Subscribe(true, 0, vertical));
    ASSERT_TRUE(sim.SetInput(card, 1, Input(24)));
    SetUpChannel(raw, 24, 1, 0, true, 8);
    // Slots 0 to 6 hold seven frames with the one in progress, so the reader may lag by about six
    // frames, 100 ms, before one drops.
    ASSERT_EQ(raw.InitRing(2, 0, 6, true, true), kDriverSuccess);
    ASSERT_EQ(raw.RingCommand(1, 2), kDriverSuccess);

    // v210 packs six pixels into 16 bytes: 1920 / 6 x 16 = 5120.
    constexpr uint32_t kPitch = 5120;
    std::vector<uint8_t> video(kPitch * 1080);
    // A frame at 59.94 lasts 800.8 samples at 48 kHz, so 801 for each of eight channels is the
    // most one brings.
    std::vector<int32_t> audio(801 * 8);
    TestTransfer t;
    t.channel = 2;
    t.video = video.data();
    t.videoBytes = uint32_t(video.size());
    t.frameBuffer = 0;
    t.audio = audio.data();
    t.audioBytes = uint32_t(audio.size() * 4);

    constexpr int64_t kRun = int64_t(60) * 1000000000;
    const int64_t begin = SimClock::Monotonic();
    int64_t transferCpu = 0;
    uint64_t frames = 0;
    int64_t lastCode = -1;
    uint64_t gaps = 0;
    std::vector<uint8_t> status;
    while (SimClock::Monotonic() - begin < kRun) {
        // The result is not needed: after 50 ms without an interrupt the ring is read all the
        // same, and the loop still ends by the clock.
        vertical.Wait(50);
        std::vector<uint8_t> s;
        ASSERT_EQ(raw.RingStatus(2, &s), kDriverSuccess);
        // The level includes the frame being captured, so a level of 3 means two transfers and a
        // level of 1 means none.
        for (uint32_t level = ParseRingStatus(s).level; level >= 2; --level) {
            const int64_t cpu = ThreadCpu();
            const uint32_t error = raw.Transfer(t, &status);
            transferCpu += ThreadCpu() - cpu;
            ASSERT_EQ(error, kDriverSuccess);
            const int64_t code = ReadFrameCode(video.data(), 0, 1920, kPitch);
            // Counted rather than asserted, so a gap does not cut the run short before its figures
            // are printed.
            if (lastCode >= 0 && code != lastCode + 1) ++gaps;
            lastCode = code;
            ++frames;
        }
    }
    const int64_t elapsed = SimClock::Monotonic() - begin;
    std::vector<uint8_t> s;
    ASSERT_EQ(raw.RingStatus(2, &s), kDriverSuccess);
    const TestRingStatus st = ParseRingStatus(s);
    const int64_t timingCpu = sim.TimingThreadCpuNanoseconds(card);
    EXPECT_EQ(st.dropped, 0u);
    EXPECT_EQ(gaps, 0u);
    const double expected = double(elapsed) / 1e9 * 60000.0 / 1001.0;
    // 60 s at 60000/1001 is about 3596.4 frames; the margin of four covers the partial frames at
    // the start and the end.
    EXPECT_NEAR(double(frames), expected, 4.0);
    std::printf("realtime capture: %llu frames of 1080p59.94 v210 in %.1f s, %u dropped\n",
                static_cast<unsigned long long>(frames), double(elapsed) / 1e9, st.dropped);
    std::printf("simulator CPU per frame: timing thread %.1f us + transfer (draw and copy) %.1f us = %.1f us\n",
                double(timingCpu) / 1e3 / double(frames), double(transferCpu) / 1e3 / double(frames),
                double(timingCpu + transferCpu) / 1e3 / double(frames));
    raw.Close();
    vertical.Close();
    sim.Reset();
}

}  // namespace
