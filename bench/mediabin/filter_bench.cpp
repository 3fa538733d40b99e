// The bin with 10,000 items (24 columns filled as the probe fills them,
// 200 of them in 20 folders): each keystroke of typing "shot_12" into the
// search and erasing it, until the view is laid out, and a sort by each of
// the 24 columns, beside a plain QSortFilterProxyModel (all columns, the
// same fixed text, any case) over a QStandardItemModel holding the same
// texts. Ours is shown in the bin's own view; the peer in a stock tree view
// with the bin view's settings that bear on the cost (uniform rows,
// alternating colours), so the ratio compares the models and filters.
// Aim: no slower than the peer, worst keystroke 40 ms, every sort 50 ms.
// Also addPaths of 10,000 files.
#include "app/guitables.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binmodel.h"
#include "mediabin/binview.h"

#include "bench/support/benchrun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kItems = 10000;
constexpr int kFolders = 20;
constexpr int kPerFolder = 10;
const char* const kTyped = "shot_12";

// The texts of item i as a probe report fills them.
QVariantMap report(int i) {
    return {{"online", "Yes"},
            {"type", "MOV File"},
            {"size", i % 3 ? "1920x1080i" : "1280x720p"},
            {"rate", i % 2 ? "29.97" : "25.00"},
            {"drop_frame", i % 2 ? "Yes" : "No"},
            {"tracks", QStringLiteral("1V, %1A").arg(2 + i % 7)},
            {"media_in", QStringLiteral("01:%1:00;00").arg(i % 60, 2, 10, QChar('0'))},
            {"media_out", QStringLiteral("01:%1:10;00").arg(i % 60, 2, 10, QChar('0'))},
            {"media_duration", QStringLiteral("00:00:%1;00").arg(i % 60, 2, 10, QChar('0'))},
            {"mark_in", "00:00:00;00"},
            {"mark_out", "00:00:10;00"},
            {"mark_duration", "00:00:10;00"},
            {"video_format_name", "Apple ProRes 422"},
            {"audio_format_name", "16 bit LE PCM, 48kHz"},
            {"video_fourcc", "'apcn'"},
            {"audio_fourcc", "'sowt'"},
            {"genre", "Audio-Video"},
            {"meta_author", QStringLiteral("Editor %1").arg(i % 13)},
            {"meta_copyright", "(c) 2026"},
            {"sequence", "No"},
            {"status", "Ok"}};
}

