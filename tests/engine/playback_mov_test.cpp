// Playback of MOV files that FFmpeg made, through the system's own MOV
// reader, to the simulated card's output sink; FFmpeg judges what went on
// air: every picture's MD5 against `ffmpeg -f framemd5` of the file in the
// card's format, the sound against FFmpeg's decode, the timecode against
// libavutil's.
#include "formats/registerfilenodes.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFormat525i = 2;
constexpr int kPixel2vuy = 2;

struct MovSpec {
    const char* name;
    int width;
    int height;
    int rateNum;
    int rateDen;
    bool interlaced;
    const char* codec;  // "v210", "2vuy", "BGRA"
    int frames;
    int cardPixel;   // what the card must run
    int cardFormat;
    const char* timecode;
    int soundRate = 48000;  // the card runs 48 kHz
    // A cut by stream copy (`ffmpeg -ss cutAt -c copy`) of a source that
    // holds cutFrames frames more: the cut's edit lists start inside the
    // frame and the sound packet before the cut.
    const char* cutAt = nullptr;
    int cutFrames = 0;
};

void PrintTo(const MovSpec& s, std::ostream* os) { *os << s.name; }

std::string RateText(const MovSpec& s) { return std::to_string(s.rateNum) + "/" + std::to_string(s.rateDen); }

// The sound's length in samples for the spec's frames at the card's rate.
int64_t SamplesFor(const MovSpec& s, int64_t frames) { return frames * 48000 * s.rateDen / s.rateNum; }

// The same in the file's own sample rate.
int64_t FileSamplesFor(const MovSpec& s, int64_t frames) { return frames * s.soundRate * s.rateDen / s.rateNum; }

