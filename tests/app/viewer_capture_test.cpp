// The viewer's stop and its 100 ms tick on the recording bridge, offscreen:
// which stop command goes out, what a batch run's cancel takes over, and
// how the tick answers what the capture and playback engines report
// (encoder losses, drops, a failed write, a change of input format, sound
// the card cannot play), once each, through the prompt interface or the
// real box.
#include "app/viewer/viewer.h"

#include "app/capture/capturesetup.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/modesettings.h"
#include "app/viewer/transport.h"
#include "engine/enginedatamerrow.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/standinviewer.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using apptest::StandInViewer;

constexpr QmrViewerMode kCapture = QmrViewerMode::Capture;
constexpr QmrViewerMode kPlayback = QmrViewerMode::Playback;
// Primed as the written path of the clip and expected back as file_path in the signal to the bin,
// so one constant ties both ends together.
const QString kTake = QStringLiteral("/captures/take.mov");

// The cached preferences read the store again at every look: this clock
// steps a second a call, from far past any time another test's clock
// cached a value at.
int64_t g_now = int64_t(1) << 50;
// It adds before it returns, so two calls never give the same time. The counter lives at namespace
// scope because setClock is given a plain function, and it is not set back between tests: time
// only moves forward for the whole process.
int64_t fakeClock() { return g_now += 1000; }

class ViewerCapture : public testing::Test {
protected:
    void SetUp() override {
        // Settings, the clock, the two flags and the responder are shared by the whole process, so
        // each test starts by putting them into a known state.
        QSettings().clear();
        QmrPreferenceStore::setClock(&fakeClock);
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        // Answers at once with OK, so no modal box holds up the test, and keeps the question for
        // the checks.
        QmrPrompt::setResponder([this](const QmrPrompt::Question& question) {
            questions.push_back(question);
            return QMessageBox::Ok;
        });
    }
    void TearDown() override {
        // The viewer goes first, while the clock and the responder are still in place. The
        // responder captures this fixture, so it has to be replaced before the fixture is gone.
        rig.reset();
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QmrPreferenceStore::setClock(nullptr);
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }
    // Builds a viewer whose bridge already holds a written clip. The calls are cleared last, so
    // what construction and priming left on record does not count as an action of the test.
    void make(QmrViewerMode mode) {
        rig = std::make_unique<StandInViewer>(mode);
        StreamsDataClip clip;
        clip.SetTypePath(StreamsDataClip::WrittenPath, StreamsPath(kTake.toUtf8().constData()));
        bridge().prime(&clip);
        rig->bridge().clearCalls();
    }
    QmrViewer& viewer() { return rig->viewer(); }
    apptest::GuiThreadBridge& bridge() { return rig->bridge(); }
    // Keeps only the two commands that end a capture, in the order sent and with repeats, so the
    // size also shows whether a stop went out twice.
    std::vector<int64_t> stopCommands() const {
        std::vector<int64_t> out;
        for (const auto& c : rig->commands())
            if (c.command == kCommandStop || c.command == kCommandEditDone) out.push_back(c.command);
        return out;
    }
    // Sets what the selection says about the deck. Whether deck control is active is set
    // separately, which lets a test make the two disagree.
    void setDeckDriven(bool on) {
        EngineDataMerrow selection;
        selection.SetType64(EngineDataMerrow::DeckDriven, on ? 1 : 0);
        bridge().prime(&selection);
    }
    // All but the state default to zero, so a call with a state alone describes an engine with
    // nothing to report. The record belongs to the current bridge: call it after make(), and again
    // for each new viewer.
    void primeStatus(int64_t state, int64_t encodeLosses = 0, int64_t drops = 0, int64_t writeError = 0,
                     int64_t end = 0, int64_t sound = 0) {
        StreamsDataFrameworkStatus status;
        status.SetType64(StreamsDataFrameworkStatus::State, state);
        // Encoder losses travel in Counter2; a nonzero value here is what the tick turns into the
        // "Could not encode frame" box.
        status.SetType64(StreamsDataFrameworkStatus::Counter2, encodeLosses);
        status.SetType64(StreamsDataFrameworkStatus::Drops, drops);
        status.SetType64(StreamsDataFrameworkStatus::WriteError, writeError);
        status.SetType64(StreamsDataFrameworkStatus::RecordingEnd, end);
        status.SetType64(StreamsDataFrameworkStatus::SoundError, sound);
        bridge().prime(&status);
    }
    QString take() { return viewer().modeSettings()->captureSetup()->takeEdit()->text(); }

    std::unique_ptr<StandInViewer> rig;
    std::vector<QmrPrompt::Question> questions;
};

}  // namespace

