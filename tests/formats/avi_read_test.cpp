// The AVI reader judged from outside: files FFmpeg makes read with the
// picture bytes of FFmpeg's packets, FFmpeg's decode of their sound and
// ffprobe's frame count; files of our own writer, also of several OpenDML
// segments, read back frame- and sample-exact with their timecode and
// metadata; and broken files answered with errors.
#include "formats/streamsfileavi.h"
#include "streams/records/datablip.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/metadata.h"
#include "system/byteorder.h"
#include "tests/formats/support/avitestfile.h"
#include "tests/formats/support/movreadsupport.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/support/filerange.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Packs four characters with the first in the highest byte: "2vuy" gives 0x32767579. Stored
// big-endian, the characters stand in the file in reading order. The casts to uint8_t keep a
// negative char from spreading its sign into the other bytes.
uint32_t Code(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

struct AviReader : NodeOnFile {
    AviReader() : NodeOnFile(new StreamsFileAvi) {}
};

// Every frame's sound joined, from frame 0 until a frame lies wholly past
// the stored sound.
std::vector<uint8_t> ReadAllSound(AviReader& reader) {
    std::vector<uint8_t> all;
    // The loop has no frame count of its own; it depends on the reader refusing a frame past the
    // sound.
    for (int64_t f = 0;; ++f) {
        StreamsDataBlip blip;
        blip.SetType64(StreamsDataBlip::Position, f);
        const int rc = reader.Read(&blip);
        // This answer is the normal end and not a failure. Other errors are reported and also end
        // the loop, which would otherwise run on.
        if (rc == STREAMS_NOT_SUPPORTED) break;
        EXPECT_EQ(STREAMS_OK, rc) << "frame " << f;
        if (rc != STREAMS_OK) break;
        all.insert(all.end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
    }
    return all;
}

// Every frame reads as the bytes of FFmpeg's packet of its time (ffprobe's
// position is that of the data), a frame FFmpeg stored as an empty chunk
// as the frame before it, and the count is ffprobe's.
void ExpectFramesAreFfmpegPackets(AviReader& reader, const std::string& path, int every = 1) {
    std::string err;
    const auto packets = ProbeSections(
        Ffprobe(path, {"-select_streams", "v:0", "-show_entries", "packet=pts,pos,size"}, &err), "PACKET");
    ASSERT_FALSE(packets.empty()) << err;
    const auto streams = ProbeSections(Ffprobe(path, {"-select_streams", "v:0", "-show_entries", "stream=nb_frames"}),
                                       "STREAM");
    ASSERT_EQ(1u, streams.size());
    const int64_t frames = std::stoll(streams[0].Get("nb_frames"));
    // Compared before the pictures, since the loop below trusts this count.
    ASSERT_EQ(frames, reader.Media().GetType64(StreamsDataMedia::Frames));
    size_t next = 0;
    const ProbeSection* shown = nullptr;
    for (int64_t n = 0; n < frames; ++n) {
        while (next < packets.size() && std::stoll(packets[next].Get("pts")) <= n) shown = &packets[next++];
        // The packet is advanced before this skip, so it is right for the frames that are
        // compared. The last frame is compared whatever the step is.
        if (n % every != 0 && n != frames - 1) continue;
        ASSERT_NE(nullptr, shown) << "frame " << n;
        const uint64_t pos = std::stoull(shown->Get("pos"));
        const size_t size = std::stoul(shown->Get("size"));
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ASSERT_EQ(STREAMS_OK, reader.Read(&image)) << "frame " << n;
        // The reader may answer more bytes than the packet has, such as padding, so just the
        // packet's bytes are compared.
        ASSERT_GE(image.GetType64(StreamsDataVideoImage::Size), int64_t(size));
        // The expected bytes come straight from the file at ffprobe's position, without passing
        // through the reader under test.
        const std::vector<uint8_t> stored = ReadFileRange(path, pos, size);
        ASSERT_EQ(0, std::memcmp(stored.data(), image.GetPicture(), size)) << "frame " << n;
    }
    // Frame numbers start at 0, so the count itself is the first number that must be refused.
    StreamsDataVideoImage beyond;
    beyond.SetType64(StreamsDataVideoImage::Frame, frames);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, reader.Read(&beyond));
}

void ExpectSoundIsFfmpegDecode(AviReader& reader, const std::string& path, const std::string& format) {
    std::string err;
    const std::vector<uint8_t> decoded = movr::DecodeAudio(path, "0:a:0", format, &err);
    ASSERT_FALSE(decoded.empty()) << err;
    const std::vector<uint8_t> read = ReadAllSound(reader);
    // std::equal takes no end for its second range, so this check keeps it from running past the
    // sound read.
    ASSERT_GE(read.size(), decoded.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), read.begin()));
    // The last frame is completed with silence.
    EXPECT_TRUE(std::all_of(read.begin() + int64_t(decoded.size()), read.end(), [](uint8_t b) { return b == 0; }));
}

