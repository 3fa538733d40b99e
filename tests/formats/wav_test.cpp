// The WAV node judged by FFmpeg: files it writes read by ffprobe and ffmpeg
// with the samples handed in, files FFmpeg writes read sample-exact against
// FFmpeg's own decode, and the rule by which a wave format is read or
// refused.
#include "formats/aviformat.h"
#include "formats/movreadparse.h"
#include "formats/streamsfilewav.h"
#include "streams/records/datablip.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/support/filerange.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// 48000 Hz sound has 1601.6 samples to a frame at this rate, so blocks are 1601 or 1602 samples
// long and ten frames hold 16016. The uneven cadence exposes code that takes all blocks to be of
// one length.
const QOVTimeBase kNtsc(30000, 1001);

// Puts the first character in the top byte, so "sowt" becomes 0x736F7774, the number AudioFormat
// is compared with.
uint32_t Code(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// No width, height or video format is set: the WAV node has to open on the audio base and the
// frame rate.
StreamsDataMedia SoundMedia(const QOVAudioBase& audio) {
    StreamsDataMedia media;
    media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kNtsc);
    return media;
}

// Writes one block per frame in the cadence of the rate and keeps the bytes.
void WriteFrames(NodeOnFile& wav, const QOVAudioBase& audio, int64_t frames, std::vector<uint8_t>* written) {
    // ASSERT_EQ needs a function that returns void, hence the out parameter. The bytes are
    // appended, so a test can add later blocks to the same vector and compare it with the whole
    // file.
    StreamsDataBlip blip;
    for (int64_t f = 0; f < frames; ++f) {
        FillTestBlip(blip, audio, int64_t(audio.GetSamplesForFrame(uint64_t(f), kNtsc)), f);
        ASSERT_EQ(STREAMS_OK, wav.Write(&blip)) << "frame " << f;
        written->insert(written->end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
    }
}

// Every frame's sound from frame 0 on, joined, until the reader answers
// that a frame lies wholly past the samples; each block must be the frame's
// cadence.
std::vector<uint8_t> ReadAllFrames(NodeOnFile& wav, int64_t* frames = nullptr) {
    std::vector<uint8_t> all;
    int64_t f = 0;
    for (;; ++f) {
        StreamsDataBlip blip;
        // The position is a frame number, not a sample number; how many samples come back is up to
        // the node.
        blip.SetType64(StreamsDataBlip::Position, f);
        const int rc = wav.Read(&blip);
        // This answer is the normal end and leaves f as the number of frames read. Another failure
        // is reported and must end the loop as well, since the loop has no other bound.
        if (rc == STREAMS_NOT_SUPPORTED) break;
        EXPECT_EQ(STREAMS_OK, rc) << "frame " << f;
        if (rc != STREAMS_OK) break;
        const QOVAudioBase audio = blip.GetTypeAudioBase(StreamsDataBlip::Audio);
        EXPECT_EQ(f, blip.GetType64(StreamsDataBlip::Position));
        EXPECT_EQ(1, audio.GetSampleFlag()) << "interleaved";
        // A 16-bit stereo block of 1601 samples is 6404 bytes. The last block must have its full
        // length too, even when the samples end inside it. The tests open their readers without a
        // media description, so this is the cadence the node uses when it is told no rate.
        EXPECT_EQ(int64_t(audio.GetSamplesForFrame(uint64_t(f), kNtsc)) * audio.GetChannels() *
                      audio.GetBytesPerSample(),
                  blip.GetSamplesSize())
            << "frame " << f;
        all.insert(all.end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
    }
    if (frames) *frames = f;
    return all;
}

// The result points into the caller's vector, so the vector must stay alive as long as the section
// is used. Null when the file has no audio stream.
const ProbeSection* AudioStream(const std::vector<ProbeSection>& all) {
    for (const ProbeSection& s : all) {
        if (s.kind == "STREAM" && s.Get("codec_type") == "audio") return &s;
    }
    return nullptr;
}

// A sound format to write and the number of frames of it. The name becomes part of the test's name
// and of its output folder.
struct WriteCase {
    const char* name;
    int bytesPerSample;
    int channels;
    int64_t frames;
    const char* codec;  // as ffprobe names it
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// Carries the parameter and nothing else. The plain TEST cases named WavWrite do not use this
// class; the parameterised ones run under the prefix Formats/, which keeps the two suites apart.
class WavWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(WavWrite, FfmpegReadsTheSamplesHandedIn) {
    ASSERT_TRUE(HaveFfmpegTools());
    const WriteCase c = GetParam();
    const std::string path = TestOutputFolder(std::string("WavWrite_") + c.name) + "/sound.wav";
    const QOVAudioBase audio(48000, c.bytesPerSample, c.channels, 0, 0, 1);
    std::vector<uint8_t> written;
    {
        // The writer lives in a block of its own so that it is closed and gone before other
        // programs read the file: the header is finished by Close.
        NodeOnFile wav(new StreamsFileWav);
        ASSERT_EQ(STREAMS_OK, wav.OpenWrite(path, SoundMedia(audio))) << wav.LogText();
        WriteFrames(wav, audio, c.frames, &written);
        ASSERT_EQ(STREAMS_OK, wav.Close());
    }
    const int64_t block = int64_t(c.channels) * c.bytesPerSample;
    // A sample here means one moment across all channels. Stereo16 gives 64064 bytes over a block
    // of 4, so 16016, the number ffprobe has to report as duration_ts.
    const int64_t samples = int64_t(written.size()) / block;

    std::string err;
    const auto streams = Ffprobe(path, {"-show_streams"}, &err);
    const ProbeSection* s = AudioStream(streams);
    ASSERT_NE(nullptr, s) << err;
    EXPECT_EQ(c.codec, s->Get("codec_name"));
    EXPECT_EQ("48000", s->Get("sample_rate"));
    EXPECT_EQ(std::to_string(c.channels), s->Get("channels"));
    EXPECT_EQ(std::to_string(samples), s->Get("duration_ts"));
    // The hash covers the whole decoded stream, so a lost, doubled or misplaced block shows even
    // where the counts above agree.
    EXPECT_EQ(Md5Hex(written.data(), written.size()), FfmpegAudioMd5(path, false, &err)) << err;

    // The layout: samples at 82, sizes that count them, a pad byte behind
    // an odd data size.
    std::vector<uint8_t> bytes;
    const auto tree = ReadRiffTree(path, &bytes);
    ASSERT_EQ(1u, tree.size());
    EXPECT_EQ("RIFF", tree[0].id);
    // The RIFF size leaves out its own id and size field, 8 bytes. For Mono24Odd the file has 82 +
    // 4803 + 1 = 4886 bytes and the size is 4878.
    EXPECT_EQ(bytes.size() - 8, tree[0].size);
    // The JUNK chunk holds the place that "ds64" takes over when the file passes the size limit,
    // so the samples need not move.
    EXPECT_EQ((std::vector<std::string>{"JUNK", "fmt ", "data"}), tree[0].ChildNames());
    const RiffChunk* data = tree[0].Find("data");
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(uint64_t(StreamsFileWav::kDataOffset), data->DataOffset());
    // The data size does not count the pad byte: 1601 samples of 3 bytes give 4803, while the file
    // runs on to an even length.
    EXPECT_EQ(written.size(), data->size);
    EXPECT_EQ(0u, bytes.size() % 2);
    EXPECT_EQ(uint64_t(StreamsFileWav::kDataOffset) + written.size() + written.size() % 2, bytes.size());

    // And this reader gives back every frame as it went in.
    NodeOnFile reader(new StreamsFileWav);
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    EXPECT_EQ(samples, reader.Media().GetType64(StreamsDataMedia::AudioSamples));
    int64_t frames = 0;
    // The blocks written were whole frames, so no silence is added: the reader must return the
    // same bytes and end after the same number of frames.
    EXPECT_EQ(written, ReadAllFrames(reader, &frames));
    EXPECT_EQ(c.frames, frames);
}

// The cases cover the three sample widths the writer takes and one to eight channels. The lambda
// makes the test name from the case name, so names must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavWrite,
    testing::Values(WriteCase{"Stereo16", 2, 2, 10, "pcm_s16le"},
                    // One frame of 1601 samples: an odd data size.
                    WriteCase{"Mono24Odd", 3, 1, 1, "pcm_s24le"}, WriteCase{"Eight24", 3, 8, 12, "pcm_s24le"},
                    WriteCase{"Quad32", 4, 4, 3, "pcm_s32le"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(WavWrite, TenFramesOfStereoAreTheCadenceAndTheSizesCountThem) {
    const std::string path = TestOutputFolder("WavWriteTenFrames") + "/ten.wav";
    const QOVAudioBase audio(48000, 2, 2, 0, 0, 1);
    std::vector<uint8_t> written;
    NodeOnFile wav(new StreamsFileWav);
    ASSERT_EQ(STREAMS_OK, wav.OpenWrite(path, SoundMedia(audio)));
    WriteFrames(wav, audio, 10, &written);
    ASSERT_EQ(STREAMS_OK, wav.Close());
    EXPECT_EQ(64064u, written.size());  // 16016 samples
    const std::vector<uint8_t> header = ReadFileRange(path, 0, 82);
    // 74 is the 82 bytes in front of the samples less the 8 that the RIFF size leaves out, so the
    // field holds 64138.
    EXPECT_EQ(64064u + 74u, Le32(header, 4));
    EXPECT_EQ(64064u, Le32(header, 78));
    // "fmt ": PCM, 2 channels, 48 kHz, 192000 bytes/s, block 4, 16 bits,
    // cbSize 0; then "data".
    EXPECT_EQ("JUNK", Text4(header, 12));
    EXPECT_EQ(28u, Le32(header, 16));
    // Each chunk begins where the one before it ends: 12 + 8 + 28 = 48 for "fmt ", then 48 + 8 +
    // 18 = 74 for "data", whose samples start at 82.
    EXPECT_EQ("fmt ", Text4(header, 48));
    EXPECT_EQ(18u, Le32(header, 52));
    EXPECT_EQ(1u, Le16(header, 56));
    EXPECT_EQ(2u, Le16(header, 58));
    EXPECT_EQ(48000u, Le32(header, 60));
    EXPECT_EQ(192000u, Le32(header, 64));
    EXPECT_EQ(4u, Le16(header, 68));
    EXPECT_EQ(16u, Le16(header, 70));
    EXPECT_EQ(0u, Le16(header, 72));
    EXPECT_EQ("data", Text4(header, 74));
}

TEST(WavWrite, SoundAFileCannotDescribeIsRefused) {
    const std::string folder = TestOutputFolder("WavWriteRefused");
    // One property is off in each: no channels, a flag set on 4-byte samples, another flag set on
    // 2-byte samples, and samples of one byte. Stereo16 and Quad32 above are accepted with both
    // flags 0, so it is the flag that causes the refusal.
    for (const QOVAudioBase& audio : {QOVAudioBase(48000, 2, 0, 0, 0, 1), QOVAudioBase(48000, 4, 2, 0, 1, 1),
                                      QOVAudioBase(48000, 2, 2, 1, 0, 1), QOVAudioBase(48000, 1, 2, 0, 0, 1)}) {
        NodeOnFile wav(new StreamsFileWav);
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, wav.OpenWrite(folder + "/refused.wav", SoundMedia(audio)))
            << audio.GetChannels() << " channels, " << audio.GetBytesPerSample() << " bytes";
    }
}

// Past the size limit the file becomes RF64: "ds64" in place of "JUNK",
// the 32-bit sizes 0xFFFFFFFF. Read whole by FFmpeg and by this reader.
TEST(WavWrite, PastTheLimitTheFileBecomesRf64) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder("WavWriteRf64") + "/rf64.wav";
    const QOVAudioBase audio(48000, 3, 2, 0, 0, 1);
    std::vector<uint8_t> written;
    {
        // The constructor argument lowers the size limit, so 20 frames, 32032 samples of 6 bytes
        // or 192192 bytes, are enough to cross it.
        NodeOnFile wav(new StreamsFileWav(100000));
        ASSERT_EQ(STREAMS_OK, wav.OpenWrite(path, SoundMedia(audio)));
        WriteFrames(wav, audio, 20, &written);
        ASSERT_EQ(STREAMS_OK, wav.Close());
    }
    // Guards the premise: below the limit the checks that follow would test the wrong kind of
    // file.
    ASSERT_GT(written.size(), 100000u);
    std::vector<uint8_t> bytes;
    const auto tree = ReadRiffTree(path, &bytes);
    ASSERT_GE(bytes.size(), 82u);
    EXPECT_EQ("RF64", Text4(bytes, 0));
    EXPECT_EQ(0xFFFFFFFFu, Le32(bytes, 4));
    EXPECT_EQ("ds64", Text4(bytes, 12));
    EXPECT_EQ(28u, Le32(bytes, 16));
    // The 64-bit sizes lie in the body of "ds64", which begins at 20: RIFF size, data size and
    // sample count, 8 bytes each. Here they are 192266, 192192 and 32032.
    EXPECT_EQ(bytes.size() - 8, Le64(bytes, 20));
    EXPECT_EQ(written.size(), Le64(bytes, 28));
    EXPECT_EQ(written.size() / 6, Le64(bytes, 36));
    EXPECT_EQ("data", Text4(bytes, 74));
    EXPECT_EQ(0xFFFFFFFFu, Le32(bytes, 78));

    std::string err;
    const auto streams = Ffprobe(path, {"-show_streams"}, &err);
    const ProbeSection* s = AudioStream(streams);
    ASSERT_NE(nullptr, s) << err;
    EXPECT_EQ(std::to_string(written.size() / 6), s->Get("duration_ts"));
    EXPECT_EQ(Md5Hex(written.data(), written.size()), FfmpegAudioMd5(path, false, &err)) << err;

    NodeOnFile reader(new StreamsFileWav);
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    EXPECT_EQ(written, ReadAllFrames(reader));
}

// One real file past 4 GiB, where the disk has room for it.
TEST(WavWrite, ARealFilePastFourGibIsRf64) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string folder = TestOutputFolder("WavWriteHuge");
    struct statvfs disk;
    ASSERT_EQ(0, statvfs(folder.c_str(), &disk));
    const uint64_t free = uint64_t(disk.f_bavail) * disk.f_frsize;
    // Too little room is a skip and not a failure, because it says nothing about the writer.
    if (free < (uint64_t(5) << 30)) {
        GTEST_SKIP() << "needs 5 GiB free beside " << folder << ", has " << (free >> 20) << " MiB";
    }
    const std::string path = folder + "/huge.wav";
    // Eight channels of 24-bit sound: 4 GiB after about 62 minutes.
    const QOVAudioBase audio(48000, 3, 8, 0, 0, 1);
    const int64_t block = 24;
    const int64_t chunkSamples = 8 << 20;  // 192 MiB a write
    // 2^32 / 24 is 178956970, and one more second makes 179004970 samples or 4296119280 bytes,
    // 1151984 more than 32 bits can count.
    const int64_t totalSamples = ((int64_t(1) << 32) / block) + 48000;
    // Silence up to the last block, which has sound: the silence stays a
    // hole in the file, so only the header and the last block reach the
    // disk, all of them past 4 GiB but the header.
    StreamsDataBlip whole;
    FillTestBlip(whole, audio, chunkSamples, 7);
    std::memset(whole.GetSamples(), 0, size_t(whole.GetSamplesSize()));
    StreamsDataBlip rest;
    // The remainder after 21 whole chunks of 8388608 samples: 2844202 samples.
    FillTestBlip(rest, audio, totalSamples % chunkSamples, 8);
    {
        NodeOnFile wav(new StreamsFileWav);
        // Set before the open, so it is in force from the first write on.
        wav.Io().sparse = true;
        ASSERT_EQ(STREAMS_OK, wav.OpenWrite(path, SoundMedia(audio)));
        for (int64_t done = 0; done < totalSamples; done += chunkSamples) {
            // The large block is written again and again from one buffer; when less than a whole
            // chunk remains, the last turn takes the rest. That makes 22 writes in all.
            ASSERT_EQ(STREAMS_OK, wav.Write(totalSamples - done >= chunkSamples ? &whole : &rest))
                << "at sample " << done;
        }
        ASSERT_EQ(STREAMS_OK, wav.Close());
    }
    // Only the header is read back. Loading the whole file, as the smaller tests do, would take
    // more than 4 GiB of memory.
    const std::vector<uint8_t> header = ReadFileRange(path, 0, 82);
    EXPECT_EQ("RF64", Text4(header, 0));
    EXPECT_EQ(uint64_t(totalSamples * block), Le64(header, 28));
    std::string err;
    const auto streams = Ffprobe(path, {"-show_streams"}, &err);
    const ProbeSection* s = AudioStream(streams);
    ASSERT_NE(nullptr, s) << err;
    EXPECT_EQ(std::to_string(totalSamples), s->Get("duration_ts"));
    {
        NodeOnFile reader(new StreamsFileWav);
        ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
        EXPECT_EQ(totalSamples, reader.Media().GetType64(StreamsDataMedia::AudioSamples));
        // The last frame: part samples, part silence.
        const int64_t last = audio.SamplesToFrames(totalSamples, 30000, 1001);
        StreamsDataBlip tail;
        tail.SetType64(StreamsDataBlip::Position, last);
        EXPECT_EQ(STREAMS_OK, reader.Read(&tail));
    }
    // The file's last bytes are the last block's, where it put them.
    const int64_t restBytes = rest.GetSamplesSize();
    // The samples start at 82, so this range is the last 4096 bytes of sound. A position cut to 32
    // bits while writing would have put them elsewhere.
    const std::vector<uint8_t> end = ReadFileRange(path, 82 + totalSamples * block - 4096, 4096);
    ASSERT_EQ(size_t(4096), end.size());
    EXPECT_EQ(0, std::memcmp(end.data(), rest.GetSamples() + restBytes - 4096, 4096));
    // Four gigabytes are not left behind for inspection.
    unlink(path.c_str());
}

TEST(WavWrite, AFailedWriteLeavesNoGapAndCloseReportsIt) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder("WavWriteFailure") + "/failed.wav";
    const QOVAudioBase audio(48000, 2, 2, 0, 0, 1);
    NodeOnFile wav(new StreamsFileWav);
    ASSERT_EQ(STREAMS_OK, wav.OpenWrite(path, SoundMedia(audio)));
    std::vector<uint8_t> written;
    WriteFrames(wav, audio, 2, &written);
    // The third block reaches the disk only in half.
    bool failOnce = true;
    // The length picks out a sound block: 1601 samples of 4 bytes are 6404, well over 1000, while
    // small header writes pass. Clearing failOnce lets the next block through.
    wav.Io().shouldFail = [&](int64_t, const uint8_t*, int64_t length) {
        const bool fail = failOnce && length > 1000;
        if (fail) failOnce = false;
        return fail;
    };
    StreamsDataBlip lost;
    FillTestBlip(lost, audio, 1601, 99);
    // The lost block is never added to written, so the size and hash checks below fail if any part
    // of it is counted or left between its neighbours.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, wav.Write(&lost));
    // The cast holds because this test made the node as a StreamsFileWav; GetDataSize is not
    // reached through the StreamsFile reference.
    auto* node = static_cast<StreamsFileWav*>(&wav.Node());
    EXPECT_EQ(written.size(), node->GetDataSize());
    // The next block goes where the lost one began.
    StreamsDataBlip next;
    FillTestBlip(next, audio, 1602, 3);
    ASSERT_EQ(STREAMS_OK, wav.Write(&next));
    written.insert(written.end(), next.GetSamples(), next.GetSamples() + next.GetSamplesSize());
    // The file is finished for what was written, and the loss is reported.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, wav.Close());
    std::string err;
    EXPECT_EQ(Md5Hex(written.data(), written.size()), FfmpegAudioMd5(path, false, &err)) << err;
}

TEST(WavWrite, AHeaderThatCannotBeFinishedFailsTheClose) {
    const std::string path = TestOutputFolder("WavWriteHeaderFailure") + "/header.wav";
    const QOVAudioBase audio(48000, 2, 2, 0, 0, 1);
    NodeOnFile wav(new StreamsFileWav);
    ASSERT_EQ(STREAMS_OK, wav.OpenWrite(path, SoundMedia(audio)));
    std::vector<uint8_t> written;
    WriteFrames(wav, audio, 2, &written);
    // Installed after the frames are written, so it strikes during Close alone. It fails a write
    // that starts at the first byte of the file, which is where the header is completed. The
    // answer differs from the one for a lost block: STREAMS_FILE_ERROR here, STREAMS_NOT_SUPPORTED
    // there.
    wav.Io().shouldFail = [](int64_t position, const uint8_t*, int64_t) { return position == 0; };
    EXPECT_EQ(STREAMS_FILE_ERROR, wav.Close());
}

// Files FFmpeg writes, read sample-exact against FFmpeg's own decode.
struct ReadCase {
    const char* name;
    std::vector<std::string> args;  // after the sine source
    const char* rawFormat;          // FFmpeg's raw format of the samples
    int channels;
    int bytesPerSample;
    bool isFloat;
    const char* fourcc;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class WavReadFfmpeg : public testing::TestWithParam<ReadCase> {};

TEST_P(WavReadFfmpeg, SamplesAreFfmpegsDecodeAndSilenceAfter) {
    ASSERT_TRUE(HaveFfmpegTools());
    const ReadCase c = GetParam();
    const std::string path = TestOutputFolder(std::string("WavReadFfmpeg_") + c.name) + "/ffmpeg.wav";
    // Half a second is 24000 samples. Fifteen frames hold 24024, so the last block ends in 24
    // samples of silence, which the checks below rely on. The -ac option stands behind the input
    // and so sets the channels of the output.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=0.5",
                                     "-ac", std::to_string(c.channels)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ("", movr::Ffmpeg(args, path));
    std::string err;
    const std::vector<uint8_t> decoded = movr::DecodeAudio(path, "0:a", c.rawFormat, &err);
    ASSERT_FALSE(decoded.empty()) << err;

    NodeOnFile reader(new StreamsFileWav);
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    StreamsDataMedia media = reader.Media();
    const QOVAudioBase audio = media.GetTypeAudioBase(StreamsDataMedia::Audio);
    EXPECT_EQ(48000u, audio.GetSampleRate());
    EXPECT_EQ(c.channels, audio.GetChannels());
    EXPECT_EQ(c.bytesPerSample, audio.GetBytesPerSample());
    EXPECT_EQ(c.isFloat ? 1 : 0, audio.GetFloat());
    EXPECT_EQ(0, audio.GetBigEndian());
    EXPECT_EQ(int64_t(Code(c.fourcc)), media.GetType64(StreamsDataMedia::AudioFormat));
    const int64_t block = int64_t(c.channels) * c.bytesPerSample;
    // The count must come from the samples themselves, whatever other chunks the file holds.
    EXPECT_EQ(int64_t(decoded.size()) / block, media.GetType64(StreamsDataMedia::AudioSamples));

    const std::vector<uint8_t> read = ReadAllFrames(reader);
    // Has to be an ASSERT: std::equal below walks read for the full length of decoded and would
    // run past its end if read were shorter.
    ASSERT_GE(read.size(), decoded.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), read.begin())) << "the samples FFmpeg decodes";
    EXPECT_TRUE(std::all_of(read.begin() + int64_t(decoded.size()), read.end(), [](uint8_t b) { return b == 0; }))
        << "silence after the last sample, not the chunk behind the data";
    // Whatever follows the samples is less than one frame.
    EXPECT_LT(read.size() - decoded.size(), size_t(1602 * block));
}

