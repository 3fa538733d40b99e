// Recording, logging and the deck-driven runs of the transport against the
// recording bridge and a capture store: what is sent, what is refused with
// which box, and how a run ends.
#include "app/viewer/transport.h"

#include "app/capture/capturesettingsstore.h"
#include "app/guipaths.h"
#include "app/guirecords.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/window/preferencesdialog.h"
#include "engine/enginedatamerrow.h"
#include "engine/engineedit.h"
#include "streams/clip/streamspack.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "streams/records/dataframework.h"
#include "streams/records/datamedia.h"
#include "streams/records/datapack.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "streams/values/metadata.h"
#include "tests/app/support/packencoders.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/recordingbridge.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

namespace K = QMR::CaptureKey;

// SetUp primes this as the device's video format, and the 1920x1080, 30000/1001 and "1920x1080i"
// expectations rest on it. Change it and those numbers have to change too.
constexpr int kFormat1080i2997 = 17;

// Reads a path field of a single-valued record; texts of a list's events go through eventText,
// which passes an event index as well.
QString pathOf(StreamsData* record, int index) {
    StreamsPath path;
    record->QueryTypePath(index, path);
    return QMR::fromStreamsPath(path);
}

// A text of the list's one event.
QString eventText(StreamsData* list, int index) {
    StreamsPath path;
    // The last argument is the event index. It is fixed at 0 because the transport sends lists of
    // one event here.
    list->QueryTypePathN(index, path, 0);
    return QMR::fromStreamsPath(path);
}

// The number counterpart of eventText. The value starts at 0, so a query that writes nothing reads
// as 0 and not as stray memory.
int64_t eventValue(StreamsData* list, int index) {
    int64_t value = 0;
    list->QueryType64N(index, value, 0);
    return value;
}

// Gives each test a real transport over a recording bridge, with cleared settings, a temporary
// capture folder and prompts answered in code. The transport holds a plain pointer to the bridge,
// so the bridge has to be built first and destroyed last. A test stores or primes its values,
// calls the transport and then reads the bridge's calls, the questions and the singleton's flags.
class TransportRecord : public testing::Test {
protected:
    void SetUp() override {
        // Settings and the singleton's flags belong to the process, not to the fixture, so what an
        // earlier test left is wiped before anything reads it.
        QSettings().clear();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        // A fatal failure here skips the test body but TearDown still runs, which is why TearDown
        // has to cope with a bridge and a transport that were never made.
        ASSERT_TRUE(m_dir.isValid());
        // Written straight to its key, because the capture folder is a preference and does not go
        // through the capture keys that store uses.
        QSettings().setValue("prefs/capture_path", m_dir.path());
        store(K::FullClipName, "take one.mov");
        store(K::FileExt, "mov");
        m_bridge = std::make_unique<apptest::RecordingBridge>();
        m_bridge->setCapabilityBytes(true, true, true);
        m_bridge->setDeviceIndex(0);
        m_bridge->setMode(QmrViewerMode::Capture);
        StreamsDataDevice device;
        device.SetType64(StreamsDataDevice::VideoFormat, kFormat1080i2997);
        // Primed before the transport is built, so the device record is in place however early the
        // transport asks for it.
        m_bridge->prime(&device);
        m_transport = std::make_unique<QmrTransport>(nullptr, m_bridge.get());
        m_transport->setMode(QmrViewerMode::Capture);
        // Save is the button labelled "Overwrite" in the existing-file box, so tests go ahead over
        // an old file unless they choose another answer.
        answer(QMessageBox::Save);
        // Comes last, so that the calls made while setting up are not counted as part of a test's
        // own traffic.
        m_bridge->clearCalls();
    }
    void TearDown() override {
        // The callbacks post the end of a run to the event loop. Draining it while transport and
        // bridge still exist lets those ends arrive on live objects.
        QCoreApplication::processEvents();
        // Transport before bridge, since the transport points at the bridge.
        m_transport.reset();
        m_bridge.reset();
        // The responder set by answer captures this fixture, so it has to be replaced before the
        // fixture is destroyed. The file responder is emptied for the same reason: a test's lambda
        // may refer to that test's locals.
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QmrPrompt::setFileResponder({});
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }

    // Puts a value under the key the capture store itself builds, so the tests follow the store if
    // its key layout changes.
    static void store(const char* key, const QVariant& value) {
        QSettings().setValue(QMR::CaptureSettingsStore::captureKey(key), value);
    }
    // Every question is recorded and answered with button.
    void answer(QMessageBox::StandardButton button) {
        // The button is captured by value and the responder replaced whole, so answer can be
        // called again in the middle of a test. The questions gathered so far stay; a test that
        // counts them per step clears the list itself.
        QmrPrompt::setResponder([this, button](const QmrPrompt::Question& question) {
            m_questions.push_back(question);
            return button;
        });
    }
    // The transport commands in the order they were sent. An empty result means that no control
    // record reached the bridge, which is how the tests show that nothing was started.
    std::vector<int64_t> commandsWritten() const {
        std::vector<int64_t> out;
        for (const auto& call : m_bridge->callsOf("Write", "StreamsDataControl")) {
            out.push_back(call.record->GetType64(StreamsDataControl::Command));
        }
        return out;
    }
    // The calls after the loop reset (Query and Set of the engine settings).
    size_t callsAfterLoopReset() const {
        // Looks for the first Set of a framework record and counts what follows. With a Query at 0
        // and the Set at 1 and nothing more, that is 2 - 1 - 1 = 0; three further calls would give
        // 3.
        const auto& calls = m_bridge->calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].operation == "Set" && calls[i].recordClass == "StreamsDataFramework") {
                return calls.size() - i - 1;
            }
        }
        // Without a loop reset all calls count, so a refusal that sent something else first still
        // gives a number above 0, and an empty list gives 0.
        return calls.size();
    }
    // Sets what the deck reports as its timebase and drop-frame flag. These decide which labels
    // are valid and how durations are counted, so they are primed before controlRecord.
    void primeDeck(const QOVTimeBase& rate, bool dropFrame) {
        StreamsDataProtocolSetting setting;
        setting.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, rate);
        setting.SetType64(StreamsDataProtocolSetting::DropFrame, dropFrame ? 1 : 0);
        m_bridge->prime(&setting);
    }
    void setDeckMarks(const QString& in, const QString& out) {
        // Copies the panel, changes two texts and writes the whole back, so the armed tracks, edit
        // operation and preview flag set by a test survive.
        QmrViewerState::PanelFields fields = m_bridge->panelFields();
        fields.timecodes[0] = in;
        fields.timecodes[1] = out;
        m_bridge->setPanelFields(fields);
    }
    // The text a finished run is judged by. It has to be primed before the event loop runs,
    // because the posted end is handled there.
    void primeStatusText(const char* text) {
        StreamsDataEditStatus status;
        status.SetTypePath(StreamsDataEditStatus::StatusText, QMR::toStreamsPath(QString::fromLatin1(text)));
        m_bridge->prime(&status);
    }
    // Gives an empty text when nothing was asked. back() on an empty vector is undefined, and the
    // failure messages below call this even when no question is expected.
    QString lastText() const { return m_questions.empty() ? QString() : m_questions.back().text; }
    QString lastTitle() const { return m_questions.empty() ? QString() : m_questions.back().title; }

    QTemporaryDir m_dir;
    // Declared before the transport, so that the automatic destruction, which goes in reverse,
    // also removes the transport first.
    std::unique_ptr<apptest::RecordingBridge> m_bridge;
    std::unique_ptr<QmrTransport> m_transport;
    std::vector<QmrPrompt::Question> m_questions;
};

