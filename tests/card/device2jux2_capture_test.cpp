// Capture through the card device node from the simulated input, on the
// paced clock: what Read delivers must be every input frame in order, with
// its timecode and every audio sample.
#include "card/device2jux2.h"
#include "driver/sim/simsignal.h"
#include "streams/records/datacontrol.h"
#include "tests/card/support/devicesim.h"

namespace {

constexpr int64_t kFeatures = kJUX2FeatureEnable | kJUX2FeatureAudio | kJUX2FeatureTimecode;
// The same raster has two numberings: 17 goes into the node's device record, while 2 is what the
// simulated input is given. Swapping them would set up node and input for different formats.
constexpr int kFormat1080i2997 = 17;
constexpr uint32_t kCard1080i2997 = 2;
// Frame n of the input carries the code 70000 + n in its picture, so a lost or repeated frame
// shows up as a wrong code on the next read.
constexpr uint32_t kFirstCode = 70000;

// A test describes the signal with Input, hands it to Start, then pulls frames one by one with
// ReadFrame.
class Device2Jux2Capture : public CardSimTest {
protected:
    // Opens and sets up the node on the stepped clock, starts the ring, and
    // only then starts the input and lets the paced clock run, so that the
    // first frame captured is the input's first.
    void Start(StreamsDevice2Jux2* node, SimCardId card, int pixel, const SimInputConfig& input) {
        StreamsDataDevice device;
        FillDeviceRecord(&device, 0, kTestKey, kDeviceDirectionCapture, kFeatures, pixel, kFormat1080i2997);
        ASSERT_EQ(node->Set(&device), STREAMS_OK);
        ASSERT_EQ(node->OpenDevice(1), STREAMS_OK);
        StreamsDataControl setup(StreamsDataControl::Command, kCommandStartDevice);
        ASSERT_EQ(node->Write(&setup), STREAMS_OK);
        StreamsDataControl start(StreamsDataControl::Command, kCommandPlay);
        ASSERT_EQ(node->Write(&start), STREAMS_OK);
        ASSERT_TRUE(sim().SetInput(card, 1, input));
        ASSERT_TRUE(sim().SetClockMode(SimClockMode::kPaced));
    }

    // Reads the next frame, waiting while the ring has none.
    static int ReadFrame(StreamsDevice2Jux2* node, StreamsDataFrame* frame) {
        // Only an empty ring is retried; success or any other code returns at once. 5000 tries
        // with 1 ms between them wait at least five seconds before the empty code goes back and
        // fails the caller's assertion.
        for (int tries = 0; tries < 5000; ++tries) {
            const int rc = node->Read(frame);
            if (rc != STREAMS_RING_EMPTY) return rc;
            QOVTime::SleepMicroseconds(1000);
        }
        return STREAMS_RING_EMPTY;
    }

