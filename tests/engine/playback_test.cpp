// The playback engine against the simulated card: small clips of coded
// frames (the fake file format read as "mov"), played out on the paced
// clock; what went on air is read back from the card's output sink. None
// of these engines has a screen unless the test says so: the end of play
// is found from the card alone.
#include "streams/records/datacontrol.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datavideoimage.h"
#include "tests/engine/support/playbackrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kFormat525i = 2;  // 525i29.97
constexpr int kPixel2vuy = 2;
constexpr int kPixelV210 = 1;
constexpr int kPixelBgra = 3;
constexpr int kPixelR10k = 8;
constexpr int kRingPaused = 5;

std::vector<int64_t> Range(int64_t first, int64_t last, int64_t step = 1) {
    std::vector<int64_t> codes;
    for (int64_t c = first; step > 0 ? c <= last : c >= last; c += step) codes.push_back(c);
    return codes;
}

std::vector<int64_t> Concat(std::vector<int64_t> a, const std::vector<int64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PlaybackEngine : public PlaybackRig {
protected:
    // A 525i clip (12 frames of codes 1000 to 1011 unless the spec says
    // otherwise) on a card set up in "2vuy".
    void Standard(PlaybackClipSpec spec = PlaybackClipSpec(), size_t keep = 200) {
        SetUpCard(kPixel2vuy, kFormat525i, keep);
        MakeClip(spec);
        ASSERT_EQ(OpenEngine(), STREAMS_OK);
    }

    // Plays and waits for the end of play.
    void PlayToEnd(int command = kCommandPlay, int64_t speed = 100) {
        ASSERT_EQ(Command(command, 0, speed), STREAMS_OK);
        EXPECT_TRUE(Playing()) << "status 9 is 4 while playing";
        ASSERT_TRUE(WaitPlayEnded()) << "play never ended";
    }

    uint32_t Processed() { return sim().RingState(m_card, 0).processed; }

    // Sends a seek or step and waits until its still frame went on air.
    void Show(int command, int64_t argument) {
        const uint32_t before = Processed();
        ASSERT_EQ(Command(command, argument), STREAMS_OK);
        ASSERT_TRUE(WaitFor([&] { return Processed() > before; }, 5000)) << "no still frame went on air";
    }
    // The sink's records so far, every one it has taken in.
    std::vector<SimSinkRecord> SinkRecordsNow() {
        sim().SyncSink(m_card, 0);
        return sim().SinkRecords(m_card, 0);
    }
    // A frame sent after the sink held `since` records has gone on air.
    void WaitOnAir(size_t since) {
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::vector<SimSinkRecord> records = SinkRecordsNow();
                for (size_t i = since; i < records.size(); ++i) {
                    if (!records[i].repeat) return true;
                }
                return false;
            },
            5000))
            << "nothing new went on air";
    }
};

TEST_F(PlaybackEngine, OpenNeedsADeviceAndAClip) {
    SetUpCard(kPixel2vuy, kFormat525i, 20);
    MakeClip(PlaybackClipSpec());
    EnginePlayback withoutDevice;
    withoutDevice.SetConnection(m_clip.get(), EnginePlayback::Connection::Clip);
    EXPECT_EQ(withoutDevice.Open(), STREAMS_REFUSED);
    StreamsDataControl seek(StreamsDataControl::Command, kCommandGoTo, StreamsDataControl::Argument, 3);
    EXPECT_EQ(withoutDevice.Write(&seek), STREAMS_REFUSED) << "commands need the device";

    EnginePlayback notADevice;
    notADevice.SetConnection(m_clip.get(), EnginePlayback::Connection::Device);
    notADevice.SetConnection(m_clip.get(), EnginePlayback::Connection::Clip);
    EXPECT_EQ(notADevice.Open(), STREAMS_REFUSED);

    EnginePlayback withoutClip;
    withoutClip.SetConnection(m_device.get(), EnginePlayback::Connection::Device);
    EXPECT_EQ(withoutClip.Open(), STREAMS_NOT_SUPPORTED);

    ASSERT_EQ(OpenEngine(), STREAMS_OK);
    EXPECT_EQ(m_engine->Open(), STREAMS_ALREADY);
    StreamsDataControl unknown(StreamsDataControl::Command, kCommandRecord);
    EXPECT_EQ(m_engine->Write(&unknown), STREAMS_NOT_SUPPORTED);
    StreamsDataVideoImage preview;
    preview.SetType64(StreamsDataVideoImage::Width, 320);
    preview.SetType64(StreamsDataVideoImage::Height, 240);
    EXPECT_EQ(m_engine->Read(&preview), STREAMS_OK);
    EXPECT_EQ(preview.GetType64(StreamsDataVideoImage::RowBytes), 1280);
    EXPECT_EQ(preview.GetType64(StreamsDataVideoImage::Size), 1280 * 240);
    EXPECT_EQ(m_engine->Close(), STREAMS_OK);
    EXPECT_EQ(m_engine->Close(), STREAMS_OK);
    // Open again after Close: the workers start anew and play works.
    ASSERT_EQ(m_engine->Open(), STREAMS_OK);
    PlayToEnd();
    Finish();
    EXPECT_EQ(CodesOf(Air()), Range(1000, 1011));
}

