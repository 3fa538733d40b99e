// MOV files written through the clip node, judged by ffprobe and ffmpeg:
// codec tags, raster, rate, field order, timecode, sound tracks and caption
// samples, and every video packet and sound byte against what was handed in.
#include "formats/streamsfilemov.h"
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/clip/streamsclip.h"
#include "system/mediaformat.h"
#include "tests/formats/support/movwritesupport.h"
#include "tests/support/mediaprobe.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using movw::FillBlip;
using movw::FillCaption608;
using movw::FillFrame;

const QOVTimeBase kNtsc(30000, 1001);

// The defaults describe a silent, progressive v210 clip of four frames. Each test changes the
// fields it judges, and WriteClip turns the result into the records a clip takes.
struct ClipSpec {
    uint32_t fourcc = StreamsFourccCode("v210");
    int width = 1920;
    int height = 1080;
    QOVTimeBase rate = kNtsc;
    int fieldOrder = 0;
    // Rounds of WriteClip's loop. A round hands in one picture if video is on, one sound block if
    // there are channels and one caption if captions are on. With 0 the clip is opened and closed
    // without a write.
    int frames = 4;
    // No channels: no sound.
    QOVAudioBase audio{48000, 3, 0, 0, 0, 1};
    // Sets the clip's WriteCaptions setting and adds a caption record to every round, so the
    // writer is asked for captions and also given them.
    bool captions = false;
    // Counted into a frame number at the spec's rate. A ';' in the text makes it drop-frame, both
    // for that count and for the flag on each picture.
    const char* timecode = "00:00:00:00";
    // With false the raster and format are left out of the media record and no picture is written,
    // but the frame rate still decides how the sound is cut into blocks.
    bool video = true;
    // Frames (or, without video, audio blocks) handed in.
    int64_t firstFrameNumber = 0;
};

// What was handed to the clip, for comparison with what ffmpeg reads.
struct Written {
    // Digests taken before each picture is written, in write order, so index i belongs to the i-th
    // video packet of the file.
    std::vector<std::string> frameMd5;
    // Per sound track (pairs of channels), the interleaved bytes.
    std::vector<std::vector<uint8_t>> tracks;
    // One word a frame: bits 0 to 15 hold the two bytes of field 1, the first byte lowest, and
    // bits 16 to 31 the two bytes of field 2.
    std::vector<uint32_t> captions;
    // Samples of one channel, not multiplied by the channel count, so the total compares directly
    // with a sound track's duration in samples.
    int64_t samples = 0;
};

// The frame count of a timecode text at a rate, as libavutil counts it.
int64_t TimecodeFrames(const char* text, const QOVTimeBase& rate) {
    AVTimecode tc;
    // Scale over duration keeps 30000/1001 exact instead of rounding it to 29.97.
    const AVRational r{int(rate.GetFrameTimeScale()), int(rate.GetFrameDuration())};
    // A text libavutil cannot parse gives -1. "01:00:00;00" at 30000/1001 gives 107892: 3600
    // seconds of 30 numbers are 108000, less two numbers for each of the 54 minutes that drop
    // them.
    if (av_timecode_init_from_string(&tc, r, text, nullptr) != 0) return -1;
    return tc.start;
}

