#include "tests/app/whole/walker.h"

#include "tests/support/mediaprobe.h"

#include <QAbstractItemView>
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

// The shown widgets a path names: "popup", "modal", "main", "splash", or
// an object name ("name@N": the Nth shown widget of that name in each
// window).
QWidgetList shownOf(const QString& path) {
    if (path == QLatin1String("popup")) return {QApplication::activePopupWidget()};
    if (path == QLatin1String("modal")) return {QApplication::activeModalWidget()};
    const QWidgetList tops = QApplication::topLevelWidgets();
    QWidgetList found;
    if (path == QLatin1String("main") || path == QLatin1String("splash")) {
        for (QWidget* top : tops) {
            const bool wanted = path == QLatin1String("main") ? top->inherits("QMainWindow")
                                                              : top->inherits("QSplashScreen");
            if (wanted && top->isVisible()) return {top};
        }
        return found;
    }
    const QString name = path.section(QLatin1Char('@'), 0, 0);
    const int nth = path.section(QLatin1Char('@'), 1).toInt();
    for (QWidget* top : tops) {
        if (!top->isVisible()) continue;
        if (top->objectName() == name) {
            found << top;
            continue;
        }
        int index = 0;
        for (QWidget* child : top->findChildren<QWidget*>(name)) {
            if (child->isVisible() && index++ == nth) found << child;
        }
    }
    return found;
}

QWidget* findShown(const QString& what) {
    const QWidgetList bases = shownOf(what.section(QLatin1Char('>'), 0, 0));
    // "Class@N": the Nth shown child of the class; "Class=Text": the first
    // shown one whose text reads so (a button without a name of its own).
    const QString child = what.section(QLatin1Char('>'), 1);
    const QString classPart = child.section(QLatin1Char('='), 0, 0);
    const QByteArray className = classPart.section(QLatin1Char('@'), 0, 0).toLatin1();
    const int nthChild = classPart.section(QLatin1Char('@'), 1).toInt();
    const QString childText = child.section(QLatin1Char('='), 1);
    for (QWidget* base : bases) {
        if (!base) continue;
        if (className.isEmpty()) return base;
        int index = 0;
        for (QWidget* inside : base->findChildren<QWidget*>()) {
            if (!inside->inherits(className.constData()) || !inside->isVisible()) continue;
            if (!childText.isEmpty()) {
                if (inside->property("text").toString().remove(QLatin1Char('&')) == childText) return inside;
            } else if (index++ == nthChild) {
                return inside;
            }
        }
    }
    return nullptr;
}

// The row of an item view whose first column reads text, on the screen.
Place placeOfItem(const QAbstractItemView* view, const QString& text) {
    Place place;
    if (!view || !view->isVisible() || !view->model()) return place;
    const QAbstractItemModel* model = view->model();
    std::vector<QModelIndex> parents = {QModelIndex()};
    while (!parents.empty()) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (model->hasChildren(index)) parents.push_back(index);
            if (index.data().toString() != text) continue;
            const QRect rect = view->visualRect(index);
            if (rect.isEmpty()) continue;
            place.rect = QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
            place.window = static_cast<unsigned long>(view->window()->winId());
            return place;
        }
    }
    return place;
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
            // "view#text": the row of that item view reading text.
            const int hash = what.indexOf(QLatin1Char('#'));
            if (hash >= 0) {
                answer->place =
                    placeOfItem(qobject_cast<const QAbstractItemView*>(findShown(what.left(hash))), what.mid(hash + 1));
            } else {
                answer->place = placeOfWidget(findShown(what));
            }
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

bool Walker::type(const std::string& text, int delayMs) {
    int code = -1;
    run({"xdotool", "type", "--delay", std::to_string(delayMs), text}, &code);
    return code == 0;
}

bool Walker::click(const QRect& rect) { return clickAt(rect.center().x(), rect.center().y()); }

bool Walker::clickAt(int x, int y) {
    int code = -1;
    run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}, &code);
    return code == 0;
}

bool Walker::doubleClick(const QRect& rect) {
    int code = -1;
    run({"xdotool", "mousemove", "--sync", std::to_string(rect.center().x()), std::to_string(rect.center().y()), "click",
         "--repeat", "2", "--delay", "80", "1"},
        &code);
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
