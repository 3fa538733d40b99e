// End to end, headless: the simulated card's input through the device node
// and the capture engine into a MOV file, judged by FFmpeg: every frame
// there, in order, none repeated; the timecode of the first; every audio
// sample of the frames written.
#include "formats/registerfilenodes.h"
#include "streams/records/datavideoimage.h"
#include "system/qovtime.h"
#include "tests/card/support/devicesim.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr int kWaitMs = 300000;

struct Expected {
    int64_t frames;
    int width;
    int height;
    const char* codecTag;
    // As other programs read the file: "tt" upper field first, "bb" lower.
    const char* fieldOrder;
};

std::string StreamValue(const std::string& path, const std::string& key) {
    for (const ProbeSection& s : ProbeSections(Ffprobe(path, {"-show_streams"}), "STREAM")) {
        if (s.Get("codec_type") == "video") return s.Get(key);
    }
    return "";
}

// What FFmpeg finds in the file of a finished capture.
void CheckCapturedFile(SimCaptureRig& rig, const std::string& path, const Expected& e) {
    SCOPED_TRACE(path);
    std::string err;
    const std::vector<ProbeSection> streams = ProbeSections(Ffprobe(path, {"-show_streams", "-count_packets"}, &err),
                                                            "STREAM");
    ASSERT_FALSE(streams.empty()) << err;
    const ProbeSection* video = nullptr;
    for (const ProbeSection& s : streams) {
        if (s.Get("codec_type") == "video" && !video) video = &s;
    }
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->Get("codec_tag_string"), e.codecTag);
    EXPECT_EQ(video->Get("width"), std::to_string(e.width));
    EXPECT_EQ(video->Get("height"), std::to_string(e.height));
    EXPECT_EQ(video->Get("nb_read_packets"), std::to_string(e.frames));
    EXPECT_EQ(video->Get("field_order"), e.fieldOrder);

    // The timecode of the first frame written.
    const QOVTimeBase rate = rig.Rate();
    const int64_t firstTimecode = rig.Status(StreamsDataFrameworkStatus::FirstTimecode);
    const bool drop = rate.IsNonIntegralRate();
    EXPECT_EQ(video->Get("TAG:timecode"),
              TimecodeText(uint32_t(firstTimecode), int(rate.GetFrameTimeScale()), int(rate.GetFrameDuration()), drop));

    // Every frame, in order.
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_EQ(int64_t(codes.size()), e.frames) << err;
    const int64_t first = codes[0] - int64_t(rig.Config().firstCode);
    for (size_t i = 0; i < codes.size(); ++i) {
        ASSERT_EQ(codes[i], codes[0] + int64_t(i)) << "frame " << i;
    }
    EXPECT_EQ(firstTimecode, int64_t(rig.TimecodeStart()) + first) << "the first frame's own timecode";

    // 8 channels at 48 kHz, each holding exactly the samples of the frames
    // written, continuous.
    const SoundTracks tracks = FileSoundTracks(path, &err);
    ASSERT_FALSE(tracks.samples.empty()) << err;
    int channels = 0;
    const int64_t expected = CadenceSamples(first, first + e.frames - 1, rate);
    for (size_t t = 0; t < tracks.samples.size(); ++t) {
        channels += tracks.channels[t];
        EXPECT_EQ(tracks.sampleRates[t], 48000);
        ASSERT_GT(tracks.channels[t], 0);
        EXPECT_EQ(int64_t(tracks.samples[t].size()) / tracks.channels[t], expected) << "track " << t;
    }
    EXPECT_EQ(channels, SimCaptureRig::kChannels);
    const std::vector<uint8_t> all = InterleaveTracks(tracks);
    ToneChecker tones(SimCaptureRig::kChannels, all.size() / 32);
    tones.Add(all.data(), all.size());
    EXPECT_EQ(tones.Check(), "");

    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0) << "drops";
    EXPECT_EQ(rig.DroppedByCard(), 0u);
}

// The file of a capture, in an output folder of its own.
std::string CaptureFile(const std::string& folder) {
    return TestOutputFolder(folder) + "/capture.mov";
}

