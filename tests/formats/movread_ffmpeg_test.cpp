// The MOV reader on files FFmpeg made, judged by FFmpeg: every video sample
// at the offset and size ffprobe gives, the picture bytes its packets hold,
// the sound FFmpeg decodes, the captions of the SCC file it was fed, and
// the start timecode ffprobe reads.
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/metadata.h"
#include "system/mediaformat.h"
#include "tests/formats/support/movreadatoms.h"
#include "tests/formats/support/movreadsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using movr::ReadChannels;
using movr::Reader;
using movr::StreamOf;

// Has FFmpeg write small movies from generated pictures and tones, opens each with a Reader and
// holds the result against what ffprobe and FFmpeg report for the same file. Two checks are
// shared: ExpectVideoMatchesFfmpeg for the video samples and ExpectSameSound for the bytes of one
// channel. The interlaced and the sound test run once for each FieldCase or SoundCase, whose
// fields feed both the FFmpeg command and the expected values. A reader must be open before its
// pictures or channels are checked.
uint32_t Code(const char* text) {
    // The first letter lands in the top byte, so "twos" gives 0x74776F73. The cast to uint8_t
    // comes first because a plain char may be signed, and a letter above 0x7F would then spread
    // its sign over the higher bytes.
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// Every sample of the first video track lies where ffprobe finds the
// packet, is as long, and reads back as the packet's bytes.
void ExpectVideoMatchesFfmpeg(Reader& reader, const std::string& path) {
    // The ASSERT lines below leave this helper alone, not the test that called it, so a caller
    // goes on after a fatal failure here.
    std::string err;
    const auto packets =
        ProbeSections(Ffprobe(path, {"-select_streams", "v:0", "-show_entries", "packet=pos,size"}, &err), "PACKET");
    // With "-c copy" the hashes are of the packets as stored, not of decoded pictures, which is
    // why they can be compared with what Read returns.
    const auto md5 = FfmpegFrameMd5(path, {"-map", "0:v:0", "-c", "copy"}, &err);
    ASSERT_FALSE(packets.empty()) << err;
    // The loop indexes both lists by the same n, so they must be equally long before it starts.
    ASSERT_EQ(packets.size(), md5.size());
    MovTrack* video = reader.Track(kMovKindVideo);
    ASSERT_NE(nullptr, video);
    // One offset per packet is expected here, also for a file whose chunks hold several samples;
    // chunkOffsets therefore counts samples once the reader has opened the file.
    ASSERT_EQ(packets.size(), video->chunkOffsets.size());
    EXPECT_EQ(int64_t(packets.size()), reader.Media().GetType64(StreamsDataMedia::Frames));
    for (size_t n = 0; n < packets.size(); ++n) {
        EXPECT_EQ(packets[n].Get("pos"), std::to_string(video->chunkOffsets[n])) << "frame " << n;
        EXPECT_EQ(packets[n].Get("size"), std::to_string(reader.node->GetSampleSize(video, int64_t(n))))
            << "frame " << n;
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, int64_t(n));
        ASSERT_EQ(STREAMS_OK, reader.node->Read(&image)) << "frame " << n;
        EXPECT_EQ(int64_t(n), image.GetType64(StreamsDataVideoImage::Frame));
        // The hash runs over the packet's own size as FFmpeg gives it, so it does not depend on
        // the picture size the record reports.
        EXPECT_EQ(md5[n].md5, Md5Hex(image.GetPicture(), size_t(md5[n].size))) << "frame " << n;
    }
    // Frames count from 0, so the packet count is the first number past the end: with 25 packets,
    // 0 to 24 read and 25 must be turned down.
    StreamsDataVideoImage beyond;
    beyond.SetType64(StreamsDataVideoImage::Frame, int64_t(packets.size()));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, reader.node->Read(&beyond));
}

