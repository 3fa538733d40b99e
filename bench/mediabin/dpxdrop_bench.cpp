// A DPX sequence folder of 10,000 frames (one small frame by FFmpeg, hard-
// linked under 10,000 numbered names) dropped on the bin view: the GUI
// thread's time for the drop, beside Python's sorted(os.listdir()) of that
// folder (timed inside Python); and the time until the item's report (its
// media duration of 10,000 frames) is applied, beside ffprobe -f image2 on
// the sequence, start-up included. Aim: the drop under 50 ms and within 5x
// of Python's listing; the report sooner than ffprobe answers.
#include "convert/registercodecnodes.h"
#include "formats/registerfilenodes.h"
#include "mediabin/acceptedmedia.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binmodel.h"
#include "mediabin/binview.h"
#include "streams/dynlib/dynlib.h"

#include "bench/support/benchrun.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

constexpr int kFrames = 10000;
// "Media Dur" in the column table.
constexpr int kMediaDurationColumn = 10;
QString s_folder;
QString s_duration;

bool makeSequence() {
    s_folder = QStringLiteral(MERROW_BINARY_DIR "/bench-output/mediabin_dpx10000");
    QDir().mkpath(s_folder);
    const QString first = s_folder + "/shot_00000.dpx";
    if (QFileInfo(first).size() == 0) {
        const std::string command = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x64:rate=24 -frames:v 1 "
                                    "-pix_fmt gbrp10be -f image2 -update 1 '" + first.toStdString() + "'";
        if (std::system(command.c_str()) != 0) return false;
    }
    for (int i = 1; i < kFrames; ++i) {
        const QString name = s_folder + QStringLiteral("/shot_%1.dpx").arg(i, 5, 10, QChar('0'));
        if (QFileInfo::exists(name)) continue;
        if (::link(first.toUtf8().constData(), name.toUtf8().constData()) != 0) return false;
    }
    return true;
}

// Runs a shell command and answers its standard output.
std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
    return text;
}

// The view as the bin panel holds it, with the folder ready to drop.
struct DropRig {
    QmrBrowserView view;
    QmrBrowserModel model{nullptr, true};
    QmrBrowserSortFilterProxyModel proxy;
    QMimeData mime;
    DropRig() {
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
        view.resize(800, 400);
        view.show();
        QApplication::processEvents();
        mime.setUrls({QUrl::fromLocalFile(s_folder)});
    }
    // The drag's entry and its drop, as the application hands them over.
    void drop() {
        QDragEnterEvent enter(QPoint(20, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        QDropEvent event(QPointF(20, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    QmrBrowserItem* item() { return model.rowCount() == 1 ? model.itemForIndex(model.index(0, 0)) : nullptr; }
    bool reported() {
        QmrBrowserItem* dropped = item();
        return !dropped || !dropped->text(QmrBrowserItem::Status).isEmpty();
    }
};

void BM_DropOnTheView(benchmark::State& state) {
    for (auto _ : state) {
        DropRig rig;
        QElapsedTimer timer;
        timer.start();
        rig.drop();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // Left to finish outside the measured time.
        while (!rig.reported()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
BENCHMARK(BM_DropOnTheView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DropUntilReported(benchmark::State& state) {
    for (auto _ : state) {
        DropRig rig;
        QElapsedTimer timer;
        timer.start();
        rig.drop();
        while (!rig.reported()) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!rig.reported()) QThread::usleep(200);
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (QmrBrowserItem* item = rig.item()) s_duration = item->text(QmrBrowserItem::positionOfColumn(kMediaDurationColumn));
    }
}
BENCHMARK(BM_DropUntilReported)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The drop's parts: the folder's first image, and the whole acceptance
// test (the first image, then the clip node opening the sequence).
void BM_FirstSequenceImage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(QMR::firstSequenceImageInFolder(s_folder));
}
BENCHMARK(BM_FirstSequenceImage)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AcceptedMediaFile(benchmark::State& state) {
    for (auto _ : state) {
        QFileInfo info(s_folder);
        benchmark::DoNotOptimize(QMR::isAcceptedMediaFile(info));
    }
}
BENCHMARK(BM_AcceptedMediaFile)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Python's listing, timed inside Python: its start-up is not the listing.
void BM_PythonSortedListdir(benchmark::State& state) {
    const std::string command = "python3 -c 'import os,sys,time\nt=time.perf_counter()\nn=len(sorted(os.listdir(sys.argv[1])))\n"
                                "print(time.perf_counter()-t, n)' '" + s_folder.toStdString() + "'";
    for (auto _ : state) {
        const std::string text = output(command);
        const double seconds = std::atof(text.c_str());
        if (seconds <= 0) state.SkipWithError("python3 did not answer");
        state.SetIterationTime(seconds > 0 ? seconds : 1e-9);
    }
}
BENCHMARK(BM_PythonSortedListdir)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ffprobe on the sequence, start-up included.
void BM_FfprobeImage2(benchmark::State& state) {
    const std::string command = "ffprobe -v error -show_streams -f image2 -i '" + s_folder.toStdString() +
                                "/shot_%05d.dpx' > /dev/null 2>&1";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffprobe failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_FfprobeImage2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
    if (RegisterFileNodes() != 0 || RegisterCodecNodes() != 0) return 1;
    if (!makeSequence()) {
        std::fprintf(stderr, "the sequence could not be made\n");
        return 1;
    }
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 5, true, &reporter)) return 1;
    const double drop = reporter.Time("BM_DropOnTheView/iterations:1/manual_time");
    const double report = reporter.Time("BM_DropUntilReported/iterations:1/manual_time");
    const double python = reporter.Time("BM_PythonSortedListdir/iterations:1/manual_time");
    const double ffprobe = reporter.Time("BM_FfprobeImage2/iterations:1/manual_time");
    std::printf("a DPX folder of %d frames dropped on the view: the drop %.1f ms on the GUI thread (aim: 50 ms), "
                "Python's sorted(os.listdir()) %.1f ms, ratio %.2f (aim: at most 5)\n",
                kFrames, drop, python, python > 0 ? drop / python : 0.0);
    std::printf("its report (Media Dur %s) applied after %.1f ms, ffprobe -f image2 %.1f ms, ratio %.2f (aim: below 1)\n",
                s_duration.toUtf8().constData(), report, ffprobe, ffprobe > 0 ? report / ffprobe : 0.0);
    return 0;
}
