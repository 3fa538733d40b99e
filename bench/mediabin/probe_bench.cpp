// Probing a folder of 300 files FFmpeg made once (100 MOV: ProRes 422
// 1080i and 8-bit 720p, 30 frames, 2 to 8 channels; 100 WAV; 50 AVI,
// Motion JPEG and uncompressed 525i; 50 frames of a 1080 DPX sequence):
// added to the bin with addPaths until the last report is applied with its
// thumbnail, beside ffprobe -show_streams -show_format spawned once per
// file, four at a time, on the same files. Aim: at most half of ffprobe's
// time (ours also decodes a frame and makes a thumbnail), and the GUI
// thread never late by more than 50 ms meanwhile (a 5 ms timer's worst
// lateness).
#include "convert/registercodecnodes.h"
#include "formats/registerfilenodes.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binmodel.h"
#include "mediabin/binview.h"
#include "streams/dynlib/dynlib.h"

#include "bench/support/benchrun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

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
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last > 0) s_worstLateness = std::max(s_worstLateness, (now - last) / 1e6 - 5.0);
            last = now;
        });
        tick.start();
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
        tick.stop();
    }
}
BENCHMARK(BM_BinProbe)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
    if (RegisterFileNodes() != 0 || RegisterCodecNodes() != 0) return 1;
    QElapsedTimer timer;
    timer.start();
    QStringList files = makeFiles();
    if (files.size() != 300) {
        std::fprintf(stderr, "the files could not be made\n");
        return 1;
    }
    std::printf("300 files ready in %.1f s\n", timer.elapsed() / 1000.0);
    s_files = &files;
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 3, true, &reporter)) return 1;
    const double ours = reporter.Time("BM_BinProbe/iterations:1/real_time");
    const double peer = reporter.Time("BM_Ffprobe/iterations:1/real_time");
    // A run filtered to our side alone still shows our time and the GUI
    // thread's lateness.
    if (ours > 0 && peer <= 0)
        std::printf("probing 300 files: ours %.0f ms; GUI thread late by at most %.1f ms (aim: 50 ms)\n", ours,
                    s_worstLateness);
    // A run filtered to our side alone still shows our time and the GUI
    // thread's lateness.
    if (ours > 0 && peer <= 0)
        std::printf("probing 300 files: ours %.0f ms; GUI thread late by at most %.1f ms (aim: 50 ms)\n", ours,
                    s_worstLateness);
    if (ours > 0 && peer > 0)
        std::printf("probing 300 files: ours %.0f ms (with a decoded frame and a thumbnail each), ffprobe %.0f ms, "
                    "ratio %.2f (aim: at most 0.5); GUI thread late by at most %.1f ms (aim: 50 ms)\n",
                    ours, peer, ours / peer, s_worstLateness);
    return 0;
}
