// Starting a capture without a window, on the recording bridge: the clip
// path chosen from the stored name, the records a card capture and a batch
// send, what a refusal leaves behind, and the codec list kept across two
// preferences and put back once.
#include "app/viewer/capturestart.h"

#include "app/capture/capturesettingsstore.h"
#include "app/guipaths.h"
#include "app/services/datasingleton.h"
#include "app/uistrings.h"
#include "streams/clip/streamspack.h"
#include "streams/core/streamsresult.h"
#include "streams/records/datadevice.h"
#include "streams/records/datamedia.h"
#include "streams/records/datapack.h"
#include "streams/values/fourcc.h"
#include "streams/values/metadata.h"
#include "system/mediaformat.h"
#include "system/mediaformat_audio.h"
#include "tests/app/support/packencoders.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/recordingbridge.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace K = QMR::CaptureKey;

// One index serves both ends of the checks: the device is primed with it, and QOVVideoFormat built
// from it gives the expected time base.
constexpr int kFormat1080i2997 = 17;

// Goes through the same default QSettings and key mapping as the capture settings, so a value has
// to be stored before readSettings() is called to show up in its result.
void store(const char* key, const QVariant& value) {
    QSettings().setValue(QMR::CaptureSettingsStore::captureKey(key), value);
}

// The zero fill makes the buffer a valid empty string before GetText runs. Its 64 bytes bound the
// text, ample for the two-character names used here.
std::string metadataItem(StreamsData* media, int item) {
    StreamsMetadata metadata;
    media->QueryTypeMetadata(StreamsDataMedia::Metadata, metadata);
    char text[64] = {};
    metadata.GetText(text, sizeof text, item);
    return text;
}

// Queries the shared codec pack into a local one and reads a single indexed entry. The preset -1
// survives when there is no entry at that index, so a test must not store -1 as a real value.
int64_t packPreference(int field, int index) {
    StreamsDataPack now;
    QmrDataSingleton::codecPack()->Query(&now);
    int64_t value = -1;
    now.QueryType64N(field, value, index);
    return value;
}

// Gives each test empty settings, a temporary capture folder and a bridge with a 1080i device.
// QSettings and the codec pack live outside the fixture, so they are reset by hand.
class CaptureStart : public testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        ASSERT_TRUE(m_dir.isValid());
        QSettings().setValue("prefs/capture_path", m_dir.path());
        // This extension completes a default name: a clip name of three blanks becomes the default
        // file name plus ".mov".
        store(K::FileExt, "mov");
        m_bridge.setCapabilityBytes(true, true, true);
        // Index 0 stands for a present card; the refusal test switches to -1 to get the no-card
        // text.
        m_bridge.setDeviceIndex(0);
        StreamsDataDevice device;
        device.SetType64(StreamsDataDevice::VideoFormat, kFormat1080i2997);
        // No test stores a frame size or rate, so the 1920 by 1080 and the time base expected of a
        // card capture have to come from this primed format.
        m_bridge.prime(&device);
    }
    void TearDown() override {
        // An empty pack replaces whatever a test left in the singleton, which would otherwise
        // carry over into the next test.
        StreamsDataPack none;
        QmrDataSingleton::setCodecSettings(&none);
        QSettings().clear();
    }

    QTemporaryDir m_dir;
    apptest::RecordingBridge m_bridge;
};

