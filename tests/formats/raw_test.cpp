// The raw video and raw audio nodes judged by FFmpeg: the frames and
// samples it reads behind the 1036-byte header of the files we write are
// the ones handed in, wherever and in whatever order they were written.
#include "formats/interleavedsound.h"
#include "formats/rawheader.h"
#include "formats/streamsfilerawa.h"
#include "formats/streamsfilerawv.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "system/mediaformat.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/support/filerange.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const QOVTimeBase kNtsc(30000, 1001);

// Packs four characters with the first in the highest byte, so "2vuy" becomes 0x32767579. The
// casts to uint8_t come before the widening because char may be signed, and a negative value would
// fill the higher bytes with ones. The text must hold at least four characters.
uint32_t Code(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// Describes the stream to OpenWrite. The field order and frame rate set here are looked for again
// in the header and in the media a reader reports, so a change here needs the same change in those
// checks.
StreamsDataMedia VideoMedia(uint32_t fourcc, int width, int height) {
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::VideoFormat, fourcc);
    media.SetType64(StreamsDataMedia::Width, width);
    media.SetType64(StreamsDataMedia::Height, height);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kNtsc);
    media.SetType64(StreamsDataMedia::FieldOrder, kScanUpperFieldFirst);
    // The capture's frames say where it starts; frame 0 decides.
    media.SetType64(StreamsDataMedia::Timecode, 0);
    media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 1, 1));
    return media;
}

StreamsDataMedia SoundMedia(const QOVAudioBase& audio) {
    StreamsDataMedia media;
    media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kNtsc);
    return media;
}

// The md5 of each frame FFmpeg reads from a raw stream behind the header:
// "ffmpeg <input options> -skip_initial_bytes 1036 -i path -c copy -f framemd5 -".
std::vector<std::string> FfmpegRawFrameMd5(const std::string& path, const std::vector<std::string>& input,
                                           std::string* err) {
    // -v error keeps the error output down to real messages, which the caller prints when the
    // frame count is wrong, and -nostdin stops FFmpeg from reading the test's own input.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
    // FFmpeg applies options to the file that follows them, so the format, picture size and
    // skipped bytes all have to stand before -i.
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-skip_initial_bytes", "1036", "-i", path, "-c", "copy", "-f", "framemd5", "-"});
    const CommandResult r = RunCommand(argv);
    *err = r.err;
    std::vector<std::string> md5;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // framemd5 output opens with lines marked '#'. Those and empty lines are no frames and
        // would shift the index by which the caller looks up a frame.
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last comma-separated field, padded with blanks, so the search runs from
        // the end and the count of fields before it does not matter. A failed run gives no such
        // lines and so an empty vector, which the caller notices by its size.
        const size_t comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        size_t at = comma + 1;
        while (at < line.size() && line[at] == ' ') ++at;
        md5.push_back(line.substr(at));
    }
    return md5;
}

// One pixel format under test: the name goes into the test name and the output folder, fourcc is
// what the node is given, and ffmpegInput tells FfmpegRawFrameMd5 how to read the same bytes, as
// the raw stream does not tell FFmpeg its format.
struct VideoCase {
    const char* name;
    const char* fourcc;
    std::vector<std::string> ffmpegInput;
};

// GoogleTest finds this overload through the argument's type and prints the name; without it a
// failing case would be shown as the bytes of the struct.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class RawVideo : public testing::TestWithParam<VideoCase> {};

