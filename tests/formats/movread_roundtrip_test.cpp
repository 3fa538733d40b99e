// Files of our own MOV writer read back through the clip, frame for frame:
// the picture bytes, every channel of the sound, the captions, the
// timecode and the field order that went in.
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "system/mediaformat.h"
#include "streams/clip/streamsclip.h"
#include "tests/formats/support/movreadsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes 20 frames of pseudo-random picture, sound and captions through a StreamsClip, then reads
// the file with a second clip and compares it with what went in. Write fills a Capture as it goes,
// and that record is the reference for both the clip's reading and FFmpeg's. The writing clip is
// closed before the file is opened again. FFmpeg's view comes last, after the clip's own results
// have been checked.
const QOVTimeBase kRate(30000, 1001);
constexpr int kWidth = 720;
constexpr int kHeight = 486;
constexpr int kFrames = 20;
constexpr int kChannels = 8;
constexpr int kBytes = 3;

// Pictures are kept as hashes, since one frame is 1920 * 486 = 933120 bytes; sound and captions
// are kept whole, so that they can be compared value by value.
struct Capture {
    std::vector<std::string> frameMd5;
    // Starts with kChannels empty vectors, because Write appends to them by index without creating
    // them.
    std::vector<std::vector<uint8_t>> channels = std::vector<std::vector<uint8_t>>(kChannels);
    std::vector<uint32_t> captions;
};

// Returns the first code that is not STREAMS_OK, or else the result of Close. The capture is
// complete only when STREAMS_OK comes back.
int Write(const std::string& path, int fieldOrder, int64_t timecode, Capture* capture) {
    const uint32_t v210 = StreamsFourccCode("v210");
    const QOVAudioBase audio(48000, kBytes, kChannels, 0, 0, 1);
    StreamsClip clip;
    // Settings, media format and path are all handed over with Set before Open is called.
    StreamsDataClip settings;
    settings.SetType64(StreamsDataClip::WriteVideo, 1);
    settings.SetType64(StreamsDataClip::WriteCaptions, 1);
    clip.Set(&settings);
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, kWidth);
    media.SetType64(StreamsDataMedia::Height, kHeight);
    media.SetType64(StreamsDataMedia::VideoFormat, v210);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kRate);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
    media.SetType64(StreamsDataMedia::FieldOrder, fieldOrder);
    clip.Set(&media);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    clip.Set(&request);
    int rc = clip.Open();
    if (rc != STREAMS_OK) return rc;

    // A fixed seed gives the same file on every run. The product wraps at 32 bits by design of the
    // generator, and the byte is taken from bits 16 to 23 because the low bits of such a generator
    // repeat after short cycles.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (int n = 0; n < kFrames && rc == STREAMS_OK; ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Width, kWidth);
        image.SetType64(StreamsDataVideoImage::Height, kHeight);
        image.SetType64(StreamsDataVideoImage::PixelFormat, v210);
        image.SetType64(StreamsDataVideoImage::RowBytes, StreamsFourcc(v210).GetRowBytes(kWidth));
        image.SetTypeTimeBase(StreamsDataVideoImage::FrameRate, kRate);
        image.SetType64(StreamsDataVideoImage::Frame, n);
        // Set before GetPicture and GetPictureSize are used below, where the fill loop and the
        // hash both go by the picture size.
        image.SetType64(StreamsDataVideoImage::Size, int64_t(StreamsFourcc(v210).GetRowBytes(kWidth)) * kHeight);
        image.SetType64(StreamsDataVideoImage::FieldOrder, fieldOrder);
        image.SetType64(StreamsDataVideoImage::Timecode, timecode + n);
        image.SetType64(StreamsDataVideoImage::DropFrame, 1);
        image.SetTypeRect(StreamsDataVideoImage::PixelAspect, StreamsRect(0, 0, 10, 11));
        uint8_t* picture = image.GetPicture();
        for (int64_t i = 0; i < image.GetPictureSize(); ++i) picture[i] = next();
        // Hashed before the write, so the capture describes the picture as it was handed over.
        capture->frameMd5.push_back(Md5Hex(picture, size_t(image.GetPictureSize())));
        rc = clip.Write(&image);

        // A frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so the count cannot be the same
        // whole number for every frame and has to be asked for by frame number.
        const int64_t samples = int64_t(audio.GetSamplesForFrame(uint64_t(n), kRate));
        StreamsDataBlip blip;
        blip.SetTypeAudioBase(StreamsDataBlip::Audio, audio);
        blip.SetType64(StreamsDataBlip::Position, n);
        blip.SetType64(StreamsDataBlip::Size, samples * kChannels * kBytes);
        uint8_t* s = blip.GetSamples();
        for (int64_t i = 0; i < samples; ++i) {
            for (int c = 0; c < kChannels; ++c) {
                for (int b = 0; b < kBytes; ++b) {
                    const uint8_t v = next();
                    // The sound goes in interleaved: sample 2, channel 3, byte 1 lies at (2 * 8 +
                    // 3) * 3 + 1 = 58. The capture gets the same byte sorted by channel, the
                    // layout in which the read side is compared.
                    s[(i * kChannels + c) * kBytes + b] = v;
                    capture->channels[size_t(c)].push_back(v);
                }
            }
        }
        if (rc == STREAMS_OK) rc = clip.Write(&blip);

        StreamsDataAncillary caption;
        caption.SetType64(StreamsDataAncillary::Frame, n);
        // Every fourth frame, starting with 3, has no caption. The others differ from frame to
        // frame, so a shift by one frame shows: frame 0 is 0x2C9420C1 and frame 1 is 0x2C9521C2.
        // Up to n = 62 none of the sums outgrows its byte.
        const uint32_t pairs = n % 4 == 3 ? StreamsDataAncillary::kNoCaption
                                          : uint32_t(0xC1 + n) | uint32_t(0x20 + n) << 8 | uint32_t(0x94 + n) << 16 |
                                                uint32_t(0x2C) << 24;
        caption.SetType64(StreamsDataAncillary::Captions, pairs);
        capture->captions.push_back(pairs);
        if (rc == STREAMS_OK) rc = clip.Write(&caption);
    }
    // Reached after a failed write too, so the clip is closed either way, and the earlier error
    // takes precedence over this result.
    const int closed = clip.Close();
    return rc != STREAMS_OK ? rc : closed;
}

