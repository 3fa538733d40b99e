// The panels under the picture on the GUI thread, on simulated card 0.
//
// 1. Per displayed frame at 59.94: the dashboard's position record plus a
//    16-channel meter update, with the paint that follows, on the real
//    bridge over an open playback engine; beside the same four texts and 16
//    bars through plain QLineEdits and QWidgets in this binary. Aim: median
//    at most 0.25 ms, p99 at most 1 ms, within 1.5x of the plain widgets.
//    The frames follow each other without pause, so the meters' clock is
//    stepped per frame: by more than the peak hold, every meter then shows
//    each frame's level at once, as each plain bar does (the comparison);
//    by the frame period, as a viewer at 59.94 shows them (bars falling
//    back step by step, peaks held).
// 2. The GUI thread's bridge calls (the viewer's status query and the
//    dashboard's position record) while the deck-status worker polls the
//    simulated VTR on the card's RS-422 port, with the deck playing, local,
//    without tape, silent and unplugged; beside the same calls with the
//    worker stopped. Aim: p99 at most 2 ms, none over 16.7 ms; the worker
//    under 1 % of a core (its thread's CPU clock).
#include "app/editinfo.h"
#include "app/guinames.h"
#include "app/services/datasingleton.h"
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/uistrings.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/deckstatus.h"
#include "app/viewer/modesettings.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmraudiometer.h"
#include "convert/registercodecnodes.h"
#include "deck/protocol/protocolnodes.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "system/timecode.h"

#include "bench/app/support/benchapplication.h"
#include "bench/app/support/simulatedinput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <pthread.h>

