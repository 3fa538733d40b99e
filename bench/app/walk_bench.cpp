// What a person waits for in the real window: the program as the walk runs
// it (its own start in the slate theme on a private Xvfb, the simulated
// "heron" card on the real-time clock, input 1 at 1080i29.97), driven only
// by keys and clicks sent through XTEST from an X client of the bench's own,
// which times each key to the paint that answers it (DAMAGE, the rectangle
// each paint touched, the pixels read back):
// - Escape at the end of a 2 s capture with "load clip into viewer" on, to
//   the clip-name field's paint showing the new file's name (the file
//   finished, opened, the viewer in playback mode), 10 captures;
// - Space in playback, paused at the clip's first frame, to the first paint
//   of a different picture in the video screen's rectangle, 20 presses;
// - Ctrl+1, Ctrl+2 and Ctrl+3 in turn, to the paint of the mode row showing
//   the new mode (the viewer in it), 20 presses each;
// beside a bare Qt window's key-to-repaint through the same X server in the
// same run (bench_bare_window --keys), 20 presses.
//
//   bench_app_walk
//
// Aims at 1080i29.97 (a frame period of 33.4 ms): Space p90 <= 3 frame
// periods; Ctrl+1/2/3 median <= 10 frame periods; Escape median <= 500 ms.
#include "app/style/qovthemes.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/window/startup.h"
#include "bench/app/support/displayprogram.h"
#include "bench/app/support/xwatcher.h"
#include "card/deviceformatmap.h"
#include "driver/sim/simsystem.h"
#include "streams/dynlib/dynlib.h"
#include "tests/app/whole/screenplace.h"
#include "tests/app/whole/walkprogram.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchx::Clock;
using benchx::Rect;
using benchx::XWatcher;

constexpr int kFormat1080i2997 = 17;  // the framework's number
constexpr double kFramePeriodMs = 1001.0 / 30.0;
constexpr int kPresses = 20;
constexpr int kCaptures = 10;
constexpr double kAnswerTimeoutMs = 5000;

// X keysyms.
constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kEscape = 0xff1b;
constexpr uint32_t kHome = 0xff50;
constexpr uint32_t kBackSpace = 0xff08;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        if (benchx::msSince(start) > timeoutMs) return false;
        sleepMs(50);
    }
    return true;
}

// The whole screen as a picture beside the build, for a step that failed.
void screenOnFailure(const std::string& why) {
    static int count = 0;
    const QString folder = QStringLiteral(MERROW_BINARY_DIR "/bench-output/walk");
    QDir().mkpath(folder);
    const std::string path = folder.toStdString() + "/failure-" + std::to_string(++count) + ".png";
    const std::string command = "import -window root '" + path + "'";
    const bool taken = std::system(command.c_str()) == 0;
    std::fprintf(stderr, "%s%s%s\n", why.c_str(), taken ? " (the screen: " : "", taken ? (path + ")").c_str() : "");
}

walk::Place waitShown(const QString& what, int timeoutMs = 20000) {
    walk::Place place;
    waitFor(
        [&] {
            place = walk::placeOf(what);
            return place.shown();
        },
        timeoutMs);
    if (!place.shown()) screenOnFailure("\"" + what.toStdString() + "\" was not shown");
    return place;
}

// A widget's rectangle in its top-level window's coordinates (the window
// the paints are reported on).
Rect inWindow(const walk::Place& widget, const walk::Place& window) {
    return Rect{widget.rect.x() - window.rect.x(), widget.rect.y() - window.rect.y(), widget.rect.width(),
                widget.rect.height()};
}

// The time from sent to the first paint of window touching area that
// leaves its pixels different from before and, when given, after which
// answered() holds; -1 when none came in time.
double answerMs(XWatcher& x, xcb_window_t window, const Rect& area, const std::vector<uint8_t>& before,
                Clock::time_point sent, const std::function<bool()>& answered = {}) {
    const Clock::time_point deadline = sent + std::chrono::milliseconds(int64_t(kAnswerTimeoutMs));
    benchx::Damage damage;
    while (x.nextDamage(deadline, &damage)) {
        if (damage.window != window || !damage.area.intersects(area)) continue;
        if (x.pixels(window, area) == before) continue;
        if (answered && !answered()) continue;
        return msBetween(sent, damage.when);
    }
    return -1;
}

// The viewer's mode and the clip-name field's text, asked of the GUI thread.
struct WindowState {
    QmrViewerMode mode = QmrViewerMode::None;
    QString clipName;
};
WindowState windowState() {
    const auto state = std::make_shared<WindowState>();
    walk::onGuiThread([state] {
        if (auto* viewer = qobject_cast<QmrViewer*>(walk::shownWidget(QStringLiteral("viewer"))))
            state->mode = viewer->mode();
        if (auto* field = qobject_cast<QLineEdit*>(walk::shownWidget(QStringLiteral("lineEditThatActsLikeLabelBright"))))
            state->clipName = field->text();
    });
    return *state;
}

