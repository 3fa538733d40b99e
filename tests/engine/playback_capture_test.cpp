// The whole road: the simulated card's input captured by the capture engine
// into a MOV file, the file played back by the playback engine to the
// card's output. Every frame that comes out carries the frame-number code
// the simulator put into it on the way in.
#include "engine/enginecapture.h"
#include "formats/registerfilenodes.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

// The engine's number for the format, given to the device record and expected back from the
// playback engine. The simulator's input takes kCard1080i instead, so the two can't be swapped.
constexpr int kFormat1080i = 17;
constexpr uint32_t kCard1080i = 2;  // the card's own number of the format
constexpr int kPixelV210 = 1;
constexpr int64_t kFeatures = 1 | 4 | 8;
// A lower bound, not the exact code of the first captured frame: the test takes whatever code
// comes first and counts on from there.
constexpr uint32_t kFirstCode = 7000;

class PlaybackCapture : public PlaybackRig {
protected:
    void SetUp() override {
        PlaybackRig::SetUp();
        // Comes after the rig's own set-up, so that the real file nodes take the place of the fake
        // reader.
        ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
    }

    // Queries afresh on each call, so two calls in one condition see two separate moments of the
    // engine.
    int64_t CaptureStatus(EngineCapture& engine, int index) {
        StreamsDataFrameworkStatus status;
        engine.Query(&status);
        return status.GetType64(index);
    }

    // Captures frames of the input into the file; answers the frames
    // written.
    int64_t Capture(const std::string& path, int frames) {
        SimInputConfig input;
        input.format = kCard1080i;
        input.firstFrame = kFirstCode;
        // In place of the preset's own input from the start: no frame of
        // another signal reaches the file.
        EXPECT_TRUE(sim().SetInput(m_card, 1, input));
        StreamsDevice2Jux2 device;
        StreamsDataDevice settings;
        FillDeviceRecord(&settings, 0, kTestKey, kDeviceDirectionCapture, kFeatures, kPixelV210, kFormat1080i);
        // EXPECT, because gtest's ASSERT can't be used in a function that returns a value. After a
        // failure the steps run on, and the caller's ASSERT on the returned count ends the test.
        EXPECT_EQ(device.Set(&settings), STREAMS_OK);
        EXPECT_EQ(device.OpenDevice(1), STREAMS_OK);
        StreamsDataControl setUp(StreamsDataControl::Command, kCommandStartDevice);
        EXPECT_EQ(device.Write(&setUp), STREAMS_OK);
        EXPECT_TRUE(sim().SetClockMode(SimClockMode::kPaced));

        StreamsClip clip;
        StreamsDataFile request;
        request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
        request.SetType64(StreamsDataFile::Write, 1);
        // One record describes the media to both the clip and the engine, so the two can't
        // disagree.
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, 1920);
        media.SetType64(StreamsDataMedia::Height, 1080);
        media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("v210"));
        media.SetType64(StreamsDataMedia::FieldOrder, 2);
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(30000, 1001));
        media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 4, 8, 0, 0, 1));
        EXPECT_EQ(clip.Set(&request), STREAMS_OK);
        EXPECT_EQ(clip.Set(&media), STREAMS_OK);
        EXPECT_EQ(clip.Open(), STREAMS_OK);

        int64_t written = 0;
        {
            // The engine holds pointers to device and clip. The block destroys it before either of
            // them is closed.
            EngineCapture engine;
            engine.SetConnection(&device, EngineCapture::Connection::Device);
            engine.SetConnection(&clip, EngineCapture::Connection::Clip);
            EXPECT_EQ(engine.Set(&media), STREAMS_OK);
            EXPECT_EQ(engine.Open(), STREAMS_OK);
            StreamsDataControl record(StreamsDataControl::Command, kCommandRecord);
            record.SetType64(StreamsDataControl::Argument, -1);
            // The limit ends the recording by itself: no stop command follows.
            record.SetType64(StreamsDataControl::Limit, frames);
            EXPECT_EQ(engine.Write(&record), STREAMS_OK);
            // Both conditions are needed: the count alone could be reached while the engine is
            // still busy, and idle alone says nothing about how much was written.
            EXPECT_TRUE(WaitFor([&] {
                return CaptureStatus(engine, StreamsDataFrameworkStatus::FramesWritten) >= frames &&
                       CaptureStatus(engine, StreamsDataFrameworkStatus::State) == kEngineStateIdle;
            }));
            written = CaptureStatus(engine, StreamsDataFrameworkStatus::FramesWritten);
            EXPECT_EQ(CaptureStatus(engine, StreamsDataFrameworkStatus::Drops), 0) << "dropped frames";
            EXPECT_EQ(engine.Close(), STREAMS_OK);
        }
        // Must come before the return, as the caller has FFmpeg read the file next.
        EXPECT_EQ(clip.Close(), STREAMS_OK);
        device.Close();
        sim().SetNoSignal(m_card, 1);
        return written;
    }
};