// record in playback or output mode must not touch the bridge. In capture mode with the capturing
// flag up it must not start a second capture either, but ask for a stop with a reason.
TEST_F(TransportRecord, NothingOutsideCaptureAndAStopWhileCapturing) {
    for (QmrViewerMode mode : {QmrViewerMode::Playback, QmrViewerMode::Output}) {
        m_bridge->setMode(mode);
        // Cleared after the mode change, so that the check sees what record does and nothing the
        // change itself may have caused.
        m_bridge->clearCalls();
        m_transport->record(1);
        EXPECT_TRUE(m_bridge->calls().empty()) << mode;
    }
    m_bridge->setMode(QmrViewerMode::Capture);
    m_bridge->clearCalls();
    QmrDataSingleton::setCapturing(true);
    QSignalSpy stop(m_transport.get(), &QmrTransport::requestStop);
    m_transport->record(1);
    ASSERT_EQ(stop.count(), 1);
    EXPECT_EQ(stop[0][0].toString(), "Already capturing");
    EXPECT_TRUE(m_bridge->calls().empty());
}

// A capture without a deck, checked record by record: engine selection, clip settings, media
// format, then one control write. Values that are not stored here, such as the 16-bit 48 kHz audio
// and the two fourccs, come from the defaults, since SetUp cleared the settings.
TEST_F(TransportRecord, CrashRecordSendsTheCaptureAndStartsOnce) {
    store(K::AudioChannelCount, 8);
    store(K::ReelName, "R1");
    store(K::TakeName, "T2");
    store(K::SceneName, "S3");
    store(K::CaptureAnc, 2);
    QSignalSpy started(m_transport.get(), &QmrTransport::captureStarted);
    m_transport->crashRecord();
    EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
    EXPECT_EQ(started.count(), 1);
    // The flag stays up after crashRecord returns. A test that starts several captures in a row
    // therefore has to lower it between them.
    EXPECT_TRUE(QmrDataSingleton::isCapturing());
    const QString path = QDir(m_dir.path()).filePath("take one.mov");
    EXPECT_EQ(m_transport->lastRecordPath(), path);
    EXPECT_EQ(m_bridge->currentClipPath(), path);

    const auto selections = m_bridge->callsOf("Set", "EngineDataMerrow");
    ASSERT_FALSE(selections.empty());
    // The first selection must say that no deck drives the run, and the last must carry the clip's
    // path. Selections between them are left open, so the front and the back are checked and not a
    // count.
    EXPECT_EQ(selections.front().record->GetType64(EngineDataMerrow::DeckDriven), 0);
    EXPECT_EQ(pathOf(selections.back().record.get(), EngineDataMerrow::ClipPath), path);

    const auto clips = m_bridge->callsOf("Set", "StreamsDataClip");
    ASSERT_EQ(clips.size(), 1u);
    // Eight digits is also the width of the frame numbers that the overwrite of a sequence looks
    // for, as in shot00000001.dpx. The two have to stay equal, or old frames would be missed.
    EXPECT_EQ(clips[0].record->GetType64(StreamsDataClip::FrameDigits), 8);
    EXPECT_EQ(clips[0].record->GetType64(StreamsDataClip::WriteCaptions), 1);

    const auto media = m_bridge->callsOf("Set", "StreamsDataMedia");
    ASSERT_EQ(media.size(), 1u);
    StreamsData* m = media[0].record.get();
    QOVAudioBase audio;
    m->QueryTypeAudioBase(StreamsDataMedia::Audio, audio);
    EXPECT_EQ(audio.GetChannels(), 8);
    // Two bytes a sample goes with the "twos" format expected below; eight channels is the stored
    // count, passed on unchanged.
    EXPECT_EQ(audio.GetBytesPerSample(), 2);
    EXPECT_EQ(audio.GetSampleRate(), 48000u);
    EXPECT_EQ(uint32_t(m->GetType64(StreamsDataMedia::AudioFormat)), StreamsFourccCode("twos"));
    EXPECT_EQ(uint32_t(m->GetType64(StreamsDataMedia::VideoFormat)), StreamsFourccCode("2vuy"));
    EXPECT_EQ(m->GetType64(StreamsDataMedia::Width), 1920);
    EXPECT_EQ(m->GetType64(StreamsDataMedia::Height), 1080);
    QOVTimeBase rate;
    m->QueryTypeTimeBase(StreamsDataMedia::FrameRate, rate);
    EXPECT_EQ(rate, QOVTimeBase(30000, 1001));
    StreamsMetadata metadata;
    m->QueryTypeMetadata(StreamsDataMedia::Metadata, metadata);
    char text[16] = {};
    // Items 4, 5 and 6 must hold the reel, take and scene stored above. Three different texts are
    // used so that a swap between them would show.
    metadata.GetText(text, sizeof text, 4);
    EXPECT_STREQ(text, "R1");
    metadata.GetText(text, sizeof text, 5);
    EXPECT_STREQ(text, "T2");
    metadata.GetText(text, sizeof text, 6);
    EXPECT_STREQ(text, "S3");

    const auto writes = m_bridge->callsOf("Write", "StreamsDataControl");
    // Exactly one write: a second one would start the capture twice.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].record->GetType64(StreamsDataControl::Command), kCommandRecord);
    EXPECT_EQ(writes[0].record->GetType64(StreamsDataControl::Argument), -1);
    EXPECT_EQ(writes[0].record->GetType64(StreamsDataControl::PreviewRate), QmrPreferences::previewRate());
}

