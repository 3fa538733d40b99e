// Probing a folder of 300 files FFmpeg made once (100 MOV: ProRes 422
// 1080i and 8-bit 720p, 30 frames, 2 to 8 channels; 100 WAV; 50 AVI,
// Motion JPEG and uncompressed 525i; 50 frames of a 1080 DPX sequence):
// added to the bin with addPaths until the last report is applied with its
// thumbnail, beside ffprobe -show_streams -show_format spawned once per
// file, four at a time, on the same files. Aim: at most half of ffprobe's
// time (ours also decodes a frame and makes a thumbnail), and the GUI
// thread never late by more than 50 ms meanwhile (a 5 ms timer's worst
// lateness).
//
// Then the same files, 1,000 of them (hard links under their own names),
// added to the main window's bin while it captures 1080p59.94 from the
// simulated card "heron" on the real-time clock into MOV on tmpfs with a
// preview of every frame. Aims: no frame dropped (the engine's count and
// the card's), and the GUI thread, waiting in its event loop as the program
// does, late by at most 16.7 ms at the 99th percentile and 50 ms at worst.
#include "app/services/datasingleton.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/window/mainwindow.h"
#include "card/devicefactory.h"
#include "driver/sim/simsystem.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "streams/records/dataframeworkstatus.h"

#include "bench/app/support/benchapplication.h"
#include "bench/app/support/eventloopwait.h"
#include "bench/app/support/simulatedinput.h"
#include "bench/support/benchrun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs the program with the arguments, its output to /dev/null; its exit
// code, -1 when it could not run.
int run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool ffmpeg(const QString& path, const QStringList& arguments) {
    if (QFileInfo(path).size() > 0) return true;
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin", "-y"};
    for (const QString& a : arguments) argv.push_back(a.toStdString());
    argv.push_back(path.toStdString());
    return run(argv) == 0;
}

// The 300 files, made once into the build folder.
QStringList makeFiles() {
    const QString folder = QStringLiteral(MERROW_BINARY_DIR "/bench-output/mediabin_probe");
    QDir().mkpath(folder + "/dpx");
    QStringList files;
    bool ok = true;
    for (int i = 0; i < 100 && ok; ++i) {
        const QString channels = QString::number(2 + i % 7);
        const QString path = folder + QStringLiteral("/mov_%1.mov").arg(i, 3, 10, QChar('0'));
        const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-ac", channels,
                                "-c:a", "pcm_s16le", "-shortest"};
        if (i % 2 == 0) {
            ok = ffmpeg(path, QStringList{"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30000/1001"} + sound +
                                  QStringList{"-frames:v", "30", "-c:v", "prores", "-profile:v", "2", "-pix_fmt",
                                              "yuv422p10le", "-flags", "+ildct+ilme", "-field_order", "tt"});
        } else {
            ok = ffmpeg(path, QStringList{"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=60000/1001"} + sound +
                                  QStringList{"-frames:v", "30", "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v",
                                              "2vuy"});
        }
        files << path;
    }
    for (int i = 0; i < 100 && ok; ++i) {
        const QString path = folder + QStringLiteral("/wav_%1.wav").arg(i, 3, 10, QChar('0'));
        ok = ffmpeg(path, {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-ac", "2", "-t", "1", "-c:a",
                           "pcm_s16le"});
        files << path;
    }
    for (int i = 0; i < 50 && ok; ++i) {
        const QString path = folder + QStringLiteral("/avi_%1.avi").arg(i, 3, 10, QChar('0'));
        if (i % 2 == 0)
            ok = ffmpeg(path, {"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-frames:v", "30", "-c:v", "mjpeg"});
        else
            ok = ffmpeg(path, {"-f", "lavfi", "-i", "testsrc=size=720x486:rate=30000/1001", "-frames:v", "30", "-c:v",
                               "rawvideo", "-pix_fmt", "uyvy422"});
        files << path;
    }
    if (ok && QFileInfo(folder + "/dpx/shot_0050.dpx").size() == 0) {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=1920x1080:rate=24", "-frames:v", "50", "-pix_fmt", "gbrp10be",
                                      "-start_number", "1", (folder + "/dpx/shot_%04d.dpx").toStdString()};
        ok = run(argv) == 0;
    }
    for (int i = 1; i <= 50; ++i) files << folder + QStringLiteral("/dpx/shot_%1.dpx").arg(i, 4, 10, QChar('0'));
    if (!ok) files.clear();
    return files;
}

QStringList* s_files = nullptr;
double s_worstLateness = 0;

