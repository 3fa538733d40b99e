// The viewer's routing alone, on the recording bridge and without a
// widget: for each mode and change type, which panel signals fire in which
// order, whether the mode's record was stored before each of them, and
// which modes' records end up changed. The viewer-level cases (the same
// routes through real panels) are in viewer_routing_test.cpp.
#include "app/viewer/viewerrouting.h"

#include "app/viewer/viewerstate.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/recordingbridge.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr QmrViewerMode kCapture = QmrViewerMode::Capture;
constexpr QmrViewerMode kPlayback = QmrViewerMode::Playback;
constexpr QmrViewerMode kOutput = QmrViewerMode::Output;
// Loops run in this order, which is also the order of the letters storedModes returns.
constexpr std::array<QmrViewerMode, 3> kModes = {kCapture, kPlayback, kOutput};
const QString kClipA = QStringLiteral("/clips/a.mov");
const QString kClipB = QStringLiteral("/clips/b.mov");
const QOVTimeBase kNtsc(30000, 1001);

// What storeEditInfo can change of a mode's record.
std::string fingerprint(const QmrViewerState::ModeRecord& r) {
    // The separators keep neighbouring numbers apart, so marks 1 and 23 cannot read the same as 12
    // and 3. Two fingerprints are compared as text only, so storing a record again with equal
    // values counts as no change.
    return std::to_string(r.markIn) + "," + std::to_string(r.markOut) + "," + std::to_string(r.mediaIn) + "," +
           std::to_string(r.mediaOut) + "," + std::to_string(r.dropFrame) + "," +
           std::to_string(r.timeBase.GetFrameTimeScale()) + "/" + std::to_string(r.timeBase.GetFrameDuration()) + "," +
           r.path.toStdString();
}

// The routing on a bridge, with a log of what it tells the panels.
struct Rig {
    // The bridge in mode, every mode at the NTSC rate, with clip A
    // current in playback and output (its output marks 10..59 of
    // playback's 0..99).
    void enter(QmrViewerMode mode) {
        for (const QmrViewerMode m : kModes) {
            // The record is read back first and only some fields are replaced, so capture keeps
            // the path and marks the bridge gave it.
            QmrViewerState::ModeRecord record = bridge.modeRecord(m);
            record.timeBase = kNtsc;
            record.dropFrame = false;
            if (m != kCapture) {
                record.path = kClipA;
                // Playback and output get different marks on the same clip, so a record copied
                // from one to the other shows up in its fingerprint.
                record.markIn = m == kPlayback ? 0 : 10;
                record.markOut = m == kPlayback ? 99 : 59;
            }
            bridge.setModeRecord(m, record);
        }
        bridge.setMode(mode);
        // Connected after the records and the mode are set, so nothing the setup causes reaches
        // the log. A second enter on the same Rig would connect everything twice and double each
        // entry.
        QObject::connect(&routing, &QmrViewerRouting::dashboardRecord, [this] { note("dashboard"); });
        QObject::connect(&routing, &QmrViewerRouting::transportRecord, [this] { note("transport"); });
        QObject::connect(&routing, &QmrViewerRouting::modePageRecord, [this] { note("modePage"); });
        QObject::connect(&routing, &QmrViewerRouting::binMarksChanged, [this] { note("binMarks"); });
        QObject::connect(&routing, &QmrViewerRouting::playFrom, [this](int frame) {
            note("playFrom " + std::to_string(frame));
        });
        QObject::connect(&routing, &QmrViewerRouting::clipNameChanged, [this](const QString& name) {
            note("clipName " + name.toStdString());
        });
        // The baseline is taken last, so whatever setMode did to a record is not counted as the
        // routing's work.
        for (const QmrViewerMode m : kModes) before[QMR::viewerModeIndex(m)] = fingerprint(bridge.modeRecord(m));
    }
    // A signal, marked "+" when the current mode's record was stored
    // already as it fired.
    void note(const std::string& what) {
        const QmrViewerMode m = bridge.mode();
        // The comparison runs inside the signal, while the routing is still busy, and so catches
        // the order of storing and telling. In CapturePositionAtANewRate the first two signals
        // still find 30000/1001 in the record and the third finds the change, which gives
        // "dashboard", "transport", "dashboard+". Only the current mode is looked at here; changes
        // to the others show in storedModes.
        const bool stored = fingerprint(bridge.modeRecord(m)) != before[QMR::viewerModeIndex(m)];
        log.push_back(what + (stored ? "+" : ""));
    }
    // The modes whose records changed: "C", "P", "O" in that order.
    std::string storedModes() const {
        std::string out;
        for (const QmrViewerMode m : kModes) {
            // Picks one letter out of the literal by index, so this needs viewerModeIndex to give
            // 0, 1 and 2 for capture, playback and output. If playback and output changed, the
            // result is "PO".
            if (fingerprint(bridge.modeRecord(m)) != before[QMR::viewerModeIndex(m)]) out += "CPO"[QMR::viewerModeIndex(m)];
        }
        return out;
    }

