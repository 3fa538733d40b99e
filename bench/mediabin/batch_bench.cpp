// Batch capture at the card's real rate, medians of three runs each:
// - A ten-row, one-tape batch of 1 s clips through the real main window,
//   dialog, bridge and engines on the simulated card with the simulated VTR,
//   beside the same run list given to EngineEdit directly on the deck chain
//   of tests/engine/support/editrig.h. Aim: at most 50 ms per row slower.
// - While a batch captures 1080i29.97 "v210" and the bin probes each
//   captured clip: the GUI thread's longest gap between 10 ms timer ticks
//   (aim: under one frame, 33.4 ms) and the 99th percentile of a status poll
//   (the fresh edit status the dialog queries from the bridge; aim: under
//   1 ms).
// MERROW_BATCH_TIMELINE and MERROW_BATCH_GUI_EVENTS print where the time
// goes (below); MERROW_BATCH_GAP_RUNS sets the number of 1080i runs.
#include "app/capture/capturesettingsstore.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovwidgets.h"
#include "app/window/mainwindow.h"
#include "card/deviceformatmap.h"
#include "mediabin/batchcapture.h"
#include "mediabin/batchtableview.h"
#include "mediabin/edlmodel.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataprotocolstatus.h"
#include "system/qovtime.h"
#include "tests/app/support/deckcard/deckcardrig.h"
#include "tests/app/support/mainwindowfixture.h"
#include "tests/app/support/programstart.h"
#include "tests/engine/support/editrig.h"

#include "bench/app/support/eventloopwait.h"
#include "bench/support/benchrun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10;

// With MERROW_BATCH_TIMELINE set, each run prints its timeline: the deck's
// transport commands from the VTR's command log and the engine's messages
// to its starter, in milliseconds from the start, so that the two sides can
// be compared row by row.
class Timeline {
public:
    static bool wanted() { return std::getenv("MERROW_BATCH_TIMELINE") != nullptr; }
    explicit Timeline(const char* side) : m_side(side) {}
    void start() { m_startNs = QOVTime::GetCounter(); }
    // Any thread.
    void mark(const std::string& what) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_marks.push_back({QOVTime::GetCounter(), what});
    }
    void print(const std::vector<VtrLogEntry>& log) {
        for (const VtrLogEntry& entry : log) {
            if (!entry.received || entry.bytes.size() < 2) continue;
            // The first byte's low nibble counts the data bytes.
            const int cmd1 = entry.bytes[0] & 0xF0, cmd2 = entry.bytes[1];
            const char* name = nullptr;
            if (cmd1 == 0x20 && cmd2 == 0x00) name = "deck stop";
            if (cmd1 == 0x20 && cmd2 == 0x01) name = "deck play";
            if (cmd1 == 0x20 && cmd2 == 0x31) name = "deck cue";
            if (name) m_marks.push_back({entry.first, name});
        }
        std::sort(m_marks.begin(), m_marks.end(), [](const Mark& a, const Mark& b) { return a.ns < b.ns; });
        int64_t last = m_startNs;
        std::fprintf(stderr, "timeline of %s (ms from the start, +ms since the line before)\n", m_side);
        for (const Mark& mark : m_marks) {
            if (mark.ns < m_startNs) continue;
            std::fprintf(stderr, "  %9.1f %+8.1f  %s\n", (mark.ns - m_startNs) / 1e6, (mark.ns - last) / 1e6,
                         mark.what.c_str());
            last = mark.ns;
        }
    }

private:
    struct Mark {
        int64_t ns;
        std::string what;
    };
    const char* m_side;
    int64_t m_startNs = 0;
    std::mutex m_lock;
    std::vector<Mark> m_marks;
};

constexpr int kFormat1080i2997 = 17;

// With MERROW_BATCH_GUI_EVENTS set, the events the GUI thread delivered
// since the last tick (those over 2 ms, outer and nested), so that a long
// gap names what filled it. GUI thread only.
struct GapEvent {
    double wallMs;
    double cpuMs;
    int depth;
    int type;
    std::string receiver;
};
std::vector<GapEvent> s_gapEvents;

