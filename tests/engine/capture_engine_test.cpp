// The capture engine's threads, commands and status, driven by a fake
// device that makes frames on demand and a clip-side node that records,
// blocks or fails writes.
#include "engine/enginecapture.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframework.h"
#include "streams/records/datavideoimage.h"
#include "tests/engine/support/capturefakerig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using Rig = CaptureFakeRig<>;

constexpr int kWaitMs = 10000;

// Waits until the clip got n frames; true when it did.
bool WaitForWrites(Rig& rig, int64_t n) {
    return WaitUntil([&] { return rig.clip.Attempts() >= n; }, kWaitMs);
}

// The fake device's frame numbers of what the clip received.
std::vector<int64_t> WrittenFrameNumbers(Rig& rig) {
    std::vector<int64_t> numbers;
    for (const RecordingClip::Frame& f : rig.clip.Frames()) {
        numbers.push_back(FakeFrameNumber(f.captureTime, rig.device.GetConfig().periodUs));
    }
    return numbers;
}

TEST(CaptureEngineNode, OperationsWithoutARecording) {
    {
        EngineCapture engine;
        EXPECT_EQ(engine.Close(), STREAMS_OK) << "never opened";
        EXPECT_EQ(engine.Open(), STREAMS_REFUSED) << "no device";
        StreamsDataMedia media = CaptureMedia(64, 8, StreamsFourccCode("2vuy"), 0, FakeDeviceAudio());
        EXPECT_EQ(engine.Set(&media), STREAMS_NOT_SUPPORTED) << "no device to negotiate with";
        StreamsDataFrameworkStatus status;
        ASSERT_EQ(engine.Query(&status), STREAMS_OK);
        EXPECT_EQ(status.GetType64(StreamsDataFrameworkStatus::State), kEngineStateIdle) << "constructed";
    }

    Rig rig;
    EngineCapture& engine = *rig.engine;
    EXPECT_EQ(engine.Close(), STREAMS_OK);
    EXPECT_TRUE(rig.device.Commands().empty()) << "Close of an engine never opened sends nothing";

    StreamsDataControl control(StreamsDataControl::Command, kCommandPlay);
    EXPECT_EQ(engine.Read(&control), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(engine.Query(&control), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(engine.Set(&control), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(engine.Write(&control), STREAMS_NOT_SUPPORTED) << "not an engine command";

    StreamsDataFramework settings;
    settings.SetType64(StreamsDataFramework::In, 12);
    settings.SetType64(StreamsDataFramework::Out, 99);
    ASSERT_EQ(engine.Set(&settings), STREAMS_OK);
    StreamsDataFramework back;
    ASSERT_EQ(engine.Query(&back), STREAMS_OK);
    EXPECT_EQ(back.GetType64(StreamsDataFramework::In), 12);
    EXPECT_EQ(back.GetType64(StreamsDataFramework::Out), 99);

    // Record needs both the device and the clip.
    engine.ClearConnection(EngineCapture::Connection::Clip);
    EXPECT_EQ(rig.Record({}), STREAMS_NOT_SUPPORTED);
    engine.SetConnection(&rig.clip, EngineCapture::Connection::Clip);
    engine.ClearConnection(EngineCapture::Connection::Device);
    EXPECT_EQ(rig.Record({}), STREAMS_NOT_SUPPORTED);
    engine.SetConnection(&rig.device, EngineCapture::Connection::Device);

    ASSERT_EQ(engine.Open(), STREAMS_OK);
    EXPECT_EQ(engine.Open(), STREAMS_OK) << "already open";
    ASSERT_EQ(engine.Close(), STREAMS_OK);
    EXPECT_EQ(rig.device.Commands(), (std::vector<int>{kCommandPlay, kCommandStop}))
        << "one ring start, one ring stop";
}

TEST(CaptureEngineNode, ARingThatDoesNotStartIsAFailedOpen) {
    FakeCaptureDevice::Config config;
    config.startAnswer = STREAMS_REFUSED;
    Rig rig(config);
    EXPECT_EQ(rig.engine->Open(), STREAMS_REFUSED);
    rig.device.SetUnlimited(true);
    // Frames without limit: a thread left reading would take dozens in 30 ms.
    QOVTime::SleepMilliseconds(30);
    EXPECT_EQ(rig.device.FramesRead(), 0) << "no thread left running";
    EXPECT_EQ(rig.engine->Close(), STREAMS_OK);
    EXPECT_EQ(rig.device.CommandCount(kCommandStop), 0) << "it never opened";
}

TEST(CaptureEngineRecord, StopsAtTheFrameLimitWithEveryFrameInOrder) {
    Rig rig;
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    rig.device.SetUnlimited(true);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    ASSERT_EQ(rig.Record({25}), STREAMS_OK);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return rig.Status(StreamsDataFrameworkStatus::FramesWritten) == 25 &&
                   rig.Status(StreamsDataFrameworkStatus::State) == kEngineStateIdle;
        },
        kWaitMs));
    // Frames without limit: a writer that went on would write dozens in 50 ms.
    QOVTime::SleepMilliseconds(50);
    EXPECT_EQ(rig.clip.Attempts(), 25) << "nothing written past the limit";

    const std::vector<RecordingClip::Frame> frames = rig.clip.Frames();
    ASSERT_EQ(frames.size(), 25u);
    const int64_t first = FakeFrameNumber(frames[0].captureTime, rig.device.GetConfig().periodUs);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].index, int64_t(i)) << "the clip's frame number";
        EXPECT_EQ(FakeFrameNumber(frames[i].captureTime, 16683), first + int64_t(i));
        EXPECT_EQ(frames[i].code, first + int64_t(i)) << "the picture travelled with its frame";
        EXPECT_EQ(frames[i].sequence, frames[0].sequence + int64_t(i));
        EXPECT_GT(frames[i].audioBytes, 0);
    }
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0) << "drops";
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::FirstTimecode), 1000 + first)
        << "time code of the first frame written";
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::WriteError), 0) << "no write failed";
}