// One FFmpeg command line and what the reader should say about the file it makes. The sample rate
// is not looked at when sound is null.
struct FfmpegCase {
    const char* name;
    std::vector<std::string> args;  // after the inputs
    // The code the reader reports, which can differ from FFmpeg's name for the format: bgr24 is
    // expected as "24BG".
    const char* fourcc;
    int bottomUp;
    const char* sound;   // FFmpeg's raw format of the sound read, or null when it is left out
    int sampleRate;
};

// GoogleTest finds this by overload and prints the name in its messages instead of the raw bytes
// of the struct.
void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << c.name; }

class AviReadFfmpeg : public testing::TestWithParam<FfmpegCase> {};

TEST_P(AviReadFfmpeg, PicturesAreFfmpegPacketsAndSoundItsDecode) {
    ASSERT_TRUE(HaveFfmpegTools());
    const FfmpegCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("AviReadFfmpeg_") + c.name) + "/clip.avi";
    // Three inputs of one second: 25 pictures of 96 x 48, a 1000 Hz tone and a 300 Hz tone. The
    // -map options in the case's arguments choose which of them reach the file, and the different
    // tones tell the two sounds apart.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=96x48:rate=25:duration=1",
                                     "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1",
                                     "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ("", movr::Ffmpeg(args, path));

    AviReader reader;
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    StreamsDataMedia media = reader.Media();
    EXPECT_EQ(Code(c.fourcc), uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)));
    EXPECT_EQ(96, media.GetType64(StreamsDataMedia::Width));
    EXPECT_EQ(48, media.GetType64(StreamsDataMedia::Height));
    const QOVTimeBase rate = media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    // Compares the ratio, because a file may express 25 frames a second as 25/1 or as a multiple
    // such as 1000/40.
    EXPECT_EQ(rate.GetFrameTimeScale(), 25 * rate.GetFrameDuration());
    ExpectFramesAreFfmpegPackets(reader, path);
    StreamsDataVideoImage first;
    first.SetType64(StreamsDataVideoImage::Frame, 0);
    ASSERT_EQ(STREAMS_OK, reader.Read(&first));
    EXPECT_EQ(c.bottomUp, first.GetType64(StreamsDataVideoImage::BottomUp));

    const QOVAudioBase audio = media.GetTypeAudioBase(StreamsDataMedia::Audio);
    // A sound the reader cannot deliver must not keep the pictures from being read: the file
    // opens, the log mentions the sound, the media shows no channels and a sound read is refused.
    if (!c.sound) {
        EXPECT_EQ(0, audio.GetChannels());
        EXPECT_NE(std::string::npos, reader.LogText().find("sound")) << reader.LogText();
        StreamsDataBlip blip;
        blip.SetType64(StreamsDataBlip::Position, 0);
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, reader.Read(&blip));
        return;
    }
    EXPECT_EQ(uint32_t(c.sampleRate), audio.GetSampleRate());
    // The helper decodes the first sound track, so in the case with two sounds the reader is
    // expected to deliver the 1000 Hz tone.
    ExpectSoundIsFfmpegDecode(reader, path, c.sound);
}