// Blank names fall back to "untitled" plus the extension, while a name that would leave the
// capture folder or point into a subfolder is refused. "my clip.mov" keeps its inner space and
// does not get a second extension.
TEST_F(TransportRecord, ClipNames) {
    struct Case {
        const char* name;
        const char* file;  // null: refused
    };
    const Case cases[] = {
        {"   ", "untitled.mov"},
        {"", "untitled.mov"},
        {"my clip.mov", "my clip.mov"},
        {"../outside.mov", nullptr},
        {"sub/inside.mov", nullptr},
        {"/tmp/absolute.mov", nullptr},
        {"..", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_questions.clear();
        m_bridge->clearCalls();
        // A case that succeeded left the flag up, so each case starts again from idle.
        QmrDataSingleton::setCapturing(false);
        store(K::FullClipName, c.name);
        m_transport->crashRecord();
        if (c.file) {
            // Without a question the name was accepted as it stands; the old file prompt cannot
            // appear either, since the tests here create no such file.
            EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
            EXPECT_EQ(m_transport->lastRecordPath(), QDir(m_dir.path()).filePath(c.file));
            EXPECT_EQ(commandsWritten(), std::vector<int64_t>{kCommandRecord});
        } else {
            ASSERT_EQ(m_questions.size(), 1u);
            EXPECT_EQ(lastTitle(), "Capture error");
            // The box has to quote the stored name, so that the user can see which text was
            // refused.
            EXPECT_TRUE(lastText().contains(c.name)) << lastText().toStdString();
            // Refusal comes before any engine setup: the loop reset may have gone out, but nothing
            // after it.
            EXPECT_EQ(callsAfterLoopReset(), 0u);
            EXPECT_FALSE(QmrDataSingleton::isCapturing());
        }
    }
}

// Walks the capture folder through four states in one test: unset, chosen on demand, set but
// missing, and relative. The order matters at the start, because the first step needs there to be
// no preferences window yet.
TEST_F(TransportRecord, FoldersEmptyAndMissing) {
    // No folder and no dialog: refused.
    QSettings().setValue("prefs/capture_path", QString());
    // No file responder is installed at this point, so nothing can supply a folder.
    m_transport->crashRecord();
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(lastText(), QMR::uiStrings["error_capture_path_not_set"]);
    EXPECT_EQ(callsAfterLoopReset(), 0u);

    // The preferences window chooses one: the record goes on.
    int asked = 0;
    // Stands in for the folder dialog. The count is a local captured by reference, so this
    // responder must not outlive the test; TearDown takes it out.
    QmrPrompt::setFileResponder([&](const QmrPrompt::FileRequest& request) {
        ++asked;
        EXPECT_EQ(request.kind, QmrPrompt::kFolder);
        return m_dir.path();
    });
    QWidget mainWindow;
    // Creating the window is what lets the same empty setting lead to a question for a folder
    // here, where it led to a refusal above.
    QmrPreferences::instance(&mainWindow);
    m_questions.clear();
    m_bridge->clearCalls();
    m_transport->crashRecord();
    // Asked once and then used at once: the same crashRecord call goes on to send the record
    // command, with no second call needed.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
    EXPECT_EQ(commandsWritten(), std::vector<int64_t>{kCommandRecord});

    // A folder that is not there.
    QmrDataSingleton::setCapturing(false);
    // This folder is never created, so the setting is present but leads nowhere. The text differs
    // from the one for an unset folder.
    QSettings().setValue("prefs/capture_path", m_dir.filePath("gone"));
    m_questions.clear();
    m_bridge->clearCalls();
    m_transport->crashRecord();
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(lastTitle(), "Capture error");
    EXPECT_EQ(lastText(), QMR::uiStrings["error_capture_path_not_on_drive"]);
    EXPECT_EQ(callsAfterLoopReset(), 0u);

    // A relative folder is taken from the working folder.
    const QString before = QDir::currentPath();
    // The working folder is shared by the whole process, so the old one is kept and put back as
    // soon as crashRecord has returned.
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    QDir(m_dir.path()).mkdir("rel");
    QSettings().setValue("prefs/capture_path", "rel");
    m_questions.clear();
    m_transport->crashRecord();
    QDir::setCurrent(before);
    // The recorded path is absolute although "rel" was stored, so a later change of the working
    // folder cannot redirect it.
    EXPECT_EQ(m_transport->lastRecordPath(), QDir(m_dir.path()).filePath("rel/take one.mov"));
}

TEST_F(TransportRecord, OverwriteOrCancel) {
    QFile existing(QDir(m_dir.path()).filePath("take one.mov"));
    // Opening for writing creates the file. It stays empty: existence alone has to bring up the
    // question.
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    answer(QMessageBox::Cancel);
    m_transport->crashRecord();
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(lastTitle(), "File Already Exists");
    EXPECT_TRUE(lastText().contains(existing.fileName()));
    // Cancel is the default, so accepting the box without choosing leaves the old file alone.
    EXPECT_EQ(m_questions[0].defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(m_questions[0].buttonTexts.value(QMessageBox::Save), "Overwrite");
    // Cancelling counts as a refusal: nothing is set up and the capturing flag stays down.
    EXPECT_EQ(callsAfterLoopReset(), 0u);
    EXPECT_FALSE(QmrDataSingleton::isCapturing());

    // The same file and the other button: now the record command goes out.
    answer(QMessageBox::Save);
    m_bridge->clearCalls();
    m_transport->crashRecord();
    EXPECT_EQ(commandsWritten(), std::vector<int64_t>{kCommandRecord});
}

// An image sequence overwritten: the old take's frames go, nothing else.
TEST_F(TransportRecord, OverwritingASequenceRemovesTheOldFrames) {
    QDir folder(m_dir.path());
    folder.mkdir("seq");
    const QString seq = folder.filePath("seq");
    // Image sequences take their folder from this key and not from the preference. The trailing
    // slash must not show up in the recorded path, which is compared below without a double one.
    store(K::CapturePathSeq, seq + "/");
    store(K::FullClipName, "shot.dpx");
    store(K::FileExt, "dpx");
    // The first three are frames of the take. The others each miss by one thing: no number, seven
    // digits in place of eight, another prefix, and a further suffix after the extension.
    const QStringList names = {"shot00000000.dpx", "shot00000001.dpx", "shot00000019.dpx", "shot.dpx",
                               "shot0000001.dpx",  "other00000000.dpx", "shot00000000.dpx.bak"};
    for (const QString& name : names) {
        QFile f(QDir(seq).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A link whose target does not exist. QFile::exists says false for such a link, so a search
    // that relied on it would leave this frame name behind; the listing has to include it.
    ASSERT_TRUE(QFile::link(QDir(seq).filePath("nowhere"), QDir(seq).filePath("shot00000020.dpx")));
    EXPECT_EQ(QMR::sequenceFrameFiles(seq, "shot", 8, "dpx"),
              (QStringList{QDir(seq).filePath("shot00000000.dpx"), QDir(seq).filePath("shot00000001.dpx"),
                           QDir(seq).filePath("shot00000019.dpx"), QDir(seq).filePath("shot00000020.dpx")}));
    // A "%" in the prefix is a character, not a marker.
    EXPECT_TRUE(QMR::sequenceFrameFiles(seq, "%2", 8, "dpx").isEmpty());

    m_transport->crashRecord();
    // One question covers the whole sequence, however many frames lie there.
    ASSERT_EQ(m_questions.size(), 1u) << lastText().toStdString();
    EXPECT_EQ(lastTitle(), "File Already Exists");
    EXPECT_TRUE(QMR::sequenceFrameFiles(seq, "shot", 8, "dpx").isEmpty());
    // QDir::System makes Qt list broken links too. Without it, a link that was left behind would
    // go unnoticed here.
    EXPECT_EQ(QDir(seq).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"other00000000.dpx", "shot.dpx", "shot00000000.dpx.bak", "shot0000001.dpx"}));
    EXPECT_EQ(m_transport->lastRecordPath(), QDir(seq).filePath("shot.dpx"));
}

// Values that the settings page cannot produce may still be in the store. Each has to stop the
// capture with a box that names the key, before any setup is sent.
TEST_F(TransportRecord, StoreValuesThePageNeverWritesAreRefused) {
    struct Case {
        const char* key;
        QVariant value;
    };
    const Case cases[] = {
        {K::AudioChannelCount, 17},
        {K::AudioChannelCount, -1},
        {K::AudioFormatFcc, qlonglong(StreamsFourccCode("zzzz"))},
        {K::VideoFormatFcc, qlonglong(StreamsFourccCode("qqqq"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Drops the whole capture group, so the bad value of the case before cannot cause this
        // case's refusal. The clip name goes with it and is stored again.
        QSettings().remove("capture");
        store(K::FullClipName, "take one.mov");
        store(c.key, c.value);
        m_questions.clear();
        m_bridge->clearCalls();
        m_transport->crashRecord();
        ASSERT_EQ(m_questions.size(), 1u);
        EXPECT_TRUE(lastText().contains(c.key)) << lastText().toStdString();
        EXPECT_EQ(callsAfterLoopReset(), 0u);
    }
    // A codec the pack has, at a number the pack lacks.
    QSettings().remove("capture");
    // The fourcc is good here, so a refusal that names the codec number shows that the pair is
    // checked and not just the format.
    store(K::VideoFormatFcc, qlonglong(StreamsFourccCode("dvsd")));
    store(K::VideoFormatCodecNum, 999);
    m_questions.clear();
    m_bridge->clearCalls();
    m_transport->crashRecord();
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_TRUE(lastText().contains(K::VideoFormatCodecNum)) << lastText().toStdString();
    EXPECT_EQ(callsAfterLoopReset(), 0u);
}

// The control write fails after the setup has been sent, so everything the start had put in place
// has to be undone: no signal, no flag, no current clip. The same primed error gives different
// texts, depending on whether there is a device.
TEST_F(TransportRecord, ARefusedStartLeavesTheGuiIdle) {
    struct Case {
        int device;
        const char* says;
    };
    const Case cases[] = {{0, "could not be created"}, {-1, "The card is not available."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        m_bridge->setDeviceIndex(c.device);
        m_bridge->primeResult("Write", "StreamsDataControl", STREAMS_FILE_ERROR);
        m_questions.clear();
        QSignalSpy started(m_transport.get(), &QmrTransport::captureStarted);
        m_transport->crashRecord();
        EXPECT_EQ(started.count(), 0);
        EXPECT_FALSE(QmrDataSingleton::isCapturing());
        // The path of a clip that was not written must not stay on show in the viewer.
        EXPECT_TRUE(m_bridge->currentClipPath().isEmpty());
        ASSERT_EQ(m_questions.size(), 1u);
        EXPECT_EQ(lastTitle(), "Capture error");
        EXPECT_TRUE(lastText().contains(c.says)) << lastText().toStdString();
    }
    // A refused set up: nothing recorded.
    m_bridge->setDeviceIndex(0);
    // Takes back the failing write, so that the refused media record is the one thing that can
    // stop this start.
    m_bridge->primeResult("Write", "StreamsDataControl", STREAMS_OK);
    m_bridge->primeResult("Set", "StreamsDataMedia", STREAMS_REFUSED);
    m_bridge->clearCalls();
    m_transport->crashRecord();
    // A refused media record ends the sequence before the control write, so the engine is not told
    // to record with a format it did not accept.
    EXPECT_TRUE(commandsWritten().empty());
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
}

// The pack's choice (what the capture engine's encode and a decode of the
// capture take, asked with Do) follows the capture's codec number while it
// runs, over a stored preference for another node, and the stored one
// again once it is over. "dvsd" has one encoder and two decoders here: the
// other decoder is the stored preference.
TEST_F(TransportRecord, ThePacksChoiceNamesTheCapturesCodecWhileItRuns) {
    const uint32_t dvsd = StreamsFourccCode("dvsd");
    StreamsDataCodecFeatures codecs;
    // The nodes are looked up in the pack and not written down as numbers, so the test holds when
    // codecs are added or reordered.
    QmrDataSingleton::queryCodecFeatures(&codecs);
    struct Entry {
        uint32_t source, target;
        int64_t direction, node;
    };
    std::vector<Entry> entries;
    for (int n = 0; n < codecs.GetType64(StreamsDataCodecFeatures::EntryCount); ++n) {
        // The node starts at -1, so an entry that reports none cannot be taken for node 0.
        int64_t source = 0, target = 0, direction = 0, node = -1;
        codecs.QueryType64N(StreamsDataCodecFeatures::Source, source, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::Target, target, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::CodecNode, node, n);
        entries.push_back({uint32_t(source), uint32_t(target), direction, node});
    }
    // The first encoder into "dvsd" serves as the capture's codec. Its source format is kept,
    // because the pack is later asked for that same conversion.
    const auto encoding = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.target == dvsd && e.direction == kCodecEncode;
    });
    ASSERT_NE(encoding, entries.end()) << "no encoder of dvsd in the pack";
    const int64_t encoder = encoding->node;
    const uint32_t encodedFrom = encoding->source;
    // The decoder must be another node than the encoder. With the same node for both, the stored
    // choice and the capture's choice would look alike and the test would show nothing.
    const auto decoding = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.source == dvsd && e.direction == kCodecDecode && e.node != encoder;
    });
    ASSERT_NE(decoding, entries.end()) << "no second node that decodes dvsd";
    const int64_t other = decoding->node;
    // Which node the pack takes from `from` to `to`.
    const auto chosen = [&](uint32_t from, uint32_t to) {
        // Asks the pack a question in two halves: the image gives size and target format, entry 0
        // of the answer gives the source, and Do fills in the node.
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Width, 720);
        image.SetType64(StreamsDataVideoImage::Height, 480);
        image.SetType64(StreamsDataVideoImage::PixelFormat, to);
        StreamsDataCodecFeatures answer;
        answer.SetType64N(StreamsDataCodecFeatures::Source, from, 0);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // be used in a lambda that returns the node.
        EXPECT_EQ(QmrDataSingleton::codecPack()->Do(&image, &answer), STREAMS_OK);
        int64_t node = -1;
        answer.QueryType64N(StreamsDataCodecFeatures::CodecNode, node, 0);
        return node;
    };
    StreamsDataPack stored;
    stored.SetType64N(StreamsDataPack::Codec, other, 0);
    stored.SetType64N(StreamsDataPack::Fourcc, dvsd, 0);
    QmrDataSingleton::setCodecSettings(&stored);
    const uint32_t decodedTo = StreamsFourccCode("2vuy");
    // A baseline: before the capture the stored preference decides. Without it, the change checked
    // below could have been there from the start.
    ASSERT_EQ(chosen(dvsd, decodedTo), other);

    store(K::VideoFormatFcc, qlonglong(dvsd));
    store(K::VideoFormatCodecNum, qlonglong(encoder));
    // The same 720x480 that chosen asks about, so the question fits the capture.
    store(K::VideoFormatCodecFlag, "x=720;y=480;xprime=720;yprime=480");
    m_transport->crashRecord();
    EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
    EXPECT_EQ(chosen(encodedFrom, dvsd), encoder);
    EXPECT_EQ(chosen(dvsd, decodedTo), encoder);

    // Lowering the flag does not restore the list by itself; the next timer tick notices that the
    // capture is over and does it.
    QmrDataSingleton::setCapturing(false);
    m_transport->timerTick();
    EXPECT_EQ(chosen(dvsd, decodedTo), other);
}

// Checks both what happens to the pack's preference list during a codec capture and the order of
// the calls: the device has to be set before the clip settings.
TEST_F(TransportRecord, CodecCapturePrefersItsCodecAndSetsTheDeviceFirst) {
    // The pack's encoders of "dvsd".
    const std::vector<int64_t> encoders = apptest::packEncoders(StreamsFourccCode("dvsd"));
    // The assertion below depends on -1 standing for an empty list, since back() may not be called
    // on one.
    const int64_t node = encoders.empty() ? -1 : encoders.back();
    ASSERT_GE(node, 0) << "no encoder of dvsd in the pack";
    StreamsDataPack before;
    // Two preferences with made-up nodes 3 and 4. The first shares the capture's fourcc and has to
    // give way; the second has to come through untouched.
    before.SetType64N(StreamsDataPack::Codec, 3, 0);
    before.SetType64N(StreamsDataPack::Fourcc, StreamsFourccCode("dvsd"), 0);
    before.SetType64N(StreamsDataPack::Codec, 4, 1);
    before.SetType64N(StreamsDataPack::Fourcc, StreamsFourccCode("avc1"), 1);
    QmrDataSingleton::setCodecSettings(&before);

    store(K::VideoFormatFcc, qlonglong(StreamsFourccCode("dvsd")));
    store(K::VideoFormatCodecNum, qlonglong(node));
    store(K::VideoFormatCodecFlag, "x=1440;y=1080;xprime=1920;yprime=1080");
    m_transport->crashRecord();
    EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
    StreamsDataPack now;
    QmrDataSingleton::codecPack()->Query(&now);
    // Still two: the entry for "dvsd" was replaced. Had the capture's codec been added in front,
    // this would be 3.
    EXPECT_EQ(now.GetType64(StreamsDataPack::PreferenceCount), 2);
    int64_t value = 0;
    now.QueryType64N(StreamsDataPack::Codec, value, 0);
    EXPECT_EQ(value, node);
    now.QueryType64N(StreamsDataPack::Fourcc, value, 0);
    EXPECT_EQ(uint32_t(value), StreamsFourccCode("dvsd"));
    now.QueryType64N(StreamsDataPack::Fourcc, value, 1);
    EXPECT_EQ(uint32_t(value), StreamsFourccCode("avc1"));

    // The device (squeeze 1440 of 1920) before the clip settings.
    const auto& calls = m_bridge->calls();
    // calls.size() stands for not found. The device index keeps the first match and the clip index
    // is overwritten by later ones.
    size_t device = calls.size(), clip = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].operation != "Set") continue;
        if (calls[i].recordClass == "StreamsDataDevice" && device == calls.size()) device = i;
        if (calls[i].recordClass == "StreamsDataClip") clip = i;
    }
    ASSERT_LT(device, calls.size());
    EXPECT_LT(device, clip);
    EXPECT_EQ(calls[device].record->GetType64(StreamsDataDevice::Squeeze), 4);
    const auto media = m_bridge->callsOf("Set", "StreamsDataMedia");
    ASSERT_EQ(media.size(), 1u);
    // The media record takes the stored x of 1440, the width that is encoded, and not the xprime
    // of 1920.
    EXPECT_EQ(media[0].record->GetType64(StreamsDataMedia::Width), 1440);

    // The capture over (the viewer cleared the flag): the list comes back.
    QmrDataSingleton::setCapturing(false);
    m_transport->timerTick();
    QmrDataSingleton::codecPack()->Query(&now);
    now.QueryType64N(StreamsDataPack::Codec, value, 0);
    // Back to the made-up node, so the list from before the capture was kept and not rebuilt.
    EXPECT_EQ(value, 3);
    StreamsDataPack none;
    // The codec pack is shared through the singleton, so an empty list is set to keep these
    // preferences out of later tests.
    QmrDataSingleton::setCodecSettings(&none);
}