// Where the time between a key sent and the paint seen goes, watched from
// inside the program: the key's arrival at the application object and the
// paint events of the widget the answer is awaited in (the answering paint
// is the last to start before its damage reached the bench). Installed on
// the GUI thread; read by the bench between presses.
class PathTimes : public QObject {
public:
    // From the next key on, the paints of the widget placeOf(what) names.
    void arm(const QString& what) {
        walk::onGuiThread([this, what] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_target = walk::shownWidget(what);
            m_key = Clock::time_point();
            m_paints.clear();
        });
    }
    // Milliseconds from sent to the key's arrival in Qt, from there to the
    // answering paint's start, and from that to the damage; false when the
    // program saw no key or no paint.
    bool split(Clock::time_point sent, Clock::time_point damage, double parts[3]) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_key == Clock::time_point()) return false;
        Clock::time_point paint;
        for (const Clock::time_point p : m_paints)
            if (p <= damage && p >= m_key) paint = p;
        if (paint == Clock::time_point()) return false;
        parts[0] = msBetween(sent, m_key);
        parts[1] = msBetween(m_key, paint);
        parts[2] = msBetween(paint, damage);
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::Paint) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (type == QEvent::KeyPress && m_key == Clock::time_point()) {
            m_key = Clock::now();
        } else if (type == QEvent::Paint && m_target && m_paints.size() < 1000 &&
                   (watched == m_target || m_target->isAncestorOf(static_cast<QWidget*>(watched)))) {
            m_paints.push_back(Clock::now());
        }
        return false;
    }

private:
    std::mutex m_mutex;
    QWidget* m_target = nullptr;
    Clock::time_point m_key;
    std::vector<Clock::time_point> m_paints;
};

PathTimes* g_path = nullptr;

struct Figures {
    std::vector<double> ms;
    int failed = 0;
    // Per press, as PathTimes splits it.
    std::vector<double> toQt, toPaint, toDamage;
    void add(double value) {
        if (value < 0) {
            ++failed;
        } else {
            ms.push_back(value);
        }
    }
    // An answer of the program, its path split when PathTimes saw it.
    void add(double value, Clock::time_point sent) {
        add(value);
        double parts[3];
        if (value < 0 || !g_path->split(sent, sent + std::chrono::microseconds(int64_t(value * 1000)), parts)) return;
        toQt.push_back(parts[0]);
        toPaint.push_back(parts[1]);
        toDamage.push_back(parts[2]);
    }
};

// The bare window's key-to-repaint: Space, its whole window flipping grey.
Figures bareWindow(XWatcher& x) {
    Figures figures;
    QTemporaryDir home;
    const Clock::time_point start = Clock::now();
    x.drain();
    const pid_t pid = benchx::spawnOnDisplay({MERROW_BARE_WINDOW, {"--keys"}, {}}, home.path().toStdString(),
                                             qEnvironmentVariable("DISPLAY").toStdString(),
                                             qEnvironmentVariable("XAUTHORITY").toStdString());
    double paintMs = 0;
    const xcb_window_t window = pid ? x.waitFirstPaint(start, 30000, &paintMs) : 0;
    if (!window) {
        std::fprintf(stderr, "the bare window did not paint\n");
        if (pid) benchx::waitExit(pid, Clock::now(), 0);
        return figures;
    }
    x.watch(window);
    x.focus(window);
    const Rect area{0, 0, 64, 64};
    for (int i = 0; i < kPresses; ++i) {
        x.waitQuiet(window, Rect{}, 150, 2000);
        const std::vector<uint8_t> before = x.pixels(window, area);
        Clock::time_point sent;
        x.key(kSpace, false, &sent);
        figures.add(answerMs(x, window, area, before, sent));
    }
    x.unwatch(window);
    x.sendDelete(window);
    benchx::waitExit(pid, Clock::now(), 10000);
    return figures;
}

// The MOV files of a folder.
QStringList movsIn(const QString& folder) { return QDir(folder).entryList({"*.mov"}, QDir::Files, QDir::Name); }