// The rig's configuration but for the card's video format, the clip's
// pixel format and whether the clip takes captions.
SimCaptureConfig Config(int videoFormat, const char (&clipFourcc)[5], bool captions = false) {
    SimCaptureConfig config;
    config.videoFormat = videoFormat;
    config.clipFourcc = StreamsFourccCode(clipFourcc);
    config.captions = captions;
    return config;
}

// Records frames into path and finishes the clip.
void Capture(SimCaptureRig& rig, const SimCaptureConfig& config, const std::string& path, int64_t frames) {
    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    ASSERT_TRUE(rig.Open(config));
    ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
    ASSERT_EQ(rig.Record(frames), STREAMS_OK);
    ASSERT_TRUE(rig.StartInput());
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, frames, kWaitMs))
        << rig.Status(StreamsDataFrameworkStatus::FramesWritten);
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::State, kEngineStateIdle, kWaitMs))
        << "the frame limit ends the writing";
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);
}

// A hundred frames: three times round the engine's pools, and across the
// minute whose first two labels drop-frame counting skips.
TEST(CaptureMov, ThreeSecondsOf1080i2997InV210) {
    SimCaptureRig rig;
    const std::string path = CaptureFile("CaptureMovThreeSeconds1080i");
    SimCaptureConfig config;
    config.timecode = "01:00:59;20";
    Capture(rig, config, path, 100);
    if (HasFatalFailure()) return;
    CheckCapturedFile(rig, path, {100, 1920, 1080, "v210", "tt"});
}

TEST(CaptureMov, OtherFormatsAndAConversionOnTheModifyThread) {
    struct Case {
        const char* name;
        SimCaptureConfig config;
        int64_t frames;
        const char* tag;
        const char* fieldOrder;
    };
    const Case cases[] = {
        {"1080i2997_2vuy", Config(17, "2vuy"), 60, "2vuy", "tt"},
        {"720p5994_v210", Config(14, "v210"), 120, "v210", "progressive"},
        {"525i2997_v210", Config(2, "v210"), 90, "v210", "bb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimCaptureRig rig;
        const std::string path = CaptureFile(std::string("CaptureMov_") + c.name);
        Capture(rig, c.config, path, c.frames);
        if (HasFatalFailure()) return;
        CheckCapturedFile(rig, path, {c.frames, rig.Width(), rig.Height(), c.tag, c.fieldOrder});
    }
}

// Ancillary capture: with the clip's captions on, a caption track of one
// sample per picture, each reading "no caption" (the card's input carries
// none); off, no caption track. Also when the modify thread converts the
// picture into another pool frame.
TEST(CaptureMov, ACaptionTrackOfOneSamplePerPictureWhenTheClipTakesCaptions) {
    // 1080i29.97, the rig's own format.
    struct Case {
        const char* name;
        SimCaptureConfig config;
    };
    const Case cases[] = {
        {"captions_off", Config(17, "v210")},
        {"captions_on", Config(17, "v210", true)},
        {"captions_on_converted", Config(17, "2vuy", true)},
    };
    constexpr int64_t kFrames = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimCaptureRig rig;
        const std::string path = CaptureFile(std::string("CaptureMovCaptions_") + c.name);
        Capture(rig, c.config, path, kFrames);
        if (HasFatalFailure()) return;
        std::string err;
        const auto streams = ProbeSections(Ffprobe(path, {"-show_streams", "-count_packets"}, &err), "STREAM");
        ASSERT_FALSE(streams.empty()) << err;
        std::vector<const ProbeSection*> subtitles;
        for (const ProbeSection& s : streams) {
            if (s.Get("codec_type") == "video") {
                EXPECT_EQ(s.Get("nb_read_packets"), std::to_string(kFrames));
            }
            if (s.Get("codec_type") == "subtitle") subtitles.push_back(&s);
        }
        if (!c.config.captions) {
            EXPECT_TRUE(subtitles.empty()) << "no caption track without ancillary capture";
            continue;
        }
        ASSERT_EQ(subtitles.size(), 1u);
        EXPECT_EQ(subtitles[0]->Get("codec_name"), "eia_608");
        EXPECT_EQ(subtitles[0]->Get("nb_read_packets"), std::to_string(kFrames)) << "one sample per picture";
        // The demuxer gives each sample's pairs as CEA-608 triplets: field
        // 1 (0xFC), then field 2 (0xFD); 0x80 0x80 is the filler.
        const std::vector<uint8_t> noCaption = {0xFC, 0x80, 0x80, 0xFD, 0x80, 0x80};
        const auto packets = ProbePacketData(path, "s:0", &err);
        ASSERT_EQ(int64_t(packets.size()), kFrames) << err;
        for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i], noCaption) << "sample " << i;
    }
}

