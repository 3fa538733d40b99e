// Twenty seconds of capture through the card device node at the card's
// real rate: every frame read, none dropped, timecode and audio unbroken.
#include "card/device2jux2.h"
#include "driver/sim/simsignal.h"
#include "streams/records/datacontrol.h"
#include "tests/card/support/devicesim.h"

namespace {

class Device2Jux2Realtime : public CardSimTest {};

TEST_F(Device2Jux2Realtime, TwentySecondsOf1080i2997) {
    const SimCardId card = AddPreset("heron");
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kRealTime));
    SimInputConfig input;
    input.format = 2;  // 1080i29.97
    input.timecodeStart = DropFrameCount("01:00:59;20");
    input.firstFrame = 1 << 20;
    input.audioCounter = true;
    ASSERT_TRUE(sim().SetInput(card, 1, input));

    StreamsDevice2Jux2 node;
    StreamsDataDevice device;
    FillDeviceRecord(&device, 0, kTestKey, kDeviceDirectionCapture,
                     kJUX2FeatureEnable | kJUX2FeatureAudio | kJUX2FeatureTimecode, 2, 17);
    ASSERT_EQ(node.Set(&device), STREAMS_OK);
    ASSERT_EQ(node.OpenDevice(1), STREAMS_OK);
    StreamsDataControl setup(StreamsDataControl::Command, kCommandStartDevice);
    StreamsDataControl start(StreamsDataControl::Command, kCommandPlay);
    StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
    auto frame = MakeFrame();
    // The simulated input draws its still parts once, on the first frame
    // read, which takes longer than a frame: a short first run pays for it.
    ASSERT_EQ(node.Write(&setup), STREAMS_OK);
    ASSERT_EQ(node.Write(&start), STREAMS_OK);
    for (int tries = 0; tries < 100 && node.Read(frame.get()) != STREAMS_OK; ++tries) {
        QOVTime::SleepMilliseconds(10);
    }
    ASSERT_EQ(node.Write(&stop), STREAMS_OK);

    ASSERT_EQ(node.Write(&setup), STREAMS_OK);
    ASSERT_EQ(node.Write(&start), STREAMS_OK);
    const int kFrames = 600;  // 20.02 s
    ToneChecker tones(8, size_t(kFrames) * 1602);
    int64_t firstInputFrame = -1;
    int64_t firstTime = 0, lastTime = 0;
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        RequestFrame(frame.get(), n);
        ASSERT_EQ(ReadCapturedFrame(&node, frame.get(), 200), STREAMS_OK);
        StreamsDataVideoImage* video = VideoOf(frame.get());
        const int64_t code = ReadFrameCode(video);
        if (firstInputFrame < 0) firstInputFrame = code - input.firstFrame;
        const int64_t inputFrame = firstInputFrame + n;
        ASSERT_EQ(code, int64_t(input.firstFrame) + inputFrame);
        ASSERT_EQ(video->GetType64(StreamsDataVideoImage::Timecode), int64_t(input.timecodeStart) + inputFrame);
        // The frame's share of the cadence as this reader counts frames;
        // what the card holds beyond it waits for the next frame.
        StreamsDataBlip* audio = AudioOf(frame.get());
        const int64_t bytes = audio->GetType64(StreamsDataBlip::Size);
        ASSERT_TRUE(bytes == 1601 * 32 || bytes == 1602 * 32) << bytes;
        tones.Add(audio->GetSamples(), size_t(audio->GetType64(StreamsDataBlip::Size)));
        lastTime = video->GetType64(StreamsDataVideoImage::CaptureTime);
        if (n == 0) firstTime = lastTime;
    }
    EXPECT_EQ(tones.Check(), "");
    // Every sample of the frames read, give or take the one the two
    // cadences may stand apart.
    const int64_t delivered = int64_t(SimAudioSamplesBefore(uint64_t(firstInputFrame + kFrames), 30000, 1001) -
                                  SimAudioSamplesBefore(uint64_t(firstInputFrame), 30000, 1001));
    EXPECT_NEAR(double(tones.SampleFrames()), double(delivered), 1.0);
    StreamsDataDevice query;
    ASSERT_EQ(node.Query(&query), STREAMS_OK);
    EXPECT_EQ(query.GetType64(StreamsDataDevice::DroppedFrames), 0) << "dropped";
    // The frames came at the card's rate: 599 periods of 1001/30 ms.
    const double periods = double(lastTime - firstTime) / 1000.0 / (1001.0 / 30.0);
    EXPECT_NEAR(periods, kFrames - 1, 0.5);
    node.Close();
}

}  // namespace