const std::vector<std::string> kVideoAndSound = {"-map", "0:v", "-map", "1:a"};

// The stream choice comes before the codec options. Without twoSounds the third input is given to
// FFmpeg but left out of the file.
std::vector<std::string> Args(std::vector<std::string> codecs, bool twoSounds = false) {
    std::vector<std::string> args = kVideoAndSound;
    if (twoSounds) args.insert(args.end(), {"-map", "2:a"});
    args.insert(args.end(), codecs.begin(), codecs.end());
    return args;
}

// At 25 frames a second, 48000 Hz gives 1920 samples per frame and 44100 Hz gives 1764, so the
// cases cover two block sizes. The two bgr24 cases differ in the flipped_raw_rgb option, which
// shows in the expected BottomUp value.
INSTANTIATE_TEST_SUITE_P(
    Files, AviReadFfmpeg,
    testing::Values(
        FfmpegCase{"uyvy_s16", Args({"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-c:a", "pcm_s16le"}), "UYVY", 0,
                   "s16le", 48000},
        FfmpegCase{"v210_s16", Args({"-c:v", "v210", "-c:a", "pcm_s16le"}), "v210", 0, "s16le", 48000},
        FfmpegCase{"v210_44k", Args({"-c:v", "v210", "-c:a", "pcm_s16le", "-ar", "44100"}), "v210", 0, "s16le",
                   44100},
        FfmpegCase{"two_sounds", Args({"-c:v", "v210", "-c:a", "pcm_s16le"}, true), "v210", 0, "s16le", 48000},
        FfmpegCase{"float", Args({"-c:v", "v210", "-c:a", "pcm_f32le"}), "v210", 0, "f32le", 48000},
        FfmpegCase{"mp3", Args({"-c:v", "v210", "-c:a", "libmp3lame"}), "v210", 0, nullptr, 0},
        FfmpegCase{"bgr24_top_down", Args({"-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"}), "24BG", 0,
                   "s16le", 48000},
        FfmpegCase{"bgr24_bottom_up",
                   Args({"-c:v", "rawvideo", "-pix_fmt", "bgr24", "-flipped_raw_rgb", "1", "-c:a", "pcm_s16le"}),
                   "24BG", 1, "s16le", 48000}),
    [](const testing::TestParamInfo<FfmpegCase>& info) { return std::string(info.param.name); });

// One OpenDML file past 1 GiB as FFmpeg writes it: its "ix00" chunks and
// the frame count of "dmlh".
TEST(AviReadFfmpegLarge, OpenDmlFilePastOneGibibyte) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string folder = TestOutputFolder("AviReadFfmpegOpenDml");
    struct statvfs fs {};
    // Counts the space an ordinary user may fill. If the free space cannot be found out, the test
    // is skipped as well.
    if (statvfs(folder.c_str(), &fs) != 0 || uint64_t(fs.f_bavail) * fs.f_frsize < (uint64_t(2) << 30)) {
        GTEST_SKIP() << "needs 2 GiB free in " << folder;
    }
    const std::string path = folder + "/clip.avi";
    // A 1920-pixel "v210" line takes 5120 bytes and a frame 5529600, so 230 frames make about 1.27
    // billion bytes; the 1 GiB mark falls within the 195th frame.
    ASSERT_EQ("", movr::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v", "230", "-c:v",
                                "v210"},
                               path));
    AviReader reader;
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    EXPECT_EQ(230, reader.Media().GetType64(StreamsDataMedia::Frames));
    // Compares frames 0, 7, 14 and so on to 224, and then 229, the last one, so both sides of the
    // 1 GiB mark are reached without reading back the whole file.
    ExpectFramesAreFfmpegPackets(reader, path, 7);
    // A failed ASSERT inside the helper returns just from the helper, so the large file is removed
    // in that case too.
    std::remove(path.c_str());
}