// The command follows deckDriven alone. With deckDriven false and deck control active it is the
// plain stop; with deckDriven true and deck control off it is still "edit done".
TEST_F(ViewerCapture, StopSendsEditDoneOnlyForADeckDrivenSelection) {
    struct Case {
        const char* what;
        bool deckDriven;
        bool deckControl;
        int64_t command;
    };
    const Case cases[] = {
        {"no deck", false, false, kCommandStop},
        // A crash record beside a deck in remote: the capture engine
        // refuses "edit done", so it must get the stop.
        {"deck in remote, crash record", false, true, kCommandStop},
        {"deck-driven capture", true, true, kCommandEditDone},
        {"deck-driven, deck gone", true, false, kCommandEditDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(kCapture);
        setDeckDriven(c.deckDriven);
        bridge().setDeckControlActive(c.deckControl);
        viewer().stop(QString());
        // Comparing with a list of one checks the kind of command and that exactly one was sent.
        EXPECT_EQ(stopCommands(), std::vector<int64_t>{c.command});
        // Without this the next make() would build the new viewer before the assignment destroys
        // the old one, and two would be alive together.
        rig.reset();
    }
}

// Six ways to stop are tried: the direct call, the Escape key, the requestStop signals of three
// panels, and captureStopped(). Each has to reach the batch's cancel once, which gives the count
// of 6.
TEST_F(ViewerCapture, WhileABatchRunsEveryStopCancelsItInstead) {
    make(kCapture);
    QmrDataSingleton::setCapturing(true);
    int cancels = 0;
    viewer().setBatchCancel([&] { ++cancels; });
    viewer().stop(QString());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers before it returns, so the key has been handled without running an event
    // loop.
    QCoreApplication::sendEvent(&viewer(), &escape);
    emit viewer().modeSettings()->requestStop(QStringLiteral("low disk"));
    emit viewer().transport()->requestStop(QString());
    emit viewer().dashboard()->requestStop(QString());
    viewer().captureStopped();
    EXPECT_EQ(cancels, 6);
    EXPECT_TRUE(stopCommands().empty());
    EXPECT_TRUE(QmrDataSingleton::isCapturing()) << "the batch run ends its own capture";

    // An empty function hands stopping back to the viewer: the next stop leaves the count at 6,
    // sends the command and clears the capturing flag. It also drops the lambda that refers to the
    // local counter.
    viewer().setBatchCancel({});
    viewer().stop(QString());
    EXPECT_EQ(cancels, 6);
    EXPECT_EQ(stopCommands(), std::vector<int64_t>{kCommandStop});
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
}

// The bin preference decides only whether the clip is logged; the take has to advance in both
// rounds.
TEST_F(ViewerCapture, AFinishedCaptureGoesToTheBinAndAdvancesTheTake) {
    for (const bool intoBin : {true, false}) {
        SCOPED_TRACE(intoBin ? "into the bin" : "not into the bin");
        // The preference is stored as a number, 2 for on and 0 for off, not as a bool.
        QSettings().setValue("prefs/load_clip_into_bin_after_capture", intoBin ? 2 : 0);
        make(kCapture);
        QSignalSpy logged(&viewer(), &QmrViewer::newLoggedClip);
        const QString before = take();
        QmrDataSingleton::setCapturing(true);
        viewer().stop(QString());
        // Has to be fatal: the next check reads the first recorded signal, which exists only if
        // the count is right.
        ASSERT_EQ(logged.count(), intoBin ? 1 : 0);
        if (intoBin) {
            EXPECT_EQ(logged.at(0).at(0).toMap().value("file_path").toString(), kTake);
        }
        EXPECT_NE(take(), before);
        // A stop without a capture leaves both alone.
        const QString after = take();
        // The first stop ended the capture, so this one finds none running. A second signal or
        // another take number here would mean a clip was logged or counted twice.
        viewer().stop(QString());
        EXPECT_EQ(logged.count(), intoBin ? 1 : 0);
        EXPECT_EQ(take(), after);
        rig.reset();
    }
}

// Two things end a capture here: a reported loss while the engine still runs, or a state other
// than running. Three drops stop it only with the preference on; state 77 stops it with no box,
// just as an idle engine without a reason does.
TEST_F(ViewerCapture, TheTickAnswersWhatTheCaptureEngineReports) {
    struct Case {
        const char* what;
        bool stopOnDrops;
        int64_t state, encodeLosses, drops, writeError, end;
        bool stops;
        const char* text;  // part of the box's text; null: no box
    };
    const Case cases[] = {
        {"recording", false, kEngineStateRunning, 0, 0, 0, 0, false, nullptr},
        {"frames the encoder refused", false, kEngineStateRunning, 2, 0, 0, 0, true, "Could not encode frame"},
        {"drops, stop on drops", true, kEngineStateRunning, 0, 3, 0, 0, true, "Dropped frames"},
        {"drops, keep going", false, kEngineStateRunning, 0, 3, 0, 0, false, nullptr},
        {"a failed write", false, kEngineStateIdle, 0, 0, STREAMS_NO_ROOM, 0, true, "could not be written"},
        {"the input changed format", false, kEngineStateIdle, 0, 0, 0, kRecordingEndFormatChanged, true,
         "changed format"},
        {"ended without a reason", false, kEngineStateIdle, 0, 0, 0, 0, true, nullptr},
        {"an unknown state", false, 77, 0, 0, 0, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSettings().setValue("prefs/stop_on_capture_or_output_dropped_frame", c.stopOnDrops ? 2 : 0);
        make(kCapture);
        QSignalSpy logged(&viewer(), &QmrViewer::newLoggedClip);
        QmrDataSingleton::setCapturing(true);
        // Primed after make(), because each case has a new viewer with a new bridge.
        primeStatus(c.state, c.encodeLosses, c.drops, c.writeError, c.end);
        // The questions live in the fixture and outlast a case, while the commands belong to the
        // rig and start afresh with it.
        questions.clear();
        viewer().timerTick();
        EXPECT_EQ(stopCommands().size(), c.stops ? 1u : 0u);
        EXPECT_EQ(QmrDataSingleton::isCapturing(), !c.stops);
        // No case writes the bin preference and SetUp cleared the settings, so this also relies on
        // the preference being on by default.
        EXPECT_EQ(logged.count(), c.stops ? 1 : 0) << "a finished capture reaches the bin";
        if (c.text) {
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].title, "Capture Error");
            EXPECT_EQ(questions[0].icon, QMessageBox::Critical);
            EXPECT_TRUE(questions[0].text.contains(QLatin1String(c.text))) << questions[0].text.toStdString();
        } else {
            EXPECT_TRUE(questions.empty());
        }
        // The engine keeps its report; the next tick does not act again.
        viewer().timerTick();
        // The primed status is unchanged, so the totals must be too: still one box and one stop
        // where the first tick acted, still none where it did not.
        EXPECT_EQ(questions.size(), c.text ? 1u : 0u);
        EXPECT_EQ(stopCommands().size(), c.stops ? 1u : 0u);
        rig.reset();
    }
}

