// A bin of 10,000 items with the texts the probe writes (a tenth in 100
// folders, about 4 MB): saved by the panel beside Python doing the same
// steps (compact sorted json.dump into a temporary file beside the target,
// flush, fsync, replace), and loaded by the panel until every item is in
// the model and every added path watched, beside Python's json.load of the
// same file. Python is timed inside Python. Aims: the save no slower than
// Python's, the load within 3x of Python's and under 250 ms.
#include "app/uistrings.h"
#include "bench/support/benchrun.h"
#include "mediabin/binfile.h"
#include "mediabin/binpanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kItems = 10000;
constexpr int kFolders = 100;
constexpr int kPerFolder = kItems / 10 / kFolders;

QString s_root;
QString s_binPath;

QVariantList clipValues(const QString& path, int i) {
    return {path,
            QFileInfo(path).fileName(),
            QStringLiteral("{%1-0000-4000-8000-000000000000}").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("QuickTime Movie"),
            QStringLiteral("1920x1080i"),
            QStringLiteral("29.97"),
            QStringLiteral("Yes"),
            QStringLiteral("V A1 A2 A3 A4 A5 A6 A7 A8"),
            QStringLiteral("TAPE_%1").arg(i % 40, 3, 10, QLatin1Char('0')),
            QStringLiteral("01:00:00;00"),
            QStringLiteral("01:00:%1;29").arg(i % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("00:00:%1;00").arg(i % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("01:00:00;00"),
            QStringLiteral("01:00:%1;29").arg(i % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("00:00:%1;00").arg(i % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("Apple ProRes 422 HQ"),
            QStringLiteral("24-bit Integer (Little Endian)"),
            QStringLiteral("apch"),
            QStringLiteral("in24"),
            QStringLiteral("Audio-Video"),
            QStringLiteral("Ren\u00e9e"),
            QStringLiteral("\u00a9 2026"),
            QStringLiteral("Yes"),
            QStringLiteral("No"),
            QVariant()};
}

bool makeBin() {
    QList<QMR::BinRecord> items;
    int n = 0;
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = QStringLiteral("%1/reel%2").arg(s_root).arg(f, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder)) return false;
        QMR::BinRecord record;
        record.values = QVariantList{folder, QFileInfo(folder).fileName(), QMR::kBinFolderId};
        while (record.values.size() < QMR::kBinItemValueCount) record.values.append(QVariant());
        for (int i = 0; i < kPerFolder; ++i, ++n)
            record.children.append({clipValues(QStringLiteral("%1/take %2.mov").arg(folder).arg(i), n), {}});
        items.append(record);
    }
    for (; n < kItems - kFolders; ++n)
        items.append({clipValues(QStringLiteral("%1/clip %2.mov").arg(s_root).arg(n), n), {}});
    QFile file(s_binPath);
    const QByteArray bytes = QMR::writeBin(items);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    return text;
}

void pythonTimed(benchmark::State& state, const char* script) {
    const std::string command = std::string("python3 -c '") + script + "' '" + s_binPath.toStdString() + "'";
    for (auto _ : state) {
        const double seconds = std::atof(output(command).c_str());
        if (seconds <= 0) state.SkipWithError("python3 did not answer");
        state.SetIterationTime(seconds > 0 ? seconds : 1e-9);
    }
}

void BM_SaveOurs(benchmark::State& state) {
    QmrBrowser bin;
    bin.loadBin(s_binPath, true);
    QThreadPool::globalInstance()->waitForDone();
    const QString target = s_root + QStringLiteral("/saved.mwbin");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!bin.writeBinFile(target)) state.SkipWithError("the save failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_SaveOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SavePython(benchmark::State& state) {
    pythonTimed(state,
                "import json, os, sys, tempfile, time\n"
                "src = sys.argv[1]\n"
                "tree = json.load(open(src))\n"
                "target = os.path.join(os.path.dirname(src), \"saved_by_python.mwbin\")\n"
                "t = time.perf_counter()\n"
                "fd, tmp = tempfile.mkstemp(dir=os.path.dirname(target))\n"
                "with os.fdopen(fd, \"w\") as f:\n"
                "    json.dump(tree, f, separators=(\",\", \":\"), sort_keys=True)\n"
                "    f.flush()\n"
                "    os.fsync(f.fileno())\n"
                "os.replace(tmp, target)\n"
                "print(time.perf_counter() - t)\n");
}
BENCHMARK(BM_SavePython)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadOurs(benchmark::State& state) {
    for (auto _ : state) {
        auto bin = std::make_unique<QmrBrowser>();
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = bin->loadBin(s_binPath, true);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!loaded || bin->filePaths().size() != kItems - kFolders)
            state.SkipWithError("the load failed");
        // The probes the load queued are not the load's work.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_LoadOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadPython(benchmark::State& state) {
    pythonTimed(state,
                "import json, sys, time\n"
                "t = time.perf_counter()\n"
                "tree = json.load(open(sys.argv[1]))\n"
                "print(time.perf_counter() - t)\n");
}
BENCHMARK(BM_LoadPython)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QApplication application(argc, argv);
    QMR::initUiStrings();
    QCoreApplication::setOrganizationName(QMR::uiStrings["company_name"]);
    QCoreApplication::setApplicationName(QMR::uiStrings["app_name"]);
    s_root = home.path() + QStringLiteral("/media");
    s_binPath = s_root + QStringLiteral("/bench.mwbin");
    if (!QDir().mkpath(s_root) || !makeBin()) {
        std::fprintf(stderr, "the bin could not be made\n");
        return 1;
    }
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 9, true, &reporter)) return 1;
    const double save = reporter.Time("BM_SaveOurs/iterations:1/manual_time");
    const double savePython = reporter.Time("BM_SavePython/iterations:1/manual_time");
    const double load = reporter.Time("BM_LoadOurs/iterations:1/manual_time");
    const double loadPython = reporter.Time("BM_LoadPython/iterations:1/manual_time");
    std::printf("bin of %d items, %lld bytes\n", kItems, static_cast<long long>(QFileInfo(s_binPath).size()));
    std::printf("save: ours %.1f ms, Python %.1f ms, ratio %.2f (aim: at most 1)\n", save, savePython,
                savePython > 0 ? save / savePython : 0.0);
    std::printf("load: ours %.1f ms, Python json.load %.1f ms, ratio %.2f (aim: at most 3, and under 250 ms)\n", load,
                loadPython, loadPython > 0 ? load / loadPython : 0.0);
    return 0;
}