// What was read equals FFmpeg's decode and is silence after it ends.
void ExpectSameSound(const std::vector<uint8_t>& read, const std::vector<uint8_t>& decoded, const std::string& what) {
    ASSERT_FALSE(decoded.empty()) << what;
    // This must stop the helper when the read is too short, since the next two lines step
    // decoded.size() bytes into it. A longer read is fine: 30 frames at 30000/1001 last 1.001 s,
    // or 48048 samples at 48000 Hz, while a sound of one second has 48000; the other 48 must be
    // zero.
    ASSERT_GE(read.size(), decoded.size()) << what;
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), read.begin())) << what;
    EXPECT_TRUE(std::all_of(read.begin() + decoded.size(), read.end(), [](uint8_t b) { return b == 0; })) << what;
}

// The order string goes to FFmpeg, is compared with ffprobe's answer, and also names the output
// folder and the test, so it must suit all of these.
struct FieldCase {
    const char* order;   // FFmpeg's name
    int expected;        // field order of the media record
};

// GoogleTest finds this by the argument's type and prints the name in failure messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.order; }

class MovReadFfmpegInterlaced : public testing::TestWithParam<FieldCase> {};

// Checks the file with ffprobe first, then the media record, then pictures, sound and captions
// frame by frame. The early ASSERT lines make a file that FFmpeg wrote differently fail before the
// reader is judged.
TEST_P(MovReadFfmpegInterlaced, V210With24BitSoundCaptionsAndTimecodeReadAsFfmpegSeesThem) {
    ASSERT_TRUE(HaveFfmpegTools());
    const FieldCase c = GetParam();
    const std::string folder = TestOutputFolder(std::string("MovReadV210_") + c.order);
    const std::string scc = folder + "/captions.scc";
    const std::string path = folder + "/v210.mov";
    // The captions are an input of the FFmpeg command, so they have to be on disk before it runs.
    ASSERT_TRUE(WriteWholeFile(scc, movr::SccText()));
    // Ffmpeg returns an empty string on success, and any other text shows up in the failure. The
    // inputs are 0 picture, 1 sound and 2 captions, which the "-map" options pick in that order.
    // The semicolon in the timecode marks drop frame, which the DropFrame checks below rely on.
    ASSERT_EQ("", movr::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x486:rate=30000/1001:duration=1", "-f",
                                "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1", "-f", "scc", "-i",
                                scc, "-map", "0:v", "-map", "1:a", "-map", "2:s", "-c:v", "v210", "-c:a",
                                "pcm_s24le", "-c:s", "copy", "-timecode", "01:00:00;00", "-field_order", c.order},
                               path));
    // The file is what the test means it to be.
    const auto streams = Ffprobe(path, {"-show_streams"});
    const ProbeSection* v = StreamOf(streams, "video");
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(c.order, v->Get("field_order"));
    ASSERT_EQ("v210", v->Get("codec_tag_string"));
    ASSERT_NE(nullptr, StreamOf(streams, "subtitle"));
    EXPECT_EQ("eia_608", StreamOf(streams, "subtitle")->Get("codec_name"));
    // The timecode is taken as ffprobe reports it and converted below, so the reader is compared
    // with the file and not with the text of the command.
    const std::string tag = v->Get("TAG:timecode");
    ASSERT_FALSE(tag.empty());

    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(path)) << reader.log.text;
    StreamsDataMedia media = reader.Media();
    EXPECT_EQ(StreamsFourccCode("v210"), uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)));
    EXPECT_EQ(720, media.GetType64(StreamsDataMedia::Width));
    EXPECT_EQ(486, media.GetType64(StreamsDataMedia::Height));
    const QOVTimeBase rate = media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    EXPECT_EQ(30000, rate.GetFrameTimeScale());
    EXPECT_EQ(1001, rate.GetFrameDuration());
    EXPECT_EQ(c.expected, media.GetType64(StreamsDataMedia::FieldOrder));
    // FFmpeg writes "pasp" 1:1.
    const StreamsRect aspect = media.GetTypeRect(StreamsDataMedia::PixelAspect);
    // Right and bottom hold the two sides of the ratio. They are compared with each other because
    // 1:1 fixes the ratio, not the numbers that express it.
    EXPECT_EQ(aspect.GetRight(), aspect.GetBottom());
    EXPECT_EQ(movr::TimecodeFrames(tag, 30000, 1001), media.GetType64(StreamsDataMedia::Timecode)) << tag;
    EXPECT_EQ(1, media.GetType64(StreamsDataMedia::DropFrame));
    EXPECT_EQ(1, media.GetType64(StreamsDataMedia::Captions));
    // Little-endian sound has its code spelled backwards in the record: in24 becomes "42ni", just
    // as the sound cases below expect "23lf" for little-endian fl32 and plain "fl32" for
    // big-endian.
    EXPECT_EQ(StreamsFourccCode("42ni"), uint32_t(media.GetType64(StreamsDataMedia::AudioFormat)));
    const QOVAudioBase audio = media.GetTypeAudioBase(StreamsDataMedia::Audio);
    EXPECT_EQ(48000u, audio.GetSampleRate());
    EXPECT_EQ(3, audio.GetBytesPerSample());
    EXPECT_EQ(1, audio.GetChannels());
    EXPECT_EQ(0, audio.GetBigEndian());
    EXPECT_EQ(48000, media.GetType64(StreamsDataMedia::AudioSamples));

    ExpectVideoMatchesFfmpeg(reader, path);
    StreamsDataVideoImage image;
    // A frame other than 0 is needed to show that the frame number is added to the start timecode;
    // at frame 0 the sum would equal the start.
    image.SetType64(StreamsDataVideoImage::Frame, 7);
    ASSERT_EQ(STREAMS_OK, reader.node->Read(&image));
    EXPECT_EQ(media.GetType64(StreamsDataMedia::Timecode) + 7, image.GetType64(StreamsDataVideoImage::Timecode));
    EXPECT_EQ(c.expected, image.GetType64(StreamsDataVideoImage::FieldOrder));
    // v210 packs 6 pixels into 16 bytes, so 720 pixels take 720 / 6 * 16 = 1920 bytes, already a
    // multiple of the 128 bytes that its rows are padded to.
    EXPECT_EQ(1920, image.GetType64(StreamsDataVideoImage::RowBytes));
    EXPECT_EQ(1, image.GetType64(StreamsDataVideoImage::DropFrame));

    const auto channels = ReadChannels(reader, 30);
    std::string err;
    ExpectSameSound(channels[0], movr::DecodeAudio(path, "0:a:0", "s24le", &err), "sound " + err);

    // One expected value per frame; each of the 30 frames must also read with STREAMS_OK, whatever
    // its value is.
    const std::vector<uint32_t> expected = movr::SccFrameValues(30);
    for (int f = 0; f < 30; ++f) {
        StreamsDataAncillary captions;
        captions.SetType64(StreamsDataAncillary::Frame, f);
        ASSERT_EQ(STREAMS_OK, reader.node->Read(&captions)) << "frame " << f;
        EXPECT_EQ(expected[size_t(f)], uint32_t(captions.GetType64(StreamsDataAncillary::Captions))) << "frame " << f;
    }
}

