// A DPX sequence with its WAV sound through the clip: written as a capture
// writes it (one file per frame, the sound beside), read back as playback
// reads it, frame for frame and sample for sample.
#include "streams/clip/streamsclip.h"
#include "streams/records/datablip.h"
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/avitestfile.h"
#include "tests/formats/support/filenodes.h"
#include "tests/formats/support/stillsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Writes twelve frames of picture and sound through one clip and reads them back through another,
// comparing MD5 sums for the pictures and raw bytes for the sound. OpenClip serves both
// directions. What the writing half collects in frameMd5 and sound is what the reading half is
// judged against, so both must use the same raster, rate and frame numbers. A second test writes
// one small frame and looks at the file itself, byte by byte and through FFmpeg's tools.
const QOVTimeBase kNtsc(30000, 1001);
constexpr int kFrames = 12;
constexpr int kWidth = 128;
constexpr int kHeight = 72;

// The media pointer picks the direction: with media the clip writes, with nullptr it reads.
// Settings and media are set before the path request, and Open comes last. FrameDigits 6 matches
// the names the tests expect: take.dpx becomes take000000.dpx.
int OpenClip(StreamsClip& clip, const std::string& path, StreamsDataMedia* media) {
    if (media) {
        StreamsDataClip settings;
        settings.SetType64(StreamsDataClip::WriteVideo, 1);
        settings.SetType64(StreamsDataClip::WriteAudio, 1);
        settings.SetType64(StreamsDataClip::FrameDigits, 6);
        clip.Set(&settings);
        clip.Set(media);
    }
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(media ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
    clip.Set(&request);
    return clip.Open();
}

TEST(DpxClip, SequenceWithWavSoundReadsBackFrameForFrameAndSampleForSample) {
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    const std::string folder = TestOutputFolder("DpxClipSequence");
    const uint32_t r10k = StreamsFourccCode("r10k");
    const QOVAudioBase audio(48000, 3, 2, 0, 0, 1);
    std::vector<std::string> frameMd5;
    std::vector<uint8_t> sound;
    {
        // The writing clip has a block of its own, so it is closed and destroyed before the folder
        // is listed and the second clip opens the files.
        StreamsClip clip;
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, kWidth);
        media.SetType64(StreamsDataMedia::Height, kHeight);
        media.SetType64(StreamsDataMedia::VideoFormat, r10k);
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kNtsc);
        media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
        media.SetType64(StreamsDataMedia::Timecode, 5000);
        ASSERT_EQ(STREAMS_OK, OpenClip(clip, folder + "/take.dpx", &media));
        for (int64_t n = 0; n < kFrames; ++n) {
            StreamsDataVideoImage image;
            FillTestFrame(image, r10k, kWidth, kHeight, n);
            image.SetType64(StreamsDataVideoImage::Frame, n);
            image.SetTypeTimeBase(StreamsDataVideoImage::FrameRate, kNtsc);
            image.SetType64(StreamsDataVideoImage::Timecode, 5000 + n);
            ASSERT_EQ(STREAMS_OK, clip.Write(&image)) << "frame " << n;
            // 128 x 4 x 72 = 36,864 bytes, the pixels alone; whatever the buffer holds beyond them
            // stays out of the sum.
            frameMd5.push_back(Md5Hex(image.GetPicture(), size_t(kWidth * 4 * kHeight)));
            StreamsDataBlip blip;
            // At 48,000 samples a second a 30000/1001 frame lasts 1,601.6 samples, so the frames
            // cannot all have the same whole count; it is asked for by frame number.
            FillTestBlip(blip, audio, int64_t(audio.GetSamplesForFrame(uint64_t(n), kNtsc)), n);
            blip.SetType64(StreamsDataBlip::Position, n);
            ASSERT_EQ(STREAMS_OK, clip.Write(&blip)) << "frame " << n;
            sound.insert(sound.end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
        }
        ASSERT_EQ(STREAMS_OK, clip.Close());
    }
    const std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(size_t(kFrames + 1), files.size());
    // Twelve frames and one sound file make 13. The dot sorts before the digits, which puts
    // take.wav first.
    EXPECT_EQ("take.wav", files[0]);
    EXPECT_EQ("take000000.dpx", files[1]);
    EXPECT_EQ("take000011.dpx", files.back());

    StreamsClip clip;
    // Only the first frame file is named; the other frames and the sound must be found from it.
    ASSERT_EQ(STREAMS_OK, OpenClip(clip, folder + "/take000000.dpx", nullptr));
    StreamsDataMedia media;
    ASSERT_EQ(STREAMS_OK, clip.Query(&media));
    EXPECT_EQ(kFrames, media.GetType64(StreamsDataMedia::Frames));
    EXPECT_EQ(int64_t(r10k), media.GetType64(StreamsDataMedia::VideoFormat));
    EXPECT_EQ(kNtsc, media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    std::vector<uint8_t> readSound;
    for (int64_t n = 0; n < kFrames; ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ASSERT_EQ(STREAMS_OK, clip.Read(&image)) << "frame " << n;
        EXPECT_EQ(frameMd5[size_t(n)], Md5Hex(image.GetPicture(), size_t(kWidth * 4 * kHeight))) << "frame " << n;
        EXPECT_EQ(5000 + n, image.GetType64(StreamsDataVideoImage::Timecode)) << "frame " << n;
        StreamsDataBlip blip;
        blip.SetType64(StreamsDataBlip::Position, n);
        ASSERT_EQ(STREAMS_OK, clip.Read(&blip)) << "frame " << n;
        readSound.insert(readSound.end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
    }
    // The sound is compared as one run, so a lost or repeated sample fails here even if the reads
    // all succeeded.
    EXPECT_TRUE(readSound == sound);
    StreamsDataVideoImage beyond;
    // Frames count from 0, so 12 is the first number past the end.
    beyond.SetType64(StreamsDataVideoImage::Frame, kFrames);
    EXPECT_NE(STREAMS_OK, clip.Read(&beyond));
    EXPECT_EQ(STREAMS_OK, clip.Close());
}

// A small frame file goes to the disk in one piece of whole blocks: the
// file must still end where its pixels do, and FFmpeg must read it.
TEST(DpxClip, ASmallFrameFileEndsWhereItsPixelsDo) {
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    const std::string folder = TestOutputFolder("DpxClipSmallFrame");
    const uint32_t r10k = StreamsFourccCode("r10k");
    // 4,096 header bytes and 9,216 of pixels: the file ends inside a block.
    constexpr int width = 64;
    constexpr int height = 36;
    constexpr size_t pixelBytes = size_t(width) * 4 * height;
    StreamsDataVideoImage image;
    FillTestFrame(image, r10k, width, height, 3);
    {
        StreamsClip clip;
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, width);
        media.SetType64(StreamsDataMedia::Height, height);
        media.SetType64(StreamsDataMedia::VideoFormat, r10k);
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kNtsc);
        ASSERT_EQ(STREAMS_OK, OpenClip(clip, folder + "/small.dpx", &media));
        // Set after the fill, so the file is numbered 000000 whatever FillTestFrame left in the
        // field.
        image.SetType64(StreamsDataVideoImage::Frame, 0);
        ASSERT_EQ(STREAMS_OK, clip.Write(&image));
        ASSERT_EQ(STREAMS_OK, clip.Close());
    }
    const std::string path = folder + "/small000000.dpx";
    const std::vector<uint8_t> bytes = FileBytes(path);
    // 4,096 + 9,216 = 13,312 bytes: three blocks of 4,096 and 1,024 more. The assert also keeps
    // the comparison below inside the picture, since std::equal runs to the end of the file's
    // bytes.
    ASSERT_EQ(4096 + pixelBytes, bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin() + 4096, bytes.end(), image.GetPicture()));
    std::string err;
    const auto streams = ProbeSections(Ffprobe(path, {"-show_streams"}, &err), "STREAM");
    ASSERT_EQ(1u, streams.size()) << err;
    EXPECT_EQ(std::to_string(width), streams[0].Get("width"));
    EXPECT_EQ(std::to_string(height), streams[0].Get("height"));
    EXPECT_EQ(1u, FfmpegFrameMd5(path, {}, &err).size()) << err;
}

}  // namespace
