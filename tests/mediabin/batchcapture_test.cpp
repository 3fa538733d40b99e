// The batch capture dialog on the recording bridge: a test thread plays
// the edit engine's calls through the callback and context the start
// command carried, as the engine's work thread does.
#include "mediabin/batchcapture.h"

#include "app/capture/capturesettingsstore.h"
#include "app/guipaths.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovwidgets.h"
#include "engine/enginedatamerrow.h"
#include "engine/engineedit.h"
#include "mediabin/batchtableview.h"
#include "mediabin/edlmodel.h"
#include "streams/clip/streamspack.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/datapack.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "tests/app/support/packencoders.h"
#include "tests/app/support/standinviewer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

namespace K = QMR::CaptureKey;

// The format number the primed device reports. The start test reads 1920 by 1080 from the media
// record of a run at it, and the refusal test sets another format against it, so a different
// number here changes what both expect.
constexpr int kFormat1080i2997 = 17;

// Each test gets a fresh folder, viewer and settings, but the dialog is made by open(), because
// its list differs from test to test. The usual course is open(), select(), a capture call,
// primeStatus(), play(), then checks of the model, the prompts and expectIdle().
class BatchCaptureTest : public testing::Test {
protected:
    // The settings and the two singleton flags outlive a test, so they are reset here before
    // anything reads them. The viewer has to exist before bridge() is used, since the bridge
    // belongs to it.
    void SetUp() override {
        QSettings().clear();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        // A fatal failure here skips the rest of SetUp and the test body, but TearDown still runs.
        // It copes with a viewer and dialog that were never made, because resetting an empty
        // pointer does nothing.
        ASSERT_TRUE(m_dir.isValid());
        QSettings().setValue("prefs/capture_path", m_dir.path());
        QSettings().setValue(QMR::CaptureSettingsStore::captureKey(K::FileExt), "mov");
        m_viewer = std::make_unique<apptest::StandInViewer>(QmrViewerMode::Capture);
        // Index 0 gives the dialog a device to start on. With -1 a start ends in "Unable to obtain
        // device", which the refusal test uses.
        bridge().setDeviceIndex(0);
        StreamsDataDevice device;
        device.SetType64(StreamsDataDevice::VideoFormat, kFormat1080i2997);
        bridge().prime(&device);
        // The deck is at 25 frames and non-drop unless a test primes another one before it starts
        // a capture.
        primeDeck(QOVTimeBase(25000, 1000), false);
        // Prompts get Ok unless a test calls answer() again. With Ok, the prompt between two tapes
        // lets the batch go on, and no test waits on a real message box.
        answer(QMessageBox::Ok);
    }
    // The dialog was given the viewer, so it goes first. Events still queued are then handled
    // while the viewer is alive, and the viewer goes last.
    void TearDown() override {
        m_dialog.reset();
        QCoreApplication::processEvents();
        m_viewer.reset();
        // The responder set by answer() captures this fixture, so it must be replaced before the
        // fixture is gone.
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }

    apptest::GuiThreadBridge& bridge() { return m_viewer->bridge(); }
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    // A file of the test's folder holding text; its path.
    QString written(const QString& name, const QByteArray& text) const {
        QFile file(path(name));
        // A short write counts as a failure too. The expectation does not stop the test, and the
        // path is returned either way. The file is closed when the QFile goes out of scope, so the
        // text is on disk before a dialog opens it.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) << name.toStdString();
        return file.fileName();
    }

