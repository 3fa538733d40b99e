// The main of the GUI layer's tests: the application object exists before
// any test runs, on the offscreen platform, with the settings store and the
// data folder in a temporary home of their own, so that no test reads or
// writes the settings of the user who runs it. The dictionary and the
// organisation and application names are set as start-up sets them, and
// the compiled-in sheets and images are registered. As start-up does before
// the service object exists, the file, codec and protocol nodes are
// registered and the worker questions' hook installed; tests answer the
// questions through QmrPrompt's responder (here: each question's
// non-destructive answer, so no test can wait on a box nobody sees).
#include "app/services/prompt.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "convert/registercodecnodes.h"
#include "deck/protocol/protocolnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary folder for the test settings\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests set the simulated machine up themselves.
    qunsetenv("MERROW_SIM_CARDS");
    qunsetenv("MERROW_SIM_VTR");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    QApplication application(argc, argv);
    QMR::initGuiResources();
    QMR::initUiStrings();
    QCoreApplication::setOrganizationName(QMR::uiStrings["company_name"]);
    QCoreApplication::setApplicationName(QMR::uiStrings["app_name"]);
    if (RegisterFileNodes() != 0 || RegisterCodecNodes() != 0) {
        std::fprintf(stderr, "the file or codec nodes could not be registered\n");
        return 1;
    }
    RegisterProtocolNodes();
    // The codec libraries of the build folder, found as the program finds
    // its own beside it.
    StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
    QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    QmrPrompt::setFileResponder([](const QmrPrompt::FileRequest&) { return QString(); });
    QmrPrompt::installWorkerHook();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QmrPrompt::removeWorkerHook();
    return result;
}

// The offscreen platform's screen is never deleted at exit (Qt 5.15): its
// allocations are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}