// The calling thread's time waiting for a core on a run queue.
int64_t threadRunDelayNs() {
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// Processor time per thread name of this process, in milliseconds.
std::map<std::string, double> threadTimes() {
    std::map<std::string, double> times;
    const long tick = sysconf(_SC_CLK_TCK);
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const int open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < 0) continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() < 13) continue;
        times[text.mid(open + 1, close - open - 1).toStdString()] +=
            (rest[11].toDouble() + rest[12].toDouble()) * 1000.0 / tick;
    }
    return times;
}

int64_t threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
QTemporaryDir* s_dir = nullptr;

// The ten rows as the list reader gives them, made into the engine's run
// list as the dialog makes it (outs inclusive at the deck's rate).
std::unique_ptr<StreamsDataEdl> runList(const QString& folder) {
    StreamsDataEdl rows;
    for (int r = 0; r < kRows; ++r) {
        const int in = 10 + 3 * r;
        auto text = [](int second) { return StreamsPath(QStringLiteral("01:00:%1;00").arg(second, 2, 10, QChar('0')).toLatin1().constData()); };
        rows.SetTypePathN(StreamsDataEdl::ClipName, StreamsPath(QStringLiteral("row%1").arg(r).toLatin1().constData()), r);
        rows.SetTypePathN(StreamsDataEdl::Tape, StreamsPath("A"), r);
        rows.SetTypePathN(StreamsDataEdl::MediaStart, text(in), r);
        rows.SetTypePathN(StreamsDataEdl::MediaEnd, text(in + 1), r);
        rows.SetType64N(StreamsDataEdl::RateCode, QOVTimeBase(30000, 1001).GetFrameRateCode(), r);
    }
    QmrBatchCapturePlan plan(rows, folder, QStringLiteral("mov"), false);
    plan.judgeTimes(QOVTimeBase(30000, 1001));
    auto list = std::make_unique<StreamsDataEdl>();
    list->Copy(&plan.runList(), list.get());
    return list;
}

// Ten one-second rows on tape A, three seconds apart.
QString writeList(const QString& folder) {
    const QString path = folder + "/ten.ale";
    QFile list(path);
    if (!list.open(QIODevice::WriteOnly)) return QString();
    QByteArray text = "Heading\nFPS\t29.97\n\nColumn\nName\tStart\tEnd\tTape\n\nData\n";
    for (int r = 0; r < kRows; ++r) {
        const int in = 10 + 3 * r;
        text += QStringLiteral("row%1\t01:00:%2;00\t01:00:%3;00\tA\n")
                    .arg(r)
                    .arg(in, 2, 10, QChar('0'))
                    .arg(in + 1, 2, 10, QChar('0'))
                    .toLatin1();
    }
    list.write(text);
    return path;
}

struct DialogRun {
    bool ok = false;
    double seconds = 0;
    double longestGapMs = 0;
    // The longest gap less the time the GUI thread waited for a core in it:
    // what the thread's own work and waits took, whatever else the two
    // timing cores ran.
    double longestOwnGapMs = 0;
    double pollP99Ms = 0;
    // The start sequence on the GUI thread (the click until it returns),
    // and the click until the first row's entry leaves "Ready".
    double startMs = 0;
    double firstEntryMs = 0;
};