// A 5 ms timer on the GUI thread from construction to stop(): how late
// each tick came, in ms.
class LatenessTicker {
public:
    LatenessTicker() {
        m_clock.start();
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last > 0) m_lateness.push_back(std::max(0.0, (now - m_last) / 1e6 - 5.0));
            m_last = now;
        });
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    const std::vector<double>& lateness() const { return m_lateness; }
    double worst() const { return m_lateness.empty() ? 0 : *std::max_element(m_lateness.begin(), m_lateness.end()); }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    std::vector<double> m_lateness;
};

// Ours: the bin view adds the files; done when every item carries its
// report and the pool is idle. A 5 ms timer measures how late the GUI
// thread answers meanwhile.
void BM_BinProbe(benchmark::State& state) {
    for (auto _ : state) {
        QmrBrowserView view;
        QmrBrowserModel model(nullptr, true);
        QmrBrowserSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
        view.resize(1200, 800);
        view.show();
        QApplication::processEvents();
        LatenessTicker ticker;
        view.addPaths(QModelIndex(), s_files, 0, false);
        int reported = 0;
        while (reported < s_files->size()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            reported = 0;
            for (const QString& path : *s_files) {
                if (!view.sourceModel()->textAt(view.itemForPath(path), QmrBrowserItem::Status).isEmpty()) ++reported;
            }
            if (reported < s_files->size()) QThread::usleep(500);
        }
        s_worstLateness = std::max(s_worstLateness, ticker.worst());
    }
}
BENCHMARK(BM_BinProbe)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kFormat1080p5994 = 30;
constexpr int kCaptureFiles = 1000;
QmrMainWindow* s_window = nullptr;
SimCardId s_card = 0;
QString s_captureFolder;
QStringList* s_captureFiles = nullptr;
std::vector<double> s_captureLateness;  // ms, every tick of every run

int64_t captureStatus(int index) {
    StreamsDataFrameworkStatus s;
    s_window->viewer()->viewerState()->Query(&s);
    return s.GetType64(index);
}

int64_t cardDrops() {
    int64_t drops = 0;
    for (uint32_t channel = 0; channel < 4; ++channel) drops += SimSystem::Get().RingState(s_card, channel).dropped;
    return drops;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * fraction))];
}

// The 1,000 files into the capturing main window's bin; done when every
// item's report is applied. The capture starts before and stops after.
void BM_BinProbeDuringCapture(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        ++run;
        // A window of its own per run, so that the other cases run without
        // one previewing the input.
        StreamsDeviceFactory devices;
        QmrMainWindow window(&devices, nullptr);
        window.show();
        QApplication::processEvents();
        if (!window.hasViewer()) {
            state.SkipWithError("the main window has no viewer");
            return;
        }
        window.setCurrentModeSegment(QMR::viewerModeIndex(QmrViewerMode::Capture));
        s_window = &window;
        QmrBrowser* bin = window.bin();
        const QString name = QStringLiteral("probe%1.mov").arg(run);
        const int64_t cardDropsBefore = cardDrops();
        s_window->setCaptureFileName(QStringLiteral("file_name"), name);
        s_window->crashRecord();
        if (!QmrDataSingleton::isCapturing() ||
            !waitInEventLoop([] { return captureStatus(StreamsDataFrameworkStatus::FramesWritten) >= 1; }, 10000)) {
            state.SkipWithError("the capture did not start");
            s_window->stop(QString());
            return;
        }
        (void)waitInEventLoop([] { return false; }, 500);
        const int64_t framesBefore = captureStatus(StreamsDataFrameworkStatus::FramesWritten);

        QSet<QString> reported;
        const QMetaObject::Connection counting = QObject::connect(
            bin->model(), &QmrBrowserModel::probeReported,
            [&](const QModelIndex& index, const QString& path, bool) {
                if (index.isValid()) reported.insert(path);
            });
        LatenessTicker ticker;
        QElapsedTimer clock;
        clock.start();
        bin->addItemsWithPaths(s_captureFiles);
        const bool all = waitInEventLoop([&] { return reported.size() >= s_captureFiles->size(); }, 600000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        ticker.stop();
        const std::vector<double>& lateness = ticker.lateness();
        QObject::disconnect(counting);

        const int64_t frames = captureStatus(StreamsDataFrameworkStatus::FramesWritten) - framesBefore;
        const int64_t engineDrops = captureStatus(StreamsDataFrameworkStatus::Drops);
        const int64_t dropsOnCard = cardDrops() - cardDropsBefore;
        s_window->stop(QString());
        (void)waitInEventLoop([] { return false; }, 200);
        QFile::remove(QDir(s_captureFolder).filePath(name));
        std::printf("  run %d: %d of %d probed in %.1f s; GUI thread late p99 %.1f ms, worst %.1f ms (%zu ticks); "
                    "%lld frames, dropped: engine %lld, card %lld\n",
                    run, int(reported.size()), int(s_captureFiles->size()), seconds, percentile(lateness, 0.99),
                    percentile(lateness, 1.0), lateness.size(), static_cast<long long>(frames),
                    static_cast<long long>(engineDrops), static_cast<long long>(dropsOnCard));
        s_captureLateness.insert(s_captureLateness.end(), lateness.begin(), lateness.end());
        s_window = nullptr;
        if (!all) state.SkipWithError("not every file was probed");
        if (engineDrops != 0 || dropsOnCard != 0) state.counters["dropped"] = double(engineDrops + dropsOnCard);
    }
}
BENCHMARK(BM_BinProbeDuringCapture)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The 1,000 names: hard links to the 300 files, so each is a file of its
// own to the bin and to the thumbnail cache.
QStringList makeCaptureFiles(const QStringList& files) {
    const QString folder = QStringLiteral(MERROW_BINARY_DIR "/bench-output/mediabin_probe_capture");
    QDir().mkpath(folder);
    QStringList links;
    for (int i = 0; i < kCaptureFiles; ++i) {
        const QString source = files.at(i % files.size());
        const QString link = folder + QStringLiteral("/%1_%2").arg(i, 4, 10, QChar('0')).arg(QFileInfo(source).fileName());
        if (!QFileInfo::exists(link) && ::link(source.toUtf8().constData(), link.toUtf8().constData()) != 0) return {};
        links << link;
    }
    return links;
}

