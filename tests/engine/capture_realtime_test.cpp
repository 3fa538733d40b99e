// A minute of capture at the card's real rate on two cores: 1080i29.97
// from the card in "v210", converted to "2vuy" on the modify thread, a
// preview of every frame converted and scaled for a 960 x 540 screen, into
// a MOV file, with one 50 ms stall of the disk half-way. Not one frame may
// be dropped.
//
// The file (7.4 GB) goes to memory (tmpfs) where there is room for it: a
// test machine's disk, shared with every other job on it, is no capture
// disk, and this test judges the engine. It is removed once judged; where
// there is no such room it goes to build/test-output and stays.
#include "formats/registerfilenodes.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/qovtime.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A folder on tmpfs with room for bytes, else "".
std::string MemoryFolder(uint64_t bytes) {
    struct statvfs fs;
    if (statvfs("/dev/shm", &fs) != 0 || uint64_t(fs.f_bavail) * fs.f_frsize < bytes) return "";
    char name[] = "/dev/shm/merrow-capture-realtime-XXXXXX";
    return mkdtemp(name) ? name : "";
}

// Whether this machine's memory takes frames of `bytes` into a file in
// folder at the rate of `period` microseconds, written by a bare write()
// loop from `buffers` pictures in turn, without falling more than `buffers`
// frames behind: what the engine's pools may hold. Some virtual machines
// charge for memory they took back while it was free at about the rate of
// UHD "v210", and there a capture loses frames whatever the engine does.
// The file is deleted at once, so its memory is the capture's next.
bool MemoryKeepsUp(const std::string& folder, size_t bytes, int frames, double period, int buffers,
                   std::string* why) {
    const std::string path = folder + "/bare-write";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        *why = "cannot create " + path;
        return false;
    }
    std::vector<std::vector<uint8_t>> pictures(size_t(buffers), std::vector<uint8_t>(bytes, 0x40));
    const int64_t start = QOVTime::GetCounterMicroseconds();
    bool kept = true;
    for (int n = 0; kept && n < frames; ++n) {
        const int64_t due = start + int64_t(n * period);
        const int64_t now = QOVTime::GetCounterMicroseconds();
        if (due > now) QOVTime::SleepMicroseconds(int(due - now));
        const uint8_t* p = pictures[size_t(n % buffers)].data();
        for (size_t left = bytes; kept && left > 0;) {
            const ssize_t done = write(fd, p, left);
            kept = done > 0;
            if (kept) {
                p += done;
                left -= size_t(done);
            }
        }
        const int behind = int(double(QOVTime::GetCounterMicroseconds() - start) / period) - n;
        if (kept && behind > buffers) {
            *why = "a bare write() loop of the same pictures fell " + std::to_string(behind) +
                   " frames behind the real rate at frame " + std::to_string(n) + " (the engine holds " +
                   std::to_string(buffers) + ")";
            kept = false;
        }
    }
    close(fd);
    unlink(path.c_str());
    return kept;
}

TEST(CaptureRealtime, AMinuteOn2CoresWithFullPreviewsAndAStall) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (!CPU_ISSET(0, &all) || !CPU_ISSET(1, &all)) GTEST_SKIP() << "needs CPUs 0 and 1";
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(0, &two);
    CPU_SET(1, &two);
    // Every thread made from here on (the card's, the engine's, OpenMP's)
    // runs on these two.
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);

    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    FakePreviewScreen screen(960, 540, StreamsFourccCode("BGRA"));
    SimCaptureRig rig;
    rig.engine->SetConnection(&screen, EngineCapture::Connection::Screen);
    const std::string memory = MemoryFolder(10ull << 30);
    const std::string path = (memory.empty() ? TestOutputFolder("CaptureRealtimeMinute") : memory) + "/capture.mov";
    struct Remove {
        std::string folder, file;
        ~Remove() {
            if (folder.empty()) return;
            std::remove(file.c_str());
            rmdir(folder.c_str());
        }
    } remove{memory, path};
    SimCaptureConfig config;
    config.clipFourcc = StreamsFourccCode("2vuy");
    config.clock = SimClockMode::kRealTime;
    config.previewRate = -1;
    ASSERT_TRUE(rig.Open(config));
    ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
    // The simulated input draws its still parts on the first frame read,
    // which takes longer than frames do: a second of previews first.
    ASSERT_TRUE(rig.StartInput());
    ASSERT_TRUE(WaitUntil([&] { return screen.Previews() >= 30; }, 10000));
    constexpr int64_t kFrames = 1800;  // 60.06 s
    rig.gate.DelayAt(kFrames / 2, 50);
    const uint32_t droppedBefore = rig.DroppedByCard();
    ASSERT_EQ(rig.Record(kFrames), STREAMS_OK);
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, kFrames, 120000))
        << rig.Status(StreamsDataFrameworkStatus::FramesWritten);
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);

    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0) << "drops";
    EXPECT_EQ(rig.DroppedByCard() - droppedBefore, 0u) << "dropped by the card while recording";
    EXPECT_GT(screen.Previews(), kFrames * 9 / 10) << "a preview of (nearly) every frame";
    EXPECT_EQ(screen.LastWidth(), 960);
    EXPECT_EQ(screen.LastHeight(), 540);
    const std::vector<int64_t> codes = FileFrameCodes(path);
    ASSERT_EQ(int64_t(codes.size()), kFrames);
    std::string gaps;
    for (size_t i = 1; i < codes.size(); ++i) {
        if (codes[i] == codes[i - 1] + 1) continue;
        gaps += " " + std::to_string(codes[i] - codes[i - 1] - 1) + "@" + std::to_string(i);
    }
    EXPECT_EQ(CodeGaps(codes), 0) << "frames lost (count@frame):" << gaps;
}