// The generator turns the order into the last part of the test's name, where GoogleTest takes
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FieldOrders, MovReadFfmpegInterlaced,
                         testing::Values(FieldCase{"tt", kScanUpperFieldFirst}, FieldCase{"bb", kScanLowerFieldFirst}),
                         [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.order); });

TEST(MovReadFfmpeg, MjpegWithManySamplesPerChunkReadsEveryPacket) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder("MovReadMjpeg") + "/mjpeg.mov";
    ASSERT_EQ("", movr::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mjpeg"},
                               path));
    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(path)) << reader.log.text;
    MovTrack* video = reader.Track(kMovKindVideo);
    ASSERT_NE(nullptr, video);
    // The case under test: chunks of several samples.
    ASSERT_FALSE(video->sampleToChunk.empty());
    // If FFmpeg wrote one sample per chunk, the rest of the test would pass without touching the
    // case it is for, so this is fatal.
    ASSERT_GT(video->sampleToChunk[0].samplesPerChunk, 1u);
    EXPECT_EQ(StreamsFourccCode("jpeg"), uint32_t(reader.Media().GetType64(StreamsDataMedia::VideoFormat)));
    // The movie has no sound track, and the record shows this as zero channels.
    EXPECT_FALSE(reader.Media().GetTypeAudioBase(StreamsDataMedia::Audio).GetChannels());
    // Within a chunk an offset has to be summed from the sizes before it: in a chunk at 1000 whose
    // first sample is 300 bytes long, the second lies at 1300. The comparison with ffprobe's
    // positions covers that sum for each sample.
    ExpectVideoMatchesFfmpeg(reader, path);
}

