// Playout through the card device node to the simulated output, on the
// paced clock: the card's output sink must show every frame written, in
// order, with the stamp, timecode, picture and sound it was written with.
#include "card/device2jux2.h"
#include "driver/sim/simsignal.h"
#include "streams/records/datacontrol.h"
#include "system/mediaformat.h"
#include "tests/card/support/devicesim.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Sends frames of known content through a playout node and compares what the simulated output
// recorded with what was written. Start sets and opens the node, sets up the channel, readies the
// sink and the clock and only then sends Play; WriteFrame makes frame n in the shared m_frame;
// StopWhenShown waits for the sink before it stops the node. Picture, sound, stamp and timecode
// follow from n alone, so a test can make the expected frame again without keeping what it sent.
// The last two tests step a manual clock with nodes of their own, to check the timecode words and
// the time of the frame edge.
constexpr int64_t kFeatures = kJUX2FeatureEnable | kJUX2FeatureAudio | kJUX2FeatureTimecode;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRowBytes = kWidth * 2;
constexpr int kChannels = 8;

class Device2Jux2Playout : public CardSimTest {
protected:
    // Sequence of frame 0, so frame 5 goes out as 9005. Being far from 0, it keeps the sink's
    // stamp apart from a plain frame count.
    static constexpr int64_t kFirstSequence = 9000;

    // Opens, sets up and starts a 1080i29.97 "2vuy" playout with audio and
    // timecode on the paced clock; the sink keeps that many frames.
    void Start(StreamsDevice2Jux2* node, SimCardId card, size_t keepFrames) {
        StreamsDataDevice device;
        FillDeviceRecord(&device, 0, kTestKey, kDeviceDirectionPlayout, kFeatures, 2, 17);
        ASSERT_EQ(node->Set(&device), STREAMS_OK);
        ASSERT_EQ(node->OpenDevice(1), STREAMS_OK);
        ASSERT_EQ(Command(node, kCommandStartDevice), STREAMS_OK);
        // The sink and the clock are set before Play, so the first frame on air already falls
        // under both settings.
        SimSinkConfig sink;
        sink.keepFrames = keepFrames;
        ASSERT_TRUE(sim().ConfigureSink(card, 0, sink));
        ASSERT_TRUE(sim().SetClockMode(SimClockMode::kPaced));
        ASSERT_EQ(Command(node, kCommandPlay), STREAMS_OK);
        // One frame record serves the whole run, so Start has to come before the first WriteFrame,
        // which draws into it.
        m_frame = MakeFrame(true, true, false);
        Describe2vuyPicture(VideoOf(m_frame.get()), kWidth, kHeight, QOVTimeBase(30000, 1001), true);
    }

    // Writes frame n, waiting while the ring has no room.
    int WriteFrame(StreamsDevice2Jux2* node, int n) {
        // The record is drawn over on each call, so the test counts on the node being done with
        // frame n once WritePlayoutFrame returns.
        StreamsDataVideoImage* video = VideoOf(m_frame.get());
        DrawPicture(video, uint32_t(n));
        FillAudio(AudioOf(m_frame.get()), uint64_t(n));
        video->SetType64(StreamsDataVideoImage::Timecode, m_firstTimecode + uint32_t(n));
        m_frame->SetSequence(kFirstSequence + n);
        return WritePlayoutFrame(node, m_frame.get());
    }

    // Stops once every frame went on air; the last one leaves the air then.
    void StopWhenShown(StreamsDevice2Jux2* node, SimCardId card, uint32_t frames) {
        // Stopping earlier could cut off frames still waiting in the ring. On failure the message
        // shows how many the card had processed.
        ASSERT_TRUE(WaitUntilShown(card, 0, frames)) << sim().RingState(card, 0).processed;
        ASSERT_EQ(Command(node, kCommandStop), STREAMS_OK);
    }

    std::unique_ptr<StreamsDataFrame> m_frame;
    const uint32_t m_firstTimecode = DropFrameCount("01:00:59;20");

    static int Command(StreamsDevice* node, int command) {
        StreamsDataControl control(StreamsDataControl::Command, command);
        return node->Write(&control);
    }

