// The main of the bin's tests on a private X server
// (tests/support/displaysession.h): the application on it, the file and
// codec nodes registered and the prompt answered as in the other bin tests.
// Without Xvfb the tests skip.
#include "app/services/prompt.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "convert/registercodecnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"
#include "tests/support/displaysession.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <cstdio>

bool g_binDisplay = false;

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    const testsupport::DisplaySession session("1280x1024x24");
    if (!session.ok()) return 1;
    g_binDisplay = session.display();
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
    const int result = RUN_ALL_TESTS();
    // A probe the last test started may still run on the global pool: its
    // thread is joined here, before the leak check at exit looks for it.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