// A deck-driven capture sends an event list and edit settings and then one start command, with a
// callback through which the end comes back. It is run for three channel counts, because the track
// mask depends on them.
TEST_F(TransportRecord, CaptureFromTape) {
    primeDeck(QOVTimeBase(30000, 1001), true);
    // The in mark has a full stop before the frames. It is accepted, and with a drop-frame deck it
    // goes into the list as "01:00:00;00".
    setDeckMarks("01:00:00.00", "01:00:10;00");
    struct Case {
        int channels;
        int64_t tracks;
    };
    // The masks are bit 0 plus one bit at position channels / 2: 2 channels give 1 + 2 = 3, 8 give
    // 1 + 16 = 17, and 16 give 1 + 256 = 257.
    const Case cases[] = {{2, 3}, {8, 17}, {16, 257}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        store(K::AudioChannelCount, c.channels);
        m_bridge->clearCalls();
        m_questions.clear();
        QSignalSpy started(m_transport.get(), &QmrTransport::captureStarted);
        m_transport->controlRecord();
        EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
        EXPECT_EQ(started.count(), 1);
        EXPECT_TRUE(QmrDataSingleton::isCapturing());
        // Both flags go up for a deck run, where crashRecord is checked for the capturing flag
        // alone.
        EXPECT_TRUE(QmrDataSingleton::deckControlActive());

        const auto lists = m_bridge->callsOf("Set", "StreamsDataEdl");
        ASSERT_EQ(lists.size(), 1u);
        StreamsData* list = lists[0].record.get();
        EXPECT_EQ(eventValue(list, StreamsDataEdl::Tracks), c.tracks);
        EXPECT_EQ(eventText(list, StreamsDataEdl::MediaStart), "01:00:00;00");
        EXPECT_EQ(eventText(list, StreamsDataEdl::MediaEnd), "01:00:10;00");
        // 10 s of drop-frame labels across a minute without a drop: 300 frames
        // less none dropped, plus the out frame.
        EXPECT_EQ(eventText(list, StreamsDataEdl::Duration), "00:00:10;01");
        EXPECT_EQ(eventText(list, StreamsDataEdl::ClipName), m_transport->lastRecordPath());

        const auto edits = m_bridge->callsOf("Set", "StreamsDataEdit");
        ASSERT_EQ(edits.size(), 1u);
        StreamsData* edit = edits[0].record.get();
        EXPECT_EQ(edit->GetType64(EditSetting::ControlType), EngineEdit::kCaptureFromTape);
        EXPECT_EQ(edit->GetType64(EditSetting::Preview), 0);
        EXPECT_EQ(edit->GetType64(EditSetting::DropFrame), 1);
        // Despite its name, this field carries the full path of the clip, file name included.
        EXPECT_EQ(pathOf(edit, EditSetting::Folder), m_transport->lastRecordPath());
        EXPECT_EQ(pathOf(edit, EditSetting::Extension), "mov");

        const auto writes = m_bridge->callsOf("Write", "StreamsDataControl");
        ASSERT_EQ(writes.size(), 1u);
        // The deck run is started as an edit; no record command is sent beside it.
        EXPECT_EQ(writes[0].record->GetType64(StreamsDataControl::Command), kCommandStartEdit);
        // The control record carries pointers as 64-bit numbers: a static function and, in the
        // context, the transport it is to act on. The transport therefore has to stay alive as
        // long as the engine may call back.
        EXPECT_EQ(writes[0].record->GetType64(StreamsDataControl::Callback),
                  int64_t(reinterpret_cast<intptr_t>(&QmrTransport::captureCallbackStatic)));
        EXPECT_EQ(writes[0].record->GetType64(StreamsDataControl::CallbackContext),
                  int64_t(reinterpret_cast<intptr_t>(m_transport.get())));
        // End the run before the next case.
        primeStatusText("Finished");
        // Plays the engine's part and reports the end of the run. The end is posted, so runActive
        // drops when the event loop is processed and not inside this call.
        QmrTransport::captureCallbackStatic(EngineEdit::kMessageEnd, int64_t(reinterpret_cast<intptr_t>(m_transport.get())));
        QCoreApplication::processEvents();
        EXPECT_FALSE(m_transport->runActive());
    }
}