std::vector<std::string> CodecArgs(const std::string& codec) {
    if (codec == "v210") return {"-c:v", "v210"};
    if (codec == "2vuy") return {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy"};
    return {"-c:v", "rawvideo", "-pix_fmt", "bgra", "-tag:v", "BGRA"};
}

// How FFmpeg puts the file's pictures into the card's format.
std::vector<std::string> CardArgs(const std::string& codec) {
    if (codec == "v210") return {"-map", "0:v", "-c:v", "v210"};
    if (codec == "2vuy") return {"-map", "0:v", "-c:v", "rawvideo", "-pix_fmt", "uyvy422"};
    return {"-map", "0:v", "-c:v", "rawvideo", "-pix_fmt", "bgra"};
}

std::string CutMov(const std::string& folder, const MovSpec& s);

// testsrc2 with a timecode and two channels of 24-bit sound whose length
// matches the frames exactly.
std::string MakeMov(const std::string& folder, const MovSpec& s, const std::vector<std::string>& extra = {}) {
    if (s.cutAt) return CutMov(folder, s);
    const std::string path = folder + "/" + s.name + ".mov";
    std::vector<std::string> argv = {
        "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
        "testsrc2=size=" + std::to_string(s.width) + "x" + std::to_string(s.height) + ":rate=" + RateText(s),
        "-f", "lavfi", "-i", "aevalsrc=exprs=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t+1):s=" + std::to_string(s.soundRate),
        "-map", "0:v", "-map", "1:a", "-vf", "trim=end_frame=" + std::to_string(s.frames), "-af",
        "atrim=end_sample=" + std::to_string(FileSamplesFor(s, s.frames)), "-field_order",
        s.interlaced ? "tt" : "progressive"};
    for (const std::string& a : CodecArgs(s.codec)) argv.push_back(a);
    for (const std::string& a : std::vector<std::string>{"-c:a", "pcm_s24le", "-timecode", s.timecode}) {
        argv.push_back(a);
    }
    for (const std::string& a : extra) argv.push_back(a);
    argv.push_back(path);
    const CommandResult made = RunCommand(argv);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
}

std::string CutMov(const std::string& folder, const MovSpec& s) {
    MovSpec whole = s;
    whole.name = "uncut";
    whole.frames = s.frames + s.cutFrames;
    whole.cutAt = nullptr;
    const std::string source = MakeMov(folder, whole);
    const std::string path = folder + "/" + s.name + ".mov";
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-ss", s.cutAt, "-i", source, "-c", "copy", path});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // The cut is the one the row means: the frame before the cut and sound
    // before it stay in the file, for the edit lists to skip.
    for (const char* stream : {"v:0", "a:0"}) {
        const std::vector<ProbeSection> first = ProbeSections(
            Ffprobe(path, {"-select_streams", stream, "-read_intervals", "%+#1", "-show_entries", "packet=pts"}),
            "PACKET");
        EXPECT_TRUE(!first.empty() && std::stoll(first[0].Get("pts")) < 0) << stream;
    }
    return path;
}

// The file's sound as FFmpeg decodes it: interleaved 32-bit stereo.
std::vector<int32_t> FfmpegSound(const std::string& path) {
    const CommandResult run = RunCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a", "-c:a", "pcm_s32le", "-f", "s32le", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<int32_t> samples(run.out.size() / 4);
    std::memcpy(samples.data(), run.out.data(), samples.size() * 4);
    return samples;
}

uint32_t TimecodeCount(const std::string& text, int num, int den) {
    AVTimecode tc;
    if (av_timecode_init_from_string(&tc, AVRational{num, den}, text.c_str(), nullptr) < 0) return 0;
    return uint32_t(tc.start);
}

std::string ReadWhole(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char block[1 << 16];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
    std::fclose(f);
    return bytes;
}

// What the sink wrote: its records, with each picture's MD5 and each frame's
// sound, from the files of one frame-buffer format.
struct SinkOutput {
    std::vector<SimSinkRecord> records;
    std::vector<std::string> md5;
    std::vector<std::vector<int32_t>> sound;  // per record, 8 interleaved channels
};

// Keeps what the engine logs.
class LogSink : public StreamsLib {
public:
    int Write(StreamsData* record) override {
        if (!IsRecord(record, "StreamsDataBuffer")) return StreamsLib::Write(record);
        auto* b = static_cast<StreamsDataBuffer*>(record);
        text.append(static_cast<const char*>(b->GetPointer()), size_t(b->GetLength()));
        return STREAMS_OK;
    }
    std::string text;
};

class PlaybackMov : public PlaybackRig {
protected:
    void SetUp() override {
        PlaybackRig::SetUp();
        // The system's own MOV reader in place of the fake.
        ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
        if (!HaveFfmpegTools()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        UseSinkFolder("sink");
    }

    // The sink writes its files into a folder of that name.
    void UseSinkFolder(const std::string& name) {
        m_sinkFolder = m_folder + "/" + name;
        ASSERT_EQ(mkdir(m_sinkFolder.c_str(), 0755), 0);
    }

    SinkOutput ReadSink(int pixelFormat) {
        SinkOutput out;
        EXPECT_TRUE(sim().SyncSink(m_card, 0));
        out.records = sim().SinkRecords(m_card, 0);
        const std::string raw = ReadWhole(m_sinkFolder + "/out0." + std::to_string(pixelFormat - 1) + ".raw");
        if (out.records.empty() || raw.size() % out.records.size() != 0) {
            ADD_FAILURE() << raw.size() << " bytes of pictures for " << out.records.size() << " records";
            return out;
        }
        const size_t frameBytes = raw.size() / out.records.size();
        for (size_t i = 0; i < out.records.size(); ++i) {
            out.md5.push_back(Md5Hex(raw.data() + i * frameBytes, frameBytes));
        }
        const std::string wav = ReadWhole(m_sinkFolder + "/out0.wav");
        size_t at = 44;
        for (const SimSinkRecord& r : out.records) {
            // A repeat sounds silent for its frame; only frames the host gave
            // carry their size.
            std::vector<int32_t> sound(r.audioBytes / 4);
            if (!r.repeat && at + r.audioBytes <= wav.size()) std::memcpy(sound.data(), wav.data() + at, r.audioBytes);
            if (!r.repeat) at += r.audioBytes;
            out.sound.push_back(std::move(sound));
        }
        return out;
    }

    std::string m_sinkFolder;
};

class PlaybackMovFormats : public PlaybackMov, public ::testing::WithParamInterface<MovSpec> {};

TEST_P(PlaybackMovFormats, PlaysEveryFrameAsFfmpegDecodesIt) {
    const MovSpec& s = GetParam();
    {
        const std::string path = MakeMov(m_folder, s);
        const std::vector<FrameMd5> reference = FfmpegFrameMd5(path, CardArgs(s.codec));
        ASSERT_EQ(int(reference.size()), s.frames);
        const std::vector<ProbeSection> streams = ProbeSections(Ffprobe(path, {"-show_streams"}), "STREAM");
        ASSERT_FALSE(streams.empty());
        const std::string timecode = streams[0].Get("TAG:timecode");
        ASSERT_FALSE(timecode.empty());

        UseSinkFolder(s.name);
        SetUpCard(kPixel2vuy == s.cardPixel ? 1 : kPixel2vuy, kFormat525i, 0, SimClockMode::kPaced, m_sinkFolder);
        OpenClip(path);
        LogSink log;
        ASSERT_EQ(OpenEngine(nullptr, nullptr, &log), STREAMS_OK);
        EXPECT_EQ(m_engine->GetDevicePixelFormat(), s.cardPixel);
        // Sound the card cannot play is said to be lost, not silently so.
        const bool playable = s.soundRate == 48000;
        StreamsDataFrameworkStatus status;
        ASSERT_EQ(m_engine->Query(&status), STREAMS_OK);
        EXPECT_EQ(status.GetType64(StreamsDataFrameworkStatus::SoundError),
                  playable ? kSoundPlayable : kSoundRateNotTheCards);
        EXPECT_EQ(log.text.find("cannot play") != std::string::npos, !playable) << log.text;
        EXPECT_EQ(m_engine->GetDeviceVideoFormat(), s.cardFormat);
        ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
        ASSERT_TRUE(WaitPlayEnded());
        Finish();

        const SinkOutput out = ReadSink(s.cardPixel);
        ASSERT_GE(out.records.size(), size_t(s.frames));
        // From the first frame through the last, each once and in order,
        // no repeat between them.
        for (int n = 0; n < s.frames; ++n) {
            SCOPED_TRACE(n);
            const SimSinkRecord& r = out.records[size_t(n)];
            ASSERT_FALSE(r.repeat);
            EXPECT_EQ(out.md5[size_t(n)], reference[size_t(n)].md5);
            const int fps = (s.rateNum + s.rateDen - 1) / s.rateDen;
            const uint32_t first = TimecodeCount(timecode, s.rateNum, s.rateDen);
            // Drop-frame days of 29.97 and 59.94 frames: the timecode wraps.
            const uint32_t day = fps == 30 ? 2589408 : 5178816;
            EXPECT_EQ(Rp188Text(r.rp188, fps), TimecodeText((first + uint32_t(n)) % day, s.rateNum, s.rateDen, true));
        }
        for (size_t i = size_t(s.frames); i < out.records.size(); ++i) {
            EXPECT_TRUE(out.records[i].repeat || out.md5[i] == reference.back().md5) << "after the last frame";
        }
        EXPECT_EQ(Rp188Text(out.records[0].rp188, (s.rateNum + s.rateDen - 1) / s.rateDen), timecode);

        // The sound: FFmpeg's decode from the first frame on (silence where
        // the card cannot play it); the card's channels beyond the file's
        // two are silent.
        const std::vector<int32_t> reference24 = FfmpegSound(path);
        // A cut keeps its sound from the cut on, not from its first frame:
        // it runs a little past the pictures.
        if (s.cutAt) {
            ASSERT_GE(int64_t(reference24.size()), FileSamplesFor(s, s.frames) * 2);
        } else {
            ASSERT_EQ(int64_t(reference24.size()), FileSamplesFor(s, s.frames) * 2);
        }
        int64_t sample = 0;
        for (int n = 0; n < s.frames; ++n) {
            SCOPED_TRACE(n);
            const std::vector<int32_t>& got = out.sound[size_t(n)];
            const int64_t count = SamplesFor(s, n + 1) - SamplesFor(s, n);
            ASSERT_EQ(int64_t(got.size()), count * 8);
            for (int64_t i = 0; i < count; ++i) {
                for (int c = 0; c < 8; ++c) {
                    // 24-bit samples: the card's low byte is no part of them.
                    const int32_t want = c >= 2 || !playable ? 0 : reference24[size_t((sample + i) * 2 + c)] >> 8;
                    ASSERT_EQ(got[size_t(i * 8 + c)] >> 8, want) << "sample " << i << " channel " << c;
                }
            }
            sample += count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    CardFormats, PlaybackMovFormats,
    ::testing::Values(MovSpec{"v210_1080i2997", 1920, 1080, 30000, 1001, true, "v210", 8, 1, 17, "01:00:59;28"},
                      MovSpec{"2vuy_1080i2997", 1920, 1080, 30000, 1001, true, "2vuy", 8, 2, 17, "00:59:59;29"},
                      MovSpec{"bgra_1080i2997", 1920, 1080, 30000, 1001, true, "BGRA", 6, 3, 17, "10:00:00;00"},
                      MovSpec{"v210_720p5994", 1280, 720, 60000, 1001, false, "v210", 14, 1, 14, "01:00:59;56"},
                      MovSpec{"2vuy_720p5994", 1280, 720, 60000, 1001, false, "2vuy", 14, 2, 14, "23:59:59;58"},
                      MovSpec{"bgra_720p5994", 1280, 720, 60000, 1001, false, "BGRA", 10, 3, 14, "00:00:10;00"},
                      MovSpec{"one_frame", 1280, 720, 60000, 1001, false, "v210", 1, 1, 14, "01:00:00;00"},
                      MovSpec{"two_frames", 1280, 720, 60000, 1001, false, "v210", 2, 1, 14, "01:00:00;00"},
                      MovSpec{"sound_44k1", 1280, 720, 60000, 1001, false, "v210", 6, 1, 14, "01:00:00;00", 44100},
                      MovSpec{"cut_at_0_5", 1280, 720, 60000, 1001, false, "v210", 30, 1, 14, "01:00:00;00", 48000,
                              "0.5", 30}),
    [](const ::testing::TestParamInfo<MovSpec>& info) { return std::string(info.param.name); });

TEST_F(PlaybackMov, TransportOnAMovFile) {
    const MovSpec s = {"transport", 1280, 720, 60000, 1001, false, "v210", 20, 1, 14, "01:00:00;00"};
    const std::string path = MakeMov(m_folder, s);
    const std::vector<FrameMd5> reference = FfmpegFrameMd5(path, CardArgs(s.codec));
    ASSERT_EQ(int(reference.size()), s.frames);
    std::map<std::string, int> frameOf;
    for (int n = 0; n < s.frames; ++n) frameOf[reference[size_t(n)].md5] = n;

    SetUpCard(1, 14, 0, SimClockMode::kPaced, m_sinkFolder);
    OpenClip(path);
    ASSERT_EQ(OpenEngine(), STREAMS_OK);
    auto processed = [this] { return sim().RingState(m_card, 0).processed; };
    auto show = [&](int command, int64_t argument) {
        const uint32_t before = processed();
        ASSERT_EQ(Command(command, argument), STREAMS_OK);
        ASSERT_TRUE(WaitFor([&] { return processed() > before; }, 5000));
    };
    auto play = [&](int command, int64_t speed) {
        ASSERT_EQ(Command(command, 0, speed), STREAMS_OK);
        ASSERT_TRUE(WaitPlayEnded());
    };
    std::vector<int> expected;
    auto expect = [&](std::initializer_list<int> frames) { expected.insert(expected.end(), frames); };

    show(kCommandGoTo, 5);
    show(kCommandGoToRelative, 1);
    show(kCommandGoToRelative, -3);
    expect({5, 6, 3});
    play(kCommandPlay, 200);
    expect({5, 7, 9, 11, 13, 15, 17, 19});
    play(kCommandPlay, -100);
    expect({18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    show(kCommandGoTo, 15);
    play(kCommandPlay, 50);
    expect({15, 16, 16, 17, 17, 18, 18, 19, 19});
    SetRange(3, 6, false);
    play(kCommandPlayFrom, 100);
    expect({3, 4, 5, 6});
    SetRange(3, 6, true);
    ASSERT_EQ(Command(kCommandPlayFrom), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return processed() >= uint32_t(expected.size() + 8); }));
    ASSERT_EQ(Command(kCommandStop), STREAMS_OK);
    Finish();

    const SinkOutput out = ReadSink(1);
    std::vector<int> shown;
    for (size_t i = 0; i < out.records.size(); ++i) {
        if (out.records[i].repeat) continue;
        auto it = frameOf.find(out.md5[i]);
        ASSERT_NE(it, frameOf.end()) << "record " << i << " is no frame of the file";
        shown.push_back(it->second);
    }
    ASSERT_GE(shown.size(), expected.size() + 8);
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + long(expected.size())), expected);
    // The loop over the range, from its in point.
    const std::vector<int> loop(shown.begin() + long(expected.size()), shown.begin() + long(expected.size()) + 8);
    EXPECT_EQ(loop, (std::vector<int>{3, 4, 5, 6, 3, 4, 5, 6}));
}

TEST_F(PlaybackMov, PauseAndResume) {
    const MovSpec s = {"pause", 1280, 720, 60000, 1001, false, "2vuy", 40, 2, 14, "01:00:00;00"};
    const std::string path = MakeMov(m_folder, s);
    const std::vector<FrameMd5> reference = FfmpegFrameMd5(path, CardArgs(s.codec));
    ASSERT_EQ(int(reference.size()), s.frames);
    SetUpCard(2, 14, 0, SimClockMode::kPaced, m_sinkFolder);
    OpenClip(path);
    ASSERT_EQ(OpenEngine(), STREAMS_OK);
    ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitFor([this] { return StatusFrame() >= 6; }));
    ASSERT_EQ(Command(kCommandPause), STREAMS_OK);
    const int64_t paused = StatusFrame();
    ASSERT_LT(paused, s.frames - 1);
    // Still paused six frames later.
    QOVTime::SleepMilliseconds(100);
    EXPECT_EQ(StatusFrame(), paused);
    ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitPlayEnded());
    Finish();
    const SinkOutput out = ReadSink(2);
    std::vector<std::string> played;
    int repeatsBefore = 0;
    int repeatsAfter = 0;
    for (size_t i = 0; i < out.records.size(); ++i) {
        if (!out.records[i].repeat) {
            played.push_back(out.md5[i]);
        } else if (played.size() <= size_t(paused)) {
            ++repeatsBefore;
        } else if (played.size() < size_t(s.frames)) {
            ++repeatsAfter;
        }
    }
    ASSERT_EQ(played.size(), size_t(s.frames)) << "every frame once";
    for (int n = 0; n < s.frames; ++n) EXPECT_EQ(played[size_t(n)], reference[size_t(n)].md5) << n;
    EXPECT_EQ(repeatsBefore, 0);
    EXPECT_GT(repeatsAfter, 0) << "the paused frame stayed on air";
}