struct Fixture {
    QTemporaryDir dir;
    QStringList top;  // files and folders added at the top
    QStringList files;
    Fixture() {
        for (int f = 0; f < kFolders; ++f) {
            const QString folder = dir.filePath(QStringLiteral("folder_%1").arg(f, 2, 10, QChar('0')));
            QDir().mkpath(folder);
            top << folder;
            for (int i = 0; i < kPerFolder; ++i) make(folder + QStringLiteral("/shot_%1.mov").arg(f * kPerFolder + i));
        }
        for (int i = kFolders * kPerFolder; i < kItems; ++i) {
            const QString path = dir.filePath(QStringLiteral("shot_%1.mov").arg(i));
            make(path);
            top << path;
        }
    }
    void make(const QString& path) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        files << path;
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

// Each folder as an add of its own (one add lists five folders of a level),
// then the loose files in one add.
void addAll(QmrBrowserModel& model) {
    const QStringList& top = fixture().top;
    for (int f = 0; f < kFolders; ++f) {
        const QStringList one{top.at(f)};
        model.addPaths(QModelIndex(), &one, 0, false);
    }
    const QStringList rest = top.mid(kFolders);
    model.addPaths(QModelIndex(), &rest, 0, false);
}

// Ours: the bin model filled as the probes fill it, behind the filter.
struct Ours {
    QmrBrowserModel model{nullptr, false};
    QmrBrowserSortFilterProxyModel proxy;
    QmrBrowserView view;
    Ours() {
        addAll(model);
        int i = 0;
        for (const QString& path : fixture().files) {
            QmrBrowserItem* item = model.findItem(model.root(), 0, path);
            model.applyInfo(item->text(QmrBrowserItem::Id), path, report(i++));
        }
        proxy.setSourceModel(&model);
        proxy.setDynamicSortFilter(true);
        view.setModel(&proxy);
        view.resize(1200, 800);
        view.show();
        QApplication::processEvents();
    }
    void filter(const QString& text) { proxy.setFilterText(text); }
};

// The peer: the same texts in a QStandardItemModel behind Qt's own filter.
struct Peer {
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    QTreeView view;
    explicit Peer(const Ours& ours) {
        model.setColumnCount(QMR::kBrowserColumnCount);
        copy(ours.model, QModelIndex(), model.invisibleRootItem());
        proxy.setSourceModel(&model);
        proxy.setFilterKeyColumn(-1);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setRecursiveFilteringEnabled(true);
        proxy.setDynamicSortFilter(true);
        view.setUniformRowHeights(true);
        view.setAlternatingRowColors(true);
        view.setModel(&proxy);
        view.resize(1200, 800);
        view.show();
        QApplication::processEvents();
    }
    static void copy(const QAbstractItemModel& from, const QModelIndex& parent, QStandardItem* to) {
        for (int row = 0; row < from.rowCount(parent); ++row) {
            QList<QStandardItem*> cells;
            for (int column = 0; column < QMR::kBrowserColumnCount; ++column)
                cells << new QStandardItem(from.index(row, column, parent).data().toString());
            to->appendRow(cells);
            copy(from, from.index(row, 0, parent), cells.first());
        }
    }
    void filter(const QString& text) { proxy.setFilterFixedString(text); }
};

Ours* s_ours = nullptr;
Peer* s_peer = nullptr;
double s_worstKeystroke[2] = {0, 0};
double s_worstSort[2] = {0, 0};
// The worst sort's column and the GUI thread's CPU time in it: a sort whose
// wall time is far above its CPU time waited for the core.
int s_worstSortColumn[2] = {-1, -1};
double s_worstSortCpu[2] = {0, 0};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class Side>
void typeAndErase(Side& side, QTreeView& view, double& worst) {
    const QString typed = QLatin1String(kTyped);
    QStringList steps;
    for (int n = 1; n <= typed.size(); ++n) steps << typed.left(n);
    for (int n = typed.size() - 1; n >= 0; --n) steps << typed.left(n);
    for (const QString& text : steps) {
        QElapsedTimer timer;
        timer.start();
        side.filter(text);
        view.doItemsLayout();
        QApplication::processEvents();
        worst = std::max(worst, timer.nsecsElapsed() / 1e6);
    }
}

void sortEach(QTreeView& view, int side) {
    for (int column = 0; column < QMR::kBrowserColumnCount; ++column) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        view.sortByColumn(column, column % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
        view.doItemsLayout();
        QApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (ms > s_worstSort[side]) {
            s_worstSort[side] = ms;
            s_worstSortColumn[side] = column;
            s_worstSortCpu[side] = threadCpuMs() - cpu;
        }
    }
}

void BM_FilterOurs(benchmark::State& state) {
    for (auto _ : state) typeAndErase(*s_ours, s_ours->view, s_worstKeystroke[0]);
}
BENCHMARK(BM_FilterOurs)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FilterPeer(benchmark::State& state) {
    for (auto _ : state) typeAndErase(*s_peer, s_peer->view, s_worstKeystroke[1]);
}
BENCHMARK(BM_FilterPeer)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SortOurs(benchmark::State& state) {
    for (auto _ : state) sortEach(s_ours->view, 0);
}
BENCHMARK(BM_SortOurs)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SortPeer(benchmark::State& state) {
    for (auto _ : state) sortEach(s_peer->view, 1);
}
BENCHMARK(BM_SortPeer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QElapsedTimer timer;
    timer.start();
    fixture();
    const double made = timer.elapsed();
    timer.restart();
    {
        QmrBrowserModel model(nullptr, false);
        addAll(model);
    }
    const double added = timer.nsecsElapsed() / 1e6;
    auto ours = std::make_unique<Ours>();
    auto peer = std::make_unique<Peer>(*ours);
    s_ours = ours.get();
    s_peer = peer.get();
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 5, true, &reporter)) return 1;
    const double filterOurs = reporter.Time("BM_FilterOurs/real_time");
    const double filterPeer = reporter.Time("BM_FilterPeer/real_time");
    const double sortOurs = reporter.Time("BM_SortOurs/real_time");
    const double sortPeer = reporter.Time("BM_SortPeer/real_time");
    std::printf("Bin of %d items (%d in %d folders); files made in %.0f ms\n", kItems, kFolders * kPerFolder, kFolders, made);
    std::printf("addPaths of %d files: %.1f ms\n", kItems, added);
    if (filterOurs > 0 && filterPeer > 0)
        std::printf("typing \"%s\" and erasing it (%d keystrokes): ours %.1f ms, peer %.1f ms, ratio %.2f (aim: at most 1); "
                    "worst keystroke ours %.1f ms, peer %.1f ms (aim: 40 ms)\n",
                    kTyped, int(2 * strlen(kTyped)), filterOurs, filterPeer, filterOurs / filterPeer, s_worstKeystroke[0],
                    s_worstKeystroke[1]);
    if (sortOurs > 0 && sortPeer > 0)
        std::printf("sorting by each of the %d columns: ours %.1f ms, peer %.1f ms, ratio %.2f (aim: at most 1); "
                    "worst sort ours %.1f ms, peer %.1f ms (aim: 50 ms)\n",
                    QMR::kBrowserColumnCount, sortOurs, sortPeer, sortOurs / sortPeer, s_worstSort[0], s_worstSort[1]);
    std::printf("worst sort: ours column %d, %.1f ms of the GUI thread's CPU; peer column %d, %.1f ms\n",
                s_worstSortColumn[0], s_worstSortCpu[0], s_worstSortColumn[1], s_worstSortCpu[1]);
    return 0;
}
