// The transport's crash record through the real bridge on the simulated
// card: the file ffprobe reads, the card's frame codes in it, Overwrite and
// Cancel, and the starts the bridge refuses.
#include "app/capture/capturesettingsstore.h"
#include "app/guipaths.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/viewer/transport.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "card/deviceformatmap.h"
#include "driver/sim/simsystem.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/qovtime.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/app/support/packencoders.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/support/mediaprobe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace K = QMR::CaptureKey;

constexpr int kFormat525 = 2;  // 525i29.97
constexpr uint32_t kFirstCode = 7000;
constexpr int kChannels = 8;
constexpr int64_t kFrames = 20;

std::string md5Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::string();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex().toStdString();
}

class TransportCard : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        QSettings().clear();
        QmrDataSingleton::setCapturing(false);
        SimSystem& sim = SimSystem::Get();
        sim.Reset();
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kManual));
        SimInputConfig input = apptest::cardInput(kFormat525, kFirstCode);
        input.audioCounter = true;
        card = apptest::addInputCard(input);
        ASSERT_NE(card, 0);
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kPaced));
        folder = apptest::currentTestFolder("app/TransportCard");
        ASSERT_TRUE(QDir().mkpath(folder));
        QSettings().setValue("prefs/capture_path", folder);
        store(K::FullClipName, "crash.mov");
        store(K::AudioChannelCount, kChannels);
        screen = std::make_unique<QmrVideoScreen>();
        screen->resize(352, 240);
        bridge = std::make_unique<QmrViewerState>(screen.get());
        bridge->setMode(QmrViewerMode::Capture);
        transport = std::make_unique<QmrTransport>(nullptr, bridge.get());
        answer(QMessageBox::Save);
    }
    void TearDown() override {
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        // The viewer's order: the bridge (and its engines) before the transport.
        bridge.reset();
        transport.reset();
        screen.reset();
        QmrDataSingleton::setCapturing(false);
        SimSystem::Get().Reset();
    }
    static void store(const char* key, const QVariant& value) {
        QSettings().setValue(QMR::CaptureSettingsStore::captureKey(key), value);
    }
    void answer(QMessageBox::StandardButton button) {
        QmrPrompt::setResponder([this, button](const QmrPrompt::Question& question) {
            questions.push_back(question);
            return button;
        });
    }
    int64_t written() {
        StreamsDataFrameworkStatus status;
        bridge->Query(&status);
        return status.GetType64(StreamsDataFrameworkStatus::FramesWritten);
    }
    int64_t engineState() {
        StreamsDataFrameworkStatus status;
        bridge->Query(&status);
        return status.GetType64(StreamsDataFrameworkStatus::State);
    }
    // What the viewer's stop does for a crash record.
    void stop() {
        StreamsDataControl command(StreamsDataControl::Command, kCommandStop);
        EXPECT_EQ(bridge->Write(&command), STREAMS_OK);
        QmrDataSingleton::setCapturing(false);
    }
    // A crash record of at least kFrames frames, stopped.
    bool crashRecord() {
        QSignalSpy started(transport.get(), &QmrTransport::captureStarted);
        transport->crashRecord();
        if (started.count() != 1) return false;
        const bool enough = WaitUntil([&] { return written() >= kFrames; }, 30000);
        stop();
        return enough;
    }

    SimCardId card = 0;
    QString folder;
    std::unique_ptr<QmrVideoScreen> screen;
    std::unique_ptr<QmrViewerState> bridge;
    std::unique_ptr<QmrTransport> transport;
    std::vector<QmrPrompt::Question> questions;
};

}  // namespace

