// WAV and raw files through the clip, which chooses their nodes by
// extension: a raw video file with its raw audio file beside it and a WAV
// file on its own, written and read back frame for frame, the sound on the
// 1601/1602 cadence of 30000/1001.
#include "streams/clip/streamsclip.h"
#include "streams/records/datablip.h"
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/avitestfile.h"
#include "tests/formats/support/filenodes.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// At 48 kHz a frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so whole counts must alternate:
// five frames hold 8008 samples.
const QOVTimeBase kNtsc(30000, 1001);
constexpr int kFrames = 10;

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// For writing, the clip is told what to write and in which format before it gets the path and is
// opened, and media must not be null. For reading, media is not used and may be null, as the
// format comes from the file.
int OpenClip(StreamsClip& clip, const std::string& path, bool write, StreamsDataMedia* media) {
    if (write) {
        StreamsDataClip settings;
        settings.SetType64(StreamsDataClip::WriteVideo, 1);
        settings.SetType64(StreamsDataClip::WriteAudio, 1);
        clip.Set(&settings);
        clip.Set(media);
    }
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(write ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
    clip.Set(&request);
    return clip.Open();
}

// What went in, per frame.
struct Written {
    std::vector<std::string> frameMd5;
    std::vector<std::vector<uint8_t>> sound;
};

// Makes frame n's sound with the cadence's own sample count, writes it and keeps it for
// ExpectSound. It returns void because ASSERT_EQ needs that, and a failure there ends this helper,
// not the test that called it.
void WriteSound(StreamsClip& clip, const QOVAudioBase& audio, int64_t n, Written* written) {
    StreamsDataBlip blip;
    FillTestBlip(blip, audio, int64_t(audio.GetSamplesForFrame(uint64_t(n), kNtsc)), n);
    blip.SetType64(StreamsDataBlip::Position, n);
    ASSERT_EQ(STREAMS_OK, clip.Write(&blip)) << "frame " << n;
    // The bytes are copied out, since the blip ends with this call and the comparison comes much
    // later.
    written->sound.emplace_back(blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
}

// Reads frame n's sound through the clip and compares it with what went in.
void ExpectSound(StreamsClip& clip, const QOVAudioBase& audio, int64_t n, const Written& written) {
    StreamsDataBlip blip;
    blip.SetType64(StreamsDataBlip::Position, n);
    ASSERT_EQ(STREAMS_OK, clip.Read(&blip)) << "frame " << n;
    const int64_t samples = int64_t(audio.GetSamplesForFrame(uint64_t(n), kNtsc));
    // The writer took its counts from the same function, so a wrong cadence would agree with
    // itself. This fixed pattern checks it independently: frames 0 to 4 hold 1601, 1602, 1601,
    // 1602 and 1602 samples.
    EXPECT_EQ(n % 5 == 0 || n % 5 == 2 ? 1601 : 1602, samples) << "frame " << n;
    // For the 16-bit stereo WAV, a frame of 1601 samples is 1601 * 2 * 2 = 6404 bytes.
    EXPECT_EQ(samples * audio.GetChannels() * audio.GetBytesPerSample(), blip.GetSamplesSize()) << "frame " << n;
    EXPECT_EQ(written.sound[size_t(n)], std::vector<uint8_t>(blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize()))
        << "frame " << n;
}

TEST(WavRawClip, RawVideoWithItsRawAudioReadsBackFrameForFrame) {
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    const std::string folder = TestOutputFolder("WavRawClipQovv");
    const std::string path = folder + "/capture.qovv";
    const uint32_t v210 = StreamsFourccCode("v210");
    const QOVAudioBase audio(48000, 3, 8, 0, 0, 1);
    Written written;
    {
        StreamsClip clip;
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, 1920);
        media.SetType64(StreamsDataMedia::Height, 1080);
        media.SetType64(StreamsDataMedia::VideoFormat, v210);
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kNtsc);
        media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
        ASSERT_EQ(STREAMS_OK, OpenClip(clip, path, true, &media));
        for (int64_t n = 0; n < kFrames; ++n) {
            StreamsDataVideoImage image;
            FillTestFrame(image, v210, 1920, 1080, n);
            image.SetTypeTimeBase(StreamsDataVideoImage::FrameRate, kNtsc);
            // Each frame has its own timecode, so a frame returned in place of another shows up
            // even apart from its picture.
            image.SetType64(StreamsDataVideoImage::Timecode, 1000 + n);
            ASSERT_EQ(STREAMS_OK, clip.Write(&image)) << "frame " << n;
            // A v210 picture of this size is about 5.5 MB, so only its digest is kept for the
            // comparison.
            written.frameMd5.push_back(Md5Hex(image.GetPicture(), size_t(image.GetPictureSize())));
            WriteSound(clip, audio, n, &written);
        }
        // The file must be complete before it is opened again, so closing is checked as strictly
        // as writing.
        ASSERT_EQ(STREAMS_OK, clip.Close());
    }
    // The clip was given only the .qovv path. Looking on disk first tells a sound file that was
    // never written from one that cannot be read.
    ASSERT_TRUE(Exists(folder + "/capture.qova")) << "the sound goes beside the pictures";

    StreamsClip clip;
    ASSERT_EQ(STREAMS_OK, OpenClip(clip, path, false, nullptr));
    StreamsDataMedia media;
    ASSERT_EQ(STREAMS_OK, clip.Query(&media));
    EXPECT_EQ(kFrames, media.GetType64(StreamsDataMedia::Frames));
    EXPECT_EQ(int64_t(v210), media.GetType64(StreamsDataMedia::VideoFormat));
    // The clip as a whole reports the timecode of its first frame.
    EXPECT_EQ(1000, media.GetType64(StreamsDataMedia::Timecode));
    EXPECT_EQ(kNtsc, media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    for (int64_t n = 0; n < kFrames; ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ASSERT_EQ(STREAMS_OK, clip.Read(&image)) << "frame " << n;
        EXPECT_EQ(written.frameMd5[size_t(n)], Md5Hex(image.GetPicture(), size_t(image.GetPictureSize())))
            << "frame " << n;
        EXPECT_EQ(1000 + n, image.GetType64(StreamsDataVideoImage::Timecode));
        ExpectSound(clip, audio, n, written);
    }
    EXPECT_EQ(STREAMS_OK, clip.Close());
}

// Nine frames hold 14414 samples: the last frame ends a fraction of a
// sample short of nine mean frame lengths and must still be counted.
TEST(WavRawClip, AWavFileOnItsOwnReadsBackFrameForFrame) {
    // Each test registers the nodes itself, so it can run alone. When both run in one process, the
    // second call must succeed too.
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    const QOVAudioBase audio(48000, 2, 2, 0, 0, 1);
    // Ten frames are two rounds of 8008 samples. The ninth frame completes 14414, since the tenth,
    // which is left out, would add 1602.
    const struct {
        int64_t frames;
        int64_t samples;
    } kCases[] = {{kFrames, 16016}, {9, 14414}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames");
        const std::string path = TestOutputFolder("WavRawClipWav") + "/sound" + std::to_string(c.frames) + ".wav";
        Written written;
        {
            StreamsClip clip;
            StreamsDataMedia media;
            // No raster or video format is set, as the file holds sound only. The frame rate is
            // still needed, because it divides the sound into frames.
            media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kNtsc);
            media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
            ASSERT_EQ(STREAMS_OK, OpenClip(clip, path, true, &media));
            for (int64_t n = 0; n < c.frames; ++n) WriteSound(clip, audio, n, &written);
            ASSERT_EQ(STREAMS_OK, clip.Close());
        }
        std::string err;
        // Ffprobe is an outside reader, so a mistake shared by the writer and the reader here
        // would still be noticed.
        const auto streams = Ffprobe(path, {"-show_streams"}, &err);
        ASSERT_FALSE(streams.empty()) << err;
        EXPECT_EQ("pcm_s16le", streams[0].Get("codec_name"));
        // For a WAV file the stream's time unit is one sample, so its duration is the sample
        // count.
        EXPECT_EQ(std::to_string(c.samples), streams[0].Get("duration_ts"));

        StreamsClip clip;
        ASSERT_EQ(STREAMS_OK, OpenClip(clip, path, false, nullptr));
        StreamsDataMedia media;
        ASSERT_EQ(STREAMS_OK, clip.Query(&media));
        // 14414 / 1601.6 is about 8.9998, which would give 8 frames if it were simply rounded
        // down.
        EXPECT_EQ(c.frames, media.GetType64(StreamsDataMedia::Frames));
        EXPECT_EQ(c.samples, media.GetType64(StreamsDataMedia::AudioSamples));
        EXPECT_EQ(StreamsFourccCode("sowt"), uint32_t(media.GetType64(StreamsDataMedia::AudioFormat)));
        for (int64_t n = 0; n < c.frames; ++n) ExpectSound(clip, audio, n, written);
        StreamsDataBlip beyond;
        // Positions start at 0, so the frame count itself is the first position past the end.
        beyond.SetType64(StreamsDataBlip::Position, c.frames);
        EXPECT_NE(STREAMS_OK, clip.Read(&beyond));
        EXPECT_EQ(STREAMS_OK, clip.Close());
    }
}

}  // namespace