    // Declared before routing, which is built with its address and is destroyed first.
    apptest::RecordingBridge bridge;
    QmrViewerRouting routing{&bridge};
    // Fingerprints as enter left them, placed by viewerModeIndex.
    std::array<std::string, 3> before;
    std::vector<std::string> log;
};

// The path, the rate and both number pairs differ from what enter stores, so keeping any one of
// them changes the fingerprint. The 20 comes back as "playFrom 20" in the playback row.
QmrEditInfo loadedB() {
    return QmrEditInfo(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 0, QmrViewerMode::None, kClipB, 0, 199,
                       20, 30, false, QOVTimeBase(25, 1));
}

// The default rate and the cleared drop-frame flag equal what enter stored, so a plain position
// gives the routing nothing new to keep. Passing 25/1 instead is what makes the capture row expect
// a stored record.
QmrEditInfo position(int32_t source, const QOVTimeBase& rate = kNtsc) {
    QmrEditInfo info(source, QmrEditInfo::kChangePosition, 20, 0);
    info.setTimeBase(rate);
    info.setDropFrame(false);
    return info;
}

// One case: the bridge's mode, the record handed to the routing, the log expected in order with
// its "+" marks, and the letters expected from storedModes. An empty heard with an empty stored
// means the change is ignored.
struct Route {
    const char* name;
    QmrViewerMode mode;
    QmrEditInfo record;
    std::vector<std::string> heard;
    std::string stored;
};

TEST(ViewerRoutingAlone, EachModeAndChangeType) {
    // The record itself names no mode. The same one serves all three modes below, and the expected
    // signals differ only through the mode the bridge is in.
    const QmrEditInfo mode(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, QmrViewerMode::None);
    const QmrEditInfo markIn(QmrEditInfo::kSourceDashboard, QmrEditInfo::kChangeMarkIn, 20, 0);
    const QmrEditInfo markOut(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarkOut, 30, 0);
    const QmrEditInfo keep(QmrEditInfo::kSourceDashboard, QmrEditInfo::kChangeMarkInKeepDuration, 20, 0);
    const QmrEditInfo marks(QmrEditInfo::kSourceDashboard, QmrEditInfo::kChangeMarks, 20, 30);
    const QmrEditInfo rate(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeRate, 0, 0);
    const QmrEditInfo none(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeNone, 0, 0);
    const int32_t screen = QmrEditInfo::kSourceVideoScreen;
    // Order is the point of this table. A loaded clip is stored before any panel hears of it,
    // while playback marks go to the dashboard, the transport and the bin first and are stored
    // after. Output marks are stored before the dashboard hears. Changes in playback carry over to
    // output ("PO"), but changes in output leave playback alone ("O").
    const Route routes[] = {
        {"CaptureLoadedIgnored", kCapture, loadedB(), {}, ""},
        {"CaptureMode", kCapture, mode, {"dashboard", "transport", "modePage"}, ""},
        {"CaptureMarkInStoredAfterTheDashboard", kCapture, markIn, {"dashboard"}, "C"},
        {"CaptureMarks", kCapture, marks, {"dashboard"}, "C"},
        {"CapturePosition", kCapture, position(screen), {"dashboard", "transport"}, ""},
        {"CapturePositionAtANewRate", kCapture, position(screen, QOVTimeBase(25, 1)),
         {"dashboard", "transport", "dashboard+"}, "C"},
        {"CaptureRateIgnored", kCapture, rate, {}, ""},
        {"PlaybackLoadedStoredFirstOutputFollows", kPlayback, loadedB(),
         {"dashboard+", "transport+", "playFrom 20+", "clipName b.mov+"}, "PO"},
        {"PlaybackModeLoadsTheClip", kPlayback, mode,
         {"dashboard", "transport", "modePage", "playFrom 0", "clipName a.mov"}, ""},
        {"PlaybackMarkInToTheBinThenStored", kPlayback, markIn, {"dashboard", "transport", "binMarks"}, "PO"},
        {"PlaybackMarkOut", kPlayback, markOut, {"dashboard", "transport", "binMarks"}, "PO"},
        {"PlaybackMarkInKeepingTheDuration", kPlayback, keep, {"dashboard", "transport", "binMarks"}, "PO"},
        {"PlaybackMarks", kPlayback, marks, {"dashboard", "transport", "binMarks"}, "PO"},
        {"PlaybackPosition", kPlayback, position(screen), {"dashboard", "transport"}, ""},
        {"PlaybackNoneIgnored", kPlayback, none, {}, ""},
        {"OutputLoadedStoredFirst", kOutput, loadedB(), {"dashboard+", "transport+", "clipName b.mov+"}, "O"},
        {"OutputModeLoadsTheClip", kOutput, mode, {"dashboard", "transport", "modePage", "clipName a.mov"}, ""},
        {"OutputMarkInStoredFirst", kOutput, markIn, {"dashboard+"}, "O"},
        {"OutputMarks", kOutput, marks, {"dashboard+"}, "O"},
        {"OutputPositionFromTheScreen", kOutput, position(screen), {"dashboard", "transport"}, ""},
        {"OutputPositionFromTheViewerBeforeTheDeckReports", kOutput, position(QmrEditInfo::kSourceViewer), {}, ""},
        {"OutputRateIgnored", kOutput, rate, {}, ""},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        // A fresh bridge, routing and log for each route, so no stored record or signal carries
        // over to the next.
        Rig rig;
        rig.enter(r.mode);
        rig.routing.changedEditInfo(r.record);
        EXPECT_EQ(rig.log, r.heard);
        EXPECT_EQ(rig.storedModes(), r.stored);
    }
}

}  // namespace

