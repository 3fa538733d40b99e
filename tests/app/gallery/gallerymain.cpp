// The main of the gallery: a private X server, and the application object
// on it through the xcb platform, so that what the tests capture is what an
// X server displays. Settings and data live in a temporary home, as in the
// other GUI tests. Listing the tests needs neither.
#include "app/style/qovapplication.h"
#include "app/uistrings.h"

#include "tests/support/xserver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

bool g_galleryDisplay = false;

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

    const testsupport::PrivateXServer server("1280x1024x24");
    if (server.ok()) {
        // The application and every client the tests start (ImageMagick)
        // take the server's cookie from here.
        qputenv("DISPLAY", server.name().c_str());
        qputenv("XAUTHORITY", server.authority().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        g_galleryDisplay = true;
    } else {
        // The tests skip; the application still needs a platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result;
    {
        QovApplication application(argc, argv, 0);
        QMR::initUiStrings();
        result = RUN_ALL_TESTS();
    }
    return result;
}