TEST_F(PlaybackEngine, PlaysFromTheFirstThroughTheLastFrameWithTimecodeAndSound) {
    Standard();
    EXPECT_EQ(StatusFrame(), -1);
    EXPECT_FALSE(Playing());
    PlayToEnd();
    StreamsDataFrameworkStatus status;
    m_engine->Query(&status);
    EXPECT_EQ(status.GetType64(StreamsDataFrameworkStatus::State), kEngineStateIdle) << "stopped after the last frame";
    EXPECT_EQ(status.GetType64(StreamsDataFrameworkStatus::CurrentFrame), 11) << "the last frame stays on air";
    Finish();

    const std::vector<AirFrame> air = Air();
    const PlayedRun run = RunBetween(air, 1000, 1011);
    EXPECT_EQ(run.codes, Range(1000, 1011));
    EXPECT_EQ(run.repeats, 0);
    EXPECT_EQ(CodesOf(air).back(), 1011) << "nothing after the last frame";

    const QOVAudioBase sound(48000, 4, 2, 0, 0, 1);
    const QOVTimeBase rate(30000, 1001);
    int64_t sample = 0;
    for (const AirFrame& f : air) {
        if (f.repeat) continue;
        const int64_t n = f.code - 1000;
        SCOPED_TRACE(n);
        ASSERT_GE(n, 0);
        EXPECT_EQ(Rp188Text(f.rp188, 30), TimecodeText(uint32_t(108000 + n), 30000, 1001, false));
        const int64_t count = int64_t(sound.GetSamplesForFrame(uint64_t(n), rate));
        ASSERT_EQ(f.audioChannels, 8u);
        ASSERT_EQ(f.audio.size(), size_t(count * 8 * 4));
        const auto* samples = reinterpret_cast<const int32_t*>(f.audio.data());
        for (int64_t i = 0; i < count; ++i) {
            for (int c = 0; c < 8; ++c) {
                // Every frame played carries its sound, the first one too;
                // the card's channels beyond the clip's are silent.
                const int32_t want = c >= 2 ? 0 : PlaybackSample(sample + i, c);
                ASSERT_EQ(samples[i * 8 + c], want) << "sample " << i << " channel " << c;
            }
        }
        sample += count;
    }
}