TEST_F(CaptureStart, TheClipPathComesFromTheStoredName) {
    struct Row {
        const char* name;
        QString path;  // empty: refused
    };
    // Paths are compared as strings, so the expected folder is brought to its absolute form first.
    const QString folder = QDir(m_dir.path()).absolutePath();
    const Row rows[] = {
        {"take one.mov", folder + "/take one.mov"},
        {"   ", folder + "/" + QMR::uiStrings["capture_default_file_name"] + ".mov"},
        {"a/b.mov", QString()},
        {"line\nbreak.mov", QString()},
    };
    for (const Row& row : rows) {
        store(K::FullClipName, row.name);
        const QMR::CaptureSettings settings = QmrCaptureStart::readSettings();
        // Declared inside the loop so that the text of one refused row cannot satisfy the check of
        // the next.
        QString problem;
        EXPECT_EQ(QmrCaptureStart::checkedClipPath(settings, &problem), row.path) << row.name;
        // Exactly one of path and problem may be filled: an accepted name leaves no text, and a
        // refused one must explain itself.
        EXPECT_EQ(problem.isEmpty(), !row.path.isEmpty()) << row.name << ": " << problem.toStdString();
        if (row.path.isEmpty()) {
            EXPECT_TRUE(problem.contains(QString::fromUtf8(row.name))) << problem.toStdString();
        }
    }
    // Settings the capture page never writes are refused before the name.
    store(K::FullClipName, "a/b.mov");
    // The name is still the refused "a/b.mov", so two faults are present at once. Finding the
    // channel count's key in the text shows which check came first.
    store(K::AudioChannelCount, 17);
    QString problem;
    EXPECT_TRUE(QmrCaptureStart::checkedClipPath(QmrCaptureStart::readSettings(), &problem).isEmpty());
    EXPECT_TRUE(problem.contains(QLatin1String(K::AudioChannelCount))) << problem.toStdString();
}

TEST_F(CaptureStart, ACardCaptureSendsTheClipAndItsDescription) {
    store(K::FullClipName, "take one.mov");
    store(K::VideoFormatFcc, qlonglong(StreamsFourccCode("2vuy")));
    store(K::AudioFormatFcc, qlonglong(StreamsFourccCode("twos")));
    store(K::AudioChannelCount, 2);
    store(K::ReelName, "R7");
    store(K::TakeName, "T2");
    store(K::SceneName, "S9");
    const QMR::CaptureSettings settings = QmrCaptureStart::readSettings();
    const QString path = m_dir.filePath("take one.mov");
    QmrCaptureStart start(&m_bridge);
    // An empty string means success; any other text is the reason for the refusal.
    EXPECT_EQ(start.sendCaptureRecords(settings, path), QString());
    EXPECT_EQ(m_bridge.currentClipPath(), path);
    EXPECT_TRUE(m_bridge.callsOf("Set", "StreamsDataDevice").empty()) << "a pixel format leaves the card as it is";
    const auto media = m_bridge.callsOf("Set", "StreamsDataMedia");
    // Stops the test here if the count is wrong, since media[0] is read next. The raw pointer
    // taken from it is valid only while media holds the record.
    ASSERT_EQ(media.size(), 1u);
    StreamsData* m = media[0].record.get();
    EXPECT_EQ(m->GetType64(StreamsDataMedia::Width), 1920);
    EXPECT_EQ(m->GetType64(StreamsDataMedia::Height), 1080);
    EXPECT_EQ(m->GetTypeTimeBase(StreamsDataMedia::FrameRate), QOVVideoFormat(kFormat1080i2997).GetTimeBase());
    EXPECT_EQ(metadataItem(m, StreamsMetadata::kReel), "R7");
    EXPECT_EQ(metadataItem(m, StreamsMetadata::kTake), "T2");
    EXPECT_EQ(metadataItem(m, StreamsMetadata::kScene), "S9");
}

// A refused record leaves no clip selected; without a card the text says so.
TEST_F(CaptureStart, ARefusalLeavesNoClipSelected) {
    store(K::FullClipName, "take one.mov");
    const QMR::CaptureSettings settings = QmrCaptureStart::readSettings();
    const QString path = m_dir.filePath("take one.mov");
    {
        // The result is primed before the send, and the message must carry its number so the cause
        // can be told from the text.
        m_bridge.primeResult("Set", "StreamsDataMedia", STREAMS_REFUSED);
        QmrCaptureStart start(&m_bridge);
        const QString refused = start.sendCaptureRecords(settings, path);
        EXPECT_TRUE(refused.contains(QString::number(STREAMS_REFUSED))) << refused.toStdString();
        EXPECT_EQ(m_bridge.currentClipPath(), QString());
    }
    {
        // The bridge keeps this index for the rest of the test, so the case without a card comes
        // last.
        m_bridge.setDeviceIndex(-1);
        QmrCaptureStart start(&m_bridge);
        EXPECT_EQ(start.sendCaptureRecords(settings, path), QmrCaptureStart::cardNotAvailable());
        EXPECT_EQ(m_bridge.currentClipPath(), QString());
    }
}