// Our own writer's files: the frames and the sound handed in come back,
// with the start timecode and the author and copyright.
struct OwnCase {
    const char* name;
    uint64_t segmentBytes;  // 0: one segment
    int frames;
};

void PrintTo(const OwnCase& c, std::ostream* os) { *os << c.name; }

class AviReadOwn : public testing::TestWithParam<OwnCase> {};

TEST_P(AviReadOwn, FramesSoundTimecodeAndMetadataComeBack) {
    const OwnCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("AviReadOwn_") + c.name) + "/clip.avi";
    AviTestMedia m;
    m.fourcc = StreamsFourccCode("v210");
    m.width = 96;
    m.height = 32;
    // Three bytes per sample and two channels, so a sample frame takes 6 bytes.
    m.audio = QOVAudioBase(48000, 3, 2, 0, 0, 1);
    m.timecode = 108000;
    m.author = "A. Writer";
    m.copyright = "(c) Merrow";
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> sound;
    {
        // The writer has a block of its own so that it is closed and destroyed before the file is
        // opened for reading.
        AviTestWriter writer(c.segmentBytes);
        ASSERT_EQ(STREAMS_OK, writer.Open(path, m));
        for (int n = 0; n < c.frames; ++n) {
            StreamsDataVideoImage image;
            FillTestFrame(image, m.fourcc, m.width, m.height, n);
            ASSERT_EQ(STREAMS_OK, writer.Write(&image));
            // Copies of the bytes handed to the writer are kept as the expected result; the image
            // itself is gone after this round.
            frames.emplace_back(image.GetPicture(), image.GetPicture() + image.GetType64(StreamsDataVideoImage::Size));
            StreamsDataBlip blip;
            // The sample count is asked for per frame, because it can vary from frame to frame
            // when the rate does not divide the sample rate evenly.
            FillTestBlip(blip, m.audio, int64_t(m.audio.GetSamplesForFrame(uint64_t(n), m.rate)), n);
            ASSERT_EQ(STREAMS_OK, writer.Write(&blip));
            sound.insert(sound.end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
        }
        ASSERT_EQ(STREAMS_OK, writer.Close());
    }
    // Makes sure the small segment limit took effect; with a single segment the test would pass
    // without touching the reader's handling of later ones.
    if (c.segmentBytes) {
        const auto tree = ReadRiffTree(path);
        ASSERT_GE(tree.size(), 3u) << "several segments";
        EXPECT_EQ("AVIX", tree[1].listType);
    }

    AviReader reader;
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    StreamsDataMedia media = reader.Media();
    EXPECT_EQ(c.frames, media.GetType64(StreamsDataMedia::Frames));
    EXPECT_EQ(108000, media.GetType64(StreamsDataMedia::Timecode));
    EXPECT_EQ(m.rate, media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    const QOVAudioBase audio = media.GetTypeAudioBase(StreamsDataMedia::Audio);
    EXPECT_EQ(48000u, audio.GetSampleRate());
    EXPECT_EQ(3, audio.GetBytesPerSample());
    EXPECT_EQ(2, audio.GetChannels());
    StreamsMetadata metadata = media.GetTypeMetadata(StreamsDataMedia::Metadata);
    char text[64] = "";
    ASSERT_TRUE(metadata.GetText(text, sizeof text, 1));
    EXPECT_STREQ("A. Writer", text);
    ASSERT_TRUE(metadata.GetText(text, sizeof text, 2));
    EXPECT_STREQ("(c) Merrow", text);
    for (int n = 0; n < c.frames; ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ASSERT_EQ(STREAMS_OK, reader.Read(&image)) << n;
        // The file stores the start timecode, and the reader adds the frame number: frame 3
        // answers 108003.
        EXPECT_EQ(108000 + n, image.GetType64(StreamsDataVideoImage::Timecode));
        // Stops on a size mismatch, since the comparison after it reads that many bytes from both
        // sides.
        ASSERT_EQ(int64_t(frames[size_t(n)].size()), image.GetType64(StreamsDataVideoImage::Size));
        ASSERT_EQ(0, std::memcmp(frames[size_t(n)].data(), image.GetPicture(), frames[size_t(n)].size())) << n;
    }
    const std::vector<uint8_t> read = ReadAllSound(reader);
    // Sizes must match exactly here. Each frame was written with its full sound, so there is no
    // short last block to fill with silence.
    ASSERT_EQ(sound.size(), read.size());
    EXPECT_TRUE(read == sound);
}

// A 96 x 32 "v210" frame takes 8192 bytes, so a limit of 24 KiB leaves room for no more than three
// frames and 40 frames spread over many segments.
INSTANTIATE_TEST_SUITE_P(Files, AviReadOwn,
                         testing::Values(OwnCase{"one_segment", 0, 20}, OwnCase{"avix_segments", 24 << 10, 40}),
                         [](const testing::TestParamInfo<OwnCase>& info) { return std::string(info.param.name); });

// ---- Files built byte by byte ----

// A RIFF chunk: identifier, then data (a list's type is the first four
// bytes of its data).
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& data) {
    // Five bytes of data give a size field of 5 and 14 bytes in all: 8 of header, 5 of data and
    // one of padding.
    std::vector<uint8_t> out;
    AppendBe32(&out, Code(id));
    AppendLe32(&out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // RIFF chunks start at even positions. The padding byte is not counted in the size field, so a
    // reader has to step over it by itself.
    if (data.size() & 1) out.push_back(0);
    return out;
}

std::vector<uint8_t> List(const char* id, const char* type, const std::vector<std::vector<uint8_t>>& members) {
    // The type belongs to the data and so counts in the size: a list without members has size 4.
    std::vector<uint8_t> data;
    AppendBe32(&data, Code(type));
    for (const auto& m : members) data.insert(data.end(), m.begin(), m.end());
    return Chunk(id, data);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) AppendLe32(&out, w);
    return out;
}