TEST_F(PlaybackEngine, CardPixelFormatComesFromTheClipsCode) {
    struct Case {
        uint32_t code;
        int cardBefore;
        int want;
    };
    // The clip has two channels of sound: the card's format never follows
    // the channel count.
    const Case cases[] = {
        {StreamsFourccCode("2vuy"), kPixelV210, kPixel2vuy},
        {StreamsFourccCode("v210"), kPixel2vuy, kPixelV210},
        {StreamsFourccCode("BGRA"), kPixel2vuy, kPixelBgra},
        {StreamsFourccCode("R10k"), kPixel2vuy, kPixelR10k},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        Restart();
        SetUpCard(c.cardBefore, kFormat525i, 20);
        PlaybackClipSpec spec;
        spec.fourcc = c.code;
        spec.frames = 4;
        MakeClip(spec);
        ASSERT_EQ(OpenEngine(), STREAMS_OK);
        EXPECT_EQ(m_engine->GetDevicePixelFormat(), c.want);
        EXPECT_EQ(m_engine->GetDeviceVideoFormat(), kFormat525i);
        Show(kCommandGoTo, 2);
        Show(kCommandGoTo, 3);
        Finish();
        const std::vector<AirFrame> air = Air();
        ASSERT_FALSE(air.empty());
        EXPECT_EQ(air[0].code, 1002);
        EXPECT_EQ(int(air[0].pixelFormat), c.want) << "the ring was set up again in the new format";
    }
}

TEST_F(PlaybackEngine, CardVideoFormatFollowsTheClip) {
    // A 720p59.94 clip on a card running 525i.
    SetUpCard(kPixel2vuy, kFormat525i, 20);
    PlaybackClipSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.rate = QOVTimeBase(60000, 1001);
    spec.fieldOrder = 0;
    spec.frames = 3;
    MakeClip(spec);
    ASSERT_EQ(OpenEngine(), STREAMS_OK);
    EXPECT_EQ(m_engine->GetDeviceVideoFormat(), 14);
    PlayToEnd();
    Finish();
    EXPECT_EQ(CodesOf(Air()), Range(1000, 1002));
}

TEST_F(PlaybackEngine, SeekAndStepClampToTheMedia) {
    Standard();
    Show(kCommandGoTo, 5);
    EXPECT_EQ(StatusFrame(), 5);
    Show(kCommandGoToRelative, 1);
    EXPECT_EQ(StatusFrame(), 6);
    Show(kCommandGoToRelative, -3);
    Show(kCommandGoToRelative, -10);  // from 3: the first frame
    EXPECT_EQ(StatusFrame(), 0);
    Show(kCommandGoTo, 50);  // beyond the last: the last
    EXPECT_EQ(StatusFrame(), 11);
    // Steps sent before the first is shown add up.
    ASSERT_EQ(Command(kCommandGoTo, 4), STREAMS_OK);
    ASSERT_EQ(Command(kCommandGoToRelative, 2), STREAMS_OK);
    ASSERT_EQ(Command(kCommandGoToRelative, 2), STREAMS_OK);
    EXPECT_EQ(StatusFrame(), 8);
    ASSERT_TRUE(WaitFor([this] { return Air().size() >= 5 && Processed() >= 6; }, 5000));
    EXPECT_FALSE(Playing());
    Finish();
    const std::vector<int64_t> codes = CodesOf(Air());
    ASSERT_GE(codes.size(), 6u);
    EXPECT_EQ(std::vector<int64_t>(codes.begin(), codes.begin() + 5),
              (std::vector<int64_t>{1005, 1006, 1003, 1000, 1011}));
    EXPECT_EQ(codes.back(), 1008);
}