// Across midnight the duration is counted as the edit engine counts it.
TEST_F(TransportRecord, CaptureFromTapeAcrossMidnight) {
    primeDeck(QOVTimeBase(30000, 1001), true);
    // The in mark is the last frame of the day. Frame 29 of the next day lies 30 frames on, and
    // counting the out frame as well makes 31, which is 00:00:01;01.
    setDeckMarks("23:59:59;29", "00:00:00;29");
    m_transport->controlRecord();
    EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
    const auto lists = m_bridge->callsOf("Set", "StreamsDataEdl");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(eventText(lists[0].record.get(), StreamsDataEdl::Duration), "00:00:01;01");
    primeStatusText("Finished");
    // Calls the member directly; the static callback leads to the same handling when its context
    // is this transport.
    m_transport->captureCallback(EngineEdit::kMessageEnd);
    QCoreApplication::processEvents();
}

TEST_F(TransportRecord, DeckTimecodesThatAreNoLabelsAreRefused) {
    struct Case {
        QOVTimeBase rate;
        bool dropFrame;
        const char* in;
    };
    // In turn: a frame count in place of a label, frame 30 at 25 frames a second, an empty text, a
    // label that drop-frame counting skips at the start of minute 1, and hour 24.
    const Case cases[] = {
        {QOVTimeBase(30000, 1001), false, "   1800 F"},
        {QOVTimeBase(25, 1), false, "01:00:00:30"},
        {QOVTimeBase(25, 1), false, ""},
        {QOVTimeBase(30000, 1001), true, "01:01:00;00"},
        {QOVTimeBase(25, 1), false, "24:00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        primeDeck(c.rate, c.dropFrame);
        // The out mark is a proper label, so the in mark is what the box has to complain about. It
        // is quoted there, which makes even the empty text visible as "".
        setDeckMarks(c.in, "01:00:10:00");
        m_questions.clear();
        m_bridge->clearCalls();
        QSignalSpy started(m_transport.get(), &QmrTransport::captureStarted);
        m_transport->controlRecord();
        ASSERT_EQ(m_questions.size(), 1u);
        EXPECT_TRUE(lastText().contains(QString("\"%1\"").arg(c.in))) << lastText().toStdString();
        EXPECT_TRUE(commandsWritten().empty());
        EXPECT_TRUE(m_bridge->callsOf("Set", "StreamsDataEdit").empty());
        EXPECT_EQ(started.count(), 0);
        EXPECT_FALSE(QmrDataSingleton::isCapturing());
        EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    }
}

// Fixes the return values of the callbacks, for capture and edit alike. Message 2 is answered with
// -1 and the others tried here, an unknown -7 included, with 0. A context of 0 names no transport,
// so the static forms answer -1 and do not follow the pointer.
TEST_F(TransportRecord, NotificationsAnswer) {
    const int64_t context = int64_t(reinterpret_cast<intptr_t>(m_transport.get()));
    struct Case {
        int64_t message;
        int64_t answer;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, -1}, {3, 0}, {4, 0}, {5, 0}, {-7, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(QmrTransport::captureCallbackStatic(c.message, context), c.answer) << c.message;
        EXPECT_EQ(QmrTransport::editCallbackStatic(c.message, context), c.answer) << c.message;
        EXPECT_EQ(m_transport->captureCallback(c.message), c.answer) << c.message;
        EXPECT_EQ(m_transport->editCallback(c.message), c.answer) << c.message;
        EXPECT_EQ(QmrTransport::captureCallbackStatic(c.message, 0), -1) << c.message;
        EXPECT_EQ(QmrTransport::editCallbackStatic(c.message, 0), -1) << c.message;
    }
    // No run of this transport: the ends posted do nothing.
    QSignalSpy stopped(m_transport.get(), &QmrTransport::captureStopped);
    QCoreApplication::processEvents();
    EXPECT_EQ(stopped.count(), 0);
    EXPECT_TRUE(m_questions.empty());
}

// Whether a box appears depends on the status text and not on the message: the first two cases
// both send 0, and only the one that reads "Finished" ends quietly.
TEST_F(TransportRecord, ARunEndsOnceOnZeroOrFour) {
    primeDeck(QOVTimeBase(30000, 1001), false);
    setDeckMarks("01:00:00:00", "01:00:01:00");
    const int64_t context = int64_t(reinterpret_cast<intptr_t>(m_transport.get()));
    struct Case {
        std::vector<int64_t> messages;
        const char* text;
        bool box;
    };
    // The lists with two messages check that the end is handled once: 4 followed by 0 must give a
    // single captureStopped and a single box, not two.
    const Case cases[] = {
        {{0}, "Finished", false},
        {{0}, "Connection failure", true},
        {{4}, "Error Device offline", true},
        {{4, 0}, "Device tape out", true},
        {{3, 0}, "Cancelled", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QmrDataSingleton::setCapturing(false);
        m_transport->controlRecord();
        ASSERT_TRUE(m_transport->runActive());
        // Cleared after the start, so that the count below holds what the end of the run asked.
        m_questions.clear();
        primeStatusText(c.text);
        QSignalSpy stopped(m_transport.get(), &QmrTransport::captureStopped);
        // All messages are delivered before the event loop runs, so a second end is already
        // waiting when the first one is handled.
        for (int64_t message : c.messages) QmrTransport::captureCallbackStatic(message, context);
        QCoreApplication::processEvents();
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_FALSE(m_transport->runActive());
        EXPECT_FALSE(QmrDataSingleton::isCapturing());
        EXPECT_FALSE(QmrDataSingleton::deckControlActive());
        if (c.box) {
            ASSERT_EQ(m_questions.size(), 1u);
            EXPECT_EQ(lastTitle(), "Capture error");
            EXPECT_EQ(lastText(), c.text);
        } else {
            EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
        }
        // The blink stops with the flags.
        m_transport->timerTick();
        EXPECT_EQ(m_transport->recordIconShown(), 0);
    }
}

// The engine refuses with its "already" result. The transport must not take the running job for
// its own: no run is active, no signal goes out and the flags it raised come down again.
TEST_F(TransportRecord, ASecondStartWhileOneRunsIsRefused) {
    primeDeck(QOVTimeBase(30000, 1001), false);
    setDeckMarks("01:00:00:00", "01:00:01:00");
    m_bridge->primeResult("Write", "StreamsDataControl", STREAMS_ALREADY);
    QSignalSpy started(m_transport.get(), &QmrTransport::captureStarted);
    m_transport->controlRecord();
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(m_transport->runActive());
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_TRUE(lastText().contains("already running")) << lastText().toStdString();
}

class TransportOutput : public TransportRecord {
protected:
    void SetUp() override {
        // Runs first, because it builds the bridge and the transport that the rest works on.
        TransportRecord::SetUp();
        m_bridge->setMode(QmrViewerMode::Output);
        QmrViewerState::ModeRecord record = m_bridge->modeRecord(QmrViewerMode::Output);
        record.path = QStringLiteral("/clips/out.mov");
        record.timeBase = QOVTimeBase(30000, 1001);
        m_bridge->setModeRecord(QmrViewerMode::Output, record);
        m_bridge->setDeckControlActive(true);
        primeDeck(QOVTimeBase(30000, 1001), false);
        // The out mark is left at zero on purpose: for an edit to tape the end on the deck is
        // worked out from the in mark and the length of the clip's marks.
        setDeckMarks("01:00:00:00", "00:00:00:00");
        // The info is passed by reference and filled in before the emit returns, as a direct
        // connection does. There is no context object, so the connection lasts until the transport
        // is destroyed, before the fixture it captures.
        QObject::connect(m_transport.get(), &QmrTransport::getEditInfo, [this](QmrEditInfo& info) {
            info.setMarkIn(m_in);
            info.setMarkOut(m_out);
            info.setMediaIn(0);
            // Last frame, counted from 0: the clip has 300 frames, and the marks 10 to 109 lie
            // inside it.
            info.setMediaOut(299);
            // The path is touched just for the test of a missing one; otherwise it stays as the
            // transport handed it over.
            if (m_noPath) info.setPath(QString());
        });
        m_bridge->clearCalls();
    }
    int64_t m_in = 10;
    int64_t m_out = 109;
    bool m_noPath = false;
};

// Runs an assemble edit to a failed end and then an insert edit on the same transport, which also
// shows that a failure leaves it ready for another start.
TEST_F(TransportOutput, InsertAndAssembleOntoTape) {
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    fields.audioArm.fill(false);
    fields.audioArm[0] = fields.audioArm[1] = true;
    fields.editOperation = 1;
    fields.preview = false;
    m_bridge->setPanelFields(fields);
    m_transport->controlRecord();
    EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
    // The clip is cued to its mark in, frame 10, before the edit starts. In the other order the
    // edit could begin on the wrong frame.
    EXPECT_EQ(commandsWritten(), (std::vector<int64_t>{QmrViewerState::kCommandCueClip, kCommandStartEdit}));
    EXPECT_EQ(m_bridge->callsOf("Write", "StreamsDataControl")[0].record->GetType64(StreamsDataControl::Argument), 10);
    const auto lists = m_bridge->callsOf("Set", "StreamsDataEdl");
    ASSERT_EQ(lists.size(), 1u);
    StreamsData* list = lists[0].record.get();
    // Two armed audio tracks set two bits above bit 0: 1 + 2 + 4 = 7. Here each armed track has
    // its own bit.
    EXPECT_EQ(eventValue(list, StreamsDataEdl::Tracks), 7);
    EXPECT_EQ(eventText(list, StreamsDataEdl::In), "00:00:00:00");
    // Marks 10 to 109 make 100 frames. In the list they count from 0, so the last is 99 = 3 x 30 +
    // 9, or 00:00:03:09, while the duration of 100 reads 00:00:03:10.
    EXPECT_EQ(eventText(list, StreamsDataEdl::Out), "00:00:03:09");
    EXPECT_EQ(eventText(list, StreamsDataEdl::Duration), "00:00:03:10");
    EXPECT_EQ(eventText(list, StreamsDataEdl::MediaStart), "01:00:00:00");
    // The deck's in mark plus the same 99 frames. Both outs name the last frame itself and not the
    // one after it.
    EXPECT_EQ(eventText(list, StreamsDataEdl::MediaEnd), "01:00:03:09");
    const auto edits = m_bridge->callsOf("Set", "StreamsDataEdit");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].record->GetType64(EditSetting::ControlType), EngineEdit::kAssembleEdit);
    EXPECT_EQ(edits[0].record->GetType64(EditSetting::Preview), 0);
    EXPECT_TRUE(QmrDataSingleton::deckControlActive());
    const auto writes = m_bridge->callsOf("Write", "StreamsDataControl");
    // An edit to tape reports to the edit callback, not to the one the tape capture uses.
    EXPECT_EQ(writes[1].record->GetType64(StreamsDataControl::Callback),
              int64_t(reinterpret_cast<intptr_t>(&QmrTransport::editCallbackStatic)));

    // The deck went offline: message 4 alone ends it, output mode again.
    primeStatusText("Error Device offline");
    // Cleared so that the single engine selection found below is the one made when the run ends.
    m_bridge->clearCalls();
    QSignalSpy stopped(m_transport.get(), &QmrTransport::captureStopped);
    QmrTransport::editCallbackStatic(EngineEdit::kMessageFailed, int64_t(reinterpret_cast<intptr_t>(m_transport.get())));
    QCoreApplication::processEvents();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    const auto selections = m_bridge->callsOf("Set", "EngineDataMerrow");
    ASSERT_EQ(selections.size(), 1u);
    // After a deck run the engine goes back to plain output without the deck, which keeps the
    // viewer in the mode it was in.
    EXPECT_EQ(selections[0].record->GetType64(EngineDataMerrow::Engine), kEngineKindOutput);
    EXPECT_EQ(selections[0].record->GetType64(EngineDataMerrow::DeckDriven), 0);
    ASSERT_FALSE(m_questions.empty());
    EXPECT_EQ(lastTitle(), "Output error");
    EXPECT_EQ(lastText(), "Error Device offline");

    // Insert is the other operation.
    fields.editOperation = 0;
    // The copy of the panel from the top is written back with one change, so the armed tracks are
    // the same as before.
    m_bridge->setPanelFields(fields);
    m_bridge->clearCalls();
    m_transport->controlRecord();
    ASSERT_EQ(m_bridge->callsOf("Set", "StreamsDataEdit").size(), 1u);
    EXPECT_EQ(m_bridge->callsOf("Set", "StreamsDataEdit")[0].record->GetType64(EditSetting::ControlType),
              EngineEdit::kInsertEdit);
    primeStatusText("Finished");
    // Ends the run, so that no active one is left for TearDown to take apart.
    m_transport->editCallback(EngineEdit::kMessageEnd);
    QCoreApplication::processEvents();
}