TEST_F(CaptureStart, ABatchSendsOneMediaRecordForItsRows) {
    store(K::VideoFormatFcc, qlonglong(StreamsFourccCode("2vuy")));
    store(K::AudioFormatFcc, qlonglong(StreamsFourccCode("twos")));
    store(K::AudioChannelCount, 8);
    QmrCaptureStart start(&m_bridge);
    // The rectangle carries the pixel aspect as its size: 0, 0, 10, 11 is read back below as width
    // 10 and height 11.
    start.sendBatchMedia(QmrCaptureStart::readSettings(), QOVVideoFormat(kFormat1080i2997), StreamsRect(0, 0, 10, 11),
                         1920, 1080);
    const auto media = m_bridge.callsOf("Set", "StreamsDataMedia");
    ASSERT_EQ(media.size(), 1u);
    StreamsData* m = media[0].record.get();
    EXPECT_EQ(uint32_t(m->GetType64(StreamsDataMedia::VideoFormat)), StreamsFourccCode("2vuy"));
    EXPECT_EQ(m->GetTypeAudioBase(StreamsDataMedia::Audio).GetChannels(), 8);
    EXPECT_EQ(m->GetType64(StreamsDataMedia::Frames), 0);
    EXPECT_EQ(m->GetType64(StreamsDataMedia::Timecode), 0);
    const StreamsRect aspect = m->GetTypeRect(StreamsDataMedia::PixelAspect);
    EXPECT_EQ(aspect.GetWidth(), 10);
    EXPECT_EQ(aspect.GetHeight(), 11);
    EXPECT_EQ(m->GetType64(StreamsDataMedia::Width), 1920);
}

// Two preferences before the capture ends: the list before the first is
// the one that comes back, once.
TEST_F(CaptureStart, TheCodecListBeforeTheFirstPreferenceComesBack) {
    // The two ends of this list serve as the two preferences. With a single encoder they are the
    // same value, and the restore checks still hold.
    const std::vector<int64_t> encoders = apptest::packEncoders(StreamsFourccCode("dvsd"));
    ASSERT_FALSE(encoders.empty()) << "no encoder of dvsd in the pack";
    StreamsDataPack before;
    // Codec 3 with "avc1" at index 0 marks the original list, so it can be recognised after the
    // restore.
    before.SetType64N(StreamsDataPack::Codec, 3, 0);
    before.SetType64N(StreamsDataPack::Fourcc, StreamsFourccCode("avc1"), 0);
    QmrDataSingleton::setCodecSettings(&before);

    QmrCaptureStart start(&m_bridge);
    start.preferCodec(StreamsFourccCode("dvsd"), encoders.back());
    // The later preference wins, but it must not replace the saved list. If it did, the restore
    // would bring back encoders.back() instead of 3.
    start.preferCodec(StreamsFourccCode("dvsd"), encoders.front());
    EXPECT_EQ(packPreference(StreamsDataPack::Codec, 0), encoders.front());
    start.restoreCodecs();
    EXPECT_EQ(packPreference(StreamsDataPack::Codec, 0), 3);
    EXPECT_EQ(uint32_t(packPreference(StreamsDataPack::Fourcc, 0)), StreamsFourccCode("avc1"));
    StreamsDataPack other;
    // The empty pack makes a second restore visible: if the saved list were applied again, index 0
    // would read 3 rather than the -1 of an absent entry.
    QmrDataSingleton::setCodecSettings(&other);
    start.restoreCodecs();
    EXPECT_EQ(packPreference(StreamsDataPack::Codec, 0), -1) << "restored once only";
}

}  // namespace
