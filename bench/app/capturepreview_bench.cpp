// The preview during a capture: simulated card "heron" at 1080p59.94 on the
// real-time clock, crash-recorded through the whole viewer into MOV on
// tmpfs, the viewer at its default size on a private X server. Ten seconds
// with a preview of every frame, then ten with previews off, in the same
// run. Goals: with full-rate previews the GUI thread uses at most 15 % of a
// core (its own CPU clock) while painting at least 95 % of the frames,
// none dropped; the process spends at most 0.4 of a core more than with
// previews off.
//
// "Painted" counts the frames the screen painted, each once: the position
// each paint reports, when it differs from the last. Paint events alone
// would count a repaint of a picture already shown (the window exposed, a
// hand-off of levels) as a frame. The bench waits in the event loop as the
// application does, so a preview's hand-off runs as soon as it is posted.
#include "app/capture/capturesettingsstore.h"
#include "app/editinfo.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "bench/app/support/eventloopwait.h"
#include "bench/app/support/simulatedinput.h"
#include "convert/registercodecnodes.h"
#include "deck/protocol/protocolnodes.h"
#include "driver/sim/simsystem.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"
#include "streams/records/dataframeworkstatus.h"
#include "system/qovtime.h"
#include "tests/support/xserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kFormat1080p5994 = 30;
constexpr int64_t kFrames = 600;  // 10 s

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class PaintCounter : public QObject {
public:
    explicit PaintCounter(QmrVideoScreen* screen) {
        screen->installEventFilter(this);
        connect(screen, &QmrVideoScreen::setEditInfo, this, [this](const QmrEditInfo& info) {
            if (info.currentFrame() == m_lastFrame) return;
            m_lastFrame = info.currentFrame();
            ++frames;
        });
    }
    int paints = 0;
    int frames = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }

private:
    int64_t m_lastFrame = -1;
};

struct Result {
    bool ok = false;
    int64_t frames = 0;
    int64_t drops = 0;
    int paints = 0;
    int painted = 0;
    double seconds = 0;
    double guiCores = 0;
    double processCores = 0;
};

// One capture of kFrames frames; the figures of the recording alone.
Result capture(QmrViewer& viewer, PaintCounter& counter, const QString& folder, const char* name) {
    Result r;
    QSettings().setValue(QMR::CaptureSettingsStore::captureKey(QMR::CaptureKey::FullClipName), name);
    QmrViewerState* bridge = viewer.viewerState();
    const auto status = [&](int index) {
        StreamsDataFrameworkStatus s;
        bridge->Query(&s);
        return s.GetType64(index);
    };
    viewer.crashRecord();
    if (!QmrDataSingleton::isCapturing()) return r;
    (void)waitInEventLoop([&] { return status(StreamsDataFrameworkStatus::FramesWritten) >= 1; }, 10000);
    const int64_t first = status(StreamsDataFrameworkStatus::FramesWritten);
    const int paintsBefore = counter.paints;
    const int framesBefore = counter.frames;
    const double guiBefore = threadCpuSeconds();
    const double processBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    r.ok = waitInEventLoop([&] { return status(StreamsDataFrameworkStatus::FramesWritten) >= first + kFrames; },
                           60000);
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.guiCores = (threadCpuSeconds() - guiBefore) / r.seconds;
    r.processCores = (processCpuSeconds() - processBefore) / r.seconds;
    r.frames = status(StreamsDataFrameworkStatus::FramesWritten) - first;
    r.paints = counter.paints - paintsBefore;
    r.painted = counter.frames - framesBefore;
    r.drops = status(StreamsDataFrameworkStatus::Drops);
    viewer.stop(QString());
    QFile::remove(QDir(folder).filePath(name));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    const testsupport::PrivateXServer server("1280x1024x24");
    if (!server.ok()) {
        std::fprintf(stderr, "no private X server\n");
        return 1;
    }
    qputenv("DISPLAY", server.name().c_str());
    qputenv("XAUTHORITY", server.authority().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QovApplication application(argc, argv, 0);
    QMR::initUiStrings();
    QCoreApplication::setOrganizationName(QMR::uiStrings["company_name"]);
    QCoreApplication::setApplicationName(QMR::uiStrings["app_name"]);
    QmrPrompt::setResponder([](const QmrPrompt::Question& question) {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(question.title), qPrintable(question.text));
        return QmrPrompt::nonDestructiveAnswer(question);
    });
    StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
    if (RegisterFileNodes() != 0 || RegisterCodecNodes() != 0) return 1;
    RegisterProtocolNodes();

    const SimCardId card = StartSimulatedInput(kFormat1080p5994);
    if (card == 0) {
        std::fprintf(stderr, "no simulated card at 1080p59.94\n");
        return 1;
    }
    QTemporaryDir media(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/merrow-XXXXXX") : QString());
    if (!media.isValid()) return 1;
    QSettings().setValue(QMR::uiStrings["prefs_capture_path_key"], media.path());

    int result = 0;
    {
        QovSegmentControl modeControl;
        for (const char* name : {"Capture", "Playback", "Output"}) modeControl.addSegment(name);
        QmrViewer viewer(&modeControl, nullptr, Qt::WindowFlags(), 0, QmrViewerMode::Capture);
        viewer.setAttribute(Qt::WA_DeleteOnClose, false);
        viewer.show();
        (void)QTest::qWaitForWindowExposed(&viewer);
        PaintCounter counter(viewer.videoScreen());
        (void)waitInEventLoop([] { return false; }, 1500);

        QSettings().setValue("viewer/preview_rate_mode", 0);
        const Result full = capture(viewer, counter, media.path(), "full.mov");
        QSettings().setValue("viewer/preview_rate_mode", 3);
        const Result none = capture(viewer, counter, media.path(), "none.mov");
        if (!full.ok || !none.ok) {
            std::fprintf(stderr, "a capture did not reach %lld frames\n", static_cast<long long>(kFrames));
            result = 1;
        }
        const double painted = full.frames > 0 ? double(full.painted) / double(full.frames) : 0;
        std::printf("1080p59.94 into MOV on tmpfs, viewer %dx%d on Xvfb, %lld frames each\n", viewer.width(),
                    viewer.height(), static_cast<long long>(kFrames));
        std::printf("full-rate previews: GUI thread %.1f %% of a core (goal <= 15 %%), painted %d of %lld frames "
                    "(%.1f %%, goal >= 95 %%) in %d paint events, drops %lld (goal 0)\n",
                    100 * full.guiCores, full.painted, static_cast<long long>(full.frames), 100 * painted,
                    full.paints, static_cast<long long>(full.drops));
        std::printf("process: %.2f cores with previews, %.2f without, %.2f more (goal <= 0.40)\n", full.processCores,
                    none.processCores, full.processCores - none.processCores);
        const bool met = full.guiCores <= 0.15 && painted >= 0.95 && full.drops == 0 && none.drops == 0 &&
                         full.processCores - none.processCores <= 0.4;
        std::printf("%s\n", met ? "goals met" : "goals NOT met");
    }
    SimSystem::Get().Reset();
    return result;
}