std::string Path(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Writes the clip; each Write must succeed. Answers Close's answer.
int WriteClip(const std::string& path, const ClipSpec& spec, Written* written) {
    // Runs again for each clip, so several times in one process when a test loops over cases. A
    // repeated registration therefore has to answer STREAMS_OK as well.
    EXPECT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    // Three records go in before Open: what kinds of data to write, the shape of that data, and
    // the file to write it to. Pictures, sound and captions follow only once Open has succeeded.
    StreamsClip clip;
    StreamsDataClip settings;
    settings.SetType64(StreamsDataClip::WriteVideo, spec.video ? 1 : 0);
    settings.SetType64(StreamsDataClip::WriteCaptions, spec.captions ? 1 : 0);
    clip.Set(&settings);
    StreamsDataMedia media;
    if (spec.video) {
        media.SetType64(StreamsDataMedia::Width, spec.width);
        media.SetType64(StreamsDataMedia::Height, spec.height);
        media.SetType64(StreamsDataMedia::VideoFormat, spec.fourcc);
    }
    // Set without video too, because the loop below cuts the sound into blocks one frame long at
    // this rate.
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, spec.rate);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, spec.audio);
    media.SetType64(StreamsDataMedia::FieldOrder, spec.fieldOrder);
    clip.Set(&media);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    clip.Set(&request);
    int rc = clip.Open();
    EXPECT_EQ(STREAMS_OK, rc);
    // The EXPECT above records the failure but lets the function go on, so it has to leave here
    // before it writes to a clip that did not open.
    if (rc != STREAMS_OK) return rc;

    const bool drop = std::string(spec.timecode).find(';') != std::string::npos;
    const int64_t start = TimecodeFrames(spec.timecode, spec.rate);
    const int channels = spec.audio.GetChannels();
    const int bytes = spec.audio.GetBytesPerSample();
    // One entry for each pair of channels, rounded up: 8 channels give 4 entries, 1 channel gives
    // 1, and a silent clip gives none.
    written->tracks.assign(size_t(channels / 2 + channels % 2), {});
    for (int n = 0; n < spec.frames; ++n) {
        const int64_t number = spec.firstFrameNumber + n;
        if (spec.video) {
            StreamsDataVideoImage image;
            // The last argument is the picture's seed, different for each frame, so that frames
            // stored twice or in the wrong order show up as wrong digests.
            FillFrame(image, spec.fourcc, spec.width, spec.height, spec.rate, number, uint32_t(n + 1));
            image.SetType64(StreamsDataVideoImage::FieldOrder, spec.fieldOrder);
            // Counts from the spec's timecode and not from the frame number: with firstFrameNumber
            // 250 the first picture has number 250 but still carries the start timecode.
            image.SetType64(StreamsDataVideoImage::Timecode, start + n);
            image.SetType64(StreamsDataVideoImage::DropFrame, drop ? 1 : 0);
            // The aspect sits in the rectangle's right and bottom edges, here 1:1 for square
            // pixels.
            image.SetTypeRect(StreamsDataVideoImage::PixelAspect, StreamsRect(0, 0, 1, 1));
            // Taken before the write, so the digest describes the picture as handed in even if the
            // writer touched the buffer.
            written->frameMd5.push_back(Md5Hex(image.GetPicture(), size_t(image.GetPictureSize())));
            rc = clip.Write(&image);
            EXPECT_EQ(STREAMS_OK, rc) << "frame " << n;
        }
        if (channels > 0) {
            StreamsDataBlip blip;
            // Asked anew for each frame because the length varies at fractional rates: five frames
            // at 30000/1001 last 8008 samples, which five equal blocks cannot make up.
            const int64_t count = int64_t(spec.audio.GetSamplesForFrame(uint64_t(n), spec.rate));
            FillBlip(blip, spec.audio, number, count, uint32_t(1000 + n));
            const uint8_t* s = blip.GetSamples();
            for (int64_t i = 0; i < count; ++i) {
                // Splits the interleaved block into stereo pairs. With 8 channels of 3 bytes,
                // sample 1 of channel 5 lies at byte (1 * 8 + 5) * 3 = 39 and goes to track 2,
                // right after channel 4's, so each track stays interleaved as its two channels.
                for (int c = 0; c < channels; ++c) {
                    auto& track = written->tracks[size_t(c / 2)];
                    const uint8_t* sample = s + (i * channels + c) * bytes;
                    track.insert(track.end(), sample, sample + bytes);
                }
            }
            written->samples += count;
            rc = clip.Write(&blip);
            EXPECT_EQ(STREAMS_OK, rc) << "audio " << n;
        }
        if (spec.captions) {
            StreamsDataAncillary caption;
            // Printable pairs with odd parity do not matter here: the bytes
            // are carried, not decoded.
            const uint32_t pairs = n % 3 == 2 ? StreamsDataAncillary::kNoCaption
                                              : uint32_t(0x41 + n) | uint32_t(0x61 + n) << 8 | 0x8080u << 16;
            // For n = 0 the word is 0x80806141: field 1 carries 0x41 0x61 and field 2 carries 0x80
            // 0x80. Rounds 2, 5, 8 and so on carry kNoCaption, which is still written and
            // remembered, as the file should hold one caption sample for each frame.
            FillCaption608(caption, number, pairs);
            written->captions.push_back(pairs);
            rc = clip.Write(&caption);
            EXPECT_EQ(STREAMS_OK, rc) << "caption " << n;
        }
    }
    // Close finishes the file, so the tests hand the path to ffprobe only after this has returned.
    return clip.Close();
}