TEST_F(PlaybackCapture, CapturedV210FilePlaysBackWithTheOriginalFrameCodes) {
    constexpr int kFrames = 24;
    const std::string path = m_folder + "/captured.mov";
    ASSERT_EQ(Capture(path, kFrames), kFrames);
    // FFmpeg reads what was captured.
    const std::vector<FrameMd5> md5 = FfmpegFrameMd5(path, {"-map", "0:v", "-c:v", "copy"});
    // The stream was copied, not decoded, so each MD5 covers the v210 bytes as stored and can be
    // compared with the sink's raw pictures.
    ASSERT_EQ(int(md5.size()), kFrames);

    const std::string sinkFolder = m_folder + "/sink";
    ASSERT_EQ(mkdir(sinkFolder.c_str(), 0755), 0);
    // The card starts in pixel format 2 and video format 2. The engine has to switch it to the
    // file's 1 and 17, which is checked after opening.
    SetUpCard(2, 2, 0, SimClockMode::kPaced, sinkFolder);
    OpenClip(path);
    ASSERT_EQ(OpenEngine(), STREAMS_OK);
    EXPECT_EQ(m_engine->GetDevicePixelFormat(), kPixelV210);
    EXPECT_EQ(m_engine->GetDeviceVideoFormat(), kFormat1080i);
    ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitPlayEnded());
    Finish();
    // The sink has to catch up before its records and raw file are read.
    ASSERT_TRUE(sim().SyncSink(m_card, 0));

    const std::vector<SimSinkRecord> records = sim().SinkRecords(m_card, 0);
    // More records than frames are allowed, since the card may run on after the last one.
    ASSERT_GE(records.size(), size_t(kFrames));
    // The sink numbers its files one below the pixel format: 1 gives out0.0.raw.
    FILE* raw = std::fopen((sinkFolder + "/out0." + std::to_string(kPixelV210 - 1) + ".raw").c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    // v210 packs 6 pixels into 16 bytes: 1920 pixels take 5120 bytes, a picture 5,529,600.
    const int64_t rowBytes = StreamsFourcc(StreamsFourccCode("v210")).GetRowBytes(1920);
    StreamsDataVideoImage image;
    ASSERT_EQ(image.SetType64(StreamsDataVideoImage::Size, rowBytes * 1080), STREAMS_OK);
    image.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("v210"));
    image.SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    int64_t first = -1;
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        // Reads exactly one picture per pass, which keeps picture n in step with record n.
        ASSERT_EQ(std::fread(image.GetPicture(), 1, size_t(rowBytes * 1080), raw), size_t(rowBytes * 1080));
        ASSERT_FALSE(records[size_t(n)].repeat);
        const int64_t code = ReadFrameCode(&image);
        // If the first code is 7003, frame 5 must carry 7008; a lost, doubled or swapped frame
        // breaks the count.
        if (n == 0) first = code;
        EXPECT_GE(first, int64_t(kFirstCode));
        EXPECT_EQ(code, first + n) << "frame for frame, the simulator's codes";
        EXPECT_EQ(Md5Hex(image.GetPicture(), size_t(rowBytes * 1080)), md5[size_t(n)].md5) << "bit for bit";
    }
    std::fclose(raw);
}

}  // namespace