// The tick's reading of a running capture's engine status: what ends it,
// and that nothing is judged without the transport's flag.
TEST(ViewerRoutingAlone, CaptureTickVerdicts) {
    using Verdict = QmrViewerRouting::CaptureVerdict;
    // One reading of the engine. The state, write error, recording end and encoder loss travel
    // inside the status record; the flag, the drops and the stop choice are passed to judgeCapture
    // directly.
    struct Row {
        const char* name;
        bool capturing;
        int64_t state;
        int64_t writeError;
        int64_t recordingEnd;
        int64_t encoderLoss;
        int64_t drops;
        bool stopOnDrop;
        Verdict::Kind kind;
    };
    // The rows fix a ranking: an ended engine first, then encoder loss, then drops, and drops
    // count only if a stop was asked for. An idle engine with loss 4 and 7 drops is therefore
    // kEngineEnded. Without the capture flag even an idle engine with write error 5 gives kGoOn.
    const Row rows[] = {
        {"recording", true, kEngineStateRecording, 0, 0, 0, 0, true, Verdict::kGoOn},
        {"writing frames", true, kEngineStateRunning, 0, 0, 0, 0, true, Verdict::kGoOn},
        {"no capture flag, engine idle", false, kEngineStateIdle, 5, 0, 3, 2, true, Verdict::kGoOn},
        {"engine ended, planned", true, kEngineStateIdle, 0, 0, 0, 0, false, Verdict::kEngineEnded},
        {"engine ended on a write error", true, kEngineStateOpen, 28, 0, 0, 0, false, Verdict::kEngineEnded},
        {"engine ended on a format change", true, kEngineStateIdle, 0, kRecordingEndFormatChanged, 0, 0, false,
         Verdict::kEngineEnded},
        {"an ended engine outranks a loss", true, kEngineStateIdle, 0, 0, 4, 7, true, Verdict::kEngineEnded},
        {"encoder loss", true, kEngineStateRunning, 0, 0, 1, 0, false, Verdict::kEncoderLoss},
        {"encoder loss outranks drops", true, kEngineStateRunning, 0, 0, 1, 3, true, Verdict::kEncoderLoss},
        {"drops, stop asked", true, kEngineStateRunning, 0, 0, 0, 1, true, Verdict::kDropped},
        {"drops, stop not asked", true, kEngineStateRunning, 0, 0, 0, 9, false, Verdict::kGoOn},
    };
    for (const Row& row : rows) {
        StreamsDataFrameworkStatus status;
        status.SetType64(StreamsDataFrameworkStatus::State, row.state);
        status.SetType64(StreamsDataFrameworkStatus::WriteError, row.writeError);
        status.SetType64(StreamsDataFrameworkStatus::RecordingEnd, row.recordingEnd);
        // The encoder's loss is read from Counter2, while dropped frames do not come from the
        // status at all.
        status.SetType64(StreamsDataFrameworkStatus::Counter2, row.encoderLoss);
        const Verdict v = QmrViewerRouting::judgeCapture(status, row.capturing, row.drops, row.stopOnDrop);
        EXPECT_EQ(v.kind, row.kind) << row.name;
        // The reason is compared only for an ended engine. The planned end must show write error 0
        // and no format change, and the row with error 28 must hand back 28.
        if (v.kind == Verdict::kEngineEnded) {
            EXPECT_EQ(v.writeError, row.writeError) << row.name;
            EXPECT_EQ(v.formatChanged, row.recordingEnd == kRecordingEndFormatChanged) << row.name;
        }
    }
}