TEST_F(PlaybackMov, TruncatedFilePlaysBlackForTheMissingFramesAndEnds) {
    const MovSpec s = {"truncated", 1280, 720, 60000, 1001, false, "v210", 16, 1, 14, "01:00:00;00"};
    const std::string whole = MakeMov(m_folder, s, {"-movflags", "+faststart"});
    const std::vector<FrameMd5> reference = FfmpegFrameMd5(whole, CardArgs(s.codec));
    ASSERT_EQ(int(reference.size()), s.frames);
    // Cut the file in the middle of frame 11's picture: frames 11 on are
    // gone.
    const std::vector<ProbeSection> packets =
        ProbeSections(Ffprobe(whole, {"-select_streams", "v", "-show_packets"}), "PACKET");
    ASSERT_EQ(int(packets.size()), s.frames);
    const int64_t cut = std::stoll(packets[11].Get("pos")) + std::stoll(packets[11].Get("size")) / 2;
    const std::string path = m_folder + "/truncated_cut.mov";
    {
        const std::string bytes = ReadWhole(whole);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), cut);
    }
    // Black as FFmpeg writes it in the card's format.
    const std::vector<std::string> blackArgs = {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                                "color=black:size=1280x720", "-frames:v", "1", "-c:v", "v210",
                                                "-f", "framemd5", "-"};
    const CommandResult black = RunCommand(blackArgs);
    ASSERT_EQ(black.exitCode, 0) << black.err;
    const std::string blackMd5 = black.out.substr(black.out.find_last_of(',') + 2, 32);

    SetUpCard(1, 14, 0, SimClockMode::kPaced, m_sinkFolder);
    OpenClip(path);
    ASSERT_EQ(OpenEngine(), STREAMS_OK);
    ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitPlayEnded()) << "play of a truncated file must end";
    EXPECT_EQ(StatusFrame(), s.frames - 1);
    Finish();
    const SinkOutput out = ReadSink(1);
    ASSERT_GE(out.records.size(), size_t(s.frames));
    for (int n = 0; n < s.frames; ++n) {
        SCOPED_TRACE(n);
        ASSERT_FALSE(out.records[size_t(n)].repeat);
        EXPECT_EQ(out.md5[size_t(n)], n < 11 ? reference[size_t(n)].md5 : blackMd5);
    }
}

}  // namespace