TEST_P(RawVideo, FfmpegReadsEachFrameHandedInWhereverItWasWritten) {
    ASSERT_TRUE(HaveFfmpegTools());
    const VideoCase c = GetParam();
    const uint32_t fourcc = Code(c.fourcc);
    // The case name keeps the two pixel formats in separate folders, so neither overwrites the
    // other's file.
    const std::string path = TestOutputFolder(std::string("RawVideo_") + c.name) + "/video.qovv";
    const int64_t frameBytes = AviTestFrameBytes(fourcc, 1920, 1080);
    // Frames out of order, and frame 1 written twice: the second one counts.
    const int64_t order[] = {5, 0, 3, 1, 2, 4, 1};
    std::map<int64_t, std::string> md5;
    {
        // The writer lives in its own block, so it is closed and destroyed before FFmpeg or the
        // reader opens the file.
        NodeOnFile raw(new StreamsFileRawV);
        ASSERT_EQ(STREAMS_OK, raw.OpenWrite(path, VideoMedia(fourcc, 1920, 1080))) << raw.LogText();
        StreamsDataVideoImage image;
        int pass = 0;
        for (int64_t n : order) {
            // The pass number makes the seed differ for each write: frame 1 is filled with seed
            // 301 on the fourth write and 601 on the seventh. If the first picture survived, its
            // hash would not match.
            FillTestFrame(image, fourcc, 1920, 1080, n + 100 * pass++);
            image.SetType64(StreamsDataVideoImage::Frame, n);
            // Frame 5 is written first with timecode 108005, while frame 0 carries 108000. The
            // header check below therefore tells the timecode of frame 0 from that of the first
            // frame written.
            image.SetType64(StreamsDataVideoImage::Timecode, 108000 + n);
            ASSERT_EQ(STREAMS_OK, raw.Write(&image)) << "frame " << n;
            // The map is keyed by frame, so the second write of frame 1 replaces its hash. Seven
            // writes leave six entries, 0 to 5, which is also the number of frames FFmpeg must
            // find.
            md5[n] = Md5Hex(image.GetPicture(), size_t(image.GetPictureSize()));
        }
        ASSERT_EQ(STREAMS_OK, raw.Close());
    }
    std::vector<std::string> input = c.ffmpegInput;
    input.insert(input.end(), {"-video_size", "1920x1080"});
    std::string err;
    const std::vector<std::string> read = FfmpegRawFrameMd5(path, input, &err);
    ASSERT_EQ(md5.size(), read.size()) << err;
    // Frames have no gaps and start at 0, so the map's key serves directly as the index into
    // FFmpeg's list.
    for (const auto& [n, sum] : md5) EXPECT_EQ(sum, read[size_t(n)]) << "frame " << n;

    // The header: frame 2 starts at 1036 + 2 x bytes per frame.
    const std::vector<uint8_t> header = ReadFileRange(path, 0, 1036);
    EXPECT_EQ("qovh", Text4(header, 0));
    // The size counts the chunk's own 12 bytes of tag and length, which is why the next tag stands
    // at 1024. That chunk's tag and length take another 12 bytes, and so the pictures begin at
    // 1036.
    EXPECT_EQ(1024u, Le64(header, 4));
    EXPECT_EQ(30000u, Le64(header, 12));
    EXPECT_EQ(1001u, Le64(header, 20));
    EXPECT_EQ(108000u, Le64(header, 28));
    EXPECT_EQ(c.fourcc, Text4(header, 36));
    EXPECT_EQ(1920u, Le32(header, 40));
    EXPECT_EQ(1080u, Le32(header, 44));
    EXPECT_EQ(uint64_t(frameBytes), Le32(header, 48));
    EXPECT_EQ(uint32_t(kScanUpperFieldFirst), Le32(header, 60));
    EXPECT_EQ("qovd", Text4(header, 1024));
    // The length of the data chunk is still 0 after Close, so the frame count the reader reports
    // below cannot come from this field.
    EXPECT_EQ(0u, Le64(header, 1028));

    NodeOnFile reader(new StreamsFileRawV);
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    StreamsDataMedia media = reader.Media();
    // Seven writes, but six frames: rewriting frame 1 must not lengthen the file.
    EXPECT_EQ(6, media.GetType64(StreamsDataMedia::Frames));
    EXPECT_EQ(int64_t(fourcc), media.GetType64(StreamsDataMedia::VideoFormat));
    EXPECT_EQ(frameBytes / 1080, media.GetType64(StreamsDataMedia::RowBytes));
    EXPECT_EQ(kScanUpperFieldFirst, media.GetType64(StreamsDataMedia::FieldOrder));
    EXPECT_EQ(108000, media.GetType64(StreamsDataMedia::Timecode));
    for (const auto& [n, sum] : md5) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ASSERT_EQ(STREAMS_OK, reader.Read(&image)) << "frame " << n;
        EXPECT_EQ(sum, Md5Hex(image.GetPicture(), size_t(image.GetPictureSize()))) << "frame " << n;
        EXPECT_EQ(n, image.GetType64(StreamsDataVideoImage::Frame));
        EXPECT_EQ(108000 + n, image.GetType64(StreamsDataVideoImage::Timecode));
        EXPECT_EQ(int64_t(fourcc), image.GetType64(StreamsDataVideoImage::PixelFormat));
    }
    // Frames are numbered from 0, so 6 is the first one past the end; reading it must give an
    // error.
    StreamsDataVideoImage beyond;
    beyond.SetType64(StreamsDataVideoImage::Frame, 6);
    EXPECT_EQ(STREAMS_FILE_ERROR, reader.Read(&beyond));
}

