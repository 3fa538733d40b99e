// The main of the video screen's screenshot: a private X server and the
// application object on it through the xcb platform, so that the capture
// is what an X server shows; settings and data in a temporary home, the
// file, codec and protocol nodes registered as start-up registers them.
// Listing the tests needs none of it.
#include "app/services/prompt.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "convert/registercodecnodes.h"
#include "deck/protocol/protocolnodes.h"
#include "formats/registerfilenodes.h"
#include "tests/support/xserver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

bool g_screenDisplay = false;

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

    const testsupport::PrivateXServer server("1024x768x24");
    if (server.ok()) {
        // The application and ImageMagick take the server's cookie from here.
        qputenv("DISPLAY", server.name().c_str());
        qputenv("XAUTHORITY", server.authority().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        g_screenDisplay = true;
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (RegisterFileNodes() != 0 || RegisterCodecNodes() != 0) return 1;
    RegisterProtocolNodes();
    int result;
    {
        QovApplication application(argc, argv, 0);
        QMR::initUiStrings();
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QmrPrompt::installWorkerHook();
        result = RUN_ALL_TESTS();
        QmrPrompt::removeWorkerHook();
    }
    return result;
}
