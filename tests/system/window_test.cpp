#include "system/qovwindow.h"

#include "tests/support/xserver.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A private X server, and this test acting as its window manager: it keeps
// the client list and receives what a window manager would be asked.
class FakeDesktop {
public:
    FakeDesktop() {
        if (!m_server.ok()) return;
        // This test and the code under test connect with the server's cookie.
        setenv("XAUTHORITY", m_server.authority().c_str(), 1);
        m_display = XOpenDisplay(m_server.name().c_str());
        if (!m_display) return;
        m_root = DefaultRootWindow(m_display);
        XSelectInput(m_display, m_root, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~FakeDesktop() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    const std::string& name() const { return m_server.name(); }

    Atom atom(const char* n) { return XInternAtom(m_display, n, False); }

    // A top-level window with its title, listed for the window manager.
    Window AddWindow(const char* title, bool minimized, bool utf8Title = true) {
        const Window w = XCreateSimpleWindow(m_display, m_root, 0, 0, 50, 50, 0, 0, 0);
        if (utf8Title) {
            XChangeProperty(m_display, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
        } else {
            XStoreName(m_display, w, title);
        }
        if (minimized) {
            const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
            XChangeProperty(m_display, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&hidden), 1);
        }
        m_clients.push_back(w);
        XChangeProperty(m_display, m_root, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_clients.data()), int(m_clients.size()));
        XSync(m_display, False);
        return w;
    }

    struct Requests {
        std::vector<Window> activated;
        std::vector<Window> mapped;
    };
    // What the window manager was asked since the last call.
    Requests Collect() {
        Requests r;
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type == ClientMessage && e.xclient.message_type == atom("_NET_ACTIVE_WINDOW")) {
                r.activated.push_back(e.xclient.window);
            } else if (e.type == MapRequest) {
                r.mapped.push_back(e.xmaprequest.window);
            }
        }
        return r;
    }

private:
    testsupport::PrivateXServer m_server;
    Display* m_display = nullptr;
    Window m_root = 0;
    std::vector<unsigned long> m_clients;
};

class ScopedDisplay {
public:
    explicit ScopedDisplay(const char* name) {
        if (const char* old = std::getenv("DISPLAY")) m_old = old, m_had = true;
        if (name) {
            setenv("DISPLAY", name, 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    ~ScopedDisplay() {
        if (m_had) {
            setenv("DISPLAY", m_old.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }

private:
    std::string m_old;
    bool m_had = false;
};

}  // namespace

TEST(QOVActivateWindowByTitle, NoDisplayAnswersFalse) {
    ScopedDisplay none(nullptr);
    EXPECT_FALSE(QOVActivateWindowByTitle("*"));
    EXPECT_FALSE(QOVActivateWindowByTitle(nullptr));
}

TEST(QOVActivateWindowByTitle, FindsBySuffixOrWholeTitleAndActivates) {
    FakeDesktop desktop;
    if (!desktop.ok()) GTEST_SKIP() << "Xvfb could not be started";
    ScopedDisplay display(desktop.name().c_str());

    const Window first = desktop.AddWindow("Monitor settings", false);
    const Window monitor = desktop.AddWindow("System MONITOR", false, false);
    const Window tool = desktop.AddWindow("Capture Tool", true);
    desktop.Collect();

    struct Case {
        const char* title;
        bool found;
        Window activated;  // 0: none
        Window mapped;     // 0: none
    };
    const Case cases[] = {
        {"*monitor", true, monitor, 0},             // passes over "Monitor" at the start
        {"monitor settings", true, first, 0},       // whole title, any case
        {"Monitor", false, 0, 0},                   // a whole title must match whole
        {"*", true, first, 0},                      // empty suffix: the first window
        {"*a much longer suffix than any title", false, 0, 0},
        {"capture tool", true, 0, tool},            // minimized: restored, focus untouched
        {"*tool", true, 0, tool},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QOVActivateWindowByTitle(c.title), c.found) << c.title;
        const FakeDesktop::Requests r = desktop.Collect();
        EXPECT_EQ(r.activated, c.activated ? std::vector<Window>{c.activated} : std::vector<Window>{}) << c.title;
        EXPECT_EQ(r.mapped, c.mapped ? std::vector<Window>{c.mapped} : std::vector<Window>{}) << c.title;
    }
}