// The last argument builds the test names from the case names, which must be unique and hold only
// characters GoogleTest allows there. The prefix makes the suite "Formats/RawVideo", distinct from
// the plain "RawVideo" suite of the next test, which has another fixture class.
INSTANTIATE_TEST_SUITE_P(Formats, RawVideo,
                         testing::Values(VideoCase{"V210", "v210", {"-f", "v210"}},
                                         VideoCase{"Uyvy", "2vuy", {"-f", "rawvideo", "-pixel_format", "uyvy422"}}),
                         [](const testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

TEST(RawVideo, APictureOfAnotherSizeIsRefused) {
    const std::string path = TestOutputFolder("RawVideoWrongSize") + "/video.qovv";
    const uint32_t fourcc = Code("2vuy");
    NodeOnFile raw(new StreamsFileRawV);
    ASSERT_EQ(STREAMS_OK, raw.OpenWrite(path, VideoMedia(fourcc, 64, 8)));
    const int64_t frameBytes = AviTestFrameBytes(fourcc, 64, 8);
    StreamsDataVideoImage image;
    // One byte too many, two too few and nothing at all: the size has to match exactly, so a short
    // picture is refused just as a long one is.
    for (int64_t size : {frameBytes + 1, frameBytes - 2, int64_t(0)}) {
        FillTestFrame(image, fourcc, 64, 8, 0, size);
        EXPECT_EQ(STREAMS_NO_ROOM, raw.Write(&image)) << size << " bytes";
    }
    // The picture gets its right size back first, so the negative frame number is the only reason
    // left for the refusal.
    FillTestFrame(image, fourcc, 64, 8, 0);
    image.SetType64(StreamsDataVideoImage::Frame, -1);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, raw.Write(&image));
    image.SetType64(StreamsDataVideoImage::Frame, 0);
    // The refusals must not spoil the node: the same open file still accepts a good frame.
    EXPECT_EQ(STREAMS_OK, raw.Write(&image));
    EXPECT_EQ(STREAMS_OK, raw.Close());
    // The limit of 1 MiB is far above the expected length, so bytes left behind by a refused write
    // would show up as a longer result.
    EXPECT_EQ(uint64_t(kRawDataOffset + frameBytes), ReadFileRange(path, 0, 1 << 20).size());
}

// Eight channels of 24-bit sound: blocks for frames 7 and 8 are appended
// without a seek, a block for frame 3 afterwards goes to frame 3's first
// sample, and FFmpeg reads the result behind the header.
TEST(RawAudio, BlocksLandAtTheirFramesFirstSampleAndFfmpegReadsThem) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder("RawAudioEight24") + "/sound.qova";
    // The arguments are sample rate, bytes per sample, channels, big-endian flag, float flag and
    // sample flag. One sample across all channels is thus 3 x 8 = 24 bytes, the value of block
    // below.
    const QOVAudioBase audio(48000, 3, 8, 0, 0, 1);
    const int64_t block = 24;
    std::vector<uint8_t> expected;
    std::vector<int64_t> writePositions;
    {
        NodeOnFile raw(new StreamsFileRawA);
        ASSERT_EQ(STREAMS_OK, raw.OpenWrite(path, SoundMedia(audio))) << raw.LogText();
        // The hook is set after OpenWrite, so the list starts with the first block. Returning
        // false lets each write go through; the hook only notes the position. The list is declared
        // outside the block and so outlives the node that writes to it.
        raw.Io().shouldFail = [&](int64_t position, const uint8_t*, int64_t) {
            writePositions.push_back(position);
            return false;
        };
        StreamsDataBlip blip;
        for (int64_t f : {0, 1, 2, 3, 4, 5, 6, 7, 8, 3}) {
            // Block lengths follow the frame: frame 7 runs from sample 11211 to 12812 and has 1601
            // samples, frame 8 runs to 14414 and has 1602. The seed depends on the frame alone, so
            // the second block for frame 3 has the same content as the first.
            FillTestBlip(blip, audio, int64_t(audio.GetSamplesForFrame(uint64_t(f), kNtsc)), f * 10 + 1);
            blip.SetType64(StreamsDataBlip::Position, f);
            ASSERT_EQ(STREAMS_OK, raw.Write(&blip)) << "frame " << f;
            const int64_t at = int64_t(audio.FramesToBytes(30000, uint64_t(f), 1001));
            // The model of the file only ever grows. The late block for frame 3 lies inside it and
            // must leave its length alone.
            if (expected.size() < size_t(at + blip.GetSamplesSize())) expected.resize(size_t(at + blip.GetSamplesSize()));
            std::copy(blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize(), expected.begin() + at);
        }
        ASSERT_EQ(STREAMS_OK, raw.Close());
    }
    // Frame 1 starts at sample 1601, frame 3 at 4804.
    ASSERT_EQ(10u, writePositions.size());
    EXPECT_EQ(kRawDataOffset, writePositions[0]);
    EXPECT_EQ(kRawDataOffset + 1601 * block, writePositions[1]);
    EXPECT_EQ(writePositions[8], writePositions[7] + int64_t(audio.GetSamplesForFrame(7, kNtsc)) * block);
    EXPECT_EQ(kRawDataOffset + 4804 * block, writePositions[9]);

    // Input and output use the same sample format, so FFmpeg passes the samples on unchanged and
    // its output can be compared byte for byte.
    const CommandResult r = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-f", "s24le", "-ar", "48000", "-ac", "8",
                                        "-skip_initial_bytes", "1036", "-i", path, "-f", "s24le", "-"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(expected.size(), r.out.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const uint8_t*>(r.out.data())));

    NodeOnFile reader(new StreamsFileRawA);
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    StreamsDataMedia media = reader.Media();
    // "42ni" is "in24" reversed, the code expected for little-endian 24-bit samples.
    EXPECT_EQ(int64_t(Code("42ni")), media.GetType64(StreamsDataMedia::AudioFormat));
    EXPECT_EQ(int64_t(expected.size()) / block, media.GetType64(StreamsDataMedia::AudioSamples));
    EXPECT_EQ(9, media.GetType64(StreamsDataMedia::Frames));
    const QOVTimeBase rate = media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    EXPECT_EQ(30000, rate.GetFrameTimeScale());
    EXPECT_EQ(1001, rate.GetFrameDuration());
    std::vector<uint8_t> read;
    for (int64_t f = 0; f < 9; ++f) {
        StreamsDataBlip blip;
        blip.SetType64(StreamsDataBlip::Position, f);
        ASSERT_EQ(STREAMS_OK, reader.Read(&blip)) << "frame " << f;
        // Joined end to end, the blocks of 1601 or 1602 samples must give the whole file again,
        // without a gap or an overlap between frames.
        EXPECT_EQ(int64_t(audio.GetSamplesForFrame(uint64_t(f), kNtsc)) * block, blip.GetSamplesSize());
        read.insert(read.end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
    }
    EXPECT_EQ(expected, read);
    StreamsDataBlip beyond;
    beyond.SetType64(StreamsDataBlip::Position, 9);
    EXPECT_EQ(STREAMS_FILE_ERROR, reader.Read(&beyond));
}