// The answer holds the FORMAT section beside the STREAM ones, so callers pick by kind or codec
// type and not by index. An empty answer is recorded as a failure here and still returned.
std::vector<ProbeSection> StreamsOf(const std::string& path) {
    std::string err;
    const auto sections = Ffprobe(path, {"-show_streams", "-show_format"}, &err);
    EXPECT_FALSE(sections.empty()) << err;
    return sections;
}

// The pointer leads into the caller's vector, which has to outlive it.
const ProbeSection* StreamOfType(const std::vector<ProbeSection>& all, const std::string& type, int n = 0) {
    for (const ProbeSection& s : all) {
        // The decrement comes last in the condition, so n counts down on streams of the wanted
        // type alone. With four sound tracks, n = 4 runs out of streams and gives null.
        if (s.kind == "STREAM" && s.Get("codec_type") == type && n-- == 0) return &s;
    }
    return nullptr;
}

// Every picture handed in, in order, each on a page of the file.
void ExpectVideoPacketsMatch(const std::string& path, const Written& written) {
    std::string err;
    // Stream copy digests the packets as stored, without decoding, so a single changed byte in a
    // picture shows.
    const auto frames = FfmpegFrameMd5(path, {"-map", "0:v:0", "-c", "copy"}, &err);
    // A failed ASSERT leaves this helper but not the test that called it. It is needed because the
    // loop below indexes both lists by the same i.
    ASSERT_EQ(written.frameMd5.size(), frames.size()) << err;
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(written.frameMd5[i], frames[i].md5) << "frame " << i;
    const PacketLayout layout = ProbePacketLayout(path, StreamsFileMov::kVideoChunkAlignment, &err);
    EXPECT_EQ(int64_t(frames.size()), layout.videoPackets) << err;
    // Alignment is judged from the packet positions ffprobe reports and not from the writer's own
    // tables.
    EXPECT_EQ(0, layout.unalignedVideoPackets) << "the first at " << layout.firstUnalignedPosition;
}

TEST(MovWriteTest, V210WithFourStereoTracksTimecodeAndCaptionsReadsBackExactly) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = Path(TestOutputFolder("MovWriteV210Full"), "capture.mov");
    ClipSpec spec;
    spec.frames = 5;
    spec.fieldOrder = 2;
    // The arguments run rate, bytes per sample, channels: eight channels of 24 bits, which the
    // file should carry as four stereo tracks.
    spec.audio = QOVAudioBase(48000, 3, 8, 0, 0, 1);
    spec.captions = true;
    spec.timecode = "01:00:00;00";
    Written written;
    ASSERT_EQ(STREAMS_OK, WriteClip(path, spec, &written));

    const auto all = StreamsOf(path);
    const ProbeSection* video = StreamOfType(all, "video");
    ASSERT_NE(nullptr, video);
    EXPECT_EQ("v210", video->Get("codec_tag_string"));
    EXPECT_EQ("1920", video->Get("width"));
    EXPECT_EQ("1080", video->Get("height"));
    EXPECT_EQ("30000/1001", video->Get("r_frame_rate"));
    EXPECT_EQ("tt", video->Get("field_order"));
    EXPECT_EQ("01:00:00;00", video->Get("TAG:timecode"));
    EXPECT_EQ("5", video->Get("nb_frames"));
    for (int t = 0; t < 4; ++t) {
        const ProbeSection* sound = StreamOfType(all, "audio", t);
        ASSERT_NE(nullptr, sound) << "sound track " << t;
        EXPECT_EQ("pcm_s24le", sound->Get("codec_name"));
        EXPECT_EQ("48000", sound->Get("sample_rate"));
        EXPECT_EQ("2", sound->Get("channels"));
    }
    // Index 4 would be a fifth sound track; eight channels must not leave an extra one behind.
    EXPECT_EQ(nullptr, StreamOfType(all, "audio", 4));
    const ProbeSection* captions = StreamOfType(all, "subtitle");
    ASSERT_NE(nullptr, captions);
    EXPECT_EQ("eia_608", captions->Get("codec_name"));

    ExpectVideoPacketsMatch(path, written);
    for (int t = 0; t < 4; ++t) {
        std::string err;
        // Comparing raw bytes track by track catches swapped channels, swapped tracks and missing
        // blocks, which the codec name and channel count above cannot.
        const auto bytes = movw::CopyStreamBytes(path, "0:a:" + std::to_string(t), "s24le", &err);
        EXPECT_EQ(written.tracks[size_t(t)], bytes) << "sound track " << t << " " << err;
    }
    std::string err;
    const auto packets = ProbePacketData(path, "s:0", &err);
    ASSERT_EQ(written.captions.size(), packets.size()) << err;
    for (size_t i = 0; i < packets.size(); ++i) {
        // The demuxer hands each sample's two byte pairs on as CEA-608
        // triplets: field 1 (0xFC), then field 2 (0xFD).
        const uint32_t v = written.captions[i];
        // Frame 0's word 0x80806141 becomes FC 41 61 FD 80 80: the low half for field 1, the high
        // half for field 2, each with its lowest byte first.
        const std::vector<uint8_t> expected = {0xFC, uint8_t(v), uint8_t(v >> 8),
                                               0xFD, uint8_t(v >> 16), uint8_t(v >> 24)};
        EXPECT_EQ(expected, packets[i]) << "caption sample " << i;
    }
}

