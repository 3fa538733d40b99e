// The main of the bin's tests on a private X server: the application on it
// through the xcb platform, settings and data in a temporary home, the file
// and codec nodes registered and the prompt answered as in the other bin
// tests. Without Xvfb the tests skip.
#include "app/services/prompt.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "convert/registercodecnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"
#include "tests/support/xserver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

bool g_binDisplay = false;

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
        // The application and every client the tests start (xdotool,
        // ImageMagick) take the server's cookie from here.
        qputenv("DISPLAY", server.name().c_str());
        qputenv("XAUTHORITY", server.authority().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        g_binDisplay = true;
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result;
    {
        QovApplication application(argc, argv, 0);
        QMR::initUiStrings();
        QCoreApplication::setOrganizationName(QMR::uiStrings["company_name"]);
        QCoreApplication::setApplicationName(QMR::uiStrings["app_name"]);
        if (RegisterFileNodes() != 0 || RegisterCodecNodes() != 0) {
            std::fprintf(stderr, "the file or codec nodes could not be registered\n");
            return 1;
        }
        StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        result = RUN_ALL_TESTS();
    }
    return result;
}