// The clip's owner rewires connection 2 while a recording runs (a viewer
// that opens the next clip does): the recording goes on into the clip it
// started with, every frame of it in its file, and the node connected now
// gets nothing until the next record command. The write thread is held in
// a write of the first clip while the connection changes.
TEST(CaptureMov, ARecordingWritesToTheClipItStartedWithWhateverIsConnectedLater) {
    struct Case {
        const char* name;
        bool connectAnother;  // else the connection is cleared
    };
    const Case cases[] = {{"another_clip", true}, {"no_clip", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
        SimCaptureRig rig;
        RecordingClip next;
        const std::string path = CaptureFile(std::string("CaptureMovRewired_") + c.name);
        SimCaptureConfig config;
        config.videoFormat = 14;  // 720p59.94
        ASSERT_TRUE(rig.Open(config));
        ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
        constexpr int64_t kFrames = 40;
        ASSERT_EQ(rig.Record(kFrames), STREAMS_OK);
        rig.gate.CloseGate();
        ASSERT_TRUE(rig.StartInput());
        ASSERT_TRUE(rig.gate.WaitForBlockedWrite(kWaitMs));
        if (c.connectAnother) {
            ASSERT_EQ(rig.engine->SetConnection(&next, EngineCapture::Connection::Clip), STREAMS_OK);
        } else {
            ASSERT_EQ(rig.engine->ClearConnection(EngineCapture::Connection::Clip), STREAMS_OK);
        }
        rig.gate.OpenGate();
        // A write that failed ends the writing: no use waiting for the rest.
        WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::FramesWritten) == kFrames ||
                               rig.Status(StreamsDataFrameworkStatus::WriteError) != 0; },
                  kWaitMs);
        ASSERT_EQ(rig.Stop(), STREAMS_OK);
        ASSERT_EQ(rig.CloseClip(), STREAMS_OK);
        EXPECT_EQ(next.Attempts(), 0) << "frames written to the node connected later";
        EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::WriteError), 0);
        CheckCapturedFile(rig, path, {kFrames, 1280, 720, "v210", "progressive"});
        if (HasFatalFailure()) return;
    }
}

// Keeps the capture time of every frame read, by sequence number.
class TimedEngine : public EngineCapture {
public:
    TimedEngine() { m_times.reserve(100000); }
    int ReadDeviceFrame(StreamsDataFrame* frame) override {
        const int rc = EngineCapture::ReadDeviceFrame(frame);
        if (rc == STREAMS_OK) {
            auto* image = static_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0));
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_times.size() == size_t(frame->GetSequence()))
                m_times.push_back(image->GetType64(StreamsDataVideoImage::CaptureTime));
        }
        return rc;
    }
    std::vector<int64_t> Times() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }

private:
    std::mutex m_mutex;
    std::vector<int64_t> m_times;
};

TEST(CaptureMov, AStartTimeStartsAtTheFrameStampedThen) {
    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    auto* timed = new TimedEngine;
    SimCaptureRig rig(timed);
    const std::string path = CaptureFile("CaptureMovStartTime");
    SimCaptureConfig config;
    config.videoFormat = 14;  // 720p59.94
    ASSERT_TRUE(rig.Open(config));
    ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
    ASSERT_TRUE(rig.StartInput());
    // Frames run through the engine (to no clip) before the start time.
    ASSERT_TRUE(WaitUntil([&] { return timed->Times().size() >= 3; }, 10000)) << timed->Times().size();
    const int64_t start = QOVTime::GetCounterMicroseconds() + 300000;
    ASSERT_EQ(rig.Record(30, start), STREAMS_OK);
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, 30, kWaitMs));
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);

    // The first frame written is the first whose capture time reached the
    // start time: the input's frame number n is the engine's sequence.
    const std::vector<int64_t> codes = FileFrameCodes(path);
    ASSERT_EQ(codes.size(), 30u);
    const int64_t n = codes[0] - int64_t(config.firstCode);
    const std::vector<int64_t> times = timed->Times();
    ASSERT_GT(int64_t(times.size()), n);
    ASSERT_GT(n, 0) << "frames came before the start time";
    EXPECT_GE(times[size_t(n)], start);
    EXPECT_LT(times[size_t(n - 1)], start);
    EXPECT_EQ(CodeGaps(codes), 0);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0) << "frames before the start time are not drops";
}