TEST(CaptureEngineRecord, WithoutALimitRecordsUntilStopped) {
    Rig rig;
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    rig.device.SetUnlimited(true);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    ASSERT_EQ(rig.Record({0}), STREAMS_OK);
    ASSERT_TRUE(WaitForWrites(rig, 60));
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    const int64_t written = rig.clip.Attempts();
    // Frames without limit: a writer that went on would write dozens in 50 ms.
    QOVTime::SleepMilliseconds(50);
    EXPECT_EQ(rig.clip.Attempts(), written) << "no write after the stop command returned";
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::FramesWritten), written);
    EXPECT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::State) == kEngineStateIdle; }, kWaitMs));
}

TEST(CaptureEngineRecord, TimeCodeBaseStampsTheWrittenFrames) {
    struct Case {
        int64_t base;
        bool fromDevice;
    };
    for (const Case c : {Case{100, false}, Case{0, false}, Case{-1, true}}) {
        SCOPED_TRACE(c.base);
        Rig rig;
        ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
        rig.device.SetUnlimited(true);
        ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
        ASSERT_EQ(rig.Record({5, 0, c.base}), STREAMS_OK);
        ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::FramesWritten) == 5; }, kWaitMs));
        const std::vector<RecordingClip::Frame> frames = rig.clip.Frames();
        ASSERT_EQ(frames.size(), 5u);
        for (size_t i = 0; i < frames.size(); ++i) {
            const int64_t expected =
                c.fromDevice ? 1000 + FakeFrameNumber(frames[i].captureTime, 16683) : c.base + int64_t(i);
            EXPECT_EQ(frames[i].timecode, expected) << i;
        }
        EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::FirstTimecode), frames[0].timecode);
    }
}