// Pictures whose size is no multiple of the page, with sound flushed
// between them: the padding before each picture costs less than a
// thousandth of the file, and every sample reads back as it was handed in.
TEST(MovWriteTest, PicturesOnPagesOfTheFileCostLessThanAThousandthOfIt) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = Path(TestOutputFolder("MovWritePictureAlignment"), "capture.mov");
    ClipSpec spec;
    spec.fourcc = StreamsFourccCode("2vuy");
    // Four frames beyond a full flush: one sound chunk lands between the pictures, and the last
    // four blocks are still waiting when the clip is closed.
    spec.frames = int(StreamsFileMov::kAudioRecordsPerFlush) + 4;
    spec.fieldOrder = 1;
    spec.audio = QOVAudioBase(48000, 4, 8, 0, 0, 1);
    spec.captions = true;
    // A 2vuy picture here has 4147200 bytes. If the alignment ever divided that, pictures would
    // line up without padding and the test would prove nothing.
    ASSERT_NE(0, 1920 * 1080 * 2 % StreamsFileMov::kVideoChunkAlignment) << "a picture that ends mid-page";
    Written written;
    ASSERT_EQ(STREAMS_OK, WriteClip(path, spec, &written));

    ExpectVideoPacketsMatch(path, written);
    for (int t = 0; t < 4; ++t) {
        std::string err;
        EXPECT_EQ(written.tracks[size_t(t)], movw::CopyStreamBytes(path, "0:a:" + std::to_string(t), "s32le", &err))
            << "sound track " << t << " " << err;
    }
    std::string err;
    const PacketLayout layout = ProbePacketLayout(path, StreamsFileMov::kVideoChunkAlignment, &err);
    ASSERT_GT(layout.packetBytes, 0) << err;
    // Multiplying instead of dividing keeps the comparison exact in integers. The 20 pictures
    // alone are 82944000 bytes, so something over 82944 bytes may lie between the packets.
    EXPECT_LT(layout.bytesBetweenPackets * 1000, layout.packetBytes)
        << layout.bytesBetweenPackets << " bytes of headers and padding beside " << layout.packetBytes
        << " of samples";
}

// One row for each pixel format. The sound is named twice: soundCodec is what ffprobe calls it,
// soundFormat the raw format the track is copied out in for the byte comparison.
struct PictureCase {
    const char* what;
    uint32_t fourcc;
    const char* tag;
    int width;
    int height;
    QOVTimeBase rate;
    const char* rateText;
    int channels;
    int bytesPerSample;
    const char* soundCodec;
    const char* soundFormat;
};