// The first five cases vary the sample type and channels. The last three repeat the expectations
// of S16 and S24Extensible and change what surrounds the samples: 64-bit sizes in a small file, a
// chunk ahead of the data, and one behind it.
INSTANTIATE_TEST_SUITE_P(
    Files, WavReadFfmpeg,
    testing::Values(ReadCase{"S16", {"-c:a", "pcm_s16le"}, "s16le", 2, 2, false, "sowt"},
                    ReadCase{"S24Extensible", {"-c:a", "pcm_s24le"}, "s24le", 2, 3, false, "42ni"},
                    ReadCase{"S32", {"-c:a", "pcm_s32le"}, "s32le", 1, 4, false, "23ni"},
                    ReadCase{"F32SixChannels", {"-c:a", "pcm_f32le"}, "f32le", 6, 4, true, "23lf"},
                    ReadCase{"F64", {"-c:a", "pcm_f64le"}, "f64le", 2, 8, true, "46lf"},
                    ReadCase{"Rf64Always", {"-c:a", "pcm_s16le", "-rf64", "always"}, "s16le", 2, 2, false, "sowt"},
                    ReadCase{"BextBeforeData", {"-c:a", "pcm_s24le", "-write_bext", "1"}, "s24le", 2, 3, false,
                             "42ni"},
                    ReadCase{"PeakAfterData", {"-c:a", "pcm_s16le", "-write_peak", "on"}, "s16le", 2, 2, false,
                             "sowt"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The rule by which a wave format is read: the format tag, or an extensible
// format's sub-format, decides; bytes per sample are the block over the
// channels and must be the bits rounded up to whole bytes.
struct FormatCase {
    const char* name;
    uint16_t tag;
    uint16_t channels;
    uint16_t blockAlign;
    uint16_t bits;
    uint32_t subFormat;  // extensible only; 0xFFFFFFFF: a sub-format of another form
    int bytes;           // 0: refused
    bool isFloat;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> FormatBytes(const FormatCase& c) {
    AviBytes out;
    AviWaveFormat w;
    w.formatTag = c.tag;
    w.channels = c.channels;
    w.samplesPerSec = 48000;
    w.avgBytesPerSec = 48000u * c.blockAlign;
    w.blockAlign = c.blockAlign;
    w.bitsPerSample = c.bits;
    // The extension is 22 bytes: 2 for the valid bits, 4 for the channel mask and 16 for the
    // sub-format.
    w.cbSize = c.tag == AviWaveFormat::kFormatExtensible ? 22 : 0;
    AviPutWaveFormat(out, w, true);
    if (c.tag == AviWaveFormat::kFormatExtensible) {
        out.U16(c.bits);
        out.U32(3);
        // 0xFFFFFFFF is a marker of the table and is not written. The bytes then carry code 1,
        // which ExtensiblePcm24 shows to be accepted, with a changed last byte in the tail, so a
        // refusal can only come from comparing the tail.
        const bool standard = c.subFormat != 0xFFFFFFFFu;
        out.U32(standard ? c.subFormat : 1);
        const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                  0x00, 0xAA, 0x00, 0x38, 0x9B, uint8_t(standard ? 0x71 : 0x00)};
        for (uint8_t b : tail) out.U8(b);
    }
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Size());
}

class WaveFormatRule : public testing::TestWithParam<FormatCase> {};

// Runs the bytes through both steps a reader takes: AviReadWaveFormat must parse even the formats
// that are refused, and AviAudioBaseOf then decides, answering null or a reason.
TEST_P(WaveFormatRule, DecidesBySampleCodeAndBlockSize) {
    const FormatCase c = GetParam();
    const std::vector<uint8_t> bytes = FormatBytes(c);
    MovReadCursor cursor(bytes.data(), bytes.size(), MovReadCursor::Order::kLittleEndian);
    AviWaveFormat format;
    ASSERT_TRUE(AviReadWaveFormat(cursor, &format));
    QOVAudioBase audio;
    const char* refusal = AviAudioBaseOf(format, &audio);
    // A refused case ends here: the wording of the reason is left open, and audio is not examined.
    if (c.bytes == 0) {
        EXPECT_NE(nullptr, refusal);
        return;
    }
    ASSERT_EQ(nullptr, refusal) << refusal;
    EXPECT_EQ(c.bytes, audio.GetBytesPerSample());
    EXPECT_EQ(c.channels, audio.GetChannels());
    EXPECT_EQ(c.isFloat ? 1 : 0, audio.GetFloat());
    EXPECT_EQ(0, audio.GetBigEndian());
    EXPECT_EQ(1, audio.GetSampleFlag());
}

// A short name that keeps the table rows below readable.
constexpr uint16_t kExt = AviWaveFormat::kFormatExtensible;

// Pcm20In3Bytes passes because 6 / 2 is 3 bytes and 20 bits round up to 3. BlockDisagreesWithBits
// also has 3 bytes, but 16 bits need 2. BlockNotWholeChannels leaves a remainder in 5 / 2, and
// NoChannels would divide by zero. Unsigned8 and Float16 agree in block and bits and are refused
// for their sample type, so the arithmetic alone does not decide.
INSTANTIATE_TEST_SUITE_P(
    Formats, WaveFormatRule,
    testing::Values(FormatCase{"Pcm16", 1, 2, 4, 16, 0, 2, false}, FormatCase{"Pcm24", 1, 2, 6, 24, 0, 3, false},
                    FormatCase{"Pcm32", 1, 1, 4, 32, 0, 4, false},
                    FormatCase{"Pcm20In3Bytes", 1, 2, 6, 20, 0, 3, false},
                    FormatCase{"Float32", 3, 6, 24, 32, 0, 4, true}, FormatCase{"Float64", 3, 2, 16, 64, 0, 8, true},
                    FormatCase{"ExtensiblePcm24", kExt, 2, 6, 24, 1, 3, false},
                    FormatCase{"ExtensibleFloat", kExt, 6, 24, 32, 3, 4, true},
                    FormatCase{"ExtensibleOtherForm", kExt, 2, 4, 16, 0xFFFFFFFFu, 0, false},
                    FormatCase{"ExtensibleCompressed", kExt, 2, 4, 16, 2, 0, false},
                    FormatCase{"Unsigned8", 1, 2, 2, 8, 0, 0, false},
                    FormatCase{"Adpcm", 2, 2, 4, 16, 0, 0, false},
                    FormatCase{"Float16", 3, 2, 4, 16, 0, 0, false},
                    FormatCase{"BlockDisagreesWithBits", 1, 2, 6, 16, 0, 0, false},
                    FormatCase{"BlockNotWholeChannels", 1, 2, 5, 16, 0, 0, false},
                    FormatCase{"NoChannels", 1, 0, 4, 16, 0, 0, false}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A streaming writer cannot go back to the sizes: FFmpeg writing into a
// pipe leaves the RIFF and "data" sizes 0xFFFFFFFF, and the samples run to
// the end of the file.
TEST(WavReadFfmpeg, APipedFileOfUnknownSizeReadsToItsEnd) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder("WavReadFfmpegPiped") + "/piped.wav";
    // Writing to pipe:1 makes the output unseekable, so FFmpeg cannot return to the header; the
    // file's bytes arrive in made.out.
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.3",
                    "-c:a", "pcm_s16le", "-f", "wav", "pipe:1"});
    ASSERT_EQ(0, made.exitCode) << made.err;
    {
        // The block closes the stream, which flushes it, before the file is read again. Binary
        // mode keeps the sample bytes unchanged.
        std::ofstream file(path, std::ios::binary);
        file << made.out;
        ASSERT_TRUE(file.good());
    }
    const std::vector<uint8_t> header = ReadFileRange(path, 0, 12);
    // If FFmpeg had filled in real sizes, the rest would pass without testing an unknown length.
    ASSERT_EQ(0xFFFFFFFFu, Le32(header, 4)) << "the case under test";
    std::string err;
    const std::vector<uint8_t> decoded = movr::DecodeAudio(path, "0:a", "s16le", &err);
    ASSERT_FALSE(decoded.empty()) << err;

    NodeOnFile reader(new StreamsFileWav);
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    // The source is mono and 16-bit, so a sample is 2 bytes: 0.3 seconds give 14400 samples from
    // 28800 bytes. Taking the stated size at its word would give a far larger count.
    EXPECT_EQ(int64_t(decoded.size() / 2), reader.Media().GetType64(StreamsDataMedia::AudioSamples));
    const std::vector<uint8_t> read = ReadAllFrames(reader);
    ASSERT_GE(read.size(), decoded.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), read.begin()));
}

}  // namespace