// Each frame's ancillary record reaches the clip with its own picture,
// numbered as the picture is, whether the frame went on as it came or the
// modify thread made a new picture of it in another pool frame.
TEST(CaptureEngineRecord, EachFramesAncillaryRecordGoesWithItsPicture) {
    struct Case {
        const char* what;
        uint32_t clipFourcc;
    };
    const Case cases[] = {{"the card's format", StreamsFourccCode("2vuy")}, {"converted", StreamsFourccCode("v210")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        StreamsDataMedia media = CaptureMedia(64, 8, c.clipFourcc, 0, FakeDeviceAudio());
        ASSERT_EQ(rig.engine->Set(&media), STREAMS_OK);
        rig.device.SetUnlimited(true);
        ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
        // More frames than the pools hold, so every pool frame is used again.
        ASSERT_EQ(rig.Record({40}), STREAMS_OK);
        ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::FramesWritten) == 40; }, kWaitMs));
        const std::vector<RecordingClip::Frame> frames = rig.clip.Frames();
        ASSERT_EQ(frames.size(), 40u);
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].fourcc, c.clipFourcc);
            EXPECT_EQ(frames[i].captions, FakeCaptions(FakeFrameNumber(frames[i].captureTime, 16683)))
                << "the captions of its own frame";
            EXPECT_EQ(frames[i].captionFrame, frames[i].index) << "numbered as its picture";
        }
    }
}

TEST(CaptureEngineRecord, StartTimeWritesFromTheFrameStampedThen) {
    Rig rig;
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    rig.device.SetUnlimited(true);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    // Frame 150 comes long after the recording starts; 149 is one
    // microsecond too early.
    const int64_t period = rig.device.GetConfig().periodUs;
    ASSERT_EQ(rig.Record({10, FakeCaptureDevice::kFirstTime + 150 * period - 1}), STREAMS_OK);
    ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::FramesWritten) == 10; }, kWaitMs));
    const std::vector<int64_t> numbers = WrittenFrameNumbers(rig);
    ASSERT_EQ(numbers.size(), 10u);
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], 150 + int64_t(i));
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0) << "frames before the start time are not drops";
}

// Counts the card's drops from a baseline taken at the record command, by
// their difference; the first drop counts too.
TEST(CaptureEngineDrops, DeviceDropCountIncreasesAreAddedUp) {
    struct Case {
        int64_t before;  // the card's count when recording starts
        std::vector<int64_t> increases;
        int64_t expected;
    };
    const Case cases[] = {
        {0, {1}, 1},        // the first drop after the start
        {5, {3}, 3},        // the count's difference, not one per change
        {2, {1, 4, 2}, 7},  // several changes
        {9, {}, 0},         // drops before the recording are not its drops
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Rig rig;
        ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
        rig.device.AddDrops(c.before);
        rig.device.SetPace(2.0);
        ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
        ASSERT_EQ(rig.Record({0}), STREAMS_OK);
        int64_t expected = 0;
        for (int64_t increase : c.increases) {
            ASSERT_TRUE(WaitForWrites(rig, rig.clip.Attempts() + 3));
            rig.device.AddDrops(increase);
            expected += increase;
            ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::Drops) == expected; }, kWaitMs))
                << rig.Status(StreamsDataFrameworkStatus::Drops);
        }
        ASSERT_TRUE(WaitForWrites(rig, rig.clip.Attempts() + 5));
        EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), c.expected);
        ASSERT_EQ(rig.Stop(), STREAMS_OK);
        // After the stop the card's count no longer belongs to a recording.
        rig.device.AddDrops(4);
        // The count is taken every pass of the capture thread, which runs
        // dozens of passes in 30 ms.
        QOVTime::SleepMilliseconds(30);
        EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), c.expected);
    }
}

// An engine that loses frames 10 and 11 in processing.
class LosingEngine : public EngineCapture {
public:
    // The threads call ModifyFrame below: they end before this part goes.
    ~LosingEngine() override { Close(); }
    int ModifyFrame(StreamsDataMedia* target, StreamsDataMedia* effective, StreamsDataFrame* source,
                    StreamsDataFrame* out1, StreamsDataFrame* out2, StreamsDataFrame* out3, int* chosen) override {
        const int rc = EngineCapture::ModifyFrame(target, effective, source, out1, out2, out3, chosen);
        if (rc == STREAMS_OK && (source->GetSequence() == 10 || source->GetSequence() == 11)) return STREAMS_NO_ROOM;
        return rc;
    }
};