    // A "2vuy" picture whose lines differ from frame to frame, with the
    // frame-number code of n on line 8.
    static void DrawPicture(StreamsDataVideoImage* video, uint32_t n) {
        uint8_t* p = video->GetPicture();
        for (int y = 0; y < kHeight; ++y) std::memset(p + size_t(y) * kRowBytes, (n * 7 + uint32_t(y)) & 0xFF, kRowBytes);
        uint8_t* line = p + 8 * kRowBytes;
        for (int x = 0; x < kWidth; ++x) {
            // The 32 bits of n take 16 pixels each, highest bit first, so the code covers pixels 0
            // to 511. For n = 5, blocks 29 and 31 are white (235) and the other code blocks black
            // (16). The k < 32 test has to come before the shift, whose count would be negative
            // from block 32 on.
            const int k = x / 16;
            const bool one = k < 32 && ((n >> (31 - k)) & 1);
            line[2 * x] = 128;
            line[2 * x + 1] = k < 32 ? (one ? 235 : 16) : 128;
        }
    }

    // Sample frames that belong to frame n, taken as the difference of two running totals so that
    // rounding does not add up. At 48000 Hz and 30000/1001 a frame lasts 1601.6 samples: a share
    // is 1601 or 1602, and five frames make 8008.
    static uint64_t Share(uint64_t n) {
        return SimAudioSamplesBefore(n + 1, 30000, 1001) - SimAudioSamplesBefore(n, 30000, 1001);
    }

    // The frame's audio: each channel's tone, continuing from frame to frame.
    static void FillAudio(StreamsDataBlip* audio, uint64_t n) {
        const uint64_t first = SimAudioSamplesBefore(n, 30000, 1001);
        const uint64_t count = Share(n);
        // Bytes for 8 interleaved channels of 4-byte samples: 1602 sample frames make 51264. The
        // loop below fills exactly this much, so the size and the loop bounds have to change
        // together.
        audio->SetType64(StreamsDataBlip::Size, int64_t(count * kChannels * 4));
        auto* out = reinterpret_cast<int32_t*>(audio->GetSamples());
        for (uint64_t i = 0; i < count; ++i) {
            for (int c = 0; c < kChannels; ++c) *out++ = SimToneSample(uint32_t(c), first + i, true);
        }
        audio->SetTypeAudioBase(StreamsDataBlip::Audio, QOVAudioBase(48000, 4, kChannels, 0, 0, 1));
    }
};

TEST_F(Device2Jux2Playout, SixHundredFramesOnAirInOrder) {
    const SimCardId card = AddPreset("heron");
    StreamsDevice2Jux2 node;
    // Keeps no pictures: 600 of them at 4147200 bytes each would take about 2.5 GB, and this test
    // needs only the records.
    Start(&node, card, 0);
    constexpr int kFrames = 600;
    for (int n = 0; n < kFrames; ++n) ASSERT_EQ(WriteFrame(&node, n), STREAMS_OK) << n;
    StopWhenShown(&node, card, kFrames);

    StreamsDataDevice query;
    ASSERT_EQ(node.Query(&query), STREAMS_OK);
    // On a playout this count stands for frames the card had to repeat, so 0 shows that the writer
    // kept up for all 600.
    EXPECT_EQ(query.GetType64(StreamsDataDevice::DroppedFrames), 0) << "repeated for want of a frame";
    const std::vector<SimSinkRecord> records = sim().SinkRecords(card, 0);
    ASSERT_EQ(records.size(), size_t(kFrames));
    EXPECT_EQ(CheckShownInOrder(records, uint32_t(kFirstSequence), m_firstTimecode), "");
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        const SimSinkRecord& r = records[size_t(n)];
        ASSERT_EQ(r.audioBytes, Share(uint64_t(n)) * kChannels * 4);
        if (n > 0) {
            ASSERT_GT(r.time, records[size_t(n) - 1].time);
        }
    }
    // The start ;20 plus 9 is ;29. The next count opens a minute that is not a multiple of ten,
    // where drop-frame timecode skips ;00 and ;01, so frame 10 reads ;02.
    EXPECT_EQ(Rp188Text(records[9].rp188, 30), "01:00:59;29");
    EXPECT_EQ(Rp188Text(records[10].rp188, 30), "01:01:00;02");
}