TEST_F(TransportCard, CrashRecordWritesWhatFfprobeReads) {
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(crashRecord());
    EXPECT_TRUE(questions.empty());
    const QString path = QDir(folder).filePath("crash.mov");
    EXPECT_EQ(transport->lastRecordPath(), path);

    std::string err;
    const auto probe = Ffprobe(path.toStdString(), {"-show_streams", "-show_format"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    int video = 0;
    int channels = 0;
    int captions = 0;
    std::string timecode;
    int64_t frames = 0;
    for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
        if (s.Get("codec_type") == "subtitle") ++captions;
        if (s.Get("codec_type") == "video") {
            ++video;
            EXPECT_EQ(s.Get("width"), "720");
            EXPECT_EQ(s.Get("height"), "486");
            EXPECT_EQ(s.Get("r_frame_rate"), "30000/1001");
            EXPECT_EQ(s.Get("codec_tag_string"), "2vuy");
            frames = std::stoll(s.Get("nb_frames"));
        }
        if (s.Get("codec_type") == "audio") {
            EXPECT_EQ(s.Get("sample_rate"), "48000");
            channels += std::stoi(s.Get("channels"));
        }
        if (!s.Get("TAG:timecode").empty()) timecode = s.Get("TAG:timecode");
    }
    EXPECT_EQ(video, 1);
    EXPECT_EQ(captions, 0) << "no caption track without ancillary capture";
    EXPECT_EQ(channels, kChannels);
    EXPECT_FALSE(timecode.empty());
    EXPECT_GE(frames, kFrames);
    const std::vector<int64_t> codes = FileFrameCodes(path.toStdString(), &err);
    ASSERT_EQ(int64_t(codes.size()), frames) << err;
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i)) << i;

    // Cancel leaves the take alone; Overwrite writes a new one.
    const std::string before = md5Of(path);
    answer(QMessageBox::Cancel);
    QSignalSpy started(transport.get(), &QmrTransport::captureStarted);
    transport->crashRecord();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "File Already Exists");
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(md5Of(path), before);
    answer(QMessageBox::Save);
    ASSERT_TRUE(crashRecord());
    EXPECT_NE(md5Of(path), before);
}

TEST_F(TransportCard, RefusedStartsLeaveTheGuiIdle) {
    // No card.
    QSignalSpy started(transport.get(), &QmrTransport::captureStarted);
    transport->crashRecord();
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Capture error");
    EXPECT_EQ(questions[0].text, "The card is not available.") << questions[0].text.toStdString();

    // A folder where the file should go: the writer cannot make it.
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(QDir(folder).mkpath("crash.mov"));
    questions.clear();
    transport->crashRecord();
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_TRUE(bridge->currentClipPath().isEmpty());
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "File Already Exists");
    EXPECT_EQ(questions[1].title, "Capture error");
    EXPECT_TRUE(questions[1].text.contains(QDir(folder).filePath("crash.mov"))) << questions[1].text.toStdString();
    transport->timerTick();
    EXPECT_EQ(transport->recordIconShown(), 0);
}

// A DPX take as the capture page stores it, picture only: ten-bit RGB
// frame files in the sequence folder. A take of 20 overwritten by one of 10
// reads back as the second take: the old take's tail is gone, and FFmpeg
// finds the card's frame codes in every frame file, in a row, as many as
// the engine wrote. (A crash record has no frame limit: each take is
// stopped once it holds its frames, and the paced card's frames still in
// the write pool then are written too.)
TEST_F(TransportCard, DpxTakeOverwrittenByAShorterOne) {
    const QString sequence = QDir(folder).filePath("shot");
    store(K::FileType, "DPX File");
    store(K::FileExt, "dpx");
    store(K::CapturePathSeq, sequence + "/");
    store(K::FullClipName, "shot.dpx");
    store(K::VideoFormatFcc, StreamsFourccCode("R10k"));
    store(K::AudioChannelCount, 0);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);

    std::vector<int64_t> takes;
    for (const int64_t frames : {20, 10}) {
        SCOPED_TRACE(frames);
        questions.clear();
        QSignalSpy started(transport.get(), &QmrTransport::captureStarted);
        transport->crashRecord();
        ASSERT_EQ(started.count(), 1) << (questions.empty() ? std::string() : questions.back().text.toStdString());
        EXPECT_EQ(questions.size(), takes.empty() ? 0u : 1u) << "the overwrite question";
        ASSERT_TRUE(WaitUntil([&] { return written() >= frames; }, 30000))
            << "written " << written() << ", engine state " << engineState();
        stop();
        const int64_t take = written();
        takes.push_back(take);
        EXPECT_EQ(QMR::sequenceFrameFiles(sequence, "shot", 8, "dpx").size(), take);
        std::string err;
        const std::vector<int64_t> codes =
            FileFrameCodes(QDir(sequence).filePath("shot%08d.dpx").toStdString(), &err);
        ASSERT_EQ(int64_t(codes.size()), take) << err;
        for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i)) << i;
    }
    ASSERT_LT(takes[1], takes[0]) << "the second take must be the shorter for its tail to matter";
    EXPECT_EQ(transport->lastRecordPath(), QDir(sequence).filePath("shot.dpx"));
}