// FFmpeg keeps the movie's metadata keys in the movie's user data: author
// and copyright read as ffprobe shows them. Without the keys it writes
// QuickTime's own user-data texts, which the record does not carry: the
// movie opens as before, without metadata.
TEST(MovReadFfmpeg, MetadataKeysInTheUserDataReadAsFfprobeShowsThem) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string folder = TestOutputFolder("MovReadMetadata");
    // Both movies are made from these arguments, so they differ in their metadata options and not
    // in their pictures.
    const std::vector<std::string> source = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=0.2",
                                             "-c:v", "mjpeg"};
    const std::string keyed = folder + "/keys.mov";
    std::vector<std::string> args = source;
    for (const char* arg : {"-movflags", "use_metadata_tags", "-metadata", "com.apple.quicktime.author=Ann Author",
                            "-metadata", "com.apple.quicktime.copyright=(c) 2026 Studio One", "-metadata",
                            "com.apple.quicktime.comment=A note"})
        args.push_back(arg);
    ASSERT_EQ("", movr::Ffmpeg(args, keyed));
    std::string err;
    const auto format = ProbeSections(Ffprobe(keyed, {"-show_format"}, &err), "FORMAT");
    ASSERT_EQ(1u, format.size()) << err;
    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(keyed)) << reader.log.text;
    const StreamsMetadata m = reader.Media().GetTypeMetadata(StreamsDataMedia::Metadata);
    // Ties the record's item numbers to the tags under which ffprobe lists the same texts.
    const struct {
        int item;
        const char* tag;
    } items[] = {{1, "TAG:com.apple.quicktime.author"},
                 {2, "TAG:com.apple.quicktime.copyright"},
                 {3, "TAG:com.apple.quicktime.comment"}};
    for (const auto& item : items) {
        // Zeroed for each item, so text left unwritten compares as empty. The check that ffprobe's
        // text is not empty keeps two empty strings from passing as a match. The longest text has
        // 19 characters and fits with its terminator.
        char text[64] = {};
        EXPECT_TRUE(m.HasText(item.item)) << item.tag;
        m.GetText(text, sizeof text, item.item);
        EXPECT_FALSE(format[0].Get(item.tag).empty()) << item.tag;
        EXPECT_EQ(format[0].Get(item.tag), text) << item.tag;
    }
    ExpectVideoMatchesFfmpeg(reader, keyed);

    const std::string plain = folder + "/udta.mov";
    // Starts again from the shared arguments; otherwise the options for the keys would carry over
    // into the second movie.
    args = source;
    for (const char* arg : {"-metadata", "author=Ann Author", "-metadata", "copyright=(c) 2026 Studio One"})
        args.push_back(arg);
    ASSERT_EQ("", movr::Ffmpeg(args, plain));
    Reader other;
    ASSERT_EQ(STREAMS_OK, other.Open(plain)) << other.log.text;
    const StreamsMetadata none = other.Media().GetTypeMetadata(StreamsDataMedia::Metadata);
    EXPECT_FALSE(none.HasText(1));
    EXPECT_FALSE(none.HasText(2));
    ExpectVideoMatchesFfmpeg(other, plain);
}

// A fragmented movie keeps its samples in fragments this reader does not
// read: opened as it stands it would be its first sample alone.
TEST(MovReadFfmpeg, FragmentedMovieIsRefusedAndSaysWhy) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder("MovReadFragmented") + "/fragmented.mov";
    ASSERT_EQ("", movr::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
                                "sine=sample_rate=48000:duration=1", "-c:v", "v210", "-c:a", "pcm_s16le", "-movflags",
                                "frag_keyframe"},
                               path));
    std::string err;
    const auto packets = ProbeSections(Ffprobe(path, {"-select_streams", "v:0", "-show_entries", "packet=pos"}, &err),
                                       "PACKET");
    // One second at 25 frames. This shows that the file is complete for FFmpeg, so the refusal
    // below comes from how the samples are stored and not from a broken file.
    ASSERT_EQ(25u, packets.size()) << "FFmpeg reads every frame of the fragments " << err;
    Reader reader;
    EXPECT_EQ(STREAMS_BAD_DATA, reader.Open(path));
    EXPECT_NE(std::string::npos, reader.log.text.find("fragmented movie")) << reader.log.text;
}

