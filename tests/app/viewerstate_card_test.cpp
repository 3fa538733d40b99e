// The bridge on the simulated card, driven as the viewer and transport
// drive it: modes, clip paths, the media description, record and stop.
// ffprobe and ffmpeg judge the files; the card's frame-number code
// identifies every captured frame.
#include "app/services/datasingleton.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "driver/sim/simsystem.h"
#include "formats/streamsfilemov.h"
#include "streams/factory/filefactory.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "system/mediaformat.h"
#include "card/deviceformatmap.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <QCoreApplication>
#include <QFile>
#include <QCryptographicHash>
#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kFormat525 = 2;  // framework number: 525i29.97
// The input's first frame carries this code and later ones count up from it, so code 5003 is the
// fourth frame the card was given.
constexpr uint32_t kFirstCode = 5000;
// Drop-frame counting skips two numbers in each minute except every tenth: 3600 * 30 = 108000,
// less 2 * 54 = 108, leaves 107892 frames in the first hour.
constexpr uint32_t kTimecodeStart = 107892;  // 01:00:00;00
constexpr int kChannels = 8;

// Gives an empty string if the file does not open, so a caller comparing two sums must first check
// that one is not empty, or two failures would match.
std::string md5Of(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::string();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex().toStdString();
}

// Turns a frame count into drop-frame text at 30000/1001, so 107892 becomes "01:00:00;00" and
// 107895 becomes "01:00:00;03". The returned string is a copy, made before the local buffer goes
// away.
std::string timecodeText(uint32_t count) {
    AVTimecode tc;
    av_timecode_init(&tc, AVRational{30000, 1001}, AV_TIMECODE_FLAG_DROPFRAME, 0, nullptr);
    char text[AV_TIMECODE_STR_SIZE] = {};
    return av_timecode_make_string(&tc, text, int(count));
}

// One simulated card with a coded 525 input, and a bridge drawing on a real screen widget. The
// helpers send the same commands the transport sends and hand back the bridge's answer, so a test
// can check each step or run them all through capture.
class ViewerStateCard : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        QmrDataSingleton::instance();
        SimSystem& sim = SimSystem::Get();
        // The simulator is one object for the whole process, so cards left from an earlier test
        // are cleared first.
        sim.Reset();
        // The card is added under the manual clock, and the paced clock takes over only once its
        // input is in place.
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kManual));
        SimInputConfig input = apptest::cardInput(kFormat525, kFirstCode);
        input.timecodeStart = kTimecodeStart;
        input.audioCounter = true;
        card = apptest::addInputCard(input);
        ASSERT_NE(card, 0);
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kPaced));
        screen = std::make_unique<QmrVideoScreen>();
        screen->resize(352, 240);
        // The bridge gets a plain pointer to the screen, so the screen has to exist first and
        // outlive it.
        bridge = std::make_unique<QmrViewerState>(screen.get());
        QDir().mkpath(QStringLiteral(MERROW_TEST_OUTPUT_DIR "/app"));
        // The test's own name is in the folder, so tests do not write over each other's clips.
        folder = TestOutputFolder(std::string("app/ViewerStateCard.") +
                                  testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // The bridge goes first because it points at the screen, and the simulator is reset last,
        // when no bridge is left to use its card.
        bridge.reset();
        screen.reset();
        SimSystem::Get().Reset();
    }

    // What the transport sends before it records.
    int sendMediaDescription() {
        // Size, scan mode and rate all come from the 525 format, so the description matches what
        // the card receives. The frame rate is set separately after CaptureMedia has filled in the
        // rest.
        const QOVVideoFormat format(kFormat525);
        StreamsDataMedia media = CaptureMedia(format.GetWidth(), format.GetHeight(), StreamsFourccCode("2vuy"),
                                              format.GetScanMode(), QOVAudioBase(48000, 4, kChannels, 0, 0, 1));
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, format.GetTimeBase());
        return bridge->Set(&media);
    }
    int record(int64_t frames) {
        StreamsDataControl command(StreamsDataControl::Command, kCommandRecord);
        command.SetType64(StreamsDataControl::Argument, -1);
        // The limit ends the writing at this many frames. Waiting for an exact count in capture
        // depends on it.
        command.SetType64(StreamsDataControl::Limit, frames);
        command.SetType64(StreamsDataControl::PreviewRate, 0);
        return bridge->Write(&command);
    }
    // The answer also carries a failure to close the file, so it matters even after all frames
    // were written.
    int stop() {
        StreamsDataControl command(StreamsDataControl::Command, kCommandStop);
        return bridge->Write(&command);
    }
    int64_t status(int index) {
        // A new record for each query, so a poll cannot read a value left over from the one
        // before.
        StreamsDataFrameworkStatus status;
        bridge->Query(&status);
        return status.GetType64(index);
    }
    // Records frames into path and stops; false with a test failure.
    bool capture(const std::string& path, int64_t frames) {
        // The order is the transport's: path, media description, record. Without a path the record
        // command is refused.
        EXPECT_EQ(bridge->setClipPath(QString::fromStdString(path)), STREAMS_OK);
        EXPECT_EQ(sendMediaDescription(), STREAMS_OK);
        EXPECT_EQ(record(frames), STREAMS_OK);
        // The checks here do not leave the function, so the stop below is sent even if the frames
        // never arrive and the engine is not left recording.
        const bool written = WaitUntil([&] { return status(StreamsDataFrameworkStatus::FramesWritten) == frames; }, 30000);
        EXPECT_TRUE(written) << "frames written: " << status(StreamsDataFrameworkStatus::FramesWritten);
        EXPECT_EQ(stop(), STREAMS_OK);
        return written;
    }

    SimCardId card = 0;
    std::unique_ptr<QmrVideoScreen> screen;
    std::unique_ptr<QmrViewerState> bridge;
    std::string folder;
};

}  // namespace