    void primeDeck(const QOVTimeBase& rate, bool dropFrame) {
        StreamsDataProtocolSetting setting;
        setting.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, rate);
        setting.SetType64(StreamsDataProtocolSetting::DropFrame, dropFrame ? 1 : 0);
        bridge().prime(&setting);
    }
    // The engine's status: its text and one entry per row.
    void primeStatus(const QString& text, const QStringList& entries) {
        StreamsDataEditStatus status;
        status.SetTypePath(StreamsDataEditStatus::StatusText, QMR::toStreamsPath(text));
        // Entries are placed by the row's position in the whole list, not in the run. With rows 0
        // and 2 on the tape, the text for row 2 goes to index 2 and index 1 is left blank.
        for (int n = 0; n < entries.size(); ++n) {
            status.SetTypePathN(StreamsDataEditStatus::EntryTexts, QMR::toStreamsPath(entries[n]), n);
        }
        bridge().prime(&status);
    }
    void answer(QMessageBox::StandardButton button) {
        // The button is copied into the responder and given to every question until answer() is
        // called again. The questions pile up in m_questions, so a test that loops over cases
        // clears them before it counts.
        QmrPrompt::setResponder([this, button](const QmrPrompt::Question& question) {
            m_questions.push_back(question);
            return button;
        });
    }

    // Rows of (clip name, tape), each one second from 01:00:0n:00.
    void open(const std::vector<std::pair<QString, QString>>& rows) {
        auto* edl = new StreamsDataEdl;
        int n = 0;
        for (const auto& row : rows) {
            edl->SetTypePathN(StreamsDataEdl::ClipName, QMR::toStreamsPath(row.first), n);
            edl->SetTypePathN(StreamsDataEdl::Tape, QMR::toStreamsPath(row.second), n);
            // Row n starts at second 2n and ends at 2n+1: row 0 is 01:00:00:00 to 01:00:01:00, row
            // 1 is 01:00:02:00 to 01:00:03:00. A one second gap keeps neighbours apart. The
            // seconds stay below 60 up to row 29.
            edl->SetTypePathN(StreamsDataEdl::MediaStart, StreamsPath(QString("01:00:%1:00").arg(n * 2, 2, 10, QChar('0')).toLatin1()), n);
            edl->SetTypePathN(StreamsDataEdl::MediaEnd, StreamsPath(QString("01:00:%1:00").arg(n * 2 + 1, 2, 10, QChar('0')).toLatin1()), n);
            ++n;
        }
        // The new dialog is built before the one held here is destroyed, so a second open()
        // without a reset has two dialogs on the same viewer for a moment.
        m_dialog = std::make_unique<QmrBatchCapture>(edl, nullptr, &m_viewer->viewer());
        // A new spy for each dialog, so addedPaths() starts empty after open().
        m_added = std::make_unique<QSignalSpy>(m_dialog.get(), &QmrBatchCapture::addItemToBin);
        // What the bridge was asked while the dialog was built is dropped. From here on started()
        // finds a start command only if this dialog sent one, and a refused start can be checked
        // as "no calls at all".
        bridge().clearCalls();
    }
    void select(int row) { m_dialog->table()->setCurrentIndex(m_dialog->model()->index(row, 0)); }

    // The viewer's recorded command numbers in the order they were sent. Tests look at the last
    // one, count one kind, or compare the part after a remembered length.
    std::vector<int64_t> commands() const {
        std::vector<int64_t> out;
        for (const auto& c : m_viewer->commands()) out.push_back(c.command);
        return out;
    }
    // The callback and context of the last start command.
    std::pair<EngineEditCallback, int64_t> started() {
        const auto writes = bridge().callsOf("Write", "StreamsDataControl");
        // The search runs backwards because a test may start more than one run, and because other
        // commands, such as a cancel, may follow the start.
        for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
            if (it->record->GetType64(StreamsDataControl::Command) != kCommandStartEdit) continue;
            // The record carries the function pointer as a 64-bit integer, so it goes through
            // intptr_t before it becomes a callback again.
            return {reinterpret_cast<EngineEditCallback>(intptr_t(it->record->GetType64(StreamsDataControl::Callback))),
                    it->record->GetType64(StreamsDataControl::CallbackContext)};
        }
        // A null callback means that no start was sent since the last clearCalls(). Tests use this
        // to show that a capture was refused.
        return {nullptr, 0};
    }
    // The engine's thread calls back with each message in turn; then the
    // queued signals are handled.
    std::vector<int64_t> play(const std::vector<int64_t>& messages) {
        // The callback and context are read on the test thread, before the engine thread exists,
        // so the bridge's call list is not read from two threads here.
        const auto start = started();
        std::vector<int64_t> answers;
        // Without a start the answers stay empty. A test that compares them then fails plainly
        // instead of calling a null pointer.
        if (!start.first) return answers;
        std::thread engine([&] {
            for (int64_t message : messages) answers.push_back(start.first(message, start.second));
        });
        // The join makes the answers readable here and means that no queued signal is handled
        // until the last message was answered. The callback must therefore answer by itself: if it
        // waited for this thread, both would hang.
        engine.join();
        QCoreApplication::processEvents();
        return answers;
    }
    QStringList addedPaths() const {
        QStringList paths;
        // Each entry of the spy is one signal's argument list. The first argument is a map, and
        // its file_path is what the bin would be given.
        for (const auto& call : *m_added) paths << call.at(0).toMap().value("file_path").toString();
        return paths;
    }
    // Checks that all a run switches on is off again: the dialog's mode and buttons, the two
    // shared flags and the viewer's batch cancel. It needs a dialog with rows, since Capture Tape
    // is disabled for an empty list.
    void expectIdle() {
        EXPECT_EQ(m_dialog->captureMode(), QmrBatchCapture::kModeIdle);
        EXPECT_FALSE(m_dialog->isRunning());
        EXPECT_TRUE(m_dialog->table()->isEnabled());
        EXPECT_FALSE(m_dialog->cancelButton()->isEnabled());
        EXPECT_TRUE(m_dialog->captureTapeButton()->isEnabled());
        EXPECT_FALSE(QmrDataSingleton::isCapturing());
        EXPECT_FALSE(QmrDataSingleton::deckControlActive());
        EXPECT_FALSE(m_viewer->viewer().hasBatchCancel());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<apptest::StandInViewer> m_viewer;
    std::unique_ptr<QmrBatchCapture> m_dialog;
    std::unique_ptr<QSignalSpy> m_added;
    std::vector<QmrPrompt::Question> m_questions;
};