TEST(CaptureEngineDrops, GapsInTheWrittenSequenceCountTheirLength) {
    CaptureFakeRig<LosingEngine> rig;
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    ASSERT_EQ(rig.Record({20}), STREAMS_OK);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    rig.device.SetUnlimited(true);
    ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::FramesWritten) == 20; }, kWaitMs));
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 2) << "one gap of two frames";
    const std::vector<RecordingClip::Frame> frames = rig.clip.Frames();
    ASSERT_EQ(frames.size(), 20u);
    EXPECT_EQ(frames[9].sequence, 9);
    EXPECT_EQ(frames[10].sequence, 12);
}

// A codec pack that refuses the encodes numbered in `refused` (1 is the
// first it is asked for).
class RefusingPack : public FakeCodecPack {
public:
    explicit RefusingPack(std::vector<int> refused)
        : FakeCodecPack({{StreamsFourccCode("2vuy"), StreamsFourccCode("avc1"), 0, 0, 0, 0}}),
          m_refused(std::move(refused)) {}
    int Do(StreamsData* in, StreamsData* out) override {
        const int n = ++m_calls;
        for (int r : m_refused)
            if (r == n) return STREAMS_BAD_DATA;
        return FakeCodecPack::Do(in, out);
    }

private:
    std::vector<int> m_refused;
    std::atomic<int> m_calls{0};
};

TEST(CaptureEngineDrops, FramesTheCodecRefusesAreEncodeFailuresNotDrops) {
    struct Case {
        const char* what;
        std::vector<int> refused;
    };
    const Case cases[] = {
        {"two in a row", {5, 6}},
        {"apart", {3, 9, 15}},
        {"before the first frame written", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefusingPack pack(c.refused);
        Rig rig;
        rig.engine->SetConnection(&pack, EngineCapture::Connection::Pack);
        const FakeCaptureDevice::Config& config = rig.device.GetConfig();
        StreamsDataMedia media =
            CaptureMedia(config.width, config.height, StreamsFourccCode("avc1"), 0, FakeDeviceAudio());
        ASSERT_EQ(rig.engine->Set(&media), STREAMS_OK);
        ASSERT_EQ(rig.Record({20}), STREAMS_OK);
        ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
        rig.device.SetUnlimited(true);
        ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::FramesWritten) == 20; }, kWaitMs));
        EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Counter2), int64_t(c.refused.size()));
        EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0);
        EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::State), kEngineStateIdle) << "the limit reached";
        // A new recording starts counting afresh.
        ASSERT_EQ(rig.Stop(), STREAMS_OK);
        ASSERT_EQ(rig.Record({2}), STREAMS_OK);
        EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Counter2), 0);
    }
}

TEST(CaptureEngineFailure, AFailedWriteEndsTheWritingWithAnErrorStatus) {
    Rig rig;
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    rig.device.SetUnlimited(true);
    rig.clip.FailAt(5, STREAMS_FILE_ERROR);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    ASSERT_EQ(rig.Record({0}), STREAMS_OK);
    ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::WriteError) != 0; }, kWaitMs));
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::WriteError), STREAMS_FILE_ERROR);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::State), kEngineStateIdle) << "not recording";
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::FramesWritten), 4);
    // Frames without limit: a writer that went on would write dozens in 50 ms.
    QOVTime::SleepMilliseconds(50);
    EXPECT_EQ(rig.clip.Attempts(), 5) << "nothing written after the failure";
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::State), kEngineStateIdle);
    EXPECT_GT(rig.device.FramesRead(), 20) << "frames still flow, to the previews";

    // The stop returns at once, and a new recording starts without the error.
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.Record({3}), STREAMS_OK);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::WriteError), 0);
    ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::FramesWritten) == 3; }, kWaitMs));
    EXPECT_EQ(rig.clip.Attempts(), 8);
}

