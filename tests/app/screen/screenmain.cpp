// The main of the video screen's screenshot: the application object on a
// private X server (tests/support/displaysession.h), so that the capture is
// what an X server shows; the file, codec and protocol nodes registered as
// start-up registers them. Listing the tests needs none of it.
#include "app/services/prompt.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "convert/registercodecnodes.h"
#include "deck/protocol/protocolnodes.h"
#include "formats/registerfilenodes.h"
#include "tests/support/displaysession.h"

#include <gtest/gtest.h>

bool g_screenDisplay = false;

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    const testsupport::DisplaySession session("1024x768x24");
    if (!session.ok()) return 1;
    g_screenDisplay = session.display();
    if (RegisterFileNodes() != 0 || RegisterCodecNodes() != 0) return 1;
    RegisterProtocolNodes();
    QovApplication application(argc, argv, 0);
    QMR::initUiStrings();
    QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    QmrPrompt::installWorkerHook();
    const int result = RUN_ALL_TESTS();
    QmrPrompt::removeWorkerHook();
    return result;
}