// Fourteen words, 56 bytes. 40000 is the frame time in microseconds, 25 frames a second. Words 8
// and 9 are width 8 and height 2, which puts them 40 and 44 bytes after the start of the
// identifier; the "huge_raster" case below counts on that.
std::vector<uint8_t> Avih(uint32_t frames) { return Chunk("avih", Words({40000, 0, 0, 0x10, frames, 0, 1, 0, 8, 2, 0, 0, 0, 0})); }

// Builds a stream header with scale 1, rate 25 and length 2, and a 40-byte bitmap header for 8 x 2
// pixels of 16 bits. The type is a parameter, the format always "2vuy".
std::vector<uint8_t> StreamList(const char* type) {
    std::vector<uint8_t> strh;
    AppendBe32(&strh, Code(type));
    AppendBe32(&strh, 0);
    const auto rest = Words({0, 0, 0, 1, 25, 0, 2, 0, 0, 0, 0, 0});
    strh.insert(strh.end(), rest.begin(), rest.end());
    std::vector<uint8_t> strf = Words({40, 8, 2});
    AppendLe16(&strf, 1);
    AppendLe16(&strf, 16);
    AppendBe32(&strf, Code("2vuy"));
    // The first word is the picture size: 8 x 2 pixels of 2 bytes make 32.
    const auto tail = Words({32, 0, 0, 0, 0});
    strf.insert(strf.end(), tail.begin(), tail.end());
    return List("LIST", "strl", {Chunk("strh", strh), Chunk("strf", strf)});
}

