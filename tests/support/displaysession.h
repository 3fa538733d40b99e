// The start of a GUI test binary whose tests must see what an X server
// shows: a temporary home for the settings store and the data folders, as
// in the other GUI tests, and a private X server (xserver.h) that the
// toolkit reaches through the xcb platform and every client the tests start
// (xdotool, ImageMagick) through DISPLAY and XAUTHORITY. Without Xvfb the
// platform is offscreen and display() is false, so the tests can skip.
// Made before the application object, gone after it.
#pragma once

#include "tests/support/xserver.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace testsupport {

class DisplaySession {
public:
    // The screen as Xvfb takes it: "WIDTHxHEIGHTxDEPTH".
    explicit DisplaySession(const std::string& screen);
    DisplaySession(const DisplaySession&) = delete;
    DisplaySession& operator=(const DisplaySession&) = delete;

    // False when there is no temporary home: nothing should run then.
    bool ok() const { return m_home.isValid(); }
    // True when the tests draw on the private X server.
    bool display() const { return m_server && m_server->ok(); }

private:
    QTemporaryDir m_home;
    std::unique_ptr<PrivateXServer> m_server;
};

}  // namespace testsupport
