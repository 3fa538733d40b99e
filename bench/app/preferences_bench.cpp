// The preferences window in the slate theme: built with its four pages and
// painted once, beside the same tree of stock Qt widgets under the same
// style (aim: at most 30 ms, and within 1.5 times the stock tree), and
// shown again once hidden (aim: at most 8 ms).
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/uistrings.h"
#include "app/window/preferencesdialog.h"

#include "bench/app/support/benchapplication.h"
#include "bench/support/benchrun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Measures how long the preferences window takes to be built and painted, and to come back after
// being hidden, with a hand-built tree of plain Qt widgets as the yardstick. The two build
// benchmarks run the same loop of create, grab and delete, so their ratio compares like with like,
// teardown included. The small helpers return layouts and widgets without a parent; these get
// their owner once their layout is attached to a page, and deleting the dialog frees the whole
// tree. main finds the medians by benchmark name and prints them beside the aims, which do not
// affect the exit code.
QHBoxLayout* row(const QString& text, QWidget* control, int labelWidth) {
    auto* layout = new QHBoxLayout;
    auto* label = new QLabel(text);
    label->setFixedWidth(labelWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label);
    layout->addSpacing(5);
    layout->addWidget(control);
    layout->addStretch();
    return layout;
}

// Adding items to an empty box makes the first one current, so each box has a text to paint.
QComboBox* combo(const QStringList& items) {
    auto* box = new QComboBox;
    box->addItems(items);
    return box;
}

// The window's tree in stock widgets: the same panes, controls and texts,
// nothing read from the settings store.
QDialog* stockTree() {
    auto* dialog = new QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    dialog->resize(500, 350);
    auto* outer = new QHBoxLayout(dialog);
    auto* list = new QListWidget;
    list->setFixedWidth(140);
    list->addItems({"General", "Viewer", "Serial", "Scripting"});
    // A stacked layout shows one page at a time, starting with the first one added. So General is
    // painted, while the other three pages cost their construction.
    auto* pages = new QStackedLayout;
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("General"));
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    right->addWidget(line);
    // The stretch of 1 gives the pages all the height left under the title and the line.
    right->addLayout(pages, 1);
    outer->addWidget(list);
    outer->addLayout(right);

    auto* general = new QWidget;
    auto* g = new QVBoxLayout(general);
    for (const char* text : {"Hold onto device when app is in background", "Load clip into bin after capture",
                             "Load clip into viewer after capture", "Stop Capture/Output on dropped frame"}) {
        g->addWidget(new QCheckBox(text));
    }
    for (const char* text : {"Capture path:", "Import path:"}) {
        g->addWidget(new QLabel(text));
        auto* path = new QHBoxLayout;
        path->addWidget(new QLineEdit);
        path->addWidget(new QPushButton("Choose"));
        g->addLayout(path);
    }
    // The stretch at the end keeps the controls packed at the top instead of spreading them over
    // the page's height.
    g->addStretch();
    pages->addWidget(general);

    auto* viewer = new QWidget;
    auto* v = new QVBoxLayout(viewer);
    v->addWidget(new QCheckBox("Display to desktop"));
    // One label width for the whole page lines up the controls in a column; the serial page does
    // the same with 120.
    v->addLayout(row("Timecode Display", combo({"Clip TC", "Frames"}), 160));
    v->addLayout(row("Preview Rate During Capture",
                     combo({"Full frame rate", "2 frames per sec", "1 frames per sec", "0 frames per sec"}), 160));
    v->addStretch();
    pages->addWidget(viewer);

    auto* serial = new QWidget;
    auto* s = new QVBoxLayout(serial);
    s->addLayout(row("Timecode Source", combo({"Deck", "Setupdesk Setting"}), 120));
    s->addLayout(row("Timecode Type", combo({"LTC", "VITC", "LTC + VITC"}), 120));
    s->addLayout(row("Timebase",
                     combo({"Base 24", "Base 25", "Base 29.97 NDF", "Base 29.97 DF", "Base 30", "Match Deck"}), 120));
    s->addLayout(row("Preroll Seconds", new QSpinBox, 120));
    s->addLayout(row("Capture Offset", new QDoubleSpinBox, 120));
    s->addLayout(row("Output Offset", new QDoubleSpinBox, 120));
    s->addStretch();
    pages->addWidget(serial);

    auto* scripting = new QWidget;
    auto* sc = new QVBoxLayout(scripting);
    sc->addWidget(new QCheckBox("Enable scripting server"));
    auto* port = new QHBoxLayout;
    port->addWidget(new QLabel("Scripting server port:"));
    port->addWidget(new QLineEdit("8080"));
    port->addWidget(new QPushButton("Set"));
    sc->addLayout(port);
    auto* tutorial = new QHBoxLayout;
    tutorial->addWidget(new QLabel("Scripting Tutorial:"));
    // The anchor makes this label rich text, which Qt lays out through a text document, so it
    // costs more than the plain labels.
    tutorial->addWidget(new QLabel("<a href=\"https://www.example.com/software/\">Click Here</a>"));
    sc->addLayout(tutorial);
    sc->addStretch();
    pages->addWidget(scripting);
    return dialog;
}

