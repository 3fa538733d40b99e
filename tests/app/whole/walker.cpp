#include "tests/app/whole/walker.h"

#include "tests/support/mediaprobe.h"

#include <QApplication>
#include <QMainWindow>
#include <QSplashScreen>
#include <QSemaphore>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <cstdio>

namespace walk {

namespace {

constexpr int kPollMs = 50;
// How long the GUI thread may take to say where something is.
constexpr int kAnswerMs = 5000;

using Clock = std::chrono::steady_clock;

int64_t elapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// On the GUI thread.
Place placeOfWidget(const QWidget* widget) {
    Place place;
    if (!widget || !widget->isVisible()) return place;
    place.rect = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    place.window = static_cast<unsigned long>(widget->window()->winId());
    return place;
}

QWidget* findShown(const QString& what) {
    if (what == QLatin1String("popup")) return QApplication::activePopupWidget();
    if (what == QLatin1String("modal")) return QApplication::activeModalWidget();
    const QWidgetList tops = QApplication::topLevelWidgets();
    if (what == QLatin1String("main") || what == QLatin1String("splash")) {
        for (QWidget* top : tops) {
            const bool wanted = what == QLatin1String("main") ? top->inherits("QMainWindow")
                                                              : top->inherits("QSplashScreen");
            if (wanted && top->isVisible()) return top;
        }
        return nullptr;
    }
    // "name@N": the Nth shown widget of that name.
    const QString path = what.section(QLatin1Char('>'), 0, 0);
    const QByteArray className = what.section(QLatin1Char('>'), 1).toLatin1();
    const QString name = path.section(QLatin1Char('@'), 0, 0);
    const int nth = path.section(QLatin1Char('@'), 1).toInt();
    for (QWidget* top : tops) {
        if (!top->isVisible()) continue;
        QWidget* found = nullptr;
        if (top->objectName() == name) {
            found = top;
        } else {
            int index = 0;
            for (QWidget* child : top->findChildren<QWidget*>(name)) {
                if (child->isVisible() && index++ == nth) found = child;
            }
        }
        if (!found) continue;
        if (className.isEmpty()) return found;
        for (QWidget* child : found->findChildren<QWidget*>()) {
            if (child->inherits(className.constData()) && child->isVisible()) return child;
        }
    }
    return nullptr;
}

}  // namespace

Machine& machine() {
    static Machine m;
    return m;
}

// Asked by a queued call, waited for a bounded time: a program whose event
// loop has ended answers nothing rather than holding the walk for ever.
Place placeOf(const QString& what) {
    struct Answer {
        QSemaphore done;
        Place place;
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return {};
    const auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        app,
        [answer, what] {
            answer->place = placeOfWidget(findShown(what));
            answer->done.release();
        },
        Qt::QueuedConnection);
    if (!answer->done.tryAcquire(1, kAnswerMs)) return {};
    return answer->place;
}

namespace {
QSplashScreen* s_splash = nullptr;
}  // namespace

void showSplash() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            delete s_splash;
            s_splash = new QSplashScreen(QPixmap(QStringLiteral(":/resources/media/splash.png")));
            s_splash->show();
            s_splash->showMessage(QStringLiteral("Loaded codecs ..."), int(Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter),
                                  Qt::white);
        },
        Qt::BlockingQueuedConnection);
}

void closeSplash() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            delete s_splash;
            s_splash = nullptr;
        },
        Qt::BlockingQueuedConnection);
}

std::string run(const std::vector<std::string>& argv, int* exitCode) {
    const CommandResult result = RunCommand(argv);
    if (exitCode) *exitCode = result.exitCode;
    return result.out;
}

Walker::Walker(std::string folder) : m_folder(std::move(folder)) {}

Place Walker::waitShown(const QString& what, int timeoutMs) {
    const auto start = Clock::now();
    for (;;) {
        const Place place = placeOf(what);
        // Shown once the X server maps its window too, so that keys and
        // clicks reach it.
        if (place.shown() &&
            run({"xwininfo", "-id", std::to_string(place.window)}).find("IsViewable") != std::string::npos) {
            return place;
        }
        if (elapsedMs(start) > timeoutMs) break;
        QThread::msleep(kPollMs);
    }
    screenOnFailure("\"" + what.toStdString() + "\" was not shown");
    return {};
}