TEST_F(BatchCaptureTest, StartSequenceThenAClipRunEndsSilently) {
    // A 30000/1001 drop-frame deck replaces the fixture's 25 frame one, so the rate code and drop
    // flag checked below can only match if the start took them from the deck.
    primeDeck(QOVTimeBase(30000, 1001), true);
    QSettings().setValue(QMR::uiStrings["prefs_deck_preroll_sec"], 2);
    QSettings().setValue(QMR::uiStrings["prefs_deck_capture_offset"], 1.5);
    open({{"one", "A"}, {"two", "A"}});
    // Row 1 is chosen so that the row number the engine is given differs from 0, which would also
    // fit a run that began at the top of the list.
    select(1);
    m_dialog->captureClip();
    ASSERT_TRUE(m_dialog->isRunning());

    // The records reach the bridge in this order, the start last.
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"Query", "StreamsDataDevice"},         {"Set", "EngineDataMerrow"},     {"Set", "StreamsDataProtocolSetting"},
        {"Query", "StreamsDataProtocolSetting"}, {"Set", "StreamsDataMedia"},     {"Set", "StreamsDataEdl"},
        {"Set", "StreamsDataEdit"},              {"Write", "StreamsDataControl"},
    };
    size_t next = 0;
    // This matches a subsequence: next moves on only when the wanted call turns up, and other
    // calls may lie between. It reaches 8 only if all eight occur in this order.
    for (const auto& call : bridge().calls()) {
        if (next < wanted.size() && call.operation == wanted[next].first && call.recordClass == wanted[next].second) ++next;
    }
    EXPECT_EQ(next, wanted.size());
    EXPECT_EQ(bridge().callsOf("Set", "EngineDataMerrow").back().record->GetType64(EngineDataMerrow::DeckDriven), 1);
    auto edit = bridge().callsOf("Set", "StreamsDataEdit").back().record;
    EXPECT_EQ(edit->GetType64(EditSetting::Preroll), 2);
    // The start value differs from the expected 1.5, so a query that leaves it untouched fails the
    // check.
    double offset = 0;
    edit->QueryTypeDouble(EditSetting::Offset, offset);
    EXPECT_EQ(offset, 1.5);
    EXPECT_EQ(edit->GetType64(EditSetting::ControlType), EngineEdit::kCaptureFromTape);
    EXPECT_EQ(edit->GetType64(EditSetting::RateCode), QOVTimeBase(30000, 1001).GetFrameRateCode());
    EXPECT_EQ(edit->GetType64(EditSetting::DropFrame), 1);
    EXPECT_EQ(edit->GetType64(EditSetting::StopOnDrops), QmrPreferenceStore::stopOnDroppedFrame() ? 1 : 0);
    StreamsPath folder, extension;
    edit->QueryTypePath(EditSetting::Folder, folder);
    edit->QueryTypePath(EditSetting::Extension, extension);
    // The preference holds the folder without a trailing slash and the edit record has it with
    // one.
    EXPECT_EQ(QMR::fromStreamsPath(folder), m_dir.path() + "/");
    EXPECT_EQ(QMR::fromStreamsPath(extension), "mov");
    auto media = bridge().callsOf("Set", "StreamsDataMedia").back().record;
    // No codec flag is set in this test, so the size is that of the device's format. The codec
    // test sets one with x=1440 and gets that width instead.
    EXPECT_EQ(media->GetType64(StreamsDataMedia::Width), 1920);
    EXPECT_EQ(media->GetType64(StreamsDataMedia::Height), 1080);
    EXPECT_TRUE(QmrDataSingleton::isCapturing());
    EXPECT_TRUE(QmrDataSingleton::deckControlActive());
    EXPECT_TRUE(m_viewer->viewer().hasBatchCancel());
    EXPECT_FALSE(m_dialog->table()->isEnabled());

    primeStatus("Finished", {"Ready", "Finished"});
    // Message 1 asks for the first row and gets 1, the selected one. Message 2 asks for the next
    // and gets -1, because a clip run holds a single row. Message 0 ends the run and gets -1 as
    // well.
    EXPECT_EQ(play({1, 2, 0}), (std::vector<int64_t>{1, -1, -1}));
    // The path is the capture folder, the clip name and the "mov" extension from the settings. The
    // test writes no such file, so the item does not depend on finding one on disk.
    EXPECT_EQ(addedPaths(), QStringList{path("two.mov")});
    EXPECT_EQ(m_added->at(0).at(0).toMap().value("name"), "two");
    EXPECT_TRUE(m_questions.empty());
    EXPECT_EQ(m_dialog->model()->status(1), "Finished");
    const std::vector<int64_t> sent = commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), int64_t(kCommandEditDone)), 0);
    expectIdle();
    // The run is over: a late call of its engine reaches nothing.
    const auto start = started();
    int64_t late = 0;
    // The pair from the ended run is used again. Its context must be recognised as finished, so
    // the answer is -1 and not a row.
    std::thread engine([&] { late = start.first(1, start.second); });
    engine.join();
    EXPECT_EQ(late, -1);
}