// The main window on the simulated card at real time: the list opened as
// the bin opens it, "Capture Tape" on row 0, until the dialog is idle.
class WindowSide : public DeckCardRig {
public:
    DialogRun run(int format, bool twoVuy) {
        DialogRun result;
        apptest::resetMachine(0);
        startCard();
        if (format != kFormat525) {
            SimInputConfig input;
            input.format = uint32_t(QOVVideoFormatJux2::ToCard(format));
            SimSystem::Get().SetInput(card, 1, input);
        }
        attachDeck(VtrTapeConfig{});
        const QString folder = s_dir->filePath(QStringLiteral("window%1").arg(format));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // Through the store, as the preferences window sets them: a QSettings
        // built here would write the file on this thread.
        QmrPreferenceStore::instance()->setCapturePath(folder + "/");
        QmrPreferenceStore::instance()->setDeckPreRollSeconds(2);
        if (twoVuy) {
            QMR::CaptureSettingsStore::write(QMR::CaptureSettingsStore::videoCodecMemoryKey("MOV File"),
                                             "8 bit YCbCr");
        }
        apptest::NamedDevices devices;
        devices.names = {"heron - 1"};
        devices.preferred = 0;
        {
            std::unique_ptr<QmrMainWindow> window = apptest::makeMainWindow(&devices);
            window->show();
            QApplication::processEvents();
            // As a user does, the batch starts once the deck is online (the
            // viewer in playback without a clip shows no deck status: the
            // deck node's status copy answers once its link is up, and
            // touches no line before). Each window's deck node is new: the
            // link probe, shared by every deck channel of the process, begins
            // a later window's in its back-off, and a loaded machine
            // stretches the device refreshes that step it. A batch started
            // before the link is up ends every row "Connection failure", and
            // each row's stop to a deck without link purges the line under
            // the probe's request, so the link stays down for the whole run.
            const bool online = waitInEventLoop(
                [&] {
                    StreamsDataProtocolStatus deck;
                    return window->viewer()->viewerState()->Query(&deck) == STREAMS_OK;
                },
                10000);
            if (!online) std::fprintf(stderr, "dialog run: the deck did not come online\n");
            const QmrEditInfo info(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, QMR::kGenreEdl, QmrViewerMode::Playback,
                                   writeList(folder), 0, 0, 0, 0, false, QOVTimeBase(30000, 1001));
            window->doubleClickFromBrowser(info, QMR::kGenreEdl);
            const QList<QmrBatchCapture*> dialogs = window->findChildren<QmrBatchCapture*>();
            if (online && dialogs.size() == 1) {
                QmrBatchCapture* dialog = dialogs.first();
                QmrViewerState* bridge = window->viewer()->viewerState();
                // The GUI thread's pulse and the poll's cost while the batch runs.
                std::vector<double> polls;
                double longest = 0;
                double longestOwn = 0;
                QElapsedTimer pulse;
                int64_t pulseCpu = 0;
                int64_t pulseWait = 0;
                QTimer ticker;
                ticker.setTimerType(Qt::PreciseTimer);
                QObject::connect(&ticker, &QTimer::timeout, [&] {
                    if (pulse.isValid()) {
                        const double gap = pulse.nsecsElapsed() / 1e6;
                        const double waited = (threadRunDelayNs() - pulseWait) / 1e6;
                        longest = std::max(longest, gap);
                        longestOwn = std::max(longestOwn, gap - waited);
                        if (gap > 25 && std::getenv("MERROW_BATCH_GUI_EVENTS")) {
                            std::fprintf(stderr, "GUI gap %.1f ms, %.1f ms of it on a core, %.1f ms waiting for one\n",
                                         gap, (threadCpuNs() - pulseCpu) / 1e6, waited);
                            for (const GapEvent& event : s_gapEvents)
                                std::fprintf(stderr, "    %*s%.1f ms (%.1f on a core): type %d to %s\n",
                                             2 * event.depth, "", event.wallMs, event.cpuMs, event.type,
                                             event.receiver.c_str());
                        }
                    }
                    s_gapEvents.clear();
                    pulse.restart();
                    pulseCpu = threadCpuNs();
                    pulseWait = threadRunDelayNs();
                    QElapsedTimer poll;
                    poll.start();
                    StreamsDataEditStatus status;
                    bridge->Query(&status);
                    polls.push_back(poll.nsecsElapsed() / 1e6);
                });
                Timeline timeline("the dialog");
                for (auto [signal, name] : {std::pair{&QmrBatchCapture::signalCaptureNext, "message 2 (row ended)"},
                                            std::pair{&QmrBatchCapture::signalCaptureDone, "message 0 (run ended)"}}) {
                    QObject::connect(dialog, signal, dialog, [&timeline, name = name](int row) {
                        timeline.mark(std::string(name) + " row " + std::to_string(row));
                    }, Qt::DirectConnection);
                }
                QObject::connect(dialog, &QmrBatchCapture::signalCaptureNext, dialog,
                                 [&timeline](int row) { timeline.mark("GUI took row end " + std::to_string(row)); });
                dialog->table()->setCurrentIndex(dialog->model()->index(0, 0));
                QApplication::processEvents();
                timeline.start();
                const int64_t start = QOVTime::GetCounterMilliseconds();
                dialog->captureTapeButton()->click();
                result.startMs = double(QOVTime::GetCounterMilliseconds() - start);
                timeline.mark("start sequence returned");
                const std::map<std::string, double> timesBefore = threadTimes();
                ticker.start(10);
                waitInEventLoop([&] { return dialog->model()->status(0) != "Ready" || !dialog->isRunning(); }, 60000);
                result.firstEntryMs = double(QOVTime::GetCounterMilliseconds() - start);
                const bool ended = waitInEventLoop([&] { return !dialog->isRunning(); }, 180000);
                const int64_t end = QOVTime::GetCounterMilliseconds();
                timeline.mark("the bench saw the dialog idle");
                ticker.stop();
                if (std::getenv("MERROW_BATCH_GUI_EVENTS")) {
                    std::fprintf(stderr, "processor time by thread during the batch (ms, %.1f s):\n",
                                 double(end - start) / 1000);
                    std::map<std::string, double> spent = threadTimes();
                    for (const auto& [name, ms] : timesBefore) spent[name] -= ms;
                    std::vector<std::pair<double, std::string>> order;
                    for (const auto& [name, ms] : spent) order.push_back({ms, name});
                    std::sort(order.rbegin(), order.rend());
                    for (const auto& [ms, name] : order)
                        if (ms >= 10) std::fprintf(stderr, "  %9.0f  %s\n", ms, name.c_str());
                }
                if (Timeline::wanted()) timeline.print(vtr.CommandLog());
                int finished = 0;
                for (int r = 0; r < kRows; ++r) finished += dialog->model()->status(r) == "Finished";
                result.ok = ended && finished == kRows;
                if (!result.ok)
                    std::fprintf(stderr, "dialog run: %d rows finished; %s\n", finished,
                                 qPrintable(dialog->statusText()));
                result.seconds = (end - start) / 1000.0;
                result.longestGapMs = longest;
                result.longestOwnGapMs = longestOwn;
                std::sort(polls.begin(), polls.end());
                if (!polls.empty()) result.pollP99Ms = polls[std::min(polls.size() - 1, polls.size() * 99 / 100)];
                // The bin's probes of the captured clips end before the window goes.
                waitInEventLoop([] { return false; }, 500);
            }
        }
        finishDeckCard();
        return result;
    }
};

