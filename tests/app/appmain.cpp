// The main of the GUI layer's tests: the application object exists before
// any test runs, on the offscreen platform, with the settings store and the
// data folder in a temporary home of their own, so that no test reads or
// writes the settings of the user who runs it. The dictionary and the
// organisation and application names are set as start-up sets them, and
// the compiled-in sheets and images are registered. As start-up does before
// the service object exists, the file, codec and protocol nodes are
// registered and the worker questions' hook installed; tests answer the
// questions through QmrPrompt's responder (here: each question's
// non-destructive answer, so no test can wait on a box nobody sees). A
// test during which the program looked up a text the dictionary does not
// hold fails the run, named with the IDs.
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "tests/app/support/programstart.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The dictionary's missing lookups of each test, reported once all ran:
// the program would have shown an empty text or used an empty key.
std::vector<std::string> g_missingTexts;

class MissingTextsAfterEachTest : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        const QStringList ids = QMR::uiStrings.takeMissingLookups();
        if (ids.isEmpty()) return;
        g_missingTexts.push_back(std::string(test.test_suite_name()) + "." + test.name() + ": " +
                                 ids.join(QStringLiteral(", ")).toStdString());
    }
};

class MissingTexts : public testing::Environment {
    void TearDown() override {
        for (const std::string& line : g_missingTexts) ADD_FAILURE() << "UI text IDs looked up and missing in " << line;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary folder for the test settings\n");
        return 1;
    }
    apptest::UseTemporaryHome(home.path());
    QApplication application(argc, argv);
    if (!apptest::StartAsTheProgramStarts()) {
        std::fprintf(stderr, "the file or codec nodes could not be registered\n");
        return 1;
    }
    QmrPrompt::setFileResponder([](const QmrPrompt::FileRequest&) { return QString(); });
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new MissingTextsAfterEachTest);
    testing::AddGlobalTestEnvironment(new MissingTexts);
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