// "Match Deck": the rate the deck shows at the start is set on the deck node
// for the run, before the start command (the node would otherwise have the
// deck find its type again, waiting half a second, at every row), and the
// preference goes back however the run ends. A chosen rate is left as set.
TEST_F(BatchCaptureTest, MatchDeckTakesTheStartsRateForTheRunOnly) {
    // One way to set the deck rate preference, with the messages that end the run: 0 for a
    // finished one, 4 for a failed one, and 3 followed by 0 for a cancelled one.
    struct Case {
        const char* name;
        int timebaseIndex;
        std::vector<int64_t> end;
    };
    const Case cases[] = {
        {"match deck, finished", QmrPreferenceStore::kMatchDeckIndex, {1, 0}},
        {"match deck, failed", QmrPreferenceStore::kMatchDeckIndex, {1, 4}},
        {"match deck, cancelled", QmrPreferenceStore::kMatchDeckIndex, {1, 3, 0}},
        {"29.97 DF chosen", 3, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue(QMR::uiStrings["prefs_deck_timebase"], c.timebaseIndex);
        const bool match = c.timebaseIndex == QmrPreferenceStore::kMatchDeckIndex;
        primeDeck(QOVTimeBase(25000, 1000), false);
        open({{"one", "A"}});
        select(0);
        m_dialog->captureClip();
        ASSERT_TRUE(m_dialog->isRunning());

        std::vector<StreamsData*> sets;
        bool startSent = false;
        for (const auto& call : bridge().calls()) {
            if (call.operation == "Write" && call.recordClass == "StreamsDataControl" &&
                call.record->GetType64(StreamsDataControl::Command) == kCommandStartEdit)
                startSent = true;
            if (call.operation == "Set" && call.recordClass == "StreamsDataProtocolSetting") {
                // startSent turns true at the start command, so a deck setting found later in the
                // list fails here.
                EXPECT_FALSE(startSent) << "a deck setting after the start command";
                sets.push_back(call.record.get());
            }
        }
        // Match Deck sends two settings before the start: the preference itself with UseClipRate
        // 1, then the deck's own 25 frames non-drop with UseClipRate 0. A chosen rate sends just
        // the first, with UseClipRate 0.
        ASSERT_EQ(sets.size(), match ? 2u : 1u);
        EXPECT_EQ(sets.front()->GetType64(StreamsDataProtocolSetting::UseClipRate), match ? 1 : 0);
        if (match) {
            EXPECT_EQ(sets.back()->GetType64(StreamsDataProtocolSetting::UseClipRate), 0);
            EXPECT_TRUE(sets.back()->GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase) == QOVTimeBase(25000, 1000));
            EXPECT_EQ(sets.back()->GetType64(StreamsDataProtocolSetting::DropFrame), 0);
        }

        // The same status serves the failed and cancelled cases, because this test looks at the
        // deck settings and not at the row's result.
        primeStatus("Finished", {"Finished"});
        play(c.end);
        expectIdle();
        const auto after = bridge().callsOf("Set", "StreamsDataProtocolSetting");
        // The end of a Match Deck run adds one setting, so 2 become 3 and the last has UseClipRate
        // 1 again. For a chosen rate the count stays at 1.
        ASSERT_EQ(after.size(), sets.size() + (match ? 1 : 0));
        if (match) {
            EXPECT_EQ(after.back().record->GetType64(StreamsDataProtocolSetting::UseClipRate), 1);
        }
        m_dialog.reset();
    }
}
// A codec's FourCC: its (codec, FourCC) pair goes first in the shared codec
// pack for the run, and the list before comes back at its end.
TEST_F(BatchCaptureTest, CodecPairIsPreferredForTheRunOnly) {
    const std::vector<int64_t> encoders = apptest::packEncoders(StreamsFourccCode("dvsd"));
    // With no encoder found, node is -1 and the assertion below ends the test before a codec
    // number is written to the settings.
    const int64_t node = encoders.empty() ? -1 : encoders.back();
    ASSERT_GE(node, 0) << "no encoder of dvsd in the pack";
    StreamsDataPack before;
    // The shared pack starts with codec 3 in slot 0. That is the number the last check must find
    // again after the run.
    before.SetType64N(StreamsDataPack::Codec, 3, 0);
    before.SetType64N(StreamsDataPack::Fourcc, StreamsFourccCode("dvsd"), 0);
    QmrDataSingleton::setCodecSettings(&before);
    // Queries the shared pack anew at each call, so it shows slot 0 at that moment. It gives 0
    // when the slot holds nothing.
    const auto first = [] {
        StreamsDataPack now;
        QmrDataSingleton::codecPack()->Query(&now);
        int64_t codec = 0;
        now.QueryType64N(StreamsDataPack::Codec, codec, 0);
        return codec;
    };
    QSettings().setValue(QMR::CaptureSettingsStore::captureKey(K::VideoFormatFcc), qlonglong(StreamsFourccCode("dvsd")));
    QSettings().setValue(QMR::CaptureSettingsStore::captureKey(K::VideoFormatCodecNum), qlonglong(node));
    // This size wins over the device's 1920 by 1080: the media record below has 1440 by 1080.
    QSettings().setValue(QMR::CaptureSettingsStore::captureKey(K::VideoFormatCodecFlag), "x=1440;y=1080");
    open({{"dv", "A"}});
    select(0);
    m_dialog->captureClip();
    ASSERT_TRUE(m_dialog->isRunning());
    EXPECT_EQ(first(), node);
    auto media = bridge().callsOf("Set", "StreamsDataMedia").back().record;
    EXPECT_EQ(media->GetType64(StreamsDataMedia::VideoFormat), int64_t(StreamsFourccCode("dvsd")));
    EXPECT_EQ(media->GetType64(StreamsDataMedia::Width), 1440);
    EXPECT_EQ(media->GetType64(StreamsDataMedia::Height), 1080);
    // No status is primed for this run. The old codec list has to come back because the run ended,
    // whatever its row came to.
    play({1, 2, 0});
    EXPECT_EQ(first(), 3);
}

// Tape A's rows 0 and 2 run, the prompt names B; B runs after Continue and
// the list is complete.
TEST_F(BatchCaptureTest, UnsortedTapesRunTapeByTape) {
    open({{"a1", "A"}, {"b1", "B"}, {"a2", "A"}});
    select(0);
    m_dialog->captureTape();
    primeStatus("Finished", {"Finished", "", "Finished"});
    // The answers are row numbers of the list. Tape A gives 0, then 2, passing over row 1 of tape
    // B, then -1 when no row of the tape is left. The final -1 answers the end message.
    EXPECT_EQ(play({1, 2, 2, 0}), (std::vector<int64_t>{0, 2, -1, -1}));
    EXPECT_EQ(addedPaths(), (QStringList{path("a1.mov"), path("a2.mov")}));
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(m_questions[0].title, "Go To Next Tape");
    EXPECT_TRUE(m_questions[0].text.contains("\"B\"")) << m_questions[0].text.toStdString();
    // The engine's run is over but the batch is not, so the table stays locked between the tapes.
    EXPECT_FALSE(m_dialog->table()->isEnabled());

    // The prompt was already answered Ok inside play(). The next tape starts at the following
    // timer tick, which the test makes by hand.
    m_dialog->updateTimer();
    ASSERT_TRUE(m_dialog->isRunning());
    primeStatus("Finished", {"Finished", "Finished", "Finished"});
    EXPECT_EQ(play({1, 2, 0}), (std::vector<int64_t>{1, -1, -1}));
    // Items come in the order the rows ran, not in list order. Rows 0 and 2 still read "Finished"
    // in the second status, yet they are not added again.
    EXPECT_EQ(addedPaths(), (QStringList{path("a1.mov"), path("a2.mov"), path("b1.mov")}));
    ASSERT_EQ(m_questions.size(), 2u);
    EXPECT_EQ(m_questions[1].text, "Batch capture complete");
    expectIdle();
}