// One row: FFmpeg's encoder and rate, and what the media record must say.
struct SoundCase {
    // Goes into the folder and the test name, so it keeps to letters, digits and underscores and
    // differs from row to row.
    const char* name;
    const char* codec;
    int rate;
    int channels;
    // As the media record spells it, with the letters reversed for little-endian sound.
    const char* fourcc;
    // Per sample of one channel, so 24-bit sound has 3 however many channels there are.
    int bytes;
    int bigEndian;
    int isFloat;
    const char* raw;   // FFmpeg's raw format of the same samples
    // The row at 96000 Hz has version 2, because the rate field of the older layouts is 16.16
    // fixed point and ends below 65536.
    int version;       // of the sound sample description FFmpeg writes
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class MovReadFfmpegSound : public testing::TestWithParam<SoundCase> {};

// Each channel a tone of its own, so that a swapped channel shows.
std::string Tones(int channels, int rate, double seconds) {
    // For two channels this builds "0.9*sin(300*2*PI*t)|0.8*sin(470*2*PI*t)". The loudness is a
    // single digit after "0.", so the scheme holds for up to 9 channels; a tenth would be silent
    // and an eleventh would give a malformed number.
    std::string exprs;
    for (int c = 0; c < channels; ++c) {
        exprs += (c ? "|" : "") + std::string("0.") + std::to_string(9 - c) + "*sin(" + std::to_string(300 + 170 * c) +
                 "*2*PI*t)";
    }
    return "aevalsrc=exprs=" + exprs + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds);
}