// The peer: ffprobe once per file, four at a time.
void BM_Ffprobe(benchmark::State& state) {
    std::vector<std::string> paths;
    for (const QString& path : *s_files) paths.push_back(path.toStdString());
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&] {
                for (size_t i = next++; i < paths.size(); i = next++)
                    run({"ffprobe", "-v", "error", "-show_streams", "-show_format", paths[i]});
            });
        }
        for (std::thread& worker : workers) worker.join();
    }
}
BENCHMARK(BM_Ffprobe)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    const BenchApplication application(argc, argv, 0, true);
    if (!application.ok()) return 1;
    ReportBoxes();
    WriteWarningsOnly();
    QElapsedTimer timer;
    timer.start();
    QStringList files = makeFiles();
    if (files.size() != 300) {
        std::fprintf(stderr, "the files could not be made\n");
        return 1;
    }
    QStringList captureFiles = makeCaptureFiles(files);
    if (captureFiles.size() != kCaptureFiles) {
        std::fprintf(stderr, "the links could not be made\n");
        return 1;
    }
    std::printf("300 files ready in %.1f s\n", timer.elapsed() / 1000.0);
    s_files = &files;
    s_captureFiles = &captureFiles;

    s_card = StartSimulatedInput(kFormat1080p5994);
    if (s_card == 0) {
        std::fprintf(stderr, "no simulated card at 1080p59.94\n");
        return 1;
    }
    QTemporaryDir media(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/merrow-XXXXXX") : QString());
    if (!media.isValid()) return 1;
    s_captureFolder = media.path();
    {
        QSettings settings;
        settings.setValue(QMR::uiStrings["prefs_capture_path_key"], media.path());
        settings.setValue("viewer/preview_rate_mode", 0);  // a preview of every frame
    }
    MedianTimes reporter;
    const bool ran = RunBenchmarks(argc, argv, 3, true, &reporter);
    QmrDataSingleton::setCapturing(false);
    SimSystem::Get().Reset();
    if (!ran) return 1;
    const double ours = reporter.Time("BM_BinProbe/iterations:1/real_time");
    const double peer = reporter.Time("BM_Ffprobe/iterations:1/real_time");
    // A run filtered to our side alone still shows our time and the GUI
    // thread's lateness.
    if (ours > 0 && peer <= 0)
        std::printf("probing 300 files: ours %.0f ms; GUI thread late by at most %.1f ms (aim: 50 ms)\n", ours,
                    s_worstLateness);
    if (ours > 0 && peer > 0)
        std::printf("probing 300 files: ours %.0f ms (with a decoded frame and a thumbnail each), ffprobe %.0f ms, "
                    "ratio %.2f (aim: at most 0.5); GUI thread late by at most %.1f ms (aim: 50 ms)\n",
                    ours, peer, ours / peer, s_worstLateness);
    if (!s_captureLateness.empty())
        std::printf("probing 1,000 files during a 1080p59.94 capture: GUI thread late p99 %.1f ms (aim: 16.7 ms), "
                    "worst %.1f ms (aim: 50 ms) over every run; drops per run above (aim: 0)\n",
                    percentile(s_captureLateness, 0.99), percentile(s_captureLateness, 1.0));
    return 0;
}