// The engine ends a run whose row failed (the deck's link lost) with the
// same end message as a run that finished: the batch is reported complete
// only when every row of it, over both tapes, finished. ("Dropped frames"
// ends its row and the run goes on.)
TEST_F(BatchCaptureTest, ABatchWithRowsThatDidNotFinishIsNotReportedComplete) {
    struct Run {
        QStringList entries;
        std::vector<int64_t> messages;
    };
    const QStringList tapeAFinished = {"Finished", "Finished"};
    // Asks for the first row, asks for the next, asks once more and finds none, then ends. A
    // shorter list of messages stands for a run that broke off.
    const std::vector<int64_t> bothRows = {1, 2, 2, 0};
    const struct {
        const char* name;
        Run tapeA, tapeB;   // rows 0 and 1, then rows 2 and 3 after Continue
        const char* ended;  // the end's text holds this; empty: complete
    } cases[] = {
        {"every row finished", {tapeAFinished, bothRows}, {{"Finished", "Finished", "Finished", "Finished"}, bothRows}, ""},
        {"dropped frames on tape A",
         {{"Finished", "Dropped frames"}, bothRows},
         {{"Finished", "Dropped frames", "Finished", "Finished"}, bothRows},
         "1 of 4 clips did not finish"},
        {"link lost on B's last row",
         {tapeAFinished, bothRows},
         {{"Finished", "Finished", "Finished", "Connection failure"}, {1, 2, 0}},
         "1 of 4 clips did not finish"},
        {"B's first row failed, its second never ran",
         {tapeAFinished, bothRows},
         {{"Finished", "Finished", "Device hard error", ""}, {1, 0}},
         "2 of 4 clips did not finish"},
    };
    // In the last case row 2 has an error and row 3 a blank entry, so 2 of 4 did not finish. The
    // dropped frames case counts its row on tape A in the message shown after tape B, so the
    // result of the first run must survive the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_questions.clear();
        open({{"a1", "A"}, {"a2", "A"}, {"b1", "B"}, {"b2", "B"}});
        select(0);
        m_dialog->captureTape();
        primeStatus(c.tapeA.entries.last(), c.tapeA.entries);
        play(c.tapeA.messages);
        // A row with dropped frames does not stop the batch: the prompt for tape B comes in that
        // case too.
        ASSERT_EQ(m_questions.size(), 1u);
        EXPECT_EQ(m_questions[0].title, "Go To Next Tape");
        m_dialog->updateTimer();
        ASSERT_TRUE(m_dialog->isRunning());
        primeStatus(c.tapeB.entries.last(), c.tapeB.entries);
        play(c.tapeB.messages);
        ASSERT_EQ(m_questions.size(), 2u);
        const QmrPrompt::Question& end = m_questions[1];
        if (*c.ended == 0) {
            EXPECT_EQ(end.text, "Batch capture complete");
            EXPECT_EQ(end.icon, QMessageBox::Information);
        } else {
            EXPECT_FALSE(end.text.contains("complete")) << end.text.toStdString();
            EXPECT_TRUE(end.text.contains(c.ended)) << end.text.toStdString();
            EXPECT_EQ(end.icon, QMessageBox::Warning);
        }
        // Each row keeps what its entry said, not cut short.
        int statusColumn = 0;
        while (m_dialog->model()->headerData(statusColumn, Qt::Horizontal).toString() != "Status") ++statusColumn;
        for (int row = 0; row < 4; ++row) {
            const QString entry = c.tapeB.entries[row];
            // A blank entry says nothing of its row, so a row that never ran still shows "Ready".
            EXPECT_EQ(m_dialog->model()->status(row), entry.isEmpty() ? "Ready" : entry) << row;
            EXPECT_LT(m_dialog->table()->fontMetrics().horizontalAdvance(m_dialog->model()->status(row)),
                      m_dialog->table()->columnWidth(statusColumn))
                << row;
        }
        expectIdle();
        m_dialog.reset();
    }
}