// Counts the frames whose picture block had to grow when the card filled
// it: each such frame pays for fresh pages while the card keeps sending.
class GrowthWatchingEngine : public EngineCapture {
public:
    int ReadDeviceFrame(StreamsDataFrame* frame) override {
        auto* image = static_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0));
        const int64_t capacity = image->GetType64(StreamsDataVideoImage::Capacity);
        const int rc = EngineCapture::ReadDeviceFrame(frame);
        if (rc == STREAMS_OK) {
            ++read;
            if (image->GetType64(StreamsDataVideoImage::Capacity) > capacity) ++grown;
        }
        return rc;
    }
    std::atomic<int64_t> read{0};
    std::atomic<int64_t> grown{0};
};

// The card switches from 525i to 1080i while the engine is open: the pools
// are ready for the new format before its first frame, and the recording
// in it is whole.
TEST(CaptureMov, AFormatChangeWhileOpenPreparesThePoolsForTheNewFormat) {
    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    auto* watching = new GrowthWatchingEngine;
    SimCaptureRig rig(watching);
    const std::string path = CaptureFile("CaptureMovFormatChange");
    SimCaptureConfig config;
    config.videoFormat = 2;  // 525i29.97
    ASSERT_TRUE(rig.Open(config));
    ASSERT_TRUE(rig.ChangeFormat(17));  // 1080i29.97
    ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
    ASSERT_EQ(rig.Record(40), STREAMS_OK);
    ASSERT_TRUE(rig.StartInput());
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, 40, kWaitMs))
        << watching->read.load() << " frames read from the card in the new format";
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);
    CheckCapturedFile(rig, path, {40, 1920, 1080, "v210", "tt"});
    EXPECT_GE(watching->read.load(), 40);
    EXPECT_EQ(watching->grown.load(), 0) << "frames whose picture was allocated while recording";
}

// The card set up in another format while recording: the recording ends
// on its own with every frame the card sent in the old format, whole and
// in order, and says why; the next recording takes the new format. (Left
// as it was, the ring stopped taking frames and the recording waited for
// ever; frames in flight were fitted into the new raster and written.)
TEST(CaptureMov, AFormatChangeDuringARecordingEndsItWithTheOldFramesWhole) {
    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    SimCaptureRig rig;
    const std::string folder = TestOutputFolder("CaptureMovFormatChangeRecording");
    SimCaptureConfig config;
    config.videoFormat = 2;  // 525i29.97
    ASSERT_TRUE(rig.Open(config));
    ASSERT_EQ(rig.OpenClip(folder + "/before.mov"), STREAMS_OK);
    // A limit far beyond the frames sent before the change, so that an
    // engine that does not end the recording cannot fill the disk.
    ASSERT_EQ(rig.Record(1500), STREAMS_OK);
    ASSERT_TRUE(rig.StartInput());
    ASSERT_TRUE(WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::FramesWritten) >= 30; }, kWaitMs));
    ASSERT_TRUE(rig.ChangeFormat(17));  // 1080i29.97; the input still sends 525i
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::State, kEngineStateIdle, 10000))
        << "state " << rig.Status(StreamsDataFrameworkStatus::State);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::RecordingEnd), kRecordingEndFormatChanged);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::WriteError), 0);
    const int64_t written = rig.Status(StreamsDataFrameworkStatus::FramesWritten);
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);
    CheckCapturedFile(rig, folder + "/before.mov", {written, 720, 486, "v210", "bb"});
    if (HasFatalFailure()) return;

    ASSERT_TRUE(rig.StartInput());  // the input in the new format
    ASSERT_EQ(rig.OpenClip(folder + "/after.mov"), STREAMS_OK);
    ASSERT_EQ(rig.Record(20), STREAMS_OK);
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, 20, kWaitMs));
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::RecordingEnd), kRecordingEndNone);
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);
    CheckCapturedFile(rig, folder + "/after.mov", {20, 1920, 1080, "v210", "tt"});
}