TEST(RawAudio, BigEndianAndFloatFlagsNameTheSampleFormat) {
    const std::string folder = TestOutputFolder("RawAudioFlags");
    struct Row {
        QOVAudioBase audio;
        const char* fourcc;
    };
    // The rows cover big-endian integer, little-endian float and big-endian float samples. The
    // little-endian one has its code reversed, "23lf" for "fl32".
    for (const Row& row : {Row{QOVAudioBase(48000, 2, 2, 1, 0, 1), "twos"}, Row{QOVAudioBase(96000, 4, 1, 0, 1, 1), "23lf"},
                           Row{QOVAudioBase(48000, 8, 2, 1, 1, 1), "fl64"}}) {
        const std::string path = folder + "/" + row.fourcc + ".qova";
        {
            NodeOnFile raw(new StreamsFileRawA);
            ASSERT_EQ(STREAMS_OK, raw.OpenWrite(path, SoundMedia(row.audio)));
            StreamsDataBlip blip;
            FillTestBlip(blip, row.audio, 100, 1);
            blip.SetType64(StreamsDataBlip::Position, 0);
            ASSERT_EQ(STREAMS_OK, raw.Write(&blip));
            ASSERT_EQ(STREAMS_OK, raw.Close());
        }
        NodeOnFile reader(new StreamsFileRawA);
        ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << row.fourcc;
        StreamsDataMedia media = reader.Media();
        EXPECT_EQ(int64_t(Code(row.fourcc)), media.GetType64(StreamsDataMedia::AudioFormat)) << row.fourcc;
        const QOVAudioBase audio = media.GetTypeAudioBase(StreamsDataMedia::Audio);
        EXPECT_EQ(row.audio.GetSampleRate(), audio.GetSampleRate());
        EXPECT_EQ(row.audio.GetBigEndian(), audio.GetBigEndian());
        EXPECT_EQ(row.audio.GetFloat(), audio.GetFloat());
        EXPECT_EQ(1, audio.GetSampleFlag());
        // 100 samples are less than one frame at either rate, yet all are reported: the sample
        // count is not rounded down to whole frames.
        EXPECT_EQ(100, media.GetType64(StreamsDataMedia::AudioSamples));
    }
}

// A frame counts once all its samples are stored: at 48 kHz and 30000/1001
// nine frames take 14414 samples, though 14414 is a little short of nine
// times the mean frame length.
TEST(RawAudio, FramesCountOnceTheirLastSampleIsStored) {
    const QOVAudioBase audio(48000, 2, 2, 0, 0, 1);
    const struct {
        int64_t samples;
        int64_t frames;
    } rows[] = {{0, 0}, {1600, 0}, {1601, 1}, {14413, 8}, {14414, 9}, {16015, 9}, {16016, 10}};
    // Frame n is complete at n x 1601.6 samples rounded down: 1601 for one frame, 14414 for nine,
    // exactly 16016 for ten. Dividing 14414 by 1601.6 gives 8.9998, so a plain division rounded
    // down would lose the ninth frame.
    for (const auto& row : rows) {
        EXPECT_EQ(row.frames, WholeFramesOfSamples(audio, kNtsc, row.samples)) << row.samples << " samples";
    }
    // A time base of 0/0 has no frame length to divide by; the answer must be 0 frames.
    EXPECT_EQ(0, WholeFramesOfSamples(audio, QOVTimeBase(0, 0), 48000));
}

}  // namespace