namespace {

constexpr double kFramePeriodMs = 1000.0 * 1001.0 / 60000.0;
constexpr int kFrames = 3000;
constexpr int kFormat525 = 2;

struct Figures {
    double median;
    double p99;
    double worst;
};

Figures figuresOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

// Times each call of step, after a warm-up.
Figures timeFrames(const std::function<void(int)>& step, int frames) {
    for (int i = 0; i < 200; ++i) step(i);
    std::vector<double> ms;
    ms.reserve(size_t(frames));
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        timer.start();
        step(i);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return figuresOf(ms);
}

// The meters' clock while frames are timed.
constexpr int64_t kPeakHoldPassedMs = 2100;
constexpr int64_t kFramePeriodWholeMs = 17;
int64_t g_meterNowMs = 0;
int64_t g_meterStepMs = 0;
int64_t meterClock() {
    return g_meterNowMs;
}

AudioMeterData levelsAt(int frame) {
    AudioMeterData data;
    data.count = AudioMeterData::kChannels;
    for (int i = 0; i < AudioMeterData::kChannels; ++i) data.levels[i] = -float((frame * 7 + i * 5) % 60);
    return data;
}

// The plain peer: a bar that fills its height.
class PlainBar : public QWidget {
public:
    void setHeight(int height) {
        if (height == m_height) return;
        m_height = height;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.fillRect(0, height() - m_height, width(), m_height, Qt::green);
    }

private:
    int m_height = 0;
};

void printFigures(const char* what, const Figures& f) {
    std::printf("%-44s median %.4f ms  p99 %.4f ms  worst %.4f ms\n", what, f.median, f.p99, f.worst);
}

void panelFrames(QmrViewerState& bridge, const QString& clip) {
    bridge.setMode(QmrViewerMode::Playback);
    bridge.setDeviceIndex(0);
    const int loaded = bridge.setClipPath(clip);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* dashboard = new QmrDashboard(&bridge, &window);
    auto* settings = new QmrModeSettings(&bridge, &window, -1);
    layout->addWidget(dashboard);
    layout->addWidget(settings);
    window.resize(832, 330);
    window.show();
    const QOVTimeBase rate(60000, 1001);
    QmrEditInfo load(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeLoaded, QMR::kGenreVideo,
                     QmrViewerMode::Playback, clip, 0, 100000, 0, 99999, true, rate);
    dashboard->updateEditInfo(load);
    settings->updateEditInfo(load);
    QApplication::processEvents();
    const auto oursWithClockStep = [&](int64_t stepMs) {
        g_meterStepMs = stepMs;
        QmrAudioMeter::setClock(meterClock);
        const Figures figures = timeFrames(
            [&](int frame) {
                g_meterNowMs += g_meterStepMs;
                QmrEditInfo position(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangePosition, frame, 0);
                position.setMode(QmrViewerMode::Playback);
                position.setTimeBase(rate);
                position.setDropFrame(true);
                dashboard->updateEditInfo(position);
                settings->updateVUMeters(levelsAt(frame));
                QApplication::processEvents();
            },
            kFrames);
        QmrAudioMeter::setClock(nullptr);
        return figures;
    };
    const Figures ours = oursWithClockStep(kPeakHoldPassedMs);
    const Figures paced = oursWithClockStep(kFramePeriodWholeMs);

    QWidget plain;
    auto* plainLayout = new QVBoxLayout(&plain);
    std::vector<QLineEdit*> texts;
    for (int i = 0; i < 4; ++i) texts.push_back(new QLineEdit(&plain));
    for (QLineEdit* text : texts) plainLayout->addWidget(text);
    auto* row = new QHBoxLayout;
    std::vector<PlainBar*> bars;
    for (int i = 0; i < 16; ++i) {
        bars.push_back(new PlainBar);
        bars.back()->setFixedSize(15, 174);
        row->addWidget(bars.back());
    }
    plainLayout->addLayout(row);
    plain.resize(832, 330);
    plain.show();
    QApplication::processEvents();
    const Figures peer = timeFrames(
        [&](int frame) {
            char text[32] = {};
            QOVTimeCode2(uint32_t(frame)).QueryString(text, sizeof text, rate, true);
            texts[2]->setText(QString::fromLatin1(text));
            const AudioMeterData data = levelsAt(frame);
            for (int i = 0; i < 16; ++i) bars[size_t(i)]->setHeight(int((data.levels[i] + 60.0f) * 174.0f / 60.0f));
            QApplication::processEvents();
        },
        kFrames);
    std::printf("playback clip %s (%d)\n", loaded == 0 ? "open" : "not open", loaded);
    printFigures("dashboard position + 16 meters + paint:", ours);
    printFigures("plain line edits + 16 bars + paint:", peer);
    printFigures("the same, meters paced at 59.94:", paced);
    std::printf("per frame: %.3f of the 59.94 frame period; ratio to plain %.2fx (aim: 0.25 ms median, 1 ms p99, "
                "1.5x)\n",
                ours.median / kFramePeriodMs, ours.median / peer.median);
}

double threadCpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The GUI thread's calls for about a second: the status query every 100 ms
// and a position record every frame period.
Figures guiCalls(QmrViewerState& bridge, QmrDashboard& dashboard) {
    std::vector<double> ms;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer timer;
    int frame = 0;
    while (clock.elapsed() < 1000) {
        timer.start();
        if (frame % 6 == 0) {
            StreamsDataFrameworkStatus status;
            bridge.Query(&status);
        }
        QmrEditInfo position(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangePosition, frame, 0);
        position.setMode(QmrViewerMode::Capture);
        dashboard.updateEditInfo(position);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        ++frame;
        QApplication::processEvents();
        QThread::msleep(16);
    }
    return figuresOf(ms);
}

void deckPolling(QmrViewerState& bridge, SimCardId card) {
    VtrDeck vtr;
    vtr.InsertTape(VtrTapeConfig());
    if (!vtr.AttachToCard(card, 1)) {
        std::printf("the VTR did not attach\n");
        return;
    }
    bridge.setMode(QmrViewerMode::Capture);
    bridge.setDeviceIndex(0);
    QmrDashboard dashboard(&bridge);
    QmrDeckStatus worker(&bridge);
    QThread thread;
    std::atomic<clockid_t> workerClock{0};
    QObject::connect(
        &thread, &QThread::started, &thread,
        [&] {
            clockid_t id{};
            pthread_getcpuclockid(pthread_self(), &id);
            workerClock = id;
        },
        Qt::DirectConnection);
    worker.moveToThread(&thread);
    QObject::connect(&worker, &QmrDeckStatus::started, &worker, &QmrDeckStatus::doWork);
    QObject::connect(&worker, &QmrDeckStatus::finished, &thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(&worker, &QmrDeckStatus::statusUpdated, &dashboard, &QmrDashboard::setDeckStatus,
                     Qt::QueuedConnection);
    struct State {
        const char* name;
        std::function<void()> enter;
        std::function<void()> leave;
    };
    StreamsDataControl play(StreamsDataControl::Command, kCommandPlay);
    const State states[] = {
        {"remote, playing", [&] { bridge.Write(&play); }, [] {}},
        {"local", [&] { vtr.SetLocal(true); }, [&] { vtr.SetLocal(false); }},
        {"without tape", [&] { vtr.Eject(); }, [&] { vtr.InsertTape(VtrTapeConfig()); }},
        {"silent", [&] { vtr.SetSilent(true); }, [&] { vtr.SetSilent(false); }},
        {"unplugged", [&] { vtr.DetachFromCard(); }, [&] { vtr.AttachToCard(card, 1); }},
    };
    thread.start();
    worker.start();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) QApplication::processEvents();
    for (const State& state : states) {
        state.enter();
        const double cpuBefore = threadCpuMs(workerClock);
        QElapsedTimer wall;
        wall.start();
        const Figures running = guiCalls(bridge, dashboard);
        const double cpu = threadCpuMs(workerClock) - cpuBefore;
        const double share = 100.0 * cpu / double(wall.elapsed());
        std::printf("deck %-16s worker polling: median %.4f p99 %.4f worst %.4f ms; worker %.2f %% of a core\n",
                    state.name, running.median, running.p99, running.worst, share);
        state.leave();
    }
    worker.stop();
    thread.wait();
    const Figures idle = guiCalls(bridge, dashboard);
    std::printf("deck %-16s worker stopped: median %.4f p99 %.4f worst %.4f ms (aim: p99 2 ms, worst 16.7 ms)\n",
                "remote", idle.median, idle.p99, idle.worst);
    vtr.DetachFromCard();
}

}  // namespace

int main(int argc, char** argv) {
    // In the program's own theme, as the viewer is always drawn; the plain
    // peer is drawn in it too.
    const BenchApplication application(argc, argv, QMR::kThemeSlate, true);
    if (!application.ok()) return 1;
    QmrDataSingleton::instance();

    const SimCardId card = StartSimulatedInput(kFormat525);
    if (card == 0) {
        std::fprintf(stderr, "no simulated card at 525i29.97\n");
        return 1;
    }

    // A 59.94 clip for the playback engine, made by ffmpeg.
    const QString clip = application.home() + "/clip.mov";
    QProcess::execute("ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=size=1280x720:rate=60000/1001", "-frames:v", "120", "-c:v", "rawvideo",
                                 "-pix_fmt", "uyvy422", "-tag:v", "2vuy", clip});
    {
        QmrVideoScreen screen;
        QmrViewerState bridge(&screen);
        panelFrames(bridge, clip);
    }
    {
        QmrVideoScreen screen;
        QmrViewerState bridge(&screen);
        deckPolling(bridge, card);
    }
    SimSystem::Get().Reset();
    (void)argc;
    (void)argv;
    return 0;
}