// A card whose signal changes rate on the same raster keeps sending frames
// of the same size: from its 40th frame on, this one labels them 59.94.
class RateChangingEngine : public EngineCapture {
public:
    int ReadDeviceFrame(StreamsDataFrame* frame) override {
        const int rc = EngineCapture::ReadDeviceFrame(frame);
        if (rc == STREAMS_OK && frame->GetSequence() >= kChangeAt) {
            auto* image = static_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0));
            image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, QOVTimeBase(60000, 1001));
        }
        return rc;
    }
    static constexpr int64_t kChangeAt = 40;
};

// Such frames reach the write thread, which ends the recording before the
// first of them: the file holds the 40 frames of the first rate only.
TEST(CaptureMov, AFrameOfAnotherRateEndsTheRecordingUnwritten) {
    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    SimCaptureRig rig(new RateChangingEngine);
    const std::string path = CaptureFile("CaptureMovRateChange");
    ASSERT_TRUE(rig.Open(SimCaptureConfig()));
    ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
    ASSERT_EQ(rig.Record(RateChangingEngine::kChangeAt + 20), STREAMS_OK);
    ASSERT_TRUE(rig.StartInput());
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::State, kEngineStateIdle, kWaitMs))
        << "state " << rig.Status(StreamsDataFrameworkStatus::State);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::RecordingEnd), kRecordingEndFormatChanged);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::FramesWritten), RateChangingEngine::kChangeAt);
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);
    CheckCapturedFile(rig, path, {RateChangingEngine::kChangeAt, 1920, 1080, "v210", "tt"});
    EXPECT_EQ(StreamValue(path, "r_frame_rate"), "30000/1001");
}

// Watches the status as a viewer would, and (when told to) stops the
// capture at the first dropped frame.
class DropWatcher {
public:
    DropWatcher(SimCaptureRig& rig, bool stopOnDrop) : m_rig(rig), m_stopOnDrop(stopOnDrop) {
        m_thread = std::thread([this] { Run(); });
    }
    ~DropWatcher() { Finish(); }
    void Finish() {
        m_done = true;
        if (m_thread.joinable()) m_thread.join();
    }
    bool SawDropWhileRecording() const { return m_saw; }
    bool Stopped() const { return m_stopped; }

private:
    void Run() {
        while (!m_done) {
            const int64_t state = m_rig.Status(StreamsDataFrameworkStatus::State);
            if (m_rig.Status(StreamsDataFrameworkStatus::Drops) > 0 &&
                (state == kEngineStateRunning || state == kEngineStateRecording)) {
                m_saw = true;
                if (m_stopOnDrop) {
                    m_stopped = m_rig.Stop() == STREAMS_OK;
                    return;
                }
            }
            QOVTime::SleepMilliseconds(20);
        }
    }

    SimCaptureRig& m_rig;
    bool m_stopOnDrop;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_saw{false};
    std::atomic<bool> m_stopped{false};
    std::thread m_thread;
};