// A file of streams "vids" lists and two 8 x 2 "2vuy" frames indexed by
// "idx1" with offsets from "movi".
std::vector<uint8_t> SmallFile(int streams) {
    std::vector<std::vector<uint8_t>> header = {Avih(2)};
    for (int i = 0; i < streams; ++i) header.push_back(StreamList("vids"));
    const std::vector<uint8_t> frame(32, 0x80);
    const auto movi = List("LIST", "movi", {Chunk("00dc", frame), Chunk("00dc", frame)});
    // Each entry is 16 bytes: identifier, flags, offset, size. Offsets count from the "movi" word,
    // so the first chunk is at 4, behind that word, and the second at 44, after 8 bytes of header
    // and 32 of data.
    const auto idx1 = Chunk("idx1", Words({Code("cd00") /* placeholder */, 0x10, 4, 32, 0, 0x10, 44, 32}));
    std::vector<uint8_t> idx = idx1;
    // The identifiers in character order.
    StoreBe32(idx.data() + 8, Code("00dc"));
    StoreBe32(idx.data() + 24, Code("00dc"));
    return List("RIFF", "AVI ", {List("LIST", "hdrl", header), movi, idx});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Looks at each byte position, so it would also match inside data. An identifier that is not there
// gives the size of the buffer, which callers have to check before they write.
size_t Find(const std::vector<uint8_t>& bytes, const char* id, size_t from = 0) {
    for (size_t i = from; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, id, 4) == 0) return i;
    }
    return bytes.size();
}

TEST(AviReadSmall, TheBuiltFileOpensWithItsTwoFrames) {
    const std::string path = TestOutputFolder("AviReadSmall") + "/small.avi";
    WriteBytes(path, SmallFile(1));
    AviReader reader;
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    EXPECT_EQ(2, reader.Media().GetType64(StreamsDataMedia::Frames));
    StreamsDataVideoImage image;
    image.SetType64(StreamsDataVideoImage::Frame, 1);
    ASSERT_EQ(STREAMS_OK, reader.Read(&image));
    // Byte 31 is the last of the frame's 32, so the picture was read to its end.
    EXPECT_EQ(0x80, image.GetPicture()[31]);
}

// "idx1" of files that store file positions rather than offsets from
// "movi", and entries of other streams than the chosen one.
TEST(AviReadSmall, AbsoluteIdx1OffsetsAndOtherStreamsEntries) {
    const std::string path = TestOutputFolder("AviReadIdx1") + "/small.avi";
    std::vector<uint8_t> bytes = SmallFile(1);
    // This is the position of the list's type word, the point idx1 offsets count from. Adding it
    // to the relative offsets 4 and 44 gives file positions.
    const size_t movi = Find(bytes, "movi");
    const size_t idx1 = Find(bytes, "idx1");
    ASSERT_LT(idx1, bytes.size());
    // Entry 0 as a file position, entry 1 of stream 1: the second frame
    // is not this stream's.
    StoreLe32(bytes.data() + idx1 + 8 + 8, uint32_t(movi + 4));
    StoreLe32(bytes.data() + idx1 + 8 + 24, uint32_t(movi + 44));
    // Entry 1 starts 16 bytes after entry 0, behind the 8-byte chunk header. The stream number is
    // in its first two characters, so "01dc" belongs to stream 1.
    StoreBe32(bytes.data() + idx1 + 8 + 16, Code("01dc"));
    WriteBytes(path, bytes);
    AviReader reader;
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    // The headers still claim two frames; the count has to come from the index entries of the
    // chosen stream.
    EXPECT_EQ(1, reader.Media().GetType64(StreamsDataMedia::Frames));
}

// Broken files: each answers an error, never a crash or a read past the
// bytes it has.
struct BrokenCase {
    const char* name;
    // Changes the bytes of a good file in place, so each case differs from SmallFile(1) just by
    // its own damage.
    std::function<void(std::vector<uint8_t>&)> damage;
    // Not an error in each case: some wrong sizes are expected to be tolerated, and then the reads
    // in the test are tried.
    int openResult;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class AviReadBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(AviReadBroken, AnswersAnErrorAndReadsNothingPastTheFile) {
    const BrokenCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("AviReadBroken_") + c.name) + "/broken.avi";
    std::vector<uint8_t> bytes = SmallFile(1);
    c.damage(bytes);
    WriteBytes(path, bytes);
    AviReader reader;
    const int rc = reader.OpenRead(path);
    EXPECT_EQ(c.openResult, rc) << reader.LogText();
    if (rc != STREAMS_OK) return;
    // The two real frames, the first past the end and a negative one. The answers are not judged;
    // the point is that each read returns and stays inside its buffers.
    for (int64_t n : {int64_t(0), int64_t(1), int64_t(2), int64_t(-1)}) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        reader.Read(&image);
    }
}

