#include "tests/app/whole/walker.h"

#include "tests/support/mediaprobe.h"

#include <QApplication>
#include <QSplashScreen>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <cstdio>

// Last: its macros would reach the headers above.
#include <X11/Xlib.h>

namespace walk {

namespace {

constexpr int kPollMs = 50;

using Clock = std::chrono::steady_clock;

int64_t elapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

}  // namespace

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

bool Walker::waitGone(const QString& what, unsigned long window, int timeoutMs) {
    const auto start = Clock::now();
    // Gone once the X server has unmapped its window too: a popup hidden
    // by Qt keeps its pointer grab until then, and takes the next click.
    for (;;) {
        const Place place = placeOf(what);
        if (place.shown()) {
            window = place.window;
        } else if (window == 0 ||
                   run({"xwininfo", "-id", std::to_string(window)}).find("IsViewable") == std::string::npos) {
            return true;
        }
        if (elapsedMs(start) > timeoutMs) {
            screenOnFailure("\"" + what.toStdString() + "\" did not go");
            return false;
        }
        QThread::msleep(kPollMs);
    }
}

unsigned long Walker::waitWindowNamed(const std::string& pattern, int timeoutMs) {
    // xdotool walks the window tree and ends at the first X error: a window
    // that goes while it walks (a dialog closing as the next one opens) ends
    // a search before its time, so a search that ended early is made again.
    const auto start = Clock::now();
    for (;;) {
        const int64_t left = timeoutMs - elapsedMs(start);
        if (left <= 0) break;
        int code = -1;
        const std::string out = run({"timeout", std::to_string(left / 1000.0), "xdotool", "search", "--sync",
                                     "--onlyvisible", "--name", pattern},
                                    &code);
        if (code == 0 && !out.empty()) return std::stoul(out);
        QThread::msleep(kPollMs);
    }
    screenOnFailure("no window named \"" + pattern + "\"");
    return 0;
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

namespace {

// The code points of UTF-8 text.
std::vector<uint32_t> codePoints(const std::string& text) {
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = text[i];
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); ++k) point = (point << 6) | (text[i + k] & 0x3F);
        points.push_back(point);
        i += length;
    }
    return points;
}

// xdotool types a character the keyboard map lacks by binding it to a
// spare key, pressing that key and unbinding it at once. The program hears
// of the new map and fetches it when it gets to the notice; a busy program
// gets there after the unbinding and reads the key as nothing or as
// another character. So each such character is bound here before xdotool
// runs, for the rest of the walk (the X server is the walk's own): xdotool
// finds it in the map and changes nothing.
void bindMissingCharacters(const std::string& text) {
    static std::set<KeySym> bound;
    std::vector<KeySym> wanted;
    for (uint32_t point : codePoints(text)) {
        if (point < 0x80) continue;
        const KeySym symbol = point < 0x100 ? KeySym(point) : KeySym(0x01000000 | point);
        if (!bound.count(symbol) && std::find(wanted.begin(), wanted.end(), symbol) == wanted.end())
            wanted.push_back(symbol);
    }
    if (wanted.empty()) return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perCode);
    for (int code = last; code >= first && !wanted.empty() && map; --code) {
        const KeySym* symbols = map + (code - first) * perCode;
        if (std::any_of(symbols, symbols + perCode, [](KeySym s) { return s != NoSymbol; })) continue;
        const KeySym symbol = wanted.back();
        KeySym both[2] = {symbol, symbol};
        XChangeKeyboardMapping(display, code, 2, both, 1);
        bound.insert(symbol);
        wanted.pop_back();
    }
    if (map) XFree(map);
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace

bool Walker::type(const std::string& text, int delayMs) {
    bindMissingCharacters(text);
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