void BM_BatchThroughTheDialog(benchmark::State& state) {
    for (auto _ : state) {
        const DialogRun run = WindowSide().run(DeckCardRig::kFormat525, true);
        if (!run.ok) {
            state.SkipWithError("the batch did not capture every row");
            break;
        }
        state.SetIterationTime(run.seconds / kRows);
        state.counters["start_ms"] = run.startMs;
        state.counters["first_entry_ms"] = run.firstEntryMs;
    }
}
BENCHMARK(BM_BatchThroughTheDialog)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BatchThroughEngineEditDirectly(benchmark::State& state) {
    for (auto _ : state) {
        const QString folder = s_dir->filePath(QStringLiteral("direct"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        EditRigConfig config;
        config.tape = VtrTapeConfig{};
        double seconds = 0;
        bool ok = false;
        {
            EditRig rig;
            if (rig.Open(config, false) && rig.OpenCapture()) {
                StreamsDataEdit settings;
                rig.FillSettings(&settings, EngineEdit::kCaptureFromTape, folder.toStdString());
                std::vector<int64_t> lines;
                for (int r = 0; r < kRows; ++r) lines.push_back(r);
                std::unique_ptr<StreamsDataEdl> list = runList(folder);
                Timeline timeline("EngineEdit directly");
                rig.starter.onMessage = [&timeline](int64_t message) {
                    timeline.mark("message " + std::to_string(message));
                };
                timeline.start();
                const int64_t start = QOVTime::GetCounterMilliseconds();
                ok = rig.Run(settings, *list, lines, 180000);
                seconds = (QOVTime::GetCounterMilliseconds() - start) / 1000.0;
                timeline.mark("the run returned");
                if (Timeline::wanted()) timeline.print(rig.vtr.CommandLog());
                for (int r = 0; r < kRows && ok; ++r) ok = rig.Entry(r) == "Finished";
            }
        }
        if (!ok) {
            state.SkipWithError("the direct run did not capture every row");
            break;
        }
        state.SetIterationTime(seconds / kRows);
    }
}
BENCHMARK(BM_BatchThroughEngineEditDirectly)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);


int s_argc = 0;
char** s_argv = nullptr;

TEST(BatchBench, Figures) {
    QTemporaryDir dir;
    s_dir = &dir;

    MedianTimes times;
    // Interleaved, so that both sides see the machine's load alike.
    const bool ran = RunBenchmarks(s_argc, s_argv, 3, true, &times);
    EXPECT_TRUE(ran);
    const double dialog = times.Time("BM_BatchThroughTheDialog/iterations:1/manual_time");
    const double direct = times.Time("BM_BatchThroughEngineEditDirectly/iterations:1/manual_time");
    if (dialog > 0 && direct > 0) {
        // The runs report milliseconds per row.
        std::printf("per row: dialog %.1f ms, EngineEdit directly %.1f ms: %+.1f ms (aim: at most +50 ms)\n",
                    dialog, direct, dialog - direct);
    }

    // The GUI thread while a batch captures 1080i29.97 "v210" (the capture
    // page's choice for the card) and the bin probes each clip.
    // MERROW_BATCH_GAP_RUNS=0 leaves it out (a timeline of the rows alone).
    const char* gapRuns = std::getenv("MERROW_BATCH_GAP_RUNS");
    const int runs = gapRuns ? std::atoi(gapRuns) : 3;
    if (runs <= 0) return;
    std::vector<double> gaps, ownGaps, polls;
    for (int i = 0; i < runs; ++i) {
        const DialogRun run = WindowSide().run(kFormat1080i2997, false);
        if (!run.ok) break;
        gaps.push_back(run.longestGapMs);
        ownGaps.push_back(run.longestOwnGapMs);
        polls.push_back(run.pollP99Ms);
    }
    if (int(gaps.size()) == runs) {
        std::sort(gaps.begin(), gaps.end());
        std::sort(polls.begin(), polls.end());
        std::sort(ownGaps.begin(), ownGaps.end());
        std::printf("1080i29.97 v210 batch: longest GUI gap %.1f ms (aim < 33.4), status poll p99 %.3f ms "
                    "(aim < 1), medians of %d; gaps",
                    gaps[gaps.size() / 2], polls[polls.size() / 2], runs);
        for (double gap : gaps) std::printf(" %.1f", gap);
        std::printf("; less the waits for a core: median %.1f ms, each", ownGaps[ownGaps.size() / 2]);
        for (double gap : ownGaps) std::printf(" %.1f", gap);
        std::printf("\n");
    } else {
        std::printf("1080i29.97 v210 batch: a run did not capture every row\n");
    }
}

}  // namespace