// Writes a number at a distance from an identifier: 4 reaches a chunk's size field, 8 the start of
// its data. An nth above 0 skips that many earlier matches.
void SetLe32At(std::vector<uint8_t>& b, const char* id, size_t delta, uint32_t value, int nth = 0) {
    size_t at = Find(b, id);
    while (nth-- > 0) at = Find(b, id, at + 1);
    // The four bytes may end exactly at the end of the buffer, hence the size plus one. An
    // identifier that was not found fails here too, before anything is written.
    ASSERT_LT(at + delta + 4, b.size() + 1);
    StoreLe32(b.data() + at + delta, value);
}

// A RIFF or header list that claims too much may still open, as the chunks inside can be found,
// while a wrong size in "avih" or "idx1" is refused. The first "LIST" in the file is the header
// list, so that is the one the "hdrl" case spoils.
INSTANTIATE_TEST_SUITE_P(
    Files, AviReadBroken,
    testing::Values(
        BrokenCase{"empty", [](auto& b) { b.clear(); }, STREAMS_BAD_DATA},
        BrokenCase{"not_avi", [](auto& b) { StoreBe32(b.data() + 8, Code("WAVE")); }, STREAMS_BAD_DATA},
        BrokenCase{"cut_in_header", [](auto& b) { b.resize(40); }, STREAMS_BAD_DATA},
        BrokenCase{"cut_in_movi", [](auto& b) { b.resize(Find(b, "movi") + 30); }, STREAMS_BAD_DATA},
        BrokenCase{"cut_in_idx1", [](auto& b) { b.resize(b.size() - 4); }, STREAMS_BAD_DATA},
        BrokenCase{"avih_size_zero", [](auto& b) { SetLe32At(b, "avih", 4, 0); }, STREAMS_BAD_DATA},
        BrokenCase{"avih_size_huge", [](auto& b) { SetLe32At(b, "avih", 4, 0xFFFFFFF0u); }, STREAMS_BAD_DATA},
        BrokenCase{"riff_size_huge", [](auto& b) { SetLe32At(b, "RIFF", 4, 0xFFFFFFF0u); }, STREAMS_OK},
        BrokenCase{"hdrl_size_huge", [](auto& b) { SetLe32At(b, "LIST", 4, 0xFFFFFFF0u); }, STREAMS_OK},
        BrokenCase{"idx1_size_huge", [](auto& b) { SetLe32At(b, "idx1", 4, 0xFFFFFFF0u); }, STREAMS_BAD_DATA},
        BrokenCase{"idx1_offsets_past_end",
                   [](auto& b) {
                       // Distance 16 is the offset field of entry 0 and 32 that of entry 1. Both
                       // are spoiled so that no entry is left that locates a frame.
                       SetLe32At(b, "idx1", 16, 0x7FFFFFF0u);
                       SetLe32At(b, "idx1", 32, 0x7FFFFFF0u);
                   },
                   STREAMS_BAD_DATA},
        BrokenCase{"idx1_size_past_end", [](auto& b) { SetLe32At(b, "idx1", 20, 0xFFFFFF00u); }, STREAMS_BAD_DATA},
        BrokenCase{"no_stream_list",
                   [](auto& b) { StoreBe32(b.data() + Find(b, "strl"), Code("junk")); }, STREAMS_BAD_DATA},
        BrokenCase{"seventeen_streams", [](auto& b) { b = SmallFile(17); }, STREAMS_BAD_DATA},
        BrokenCase{"huge_raster",
                   [](auto& b) {
                       // Width and height as Avih lays them out. Their product does not fit in 32
                       // bits, so a picture size worked out in that width would wrap.
                       SetLe32At(b, "avih", 40, 0x7FFFFFFFu);
                       SetLe32At(b, "avih", 44, 0x7FFFFFFFu);
                   },
                   STREAMS_BAD_DATA}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// The other side of the "seventeen_streams" case: together they fix the limit between 16 and 17
// streams.
TEST(AviReadSmall, SixteenStreamsStillOpen) {
    const std::string path = TestOutputFolder("AviReadSixteen") + "/small.avi";
    WriteBytes(path, SmallFile(16));
    AviReader reader;
    EXPECT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
}

}  // namespace

namespace {

// An OpenDML file whose index counts claim more entries than their chunks
// hold: the index is refused, never read past, and the reader falls back to
// what "idx1" locates (the first segment).
TEST(AviReadOpenDml, IndexCountsPastTheirChunkAreRefused) {
    const std::string path = TestOutputFolder("AviReadOpenDmlCounts") + "/clip.avi";
    AviTestMedia m;
    m.fourcc = StreamsFourccCode("2vuy");
    m.width = 64;
    m.height = 32;
    {
        // A 64 x 32 "2vuy" frame takes 4096 bytes, so 30 frames cannot fit in one 16 KiB segment
        // and the writer has to start further ones.
        AviTestWriter writer(16 << 10);
        ASSERT_EQ(STREAMS_OK, writer.Open(path, m));
        for (int n = 0; n < 30; ++n) {
            StreamsDataVideoImage image;
            FillTestFrame(image, m.fourcc, m.width, m.height, n);
            ASSERT_EQ(STREAMS_OK, writer.Write(&image));
        }
        ASSERT_EQ(STREAMS_OK, writer.Close());
    }
    std::vector<uint8_t> bytes;
    const auto tree = ReadRiffTree(path, &bytes);
    const RiffChunk* hdrl = tree.at(0).Find("hdrl");
    ASSERT_NE(nullptr, hdrl);
    const RiffChunk* indx = hdrl->Find("strl")->Find("indx");
    ASSERT_NE(nullptr, indx);
    const RiffChunk* idx1 = tree.at(0).Find("idx1");
    ASSERT_NE(nullptr, idx1);
    // An idx1 entry is 16 bytes, and pictures are all that was written, so the entries are the
    // frames of the first segment.
    const int64_t firstSegmentFrames = idx1->size / 16;
    // If idx1 covered all 30 frames, falling back to it could not be told from using the spoiled
    // index.
    ASSERT_LT(firstSegmentFrames, 30);

    struct Case {
        const char* name;
        uint64_t at;  // the count to spoil
    };
    // The super index's count, and the count of the first standard index.
    const uint64_t firstIndex = Le64(bytes, indx->DataOffset() + 24);
    // The count lies 4 bytes into the data of either index. For the super index that is counted
    // from its data. The other position is taken from the super index's first entry and points at
    // a chunk header, so 8 more bytes are added.
    for (const Case& c : {Case{"indx", indx->DataOffset() + 4}, Case{"00ix", firstIndex + 8 + 4}}) {
        // Each case starts from the intact bytes, so just one count is wrong at a time.
        std::vector<uint8_t> damaged = bytes;
        StoreLe32(damaged.data() + c.at, 0x7FFFFFFFu);
        const std::string broken = TestOutputFolder(std::string("AviReadOpenDmlCounts_") + c.name) + "/clip.avi";
        std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                                      std::streamsize(damaged.size()));
        AviReader reader;
        ASSERT_EQ(STREAMS_OK, reader.OpenRead(broken)) << c.name << reader.LogText();
        // The file still opens, but with the frames of the first segment instead of 30.
        EXPECT_EQ(firstSegmentFrames, reader.Media().GetType64(StreamsDataMedia::Frames)) << c.name;
    }
    // The undamaged file shows that the full index does give all 30 frames, so the lower counts
    // above come from the damage.
    AviReader whole;
    ASSERT_EQ(STREAMS_OK, whole.OpenRead(path)) << whole.LogText();
    EXPECT_EQ(30, whole.Media().GetType64(StreamsDataMedia::Frames));
}

}  // namespace