// Only a press of a capture button starts a capture: after a run started
// by a click, Return and Enter in the idle dialog (keys meant for the main
// window while the dialog was left open) start nothing, and Escape
// closes it.
TEST_F(BatchCaptureTest, KeysInTheIdleDialogStartNothingAndEscapeClosesIt) {
    open({{"a", "A"}, {"b", "A"}});
    m_dialog->show();
    // Focus works only in the active window. Without this the setFocus() calls below might not
    // take effect.
    QApplication::setActiveWindow(m_dialog.get());
    select(1);
    // Counts the start commands since open() cleared the calls. The comparison adds 1 for a start
    // and 0 for another command.
    const auto starts = [this] {
        int n = 0;
        for (const auto& call : bridge().callsOf("Write", "StreamsDataControl"))
            n += call.record->GetType64(StreamsDataControl::Command) == kCommandStartEdit;
        return n;
    };
    // A real click, not a call of captureClip(), so that focus and default button are as a user
    // would leave them.
    QTest::mouseClick(m_dialog->captureClipButton(), Qt::LeftButton);
    ASSERT_TRUE(m_dialog->isRunning());
    primeStatus("Finished", {"Ready", "Finished"});
    play({1, 2, 0});
    expectIdle();
    ASSERT_EQ(starts(), 1);

    // Whichever widget holds the focus, a capture button included (an
    // auto-default button becomes the default once it has the focus).
    const std::vector<QWidget*> targets = {m_dialog->table(), m_dialog->captureClipButton(),
                                           m_dialog->captureTapeButton(), m_dialog.get()};
    // Four widgets with two keys each make eight key presses, and the count of starts must still
    // be 1 after them.
    for (QWidget* target : targets) {
        target->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(target, key);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(starts(), 1);
    EXPECT_TRUE(m_questions.empty());
    EXPECT_TRUE(m_dialog->isVisible());
    expectIdle();

    // In an idle dialog Escape closes at once. During a run it only asks for a cancel, and the
    // dialog stays up until the engine has ended.
    QTest::keyClick(m_dialog->table(), Qt::Key_Escape);
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_EQ(starts(), 1);
}

TEST_F(BatchCaptureTest, ExistingFilesAreOverwrittenOnlyWhenTheUserSaysSo) {
    // With Yes both rows run, so the answers are 0 and 1. With No row 0 is left out, so the first
    // answer is row 1 and the next is -1. With Cancel nothing starts and row 0 keeps "Ready".
    const struct {
        QMessageBox::StandardButton answer;
        bool started;
        std::vector<int64_t> firstRows;  // answers to 1, 2
        const char* status0;
    } cases[] = {
        {QMessageBox::Yes, true, {0, 1}, "Ready"},
        {QMessageBox::No, true, {1, -1}, "Skipped"},
        {QMessageBox::Cancel, false, {}, "Ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        QFile existing(path("a.mov"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        m_questions.clear();
        answer(c.answer);
        open({{"a", "A"}, {"b", "A"}});
        select(0);
        m_dialog->captureTape();
        ASSERT_EQ(m_questions.size(), 1u);
        EXPECT_TRUE(m_questions[0].text.contains(path("a.mov")));
        // The question names just the files that are there; b.mov does not exist and must not be
        // listed.
        EXPECT_FALSE(m_questions[0].text.contains(path("b.mov")));
        EXPECT_EQ(m_questions[0].buttonTexts.value(QMessageBox::No), "Skip These Clips");
        EXPECT_EQ(m_dialog->isRunning(), c.started);
        EXPECT_EQ(m_dialog->model()->status(0), c.status0);
        // Even after Yes the old file is still on disk at this point: starting the run does not
        // remove it.
        EXPECT_TRUE(QFile::exists(path("a.mov")));
        if (c.started) {
            EXPECT_EQ(play({1, 2}), c.firstRows);
            // The run is ended by a cancel so that each case leaves an idle dialog. The files are
            // not checked after this.
            primeStatus("Cancelled", {"Cancelled", "Cancelled"});
            m_dialog->cancelCapture();
            play({3, 0});
        } else {
            EXPECT_EQ(started().first, nullptr);
            EXPECT_FALSE(QmrDataSingleton::deckControlActive());
        }
        expectIdle();
        m_dialog.reset();
        QFile::remove(path("a.mov"));
    }
}

// Cancel deletes the file of the row the engine was on, and only when the
// engine says that row was cancelled.
TEST_F(BatchCaptureTest, CancelDeletesOnlyTheCancelledRowsNewFile) {
    // c.mov exists before the start and the answer is No, so row 2 is skipped. Its file belongs to
    // an earlier capture and must survive the cancel.
    QFile skipped(path("c.mov"));
    ASSERT_TRUE(skipped.open(QIODevice::WriteOnly));
    skipped.close();
    answer(QMessageBox::No);
    open({{"a", "A"}, {"b", "A"}, {"c", "A"}});
    select(0);
    m_dialog->captureTape();
    ASSERT_TRUE(m_dialog->isRunning());
    // a.mov and b.mov are made after the start, as the engine would make them. Made earlier, they
    // would count as existing files and their rows would be skipped.
    for (const char* name : {"a.mov", "b.mov"}) {
        QFile written(path(name));
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    }
    primeStatus("Cancelled", {"Finished", "Cancelled"});
    // The last row handed out is 1, so that is the row the engine is on when the cancel comes.
    EXPECT_EQ(play({1, 2}), (std::vector<int64_t>{0, 1}));
    m_dialog->cancelCapture();
    EXPECT_EQ(commands().back(), int64_t(kCommandCancel));
    // Deletion waits for the engine: the cancel itself just sends a command, and row 1's entry
    // "Cancelled" then decides that b.mov goes.
    play({3, 0});
    EXPECT_TRUE(QFile::exists(path("a.mov")));
    EXPECT_FALSE(QFile::exists(path("b.mov")));
    EXPECT_TRUE(QFile::exists(path("c.mov")));
    EXPECT_EQ(m_dialog->model()->status(1), "Cancelled");
    EXPECT_EQ(m_dialog->model()->status(2), "Skipped");
    expectIdle();

    // The row had ended before the cancel reached the engine: its file stays.
    QFile::remove(path("c.mov"));
    // This time row 0 is the one skipped, since a.mov is still there and prompts are still
    // answered No. b.mov was deleted above and is made again after the start.
    m_dialog->captureTape();
    QFile written(path("b.mov"));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    primeStatus("Cancelled", {"Finished", "Finished", ""});
    play({1, 2});
    m_dialog->cancelCapture();
    play({3, 0});
    EXPECT_TRUE(QFile::exists(path("b.mov")));
}

TEST_F(BatchCaptureTest, AnErrorOrTheViewersStopEndsTheRun) {
    open({{"a", "A"}, {"b", "A"}});
    select(0);
    m_dialog->captureTape();
    primeStatus("Could not open clip", {"Could not open clip"});
    // Message 4 ends the run by itself, with no 0 after it, and the engine's text stays in the
    // status line.
    play({1, 4});
    EXPECT_EQ(m_dialog->statusText(), "Could not open clip");
    EXPECT_EQ(m_dialog->model()->status(0), "Could not open clip");
    expectIdle();

    // Any stop the viewer gets cancels the batch; none finishes its row.
    m_dialog->captureTape();
    // The length is taken after the start, so the part compared below holds only what the viewer's
    // stop sent: one cancel and nothing else.
    const size_t before = commands().size();
    m_viewer->viewer().stop("Escape");
    const std::vector<int64_t> all = commands();
    const std::vector<int64_t> sent(all.begin() + before, all.end());
    EXPECT_EQ(sent, std::vector<int64_t>{kCommandCancel});
    primeStatus("Cancelled", {"Cancelled"});
    play({1, 3, 0});
    expectIdle();
}

TEST_F(BatchCaptureTest, RowStatusesFollowTheirEntries) {
    open({{"a", "A"}, {"b", "A"}, {"c", "B"}});
    select(0);
    m_dialog->captureTape();
    // The entries are shortened for the table: "Capturing 01:00:10;05" becomes "Capturing" and
    // "Pending" becomes "Ready". Row 2 is on tape B, so its "Seek failure" must not be shown
    // during a run of tape A.
    primeStatus("Capturing", {"Capturing 01:00:10;05", "Pending", "Seek failure"});
    m_dialog->updateTimer();
    EXPECT_EQ(m_dialog->model()->status(0), "Capturing");
    EXPECT_EQ(m_dialog->model()->status(1), "Ready");
    EXPECT_EQ(m_dialog->model()->status(2), "Ready");  // not in the run
    EXPECT_EQ(m_dialog->statusText(), "Capturing");
    primeStatus("Dropped frames", {"Finished", "Dropped frames"});
    m_dialog->updateTimer();
    EXPECT_EQ(m_dialog->model()->status(0), "Finished");
    EXPECT_EQ(m_dialog->model()->status(1), "Dropped frames");
    // Ends the run, so TearDown does not destroy the dialog in the middle of it.
    play({1, 3, 0});
}

TEST_F(BatchCaptureTest, EscapeCloseAndDeletionMidRunLeaveNothingBehind) {
    // 0 presses Escape and 1 closes the window; both must take the same path.
    for (const int way : {0, 1}) {
        open({{"a", "A"}});
        m_dialog->show();
        select(0);
        m_dialog->captureTape();
        if (way == 0) {
            QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        } else {
            m_dialog->close();
        }
        EXPECT_TRUE(m_dialog->isVisible());
        EXPECT_EQ(commands().back(), int64_t(kCommandCancel));
        primeStatus("Cancelled", {"Cancelled"});
        // Message 3 alone does not close the dialog. The engine still has its end message to send,
        // and the dialog hides after that one.
        play({1, 3});
        EXPECT_TRUE(m_dialog->isVisible());
        play({0});
        EXPECT_FALSE(m_dialog->isVisible());
        EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    }

    open({{"a", "A"}});
    select(0);
    m_dialog->captureTape();
    // The pair is kept before the dialog is destroyed, to be used afterwards as an engine that has
    // not yet stopped would use it.
    const auto start = started();
    m_dialog.reset();
    // Destroying the dialog during a run sends a cancel and, as the last command, the closing one.
    EXPECT_EQ(commands().back(), int64_t(kCommandClosing));
    const std::vector<int64_t> sent = commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), int64_t(kCommandCancel)), sent.end());
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_FALSE(m_viewer->viewer().hasBatchCancel());
    int64_t late = 0;
    // Both calls reach a context whose dialog is gone and must answer -1, which adds up to -2.
    std::thread engine([&] { late = start.first(2, start.second) + start.first(0, start.second); });
    engine.join();
    EXPECT_EQ(late, -2);
    // Handles whatever the late calls may have queued, while the test is still there to show a
    // crash.
    QCoreApplication::processEvents();
}