// Everything about the clip is checked before the bridge is used. The tests for a refused record
// allow the loop reset; here not one call may go out.
TEST_F(TransportOutput, ABadClipFromTheBinSendsNothing) {
    m_in = 200;
    m_out = 100;
    m_transport->controlRecord();
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(m_questions[0].icon, QMessageBox::Information);
    EXPECT_TRUE(m_bridge->calls().empty());

    // The marks are in order again, 0 to 100, so the missing path is the sole reason for this
    // refusal.
    m_in = 0;
    m_noPath = true;
    m_questions.clear();
    m_transport->controlRecord();
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_TRUE(m_bridge->calls().empty());

    // No clip in output mode at all.
    QmrViewerState::ModeRecord record = m_bridge->modeRecord(QmrViewerMode::Output);
    // Now the viewer's own output record has no clip, a step earlier than the bin's answer, and
    // the text tells the user what an edit to tape needs.
    record.path.clear();
    m_bridge->setModeRecord(QmrViewerMode::Output, record);
    m_questions.clear();
    m_transport->controlRecord();
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_TRUE(lastText().startsWith("To perform an Edit-To-Tape"));
    EXPECT_TRUE(m_bridge->calls().empty());
}

// Logging builds a description from the settings and the viewer's marks without starting anything.
// It shares the folder check with recording and emits the result as a map.
TEST_F(TransportRecord, LogClipDescribesTheClip) {
    QmrViewerState::ModeRecord capture = m_bridge->modeRecord(QmrViewerMode::Capture);
    // Frames 108000 to 108299 are 300 frames with the out frame counted, hence a mark duration of
    // 00:00:10;00.
    capture.markIn = 108000;
    capture.markOut = 108299;
    capture.timeBase = QOVTimeBase(30000, 1001);
    capture.dropFrame = true;
    m_bridge->setModeRecord(QmrViewerMode::Capture, capture);
    store(K::ReelName, "A001");
    QSignalSpy logged(m_transport.get(), &QmrTransport::newLoggedClip);
    m_transport->logClip();
    EXPECT_TRUE(m_questions.empty()) << lastText().toStdString();
    ASSERT_EQ(logged.count(), 1);
    const QVariantMap clip = logged[0][0].toMap();
    // No channel count is stored, so the "2A" is the default of two channels.
    EXPECT_EQ(clip["tracks"].toString(), "1V, 2A");
    EXPECT_EQ(clip["genre"].toString(), "Audio-Video");
    EXPECT_EQ(clip["size"].toString(), "1920x1080i");
    EXPECT_EQ(clip["video_fourcc"].toString(), "'2vuy'");
    EXPECT_EQ(clip["audio_fourcc"].toString(), "'twos'");
    EXPECT_TRUE(clip["audio_format_name"].toString().endsWith(", 48kHz"));
    EXPECT_EQ(clip["rate"].toString(), "29.97");
    EXPECT_EQ(clip["drop_frame"].toString(), "Yes");
    // An hour of drop-frame labels has 107892 frames. 108000 is 108 frames more, which is 3
    // seconds and 18 frames.
    EXPECT_EQ(clip["media_in"].toString(), "01:00:03;18");
    EXPECT_EQ(clip["mark_duration"].toString(), "00:00:10;00");
    EXPECT_EQ(clip["tape"].toString(), "A001");
    EXPECT_EQ(clip["online"].toString(), "No");
    EXPECT_EQ(clip["name"].toString(), "take one.mov");
    EXPECT_EQ(clip["file_path"].toString(), QDir(m_dir.path()).filePath("take one.mov"));
    // The value is not predictable here, so its length is checked.
    EXPECT_EQ(clip["id"].toString().size(), 38);
    // No record is set, so logging cannot disturb the engine; reading from the bridge is left
    // open.
    EXPECT_TRUE(m_bridge->callsOf("Set").empty());

    // Audio only.
    store(K::VideoFormatFcc, qlonglong(kFourccUnknown));
    m_transport->logClip();
    ASSERT_EQ(logged.count(), 2);
    const QVariantMap audio = logged[1][0].toMap();
    EXPECT_EQ(audio["tracks"].toString(), "2A");
    EXPECT_EQ(audio["genre"].toString(), "Audio");
    // The size is left out of the map altogether when there is no video, so whoever reads the map
    // has to cope with a missing key.
    EXPECT_FALSE(audio.contains("size"));
    EXPECT_EQ(audio["video_fourcc"].toString(), "");

    // Neither: the information box, nothing logged.
    store(K::AudioChannelCount, 0);
    m_transport->logClip();
    // The count stays where it was: with neither video nor audio there is nothing to log, and the
    // user gets a box in place of a signal.
    EXPECT_EQ(logged.count(), 2);
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_TRUE(lastText().startsWith("Logged clips must contain"));

    // Refused like a record: no folder.
    QSettings().setValue("prefs/capture_path", QString());
    m_questions.clear();
    m_transport->logClip();
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(lastText(), QMR::uiStrings["error_capture_path_not_set"]);
}

// The stored name is blank, so a description made from the setting would be blank as well. It has
// to be taken from the path that was really used, with the "untitled.mov" the record fell back to.
TEST_F(TransportRecord, DescriptionNamesTheFileWritten) {
    store(K::FullClipName, "   ");
    m_transport->crashRecord();
    QVariantMap clip;
    m_transport->clipDescription(clip, m_transport->lastRecordPath());
    EXPECT_EQ(clip["name"].toString(), "untitled.mov");
    EXPECT_EQ(clip["file_path"].toString(), QDir(m_dir.path()).filePath("untitled.mov"));
}

}  // namespace