TEST_F(ViewerStateCard, CaptureIntoMovAsTheGuiDrivesIt) {
    // As the viewer starts: the mode, then the card.
    EXPECT_EQ(bridge->setMode(QmrViewerMode::Capture), STREAMS_REFUSED);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    EXPECT_TRUE(bridge->canCapture());
    EXPECT_TRUE(bridge->hasDeckPort());
    const std::string path = folder + "/capture.mov";
    constexpr int64_t kFrames = 30;
    ASSERT_TRUE(capture(path, kFrames));

    std::string err;
    const auto probe = Ffprobe(path, {"-show_streams", "-show_format"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    const auto streams = ProbeSections(probe, "STREAM");
    int video = 0, audio = 0;
    std::string timecode;
    for (const ProbeSection& s : streams) {
        if (s.Get("codec_type") == "video") {
            ++video;
            EXPECT_EQ(s.Get("width"), "720");
            EXPECT_EQ(s.Get("height"), "486");
            EXPECT_EQ(s.Get("r_frame_rate"), "30000/1001");
            EXPECT_EQ(s.Get("nb_frames"), std::to_string(kFrames));
            EXPECT_EQ(s.Get("codec_tag_string"), "2vuy");
        }
        if (s.Get("codec_type") == "audio") {
            ++audio;
            EXPECT_EQ(s.Get("sample_rate"), "48000");
        }
        // The tag may sit on any of the streams, so each one is asked, whatever its type.
        if (!s.Get("TAG:timecode").empty()) timecode = s.Get("TAG:timecode");
    }
    EXPECT_EQ(video, 1);
    EXPECT_GE(audio, 1);
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    // Must stop the test on a wrong count, because codes[0] is read next.
    ASSERT_EQ(codes.size(), size_t(kFrames)) << err;
    // Codes that rise by exactly one show that no frame was lost, doubled or swapped on the way to
    // the file. The first code is left open, since the input runs on before the recording starts.
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i)) << i;
    // Guards the unsigned arithmetic below, which would wrap for a code under 5000.
    ASSERT_GE(codes[0], int64_t(kFirstCode));
    // The first frame's timecode: the input's counting at that frame.
    EXPECT_EQ(timecode, timecodeText(kTimecodeStart + uint32_t(codes[0] - kFirstCode)));

    // Mode and card changes never touch the finished file.
    const std::string before = md5Of(path);
    ASSERT_FALSE(before.empty());
    bridge->setMode(QmrViewerMode::Playback);
    bridge->setMode(QmrViewerMode::Capture);
    // Choosing no board is answered as refused in capture mode, and the card can be taken again
    // straight after.
    EXPECT_EQ(bridge->setDeviceIndex(-1), STREAMS_REFUSED);
    EXPECT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    EXPECT_EQ(md5Of(path), before);
}

