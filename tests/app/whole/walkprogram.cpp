/*
 * Sets up a throwaway home, a private X server and the simulated deck, then runs the application
 * on the calling thread while a second thread walks it. The environment is written before that
 * thread exists, and both sides share one Machine. The result is judged only after both have
 * ended.
 */
#include "tests/app/whole/walkprogram.h"

#include "app/window/startup.h"
#include "driver/vtr/vtrdeck.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace walk {

Machine& machine() {
    static Machine m;
    return m;
}

int runWalkProgram(int& argc, char** argv, int theme, const SimMachinePlan& plan, const std::function<int()>& walk) {
    // Declared first, so destroyed last: the directory outlives the server and the deck.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    // Qt's own file dialogs, as on a machine with no desktop environment.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    // The machine is the plan's, not the environment's.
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

    std::vector<std::string> problems;
    const std::unique_ptr<VtrDeck> deck = SimBuildMachine(plan, &problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    // A null deck passes only when the plan's deckCard is 0.
    if (!problems.empty() || (plan.deckCard != 0 && !deck)) return 1;
    machine().deck = deck.get();

    // Starts as failure; the walker writes it, and it is read only after the join, so it needs no
    // lock.
    int walked = 1;
    std::thread walker([&walked, &walk] {
        walked = walk();
        // A walk that failed before File > Exit leaves the program running.
        if (!machine().exited) {
            // Queued, so quit runs in the application's own thread, not this one.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    const int program = QMR::runApplication(argc, argv, theme);
    walker.join();
    // Cleared after the join, before the deck is destroyed on return.
    machine().deck = nullptr;
    if (program != 0) std::fprintf(stderr, "the program exited with %d\n", program);
    return walked != 0 || program != 0 ? 1 : 0;
}

}  // namespace walk