// A modal box runs its own event loop, in which the viewer's timer goes on firing. The tick can
// therefore be entered again before the outer call has returned.
TEST_F(ViewerCapture, NoSecondBoxWhileOneIsOpen) {
    make(kCapture);
    QmrDataSingleton::setCapturing(true);
    primeStatus(kEngineStateRunning, 1);
    int inner = 0;
    // Stands in for that loop by calling the tick from inside the answer. The capturing flag is
    // set again first, so the nested tick meets a running capture with an encoder loss, whatever
    // the outer one has already cleared. If the nested tick asked too, this responder would be
    // entered again and inner would pass 1.
    QmrPrompt::setResponder([&](const QmrPrompt::Question& question) {
        questions.push_back(question);
        // The timer fires inside the box's loop.
        QmrDataSingleton::setCapturing(true);
        ++inner;
        viewer().timerTick();
        return QMessageBox::Ok;
    });
    viewer().timerTick();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(stopCommands().size(), 1u);
}

// With an empty responder the prompt opens a real message box, and timerTick() does not return
// until that box is closed. The click therefore has to come from a timer that fires inside the
// box's loop.
TEST_F(ViewerCapture, TheRealBoxShowsAndItsOkEndsIt) {
    make(kCapture);
    QmrDataSingleton::setCapturing(true);
    primeStatus(kEngineStateRunning, 1);
    QmrPrompt::setResponder({});
    QString title, text;
    bool clicked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Early polls may find no box yet, and a later one may still see the box after the click;
        // both do nothing.
        if (!box || clicked) return;
        // The texts are copied while the box is up, for the checks after the tick has returned.
        title = box->windowTitle();
        text = box->text();
        clicked = true;
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(20);
    viewer().timerTick();
    poll.stop();
    // Tells a box that never appeared from one with the wrong text.
    EXPECT_TRUE(clicked);
    EXPECT_EQ(title, "Capture Error");
    EXPECT_EQ(text, QMR::uiStrings["error_capture_codec_encode"]);
}

// A sound error is shown as text in the mode settings and not as a box, and it must go away again
// once the status no longer reports it.
TEST_F(ViewerCapture, PlaybackShowsSoundTheCardCannotPlay) {
    make(kPlayback);
    primeStatus(kEngineStateRunning, 0, 0, 0, 0, kSoundRateNotTheCards);
    viewer().timerTick();
    bool shown = false;
    // Searches all labels below the settings panel, so the test does not depend on which one
    // carries the message.
    for (QLabel* label : viewer().modeSettings()->findChildren<QLabel*>())
        shown = shown || label->text().contains(QLatin1String("sample rate"));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(questions.empty());

    // The sound error is back to zero, so after the next tick no label may still mention the
    // sample rate.
    primeStatus(kEngineStateRunning);
    viewer().timerTick();
    for (QLabel* label : viewer().modeSettings()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QLatin1String("sample rate")));
}
