// The main of the main window's tests on a private X server of 1920 x 1080
// whose window manager is the test itself (testsupport::FakeDesktop): the
// application object on it through the xcb platform in the slate theme,
// settings and data in a temporary home, and start-up's own steps after the
// application object. Listing the tests needs none of it.
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "app/window/startup.h"
#include "tests/support/fakedesktop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

testsupport::FakeDesktop* g_desktop = nullptr;

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary folder for the test settings\n");
        return 1;
    }
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    qunsetenv("MERROW_SIM_CARDS");
    qunsetenv("MERROW_SIM_VTR");

    testsupport::FakeDesktop desktop("1920x1080x24");
    if (!desktop.ok()) {
        std::fprintf(stderr, "no private X server (Xvfb)\n");
        return 1;
    }
    // Qt's windows ask the window manager to be mapped and placed.
    desktop.GrantRequests(true);
    g_desktop = &desktop;
    qputenv("DISPLAY", desktop.name().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result;
    {
        QovApplication application(argc, argv, QMR::kDefaultTheme);
        QMR::initUiStrings();
        QMR::setApplicationNames();
        if (!QMR::registerNodeClasses()) return 1;
        QMR::startWorkerQuestions();
        result = RUN_ALL_TESTS();
        QMR::endWorkerQuestions();
    }
    g_desktop = nullptr;
    return result;
}