TEST_F(PlaybackEngine, SpeedsReadTheFramesTheirStepsLandOn) {
    struct Case {
        const char* what;
        int64_t seek;  // -1: none
        int64_t speed;
        std::vector<int64_t> codes;
    };
    const Case cases[] = {
        {"double speed", -1, 200, {1000, 1002, 1004, 1006, 1008, 1010, 1011}},
        // The still of the seek, then back to the clip's first frame.
        {"reverse", 11, -100, Range(1011, 1000, -1)},
        // Half speed sends every frame twice.
        {"half speed", 8, 50, {1008, 1009, 1009, 1010, 1010, 1011, 1011}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Standard();
        if (c.seek >= 0) Show(kCommandGoTo, c.seek);
        PlayToEnd(kCommandPlay, c.speed);
        Finish();
        const std::vector<AirFrame> air = Air();
        EXPECT_EQ(CodesOf(air), c.codes);
        // Repeats of a seek's still while play starts do not count.
        const PlayedRun run = RunBetween(air, c.codes[c.seek >= 0 ? 1 : 0], c.codes.back());
        EXPECT_EQ(run.repeats, 0);
        for (const AirFrame& f : air) {
            // Sound only at normal speed.
            if (!f.repeat) {
                EXPECT_TRUE(std::all_of(f.audio.begin(), f.audio.end(), [](uint8_t b) { return b == 0; }));
            }
        }
    }
}

TEST_F(PlaybackEngine, PlayRangeAndLoop) {
    struct Case {
        const char* what;
        int64_t seek;
        int command;
        bool loop;
        size_t take;  // 0: until play ends
        std::vector<int64_t> codes;
    };
    const std::vector<int64_t> inOut = Range(1003, 1006);
    const Case cases[] = {
        // Play range from outside it shows the in point first.
        {"in through out", -1, kCommandPlayFrom, false, 0, inOut},
        {"range from the out point starts at in", 6, kCommandPlayFrom, false, 0, Concat({1006}, inOut)},
        {"looping range", 6, kCommandPlayFrom, true, 10, Concat(Concat({1006}, inOut), {1003, 1004, 1005, 1006, 1003})},
        {"looping clip from its last frame", 10, kCommandPlay, true, 6, {1010, 1011, 1000, 1001, 1002, 1003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Standard();
        SetRange(3, 6, c.loop);
        if (c.seek >= 0) Show(kCommandGoTo, c.seek);
        if (c.take == 0) {
            PlayToEnd(c.command);
        } else {
            ASSERT_EQ(Command(c.command), STREAMS_OK);
            ASSERT_TRUE(WaitFor([&] { return CodesOf(Air()).size() >= c.take; }));
            EXPECT_TRUE(Playing()) << "a loop does not end";
            ASSERT_EQ(Command(kCommandStop), STREAMS_OK);
            EXPECT_FALSE(Playing());
        }
        Finish();
        std::vector<int64_t> codes = CodesOf(Air());
        if (c.take > 0) {
            ASSERT_GE(codes.size(), c.take);
            codes.resize(c.take);
        }
        EXPECT_EQ(codes, c.codes);
    }
}

TEST_F(PlaybackEngine, PauseKeepsTheFrameOnAirAndResumeGoesOnFromIt) {
    PlaybackClipSpec spec;
    spec.frames = 60;
    Standard(spec, 400);
    ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitFor([this] { return StatusFrame() >= 8; }));
    ASSERT_EQ(Command(kCommandPause), STREAMS_OK);
    EXPECT_FALSE(Playing());
    const int64_t paused = StatusFrame();
    ASSERT_LT(paused, 59) << "play ended before the pause";
    // Still there a while later (four frames): the card repeats it.
    const uint32_t processed = Processed();
    QOVTime::SleepMilliseconds(150);
    EXPECT_EQ(StatusFrame(), paused);
    EXPECT_EQ(Processed(), processed) << "nothing new went on air while paused";
    PlayToEnd();
    Finish();
    const std::vector<AirFrame> air = Air();
    // Every frame once: none lost to the frames the card had queued, none
    // shown twice.
    EXPECT_EQ(CodesOf(air), Range(1000, 1059));
    const PlayedRun before = RunBetween(air, 1000, 1000 + paused);
    EXPECT_EQ(before.repeats, 0);
    const PlayedRun after = RunBetween(air, 1000 + paused + 1, 1059);
    EXPECT_EQ(after.repeats, 0);
    EXPECT_GT(RunBetween(air, 1000, 1059).repeats, 0) << "the paused frame was repeated by the card";
}

TEST_F(PlaybackEngine, ReversePlayEndsAtTheClipsFirstFrame) {
    Standard();
    // The clip's frames are numbered from 100 (a media in of 100).
    SetRange(-1, -1, false, 100, 111);
    Show(kCommandGoTo, 104);
    PlayToEnd(kCommandPlay, -100);
    EXPECT_EQ(StatusFrame(), 100);
    Finish();
    EXPECT_EQ(CodesOf(Air()), (std::vector<int64_t>{1004, 1003, 1002, 1001, 1000}));
}

TEST_F(PlaybackEngine, UnreadableFramesGoOutBlackAndPlayEndsCleanly) {
    PlaybackClipSpec spec;
    spec.oddFrames = {4};    // in a format nothing decodes
    spec.shortFrames = {7};  // half a picture
    Standard(spec);
    // Media out beyond the frames the file holds.
    SetRange(-1, -1, false, 0, 14);
    PlayToEnd();
    EXPECT_EQ(StatusFrame(), 14);
    StreamsDataFrameworkStatus status;
    m_engine->Query(&status);
    EXPECT_EQ(status.GetType64(StreamsDataFrameworkStatus::ReadErrors), 5) << "frames that went out black";
    Finish();
    const std::vector<AirFrame> air = Air();
    EXPECT_EQ(CodesOf(air),
              (std::vector<int64_t>{1000, 1001, 1002, 1003, 0, 1005, 1006, 0, 1008, 1009, 1010, 1011, 0, 0, 0}));
    const PlayedRun run = RunBetween(air, 1000, 1011);
    EXPECT_EQ(run.repeats, 0);
    int inside = 0;
    int beyond = 0;
    const int64_t insideFrames[] = {4, 7};
    for (const AirFrame& f : air) {
        if (f.repeat) continue;
        ASSERT_EQ(f.video.size() % 1440, 0u);
        const bool silent = std::all_of(f.audio.begin(), f.audio.end(), [](uint8_t b) { return b == 0; });
        if (f.code == 0 && inside < 2) {
            // A black frame keeps its sound and its timecode.
            EXPECT_FALSE(silent);
            EXPECT_EQ(Rp188Text(f.rp188, 30),
                      TimecodeText(uint32_t(108000 + insideFrames[inside]), 30000, 1001, false));
            ++inside;
        } else if (f.code == 0) {
            EXPECT_TRUE(silent) << "no sound beyond the file's";
            EXPECT_EQ(Rp188Text(f.rp188, 30), TimecodeText(uint32_t(108012 + beyond), 30000, 1001, false));
            ++beyond;
        }
        if (f.code == 0) {
            // Studio black: Y 16, Cb and Cr 128 throughout.
            for (size_t i = 0; i < f.video.size(); i += 2) {
                ASSERT_EQ(f.video[i], 128) << i;
                ASSERT_EQ(f.video[i + 1], 16) << i;
            }
        }
    }
    EXPECT_EQ(beyond, 3);
}

TEST_F(PlaybackEngine, CompressedFramesAreDecodedToTheFormatClosestToTheCard) {
    struct Case {
        const char* what;
        uint32_t codec;
        std::vector<uint32_t> targets;
        int card;
        uint32_t asked;
    };
    const Case cases[] = {
        {"the card's own", StreamsFourccCode("avc1"),
         {StreamsFourccCode("BGRA"), StreamsFourccCode("v210"), StreamsFourccCode("2vuy")}, kPixelV210,
         StreamsFourccCode("v210")},
        {"converted afterwards", StreamsFourccCode("avc1"), {StreamsFourccCode("BGRA")}, kPixel2vuy,
         StreamsFourccCode("BGRA")},
        {"4444 by the table", StreamsFourccCode("ap4h"), {StreamsFourccCode("BGRA"), StreamsFourccCode("R10k")},
         kPixelV210, StreamsFourccCode("R10k")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        FakeDecoderScope decoders;
        decoders.Add({c.codec, c.targets, {1003}});
        StreamsPack pack;
        ASSERT_EQ(pack.Open(), STREAMS_OK);
        SetUpCard(c.card, kFormat525i, 40);
        PlaybackClipSpec spec;
        spec.fourcc = c.codec;
        spec.frames = 6;
        MakeClip(spec);
        ASSERT_EQ(OpenEngine(nullptr, &pack), STREAMS_OK);
        EXPECT_EQ(m_engine->GetDevicePixelFormat(), c.card) << "a compressed clip keeps the card's format";
        PlayToEnd();
        StreamsDataFrameworkStatus status;
        m_engine->Query(&status);
        EXPECT_EQ(status.GetType64(StreamsDataFrameworkStatus::ReadErrors), 1) << "the frame that did not decode";
        Finish();
        const std::vector<AirFrame> air = Air();
        // Frame 3 does not decode: black, never the compressed bytes.
        EXPECT_EQ(CodesOf(air), (std::vector<int64_t>{1000, 1001, 1002, 0, 1004, 1005}));
        for (const AirFrame& f : air) EXPECT_EQ(int(f.pixelFormat), c.card);
        const std::vector<uint32_t> asked = decoders.Asked();
        ASSERT_EQ(asked.size(), 6u);
        for (uint32_t a : asked) EXPECT_EQ(a, c.asked);
        m_engine.reset();
        pack.Close();
    }
}

TEST_F(PlaybackEngine, WithoutADecoderACompressedClipPlaysBlack) {
    FakeDecoderScope decoders;  // none registered
    StreamsPack pack;
    ASSERT_EQ(pack.Open(), STREAMS_OK);
    SetUpCard(kPixel2vuy, kFormat525i, 20);
    PlaybackClipSpec spec;
    spec.fourcc = StreamsFourccCode("avc1");
    spec.frames = 3;
    MakeClip(spec);
    ASSERT_EQ(OpenEngine(nullptr, &pack), STREAMS_OK);
    PlayToEnd();
    StreamsDataFrameworkStatus status;
    m_engine->Query(&status);
    EXPECT_EQ(status.GetType64(StreamsDataFrameworkStatus::ReadErrors), 3);
    Finish();
    EXPECT_EQ(CodesOf(Air()), (std::vector<int64_t>{0, 0, 0}));
    m_engine.reset();
}

TEST_F(PlaybackEngine, ScreenGetsPreviewsOfTheFramesOnAir) {
    struct Case {
        int width, height;
        int wantWidth, wantHeight;
        bool readable;
    };
    const Case cases[] = {
        {720, 486, 720, 486, true},  // converted only
        {320, 240, 320, 216, false},  // fitted to the picture's shape
        {400, 486, 400, 270, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Restart();
        FakeScreen screen(c.width, c.height);
        SetUpCard(kPixel2vuy, kFormat525i, 0);
        PlaybackClipSpec spec;
        spec.frames = 30;
        MakeClip(spec);
        ASSERT_EQ(OpenEngine(&screen), STREAMS_OK);
        PlayToEnd();
        ASSERT_TRUE(WaitFor([&] { return !screen.Previews().empty(); }));
        m_engine->Close();
        const std::vector<FakeScreen::Shown> shown = screen.Previews();
        ASSERT_FALSE(shown.empty());
        int64_t previous = -1;
        for (const FakeScreen::Shown& s : shown) {
            EXPECT_EQ(s.fourcc, StreamsFourccCode("BGRA"));
            EXPECT_EQ(s.width, c.wantWidth);
            EXPECT_EQ(s.height, c.wantHeight);
            if (c.readable) {
                EXPECT_GE(s.code, 1000);
                EXPECT_LE(s.code, 1029);
                EXPECT_GT(s.code, previous) << "the screen follows the card";
                previous = s.code;
            }
        }
        m_engine.reset();
    }
}

TEST_F(PlaybackEngine, TimedStartLeavesTheCardPausedUntilItsTime) {
    Standard();
    const int64_t period = 1001000 / 30;  // microseconds
    const int64_t start = QOVTime::GetCounterMicroseconds() + 500000;
    ASSERT_EQ(Command(kCommandPlay, 0, 100, start), STREAMS_OK);
    EXPECT_TRUE(Playing());
    // Paused and nothing on air well into the wait, judged only when this
    // thread looked before the start time (a loaded machine may wake it
    // later).
    QOVTime::SleepMilliseconds(200);
    const uint32_t ring = sim().RingState(m_card, 0).state;
    const std::vector<int64_t> early = CodesOf(Air());
    if (QOVTime::GetCounterMicroseconds() < start) {
        EXPECT_EQ(ring, uint32_t(kRingPaused));
        EXPECT_TRUE(early.empty()) << "nothing played before the start time";
    }
    ASSERT_TRUE(WaitPlayEnded());
    Finish();
    const std::vector<AirFrame> air = Air();
    auto first = std::find_if(air.begin(), air.end(), [](const AirFrame& f) { return !f.repeat && f.code == 1000; });
    ASSERT_NE(first, air.end());
    // On air a frame period after the start time, never before it. The
    // realtime suite holds it to within a frame; on a loaded test machine
    // the card's wait for a field may take one more frame.
    const int64_t onAir = first->time / 1000;
    EXPECT_GE(onAir, start);
    EXPECT_LE(onAir, start + 3 * period);
    EXPECT_EQ(CodesOf(air), Range(1000, 1011));
}

// The output clip cued to its in point, then played between the marks: a
// play at once goes on after the still on air, a timed play (an edit's cut
// at tape in) puts the in point itself on air at its edge.
TEST_F(PlaybackEngine, ARangePlayFromTheInPointOnAir) {
    struct Case {
        const char* what;
        bool timed;
        std::vector<int64_t> codes;
    };
    const Case cases[] = {
        {"at once", false, {1003, 1004, 1005, 1006}},
        {"timed", true, {1003, 1003, 1004, 1005, 1006}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Standard();
        SetRange(3, 6, false);
        Show(kCommandGoTo, 3);
        // The screen loop has seen the still on air.
        ASSERT_TRUE(WaitFor([&] { return StatusFrame() == 3; }));
        const int64_t start = c.timed ? QOVTime::GetCounterMicroseconds() + 300000 : 0;
        ASSERT_EQ(Command(kCommandPlayFrom, 0, 100, start), STREAMS_OK);
        ASSERT_TRUE(WaitPlayEnded());
        Finish();
        EXPECT_EQ(CodesOf(Air()), c.codes);
    }
}

// A playback engine whose delayed start wakes late from every wait for the
// card's frame edge, as a thread on a loaded machine does.
class LateWakingPlayback : public EnginePlayback {
public:
    explicit LateWakingPlayback(int64_t lateUs) : m_late(lateUs) {}
    int WaitForDeviceFrame() override {
        const int waited = EnginePlayback::WaitForDeviceFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(m_late));
        return waited;
    }

private:
    int64_t m_late;
};

TEST_F(PlaybackEngine, ATimedStartWokenLateWithinAFrameGoesOnAirAtTheEdgeItAimsAt) {
    SetUpCard(kPixel2vuy, kFormat525i, 0, SimClockMode::kRealTime);
    MakeClip(PlaybackClipSpec());
    const int64_t period = 1001000 / 30;  // microseconds
    // Half a frame late at every wake: as much as sending the resume at a
    // moment of the clock would allow at best, and this test's own thread
    // still has the other half on a loaded machine.
    ASSERT_EQ(OpenEngine(nullptr, nullptr, nullptr, std::make_unique<LateWakingPlayback>(period / 2)), STREAMS_OK);
    // Start times at three places in the card's frame: the play goes on air
    // at the card's edge nearest one frame after its start time.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const size_t since = SinkRecordsNow().size();
        Show(kCommandGoTo, 0);
        // The still has gone on air: what the sink hears of from now on are
        // its repeats, then the play.
        ASSERT_NO_FATAL_FAILURE(WaitOnAir(since));
        const size_t before = SinkRecordsNow().size();
        const int64_t start = QOVTime::GetCounterMicroseconds() + 300000 + round * period / 3;
        ASSERT_EQ(Command(kCommandPlay, 0, 100, start), STREAMS_OK);
        ASSERT_TRUE(WaitFor([&] { return StatusFrame() >= 3; }, 5000));
        ASSERT_EQ(Command(kCommandPause), STREAMS_OK);
        const std::vector<SimSinkRecord> records = sim().SinkRecords(m_card, 0);
        auto first = std::find_if(records.begin() + std::ptrdiff_t(before), records.end(),
                                  [](const SimSinkRecord& r) { return !r.repeat; });
        ASSERT_NE(first, records.end()) << "the play never went on air";
        const int64_t miss = first->time / 1000 - (start + period);
        EXPECT_LE(std::abs(miss), period / 2) << "on air " << miss << " us from the edge aimed at";
    }
}

// A clip node whose every read takes longer than a frame, as a clip on a
// slow disk does; it tells whether a read was under way, or began, once
// its owner took it away from the engine.
class SlowClip : public StreamsLib {
public:
    explicit SlowClip(StreamsLib* clip) : m_clip(clip) { SetName("SlowClip"); }
    int Query(StreamsData* record) override { return m_clip->Query(record); }
    int Set(StreamsData* record) override { return m_clip->Set(record); }
    int Read(StreamsData* record) override {
        if (m_takenAway.load()) m_readsAfter.fetch_add(1);
        m_reading.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const int read = m_clip->Read(record);
        m_reads.fetch_add(1);
        m_reading.store(false);
        return read;
    }
    std::atomic<bool> m_reading{false};
    std::atomic<bool> m_takenAway{false};
    std::atomic<int> m_reads{0};
    std::atomic<int> m_readsAfter{0};

private:
    StreamsLib* m_clip;
};

// An edit to tape stops the engine and closes its clip at once: the clip
// goes while the engine still holds the card, so no read of it may be
// under way or begin once the connection is taken away.
TEST_F(PlaybackEngine, TakingTheClipAwayWaitsForTheReadUnderWay) {
    SetUpCard(kPixel2vuy, kFormat525i, 20);
    MakeClip(PlaybackClipSpec());
    SlowClip slow(m_clip.get());
    m_engine = std::make_unique<EnginePlayback>();
    m_engine->SetConnection(m_device.get(), EnginePlayback::Connection::Device);
    m_engine->SetConnection(&slow, EnginePlayback::Connection::Clip);
    ASSERT_EQ(m_engine->Open(), STREAMS_OK);
    SetRange(0, 11, true);
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "cleared" : "replaced");
        slow.m_takenAway.store(false);
        m_engine->SetConnection(&slow, EnginePlayback::Connection::Clip);
        const int before = slow.m_reads.load();
        ASSERT_EQ(Command(kCommandPlay), STREAMS_OK);
        ASSERT_TRUE(WaitFor([&] { return slow.m_reads.load() > before + 3; }, 20000));
        ASSERT_EQ(Command(kCommandStop), STREAMS_OK);
        if (clear) {
            m_engine->ClearConnection(EnginePlayback::Connection::Clip);
        } else {
            m_engine->SetConnection(m_clip.get(), EnginePlayback::Connection::Clip);
        }
        slow.m_takenAway.store(true);
        EXPECT_FALSE(slow.m_reading.load());
    }
    // Close joins the workers: a late read would have begun by now.
    EXPECT_EQ(m_engine->Close(), STREAMS_OK);
    EXPECT_EQ(slow.m_readsAfter.load(), 0);
}

TEST_F(PlaybackEngine, ANewPlayAndCloseEndAPendingTimedStart) {
    Standard();
    const int64_t later = QOVTime::GetCounterMicroseconds() + 30 * 1000000LL;
    ASSERT_EQ(Command(kCommandPlay, 0, 100, later), STREAMS_OK);
    // A play at once replaces it: its thread is joined, not left to resume
    // the card in half a minute.
    Stopwatch watch;
    PlayToEnd();
    EXPECT_LT(watch.Ms(), 10000);
    EXPECT_EQ(StatusFrame(), 11);

    // Another timed play, then Close: Close does not wait for the time.
    ASSERT_EQ(Command(kCommandPlay, 0, 100, later), STREAMS_OK);
    Stopwatch closing;
    EXPECT_EQ(m_engine->Close(), STREAMS_OK);
    EXPECT_LT(closing.Ms(), 2000);
    // The engine's threads are gone: what they used may go now.
    m_clip.reset();
    m_engine.reset();
}

}  // namespace
