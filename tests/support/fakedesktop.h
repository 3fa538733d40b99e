// A private X server, and the test acting as its window manager: it keeps
// the client list (_NET_CLIENT_LIST) and receives what a window manager
// would be asked (activations, maps of redirected windows).
#pragma once

#include "tests/support/xserver.h"

#include <string>
#include <vector>

// Xlib's display; its header's macros (None, Status, Unsorted ...) would
// break the Qt headers of the files that include this one.
struct _XDisplay;

namespace testsupport {

// Xlib's Window and Atom.
using XWindowId = unsigned long;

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
    _XDisplay* display() const { return m_display; }

    XWindowId atom(const char* name);

    // A top-level window with its title, listed for the window manager.
    XWindowId AddWindow(const char* title, bool minimized, bool utf8Title = true);

    struct Requests {
        std::vector<XWindowId> activated;
        std::vector<XWindowId> mapped;
    };
    // What the window manager was asked since the last call; maps and
    // configures are granted as asked while GrantRequests is on (off at
    // first: the test answers them itself).
    Requests Collect();
    void GrantRequests(bool on) { m_grant = on; }

private:
    PrivateXServer m_server;
    _XDisplay* m_display = nullptr;
    XWindowId m_root = 0;
    std::vector<unsigned long> m_clients;
    bool m_grant = false;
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