// The capture page's name field cleared and typed into, the record button
// clicked; the new file's name once it holds frames, empty when it did not.
QString startCapture(XWatcher& x, const walk::Place& main, const std::string& name, const QString& media) {
    const walk::Place field = waitShown(QStringLiteral("Capture>QLineEdit@1"));
    if (!field.shown()) return {};
    x.click(field.rect.center().x(), field.rect.center().y());
    sleepMs(100);
    x.key('a', true);
    x.key(kBackSpace);
    x.type(name);
    sleepMs(200);
    const walk::Place record = waitShown(QStringLiteral("recordButton"));
    if (!record.shown()) return {};
    const QStringList before = movsIn(media);
    x.click(record.rect.center().x(), record.rect.center().y());
    x.focus(xcb_window_t(main.window));
    QString file;
    // Frames flow once the file holds its first picture (about 5.5 MB).
    waitFor(
        [&] {
            for (const QString& each : movsIn(media))
                if (!before.contains(each)) file = each;
            return !file.isEmpty() && QFileInfo(media + "/" + file).size() > (4 << 20);
        },
        20000);
    return QFileInfo(media + "/" + file).size() > (4 << 20) ? file : QString();
}

// Escape at the end of each 2 s capture to the paint of the clip-name field
// naming the new file, once the viewer is in playback mode.
Figures escapeToNewClip(XWatcher& x, const walk::Place& main, const QString& media) {
    Figures figures;
    const xcb_window_t window = xcb_window_t(main.window);
    for (int i = 0; i < kCaptures; ++i) {
        x.focus(window);
        x.key('1', true);
        if (!waitFor([] { return windowState().mode == QmrViewerMode::Capture; }, 10000)) {
            screenOnFailure("capture mode was not reached");
            ++figures.failed;
            continue;
        }
        const std::string name = "walkbench" + std::to_string(10 + i);
        const QString fileName = startCapture(x, main, name, media);
        if (fileName.isEmpty()) {
            screenOnFailure("capture " + name + " did not start");
            ++figures.failed;
            continue;
        }
        sleepMs(2000);
        const walk::Place fieldPlace = waitShown(QStringLiteral("lineEditThatActsLikeLabelBright"));
        const Rect field = inWindow(fieldPlace, main);
        const std::vector<uint8_t> before = x.pixels(window, field);
        g_path->arm(QStringLiteral("lineEditThatActsLikeLabelBright"));
        x.drain();
        Clock::time_point sent;
        x.key(kEscape, false, &sent);
        figures.add(answerMs(x, window, field, before, sent, [&] {
            const WindowState state = windowState();
            return state.clipName == fileName && state.mode == QmrViewerMode::Playback;
        }),
                    sent);
        sleepMs(500);
    }
    return figures;
}

// Space from a pause at the clip's first frame to the first different
// picture in the video screen.
Figures spaceToPicture(XWatcher& x, const walk::Place& main) {
    Figures figures;
    const xcb_window_t window = xcb_window_t(main.window);
    const walk::Place screenPlace = waitShown(QStringLiteral("viewer>QmrVideoScreen"));
    if (!screenPlace.shown()) return figures;
    const Rect screen = inWindow(screenPlace, main);
    // The viewer takes the keys once clicked.
    x.click(screenPlace.rect.center().x(), screenPlace.rect.center().y());
    // A person's key lands anywhere in the card's frame. Sent after fixed
    // sleeps from the last answer, itself paced by the card's frame edges,
    // every press would land at about one point of the frame.
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> phaseUs(0, int(kFramePeriodMs * 1000));
    for (int i = 0; i < kPresses; ++i) {
        x.key(kHome);
        sleepMs(500);
        std::this_thread::sleep_for(std::chrono::microseconds(phaseUs(random)));
        const std::vector<uint8_t> before = x.pixels(window, screen);
        g_path->arm(QStringLiteral("viewer>QmrVideoScreen"));
        x.drain();
        Clock::time_point sent;
        x.key(kSpace, false, &sent);
        figures.add(answerMs(x, window, screen, before, sent), sent);
        sleepMs(150);
        x.key(kSpace);
        sleepMs(300);
    }
    return figures;
}