// A card whose next frame comes a moment after the engine found its ring
// empty, as a card late by a little is: the frame must be taken at once,
// not after the idle wait of a reading thread with nothing to read. Each
// frame is raised by hand a millisecond after the last one was read, so
// every one comes just after an empty look at the ring.
TEST(CaptureRealtime, AFrameThatComesJustAfterTheRingRanDryIsTakenAtOnce) {
    SimCaptureRig rig;
    SimCaptureConfig config;
    config.videoFormat = 27;  // 1080p29.97: one interrupt a frame
    config.clock = SimClockMode::kManual;
    ASSERT_TRUE(rig.Open(config));
    ASSERT_TRUE(rig.StartInput());
    auto waitForNextFrame = [&](int64_t last, int ms) {
        const int64_t deadline = QOVTime::GetCounterMicroseconds() + int64_t(ms) * 1000;
        int64_t now = last;
        while ((now = rig.Status(StreamsDataFrameworkStatus::CurrentFrame)) == last &&
               QOVTime::GetCounterMicroseconds() < deadline)
            QOVTime::SleepMicroseconds(0);
        return now;
    };
    // The ring takes its first frame some interrupts after it started, and
    // the first frames draw the input's still parts: slower than the rest.
    int64_t last = rig.Status(StreamsDataFrameworkStatus::CurrentFrame);
    for (int interrupts = 0, read = 0; read < 5; ++interrupts) {
        ASSERT_LT(interrupts, 30) << "the engine read " << read << " frames";
        ASSERT_TRUE(SimSystem::Get().Advance(1, rig.card));
        const int64_t now = waitForNextFrame(last, 200);
        if (now != last) ++read;
        last = now;
    }
    constexpr int kFrames = 40;
    std::vector<double> ms;
    for (int n = 0; n < kFrames; ++n) {
        QOVTime::SleepMilliseconds(1);
        const int64_t raised = QOVTime::GetCounterMicroseconds();
        ASSERT_TRUE(SimSystem::Get().Advance(1, rig.card));
        const int64_t now = waitForNextFrame(last, 2000);
        ASSERT_NE(now, last) << "frame " << n << " never read";
        ms.push_back(double(QOVTime::GetCounterMicroseconds() - raised) / 1000.0);
        last = now;
    }
    std::sort(ms.begin(), ms.end());
    // The idle wait is 10 ms, and a frame left to it here waits nearly
    // all of it.
    EXPECT_LT(ms[kFrames / 2], 3.0) << "median ms from the card's frame to the engine's read; longest " << ms.back();
}

// A recording from an engine just opened, at UHD: the first frames must
// cost what later ones do, or the card's ring overflows while the pools
// are first written.
TEST(CaptureRealtime, TwentySecondsOfUhdFromAFreshEngine) {
    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    constexpr int64_t kFrames = 600;  // 20.02 s of 2160p29.97
    const std::string memory = MemoryFolder(16ull << 30);
    const std::string path = (memory.empty() ? TestOutputFolder("CaptureRealtimeUhd") : memory) + "/capture.mov";
    struct Remove {
        std::string folder, file;
        ~Remove() {
            if (folder.empty()) return;
            std::remove(file.c_str());
            rmdir(folder.c_str());
        }
    } remove{memory, path};
    constexpr int kUhd = 60;  // 2160p29.97
    const QOVVideoFormat uhd(kUhd);
    const size_t pictureBytes = size_t(StreamsFourcc(StreamsFourccCode("v210")).GetRowBytes(uhd.GetWidth())) *
                                size_t(uhd.GetHeight());
    std::string why;
    if (!MemoryKeepsUp(memory.empty() ? TestOutputFolder("CaptureRealtimeUhd") : memory, pictureBytes, int(kFrames),
                       1e6 / uhd.GetTimeBase().GetFramesPerSecondDouble(),
                       EngineCapture::kCapturedFrames + EngineCapture::kHandOnFrames + EngineCapture::kWriteFrames,
                       &why)) {
        GTEST_SKIP() << "this machine cannot judge the engine at UHD: " << why;
    }
    SimCaptureRig rig;
    SimCaptureConfig config;
    config.videoFormat = kUhd;
    config.preset = "crest";
    config.clock = SimClockMode::kRealTime;
    ASSERT_TRUE(rig.Open(config));
    ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
    // The simulated input draws its still parts on its first frame, which
    // takes longer than frames do: that is the simulator's, not the
    // engine's, so the input runs a moment before the recording.
    ASSERT_TRUE(rig.StartInput());
    QOVTime::SleepMilliseconds(1000);
    const uint32_t droppedBefore = rig.DroppedByCard();
    ASSERT_EQ(rig.Record(kFrames), STREAMS_OK);
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, kFrames, 60000))
        << rig.Status(StreamsDataFrameworkStatus::FramesWritten);
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);

    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0) << "drops";
    EXPECT_EQ(rig.DroppedByCard() - droppedBefore, 0u) << "dropped by the card while recording";
    const std::vector<int64_t> codes = FileFrameCodes(path);
    ASSERT_EQ(int64_t(codes.size()), kFrames);
    std::string gaps;
    for (size_t i = 1; i < codes.size(); ++i) {
        if (codes[i] != codes[i - 1] + 1) gaps += " " + std::to_string(codes[i] - codes[i - 1] - 1) + "@" + std::to_string(i);
    }
    EXPECT_EQ(CodeGaps(codes), 0) << "frames lost (count@frame):" << gaps;
}

}  // namespace