TEST(MovWriteTest, EightBitYCbCrAndBgraFilesReadBackExactly) {
    ASSERT_TRUE(HaveFfmpegTools());
    const PictureCase cases[] = {
        {"2vuy", StreamsFourccCode("2vuy"), "2vuy", 1920, 1080, QOVTimeBase(25, 1), "25/1", 2, 2, "pcm_s16le",
         "s16le"},
        {"BGRA", StreamsFourccCode("BGRA"), "BGRA", 1280, 720, QOVTimeBase(60000, 1001), "60000/1001", 2, 4,
         "pcm_s32le", "s32le"},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path(TestOutputFolder(std::string("MovWrite_") + c.what), "capture.mov");
        ClipSpec spec;
        spec.fourcc = c.fourcc;
        spec.width = c.width;
        spec.height = c.height;
        spec.rate = c.rate;
        spec.frames = 3;
        // The constructor takes bytes per sample before channels, while the table lists them the
        // other way round.
        spec.audio = QOVAudioBase(48000, c.bytesPerSample, c.channels, 0, 0, 1);
        // The same text is a different frame count in each row: 900000 at 25 frames a second,
        // 2160000 at 60000/1001, where timecode counts 60 numbers a second.
        spec.timecode = "10:00:00:00";
        Written written;
        ASSERT_EQ(STREAMS_OK, WriteClip(path, spec, &written));

        const auto all = StreamsOf(path);
        const ProbeSection* video = StreamOfType(all, "video");
        ASSERT_NE(nullptr, video);
        EXPECT_EQ(c.tag, video->Get("codec_tag_string"));
        EXPECT_EQ(std::to_string(c.width), video->Get("width"));
        EXPECT_EQ(std::to_string(c.height), video->Get("height"));
        EXPECT_EQ(c.rateText, video->Get("r_frame_rate"));
        EXPECT_EQ("progressive", video->Get("field_order"));
        EXPECT_EQ("10:00:00:00", video->Get("TAG:timecode"));
        const ProbeSection* sound = StreamOfType(all, "audio");
        ASSERT_NE(nullptr, sound);
        EXPECT_EQ(c.soundCodec, sound->Get("codec_name"));
        EXPECT_EQ(nullptr, StreamOfType(all, "subtitle")) << "no caption track without caption records";
        ExpectVideoPacketsMatch(path, written);
        std::string err;
        EXPECT_EQ(written.tracks[0], movw::CopyStreamBytes(path, "0:a:0", c.soundFormat, &err)) << err;
    }
}

TEST(MovWriteTest, LowerAndUpperFieldFirstAreBottomAndTopFirst) {
    ASSERT_TRUE(HaveFfmpegTools());
    // Ties the named scan constants to ffprobe's words; other tests here pass the field order as a
    // plain number.
    const struct {
        int fieldOrder;
        const char* expected;
    } cases[] = {{kScanLowerFieldFirst, "bb"}, {kScanUpperFieldFirst, "tt"}, {kScanProgressive, "progressive"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fieldOrder);
        const std::string path =
            Path(TestOutputFolder("MovWriteFieldOrder" + std::to_string(c.fieldOrder)), "fields.mov");
        ClipSpec spec;
        spec.fourcc = StreamsFourccCode("2vuy");
        spec.width = 720;
        spec.height = 486;
        spec.fieldOrder = c.fieldOrder;
        spec.frames = 2;
        Written written;
        ASSERT_EQ(STREAMS_OK, WriteClip(path, spec, &written));
        const auto all = StreamsOf(path);
        const ProbeSection* video = StreamOfType(all, "video");
        ASSERT_NE(nullptr, video);
        EXPECT_EQ(c.expected, video->Get("field_order"));
    }
}