// Ctrl+1, Ctrl+2, Ctrl+3 in turn, each to the paint of the mode row in the
// new mode.
std::vector<Figures> modeKeys(XWatcher& x, const walk::Place& main) {
    std::vector<Figures> figures(3);
    const xcb_window_t window = xcb_window_t(main.window);
    const walk::Place rowPlace = waitShown(QStringLiteral("main>QovSegmentControl"));
    if (!rowPlace.shown()) return figures;
    const Rect row = inWindow(rowPlace, main);
    x.focus(window);
    for (int i = 0; i < 3 * kPresses; ++i) {
        const int mode = i % 3;  // Ctrl+1 capture, Ctrl+2 playback, Ctrl+3 output
        sleepMs(700);
        const std::vector<uint8_t> before = x.pixels(window, row);
        g_path->arm(QStringLiteral("main>QovSegmentControl"));
        x.drain();
        Clock::time_point sent;
        x.key(uint32_t('1' + mode), true, &sent);
        figures[size_t(mode)].add(
            answerMs(x, window, row, before, sent, [mode] { return QMR::viewerModeIndex(windowState().mode) == mode; }), sent);
    }
    return figures;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// statistic: "median" or "p90", the figure the aim is on.
void printLine(const char* what, const Figures& f, const char* statistic, double aimMs, const Figures& bare) {
    const bool p90 = std::string(statistic) == "p90";
    const double figure = p90 ? benchx::percentile(f.ms, 0.9) : benchx::median(f.ms);
    const bool met = !f.ms.empty() && f.failed == 0 && figure <= aimMs;
    std::printf("%-38s median %7.1f ms  p90 %7.1f ms  %s %5.2f frame periods  n=%zu unanswered=%d  "
                "bare window's median %5.1f ms  (aim %s <= %.1f ms)  %s\n",
                what, benchx::median(f.ms), benchx::percentile(f.ms, 0.9), statistic, figure / kFramePeriodMs,
                f.ms.size(), f.failed, benchx::median(bare.ms), statistic, aimMs, verdict(met));
    if (!f.toQt.empty())
        std::printf("%-38s medians: key to Qt's key event %6.1f ms, to the answering paint %6.1f ms, paint to damage "
                    "%6.1f ms\n",
                    "", benchx::median(f.toQt), benchx::median(f.toPaint), benchx::median(f.toDamage));
}

int walkBench(const std::string& media) {
    const walk::Place main = waitShown(QStringLiteral("main"), 60000);
    if (!main.shown()) return 1;
    XWatcher x(qEnvironmentVariable("DISPLAY").toStdString());
    if (!x.ok()) {
        std::fprintf(stderr, "no X connection with DAMAGE and XTEST\n");
        return 1;
    }
    // Settled start-up before anything is timed.
    sleepMs(2000);
    // An event filter lives in the thread of the object it filters.
    auto* path = new PathTimes;
    path->moveToThread(qApp->thread());
    g_path = path;
    walk::onGuiThread([path] { qApp->installEventFilter(path); });
    const QString mediaFolder = QString::fromStdString(media);
    walk::onGuiThread([mediaFolder] {
        QSettings settings;
        settings.setValue(QMR::uiStrings["prefs_capture_path_key"], mediaFolder);
        settings.setValue(QMR::uiStrings["prefs_load_clip_into_viewer_after_capture_key"], int(Qt::Checked));
    });

    const Figures bare = bareWindow(x);
    x.watch(xcb_window_t(main.window));
    const Figures escape = escapeToNewClip(x, main, mediaFolder);
    const Figures space = spaceToPicture(x, main);
    const std::vector<Figures> modes = modeKeys(x, main);
    Figures allModes;
    for (const Figures& f : modes) {
        allModes.ms.insert(allModes.ms.end(), f.ms.begin(), f.ms.end());
        allModes.failed += f.failed;
    }

    std::printf("bare window, Space to its repaint:  median %7.1f ms  p90 %7.1f ms  n=%zu\n", benchx::median(bare.ms),
                benchx::percentile(bare.ms, 0.9), bare.ms.size());
    printLine("Space to the first new picture:", space, "p90", 3 * kFramePeriodMs, bare);
    const char* names[] = {"Ctrl+1 to the capture mode's paint:", "Ctrl+2 to the playback mode's paint:",
                           "Ctrl+3 to the output mode's paint:"};
    for (size_t m = 0; m < modes.size(); ++m)
        printLine(names[m], modes[m], "median", 10 * kFramePeriodMs, bare);
    printLine("Ctrl+1/2/3, all:", allModes, "median", 10 * kFramePeriodMs, bare);
    printLine("Escape to the new clip's name:", escape, "median", 500, bare);
    std::fflush(stdout);
    walk::onGuiThread([path] {
        qApp->removeEventFilter(path);
        delete path;
    });
    g_path = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir media;
    if (!media.isValid()) return 1;
    StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
    SimMachinePlan plan;
    plan.presets = {"heron"};
    return walk::runWalkProgram(argc, argv, QMR::kDefaultTheme, plan, [&] {
        SimInputConfig input;
        input.format = uint32_t(QOVVideoFormatJux2::ToCard(kFormat1080i2997));
        const std::vector<SimCardId> cards = SimSystem::Get().Cards();
        if (cards.empty() || !SimSystem::Get().SetInput(cards[0], 1, input)) {
            std::fprintf(stderr, "the simulated card's input could not be set\n");
            return 1;
        }
        return walkBench(media.path().toStdString());
    });
}