TEST_F(BatchCaptureTest, StartRefusedWhileCapturingOrAtAnotherInputFormat) {
    open({{"a", "A"}});
    select(0);
    QmrDataSingleton::setCapturing(true);
    m_dialog->captureTape();
    EXPECT_EQ(m_dialog->statusText(), "A capture is running");
    // The check for a running capture comes before any use of the bridge, so not even the device
    // is queried.
    EXPECT_TRUE(bridge().calls().empty());
    QmrDataSingleton::setCapturing(false);
    EXPECT_TRUE(m_dialog->table()->isEnabled());

    StreamsDataDevice device;
    device.SetType64(StreamsDataDevice::VideoFormat, kFormat1080i2997);
    const int other = QOVVideoFormat(720, 486, 30000, 1001, 1, 0).GetNumber();
    // An input format that differs from the video format stops the start, and the message names
    // both. Zero, set further down, does not count as a mismatch, so that attempt gets as far as
    // the device index.
    device.SetType64(StreamsDataDevice::InputFormat, other);
    bridge().prime(&device);
    m_dialog->captureTape();
    EXPECT_TRUE(m_dialog->statusText().contains(QOVVideoFormat(other).GetName()));
    EXPECT_TRUE(m_dialog->statusText().contains(QOVVideoFormat(kFormat1080i2997).GetName()));
    EXPECT_EQ(started().first, nullptr);
    expectIdle();

    device.SetType64(StreamsDataDevice::InputFormat, 0);
    bridge().prime(&device);
    bridge().setDeviceIndex(-1);
    m_dialog->captureTape();
    EXPECT_EQ(m_dialog->statusText(), "Unable to obtain device");
    EXPECT_EQ(started().first, nullptr);
    expectIdle();

    // A chain whose capture engine did not open (the card held elsewhere):
    // no run on it, the bridge back out of its deck-driven chain.
    bridge().setDeviceIndex(0);
    // The bridge now refuses the record that selects the deck-driven chain, which makes the start
    // fail part way and not at the first checks.
    bridge().primeResult("Set", "EngineDataMerrow", STREAMS_REFUSED);
    bridge().clearCalls();
    m_dialog->captureTape();
    EXPECT_TRUE(m_dialog->statusText().startsWith("The capture could not be started")) << m_dialog->statusText().toStdString();
    EXPECT_EQ(started().first, nullptr);
    const auto selections = bridge().callsOf("Set", "EngineDataMerrow");
    ASSERT_FALSE(selections.empty());
    // The last selection must switch DeckDriven back to 0. No edit record may have been sent,
    // because the start gave up before that step.
    EXPECT_EQ(selections.back().record->GetType64(EngineDataMerrow::DeckDriven), 0);
    EXPECT_TRUE(bridge().callsOf("Set", "StreamsDataEdit").empty());
    expectIdle();
}

