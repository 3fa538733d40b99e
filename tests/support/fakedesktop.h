// A private X server, and the test acting as its window manager: it keeps
// the client list (_NET_CLIENT_LIST) and receives what a window manager
// would be asked (activations, maps of redirected windows).
#pragma once

#include "tests/support/xserver.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace testsupport {

class FakeDesktop {
public:
    // Sets XAUTHORITY to the server's cookie for this process and the
    // clients it starts.
    explicit FakeDesktop(const std::string& screen = "320x240x24");
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    bool ok() const { return m_display != nullptr; }
    const std::string& name() const { return m_server.name(); }
    const std::string& authority() const { return m_server.authority(); }
    Display* display() const { return m_display; }

    Atom atom(const char* name);

    // A top-level window with its title, listed for the window manager.
    Window AddWindow(const char* title, bool minimized, bool utf8Title = true);

    struct Requests {
        std::vector<Window> activated;
        std::vector<Window> mapped;
    };
    // What the window manager was asked since the last call; maps and
    // configures are granted as asked.
    Requests Collect();

private:
    PrivateXServer m_server;
    Display* m_display = nullptr;
    Window m_root = 0;
    std::vector<unsigned long> m_clients;
};

// DISPLAY set to name (unset for null) while it lives.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const char* name);
    ~ScopedDisplay();
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

}  // namespace testsupport