TEST_F(Device2Jux2Playout, PicturesAndSoundOnAirAreTheOnesWritten) {
    const SimCardId card = AddPreset("heron");
    StreamsDevice2Jux2 node;
    constexpr int kFrames = 6;
    // The sink keeps as many frames as are written, so shown[n] below is frame n.
    Start(&node, card, kFrames);
    for (int n = 0; n < kFrames; ++n) ASSERT_EQ(WriteFrame(&node, n), STREAMS_OK) << n;
    StopWhenShown(&node, card, kFrames);

    const std::vector<SimSinkFrame> shown = sim().SinkFrames(card, 0);
    ASSERT_EQ(shown.size(), size_t(kFrames));
    auto expected = MakeFrame(true, true, false);
    StreamsDataVideoImage* video = VideoOf(expected.get());
    StreamsDataBlip* audio = AudioOf(expected.get());
    // This frame does not go through Describe2vuyPicture, so its size is set here, before
    // DrawPicture writes 3840 * 1080 bytes into it.
    video->SetType64(StreamsDataVideoImage::Size, int64_t(kRowBytes) * kHeight);
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        const SimSinkFrame& f = shown[size_t(n)];
        EXPECT_EQ(f.record.stamp, uint32_t(kFirstSequence + n));
        // The size is asserted first because the comparison reads that many bytes from both
        // pictures.
        ASSERT_EQ(f.video.size(), size_t(kRowBytes) * kHeight);
        DrawPicture(video, uint32_t(n));
        EXPECT_EQ(std::memcmp(f.video.data(), video->GetPicture(), f.video.size()), 0);
        FillAudio(audio, uint64_t(n));
        ASSERT_EQ(f.audio.size(), size_t(audio->GetType64(StreamsDataBlip::Size)));
        EXPECT_EQ(std::memcmp(f.audio.data(), audio->GetSamples(), f.audio.size()), 0);
        EXPECT_EQ(f.audioChannels, uint32_t(kChannels));
    }
}

TEST_F(Device2Jux2Playout, TimecodeRates) {
    // The RP 188 rate code follows the picture's rate, and at 50 and 60
    // frames a second the words count frame pairs.
    struct Case {
        int format;
        int64_t scale, duration;
        bool drop;
        int fps;
        // Frame count of the first timecode. Ten minutes of drop-frame hold 17982 counts, so 17982
        // * 60 + 2000 is ten hours and 2000 frames, 10:01:06;22. 50 * 3600 + 7 is one hour and 7
        // frames, the second frame of pair 3.
        uint32_t start;
    };
    const Case cases[] = {
        {17, 30000, 1001, true, 30, 17982 * 60 + 2000},
        {16, 25, 1, false, 25, 25 * 3600 + 11},
        {13, 50, 1, false, 50, 50 * 3600 + 7},
        {14, 60000, 1001, true, 60, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The node of the round before is already destroyed here, and the card added next has to
        // be board 0 again.
        sim().Reset();
        sim().SetClockMode(SimClockMode::kManual);
        const SimCardId card = AddPreset("heron");
        StreamsDevice2Jux2 node;
        StreamsDataDevice device;
        FillDeviceRecord(&device, 0, kTestKey, kDeviceDirectionPlayout, kFeatures, 2, c.format);
        ASSERT_EQ(node.Set(&device), STREAMS_OK);
        ASSERT_EQ(node.OpenDevice(1), STREAMS_OK);
        ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
        // A paused ring takes frames without putting them on air, so all four are queued before
        // the clock moves.
        ASSERT_EQ(Command(&node, kCommandPause), STREAMS_OK);
        const QOVVideoFormat format(c.format);
        auto frame = MakeFrame(true, false, false);
        StreamsDataVideoImage* video = VideoOf(frame.get());
        const int rowBytes = format.GetWidth() * 2;
        video->SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("2vuy"));
        video->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
        video->SetType64(StreamsDataVideoImage::Size, int64_t(rowBytes) * format.GetHeight());
        video->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, QOVTimeBase(c.scale, c.duration));
        video->SetType64(StreamsDataVideoImage::DropFrame, c.drop ? 1 : 0);
        for (uint32_t k = 0; k < 4; ++k) {
            video->SetType64(StreamsDataVideoImage::Timecode, c.start + k);
            frame->SetSequence(k);
            ASSERT_EQ(node.Write(frame.get()), STREAMS_OK);
        }
        ASSERT_EQ(Command(&node, kCommandResumeTransfer), STREAMS_OK);
        const int fields = format.GetScanMode() != 0 ? 2 : 1;
        // One step is a field when interlaced and a frame otherwise: 12 or 6 steps, in both cases
        // six frame times for the four frames written.
        ASSERT_TRUE(sim().Advance(uint64_t(fields) * 6, card));
        const std::vector<SimSinkRecord> records = sim().SinkRecords(card, 0);
        ASSERT_GE(records.size(), 4u);
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(records[k].stamp, k);
            EXPECT_EQ(Rp188Text(records[k].rp188, c.fps),
                      TimecodeText(c.start + k, int(c.scale), int(c.duration), c.drop));
        }
    }
}