// Every row gets the same small picture and 0.4 s of sound, which makes 10 frames at 25 per
// second, so the expected counts follow from the rate alone.
TEST_P(MovReadFfmpegSound, TwoVuyWithSoundReadsAsFfmpegDecodesIt) {
    ASSERT_TRUE(HaveFfmpegTools());
    const SoundCase c = GetParam();
    const std::string path = TestOutputFolder(std::string("MovReadSound_") + c.name) + "/sound.mov";
    ASSERT_EQ("", movr::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.4", "-f", "lavfi",
                                "-i", Tones(c.channels, c.rate, 0.4), "-c:v", "rawvideo", "-pix_fmt", "uyvy422",
                                "-c:a", c.codec},
                               path));
    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(path)) << reader.log.text;
    ASSERT_NE(nullptr, reader.Track(kMovKindSound));
    EXPECT_EQ(c.version, reader.Track(kMovKindSound)->sampleDescription.version);
    StreamsDataMedia media = reader.Media();
    EXPECT_EQ(StreamsFourccCode("2vuy"), uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)));
    EXPECT_EQ(10, media.GetType64(StreamsDataMedia::Frames));
    EXPECT_EQ(25.0, media.GetTypeTimeBase(StreamsDataMedia::FrameRate).GetFramesPerSecondDouble());
    EXPECT_EQ(Code(c.fourcc), uint32_t(media.GetType64(StreamsDataMedia::AudioFormat)));
    const QOVAudioBase audio = media.GetTypeAudioBase(StreamsDataMedia::Audio);
    EXPECT_EQ(uint32_t(c.rate), audio.GetSampleRate());
    EXPECT_EQ(c.bytes, audio.GetBytesPerSample());
    EXPECT_EQ(c.channels, audio.GetChannels());
    EXPECT_EQ(c.bigEndian, audio.GetBigEndian());
    EXPECT_EQ(c.isFloat, audio.GetFloat());
    EXPECT_EQ(0, audio.GetSampleFlag());
    // 0.4 s written as 2 / 5 to stay in whole numbers: 19200 samples at 48000 Hz and 38400 at
    // 96000 Hz.
    EXPECT_EQ(c.rate * 2 / 5, media.GetType64(StreamsDataMedia::AudioSamples));
    ExpectVideoMatchesFfmpeg(reader, path);

    std::string err;
    // The raw format has the sample size and byte order of the track, so the bytes can be compared
    // without converting either side.
    const std::vector<uint8_t> decoded = movr::DecodeAudio(path, "0:a:0", c.raw, &err);
    ASSERT_FALSE(decoded.empty()) << err;
    const auto channels = ReadChannels(reader, 10);
    ASSERT_EQ(size_t(c.channels), channels.size());
    for (int k = 0; k < c.channels; ++k) {
        // FFmpeg's raw sound is interleaved while ReadChannels has split the channels already, so
        // channel k is picked out first. With 6 channels of 3 bytes, channel 2 has bytes 6 to 8 of
        // every 18.
        ExpectSameSound(channels[size_t(k)], movr::ChannelOf(decoded, c.channels, c.bytes, k),
                        "channel " + std::to_string(k));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MovReadFfmpegSound,
    testing::Values(SoundCase{"version2_96k", "pcm_s24le", 96000, 2, "42ni", 3, 0, 0, "s24le", 2},
                    SoundCase{"twos", "pcm_s16be", 48000, 2, "twos", 2, 1, 0, "s16be", 0},
                    SoundCase{"sowt", "pcm_s16le", 48000, 2, "sowt", 2, 0, 0, "s16le", 0},
                    SoundCase{"fl32_big", "pcm_f32be", 48000, 2, "fl32", 4, 1, 1, "f32be", 1},
                    SoundCase{"fl32_little", "pcm_f32le", 48000, 2, "23lf", 4, 0, 1, "f32le", 1},
                    SoundCase{"in32_little", "pcm_s32le", 48000, 2, "23ni", 4, 0, 0, "s32le", 1},
                    SoundCase{"in24_six_channels", "pcm_s24le", 48000, 6, "42ni", 3, 0, 0, "s24le", 1}),
    [](const testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

TEST(MovReadFfmpeg, MonoTracksBecomeOneChannelEachAndAnotherFormatIsLeftOut) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder("MovReadMonoTracks") + "/mono.mov";
    // Four mono tracks; the third has 24-bit samples where the others have 16.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.4"};
    // Tones of 200, 300, 400 and 500 Hz tell the tracks apart. They become inputs 1 to 4, after
    // the picture as input 0.
    for (int t = 0; t < 4; ++t) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "aevalsrc=exprs=0.5*sin(" + std::to_string(200 + 100 * t) + "*2*PI*t):s=48000:d=0.4"});
    }
    // "-c:a:2" counts the sound streams from 0 and so overrides the codec of the third alone.
    args.insert(args.end(), {"-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-c:v", "rawvideo",
                             "-pix_fmt", "uyvy422", "-c:a", "pcm_s16le", "-c:a:2", "pcm_s24le"});
    ASSERT_EQ("", movr::Ffmpeg(args, path));

    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(path)) << reader.log.text;
    const QOVAudioBase audio = reader.Media().GetTypeAudioBase(StreamsDataMedia::Audio);
    EXPECT_EQ(3, audio.GetChannels());
    EXPECT_EQ(2, audio.GetBytesPerSample());
    EXPECT_EQ(StreamsFourccCode("sowt"), uint32_t(reader.Media().GetType64(StreamsDataMedia::AudioFormat)));
    // Slot 4 (after the video track) holds the 24-bit sound.
    EXPECT_NE(std::string::npos, reader.log.text.find("sound track 4 not read")) << reader.log.text;
    EXPECT_NE(std::string::npos, reader.log.text.find("differs")) << reader.log.text;

    const auto channels = ReadChannels(reader, 10);
    ASSERT_EQ(3u, channels.size());
    // FFmpeg's indices of the tracks that were kept. The channels close up over the one left out,
    // so channel 2 must hold track 3, the 500 Hz tone.
    const int tracks[] = {0, 1, 3};
    for (int k = 0; k < 3; ++k) {
        std::string err;
        ExpectSameSound(channels[size_t(k)],
                        movr::DecodeAudio(path, "0:a:" + std::to_string(tracks[k]), "s16le", &err),
                        "channel " + std::to_string(k) + " " + err);
    }
}

}  // namespace