// A squeezed codec capture as the capture page stores "dvh6" at
// 1080i29.97, ancillary capture on: the card's channel set up again for
// the squeeze, the 1280-wide DV picture in the file; the streams ffprobe
// reads (0: none) and how many are captions.
class TransportDv : public TransportCard {
protected:
    void captureDv(int* captions) {
        *captions = -1;
        SimSystem& sim = SimSystem::Get();
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kManual));
        SimInputConfig input;
        input.format = uint32_t(QOVVideoFormatJux2::ToCard(kFormat1080i));
        input.firstFrame = kFirstCode;
        input.anc.enabled = true;
        ASSERT_TRUE(sim.SetInput(card, 1, input));
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kPaced));
        const uint32_t dvh6 = StreamsFourccCode("dvh6");
        const std::vector<int64_t> encoders = apptest::packEncoders(dvh6);
        const int64_t encoder = encoders.empty() ? -1 : encoders.front();
        ASSERT_GE(encoder, 0) << "no encoder of dvh6 in the pack";
        store(K::FullClipName, "dv.mov");
        store(K::VideoFormatFcc, dvh6);
        store(K::VideoFormatCodecNum, qlonglong(encoder));
        store(K::VideoFormatCodecFlag, "x=1280;y=1080;xprime=1920;yprime=1080");
        store(K::CaptureAnc, 2);
        ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
        ASSERT_TRUE(crashRecord()) << (questions.empty() ? std::string() : questions.back().text.toStdString())
                                   << " written " << written() << ", engine state " << engineState();
        std::string err;
        const auto streams = ProbeSections(
            Ffprobe(QDir(folder).filePath("dv.mov").toStdString(), {"-show_streams"}, &err), "STREAM");
        ASSERT_FALSE(streams.empty()) << err;
        int video = 0;
        *captions = 0;
        for (const ProbeSection& s : streams) {
            if (s.Get("codec_type") == "video") {
                ++video;
                EXPECT_EQ(s.Get("codec_tag_string"), "dvh6");
                EXPECT_EQ(s.Get("width"), "1280");
                EXPECT_EQ(s.Get("height"), "1080");
            }
            if (s.Get("codec_type") == "subtitle") {
                ++*captions;
                EXPECT_EQ(s.Get("codec_name"), "eia_608");
            }
        }
        EXPECT_EQ(video, 1);
    }
    static constexpr int kFormat1080i = 17;
};

TEST_F(TransportDv, SqueezedDvCaptureWritesTheSqueezedPicture) {
    int captions = 0;
    captureDv(&captions);
}

// The caption track of an ancillary capture: the clip writes each frame's
// ancillary record, one caption sample per picture. The card carries no
// caption bytes into the capture (its input's ancillary data holds none),
// so every sample reads "no caption": this judges the track and its
// samples, not caption text.
TEST_F(TransportDv, CaptionTrackHoldsANoCaptionSamplePerPictureAsTheCardCarriesNoCaptionBytes) {
    int captions = 0;
    captureDv(&captions);
    ASSERT_EQ(captions, 1);
    const std::string path = QDir(folder).filePath("dv.mov").toStdString();
    std::string err;
    std::string pictures, samples;
    for (const ProbeSection& s : ProbeSections(Ffprobe(path, {"-show_streams", "-count_packets"}, &err), "STREAM")) {
        if (s.Get("codec_type") == "video") pictures = s.Get("nb_read_packets");
        if (s.Get("codec_type") == "subtitle") samples = s.Get("nb_read_packets");
    }
    ASSERT_FALSE(pictures.empty()) << err;
    EXPECT_EQ(samples, pictures);
    const std::vector<uint8_t> noCaption = {0xFC, 0x80, 0x80, 0xFD, 0x80, 0x80};
    const auto packets = ProbePacketData(path, "s:0", &err);
    ASSERT_EQ(std::to_string(packets.size()), pictures) << err;
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i], noCaption) << "sample " << i;
}