TEST_F(Device2Jux2Playout, LastFrameEdgeIsWhenTheFrameNowRunningBegan) {
    // Interlaced, the card's last interrupt is every other time the second
    // field's: the edge is half a frame before it.
    for (int format : {17, 14}) {
        SCOPED_TRACE(format);
        sim().Reset();
        sim().SetClockMode(SimClockMode::kManual);
        const SimCardId card = AddPreset("heron");
        StreamsDevice2Jux2 node;
        int64_t edge = 0;
        EXPECT_FALSE(node.LastFrameEdge(&edge)) << "no card yet";
        StreamsDataDevice device;
        FillDeviceRecord(&device, 0, kTestKey, kDeviceDirectionPlayout, kFeatures, 2, format);
        ASSERT_EQ(node.Set(&device), STREAMS_OK);
        ASSERT_EQ(node.OpenDevice(1), STREAMS_OK);
        ASSERT_EQ(Command(&node, kCommandStartDevice), STREAMS_OK);
        const QOVVideoFormat video(format);
        const bool fields = video.GetScanMode() != 0;
        // 1000 frames in microseconds is the same number as one frame in nanoseconds, about
        // 33366667 at 29.97 frames a second.
        const int64_t frameNs = video.GetTimeBase().FramesToMicroseconds(1000, true);  // 1000 frames in us
        std::vector<int64_t> edges;
        int secondFields = 0;
        for (int k = 0; k < 8; ++k) {
            ASSERT_TRUE(sim().Advance(1, card));
            const int64_t now = sim().Now();
            ASSERT_TRUE(node.LastFrameEdge(&edge));
            // The clock reads nanoseconds and the edge microseconds. Up to 1000 ns is rounding;
            // more means the last interrupt was a second field's, about 16.7 ms after the edge at
            // 29.97.
            const int64_t behind = now - edge * 1000;
            if (behind > 1000) {
                ++secondFields;
                EXPECT_NEAR(double(behind), double(frameNs) / 2, 1000.0);
            } else {
                EXPECT_GE(behind, 0);
            }
            // The two fields' readings of one edge may differ by the
            // rounding to microseconds.
            if (edges.empty() || std::abs(edge - edges.back()) > 2) edges.push_back(edge);
        }
        // Eight steps are four interlaced frames, with four second fields and four edges or more,
        // or eight progressive frames with an edge each.
        EXPECT_EQ(secondFields, fields ? 4 : 0);
        EXPECT_GE(edges.size(), fields ? 4u : 8u);
        for (size_t k = 1; k < edges.size(); ++k)
            EXPECT_NEAR(double(edges[k] - edges[k - 1]) * 1000, double(frameNs), 3000.0);
    }
}

}  // namespace
