// The bin's two bulk actions beside their peers, interleaved, medians:
// - Delete Media of a 10,000-frame DPX sequence in a folder that also
//   holds a second 10,000-frame sequence of a similar name, beside
//   `find <folder> -maxdepth 1 -name '<prefix>????????.dpx' -delete` on an
//   identical copy. Aim: within 1.25x of find.
// - Removing 10,000 selected items (the Delete key) from a 20,000-item bin,
//   beside QmrBrowserView::clearItems of a 10,000-item bin. Aim: within 3x,
//   and under 300 ms.
#include "app/uistrings.h"
#include "formats/registerfilenodes.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "mediabin/mediadeletion.h"

#include "bench/support/benchrun.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFrames = 10000;
constexpr int kBinItems = 20000;
// The benchmark selects from a quarter of the way into the bin, so this must stay within three
// quarters of kBinItems; at 10,000 of 20,000 the last row selected is 14,999.
constexpr int kRemoved = 10000;

// Borrowed, not owned: it points at a local of main, which sets it before the benchmarks run.
QTemporaryDir* s_dir = nullptr;

// Two sequences, "shot_1_" and "shot_1a_", of kFrames empty frames each.
QString makeSequences(const QString& name) {
    const QString folder = s_dir->filePath(name);
    // The earlier iteration left its surviving sequence here, so the folder is emptied and both
    // sequences are made anew.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const char* prefix : {"shot_1_", "shot_1a_"}) {
        for (int i = 0; i < kFrames; ++i) {
            // The number is padded to eight digits, from shot_1_00000000.dpx to
            // shot_1_00009999.dpx, which is what the eight question marks of the find pattern
            // match.
            const QByteArray path =
                QFile::encodeName(QStringLiteral("%1/%2%3.dpx").arg(folder, QLatin1String(prefix)).arg(i, 8, 10, QChar('0')));
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    return folder;
}

// Of the two sequences one must survive, so kFrames files are expected. A different count is only
// reported on stderr; it does not fail the benchmark.
void checkLeft(const QString& folder) {
    const int left = int(QDir(folder).entryList(QDir::Files).size());
    if (left != kFrames) std::fprintf(stderr, "%s holds %d files, not %d\n", qPrintable(folder), left, kFrames);
}

void BM_DeleteMediaOurs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = makeSequences("ours");
        state.ResumeTiming();
        // Only the first frame is named; the plan has to widen it to the whole sequence, which is
        // why its file count is compared with kFrames below. Planning is timed along with
        // deleting, as find's own directory scan is in its time.
        const QMR::MediaDeletionPlan plan =
            QMR::planMediaDeletion({{folder + "/shot_1_00000000.dpx", true}}, QMR::perFrameExtensions());
        const QMR::MediaDeletionResult result = QMR::deleteMedia(plan);
        state.PauseTiming();
        checkLeft(folder);
        if (!result.failedFiles.isEmpty() || plan.files.size() != kFrames) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("not every frame went");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteMediaOurs)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DeleteMediaFind(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = makeSequences("find");
        state.ResumeTiming();
        // No shell is involved, so the question marks reach find unexpanded. The pattern wants an
        // underscore right after "shot_1", so the "shot_1a_" frames stay. The time includes
        // starting the process, and a find that cannot be started gives a negative code, caught
        // below.
        const int rc = QProcess::execute("find", {folder, "-maxdepth", "1", "-name", "shot_1_????????.dpx", "-delete"});
        state.PauseTiming();
        checkLeft(folder);
        if (rc != 0) {
            state.SkipWithError("find failed");
            break;
        }
        state.ResumeTiming();
    }
}
// The deleting happens in a child process, whose work this process's CPU time would miss.
// UseRealTime also adds the "/real_time" suffix by which main looks the result up.
BENCHMARK(BM_DeleteMediaFind)->UseRealTime()->Unit(benchmark::kMillisecond);

// Relative paths: nothing probes or watches them, so only the bin's own
// work is timed.
QVariantList records(int count) {
    QVariantList made;
    made.reserve(count);
    for (int i = 0; i < count; ++i) {
        QVariantList values{QStringLiteral("clip_%1.mov").arg(i, 5, 10, QChar('0'))};
        // The name serves as both of the first two values and the third is null: clip_00007.mov,
        // clip_00007.mov, null.
        values << values.first() << QVariant();
        made << QVariantMap{{QStringLiteral("column_data"), values}};
    }
    return made;
}

void BM_RemoveSelectedOurs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto bin = std::make_unique<QmrBrowser>();
        bin->addBinItems(records(kBinItems));
        QmrBrowserView* view = bin->view();
        // Rows 5,000 to 14,999 as the proxy orders them, so 5,000 items remain on either side of
        // the removed block.
        const QModelIndex first = bin->proxy()->index(kBinItems / 4, 0);
        const QModelIndex last = bin->proxy()->index(kBinItems / 4 + kRemoved - 1, 0);
        view->selectionModel()->select(QItemSelection(first, last),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Events queued by the filling and the selecting are served here, outside the timed part.
        QApplication::processEvents();
        state.ResumeTiming();
        QTest::keyClick(view, Qt::Key_Delete);
        // The removed items are deleted on the next turn of the event loop.
        QApplication::processEvents();
        state.PauseTiming();
        // Counted in the source model rather than the proxy, so items merely filtered from view
        // would not pass as removed.
        const bool removed = bin->model()->root()->childCount() == kBinItems - kRemoved;
        bin.reset();
        if (!removed) {
            state.SkipWithError("not every item went");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveSelectedOurs)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ClearItemsPeer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto bin = std::make_unique<QmrBrowser>();
        // Filled with kRemoved items, not kBinItems, so both benchmarks remove the same number.
        bin->addBinItems(records(kRemoved));
        QApplication::processEvents();
        state.ResumeTiming();
        bin->view()->clearItems();
        QApplication::processEvents();
        state.PauseTiming();
        const bool cleared = bin->model()->root()->childCount() == 0;
        bin.reset();
        if (!cleared) {
            state.SkipWithError("items left");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClearItemsPeer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this when the application object is constructed, so it has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QMR::initUiStrings();
    // The registry's one-file-per-frame types come from the file nodes.
    if (RegisterFileNodes() != 0) return 1;
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    s_dir = &dir;
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 7, true, &reporter)) return 1;
    const double ours = reporter.Time("BM_DeleteMediaOurs/real_time");
    const double find = reporter.Time("BM_DeleteMediaFind/real_time");
    const double removed = reporter.Time("BM_RemoveSelectedOurs/real_time");
    const double cleared = reporter.Time("BM_ClearItemsPeer/real_time");
    // Both times must be positive, which also keeps the ratio from dividing by zero. The aims are
    // only printed: a missed one does not change the exit code.
    if (ours > 0 && find > 0)
        std::printf("Delete Media of a %d-frame sequence beside another: ours %.1f ms, find %.1f ms, ratio %.2f "
                    "(aim: at most 1.25)\n",
                    kFrames, ours, find, ours / find);
    if (removed > 0 && cleared > 0)
        std::printf("Removing %d selected items of %d (Delete key): %.1f ms; clearItems of %d items %.1f ms, ratio %.2f "
                    "(aim: at most 3, under 300 ms)\n",
                    kRemoved, kBinItems, removed, kRemoved, cleared, removed / cleared);
    return 0;
}
