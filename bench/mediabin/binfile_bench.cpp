// A bin of 10,000 items with the texts the probe writes (a tenth in 100
// folders, about 4 MB): saved by the panel beside Python doing the same
// steps (compact sorted json.dump into a temporary file beside the target,
// flush, fsync, replace), and loaded by the panel until every item is in
// the model and every added path watched, beside Python's json.load of the
// same file. Python is timed inside Python. Aims: the save no slower than
// Python's, the load within 3x of Python's and under 250 ms.
//
// Then the bin reopened as at start-up (the last-bin key naming it) at
// 40,000 and 160,000 items of the same make, timed until every probe the
// load started has reported (the program serves little else before), with
// the time until the panel lists every file and the PSS the bin adds per
// item; and the largest bin the reader takes, timed the same way. Aims:
// 160,000 items within 4.5x of 40,000, and the largest bin under 30 s.
#include "app/uistrings.h"
#include "bench/support/benchrun.h"
#include "mediabin/binfile.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kItems = 10000;
constexpr int kFolders = 100;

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

// items clips, a tenth of them in 100 folders, the rest at the top level.
bool makeBin(const QString& path, int items) {
    const int perFolder = items / 10 / kFolders;
    QList<QMR::BinRecord> records;
    int n = 0;
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = QStringLiteral("%1/reel%2").arg(s_root).arg(f, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder)) return false;
        QMR::BinRecord record;
        record.values = QVariantList{folder, QFileInfo(folder).fileName(), QMR::kBinFolderId};
        while (record.values.size() < QMR::kBinItemValueCount) record.values.append(QVariant());
        for (int i = 0; i < perFolder; ++i, ++n)
            record.children.append({clipValues(QStringLiteral("%1/take %2.mov").arg(folder).arg(i), n), {}});
        records.append(record);
    }
    for (; n < items - kFolders; ++n)
        records.append({clipValues(QStringLiteral("%1/clip %2.mov").arg(s_root).arg(n), n), {}});
    QFile file(path);
    const QByteArray bytes = QMR::writeBin(records);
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
    QmrBrowserModel::waitForProbes(60000);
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
        QmrBrowserModel::waitForProbes(60000);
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

// The proportional share of this process's memory, in kB; -1 unread.
long long pssKb() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    long long value = -1;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            break;
        }
        in.ignore(1 << 20, '\n');
    }
    return value;
}

// The bin at path reopened as at start-up: timed until the panel lists its
// files (listed_ms) and until the report of every probe the load started
// has landed, the event loop serving meanwhile as the program's does (the
// time); the PSS it added, per item, once it listed them.
void reopenTimed(benchmark::State& state, const QString& path, int items, int files) {
    QmrBrowser::setLastBinFile(path);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    for (auto _ : state) {
        // What earlier runs freed goes back first, so the growth is this
        // bin's.
        malloc_trim(0);
        const long long before = pssKb();
        auto bin = std::make_unique<QmrBrowser>();
        int reported = 0;
        QObject::connect(bin->model(), &QmrBrowserModel::probeReported, [&reported] { ++reported; });
        const auto start = Clock::now();
        bin->reopenLastBin();
        const qsizetype listed = bin->filePaths().size();
        const double listedMs = ms(start);
        const long long after = pssKb();
        while (reported < files && ms(start) < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        state.SetIterationTime(ms(start) / 1000.0);
        if (listed != files || reported < files) state.SkipWithError("the bin did not list and probe every file");
        state.counters["listed_ms"] = listedMs;
        state.counters["pss_bytes_per_item"] = double(after - before) * 1024.0 / items;
        QmrBrowserModel::waitForProbes(60000);
        QCoreApplication::processEvents();
        bin.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_Reopen(benchmark::State& state) {
    const int items = int(state.range(0));
    const QString path = QStringLiteral("%1/reopen%2.mwbin").arg(s_root).arg(items);
    if (!QFileInfo::exists(path) && !makeBin(path, items)) {
        state.SkipWithError("the bin could not be made");
        return;
    }
    reopenTimed(state, path, items, items - kFolders);
}
BENCHMARK(BM_Reopen)
    ->Arg(40000)
    ->Arg(160000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// A bin of items clips at the top level, no id among them (each is given
// one on the load), their paths as long as makes the file just under bytes:
// the dearest bin of that size and count to load.
bool makeWideBin(const QString& path, int items, qint64 bytes) {
    // The files need not be there: a missing file's probe is its cheapest.
    const QString stem = s_root + QStringLiteral("/wide/");
    QList<QMR::BinRecord> records;
    records.reserve(items);
    // What an item costs besides its path: the braces, the key, the nulls.
    QMR::BinRecord probe{{QVariant(stem), QString()}, {}};
    while (probe.values.size() < QMR::kBinItemValueCount) probe.values.append(QVariant());
    const qint64 fixed = QMR::writeBin({probe}).size() - 2 + 1;
    // The name stands twice: in the path and as the name.
    const int pad = int(std::max<qint64>(12, (bytes / items - fixed - 1) / 2));
    for (int n = 0; n < items; ++n) {
        QMR::BinRecord record = probe;
        const QString name = QStringLiteral("%1.mov").arg(n, pad - 4, 10, QLatin1Char('0'));
        record.values[0] = stem + name;
        record.values[1] = name;
        records.append(std::move(record));
    }
    QFile file(path);
    const QByteArray written = QMR::writeBin(records);
    if (written.size() > bytes) return false;
    return file.open(QIODevice::WriteOnly) && file.write(written) == written.size();
}

// The largest bin the reader takes: as many items as it takes, the bytes
// it takes spread over them.
void BM_ReopenLargest(benchmark::State& state) {
    const QString path = s_root + QStringLiteral("/largest.mwbin");
    if (!QFileInfo::exists(path) && !makeWideBin(path, QMR::kBinMaxItems, QMR::kBinFileMaxBytes)) {
        state.SkipWithError("the bin could not be made");
        return;
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
    reopenTimed(state, path, QMR::kBinMaxItems, QMR::kBinMaxItems);
}
BENCHMARK(BM_ReopenLargest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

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
    if (!QDir().mkpath(s_root) || !makeBin(s_binPath, kItems)) {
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
    const double reopenSmall = reporter.Time("BM_Reopen/40000/iterations:1/repeats:3/manual_time");
    const double reopenLarge = reporter.Time("BM_Reopen/160000/iterations:1/repeats:3/manual_time");
    std::printf("reopen: 40,000 items %.1f ms, 160,000 items %.1f ms, ratio %.2f (aim: at most 4.5)\n", reopenSmall,
                reopenLarge, reopenSmall > 0 ? reopenLarge / reopenSmall : 0.0);
    std::printf("largest bin the reader takes (%d items, %lld MiB): %.1f ms (aim: under 30 s)\n", QMR::kBinMaxItems,
                static_cast<long long>(QMR::kBinFileMaxBytes >> 20),
                reporter.Time("BM_ReopenLargest/iterations:1/repeats:1/manual_time"));
    return 0;
}