// The clip write blocks for longer than the card's ring and the engine's
// pools can hold: the card drops frames, and the engine counts exactly
// those, which are exactly the gaps in the file.
TEST(CaptureMov, AStallThatOverflowsTheRingIsCountedAsTheFileShowsIt) {
    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    SimCaptureRig rig;
    const std::string path = CaptureFile("CaptureMovStall");
    SimCaptureConfig config;
    config.videoFormat = 2;  // 525i29.97
    config.clock = SimClockMode::kRealTime;
    ASSERT_TRUE(rig.Open(config));
    ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
    // Write 20 waits 1.6 s: some 48 frames come meanwhile, against about 31
    // that the ring (7) and the pools (24) hold.
    rig.gate.DelayAt(20, 1600);
    constexpr int64_t kFrames = 120;
    ASSERT_EQ(rig.Record(kFrames), STREAMS_OK);
    DropWatcher watcher(rig, false);
    ASSERT_TRUE(rig.StartInput());
    ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, kFrames, kWaitMs));
    watcher.Finish();
    ASSERT_EQ(rig.Stop(), STREAMS_OK);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);

    const std::vector<int64_t> codes = FileFrameCodes(path);
    ASSERT_EQ(int64_t(codes.size()), kFrames);
    const uint32_t dropped = rig.DroppedByCard();
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), int64_t(dropped));
    EXPECT_EQ(CodeGaps(codes), int64_t(dropped));
    EXPECT_TRUE(watcher.SawDropWhileRecording()) << "stop on dropped frame would have fired";
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_GT(codes[i], codes[i - 1]) << "nothing repeated";
}

TEST(CaptureMov, StopOnDroppedFrameEndsTheCaptureWithAFinishedFile) {
    ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    SimCaptureRig rig;
    const std::string path = CaptureFile("CaptureMovStopOnDrop");
    SimCaptureConfig config;
    config.videoFormat = 2;
    config.clock = SimClockMode::kRealTime;
    ASSERT_TRUE(rig.Open(config));
    ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
    rig.gate.DelayAt(10, 1600);
    ASSERT_EQ(rig.Record(0), STREAMS_OK);
    DropWatcher watcher(rig, true);
    ASSERT_TRUE(rig.StartInput());
    ASSERT_TRUE(WaitUntil([&] { return watcher.Stopped(); }, kWaitMs));
    watcher.Finish();
    const int64_t written = rig.Status(StreamsDataFrameworkStatus::FramesWritten);
    EXPECT_GE(written, 1);
    EXPECT_GT(rig.Status(StreamsDataFrameworkStatus::Drops), 0);
    ASSERT_EQ(rig.CloseClip(), STREAMS_OK);

    const std::vector<int64_t> codes = FileFrameCodes(path);
    EXPECT_EQ(int64_t(codes.size()), written) << "every frame written is in the finished file";
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_GT(codes[i], codes[i - 1]);
}

// The disk fills up during the capture (a file-size limit in a child
// process): the engine reports the failed write, the clip still finishes
// the file up to the failure, and nothing crashes.
TEST(CaptureMov, DiskFullEndsTheCaptureWithAnErrorAndAReadableFile) {
    const std::string path = CaptureFile("CaptureMovDiskFull");
    // Some 30 frames of 525i "v210" and their sound.
    constexpr int64_t kLimit = 20 * 1000 * 1000;
    enum Exit { kOk = 0, kSetUp = 10, kNoError = 11, kState = 12, kClose = 13 };
    const int code = RunWithFileSizeLimit(kLimit, [&]() -> int {
        if (RegisterFileNodes() != STREAMS_OK) return kSetUp;
        SimCaptureRig rig;
        SimCaptureConfig config;
        config.videoFormat = 2;
        if (!rig.Open(config) || rig.OpenClip(path) != STREAMS_OK || rig.Record(0) != STREAMS_OK) return kSetUp;
        if (!rig.StartInput()) return kSetUp;
        if (!WaitUntil([&] { return rig.Status(StreamsDataFrameworkStatus::WriteError) != 0; }, 120000))
            return kNoError;
        if (rig.Status(StreamsDataFrameworkStatus::State) != kEngineStateIdle ||
            rig.Status(StreamsDataFrameworkStatus::WriteError) != STREAMS_FILE_ERROR)
            return kState;
        if (rig.Stop() != STREAMS_OK) return kState;
        // The capture's first failure, after finishing the file.
        if (rig.CloseClip() != STREAMS_FILE_ERROR) return kClose;
        return kOk;
    });
    ASSERT_EQ(code, kOk) << "the child's answer (128 and up: it crashed)";

    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_GT(codes.size(), 5u) << err;
    for (size_t i = 1; i < codes.size(); ++i) ASSERT_EQ(codes[i], codes[0] + int64_t(i));
    EXPECT_FALSE(StreamValue(path, "codec_tag_string").empty());
}

}  // namespace