namespace {

// A MOV node that cannot finish its file: its close fails after the real
// one ran. Put in the factory's place for one test.
class UnfinishableMov : public StreamsFileMov {
public:
    int Close() override {
        // The real close runs first, so the file is still finished and released. Only a success is
        // turned into an error; a genuine failure keeps its own code.
        const int closed = StreamsFileMov::Close();
        return closed == STREAMS_OK ? STREAMS_FILE_ERROR : closed;
    }
};

// Swaps the class the factory makes under this name for as long as the object lives. The factory's
// table outlasts the test, so without the destructor later tests would record through the failing
// writer.
class UnfinishableMovScope {
public:
    UnfinishableMovScope() {
        EXPECT_EQ(AddStreamsFileClass("StreamsFileMov", [] { return static_cast<StreamsFile*>(new UnfinishableMov); }),
                  STREAMS_OK);
    }
    ~UnfinishableMovScope() {
        AddStreamsFileClass("StreamsFileMov", [] { return static_cast<StreamsFile*>(new StreamsFileMov); });
    }
};

}  // namespace

TEST_F(ViewerStateCard, AWriterThatCannotFinishItsFileIsAnsweredByTheStop) {
    // Has to be in place before the first record, when the bridge has its writer made.
    UnfinishableMovScope unfinishable;
    bridge->setMode(QmrViewerMode::Capture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_EQ(bridge->setClipPath(QString::fromStdString(folder + "/unfinished.mov")), STREAMS_OK);
    ASSERT_EQ(sendMediaDescription(), STREAMS_OK);
    ASSERT_EQ(record(5), STREAMS_OK);
    ASSERT_TRUE(WaitUntil([&] { return status(StreamsDataFrameworkStatus::FramesWritten) == 5; }, 30000));
    // All five frames were counted as written by now, so the stop is the only place the failure
    // can be heard.
    EXPECT_EQ(stop(), STREAMS_FILE_ERROR);
    // The next record makes a writer again.
    ASSERT_EQ(record(3), STREAMS_OK);
    // Waits for 3 where the first run ended at 5, so a count left from that run cannot pass for
    // the new one.
    ASSERT_TRUE(WaitUntil([&] { return status(StreamsDataFrameworkStatus::FramesWritten) == 3; }, 30000));
    EXPECT_EQ(stop(), STREAMS_FILE_ERROR);
}

TEST_F(ViewerStateCard, RecordWithoutPathOrIntoAMissingFolder) {
    bridge->setMode(QmrViewerMode::Capture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_EQ(sendMediaDescription(), STREAMS_OK);
    // The card and the media description are both in place, so the missing path alone causes this
    // answer.
    EXPECT_EQ(record(5), STREAMS_NOT_SUPPORTED);
    const std::string path = folder + "/missing/sub/clip.mov";
    ASSERT_EQ(bridge->setClipPath(QString::fromStdString(path)), STREAMS_OK);
    // The folder cannot be made under a file.
    QFile blocker(QString::fromStdString(folder + "/missing"));
    // A plain file now has the name the path needs as a folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Which error comes back is left open; what counts is that the record fails and leaves neither
    // a clip nor a written frame.
    EXPECT_NE(record(5), STREAMS_OK);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    EXPECT_EQ(status(StreamsDataFrameworkStatus::FramesWritten), 0);
}

TEST_F(ViewerStateCard, ABoardBeyondTheCardsAndAnUnpluggedCard) {
    // The fixture adds a single card, so only index 0 exists. Playing stays possible without a
    // card, while capture and the deck port do not.
    EXPECT_EQ(bridge->setDeviceIndex(7), STREAMS_REFUSED);
    EXPECT_FALSE(bridge->canCapture());
    EXPECT_TRUE(bridge->canPlay());
    EXPECT_FALSE(bridge->hasDeckPort());
    EXPECT_EQ(bridge->setMode(QmrViewerMode::Capture), STREAMS_REFUSED);
    EXPECT_EQ(record(5), STREAMS_NOT_SUPPORTED);

    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    // Pulled while the bridge still has it chosen. The answers to the next four calls are not
    // checked; they only have to return.
    ASSERT_TRUE(SimSystem::Get().Unplug(card));
    // Errors, no crash.
    bridge->setClipPath(QString::fromStdString(folder + "/unplugged.mov"));
    sendMediaDescription();
    record(5);
    stop();
    ASSERT_TRUE(SimSystem::Get().Replug(card));
    // Index 0 was already the choice before the card was pulled, so the bridge is first taken off
    // it and then put back. A complete capture afterwards shows that nothing from the failed
    // attempt stays behind.
    bridge->setDeviceIndex(-1);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(capture(folder + "/replugged.mov", 5));
}

namespace {

// A clip made by ffmpeg: testsrc2 in "2vuy" at a card raster and rate.
std::string makePlaybackClip(const std::string& folder, const std::string& name, const std::string& size,
                             const std::string& rate, int frames) {
    const std::string path = folder + "/" + name;
    // Overwrites an old clip of the same name. A failed ffmpeg run is reported below, but the path
    // is returned all the same.
    const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                           "testsrc2=size=" + size + ":rate=" + rate, "-frames:v",
                                           std::to_string(frames), "-field_order", "bb", "-c:v", "rawvideo",
                                           "-pix_fmt", "uyvy422", "-tag:v", "2vuy", path});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
}

}  // namespace

