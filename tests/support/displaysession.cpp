#include "tests/support/displaysession.h"

#include <cstdio>

namespace testsupport {

DisplaySession::DisplaySession(const std::string& screen) {
    if (!m_home.isValid()) {
        std::fprintf(stderr, "no temporary folder for the test settings\n");
        return;
    }
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", m_home.path().toUtf8());

    m_server = std::make_unique<PrivateXServer>(screen);
    if (m_server->ok()) {
        // The application and every client the tests start take the
        // server's cookie from here.
        qputenv("DISPLAY", m_server->name().c_str());
        qputenv("XAUTHORITY", m_server->authority().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        // The application still needs a platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

}  // namespace testsupport