class MovReadOwnFiles : public testing::TestWithParam<int> {};

TEST_P(MovReadOwnFiles, ReadBackFrameExact) {
    // Comes before the first clip is opened, in Write as well as here.
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    const int fieldOrder = GetParam();
    const std::string path =
        TestOutputFolder("MovReadOwn_field" + std::to_string(fieldOrder)) + "/capture.mov";
    const int64_t timecode = movr::TimecodeFrames("01:00:00;00", 30000, 1001);
    Capture capture;
    ASSERT_EQ(STREAMS_OK, Write(path, fieldOrder, timecode, &capture));

    StreamsClip clip;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    clip.Set(&request);
    ASSERT_EQ(STREAMS_OK, clip.Open());
    StreamsDataMedia media;
    ASSERT_EQ(STREAMS_OK, clip.Query(&media));
    EXPECT_EQ(StreamsFourccCode("v210"), uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)));
    EXPECT_EQ(kFrames, media.GetType64(StreamsDataMedia::Frames));
    EXPECT_EQ(kRate, media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    EXPECT_EQ(fieldOrder, media.GetType64(StreamsDataMedia::FieldOrder));
    // Write put the timecode, the drop-frame flag and the 10:11 aspect on the images and not on
    // its media record, so these values must have reached the file from the frames.
    EXPECT_EQ(timecode, media.GetType64(StreamsDataMedia::Timecode));
    EXPECT_EQ(1, media.GetType64(StreamsDataMedia::DropFrame));
    const StreamsRect aspect = media.GetTypeRect(StreamsDataMedia::PixelAspect);
    EXPECT_EQ(10, aspect.GetRight());
    EXPECT_EQ(11, aspect.GetBottom());
    const QOVAudioBase audio = media.GetTypeAudioBase(StreamsDataMedia::Audio);
    EXPECT_EQ(kChannels, audio.GetChannels());
    EXPECT_EQ(kBytes, audio.GetBytesPerSample());
    EXPECT_EQ(0, audio.GetBigEndian());
    // The captured bytes of one channel divided by 3 bytes per sample give the sample count of the
    // whole movie.
    EXPECT_EQ(int64_t(capture.channels[0].size() / kBytes), media.GetType64(StreamsDataMedia::AudioSamples));

    std::vector<std::vector<uint8_t>> channels(kChannels);
    for (int n = 0; n < kFrames; ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ASSERT_EQ(STREAMS_OK, clip.Read(&image)) << "frame " << n;
        EXPECT_EQ(capture.frameMd5[size_t(n)], Md5Hex(image.GetPicture(), size_t(image.GetPictureSize())))
            << "frame " << n;
        EXPECT_EQ(timecode + n, image.GetType64(StreamsDataVideoImage::Timecode));
        EXPECT_EQ(fieldOrder, image.GetType64(StreamsDataVideoImage::FieldOrder));

        StreamsDataBlip blip;
        blip.SetType64(StreamsDataBlip::Position, n);
        ASSERT_EQ(STREAMS_OK, clip.Read(&blip)) << "frame " << n;
        // Reading returns one block per channel, unlike the interleaved sound that was written.
        // For 1602 samples the 38448 bytes split into blocks of 4806, and channel 2 starts at
        // 9612.
        const int64_t block = blip.GetSamplesSize() / kChannels;
        for (int c = 0; c < kChannels; ++c) {
            const uint8_t* p = blip.GetSamples() + c * block;
            channels[size_t(c)].insert(channels[size_t(c)].end(), p, p + block);
        }

        StreamsDataAncillary caption;
        caption.SetType64(StreamsDataAncillary::Frame, n);
        // Frames written with kNoCaption must read with STREAMS_OK as well and give that same
        // value back.
        ASSERT_EQ(STREAMS_OK, clip.Read(&caption)) << "frame " << n;
        EXPECT_EQ(capture.captions[size_t(n)], uint32_t(caption.GetType64(StreamsDataAncillary::Captions)))
            << "frame " << n;
    }
    // Compares whole vectors, so a sample too many or too few at any frame boundary fails as
    // surely as a wrong byte.
    for (int c = 0; c < kChannels; ++c) EXPECT_EQ(capture.channels[size_t(c)], channels[size_t(c)]) << "channel " << c;
    EXPECT_EQ(STREAMS_OK, clip.Close());

    // FFmpeg, applying the edit lists this writer puts into every track,
    // presents the same pictures and the same sound.
    ASSERT_TRUE(HaveFfmpegTools());
    std::string err;
    const auto md5 = FfmpegFrameMd5(path, {"-map", "0:v:0", "-c", "copy"}, &err);
    ASSERT_EQ(size_t(kFrames), md5.size()) << err;
    for (size_t n = 0; n < md5.size(); ++n) EXPECT_EQ(capture.frameMd5[n], md5[n].md5) << "frame " << n;
    const auto streams = Ffprobe(path, {"-show_streams"});
    // Runs on across the tracks, so the check holds however the 8 channels are divided among them:
    // 8 mono tracks or 4 stereo pairs both end at 8. The track loop stops when StreamOf finds no
    // further sound stream.
    int channel = 0;
    for (int t = 0; const ProbeSection* sound = movr::StreamOf(streams, "audio", t); ++t) {
        const int count = std::stoi(sound->Get("channels"));
        const std::vector<uint8_t> decoded = movr::DecodeAudio(path, "0:a:" + std::to_string(t), "s24le", &err);
        // The limit on channel keeps the index inside the capture; the count after the loop then
        // shows whether all 8 were found.
        for (int k = 0; k < count && channel < kChannels; ++k, ++channel) {
            EXPECT_EQ(capture.channels[size_t(channel)], movr::ChannelOf(decoded, count, kBytes, k))
                << "channel " << channel << " " << err;
        }
    }
    EXPECT_EQ(kChannels, channel);
}

INSTANTIATE_TEST_SUITE_P(FieldOrders, MovReadOwnFiles, testing::Values(kScanLowerFieldFirst, kScanUpperFieldFirst));

}  // namespace