// With MERROW_BATCH_GUI_EVENTS set, every event the GUI thread takes longer
// than 15 ms to deliver is printed: its receiver and type, the wall time
// and the thread's own processor time (the rest it waited for a core).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!m_timed || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        const int64_t wall = QOVTime::GetCounter();
        const int64_t cpu = threadCpuNs();
        const char* name = receiver->metaObject()->className();
        const char* parent = receiver->parent() ? receiver->parent()->metaObject()->className() : "";
        const int type = int(event->type());
        ++m_depth;
        const bool answer = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = (QOVTime::GetCounter() - wall) / 1e6;
        if (ms > 2) {
            s_gapEvents.push_back({ms, (threadCpuNs() - cpu) / 1e6, m_depth, type,
                                   std::string(name) + " in " + parent});
            if (s_gapEvents.size() > 64) s_gapEvents.erase(s_gapEvents.begin());
        }
        if (ms > 15)
            std::fprintf(stderr, "GUI event %.1f ms, %.1f ms on a core (depth %d): type %d to %s in %s\n", ms,
                         (threadCpuNs() - cpu) / 1e6, m_depth, type, name, parent);
        return answer;
    }

private:
    const bool m_timed = std::getenv("MERROW_BATCH_GUI_EVENTS") != nullptr;
    int m_depth = 0;
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    apptest::UseTemporaryHome(home.path());
    TimedApplication application(argc, argv);
    // The end-of-batch box and any other question take their default.
    if (!apptest::StartAsTheProgramStarts()) return 1;
    // The rigs of the tests (the deck layer's fresh start among them) run
    // inside a test: the benchmarks run in one.
    s_argc = argc;
    s_argv = argv;
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QmrPrompt::removeWorkerHook();
    return result;
}
