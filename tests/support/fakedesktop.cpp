/*
 * Plays window manager on a private X server from inside the test. The constructor selects
 * redirection on the root window, so other clients' map and configure requests for top-level
 * windows arrive as events; AddWindow creates windows and publishes them in the root's client
 * list, and Collect drains the events into lists to check. ScopedDisplay changes DISPLAY for a
 * scope and puts it back.
 */
#include "tests/support/fakedesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

FakeDesktop::FakeDesktop(const std::string& screen) : m_server(screen) {
    if (!m_server.ok()) return;
    // XOpenDisplay looks up the cookie through XAUTHORITY, so this has to come first.
    setenv("XAUTHORITY", m_server.authority().c_str(), 1);
    m_display = XOpenDisplay(m_server.name().c_str());
    if (!m_display) return;
    m_root = DefaultRootWindow(m_display);
    // Only one client at a time may hold SubstructureRedirectMask on a window.
    XSelectInput(m_display, m_root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(m_display, False);
}

FakeDesktop::~FakeDesktop() {
    if (m_display) XCloseDisplay(m_display);
}

XWindowId FakeDesktop::atom(const char* name) { return XInternAtom(m_display, name, False); }

XWindowId FakeDesktop::AddWindow(const char* title, bool minimized, bool utf8Title) {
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
    // Xlib takes format 32 data as an array of long even where long has 64 bits, so m_clients must
    // stay a vector of unsigned long.
    XChangeProperty(m_display, m_root, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(m_clients.data()), int(m_clients.size()));
    XSync(m_display, False);
    return w;
}

FakeDesktop::Requests FakeDesktop::Collect() {
    Requests r;
    // The round trip brings in events the server has already sent, so the XPending loop sees them.
    XSync(m_display, False);
    while (XPending(m_display)) {
        XEvent e;
        XNextEvent(m_display, &e);
        if (e.type == ClientMessage && e.xclient.message_type == atom("_NET_ACTIVE_WINDOW")) {
            r.activated.push_back(e.xclient.window);
        } else if (e.type == MapRequest) {
            r.mapped.push_back(e.xmaprequest.window);
            // Redirection does not apply to the client that selected it, so this map takes effect
            // instead of coming back as another MapRequest.
            if (m_grant) XMapWindow(m_display, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest && m_grant) {
            // Sizes and places as asked.
            const XConfigureRequestEvent& c = e.xconfigurerequest;
            XWindowChanges changes;
            changes.x = c.x;
            changes.y = c.y;
            changes.width = c.width;
            changes.height = c.height;
            changes.border_width = c.border_width;
            changes.sibling = c.above;
            changes.stack_mode = c.detail;
            XConfigureWindow(m_display, c.window, unsigned(c.value_mask), &changes);
        }
    }
    return r;
}

ScopedDisplay::ScopedDisplay(const char* name) {
    // m_had tells an unset DISPLAY from an empty one, so the destructor restores either.
    if (const char* old = std::getenv("DISPLAY")) m_old = old, m_had = true;
    if (name) {
        setenv("DISPLAY", name, 1);
    } else {
        unsetenv("DISPLAY");
    }
}

ScopedDisplay::~ScopedDisplay() {
    if (m_had) {
        setenv("DISPLAY", m_old.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace testsupport