void BM_PreferencesBuildAndPaint(benchmark::State& state) {
    for (auto _ : state) {
        auto* dialog = new QmrPreferences;
        // grab lays out and renders the dialog into a pixmap without showing it on screen, so no
        // window system round trip is timed. DoNotOptimize keeps the result from being dropped.
        benchmark::DoNotOptimize(dialog->grab());
        delete dialog;
    }
}
// UseRealTime adds "/real_time" to the reported name, and main looks the result up under that full
// name.
BENCHMARK(BM_PreferencesBuildAndPaint)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StockTreeBuildAndPaint(benchmark::State& state) {
    for (auto _ : state) {
        QDialog* dialog = stockTree();
        benchmark::DoNotOptimize(dialog->grab());
        delete dialog;
    }
}
BENCHMARK(BM_StockTreeBuildAndPaint)->UseRealTime()->Unit(benchmark::kMillisecond);

// Hidden, then shown again and painted, as the menu shows the one window.
void BM_PreferencesShownAgain(benchmark::State& state) {
    // One dialog serves the whole run. It is built and first shown before the loop, so neither
    // counts.
    QmrPreferences dialog;
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
        // Hiding and its pending events are handled with the clock stopped, so each timed pass
        // starts from a window that is fully hidden.
        state.PauseTiming();
        dialog.hide();
        QApplication::processEvents();
        state.ResumeTiming();
        dialog.show();
        // repaint draws at once instead of queueing an update, but does nothing on a hidden
        // widget, so it has to follow show.
        dialog.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PreferencesShownAgain)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const BenchApplication application(argc, argv, QMR::kThemeSlate, false);
    if (!application.ok()) return 1;
    // Stored before the benchmarks run, so each window they build finds the same capture path in
    // the settings.
    QSettings().setValue(QMR::uiStrings["prefs_capture_path_key"], application.home() + "/");

    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 9, true, &reporter)) return 1;
    // These strings must match the function names above plus the suffix; renaming a benchmark
    // means changing its line here.
    const double ours = reporter.Time("BM_PreferencesBuildAndPaint/real_time");
    const double stock = reporter.Time("BM_StockTreeBuildAndPaint/real_time");
    const double again = reporter.Time("BM_PreferencesShownAgain/real_time");
    std::printf("preferences built and painted: %.2f ms (aim: at most 30 ms)\n", ours);
    // The ratio is ours over stock: 24 ms against 20 ms prints 1.20, inside the aim of 1.5.
    std::printf("stock tree built and painted:  %.2f ms; ratio %.2f (aim: at most 1.5)\n", stock, ours / stock);
    std::printf("preferences shown again:       %.2f ms (aim: at most 8 ms)\n", again);
    return 0;
}