TEST_F(BatchCaptureTest, TheTableShowsTheNamesUsedAndTheFileOfTheSelectedRow) {
    // Three names for three rules: the slash in "a/b" is replaced in the name shown while the
    // tooltip keeps the original, an empty name cannot be captured, and "CLIP.MOV" already has the
    // extension in another case, so no second one is added.
    open({{"a/b", "A"}, {"", "A"}, {"CLIP.MOV", "A"}});
    EXPECT_EQ(m_dialog->model()->data(m_dialog->model()->index(0, 0)).toString(), "a_b");
    EXPECT_EQ(m_dialog->model()->data(m_dialog->model()->index(0, 0), Qt::ToolTipRole).toString(), "a/b");
    EXPECT_EQ(m_dialog->model()->status(1), "Bad file name");
    select(2);
    EXPECT_EQ(m_dialog->clipText(), path("CLIP.MOV"));
    EXPECT_EQ(m_dialog->tapeText(), "A");
    select(1);
    // A row with a bad name is selected, so the clip button's action starts nothing and leaves the
    // dialog idle.
    m_dialog->captureClip();
    EXPECT_EQ(started().first, nullptr);
    expectIdle();
}

}  // namespace

namespace {

TEST_F(BatchCaptureTest, ListsThatDoNotReadSayWhy) {
    const QString missing = path("gone.ale");
    // This constructor takes the path of a list to read. A missing file gives a dialog with no
    // rows, a reason in the status text and a disabled tape button.
    QmrBatchCapture gone(missing, nullptr, &m_viewer->viewer());
    EXPECT_EQ(gone.model()->rowCount(), 0);
    EXPECT_TRUE(gone.statusText().contains("does not exist")) << gone.statusText().toStdString();
    EXPECT_FALSE(gone.captureTapeButton()->isEnabled());

    // Two of the three lines are faulty: at 25 frames the frame numbers run from 0 to 24, so
    // 01:00:00:25 does not exist, and "short" has a name and nothing else.
    const QByteArray log = "Heading\nFPS\t25\nColumn\nName\tStart\tEnd\tTape\nData\n"
                           "good\t01:00:00:00\t01:00:01:00\tA\nlate\t01:00:00:25\t01:00:01:00\tA\nshort\n";
    QmrBatchCapture read(written("log.ale", log), nullptr, &m_viewer->viewer());
    EXPECT_GE(read.model()->rowCount(), 1);
    EXPECT_EQ(read.model()->data(read.model()->index(0, 2)).toString(), "A");
    EXPECT_TRUE(read.windowTitle().endsWith("log.ale"));
    EXPECT_TRUE(read.statusText().contains("not read")) << read.statusText().toStdString();
    // The status says that lines were left out, and the tooltip says which.
    EXPECT_TRUE(read.statusToolTip().contains("line ")) << read.statusToolTip().toStdString();

    // A list every line of which is read says nothing of lines left out.
    const QByteArray clean = "Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\t1080\nFPS\t29.97\n\n"
                             "Column\nName\tStart\tEnd\tTape\n\nData\n"
                             "first\t01:00:10;00\t01:00:12;00\tA001\n"
                             "second\t01:00:20;00\t01:00:22;00\tA001\n";
    QmrBatchCapture whole(written("clean.ale", clean), nullptr, &m_viewer->viewer());
    EXPECT_EQ(whole.model()->rowCount(), 2);
    EXPECT_FALSE(whole.statusText().contains("not read")) << whole.statusToolTip().toStdString();
    // No column cuts what it shows (the timecodes with a theme's font).
    for (int column = 0; column < whole.model()->columnCount(); ++column) {
        // A hidden column has width 0 in Qt, so the comparison below would fail for it.
        if (whole.table()->isColumnHidden(column)) continue;
        for (int row = 0; row < whole.model()->rowCount(); ++row) {
            const QString text = whole.model()->data(whole.model()->index(row, column)).toString();
            EXPECT_LT(whole.table()->fontMetrics().horizontalAdvance(text), whole.table()->columnWidth(column))
                << column << " " << text.toStdString();
        }
    }
}

// What an ALE log says of each clip reaches the table: its Duration and
// Tracks columns, and the heading's rate for rows that name none.
TEST_F(BatchCaptureTest, AnAleLogShowsItsDurationTracksAndRate) {
    const QByteArray log = "Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\t1080\nFPS\t23.976\n\n"
                           "Column\nName\tTracks\tStart\tEnd\tDuration\tTape\n\nData\n"
                           "wide\tVA1A2\t01:00:00:00\t01:00:10:00\t00:00:10:00\tA001\n"
                           "close\tV\t01:00:20:00\t01:00:21:12\t00:00:01:12\tA001\n";
    QmrBatchCapture dialog(written("rates.ale", log), nullptr, &m_viewer->viewer());
    const QmrEdlModel& model = *dialog.model();
    ASSERT_EQ(model.rowCount(), 2);
    // Finds a column by its heading, so the test does not depend on column order. A missing
    // heading is recorded as a failure and gives an empty string, and the other checks still run.
    const auto shown = [&](int row, const char* label) {
        for (int column = 0; column < model.columnCount(); ++column) {
            if (model.headerData(column, Qt::Horizontal).toString() != QLatin1String(label)) continue;
            EXPECT_FALSE(dialog.table()->isColumnHidden(column)) << label;
            return model.data(model.index(row, column)).toString();
        }
        ADD_FAILURE() << "no column " << label;
        return QString();
    };
    EXPECT_EQ(shown(0, "Duration"), "00:00:10:00");
    // The log's "VA1A2" is shown as "V1,A12", with the audio tracks joined behind one A. A plain
    // "V" becomes "V1".
    EXPECT_EQ(shown(0, "Tracks"), "V1,A12");
    // The rows have no rate column, so 23.976 from the heading applies to both and is shown
    // rounded to two decimals.
    EXPECT_EQ(shown(0, "Rate"), "23.98");
    EXPECT_EQ(shown(1, "Duration"), "00:00:01:12");
    EXPECT_EQ(shown(1, "Tracks"), "V1");
    EXPECT_EQ(shown(1, "Rate"), "23.98");
}

}  // namespace