    static SimInputConfig Input(const char* timecode) {
        SimInputConfig input;
        input.format = kCard1080i2997;
        // The start is kept as a frame count, not as digits, so the expected timecode of frame n
        // is simply this value plus n.
        input.timecodeStart = DropFrameCount(timecode);
        input.dropFrame = true;
        input.firstFrame = kFirstCode;
        input.audioCounter = true;
        return input;
    }
};

TEST_F(Device2Jux2Capture, SixHundredFramesIn1080i2997WithoutALoss) {
    const SimCardId card = AddPreset("heron");
    // Starting at ;20 puts the drop-frame jump early in the run: frame 9 is 01:00:59;29 and frame
    // 10 is 01:01:00;02, since labels ;00 and ;01 are skipped in that minute.
    const SimInputConfig input = Input("01:00:59;20");
    ASSERT_EQ(DropFrameText(input.timecodeStart), "01:00:59;20");
    StreamsDevice2Jux2 node;
    Start(&node, card, 2, input);

    constexpr int kFrames = 600;
    auto frame = MakeFrame();
    // At 48 kHz a frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so 1602 per frame rounds up:
    // 961200 for 600 frames, against 960960 expected.
    ToneChecker tones(8, size_t(kFrames) * 1602);
    int64_t lastTime = 0;
    uint64_t audioFrames = 0;
    bool crossedTheMinute = false;
    std::string previous;
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        RequestFrame(frame.get(), n);
        ASSERT_EQ(ReadFrame(&node, frame.get()), STREAMS_OK);
        StreamsDataVideoImage* video = VideoOf(frame.get());
        StreamsDataBlip* audio = AudioOf(frame.get());
        if (n == 0) {
            EXPECT_EQ(video->GetType64(StreamsDataVideoImage::Width), 1920);
            EXPECT_EQ(video->GetType64(StreamsDataVideoImage::Height), 1080);
            EXPECT_EQ(uint32_t(video->GetType64(StreamsDataVideoImage::PixelFormat)), StreamsFourccCode("2vuy"));
            EXPECT_EQ(video->GetType64(StreamsDataVideoImage::RowBytes), 3840);
            EXPECT_EQ(video->GetType64(StreamsDataVideoImage::FieldOrder), 2) << "upper field first";
            EXPECT_TRUE(video->GetTypeTimeBase(StreamsDataVideoImage::FrameRate).IsCloseTo(30000, 1001));
            EXPECT_EQ(audio->GetTypeAudioBase(StreamsDataBlip::Audio), QOVAudioBase(48000, 4, 8, 0, 0, 1));
        }
        EXPECT_EQ(video->GetType64(StreamsDataVideoImage::Frame), n) << "the frame asked for stays";
        ASSERT_EQ(ReadFrameCode(video), int64_t(kFirstCode) + n);
        const uint32_t timecode = uint32_t(video->GetType64(StreamsDataVideoImage::Timecode));
        // Dropping skips labels, not frames, so the count still rises by one across the minute.
        ASSERT_EQ(timecode, input.timecodeStart + uint32_t(n)) << DropFrameText(timecode);
        EXPECT_EQ(video->GetType64(StreamsDataVideoImage::DropFrame), 1);
        const std::string text = DropFrameText(timecode);
        if (previous == "01:00:59;29") {
            EXPECT_EQ(text, "01:01:00;02");
            crossedTheMinute = true;
        }
        previous = text;
        const int64_t time = video->GetType64(StreamsDataVideoImage::CaptureTime);
        // Strictly later each time: two frames with the same capture time fail too.
        EXPECT_GT(time, lastTime);
        lastTime = time;

        // Each frame brings its share of the cadence; nothing stays behind.
        const uint64_t share = SimAudioSamplesBefore(uint64_t(n) + 1, 30000, 1001) -
                               SimAudioSamplesBefore(uint64_t(n), 30000, 1001);
        // Eight channels of four bytes each: a share of 1602 samples makes 51264 bytes, one of
        // 1601 makes 51232. Taking the share as a difference of running totals keeps rounding from
        // piling up.
        ASSERT_EQ(uint64_t(audio->GetType64(StreamsDataBlip::Size)), share * 8 * 4);
        tones.Add(audio->GetSamples(), size_t(audio->GetType64(StreamsDataBlip::Size)));
        audioFrames += share;
    }
    EXPECT_TRUE(crossedTheMinute);
    EXPECT_EQ(tones.Check(), "");
    EXPECT_EQ(tones.SampleFrames(), audioFrames);
    // The shares add up to the running total, 600 * 1601.6 = 960960 samples.
    EXPECT_EQ(audioFrames, SimAudioSamplesBefore(kFrames, 30000, 1001));

    StreamsDataDevice query;
    ASSERT_EQ(node.Query(&query), STREAMS_OK);
    // The node's drop count and the ring's own are both read while capture is still running,
    // before the stop command.
    EXPECT_EQ(query.GetType64(StreamsDataDevice::DroppedFrames), 0) << "dropped";
    EXPECT_EQ(sim().RingState(card, 2).dropped, 0u);
    StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
    EXPECT_EQ(node.Write(&stop), STREAMS_OK);
    EXPECT_EQ(sim().RingState(card, 2).state, 0u);
}

TEST_F(Device2Jux2Capture, PixelFormatsTheEnginesConvert) {
    struct Case {
        int pixel;
        uint32_t fourcc;
        int rowBytes;
    };
    // Row bytes for 1920 pixels: v210 packs 6 pixels into 16 bytes, giving 5120; 2vuy takes 2
    // bytes a pixel, giving 3840; BGRA takes 4, giving 7680.
    const Case cases[] = {{1, StreamsFourccCode("v210"), 5120},
                          {2, StreamsFourccCode("2vuy"), 3840},
                          {3, StreamsFourccCode("BGRA"), 7680}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel);
        sim().Reset();
        // Start left the clock paced in the previous round, so it goes back to manual before the
        // next ring is set up; otherwise time would run during the setup.
        sim().SetClockMode(SimClockMode::kManual);
        const SimCardId card = AddPreset("heron");
        StreamsDevice2Jux2 node;
        Start(&node, card, c.pixel, Input("10:00:00;00"));
        auto frame = MakeFrame(true, false, false);
        for (int n = 0; n < 5; ++n) {
            ASSERT_EQ(ReadFrame(&node, frame.get()), STREAMS_OK);
            StreamsDataVideoImage* video = VideoOf(frame.get());
            EXPECT_EQ(uint32_t(video->GetType64(StreamsDataVideoImage::PixelFormat)), c.fourcc);
            EXPECT_EQ(video->GetType64(StreamsDataVideoImage::RowBytes), c.rowBytes);
            EXPECT_EQ(video->GetType64(StreamsDataVideoImage::Size), int64_t(c.rowBytes) * 1080);
            // The code must still be readable after conversion, so this checks the picture content
            // in each pixel format as well as the frame order.
            EXPECT_EQ(ReadFrameCode(video), int64_t(kFirstCode) + n);
        }
    }
}

}  // namespace
