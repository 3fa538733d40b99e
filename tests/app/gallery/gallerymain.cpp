// The main of the gallery: the application object on a private X server
// (tests/support/displaysession.h), so that what the tests capture is what
// an X server displays. Listing the tests needs no server.
#include "app/style/qovapplication.h"
#include "app/uistrings.h"

#include "tests/support/displaysession.h"

#include <gtest/gtest.h>

bool g_galleryDisplay = false;

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    const testsupport::DisplaySession session("1280x1024x24");
    if (!session.ok()) return 1;
    g_galleryDisplay = session.display();
    QovApplication application(argc, argv, 0);
    QMR::initUiStrings();
    return RUN_ALL_TESTS();
}
