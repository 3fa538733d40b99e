// The walk is the application: a private X server as scripts/run.sh starts
// one (with a fixed resolution, so that fonts and layout match on every
// machine and pictures compare between runs), a temporary home, the
// simulated machine ("heron" with the deck on its RS-422 port and input 1,
// "crest" beside it), then the program's own start on the main thread in
// the theme the test names. The walk's tests run on a second thread and
// end with File > Exit, as a person leaves. One theme per process: each
// picture is what a start in that theme draws.
#include "app/style/qovthemes.h"
#include "app/window/startup.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/simmachine.h"
#include "tests/app/whole/walker.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Theme {
    const char* test;  // the test's name ends with it
    const char* name;
    int number;
};
constexpr Theme kThemes[] = {{"Grey", "grey", QMR::kThemeGrey},
                             {"Dark", "dark", QMR::kThemeDark},
                             {"Slate", "slate", QMR::kThemeSlate}};

// The theme of the one test the filter names; null when it names none or
// more than one theme.
const Theme* themeOfFilter(const std::string& filter) {
    const Theme* found = nullptr;
    for (const Theme& theme : kThemes) {
        if (filter.find(theme.test) == std::string::npos) continue;
        if (found) return nullptr;
        found = &theme;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    const Theme* theme = themeOfFilter(testing::GTEST_FLAG(filter));
    if (!theme) {
        // A plain run walks each theme in a process of its own.
        int failures = 0;
        for (const Theme& each : kThemes) {
            const std::string command = std::string("'") + argv[0] + "' --gtest_filter='*." + each.test + "'";
            if (std::system(command.c_str()) != 0) ++failures;
        }
        return failures == 0 ? 0 : 1;
    }

    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    // Qt's own file dialogs, as on a machine with no desktop environment.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    // The machine is this one, not the environment's.
    qunsetenv("MERROW_SIM_CARDS");
    qunsetenv("MERROW_SIM_VTR");

    const testsupport::PrivateXServer server("1920x1080x24", {"-dpi", "96"});
    if (!server.ok()) {
        std::fprintf(stderr, "Xvfb could not be started (scripts/deps.sh)\n");
        return 1;
    }
    qputenv("DISPLAY", server.name().c_str());
    qputenv("XAUTHORITY", server.authority().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");

    SimMachinePlan plan;
    plan.presets = {"heron", "crest"};
    plan.deckCard = 1;
    std::vector<std::string> problems;
    const std::unique_ptr<VtrDeck> deck = SimBuildMachine(plan, &problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    if (!deck || !problems.empty()) return 1;
    walk::machine().themeName = theme->name;
    walk::machine().deck = deck.get();

    int walked = 1;
    std::thread walker([&walked] {
        walked = RUN_ALL_TESTS();
        // A walk that failed before File > Exit leaves the program running.
        if (!walk::machine().exited) {
            std::fprintf(stderr, "the walk did not end the program\n");
            walked = 1;
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    int program = QMR::runApplication(argc, argv, theme->number);
    walker.join();
    if (program != 0) std::fprintf(stderr, "the program exited with %d\n", program);
    return walked != 0 || program != 0 ? 1 : 0;
}