TEST(CaptureEngineStop, WritesEveryFrameReadBeforeItAndNoneAfter) {
    Rig rig;
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    rig.device.SetUnlimited(true);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    rig.clip.CloseGate();
    ASSERT_EQ(rig.Record({0}), STREAMS_OK);
    ASSERT_TRUE(rig.clip.WaitForBlockedWrite(kWaitMs));
    // Behind the blocked write every pool fills up and the reading stops:
    // the frames read by then are what the stop must still record.
    int64_t read = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int64_t now = rig.device.FramesRead();
            QOVTime::SleepMilliseconds(50);
            if (now != rig.device.FramesRead()) return false;
            read = now;
            return true;
        },
        kWaitMs));

    std::future<int> stop = std::async(std::launch::async, [&] { return rig.Stop(); });
    EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the stop waits while the write thread holds the clip";
    rig.clip.OpenGate();
    ASSERT_EQ(stop.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(stop.get(), STREAMS_OK);
    const int64_t written = rig.clip.Attempts();
    // Frames without limit: a writer that went on would write dozens in 50 ms.
    QOVTime::SleepMilliseconds(50);
    EXPECT_EQ(rig.clip.Attempts(), written) << "the clip is free once the stop returned";

    // From the blocked frame on, every frame read before the stop, those
    // still in the pools before the write pool too, in order and none
    // after: more than the write pool holds.
    const std::vector<int64_t> numbers = WrittenFrameNumbers(rig);
    ASSERT_GT(numbers.size(), size_t(EngineCapture::kWriteFrames) + 1);
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[0] + int64_t(i));
    EXPECT_EQ(numbers.back(), read - 1);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::FramesWritten), int64_t(numbers.size()));
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0);
}

// A screen whose Write waits until it is let go: the GUI thread's pass is
// held, and the frames read pile up before the stages behind it.
class HeldScreen : public FakePreviewScreen {
public:
    HeldScreen() : FakePreviewScreen(32, 8, StreamsFourccCode("BGRA")) {}
    int Write(StreamsData* record) override {
        ++m_waiting;
        while (m_held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --m_waiting;
        return FakePreviewScreen::Write(record);
    }
    void Release() { m_held = false; }
    bool Holding() const { return m_waiting > 0; }

private:
    std::atomic<bool> m_held{true};
    std::atomic<int> m_waiting{0};
};

TEST(CaptureEngineRecord, AtOnceStartsWithTheFirstFrameReadAfterTheCommand) {
    // The screen outlives the engine that sends to it.
    HeldScreen screen;
    Rig rig;
    rig.engine->SetConnection(&screen, EngineCapture::Connection::Screen);
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    // Frames read while the GUI thread's pass is held stay in the pools,
    // captured before the command but not yet past the stages.
    rig.device.AddFrames(8);
    ASSERT_TRUE(WaitUntil([&] { return screen.Holding() && rig.device.FramesRead() == 8; }, kWaitMs));
    ASSERT_EQ(rig.Record({0, 0, -1, 0}), STREAMS_OK);
    rig.device.AddFrames(12);
    screen.Release();
    ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::FramesWritten) == 12; }, kWaitMs));
    QOVTime::SleepMilliseconds(50);
    const std::vector<int64_t> numbers = WrittenFrameNumbers(rig);
    ASSERT_EQ(numbers.size(), 12u);
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], 8 + int64_t(i));
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0) << "frames before the command are not drops";
}