TEST_F(ViewerStateCard, PlaybackOnAirEqualsFfmpegAndAPathChangePlaysTheNextClip) {
    SimSystem& sim = SimSystem::Get();
    SimSinkConfig sink;
    sink.keepFrames = 200;
    ASSERT_TRUE(sim.ConfigureSink(card, 0, sink));
    constexpr int kClipFrames = 12;
    const std::string first = makePlaybackClip(folder, "ntsc.mov", "720x486", "30000/1001", kClipFrames);
    const std::string second = makePlaybackClip(folder, "pal.mov", "720x576", "25", kClipFrames);
    // Lets ffmpeg decode the clip to the same uyvy422 bytes the card sends out, so the sums can be
    // compared frame by frame.
    const auto reference = [](const std::string& path) {
        std::vector<std::string> md5;
        for (const FrameMd5& f : FfmpegFrameMd5(path, {"-map", "0:v", "-c:v", "rawvideo", "-pix_fmt", "uyvy422"}))
            md5.push_back(f.md5);
        return md5;
    };
    // Sends play, waits until enough frames went out and the engine has left the running state,
    // then looks for the clip among them. A failed ASSERT in here leaves only this lambda, not the
    // test.
    const auto play = [&](const std::vector<std::string>& expected) {
        // Frames already on air are skipped, so the second clip cannot be matched against output
        // of the first.
        const size_t before = AirFramesOf(card, 0).size();
        StreamsDataControl command(StreamsDataControl::Command, kCommandPlay);
        ASSERT_EQ(bridge->Write(&command), STREAMS_OK);
        ASSERT_TRUE(WaitUntil(
            [&] {
                sim.SyncSink(card, 0);
                return AirFramesOf(card, 0).size() >= before + expected.size() &&
                       status(StreamsDataFrameworkStatus::State) != kEngineStateRunning;
            },
            30000)) << "on air " << AirFramesOf(card, 0).size() << " state " << status(StreamsDataFrameworkStatus::State);
        const std::vector<AirFrame> air = AirFramesOf(card, 0);
        // The clip's frames go out in order, none repeated between them.
        size_t at = before;
        while (at < air.size() && Md5Hex(air[at].video.data(), air[at].video.size()) != expected[0]) ++at;
        // Keeps the loop below inside the list. If the first frame was never found, at equals
        // air.size() and adding 12 goes past the end.
        ASSERT_LE(at + expected.size(), air.size()) << "the clip's first frame never went on air";
        for (size_t n = 0; n < expected.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_FALSE(air[at + n].repeat);
            EXPECT_EQ(Md5Hex(air[at + n].video.data(), air[at + n].video.size()), expected[n]);
        }
    };

    bridge->setMode(QmrViewerMode::Playback);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(sim.SetClockMode(SimClockMode::kPaced));
    ASSERT_EQ(bridge->setClipPath(QString::fromStdString(first)), STREAMS_OK);
    play(reference(first));
    // Only the path changes here, with no new mode or card, although the raster goes from 486 to
    // 576 lines and the rate from 30000/1001 to 25.
    ASSERT_EQ(bridge->setClipPath(QString::fromStdString(second)), STREAMS_OK);
    play(reference(second));
}