TEST(MovWriteTest, SoundOnlyFileLastsItsSamplesAtItsOwnRate) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = Path(TestOutputFolder("MovWriteSoundOnly"), "sound.mov");
    ClipSpec spec;
    spec.video = false;
    // More blocks than one flush takes, so the file holds several chunks.
    spec.frames = 40;
    spec.audio = QOVAudioBase(44100, 2, 2, 0, 0, 1);
    Written written;
    // Forty blocks are two flushes of 16 with 8 blocks left over, so the byte comparison at the
    // end also needs Close to have written the remainder.
    ASSERT_EQ(STREAMS_OK, WriteClip(path, spec, &written));

    const auto all = StreamsOf(path);
    EXPECT_EQ(nullptr, StreamOfType(all, "video"));
    const ProbeSection* sound = StreamOfType(all, "audio");
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ("44100", sound->Get("sample_rate"));
    // The track's clock is the sample rate itself, so its duration is a whole number of samples
    // and duration_ts can be compared without rounding.
    EXPECT_EQ("1/44100", sound->Get("time_base"));
    EXPECT_EQ(std::to_string(written.samples), sound->Get("duration_ts"));
    const double seconds = double(written.samples) / 44100;
    EXPECT_NEAR(seconds, std::atof(sound->Get("duration").c_str()), 1e-6);
    const auto format = ProbeSections(all, "FORMAT");
    ASSERT_EQ(1u, format.size());
    // The movie header counts in 1/600 s.
    EXPECT_NEAR(seconds, std::atof(format[0].Get("duration").c_str()), 1.0 / 600);
    std::string err;
    EXPECT_EQ(written.tracks[0], movw::CopyStreamBytes(path, "0:a:0", "s16le", &err)) << err;
}

// Tracks come with their first samples, so a writer closed before any
// frame or sound leaves a movie without tracks; its header still needs a
// time scale, or ffprobe calls the movie invalid.
TEST(MovWriteTest, AWriterClosedBeforeAnySampleLeavesAValidEmptyMovie) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string folder = TestOutputFolder("MovWriteEmpty");
    struct Case {
        const char* name;
        bool video;
        int channels;
    };
    for (const Case& c : {Case{"video_and_sound.mov", true, 2}, Case{"sound_only.mov", false, 2}}) {
        const std::string path = Path(folder, c.name);
        ClipSpec spec;
        spec.video = c.video;
        // WriteClip's loop never runs, so the file holds only what Open and Close put there.
        spec.frames = 0;
        spec.audio = QOVAudioBase(48000, 3, c.channels, 0, 0, 1);
        Written written;
        ASSERT_EQ(STREAMS_OK, WriteClip(path, spec, &written)) << c.name;
        std::string err;
        // Lowering the log level to warnings puts any complaint of ffprobe into err, which is why
        // err must be empty for the movie to count as valid.
        const auto all = Ffprobe(path, {"-v", "warning", "-show_streams", "-show_format"}, &err);
        EXPECT_EQ("", err) << c.name;
        const auto format = ProbeSections(all, "FORMAT");
        ASSERT_EQ(1u, format.size()) << c.name;
        EXPECT_EQ("0", format[0].Get("nb_streams")) << c.name;
        EXPECT_EQ(0.0, std::atof(format[0].Get("duration").c_str())) << c.name;
    }
}

TEST(MovWriteTest, TimecodeTrackComesWithTheFirstFrameWhateverItsNumber) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = Path(TestOutputFolder("MovWriteLateStart"), "late.mov");
    ClipSpec spec;
    spec.fourcc = StreamsFourccCode("2vuy");
    spec.width = 720;
    spec.height = 486;
    spec.frames = 3;
    // The pictures carry numbers 250 to 252, while their timecodes start at 107592, the drop-frame
    // count of 00:59:50;00. The timecode track has to take its start from the latter.
    spec.firstFrameNumber = 250;
    spec.timecode = "00:59:50;00";
    Written written;
    ASSERT_EQ(STREAMS_OK, WriteClip(path, spec, &written));
    const auto all = StreamsOf(path);
    const ProbeSection* video = StreamOfType(all, "video");
    ASSERT_NE(nullptr, video);
    EXPECT_EQ("00:59:50;00", video->Get("TAG:timecode"));
    // ffprobe lists a timecode track as a data stream, so its tag is checked as well to tell it
    // from other data.
    const ProbeSection* timecode = StreamOfType(all, "data");
    ASSERT_NE(nullptr, timecode);
    EXPECT_EQ("tmcd", timecode->Get("codec_tag_string"));
    ExpectVideoPacketsMatch(path, written);
}

}  // namespace