// After a stall, the stages drain their pools as fast as the work allows:
// the write thread does not sleep between frames of a backlog, and previews
// (each waiting for the card's next vertical interrupt, here 40 ms) are not
// made of backed-up frames.
TEST(CaptureEngineStall, ABacklogDrainsAtFullSpeed) {
    // The screen outlives the engine that sends to it.
    FakePreviewScreen screen(32, 8, StreamsFourccCode("BGRA"));
    Rig rig;
    rig.engine->SetConnection(&screen, EngineCapture::Connection::Screen);
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    rig.device.SetVerticalWaitMs(40);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    rig.clip.CloseGate();
    ASSERT_EQ(rig.Record({0, 0, -1, -1}), STREAMS_OK);
    // As many frames as the pools hold behind a blocked write: 10 captured,
    // 8 handed on, the write pool's 5 ready and the one being written.
    constexpr int kFrames = 24;
    rig.device.AddFrames(kFrames);
    ASSERT_TRUE(rig.clip.WaitForBlockedWrite(kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return rig.device.FramesRead() == kFrames; }, kWaitMs));
    QOVTime::SleepMilliseconds(100);
    const int waitsBefore = rig.device.CommandCount(kCommandWaitInputVertical);

    const auto start = std::chrono::steady_clock::now();
    rig.clip.OpenGate();
    ASSERT_TRUE(WaitForWrites(rig, kFrames));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Held to one frame per vertical wait and 10 ms per write it would take
    // over 600 ms.
    EXPECT_LT(ms, 350.0);
    EXPECT_LE(rig.device.CommandCount(kCommandWaitInputVertical) - waitsBefore, 3);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::FramesWritten), kFrames);
}

// Previews while recording follow the preview rate (at 59.94 frames a
// second, rate 2 is every 30th frame); command 42 changes it on the fly.
// Without a recording the newest frames are previewed.
TEST(CaptureEnginePreview, TheRateDecidesHowOftenWhileRecording) {
    FakePreviewScreen screen(32, 8, StreamsFourccCode("BGRA"));
    Rig rig;  // 720p59.94
    rig.engine->SetConnection(&screen, EngineCapture::Connection::Screen);
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    rig.device.SetPace(4.0);
    ASSERT_TRUE(WaitUntil([&] { return screen.Previews() >= 5; }, kWaitMs)) << "previews without a recording";

    auto previewsOver = [&](int64_t frames) {
        const int64_t before = screen.Previews();
        const int64_t from = rig.clip.Attempts();
        EXPECT_TRUE(WaitForWrites(rig, from + frames));
        return screen.Previews() - before;
    };
    ASSERT_EQ(rig.Record({0, 0, -1, 2}), STREAMS_OK);
    ASSERT_TRUE(WaitForWrites(rig, 10));
    const int64_t everyThirtieth = previewsOver(300);
    EXPECT_GE(everyThirtieth, 8);
    EXPECT_LE(everyThirtieth, 11);

    StreamsDataControl none(StreamsDataControl::Command, kCommandSetPreviewRate);
    none.SetType64(StreamsDataControl::PreviewRate, 0);
    ASSERT_EQ(rig.engine->Write(&none), STREAMS_OK);
    // A preview under way when the rate changed may still land: the count
    // allows it one.
    EXPECT_LE(previewsOver(100), 1) << "rate 0: none (but one that was already due)";

    StreamsDataControl every(StreamsDataControl::Command, kCommandSetPreviewRate);
    every.SetType64(StreamsDataControl::PreviewRate, -1);
    ASSERT_EQ(rig.engine->Write(&every), STREAMS_OK);
    EXPECT_GE(previewsOver(60), 20) << "rate -1: every frame the pipeline is not behind on";
}