TEST_F(ViewerStateCard, APlaybackPathThatDoesNotOpenLeavesNoEngineAndABlackScreen) {
    bridge->setMode(QmrViewerMode::Playback);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    // Puts a grey picture on the screen first, so that black at the end proves it was cleared and
    // not merely never drawn on. At 4 bytes a pixel, 4 pixels make a 16-byte row and 4 rows make
    // 64 bytes.
    StreamsDataVideoImage grey;
    grey.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
    grey.SetType64(StreamsDataVideoImage::Width, 4);
    grey.SetType64(StreamsDataVideoImage::Height, 4);
    grey.SetType64(StreamsDataVideoImage::RowBytes, 16);
    grey.SetType64(StreamsDataVideoImage::Size, 64);
    std::memset(grey.GetPicture(), 0x80, 64);
    ASSERT_EQ(screen->Write(&grey), STREAMS_OK);
    EXPECT_NE(bridge->setClipPath(QString::fromStdString(folder + "/no such clip.mov")), STREAMS_OK);
    StreamsDataControl play(StreamsDataControl::Command, kCommandPlay);
    // The path that failed to open left nothing to play, so the command is refused.
    EXPECT_EQ(bridge->Write(&play), STREAMS_NOT_SUPPORTED);
    // Lets any pending repaint happen before the screen is grabbed.
    QCoreApplication::processEvents();
    const QImage shown = screen->grab().toImage();
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(0, 0, 0));
}

TEST_F(ViewerStateCard, TheSecondCardCapturesItsOwnCodes) {
    SimSystem& sim = SimSystem::Get();
    ASSERT_TRUE(sim.SetClockMode(SimClockMode::kManual));
    const SimCardId second = sim.AddCard("crest");
    ASSERT_NE(second, 0);
    // Far above the first card's 5000, which would need 85000 frames to get here, so the codes in
    // the file tell which card was recorded.
    constexpr uint32_t kSecondCode = 90000;
    SimInputConfig input;
    input.format = uint32_t(QOVVideoFormatJux2::ToCard(kFormat525));
    input.firstFrame = kSecondCode;
    ASSERT_TRUE(sim.SetInput(second, 1, input));
    ASSERT_TRUE(sim.SetClockMode(SimClockMode::kPaced));

    bridge->setMode(QmrViewerMode::Capture);
    // The first card is chosen before the second on purpose: the bridge has to move between cards
    // while it stays in capture mode.
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_EQ(bridge->setDeviceIndex(1), STREAMS_OK);
    const std::string path = folder + "/second.mov";
    ASSERT_TRUE(capture(path, 10));
    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_EQ(codes.size(), 10u) << err;
    EXPECT_GE(codes[0], int64_t(kSecondCode));
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i));
}