bool Walker::waitGone(const QString& what, int timeoutMs) {
    const auto start = Clock::now();
    while (placeOf(what).shown()) {
        if (elapsedMs(start) > timeoutMs) {
            screenOnFailure("\"" + what.toStdString() + "\" did not go");
            return false;
        }
        QThread::msleep(kPollMs);
    }
    return true;
}

unsigned long Walker::waitWindowNamed(const std::string& pattern, int timeoutMs) {
    int code = -1;
    const std::string out = run({"timeout", std::to_string(timeoutMs / 1000.0), "xdotool", "search", "--sync",
                                 "--onlyvisible", "--name", pattern},
                                &code);
    if (code != 0 || out.empty()) {
        screenOnFailure("no window named \"" + pattern + "\"");
        return 0;
    }
    return std::stoul(out);
}

bool Walker::waitWindowGone(const std::string& pattern, int timeoutMs) {
    const auto start = Clock::now();
    for (;;) {
        int code = -1;
        const std::string out = run({"xdotool", "search", "--onlyvisible", "--name", pattern}, &code);
        if (out.empty()) return true;
        if (elapsedMs(start) > timeoutMs) break;
        QThread::msleep(kPollMs);
    }
    screenOnFailure("a window named \"" + pattern + "\" is still there");
    return false;
}

bool Walker::focus(unsigned long window) {
    int code = -1;
    run({"timeout", "10", "xdotool", "windowfocus", "--sync", std::to_string(window)}, &code);
    return code == 0;
}

bool Walker::key(const std::string& keys) {
    int code = -1;
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "30"};
    std::istringstream words(keys);
    for (std::string word; words >> word;) argv.push_back(word);
    run(argv, &code);
    return code == 0;
}

bool Walker::type(const std::string& text) {
    int code = -1;
    run({"xdotool", "type", "--delay", "20", text}, &code);
    return code == 0;
}

bool Walker::click(const QRect& rect) { return clickAt(rect.center().x(), rect.center().y()); }

bool Walker::clickAt(int x, int y) {
    int code = -1;
    run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}, &code);
    return code == 0;
}

std::string Walker::picture(const std::string& name, const QRect& rect) {
    const std::string path = m_folder + "/" + name + ".png";
    const std::string crop = std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" +
                             std::to_string(rect.x()) + "+" + std::to_string(rect.y());
    int code = -1;
    run({"import", "-window", "root", "-crop", crop, "+repage", path}, &code);
    if (code != 0) return {};
    m_pictures.push_back(name);
    m_sizes[name] = rect.size();
    return path;
}

std::string Walker::shoot(const std::string& name, const QString& what, int settleMs) {
    const auto start = Clock::now();
    std::string last;
    for (;;) {
        const Place place = waitShown(what);
        if (!place.shown()) return {};
        const std::string path = m_folder + "/" + name + ".png";
        const std::string previous = m_folder + "/" + name + ".previous.png";
        if (!last.empty()) std::rename(last.c_str(), previous.c_str());
        last = picture(name, place.rect);
        if (last.empty()) break;
        m_pictures.pop_back();
        if (elapsedMs(start) > settleMs) break;
        const CommandResult same = RunCommand({"compare", "-metric", "AE", previous, last, "null:"});
        if (same.exitCode == 0 && same.err.rfind("0", 0) == 0) break;
        QThread::msleep(150);
    }
    std::remove((m_folder + "/" + name + ".previous.png").c_str());
    if (last.empty()) {
        screenOnFailure("no picture of \"" + name + "\"");
        return {};
    }
    m_pictures.push_back(name);
    return last;
}

void Walker::screenOnFailure(const std::string& why) {
    const std::string path = m_folder + "/timeout-" + m_step + ".png";
    run({"import", "-window", "root", path});
    ADD_FAILURE() << "step \"" << m_step << "\": " << why << " (the screen: " << path << ")";
}

}  // namespace walk