// Deleting the engine waits for a clip write in progress: the clip is the
// caller's, and goes next.
TEST(CaptureEngineStop, DeletingTheEngineWaitsForAWriteInProgress) {
    Rig rig;
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    rig.device.SetUnlimited(true);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    rig.clip.CloseGate();
    ASSERT_EQ(rig.Record({0}), STREAMS_OK);
    ASSERT_TRUE(rig.clip.WaitForBlockedWrite(kWaitMs));
    std::future<void> gone = std::async(std::launch::async, [&] { rig.engine.reset(); });
    EXPECT_EQ(gone.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    rig.clip.OpenGate();
    ASSERT_EQ(gone.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    const int64_t attempts = rig.clip.Attempts();
    const int64_t read = rig.device.FramesRead();
    // Frames without limit: a thread that outlived the engine would take
    // dozens in 50 ms.
    QOVTime::SleepMilliseconds(50);
    EXPECT_EQ(rig.clip.Attempts(), attempts);
    EXPECT_EQ(rig.device.FramesRead(), read) << "no thread outlived the engine";
}

TEST(CaptureEngineNode, DeviceReadErrorsAreCounted) {
    Rig rig;
    ASSERT_EQ(rig.SetSameMedia(), STREAMS_OK);
    rig.device.FailReads(STREAMS_REFUSED, 3);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::ReadErrors) == 3; }, kWaitMs));
    rig.device.AddFrames(2);
    ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::CurrentFrame) == 1001; }, kWaitMs))
        << "time code of the last frame read";
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::ReadErrors), 3) << "an empty ring is not an error";
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace {

std::atomic<bool> g_countAllocations{false};
std::atomic<int64_t> g_allocations{0};

#if defined(__SANITIZE_ADDRESS__)
void CountAllocation(const volatile void*, size_t) {
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void IgnoreFree(const volatile void*) {}
#endif

// The hot path of a capture: the converter ("2vuy" to "v210"), the audio
// converter (32 to 16 bits) and a preview of every frame (converted and
// scaled). Pooled blocks only grow, and frames trade places between pools,
// so a block may still grow the first time it plays a part it never played;
// beyond that nothing anywhere in the process allocates for a frame. A
// warm-up with two stalls lets the frames play most parts; what may still
// grow after it is far below one allocation in twenty frames.
TEST(CaptureEngineHotPath, NoAllocationPerFrame) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "counts allocations through the address sanitizer's hooks";
#else
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &IgnoreFree) != 0;
    ASSERT_TRUE(installed);
    FakeCaptureDevice::Config config;
    config.width = 192;
    config.height = 108;
    FakePreviewScreen screen(96, 54, StreamsFourccCode("BGRA"));
    Rig rig(config);
    rig.clip.SetRecording(false);
    rig.engine->SetConnection(&screen, EngineCapture::Connection::Screen);
    StreamsDataMedia media = CaptureMedia(192, 108, StreamsFourccCode("v210"), 0, QOVAudioBase(48000, 2, 8, 0, 0, 1));
    ASSERT_EQ(rig.engine->Set(&media), STREAMS_OK);
    ASSERT_EQ(rig.engine->Open(), STREAMS_OK);
    ASSERT_EQ(rig.Record({0, 0, -1, -1}), STREAMS_OK);
    rig.device.SetPace(3.0);
    auto waitForWrites = [&](int64_t n) {
        for (int i = 0; i < 20000 && rig.clip.Attempts() < n; ++i) QOVTime::SleepMilliseconds(1);
        return rig.clip.Attempts() >= n;
    };
    ASSERT_TRUE(waitForWrites(60)) << "warming up";
    for (int stall = 0; stall < 2; ++stall) {
        rig.clip.CloseGate();
        ASSERT_TRUE(rig.clip.WaitForBlockedWrite(kWaitMs));
        QOVTime::SleepMilliseconds(120);
        rig.clip.OpenGate();
        ASSERT_TRUE(waitForWrites(rig.device.FramesRead() + 20));
    }
    const int64_t previews = screen.Previews();
    const int64_t from = rig.clip.Attempts();
    g_allocations = 0;
    g_countAllocations = true;
    const bool ran = waitForWrites(from + 300);
    g_countAllocations = false;
    ASSERT_TRUE(ran);
    EXPECT_LE(g_allocations.load(), 15) << "allocations while " << rig.clip.Attempts() - from << " frames went through";
    EXPECT_GT(screen.Previews() - previews, 1) << "the previews ran too";
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0);
#endif
}

}  // namespace
